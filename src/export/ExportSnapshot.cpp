/*
 * Turns live model objects into plain values, so that what follows reads the copy alone. capture()
 * fills the project's fields first, because the active columns it reads there also decide the
 * cells of each shot, then walks the given shots in order. exportImagePaths() picks the pictures
 * of each shot, and imagePaths() later flattens those lists from the snapshot without going back
 * to the model.
 */
#include "export/ExportSnapshot.h"

#include "model/CalendarDay.h"
#include "model/Project.h"
#include "model/ProjectCustomColumn.h"
#include "model/Shot.h"

#include <QSet>

namespace exporting {

// Falls back in steps: with allRefs and an empty stored list, a cover "a.jpg" still gives
// {"a.jpg"}. An empty cover string counts as no cover, so no empty path is returned from that
// branch.
QStringList exportImagePaths(const model::Shot &shot, bool allRefs)
{
    if (allRefs && !shot.refImagePaths().isEmpty())
        return shot.refImagePaths();
    const std::optional<QString> cover = shot.coverImagePath();
    if (cover && !cover->isEmpty())
        return {*cover};
    return {};
}

StoryboardSnapshot StoryboardSnapshot::capture(const model::Project &project, const QList<model::Shot *> &shots,
                                               bool allRefs)
{
    StoryboardSnapshot s;
    ProjectSnapshot &p = s.project;
    p.name = project.name();
    p.typeLabel = project.type().label();
    const model::ProjectOrientation orientation = project.orientation();
    p.ratioText = orientation.ratioLabel();
    p.aspect = orientation.aspectRatio();
    p.client = project.client();
    if (project.shootingDate() && project.shootingDate()->isValid())
        p.shootingDate = model::calendarday::startHere(*project.shootingDate());
    // Counts the whole project, not the shots argument: exporting 3 shots of 40 gives 40 here.
    p.totalShots = int(project.orderedShots().size());
    const QList<model::ProjectCustomColumn> columns = project.activeCustomColumns();
    for (const model::ProjectCustomColumn &c : columns)
        p.customColumnNames << c.name;

    s.shots.reserve(shots.size());
    for (const model::Shot *shot : shots) {
        // Skipped entries leave no gap, so an index into s.shots may differ from the index in the
        // input list.
        if (!shot)
            continue;
        ShotSnapshot v;
        v.id = shot->remoteId();
        v.number = shot->shotNumber();
        v.status = shot->status();
        v.statusLabel = shot->status().label();
        v.size = shot->size();
        v.movement = shot->movement();
        v.focalLength = shot->focalLength().value_or(QString());
        v.shootingTime = shot->shootingTime().value_or(QString());
        v.shootingScene = shot->shootingScene().value_or(QString());
        v.duration = shot->durationSec();
        v.content = shot->content();
        v.dialogue = shot->dialogue().value_or(QString());
        v.note = shot->note().value_or(QString());
        v.takeNote = shot->takeNote().value_or(QString());
        v.tags = shot->tags();
        // The card's entries follow the shot's own project; the table's
        // cells follow the exported project's columns.
        if (shot->project() == &project) {
            for (const model::Shot::CustomFieldEntry &e : shot->customFieldEntries())
                v.customEntries.append({e.name, e.text});
        }
        if (!columns.isEmpty()) {
            const QMap<QString, QString> values = shot->customFields();
            for (const model::ProjectCustomColumn &c : columns) {
                // A missing value reads as an empty string and still adds a cell, which keeps
                // customCells[i] under customColumnNames[i].
                const QString value = values.value(c.id);
                if (c.type == QLatin1String("select"))
                    v.customCells << c.option(value).value_or(model::ProjectCustomColumn::Option{}).name;
                else
                    v.customCells << value;
            }
        }
        v.imagePaths = exportImagePaths(*shot, allRefs);
        s.shots.append(std::move(v));
    }
    return s;
}

QStringList StoryboardSnapshot::imagePaths() const
{
    // The set only answers whether a path was seen, while the list keeps the order: shots with [a,
    // b] and [b, c] give a, b, c.
    QStringList out;
    QSet<QString> seen;
    for (const ShotSnapshot &shot : shots)
        for (const QString &path : shot.imagePaths)
            if (!seen.contains(path)) {
                seen.insert(path);
                out << path;
            }
    return out;
}

} // namespace exporting
