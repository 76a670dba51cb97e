#pragma once

// Text measuring shared by the table's widths, tooltips and painters.

#include <QFont>
#include <QString>

namespace shots::table {

// Ascender − descender + leading of a font (not rounded).
qreal tableLineHeight(const QFont &font);
// Lines the text takes when wrapped at word boundaries (anywhere when a word
// is too long) within `width`; 0 for an empty text.
int wrappedLineCount(const QString &text, const QFont &font, qreal width);

} // namespace shots::table
