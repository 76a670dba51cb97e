/*
 * Holds one list of invite links per project id for the whole process; storing a list replaces the
 * project's earlier one.
 */
#include "members/InviteCache.h"

namespace members {

InviteCache &InviteCache::instance()
{
    static InviteCache cache;
    return cache;
}

std::optional<QList<cloudsync::InviteSync::ManagedInvite>> InviteCache::invites(const QUuid &projectId) const
{
    const auto it = m_lists.constFind(projectId);
    // No entry is not the same as no links: a project loaded without links gives an empty list.
    if (it == m_lists.constEnd())
        return std::nullopt;
    return *it;
}

void InviteCache::store(const QUuid &projectId, const QList<cloudsync::InviteSync::ManagedInvite> &invites)
{
    m_lists.insert(projectId, invites);
}

} // namespace members
