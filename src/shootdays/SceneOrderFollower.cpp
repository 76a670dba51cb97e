/*
 * Carries a scene's place in the project's saved order over to its new name: the watch reports a
 * shot's change of scene key, and the entry is rewritten once no other shot holds the old key.
 */
#include "shootdays/SceneOrderFollower.h"

#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/ScheduleGroups.h"
#include "store/Store.h"

namespace shootdays {

SceneOrderFollower::SceneOrderFollower(store::Store *store, foundation::Settings *settings, QObject *parent)
    : QObject(parent), m_store(store), m_settings(settings)
{
    m_scenes.watch(this, store, [this](model::Shot *shot, const QString &before, const QString &now) {
        sceneChanged(shot, before, now);
    });
}

void SceneOrderFollower::sceneChanged(model::Shot *shot, const QString &before, const QString &now)
{
    // The form stored in the order; `before` and `now` are match keys, used only for comparing.
    const QString scene = scheduleSceneKey(shot->shootingScene());
    if (before == unscheduledSceneKey() || now == unscheduledSceneKey())
        return;
    const model::Project *project = shot->project();
    if (!project)
        return;
    QStringList order = loadSceneOrder(project->remoteId(), m_settings);
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString name = sceneMatchKey(order.at(i));
        // Checked along the whole list, even after `before` is found, so the new scene never gets
        // a second entry.
        if (name == now)
            return;
        if (name == before && at < 0)
            at = i;
    }
    if (at < 0)
        return;
    // The old scene still has shots: this one only left it.
    for (const model::Shot *other : project->orderedShots())
        if (other != shot && ShotSceneWatch::keyOf(other) == before)
            return;
    // With order A, B and two shots moving from A to C, the first move changes nothing and the
    // second gives C, B.
    order[at] = scene;
    saveSceneOrder(order, project->remoteId(), m_settings);
}

} // namespace shootdays

#include "moc_SceneOrderFollower.cpp"
