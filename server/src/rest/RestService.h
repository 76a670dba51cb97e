#pragma once

// /rest/v1: tables and remote procedures of the public schema, answered as
// PostgREST answers them. Every request runs in one transaction as the
// caller's role with the caller's claims, so row-level security decides.

#include "core/Http.h"
#include "rest/RestCatalog.h"
#include "rest/RestQuery.h"

#include <QMutex>
#include <QElapsedTimer>

#include <memory>

struct ServerContext;
struct PgError;

namespace rest {

class RestService
{
public:
    explicit RestService(ServerContext &ctx);

    HttpResponse handleTable(HttpRequest &req);
    HttpResponse handleRpc(HttpRequest &req);

    // Reloads the catalog (tables, columns, functions) from the database.
    bool reloadCatalog();

    // Query items of a request with "+" read as a space, as browsers'
    // URLSearchParams write it.
    static QList<QPair<QString, QString>> decodedQuery(const HttpRequest &req);

private:
    HttpResponse handle(HttpRequest &req, bool rpc);
    std::shared_ptr<const Catalog> catalog();
    HttpResponse execute(const HttpRequest &req, const RestPlan &plan);

    ServerContext &m_ctx;
    QMutex m_mutex;
    std::shared_ptr<const Catalog> m_catalog;
    QElapsedTimer m_loaded;
};

// PostgREST's error body and HTTP status for a database error.
HttpResponse databaseErrorResponse(const PgError &e, bool anonymous);
HttpResponse errorResponse(const RestError &e);
// 401 answers for a bad or expired bearer token.
std::optional<HttpResponse> jwtFailure(const Caller &caller);

} // namespace rest
