// /rest/v1: tables and remote procedures (see rest/RestService.h).
#include "core/Db.h"
#include "core/ServerContext.h"
#include "modules.h"
#include "rest/RestService.h"

// Sets up the service, then its routes. The handlers capture nothing: they reach the service
// through the static pointer, so it has to be set before a request arrives.
void registerRestRoutes(ServerContext &ctx)
{
    // Lives as long as the process; handlers run on worker threads.
    static rest::RestService *service = nullptr;
    service = new rest::RestService(ctx);
    // The catalog is loaded before the first route is added, so no handler of these routes runs
    // ahead of it.
    service->reloadCatalog();
    // A request the database did not serve within its bound.
    ctx.router.answerUnavailable(QStringLiteral("/rest/v1/"), [](const HttpRequest &req, const PgError &e) {
        // The flag tells the error answer whether the caller is the anonymous role.
        return rest::databaseErrorResponse(e, req.caller.role == QLatin1String("anon"));
    });
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("HEAD"), QByteArray("POST")})
        ctx.router.add(method, QStringLiteral("/rest/v1/rpc/{fn}"),
                       [](const std::shared_ptr<HttpRequest> &req, Completion &done) {
                           // The flag is true for a procedure and false for a table. Each of these
                           // routes has this asynchronous handler and a plain one beside it.
                           return service->handleAsync(req, true, done);
                       },
                       [](HttpRequest &req) { return service->handleRpc(req); });
    // Procedures take three methods; the others get a 405 in the service's own error shape.
    ctx.router.add("*", QStringLiteral("/rest/v1/rpc/{fn}"), [](HttpRequest &req) {
        return rest::errorResponse({405, QStringLiteral("PGRST101"), QJsonValue::Null, QJsonValue::Null,
                                    QStringLiteral("Only GET, HEAD or POST are allowed for functions")});
    });
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("HEAD"), QByteArray("POST"),
                                    QByteArray("PATCH"), QByteArray("DELETE")})
        ctx.router.add(method, QStringLiteral("/rest/v1/{table}"),
                       [](const std::shared_ptr<HttpRequest> &req, Completion &done) {
                           return service->handleAsync(req, false, done);
                       },
                       [](HttpRequest &req) { return service->handleTable(req); });
    // Added in development mode only.
    if (ctx.config.devMode)
        ctx.router.add("*", QStringLiteral("/__dev/plan/{*rest}"), [](HttpRequest &req) { return service->describe(req); });
}
