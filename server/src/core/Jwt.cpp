/*
 * Makes and checks HS256 JSON Web Tokens, and draws random strings from the system generator. A
 * token is three base64url parts joined by dots, and its MAC covers the first two as encoded text.
 * Verification recomputes that MAC over the received text and releases the claims only once it
 * matches, then looks at the expiry. The functions share no mutable state.
 */
#include "core/Jwt.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace jwt {

QByteArray base64Url(const QByteArray &raw)
{
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// `ok` may be null; when given, it becomes false if the text does not decode.
QByteArray fromBase64Url(const QByteArray &text, bool *ok)
{
    auto r = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding
                                                      | QByteArray::AbortOnBase64DecodingErrors);
    if (ok)
        *ok = bool(r);
    return r.decoded;
}

static QByteArray mac(const QByteArray &data, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(data, secret, QCryptographicHash::Sha256);
}

QByteArray sign(const QJsonObject &claims, const QByteArray &secret)
{
    static const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray input = header + '.' + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return input + '.' + base64Url(mac(input, secret));
}

// The differences of all bytes are gathered before the result is read, so the time taken does not
// tell where the first mismatch lies. Only a difference in length returns early.
static bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Result verify(const QByteArray &token, const QByteArray &secret)
{
    Result r;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) {
        r.error = QStringLiteral("Expected 3 parts in JWT; got %1").arg(parts.size());
        return r;
    }
    bool ok1 = false, ok2 = false, ok3 = false;
    const QByteArray headerJson = fromBase64Url(parts[0], &ok1);
    const QByteArray payloadJson = fromBase64Url(parts[1], &ok2);
    const QByteArray signature = fromBase64Url(parts[2], &ok3);
    const QJsonDocument header = QJsonDocument::fromJson(headerJson);
    const QJsonDocument payload = QJsonDocument::fromJson(payloadJson);
    if (!ok1 || !ok2 || !ok3 || !header.isObject() || !payload.isObject()) {
        r.error = QStringLiteral("JWT cryptographic operation failed");
        return r;
    }
    // The algorithm is pinned: the token's own header cannot choose another, such as "none".
    if (header.object().value(QLatin1String("alg")).toString() != QLatin1String("HS256")) {
        r.error = QStringLiteral("JWT cryptographic operation failed");
        return r;
    }
    // Taken as received, since JSON written out again could differ in bytes from what was signed.
    const QByteArray input = parts[0] + '.' + parts[1];
    if (secret.isEmpty() || !equalConstantTime(mac(input, secret), signature)) {
        r.error = QStringLiteral("JWT cryptographic operation failed");
        return r;
    }
    // From here the claims are filled in, even when the result is an expired token.
    r.claims = payload.object();
    const QJsonValue exp = r.claims.value(QLatin1String("exp"));
    // A token without "exp" does not expire. Fractions are cut off, and the named second itself
    // counts as expired: 1000.9 passes at 999 and fails at 1000.
    if (!exp.isUndefined()) {
        if (!exp.isDouble()) {
            r.error = QStringLiteral("JWT cryptographic operation failed");
            return r;
        }
        if (qint64(exp.toDouble()) <= QDateTime::currentSecsSinceEpoch()) {
            r.status = Result::Status::Expired;
            r.error = QStringLiteral("JWT expired");
            return r;
        }
    }
    r.status = Result::Status::Ok;
    return r;
}

QByteArray randomToken(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out(length, Qt::Uninitialized);
    auto *gen = QRandomGenerator::system();
    // 36 is the alphabet's length without its closing '\0'.
    for (int i = 0; i < length; ++i)
        out[i] = alphabet[gen->bounded(36)];
    return out;
}

// The result has two characters per byte: 16 bytes give 32.
QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    auto *gen = QRandomGenerator::system();
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(gen->bounded(256));
    return raw.toHex();
}

} // namespace jwt
