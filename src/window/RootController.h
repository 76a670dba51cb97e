#pragma once

// The state of the main window after sign-in and its rules, without widgets.
//
// It owns every window-level value: the open project and the selected shot,
// the authoring mode, the landing page shown while no project is open, the
// flags of every sheet, panel and overlay, the toast, the notifications, the
// account's name and picture. The widgets (window/widgets/RootView and the
// screens inside it) only show these values and call the actions below.
//
// It also drives everything the window reads from the backend: the full
// refresh (push of pending changes; projects with members and shots; teams;
// own profile and avatar; shoot days of every project, one after another),
// started when the window first shows, on "kvRefresh", when the network
// returns and from the realtime listener (with every project's shots when
// its channel joins again after a lost connection); the refresh of the open project
// when the selection changes or a catch-up is asked for; the notifications;
// and the realtime listener, which starts and stops with the session.
//
// Full refreshes never overlap: a request while one runs waits for a single
// follow-up run queued behind it (further requests join that follow-up),
// and isLoading() is true exactly while a run is going on.
//
//   RootController c(services);
//   c.start();                                  // the window's first show
//   connect(&c, &RootController::changed, view, &View::update);

#include "cloudsync/NotificationSync.h"
#include "cloudsync/ShotCommentSync.h"
#include "cloudsync/ShotSync.h"
#include "model/PermissionLevel.h"
#include "settings/SettingsSection.h"
#include "workspace/AuthoringMode.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend { class AuthService; class SyncStatus; class SyncConnectivity; }
namespace backend::client { class BackendClient; }
namespace cloudsync { class RealtimeSync; class ShotSync; struct SyncContext; }
namespace foundation { class KeyedTask; class Settings; struct Notification; class CancellationToken; }
namespace model { class Project; class Shot; class Team; }
namespace projects { class AccessRules; }
namespace shots::board { class ShotListController; }
namespace store { class Store; class PersistentModel; struct StoreEntity; }

namespace window {

// The window switches between the workspace's authoring modes.
using workspace::AuthoringMode;
namespace authoringMode = workspace::authoringMode;

class RefreshRun;

// The page shown while no project is open.
enum class Landing { Home, Library, Inbox };

// What the controller works with. Null members mean the shared instances
// (client: the account service's client).
struct RootServices
{
    backend::AuthService *auth = nullptr;
    store::Store *store = nullptr;
    backend::client::BackendClient *client = nullptr;
    backend::SyncStatus *status = nullptr;
    backend::SyncConnectivity *connectivity = nullptr;
    cloudsync::ShotSync *shots = nullptr;
    cloudsync::RealtimeSync *realtime = nullptr;
    cloudsync::ShotCommentSync *comments = nullptr;
    foundation::Settings *settings = nullptr;
    // The clipboard (null: the application's clipboard).
    std::function<std::optional<QString>()> clipboardText;
    std::function<void(const QString &)> setClipboardText;
};

class RootController : public QObject
{
    Q_OBJECT
public:
    // The values a widget may follow; changed(field) tells which one moved.
    enum class Field {
        SelectedProject, SelectedShot, DisplayShot, InspectorShown, Mode, IsLoading, Landing,
        SidebarVisible, SidebarWidth, ShowNewProject, ShowShortcuts, ShowCreateTeam, TeamTransferProject,
        ShowTeamMembers, ShowTeamSettings, ClipboardInviteLink, PermissionProject, ShowActivity,
        ShowJoinProject, ShowProjectInfo, EditingProject, ProjectPendingDelete, ProjectPendingLeave,
        ProjectPendingTeamRemoval, ShowShare, ShowDeleteProject, AccountDisplayName, AccountAvatar,
        ShowSettings, SettingsSection, ShowAccountMenu, AccountShowAppearance, CommentShot, ShowSearch,
        TransientToast, ShowNotifications, Notifications, NotifProfiles, PanelLastSeen,
        CatchUpRevision, Projects, Teams, ActiveTeamId, Appearance, NotificationsLastSeen,
        LastHandledInviteLink, Session, ConflictNotice,
    };
    Q_ENUM(Field)

    static constexpr int notificationLimit = 40;
    static constexpr int toastMs = 2000;
    static constexpr int displayShotLingerMs = 500;
    static constexpr int createTeamDelayMs = 250;

