/*
 * Measures and paints a shot's board card in coordinates that start at the card's top-left corner.
 * The geometry helpers give the places of the capsules, and the painting code calls the same
 * helpers, so a rectangle asked for from outside matches what was drawn as long as the width and
 * look are the same. A card is painted in one go by paint(), or in two layers for moving pictures:
 * paintCoverFrame() first, then paintAroundCover() over it. Both card routes go through
 * paintCard() to paintBody(). Heights counted in textHeight() must follow the vertical steps taken
 * in paintBody().
 */
#include "shots/board/widgets/BoardCardPainter.h"

#include "shots/board/CardTexts.h"
#include "shots/board/MenuRow.h"
#include "shots/board/widgets/BoardKit.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "model/Shot.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>
#include <QPainterPath>

using foundation::L;
using foundation::Lf;
using foundation::Ln;
using model::Shot;
using C = shots::columns::ShotColumn;

namespace shots::board {

namespace {

// Used both for measuring (textHeight, contentLines) and for drawing, as are the two fonts below;
// a different font in one of those places would make text overrun the space counted for it.
QFont contentFont() { return boardFont(13, QFont::Medium, -0.2); }
QFont rowFont() { return boardFont(12, QFont::Medium); }
QFont capsuleFont(double tracking) { return boardFont(11, QFont::Medium, tracking); }

double lineHeight(const QFont &f)
{
    return QFontMetricsF(f).height();
}

// The opacity from 0 to 1 becomes a rounded 8-bit alpha: 0.16 gives 40.8, so 41.
QColor white(double a)
{
    return QColor(255, 255, 255, int(std::round(a * 255)));
}
QColor black(double a)
{
    return QColor(0, 0, 0, int(std::round(a * 255)));
}

// Leaves the painter's pen and brush changed: with a border, the border pen stays set and there is
// no brush. Callers therefore set their own pen before drawing text on the capsule.
void capsule(QPainter &p, const QRectF &r, const QColor &fill, const std::optional<QColor> &border)
{
    const double rad = r.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, rad, rad);
    if (border) {
        QPen pen(*border, 0.5);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Moving the outline in by half its 0.5 pen width keeps the stroke inside the filled
        // shape.
        p.drawRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), rad - 0.25, rad - 0.25);
    }
}

// A capsule holding a text (and an optional leading dot), from its top-left.
QRectF textCapsuleRect(const QString &text, double tracking, double insetH, double insetV, double dot, double gap)
{
    // Tracking changes the advance of the text, so it must be the value the text is later drawn
    // with.
    const QFontMetricsF fm(capsuleFont(tracking));
    // For a status text 40 wide with insets of 8, a dot of 6 and a gap of 5, the width is 40 + 16
    // + 11 = 67.
    double w = fm.horizontalAdvance(text) + 2 * insetH;
    if (dot > 0)
        w += dot + gap;
    return QRectF(0, 0, w, fm.height() + 2 * insetV);
}

QString durationOf(const Shot &shot)
{
    return shot.durationSec() ? durationShort(*shot.durationSec()) : QString();
}

} // namespace

double BoardCardPainter::imageHeight(double width, double aspectRatio)
{
    // The lower bound keeps a zero or negative ratio from dividing by zero or giving a negative
    // height. A width of 240 at ratio 1.5 gives 160; at ratio 0 it gives 2400.
    return width / std::max(aspectRatio, 0.1);
}

