/*
 * Turns one table row at a time into images. lookOf() gathers a row's state into a RowLook,
 * rowImageKey() and hoverKey() write that look out as text, and cells() and overlay() return the
 * image stored under the text, or draw and store it. The keys and the drawing both ask the
 * coordinator again for columns, check marks and hover, so the table must not change between
 * lookOf() and the image. Anything that alters a drawing has to reach its key, or a stale image
 * stays on screen. textRects() sends the same cell drawing to an engine that records text boxes
 * instead of pixels.
 */
#include "shots/table/widgets/RowRenderer.h"

#include "model/Shot.h"
#include "shots/columns/ColumnIds.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/TableStyle.h"
#include "shots/table/widgets/TableDrawing.h"

#include <QPaintEngine>
#include <QPainter>
#include <climits>
#include <cmath>

using model::Shot;
namespace P = shots::table::TablePalette;
namespace ids = shots::columns::columnIds;

namespace shots::table {

namespace {

QString sizeText(double w, double h, qreal dpr)
{
    QString s = QString::number(qint64(w)) + u'x' + QString::number(qint64(h)) + u'@'
                + QString::number(dpr, 'f', 1);
    return s;
}

// A paint engine that draws nothing and keeps where texts go.
class TextPlaceEngine : public QPaintEngine
{
public:
    // Claiming every feature makes QPainter hand transforms, clips and opacity over as state
    // instead of emulating them, so text arrives in the coordinates the cell painters used.
    TextPlaceEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    QList<QRectF> rects;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    // Nothing is stored here because drawTextItem() asks the painter itself for the clip and
    // transform in force.
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    // The base class would break rectangles, lines, ellipses and points down into paths or
    // polygons; the empty overrides spare that work.
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawEllipse(const QRect &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}
    // The point lies on the baseline, so the box starts one ascent above it: y 20 with ascent 11
    // and descent 3 gives a top of 9 and a height of 14.
    void drawTextItem(const QPointF &at, const QTextItem &item) override
    {
        QRectF r(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        if (QPainter *p = painter()) {
            // The clip's bounds are in the same untransformed coordinates as the box, so the cut
            // has to come before the mapping below. The painter's transform leaves out the pixel
            // ratio, which keeps the results in points.
            if (p->hasClipping())
                r &= p->clipBoundingRect();
            r = p->transform().mapRect(r);
        }
        // Text clipped away completely leaves an empty box and is not reported.
        if (!r.isEmpty())
            rects << r;
    }
};

// A surface of the row bitmap's size and pixel ratio for that engine.
class TextPlaceDevice : public QPaintDevice
{
public:
    TextPlaceDevice(QSizeF size, qreal dpr) : m_size(size.toSize()), m_dpr(dpr) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<QRectF> rects() const { return m_engine.rects; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        // The fonts resolve as on the row bitmap (an image).
        static const QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return int(m_size.width() * 25.4 / probe.logicalDpiX());
        case PdmHeightMM:
            return int(m_size.height() * 25.4 / probe.logicalDpiY());
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
            return probe.logicalDpiX();
        case PdmDpiY:
            return probe.logicalDpiY();
        case PdmPhysicalDpiX:
            return probe.physicalDpiX();
        case PdmPhysicalDpiY:
            return probe.physicalDpiY();
        case PdmDevicePixelRatio:
            return int(std::round(m_dpr));
        case PdmDevicePixelRatioScaled:
            // Only this metric carries a fraction: a ratio of 1.5 is rounded to 2 above, but here
            // becomes 1.5 times Qt's fixed scale, which devicePixelRatioF() divides out again.
            return int(std::round(m_dpr * devicePixelRatioFScale()));
        }
        return 0;
    }

private:
    QSize m_size;
    qreal m_dpr;
    // Mutable because paintEngine() is const while painting changes the engine. The recorded boxes
    // live here and go with the device, so rects() hands out a copy.
    mutable TextPlaceEngine m_engine;
};

} // namespace

RowRenderer::RowRenderer(NativeShotTableCoordinator *table)
    : m_table(table)
{
}

// Selection is compared by the shot's id and so follows the shot when rows move, while hover is
// compared by row number. A row without a shot gets only its size, ratio and appearance; its flags
// stay false.
RowRenderer::RowLook RowRenderer::lookOf(int row, double width, qreal dpr, bool dark,
                                         const std::optional<QUuid> &selected) const
{
    RowLook look;
    look.row = row;
    look.width = width;
    look.height = m_table->rowHeight();
    look.dpr = dpr;
    look.dark = dark;
    if (const Shot *s = m_table->shot(row)) {
        look.selected = selected && *selected == s->remoteId();
        look.hovered = m_table->hoveredRow() == row;
        // editing() is dereferenced only after isEditing() has confirmed an edit on this shot.
        if (m_table->isEditing(s))
            look.editingColumn = m_table->editing()->second;
    }
    return look;
}

// The first matching state wins and tints do not add up: a checked row in manage mode gets the
// faint ink tint even if it is also selected or hovered. The colour is no part of the cell images,
// which stay transparent, so a hover change needs no new cell drawing.
QColor RowRenderer::background(const RowLook &look) const
{
    const QColor base = P::surface.resolve(look.dark);
    const Shot *s = m_table->shot(look.row);
    if (!s)
        return base;
    if (m_table->manageMode() && m_table->checked().contains(s->remoteId()))
        return blend(base, P::ink.resolve(look.dark), 0.065);
    if (look.selected)
        return blend(base, P::highlight.resolve(look.dark), 0.82);
    if (look.hovered || look.editingColumn)
        return blend(base, P::highlight.resolve(look.dark), 0.5);
    return base;
}

// Only the pinned part is narrower. The other parts keep the full width, with the columns they
// omit left blank, so columnRect() positions fit every part without a shift.
double RowRenderer::partWidth(const RowLook &look, RowPart part) const
{
    return part == RowPart::frozen ? m_table->frozenWidth() : look.width;
}

QString RowRenderer::rowImageKey(const RowLook &look, RowPart part) const
{
    const Shot *s = m_table->shot(look.row);
    if (!s)
        return QString();
    QString key;
    key.reserve(256);
    // The letter for the unpinned image follows overflow(), not the part. The two must agree,
    // scrolling while the table overflows and whole otherwise, or different drawings would share a
    // key.
    key += part == RowPart::frozen ? u'F' : (m_table->overflow() ? u'S' : u'A');
    key += u'|';
    key += m_table->rowSignature(*s);
    key += u'|';
    if (look.selected)
        key += u'S';
    key += u'|';
    if (look.editingColumn)
        key += QStringLiteral("E:") + *look.editingColumn;
    key += u'|';
    if (m_table->overflow())
        key += u'O';
    key += u'|';
    // The filter is noted only outside manage mode; within it, the check mark takes this field.
    if (m_table->manageMode()) {
        key += u'M';
        if (m_table->checked().contains(s->remoteId()))
            key += u'C';
    } else if (m_table->filterActive()) {
        key += u'F';
    }
    key += u'|';
    key += QString::number(qint64(m_table->thumbSize().width())) + u'x'
           + QString::number(qint64(m_table->thumbSize().height()));
    key += u'|';
    key += m_table->columnSignature();
    key += u'|';
    key += sizeText(partWidth(look, part), look.height, look.dpr);
    key += u'|';
    key += look.dark ? QStringLiteral("dark") : QStringLiteral("light");
    key += u'|';
    key += m_table->lookSignature();
    return key;
}

// The badge's number is included because it is drawn: three hidden columns with content on the
// badge row turn "-" into "-b3", and a fourth asks for a new overlay.
QString RowRenderer::overlayState(const RowLook &look) const
{
    const Shot *s = m_table->shot(look.row);
    if (!s)
        return QStringLiteral("-");
    QString state = m_table->thumbOverlayKey(*s, look.row);
    if (look.row == m_table->hoverBadgeRow()) {
        const int n = int(m_table->hiddenColumnsWithContent(*s).size());
        if (n > 0)
            state += u'b' + QString::number(n);
    }
    return state;
}

// A selected row needs an overlay only for something beyond "-", such as "-b3". Manage mode shows
// none.
bool RowRenderer::showsHover(const RowLook &look) const
{
    return look.hovered && !m_table->manageMode() && (!look.selected || overlayState(look) != QLatin1String("-"));
}

// The shot's own values are absent, so rows in the same state share one overlay while the pointer
// moves down the table. Whatever differs by shot must come through overlayState(). The "s" is
// needed because a selected row's overlay lacks the lead cell.
QString RowRenderer::hoverKey(const RowLook &look, RowPart part) const
{
    QString key;
    key += part == RowPart::frozen ? u'F' : (part == RowPart::scrolling ? u'S' : u'A');
    key += overlayState(look);
    if (look.selected)
        key += u's';
    key += u'|' + m_table->columnSignature();
    key += u'|' + sizeText(partWidth(look, part), look.height, look.dpr);
    key += u'|' + QString(look.dark ? QStringLiteral("dark") : QStringLiteral("light"));
    key += u'|' + m_table->lookSignature();
    return key;
}

// Points become pixels by rounding: 100.4 points at ratio 1.5 are 150.6, so 151 pixels. A size
// that rounds to nothing gives a null image, and draw is not called.
QImage RowRenderer::render(double width, double height, qreal dpr, const std::function<void(QPainter &)> &draw)
{
    const int pw = int(std::round(width * dpr));
    const int ph = int(std::round(height * dpr));
    if (pw <= 0 || ph <= 0)
        return QImage();
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    // The ratio has to be set before the painter opens, so that draw can work in points. The fill
    // is needed because a new QImage holds undefined pixels.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    draw(p);
    // The painter must let go of the image before it is handed out and shared.
    p.end();
    return image;
}

QImage RowRenderer::cells(const RowLook &look, RowPart part)
{
    const Shot *s = m_table->shot(look.row);
    if (!s)
        return QImage();
    const QString key = rowImageKey(look, part);
    if (std::optional<QImage> hit = m_rowImages.object(key))
        return *hit;
    const QImage image = render(partWidth(look, part), look.height, look.dpr,
                                [&](QPainter &p) { drawRowCells(p, look, part, *s); });
    // Null images are not stored. The cost is the real byte size: 900 by 64 points at ratio 2 take
    // 1800 × 128 × 4 = 921,600 bytes, so about 182 such rows fill 160 MiB, well before the limit
    // of 800 is reached.
    if (!image.isNull()) {
        ++m_renders;
        m_rowImages.setObject(key, image, image.sizeInBytes());
    }
    return image;
}

// Draws anew on each call, as nothing is cached here. Sharing drawRowCells() with cells() keeps
// the boxes in step with the picture; the column being edited yields none.
QList<QRectF> RowRenderer::textRects(const RowLook &look, RowPart part)
{
    const Shot *s = m_table->shot(look.row);
    const double width = partWidth(look, part);
    if (!s || width <= 0 || look.height <= 0)
        return {};
    TextPlaceDevice device(QSizeF(width, look.height), look.dpr);
    QPainter p(&device);
    drawRowCells(p, look, part, *s);
    p.end();
    return device.rects();
}

QImage RowRenderer::overlay(const RowLook &look, RowPart part)
{
    const Shot *s = m_table->shot(look.row);
    if (!s || !showsHover(look))
        return QImage();
    const QString key = hoverKey(look, part);
    const auto it = m_overlays.constFind(key);
    if (it != m_overlays.constEnd())
        return *it;
    const QImage image = render(partWidth(look, part), look.height, look.dpr,
                                [&](QPainter &p) { drawHoverOverlay(p, look, part, *s); });
    if (!image.isNull()) {
        // The test runs before the insert, so with a limit of 8 a ninth image still goes in, and
        // the next new one empties the hash and starts again at one.
        if (m_overlays.size() > overlayLimit)
            m_overlays.clear();
        m_overlays.insert(key, image);
    }
    return image;
}

// For changes the keys do not name. The thumbnail tiles and the render count are kept.
void RowRenderer::clear()
{
    m_rowImages.clear();
    m_overlays.clear();
}

// Frozen and scrolling are exact opposites, so together they draw each column once.
bool RowRenderer::inPart(const QString &id, RowPart part) const
{
    switch (part) {
    case RowPart::frozen:
        return m_table->frozenIds().contains(id);
    case RowPart::scrolling:
        return !m_table->frozenIds().contains(id);
    case RowPart::whole:
        return true;
    }
    return true;
}

void RowRenderer::drawRowCells(QPainter &p, const RowLook &look, RowPart part, const Shot &shot)
{
    const double width = partWidth(look, part);
    // Drawn before the opacity drops, so a cancelled row keeps a full-strength line. Cells are one
    // point shorter than the row to leave this line free.
    p.fillRect(QRectF(0, look.height - 1, width, 1), P::separator.resolve(look.dark, 0.68));
    const bool cancelled = shot.status() == model::ShotStatus::cancelled;
    if (cancelled) {
        p.save();
        p.setOpacity(0.48);
    }
    PaintContext c{p, look.dark, *m_table, *m_table, m_tiles};
    static const QStringList inset{QStringLiteral("thumb"), QStringLiteral("content"), QStringLiteral("col.dialogue"),
                                   QStringLiteral("col.note"), QStringLiteral("col.takeNote"),
                                   QStringLiteral("col.status")};
    const QList<TableColumnInfo> &columns = m_table->columns();
    for (int i = 0; i < columns.size(); ++i) {
        const QString &id = columns.at(i).id;
        // The edited cell stays blank so that its old text does not show around the editor.
        if (!inPart(id, part) || (look.editingColumn && *look.editingColumn == id))
            continue;
        const QRectF col = m_table->columnRect(i);
        QRectF cell(col.x(), 0, col.width(), look.height - 1);
        // Only the left edge moves: a column at x 200 and 120 wide gives a cell from 206 to 320.
        if (inset.contains(id) || ids::isCustom(id))
            cell = QRectF(cell.x() + 6, 0, cell.width() - 6, cell.height());
        // Fixed columns are matched first. The spacer's empty branch keeps it out of the custom
        // and built-in lookups, and an id that neither lookup knows leaves its cell blank.
        if (id == columnId::lead()) {
            drawLeadCell(c, shot, cell, false);
        } else if (id == columnId::num()) {
            drawNumberCell(c, shot, cell);
        } else if (id == columnId::thumb()) {
            drawThumbnailCell(c, shot, cell);
        } else if (id == columnId::content()) {
            drawContentCell(c, shot, cell);
        } else if (id == columnId::trail()) {
            if (look.selected)
                drawTrailButton(c, cell, true);
        } else if (id == columnId::spacer()) {
        } else if (const std::optional<model::ProjectCustomColumn> custom = m_table->customColumn(id)) {
            drawCustomCell(c, shot, *custom, cell);
        } else if (const std::optional<columns::ShotColumn> builtin = ids::builtin(id)) {
            drawBuiltinCell(c, *builtin, shot, cell);
        }
    }
    if (cancelled)
        p.restore();
}

void RowRenderer::drawHoverOverlay(QPainter &p, const RowLook &look, RowPart part, const Shot &shot)
{
    PaintContext c{p, look.dark, *m_table, *m_table, m_tiles};
    const QList<TableColumnInfo> &columns = m_table->columns();
    for (int i = 0; i < columns.size(); ++i) {
        const QString &id = columns.at(i).id;
        if (!inPart(id, part))
            continue;
        const QRectF col = m_table->columnRect(i);
        const QRectF cell(col.x(), 0, col.width(), look.height - 1);
        if (id == columnId::lead()) {
            if (!look.selected)
                drawLeadCell(c, shot, cell, true);
        } else if (id == columnId::thumb()) {
            const QSizeF thumb = m_table->thumbSize();
            // The cell is not inset here as in drawRowCells(), hence the added 6. For a thumbnail
            // 96 wide, a column of 140 leaves 116 and the frame is 96 wide; a column of 100 leaves
            // 76 and narrows it to 76.
            const QRectF box(cell.x() + 6, cell.center().y() - thumb.height() / 2,
                             std::min(cell.width() - 24, thumb.width()), thumb.height());
            p.save();
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(P::tertiaryText.resolve(look.dark, 0.62), 1));
            p.setBrush(Qt::NoBrush);
            // Half a point inwards keeps the one-point line inside the box instead of straddling
            // its edge.
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            p.restore();
            if (look.row == m_table->hoverThumbRow())
                drawThumbControls(c, m_table->thumbControls(shot, box));
        } else if (id == columnId::num()) {
            const int n = int(m_table->hiddenColumnsWithContent(shot).size());
            // The badge ends 4 points before the cell's right edge: with that edge at 80, it runs
            // from 54 to 76.
            if (look.row == m_table->hoverBadgeRow() && n > 0)
                drawCountBadge(c, QStringLiteral("+%1").arg(n), true, QRectF(cell.right() - 26, 6, 22, 18));
        } else if (id == columnId::trail()) {
            drawTrailButton(c, QRectF(cell.x(), 0, 34, cell.height()), false);
        }
    }
}

} // namespace shots::table
