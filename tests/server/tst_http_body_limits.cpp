// Request bodies a stranger sends cannot take the room of the bodies held at
// once away from the service's users: small bodies count and are read only
// when their route takes them, one caller holds at most its share, a body
// arriving below the minimum rate is cut off, a large upload without a
// signed-in user is refused from its head, and an upload that finds no room
// is answered in storage's own words. The backend runs as a process of its
// own here, with small limits.

#include "OwnBackend.h"
#include "RawHttp.h"
#include "ServerTestUtil.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

class TestHttpBodyLimits : public QObject
{
    Q_OBJECT

private:
    static constexpr qint64 kLimit = 1024 * 1024;       // max_body_bytes (also the avatars bucket's)
    static constexpr qint64 kRoom = 2 * kLimit;          // max_body_bytes_in_flight
    static constexpr qint64 kPerCaller = 768 * 1024;     // max_body_bytes_per_caller
    static constexpr qint64 kSmallRoom = 256 * 1024;     // small_body_room_bytes
    static constexpr qint64 kMinRate = 1024;             // http_body_min_bytes_per_s
    static constexpr qint64 kUpload = 700 * 1024;        // one fits a caller's share, two do not
    static constexpr qint64 kOwnerUpload = 900 * 1024;

    servertest::OwnBackend m_backend;
    QNetworkAccessManager m_net;
    QString m_api;
    QByteArray m_anon;
    QByteArray m_ownerToken;
    QString m_owner;
    QByteArray m_strangerToken;
    QString m_stranger;

    QJsonObject budget()
    {
        QNetworkRequest req(QUrl(m_api + QStringLiteral("/__dev/http")));
        req.setRawHeader("apikey", m_anon);
        return servertest::finish(m_net.get(req)).json;
    }

    servertest::Reply call(const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer)
    {
        QNetworkRequest req(QUrl(m_api + path));
        req.setRawHeader("apikey", m_anon);
        if (!bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + bearer);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QByteArray data = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson();
        return servertest::finish(m_net.sendCustomRequest(req, method, data));
    }

    std::pair<QByteArray, QString> signUp(const QString &tag)
    {
        const QJsonObject session = servertest::signUpByMailbox(
            QStringLiteral("%1-%2@example.com").arg(tag, servertest::newId().left(8)), m_backend.service(),
            [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                return call(method, path, body, bearer);
            });
        return {session.value("access_token").toString().toLatin1(), session.value("user").toObject().value("id").toString()};
    }

    // A connection whose request's head is out, its body not yet, or in part.
    struct Client
    {
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        QByteArray buffer;
        QByteArray body; // a JSON object
        qint64 length = 0;
        qint64 sent = 0;
    };

    std::unique_ptr<Client> announce(const QByteArray &method, const QString &path, qint64 length,
                                     const QByteArray &headers, bool expectContinue = true)
    {
        auto c = std::make_unique<Client>();
        if (!rawhttp::open(*c->socket, m_api))
            return nullptr;
        c->length = length;
        c->body = "{\"a\":\"" + QByteArray(length - 8, 'x') + "\"}";
        c->socket->write(method + ' ' + path.toLatin1() + " HTTP/1.1\r\nHost: x\r\n" + headers
                         + (expectContinue ? "Expect: 100-continue\r\n" : "") + "Content-Length: "
                         + QByteArray::number(length) + "\r\n\r\n");
        c->socket->flush();
        return c;
    }

    std::unique_ptr<Client> announceRpc(qint64 length, bool expectContinue = true)
    {
        return announce("POST", QStringLiteral("/rest/v1/rpc/no_such_function"), length,
                        "apikey: " + m_anon + "\r\nContent-Type: application/json\r\n", expectContinue);
    }

