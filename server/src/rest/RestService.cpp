/*
 * Answers table and function requests by translating them to a RestPlan, running its SQL under the
 * caller's role and shaping the result into an HTTP response. prepare checks the token and call
 * limit, then finds or makes the plan; it runs through execute when blocking or as a pipelined job
 * in handleAsync, and both meet in readOutcome and respond. Threads share one catalog, replaced
 * whole under m_mutex, while plans are cached per thread and tied to a catalog. An unknown-object
 * error from the database leads to a newer catalog and at most one more run.
 */
#include "rest/RestService.h"

#include "core/AsyncDb.h"
#include "core/Db.h"
#include "core/DbWait.h"
#include "core/Log.h"
#include "core/ServerContext.h"

#include <QAbstractEventDispatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QMutexLocker>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <vector>

namespace rest {

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

// Thrown inside the transaction to roll it back and answer with a REST error.
struct AbortWith
{
    RestError error;
};

// Serves reads and writes alike: the count is of returned rows for a Rows plan and of affected
// rows for a Command plan. Zero rows end here just as two do.
RestError singleObjectError(qint64 rows)
{
    RestError e;
    e.status = 406;
    e.code = QStringLiteral("PGRST116");
    e.details = QStringLiteral("The result contains %1 rows").arg(rows);
    e.message = QStringLiteral("Cannot coerce the result to a single JSON object");
    return e;
}

QJsonValue orNull(const QString &s)
{
    return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

// "<first>-<last>/<total or *>", or "*/<total or *>" without rows; written
// in place, in one allocation.
QByteArray contentRange(qint64 offset, qint64 rows, std::optional<qint64> total)
{
    // Room for three 64-bit numbers of at most 20 characters with their sign, plus the two
    // separators: 62 bytes at the most.
    char text[3 * 24];
    char *p = text;
    const auto number = [&p](qint64 value) {
        char digits[24];
        char *d = digits + sizeof digits;
        const bool negative = value < 0;
        // Negated as unsigned, because the smallest qint64 has no positive counterpart and
        // negating it as signed would overflow.
        quint64 v = negative ? 0 - quint64(value) : quint64(value);
        do {
            *--d = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (negative)
            *--d = '-';
        std::memcpy(p, d, size_t(digits + sizeof digits - d));
        p += digits + sizeof digits - d;
    };
    if (rows <= 0) {
        *p++ = '*';
    } else {
        number(offset);
        *p++ = '-';
        // The last position is inclusive: offset 20 with 10 rows and a total of 57 gives
        // "20-29/57".
        number(offset + rows - 1);
    }
    *p++ = '/';
    if (total)
        number(*total);
    else
        *p++ = '*';
    return QByteArray(text, p - text);
}

// The role the SQL runs under. A caller without a role becomes "anon", and callers of this
// function compare with that name to choose between 401 and 403.
QString roleOf(const HttpRequest &req)
{
    return req.caller.role.isEmpty() ? QStringLiteral("anon") : req.caller.role;
}

} // namespace

HttpResponse errorResponse(const RestError &e)
{
    QJsonObject o{{QStringLiteral("code"), e.code},
                  {QStringLiteral("details"), e.details},
                  {QStringLiteral("hint"), e.hint},
                  {QStringLiteral("message"), e.message}};
    return HttpResponse::json(e.status, o);
}

// Maps an SQLSTATE to an HTTP status; codes not listed, such as 22P02, stay at 400. The order of
// the tests matters: 57P01 and 57P03 have to be met as 503 before the general "57" prefix turns
// them into 500. A function can choose its own status by raising PTnnn, so PT404 answers 404,
// while a PT code whose tail is not a number of at least 100 falls through to 400.
HttpResponse databaseErrorResponse(const PgError &e, bool anonymous)
{
    const QByteArray s = e.sqlstate;
    int status = 400;
    if (s == "42501")
        status = anonymous ? 401 : 403;
    else if (s == "23505" || s == "23503")
        status = 409;
    else if (s == "42883" || s == "42P01")
        status = 404;
    else if (s == "25006")
        status = 405;
    else if (s.startsWith("PT") && s.size() == 5 && s.mid(2).toInt() >= 100)
        status = s.mid(2).toInt();
    else if (s.startsWith("08") || s.startsWith("53") || s == "57P01" || s == "57P03")
        status = 503;
    else if (s.startsWith("40") || s.startsWith("54") || s.startsWith("57") || s.startsWith("58")
             || s.startsWith("XX") || s.startsWith("F0") || s.startsWith("HV") || s.startsWith("P0002")
             || s.startsWith("39") || s.startsWith("38") || s.startsWith("27") || s.startsWith("2D"))
        status = 500;
    QJsonObject o{{QStringLiteral("code"), QString::fromLatin1(s)},
                  {QStringLiteral("details"), orNull(e.detail)},
                  {QStringLiteral("hint"), orNull(e.hint)},
                  {QStringLiteral("message"), e.message}};
    HttpResponse r = HttpResponse::json(status, o);
    // HTTP requires a challenge header with a 401, hence only for this status.
    if (status == 401)
        r.header("WWW-Authenticate", "Bearer");
    return r;
}

// Returns a response for an expired or invalid token, and nothing for other token states, which
// lets prepare go on. A request without a token is therefore not refused here but runs as "anon".
std::optional<HttpResponse> jwtFailure(const Caller &caller)
{
    if (caller.token != Caller::Token::Expired && caller.token != Caller::Token::Invalid)
        return std::nullopt;
    RestError e;
    e.status = 401;
    if (caller.token == Caller::Token::Expired) {
        e.code = QStringLiteral("PGRST303");
        e.message = QStringLiteral("JWT expired");
    } else {
        e.code = QStringLiteral("PGRST301");
        e.message = caller.tokenError.isEmpty() ? QStringLiteral("JWT cryptographic operation failed") : caller.tokenError;
    }
    HttpResponse r = errorResponse(e);
    QByteArray desc = e.message.toUtf8();
    // The description is placed inside a quoted header parameter, where a double quote of its own
    // would end the value early.
    desc.replace('"', '\'');
    r.header("WWW-Authenticate", "Bearer error=\"invalid_token\", error_description=\"" + desc + "\"");
    return r;
}

RestService::RestService(ServerContext &ctx)
    : m_ctx(ctx)
{
    // "rest": {"anon_calls_per_minute": {"<function>": n}}; by default the
    // account look-up of the sign-in screen is limited.
    m_anonLimits.insert(QStringLiteral("email_signup_status"), 30);
    // Missing keys give empty objects, so the default above stays. A configured entry of the same
    // name replaces it; a negative number lifts the limit, while 0, or a value that is not a whole
    // number, refuses all anonymous calls of that function.
    const QJsonObject limits = ctx.config.raw.value(QLatin1String("rest")).toObject()
                                   .value(QLatin1String("anon_calls_per_minute")).toObject();
    for (auto it = limits.begin(); it != limits.end(); ++it)
        m_anonLimits.insert(it.key(), it.value().toInt());
}

// Sliding window over the last 60 seconds, kept per function and address as a list of call times.
// With a limit of 30 the 31st call within a minute is refused, until the oldest recorded one is
// more than 60 seconds old. Functions without a limit return before the lock is taken.
bool RestService::anonymousCallAllowed(const QString &function, const QString &address)
{
    const int limit = m_anonLimits.value(function, -1);
    if (limit < 0)
        return true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QMutexLocker lock(&m_limitMutex);
    // Addresses that stop calling would otherwise keep their lists forever. Times are appended in
    // order, so the last one tells whether a whole list has expired; the sweep runs about once a
    // minute because it visits the whole map under the lock.
    if (now - m_lastPurge > 60000) {
        m_lastPurge = now;
        for (auto it = m_anonCalls.begin(); it != m_anonCalls.end();) {
            if (it.value().isEmpty() || it.value().last() < now - 60000)
                it = m_anonCalls.erase(it);
            else
                ++it;
        }
    }
    // The newline separates the two parts, so that a different split of function and address does
    // not give the same key.
    QList<qint64> &calls = m_anonCalls[function + QLatin1Char('\n') + address];
    calls.removeIf([now](qint64 t) { return t < now - 60000; });
    if (calls.size() >= limit)
        return false;
    // Refused calls are not recorded: a client that keeps trying does not prolong its own wait.
    calls.append(now);
    return true;
}

// Reads tables and functions in one privileged transaction and swaps in a newly built catalog.
// When the database fails, the old catalog and its load time stay as they were and false is
// returned, so callers can go on with what they have.
bool RestService::reloadCatalog()
{
    CatalogRows rows;
    try {
        m_ctx.db->runPrivileged([&](Tx &tx) {
            const PgResult t = tx.exec(kTablesQuery);
            for (int i = 0; i < t.rowCount(); ++i)
                rows.tables.append({t.text(i, 0), t.text(i, 1), t.text(i, 2), t.text(i, 3)});
            const PgResult f = tx.exec(kFunctionsQuery);
            for (int i = 0; i < f.rowCount(); ++i) {
                QStringList r;
                for (int c = 0; c < 7; ++c)
                    r.append(f.text(i, c));
                rows.functions.append(r);
            }
        });
    } catch (const DbError &e) {
        klog::warn(QStringLiteral("rest: cannot read the schema: %1").arg(e.error.message));
        return false;
    }
    // Built before the lock is taken, so other requests are not held up meanwhile. Requests still
    // using the previous catalog keep it alive through their own shared pointer.
    auto cat = std::make_shared<const Catalog>(buildCatalog(rows));
    QMutexLocker lock(&m_mutex);
    m_catalog = cat;
    m_loaded.start();
    return true;
}

// The first use loads the schema. The lock is released before reloadCatalog, which takes the same
// mutex itself. If loading fails the caller gets an empty catalog that is not stored, so the next
// call tries to load again.
std::shared_ptr<const Catalog> RestService::catalog()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_catalog)
            return m_catalog;
    }
    reloadCatalog();
    QMutexLocker lock(&m_mutex);
    return m_catalog ? m_catalog : std::make_shared<const Catalog>();
}

