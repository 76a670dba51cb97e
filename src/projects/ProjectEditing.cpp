#include "projects/ProjectEditing.h"

#include "foundation/Text.h"
#include "model/Project.h"
#include "store/Store.h"

namespace projects {

SaveOutcome createProject(store::Store *store, const ProjectFields &fields, const std::optional<QString> &ownerId,
                          const QDateTime &now)
{
    SaveOutcome out;
    const QString name = foundation::text::trimWhitespaceAndNewlines(fields.name);
    if (!store || name.isEmpty())
        return out;
    auto *project = new model::Project(name, fields.type, fields.orientation,
                                       foundation::text::trimWhitespaceAndNewlines(fields.client), std::nullopt, now);
    // The owner is known at once, so the project counts as the user's own
    // before the backend has answered.
    if (ownerId)
        project->setOwnerId(ownerId->toLower());
    store->insert(project);
    out.project = project;
    if (const auto err = store->save())
        out.error = err->message;
    return out;
}

SaveOutcome editProject(store::Store *store, model::Project *project, const ProjectFields &fields, const QDateTime &now)
{
    SaveOutcome out;
    const QString name = foundation::text::trimWhitespaceAndNewlines(fields.name);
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

} // namespace projects