    explicit RootController(const RootServices &services, QObject *parent = nullptr);
    ~RootController() override;

    // ---- services
    backend::AuthService *auth() const { return m_auth; }
    store::Store *store() const;
    backend::client::BackendClient *client() const { return m_client; }
    // The comment service the comments sheet and the counts use.
    cloudsync::ShotCommentSync *commentService() const { return m_comments; }
    backend::SyncStatus &syncStatus() const;
    cloudsync::ShotSync &shotSync() const;
    foundation::Settings &settings() const;
    cloudsync::SyncContext syncContext() const;

    // ---- the session
    // The signed-in user's id in upper-case 36-character form; none when signed out.
    std::optional<QString> userId() const;
    // The session's e-mail address (empty when none).
    QString userEmail() const;

    // ---- store queries
    // All projects, most recently updated first.
    QList<model::Project *> projects() const;
    // All teams, oldest first.
    QList<model::Team *> teams() const;
    projects::AccessRules accessRules() const;

    // ---- stored settings
    QString activeTeamId() const;
    void setActiveTeamId(const QString &teamId);
    QString appearance() const;              // "system", "light", "dark" or any stored text
    void setAppearance(const QString &raw);
    double notificationsLastSeen() const;
    void setNotificationsLastSeen(double secondsSince1970);
    QString lastHandledInviteLink() const;

    // ---- access rules over the current state
    model::Team *activeTeam() const;
    QList<model::Project *> workspaceProjects() const;
    int projectCount(const QString &teamId) const;
    model::PermissionLevel effectivePermission(const model::Project *project) const;
    bool canManageProject(const model::Project *project) const;
    bool teamRoleAllowsManagement(const model::Project *project) const;
    bool canChangeTeamPlacement(const model::Project *project) const;
    bool isOwnedByUser(const model::Project *project) const;
    // The shot list of the open project; the application's shot area hands
    // it over. The project's sheets (activity, comments) go by its rights:
    // the backend's answer, team roles included.
    void setOpenShotList(shots::board::ShotListController *list);
    shots::board::ShotListController *openShotList() const;
    // The user's rights in the project: the open shot list's when it shows
    // this project, else the project's own rule for the signed-in user.
    model::PermissionLevel projectPermission(const model::Project *project) const;

    // ---- view state
    model::Project *selectedProject() const;
    void setSelectedProject(model::Project *project);
    model::Shot *selectedShot() const;
    void setSelectedShot(model::Shot *shot);
    model::Shot *displayShot() const;
    bool inspectorShown() const { return m_inspectorShown; }
    AuthoringMode mode() const { return m_mode; }
    void setMode(AuthoringMode mode);
    bool isLoading() const { return m_isLoading; }
    Landing landing() const { return m_landing; }
    void setLanding(Landing landing);
    bool sidebarVisible() const { return m_sidebarVisible; }
    void setSidebarVisible(bool visible);
    double sidebarWidth() const { return m_sidebarWidth; }
    void setSidebarWidth(double width);

