#include "shootdays/DaySceneFollower.h"

#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "shootdays/ScheduleGroups.h"
#include "shootdays/ShootDaySync.h"
#include "store/Store.h"

#include <utility>

namespace shootdays {

DaySceneFollower::DaySceneFollower(cloudsync::SyncContext ctx, ShootDaySync *sync, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_sync(sync)
{
    m_judge.setSingleShot(true);
    m_judge.setInterval(0);
    connect(&m_judge, &QTimer::timeout, this, &DaySceneFollower::follow);
    m_scenes.watch(this, m_ctx.store,
                   [this](model::Shot *shot, const QString &before, const QString &now) {
                       sceneChanged(shot, before, now);
                   },
                   [this](const store::PersistentModel *shot) { m_previous.remove(shot); });
}

void DaySceneFollower::sceneChanged(model::Shot *shot, const QString &before, const QString &now)
{
    m_previous.insert(shot, before);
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
            const QString key = ShotSceneWatch::keyOf(other);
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
