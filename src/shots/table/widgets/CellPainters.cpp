/*
 * Paints single cells of a shot row through the painter in PaintContext, and caches the rounded
 * thumbnail images those rows reuse. The built-in columns go through one dispatcher: status and
 * tags become chips, while the others are first turned into a text plan and then drawn from it.
 * Tags work the same way, with a layout step that needs no painter followed by a drawing step. The
 * thumbnail cell joins the table's loader, the image last shown for the shot and the tile cache,
 * so it is the one painter here that changes table state. Layers are painted back to front, so the
 * order of the calls matters.
 */
#include "shots/table/widgets/CellPainters.h"

#include "foundation/Localization.h"
#include "media/BoundedCache.h"
#include "media/ReferenceImageLoading.h"
#include "model/ProjectCustomColumn.h"
#include "model/Shot.h"
#include "shots/table/CellText.h"
#include "shots/table/RowImageLoader.h"
#include "shots/table/TableStyle.h"
#include "shots/table/TableText.h"
#include "shots/table/widgets/TableDrawing.h"
#include "ui/controls/SelectOptionColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using foundation::L;
using model::Shot;
namespace P = shots::table::TablePalette;

namespace shots::table {

namespace {

TextStyle style(const QFont &font, const QColor &color, bool wrap, bool centred = false)
{
    TextStyle s;
    s.font = font;
    s.color = color;
    s.wrap = wrap;
    s.centred = centred;
    return s;
}

// Rounded up so that a box sized from it is not a fraction too narrow for its text: 30.2 points
// become 31.
qreal textWidth(const QString &text, const QFont &font)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

// Pen, brush and render hints are put back afterwards, so callers can mix these helpers with their
// own drawing on one painter.
void fillRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &fill)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

void strokeRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &color, qreal width)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path is moved in by half the pen width to keep the outline
    // inside `r`. For a 100 point wide rect and a 1 point pen, the path runs from 0.5 to 99.5 and
    // the ink from 0 to 100.
    const qreal h = width / 2;
    p.drawRoundedRect(r.adjusted(h, h, -h, -h), radius, radius);
    p.restore();
}

} // namespace

// ---- thumbnail tiles ----------------------------------------------------------------

struct ThumbTiles::Store
{
    media::BoundedCache<QImage> cache{400, 64ll * 1024 * 1024};
};

// The function-local static makes one cache for the whole process, built on first use. ThumbTiles
// objects hold nothing themselves: clear() on one empties the tiles of all, and count() and
// bytes() report the shared total.
ThumbTiles::Store *ThumbTiles::store() const
{
    static Store s;
    return &s;
}

