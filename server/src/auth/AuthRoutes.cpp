// /auth/v1 — the account API, and GET /__dev/mailbox in development mode.

#include "auth/AuthService.h"
#include "core/Jwt.h"
#include "core/Log.h"
#include "core/ServerContext.h"
#include "modules.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <optional>

#include <unistd.h>

namespace {

// ---- development mailbox output -------------------------------------------------

struct MailboxLine
{
    QString recipient;
    QString kind;
    QString code;
    QString link;
};

int g_mailboxFd = -1;
QMutex g_mailboxMutex;
// Entries of the request running on this thread; written out only when the
// request succeeded (its transaction committed).
thread_local QList<MailboxLine> t_pendingMail;

void flushPendingMail()
{
    if (t_pendingMail.isEmpty())
        return;
    QByteArray out;
    for (const MailboxLine &m : std::as_const(t_pendingMail)) {
        out += "mailbox: " + m.recipient.toUtf8() + "  " + m.kind.toUtf8() + "  code " + m.code.toUtf8();
        if (!m.link.isEmpty())
            out += "  link " + m.link.toUtf8();
        out += '\n';
    }
    t_pendingMail.clear();
    QMutexLocker lock(&g_mailboxMutex);
    if (g_mailboxFd >= 0) {
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(g_mailboxFd, out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                break; // the terminal is gone: nothing to do about it
            done += n;
        }
    }
}

bool isLoopbackPeer(const QString &address)
{
    const QHostAddress a(address);
    return a.isLoopback();
}

bool isLoopbackHost(const QByteArray &hostHeader)
{
    QByteArray host = hostHeader.trimmed().toLower();
    if (host.startsWith('[')) {
        const qsizetype end = host.indexOf(']');
        host = end > 0 ? host.mid(1, end - 1) : QByteArray();
    } else if (host.contains(':')) {
        host = host.left(host.indexOf(':'));
    }
    return host == "localhost" || QHostAddress(QString::fromLatin1(host)).isLoopback();
}

QString str(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

bool has(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

QByteArray sha256(const QString &s)
{
    return QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha256).toHex();
}

AuthError err(int status, const char *code, const QString &message)
{
    return AuthError{status, QLatin1String(code), message, {}};
}

bool isUuid(const QString &s)
{
    static const QRegularExpression re(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return re.match(s).hasMatch();
}

bool validEmail(const QString &e)
{
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return e.size() <= 255 && re.match(e).hasMatch();
}

bool validPhone(const QString &p)
{
    static const QRegularExpression re(QStringLiteral("^[1-9][0-9]{6,14}$"));
    return re.match(p).hasMatch();
}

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

KindInfo info(Kind k)
{
    switch (k) {
    case Kind::Signup: return {"confirmation", "confirmation_sent_at", "signup", "signup", false};
    case Kind::Magiclink: return {"magiclink", "recovery_sent_at", "magiclink", "magiclink", false};
    case Kind::Recovery: return {"recovery", "recovery_sent_at", "recovery", "recovery", false};
    case Kind::EmailChangeNew: return {"email_change_new", "email_change_sent_at", "email_change", "email_change", false};
    case Kind::EmailChangeCurrent: return {"email_change_current", "email_change_sent_at", "email_change", "email_change", false};
    case Kind::Sms: return {"phone_confirmation", "confirmation_sent_at", "sms", nullptr, true};
    case Kind::PhoneChange: return {"phone_change", "phone_change_sent_at", "phone_change", nullptr, true};
    case Kind::Reauth: return {"reauthentication", "reauthentication_sent_at", "reauthentication", nullptr, false};
    }
    return {};
}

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

// ---------------------------------------------------------------------------

void AuthApi::route(const QByteArray &method, const char *path, Fn fn, bool apiKey)
{
    m_ctx.router.add(method, QLatin1String(path), [this, fn](HttpRequest &req) {
        HttpResponse res;
        t_pendingMail.clear();
        try {
            res = (this->*fn)(req);
            flushPendingMail();
        } catch (const AuthError &e) {
            res = authErrorResponse(req, e);
        } catch (const DbError &e) {
            klog::warn(QStringLiteral("auth: database error %1 %2")
                           .arg(QString::fromLatin1(e.error.sqlstate), e.error.message));
            res = authErrorResponse(req, err(500, "unexpected_failure",
                                             QStringLiteral("Unexpected failure, please check server logs for more information")));
        }
        if (!req.header("x-supabase-api-version").isEmpty())
            res.header("X-Supabase-Api-Version", "2024-01-01");
        return res;
    }, RouteOptions{apiKey});
}

void AuthApi::registerRoutes()
{
    route("POST", "/auth/v1/token", &AuthApi::token);
    route("POST", "/auth/v1/signup", &AuthApi::signup);
    route("POST", "/auth/v1/otp", &AuthApi::otp);
    route("POST", "/auth/v1/magiclink", &AuthApi::otp);
    route("POST", "/auth/v1/verify", &AuthApi::verifyPost);
    // E-mail links are opened without a key.
    route("GET", "/auth/v1/verify", &AuthApi::verifyGet, false);
    route("POST", "/auth/v1/resend", &AuthApi::resend);
    route("POST", "/auth/v1/recover", &AuthApi::recover);
    route("GET", "/auth/v1/user", &AuthApi::getUser);
    route("PUT", "/auth/v1/user", &AuthApi::putUser);
    route("GET", "/auth/v1/reauthenticate", &AuthApi::reauthenticate);
    route("DELETE", "/auth/v1/user/identities/{id}", &AuthApi::unlinkIdentity);
    route("POST", "/auth/v1/logout", &AuthApi::logout);
    route("GET", "/auth/v1/settings", &AuthApi::settings);
    route("GET", "/auth/v1/health", &AuthApi::health);
    if (m_ctx.config.devMode)
        route("GET", "/__dev/mailbox", &AuthApi::mailbox, false);
}

// ---- helpers --------------------------------------------------------------

QJsonObject AuthApi::userJson(Tx &tx, const QString &uid)
{
    const PgResult r = tx.exec("select auth.user_json($1::uuid)", {uid});
    return r.json(0, 0).toObject();
}

QJsonObject AuthApi::issueSession(Tx &tx, const QString &uid, const QString &amrMethod,
                                  const QString &existingSession)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QString sessionId = existingSession;
    QJsonArray amr;
    if (sessionId.isEmpty()) {
        amr.append(QJsonObject{{QStringLiteral("method"), amrMethod}, {QStringLiteral("timestamp"), now}});
        const PgResult s = tx.exec("insert into auth.sessions(user_id, amr) values ($1::uuid, $2::jsonb) returning id",
                                   {uid, amr});
        sessionId = s.text(0, 0);
        tx.exec("update auth.users set last_sign_in_at = now(), updated_at = now() where id = $1::uuid", {uid});
    } else {
        const PgResult s = tx.exec("update auth.sessions set refreshed_at = now(), updated_at = now()"
                                   " where id = $1::uuid returning amr", {sessionId});
        amr = s.json(0, 0).toArray();
    }
    const QByteArray refresh = jwt::randomToken(24);
    tx.exec("insert into auth.refresh_tokens(token_hash, user_id, session_id) values ($1, $2::uuid, $3::uuid)",
            {sha256(QString::fromLatin1(refresh)), uid, sessionId});

    const QJsonObject user = userJson(tx, uid);
    const qint64 exp = now + m_s.jwtExpiry;
    QJsonObject claims{
        {QStringLiteral("iss"), m_ctx.apiUrl() + QStringLiteral("/auth/v1")},
        {QStringLiteral("sub"), uid},
        {QStringLiteral("aud"), user.value(QLatin1String("aud")).toString()},
        {QStringLiteral("exp"), exp},
        {QStringLiteral("iat"), now},
        {QStringLiteral("email"), user.value(QLatin1String("email")).toString()},
        {QStringLiteral("phone"), user.value(QLatin1String("phone")).toString()},
        {QStringLiteral("app_metadata"), user.value(QLatin1String("app_metadata"))},
        {QStringLiteral("user_metadata"), user.value(QLatin1String("user_metadata"))},
        {QStringLiteral("role"), user.value(QLatin1String("role")).toString()},
        {QStringLiteral("aal"), QStringLiteral("aal1")},
        {QStringLiteral("amr"), amr},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("is_anonymous"), user.value(QLatin1String("is_anonymous")).toBool()},
    };
    return QJsonObject{
        {QStringLiteral("access_token"), QString::fromLatin1(jwt::sign(claims, m_ctx.config.jwtSecret))},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), m_s.jwtExpiry},
        {QStringLiteral("expires_at"), exp},
        {QStringLiteral("refresh_token"), QString::fromLatin1(refresh)},
        {QStringLiteral("user"), user},
    };
}

