#pragma once

// /rest/v1: tables and remote procedures of the public schema, answered as
// PostgREST answers them. Every request runs in one transaction as the
// caller's role with the caller's claims, so row-level security decides.

#include "core/Http.h"
#include "rest/RestCatalog.h"
#include "rest/RestQuery.h"

#include <QHash>
#include <QMutex>
#include <QElapsedTimer>

#include <memory>

struct ServerContext;
struct PgError;
class PgResult;

namespace rest {

class RestService
{
public:
    explicit RestService(ServerContext &ctx);

    HttpResponse handleTable(HttpRequest &req);
    HttpResponse handleRpc(HttpRequest &req);
    // The same on the I/O thread: the transaction goes to the database in
    // one pipeline (AsyncDb) and `done` (moved from) gets the answer; false,
    // with `done` left as it was, when the request needs the blocking path
    // (a single-object write, a schema reload).
    bool handleAsync(const std::shared_ptr<HttpRequest> &req, bool rpc, Completion &done);
    // Development mode, /__dev/plan/rest/v1/...: the statements the same
    // request to /rest/v1/... would send, as {"pipeline", "statements":
    // [{"sql", "params"}]}, for replaying it with other tools (bench/).
    HttpResponse describe(HttpRequest &req);

    // Reloads the catalog (tables, columns, functions) from the database.
    bool reloadCatalog();

    // Query items of a request with "+" read as a space, as browsers'
    // URLSearchParams write it.
    static QList<QPair<QString, QString>> decodedQuery(const HttpRequest &req);

private:
    HttpResponse handle(HttpRequest &req, bool rpc);
    // Checks the caller and translates the request; an answer when refused.
    // With `needsBlocking`, a translation that would have to read the schema
    // again sets it instead.
    // `usedCatalog` gets the catalog the plan was made from.
    std::optional<HttpResponse> prepare(HttpRequest &req, bool rpc, RestPlan *plan, bool *needsBlocking = nullptr,
                                        std::shared_ptr<const Catalog> *usedCatalog = nullptr);
    static RestRequest restRequestOf(const HttpRequest &req, bool rpc);

    // The database did not know a function or table of the plan: its name
    // may have been dropped or its signature changed since the catalog was
    // read. The catalog is read again (at most once per request) and the
    // request answered as the schema is now: PGRST202/PGRST205 when the name
    // is gone, run once more when its plan changed, else the original error.
    // Blocks.
    static bool namesUnknownObject(const PgError &error);
    HttpResponse afterUnknownObject(const HttpRequest &req, bool rpc, const RestPlan &plan,
                                    const std::shared_ptr<const Catalog> &used, const PgError &error);
    std::shared_ptr<const Catalog> catalogAfterUnknown(const std::shared_ptr<const Catalog> &used, const QString &target);

    // What one executed statement gave.
    struct Outcome
    {
        QByteArray body, singleBody, scalar;
        qint64 rows = 0, inserted = 0, affected = 0;
        std::optional<qint64> total;
    };
    static std::optional<RestError> readOutcome(const RestPlan &plan, const PgResult &res, Outcome *out);
    HttpResponse respond(const HttpRequest &req, const RestPlan &plan, const Outcome &outcome);
    static bool runsPipelined(const RestPlan &plan);

    static constexpr int kMaxCachedBody = 4096;
    static const RestPlan *cachedPlan(const std::shared_ptr<const Catalog> &catalog, const QByteArray &key);
    static void keepPlan(const std::shared_ptr<const Catalog> &catalog, const QByteArray &key, const RestPlan &plan);
    std::shared_ptr<const Catalog> catalog();
    // `failure` gets the database error, when there was one.
    HttpResponse execute(const HttpRequest &req, const RestPlan &plan, std::optional<PgError> *failure = nullptr);

    // Procedures the public key alone may call only so often per client
    // address (they answer questions about accounts): name -> calls per minute.
    bool anonymousCallAllowed(const QString &function, const QString &address);

    ServerContext &m_ctx;
    QHash<QString, int> m_anonLimits;
    QMutex m_limitMutex;
    QHash<QString, QList<qint64>> m_anonCalls; // function + address -> call times (ms)
    qint64 m_lastPurge = 0;
    QMutex m_mutex;
    std::shared_ptr<const Catalog> m_catalog;
    QElapsedTimer m_loaded;
    // name -> the catalog read after an unknown-object error that it did not
    // explain, and when (ms)
    struct ErrorStands
    {
        const Catalog *catalog = nullptr;
        qint64 atMs = 0;
    };
    QHash<QString, ErrorStands> m_errorStands;
};

// PostgREST's error body and HTTP status for a database error.
HttpResponse databaseErrorResponse(const PgError &e, bool anonymous);
HttpResponse errorResponse(const RestError &e);
// 401 answers for a bad or expired bearer token.
std::optional<HttpResponse> jwtFailure(const Caller &caller);

} // namespace rest