namespace {
struct PlanCache
{
    // Kept alive here, so that a newer catalog never takes its address.
    std::shared_ptr<const Catalog> catalog;
    QHash<QByteArray, RestPlan> plans;
};
// One cache per thread, so look-ups and inserts need no lock; the same request may be translated
// once on several threads.
thread_local PlanCache t_plans;
constexpr int kPlanCacheSize = 2048;
} // namespace

// The pointer leads into this thread's hash and holds until the next keepPlan on the thread, which
// may clear or rehash it. prepare copies the plan at once for that reason.
const RestPlan *RestService::cachedPlan(const std::shared_ptr<const Catalog> &catalog, const QByteArray &key)
{
    if (t_plans.catalog != catalog)
        return nullptr;
    auto it = t_plans.plans.constFind(key);
    return it == t_plans.plans.constEnd() ? nullptr : &it.value();
}

void RestService::keepPlan(const std::shared_ptr<const Catalog> &catalog, const QByteArray &key, const RestPlan &plan)
{
    // Plans of another catalog may name tables or signatures that no longer exist, so a change of
    // catalog drops them all. A full cache is emptied in the same way instead of tracking which
    // entries are old.
    if (t_plans.catalog != catalog || t_plans.plans.size() >= kPlanCacheSize) {
        t_plans.plans.clear();
        t_plans.catalog = catalog;
    }
    t_plans.plans.insert(key, plan);
}

