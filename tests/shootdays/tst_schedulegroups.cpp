// The schedule's grouping of shots by scene: scene keys, the order of the
// groups with and without a saved scene order, the group facts (times of
// day, numbers, durations), the summary, the duration text and the saved
// scene order in the settings.

#include "shootdays/ScheduleGroups.h"

#include "foundation/Settings.h"
#include "model/Shot.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace shootdays;
using model::Shot;

namespace {

// Detached shots, owned by the list.
struct Shots
{
    // Each shot is held by its own allocation, so the raw pointers in list stay valid when this
    // vector grows. Both containers must gain their entry together.
    std::vector<std::unique_ptr<Shot>> owned;
    QList<Shot *> list;

    // An empty number falls back to the order's digits, so order 3 gets the number "3". A single
    // space is not empty and is kept as it is, which groupFacts relies on.
    Shot *add(int order, std::optional<QString> scene, std::optional<QString> time = std::nullopt,
              std::optional<double> duration = std::nullopt, const QString &number = QString())
    {
        Shot::Values v;
        v.order = order;
        v.shootingScene = std::move(scene);
        v.shootingTime = std::move(time);
        v.durationSec = duration;
        v.shotNumber = number.isEmpty() ? QString::number(order) : number;
        owned.push_back(std::make_unique<Shot>(v));
        list.append(owned.back().get());
        return owned.back().get();
    }
};

// "3:B" is a shot of order 3 in scene "B"; "2:-" a shot without a scene.
// Scene texts are written with "_" for a space and "|" for a line break.
void addShots(Shots &shots, const QString &spec)
{
    // Shots are added in the order they are written, which may differ from their order numbers.
    // Empty parts are dropped, so the spec "" adds no shots at all.
    for (const QString &item : spec.split(u',', Qt::SkipEmptyParts)) {
        const int colon = int(item.indexOf(u':'));
        const int order = item.left(colon).toInt();
        QString scene = item.mid(colon + 1);
        // Only a lone "-" leaves the scene absent. "1:_" instead gives a scene text of one space,
        // so the two ways into the group without a scene can be tested apart.
        if (scene == QLatin1String("-")) {
            shots.add(order, std::nullopt);
            continue;
        }
        scene.replace(u'_', u' ').replace(u'|', u'\n');
        shots.add(order, scene);
    }
}

QStringList titles(const QList<ScheduleSection> &sections)
{
    QStringList out;
    for (const ScheduleSection &s : sections) {
        QStringList orders;
        for (const Shot *shot : s.shots)
            orders << QString::number(shot->order());
        out << (s.group.hasScene ? s.group.title : QStringLiteral("<none>")) + u'(' + orders.join(u' ') + u')';
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a _data partner once per row of that
// partner. The class has no fields, so no test depends on another having run.
class TestScheduleGroups : public QObject
{
    Q_OBJECT
private slots:
    void sectionOrder_data()
    {
        QTest::addColumn<QString>("shots");
        QTest::addColumn<QStringList>("saved"); // "<absent>" alone: no saved order
        QTest::addColumn<QStringList>("expected");
        // A string list column cannot hold "no value", so this marker stands for an absent
        // optional. An empty list has to stay distinct from it, since it is a case with its own
        // row.
        const QStringList absent{QStringLiteral("<absent>")};
        QTest::newRow("trimmed scenes share a group, case does not")
            << "1:A,2:_A,3:A|,4:a" << absent << QStringList{"A(1 2 3)", "a(4)"};
        // C precedes B because its shot comes first, not by name. The group without a scene goes
        // last although it holds the lowest orders, 0 to 2.
        QTest::newRow("shots without scene last, by first appearance otherwise")
            << "0:-,1:_,2:__,3:C,4:B" << absent << QStringList{"C(3)", "B(4)", "<none>(0 1 2)"};
        // Sorting gives 1:B, 2:A, 3:B, so B is the first scene to appear and its shots read 1, 3.
        QTest::newRow("sorted by order first") << "3:B,1:B,2:A" << absent << QStringList{"B(1 3)", "A(2)"};
        QTest::newRow("saved names first, unknown names skipped")
            << "3:B,1:B,2:A" << QStringList{"A", "Z"} << QStringList{"A(2)", "B(1 3)"};
        // Any saved order switches off the "without scene last" rule. A is named and leads; the
        // rest follow by first appearance, so order 0 without a scene comes before order 1 in B.
        QTest::newRow("with a saved order the group without scene keeps its place")
            << "0:-,1:B,2:A" << QStringList{"A"} << QStringList{"A(2)", "<none>(0)", "B(1)"};
        // The key of the group without a scene begins with a null character, which is added as a
        // QChar because a plain C string would end there. A is not named in the saved order and so
        // comes last, despite its order 0.
        QTest::newRow("saved order may place the group without scene")
            << "0:A,1:-,2:B" << QStringList{QString(QChar(0)) + "__unscheduled__", "B"}
            << QStringList{"<none>(1)", "B(2)", "A(0)"};
        QTest::newRow("an empty saved order is no saved order")
            << "0:-,1:B,2:A" << QStringList{} << QStringList{"B(1)", "A(2)", "<none>(0)"};
        QTest::newRow("equal orders keep the input order") << "5:X,5:Y,5:X" << absent << QStringList{"X(5 5)", "Y(5)"};
        QTest::newRow("no shots") << "" << absent << QStringList{};
        // "Café" with a composed é, then with e and a combining accent.
        QTest::newRow("one scene in two Unicode forms")
            << "1:Caf\u00e9,2:B,3:Cafe\u0301" << absent << QStringList{"Caf\u00e9(1 3)", "B(2)"};
        // The saved name matches the group although its accent is encoded differently. The title
        // still comes from the group's first shot, here shot 2, and not from the saved text.
        QTest::newRow("a saved name in the other Unicode form")
            << "1:B,2:Cafe\u0301,3:Caf\u00e9" << QStringList{"Caf\u00e9", "B"}
            << QStringList{"Cafe\u0301(2 3)", "B(1)"};
    }
    void sectionOrder()
    {
        QFETCH(QString, shots);
        QFETCH(QStringList, saved);
        QFETCH(QStringList, expected);
        Shots s;
        addShots(s, shots);
        std::optional<QStringList> order;
        if (saved != QStringList{QStringLiteral("<absent>")})
            order = saved;
        const QList<ScheduleSection> sections = scheduleSections(s.list, order);
        QCOMPARE(titles(sections), expected);
        // The two functions must agree group for group. The sizes are compared first because a
        // failed QCOMPARE leaves the test, which keeps the index below in range.
        const QList<ShootingScheduleGroup> groups = scheduleGroups(s.list, order);
        QCOMPARE(groups.size(), sections.size());
        for (qsizetype i = 0; i < groups.size(); ++i)
            QCOMPARE(groups.at(i), sections.at(i).group);
    }

    void groupWithoutScene()
    {
        Shots s;
        s.add(0, QStringLiteral(" \t\n"));
        s.add(1, std::nullopt);
        const QList<ShootingScheduleGroup> groups = scheduleGroups(s.list);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().id, unscheduledSceneKey());
        // One null character plus the 15 characters of "__unscheduled__" make 16, so a key cut
        // short at the null would fail here.
        QCOMPARE(unscheduledSceneKey().size(), 16);
        QCOMPARE(unscheduledSceneKey().at(0), QChar(0));
        QVERIFY(!groups.first().hasScene);
        QCOMPARE(groups.first().title, QStringLiteral("未填写场景"));
    }

    void groupFacts()
    {
        Shots s;
        s.add(0, QStringLiteral("A"), QStringLiteral("夜景"), 10.0, QStringLiteral("1"));
        s.add(1, QStringLiteral("A"), QStringLiteral(" 日出 "), std::nullopt, QString(QStringLiteral(" ")));
        s.add(2, QStringLiteral("A"), QStringLiteral("水下"), 0.0, QStringLiteral("1"));
        s.add(3, QStringLiteral("A"), QStringLiteral("日出"), 2.5, QStringLiteral("4"));
        s.add(4, QStringLiteral("A"), QStringLiteral("黄昏"), std::nullopt, QStringLiteral("5"));
        s.add(5, QStringLiteral("A"), QString(), std::nullopt, QStringLiteral("6"));
        const ShootingScheduleGroup g = scheduleGroups(s.list).first();
        // Times are trimmed and listed once, so the padded and the plain 日出 become one entry, and
        // the empty time of shot 5 adds none. The list does not follow the shots: 夜景 belongs to
        // shot 0 but comes third.
        QCOMPARE(g.shootingTimes, (QStringList{"日出", "黄昏", "夜景", "水下"}));
        // Unlike the times, numbers stay untrimmed and repeated, one for each shot in shot order.
        QCOMPARE(g.shotNumbers, (QStringList{"1", " ", "1", "4", "5", "6"}));
        // 10 + 0 + 2.5 gives 12.5. Shots 1, 4 and 5 have no duration; they add nothing to the sum
        // but raise the missing flag.
        QCOMPARE(g.totalDuration, 12.5);
        QVERIFY(g.hasMissingDuration);

        Shots filled;
        filled.add(0, QStringLiteral("B"), std::nullopt, 10.0);
        // A duration of zero counts as filled in, so it must not raise the missing flag.
        filled.add(1, QStringLiteral("B"), std::nullopt, 0.0);
        const ShootingScheduleGroup f = scheduleGroups(filled.list).first();
        QCOMPARE(f.totalDuration, 10.0);
        QVERIFY(!f.hasMissingDuration);
        QVERIFY(f.shootingTimes.isEmpty());
    }

    void summary()
    {
        Shots s;
        s.add(0, QStringLiteral("A"), std::nullopt, 10.0);
        s.add(1, QStringLiteral("B"), std::nullopt, 5.0);
        s.add(2, std::nullopt, std::nullopt, std::nullopt);
        s.add(3, QStringLiteral(" A"), std::nullopt, 1.0);
        // Three groups (A, B and the one without a scene), four shots, a missing duration, and 10
        // + 5 + 1 = 16 seconds. The scene " A" joins A.
        QCOMPARE(scheduleSummary(s.list), (ScheduleSummary{3, 4, true, 16.0}));
        s.add(4, QStringLiteral("Cafe\u0301"), std::nullopt, 1.0);
        s.add(5, QStringLiteral("Caf\u00e9"), std::nullopt, 1.0);
        // Two more shots but only one more group, since both spellings of the accent share a scene
        // key.
        QCOMPARE(scheduleSummary(s.list).groupCount, 4);
        QCOMPARE(scheduleSummary({}), (ScheduleSummary{0, 0, false, 0.0}));
    }

    void durationText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0 秒";
        QTest::newRow("59.4") << 59.4 << "59 秒";
        // Rounding to whole seconds comes before the split into minutes: 59.5 becomes 60, which is
        // one minute, and the zero seconds are left out of the text.
        QTest::newRow("59.5 rounds up into minutes") << 59.5 << "1 分";
        QTest::newRow("61") << 61.0 << "1 分 1 秒";
        // 62 × 60 + 5 = 3725; minutes go past 59 without turning into hours.
        QTest::newRow("3725") << 3725.0 << "62 分 5 秒";
        QTest::newRow("no hours") << 7500.0 << "125 分";
        QTest::newRow("-0.5 away from zero") << -0.5 << "-1 秒";
        QTest::newRow("not a number") << std::nan("") << "0 秒";
        QTest::newRow("infinite") << HUGE_VAL << "0 秒";
    }
    void durationText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(scheduleDurationText(seconds), text);
    }

