// Painting of the shot table's rows: each row's cached bitmaps (the pinned
// columns drawn again over the scrolled part), the hover overlays, the
// animated thumbnails on the frame clock, and a row's snapshot for a drag.

#include "shots/table/widgets/NativeShotTableView.h"

#include "media/FrameClock.h"
#include "media/GifFrames.h"
#include "model/Shot.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/RowImageLoader.h"
#include "shots/table/TableStyle.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>
#include <limits>

using model::Shot;

namespace shots::table {

namespace P = shots::table::TablePalette;

// Paints only the rows the event's area touches, each from back to front: background, cells,
// animated thumbnail, hover overlay. When the table overflows, the pinned columns repeat these
// layers on top. rowsPainted() is emitted on the empty path too, so listeners hear of every paint.
void NativeShotTableView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect area = event->rect();
    p.fillRect(area, P::surface.resolve(m_dark));
    const double sx = horizontalScrollBar()->value();
    const double sy = verticalScrollBar()->value();
    const double H = m_coordinator->rowHeight();
    const int count = m_coordinator->rowCount();
    if (count == 0 || H <= 0) {
        Q_EMIT rowsPainted();
        return;
    }
    // At least the viewport's width, so row backgrounds reach the right edge when the columns are
    // narrower.
    const double W = std::max<double>(viewport()->width(), m_coordinator->tableWidth());
    const qreal dpr = viewport()->devicePixelRatioF();
    // With rows 50 high, scrolled by 120 and an area from 0 to 299, the rows are floor(120 / 50) =
    // 2 to floor(419 / 50) = 8. QRect::bottom() is the last pixel inside the area, so both ends
    // are inclusive.
    const int first = std::max(0, int(std::floor((sy + area.top()) / H)));
    const int last = std::min(count - 1, int(std::floor((sy + area.bottom()) / H)));
    const bool overflow = m_coordinator->overflow();
    const double frozenWidth = m_coordinator->frozenWidth();
    const double hOffset = m_coordinator->hOffset();
    // Decides which of the two passes draws the animated thumbnail, so a row draws it once, in the
    // layer that holds its column.
    const bool gifFrozen = overflow && m_coordinator->frozenIds().contains(columnId::thumb());
    const double now = media::FrameClock::instance().now();
    // Collects the earliest frame change among the painted rows. It stays infinite when nothing
    // animates, and then no clock callback is requested.
    double nextDeadline = std::numeric_limits<double>::infinity();
    const std::optional<QUuid> selected = m_coordinator->selectedId();
    QSet<QUuid> shownGifs;
    for (int row = first; row <= last; ++row) {
        const Shot *shot = m_coordinator->shot(row);
        if (!shot)
            continue;
        const double y = row * H - sy;
        const RowRenderer::RowLook look = m_renderer.lookOf(row, W, dpr, m_dark, selected);
        const QColor bg = m_renderer.background(look);
        p.fillRect(QRectF(-sx, y, W, H), bg);
        const QImage base = m_renderer.cells(look, overflow ? RowRenderer::RowPart::scrolling
                                                            : RowRenderer::RowPart::whole);
        if (!base.isNull())
            p.drawImage(QPointF(-sx, y), base);
        if (!gifFrozen) {
            paintGif(p, row, look, false, -sx, y, now, &nextDeadline);
            if (m_gifs.contains(shot->remoteId()))
                shownGifs.insert(shot->remoteId());
        }
        const bool hover = m_renderer.showsHover(look);
        if (!overflow) {
            if (hover) {
                const QImage o = m_renderer.overlay(look, RowRenderer::RowPart::whole);
                if (!o.isNull())
                    p.drawImage(QPointF(-sx, y), o);
            }
            continue;
        }
        if (hover) {
            const QImage o = m_renderer.overlay(look, RowRenderer::RowPart::scrolling);
            if (!o.isNull())
                p.drawImage(QPointF(-sx, y), o);
        }
        // The pinned columns, moved with the scroll offset so they stay in view.
        const double fx = -sx + hOffset;
        // The clip is limited to this row's pinned strip and must be undone before the next row,
        // which would otherwise be clipped away. Intersecting keeps the event's own clip in force.
        p.save();
        p.setClipRect(QRectF(fx, y, frozenWidth, H), Qt::IntersectClip);
        // Covers the scrolled cells that slid beneath the pinned columns, using the row's own
        // background so that both parts match.
        p.fillRect(QRectF(fx, y, frozenWidth, H), bg);
        const QImage frozen = m_renderer.cells(look, RowRenderer::RowPart::frozen);
        if (!frozen.isNull())
            p.drawImage(QPointF(fx, y), frozen);
        if (gifFrozen) {
            paintGif(p, row, look, true, fx, y, now, &nextDeadline);
            if (m_gifs.contains(shot->remoteId()))
                shownGifs.insert(shot->remoteId());
        }
        if (hover) {
            const QImage o = m_renderer.overlay(look, RowRenderer::RowPart::frozen);
            if (!o.isNull())
                p.drawImage(QPointF(fx, y), o);
        }
        // The dividing line appears only once the content has scrolled, on the last unit of the
        // pinned width.
        if (hOffset > 0)
            p.fillRect(QRectF(fx + frozenWidth - 1, y, 1, H), P::separator.resolve(m_dark, 0.78));
        p.restore();
    }
    // A row that left the screen forgets its animation, as a recycled row view would.
    if (area == viewport()->rect()) {
        // Done only after a full repaint. A partial one, such as the thumbnail updates from
        // scheduleGifFrame(), sees just some rows, and pruning then would restart the animations
        // of the others.
        for (auto it = m_gifs.begin(); it != m_gifs.end();) {
            if (!shownGifs.contains(it.key()))
                it = m_gifs.erase(it);
            else
                ++it;
        }
    }
    if (std::isfinite(nextDeadline))
        scheduleGifFrame(nextDeadline);
    Q_EMIT rowsPainted();
}

