// The realtime change feed of the local backend, over a real WebSocket.
// KORVANA_TEST_NEEDS_BACKEND

#include "ServerTestUtil.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <functional>
#include <memory>

namespace {

// Upper bound for one wait, not a pause: the helpers return as soon as their frame is there.
// bulkDeleteHoldsNoChangeBack uses it as its pass mark, so raising it also loosens that test.
constexpr int kWaitMs = 20000;

// Outcome of one REST call. A body that isn't JSON gives a null document, and reading on through
// array(), at(0) and toObject() then ends in empty values, so callers test the final string
// instead of every step.
struct HttpResult
{
    int status = 0;
    QByteArray body;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// An account with its session. An empty id means the sign-up failed; signUp() fills in the email
// first, so a set email proves nothing.
struct User
{
    QString id;
    QString email;
    QByteArray accessToken;
    QByteArray refreshToken;
};

// One WebSocket client that keeps every frame it receives.
class Client
{
public:
    // Connected before open(), so the first frame is already recorded. The lambda holds `this` and
    // lives as long as the socket, which means a Client has to stay at its address; it is held by
    // unique_ptr or as a plain local.
    Client() { QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString &t) { received(t); }); }

    // Returns false when the handshake doesn't complete within kWaitMs. A refusal shows up here
    // only as that timeout, which is why upgradeRefused() talks over a plain socket instead.
    bool open(const QUrl &url)
    {
        // The spy must exist before ws.open(), as it counts only signals emitted after its
        // creation.
        QSignalSpy connected(&ws, &QWebSocket::connected);
        ws.open(url);
        return connected.wait(kWaitMs);
    }

    // Sends one frame in the object form used with vsn 1.0.0. `ref` is what reply() looks for
    // later; `joinRef` stays null for frames that belong to no channel, such as heartbeats.
    void push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &ref,
              const QJsonValue &joinRef = QJsonValue::Null)
    {
        const QJsonObject frame{{QStringLiteral("topic"), topic},
                                {QStringLiteral("event"), event},
                                {QStringLiteral("payload"), payload},
                                {QStringLiteral("ref"), ref},
                                {QStringLiteral("join_ref"), joinRef}};
        ws.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }

    // The first received frame that matches (taken out of the inbox), or an
    // empty object when none arrives in time.
    QJsonObject take(const std::function<bool(const QJsonObject &)> &match, int timeoutMs = kWaitMs)
    {
        // One deadline covers the whole call. Frames that don't match wake the loop but don't
        // extend it, so a busy channel can't keep a failing take() alive.
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            // The inbox is searched before the deadline is checked. A frame that came in during an
            // earlier wait is therefore found at once, and a timeout of 0 still makes one pass
            // over what has already arrived. Frames that don't match stay in their order for later
            // calls.
            for (int i = 0; i < inbox.size(); ++i) {
                if (match(inbox.at(i)))
                    return inbox.takeAt(i);
            }
            if (deadline.hasExpired())
                return {};
            // No event loop runs between the search and this spy, so a frame can't slip through in
            // between. The minimum of 1 ms covers a deadline that runs out just after the check
            // above; the loop then searches once more and returns.
            QSignalSpy spy(&ws, &QWebSocket::textMessageReceived);
            spy.wait(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }
    QJsonObject take(const QString &topic, const QString &event, int timeoutMs = kWaitMs)
    {
        return take([&](const QJsonObject &m) { return m.value("topic").toString() == topic && m.value("event").toString() == event; },
                    timeoutMs);
    }
    // Matches on the ref alone and ignores the topic. Two replies with the same ref waiting on one
    // client would be confused, so a ref may be used again only after its first reply has been
    // taken.
    QJsonObject reply(const QString &ref)
    {
        return take([&](const QJsonObject &m) {
            return m.value("event").toString() == QLatin1String("phx_reply") && m.value("ref").toString() == ref;
        });
    }
    // A change of the given type whose record (or old record) has this id.
    QJsonObject change(const QString &topic, const QString &type, const QString &rowId)
    {
        return take([&](const QJsonObject &m) { return isChange(m, topic, type, rowId); });
    }
    // Static, so a test can combine it with its own timeout in take(), as
    // changeReachesMemberNotStranger() does to show that a change stays away.
    static bool isChange(const QJsonObject &m, const QString &topic, const QString &type, const QString &rowId)
    {
        if (m.value("topic").toString() != topic || m.value("event").toString() != QLatin1String("postgres_changes"))
            return false;
        const QJsonObject data = m.value("payload").toObject().value("data").toObject();
        // A delete carries no "record", so its row id has to be read from "old_record". Inserts
        // and updates are identified by the new row.
        const QJsonObject row = type == QLatin1String("DELETE") ? data.value("old_record").toObject()
                                                                : data.value("record").toObject();
        return data.value("type").toString() == type && row.value("id").toString() == rowId;
    }
    // Looks only at what is in the inbox now, whatever the topic, and doesn't wait. False means
    // something only after a later frame on the same socket has been read, such as a heartbeat
    // reply or a later change. Frames already taken don't count, so after change() a true result
    // means a duplicate.
    bool hasChangeFor(const QString &rowId) const
    {
        for (const QJsonObject &m : inbox) {
            const QJsonObject data = m.value("payload").toObject().value("data").toObject();
            if (data.value("record").toObject().value("id").toString() == rowId
                || data.value("old_record").toObject().value("id").toString() == rowId)
                return true;
        }
        return false;
    }

    // The first raw frame that matches, for serializers other than objects.
    QString takeRaw(const std::function<bool(const QString &)> &match)
    {
        // Same loop as take(), but over the texts as received. The two lists are independent:
        // taking a frame from one leaves its copy in the other.
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            for (int i = 0; i < raw.size(); ++i) {
                if (match(raw.at(i)))
                    return raw.takeAt(i);
            }
            if (deadline.hasExpired())
                return {};
            QSignalSpy spy(&ws, &QWebSocket::textMessageReceived);
            spy.wait(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    // Public because arraySerializer() sends its own text frames past push().
    QWebSocket ws;
    // Frames not yet taken, oldest first. take() returns the first match, so tests that take one
    // change after another see them in order of arrival.
    QList<QJsonObject> inbox;
    QStringList raw;

private:
    void received(const QString &text)
    {
        raw.append(text);
        // An array frame, as sent with vsn 2.0.0, becomes an empty object here, because object()
        // gives nothing for an array document. Such frames can be found only through takeRaw().
        inbox.append(QJsonDocument::fromJson(text.toUtf8()).object());
    }
};

// The encoding JWT parts need: the URL alphabet and no padding. A 32-byte SHA-256 signature
// becomes 43 characters instead of 44 with its "=".
QByteArray b64url(const QByteArray &raw) { return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); }

} // namespace

// Qt Test runs the slots in the order declared here, not in the order of their definitions below,
// and feeds a slot from its _data twin where there is one. initTestCase() makes two accounts with
// a project each, which the tests share; rows stay behind from test to test, so each test looks
// for the ids it created itself. Sockets and channels belong to the single test.
class TestRealtimeWs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void upgradeRefused_data();
    void upgradeRefused();
    void joinRepliesWithIdsThenSubscribed();
    void joinErrors_data();
    void joinErrors();
    void heartbeat();
    void changeReachesMemberNotStranger();
    void inviteLinksReachNobody();
    void burstArrivesInCommitOrder();
    void bulkWriteReachesEachReaderItsRows();
    void bulkDeleteHoldsNoChangeBack();
    void deleteCarriesPrimaryKeyOnly();
    void deletesReachOnlyReaders();
    void projectDeleteReachesItsMembers();
    void filtersSelectSubscriptions();
    void badFilterReportsSubscriptionError();
    void accessTokenRefresh();
    void tokenExpiryClosesChannel();
    void leave();
    void legacyTopic();
    void rejoinReplacesChannel();
    void arraySerializer();

