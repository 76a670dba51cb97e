/*
 * Presents the shot table to assistive tools as a tree of table, rows and cells, where only the
 * table has a widget behind it. Rows and cells hold just a row number and a column id and ask the
 * coordinator afresh on each call. They are made when first asked for and registered with Qt; the
 * parent keeps their ids and deletes them, the table its rows and each row its cells. Because a
 * row number may come to mean another shot, notifyTableAccessibilityReset() discards the tree when
 * the table is reset. installTableAccessibility() has to run before Qt first builds an interface
 * for the view.
 */
#include "shots/table/widgets/TableAccessibility.h"

#include "model/Shot.h"
#include "shots/table/CellText.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeShotTableView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QScrollBar>

namespace shots::table {

namespace {

class TableAccessible;

// The view's mapToGlobal() takes content coordinates, so scrolling is its concern. The result is
// rounded outwards: 10.4 to 20.2 covers 10 to 21, so no edge of a cell is lost.
QRect screenRect(NativeShotTableView *view, const QRectF &content)
{
    if (!view)
        return QRect();
    const QPointF topLeft = view->mapToGlobal(content.topLeft());
    return QRectF(topLeft, content.size()).toAlignedRect();
}

// One readable cell: a label, a role and the press of a click.
class CellAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // Both pointers are borrowed. The row deletes its cells and the table its rows, so each
    // outlives the cells below it.
    CellAccessible(TableAccessible *table, QAccessibleInterface *row, int rowIndex, QString columnId)
        : m_table(table)
        , m_row(row)
        , m_rowIndex(rowIndex)
        , m_columnId(std::move(columnId))
    {
    }

    bool isValid() const override;
    // With no QObject behind it, Qt cannot tie the cell to an object's lifetime; it is registered
    // and deleted by id instead.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_row; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = false;
        return s;
    }
    // Qt reaches the press action only through this call. The cast matters because the action
    // interface is the second base: a bare this, returned as void*, would point at the wrong one.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    const QString &columnId() const { return m_columnId; }

private:
    std::optional<CellAccessibility> describe() const;

    TableAccessible *m_table;
    QAccessibleInterface *m_row;
    int m_rowIndex;
    QString m_columnId;
};

// One row: the spoken summary of its shot, and its cells.
class RowAccessible : public QAccessibleInterface
{
public:
    RowAccessible(TableAccessible *table, int row)
        : m_table(table)
        , m_row(row)
    {
    }
    ~RowAccessible() override;

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    // Count, child() and indexOfChild() all go through columns(), so they agree on the numbering.
    int childCount() const override { return int(columns().size()); }
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Row; }
    QAccessible::State state() const override { return {}; }

    int row() const { return m_row; }
    QStringList columns() const;

private:
    TableAccessible *m_table;
    int m_row;
    // Keyed by column id, not position, so a cell object still belongs to its column after columns
    // are moved or hidden.
    mutable QHash<QString, QAccessible::Id> m_cells;
};

// The root of the tree. The view is held weakly, so once it is gone coordinator() returns null,
// and rows and cells answer with empty values instead of reaching into it.
class TableAccessible : public QAccessibleWidget
{
public:
    explicit TableAccessible(NativeShotTableView *view)
        : QAccessibleWidget(view, QAccessible::Table)
        , m_view(view)
    {
    }
    ~TableAccessible() override { clear(); }

    NativeShotTableView *view() const { return m_view; }
    NativeShotTableCoordinator *coordinator() const { return m_view ? m_view->coordinator() : nullptr; }

    int childCount() const override
    {
        NativeShotTableCoordinator *c = coordinator();
        return c ? c->rowCount() : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const auto it = m_rows.constFind(index);
        // An id whose interface Qt has already dropped yields null; a new row is then made and
        // replaces the entry.
        if (it != m_rows.constEnd())
            if (QAccessibleInterface *iface = QAccessible::accessibleInterface(*it))
                return iface;
        auto *row = new RowAccessible(const_cast<TableAccessible *>(this), index);
        // Registering hands the row to Qt's cache, where it stays until clear() deletes it by this
        // id.
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (const auto *row = dynamic_cast<const RowAccessible *>(child))
            return row->row();
        return -1;
    }
    // Only the height decides. A point 40 below the viewport's top, with the rows scrolled by 640,
    // asks for the row at 680; a negative answer means there is no row there.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        NativeShotTableCoordinator *c = coordinator();
        if (!c || !m_view)
            return nullptr;
        const QPoint local = m_view->viewport()->mapFromGlobal(QPoint(x, y));
        const double contentY = local.y() + m_view->verticalScrollBar()->value();
        const int row = c->rowAt(contentY);
        return row >= 0 ? child(row) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        return QAccessibleWidget::text(t);
    }

    // Deleting a row runs its destructor, which deletes its cells as well. Pointers to rows or
    // cells obtained earlier are dead after this; the next child() call builds new ones.
    void clear()
    {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

private:
    QPointer<NativeShotTableView> m_view;
    mutable QHash<int, QAccessible::Id> m_rows;
};

// ---- cell ---------------------------------------------------------------------------------------

bool CellAccessible::isValid() const
{
    // Says only that the view still exists. If the row has no shot any more, describe() finds
    // nothing, and the cell reports an empty name and the plain cell role.
    return m_table->coordinator() != nullptr;
}

QWindow *CellAccessible::window() const
{
    return m_table->window();
}