    void savedSceneOrder()
    {
        QTemporaryDir dir;
        // The folder is declared before the settings, so it outlives them when the test ends.
        foundation::Settings settings(dir.filePath(QStringLiteral("defaults.json")));
        const QUuid project = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
        QCOMPARE(sceneOrderKey(project), QStringLiteral("shootingSchedule.sceneOrder.6F9619FF-8B86-D011-B42D-00C04FC964FF"));
        QVERIFY(loadSceneOrder(project, &settings).isEmpty());
        // The middle entry starts with a null character, so this also checks that such a key
        // survives being stored and read back.
        saveSceneOrder({QStringLiteral("B"), unscheduledSceneKey(), QStringLiteral("A")}, project, &settings);
        QCOMPARE(loadSceneOrder(project, &settings), (QStringList{"B", unscheduledSceneKey(), "A"}));
        settings.setString(sceneOrderKey(project), QStringLiteral("B"));
        QVERIFY(loadSceneOrder(project, &settings).isEmpty());
        // One element that is not text discards the whole list; "A" is not returned alone.
        settings.setList(sceneOrderKey(project), {QStringLiteral("A"), 3});
        QVERIFY(loadSceneOrder(project, &settings).isEmpty());
    }
};

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// here as well.
QTEST_GUILESS_MAIN(TestScheduleGroups)
#include "tst_schedulegroups.moc"
