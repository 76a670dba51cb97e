#pragma once

// One card of the board, drawn with QPainter: the cover framed in the
// project's aspect with its capsules (shot number, comments, status,
// duration, the reference-count badge), the content on two lines and the
// chosen value rows, with the card's looks (selected, focused, checked in
// manage mode, cancelled, hovered). All cards of a board with the same
// chosen columns have the same height.

#include "shots/columns/ShotColumn.h"

#include <QImage>
#include <QPair>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace model { class Shot; }

namespace shots::board {

struct BoardCardLook
{
    QSet<columns::ShotColumn> fields;
    double aspectRatio = 16.0 / 9.0;
    bool selected = false;     // the area's selected shot
    bool focused = false;      // the schedule-focus highlight
    bool manageMode = false;
    bool checked = false;      // chosen in manage mode
    bool hovered = false;
    qint64 commentCount = 0;

    bool highlighted() const { return selected || focused || (manageMode && checked); }
};

class BoardCardPainter
{
public:
    static constexpr double radius = 14;
    // Room around a card for its shadow in cached images.
    static constexpr double shadowMargin = 22;

    static double imageHeight(double width, double aspectRatio);
    static double textHeight(const QSet<columns::ShotColumn> &fields);
    static double cardHeight(double width, const BoardCardLook &look)
    {
        return imageHeight(width, look.aspectRatio) + textHeight(look.fields);
    }

    // Parts of a card of this width (card coordinates).
    static QRectF imageRect(double width, double aspectRatio);
    static QRectF bubbleRect(const model::Shot &shot, double width, const BoardCardLook &look);
    // The shot number's capsule (a long number ends before the status) and
    // the status capsule (empty when the card shows no status).
    static QRectF numberRect(const model::Shot &shot, double width, const BoardCardLook &look);
    static QRectF statusRect(const model::Shot &shot, double width, const BoardCardLook &look);
    static QRectF badgeRect(const model::Shot &shot, double width, const BoardCardLook &look);

    // The text of the reference-count badge ("＋%lld").
    static QString badgeText(int remaining);
    // The size of the badge capsule for a text.
    static QSizeF badgeSize(const QString &text);
    static void paintBadge(QPainter &p, const QRectF &rect, const QString &text);

    // Paints the card with its top-left corner at the origin (shadow outside).
    static void paint(QPainter &p, const model::Shot &shot, double width, const BoardCardLook &look,
                      const QImage &cover, bool coverLoading);
    // The card of a playing cover in two layers: a frame of the cover in the
    // card's picture area (its rounded corners, on the card's colour), and
    // the card over it with that area clear, so that a new frame redraws
    // only the lower layer. Drawn one over the other they give paint()'s
    // card with that frame as its cover (a cancelled card is faded as a
    // whole only in paint()).
    static void paintCoverFrame(QPainter &p, double width, const BoardCardLook &look, const QImage &frame);
    static void paintAroundCover(QPainter &p, const model::Shot &shot, double width, const BoardCardLook &look);
    // A cover scaled to fill the rectangle, centred.
    static void drawCover(QPainter &p, const QRectF &rect, const QImage &cover);
    // The content's two lines on a card of this width: the first ends at a
    // line break or at the last word boundary that fits, the second holds
    // the rest on one line, cut with an ellipsis.
    static QPair<QString, QString> contentLines(const QString &text, double width);
    // The bubble's tooltip: "添加评论" or "查看 %lld 条评论".
    static QString bubbleTooltip(qint64 count);
    // Value rows 2–6 as shown (empty texts for rows without value).
    static QStringList valueRows(const model::Shot &shot, const QSet<columns::ShotColumn> &fields);

private:
    static void paintCard(QPainter &p, const model::Shot &shot, double width, const BoardCardLook &look,
                          const QImage &cover, bool hole);
};

} // namespace shots::board
