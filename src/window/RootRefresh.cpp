// The window's reading from the backend: full refresh, project refresh,
// profile, notifications, realtime. Part of RootController.

#include "window/RootController.h"

#include "backend/AuthService.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendTransport.h"
#include "cloudsync/MembershipSync.h"
#include "cloudsync/NotificationSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "cloudsync/SyncContext.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Async.h"
#include "foundation/NotificationBus.h"
#include "media/AvatarCache.h"
#include "media/AvatarSync.h"
#include "media/DecodePool.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "shootdays/ShootDaySync.h"

#include <QPointer>
#include <QTimer>

using namespace model;
using namespace cloudsync;

namespace window {

// One full refresh run; callers wait on it.
class RefreshRun
{
public:
    explicit RefreshRun(bool user) : userInitiated(user), state(std::make_shared<foundation::detail::SharedState<void>>())
    {
    }
    bool userInitiated = false;
    std::shared_ptr<foundation::detail::SharedState<void>> state;
};

QCoro::Task<> RootController::refresh(bool userInitiated)
{
    const std::shared_ptr<RefreshRun> run = requestRefresh(userInitiated);
    const std::shared_ptr<foundation::detail::SharedState<void>> state = run->state;
    co_await foundation::SharedResult<void>(state);
}

std::shared_ptr<RefreshRun> RootController::requestRefresh(bool userInitiated)
{
    if (!m_runningRefresh) {
        m_runningRefresh = std::make_shared<RefreshRun>(userInitiated);
        const std::shared_ptr<RefreshRun> run = m_runningRefresh;
        driveRefreshes();
        return run;
    }
    // A run is going on: wait for one follow-up behind it (the rows it reads
    // may predate this request); later requests join that follow-up.
    if (!m_queuedRefresh)
        m_queuedRefresh = std::make_shared<RefreshRun>(userInitiated);
    else
        m_queuedRefresh->userInitiated = m_queuedRefresh->userInitiated || userInitiated;
    return m_queuedRefresh;
}

QCoro::Task<> RootController::driveRefreshes()
{
    QPointer<RootController> self(this);
    if (!m_isLoading) {
        m_isLoading = true;
        emitChanged(Field::IsLoading);
    }
    while (self && m_runningRefresh) {
        const std::shared_ptr<RefreshRun> run = m_runningRefresh;
        ++m_refreshRuns;
        co_await performRefresh(run->userInitiated);
        if (!self) {
            // The window went away: let the waiters go from the event loop.
            QTimer::singleShot(0, qApp, [run] { run->state->finish(); });
            co_return;
        }
        m_runningRefresh = std::exchange(m_queuedRefresh, nullptr);
        if (!m_runningRefresh && m_isLoading) {
            m_isLoading = false;
            emitChanged(Field::IsLoading);
        }
        run->state->finish();
    }
}

QCoro::Task<> RootController::performRefresh(bool userInitiated)
{
    QPointer<RootController> self(this);
    // Asked for by the user (the menu, the badge, the window's first
    // refresh): shot edits the backend refused for lack of rights are sent
    // once more (the rights may be back); other sweeps pass them over.
    if (userInitiated && m_shots)
        m_shots->retryRefused();
    const quint64 lossesBefore = m_backendLosses;
    co_await pushPendingChanges();
    if (!self)
        co_return;
    // Every project's shots are caught up only when the user asked (the
    // menu, the badge, the window's first refresh); a background refresh
    // (remote changes, activation) pulls shots only for projects that have
    // none yet: the open project and the realtime listener's projects are
    // refreshed on their own.
    co_await ProjectSync::pull(syncContext(), true, userInitiated);
    if (!self)
        co_return;
    co_await TeamSync::pullTeams(syncContext(), false);
    if (!self)
        co_return;
    co_await loadOwnProfile();
    if (!self)
        co_return;
    co_await pullShootDaysOfAllProjects();
    if (!self)
        co_return;
    // A run the backend was away for (all of it, or from some request on)
    // is made again when the backend is back: nothing else reads what
    // others changed meanwhile.
    const backend::client::BackendTransport *transport = m_client ? m_client->transport() : nullptr;
    m_refreshMissedBackend = m_backendLosses != lossesBefore || (transport && !transport->isReachable());
}

QCoro::Task<> RootController::pushPendingChanges()
{
    QPointer<RootController> self(this);
    QPointer<store::Store> store(m_store);
    if (!store)
        co_return;
    co_await ProjectSync::pushPendingDeletions(syncContext());
    if (!self || !store)
        co_return;
    // Projects with local changes before their shots (a shot needs its
    // project on the backend), each through the project sync's one push per
    // project. Also those the local rights no longer let the user edit (made
    // a viewer after the change, or a team the store does not hold yet): the
    // backend judges, and a change it refuses is given up there and its
    // project pulled back; held back here, it stayed marked for good, passed
    // over by every pull.
    QList<QPointer<Project>> changed;
    for (Project *p : projects())
        if (p->needsSync())
            changed.append(p);
    for (const QPointer<Project> &p : std::as_const(changed)) {
        if (!self || !store)
            co_return;
        if (p && p->isLive() && p->needsSync())
            co_await ProjectSync::markChangedAndPush(syncContext(), p);
    }
    if (!self || !store)
        co_return;
    co_await m_shots->pushPending(store, nullptr);
    if (!self || !store)
        co_return;
    co_await pushPendingShootDays();
    if (!self || !store)
        co_return;
    // Comments written while the backend was away, after their shots.
    co_await m_comments->sendUnsent(store);
}

QCoro::Task<> RootController::pushPendingShootDays()
{
    QPointer<RootController> self(this);
    // Shoot days edited or deleted while the backend was away (or whose
    // call sheet closed before its push), project by project.
    QList<QUuid> ids;
    for (Project *p : projects()) {
        if (effectivePermission(p) < model::PermissionLevel::canEdit)
            continue;
        bool marked = false;
        for (const model::ShootDay *day : p->shootDays())
            marked = marked || (day->isLive() && day->needsSync());
        if (marked)
            ids.append(p->remoteId());
    }
    shootdays::ShootDaySync &days = shootdays::ShootDaySync::instance();
    for (const QUuid &id : std::as_const(ids)) {
        if (!self)
            co_return;
        co_await days.pushPendingDays(syncContext(), id);
    }
}

QCoro::Task<> RootController::pullShootDaysOfAllProjects()
{
    QPointer<RootController> self(this);
    // A project the backend does not hold yet is not asked about: it has
    // nothing there yet, and the backend refuses the question.
    QList<QUuid> ids;
    for (Project *p : projects())
        if (ProjectSync::isOnBackend(p))
            ids.append(p->remoteId());
    for (const QUuid &id : std::as_const(ids)) {
        if (!self)
            co_return;
        Project *found = nullptr;
        for (Project *p : projects()) {
            if (p->remoteId() == id) {
                found = p;
                break;
            }
        }
        if (!found || !ProjectSync::isOnBackend(found))
            continue;
        co_await shootdays::ShootDaySync::pull(syncContext(), found);
    }
}

QCoro::Task<> RootController::refreshProject(QUuid projectId)
{
    QPointer<RootController> self(this);
    Project *project = nullptr;
    for (Project *p : projects()) {
        if (p->remoteId() == projectId) {
            project = p;
            break;
        }
    }
    if (!project) {
        co_await refresh(false);
        co_return;
    }
    QPointer<Project> guard(project);
    QPointer<store::Store> store(m_store);
    co_await m_shots->pull(project, store, false);
    if (!self || !guard)
        co_return;
    co_await MembershipSync::pullMembers(syncContext(), guard, false, true);
    if (!self || !guard)
        co_return;
    co_await shootdays::ShootDaySync::pull(syncContext(), guard);
}

QCoro::Task<> RootController::loadOwnProfile()
{
    QPointer<RootController> self(this);
    const std::optional<QString> user = userId();
    if (!user)
        co_return;
    // A load that a newer one overtook (a refresh that read the profile just
    // before the avatar was changed or removed in the settings, and is still
    // fetching the old picture) or that was for the account signed in before
    // shows nothing: it would bring back the previous picture or name.
    const quint64 load = ++m_profileLoads;
    const auto stillCurrent = [self, load, user] {
        return self && self->m_profileLoads == load && self->userId() == user;
    };
    backend::client::BackendClient *client = m_client;
    media::AvatarSync avatars(client);
    media::AvatarSync::ProfileRow row;
    try {
        row = co_await avatars.fetchMyProfile();
    } catch (...) {
        co_return;
    }
    if (!stillCurrent())
        co_return;
    setAccountDisplayName(row.displayName);
    if (!row.avatarPath || row.avatarPath->isEmpty()) {
        setAccountAvatar(QImage());
        co_return;
    }
    QByteArray bytes;
    try {
        bytes = co_await client->storage()->download(QString::fromLatin1(media::AvatarSync::bucket), *row.avatarPath);
    } catch (...) {
        co_return;
    }
    if (!stillCurrent())
        co_return;
    // The picture was uploaded from anywhere (another device, the web): it
    // is decoded off the interface thread, within the avatar limits and at
    // the size avatars are shown, like every other avatar. Decoded whole
    // here, a large photo stalled the window at every refresh and was
    // scaled down again at every paint of the account button.
    const auto decode = [bytes] { return media::decodeAvatarBytes(bytes); };
    const std::optional<QImage> image = co_await media::runDecoding(decode, foundation::TaskPriority::UserInitiated);
    if (!stillCurrent())
        co_return;
    if (image)
        setAccountAvatar(*image);
}

QCoro::Task<> RootController::loadNotifications()
{
    QPointer<RootController> self(this);
    const std::optional<QString> user = userId();
    if (!user)
        co_return;
    const quint64 ticket = ++m_notificationLoadsStarted;
    QList<NotificationSync::NotificationRow> rows;
    try {
        rows = co_await NotificationSync::fetch(syncContext(), notificationLimit);
    } catch (...) {
        co_return;
    }
    // An answer for an account that has signed out since is dropped, and so
    // is one that a later load's answer overtook: it would bring back rows
    // gone since, or hide new ones.
    if (!self || self->userId() != user || ticket < m_notificationLoadShown)
        co_return;
    m_notificationLoadShown = ticket;
    setNotifications(rows);
    QList<QUuid> actors;
    for (const auto &r : std::as_const(rows))
        if (r.actor_id && !actors.contains(*r.actor_id))
            actors.append(*r.actor_id);
    if (actors.isEmpty())
        co_return;
    QList<ShotCommentSync::ProfileRow> profiles;
    try {
        profiles = co_await m_comments->fetchProfiles(actors);
    } catch (...) {
        co_return;
    }
    if (!self || self->userId() != user || ticket < m_notificationLoadShown)
        co_return;
    QHash<QUuid, ShotCommentSync::ProfileRow> map;
    for (const auto &p : std::as_const(profiles))
        map.insert(p.id, p);
    m_notifProfiles = map;
    emitChanged(Field::NotifProfiles);
}

QCoro::Task<> RootController::syncRealtimeWithSession()
{
    QPointer<RootController> self(this);
    RealtimeSync *realtime = m_realtime;
    if (userId()) {
        m_refreshRunsAtSessionStart = m_refreshRuns;
        const RealtimeSync::CatchUpCallback onCatchUp = [self] {
            if (self)
                self->handleRealtimeCatchUp();
        };
        const RealtimeSync::RefreshCallback onRefresh = [self](bool full, const QSet<QUuid> &ids) {
            if (self)
                self->handleRealtimeRefresh(full, ids);
        };
        co_await realtime->start(onCatchUp, onRefresh);
    } else {
        // The next session's first join is no rejoin after a lost connection.
        m_realtimeJoins = 0;
        co_await realtime->stop();
    }
}

void RootController::handleRealtimeCatchUp()
{
    // The channel (re)joined: the backend is there again; what waited to be
    // pushed goes up now.
    const bool firstJoin = m_realtimeJoins++ == 0;
    if (firstJoin && !m_refreshMissedBackend) {
        // A refresh of this session that began before the join may have
        // read the backend before the feed was there: what others changed
        // in between came on no feed. A background refresh reads it (the
        // open project's shots are caught up below; other projects' shots
        // when they are opened). Without such a refresh, what waited to be
        // pushed goes up, and the notifications are read again: the
        // session's first load of them began before the join too, and one
        // made in between (being added to a project) came on no feed.
        if (m_runningRefresh || m_refreshRuns != m_refreshRunsAtSessionStart) {
            handleRealtimeRefresh(true, {});
        } else {
            pushPendingChanges();
            loadNotifications();
        }
    } else {
        // A join after the first follows a lost connection: what others
        // changed meanwhile came on no feed. So does a first join after a
        // refresh that could not read the backend. Everything is read
        // again, every project's shots included (the refresh pushes first).
        catchUpEverything();
    }
    if (m_selectedProject)
        raiseCatchUpRevision();
}

QCoro::Task<> RootController::catchUpEverything()
{
    QPointer<RootController> self(this);
    co_await refresh(true);
    if (!self)
        co_return;
    // The notifications and the comments written meanwhile came on no feed
    // either: this window reloads its notifications (without a second full
    // refresh), the board its comment counts.
    m_postingOwnRefresh = true;
    foundation::NotificationBus::instance().post(QString::fromLatin1(foundation::notes::kvRefresh));
    if (self)
        m_postingOwnRefresh = false;
}

QCoro::Task<> RootController::handleRealtimeRefresh(bool full, QSet<QUuid> projectIds)
{
    QPointer<RootController> self(this);
    const int runsBefore = m_refreshRuns;
    // The projects whose rows changed are pulled first, whether or not the
    // project is open (its cards show its shots): one project's reading
    // each, so that what the user sees follows before the full refresh of
    // a batch that also needs one (it reads every project's shoot days, and
    // pulls no shots of projects that have some).
    for (const QUuid &id : std::as_const(projectIds)) {
        co_await refreshProject(id);
        if (!self)
            co_return;
    }
    if (full) {
        co_await refresh(false);
        if (!self)
            co_return;
    }
    // Everybody else who follows "kvRefresh" reacts (the board's comment
    // counts); this window reloads its notifications, and runs a full
    // refresh only when the batch has not just run one.
    const bool ranFull = m_refreshRuns != runsBefore;
    m_postingOwnRefresh = ranFull;
    foundation::NotificationBus::instance().post(QString::fromLatin1(foundation::notes::kvRefresh));
    if (self)
        m_postingOwnRefresh = false;
}

} // namespace window