void AuthApi::checkFrequency(Tx &tx, const QString &uid, Kind kind)
{
    const KindInfo ki = info(kind);
    const PgResult r = tx.exec(QByteArray("select extract(epoch from now() - ") + ki.sentColumn
                                   + ")::float8 from auth.users where id = $1::uuid",
                               {uid});
    if (r.rowCount() == 0 || r.isNull(0, 0))
        return;
    const double elapsed = r.text(0, 0).toDouble();
    if (elapsed < m_s.resendInterval) {
        const int left = qMax(1, int(std::ceil(m_s.resendInterval - elapsed)));
        throw err(429, ki.sms ? "over_sms_send_rate_limit" : "over_email_send_rate_limit",
                  QStringLiteral("For security purposes, you can only request this after %1 seconds.").arg(left));
    }
}

void AuthApi::countSend(bool sms)
{
    QMutexLocker lock(&m_limitMutex);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<qint64> &list = sms ? m_smsSends : m_emailSends;
    list.removeIf([now](qint64 t) { return t < now - 3600; });
    if (list.size() >= (sms ? m_s.smsSendsPerHour : m_s.emailSendsPerHour)) {
        if (sms)
            throw err(429, "over_sms_send_rate_limit", QStringLiteral("SMS rate limit exceeded"));
        throw err(429, "over_email_send_rate_limit", QStringLiteral("email rate limit exceeded"));
    }
    list.append(now);
}

void AuthApi::sendCode(Tx &tx, const QString &uid, Kind kind, const QString &recipient,
                       const QString &redirectTo, const Pkce &pkce)
{
    const KindInfo ki = info(kind);
    countSend(ki.sms || (kind == Kind::Reauth && !recipient.contains(QLatin1Char('@'))));
    QString code = m_s.testOtp.value(recipient).toString();
    if (code.isEmpty()) {
        qint64 mod = 1;
        for (int i = 0; i < m_s.otpLength; ++i)
            mod *= 10;
        code = QString::number(QRandomGenerator::system()->bounded(mod)).rightJustified(m_s.otpLength, QLatin1Char('0'));
    }
    QString link;
    QVariant linkHash;
    if (ki.linkType) {
        const QString linkToken = (pkce.active() ? QStringLiteral("pkce_") : QString())
            + QString::fromLatin1(jwt::randomHex(20));
        linkHash = sha256(linkToken);
        link = m_ctx.apiUrl() + QStringLiteral("/auth/v1/verify?token=") + linkToken
            + QStringLiteral("&type=") + QLatin1String(ki.linkType) + QStringLiteral("&redirect_to=")
            + QString::fromLatin1(QUrl::toPercentEncoding(redirectTarget(redirectTo)));
    }
    const int expiry = ki.sms ? m_s.smsOtpExpiry : m_s.emailOtpExpiry;
    tx.exec("delete from auth.one_time_tokens where user_id = $1::uuid and token_type = $2", {uid, QLatin1String(ki.tokenType)});
    tx.exec("insert into auth.one_time_tokens(user_id, token_type, relates_to, code_hash, link_hash,"
            " code_challenge, code_challenge_method, expires_at)"
            " values ($1::uuid, $2, $3, $4, $5, $6, $7, now() + make_interval(secs => $8::int))",
            {uid, QLatin1String(ki.tokenType), recipient, sha256(code), linkHash,
             pkce.active() ? QVariant(pkce.challenge) : QVariant(),
             pkce.active() ? QVariant(pkce.method) : QVariant(), expiry});
    tx.exec(QByteArray("update auth.users set ") + ki.sentColumn + " = now() where id = $1::uuid", {uid});
    if (m_ctx.config.devMode) {
        tx.exec("insert into auth.mailbox(recipient, kind, code, link) values ($1, $2, $3, $4)",
                {recipient, QLatin1String(ki.mailKind), code, link.isEmpty() ? QVariant() : QVariant(link)});
        t_pendingMail.append({recipient, QLatin1String(ki.mailKind), code, link});
        klog::info(QStringLiteral("auth: %1 message kept in the development mailbox").arg(QLatin1String(ki.mailKind)));
    } else {
        klog::warn(QStringLiteral("auth: no mail or text transport is configured; a %1 message was dropped")
                       .arg(QLatin1String(ki.mailKind)));
    }
}

QString AuthApi::redirectTarget(const QString &requested) const
{
    if (requested.isEmpty())
        return m_s.siteUrl;
    QStringList allowed = m_s.redirectAllowList;
    allowed.append(m_s.siteUrl);
    return redirectAllowed(requested, allowed) ? requested : m_s.siteUrl;
}

Pkce AuthApi::pkceFrom(const QJsonObject &body)
{
    Pkce p;
    p.challenge = str(body, "code_challenge");
    p.method = str(body, "code_challenge_method").toLower();
    if (p.challenge.isEmpty())
        return {};
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    if (!re.match(p.challenge).hasMatch())
        throw err(400, "validation_failed", QStringLiteral("code challenge has to be between 43 and 128 characters"));
    if (p.method.isEmpty())
        p.method = QStringLiteral("s256");
    if (p.method != QLatin1String("s256") && p.method != QLatin1String("plain"))
        throw err(400, "validation_failed", QStringLiteral("code challenge method not supported"));
    return p;
}

QString AuthApi::createUser(Tx &tx, const QString &email, const QString &phone, const QString &password,
                            const QJsonObject &data, bool confirmed)
{
    const QString provider = email.isEmpty() ? QStringLiteral("phone") : QStringLiteral("email");
    const QJsonObject app{{QStringLiteral("provider"), provider},
                          {QStringLiteral("providers"), QJsonArray{provider}}};
    const PgResult r = tx.exec(
        "insert into auth.users(email, phone, encrypted_password, raw_app_meta_data, raw_user_meta_data)"
        " values ($1, $2, case when $3::text is null then null else extensions.crypt($3, extensions.gen_salt('bf')) end,"
        " $4::jsonb, $5::jsonb) returning id",
        {email.isEmpty() ? QVariant() : QVariant(email), phone.isEmpty() ? QVariant() : QVariant(phone),
         password.isEmpty() ? QVariant() : QVariant(password), app, data});
    const QString uid = r.text(0, 0);
    QJsonObject identity{{QStringLiteral("sub"), uid},
                         {QStringLiteral("email_verified"), false},
                         {QStringLiteral("phone_verified"), false}};
    if (!email.isEmpty())
        identity.insert(QStringLiteral("email"), email);
    if (!phone.isEmpty())
        identity.insert(QStringLiteral("phone"), phone);
    tx.exec("insert into auth.identities(provider_id, user_id, identity_data, provider)"
            " values ($1::uuid::text, $1::uuid, $2::jsonb, $3)", {uid, identity, provider});
    if (confirmed) {
        if (!email.isEmpty())
            confirmEmail(tx, uid);
        else
            confirmPhone(tx, uid);
    }
    return uid;
}

void AuthApi::confirmEmail(Tx &tx, const QString &uid)
{
    tx.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()),"
            " raw_user_meta_data = raw_user_meta_data || '{\"email_verified\": true}'::jsonb,"
            " updated_at = now() where id = $1::uuid", {uid});
    tx.exec("update auth.identities set identity_data = identity_data || '{\"email_verified\": true}'::jsonb,"
            " updated_at = now() where user_id = $1::uuid and provider = 'email'", {uid});
}

void AuthApi::confirmPhone(Tx &tx, const QString &uid)
{
    tx.exec("update auth.users set phone_confirmed_at = coalesce(phone_confirmed_at, now()),"
            " updated_at = now() where id = $1::uuid", {uid});
    tx.exec("update auth.identities set identity_data = identity_data || '{\"phone_verified\": true}'::jsonb,"
            " updated_at = now() where user_id = $1::uuid and provider = 'phone'", {uid});
}

void AuthApi::checkPassword(const QString &password)
{
    if (password.size() < 6) {
        AuthError e = err(422, "weak_password", QStringLiteral("Password should be at least 6 characters."));
        e.extra.insert(QStringLiteral("weak_password"), QJsonObject{{QStringLiteral("reasons"), QJsonArray{QStringLiteral("length")}}});
        throw e;
    }
    if (password.toUtf8().size() > 72)
        throw err(400, "validation_failed", QStringLiteral("Password cannot be longer than 72 characters"));
}

