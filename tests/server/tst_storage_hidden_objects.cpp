// What the storage interface of the local backend answers a caller whom
// the bucket rules hide an object from: the public key alone and a
// signed-in stranger get the hosted service's answers, verb by verb, and
// the object stays as it was.
// KORVANA_TEST_NEEDS_BACKEND

#include "ServerTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

namespace {

using servertest::Headers;
using servertest::newId;
using servertest::Reply;

const char *const kBucket = "shot-reference-images";

} // namespace

// The slots share one project and one uploaded object, made once in initTestCase. Rows run against
// that same object one after another, so each of the hidden-object and viewer rows ends with
// checkUntouched. A verb that got through would otherwise spoil the rows after it.
class TestStorageHiddenObjects : public QObject
{
    Q_OBJECT

private:
    QNetworkAccessManager m_net;
    // Prefix of every request address; the paths passed to call() start with a slash and are
    // appended as they are.
    QString m_api;
    QByteArray m_anon;
    QByteArray m_service;
    // Bare access tokens; call() puts "Bearer " in front. The owner made the project, the viewer
    // has a membership row in it, and the stranger has neither.
    QByteArray m_owner, m_stranger, m_viewer;
    QString m_viewerId;
    QString m_project;
    // Key within the bucket, in the form project id/random id/frame.png. The list verb uses the
    // project id segment as its prefix, and move and copy build their destinations under it.
    QString m_key;

    // The public key goes out as apikey on every request, so callers differ only by the bearer. An
    // empty bearer sends no Authorization header at all, which is not the same as passing the
    // public key as bearer.
    Reply call(const QByteArray &method, const QString &path, const QByteArray &body, const QByteArray &bearer,
               const Headers &headers = {})
    {
        // StrictMode leaves a malformed path as an invalid URL instead of correcting it, so the
        // path under test is the one that was written.
        QNetworkRequest req(QUrl(m_api + path, QUrl::StrictMode));
        req.setRawHeader("apikey", m_anon);
        if (!bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + bearer);
        // Set last, and setRawHeader replaces a header of the same name, so an entry here would
        // win over the apikey or Authorization set above.
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        // A HEAD sent as a custom verb waits for a body that never comes.
        return servertest::finish(method == "HEAD" ? m_net.head(req) : m_net.sendCustomRequest(req, method, body));
    }

