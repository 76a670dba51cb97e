#pragma once

// The column set of the shot table: its ids, which of them the user can
// arrange, their display order from the project's arrangement, and the
// structure signature whose change rebuilds the columns.
//
// Columns, left to right: "lead" (drag handle / check box), "num", the data
// columns ("thumb", "content", "col.<raw>", "custom:<id>") with the pinned
// ones first, "trail" (opens the shot card) and "spacer" (filler).

#include "shots/columns/ShotColumn.h"
#include "shots/columns/TableArrangement.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace model {
class Project;
struct ProjectCustomColumn;
} // namespace model

namespace shots::table {

using columns::ShotColumn;
using columns::TableArrangement;

namespace columnId {
QString lead();
QString num();
QString thumb();
QString content();
QString trail();
QString spacer();
// "thumb", "content", "col.…" or "custom:…": can be moved, pinned, retitled, hidden.
bool isArrangeable(QStringView id);
// Every column but "lead", "trail" and "spacer" (whose widths the table
// sets itself) can be sized by the user.
bool isSizable(QStringView id);
// The width key: the id without a leading "col.".
QString widthKey(const QString &id);
} // namespace columnId

// The data-column ids in display order: the arrangement's stored order of
// the ids shown now, new ids added ("thumb" first, "content" after the first
// "thumb", the rest appended), unpinned built-in slots filled in the host's
// column order, pinned ids first.
QStringList visibleColumnIds(const QList<ShotColumn> &columns,
                             const QList<model::ProjectCustomColumn> &customColumns, bool showThumbnail,
                             bool showContent, const TableArrangement &arrangement);

// Width-to-height ratio of a project's frames (16:9 for an unknown orientation).
double aspectRatio(const model::Project *project);
double aspectRatio(const QString &orientationRawValue);

// "content|-,thumb|-,<raws>,custom:<id>=<name>/<option id><name><colour>…" then
// "|<ratio>|<project id>|<language code>".
QString structureSignature(bool showContent, bool showThumbnail, const QList<ShotColumn> &columns,
                           const QList<model::ProjectCustomColumn> &customColumns, double ratio,
                           const QString &projectId, const QString &languageCode);

} // namespace shots::table