// Takes the items still encoded, because a plus sign has to become a space before
// percent-decoding. "a+b%2Bc" thus gives "a b+c"; decoding first would turn the real plus into a
// space as well.
QList<QPair<QString, QString>> RestService::decodedQuery(const HttpRequest &req)
{
    QList<QPair<QString, QString>> out;
    const auto items = req.query.queryItems(QUrl::FullyEncoded);
    for (const auto &[k, v] : items) {
        QByteArray key = k.toLatin1(), value = v.toLatin1();
        key.replace('+', ' ');
        value.replace('+', ' ');
        out.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
    }
    return out;
}

HttpResponse RestService::handleTable(HttpRequest &req)
{
    return handle(req, false);
}

HttpResponse RestService::handleRpc(HttpRequest &req)
{
    return handle(req, true);
}

// The blocking path. Passing no needsBlocking flag allows prepare to read the schema again on this
// thread, and the catalog it used is kept so that a later unknown-object error can tell whether a
// newer one exists.
HttpResponse RestService::handle(HttpRequest &req, bool rpc)
{
    RestPlan plan;
    std::shared_ptr<const Catalog> used;
    if (auto refused = prepare(req, rpc, &plan, nullptr, &used))
        return *refused;
    std::optional<PgError> failure;
    HttpResponse res = execute(req, plan, &failure);
    if (failure && namesUnknownObject(*failure))
        return afterUnknownObject(req, rpc, plan, used, *failure);
    return res;
}

