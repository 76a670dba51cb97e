// A scene renamed on this machine keeps its place on the shoot days that
// hold it: the old scene's shots all taking another name (at once, one by
// one, or letter by letter as a name is typed) replaces the name on every
// day of the project, and the day goes out as an edit. A shot leaving a
// scene that keeps other shots, shots moving to a scene that other shots
// carry, a shot losing its scene, and a rename pulled from another member
// leave the days alone.

#include "shootdays/DaySceneFollower.h"

#include "backend/client/BackendClient.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "shootdays/ShootDaySync.h"
#include "store/Store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace shootdays;

class TestDaySceneFollower : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Shots 1, 2 in "A", 3 in "B", 4 in "C"; day 1 holds A, B; day 2 C, A;
    // day 3 B. The row gives the shots it names the scenes it names, one
    // after the other (in one event-loop turn, as a batch edit does, or in
    // one turn each, as edits of one cell after another, or the letters
    // typed into one cell, do).
    void follows_data()
    {
        using Scenes = QList<std::optional<QString>>;
        QTest::addColumn<QList<int>>("shots");
        QTest::addColumn<Scenes>("scenes");
        QTest::addColumn<bool>("together");
        QTest::addColumn<bool>("here"); // the change was made on this machine
        QTest::addColumn<QList<QStringList>>("days");
        const QList<QStringList> unchanged{{"A", "B"}, {"C", "A"}, {"B"}};
        const QList<QStringList> renamed{{"A2", "B"}, {"C", "A2"}, {"B"}};
        QTest::newRow("renamed shot by shot") << QList<int>{1, 2} << Scenes{" A2 ", "A2"} << false << true << renamed;
        QTest::newRow("renamed at once") << QList<int>{1, 2} << Scenes{"A2", "A2"} << true << true << renamed;
        QTest::newRow("typed letter by letter") << QList<int>{4, 4, 4} << Scenes{"C街", "C街口", "C街口2"} << false << true
                                                << QList<QStringList>{{"A", "B"}, {"C街口2", "A"}, {"B"}};
        QTest::newRow("one shot leaves a scene that keeps others")
            << QList<int>{1} << Scenes{"A2"} << false << true << unchanged;
        QTest::newRow("moved to a scene other shots carry") << QList<int>{1, 2} << Scenes{"B", "B"} << true << true
                                                            << unchanged;
        QTest::newRow("typed through another scene's name")
            << QList<int>{4, 4} << Scenes{"A", "AB"} << false << true << unchanged;
        QTest::newRow("the scene taken off its shots")
            << QList<int>{1, 2} << Scenes{std::nullopt, std::nullopt} << true << true << unchanged;
        QTest::newRow("a rename pulled from another member")
            << QList<int>{1, 2} << Scenes{"A2", "A2"} << true << false << unchanged;
    }
    void follows()
    {
        QFETCH(QList<int>, shots);
        QFETCH(QList<std::optional<QString>>, scenes);
        QFETCH(bool, together);
        QFETCH(bool, here);
        QFETCH(QList<QStringList>, days);
        QTemporaryDir dir;
        store::Store store;
        QVERIFY(!model::openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
        auto *project = new model::Project(QStringLiteral("Demo"), model::ProjectType::film,
                                           model::ProjectOrientation::landscape, QString(), std::nullopt,
                                           QDateTime::currentDateTimeUtc());
        store.insert(project);
        QList<model::Shot *> all;
        const QStringList initial{"A", "A", "B", "C"};
        for (int i = 0; i < initial.size(); ++i) {
            auto *s = new model::Shot({.order = i + 1, .shotNumber = QString::number(i + 1), .shootingScene = initial.at(i)});
            s->setProject(project);
            store.insert(s);
            all.append(s);
        }
        QList<model::ShootDay *> shootDays;
        const QList<QStringList> chosen{{"A", "B"}, {"C", "A"}, {"B"}};
        for (int i = 0; i < chosen.size(); ++i) {
            auto *d = new model::ShootDay(QDateTime::currentDateTimeUtc().addDays(i), i + 1);
            d->setSceneNames(chosen.at(i));
            d->setProject(project);
            store.insert(d);
            shootDays.append(d);
        }
        QVERIFY(!store.save());
        // Nobody is signed in, and the auto-push waits past the test.
        backend::client::BackendConfig config;
        config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publicKey = QStringLiteral("key");
        config.memoryOnlySession = true;
        backend::client::BackendClient client(config);
        ShootDaySync sync;
        sync.setAutoPushDelay(std::chrono::hours(1));
        DaySceneFollower follower(cloudsync::SyncContext(&store, &client), &sync);

        for (qsizetype i = 0; i < shots.size(); ++i) {
            // As an edit does: the value, then the shot marked as changed here.
            model::Shot *shot = all.at(shots.at(i) - 1);
            shot->setShootingScene(scenes.at(i));
            if (here)
                shot->setNeedsSync(true);
            if (!together)
                for (int turn = 0; turn < 3; ++turn)
                    QCoreApplication::processEvents();
        }
        if (days != chosen) {
            QTRY_COMPARE(shootDays.at(0)->sceneNames(), days.at(0));
        } else {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        }
        for (int i = 0; i < shootDays.size(); ++i) {
            QCOMPARE(shootDays.at(i)->sceneNames(), days.at(i));
            // A day that changed is an edit on its way to the backend.
            QCOMPARE(shootDays.at(i)->needsSync(), days.at(i) != chosen.at(i));
        }
        QCOMPARE(sync.hasScheduledPush(&store, project->remoteId()), days != chosen);
    }
};

QTEST_GUILESS_MAIN(TestDaySceneFollower)
#include "tst_dayscenefollower.moc"
