#pragma once

// The local half of the project sheet's primary button: a new project with
// the shots of its imported storyboard rows, or the edited information of a
// project, written to the store in one save. The caller then pushes the
// project (and its shots) and, for a team project, applies a changed
// visibility (applyVisibilityChange).
//
// A failed save leaves no trace: a new project is taken out of the store
// again (its shots with it; the next attempt makes a new project with a new
// id), and an edited project gets its previous values back, so that no later
// save stores what the user was told was not saved.

#include "export/StoryboardTableImport.h"
#include "model/ProjectEnums.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cloudsync { struct SyncContext; }
namespace model { class Project; class Shot; }
namespace store { class Store; }

namespace projects {

// What the sheet's form holds.
struct ProjectForm
{
    QString name;
    QString client;
    model::ProjectType type = model::ProjectType::ad;
    model::ProjectOrientation orientation = model::ProjectOrientation::landscape;
    QDateTime date; // always set; the value stored (model/CalendarDay.h)
};

// The name and client as stored: space characters of every kind (full-width
// ones included) and tabs trimmed at both ends; line breaks stay.
QString trimmedFormText(const QString &text);

struct SaveOutcome
{
    model::Project *project = nullptr; // the saved project
    std::optional<QString> error;      // the store's message of a failed save
};

// Builds the project of `ownerId` (stored lower case) and one pending shot
// per row (order 1, 2, …), inserts them and saves once.
SaveOutcome createProjectWithShots(store::Store *store, const ProjectForm &form,
                                   const QList<exporting::StoryboardTableImport::Row> &rows, const QString &ownerId,
                                   const QDateTime &now);
// The shot an imported row becomes (not in a store, no project yet).
model::Shot *shotFromImportedRow(const exporting::StoryboardTableImport::Row &row, int order, const QDateTime &now);

// Writes the form into the project (updatedAt = now, needsSync), saves.
// With `opened` (the form as the sheet showed it when it opened; an invalid
// date there for a project that had none), a field the user left at that
// value is not written: the project keeps what it holds now, such as
// another member's change pulled in while the sheet was open.
SaveOutcome saveProjectEdit(store::Store *store, model::Project *project, const ProjectForm &form,
                            const QDateTime &now, const std::optional<ProjectForm> &opened = std::nullopt);

// Sets the project's visibility inside its team `teamId` through the team
// service (the backend refuses it for a project no longer in that team;
// the project is never moved). Success: the store is saved. Refusal: when
// the project still exists and still holds its team id and the new
// visibility, its previous team id, visibility and both local edit stamps
// come back and the store is saved; the answer is false (the caller tells
// the user).
QCoro::Task<bool> applyVisibilityChange(cloudsync::SyncContext ctx, model::Project *project, QUuid teamId,
                                        model::ProjectVisibility visibility);

} // namespace projects