bool AuthApi::banned(Tx &tx, const QString &uid)
{
    return tx.exec("select 1 from auth.users where id = $1::uuid and banned_until > now()", {uid}).rowCount() > 0;
}

bool AuthApi::passwordLimited(const QString &who)
{
    QMutexLocker lock(&m_limitMutex);
    const qint64 cutoff = QDateTime::currentSecsSinceEpoch() - 300;
    QList<qint64> &list = m_passwordFailures[who];
    list.removeIf([cutoff](qint64 t) { return t < cutoff; });
    return list.size() >= m_s.passwordFailuresPerWindow;
}

void AuthApi::passwordFailure(const QString &who)
{
    QMutexLocker lock(&m_limitMutex);
    m_passwordFailures[who].append(QDateTime::currentSecsSinceEpoch());
}

UserCaller AuthApi::requireUser(const HttpRequest &req, Tx &tx)
{
    const Caller &c = req.caller;
    if (c.token == Caller::Token::None)
        throw err(401, "no_authorization", QStringLiteral("This endpoint requires a valid Bearer token"));
    if (c.token == Caller::Token::Expired)
        throw err(403, "bad_jwt", QStringLiteral("invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired"));
    if (c.token == Caller::Token::Invalid)
        throw err(403, "bad_jwt", QStringLiteral("invalid JWT: unable to parse or verify signature, %1").arg(c.tokenError));
    UserCaller u;
    u.claims = c.claims;
    u.userId = c.claims.value(QLatin1String("sub")).toString().toLower();
    if (u.userId.isEmpty())
        throw err(403, "bad_jwt", QStringLiteral("invalid claim: missing sub claim"));
    if (!isUuid(u.userId))
        throw err(400, "bad_jwt", QStringLiteral("invalid claim: sub claim must be a UUID"));
    if (c.claims.value(QLatin1String("aud")).toString() != QLatin1String("authenticated"))
        throw err(400, "validation_failed", QStringLiteral("Token audience doesn't match request audience"));
    if (tx.exec("select 1 from auth.users where id = $1::uuid", {u.userId}).rowCount() == 0)
        throw err(403, "user_not_found", QStringLiteral("User from sub claim in JWT does not exist"));
    u.sessionId = c.claims.value(QLatin1String("session_id")).toString().toLower();
    if (!u.sessionId.isEmpty()
        && (!isUuid(u.sessionId)
            || tx.exec("select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid",
                       {u.sessionId, u.userId}).rowCount() == 0))
        throw err(403, "session_not_found", QStringLiteral("Session from session_id claim in JWT does not exist"));
    return u;
}

// ---- token ------------------------------------------------------------------

HttpResponse AuthApi::token(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString grant = req.queryValue(QStringLiteral("grant_type"));
    if (grant == QLatin1String("password"))
        return passwordGrant(req, body);
    if (grant == QLatin1String("refresh_token"))
        return refreshGrant(req, body);
    if (grant == QLatin1String("pkce"))
        return pkceGrant(req, body);
    throw err(400, "invalid_credentials", QStringLiteral("unsupported_grant_type"));
}

HttpResponse AuthApi::passwordGrant(HttpRequest &, const QJsonObject &body)
{
    const QString email = normalizeEmail(str(body, "email"));
    const QString phone = normalizePhone(str(body, "phone"));
    const QString password = str(body, "password");
    if (!email.isEmpty() && !phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Only an email address or phone number should be provided on login."));
    if (email.isEmpty() && phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("missing email or phone"));
    const QString who = email.isEmpty() ? phone : email;
    if (passwordLimited(who))
        throw err(429, "over_request_rate_limit", QStringLiteral("Request rate limit reached"));

    QJsonObject session;
    bool failed = false;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const PgResult r = email.isEmpty()
            ? tx.exec("select id, encrypted_password is not null and encrypted_password = extensions.crypt($2, encrypted_password),"
                      " phone_confirmed_at is not null, banned_until > now() from auth.users where phone = $1",
                      {phone, password})
            : tx.exec("select id, encrypted_password is not null and encrypted_password = extensions.crypt($2, encrypted_password),"
                      " email_confirmed_at is not null, banned_until > now() from auth.users where email = $1",
                      {email, password});
        if (r.rowCount() == 0 || r.text(0, 1) != QLatin1String("t")) {
            failed = true;
            return;
        }
        const QString uid = r.text(0, 0);
        if (r.text(0, 3) == QLatin1String("t"))
            throw err(400, "user_banned", QStringLiteral("User is banned"));
        if (r.text(0, 2) != QLatin1String("t")) {
            if (email.isEmpty() && !m_s.smsAutoconfirm)
                throw err(400, "phone_not_confirmed", QStringLiteral("Phone not confirmed"));
            if (!email.isEmpty() && !m_s.mailerAutoconfirm)
                throw err(400, "email_not_confirmed", QStringLiteral("Email not confirmed"));
        }
        tx.exec("update auth.identities set last_sign_in_at = now() where user_id = $1::uuid and provider = $2",
                {uid, email.isEmpty() ? QStringLiteral("phone") : QStringLiteral("email")});
        session = issueSession(tx, uid, QStringLiteral("password"));
    });
    if (failed) {
        passwordFailure(who);
        throw err(400, "invalid_credentials", QStringLiteral("Invalid login credentials"));
    }
    return HttpResponse::json(200, session);
}

HttpResponse AuthApi::refreshGrant(HttpRequest &, const QJsonObject &body)
{
    const QString token = str(body, "refresh_token");
    if (token.size() < 12)
        throw err(400, "validation_failed", QStringLiteral("Refresh token is not valid"));
    QJsonObject session;
    std::optional<AuthError> deferred;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const PgResult r = tx.exec(
            "select t.id, t.user_id, t.session_id, t.revoked,"
            " extract(epoch from now() - t.updated_at)::float8, s.id is not null"
            " from auth.refresh_tokens t left join auth.sessions s on s.id = t.session_id"
            " where t.token_hash = $1 for update of t", {sha256(token)});
        if (r.rowCount() == 0)
            throw err(400, "refresh_token_not_found", QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        const QString tokenId = r.text(0, 0), uid = r.text(0, 1), sid = r.text(0, 2);
        if (r.text(0, 5) != QLatin1String("t"))
            throw err(400, "session_not_found", QStringLiteral("Invalid Refresh Token: No Valid Session Found"));
        // One refresh at a time per session.
        tx.exec("select 1 from auth.sessions where id = $1::uuid for update", {sid});
        if (banned(tx, uid))
            throw err(400, "user_banned", QStringLiteral("Invalid Refresh Token: User Banned"));
        if (r.text(0, 3) == QLatin1String("t")) {
            if (r.text(0, 4).toDouble() > m_s.refreshReuseInterval) {
                // A token used twice outside the grace period: the session is
                // treated as stolen and ended.
                tx.exec("delete from auth.sessions where id = $1::uuid", {sid});
                deferred = err(400, "refresh_token_already_used", QStringLiteral("Invalid Refresh Token: Already Used"));
                return;
            }
        }
        tx.exec("update auth.refresh_tokens set revoked = true, updated_at = now()"
                " where session_id = $1::uuid and (not revoked or id = $2::bigint)", {sid, tokenId});
        session = issueSession(tx, uid, QString(), sid);
        tx.exec("update auth.refresh_tokens set parent_id = $1::bigint where token_hash = $2",
                {tokenId, sha256(session.value(QLatin1String("refresh_token")).toString())});
    });
    if (deferred)
        throw *deferred;
    return HttpResponse::json(200, session);
}

HttpResponse AuthApi::pkceGrant(HttpRequest &, const QJsonObject &body)
{
    const QString code = str(body, "auth_code");
    const QString verifier = str(body, "code_verifier");
    if (code.isEmpty() || verifier.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
    QJsonObject session;
    std::optional<AuthError> deferred;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        if (!isUuid(code))
            throw err(404, "flow_state_not_found", QStringLiteral("invalid flow state, no valid flow state found"));
        const PgResult r = tx.exec("delete from auth.flow_state where id = $1::uuid returning user_id,"
                                   " code_challenge, code_challenge_method, authentication_method,"
                                   " created_at < now() - interval '300 seconds'", {code});
        if (r.rowCount() == 0)
            throw err(404, "flow_state_not_found", QStringLiteral("invalid flow state, no valid flow state found"));
        if (r.text(0, 4) == QLatin1String("t")) {
            deferred = err(422, "flow_state_expired", QStringLiteral("Flow state has expired"));
            return;
        }
        const QString challenge = r.text(0, 1), method = r.text(0, 2);
        const QString computed = method == QLatin1String("plain")
            ? verifier
            : QString::fromLatin1(jwt::base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
        if (computed != challenge) {
            deferred = err(400, "bad_code_verifier", QStringLiteral("code challenge does not match previously saved code verifier"));
            return;
        }
        session = issueSession(tx, r.text(0, 0), r.text(0, 3));
    });
    if (deferred)
        throw *deferred;
    return HttpResponse::json(200, session);
}