private:
    // An empty `bearer` means the public key, and a null `body` sends no content. `headers` come
    // last and may replace the ones set by default.
    HttpResult http(const QByteArray &method, const QString &path, const QJsonValue &body = {},
                    const QByteArray &bearer = {}, const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    User signUp(const QString &tag);
    QString createProject(const User &owner, const QString &name);
    QString insertShot(const User &u, const QString &projectId, const QString &number);
    QUrl socketUrl(const QByteArray &apikey, const QString &vsn = QStringLiteral("1.0.0")) const;
    std::unique_ptr<Client> connectClient();
    QByteArray signToken(QJsonObject claims) const;
    // Returns an empty array on any failure, so callers check isEmpty(). Entry 0 is the "*"
    // registration on shots, and `extra` follows from entry 1.
    QJsonArray joinShots(Client &c, const QString &topic, const QByteArray &token, const QJsonArray &extra = {});

    QString m_api;
    QByteArray m_anon;
    QByteArray m_service;
    QByteArray m_secret;
    QNetworkAccessManager m_nam;
    // accessTokenRefresh() replaces this account's tokens, so tests declared after it run on the
    // refreshed session. Read the tokens from here when needed instead of keeping copies across
    // tests.
    User m_member;
    User m_stranger;
    QString m_project;
    QString m_strangerProject;
    // Last ref handed out, shared by all clients of the run. Right after a join,
    // QString::number(m_ref) is that join's ref; leave() and tokenExpiryClosesChannel() rely on no
    // other join coming in between.
    int m_ref = 0;
};

HttpResult TestRealtimeWs::http(const QByteArray &method, const QString &path, const QJsonValue &body,
                                const QByteArray &bearer, const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest req(QUrl(m_api + path));
    req.setRawHeader("apikey", m_anon);
    // Default identity: without a bearer the request is made with the public key both as apikey
    // and as token.
    req.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? m_anon : bearer));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Applied after the defaults, because setRawHeader() replaces an earlier value. This is how
    // calls made with the service key swap out the anon apikey.
    for (const auto &[k, v] : headers)
        req.setRawHeader(k, v);
    // Stays empty when the body is neither an object nor an array, as for the GET and DELETE
    // calls.
    QByteArray data;
    if (body.isObject())
        data = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        data = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    const servertest::Reply reply = servertest::finish(m_nam.sendCustomRequest(req, method, data), 15000);
    return {reply.status, reply.body};
}

// Signs up by one-time code: ask for a code, read it from the test mailbox with the service key,
// then trade it for a session. Failures are only logged here; the caller must check that `id` is
// set.
User TestRealtimeWs::signUp(const QString &tag)
{
    User u;
    // Ten hex digits of a random UUID keep the address unique, so repeated runs against one
    // backend don't meet accounts left from before.
    u.email = QStringLiteral("rt-%1-%2@example.com").arg(tag, QUuid::createUuid().toString(QUuid::Id128).left(10));
    const HttpResult otp = http("POST", QStringLiteral("/auth/v1/otp"),
                                QJsonObject{{"email", u.email}, {"create_user", true}});
    if (otp.status != 200) {
        qWarning() << "otp" << otp.status << otp.body;
        return u;
    }
    const HttpResult box = http("GET", servertest::mailboxPath(u.email), {}, m_service, {{"apikey", m_service}});
    // An empty mailbox yields an empty code instead of an error here; the trouble then shows in
    // the verify answer that is logged below.
    const QString code = box.json().array().at(0).toObject().value("code").toString();
    const HttpResult verify = http("POST", QStringLiteral("/auth/v1/verify"),
                                   QJsonObject{{"type", "email"}, {"email", u.email}, {"token", code}});
    const QJsonObject session = verify.json().object();
    u.accessToken = session.value("access_token").toString().toUtf8();
    u.refreshToken = session.value("refresh_token").toString().toUtf8();
    u.id = session.value("user").toObject().value("id").toString();
    if (u.id.isEmpty())
        qWarning() << "verify" << verify.status << verify.body;
    return u;
}

QString TestRealtimeWs::createProject(const User &owner, const QString &name)
{
    // "return=representation" asks for the written row in the answer, which comes as an array of
    // one. The id is taken from there; an empty result means the insert failed, with status and
    // body in the log.
    const HttpResult r = http("POST", QStringLiteral("/rest/v1/projects"), QJsonObject{{"name", name}, {"owner_id", owner.id}},
                              owner.accessToken, {{"Prefer", "return=representation"}});
    const QString id = r.json().array().at(0).toObject().value("id").toString();
    if (id.isEmpty())
        qWarning() << "create project" << r.status << r.body;
    return id;
}

// Inserts with the token of `u`, not the service key, so the backend's access rules apply to the
// write. Returns the new row's id, or an empty string after logging the answer.
QString TestRealtimeWs::insertShot(const User &u, const QString &projectId, const QString &number)
{
    const HttpResult r = http("POST", QStringLiteral("/rest/v1/shots"),
                              QJsonObject{{"project_id", projectId}, {"shot_number", number}, {"content", "x"}},
                              u.accessToken, {{"Prefer", "return=representation"}});
    const QString id = r.json().array().at(0).toObject().value("id").toString();
    if (id.isEmpty())
        qWarning() << "insert shot" << r.status << r.body;
    return id;
}

QUrl TestRealtimeWs::socketUrl(const QByteArray &apikey, const QString &vsn) const
{
    // Starts from the REST address to keep its host and port; only scheme, path and query are
    // replaced.
    QUrl url(m_api);
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery q;
    // An empty key leaves the parameter out altogether instead of sending "apikey=", which is what
    // the "missing" row of upgradeRefused() needs.
    if (!apikey.isEmpty())
        q.addQueryItem(QStringLiteral("apikey"), QString::fromUtf8(apikey));
    // Picks the frame format: 1.0.0 for objects, which push() and take() work with, and 2.0.0 for
    // arrays, as in arraySerializer().
    q.addQueryItem(QStringLiteral("vsn"), vsn);
    url.setQuery(q);
    return url;
}

// Returns null when the socket doesn't open, so the result has to be checked before its first use.
// The socket carries only the public key; a member's token comes with the join of each channel.
std::unique_ptr<Client> TestRealtimeWs::connectClient()
{
    auto c = std::make_unique<Client>();
    if (!c->open(socketUrl(m_anon)))
        return nullptr;
    return c;
}

// Builds an HS256 token with exactly the given claims and adds none by itself, so a test can leave
// out `exp` or `role`. Since the signature is made with the backend's own secret, such a token is
// turned down for its claims and not for its signature.
QByteArray TestRealtimeWs::signToken(QJsonObject claims) const
{
    const QByteArray head = b64url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray body = b64url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // The signature covers the two encoded parts with the dot between them, not the JSON. It has
    // to be computed over the same bytes that are returned.
    const QByteArray sig = QMessageAuthenticationCode::hash(head + '.' + body, m_secret, QCryptographicHash::Sha256);
    return head + '.' + body + '.' + b64url(sig);
}

// Joins `topic` with a registration for every change of public.shots (plus
// `extra`) and returns the echoed registrations of the ok reply.
QJsonArray TestRealtimeWs::joinShots(Client &c, const QString &topic, const QByteArray &token, const QJsonArray &extra)
{
    QJsonArray changes{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "shots"}}};
    for (const QJsonValue &e : extra)
        changes.append(e);
    // The same number serves as ref and join_ref. The server uses it again as the ref of the
    // channel's phx_close.
    const QString ref = QString::number(++m_ref);
    c.push(topic, "phx_join",
           QJsonObject{{"config", QJsonObject{{"broadcast", QJsonObject{{"ack", false}, {"self", false}}},
                                              {"presence", QJsonObject{{"key", ""}, {"enabled", false}}},
                                              {"postgres_changes", changes},
                                              {"private", false}}},
                       {"access_token", QString::fromUtf8(token)},
                       {"version", "realtime-js/2.15.0"}},
           ref, ref);
    // The reply only accepts the channel; the "system" message after it says that the subscription
    // is live. Both are awaited, since a row written in between might be missed. Taking the system
    // message also clears it from the inbox, so the next one a test takes on this topic is a new
    // one.
    const QJsonObject reply = c.reply(ref);
    const QJsonObject payload = reply.value("payload").toObject();
    if (payload.value("status").toString() != QLatin1String("ok")) {
        qWarning() << "join" << reply;
        return {};
    }
    const QJsonObject system = c.take(topic, "system");
    if (system.value("payload").toObject().value("status").toString() != QLatin1String("ok")) {
        qWarning() << "system" << system;
        return {};
    }
    // The echoed entries carry the ids that later appear in the "ids" of each change, which lets a
    // test tell which registrations matched.
    return payload.value("response").toObject().value("postgres_changes").toArray();
}

