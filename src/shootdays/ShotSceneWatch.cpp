/*
 * Keeps, for the shots of a store, the key their scene is compared by, so that a write to the
 * scene column can be reported with the key before and after it. watch() fills the hash from a
 * fetch, then connects to the store's row signals: insertions and removals keep the hash in step,
 * and rowChanged compares and reports. The lambdas hold `this`, so the watch has to stay alive as
 * long as both `owner` and the store do.
 */
#include "shootdays/ShotSceneWatch.h"

#include "model/Shot.h"
#include "shootdays/ScheduleGroups.h"
#include "store/Store.h"

#include <utility>

namespace shootdays {

QString ShotSceneWatch::keyOf(const model::Shot *shot)
{
    // Scenes are compared as the schedule groups them: a text and its other
    // Unicode form are one scene.
    return sceneMatchKey(scheduleSceneKey(shot->shootingScene()));
}

void ShotSceneWatch::watch(QObject *owner, store::Store *store, Changed changed, Removed removed)
{
    if (!store)
        return;
    for (const model::Shot *shot : store->fetch<model::Shot>())
        m_keys.insert(shot, keyOf(shot));
    const store::StoreEntity *shotEntity = &model::Shot::staticEntity();
    QObject::connect(store, &store::Store::rowsInserted, owner,
                     [this, shotEntity](const store::StoreEntity *e, const QList<store::PersistentModel *> &objects) {
                         if (e != shotEntity)
                             return;
                         for (const store::PersistentModel *o : objects)
                             m_keys.insert(o, keyOf(static_cast<const model::Shot *>(o)));
                     });
    QObject::connect(store, &store::Store::rowsRemoved, owner,
                     [this, shotEntity, removed](const store::StoreEntity *e,
                                                 const QList<store::PersistentModel *> &objects) {
                         if (e != shotEntity)
                             return;
                         for (const store::PersistentModel *o : objects) {
                             // The pointer serves only as a hash key here. Left in place, the
                             // entry would pass its scene on to a later object at the same
                             // address.
                             m_keys.remove(o);
                             if (removed)
                                 removed(o);
                         }
                     });
    QObject::connect(store, &store::Store::rowChanged, owner,
                     [this, shotEntity, changed](store::PersistentModel *o, int column) {
                         if (&o->entity() != shotEntity || column != model::Shot::ShootingSceneColumn)
                             return;
                         auto *shot = static_cast<model::Shot *>(o);
                         const QString now = keyOf(shot);
                         const auto it = m_keys.find(o);
                         if (it == m_keys.end()) {
                             m_keys.insert(o, now);
                             return;
                         }
                         // The new key is stored before the callback runs, so a further change
                         // made from within the callback is compared with this value and not with
                         // the old one.
                         const QString before = std::exchange(*it, now);
                         if (before != now)
                             changed(shot, before, now);
                     });
}

} // namespace shootdays