QImage ThumbTiles::tile(const QString &path, const QImage &image, const QSizeF &box, qreal dpr, qreal radius)
{
    // The tile is sized in device pixels: a box of 60 by 34 points at a ratio of 1.5 gives 90 by
    // 51.
    const QSize px(int(std::round(box.width() * dpr)), int(std::round(box.height() * dpr)));
    // A cell too narrow for its box arrives here with a zero or negative width. It gets a null
    // image, which is not cached and draws nothing.
    if (px.isEmpty() || image.isNull())
        return QImage();
    // cacheKey() identifies the pixels of the source image, so a picture loaded anew under the
    // same path gets a new tile instead of the old one. Tiles of the earlier picture stay until
    // the cache drops them or clear() is called.
    const QString key = path + u'|' + QString::number(px.width()) + u'x' + QString::number(px.height()) + u'|'
                        + QString::number(image.cacheKey()) + u'|' + QString::number(radius);
    if (std::optional<QImage> hit = store()->cache.object(key))
        return *hit;
    QImage out(px, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the drawing below can use the box's measures in
    // points.
    out.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, and the corners outside the clip are not painted later,
    // so they must be made transparent here.
    out.fill(Qt::transparent);
    {
        // The block ends the painter before the finished image is shared with the cache and the
        // caller.
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QRectF r(QPointF(0, 0), box);
        QPainterPath clip;
        clip.addRoundedRect(r, radius, radius);
        p.setClipPath(clip);
        const qreal iw = std::max(1, image.width());
        const qreal ih = image.height() < 1 ? 1 : image.height();
        // The larger ratio fills the box without distorting the picture, and the clip cuts off the
        // excess. A 400 by 200 image in an 80 by 60 box gives 0.2 and 0.3; at 0.3 it is drawn 120
        // by 60, losing 20 points on the left and on the right.
        const qreal scale = std::max(box.width() / iw, box.height() / ih);
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        p.drawImage(QRectF(r.center().x() - drawn.width() / 2, r.center().y() - drawn.height() / 2, drawn.width(),
                           drawn.height()),
                    image);
    }
    // The cost is given in bytes, which is what makes the cache's second limit a memory limit and
    // bytes() a byte count.
    store()->cache.setObject(key, out, out.sizeInBytes());
    return out;
}

void ThumbTiles::clear()
{
    store()->cache.clear();
}

int ThumbTiles::count() const
{
    return store()->cache.count();
}

qint64 ThumbTiles::bytes() const
{
    return store()->cache.totalCost();
}

// ---- painters ---------------------------------------------------------------------

void drawLeadCell(PaintContext &c, const Shot &shot, const QRectF &cell, bool hoverLook)
{
    // The top is fixed at 0 rather than taken from the cell, as in several painters below, so cell
    // rects must start at the top of the row.
    const QRectF r(cell.x() + 16, 0, 26, cell.height());
    // The hover look comes before the check-box mode: with both on, the handle is drawn and not
    // the check mark.
    if (hoverLook) {
        drawSymbol(c.p, TableSymbols::handle, P::secondaryText.resolve(c.dark), r);
        return;
    }
    if (c.table.manageMode()) {
        if (c.table.checked().contains(shot.remoteId()))
            drawSymbol(c.p, TableSymbols::checked, P::ink.resolve(c.dark), r);
        else
            drawSymbol(c.p, TableSymbols::unchecked, P::tertiaryText.resolve(c.dark), r);
        return;
    }
    drawSymbol(c.p, TableSymbols::handle, P::tertiaryText.resolve(c.dark, c.table.filterActive() ? 0.25 : 0.4), r);
}

void drawNumberCell(PaintContext &c, const Shot &shot, const QRectF &cell)
{
    TextStyle s = style(tableNumberFont(), P::text.resolve(c.dark), false, true);
    s.strikeOut = shot.status() == model::ShotStatus::cancelled;
    drawText(c.p, shot.shotNumber(), s, 1, cell.adjusted(2, 0, -2, 0));
    // Drawn after the number so that it lies on top where the two meet. It ends 4 points before
    // the cell's right edge (26 minus its width of 22).
    const int n = int(c.table.hiddenColumnsWithContent(shot).size());
    if (n > 0)
        drawCountBadge(c, QStringLiteral("+%1").arg(n), false, QRectF(cell.right() - 26, 6, 22, 18));
}

void drawContentCell(PaintContext &c, const Shot &shot, const QRectF &cell)
{
    const bool empty = shot.content().isEmpty();
    // One style serves both the text and the placeholder, so a cancelled shot without content
    // shows its placeholder struck out too.
    TextStyle s = style(tableContentFont(), (empty ? P::tertiaryText : P::text).resolve(c.dark), true);
    s.strikeOut = shot.status() == model::ShotStatus::cancelled;
    drawText(c.p, empty ? L("输入画面内容…") : shot.content(), s, 4,
             QRectF(cell.x(), 0, cell.width() - 12, cell.height()));
}

void drawTrailButton(PaintContext &c, const QRectF &cell, bool filled)
{
    // The button keeps to a strip 34 points wide at the cell's left, whatever the cell's width.
    // The square's centre is 17 points in, so it spans 4.5 to 29.5.
    const QRectF area(cell.x(), 0, 34, cell.height());
    const QRectF square(area.center().x() - 12.5, area.center().y() - 12.5, 25, 25);
    if (filled) {
        fillRounded(c.p, square, 7, P::ink.resolve(c.dark));
        drawSymbol(c.p, TableSymbols::trail, P::onInk.resolve(c.dark), square);
        return;
    }
    fillRounded(c.p, square, 7, P::background.resolve(c.dark, 0.82));
    strokeRounded(c.p, square, 7, P::separator.resolve(c.dark, 0.68), 1);
    drawSymbol(c.p, TableSymbols::trail, P::tertiaryText.resolve(c.dark), square);
}

void drawCustomCell(PaintContext &c, const Shot &shot, const model::ProjectCustomColumn &column, const QRectF &cell)
{
    const QString value = shot.customFieldValue(column.id);
    if (column.type == QLatin1String("select")) {
        if (value.isEmpty())
            return;
        // A select column stores a value that has to be looked up among the column's options for
        // its name and colour. A value with no matching option leaves the cell blank.
        if (const std::optional<model::ProjectCustomColumn::Option> o = column.option(value))
            drawOptionChip(c, o->name, o->color, cell);
        return;
    }
    drawText(c.p, value, style(tableBodyFont(), P::secondaryText.resolve(c.dark), true), 4,
             QRectF(cell.x(), 0, cell.width() - 6, cell.height()));
}

void drawOptionChip(PaintContext &c, const QString &name, const QString &colorName, const QRectF &rect)
{
    const qreal w = textWidth(name, tableChipFont());
    // The chip is its text plus 8 points on each side, but leaves 6 points of the rect free. A 50
    // point name gets a 66 point chip in a rect of 100; in a rect of 40 the chip shrinks to 34 and
    // the text to 18. The lower bounds of 0 keep very narrow rects from giving negative widths.
    const qreal chipWidth = std::min(std::max(rect.width() - 6, 0.0), w + 16);
    const QRectF chip(rect.x() + 0.5, rect.center().y() - 10, chipWidth, 20);
    QColor fill = ui::selectOptionColor(colorName);
    fill.setAlphaF(0.18f);
    fillRounded(c.p, chip, 6, fill);
    drawText(c.p, name, style(tableChipFont(), P::text.resolve(c.dark), false), 1,
             QRectF(chip.x() + 8, chip.y(), std::max(chipWidth - 16, 0.0), 20));
}

void drawStatusChip(PaintContext &c, model::ShotStatus status, const QRectF &rect)
{
    const QString label = status.label();
    const qreal w = textWidth(label, tableChipFont());
    // 18 points hold the dot (from 7 to 13) and its gap, and 7 follow the label, so a 30 point
    // label gives a chip of 55. Unlike the option chip, the width is not limited by `rect`.
    const QRectF chip(rect.x() + 0.5, rect.center().y() - 10, 18 + w + 7, 20);
    fillRounded(c.p, chip, 5, P::background.resolve(c.dark));
    strokeRounded(c.p, chip, 5, P::separator.resolve(c.dark, 0.8), 1);
    c.p.save();
    c.p.setRenderHint(QPainter::Antialiasing, true);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(statusColor(status));
    c.p.drawEllipse(QRectF(chip.x() + 7, chip.center().y() - 3, 6, 6));
    c.p.restore();
    drawText(c.p, label, style(tableChipFont(), P::secondaryText.resolve(c.dark), false), 1,
             QRectF(chip.x() + 18, chip.y(), w + 2, 20));
}

// Works in two passes: the tags are first wrapped into lines by width alone, then the number of
// lines that fit the height is found and that block is centred vertically. The order of the tags
// is kept.
QList<TagChipPlace> placeTagChips(const QStringList &tags, const QRectF &rect)
{
    const QRectF inner(rect.x() + 6, rect.y(), rect.width() - 12, rect.height());
    struct Chip
    {
        QString text;
        qreal x;
        qreal width;
        int line;
    };
    QList<Chip> chips;
    qreal x = 0;
    int line = 0;
    bool lineHasChip = false;
    for (const QString &tag : tags) {
        // 7 points of padding on each side. The cap makes a tag wider than the cell fill one line,
        // and its text is shortened further down.
        const qreal w = std::min(textWidth(tag, tableChipFont()) + 14, inner.width());
        // With 100 points of room and chips of 40, 50 and 30, the second starts at 44 and ends at
        // 94; the third would run from 98 to 128, so it opens the next line.
        if (lineHasChip && x + w > inner.width()) {
            ++line;
            x = 0;
        }
        chips << Chip{tag, x, w, line};
        x += w + 4;
        lineHasChip = true;
    }
    const int lineCount = line + 1;
    // A chip is 20 high with gaps of 4, so n lines need 24n - 4 points, with 8 more kept free in
    // the cell. A height of 60 gives 56 / 24, so 2 lines and a block of 44. At least one line is
    // shown, however low the cell.
    const int shown = std::min(lineCount, std::max(1, int((inner.height() - 8 + 4) / 24)));
    const qreal block = 20.0 * shown + 4.0 * (shown - 1);
    const qreal top = inner.center().y() - block / 2;
    const QFontMetricsF fm(tableChipFont());
    QList<TagChipPlace> out;
    for (const Chip &chip : std::as_const(chips)) {
        // Line numbers only grow along the list, so the first chip past the last shown line ends
        // the work.
        if (chip.line >= shown)
            break;
        TagChipPlace place;
        place.chip = QRectF(inner.x() + chip.x + 0.5, top + chip.line * 24 + 0.5, chip.width - 1, 19);
        // The text gets the whole width the chip was measured for (the
        // half-point inset of the outline is not taken from it).
        place.text = QRectF(inner.x() + chip.x + 7, place.chip.y(), chip.width - 14, 19);
        // With 4 points or less the text stays empty, and drawTagChips() then paints the bare
        // chip.
        if (place.text.width() > 4)
            place.shownText = fm.elidedText(chip.text, Qt::ElideRight, place.text.width());
        out << place;
    }
    return out;
}

void drawTagChips(PaintContext &c, const QStringList &tags, const QRectF &rect)
{
    if (tags.isEmpty()) {
        const QRectF inner(rect.x() + 6, rect.y(), rect.width() - 12, rect.height());
        drawText(c.p, L("标签"), style(tableBodyFont(), P::tertiaryText.resolve(c.dark), false), 1, inner);
        return;
    }
    const qreal lh = std::ceil(tableLineHeight(tableChipFont()));
    const QColor textColor = P::text.resolve(c.dark);
    const QFontMetricsF fm(tableChipFont());
    for (const TagChipPlace &place : placeTagChips(tags, rect)) {
        fillRounded(c.p, place.chip, 5, P::background.resolve(c.dark));
        strokeRounded(c.p, place.chip, 5, P::separator.resolve(c.dark, 0.8), 1);
        if (place.shownText.isEmpty())
            continue;
        const QRectF &t = place.text;
        c.p.save();
        c.p.setFont(tableChipFont());
        c.p.setPen(textColor);
        // drawText() at a point takes the baseline, so it is worked out from the centre: half a
        // line up, half the spare height down, then the ascent. With a centre of 30, a line of 16,
        // ascent 11 and descent 3, that is 30 - 8 + 1 + 11 = 34.
        const qreal baseline = t.center().y() - lh / 2 + (lh - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
        c.p.drawText(QPointF(t.x(), baseline), place.shownText);
        c.p.restore();
    }
}

CellTextPlan builtinCellText(columns::ShotColumn column, const Shot &shot, const QRectF &rect, bool dark)
{
    using columns::ShotColumn;
    CellTextPlan plan;
    const QString text = cellText(column, shot);
    const bool empty = text.isEmpty();
    switch (column.value()) {
    case ShotColumn::status:
    case ShotColumn::tags:
        // The plan stays empty, because drawBuiltinCell() draws these two as chips and does not
        // ask for their text.
        return plan;
    case ShotColumn::dialogue:
    case ShotColumn::note:
    case ShotColumn::takeNote:
        // An empty cell shows the column's short title as a placeholder, in the paler colour.
        plan.text = empty ? shortTitle(column) : text;
        plan.style = style(tableBodyFont(), (empty ? P::tertiaryText : P::secondaryText).resolve(dark), true);
        plan.maxLines = 4;
        plan.rect = QRectF(rect.x(), 0, rect.width() - 6, rect.height());
        return plan;
    default:
        break;
    }
    const QFont &font = column == ShotColumn::duration ? tableDigitFont() : tableBodyFont();
    // A focal length or a duration is one token ("35mm", "3s"): never broken
    // over lines, cut with "…" when the column is narrower than it.
    const bool token = column == ShotColumn::focalLength || column == ShotColumn::duration;
    plan.text = empty ? shortTitle(column) : text;
    plan.style = style(font, (empty ? P::tertiaryText : P::secondaryText).resolve(dark), !empty && !token);
    plan.maxLines = empty || token ? 1 : 4;
    // 6 points are kept free on the left and 4 on the right, while the long-text columns above
    // start right at the cell's edge.
    plan.rect = QRectF(rect.x() + 6, 0, rect.width() - 10, rect.height());
    return plan;
}

void drawBuiltinCell(PaintContext &c, columns::ShotColumn column, const Shot &shot, const QRectF &rect)
{
    using columns::ShotColumn;
    switch (column.value()) {
    case ShotColumn::status:
        drawStatusChip(c, shot.status(), rect);
        return;
    case ShotColumn::tags:
        drawTagChips(c, shot.tags(), rect);
        return;
    default: {
        const CellTextPlan plan = builtinCellText(column, shot, rect, c.dark);
        drawText(c.p, plan.text, plan.style, plan.maxLines, plan.rect);
        return;
    }
    }
}

void drawThumbnailCell(PaintContext &c, const Shot &shot, const QRectF &rect)
{
    const QSizeF thumb = c.table.thumbSize();
    // The box stands at the cell's left and shrinks only when the column leaves less than the
    // thumbnail width plus 18 points.
    const QRectF box(rect.x(), rect.center().y() - thumb.height() / 2, std::min(rect.width() - 18, thumb.width()),
                     thumb.height());
    fillRounded(c.p, box, 8, P::background.resolve(c.dark, 0.82));
    const std::optional<QString> path = c.table.shownImagePath(shot);
    // Asked on each draw; without a result yet, the code falls back on the path remembered from an
    // earlier draw.
    std::optional<QImage> image = c.mutableTable.loader()->thumbnail(path);
    QString drawnPath;
    if (image) {
        // Remembered only once an image has really come, so the fallback names a picture that was
        // available before. Reading `path` here relies on the loader giving no image for an absent
        // path.
        c.mutableTable.setLastThumbPath(shot.remoteId(), *path);
        drawnPath = *path;
    } else if (const std::optional<QString> last = c.table.lastThumbPath(shot.remoteId())) {
        // The previous thumbnail stays while the new one loads.
        image = media::refImageCache().object(RowImageLoader::stillKey(*last));
        // The tile key must name the picture actually drawn, not the one still awaited. The lookup
        // above only reads the cache, so if the old image has been dropped, the add symbol is
        // shown instead.
        drawnPath = *last;
    }
    if (image && !image->isNull()) {
        // Tiles are made for the pixel ratio of the bitmap being painted, so that they are copied
        // without scaling.
        const qreal dpr = c.p.device() ? c.p.device()->devicePixelRatioF() : 1.0;
        const QImage tile = c.tiles.tile(drawnPath, *image, box.size(), dpr);
        c.p.drawImage(box.topLeft(), tile);
    } else {
        drawSymbol(c.p, TableSymbols::addImage, P::tertiaryText.resolve(c.dark), box);
    }
    // Drawn after the image, which would otherwise cover the outline.
    strokeRounded(c.p, box, 8, P::separator.resolve(c.dark, 0.82), 1);
    const int n = shot.referenceImageCount();
    if (n >= 2) {
        // The badge counts the images besides the one shown: three reference images give 2.
        const QString text = QString::fromUtf8("＋") + QString::number(n - 1);
        const qreal bw = textWidth(text, tableBadgeFont()) + 14;
        const QRectF badge(box.right() - 5 - bw, box.bottom() - 5 - 18, bw, 18);
        fillRounded(c.p, badge, 9, QColor(0, 0, 0, int(std::round(0.72 * 255))));
        drawText(c.p, text, style(tableBadgeFont(), Qt::white, false, true), 1, badge);
    }
}

void drawCountBadge(PaintContext &c, const QString &text, bool hovered, const QRectF &rect)
{
    const qreal radius = rect.height() / 2;
    if (hovered) {
        // The tint goes over a coat of background colour, so that it blends with that and not with
        // what lies under the badge.
        fillRounded(c.p, rect, radius, P::background.resolve(c.dark));
        fillRounded(c.p, rect, radius, P::tertiaryText.resolve(c.dark, 0.22));
        strokeRounded(c.p, rect, radius, P::tertiaryText.resolve(c.dark, 0.6), 1);
    } else {
        fillRounded(c.p, rect, radius, P::background.resolve(c.dark, 0.84));
        strokeRounded(c.p, rect, radius, P::separator.resolve(c.dark, 0.78), 1);
    }
    drawText(c.p, text,
             style(tableBadgeFont(), (hovered ? P::text : P::secondaryText).resolve(c.dark), false, true), 1, rect);
}

void drawThumbControls(PaintContext &c, const QList<NativeShotTableCoordinator::PlacedControl> &controls)
{
    using Kind = NativeShotTableCoordinator::ThumbControl;
    // Joins the rects of all controls but the two arrows into one shared backing. It stays null
    // when there are only arrows, and no backing is drawn then.
    QRectF pill;
    for (const auto &ctl : controls)
        if (ctl.kind != Kind::prev && ctl.kind != Kind::next)
            pill = pill.isNull() ? ctl.rect : pill.united(ctl.rect);
    if (!pill.isNull()) {
        // The shadow is built from three stacked shapes, largest first, grown by 2.1, 1.4 and 0.7
        // points. Each has an alpha of 15 (0.18 * 255 / 3, cut to a whole number), so it darkens
        // towards the middle, where all three overlap.
        const qreal radius = pill.height() / 2;
        // Shadow: black at 0.18, blurred 4, 1 pt down.
        for (int i = 3; i >= 1; --i)
            fillRounded(c.p, pill.adjusted(-i * 0.7, -i * 0.7 + 1, i * 0.7, i * 0.7 + 1), radius + i,
                        QColor(0, 0, 0, int(0.18 * 255 / 3)));
        // The colours here are fixed, not taken from the palette, so the controls look the same in
        // both appearances.
        fillRounded(c.p, pill, radius, QColor(255, 255, 255, int(std::round(0.92 * 255))));
        strokeRounded(c.p, pill, radius, QColor(0, 0, 0, int(std::round(0.08 * 255))), 0.5);
    }
    for (const auto &ctl : controls) {
        switch (ctl.kind) {
        case Kind::prev:
        case Kind::next: {
            const TableSymbol &sym = ctl.kind == Kind::prev ? TableSymbols::prev : TableSymbols::next;
            // The arrows have no backing, so a dark copy one point lower sets the white symbol off
            // from a bright picture. It must be drawn first.
            drawSymbol(c.p, sym, QColor(0, 0, 0, int(0.55 * 255 / 2)), ctl.rect.translated(0, 1));
            drawSymbol(c.p, sym, Qt::white, ctl.rect);
            break;
        }
        case Kind::fullscreen:
            drawSymbol(c.p, TableSymbols::fullscreen, QColor::fromRgbF(0.18f, 0.18f, 0.18f), ctl.rect);
            break;
        case Kind::upload:
            drawSymbol(c.p, TableSymbols::upload, QColor::fromRgbF(0.18f, 0.18f, 0.18f), ctl.rect);
            break;
        case Kind::remove:
            drawSymbol(c.p, TableSymbols::remove, QColor::fromRgbF(0.18f, 0.18f, 0.18f), ctl.rect);
            break;
        }
    }
}

} // namespace shots::table
