/*
 * Fits a format's frame into a largest size, works out thirds lines from a rectangle's edges and
 * hands out two fixed chip rows; the functions share no state and do not call one another.
 */
#include "projects/RatioFrame.h"

#include <cmath>

using model::ProjectOrientation;

namespace projects {

QSize ratioFrameSize(ProjectOrientation orientation, const QSizeF &maxFrame)
{
    const double r = orientation.aspectRatio();
    double w = maxFrame.width();
    double h = w / r;
    // With a ratio of 0.5625 in 132 × 84, full width would need a height of about 234.7, so the
    // height becomes 84 and the width 47.25, rounded to 47.
    if (h > maxFrame.height()) {
        h = maxFrame.height();
        w = r * h;
    }
    return QSize(int(std::round(w)), int(std::round(h)));
}

QList<QLineF> ThirdsGrid::lines(const QRectF &r)
{
    const qreal x1 = r.left() + r.width() / 3, x2 = r.left() + 2 * r.width() / 3;
    const qreal y1 = r.top() + r.height() / 3, y2 = r.top() + 2 * r.height() / 3;
    return {QLineF(x1, r.top(), x1, r.bottom()), QLineF(r.left(), y1, r.right(), y1),
            QLineF(x2, r.top(), x2, r.bottom()), QLineF(r.left(), y2, r.right(), y2)};
}

const QList<ProjectOrientation> &upperRatioChips()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<ProjectOrientation> row{ProjectOrientation::landscape, ProjectOrientation::academy,
                                               ProjectOrientation::cinema, ProjectOrientation::landscapeFourThree};
    return row;
}

const QList<ProjectOrientation> &lowerRatioChips()
{
    static const QList<ProjectOrientation> row{ProjectOrientation::portrait, ProjectOrientation::portraitFourFive,
                                               ProjectOrientation::portraitThreeFour, ProjectOrientation::square};
    return row;
}

} // namespace projects