// ---- signup / otp -----------------------------------------------------------

HttpResponse AuthApi::signup(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString email = normalizeEmail(str(body, "email"));
    const QString phone = normalizePhone(str(body, "phone"));
    const QString password = str(body, "password");
    const QJsonObject data = body.value(QLatin1String("data")).toObject();
    if (!email.isEmpty() && !phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Only an email address or phone number should be provided on signup."));
    if (email.isEmpty() && phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("To signup, please provide your email"));
    if (!email.isEmpty() && !validEmail(email))
        throw err(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    if (!phone.isEmpty() && !validPhone(phone))
        throw err(400, "validation_failed", QStringLiteral("Invalid phone number format (E.164 required)"));
    if (password.isEmpty())
        throw err(422, "validation_failed", QStringLiteral("Signup requires a valid password"));
    checkPassword(password);
    const bool autoconfirm = email.isEmpty() ? m_s.smsAutoconfirm : m_s.mailerAutoconfirm;
    const Pkce pkce = pkceFrom(body);
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));

    QJsonObject out;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const PgResult r = email.isEmpty()
            ? tx.exec("select id, phone_confirmed_at is not null from auth.users where phone = $1", {phone})
            : tx.exec("select id, email_confirmed_at is not null from auth.users where email = $1", {email});
        QString uid;
        if (r.rowCount() > 0) {
            uid = r.text(0, 0);
            if (r.text(0, 1) == QLatin1String("t")) {
                if (autoconfirm)
                    throw err(422, "user_already_exists", QStringLiteral("User already registered"));
                // Confirmations on: answer like a fresh sign-up without
                // revealing the account.
                const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
                out = QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                  {QStringLiteral("aud"), QStringLiteral("authenticated")},
                                  {QStringLiteral("role"), QStringLiteral("authenticated")},
                                  {QStringLiteral("email"), email},
                                  {QStringLiteral("phone"), phone},
                                  {QStringLiteral("confirmation_sent_at"), now},
                                  {QStringLiteral("app_metadata"), QJsonObject{{QStringLiteral("provider"), email.isEmpty() ? QStringLiteral("phone") : QStringLiteral("email")}}},
                                  {QStringLiteral("user_metadata"), QJsonObject{}},
                                  {QStringLiteral("identities"), QJsonArray{}},
                                  {QStringLiteral("created_at"), now},
                                  {QStringLiteral("updated_at"), now},
                                  {QStringLiteral("is_anonymous"), false}};
                return;
            }
            tx.exec("update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf')),"
                    " raw_user_meta_data = raw_user_meta_data || $3::jsonb, updated_at = now() where id = $1::uuid",
                    {uid, password, data});
        } else {
            uid = createUser(tx, email, phone, password, data, autoconfirm);
        }
        if (autoconfirm) {
            out = issueSession(tx, uid, QStringLiteral("password"));
            return;
        }
        const Kind kind = email.isEmpty() ? Kind::Sms : Kind::Signup;
        checkFrequency(tx, uid, kind);
        sendCode(tx, uid, kind, email.isEmpty() ? phone : email, redirect, pkce);
        out = userJson(tx, uid);
    });
    return HttpResponse::json(200, out);
}

HttpResponse AuthApi::otp(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString email = normalizeEmail(str(body, "email"));
    const QString phone = normalizePhone(str(body, "phone"));
    const bool createUser = body.value(QLatin1String("create_user")).isBool()
        ? body.value(QLatin1String("create_user")).toBool() : true;
    const QJsonObject data = body.value(QLatin1String("data")).toObject();
    const QString channel = str(body, "channel");
    if (!email.isEmpty() && !phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Only an email address or phone number should be provided"));
    if (email.isEmpty() && phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("One of email or phone must be set"));
    if (!email.isEmpty() && !channel.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Channel should only be specified with Phone OTP"));
    if (!channel.isEmpty() && channel != QLatin1String("sms") && channel != QLatin1String("whatsapp"))
        throw err(400, "validation_failed", QStringLiteral("Invalid channel, supported values are 'sms' or 'whatsapp'"));
    if (!email.isEmpty() && !validEmail(email))
        throw err(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    if (!phone.isEmpty() && !validPhone(phone))
        throw err(400, "validation_failed", QStringLiteral("Invalid phone number format (E.164 required)"));
    const Pkce pkce = pkceFrom(body);
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));

    m_ctx.db->runPrivileged([&](Tx &tx) {
        const PgResult r = email.isEmpty()
            ? tx.exec("select id, phone_confirmed_at is not null from auth.users where phone = $1", {phone})
            : tx.exec("select id, email_confirmed_at is not null from auth.users where email = $1", {email});
        QString uid;
        bool confirmed = false;
        if (r.rowCount() == 0) {
            if (!createUser)
                throw err(422, "otp_disabled", QStringLiteral("Signups not allowed for otp"));
            uid = this->createUser(tx, email, phone, QString(), data, false);
        } else {
            uid = r.text(0, 0);
            confirmed = r.text(0, 1) == QLatin1String("t");
            if (banned(tx, uid))
                throw err(403, "user_banned", QStringLiteral("User is banned"));
        }
        const Kind kind = !email.isEmpty() ? (confirmed ? Kind::Magiclink : Kind::Signup) : Kind::Sms;
        checkFrequency(tx, uid, kind);
        sendCode(tx, uid, kind, email.isEmpty() ? phone : email, redirect, pkce);
    });
    if (!phone.isEmpty())
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("message_id"), QString()}});
    return HttpResponse::json(200, QJsonObject{});
}

// ---- verify -------------------------------------------------------------------

