// Storage interface of the local backend (/storage/v1) over real HTTP:
// uploads, downloads, removal, signed URLs, listing, key checks and the
// bucket policies.
// KORVANA_TEST_NEEDS_BACKEND

#include "ServerTestUtil.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

namespace {

using servertest::Headers;
using servertest::newId;
using servertest::Reply;

} // namespace

// Drives a running backend through real HTTP requests and checks the status, headers and JSON of
// the answers. initTestCase takes the address and keys from the fixture and signs up users A and
// B, whose tokens and ids the tests then share. Most requests run through call(), which builds
// them with request(); rawCall() writes to a socket where the exact bytes matter. Accounts and
// stored objects outlast a single test, so the tests use file names of their own or fresh project
// ids. Storage refusals are checked by checkError(), and a following download often shows what was
// really stored.
class TestStorageHttp : public QObject
{
    Q_OBJECT

private:
    // Shared by the requests that do not go through rawCall(), which opens a socket of its own.
    QNetworkAccessManager m_net;
    // Base URL put in front of each path. rawCall() takes only its host and port, so a path inside
    // this URL would be lost there.
    QString m_api;
    // Sent as the "apikey" header, also when the bearer is a user's token or the service key. It
    // is never used as a bearer here.
    QByteArray m_anon;
    // Used for the mailbox sign-up, and as the bearer in the limit tests that write into a bucket
    // made for the row.
    QByteArray m_service;
    // Access tokens of two separate users. A usually owns the data, and B plays the stranger, the
    // viewer or the editor.
    QByteArray m_tokenA, m_tokenB;
    // The ids matching the tokens. They are the first folder of a key in "avatars", so they decide
    // who may write there.
    QString m_userA, m_userB;

    // An empty bearer leaves out the Authorization header altogether, which is how the tests act
    // as an anonymous caller. With apiKey false as well, nothing but the URL identifies the
    // request, as signed links and the public routes need.
    QNetworkRequest request(const QString &path, const QByteArray &bearer, const Headers &headers, bool apiKey = true)
    {
        // Paths are sent exactly as written (no "." / ".." folding).
        QNetworkRequest req(QUrl(m_api + path, QUrl::StrictMode));
        if (apiKey)
            req.setRawHeader("apikey", m_anon);
        if (!bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + bearer);
        // Set last, and setRawHeader replaces an earlier value of the same name, so a caller's
        // header wins over the two set above.
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        return req;
    }

    // Sends one request and hands back the finished Reply, so tests read as straight-line steps.
    // sendCustomRequest takes the method as text, so GET, POST, PUT, PATCH and DELETE share this
    // path, and DELETE can carry a JSON body.
    Reply call(const QByteArray &method, const QString &path, const QByteArray &body = {}, const QByteArray &bearer = {},
               const Headers &headers = {}, bool apiKey = true)
    {
        return servertest::finish(m_net.sendCustomRequest(request(path, bearer, headers, apiKey), method, body));
    }

    // Unlike upload(), the caller picks the content type, no cache-control is sent, and x-upsert
    // is fixed to false. The key therefore has to be free, or the answer is a duplicate error
    // instead of the one under test.
    Reply uploadTyped(const QString &bucket, const QString &key, const QByteArray &data, const QByteArray &type,
                      const QByteArray &bearer)
    {
        return call("POST", QStringLiteral("/storage/v1/object/%1/%2").arg(bucket, key), data, bearer,
                    {{"Content-Type", type}, {"x-upsert", "false"}});
    }

    // The verb, "move" or "copy", becomes the last part of the path. The destination bucket is
    // named in the body even when it equals the source bucket; moveAndCopy() covers the form that
    // leaves it out.
    Reply moveOrCopy(const QString &verb, const QString &bucket, const QString &from, const QString &toBucket,
                     const QString &to, const QByteArray &bearer)
    {
        return call("POST", QStringLiteral("/storage/v1/object/") + verb,
                    QJsonDocument(QJsonObject{{"bucketId", bucket}, {"sourceKey", from}, {"destinationBucket", toBucket},
                                              {"destinationKey", to}})
                        .toJson(),
                    bearer, {{"Content-Type", "application/json"}});
    }

    // Creates a project owned by the bearer's user and returns its id, or an empty string unless
    // the answer was 201. Callers must check for empty, because a helper that returns a value
    // cannot use QVERIFY to end the test.
    QString newProject(const QByteArray &bearer)
    {
        const QString project = newId();
        const Reply r = call("POST", QStringLiteral("/rest/v1/projects"),
                             QJsonDocument(QJsonObject{{"id", project}, {"name", "Storage"}}).toJson(), bearer,
                             {{"Content-Type", "application/json"}});
        return r.status == 201 ? project : QString();
    }

    // Sends fixed image/png and max-age=3600 headers, which the download and info tests expect to
    // get back. The upsert argument counts for POST only: with PUT the x-upsert header is not
    // sent, and the method itself means replace.
    Reply upload(const QString &bucket, const QString &key, const QByteArray &data, const QByteArray &bearer,
                 bool upsert = false, const QByteArray &method = "POST")
    {
        Headers h{{"Content-Type", "image/png"}, {"cache-control", "max-age=3600"}};
        if (method == "POST")
            h.append({QByteArray("x-upsert"), upsert ? QByteArray("true") : QByteArray("false")});
        return call(method, QStringLiteral("/storage/v1/object/%1/%2").arg(bucket, key), data, bearer, h);
    }

