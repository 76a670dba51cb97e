#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "foundation/UndoManager.h"

using namespace foundation;

// Groups per event-loop turn, undo registering redo, redo cleared by a new
// step, removal by target, names and menu titles.
class TestUndoManager : public QObject
{
    Q_OBJECT

    // A value with an undoable setter, the way screens use the manager.
    struct Value
    {
        Value(UndoManager *m, QObject *t) : um(m), target(t) {}
        UndoManager *um;
        QObject *target;
        int v = 0;
        QList<int> trail;
        void set(int nv, const QString &name = {})
        {
            const int old = v;
            v = nv;
            trail << nv;
            um->registerUndo(target, [this, old] { set(old); });
            if (!name.isEmpty())
                um->setActionName(name);
        }
    };

    static void endTurn()
    {
        // Lets the event loop run the queued end of the current turn.
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(Settings::defaultFilePath());
    }
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }

    void groupsPerEventLoopTurn()
    {
        UndoManager um;
        QObject t;
        Value a{&um, &t};
        a.set(1);
        a.set(2);
        QVERIFY(um.canUndo());
        QCOMPARE(um.undoCount(), 0); // still open in this turn
        endTurn();
        QCOMPARE(um.undoCount(), 1);
        a.set(3);
        endTurn();
        QCOMPARE(um.undoCount(), 2);

        um.undo();
        QCOMPARE(a.v, 2);
        um.undo(); // both steps of the first turn, newest first
        QCOMPARE(a.v, 0);
        QCOMPARE(a.trail, (QList<int>{1, 2, 3, 2, 1, 0}));
        QVERIFY(!um.canUndo());
        QCOMPARE(um.redoCount(), 2);
    }

    void undoClosesTheOpenTurn()
    {
        UndoManager um;
        QObject t;
        Value a{&um, &t};
        a.set(5);
        um.undo(); // no event loop turn in between
        QCOMPARE(a.v, 0);
        QVERIFY(um.canRedo());
        endTurn(); // the stale close of that turn does nothing
        QCOMPARE(um.undoCount(), 0);
        QCOMPARE(um.redoCount(), 1);
    }

    // closeGroup() ends the turn's group early: the next step of the same
    // turn is an Undo of its own, named by itself; inside an explicit group
    // it does nothing.
    void closeGroupSplitsATurn()
    {
        UndoManager um;
        QObject t;
        Value a{&um, &t};
        a.set(1, QStringLiteral("一"));
        um.closeGroup();
        QCOMPARE(um.undoCount(), 1);
        a.set(2, QStringLiteral("二"));
        endTurn();
        QCOMPARE(um.undoCount(), 2);
        QCOMPARE(um.undoActionName(), QStringLiteral("二"));
        um.undo();
        QCOMPARE(a.v, 1);
        QCOMPARE(um.undoActionName(), QStringLiteral("一"));

        um.beginUndoGrouping();
        a.set(3);
        um.closeGroup();
        a.set(4);
        um.endUndoGrouping();
        QCOMPARE(um.undoCount(), 2);
        um.undo();
        QCOMPARE(a.v, 1);
    }

    void undoRegistersRedoAndBack()
    {
        UndoManager um;
        QObject t;
        Value a{&um, &t};
        QSignalSpy changed(&um, &UndoManager::changed);
        a.set(7, QStringLiteral("改状态"));
        endTurn();
        QVERIFY(changed.count() > 0);

        um.undo();
        QCOMPARE(a.v, 0);
        QVERIFY(!um.canUndo());
        QVERIFY(um.canRedo());
        QCOMPARE(um.redoActionName(), QStringLiteral("改状态")); // the redo group keeps the name

        um.redo();
        QCOMPARE(a.v, 7);
        QVERIFY(um.canUndo());
        QVERIFY(!um.canRedo());
        QCOMPARE(um.undoActionName(), QStringLiteral("改状态"));

        // Undo, redo, undo again: the chain holds for several rounds.
        um.undo();
        um.redo();
        um.undo();
        QCOMPARE(a.v, 0);
        QCOMPARE(um.undoCount(), 0);
        QCOMPARE(um.redoCount(), 1);
    }

    void flagsDuringReplay()
    {
        UndoManager um;
        QObject t;
        QList<QPair<bool, bool>> seen;
        std::function<void()> step;
        step = [&] {
            seen << qMakePair(um.isUndoing(), um.isRedoing());
            um.registerUndo(&t, step);
        };
        um.registerUndo(&t, step);
        QVERIFY(!um.isUndoing() && !um.isRedoing());
        um.undo();
        um.redo();
        QCOMPARE(seen, (QList<QPair<bool, bool>>{{true, false}, {false, true}}));
        QVERIFY(!um.isUndoing() && !um.isRedoing());
    }

    void newRegistrationClearsRedo()
    {
        UndoManager um;
        QObject t;
        Value a{&um, &t};
        a.set(1);
        endTurn();
        a.set(2);
        endTurn();
        um.undo();
        QVERIFY(um.canRedo());
        a.set(9);
        QVERIFY(!um.canRedo());
        endTurn();
        QCOMPARE(um.undoCount(), 2);
        um.undo();
        um.undo();
        QCOMPARE(a.v, 0);
    }

    void redoStepsGoToUndoWithoutClearingRedo()
    {
        UndoManager um;
        QObject t;
        Value a{&um, &t};
        a.set(1);
        endTurn();
        a.set(2);
        endTurn();
        um.undo();
        um.undo();
        QCOMPARE(um.redoCount(), 2);
        um.redo(); // registers on the undo stack, leaves the second redo
        QCOMPARE(a.v, 1);
        QCOMPARE(um.redoCount(), 1);
        QCOMPARE(um.undoCount(), 1);
        um.redo();
        QCOMPARE(a.v, 2);
    }

    void removalByTarget()
    {
        UndoManager um;
        QObject t1, t2;
        Value a{&um, &t1};
        Value b{&um, &t2};
        a.set(1);
        b.set(1); // same turn: one group with a step of each target
        endTurn();
        b.set(2); // a group of t2 only
        endTurn();
        a.set(2);
        endTurn();
        um.undo(); // a back to 1, redo of t1
        QCOMPARE(um.redoCount(), 1);

        um.removeAllActions(&t1);
        QVERIFY(!um.canRedo()); // the redo group was t1's only
        QCOMPARE(um.undoCount(), 2); // the mixed group keeps b's step
        um.undo();
        QCOMPARE(b.v, 1);
        um.undo();
        QCOMPARE(b.v, 0);
        QCOMPARE(a.v, 1); // t1's step was removed
        QVERIFY(!um.canUndo());

        // Removal inside the open turn as well.
        a.set(5);
        um.removeAllActions(&t1);
        QVERIFY(!um.canUndo());
        endTurn();
        QCOMPARE(um.undoCount(), 0);

        a.set(6);
        endTurn();
        um.removeAllActions();
        QVERIFY(!um.canUndo() && !um.canRedo());
    }

    // Names are text keys, looked up in the language shown when read (a
    // switch of language renames the steps already on the stacks).
    void names_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("deleteName");
        QTest::addColumn<QString>("tagName");
        QTest::addColumn<QString>("undoTitle");
        QTest::addColumn<QString>("redoTitle");
        QTest::addColumn<QString>("plainUndo");
        QTest::newRow("zh-Hans") << int(AppLanguage::Simplified) << QStringLiteral("删除镜头") << QStringLiteral("改标签")
                                 << QStringLiteral("撤销 删除镜头") << QStringLiteral("重做 删除镜头") << QStringLiteral("撤销");
        QTest::newRow("zh-Hant") << int(AppLanguage::Traditional) << QStringLiteral("刪除鏡頭") << QStringLiteral("改標籤")
                                 << QStringLiteral("復原 刪除鏡頭") << QStringLiteral("重做 刪除鏡頭") << QStringLiteral("復原");
        QTest::newRow("en") << int(AppLanguage::English) << QStringLiteral("Delete Shot") << QStringLiteral("Change Tags")
                            << QStringLiteral("Undo Delete Shot") << QStringLiteral("Redo Delete Shot") << QStringLiteral("Undo");
    }
    void names()
    {
        QFETCH(int, language);
        QFETCH(QString, deleteName);
        QFETCH(QString, tagName);
        QFETCH(QString, undoTitle);
        QFETCH(QString, redoTitle);
        QFETCH(QString, plainUndo);

        UndoManager um;
        QObject t;
        Value a{&um, &t};
        // The step is recorded in Simplified Chinese, then shown in the language.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        // The name set before the first step of a turn belongs to that turn's group.
        um.setActionName(QStringLiteral("删除镜头"));
        a.set(1);
        QCOMPARE(um.undoActionName(), QStringLiteral("删除镜头"));
        endTurn();
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        QCOMPARE(um.undoActionName(), deleteName);
        QCOMPARE(um.undoMenuItemTitle(), undoTitle);
        um.undo();
        QCOMPARE(um.redoMenuItemTitle(), redoTitle);
        QCOMPARE(um.undoMenuItemTitle(), plainUndo);

        // A later turn's name does not rename an earlier group; a name alone makes no step.
        um.redo();
        um.setActionName(QStringLiteral("改标签"));
        endTurn();
        QCOMPARE(um.undoCount(), 1);
        QCOMPARE(um.undoActionName(), deleteName);
        a.set(2, QStringLiteral("改标签"));
        endTurn();
        QCOMPARE(um.undoActionName(), tagName);
        um.undo();
        QCOMPARE(um.undoActionName(), deleteName);
    }

    void explicitGroupsSpanTurns()
    {
        UndoManager um;
        QObject t;
        Value a{&um, &t};
        um.beginUndoGrouping();
        a.set(1);
        endTurn();
        um.beginUndoGrouping();
        a.set(2);
        um.endUndoGrouping();
        endTurn();
        a.set(3);
        QCOMPARE(um.undoCount(), 0);
        um.undo(); // refused while a group is open
        QCOMPARE(a.v, 3);
        um.endUndoGrouping();
        QCOMPARE(um.undoCount(), 1);
        um.undo();
        QCOMPARE(a.v, 0);

        // An explicit group inside the turn's group ends with the turn.
        a.set(4);
        um.beginUndoGrouping();
        a.set(5);
        um.endUndoGrouping();
        QCOMPARE(um.undoCount(), 0);
        endTurn();
        QCOMPARE(um.undoCount(), 1);
    }

    void disabledRegistrationAndLevels()
    {
        UndoManager um;
        QObject t;
        Value a{&um, &t};
        um.disableUndoRegistration();
        um.disableUndoRegistration();
        a.set(1);
        um.enableUndoRegistration();
        QVERIFY(!um.isUndoRegistrationEnabled());
        a.set(2);
        um.enableUndoRegistration();
        QVERIFY(um.isUndoRegistrationEnabled());
        endTurn();
        QVERIFY(!um.canUndo());

        um.setLevelsOfUndo(2);
        for (int i = 10; i < 14; ++i) {
            a.set(i);
            endTurn();
        }
        QCOMPARE(um.undoCount(), 2);
        um.undo();
        um.undo();
        QCOMPARE(a.v, 11);
        QVERIFY(!um.canUndo());
        um.setLevelsOfUndo(1);
        QCOMPARE(um.redoCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUndoManager)
#include "tst_undomanager.moc"
