// The session's secure store when the desktop keyring is slow: a private
// session bus with a wallet service that answers who it is but never opens
// the wallet (as while the keyring asks the user for its password). The
// store gives up after its time-out, keeps the session in memory and never
// deletes the keyring request while it still runs.

#include "backend/client/SessionStore.h"
#include "support/BackendTestUtil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace backend::client;
using backendtest::await;

namespace {

// "org.kde.kwalletd5": says which wallet it keeps, then leaves every other
// request unanswered until told to refuse them.
class SlowWallet : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("networkWallet") || message.member() == QLatin1String("localWallet")) {
            connection.send(message.createReply(QStringLiteral("kdewallet")));
            return true;
        }
        m_waiting.append(message);
        m_connection = connection.name();
        return true;
    }
    int waiting() const { return int(m_waiting.size()); }
    void refuseAll()
    {
        QDBusConnection c(m_connection);
        for (const QDBusMessage &m : std::as_const(m_waiting))
            c.send(m.createErrorReply(QStringLiteral("org.kde.KWallet.Error"), QStringLiteral("refused")));
        m_waiting.clear();
    }

private:
    QList<QDBusMessage> m_waiting;
    QString m_connection;
};

} // namespace

class TestSessionStore : public QObject
{
    Q_OBJECT
    QProcess m_bus;
    SlowWallet m_wallet;
    bool m_ready = false;

private slots:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("no dbus-daemon");
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        qputenv("KDE_SESSION_VERSION", "5");
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("wallet"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/modules/kwalletd5"), &m_wallet));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.kwalletd5")));
        m_ready = true;
    }
    void cleanupTestCase()
    {
        if (m_ready)
            QDBusConnection::disconnectFromBus(QStringLiteral("wallet"));
        m_bus.terminate();
        m_bus.waitForFinished(3000);
    }

    void slowKeyringMeansMemoryOnly()
    {
        KeychainSessionStore store(QStringLiteral("Korvana-test"), QStringLiteral("session@test"));
        store.setTimeoutMs(400);
        QElapsedTimer t;
        t.start();
        const std::optional<QByteArray> loaded = await(store.load());
        QVERIFY(!loaded);
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!store.secureStoreAvailable());
        QTRY_VERIFY(m_wallet.waiting() > 0); // the keyring request is still out there

        // From now on the session lives in memory only, at once.
        await(store.save(QByteArray("session-data")));
        QCOMPARE(await(store.load()), std::optional<QByteArray>(QByteArray("session-data")));
        await(store.remove());
        QVERIFY(!await(store.load()));

        // The keyring answers at last: the request that was let go ends in
        // peace (no crash, nothing written).
        m_wallet.refuseAll();
        QTest::qWait(300);
        QVERIFY(!await(store.load()));
    }

    void storeGoneWhileTheKeyringWaits()
    {
        // The store (and its parent) go away while a request still waits.
        auto *store = new KeychainSessionStore(QStringLiteral("Korvana-test"), QStringLiteral("session@gone"));
        store->setTimeoutMs(300);
        QVERIFY(!await(store->load()));
        delete store;
        m_wallet.refuseAll();
        QTest::qWait(300);
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
