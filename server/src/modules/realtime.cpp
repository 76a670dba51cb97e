// The realtime change feed at /realtime/v1/websocket (see realtime/).
#include "core/ServerContext.h"
#include "modules.h"
#include "realtime/RealtimeService.h"


void registerRealtime(ServerContext &ctx)
{
    auto *service = new realtime::RealtimeService(ctx, ctx.http);
    service->install();
}
