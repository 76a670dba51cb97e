/*
 * Answers what the project library shows and passes the user's choices on to callbacks. Lists,
 * teams and the user id are fetched through the input functions on every call, so answers follow
 * the current data, and a missing input counts as empty. Card menus combine fresh access rules
 * with the free cardMenu(), and a chosen row is checked against a newly built menu before its
 * callback runs. The workspace menu flag is the only state changed here, and changed() reports
 * that flag alone; changes in the inputs have to be announced by other means.
 */
#include "projects/ProjectLibraryController.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Team.h"
#include "model/TeamMember.h"


using foundation::L;
using foundation::Lf;
using foundation::Ln;
using model::Project;
using model::Team;

namespace projects {

namespace {
// Shared by memberStackNames() and memberStackRest(), so the names shown and the rest always add
// up to the live members.
constexpr int kStackSize = 4;

// Without a team the list is empty, so the stack functions need no check for the personal space.
QList<model::TeamMember *> liveMembers(const Team *team)
{
    QList<model::TeamMember *> out;
    if (!team)
        return out;
    for (model::TeamMember *m : team->members())
        if (m->isLive())
            out.append(m);
    return out;
}
} // namespace

ProjectLibraryController::ProjectLibraryController(Inputs inputs, Callbacks callbacks, QObject *parent)
    : QObject(parent), m_in(std::move(inputs)), m_cb(std::move(callbacks))
{
}

QList<Project *> ProjectLibraryController::projects() const
{
    return m_in.projects ? m_in.projects() : QList<Project *>();
}

bool ProjectLibraryController::isLoading() const
{
    return m_in.isLoading && m_in.isLoading();
}

Team *ProjectLibraryController::activeTeam() const
{
    return m_in.activeTeam ? m_in.activeTeam() : nullptr;
}

QString ProjectLibraryController::workspaceTitle() const
{
    const Team *team = activeTeam();
    return team ? team->name() : L("个人空间");
}

QString ProjectLibraryController::accountName() const
{
    return m_in.accountName ? m_in.accountName() : QString();
}

QList<ProjectLibraryController::WorkspaceRow> ProjectLibraryController::workspaceRows() const
{
    // The personal space is counted under an empty id. The cast to qint64 matches the %lld in the
    // titles.
    auto count = [this](const QString &id) { return qint64(m_in.projectCount ? m_in.projectCount(id) : 0); };
    const QString active = m_in.activeTeamId ? m_in.activeTeamId() : QString();
    QList<WorkspaceRow> rows;
    WorkspaceRow personal;
    personal.monogram = accountName();
    personal.title = L("个人空间");
    personal.subtitle = Ln("%lld 个项目 · 只有你自己", count(QString()));
    personal.selected = active.isEmpty();
    personal.isPersonal = true;
    rows << personal;
    const QList<Team *> teams = m_in.teams ? m_in.teams() : QList<Team *>();
    for (const Team *t : teams) {
        WorkspaceRow row;
        // The same id text serves the count and the selection. The comparison with activeTeamId is
        // exact, so that input must give the id in the form teamIdText() produces, letter case
        // included.
        row.workspaceId = AccessRules::teamIdText(t);
        row.monogram = t->name();
        row.title = t->name();
        row.subtitle = Lf("%lld 个成员 · %lld 个项目", qint64(liveMembers(t).size()), count(row.workspaceId));
        row.selected = active == row.workspaceId;
        row.teamAvatarPath = t->avatarPath();
        rows << row;
    }
    return rows;
}

QString ProjectLibraryController::subtitle() const
{
    // Counts the projects the grid is given, while the menu rows take their numbers from the
    // projectCount input.
    const qint64 shown = projects().size();
    if (const Team *team = activeTeam())
        return Lf("%lld 个成员 · %lld 个项目", qint64(liveMembers(team).size()), shown);
    return Ln("只有你自己 · %lld 个项目", shown);
}

QStringList ProjectLibraryController::memberStackNames() const
{
    QStringList names;
    for (const model::TeamMember *m : liveMembers(activeTeam())) {
        // With 6 live members the first 4 names are returned and memberStackRest() gives 2.
        if (names.size() == kStackSize)
            break;
        names << m->displayName();
    }
    return names;
}

int ProjectLibraryController::memberStackRest() const
{
    // Kept at zero for teams smaller than the stack: 3 members would otherwise give -1.
    return qMax(0, int(liveMembers(activeTeam()).size()) - kStackSize);
}

QString ProjectLibraryController::emptyTitle() const
{
    return isLoading() ? L("加载中…") : L("还没有项目");
}

std::optional<QString> ProjectLibraryController::emptyHint() const
{
    if (isLoading())
        return std::nullopt;
    return L("点右上角「新建项目」开始。");
}

AccessRules ProjectLibraryController::rules() const
{
    // Built anew on each call, so a changed membership or another signed-in user counts at the
    // next question.
    return AccessRules(m_in.userId ? m_in.userId() : std::nullopt, m_in.teams ? m_in.teams() : QList<Team *>());
}

CardFlags ProjectLibraryController::cardFlags(const Project *project) const
{
    return rules().cardFlags(project);
}

QList<CardMenuEntry> ProjectLibraryController::cardMenu(const Project *project) const
{
    if (!project || !project->isLive())
        return {};
    const AccessRules r = rules();
    // The namespace is needed: a plain cardMenu would find this member function and not the free
    // one.
    return projects::cardMenu(project, r.cardFlags(project), r.userId());
}

void ProjectLibraryController::run(CardAction action, Project *project) const
{
    // Checked again here because the project may have been deleted after its card or menu was
    // drawn.
    if (!project || !project->isLive())
        return;
    // Points at the stored callback instead of copying it; one that was not set is skipped below.
    const ProjectFn *fn = nullptr;
    switch (action) {
    case CardAction::Open: fn = &m_cb.onOpen; break;
    case CardAction::Edit: fn = &m_cb.onEdit; break;
    case CardAction::MoveToTeam: fn = &m_cb.onMoveToTeam; break;
    case CardAction::ToggleVisibility: fn = &m_cb.onToggleVisibility; break;
    case CardAction::RemoveFromTeam: fn = &m_cb.onRemoveFromTeam; break;
    case CardAction::Permission: fn = &m_cb.onPermission; break;
    case CardAction::Share: fn = &m_cb.onShare; break;
    case CardAction::CopyLink: fn = &m_cb.onCopyLink; break;
    case CardAction::Delete: fn = &m_cb.onDelete; break;
    case CardAction::Leave: fn = &m_cb.onLeave; break;
    }
    if (fn && *fn)
        (*fn)(project);
}

void ProjectLibraryController::runChosen(const CardMenuEntry &chosen, Project *project) const
{
    // Dividers carry no action, so choosing one does nothing.
    if (!chosen.action || !chosen.key)
        return;
    for (const CardMenuEntry &e : cardMenu(project)) {
        // The action alone is not enough. If "设为私密" was chosen and the project became restricted
        // meanwhile, the toggle row now reads "设为团队可见"; the keys differ and nothing runs, where
        // running it would reverse the user's wish. The keys are compared by content, since equal
        // literals need not share an address.
        if (e.action == chosen.action && e.key && qstrcmp(e.key, chosen.key) == 0) {
            run(*chosen.action, project);
            return;
        }
    }
}

void ProjectLibraryController::toggleWorkspaceMenu()
{
    m_showMenu = !m_showMenu;
    Q_EMIT changed();
}

void ProjectLibraryController::closeWorkspaceMenu()
{
    // No signal when the menu is already closed, so callers may close it freely.
    if (!m_showMenu)
        return;
    m_showMenu = false;
    Q_EMIT changed();
}

void ProjectLibraryController::chooseWorkspace(const QString &workspaceId)
{
    // Closed before the callback, so the menu is gone from the state when the workspace switches
    // or a sheet opens.
    closeWorkspaceMenu();
    if (m_cb.onSwitchWorkspace)
        m_cb.onSwitchWorkspace(workspaceId);
}

void ProjectLibraryController::chooseCreateTeam()
{
    closeWorkspaceMenu();
    if (m_cb.onCreateTeam)
        m_cb.onCreateTeam();
}

void ProjectLibraryController::newProject()
{
    if (m_cb.onNew)
        m_cb.onNew();
}

void ProjectLibraryController::joinProject()
{
    if (m_cb.onJoinProject)
        m_cb.onJoinProject();
}

void ProjectLibraryController::teamSettings()
{
    if (m_cb.onTeamSettings)
        m_cb.onTeamSettings();
}

void ProjectLibraryController::manageMembers()
{
    if (m_cb.onManageMembers)
        m_cb.onManageMembers();
}

QString ProjectLibraryController::monogramLetter(const QString &name)
{
    // Trimmed first, so " anna" gives "A" and a name of spaces gives "?".
    const QString t = foundation::text::trimWhitespaceAndNewlines(name);
    if (t.isEmpty())
        return QStringLiteral("?");
    return foundation::text::graphemePrefix(t, 1).toUpper();
}

} // namespace projects

#include "moc_ProjectLibraryController.cpp"
