#include "shootdays/DaySceneFollower.h"

#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "shootdays/ScheduleGroups.h"
#include "shootdays/ShootDaySync.h"
#include "store/Store.h"

#include <utility>

namespace shootdays {

namespace {

QString keyOf(const model::Shot *shot)
{
    return sceneMatchKey(scheduleSceneKey(shot->shootingScene()));
}

} // namespace

DaySceneFollower::DaySceneFollower(cloudsync::SyncContext ctx, ShootDaySync *sync, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_sync(sync)
{
    m_judge.setSingleShot(true);
    m_judge.setInterval(0);
    connect(&m_judge, &QTimer::timeout, this, &DaySceneFollower::follow);
    store::Store *store = m_ctx.store;
    if (!store)
        return;
    for (const model::Shot *shot : store->fetch<model::Shot>())
        m_keys.insert(shot, keyOf(shot));
    const store::StoreEntity *shotEntity = &model::Shot::staticEntity();
    connect(store, &store::Store::rowsInserted, this,
            [this, shotEntity](const store::StoreEntity *e, const QList<store::PersistentModel *> &objects) {
                if (e != shotEntity)
                    return;
                for (const store::PersistentModel *o : objects)
                    m_keys.insert(o, keyOf(static_cast<const model::Shot *>(o)));
            });
    connect(store, &store::Store::rowsRemoved, this,
            [this, shotEntity](const store::StoreEntity *e, const QList<store::PersistentModel *> &objects) {
                if (e != shotEntity)
                    return;
                for (const store::PersistentModel *o : objects) {
                    m_keys.remove(o);
                    m_previous.remove(o);
                }
            });
    connect(store, &store::Store::rowChanged, this, [this, shotEntity](store::PersistentModel *o, int column) {
        if (&o->entity() == shotEntity && column == model::Shot::ShootingSceneColumn)
            sceneChanged(o);
    });
}

void DaySceneFollower::sceneChanged(store::PersistentModel *object)
{
    auto *shot = static_cast<model::Shot *>(object);
    const QString now = keyOf(shot);
    const auto it = m_keys.find(object);
    if (it == m_keys.end()) {
        m_keys.insert(object, now);
        return;
    }
    const QString before = std::exchange(*it, now);
    if (before == now)
        return;
    m_previous.insert(object, before);
    if (before == unscheduledSceneKey())
        return;
    m_left.append(Left{QPointer<model::Shot>(shot), before});
    m_judge.start();
}

void DaySceneFollower::follow()
{
    ShootDaySync &sync = m_sync ? *m_sync : ShootDaySync::instance();
    const QList<Left> left = std::exchange(m_left, {});
    for (const Left &l : left) {
        model::Shot *shot = l.shot;
        // A change this machine did not make (a pull) is not followed.
        if (!shot || !shot->isLive() || !shot->needsSync())
            continue;
        const QString scene = scheduleSceneKey(shot->shootingScene());
        const QString now = sceneMatchKey(scene);
        if (now == l.before || now == unscheduledSceneKey())
            continue;
        model::Project *project = shot->project();
        if (!project || !project->isLive())
            continue;
        // The old scene still has shots: this one only left it. A shot of
        // the new scene that did not come from the old one: this one moved
        // to another scene.
        bool renamed = true;
        for (const model::Shot *other : project->orderedShots()) {
            const QString key = keyOf(other);
            if (key == l.before || (key == now && m_previous.value(other) != l.before))
                renamed = false;
        }
        if (!renamed)
            continue;
        for (model::ShootDay *day : project->shootDays()) {
            if (!day->isLive())
                continue;
            const QStringList names = day->sceneNames();
            bool holdsOld = false;
            bool holdsNew = false;
            for (const QString &name : names) {
                const QString key = sceneMatchKey(name);
                holdsOld = holdsOld || key == l.before;
                holdsNew = holdsNew || key == now;
            }
            if (!holdsOld)
                continue;
            // The new name in the old one's place (once), unless the day
            // holds the new scene already.
            QStringList next;
            for (const QString &name : names) {
                if (sceneMatchKey(name) != l.before) {
                    next.append(name);
                } else if (!holdsNew) {
                    next.append(scene);
                    holdsNew = true;
                }
            }
            day->setSceneNames(next);
            sync.markEdited(m_ctx, day);
        }
    }
}

} // namespace shootdays

#include "moc_DaySceneFollower.cpp"
