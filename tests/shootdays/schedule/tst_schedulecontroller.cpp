// The schedule's controller: sections, totals and progress from the shots,
// moving a scene card (saved, and kept by a new schedule), collapsing through
// the shot area's set, the reorder mode, the drop target, row durations and
// the way back to a shot.

#include "shootdays/schedule/ScheduleController.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace shootdays;
using namespace shootdays::schedule;

// Builds a new project with four shots before each test function or data row, then checks what a
// ScheduleController derives from it. The controller is given the project, a settings object that
// holds the saved scene order, and a binding to the set of collapsed scenes. Moves land in the
// settings and collapsing lands in the set, so both can be read outside the controller and outlast
// it. Controllers are locals of the tests, gone before cleanup destroys the store and settings.
// Static helpers are checked by data tables without a controller.
class TestScheduleController : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<store::Store> m_store;
    model::Project *m_project = nullptr;
    std::unique_ptr<foundation::Settings> m_settings;
    // Stands in for the shot area's set; one test object serves all tests, so init has to empty
    // it.
    QSet<QString> m_collapsed;

    // The order doubles as the shot number, and the scene and time are passed on untrimmed.
    model::Shot *add(int order, std::optional<QString> scene, std::optional<QString> time,
                     std::optional<double> duration, model::ShotStatus status)
    {
        auto *s = new model::Shot({.order = order, .shotNumber = QString::number(order), .shootingTime = time,
                                   .shootingScene = scene, .durationSec = duration, .status = status});
        s->setProject(m_project);
        m_store->insert(s);
        return s;
    }

    // Both lambdas reach the member through this, so controllers made in one test share one set.
    CollapsedBinding binding()
    {
        return {[this] { return m_collapsed; }, [this](const QSet<QString> &v) { m_collapsed = v; }};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts, such as 未填写场景 and 秒, are the Simplified Chinese ones.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    void init()
    {
        m_store = std::make_unique<store::Store>();
        // openModelStore hands back an error on failure, so an empty result means the store
        // opened.
        QVERIFY(!model::openModelStore(*m_store, m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".sqlite")));
        // Named by test function alone: moveSceneSavesAndKeeps opens its file again by this name,
        // and the rows of a data table share one.
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".json"));
        m_project = new model::Project(QStringLiteral("Demo"), model::ProjectType::film, model::ProjectOrientation::landscape,
                                       QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        m_store->insert(m_project);
        m_collapsed.clear();
        // The four shots.
        add(3, QStringLiteral("B"), QStringLiteral("夜景"), 10, model::ShotStatus::shot);
        // Inserted after shot 3 but ordered before it, so B's times must read 日出, 夜景, with the
        // spaces trimmed. Its missing duration is what makes the totals a lower bound.
        add(1, QStringLiteral("B"), QStringLiteral(" 日出 "), std::nullopt, model::ShotStatus::shot);
        add(2, QStringLiteral(" A\n"), QStringLiteral("黄昏"), 0, model::ShotStatus::pending);
        // First by order, yet its group must come last because it has no scene.
        add(0, std::nullopt, std::nullopt, 5, model::ShotStatus::cancelled);
    }

    void cleanup()
    {
        m_store.reset();
        m_settings.reset();
    }

    void sectionsAndTotals()
    {
        ScheduleController c(m_project, binding(), std::nullopt, nullptr, m_settings.get());
        const auto sections = c.sections();
        QCOMPARE(sections.size(), 3);
        QCOMPARE(sections.at(0).group.title, QStringLiteral("B"));
        QCOMPARE(sections.at(0).group.shootingTimes, (QStringList{"日出", "夜景"}));
        QCOMPARE(sections.at(1).group.title, QStringLiteral("A"));
        QCOMPARE(sections.at(2).group.title, QStringLiteral("未填写场景"));
        QVERIFY(!sections.at(2).group.hasScene);
        const ScheduleSummary s = c.summary();
        QCOMPARE(s.groupCount, 3);
        QCOMPARE(s.shotCount, 4);
        // 10 + 0 + 5 = 15 seconds are known; shot 1 has no duration, hence the "≥".
        QCOMPARE(ScheduleController::totalText(s), QStringLiteral("≥ 15 秒"));
        QCOMPARE(c.shotsDone(), 2);
        // The cancelled shot stays in the divisor here: 2 of 4 is 50, where 2 of 3 would give 67.
        QCOMPARE(c.shotPercent(), 50);
        QCOMPARE(c.statusBreakdown(), (QList<StatusCount>{{model::ShotStatus::pending, 1},
                                                          {model::ShotStatus::shot, 2},
                                                          {model::ShotStatus::cancelled, 1}}));
        // B is all done (2 of 2); the cancelled-only group is not.
        QVERIFY(ScheduleController::progress(sections.at(0)).allDone());
        // With its one shot cancelled the group has no active shots, and zero of zero must not
        // count as finished.
        QVERIFY(!ScheduleController::progress(sections.at(2)).allDone());
        QCOMPARE(ScheduleController::progress(sections.at(2)).active, 0);
        QCOMPARE(ScheduleController::sceneText(sections.at(0).group), QStringLiteral("2 镜 · ≥ 10 秒"));
    }

    // The last card dropped on "B" saves the new order, which a new
    // schedule of the project shows (the U+0000 key survives the settings).
    void moveSceneSavesAndKeeps()
    {
        const QString unscheduled = unscheduledSceneKey();
        {
            // The inner block ends this controller before the settings object it points to is
            // destroyed.
            ScheduleController c(m_project, binding(), std::nullopt, nullptr, m_settings.get());
            QSignalSpy changed(&c, &ScheduleController::changed);
            QVERIFY(!c.moveScene(QStringLiteral("B"), QStringLiteral("B")));
            QVERIFY(!c.moveScene(QStringLiteral("Z"), QStringLiteral("B")));
            // Neither refused move may write an order, not even the unchanged one.
            QVERIFY(loadSceneOrder(m_project->remoteId(), m_settings.get()).isEmpty());
            QVERIFY(c.moveScene(unscheduled, QStringLiteral("B")));
            // From B, A, unscheduled, the card at index 2 takes index 0 and pushes the others
            // down.
            QCOMPARE(c.sceneOrder(), (QStringList{unscheduled, "B", "A"}));
            QVERIFY(changed.count() >= 1);
        }
        // Through the settings file on disk.
        m_settings.reset();
        // Must match the name init builds from this function's name; otherwise an empty file would
        // be read.
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(QStringLiteral("moveSceneSavesAndKeeps.json")));
        QCOMPARE(loadSceneOrder(m_project->remoteId(), m_settings.get()), (QStringList{unscheduled, "B", "A"}));
        ScheduleController again(m_project, binding(), std::nullopt, nullptr, m_settings.get());
        QStringList titles;
        for (const auto &s : again.sections())
            titles.append(s.group.id);
        QCOMPARE(titles, (QStringList{unscheduled, "B", "A"}));
        QVERIFY(!again.sortMode());
    }

    void movedOrder_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("order"); // empty: nothing moves
        // The dragged card takes the target's old index: A goes from 0 to 2, so it lands after C.
        // Moving up, as in the next row, it lands before the target.
        QTest::newRow("down") << "A" << "C" << QStringList{"B", "C", "A", "D"};
        QTest::newRow("up") << "D" << "B" << QStringList{"A", "D", "B", "C"};
        QTest::newRow("to the end") << "A" << "D" << QStringList{"B", "C", "D", "A"};
        QTest::newRow("on itself") << "B" << "B" << QStringList{};
        QTest::newRow("unknown") << "X" << "B" << QStringList{};
    }

    void movedOrder()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(QStringList, order);
        const auto moved = ScheduleController::movedOrder({"A", "B", "C", "D"}, dragged, target);
        // A refused move gives no value, which value_or turns into the empty list of the table.
        QCOMPARE(moved.value_or(QStringList()), order);
    }

    // Collapsing goes through the shot area's set; the drop target is
    // cleared by a leave only when it is still that card's.
    void collapseAndDropTarget()
    {
        ScheduleController c(m_project, binding(), std::nullopt, nullptr, m_settings.get());
        c.toggleCollapsed(QStringLiteral("A"));
        // The toggle has to show in the fixture's set, not just in the controller's answer.
        QCOMPARE(m_collapsed, QSet<QString>{"A"});
        QVERIFY(c.isCollapsed(QStringLiteral("A")));
        c.toggleCollapsed(QStringLiteral("A"));
        QVERIFY(m_collapsed.isEmpty());
        c.setSortMode(true);
        c.setDropTarget(QStringLiteral("A"));
        c.setDropTarget(QStringLiteral("B")); // entered B before A's leave
        c.dragLeft(QStringLiteral("A"));
        QCOMPARE(c.dropTarget(), std::optional<QString>(QStringLiteral("B")));
        c.dragLeft(QStringLiteral("B"));
        QVERIFY(!c.dropTarget());
    }

    void shotDuration_data()
    {
        QTest::addColumn<double>("seconds"); // NaN: none
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::nan("") << "—";
        QTest::newRow("whole") << 12.0 << "12s";
        // Stays in seconds, with no change to minutes.
        QTest::newRow("ninety") << 90.0 << "90s";
        QTest::newRow("fraction") << 2.5 << "2.5s";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "—";
        // A signed 64-bit integer ends near 9.2e18, so this value cannot be converted to one and
        // must show the dash.
        QTest::newRow("beyond 64 bits") << 1e300 << "—";
    }

    void shotDuration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // Only the row named "none" becomes an empty optional; a NaN under another name would be
        // passed on as a number.
        const std::optional<double> value =
            (std::isnan(seconds) && QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("none"))
                ? std::nullopt
                : std::optional<double>(seconds);
        QCOMPARE(ScheduleController::shotDurationText(value), text);
    }

    // An edit of a shot redraws the schedule once per turn; the scroll
    // target is handed out once.
    void followsEditsAndScroll()
    {
        // Positions follow the shot order, not insertion: index 1 is shot 1.
        const QUuid id = m_project->orderedShots().at(1)->remoteId();
        ScheduleController c(m_project, binding(), id, nullptr, m_settings.get());
        QSignalSpy changed(&c, &ScheduleController::changed);
        // Shot 2 is alone in A, so that section disappears and C appears in its place.
        m_project->orderedShots().at(2)->setShootingScene(QStringLiteral("C"));
        m_project->orderedShots().at(3)->setStatus(model::ShotStatus::shot);
        // Runs the event loop while waiting, so a signal sent after the setters return is still
        // counted.
        QTRY_COMPARE(changed.count(), 1);
        QStringList ids;
        for (const auto &s : c.sections())
            ids.append(s.group.id);
        QCOMPARE(ids, (QStringList{"B", "C", unscheduledSceneKey()}));
        QCOMPARE(c.scrollTarget(), std::optional<QUuid>(id));
        QSignalSpy restored(&c, &ScheduleController::scrollRestored);
        c.didRestoreScroll();
        QCOMPARE(restored.count(), 1);
        // Once restored, the target is gone, so it cannot be used for a second scroll.
        QVERIFY(!c.scrollTarget());
    }
};

// Needs no display: a core application still provides the event loop that QTRY_COMPARE relies on.
QTEST_GUILESS_MAIN(TestScheduleController)
#include "tst_schedulecontroller.moc"
