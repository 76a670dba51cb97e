#pragma once

#include "core/Config.h"
#include "core/Db.h"
#include "core/Http.h"

#include <functional>
#include <optional>

class HttpServer;
class QAbstractHttpServer;

// Everything a module needs to plug into the backend. One instance lives for
// the whole process; modules keep references to it.
struct ServerContext
{
    Config config;
    Database *db = nullptr;
    Router router;
    // The HTTP server object. WebSocket upgrades bypass the router: connect to
    // QAbstractHttpServer::newWebSocketConnection on it and take the sockets
    // with nextPendingWebSocketConnection(). It lives on the main thread.
    QAbstractHttpServer *http = nullptr;

    // Checked for every WebSocket upgrade request before the upgrade happens:
    // return a response (e.g. 401 JSON) to refuse the upgrade, or nullopt to
    // let it through. Runs on the main thread; must not block. The default
    // refuses nothing.
    using UpgradeCheck = std::function<std::optional<HttpResponse>(
        const QString &path, const QUrlQuery &query, const QHash<QByteArray, QByteArray> &headers)>;
    UpgradeCheck upgradeCheck;

    QString apiUrl() const { return config.apiUrl(); }
};
