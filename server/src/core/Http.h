#pragma once

// HTTP layer of the backend.
//
// Modules register routes on ctx.router (see ServerContext.h):
//
//   ctx.router.add("GET", "/rest/v1/{table}", handler);
//   ctx.router.add("*",   "/storage/v1/object/{*path}", handler);
//   ctx.router.add("GET", "/auth/v1/verify", handler, RouteOptions{.apiKey = false});
//
// Patterns match whole segments: "{name}" takes one segment, "{*name}" the
// rest of the path (possibly empty). Method "*" matches any method. The
// first registered route that matches wins.
//
// Handlers run on worker threads (they may block on the database) and get
// the request with the caller already resolved (req.caller). Before a
// handler runs, the router checks the `apikey` header or query parameter
// (unless the route opts out) and answers the gateway's 401 bodies itself.
// A route may add a non-blocking handler (AsyncHandler) that runs on the
// connection's I/O thread and falls back to the blocking one when it declines.
//
// The routes under a path given to Router::answerUnavailable wait for the
// database no longer than the bound "database"."request_timeout_ms",
// counted from the request's arrival (see core/DbWait.h): then they are
// answered with that service's own 503, however far their handler got.

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <QVarLengthArray>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct Config;
struct PgError;

// Who is calling, resolved from `apikey` and `Authorization: Bearer`.
struct Caller
{
    enum class Token { None, Valid, Expired, Invalid };
    // State of the Authorization bearer token. None: no bearer sent.
    Token token = Token::None;
    QString tokenError;   // "JWT expired", "JWT cryptographic operation failed", ...
    QByteArray bearer;    // the raw bearer token (never log it)
    // Effective role: the bearer's "role" when valid, otherwise the role of
    // the api key (anon / service_role). Empty when the bearer is invalid.
    QString role;
    // Claims of the valid bearer, or of the api key when no bearer was sent.
    QJsonObject claims;
    bool apiKeyValid = false;
    bool apiKeyIsService = false;

    // The claims as the database gets them: compact JSON with "role" set to
    // the effective role (what Database::runAs sends as request.jwt.claims).
    // Computed once per token (see resolveCaller).
    QByteArray dbClaims;

    QString userId() const { return claims.value(QLatin1String("sub")).toString(); }
    QByteArray claimsJson() const { return QJsonDocument(claims).toJson(QJsonDocument::Compact); }
    bool isService() const { return role == QLatin1String("service_role"); }
};

// A few names with their values, kept in a flat list: a request carries a
// handful, and comparing them in turn costs less than hashing. Insertion
// order is kept.
template<typename Name, typename NameView, int Prealloc>
class FlatMap
{
public:
    using Entry = std::pair<Name, Name>;

    const Entry *find(NameView name) const
    {
        for (const Entry &e : m_entries)
            if (NameView(e.first) == name)
                return &e;
        return nullptr;
    }
    Entry *find(NameView name) { return const_cast<Entry *>(std::as_const(*this).find(name)); }
    Name value(NameView name) const
    {
        const Entry *e = find(name);
        return e ? e->second : Name();
    }
    bool contains(NameView name) const { return find(name) != nullptr; }
    // Sets the value of `name`, replacing an earlier one.
    void insert(Name name, Name value)
    {
        if (Entry *e = find(name))
            e->second = std::move(value);
        else
            m_entries.append(Entry{std::move(name), std::move(value)});
    }
    // Adds an entry known not to be there yet.
    void append(Name name, Name value) { m_entries.append(Entry{std::move(name), std::move(value)}); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear() { m_entries.clear(); }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    QVarLengthArray<Entry, Prealloc> m_entries;
};

// Request headers: lower-case names, one entry per name (repeats joined
// with ", ").
using HeaderList = FlatMap<QByteArray, QByteArrayView, 12>;
// Path parameters of a route, by name.
using ParamList = FlatMap<QString, QStringView, 2>;

struct HttpRequest
{
    QByteArray method;                  // upper case
    QByteArray target;                  // the request target as sent (path and query, encoded)
    QString path;                       // decoded path, e.g. "/rest/v1/shots"
    QUrlQuery query;
    HeaderList headers;                 // lower-case names
    QByteArray body;
    ParamList params;                   // from {name} / {*name} in the pattern
    QString remoteAddress;
    Caller caller;
    // The body announced was longer than the route takes and was never
    // read (`body` is empty); see RouteOptions::maxBodyBytes.
    bool bodyUnread = false;
    // ... because no room came for it in time among the bodies held at
    // once (see core/BodyAdmission.h).
    bool bodyWithoutRoom = false;
    // `caller` was resolved already (from the head, for a request with a body).
    bool callerResolved = false;
    // For a request that waits for the database no longer than its bound:
    // when its answer is due, and the bound (the clock's epoch and 0 for
    // other requests).
    std::chrono::steady_clock::time_point databaseDeadline{};
    int databaseBoundMs = 0;

