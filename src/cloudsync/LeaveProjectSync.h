#pragma once

// Leaving a project the user is a member of.
//
// leave() takes the signed-in user out of the project's members on the
// backend and throws its failure unchanged. leaveProject() is what the leave
// confirmation does: leave, then remove the project from this machine; a
// failure keeps the project and is thrown as a LeaveProjectError whose text
// says why (the owner cannot leave; a project seen only through its team
// cannot be left on its own; anything else with its reason), and is printed
// as "LeaveProjectSync.leave error: ...".

#include "cloudsync/SyncContext.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

namespace model { class Project; }

namespace cloudsync {

class LeaveProjectSync
{
public:
    static QCoro::Task<> leave(SyncContext ctx, QUuid projectId);
    static QCoro::Task<> leaveProject(SyncContext ctx, model::Project *project);
};

} // namespace cloudsync
