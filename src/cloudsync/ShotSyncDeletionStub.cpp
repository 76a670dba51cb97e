// TEMPORARY until the store's pending deletions arrive (branch sync7).
#include "cloudsync/ShotSync.h"
namespace cloudsync {
// Being false for each id, it makes mergeListing merge listed rows instead of queuing them for
// settleListedDeletions.
bool ShotSync::hasPendingDeletion(const store::Store *, const QUuid &) const { return false; }
QCoro::Task<> ShotSync::deleteShot(store::Store *, QUuid, QUuid) { co_return; }
// A false result means nothing was settled, so settleListedDeletions does not pull the project
// again.
QCoro::Task<bool> ShotSync::runDeletion(QPointer<store::Store>, QUuid) { co_return false; }
QCoro::Task<bool> ShotSync::performDeletion(QPointer<store::Store>, QUuid) { co_return false; }
QCoro::Task<> ShotSync::retryPendingDeletions(QPointer<store::Store>, std::optional<QUuid>) { co_return; }
}