// Draws the current frame of a row's animated image, if it has one, and lowers *nextDeadline to
// the moment that frame ends. frozenHost tells which layer is being painted; originX is that
// layer's left edge in the viewport.
void NativeShotTableView::paintGif(QPainter &p, int row, const RowRenderer::RowLook &look, bool frozenHost,
                                   double originX, double y, double now, double *nextDeadline)
{
    const Shot *shot = m_coordinator->shot(row);
    if (!shot)
        return;
    const QUuid id = shot->remoteId();
    const std::optional<QString> path = m_coordinator->shownImagePath(*shot);
    const std::optional<QRectF> thumb = m_coordinator->thumbnailRect(look.height);
    std::shared_ptr<const media::GifFrames> frames =
        path && thumb ? m_coordinator->loader()->gifFrames(path) : nullptr;
    if (!frames || frames->images.isEmpty()) {
        // No frames to show, so the slot goes too; if frames turn up later, the animation begins
        // afresh.
        m_gifs.remove(id);
        return;
    }
    // Inserts a slot when the row has none. A startMs of 0 means not started yet.
    GifSlot &slot = m_gifs[id];
    if (slot.path != *path || slot.frozen != frozenHost || slot.startMs == 0) {
        // A new image, or the layer moved between the row and the pinned part: from the first frame.
        slot.path = *path;
        slot.frozen = frozenHost;
        slot.startMs = now;
    }
    int index = 0;
    if (frames->images.size() > 1) {
        // Position within the loop in seconds, while the clock counts milliseconds. With a
        // duration of 1.2 s and 3000 ms elapsed, t is 0.6; if that frame ends at 0.7, the deadline
        // is 100 ms from now. The minimum of 1 ms below keeps the deadline in the future when t
        // falls on a frame's end.
        const double t = std::fmod((now - slot.startMs) / 1000.0, frames->duration);
        index = frames->imageAt(t);
        const double ends = frames->endOf(index);
        *nextDeadline = std::min(*nextDeadline, now + std::max(1.0, (ends - t) * 1000.0));
    }
    const QRectF r = thumb->adjusted(1, 1, -1, -1).translated(originX, y);
    // The frame index is part of the tile's key, so frames of one image do not stand in for each
    // other.
    const QImage tile = m_renderer.tiles().tile(*path + u'#' + QString::number(index), frames->images.at(index),
                                                r.size(), look.dpr, 7);
    // Saved so that the reduced opacity of a cancelled shot does not carry over to the overlay and
    // the rows painted next.
    p.save();
    if (shot->status() == model::ShotStatus::cancelled)
        p.setOpacity(0.48);
    p.drawImage(r.topLeft(), tile);
    p.restore();
}

// Keeps at most one callback pending, the earliest. With one due at 1000, a request for 999.7 or
// later leaves it alone, while 990 replaces it. The loop sustains itself: the callback requests
// repaints, and paintEvent() schedules the next deadline.
void NativeShotTableView::scheduleGifFrame(double deadline)
{
    media::FrameClock &clock = media::FrameClock::instance();
    if (m_gifClockId && deadline >= m_gifDeadline - 0.5)
        return;
    if (m_gifClockId)
        clock.cancel(m_gifClockId);
    m_gifDeadline = deadline;
    m_gifClockId = clock.schedule(deadline, this, [this] {
        // Cleared first so that the coming paint can schedule again. With the old id left in
        // place, each later deadline would look already covered and the animation would stop.
        m_gifClockId = 0;
        // Only the animated thumbnails are drawn again.
        const auto [first, last] = visibleRowRange();
        const double H = m_coordinator->rowHeight();
        const std::optional<QRectF> thumb = m_coordinator->thumbnailRect(H);
        if (!thumb)
            return;
        const bool frozen = m_coordinator->overflow() && m_coordinator->frozenIds().contains(columnId::thumb());
        const double sx = horizontalScrollBar()->value();
        // The same left edge paintEvent() uses for the layer holding the thumbnail; otherwise the
        // wrong area would be refreshed while scrolled sideways.
        const double x = frozen ? -sx + m_coordinator->hOffset() : -sx;
        for (int row = first; row <= last; ++row) {
            const Shot *s = m_coordinator->shot(row);
            // Rows without a slot are skipped. The fractional rectangle is rounded outwards so
            // that no edge of the thumbnail keeps the old frame.
            if (s && m_gifs.contains(s->remoteId()))
                viewport()->update(
                    thumb->translated(x, row * H - verticalScrollBar()->value()).toAlignedRect());
        }
    });
}

// Renders the full row from its left edge, ignoring horizontal scrolling and pinning, which is why
// startRowDrag() measures the hot spot from the row's origin. Hover overlays and animated frames
// are not included.
QImage NativeShotTableView::rowSnapshot(int row)
{
    const double W = std::max<double>(viewport()->width(), m_coordinator->tableWidth());
    const RowRenderer::RowLook look =
        m_renderer.lookOf(row, W, viewport()->devicePixelRatioF(), m_dark, m_coordinator->selectedId());
    const QImage cells = m_renderer.cells(look, RowRenderer::RowPart::whole);
    return RowRenderer::render(W, look.height, look.dpr, [&](QPainter &p) {
        // Uses the plain surface colour rather than the row's own background, so a selected row is
        // dragged without its highlight.
        p.fillRect(QRectF(0, 0, W, look.height), P::surface.resolve(m_dark));
        if (!cells.isNull())
            p.drawImage(QPointF(0, 0), cells);
    });
}

} // namespace shots::table
