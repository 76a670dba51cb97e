// What the library's cards and the info card show, as tables: the shooting
// progress, the entries of a card's menu for each set of rights, the frame
// sizes of the ratio picker, the thirds grid and the shooting date text.

#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "projects/AccessRules.h"
#include "projects/ProjectFigures.h"
#include "projects/RatioFrame.h"
#include "store/Store.h"
#include "support/ZoneHere.h"

#include <QLineF>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace model;
using namespace projects;

namespace {
// In capitals, while cardMenu() gives the project's owner in lower case: the rows for the user's
// own projects pass only if ids are compared without regard to case.
const QString kUser = QStringLiteral("0A4E2C31-9D7B-4B56-8E12-3F4A5B6C7D8E");
const QString kOther = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kTeam = QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
} // namespace

// Each slot hands fixed input to the functions behind the cards and compares the numbers or texts
// they return. Slots that need projects or shots put them in a store, which init() opens empty for
// every slot and every row, so no row sees another's data; the rest use plain values.
class TestProjectFigures : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the folder, so it is destroyed first and lets go of its file before the
    // folder is removed.
    std::unique_ptr<store::Store> m_store;

    // Inserts the project without saving it. The visibility goes in as raw text, so a row can pass
    // a spelling such as PRIVATE.
    Project *project(std::optional<QString> owner, std::optional<QString> team, const QString &visibility)
    {
        auto *p = new Project(QStringLiteral("P"), ProjectType::ad, ProjectOrientation::landscape, QString(),
                              std::nullopt, QDateTime::currentDateTimeUtc());
        p->setOwnerId(owner);
        p->setTeamId(team);
        p->setVisibilityRawValue(visibility);
        m_store->insert(p);
        return p;
    }

