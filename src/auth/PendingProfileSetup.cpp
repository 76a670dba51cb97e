/*
 * Records an owed set-up in the shared Settings as a flag and an address, and matches it against
 * the signed-in account.
 */
#include "auth/PendingProfileSetup.h"

#include "foundation/Settings.h"

using namespace foundation;

namespace auth::pendingProfileSetup {

void set(const QString &email)
{
    Settings &s = Settings::instance();
    // The address first: whoever follows the flag sees whose set-up it is.
    s.setString(QLatin1String(emailKey), email);
    s.setBool(QLatin1String(key), true);
}

void clear()
{
    Settings &s = Settings::instance();
    // The reverse of set(): the flag falls first, so it is not seen without its address.
    s.setBool(QLatin1String(key), false);
    s.remove(QLatin1String(emailKey));
}

bool isPendingFor(const std::optional<QString> &sessionEmail, bool hasSession)
{
    const Settings &s = Settings::instance();
    if (!s.boolean(QLatin1String(key)))
        return false;
    const auto email = s.stringValue(QLatin1String(emailKey));
    // Without a stored address or a session there is nothing to compare, and the flag decides.
    if (!email || email->isEmpty() || !hasSession)
        return true;
    // An account without an address compares as empty and cannot match.
    return sessionEmail.value_or(QString()).compare(*email, Qt::CaseInsensitive) == 0;
}

} // namespace auth::pendingProfileSetup
