/*
 * Reads and writes two update switches directly in the Settings store and runs a check that
 * finishes within the call. Nothing is cached here, and a key that is absent or not a bool reads
 * as false. The controller makes the updater its QObject child, so the updater is deleted with it.
 */
#include "foundation/SoftwareUpdater.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"

namespace foundation {

namespace {
const QString kAutoCheckKey = QStringLiteral("updater.automaticallyChecksForUpdates");
const QString kAutoDownloadKey = QStringLiteral("updater.automaticallyDownloadsUpdates");
}

SoftwareUpdater::SoftwareUpdater(Settings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const
{
    return m_settings.boolValue(kAutoCheckKey).value_or(false);
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_settings.setBool(kAutoCheckKey, on);
}

bool SoftwareUpdater::automaticallyDownloadsUpdates() const
{
    return m_settings.boolValue(kAutoDownloadKey).value_or(false);
}

void SoftwareUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    m_settings.setBool(kAutoDownloadKey, on);
}

QString SoftwareUpdater::noSourceMessage()
{
    return L("此版本没有配置更新来源。");
}

void SoftwareUpdater::setCanCheck(bool on)
{
    if (m_canCheck == on)
        return;
    m_canCheck = on;
    Q_EMIT canCheckForUpdatesChanged(on);
}

void SoftwareUpdater::checkForUpdates()
{
    if (!m_canCheck)
        return;
    setCanCheck(false);
    // Set before canCheck turns true again and before checkFinished goes out, so a slot that reads
    // checkResult() on either signal finds this check's wording.
    m_result = [] { return noSourceMessage(); };
    setCanCheck(true);
    Q_EMIT checkFinished(m_result());
}

SoftwareUpdaterController::SoftwareUpdaterController(Settings &settings, QObject *parent)
    : QObject(parent), m_updater(new SoftwareUpdater(settings, this))
{
}

} // namespace foundation

#include "moc_SoftwareUpdater.cpp"
