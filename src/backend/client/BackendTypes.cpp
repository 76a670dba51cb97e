/*
 * Turns the account service's JSON into user, identity and session values, and a session back into
 * JSON. Reading a session reads its user, which in turn reads its identities and confirmation
 * times. Missing or mistyped fields mostly become empty or unset values, but a session without
 * both tokens and a user object is refused as a whole.
 */
#include "backend/client/BackendTypes.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace backend::client {

std::optional<QDateTime> parseBackendTimestamp(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}:\d{2})(?:\.(\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // Padded on the right because these are decimal places: "5" becomes "500", "123456" is cut to
    // "123", and no fraction gives "000".
    QString ms = m.captured(3).left(3);
    while (ms.size() < 3)
        ms += u'0';
    // Brings the zone into one form for Qt: "+02" becomes "+02:00" and "+0530" becomes "+05:30". A
    // text without a zone is read as UTC.
    QString zone = m.captured(4);
    if (zone.isEmpty())
        zone = QStringLiteral("Z");
    else if (zone != QLatin1String("Z") && zone.size() == 3)
        zone += QStringLiteral(":00");
    else if (zone != QLatin1String("Z") && !zone.contains(u':'))
        zone.insert(3, u':');
    const QString norm = m.captured(1) + u'T' + m.captured(2) + u'.' + ms + zone;
    QDateTime dt = QDateTime::fromString(norm, Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    return dt.toUTC();
}

// Keeps an absent, null or non-string field apart from an empty string, which counts as a value.
static std::optional<QString> optString(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

BackendIdentity BackendIdentity::fromJson(const QJsonObject &o)
{
    BackendIdentity i;
    i.identityId = o.value(QLatin1String("identity_id")).toString();
    i.id = o.value(QLatin1String("id")).toString();
    i.userId = o.value(QLatin1String("user_id")).toString();
    i.provider = o.value(QLatin1String("provider")).toString();
    i.identityData = o.value(QLatin1String("identity_data")).toObject();
    return i;
}

BackendUser BackendUser::fromJson(const QJsonObject &o)
{
    BackendUser u;
    u.raw = o;
    // A missing or malformed id gives a null QUuid, not an error.
    u.id = QUuid::fromString(o.value(QLatin1String("id")).toString());
    u.email = optString(o, "email");
    u.phone = optString(o, "phone");
    if (auto t = optString(o, "email_confirmed_at"))
        u.emailConfirmedAt = parseBackendTimestamp(*t);
    if (auto t = optString(o, "phone_confirmed_at"))
        u.phoneConfirmedAt = parseBackendTimestamp(*t);
    // Without the array, identities stays unset, which callers can tell from an empty list.
    const QJsonValue ids = o.value(QLatin1String("identities"));
    if (ids.isArray()) {
        QList<BackendIdentity> list;
        for (const QJsonValue &v : ids.toArray())
            list.append(BackendIdentity::fromJson(v.toObject()));
        u.identities = list;
    }
    u.userMetadata = o.value(QLatin1String("user_metadata")).toObject();
    u.appMetadata = o.value(QLatin1String("app_metadata")).toObject();
    u.newEmail = optString(o, "new_email");
    u.newPhone = optString(o, "new_phone");
    return u;
}

std::optional<BackendSession> BackendSession::fromJson(const QJsonObject &o)
{
    BackendSession s;
    s.accessToken = o.value(QLatin1String("access_token")).toString();
    s.refreshToken = o.value(QLatin1String("refresh_token")).toString();
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty())
        return std::nullopt;
    s.tokenType = o.value(QLatin1String("token_type")).toString(QStringLiteral("bearer"));
    s.expiresIn = o.value(QLatin1String("expires_in")).toInteger(3600);
    s.expiresAt = o.value(QLatin1String("expires_at")).toInteger(0);
    // Without a usable expires_at the end is counted from the local clock: read at 1000 with
    // expires_in 3600, it becomes 4600.
    if (s.expiresAt <= 0)
        s.expiresAt = QDateTime::currentSecsSinceEpoch() + s.expiresIn;
    if (!o.value(QLatin1String("user")).isObject())
        return std::nullopt;
    s.user = BackendUser::fromJson(o.value(QLatin1String("user")).toObject());
    return s;
}

// Writes the user as it was received, so fields this client does not read are kept. fromJson reads
// the same names back.
QJsonObject BackendSession::toJson() const
{
    return QJsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_in"), expiresIn},
        {QStringLiteral("expires_at"), expiresAt},
        {QStringLiteral("user"), user.raw},
    };
}

} // namespace backend::client