    bool showNewProject() const { return m_showNewProject; }
    void setShowNewProject(bool on);
    bool showShortcuts() const { return m_showShortcuts; }
    void setShowShortcuts(bool on);
    bool showCreateTeam() const { return m_showCreateTeam; }
    void setShowCreateTeam(bool on);
    model::Project *teamTransferProject() const;
    void setTeamTransferProject(model::Project *project);
    bool showTeamMembers() const { return m_showTeamMembers; }
    void setShowTeamMembers(bool on);
    bool showTeamSettings() const { return m_showTeamSettings; }
    void setShowTeamSettings(bool on);
    QString clipboardInviteLink() const { return m_clipboardInviteLink; }
    model::Project *permissionProject() const;
    void setPermissionProject(model::Project *project);
    bool showActivity() const { return m_showActivity; }
    void setShowActivity(bool on);
    bool showJoinProject() const { return m_showJoinProject; }
    void setShowJoinProject(bool on);
    bool showProjectInfo() const { return m_showProjectInfo; }
    void setShowProjectInfo(bool on);
    model::Project *editingProject() const;
    void setEditingProject(model::Project *project);
    model::Project *projectPendingDelete() const;
    void setProjectPendingDelete(model::Project *project);
    model::Project *projectPendingLeave() const;
    void setProjectPendingLeave(model::Project *project);
    model::Project *projectPendingTeamRemoval() const;
    void setProjectPendingTeamRemoval(model::Project *project);
    bool showShare() const { return m_showShare; }
    void setShowShare(bool on);
    bool showDeleteProject() const { return m_showDeleteProject; }
    void setShowDeleteProject(bool on);
    std::optional<QString> accountDisplayName() const { return m_accountDisplayName; }
    void setAccountDisplayName(const std::optional<QString> &name);
    const QImage &accountAvatar() const { return m_accountAvatar; }
    void setAccountAvatar(const QImage &image);
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool on);
    settings::SettingsSection settingsSection() const { return m_settingsSection; }
    bool showAccountMenu() const { return m_showAccountMenu; }
    void setShowAccountMenu(bool on);
    bool accountShowAppearance() const { return m_accountShowAppearance; }
    void setAccountShowAppearance(bool on);
    model::Shot *commentShot() const;
    void setCommentShot(model::Shot *shot);
    bool showSearch() const { return m_showSearch; }
    void setShowSearch(bool on);
    // The toast shown, in the words of the moment (a language chosen while
    // it shows rewords it); none when none shows.
    std::optional<QString> transientToast() const;
    bool showNotifications() const { return m_showNotifications; }
    void setShowNotifications(bool on);
    const QList<cloudsync::NotificationSync::NotificationRow> &notifications() const { return m_notifications; }
    void setNotifications(const QList<cloudsync::NotificationSync::NotificationRow> &rows);
    const QHash<QUuid, cloudsync::ShotCommentSync::ProfileRow> &notifProfiles() const { return m_notifProfiles; }
    double panelLastSeen() const { return m_panelLastSeen; }
    qint64 selectedProjectCatchUpRevision() const { return m_catchUpRevision; }
    void raiseCatchUpRevision();

    // "<project id lower case or none>:<revision>".
    QString projectTaskKey() const;
    // The window title: the open project's name, else the application's name.
    QString windowTitle() const;
    // The name the account button shows (profile name, account metadata,
    // e-mail's first piece, else "未登录").
    QString accountName() const;
    // Notifications created after the last-seen time.
    int unreadNotificationCount() const;
    // The shots a share sheet of the open project covers: the workspace's
    // active filter applied, or none (all shots).
    std::optional<QList<model::Shot *>> shareScopeShots() const;

    // ---- toast
    void showToast(const QString &text);
    // A toast worded anew each time it is read.
    void showToast(std::function<QString()> wording);

    // ---- the user's edits that others' newer values replaced
    // One notice per sync pass that found such edits, shown one after
    // another (oldest first) until the user answers each.
    bool hasConflictNotice() const { return !m_conflictNotices.isEmpty(); }
    // The first notice: its fields, and the user's text of them.
    QList<cloudsync::ShotSync::FieldConflict> conflictNotice() const;
    QString conflictNoticeText() const;
    // The first notice goes (the others' values stay).
    void dismissConflictNotice();
    // The user's values go back over the others' (the notice was answered).
    void putBackConflicts(const QList<cloudsync::ShotSync::FieldConflict> &conflicts);

    // ---- lifecycle
    // The window's content is shown: starts the first refresh (once).
    void start();
    bool isStarted() const { return m_started; }
    void appDidBecomeActive();
    void connectivityRecovered();
    // Handles one menu notification (the controller subscribes itself).
    void handleNotification(const foundation::Notification &note);

    // ---- refresh
    QCoro::Task<> refresh(bool userInitiated);
    QCoro::Task<> refreshProject(QUuid projectId);
    QCoro::Task<> pullShootDaysOfAllProjects();
    // The signed-in user's name and avatar; only the latest load (of the
    // account still signed in) shows its answer.
    QCoro::Task<> loadOwnProfile();
    QCoro::Task<> loadNotifications();
    QCoro::Task<> syncRealtimeWithSession();
    // Pushes everything not on the backend yet: pending project deletions,
    // then projects, shots and shoot days with local changes.
    QCoro::Task<> pushPendingChanges();
    // The marked shoot days of every project the user may edit.
    QCoro::Task<> pushPendingShootDays();
    void handleRealtimeCatchUp();
    // Everything read again after a time the window heard nothing from the
    // backend: the full refresh, then everyone who follows "kvRefresh".
    QCoro::Task<> catchUpEverything();
    QCoro::Task<> handleRealtimeRefresh(bool full, QSet<QUuid> projectIds);
    // Full refresh runs started so far (tests).
    int refreshRunCount() const { return m_refreshRuns; }

