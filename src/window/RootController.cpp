#include "window/RootController.h"

#include "backend/AuthService.h"
#include "backend/SyncConnectivity.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/InviteSync.h"
#include "cloudsync/LeaveProjectSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "cloudsync/SyncContext.h"
#include "cloudsync/SyncErrors.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Async.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/RoleTag.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "shots/columns/ExportScope.h"
#include "store/Store.h"
#include "projects/AccessRules.h"
#include "projects/JoinLink.h"
#include "window/InviteLinks.h"
#include "window/Logging.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QTimer>

using namespace model;
using namespace cloudsync;
using foundation::L;
using foundation::Lf;

namespace window {

namespace {

const QString kActiveTeamKey = QStringLiteral("mac.activeTeamID");
const QString kAppearanceKey = QStringLiteral("mac.appearance");
const QString kLastSeenKey = QStringLiteral("home.notificationsLastSeen");
const QString kInviteKey = QString::fromLatin1(kLastHandledInviteLinkKey);

QString upperId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

RootController::RootController(const RootServices &s, QObject *parent)
    : QObject(parent), m_auth(s.auth), m_store(s.store), m_status(s.status), m_connectivity(s.connectivity),
      m_shots(s.shots), m_realtime(s.realtime), m_comments(s.comments), m_settings(s.settings),
      m_clipboardText(s.clipboardText), m_setClipboardText(s.setClipboardText)
{
    m_client = s.client ? s.client : (m_auth ? m_auth->client() : backend::client::BackendClient::instance());
    if (!m_status)
        m_status = &backend::SyncStatus::instance();
    if (!m_connectivity)
        m_connectivity = &backend::SyncConnectivity::instance();
    if (!m_shots)
        m_shots = &ShotSync::instance();
    if (!m_realtime)
        m_realtime = &RealtimeSync::instance();
    if (!m_comments)
        m_comments = (m_client == backend::client::BackendClient::instance()) ? &ShotCommentSync::instance()
                                                                              : new ShotCommentSync(m_client, this);
    if (!m_settings)
        m_settings = &foundation::Settings::instance();

    m_projectTask = new foundation::KeyedTask(this);
    m_profileTask = new foundation::KeyedTask(this);
    m_notificationsTask = new foundation::KeyedTask(this);
    m_realtimeTask = new foundation::KeyedTask(this);

    // Menu notifications reach the window through the bus.
    auto &bus = foundation::NotificationBus::instance();
    for (const char *name : {foundation::notes::kvNewProject, foundation::notes::kvRefresh,
                             foundation::notes::kvLibrary, foundation::notes::kvSelectView,
                             foundation::notes::kvShortcuts})
        bus.subscribe(QString::fromLatin1(name), this, [this](const foundation::Notification &n) { handleNotification(n); });

    // Stored settings written elsewhere are seen at once.
    m_settings->observe(kActiveTeamKey, this, [this] { emitChanged(Field::ActiveTeamId); });
    m_settings->observe(kAppearanceKey, this, [this] { emitChanged(Field::Appearance); });
    m_settings->observe(kLastSeenKey, this, [this] { emitChanged(Field::NotificationsLastSeen); });
    m_settings->observe(kInviteKey, this, [this] { emitChanged(Field::LastHandledInviteLink); });

    if (m_store) {
        connect(m_store, &store::Store::rowsInserted, this, &RootController::onRowsInserted);
        connect(m_store, &store::Store::rowsRemoved, this, &RootController::onRowsRemoved);
        connect(m_store, &store::Store::rowChanged, this, &RootController::onRowChanged);
    }
    if (m_auth)
        connect(m_auth, &backend::AuthService::sessionChanged, this, &RootController::sessionMaybeChanged);
    connect(m_connectivity, &backend::SyncConnectivity::recoveryChanged, this, &RootController::connectivityRecovered);
    // Changes made while the backend could not be reached go up as soon as
    // it answers again, without the user doing anything.
    if (m_client && m_client->transport())
        connect(m_client->transport(), &backend::client::BackendTransport::reachabilityChanged, this,
                [this](bool reachable) {
                    if (reachable)
                        connectivityRecovered();
                });
    // What a sync pass undid of the user's own changes is told in the toast.
    connect(&syncStatus(), &backend::SyncStatus::noticePosted, this, &RootController::showToast);
    sessionMaybeChanged();
    restartProjectTask();
}

RootController::~RootController()
{
    // The listener lives for the process; it stops with the window that
    // started it (the window goes away when the session ends).
    if (m_realtime) {
        [](cloudsync::RealtimeSync *rt) -> QCoro::Task<> { co_await rt->stop(); }(m_realtime);
    }
}

// ---------------------------------------------------------------- services

store::Store *RootController::store() const
{
    return m_store;
}

backend::SyncStatus &RootController::syncStatus() const
{
    return *m_status;
}

ShotSync &RootController::shotSync() const
{
    return *m_shots;
}

foundation::Settings &RootController::settings() const
{
    return *m_settings;
}

SyncContext RootController::syncContext() const
{
    return SyncContext(m_store, m_client, m_status);
}

std::optional<QString> RootController::userId() const
{
    if (!m_auth || !m_auth->session())
        return std::nullopt;
    return upperId(m_auth->session()->user.id);
}

QString RootController::userEmail() const
{
    if (!m_auth || !m_auth->session())
        return {};
    return m_auth->session()->user.email.value_or(QString());
}

// ---------------------------------------------------------------- queries

QList<Project *> RootController::projects() const
{
    if (!m_store)
        return {};
    return m_store->fetch<Project>({}, [](const Project *a, const Project *b) { return a->updatedAt() > b->updatedAt(); });
}

QList<Team *> RootController::teams() const
{
    if (!m_store)
        return {};
    return m_store->fetch<Team>({}, [](const Team *a, const Team *b) { return a->createdAt() < b->createdAt(); });
}

projects::AccessRules RootController::accessRules() const
{
    return projects::AccessRules(userId(), teams());
}

QString RootController::activeTeamId() const
{
    return m_settings->stringValue(kActiveTeamKey).value_or(QString());
}

void RootController::setActiveTeamId(const QString &teamId)
{
    if (activeTeamId() == teamId && m_settings->contains(kActiveTeamKey))
        return;
    m_settings->setString(kActiveTeamKey, teamId);
}

QString RootController::appearance() const
{
    return m_settings->stringValue(kAppearanceKey).value_or(QStringLiteral("system"));
}

void RootController::setAppearance(const QString &raw)
{
    m_settings->setString(kAppearanceKey, raw);
}

double RootController::notificationsLastSeen() const
{
    if (const auto d = m_settings->doubleValue(kLastSeenKey))
        return *d;
    return 0;
}

void RootController::setNotificationsLastSeen(double secondsSince1970)
{
    m_settings->setDouble(kLastSeenKey, secondsSince1970);
}

QString RootController::lastHandledInviteLink() const
{
    return m_settings->stringValue(kInviteKey).value_or(QString());
}

Team *RootController::activeTeam() const
{
    return accessRules().activeTeam(activeTeamId());
}

QList<Project *> RootController::workspaceProjects() const
{
    return accessRules().workspaceProjects(projects(), activeTeamId());
}

int RootController::projectCount(const QString &teamId) const
{
    return accessRules().projectCount(projects(), teamId);
}

PermissionLevel RootController::effectivePermission(const Project *project) const
{
    return accessRules().effectivePermission(project);
}

bool RootController::canManageProject(const Project *project) const
{
    return accessRules().canManageProject(project);
}

bool RootController::teamRoleAllowsManagement(const Project *project) const
{
    return accessRules().teamRoleAllowsManagement(project);
}

bool RootController::canChangeTeamPlacement(const Project *project) const
{
    return accessRules().canChangeTeamPlacement(project);
}

bool RootController::isOwnedByUser(const Project *project) const
{
    return project && project->isOwnedBy(userId());
}

// ---------------------------------------------------------------- getters

Project *RootController::selectedProject() const { return m_selectedProject; }
Shot *RootController::selectedShot() const { return m_selectedShot; }
Shot *RootController::displayShot() const { return m_displayShot; }
Project *RootController::teamTransferProject() const { return m_teamTransferProject; }
Project *RootController::permissionProject() const { return m_permissionProject; }
Project *RootController::editingProject() const { return m_editingProject; }
Project *RootController::projectPendingDelete() const { return m_projectPendingDelete; }
Project *RootController::projectPendingLeave() const { return m_projectPendingLeave; }
Project *RootController::projectPendingTeamRemoval() const { return m_projectPendingTeamRemoval; }
Shot *RootController::commentShot() const { return m_commentShot; }

// ---------------------------------------------------------------- setters

#define KV_SET_FLAG(member, field)                                                                                     \
    if (member == on)                                                                                                  \
        return;                                                                                                        \
    member = on;                                                                                                       \
    emitChanged(Field::field);

#define KV_SET_POINTER(member, value, field)                                                                           \
    if (member.data() == value)                                                                                        \
        return;                                                                                                        \
    member = value;                                                                                                    \
    emitChanged(Field::field);

void RootController::setSelectedProject(Project *project)
{
    if (project && !project->isLive())
        project = nullptr;
    KV_SET_POINTER(m_selectedProject, project, SelectedProject)
    selectedProjectChanged();
}

void RootController::setSelectedShot(Shot *shot)
{
    KV_SET_POINTER(m_selectedShot, shot, SelectedShot)
    selectedShotChanged();
}

void RootController::setMode(AuthoringMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emitChanged(Field::Mode);
    setShowAccountMenu(false);
    setShowNotifications(false);
    if (mode == AuthoringMode::Board)
        setSelectedShot(nullptr);
}

void RootController::setLanding(Landing landing)
{
    if (m_landing == landing)
        return;
    m_landing = landing;
    emitChanged(Field::Landing);
}

void RootController::setSidebarVisible(bool visible)
{
    if (m_sidebarVisible == visible)
        return;
    m_sidebarVisible = visible;
    emitChanged(Field::SidebarVisible);
    setShowAccountMenu(false);
    setShowNotifications(false);
}

void RootController::setSidebarWidth(double width)
{
    if (qFuzzyCompare(m_sidebarWidth, width))
        return;
    m_sidebarWidth = width;
    emitChanged(Field::SidebarWidth);
}

void RootController::setShowNewProject(bool on) { KV_SET_FLAG(m_showNewProject, ShowNewProject) }
void RootController::setShowShortcuts(bool on) { KV_SET_FLAG(m_showShortcuts, ShowShortcuts) }
void RootController::setShowCreateTeam(bool on) { KV_SET_FLAG(m_showCreateTeam, ShowCreateTeam) }
void RootController::setTeamTransferProject(Project *p) { KV_SET_POINTER(m_teamTransferProject, p, TeamTransferProject) }
void RootController::setShowTeamMembers(bool on) { KV_SET_FLAG(m_showTeamMembers, ShowTeamMembers) }
void RootController::setShowTeamSettings(bool on) { KV_SET_FLAG(m_showTeamSettings, ShowTeamSettings) }
void RootController::setPermissionProject(Project *p) { KV_SET_POINTER(m_permissionProject, p, PermissionProject) }
void RootController::setShowActivity(bool on) { KV_SET_FLAG(m_showActivity, ShowActivity) }
void RootController::setShowJoinProject(bool on) { KV_SET_FLAG(m_showJoinProject, ShowJoinProject) }
void RootController::setShowProjectInfo(bool on) { KV_SET_FLAG(m_showProjectInfo, ShowProjectInfo) }
void RootController::setEditingProject(Project *p) { KV_SET_POINTER(m_editingProject, p, EditingProject) }
void RootController::setProjectPendingDelete(Project *p) { KV_SET_POINTER(m_projectPendingDelete, p, ProjectPendingDelete) }
void RootController::setProjectPendingLeave(Project *p) { KV_SET_POINTER(m_projectPendingLeave, p, ProjectPendingLeave) }
void RootController::setProjectPendingTeamRemoval(Project *p)
{
    KV_SET_POINTER(m_projectPendingTeamRemoval, p, ProjectPendingTeamRemoval)
}
void RootController::setShowShare(bool on) { KV_SET_FLAG(m_showShare, ShowShare) }
void RootController::setShowDeleteProject(bool on) { KV_SET_FLAG(m_showDeleteProject, ShowDeleteProject) }
void RootController::setShowSettings(bool on) { KV_SET_FLAG(m_showSettings, ShowSettings) }
void RootController::setShowAccountMenu(bool on) { KV_SET_FLAG(m_showAccountMenu, ShowAccountMenu) }
void RootController::setAccountShowAppearance(bool on) { KV_SET_FLAG(m_accountShowAppearance, AccountShowAppearance) }
void RootController::setCommentShot(Shot *shot) { KV_SET_POINTER(m_commentShot, shot, CommentShot) }
void RootController::setShowSearch(bool on) { KV_SET_FLAG(m_showSearch, ShowSearch) }
void RootController::setShowNotifications(bool on) { KV_SET_FLAG(m_showNotifications, ShowNotifications) }

#undef KV_SET_FLAG
#undef KV_SET_POINTER

void RootController::setAccountDisplayName(const std::optional<QString> &name)
{
    if (m_accountDisplayName == name)
        return;
    m_accountDisplayName = name;
    emitChanged(Field::AccountDisplayName);
}

void RootController::setAccountAvatar(const QImage &image)
{
    if (m_accountAvatar.isNull() && image.isNull())
        return;
    m_accountAvatar = image;
    emitChanged(Field::AccountAvatar);
}

void RootController::setNotifications(const QList<NotificationSync::NotificationRow> &rows)
{
    if (m_notifications == rows)
        return;
    m_notifications = rows;
    emitChanged(Field::Notifications);
}

void RootController::raiseCatchUpRevision()
{
    ++m_catchUpRevision;
    emitChanged(Field::CatchUpRevision);
    restartProjectTask();
}

// ---------------------------------------------------------------- derived

QString RootController::projectTaskKey() const
{
    const QString id = m_selectedProject ? m_selectedProject->remoteId().toString(QUuid::WithoutBraces).toLower()
                                         : QStringLiteral("none");
    return id + QLatin1Char(':') + QString::number(m_catchUpRevision);
}

QString RootController::windowTitle() const
{
    return m_selectedProject ? m_selectedProject->name() : L("Velotide");
}

QString RootController::accountName() const
{
    if (m_accountDisplayName && !m_accountDisplayName->isEmpty())
        return *m_accountDisplayName;
    if (m_auth) {
        if (const auto name = m_auth->displayName())
            return *name;
        if (m_auth->session()) {
            if (const auto email = m_auth->session()->user.email) {
                const QStringList pieces = email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
                return pieces.isEmpty() ? *email : pieces.first();
            }
        }
    }
    return L("未登录");
}

int RootController::unreadNotificationCount() const
{
    const double lastSeen = notificationsLastSeen();
    int n = 0;
    for (const auto &row : m_notifications) {
        const auto at = foundation::parseServerTimestamp(row.created_at);
        const double t = at ? double(at->toMSecsSinceEpoch()) / 1000.0 : 0;
        if (t > lastSeen)
            ++n;
    }
    return n;
}

std::optional<QList<Shot *>> RootController::shareScopeShots() const
{
    if (!m_selectedProject)
        return std::nullopt;
    return shots::columns::ExportScope::instance().shotsFor(m_selectedProject);
}

// ---------------------------------------------------------------- reactions

void RootController::selectedProjectChanged()
{
    setSelectedShot(nullptr);
    setShowAccountMenu(false);
    setShowNotifications(false);
    // No invite list is loaded ahead here: the members view loads its own
    // when it opens, and nothing would read a list loaded now.
    restartProjectTask();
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
    else if (entity == &Team::staticEntity())
        emitChanged(Field::Teams);
    else if (entity == &Shot::staticEntity() && m_selectedProject)
        emitChanged(Field::Projects);
}

void RootController::onRowsRemoved(const store::StoreEntity *entity, const QList<store::PersistentModel *> &objects)
{
    if (entity == &Project::staticEntity()) {
        // A project that left the store closes and its sheets and cards go.
        for (store::PersistentModel *o : objects) {
            if (o == m_selectedProject.data())
                setSelectedProject(nullptr);
            if (o == m_teamTransferProject.data())
                setTeamTransferProject(nullptr);
            if (o == m_permissionProject.data())
                setPermissionProject(nullptr);
            if (o == m_editingProject.data())
                setEditingProject(nullptr);
            if (o == m_projectPendingDelete.data())
                setProjectPendingDelete(nullptr);
            if (o == m_projectPendingLeave.data())
                setProjectPendingLeave(nullptr);
            if (o == m_projectPendingTeamRemoval.data())
                setProjectPendingTeamRemoval(nullptr);
        }
        emitChanged(Field::Projects);
    } else if (entity == &Team::staticEntity()) {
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
    Q_UNUSED(column);
    if (&object->entity() == &Project::staticEntity())
        emitChanged(Field::Projects);
    else if (&object->entity() == &Team::staticEntity())
        emitChanged(Field::Teams);
}

// ---------------------------------------------------------------- toast

void RootController::showToast(const QString &text)
{
    m_toast = text;
    emitChanged(Field::TransientToast);
    // Each toast clears whatever shows when its own two seconds are over.
    QTimer::singleShot(toastMs, this, [this] {
        if (!m_toast)
            return;
        m_toast.reset();
        emitChanged(Field::TransientToast);
    });
}

bool RootController::saveStore(const char *operation)
{
    if (!m_store)
        return false;
    if (const auto err = m_store->save()) {
        reportSaveFailure(operation, err->message);
        return false;
    }
    return true;
}

void RootController::reportSaveFailure(const char *operation, const QString &message)
{
    const QString text = Lf("未能保存本机更改，请重试：%@", message);
    m_status->setLastError(text);
    m_status->setLastErrorAt(QDateTime::currentDateTimeUtc());
    foundation::logFailure(lcWindow(), operation, message);
    showToast(text);
}

// ---------------------------------------------------------------- lifecycle

void RootController::start()
{
    if (m_started)
        return;
    m_started = true;
    refresh(true);
}

void RootController::appDidBecomeActive()
{
    checkClipboardInviteLink();
    pushPendingChanges();
    if (m_selectedProject)
        raiseCatchUpRevision();
}

void RootController::connectivityRecovered()
{
    pushPendingChanges();
}

void RootController::handleNotification(const foundation::Notification &note)
{
    const QString &name = note.name;
    if (name == QLatin1String(foundation::notes::kvNewProject)) {
        setShowNewProject(true);
    } else if (name == QLatin1String(foundation::notes::kvRefresh)) {
        const bool user = note.object.typeId() == QMetaType::QString && note.object.toString() == QLatin1String("user");
        // The realtime handler's own post follows a full refresh it has just
        // run: no second one for the same batch.
        if (!m_postingOwnRefresh)
            refresh(user);
        loadNotifications();
    } else if (name == QLatin1String(foundation::notes::kvLibrary)) {
        setSelectedProject(nullptr);
    } else if (name == QLatin1String(foundation::notes::kvSelectView)) {
        if (!m_selectedProject)
            return;
        const int type = note.object.typeId();
        const bool integer = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
            || type == QMetaType::ULongLong || type == QMetaType::Short;
        if (!integer)
            return;
        if (const auto mode = authoringMode::fromIndex(note.object.toLongLong()))
            setMode(*mode);
    } else if (name == QLatin1String(foundation::notes::kvShortcuts)) {
        setShowShortcuts(true);
    }
}

// ---------------------------------------------------------------- clipboard

void RootController::checkClipboardInviteLink()
{
    std::optional<QString> text;
    if (m_clipboardText) {
        text = m_clipboardText();
    } else if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QString t = app->clipboard()->text();
        if (!t.isNull())
            text = t;
    }
    checkClipboardInviteLink(text);
}

void RootController::checkClipboardInviteLink(const std::optional<QString> &clipboardText)
{
    if (!clipboardText)
        return;
    const QString link = foundation::text::trimWhitespaceAndNewlines(*clipboardText);
    if (!projects::isWebAppInviteLink(link, webAppAddress()))
        return;
    if (link == lastHandledInviteLink())
        return;
    markInviteLinkHandled(link, *m_settings);
    if (m_clipboardInviteLink != link) {
        m_clipboardInviteLink = link;
        emitChanged(Field::ClipboardInviteLink);
    }
    setShowJoinProject(true);
}

void RootController::joinSheetClosed()
{
    setShowJoinProject(false);
    if (!m_clipboardInviteLink.isEmpty()) {
        m_clipboardInviteLink.clear();
        emitChanged(Field::ClipboardInviteLink);
    }
}

void RootController::joined()
{
    refresh(false);
}

void RootController::joinedTeam(const QString &teamId)
{
    setActiveTeamId(teamId);
    refresh(false);
}

// ---------------------------------------------------------------- sidebar

void RootController::showHome()
{
    setSelectedProject(nullptr);
    setLanding(Landing::Home);
}

void RootController::showLibrary()
{
    setSelectedProject(nullptr);
    setLanding(Landing::Library);
}

void RootController::showInbox()
{
    setSelectedProject(nullptr);
    setLanding(Landing::Inbox);
}

void RootController::toggleNotifications()
{
    if (!m_showNotifications) {
        const double previous = notificationsLastSeen();
        if (!qFuzzyCompare(m_panelLastSeen, previous) || m_panelLastSeen != previous) {
            m_panelLastSeen = previous;
            emitChanged(Field::PanelLastSeen);
        }
        setNotificationsLastSeen(nowSeconds());
    }
    setShowNotifications(!m_showNotifications);
}

void RootController::toggleSearch()
{
    setShowSearch(!m_showSearch);
}

void RootController::toggleSidebar()
{
    setSidebarVisible(!m_sidebarVisible);
}

// ---------------------------------------------------------------- account

void RootController::openAccountMenu()
{
    setAccountShowAppearance(false);
    setShowAccountMenu(true);
}

void RootController::closeAccountMenu()
{
    setShowAccountMenu(false);
    setAccountShowAppearance(false);
}

void RootController::openSettings(settings::SettingsSection section)
{
    setShowAccountMenu(false);
    if (m_settingsSection != section) {
        m_settingsSection = section;
        emitChanged(Field::SettingsSection);
    }
    setShowSettings(true);
}

void RootController::chooseAppearance(const QString &raw)
{
    setAppearance(raw);
    setAccountShowAppearance(false);
}

void RootController::signOut()
{
    setShowAccountMenu(false);
    if (!m_auth)
        return;
    [](QPointer<backend::AuthService> auth) -> QCoro::Task<> {
        if (auth)
            co_await auth->signOut();
    }(m_auth);
}

// ---------------------------------------------------------------- header

void RootController::goBack()
{
    setSelectedShot(nullptr);
    setSelectedProject(nullptr);
}

void RootController::editFromInfo()
{
    Project *p = m_selectedProject;
    setShowProjectInfo(false);
    if (p)
        setEditingProject(p);
}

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
        showToast(L("链接生成失败"));
        co_return;
    }
    if (m_setClipboardText) {
        m_setClipboardText(*link);
    } else if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        app->clipboard()->clear();
        app->clipboard()->setText(*link);
    }
    markInviteLinkHandled(*link, *m_settings);
    showToast(L("已复制客户链接"));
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
            co_await TeamSync::setProjectTeam(ctx, project, teamId, now);
            co_return;
        } catch (...) {
        }
        if (!self || !project || !project->isLive() || project->visibility() != now)
            co_return;
        project->setVisibilityRawValue(old.rawValue());
        project->setVisibilityLocalEditAt(std::nullopt);
        self->saveStore("RootView.toggleVisibility");
        self->showToast(L("可见性修改失败"));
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
        // The project is back where it was (saved); the user learns why.
        if (self)
            self->showToast(e.errorDescription());
    } catch (...) {
    }
}

