// /board-embed and /inbox-embed: the two small pages the desktop client
// shows in its idea board and idea inbox views, served as static files from
// modules/embed_pages/ (embed.js and embed.css beside them under
// /embed-assets/). They read the project and the session tokens from the
// address fragment and use them against this origin only: the content
// security policy allows scripts, styles, requests and forms of this origin
// and nothing else. The page's anon key (a public value) is put into a meta
// element, so the page can call the account service with the session.
//
// /board-embed/export.csv answers a small attachment (the board's
// download) and /board-embed/raw a type a browser does not show, so the
// client's download handling can be tried against a real page.
#include "core/ServerContext.h"
#include "modules.h"
#include "modules/page_support.h"

#include <cctype>

namespace {

using pages::pageAsset;
using pages::pageFile;
using pages::withPagePolicy;

HttpResponse page(const ServerContext *ctx, const QString &file)
{
    QByteArray html = pageFile(file);
    if (html.isEmpty())
        return HttpResponse::message(500, QStringLiteral("page missing"));
    // The key is a JWT: letters, digits, "-", "_" and "." only.
    QByteArray key = ctx->config.anonKey;
    for (char c : key) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            return HttpResponse::message(500, QStringLiteral("bad key"));
    }
    html.replace("{{ANON_KEY}}", key);
    return withPagePolicy(HttpResponse::raw(200, html, "text/html; charset=utf-8"));
}

} // namespace

void registerEmbedPageRoutes(ServerContext &ctx)
{
    const ServerContext *c = &ctx;
    const RouteOptions open{.apiKey = false};
    ctx.router.add("GET", QStringLiteral("/board-embed"), [c](HttpRequest &) { return page(c, QStringLiteral("board-embed.html")); }, open);
    ctx.router.add("GET", QStringLiteral("/inbox-embed"), [c](HttpRequest &) { return page(c, QStringLiteral("inbox-embed.html")); }, open);
    ctx.router.add("GET", QStringLiteral("/embed-assets/embed.js"),
                   [](HttpRequest &) { return pageAsset(QStringLiteral("embed.js"), "text/javascript; charset=utf-8"); }, open);
    ctx.router.add("GET", QStringLiteral("/embed-assets/embed.css"),
                   [](HttpRequest &) { return pageAsset(QStringLiteral("embed.css"), "text/css; charset=utf-8"); }, open);
    ctx.router.add("GET", QStringLiteral("/board-embed/export.csv"), [](HttpRequest &) {
        HttpResponse r = HttpResponse::raw(200, QByteArray("\xEF\xBB\xBFidea,note\r\nwide shot,dusk\r\n"),
                                           "text/csv; charset=utf-8");
        r.header("Content-Disposition", "attachment; filename=\"board-export.csv\"");
        return withPagePolicy(r);
    }, open);
    ctx.router.add("GET", QStringLiteral("/board-embed/raw"), [](HttpRequest &) {
        return withPagePolicy(HttpResponse::raw(200, QByteArray("KVRAW\x01\x02\x03"), "application/x-korvana-board"));
    }, open);
}
