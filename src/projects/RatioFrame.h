#pragma once

// The geometry of the project sheet's frame picker: the drawn frame of a
// format inside the largest allowed frame, the rule-of-thirds lines of a
// rectangle, and the two rows of format chips.
//
//   ratioFrameSize(ProjectOrientation::portrait, {132, 84})  -> 47 × 84

#include "model/ProjectEnums.h"

#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace projects {

// The sheet's preview: the board and the largest frame on it.
inline constexpr QSize ratioBoardSize{152, 100};
inline constexpr QSize ratioMaxFrame{132, 84};

// Full width and width ÷ ratio high; when that is strictly higher than the
// largest frame, its full height and ratio × height wide. Both brought to
// whole points, halves away from zero.
QSize ratioFrameSize(model::ProjectOrientation orientation, const QSizeF &maxFrame = ratioMaxFrame);

// The rule-of-thirds lines of a rectangle, four separate segments in this
// order: vertical at a third, horizontal at a third, vertical at two
// thirds, horizontal at two thirds. No outline of its own.
struct ThirdsGrid
{
    static QList<QLineF> lines(const QRectF &rect);
};

// Formats wider than high (landscape, academy, cinema, landscapeFourThree),
// then the others (portrait, portraitFourFive, portraitThreeFour, square).
const QList<model::ProjectOrientation> &upperRatioChips();
const QList<model::ProjectOrientation> &lowerRatioChips();

} // namespace projects
