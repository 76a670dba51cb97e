/*
 * Builds the pin as a path on a 24-unit grid and strokes it in a centred square, so shape and line
 * width scale from one size.
 */
#include "home/widgets/PinIcon.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace home {

QPainterPath pinShape(const QRectF &rect)
{
    const qreal s = std::min(rect.width(), rect.height()) / 24.0;
    const qreal x0 = rect.left(), y0 = rect.top();
    auto at = [&](qreal x, qreal y) { return QPointF(x0 + x * s, y0 + y * s); };
    QPainterPath path;
    // The next curve's second control point is the tip itself, so the sides meet in a point at
    // (12, 22).
    path.moveTo(at(20, 10));
    path.cubicTo(at(20, 16), at(12, 22), at(12, 22));
    path.cubicTo(at(12, 22), at(4, 16), at(4, 10));
    path.cubicTo(at(4, 5.58), at(7.58, 2), at(12, 2));
    path.cubicTo(at(16.42, 2), at(20, 5.58), at(20, 10));
    path.closeSubpath();
    path.addEllipse(QRectF(at(9, 7), at(15, 13)));
    return path;
}

qreal pinLineWidth(qreal size)
{
    // Size 24 gives 2; size 9 would give 0.75 and is raised to 1.
    return std::max(size * 2.0 / 24.0, 1.0);
}

void paintPinIcon(QPainter &p, const QRectF &box, qreal size, const QColor &color)
{
    const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    QPen pen(color, pinLineWidth(size), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(pinShape(square));
    p.restore();
}

} // namespace home
