/*
 * Lays out the storyboard as a PDF: a cover on which the shot list begins, then further pages
 * under a one-line header. Measuring comes first: cardText gathers a shot's texts, layoutCard
 * wraps them into a column, and paginate turns column heights, image counts and line ends into
 * placed cards. drawStoryboardPdf paints from those placements, so the distances used in measuring
 * must equal those used in drawing. Image jobs are queued in the order in which the pages later
 * take them. exportStoryboardPdf runs the drawing as a detached job and hands back its result.
 */
#include "export/StoryboardPdf.h"

#include "export/ExportImages.h"
#include "export/ExportText.h"
#include "foundation/Detached.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/ShotFieldOptions.h"
#include "shootdays/PdfPages.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

using foundation::L;
using foundation::Lf;

namespace exporting {

namespace storyboardpdf {

// The size of one image cell for a width-to-height ratio: 128 wide, unless that makes it higher
// than 150; then the height is held at 150 and the width shrinks. 16:9 gives 128 × 72; 9:16 would
// be about 228 high and becomes 84.375 × 150.
QSizeF thumbnailSize(double aspect)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, falls back
    // to 16:9 together with zero and negative ratios.
    if (!(aspect > 0))
        return {128, 72};
    const qreal h = 128 / aspect;
    if (h > 150)
        return {aspect * 150, 150};
    return {128, h};
}

// The height of a card that holds images alone: the cells, 8 between them, and 44 for the 28 above
// the first cell (its caption line) and 16 below the last. Two cells of 72 give 144 + 8 + 44 =
// 196. A count below one is measured as one cell.
qreal referenceCardHeight(int imageCount, double aspect)
{
    const int n = std::max(imageCount, 1);
    return thumbnailSize(aspect).height() * n + 8 * (n - 1) + 44;
}

// Returns the trimmed text, or "-" when nothing is left. cardText uses the "-" as its mark for a
// missing value, so a field that really holds "-" is left out there too.
QString dashIfBlank(const QString &text)
{
    const QString trimmed = foundation::text::trimWhitespaceAndNewlines(text);
    return trimmed.isEmpty() ? QStringLiteral("-") : trimmed;
}

QString durationText(const std::optional<double> &seconds)
{
    // Absent, zero, negative and NaN durations all show as "-"; the negated test is what catches
    // NaN.
    if (!seconds || !(*seconds > 0))
        return QStringLiteral("-");
    const double d = *seconds;
    // The bound keeps the conversion to qint64 within its range, since converting a larger double
    // is undefined. 3.0 takes the whole form, 2.5 the fractional one.
    const double rounded = std::round(d);
    // Whole numbers that a 64-bit integer holds take the whole form; larger
    // or infinite ones the fractional one.
    if (rounded == d && std::fabs(d) < 9.2e18)
        return Lf("%lld 秒", qint64(rounded));
    return Lf("%lf 秒", d);
}

namespace {

// The title of a card that goes on with a shot's text: "镜头 %@（续）".
QString cardTitleContinued(const ShotSnapshot &shot)
{
    return Lf("镜头 %@（续）", shot.number);
}

} // namespace

// Collects what a shot's card says, before any measuring. Optional fields that are blank vanish
// together with their labels, while the picture description is kept as "-", so the list of blocks
// has at least one entry.
CardText cardText(const ShotSnapshot &shot)
{
    CardText t;
    t.title = Lf("镜头 %@", shot.number);
    // Presets (framing, movement, time of day) in the interface language,
    // as the table and the board show them.
    using Field = model::ShotFieldOptions::Category;
    auto shown = [](const QString &stored, Field field) { return model::ShotFieldOptions::displayText(stored, field); };
    QStringList meta;
    // The order here is the order on the card. Missing values are dropped before joining, so no
    // separator stands next to a gap; if all six are missing the line is empty and layoutCard
    // reserves no space for it.
    for (const QString &item :
         {dashIfBlank(shown(shot.size, Field::size)), dashIfBlank(shown(shot.movement, Field::movement)),
          dashIfBlank(shown(shot.focalLength, Field::focalLength)),
          dashIfBlank(shown(shot.shootingTime, Field::shootingTime)),
          dashIfBlank(shown(shot.shootingScene, Field::shootingScene)), durationText(shot.duration)})
        if (item != QLatin1String("-"))
            meta << item;
    t.metaLine = shootdays::pdf::joinedPieces(meta, QStringLiteral(" · "));
    t.blocks.append({L("画面"), dashIfBlank(shot.content)});
    const std::pair<const char *, const QString *> optional[] = {
        {"台词", &shot.dialogue}, {"拍摄备注 / 机位", &shot.note}, {"实拍记录", &shot.takeNote}};
    // The labels are stored as plain keys and translated by L only here, when the field has
    // something to show.
    for (const auto &[label, value] : optional) {
        const QString v = dashIfBlank(*value);
        if (v != QLatin1String("-"))
            t.blocks.append({L(label), v});
    }
    // Custom entries are taken as the snapshot gives them: their names are not passed through L,
    // and a blank text is not filtered out here.
    for (const auto &[name, text] : shot.customEntries)
        t.blocks.append({name, text});
    if (!shot.tags.isEmpty())
        t.blocks.append({L("标签"), shootdays::pdf::joinedPieces(shot.tags, QStringLiteral("、"))});
    return t;
}

namespace detail {

QFont fontBold26() { return exportFont(26, QFont::Bold); }
QFont fontSemibold14() { return exportFont(14, QFont::DemiBold); }
QFont fontSemibold12() { return exportFont(12, QFont::DemiBold); }
QFont fontRegular11() { return exportFont(11); }
QFont fontRegular9_5() { return exportFont(9.5); }
QFont fontRegular8_5() { return exportFont(8.5); }
QFont fontSemibold7_5() { return exportFont(7.5, QFont::DemiBold); }
QFont fontRegular9() { return exportFont(9); }

QColor rgb(int r, int g, int b) { return QColor(r, g, b); }
const QColor kInk = rgb(23, 23, 23);
const QColor kMuted = rgb(119, 113, 107);
const QColor kSecondary = rgb(61, 58, 54);
const QColor kLine = rgb(220, 216, 210);
const QColor kTrack = rgb(231, 229, 225);
const QColor kPlaceholder = rgb(241, 244, 250);
const QColor kReshootFill = rgb(231, 241, 255);
const QColor kReshootText = rgb(38, 56, 77);

// Fill and text colour belong together: statusFill and statusText must be changed as a pair to
// keep the badge legible. A value outside the four cases falls through to the pending look in
// both.
QColor statusFill(model::ShotStatus s)
{
    switch (s.value()) {
    case model::ShotStatus::pending: return kPlaceholder;
    case model::ShotStatus::shot: return kInk;
    case model::ShotStatus::reshoot: return kReshootFill;
    case model::ShotStatus::cancelled: return kTrack;
    }
    return kPlaceholder;
}

QColor statusText(model::ShotStatus s)
{
    switch (s.value()) {
    case model::ShotStatus::pending: return kSecondary;
    case model::ShotStatus::shot: return Qt::white;
    case model::ShotStatus::reshoot: return kReshootText;
    case model::ShotStatus::cancelled: return kMuted;
    }
    return kSecondary;
}

// A field block: the label, 1 below it the value.
struct FieldBlock
{
    TextBlock label;
    TextBlock value;
    // The 1 between label and value is repeated in layoutCard, for the breaks, and in drawColumn,
    // for the value's position; all three must agree.
    qreal height() const { return label.height() + 1 + value.height(); }
};

FieldBlock fieldBlock(const QString &label, const QString &value, qreal width)
{
    return {TextBlock(label, fontSemibold7_5(), width), TextBlock(value, fontRegular11(), width)};
}

// A card's texts laid out for its column width.
struct CardLayout
{
    TextBlock title;
    TextBlock meta;
    QList<FieldBlock> blocks;
    QList<qreal> blockTops; // each block's top in the column
    // The further lines of a title that wraps (a long shot number): the
    // column starts that much lower, so the title never runs into it.
    qreal lead = 0;
    // Includes lead and the gaps between blocks, but not the 42 that a card adds around its
    // column.
    qreal columnHeight = 0;
    // Where the column may be cut when it is taller than a page: the end
    // of each line of the meta line and of the values (never between a
    // label and its value's first line), ascending; the last is the
    // column's height.
    QList<qreal> breaks;
};

CardLayout layoutCard(const CardText &text, qreal width)
{
    CardLayout c;
    // The title shares its line with the status badge, which starts 78 from the card's right edge.
    // The column itself ends 16 from that edge, so taking off 78 leaves 16 free between title and
    // badge. The floor of 1 keeps the width positive in a very narrow column.
    c.title = TextBlock(text.title, fontSemibold12(), std::max<qreal>(width - 78, 1));
    // The column's normal start already allows for a title of one line; only what lies below the
    // first line end pushes it down.
    if (const QList<qreal> ends = c.title.lineEnds(); !ends.isEmpty())
        c.lead = c.title.height() - ends.first();
    c.columnHeight = c.lead;
    auto addBreaks = [&c](const TextBlock &b, qreal top) {
        for (const qreal end : b.lineEnds())
            c.breaks << top + end;
    };
    if (!text.metaLine.isEmpty()) {
        c.meta = TextBlock(text.metaLine, fontRegular9_5(), width);
        addBreaks(c.meta, c.lead);
        // The 6 below the meta line serves as the gap before the first block, which is why the
        // loop adds its own gap only from the second block on.
        c.columnHeight += c.meta.height() + 6;
    }
    for (qsizetype i = 0; i < text.blocks.size(); ++i) {
        c.blocks.append(fieldBlock(text.blocks.at(i).first, text.blocks.at(i).second, width));
        if (i > 0)
            c.columnHeight += 6;
        const FieldBlock &b = c.blocks.last();
        c.blockTops << c.columnHeight;
        // Line ends are relative to the value, so they are moved by the value's top in the column.
        // The label contributes no break, which keeps it on the same page as the first line of its
        // value.
        addBreaks(b.value, c.columnHeight + b.label.height() + 1);
        c.columnHeight += b.height();
    }
    // paginate needs a break at the very end to finish a cut column; this adds one when the last
    // line end lies above the column's bottom.
    if (c.breaks.isEmpty() || c.breaks.last() < c.columnHeight)
        c.breaks << c.columnHeight;
    return c;
}

// Draws the part [from, to] of a card's text column, the column's `from`
// at y.
void drawColumn(QPainter &p, const CardLayout &card, qreal x, qreal y, qreal from, qreal to)
{
    // A column position c lands at shift + c on the page. For a part that starts at 300, position
    // 310 is therefore drawn 10 below y.
    const qreal shift = y - from;
    // The limits are converted to the block's own coordinates by subtracting its top, here and for
    // the labels and values below. The parts come from breaks, so a limit falls at a line end and
    // not through a line.
    if (!card.meta.isEmpty())
        card.meta.drawLines(p, x, shift + card.lead, kMuted, from - card.lead, to - card.lead);
    for (qsizetype i = 0; i < card.blocks.size(); ++i) {
        const FieldBlock &b = card.blocks.at(i);
        const qreal top = card.blockTops.at(i);
        b.label.drawLines(p, x, shift + top, kMuted, from - top, to - top);
        const qreal valueTop = top + b.label.height() + 1;
        b.value.drawLines(p, x, shift + valueTop, kSecondary, from - valueTop, to - valueTop);
    }
}

} // namespace detail

// Measures with the same layout that is drawn, so the result matches the height drawStoryboardPdf
// passes to paginate for the same text and width.
qreal textColumnHeight(const CardText &text, qreal width)
{
    return detail::layoutCard(text, width).columnHeight;
}

// The taller of the two columns decides. Images take 14 above and 14 below; the text takes 36
// above, for the title line, and 6 below. With one 16:9 image the card is 100 high until the text
// exceeds 58. Without images one cell is still counted, for the placeholder.
qreal shotCardHeight(qreal textHeight, int imageCount, double aspect)
{
    const qreal ch = thumbnailSize(aspect).height();
    const int n = std::max(imageCount, 1);
    return std::max(ch * n + 8 * (n - 1) + 28, textHeight + 42);
}

// Places the shots greedily from top to bottom, y being the next free position. The lists are
// matched by shot index; a missing image count means 0 and missing breaks mean that the text is
// not cut. Images that do not fit beside the text go on cards of their own after it. There is at
// least one page even without shots, which the cover needs.
QList<QList<PlacedCard>> paginate(const QList<qreal> &textHeights, const QList<int> &imageCounts, qreal listTop,
                                  double aspect, const QList<QList<qreal>> &textBreaks)
{
    const qreal th = thumbnailSize(aspect).height();
    QList<QList<PlacedCard>> pages(1);
    qreal y = listTop;
    // Only the first page starts at listTop, below the cover; the others start at contentTop.
    auto newPage = [&] {
        pages.append(QList<PlacedCard>());
        y = contentTop;
    };
    // Absorbs rounding in sums of line heights, so that a break equal to the current position is
    // not taken again and one that just fits is not refused.
    constexpr qreal slack = 0.01;
    for (qsizetype i = 0; i < textHeights.size(); ++i) {
        const qreal textH = textHeights.at(i);
        const int count = i < imageCounts.size() ? imageCounts.at(i) : 0;
        const QList<qreal> breaks = textBreaks.value(i);
        // The furthest line end after `from` that leaves the text at most
        // `room` high; the next one when not even one line fits.
        auto cutAfter = [&](qreal from, qreal room) {
            qreal cut = -1;
            for (const qreal b : breaks) {
                if (b <= from + slack)
                    continue;
                if (b - from <= room + slack)
                    cut = b;
                else {
                    if (cut < 0)
                        cut = b;
                    break;
                }
            }
            return cut < 0 ? textH : std::min(cut, textH);
        };
        // A text is cut only when its card would not fit even on an empty page; a shorter one
        // moves to the next page whole. Without breaks it is placed in one piece whatever its
        // height.
        const bool tooTall = !breaks.isEmpty() && textH + 42 > contentBottom - contentTop;
        int next = 0;
        if (tooTall) {
            // Cut over several cards: from here when the image and the first
            // lines fit, else from the top of the next page.
            if (y + std::max(th + 28, cutAfter(0, 0) + 42) > contentBottom)
                newPage();
            qreal from = 0;
            while (true) {
                const bool first = from <= 0;
                // The 42 is the space the card needs around its text, so the card's bottom stays
                // within contentBottom whenever at least one line fits.
                const qreal to = cutAfter(from, contentBottom - y - 42);
                int n = 0;
                // Images go on the first piece alone, as many as fit on the rest of the page.
                // Later pieces keep n at 0 and so ask for no image when the jobs are built.
                if (first) {
                    n = 1;
                    while (n < count && th * (n + 1) + 8 * n + 28 <= contentBottom - y)
                        ++n;
                }
                // A text of 1000 cut at 590 gives a first card at least 632 high and, if the rest
                // fits, a second one of 1000 - 590 + 42 = 452.
                const qreal h = first ? std::max(shotCardHeight(0, n, aspect), to + 42) : to - from + 42;
                // The image count is limited to the real one: a shot without images is measured
                // with one cell but recorded with 0, which makes the drawing code show the
                // placeholder.
                PlacedCard card{int(i), y, h, 0, std::min(n, count), false};
                card.textFrom = from;
                card.textTo = to;
                pages.last().append(card);
                y += h + cardSpacing;
                if (first)
                    next = n;
                from = to;
                if (from >= textH - slack)
                    break;
                // The piece before was cut because the page was full, so the next one starts at
                // the top of a new page. After the last piece the loop has already ended, and the
                // following card may share its page.
                newPage();
            }
        } else {
            if (y + std::max(th + 28, textH + 42) > contentBottom)
                newPage();
            // Adds images beside the text while the card still fits on the page. At 72 a cell,
            // four images need 340, so beside a text of 300, whose card is 342 high anyway, they
            // add no height.
            int n = 1;
            while (n < count && std::max(th * (n + 1) + 8 * n + 28, textH + 42) <= contentBottom - y)
                ++n;
            const qreal h = shotCardHeight(textH, n, aspect);
            PlacedCard card{int(i), y, h, 0, std::min(n, count), false};
            card.textTo = textH;
            pages.last().append(card);
            y += h + cardSpacing;
            next = n;
        }
        // `next` is the index of the first image not yet placed. For a shot without images it is 1
        // here and the loop is skipped.
        while (next < count) {
            if (y + th + 44 > contentBottom)
                newPage();
            // Finds how many of the remaining images fit on one card. With 5 images and next at 2,
            // l = 2 fits but leaves one over, l = 3 fits and reaches the end, so k is 3; had 3 not
            // fitted, k would be 2 and the last image would go on another card. The page change
            // above has made room for the first.
            int k = 1;
            if (next + 1 < count) {
                for (int l = 2;; ++l) {
                    if (th * l + 8 * (l - 1) + 44 <= contentBottom - y) {
                        if (next + l >= count) {
                            k = count - next;
                            break;
                        }
                    } else {
                        k = l - 1;
                        break;
                    }
                }
            }
            const qreal c = referenceCardHeight(k, aspect);
            pages.last().append({int(i), y, c, next, k, true});
            y += c + cardSpacing;
            next += k;
        }
    }
    return pages;
}

namespace detail {

// Saves and restores the painter, as the other helpers here do, so that pen and brush do not leak
// into what is drawn next.
void strokeRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &colour, qreal width = 1)
{
    p.save();
    p.setPen(QPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

void fillRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &colour)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

void hairline(QPainter &p, qreal y, const QColor &colour, qreal width)
{
    p.save();
    // The flat cap makes the rule end exactly at the margins; a square one would extend it by half
    // the pen width at both ends.
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(margin, y), QPointF(contentRight, y));
    p.restore();
}

// Lays the text out for this one call. Texts whose height is needed for placing others are built
// as TextBlock beforehand and drawn later.
qreal drawText(QPainter &p, const QString &text, const QFont &font, const QColor &colour, Qt::Alignment align,
               qreal x, qreal y, qreal width)
{
    const TextBlock block(text, font, width, align);
    block.draw(p, x, y, colour);
    return block.height();
}

// Fills r with the image, or with a captioned placeholder when it is absent or null. The whole
// image is scaled onto r, so an image of other proportions would be stretched.
void drawImageCell(QPainter &p, const std::optional<QImage> &image, const QRectF &r)
{
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    if (image && !image->isNull()) {
        p.save();
        // Intersecting keeps a clip already set on the painter and cuts the image to the rounded
        // corners. The restore lifts it again, so that the border drawn last is not cut to its
        // inner half.
        p.setClipPath(path, Qt::IntersectClip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(r, *image);
        p.restore();
    } else {
        p.save();
        p.fillPath(path, kPlaceholder);
        p.restore();
        drawText(p, L("参考图"), fontRegular9(), kMuted, Qt::AlignHCenter, r.x(), r.center().y() - 6, r.width());
    }
    p.save();
    p.setPen(QPen(kLine, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

// The badge is 58 wide; the card drawing puts it 78 from the right edge, and layoutCard keeps the
// title clear of it with that same 78.
void drawStatusBadge(QPainter &p, const ShotSnapshot &shot, qreal x, qreal y)
{
    fillRounded(p, QRectF(x, y, 58, 20), 10, statusFill(shot.status));
    drawText(p, shot.statusLabel, fontRegular9_5(), statusText(shot.status), Qt::AlignHCenter, x, y + 4, 58);
}

void drawFooter(QPainter &p, int page)
{
    hairline(p, pageHeight - 40, kLine, 0.6);
    drawText(p, L("Velotide · Korvana"), fontRegular8_5(), kMuted, Qt::AlignLeft, margin, pageHeight - 32, 220);
    drawText(p, Lf("第 %lld 页", qint64(page)), fontRegular8_5(), kMuted, Qt::AlignRight, pageWidth - 34 - 80,
             pageHeight - 32, 80);
}

// A text on one line of the width, cut with an ellipsis when longer.
QString elidedLine(const QString &text, const QFont &font, qreal width, Qt::TextElideMode mode = Qt::ElideRight)
{
    const QFontMetricsF fm(font, exportMeasureDevice());
    // A hair narrower than the block it is drawn in, so the block never
    // wraps its last letter.
    return fm.elidedText(foundation::text::oneLine(text), mode, width - 0.5);
}

// The header of the pages after the first is one line above its rule: a
// long project name or scope is cut rather than wrapped into the rule and
// the page's first card.
void drawRunningHeader(QPainter &p, const QString &name, const QString &scope)
{
    drawText(p, elidedLine(name, fontRegular9_5(), 310), fontRegular9_5(), kInk, Qt::AlignLeft, margin, 34, 310);
    drawText(p, elidedLine(scope, fontRegular8_5(), 170), fontRegular8_5(), kMuted, Qt::AlignRight,
             pageWidth - 34 - 170, 35, 170);
    hairline(p, 54, kLine, 0.6);
}

// The cover facts grid: three cards a row, 48 high and 8 apart; a value
// that wraps (a long client name) makes its row taller by its further
// lines, so that it stays inside its card and clear of the row below, up
// to four lines (the cover stays on its page).
constexpr int maxFactLines = 4;

struct InfoGrid
{
    QList<std::pair<TextBlock, TextBlock>> cells; // label, value
    QList<qreal> rowHeights;
    qreal height() const
    {
        qreal h = 0;
        for (const qreal r : rowHeights)
            h += r;
        // Gaps stand between rows only, so an empty grid needs its own case. Seven facts without
        // wrapping give three rows: 3 × 48 + 2 × 8 = 160.
        return rowHeights.isEmpty() ? 0 : h + 8 * (rowHeights.size() - 1);
    }
};

InfoGrid layoutInfoGrid(const QList<std::pair<QString, QString>> &items, qreal width)
{
    // The 16 is the two gaps of 8 between three cards. drawInfoGrid computes the same width and
    // must be given the same total, since the texts are wrapped for it; the 20 taken off below is
    // the inset of 10 on both sides.
    const qreal w = (width - 16) / 3;
    InfoGrid g;
    for (qsizetype i = 0; i < items.size(); ++i) {
        TextBlock label(items.at(i).first, fontRegular8_5(), w - 20);
        TextBlock value = TextBlock::atMostLines(items.at(i).second, fontRegular11(), w - 20, maxFactLines);
        const QList<qreal> ends = value.lineEnds();
        const qreal further = ends.isEmpty() ? 0 : value.height() - ends.first();
        // Every third item opens a row at the minimum height, and the tallest value of the row
        // then sets it. A value with lines ending at 14 and 28 has 14 further and makes its row 62
        // high.
        if (i % 3 == 0)
            g.rowHeights << 48;
        g.rowHeights.last() = std::max(g.rowHeights.last(), 48 + further);
        g.cells.append({std::move(label), std::move(value)});
    }
    return g;
}

void drawInfoGrid(QPainter &p, const InfoGrid &grid, qreal x0, qreal y0, qreal width)
{
    const qreal w = (width - 16) / 3;
    qreal rowY = y0;
    for (qsizetype i = 0; i < grid.cells.size(); ++i) {
        const qreal rowHeight = grid.rowHeights.at(i / 3);
        const QRectF card(x0 + (i % 3) * (w + 8), rowY, w, rowHeight);
        fillRounded(p, card, 8, Qt::white);
        strokeRounded(p, card, 8, kLine);
        grid.cells.at(i).first.draw(p, card.x() + 10, card.y() + 8, kMuted);
        grid.cells.at(i).second.draw(p, card.x() + 10, card.y() + 24, kInk);
        // Moves down only after the third card, since the cards of a row share rowY; a last row
        // that is not full needs no move.
        if (i % 3 == 2)
            rowY += rowHeight + 8;
    }
}

struct Progress
{
    // `active` counts the shots that are not cancelled and is the total against which the finished
    // ones are measured.
    int shot = 0, pending = 0, reshoot = 0, cancelled = 0, active = 0;
};

Progress progressOf(const QList<ShotSnapshot> &shots)
{
    Progress g;
    for (const ShotSnapshot &s : shots) {
        switch (s.status.value()) {
        case model::ShotStatus::shot: ++g.shot; break;
        case model::ShotStatus::pending: ++g.pending; break;
        case model::ShotStatus::reshoot: ++g.reshoot; break;
        case model::ShotStatus::cancelled: ++g.cancelled; break;
        }
        if (s.status != model::ShotStatus::cancelled)
            ++g.active;
    }
    return g;
}

void drawProgressBar(QPainter &p, const Progress &g, qreal x, qreal y, qreal width)
{
    fillRounded(p, QRectF(x, y, width, 7), 3.5, kTrack);
    // Cancelled shots do not hold the bar back: of 10 shots with 4 done and 2 cancelled, the bar
    // is filled to 4 / 8. With no active shot the share is 0, which also avoids dividing by zero.
    const double r = g.active > 0 ? std::clamp(double(g.shot) / g.active, 0.0, 1.0) : 0.0;
    fillRounded(p, QRectF(x, y, width * r, 7), 3.5, kInk);
}

void drawProgressChips(QPainter &p, const Progress &g, qreal x, qreal y)
{
    const struct
    {
        QString text;
        QColor fill;
        QColor ink;
    } chips[] = {
        {Lf("已拍 %lld/%lld", qint64(g.shot), qint64(g.active)), kInk, Qt::white},
        {Lf("待拍 %lld", qint64(g.pending)), Qt::white, kSecondary},
        {Lf("需重拍 %lld", qint64(g.reshoot)), kReshootFill, kReshootText},
        {Lf("已取消 %lld", qint64(g.cancelled)), kPlaceholder, kMuted},
    };
    const QFont f = fontRegular9_5();
    for (const auto &chip : chips) {
        // The chip follows its text, with 9 on both sides. `x` is this function's own copy and
        // moves on by the chip's width and a gap of 7.
        const qreal w = exportTextWidth(chip.text, f) + 18;
        fillRounded(p, QRectF(x, y, w, 22), 11, chip.fill);
        drawText(p, chip.text, f, chip.ink, Qt::AlignLeft, x + 9, y + 5, w - 18);
        x += w + 7;
    }
}

} // namespace detail

} // namespace storyboardpdf

// Measures the cover and the cards, distributes the cards over pages, queues the images and then
// paints page by page. Returns false when the document cannot be opened or closed, and fills
// `failure` then if the caller passed one.
bool drawStoryboardPdf(const StoryboardSnapshot &snapshot, const QString &path, const StoryboardPdfOptions &options,
                       foundation::FileWriteError *failure)
{
    using namespace storyboardpdf;
    using namespace storyboardpdf::detail;

    shootdays::pdf::PdfDocument doc(path);
    if (!doc.isOpen()) {
        if (failure)
            *failure = doc.writeError();
        return false;
    }
    const auto render = shootdays::pdf::pdfPageRenderer(doc);

    const ProjectSnapshot &project = snapshot.project;
    const QDateTime exportTime = options.exportTime.isValid() ? options.exportTime : QDateTime::currentDateTime();
    const QString scopeText = options.scopeTitle.value_or(L("全部镜头"));
    const double aspect = project.aspect;
    const QSizeF cell = thumbnailSize(aspect);
    // The 42 is made up of 12 left of the image, 14 between image and text, and 16 at the right
    // edge; the text's x further down uses the first two as 26.
    const qreal columnWidth = contentWidth - cell.width() - 42;

    // The cover, measured: where the shot list begins.
    const TextBlock kicker(QStringLiteral("STORYBOARD"), fontRegular8_5(), contentWidth);
    // A name of any length leaves the cover on its page: whole up to three
    // lines, cut with an ellipsis after them (the pages after the first
    // show it in their header, on one line).
    constexpr int maxTitleLines = 3;
    const TextBlock title = TextBlock::atMostLines(project.name, fontBold26(), contentWidth, maxTitleLines);
    // coverY runs down the cover as the next free position. The positions kept on the way are used
    // for drawing later, so the cover's layout is settled before the first page is painted.
    qreal coverY = coverTop + kicker.height();
    const qreal titleY = coverY + 4;
    coverY = titleY + title.height() + 12;
    const qreal ruleY = coverY;
    const QList<std::pair<QString, QString>> facts{
        {L("类型"), project.typeLabel},
        {L("画幅"), project.ratioText},
        {L("客户"), dashIfBlank(project.client)},
        {L("拍摄日期"), project.shootingDate ? foundation::formattedInAppLanguage(*project.shootingDate,
                                                                                 foundation::DateStyle::Abbreviated,
                                                                                 foundation::TimeStyle::Omitted)
                                            : QStringLiteral("-")},
        {L("导出范围"), scopeText},
        {L("镜头数"), QStringLiteral("%1 / %2").arg(snapshot.shots.size()).arg(project.totalShots)},
        {L("导出时间"), foundation::formattedInAppLanguage(exportTime, foundation::DateStyle::Abbreviated,
                                                         foundation::TimeStyle::Shortened)},
    };
    const qreal factsY = ruleY + 16;
    const InfoGrid factsGrid = layoutInfoGrid(facts, contentWidth);
    coverY = factsY + factsGrid.height() + 18;
    const qreal progressY = coverY;
    TextBlock progressHeading;
    if (options.includeProgress) {
        progressHeading = TextBlock(L("项目进度"), fontSemibold14(), contentWidth);
        // 8 lies between heading and bar, 12 between the tops of bar and chips, and 34 covers the
        // chips' 22 and a gap of 12. The drawing code repeats the 8 and the 12.
        coverY = progressY + progressHeading.height() + 8 + 12 + 34;
    }
    const qreal listHeadingY = coverY;
    const TextBlock listHeading(L("镜头清单"), fontSemibold14(), contentWidth);
    coverY += listHeading.height();
    TextBlock scopeLine;
    qreal scopeLineY = 0;
    if (options.scopeTitle) {
        scopeLine = TextBlock(*options.scopeTitle, fontRegular9_5(), contentWidth);
        scopeLineY = coverY + 2;
        coverY = scopeLineY + scopeLine.height();
    }
    coverY += 10;
    const qreal listTop = coverY;

    // The cards, measured once, and their pages.
    QList<CardLayout> cards;
    // cards, heights, counts and breaks all run parallel to snapshot.shots; PlacedCard::shot
    // indexes them.
    QList<qreal> heights;
    QList<int> counts;
    cards.reserve(snapshot.shots.size());
    for (const ShotSnapshot &shot : snapshot.shots) {
        cards.append(layoutCard(cardText(shot), columnWidth));
        heights.append(cards.last().columnHeight);
        counts.append(int(shot.imagePaths.size()));
    }
    QList<QList<qreal>> breaks;
    for (const CardLayout &card : std::as_const(cards))
        breaks.append(card.breaks);
    const QList<QList<PlacedCard>> pages = paginate(heights, counts, listTop, aspect, breaks);

    // Images in drawing order, decoded at three times their cell.
    const QSize pixels(int(std::ceil(cell.width() * imagePixelScale)), int(std::ceil(cell.height() * imagePixelScale)));
    QList<ImagePrefetcher::Job> jobs;
    // This order must stay the one in which the page loop draws: page, card, image. The drawing
    // takes results by a running number, so another order would put images on the wrong shots.
    // Cards with an image count of 0 add no job and take none.
    for (const QList<PlacedCard> &page : pages)
        for (const PlacedCard &card : page)
            for (int j = 0; j < card.imageCount; ++j)
                jobs.append({snapshot.shots.at(card.shot).imagePaths.at(card.firstImage + j), pixels});
    ImagePrefetcher images(jobs);
    // Carries on across pages and is not reset for a new one.
    qsizetype nextImage = 0;

    for (qsizetype pageIndex = 0; pageIndex < pages.size(); ++pageIndex) {
        render(shootdays::pdf::pageSize(), [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            drawFooter(p, int(pageIndex) + 1);
            if (pageIndex == 0) {
                kicker.draw(p, margin, coverTop, kMuted);
                title.draw(p, margin, titleY, kInk);
                hairline(p, ruleY, kInk, 1.2);
                drawInfoGrid(p, factsGrid, margin, factsY, contentWidth);
                if (options.includeProgress) {
                    progressHeading.draw(p, margin, progressY, kInk);
                    const qreal barY = progressY + progressHeading.height() + 8;
                    const Progress g = progressOf(snapshot.shots);
                    drawProgressBar(p, g, margin, barY, contentWidth);
                    drawProgressChips(p, g, margin, barY + 12);
                }
                listHeading.draw(p, margin, listHeadingY, kInk);
                if (!scopeLine.isEmpty())
                    scopeLine.draw(p, margin, scopeLineY, kMuted);
                if (snapshot.shots.isEmpty())
                    drawText(p, L("暂无镜头"), fontRegular11(), kMuted, Qt::AlignLeft, margin, listTop, contentWidth);
            } else {
                drawRunningHeader(p, project.name, scopeText);
            }
            for (const PlacedCard &placed : pages.at(pageIndex)) {
                const ShotSnapshot &shot = snapshot.shots.at(placed.shot);
                const qreal x = margin;
                const qreal y = placed.y;
                if (placed.continuation) {
                    const QRectF box(x, y, contentWidth, placed.height);
                    fillRounded(p, box, 10, Qt::white);
                    strokeRounded(p, box, 10, kLine);
                    // One line above the images (the whole number stands on the shot's card).
                    drawText(p,
                             elidedLine(Lf("镜头 %@ · 参考图（续）", shot.number), fontRegular9_5(), contentWidth - 24,
                                        Qt::ElideMiddle),
                             fontRegular9_5(), kMuted, Qt::AlignLeft, x + 12, y + 12, contentWidth - 24);
                    // The cells start 28 below the card's top, under the caption, as
                    // referenceCardHeight assumes.
                    for (int j = 0; j < placed.imageCount; ++j)
                        drawImageCell(p, images.take(nextImage++),
                                      QRectF(x + 12, y + 28 + j * (cell.height() + 8), cell.width(), cell.height()));
                    continue;
                }
                const CardLayout &card = cards.at(placed.shot);
                const QRectF box(x, y, contentWidth, placed.height);
                fillRounded(p, box, 10, Qt::white);
                strokeRounded(p, box, 10, kLine);
                if (placed.continuesText()) {
                    // The image column stays empty: the images were shown
                    // on the card this one continues.
                } else if (placed.imageCount == 0) {
                    drawImageCell(p, std::nullopt, QRectF(x + 12, y + 14, cell.width(), cell.height()));
                } else {
                    // The 14 above the first cell and the 8 between cells are those counted in
                    // shotCardHeight.
                    for (int j = 0; j < placed.imageCount; ++j)
                        drawImageCell(p, images.take(nextImage++),
                                      QRectF(x + 12, y + 14 + j * (cell.height() + 8), cell.width(), cell.height()));
                }
                const qreal tx = x + cell.width() + 26;
                if (placed.continuesText())
                    // One line: the column of a continued card starts right
                    // below it (the whole number stands on the first card).
                    TextBlock(elidedLine(cardTitleContinued(shot), fontSemibold12(), card.title.width(), Qt::ElideMiddle),
                              fontSemibold12(), card.title.width())
                        .draw(p, tx, y + 15, kInk);
                else
                    card.title.draw(p, tx, y + 15, kInk);
                drawStatusBadge(p, shot, x + contentWidth - 78, y + 14);
                // The column starts 36 below the card's top; with the 6 left under it this is the
                // 42 used in measuring.
                drawColumn(p, card, tx, y + 36, placed.textFrom, placed.textTo);
            }
        });
    }
    // Painting every page is not yet success: the outcome is known only once the document has
    // closed, so that result decides the return value.
    if (doc.close())
        return true;
    if (failure)
        *failure = doc.writeError();
    return false;
}

// The parameters are taken by value because the coroutine is suspended while it waits, and
// references to a caller's objects could dangle by then.
QCoro::Task<WriteResult> exportStoryboardPdf(StoryboardSnapshot snapshot, QString path, StoryboardPdfOptions options)
{
    co_await fetchStorageKeys(snapshot.imagePaths());
    // Fixed before the job is handed over, so that time spent waiting for a thread does not show
    // in the export time on the cover.
    if (!options.exportTime.isValid())
        options.exportTime = QDateTime::currentDateTime();
    // Shared so that copying the job copies a pointer rather than the whole snapshot. The job
    // captures everything by value and does not depend on this coroutine's variables.
    auto shared = std::make_shared<StoryboardSnapshot>(std::move(snapshot));
    const auto job = [shared, path, options] {
        WriteResult result;
        result.ok = drawStoryboardPdf(*shared, path, options, &result.failure);
        return result;
    };
    WriteResult result = co_await foundation::runDetached(job, foundation::TaskPriority::UserInitiated);
    // The readable message is derived from the recorded failure; without one, `error` is left as
    // it was.
    if (result.failure.failed())
        result.error = result.failure.message();
    co_return result;
}

} // namespace exporting