    QByteArray header(QByteArrayView lowerName) const { return headers.value(lowerName); }
    QString param(QStringView name) const { return params.value(name); }
    QString queryValue(const QString &name) const
    {
        return query.queryItemValue(name, QUrl::FullyDecoded);
    }
    // Body parsed as a JSON object; empty object when absent or not an object.
    QJsonObject jsonObject(bool *ok = nullptr) const;
    QJsonObject headersJson() const; // lower-case names → values
};

struct HttpResponse
{
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    HttpResponse &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
    static HttpResponse json(int status, const QJsonObject &o);
    static HttpResponse json(int status, const QJsonArray &a);
    static HttpResponse json(int status, const QJsonDocument &d);
    static HttpResponse raw(int status, const QByteArray &body, const QByteArray &contentType);
    static HttpResponse empty(int status);
    // {"message": m} plus optional hint — the gateway's and simple errors.
    static HttpResponse message(int status, const QString &message, const QString &hint = {});
};

using Handler = std::function<HttpResponse(HttpRequest &)>;

// A handler that runs on the I/O thread without blocking: it either takes
// the request (returns true) and calls `done` later, on the same thread, with
// the answer, or declines (returns false), leaving `done` as it was, and the
// route's ordinary handler runs on a worker thread instead. (`done` is
// passed by reference, so that a request taken moves it rather than copying
// it with all it holds.)
using Completion = std::function<void(HttpResponse)>;
using AsyncHandler = std::function<bool(const std::shared_ptr<HttpRequest> &, Completion &)>;

struct RouteOptions
{
    bool apiKey = true; // require a valid apikey (header or query parameter)
    // The longest body the route takes, in bytes (0: the server's
    // "max_body_bytes"); `bodyLimit`, when set, gives it per request (from
    // the method, path parameters and headers; it runs on an I/O thread and
    // must not block). A request that announces a longer body, or one that
    // no route takes, is answered from its head, without its body being
    // read: 413 "Payload too large", or, with `answersUnreadBody`, by the
    // route's own handler, which then sees req.bodyUnread set.
    qint64 maxBodyBytes = 0;
    std::function<qint64(const HttpRequest &)> bodyLimit;
    bool answersUnreadBody = false;
    // A body over 64 KiB is taken only from a signed-in user (or the
    // service key); others are answered from the head as above.
    bool largeBodyNeedsUser = false;
    // With answersUnreadBody: the handler also answers a body that found no
    // room in time (req.bodyWithoutRoom); otherwise the front answers 503.
    bool answersBodyWithoutRoom = false;
};

// A service's answer for a request the database did not serve in time
// (DbRequest::timeUpError): 503 in the service's own error shape.
using UnavailableAnswer = std::function<HttpResponse(const HttpRequest &, const PgError &)>;

class Router
{
public:
    void add(const QByteArray &method, const QString &pattern, Handler handler,
             RouteOptions options = {});
    // A route with a non-blocking handler and its blocking fallback.
    void add(const QByteArray &method, const QString &pattern, AsyncHandler async, Handler handler,
             RouteOptions options = {});

    // The routes whose path starts with `prefix` wait for the database no
    // longer than their bound, and are answered so then.
    void answerUnavailable(const QString &prefix, UnavailableAnswer answer);

    struct Match
    {
        const Handler *handler = nullptr;
        const AsyncHandler *async = nullptr; // null when the route has none
        RouteOptions options;
        ParamList params;
        bool pathKnown = false; // some route matched the path but not the method
        // Its service's 503, when it waits for the database within a bound.
        const UnavailableAnswer *unavailable = nullptr;
    };
    Match match(const QByteArray &method, const QString &path) const;

private:
    struct Route
    {
        QByteArray method;
        QStringList segments;
        QList<bool> isParam;  // by segment: "{name}" or "{*name}"
        QStringList names;    // by segment: the parameter's name (empty for a literal)
        qsizetype rest = -1;  // the index of "{*name}", or -1
        Handler handler;
        AsyncHandler async;
        RouteOptions options;
    };
    QList<Route> m_routes;
    QList<std::pair<QString, UnavailableAnswer>> m_unavailable;
};

// True when `value` may be written into a response header as it is: printable
// ASCII (and tabs) only, no line breaks or other control characters.
bool isHeaderSafe(const QByteArray &value);

// Resolves the caller of a request (api key check + bearer verification).
// Verified tokens are remembered per thread until they expire, so a token
// seen again costs a look-up instead of a signature check and JSON work.
Caller resolveCaller(const Config &config, const QByteArray &apiKey, const QByteArray &authorization);

// The gateway's answer for a missing/wrong api key, or nullopt when fine.
std::optional<HttpResponse> apiKeyFailure(const Config &config, const QByteArray &apiKey);

// The api key of a request: `apikey` header, else `apikey` query parameter.
QByteArray requestApiKey(const HeaderList &headers, const QUrlQuery &query);

// Splits a request target (path and query, as sent) into the path and the
// query as QUrl reads them (tolerant parsing; the path pretty-decoded, the
// query as QUrlQuery(url) holds it), without QUrl for the usual plain
// targets.
void splitTarget(const QByteArray &target, QString *path, QUrlQuery *query);
