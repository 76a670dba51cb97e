#include <QProcessEnvironment>
#include <QTest>

#include "support/ManualDelays.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Text.h"
#include "cloudsync/ShotTagLibrary.h"
#include "foundation/UndoManager.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/ShotTake.h"
#include "shots/editing/MoveToNumber.h"
#include "shots/editing/ShotUndo.h"
#include "shots/editing/TagFieldController.h"
#include "store/Store.h"
#include "support/InterfaceLanguage.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace shots::editing;
using model::Project;
using model::Shot;

// The shot rules that need no backend: the move-to-number rule, the
// undo registrar's local effects (numbers, snapshots, tags, steps), the tag
// field's rules, and what survives a crash or a quit between an edit and its
// commit. The backend here refuses every connection.
class TestEditingLocal : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<backend::client::BackendClient> m_client;
    backend::SyncStatus m_status;
    std::unique_ptr<cloudsync::ShotSync> m_sync;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<ShotUndo> m_undo;
    foundation::UndoManager m_manager;
    Project *m_project = nullptr;

    QList<Shot *> makeShots(int n)
    {
        QList<Shot *> out;
        for (int i = 1; i <= n; ++i) {
            auto *s = new Shot({.order = i, .shotNumber = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')),
                                .content = QStringLiteral("画面 %1").arg(i)});
            s->setProject(m_project);
            m_store->insert(s);
            out.append(s);
        }
        (void)m_store->save();
        return out;
    }

    QStringList numbers() const
    {
        QStringList out;
        for (Shot *s : m_project->orderedShots())
            out << s->shotNumber();
        return out;
    }
    QStringList contents() const
    {
        QStringList out;
        for (Shot *s : m_project->orderedShots())
            out << s->content();
        return out;
    }
    static void endTurn() { QCoreApplication::processEvents(); }