    // ---- clipboard invite links
    void checkClipboardInviteLink(const std::optional<QString> &clipboardText);
    void checkClipboardInviteLink();
    void joinSheetClosed();
    void joined();
    void joinedTeam(const QString &teamId);

    // ---- sidebar
    void showHome();
    void showLibrary();
    void showInbox();
    void toggleNotifications();
    void toggleSearch();
    void toggleSidebar();

    // ---- account menu
    void openAccountMenu();
    void closeAccountMenu();
    void openSettings(settings::SettingsSection section);
    void chooseAppearance(const QString &raw);
    void signOut();

    // ---- header
    void goBack();
    void editFromInfo();

    // ---- detail callbacks: home
    void openProject(model::Project *project);
    void viewAll();
    void openMention(const QUuid &projectId, const QUuid &shotId);
    // ---- detail callbacks: library
    void editProject(model::Project *project);
    void moveProjectToTeam(model::Project *project);
    void requestDelete(model::Project *project);
    void requestLeave(model::Project *project);
    void requestRemoveFromTeam(model::Project *project);
    void shareProject(model::Project *project);
    void openPermission(model::Project *project);
    void switchWorkspace(const QString &teamId);
    void createTeam();
    void manageTeamMembers();
    void joinProject();
    void openTeamSettings();
    void copyLink(model::Project *project);
    QCoro::Task<> copyClientLink(model::Project *project);
    void toggleVisibility(model::Project *project);
    // ---- detail callbacks: shot workspace
    void openComments(model::Shot *shot);
    void exportFiltered();

    // ---- sheets
    void projectCreated(model::Project *project);
    QCoro::Task<> assignToActiveTeam(model::Project *project, QUuid teamId);
    void teamCreated(const QUuid &teamId);
    void teamTransferred(model::Team *team);
    void transferWantsNewTeam();
    // The team whose settings sheet dissolved or left it (its id text) is
    // gone: its sheet closes and the personal space shows, when it still is
    // the active team (the answer may come after the user closed that sheet
    // and went on to another team, which stays).
    void teamGone(const QString &teamId);

    // ---- removal
    void confirmDelete(model::Project *project);
    QCoro::Task<> confirmLeave(model::Project *project);
    QCoro::Task<> confirmRemoveFromTeam(model::Project *project);

    // ---- search and notifications
    void openProjectFromSearch(model::Project *project);
    void openShotFromSearch(model::Shot *shot, model::Project *project);
    // Lifts the open shot list's filter when it hides `shot`.
    void revealInShotList(model::Shot *shot);
    void openNotification(const cloudsync::NotificationSync::NotificationRow &row);
    void markAllNotificationsRead();

    // ---- keys
    // The Escape key: closes the account menu, else the settings panel, else
    // the search, else clears the shot selection.
    void handleEscape();

    // Saves the store; a failure goes to SyncStatus, the console and a toast.
    bool saveStore(const char *operation);

Q_SIGNALS:
    void changed(window::RootController::Field field);

private:
    friend class RefreshRun;
    void emitChanged(Field f) { Q_EMIT changed(f); }
    // previous: the project open before (none: no project was open).
    void selectedProjectChanged(model::Project *previous);
    void selectedShotChanged();
    // Closes every sheet and card that shows this project or a shot of it.
    void closeSheetsOf(model::Project *project);
    // Loads ahead what the open project's sheets show (its invite links).
    void loadOpenProjectAhead();
    QCoro::Task<> prefetchInvites(QPointer<model::Project> project);
    void restartProjectTask();
    void sessionMaybeChanged();
    void onRowsInserted(const store::StoreEntity *entity, const QList<store::PersistentModel *> &objects);
    void onRowsRemoved(const store::StoreEntity *entity, const QList<store::PersistentModel *> &objects);
    void onRowChanged(store::PersistentModel *object, int column);
    std::shared_ptr<RefreshRun> requestRefresh(bool userInitiated);
    QCoro::Task<> driveRefreshes();
    QCoro::Task<> performRefresh(bool userInitiated);
    QCoro::Task<> runProjectTask(QUuid projectId, foundation::CancellationToken token);
    QCoro::Task<> loadProfileTask(foundation::CancellationToken token);
    QCoro::Task<> loadNotificationsTask(foundation::CancellationToken token);
    void reportSaveFailure(const char *operation, const QString &message);

