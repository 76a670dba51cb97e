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

#include <QFile>

#include <cctype>

namespace {

const QByteArray kPagePolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                               "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

QByteArray pageFile(const QString &name)
{
    QFile f(QStringLiteral(KORVANA_SERVER_PAGES_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

HttpResponse withPolicy(HttpResponse r)
{
    r.header("Content-Security-Policy", kPagePolicy);
    r.header("X-Content-Type-Options", "nosniff");
    r.header("Referrer-Policy", "no-referrer");
    r.header("Cache-Control", "no-store");
    return r;
}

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
    return withPolicy(HttpResponse::raw(200, html, "text/html; charset=utf-8"));
}

HttpResponse asset(const QString &file, const QByteArray &type)
{
    const QByteArray body = pageFile(file);
    if (body.isEmpty())
        return HttpResponse::message(404, QStringLiteral("not found"));
    return withPolicy(HttpResponse::raw(200, body, type));
}

} // namespace

void registerEmbedPageRoutes(ServerContext &ctx)
{
    const ServerContext *c = &ctx;
    const RouteOptions open{.apiKey = false};
    ctx.router.add("GET", QStringLiteral("/board-embed"), [c](HttpRequest &) { return page(c, QStringLiteral("board-embed.html")); }, open);
    ctx.router.add("GET", QStringLiteral("/inbox-embed"), [c](HttpRequest &) { return page(c, QStringLiteral("inbox-embed.html")); }, open);
    ctx.router.add("GET", QStringLiteral("/embed-assets/embed.js"),
                   [](HttpRequest &) { return asset(QStringLiteral("embed.js"), "text/javascript; charset=utf-8"); }, open);
    ctx.router.add("GET", QStringLiteral("/embed-assets/embed.css"),
                   [](HttpRequest &) { return asset(QStringLiteral("embed.css"), "text/css; charset=utf-8"); }, open);
    ctx.router.add("GET", QStringLiteral("/board-embed/export.csv"), [](HttpRequest &) {
        HttpResponse r = HttpResponse::raw(200, QByteArray("\xEF\xBB\xBFidea,note\r\nwide shot,dusk\r\n"),
                                           "text/csv; charset=utf-8");
        r.header("Content-Disposition", "attachment; filename=\"board-export.csv\"");
        return withPolicy(r);
    }, open);
    ctx.router.add("GET", QStringLiteral("/board-embed/raw"), [](HttpRequest &) {
        return withPolicy(HttpResponse::raw(200, QByteArray("KVRAW\x01\x02\x03"), "application/x-korvana-board"));
    }, open);
}
