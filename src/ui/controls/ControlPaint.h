#pragma once

// Small drawing helpers shared by the form controls: rounded fills, strokes
// drawn inside a shape's edge, symbols and single-line text.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace ui {

namespace controlpaint {

// Fills a rounded rectangle (no pen).
void fillRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &color);
// Strokes a rounded rectangle with a line of `width` that lies inside r.
void strokeInside(QPainter &p, const QRectF &r, qreal radius, const QColor &color, qreal width = 1.0);
// Fills a circle centred in r with diameter d.
void fillCircle(QPainter &p, const QPointF &centre, qreal diameter, const QColor &color);
// Strokes a circle of the given outer diameter with the line inside it.
void strokeCircleInside(QPainter &p, const QPointF &centre, qreal diameter, const QColor &color, qreal width);

// Draws the symbol `name` (the symbol table's names, e.g. "checkmark"), tinted,
// at `pointSize`, centred in r. `rotation` in degrees about the centre.
void symbol(QPainter &p, const QString &name, const QRectF &r, qreal pointSize, const QColor &color,
            QFont::Weight weight = QFont::Normal, qreal rotation = 0);
// Width of a symbol drawn at pointSize.
qreal symbolWidth(const QString &name, qreal pointSize);

// One line of text, vertically centred in r, aligned by `align` (Qt::AlignLeft,
// AlignHCenter, AlignRight); elided at the end when it does not fit.
void text(QPainter &p, const QRectF &r, const QString &s, const QFont &font, const QColor &color,
          Qt::Alignment align = Qt::AlignLeft);

// The control font: Theme's system font at a size in points and weight.
QFont font(qreal pointSize, QFont::Weight weight = QFont::Normal);
// Same with digits of equal width.
QFont monospacedDigits(QFont f);
qreal textWidth(const QString &s, const QFont &font);
qreal lineHeight(const QFont &font);

} // namespace controlpaint

} // namespace ui
