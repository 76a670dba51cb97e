#pragma once

// Colours of the options of "select" custom columns. The stored colour is a
// short English name; the label names it in the interface language.
//
//   selectOptionColor("blue")        -> the option's blue
//   selectOptionColor("teal")        -> grey (any unknown name)
//   newSelectOptionColor(count)      -> colour of the next option of a column

#include <QColor>
#include <QString>
#include <QStringList>

namespace ui {

// "gray", "red", "orange", "yellow", "green", "blue", "purple", "pink".
const QStringList &selectOptionColorNames();
QColor selectOptionColor(const QString &name);
QString selectOptionColorLabel(const QString &name);
// The colour for a new option of a column that already has `existingCount`
// options: red, orange, yellow, green, blue, purple, pink, then red again.
QString newSelectOptionColor(int existingCount);

} // namespace ui
