/*
 * Stateless drawing and measuring helpers that work on the caller's painter. Each drawing function
 * saves the painter, sets its own pen, brush, font or transform, draws and restores, so calls can
 * follow one another without leaking state. The shape functions return before touching the painter
 * when the colour is fully transparent. The measuring functions give the widths and heights from
 * which callers build the rectangles they later pass back for drawing.
 */
#include "ui/controls/ControlPaint.h"

#include "ui/theme/Theme.h"
#include "ui/theme/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace controlpaint {

void fillRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &color)
{
    if (color.alpha() == 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

void strokeInside(QPainter &p, const QRectF &r, qreal radius, const QColor &color, qreal width)
{
    if (color.alpha() == 0 || width <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the width. With radius 8 and width 1
    // it is inset 0.5 with radius 7.5, and the outer edge lands on r.
    const qreal h = width / 2;
    const qreal rr = qMax<qreal>(0, radius - h);
    p.drawRoundedRect(r.adjusted(h, h, -h, -h), rr, rr);
    p.restore();
}

void fillCircle(QPainter &p, const QPointF &c, qreal d, const QColor &color)
{
    if (color.alpha() == 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(c, d / 2, d / 2);
    p.restore();
}

void strokeCircleInside(QPainter &p, const QPointF &c, qreal d, const QColor &color, qreal width)
{
    if (color.alpha() == 0 || width <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    // The same inset for a circle: d = 28 and width = 1 give radius 13.5, so the line ends at 14.
    const qreal r = (d - width) / 2;
    p.drawEllipse(c, r, r);
    p.restore();
}

void symbol(QPainter &p, const QString &name, const QRectF &r, qreal pointSize, const QColor &color,
            QFont::Weight weight, qreal rotation)
{
    p.save();
    if (rotation != 0) {
        p.translate(r.center());
        p.rotate(rotation);
        p.translate(-r.center());
    }
    Q_UNUSED(weight); // the icon font has one weight
    Symbols::paint(&p, r, name, pointSize, color);
    p.restore();
}

qreal symbolWidth(const QString &name, qreal pointSize)
{
    // The name plays no part: the width follows from the point size alone.
    Q_UNUSED(name);
    return Symbols::boxSide(pointSize);
}

void text(QPainter &p, const QRectF &r, const QString &s, const QFont &f, const QColor &color,
          Qt::Alignment align)
{
    p.save();
    p.setFont(f);
    p.setPen(color);
    QFontMetricsF fm(f);
    // The 0.5 of slack keeps a text from being elided when its rectangle is short only by
    // rounding.
    const QString shown = fm.horizontalAdvance(s) > r.width() + 0.5
        ? fm.elidedText(s, Qt::ElideRight, r.width()) : s;
    p.drawText(r, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    p.restore();
}

QFont font(qreal pointSize, QFont::Weight weight)
{
    return Theme::font(pointSize, weight);
}

QFont monospacedDigits(QFont f)
{
    // Noto Sans has tabular figures behind the "tnum" feature; Qt 6.4 cannot
    // switch features, so the digit columns use the font's own advance and the
    // callers lay digits out in fixed cells where alignment matters.
    return f;
}

qreal textWidth(const QString &s, const QFont &f)
{
    return QFontMetricsF(f).horizontalAdvance(s);
}

qreal lineHeight(const QFont &f)
{
    return std::ceil(QFontMetricsF(f).height());
}

} // namespace controlpaint

} // namespace ui
