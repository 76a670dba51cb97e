// The session's secure store when the desktop keyring is slow or refuses: a
// private session bus with a wallet service that answers who it is but then
// either never opens the wallet (as while the keyring asks the user for its
// password) or refuses, or keeps entries as an open wallet does. The store
// gives up after its time-out, keeps the session in memory, never deletes a
// keyring request while it still runs, and still has what the keyring holds
// deleted at a sign-out.
//
// The wallet answers from a thread of its own, on a connection of its own:
// the keyring library makes blocking calls on the main thread (is a wallet
// service there at all?), which a wallet living on the main thread could
// never answer.

#include "backend/client/SessionStore.h"
#include "support/BackendTestUtil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QVariantList>

#include <atomic>

using namespace backend::client;
using backendtest::await;

namespace {

const QString kWalletConnection = QStringLiteral("wallet");

// "org.kde.kwalletd5": says which wallet it keeps; every other request waits
// until the test refuses it, or is refused at once when told so.
class SlowWallet : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        handled.fetch_add(1);
        if (message.member() == QLatin1String("networkWallet") || message.member() == QLatin1String("localWallet")) {
            connection.send(message.createReply(QStringLiteral("kdewallet")));
            return true;
        }
        requests.fetch_add(1);
        if (answers.load() && !refuseAtOnce.load()) {
            connection.send(answer(message));
            return true;
        }
        if (refuseAtOnce.load()) {
            connection.send(refusal(message));
            return true;
        }
        QMutexLocker lock(&m_mutex);
        m_waiting.append(message);
        return true;
    }
    int waiting() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_waiting.size());
    }
    // Sending is thread-safe: the test's thread refuses what waits.
    void refuseAll()
    {
        QList<QDBusMessage> waiting;
        {
            QMutexLocker lock(&m_mutex);
            waiting.swap(m_waiting);
        }
        QDBusConnection c(kWalletConnection);
        for (const QDBusMessage &m : std::as_const(waiting))
            c.send(refusal(m));
    }

    // The keyring is unlocked at last: what waited is answered, as an open
    // wallet answers (set `answers` first, for what follows).
    void answerAll()
    {
        QList<QDBusMessage> waiting;
        {
            QMutexLocker lock(&m_mutex);
            waiting.swap(m_waiting);
        }
        QDBusConnection c(kWalletConnection);
        for (const QDBusMessage &m : std::as_const(waiting))
            c.send(answer(m));
    }

    // An open wallet that keeps its entries (folder/key) in memory.
    std::atomic<bool> answers = false;
    bool holds(const QString &key) const
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            if (it.key().endsWith(u'/' + key))
                return true;
        return false;
    }
    std::atomic<bool> refuseAtOnce = false;
    std::atomic<int> handled = 0;  // every message
    std::atomic<int> requests = 0; // those that are more than "which wallet?"

private:
    QDBusMessage answer(const QDBusMessage &m)
    {
        const QString call = m.member();
        const QVariantList a = m.arguments();
        const QString entry = a.size() > 2 ? a.at(1).toString() + u'/' + a.at(2).toString() : QString();
        QMutexLocker lock(&m_mutex);
        if (call == QLatin1String("open"))
            return m.createReply(1);
        if (call == QLatin1String("isEnabled") || call == QLatin1String("isOpen") || call == QLatin1String("hasFolder")
            || call == QLatin1String("createFolder"))
            return m.createReply(true);
        if (call == QLatin1String("folderDoesNotExist"))
            return m.createReply(false);
        if (call == QLatin1String("keyDoesNotExist")) // (wallet, folder, key)
            return m.createReply(!m_entries.contains(a.value(1).toString() + u'/' + a.value(2).toString()));
        if (call == QLatin1String("hasEntry"))
            return m.createReply(m_entries.contains(entry));
        if (call == QLatin1String("entryType"))
            return m.createReply(m_entries.contains(entry) ? 2 : 0); // 2: a stream of bytes
        if (call == QLatin1String("readEntry"))
            return m.createReply(m_entries.value(entry));
        if (call == QLatin1String("readPassword"))
            return m.createReply(QString::fromUtf8(m_entries.value(entry)));
        if (call == QLatin1String("writeEntry") || call == QLatin1String("writePassword")) {
            const QVariant v = a.value(3);
            m_entries.insert(entry, v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
            return m.createReply(0);
        }
        if (call == QLatin1String("removeEntry")) {
            m_entries.remove(entry);
            return m.createReply(0);
        }
        return m.createReply(0); // close and the like
    }

    static QDBusMessage refusal(const QDBusMessage &m)
    {
        return m.createErrorReply(QStringLiteral("org.kde.KWallet.Error"), QStringLiteral("refused"));
    }

    mutable QMutex m_mutex;
    QList<QDBusMessage> m_waiting;
    QHash<QString, QByteArray> m_entries;
};

