#include "foundation/SoftwareUpdater.h"

#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"


namespace {
const QString kAutoCheckKey = QStringLiteral("updater.automaticallyChecksForUpdates");
const QString kAutoDownloadKey = QStringLiteral("updater.automaticallyDownloadsUpdates");
}

SoftwareUpdater::SoftwareUpdater(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const
{
    return m_defaults.boolValue(kAutoCheckKey).value_or(false);
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_defaults.setBool(kAutoCheckKey, on);
}

bool SoftwareUpdater::automaticallyDownloadsUpdates() const
{
    return m_defaults.boolValue(kAutoDownloadKey).value_or(false);
}

void SoftwareUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    m_defaults.setBool(kAutoDownloadKey, on);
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
    const QString message = noSourceMessage();
    setCanCheck(true);
    Q_EMIT checkFinished(message);
}

SoftwareUpdaterController::SoftwareUpdaterController(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_updater(new SoftwareUpdater(defaults, this))
{
}
