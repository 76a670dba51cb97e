#pragma once

// The account API's handler and what its sources share (for the sources of
// auth/ only; other modules use AuthService.h). The handler's parts, one
// source each: AuthRoutes.cpp (the route table, settings, error bodies,
// redirect addresses), AuthAccounts.cpp (users, sessions, the caller),
// AuthTokens.cpp (/token), AuthCodes.cpp (sign-up and the messages with a
// code), AuthVerify.cpp (/verify), AuthUser.cpp (/user, /logout, /settings)
// and DevMailbox.cpp (the development mailbox).

#include "auth/AuthService.h"
#include "core/Jwt.h"
#include "core/Log.h"
#include "core/ServerContext.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

namespace auth {

// The text of a string member ("" when absent or not a string).
QString str(const QJsonObject &o, const char *key);
// Whether a member is present and not null.
bool has(const QJsonObject &o, const char *key);
// Hex SHA-256 of the UTF-8 text (how codes and tokens are stored).
QByteArray sha256(const QString &s);
AuthError err(int status, const char *code, const QString &message);
bool isUuid(const QString &s);
bool validEmail(const QString &e);
bool validPhone(const QString &p);

// One kind of message with a code: which token it stores, which "sent at"
// column limits its frequency, and how the mailbox / link name it.
enum class Kind { Signup, Magiclink, Recovery, EmailChangeNew, EmailChangeCurrent, Sms, PhoneChange, Reauth };

struct KindInfo
{
    const char *tokenType;
    const char *sentColumn;
    const char *mailKind;
    const char *linkType; // nullptr: code only (texts)
    bool sms;
};

KindInfo info(Kind k);

struct Pkce
{
    QString challenge;
    QString method;
    bool active() const { return !challenge.isEmpty(); }
};

// Authenticated caller of a user endpoint.
struct UserCaller
{
    QString userId;
    QString sessionId;
    QJsonObject claims;
};

// Lines for the development mailbox's output, kept per request (on its
// worker thread) and written out only when the request succeeded (its
// transaction committed): dropPendingMail() when a request starts,
// addPendingMail() for each message kept, flushPendingMail() on success.
void dropPendingMail();
void addPendingMail(const QString &recipient, const QString &kind, const QString &code, const QString &link);
void flushPendingMail();

class AuthApi
{
public:
    explicit AuthApi(ServerContext &ctx)
        : m_ctx(ctx), m_s(AuthSettings::fromJson(ctx.config.auth))
    {
    }

    void registerRoutes();

private:
    using Fn = HttpResponse (AuthApi::*)(HttpRequest &);
    void route(const QByteArray &method, const char *path, Fn fn, bool apiKey = true);

    HttpResponse token(HttpRequest &req);
    HttpResponse signup(HttpRequest &req);
    HttpResponse otp(HttpRequest &req);
    HttpResponse verifyPost(HttpRequest &req);
    HttpResponse verifyGet(HttpRequest &req);
    HttpResponse resend(HttpRequest &req);
    HttpResponse recover(HttpRequest &req);
    HttpResponse getUser(HttpRequest &req);
    HttpResponse putUser(HttpRequest &req);
    HttpResponse reauthenticate(HttpRequest &req);
    HttpResponse unlinkIdentity(HttpRequest &req);
    HttpResponse logout(HttpRequest &req);
    bool endSessionOfExpiredToken(const HttpRequest &req);
    HttpResponse settings(HttpRequest &req);
    HttpResponse health(HttpRequest &req);
    HttpResponse mailbox(HttpRequest &req);
    HttpResponse mailboxPage(const QString &to);

    HttpResponse passwordGrant(HttpRequest &req, const QJsonObject &body);
    HttpResponse refreshGrant(HttpRequest &req, const QJsonObject &body);
    HttpResponse pkceGrant(HttpRequest &req, const QJsonObject &body);

    // Helpers (inside a transaction unless noted).
    UserCaller requireUser(const HttpRequest &req, Tx &tx);
    QJsonObject userJson(Tx &tx, const QString &uid);
    QJsonObject issueSession(Tx &tx, const QString &uid, const QString &amrMethod,
                             const QString &existingSession = {});
    void sendCode(Tx &tx, const QString &uid, Kind kind, const QString &recipient,
                  const QString &redirectTo, const Pkce &pkce = {});
    void checkFrequency(Tx &tx, const QString &uid, Kind kind);
    QString createUser(Tx &tx, const QString &email, const QString &phone, const QString &password,
                       const QJsonObject &data, bool confirmed);
    void confirmEmail(Tx &tx, const QString &uid);
    void confirmPhone(Tx &tx, const QString &uid);
    void checkPassword(const QString &password);
    bool banned(Tx &tx, const QString &uid);
    QString redirectTarget(const QString &requested) const;
    Pkce pkceFrom(const QJsonObject &body);
    void passwordFailure(const QString &who);
    bool passwordLimited(const QString &who);

    // Verification of a code or link token. Returns the user and the
    // session's sign-in method, or an interim marker for a half-confirmed
    // e-mail change. Wrong codes count against the stored tokens (committed
    // even though the call fails).
    struct Verified
    {
        QString userId;
        QString amr;
        QString type;
        bool interim = false;
        Pkce pkce;
    };
    std::optional<Verified> verifyCode(Tx &tx, const QString &type, const QString &email,
                                       const QString &phone, const QString &code);
    std::optional<Verified> verifyLink(Tx &tx, const QString &type, const QString &linkToken);
    Verified consume(Tx &tx, const QString &uid, const QString &tokenId, const QString &tokenType,
                     const QString &relatesTo, const QString &verifyType, const Pkce &pkce);

    ServerContext &m_ctx;
    AuthSettings m_s;
    QMutex m_limitMutex;
    QHash<QString, QList<qint64>> m_passwordFailures;
    QList<qint64> m_emailSends, m_smsSends; // for the hourly project-wide quotas
    void countSend(bool sms);
};

} // namespace auth
