#pragma once

// What the signed-in user may do with a project, decided locally from the
// store and the session, and which workspace lists a project. The backend
// enforces its own rules; these decide what the screens offer (edit, member
// management, visibility, removal from the team) and what the library lists.
// Pure reads; nothing is cached.
//
// Team ids match by exact text between Project::teamId() (or the workspace
// id) and the team's id in upper-case 36-character form; user ids match
// ignoring letter case.
//
// Workspaces: a project belongs to the team among the local teams whose id
// its team id names; every other project (no team id, a blank one, or the
// id of a team that is not one of the user's teams, as for a client who
// joined a single project of another team by its link) belongs to the
// personal space, so that no project is out of reach.
//
//   const AccessRules rules(userId, teams);
//   const CardFlags flags = rules.cardFlags(project);

#include "model/PermissionLevel.h"

#include <QList>
#include <QString>
#include <optional>

namespace model { class Project; class Team; }

namespace projects {

// The four rights a project card needs.
struct CardFlags
{
    bool canEdit = false;             // effective permission canEdit or higher
    bool canManageAccess = false;     // owner or project administrator
    bool canManageVisibility = false; // the above, or owner / admin of its team
    bool canRemoveFromTeam = false;   // a team project of its owner or team manager
    bool operator==(const CardFlags &) const = default;
};

class AccessRules
{
public:
    // userId: the signed-in user's id (none when signed out); teams: the
    // local teams, oldest first.
    AccessRules(std::optional<QString> userId, QList<model::Team *> teams);

    const std::optional<QString> &userId() const { return m_userId; }
    const QList<model::Team *> &teams() const { return m_teams; }

    // The team's id text as projects store it (upper case).
    static QString teamIdText(const model::Team *team);

    // The first local team whose id text equals the project's team id.
    model::Team *teamOf(const model::Project *project) const;

    model::PermissionLevel effectivePermission(const model::Project *project) const;
    bool canManageProject(const model::Project *project) const;
    bool teamRoleAllowsManagement(const model::Project *project) const;
    bool canChangeTeamPlacement(const model::Project *project) const;
    CardFlags cardFlags(const model::Project *project) const;

    // The team whose id text equals `activeTeamId`; none for "" or no match.
    model::Team *activeTeam(const QString &activeTeamId) const;
    // The workspace id of a project: its local team's id text, else "".
    QString workspaceOf(const model::Project *project) const;
    // The projects of the workspace in use, in the given order: of the
    // active team, else those of the personal space.
    QList<model::Project *> workspaceProjects(const QList<model::Project *> &projects,
                                              const QString &activeTeamId) const;
    // The number of projects of a workspace ("" = the personal space).
    int projectCount(const QList<model::Project *> &projects, const QString &workspaceId) const;

private:
    std::optional<QString> m_userId;
    QList<model::Team *> m_teams;
};

} // namespace projects
