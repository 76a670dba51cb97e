// Drags over the shot table's view: a row dragged by its handle (the
// coordinator decides where it may go; the drop line shows where), and image
// files dropped from elsewhere onto a row.

#include "shots/table/widgets/NativeShotTableView.h"

#include "model/Shot.h"
#include "shots/editing/ReferenceImageAdding.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/widgets/EdgeScroll.h"
#include "shots/table/widgets/TableOverlays.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>

using model::Shot;

namespace shots::table {

// Returns null when the coordinator has no text for the row, which makes startRowDrag() give up.
// Otherwise the caller owns the result until it hands it to a QDrag.
QMimeData *NativeShotTableView::rowDragData(int row) const
{
    const std::optional<QString> text = m_coordinator->pasteboardTextForRow(row);
    if (!text)
        return nullptr;
    auto *mime = new QMimeData;
    mime->setText(*text);
    mime->setData(rowDragFormat(), m_dragToken);
    return mime;
}

// The format alone is not enough: the token must match this view's too, so a row payload carrying
// another token is handled like any foreign drag.
bool NativeShotTableView::isOwnRowDrag(const QMimeData *mime) const
{
    return mime && mime->hasFormat(rowDragFormat()) && mime->data(rowDragFormat()) == m_dragToken;
}

// Returns a gap between rows, not a row: 0 is above the first and rowCount() below the last.
// Adding half a row rounds to the nearest boundary: with rows 40 high, y 50 gives 70 / 40, so gap
// 1, and y 65 gives 85 / 40, so gap 2.
int NativeShotTableView::proposedDropRow(double viewportY) const
{
    const double y = toContent(QPointF(0, viewportY)).y();
    const double h = m_coordinator->rowHeight();
    if (h <= 0)
        return 0;
    return qBound(0, int(std::floor((y + h / 2) / h)), m_coordinator->rowCount());
}

// Here the result is a row, not a gap. A position that hits no row counts as the last one, and an
// empty table gives -1.
int NativeShotTableView::fileDropRow(double viewportY) const
{
    const int row = m_coordinator->rowAt(toContent(QPointF(0, viewportY)).y());
    return row < 0 ? m_coordinator->rowCount() - 1 : row;
}

void NativeShotTableView::startRowDrag(int row)
{
    QMimeData *mime = rowDragData(row);
    if (!mime)
        return;
    // Reached only once there is data to drag, so each dragBegan() is paired with the dragEnded()
    // below.
    m_coordinator->dragBegan(row);
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    const QImage snapshot = rowSnapshot(row);
    if (!snapshot.isNull()) {
        drag->setPixmap(QPixmap::fromImage(snapshot));
        const QPointF origin = toViewport(m_coordinator->rowRect(row).topLeft());
        // Keeps the picture under the pointer where it was grabbed. If the row starts at x -100 in
        // the viewport and was pressed at x 150, the hot spot is at 250.
        drag->setHotSpot((m_pressPos - origin).toPoint());
    }
    // Blocks until the drag is over, while this view's own drag events run inside it. The cleanup
    // after it therefore covers a cancelled drag as well as a drop.
    drag->exec(Qt::MoveAction);
    stopDragScroll();
    m_coordinator->dragEnded();
}

void NativeShotTableView::followDrag(const QPointF &viewportPos, bool rowDrag, bool hasFiles, bool accepted)
{
    // Remembered for the timer: the pointer may rest near an edge with no new move event, and
    // dragScrollTick() must still know where it is and what is dragged.
    m_dragPos = viewportPos;
    m_dragIsRow = rowDrag;
    m_dragHasFiles = hasFiles;
    if (!accepted || dragScrollStep() == 0) {
        stopDragScroll();
        return;
    }
    edgescroll::keepTicking(m_dragScroll, this, &NativeShotTableView::dragScrollTick);
}

int NativeShotTableView::dragScrollStep() const
{
    const double h = viewport()->height();
    if (h <= 0)
        return 0;
    const QScrollBar *bar = verticalScrollBar();
    // Faster the nearer the edge: up to half a row per step.
    const double fastest = std::max(4.0, m_coordinator->rowHeight() / 2);
    // The scroll bar tests tell the helper which directions still have room. Truncation to int
    // turns a step smaller than 1 into 0, which the callers take as a reason to stop.
    return int(edgescroll::step(m_dragPos.y(), 0, h, fastest, bar->value() > bar->minimum(),
                                bar->value() < bar->maximum()));
}

void NativeShotTableView::dragScrollTick()
{
    // Worked out anew on each tick, because the previous one may have reached the end of the
    // scroll range.
    const int step = dragScrollStep();
    if (step == 0) {
        stopDragScroll();
        return;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->value() + step);
    // The rows moved under the resting pointer: so does the drop position
    // (a drop no longer allowed there, the rights or the filter changed,
    // stops the scrolling).
    const bool allowed = m_dragIsRow
        ? m_coordinator->validateRowDrop(proposedDropRow(m_dragPos.y()))
        : bool(m_coordinator->validateFileDrop(fileDropRow(m_dragPos.y()), m_dragHasFiles));
    if (!allowed)
        stopDragScroll();
}

void NativeShotTableView::stopDragScroll()
{
    if (m_dragScroll)
        m_dragScroll->stop();
}

void NativeShotTableView::dragEnterEvent(QDragEnterEvent *e)
{
    dragMoveEvent(e);
}

void NativeShotTableView::dragMoveEvent(QDragMoveEvent *e)
{
    const QMimeData *mime = e->mimeData();
    // Tested before the files, so a row of this table is always a move and never reaches the image
    // check.
    if (isOwnRowDrag(mime)) {
        const bool ok = m_coordinator->validateRowDrop(proposedDropRow(e->position().y()));
        followDrag(e->position(), true, false, ok);
        if (ok) {
            e->setDropAction(Qt::MoveAction);
            e->accept();
        } else {
            e->ignore();
        }
        return;
    }
    const QStringList files = editing::imageFilesOf(mime);
    const int row = fileDropRow(e->position().y());
    const bool ok = bool(m_coordinator->validateFileDrop(row, !files.isEmpty()));
    followDrag(e->position(), false, !files.isEmpty(), ok);
    if (ok) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void NativeShotTableView::dragLeaveEvent(QDragLeaveEvent *e)
{
    QAbstractScrollArea::dragLeaveEvent(e);
    // Without this the timer would keep scrolling from the last position after the pointer has
    // gone.
    stopDragScroll();
    m_coordinator->dragExited();
    hideDropLine();
}

void NativeShotTableView::dropEvent(QDropEvent *e)
{
    stopDragScroll();
    const QMimeData *mime = e->mimeData();
    if (isOwnRowDrag(mime)) {
        const bool ok = m_coordinator->acceptRowDrop(proposedDropRow(e->position().y()));
        // The event is accepted even when the coordinator refuses; the drop action carries the
        // outcome back to the drag's source.
        e->setDropAction(ok ? Qt::MoveAction : Qt::IgnoreAction);
        e->accept();
        return;
    }
    const int row = fileDropRow(e->position().y());
    // The files are read again from the drop's own data, since followDrag() kept only whether
    // there were any.
    const bool ok = m_coordinator->acceptFileDrop(row, editing::imageFilesOf(mime));
    e->setDropAction(ok ? Qt::CopyAction : Qt::IgnoreAction);
    e->accept();
}

void NativeShotTableView::placeDropLine(int row)
{
    // Created at the first need as a child of the viewport, so its geometry is in viewport
    // coordinates.
    if (!m_dropLine) {
        m_dropLine = new DropLine(viewport());
        m_dropLine->dark = m_dark;
    }
    m_dropRow = row;
    const int count = m_coordinator->rowCount();
    double y = 0;
    if (row < count)
        y = m_coordinator->rowRect(row).top();
    else if (count > 0)
        y = m_coordinator->rowRect(count - 1).bottom();
    const QRectF v = visibleRect();
    // The widget is 8 high with its bar 3 to 5 from the top, so starting 4 above the boundary
    // centres the bar on it: for y 80 the frame runs from 76 to 84 and the bar from 79 to 81.
    const QRectF frame(v.x() + 12, y - 4, std::max(0.0, v.width() - 24), 8);
    m_dropLine->setGeometry(QRectF(toViewport(frame.topLeft()), frame.size()).toRect());
    m_dropLine->show();
    m_dropLine->raise();
}

void NativeShotTableView::hideDropLine()
{
    // -1 stands for no drop position, as 0 is a valid gap.
    m_dropRow = -1;
    if (m_dropLine)
        m_dropLine->hide();
}

} // namespace shots::table
