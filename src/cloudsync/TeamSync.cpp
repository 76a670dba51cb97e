/*
 * Brings the user's teams and their members from the backend into the store, and sends changes of
 * teams, members and the team a project belongs to. Pulls run through one table of joined runs, so
 * two pulls of the same data do not overlap; member changes are followed by a fresh pull that
 * reads after the change. Moving a project writes the record first, then asks the backend, and
 * puts the old values back on failure. Records can vanish during any wait, so ids are copied
 * beforehand and records are held by QPointer and checked again afterwards.
 */
#include "cloudsync/TeamSync.h"

#include "cloudsync/InviteSync.h"
#include "cloudsync/MembershipSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/ShareLinkSync.h"
#include "cloudsync/SyncSupport.h"
#include "backend/SyncStatus.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/RoleTag.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <initializer_list>

using backend::client::BackendError;
using foundation::L;
using model::PermissionLevel;
using model::Project;
using model::ProjectVisibility;
using model::RoleTag;
using model::Team;
using model::TeamMember;
using model::TeamRole;
using namespace cloudsync::support;

namespace cloudsync {

namespace {

// One table serves both kinds of pull; the keys "teams" and "team/<id>" keep them apart. It must
// outlive each call, since a later pull finds the running one here.
support::JoinedRuns &teamPulls()
{
    static support::JoinedRuns runs;
    return runs;
}

// Returns a reference, so that setAssignmentPauseUnitMs() changes the very value
// assignProjectToTeam() reads.
int &assignmentPauseUnitMs()
{
    static int ms = 600;
    return ms;
}

// Largest team picture uploaded (the cropped picture is far smaller).
constexpr qsizetype kMaxAvatarBytes = 10 * 1024 * 1024;

// A cancelled pull leaves no trace. Other failures go to the console, and to the sync status as
// well when reportErrors is set.
void reportPullFailure(const SyncContext &ctx, const char *operation, const char *statusText, bool reportErrors,
                       std::exception_ptr error)
{
    if (isCancellationError(error))
        return;
    logFailure(operation, error);
    if (!reportErrors)
        return;
    // The status gets a closure instead of a finished text, so the wording is worked out when it
    // is asked for. It holds statusText as a bare pointer, so callers must pass text that lives
    // on, such as a literal.
    ctx.syncStatus().setLastErrorWording([statusText, error] { return L(statusText) + localizedDescription(error); });
    ctx.syncStatus().setLastErrorAt(ctx.now());
}

// The rows a listing procedure answers (its name also names them in decoding
// errors) once the session is checked; none after a failure, which is
// reported as the pull `operation` failing.
template <typename Row>
QCoro::Task<std::optional<QList<Row>>> listRows(SyncContext ctx, const char *procedure, QJsonObject args,
                                                const char *operation, const char *statusText, bool reportErrors)
{
    // The result has two empty cases that callers must keep apart: no value means the request
    // failed, an empty list means the backend answered with no rows. The text arguments are bare
    // pointers used after the waits, so they have to be literals or live as long.
    std::exception_ptr failure;
    try {
        co_await requireSession(ctx.backend());
        const QJsonValue answer = co_await rpc(ctx, QString::fromLatin1(procedure), args);
        co_return decodeRowList<Row>(answer, procedure);
    } catch (...) {
        failure = std::current_exception();
    }
    reportPullFailure(ctx, operation, statusText, reportErrors, failure);
    co_return std::nullopt;
}

// The failure as an `Error`: itself when it is one, else of the kind of the
// first phrase its text holds (in the order given), else `otherwise`; it
// keeps the backend error it came from.
template <typename Error>
Error classified(std::exception_ptr error,
                 std::initializer_list<std::pair<const char *, typename Error::Kind>> phrases,
                 typename Error::Kind otherwise)
{
    // An error already of the wanted type keeps its kind; its text is not searched.
    if (auto typed = thrownAs<Error>(error))
        return *typed;
    const QString text = errorTexts(error).searchText();
    // The first phrase found wins, so where one text could hold two phrases, their order in the
    // list decides the kind.
    for (const auto &[phrase, kind] : phrases)
        if (text.contains(QLatin1String(phrase)))
            return Error(kind, backendError(error));
    return Error(otherwise, backendError(error));
}

// Any role but admin goes out as "member", owner included. Ownership changes hands through
// transferOwnership() instead.
QString teamRoleText(TeamRole role)
{
    return role == TeamRole::admin ? QStringLiteral("admin") : QStringLiteral("member");
}

// A role text unknown here counts as plain member, so it never grants more than the backend is
// known to have said.
QString roleFromDirectory(const QString &teamRole)
{
    if (teamRole == QLatin1String("owner") || teamRole == QLatin1String("admin"))
        return teamRole;
    return QStringLiteral("member");
}

// Works in a fixed order: teams missing from the answer are removed, the listed ones updated or
// made, the store saved, and then the members of each team pulled one team after another.
QCoro::Task<> pullTeamsNow(SyncContext ctx, bool reportErrors)
{
    const QJsonObject none;
    const std::optional<QList<model::TeamRow>> answer =
        co_await listRows<model::TeamRow>(ctx, "my_teams", none, "TeamSync.pullTeams", "团队拉取失败：", reportErrors);
    // After a failure the store stays as it was. Going on with an empty list instead would remove
    // the teams held here.
    if (!answer)
        co_return;
    const QList<model::TeamRow> &rows = *answer;
    // The store may have been closed or have gone while the answer was under way.
    if (!ctx.store || !ctx.store->isOpen())
        co_return;
    QSet<QUuid> listed;
    for (const auto &row : std::as_const(rows))
        listed.insert(row.id);
    // The answer is taken as the full list of the user's teams, so one that is not in it was left,
    // deleted or taken away.
    for (Team *t : ctx.store->fetch<Team>()) {
        if (!listed.contains(t->remoteId()))
            ctx.store->remove(t);
    }
    QList<QPointer<Team>> pulled;
    for (const auto &row : std::as_const(rows)) {
        // Looked up by the canonical upper-case id text; value(0) gives null when the store has no
        // such team.
        Team *team = ctx.store->objectsWithKey<Team>(idText(row.id)).value(0);
        if (!team) {
            // A team deleted here but not saved yet: skipped, not made twice.
            bool deletedHere = false;
            for (store::PersistentModel *o : ctx.store->objects(Team::staticEntity()))
                deletedHere = deletedHere || (o->isDeleted() && static_cast<Team *>(o)->remoteId() == row.id);
            if (deletedHere)
                continue;
        }
        const bool created = !team;
        // The permission given here is replaced a few lines below. The role "member" stands until
        // pullMembersNow() meets the user's own row and sets the real one.
        if (created)
            team = new Team(row.id, row.name, std::nullopt, PermissionLevel::viewOnly, QStringLiteral("member"),
                            ctx.now());
        team->setRemoteId(row.id);
        team->setName(row.name);
        team->setOwnerId(row.owner_id ? std::optional(idText(*row.owner_id)) : std::nullopt);
        // The same setters run for a known and a new team, so a new one holds the row's values
        // before it is inserted.
        team->setDefaultPermission(PermissionLevel::fromServerValue(row.default_permission));
        team->setAvatarPath(row.avatar_path);
        if (created)
            ctx.store->insert(team);
        pulled.append(QPointer<Team>(team));
    }
    (void)ctx.store->save();
    // Each member pull waits, and a team may be removed meanwhile; hence the weak pointers and the
    // check in each round. These pulls do not report to the sync status, so a failure for one team
    // shows on the console only and the next team still follows.
    for (const QPointer<Team> &team : std::as_const(pulled)) {
        if (isLive(team))
            co_await TeamSync::pullMembers(ctx, team, false);
    }
}

// Waits twice, for the rows and for the session, and checks team and store again after each wait
// before touching them. The user's own row also decides the role the team record holds for this
// user.
QCoro::Task<> pullMembersNow(SyncContext ctx, QPointer<Team> team, bool reportErrors)
{
    // The run may have waited behind another pull of this team, so the record is checked again
    // although runMembersPull() did so before.
    if (!isLive(team))
        co_return;
    const QUuid teamId = team->remoteId();
    const QJsonObject args{{QStringLiteral("p_team_id"), idText(teamId)}};
    const std::optional<QList<model::TeamMemberDirectoryRow>> answer = co_await listRows<model::TeamMemberDirectoryRow>(
        ctx, "team_member_directory", args, "TeamSync.pullMembers", "团队成员拉取失败：", reportErrors);
    if (!answer)
        co_return;
    const QList<model::TeamMemberDirectoryRow> &rows = *answer;
    if (!isLive(team) || !ctx.store)
        co_return;
    QSet<QUuid> listed;
    for (const auto &row : std::as_const(rows))
        listed.insert(row.id);
    // Records already deleted are passed over; only live ones missing from the answer are removed.
    for (TeamMember *m : team->members()) {
        if (m->isLive() && !listed.contains(m->remoteId()))
            ctx.store->remove(m);
    }

    // Needed just to recognise the user's own row. When the session cannot be had, the error is
    // dropped and me stays empty: the members are still updated, and only the user's role in the
    // team keeps its old value.
    std::optional<QString> me;
    try {
        const auto session = co_await requireSession(ctx.backend());
        me = idLower(session.user.id);
    } catch (...) {
    }
    if (!isLive(team) || !ctx.store)
        co_return;

    for (const auto &row : std::as_const(rows)) {
        // A live record with the row's id is preferred. When there are only deleted ones, the row
        // is skipped, so that a member deleted here but not yet saved is not made a second time.
        TeamMember *member = nullptr;
        bool onlyDeleted = false;
        for (TeamMember *m : team->members()) {
            if (m->remoteId() != row.id)
                continue;
            if (m->isLive()) {
                member = m;
                break;
            }
            onlyDeleted = true;
        }
        if (!member && onlyDeleted)
            continue;
        // Without a name the member shows as the local part of the e-mail, as in the
        // project's member list; "用户" only when there is neither.
        QString name = TeamSync::normalizedDisplayName(row.display_name).value_or(QString());
        if (name.isEmpty() && row.email)
            name = row.email->section(QLatin1Char('@'), 0, 0).trimmed();
        if (name.isEmpty())
            name = L("用户");
        const QString userId = idText(row.user_id);
        const QString role = roleFromDirectory(row.team_role);
        const bool created = !member;
        if (created)
            member = new TeamMember(row.id, userId, name, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    QStringLiteral("member"), ctx.now());
        member->setRemoteId(row.id);
        member->setUserId(userId);
        member->setDisplayName(name);
        member->setEmail(row.email);
        member->setMaskedPhone(row.masked_phone);
        member->setAvatarPath(row.avatar_path);
        // The label is normalised on the way in just as addMember() and updateMember() do on the
        // way out, so both sides hold the same form.
        member->setRoleLabel(RoleTag::normalizedRoleLabel(row.role_label));
        member->setTeamRoleRawValue(role);
        // With a time that cannot be read, a known member keeps the joining time it had and a new
        // one the current time given at its creation.
        if (const auto joined = foundation::parseServerTimestamp(row.created_at))
            member->setJoinedAt(*joined);
        // Tying the record to its team comes first; insert() then runs only if the record is not
        // live by that, so it is not put into the store twice.
        if (created) {
            member->setTeam(team);
            if (!member->isLive())
                ctx.store->insert(member);
        }
        // Both ids are compared in lower case, since the stored user ids are upper-case text. The
        // role set here is the one transferOwnership() checks before it sends anything.
        if (me && idLower(row.user_id) == *me)
            team->setMyRoleRawValue(role);
    }
    (void)ctx.store->save();
}

// The four values a team transfer of a project puts back on failure.
struct Placement
{
    std::optional<QString> teamId;
    ProjectVisibility visibility;
    // The two edit times belong to the placement: left behind, they would mark a change that was
    // undone.
    std::optional<QDateTime> teamLocalEditAt;
    std::optional<QDateTime> visibilityLocalEditAt;