private slots:
    void init()
    {
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        m_client = std::make_unique<backend::client::BackendClient>(c);
        m_sync = std::make_unique<cloudsync::ShotSync>(m_client.get(), &m_status);
        m_sync->setRetryDelay(std::chrono::milliseconds(1));
        m_store = std::make_unique<store::Store>();
        QVERIFY(!model::openModelStore(*m_store, m_dir.filePath(QStringLiteral("%1.sqlite").arg(QTest::currentTestFunction()))));
        m_project = new Project(QStringLiteral("P"), model::ProjectType::film, model::ProjectOrientation::landscape,
                                QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        m_store->insert(m_project);
        m_undo = std::make_unique<ShotUndo>(m_sync.get());
        m_manager.removeAllActions();
        m_undo->setManager(&m_manager);
    }
    void cleanup()
    {
        if (m_undo && m_undo->runningTasks() > 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_undo->runningTasks(), 0, 20000);
        m_undo.reset();
        m_sync.reset();
        m_store.reset();
        m_client.reset();
    }

    // An edit or status change that cannot be written is reported, in the
    // language chosen while the report shows.
    void failedSaveIsReportedInTheLanguageShown_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("commit of an edit") << "commit" << QStringLiteral("未能保存本机更改，请重试：");
        QTest::newRow("field edit") << "edit" << QStringLiteral("未能保存本机更改，请重试：");
        QTest::newRow("status change") << "status" << QStringLiteral("未能保存本机状态，请重试：");
    }
    void failedSaveIsReportedInTheLanguageShown()
    {
        QFETCH(QString, path);
        QFETCH(QString, prefix);
        Shot *shot = makeShots(1).first();
        const auto readOnly = [this](bool on) {
            QSqlQuery q(QSqlDatabase::database(m_store->connectionName()));
            return q.exec(on ? QStringLiteral("PRAGMA query_only = ON") : QStringLiteral("PRAGMA query_only = OFF"));
        };
        QVERIFY(readOnly(true));
        shot->setContent(QStringLiteral("存不下"));
        if (path == QLatin1String("commit")) {
            m_undo->commitEdit(shot, m_store.get());
        } else if (path == QLatin1String("edit")) {
            QVERIFY(!m_sync->saveEdit(shot, m_store.get()));
        } else {
            shot->setStatus(model::ShotStatus::shot);
            auto task = m_sync->saveStatusAndPush(shot, m_store.get());
            Q_UNUSED(task);
        }
        QTRY_VERIFY(m_status.lastError().has_value());
        QVERIFY2(m_status.lastError()->startsWith(prefix), qPrintable(*m_status.lastError()));
        {
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QVERIFY2(m_status.lastError() && !m_status.lastError()->startsWith(QStringLiteral("未能保存")),
                     qPrintable(m_status.lastError().value_or(QString())));
        }
        QVERIFY(m_status.lastError()->startsWith(prefix));
        QVERIFY(readOnly(false));
    }

    void moveToNumber_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("checked"); // shot numbers checked
        QTest::addColumn<QString>("result");      // "error", "end" or the number the block goes before
        QTest::newRow("3: before the first unchecked from 3") << "3" << QStringList{"3", "4"} << "5";
        QTest::newRow("25 beyond ten shots: the end") << "25" << QStringList{"3"} << "end";
        QTest::newRow("0") << "0" << QStringList{"3"} << "error";
        QTest::newRow("3.5") << "3.5" << QStringList{"3"} << "error";
        QTest::newRow("full-width digit") << QString::fromUtf8("３") << QStringList{"3"} << "error";
        QTest::newRow("empty") << "" << QStringList{"3"} << "error";
        QTest::newRow("spaces around") << " 7 " << QStringList{"3"} << "7";
        QTest::newRow("full-width spaces around") << QString::fromUtf8("\u30007\t") << QStringList{"3"} << "7";
        QTest::newRow("line break is not trimmed") << "7\n" << QStringList{"3"} << "error";
        QTest::newRow("07 finds 7") << "07" << QStringList{"3"} << "7";
        QTest::newRow("+7") << "+7" << QStringList{"3"} << "7";
        QTest::newRow("negative") << "-2" << QStringList{"3"} << "error";
        QTest::newRow("Chinese numeral") << QString::fromUtf8("七") << QStringList{"3"} << "error";
        QTest::newRow("overflow") << "99999999999999999999" << QStringList{"3"} << "error";
        QTest::newRow("9 with 9 and 10 checked") << "9" << QStringList{"9", "10"} << "end";
        QTest::newRow("8 missing within the count") << "8" << QStringList{"3"} << "error";
    }
    void moveToNumber()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, checked);
        QFETCH(QString, result);
        QList<Shot *> shots = makeShots(10);
        if (QString(QTest::currentDataTag()).startsWith("8 missing"))
            shots[7]->setShotNumber(QStringLiteral("8A"));
        shots[6]->setShotNumber(QStringLiteral("7")); // written without the zero
        QSet<QUuid> selection;
        for (Shot *s : shots) {
            if (checked.contains(QString::number(s->order())))
                selection.insert(s->remoteId());
        }
        const auto target = moveTargetForNumber(input, m_project->orderedShots(), selection);
        if (result == "error") {
            QVERIFY(!target);
            return;
        }
        QVERIFY(target);
        if (result == "end") {
            QCOMPARE(target->kind, MoveTarget::End);
            return;
        }
        QCOMPARE(target->kind, MoveTarget::Before);
        QCOMPARE(target->shot->order(), result.toInt());

        // And the move itself: the checked shots stand right before it, numbered by position.
        m_undo->moveShots(QList<Shot *>{shots[2]}, m_project, *target, m_store.get());
        const QList<Shot *> ordered = m_project->orderedShots();
        QCOMPARE(ordered.indexOf(shots[2]) + 1, ordered.indexOf(target->shot));
    }

    void twoShotsNumberedFiveBothMatch()
    {
        QList<Shot *> shots = makeShots(6);
        shots[4]->setShotNumber(QStringLiteral("5"));
        shots[5]->setShotNumber(QStringLiteral("05"));
        const auto target = moveTargetForNumber(QStringLiteral("5"), m_project->orderedShots(), {});
        QCOMPARE(target->shot, shots[4]);
    }

    void moveAndUndoRedo()
    {
        QList<Shot *> s = makeShots(3);
        m_undo->moveShots({s[2]}, m_project, MoveTarget::front(), m_store.get());
        QCOMPARE(contents(), (QStringList{"画面 3", "画面 1", "画面 2"}));
        QCOMPARE(numbers(), (QStringList{"01", "02", "03"}));
        endTurn();
        QCOMPARE(m_manager.undoActionName(), QStringLiteral("调整顺序"));
        m_manager.undo();
        QCOMPARE(contents(), (QStringList{"画面 1", "画面 2", "画面 3"}));
        QCOMPARE(numbers(), (QStringList{"01", "02", "03"}));
        QVERIFY(s[0]->needsSync() && s[1]->needsSync() && s[2]->needsSync());
        m_manager.redo();
        QCOMPARE(contents(), (QStringList{"画面 3", "画面 1", "画面 2"}));

        // Renumbering a list already in order changes nothing and registers nothing.
        endTurn();
        const int steps = m_manager.undoCount();
        s[1]->setShotNumber(QStringLiteral("2"));
        m_undo->renumber(m_project->orderedShots(), m_store.get(), true);
        endTurn();
        QCOMPARE(m_manager.undoCount(), steps);
        QCOMPARE(s[1]->shotNumber(), QStringLiteral("2"));
    }

    // Another member's shots and order pulled in after a reorder: a shot
    // added at the end leaves the step's shots as it left them, and undo and
    // redo work; a shot put at the top moved them all (renumbered by the
    // other member), and the old numbers would collide with the new shot's,
    // so undo takes only the moved shot back behind the shot it followed,
    // and redo gives the list as it was before the undo; so too when the
    // other member moved one of the step's shots; a shot of the step deleted
    // (the last one, so nothing behind it moved) leaves no gap in the numbers.
    void orderStepAfterAnotherMembersChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("afterUndo");
        QTest::addColumn<QStringList>("afterRedo");
        QTest::newRow("added at the end") << QStringLiteral("end")
                                          << QStringList{"画面 1", "画面 2", "画面 3", "画面 新"}
                                          << QStringList{"画面 3", "画面 1", "画面 2", "画面 新"};
        QTest::newRow("put at the top") << QStringLiteral("top")
                                        << QStringList{"画面 新", "画面 1", "画面 2", "画面 3"}
                                        << QStringList{"画面 新", "画面 3", "画面 1", "画面 2"};
        QTest::newRow("one of them moved") << QStringLiteral("moved")
                                           << QStringList{"画面 2", "画面 3", "画面 1"}
                                           << QStringList{"画面 3", "画面 2", "画面 1"};
        QTest::newRow("last one deleted") << QStringLiteral("deleted")
                                          << QStringList{"画面 1", "画面 3"}
                                          << QStringList{"画面 3", "画面 1"};
    }
    void orderStepAfterAnotherMembersChange()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, afterUndo);
        QFETCH(QStringList, afterRedo);
        QList<Shot *> s = makeShots(3);
        m_undo->moveShots({s[2]}, m_project, MoveTarget::front(), m_store.get());
        endTurn();
        QCOMPARE(contents(), (QStringList{"画面 3", "画面 1", "画面 2"}));
        // As a pull writes the other member's rows.
        if (change == QLatin1String("deleted")) {
            m_store->remove(s[1]);
        } else if (change == QLatin1String("moved")) {
            // 画面 1 to the end: 3, 2, 1.
            s[1]->setOrder(2);
            s[1]->setShotNumber(QStringLiteral("02"));
            s[0]->setOrder(3);
            s[0]->setShotNumber(QStringLiteral("03"));
        } else {
            const bool atTop = change == QLatin1String("top");
            auto *theirs = new Shot({.order = atTop ? 1 : 4,
                                     .shotNumber = atTop ? QStringLiteral("01") : QStringLiteral("04"),
                                     .content = QStringLiteral("画面 新")});
            theirs->setProject(m_project);
            m_store->insert(theirs);
            if (atTop) {
                const QList<Shot *> pushedDown{s[2], s[0], s[1]};
                for (int i = 0; i < pushedDown.size(); ++i) {
                    pushedDown[i]->setOrder(i + 2);
                    pushedDown[i]->setShotNumber(QStringLiteral("0%1").arg(i + 2));
                }
            }
        }
        QStringList expectedNumbers;
        for (int i = 1; i <= afterUndo.size(); ++i)
            expectedNumbers << QStringLiteral("0%1").arg(i);
        m_manager.undo();
        QCOMPARE(contents(), afterUndo);
        QCOMPARE(numbers(), expectedNumbers);
        m_manager.redo();
        QCOMPARE(contents(), afterRedo);
        QCOMPARE(numbers(), expectedNumbers);
    }

    void addInsertAndNumbers()
    {
        Shot *first = m_undo->addShot(m_project, m_store.get());
        QCOMPARE(first->order(), 1);
        QCOMPARE(first->shotNumber(), QStringLiteral("01"));
        QVERIFY(first->takes().isEmpty());
        first->setOrder(7);
        Shot *eighth = m_undo->addShot(m_project, m_store.get());
        QCOMPARE(eighth->shotNumber(), QStringLiteral("08"));
        endTurn(); // the adds are steps of their own
        Shot *inserted = m_undo->insertShot(first, true, m_project, m_store.get());
        QCOMPARE(numbers(), (QStringList{"01", "02", "03"}));
        QCOMPARE(m_project->orderedShots().first(), inserted);
        endTurn();
        QCOMPARE(m_manager.undoActionName(), QStringLiteral("插入镜头"));
        m_manager.undo();
        QVERIFY(inserted->isDeleted());
        QCOMPARE(numbers(), (QStringList{"01", "02"}));
        QVERIFY(m_project->orderedShots().first()->needsSync()); // compacted numbers travel too

        // Numbers of 100 and more have three digits.
        for (int i = 0; i < 98; ++i)
            m_undo->addShot(m_project, m_store.get());
        QCOMPARE(m_project->orderedShots().last()->shotNumber(), QStringLiteral("100"));
    }

    void duplicateRenumbersAndUndoes()
    {
        QList<Shot *> s = makeShots(5);
        s[1]->setTags({QStringLiteral("夜景")});
        const QList<Shot *> copies = m_undo->duplicateShots({s[3], s[1]}, m_project, m_store.get());
        QCOMPARE(copies.size(), 2);
        QCOMPARE(contents(), (QStringList{"画面 1", "画面 2", "画面 2", "画面 3", "画面 4", "画面 4", "画面 5"}));
        QCOMPARE(numbers(), (QStringList{"01", "02", "03", "04", "05", "06", "07"}));
        QCOMPARE(copies[0]->tags(), QStringList{QStringLiteral("夜景")});
        QVERIFY(copies[0]->remoteId() != s[1]->remoteId());
        QVERIFY(copies[0]->needsSync());
        endTurn();
        QCOMPARE(m_manager.undoActionName(), QStringLiteral("复制镜头"));
        m_manager.undo();
        QCOMPARE(contents(), (QStringList{"画面 1", "画面 2", "画面 3", "画面 4", "画面 5"}));
        QCOMPARE(numbers(), (QStringList{"01", "02", "03", "04", "05"}));

        // One shot: the copy follows its source and is pushed.
        Shot *copy = m_undo->duplicateShot(s[0], m_store.get());
        QCOMPARE(m_project->orderedShots().at(1), copy);
        QVERIFY(copy->needsSync());
        QVERIFY(!m_undo->duplicateShot(new Shot({}), m_store.get())); // no project
    }

    void deleteAndUndoKeepIdTakesAndPlace()
    {
        QList<Shot *> s = makeShots(5);
        auto *take = new model::ShotTake(2, QStringLiteral("ok"), QStringLiteral("第二条"), true,
                                         QDateTime::currentDateTimeUtc());
        take->setShot(s[1]);
        m_store->insert(take);
        (void)m_store->save();
        const QUuid id = s[1]->remoteId();
        const QUuid takeId = take->id();
        m_undo->scheduleCommit(s[1], m_store.get());
        m_undo->deleteShot(s[1], m_store.get());
        QVERIFY(!m_undo->hasScheduledCommit(id)); // a deleted shot's commit is dropped
        QCOMPARE(numbers(), (QStringList{"01", "02", "03", "04"}));
        QVERIFY(s[2]->needsSync());
        QVERIFY(m_store->hasPendingDeletion(QStringLiteral("shot"), foundation::text::uuidText(id)) ||
                m_undo->runningTasks() > 0);
        endTurn();
        m_manager.undo();
        const QList<Shot *> ordered = m_project->orderedShots();
        QCOMPARE(ordered.size(), 5);
        Shot *back = ordered.at(1);
        QCOMPARE(back->remoteId(), id);
        QCOMPARE(back->content(), QStringLiteral("画面 2"));
        QCOMPARE(back->shotNumber(), QStringLiteral("02"));
        QCOMPARE(back->takes().size(), 1);
        QCOMPARE(back->takes().first()->id(), takeId);
        QCOMPARE(back->takes().first()->note(), QStringLiteral("第二条"));
        QCOMPARE(numbers(), (QStringList{"01", "02", "03", "04", "05"}));
        QVERIFY(!m_store->hasPendingDeletion(QStringLiteral("shot"), foundation::text::uuidText(id)));

        // An older step of the shot finds the restored one by its id.
        m_manager.removeAllActions();
        m_undo->setStatus(back, model::ShotStatus::shot, m_store.get());
        endTurn();
        m_undo->deleteShot(back, m_store.get());
        endTurn();
        m_manager.undo(); // the delete
        m_manager.undo(); // the status
        Shot *again = model::withRemoteId<Shot>(*m_store, id).last();
        QVERIFY(again->isLive());
        QCOMPARE(again->status(), model::ShotStatus::pending);

        // Redo of the undone delete deletes the restored shot again.
        m_manager.redo();
        m_manager.redo();
        QVERIFY(again->isDeleted());
    }

    void statusAndTagsSteps()
    {
        QList<Shot *> s = makeShots(3);
        m_undo->setStatus(s[0], model::ShotStatus::pending, m_store.get());
        QVERIFY(!m_manager.canUndo()); // same status: nothing at all
        for (Shot *shot : s)
            m_undo->setStatus(shot, model::ShotStatus::reshoot, m_store.get());
        QVERIFY(s[0]->pendingStatusToken().has_value());
        endTurn();
        QCOMPARE(m_manager.undoCount(), 1); // one event, one step
        m_manager.undo();
        for (Shot *shot : s)
            QCOMPARE(shot->status(), model::ShotStatus::pending);
        m_manager.redo();
        for (Shot *shot : s)
            QCOMPARE(shot->status(), model::ShotStatus::reshoot);

        m_manager.removeAllActions();
        s[0]->setTags({QStringLiteral("Night"), QStringLiteral("雨")});
        s[1]->setTags({QStringLiteral("night")});
        // Adding a tag present in another case and removing absent ones: no change, no step.
        m_undo->changeTags({s[1]}, {QStringLiteral("NIGHT")}, {QStringLiteral("day")}, m_store.get());
        endTurn();
        QVERIFY(!m_manager.canUndo());
        m_undo->changeTags(s, {QStringLiteral("  远  景 ")}, {QStringLiteral("NIGHT")}, m_store.get());
        QCOMPARE(s[0]->tags(), (QStringList{QStringLiteral("雨"), QStringLiteral("远 景")}));
        QCOMPARE(s[1]->tags(), QStringList{QStringLiteral("远 景")});
        endTurn();
        QCOMPARE(m_manager.undoActionName(), QStringLiteral("改标签"));
        m_manager.undo();
        QCOMPARE(s[0]->tags(), (QStringList{QStringLiteral("Night"), QStringLiteral("雨")}));
        QVERIFY(!m_manager.canRedo());

        QStringList ten;
        for (int i = 0; i < 10; ++i)
            ten << QStringLiteral("t%1").arg(i);
        s[2]->setTags(ten);
        m_undo->changeTags({s[2]}, {QStringLiteral("more")}, {}, m_store.get());
        QCOMPARE(s[2]->tags(), ten);
    }

    // Another member set a shot's status or tags after this change (pulled
    // in): undo and redo leave theirs and act on the other shots only.
    void statusAndTagStepsKeepAnotherMembersLaterChange()
    {
        QList<Shot *> s = makeShots(2);
        for (Shot *shot : s)
            m_undo->setStatus(shot, model::ShotStatus::reshoot, m_store.get());
        endTurn();
        s[1]->setStatus(model::ShotStatus::shot); // as a pull writes it
        m_manager.undo();
        QCOMPARE(s[0]->status(), model::ShotStatus::pending);
        QCOMPARE(s[1]->status(), model::ShotStatus::shot);
        m_manager.redo();
        QCOMPARE(s[0]->status(), model::ShotStatus::reshoot);
        QCOMPARE(s[1]->status(), model::ShotStatus::shot);

        // The same for tags.
        m_manager.removeAllActions();
        m_undo->changeTags(s, {QStringLiteral("雨")}, {}, m_store.get());
        endTurn();
        s[1]->setTags({QStringLiteral("夜")});
        m_manager.undo();
        QCOMPARE(s[0]->tags(), QStringList());
        QCOMPARE(s[1]->tags(), QStringList{QStringLiteral("夜")});
    }

    // Another member changed a shot's tags after this change (pulled in):
    // undo takes back only this change on that shot (the tags it added go,
    // those it took off come back) and theirs stay; a shot they did not
    // touch gets its old tags.
    void tagUndoAfterAnotherMembersChange_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("adding");
        QTest::addColumn<QStringList>("removing");
        QTest::addColumn<QStringList>("pulled");
        QTest::addColumn<QStringList>("undone");
        QTest::newRow("they added one") << QStringList{"夜"} << QStringList{"雨"} << QStringList{}
                                        << QStringList{"夜", "雨", "外景"} << QStringList{"夜", "外景"};
        QTest::newRow("they took the added one off") << QStringList{"夜"} << QStringList{"雨"} << QStringList{}
                                                     << QStringList{"夜"} << QStringList{"夜"};
        QTest::newRow("one taken off, they took another off")
            << QStringList{"夜", "雨", "外景"} << QStringList{} << QStringList{"雨"} << QStringList{"外景"}
            << QStringList{"雨", "外景"};
        QTest::newRow("one taken off, they added one")
            << QStringList{"夜", "雨"} << QStringList{} << QStringList{"夜"} << QStringList{"雨", "Day"}
            << QStringList{"夜", "雨", "Day"};
        QTest::newRow("case of their tag") << QStringList{} << QStringList{"Rain"} << QStringList{}
                                           << QStringList{"rain", "Night"} << QStringList{"Night"};
    }
    void tagUndoAfterAnotherMembersChange()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, adding);
        QFETCH(QStringList, removing);
        QFETCH(QStringList, pulled);
        QFETCH(QStringList, undone);
        QList<Shot *> s = makeShots(2);
        for (Shot *shot : s)
            shot->setTags(before);
        m_undo->changeTags(s, adding, removing, m_store.get());
        endTurn();
        s[1]->setTags(pulled); // as a pull writes it
        m_manager.undo();
        QCOMPARE(s[0]->tags(), before);
        QCOMPARE(s[1]->tags(), undone);
    }

    // A tag step made before a delete and its undo still reaches the shot
    // brought back (it finds it by id, as the status step does).
    void tagStepAfterDeleteAndUndo()
    {
        QList<Shot *> s = makeShots(2);
        const QUuid id = s[0]->remoteId();
        m_undo->changeTags({s[0]}, {QStringLiteral("夜景")}, {}, m_store.get());
        endTurn();
        m_undo->deleteShot(s[0], m_store.get());
        endTurn();
        m_manager.undo(); // the delete
        Shot *back = model::withRemoteId<Shot>(*m_store, id).last();
        QVERIFY(back->isLive());
        QCOMPARE(back->tags(), QStringList{QStringLiteral("夜景")});
        m_manager.undo(); // the tags
        QVERIFY(back->tags().isEmpty());
    }

    // A copy deleted before its images' turn gets none of them, and they are
    // not counted as failed; a live copy's missing file is.
    void deletedCopyImagesAreNotFailures()
    {
        QList<Shot *> s = makeShots(2);
        m_undo->deleteShot(s[0], m_store.get());
        endTurn();
        QVERIFY(!s[0]->isLive());
        const QString key = foundation::text::uuidLower(m_project->remoteId());
        const QPair<int, int> result = QCoro::waitFor(m_undo->copyReferenceImages(
            {{QPointer<Shot>(s[0]), {QStringLiteral("/gone/one.jpg"), QStringLiteral("/gone/two.jpg")}},
             {QPointer<Shot>(s[1]), {QStringLiteral("/gone/three.jpg")}}},
            key, QPointer<store::Store>(m_store.get())));
        QCOMPARE(result.first, 0);
        QCOMPARE(result.second, 1); // only the live copy's image was tried
    }

    // The target project was removed (a pull) after the copy menu was built:
    // no copy is made into it.
    void copyIntoARemovedProjectMakesNothing()
    {
        QList<Shot *> s = makeShots(2);
        auto *target = new Project(QStringLiteral("T"), model::ProjectType::film, model::ProjectOrientation::landscape,
                                   QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        m_store->insert(target);
        (void)m_store->save();
        m_store->remove(target);
        QCOMPARE(m_undo->copyShots(s, target, m_store.get()), 0);
        QCOMPARE(m_store->fetch<Shot>().size(), 2);
        QVERIFY(target->shots().isEmpty());
    }

    void referenceImagesStep()
    {
        QList<Shot *> s = makeShots(1);
        s[0]->setRefImagePath(QStringLiteral("a/b/old.jpg")); // the legacy single path
        m_undo->setReferenceImages(s[0], {QStringLiteral("a/b/old.jpg")}, QStringLiteral("设为封面"), m_store.get());
        endTurn();
        QVERIFY(!m_manager.canUndo()); // the same list
        m_undo->setReferenceImages(s[0], {QStringLiteral("a/b/new.jpg"), QStringLiteral("a/b/old.jpg")},
                                   QStringLiteral("设为封面"), m_store.get());
        QCOMPARE(s[0]->refImagePath(), std::optional<QString>(QStringLiteral("a/b/new.jpg")));
        endTurn();
        QCOMPARE(m_manager.undoActionName(), QStringLiteral("设为封面"));
        m_manager.undo();
        QCOMPARE(s[0]->refImagePaths(), QStringList{QStringLiteral("a/b/old.jpg")});
        QCOMPARE(m_manager.redoActionName(), QStringLiteral("设为封面"));
    }

    // Another member changed the shot's images after this change (pulled
    // in): undo takes back only this change (what it put on goes, what it
    // took off comes back) and leaves theirs; redo does this change again.
    void referenceImagesStepKeepsAnotherMembersLaterChange_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("step");
        QTest::addColumn<QStringList>("pulled");
        QTest::addColumn<QStringList>("undone");
        QTest::addColumn<QStringList>("redone");
        const auto k = [](std::initializer_list<const char *> names) {
            QStringList out;
            for (const char *n : names)
                out.append(QStringLiteral("a/b/%1.jpg").arg(QLatin1String(n)));
            return out;
        };
        QTest::newRow("one added, they added one") << k({"a"}) << k({"a", "m"}) << k({"a", "m", "t"})
                                                   << k({"a", "t"}) << k({"a", "m", "t"});
        QTest::newRow("one added, they put one in front") << k({}) << k({"m"}) << k({"t", "m"}) << k({"t"})
                                                          << k({"t", "m"});
        QTest::newRow("one taken off, they took the other off") << k({"a", "b"}) << k({"a"}) << k({})
                                                                << k({"b"}) << k({});
        QTest::newRow("all taken off, they put one on") << k({"a", "b"}) << k({}) << k({"c"})
                                                        << k({"a", "b", "c"}) << k({"c"});
        QTest::newRow("new cover, they added one") << k({"a", "b"}) << k({"b", "a"}) << k({"b", "a", "c"})
                                                   << k({"a", "b", "c"}) << k({"b", "a", "c"});
    }
    void referenceImagesStepKeepsAnotherMembersLaterChange()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, step);
        QFETCH(QStringList, pulled);
        QFETCH(QStringList, undone);
        QFETCH(QStringList, redone);
        QList<Shot *> s = makeShots(1);
        s[0]->setReferenceImagePaths(before);
        m_undo->setReferenceImages(s[0], step, QStringLiteral("添加参考图"), m_store.get());
        endTurn();
        s[0]->setReferenceImagePaths(pulled); // as a pull writes it
        m_manager.undo();
        QCOMPARE(s[0]->refImagePaths(), undone);
        endTurn();
        QVERIFY(m_manager.canRedo());
        m_manager.redo();
        QCOMPARE(s[0]->refImagePaths(), redone);
    }

    void snapshotRestore()
    {
        QList<Shot *> s = makeShots(1);
        s[0]->setShootingTime(QStringLiteral("   "));
        s[0]->setShootingScene(QStringLiteral("  客厅 \n"));
        s[0]->setCustomFieldsJSON(QStringLiteral("{\"c1\":\"x\"}"));
        const auto snap = ShotUndo::Snapshot::capture(*s[0]);
        std::unique_ptr<Shot> copy(ShotUndo::restore(snap));
        QVERIFY(copy->remoteId() != s[0]->remoteId());
        QVERIFY(!copy->shootingTime());
        QCOMPARE(copy->shootingScene(), std::optional<QString>(QStringLiteral("客厅")));
        QCOMPARE(copy->customFieldsJSON(), QStringLiteral("{\"c1\":\"x\"}"));
        QVERIFY(copy->needsSync());
        QVERIFY(!copy->project());
        QVERIFY(copy->takes().isEmpty());
    }

    void noManagerStillWrites()
    {
        QList<Shot *> s = makeShots(2);
        m_undo->setManager(nullptr);
        m_undo->setStatus(s[0], model::ShotStatus::shot, m_store.get());
        m_undo->deleteShot(s[1], m_store.get());
        QCOMPARE(s[0]->status(), model::ShotStatus::shot);
        QVERIFY(s[1]->isDeleted());
        QVERIFY(!m_manager.canUndo());
    }

    void debounceCommitsOncePerShot()
    {
        // The delay runs on the delay clock, which the test moves.
        testsupport::ManualDelays delays;
        const qint64 delay = ShotUndo::commitDelay.count();
        QList<Shot *> s = makeShots(2);
        // A commit stamps the shot's time of change.
        for (Shot *shot : s)
            shot->setUpdatedAt(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        QSignalSpy committed0(s[0], &Shot::updatedAtChanged);
        QSignalSpy committed1(s[1], &Shot::updatedAtChanged);
        s[0]->setContent(QStringLiteral("一"));
        m_undo->scheduleCommit(s[0], m_store.get());
        delays.advance(200);
        s[0]->setContent(QStringLiteral("二"));
        m_undo->scheduleCommit(s[0], m_store.get());
        s[1]->setContent(QStringLiteral("另一个"));
        m_undo->scheduleCommit(s[1], m_store.get());
        QVERIFY(m_undo->hasScheduledCommit(s[0]->remoteId()));
        // The delay runs again from the second edit: over after the first
        // edit's delay, nothing is committed yet...
        delays.advance(delay - 200);
        QVERIFY(m_undo->hasScheduledCommit(s[0]->remoteId()));
        delays.advance(199);
        QVERIFY(m_undo->hasScheduledCommit(s[0]->remoteId()));
        QVERIFY(m_undo->hasScheduledCommit(s[1]->remoteId()));
        QCOMPARE(committed0.count(), 0);
        // ...and at its end each shot is committed once (the other shot's
        // delay started with the second edit and ends with it).
        delays.advance(1);
        QVERIFY(!m_undo->hasScheduledCommit(s[0]->remoteId()));
        QVERIFY(!m_undo->hasScheduledCommit(s[1]->remoteId()));
        QCOMPARE(committed0.count(), 1);
        QCOMPARE(committed1.count(), 1);
        QCoreApplication::processEvents();
        delays.advance(10 * delay);
        QCOMPARE(committed0.count(), 1);
        QCOMPARE(s[0]->content(), QStringLiteral("二"));

        // Flushing commits at once (quit, sign-out).
        s[0]->setContent(QStringLiteral("三"));
        m_undo->scheduleCommit(s[0], m_store.get());
        m_undo->flushScheduledCommits();
        QVERIFY(!m_undo->hasScheduledCommit(s[0]->remoteId()));
        QVERIFY(!m_store->hasChanges());
    }

    void crashAndQuit_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        // The committed edit is on disk at once; the scheduled one may be
        // too (a save of the store, e.g. after the failed push, takes it).
        QTest::newRow("kill -9 within the 700 ms") << "kill" << "committed|pending";
        QTest::newRow("normal quit") << "quit" << "pending";
    }
    void crashAndQuit()
    {
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(QStringLiteral("crash-%1.sqlite").arg(mode));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVANA_EDIT_CHILD"), path + u'|' + mode);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(20000));
        QVERIFY(child.readAllStandardOutput().contains("edited"));
        if (mode == "kill")
            child.kill(); // SIGKILL: no handler runs
        QVERIFY(child.waitForFinished(20000));
        store::Store reopened;
        QVERIFY(!model::openModelStore(reopened, path));
        const auto shots = reopened.fetch<Shot>();
        QCOMPARE(shots.size(), 1);
        QVERIFY2(expected.split(u'|').contains(shots.first()->content()), qPrintable(shots.first()->content()));
        QVERIFY(shots.first()->needsSync());
    }
};

