#pragma once

// The order of a project's shoot days, as every machine shows and prints
// them: by dayOrder, and days of the same dayOrder by id, as the backend
// lists them ("project_shoot_days" answers by day_order, id). Two members
// who each add a day at once (or one of them offline) give both days the
// same dayOrder; ordered by how each store happened to take them, each
// machine put its own day first, so "第 3 天" on one call sheet was the
// other machine's "第 4 天", printed so too.
//
//   const QList<model::ShootDay *> days = shootdays::daysInOrder(*project);

#include "model/Project.h"
#include "model/ShootDay.h"

#include <QList>
#include <algorithm>

namespace shootdays {

// Whether day a comes before day b: ids compared as the backend compares
// uuids (byte by byte), so that letter case plays no part.
inline bool dayListedBefore(const model::ShootDay *a, const model::ShootDay *b)
{
    if (a->dayOrder() != b->dayOrder())
        return a->dayOrder() < b->dayOrder();
    return a->id().toRfc4122() < b->id().toRfc4122();
}

// The project's live days in that order.
inline QList<model::ShootDay *> daysInOrder(const model::Project &project)
{
    QList<model::ShootDay *> out;
    for (model::ShootDay *d : project.shootDays())
        if (d->isLive())
            out.append(d);
    std::stable_sort(out.begin(), out.end(), dayListedBefore);
    return out;
}

} // namespace shootdays