    // A request written byte for byte on a socket: the path reaches the
    // server exactly as given (HTTP clients fold "." and ".." segments).
    Reply rawCall(const QByteArray &method, const QByteArray &path, const QByteArray &body, const QByteArray &bearer,
                  const Headers &headers)
    {
        // The URL must name its port, since QUrl::port() gives -1 without one and the cast would
        // turn that into a wrong port.
        const QUrl api(m_api);
        QTcpSocket socket;
        socket.connectToHost(api.host(), quint16(api.port()));
        // No connection within ten seconds yields a default Reply, which then fails the caller's
        // status comparison.
        if (!socket.waitForConnected(10000))
            return {};
        // Content-Length is counted from the body, so the server knows where the request ends.
        // Caller headers follow, and the blank line that closes the header block is added only
        // when writing.
        QByteArray req = method + ' ' + path + " HTTP/1.1\r\nHost: " + api.host().toLatin1() + "\r\nConnection: close\r\n"
                         + "apikey: " + m_anon + "\r\nAuthorization: Bearer " + bearer + "\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\n";
        for (const auto &[k, v] : headers)
            req += k + ": " + v + "\r\n";
        socket.write(req + "\r\n" + body);
        // Read until the response is complete (the server may keep the
        // connection open).
        QByteArray response;
        // Tells whether the whole answer has arrived. Without the blank line after the headers it
        // is too early to say; after that, either Content-Length or the end of a chunked body
        // decides.
        auto complete = [&response] {
            const qsizetype end = response.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            // Header names may come in any case, so the search runs on a lower-case copy.
            const QByteArray head = response.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            // The 4 is the length of the blank-line separator and the 15 that of
            // "content-length:". With end at 100 and a declared length of 42, the answer is
            // complete once 146 bytes are in.
            if (at >= 0)
                return response.size() - end - 4 >= head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            // A chunked body closes with a chunk of size zero, which is the "0" and two line ends
            // looked for here.
            return head.contains("transfer-encoding: chunked") && response.endsWith("0\r\n\r\n");
        };
        // The timeout applies to each wait, not to the whole answer. When the server closes or
        // stays silent for ten seconds the loop ends, and whatever has arrived is parsed.
        while (!complete() && socket.waitForReadyRead(10000))
            response += socket.readAll();
        // Only status, body and json are filled in. Headers and array stay at their defaults, so a
        // test that needs those has to use call().
        Reply out;
        const qsizetype split = response.indexOf("\r\n\r\n");
        // "HTTP/1.1 " is nine characters long, so the three digits at offset 9 are the status. An
        // empty answer gives 0.
        out.status = response.mid(9, 3).toInt();
        out.body = response.mid(split + 4);
        const QByteArray head = response.left(split);
        if (head.toLower().contains("transfer-encoding: chunked")) {
            // A chunk starts with its size in hex on a line of its own. For "1a\r\n..." start is
            // 4, the first two characters read as 26, and 26 bytes from offset 4 become the body.
            // Only the first chunk is taken, which suits the short error objects these tests ask
            // for.
            const qsizetype start = out.body.indexOf("\r\n") + 2;
            const int size = out.body.left(start - 2).toInt(nullptr, 16);
            out.body = out.body.mid(start, size);
        }
        // A body that is no JSON object leaves json empty, and checkError() then fails on the
        // missing fields.
        out.json = QJsonDocument::fromJson(out.body).object();
        return out;
    }

    // Registers a new user and returns the access token and the user id, in the order initTestCase
    // unpacks them. Fields missing from the session come back as empty strings.
    std::pair<QByteArray, QString> signUp(const QString &tag)
    {
        // Part of a fresh id goes into the address, so repeated runs against the same backend do
        // not collide on an account that already exists.
        const QString email = QStringLiteral("%1-%2@example.com").arg(tag, newId().left(8));
        // The helper does its HTTP through the callback, so sign-up takes the same route as the
        // tests' own requests.
        const QJsonObject session = servertest::signUpByMailbox(
            email, m_service,
            [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                // An empty object means a request without a body, so neither "{}" nor a JSON
                // content type is sent for it.
                if (body.isEmpty())
                    return call(method, path, {}, bearer);
                return call(method, path, QJsonDocument(body).toJson(), bearer, {{"Content-Type", "application/json"}});
            });
        return {session.value("access_token").toString().toLatin1(), session.value("user").toObject().value("id").toString()};
    }

    // Storage errors arrive with HTTP status 400 throughout; the code that tells them apart, such
    // as 404 or 409, is a string in the body's statusCode. A failed comparison marks the test as
    // failed but returns only from this helper, so the caller runs on.
    static void checkError(const Reply &r, const char *statusCode, const char *code)
    {
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("statusCode").toString(), QString::fromLatin1(statusCode));
        QCOMPARE(r.json.value("code").toString(), QString::fromLatin1(code));
        QVERIFY(r.json.contains("error"));
        QVERIFY(r.json.contains("message"));
    }