    Reply json(const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer)
    {
        return call(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), bearer,
                    {{"Content-Type", "application/json"}});
    }

    // Gives the access token and the user id. A session without these fields yields empty values
    // rather than a failure here, so initTestCase checks the tokens.
    std::pair<QByteArray, QString> signUp(const QString &tag)
    {
        // The random part keeps addresses apart between runs against the same backend.
        const QString email = QStringLiteral("%1-%2@example.com").arg(tag, newId().left(8));
        const QJsonObject session = servertest::signUpByMailbox(
            email, m_service,
            [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                // A request without fields goes out with no body and no JSON content type, instead
                // of as an empty object.
                return body.isEmpty() ? call(method, path, {}, bearer) : json(method, path, body, bearer);
            });
        return {session.value("access_token").toString().toLatin1(), session.value("user").toObject().value("id").toString()};
    }

    QByteArray bearerOf(const QString &caller) const
    {
        // The public key serves as the bearer too, so this caller does send an Authorization
        // header, unlike the requests in signedInRoutesWithoutToken.
        if (caller == QLatin1String("anon"))
            return m_anon;
        if (caller == QLatin1String("viewer"))
            return m_viewer;
        return m_stranger;
    }

    // One request of a storage verb on the project's object, as
    // supabase-js sends it.
    Reply send(const QString &verb, const QByteArray &bearer, const QByteArray &bytes = "intruder")
    {
        // Download, exists, upload and replace share this address; the HTTP method alone tells
        // them apart, and x-upsert separates the two uploads.
        const QString object = QStringLiteral("/storage/v1/object/%1/%2").arg(QLatin1String(kBucket), m_key);
        if (verb == QLatin1String("download"))
            return call("GET", object, {}, bearer);
        if (verb == QLatin1String("download signed in"))
            return call("GET", QStringLiteral("/storage/v1/object/authenticated/%1/%2").arg(QLatin1String(kBucket), m_key),
                        {}, bearer);
        if (verb == QLatin1String("info"))
            return call("GET", QStringLiteral("/storage/v1/object/info/%1/%2").arg(QLatin1String(kBucket), m_key), {}, bearer);
        if (verb == QLatin1String("info signed in"))
            return call("GET", QStringLiteral("/storage/v1/object/info/authenticated/%1/%2").arg(QLatin1String(kBucket), m_key),
                        {}, bearer);
        if (verb == QLatin1String("exists"))
            return call("HEAD", object, {}, bearer);
        if (verb == QLatin1String("sign"))
            return json("POST", QStringLiteral("/storage/v1/object/sign/%1/%2").arg(QLatin1String(kBucket), m_key),
                        QJsonObject{{"expiresIn", 60}}, bearer);
        if (verb == QLatin1String("list"))
            return json("POST", QStringLiteral("/storage/v1/object/list/%1").arg(QLatin1String(kBucket)),
                        QJsonObject{{"prefix", m_project + QLatin1Char('/')}, {"limit", 100}, {"offset", 0},
                                    {"sortBy", QJsonObject{{"column", "name"}, {"order", "asc"}}}, {"search", ""}},
                        bearer);
        // The keys travel in the body and the address names only the bucket. That is why a key the
        // caller may not remove shows up as an empty list with status 200 and not as an error.
        if (verb == QLatin1String("remove"))
            return json("DELETE", QStringLiteral("/storage/v1/object/%1").arg(QLatin1String(kBucket)),
                        QJsonObject{{"prefixes", QJsonArray{m_key}}}, bearer);
        // The verb is also the last part of the route. The destination has a fresh id each time,
        // so no existing object can be in its way and a refusal comes from the caller's rights to
        // the source.
        if (verb == QLatin1String("move") || verb == QLatin1String("copy"))
            return json("POST", QStringLiteral("/storage/v1/object/") + verb,
                        QJsonObject{{"bucketId", kBucket}, {"sourceKey", m_key},
                                    {"destinationKey", m_project + QLatin1Char('/') + newId() + QStringLiteral("/taken.png")}},
                        bearer);
        const Headers type{{"Content-Type", "image/png"}, {"cache-control", "max-age=3600"}};
        // The key is already taken when the rows run, yet a hidden caller is expected to get the
        // policy refusal, not word of a duplicate.
        if (verb == QLatin1String("upload"))
            return call("POST", object, bytes, bearer, type + Headers{{"x-upsert", "false"}});
        if (verb == QLatin1String("upload with upsert"))
            return call("POST", object, bytes, bearer, type + Headers{{"x-upsert", "true"}});
        if (verb == QLatin1String("replace"))
            return call("PUT", object, bytes, bearer, type);
        // Ends the whole run, so a misspelt verb in a data table can't pass as some other request.
        qFatal("unknown verb");
    }

    // The object is still there, unchanged, for its owner.
    void checkUntouched()
    {
        // Reading as the owner catches a removal or a move by the status, and an overwrite by the
        // bytes: send() writes "intruder" unless told otherwise, while the setup stored
        // "original".
        const Reply r = send(QStringLiteral("download"), m_owner);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("original"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const servertest::Fixture fx = servertest::fixture();
        if (fx.isEmpty())
            QSKIP("no backend fixture");
        m_api = fx.api;
        m_anon = fx.anon;
        m_service = fx.service;
        m_owner = signUp(QStringLiteral("hidden-owner")).first;
        m_stranger = signUp(QStringLiteral("hidden-stranger")).first;
        std::tie(m_viewer, m_viewerId) = signUp(QStringLiteral("hidden-viewer"));
        QVERIFY(!m_owner.isEmpty() && !m_stranger.isEmpty() && !m_viewer.isEmpty());

        m_project = newId();
        Reply r = json("POST", QStringLiteral("/rest/v1/projects"), QJsonObject{{"id", m_project}, {"name", "Hidden"}}, m_owner);
        QCOMPARE(r.status, 201);
        // The project must exist before this row can refer to it. This membership is all that sets
        // the viewer apart from the stranger.
        r = json("POST", QStringLiteral("/rest/v1/memberships"),
                 QJsonObject{{"project_id", m_project}, {"user_id", m_viewerId}, {"permission", "viewer"}}, m_owner);
        QCOMPARE(r.status, 201);
        m_key = m_project + QLatin1Char('/') + newId() + QStringLiteral("/frame.png");
        QCOMPARE(send(QStringLiteral("upload"), m_owner, "original").status, 200);
    }

    void hiddenObject_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("error"); // the 400 body; empty for a 200 answer

        // The HTTP status is 400 while the body carries its own statusCode, as a string. Both are
        // compared, so the two numbers differ on purpose.
        const QJsonObject notFound{{"statusCode", "404"}, {"code", "NoSuchKey"}, {"error", "not_found"},
                                   {"message", "Object not found"}};
        const QJsonObject refused{{"statusCode", "403"}, {"code", "AccessDenied"}, {"error", "Unauthorized"},
                                  {"message", "new row violates row-level security policy"}};
        struct Row
        {
            const char *verb;
            int status;
            QJsonObject error;
        };
        // Uploads get the policy refusal, but replace, move and copy need an object that is there
        // and so report it missing. "exists" has no error body to compare, since an answer to HEAD
        // carries none.
        const Row rows[] = {
            {"download", 400, notFound},
            {"download signed in", 400, notFound},
            {"exists", 400, {}},
            {"info", 400, notFound},
            {"info signed in", 400, notFound},
            {"sign", 400, notFound},
            {"list", 200, {}},
            {"remove", 200, {}},
            {"upload", 400, refused},
            {"upload with upsert", 400, refused},
            {"replace", 400, notFound},
            {"move", 400, notFound},
            {"copy", 400, notFound},
        };
        // The 13 verbs run for both callers with the same expectations, giving 26 rows with names
        // such as "list, anon".
        for (const char *caller : {"anon", "stranger"})
            for (const Row &row : rows)
                QTest::addRow("%s, %s", row.verb, caller)
                    << QString::fromLatin1(row.verb) << QString::fromLatin1(caller) << row.status << row.error;
    }

    void hiddenObject()
    {
        QFETCH(QString, verb);
        QFETCH(QString, caller);
        QFETCH(int, status);
        QFETCH(QJsonObject, error);
        const Reply r = send(verb, bearerOf(caller));
        QCOMPARE(r.status, status);
        // The whole body is compared, so an extra or missing field fails too. "exists" has status
        // 400 and no expected error, so it meets neither branch and only its status is checked.
        if (!error.isEmpty())
            QCOMPARE(r.json, error);
        else if (status == 200)
            QCOMPARE(r.body.trimmed(), QByteArray("[]")); // list and remove: nothing seen, nothing removed
        checkUntouched();
    }

    // The signed-in routes refuse a request without a token with a real
    // 403, whatever the object.
    void signedInRoutesWithoutToken_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("download") << QStringLiteral("/storage/v1/object/authenticated/");
        QTest::newRow("info") << QStringLiteral("/storage/v1/object/info/authenticated/");
    }

    void signedInRoutesWithoutToken()
    {
        QFETCH(QString, route);
        const Reply r = call("GET", route + QLatin1String(kBucket) + QLatin1Char('/') + m_key, {}, {});
        QCOMPARE(r.status, 403);
        // The outer parentheses are needed: the preprocessor would otherwise split the braced list
        // at its commas into extra macro arguments.
        QCOMPARE(r.json, (QJsonObject{{"statusCode", "403"}, {"code", "AccessDenied"}, {"error", "Unauthorized"},
                                      {"message", "JWT is not authenticated"}}));
    }

    // A member who sees the object but may not change it is refused, not
    // told that it is missing; its removal removes nothing.
    void visibleObjectNotWritable_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<int>("status");
        // Empty for a verb that is answered with success; the slot then expects an empty list as
        // the body.
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("replace") << QStringLiteral("replace") << 400 << QByteArray("AccessDenied");
        QTest::newRow("upload with upsert") << QStringLiteral("upload with upsert") << 400 << QByteArray("AccessDenied");
        QTest::newRow("remove") << QStringLiteral("remove") << 200 << QByteArray();
    }

    void visibleObjectNotWritable()
    {
        QFETCH(QString, verb);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        // Shows first that the viewer can read the object. Without this, a refusal below would say
        // nothing about the case meant here. Compare replace: the stranger is told NoSuchKey, the
        // viewer AccessDenied.
        QCOMPARE(send(QStringLiteral("download"), m_viewer).status, 200);
        const Reply r = send(verb, m_viewer);
        QCOMPARE(r.status, status);
        if (code.isEmpty()) {
            QCOMPARE(r.body.trimmed(), QByteArray("[]"));
        } else {
            QCOMPARE(r.json.value("statusCode").toString(), QStringLiteral("403"));
            QCOMPARE(r.json.value("code").toString(), QString::fromLatin1(code));
            QCOMPARE(r.json.value("message").toString(), QStringLiteral("new row violates row-level security policy"));
        }
        checkUntouched();
    }
};

QTEST_MAIN(TestStorageHiddenObjects)
#include "tst_storage_hidden_objects.moc"
