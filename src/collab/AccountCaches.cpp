/*
 * Empties both class-level caches; an ActivityFeed already open keeps its copied items.
 */
#include "collab/AccountCaches.h"

#include "collab/ActivitySync.h"
#include "collab/CommentsController.h"

namespace collab {

void clearAccountCaches()
{
    ActivityCache::clear();
    CommentsController::clearCaches();
}

} // namespace collab
