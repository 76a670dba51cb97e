/*
 * Saves the project form with its imported rows, and changes a project's visibility, undoing local
 * changes when a step fails. A new project is removed again after a failed save; an edited one
 * gets back the values copied beforehand. The visibility change waits for a call that may be
 * refused, so it holds the project through a guarded pointer and looks at its state again
 * afterwards. A returned project means a completed save, since a failure gives only the message.
 */
#include "projects/ProjectSaving.h"

#include "cloudsync/SyncContext.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QPointer>

using exporting::StoryboardTableImport;
using model::Project;
using model::ProjectVisibility;
using model::Shot;

namespace projects {

namespace {

// What an edit changes, to put back after a failed save.
struct EditedValues
{
    // A field that saveProjectEdit() starts to write must be added here, in of() and in writeTo(),
    // or a failed save would leave its new value behind.
    QString name, client;
    model::ProjectType type;
    // Held as the raw text, so restoring puts back exactly what was stored without going through
    // the enum.
    QString orientation;
    std::optional<QDateTime> shootingDate;
    QDateTime updatedAt;
    bool needsSync = false;

    static EditedValues of(const Project *p)
    {
        // The values are matched to the fields by position, so the order must follow the
        // declarations above.
        return {p->name(),         p->client(),    p->type(),     p->orientationRawValue(),
                p->shootingDate(), p->updatedAt(), p->needsSync()};
    }
    void writeTo(Project *p) const
    {
        p->setName(name);
        p->setClient(client);
        p->setType(type);
        p->setOrientationRawValue(orientation);
        p->setShootingDate(shootingDate);
        p->setUpdatedAt(updatedAt);
        p->setNeedsSync(needsSync);
    }
};

// Where a project stands in its team, to put back after a refusal.
struct Placement
{
    // The two edit times belong to the placement: putting back the team and visibility without
    // them would leave the mark of a local edit that was refused.
    std::optional<QString> teamId;
    QString visibility;
    std::optional<QDateTime> teamEditAt, visibilityEditAt;

    static Placement of(const Project *p)
    {
        return {p->teamId(), p->visibilityRawValue(), p->teamLocalEditAt(), p->visibilityLocalEditAt()};
    }
    void writeTo(Project *p) const
    {
        p->setTeamId(teamId);
        p->setVisibilityRawValue(visibility);
        p->setTeamLocalEditAt(teamEditAt);
        p->setVisibilityLocalEditAt(visibilityEditAt);
    }
};

} // namespace

QString trimmedFormText(const QString &text)
{
    // One rule for both storing and comparing; with two rules an untouched text could look edited.
    return foundation::text::trimWhitespace(text);
}

// Returns a new shot that belongs to no project or store yet; the caller attaches and inserts it.
Shot *shotFromImportedRow(const StoryboardTableImport::Row &row, int order, const QDateTime &now)
{
    const model::ShotInput input = StoryboardTableImport::shotInput(row);
    Shot::Values v;
    v.order = order;
    v.shotNumber = input.shotNumber;
    v.size = input.size;
    v.movement = input.movement;
    v.content = input.content;
    v.focalLength = input.focalLength;
    v.dialogue = input.dialogue;
    v.note = input.note;
    // A blank time or scene becomes none, while the texts above are taken over as the import gives
    // them.
    v.shootingTime = foundation::text::trimmedOrNone(input.shootingTime);
    v.shootingScene = foundation::text::trimmedOrNone(input.shootingScene);
    v.durationSec = model::ShotInput::parseDuration(input.durationText);
    v.takeNote = std::nullopt;
    v.status = model::ShotStatus::pending;
    v.updatedAt = now;
    v.needsSync = true;
    auto *shot = new Shot(v);
    shot->setTags(input.tags);
    return shot;
}

SaveOutcome createProjectWithShots(store::Store *store, const ProjectForm &form,
                                   const QList<StoryboardTableImport::Row> &rows, const QString &ownerId,
                                   const QDateTime &now)
{
    SaveOutcome out;
    // Only a missing store is refused here; the name is stored trimmed, blank or not.
    if (!store)
        return out;
    auto *project = new Project(trimmedFormText(form.name), form.type, form.orientation,
                                trimmedFormText(form.client), form.date, now);
    project->setOwnerId(ownerId.toLower());
    store->insert(project);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Orders start at 1: three rows become 1, 2 and 3.
        Shot *shot = shotFromImportedRow(rows.at(i), int(i) + 1, QDateTime::currentDateTimeUtc());
        shot->setProject(project);
        store->insert(shot);
    }
    project->setNeedsSync(true);
    if (const auto err = store->save()) {
        // Taken out again so that a second try from the form does not leave two projects.
        store->remove(project); // its shots go with it
        out.error = err->message;
        return out;
    }
    out.project = project;
    return out;
}

// With opened given, only fields the user changed are written. If the form opened with the name
// "A", the project was renamed "B" meanwhile and the form still says "A", then "B" stays. Without
// opened all fields are written.
SaveOutcome saveProjectEdit(store::Store *store, Project *project, const ProjectForm &form, const QDateTime &now,
                            const std::optional<ProjectForm> &opened)
{
    SaveOutcome out;
    if (!store || !project || !project->isLive())
        return out;
    // Must be taken before the first setter, or a failed save would restore new values.
    const EditedValues before = EditedValues::of(project);
    // A text is the user's change only when it stores another value: spaces
    // typed at either end, trimmed away, leave what the project holds now.
    if (!opened || trimmedFormText(form.name) != trimmedFormText(opened->name))
        project->setName(trimmedFormText(form.name));
    if (!opened || trimmedFormText(form.client) != trimmedFormText(opened->client))
        project->setClient(trimmedFormText(form.client));
    if (!opened || form.type != opened->type)
        project->setType(form.type);
    if (!opened || form.orientation != opened->orientation)
        project->setOrientation(form.orientation);
    // If the form opened without a valid date, its date is written even when the user did not
    // touch it.
    if (!opened || !opened->date.isValid() || form.date != opened->date)
        project->setShootingDate(form.date);
    // Stamped and marked for sync even when no field differed.
    project->setUpdatedAt(now);
    project->setNeedsSync(true);
    if (const auto err = store->save()) {
        before.writeTo(project);
        out.error = err->message;
        return out;
    }
    out.project = project;
    return out;
}

QCoro::Task<bool> applyVisibilityChange(cloudsync::SyncContext ctx, Project *projectArg, QUuid teamId,
                                        ProjectVisibility visibility)
{
    // The project can be deleted during the wait below; the guarded pointer then turns null, where
    // the plain argument would dangle.
    QPointer<Project> project(projectArg);
    if (!project || !project->isLive())
        co_return false;
    const Placement before = Placement::of(project);
    bool refused = false;
    try {
        co_await cloudsync::TeamSync::setProjectVisibility(ctx, project, teamId, visibility);
    } catch (...) {
        // Noted only, so that the clean-up after the wait runs for both outcomes.
        refused = true;
    }
    // With the project or store gone there is nothing to put back, but the caller still learns
    // whether the change was accepted.
    if (!project || !project->isLive() || !ctx.store)
        co_return !refused;
    // Undone only while the project is in the same team and still shows the requested visibility.
    // If either was changed to something else during the wait, that newer state is kept.
    if (refused && project->teamId() == before.teamId && project->visibility() == visibility)
        before.writeTo(project);
    (void)ctx.store->save();
    // Tells whether the call went through; the result of the local save is not part of it.
    co_return !refused;
}

} // namespace projects
