// REST interface of the local backend (/rest/v1) over real HTTP: row rules,
// permission levels, filters, writes, single objects, procedures, errors.
// KORVANA_TEST_NEEDS_BACKEND

#include "ServerTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

namespace {

using servertest::Headers;
using servertest::newId;
using servertest::Reply;

// Collects one field from each row as text, keeping the row order, so comparing the result with a
// QStringList checks values, count and order at once. The detour through QVariant also turns
// numbers into text; a null or missing field gives an empty string instead of being dropped.
QStringList column(const QJsonArray &rows, const QString &key)
{
    QStringList out;
    for (const QJsonValue &v : rows)
        out.append(v.toObject().value(key).toVariant().toString());
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() first. The
// connection data and the two accounts made there are shared by the tests. Rows written by one
// test stay in the backend for the next, so tests create projects of their own and filter by
// project id rather than counting whole tables.
class TestRestHttp : public QObject
{
    Q_OBJECT

private:
    QNetworkAccessManager m_net;
    QString m_api;
    // Sent as the apikey header of every request, signed in or not. On its own, without a bearer,
    // it makes the caller anonymous.
    QByteArray m_anon;
    // Used as a bearer where a user's own view is not enough: to read the development mailbox
    // during sign-up, and to look for projects that the asking user could not see anyway.
    QByteArray m_service;
    // Two unrelated accounts. A normally owns the data of a test, while B is the stranger, member
    // or team mate whose access is measured.
    QByteArray m_tokenA, m_tokenB;
    QString m_userA, m_userB;

    // Every helper below ends here, apart from the hand-built requests of
    // accountDeletionDuringARefresh(). It returns the finished reply, so calls run strictly one
    // after another. Error statuses are returned like any other and are left for the caller to
    // compare.
    Reply call(const QByteArray &method, const QString &path, const QByteArray &body = {},
               const QByteArray &bearer = {}, const Headers &headers = {})
    {
        QNetworkRequest req(QUrl(m_api + path));
        req.setRawHeader("apikey", m_anon);
        // An empty bearer leaves the header out altogether, which is how the tests pose as an
        // anonymous caller. An empty "Bearer " value would be a different case.
        if (!bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + bearer);
        // Procedure calls without arguments pass "{}" rather than nothing, so they too are marked
        // as JSON.
        if (!body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Applied last, so a header given by the caller replaces one set above.
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        return servertest::finish(m_net.sendCustomRequest(req, method, body));
    }

    // Sends an array as a JSON array and anything else as an object. QJsonDocument has no
    // constructor for a bare scalar, and toObject() on one gives an empty object, so a string or
    // number passed here would go out as "{}".
    Reply callJson(const QByteArray &method, const QString &path, const QJsonValue &body, const QByteArray &bearer,
                   const Headers &headers = {})
    {
        const QByteArray payload = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        return call(method, path, payload, bearer, headers);
    }

    // A confirmed user signed in by an e-mail code: (access token, user id).
    std::pair<QByteArray, QString> signUp(const QString &tag)
    {
        // Eight characters of a fresh id keep addresses apart when the same tag is used again:
        // permissionLevels() signs up "rest-c" once for each of its four data rows.
        const QString email = QStringLiteral("%1-%2@example.com").arg(tag, newId().left(8));
        // The sign-up helper sends its requests through the callback, so they carry this class's
        // address and apikey. The service key is handed over separately for the steps that need
        // it.
        const QJsonObject session = servertest::signUpByMailbox(
            email, m_service,
            [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                // An empty object here stands for "no body". callJson() would turn it into "{}"
                // and add a content type, so such requests go straight to call().
                return body.isEmpty() ? call(method, path, {}, bearer) : callJson(method, path, body, bearer);
            });
        // Fields missing from the session become empty strings, so a failed sign-up shows as an
        // empty token, not as an error from this function.
        return {session.value("access_token").toString().toLatin1(),
                session.value("user").toObject().value("id").toString()};
    }

    // The id is chosen on this side, so the row need not be read back and a plain 201 is enough.
    // Any other status gives an empty string, which callers can test.
    QString createProject(const QByteArray &bearer, const QString &name)
    {
        const QString id = newId();
        const Reply r = callJson("POST", QStringLiteral("/rest/v1/projects"),
                                 QJsonObject{{"id", id}, {"name", name}, {"type", "film"}}, bearer);
        return r.status == 201 ? id : QString();
    }

    // Here the server picks the id, so the insert asks for the row back; without
    // return=representation a 201 has no body to read it from. An empty result means the insert
    // was refused.
    QString addShot(const QByteArray &bearer, const QString &project, int order, const QJsonObject &extra = {})
    {
        QJsonObject row = extra;
        // Inserted after the copy of extra, so project and order always come from the arguments.
        // Only shot_number may be set by the caller; otherwise it follows the order, so order 3
        // gives "3".
        row.insert("project_id", project);
        row.insert("order", order);
        if (!row.contains("shot_number"))
            row.insert("shot_number", QString::number(order));
        const Reply r = callJson("POST", QStringLiteral("/rest/v1/shots?select=id"), row, bearer,
                                 {{"Prefer", "return=representation"}});
        return r.status == 201 ? r.array.at(0).toObject().value("id").toString() : QString();
    }

private Q_SLOTS:
    // Must fill the address and keys before the first signUp(), which sends through call() and
    // needs the service key.
    void initTestCase()
    {
        const servertest::Fixture fx = servertest::fixture();
        // A skip in initTestCase() skips the whole test object, so without a backend nothing below
        // runs and nothing fails.
        if (fx.isEmpty())
            QSKIP("no backend fixture");
        m_api = fx.api;
        m_anon = fx.anon;
        m_service = fx.service;
        std::tie(m_tokenA, m_userA) = signUp(QStringLiteral("rest-a"));
        std::tie(m_tokenB, m_userB) = signUp(QStringLiteral("rest-b"));
        // A failure here also stops the remaining tests, which would otherwise run with empty
        // bearers, that is, anonymously, and fail for misleading reasons.
        QVERIFY(!m_tokenA.isEmpty());
        QVERIFY(!m_tokenB.isEmpty());
    }

    void profileCreatedWithAccount()
    {
        // No test inserts this row: it has to come into being with the account. The e-mail prefix
        // checked below is the tag given to signUp() in initTestCase().
        const Reply r = call("GET", QStringLiteral("/rest/v1/profiles?select=id,email&id=eq.") + m_userA, {}, m_tokenA);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 1);
        QVERIFY(r.array.at(0).toObject().value("email").toString().startsWith("rest-a-"));
        // Each user writes only their own profile.
        Reply w = callJson("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + m_userA,
                           QJsonObject{{"display_name", "Mallory"}}, m_tokenB, {{"Prefer", "return=representation"}});
        // B's update is not answered with an error. The row is not among those B may change, so
        // the filter matches nothing and the representation is an empty list.
        QCOMPARE(w.status, 200);
        QCOMPARE(w.array.size(), 0);
        w = callJson("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + m_userA,
                     QJsonObject{{"display_name", "Ana"}}, m_tokenA);
        // Without a Prefer header a successful update answers 204 and no body.
        QCOMPARE(w.status, 204);
    }

    void strangerSeesNothing()
    {
        const QString project = createProject(m_tokenA, QStringLiteral("Secret"));
        QVERIFY(!project.isEmpty());
        QVERIFY(!addShot(m_tokenA, project, 1).isEmpty());

        // The owner runs the same query first. That makes the empty answer for B below a matter of
        // visibility and not of a missing row.
        Reply r = call("GET", QStringLiteral("/rest/v1/projects?select=id&id=eq.") + project, {}, m_tokenA);
        QCOMPARE(r.array.size(), 1);
        r = call("GET", QStringLiteral("/rest/v1/projects?select=id&id=eq.") + project, {}, m_tokenB);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 0);
        r = call("GET", QStringLiteral("/rest/v1/shots?project_id=eq.") + project, {}, m_tokenB);
        QCOMPARE(r.array.size(), 0);
        r = call("GET", QStringLiteral("/rest/v1/memberships?project_id=eq.") + project, {}, m_tokenB);
        QCOMPARE(r.array.size(), 0);
        // The empty bearer makes this the anonymous case, as opposed to a signed-in stranger.
        r = call("GET", QStringLiteral("/rest/v1/shots?project_id=eq.") + project, {}, {});
        QCOMPARE(r.array.size(), 0);

        // Hidden rows are not changed: 0 rows, not an error.
        r = callJson("PATCH", QStringLiteral("/rest/v1/projects?id=eq.") + project, QJsonObject{{"name", "Taken"}}, m_tokenB,
                     {{"Prefer", "return=representation"}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 0);
        r = call("DELETE", QStringLiteral("/rest/v1/shots?project_id=eq.") + project, {}, m_tokenB);
        QCOMPARE(r.status, 204);
        // The 204 above does not tell how many rows were deleted. Only the owner's count shows
        // that the shot is still there.
        r = call("GET", QStringLiteral("/rest/v1/shots?select=id&project_id=eq.") + project, {}, m_tokenA);
        QCOMPARE(r.array.size(), 1);

        // Writing into someone else's project is refused: 403 for a user, 401 for anon.
        r = callJson("POST", QStringLiteral("/rest/v1/shots"),
                     QJsonObject{{"project_id", project}, {"order", 9}, {"shot_number", "9"}}, m_tokenB);
        // Unlike an update or delete, an insert has no existing row that could be filtered away,
        // so the refusal must be an explicit error. 42501 is PostgreSQL's code for insufficient
        // privilege.
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("42501"));
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("new row violates row-level security policy for table \"shots\""));
        r = callJson("POST", QStringLiteral("/rest/v1/shots"),
                     QJsonObject{{"project_id", project}, {"order", 9}, {"shot_number", "9"}}, {});
        QCOMPARE(r.status, 401);
        // Reply headers are looked up in lower case throughout this class.
        QVERIFY(r.headers.value("www-authenticate").startsWith("Bearer"));
    }

