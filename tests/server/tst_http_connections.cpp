// The connections the HTTP front of the local backend keeps at once: past
// its cap ("max_connections", small here), a new client is answered at
// once, and room is made by closing the connections idle the longest (those
// that never sent a byte, then the kept-alive ones by their last answer),
// never one with a request in progress nor a realtime socket. The backend
// runs as a process of its own here.

#include "OwnBackend.h"
#include "RawHttp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <memory>
#include <vector>

class TestHttpConnections : public QObject
{
    Q_OBJECT

private:
    static constexpr int kCap = 10;

    servertest::OwnBackend m_backend;
    QString m_api;
    QByteArray m_anon;

    using Socket = std::unique_ptr<QTcpSocket>;

    Socket connectRaw()
    {
        auto s = std::make_unique<QTcpSocket>();
        return rawhttp::open(*s, m_api) ? std::move(s) : nullptr;
    }

    // A request on a kept-alive connection; its answer's status (0: none).
    static int ask(QTcpSocket &socket, const QByteArray &request, QByteArray *body = nullptr)
    {
        socket.write(request);
        QByteArray buffer;
        rawhttp::Response r;
        if (!rawhttp::read(socket, buffer, &r))
            return 0;
        if (body)
            *body = r.body;
        return r.status;
    }

    QByteArray healthRequest() const { return "GET /__health HTTP/1.1\r\nHost: x\r\n\r\n"; }

    // The front's count of its connections, asked on `socket`.
    QJsonObject connections(QTcpSocket &socket)
    {
        QByteArray body;
        if (ask(socket, "GET /__dev/connections HTTP/1.1\r\nHost: x\r\napikey: " + m_anon + "\r\n\r\n", &body) != 200)
            return {};
        return QJsonDocument::fromJson(body).object();
    }

    static bool connected(const Socket &s) { return s->state() == QAbstractSocket::ConnectedState; }

