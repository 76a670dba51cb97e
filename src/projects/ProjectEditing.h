#pragma once

// Creating and editing a project locally (the project sheet's saving part).
// The caller then pushes the project (ProjectSync::markChangedAndPush).

#include "model/ProjectEnums.h"
#include "model/ShotInput.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace model { class Project; }
namespace store { class Store; }

namespace projects {

struct ProjectFields
{
    QString name;
    QString client;
    model::ProjectType type = model::ProjectType::shortVideo;
    model::ProjectOrientation orientation = model::ProjectOrientation::landscape;
};

struct SaveOutcome
{
    model::Project *project = nullptr;
    // The store's message when the save failed (the project stays in the
    // store, unsaved).
    std::optional<QString> error;
};

// A new project of `ownerId` with the trimmed name (none for a blank name),
// inserted and saved.
SaveOutcome createProject(store::Store *store, const ProjectFields &fields, const std::optional<QString> &ownerId,
                          const QDateTime &now = QDateTime::currentDateTimeUtc());
// Writes the fields into the project, stamps it changed and saves.
SaveOutcome editProject(store::Store *store, model::Project *project, const ProjectFields &fields,
                        const QDateTime &now = QDateTime::currentDateTimeUtc());

// Appends one shot per imported input to the project, in their order, each
// marked for sync (durations read with ShotInput::parseDuration, tags as
// given), and saves. The store's message when the save failed.
std::optional<QString> addImportedShots(store::Store *store, model::Project *project,
                                        const QList<model::ShotInput> &inputs,
                                        const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace projects
