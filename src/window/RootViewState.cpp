// RootController's view state: the values the window's widgets follow, their
// setters (each emits changed() only when the value moves) and what is
// derived from them (the project task's key, the window title, the account
// name, the unread count, the share sheet's shots).

#include "window/RootController.h"

#include "backend/AuthService.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/columns/ExportScope.h"

using namespace model;
using namespace cloudsync;
using foundation::text::oneLine;
using foundation::L;

namespace window {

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

// The return leaves the setter that expands the macro, so whatever follows it in
// setSelectedProject() and setSelectedShot() runs only on a real change. Identity is compared, not
// content: setting the same object again emits nothing, even if its fields changed meanwhile.
#define KV_SET_POINTER(member, value, field)                                                                           \
    if (member.data() == value)                                                                                        \
        return;                                                                                                        \
    member = value;                                                                                                    \
    emitChanged(Field::field);

// A project that is not live counts as no project, so selecting one clears the selection.
void RootController::setSelectedProject(Project *project)
{
    // Done ahead of the comparison below: with nothing selected, a project that is not live is
    // then no change and emits nothing.
    if (project && !project->isLive())
        project = nullptr;
    // Read before the macro overwrites the member, for selectedProjectChanged() needs the project
    // that was left. As a QPointer it turns null if a listener of SelectedProject destroys that
    // project first.
    QPointer<Project> previous = m_selectedProject;
    KV_SET_POINTER(m_selectedProject, project, SelectedProject)
    selectedProjectChanged(previous);
}

// SelectedShot is announced before selectedShotChanged() runs, so the follow-up work starts with
// the new shot already stored.
void RootController::setSelectedShot(Shot *shot)
{
    KV_SET_POINTER(m_selectedShot, shot, SelectedShot)
    selectedShotChanged();
}

// A real change of mode also closes the account menu and the notifications; setting the current
// mode again leaves them as they are.
void RootController::setMode(AuthoringMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emitChanged(Field::Mode);
    setShowAccountMenu(false);
    setShowNotifications(false);
    // The board keeps no selected shot. It is cleared through the setter, so that SelectedShot is
    // announced and selectedShotChanged() runs; Mode has been announced by then, with the old shot
    // still selected.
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

// Showing or hiding the sidebar closes the account menu and the notifications too, after the new
// visibility is stored and announced.
void RootController::setSidebarVisible(bool visible)
{
    if (m_sidebarVisible == visible)
        return;
    m_sidebarVisible = visible;
    emitChanged(Field::SidebarVisible);
    setShowAccountMenu(false);
    setShowNotifications(false);
}

// The width is stored as given, with no limits applied here.
void RootController::setSidebarWidth(double width)
{
    // The tolerance is relative, about one part in 10^12: 240 against 240.5 is a move, while
    // rounding noise in the last digits is not. Against a width of 0 only an exact 0 counts as
    // equal.
    if (qFuzzyCompare(m_sidebarWidth, width))
        return;
    m_sidebarWidth = width;
    emitChanged(Field::SidebarWidth);
}

// KV_SET_FLAG names its new value "on" itself, so each flag setter must call its parameter that.
// The pointer macro takes the value as an argument instead.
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

// No name and an empty name are different values here, so going from one to the other is
// announced, although accountName() passes over both.
void RootController::setAccountDisplayName(const std::optional<QString> &name)
{
    if (m_accountDisplayName == name)
        return;
    m_accountDisplayName = name;
    emitChanged(Field::AccountDisplayName);
}

// A null image removes the picture. Pictures are not compared: only null over null is skipped, so
// loadOwnProfile() announces AccountAvatar whenever it brings a decoded picture, even the one
// already shown.
void RootController::setAccountAvatar(const QImage &image)
{
    if (m_accountAvatar.isNull() && image.isNull())
        return;
    m_accountAvatar = image;
    emitChanged(Field::AccountAvatar);
}

void RootController::setNotifications(const QList<NotificationSync::NotificationRow> &rows)
{
    // The lists are compared row by row and in order, so a reload that brings the same rows does
    // not disturb the listeners.
    if (m_notifications == rows)
        return;
    m_notifications = rows;
    emitChanged(Field::Notifications);
}

// The counter is part of projectTaskKey(), so raising it gives the same project a new key. It must
// go up before restartProjectTask(), so that a key read from there on is the new one.
void RootController::raiseCatchUpRevision()
{
    ++m_catchUpRevision;
    emitChanged(Field::CatchUpRevision);
    restartProjectTask();
}

// ---------------------------------------------------------------- derived

QString RootController::projectTaskKey() const
{
    // With no project at revision 3 the key is "none:3". For a selected project it is the id and
    // the revision, so it changes both when another project is selected and when a catch-up raises
    // the revision.
    const QString id = m_selectedProject ? m_selectedProject->remoteId().toString(QUuid::WithoutBraces).toLower()
                                         : QStringLiteral("none");
    return id + QLatin1Char(':') + QString::number(m_catchUpRevision);
}

// The application's name stands in only when no project is selected; a project with an empty name
// does not fall back to it.
QString RootController::windowTitle() const
{
    return m_selectedProject ? oneLine(m_selectedProject->name()) : L("Velotide");
}

// The first source that has a name wins: the loaded profile, then the auth service's display name,
// then the part of the email before the "@".
QString RootController::accountName() const
{
    if (m_accountDisplayName && !m_accountDisplayName->isEmpty())
        return *m_accountDisplayName;
    if (m_auth) {
        if (const auto name = m_auth->displayName())
            return *name;
        if (m_auth->session()) {
            if (const auto email = m_auth->session()->user.email) {
                // Empty pieces are skipped, so "a@b" gives "a" and "@b" gives "b". A lone "@"
                // leaves no pieces, and the email is then returned whole.
                const QStringList pieces = email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
                return pieces.isEmpty() ? *email : pieces.first();
            }
        }
    }
    // Reached without an auth service or a session, and also for a session that has neither a
    // display name nor an email.
    return L("未登录");
}

int RootController::unreadNotificationCount() const
{
    const double lastSeen = notificationsLastSeen();
    int n = 0;
    for (const auto &row : m_notifications) {
        const auto at = foundation::parseServerTimestamp(row.created_at);
        // Milliseconds become seconds, the unit of lastSeen. A time that cannot be parsed becomes
        // 0, so it is not counted once lastSeen is 0 or more.
        const double t = at ? double(at->toMSecsSinceEpoch()) / 1000.0 : 0;
        // Strictly later: with lastSeen at 1000.5, a row at 1000500 ms has been seen and one at
        // 1000501 ms is unread.
        if (t > lastSeen)
            ++n;
    }
    return n;
}

// No value means that no project is selected; an empty list means that there is a project but its
// export scope gave no shots.
std::optional<QList<Shot *>> RootController::shareScopeShots() const
{
    if (!m_selectedProject)
        return std::nullopt;
    return shots::columns::ExportScope::instance().shotsFor(m_selectedProject);
}

} // namespace window