AuthApi::Verified AuthApi::consume(Tx &tx, const QString &uid, const QString &tokenId, const QString &tokenType,
                                   const QString &relatesTo, const QString &verifyType, const Pkce &pkce)
{
    tx.exec("delete from auth.one_time_tokens where id = $1::uuid", {tokenId});
    Verified v;
    v.userId = uid;
    v.type = verifyType;
    v.pkce = pkce;
    v.amr = QStringLiteral("otp");
    if (tokenType == QLatin1String("confirmation") || tokenType == QLatin1String("magiclink")) {
        confirmEmail(tx, uid);
        tx.exec("delete from auth.one_time_tokens where user_id = $1::uuid and token_type in ('confirmation', 'magiclink')", {uid});
        v.amr = tokenType == QLatin1String("magiclink") ? QStringLiteral("magiclink") : QStringLiteral("otp");
    } else if (tokenType == QLatin1String("recovery")) {
        confirmEmail(tx, uid);
        v.amr = QStringLiteral("recovery");
    } else if (tokenType == QLatin1String("phone_confirmation")) {
        confirmPhone(tx, uid);
    } else if (tokenType == QLatin1String("phone_change")) {
        const PgResult u = tx.exec("select phone_change from auth.users where id = $1::uuid", {uid});
        const QString newPhone = u.text(0, 0);
        if (tx.exec("select 1 from auth.users where phone = $1 and id <> $2::uuid", {newPhone, uid}).rowCount() > 0)
            throw err(422, "phone_exists", QStringLiteral("Phone number already registered by another user"));
        tx.exec("update auth.users set phone = phone_change, phone_change = null, phone_change_sent_at = null,"
                " phone_confirmed_at = now(), updated_at = now() where id = $1::uuid", {uid});
        const QJsonObject identity{{QStringLiteral("sub"), uid}, {QStringLiteral("phone"), newPhone},
                                   {QStringLiteral("email_verified"), false}, {QStringLiteral("phone_verified"), true}};
        tx.exec("insert into auth.identities(provider_id, user_id, identity_data, provider, last_sign_in_at)"
                " values ($1::uuid::text, $1::uuid, $2::jsonb, 'phone', now())"
                " on conflict (provider_id, provider) do update set identity_data = excluded.identity_data, updated_at = now()",
                {uid, identity});
        tx.exec("select auth.refresh_providers($1::uuid)", {uid});
        v.amr = QStringLiteral("phone_change");
    } else if (tokenType.startsWith(QLatin1String("email_change"))) {
        const PgResult pending = tx.exec("select count(*) from auth.one_time_tokens where user_id = $1::uuid"
                                         " and token_type in ('email_change_new', 'email_change_current')"
                                         " and expires_at > now()", {uid});
        if (pending.text(0, 0).toInt() > 0) {
            tx.exec("update auth.users set email_change_confirm_status = 1, updated_at = now() where id = $1::uuid", {uid});
            v.interim = true;
            return v;
        }
        const PgResult u = tx.exec("select email_change from auth.users where id = $1::uuid", {uid});
        const QString newEmail = u.text(0, 0);
        if (newEmail.isEmpty())
            throw err(403, "otp_expired", QStringLiteral("Token has expired or is invalid"));
        if (tx.exec("select 1 from auth.users where email = $1 and id <> $2::uuid", {newEmail, uid}).rowCount() > 0)
            throw err(422, "email_exists", QStringLiteral("A user with this email address has already been registered"));
        tx.exec("update auth.users set email = email_change, email_change = null, email_change_sent_at = null,"
                " email_change_confirm_status = 0, email_confirmed_at = now(), updated_at = now() where id = $1::uuid", {uid});
        const QJsonObject identity{{QStringLiteral("sub"), uid}, {QStringLiteral("email"), newEmail},
                                   {QStringLiteral("email_verified"), true}, {QStringLiteral("phone_verified"), false}};
        tx.exec("insert into auth.identities(provider_id, user_id, identity_data, provider, last_sign_in_at)"
                " values ($1::uuid::text, $1::uuid, $2::jsonb, 'email', now())"
                " on conflict (provider_id, provider) do update set identity_data = excluded.identity_data, updated_at = now()",
                {uid, identity});
        tx.exec("select auth.refresh_providers($1::uuid)", {uid});
        v.amr = QStringLiteral("email_change");
    }
    Q_UNUSED(relatesTo);
    if (banned(tx, uid))
        throw err(403, "user_banned", QStringLiteral("User is banned"));
    return v;
}

static QStringList tokenTypesFor(const QString &type)
{
    if (type == QLatin1String("email"))
        return {QStringLiteral("confirmation"), QStringLiteral("magiclink"), QStringLiteral("recovery")};
    if (type == QLatin1String("signup") || type == QLatin1String("invite"))
        return {QStringLiteral("confirmation")};
    if (type == QLatin1String("magiclink") || type == QLatin1String("recovery"))
        return {QStringLiteral("recovery"), QStringLiteral("magiclink")};
    if (type == QLatin1String("email_change"))
        return {QStringLiteral("email_change_new"), QStringLiteral("email_change_current")};
    if (type == QLatin1String("sms"))
        return {QStringLiteral("phone_confirmation")};
    if (type == QLatin1String("phone_change"))
        return {QStringLiteral("phone_change")};
    return {};
}

std::optional<AuthApi::Verified> AuthApi::verifyCode(Tx &tx, const QString &type, const QString &email,
                                                     const QString &phone, const QString &code)
{
    const QStringList types = tokenTypesFor(type);
    PgResult users;
    if (type == QLatin1String("email_change"))
        users = tx.exec("select id from auth.users where email_change = $1 or email = $1", {email});
    else if (type == QLatin1String("phone_change"))
        users = tx.exec("select id from auth.users where phone_change = $1", {phone});
    else if (type == QLatin1String("sms"))
        users = tx.exec("select id from auth.users where phone = $1", {phone});
    else
        users = tx.exec("select id from auth.users where email = $1", {email});
    const QString recipient = email.isEmpty() ? phone : email;
    for (int i = 0; i < users.rowCount(); ++i) {
        const QString uid = users.text(i, 0);
        const QJsonArray typeList = QJsonArray::fromStringList(types);
        const PgResult t = tx.exec(
            "select id, token_type, code_hash = $3 from auth.one_time_tokens"
            " where user_id = $1::uuid and token_type in (select jsonb_array_elements_text($2::jsonb))"
            " and relates_to = $4 and expires_at > now() and attempts < $5::int"
            " order by created_at desc for update",
            {uid, typeList, sha256(code), recipient, m_s.otpMaxAttempts});
        for (int j = 0; j < t.rowCount(); ++j) {
            if (t.text(j, 2) == QLatin1String("t"))
                return consume(tx, uid, t.text(j, 0), t.text(j, 1), recipient, type, {});
        }
        // A wrong code uses up one try of every code that was open.
        tx.exec("update auth.one_time_tokens set attempts = attempts + 1 where user_id = $1::uuid"
                " and token_type in (select jsonb_array_elements_text($2::jsonb)) and relates_to = $3",
                {uid, typeList, recipient});
    }
    return std::nullopt;
}

std::optional<AuthApi::Verified> AuthApi::verifyLink(Tx &tx, const QString &type, const QString &linkToken)
{
    const QStringList types = tokenTypesFor(type);
    const PgResult t = tx.exec(
        "select id, user_id, token_type, relates_to, code_challenge, code_challenge_method"
        " from auth.one_time_tokens where link_hash = $1"
        " and token_type in (select jsonb_array_elements_text($2::jsonb)) and expires_at > now() for update",
        {sha256(linkToken), QJsonArray::fromStringList(types)});
    if (t.rowCount() == 0)
        return std::nullopt;
    Pkce pkce;
    pkce.challenge = t.text(0, 4);
    pkce.method = t.text(0, 5);
    return consume(tx, t.text(0, 1), t.text(0, 0), t.text(0, 2), t.text(0, 3), type, pkce);
}

HttpResponse AuthApi::verifyPost(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString type = str(body, "type");
    const QString token = str(body, "token");
    const QString tokenHash = str(body, "token_hash");
    const QString email = normalizeEmail(str(body, "email"));
    const QString phone = normalizePhone(str(body, "phone"));
    if (token.isEmpty() == tokenHash.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Verify requires either a token or a token hash"));
    std::optional<Verified> result;
    QJsonObject session;
    if (!tokenHash.isEmpty()) {
        if (!email.isEmpty() || !phone.isEmpty() || !req.queryValue(QStringLiteral("redirect_to")).isEmpty())
            throw err(400, "validation_failed", QStringLiteral("Only the token_hash and type should be provided"));
        static const QStringList linkTypes{QStringLiteral("email"), QStringLiteral("signup"), QStringLiteral("invite"),
                                           QStringLiteral("recovery"), QStringLiteral("magiclink"), QStringLiteral("email_change")};
        if (!linkTypes.contains(type))
            throw err(400, "validation_failed", QStringLiteral("Invalid email verification type"));
        m_ctx.db->runPrivileged([&](Tx &tx) {
            result = verifyLink(tx, type, tokenHash);
            if (result && !result->interim)
                session = issueSession(tx, result->userId, result->amr);
        });
        if (!result)
            throw err(403, "otp_expired", QStringLiteral("Email link is invalid or has expired"));
    } else {
        const QStringList types = tokenTypesFor(type);
        if (types.isEmpty())
            throw err(400, "validation_failed", QStringLiteral("Unsupported verification type"));
        const bool smsType = type == QLatin1String("sms") || type == QLatin1String("phone_change");
        if (smsType && !validPhone(phone))
            throw err(400, "validation_failed", QStringLiteral("Invalid phone number format (E.164 required)"));
        if (!smsType && !validEmail(email))
            throw err(422, "validation_failed", QStringLiteral("Invalid email format"));
        m_ctx.db->runPrivileged([&](Tx &tx) {
            result = verifyCode(tx, type, smsType ? QString() : email, smsType ? phone : QString(), token.trimmed());
            if (result && !result->interim)
                session = issueSession(tx, result->userId, result->amr);
        });
        if (!result)
            throw err(403, "otp_expired", QStringLiteral("Token has expired or is invalid"));
    }
    if (result->interim)
        return HttpResponse::json(200, QJsonObject{
            {QStringLiteral("msg"), QStringLiteral("Confirmation link accepted. Please proceed to confirm link sent to the other email")},
            {QStringLiteral("code"), QStringLiteral("200")}});
    return HttpResponse::json(200, session);
}

static QString formEncode(const QList<std::pair<QString, QString>> &items)
{
    QStringList parts;
    for (const auto &[k, v] : items)
        parts.append(k + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(v)).replace(QStringLiteral("%20"), QStringLiteral("+")));
    return parts.join(QLatin1Char('&'));
}