void TestRealtimeWs::initTestCase()
{
    const servertest::Fixture fx = servertest::fixture();
    // A skip in initTestCase() skips the whole class, so without a backend the run ends without
    // failures.
    if (fx.isEmpty())
        QSKIP("no backend fixture");
    m_api = fx.api;
    m_anon = fx.anon;
    m_service = fx.service;
    // Needed by signToken(). Checked here so that a missing secret stops the run at once instead
    // of showing up as puzzling token errors in single tests.
    m_secret = servertest::jwtSecret();
    QVERIFY(!m_secret.isEmpty());

    // Two accounts with nothing in common, each owning one project. The visibility tests rest on
    // this separation: neither may be added to the other's project or team.
    m_member = signUp(QStringLiteral("member"));
    m_stranger = signUp(QStringLiteral("stranger"));
    QVERIFY(!m_member.id.isEmpty());
    QVERIFY(!m_stranger.id.isEmpty());
    m_project = createProject(m_member, QStringLiteral("Realtime member project"));
    m_strangerProject = createProject(m_stranger, QStringLiteral("Realtime stranger project"));
    QVERIFY(!m_project.isEmpty());
    QVERIFY(!m_strangerProject.isEmpty());
}

// "EXPIRED" and "NOEXP" are markers that the test swaps for tokens signed at run time; "garbage"
// is sent as it stands, and the empty key is left out of the URL.
void TestRealtimeWs::upgradeRefused_data()
{
    QTest::addColumn<QByteArray>("apikey");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("API key is missing");
    QTest::newRow("not a token") << QByteArrayLiteral("garbage") << QStringLiteral("The token provided is not a valid JWT");
    QTest::newRow("expired") << QByteArrayLiteral("EXPIRED") << QStringLiteral("Token has expired");
    QTest::newRow("no exp") << QByteArrayLiteral("NOEXP") << QStringLiteral("Fields `role` and `exp` are required in JWT");
}

void TestRealtimeWs::upgradeRefused()
{
    QFETCH(QByteArray, apikey);
    QFETCH(QString, error);
    // Times in a token are in whole seconds. The expired token ran from 100 to 50 seconds ago, so
    // a small difference between clocks doesn't make it valid.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (apikey == "EXPIRED")
        apikey = signToken({{"role", "anon"}, {"iat", now - 100}, {"exp", now - 50}});
    else if (apikey == "NOEXP")
        apikey = signToken({{"role", "anon"}, {"iat", now}});

    // A raw handshake, to see the refusal's status and body.
    const QUrl url = socketUrl(apikey);
    QTcpSocket sock;
    // The API address has to name its port: port() gives -1 without one, and the cast would turn
    // that into 65535.
    sock.connectToHost(url.host(), quint16(url.port()));
    QVERIFY(sock.waitForConnected(kWaitMs));
    // A complete upgrade request, so that the key is the only reason left to refuse it. Path and
    // query are written fully encoded, as a bare space would break the request line.
    sock.write("GET " + url.path(QUrl::FullyEncoded).toUtf8() + '?' + url.query(QUrl::FullyEncoded).toUtf8()
               + " HTTP/1.1\r\nHost: " + url.host().toUtf8() + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray response;
    QSignalSpy readable(&sock, &QTcpSocket::readyRead);
    QSignalSpy closed(&sock, &QTcpSocket::disconnected);
    QDeadlineTimer deadline(kWaitMs);
    // The error body is one flat JSON object, so its first "}" marks the end. The loop also stops
    // at the deadline or when the server closes; the readAll() after it picks up bytes that came
    // with the close.
    while (!response.contains("}") && !deadline.hasExpired() && sock.state() == QAbstractSocket::ConnectedState) {
        readable.wait(int(qMax<qint64>(1, deadline.remainingTime())));
        response += sock.readAll();
    }
    response += sock.readAll();
    QVERIFY2(response.startsWith("HTTP/1.1 401"), response.constData());
    // The body starts after the blank line, four bytes past the start of "\r\n\r\n". If that were
    // missing, indexOf() would give -1 and the JSON check below would fail, not crash.
    const QByteArray body = response.mid(response.indexOf("\r\n\r\n") + 4);
    QCOMPARE(QJsonDocument::fromJson(body).object().value("error").toString(), error);
}

// Sends the join by hand instead of through joinShots(), because the exact reply and system
// message are what is tested here.
void TestRealtimeWs::joinRepliesWithIdsThenSubscribed()
{
    auto c = connectClient();
    QVERIFY(c);
    const QString filter = QStringLiteral("id=eq.") + m_member.id;
    const QJsonArray sent{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "shots"}},
                          QJsonObject{{"event", "UPDATE"}, {"schema", "public"}, {"table", "profiles"}, {"filter", filter}}};
    c->push("realtime:shots-feed", "phx_join",
            QJsonObject{{"config", QJsonObject{{"postgres_changes", sent}, {"private", false}}},
                        {"access_token", QString::fromUtf8(m_member.accessToken)}},
            "1", "1");
    const QJsonObject reply = c->reply("1");
    QCOMPARE(reply.value("topic").toString(), QStringLiteral("realtime:shots-feed"));
    // In the object form the reply has no join_ref; arraySerializer() shows that the array form
    // does carry it.
    QVERIFY(!reply.contains("join_ref"));
    const QJsonObject payload = reply.value("payload").toObject();
    QCOMPARE(payload.value("status").toString(), QStringLiteral("ok"));
    const QJsonArray got = payload.value("response").toObject().value("postgres_changes").toArray();
    QCOMPARE(got.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QJsonObject e = got.at(i).toObject();
        // take() removes the id from the copy, so what remains must equal the registration as it
        // was sent, filter included.
        const QJsonValue id = e.take("id");
        // JSON numbers are doubles. toInteger() gives 0 for a value that isn't whole, so an id of
        // 2.5 fails the comparison, and 0 or a negative id fails the last part.
        QVERIFY2(id.isDouble() && id.toDouble() == double(id.toInteger()) && id.toInteger() > 0, "integer id");
        QCOMPARE(e, sent.at(i).toObject()); // echoed unchanged, in order
    }
    QVERIFY(got.at(0).toObject().value("id") != got.at(1).toObject().value("id"));

    const QJsonObject system = c->take("realtime:shots-feed", "system");
    // isNull() is false for a key that is absent, so this asks for a "ref" that is present and
    // null.
    QVERIFY(system.value("ref").isNull());
    // The outer parentheses keep the macro from splitting the braced list at its commas. "channel"
    // is the topic without its "realtime:" prefix.
    QCOMPARE(system.value("payload").toObject(),
             (QJsonObject{{"status", "ok"}, {"message", "Subscribed to PostgreSQL"},
                          {"extension", "postgres_changes"}, {"channel", "shots-feed"}}));

    // A channel without registrations gets an empty list and no system message.
    c->push("realtime:quiet", "phx_join", QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray()}}}}, "2", "2");
    const QJsonObject quiet = c->reply("2").value("payload").toObject();
    QCOMPARE(quiet.value("status").toString(), QStringLiteral("ok"));
    QCOMPARE(quiet.value("response").toObject(), (QJsonObject{{"postgres_changes", QJsonArray()}}));
}

// An empty token means that the join carries no access_token at all, so the first row can fail
// only on its topic. "EXPIRED" and "NOROLE" are markers that joinErrors() replaces.
void TestRealtimeWs::joinErrors_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no topic name") << QStringLiteral("realtime:") << QByteArray()
                                   << QStringLiteral("TopicNameRequired: You must provide a topic name");
    QTest::newRow("malformed token") << QStringLiteral("realtime:x") << QByteArrayLiteral("abc")
                                     << QStringLiteral("MalformedJWT: The token provided is not a valid JWT");
    QTest::newRow("expired token") << QStringLiteral("realtime:x") << QByteArrayLiteral("EXPIRED")
                                   << QStringLiteral("InvalidJWTToken: Token has expired");
    QTest::newRow("no role") << QStringLiteral("realtime:x") << QByteArrayLiteral("NOROLE")
                             << QStringLiteral("InvalidJWTToken: Fields `role` and `exp` are required in JWT");
}

