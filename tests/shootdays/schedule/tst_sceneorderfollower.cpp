// A renamed scene keeps its place in its project's saved scene order: the
// last shot of a scene the order names taking a name the order does not
// hold yet replaces the name in place; other scene changes leave the order
// alone. An open schedule follows the new order at once.

#include "shootdays/SceneOrderFollower.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/ScheduleGroups.h"
#include "shootdays/schedule/ScheduleController.h"
#include "store/Store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace shootdays;

class TestSceneOrderFollower : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<foundation::Settings> m_settings;
    model::Project *m_project = nullptr;

    model::Shot *add(int order, const std::optional<QString> &scene)
    {
        auto *s = new model::Shot({.order = order, .shotNumber = QString::number(order), .shootingScene = scene});
        s->setProject(m_project);
        m_store->insert(s);
        return s;
    }

    QStringList titles(const schedule::ScheduleController &c) const
    {
        QStringList out;
        for (const ScheduleSection &s : c.sections())
            out << s.group.id;
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    void init()
    {
        const QString name = QString::fromLatin1(QTest::currentTestFunction()) + QString::fromLatin1(QTest::currentDataTag());
        m_store = std::make_unique<store::Store>();
        QVERIFY(!model::openModelStore(*m_store, m_dir.filePath(name + ".sqlite")));
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(name + ".json"));
        m_project = new model::Project(QStringLiteral("Demo"), model::ProjectType::film, model::ProjectOrientation::landscape,
                                       QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        m_store->insert(m_project);
    }

    void cleanup()
    {
        m_store.reset();
        m_settings.reset();
    }

    // Shots 1, 2 in "A", 3 in "B", 4 in "C", 5 without a scene; saved
    // order C, A, B, then the group without a scene. Each row changes the
    // scenes of the shots it names, in that order.
    void renames_data()
    {
        QTest::addColumn<QList<int>>("shots");
        QTest::addColumn<std::optional<QString>>("scene");
        QTest::addColumn<QStringList>("order");
        const QString none = unscheduledSceneKey();
        QTest::newRow("a scene renamed shot by shot") << QList<int>{1, 2} << std::optional<QString>(" A2 ")
                                                      << QStringList{"C", "A2", "B", none};
        QTest::newRow("a one-shot scene renamed") << QList<int>{3} << std::optional<QString>("B 室内")
                                                  << QStringList{"C", "A", "B 室内", none};
        QTest::newRow("one shot of two leaves") << QList<int>{1} << std::optional<QString>("D")
                                                << QStringList{"C", "A", "B", none};
        QTest::newRow("into a scene the order holds") << QList<int>{3} << std::optional<QString>("C")
                                                      << QStringList{"C", "A", "B", none};
        QTest::newRow("the scene cleared") << QList<int>{4} << std::optional<QString>()
                                           << QStringList{"C", "A", "B", none};
        QTest::newRow("a shot without a scene given one") << QList<int>{5} << std::optional<QString>("E")
                                                          << QStringList{"C", "A", "B", none};
        QTest::newRow("spaces only") << QList<int>{4} << std::optional<QString>(" C\n")
                                     << QStringList{"C", "A", "B", none};
    }
    void renames()
    {
        QFETCH(QList<int>, shots);
        QFETCH(std::optional<QString>, scene);
        QFETCH(QStringList, order);
        QList<model::Shot *> all{add(1, QStringLiteral("A")), add(2, QStringLiteral("A")), add(3, QStringLiteral("B")),
                                 add(4, QStringLiteral("C")), add(5, std::nullopt)};
        const QStringList saved{"C", "A", "B", unscheduledSceneKey()};
        saveSceneOrder(saved, m_project->remoteId(), m_settings.get());
        SceneOrderFollower follower(m_store.get(), m_settings.get());
        for (int n : shots)
            all.at(n - 1)->setShootingScene(scene);
        QCOMPARE(loadSceneOrder(m_project->remoteId(), m_settings.get()), order);
    }

    // A scene written in two Unicode forms is one scene: a shot of one form
    // leaving it is no rename, the last shot of it renamed is; a shot
    // turning to the other form of the same text changes nothing.
    void unicodeFormsAreOneScene()
    {
        const QString composed = QStringLiteral("Caf\u00e9"), decomposed = QStringLiteral("Cafe\u0301");
        model::Shot *first = add(1, composed);
        model::Shot *second = add(2, decomposed);
        add(3, QStringLiteral("B"));
        saveSceneOrder({"B", composed}, m_project->remoteId(), m_settings.get());
        SceneOrderFollower follower(m_store.get(), m_settings.get());
        first->setShootingScene(QStringLiteral("D"));
        QCOMPARE(loadSceneOrder(m_project->remoteId(), m_settings.get()), (QStringList{"B", composed}));
        first->setShootingScene(decomposed);
        QCOMPARE(loadSceneOrder(m_project->remoteId(), m_settings.get()), (QStringList{"B", composed}));
        first->setShootingScene(QStringLiteral("E"));
        second->setShootingScene(QStringLiteral("E"));
        QCOMPARE(loadSceneOrder(m_project->remoteId(), m_settings.get()), (QStringList{"B", "E"}));
    }

    // Another project's order is not touched; a shot added after the
    // follower started is followed too; an open schedule shows the renamed
    // scene in its place at once and a drop saves from there.
    void openScheduleFollows()
    {
        auto *other = new model::Project(QStringLiteral("Other"), model::ProjectType::film,
                                         model::ProjectOrientation::landscape, QString(), std::nullopt,
                                         QDateTime::currentDateTimeUtc());
        m_store->insert(other);
        saveSceneOrder({"B", "A"}, other->remoteId(), m_settings.get());
        SceneOrderFollower follower(m_store.get(), m_settings.get());
        model::Shot *a = add(1, QStringLiteral("A"));
        add(2, QStringLiteral("B"));
        add(3, QStringLiteral("C"));
        saveSceneOrder({"C", "A", "B"}, m_project->remoteId(), m_settings.get());
        schedule::ScheduleController c(m_project, {}, std::nullopt, nullptr, m_settings.get());
        QCOMPARE(titles(c), (QStringList{"C", "A", "B"}));
        QSignalSpy changed(&c, &schedule::ScheduleController::changed);
        a->setShootingScene(QStringLiteral("A1"));
        QCOMPARE(titles(c), (QStringList{"C", "A1", "B"}));
        QVERIFY(!changed.isEmpty());
        QVERIFY(c.moveScene(QStringLiteral("B"), QStringLiteral("C")));
        QCOMPARE(loadSceneOrder(m_project->remoteId(), m_settings.get()), (QStringList{"B", "C", "A1"}));
        QCOMPARE(loadSceneOrder(other->remoteId(), m_settings.get()), (QStringList{"B", "A"}));
    }
};

QTEST_GUILESS_MAIN(TestSceneOrderFollower)
#include "tst_sceneorderfollower.moc"
