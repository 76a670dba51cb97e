/*
 * Builds one rounded outline and fills it for both cards and their shadows, so the two match in
 * shape. The functions keep no state, and the two that paint restore the painter as they found it.
 */
#include "ui/theme/Paint.h"

#include <QPainter>
#include <QtMath>

namespace ui {

namespace Paint {

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const qreal r = qMin(radius, qMin(rect.width(), rect.height()) / 2);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Continuous corners: the curve starts a little before the circular arc
    // would and eases into the straight edge (a squircle-like cubic).
    const qreal k = r * 1.28;  // where the curve leaves the edge
    const qreal c = r * 0.64;  // control-point pull
    const qreal L = rect.left(), T = rect.top(), R = rect.right(), B = rect.bottom();
    // Each curve may take at most half a side, or opposite corners would cross. A 100×20 rectangle
    // with radius 30 gets r = 10 and k = 12.8; ky is cut to 10, leaving no straight vertical edge.
    const qreal kx = qMin(k, rect.width() / 2), ky = qMin(k, rect.height() / 2);
    path.moveTo(L + kx, T);
    path.lineTo(R - kx, T);
    path.cubicTo(R - kx + c, T, R, T + ky - c, R, T + ky);
    path.lineTo(R, B - ky);
    path.cubicTo(R, B - ky + c, R - kx + c, B, R - kx, B);
    path.lineTo(L + kx, B);
    path.cubicTo(L + kx - c, B, L, B - ky + c, L, B - ky);
    path.lineTo(L, T + ky);
    path.cubicTo(L, T + ky - c, L + kx - c, T, L + kx, T);
    path.closeSubpath();
    return path;
}

void softShadow(QPainter *p, const QRectF &rect, qreal radius, const QColor &color,
                qreal blur, const QPointF &offset)
{
    if (!p || color.alpha() == 0)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    const QRectF base = rect.translated(offset);
    const int steps = qBound(1, int(qCeil(blur)), 14);
    // Stacks faint layers from the largest to the smallest, so the shadow is densest where all
    // overlap. Blur 12 gives 12 layers with spreads from 6 down to -5, each with a twelfth of the
    // alpha; blur 0 still gives one.
    const qreal alphaPerStep = color.alphaF() / steps;
    for (int i = steps; i >= 1; --i) {
        const qreal spread = blur * (qreal(i) / steps) - blur / 2;
        QColor c = color;
        c.setAlphaF(float(alphaPerStep));
        p->setBrush(c);
        const QRectF r = base.adjusted(-spread, -spread, spread, spread);
        p->drawPath(roundedRect(r, qMax<qreal>(0, radius + spread)));
    }
    p->restore();
}

void card(QPainter *p, const QRectF &rect, qreal radius, const QColor &fill,
          const QColor &stroke, qreal width)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawPath(roundedRect(rect, radius));
    if (width > 0 && stroke.alpha() > 0) {
        // A pen is centred on its path, so moving the path in by half the width puts the stroke's
        // outer edge on the rectangle.
        const qreal h = width / 2;
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(stroke, width));
        p->drawPath(roundedRect(rect.adjusted(h, h, -h, -h), qMax<qreal>(0, radius - h)));
    }
    p->restore();
}

} // namespace Paint

} // namespace ui