void TestRealtimeWs::joinErrors()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, token);
    QFETCH(QString, reason);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (token == "EXPIRED")
        token = signToken({{"role", "authenticated"}, {"sub", m_member.id}, {"exp", now - 42}});
    else if (token == "NOROLE")
        token = signToken({{"sub", m_member.id}, {"exp", now + 600}});
    auto c = connectClient();
    QVERIFY(c);
    QJsonObject payload{{"config", QJsonObject{{"postgres_changes", QJsonArray()}}}};
    if (!token.isEmpty())
        payload.insert("access_token", QString::fromUtf8(token));
    c->push(topic, "phx_join", payload, "5", "5");
    const QJsonObject reply = c->reply("5").value("payload").toObject();
    QCOMPARE(reply.value("status").toString(), QStringLiteral("error"));
    // Compares only the beginning, which leaves the server free to add details after the reason.
    // On failure the full text is printed.
    QVERIFY2(reply.value("response").toObject().value("reason").toString().startsWith(reason),
             qPrintable(reply.value("response").toObject().value("reason").toString()));
}

void TestRealtimeWs::heartbeat()
{
    auto c = connectClient();
    QVERIFY(c);
    c->push("phoenix", "heartbeat", {}, "12");
    const QJsonObject reply = c->reply("12");
    // Compares the whole frame, so an additional key such as join_ref would fail the test too.
    QCOMPARE(reply, (QJsonObject{{"topic", "phoenix"},
                                 {"event", "phx_reply"},
                                 {"payload", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}},
                                 {"ref", "12"}}));
    // A push to a channel that was never joined.
    c->push("realtime:nowhere", "access_token", QJsonObject{{"access_token", "x"}}, "13", "1");
    // A push to an unknown channel is answered with an error. On a joined channel the same event
    // gets no reply, as accessTokenRefresh() checks.
    QCOMPARE(c->reply("13").value("payload").toObject().value("status").toString(), QStringLiteral("error"));
}

// The changes of a burst are inspected side by side, but each reaches the
// channel once, in commit order, and a row read for a change is never older
// than the row read for the change before it (a client applying them in turn
// ends with the last value, never an older one).
void TestRealtimeWs::burstArrivesInCommitOrder()
{
    auto member = connectClient();
    QVERIFY(member);
    QVERIFY(!joinShots(*member, "realtime:burst", m_member.accessToken).isEmpty());
    QList<QString> shots;
    for (const char *number : {"9X", "9Y", "9Z"}) {
        shots << insertShot(m_member, m_project, QString::fromLatin1(number));
        QVERIFY(!shots.last().isEmpty());
        // Takes the insert out of the inbox. The loop below accepts any change on the topic, so an
        // insert left behind would be counted as one of the updates.
        QVERIFY(!member->change("realtime:burst", "INSERT", shots.last()).isEmpty());
    }
    constexpr int kRounds = 15;
    for (int i = 0; i < kRounds; ++i) {
        for (const QString &shot : std::as_const(shots)) {
            // Each request is finished before the next one starts, which fixes the commit order:
            // 9X, 9Y, 9Z, then 9X again. The round number is the content, so a newer row has a
            // higher value.
            const HttpResult patch = http("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + shot,
                                          QJsonObject{{"content", QString::number(i)}}, m_member.accessToken);
            QVERIFY2(patch.status / 100 == 2, patch.body.constData());
        }
    }
    QHash<QString, int> last;
    QStringList order;
    // 15 rounds of 3 shots make 45 updates, and each must arrive as its own frame, even when two
    // of them show the same content.
    for (int n = 0; n < kRounds * int(shots.size()); ++n) {
        const QJsonObject update = member->take([](const QJsonObject &m) {
            return m.value("topic").toString() == QLatin1String("realtime:burst")
                && m.value("event").toString() == QLatin1String("postgres_changes");
        });
        QVERIFY2(!update.isEmpty(), qPrintable(QString::number(n)));
        const QJsonObject record = update.value("payload").toObject().value("data").toObject().value("record").toObject();
        const QString id = record.value("id").toString();
        const int content = record.value("content").toString().toInt();
        // Equal or higher, not exactly the next round, because the row is read when the change is
        // handled. The change of round 3 may already show content 5; the following ones for that
        // shot must then show at least 5.
        QVERIFY2(content >= last.value(id, 0), qPrintable(QStringLiteral("%1 after %2").arg(content).arg(last.value(id))));
        last[id] = content;
        order << id;
    }
    // Whatever was skipped on the way, the last change of each shot has to show the last round,
    // 14.
    for (const QString &shot : std::as_const(shots))
        QCOMPARE(last.value(shot), kRounds - 1);
    // Commit order: the shots were changed in turn, round after round.
    for (int n = 0; n < order.size(); ++n)
        QCOMPARE(order.at(n), shots.at(n % shots.size()));
}

// One request writes many rows of two projects (a bulk import): each
// subscriber gets exactly the rows it may read, each change with its own
// row and the filters that row matches, in the order of the rows.
void TestRealtimeWs::bulkWriteReachesEachReaderItsRows()
{
    auto member = connectClient();
    auto stranger = connectClient();
    auto service = connectClient();
    QVERIFY(member && stranger && service);
    // Base for both filters. The member filters on its own project and the service on the
    // stranger's, so for the service only some rows match the second registration.
    const QJsonObject insertsOf{{"event", "INSERT"}, {"schema", "public"}, {"table", "shots"}};
    QJsonObject memberFilter = insertsOf;
    memberFilter.insert("filter", "project_id=eq." + m_project);
    QJsonObject strangerFilter = insertsOf;
    strangerFilter.insert("filter", "project_id=eq." + m_strangerProject);
    const QJsonArray memberIds = joinShots(*member, "realtime:bulk", m_member.accessToken, {memberFilter});
    QCOMPARE(memberIds.size(), 2);
    QVERIFY(!joinShots(*stranger, "realtime:bulk", m_stranger.accessToken).isEmpty());
    const QJsonArray serviceIds = joinShots(*service, "realtime:bulk", m_service, {strangerFilter});
    QCOMPARE(serviceIds.size(), 2);

    constexpr int kRows = 600;
    QJsonArray rows;
    // Every third row, starting with B0, goes to the stranger: 200 of the 600, and the other 400
    // to the member. Mixing them within one request would reveal a change paired with its
    // neighbour's row.
    for (int i = 0; i < kRows; ++i)
        rows.append(QJsonObject{{"project_id", i % 3 == 0 ? m_strangerProject : m_project},
                                {"shot_number", QStringLiteral("B%1").arg(i)},
                                {"content", "bulk"}});
    const HttpResult r = http("POST", QStringLiteral("/rest/v1/shots?select=id,shot_number,project_id"), rows, m_service,
                              {{"apikey", m_service}, {"Prefer", "return=representation"}});
    QCOMPARE(r.status, 201);
    // The returned rows serve as the expected list: their order is the order in which each reader
    // must hear of them.
    const QJsonArray written = r.json().array();
    QCOMPARE(written.size(), kRows);

    // The content "bulk" tells these rows from shots that other tests wrote to the same projects.
    const auto isBulkInsert = [](const QJsonObject &m) {
        const QJsonObject data = m.value("payload").toObject().value("data").toObject();
        return m.value("topic").toString() == QLatin1String("realtime:bulk")
            && m.value("event").toString() == QLatin1String("postgres_changes")
            && data.value("type").toString() == QLatin1String("INSERT")
            && data.value("record").toObject().value("content").toString() == QLatin1String("bulk");
    };
    // Each reader's changes in order, each with the row of its own key.
    const auto check = [&](Client &c, const QString &who, bool stranger, const QJsonArray &ids) {
        for (const QJsonValue &w : written) {
            const QJsonObject row = w.toObject();
            const bool strangers = row.value("project_id").toString() == m_strangerProject;
            // The service reads both projects and skips nothing. The others skip the rows of the
            // project that isn't theirs, so the next frame taken must be their own next row.
            if (who != QLatin1String("service") && strangers != stranger)
                continue;
            const QJsonObject m = c.take(isBulkInsert);
            QVERIFY2(!m.isEmpty(), qPrintable(who + u' ' + row.value("shot_number").toString()));
            const QJsonObject payload = m.value("payload").toObject();
            const QJsonObject record = payload.value("data").toObject().value("record").toObject();
            QCOMPARE(record.value("id").toString(), row.value("id").toString());
            QCOMPARE(record.value("shot_number").toString(), row.value("shot_number").toString());
            if (!ids.isEmpty()) {
                // "ids" lists the matching registrations in the order of the join. The "*" entry
                // matches each row; the filter matches each row the member gets, but for the
                // service only the stranger's: B0 gives both ids, B1 only the first.
                QJsonArray expected{ids.at(0).toObject().value("id")};
                if (who == QLatin1String("member") || strangers)
                    expected.append(ids.at(1).toObject().value("id"));
                QCOMPARE(payload.value("ids").toArray(), expected);
            }
        }
        // The expected frames have been taken by now, so one more within 300 ms is a row too many.
        QVERIFY2(c.take(isBulkInsert, 300).isEmpty(), qPrintable(who + " got a row it may not read"));
    };
    check(*member, QStringLiteral("member"), false, memberIds);
    check(*stranger, QStringLiteral("stranger"), true, {});
    check(*service, QStringLiteral("service"), false, serviceIds);
}