RestRequest RestService::restRequestOf(const HttpRequest &req, bool rpc)
{
    RestRequest r;
    r.method = req.method;
    r.rpc = rpc;
    r.target = rpc ? req.param(QStringLiteral("fn")) : req.param(QStringLiteral("table"));
    r.query = decodedQuery(req);
    r.prefer = req.header("prefer");
    r.accept = req.header("accept");
    r.range = req.header("range");
    r.contentType = req.header("content-type");
    r.body = req.body;
    return r;
}

// A returned response ends the request. An empty result means either that plan is filled in or,
// when the caller passed needsBlocking, that this flag was set and plan is untouched; the flag has
// to be looked at before the plan.
std::optional<HttpResponse> RestService::prepare(HttpRequest &req, bool rpc, RestPlan *plan, bool *needsBlocking,
                                                 std::shared_ptr<const Catalog> *usedCatalog)
{
    if (auto failure = jwtFailure(req.caller))
        return *failure;

    // Anonymous probing of account questions is throttled per client address.
    const bool anonymous = req.caller.role.isEmpty() || req.caller.role == QLatin1String("anon");
    // Stands before the cache look-up, so repeated identical calls count against the limit too.
    if (rpc && anonymous && !anonymousCallAllowed(req.param(QStringLiteral("fn")), req.remoteAddress)) {
        HttpResponse limited = HttpResponse::message(429, QStringLiteral("API rate limit exceeded"));
        limited.header("Retry-After", "60");
        return limited;
    }

    // Identical requests translate to the identical plan: kept per thread,
    // for the catalog it was made from. The request is decoded only when
    // it has to be translated.
    std::shared_ptr<const Catalog> cat = catalog();
    QByteArray key;
    // A larger body is neither looked up nor kept: key stays empty, which the end of this function
    // takes as "do not cache". A key built here is not empty, as it holds at least the six
    // newlines.
    if (req.body.size() <= kMaxCachedBody) {
        const QByteArray prefer = req.header(QByteArrayLiteral("prefer")), accept = req.header(QByteArrayLiteral("accept")),
                         range = req.header(QByteArrayLiteral("range")), contentType = req.header(QByteArrayLiteral("content-type"));
        key.reserve(req.method.size() + req.target.size() + prefer.size() + accept.size() + range.size()
                    + contentType.size() + req.body.size() + 6);
        const std::initializer_list<const QByteArray *> parts{&req.method, &req.target, &prefer,
                                                              &accept, &range, &contentType};
        // The body is part of the key because its values end up in the plan's parameters, and the
        // headers because they shape the SQL and the answer. The body comes last and needs no
        // separator.
        for (const QByteArray *part : parts) {
            key += *part;
            key += '\n';
        }
        key += req.body;
        if (const RestPlan *cached = cachedPlan(cat, key)) {
            *plan = *cached;
            if (usedCatalog)
                *usedCatalog = cat;
            return std::nullopt;
        }
    }
    const RestRequest r = restRequestOf(req, rpc);
    TranslateResult t = translate(*cat, r);
    if (!t.ok && (t.error.code == QLatin1String("PGRST202") || t.error.code == QLatin1String("PGRST205"))) {
        // The schema may have changed since the catalog was read.
        bool stale;
        {
            QMutexLocker lock(&m_mutex);
            // A catalog read within the last second counts as current, so a run of requests for
            // unknown names does not read the schema for each of them.
            stale = !m_loaded.isValid() || m_loaded.elapsed() > 1000;
        }
        if (stale && needsBlocking) {
            *needsBlocking = true; // reading the schema again blocks
            return std::nullopt;
        }
        if (stale && reloadCatalog()) {
            // Both the translation and the cache entry below must use the new catalog; keeping the
            // plan under the old one would mix the two.
            cat = catalog();
            t = translate(*cat, r);
        }
    }
    if (!t.ok)
        return errorResponse(t.error);
    *plan = std::move(t.plan);
    if (!key.isEmpty())
        keepPlan(cat, key, *plan);
    if (usedCatalog)
        *usedCatalog = cat;
    return std::nullopt;
}

bool RestService::namesUnknownObject(const PgError &error)
{
    // undefined_function, undefined_table
    return error.sqlstate == "42883" || error.sqlstate == "42P01";
}

