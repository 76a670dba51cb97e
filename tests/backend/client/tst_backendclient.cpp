// Backend client pieces that need no server: response decoding, error
// shapes of each service, request building, storage keys, timestamps.

#include "backend/client/AuthClient.h"
#include "backend/client/BackendClient.h"
#include "backend/client/RestClient.h"
#include "backend/client/StorageClient.h"

#include "support/BackendTestUtil.h"

#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

using namespace backend::client;
using namespace foundation;

// Feeds hand-written replies, keys and timestamps to the backend client and compares what it makes
// of them. A slot ending in _data fills a table, and Qt Test runs the slot of the same name once
// per row, with QFETCH reading the columns by name and type. Replies are BackendResponse values
// passed straight to the decoding functions, and the request tests stop at the built request. The
// last test alone opens sockets, against a listener in this process. Each slot builds its own
// objects, so none depends on another having run first.
class TestBackendClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void jsonBodies_data();
    void jsonBodies();
    void invalidJsonThrowsDecodeError();
    void authErrorShapes_data();
    void authErrorShapes();
    void refusedTokens_data();
    void refusedTokens();
    void restErrorCarriesCodeAndMessage();
    void storageErrorUsesBodyStatus();
    void networkErrorKinds_data();
    void networkErrorKinds();
    void queryBuilderEncodesFilters();
    void writesAskForRepresentationOnlyWithSelect();
    void storageKeys_data();
    void storageKeys();
    void timestamps_data();
    void timestamps();
    void sessionRoundTrip();
    void cancelAndTimeout();
};

void TestBackendClient::jsonBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QJsonValue>("expected");
    // The body may be a bare string, number or null at the top level, not just an object, so
    // json() has to decode scalars as well.
    QTest::newRow("string") << QByteArray("\"registered\"") << QJsonValue(QStringLiteral("registered"));
    QTest::newRow("number") << QByteArray("3") << QJsonValue(3);
    QTest::newRow("null") << QByteArray("null") << QJsonValue(QJsonValue::Null);
    QTest::newRow("object") << QByteArray("{\"a\":1}") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}});
    // No bytes at all decode to Undefined, not to an error and not to the Null that a literal null
    // body gives above. QJsonValue treats the two as different, so a caller can tell them apart.
    QTest::newRow("empty (void procedure)") << QByteArray() << QJsonValue(QJsonValue::Undefined);
}

void TestBackendClient::jsonBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QJsonValue, expected);
    BackendResponse r;
    r.status = 200;
    r.body = body;
    QCOMPARE(r.json(), expected);
}

void TestBackendClient::invalidJsonThrowsDecodeError()
{
    BackendResponse r;
    r.body = "<html>";
    try {
        // json() has to throw here. QFAIL marks the test failed if it returns, and an exception of
        // another type would pass the catch below and fail the test as well.
        r.json();
        QFAIL("no error");
    } catch (const BackendError &e) {
        QCOMPARE(e.kind(), BackendError::Kind::Decode);
    }
}

void TestBackendClient::authErrorShapes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    // Here "code" is already the text code. In the next row "code" is the number 400 and the text
    // code sits in "error_code", so a decoder that takes "code" without looking at its type would
    // lose otp_expired. The last row has neither field and uses "error" with "error_description".
    QTest::newRow("versioned") << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})")
                               << "Invalid login credentials" << "invalid_credentials";
    QTest::newRow("unversioned") << QByteArray(R"({"code":400,"error_code":"otp_expired","msg":"Token has expired or is invalid"})")
                                 << "Token has expired or is invalid" << "otp_expired";
    QTest::newRow("oauth legacy") << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid login credentials"})")
                                  << "Invalid login credentials" << "invalid_grant";
}

void TestBackendClient::authErrorShapes()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, code);
    BackendResponse r;
    r.status = 400;
    r.body = body;
    const BackendError e = authErrorFromResponse(r);
    QCOMPARE(e.kind(), BackendError::Kind::Http);
    // The status comes from the response, since two of the three bodies do not carry one.
    QCOMPARE(e.status(), 400);
    QCOMPARE(e.message(), message);
    QCOMPARE(e.code(), code);
    QVERIFY(e.description().contains(message));
    QVERIFY(e.description().contains(code));
}

