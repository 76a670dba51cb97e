// The project access rules as tables: effective permission, managing, team
// role, team placement and the card flags built from them; the workspace in
// use and its count.

#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Team.h"
#include "store/Store.h"
#include "projects/AccessRules.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace model;
using namespace projects;

namespace {

// Contains hex letters, so its upper-case and lower-case forms differ; kOther has digits only and
// reads the same in both.
const QString kUser = QStringLiteral("0A4E2C31-9D7B-4B56-8E12-3F4A5B6C7D8E");
const QString kOther = QStringLiteral("11111111-2222-4333-8444-555555555555");
// The same id as kTeamText. Teams are built from the QUuid while projects store the text, and the
// workspace checks depend on that text being in capitals.
const QUuid kTeam = QUuid(QStringLiteral("{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}"));
const QString kTeamText = QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

} // namespace

// Each test function and each table row starts with an empty store; the helpers fill it, and
// AccessRules is then asked about those objects.
class TestAccessRules : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<store::Store> m_store;

    // Needs the store opened by init(). An unset owner or team id differs from an empty one, so
    // both are passed as optionals. Visibility is raw text, which lets a row use a spelling such
    // as "Private".
    Project *project(const QString &name, std::optional<QString> owner, std::optional<QString> teamId,
                     const QString &visibility = QStringLiteral("team"))
    {
        auto *p = new Project(name, ProjectType::shortVideo, ProjectOrientation::landscape, QString(), std::nullopt,
                              QDateTime::currentDateTimeUtc());
        p->setOwnerId(owner);
        p->setTeamId(teamId);
        p->setVisibilityRawValue(visibility);
        m_store->insert(p);
        return p;
    }
    // The membership is tied to its project before it is inserted. Only the user id and the level
    // vary, as the rules under test turn on these.
    void member(Project *p, const QString &userId, PermissionLevel level)
    {
        auto *m = new Membership(QUuid::createUuid(), userId, QStringLiteral("M"), std::nullopt, RoleTag::other,
                                 std::nullopt, level, QDateTime::currentDateTimeUtc());
        m->setProject(p);
        m_store->insert(m);
    }
    // Every team made here has the id kTeam and the owner kOther, so the signed-in user's standing
    // comes from the role text alone. Call it at most once per test to keep the id unique.
    Team *team(const QString &role, PermissionLevel defaultPermission)
    {
        auto *t = new Team(kTeam, QStringLiteral("T"), kOther, defaultPermission, role, QDateTime::currentDateTimeUtc());
        m_store->insert(t);
        return t;
    }

