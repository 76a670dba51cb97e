/*
 * Decides project rights from ownership, live memberships, project visibility and the team's
 * default, in that order. The manage and placement checks build on that result or on the user's
 * own role in the team, and cardFlags gathers them for one card. The workspace functions use the
 * same team lookup, so listing and counting agree on where a project belongs.
 */
#include "projects/AccessRules.h"

#include "foundation/Text.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Team.h"
#include "model/TeamRole.h"

using namespace model;

namespace projects {

namespace {
// A blank team id counts as none.
std::optional<QString> nonBlankTeamId(const Project *p)
{
    const std::optional<QString> &id = p->teamId();
    if (!id || foundation::text::isBlank(*id))
        return std::nullopt;
    return id;
}
} // namespace

AccessRules::AccessRules(std::optional<QString> userId, QList<Team *> teams)
    : m_userId(std::move(userId)), m_teams(std::move(teams))
{
}

QString AccessRules::teamIdText(const Team *team)
{
    return team ? foundation::text::uuidText(team->remoteId()) : QString();
}

Team *AccessRules::teamOf(const Project *project) const
{
    const std::optional<QString> id = project ? nonBlankTeamId(project) : std::nullopt;
    if (!id)
        return nullptr;
    for (Team *t : m_teams)
        if (teamIdText(t) == *id)
            return t;
    return nullptr;
}

PermissionLevel AccessRules::effectivePermission(const Project *project) const
{
    if (!project)
        return PermissionLevel::viewOnly;
    // Lower-cased once here, as the member ids are below. When signed out it stays empty and no
    // membership can match.
    const std::optional<QString> uid = m_userId ? std::optional<QString>(m_userId->toLower()) : std::nullopt;
    if (project->isOwnedBy(uid))
        return PermissionLevel::canEdit;
    // The first live membership of the user settles the matter, even when the team's default would
    // grant more: a viewOnly member stays viewOnly in a team that defaults to canEdit.
    for (const Membership *m : project->members()) {
        if (!m->isLive())
            continue;
        if (uid && m->userId().toLower() == *uid)
            return m->permission();
    }
    // A restricted project never falls back to the team's default.
    if (project->visibility() == ProjectVisibility::restricted)
        return PermissionLevel::viewOnly;
    if (!nonBlankTeamId(project))
        return PermissionLevel::viewOnly;
    if (const Team *team = teamOf(project))
        return team->defaultPermission();
    return PermissionLevel::viewOnly;
}

bool AccessRules::canManageProject(const Project *project) const
{
    if (!project)
        return false;
    // Ownership is asked first because effectivePermission gives an owner canEdit, which would
    // fail the projectAdmin comparison below.
    if (project->isOwnedBy(m_userId))
        return true;
    return effectivePermission(project) == PermissionLevel::projectAdmin;
}

bool AccessRules::teamRoleAllowsManagement(const Project *project) const
{
    const Team *team = teamOf(project);
    if (!team)
        return false;
    // An unknown role word counts as member and so grants no management.
    return TeamRole::parseOrMember(team->myRoleRawValue()).canManageMembers();
}

bool AccessRules::canChangeTeamPlacement(const Project *project) const
{
    if (!project || !project->isTeamProject())
        return false;
    // The owner passes before the team lookup, so this works even when the project's team is not
    // among the local ones.
    if (project->isOwnedBy(m_userId))
        return true;
    return teamRoleAllowsManagement(project);
}

CardFlags AccessRules::cardFlags(const Project *project) const
{
    CardFlags f;
    if (!project)
        return f;
    // Relies on PermissionLevel being ordered by strength, with projectAdmin above canEdit.
    f.canEdit = effectivePermission(project) >= PermissionLevel::canEdit;
    f.canManageAccess = canManageProject(project);
    f.canManageVisibility = f.canManageAccess || teamRoleAllowsManagement(project);
    f.canRemoveFromTeam = canChangeTeamPlacement(project);
    return f;
}

Team *AccessRules::activeTeam(const QString &activeTeamId) const
{
    if (activeTeamId.isEmpty())
        return nullptr;
    for (Team *t : m_teams)
        if (teamIdText(t) == activeTeamId)
            return t;
    return nullptr;
}

QString AccessRules::workspaceOf(const Project *project) const
{
    return teamIdText(teamOf(project));
}

QList<Project *> AccessRules::workspaceProjects(const QList<Project *> &projects, const QString &activeTeamId) const
{
    // An unknown team id becomes "" here, the same id workspaceOf gives projects without a local
    // team, so the personal space is listed instead of nothing.
    const QString id = teamIdText(activeTeam(activeTeamId));
    QList<Project *> out;
    for (Project *p : projects)
        if (workspaceOf(p) == id)
            out.append(p);
    return out;
}

int AccessRules::projectCount(const QList<Project *> &projects, const QString &workspaceId) const
{
    int n = 0;
    for (const Project *p : projects)
        if (workspaceOf(p) == workspaceId)
            ++n;
    return n;
}

} // namespace projects
