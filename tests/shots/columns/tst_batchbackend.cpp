// KORVANA_TEST_NEEDS_BACKEND
#include <QSignalSpy>
#include <QTest>

#include "cloudsync/SyncTestUtil.h"

#include "shots/columns/ShotBatchController.h"
#include "shots/columns/ShotBatchOperations.h"
#include "shots/editing/ShotUndo.h"

#include "foundation/UndoManager.h"

using namespace synctest;
using namespace shots::columns;
using shots::editing::ShotUndo;

// The batch bar's copy into another project through the shot undo
// registrar and the local backend: what the bar says is what the backend
// took.
class TestBatchBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QSKIP inside initTestCase skips every test function of the class, so without a backend
        // the rows count as skipped, not failed.
        if (api().isEmpty())
            QSKIP("no backend fixture");
    }

    void copyTheBackendRefuses_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QString>("notice");
        QTest::newRow("viewer there") << QStringLiteral("viewer") << 0
                                      << QStringLiteral("没有「目标」的编辑权限，2 个镜头未能复制");
        QTest::newRow("editor there") << QStringLiteral("editor") << 2
                                      << QStringLiteral("已复制 2 个镜头到「目标」");
    }

    void copyTheBackendRefuses()
    {
        QFETCH(QString, permission);
        QFETCH(int, copies);
        QFETCH(QString, notice);
        Client me;
        me.signUp("batch-me");
        const QUuid projectId = me.createRemoteProject();
        Project *project = me.addLocalProject(projectId, me.userId());
        QList<Shot *> shots;
        for (int i = 1; i <= 2; ++i)
            shots << me.addLocalShot(project, i, QStringLiteral("0%1").arg(i));
        // Each push is awaited in turn, so a shot that cannot be uploaded ends the test here and
        // not as a confusing copy result later.
        for (Shot *s : shots)
            QVERIFY(await(me.sync->push(s, me.store.get())));

        Client owner;
        owner.signUp("batch-owner");
        const QUuid targetId = owner.createRemoteProject(QStringLiteral("目标"));
        // The permission is granted by the other account. The target then goes straight to
        // copySelected, without the copy menu's choice of targets, so the viewer row does reach
        // the copy.
        owner.addMember(targetId, me, permission);
        Project *target = me.addLocalProject(targetId, owner.userId());
        // The notice quotes the project's name, so this must match the name in the expected texts.
        target->setName(QStringLiteral("目标"));

        ShotUndo undo(me.sync.get());
        foundation::UndoManager manager;
        undo.setManager(&manager);
        ShotUndoOperations operations(undo, me.store.get());
        backend::SyncStatus status;
        ShotBatchController bar(project, &operations);
        bar.setSyncStatus(&status);
        // With both rights on, the bar does not turn the request down itself.
        bar.setRights(true, true);
        bar.setManageMode(true);
        bar.setSelection({shots[0]->remoteId(), shots[1]->remoteId()});
        QSignalSpy posted(&bar, &ShotBatchController::noticePosted);

        bar.copySelected(target);
        QTRY_COMPARE_WITH_TIMEOUT(posted.size(), 1, 30000);
        QCOMPARE(posted.first().first().toString(), notice);
        // The notice may come before the registrar has finished, so the shots are counted only
        // when no task is running.
        QTRY_COMPARE_WITH_TIMEOUT(undo.runningTasks(), 0, 30000);
        QCOMPARE(target->orderedShots().size(), copies);
        // Each copy kept locally must also exist on the server. In the viewer row there are none,
        // and the loop does not run.
        for (Shot *copy : target->orderedShots())
            QVERIFY(!serverShot(copy->remoteId()).isEmpty());
        // Source and selection stay as they were, whether or not the copy was accepted.
        QCOMPARE(project->orderedShots().size(), 2);
        QCOMPARE(bar.selection().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestBatchBackend)
#include "tst_batchbackend.moc"