// Picks the catalog for a second attempt: one that another request has already loaded, the current
// one if the same error was confirmed against it less than a second ago, or else a fresh read.
std::shared_ptr<const Catalog> RestService::catalogAfterUnknown(const std::shared_ptr<const Catalog> &used,
                                                                const QString &target)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        QMutexLocker lock(&m_mutex);
        // Another request read the schema since this plan was made.
        if (m_catalog && m_catalog != used)
            return m_catalog;
        // This catalog was read after the same error for the same name and
        // changed nothing (an error raised inside a function's body, say):
        // not read again for every such call.
        const auto it = m_errorStands.constFind(target);
        // The stored address is compared and not dereferenced, since the entry does not keep that
        // catalog alive.
        if (m_catalog && it != m_errorStands.constEnd() && it->catalog == m_catalog.get() && now - it->atMs < 1000)
            return m_catalog;
    }
    // The result needs no check: after a failed read the old catalog is returned, the request
    // translates to the same plan, and the first error is passed on.
    reloadCatalog();
    QMutexLocker lock(&m_mutex);
    return m_catalog ? m_catalog : std::make_shared<const Catalog>();
}

// Translates the request again with the catalog as it is now and compares the plans. An equal
// statement with equal parameters would fail in the same way, so it is not sent a second time; a
// different one is run.
HttpResponse RestService::afterUnknownObject(const HttpRequest &req, bool rpc, const RestPlan &plan,
                                             const std::shared_ptr<const Catalog> &used, const PgError &error)
{
    const RestRequest r = restRequestOf(req, rpc);
    const std::shared_ptr<const Catalog> now = catalogAfterUnknown(used, r.target);
    const TranslateResult t = translate(*now, r);
    if (!t.ok)
        return errorResponse(t.error); // gone: PGRST202 / PGRST205 as for any unknown name
    if (t.plan.sql == plan.sql && t.plan.params == plan.params) {
        // Nothing changed: the error stands.
        QMutexLocker lock(&m_mutex);
        // Names come from requests, so the map is bounded; clearing it costs no more than some
        // extra schema reads.
        if (m_errorStands.size() > 1000)
            m_errorStands.clear();
        m_errorStands.insert(r.target, {now.get(), QDateTime::currentMSecsSinceEpoch()});
        lock.unlock();
        return databaseErrorResponse(error, roleOf(req) == QLatin1String("anon"));
    }
    // No failure pointer is passed, so a further unknown-object error is answered as it is and
    // cannot start another round.
    return execute(req, t.plan); // the signature changed: once more as it is now
}

namespace {

// Printable ASCII without quotes or backslashes: written into a JSON string
// as it is. Looked at eight bytes at a time.
bool plainJsonText(const QByteArray &text)
{
    const char *p = text.constData();
    const char *const end = p + text.size();
    constexpr quint64 ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    // A byte of x is zero (set in the result) when a byte of the word equals
    // the one looked for; below 0x20 or from 0x80 on likewise.
    const auto zeroByte = [](quint64 x) { return (x - ones) & ~x & highs; };
    for (; end - p >= 8; p += 8) {
        quint64 w;
        // Copied because the text need not be aligned for a 64-bit read.
        std::memcpy(&w, p, 8);
        // The last term finds control characters: 0x1f - 0x20 borrows and gives 0xff, whose high
        // bit is set while that of 0x1f is clear. A borrow can wrongly mark the byte above, but
        // only after a byte that is itself bad, so the word as a whole is judged correctly.
        const quint64 bad = (w & highs) | zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\'))
            | zeroByte(w ^ (ones * 0x7f)) | ((w - ones * 0x20) & ~w & highs);
        if (bad)
            return false;
    }
    // The remaining bytes, up to seven. A byte from 0x80 on is refused whether char is signed
    // (negative, below 0x20) or unsigned (above 0x7f).
    for (; p < end; ++p)
        if (*p < 0x20 || *p >= 0x7f || *p == '"' || *p == '\\')
            return false;
    return true;
}

// request.headers as compact JSON with sorted names, as QJsonDocument writes
// it; plain ASCII values are written directly, anything else the slow way.
QByteArray headersText(const HeaderList &headers)
{
    // Pointers into headers, not copies; sorting moves the pairs and leaves the texts where they
    // are.
    QVarLengthArray<std::pair<const QByteArray *, const QByteArray *>, 16> entries;
    qsizetype size = 2;
    for (const auto &[name, value] : headers) {
        // Compared as views: lengths first, no strlen of the literal.
        if (QByteArrayView(name) == QByteArrayView("authorization") || QByteArrayView(name) == QByteArrayView("apikey"))
            continue;
        // An empty result tells settingsOf to take the slow way. It cannot be mistaken for a
        // request without headers, which gives "{}".
        for (const QByteArray *text : {&name, &value})
            if (!plainJsonText(*text))
                return {};
        entries.append({&name, &value});
        // Six more bytes for four quotes, the colon and a comma. The first entry has no comma, so
        // one byte is left over: host with value a reserves 2 + 4 + 1 + 6 = 13 and writes the 12
        // of {"host":"a"}.
        size += name.size() + value.size() + 6;
    }
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return *a.first < *b.first; });
    // Written in place: `size` is room enough for all of it.
    QByteArray out(size, Qt::Uninitialized);
    char *p = out.data();
    const auto put = [&p](const QByteArray &text) {
        std::memcpy(p, text.constData(), size_t(text.size()));
        p += text.size();
    };
    *p++ = '{';
    for (const auto &[name, value] : entries) {
        // More than the opening brace has been written, so this is not the first entry.
        if (p - out.constData() > 1)
            *p++ = ',';
        *p++ = '"';
        put(*name);
        std::memcpy(p, "\":\"", 3);
        p += 3;
        put(*value);
        *p++ = '"';
    }
    *p++ = '}';
    out.truncate(p - out.constData());
    return out;
}