// Depends on the chosen fields and not on the shot, so cards with the same fields get equal text
// blocks. The 10 above, the two content lines, the 5 before each row and the 20 for tags are the
// same steps paintBody() takes; change them together. The grouping of fields into rows must also
// match valueRows().
double BoardCardPainter::textHeight(const QSet<C> &f)
{
    // Two content lines are counted even when the content is short or empty.
    double h = 10 + 2 * lineHeight(contentFont());
    const double row = lineHeight(rowFont());
    auto add = [&h](double v) { h += 5 + v; };
    if (f.contains(C::size) || f.contains(C::movement) || f.contains(C::focalLength))
        add(row);
    if (f.contains(C::shootingTime) || f.contains(C::shootingScene))
        add(row);
    if (f.contains(C::dialogue))
        add(row);
    if (f.contains(C::note))
        add(row);
    if (f.contains(C::takeNote))
        add(row);
    if (f.contains(C::tags))
        add(20);
    // The 12 is the space left below the last row.
    return h + 12;
}

// The cover must have a size, since its width and height are divisors here. The part that
// overflows the area is not cut here: both callers set a clip to the picture area first.
void BoardCardPainter::drawCover(QPainter &p, const QRectF &img, const QImage &cover)
{
    // Scaled to fill the area, centred.
    const QSizeF is = cover.size() / cover.devicePixelRatio();
    // The larger of the two ratios covers both sides. An area of 240 x 160 and a cover of 100 x
    // 100 give 2.4, so the picture is drawn 240 x 240 and 40 is cut off at the top and at the
    // bottom.
    const double s = std::max(img.width() / is.width(), img.height() / is.height());
    const QSizeF d(is.width() * s, is.height() * s);
    p.drawImage(QRectF(img.center().x() - d.width() / 2, img.center().y() - d.height() / 2, d.width(), d.height()),
                cover);
}

QRectF BoardCardPainter::imageRect(double width, double aspectRatio)
{
    return QRectF(0, 0, width, imageHeight(width, aspectRatio));
}

