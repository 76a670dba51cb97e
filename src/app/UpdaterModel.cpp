/*
 * Mirrors the updater's state in plain members, which the getters return without asking the
 * updater. A setting travels from its setter to the updater, while can-check changes come back
 * through queued calls to setCanCheck().
 */
#include "app/UpdaterModel.h"

#include "foundation/SoftwareUpdater.h"

using namespace foundation;

namespace app {

UpdaterModel::UpdaterModel(Settings &settings, QObject *parent)
    : QObject(parent)
{
    m_controller = new SoftwareUpdaterController(settings, this);
    m_updater = m_controller->updater();
    m_autoCheck = m_updater->automaticallyChecksForUpdates();
    m_autoDownload = m_updater->automaticallyDownloadsUpdates();
    // The initial can-check value arrives on the main loop, like every later one.
    QPointer<UpdaterModel> self(this);
    // Runs after the constructor has returned, so a listener connected right after creation still
    // hears the change: m_canCheck starts true, and an initial false emits canCheckChanged(false).
    QMetaObject::invokeMethod(this, [self] {
        if (self && self->m_updater)
            self->setCanCheck(self->m_updater->canCheckForUpdates());
    }, Qt::QueuedConnection);
    connect(m_updater, &SoftwareUpdater::checkFinished, this, &UpdaterModel::checkFinished);
    connect(m_updater, &SoftwareUpdater::canCheckForUpdatesChanged, this, [this](bool on) {
        QMetaObject::invokeMethod(this, [this, on] { setCanCheck(on); }, Qt::QueuedConnection);
    });
}

void UpdaterModel::setCanCheck(bool on)
{
    if (m_canCheck == on)
        return;
    m_canCheck = on;
    Q_EMIT canCheckChanged(on);
}

void UpdaterModel::setAutoCheck(bool on)
{
    // Compared before the assignment overwrites the old value. Signalling only real changes keeps
    // a two-way bound control from looping.
    const bool changed = m_autoCheck != on;
    m_autoCheck = on;
    if (m_updater)
        m_updater->setAutomaticallyChecksForUpdates(on);
    if (changed)
        Q_EMIT autoCheckChanged(on);
}

void UpdaterModel::setAutoDownload(bool on)
{
    const bool changed = m_autoDownload != on;
    m_autoDownload = on;
    if (m_updater)
        m_updater->setAutomaticallyDownloadsUpdates(on);
    if (changed)
        Q_EMIT autoDownloadChanged(on);
}

} // namespace app

#include "moc_UpdaterModel.cpp"
