#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

class QLocalServer;

namespace app {

// One running instance per user. The first launch listens on a per-user local
// socket; a later launch hands the links it was started with (korvana://…) to
// the running one and exits. The socket is only accessible to the same user.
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

    // Starts listening; false when another instance holds the name and answers.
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

    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace app
