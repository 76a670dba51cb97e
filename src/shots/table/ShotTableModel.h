#pragma once

// The rows of the shot table: the live shots of one project that pass the
// shot filter, in its order (shot order by default). An item model over the
// store's row signals: a change of a shot costs one row insertion, removal,
// move or dataChanged(), never a reload of the list.
//
//   ShotTableModel rows;
//   rows.setStore(&store);
//   rows.setProject(project);
//   rows.setFilterState(filterController.state());   // re-filters row by row

#include "shots/columns/ShotFilterState.h"
#include "model/Project.h"
#include "store/ObjectModel.h"

#include <QPointer>
#include <QUuid>
#include <memory>

namespace model {
class Project;
class Shot;
} // namespace model

namespace shots::table {

class ShotTableModel : public store::ObjectModel
{
    Q_OBJECT
public:
    explicit ShotTableModel(QObject *parent = nullptr);
    ~ShotTableModel() override;

    model::Project *project() const { return m_project; }
    void setProject(model::Project *project);

    const columns::ShotFilterState &filterState() const { return m_state; }
    void setFilterState(const columns::ShotFilterState &state);
    // The filter shows less than all shots or another order.
    bool filterActive() const { return m_state.isActive(); }

    model::Shot *shotAt(int row) const;
    QList<model::Shot *> shots() const;

private:
    void prepare();
    void projectColumnsChanged();
    bool shows(const model::Shot *shot);

    QPointer<model::Project> m_project;
    columns::ShotFilterState m_state;
    std::unique_ptr<columns::PreparedShotFilter> m_prepared;
    QMetaObject::Connection m_projectWatch;
    // The edited shot kept listed since another member's values merged into
    // it would have filtered it out; null when none.
    QUuid m_keptWhileEdited;
};

} // namespace shots::table
