/*
 * Works out a user's rights over projects and sorts projects into workspaces. Rights are settled
 * in a fixed order: ownership, then a live membership, then the default of the project's team. The
 * workspace functions share teamIdOf(), so a blank team id means personal in listing and counting
 * alike. The team pointers are used on every query and are not owned, so they must outlive this
 * object.
 */
#include "window/AccessRules.h"

#include "model/Membership.h"
#include "model/Project.h"
#include "model/Team.h"
#include "model/TeamRole.h"

#include <QUuid>

using namespace model;

namespace window {

namespace {
// A blank team id counts as none: such a project belongs to the personal
// workspace (it would otherwise be listed nowhere).
std::optional<QString> teamIdOf(const Project *p)
{
    const std::optional<QString> &id = p->teamId();
    if (!id || id->trimmed().isEmpty())
        return std::nullopt;
    // Trimming serves only the blank test; the id is returned as stored, so an id with stray
    // spaces matches no team.
    return id;
}
} // namespace

AccessRules::AccessRules(std::optional<QString> userId, QList<Team *> teams)
    : m_userId(std::move(userId)), m_teams(std::move(teams))
{
}

QString AccessRules::teamIdText(const Team *team)
{
    return team ? team->remoteId().toString(QUuid::WithoutBraces).toUpper() : QString();
}

Team *AccessRules::teamOf(const Project *project) const
{
    const std::optional<QString> id = project ? teamIdOf(project) : std::nullopt;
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
    const std::optional<QString> uid = m_userId ? std::optional<QString>(m_userId->toLower()) : std::nullopt;
    // An owner gets canEdit here, not projectAdmin, whatever a membership row says.
    if (project->isOwnedBy(uid))
        return PermissionLevel::canEdit;
    for (const Membership *m : project->members()) {
        if (!m->isLive())
            continue;
        // The first live membership decides, even when it grants less than the team default would.
        if (uid && m->userId().toLower() == *uid)
            return m->permission();
    }
    // A restricted project never reaches the team default; without a membership, team colleagues
    // can only view it.
    if (project->visibility() == ProjectVisibility::restricted)
        return PermissionLevel::viewOnly;
    if (!teamIdOf(project))
        return PermissionLevel::viewOnly;
    if (const Team *team = teamOf(project))
        return team->defaultPermission();
    return PermissionLevel::viewOnly;
}

bool AccessRules::canManageProject(const Project *project) const
{
    if (!project)
        return false;
    // Ownership needs its own test, because effectivePermission() gives an owner canEdit and the
    // comparison below would fail.
    if (project->isOwnedBy(m_userId))
        return true;
    return effectivePermission(project) == PermissionLevel::projectAdmin;
}

bool AccessRules::teamRoleAllowsManagement(const Project *project) const
{
    // A null project needs no check of its own: teamOf() answers null for it.
    const Team *team = teamOf(project);
    if (!team)
        return false;
    return TeamRole::parseOrMember(team->myRoleRawValue()).canManageMembers();
}

bool AccessRules::canChangeTeamPlacement(const Project *project) const
{
    // Placement concerns team projects only, so even the owner of a personal project gets false.
    if (!project || !project->isTeamProject())
        return false;
    if (project->isOwnedBy(m_userId))
        return true;
    return teamRoleAllowsManagement(project);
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

QList<Project *> AccessRules::workspaceProjects(const QList<Project *> &projects, const QString &activeTeamId) const
{
    const Team *team = activeTeam(activeTeamId);
    const QString id = teamIdText(team);
    QList<Project *> out;
    for (Project *p : projects) {
        const std::optional<QString> own = teamIdOf(p);
        // An active id that matches no team falls back to the personal workspace. Projects whose
        // team is not in m_teams are then still left out, since they carry an id.
        if (team ? (own && *own == id) : !own)
            out.append(p);
    }
    return out;
}

int AccessRules::projectCount(const QList<Project *> &projects, const QString &teamId)
{
    int n = 0;
    for (const Project *p : projects) {
        const std::optional<QString> own = teamIdOf(p);
        // Compares with the given id directly, without looking the team up, so an unknown team's
        // projects are counted too.
        if (teamId.isEmpty() ? !own : (own && *own == teamId))
            ++n;
    }
    return n;
}

} // namespace window
