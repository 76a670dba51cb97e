// The team sheets' rules without a backend: the role menu's placement and
// toggling, the member order, the viewer's role, the add field and the
// create-team name rule.

#include <QTest>

#include "model/ModelSchema.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "store/Store.h"
#include "teams/CreateTeamController.h"
#include "teams/TeamMembersController.h"

#include <QTemporaryDir>

using namespace teams;
using model::Team;
using model::TeamMember;
using model::TeamRole;

// Each case builds its own controller over one SQLite-backed store and checks what the controller
// reports after direct calls. The store is opened once, before the cases run, and nothing empties
// it between them, so inserted rows stay for later cases. The cases that need a team therefore
// insert a new one under a fresh UUID. The table-driven cases take their input from the slot of
// the same name ending in _data, and run once per row.
class TestTeamRules : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir on purpose: members are destroyed in reverse order, so the store goes
    // away before the temporary directory holding its database file is removed.
    std::unique_ptr<store::Store> m_store;

private slots:
    // Qt Test calls this slot by name before the first case. If a QVERIFY here fails, the cases
    // are not run, so they can use m_store without checking it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_store = std::make_unique<store::Store>();
        // openModelStore returns something that tests false on success, hence the negation.
        QVERIFY(!model::openModelStore(*m_store, m_dir.filePath(QStringLiteral("s.sqlite"))));
    }

    // The expected centres follow from a 128 x 79 menu, whose halves are 64 and 39.5. Below a
    // dropdown, y is the frame's bottom plus a gap of 5 plus 39.5: 226 + 5 + 39.5 = 270.5.
    void roleMenuPlacement_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QPointF>("centre");
        QTest::newRow("zero frame") << QRectF() << QPointF(76, 44.5);
        QTest::newRow("under a dropdown") << QRectF(300, 200, 60, 26) << QPointF(330, 270.5);
        // The frame's centre is x = 10, but the menu's left edge is held at 12, giving 12 + 64 =
        // 76.
        QTest::newRow("left edge") << QRectF(0, 100, 20, 26) << QPointF(76, 170.5);
        // The frame's centre is x = 545, but the menu's right edge is held at 548, giving 548 - 64
        // = 484.
        QTest::newRow("right edge") << QRectF(530, 100, 30, 26) << QPointF(484, 170.5);
        // The menu's bottom lands exactly on the limit: 622 + 5 + 79 = 706. One pixel lower, in
        // the next row, it flips above the frame: 597 - 5 - 39.5 = 552.5.
        QTest::newRow("just fits below") << QRectF(300, 596, 60, 26) << QPointF(330, 666.5);
        QTest::newRow("past 706: above") << QRectF(300, 597, 60, 26) << QPointF(330, 552.5);
    }
    void roleMenuPlacement()
    {
        QFETCH(QRectF, frame);
        QFETCH(QPointF, centre);
        QCOMPARE(TeamMembersController::roleMenuCenter(frame, 128, 79), centre);
    }

    void membersOrderAndRoles()
    {
        auto *team = new Team(QUuid::createUuid(), QStringLiteral("Crew"));
        team->setMyRoleRawValue(QStringLiteral("boss"));
        m_store->insert(team);
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        // Name, stored role, and minutes after t0 at which the member joined. "b" and "c" tie at
        // 5, "o" joins last yet must come first, and "Owner" with a capital must read as a plain
        // member.
        const QList<std::tuple<QString, QString, int>> rows{
            {"a", "member", 0}, {"b", "admin", 5}, {"c", "member", 5}, {"o", "owner", 9}, {"d", "Owner", 1}};
        for (const auto &[name, role, minutes] : rows) {
            auto *m = new TeamMember(QUuid::createUuid(), name, name, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, role, t0.addSecs(60 * minutes));
            m->setTeam(team);
            m_store->insert(m);
        }
        TeamMembersController c(cloudsync::SyncContext(m_store.get()), team);
        QStringList order;
        for (TeamMember *m : c.sortedMembers())
            order << m->displayName() + u':' + TeamMembersController::roleOf(m).rawValue();
        // The owner first (exactly "owner"), then by joining time, ties kept.
        QCOMPARE(order, (QStringList{"o:owner", "a:member", "d:member", "b:admin", "c:member"}));
        // A viewer whose stored role is none of the three is a member.
        QCOMPARE(c.viewerRole(), TeamRole(TeamRole::member));
        QVERIFY(!c.canManage());
        QVERIFY(!c.canTransfer());
        c.requestRemove(c.sortedMembers().at(1));
        QVERIFY(!c.removeTarget()); // not for a member
        // The role is changed on the team while the controller is alive, so these checks also
        // require it to follow the current role rather than one remembered from construction.
        team->setMyRoleRawValue(QStringLiteral("admin"));
        QVERIFY(c.canManage() && !c.canTransfer());
        c.requestRemove(c.sortedMembers().at(0));
        QVERIFY(!c.removeTarget()); // never the owner
        // Index 1 is "a", the first member after the owner, so an admin may pick it.
        c.requestRemove(c.sortedMembers().at(1));
        QCOMPARE(c.removeTarget()->displayName, QStringLiteral("a"));
        c.cancelRemove();
        QVERIFY(!c.removeTarget());
        c.requestTransfer(c.sortedMembers().at(1));
        QVERIFY(!c.transferTarget()); // admins do not transfer
        team->setMyRoleRawValue(QStringLiteral("owner"));
        QVERIFY(c.canTransfer());

        // The add field: spaces and tabs trimmed, line breaks not.
        c.setAddInput(QStringLiteral(" \t "));
        QVERIFY(!c.canAdd());
        // Calling the action directly shows that it refuses a blank field by itself, without
        // relying on a disabled button.
        c.addMember();
        QVERIFY(!c.isAdding());
        c.setAddInput(QStringLiteral("\n"));
        QVERIFY(c.canAdd());
    }

    void roleMenuToggle()
    {
        auto *team = new Team(QUuid::createUuid(), QStringLiteral("T"));
        team->setMyRoleRawValue(QStringLiteral("owner"));
        m_store->insert(team);
        TeamMembersController c(cloudsync::SyncContext(m_store.get()), team);
        QList<TeamRole> picked;
        c.toggleRoleMenu({QStringLiteral("add"), TeamRole::member, QRectF(10, 10, 80, 36),
                          [&](TeamRole r) { picked << r; }});
        QCOMPARE(c.activeRoleMenu()->id, QStringLiteral("add"));
        c.toggleRoleMenu({QStringLiteral("X"), TeamRole::admin, QRectF(), [&](TeamRole r) { picked << r; }});
        QCOMPARE(c.activeRoleMenu()->id, QStringLiteral("X")); // another dropdown takes it over
        // A menu is matched by its id alone: the empty callback differs from the one that opened
        // it, and the menu still closes.
        c.toggleRoleMenu({QStringLiteral("X"), TeamRole::admin, QRectF(), {}});
        QVERIFY(!c.activeRoleMenu()); // the same dropdown closes it
        c.toggleRoleMenu({QStringLiteral("add"), TeamRole::member, QRectF(), [&](TeamRole r) { picked << r; }});
        c.chooseRole(TeamRole::member); // the marked role still counts
        // Exactly one entry also proves that the earlier takeover and closing reported no choice.
        QCOMPARE(picked, QList<TeamRole>{TeamRole::member});
        QVERIFY(!c.activeRoleMenu());
        c.chooseRole(TeamRole::admin); // no menu: nothing
        QCOMPARE(picked.size(), 1);
    }

    void createTeamName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("canCreate");
        QTest::newRow("spaces") << QStringLiteral("   ") << false;
        QTest::newRow("full-width spaces and tabs") << QStringLiteral("\u3000\t\u3000") << false;
        QTest::newRow("a line break counts") << QStringLiteral("\n") << true;
        QTest::newRow("name") << QStringLiteral("  Crew  ") << true;
    }
    void createTeamName()
    {
        QFETCH(QString, name);
        QFETCH(bool, canCreate);
        CreateTeamController c(cloudsync::SyncContext(m_store.get()), {}, {});
        QCOMPARE(c.defaultPermission(), model::PermissionLevel(model::PermissionLevel::viewOnly));
        c.setName(name);
        QCOMPARE(c.canCreate(), canCreate);
        // Only the "  Crew  " row contains a capital C, so the line-break row skips the trimming
        // check.
        if (canCreate && name.contains(u'C'))
            QCOMPARE(c.trimmedName(), QStringLiteral("Crew"));
    }

    // Pictures: an unreadable file is refused with the message and keeps the
    // picture chosen before; of several dropped files the first is used.
    void createTeamPicture()
    {
        CreateTeamController c(cloudsync::SyncContext(m_store.get()), {}, {});
        // The centred square is 3000 wide and spans x = 500 to 3499, so the red columns 0 to 499
        // must be cropped away.
        QImage wide(4000, 3000, QImage::Format_RGB32);
        wide.fill(Qt::white);
        for (int y = 0; y < 3000; ++y)
            for (int x = 0; x < 500; ++x)
                wide.setPixelColor(x, y, Qt::red); // only outside the centred square
        const QString png = m_dir.filePath(QStringLiteral("wide.png"));
        QVERIFY(wide.save(png));
        const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        QVERIFY(c.handleAvatarDrop({QUrl::fromLocalFile(png), QUrl::fromLocalFile(text)}));
        QCOMPARE(c.avatarPreview().size(), QSize(512, 512));
        // Preview x = 5 maps to about 32 source pixels into the square, which is white. Squashing
        // the whole width, or cropping from the left, would put red there. Green is the telling
        // channel, since pure red also passes the red check.
        QVERIFY(c.avatarPreview().pixelColor(5, 256).red() > 240 && c.avatarPreview().pixelColor(5, 256).green() > 240);
        // Copied by value, so it can be compared after the refused drop.
        const QByteArray chosen = *c.avatarJPEG();
        // The readable picture in second place is not tried as a fallback.
        QVERIFY(!c.handleAvatarDrop({QUrl::fromLocalFile(text), QUrl::fromLocalFile(png)}));
        QCOMPARE(c.errorMessage().value_or(QString()), QStringLiteral("无法读取所选图片。"));
        QCOMPARE(*c.avatarJPEG(), chosen);
        QVERIFY(!c.handleAvatarDrop({}));
        c.clearAvatar();
        QVERIFY(!c.hasAvatar());
        QCOMPARE(c.errorMessage().value_or(QString()), QStringLiteral("无法读取所选图片。")); // stays
        // A successful load is what clears the earlier message; clearing the picture did not.
        QVERIFY(c.loadAvatar(png));
        QVERIFY(!c.errorMessage());
    }
};

QTEST_MAIN(TestTeamRules)
#include "tst_teamrules.moc"
