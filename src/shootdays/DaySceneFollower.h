#pragma once

// Keeps the scenes chosen for a project's shoot days in step with scenes
// renamed on this machine. A day names its scenes by text and finds their
// shots by the shots' own scene; when the user renames a scene here (the
// last shot of a scene a day holds takes another scene name: in the table,
// by a batch edit or an undo), every day of the project that holds the old
// name takes the new one in its place, as an edit of the day (pushed as any
// other). Without it the renamed scene dropped out of the day's call sheet
// and PDF.
//
// A rename gives the new name to the old scene's shots only: a shot moving
// to a scene that other shots carry (a name typed letter by letter passing
// another scene's name, say) is no rename.
//
// Only renames made here: a rename pulled from another member was followed
// on that member's machine, whose days come with the next pull of the days.
// Not a rename, as for the scene order: a shot leaving a scene that keeps
// other shots, and a shot gaining or losing its scene. A day that already
// holds the new name only loses the old one.
//
//   new shootdays::DaySceneFollower(ctx, owner);   // for the store's life

#include "cloudsync/SyncContext.h"
#include "shootdays/ShotSceneWatch.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace model { class Shot; }
namespace store { class PersistentModel; }

namespace shootdays {

class ShootDaySync;

class DaySceneFollower : public QObject
{
    Q_OBJECT
public:
    // sync null: the shared shoot-day service.
    explicit DaySceneFollower(cloudsync::SyncContext ctx, ShootDaySync *sync = nullptr, QObject *parent = nullptr);

private:
    void sceneChanged(model::Shot *shot, const QString &before, const QString &now);
    void follow();

    cloudsync::SyncContext m_ctx;
    ShootDaySync *m_sync;
    // Each live shot's scene as last seen, and the one it had before its
    // last change (none: not changed).
    ShotSceneWatch m_scenes;
    QHash<const store::PersistentModel *, QString> m_previous;
    // Scenes a shot left during this event-loop turn: judged at its end,
    // when the edit that made the change has marked the shot as its own.
    struct Left
    {
        QPointer<model::Shot> shot;
        QString before;
    };
    QList<Left> m_left;
    QTimer m_judge;
};

} // namespace shootdays
