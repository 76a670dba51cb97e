// The columns of the shot table: which ones show, in what order and under
// what titles (the project's stored arrangement, reloaded when another
// table changes it), and moving a column by dragging its header.

#include "shots/table/NativeShotTableCoordinator.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "shots/columns/ColumnIds.h"
#include "shots/table/CellText.h"
#include "shots/table/ColumnSet.h"

using namespace foundation;
using model::ProjectCustomColumn;
using model::Shot;

namespace shots::table {

QStringList NativeShotTableCoordinator::visibleColumnIds() const
{
    // The namespace must be spelled out: inside the class a bare visibleColumnIds would find this
    // member, which takes no arguments, and hide the free function.
    return shots::table::visibleColumnIds(m_builtins, m_customColumns, m_showThumbnail, m_showContent, m_arrangement);
}

// Builds m_columns from scratch in a fixed frame: lead, shot number, the arranged columns, trail,
// spacer. Positions and widths are worked out once the list is complete, and the surface is told
// last, so it finds finished columns.
void NativeShotTableCoordinator::rebuildColumns(bool showContent)
{
    if (!m_surface)
        return;
    // Stored before the loop below, because visibleColumnIds() reads m_showContent; set later, the
    // columns would follow the previous choice.
    m_showContent = showContent;
    m_columns.clear();
    auto add = [this](const QString &id, const QString &title) {
        TableColumnInfo c;
        c.id = id;
        c.title = title;
        c.width = 60;
        const WidthLimits limits = widthLimits(id, m_ratio);
        c.minWidth = limits.min;
        c.maxWidth = limits.max;
        c.resizable = columnId::isSizable(id);
        c.leadingInset = columnId::isArrangeable(id) ? 6 : 0;
        m_columns << c;
    };
    add(columnId::lead(), QString());
    add(columnId::num(), L("镜号"));
    for (const QString &id : visibleColumnIds()) {
        QString title;
        // A custom column shows its own name even if the arrangement holds a title for its id.
        // Stored titles, and then the default ones, serve the remaining columns.
        if (const std::optional<ProjectCustomColumn> c = customColumn(id))
            title = c->name;
        else
            title = m_arrangement.titles.contains(id) ? m_arrangement.titles.value(id)
                                                      : TableArrangement::defaultTitle(id);
        add(id, title);
    }
    add(columnId::trail(), QString());
    add(columnId::spacer(), QString());
    recomputeColumnX();
    invalidateAutoWidths();
    layoutColumns();
    m_surface->layoutChanged();
    // A column another member deleted takes its open rename field with it:
    // the field would stay over whichever header took the column's place.
    if (m_renaming && m_renameHidden && columnIndex(m_renameHidden->first) < 0) {
        m_surface->closeRenameField();
        m_renaming = false;
        m_renameHidden.reset();
        m_surface->redrawHeader();
    }
    startPendingRename();
}

void NativeShotTableCoordinator::loadColumnPreferences(const QUuid &projectId)
{
    // A call for the project already loaded returns early and leaves the arrangement in memory as
    // it is. The key is replaced before loadWidths() runs, since that reads m_projectKey.
    const QString key = text::uuidLower(projectId);
    if (key == m_projectKey)
        return;
    m_projectKey = key;
    m_arrangement = TableArrangement::load(key, m_inputs.accountKey, settingsInUse());
    loadWidths();
}

void NativeShotTableCoordinator::loadWidths()
{
    m_prefs = loadWidthPreferences(settingsInUse(), m_projectKey, m_ratio);
}

void NativeShotTableCoordinator::arrangementChanged(const QVariant &object)
{
    // The type is checked before the text because QVariant::toString() also converts other types,
    // and a notification carrying something else must not pass for a project key.
    if (!m_surface || object.metaType() != QMetaType::fromType<QString>() || object.toString() != m_projectKey)
        return;
    const TableArrangement loaded = TableArrangement::load(m_projectKey, m_inputs.accountKey, settingsInUse());
    // An arrangement equal to the one in use ends here, so an open editor is not closed and the
    // table not reloaded for nothing.
    if (loaded == m_arrangement)
        return;
    endEditing();
    m_arrangement = loaded;
    rebuildColumns(m_showContent);
    m_surface->reloadData();
}

// Answers two questions. With a negative target it tells whether the column can be dragged at all;
// with a real one, whether it may land there. Pinned and unpinned columns don't mix: with only A
// pinned, B cannot be dropped on A.
bool NativeShotTableCoordinator::shouldReorderColumn(int from, int to) const
{
    if (from < 0 || from >= m_columns.size() || !columnId::isArrangeable(m_columns.at(from).id))
        return false;
    if (to < 0)
        return true;
    if (to >= m_columns.size() || !columnId::isArrangeable(m_columns.at(to).id))
        return false;
    const bool a = m_arrangement.pinned.contains(m_columns.at(from).id);
    const bool b = m_arrangement.pinned.contains(m_columns.at(to).id);
    return a == b;
}

void NativeShotTableCoordinator::columnDidMove(int from, int to)
{
    // The negative target is refused separately, since shouldReorderColumn accepts it as a
    // question while QList::move needs a valid index.
    if (!m_surface || !shouldReorderColumn(from, to) || to < 0 || from == to)
        return;
    m_columns.move(from, to);
    recomputeColumnX();
    QStringList order;
    for (const TableColumnInfo &c : std::as_const(m_columns))
        if (columnId::isArrangeable(c.id))
            order << c.id;
    // visibleColumnIds() still answers from the old arrangement here, so this compares the dragged
    // order with the stored one and saves only a real change.
    if (order != visibleColumnIds()) {
        m_arrangement.order = order;
        TableArrangement::save(m_arrangement, m_projectKey, m_inputs.accountKey, settingsInUse());
        QList<ShotColumn> builtins;
        // The built-in columns are picked out of the new order by prefix: "col.size" gives "size"
        // after mid(4). Arrangeable columns without the prefix count in the saved order but not in
        // this list.
        for (const QString &id : std::as_const(order))
            if (id.startsWith(QLatin1String("col.")))
                if (const std::optional<ShotColumn> c = ShotColumn::fromRawValue(id.mid(4)))
                    builtins << *c;
        if (builtins != m_builtins) {
            m_builtins = builtins;
            if (m_inputs.onColumnOrderChange)
                m_inputs.onColumnOrderChange(builtins);
        }
    }
    Q_EMIT rowImagesInvalidated();
    layoutColumns();
    repositionEditor();
    repositionUploadSpinner();
    m_surface->layoutChanged();
}

QList<ShotColumn> NativeShotTableCoordinator::hiddenColumnsWithContent(const Shot &shot) const
{
    return shots::table::hiddenColumnsWithContent(shot, m_builtins);
}

} // namespace shots::table
