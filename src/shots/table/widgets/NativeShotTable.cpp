/*
 * Builds the shot table out of its row model, coordinator and view, and passes the workspace's
 * calls on to them. The store and filter go to the model, inputs and the card host to the
 * coordinator, and pasting to the view. The coordinator is built on the model and the view on the
 * coordinator, so they are made in that order.
 */
#include "shots/table/widgets/NativeShotTable.h"

#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeShotTableView.h"

#include "store/Store.h"

#include <QPointer>
#include <QVBoxLayout>

namespace shots::table {

NativeShotTable::NativeShotTable(QWidget *parent)
    : QWidget(parent)
    , m_rows(new ShotTableModel(this))
    , m_coordinator(new Coordinator(m_rows, this))
    , m_view(new NativeShotTableView(m_coordinator, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Focus given to this widget goes to the view, which handles it.
    setFocusProxy(m_view);
}

NativeShotTable::~NativeShotTable()
{
    // The view goes first: it dismantles the edit and the menus it holds.
    delete m_view;
    m_view = nullptr;
}

void NativeShotTable::setStore(store::Store *store)
{
    m_rows->setStore(store);
}

void NativeShotTable::setFilterState(const columns::ShotFilterState &state)
{
    m_rows->setFilterState(state);
}

void NativeShotTable::update(const Inputs &inputs)
{
    // The model gets its project before the coordinator works with the inputs, and only when it
    // differs from the current one.
    if (m_rows->project() != inputs.project.data())
        m_rows->setProject(inputs.project);
    m_coordinator->update(inputs);
}

void NativeShotTable::setCardHost(ShotCardHost *host)
{
    m_coordinator->setCardHost(host);
}

bool NativeShotTable::canPaste() const
{
    return m_view && m_view->canPaste();
}

void NativeShotTable::paste()
{
    if (m_view)
        m_view->paste();
}

NativeShotTable::Factory NativeShotTable::factory(store::Store *store)
{
    // The factory may be kept longer than the store lives; the pointer then turns null instead of
    // dangling.
    QPointer<store::Store> context(store);
    return [context](QWidget *parent) -> QWidget * {
        auto *table = new NativeShotTable(parent);
        table->setStore(context);
        return table;
    };
}

QList<TableMenuEntry> NativeShotTable::fromUiEntries(const QList<ui::MenuEntry> &entries)
{
    QList<TableMenuEntry> out;
    for (const ui::MenuEntry &e : entries) {
        switch (e.kind) {
        case ui::MenuEntry::Kind::Divider:
            out << TableMenuEntry::makeDivider();
            break;
        case ui::MenuEntry::Kind::Submenu:
            // Submenus are converted by the same function, to whatever depth they are nested.
            out << TableMenuEntry::makeSubmenu(e.title, fromUiEntries(e.submenu));
            break;
        case ui::MenuEntry::Kind::Action:
            out << TableMenuEntry::makeAction(e.title, e.action, e.destructive);
            break;
        }
    }
    return out;
}

} // namespace shots::table

#include "moc_NativeShotTable.cpp"
