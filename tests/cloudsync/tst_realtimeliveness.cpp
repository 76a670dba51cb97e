// The realtime change listener over a connection that goes quiet: a server
// that accepts the connection and never answers its opening handshake, or
// stops answering heartbeats without closing. The listener reconnects, joins
// again and catches up, as after any other network loss. The server is a
// local Phoenix stand-in that answers joins and heartbeats.

#include "support/ManualDelays.h"
#include "cloudsync/RealtimeSync.h"
#include "backend/client/BackendClient.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace cloudsync;
using namespace backend::client;

namespace {

// Answers every join and heartbeat, except on its first connection, which
// keeps quiet as `firstQuiet` says.
class QuietServer : public QObject
{
    Q_OBJECT
public:
    enum class Quiet { Handshake, Heartbeat };

    explicit QuietServer(Quiet firstQuiet) : m_quiet(firstQuiet)
    {
        connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_tcp.nextPendingConnection()) {
                ++m_connections;
                if (m_connections == 1 && m_quiet == Quiet::Handshake)
                    s->setParent(this);  // held open, never answered
                else
                    m_ws.handleConnection(s);
                Q_EMIT connectionArrived();
            }
        });
        connect(&m_ws, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *ws = m_ws.nextPendingConnection()) {
                ws->setParent(this);
                const int connection = m_connections;
                connect(ws, &QWebSocket::textMessageReceived, this, [this, ws, connection](const QString &text) {
                    answer(ws, connection, QJsonDocument::fromJson(text.toUtf8()).object());
                });
            }
        });
        m_tcp.listen(QHostAddress::LocalHost);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_tcp.serverPort())); }

Q_SIGNALS:
    void connectionArrived();
    void heartbeatIgnored();

private:
    void answer(QWebSocket *ws, int connection, const QJsonObject &msg)
    {
        const QString event = msg.value(QLatin1String("event")).toString();
        if (event == QLatin1String("heartbeat") && connection == 1 && m_quiet == Quiet::Heartbeat) {
            Q_EMIT heartbeatIgnored();
            return;
        }
        if (event != QLatin1String("heartbeat") && event != QLatin1String("phx_join"))
            return;
        const QJsonObject reply{{QStringLiteral("topic"), msg.value(QLatin1String("topic"))},
                                {QStringLiteral("event"), QStringLiteral("phx_reply")},
                                {QStringLiteral("payload"),
                                 QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                             {QStringLiteral("response"), QJsonObject()}}},
                                {QStringLiteral("ref"), msg.value(QLatin1String("ref"))}};
        ws->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    }

    Quiet m_quiet;
    QTcpServer m_tcp;
    QWebSocketServer m_ws{QStringLiteral("quiet"), QWebSocketServer::NonSecureMode};
    int m_connections = 0;
};

} // namespace

class TestRealtimeLiveness : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quietConnectionIsReplaced_data();
    void quietConnectionIsReplaced();
};

void TestRealtimeLiveness::quietConnectionIsReplaced_data()
{
    QTest::addColumn<QuietServer::Quiet>("quiet");
    QTest::addColumn<int>("catchUpsBeforeQuiet");
    QTest::newRow("handshake never answered") << QuietServer::Quiet::Handshake << 0;
    QTest::newRow("heartbeat never answered") << QuietServer::Quiet::Heartbeat << 1;
}

void TestRealtimeLiveness::quietConnectionIsReplaced()
{
    QFETCH(QuietServer::Quiet, quiet);
    QFETCH(int, catchUpsBeforeQuiet);
    // The connection's waits run on the delay clock, which the test moves:
    // a loaded machine cannot make a wait run out that the test did not end.
    testsupport::ManualDelays delays;
    QuietServer server(quiet);
    QSignalSpy connections(&server, &QuietServer::connectionArrived);
    QSignalSpy ignored(&server, &QuietServer::heartbeatIgnored);

    BackendConfig config;
    config.apiUrl = server.url();
    config.publicKey = QStringLiteral("test-key");
    config.memoryOnlySession = true;
    BackendClient client(config);
    RealtimeTimings t;
    t.heartbeatMs = 3000;
    t.heartbeatReplyTimeoutMs = 1000;
    t.handshakeTimeoutMs = 1000;
    t.joinTimeoutMs = 10000;
    t.reconnectDelaysMs = {10};
    t.rejoinDelaysMs = {10};
    client.realtime()->setTimings(t);

    RealtimeSync sync(&client);
    int catchUps = 0;
    auto started = sync.start([&] { ++catchUps; }, [](bool, const QSet<QUuid> &) {});
    QVERIFY(connections.wait(30000));
    QTRY_COMPARE(catchUps, catchUpsBeforeQuiet);
    qint64 timeout = t.handshakeTimeoutMs;
    if (quiet == QuietServer::Quiet::Heartbeat) {
        delays.advance(t.heartbeatMs);
        QVERIFY(ignored.wait(30000));
        timeout = t.heartbeatReplyTimeoutMs;
    }
    // The quiet connection is kept until its wait has run out...
    delays.advance(timeout - 1);
    QCoreApplication::processEvents();
    QCOMPARE(connections.count(), 1);
    QCOMPARE(catchUps, catchUpsBeforeQuiet);
    // ...then dropped, and replaced after the reconnect delay: for a quiet
    // heartbeat well before the next heartbeat would be due.
    delays.advance(1);
    delays.advance(t.reconnectDelaysMs.first());
    QVERIFY(connections.wait(30000));
    QCOMPARE(connections.count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(catchUps, catchUpsBeforeQuiet + 1, 30000);
    QCOMPARE(sync.channel()->status(), RealtimeStatus::Subscribed);
}

QTEST_GUILESS_MAIN(TestRealtimeLiveness)
#include "tst_realtimeliveness.moc"