    // Copies the values, so what setProjectTeam() writes to the project afterwards does not reach
    // them. It has to be called before that.
    static Placement of(const Project *p)
    {
        return {p->teamId(), p->visibility(), p->teamLocalEditAt(), p->visibilityLocalEditAt()};
    }
    void restore(Project *p) const
    {
        p->setTeamId(teamId);
        // Visibility is kept as the enum value and written back as text: restricted becomes
        // "private", anything else "team".
        p->setVisibilityRawValue(visibility == ProjectVisibility::restricted ? QStringLiteral("private")
                                                                             : QStringLiteral("team"));
        p->setTeamLocalEditAt(teamLocalEditAt);
        p->setVisibilityLocalEditAt(visibilityLocalEditAt);
    }
};

// The token is a new one that nothing else here holds, so no code here can end the wait early.
QCoro::Task<> pause(int ms)
{
    co_await foundation::sleepFor(std::chrono::milliseconds(ms), foundation::CancellationToken());
}

} // namespace

// ---------------------------------------------------------------- pulls

namespace {

// The pulls; `fresh`: one that reads after a change made just now (see
// JoinedRuns), as every pull that follows a change of the team here does.
QCoro::Task<> runTeamsPull(SyncContext ctx, bool reportErrors, bool fresh)
{
    // The reporting flag decides who may join whom. A quiet pull joins a reporting one, but a
    // reporting pull does not join a quiet one, whose failure would not reach the sync status; it
    // waits for it to end and then runs itself. The callback is a named std::function because of
    // the GCC note in SyncSupport.h.
    const std::function<QCoro::Task<>()> body = [ctx, reportErrors]() { return pullTeamsNow(ctx, reportErrors); };
    co_await teamPulls().run(tableKey(ctx.store, QStringLiteral("teams")), reportErrors ? 1u : 0u, body, fresh);
}

QCoro::Task<> runMembersPull(SyncContext ctx, QPointer<Team> team, bool reportErrors, bool fresh)
{
    // The id for the key is read from the record, so a team that is gone has to end here.
    if (!isLive(team))
        co_return;
    // Captures the weak pointer, not the bare one: the body may start only after another run has
    // ended, and the team may be gone by then.
    const std::function<QCoro::Task<>()> body = [ctx, team, reportErrors]() {
        return pullMembersNow(ctx, team, reportErrors);
    };
    // The key holds the team's id, so pulls of different teams run independently and only those of
    // the same team join or wait.
    co_await teamPulls().run(tableKey(ctx.store, QStringLiteral("team/") + idText(team->remoteId())),
                             reportErrors ? 1u : 0u, body, fresh);
}

} // namespace

// Pass afterChange after changing something on the backend, for instance with createTeam() or
// leaveTeam(); otherwise this call may join a pull that read before the change.
QCoro::Task<> TeamSync::pullTeams(SyncContext ctx, bool reportErrors, bool afterChange)
{
    co_await runTeamsPull(ctx, reportErrors, afterChange);
}

qsizetype TeamSync::teamsPullsAwaiting(const store::Store *store)
{
    // The key has to be the one runTeamsPull() uses, or the count is of a run that does not exist.
    return teamPulls().awaiting(tableKey(store, QStringLiteral("teams")));
}

// Not fresh, so it may join a pull already under way. The changes below call runMembersPull()
// directly to get a fresh one.
QCoro::Task<> TeamSync::pullMembers(SyncContext ctx, Team *teamArg, bool reportErrors)
{
    co_await runMembersPull(ctx, QPointer<Team>(teamArg), reportErrors, false);
}

// The generic word "成员" counts as no name, so that pullMembersNow() can fall back on the e-mail.
// Only the whole trimmed text is compared; a longer name that contains the word is kept.
std::optional<QString> TeamSync::normalizedDisplayName(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const QString t = trimmed(*name);
    if (t.isEmpty() || t == QStringLiteral("成员"))
        return std::nullopt;
    return t;
}

// ---------------------------------------------------------------- creation, invites, members

QCoro::Task<QUuid> TeamSync::createTeam(SyncContext ctx, QString name, PermissionLevel defaultPermission)
{
    // Makes the team on the backend and returns its id. No record is made here; the team reaches
    // the store with the next teams pull.
    co_await requireSession(ctx.backend());
    const QJsonObject args{{QStringLiteral("p_name"), trimmed(name)}, {QStringLiteral("p_default_permission"), defaultPermission.serverValue()}};
    const QJsonValue answer = co_await rpc(ctx, 
        QStringLiteral("create_team"),
        args);
    co_return decodeUuid(answer, "create_team");
}

// Session, request and decoding share one try block, so whichever fails, the caller gets the error
// InviteSync::mapError() makes of it. The team joined is not in the store yet; a teams pull brings
// it.
QCoro::Task<QUuid> TeamSync::acceptInvite(SyncContext ctx, QString token)
{
    std::exception_ptr failure;
    QUuid teamId;
    try {
        co_await requireSession(ctx.backend());
        const QJsonObject args{{QStringLiteral("p_token"), trimmed(token)}};
        const QJsonValue answer = co_await rpc(ctx, QStringLiteral("accept_team_invite"),
                                                              args);
        teamId = decodeUuid(answer, "accept_team_invite");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw InviteSync::mapError(failure);
    co_return teamId;
}

// A missing team and an empty answer are thrown inside the try block on purpose of the one exit:
// they pass through InviteSync::mapError() like a failed request.
QCoro::Task<TeamSync::TeamInvite> TeamSync::createInvite(SyncContext ctx, Team *team, TeamRole role, QString roleLabel,
                                                         std::optional<QDateTime> expiresAt)
{
    std::exception_ptr failure;
    QList<model::TeamInviteLinkRow> rows;
    try {
        if (!team)
            throw BackendError::invalid(QStringLiteral("no team"));
        // Copied before the first wait; the team pointer is not used after it, so the record may
        // go meanwhile.
        const QUuid teamId = team->remoteId();
        co_await requireSession(ctx.backend());
        const QJsonValue answer = co_await rpc(ctx, QStringLiteral("create_team_invite"),
                                                              createTeamInviteParams(teamId, role, roleLabel, expiresAt));
        rows = decodeRowList<model::TeamInviteLinkRow>(answer, "create_team_invite");
        if (rows.isEmpty())
            throw InviteSyncError::emptyInviteResponse();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw InviteSync::mapError(failure);
    const auto &row = rows.first();
    // The role is read from the answer, not taken from the argument, so the invite states what the
    // backend granted. An unknown text counts as member.
    const TeamRole granted = row.team_role == QLatin1String("owner")   ? TeamRole::owner
                             : row.team_role == QLatin1String("admin") ? TeamRole::admin
                                                                       : TeamRole::member;
    co_return TeamInvite{row.token, granted, foundation::parseServerTimestamp(row.expires_at)};
}

QUrl TeamSync::inviteURL(const TeamInvite &invite)
{
    return webAppLink(QStringLiteral("team-invite"), invite.token);
}

QCoro::Task<std::optional<TeamSync::ProfileLite>> TeamSync::lookupProfile(SyncContext ctx, QString text)
{
    const auto found = co_await MembershipSync::lookupProfile(ctx, text);
    if (!found)
        co_return std::nullopt;
    co_return ProfileLite{found->id, found->email, found->display_name, found->avatar_path};
}

// Looks up the typed text first, since the backend wants a user id. Blank text or no team ends
// without a request and without an error; text that matches nobody throws profileNotFound.
QCoro::Task<> TeamSync::addMember(SyncContext ctx, Team *teamArg, QString typed, QString roleLabel, TeamRole role)
{
    QPointer<Team> team(teamArg);
    const QString text = trimmed(typed);
    if (text.isEmpty() || !team)
        co_return;
    const QUuid teamId = team->remoteId();
    co_await requireSession(ctx.backend());
    const auto profile = co_await lookupProfile(ctx, text);
    if (!profile)
        throw MembershipSyncError(MembershipSyncError::Kind::profileNotFound);
    co_await rpc(ctx, QStringLiteral("add_team_member"),
                                teamMemberParams(teamId, profile->id, RoleTag::normalizedRoleLabel(roleLabel), role));
    // Fresh, because a pull already running may have read the list before the member was in it. A
    // failure of this pull goes to the sync status and is not thrown, as the member has been added
    // by then.
    if (isLive(team))
        co_await runMembersPull(ctx, team, true, true);
}

// The member record is not changed here; the new label and role arrive with the pull at the end.
QCoro::Task<> TeamSync::updateMember(SyncContext ctx, Team *teamArg, TeamMember *member, QString roleLabel,
                                     TeamRole role)
{
    QPointer<Team> team(teamArg);
    if (!team || !member)
        co_return;
    const QUuid teamId = team->remoteId();
    // Read before the first wait, since member is a bare pointer and must not be touched after
    // one.
    const QString userId = member->userId();
    co_await requireSession(ctx.backend());
    const QJsonObject args{{QStringLiteral("p_team_id"), idText(teamId)},
                                 {QStringLiteral("p_user_id"), userId},
                                 {QStringLiteral("p_role_label"), RoleTag::normalizedRoleLabel(roleLabel)},
                                 {QStringLiteral("p_team_role"), teamRoleText(role)}};
    co_await rpc(ctx, QStringLiteral("update_team_member"),
                                args);
    if (isLive(team))
        co_await runMembersPull(ctx, team, true, true);
}

// ---------------------------------------------------------------- projects and teams

QCoro::Task<> TeamSync::setProjectTeam(SyncContext ctx, Project *projectArg, std::optional<QUuid> teamId,
                                       ProjectVisibility visibility)
{
    // Changes the record before the request and does not undo it: on failure the exception leaves
    // the new placement in the project, and the caller restores it from a Placement taken earlier.
    // It does not save either.
    QPointer<Project> project(projectArg);
    co_await requireSession(ctx.backend());
    // The session is checked before the record is touched, so a call made while signed out fails
    // with the project unchanged.
    if (!project)
        throw ProjectTeamTransferError(ProjectTeamTransferError::Kind::projectNotFound);
    // One time for both stamps, as team and visibility change together.
    const QDateTime now = ctx.now();
    project->setTeamId(teamId ? std::optional(idText(*teamId)) : std::nullopt);
    project->setVisibilityRawValue(visibility.rawValue());
    project->setTeamLocalEditAt(now);
    project->setVisibilityLocalEditAt(now);
    co_await rpc(ctx, QStringLiteral("set_project_team"),
                                setProjectTeamParams(project->remoteId(), teamId, visibility));
}

QCoro::Task<> TeamSync::setProjectVisibility(SyncContext ctx, Project *projectArg, QUuid teamId,
                                             ProjectVisibility visibility)
{
    // Here teamId only goes into the request. If that fails, the exception reaches the caller with
    // the new visibility still set on the record.
    QPointer<Project> project(projectArg);
    co_await requireSession(ctx.backend());
    if (!project)
        throw ProjectTeamTransferError(ProjectTeamTransferError::Kind::projectNotFound);
    // The team id is left alone, unstamped: a pull may bring the project's
    // actual team meanwhile.
    project->setVisibilityRawValue(visibility.rawValue());
    project->setVisibilityLocalEditAt(ctx.now());
    co_await rpc(ctx, QStringLiteral("set_project_team"),
                                setProjectTeamParams(project->remoteId(), teamId, visibility, true));
}

QCoro::Task<> TeamSync::moveProjectToTeam(SyncContext ctx, Project *projectArg, Team *team)
{
    QPointer<Project> project(projectArg);
    if (!project || !project->isLive())
        throw ProjectTeamTransferError(ProjectTeamTransferError::Kind::projectNotFound);
    // A project changes teams in two steps: it has to leave its team through
    // removeProjectFromTeam() before it can be moved into another.
    if (project->isTeamProject())
        throw ProjectTeamTransferError(ProjectTeamTransferError::Kind::alreadyBelongsToTeam);
    // Has to be taken before setProjectTeam(), which overwrites all four values.
    const Placement before = Placement::of(project);
    const QUuid teamId = team->remoteId();
    std::exception_ptr failure;
    try {
        co_await setProjectTeam(ctx, project, teamId, ProjectVisibility::team);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The project may have gone during the request. The backend has made the move all the
        // same, so this ends without an error.
        if (project && project->isLive() && ctx.store) {
            project->setUpdatedAt(ctx.now());
            (void)ctx.store->save();
        }
        co_return;
    }
    // Back where it was, unless it was placed anew meanwhile.
    if (project && project->isLive() && ctx.store && project->teamId() == std::optional(idText(teamId))) {
        // The team id serves as the test: it equals teamId only while the value written by
        // setProjectTeam() stands. After a failed session check nothing was written, the id is
        // still empty, and this step is skipped.
        before.restore(project);
        (void)ctx.store->save();
    }
    throw projectTransferError(failure);
}

QCoro::Task<> TeamSync::removeProjectFromTeam(SyncContext ctx, Project *projectArg, bool pullAfterwards)
{
    QPointer<Project> project(projectArg);
    // Nothing to leave, so the call ends quietly; calling it twice does no harm.
    if (!project || !project->isLive() || !project->isTeamProject())
        co_return;
    const Placement before = Placement::of(project);
    std::exception_ptr failure;
    try {
        // No team goes with the visibility "team" here, so a restricted project loses its
        // restriction on leaving. The snapshot above brings it back if the request fails.
        co_await setProjectTeam(ctx, project, std::nullopt, ProjectVisibility::team);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Back in its team, unless it was placed anew meanwhile.
        if (project && project->isLive() && ctx.store && !project->teamId().has_value()) {
            // An empty team id shows that the change made above still stands. If the session check
            // failed, the project still has its team and needs no restoring.
            before.restore(project);
            (void)ctx.store->save();
        }
        // The original error goes on as it is, unlike in moveProjectToTeam(), which turns it into
        // a ProjectTeamTransferError.
        std::rethrow_exception(failure);
    }
    if (project && project->isLive() && ctx.store) {
        project->setUpdatedAt(ctx.now());
        (void)ctx.store->save();
    }
    if (pullAfterwards && ctx.store)
        co_await ProjectSync::pull(ctx, false, false);
}

// Pushes the project, then tries up to three times to place it in the team. It returns quietly if
// the project is gone before the first try; after that a failure ends in a TeamAssignmentError.
QCoro::Task<> TeamSync::assignProjectToTeam(SyncContext ctx, Project *projectArg, QUuid teamId)
{
    QPointer<Project> project(projectArg);
    if (!project || !project->isLive())
        co_return;
    // The push comes first so that the backend can know the project when set_project_team names
    // it.
    co_await ProjectSync::markChangedAndPush(ctx, project);
    if (!project || !project->isLive())
        co_return;
    // Taken after the push, which waits: the project may have been changed meanwhile, and those
    // newer values are the ones to go back to.
    const Placement before = Placement::of(project);
    std::exception_ptr failure;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Cleared for each try, or the failure of an earlier one would make a later success look
        // failed.
        failure = nullptr;
        try {
            co_await setProjectTeam(ctx, project, teamId, ProjectVisibility::team);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (project && project->isLive() && ctx.store)
                (void)ctx.store->save();
            co_return;
        }
        // Another try is pointless once the project is gone, and unwanted after a cancellation.
        // Both leave the loop early and still reach the restoring step and the throw below.
        if (!project || !project->isLive() || isCancellationError(failure))
            break;
        // With the default unit of 600 ms the pauses are 600 ms after the first try and 1200 ms
        // after the second. The third is followed by none, as nothing comes after it.
        if (attempt < 3)
            co_await pause(attempt * assignmentPauseUnitMs());
    }
    // Three tries failed: the project goes back where it was, unless it was
    // placed anew meanwhile.
    if (project && project->isLive() && ctx.store && project->teamId() == std::optional(idText(teamId))) {
        before.restore(project);
        (void)ctx.store->save();
    }
    // Carries the failure of the last try; those before it are not kept.
    throw TeamAssignmentError(failure);
}

// Holds for the whole process and takes effect from the next pause on.
void TeamSync::setAssignmentPauseUnitMs(int ms)
{
    assignmentPauseUnitMs() = ms;
}

// Both permission phrases mean that the user is not the project's owner. Anything not listed, such
// as a lost connection, becomes unavailable.
ProjectTeamTransferError TeamSync::projectTransferError(std::exception_ptr error)
{
    using Kind = ProjectTeamTransferError::Kind;
    return classified<ProjectTeamTransferError>(error,
                                                {{"project not found", Kind::projectNotFound},
                                                 {"not a team member", Kind::notTeamMember},
                                                 {"insufficient permission", Kind::notProjectOwner},
                                                 {"permission denied", Kind::notProjectOwner}},
                                                Kind::unavailable);
}

// ---------------------------------------------------------------- administration

QCoro::Task<QString> TeamSync::uploadTeamAvatar(SyncContext ctx, Team *team, QByteArray jpeg)
{
    // Stores the picture and returns its path, which has the form "teams/<team id>/<new id>.jpg".
    // The team does not use it until updateTeam() is called with that path. A new id for each
    // upload gives each picture its own path, so an earlier one is not overwritten.
    const QUuid teamId = team->remoteId();
    co_await requireSession(ctx.backend());
    if (jpeg.isEmpty() || jpeg.size() > kMaxAvatarBytes)
        throw BackendError::invalid(QStringLiteral("team picture is empty or larger than %1 bytes").arg(kMaxAvatarBytes));
    const QString path = QStringLiteral("teams/") + idLower(teamId) + QLatin1Char('/') + idLower(QUuid::createUuid())
                         + QStringLiteral(".jpg");
    co_await ctx.backend()->storage()->upload(QStringLiteral("avatars"), path, jpeg, QStringLiteral("image/jpeg"), true);
    co_return path;
}

// avatarPath has three cases: no value leaves the picture alone, an empty text removes it, and any
// other text is the new path. An empty text is sent as it is, but stored here as no path.
QCoro::Task<> TeamSync::updateTeam(SyncContext ctx, Team *teamArg, QString name, PermissionLevel defaultPermission,
                                   std::optional<QString> avatarPath)
{
    QPointer<Team> team(teamArg);
    if (!team)
        co_return;
    const QUuid teamId = team->remoteId();
    const QString cleanName = trimmed(name);
    co_await requireSession(ctx.backend());
    co_await rpc(ctx, QStringLiteral("update_team"),
                                updateTeamParams(teamId, cleanName, defaultPermission, avatarPath));
    if (!team)
        co_return;
    // The record changes only after the backend has accepted the request, so a failure needs no
    // undoing. Nothing is saved here.
    team->setName(cleanName);
    team->setDefaultPermission(defaultPermission);
    if (avatarPath)
        team->setAvatarPath(avatarPath->isEmpty() ? std::nullopt : avatarPath);
}

// Reads just the name and the default permission of one team straight from the table, without the
// members. Unusable values leave the record as it is.
QCoro::Task<> TeamSync::pullTeamSettings(SyncContext ctx, Team *teamArg)
{
    QPointer<Team> team(teamArg);
    if (!isLive(team))
        co_return;
    const QUuid teamId = team->remoteId();
    co_await requireSession(ctx.backend());
    const QJsonValue answer = co_await ctx.backend()
                                  ->from(QStringLiteral("teams"))
                                  .select(QStringLiteral("name,default_permission"))
                                  .eq(QStringLiteral("id"), idText(teamId))
                                  .execute();
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("teams: the answer is not a list"));
    const QJsonArray rows = answer.toArray();
    // No row means that the backend shows this user no such team. The record is left alone;
    // removing teams is the work of the teams pull.
    if (rows.isEmpty() || !isLive(team))
        co_return;
    const QJsonObject row = rows.first().toObject();
    const QString name = row.value(QLatin1String("name")).toString();
    // A missing or non-text name reads as an empty text and would otherwise wipe the name held
    // here.
    if (!trimmed(name).isEmpty())
        team->setName(name);
    const QString permission = row.value(QLatin1String("default_permission")).toString();
    const PermissionLevel level = PermissionLevel::fromServerValue(permission);
    // Taken only if the level turns back into the very text received. This way an unknown text
    // does not set whatever level fromServerValue() gives for it.
    if (level.serverValue() == permission)
        team->setDefaultPermission(level);
    if (ctx.store && ctx.store->isOpen())
        (void)ctx.store->save();
}

QCoro::Task<> TeamSync::removeTeamAvatar(SyncContext ctx, QString path)
{
    // Confines the deletion to team pictures: a path in another part of the "avatars" bucket is
    // ignored without an error.
    if (!path.startsWith(QLatin1String("teams/")))
        co_return;
    co_await requireSession(ctx.backend());
    const QStringList paths{path};
    co_await ctx.backend()->storage()->remove(QStringLiteral("avatars"), paths);
}

QCoro::Task<> TeamSync::removeMember(SyncContext ctx, TeamMember *member, Team *teamArg)
{
    QPointer<Team> team(teamArg);
    if (!team || !member)
        co_return;
    const QUuid teamId = team->remoteId();
    // The id is needed after the request too, to tell whether users removed themselves, and by
    // then the member record may be gone.
    const QString userId = member->userId();
    co_await requireSession(ctx.backend());
    const QJsonObject args{{QStringLiteral("p_team_id"), idText(teamId)}, {QStringLiteral("p_user_id"), userId}};
    co_await rpc(ctx, QStringLiteral("remove_team_member"),
                                args);
    // An admin who took themselves out may no longer read the team's
    // members: the teams are pulled instead, which takes the team away here.
    if (!userId.isEmpty() && foundation::text::sameId(userId, currentUserId(ctx.backend()))) {
        // Fresh, as a pull already running may still have listed the team. sameId() is used above
        // because one id is stored in upper case and the other comes in lower case.
        co_await runTeamsPull(ctx, false, true);
        co_return;
    }
    if (isLive(team))
        co_await runMembersPull(ctx, team, true, true);
}

// Checks against the records held here, asks the backend, then repeats the outcome on the records
// so that it shows at once. The pull at the end replaces these values with the backend's own.
QCoro::Task<> TeamSync::transferOwnership(SyncContext ctx, Team *teamArg, TeamMember *memberArg)
{
    QPointer<Team> team(teamArg);
    QPointer<TeamMember> member(memberArg);
    co_await requireSession(ctx.backend());
    if (!team || !member)
        throw TeamOwnershipTransferError(TeamOwnershipTransferError::Kind::targetNotMember);
    // Relies on the role the last member pull stored, so before that pull even an owner counts as
    // "member" and is refused.
    if (team->myRoleRawValue() != QLatin1String("owner"))
        throw TeamOwnershipTransferError(TeamOwnershipTransferError::Kind::notOwner);
    // The target already owns the team, so there is nothing to send.
    if (member->teamRoleRawValue() == QLatin1String("owner"))
        co_return;
    // Found out before anything is changed, since setOwnerId() below overwrites it. If the team
    // has no owner id, the live member with the role "owner" is taken.
    std::optional<QString> previousOwner = team->ownerId();
    if (!previousOwner) {
        for (TeamMember *m : team->members()) {
            if (m->isLive() && m->teamRoleRawValue() == QLatin1String("owner")) {
                previousOwner = m->userId();
                break;
            }
        }
    }
    const QUuid teamId = team->remoteId();
    const QString newOwner = member->userId();
    std::exception_ptr failure;
    try {
        const QJsonObject args{{QStringLiteral("p_team_id"), idText(teamId)},
                                     {QStringLiteral("p_new_owner_id"), newOwner}};
        co_await rpc(ctx, QStringLiteral("transfer_team_ownership"),
                                    args);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw ownershipTransferError(failure);
    // The backend has made the transfer; without a team record there is just nothing left to
    // update here.
    if (!isLive(team))
        co_return;
    team->setOwnerId(newOwner);
    if (member)
        member->setTeamRoleRawValue(QStringLiteral("owner"));
    if (previousOwner) {
        for (TeamMember *m : team->members()) {
            // Matches by user id, not by role: at this point the new owner's record says "owner"
            // too and must not be lowered.
            if (m->isLive() && foundation::text::sameId(m->userId(), *previousOwner)) {
                m->setTeamRoleRawValue(QStringLiteral("admin"));
                break;
            }
        }
    }
    // The check above let only the owner through, so this user is now an admin.
    team->setMyRoleRawValue(QStringLiteral("admin"));
    if (ctx.store)
        (void)ctx.store->save();
    // Quiet, since the transfer has succeeded and the records already show it; a failure of this
    // pull goes to the console only.
    co_await runMembersPull(ctx, team, false, true);
}

// Takes an id instead of a record and changes nothing in the store. The team goes from there with
// a following teams pull, which no longer finds it listed.
QCoro::Task<> TeamSync::deleteTeam(SyncContext ctx, QUuid teamId)
{
    co_await requireSession(ctx.backend());
    const QJsonObject args{{QStringLiteral("p_team_id"), idText(teamId)}};
    co_await rpc(ctx, QStringLiteral("delete_team"), args);
}

// Like deleteTeam(), leaves the store alone; the record goes with the next teams pull.
QCoro::Task<> TeamSync::leaveTeam(SyncContext ctx, QUuid teamId)
{
    co_await requireSession(ctx.backend());
    const QJsonObject args{{QStringLiteral("p_team_id"), idText(teamId)}};
    co_await rpc(ctx, QStringLiteral("leave_team"), args);
}

// Two phrases can lead to each kind: a team that is not found is reported like a target who is no
// member. Anything not listed becomes unavailable.
TeamOwnershipTransferError TeamSync::ownershipTransferError(std::exception_ptr error)
{
    using Kind = TeamOwnershipTransferError::Kind;
    return classified<TeamOwnershipTransferError>(error,
                                                  {{"only team owner", Kind::notOwner},
                                                   {"insufficient permission", Kind::notOwner},
                                                   {"target is not a team member", Kind::targetNotMember},
                                                   {"team not found", Kind::targetNotMember}},
                                                  Kind::unavailable);
}

// ---------------------------------------------------------------- records

QJsonObject TeamSync::updateTeamParams(const QUuid &teamId, const QString &name, PermissionLevel defaultPermission,
                                       const std::optional<QString> &avatarPath)
{
    QJsonObject o{{QStringLiteral("p_team_id"), idText(teamId)},
                  {QStringLiteral("p_name"), name},
                  {QStringLiteral("p_default_permission"), defaultPermission.serverValue()}};
    // The key is left out when the picture is to stay, and present with an empty text when it is
    // to go, so the two cases differ in the request.
    if (avatarPath)
        o.insert(QStringLiteral("p_avatar_path"), *avatarPath);
    return o;
}

QJsonObject TeamSync::setProjectTeamParams(const QUuid &projectId, const std::optional<QUuid> &teamId,
                                           ProjectVisibility visibility, bool visibilityOnly)
{
    // p_team_id is present in both cases, with JSON null for no team; p_visibility_only is added
    // only when it is true.
    QJsonObject o{{QStringLiteral("p_project_id"), idText(projectId)},
                  {QStringLiteral("p_team_id"), teamId ? QJsonValue(idText(*teamId)) : QJsonValue(QJsonValue::Null)},
                  {QStringLiteral("p_visibility"), visibility.rawValue()}};
    if (visibilityOnly)
        o.insert(QStringLiteral("p_visibility_only"), true);
    return o;
}

QJsonObject TeamSync::createTeamInviteParams(const QUuid &teamId, TeamRole role, const QString &roleLabel,
                                             const std::optional<QDateTime> &expiresAt)
{
    // An invite without an end has p_expires_at as JSON null; the key itself is not left out.
    return {{QStringLiteral("p_team_id"), idText(teamId)},
            {QStringLiteral("p_team_role"), teamRoleText(role)},
            {QStringLiteral("p_role_label"), roleLabel},
            {QStringLiteral("p_expires_at"),
             expiresAt ? QJsonValue(foundation::iso8601::format(*expiresAt)) : QJsonValue(QJsonValue::Null)}};
}

QJsonObject TeamSync::teamMemberParams(const QUuid &teamId, const QUuid &userId, const QString &roleLabel, TeamRole role)
{
    return {{QStringLiteral("p_team_id"), idText(teamId)},
            {QStringLiteral("p_user_id"), idText(userId)},
            {QStringLiteral("p_role_label"), roleLabel},
            {QStringLiteral("p_team_role"), teamRoleText(role)}};
}

} // namespace cloudsync
