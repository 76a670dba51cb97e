// RootController's navigation: invite links found on the clipboard, the
// sidebar's pages and panels, the account menu, the header's back button,
// opening what search and notifications point at, and the Escape key.

#include "window/RootController.h"

#include "backend/AuthService.h"
#include "foundation/Iso8601.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "projects/JoinLink.h"
#include "shots/board/ShotListController.h"
#include "shots/columns/ShotFilterController.h"
#include "window/InviteLinks.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

using namespace model;
using namespace cloudsync;

namespace window {

namespace {

// The time up to which the user has now seen the notifications: the newest
// notification shown, or `before` (the time seen up to so far) when that is
// later or none is shown. The rows carry the backend's clock, and this
// machine's may be off: behind it, the newest rows stayed unread after the
// look (and after "全部已读"); ahead of it, the rows that came in next were
// taken as seen. An empty panel saw nothing: taking this machine's now for
// it, the rows of a load still on its way (the first after the sign-in)
// were taken as seen. And what was seen stays seen: rows that left the list
// for a while (the user out of their project and back, their author blocked
// and unblocked) came back unread after a look at the shorter list.
double seenUpTo(const QList<NotificationSync::NotificationRow> &rows, double before)
{
    double seen = before;
    for (const auto &row : rows) {
        if (const auto at = foundation::parseServerTimestamp(row.created_at))
            seen = std::max(seen, double(at->toMSecsSinceEpoch()) / 1000.0);
    }
    return seen;
}

} // namespace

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
    if (!projects::isOwnInviteLink(link))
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
        setNotificationsLastSeen(seenUpTo(m_notifications, previous));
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

// ---------------------------------------------------------------- search and notifications

void RootController::openProjectFromSearch(Project *project)
{
    setSelectedProject(project);
    setShowSearch(false);
}

void RootController::openShotFromSearch(Shot *shot, Project *project)
{
    setShowSearch(false);
    // The project the shot is in now, not the one the result row was built
    // with.
    if (shot && shot->project())
        project = shot->project();
    setSelectedProject(project);
    setMode(AuthoringMode::Table);
    // After the selection's own reaction (which clears the shot), and only
    // while its project is still the one shown: a project chosen since
    // keeps its own selection.
    QPointer<Shot> s(shot);
    QTimer::singleShot(0, this, [this, s] {
        if (!s || !s->isLive() || !s->project() || m_selectedProject != s->project())
            return;
        revealInShotList(s);
        setSelectedShot(s);
    });
}

void RootController::revealInShotList(Shot *shot)
{
    shots::board::ShotListController *list = m_openShotList;
    if (!list || list->project() != shot->project())
        return;
    shots::columns::ShotFilterController *filter = list->filter();
    if (!filter || !filter->isActive() || filter->shots().contains(shot))
        return;
    // The filter hides the shot: its conditions go (the order stays), so the
    // jump lands on a row that shows.
    shots::columns::ShotFilterState shown;
    shown.sortMode = filter->state().sortMode;
    shown.ascending = filter->state().ascending;
    filter->setState(shown);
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
    setNotificationsLastSeen(seenUpTo(m_notifications, notificationsLastSeen()));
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
    else if (m_showSearch)
        // The search's field takes Escape itself; one that reaches the
        // window while the search shows (pressed before the field has the
        // focus, or with the focus moved out of the panel) closes it too.
        setShowSearch(false);
    else if (m_showNotifications)
        // The open notifications list goes first; the shot behind it stays
        // selected.
        setShowNotifications(false);
    else if (m_selectedShot)
        setSelectedShot(nullptr);
}

} // namespace window
