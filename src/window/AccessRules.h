#pragma once

// What the signed-in user may do with a project, decided locally from the
// store and the session (the backend enforces its own rules; these decide
// what the window offers and which projects it lists). Pure reads; nothing
// is cached.
//
// Team ids match by exact text between Project::teamId() (or the active
// workspace's id) and the team's id in upper-case 36-character form; user ids
// match ignoring letter case.

#include "model/PermissionLevel.h"

#include <QList>
#include <QString>
#include <optional>

namespace model { class Project; class Team; }

namespace window {

class AccessRules
{
public:
    // userId: the signed-in user's id (none when signed out); teams: the
    // window's teams, oldest first.
    AccessRules(std::optional<QString> userId, QList<model::Team *> teams);

    const std::optional<QString> &userId() const { return m_userId; }
    const QList<model::Team *> &teams() const { return m_teams; }

    // The team's id text as projects store it (upper case).
    static QString teamIdText(const model::Team *team);

    model::PermissionLevel effectivePermission(const model::Project *project) const;
    bool canManageProject(const model::Project *project) const;
    bool teamRoleAllowsManagement(const model::Project *project) const;
    bool canChangeTeamPlacement(const model::Project *project) const;
    // The team whose id text equals `activeTeamId`; none for "" or no match.
    model::Team *activeTeam(const QString &activeTeamId) const;
    // The projects of the workspace in use, in the given order: of the
    // active team, else those without a team id.
    QList<model::Project *> workspaceProjects(const QList<model::Project *> &projects,
                                              const QString &activeTeamId) const;
    // The number of projects of a workspace ("" = personal: no team id).
    static int projectCount(const QList<model::Project *> &projects, const QString &teamId);

private:
    model::Team *teamOf(const model::Project *project) const;

    std::optional<QString> m_userId;
    QList<model::Team *> m_teams;
};

} // namespace window