HttpResponse AuthApi::verifyGet(HttpRequest &req)
{
    const QString type = req.queryValue(QStringLiteral("type"));
    const QString token = req.queryValue(QStringLiteral("token"));
    const QString redirect = redirectTarget(req.queryValue(QStringLiteral("redirect_to")));
    const bool pkceLink = token.startsWith(QLatin1String("pkce_"));
    std::optional<Verified> result;
    QJsonObject session;
    QString authCode;
    static const QStringList linkTypes{QStringLiteral("signup"), QStringLiteral("invite"), QStringLiteral("recovery"),
                                       QStringLiteral("magiclink"), QStringLiteral("email_change"), QStringLiteral("email")};
    if (linkTypes.contains(type) && !token.isEmpty()) {
        m_ctx.db->runPrivileged([&](Tx &tx) {
            result = verifyLink(tx, type, token);
            if (!result || result->interim)
                return;
            if (result->pkce.active()) {
                const PgResult f = tx.exec("insert into auth.flow_state(user_id, code_challenge, code_challenge_method,"
                                           " authentication_method) values ($1::uuid, $2, $3, $4) returning id",
                                           {result->userId, result->pkce.challenge, result->pkce.method, result->amr});
                authCode = f.text(0, 0);
            } else {
                session = issueSession(tx, result->userId, result->amr);
            }
        });
    }
    QString target;
    if (!result) {
        const QString fragment = formEncode({{QStringLiteral("error"), QStringLiteral("access_denied")},
                                             {QStringLiteral("error_code"), QStringLiteral("otp_expired")},
                                             {QStringLiteral("error_description"), QStringLiteral("Email link is invalid or has expired")},
                                             {QStringLiteral("sb"), QString()}});
        QString base = redirect;
        if (pkceLink)
            base += (base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + fragment;
        target = base + QLatin1Char('#') + fragment;
    } else if (result->interim) {
        target = redirect + QLatin1Char('#') + formEncode({{QStringLiteral("message"), QStringLiteral("Confirmation link accepted. Please proceed to confirm link sent to the other email")},
                                                           {QStringLiteral("sb"), QString()}});
    } else if (!authCode.isEmpty()) {
        target = redirect + (redirect.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'))
            + QStringLiteral("code=") + authCode;
    } else {
        // Keys sorted, as the hosted service writes them.
        target = redirect + QLatin1Char('#') + formEncode({
            {QStringLiteral("access_token"), session.value(QLatin1String("access_token")).toString()},
            {QStringLiteral("expires_at"), QString::number(qint64(session.value(QLatin1String("expires_at")).toDouble()))},
            {QStringLiteral("expires_in"), QString::number(session.value(QLatin1String("expires_in")).toInt())},
            {QStringLiteral("refresh_token"), session.value(QLatin1String("refresh_token")).toString()},
            {QStringLiteral("sb"), QString()},
            {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("type"), type}});
    }
    HttpResponse res = HttpResponse::empty(303);
    res.header("Location", target.toUtf8());
    res.header("Cache-Control", "no-store");
    return res;
}

// ---- resend / recover -----------------------------------------------------------

HttpResponse AuthApi::resend(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString type = str(body, "type");
    const QString email = normalizeEmail(str(body, "email"));
    const QString phone = normalizePhone(str(body, "phone"));
    static const QStringList types{QStringLiteral("signup"), QStringLiteral("email_change"), QStringLiteral("sms"), QStringLiteral("phone_change")};
    if (!types.contains(type))
        throw err(400, "validation_failed", QStringLiteral("Missing one of these types: signup, email_change, sms, phone_change"));
    const bool smsType = type == QLatin1String("sms") || type == QLatin1String("phone_change");
    if (smsType && phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Phone number is required"));
    if (!smsType && !validEmail(email))
        throw err(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    const Pkce pkce = smsType ? Pkce{} : pkceFrom(body);
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));
    m_ctx.db->runPrivileged([&](Tx &tx) {
        // A phone-change code goes to the number waiting in phone_change: the
        // account is found by that number, not by the one it has now.
        const PgResult r = type == QLatin1String("phone_change")
            ? tx.exec("select id, phone_confirmed_at is not null, phone_change from auth.users where phone_change = $1", {phone})
            : smsType
            ? tx.exec("select id, phone_confirmed_at is not null, phone_change from auth.users where phone = $1", {phone})
            : tx.exec("select id, email_confirmed_at is not null, email_change, email from auth.users where email = $1", {email});
        if (r.rowCount() == 0)
            return;
        const QString uid = r.text(0, 0);
        const bool confirmed = r.text(0, 1) == QLatin1String("t");
        const QString pending = r.text(0, 2);
        if (type == QLatin1String("signup")) {
            if (confirmed)
                return;
            checkFrequency(tx, uid, Kind::Signup);
            sendCode(tx, uid, Kind::Signup, email, redirect, pkce);
        } else if (type == QLatin1String("sms")) {
            if (confirmed)
                return;
            checkFrequency(tx, uid, Kind::Sms);
            sendCode(tx, uid, Kind::Sms, phone, redirect);
        } else if (type == QLatin1String("phone_change")) {
            if (pending.isEmpty())
                return;
            checkFrequency(tx, uid, Kind::PhoneChange);
            sendCode(tx, uid, Kind::PhoneChange, pending, redirect);
        } else {
            if (pending.isEmpty())
                return;
            checkFrequency(tx, uid, Kind::EmailChangeNew);
            sendCode(tx, uid, Kind::EmailChangeNew, pending, redirect, pkce);
            if (m_s.secureEmailChange && tx.exec("select 1 from auth.one_time_tokens where user_id = $1::uuid"
                                                 " and token_type = 'email_change_current'", {uid}).rowCount() > 0)
                sendCode(tx, uid, Kind::EmailChangeCurrent, r.text(0, 3), redirect, pkce);
        }
    });
    if (smsType)
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("message_id"), QString()}});
    return HttpResponse::json(200, QJsonObject{});
}

HttpResponse AuthApi::recover(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString email = normalizeEmail(str(body, "email"));
    if (email.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Password recovery requires an email"));
    if (!validEmail(email))
        throw err(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    const Pkce pkce = pkceFrom(body);
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const PgResult r = tx.exec("select id from auth.users where email = $1", {email});
        if (r.rowCount() == 0)
            return;
        const QString uid = r.text(0, 0);
        checkFrequency(tx, uid, Kind::Recovery);
        sendCode(tx, uid, Kind::Recovery, email, redirect, pkce);
    });
    return HttpResponse::json(200, QJsonObject{});
}

// ---- user -----------------------------------------------------------------------

HttpResponse AuthApi::getUser(HttpRequest &req)
{
    QJsonObject user;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const UserCaller u = requireUser(req, tx);
        user = userJson(tx, u.userId);
    });
    return HttpResponse::json(200, user);
}

