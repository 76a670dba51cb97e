#pragma once

// Small drawing pieces shared by the panels of this library: the symbol
// names they need beyond the theme's table, and the chip of the filter
// panel.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace shots::columns::kit {

// Registers the symbol names of these panels with the theme (once).
void registerSymbols();

// A chip: content at 12 pt medium on one line, 8 pt inside left and right,
// 4 pt above and below, on a rounded rectangle of radius 5; an optional dot
// (6 × 6 pt, `dotGap` before the text).
struct Chip
{
    static QFont font();
    static qreal height();
    static qreal width(const QString &text, bool withDot, qreal dotGap);
    // Selected: accent fill, onAccent text, no outline; else surface fill,
    // secondary text, 1 pt border inside.
    static void paint(QPainter *p, const QRectF &rect, const QString &text, bool selected,
                      const QColor &dot = QColor(), qreal dotGap = 4);
};

} // namespace shots::columns::kit
