#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

namespace app {

namespace {
constexpr qint64 kMaxMessageBytes = 64 * 1024;
}

SingleInstance::SingleInstance(const QString &serverName, QObject *parent)
    : QObject(parent), m_name(serverName)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    const QByteArray who = QDir::homePath().toUtf8() + ':' + qgetenv("USER");
    return QStringLiteral("korvana-") + QString::fromLatin1(
        QCryptographicHash::hash(who, QCryptographicHash::Sha256).toHex().left(16));
}

bool SingleInstance::sendToRunningInstance(const QStringList &urls, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray payload;
    for (const QString &u : urls)
        payload += u.toUtf8() + '\n';
    payload += '\n'; // an empty line ends the message (a bare launch just raises the window)
    socket.write(payload);
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

QString SingleInstance::lockFilePath() const
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

SingleInstance::Start SingleInstance::start(const QStringList &urls, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (sendToRunningInstance(urls))
            return Start::HandedOver;
        if (listen())
            return Start::Primary;
        // The lock's holder started a moment ago and listens right after.
        if (deadline.hasExpired())
            return Start::NoAnswer;
        QThread::msleep(20);
    }
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    // Only the lock's holder probes and takes the name, so two launches at
    // the same moment cannot both find it free. The lock is held for the
    // whole run (no age makes it stale); one whose process is gone is stale.
    if (!m_lock) {
        auto lock = std::make_unique<QLockFile>(lockFilePath());
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            return false;
        m_lock = std::move(lock);
    }
    // Another instance that answers keeps the name; a name left behind by a
    // crashed instance answers nothing and is taken over.
    {
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(300)) {
            probe.disconnectFromServer();
            m_lock.reset();
            return false;
        }
    }
    QLocalServer::removeServer(m_name);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        delete server;
        m_lock.reset();
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readClient);
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::readClient()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            while (socket->canReadLine()) {
                const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                if (line.isEmpty()) {
                    // The message's end: a later launch wants the window.
                    Q_EMIT activationRequested();
                    continue;
                }
                const QUrl url(line, QUrl::StrictMode);
                if (url.isValid() && url.scheme() == QLatin1String("korvana"))
                    Q_EMIT linkReceived(url);
            }
        });
    }
}

QStringList SingleInstance::linksFromArguments(const QStringList &arguments)
{
    QStringList links;
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).startsWith(QLatin1String("korvana://"), Qt::CaseInsensitive))
            links << arguments.at(i);
    }
    return links;
}

} // namespace app

#include "moc_SingleInstance.cpp"
