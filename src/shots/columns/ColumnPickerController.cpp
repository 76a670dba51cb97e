/*
 * Presents columns from two sources as one list: visibility is read from and written to the column
 * layout, while order, pins and titles come from a copy of the project's arrangement kept here.
 * Reads work the order out afresh through currentOrder(), and both groups are cut from it, so row
 * indexes and gaps count within a group. Edits to pins or order pass through commit(), which saves
 * the arrangement and then brings the layout's built-in order into step. A drag is a dragged id
 * plus a drop gap, both changed through setDrag().
 */
#include "shots/columns/ColumnPickerController.h"

#include "shots/columns/ColumnIds.h"
#include "shots/columns/ColumnLayoutController.h"
#include "shots/columns/ShotColumnLayout.h"

#include "foundation/NotificationBus.h"

#include <QSet>

using namespace foundation;

namespace shots::columns {

ColumnPickerController::ColumnPickerController(ColumnLayoutController *layout, QObject *parent)
    : QObject(parent), m_layout(layout)
{
    if (layout)
        connect(layout, &ColumnLayoutController::layoutChanged, this, &ColumnPickerController::changed);
    NotificationBus::instance().subscribe(TableArrangement::changedNotification(), this,
                                          [this](const Notification &n) {
                                              // The notification's object is the project key as a
                                              // string, so a save made for another project causes
                                              // no reload.
                                              if (!m_layout || n.object.typeId() != QMetaType::QString
                                                  || n.object.toString() != m_layout->projectKey())
                                                  return;
                                              reloadArrangement();
                                          });
    reloadArrangement();
}

void ColumnPickerController::setCustomColumns(const QList<model::ProjectCustomColumn> &columns)
{
    if (m_customColumns == columns)
        return;
    m_customColumns = columns;
    Q_EMIT changed();
}

void ColumnPickerController::setOnAddColumn(std::function<void(const QString &)> onAddColumn)
{
    m_onAddColumn = std::move(onAddColumn);
    Q_EMIT changed();
}

void ColumnPickerController::addColumn(const QString &type)
{
    // The limit is tested here too: with ten custom columns the callback is not run, whatever
    // state the add rows are in.
    if (m_onAddColumn && !isColumnLimitReached())
        m_onAddColumn(type);
}

void ColumnPickerController::reloadArrangement()
{
    const TableArrangement loaded =
        m_layout && m_layout->isOpen()
            ? TableArrangement::load(m_layout->projectKey(), m_layout->accountKey(), m_layout->settings())
            : TableArrangement::empty();
    // commit() assigns m_arrangement before it saves, so a reload set off by the picker's own save
    // that loads equal values ends here without another changed().
    if (loaded == m_arrangement)
        return;
    m_arrangement = loaded;
    Q_EMIT changed();
}

QStringList ColumnPickerController::currentOrder() const
{
    const QString orderRaw = m_layout ? m_layout->layout().orderRaw : QString();
    QStringList customIds;
    for (const auto &c : m_customColumns)
        customIds << columnIds::custom(c.id);
    return m_arrangement.resolvedOrder(ShotColumnLayout::decodeOrder(orderRaw), customIds);
}

QStringList ColumnPickerController::pinnedGroup() const
{
    QStringList out;
    // Walks the display order instead of returning the stored pins, because togglePin() appends to
    // those in the order of pinning, and a pinned id without a column must not become a row.
    for (const QString &id : currentOrder()) {
        if (m_arrangement.pinned.contains(id))
            out << id;
    }
    return out;
}

QStringList ColumnPickerController::otherGroup() const
{
    QStringList out;
    for (const QString &id : currentOrder()) {
        if (!m_arrangement.pinned.contains(id))
            out << id;
    }
    return out;
}

QStringList ColumnPickerController::groupOf(const QString &id) const
{
    const QStringList pinned = pinnedGroup();
    if (pinned.contains(id))
        return pinned;
    const QStringList other = otherGroup();
    return other.contains(id) ? other : QStringList();
}

bool ColumnPickerController::isPinned(const QString &id) const
{
    // The shot number counts as pinned although it is not among the movable columns.
    return id == columnIds::num() || m_arrangement.pinned.contains(id);
}

QString ColumnPickerController::title(const QString &id) const
{
    if (columnIds::isCustom(id)) {
        const QString customId = columnIds::customPart(id);
        for (const auto &c : m_customColumns) {
            if (c.id == customId)
                return c.name;
        }
        // A custom id with no matching column in the list falls back to the id itself.
        return id;
    }
    const auto it = m_arrangement.titles.constFind(id);
    return it != m_arrangement.titles.constEnd() ? *it : TableArrangement::defaultTitle(id);
}

bool ColumnPickerController::isVisible(const QString &id) const
{
    if (id == columnIds::num())
        return true;
    if (!m_layout)
        return false;
    const ShotColumnLayout &l = m_layout->layout();
    if (id == columnIds::thumb())
        return l.showThumbnail;
    if (id == columnIds::content())
        return l.showContent;
    if (columnIds::isCustom(id))
        return l.isCustomVisible(id);
    const auto column = columnIds::builtin(id);
    return column && ShotColumnLayout::decodeVisible(l.columnsRaw).contains(*column);
}

void ColumnPickerController::toggleVisible(const QString &id)
{
    if (!m_layout)
        return;
    const ShotColumnLayout &l = m_layout->layout();
    if (id == columnIds::content()) {
        m_layout->setShowContent(!l.showContent);
    } else if (id == columnIds::thumb()) {
        m_layout->setShowThumbnail(!l.showThumbnail);
    } else if (columnIds::isCustom(id)) {
        m_layout->setCustomVisible(id, !l.isCustomVisible(id));
    } else if (const auto column = columnIds::builtin(id)) {
        const QList<ShotColumn> decoded = ShotColumnLayout::decodeVisible(l.columnsRaw);
        QSet<ShotColumn> visible(decoded.cbegin(), decoded.cend());
        // remove() reports whether the column was in the set, so this one test hides a visible
        // column and shows a hidden one.
        if (!visible.remove(*column))
            visible.insert(*column);
        // A QSet has no order, so the list is rebuilt by walking the layout's column order before
        // it is encoded.
        QList<ShotColumn> shown;
        for (ShotColumn c : ShotColumnLayout::decodeOrder(l.orderRaw)) {
            if (visible.contains(c))
                shown << c;
        }
        m_layout->setColumnsRaw(ShotColumnLayout::encodeVisible(shown));
    }
}

void ColumnPickerController::togglePin(const QString &id)
{
    if (id == columnIds::num())
        return;
    QStringList order = currentOrder();
    order.removeAll(id);
    QStringList pinned = m_arrangement.pinned;
    if (pinned.contains(id))
        pinned.removeAll(id);
    else
        pinned << id;
    // The id is already out of the order, so k counts the other pinned columns and is the index
    // just behind their block. Pinning makes a column the last pinned one, unpinning the first of
    // the others: with a, b pinned before c, d, pinning d gives k = 2 and a, b, d, c.
    qsizetype k = 0;
    for (const QString &o : std::as_const(order))
        k += pinned.contains(o);
    order.insert(k, id);
    commit(order, pinned, m_arrangement.titles);
}

void ColumnPickerController::move(const QString &id, int gap)
{
    QStringList group = groupOf(id);
    const qsizetype i = group.indexOf(id);
    if (i < 0)
        return;
    group.removeAt(i);
    // The gap was counted with the row still in its place, so gaps behind it shrink by one once it
    // is removed. In a group of four, row 1 dropped at gap 3 gets target 2 and lands between the
    // former rows 2 and 3; gaps 1 and 2 both leave it where it was.
    const qsizetype target = std::clamp<qsizetype>(i < gap ? gap - 1 : gap, 0, group.size());
    group.insert(target, id);
    const QStringList current = currentOrder();
    QStringList order;
    if (m_arrangement.pinned.contains(id)) {
        order = group;
        for (const QString &o : current) {
            if (!m_arrangement.pinned.contains(o))
                order << o;
        }
    } else {
        for (const QString &o : current) {
            if (m_arrangement.pinned.contains(o))
                order << o;
        }
        order << group;
    }
    commit(order, m_arrangement.pinned, m_arrangement.titles);
}

void ColumnPickerController::commit(const QStringList &order, const QStringList &pinned,
                                    const QMap<QString, QString> &titles)
{
    // The arguments may refer to members of m_arrangement, as in move(); the temporary copies them
    // before the assignment replaces those members.
    m_arrangement = TableArrangement{order, pinned, titles};
    if (m_layout && m_layout->isOpen())
        TableArrangement::save(m_arrangement, m_layout->projectKey(), m_layout->accountKey(), m_layout->settings());
    QList<ShotColumn> builtins;
    for (const QString &id : order) {
        if (const auto c = columnIds::builtin(id))
            builtins << *c;
    }
    const QString implied = ShotColumnLayout::encodeOrder(builtins);
    if (m_layout) {
        // Read after the save, since the save may already have updated the layout. Decoding and
        // encoding again puts both sides in the same form, and custom ids are left out, so moving
        // a custom column past built-in ones does not touch the layout.
        const QString present =
            ShotColumnLayout::encodeOrder(ShotColumnLayout::decodeOrder(m_layout->layout().orderRaw));
        if (implied != present)
            m_layout->setOrderRaw(implied);
    }
    Q_EMIT changed();
}

// ---- dragging ----------------------------------------------------------------

void ColumnPickerController::setDrag(std::optional<QString> id, std::optional<int> gap)
{
    // dropUpdated() can repeat the same gap many times during a drag; only a real change is
    // signalled.
    if (m_dragging == id && m_dropGap == gap)
        return;
    m_dragging = std::move(id);
    m_dropGap = gap;
    Q_EMIT changed();
}

void ColumnPickerController::beginDrag(const QString &id)
{
    setDrag(id == columnIds::num() ? std::nullopt : std::optional<QString>(id), std::nullopt);
}

bool ColumnPickerController::accepts(const QString &rowId, const QString &draggedId) const
{
    // A row takes only columns of its own group, so a drag cannot pin or unpin.
    return rowId != columnIds::num() && groupOf(rowId).contains(draggedId);
}

bool ColumnPickerController::validateDrop(const QString &rowId) const
{
    return m_dragging && accepts(rowId, *m_dragging);
}

void ColumnPickerController::dropEntered(const QString &rowId, int targetIndex, qreal y)
{
    if (validateDrop(rowId))
        setDrag(m_dragging, gapAt(targetIndex, y));
}

bool ColumnPickerController::dropUpdated(const QString &rowId, int targetIndex, qreal y)
{
    if (!validateDrop(rowId))
        return false;
    setDrag(m_dragging, gapAt(targetIndex, y));
    return true;
}

void ColumnPickerController::dropExited(int targetIndex)
{
    // A row touches the gaps on both its sides. Leaving row 2 clears gap 2 or 3, but keeps a gap 4
    // that row 3 has already set.
    if (m_dropGap && (*m_dropGap == targetIndex || *m_dropGap == targetIndex + 1))
        setDrag(m_dragging, std::nullopt);
}

bool ColumnPickerController::performDrop(const QString &rowId, int targetIndex, qreal y)
{
    const bool valid = validateDrop(rowId);
    // Copied because the drag is cleared below, for a refused drop as well as an accepted one.
    const std::optional<QString> dragged = m_dragging;
    if (valid)
        move(*dragged, gapAt(targetIndex, y));
    setDrag(std::nullopt, std::nullopt);
    return valid;
}

void ColumnPickerController::hoverBegan()
{
    if (m_dropGap)
        setDrag(std::nullopt, std::nullopt);
}

ColumnPickerController::Indicator ColumnPickerController::indicator(const QString &rowId, int rowIndex) const
{
    if (!m_dragging || !m_dropGap || rowId == columnIds::num())
        return Indicator::None;
    const QStringList group = groupOf(rowId);
    if (!group.contains(*m_dragging))
        return Indicator::None;
    if (*m_dropGap == rowIndex)
        return Indicator::Above;
    // A gap between two rows is drawn above the lower one; only the end gap has no row beneath it.
    // In a group of three, gap 2 shows above row 2 and gap 3 below it.
    if (rowIndex == group.size() - 1 && *m_dropGap == rowIndex + 1)
        return Indicator::Below;
    return Indicator::None;
}

} // namespace shots::columns

#include "moc_ColumnPickerController.cpp"
