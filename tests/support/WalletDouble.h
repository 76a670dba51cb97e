#pragma once

// A desktop keyring for tests, on a private session bus: a wallet service
// ("org.kde.kwalletd5") that answers which wallet it keeps but then either
// never opens it (as while the keyring asks the user for its password) and
// holds every request until the test refuses or answers it, or refuses at
// once, or keeps entries as an open wallet does.
//
// The wallet answers from a thread of its own, on a connection of its own:
// the keyring library makes blocking calls on the main thread (is a wallet
// service there at all?), which a wallet living on the main thread could
// never answer.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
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
#include <memory>

namespace walletdouble {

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
        const bool held = holdRemovals.load() && message.member() == QLatin1String("removeEntry");
        if (answers.load() && !refuseAtOnce.load() && !held) {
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
    // An open wallet that still holds every removal until answerAll().
    std::atomic<bool> holdRemovals = false;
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


// A private session bus with the wallet on it, for this process and its
// keyring library (start() before the first use of the session bus).
class PrivateKeyring
{
public:
    // False (with the reason in `failure`) when no bus could be started;
    // `noDaemon` when this machine has no bus daemon at all.
    bool start()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            failure = QStringLiteral("no dbus-daemon");
            noDaemon = true;
            return false;
        }
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--print-address=1")});
        if (m_bus.waitForStarted())
            while (!m_bus.canReadLine() && m_bus.waitForReadyRead(10000)) {
            }
        if (!m_bus.canReadLine()) {
            failure = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        const QByteArray address = m_bus.readLine().trimmed();
        if (address.isEmpty()) {
            failure = QStringLiteral("dbus-daemon gave no address");
            return false;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        qputenv("KDE_SESSION_VERSION", "5");
        m_thread = std::make_unique<WalletThread>(QString::fromLatin1(address));
        m_thread->start();
        if (!m_thread->ready.tryAcquire(1, 10000) || !m_thread->registered) {
            failure = QStringLiteral("the wallet did not register");
            return false;
        }
        return true;
    }
    ~PrivateKeyring() { stop(); }
    void stop()
    {
        if (m_thread) {
            m_thread->quit();
            m_thread->wait();
            m_thread.reset();
        }
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(3000);
        }
    }
    bool running() const { return m_thread && m_thread->wallet; }
    SlowWallet &wallet() { return *m_thread->wallet; }
    QString failure;
    bool noDaemon = false;

private:
    QProcess m_bus;
    std::unique_ptr<WalletThread> m_thread;
};

} // namespace walletdouble
