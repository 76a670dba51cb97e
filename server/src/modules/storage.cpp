// /storage/v1: objects of the storage buckets (see storage/StorageService.h).
#include "core/ServerContext.h"
#include "modules.h"
#include "storage/StorageService.h"

void registerStorageRoutes(ServerContext &ctx)
{
    // Lives as long as the process; handlers run on worker threads.
    auto *service = new storage::StorageService(ctx);
    service->registerRoutes();
}
