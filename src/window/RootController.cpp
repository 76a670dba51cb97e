// RootController: its construction and services, the session, the store's
// queries, the stored settings and the access rules over them, the toast and
// store saves, and the lifecycle (first show, activation, menu
// notifications). The rest of the class lives by concern in
// RootViewState.cpp, RootReactions.cpp, RootNavigation.cpp,
// RootProjectActions.cpp and RootRefresh.cpp.

#include "window/RootController.h"

#include "backend/AuthService.h"
#include "backend/SyncConnectivity.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "cloudsync/SyncContext.h"
#include "foundation/Async.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Team.h"
#include "projects/AccessRules.h"
#include "shootdays/DaySceneFollower.h"
#include "shootdays/SceneOrderFollower.h"
#include "shots/board/ShotListController.h"
#include "store/Store.h"
#include "window/InviteLinks.h"
#include "window/Logging.h"

#include <QTimer>

using namespace model;
using namespace cloudsync;
using foundation::Lf;

namespace window {

namespace {

const QString kActiveTeamKey = QStringLiteral("mac.activeTeamID");
const QString kAppearanceKey = QStringLiteral("mac.appearance");
const QString kLastSeenKey = QStringLiteral("home.notificationsLastSeen");
// The account whose notifications were seen up to that time.
const QString kLastSeenUserKey = QStringLiteral("home.notificationsLastSeenUser");
// How far each account signed in on this computer has looked (user id in
// lower case -> seconds since 1970): an account signed in again after
// another one looked finds its own mark.
const QString kLastSeenByUserKey = QStringLiteral("home.notificationsLastSeenByUser");
const QString kInviteKey = QString::fromLatin1(kLastHandledInviteLinkKey);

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
    // The realtime listener knows this window's own writes by the shot sync's record.
    m_realtime->setEchoTest([shots = QPointer<ShotSync>(m_shots)](const QString &table, const QJsonObject &row) {
        return shots && shots->isOwnEcho(table, row);
    });
    // A deletion that names only its row is of the project this window holds the row in.
    m_realtime->setRowProject([store = QPointer<store::Store>(m_store)](const QString &table, const QJsonObject &row) {
        return RealtimeSync::storedRowProject(store, table, row);
    });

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
        // A renamed scene keeps its place in its project's schedule.
        new shootdays::SceneOrderFollower(m_store, m_settings, this);
        // ... and its place on the shoot days that hold it.
        new shootdays::DaySceneFollower(syncContext(), nullptr, this);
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
                    else
                        ++m_backendLosses;
                });
    // What a sync pass undid of the user's own changes is told in the toast.
    // It speaks a language chosen while it shows, as the status words it.
    connect(&syncStatus(), &backend::SyncStatus::noticePosted, this,
            [this] { showToast(syncStatus().lastNoticeWording()); });
    connect(&foundation::LanguagePreferences::instance(), &foundation::LanguagePreferences::languageChanged, this,
            [this] {
                if (m_toast)
                    emitChanged(Field::TransientToast);
            });
    // Edits of the user's that the backend kept someone's newer value over.
    connect(m_shots, &ShotSync::fieldConflictsFound, this,
            [this](const QList<ShotSync::FieldConflict> &conflicts) {
                m_conflictNotices.append(conflicts);
                emitChanged(Field::ConflictNotice);
            });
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
    return foundation::text::uuidText(m_auth->session()->user.id);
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
    // Another account signed in on this computer since has seen none of its
    // own notifications here. (A time stored before the account was kept
    // with it counts for whoever is signed in.)
    const QString owner = m_settings->stringValue(kLastSeenUserKey).value_or(QString());
    const std::optional<QString> user = userId();
    if (!owner.isEmpty() && (!user || owner.compare(*user, Qt::CaseInsensitive) != 0)) {
        if (!user)
            return 0;
        const std::optional<QVariant> mine = m_settings->accountValue(kLastSeenByUserKey, *user);
        return mine ? mine->toDouble() : 0;
    }
    if (const auto d = m_settings->doubleValue(kLastSeenKey))
        return *d;
    return 0;
}

void RootController::setNotificationsLastSeen(double secondsSince1970)
{
    const QString user = userId().value_or(QString());
    if (!user.isEmpty())
        m_settings->setAccountValue(kLastSeenByUserKey, user, secondsSince1970);
    m_settings->setString(kLastSeenUserKey, user);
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

void RootController::setOpenShotList(shots::board::ShotListController *list)
{
    m_openShotList = list;
}

shots::board::ShotListController *RootController::openShotList() const
{
    return m_openShotList;
}

PermissionLevel RootController::projectPermission(const Project *project) const
{
    if (!project)
        return PermissionLevel::viewOnly;
    if (m_openShotList && m_openShotList->project() == project)
        return m_openShotList->effectivePermission();
    return project->permissionForUser(userId());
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

// ---------------------------------------------------------------- conflicts

QList<ShotSync::FieldConflict> RootController::conflictNotice() const
{
    return m_conflictNotices.value(0);
}

QString RootController::conflictNoticeText() const
{
    return ShotSync::describeConflicts(conflictNotice());
}

void RootController::dismissConflictNotice()
{
    if (m_conflictNotices.isEmpty())
        return;
    m_conflictNotices.removeFirst();
    emitChanged(Field::ConflictNotice);
}

void RootController::putBackConflicts(const QList<ShotSync::FieldConflict> &conflicts)
{
    const qsizetype at = m_conflictNotices.indexOf(conflicts);
    if (at >= 0) {
        m_conflictNotices.removeAt(at);
        emitChanged(Field::ConflictNotice);
    }
    m_shots->putBack(conflicts, m_store);
}

// ---------------------------------------------------------------- toast

std::optional<QString> RootController::transientToast() const
{
    if (!m_toast)
        return std::nullopt;
    return m_toast();
}

void RootController::showToast(const QString &text)
{
    showToast([text] { return text; });
}

void RootController::showToast(std::function<QString()> wording)
{
    if (!wording)
        return;
    m_toast = std::move(wording);
    emitChanged(Field::TransientToast);
    // Each toast clears whatever shows when its own two seconds are over.
    QTimer::singleShot(toastMs, this, [this] {
        if (!m_toast)
            return;
        m_toast = {};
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
    const auto wording = [message] { return Lf("未能保存本机更改，请重试：%@", message); };
    m_status->setLastErrorWording(wording);
    m_status->setLastErrorAt(QDateTime::currentDateTimeUtc());
    foundation::logFailure(lcWindow(), operation, message);
    showToast(wording);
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
    // A refresh that could not read the backend is run again (it pushes
    // first); otherwise what waited goes up.
    if (m_refreshMissedBackend)
        catchUpEverything();
    else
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

} // namespace window

#include "moc_RootController.cpp"
