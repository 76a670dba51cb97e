#include "shootdays/SceneOrderFollower.h"

#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/ScheduleGroups.h"
#include "store/Store.h"

namespace shootdays {

SceneOrderFollower::SceneOrderFollower(store::Store *store, foundation::Settings *settings, QObject *parent)
    : QObject(parent), m_store(store), m_settings(settings)
{
    if (!store)
        return;
    for (const model::Shot *shot : store->fetch<model::Shot>())
        m_keys.insert(shot, sceneMatchKey(scheduleSceneKey(shot->shootingScene())));
    const store::StoreEntity *shotEntity = &model::Shot::staticEntity();
    connect(store, &store::Store::rowsInserted, this,
            [this, shotEntity](const store::StoreEntity *e, const QList<store::PersistentModel *> &objects) {
                if (e != shotEntity)
                    return;
                for (const store::PersistentModel *o : objects)
                    m_keys.insert(o, sceneMatchKey(scheduleSceneKey(static_cast<const model::Shot *>(o)->shootingScene())));
            });
    connect(store, &store::Store::rowsRemoved, this,
            [this, shotEntity](const store::StoreEntity *e, const QList<store::PersistentModel *> &objects) {
                if (e != shotEntity)
                    return;
                for (const store::PersistentModel *o : objects)
                    m_keys.remove(o);
            });
    connect(store, &store::Store::rowChanged, this, [this, shotEntity](store::PersistentModel *o, int column) {
        if (&o->entity() == shotEntity && column == model::Shot::ShootingSceneColumn)
            sceneChanged(o);
    });
}

void SceneOrderFollower::sceneChanged(store::PersistentModel *object)
{
    auto *shot = static_cast<model::Shot *>(object);
    // Scenes are compared as the schedule groups them: a text and its other
    // Unicode form are one scene.
    const QString scene = scheduleSceneKey(shot->shootingScene());
    const QString now = sceneMatchKey(scene);
    const auto it = m_keys.find(object);
    if (it == m_keys.end()) {
        m_keys.insert(object, now);
        return;
    }
    const QString before = std::exchange(*it, now);
    if (before == now || before == unscheduledSceneKey() || now == unscheduledSceneKey())
        return;
    const model::Project *project = shot->project();
    if (!project)
        return;
    QStringList order = loadSceneOrder(project->remoteId(), m_settings);
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString name = sceneMatchKey(order.at(i));
        if (name == now)
            return;
        if (name == before && at < 0)
            at = i;
    }
    if (at < 0)
        return;
    // The old scene still has shots: this one only left it.
    for (const model::Shot *other : project->orderedShots())
        if (other != shot && sceneMatchKey(scheduleSceneKey(other->shootingScene())) == before)
            return;
    order[at] = scene;
    saveSceneOrder(order, project->remoteId(), m_settings);
}

} // namespace shootdays

#include "moc_SceneOrderFollower.cpp"
