#pragma once

// Where the shot workspace leaves its active filter for the share sheet: the
// one process-wide scope of exports. While a filter is active the share
// sheet exports the filtered and sorted shots, otherwise all of them.
//
// The scope remembers the project it was set for and answers only for that
// project; the workspace clears it when its filter is cleared, when it
// switches project and when it closes (ShotFilterController does all three),
// so an export never silently holds a subset.

#include "shots/columns/ShotFilterState.h"

#include <QList>
#include <QUuid>
#include <optional>

namespace model {
class Project;
class Shot;
} // namespace model

namespace shots::columns {

class ExportScope
{
public:
    static ExportScope &instance();

    // The active filter left by the workspace, or none.
    const std::optional<ShotFilterState> &filter() const { return m_filter; }
    // The project it was set for (null when none).
    QUuid projectId() const { return m_projectId; }

    // Keeps the filter for the project when it is active, else clears.
    void set(const ShotFilterState &state, const QUuid &projectId);
    void clear();

    // The shots to export of a project: the filtered and sorted shots while
    // a filter is set for that project, else none (all shots).
    std::optional<QList<model::Shot *>> shotsFor(const model::Project *project) const;

private:
    ExportScope() = default;
    std::optional<ShotFilterState> m_filter;
    QUuid m_projectId;
};

} // namespace shots::columns
