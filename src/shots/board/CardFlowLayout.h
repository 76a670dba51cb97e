#pragma once

// Left-aligned lines of chips that wrap at the available width: a chip starts
// a new line when it is not the first on its line and its right edge would
// pass the width. Chips keep their natural size (a chip wider than the width
// stands alone and reaches past the edge); lines are top-aligned and
// `spacing` apart, as are the chips of a line.

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace shots::board {

struct CardFlowLayout
{
    double spacing = 6;

    // The size for a proposed width (none: unlimited): the proposed width
    // when there is one, else the widest line; the height of all lines.
    QSizeF sizeThatFits(const QList<QSizeF> &chips, std::optional<double> width) const;
    // Where each chip goes inside the bounds.
    QList<QRectF> place(const QList<QSizeF> &chips, const QRectF &bounds) const;
};

} // namespace shots::board