    static int closedAmong(const std::vector<Socket> &sockets)
    {
        int closed = 0;
        for (const Socket &s : sockets)
            closed += connected(s) ? 0 : 1;
        return closed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!servertest::OwnBackend::available())
            QSKIP("no backend binary or PostgreSQL");
        QString error;
        // Time-outs far beyond the test: only the cap closes connections.
        QVERIFY2(m_backend.start(QJsonObject{{"max_connections", kCap},
                                             {"io_threads", 2},
                                             {"http_header_timeout_s", 600},
                                             {"http_idle_timeout_s", 600},
                                             {"http_body_timeout_s", 600}},
                                 &error),
                 qPrintable(error));
        m_api = m_backend.api();
        m_anon = m_backend.anon();
    }

    void idleConnectionsMakeRoom()
    {
        // A realtime socket and a request whose body is on its way, first
        // of all: the oldest connections, never closed for room.
        QWebSocket realtime;
        QUrl url(m_api);
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/realtime/v1/websocket"));
        url.setQuery(QStringLiteral("apikey=%1&vsn=1.0.0").arg(QString::fromLatin1(m_anon)));
        QSignalSpy upgraded(&realtime, &QWebSocket::connected);
        realtime.open(url);
        QVERIFY(upgraded.wait(15000));

        Socket uploading = connectRaw();
        QVERIFY(uploading);
        const QByteArray body = "{\"a\":\"" + QByteArray(992, 'x') + "\"}";
        uploading->write("POST /rest/v1/rpc/no_such_function HTTP/1.1\r\nHost: x\r\napikey: " + m_anon
                         + "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\n\r\n");
        QByteArray uploadBuffer;
        rawhttp::Response go;
        QVERIFY(rawhttp::read(*uploading, uploadBuffer, &go));
        QCOMPARE(go.status, 100); // its body is being read
        uploading->write(body.left(100));

        // Four that a stranger opened and never sent a byte on.
        std::vector<Socket> silent;
        for (int i = 0; i < 4; ++i) {
            silent.push_back(connectRaw());
            QVERIFY(silent.back());
        }
        // The test's own look at the count (until every connection so far
        // is counted and the silent ones are idle in their threads' lines,
        // the look itself being asked), then three kept-alive clients
        // answered one after the other: ten connections, the cap.
        Socket look = connectRaw();
        QVERIFY(look);
        QJsonObject count;
        QTRY_VERIFY_WITH_TIMEOUT((count = connections(*look)).value("open").toInt() == 7
                                     && count.value("idle").toInt() == 4,
                                 30000);
        QCOMPARE(count.value("limit").toInt(), kCap);
        std::vector<Socket> kept;
        for (int i = 0; i < 3; ++i) {
            kept.push_back(connectRaw());
            QVERIFY(kept.back());
            QCOMPARE(ask(*kept.back(), healthRequest()), 200);
        }

        // Each new client is answered, and one connection makes room for
        // it: the silent ones first, then the test's look, then the kept-
        // alive ones by their last answer, then the new ones by theirs.
        std::vector<Socket> fresh;
        const auto newClient = [&] {
            fresh.push_back(connectRaw());
            return fresh.back() && ask(*fresh.back(), healthRequest()) == 200;
        };
        for (int i = 1; i <= 4; ++i) {
            QVERIFY2(newClient(), "a new client was not answered");
            QTRY_COMPARE_WITH_TIMEOUT(closedAmong(silent), i, 15000);
            QVERIFY(connected(look));
            QCOMPARE(closedAmong(kept), 0);
        }
        QVERIFY2(newClient(), "a new client was not answered");
        QTRY_VERIFY_WITH_TIMEOUT(!connected(look), 15000);
        QCOMPARE(closedAmong(kept), 0);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(newClient(), "a new client was not answered");
            QTRY_VERIFY_WITH_TIMEOUT(!connected(kept[i]), 15000);
            QCOMPARE(closedAmong(kept), i + 1);
            QCOMPARE(closedAmong(fresh), 0);
        }
        QVERIFY2(newClient(), "a new client was not answered");
        QTRY_VERIFY_WITH_TIMEOUT(!connected(fresh.front()), 15000);
        QCOMPARE(closedAmong(fresh), 1);

        // The request in progress goes on and is answered; the realtime
        // socket still answers.
        uploading->write(body.mid(100));
        rawhttp::Response answered;
        QVERIFY(rawhttp::read(*uploading, uploadBuffer, &answered));
        QCOMPARE(answered.status, 404);
        QSignalSpy pong(&realtime, &QWebSocket::textMessageReceived);
        realtime.sendTextMessage(
            QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"1"})"));
        QVERIFY(pong.wait(15000));
        QCOMPARE(realtime.state(), QAbstractSocket::ConnectedState);

        const QJsonObject after = connections(*fresh.back());
        QCOMPARE(after.value("open").toInt(), kCap);
        QCOMPARE(after.value("closed_for_room").toInt(), 9);
        QCOMPARE(after.value("refused").toInt(), 0);
    }

    // When every connection has a request in progress, none is closed for
    // a new one: the new one is told the service is busy.
    void newClientRefusedWhenAllAreBusy()
    {
        std::vector<Socket> busy;
        std::vector<QByteArray> buffers;
        const QByteArray head = "POST /rest/v1/rpc/no_such_function HTTP/1.1\r\nHost: x\r\napikey: " + m_anon
                                + "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n";
        // The previous test's connections are gone (or idle: they make room).
        {
            Socket look = connectRaw();
            QVERIFY(look);
            QTRY_COMPARE_WITH_TIMEOUT(connections(*look).value("open").toInt(), 1, 30000);
        }
        for (int i = 0; i < kCap; ++i) {
            busy.push_back(connectRaw());
            QVERIFY(busy.back());
            busy.back()->write(head);
            buffers.emplace_back();
            rawhttp::Response go;
            QVERIFY(rawhttp::read(*busy.back(), buffers.back(), &go));
            QCOMPARE(go.status, 100);
        }
        // Told at once, before it sends anything.
        Socket late = connectRaw();
        QVERIFY(late);
        QByteArray buffer;
        rawhttp::Response r;
        QVERIFY(rawhttp::read(*late, buffer, &r));
        QCOMPARE(r.status, 503);
        QCOMPARE(closedAmong(busy), 0);
        // They all complete.
        for (size_t i = 0; i < busy.size(); ++i) {
            busy[i]->write("{\"a\":\"xx\"}");
            rawhttp::Response done;
            QVERIFY(rawhttp::read(*busy[i], buffers[i], &done));
            QCOMPARE(done.status, 404);
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpConnections)
#include "tst_http_connections.moc"
