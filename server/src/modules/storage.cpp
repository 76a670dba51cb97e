// /storage/v1: objects of the storage buckets (see storage/StorageService.h).
#include "core/Db.h"
#include "core/ServerContext.h"
#include "modules.h"
#include "storage/FileSweeper.h"
#include "storage/StorageService.h"

void registerStorageRoutes(ServerContext &ctx)
{
    // Lives as long as the process; handlers run on worker threads.
    auto *service = new storage::StorageService(ctx);
    service->registerRoutes();
    // A request the database did not serve within its bound: the answer
    // of a database error of that kind (see fromDbError).
    ctx.router.answerUnavailable(QStringLiteral("/storage/v1/"), [](const HttpRequest &, const PgError &e) {
        return storage::storageError(503, QStringLiteral("DatabaseError"), QStringLiteral("Service Unavailable"),
                                     e.message);
    });
    // The files of object rows deleted by SQL go as the rows do, and at the
    // latest after "storage": {"file_sweep_interval_ms"} (30 s).
    const int interval = ctx.config.raw.value(QLatin1String("storage")).toObject()
                             .value(QLatin1String("file_sweep_interval_ms")).toInt(30000);
    auto *sweeper = new storage::FileSweeper(ctx.db, storage::StorageService::objectsDirOf(ctx.config), interval, ctx.http);
    sweeper->start();
}