// Fills either headersText or the headers object, not both. The authorization and apikey headers
// are left out in both forms, so the credentials are not handed to SQL with the other headers.
RequestSettings settingsOf(const HttpRequest &req)
{
    RequestSettings settings;
    settings.method = QString::fromLatin1(req.method);
    settings.path = req.path;
    settings.headersText = headersText(req.headers);
    if (settings.headersText.isEmpty()) {
        settings.headers = req.headersJson();
        settings.headers.remove(QStringLiteral("authorization"));
        settings.headers.remove(QStringLiteral("apikey"));
    }
    return settings;
}

// The statements of a request's transaction. A pipelined one is the
// caller's settings and the statement, one implicit transaction up to the
// pipeline's sync (no begin and commit to send and run); the other form is
// what Database::runAs sends.
QList<Statement> transactionOf(const HttpRequest &req, const RestPlan &plan, bool implicit)
{
    const RequestSettings settings = settingsOf(req);
    // The prologue that sets role, claims and request settings must come before the plan's
    // statement, which would otherwise run without them. Claims already prepared as dbClaims are
    // used as they are; otherwise the claims JSON is passed.
    QList<Statement> statements =
        req.caller.dbClaims.isEmpty()
            ? Database::requestPrologue(roleOf(req), req.caller.claimsJson(), &settings, plan.readOnly, !implicit)
            : Database::requestPrologue(roleOf(req), req.caller.dbClaims, req.caller.userId(), &settings, plan.readOnly,
                                        !implicit);
    statements.append(Statement{plan.sql, plan.params});
    if (!implicit)
        statements.append(Statement{"commit", {}});
    return statements;
}
} // namespace

// Answers with the statements a request would send instead of running them. The inner path is
// given by the "rest" parameter and must be rest/v1/<table> or rest/v1/rpc/<function>; anything
// else is a 404. Work is done on a copy, and prepare applies its token check and call limit here
// as well.
HttpResponse RestService::describe(HttpRequest &req)
{
    HttpRequest inner = req;
    inner.path = QLatin1Char('/') + req.param(QStringLiteral("rest"));
    const QStringList parts = inner.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool rpc = parts.size() == 4 && parts[2] == QLatin1String("rpc");
    if (!(parts.size() == 3 || rpc) || parts[0] != QLatin1String("rest") || parts[1] != QLatin1String("v1"))
        return HttpResponse::message(404, QStringLiteral("no Route matched with those values"));
    inner.params.insert(rpc ? QStringLiteral("fn") : QStringLiteral("table"), parts.last());
    RestPlan plan;
    if (auto refused = prepare(inner, rpc, &plan))
        return *refused;
    const QList<Statement> statements = transactionOf(inner, plan, runsPipelined(plan));
    QJsonArray out;
    for (const Statement &st : std::as_const(statements)) {
        QJsonArray params;
        for (const QVariant &p : st.params) {
            // An SQL NULL has no text and is shown as JSON null, which keeps it apart from an
            // empty string.
            const std::optional<QByteArray> text = pgParamText(p);
            params.append(text ? QJsonValue(QString::fromUtf8(*text)) : QJsonValue());
        }
        out.append(QJsonObject{{QStringLiteral("sql"), QString::fromUtf8(st.sql)}, {QStringLiteral("params"), params}});
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("pipeline"), runsPipelined(plan)},
                                               {QStringLiteral("statements"), out}});
}