    std::unique_ptr<Client> announceUpload(const QByteArray &token, const QString &user, qint64 length,
                                           const QByteArray &bearer = {})
    {
        return announce("POST", QStringLiteral("/storage/v1/object/avatars/%1/%2.jpg").arg(user, servertest::newId()),
                        length,
                        "apikey: " + m_anon + "\r\nAuthorization: Bearer " + (bearer.isEmpty() ? token : bearer)
                            + "\r\nContent-Type: image/jpeg\r\n");
    }

    // `n` more bytes of the body (fewer at its end, keeping its last byte).
    static void send(Client &c, qint64 n)
    {
        n = qMin(n, c.length - 1 - c.sent);
        if (n <= 0)
            return;
        c.socket->write(c.body.mid(c.sent, n));
        c.socket->flush();
        c.sent += n;
    }

    // Waits until `done` while the clients in `sending` keep sending `step`
    // bytes every tenth of a second (far above the minimum rate).
    static bool waitFor(const std::function<bool()> &done, const std::vector<Client *> &sending = {},
                        qint64 step = 4096, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            for (Client *c : sending)
                send(*c, step);
            QTest::qWait(100);
        }
        return true;
    }

    // The next answer the client got, when one came (status 0: none yet).
    static rawhttp::Response answer(Client &c)
    {
        c.buffer += c.socket->readAll();
        rawhttp::Response r;
        rawhttp::take(c.buffer, &r);
        return r;
    }

    static rawhttp::Response firstAnswer(Client &c, const std::vector<Client *> &sending = {})
    {
        rawhttp::Response r;
        waitFor([&] { return (r = answer(c)).status != 0; }, sending);
        return r;
    }

    // Sends the rest of the body and waits for the final answer.
    static rawhttp::Response finish(Client &c, const std::vector<Client *> &sending = {})
    {
        c.socket->write(c.body.mid(c.sent));
        c.sent = c.length;
        rawhttp::Response r;
        waitFor([&] { return (r = answer(c)).status != 0 && r.status != 100; }, sending);
        return r;
    }

    void noBodiesHeld()
    {
        QVERIFY2(waitFor([&] {
                     const QJsonObject b = budget();
                     return b.value("body_bytes_held").toDouble() == 0.0 && b.value("bodies_waiting").toInt() == 0;
                 }),
                 "bodies of an earlier case are still held");
    }

    // The most the bodies ever held at once stayed within the budget.
    void peakWithinRoom()
    {
        const QJsonObject b = budget();
        QVERIFY2(b.value("body_bytes_held_peak").toDouble() <= double(kRoom),
                 qPrintable(QStringLiteral("%1 bytes held at once").arg(b.value("body_bytes_held_peak").toDouble())));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!servertest::OwnBackend::available())
            QSKIP("no backend binary or PostgreSQL");
        QString error;
        QVERIFY2(m_backend.start(QJsonObject{{"max_body_bytes", double(kLimit)},
                                             {"max_body_bytes_in_flight", double(kRoom)},
                                             {"max_body_bytes_per_caller", double(kPerCaller)},
                                             {"small_body_room_bytes", double(kSmallRoom)},
                                             {"http_body_timeout_s", 8},
                                             {"http_body_min_bytes_per_s", double(kMinRate)},
                                             {"http_body_min_rate_grace_s", 2}},
                                 &error),
                 qPrintable(error));
        m_api = m_backend.api();
        m_anon = m_backend.anon();
        std::tie(m_ownerToken, m_owner) = signUp(QStringLiteral("owner"));
        std::tie(m_strangerToken, m_stranger) = signUp(QStringLiteral("stranger"));
        QVERIFY(!m_ownerToken.isEmpty() && !m_strangerToken.isEmpty());
    }

    void init() { noBodiesHeld(); }

    // Many connections each hold a small body half sent: to a path no route
    // takes (nor without a key), each is answered from its head and nothing
    // is held; to a route that takes them, with only the public key, they
    // hold their caller's share and the rest wait unread. Either way the
    // owner's upload gets in.
    void smallBodiesCountAgainstTheRoom_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<int>("status"); // the answer from the head, 0 when the route takes the body
        QTest::newRow("unknown path, no key") << QStringLiteral("/no/such/path") << false << 404;
        QTest::newRow("function, no key") << QStringLiteral("/rest/v1/rpc/no_such_function") << false << 401;
        QTest::newRow("function, public key") << QStringLiteral("/rest/v1/rpc/no_such_function") << true << 0;
    }

    void smallBodiesCountAgainstTheRoom()
    {
        QFETCH(QString, path);
        QFETCH(bool, withKey);
        QFETCH(int, status);
        constexpr qint64 kSmall = 60 * 1024;
        constexpr int kClients = 48; // 2.8 MiB, more than the whole room
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kClients; ++i) {
            auto c = announce("POST", path, kSmall,
                              (withKey ? "apikey: " + m_anon + "\r\n" : QByteArray()) + "Content-Type: application/json\r\n",
                              false);
            QVERIFY(c);
            send(*c, kSmall / 2);
            clients.push_back(std::move(c));
        }
        if (status != 0) {
            // Answered without their bodies.
            for (auto &c : clients)
                QCOMPARE(firstAnswer(*c).status, status);
            QCOMPARE(budget().value("body_bytes_held").toDouble(), 0.0);
        } else {
            // The caller's share is taken, the rest waits.
            QJsonObject b;
            QVERIFY(waitFor([&] {
                b = budget();
                return b.value("body_bytes_held").toDouble() / kSmall + b.value("bodies_waiting").toInt() == kClients;
            }));
            QVERIFY2(b.value("body_bytes_held").toDouble() <= double(kPerCaller),
                     qPrintable(QStringLiteral("%1 bytes held").arg(b.value("body_bytes_held").toDouble())));
            QVERIFY(b.value("bodies_waiting").toInt() > 0);
        }
        peakWithinRoom();

        auto owner = announceUpload(m_ownerToken, m_owner, kOwnerUpload);
        QVERIFY(owner);
        const rawhttp::Response r = finish(*owner);
        QVERIFY2(r.status == 200, r.head + r.body);
        peakWithinRoom();
    }

    // A body that keeps coming, a byte at a time, never pauses long enough
    // to stall; it is cut off by its rate, while one sent steadily is read.
    void bodyBelowTheMinimumRateCutOff_data()
    {
        QTest::addColumn<qint64>("step"); // bytes every tenth of a second
        QTest::addColumn<bool>("cut");
        QTest::newRow("dripping") << qint64(1) << true;
        QTest::newRow("steady") << qint64(8 * 1024) << false;
    }

    void bodyBelowTheMinimumRateCutOff()
    {
        QFETCH(qint64, step);
        QFETCH(bool, cut);
        constexpr qint64 kBody = 256 * 1024; // the steady one needs a few seconds, past the grace period
        auto c = announceRpc(kBody, false);
        QVERIFY(c);
        Client *const sending = c.get();
        const bool over = waitFor([&] { return sending->socket->state() != QAbstractSocket::ConnectedState
                                              || sending->sent >= kBody - 1; },
                                  {sending}, step);
        if (cut) {
            QVERIFY2(over && c->socket->state() != QAbstractSocket::ConnectedState, "the dripping body was not cut off");
            QVERIFY(c->sent < kBody - 1);
            QCOMPARE(answer(*c).status, 0); // no answer: the connection just ends
        } else {
            QCOMPARE(c->socket->state(), QAbstractSocket::ConnectedState);
            QCOMPARE(finish(*c).status, 404);
        }
        QVERIFY(waitFor([&] { return budget().value("body_bytes_held").toDouble() == 0.0; }));
    }

    // A stranger's uploads: one at a time is held (its share), the others
    // wait for it, and the owner's upload is let in at once beside them.
    void strangerHoldsOnlyItsShare()
    {
        std::vector<std::unique_ptr<Client>> stranger;
        for (int i = 0; i < 3; ++i) {
            stranger.push_back(announceUpload(m_strangerToken, m_stranger, kUpload));
            QVERIFY(stranger.back());
        }
        std::vector<Client *> sending;
        for (auto &c : stranger)
            sending.push_back(c.get());
        QVERIFY(waitFor([&] {
            const QJsonObject b = budget();
            return b.value("body_bytes_held").toDouble() > 0 && b.value("bodies_waiting").toInt() > 0;
        }, sending));
        QCOMPARE(budget().value("body_bytes_held").toDouble(), double(kUpload));

        auto owner = announceUpload(m_ownerToken, m_owner, kOwnerUpload);
        QVERIFY(owner);
        QCOMPARE(firstAnswer(*owner, sending).status, 100);
        const rawhttp::Response r = finish(*owner, sending);
        QVERIFY2(r.status == 200, r.head + r.body);
        peakWithinRoom();
    }

    // Without a signed-in user no large upload is let in: the answer comes
    // from the head, before any "100 Continue".
    void largeUploadWithoutUserRefusedFromHead_data()
    {
        QTest::addColumn<QByteArray>("bearer"); // empty: the owner's token is not sent, nor another
        QTest::addColumn<QString>("message");
        QTest::newRow("public key") << QByteArray("anon") << QStringLiteral("new row violates row-level security policy");
        QTest::newRow("bad token") << QByteArray("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.bad") << QString();
    }

    void largeUploadWithoutUserRefusedFromHead()
    {
        QFETCH(QByteArray, bearer);
        QFETCH(QString, message);
        auto c = announceUpload({}, m_owner, kUpload, bearer == "anon" ? m_anon : bearer);
        QVERIFY(c);
        const rawhttp::Response r = firstAnswer(*c);
        QVERIFY2(r.status == 400, r.head + r.body);
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(body.value("statusCode").toString(), QStringLiteral("403"));
        QCOMPARE(body.value("code").toString(), QStringLiteral("AccessDenied"));
        if (!message.isEmpty())
            QCOMPARE(body.value("message").toString(), message);
        QCOMPARE(budget().value("body_bytes_held").toDouble(), 0.0);
        peakWithinRoom();
    }

    // The room held by others (an address's and a user's share), the
    // owner's upload waits, and when no room comes in time it is answered
    // in storage's error shape; the connection ends with the answer.
    void uploadWithoutRoomAnsweredByStorage()
    {
        auto address = announceRpc(kUpload);
        QVERIFY(address);
        QCOMPARE(firstAnswer(*address).status, 100);
        auto stranger = announceUpload(m_strangerToken, m_stranger, kUpload);
        QVERIFY(stranger);
        QCOMPARE(firstAnswer(*stranger, {address.get()}).status, 100);
        const std::vector<Client *> holding{address.get(), stranger.get()};

        auto owner = announceUpload(m_ownerToken, m_owner, kOwnerUpload);
        QVERIFY(owner);
        const rawhttp::Response r = firstAnswer(*owner, holding);
        QVERIFY2(r.status == 503, r.head + r.body);
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(body.value("statusCode").toString(), QStringLiteral("503"));
        QCOMPARE(body.value("code").toString(), QStringLiteral("SlowDown"));
        QCOMPARE(body.value("error").toString(), QStringLiteral("Service Unavailable"));
        QVERIFY(!body.value("message").toString().isEmpty());
        QVERIFY(r.head.toLower().contains("connection: close"));
        QVERIFY(waitFor([&] { return owner->socket->state() == QAbstractSocket::UnconnectedState; }, holding));
        QCOMPARE(finish(*address, {stranger.get()}).status, 404);
        peakWithinRoom();
    }
};

QTEST_GUILESS_MAIN(TestHttpBodyLimits)
#include "tst_http_body_limits.moc"
