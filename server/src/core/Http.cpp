/*
 * Builds HTTP responses, matches request paths to registered routes, and works out the caller from
 * the api key and bearer token. The router splits each pattern into segments when it is added and
 * tries the routes in that order for each request. A match points into the router's own lists, so
 * routes must all be added before matches are in use. Verified callers are remembered per thread,
 * so the cache needs no lock.
 */
#include "core/Http.h"

#include "core/Config.h"
#include "core/Jwt.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVarLengthArray>

QJsonObject HttpRequest::jsonObject(bool *ok) const
{
    QJsonParseError pe;
    // A parse failure gives an empty object, and so does a body like [1]; only `ok` tells these
    // from a real {}.
    const QJsonDocument d = QJsonDocument::fromJson(body, &pe);
    if (ok)
        *ok = d.isObject();
    return d.object();
}

QJsonObject HttpRequest::headersJson() const
{
    QJsonObject o;
    for (const auto &[name, value] : headers)
        o.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return o;
}

HttpResponse HttpResponse::json(int status, const QJsonObject &o) { return json(status, QJsonDocument(o)); }
HttpResponse HttpResponse::json(int status, const QJsonArray &a) { return json(status, QJsonDocument(a)); }
HttpResponse HttpResponse::json(int status, const QJsonDocument &d)
{
    return raw(status, d.toJson(QJsonDocument::Compact), "application/json");
}
HttpResponse HttpResponse::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    return r;
}
HttpResponse HttpResponse::empty(int status)
{
    HttpResponse r;
    r.status = status;
    return r;
}
HttpResponse HttpResponse::message(int status, const QString &message, const QString &hint)
{
    QJsonObject o{{QStringLiteral("message"), message}};
    if (!hint.isEmpty())
        o.insert(QStringLiteral("hint"), hint);
    return json(status, o);
}

void Router::add(const QByteArray &method, const QString &pattern, Handler handler, RouteOptions options)
{
    add(method, pattern, AsyncHandler(), std::move(handler), options);
}

// Cuts the pattern into lists indexed by segment: "/storage/v1/object/{*path}" gives "path" at
// index 3 of names, and rest = 3. The method is upper-cased here, while match() compares the
// request's method as it comes.
void Router::add(const QByteArray &method, const QString &pattern, AsyncHandler async, Handler handler,
                 RouteOptions options)
{
    Route r;
    r.method = method.toUpper();
    r.segments = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < r.segments.size(); ++i) {
        const QString &p = r.segments[i];
        r.isParam.append(p.startsWith(QLatin1Char('{')));
        if (p.startsWith(QLatin1String("{*"))) {
            r.names.append(p.mid(2, p.size() - 3));
            r.rest = i; // takes the rest of the path: what follows it in the pattern is never looked at
            break;
        }
        r.names.append(r.isParam.last() ? p.mid(1, p.size() - 2) : QString());
    }
    r.handler = std::move(handler);
    r.async = std::move(async);
    r.options = options;
    m_routes.append(std::move(r));
}

Router::Match Router::match(const QByteArray &method, const QString &path) const
{
    Match m;
    // The path's non-empty segments, as views into it.
    QVarLengthArray<QStringView, 16> segs;
    for (qsizetype from = 0; from < path.size();) {
        qsizetype slash = path.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            slash = path.size();
        // Leading, doubled and trailing slashes add no segment, as in add(): "/rest//v1/" becomes
        // rest, v1.
        if (slash > from)
            segs.append(QStringView(path).sliced(from, slash - from));
        from = slash + 1;
    }
    for (const Route &r : m_routes) {
        // The path's shape first (segment count, then the literal segments);
        // parameters are taken only from the route that matches.
        const qsizetype fixed = r.rest < 0 ? r.segments.size() : r.rest;
        // With a rest parameter the path needs at least the segments before it:
        // "/storage/v1/object" fits "/storage/v1/object/{*path}" with an empty rest. This test
        // also keeps segs[i] within bounds below.
        if (r.rest < 0 ? segs.size() != fixed : segs.size() < fixed)
            continue;
        bool ok = true;
        for (qsizetype i = 0; i < fixed && ok; ++i)
            ok = r.isParam[i] || r.segments[i] == segs[i];
        if (!ok)
            continue;
        // A wrong method does not end the search, since a later route may take the same path with
        // the right one. pathKnown therefore tells something only when no handler is found.
        if (r.method != "*" && r.method != method) {
            m.pathKnown = true;
            continue;
        }
        for (qsizetype i = 0; i < fixed; ++i) {
            if (r.isParam[i])
                m.params.insert(r.names[i], segs[i].toString());
        }
        if (r.rest >= 0) {
            // Joins what remains with single slashes: for "/storage/v1/object/a/b" and rest = 3
            // this gives "a/b".
            QString rest;
            for (qsizetype i = r.rest; i < segs.size(); ++i) {
                if (i > r.rest)
                    rest += QLatin1Char('/');
                rest += segs[i];
            }
            m.params.insert(r.names[r.rest], rest);
        }
        m.handler = &r.handler;
        m.async = r.async ? &r.async : nullptr;
        m.options = r.options;
        for (const auto &[prefix, answer] : m_unavailable) {
            // A plain text prefix, not bound to whole segments; the first one registered that fits
            // is used.
            if (path.startsWith(prefix)) {
                m.unavailable = &answer;
                break;
            }
        }
        return m;
    }
    return m;
}