private slots:
    // Runs before each test function and again before each row of a table. The directory lives as
    // long as the test object, so a random file name keeps a row from opening the store of an
    // earlier one.
    void init()
    {
        m_store = std::make_unique<store::Store>();
        QVERIFY(!openModelStore(*m_store, m_dir.filePath(QStringLiteral("s%1.sqlite").arg(QRandomGenerator::global()->generate()))));
    }
    // Runs after failed rows too, so the store is closed before init() opens the next.
    void cleanup() { m_store.reset(); }

    // Qt Test feeds these rows to rules() because of the _data suffix. The first seven columns are
    // inputs, the last five the expected answers; values are streamed in column order, so a new
    // column must be added at the same place in every row.
    void rules_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("owner");       // "me", "other", "none", "me-caps"
        QTest::addColumn<QString>("membership");  // "", "viewer", "status", "editor", "admin", "editor-caps"
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<QString>("teamId");      // "none", "", "team", "missing"
        QTest::addColumn<QString>("teamRole");    // role text of the local team ("" = no local team)
        QTest::addColumn<int>("teamDefault");
        QTest::addColumn<int>("permission");
        QTest::addColumn<bool>("canManage");
        QTest::addColumn<bool>("roleAllows");
        QTest::addColumn<bool>("placement");
        // In every row this is true exactly when canManage or placement is true.
        QTest::addColumn<bool>("cardVisibility"); // the card's canManageVisibility

        // The permission columns hold int, so the levels are kept as int constants; streaming
        // another type would not match the column.
        const int V = PermissionLevel::viewOnly, S = PermissionLevel::canChangeStatus, E = PermissionLevel::canEdit,
                  A = PermissionLevel::projectAdmin;
        // name, signed in, owner, membership, visibility, team, role, default | permission, manage, role,
        // placement, card visibility
        QTest::newRow("signed out: every project editable and managed")
            << false << "other" << "" << "team" << "none" << "" << V << E << true << false << false << true;
        QTest::newRow("no owner id: editable by everybody")
            << true << "none" << "" << "team" << "none" << "" << V << E << true << false << false << true;
        // Permission stops at E, yet canManage is true, so managing can't be derived from the
        // permission level alone.
        QTest::newRow("owner gets canEdit (not admin) and manages")
            << true << "me" << "" << "team" << "none" << "" << V << E << true << false << false << true;
        QTest::newRow("owner id in other letter case still owns")
            << true << "me-caps" << "" << "team" << "none" << "" << V << E << true << false << false << true;
        QTest::newRow("membership permission wins")
            << true << "other" << "status" << "team" << "none" << "" << V << S << false << false << false << false;
        QTest::newRow("member id in other letter case matched")
            << true << "other" << "editor-caps" << "team" << "none" << "" << V << E << false << false << false << false;
        QTest::newRow("project admin manages")
            << true << "other" << "admin" << "team" << "none" << "" << V << A << true << false << false << true;
        QTest::newRow("personal project of another user: view only")
            << true << "other" << "" << "team" << "none" << "" << V << V << false << false << false << false;
        QTest::newRow("team default applies to a team project")
            << true << "other" << "" << "team" << "team" << "member" << E << E << false << false << false << false;
        // Managing through the team default does not bring placement: the role is "member" and the
        // user doesn't own the project. The card's visibility flag follows from canManage.
        QTest::newRow("team default of project admin manages the project")
            << true << "other" << "" << "team" << "team" << "member" << A << A << true << false << false << true;
        // The default E is cut to V by the restriction, while the admin role still allows
        // placement. Permission and team role are answered separately.
        QTest::newRow("restricted team project without membership: view only")
            << true << "other" << "" << "private" << "team" << "admin" << E << V << false << true << true << true;
        QTest::newRow("restricted in capitals is restricted")
            << true << "other" << "" << "Private" << "team" << "member" << E << V << false << false << false << false;
        // The default A is higher than the membership's E, and E is expected: the membership
        // replaces the team default, and the higher level does not win.
        QTest::newRow("restricted with membership: the membership")
            << true << "other" << "editor" << "private" << "team" << "member" << A << E << false << false << false << false;
        // No Team is created when the role is empty, so the E in the default column is never used.
        QTest::newRow("team not in the local store: view only, no role")
            << true << "other" << "" << "team" << "missing" << "" << E << V << false << false << false << false;
        QTest::newRow("team owner may change placement")
            << true << "other" << "" << "team" << "team" << "owner" << S << S << false << true << true << true;
        QTest::newRow("team admin may change placement")
            << true << "other" << "" << "team" << "team" << "admin" << V << V << false << true << true << true;
        // Role text is matched with its letter case, unlike the visibility text "Private" above.
        QTest::newRow("role Admin in capitals counts as member")
            << true << "other" << "" << "team" << "team" << "Admin" << V << V << false << false << false << false;
        QTest::newRow("unknown role text counts as member")
            << true << "other" << "" << "team" << "team" << "boss" << V << V << false << false << false << false;
        // Placement comes from owning the project here, as the role gives nothing. The owner rows
        // without a team expect false, so a team is needed as well.
        QTest::newRow("owner of a team project may change placement")
            << true << "me" << "" << "team" << "team" << "member" << V << E << true << false << true << true;
        // A local team with role "owner" and default A does exist in this row, but the empty id
        // doesn't link the project to it, so neither has an effect.
        QTest::newRow("empty team id counts as no team")
            << true << "other" << "" << "team" << "" << "owner" << A << V << false << false << false << false;
    }

    // Turns the short words of a row into stored objects, builds the rules from them and compares
    // each answer with its column.
    void rules()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, owner);
        QFETCH(QString, membership);
        QFETCH(QString, visibility);
        QFETCH(QString, teamId);
        QFETCH(QString, teamRole);
        QFETCH(int, teamDefault);

        std::optional<QString> ownerId;
        // AccessRules gets kUser, which is in capitals. So "me" is the form that differs from it
        // in letter case, and "me-caps" is the same text. The word "none" matches no branch and
        // leaves the owner unset.
        if (owner == QLatin1String("me"))
            ownerId = kUser.toLower();
        else if (owner == QLatin1String("me-caps"))
            ownerId = kUser.toUpper();
        else if (owner == QLatin1String("other"))
            ownerId = kOther;
        // Three cases besides the real team: "none" stays unset, "" becomes a set but empty id,
        // and "missing" is an id for which no Team is created.
        std::optional<QString> team;
        if (teamId == QLatin1String("team"))
            team = kTeamText;
        else if (teamId == QLatin1String("missing"))
            team = QStringLiteral("99999999-9999-4999-8999-999999999999");
        else if (teamId.isEmpty())
            team = QString();
        Project *p = project(QStringLiteral("P"), ownerId, team, visibility);
        if (!membership.isEmpty()) {
            // The suffix has five characters, so "editor-caps" becomes the level "editor" with the
            // user id in capitals.
            const bool caps = membership.endsWith(QLatin1String("-caps"));
            const QString level = caps ? membership.chopped(5) : membership;
            member(p, caps ? kUser.toUpper() : kUser.toLower(), PermissionLevel::fromServerValue(level));
        }
        QList<Team *> teams;
        // Depends on teamRole, not on teamId, so a team can exist that the project doesn't point
        // to. Calling value() throws on a number that is no level; the table uses only the four
        // constants.
        if (!teamRole.isEmpty())
            teams << team_(teamRole, PermissionLevel::fromRawValue(teamDefault).value());
        // The signed-out state is an unset user id, and the teams are those passed in here.
        const AccessRules rules(signedIn ? std::optional<QString>(kUser) : std::nullopt, teams);

        // QTEST compares with the named column of the current row and needs the same type, hence
        // the cast to int.
        QTEST(int(rules.effectivePermission(p).rawValue()), "permission");
        QTEST(rules.canManageProject(p), "canManage");
        QTEST(rules.teamRoleAllowsManagement(p), "roleAllows");
        QTEST(rules.canChangeTeamPlacement(p), "placement");
        // The card receives the same answers.
        const CardFlags flags = rules.cardFlags(p);
        // Has no column of its own: the expected flag is worked out from the permission, and
        // canEdit itself is enough.
        QCOMPARE(flags.canEdit, rules.effectivePermission(p) >= PermissionLevel::canEdit);
        QTEST(flags.canManageAccess, "canManage");
        QTEST(flags.canManageVisibility, "cardVisibility");
        QTEST(flags.canRemoveFromTeam, "placement");
    }

    // Uses four projects of which one belongs to the local team, so the personal space should hold
    // three and the team one.
    void workspaces()
    {
        Team *t = team_(QStringLiteral("member"), PermissionLevel::canEdit);
        Project *personal = project(QStringLiteral("personal"), kUser, std::nullopt);
        // Set but empty, unlike the unset id above; both must land in the personal space.
        Project *blank = project(QStringLiteral("blank team id"), kUser, QString());
        Project *inTeam = project(QStringLiteral("team"), kUser, kTeamText);
        // A client who joined one project of another team by its link: not
        // one of the user's teams, so it is listed in the personal space.
        Project *elsewhere = project(QStringLiteral("other team"), kOther,
                                     QStringLiteral("99999999-9999-4999-8999-999999999999"));
        // The expected lists below keep this order, so filtering must not reorder the projects.
        const QList<Project *> all{personal, blank, inTeam, elsewhere};
        const AccessRules rules(kUser, {t});

        QCOMPARE(rules.activeTeam(QString()), nullptr);
        // The extra parentheses stop the macro from splitting the braced list at its commas.
        QCOMPARE(rules.workspaceProjects(all, QString()), (QList<Project *>{personal, blank, elsewhere}));
        QCOMPARE(rules.activeTeam(kTeamText), t);
        QCOMPARE(rules.workspaceProjects(all, kTeamText), QList<Project *>{inTeam});
        // Team ids match as exact text: lower case is another id.
        QCOMPARE(rules.activeTeam(kTeamText.toLower()), nullptr);
        // A team that is not (or no longer) in the store: the personal space.
        QCOMPARE(rules.workspaceProjects(all, QStringLiteral("99999999-9999-4999-8999-999999999999")),
                 (QList<Project *>{personal, blank, elsewhere}));
        // Counts per workspace; every project is counted in exactly one.
        QCOMPARE(rules.projectCount(all, QString()), 3);
        QCOMPARE(rules.projectCount(all, kTeamText), 1);
        // Unlike workspaceProjects, the count doesn't fall back to the personal space for an
        // unknown team. The project with this id is already among the three personal ones, so 3 +
        // 1 + 0 matches the four projects.
        QCOMPARE(rules.projectCount(all, QStringLiteral("99999999-9999-4999-8999-999999999999")), 0);
        QCOMPARE(rules.projectCount({}, QString()), 0);
        // Without teams (not pulled yet) every project is personal.
        QCOMPARE(AccessRules(kUser, {}).projectCount(all, QString()), 4);
    }

private:
    // Lets rules() create a team although its local variable named team hides the method.
    Team *team_(const QString &role, PermissionLevel level) { return team(role, level); }
};

QTEST_GUILESS_MAIN(TestAccessRules)
#include "tst_accessrules.moc"
