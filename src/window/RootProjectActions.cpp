// RootController's project actions: what the home page, the library, the
// shot workspace and the sheets ask for (open, edit, share, copy the client
// link, team placement and visibility, new teams), and removing a project
// (delete, leave, take out of its team).

#include "window/RootController.h"

#include "cloudsync/InviteSync.h"
#include "cloudsync/LeaveProjectSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/SyncContext.h"
#include "cloudsync/SyncErrors.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/RoleTag.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "projects/AccessRules.h"
#include "window/InviteLinks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

using namespace model;
using namespace cloudsync;
using foundation::L;

namespace window {

// ---------------------------------------------------------------- home and library

void RootController::openProject(Project *project)
{
    setSelectedProject(project);
}

void RootController::viewAll()
{
    setLanding(Landing::Library);
}

void RootController::openMention(const QUuid &projectId, const QUuid &shotId)
{
    for (Project *p : projects()) {
        if (p->remoteId() != projectId)
            continue;
        for (Shot *s : p->shots()) {
            if (s->isLive() && s->remoteId() == shotId) {
                setSelectedProject(p);
                setCommentShot(s);
                return;
            }
        }
        return;
    }
}

void RootController::editProject(Project *project)
{
    if (project && effectivePermission(project) >= PermissionLevel::canEdit)
        setEditingProject(project);
}

void RootController::moveProjectToTeam(Project *project)
{
    setTeamTransferProject(project);
}

void RootController::requestDelete(Project *project)
{
    setProjectPendingDelete(project);
}

void RootController::requestLeave(Project *project)
{
    setProjectPendingLeave(project);
}

void RootController::requestRemoveFromTeam(Project *project)
{
    setProjectPendingTeamRemoval(project);
}

void RootController::shareProject(Project *project)
{
    setSelectedProject(project);
    setShowShare(true);
}

void RootController::openPermission(Project *project)
{
    setPermissionProject(project);
}

void RootController::switchWorkspace(const QString &teamId)
{
    setActiveTeamId(teamId);
    setSelectedProject(nullptr);
    setLanding(Landing::Library);
}

void RootController::createTeam()
{
    setShowCreateTeam(true);
}

void RootController::manageTeamMembers()
{
    if (activeTeam())
        setShowTeamMembers(true);
}

void RootController::joinProject()
{
    setShowJoinProject(true);
}

void RootController::openTeamSettings()
{
    if (activeTeam())
        setShowTeamSettings(true);
}

void RootController::copyLink(Project *project)
{
    if (project && canManageProject(project))
        copyClientLink(project);
}

QCoro::Task<> RootController::copyClientLink(Project *projectArg)
{
    QPointer<RootController> self(this);
    QPointer<Project> project(projectArg);
    const QDateTime expires = QDateTime::currentDateTime().addDays(7).toUTC();
    std::optional<QString> link;
    try {
        const InviteSync::ProjectInvite invite = co_await InviteSync::createInvite(
            syncContext(), project, PermissionLevel::viewOnly, RoleTag::other, expires);
        link = InviteSync::inviteURL(invite).toString();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!link) {
        showToast([] { return L("链接生成失败"); });
        co_return;
    }
    if (m_setClipboardText) {
        m_setClipboardText(*link);
    } else if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        app->clipboard()->clear();
        app->clipboard()->setText(*link);
    }
    markInviteLinkHandled(*link, *m_settings);
    showToast([] { return L("已复制客户链接"); });
}

void RootController::toggleVisibility(Project *projectArg)
{
    QPointer<Project> project(projectArg);
    if (!project || !(canManageProject(project) || teamRoleAllowsManagement(project)))
        return;
    const QUuid teamId = QUuid::fromString(project->teamId().value_or(QString()));
    if (teamId.isNull())
        return;
    const ProjectVisibility old = project->visibility();
    const ProjectVisibility now =
        old == ProjectVisibility::team ? ProjectVisibility::restricted : ProjectVisibility::team;
    project->setVisibilityRawValue(now.rawValue());
    project->setVisibilityLocalEditAt(QDateTime::currentDateTimeUtc());
    saveStore("RootView.toggleVisibility");
    QPointer<RootController> self(this);
    [](QPointer<RootController> self, QPointer<Project> project, QUuid teamId, ProjectVisibility now,
       ProjectVisibility old, SyncContext ctx) -> QCoro::Task<> {
        try {
            co_await TeamSync::setProjectVisibility(ctx, project, teamId, now);
            co_return;
        } catch (...) {
        }
        if (!self || !project || !project->isLive() || project->visibility() != now)
            co_return;
        project->setVisibilityRawValue(old.rawValue());
        project->setVisibilityLocalEditAt(std::nullopt);
        self->saveStore("RootView.toggleVisibility");
        self->showToast([] { return L("可见性修改失败"); });
    }(self, project, teamId, now, old, syncContext());
}

// ---------------------------------------------------------------- shot workspace

