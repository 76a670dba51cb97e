// Teams against the local backend (KORVANA_TEST_NEEDS_BACKEND) with real
// users: creation and pull (own role), invite by link, adding members, a
// project moved into a team and back (with the 15 s hold-back in a pull on
// an injected clock, and the rollback of a refused move or assignment),
// team administration (name, picture and the removal of replaced pictures,
// removing a member, ownership transfer, leaving, dissolving) and the
// notification fetch.

#include "CloudSyncTestUtil.h"
#include "RelayTestUtil.h"

#include "cloudsync/InviteSync.h"
#include "cloudsync/MembershipSync.h"
#include "cloudsync/NotificationSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/SyncErrors.h"
#include "cloudsync/TeamSync.h"
#include "model/Team.h"
#include "model/TeamMember.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using namespace cloudsync;
using namespace synctest;
using model::PermissionLevel;
using model::Project;
using model::Team;
using model::TeamMember;
using model::TeamRole;

namespace {

template <typename E, typename T>
E thrown(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        return e;
    }
    qFatal("expected an error");
}

TeamMember *memberOf(Team *team, const TestUser &u)
{
    for (TeamMember *m : team->members()) {
        if (m->isLive() && m->userId() == u.idText())
            return m;
    }
    return nullptr;
}

Team *teamIn(const TestStore &s, const QUuid &id)
{
    return model::withRemoteId<Team>(*s.get(), id).value(0);
}

QJsonObject backendProject(const QUuid &id)
{
    return serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(id)).at(0).toObject();
}

Project *pushedProject(const SyncContext &ctx, const QString &name)
{
    auto *p = new Project(name, model::ProjectType::ad, model::ProjectOrientation::landscape, QString(), std::nullopt,
                          QDateTime::currentDateTimeUtc());
    ctx.store->insert(p);
    await(ProjectSync::markChangedAndPush(ctx, p));
    return p;
}

// A new user whose client reaches the backend through `url` (a relay).
TestUser relayedUser(QObject *owner, const QUrl &url, const char *tag)
{
    backend::client::BackendConfig config;
    config.apiUrl = url;
    config.publicKey = anon();
    config.memoryOnlySession = true;
    TestUser u;
    u.client = new backend::client::BackendClient(config, owner);
    u.email = uniqueEmail(tag);
    u.session = createUser(u.client, u.email, QStringLiteral("secret-123"));
    return u;
}

} // namespace

class TestTeamSync : public QObject
{
    Q_OBJECT

    QObject m_owner;
    TestUser m_a; // creates the team
    TestUser m_b; // joins by link
    TestUser m_c; // added by e-mail as admin
    TestStore m_sa;
    TestStore m_sb;
    TestStore m_sc;
    backend::SyncStatus m_status;
    QUuid m_team;