void RootController::teamCreated(const QUuid &teamId)
{
    setActiveTeamId(upperId(teamId));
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

void RootController::teamGone()
{
    setShowTeamSettings(false);
    setActiveTeamId(QString());
}

// ---------------------------------------------------------------- removal

void RootController::confirmDelete(Project *project)
{
    if (!project || !project->isLive())
        return;
    if (!project->isOwnedBy(userId())) {
        showToast(L("只有项目所有者可以删除整个项目"));
        return;
    }
    setSelectedProject(nullptr);
    setSelectedShot(nullptr);
    // The project leaves the store at once with a pending-deletion record;
    // the backend's answer settles the record (a refusal brings the project
    // back and says why in the sync status).
    ProjectSync::deleteProject(syncContext(), project);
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
    std::optional<QString> failure;
    try {
        co_await LeaveProjectSync::leaveProject(syncContext(), project);
    } catch (const SyncError &e) {
        failure = e.errorDescription();
    } catch (...) {
        failure = L("退出项目失败");
    }
    if (!self)
        co_return;
    if (!failure)
        saveStore("RootView.confirmLeave");
    setProjectPendingLeave(nullptr);
    if (failure) {
        showToast(*failure);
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
    std::optional<QString> failure;
    try {
        co_await TeamSync::removeProjectFromTeam(syncContext(), project, true);
    } catch (...) {
        failure = localizedDescription(std::current_exception());
    }
    if (!self)
        co_return;
    showToast(failure ? L("移出团队失败：") + *failure : L("已移出团队"));
    setProjectPendingTeamRemoval(nullptr);
}

// ---------------------------------------------------------------- search and notifications

void RootController::openProjectFromSearch(Project *project)
{
    setSelectedProject(project);
    setShowSearch(false);
}

void RootController::openShotFromSearch(Shot *shot, Project *project)
{
    setShowSearch(false);
    setSelectedProject(project);
    setMode(AuthoringMode::Table);
    // After the selection's own reaction (which clears the shot).
    QPointer<Shot> s(shot);
    QTimer::singleShot(0, this, [this, s] {
        if (s && s->isLive())
            setSelectedShot(s);
    });
}

void RootController::openNotification(const NotificationSync::NotificationRow &row)
{
    Project *project = nullptr;
    for (Project *p : projects()) {
        if (p->remoteId() == row.project_id) {
            project = p;
            break;
        }
    }
    if (project) {
        setSelectedProject(project);
        if (row.kind == QLatin1String("comment") && row.shot_id) {
            for (Shot *s : project->shots()) {
                if (s->isLive() && s->remoteId() == *row.shot_id) {
                    setCommentShot(s);
                    break;
                }
            }
        }
    }
    setShowNotifications(false);
}

void RootController::markAllNotificationsRead()
{
    const double now = nowSeconds();
    setNotificationsLastSeen(now);
    m_panelLastSeen = notificationsLastSeen();
    emitChanged(Field::PanelLastSeen);
}

// ---------------------------------------------------------------- keys

void RootController::handleEscape()
{
    if (m_showAccountMenu)
        closeAccountMenu();
    else if (m_showSettings)
        setShowSettings(false);
    else if (m_selectedShot)
        setSelectedShot(nullptr);
}

} // namespace window
