/*
 * Writes the fields of a project form, or a list of imported shots, into the local store and saves
 * at once. Each function first checks its arguments and returns an empty result without touching
 * the store when they do not fit. Changes are made on the live models before the save, and a
 * failed save does not undo them: the caller gets the store's message and the models keep the new
 * values.
 */
#include "projects/ProjectEditing.h"

#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

namespace projects {

SaveOutcome createProject(store::Store *store, const ProjectFields &fields, const std::optional<QString> &ownerId,
                          const QDateTime &now)
{
    SaveOutcome out;
    const QString name = foundation::text::trimWhitespaceAndNewlines(fields.name);
    // A missing store or blank name gives neither a project nor an error, so callers must test
    // out.project as well as out.error.
    if (!store || name.isEmpty())
        return out;
    auto *project = new model::Project(name, fields.type, fields.orientation,
                                       foundation::text::trimWhitespaceAndNewlines(fields.client), std::nullopt, now);
    // The owner is known at once, so the project counts as the user's own
    // before the backend has answered.
    if (ownerId)
        project->setOwnerId(ownerId->toLower());
    store->insert(project);
    // Set before the save, so a failed save returns both the project and the message.
    out.project = project;
    if (const auto err = store->save())
        out.error = err->message;
    return out;
}

SaveOutcome editProject(store::Store *store, model::Project *project, const ProjectFields &fields, const QDateTime &now)
{
    SaveOutcome out;
    const QString name = foundation::text::trimWhitespaceAndNewlines(fields.name);
    // The checks come before the first setter, so a refused edit leaves every field as it was.
    if (!store || !project || !project->isLive() || name.isEmpty())
        return out;
    project->setName(name);
    project->setClient(foundation::text::trimWhitespaceAndNewlines(fields.client));
    project->setType(fields.type);
    project->setOrientation(fields.orientation);
    project->setUpdatedAt(now);
    project->setNeedsSync(true);
    out.project = project;
    if (const auto err = store->save())
        out.error = err->message;
    return out;
}

std::optional<QString> addImportedShots(store::Store *store, model::Project *project,
                                        const QList<model::ShotInput> &inputs, const QDateTime &now)
{
    // Nothing to do and a successful save both return none; only a failed save gives a text.
    if (!store || !project || !project->isLive() || inputs.isEmpty())
        return std::nullopt;
    const int base = int(project->orderedShots().size());
    // Only an empty string becomes none; text made of spaces is kept as given.
    auto optionalText = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const model::ShotInput &in = inputs.at(i);
        model::Shot::Values v;
        v.order = base + int(i);
        v.shotNumber = in.shotNumber;
        v.size = in.size;
        v.movement = in.movement;
        v.focalLength = optionalText(in.focalLength);
        v.shootingTime = optionalText(in.shootingTime);
        v.shootingScene = optionalText(in.shootingScene);
        v.content = in.content;
        v.dialogue = optionalText(in.dialogue);
        v.durationSec = model::ShotInput::parseDuration(in.durationText);
        v.note = optionalText(in.note);
        v.takeNote = optionalText(in.takeNote);
        v.updatedAt = now;
        v.needsSync = true;
        auto *shot = new model::Shot(v);
        shot->setProject(project);
        store->insert(shot);
        if (!in.tags.isEmpty())
            shot->setTags(in.tags);
    }
    // One save covers the whole batch. When it fails, the new shots are still in the store and
    // attached to the project.
    if (const auto err = store->save())
        return err->message;
    return std::nullopt;
}

} // namespace projects
