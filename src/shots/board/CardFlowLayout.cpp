/*
 * Both functions walk the chips once with a running x, y and line height, and each holds its own
 * copy of the wrap test. Change them together, or the measured height no longer fits the placed
 * chips.
 */
#include "shots/board/CardFlowLayout.h"

#include <algorithm>
#include <limits>

namespace shots::board {

QSizeF CardFlowLayout::sizeThatFits(const QList<QSizeF> &chips, std::optional<double> width) const
{
    const double available = width ? *width : std::numeric_limits<double>::infinity();
    double x = 0, y = 0, line = 0, used = 0;
    for (const QSizeF &c : chips) {
        // With spacing 6, width 100 and chips 50, 40 and 30 wide, the second ends at 96 and stays;
        // the third would start at 102 and wraps.
        if (x > 0 && x + c.width() > available) {
            y += line + spacing;
            x = 0;
            line = 0;
        }
        used = std::max(used, x + c.width());
        line = std::max(line, c.height());
        x += c.width() + spacing;
    }
    return QSizeF(width ? *width : used, y + line);
}

QList<QRectF> CardFlowLayout::place(const QList<QSizeF> &chips, const QRectF &bounds) const
{
    QList<QRectF> out;
    out.reserve(chips.size());
    double x = bounds.left(), y = bounds.top(), line = 0;
    for (const QSizeF &c : chips) {
        if (x > bounds.left() && x + c.width() > bounds.right()) {
            x = bounds.left();
            y += line + spacing;
            line = 0;
        }
        out.append(QRectF(QPointF(x, y), c));
        x += c.width() + spacing;
        line = std::max(line, c.height());
    }
    return out;
}

} // namespace shots::board