void RootController::openComments(Shot *shot)
{
    setCommentShot(shot);
}

void RootController::exportFiltered()
{
    setShowShare(true);
}

// ---------------------------------------------------------------- sheets

void RootController::projectCreated(Project *project)
{
    setSelectedProject(project);
    if (Team *team = activeTeam())
        assignToActiveTeam(project, team->remoteId());
}

QCoro::Task<> RootController::assignToActiveTeam(Project *projectArg, QUuid teamId)
{
    QPointer<RootController> self(this);
    QPointer<Project> project(projectArg);
    try {
        co_await TeamSync::assignProjectToTeam(syncContext(), project, teamId);
    } catch (const TeamAssignmentError &e) {
        // The project is back where it was (saved); the user learns why,
        // in the language of the moment.
        if (self)
            self->showToast([e] { return e.errorDescription(); });
    } catch (...) {
    }
}

void RootController::teamCreated(const QUuid &teamId)
{
    setActiveTeamId(foundation::text::uuidText(teamId));
    setSelectedProject(nullptr);
    setLanding(Landing::Library);
    setShowCreateTeam(false);
}

void RootController::teamTransferred(Team *team)
{
    setTeamTransferProject(nullptr);
    if (team)
        setActiveTeamId(projects::AccessRules::teamIdText(team));
    setSelectedProject(nullptr);
    setLanding(Landing::Library);
}

void RootController::transferWantsNewTeam()
{
    setTeamTransferProject(nullptr);
    QTimer::singleShot(createTeamDelayMs, this, [this] { setShowCreateTeam(true); });
}

void RootController::teamGone(const QString &teamId)
{
    if (activeTeamId() != teamId)
        return;
    setShowTeamSettings(false);
    setActiveTeamId(QString());
}

// ---------------------------------------------------------------- removal

void RootController::confirmDelete(Project *project)
{
    if (!project || !project->isLive())
        return;
    if (!project->isOwnedBy(userId())) {
        showToast([] { return L("只有项目所有者可以删除整个项目"); });
        return;
    }
    setSelectedProject(nullptr);
    setSelectedShot(nullptr);
    // The project leaves the store at once with a pending-deletion record;
    // the backend's answer settles the record (a refusal brings the project
    // back and says why in the sync status). A project that came back left
    // its shots, members and shoot days behind with it: they are pulled
    // again at once, not at the next full refresh.
    [](QPointer<RootController> self, SyncContext ctx, Project *project) -> QCoro::Task<> {
        const QUuid id = project->remoteId();
        co_await ProjectSync::deleteProject(ctx, project);
        if (!self)
            co_return;
        for (Project *p : self->projects()) {
            if (p->isLive() && p->remoteId() == id) {
                co_await self->refreshProject(id);
                co_return;
            }
        }
    }(this, syncContext(), project);
    // The deletion and its record were saved inside; a failure is reported.
    saveStore("RootView.confirmDelete");
}

QCoro::Task<> RootController::confirmLeave(Project *projectArg)
{
    QPointer<RootController> self(this);
    QPointer<Project> project(projectArg);
    if (!project || !project->isLive())
        co_return;
    const bool wasOpen = m_selectedProject == project;
    if (wasOpen) {
        setSelectedProject(nullptr);
        setSelectedShot(nullptr);
    }
    // How the failure is told, worded when the toast is read.
    std::function<QString()> failure;
    try {
        co_await LeaveProjectSync::leaveProject(syncContext(), project);
    } catch (const SyncError &) {
        failure = [e = std::current_exception()] {
            try {
                std::rethrow_exception(e);
            } catch (const SyncError &error) {
                return error.errorDescription();
            } catch (...) {
            }
            return L("退出项目失败");
        };
    } catch (...) {
        failure = [] { return L("退出项目失败"); };
    }
    if (!self)
        co_return;
    if (!failure)
        saveStore("RootView.confirmLeave");
    // Its own card (closed when it was confirmed); another project's card,
    // asked for while the answer was on its way, stays.
    if (m_projectPendingLeave == project)
        setProjectPendingLeave(nullptr);
    if (failure) {
        showToast(failure);
        // The project stays; it opens again when it was open.
        if (wasOpen && project && project->isLive())
            setSelectedProject(project);
    }
}

QCoro::Task<> RootController::confirmRemoveFromTeam(Project *projectArg)
{
    QPointer<RootController> self(this);
    QPointer<Project> project(projectArg);
    if (!project || !canChangeTeamPlacement(project))
        co_return;
    std::exception_ptr failure;
    try {
        co_await TeamSync::removeProjectFromTeam(syncContext(), project, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The failure's description too is worded when the toast is read.
    showToast([failure] { return failure ? L("移出团队失败：") + localizedDescription(failure) : L("已移出团队"); });
    // As with leaving: only this project's card.
    if (m_projectPendingTeamRemoval == project)
        setProjectPendingTeamRemoval(nullptr);
}

} // namespace window
