// Placeholder: the realtime module replaces this file (WebSocket upgrades via
// ctx.http->newWebSocketConnection, api key check via ctx.upgradeCheck).
#include "core/ServerContext.h"
#include "modules.h"

void registerRealtime(ServerContext &) {}
