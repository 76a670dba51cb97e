/*
 * Gives a finished response the headers of a page, or loads a page file from the compiled-in
 * folder and answers it as an asset with those same headers.
 */
#include "modules/page_support.h"

#include <QFile>

namespace pages {

namespace {
const QByteArray kPagePolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                               "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
} // namespace

HttpResponse withPagePolicy(HttpResponse r)
{
    r.header("Content-Security-Policy", kPagePolicy);
    r.header("X-Content-Type-Options", "nosniff");
    r.header("Referrer-Policy", "no-referrer");
    r.header("Cache-Control", "no-store");
    return r;
}

QByteArray pageFile(const QString &name)
{
    QFile f(QStringLiteral(KORVANA_SERVER_PAGES_DIR "/") + name);
    // A file that cannot be opened reads as empty, so pageAsset answers 404 for it and for a file
    // of no bytes alike.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

HttpResponse pageAsset(const QString &file, const QByteArray &type)
{
    const QByteArray body = pageFile(file);
    if (body.isEmpty())
        return HttpResponse::message(404, QStringLiteral("not found"));
    return withPagePolicy(HttpResponse::raw(200, body, type));
}

} // namespace pages