// Worked out on each call, so label and role follow edits to the shot. The custom column is a
// local copy, and the pointer to it is good only during the call.
std::optional<CellAccessibility> CellAccessible::describe() const
{
    NativeShotTableCoordinator *c = m_table->coordinator();
    const model::Shot *shot = c ? c->shot(m_rowIndex) : nullptr;
    if (!shot)
        return std::nullopt;
    const std::optional<model::ProjectCustomColumn> custom = c->customColumn(m_columnId);
    return cellAccessibility(*shot, m_columnId, custom ? &*custom : nullptr);
}

QString CellAccessible::text(QAccessible::Text t) const
{
    // Only the name is offered; a description, value or help text comes back empty.
    if (t != QAccessible::Name)
        return QString();
    const std::optional<CellAccessibility> d = describe();
    return d ? d->label : QString();
}

QAccessible::Role CellAccessible::role() const
{
    const std::optional<CellAccessibility> d = describe();
    if (!d)
        return QAccessible::Cell;
    switch (d->role) {
    case CellRole::Button:
        return QAccessible::Button;
    case CellRole::PopUpButton:
        return QAccessible::ButtonMenu;
    case CellRole::Cell:
        break;
    }
    return QAccessible::Cell;
}

QRect CellAccessible::rect() const
{
    NativeShotTableCoordinator *c = m_table->coordinator();
    if (!c)
        return QRect();
    // The column's index is looked up from its id each time, so the rectangle follows a changed
    // column order.
    return screenRect(m_table->view(), c->cellFrame(c->columnIndex(m_columnId), m_rowIndex));
}

void CellAccessible::doAction(const QString &name)
{
    // Pressing a cell is a click on it; without the table nothing happens.
    if (name != pressAction())
        return;
    if (NativeShotTableCoordinator *c = m_table->coordinator())
        c->activateCell(m_rowIndex, m_columnId);
}

// ---- row -------------------------------------------------------------------------------------------

RowAccessible::~RowAccessible()
{
    // Cells point back to this row, so they have to go before it does.
    for (QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
}

bool RowAccessible::isValid() const
{
    NativeShotTableCoordinator *c = m_table->coordinator();
    // A table that shrank leaves rows past its end: with 12 rows, numbers 0 to 11 are valid and 12
    // is not.
    return c && m_row < c->rowCount();
}

QWindow *RowAccessible::window() const
{
    return m_table->window();
}

QAccessibleInterface *RowAccessible::parent() const
{
    return m_table;
}

// Lists the columns that have something to say for this shot, so the list can differ from row to
// row. A child's index is a position in this list, not a table column: with lead, num and thumb,
// num is 0 if it has a description.
QStringList RowAccessible::columns() const
{
    QStringList out;
    NativeShotTableCoordinator *c = m_table->coordinator();
    const model::Shot *shot = c ? c->shot(m_row) : nullptr;
    if (!shot)
        return out;
    for (const TableColumnInfo &col : c->columns()) {
        if (col.id == columnId::lead() || col.id == columnId::spacer())
            continue;
        const std::optional<model::ProjectCustomColumn> custom = c->customColumn(col.id);
        if (cellAccessibility(*shot, col.id, custom ? &*custom : nullptr))
            out << col.id;
    }
    return out;
}

QAccessibleInterface *RowAccessible::child(int index) const
{
    const QStringList cols = columns();
    if (index < 0 || index >= cols.size())
        return nullptr;
    const QString &id = cols.at(index);
    const auto it = m_cells.constFind(id);
    // Reuses the registered cell as long as Qt still knows it, so repeated questions get the same
    // object.
    if (it != m_cells.constEnd())
        if (QAccessibleInterface *iface = QAccessible::accessibleInterface(*it))
            return iface;
    auto *cell = new CellAccessible(m_table, const_cast<RowAccessible *>(this), m_row, id);
    m_cells.insert(id, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

// A cell whose column is no longer listed gives -1, as does an interface that is not a cell.
int RowAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (const auto *cell = dynamic_cast<const CellAccessible *>(child))
        return int(columns().indexOf(cell->columnId()));
    return -1;
}

// Tests the cells' own screen rectangles in column order and takes the first hit, so the answer
// agrees with rect(). A point over a column that is not listed finds nothing.
QAccessibleInterface *RowAccessible::childAt(int x, int y) const
{
    for (int i = 0; i < childCount(); ++i)
        if (QAccessibleInterface *c = child(i); c && c->rect().contains(x, y))
            return c;
    return nullptr;
}

QString RowAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name)
        return QString();
    NativeShotTableCoordinator *c = m_table->coordinator();
    if (!c)
        return QString();
    return c->rowAccessibilityLabel(m_row).value_or(QString());
}

QRect RowAccessible::rect() const
{
    NativeShotTableCoordinator *c = m_table->coordinator();
    if (!c)
        return QRect();
    return screenRect(m_table->view(), c->rowRect(m_row));
}

// Qt tries factories with the class names of an object, so null has to be returned for all others.
// The text must equal the class's full name with its namespaces; after a rename the view would
// fall back to the plain widget interface. Qt owns the returned object.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("shots::table::NativeShotTableView") && object && object->isWidgetType())
        if (auto *view = qobject_cast<NativeShotTableView *>(object))
            return new TableAccessible(view);
    return nullptr;
}

} // namespace

void installTableAccessibility()
{
    // Later calls do nothing, so each place that makes a view may call this.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

void notifyTableAccessibilityReset(NativeShotTableView *view)
{
    if (!view)
        return;
    // The query builds the view's interface if there is none yet. The cast gives null for a
    // missing or foreign interface, and clearing is then skipped.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view);
    if (auto *table = dynamic_cast<TableAccessible *>(iface))
        table->clear();
    // The rows are dropped even when no assistive tool is active, since they may have been made
    // earlier. The event comes after clear(), because a listener may ask for children at once and
    // must get new ones.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(view, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace shots::table