// Who could read the rows one transaction deleted is answered before any
// later change goes out (answers leave in order). A project's four
// thousand shots deleted at once while six members' sessions listened held
// every other change back for half a minute: the answer was rebuilt for
// each row a session could read.
void TestRealtimeWs::bulkDeleteHoldsNoChangeBack()
{
    const QString project = createProject(m_member, QStringLiteral("Realtime bulk delete"));
    QVERIFY(!project.isEmpty());
    constexpr int kRows = 4000;
    QJsonArray rows;
    for (int i = 0; i < kRows; ++i)
        rows.append(QJsonObject{{"project_id", project}, {"shot_number", QStringLiteral("D%1").arg(i)}, {"content", "gone"}});
    // Written with the service key in one request, before any channel is joined, so these inserts
    // aren't what the channels follow.
    HttpResult r = http("POST", QStringLiteral("/rest/v1/shots"), rows, m_service, {{"apikey", m_service}});
    QCOMPARE(r.status, 201);

    // Six sessions of the member (each its own reader) follow the deletes;
    // a seventh follows the project's own row.
    auto c = connectClient();
    QVERIFY(c);
    // Not joinShots(), which would add a "*" registration on shots and send thousands of deletes
    // down this socket. Each channel here has exactly one registration, and both the reply and the
    // system message must be ok.
    const auto join = [&](const QString &topic, const QByteArray &token, const QJsonObject &change) {
        const QString ref = QString::number(++m_ref);
        c->push(topic, "phx_join",
                QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray{change}}}},
                            {"access_token", QString::fromUtf8(token)}},
                ref, ref);
        return c->reply(ref).value("payload").toObject().value("status").toString() == QLatin1String("ok")
            && c->take(topic, "system").value("payload").toObject().value("status").toString() == QLatin1String("ok");
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < 6; ++i) {
        // Same user, but a different session_id each time, so the six tokens differ. That is what
        // makes each channel a reader of its own.
        const QByteArray token = signToken({{"role", "authenticated"}, {"sub", m_member.id}, {"aud", "authenticated"},
                                            {"iat", now}, {"exp", now + 3600}, {"session_id", QString::number(i)}});
        // The filter names a separate id and not one of the project's rows. The sessions subscribe
        // to deletes, so the question who could read arises, without the rows themselves being
        // delivered.
        QVERIFY(join(QStringLiteral("realtime:deletes-%1").arg(i), token,
                     QJsonObject{{"event", "DELETE"}, {"schema", "public"}, {"table", "shots"},
                                 {"filter", "id=eq." + servertest::newId()}}));
    }
    QVERIFY(join(QStringLiteral("realtime:project"), m_member.accessToken,
                 QJsonObject{{"event", "UPDATE"}, {"schema", "public"}, {"table", "projects"},
                             {"filter", "id=eq." + project}}));

    // One request, so the shots go in one transaction. The rename below is committed after it and
    // has to wait for the answer about these deletes.
    r = http("DELETE", QStringLiteral("/rest/v1/shots?project_id=eq.") + project, {}, m_member.accessToken);
    QVERIFY2(r.status / 100 == 2, r.body.constData());
    r = http("PATCH", QStringLiteral("/rest/v1/projects?id=eq.") + project, QJsonObject{{"name", "Realtime bulk deleted"}},
             m_member.accessToken);
    QVERIFY2(r.status / 100 == 2, r.body.constData());
    // The real measurement: change() waits at most kWaitMs, 20 seconds, so a delay of half a
    // minute fails here.
    const QJsonObject renamed = c->change(QStringLiteral("realtime:project"), QStringLiteral("UPDATE"), project);
    QVERIFY2(!renamed.isEmpty(), "the rename did not arrive");
}

void TestRealtimeWs::changeReachesMemberNotStranger()
{
    auto member = connectClient();
    auto stranger = connectClient();
    QVERIFY(member && stranger);
    const QJsonArray ids = joinShots(*member, "realtime:feed", m_member.accessToken);
    QVERIFY(!ids.isEmpty());
    QVERIFY(!joinShots(*stranger, "realtime:feed", m_stranger.accessToken).isEmpty());

    const QString shot = insertShot(m_member, m_project, QStringLiteral("1A"));
    QVERIFY(!shot.isEmpty());
    const QJsonObject insert = member->change("realtime:feed", "INSERT", shot);
    QVERIFY2(!insert.isEmpty(), "member gets the insert");
    QVERIFY(insert.value("ref").isNull());
    const QJsonObject payload = insert.value("payload").toObject();
    // Only the "*" registration exists, so exactly one id is listed.
    QCOMPARE(payload.value("ids").toArray(), QJsonArray{ids.at(0).toObject().value("id")});
    const QJsonObject data = payload.value("data").toObject();
    QCOMPARE(data.value("schema").toString(), QStringLiteral("public"));
    QCOMPARE(data.value("table").toString(), QStringLiteral("shots"));
    // The key must be present and null; an absent one would fail. "old_record", on the other hand,
    // must be absent for an insert.
    QVERIFY(data.value("errors").isNull());
    QVERIFY(!data.contains("old_record"));
    // Exactly three digits of fractions and a literal Z: UTC with milliseconds.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                .match(data.value("commit_timestamp").toString())
                .hasMatch());
    const QJsonObject record = data.value("record").toObject();
    QCOMPARE(record.value("project_id").toString(), m_project);
    QCOMPARE(record.value("shot_number").toString(), QStringLiteral("1A"));
    // Stays false when the column list is empty or lacks "id", so the check after the loop also
    // covers an empty list, over which the loop would pass in silence.
    bool sawUuid = false;
    for (const QJsonValue &col : data.value("columns").toArray()) {
        const QJsonObject c = col.toObject();
        QVERIFY(record.contains(c.value("name").toString()));
        if (c.value("name").toString() == QLatin1String("id"))
            sawUuid = c.value("type").toString() == QLatin1String("uuid");
    }
    QVERIFY(sawUuid);

    const HttpResult patch = http("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + shot,
                                  QJsonObject{{"content", "changed"}}, m_member.accessToken);
    QVERIFY2(patch.status / 100 == 2, patch.body.constData());
    const QJsonObject update = member->change("realtime:feed", "UPDATE", shot);
    QVERIFY2(!update.isEmpty(), "member gets the update");
    const QJsonObject udata = update.value("payload").toObject().value("data").toObject();
    QCOMPARE(udata.value("record").toObject().value("content").toString(), QStringLiteral("changed"));
    // Even for an update the old row is cut down to its key; the previous content isn't sent.
    QCOMPARE(udata.value("old_record").toObject(), (QJsonObject{{"id", shot}}));

    // Changes arrive in order: once the stranger sees its own later insert,
    // the member's earlier changes would have arrived before it.
    const QString own = insertShot(m_stranger, m_strangerProject, QStringLiteral("9Z"));
    QVERIFY(!own.isEmpty());
    QVERIFY2(!stranger->change("realtime:feed", "INSERT", own).isEmpty(), "stranger gets its own insert");
    QVERIFY2(!stranger->hasChangeFor(shot), "stranger must not see the member's shot");
    // The opposite direction, the stranger's row at the member. No later frame on this socket
    // marks the end, so a short wait of 300 ms stands in for it.
    QVERIFY(member->take([&](const QJsonObject &m) { return Client::isChange(m, "realtime:feed", "INSERT", own); }, 300)
                .isEmpty());
}

