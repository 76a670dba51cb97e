#include "cloudsync/SyncContext.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"

namespace cloudsync {

backend::client::BackendClient *SyncContext::backend() const
{
    return client ? client : backend::client::BackendClient::instance();
}

backend::SyncStatus &SyncContext::syncStatus() const
{
    return status ? *status : backend::SyncStatus::instance();
}

QDateTime SyncContext::now() const
{
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

QString webAppAddress()
{
    QString origin = QStringLiteral(KORVANA_WEB_ORIGIN);
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

QString siteRegistrationNumber()
{
    return QStringLiteral(KORVANA_SITE_REGISTRATION);
}

QString siteRegistrationAddress()
{
    return QStringLiteral(KORVANA_SITE_REGISTRATION_URL);
}

} // namespace cloudsync
