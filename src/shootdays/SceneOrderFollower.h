#pragma once

// Keeps the saved scene order of a store's projects in step with renamed
// scenes. The schedule orders its scenes by name (ScheduleGroups.h); when
// the last shot of a scene the saved order names takes a scene name the
// order does not hold yet (the scene renamed in the table, by a batch edit,
// by an undo, or by a teammate whose change arrives with a pull), the new
// name takes the old one's place in the order. Without it the renamed scene
// left its place for the end of the schedule and of the shooting-plan PDF.
//
// Not a rename: a shot moving to a scene the order already holds, a shot
// leaving a scene that keeps other shots, and a shot gaining or losing its
// scene (the group without a scene keeps its own place).
//
//   new shootdays::SceneOrderFollower(store, settings, owner);   // for the store's life

#include "shootdays/ShotSceneWatch.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace foundation { class Settings; }
namespace model { class Shot; }
namespace store { class Store; }

namespace shootdays {

class SceneOrderFollower : public QObject
{
    Q_OBJECT
public:
    // settings null: the shared store.
    explicit SceneOrderFollower(store::Store *store, foundation::Settings *settings = nullptr,
                                QObject *parent = nullptr);

private:
    void sceneChanged(model::Shot *shot, const QString &before, const QString &now);

    QPointer<store::Store> m_store;
    foundation::Settings *m_settings;
    // Each live shot's scene as last seen.
    ShotSceneWatch m_scenes;
};

} // namespace shootdays