bool RestService::runsPipelined(const RestPlan &plan)
{
    // A single object asked of a write decides between commit and rollback
    // after the statement; every other request knows its end in advance.
    return !(plan.write && plan.single);
}

// Reads the result by the column order that RestPlan::Kind lays down and returns an error if a
// single object was asked for and the count is not one. It has no effect on the transaction:
// execute turns the error into a rollback, while pipelined plans that can fail here are reads with
// nothing to undo.
std::optional<RestError> RestService::readOutcome(const RestPlan &plan, const PgResult &res, Outcome *out)
{
    switch (plan.kind) {
    case RestPlan::Kind::Rows:
        out->body = res.raw(0, 0);
        out->rows = res.text(0, 1).toLongLong();
        out->singleBody = res.isNull(0, 2) ? QByteArray() : res.raw(0, 2);
        out->inserted = res.text(0, 3).toLongLong();
        // A NULL total means the rows were not counted; total then stays empty, which contentRange
        // writes as "*".
        if (!res.isNull(0, 4))
            out->total = res.text(0, 4).toLongLong();
        if (plan.single && out->rows != 1)
            return singleObjectError(out->rows);
        break;
    case RestPlan::Kind::Command:
        out->affected = res.affectedRows();
        if (plan.single && out->affected != 1)
            return singleObjectError(out->affected);
        break;
    case RestPlan::Kind::Scalar:
        // A function without a row and one returning NULL both answer the JSON text null, so the
        // body is still valid JSON.
        out->scalar = res.rowCount() > 0 && !res.isNull(0, 0) ? res.raw(0, 0) : QByteArray("null");
        break;
    case RestPlan::Kind::Void:
        break;
    }
    return std::nullopt;
}

// True means that done has been called or will be. False means it was left untouched and the
// caller has to use the blocking path; done is therefore moved from only after the last return of
// false.
bool RestService::handleAsync(const std::shared_ptr<HttpRequest> &req, bool rpc, Completion &done)
{
    RestPlan plan;
    bool needsBlocking = false;
    std::shared_ptr<const Catalog> used;
    if (auto refused = prepare(*req, rpc, &plan, &needsBlocking, &used)) {
        done(*refused);
        return true;
    }
    if (needsBlocking || !runsPipelined(plan))
        return false;
    const bool anonymous = roleOf(*req) == QLatin1String("anon");
    AsyncDb::Job job;
    job.statements = transactionOf(*req, plan, true);
    // The plan's statement is last, as an implicit transaction has no commit after it. Its
    // position selects the matching result later on.
    const qsizetype index = job.statements.size() - 1; // the settings, then the statement
    // A write is not marked, since running it again could apply it twice.
    job.retryable = plan.readOnly;
    job.deadline = req->databaseDeadline;
    job.boundMs = req->databaseBoundMs;
    // The callback outlives this call, so it owns what it needs: req as a shared pointer and the
    // plan by value.
    job.done = [this, req, rpc, plan = std::move(plan), used = std::move(used), done = std::move(done), anonymous, index](AsyncResult &r) {
        if (!r.ok && namesUnknownObject(r.error)) {
            // The schema changed under the kept catalog: reading it again
            // blocks, so a worker does it and answers back on this thread.
            QObject *here = QAbstractEventDispatcher::instance();
            // The dispatcher was taken on the thread running this callback, so it can serve as the
            // target through which the worker posts the response back.
            QThreadPool::globalInstance()->start([this, req, rpc, plan, used, error = r.error, done, here] {
                // Within the request's bound still.
                std::optional<DbRequest> bound;
                if (req->databaseBoundMs > 0)
                    bound.emplace(req->databaseDeadline, req->databaseBoundMs);
                // Declared after bound and so destroyed before it; the pointer stays valid for as
                // long as the scope lasts. Without a bound it is null.
                const DbRequest::Scope scope(bound ? &*bound : nullptr);
                HttpResponse res = afterUnknownObject(*req, rpc, plan, used, error);
                QMetaObject::invokeMethod(here, [done, res = std::move(res)]() mutable { done(std::move(res)); },
                                          Qt::QueuedConnection);
            });
            return;
        }
        if (!r.ok) {
            done(databaseErrorResponse(r.error, anonymous));
            return;
        }
        Outcome out;
        if (auto error = readOutcome(plan, r.results.value(index), &out)) {
            done(errorResponse(*error));
            return;
        }
        done(respond(*req, plan, out));
    };
    m_ctx.db->asyncForThisThread()->submit(std::move(job));
    return true;
}