// The renew column follows two rules. A 401 leads to a renewal when it complains about the token,
// but not when it reports a missing right. A 403 leads to one only when the code is bad_jwt and
// the message says the token is expired.
void TestBackendClient::refusedTokens_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("renew");
    // Both texts begin with the same words up to "signature,", so a match on that beginning could
    // not tell a token that ran out from one that was not accepted. Only the end of the text
    // separates them.
    const QByteArray runOut = R"(invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired)";
    const QByteArray forged = R"(invalid JWT: unable to parse or verify signature, token signature is invalid)";
    QTest::newRow("data: run out") << 401 << QByteArray("Bearer error=\"invalid_token\"")
                                   << QByteArray(R"({"code":"PGRST303","message":"JWT expired"})") << true;
    QTest::newRow("data: not verified") << 401 << QByteArray()
                                        << QByteArray(R"({"code":"PGRST301","message":"JWT invalid"})") << true;
    QTest::newRow("functions") << 401 << QByteArray() << QByteArray(R"({"message":"Invalid JWT"})") << true;
    // Code 42501 is PostgreSQL's insufficient privilege. A new token for the same user would have
    // the same rights, so sending the request again would gain nothing, although the status is 401
    // as in the rows above.
    QTest::newRow("data: no right") << 401 << QByteArray()
                                    << QByteArray(R"({"code":"42501","message":"permission denied"})") << false;
    // The raw string stops after the opening quote of the message, and the last piece closes the
    // quote and the object, so the body is valid JSON around runOut.
    QTest::newRow("account: run out") << 403 << QByteArray() << QByteArray(R"({"code":"bad_jwt","message":")" + runOut + "\"}")
                                      << true;
    QTest::newRow("account: run out, older form")
        << 403 << QByteArray() << QByteArray(R"({"code":403,"error_code":"bad_jwt","msg":")" + runOut + "\"}") << true;
    QTest::newRow("account: not verified") << 403 << QByteArray()
                                           << QByteArray(R"({"code":"bad_jwt","message":")" + forged + "\"}") << false;
    // The token's session no longer exists, which is not the same as a token that ran out, so a
    // 403 with this code is final.
    QTest::newRow("account: other refusal")
        << 403 << QByteArray() << QByteArray(R"({"code":"session_not_found","message":"Session from session_id claim in JWT does not exist"})")
        << false;
}

void TestBackendClient::refusedTokens()
{
    // Which refusals make the client renew the session and send the
    // request once more.
    QFETCH(int, status);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(bool, renew);
    BackendResponse r;
    r.status = status;
    r.body = body;
    // Rows without a header leave it out entirely instead of adding an empty value, so the
    // decision has to work from status and body alone.
    if (!header.isEmpty())
        r.headers.insert("www-authenticate", header);
    QCOMPARE(refusesBearerToken(r), renew);
}

void TestBackendClient::restErrorCarriesCodeAndMessage()
{
    BackendResponse r;
    r.status = 404;
    // The hint is a JSON null, which must not disturb reading the other fields.
    r.body = R"({"code":"PGRST202","details":"Searched for the function public.x","hint":null,"message":"Could not find the function public.x without parameters in the schema cache"})";
    const BackendError e = restErrorFromResponse(r);
    QCOMPARE(e.code(), QStringLiteral("PGRST202"));
    // Lower-casing first leaves the description free in how it writes the code; the message below
    // is compared with its case.
    QVERIFY(e.description().toLower().contains(QLatin1String("pgrst202")));
    QVERIFY(e.description().contains(QLatin1String("Could not find the function")));
    QCOMPARE(e.details(), QStringLiteral("Searched for the function public.x"));
}

// Status and body disagree here: the reply is an HTTP 400, while the body says "404", and as a
// string. The error has to report 404, so code that checks for a missing object can go by
// status(). The code likewise comes from "code", not from "error".
void TestBackendClient::storageErrorUsesBodyStatus()
{
    BackendResponse r;
    r.status = 400;
    r.body = R"({"statusCode":"404","code":"NoSuchKey","error":"not_found","message":"Object not found"})";
    const BackendError e = storageErrorFromResponse(r);
    QCOMPARE(e.status(), 404);
    QCOMPARE(e.code(), QStringLiteral("NoSuchKey"));
    QCOMPARE(e.message(), QStringLiteral("Object not found"));
}

void TestBackendClient::networkErrorKinds_data()
{
    // Both enums travel as int, so neither needs to be known to the meta-type system; the test
    // casts the result the same way before comparing.
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("kind");
    QTest::newRow("timeout") << int(QNetworkReply::TimeoutError) << int(BackendError::Kind::TimedOut);
    QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << int(BackendError::Kind::NotConnected);
    QTest::newRow("connection dropped") << int(QNetworkReply::RemoteHostClosedError) << int(BackendError::Kind::NotConnected);
    // A failed TLS handshake means the host was reached, so it stays a general Network error and
    // does not count as NotConnected like the two rows above.
    QTest::newRow("tls") << int(QNetworkReply::SslHandshakeFailedError) << int(BackendError::Kind::Network);
    QTest::newRow("cancelled") << int(QNetworkReply::OperationCanceledError) << int(BackendError::Kind::Cancelled);
}

void TestBackendClient::networkErrorKinds()
{
    QFETCH(int, error);
    QFETCH(int, kind);
    QCOMPARE(int(classifyNetworkError(error)), kind);
}