private Q_SLOTS:
    // Qt Test runs this once before the tests. A skip here skips them all, so a machine without a
    // backend reports no failures.
    void initTestCase()
    {
        const servertest::Fixture fx = servertest::fixture();
        if (fx.isEmpty())
            QSKIP("no backend fixture");
        m_api = fx.api;
        m_anon = fx.anon;
        m_service = fx.service;
        // Needs m_api, m_anon and m_service, since signUp() already sends requests with them.
        std::tie(m_tokenA, m_userA) = signUp(QStringLiteral("store-a"));
        std::tie(m_tokenB, m_userB) = signUp(QStringLiteral("store-b"));
        // An empty token would make request() drop the Authorization header, and later tests would
        // run as anonymous and fail in misleading ways.
        QVERIFY(!m_tokenA.isEmpty());
        QVERIFY(!m_tokenB.isEmpty());
    }

    // Follows one object through its life: created, refused as a duplicate, replaced twice, read
    // by different callers and removed. Each step relies on the state left by the one before, so
    // their order matters.
    void uploadDownloadRemove()
    {
        const QString key = m_userA + QStringLiteral("/avatar.jpg");
        Reply r = upload("avatars", key, "first bytes", m_tokenA);
        QCOMPARE(r.status, 200);
        // fromString gives a null id for text that is no UUID, so this checks the form of the
        // value and not just its presence.
        QVERIFY(!QUuid::fromString(r.json.value("Id").toString()).isNull());
        QCOMPARE(r.json.value("Key").toString(), QStringLiteral("avatars/") + key);

        // Again without upsert: the key exists.
        r = upload("avatars", key, "second bytes", m_tokenA);
        checkError(r, "409", "KeyAlreadyExists");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("The resource already exists"));
        // With upsert, and with PUT: replaced.
        r = upload("avatars", key, "second bytes", m_tokenA, true);
        QCOMPARE(r.status, 200);
        r = upload("avatars", key, "third bytes", m_tokenA, false, "PUT");
        QCOMPARE(r.status, 200);
        // PUT replaces and does not create: a key that was never stored is answered with
        // NoSuchKey.
        r = upload("avatars", m_userA + QStringLiteral("/missing.jpg"), "x", m_tokenA, false, "PUT");
        checkError(r, "404", "NoSuchKey");

        // Download as the owner and as another signed-in user (avatars are shown to others).
        for (const QByteArray &token : {m_tokenA, m_tokenB}) {
            r = call("GET", QStringLiteral("/storage/v1/object/avatars/") + key, {}, token);
            QCOMPARE(r.status, 200);
            // "third bytes" shows that the PUT took effect after the upsert.
            QCOMPARE(r.body, QByteArray("third bytes"));
            // The type is the one declared at upload; the .jpg ending of the key has no say in it.
            QCOMPARE(r.headers.value("content-type"), QByteArray("image/png"));
            QCOMPARE(r.headers.value("cache-control"), QByteArray("max-age=3600"));
            QVERIFY(!r.headers.value("etag").isEmpty());
        }
        r = call("GET", QStringLiteral("/storage/v1/object/authenticated/avatars/") + key + QStringLiteral("?download=a.jpg"),
                 {}, m_tokenB);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.headers.value("content-disposition"), QByteArray("attachment; filename=\"a.jpg\""));
        // Anonymous callers do not see avatars; the bucket is not public.
        r = call("GET", QStringLiteral("/storage/v1/object/avatars/") + key);
        // An object the caller may not see is answered like one that does not exist, so the reply
        // does not give away that the key is taken.
        checkError(r, "404", "NoSuchKey");
        r = call("GET", QStringLiteral("/storage/v1/object/public/avatars/") + key, {}, {}, {}, false);
        checkError(r, "404", "NoSuchBucket");

        // Remove: another user removes nothing; the owner gets the deleted rows.
        const QByteArray body = QJsonDocument(QJsonObject{{"prefixes", QJsonArray{key, m_userA + "/never.jpg"}}}).toJson();
        const Headers json{{"Content-Type", "application/json"}};
        r = call("DELETE", QStringLiteral("/storage/v1/object/avatars"), body, m_tokenB, json);
        // A removal without rights is no error: the answer is 200 with an empty list. The row
        // count is what tells B's attempt from A's below.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 0);
        r = call("DELETE", QStringLiteral("/storage/v1/object/avatars"), body, m_tokenA, json);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 1);
        QCOMPARE(r.array.at(0).toObject().value("name").toString(), key);
        QCOMPARE(r.array.at(0).toObject().value("bucket_id").toString(), QStringLiteral("avatars"));
        r = call("GET", QStringLiteral("/storage/v1/object/avatars/") + key, {}, m_tokenA);
        checkError(r, "404", "NoSuchKey");
    }

    // {A} and {B} stand for the users' ids and are filled in by the test. The InvalidKey rows are
    // malformed keys, several of them percent-encoded; the AccessDenied rows are well-formed keys
    // in a place user A may not write to.
    void keysAndFolders_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("statusCode");
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("dot dot") << "{A}/../{B}/x.jpg" << QByteArray("400") << QByteArray("InvalidKey");
        // %2E is an encoded dot. The row shows that the key is judged after decoding, so the
        // encoded form fares no better than the plain one.
        QTest::newRow("encoded dot dot") << "{A}/%2E%2E/{B}/x.jpg" << QByteArray("400") << QByteArray("InvalidKey");
        QTest::newRow("encoded dot") << "{A}/%2E/x.jpg" << QByteArray("400") << QByteArray("InvalidKey");
        QTest::newRow("dot") << "{A}/./x.jpg" << QByteArray("400") << QByteArray("InvalidKey");
        // Appended to ".../avatars/", this gives a double slash, so the key itself starts with
        // "/".
        QTest::newRow("absolute") << "/etc/passwd" << QByteArray("400") << QByteArray("InvalidKey");
        QTest::newRow("empty component") << "{A}//x.jpg" << QByteArray("400") << QByteArray("InvalidKey");
        QTest::newRow("trailing slash") << "{A}/x/" << QByteArray("400") << QByteArray("InvalidKey");
        // %5C decodes to a backslash, so the key contains a "..", but between backslashes and not
        // as a component between slashes.
        QTest::newRow("backslash") << "{A}/a%5C..%5Cb.jpg" << QByteArray("400") << QByteArray("InvalidKey");
        QTest::newRow("control character") << "{A}/a%0Ab.jpg" << QByteArray("400") << QByteArray("InvalidKey");
        QTest::newRow("another user's folder") << "{B}/x.jpg" << QByteArray("403") << QByteArray("AccessDenied");
        // Without a folder there is no user id to match against the caller, so the write is denied
        // even though the key is well formed.
        QTest::newRow("no folder") << "x.jpg" << QByteArray("403") << QByteArray("AccessDenied");
        QTest::newRow("team folder of a stranger") << "teams/{B}/x.jpg" << QByteArray("403") << QByteArray("AccessDenied");
    }

    void keysAndFolders()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, statusCode);
        QFETCH(QByteArray, code);
        // replace() changes the string in place, hence the copy of the fetched key.
        const QString path = QStringLiteral("/storage/v1/object/avatars/") + QString(key).replace("{A}", m_userA).replace("{B}", m_userB);
        // Has to go over the raw socket, or the dot segments could be folded away before the
        // server sees them. The upload asks for upsert, so a duplicate cannot be the cause of a
        // refusal.
        const Reply r = rawCall("POST", path.toLatin1(), "x", m_tokenA, {{"x-upsert", "true"}, {"Content-Type", "image/png"}});
        checkError(r, statusCode.constData(), code.constData());
        // Refusals by policy share one fixed message; for InvalidKey only the codes are compared.
        if (code == "AccessDenied")
            QCOMPARE(r.json.value("message").toString(), QStringLiteral("new row violates row-level security policy"));
    }

    // Rights on an image come from the project whose id is the first folder of its key. The test
    // takes B from stranger to viewer to editor and repeats the same requests, so only the
    // membership can explain the changed answers.
    void referenceImagesFollowMembership()
    {
        // A's project; B joins as viewer, then as editor.
        const QString project = newId();
        Reply r = call("POST", QStringLiteral("/rest/v1/projects"),
                       QJsonDocument(QJsonObject{{"id", project}, {"name", "Images"}}).toJson(), m_tokenA,
                       {{"Content-Type", "application/json"}});
        QCOMPARE(r.status, 201);
        const QString key = project + QStringLiteral("/") + newId() + QStringLiteral("/frame.png");
        r = upload("shot-reference-images", key, "png", m_tokenA);
        QCOMPARE(r.status, 200);

        // A stranger neither reads nor writes.
        r = call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, {}, m_tokenB);
        // Reading as a stranger gives NoSuchKey, while writing gives AccessDenied below: the read
        // hides the object, the write is refused openly.
        checkError(r, "404", "NoSuchKey");
        r = upload("shot-reference-images", project + QStringLiteral("/s/other.png"), "png", m_tokenB);
        checkError(r, "403", "AccessDenied");

        r = call("POST", QStringLiteral("/rest/v1/memberships"),
                 QJsonDocument(QJsonObject{{"project_id", project}, {"user_id", m_userB}, {"permission", "viewer"}}).toJson(),
                 m_tokenA, {{"Content-Type", "application/json"}});
        QCOMPARE(r.status, 201);
        r = call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, {}, m_tokenB);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("png"));
        // A viewer can read but still not write, so the same upload is refused once more.
        r = upload("shot-reference-images", project + QStringLiteral("/s/other.png"), "png", m_tokenB);
        checkError(r, "403", "AccessDenied");

        // B's token stays the same. The upload that follows shows that the new permission counts
        // from the next request on, without signing in again.
        r = call("PATCH", QStringLiteral("/rest/v1/memberships?project_id=eq.%1&user_id=eq.%2").arg(project, m_userB),
                 R"({"permission":"editor"})", m_tokenA, {{"Content-Type", "application/json"}});
        QCOMPARE(r.status, 204);
        r = upload("shot-reference-images", project + QStringLiteral("/s/other.png"), "png", m_tokenB);
        QCOMPARE(r.status, 200);

        // Listing shows folders first, then files.
        r = call("POST", QStringLiteral("/storage/v1/object/list/shot-reference-images"),
                 QJsonDocument(QJsonObject{{"prefix", project}, {"limit", 100}, {"offset", 0},
                                           {"sortBy", QJsonObject{{"column", "name"}, {"order", "asc"}}}}).toJson(),
                 m_tokenB, {{"Content-Type", "application/json"}});
        QCOMPARE(r.status, 200);
        // The two stored files lie in different subfolders of the project, one named by a fresh id
        // and one named "s", so the listing shows two folders and no file.
        QCOMPARE(r.array.size(), 2);
        // isNull() is true only for an explicit JSON null; a missing "id" would be undefined and
        // fail here.
        for (const QJsonValue &v : r.array)
            QVERIFY(v.toObject().value("id").isNull()); // both are folders
    }

    // "field" is the shot's column that holds the name, and "named" tells whether it holds the
    // shared key or another one. The last row still fills the list, so it tests for this very key
    // and not just for an empty list.
    void namedReferenceImagesStay_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("named");
        QTest::newRow("in the image list") << QStringLiteral("ref_image_paths") << true;
        QTest::newRow("as the single image") << QStringLiteral("ref_image_path") << true;
        QTest::newRow("named by no shot") << QStringLiteral("ref_image_paths") << false;
    }

    // Two members who add the same file to one shot share its object: a
    // member's removal leaves an object alone while a stored shot of the
    // project names it, and removes it once none does.
    void namedReferenceImagesStay()
    {
        QFETCH(QString, field);
        QFETCH(bool, named);
        const Headers json{{"Content-Type", "application/json"}};
        const QString project = newId();
        Reply r = call("POST", QStringLiteral("/rest/v1/projects"),
                       QJsonDocument(QJsonObject{{"id", project}, {"name", "Shared images"}}).toJson(), m_tokenA, json);
        QCOMPARE(r.status, 201);
        r = call("POST", QStringLiteral("/rest/v1/memberships"),
                 QJsonDocument(QJsonObject{{"project_id", project}, {"user_id", m_userB}, {"permission", "editor"}}).toJson(),
                 m_tokenA, json);
        QCOMPARE(r.status, 201);
        const QString shot = newId();
        const QString key = project + u'/' + shot + QStringLiteral("/shared.png");
        const QString other = project + u'/' + shot + QStringLiteral("/other.png");
        // When not named, the shot refers to other.png, which is never uploaded; the shot is
        // stored all the same.
        const QJsonValue names = named ? QJsonValue(key) : QJsonValue(other);
        // ref_image_path takes a single string and ref_image_paths an array, so the value is
        // wrapped to fit the column.
        r = call("POST", QStringLiteral("/rest/v1/shots"),
                 QJsonDocument(QJsonObject{{"id", shot}, {"project_id", project}, {"shot_number", "01"},
                                           {field, field == QLatin1String("ref_image_path") ? names
                                                                                             : QJsonValue(QJsonArray{names})}})
                     .toJson(),
                 m_tokenA, json);
        QCOMPARE(r.status, 201);
        QCOMPARE(upload("shot-reference-images", key, "png", m_tokenA).status, 200);
        // B sends the same key again. The upsert is needed, as the object already exists and a
        // plain POST would be answered as a duplicate.
        QCOMPARE(upload("shot-reference-images", key, "png", m_tokenB, true).status, 200);

        const QByteArray body = QJsonDocument(QJsonObject{{"prefixes", QJsonArray{key}}}).toJson();
        r = call("DELETE", QStringLiteral("/storage/v1/object/shot-reference-images"), body, m_tokenB, json);
        QCOMPARE(r.status, 200);
        // Keeping a named image is no error for the caller: the answer is 200 with no rows, just
        // as for a removal without rights.
        QCOMPARE(r.array.size(), named ? 0 : 1);
        r = call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, {}, m_tokenA);
        if (!named) {
            checkError(r, "404", "NoSuchKey");
            return;
        }
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("png"));

        // Once the shot names it no more, it goes.
        r = call("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + shot,
                 QJsonDocument(QJsonObject{{field, QJsonValue::Null}}).toJson(), m_tokenA, json);
        QCOMPARE(r.status, 204);
        r = call("DELETE", QStringLiteral("/storage/v1/object/shot-reference-images"), body, m_tokenB, json);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 1);
        r = call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, {}, m_tokenA);
        checkError(r, "404", "NoSuchKey");
    }

    // Uploads a form as browsers send it, with the cache time and the file in separate parts, and
    // expects the stored object to carry the file part's type and bytes and not those of the form.
    void multipartUpload()
    {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart cache;
        cache.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"cacheControl\"");
        cache.setBody("3600");
        QHttpPart file;
        // The file part has an empty field name; the cache time is found by its name
        // "cacheControl".
        file.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"\"; filename=\"blob\"");
        file.setHeader(QNetworkRequest::ContentTypeHeader, "image/jpeg");
        file.setBody(QByteArray("\xff\xd8\xff\r\n--not-a-boundary\r\nend", 29));
        multi->append(cache);
        multi->append(file);
        const QString key = m_userA + QStringLiteral("/multi.jpg");
        // No content type is given, since Qt writes the multipart header itself together with the
        // boundary it has chosen.
        QNetworkReply *reply = m_net.post(request(QStringLiteral("/storage/v1/object/avatars/") + key, m_tokenA,
                                                  {{"x-upsert", "true"}}),
                                          multi);
        // post() does not take ownership of the multipart object, which must live until the upload
        // is done. As a child of the reply it is deleted along with it.
        multi->setParent(reply);
        Reply r = servertest::finish(reply);
        QCOMPARE(r.status, 200);
        r = call("GET", QStringLiteral("/storage/v1/object/avatars/") + key, {}, m_tokenA);
        QCOMPARE(r.body, QByteArray("\xff\xd8\xff\r\n--not-a-boundary\r\nend", 29));
        QCOMPARE(r.headers.value("content-type"), QByteArray("image/jpeg"));
        // The form carries the bare number of seconds, "3600", and the server turns it into the
        // full "max-age=3600" header.
        QCOMPARE(r.headers.value("cache-control"), QByteArray("max-age=3600"));
    }

    // Each row spoils one value and keeps the other valid, so the expected code shows which was
    // refused. The first uses CR and LF, the second a lone CR, which must be refused too.
    void headerValuesWithLineBreaksRefused_data()
    {
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<QByteArray>("partType");
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("cache control") << QByteArray("3600\r\nX-Injected: yes") << QByteArray("image/png")
                                       << QByteArray("InvalidRequest");
        QTest::newRow("content type") << QByteArray("3600") << QByteArray("image/png\rX-Injected: yes")
                                      << QByteArray("InvalidMimeType");
    }

    void headerValuesWithLineBreaksRefused()
    {
        // Both values become headers of every later download: an upload that
        // would split them is refused, and nothing is stored.
        QFETCH(QByteArray, cacheControl);
        QFETCH(QByteArray, partType);
        QFETCH(QByteArray, code);
        const QByteArray boundary = "korvana-boundary-1234";
        // The form is put together by hand so that the line breaks inside the values arrive
        // unchanged. Each part ends with a line break and the boundary, and the final boundary
        // carries two extra dashes.
        const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n"
                                + cacheControl + "\r\n--" + boundary
                                + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"blob\"\r\nContent-Type: " + partType
                                + "\r\n\r\npixels\r\n--" + boundary + "--\r\n";
        // The data tag gives each row its own key, such as "injected-cache-control.png", so one
        // row cannot find what another has stored.
        const QString key = m_userA + QStringLiteral("/injected-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        Reply r = rawCall("POST", "/storage/v1/object/avatars/" + key.toUtf8(), body, m_tokenA,
                          {{"Content-Type", "multipart/form-data; boundary=" + boundary}, {"x-upsert", "true"}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("code").toString(), QString::fromLatin1(code));
        // Read back through call(), because rawCall() does not collect headers.
        r = call("GET", QStringLiteral("/storage/v1/object/avatars/") + key, {}, m_tokenA);
        QVERIFY(!r.headers.contains("x-injected"));
        checkError(r, "404", "NoSuchKey");
    }

    // Covers the whole way of a signed link: made by a reader of the object, fetched with the
    // token alone, and refused once token and path no longer fit together.
    void signedUrl()
    {
        const QString key = m_userA + QStringLiteral("/signed.png");
        QCOMPARE(upload("avatars", key, "signed", m_tokenA, true).status, 200);
        const Headers json{{"Content-Type", "application/json"}};
        Reply r = call("POST", QStringLiteral("/storage/v1/object/sign/avatars/") + key, R"({"expiresIn":60})", m_tokenA, json);
        QCOMPARE(r.status, 200);
        const QString url = r.json.value("signedURL").toString();
        // The returned URL is relative to the storage root, so "/storage/v1" has to be put in
        // front before fetching it.
        QVERIFY(url.startsWith(QStringLiteral("/object/sign/avatars/") + key + QStringLiteral("?token=")));

        // Fetched without api key or bearer.
        r = call("GET", QStringLiteral("/storage/v1") + url, {}, {}, {}, false);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("signed"));

        // An object stored as a page is never run as one at this origin
        // when its link is opened in a browser.
        const QString page = m_userA + QStringLiteral("/page.png");
        // The key ends in .png but the declared type is text/html, and the declared type is what
        // the download reports below.
        const Headers html{{"Content-Type", "text/html"}, {"x-upsert", "true"}};
        QCOMPARE(call("POST", QStringLiteral("/storage/v1/object/avatars/") + page, "<script>alert(1)</script>", m_tokenA, html)
                     .status,
                 200);
        r = call("POST", QStringLiteral("/storage/v1/object/sign/avatars/") + page, R"({"expiresIn":60})", m_tokenA, json);
        QCOMPARE(r.status, 200);
        // The list is built once, before the loop body overwrites r, so the signed URL is still
        // taken from the signing answer. The signed link and the plain download must both send the
        // protective headers.
        for (const QString &path : {QStringLiteral("/storage/v1") + r.json.value("signedURL").toString(),
                                    QStringLiteral("/storage/v1/object/avatars/") + page}) {
            r = call("GET", path, {}, m_tokenB);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.headers.value("content-type"), QByteArray("text/html"));
            QCOMPARE(r.headers.value("x-content-type-options"), QByteArray("nosniff"));
            QVERIFY(r.headers.value("content-security-policy").contains("sandbox"));
        }

        // The token is bound to its object and to its signature.
        const QString token = url.section(QStringLiteral("?token="), 1);
        // The token was issued for signed.png. When the whole class runs, avatar.jpg has been
        // removed by now, so InvalidSignature also shows that the token is checked before the
        // object is looked up.
        r = call("GET", QStringLiteral("/storage/v1/object/sign/avatars/%1/avatar.jpg?token=%2").arg(m_userA, token), {}, {}, {}, false);
        checkError(r, "400", "InvalidSignature");
        // One more character at the end breaks the token itself, which gives InvalidJWT; an intact
        // token used for the wrong object gives InvalidSignature.
        r = call("GET", QStringLiteral("/storage/v1") + url + QStringLiteral("x"), {}, {}, {}, false);
        checkError(r, "400", "InvalidJWT");
        // A user's access token is no signed-URL token.
        r = call("GET", QStringLiteral("/storage/v1/object/sign/avatars/%1?token=%2").arg(key, QString::fromLatin1(m_tokenA)), {}, {}, {}, false);
        checkError(r, "400", "InvalidSignature");

        // Signing needs read access to the object.
        r = call("POST", QStringLiteral("/storage/v1/object/sign/avatars/") + key, R"({"expiresIn":60})", {}, json);
        checkError(r, "404", "NoSuchKey");
    }

    // B asks for the details of A's avatar, which any signed-in user may see. Both info routes
    // have to give the same answer, and it must match what the upload sent and returned.
    void objectInfo()
    {
        const QString key = m_userA + QStringLiteral("/info.png");
        const Reply up = upload("avatars", key, "12345", m_tokenA, true);
        QCOMPARE(up.status, 200);
        for (const QString &path : {QStringLiteral("/storage/v1/object/info/avatars/") + key,
                                    QStringLiteral("/storage/v1/object/info/authenticated/avatars/") + key}) {
            const Reply r = call("GET", path, {}, m_tokenB);
            QCOMPARE(r.status, 200);
            // The upload answers with "Id" and the info route with "id", but both name the same
            // object.
            QCOMPARE(r.json.value("id").toString(), up.json.value("Id").toString());
            QCOMPARE(r.json.value("name").toString(), key);
            QCOMPARE(r.json.value("bucket_id").toString(), QStringLiteral("avatars"));
            // Five is the length of the uploaded "12345".
            QCOMPARE(r.json.value("size").toInt(), 5);
            QCOMPARE(r.json.value("content_type").toString(), QStringLiteral("image/png"));
            QCOMPARE(r.json.value("cache_control").toString(), QStringLiteral("max-age=3600"));
            QVERIFY(!r.json.value("etag").toString().isEmpty());
            QVERIFY(r.json.value("last_modified").toString().endsWith(u'Z'));
            QVERIFY(r.json.value("created_at").toString().endsWith(u'Z'));
        }
        checkError(call("GET", QStringLiteral("/storage/v1/object/info/public/avatars/") + key, {}, {}, {}, false), "404",
                   "NoSuchBucket");
    }

    // These requests leave out destinationBucket, so the object stays in the bucket named by
    // bucketId. The steps build on each other: key is moved to moved, that is copied to copied,
    // and key is then filled again to serve as an occupied target.
    void moveAndCopy()
    {
        const Headers json{{"Content-Type", "application/json"}};
        const QString key = m_userA + QStringLiteral("/moving.png");
        QCOMPARE(upload("avatars", key, "moving", m_tokenA, true).status, 200);
        const QString moved = m_userA + QStringLiteral("/moved.png");
        Reply r = call("POST", QStringLiteral("/storage/v1/object/move"),
                       QJsonDocument(QJsonObject{{"bucketId", "avatars"}, {"sourceKey", key}, {"destinationKey", moved}}).toJson(),
                       m_tokenA, json);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("Successfully moved"));
        checkError(call("GET", QStringLiteral("/storage/v1/object/avatars/") + key, {}, m_tokenA), "404", "NoSuchKey");
        QCOMPARE(call("GET", QStringLiteral("/storage/v1/object/avatars/") + moved, {}, m_tokenA).body, QByteArray("moving"));

        // A copy keeps its bytes when the original goes; into another
        // user's folder it is refused.
        const QString copied = m_userA + QStringLiteral("/copied.png");
        r = call("POST", QStringLiteral("/storage/v1/object/copy"),
                 QJsonDocument(QJsonObject{{"bucketId", "avatars"}, {"sourceKey", moved}, {"destinationKey", copied}}).toJson(),
                 m_tokenA, json);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("Key").toString(), QStringLiteral("avatars/") + copied);
        QVERIFY(!QUuid::fromString(r.json.value("Id").toString()).isNull());
        // Removing the original before reading the copy shows that the copy does not lean on the
        // source's stored bytes.
        r = call("DELETE", QStringLiteral("/storage/v1/object/avatars"),
                 QJsonDocument(QJsonObject{{"prefixes", QJsonArray{moved}}}).toJson(), m_tokenA, json);
        QCOMPARE(r.array.size(), 1);
        QCOMPARE(call("GET", QStringLiteral("/storage/v1/object/avatars/") + copied, {}, m_tokenA).body, QByteArray("moving"));
        // A owns the source here, so the refusal can only come from the destination folder, which
        // belongs to B.
        for (const char *verb : {"copy", "move"}) {
            r = call("POST", QStringLiteral("/storage/v1/object/") + QLatin1String(verb),
                     QJsonDocument(QJsonObject{{"bucketId", "avatars"}, {"sourceKey", copied},
                                               {"destinationKey", m_userB + QStringLiteral("/taken.png")}})
                         .toJson(),
                     m_tokenA, json);
            checkError(r, "403", "AccessDenied");
        }
        // Onto an object that exists: a duplicate.
        QCOMPARE(upload("avatars", key, "again", m_tokenA, true).status, 200);
        r = call("POST", QStringLiteral("/storage/v1/object/copy"),
                 QJsonDocument(QJsonObject{{"bucketId", "avatars"}, {"sourceKey", copied}, {"destinationKey", key}}).toJson(),
                 m_tokenA, json);
        checkError(r, "409", "KeyAlreadyExists");
    }

    // An object gets into a bucket by a move or a copy only as its upload
    // would: within the bucket's size limit and of a type it takes, refused
    // otherwise with the upload's own answer; a refused move leaves the
    // object where it was.
    void moveAndCopyKeepTheDestinationsLimits_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<bool>("member"); // a member into "avatars", else the service key into a bucket of its own
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("refusal"); // the statusCode of the refusal; empty: done
        for (const QString &verb : {QStringLiteral("copy"), QStringLiteral("move")}) {
            const QByteArray v = verb.toLatin1();
            // 5 * 1024 * 1024 is 5242880 bytes, which "avatars" refuses. The type is the same as
            // in the row below, so only the size can be the reason.
            QTest::newRow(v + ", 5 MiB into avatars") << verb << true << QByteArray("image/jpeg") << 5 * 1024 * 1024
                                                      << QStringLiteral("413");
            QTest::newRow(v + ", a picture into avatars") << verb << true << QByteArray("image/jpeg") << 1000 << QString();
            // 1001 bytes against a limit of 1000, paired with the row of exactly 1000 that passes:
            // the limit itself is still allowed.
            QTest::newRow(v + ", over the size limit") << verb << false << QByteArray("image/png") << 1001
                                                       << QStringLiteral("413");
            QTest::newRow(v + ", at the size limit") << verb << false << QByteArray("image/png") << 1000 << QString();
            // Ten bytes are far below the limit, so only the type can cause this refusal.
            QTest::newRow(v + ", a type not taken") << verb << false << QByteArray("application/pdf") << 10
                                                    << QStringLiteral("415");
            QTest::newRow(v + ", a type taken by its family") << verb << false << QByteArray("Text/CSV; charset=utf-8") << 10
                                                              << QString();
        }
    }

    void moveAndCopyKeepTheDestinationsLimits()
    {
        QFETCH(QString, verb);
        QFETCH(bool, member);
        QFETCH(QByteArray, type);
        QFETCH(int, size);
        QFETCH(QString, refusal);
        // A bucket that takes pictures and texts of up to 1000 bytes.
        const QString limited = QStringLiteral("limited-") + newId().left(8);
        // Buckets are written straight into the table as the database owner. A fresh name per row
        // keeps the rows apart, and both id and name are set to it.
        QVERIFY(servertest::ownerSql(QStringLiteral("insert into storage.buckets (id, name, file_size_limit, allowed_mime_types)"
                                                    " values ('%1', '%1', 1000, '{image/png,text/*}')")
                                         .arg(limited)));
        const QByteArray bearer = member ? m_tokenA : m_service;
        // Source keys start with a project id, so user A needs a project of her own before
        // uploading there; the service rows use the same layout.
        const QString project = newProject(m_tokenA);
        QVERIFY(!project.isEmpty());
        const QString source = project + u'/' + newId() + QStringLiteral("/source");
        const QByteArray bytes(size, 'b');
        // The source bucket has to take every size and type listed in the rows, so that a later
        // refusal can only stem from the destination's limits.
        QCOMPARE(uploadTyped("shot-reference-images", source, bytes, type, bearer).status, 200);
        const QString toBucket = member ? QStringLiteral("avatars") : limited;
        // The key ends in .jpg whatever the type, which shows that the type check does not go by
        // the file name. In "avatars" the first folder must be the user's own id.
        const QString to = (member ? m_userA : project) + u'/' + newId() + QStringLiteral(".jpg");

        const Reply r = moveOrCopy(verb, QStringLiteral("shot-reference-images"), source, toBucket, to, bearer);
        // Both places are read right after the request and before any branch, so success and
        // refusal are judged on the same snapshot.
        const Reply at = call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + source, {}, bearer);
        const Reply there = call("GET", QStringLiteral("/storage/v1/object/%1/%2").arg(toBucket, to), {}, bearer);
        if (refusal.isEmpty()) {
            // QVERIFY2 puts the server's answer into the failure text, which a plain status
            // comparison would not show.
            QVERIFY2(r.status == 200, r.body.constData());
            QCOMPARE(there.body, bytes);
            // Source and copy both hold the bytes after a copy, while a move must leave nothing
            // behind.
            if (verb == QLatin1String("move"))
                checkError(at, "404", "NoSuchKey");
            else
                QCOMPARE(at.body, bytes);
            return;
        }
        // The rows expect only two refusals: 413 goes with EntityTooLarge, and the other, 415,
        // with InvalidMimeType.
        checkError(r, refusal.toLatin1().constData(), refusal == QLatin1String("413") ? "EntityTooLarge" : "InvalidMimeType");
        QCOMPARE(at.status, 200);
        QCOMPARE(at.body, bytes);
        checkError(there, "404", "NoSuchKey");
        // The upload of the same object there is refused alike.
        const Reply direct = uploadTyped(toBucket, to, bytes, type, bearer);
        QCOMPARE(direct.status, r.status);
        // Compares the whole error object, so the message has to agree as well as the codes.
        QCOMPARE(direct.json, r.json);
    }

    // A member may not remove a reference image that a stored shot still
    // names, and may not move it away either (the shot would name nothing);
    // a copy is fine, and an image no shot names moves as any object does.
    void namedReferenceImagesStayInPlace_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("toAvatars");
        QTest::newRow("in the image list") << QStringLiteral("ref_image_paths") << true << false;
        QTest::newRow("as the single image") << QStringLiteral("ref_image_path") << true << false;
        QTest::newRow("into another bucket") << QStringLiteral("ref_image_paths") << true << true;
        QTest::newRow("named by no shot") << QStringLiteral("ref_image_paths") << false << false;
    }

    void namedReferenceImagesStayInPlace()
    {
        QFETCH(QString, field);
        QFETCH(bool, named);
        QFETCH(bool, toAvatars);
        const Headers json{{"Content-Type", "application/json"}};
        const QString project = newProject(m_tokenA);
        QVERIFY(!project.isEmpty());
        Reply r = call("POST", QStringLiteral("/rest/v1/memberships"),
                       QJsonDocument(QJsonObject{{"project_id", project}, {"user_id", m_userB}, {"permission", "editor"}}).toJson(),
                       m_tokenA, json);
        QCOMPARE(r.status, 201);
        const QString shot = newId();
        const QString key = project + u'/' + shot + QStringLiteral("/shared.png");
        const QJsonValue names = named ? QJsonValue(key) : QJsonValue(project + u'/' + shot + QStringLiteral("/other.png"));
        r = call("POST", QStringLiteral("/rest/v1/shots"),
                 QJsonDocument(QJsonObject{{"id", shot}, {"project_id", project}, {"shot_number", "01"},
                                           {field, field == QLatin1String("ref_image_path") ? names
                                                                                             : QJsonValue(QJsonArray{names})}})
                     .toJson(),
                 m_tokenA, json);
        QCOMPARE(r.status, 201);
        QCOMPARE(upload("shot-reference-images", key, "png", m_tokenA).status, 200);

        const QString toBucket = toAvatars ? QStringLiteral("avatars") : QStringLiteral("shot-reference-images");
        // With toAvatars the target is B's own folder, where B may write. The refusal then has to
        // come from the shot's claim on the source and not from the destination.
        const QString to = toAvatars ? m_userB + QStringLiteral("/taken.png") : project + u'/' + shot + QStringLiteral("/moved.png");
        r = moveOrCopy(QStringLiteral("move"), QStringLiteral("shot-reference-images"), key, toBucket, to, m_tokenB);
        const Reply at = call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, {}, m_tokenA);
        // The counterpart: same editor and same kind of move, but the shot names another file, so
        // the move succeeds and the source is gone.
        if (!named) {
            QVERIFY2(r.status == 200, r.body.constData());
            checkError(at, "404", "NoSuchKey");
            return;
        }
        checkError(r, "403", "AccessDenied");
        QCOMPARE(at.status, 200);
        QCOMPARE(at.body, QByteArray("png"));
        checkError(call("GET", QStringLiteral("/storage/v1/object/%1/%2").arg(toBucket, to), {}, m_tokenB), "404", "NoSuchKey");
        // Its owner may not either; a copy goes, the original stays.
        checkError(moveOrCopy(QStringLiteral("move"), QStringLiteral("shot-reference-images"), key, toBucket, to, m_tokenA),
                   "403", "AccessDenied");
        // The same user, source and target that were refused as a move now succeed as a copy,
        // which shows the target was writable all along. It also has to be free still, as a copy
        // onto an existing object is answered as a duplicate.
        QCOMPARE(moveOrCopy(QStringLiteral("copy"), QStringLiteral("shot-reference-images"), key, toBucket, to, m_tokenB).status,
                 200);
        QCOMPARE(call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, {}, m_tokenA).body,
                 QByteArray("png"));
    }

    // The key is valid and lies in A's own folder, so the bucket is the only thing wrong with the
    // request.
    void unknownBucket()
    {
        const Reply r = upload("no-such-bucket", m_userA + QStringLiteral("/x.png"), "x", m_tokenA);
        checkError(r, "404", "NoSuchBucket");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("Bucket not found"));
    }

    // The functions route uses real HTTP statuses, 404 and 401 here, where storage answers 400 and
    // puts the code in the body. That is why checkError() is not used.
    void functionsRoute()
    {
        const Reply r = call("POST", QStringLiteral("/functions/v1/no-such-function"), "{}", m_tokenA,
                             {{"Content-Type", "application/json"}});
        QCOMPARE(r.status, 404);
        QVERIFY(!r.headers.value("sb-error-code").isEmpty());
        // The bearer only looks like a token with its three dotted parts, and must be turned down
        // as an invalid JWT.
        const Reply bad = call("POST", QStringLiteral("/functions/v1/review-publish"), "{}", "bad.token.here",
                               {{"Content-Type", "application/json"}});
        QCOMPARE(bad.status, 401);
        QCOMPARE(bad.json.value("message").toString(), QStringLiteral("Invalid JWT"));
    }
};

// Supplies main() with the application object that Qt's networking needs. The .moc include has to
// follow because the Q_OBJECT class is defined in a .cpp file, not in a header.
QTEST_MAIN(TestStorageHttp)
#include "tst_storage_http.moc"
