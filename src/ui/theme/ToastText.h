#pragma once

// The text of a toast or a progress pill: one line while it fits the
// widest line the pill may have, else wrapped (at word boundaries, inside
// a word only when the word alone is wider than a line) so that a long
// message shows whole and the pill grows downwards instead of cutting it.

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace ui::toasttext {

// The size the text takes with lines of at most maxWidth (the widest of its
// lines, and their heights added up); at least one line high.
QSizeF size(const QString &text, const QFont &font, qreal maxWidth);

// Draws the text laid out as size() lays it out, each line placed in rect
// by the horizontal alignment, the block centred vertically.
void draw(QPainter *p, const QRectF &rect, const QString &text, const QFont &font, Qt::Alignment horizontal);

} // namespace ui::toasttext
