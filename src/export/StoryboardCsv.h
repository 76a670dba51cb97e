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

#include "export/ExportSnapshot.h"

#include <QByteArray>
#include <QString>

namespace exporting {

// The file's bytes. Pure; any thread.
QByteArray storyboardCsvData(const StoryboardSnapshot &snapshot);
// One field as written.
QString csvField(const QString &value);
// The duration cell of a shot.
QString csvDuration(const std::optional<double> &seconds);

} // namespace exporting
