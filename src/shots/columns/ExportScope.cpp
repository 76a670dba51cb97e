/*
 * Keeps a filter and its project id as a pair that is set and cleared together, and applies the
 * filter only to the project with that id.
 */
#include "shots/columns/ExportScope.h"

#include "model/Project.h"
#include "model/Shot.h"

namespace shots::columns {

ExportScope &ExportScope::instance()
{
    static ExportScope scope;
    return scope;
}

void ExportScope::set(const ShotFilterState &state, const QUuid &projectId)
{
    if (!state.isActive() || projectId.isNull()) {
        clear();
        return;
    }
    m_filter = state;
    m_projectId = projectId;
}

void ExportScope::clear()
{
    m_filter.reset();
    m_projectId = QUuid();
}

std::optional<QList<model::Shot *>> ExportScope::shotsFor(const model::Project *project) const
{
    // No value means no filter applies; an empty list means it matched nothing.
    if (!m_filter || !project || project->remoteId() != m_projectId)
        return std::nullopt;
    return m_filter->apply(project->orderedShots());
}

} // namespace shots::columns
