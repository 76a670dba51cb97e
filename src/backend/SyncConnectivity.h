#pragma once

// Whether the machine's network path is usable, and how often it came back
// after being lost. Watches QNetworkInformation (reachability); where no
// such backend exists the state stays "connected".

#include <QObject>

namespace backend {

class SyncConnectivity : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 recovery READ recovery NOTIFY recoveryChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    static SyncConnectivity &instance();
    // watch = false makes an instance that only follows applyPathUpdate().
    explicit SyncConnectivity(bool watch = true, QObject *parent = nullptr);

    qint64 recovery() const { return m_recovery; }
    bool isConnected() const { return m_isConnected; }
    void setRecovery(qint64 v);
    void setIsConnected(bool v);

    // One path update, on the main thread: a change from not connected to
    // connected counts one recovery (before isConnected turns true).
    void applyPathUpdate(bool connected);

Q_SIGNALS:
    void recoveryChanged();
    void isConnectedChanged();

private:
    qint64 m_recovery = 0;
    bool m_isConnected = true;
};

} // namespace backend
