// The members panel's rules without a backend: the merged list and its
// order, who manages whom and which levels are offered, the validity of a
// new invite link and the texts of issued links.

#include <QTest>

#include "cloudsync/InviteSync.h"
#include "members/InviteLinks.h"
#include "members/MemberRules.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "store/Store.h"

#include <QTemporaryDir>

using namespace members;
using model::Membership;
using model::PermissionLevel;
using model::Project;
using model::RoleTag;
using model::Team;
using model::TeamMember;

namespace {

// Base instant of the fixtures. A row's minutes are added to it, so "editor,5" joins at 00:05 UTC
// and the sort order doesn't depend on the clock.
const QDateTime kT0 = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC); // 2026-01-01

// The ids differ in case on purpose: this one is upper case and kAda lower case. Rows flip them
// with toUpper and toLower, so a comparison that minded case would fail here.
const QString kOwner = QStringLiteral("0B2E7E50-0000-4000-8000-00000000000A");
const QString kAda = QStringLiteral("0b2e7e50-0000-4000-8000-00000000000b");
const QString kBo = QStringLiteral("0B2E7E50-0000-4000-8000-00000000000C");
const QString kCy = QStringLiteral("0B2E7E50-0000-4000-8000-00000000000D");

// "user,name,level,minutes" memberships; "user,name,email,minutes" team members.
struct Scenario
{
    // Rows are split at commas without quoting, so a name can't contain one, and all four fields
    // must be there because build indexes f[0] to f[3].
    QStringList memberships;
    QStringList teamMembers;
    QString visibility = QStringLiteral("team");
    // When false, the project still carries the team's id but the store holds neither the team nor
    // its members.
    bool teamInStore = true;
    // Decides only whether the project names the team. The team itself is still created and, with
    // teamInStore, stored.
    bool teamProject = true;
    // The level a person has through the team alone, which is why team-only entries below read
    // "status". A membership at this same level is expected to count as coming from the team.
    PermissionLevel teamDefault = PermissionLevel::canChangeStatus;
};

} // namespace

// Table-driven tests: a _data slot lists the rows, and the slot of the same name builds a scenario
// in a fresh store and compares the rules' answers as short strings. Qt Test calls init before
// every row, so no row sees the projects or teams of another.
class TestMemberRules : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir so that it is destroyed first: the database is closed before the
    // temporary directory is deleted.
    std::unique_ptr<store::Store> m_store;
    // Numbers the database files (s1.sqlite, s2.sqlite and so on), so a new store doesn't reopen
    // the data of an earlier one.
    int m_files = 0;

    void freshStore()
    {
        m_store = std::make_unique<store::Store>();
        const auto err = model::openModelStore(*m_store, m_dir.filePath(QStringLiteral("s%1.sqlite").arg(++m_files)));
        QVERIFY(!err);
    }

    // Turns a scenario into stored objects and returns the project, owned by kOwner. Rows are
    // inserted in the order listed, which the tie and manage tests rely on.
    Project *build(const Scenario &s, Team **teamOut = nullptr)
    {
        auto *p = new Project(QStringLiteral("P"), model::ProjectType::ad, model::ProjectOrientation::landscape, QString(),
                              std::nullopt, kT0);
        p->setOwnerId(kOwner);
        p->setVisibilityRawValue(s.visibility);
        m_store->insert(p);
        auto *team = new Team(QUuid::createUuid(), QStringLiteral("Crew"), kOwner, s.teamDefault);
        // The id is wrapped in a space and a newline, so the rows that expect team members also
        // prove that the team lookup ignores surrounding white space.
        if (s.teamProject)
            p->setTeamId(QStringLiteral(" ") + team->remoteId().toString(QUuid::WithoutBraces) + QStringLiteral("\n"));
        if (s.teamInStore)
            m_store->insert(team);
        for (const QString &line : s.memberships) {
            const QStringList f = line.split(u',');
            auto *m = new Membership(QUuid::createUuid(), f[0], f[1], std::nullopt, RoleTag::other, std::nullopt,
                                     PermissionLevel::fromServerValue(f[2]), kT0.addSecs(60 * f[3].toInt()));
            m->setProject(p);
            m_store->insert(m);
        }
        for (const QString &line : s.teamMembers) {
            const QStringList f = line.split(u',');
            // An empty e-mail field becomes no address rather than an empty one. "Ada T,,1"
            // therefore yields an entry without a subtitle.
            auto *tm = new TeamMember(QUuid::createUuid(), f[0], f[1], f[2].isEmpty() ? std::nullopt : std::optional(f[2]),
                                      std::nullopt, std::nullopt, std::nullopt, QStringLiteral("member"),
                                      kT0.addSecs(60 * f[3].toInt()));
            tm->setTeam(team);
            if (s.teamInStore)
                m_store->insert(tm);
        }
        if (teamOut)
            *teamOut = s.teamInStore ? team : nullptr;
        return p;
    }

    static QString describe(const EffectiveProjectMember &e)
    {
        return QStringLiteral("%1:%2:%3:%4:%5%6")
            .arg(e.membership ? QStringLiteral("m") : QStringLiteral("t"), e.displayName, e.permission.serverValue(),
                 e.accessSource == AccessSource::team ? QStringLiteral("team") : QStringLiteral("project"),
                 e.isTeamMember ? QStringLiteral("T") : QStringLiteral("-"),
                 e.identitySubtitle ? QStringLiteral(":") + *e.identitySubtitle : QString());
    }