void TestBackendClient::queryBuilderEncodesFilters()
{
    BackendClient client(BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("k"), true});
    // The chain ends in request(), which builds the request without sending it, so nothing has to
    // listen at the configured address.
    const BackendRequest req = client.from(QStringLiteral("profiles"))
                                   .select(QStringLiteral("id,display_name"))
                                   .eq(QStringLiteral("phone"), QStringLiteral("+86 138&x=1"))
                                   .in(QStringLiteral("status"), {QStringLiteral("open"), QStringLiteral("a,b")})
                                   .is(QStringLiteral("deleted_at"), QStringLiteral("null"))
                                   .order(QStringLiteral("created_at"), false, false)
                                   .range(10, 19)
                                   .request();
    const QUrl url = client.transport()->urlFor(req.path, req.query);
    const QByteArray enc = url.toEncoded();
    QVERIFY2(enc.startsWith("http://127.0.0.1:9/rest/v1/profiles?"), enc.constData());
    // "+" and "&" stay data: encoded, never a space or a new parameter.
    QVERIFY2(enc.contains("phone=eq.%2B86%20138%26x%3D1"), enc.constData());
    // Decoded this reads in.(open,"a,b"). The value with a comma gets quotes, otherwise the list
    // would hold three values, open, a and b, instead of two.
    QVERIFY2(enc.contains("status=in.%28open%2C%22a%2Cb%22%29"), enc.constData());
    QVERIFY(enc.contains("deleted_at=is.null"));
    // The two false arguments of order() mean not ascending and nulls not first, which gives
    // desc.nullslast.
    QVERIFY(enc.contains("order=created_at.desc.nullslast"));
    // range(10, 19) includes both ends: 19 - 10 + 1 = 10 rows, starting at offset 10.
    QVERIFY(enc.contains("limit=10"));
    QVERIFY(enc.contains("offset=10"));
    QCOMPARE(req.method, QByteArray("GET"));
}

void TestBackendClient::writesAskForRepresentationOnlyWithSelect()
{
    BackendClient client(BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("k"), true});
    // Gives the first Prefer header, or an empty value if there is none, so a missing header fails
    // the comparisons below.
    const auto prefer = [](const BackendRequest &r) {
        for (const auto &[k, v] : r.headers)
            if (k == "Prefer")
                return v;
        return QByteArray();
    };
    const BackendRequest update = client.from(QStringLiteral("profiles"))
                                      .update({{QStringLiteral("display_name"), QStringLiteral("A")}})
                                      .eq(QStringLiteral("id"), QStringLiteral("x"))
                                      .request();
    QCOMPARE(update.method, QByteArray("PATCH"));
    QCOMPARE(prefer(update), QByteArray("return=minimal"));
    QCOMPARE(update.body, QByteArray(R"({"display_name":"A"})"));
    // select() after a write does not turn it into a GET. It asks for the written rows back, and
    // that wish has to share one Prefer value with the merge rule of the upsert.
    const BackendRequest upsert = client.from(QStringLiteral("t"))
                                      .upsert(QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}, QStringLiteral("id"))
                                      .select()
                                      .request();
    QCOMPARE(upsert.method, QByteArray("POST"));
    QCOMPARE(prefer(upsert), QByteArray("resolution=merge-duplicates,return=representation"));
    // The filter of a delete must not end up in the body, which stays empty.
    const BackendRequest del = client.from(QStringLiteral("t")).remove().eq(QStringLiteral("id"), 5).request();
    QCOMPARE(del.method, QByteArray("DELETE"));
    QVERIFY(del.body.isEmpty());
}

void TestBackendClient::storageKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("safe");
    // A key passes when each part between slashes is a real name: not empty, not "." and not "..".
    // The bad rows break one rule each and must be refused, not tidied up; a/../b.png does not
    // become b.png.
    QTest::newRow("nested") << "user/a/b.png" << true;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("parent") << "a/../b.png" << false;
    QTest::newRow("dot") << "a/./b.png" << false;
    QTest::newRow("empty component") << "a//b.png" << false;
    // The C++ escape stands for one backslash, so the key tested is a\b.png.
    QTest::newRow("backslash") << "a\\b.png" << false;
    QTest::newRow("empty") << "" << false;
}

void TestBackendClient::storageKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, safe);
    QCOMPARE(StorageClient::isSafeKey(key), safe);
}

