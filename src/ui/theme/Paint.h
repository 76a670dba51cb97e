#pragma once

// Small drawing helpers shared by the cards, menus and buttons of the theme.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace ui {

namespace Paint {

// Rounded rectangle with (approximately) continuous corners.
QPainterPath roundedRect(const QRectF &rect, qreal radius);

// A soft shadow of a rounded rectangle: `blur` is the spread in points,
// `offset` moves it (y downwards). Draws only what the card will not cover
// exactly; paint the card over it.
void softShadow(QPainter *p, const QRectF &rect, qreal radius, const QColor &color,
                qreal blur, const QPointF &offset);

// Fills `rect` with `fill` and strokes `width` points inside its edge.
void card(QPainter *p, const QRectF &rect, qreal radius, const QColor &fill,
          const QColor &stroke, qreal width);

} // namespace Paint

} // namespace ui
