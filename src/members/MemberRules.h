#pragma once

// Who can reach a project, in one list, and who may manage whom.
//
// The merged list: the project's own memberships, then the members of the
// team that owns the project (unless the project is restricted), each
// account once (ids compared trimmed and lower-cased). A membership wins
// over the team entry of the same account and takes the team member's
// contact as its subtitle; a member known only through the team shows the
// team's default level (the project's owner: canEdit).
//
// Display order: the project's owner first, then by joining time, oldest
// first; entries equal on both keep the merged order.
//
// Management: the owner (or anybody, while the project records no owner)
// manages every membership but the owner's own and grants all four levels;
// a project admin manages memberships that are neither the owner's nor an
// admin's and grants viewer, status and editor only; team-only entries are
// never managed one by one. The team's own roles play no part here.
//
// Pure functions over the models; main thread.

#include "model/PermissionLevel.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace model { class Membership; class Project; class Team; }

namespace members {

enum class AccessSource { project, team };

struct EffectiveProjectMember
{
    // The membership's id (upper case), or "team:<team id>:<account id,
    // trimmed, lower case>" for a member known only through the team.
    QString id;
    QPointer<model::Membership> membership; // null for a team-only member
    QString userID;                         // as stored
    QString displayName;
    std::optional<QString> avatarPath;
    std::optional<QString> displayRoleLabel;
    std::optional<QString> identitySubtitle; // a team member's e-mail or masked phone
    model::PermissionLevel permission;
    QDateTime joinedAt;
    bool isTeamMember = false;
    AccessSource accessSource = AccessSource::project;
};

// Trimmed of white space and line breaks, lower-cased.
QString normalizedAccountId(const QString &id);

// The one-line description of a level ("只能查看，不可修改", ...), looked up.
QString permissionDescription(model::PermissionLevel level);

// The team whose members share the project: none for a restricted project,
// a missing or unparsable team id, or a team not in the list.
model::Team *projectTeam(const model::Project &project, const QList<model::Team *> &teams);

// Whether an account id is the project's recorded owner (false when none is recorded).
bool isProjectOwner(const model::Project &project, const QString &userId);

QList<EffectiveProjectMember> effectiveMembers(const model::Project &project, const model::Team *team);
QList<EffectiveProjectMember> sortedMembers(QList<EffectiveProjectMember> members, const model::Project &project);

// The signed-in user's rights. synced: the level the backend reported in
// the last load (before that, the local rule over the memberships).
bool canManageMembers(const model::Project &project, const std::optional<QString> &currentUserId,
                      const std::optional<model::PermissionLevel> &synced);
bool canManageMember(const model::Project &project, const std::optional<QString> &currentUserId,
                     const std::optional<model::PermissionLevel> &synced, const model::Membership &membership);
QList<model::PermissionLevel> assignablePermissions(const model::Project &project,
                                                    const std::optional<QString> &currentUserId);

} // namespace members
