/*
 * Asks the backend to take the user out of a project, and touches local data only after it has
 * agreed. leaveProject() wraps leave(), keeps a failure until its handler is over, then sorts it
 * by its text into one of three kinds and throws it with a localized reason. The project is held
 * weakly, because it can disappear while the request is under way.
 */
#include "cloudsync/LeaveProjectSync.h"

#include "cloudsync/ProjectSync.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Localization.h"
#include "model/Project.h"

#include <QPointer>

using foundation::L;
using namespace cloudsync::support;

namespace cloudsync {

QCoro::Task<> LeaveProjectSync::leave(SyncContext ctx, QUuid projectId)
{
    co_await requireSession(ctx.backend());
    const QJsonObject args{{QStringLiteral("p_project_id"), idText(projectId)}};
    co_await rpc(ctx, QStringLiteral("leave_project"), args);
}

QCoro::Task<> LeaveProjectSync::leaveProject(SyncContext ctx, model::Project *projectArg)
{
    QPointer<model::Project> project(projectArg);
    if (!project || !project->isLive())
        co_return;
    // Copied before the request, because noteLeft() needs the id even if the project object is
    // gone by then.
    const QUuid projectId = project->remoteId();
    std::exception_ptr failure;
    try {
        co_await leave(ctx, projectId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        ProjectSync::noteLeft(ctx, projectId);
        if (project && project->isLive() && ctx.store) {
            removeProjectHere(*ctx.store, project);
            (void)ctx.store->save();
        }
        co_return;
    }
    logFailure("LeaveProjectSync.leave", failure);
    const QString text = errorTexts(failure).searchText();
    LeaveProjectError::Kind kind = LeaveProjectError::Kind::failed;
    QString reason;
    // The two known refusals are recognised only by these fragments, so one worded differently
    // ends up as Kind::failed.
    if (text.contains(QLatin1String("owner cannot leave"))) {
        kind = LeaveProjectError::Kind::ownerCannotLeave;
        reason = L("项目所有者不能退出自己的项目。");
    } else if (text.contains(QLatin1String("not a project member"))) {
        kind = LeaveProjectError::Kind::onlyThroughTeam;
        reason = L("你是通过团队看到这个项目的，不能单独退出。");
    } else {
        reason = localizedDescription(failure);
    }
    throw LeaveProjectError(kind, reason, backendError(failure));
}

} // namespace cloudsync
