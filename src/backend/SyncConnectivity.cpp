/*
 * Turns the reachability reports of QNetworkInformation into a connected flag and a count of
 * returns. Reports are queued to this object's thread and end in applyPathUpdate(), which compares
 * them with the stored state before the setters overwrite it and notify.
 */
#include "backend/SyncConnectivity.h"

#include <QNetworkInformation>
#include <QPointer>

namespace backend {

SyncConnectivity &SyncConnectivity::instance()
{
    static SyncConnectivity *instance = new SyncConnectivity(true);
    return *instance;
}

SyncConnectivity::SyncConnectivity(bool watch, QObject *parent) : QObject(parent)
{
    if (!watch)
        return;
    // The backend is loaded only if nobody has done so; loading can fail, so instance() is asked
    // again and may still be null.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return;  // no monitor here: stay connected
    const auto reachable = [](QNetworkInformation::Reachability r) {
        // Only a path reported as gone counts as offline; "unknown" does not.
        return r != QNetworkInformation::Reachability::Disconnected;
    };
    // A queued call can outlive this object, so the guarded pointer is tested again when it runs.
    QPointer<SyncConnectivity> self(this);
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [self, reachable](QNetworkInformation::Reachability r) {
                const bool connected = reachable(r);
                // Hand the result to the main thread; the monitor does not wait.
                QMetaObject::invokeMethod(
                    self, [self, connected] {
                        if (self)
                            self->applyPathUpdate(connected);
                    },
                    Qt::QueuedConnection);
            });
    // The signal reports changes only, so the current state is read once here.
    applyPathUpdate(reachable(info->reachability()));
}

void SyncConnectivity::setRecovery(qint64 v)
{
    if (v == m_recovery)
        return;
    m_recovery = v;
    Q_EMIT recoveryChanged();
}

void SyncConnectivity::setIsConnected(bool v)
{
    if (v == m_isConnected)
        return;
    m_isConnected = v;
    Q_EMIT isConnectedChanged();
}

void SyncConnectivity::applyPathUpdate(bool connected)
{
    // Must run before setIsConnected(), or the old state is lost and no return is counted. Updates
    // false, true, true raise the count from 0 to 1 only.
    if (connected && !m_isConnected)
        setRecovery(m_recovery + 1);
    setIsConnected(connected);
}

} // namespace backend

#include "moc_SyncConnectivity.cpp"