// The child of crashAndQuit: a saved shot, an edit committed, then an edit
// scheduled; "kill" waits to be killed, "quit" quits at once.
static int runEditChild(const QString &spec)
{
    const QString path = spec.section(u'|', 0, 0);
    const QString mode = spec.section(u'|', 1, 1);
    backend::client::BackendClient client({QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true});
    backend::SyncStatus status;
    cloudsync::ShotSync sync(&client, &status);
    store::Store st;
    if (model::openModelStore(st, path))
        return 2;
    auto *project = new Project(QStringLiteral("P"), model::ProjectType::film, model::ProjectOrientation::landscape,
                                QString(), std::nullopt, QDateTime::currentDateTimeUtc());
    st.insert(project);
    auto *shot = new Shot({.order = 1, .shotNumber = QStringLiteral("01"), .content = QStringLiteral("saved")});
    shot->setProject(project);
    st.insert(shot);
    (void)st.save();
    ShotUndo undo(&sync);
    undo.flushWhenQuitting();
    shot->setContent(QStringLiteral("committed"));
    undo.commitEdit(shot, &st);
    shot->setContent(QStringLiteral("pending"));
    shot->setNeedsSync(true);
    undo.scheduleCommit(shot, &st);
    QTextStream(stdout) << "edited" << Qt::endl;
    if (mode == QLatin1String("quit"))
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString child = qEnvironmentVariable("KORVANA_EDIT_CHILD");
    if (!child.isEmpty())
        return runEditChild(child);
    TestEditingLocal t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_editinglocal.moc"
