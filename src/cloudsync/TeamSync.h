#pragma once

// The team service: the user's teams and their member directories in the
// local store, team creation, invite links ("<web app>/team-invite/<token>")
// and members, moving projects into and out of teams, and team
// administration (name, default permission, picture, members, ownership,
// dissolving, leaving).
//
// The pulls never throw: a failure prints one console line
// ("TeamSync.<operation> error: ...") and, when asked, sets SyncStatus; two
// pulls of the same data do not overlap. The other operations throw to the
// calling screen (typed errors where the screens need a text: InviteSyncError,
// MembershipSyncError, ProjectTeamTransferError, TeamOwnershipTransferError,
// TeamAssignmentError) and neither print nor record.
//
// All operations run on the main thread and suspend only at backend requests.

#include "cloudsync/SyncContext.h"
#include "model/PermissionLevel.h"
#include "model/ProjectEnums.h"
#include "model/TeamRole.h"

#include <QJsonObject>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace model { class Project; class Team; class TeamMember; }

namespace cloudsync {

class ProjectTeamTransferError;
class TeamOwnershipTransferError;

class TeamSync
{
public:
    // ---- pulls
    // `afterChange`: the pull that must see a change made here just now (a
    // team created or joined); it never joins a pull that began before.
    static QCoro::Task<> pullTeams(SyncContext ctx, bool reportErrors, bool afterChange = false);
    static QCoro::Task<> pullMembers(SyncContext ctx, model::Team *team, bool reportErrors);
    // The pulls of the teams into this store asked for and waiting on the
    // one under way (0 when none is): what a pull asked for meanwhile has
    // reached, for those that watch it.
    static qsizetype teamsPullsAwaiting(const store::Store *store);
    // Trimmed name; none when absent, blank or exactly "成员".
    static std::optional<QString> normalizedDisplayName(const std::optional<QString> &name);

    // ---- creation, invites, members
    struct TeamInvite
    {
        QString token;
        model::TeamRole teamRole;
        std::optional<QDateTime> expiresAt;
        bool operator==(const TeamInvite &) const = default;
    };
    struct ProfileLite
    {
        QUuid id;
        std::optional<QString> email;
        std::optional<QString> display_name;
        std::optional<QString> avatar_path;
    };

    // The new team's id. Nothing is stored locally (pull the teams after).
    static QCoro::Task<QUuid> createTeam(SyncContext ctx, QString name, model::PermissionLevel defaultPermission);
    // The joined team's id; throws InviteSyncError.
    static QCoro::Task<QUuid> acceptInvite(SyncContext ctx, QString token);
    // Throws InviteSyncError.
    static QCoro::Task<TeamInvite> createInvite(SyncContext ctx, model::Team *team, model::TeamRole role,
                                                QString roleLabel, std::optional<QDateTime> expiresAt);
    static QUrl inviteURL(const TeamInvite &invite);
    static QCoro::Task<> addMember(SyncContext ctx, model::Team *team, QString typed, QString roleLabel,
                                   model::TeamRole role);
    static QCoro::Task<std::optional<ProfileLite>> lookupProfile(SyncContext ctx, QString text);
    // Changes a member's crew role text and team role ("update_team_member"),
    // then pulls the members again (errors reported).
    static QCoro::Task<> updateMember(SyncContext ctx, model::Team *team, model::TeamMember *member,
                                      QString roleLabel, model::TeamRole role);

    // ---- projects and teams
    // Writes team and visibility into the project (with the two local edit
    // stamps), then tells the backend. Throws its failure unchanged; the
    // local values then stay (undoing them is the caller's business).
    static QCoro::Task<> setProjectTeam(SyncContext ctx, model::Project *project, std::optional<QUuid> teamId,
                                        model::ProjectVisibility visibility);
    // Switches a team project between visible to its team and private,
    // leaving it in its team: writes the visibility (with its local edit
    // stamp), then tells the backend, which refuses when the project is no
    // longer in `teamId` (taken out meanwhile) instead of moving it back.
    // Throws its failure unchanged; the local value then stays.
    static QCoro::Task<> setProjectVisibility(SyncContext ctx, model::Project *project, QUuid teamId,
                                              model::ProjectVisibility visibility);
    // Throws only ProjectTeamTransferError; the project is back where it was
    // (saved) on failure.
    static QCoro::Task<> moveProjectToTeam(SyncContext ctx, model::Project *project, model::Team *team);
    // Throws the backend's failure unchanged; the project is back in its
    // team (saved) on failure.
    static QCoro::Task<> removeProjectFromTeam(SyncContext ctx, model::Project *project, bool pullAfterwards);
    // A project just made in a team workspace joins that team: pushed first,
    // then up to three tries 0.6 s x try apart. When all three fail the
    // project is put back where it was (saved) and TeamAssignmentError is
    // thrown with the reason.
    static QCoro::Task<> assignProjectToTeam(SyncContext ctx, model::Project *project, QUuid teamId);
    static ProjectTeamTransferError projectTransferError(std::exception_ptr error);
    // Pause before try n+1 of assignProjectToTeam (tests shorten it).
    static void setAssignmentPauseUnitMs(int ms);

    // ---- administration
    static QCoro::Task<QString> uploadTeamAvatar(SyncContext ctx, model::Team *team, QByteArray jpeg);
    // avatarPath: none keeps the picture, "" removes it, else the new path.
    static QCoro::Task<> updateTeam(SyncContext ctx, model::Team *team, QString name,
                                    model::PermissionLevel defaultPermission, std::optional<QString> avatarPath);
    static QCoro::Task<> removeTeamAvatar(SyncContext ctx, QString path);
    // Brings the team's name and default permission as the backend holds
    // them now into the local team (and saves the store), so that a change
    // that must send them (a new picture) does not put back ones another
    // admin has since changed. A team the backend does not list to the user
    // is left as it is.
    static QCoro::Task<> pullTeamSettings(SyncContext ctx, model::Team *team);
    // Then pulls the team's members (reported), or the teams when the
    // member removed is the signed-in user.
    static QCoro::Task<> removeMember(SyncContext ctx, model::TeamMember *member, model::Team *team);
    static QCoro::Task<> transferOwnership(SyncContext ctx, model::Team *team, model::TeamMember *member);
    static QCoro::Task<> deleteTeam(SyncContext ctx, QUuid teamId);
    static QCoro::Task<> leaveTeam(SyncContext ctx, QUuid teamId);
    static TeamOwnershipTransferError ownershipTransferError(std::exception_ptr error);

    // ---- parameter records (exactly these keys)
    static QJsonObject updateTeamParams(const QUuid &teamId, const QString &name,
                                        model::PermissionLevel defaultPermission,
                                        const std::optional<QString> &avatarPath);
    // With visibilityOnly the call may only change the visibility
    // ("p_visibility_only"; the key is left out otherwise).
    static QJsonObject setProjectTeamParams(const QUuid &projectId, const std::optional<QUuid> &teamId,
                                            model::ProjectVisibility visibility, bool visibilityOnly = false);
    static QJsonObject createTeamInviteParams(const QUuid &teamId, model::TeamRole role, const QString &roleLabel,
                                              const std::optional<QDateTime> &expiresAt);
    static QJsonObject teamMemberParams(const QUuid &teamId, const QUuid &userId, const QString &roleLabel,
                                        model::TeamRole role);
};

} // namespace cloudsync
