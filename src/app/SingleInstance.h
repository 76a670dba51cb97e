#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

class QLocalServer;
class QLockFile;

namespace app {

// One running instance per user. The first launch listens on a per-user local
// socket; a later launch hands the links it was started with (korvana://…) to
// the running one and exits. The socket is only accessible to the same user.
//
// The running instance holds a lock file (in the user's runtime folder) for
// as long as it runs, and only the launch that holds it probes and takes the
// socket's name: of two launches at the same moment exactly one becomes the
// running instance and the other hands its links over. A lock or a socket
// left behind by a crashed instance is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Per-user socket name.
    static QString defaultServerName();

    // Tries to hand `urls` to a running instance. True when one took them
    // (the caller should then exit).
    bool sendToRunningInstance(const QStringList &urls, int timeoutMs = 1500) const;

    enum class Start {
        Primary,    // this launch is the running instance (it listens)
        HandedOver, // another instance took the links: exit
        NoAnswer,   // another instance holds the lock but never answered
    };
    // Decides this launch's part: hands `urls` to the running instance, or
    // becomes it. Waits up to `timeoutMs` for an instance that holds the
    // lock but does not listen yet (it started at the same moment).
    Start start(const QStringList &urls, int timeoutMs = 5000);

    // Starts listening; false when another instance holds the lock or the
    // name and answers.
    bool listen();
    bool isListening() const;

    // Links of the command line that look like our scheme.
    static QStringList linksFromArguments(const QStringList &arguments);

Q_SIGNALS:
    void linkReceived(const QUrl &url);
    // A later launch ended its message (after its links, if any): the
    // running instance shows its window.
    void activationRequested();

private:
    void readClient();

    QString lockFilePath() const;

    QString m_name;
    QLocalServer *m_server = nullptr;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace app
