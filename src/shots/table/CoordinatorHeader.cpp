// The header of the shot table: the column menu (pin, rename, restore, hide,
// custom-column actions, adding a custom column) and renaming in place.

#include "shots/table/NativeShotTableCoordinator.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "model/TextLimits.h"
#include "shots/columns/ColumnIds.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/TableStyle.h"

#include <QFontMetricsF>
#include <cmath>

using namespace foundation;
using model::ProjectCustomColumn;
namespace ids = shots::columns::columnIds;

namespace shots::table {

// Gives an empty string for a column outside the list, and for the column whose id is held in
// m_renameHidden, so the header paints no title beneath the open rename field.
QString NativeShotTableCoordinator::shownTitle(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return QString();
    if (m_renameHidden && m_renameHidden->first == m_columns.at(column).id)
        return QString();
    return m_columns.at(column).title;
}

// The actions run after this method has returned, so they hold a guarded pointer to the
// coordinator and the column's id instead of its index, which a rebuild of the columns could make
// stale.
QList<TableMenuEntry> NativeShotTableCoordinator::headerMenuEntries(int column)
{
    QList<TableMenuEntry> entries;
    if (!m_surface || column < 0 || column >= m_columns.size())
        return entries;
    const QString id = m_columns.at(column).id;
    // An empty list is the sign for no menu: showHeaderMenu returns on it before it ends any
    // editing.
    if (!columnId::isArrangeable(id))
        return entries;
    QPointer<NativeShotTableCoordinator> self(this);
    const std::optional<ProjectCustomColumn> custom = customColumn(id);
    const bool pinned = m_arrangement.pinned.contains(id);
    entries << TableMenuEntry::makeAction(pinned ? L("取消固定") : L("固定到左侧"), [self, id] {
        if (self)
            self->togglePin(id);
    });
    entries << TableMenuEntry::makeDivider();
    entries << TableMenuEntry::makeAction(L("重命名…"), [self, id] {
        if (!self)
            return;
        // Edit rights matter just for custom columns, whose new name goes out through
        // onRenameCustomColumn. The title of a built-in column is stored in the arrangement, so it
        // can be renamed without them.
        if (ids::isCustom(id) && !self->m_inputs.canEdit)
            self->denied();
        else
            self->beginRename(id);
    });
    // Offered when the arrangement holds a title of its own for the column. The empty title goes
    // through applyRename without an opened text, so it takes the same saving path as a typed one.
    if (!ids::isCustom(id) && m_arrangement.titles.contains(id))
        entries << TableMenuEntry::makeAction(L("恢复默认名称"), [self, id] {
            if (self)
                self->applyRename(id, QString());
        });
    entries << TableMenuEntry::makeDivider();
    entries << TableMenuEntry::makeAction(L("隐藏此列"), [self, id] {
        if (self && self->m_inputs.onHideColumn)
            self->m_inputs.onHideColumn(id);
    });
    if (custom) {
        const QString customId = custom->id;
        // Takes a pointer to the callback member, not the callback itself. Both canEdit and the
        // callback are therefore read when the entry is chosen, and a right lost while the menu
        // was open leads to denied().
        auto guarded = [self](std::function<void(const QString &)> NativeShotTableInputs::*callback,
                              const QString &arg) {
            return [self, callback, arg] {
                if (!self)
                    return;
                if (!self->m_inputs.canEdit) {
                    self->denied();
                    return;
                }
                if (self->m_inputs.*callback)
                    (self->m_inputs.*callback)(arg);
            };
        };
        if (custom->type == QLatin1String("select"))
            entries << TableMenuEntry::makeAction(L("编辑选项…"),
                                                  guarded(&NativeShotTableInputs::onEditCustomOptions, customId));
        entries << TableMenuEntry::makeAction(L("删除此列…"),
                                              guarded(&NativeShotTableInputs::onDeleteCustomColumn, customId));
    }
    if (m_inputs.onAddCustomColumn) {
        entries << TableMenuEntry::makeDivider();
        entries << TableMenuEntry::makeAction(L("添加文本列"), [self] {
            if (self && self->m_inputs.onAddCustomColumn)
                self->m_inputs.onAddCustomColumn(QStringLiteral("text"));
        });
        entries << TableMenuEntry::makeAction(L("添加单选列"), [self] {
            if (self && self->m_inputs.onAddCustomColumn)
                self->m_inputs.onAddCustomColumn(QStringLiteral("select"));
        });
    }
    return entries;
}

void NativeShotTableCoordinator::showHeaderMenu(int column)
{
    const QList<TableMenuEntry> entries = headerMenuEntries(column);
    if (entries.isEmpty() || !m_surface)
        return;
    endEditing();
    // The row menu's shot is cleared and the header column remembered by id, so the two menus do
    // not both have a target on record.
    m_rowMenuShot = QUuid();
    m_headerMenuColumn = m_columns.at(column).id;
    m_surface->showMenu(entries, m_surface->cursorPosition());
}

void NativeShotTableCoordinator::togglePin(const QString &id)
{
    if (!columnId::isArrangeable(id) || !m_surface)
        return;
    endEditing();
    // The new order is built from the visible columns with the toggled one taken out. The pinned
    // list must be updated before the count below, which reads it.
    QStringList order = visibleColumnIds();
    order.removeAll(id);
    if (m_arrangement.pinned.contains(id))
        m_arrangement.pinned.removeAll(id);
    else
        m_arrangement.pinned << id;
    // Counts the other visible pinned columns; the toggled column goes in right after that many.
    // With A B C D and A pinned, pinning C gives k = 1 and A C B D. Unpinning A from there leaves
    // C B D, again k = 1, and gives C A B D.
    int k = 0;
    for (const QString &o : std::as_const(order))
        if (m_arrangement.pinned.contains(o))
            ++k;
    order.insert(k, id);
    m_arrangement.order = order;
    TableArrangement::save(m_arrangement, m_projectKey, m_inputs.accountKey, settingsInUse());
    // m_arrangement was changed in place, so the columns are rebuilt from here at once, and the
    // surface reloads after that to draw the new set.
    rebuildColumns(m_showContent);
    m_surface->reloadData();
}

void NativeShotTableCoordinator::beginRename(const QString &id)
{
    if (!m_surface)
        return;
    const int col = columnIndex(id);
    if (col < 0)
        return;
    endEditing();
    // A rename still open on another column is closed and its state reset first; otherwise that
    // column's title would stay blank in the header.
    if (m_renaming) {
        m_surface->closeRenameField();
        m_renaming = false;
        m_renameHidden.reset();
    }
    if (!m_frozenIds.contains(id))
        scrollColumnToVisible(col);
    QRectF r(m_columnX.value(col), 0, m_columns.at(col).width, 38);
    // The rectangle is in content coordinates, while a frozen column stays put in the view, so the
    // scroll offset is added. A frozen column at x 40 with the table scrolled by 200 gets its
    // field at 240.
    if (m_frozenIds.contains(id))
        r.translate(m_hOffset, 0);
    const double inset = columnId::isArrangeable(id) ? 6 : 0;
    const QFontMetricsF fm(tableHeaderFont());
    const double h = std::ceil(fm.ascent() + fm.descent()) + 8;
    const double y = std::round(r.center().y() - h / 2);
    // A 120 wide arrangeable column gets a field of 120 - 6 - 3 = 111, starting 3 to the right of
    // the column's edge. A 40 wide one would get 31 and is raised to the minimum of 40, so the
    // field may reach past a narrow column.
    const double width = std::max(r.width() - inset - 3, 40.0);
    const QRectF frame(r.x() + inset - 3, y, width, h);

    const std::optional<ProjectCustomColumn> custom = customColumn(id);
    QString text;
    if (custom)
        text = custom->name;
    else
        text = m_arrangement.titles.contains(id) ? m_arrangement.titles.value(id) : TableArrangement::defaultTitle(id);
    const QString placeholder = ids::isCustom(id) ? L("列名") : TableArrangement::defaultTitle(id);

    // Must be set before the redraw below, because shownTitle reads it to leave the title out.
    m_renameHidden = qMakePair(id, m_columns.at(col).title);
    m_renaming = true;
    m_surface->redrawHeader();
    QPointer<NativeShotTableCoordinator> self(this);
    // The first callback also passes the text the field opened with, which lets applyRename tell
    // an untouched field from an edit. The second one clears m_renameHidden before it redraws, so
    // that the title is painted again, and hands the focus back to the table.
    m_surface->openRenameField(
        frame, text, placeholder,
        [self, id, opened = text](const QString &value) {
            if (self)
                self->applyRename(id, value, opened);
        },
        [self] {
            if (!self)
                return;
            self->m_renameHidden.reset();
            self->m_renaming = false;
            if (self->m_surface) {
                self->m_surface->redrawHeader();
                self->m_surface->focusTable();
            }
        });
}

// A custom column is renamed through the onRenameCustomColumn callback and never touches the
// arrangement. For other ids a copy of the arrangement is changed and saved. A caller that passes
// no opened text skips the check for an untouched field.
void NativeShotTableCoordinator::applyRename(const QString &id, const QString &title,
                                             const std::optional<QString> &opened)
{
    if (const std::optional<ProjectCustomColumn> custom = customColumn(id)) {
        constexpr qsizetype codePoints = 20 * model::textlimits::codePointsPerCharacter;
        // Trimming comes before cutting, so leading blanks do not use up the 20 characters. The
        // opened text below gets the same treatment, or a long name left alone would look like a
        // change.
        const QString cut = text::graphemePrefix(text::trimWhitespaceAndNewlines(title), 20, codePoints);
        // The title left as the field showed it renames nothing: the column
        // may carry another member's name by now, pulled in while the field
        // was open.
        if (opened && cut == text::graphemePrefix(text::trimWhitespaceAndNewlines(*opened), 20, codePoints))
            return;
        // A title that is empty after trimming is dropped, so a custom column keeps its name.
        if (!cut.isEmpty() && cut != custom->name && m_inputs.onRenameCustomColumn)
            m_inputs.onRenameCustomColumn(custom->id, cut);
        return;
    }
    TableArrangement copy = m_arrangement;
    copy.setTitle(title, id);
    // An unchanged arrangement is not saved, so closing the field without a real change posts no
    // notification.
    if (copy == m_arrangement)
        return;
    // The notification this save posts brings the new title into the table.
    TableArrangement::save(copy, m_projectKey, m_inputs.accountKey, settingsInUse());
}

// The key stays pending until its column is in the table, so this can be called repeatedly while a
// new column is on its way. It is cleared before the timer starts, so further calls do not open
// the field twice.
void NativeShotTableCoordinator::startPendingRename()
{
    if (!m_pendingRenameKey || !m_surface)
        return;
    const QString key = *m_pendingRenameKey;
    if (columnIndex(key) < 0)
        return;
    m_pendingRenameKey.reset();
    QTimer::singleShot(pendingRenameDelayMs, this, [this, key] {
        if (!m_surface)
            return;
        // beginRename reads column positions and widths, so the layout has to be current first. It
        // also looks the key up again and does nothing if the column went away during the delay.
        layoutColumns();
        m_surface->redrawAllRows();
        beginRename(key);
    });
}

} // namespace shots::table
