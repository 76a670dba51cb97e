#pragma once

#include "core/Config.h"
#include "core/Db.h"
#include "core/Http.h"

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWebSocket;

// Everything a module needs to plug into the backend. One instance lives for
// the whole process; modules keep references to it.
struct ServerContext
{
    Config config;
    Database *db = nullptr;
    Router router;
    // The HTTP server object (main thread); a parent for the modules'
    // main-thread objects.
    QObject *http = nullptr;

    // WebSocket upgrades bypass the router: once an upgrade passed
    // upgradeCheck and its handshake is done, the socket is handed here, on
    // the main thread.
    std::function<void(std::unique_ptr<QWebSocket>)> webSocketHandler;

    // Checked for every WebSocket upgrade request before the upgrade happens:
    // return a response (e.g. 401 JSON) to refuse the upgrade, or nullopt to
    // let it through. Runs on an I/O thread; must not block. The default
    // refuses nothing.
    using UpgradeCheck = std::function<std::optional<HttpResponse>(
        const QString &path, const QUrlQuery &query, const HeaderList &headers)>;
    UpgradeCheck upgradeCheck;

    QString apiUrl() const { return config.apiUrl(); }
};