void TestBackendClient::timestamps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc");
    QTest::newRow("gotrue micro") << "2026-01-01T10:00:00.123456Z" << "2026-01-01T10:00:00.123Z";
    // Digits past the milliseconds are dropped. Rounding .9999 would carry into the next second
    // and give 10:00:01.000.
    QTest::newRow("cut not rounded") << "2026-01-01T10:00:00.9999Z" << "2026-01-01T10:00:00.999Z";
    // The fraction is a decimal part, not a count of milliseconds: .98 is 980 ms, not 98.
    QTest::newRow("short fraction") << "2026-01-02T08:00:00.98Z" << "2026-01-02T08:00:00.980Z";
    // The offset is taken off to reach UTC: 08:00 at +02:00 is 06:00Z.
    QTest::newRow("offset") << "2026-01-02T08:00:00.1+02:00" << "2026-01-02T06:00:00.100Z";
    QTest::newRow("no fraction") << "2026-01-02T08:00:00+00:00" << "2026-01-02T08:00:00.000Z";
    QTest::newRow("garbage") << "yesterday" << "";
}

void TestBackendClient::timestamps()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const auto dt = parseBackendTimestamp(text);
    // Unreadable text gives no value, which becomes the empty string that the garbage row expects.
    // The "Z" in the other rows also checks that the result is in UTC, because Qt prints it only
    // then.
    QCOMPARE(dt ? dt->toString(Qt::ISODateWithMs) : QString(), utc);
}

void TestBackendClient::sessionRoundTrip()
{
    const QJsonObject user{{QStringLiteral("id"), QStringLiteral("7f3c2a9e-1b4d-4c8e-9a61-2f0d5e7b8c10")},
                           {QStringLiteral("email"), QStringLiteral("ana@example.com")},
                           {QStringLiteral("phone"), QString()},
                           {QStringLiteral("email_confirmed_at"), QStringLiteral("2026-01-01T10:00:00.5Z")},
                           {QStringLiteral("identities"), QJsonArray{QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                                                                                 {QStringLiteral("identity_id"), QStringLiteral("2b7d9a10-3c4e-4f50-8a6b-7c8d9e0f1a2b")}}}}};
    const QJsonObject o{{QStringLiteral("access_token"), QStringLiteral("a")},
                        {QStringLiteral("refresh_token"), QStringLiteral("r123456789012")},
                        {QStringLiteral("token_type"), QStringLiteral("bearer")},
                        {QStringLiteral("expires_in"), 3600},
                        {QStringLiteral("user"), user}};
    const auto s = BackendSession::fromJson(o);
    QVERIFY(s);
    // The JSON has expires_in but no expires_at, so the expiry must be worked out as the current
    // time plus 3600 seconds.
    QVERIFY(s->expiresAt > QDateTime::currentSecsSinceEpoch());
    QCOMPARE(s->user.email.value_or(QString()), QStringLiteral("ana@example.com"));
    QVERIFY(s->user.emailConfirmedAt);
    QVERIFY(!s->user.phoneConfirmedAt);
    QCOMPARE(s->user.identities->first().provider, QStringLiteral("email"));
    const auto back = BackendSession::fromJson(s->toJson());
    QVERIFY(back);
    // Whole sessions are compared, so a field that counts for equality and that toJson() drops or
    // changes is noticed here.
    QVERIFY(*back == *s);
    // An access token alone is not enough: without the other fields fromJson() gives no session
    // instead of a half-filled one.
    QVERIFY(!BackendSession::fromJson(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a")}}));
}

void TestBackendClient::cancelAndTimeout()
{
    // A server that accepts and never answers.
    QTcpServer silent;
    // No port is named, so the system picks a free one and the client's address is built from
    // serverPort().
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    BackendClient client(BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())),
                                       QStringLiteral("k"), true});
    foundation::CancellationToken token;
    // The timer fires while await runs the event loop. The lambda holds a copy of the token, so
    // cancelling has to reach the request through state that the copies share.
    QTimer::singleShot(100, [token] { token.cancel(); });
    try {
        backendtest::await(client.from(QStringLiteral("t")).select().cancellable(token).execute());
        QFAIL("no error");
    } catch (const BackendError &e) {
        QVERIFY(isCancellationError(e));
    }
    // The request is built by hand and given to the transport directly to set a limit of 100 ms.
    // The server is as silent as before, but this time the error must be TimedOut and not a
    // cancellation.
    BackendRequest req;
    req.path = QStringLiteral("/rest/v1/t");
    req.timeoutMs = 100;
    try {
        backendtest::await(client.transport()->send(req));
        QFAIL("no error");
    } catch (const BackendError &e) {
        QCOMPARE(e.kind(), BackendError::Kind::TimedOut);
    }
    // Nothing listens: a transport failure, not an HTTP error.
    silent.close();
    try {
        backendtest::await(client.rpc(QStringLiteral("f")));
        QFAIL("no error");
    } catch (const BackendError &e) {
        QVERIFY(e.isNetwork());
    }
}

// The main without a GUI still creates a QCoreApplication, which the timer and the sockets above
// need for their events.
QTEST_GUILESS_MAIN(TestBackendClient)
#include "tst_backendclient.moc"
