// Pointer and keys over the shot table: a click on a cell (check box in
// manage mode, thumbnail, shot card, status, select options, an edit), the
// hidden-content badge of the number cell, hovered rows, the content's
// tooltip, the row menu and the keys outside an edit.

#include "shots/table/NativeShotTableCoordinator.h"

#include "model/Shot.h"
#include "shots/table/CellText.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/TableStyle.h"
#include "shots/table/TableText.h"

#include <cmath>

using model::ProjectCustomColumn;
using model::Shot;

namespace shots::table {

// The hooks in m_inputs are optional; with none set, a refused action simply does nothing.
void NativeShotTableCoordinator::denied()
{
    if (m_inputs.onDenied)
        m_inputs.onDenied();
}

// Changes the local set first, then hands the whole set to the owner. When the owner passes the
// same set back, update() finds no difference and skips the full redraw.
void NativeShotTableCoordinator::toggleChecked(Shot *shot)
{
    if (!shot)
        return;
    const QUuid id = shot->remoteId();
    if (m_checked.contains(id))
        m_checked.remove(id);
    else
        m_checked.insert(id);
    if (m_inputs.setChecked)
        m_inputs.setChecked(m_checked);
    const int row = rowOf(id);
    if (row >= 0 && m_surface)
        m_surface->redrawRow(row);
}

void NativeShotTableCoordinator::activateCell(int row, const QString &id)
{
    Shot *s = shot(row);
    if (!s)
        return;
    // In manage mode a click on any cell ticks the row, so this comes before all cell actions.
    if (m_inputs.manageMode) {
        toggleChecked(s);
        return;
    }
    if (id == columnId::lead())
        return;
    auto beginUnlessEditing = [&] {
        if (!m_inputs.canEdit) {
            denied();
            return;
        }
        // A click into the cell already being edited leaves its editor alone instead of starting
        // it again.
        if (isEditingCell(s, id))
            return;
        beginEditing(row, id);
    };
    if (id == columnId::thumb()) {
        endEditing();
        // Viewing needs no right to edit; only an empty thumbnail cell, which asks for a file,
        // does.
        if (!imagePaths(*s).isEmpty()) {
            if (m_inputs.onOpenLightbox)
                m_inputs.onOpenLightbox(s, shownImageIndex(*s));
        } else if (m_inputs.canEdit) {
            openFileChooser(s);
        } else {
            denied();
        }
        return;
    }
    if (id == columnId::trail()) {
        endEditing();
        setSelectedShot(s);
        showShotCard(row, ShotCardHost::Mode::pinned);
        return;
    }
    // The status has its own right, so someone who may not edit the shot can still be allowed to
    // change it.
    if (id == QLatin1String("col.status")) {
        endEditing();
        if (m_inputs.canStatus)
            showStatusMenu(row);
        else
            denied();
        return;
    }
    if (id == columnId::num() || id == columnId::content()) {
        beginUnlessEditing();
        return;
    }
    // Has to come before the prefix test below, which would also accept this id and open a text
    // edit instead of the option menu.
    if (const std::optional<ProjectCustomColumn> c = customColumn(id); c && c->type == QLatin1String("select")) {
        endEditing();
        if (m_inputs.canEdit)
            showOptionMenu(row, *c);
        else
            denied();
        return;
    }
    // Ids with neither prefix that were not handled above, such as an empty one, do nothing.
    if (id.startsWith(QLatin1String("col.")) || id.startsWith(QLatin1String("custom:")))
        beginUnlessEditing();
}

// ---- hidden-content badge -------------------------------------------------------

QRectF NativeShotTableCoordinator::badgeRect() const
{
    const int num = columnIndex(columnId::num());
    if (num < 0)
        return QRectF();
    const QRectF r = columnRect(num);
    // In row coordinates, before any scroll shift. With the column's right edge at 90 the badge
    // runs from 64 to 86, leaving 4 points beside it.
    return QRectF(r.right() - 26, 6, 22, 18);
}

bool NativeShotTableCoordinator::isOverHiddenContentBadge(int row, QPointF point) const
{
    const Shot *s = shot(row);
    if (!s || m_inputs.manageMode || !m_surface || columnIndex(columnId::num()) < 0)
        return false;
    // A shot without hidden content has no badge to hit, even where one would be drawn.
    if (hiddenColumnsWithContent(*s).isEmpty())
        return false;
    // While the table is scrolled sideways the number cell is drawn shifted by the offset;
    // subtracting it brings the point back to the column's own position.
    if (isOverPinnedColumns(point.x()))
        point.rx() -= m_hOffset;
    return badgeRect().adjusted(-2, -2, 2, 2).contains(point);
}

std::optional<QString> NativeShotTableCoordinator::hiddenContentTooltip(int row) const
{
    const Shot *s = shot(row);
    if (!s)
        return std::nullopt;
    // Qualified to reach the free function; the bare name would find this member.
    return shots::table::hiddenContentTooltip(hiddenColumnsWithContent(*s), m_arrangement.titles);
}

// ---- pointer and clicks -----------------------------------------------------------

void NativeShotTableCoordinator::setRowIndex(int *field, int row)
{
    if (*field == row)
        return;
    // The old row is remembered so that both it and the new one are redrawn. Each is checked
    // against the present row count, as the old one may have gone since, and -1 stands for no row.
    const int old = *field;
    *field = row;
    if (!m_surface)
        return;
    if (old >= 0 && old < rowCount())
        m_surface->redrawRow(old);
    if (row >= 0 && row < rowCount())
        m_surface->redrawRow(row);
}

void NativeShotTableCoordinator::setHoveredRow(int row)
{
    setRowIndex(&m_hoveredRow, row);
}

void NativeShotTableCoordinator::setHoverBadgeRow(int row)
{
    setRowIndex(&m_hoverBadgeRow, row);
}

// Takes the horizontal position twice: point is mapped back from the pinned columns here, while x
// stays as it came because columnIdAtX does that mapping itself.
void NativeShotTableCoordinator::rowClick(int row, QPointF point, double x)
{
    if (isOverPinnedColumns(x))
        point.rx() -= m_hOffset;
    Shot *s = shot(row);
    if (s && m_surface) {
        if (m_inputs.manageMode) {
            toggleChecked(s);
            return;
        }
        // The badge takes the click only if the shot has hidden content; otherwise the click goes
        // on to the number cell under it.
        if (columnIndex(columnId::num()) >= 0 && badgeRect().contains(point)) {
            const QList<ShotColumn> hidden = hiddenColumnsWithContent(*s);
            if (!hidden.isEmpty()) {
                if (m_inputs.onRevealColumns)
                    m_inputs.onRevealColumns(hidden);
                return;
            }
        }
        const QString id = columnIdAtX(x).value_or(QString());
        if (id == columnId::thumb())
            handleThumbnailClick(s, point);
        else
            activateCell(row, id);
        return;
    }
    // A click that meets no shot ends the edit and clears the selection.
    endEditing();
    setSelectedShot(nullptr);
}

void NativeShotTableCoordinator::doubleClickThumbnail(int row)
{
    Shot *s = shot(row);
    if (s && !imagePaths(*s).isEmpty() && m_inputs.onOpenLightbox)
        m_inputs.onOpenLightbox(s, shownImageIndex(*s));
}

std::optional<QString> NativeShotTableCoordinator::contentToolTip(int row, double x) const
{
    // A position over no column yields an empty optional, which also differs from the content id
    // and ends here.
    if (row < 0 || columnIdAtX(x) != columnId::content())
        return std::nullopt;
    const Shot *s = shot(row);
    if (!s || s->content().isEmpty() || isEditingCell(s, columnId::content()))
        return std::nullopt;
    const int c = columnIndex(columnId::content());
    const double width = m_columns.at(c).width - 18;
    const double L = std::ceil(tableLineHeight(tableContentFont())) + 2;
    // The cell shows at most four lines, fewer in a low row. With lines of 18 points and a row of
    // 74, 58 points are available: three lines (54) fit and get no tooltip, four (72) do.
    const double available = std::min(4 * L, m_rowHeight - 16);
    const double measured = wrappedLineCount(s->content(), tableContentFont(), width) * L;
    if (measured > available + 1)
        return s->content();
    return std::nullopt;
}

void NativeShotTableCoordinator::showRowMenu(int row, const std::optional<QString> &columnId)
{
    Shot *s = shot(row);
    if (!s || !m_surface)
        return;
    QList<TableMenuEntry> entries = m_inputs.menu ? m_inputs.menu(s) : QList<TableMenuEntry>();
    // A hover card, shown or about to be, would lie over the menu.
    cancelHoverCardShow();
    if (m_cardHost && m_cardHost->isShowing() && m_cardHost->mode() == ShotCardHost::Mode::hover)
        m_cardHost->close();
    // The picture's own entries go above the general ones, with a divider between them.
    if (columnId == columnId::thumb()) {
        const QList<TableMenuEntry> thumb = thumbnailMenu(s);
        if (!thumb.isEmpty())
            entries = thumb + QList<TableMenuEntry>{TableMenuEntry::makeDivider()} + entries;
    }
    // The shot is remembered by id, not by pointer, since it may be removed while the menu is
    // open. The header's column is cleared so that only one of the two is set.
    m_rowMenuShot = s->remoteId();
    m_headerMenuColumn.clear();
    m_surface->showMenu(entries, m_surface->cursorPosition());
}

// Returns whether the key was used. During an edit it refuses every key, so that arrows and spaces
// stay with the text.
bool NativeShotTableCoordinator::tableKey(int key, Qt::KeyboardModifiers)
{
    if (m_editing)
        return false;
    switch (key) {
    case Qt::Key_Down:
        return stepShotCard(+1);
    case Qt::Key_Up:
        return stepShotCard(-1);
    case Qt::Key_Space:
        return toggleShotCard();
    case Qt::Key_Escape:
        // Escape counts as used only if there was a card to close.
        if (m_cardHost && m_cardHost->isShowing()) {
            m_cardHost->close();
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace shots::table