// Runs the plan in one transaction under the caller's role and waits for it. A database error is
// also copied to failure when given, so that handle can decide on a second attempt; a
// single-object error is not, since running again would not help.
HttpResponse RestService::execute(const HttpRequest &req, const RestPlan &plan, std::optional<PgError> *failure)
{
    const QString role = roleOf(req);
    const bool anonymous = role == QLatin1String("anon");
    const RequestSettings settings = settingsOf(req);

    Outcome out;
    try {
        m_ctx.db->runAs(role, req.caller.claimsJson(), [&](Tx &tx) {
            // Starts from an empty outcome, so nothing of an earlier run of this body can remain.
            // A stale total would, as readOutcome sets it only when the column is not NULL.
            out = Outcome();
            const PgResult res = tx.exec(plan.sql, plan.params);
            if (auto error = readOutcome(plan, res, &out))
                throw AbortWith{*error}; // rolls a write back
        }, &settings, plan.readOnly);
    } catch (const AbortWith &a) {
        return errorResponse(a.error);
    } catch (const DbError &e) {
        if (failure)
            *failure = e.error;
        return databaseErrorResponse(e.error, anonymous);
    }
    return respond(req, plan, out);
}

// Chooses status, body and Content-Range from the outcome, without touching the database. HEAD
// requests get the same status and range as a GET but an empty body.
HttpResponse RestService::respond(const HttpRequest &req, const RestPlan &plan, const Outcome &o)
{
    const QByteArray &body = o.body, &singleBody = o.singleBody, &scalar = o.scalar;
    const qint64 rows = o.rows, inserted = o.inserted, affected = o.affected;
    const std::optional<qint64> total = o.total;
    switch (plan.kind) {
    case RestPlan::Kind::Void:
        return HttpResponse::empty(204);
    case RestPlan::Kind::Scalar:
        return HttpResponse::raw(200, plan.head ? QByteArray() : scalar, kJson);
    case RestPlan::Kind::Command: {
        int status = plan.insert ? 201 : 204;
        HttpResponse r = HttpResponse::empty(status);
        r.header("Content-Range", plan.insert ? "*/*" : contentRange(0, affected, std::nullopt));
        return r;
    }
    case RestPlan::Kind::Rows:
        break;
    }

    int status = 200;
    if (plan.write) {
        if (plan.insert)
            status = (plan.upsert && inserted == 0 && rows > 0) ? 200 : 201;
    } else if (total && !plan.single) {
        // Reached only with a known total. Offset 50 of 20 rows is refused, and so is offset 20,
        // as positions end at 19; offset 0 on an empty table is an ordinary empty answer.
        if (plan.offset > 0 && plan.offset >= *total && *total >= 0 && rows == 0 && plan.hasRange) {
            RestError e;
            e.status = 416;
            e.code = QStringLiteral("PGRST103");
            e.message = QStringLiteral("Requested range not satisfiable");
            e.details = QStringLiteral("An offset of %1 was requested, but there are only %2 rows.").arg(plan.offset).arg(*total);
            return errorResponse(e);
        }
        // Fewer rows than were counted is a partial answer: 10 rows of 57 give 206, all 57 give
        // 200.
        if (rows < *total)
            status = 206;
    }
    // A write of a single object has been checked for exactly one row by now; an empty text stands
    // for a NULL column and is sent as JSON null.
    const QByteArray out = plan.single ? (singleBody.isEmpty() ? QByteArray("null") : singleBody) : body;
    HttpResponse r = HttpResponse::raw(status, plan.head ? QByteArray() : out,
                                       req.header(QByteArrayLiteral("accept")).contains("application/vnd.pgrst.object")
                                           ? QByteArray("application/vnd.pgrst.object+json; charset=utf-8")
                                           : kJson);
    r.header(QByteArrayLiteral("Content-Range"), contentRange(plan.offset, rows, total));
    return r;
}

} // namespace rest
