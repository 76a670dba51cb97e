#pragma once

// The storyboard as a CSV table that spreadsheets open directly, and that
// our own table import reads back: UTF-8 with a byte-order mark, CR LF
// between lines (none after the last), a header row of the 13 fixed titles
// in the interface language followed by the names of the project's active
// custom columns, then one line per shot in the order given.
//
// A field is quoted when it holds a comma, a double quote, a line feed or a
// carriage return (doubling its quotes); every other field is written as
// stored. Durations are written in their shortest exact decimal form (3,
// 2.5, 0.1); an absent duration is an empty cell.
//
// A cell a spreadsheet would run as a formula (it begins with "=", "+", "-",
// "@", a tab or a carriage return) is written with a single quote in front
// ("'=HYPERLINK(…)"), so the spreadsheet shows it as text; a number-like
// cell of digits and spaces after one sign ("-5", "+86 138 0000 0000")
// stays as it is. A cell that begins with a quote before one of those, or
// before another quote, gets one more quote, so that our import, which
// takes exactly that one quote off again (formulaGuardRemoved), reads every
// cell back as written.
//
// The tags of a shot are joined by "、"; a tag that holds a tag separator
// ("," "，" "、" ";" "；" or a line break) or a double quote is written
// between double quotes with its quotes doubled ("\"夜,雨\"、外景"), and
// tagsFromCell reads it back whole.

#include "export/ExportSnapshot.h"

#include <QByteArray>
#include <QString>

namespace exporting {

// The file's bytes. Pure; any thread.
QByteArray storyboardCsvData(const StoryboardSnapshot &snapshot);
// One field as written.
QString csvField(const QString &value);
// A cell's text with the single quote a formula-like text needs in front.
QString formulaGuarded(const QString &cell);
// The text of an imported cell without the one quote formulaGuarded put in
// front (nothing else changes).
QString formulaGuardRemoved(const QString &cell);
// The tags cell of a shot, and the tags of such a cell (not normalised).
QString tagsCell(const QStringList &tags);
QStringList tagsFromCell(const QString &cell);
// The duration cell of a shot.
QString csvDuration(const std::optional<double> &seconds);

} // namespace exporting
