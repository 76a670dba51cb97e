#pragma once

// What every page this backend serves in place of the web application's
// shares: the content security policy and the other headers of a page or
// asset, and the page files of server/src/modules/embed_pages/.
//
// The policy allows scripts, styles, images, requests and form posts of this
// origin only, and no framing; pages and assets are not cached and send no
// referrer (their addresses carry link tokens).

#include "core/Http.h"

#include <QByteArray>
#include <QString>

namespace pages {

HttpResponse withPagePolicy(HttpResponse r);
// The file's bytes; empty when it is missing.
QByteArray pageFile(const QString &name);
// A file of the folder as it is, with the policy; 404 when it is missing.
HttpResponse pageAsset(const QString &file, const QByteArray &type);

} // namespace pages