HttpResponse AuthApi::putUser(HttpRequest &req)
{
    bool ok = false;
    const QJsonObject body = req.jsonObject(&ok);
    if (!ok)
        throw err(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));
    const bool hasPassword = has(body, "password");
    const QString password = str(body, "password");
    const bool hasEmail = has(body, "email");
    const QString email = normalizeEmail(str(body, "email"));
    const bool hasPhone = has(body, "phone");
    const QString phone = normalizePhone(str(body, "phone"));
    const QJsonValue data = body.value(QLatin1String("data"));
    if (has(body, "app_metadata"))
        throw err(403, "not_admin", QStringLiteral("Updating app_metadata requires admin privileges"));
    if (hasPassword)
        checkPassword(password);
    if (hasEmail && !validEmail(email))
        throw err(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    if (hasPhone && !validPhone(phone))
        throw err(400, "validation_failed", QStringLiteral("Invalid phone number format (E.164 required)"));
    const Pkce pkce = pkceFrom(body);

    QJsonObject user;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const UserCaller u = requireUser(req, tx);
        const PgResult cur = tx.exec("select coalesce(email, ''), coalesce(phone, ''),"
                                     " encrypted_password is not null and encrypted_password = extensions.crypt($2, encrypted_password)"
                                     " from auth.users where id = $1::uuid for update",
                                     {u.userId, hasPassword ? password : QString()});
        const QString curEmail = cur.text(0, 0), curPhone = cur.text(0, 1);
        if (hasPassword) {
            if (cur.text(0, 2) == QLatin1String("t"))
                throw err(422, "same_password", QStringLiteral("New password should be different from the old password."));
            tx.exec("update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf')),"
                    " updated_at = now() where id = $1::uuid", {u.userId, password});
        }
        if (data.isObject()) {
            // Keys overwrite; a null value removes its key.
            tx.exec("update auth.users set raw_user_meta_data = jsonb_strip_nulls(raw_user_meta_data || $2::jsonb),"
                    " updated_at = now() where id = $1::uuid", {u.userId, data.toObject()});
        }
        if (hasEmail && email != curEmail) {
            if (tx.exec("select 1 from auth.users where email = $1 and id <> $2::uuid", {email, u.userId}).rowCount() > 0)
                throw err(422, "email_exists", QStringLiteral("A user with this email address has already been registered"));
            checkFrequency(tx, u.userId, Kind::EmailChangeNew);
            tx.exec("delete from auth.one_time_tokens where user_id = $1::uuid"
                    " and token_type in ('email_change_new', 'email_change_current')", {u.userId});
            tx.exec("update auth.users set email_change = $2, email_change_confirm_status = 0 where id = $1::uuid",
                    {u.userId, email});
            sendCode(tx, u.userId, Kind::EmailChangeNew, email, redirect, pkce);
            if (m_s.secureEmailChange && !curEmail.isEmpty())
                sendCode(tx, u.userId, Kind::EmailChangeCurrent, curEmail, redirect, pkce);
        }
        if (hasPhone && phone != curPhone) {
            if (tx.exec("select 1 from auth.users where phone = $1 and id <> $2::uuid", {phone, u.userId}).rowCount() > 0)
                throw err(422, "phone_exists", QStringLiteral("A user with this phone number has already been registered"));
            if (m_s.smsAutoconfirm) {
                tx.exec("update auth.users set phone_change = $2 where id = $1::uuid", {u.userId, phone});
                tx.exec("insert into auth.one_time_tokens(user_id, token_type, relates_to, code_hash, expires_at)"
                        " values ($1::uuid, 'phone_change', $2, '', now() + interval '1 minute')", {u.userId, phone});
                const PgResult t = tx.exec("select id from auth.one_time_tokens where user_id = $1::uuid and token_type = 'phone_change'", {u.userId});
                consume(tx, u.userId, t.text(0, 0), QStringLiteral("phone_change"), phone, QStringLiteral("phone_change"), {});
            } else {
                checkFrequency(tx, u.userId, Kind::PhoneChange);
                tx.exec("update auth.users set phone_change = $2 where id = $1::uuid", {u.userId, phone});
                sendCode(tx, u.userId, Kind::PhoneChange, phone, redirect);
            }
        }
        user = userJson(tx, u.userId);
    });
    return HttpResponse::json(200, user);
}

HttpResponse AuthApi::reauthenticate(HttpRequest &req)
{
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const UserCaller u = requireUser(req, tx);
        const PgResult r = tx.exec("select coalesce(email, ''), coalesce(phone, '') from auth.users where id = $1::uuid", {u.userId});
        const QString to = r.text(0, 0).isEmpty() ? r.text(0, 1) : r.text(0, 0);
        if (to.isEmpty())
            throw err(422, "validation_failed", QStringLiteral("Reauthentication requires the user to have an email or a phone number"));
        checkFrequency(tx, u.userId, Kind::Reauth);
        sendCode(tx, u.userId, Kind::Reauth, to, QString());
    });
    return HttpResponse::json(200, QJsonObject{});
}

HttpResponse AuthApi::unlinkIdentity(HttpRequest &req)
{
    if (!m_s.manualLinking)
        throw err(404, "manual_linking_disabled", QStringLiteral("Manual linking is disabled"));
    const QString identityId = req.param(QStringLiteral("id")).toLower();
    if (!isUuid(identityId))
        throw err(404, "validation_failed", QStringLiteral("identity_id must be an UUID"));
    m_ctx.db->runPrivileged([&](Tx &tx) {
        UserCaller u;
        try {
            u = requireUser(req, tx);
        } catch (AuthError &e) {
            if (e.message == QLatin1String("Token audience doesn't match request audience"))
                e = err(403, "unexpected_audience", QStringLiteral("Token audience doesn't match request audience"));
            throw;
        }
        const PgResult all = tx.exec("select id, provider, email from auth.identities where user_id = $1::uuid"
                                     " order by created_at for update", {u.userId});
        if (all.rowCount() <= 1)
            throw err(422, "single_identity_not_deletable", QStringLiteral("User must have at least 1 identity after unlinking"));
        int found = -1;
        for (int i = 0; i < all.rowCount(); ++i)
            if (all.text(i, 0) == identityId)
                found = i;
        if (found < 0)
            throw err(422, "identity_not_found", QStringLiteral("Identity doesn't exist"));
        const QString provider = all.text(found, 1);
        if (provider == QLatin1String("phone")) {
            tx.exec("update auth.users set phone = null, phone_confirmed_at = null, updated_at = now() where id = $1::uuid", {u.userId});
        } else {
            const PgResult cur = tx.exec("select coalesce(email, '') from auth.users where id = $1::uuid", {u.userId});
            const QString curEmail = cur.text(0, 0);
            if (!curEmail.isEmpty() && all.text(found, 2) == curEmail) {
                QString next;
                for (int i = 0; i < all.rowCount(); ++i)
                    if (i != found && !all.text(i, 2).isEmpty() && next.isEmpty())
                        next = all.text(i, 2);
                if (!next.isEmpty()
                    && tx.exec("select 1 from auth.users where email = $1 and id <> $2::uuid", {next, u.userId}).rowCount() > 0)
                    throw err(422, "email_conflict_identity_not_deletable", QStringLiteral("Unable to unlink identity due to email conflict"));
                tx.exec("update auth.users set email = $2, email_confirmed_at = case when $2::text is null then null else email_confirmed_at end,"
                        " updated_at = now() where id = $1::uuid",
                        {u.userId, next.isEmpty() ? QVariant() : QVariant(next)});
            }
        }
        tx.exec("delete from auth.identities where id = $1::uuid", {identityId});
        tx.exec("select auth.refresh_providers($1::uuid)", {u.userId});
    });
    return HttpResponse::json(200, QJsonObject{});
}

HttpResponse AuthApi::logout(HttpRequest &req)
{
    const QString scope = req.query.hasQueryItem(QStringLiteral("scope"))
        ? req.queryValue(QStringLiteral("scope")) : QStringLiteral("global");
    if (scope != QLatin1String("global") && scope != QLatin1String("local") && scope != QLatin1String("others"))
        throw err(400, "validation_failed", QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const UserCaller u = requireUser(req, tx);
        if (scope == QLatin1String("global"))
            tx.exec("delete from auth.sessions where user_id = $1::uuid", {u.userId});
        else if (scope == QLatin1String("local"))
            tx.exec("delete from auth.sessions where id = $1::uuid", {u.sessionId.isEmpty() ? QVariant() : QVariant(u.sessionId)});
        else
            tx.exec("delete from auth.sessions where user_id = $1::uuid and id is distinct from $2::uuid",
                    {u.userId, u.sessionId.isEmpty() ? QVariant() : QVariant(u.sessionId)});
    });
    return HttpResponse::empty(204);
}

HttpResponse AuthApi::settings(HttpRequest &)
{
    return HttpResponse::json(200, QJsonObject{
        {QStringLiteral("external"), QJsonObject{{QStringLiteral("email"), true}, {QStringLiteral("phone"), true}}},
        {QStringLiteral("disable_signup"), false},
        {QStringLiteral("mailer_autoconfirm"), m_s.mailerAutoconfirm},
        {QStringLiteral("phone_autoconfirm"), m_s.smsAutoconfirm},
        {QStringLiteral("sms_provider"), QStringLiteral("")}});
}

HttpResponse AuthApi::health(HttpRequest &)
{
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("name"), QStringLiteral("GoTrue")},
                                               {QStringLiteral("description"), QStringLiteral("Korvana local account service")}});
}

