/*
 * Supplies what a sync operation falls back on when its context leaves something unset, and the
 * web addresses that come from the build or the environment. The fallback is looked up at each
 * call and not stored, so a context with null members follows the shared client, status and clock.
 * Addresses lose their trailing slashes here, so callers can append a path that begins with one.
 */
#include "cloudsync/SyncContext.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"

#include <QUrl>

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

namespace {

QString withoutTrailingSlash(QString origin)
{
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

// An http(s) address with a host and nothing after it but an optional "/".
bool isWebOrigin(const QString &address)
{
    const QUrl u(address, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !u.host().isEmpty()
           && u.userInfo().isEmpty() && (u.path().isEmpty() || u.path() == QLatin1String("/")) && !u.hasQuery()
           && !u.hasFragment();
}

} // namespace

QString hostedWebAppAddress()
{
    return withoutTrailingSlash(QStringLiteral(KORVANA_WEB_ORIGIN));
}

QString webAppAddress()
{
    const QString configured = qEnvironmentVariable("KORVANA_WEB_URL").trimmed();
    if (!configured.isEmpty() && isWebOrigin(configured))
        return withoutTrailingSlash(configured);
    return hostedWebAppAddress();
}

QString siteAddress()
{
    return withoutTrailingSlash(QStringLiteral(KORVANA_SITE_URL));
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