// Invite links are the procedures' alone: nobody reads their rows, so no
// subscriber hears of a link made or revoked, not even as an unauthorized
// change without content.
void TestRealtimeWs::inviteLinksReachNobody()
{
    auto member = connectClient();
    auto stranger = connectClient();
    QVERIFY(member && stranger);
    const QJsonArray invites{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "project_invites"}},
                             QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "team_invites"}}};
    // Three entries are the shots registration and the two invite tables. The subscription is thus
    // accepted, and silence later on isn't due to a refused join.
    QCOMPARE(joinShots(*member, "realtime:invites", m_member.accessToken, invites).size(), 3);
    QCOMPARE(joinShots(*stranger, "realtime:invites", m_stranger.accessToken, invites).size(), 3);

    const HttpResult link = http("POST", QStringLiteral("/rest/v1/rpc/create_project_invite"),
                                 QJsonObject{{"p_project_id", m_project}, {"p_permission", "editor"}},
                                 m_member.accessToken);
    QVERIFY2(link.status == 200, link.body.constData());
    // Revoking needs the link's id, which is looked up through the listing procedure.
    const HttpResult listed = http("POST", QStringLiteral("/rest/v1/rpc/list_project_invites"),
                                   QJsonObject{{"p_project_id", m_project}}, m_member.accessToken);
    const QString linkId = listed.json().array().at(0).toObject().value("id").toString();
    QVERIFY2(!linkId.isEmpty(), listed.body.constData());
    const HttpResult revoked = http("POST", QStringLiteral("/rest/v1/rpc/revoke_project_invite"),
                                    QJsonObject{{"p_invite_id", linkId}}, m_member.accessToken);
    QVERIFY2(revoked.status == 204, revoked.body.constData());
    const HttpResult team = http("POST", QStringLiteral("/rest/v1/rpc/create_team"),
                                 QJsonObject{{"p_name", "Realtime invite team"}}, m_member.accessToken);
    QVERIFY2(team.status == 200, team.body.constData());
    // The answer is a single JSON string in quotes, neither object nor array, so the quotes are
    // simply cut off.
    const QString teamId = QString::fromUtf8(team.body).remove(QLatin1Char('"'));
    const HttpResult teamLink = http("POST", QStringLiteral("/rest/v1/rpc/create_team_invite"),
                                     QJsonObject{{"p_team_id", teamId}},
                                     m_member.accessToken);
    QVERIFY2(teamLink.status == 200, teamLink.body.constData());

    // Changes arrive in commit order: once each sees a later shot, the
    // links' changes would have arrived before it.
    const QString mine = insertShot(m_member, m_project, QStringLiteral("IV1"));
    const QString theirs = insertShot(m_stranger, m_strangerProject, QStringLiteral("IV2"));
    QVERIFY(!mine.isEmpty() && !theirs.isEmpty());
    QVERIFY(!member->change("realtime:invites", "INSERT", mine).isEmpty());
    QVERIFY(!stranger->change("realtime:invites", "INSERT", theirs).isEmpty());
    // The two shots have been taken above, so the inbox holds only what else arrived. The table
    // name is checked instead of a row id, so that a change without content is caught as well.
    for (Client *c : {member.get(), stranger.get()}) {
        for (const QJsonObject &m : std::as_const(c->inbox)) {
            const QString table = m.value("payload").toObject().value("data").toObject().value("table").toString();
            QVERIFY2(!table.endsWith(QLatin1String("_invites")), QJsonDocument(m).toJson().constData());
        }
    }
}

void TestRealtimeWs::deleteCarriesPrimaryKeyOnly()
{
    auto member = connectClient();
    QVERIFY(member);
    const QJsonArray ids = joinShots(*member, "realtime:feed", m_member.accessToken);
    QVERIFY(!ids.isEmpty());

    const QString shot = insertShot(m_member, m_project, QStringLiteral("2B"));
    QVERIFY(!shot.isEmpty());
    QVERIFY(!member->change("realtime:feed", "INSERT", shot).isEmpty());
    const HttpResult del = http("DELETE", QStringLiteral("/rest/v1/shots?id=eq.") + shot, {}, m_member.accessToken);
    QVERIFY2(del.status / 100 == 2, del.body.constData());

    // On a table with row-level security the old record keeps only the key.
    const QJsonObject m = member->change("realtime:feed", "DELETE", shot);
    QVERIFY2(!m.isEmpty(), "delete arrives");
    const QJsonObject data = m.value("payload").toObject().value("data").toObject();
    // The key must be missing altogether, not empty: that is how a delete differs from the other
    // changes. The columns are still described.
    QVERIFY(!data.contains("record"));
    QCOMPARE(data.value("old_record").toObject(), (QJsonObject{{"id", shot}}));
    QCOMPARE(data.value("type").toString(), QStringLiteral("DELETE"));
    QVERIFY(data.value("errors").isNull());
    QVERIFY(!data.value("columns").toArray().isEmpty());
}

void TestRealtimeWs::deletesReachOnlyReaders()
{
    // Subscribers who never could read the shot: a stranger, a member of
    // another project's team, and the public key alone.
    const User teamMate = signUp(QStringLiteral("teammate"));
    QVERIFY(!teamMate.id.isEmpty());
    HttpResult r = http("POST", QStringLiteral("/rest/v1/teams?select=id"), QJsonObject{{"name", "Stranger crew"}},
                        m_stranger.accessToken, {{"Prefer", "return=representation"}});
    const QString team = r.json().array().at(0).toObject().value("id").toString();
    QVERIFY2(!team.isEmpty(), r.body.constData());
    r = http("POST", QStringLiteral("/rest/v1/team_members"),
             QJsonObject{{"team_id", team}, {"user_id", teamMate.id}, {"team_role", "member"}}, m_stranger.accessToken);
    QCOMPARE(r.status, 201);
    r = http("POST", QStringLiteral("/rest/v1/projects"), QJsonObject{{"name", "Crew project"}, {"team_id", team}},
             m_stranger.accessToken);
    QCOMPARE(r.status, 201);

    auto member = connectClient();
    auto stranger = connectClient();
    auto mate = connectClient();
    auto anon = connectClient();
    QVERIFY(member && stranger && mate && anon);
    QVERIFY(!joinShots(*member, "realtime:feed", m_member.accessToken).isEmpty());
    QVERIFY(!joinShots(*stranger, "realtime:feed", m_stranger.accessToken).isEmpty());
    QVERIFY(!joinShots(*mate, "realtime:feed", teamMate.accessToken).isEmpty());
    QVERIFY(!joinShots(*anon, "realtime:feed", m_anon).isEmpty());

    const QString shot = insertShot(m_member, m_project, QStringLiteral("2C"));
    QVERIFY(!shot.isEmpty());
    // Waits for the insert before deleting, so the feed handles the row's creation while it still
    // exists and the delete is a change of its own.
    QVERIFY(!member->change("realtime:feed", "INSERT", shot).isEmpty());
    QVERIFY(http("DELETE", QStringLiteral("/rest/v1/shots?id=eq.") + shot, {}, m_member.accessToken).status / 100 == 2);
    QVERIFY2(!member->change("realtime:feed", "DELETE", shot).isEmpty(), "the member gets the delete");

    // Everything meant for the others was written before the member's copy;
    // a heartbeat answered on each socket proves it has been read.
    int hb = 100;
    // The heartbeats must come after the member's delete has been taken; sent earlier, their
    // replies could overtake the frame they are meant to rule out.
    for (Client *c : {stranger.get(), mate.get(), anon.get()}) {
        const QString ref = QString::number(++hb);
        c->push("phoenix", "heartbeat", {}, ref);
        QVERIFY(!c->reply(ref).isEmpty());
        QVERIFY2(!c->hasChangeFor(shot), "a subscriber who could not read the shot got its delete");
    }
}