private slots:
    void init()
    {
        m_store = std::make_unique<store::Store>();
        // A random number gives each run its own file in the shared folder. openModelStore returns
        // something only on failure, hence the negation.
        QVERIFY(!openModelStore(*m_store, m_dir.filePath(QStringLiteral("f%1.sqlite").arg(QRandomGenerator::global()->generate()))));
    }
    void cleanup() { m_store.reset(); }

    void progress_data()
    {
        QTest::addColumn<int>("shot");
        QTest::addColumn<int>("live");
        QTest::addColumn<int>("cancelled");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("complete");
        // 1 / 8 is 12.5; rounding halves to the even number would give 12.
        QTest::newRow("1 of 8: 12.5 rounds away from zero") << 1 << 8 << 0 << 13 << false;
        QTest::newRow("2 of 3") << 2 << 3 << 0 << 67 << false;
        // 99.5 rounds to 100, and complete is judged from the rounded percent, so 200 shots with
        // one still open count as complete.
        QTest::newRow("199 of 200: 99.5 is complete") << 199 << 200 << 0 << 100 << true;
        QTest::newRow("3 shot, 1 cancelled") << 3 << 4 << 1 << 100 << true;
        // The live count includes the cancelled shot, so the base is 4 - 1 = 3, and 2 / 3 gives
        // 66.7, rounded to 67.
        QTest::newRow("2 shot of 3 counted (one cancelled)") << 2 << 4 << 1 << 67 << false;
        // The base is 3 - 3 = 0, answered with 0 percent and not complete.
        QTest::newRow("all cancelled: no division by zero") << 0 << 3 << 3 << 0 << false;
        QTest::newRow("no shots") << 0 << 0 << 0 << 0 << false;
        QTest::newRow("199 of 201: 99.0") << 199 << 201 << 0 << 99 << false;
    }
    void progress()
    {
        QFETCH(int, shot);
        QFETCH(int, live);
        QFETCH(int, cancelled);
        const int percent = progressPercent(Project::ShotProgress{shot, live, cancelled});
        QTEST(percent, "percent");
        QTEST(isCompletePercent(percent), "complete");
    }

    // Progress from real shots: reshoot and pending count in the base,
    // cancelled ones do not; deleted shots count nowhere.
    void progressFromShots()
    {
        Project *p = project(kUser, std::nullopt, QStringLiteral("team"));
        const QList<ShotStatus> statuses{ShotStatus::shot, ShotStatus::shot, ShotStatus::pending, ShotStatus::cancelled,
                                         ShotStatus::reshoot};
        QList<Shot *> shots;
        for (int i = 0; i < statuses.size(); ++i) {
            auto *s = new Shot(Shot::Values{.order = i, .status = statuses.at(i)});
            s->setProject(p);
            m_store->insert(s);
            shots << s;
        }
        QCOMPARE(progressPercent(p->shotProgress()), 50); // 2 of 4
        // Not saved, so the count has to drop at once: the base goes from 4 to 3 while the two
        // finished shots stay.
        m_store->remove(shots.at(4));                      // the reshoot goes
        QCOMPARE(progressPercent(p->shotProgress()), 67);  // 2 of 3
    }

    void cardMenu_data()
    {
        QTest::addColumn<QString>("owner");     // "me", "other", "blank"
        QTest::addColumn<QString>("team");      // "", a team id
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<QString>("flags");     // e=edit a=access v=visibility r=remove
        QTest::addColumn<QStringList>("entries");
        const QString d = QStringLiteral("—");
        QTest::newRow("own personal project, edit")
            << "me" << "" << "team" << "e"
            << QStringList{"打开项目", "编辑项目", "转为团队项目", d, "权限", "分享 / 交付", d, "删除项目"};
        // Against the row above, a and v add one entry, the one that copies the client link; v
        // shows nothing of its own because the project has no team.
        QTest::newRow("own personal project, all rights")
            << "me" << "" << "team" << "eav"
            << QStringList{"打开项目", "编辑项目", "转为团队项目", d, "权限", "分享 / 交付", "复制客户链接", d,
                           "删除项目"};
        QTest::newRow("someone else's team project, no rights")
            << "other" << kTeam << "team" << ""
            << QStringList{"打开项目", d, "权限", "分享 / 交付", d, "退出项目"};
        // Private is recognised whatever its case, so the entry offers to show the project to the
        // team; for the raw text "team" it offers the opposite.
        QTest::newRow("private in capitals: make visible")
            << "other" << kTeam << "PRIVATE" << "v"
            << QStringList{"打开项目", "设为团队可见", d, "权限", "分享 / 交付", d, "退出项目"};
        QTest::newRow("team project visible to the team: make private, take out")
            << "me" << kTeam << "team" << "eavr"
            << QStringList{"打开项目", "编辑项目", "设为私密", "移出团队", d, "权限", "分享 / 交付", "复制客户链接",
                           d, "删除项目"};
        QTest::newRow("a personal project never offers the visibility")
            << "other" << "" << "team" << "v" << QStringList{"打开项目", d, "权限", "分享 / 交付", d, "退出项目"};
        QTest::newRow("take out follows its flag alone")
            << "other" << kTeam << "team" << "r"
            << QStringList{"打开项目", "移出团队", d, "权限", "分享 / 交付", d, "退出项目"};
        // With no flags at all the user may still move and delete the project, since an owner made
        // of two blanks is not taken for somebody else.
        QTest::newRow("blank owner counts as own")
            << "blank" << "" << "team" << ""
            << QStringList{"打开项目", "转为团队项目", d, "权限", "分享 / 交付", d, "删除项目"};
    }
    void cardMenu()
    {
        QFETCH(QString, owner);
        QFETCH(QString, team);
        QFETCH(QString, visibility);
        QFETCH(QString, flags);
        std::optional<QString> ownerId = owner == QLatin1String("me")      ? std::optional<QString>(kUser.toLower())
                                         : owner == QLatin1String("blank") ? std::optional<QString>(QStringLiteral("  "))
                                                                           : std::optional<QString>(kOther);
        Project *p = project(ownerId, team.isEmpty() ? std::nullopt : std::optional<QString>(team), visibility);
        CardFlags f;
        f.canEdit = flags.contains(u'e');
        f.canManageAccess = flags.contains(u'a');
        f.canManageVisibility = flags.contains(u'v');
        f.canRemoveFromTeam = flags.contains(u'r');
        QStringList titles;
        // The namespace is spelled out because this slot has the same name and would hide the
        // function.
        const QList<CardMenuEntry> entries = projects::cardMenu(p, f, kUser);
        for (const CardMenuEntry &e : entries)
            titles << (e.isDivider() ? QStringLiteral("—") : e.title);
        QTEST(titles, "entries");
        // Only the last entry is destructive.
        for (qsizetype i = 0; i < entries.size(); ++i)
            QCOMPARE(entries.at(i).destructive, i == entries.size() - 1);
        // Dividers count: the row without rights on someone else's project has 6 entries, the team
        // project with all four flags has 10.
        QVERIFY(entries.size() >= 6 && entries.size() <= 10);
    }

    void frameSizes_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QString>("label");
        // The largest frame is 132 wide and 84 high. At full width 16:9 is 74.25 high, which fits
        // and rounds to 74.
        QTest::newRow("16:9") << int(ProjectOrientation::landscape) << QSize(132, 74) << "16:9";
        QTest::newRow("9:16: 47.25 gives 47") << int(ProjectOrientation::portrait) << QSize(47, 84) << "9:16";
        QTest::newRow("1:1") << int(ProjectOrientation::square) << QSize(84, 84) << "1:1";
        QTest::newRow("4:5: 67.2") << int(ProjectOrientation::portraitFourFive) << QSize(67, 84) << "4:5";
        QTest::newRow("3:4") << int(ProjectOrientation::portraitThreeFour) << QSize(63, 84) << "3:4";
        // At the full width of 132 it would be 99 high, more than 84, so the height decides: 84 *
        // 4 / 3 = 112.
        QTest::newRow("4:3") << int(ProjectOrientation::landscapeFourThree) << QSize(112, 84) << "4:3";
        // 132 / 1.85 is 71.35 and, in the next row, 132 / 2.39 is 55.2; both go to the nearest
        // whole pixel.
        QTest::newRow("1.85:1") << int(ProjectOrientation::academy) << QSize(132, 71) << "1.85:1";
        QTest::newRow("cinema") << int(ProjectOrientation::cinema) << QSize(132, 55) << "2.39:1";
    }
    void frameSizes()
    {
        QFETCH(int, orientation);
        const ProjectOrientation o{ProjectOrientation::Value(orientation)};
        QTEST(ratioFrameSize(o), "frame");
        QTEST(o.ratioLabel(), "label");
    }

    void frameEdgeAndChips()
    {
        // A full-width frame exactly as high as the largest frame keeps its width.
        QCOMPARE(ratioFrameSize(ProjectOrientation::square, QSizeF(84, 84)), QSize(84, 84));
        QCOMPARE(ratioFrameSize(ProjectOrientation::landscape, QSizeF(160, 90)), QSize(160, 90));
        // Every format has exactly one chip: the wide ones above, in their order.
        QCOMPARE(upperRatioChips(),
                 (QList<ProjectOrientation>{ProjectOrientation::landscape, ProjectOrientation::academy,
                                            ProjectOrientation::cinema, ProjectOrientation::landscapeFourThree}));
        QCOMPARE(lowerRatioChips(),
                 (QList<ProjectOrientation>{ProjectOrientation::portrait, ProjectOrientation::portraitFourFive,
                                            ProjectOrientation::portraitThreeFour, ProjectOrientation::square}));
        QSet<int> all;
        for (ProjectOrientation o : upperRatioChips() + lowerRatioChips())
            all.insert(int(o));
        // A set drops repeats, so a chip listed in both rows would leave the size short of the
        // number of formats.
        QCOMPARE(all.size(), ProjectOrientation::allCases().size());
        for (ProjectOrientation o : upperRatioChips())
            QVERIFY(o.aspectRatio() > 1);
        // The thirds: vertical, horizontal, vertical, horizontal.
        const QList<QLineF> lines = ThirdsGrid::lines(QRectF(10, 20, 90, 60));
        // A third of 90 is 30 and of 60 is 20, so the lines stand at x 40 and 70 and at y 40 and
        // 60, running to the far edges 100 and 80. The order of the list is compared too.
        QCOMPARE(lines,
                 (QList<QLineF>{QLineF(40, 20, 40, 80), QLineF(10, 40, 100, 40), QLineF(70, 20, 70, 80),
                                QLineF(10, 60, 100, 60)}));
    }

    void shootingDate()
    {
        QCOMPARE(shootingDateText(std::nullopt), QStringLiteral("未设置"));
        // The base language: no leading zeros in month and day.
        QCOMPARE(shootingDateText(QDate(2025, 3, 7).startOfDay()), QStringLiteral("2025 年 3 月 7 日"));
    }

    // The day a member dated the project where they are is the day shown
    // in every other zone; a moment stored by an earlier version is the
    // day it is here.
    void shootingDateIsTheSameDayEverywhere_data()
    {
        QTest::addColumn<QDateTime>("stored");
        QTest::addColumn<QByteArray>("seenIn");
        QTest::addColumn<QString>("shown");
        // Midnight in Shanghai is 16:00 UTC on the 17th. In Los Angeles that is 09:00 on the 17th,
        // so merely turning the stored moment into local time would show a day too early.
        const QDateTime shanghai(QDate(2026, 3, 18), QTime(0, 0), QTimeZone("Asia/Shanghai"));
        const QDateTime losAngeles(QDate(2026, 3, 18), QTime(0, 0), QTimeZone("America/Los_Angeles"));
        // This is 11:00 UTC on the 17th, as Auckland is 13 hours ahead in March; in Honolulu it is
        // 01:00 on the 17th.
        const QDateTime auckland(QDate(2026, 3, 18), QTime(0, 0), QTimeZone("Pacific/Auckland"));
        QTest::newRow("Shanghai, seen in Los Angeles") << shanghai.toUTC() << QByteArray("America/Los_Angeles") << "2026 年 3 月 18 日";
        QTest::newRow("Los Angeles, seen in Shanghai") << losAngeles.toUTC() << QByteArray("Asia/Shanghai") << "2026 年 3 月 18 日";
        QTest::newRow("Auckland, seen in Honolulu") << auckland.toUTC() << QByteArray("Pacific/Honolulu") << "2026 年 3 月 18 日";
        // With seconds in it, this is no zone's midnight and cannot stand for a day chosen
        // elsewhere, so the day is read in the zone here.
        QTest::newRow("a moment, seen in Shanghai")
            << QDateTime(QDate(2026, 3, 18), QTime(20, 36, 43, 120), QTimeZone("Asia/Shanghai")).toUTC()
            << QByteArray("Asia/Shanghai") << "2026 年 3 月 18 日";
    }
    void shootingDateIsTheSameDayEverywhere()
    {
        QFETCH(QDateTime, stored);
        QFETCH(QByteArray, seenIn);
        // Set before the text is made and kept in a named object, so the zone holds until the
        // comparison is done.
        testsupport::ZoneHere here(seenIn);
        QTEST(shootingDateText(stored), "shown");
    }
};

QTEST_GUILESS_MAIN(TestProjectFigures)
#include "tst_projectfigures.moc"