// Splits the content into the two lines a card shows, for a card of the full `width`. The second
// string is empty when the text fits on one line and has no line break.
QPair<QString, QString> BoardCardPainter::contentLines(const QString &text, double width)
{
    const QFont f = contentFont();
    const QFontMetricsF fm(f);
    // The text starts 12 from the left edge and ends 12 before the right one.
    const double textWidth = width - 24;
    // The first line ends at a line break, or where the text no longer fits,
    // at a word boundary when the line has one (Latin words stay whole; CJK
    // text breaks between characters).
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    const QString paragraph = newline < 0 ? text : text.left(newline);
    QTextLayout layout(paragraph, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Without a valid line the whole paragraph counts as the first line.
    qsizetype cut = paragraph.size();
    if (line.isValid()) {
        line.setLineWidth(textWidth);
        cut = line.textLength();
    }
    layout.endLayout();
    if (cut >= paragraph.size() && newline < 0)
        return {text, QString()};
    QString first = paragraph.left(cut);
    while (!first.isEmpty() && first.back().isSpace())
        first.chop(1);
    // The paragraph is a prefix of the text, so `cut` is a position in both. For "ab\ncd" the cut
    // is 2, the rest is "\ncd", and trimming leaves "cd"; without the trim the line break would
    // become a leading space.
    QString second = text.mid(cut).trimmed();
    // Further line breaks turn into spaces, so that what follows them shares the second line until
    // the ellipsis.
    second.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return {first, fm.elidedText(second, Qt::ElideRight, textWidth)};
}

QString BoardCardPainter::bubbleTooltip(qint64 count)
{
    // Zero and negative counts get the invitation to add a comment.
    return count < 1 ? L("添加评论") : Ln("查看 %lld 条评论", count);
}

QString BoardCardPainter::badgeText(int remaining)
{
    return Lf("＋%lld", qint64(remaining));
}

// Leaves 7 on the left and right and 3 above and below the text, which paintBadge() centres
// without shortening it.
QSizeF BoardCardPainter::badgeSize(const QString &text)
{
    QFont f = capsuleFont(0);
    const QFontMetricsF fm(f);
    return QSizeF(fm.horizontalAdvance(text) + 14, fm.height() + 6);
}

void BoardCardPainter::paintBadge(QPainter &p, const QRectF &r, const QString &text)
{
    capsule(p, r, black(0.72), white(0.14));
    QFont f = capsuleFont(0);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
}

namespace {
// Both rectangles are computed together because the bubble hangs from the bottom of the number
// capsule.
struct NumberGeometry
{
    QRectF number;
    QRectF bubble;
};

// The status capsule at the top right of a card `width` wide, from its
// top-left (empty when the card shows no status).
QRectF statusCapsule(const Shot &shot, double width, const BoardCardLook &look)
{
    if (!look.fields.contains(C::status))
        return {};
    QRectF r = textCapsuleRect(shot.status().label(), -0.1, 8, 3.5, 6, 5);
    // Stands 8 from the top and right edges; topLeft() measures the free room for the shot number
    // from its left side.
    r.moveTopRight(QPointF(width - 8, 8));
    return r;
}

NumberGeometry topLeft(const Shot &shot, double width, const BoardCardLook &look)
{
    NumberGeometry g;
    QRectF n = textCapsuleRect(shot.shotNumber(), 0.2, 9, 3, 0, 0);
    // A long number ends where the status capsule (or the card) begins.
    const QRectF status = statusCapsule(shot, width, look);
    // The number starts at 8 and stops 6 before the status. On a card 240 wide with a status 67
    // wide, the status begins at 165 and the room is 165 - 6 - 8 = 151; without a status it is
    // 224.
    const double room = (status.isEmpty() ? width - 8 : status.left() - 6) - 8;
    // Never narrower than high, so the capsule shrinks to a circle at most, even when the room is
    // negative.
    if (n.width() > room)
        n.setWidth(std::max(room, n.height()));
    g.number = n.translated(8, 8);
    QRectF b;
    const QFontMetricsF fm(capsuleFont(0));
    const double symbol = ui::Symbols::boxSide(9);
    // The bubble has three widths: symbol with count, symbol with a word while hovered, and symbol
    // alone. paintBody() tests the same conditions in the same order, and the two must stay in
    // step. The 16 is an inset of 8 on both sides.
    if (look.commentCount >= 1) {
        b = QRectF(0, 0, symbol + 4 + fm.horizontalAdvance(QString::number(look.commentCount)) + 16, fm.height() + 6);
    } else if (look.hovered) {
        b = QRectF(0, 0, symbol + 4 + fm.horizontalAdvance(L("评论")) + 16, fm.height() + 6);
    } else {
        b = QRectF(0, 0, symbol + 14, fm.height() + 6);
    }
    g.bubble = b.translated(8, g.number.bottom() + 4);
    return g;
}
} // namespace

// The size changes with the hover state and the comment count, so pass the look the card was
// painted with.
QRectF BoardCardPainter::bubbleRect(const Shot &shot, double width, const BoardCardLook &look)
{
    return topLeft(shot, width, look).bubble;
}

QRectF BoardCardPainter::numberRect(const Shot &shot, double width, const BoardCardLook &look)
{
    return topLeft(shot, width, look).number;
}

QRectF BoardCardPainter::statusRect(const Shot &shot, double width, const BoardCardLook &look)
{
    return statusCapsule(shot, width, look);
}

QRectF BoardCardPainter::badgeRect(const Shot &shot, double width, const BoardCardLook &look)
{
    // The badge counts the images beyond the first: three images give a remaining count of 2, one
    // image gives no badge and an empty rectangle.
    const int n = shot.referenceImageCount();
    if (n < 2)
        return {};
    const QSizeF s = badgeSize(badgeText(n - 1));
    const QRectF img = imageRect(width, look.aspectRatio);
    return QRectF(img.right() - 8 - s.width(), img.bottom() - 8 - s.height(), s.width(), s.height());
}

// Returns one string per row counted in textHeight(), tags excepted. A row whose values are
// missing stays in the list as an empty string; dropping it would move the tags up and leave the
// space at the bottom.
QStringList BoardCardPainter::valueRows(const Shot &shot, const QSet<C> &f)
{
    QStringList rows;
    // Empty values are left out before joining, so a missing size leaves no stray separator in
    // front of the movement.
    auto join = [](const QStringList &values) {
        QStringList kept;
        for (const QString &v : values) {
            if (!v.isEmpty())
                kept << v;
        }
        return kept.join(QStringLiteral(" · "));
    };
    if (f.contains(C::size) || f.contains(C::movement) || f.contains(C::focalLength)) {
        QStringList v;
        if (f.contains(C::size))
            v << framingText(shot.size());
        if (f.contains(C::movement))
            v << movementText(shot.movement());
        if (f.contains(C::focalLength))
            v << shot.focalLength().value_or(QString());
        rows << join(v);
    }
    if (f.contains(C::shootingTime) || f.contains(C::shootingScene)) {
        QStringList v;
        if (f.contains(C::shootingTime))
            v << timeOfDayText(shot.shootingTime().value_or(QString()));
        if (f.contains(C::shootingScene))
            v << shot.shootingScene().value_or(QString());
        rows << join(v);
    }
    auto labelled = [&rows](const char *label, const std::optional<QString> &v) {
        const QString t = v.value_or(QString());
        // The label appears only together with a value.
        rows << (t.isEmpty() ? QString() : L(label) + QStringLiteral("：") + t);
    };
    if (f.contains(C::dialogue))
        labelled("台词", shot.dialogue());
    if (f.contains(C::note))
        labelled("备注", shot.note());
    if (f.contains(C::takeNote))
        labelled("实拍记录", shot.takeNote());
    // Each row is drawn on one line: a line break in a value reads as a
    // space (drawn as it is, the text after it was lost without an ellipsis).
    for (QString &row : rows)
        row = foundation::text::oneLine(row);
    return rows;
}

namespace {
void paintBody(QPainter &p, const Shot &shot, double width, const BoardCardLook &look, const QImage &cover,
               bool hole);
}

void BoardCardPainter::paint(QPainter &p, const Shot &shot, double width, const BoardCardLook &look,
                             const QImage &cover, bool coverLoading)
{
    // The loading state changes nothing in the drawing: a null cover gives the placeholder either
    // way.
    Q_UNUSED(coverLoading)
    paintCard(p, shot, width, look, cover, false);
}

void BoardCardPainter::paintAroundCover(QPainter &p, const Shot &shot, double width, const BoardCardLook &look)
{
    // The empty image is not replaced by the placeholder here, because the last argument asks for
    // a clear picture area.
    paintCard(p, shot, width, look, QImage(), true);
}

void BoardCardPainter::paintCoverFrame(QPainter &p, double width, const BoardCardLook &look, const QImage &frame)
{
    const QRectF img = imageRect(width, look.aspectRatio);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The clip is the shape of the whole card, cut down to the picture area by the next line.
    // Frames thus get the same rounded corners as the card painted over them.
    p.setClipPath(ui::Paint::roundedRect(QRectF(0, 0, width, cardHeight(width, look)), radius));
    p.setClipRect(img, Qt::IntersectClip);
    // Shows through where a frame is transparent.
    p.fillRect(img, ui::Theme::card());
    drawCover(p, img, frame);
    p.restore();
}

void BoardCardPainter::paintCard(QPainter &p, const Shot &shot, double width, const BoardCardLook &look,
                                 const QImage &cover, bool hole)
{
    const double height = cardHeight(width, look);
    if (shot.status() == model::ShotStatus::cancelled) {
        // Half opacity for the whole card, shadow included, as one layer.
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const double m = shadowMargin;
        // The layer has room for the shadow on all sides and is sized in device pixels, rounded
        // up. With a margin of 20, a card 240 wide at a ratio of 2 needs (240 + 40) x 2 = 560
        // pixels.
        QImage layer(QSize(int(std::ceil((width + 2 * m) * dpr)), int(std::ceil((height + 2 * m) * dpr))),
                     QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        {
            // The block ends this painter before the layer is drawn.
            QPainter lp(&layer);
            lp.translate(m, m);
            paintBody(lp, shot, width, look, cover, hole);
        }
        p.save();
        p.setOpacity(0.5);
        // Undoes the shift by the margin, so the card lands where it would without the layer.
        p.drawImage(QPointF(-m, -m), layer);
        p.restore();
    } else {
        paintBody(p, shot, width, look, cover, hole);
    }
    // Hover ring, at full strength also on a cancelled card.
    if (look.hovered && !look.highlighted()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        QColor ring = ui::Theme::muted();
        ring.setAlphaF(0.55);
        p.setPen(QPen(ring, 1));
        p.setBrush(Qt::NoBrush);
        // Follows the path of the normal border and covers it. A highlighted card has its accent
        // border there instead and gets no ring.
        p.drawPath(ui::Paint::roundedRect(QRectF(0, 0, width, height).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
        p.restore();
    }
}

namespace {
void paintBody(QPainter &p, const Shot &shot, double width, const BoardCardLook &look, const QImage &cover,
               bool hole)
{
    constexpr double radius = BoardCardPainter::radius;
    using P = BoardCardPainter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double height = P::cardHeight(width, look);
    const QRectF card(0, 0, width, height);
    const QPainterPath shape = ui::Paint::roundedRect(card, radius);
    const QRectF img = P::imageRect(width, look.aspectRatio);
    p.save();
    if (hole) {
        // The shadow under the card must not show through the clear area.
        QPainterPath outside;
        // With this rule a point inside both rectangles counts as outside, which cuts the picture
        // area out of the clip.
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(card.adjusted(-P::shadowMargin, -P::shadowMargin, P::shadowMargin, P::shadowMargin));
        outside.addRect(img);
        p.setClipPath(outside, Qt::IntersectClip);
    }
    // Focus wins over selection when both are set.
    if (look.focused)
        ui::Paint::softShadow(&p, card, radius, black(0.14), 16, QPointF(0, 6));
    else if (look.selected)
        ui::Paint::softShadow(&p, card, radius, black(0.10), 9, QPointF(0, 3));
    else
        ui::Paint::softShadow(&p, card, radius, black(0.07), 2.5, QPointF(0, 1));
    p.restore();

    p.save();
    // Holds for the fill, the picture and the text, and is lifted before the border is drawn.
    p.setClipPath(shape);
    if (hole) {
        // The picture area stays clear, for the frames drawn under the card.
        QPainterPath around;
        around.setFillRule(Qt::OddEvenFill);
        around.addRect(card);
        around.addRect(img);
        p.fillPath(around, ui::Theme::card());
    } else {
        p.fillRect(card, ui::Theme::card());
    }

    // Image area.
    p.save();
    p.setClipRect(img, Qt::IntersectClip);
    if (!cover.isNull()) {
        P::drawCover(p, img, cover);
    } else if (!hole) {
        p.fillRect(img, ui::Theme::fillStrong());
        ui::Symbols::paint(&p, img, QStringLiteral("photo"), 22, ui::Theme::muted());
    }
    QLinearGradient g(img.topLeft(), img.bottomLeft());
    g.setColorAt(0, black(0.28));
    g.setColorAt(0.4, black(0));
    g.setColorAt(0.6, black(0));
    g.setColorAt(1, black(0.18));
    // Also painted when the area is left clear, so frames underneath are shaded like a still
    // cover.
    p.fillRect(img, g);

    // Shot number and comment bubble.
    const NumberGeometry tl = topLeft(shot, width, look);
    capsule(p, tl.number, black(0.56), white(0.16));
    p.setFont(capsuleFont(0.2));
    p.setPen(white(0.94));
    // The 18 is the inset of 9 on both sides from topLeft(); a capsule cut to 151 leaves 133 for
    // the text.
    p.drawText(tl.number, Qt::AlignCenter,
               QFontMetricsF(capsuleFont(0.2)).elidedText(shot.shotNumber(), Qt::ElideRight, tl.number.width() - 18));
    {
        const QRectF b = tl.bubble;
        const double symbol = ui::Symbols::boxSide(9);
        if (look.commentCount >= 1) {
            capsule(p, b, black(look.hovered ? 0.62 : 0.52), white(look.hovered ? 0.26 : 0.16));
            const QColor ink = white(look.hovered ? 0.98 : 0.88);
            ui::Symbols::paint(&p, QRectF(b.left() + 8, b.top(), symbol, b.height()), QStringLiteral("bubble.left"),
                               9, ink);
            p.setFont(capsuleFont(0));
            p.setPen(ink);
            p.drawText(QRectF(b.left() + 8 + symbol + 4, b.top(), b.width(), b.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::number(look.commentCount));
        } else if (look.hovered) {
            capsule(p, b, black(0.60), white(0.22));
            const QColor ink = white(0.92);
            ui::Symbols::paint(&p, QRectF(b.left() + 8, b.top(), symbol, b.height()), QStringLiteral("bubble.left"),
                               9, ink);
            p.setFont(capsuleFont(0));
            p.setPen(ink);
            p.drawText(QRectF(b.left() + 8 + symbol + 4, b.top(), b.width(), b.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, L("评论"));
        } else {
            p.save();
            // Multiplies the current opacity instead of replacing it, so a painter that is already
            // faded stays so.
            p.setOpacity(p.opacity() * 0.4);
            capsule(p, b, black(0.28), std::nullopt);
            ui::Symbols::paint(&p, b, QStringLiteral("bubble.left"), 9, white(0.80));
            p.restore();
        }
    }

    // Status capsule, top right.
    if (look.fields.contains(C::status)) {
        const QString label = shot.status().label();
        const QRectF r = statusCapsule(shot, width, look).translated(img.topLeft());
        capsule(p, r, black(0.50), white(0.16));
        p.setPen(Qt::NoPen);
        p.setBrush(statusDotColor(shot.status()));
        // The dot's inset of 8, its size of 6 and the gap of 5 repeat the values statusCapsule()
        // measures with; the label therefore starts at 19.
        p.drawEllipse(QRectF(r.left() + 8, r.center().y() - 3, 6, 6));
        p.setFont(capsuleFont(-0.1));
        p.setPen(white(0.92));
        p.drawText(QRectF(r.left() + 8 + 6 + 5, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   label);
    }

    // Duration capsule and badge, bottom right.
    {
        // The right edge for the duration capsule, moved left when a badge takes the corner. On a
        // card 240 wide with a badge 30 wide, the badge begins at 202 and the duration ends at
        // 197.
        double right = img.right() - 8;
        const QRectF badge = P::badgeRect(shot, width, look);
        if (!badge.isNull()) {
            P::paintBadge(p, badge, P::badgeText(shot.referenceImageCount() - 1));
            right = badge.left() - 5;
        }
        const QString duration = durationOf(shot);
        if (look.fields.contains(C::duration) && !duration.isEmpty()) {
            QRectF r = textCapsuleRect(duration, 0.3, 7, 2, 0, 0);
            // Next to a badge the two capsules share a centre line; alone, the duration stands 8
            // above the bottom of the picture.
            const double centreY = badge.isNull() ? img.bottom() - 8 - r.height() / 2 : badge.center().y();
            r.moveTopRight(QPointF(right, centreY - r.height() / 2));
            capsule(p, r, black(0.46), white(0.12));
            p.setFont(capsuleFont(0.3));
            p.setPen(white(0.82));
            p.drawText(r, Qt::AlignCenter, duration);
        }
    }
    p.restore(); // image clip

    // Text block.
    double y = img.bottom() + 10;
    const double textWidth = width - 24;
    {
        const QFont f = contentFont();
        const double lh = lineHeight(f);
        const bool empty = shot.content().isEmpty();
        p.setFont(f);
        p.setPen(empty ? ui::Theme::muted() : ui::Theme::ink());
        const QString text = empty ? L("（未填写画面内容）") : shot.content();
        const QRectF box(12, y, textWidth, 2 * lh);
        // Two lines at most, the second cut with an ellipsis.
        const auto [first, second] = BoardCardPainter::contentLines(text, width);
        p.drawText(QRectF(box.left(), box.top(), textWidth, lh), Qt::AlignLeft | Qt::AlignVCenter, first);
        if (!second.isEmpty())
            p.drawText(QRectF(box.left(), box.top() + lh, textWidth, lh), Qt::AlignLeft | Qt::AlignVCenter, second);
        // Moves on by two lines even if one was drawn, as textHeight() counts them.
        y += 2 * lh;
    }
    {
        const QFont f = rowFont();
        const double lh = lineHeight(f);
        const QFontMetricsF fm(f);
        p.setFont(f);
        p.setPen(ui::Theme::muted());
        // Empty rows draw nothing but still take their height.
        for (const QString &row : P::valueRows(shot, look.fields)) {
            y += 5;
            p.drawText(QRectF(12, y, textWidth, lh), Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(row, Qt::ElideRight, textWidth));
            y += lh;
        }
    }
    if (look.fields.contains(C::tags)) {
        y += 5;
        const QRectF chipsRow(12, y, textWidth, 20);
        p.save();
        // Chips that run past the text width are cut off here instead of wrapping.
        p.setClipRect(chipsRow, Qt::IntersectClip);
        const QFont f = boardFont(11, QFont::Medium);
        const QFontMetricsF fm(f);
        p.setFont(f);
        double x = chipsRow.left();
        const QStringList tags = shot.tags();
        // Six tags give four chips and a last one reading "+2".
        const int shown = std::min<int>(4, tags.size());
        auto chip = [&](const QString &t) {
            const double w = fm.horizontalAdvance(t) + 14;
            const QRectF r(x, chipsRow.top(), w, std::min(20.0, fm.height() + 4));
            p.setPen(Qt::NoPen);
            p.setBrush(ui::Theme::surface());
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
            p.setPen(ui::Theme::secondary());
            p.drawText(r, Qt::AlignCenter, t);
            x += w + 4;
        };
        for (int i = 0; i < shown; ++i)
            chip(tags.at(i));
        if (tags.size() > shown)
            chip(QStringLiteral("+%1").arg(tags.size() - shown));
        p.restore();
    }
    p.restore(); // card clip

    // Border.
    if (look.highlighted()) {
        p.setPen(QPen(ui::Theme::accent(), 2));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen width, so the 2 wide stroke stays within the card; the plain
        // border does the same with 0.5.
        p.drawPath(ui::Paint::roundedRect(card.adjusted(1, 1, -1, -1), radius - 1));
    } else {
        p.setPen(QPen(ui::Theme::border(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ui::Paint::roundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    }

    // Manage-mode layer.
    if (look.manageMode) {
        p.setPen(Qt::NoPen);
        // An unchecked card gets 0.001, which rounds to alpha 0 and leaves it looking unchanged; a
        // checked one gets alpha 10.
        p.setBrush(black(look.checked ? 0.04 : 0.001));
        p.drawPath(shape);
        if (look.checked) {
            const double s = 20 + 4;
            // The box is 24 wide and stands 10 from the right and bottom edges. The circle is
            // inset by 2, so it is 20 across and 12 from those edges.
            const QRectF mark(width - 10 - s, height - 10 - s, s, s);
            p.setBrush(QColor(71, 145, 255));
            p.drawEllipse(mark.adjusted(2, 2, -2, -2));
            ui::Symbols::paint(&p, mark, QStringLiteral("checkmark"), 12, Qt::white);
        }
    }
    p.restore();
}
} // namespace

} // namespace shots::board