HttpResponse AuthApi::mailbox(HttpRequest &req)
{
    // Tests and tools read one address's messages as JSON with the service
    // key; a person at this machine reads the latest messages as a page.
    const bool service = req.caller.token == Caller::Token::Valid && req.caller.isService();
    const bool person = req.header("authorization").isEmpty() && isLoopbackPeer(req.remoteAddress)
        && isLoopbackHost(req.header("host"));
    if (!service && !person)
        return HttpResponse::message(401, QStringLiteral("The development mailbox requires the service key as bearer token"));
    QString to = req.queryValue(QStringLiteral("to")).trimmed();
    to = to.contains(QLatin1Char('@')) ? normalizeEmail(to) : normalizePhone(to);
    if (person)
        return mailboxPage(to);
    QJsonArray out;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const PgResult r = tx.exec("select recipient, kind, code, link, auth.go_time(created_at) from auth.mailbox"
                                   " where recipient = $1 order by id desc limit 200", {to});
        for (int i = 0; i < r.rowCount(); ++i)
            out.append(QJsonObject{{QStringLiteral("to"), r.text(i, 0)},
                                   {QStringLiteral("kind"), r.text(i, 1)},
                                   {QStringLiteral("code"), r.isNull(i, 2) ? QJsonValue() : QJsonValue(r.text(i, 2))},
                                   {QStringLiteral("link"), r.isNull(i, 3) ? QJsonValue() : QJsonValue(r.text(i, 3))},
                                   {QStringLiteral("created_at"), r.text(i, 4)}});
    });
    return HttpResponse::json(200, out);
}

HttpResponse AuthApi::mailboxPage(const QString &to)
{
    QString rows;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const PgResult r = tx.exec("select recipient, kind, coalesce(code, ''), coalesce(link, ''),"
                                   " to_char(created_at at time zone 'UTC', 'YYYY-MM-DD HH24:MI:SS')"
                                   " from auth.mailbox where $1 = '' or recipient = $1 order by id desc limit 100",
                                   {to});
        for (int i = 0; i < r.rowCount(); ++i) {
            const QString link = r.text(i, 3);
            rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td class=code>%4</td><td>%5</td></tr>\n")
                        .arg(r.text(i, 4).toHtmlEscaped(), r.text(i, 0).toHtmlEscaped(), r.text(i, 1).toHtmlEscaped(),
                             r.text(i, 2).toHtmlEscaped(),
                             link.isEmpty() ? QString()
                                            : QStringLiteral("<a href=\"%1\">open link</a>").arg(link.toHtmlEscaped()));
        }
    });
    const QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"5\">"
        "<title>Development mailbox</title><style>body{font-family:sans-serif;margin:2em}"
        "td,th{padding:.3em .8em;text-align:left;border-bottom:1px solid #ddd}.code{font:1.2em monospace}</style>"
        "</head><body><h1>Development mailbox</h1><p>Messages this backend would have sent, newest first. "
        "This page exists in development mode only and answers on this machine only.</p>\n"
        "<table><tr><th>Time (UTC)</th><th>To</th><th>Kind</th><th>Code</th><th>Link</th></tr>\n%1</table>"
        "</body></html>\n").arg(rows);
    HttpResponse res = HttpResponse::raw(200, page.toUtf8(), "text/html; charset=utf-8");
    res.header("Cache-Control", "no-store");
    res.header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    res.header("X-Frame-Options", "DENY");
    res.header("Referrer-Policy", "no-referrer");
    return res;
}

} // namespace

// ---- public helpers -------------------------------------------------------------

void setMailboxOutput(int fd)
{
    QMutexLocker lock(&g_mailboxMutex);
    g_mailboxFd = fd;
}

AuthSettings AuthSettings::fromJson(const QJsonObject &o)
{
    AuthSettings s;
    s.jwtExpiry = o.value(QLatin1String("jwt_expiry")).toInt(s.jwtExpiry);
    s.siteUrl = o.value(QLatin1String("site_url")).toString(s.siteUrl);
    for (const QJsonValue &v : o.value(QLatin1String("redirect_allow_list")).toArray())
        s.redirectAllowList.append(v.toString());
    s.mailerAutoconfirm = o.value(QLatin1String("mailer_autoconfirm")).toBool(s.mailerAutoconfirm);
    s.smsAutoconfirm = o.value(QLatin1String("sms_autoconfirm")).toBool(s.smsAutoconfirm);
    s.secureEmailChange = o.value(QLatin1String("secure_email_change")).toBool(s.secureEmailChange);
    s.manualLinking = o.value(QLatin1String("manual_linking")).toBool(s.manualLinking);
    s.otpLength = qBound(6, o.value(QLatin1String("otp_length")).toInt(s.otpLength), 10);
    s.emailOtpExpiry = o.value(QLatin1String("email_otp_expiry")).toInt(s.emailOtpExpiry);
    s.smsOtpExpiry = o.value(QLatin1String("sms_otp_expiry")).toInt(s.smsOtpExpiry);
    s.otpMaxAttempts = qMax(1, o.value(QLatin1String("otp_max_attempts")).toInt(s.otpMaxAttempts));
    s.resendInterval = o.value(QLatin1String("resend_interval")).toInt(s.resendInterval);
    s.refreshReuseInterval = o.value(QLatin1String("refresh_reuse_interval")).toInt(s.refreshReuseInterval);
    s.passwordFailuresPerWindow = o.value(QLatin1String("password_failures_per_window")).toInt(s.passwordFailuresPerWindow);
    s.testOtp = o.value(QLatin1String("test_otp")).toObject();
    s.emailSendsPerHour = o.value(QLatin1String("email_sends_per_hour")).toInt(s.emailSendsPerHour);
    s.smsSendsPerHour = o.value(QLatin1String("sms_sends_per_hour")).toInt(s.smsSendsPerHour);
    return s;
}

HttpResponse authErrorResponse(const HttpRequest &req, const AuthError &e)
{
    const bool versioned = !req.header("x-supabase-api-version").isEmpty();
    QJsonObject body;
    if (versioned) {
        body.insert(QStringLiteral("code"), e.code);
        body.insert(QStringLiteral("message"), e.message);
    } else {
        body.insert(QStringLiteral("code"), e.status);
        body.insert(QStringLiteral("error_code"), e.code);
        body.insert(QStringLiteral("msg"), e.message);
        if (e.status >= 500)
            body.insert(QStringLiteral("error_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    for (auto it = e.extra.begin(); it != e.extra.end(); ++it)
        body.insert(it.key(), it.value());
    HttpResponse r = HttpResponse::json(e.status, body);
    if (!(versioned && e.code == QLatin1String("weak_password")))
        r.header("x-sb-error-code", e.code.toUtf8());
    return r;
}

QString normalizeEmail(const QString &email) { return email.trimmed().toLower(); }

QString normalizePhone(const QString &phone)
{
    QString p = phone;
    p.remove(QLatin1Char(' '));
    if (p.startsWith(QLatin1Char('+')))
        p.remove(0, 1);
    return p;
}

void registerAuthRoutes(ServerContext &ctx)
{
    // Lives as long as the process (the router keeps pointers into it).
    auto *api = new AuthApi(ctx);
    api->registerRoutes();
}

// ---- redirect addresses ---------------------------------------------------------

bool redirectAllowed(const QString &requested, const QStringList &allowList)
{
    for (const QChar c : requested) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('\\'))
            return false;
    }
    const QUrl url(requested, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || !url.userInfo().isEmpty())
        return false;
    // The authority as written: anything like user info in it is refused,
    // even where the parser would read it differently.
    const qsizetype slashes = requested.indexOf(QLatin1String("//"));
    if (slashes >= 0) {
        qsizetype end = requested.size();
        for (const char stop : {'/', '?', '#'}) {
            const qsizetype at = requested.indexOf(QLatin1Char(stop), slashes + 2);
            if (at >= 0)
                end = qMin(end, at);
        }
        if (requested.mid(slashes + 2, end - slashes - 2).contains(QLatin1Char('@')))
            return false;
    }
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const int defaultPort = scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : -1;
    if (web && url.host().isEmpty())
        return false;
    for (const QString &entry : allowList) {
        const QUrl allowed(entry, QUrl::StrictMode);
        if (entry.isEmpty() || !allowed.isValid() || allowed.scheme().toLower() != scheme)
            continue;
        if (allowed.host().isEmpty()) {
            if (!web)
                return true;
            continue;
        }
        if (allowed.host().compare(url.host(), Qt::CaseInsensitive) != 0
            || allowed.port(defaultPort) != url.port(defaultPort))
            continue;
        const QString base = allowed.path();
        if (base.isEmpty() || base == QLatin1String("/"))
            return true;
        const QString path = url.path();
        if (path == base || path.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/')))
            return true;
    }
    return false;
}
