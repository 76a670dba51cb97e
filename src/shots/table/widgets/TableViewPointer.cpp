// Pointer and keys over the shot table's view: hover tracking (rows,
// thumbnail controls, the hidden-columns badge with its cursor and tooltip,
// the shot card of the number cell), presses and double clicks, the row
// handle that starts a drag, the arrow keys and paste.

#include "shots/table/widgets/NativeShotTableView.h"

#include "model/Shot.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "ui/theme/PlainText.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

#include <utility>

using model::Shot;

namespace shots::table {

bool NativeShotTableView::viewportEvent(QEvent *event)
{
    // The pointer left the rows' area, also for a scroll bar beside it
    // (still inside the table, which hears of no leave then).
    if (event->type() == QEvent::Leave)
        clearPointer();
    return QAbstractScrollArea::viewportEvent(event);
}

void NativeShotTableView::trackPointer(const QPointF &pos)
{
    const QPointF p = toContent(pos);
    const int row = m_coordinator->rowAt(p.y());
    m_coordinator->setHoveredRow(row);
    const std::optional<QString> column = row >= 0 ? m_coordinator->columnIdAtX(p.x()) : std::nullopt;
    m_coordinator->setHoverThumbRow(column == columnId::thumb() ? row : -1);
    bool overBadge = false;
    if (column == columnId::num() && row >= 0) {
        const QPointF inRow(p.x(), p.y() - m_coordinator->rowRect(row).top());
        overBadge = m_coordinator->isOverHiddenContentBadge(row, inRow);
    }
    m_coordinator->setHoverBadgeRow(overBadge ? row : -1);
    m_coordinator->hoverNumberCell(column == columnId::num() && !overBadge ? row : -1);
    const std::optional<QString> tip =
        overBadge ? m_coordinator->hiddenContentTooltip(row) : m_coordinator->contentToolTip(row, p.x());
    const QString text = ui::plainToolTip(tip.value_or(QString()));
    if (viewport()->toolTip() != text)
        viewport()->setToolTip(text);
    if (overBadge) {
        viewport()->setCursor(Qt::PointingHandCursor);
        m_badgeCursor = true;
    } else if (m_badgeCursor) {
        viewport()->setCursor(Qt::ArrowCursor);
        m_badgeCursor = false;
    }
}

void NativeShotTableView::clearPointer()
{
    m_coordinator->setHoveredRow(-1);
    m_coordinator->setHoverThumbRow(-1);
    m_coordinator->hoverNumberCell(-1);
    m_coordinator->setHoverBadgeRow(-1);
    if (m_badgeCursor) {
        viewport()->setCursor(Qt::ArrowCursor);
        m_badgeCursor = false;
    }
    viewport()->setToolTip(QString());
}

void NativeShotTableView::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressShot && (e->buttons() & Qt::LeftButton)) {
        if ((e->position() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            // The shot pressed is dragged, wherever its row is now.
            const int row = m_coordinator->rowOf(*std::exchange(m_pressShot, std::nullopt));
            if (row >= 0)
                startRowDrag(row);
        }
        return;
    }
    trackPointer(e->position());
}

void NativeShotTableView::leaveEvent(QEvent *e)
{
    QAbstractScrollArea::leaveEvent(e);
    clearPointer();
}

void NativeShotTableView::wheelEvent(QWheelEvent *e)
{
    QAbstractScrollArea::wheelEvent(e);
    // The hover follows the rows that move under a still pointer.
    const QPoint local = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(local))
        trackPointer(local);
}

void NativeShotTableView::mousePressEvent(QMouseEvent *e)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF p = toContent(e->position());
    const int row = m_coordinator->rowAt(p.y());
    if (e->button() == Qt::RightButton) {
        if (row >= 0)
            m_coordinator->showRowMenu(row, m_coordinator->columnIdAtX(p.x()));
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    if (row >= 0 && m_coordinator->canDragRows() && m_coordinator->columnIdAtX(p.x()) == columnId::lead()) {
        // The row handle starts a row drag.
        if (const Shot *s = m_coordinator->shot(row)) {
            m_pressShot = s->remoteId();
            m_pressPos = e->position();
        }
        return;
    }
    if (row >= 0)
        m_coordinator->rowClick(row, QPointF(p.x(), p.y() - m_coordinator->rowRect(row).top()), p.x());
    else
        m_coordinator->rowClick(-1, QPointF(), p.x());
}

void NativeShotTableView::mouseReleaseEvent(QMouseEvent *)
{
    // A press on the row handle that did not become a drag is a click: it
    // selects the row, as a click on the handle does when rows cannot be dragged.
    const std::optional<QUuid> pressed = std::exchange(m_pressShot, std::nullopt);
    if (const int row = pressed ? m_coordinator->rowOf(*pressed) : -1; row >= 0)
        m_coordinator->setSelectedShot(m_coordinator->shot(row));
}

void NativeShotTableView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        mousePressEvent(e);
        return;
    }
    const QPointF p = toContent(e->position());
    const int row = m_coordinator->rowAt(p.y());
    if (row >= 0 && !m_coordinator->manageMode() && m_coordinator->columnIdAtX(p.x()) == columnId::thumb()) {
        m_coordinator->doubleClickThumbnail(row);
        return;
    }
    mousePressEvent(e);
}

void NativeShotTableView::keyPressEvent(QKeyEvent *e)
{
    if (m_coordinator->tableKey(e->key(), e->modifiers())) {
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        paste();
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) && !m_coordinator->editing()) {
        // The table's own selection moves with the arrows.
        const int count = m_coordinator->rowCount();
        const std::optional<QUuid> selected = m_coordinator->selectedId();
        int row = selected ? m_coordinator->rowOf(*selected) : -1;
        row = e->key() == Qt::Key_Down ? row + 1 : (row < 0 ? count - 1 : row - 1);
        if (row >= 0 && row < count) {
            m_coordinator->setSelectedShot(m_coordinator->shot(row));
            scrollRowToVisible(row);
        }
        e->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

bool NativeShotTableView::canPaste() const
{
    return m_coordinator->canPasteImages();
}

void NativeShotTableView::paste()
{
    m_coordinator->pasteImagesIntoTarget();
}

} // namespace shots::table
