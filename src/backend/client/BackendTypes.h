#pragma once

// Value types of the account service: user, identity, session.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace backend::client {

struct BackendIdentity
{
    QString identityId;   // the identity row's own id (what unlinking takes)
    QString id;           // provider-side subject
    QString userId;
    QString provider;     // "email", "phone", ...
    QJsonObject identityData;

    static BackendIdentity fromJson(const QJsonObject &o);
    bool operator==(const BackendIdentity &) const = default;
};

struct BackendUser
{
    QUuid id;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QDateTime> emailConfirmedAt;
    std::optional<QDateTime> phoneConfirmedAt;
    std::optional<QList<BackendIdentity>> identities;
    QJsonObject userMetadata;
    QJsonObject appMetadata;
    std::optional<QString> newEmail;
    std::optional<QString> newPhone;
    QJsonObject raw;      // the object as the server sent it

    static BackendUser fromJson(const QJsonObject &o);
    QJsonObject toJson() const { return raw; }
    bool operator==(const BackendUser &other) const { return raw == other.raw; }
};

struct BackendSession
{
    QString accessToken;
    QString refreshToken;
    QString tokenType = QStringLiteral("bearer");
    qint64 expiresIn = 0;
    qint64 expiresAt = 0;  // Unix seconds
    BackendUser user;

    // Reads the session object of the token endpoints; nullopt when the
    // required fields are missing.
    static std::optional<BackendSession> fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
    bool isExpired(qint64 nowSecs, qint64 marginSecs = 0) const
    {
        return expiresAt <= nowSecs + marginSecs;
    }
    bool operator==(const BackendSession &o) const
    {
        return accessToken == o.accessToken && refreshToken == o.refreshToken
            && expiresAt == o.expiresAt && user == o.user;
    }
};

// Tolerant reading of the services' timestamps (0-9 fraction digits, "Z" or
// an offset); fractions beyond milliseconds are cut.
std::optional<QDateTime> parseBackendTimestamp(const QString &text);

} // namespace backend::client
