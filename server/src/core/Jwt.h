#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// HS256 JSON Web Tokens, signed and verified with the project secret.
namespace jwt {

QByteArray base64Url(const QByteArray &raw);
QByteArray fromBase64Url(const QByteArray &text, bool *ok = nullptr);

// Header {"alg":"HS256","typ":"JWT"}; the claims are written as given.
QByteArray sign(const QJsonObject &claims, const QByteArray &secret);

struct Result
{
    enum class Status { Ok, Expired, Invalid };
    Status status = Status::Invalid;
    // Short reason for Invalid/Expired in the wording PostgREST uses
    // ("JWT expired", "JWT cryptographic operation failed", ...).
    QString error;
    QJsonObject claims;
    bool ok() const { return status == Status::Ok; }
};

// Checks the shape, the algorithm (HS256 only), the signature (constant
// time) and "exp" (an integer in the future, when present). The claims are
// returned for Expired too so callers can tell who it was.
Result verify(const QByteArray &token, const QByteArray &secret);

// Cryptographically random text of the given length over [a-z0-9].
QByteArray randomToken(int length);
// Random bytes as lower-case hex.
QByteArray randomHex(int bytes);

} // namespace jwt
