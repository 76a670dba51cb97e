// Remote procedures read page by page: the request the builder makes (POST
// with the parameters as body; order, limit and offset in the query), and
// pages of a set-returning procedure on the local backend
// (KORVANA_TEST_NEEDS_BACKEND).

#include "backend/client/BackendClient.h"
#include "backend/client/RestClient.h"
#include "support/BackendTestUtil.h"

#include <QJsonDocument>
#include <QTest>

using namespace backend::client;
using namespace backendtest;

// Checks the remote-procedure side of the REST client at two levels. The first test only builds
// requests and compares their method, path, body and query, so it runs without a backend. The
// second walks a procedure's result in pages against a running backend and is skipped when there
// is none. Both go through the same chain of rpcQuery, order and range, which ends in request() to
// look at the result or in executeBytes() to send it.
class TestRestRpc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestShape();
    void pagesOfAProcedure();
};

void TestRestRpc::requestShape()
{
    // Nothing is sent to this address: request() only returns the built request, and the transport
    // is used just to form the URL.
    BackendTransport transport(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"));
    RestClient rest(&transport);
    const BackendRequest req = rest.rpcQuery(QStringLiteral("project_shots"), {{QStringLiteral("p_project_id"), QStringLiteral("ABC")}})
                                   .order(QStringLiteral("order"), true, false)
                                   .order(QStringLiteral("id"), true, false)
                                   .range(500, 999)
                                   .request();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, QStringLiteral("/rest/v1/rpc/project_shots"));
    QCOMPARE(QJsonDocument::fromJson(req.body).object(), (QJsonObject{{"p_project_id", "ABC"}}));
    QCOMPARE(req.contentType, QByteArray("application/json"));
    // Both bounds of range() are inclusive, so 500 to 999 gives limit 999 - 500 + 1 = 500 and
    // offset 500. The two order() calls join into one entry, in call order. The list comparison
    // also fixes the order of the pairs.
    const QList<QPair<QString, QString>> expected{{"order", "order.asc.nullslast,id.asc.nullslast"},
                                                  {"limit", "500"},
                                                  {"offset", "500"}};
    QCOMPARE(req.query, expected);
    for (const auto &h : req.headers)
        QVERIFY(h.first != "Prefer"); // a procedure call asks for no representation
    QCOMPARE(transport.urlFor(req.path, req.query).toString(),
             QStringLiteral("http://127.0.0.1:9/rest/v1/rpc/project_shots?order=order.asc.nullslast%2Cid.asc.nullslast&limit=500&offset=500"));

    // The plain call is unchanged.
    const BackendRequest table = rest.from(QStringLiteral("shots")).select().range(0, 9).request();
    QCOMPARE(table.path, QStringLiteral("/rest/v1/shots"));
    QCOMPARE(table.method, QByteArray("GET"));
}

void TestRestRpc::pagesOfAProcedure()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
    QObject owner;
    BackendClient *client = makeClient(&owner);
    createUser(client, uniqueEmail("rpc-pages"), QStringLiteral("secret-123"));
    const QString project = QUuid::createUuid().toString(QUuid::WithoutBraces);
    await(client->from(QStringLiteral("projects"))
              .insert(QJsonObject{{"id", project}, {"name", "Pages"}, {"type", "film"}})
              .execute());
    QJsonArray rows;
    // Inserted from 7 down to 1, so the ascending result below can't come from insertion order.
    for (int i = 0; i < 7; ++i)
        rows.append(QJsonObject{{"project_id", project}, {"order", 7 - i}, {"shot_number", QString::number(7 - i)}});
    await(client->from(QStringLiteral("shots")).insert(rows).execute());

    QStringList numbers;
    // Seven rows give pages of 3, 3 and 1 at offsets 0, 3 and 6; the short page ends the loop. A
    // row count divisible by 3 would need one more, empty page.
    for (int offset = 0;; offset += 3) {
        // The id was stored in lower case and is passed in upper case, so the match must not
        // depend on letter case. Sorting by id after order settles ties, which could otherwise
        // repeat or drop rows between pages.
        const QByteArray bytes = await(client->rest()
                                           ->rpcQuery(QStringLiteral("project_shots"), {{"p_project_id", project.toUpper()}})
                                           .order(QStringLiteral("order"), true, false)
                                           .order(QStringLiteral("id"), true, false)
                                           .range(offset, offset + 2)
                                           .executeBytes());
        const QJsonArray page = QJsonDocument::fromJson(bytes).array();
        QVERIFY(page.size() <= 3);
        for (const QJsonValue &v : page)
            numbers << v.toObject().value(QLatin1String("shot_number")).toString();
        if (page.size() < 3)
            break;
    }
    QCOMPARE(numbers, (QStringList{"1", "2", "3", "4", "5", "6", "7"}));

    // An error keeps its kind and the server's message.
    try {
        // executeBytes() must throw here rather than hand the error body back as data.
        await(client->rest()->rpcQuery(QStringLiteral("no_such_procedure")).range(0, 1).executeBytes());
        QFAIL("no error");
    } catch (const BackendError &e) {
        QCOMPARE(e.kind(), BackendError::Kind::Http);
        QVERIFY(e.description().toLower().contains(QStringLiteral("pgrst202")));
    }
}

QTEST_GUILESS_MAIN(TestRestRpc)
#include "tst_restrpc.moc"