    backend::AuthService *m_auth = nullptr;
    QPointer<store::Store> m_store;
    backend::client::BackendClient *m_client = nullptr;
    backend::SyncStatus *m_status = nullptr;
    backend::SyncConnectivity *m_connectivity = nullptr;
    cloudsync::ShotSync *m_shots = nullptr;
    cloudsync::RealtimeSync *m_realtime = nullptr;
    cloudsync::ShotCommentSync *m_comments = nullptr;
    foundation::Settings *m_settings = nullptr;
    std::function<std::optional<QString>()> m_clipboardText;
    std::function<void(const QString &)> m_setClipboardText;

    QPointer<model::Project> m_selectedProject;
    QPointer<model::Shot> m_selectedShot;
    QPointer<model::Shot> m_displayShot;
    bool m_inspectorShown = false;
    AuthoringMode m_mode = AuthoringMode::Table;
    bool m_isLoading = false;
    Landing m_landing = Landing::Home;
    bool m_sidebarVisible = true;
    double m_sidebarWidth = 264;
    bool m_showNewProject = false;
    bool m_showShortcuts = false;
    bool m_showCreateTeam = false;
    QPointer<model::Project> m_teamTransferProject;
    bool m_showTeamMembers = false;
    bool m_showTeamSettings = false;
    QString m_clipboardInviteLink;
    QPointer<model::Project> m_permissionProject;
    bool m_showActivity = false;
    bool m_showJoinProject = false;
    bool m_showProjectInfo = false;
    QPointer<model::Project> m_editingProject;
    QPointer<model::Project> m_projectPendingDelete;
    QPointer<model::Project> m_projectPendingLeave;
    QPointer<model::Project> m_projectPendingTeamRemoval;
    bool m_showShare = false;
    bool m_showDeleteProject = false;
    std::optional<QString> m_accountDisplayName;
    QImage m_accountAvatar;
    bool m_showSettings = false;
    settings::SettingsSection m_settingsSection = settings::SettingsSection::Profile;
    bool m_showAccountMenu = false;
    bool m_accountShowAppearance = false;
    QPointer<model::Shot> m_commentShot;
    QPointer<shots::board::ShotListController> m_openShotList;
    bool m_showSearch = false;
    // Words the toast each time it is read; none: no toast.
    std::function<QString()> m_toast;
    QList<QList<cloudsync::ShotSync::FieldConflict>> m_conflictNotices;
    bool m_showNotifications = false;
    QList<cloudsync::NotificationSync::NotificationRow> m_notifications;
    QHash<QUuid, cloudsync::ShotCommentSync::ProfileRow> m_notifProfiles;
    // Notification loads overlap (every refresh starts one): the newest
    // started that has answered is the one shown.
    quint64 m_notificationLoadsStarted = 0;
    quint64 m_notificationLoadShown = 0;
    double m_panelLastSeen = 0;
    qint64 m_catchUpRevision = 0;

    bool m_started = false;
    std::optional<QString> m_lastUserId;
    bool m_sessionKnown = false;
    quint64 m_profileLoads = 0;
    foundation::KeyedTask *m_projectTask = nullptr;
    // The open project was made here and the backend does not hold it yet:
    // its refresh and what is loaded ahead wait for its first push to end.
    bool m_awaitingFirstPush = false;
    foundation::KeyedTask *m_profileTask = nullptr;
    foundation::KeyedTask *m_notificationsTask = nullptr;
    foundation::KeyedTask *m_realtimeTask = nullptr;
    std::shared_ptr<RefreshRun> m_runningRefresh;
    std::shared_ptr<RefreshRun> m_queuedRefresh;
    int m_refreshRuns = 0;
    bool m_postingOwnRefresh = false;
    int m_realtimeJoins = 0;  // the listener's joins seen in this session
    int m_refreshRunsAtSessionStart = 0;  // m_refreshRuns when the listener started
    // The backend went away (or was away) during the last full refresh:
    // what it read is incomplete, and it is read again when the backend is
    // back (the listener's join, or the first request that reaches it).
    bool m_refreshMissedBackend = false;
    quint64 m_backendLosses = 0;  // times the backend became unreachable
};

} // namespace window
