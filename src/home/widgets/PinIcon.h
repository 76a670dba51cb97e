#pragma once

// The small map pin that marks a place name on the home page: a vector
// outline on a 24 x 24 grid (the pin and its round hole), stroked with
// round caps and joins in the surrounding colour, never filled.

#include <QPainterPath>
#include <QRectF>

class QColor;
class QPainter;

namespace home {

// The outline scaled by min(width, height) / 24 and kept at the rectangle's
// top-left corner (not centred); two closed subpaths.
QPainterPath pinShape(const QRectF &rect);
// max(size * 2 / 24, 1).
qreal pinLineWidth(qreal size);
// Strokes the pin of `size` centred in `box`.
void paintPinIcon(QPainter &p, const QRectF &box, qreal size, const QColor &color);

} // namespace home