private slots:
    void initTestCase()
    {
        // Checked before the first init opens a database in the directory. A failure here makes Qt
        // Test skip the tests.
        QVERIFY(m_dir.isValid());
        qRegisterMetaType<Scenario>();
    }
    void init() { freshStore(); }

    void mergedList_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<QStringList>("expected");
        Scenario personal;
        personal.teamProject = false;
        // Ada joined four minutes before Olga, so Olga can come first only by being the owner.
        personal.memberships = {kAda + ",Ada,editor,5", kOwner + ",Olga,admin,9"};
        QTest::newRow("personal project: memberships only, owner first")
            << personal << QStringList{"m:Olga:admin:project:-", "m:Ada:editor:project:-"};

        Scenario restricted;
        // The team is stored and has Bo as a member, so the visibility alone keeps him out of the
        // list.
        restricted.visibility = QStringLiteral("private");
        restricted.memberships = {kAda + ",Ada,viewer,1"};
        restricted.teamMembers = {kBo + ",Bo,bo@x.io,0"};
        QTest::newRow("restricted team project: no team members") << restricted << QStringList{"m:Ada:viewer:project:-"};

        // Copies the restricted case with Bo in it and restores the team visibility, which leaves
        // the missing team as the only reason for his absence.
        Scenario absent = restricted;
        absent.visibility = QStringLiteral("team");
        absent.teamInStore = false;
        QTest::newRow("team not in the store yet") << absent << QStringList{"m:Ada:viewer:project:-"};

        Scenario both;
        // Order follows the membership's joining time where there is one: Cy 2, Bo 3, Ada 4. By
        // the team's times it would be Bo 0, Ada 1, Cy 2. Bo's level equals the team default, so
        // his source is the team; Ada's editor level differs, so hers is the project. Names come
        // from the membership, the subtitle from the team member's address.
        both.memberships = {kBo + ",Bo,status,3", kAda.toUpper() + ",Ada,editor,4"};
        both.teamMembers = {kBo.toLower() + ",Bo T,bo@x.io,0", kAda + ",Ada T,,1", kCy + ",Cy,cy@x.io,2"};
        QTest::newRow("member of both once; source by the team's default")
            << both
            << QStringList{"t:Cy:status:team:T:cy@x.io", "m:Bo:status:team:T:bo@x.io", "m:Ada:editor:project:T"};

        Scenario ownerViaTeam;
        // Olga has no membership and joined 50 minutes after Ada, yet she leads the list and gets
        // editor instead of the team's default level.
        ownerViaTeam.teamMembers = {kAda + ",Ada,,0", kOwner.toLower() + ",Olga,,50"};
        QTest::newRow("owner known through the team: canEdit, project, first")
            << ownerViaTeam << QStringList{"t:Olga:editor:project:T", "t:Ada:status:team:T"};

        Scenario odd;
        odd.teamProject = false;
        // The first row's id is blank once trimmed. The third is Ada's id again, with a space and
        // in upper case, so the earlier row wins and its viewer level stays. With no team to
        // supply a name, the placeholder is shown.
        odd.memberships = {QStringLiteral(" ,Blank,viewer,0"), kAda + ",,viewer,1", QStringLiteral(" ") + kAda.toUpper() + ",Twice,editor,2"};
        QTest::newRow("blank id skipped, duplicate ids once, empty name") << odd << QStringList{"m:用户:viewer:project:-"};

        Scenario names;
        names.memberships = {kAda + ",,viewer,1"};
        names.teamMembers = {kAda + ",Ada from team,,0"};
        QTest::newRow("empty name takes the team member's") << names << QStringList{"m:Ada from team:viewer:project:T"};

        Scenario ties;
        ties.teamProject = true;
        // All three joined at minute 7, so the sort must be stable: memberships in their stored
        // order, then people known only through the team.
        ties.memberships = {kAda + ",A,viewer,7", kBo + ",B,viewer,7"};
        ties.teamMembers = {kCy + ",C,,7"};
        QTest::newRow("equal joining times keep the merged order")
            << ties << QStringList{"m:A:viewer:project:-", "m:B:viewer:project:-", "t:C:status:team:T"};
    }
    void mergedList()
    {
        QFETCH(Scenario, scenario);
        QFETCH(QStringList, expected);
        Project *p = build(scenario);
        const QList<Team *> teams = m_store->fetch<Team>();
        QStringList got;
        for (const EffectiveProjectMember &e : sortedMembers(effectiveMembers(*p, projectTeam(*p, teams)), *p))
            got << describe(e);
        // Order is checked on the sorted list. The id checks below run on the unsorted one, since
        // they don't depend on position.
        QCOMPARE(got, expected);
        // Entry ids: the membership's upper-case id, or team:<team>:<account>.
        for (const EffectiveProjectMember &e : effectiveMembers(*p, projectTeam(*p, teams))) {
            // QUuid prints lower case, hence the toUpper. For team entries only the prefix and the
            // account id at the end are checked.
            if (e.membership)
                QCOMPARE(e.id, e.membership->remoteId().toString(QUuid::WithoutBraces).toUpper());
            else
                QVERIFY(e.id.startsWith(QStringLiteral("team:")) && e.id.endsWith(normalizedAccountId(e.userID)));
        }
    }

    void manageRules_data()
    {
        QTest::addColumn<QString>("owner");      // the project's owner id ("" none)
        QTest::addColumn<QString>("me");
        QTest::addColumn<QString>("synced");     // "" not yet
        QTest::addColumn<bool>("canManage");
        QTest::addColumn<QString>("manageable"); // of owner,admin,editor memberships
        QTest::addColumn<QStringList>("levels");
        const QStringList four{"viewer", "status", "editor", "admin"};
        const QStringList three{"viewer", "status", "editor"};
        // The owner's own membership is "-": even the owner can't manage that one. The lower-case
        // id must still be recognised as the owner's.
        QTest::newRow("owner") << kOwner << kOwner.toLower() << "" << true << "-++" << four;
        QTest::newRow("admin (synced)") << kOwner << kAda << "admin" << true << "--+" << three;
        // With no synced level yet, the admin level of Ada's own stored membership decides.
        QTest::newRow("admin before the load (local level)") << kOwner << kAda << "" << true << "--+" << three;
        // The synced level outranks the stored admin one and takes the management away. The levels
        // on offer stay at three, because assignablePermissions looks at the owner and the user,
        // not at the synced level.
        QTest::newRow("admin told otherwise by the backend") << kOwner << kAda << "editor" << false << "---" << three;
        QTest::newRow("editor") << kOwner << kBo << "editor" << false << "---" << three;
        // Without an owner even a synced viewer manages everybody, his own membership included,
        // and is offered all four levels.
        QTest::newRow("no owner recorded") << QString() << kBo << "viewer" << true << "+++" << four;
    }
    void manageRules()
    {
        QFETCH(QString, owner);
        QFETCH(QString, me);
        QFETCH(QString, synced);
        QFETCH(bool, canManage);
        QFETCH(QString, manageable);
        QFETCH(QStringList, levels);
        Scenario s;
        s.teamProject = false;
        // The order here fixes the meaning of the "+" and "-" positions: Olga, Ada, Bo.
        s.memberships = {kOwner + ",Olga,admin,0", kAda + ",Ada,admin,1", kBo + ",Bo,editor,2"};
        Project *p = build(s);
        // Replaces the owner that build has set. In the ownerless row Olga's membership stays, now
        // as an ordinary admin.
        p->setOwnerId(owner.isEmpty() ? std::nullopt : std::optional(owner));
        const std::optional<PermissionLevel> level =
            synced.isEmpty() ? std::nullopt : std::optional(PermissionLevel::fromServerValue(synced));
        QCOMPARE(canManageMembers(*p, me, level), canManage);
        QString got;
        for (const Membership *m : p->members())
            got += canManageMember(*p, me, level, *m) ? u'+' : u'-';
        QCOMPARE(got, manageable);
        QStringList offered;
        for (PermissionLevel l : assignablePermissions(*p, me))
            offered << l.serverValue();
        QCOMPARE(offered, levels);
        // Ownership must match despite a leading space and different case, and must be false when
        // no owner is recorded.
        QCOMPARE(isProjectOwner(*p, QStringLiteral(" ") + kOwner.toLower()), !owner.isEmpty());
    }

    void permissionDescriptions()
    {
        QCOMPARE(permissionDescription(PermissionLevel::viewOnly), QStringLiteral("只能查看，不可修改"));
        QCOMPARE(permissionDescription(PermissionLevel::projectAdmin), QStringLiteral("可管理成员、邀请、分享与可见性"));
    }

    // A day from 18:30 on a month's last day is the next day at 18:30 (local
    // time); seven days likewise; never has no date.
    void inviteExpiry()
    {
        const QDateTime lastDay(QDate(2026, 1, 31), QTime(18, 30), Qt::LocalTime);
        QCOMPARE(ProjectInviteExpiry(ProjectInviteExpiry::oneDay).expiresAt(lastDay),
                 std::optional(QDateTime(QDate(2026, 2, 1), QTime(18, 30), Qt::LocalTime)));
        // The start is passed in UTC and the result is compared in local time, so the input's time
        // zone must not shift the outcome: 31 January plus seven days is 7 February, still at
        // 18:30.
        QCOMPARE(ProjectInviteExpiry(ProjectInviteExpiry::sevenDays).expiresAt(lastDay.toUTC())->toLocalTime(),
                 QDateTime(QDate(2026, 2, 7), QTime(18, 30), Qt::LocalTime));
        QVERIFY(!ProjectInviteExpiry(ProjectInviteExpiry::never).expiresAt(lastDay));
        QStringList raw;
        for (ProjectInviteExpiry e : ProjectInviteExpiry::allCases())
            raw << e.rawValue() + u'=' + e.label();
        // The extra parentheses keep the commas in the braces from being read as further macro
        // arguments. The order of the cases is checked too.
        QCOMPARE(raw, (QStringList{"oneDay=1 天", "sevenDays=7 天", "never=永久"}));
        QVERIFY(!ProjectInviteExpiry::fromRawValue(QStringLiteral("forever")));
        QCOMPARE(inviteDetailText(PermissionLevel::viewOnly, ProjectInviteExpiry::sevenDays),
                 QStringLiteral("持有链接的人将以 仅查看 权限加入 · 7 天有效"));
    }

    void inviteRowTexts_data()
    {
        QTest::addColumn<int>("expiresInSecs"); // INT_MIN: none
        QTest::addColumn<bool>("revoked");
        QTest::addColumn<QString>("creator");   // me, ada, gone
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("creatorText");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("validUntil");
        QTest::newRow("no expiry, mine") << INT_MIN << false << "me" << "有效" << "你" << true << false;
        // The limit is exclusive: a link whose expiry equals now has already expired, while the
        // row with one second left is still active.
        QTest::newRow("expires exactly now") << 0 << false << "ada" << "已过期" << "Ada" << false << true;
        // This creator isn't in the merged list, so the text falls back to a general word for a
        // project member.
        QTest::newRow("expired") << -60 << false << "gone" << "已过期" << "项目成员" << false << true;
        QTest::newRow("a second ahead") << 1 << false << "ada" << "有效" << "Ada" << true << true;
        // Revocation wins over an expiry still an hour ahead, for both status and activity, but
        // the validity text goes on showing the date.
        QTest::newRow("revoked keeps its date") << 3600 << true << "me" << "已撤销" << "你" << false << true;
    }
    void inviteRowTexts()
    {
        QFETCH(int, expiresInSecs);
        QFETCH(bool, revoked);
        QFETCH(QString, creator);
        QFETCH(QString, status);
        QFETCH(QString, creatorText);
        QFETCH(bool, active);
        QFETCH(bool, validUntil);
        Scenario s;
        s.teamMembers = {kAda + ",Ada,,0"};
        Project *p = build(s);
        const QList<EffectiveProjectMember> merged = effectiveMembers(*p, projectTeam(*p, m_store->fetch<Team>()));
        // One instant serves for building the link and for judging it. Reading the clock again
        // would make the rows at 0 and 1 second depend on the test's speed.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        cloudsync::InviteSync::ManagedInvite inv;
        inv.id = QUuid::createUuid();
        if (expiresInSecs != INT_MIN)
            inv.expiresAt = now.addSecs(expiresInSecs);
        if (revoked)
            inv.revokedAt = now.addSecs(-5);
        // "me" is kBo, who isn't in the merged list, so "你" can come only from comparing ids. Ada
        // is listed through the team, and kCy stands for someone who is gone.
        inv.createdBy = QUuid::fromString(creator == "me" ? kBo : creator == "ada" ? kAda : kCy);
        QCOMPARE(inviteStatusText(inv, now), status);
        QCOMPARE(inv.isActive(now), active);
        QCOMPARE(inviteCreatorText(inv, kBo.toLower(), merged), creatorText);
        QCOMPARE(inviteValidityText(inv).startsWith(QStringLiteral("有效至 ")), validUntil);
        if (!validUntil)
            QCOMPARE(inviteValidityText(inv), QStringLiteral("永久有效"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMemberRules)
#include "tst_memberrules.moc"
