/*
 * Registers a health probe and, in development mode, three routes that show the server's state as
 * JSON. The health handler asks nothing of the database, so its answer says nothing about it. The
 * whoami handler runs a query through runAs(), with the role and claims of the caller, while the
 * other two just read counters of the HTTP server.
 */
#include "core/CoreRoutes.h"

#include "core/BodyAdmission.h"
#include "core/ConnectionRoom.h"
#include "core/HttpServer.h"
#include "core/ServerContext.h"

#include <QJsonObject>

// The development handlers keep a reference to ctx, so it must outlive them.
void registerCoreRoutes(ServerContext &ctx)
{
    // Liveness probe without a key.
    ctx.router.add("GET", QStringLiteral("/__health"), [](HttpRequest &) {
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
    }, RouteOptions{.apiKey = false});

    if (!ctx.config.devMode)
        return;
    // Development aid: how the database sees the caller of this request.
    ctx.router.add("GET", QStringLiteral("/__dev/whoami"), [&ctx](HttpRequest &req) {
        // runAs() throws for a role other than its three, so a caller without one is answered
        // here, with the reason from tokenError.
        if (req.caller.role.isEmpty())
            return HttpResponse::message(401, req.caller.tokenError);
        QJsonObject out;
        ctx.db->runAs(req.caller.role, req.caller.claimsJson(), [&](Tx &tx) {
            const PgResult r = tx.exec("select current_user, auth.uid()::text, auth.role(), auth.jwt()");
            out.insert(QStringLiteral("current_user"), r.text(0, 0));
            // text() turns an SQL null into an empty string; the check reports a missing user id
            // as JSON null instead.
            out.insert(QStringLiteral("uid"), r.isNull(0, 1) ? QJsonValue() : QJsonValue(r.text(0, 1)));
            out.insert(QStringLiteral("role"), r.text(0, 2));
            out.insert(QStringLiteral("jwt"), r.json(0, 3));
        });
        return HttpResponse::json(200, out);
    });
    // Development aid: the request bodies held at once, and those waiting
    // for room.
    ctx.router.add("GET", QStringLiteral("/__dev/http"), [&ctx](HttpRequest &) {
        // The cast is unchecked: ctx.http must point to an HttpServer.
        const http::BodyBudget &budget = static_cast<HttpServer *>(ctx.http)->bodyBudget();
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("body_bytes_held"), double(budget.held())},
                                                   {QStringLiteral("bodies_waiting"), budget.waiting()},
                                                   {QStringLiteral("body_bytes_held_peak"), double(budget.peak())},
                                                   {QStringLiteral("body_bytes_limit"), double(budget.limit())},
                                                   {QStringLiteral("small_body_room"), double(budget.smallRoom())},
                                                   {QStringLiteral("body_bytes_per_caller"), double(budget.perHolder())}});
    });
    // Development aid: the client connections kept at once.
    ctx.router.add("GET", QStringLiteral("/__dev/connections"), [&ctx](HttpRequest &) {
        const http::ConnectionRoom &room = static_cast<HttpServer *>(ctx.http)->connectionRoom();
        // The counters are read one by one while other threads change them, so the figures need
        // not add up. The idle figure can include busy connections that closeOldest() moved to the
        // end of a line.
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("open"), room.open()},
                                                   {QStringLiteral("limit"), room.cap()},
                                                   {QStringLiteral("idle"), double(room.inLine())},
                                                   {QStringLiteral("closed_for_room"), double(room.closedForRoom())},
                                                   {QStringLiteral("refused"), double(room.refused())}});
    });
}
