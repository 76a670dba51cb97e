// RootController's reactions: to a new selection (the shot inspector, the
// open project's refresh task), to a change of the signed-in user (profile,
// notifications and realtime restart) and to rows the store inserts,
// removes or changes (sheets of a project that went away close).

#include "window/RootController.h"

#include "cloudsync/InviteSync.h"
#include "cloudsync/ProjectSync.h"
#include "foundation/Async.h"
#include "members/InviteCache.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "store/Store.h"

#include <QTimer>

using namespace model;
using cloudsync::ProjectSync;

namespace window {

// ---------------------------------------------------------------- reactions

void RootController::selectedProjectChanged(Project *previous)
{
    setSelectedShot(nullptr);
    setShowAccountMenu(false);
    setShowNotifications(false);
    // The header's info card, delete card, activity and share sheets show
    // the project they were opened for: they go with that project (closed,
    // or removed while they showed), so that the next project's title opens
    // its own card again and nothing shows or asks about a project no longer
    // open. So does every other sheet or card of the project that closed
    // (its permission and members sheet, its edit sheet, the comments of
    // one of its shots): none stays over the page that follows. A sheet of
    // another project is left alone.
    setShowProjectInfo(false);
    setShowDeleteProject(false);
    setShowActivity(false);
    setShowShare(false);
    if (previous)
        closeSheetsOf(previous);
    // A project just made here is asked about once the backend holds it:
    // when its first push has ended (see onRowChanged).
    m_awaitingFirstPush = m_selectedProject && !ProjectSync::isOnBackend(m_selectedProject);
    loadOpenProjectAhead();
    restartProjectTask();
}

void RootController::loadOpenProjectAhead()
{
    // A project the user manages has its invite links loaded ahead, once per
    // run, so that its members panel shows the issued links as it opens (the
    // panel starts from the cache and loads its own list after).
    Project *p = m_selectedProject;
    if (!p || m_awaitingFirstPush)
        return;
    const std::optional<QString> uid = userId();
    const bool mayManageInvites = p->isOwnedBy(uid) || p->permissionForUser(uid) == PermissionLevel::projectAdmin;
    if (mayManageInvites && !members::InviteCache::instance().contains(p->remoteId()))
        prefetchInvites(p);
}

QCoro::Task<> RootController::prefetchInvites(QPointer<Project> project)
{
    QPointer<RootController> self(this);
    const QUuid id = project->remoteId();
    const std::optional<QString> uid = userId();
    try {
        const QList<cloudsync::InviteSync::ManagedInvite> list =
            co_await cloudsync::InviteSync::listInvites(syncContext(), project);
        // A list the members panel loaded meanwhile is newer: it stays; one
        // answered after the account signed out (which empties the cache) is
        // not kept for the next account.
        if (self && self->userId() == uid && !members::InviteCache::instance().contains(id))
            members::InviteCache::instance().store(id, list);
    } catch (...) {
        // Dropped without a trace: the members panel loads its own list.
    }
}

void RootController::selectedShotChanged()
{
    if (Shot *shot = m_selectedShot) {
        if (m_displayShot != shot) {
            m_displayShot = shot;
            emitChanged(Field::DisplayShot);
        }
        if (m_inspectorShown)
            return;
        QTimer::singleShot(0, this, [this] {
            if (m_inspectorShown)
                return;
            m_inspectorShown = true;
            emitChanged(Field::InspectorShown);
        });
        return;
    }
    if (m_inspectorShown) {
        m_inspectorShown = false;
        emitChanged(Field::InspectorShown);
    }
    QTimer::singleShot(displayShotLingerMs, this, [this] {
        if (m_selectedShot || !m_displayShot)
            return;
        m_displayShot = nullptr;
        emitChanged(Field::DisplayShot);
    });
}

void RootController::restartProjectTask()
{
    Project *p = m_selectedProject;
    if (m_awaitingFirstPush) {
        // Nothing to ask the backend about yet (the key is forgotten, so the
        // refresh starts when the project has reached it).
        m_projectTask->cancel();
        return;
    }
    const QUuid id = p ? p->remoteId() : QUuid();
    m_projectTask->setKey(projectTaskKey(), [this, id](foundation::CancellationToken token) -> QCoro::Task<> {
        if (id.isNull())
            return []() -> QCoro::Task<> { co_return; }();
        return runProjectTask(id, token);
    });
}

QCoro::Task<> RootController::runProjectTask(QUuid projectId, foundation::CancellationToken token)
{
    QPointer<RootController> self(this);
    // The key changes before the selection's other reactions have run; the
    // refresh starts from the event loop.
    co_await foundation::sleepFor(std::chrono::milliseconds(0), token);
    if (!self || token.isCancelled())
        co_return;
    co_await refreshProject(projectId);
}

void RootController::sessionMaybeChanged()
{
    const std::optional<QString> uid = userId();
    if (m_sessionKnown && uid == m_lastUserId) {
        emitChanged(Field::Session);
        return;
    }
    m_sessionKnown = true;
    m_lastUserId = uid;
    // Another account (or none): the previous one's notifications go at
    // once, not when (or if) the new account's first load answers.
    setNotifications({});
    if (!m_notifProfiles.isEmpty()) {
        m_notifProfiles.clear();
        emitChanged(Field::NotifProfiles);
    }
    const QVariant key = uid ? QVariant(*uid) : QVariant(QStringLiteral("none"));
    m_profileTask->setKey(key, [this](foundation::CancellationToken t) { return loadProfileTask(t); });
    m_notificationsTask->setKey(key, [this](foundation::CancellationToken t) { return loadNotificationsTask(t); });
    m_realtimeTask->setKey(key, [this](foundation::CancellationToken) { return syncRealtimeWithSession(); });
    emitChanged(Field::Session);
}

QCoro::Task<> RootController::loadProfileTask(foundation::CancellationToken token)
{
    Q_UNUSED(token);
    co_await loadOwnProfile();
}

QCoro::Task<> RootController::loadNotificationsTask(foundation::CancellationToken token)
{
    Q_UNUSED(token);
    co_await loadNotifications();
}

void RootController::onRowsInserted(const store::StoreEntity *entity, const QList<store::PersistentModel *> &)
{
    if (entity == &Project::staticEntity())
        emitChanged(Field::Projects);
    else if (entity == &Team::staticEntity() || entity == &TeamMember::staticEntity())
        emitChanged(Field::Teams);
    else if (entity == &Shot::staticEntity() && m_selectedProject)
        emitChanged(Field::Projects);
}

void RootController::closeSheetsOf(Project *project)
{
    if (m_teamTransferProject.data() == project)
        setTeamTransferProject(nullptr);
    if (m_permissionProject.data() == project)
        setPermissionProject(nullptr);
    if (m_editingProject.data() == project)
        setEditingProject(nullptr);
    if (m_projectPendingDelete.data() == project)
        setProjectPendingDelete(nullptr);
    if (m_projectPendingLeave.data() == project)
        setProjectPendingLeave(nullptr);
    if (m_projectPendingTeamRemoval.data() == project)
        setProjectPendingTeamRemoval(nullptr);
    if (m_commentShot && m_commentShot->project() == project)
        setCommentShot(nullptr);
}

void RootController::onRowsRemoved(const store::StoreEntity *entity, const QList<store::PersistentModel *> &objects)
{
    if (entity == &Project::staticEntity()) {
        // A project that left the store closes and its sheets and cards go.
        for (store::PersistentModel *o : objects) {
            if (o == m_selectedProject.data())
                setSelectedProject(nullptr);
            closeSheetsOf(static_cast<Project *>(o));
        }
        emitChanged(Field::Projects);
    } else if (entity == &Team::staticEntity() || entity == &TeamMember::staticEntity()) {
        // The active team gone (dissolved or left elsewhere, a pull dropped
        // it): its members and settings sheets go with it.
        if (entity == &Team::staticEntity() && !activeTeam()) {
            setShowTeamMembers(false);
            setShowTeamSettings(false);
        }
        // A team's members are part of it: the library's count and stack.
        emitChanged(Field::Teams);
    } else if (entity == &Shot::staticEntity()) {
        for (store::PersistentModel *o : objects) {
            if (o == m_selectedShot.data())
                setSelectedShot(nullptr);
            if (o == m_commentShot.data())
                setCommentShot(nullptr);
        }
        if (m_selectedProject)
            emitChanged(Field::Projects);
    }
}

void RootController::onRowChanged(store::PersistentModel *object, int column)
{
    if (m_awaitingFirstPush && object == m_selectedProject.data()
        && (column == Project::SyncBaseColumn || column == Project::NeedsSyncColumn)
        && ProjectSync::isOnBackend(m_selectedProject)) {
        // The open project has reached the backend: what waited for it.
        m_awaitingFirstPush = false;
        loadOpenProjectAhead();
        restartProjectTask();
    }
    if (&object->entity() == &Project::staticEntity())
        emitChanged(Field::Projects);
    else if (&object->entity() == &Team::staticEntity() || &object->entity() == &TeamMember::staticEntity())
        emitChanged(Field::Teams);
}

} // namespace window