// The wallet's thread: its connection is made, its object registered and
// its messages handled there.
class WalletThread : public QThread
{
public:
    explicit WalletThread(QString address) : m_address(std::move(address)) {}
    SlowWallet *wallet = nullptr;
    bool registered = false;
    QSemaphore ready;

protected:
    void run() override
    {
        SlowWallet w;
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, kWalletConnection);
        registered = bus.isConnected() && bus.registerVirtualObject(QStringLiteral("/modules/kwalletd5"), &w)
                     && bus.registerService(QStringLiteral("org.kde.kwalletd5"));
        wallet = &w;
        ready.release();
        exec();
        bus.unregisterObject(QStringLiteral("/modules/kwalletd5"));
        QDBusConnection::disconnectFromBus(kWalletConnection);
        wallet = nullptr;
    }

private:
    QString m_address;
};

} // namespace

class TestSessionStore : public QObject
{
    Q_OBJECT
    QProcess m_bus;
    std::unique_ptr<WalletThread> m_thread;

    SlowWallet &wallet() { return *m_thread->wallet; }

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
        m_thread = std::make_unique<WalletThread>(QString::fromLatin1(address));
        m_thread->start();
        QVERIFY(m_thread->ready.tryAcquire(1, 10000));
        QVERIFY(m_thread->registered);
    }
    void cleanup()
    {
        if (m_thread) {
            wallet().answers = false;
            wallet().refuseAtOnce = false;
            wallet().refuseAll();
        }
    }
    void cleanupTestCase()
    {
        if (m_thread) {
            m_thread->quit();
            m_thread->wait();
        }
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
        // The keyring was really asked, and its request is still out there.
        QVERIFY(wallet().handled.load() > 0);
        QTRY_VERIFY(wallet().waiting() > 0);

        // From now on the session lives in memory only, at once.
        t.restart();
        await(store.save(QByteArray("session-data")));
        QCOMPARE(await(store.load()), std::optional<QByteArray>(QByteArray("session-data")));
        await(store.remove());
        QVERIFY(!await(store.load()));
        QVERIFY2(t.elapsed() < 300, qPrintable(QString::number(t.elapsed())));

        // The keyring answers at last: the request that was let go ends in
        // peace (no crash, nothing written).
        wallet().refuseAll();
        QTRY_COMPARE(wallet().waiting(), 0);
        QTest::qWait(100); // the late answer is delivered and handled
        QVERIFY(!await(store.load()));
    }

    void refusingKeyringMeansMemoryOnly()
    {
        wallet().refuseAtOnce = true;
        const int before = wallet().handled.load();
        KeychainSessionStore store(QStringLiteral("Korvana-test"), QStringLiteral("session@refused"));
        store.setTimeoutMs(5000);
        QElapsedTimer t;
        t.start();
        await(store.save(QByteArray("refused-session")));
        // Refused, not timed out.
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(wallet().handled.load() > before);
        QVERIFY(!store.secureStoreAvailable());
        QCOMPARE(await(store.load()), std::optional<QByteArray>(QByteArray("refused-session")));
        await(store.remove());
        QVERIFY(!await(store.load()));
    }

    void storeGoneWhileTheKeyringWaits()
    {
        // The store goes away after it gave up on a request that still waits.
        auto *store = new KeychainSessionStore(QStringLiteral("Korvana-test"), QStringLiteral("session@gone"));
        store->setTimeoutMs(300);
        QVERIFY(!await(store->load()));
        delete store;
        QTRY_VERIFY(wallet().waiting() > 0);
        wallet().refuseAll();
        QTest::qWait(100);

        // The store goes away while it still waits for the keyring: the
        // request is not deleted under the keyring's feet, and the waiting
        // call ends without touching the store.
        store = new KeychainSessionStore(QStringLiteral("Korvana-test"), QStringLiteral("session@gone2"));
        store->setTimeoutMs(60000);
        QCoro::Task<std::optional<QByteArray>> pending = store->load();
        QTRY_VERIFY(wallet().waiting() > 0);
        delete store;
        wallet().refuseAll();
        QElapsedTimer t;
        t.start();
        QVERIFY(!await(std::move(pending)));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    }

    void signOutAfterTheKeyringFailedDeletesWhatItHolds()
    {
        // The keyring took the session ...
        wallet().answers = true;
        KeychainSessionStore store(QStringLiteral("Korvana-test"), QStringLiteral("session@held"));
        store.setTimeoutMs(5000);
        await(store.save(QByteArray("first-session")));
        QVERIFY(store.secureStoreAvailable());
        QVERIFY(wallet().holds(QStringLiteral("session@held")));
        // ... then refused the refreshed one (closed, its password prompt dismissed).
        wallet().refuseAtOnce = true;
        await(store.save(QByteArray("refreshed-session")));
        QVERIFY(!store.secureStoreAvailable());
        // The sign-out asks the keyring to delete the session it holds: the
        // next launch must not sign the account in again.
        wallet().refuseAtOnce = false;
        await(store.remove());
        QTRY_VERIFY(!wallet().holds(QStringLiteral("session@held")));
    }

    void signOutAfterAnUnansweredWriteAsksTheKeyringToDelete()
    {
        KeychainSessionStore store(QStringLiteral("Korvana-test"), QStringLiteral("session@late"));
        store.setTimeoutMs(300);
        await(store.save(QByteArray("late-session")));
        QVERIFY(!store.secureStoreAvailable());
        QTRY_VERIFY(wallet().waiting() > 0);
        const int afterWrite = wallet().requests.load();
        // The write may still land when the user unlocks the keyring; the
        // sign-out must then not leave it there for the next launch: it asks
        // the keyring to delete the entry (after the write, which ends here).
        await(store.remove());
        QVERIFY(!await(store.load()));
        wallet().refuseAll();
        QTRY_VERIFY(wallet().requests.load() > afterWrite);
        // The delete is refused too (the keyring is still locked).
        wallet().refuseAtOnce = true;
        wallet().refuseAll();

        // Without an unanswered write, memory-only mode never asks again.
        KeychainSessionStore refused(QStringLiteral("Korvana-test"), QStringLiteral("session@refused2"));
        refused.setTimeoutMs(5000);
        QElapsedTimer t;
        t.start();
        await(refused.save(QByteArray("x")));
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed()))); // refused, not timed out
        QVERIFY(!refused.secureStoreAvailable());
        const int afterRefusal = wallet().requests.load();
        await(refused.remove());
        QTest::qWait(200);
        QCOMPARE(wallet().requests.load(), afterRefusal);
    }

    void signOutAfterAnUnansweredReadAsksTheKeyringToDelete()
    {
        // An earlier launch left its session in the keyring.
        wallet().answers = true;
        {
            KeychainSessionStore earlier(QStringLiteral("Korvana-test"), QStringLiteral("session@locked"));
            earlier.setTimeoutMs(5000);
            await(earlier.save(QByteArray("earlier-session")));
            QVERIFY(wallet().holds(QStringLiteral("session@locked")));
        }
        // This launch finds the keyring locked: its password prompt is not
        // answered in time, the account signs in again in memory only, and
        // signs out.
        wallet().answers = false;
        KeychainSessionStore store(QStringLiteral("Korvana-test"), QStringLiteral("session@locked"));
        store.setTimeoutMs(300);
        QVERIFY(!await(store.load()));
        QVERIFY(!store.secureStoreAvailable());
        await(store.save(QByteArray("this-session")));
        await(store.remove());
        QVERIFY(!await(store.load()));
        // Unlocked later, the keyring must not keep the earlier session for
        // the next launch, which would sign the account in again.
        QTRY_VERIFY(wallet().waiting() > 0);
        wallet().answers = true;
        wallet().answerAll();
        QTRY_VERIFY(!wallet().holds(QStringLiteral("session@locked")));
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
