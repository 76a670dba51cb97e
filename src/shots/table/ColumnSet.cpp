/*
 * Works out which data columns the shot table shows and in what order, and sums up its structure
 * as one text that can be compared. visibleColumnIds() gathers the ids that may appear, sorts them
 * by the stored arrangement, lets the host's order decide between unpinned built-in columns, and
 * moves pinned ids to the front. The functions keep no state, so equal inputs give equal results.
 * structureSignature() takes no arrangement, so pins and stored titles do not show up in its text.
 */
#include "shots/table/ColumnSet.h"

#include "model/Project.h"
#include "model/ProjectCustomColumn.h"
#include "model/ProjectEnums.h"
#include "shots/columns/ColumnIds.h"
#include "shots/table/CellText.h"

#include <QSet>

namespace ids = shots::columns::columnIds;

namespace shots::table {

namespace columnId {
QString lead() { return QStringLiteral("lead"); }
QString num() { return ids::num(); }
QString thumb() { return ids::thumb(); }
QString content() { return ids::content(); }
QString trail() { return QStringLiteral("trail"); }
QString spacer() { return QStringLiteral("spacer"); }
bool isArrangeable(QStringView id) { return ids::isMovable(id); }
bool isSizable(QStringView id) { return id != lead() && id != trail() && id != spacer(); }
// "col.size" becomes "size", while "num" and "custom:7" stay as they are. defaultWidth() expects
// this form; widthLimits() and autoWidth() strip the prefix themselves.
QString widthKey(const QString &id)
{
    return id.startsWith(QLatin1String("col.")) ? id.mid(4) : id;
}
} // namespace columnId

QStringList visibleColumnIds(const QList<ShotColumn> &columns,
                             const QList<model::ProjectCustomColumn> &customColumns, bool showThumbnail,
                             bool showContent, const TableArrangement &arrangement)
{
    QStringList builtinIds;
    for (ShotColumn c : columns)
        builtinIds << ids::of(c);
    QStringList candidates;
    if (showThumbnail)
        candidates << ids::thumb();
    if (showContent)
        candidates << ids::content();
    candidates << builtinIds;
    for (const model::ProjectCustomColumn &c : customColumns)
        candidates << ids::custom(c.id);
    const QSet<QString> candidateSet(candidates.cbegin(), candidates.cend());

    QStringList list;
    QSet<QString> placed;
    // Stored ids that are not shown now are skipped, and a repeated id counts only at its first
    // place.
    for (const QString &id : arrangement.order) {
        if (candidateSet.contains(id) && !placed.contains(id)) {
            list << id;
            placed.insert(id);
        }
    }
    // Ids the arrangement does not know yet. "thumb" precedes "content" among the candidates, so
    // it is already placed when "content" looks for it.
    for (const QString &id : std::as_const(candidates)) {
        if (placed.contains(id))
            continue;
        placed.insert(id);
        if (id == ids::thumb()) {
            list.prepend(id);
        } else if (id == ids::content()) {
            const qsizetype at = list.indexOf(ids::thumb());
            list.insert(at >= 0 ? at + 1 : 0, id);
        } else {
            list << id;
        }
    }

    // The stored order only fixes where unpinned built-in columns sit; which one fills each slot
    // follows the host's order. With columns size, note and the stored order col.note, thumb,
    // col.size, the result is col.size, thumb, col.note.
    const QSet<QString> pinned(arrangement.pinned.cbegin(), arrangement.pinned.cend());
    QStringList free;
    for (const QString &id : std::as_const(builtinIds))
        if (!pinned.contains(id))
            free << id;
    qsizetype next = 0;
    for (QString &entry : list) {
        if (next >= free.size())
            break;
        if (entry.startsWith(QLatin1String("col.")) && !pinned.contains(entry))
            entry = free.at(next++);
    }

    // Both halves keep their relative order, so pinning never reshuffles the other columns.
    QStringList front;
    QStringList rest;
    for (const QString &id : std::as_const(list))
        (pinned.contains(id) ? front : rest) << id;
    return front + rest;
}

double aspectRatio(const QString &orientationRawValue)
{
    const std::optional<model::ProjectOrientation> o = model::ProjectOrientation::fromRawValue(orientationRawValue);
    return o ? o->aspectRatio() : 16.0 / 9.0;
}

double aspectRatio(const model::Project *project)
{
    return project ? aspectRatio(project->orientationRawValue()) : 16.0 / 9.0;
}

QString structureSignature(bool showContent, bool showThumbnail, const QList<ShotColumn> &columns,
                           const QList<model::ProjectCustomColumn> &customColumns, double ratio,
                           const QString &projectId, const QString &languageCode)
{
    // The "-" placeholders keep the first two positions fixed. Column order counts too: swapping
    // two columns gives a different text.
    QStringList parts;
    parts << (showContent ? QStringLiteral("content") : QStringLiteral("-"));
    parts << (showThumbnail ? QStringLiteral("thumb") : QStringLiteral("-"));
    for (ShotColumn c : columns)
        parts << c.rawValue();
    for (const model::ProjectCustomColumn &c : customColumns) {
        QString part = QStringLiteral("custom:") + c.id + u'=' + c.name;
        for (const model::ProjectCustomColumn::Option &o : c.options.value_or(QList<model::ProjectCustomColumn::Option>()))
            part += u'/' + o.id + o.name + o.color;
        parts << part;
    }
    return parts.join(u',') + u'|' + doubleText(ratio) + u'|' + projectId + u'|' + languageCode;
}

} // namespace shots::table