void TestRealtimeWs::projectDeleteReachesItsMembers()
{
    // The owner deletes a whole project: its members could read the project
    // and its shots until then, and hear of both deletes.
    const User viewer = signUp(QStringLiteral("viewer"));
    QVERIFY(!viewer.id.isEmpty());
    const QString project = createProject(m_member, QStringLiteral("Doomed project"));
    QVERIFY(!project.isEmpty());
    HttpResult r = http("POST", QStringLiteral("/rest/v1/memberships"),
                        QJsonObject{{"project_id", project}, {"user_id", viewer.id}, {"permission", "viewer"}},
                        m_member.accessToken);
    QCOMPARE(r.status, 201);
    const QString shot = insertShot(m_member, project, QStringLiteral("1"));
    QVERIFY(!shot.isEmpty());

    auto c = connectClient();
    QVERIFY(c);
    // The join brings "*" on shots, and the extra entry adds deletes of projects, so one channel
    // hears of both.
    QVERIFY(!joinShots(*c, "realtime:doomed", viewer.accessToken,
                       {QJsonObject{{"event", "DELETE"}, {"schema", "public"}, {"table", "projects"}}})
                 .isEmpty());
    // Only the project is deleted by request; its shot goes with it. The viewer's right to read
    // hangs on rows that vanish in the same step, so it has to be judged by the state before the
    // delete.
    r = http("DELETE", QStringLiteral("/rest/v1/projects?id=eq.") + project, {}, m_member.accessToken);
    QVERIFY2(r.status / 100 == 2, r.body.constData());
    // The two may arrive in either order: change() leaves the frame it isn't looking for in the
    // inbox for the next call.
    QVERIFY2(!c->change("realtime:doomed", "DELETE", shot).isEmpty(), "the shot's delete arrives");
    QVERIFY2(!c->change("realtime:doomed", "DELETE", project).isEmpty(), "the project's delete arrives");
}

void TestRealtimeWs::filtersSelectSubscriptions()
{
    auto c = connectClient();
    QVERIFY(c);
    // Entry 0 is "*", entry 1 an insert filter that matches, entry 2 an insert filter on a random
    // project that can't match, and entry 3 a delete filter on the project.
    const QJsonArray ids = joinShots(
        *c, "realtime:filtered", m_member.accessToken,
        {QJsonObject{{"event", "INSERT"}, {"schema", "public"}, {"table", "shots"}, {"filter", "project_id=eq." + m_project}},
         QJsonObject{{"event", "INSERT"}, {"schema", "public"}, {"table", "shots"},
                     {"filter", "project_id=in.(" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ")"}},
         QJsonObject{{"event", "DELETE"}, {"schema", "public"}, {"table", "shots"}, {"filter", "project_id=eq." + m_project}}});
    QCOMPARE(ids.size(), 4);
    const QString shot = insertShot(m_member, m_project, QStringLiteral("3C"));
    const QJsonObject m = c->change("realtime:filtered", "INSERT", shot);
    QVERIFY(!m.isEmpty());
    QJsonArray got = m.value("payload").toObject().value("ids").toArray();
    // The insert matches entries 0 and 1. Entry 2 names another project and entry 3 waits for
    // deletes.
    QCOMPARE(got, (QJsonArray{ids.at(0).toObject().value("id"), ids.at(1).toObject().value("id")}));

    // A delete matches a filter only on key columns: here only "*" matches.
    QVERIFY(http("DELETE", QStringLiteral("/rest/v1/shots?id=eq.") + shot, {}, m_member.accessToken).status / 100 == 2);
    const QJsonObject d = c->change("realtime:filtered", "DELETE", shot);
    QVERIFY(!d.isEmpty());
    // The old record holds only the id, so entry 3 has no project_id to compare and stays out,
    // although the shot did belong to that project.
    QCOMPARE(d.value("payload").toObject().value("ids").toArray(), QJsonArray{ids.at(0).toObject().value("id")});
}

void TestRealtimeWs::badFilterReportsSubscriptionError()
{
    auto c = connectClient();
    QVERIFY(c);
    // Pushed by hand, since joinShots() treats a system message other than ok as a failed join,
    // and that message is the expected result here.
    c->push("realtime:bad", "phx_join",
            QJsonObject{{"config", QJsonObject{{"postgres_changes",
                                                QJsonArray{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "shots"},
                                                                       {"filter", "no_such_column=eq.1"}}}}}},
                        {"access_token", QString::fromUtf8(m_member.accessToken)}},
            "7", "7");
    // The join itself succeeds; the filter is reported afterwards, under the extension
    // "postgres_changes". A client that reads only the reply wouldn't notice.
    QCOMPARE(c->reply("7").value("payload").toObject().value("status").toString(), QStringLiteral("ok"));
    const QJsonObject system = c->take("realtime:bad", "system").value("payload").toObject();
    QCOMPARE(system.value("status").toString(), QStringLiteral("error"));
    QCOMPARE(system.value("extension").toString(), QStringLiteral("postgres_changes"));
    QVERIFY2(system.value("message").toString().startsWith("Error parsing `filter` params"),
             qPrintable(system.value("message").toString()));
}

