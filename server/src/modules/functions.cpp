// /functions/v1/<name>: edge functions hosted as local handlers. A name
// without a handler answers as the hosted platform does for an unknown
// function.
#include "core/ServerContext.h"
#include "modules.h"

#include <QJsonObject>

namespace {

HttpResponse notFound()
{
    HttpResponse r = HttpResponse::json(404, QJsonObject{{QStringLiteral("code"), QStringLiteral("NOT_FOUND")},
                                                         {QStringLiteral("message"), QStringLiteral("Requested function was not found")}});
    r.header("sb-error-code", "NOT_FOUND");
    return r;
}

HttpResponse dispatch(HttpRequest &req)
{
    // A bearer that is present but not valid is refused before any function
    // runs, as with verification switched on.
    if (req.caller.token == Caller::Token::Expired || req.caller.token == Caller::Token::Invalid) {
        HttpResponse r = HttpResponse::json(401, QJsonObject{{QStringLiteral("code"), 401},
                                                             {QStringLiteral("message"), QStringLiteral("Invalid JWT")}});
        r.header("sb-error-code", "UNAUTHORIZED_INVALID_JWT_FORMAT");
        return r;
    }
    return notFound();
}

} // namespace

void registerFunctionsRoutes(ServerContext &ctx)
{
    ctx.router.add("*", QStringLiteral("/functions/v1/{name}/{*rest}"), dispatch);
    ctx.router.add("*", QStringLiteral("/functions/v1/{name}"), dispatch);
}
