#pragma once

// The filter of a shot workspace: its ShotFilterState, the project it
// filters, what the filter panel shows (counts, tag choices, select columns)
// and the export scope it leaves for the share sheet.
//
// The export scope follows the state while the workspace is open (the
// filter while it is active, nothing otherwise). A switch to another project
// starts that project from the default filter, and closing the workspace
// (or destroying the controller) clears the scope.

#include "shots/columns/ShotFilterState.h"

#include "model/ProjectCustomColumn.h"

#include <QObject>
#include <QPointer>

#include "model/Project.h"
#include "model/Shot.h"

namespace shots::columns {

class ShotFilterController : public QObject
{
    Q_OBJECT
public:
    explicit ShotFilterController(QObject *parent = nullptr);
    ~ShotFilterController() override;

    model::Project *project() const { return m_project; }
    void setProject(model::Project *project);

    const ShotFilterState &state() const { return m_state; }
    void setState(const ShotFilterState &state);
    // "清除筛选": the default state.
    void clear();
    bool isActive() const { return m_state.isActive(); }

    // The workspace is on screen (publishes the scope) / leaves it (clears it).
    void open();
    void close();
    bool isOpen() const { return m_open; }

    // The project's ordered shots through the filter.
    QList<model::Shot *> shots() const;
    qint64 resultCount() const;
    qint64 totalCount() const;
    // Every tag of the project's shots, case-insensitive duplicates merged,
    // most used first.
    QStringList availableTags() const;
    // The project's active select columns that have at least one option.
    QList<model::ProjectCustomColumn> selectColumns() const;

Q_SIGNALS:
    void stateChanged();
    void projectChanged();
    // The project's shots or columns changed (at most once per event-loop
    // turn): counts, tag choices and columns may differ.
    void contentsChanged();

private:
    void publish();
    void watch();
    void scheduleContentsChanged();

    QPointer<model::Project> m_project;
    ShotFilterState m_state;
    bool m_open = false;
    bool m_contentsScheduled = false;
    QList<QMetaObject::Connection> m_watch;
};

} // namespace shots::columns
