#pragma once

// What the cells of the shot table say: the display text of a built-in
// column, its short name, the value text an edit starts from and writes
// back, the hidden columns that still hold a value, and the spoken labels of
// rows and cells. Pure functions over a shot; texts are looked up in the
// interface language at each call.

#include "shots/columns/ShotColumn.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace model {
class Shot;
struct ProjectCustomColumn;
} // namespace model

namespace shots::table {

using columns::ShotColumn;

// Swift-style text of a double: shortest form that reads back the same, with
// ".0" for whole numbers ("3.0", "2.5", "1e+16", "nan", "inf").
QString doubleText(double value);
// Shortest form without a forced ".0" ("3", "2.5").
QString shortestDoubleText(double value);

// The display text of a built-in column (presets of framing, movement and
// time of day translated; a whole duration without decimals; tags joined
// with "、").
QString cellText(ShotColumn column, const model::Shot &shot);
// The table's short name of a built-in column: "时段", "场景", "备注", else
// the column's title.
QString shortTitle(ShotColumn column);

// The value text of a cell by column id, used for the start of an edit and
// its undo ("col.duration" as "3.0", tags joined with a line feed). A custom
// column reads the empty text when nothing is stored, so filling or clearing
// it is a change like any other. None for ids without a value.
std::optional<QString> readValue(const model::Shot &shot, const QString &columnId);
// The synced field a column's editor writes, as the shot sync names it
// ("content", "focal_length", "custom:<id>", ...); empty for other ids.
QString syncedFieldOf(const QString &columnId);
// Writes a text readValue() produced back into the shot (see the rules per
// column in CellText.cpp). Does not mark the shot for sync.
void writeValue(model::Shot &shot, const QString &columnId, const QString &value);

// The built-in columns (declaration order) not in `visible` that hold a value
// for the shot; the status never counts.
QList<ShotColumn> hiddenColumnsWithContent(const model::Shot &shot, const QList<ShotColumn> &visible);
// "隐藏的列里有内容：%@ · 点击显示" with the titles (user titles by "col." id
// first) joined by ", " in English and "、" otherwise; none without columns.
std::optional<QString> hiddenContentTooltip(const QList<ShotColumn> &hidden, const QMap<QString, QString> &titles);

// ---- accessibility
enum class CellRole { Cell, Button, PopUpButton };
struct CellAccessibility
{
    QString label;
    CellRole role = CellRole::Cell;
};
// "镜头 01，<content or 未填写画面内容>，<status>[，tags][，已选/未选]".
QString rowAccessibilityLabel(const model::Shot &shot, bool manageMode, bool checked);
// The label and role of one cell; none for "lead", "spacer" and unknown ids.
// `custom` is the custom column of a "custom:" id when the table shows it.
std::optional<CellAccessibility> cellAccessibility(const model::Shot &shot, const QString &columnId,
                                                   const model::ProjectCustomColumn *custom);

} // namespace shots::table
