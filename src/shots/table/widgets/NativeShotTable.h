#pragma once

// The shot table of a project's shot area: the widget the shot workspace
// places. It owns the rows (a ShotTableModel over the store), the table's
// coordinator and its view.
//
//   auto *table = new shots::table::NativeShotTable(area);
//   table->setStore(&store);
//   table->setFilterState(filter.state());          // the rows it lists
//   NativeShotTableInputs in;
//   in.project = project; in.columns = layout.visibleColumns(); ...
//   in.menu = [](Shot *s) { return NativeShotTable::fromUiEntries(rowMenu(s)); };
//   table->update(in);                              // again whenever an input changes
//
// The workspace hands in the row menu (inputs.menu), the refusal message
// (inputs.onDenied), the custom-column actions and the shot card
// (setCardHost); everything that writes is guarded by inputs.canEdit and
// inputs.canStatus.

#include "shots/columns/ShotFilterState.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "ui/theme/ContextMenu.h"

#include <QWidget>

namespace store { class Store; }

namespace shots::table {

class NativeShotTableView;
class ShotTableModel;

class NativeShotTable : public QWidget
{
    Q_OBJECT
public:
    using Coordinator = NativeShotTableCoordinator;
    using Inputs = NativeShotTableInputs;

    explicit NativeShotTable(QWidget *parent = nullptr);
    ~NativeShotTable() override;

    ShotTableModel *rows() const { return m_rows; }
    Coordinator *coordinator() const { return m_coordinator; }
    NativeShotTableView *view() const { return m_view; }

    void setStore(store::Store *store);
    void setFilterState(const columns::ShotFilterState &state);
    // Carries the inputs into the table (rebuild, reload or redraw as needed).
    void update(const Inputs &inputs);
    void setCardHost(ShotCardHost *host);

    // The Paste command of the window's menu: enabled while a shot's
    // thumbnail was clicked last and nothing is being added.
    bool canPaste() const;
    void paste();

    static QList<TableMenuEntry> fromUiEntries(const QList<ui::MenuEntry> &entries);

    // The hook the shot workspace places its table through: the application
    // wires the factory in, so the workspace never links this library. The
    // widget it makes is a NativeShotTable over `store`; the workspace feeds
    // it with update() (through a qobject_cast) as its inputs change.
    using Factory = std::function<QWidget *(QWidget *parent)>;
    static Factory factory(store::Store *store);

private:
    ShotTableModel *m_rows;
    Coordinator *m_coordinator;
    NativeShotTableView *m_view;
};

} // namespace shots::table