    // The levels are nested: each row allows what the row above allows and adds something.
    // "status" adds changing the status, "editor" adds editing and adding shots, "admin" adds
    // managing members.
    void permissionLevels_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("setStatus");
        QTest::addColumn<bool>("editShot");
        QTest::addColumn<bool>("canAddShot");
        QTest::addColumn<bool>("manageMembers");
        QTest::newRow("viewer") << "viewer" << false << false << false << false;
        QTest::newRow("status") << "status" << true << false << false << false;
        QTest::newRow("editor") << "editor" << true << true << true << false;
        QTest::newRow("admin") << "admin" << true << true << true << true;
    }

    // Runs once for each level with a new project owned by A, so no membership from an earlier row
    // can raise B's rights. B then tries the same actions every time and only the expected outcome
    // differs.
    void permissionLevels()
    {
        QFETCH(QString, permission);
        QFETCH(bool, setStatus);
        QFETCH(bool, editShot);
        QFETCH(bool, canAddShot);
        QFETCH(bool, manageMembers);

        const QString project = createProject(m_tokenA, QStringLiteral("Levels ") + permission);
        const QString shot = addShot(m_tokenA, project, 1);
        QVERIFY(!shot.isEmpty());
        Reply r = callJson("POST", QStringLiteral("/rest/v1/memberships"),
                           QJsonObject{{"project_id", project}, {"user_id", m_userB}, {"permission", permission}}, m_tokenA);
        QCOMPARE(r.status, 201);

        // Every member reads the project, its shots and its members.
        r = call("GET", QStringLiteral("/rest/v1/shots?select=id&project_id=eq.") + project, {}, m_tokenB);
        QCOMPARE(r.array.size(), 1);
        r = call("GET", QStringLiteral("/rest/v1/memberships?select=user_id&project_id=eq.") + project, {}, m_tokenB);
        // Two members although only B was added by hand: the owner's own membership is made
        // together with the project.
        QCOMPARE(r.array.size(), 2);

        const QString shotPath = QStringLiteral("/rest/v1/shots?id=eq.") + shot;
        // The returned rows are counted to learn whether a write took effect, because a write on
        // rows the caller may not change still answers 200.
        const Headers rep{{"Prefer", "return=representation"}};
        r = callJson("PATCH", shotPath, QJsonObject{{"status", "shot"}, {"status_updated_by", m_userB}}, m_tokenB, rep);
        QCOMPARE(r.status, 200);
        // A viewer gets 200 with no rows, and the other levels get the one changed shot.
        QCOMPARE(r.array.size(), setStatus ? 1 : 0);

        r = callJson("PATCH", shotPath, QJsonObject{{"note", "changed"}}, m_tokenB, rep);
        // The order of the branches matters, since editors and admins have setStatus as well. A
        // status member reaches the row and is refused for the column with 403, whereas for a
        // viewer the row does not match at all and the list is empty.
        if (editShot) {
            QCOMPARE(r.status, 200);
            QCOMPARE(r.array.size(), 1);
        } else if (setStatus) {
            QCOMPARE(r.status, 403); // a status member may change the status only
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("42501"));
        } else {
            QCOMPARE(r.array.size(), 0);
        }

        r = callJson("POST", QStringLiteral("/rest/v1/shots"),
                     QJsonObject{{"project_id", project}, {"order", 2}, {"shot_number", "2"}}, m_tokenB);
        QCOMPARE(r.status, canAddShot ? 201 : 403);

        // The new member must not be in the project yet. With an existing member the insert would
        // run into the duplicate key and answer 409, hiding the answer about permission.
        const auto [tokenC, userC] = signUp(QStringLiteral("rest-c"));
        r = callJson("POST", QStringLiteral("/rest/v1/memberships"),
                     QJsonObject{{"project_id", project}, {"user_id", userC}, {"permission", "viewer"}}, m_tokenB);
        QCOMPARE(r.status, manageMembers ? 201 : 403);

        // Only the owner deletes the project.
        r = call("DELETE", QStringLiteral("/rest/v1/projects?id=eq.") + project, {}, m_tokenB, rep);
        // This holds for the admin row too: managing members does not include deleting the
        // project. The owner's delete after it must return one row, which also proves that B's
        // attempt removed nothing.
        QCOMPARE(r.array.size(), 0);
        r = call("DELETE", QStringLiteral("/rest/v1/projects?id=eq.") + project, {}, m_tokenA, rep);
        QCOMPARE(r.array.size(), 1);
    }

    // Procedures are looked up by name together with the argument names, so the body's keys appear
    // in the error text.
    void unknownProcedure()
    {
        // QJsonObject keeps its keys sorted, so score comes before title both in the request and
        // in the messages expected below.
        Reply r = callJson("POST", QStringLiteral("/rest/v1/rpc/add_shot"), QJsonObject{{"title", "x"}, {"score", 1}}, m_tokenA);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST202"));
        QCOMPARE(r.json.value("message").toString(),
                 QStringLiteral("Could not find the function public.add_shot(score, title) in the schema cache"));
        QCOMPARE(r.json.value("details").toString(),
                 QStringLiteral("Searched for the function public.add_shot with parameters score, title or with a single "
                                "unnamed json/jsonb parameter, but no matches were found in the schema cache."));
        // Only the presence of the key is checked; its value may be null.
        QVERIFY(r.json.contains("hint"));

        // An empty argument object changes the wording: "without parameters" takes the place of an
        // empty pair of brackets.
        r = call("POST", QStringLiteral("/rest/v1/rpc/no_such_thing"), "{}", m_tokenA);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("message").toString(),
                 QStringLiteral("Could not find the function public.no_such_thing without parameters in the schema cache"));

        // A known procedure called with a wrong argument name.
        r = callJson("POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), QJsonObject{{"email", "x@example.com"}}, {});
        // The procedure exists, as emailSignupStatus() shows, but takes p_email. A wrong argument
        // name gives the same 404 as a wrong procedure name.
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("message").toString(),
                 QStringLiteral("Could not find the function public.email_signup_status(email) in the schema cache"));
    }

    // Values must be streamed in the order of the columns and with their exact types. A bare
    // string literal counts as QString, so method and body need the explicit QByteArray, or Qt
    // Test stops with a type mismatch.
    void unknownNames_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("table") << QByteArray("GET") << "/rest/v1/no_table" << QByteArray() << 404 << "PGRST205"
                               << "Could not find the table 'public.no_table' in the schema cache";
        // Unknown columns in reads use PostgreSQL's 42703 and name table and column. Unknown keys
        // in a written body, further down, use PGRST204 and the schema cache wording.
        QTest::newRow("select column") << QByteArray("GET") << "/rest/v1/shots?select=id,bogus" << QByteArray() << 400
                                       << "42703" << "column shots.bogus does not exist";
        // A query key that is not a reserved word such as select or order is taken as a filter on
        // the column of that name.
        QTest::newRow("filter column") << QByteArray("GET") << "/rest/v1/shots?bogus=eq.1" << QByteArray() << 400
                                       << "42703" << "column shots.bogus does not exist";
        QTest::newRow("order column") << QByteArray("GET") << "/rest/v1/shots?order=bogus.desc" << QByteArray() << 400
                                      << "42703" << "column shots.bogus does not exist";
        QTest::newRow("insert column") << QByteArray("POST") << "/rest/v1/projects" << QByteArray(R"({"name":"x","bogus":1})")
                                       << 400 << "PGRST204" << "Could not find the 'bogus' column of 'projects' in the schema cache";
        QTest::newRow("update column") << QByteArray("PATCH") << "/rest/v1/projects?id=eq.00000000-0000-0000-0000-000000000000"
                                       << QByteArray(R"({"bogus":1})") << 400 << "PGRST204"
                                       << "Could not find the 'bogus' column of 'projects' in the schema cache";
        // In order= the part before the first dot is a column name, so the complaint is about a
        // column "eqq" and not about an operator.
        QTest::newRow("operator") << QByteArray("GET") << "/rest/v1/shots?order=eqq.1" << QByteArray() << 400 << "42703"
                                  << "column shots.eqq does not exist";
        // The same holds for a word that is a valid operator elsewhere: after order= "gt" is only
        // a column name.
        QTest::newRow("reserved name") << QByteArray("GET") << "/rest/v1/shots?order=gt.3" << QByteArray() << 400
                                       << "42703" << "column shots.gt does not exist";
        // In a filter the text before the first dot is the operator. "drop" is not one, so parsing
        // fails before any column value is compared.
        QTest::newRow("filter operator") << QByteArray("GET") << "/rest/v1/shots?status=drop.1" << QByteArray() << 400
                                         << "PGRST100" << "failed to parse filter (drop.1)";
        // The operator and column are fine here, but the value does not fit the column's type,
        // which gives the database's own 22P02.
        QTest::newRow("bad value") << QByteArray("GET") << "/rest/v1/shots?id=eq.not-a-uuid" << QByteArray() << 400
                                   << "22P02" << "invalid input syntax for type uuid: \"not-a-uuid\"";
        // The %20 is decoded to spaces, and the text between commas is taken as one column name.
        // The semicolon therefore stays inside the name, and the message repeats the whole of it
        // as an unknown column.
        QTest::newRow("injection") << QByteArray("GET") << "/rest/v1/shots?select=id;drop%20table%20shots" << QByteArray()
                                   << 400 << "42703" << "column shots.id;drop table shots does not exist";
    }

    void unknownNames()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const Reply r = call(method, path, body, m_tokenA);
        QCOMPARE(r.status, status);
        QCOMPARE(r.json.value("code").toString(), code);
        QCOMPARE(r.json.value("message").toString(), message);
        // Error bodies carry all four keys, code, message, details and hint, even when the last
        // two have nothing to say.
        QVERIFY(r.json.contains("details"));
        QVERIFY(r.json.contains("hint"));
    }

    // The expected lists rest on the five shots made in filtersOrderRange(). Sizes are WS, none,
    // CU, none, MS; notes are "an apple", "apple pie", "APPLE", "pear", none; durations are 1.5,
    // 2, 3, 4, 5. Changing one of these shots means reworking the rows here. contentRange counts
    // from zero with both ends included, followed by the total, or by * when no count was asked
    // for.
    void filtersOrderRange_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QByteArray>("prefer");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");

        const QByteArray none;
        QTest::newRow("all in order") << "order=order.asc" << none << none << QStringList{"1", "2", "3", "4", "5"} << 200 << QByteArray("0-4/*");
        QTest::newRow("eq") << "shot_number=eq.3" << none << none << QStringList{"3"} << 200 << QByteArray("0-0/*");
        QTest::newRow("neq") << "shot_number=neq.3&order=order" << none << none << QStringList{"1", "2", "4", "5"} << 200 << QByteArray("0-3/*");
        QTest::newRow("gt") << "duration_sec=gt.3&order=order" << none << none << QStringList{"4", "5"} << 200 << QByteArray("0-1/*");
        // Two filters on the same column both apply: at least 2 and at most 3 leaves shots 2 and
        // 3.
        QTest::newRow("gte lte") << "duration_sec=gte.2&duration_sec=lte.3&order=order" << none << none << QStringList{"2", "3"} << 200 << QByteArray("0-1/*");
        QTest::newRow("lt") << "duration_sec=lt.2" << none << none << QStringList{"1"} << 200 << QByteArray("0-0/*");
        // Quotes let a list value contain a comma. "a,b" is one value that matches no shot; split
        // at its comma, the list would have four entries instead of three.
        QTest::newRow("in quoted") << "shot_number=in.(1,\"4\",\"a,b\")&order=order" << none << none << QStringList{"1", "4"} << 200 << QByteArray("0-1/*");
        QTest::newRow("is null") << "size=is.null&order=order" << none << none << QStringList{"2", "4"} << 200 << QByteArray("0-1/*");
        QTest::newRow("not is null") << "size=not.is.null&order=order" << none << none << QStringList{"1", "3", "5"} << 200 << QByteArray("0-2/*");
        // Shots 2 and 4 have no size, and a comparison with null is never true, not even when
        // negated. Only WS and MS remain, so the answer is 1 and 5, not every shot except 3.
        QTest::newRow("not eq") << "size=not.eq.CU&order=order" << none << none << QStringList{"1", "5"} << 200 << QByteArray("0-1/*");
        // The * is the wildcard in place of SQL's %. like respects case and misses "APPLE" of shot
        // 3, which ilike in the next row finds. Shot 5 has no note and matches neither.
        QTest::newRow("like") << "note=like.*apple*&order=order" << none << none << QStringList{"1", "2"} << 200 << QByteArray("0-1/*");
        QTest::newRow("ilike") << "note=ilike.*APPLE*&order=order" << none << none << QStringList{"1", "2", "3"} << 200 << QByteArray("0-2/*");
        // The two shots without a size come first, with order deciding between them, then WS, MS,
        // CU: 2, 4, 1, 5, 3.
        QTest::newRow("desc nullsfirst") << "order=size.desc.nullsfirst,order.asc" << none << none
                                         << QStringList{"2", "4", "1", "5", "3"} << 200 << QByteArray("0-4/*");
        // CU, MS, WS give 3, 5, 1. The shots without a size follow, and the descending second key
        // puts 4 before 2.
        QTest::newRow("asc nullslast") << "order=size.asc.nullslast,order.desc" << none << none
                                       << QStringList{"3", "5", "1", "4", "2"} << 200 << QByteArray("0-4/*");
        // Offset 1 skips the first shot, so the two rows sit at positions 1 and 2, which are shots
        // 2 and 3.
        QTest::newRow("limit offset") << "order=order&limit=2&offset=1" << none << none << QStringList{"2", "3"} << 200 << QByteArray("1-2/*");
        // Range positions start at zero and include both ends. Position 3 is shot 4, and the end
        // is cut from 10 to 4, the last row there is.
        QTest::newRow("range header") << "order=order" << QByteArray("3-10") << none << QStringList{"4", "5"} << 200 << QByteArray("3-4/*");
        QTest::newRow("open range") << "order=order" << QByteArray("4-") << none << QStringList{"5"} << 200 << QByteArray("4-4/*");
        // 206 needs a known total: two of five counted rows are a partial answer. The "limit
        // offset" row is just as partial but asks for no count, so it stays 200.
        QTest::newRow("count exact") << "order=order&limit=2" << none << QByteArray("count=exact") << QStringList{"1", "2"} << 206 << QByteArray("0-1/5");
        QTest::newRow("count all") << "order=order" << none << QByteArray("count=exact") << QStringList{"1", "2", "3", "4", "5"} << 200 << QByteArray("0-4/5");
        // With no rows there is no span to report, so a * stands in its place; the part after the
        // slash still depends on whether a count was asked for.
        QTest::newRow("none") << "shot_number=eq.99" << none << none << QStringList{} << 200 << QByteArray("*/*");
        QTest::newRow("none counted") << "shot_number=eq.99" << none << QByteArray("count=exact") << QStringList{} << 200 << QByteArray("*/0");
        // With five rows counted, an offset of 9 lies outside the result, which is an error and
        // not an empty list. The last column is left empty because the test returns before
        // comparing it.
        QTest::newRow("past the end") << "order=order&offset=9&limit=2" << none << QByteArray("count=exact") << QStringList{} << 416 << QByteArray();
    }

    // Sends each query twice, once as a GET on the table and once to a procedure returning the
    // same shots, and expects equal rows, status and Content-Range from both.
    void filtersOrderRange()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, prefer);
        QFETCH(QStringList, numbers);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);

        // Static, so the project and its shots are made for the first data row and reused by all
        // the others. The rows only read, which is why they can share it.
        static QString project;
        if (project.isEmpty()) {
            project = createProject(m_tokenA, QStringLiteral("Filters"));
            const QList<QJsonObject> shots{
                {{"size", "WS"}, {"note", "an apple"}, {"duration_sec", 1.5}},
                {{"note", "apple pie"}, {"duration_sec", 2}},
                {{"size", "CU"}, {"note", "APPLE"}, {"duration_sec", 3}},
                {{"note", "pear"}, {"duration_sec", 4}},
                {{"size", "MS"}, {"duration_sec", 5}},
            };
            // Order and, through addShot(), shot_number run from 1 to 5, so the numbers in the
            // expected lists name the shots directly.
            for (int i = 0; i < shots.size(); ++i)
                QVERIFY(!addShot(m_tokenA, project, i + 1, shots[i]).isEmpty());
        }
        Headers headers;
        if (!range.isEmpty())
            headers.append({"Range", range});
        if (!prefer.isEmpty())
            headers.append({"Prefer", prefer});
        // Both values go into one arg() call, which fills the two places in a single pass. With
        // chained calls a percent sequence inside the query could be mistaken for a placeholder.
        const Reply r = call("GET", QStringLiteral("/rest/v1/shots?select=shot_number&project_id=eq.%1&%2").arg(project, query),
                             {}, m_tokenA, headers);
        QCOMPARE(r.status, status);
        // A 416 carries an error object in place of rows, so neither the list nor the range can be
        // compared.
        if (status == 416) {
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST103"));
            return;
        }
        QCOMPARE(column(r.array, "shot_number"), numbers);
        QCOMPARE(r.headers.value("content-range"), contentRange);

        // The same rows as a procedure's set (a Range header counts on GET
        // only): filters, order, range and count alike.
        if (!range.isEmpty())
            return;
        // The project is passed as the procedure's argument, so the project_id filter of the GET
        // is not needed; the remaining query is the same.
        const Reply p = callJson("POST", QStringLiteral("/rest/v1/rpc/project_shots?select=shot_number&") + query,
                                 QJsonObject{{"p_project_id", project}}, m_tokenA, headers);
        QCOMPARE(p.status, status);
        if (status == 416)
            return;
        QCOMPARE(column(p.array, "shot_number"), numbers);
        QCOMPARE(p.headers.value("content-range"), contentRange);
    }

    void writeShapes()
    {
        const QString project = createProject(m_tokenA, QStringLiteral("Shapes"));
        // Insert, minimal: 201 without a body.
        Reply r = callJson("POST", QStringLiteral("/rest/v1/shots"),
                           QJsonArray{QJsonObject{{"project_id", project}, {"order", 1}, {"shot_number", "1"}, {"tags", QJsonArray{"a", "b"}}},
                                      QJsonObject{{"project_id", project}, {"order", 2}, {"shot_number", "2"}}},
                           m_tokenA);
        // The body was an array, so one request inserts both shots. The tags of the first are
        // checked again when it is deleted below.
        QCOMPARE(r.status, 201);
        QVERIFY(r.body.isEmpty());
        // Representation shaped by select=; arrays and objects keep their JSON types.
        r = callJson("POST", QStringLiteral("/rest/v1/shots?select=shot_number,tags,custom_fields,duration_sec"),
                     QJsonObject{{"project_id", project}, {"order", 3}, {"shot_number", "3"},
                                 {"custom_fields", QJsonObject{{"lens", "35mm"}}}, {"duration_sec", 2.5}},
                     m_tokenA, {{"Prefer", "return=representation"}});
        QCOMPARE(r.status, 201);
        QCOMPARE(r.array.size(), 1);
        const QJsonObject row = r.array.at(0).toObject();
        // keys() returns the names sorted, so this list is alphabetical and does not follow the
        // order given in select=.
        QCOMPARE(row.keys(), (QStringList{"custom_fields", "duration_sec", "shot_number", "tags"}));
        QCOMPARE(row.value("custom_fields").toObject().value("lens").toString(), QStringLiteral("35mm"));
        QCOMPARE(row.value("duration_sec").toDouble(), 2.5);
        // tags was left out of the insert and has no value. It comes back as a present key with
        // null, not as an empty array.
        QVERIFY(row.value("tags").isNull());
        // Update, minimal: 204; matching nothing is not an error.
        r = callJson("PATCH", QStringLiteral("/rest/v1/shots?project_id=eq.%1&shot_number=in.(1,2)").arg(project),
                     QJsonObject{{"note", "n"}}, m_tokenA);
        // The note written here marks shots 1 and 2 for the DELETE below, which filters on
        // note=eq.n. Shot 3 has no note and so is not among the deleted rows.
        QCOMPARE(r.status, 204);
        r = callJson("PATCH", QStringLiteral("/rest/v1/shots?project_id=eq.%1&shot_number=eq.77").arg(project),
                     QJsonObject{{"note", "n"}}, m_tokenA, {{"Prefer", "return=representation"}});
        QCOMPARE(r.status, 200);
        // Asking for the representation turns the 204 into a 200 with an empty JSON list, even
        // when nothing matched.
        QCOMPARE(r.body.trimmed(), QByteArray("[]"));
        // Delete with representation: the deleted rows.
        r = call("DELETE", QStringLiteral("/rest/v1/shots?select=shot_number,tags&project_id=eq.%1&note=eq.n&order=order.asc").arg(project),
                 {}, m_tokenA, {{"Prefer", "return=representation"}});
        QCOMPARE(r.status, 200);
        // order= applies to the rows returned by a delete as well, so the list can be compared
        // without sorting it first.
        QCOMPARE(column(r.array, "shot_number"), (QStringList{"1", "2"}));
        QCOMPARE(r.array.at(0).toObject().value("tags").toArray(), (QJsonArray{"a", "b"}));
        // A duplicate key answers 409 23505.
        const QString shot = addShot(m_tokenA, project, 8);
        r = callJson("POST", QStringLiteral("/rest/v1/shots"),
                     QJsonObject{{"id", shot}, {"project_id", project}, {"order", 8}, {"shot_number", "8"}}, m_tokenA);
        QCOMPARE(r.status, 409);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("23505"));
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("duplicate key value violates unique constraint \"shots_pkey\""));
    }

    // Sends the same project and user several times with different conflict handling. The steps
    // build on each other: the final read expects what the merge step left behind.
    void upsertOnConflict()
    {
        const QString project = createProject(m_tokenA, QStringLiteral("Upsert"));
        // on_conflict names the pair of columns whose existing row counts as the duplicate.
        const QString path = QStringLiteral("/rest/v1/memberships?on_conflict=project_id,user_id&select=user_id,permission,role_label");
        const Headers merge{{"Prefer", "resolution=merge-duplicates,return=representation"}};
        Reply r = callJson("POST", path,
                           QJsonObject{{"project_id", project}, {"user_id", m_userB}, {"permission", "viewer"}, {"role_label", "gaffer"}},
                           m_tokenA, merge);
        // No membership exists for B yet, so this request inserts, and the status is 201.
        QCOMPARE(r.status, 201);
        QCOMPARE(r.array.at(0).toObject().value("permission").toString(), QStringLiteral("viewer"));
        r = callJson("POST", path, QJsonObject{{"project_id", project}, {"user_id", m_userB}, {"permission", "editor"}},
                     m_tokenA, merge);
        QCOMPARE(r.status, 200); // every row took the update path
        QCOMPARE(r.array.at(0).toObject().value("permission").toString(), QStringLiteral("editor"));
        // The second body has no role_label. Merging changes only the columns that were sent, so
        // the label from the first insert survives.
        QCOMPARE(r.array.at(0).toObject().value("role_label").toString(), QStringLiteral("gaffer"));
        // ignore-duplicates keeps the existing row.
        r = callJson("POST", path, QJsonObject{{"project_id", project}, {"user_id", m_userB}, {"permission", "admin"}},
                     m_tokenA, {{"Prefer", "resolution=ignore-duplicates,return=representation"}});
        QCOMPARE(r.status, 201);
        // Nothing was inserted, so there is nothing to return, and the existing row is not sent in
        // its place. The status is still 201, so the empty list is what tells the caller.
        QCOMPARE(r.array.size(), 0);
        // Without a resolution the conflict is an error.
        r = callJson("POST", path, QJsonObject{{"project_id", project}, {"user_id", m_userB}, {"permission", "admin"}}, m_tokenA);
        // on_conflict is still in the path, but without a resolution in the Prefer header it does
        // not turn the insert into an upsert.
        QCOMPARE(r.status, 409);
        r = call("GET", QStringLiteral("/rest/v1/memberships?select=permission&project_id=eq.%1&user_id=eq.%2").arg(project, m_userB),
                 {}, m_tokenA);
        // Still "editor": neither of the two attempts to write "admin" changed the row.
        QCOMPARE(column(r.array, "permission"), QStringList{"editor"});
        // A conflict target that is not unique.
        r = callJson("POST", QStringLiteral("/rest/v1/memberships?on_conflict=role_label"),
                     QJsonObject{{"project_id", project}, {"user_id", m_userB}}, m_tokenA, merge);
        // The columns in on_conflict must be covered by a unique constraint, and role_label is
        // not. PostgreSQL reports this as 42P10.
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("42P10"));
    }

    void singleObject()
    {
        const QString project = createProject(m_tokenA, QStringLiteral("Single"));
        addShot(m_tokenA, project, 1);
        addShot(m_tokenA, project, 2);
        // This media type asks for the row itself instead of a list around it, so the checks below
        // read r.json and not r.array. It is only accepted when exactly one row results.
        const Headers single{{"Accept", "application/vnd.pgrst.object+json"}};
        Reply r = call("GET", QStringLiteral("/rest/v1/shots?select=shot_number&project_id=eq.%1&shot_number=eq.1").arg(project),
                       {}, m_tokenA, single);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("shot_number").toString(), QStringLiteral("1"));

        r = call("GET", QStringLiteral("/rest/v1/shots?project_id=eq.%1&shot_number=eq.5").arg(project), {}, m_tokenA, single);
        // No match is an error in this form, although the same filter without the header would
        // answer 200 and an empty list.
        QCOMPARE(r.status, 406);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST116"));
        QCOMPARE(r.json.value("details").toString(), QStringLiteral("The result contains 0 rows"));
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("Cannot coerce the result to a single JSON object"));

        // A write that would touch two rows is rolled back.
        r = callJson("PATCH", QStringLiteral("/rest/v1/shots?project_id=eq.%1").arg(project), QJsonObject{{"note", "both"}},
                     m_tokenA, {{"Accept", "application/vnd.pgrst.object+json"}, {"Prefer", "return=representation"}});
        QCOMPARE(r.status, 406);
        QCOMPARE(r.json.value("details").toString(), QStringLiteral("The result contains 2 rows"));
        // The 406 alone would not show whether the notes were written before the rows were
        // counted. Finding no shot with this note proves that the update was undone.
        r = call("GET", QStringLiteral("/rest/v1/shots?select=id&project_id=eq.%1&note=eq.both").arg(project), {}, m_tokenA);
        QCOMPARE(r.array.size(), 0);
    }

    // Follows one address through its three states: "new" before any sign-up, "passwordless" once
    // a mailed code is confirmed, "registered" once a password is set.
    void emailSignupStatus()
    {
        // Callable with the public key alone; answers one JSON string.
        const QString email = QStringLiteral("status-%1@example.com").arg(newId().left(8));
        // Asks without a bearer and returns the raw body. The quotes of the JSON string stay in
        // it, hence the escaped quotes in the expected values.
        auto status = [&](const QString &address) {
            const Reply r = callJson("POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), QJsonObject{{"p_email", address}}, {});
            return std::make_pair(r.status, r.body.trimmed());
        };
        QCOMPARE(status(email), std::make_pair(200, QByteArray("\"new\"")));
        QByteArray token;
        {
            Reply r = callJson("POST", QStringLiteral("/auth/v1/otp"), QJsonObject{{"email", email}, {"create_user", true}}, {});
            QCOMPARE(r.status, 200);
            QUrlQuery q;
            // QUrlQuery expects values that are already percent-encoded, so the address is encoded
            // first, and FullyEncoded keeps that form when the query is written out.
            q.addQueryItem(QStringLiteral("to"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
            // The mailbox is read with the service key, as the user has no token yet. The code of
            // its first entry is exchanged for a session in the next request.
            r = call("GET", QStringLiteral("/__dev/mailbox?") + q.toString(QUrl::FullyEncoded), {}, m_service);
            r = callJson("POST", QStringLiteral("/auth/v1/verify"),
                         QJsonObject{{"type", "email"}, {"email", email}, {"token", r.array.at(0).toObject().value("code").toString()}}, {});
            token = r.json.value("access_token").toString().toLatin1();
        }
        QCOMPARE(status(email), std::make_pair(200, QByteArray("\"passwordless\"")));
        // The access token from the code sign-in identifies the user whose password is being set.
        Reply r = callJson("PUT", QStringLiteral("/auth/v1/user"), QJsonObject{{"password", "secret-123"}}, token);
        QCOMPARE(r.status, 200);
        // Asked in upper case on purpose: the lookup has to find the address regardless of case.
        QCOMPARE(status(email.toUpper()), std::make_pair(200, QByteArray("\"registered\"")));
        // GET with the argument in the query (a STABLE procedure).
        r = call("GET", QStringLiteral("/rest/v1/rpc/email_signup_status?p_email=") + QUrl::toPercentEncoding(email));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.trimmed(), QByteArray("\"registered\""));
    }

    // Sets up two accounts so that both directions can be checked: everything of the leaving user
    // disappears, including the membership in someone else's project, while the other user's
    // project and membership stay.
    void deleteMyAccount()
    {
        const auto [tokenC, userC] = signUp(QStringLiteral("leaving"));
        const auto [tokenD, userD] = signUp(QStringLiteral("staying"));
        const QString projectC = createProject(tokenC, QStringLiteral("Mine"));
        const QString projectD = createProject(tokenD, QStringLiteral("Theirs"));
        QVERIFY(!projectC.isEmpty() && !projectD.isEmpty());
        // C is also a member of D's project.
        Reply r = callJson("POST", QStringLiteral("/rest/v1/memberships"),
                           QJsonObject{{"project_id", projectD}, {"user_id", userC}, {"permission", "editor"}}, tokenD);
        QCOMPARE(r.status, 201);

        // Not for anonymous callers.
        r = call("POST", QStringLiteral("/rest/v1/rpc/delete_my_account"), "{}", {});
        // The refused call comes before the real one, so the deletion that follows also shows that
        // C's account was still there.
        QCOMPARE(r.status, 401);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("42501"));

        r = call("POST", QStringLiteral("/rest/v1/rpc/delete_my_account"), "{}", tokenC);
        // On failure the reply body is printed, because the status alone would not tell which step
        // of the deletion went wrong.
        QVERIFY2(r.status == 204, r.body.constData());
        QVERIFY(r.body.isEmpty());

        // C's account, profile, project and memberships are gone; D keeps everything else.
        r = call("GET", QStringLiteral("/rest/v1/profiles?select=id&id=in.(%1,%2)&order=id").arg(userC, userD), {}, tokenD);
        QCOMPARE(column(r.array, "id"), QStringList{userD});
        // Asked with the service key, because D is no member of C's project and would not see it
        // whether it existed or not.
        r = call("GET", QStringLiteral("/rest/v1/projects?select=id&id=in.(%1,%2)").arg(projectC, projectD), {}, m_service);
        QCOMPARE(column(r.array, "id"), QStringList{projectD});
        r = call("GET", QStringLiteral("/rest/v1/memberships?select=user_id&project_id=eq.") + projectD, {}, tokenD);
        // C's membership is gone from D's project. The row that remains is D's own, made together
        // with the project.
        QCOMPARE(column(r.array, "user_id"), QStringList{userD});
        r = call("GET", QStringLiteral("/auth/v1/user"), {}, tokenC);
        // The old token must no longer lead to an account. Which error is given is left open.
        QVERIFY(r.status >= 400);
    }

    // A token refresh arriving while the account is deleted (the settings
    // refresh the session as they open) must not make the deletion fail.
    void accountDeletionDuringARefresh()
    {
        // Whether the two requests really overlap is a matter of timing, so the race is run on
        // twelve separate accounts.
        constexpr int kRounds = 12;
        struct Round
        {
            // Both replies are still open when the round is stored. They are released with
            // deleteLater() in the checking loop.
            QNetworkReply *refresh = nullptr;
            QNetworkReply *deletion = nullptr;
        };
        std::vector<Round> rounds;
        for (int i = 0; i < kRounds; ++i) {
            const QString email = QStringLiteral("race-%1@example.com").arg(newId().left(8));
            const QJsonObject session = servertest::signUpByMailbox(
                email, m_service,
                [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                    return body.isEmpty() ? call(method, path, {}, bearer) : callJson(method, path, body, bearer);
                });
            const QByteArray token = session.value("access_token").toString().toLatin1();
            const QByteArray refreshToken = session.value("refresh_token").toString().toLatin1();
            // An empty token would make the deletion anonymous, and the race would not be tested
            // at all.
            QVERIFY(!token.isEmpty() && !refreshToken.isEmpty());
            createProject(token, QStringLiteral("Race"));

            // Both requests are built by hand because call() waits for its reply, and here the two
            // have to be under way together.
            QNetworkRequest refresh(QUrl(m_api + QStringLiteral("/auth/v1/token?grant_type=refresh_token")));
            refresh.setRawHeader("apikey", m_anon);
            refresh.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            QNetworkRequest deletion(QUrl(m_api + QStringLiteral("/rest/v1/rpc/delete_my_account")));
            deletion.setRawHeader("apikey", m_anon);
            deletion.setRawHeader("Authorization", "Bearer " + token);
            deletion.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            Round r;
            // post() returns at once. The deletion is posted directly after the refresh, with no
            // event loop run in between, so the two can reach the server close together.
            r.refresh = m_net.post(refresh, QJsonDocument(QJsonObject{{"refresh_token", QString::fromLatin1(refreshToken)}})
                                                .toJson(QJsonDocument::Compact));
            r.deletion = m_net.post(deletion, QByteArray("{}"));
            rounds.push_back(r);
        }
        for (const Round &r : rounds) {
            // Runs the event loop while it waits, which the replies need in order to finish. The
            // limit of 30 seconds applies to each pair.
            QTRY_VERIFY_WITH_TIMEOUT(r.refresh->isFinished() && r.deletion->isFinished(), 30000);
            // Only the deletion is judged. The refresh may succeed or fail, depending on which
            // request the server handles first. Without any HTTP answer the attribute converts to
            // 0 and the check below fails.
            const int status = r.deletion->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            QVERIFY2(status == 204, r.deletion->readAll().constData());
            r.refresh->deleteLater();
            r.deletion->deleteLater();
        }
    }

    // Takes B from stranger to team member and out again around one project of A's team. B never
    // gets a membership in the project itself, so whatever B may do there comes from the team.
    void teamProjects()
    {
        // A's team; its owner is its first member.
        Reply r = callJson("POST", QStringLiteral("/rest/v1/teams?select=id,owner_id,default_permission"),
                           QJsonObject{{"name", "Crew"}, {"default_permission", "status"}}, m_tokenA,
                           {{"Prefer", "return=representation"}});
        QCOMPARE(r.status, 201);
        const QString team = r.array.at(0).toObject().value("id").toString();
        QCOMPARE(r.array.at(0).toObject().value("owner_id").toString(), m_userA);
        r = call("GET", QStringLiteral("/rest/v1/team_members?select=user_id,team_role&team_id=eq.") + team, {}, m_tokenA);
        // The owner's row was not inserted by the test; it is made together with the team.
        QCOMPARE(column(r.array, "team_role"), QStringList{"owner"});

        const QString project = newId();
        r = callJson("POST", QStringLiteral("/rest/v1/projects"),
                     QJsonObject{{"id", project}, {"name", "Team work"}, {"team_id", team}}, m_tokenA);
        QCOMPARE(r.status, 201);
        const QString shot = addShot(m_tokenA, project, 1);
        // B cannot put a project into a team B is not in, nor see the team.
        r = callJson("POST", QStringLiteral("/rest/v1/projects"), QJsonObject{{"name", "Sneaky"}, {"team_id", team}}, m_tokenB);
        QCOMPARE(r.status, 403);
        r = call("GET", QStringLiteral("/rest/v1/teams?select=id&id=eq.") + team, {}, m_tokenB);
        QCOMPARE(r.array.size(), 0);

        // As a team member B sees team projects with the team's default permission.
        r = callJson("POST", QStringLiteral("/rest/v1/team_members"),
                     QJsonObject{{"team_id", team}, {"user_id", m_userB}, {"team_role", "member"}}, m_tokenA);
        QCOMPARE(r.status, 201);
        r = call("GET", QStringLiteral("/rest/v1/projects?select=id&id=eq.") + project, {}, m_tokenB);
        QCOMPARE(r.array.size(), 1);
        const Headers rep{{"Prefer", "return=representation"}};
        r = callJson("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + shot, QJsonObject{{"status", "shot"}}, m_tokenB, rep);
        // The team's default_permission "status" applies: B may change the status but, as the next
        // request shows, not the content. This is the same split as the "status" row of
        // permissionLevels().
        QCOMPARE(r.array.size(), 1);
        r = callJson("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + shot, QJsonObject{{"content", "x"}}, m_tokenB, rep);
        QCOMPARE(r.status, 403);
        // A plain member does not manage the team.
        r = callJson("PATCH", QStringLiteral("/rest/v1/teams?id=eq.") + team, QJsonObject{{"name", "Mine now"}}, m_tokenB, rep);
        // Like other updates on rows the caller may not change, this answers with no rows and not
        // with a refusal.
        QCOMPARE(r.array.size(), 0);

        // A private project is for its own members only.
        r = callJson("PATCH", QStringLiteral("/rest/v1/projects?id=eq.") + project, QJsonObject{{"visibility", "private"}}, m_tokenA);
        QCOMPARE(r.status, 204);
        r = call("GET", QStringLiteral("/rest/v1/projects?select=id&id=eq.") + project, {}, m_tokenB);
        // B is still in the team at this point, so it is the visibility alone that takes the
        // project away.
        QCOMPARE(r.array.size(), 0);

        // Leaving the team: B deletes their own membership.
        r = call("DELETE", QStringLiteral("/rest/v1/team_members?team_id=eq.%1&user_id=eq.%2").arg(team, m_userB), {}, m_tokenB, rep);
        // A plain member cannot change the team, yet may delete this one row, because it is their
        // own.
        QCOMPARE(r.array.size(), 1);
    }

    // A bearer that cannot be read as a token is refused with 401; the request is not carried on
    // as an anonymous one. The header check pins the reason, which tells it apart from a missing
    // login.
    void badToken()
    {
        const Reply r = call("GET", QStringLiteral("/rest/v1/shots"), {}, "not.a.token");
        QCOMPARE(r.status, 401);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST301"));
        QVERIFY(r.headers.value("www-authenticate").startsWith("Bearer error=\"invalid_token\""));
    }
};

// Supplies main() with an application object, which the network classes need for their event loop.
// The .moc file has to be included after the class because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestRestHttp)
#include "tst_rest_http.moc"