void TestRealtimeWs::accessTokenRefresh()
{
    auto c = connectClient();
    QVERIFY(c);
    // Joined with the public key only: the member's rows stay invisible.
    QVERIFY(!joinShots(*c, "realtime:refresh", m_anon).isEmpty());
    // A member's channel beside it: once it has the hidden row, the change has
    // been weighed for every channel, the anonymous one included. A change
    // that reaches the service only after the refresh is weighed with the
    // new token, and may rightly arrive.
    auto witness = connectClient();
    QVERIFY(witness);
    QVERIFY(!joinShots(*witness, "realtime:witness", m_member.accessToken).isEmpty());
    const QString hidden = insertShot(m_member, m_project, QStringLiteral("4D"));
    // A row that neither the public key nor the member may read, so it must stay away after the
    // refresh too.
    const QString marker = insertShot(m_stranger, m_strangerProject, QStringLiteral("4E"));
    QVERIFY(!hidden.isEmpty() && !marker.isEmpty());
    // Must come before the new token is sent. Without this wait the hidden row might be weighed
    // with the member's token and arrive, failing the test at random.
    QVERIFY(!witness->change("realtime:witness", "INSERT", hidden).isEmpty());

    // The refreshed token is the member's: a system message confirms the
    // new subscription, and there is no reply.
    const HttpResult refreshed = http("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                      QJsonObject{{"refresh_token", QString::fromUtf8(m_member.refreshToken)}});
    const QJsonObject session = refreshed.json().object();
    const QByteArray token = session.value("access_token").toString().toUtf8();
    QVERIFY2(!token.isEmpty(), refreshed.body.constData());
    // Both tokens are replaced in the shared account, so the tests that follow continue with the
    // current pair.
    m_member.accessToken = token;
    m_member.refreshToken = session.value("refresh_token").toString().toUtf8();
    c->push("realtime:refresh", "access_token", QJsonObject{{"access_token", QString::fromUtf8(token)}}, "40", "1");
    // joinShots() has already taken the message of the first subscription, so this one belongs to
    // the refresh.
    const QJsonObject system = c->take("realtime:refresh", "system").value("payload").toObject();
    QCOMPARE(system.value("message").toString(), QStringLiteral("Subscribed to PostgreSQL"));

    const QString visible = insertShot(m_member, m_project, QStringLiteral("4F"));
    QVERIFY(!c->change("realtime:refresh", "INSERT", visible).isEmpty());
    QVERIFY(!c->hasChangeFor(hidden));
    QVERIFY(!c->hasChangeFor(marker));
    // A change has arrived since the push, so a reply would probably be here already; the 200 ms
    // are some margin.
    QVERIFY(c->take([](const QJsonObject &m) { return m.value("ref").toString() == QLatin1String("40"); }, 200).isEmpty());

    // An invalid token ends the channel.
    c->push("realtime:refresh", "access_token", QJsonObject{{"access_token", "not-a-token"}}, "41", "1");
    const QJsonObject shut = c->take("realtime:refresh", "system").value("payload").toObject();
    QCOMPARE(shut.value("status").toString(), QStringLiteral("error"));
    // "system" marks an error of the channel itself, while a bad filter is reported as
    // "postgres_changes". The channel then ends with phx_close.
    QCOMPARE(shut.value("extension").toString(), QStringLiteral("system"));
    QVERIFY(!c->take("realtime:refresh", "phx_close").isEmpty());
}

void TestRealtimeWs::tokenExpiryClosesChannel()
{
    auto c = connectClient();
    QVERIFY(c);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Six seconds of life, counted from before the join. The claims are otherwise those of a
    // normal session, so expiry is the only thing that can end the channel.
    const QByteArray shortLived = signToken({{"role", "authenticated"}, {"sub", m_member.id}, {"aud", "authenticated"},
                                             {"iat", now}, {"exp", now + 6}});
    // Long enough to join on a loaded machine; it expires while joined.
    QVERIFY(!joinShots(*c, "realtime:short", shortLived).isEmpty());
    // The ok message of the join is already taken, so the next system message is the one about the
    // expiry. The wait is well above the six seconds.
    const QJsonObject system = c->take("realtime:short", "system", 20000);
    QVERIFY(!system.isEmpty());
    const QJsonObject p = system.value("payload").toObject();
    QCOMPARE(p.value("status").toString(), QStringLiteral("error"));
    QCOMPARE(p.value("extension").toString(), QStringLiteral("system"));
    QVERIFY2(p.value("message").toString().startsWith("Token has expired"), qPrintable(p.value("message").toString()));
    const QJsonObject close = c->take("realtime:short", "phx_close");
    QVERIFY(!close.isEmpty());
    // The close carries the ref of the join, which is the last number joinShots() handed out.
    QCOMPARE(close.value("ref").toString(), QString::number(m_ref));
}

void TestRealtimeWs::leave()
{
    auto c = connectClient();
    QVERIFY(c);
    QVERIFY(!joinShots(*c, "realtime:leaving", m_member.accessToken).isEmpty());
    // Kept at once, because the watcher's join further down raises m_ref.
    const QString joinRef = QString::number(m_ref);
    c->push("realtime:leaving", "phx_leave", {}, "20", joinRef);
    const QJsonObject reply = c->reply("20");
    QCOMPARE(reply.value("payload").toObject(), (QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}));
    // Two frames answer a leave: the reply carries the ref of the request, "20", and the close
    // carries the ref of the join.
    const QJsonObject close = c->take("realtime:leaving", "phx_close");
    QCOMPARE(close.value("ref").toString(), joinRef);
    QCOMPARE(close.value("payload").toObject(), QJsonObject());

    // Nothing arrives for the left channel; a heartbeat after a change
    // proves the change was handled first.
    const QString shot = insertShot(m_member, m_project, QStringLiteral("5G"));
    QVERIFY(!shot.isEmpty());
    auto watcher = connectClient();
    QVERIFY(!joinShots(*watcher, "realtime:watch", m_member.accessToken).isEmpty());
    // The watcher joined after the first shot and can't vouch for it directly. Changes go out in
    // commit order, so once it has the second one, the first has been handled as well. The
    // heartbeat then shows that this socket has been read up to that point.
    const QString second = insertShot(m_member, m_project, QStringLiteral("5H"));
    QVERIFY(!watcher->change("realtime:watch", "INSERT", second).isEmpty());
    c->push("phoenix", "heartbeat", {}, "21");
    QVERIFY(!c->reply("21").isEmpty());
    QVERIFY(!c->hasChangeFor(shot));
    QVERIFY(!c->hasChangeFor(second));
}

void TestRealtimeWs::legacyTopic()
{
    // A join without "config" follows the table its topic names, and the
    // frame's event is the change type with the data as payload.
    auto c = connectClient();
    QVERIFY(c);
    // Here the token travels as "user_token" and the table is named by the topic, so joinShots()
    // with its "config" doesn't fit.
    c->push("realtime:public:shots", "phx_join", QJsonObject{{"user_token", QString::fromUtf8(m_member.accessToken)}}, "30", "30");
    QCOMPARE(c->reply("30").value("payload").toObject().value("status").toString(), QStringLiteral("ok"));
    QVERIFY(!c->take("realtime:public:shots", "system").isEmpty());
    const QString shot = insertShot(m_member, m_project, QStringLiteral("6A"));
    // The event is "INSERT" itself and the data lies directly in the payload. change() and
    // hasChangeFor() expect the newer shape and would not find this frame.
    const QJsonObject m = c->take("realtime:public:shots", "INSERT");
    QVERIFY(!m.isEmpty());
    const QJsonObject data = m.value("payload").toObject();
    QVERIFY(!data.contains("ids"));
    QCOMPARE(data.value("type").toString(), QStringLiteral("INSERT"));
    QCOMPARE(data.value("record").toObject().value("id").toString(), shot);
}

void TestRealtimeWs::rejoinReplacesChannel()
{
    auto c = connectClient();
    QVERIFY(c);
    QVERIFY(!joinShots(*c, "realtime:again", m_member.accessToken).isEmpty());
    // A second join of the same topic on the same socket, without leaving first. It returns new
    // entries, and only their ids may appear from now on.
    const QJsonArray ids = joinShots(*c, "realtime:again", m_member.accessToken);
    QVERIFY(!ids.isEmpty());
    const QString shot = insertShot(m_member, m_project, QStringLiteral("7A"));
    const QJsonObject m = c->change("realtime:again", "INSERT", shot);
    QVERIFY(!m.isEmpty());
    QCOMPARE(m.value("payload").toObject().value("ids").toArray(), QJsonArray{ids.at(0).toObject().value("id")});
    c->push("phoenix", "heartbeat", {}, "hb");
    QVERIFY(!c->reply("hb").isEmpty());
    QVERIFY(!c->hasChangeFor(shot)); // delivered once, to the one channel
    // Timeout 0 looks only at what is already here, which is enough after the heartbeat reply.
    // Replacing a channel must not look to the client like the closing of its new one.
    QVERIFY(c->take("realtime:again", "phx_close", 0).isEmpty());
}

void TestRealtimeWs::arraySerializer()
{
    // Opened by hand, since connectClient() uses the object form.
    Client c;
    QVERIFY(c.open(socketUrl(m_anon, QStringLiteral("2.0.0"))));
    // The array form is [join_ref, ref, topic, event, payload]. It goes straight to the socket
    // because push() writes objects.
    c.ws.sendTextMessage(QStringLiteral("[null,\"3\",\"phoenix\",\"heartbeat\",{}]"));
    const QString hb = c.takeRaw([](const QString &t) { return t.contains(QLatin1String("phoenix")); });
    QCOMPARE(QJsonDocument::fromJson(hb.toUtf8()).array(),
             (QJsonArray{QJsonValue::Null, "3", "phoenix", "phx_reply", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}}));

    const QJsonObject join{{"config", QJsonObject{{"postgres_changes", QJsonArray()}}}};
    c.ws.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonArray{"4", "4", "realtime:v2", "phx_join", join}).toJson(QJsonDocument::Compact)));
    const QJsonArray reply = QJsonDocument::fromJson(
        c.takeRaw([](const QString &t) { return t.contains(QLatin1String("realtime:v2")); }).toUtf8()).array();
    QCOMPARE(reply.size(), 5);
    // Position 0 is the join_ref and position 1 the ref; both are "4" here because the join used
    // the same value for the two.
    QCOMPARE(reply.at(0).toString(), QStringLiteral("4"));
    QCOMPARE(reply.at(1).toString(), QStringLiteral("4"));
    QCOMPARE(reply.at(3).toString(), QStringLiteral("phx_reply"));
    QCOMPARE(reply.at(4).toObject().value("status").toString(), QStringLiteral("ok"));
}

// Runs on a QCoreApplication: the sockets and spies need an event loop but no display.
QTEST_GUILESS_MAIN(TestRealtimeWs)
#include "tst_realtime_ws.moc"
