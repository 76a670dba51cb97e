// /auth/v1 — the account API: its route table, settings and error bodies,
// and which redirect addresses it accepts. The handlers: AuthApi.h.

#include "auth/AuthApi.h"
#include "core/DbWait.h"
#include "modules.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace auth {

// Ties the account URLs to the AuthApi handlers and turns what those throw into HTTP answers.
// registerAuthRoutes creates the AuthApi, whose registerRoutes hands each handler to route(); the
// closure made there clears leftover mail, runs the handler, releases its mail on success, and
// maps AuthError and DbError to a body built by authErrorResponse. The helpers ahead of that read
// JSON fields and check formats, and expect e-mail and phone values already normalised. fromJson
// lays a JSON object over the default settings, and redirectTarget uses redirectAllowed to choose
// between a requested address and the site's own.
QString str(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// A null counts as absent, but a value of the wrong type counts as present: for {"email": 5} this
// is true while str() gives an empty string, so putUser refuses the address instead of ignoring
// the field.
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

// Callers test a client's id here before a statement casts it to uuid; a failed cast would surface
// as a DbError and be answered 500 instead of the caller's 4xx.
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

// Takes 7 to 15 digits without a leading zero, so normalizePhone must run first: "+1 234 5678"
// fails as typed and passes as "12345678".
bool validPhone(const QString &p)
{
    static const QRegularExpression re(QStringLiteral("^[1-9][0-9]{6,14}$"));
    return re.match(p).hasMatch();
}

// The first string matches the token_type that SQL statements spell out, such as
// 'email_change_new' in putUser, so the two must change together.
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

// Account requests carry a few short fields (an address, a code, a
// password, a user's own metadata): a longer body is refused from its head.
constexpr qint64 kMaxAuthBody = 1024 * 1024;

namespace {

void echoVersion(const HttpRequest &req, HttpResponse &res)
{
    if (!req.header("x-supabase-api-version").isEmpty())
        res.header("X-Supabase-Api-Version", "2024-01-01");
}

// The answer while the database is away or does not answer: 503, which
// clients retry, rather than the 500 of a fault.
HttpResponse databaseUnavailable(const HttpRequest &req, const PgError &e)
{
    const QString message = DbRequest::isTimeUp(e)
        ? e.message
        : QStringLiteral("The database is not available, please retry after a moment");
    HttpResponse res = authErrorResponse(req, err(503, "request_timeout", message));
    echoVersion(req, res);
    return res;
}

} // namespace

void AuthApi::route(const QByteArray &method, const char *path, Fn fn, bool apiKey)
{
    m_ctx.router.add(method, QLatin1String(path), [this, fn](HttpRequest &req) {
        HttpResponse res;
        // A handler that throws does not reach flushPendingMail, so what it had queued is cleared
        // before the next one runs. The flush waits for the handler to return, so a refused
        // request releases no queued mail.
        dropPendingMail();
        try {
            res = (this->*fn)(req);
            flushPendingMail();
        } catch (const AuthError &e) {
            res = authErrorResponse(req, e);
        } catch (const DbError &e) {
            klog::warn(QStringLiteral("auth: database error %1 %2")
                           .arg(QString::fromLatin1(e.error.sqlstate), e.error.message));
            if (Database::isConnectionLost(e.error.sqlstate) || DbRequest::isTimeUp(e.error))
                return databaseUnavailable(req, e.error);
            res = authErrorResponse(req, err(500, "unexpected_failure",
                                             QStringLiteral("Unexpected failure, please check server logs for more information")));
        }
        echoVersion(req, res);
        return res;
    }, RouteOptions{.apiKey = apiKey, .maxBodyBytes = kMaxAuthBody});
}

void AuthApi::registerRoutes()
{
    m_ctx.router.answerUnavailable(QStringLiteral("/auth/v1/"), databaseUnavailable);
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

QString AuthApi::redirectTarget(const QString &requested) const
{
    if (requested.isEmpty())
        return m_s.siteUrl;
    QStringList allowed = m_s.redirectAllowList;
    // The site's own address counts as an entry, so addresses below it pass even with an empty
    // list. A refused address is replaced silently; the request itself goes on.
    allowed.append(m_s.siteUrl);
    return redirectAllowed(requested, allowed) ? requested : m_s.siteUrl;
}

} // namespace auth

using namespace auth;

// ---- public helpers -------------------------------------------------------------

AuthSettings AuthSettings::fromJson(const QJsonObject &o)
{
    // Starts from the defaults in the struct: a key that is missing or of the wrong type keeps its
    // default, as that is handed to toInt, toBool and toString as the fallback.
    AuthSettings s;
    s.jwtExpiry = o.value(QLatin1String("jwt_expiry")).toInt(s.jwtExpiry);
    s.siteUrl = o.value(QLatin1String("site_url")).toString(s.siteUrl);
    for (const QJsonValue &v : o.value(QLatin1String("redirect_allow_list")).toArray())
        s.redirectAllowList.append(v.toString());
    s.mailerAutoconfirm = o.value(QLatin1String("mailer_autoconfirm")).toBool(s.mailerAutoconfirm);
    s.smsAutoconfirm = o.value(QLatin1String("sms_autoconfirm")).toBool(s.smsAutoconfirm);
    s.secureEmailChange = o.value(QLatin1String("secure_email_change")).toBool(s.secureEmailChange);
    s.manualLinking = o.value(QLatin1String("manual_linking")).toBool(s.manualLinking);
    // Out-of-range lengths are pulled in, not refused: 4 becomes 6 and 12 becomes 10.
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
        // Here "code" is the numeric status and the name moves to "error_code"; in the versioned
        // form "code" is the name itself.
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
    // Spaces go first so that a plus sign behind a leading space is at the front when tested.
    // Other separators stay, and validPhone then refuses them.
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
    // Tested on the raw text, before parsing: browsers read a backslash as a slash in web
    // addresses, so a parser could see another host than the browser does.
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
        // The authority ends at the first of these marks, or at the end of the text when none
        // follows. With "host/p@q" after the slashes only "host" is searched, so an @ in a path is
        // no reason to refuse.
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
    // Lets an https entry without a port match a request that names 443 but not 8443. For other
    // schemes -1 stands for no port, so both sides must name the same one or none.
    const int defaultPort = scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : -1;
    if (web && url.host().isEmpty())
        return false;
    for (const QString &entry : allowList) {
        const QUrl allowed(entry, QUrl::StrictMode);
        if (entry.isEmpty() || !allowed.isValid() || allowed.scheme().toLower() != scheme)
            continue;
        // For an app's own scheme an entry without a host ends the search; for http and https it
        // would open the whole web, so it is passed over.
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
        // The added slash makes this a match by folder: "/app" admits "/app" and "/app/x" but not
        // "/apple". An entry ending in a slash, "/app/", does not admit "/app". Query and fragment
        // play no part.
        if (path == base || path.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/')))
            return true;
    }
    return false;
}