    SyncContext ctx(const TestUser &u, const TestStore &s) { return contextOf(u, s.get(), &m_status); }

private Q_SLOTS:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture (KORVANA_TEST_NEEDS_BACKEND)");
        m_a = newUser(&m_owner, "towner", QStringLiteral("队长"));
        m_b = newUser(&m_owner, "tjoin", QStringLiteral("队员乙"));
        m_c = newUser(&m_owner, "tadmin", QStringLiteral("队员丙"));
        TeamSync::setAssignmentPauseUnitMs(20);
    }

    void createAndPull()
    {
        m_team = await(TeamSync::createTeam(ctx(m_a, m_sa), QStringLiteral("  光影工作室\n"), PermissionLevel::canEdit));
        QVERIFY(!teamIn(m_sa, m_team)); // nothing stored before the pull
        await(TeamSync::pullTeams(ctx(m_a, m_sa), true));
        Team *team = teamIn(m_sa, m_team);
        QVERIFY(team);
        QCOMPARE(team->name(), QStringLiteral("光影工作室"));
        QCOMPARE(team->defaultPermission(), PermissionLevel::canEdit);
        QCOMPARE(team->ownerId(), std::optional(m_a.idText()));
        QCOMPARE(team->myRoleRawValue(), QStringLiteral("owner"));
        QCOMPARE(team->members().size(), 1);
        QCOMPARE(team->members().at(0)->displayName(), QStringLiteral("队长"));
        QCOMPARE(team->members().at(0)->roleLabel(), std::optional<QString>(QStringLiteral("other")));
        QCOMPARE(team->members().at(0)->teamRoleRawValue(), QStringLiteral("owner"));
        QVERIFY(!m_sa->hasChanges());
    }

    void inviteByLink()
    {
        Team *team = teamIn(m_sa, m_team);
        const auto invite = await(TeamSync::createInvite(ctx(m_a, m_sa), team, TeamRole::owner, QStringLiteral("other"),
                                                         std::nullopt));
        QCOMPARE(invite.teamRole, TeamRole::member); // the owner role is never handed out
        const QUrl link = TeamSync::inviteURL(invite);
        QCOMPARE(link.toString(), webAppAddress() + QStringLiteral("/team-invite/") + invite.token);
        const QUuid joined = await(TeamSync::acceptInvite(ctx(m_b, m_sb), QStringLiteral(" ") + invite.token + QStringLiteral(" ")));
        QCOMPARE(joined, m_team);
        await(TeamSync::pullTeams(ctx(m_b, m_sb), false));
        Team *theirs = teamIn(m_sb, m_team);
        QVERIFY(theirs);
        QCOMPARE(theirs->myRoleRawValue(), QStringLiteral("member"));
        QCOMPARE(theirs->members().size(), 2);

        // A plain member cannot invite: the backend's refusal as the fixed text.
        const auto refused = thrown<InviteSyncError>(
            TeamSync::createInvite(ctx(m_b, m_sb), theirs, TeamRole::member, QStringLiteral("other"), std::nullopt));
        QCOMPARE(refused.errorDescription(),
                 QStringLiteral("无法生成邀请链接：需要项目所有者或可编辑权限，且该项目需已同步到云端。"));
        const auto bad = thrown<InviteSyncError>(TeamSync::acceptInvite(ctx(m_c, m_sc), QStringLiteral("nope")));
        QCOMPARE(bad.errorDescription(), QStringLiteral("invite not found"));
    }

    void addMemberByEmail()
    {
        Team *team = teamIn(m_sa, m_team);
        await(TeamSync::addMember(ctx(m_a, m_sa), team, QStringLiteral("  "), QString(), TeamRole::member)); // nothing
        await(TeamSync::addMember(ctx(m_a, m_sa), team, m_c.email.toUpper(), QString(), TeamRole::admin));
        TeamMember *c = memberOf(team, m_c);
        QVERIFY(c);
        QCOMPARE(c->teamRoleRawValue(), QStringLiteral("admin"));
        QCOMPARE(c->roleLabel(), std::optional<QString>(QStringLiteral("other")));
        QCOMPARE(c->email(), std::optional(m_c.email));
        const auto nobody = thrown<MembershipSyncError>(
            TeamSync::addMember(ctx(m_a, m_sa), team, QStringLiteral("nobody-") + m_c.email, QString(), TeamRole::member));
        QCOMPARE(nobody.kind(), MembershipSyncError::Kind::profileNotFound);
        await(TeamSync::pullTeams(ctx(m_c, m_sc), false));
        QCOMPARE(teamIn(m_sc, m_team)->myRoleRawValue(), QStringLiteral("admin"));
        // Changing a member's role.
        await(TeamSync::updateMember(ctx(m_a, m_sa), team, memberOf(team, m_b), QStringLiteral("摄影"), TeamRole::member));
        QCOMPARE(memberOf(team, m_b)->roleLabel(), std::optional<QString>(QStringLiteral("cinematographer")));
    }

    // A member whose profile has no name shows as the local part of the e-mail,
    // as the project's member list shows them: here the creator of a team,
    // whose member row keeps no name of its own.
    void memberWithoutANameShowsTheEmail()
    {
        TestUser nameless = newUser(&m_owner, "tnoname");
        TestStore store;
        const SyncContext nctx = ctx(nameless, store);
        const QUuid id = await(TeamSync::createTeam(nctx, QStringLiteral("无名队"), PermissionLevel::viewOnly));
        await(TeamSync::pullTeams(nctx, true));
        Team *team = teamIn(store, id);
        QVERIFY(team);
        TeamMember *m = memberOf(team, nameless);
        QVERIFY(m);
        QCOMPARE(m->displayName(), nameless.email.section(QLatin1Char('@'), 0, 0));
        await(TeamSync::deleteTeam(nctx, id));
    }

    void projectIntoTheTeamAndBack()
    {
        const SyncContext base = ctx(m_a, m_sa);
        Project *p = pushedProject(base, QStringLiteral("转入团队"));
        p->setVisibilityRawValue(QStringLiteral("private"));
        Team *team = teamIn(m_sa, m_team);
        QDateTime clock = QDateTime::currentDateTimeUtc();
        SyncContext timed = base;
        timed.clock = [&clock] { return clock; };

        await(TeamSync::moveProjectToTeam(timed, p, team));
        QCOMPARE(p->teamId(), std::optional(team->remoteId().toString(QUuid::WithoutBraces).toUpper()));
        QCOMPARE(p->visibilityRawValue(), QStringLiteral("team")); // a moved project is seen by the team
        QCOMPARE(p->teamLocalEditAt(), std::optional(clock));
        QCOMPARE(backendProject(p->remoteId()).value("team_id").toString(), lower(m_team));
        QVERIFY(!m_sa->hasChanges());

        // The team's members see it.
        await(ProjectSync::pull(ctx(m_b, m_sb), false, false));
        QVERIFY(m_sb.project(p->remoteId()));

        // A stale row (still without team) within 15 s keeps the local team;
        // 15 s after the move the row counts again.
        QCOMPARE(servicePatch(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(p->remoteId()),
                              {{QStringLiteral("team_id"), QJsonValue::Null}}),
                 204);
        const QDateTime moved = clock;
        clock = moved.addSecs(10);
        await(ProjectSync::pull(timed, false, false));
        QVERIFY(p->teamId().has_value());
        clock = moved.addSecs(15);
        await(ProjectSync::pull(timed, false, false));
        QVERIFY(!p->teamId().has_value());
        QCOMPARE(servicePatch(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(p->remoteId()),
                              {{QStringLiteral("team_id"), lower(m_team)}}),
                 204);
        clock = moved.addSecs(60);
        await(ProjectSync::pull(timed, false, false));
        QVERIFY(p->teamId().has_value());

        // Moving it again: it already belongs to a team.
        const auto again = thrown<ProjectTeamTransferError>(TeamSync::moveProjectToTeam(timed, p, team));
        QCOMPARE(again.kind(), ProjectTeamTransferError::Kind::alreadyBelongsToTeam);

        // A plain team member may not take it out: back in the team, the
        // backend's error as it came.
        await(ProjectSync::pull(ctx(m_b, m_sb), false, false));
        Project *theirs = m_sb.project(p->remoteId());
        QVERIFY(theirs);
        const auto refused = thrown<BackendError>(TeamSync::removeProjectFromTeam(ctx(m_b, m_sb), theirs, false));
        QCOMPARE(refused.message(), QStringLiteral("insufficient permission"));
        QCOMPARE(theirs->teamId(), std::optional(lower(m_team).toUpper()));
        QVERIFY(!m_sb->hasChanges());

        // The owner takes it back to the personal workspace and pulls.
        await(TeamSync::removeProjectFromTeam(base, p, true));
        QVERIFY(!p->teamId().has_value());
        QCOMPARE(p->visibilityRawValue(), QStringLiteral("team"));
        QVERIFY(backendProject(p->remoteId()).value("team_id").isNull());
        await(TeamSync::removeProjectFromTeam(base, p, true)); // personal: nothing happens
    }

    void refusedMoveRollsBack()
    {
        // Another team, of which the mover is not a member.
        const QUuid other = await(TeamSync::createTeam(ctx(m_c, m_sc), QStringLiteral("别的团队"), PermissionLevel::viewOnly));
        await(TeamSync::pullTeams(ctx(m_c, m_sc), false));
        Team *foreign = teamIn(m_sc, other);
        QVERIFY(foreign);

        const SyncContext bctx = ctx(m_b, m_sb);
        Project *q = pushedProject(bctx, QStringLiteral("个人项目"));
        q->setVisibilityRawValue(QStringLiteral("private"));
        QVERIFY(!m_sb->save());
        const auto e = thrown<ProjectTeamTransferError>(TeamSync::moveProjectToTeam(bctx, q, foreign));
        QCOMPARE(e.kind(), ProjectTeamTransferError::Kind::notTeamMember);
        QCOMPARE(e.errorDescription(), QStringLiteral("你已不在这个团队中，请刷新团队列表后重试。"));
        QVERIFY(!q->teamId().has_value());
        QCOMPARE(q->visibilityRawValue(), QStringLiteral("private"));
        QVERIFY(!q->teamLocalEditAt().has_value());
        QVERIFY(!q->visibilityLocalEditAt().has_value());
        QVERIFY(!m_sb->hasChanges());

        // The assignment of a new project to a team tries three times and then
        // puts it back, saved, with the reason.
        const auto failed = thrown<TeamAssignmentError>(TeamSync::assignProjectToTeam(bctx, q, other));
        QCOMPARE(failed.reason(), QStringLiteral("你已不在这个团队中，请刷新团队列表后重试。"));
        QCOMPARE(failed.errorDescription(),
                 QStringLiteral("项目未能加入团队，已放回原处：你已不在这个团队中，请刷新团队列表后重试。"));
        QVERIFY(!q->teamId().has_value());
        QCOMPARE(q->visibilityRawValue(), QStringLiteral("private"));
        QVERIFY(!m_sb->hasChanges());
        QVERIFY(backendProject(q->remoteId()).value("team_id").isNull());

        // A deleted project cannot move.
        m_sb->remove(q);
        const auto gone = thrown<ProjectTeamTransferError>(TeamSync::moveProjectToTeam(bctx, q, foreign));
        QCOMPARE(gone.kind(), ProjectTeamTransferError::Kind::projectNotFound);
        QVERIFY(!m_sb->save());
        await(TeamSync::deleteTeam(ctx(m_c, m_sc), other));
    }

    // A move into a team that the backend refuses puts the project back
    // where it was, unless it was placed anew while the answer was on its way.
    void refusedMoveKeepsAPlacementMadeMeanwhile()
    {
        // A team of which the mover is not a member.
        const QUuid other = await(TeamSync::createTeam(ctx(m_c, m_sc), QStringLiteral("别处的团队"), PermissionLevel::viewOnly));
        await(TeamSync::pullTeams(ctx(m_c, m_sc), false));
        Team *foreign = teamIn(m_sc, other);
        QVERIFY(foreign);
        QObject owner;
        synctest::Relay relay{QUrl(api())};
        const TestUser r = relayedUser(&owner, QUrl(relay.url()), "tmove");
        TestStore sr;
        const SyncContext rctx = contextOf(r, sr.get(), &m_status);
        Project *q = pushedProject(rctx, QStringLiteral("移入被拒"));

        relay.holdAnswer(QStringLiteral("rpc/set_project_team"));
        QCoro::Task<> move = TeamSync::moveProjectToTeam(rctx, q, foreign);
        QTRY_VERIFY(relay.answersArrived() > 0);
        QVERIFY(q->teamId().has_value());
        // Placed anew meanwhile, as another move or assignment does.
        const QString elsewhere = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QDateTime placedAt = QDateTime::currentDateTimeUtc();
        q->setTeamId(elsewhere);
        q->setVisibilityRawValue(QStringLiteral("private"));
        q->setTeamLocalEditAt(placedAt);
        q->setVisibilityLocalEditAt(placedAt);
        relay.releaseAnswers();
        const auto e = thrown<ProjectTeamTransferError>(std::move(move));
        QCOMPARE(e.kind(), ProjectTeamTransferError::Kind::notTeamMember);
        QCOMPARE(q->teamId(), std::optional(elsewhere));
        QCOMPARE(q->visibilityRawValue(), QStringLiteral("private"));
        QCOMPARE(q->teamLocalEditAt(), std::optional(placedAt));
        await(TeamSync::deleteTeam(ctx(m_c, m_sc), other));
    }

    // A removal from the team that the backend refuses puts the project
    // back in its team, unless it was placed anew while the answer was on
    // its way: that newer placement stays.
    void refusedRemovalKeepsAPlacementMadeMeanwhile()
    {
        const SyncContext actx = ctx(m_a, m_sa);
        Project *p = pushedProject(actx, QStringLiteral("移出被拒"));
        await(TeamSync::moveProjectToTeam(actx, p, teamIn(m_sa, m_team)));

        // A plain member, whose requests go through a relay.
        QObject owner;
        synctest::Relay relay{QUrl(api())};
        const TestUser r = relayedUser(&owner, QUrl(relay.url()), "tremoval");
        TestStore sr;
        const SyncContext rctx = contextOf(r, sr.get(), &m_status);
        const auto invite = await(TeamSync::createInvite(actx, teamIn(m_sa, m_team), TeamRole::member, QString(),
                                                         std::nullopt));
        QCOMPARE(await(TeamSync::acceptInvite(rctx, invite.token)), m_team);
        await(ProjectSync::pull(rctx, false, false));
        Project *theirs = sr.project(p->remoteId());
        QVERIFY(theirs);
        const std::optional<QString> inTeam = theirs->teamId();
        QVERIFY(inTeam.has_value());

        relay.holdAnswer(QStringLiteral("rpc/set_project_team"));
        QCoro::Task<> removal = TeamSync::removeProjectFromTeam(rctx, theirs, false);
        QTRY_VERIFY(relay.answersArrived() > 0);
        QVERIFY(!theirs->teamId().has_value());
        // Placed anew meanwhile, as another assignment does.
        const QString elsewhere = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QDateTime placedAt = QDateTime::currentDateTimeUtc();
        theirs->setTeamId(elsewhere);
        theirs->setVisibilityRawValue(QStringLiteral("private"));
        theirs->setTeamLocalEditAt(placedAt);
        theirs->setVisibilityLocalEditAt(placedAt);
        relay.releaseAnswers();
        bool refused = false;
        try {
            await(std::move(removal));
        } catch (const BackendError &e) {
            refused = e.message() == QLatin1String("insufficient permission");
        }
        QVERIFY(refused);
        QCOMPARE(theirs->teamId(), std::optional(elsewhere));
        QCOMPARE(theirs->visibilityRawValue(), QStringLiteral("private"));
        QCOMPARE(theirs->teamLocalEditAt(), std::optional(placedAt));

        // Without a new placement, the refused removal puts it back in its team.
        theirs->setTeamId(inTeam);
        const auto again = thrown<BackendError>(TeamSync::removeProjectFromTeam(rctx, theirs, false));
        QCOMPARE(again.message(), QStringLiteral("insufficient permission"));
        QCOMPARE(theirs->teamId(), inTeam);
        QCOMPARE(backendProject(p->remoteId()).value("team_id").toString(), lower(m_team));
    }

    void assignmentOfANewProject()
    {
        const SyncContext actx = ctx(m_a, m_sa);
        auto *p = new Project(QStringLiteral("新建在团队里"), model::ProjectType::film, model::ProjectOrientation::cinema,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        m_sa->insert(p);
        await(TeamSync::assignProjectToTeam(actx, p, m_team)); // pushed first, then placed
        QVERIFY(!p->needsSync());
        QCOMPARE(backendProject(p->remoteId()).value("team_id").toString(), lower(m_team));
        QVERIFY(p->teamId().has_value());
    }

    void teamNameAndPicture()
    {
        Team *team = teamIn(m_sa, m_team);
        const SyncContext actx = ctx(m_a, m_sa);
        await(TeamSync::updateTeam(actx, team, QStringLiteral(" 新名字\n"), PermissionLevel::canChangeStatus, std::nullopt));
        QCOMPARE(team->name(), QStringLiteral("新名字"));
        QCOMPARE(team->defaultPermission(), PermissionLevel::canChangeStatus);
        QVERIFY(!team->avatarPath());

        const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(64, '\x11');
        const QString first = await(TeamSync::uploadTeamAvatar(actx, team, jpeg));
        const QString second = await(TeamSync::uploadTeamAvatar(actx, team, jpeg));
        QVERIFY(first != second);
        for (const QString &path : {first, second}) {
            QVERIFY(path.startsWith(QStringLiteral("teams/") + lower(m_team) + QLatin1Char('/')));
            QVERIFY(path.endsWith(QLatin1String(".jpg")));
        }
        await(TeamSync::updateTeam(actx, team, team->name(), team->defaultPermission(), second));
        QCOMPARE(team->avatarPath(), std::optional(second));
        await(TeamSync::removeTeamAvatar(actx, first));
        await(TeamSync::removeTeamAvatar(actx, m_a.idText().toLower() + QStringLiteral("/avatar.jpg"))); // not a team path
        await(TeamSync::pullTeams(actx, true));
        QCOMPARE(team->avatarPath(), std::optional(second));

        // A plain member may not write the team's pictures nor the team.
        await(TeamSync::pullTeams(ctx(m_b, m_sb), false));
        Team *theirs = teamIn(m_sb, m_team);
        thrown<BackendError>(TeamSync::uploadTeamAvatar(ctx(m_b, m_sb), theirs, jpeg));
        const auto refused = thrown<BackendError>(
            TeamSync::updateTeam(ctx(m_b, m_sb), theirs, QStringLiteral("夺权"), PermissionLevel::projectAdmin, std::nullopt));
        QCOMPARE(refused.message(), QStringLiteral("insufficient permission"));
        QCOMPARE(theirs->name(), QStringLiteral("新名字"));

        await(TeamSync::updateTeam(actx, team, team->name(), team->defaultPermission(), QString()));
        QVERIFY(!team->avatarPath());
        await(TeamSync::removeTeamAvatar(actx, second));
    }

    // A picture replaced or removed leaves the bucket with the change, also
    // when the client that made it knew an older picture (another admin had
    // replaced it meanwhile) and so deleted that one.
    void replacedPictureLeavesTheBucket()
    {
        Team *team = teamIn(m_sa, m_team);
        const SyncContext actx = ctx(m_a, m_sa);
        const SyncContext cctx = ctx(m_c, m_sc);
        const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(64, '\x22');
        auto stored = [&](const QString &path) {
            try {
                return await(m_a.client->storage()->download(QStringLiteral("avatars"), path)) == jpeg;
            } catch (const BackendError &) {
                return false;
            }
        };
        const QString first = await(TeamSync::uploadTeamAvatar(actx, team, jpeg));
        await(TeamSync::updateTeam(actx, team, team->name(), team->defaultPermission(), first));
        await(TeamSync::pullTeams(cctx, false));
        Team *theirs = teamIn(m_sc, m_team);
        QCOMPARE(theirs->myRoleRawValue(), QStringLiteral("admin"));
        QCOMPARE(theirs->avatarPath(), std::optional(first));

        // A replaces the picture; the admin's window still shows the first.
        const QString second = await(TeamSync::uploadTeamAvatar(actx, team, jpeg));
        await(TeamSync::updateTeam(actx, team, team->name(), team->defaultPermission(), second));
        QVERIFY(!stored(first));
        QVERIFY(stored(second));

        // The admin removes the picture as the settings sheet does: clears it,
        // then deletes the one it knew.
        await(TeamSync::updateTeam(cctx, theirs, theirs->name(), theirs->defaultPermission(), QString()));
        await(TeamSync::removeTeamAvatar(cctx, first));
        QVERIFY(!stored(second));
        await(TeamSync::pullTeams(actx, true));
        QVERIFY(!team->avatarPath());
    }

    void removeMemberAndTransferOwnership()
    {
        Team *team = teamIn(m_sa, m_team);
        const SyncContext actx = ctx(m_a, m_sa);
        await(TeamSync::removeMember(actx, memberOf(team, m_b), team));
        QVERIFY(!memberOf(team, m_b));
        await(TeamSync::pullTeams(ctx(m_b, m_sb), false));
        QVERIFY(!teamIn(m_sb, m_team)); // B no longer sees the team

        // An admin cannot hand the team over; no call is made.
        await(TeamSync::pullTeams(ctx(m_c, m_sc), false));
        Team *cTeam = teamIn(m_sc, m_team);
        const auto notOwner = thrown<TeamOwnershipTransferError>(
            TeamSync::transferOwnership(ctx(m_c, m_sc), cTeam, memberOf(cTeam, m_c)));
        QCOMPARE(notOwner.kind(), TeamOwnershipTransferError::Kind::notOwner);
        QVERIFY(!notOwner.cause());

        // To the owner: nothing to do.
        await(TeamSync::transferOwnership(actx, team, memberOf(team, m_a)));
        QCOMPARE(team->ownerId(), std::optional(m_a.idText()));

        // To C: roles change at once, then the pull confirms them.
        team->setOwnerId(m_a.idText().toLower()); // a stored lower-case id still finds the member
        await(TeamSync::transferOwnership(actx, team, memberOf(team, m_c)));
        QCOMPARE(team->ownerId(), std::optional(m_c.idText()));
        QCOMPARE(team->myRoleRawValue(), QStringLiteral("admin"));
        QCOMPARE(memberOf(team, m_c)->teamRoleRawValue(), QStringLiteral("owner"));
        QCOMPARE(memberOf(team, m_a)->teamRoleRawValue(), QStringLiteral("admin"));
        await(TeamSync::pullTeams(actx, true));
        QCOMPARE(team->ownerId(), std::optional(m_c.idText()));
        QCOMPARE(team->myRoleRawValue(), QStringLiteral("admin"));

        // The former owner, now an admin, tries again: the backend refuses.
        team->setMyRoleRawValue(QStringLiteral("owner")); // a stale local role
        const auto stale = thrown<TeamOwnershipTransferError>(TeamSync::transferOwnership(actx, team, memberOf(team, m_a)));
        QCOMPARE(stale.kind(), TeamOwnershipTransferError::Kind::notOwner);
        QCOMPARE(stale.cause()->message(), QStringLiteral("only team owner can transfer ownership"));
    }

    void leaveAndDissolve()
    {
        const auto ownerCannot = thrown<BackendError>(TeamSync::leaveTeam(ctx(m_c, m_sc), m_team));
        QCOMPARE(ownerCannot.message(), QStringLiteral("the team owner cannot leave the team"));
        await(TeamSync::leaveTeam(ctx(m_a, m_sa), m_team));
        await(TeamSync::pullTeams(ctx(m_a, m_sa), true));
        QVERIFY(!teamIn(m_sa, m_team));
        await(TeamSync::deleteTeam(ctx(m_c, m_sc), m_team));
        await(TeamSync::pullTeams(ctx(m_c, m_sc), true));
        QVERIFY(!teamIn(m_sc, m_team));
        QVERIFY(!m_status.lastError());
    }

    void notifications()
    {
        const TestUser d = newUser(&m_owner, "notified", QStringLiteral("被邀请的人"));
        TestStore s;
        const SyncContext actx = ctx(m_a, s);
        Project *p = pushedProject(actx, QStringLiteral("通知项目"));
        await(MembershipSync::addMember(actx, p, d.email, QString(), PermissionLevel::viewOnly));

        const SyncContext dctx = contextOf(d, nullptr, &m_status);
        const auto rows = await(NotificationSync::fetch(dctx, 40));
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first().kind, QStringLiteral("invite"));
        QCOMPARE(rows.first().project_id, p->remoteId());
        QCOMPARE(rows.first().project_name, QStringLiteral("通知项目"));
        QCOMPARE(rows.first().actor_id, std::optional(m_a.id()));
        QVERIFY(!rows.first().is_mention);

        // The older procedure stands in only for a missing newer one.
        SyncContext old = dctx;
        old.renamedProcedures.insert(QStringLiteral("my_notifications_v2"), QStringLiteral("my_notifications_v0"));
        QCOMPARE(await(NotificationSync::fetch(old, 40)), rows);

        // A newer procedure that fails otherwise: its error, the older one untried.
        TestUser anonymous;
        anonymous.client = makeClient(&m_owner);
        SyncContext refused = contextOf(anonymous, nullptr, &m_status);
        refused.renamedProcedures.insert(QStringLiteral("my_notifications"), QStringLiteral("my_notifications_v0"));
        const auto e = thrown<BackendError>(NotificationSync::fetch(refused, 40));
        QVERIFY2(e.message().contains(QLatin1String("my_notifications_v2")), qPrintable(e.description()));
        QCOMPARE(e.code(), QStringLiteral("42501"));
    }
};

QTEST_GUILESS_MAIN(TestTeamSync)
#include "tst_teamsync.moc"