void Router::answerUnavailable(const QString &prefix, UnavailableAnswer answer)
{
    m_unavailable.append({prefix, std::move(answer)});
}

bool isHeaderSafe(const QByteArray &value)
{
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are refused along with DEL (0x7f), so non-ASCII UTF-8 text fails; an
        // empty value passes.
        if ((u < 0x20 && u != '\t') || u >= 0x7f)
            return false;
    }
    return true;
}

QByteArray requestApiKey(const HeaderList &headers, const QUrlQuery &query)
{
    QByteArray key = headers.value("apikey");
    if (key.isEmpty() && !query.isEmpty())
        key = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toUtf8();
    return key;
}

std::optional<HttpResponse> apiKeyFailure(const Config &config, const QByteArray &apiKey)
{
    if (apiKey.isEmpty())
        return HttpResponse::message(401, QStringLiteral("No API key found in request"),
                                     QStringLiteral("No `apikey` request header or url param was found."));
    if (apiKey != config.anonKey && apiKey != config.serviceKey)
        return HttpResponse::message(401, QStringLiteral("Invalid API key"),
                                     QStringLiteral("Double check your Supabase `anon` or `service_role` API key."));
    return std::nullopt;
}

namespace {

// Takes the claims by value, so that setting the role leaves the caller's own claims as the token
// had them.
QByteArray dbClaimsOf(QJsonObject claims, const QString &role)
{
    claims.insert(QStringLiteral("role"), role);
    return QJsonDocument(claims).toJson(QJsonDocument::Compact);
}

// A bearer takes precedence over the api key: when it fails verification, role and dbClaims stay
// empty instead of falling back to the key's role. With no bearer, a valid key supplies the
// claims, but the role comes from which configured key it equals.
Caller resolveUncached(const Config &config, const QByteArray &apiKey, const QByteArray &bearer)
{
    Caller c;
    c.apiKeyValid = !apiKey.isEmpty() && (apiKey == config.anonKey || apiKey == config.serviceKey);
    c.apiKeyIsService = c.apiKeyValid && apiKey == config.serviceKey;
    if (!bearer.isEmpty()) {
        c.bearer = bearer;
        const jwt::Result r = jwt::verify(bearer, config.jwtSecret);
        if (r.ok()) {
            c.token = Caller::Token::Valid;
            c.claims = r.claims;
            c.role = r.claims.value(QLatin1String("role")).toString();
        } else {
            c.token = r.status == jwt::Result::Status::Expired ? Caller::Token::Expired : Caller::Token::Invalid;
            c.tokenError = r.error;
        }
    } else if (c.apiKeyValid) {
        const jwt::Result r = jwt::verify(apiKey, config.jwtSecret);
        c.claims = r.claims;
        c.role = c.apiKeyIsService ? QStringLiteral("service_role") : QStringLiteral("anon");
    }
    if (!c.role.isEmpty())
        c.dbClaims = dbClaimsOf(c.claims, c.role);
    return c;
}

// Verified callers of this thread, by api key and bearer. An entry is used
// only while its token has not expired; the cache is emptied when full.
struct CallerCache
{
    struct Entry
    {
        Caller caller;
        qint64 expires = 0; // seconds since the epoch; 0: never
    };
    QHash<QByteArray, Entry> entries;
    const Config *config = nullptr;
};

constexpr int kCallerCacheSize = 4096;

} // namespace

Caller resolveCaller(const Config &config, const QByteArray &apiKey, const QByteArray &authorization)
{
    QByteArrayView bearerView;
    // "bearer " is 7 bytes, in any letter case: "Bearer abc" leaves a view of "abc". Any other
    // scheme counts as no bearer.
    if (authorization.size() > 7 && QByteArrayView(authorization).first(7).compare("bearer ", Qt::CaseInsensitive) == 0)
        bearerView = QByteArrayView(authorization).sliced(7).trimmed();
    thread_local CallerCache cache;
    if (cache.config != &config) {
        cache.entries.clear();
        cache.config = &config;
    }
    // The look-up key is written into a buffer of this thread, which keeps
    // its room from one request to the next.
    thread_local QByteArray key;
    key.resize(0);
    key.reserve(apiKey.size() + 1 + bearerView.size());
    key += apiKey;
    // The line break keeps the parts apart: key "ab" with bearer "c" must not look like key "a"
    // with bearer "bc".
    key += '\n';
    key += bearerView;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto it = cache.entries.constFind(key);
    // A token with exp 1000 is served from here up to second 999; from 1000 on it is verified
    // again.
    if (it != cache.entries.constEnd() && (it->expires == 0 || it->expires > now))
        return it->caller;
    const QByteArray bearer = bearerView.toByteArray();
    Caller c = resolveUncached(config, apiKey, bearer);
    // Only verified tokens are kept: a bad one is checked again each time.
    if (c.token == Caller::Token::Valid || (c.token == Caller::Token::None && c.apiKeyValid)) {
        const QJsonValue exp = c.claims.value(QLatin1String("exp"));
        // Emptying everything bounds the cache without tracking use; callers dropped are verified
        // again when they return.
        if (cache.entries.size() >= kCallerCacheSize)
            cache.entries.clear();
        // An exp that is missing or not a number is stored as 0, which never expires.
        cache.entries.insert(key, {c, exp.isDouble() ? qint64(exp.toDouble()) : 0});
    }
    return c;
}
