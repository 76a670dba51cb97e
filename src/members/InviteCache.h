#pragma once

// The invite links of each project as they were last loaded, shared by the
// members view (which fills it after each load and starts from it) and the
// main window (which loads a project's links ahead when it is opened).
// Process-wide, main thread; keyed by the project's remote id. Emptied when
// the account signs out.

#include "cloudsync/InviteSync.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <optional>

namespace members {

class InviteCache
{
public:
    static InviteCache &instance();

    bool contains(const QUuid &projectId) const { return m_lists.contains(projectId); }
    std::optional<QList<cloudsync::InviteSync::ManagedInvite>> invites(const QUuid &projectId) const;
    void store(const QUuid &projectId, const QList<cloudsync::InviteSync::ManagedInvite> &invites);
    void clear() { m_lists.clear(); }

private:
    QHash<QUuid, QList<cloudsync::InviteSync::ManagedInvite>> m_lists;
};

} // namespace members
