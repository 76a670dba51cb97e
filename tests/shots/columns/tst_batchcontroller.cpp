/*
 * Drives a ShotBatchController through its selection, rights, menus and dialog, and checks what it
 * asks of a ShotBatchOperations and which notices it shows. Most tests give it a Recorder, which
 * notes each request as a short text and leaves the project's list of shots alone; the undo tests
 * use operations that register real undo steps. All projects go into one store shared by the class
 * and mostly stay there, so a test that looks at every project has to allow for those of earlier
 * tests. initTestCase must open that store and choose Simplified Chinese first, since the expected
 * notices are worded in it, and tests that switch the language switch it back.
 */
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "shots/columns/ShotBatchController.h"
#include "support/ManualDelays.h"
#include "shots/columns/ShotFilterController.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/UndoManager.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "shots/editing/ShotUndo.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/Team.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using namespace shots::columns;
using namespace foundation;
using namespace model;

namespace {

// Upper case matters: the copy target tests store this id in lower case in a Membership and still
// expect it to match.
const QString kUser = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

// The filter of project `p` set to show only the shots tagged `tag`.
void showOnlyTag(ShotFilterController &filter, Project *p, const QString &tag)
{
    filter.setProject(p);
    ShotFilterState s;
    // The tag is the only condition on an otherwise default state. With one tagged shot among
    // three, as in the tests below, two are hidden.
    s.tags = {tag};
    filter.setState(s);
}

// Records what the bar asked for and does the simple part of it.
struct Recorder : ShotBatchOperations
{
    // One entry per request, in call order, such as "tags 1,2 +night -" or "move 3,4 before 5".
    // Shots appear by number, in the order the controller passed them.
    QStringList calls;
    QList<Shot *> lastShots;
    // Kept because the text in `calls` names the target by number only and cannot tell two shots
    // numbered 5 apart.
    ShotMoveTarget lastTarget;
    // Empty until a copy is requested. The test calls it to finish the copy at a moment of its
    // choice.
    std::function<void(int)> pendingCopy;

    static QString numbers(const QList<Shot *> &shots)
    {
        QStringList n;
        for (Shot *s : shots)
            n << s->shotNumber();
        return n.join(',');
    }
    void setStatus(Shot *shot, ShotStatus status) override
    {
        calls << "status " + shot->shotNumber();
        // The status is really set, so that commonStatus() can be checked after the call.
        shot->setStatus(status);
    }
    void changeTags(const QList<Shot *> &shots, const QStringList &adding, const QStringList &removing) override
    {
        calls << "tags " + numbers(shots) + " +" + adding.join('|') + " -" + removing.join('|');
    }
    // Only records: the shots stay in the project, and tests go on using them after a delete.
    void deleteShots(const QList<Shot *> &shots) override { calls << "delete " + numbers(shots); }
    void moveShots(const QList<Shot *> &shots, Project *, const ShotMoveTarget &target) override
    {
        lastTarget = target;
        // target.shot is read only when the kind is neither Front nor End, so those two need no
        // shot.
        calls << "move " + numbers(shots) + " "
                + (target.kind == ShotMoveTarget::Front ? QStringLiteral("front")
                   : target.kind == ShotMoveTarget::End ? QStringLiteral("end")
                                                          : "before " + target.shot->shotNumber());
    }
    QList<Shot *> duplicateShots(const QList<Shot *> &shots, Project *) override
    {
        calls << "duplicate " + numbers(shots);
        // The originals stand in for the copies: the list is as long as the request, but no new
        // shot is made.
        return shots;
    }
    void copyShots(const QList<Shot *> &shots, Project *target,
                   std::function<void(int, const QString &)> done) override
    {
        calls << "copy " + numbers(shots) + " to " + target->name();
        // Holds `done` back instead of calling it, as a copy that is still running would. The
        // count reported is that of the shots requested here; the argument given to pendingCopy is
        // ignored.
        pendingCopy = [done, n = int(shots.size())](int) { done(n, QString()); };
    }
};

// Status changes as the shot undo registrar makes them: a shot that has the
// status is skipped; each change registers its undo under "改状态".
struct UndoableStatus : Recorder
{
    // Not owned; it must outlive this object, since every change registers its undo there.
    UndoManager *undo;
    explicit UndoableStatus(UndoManager *u) : undo(u) {}
    // Used for the first change and for undoing it. For a change from pending to shot, the
    // registered step calls set() with pending. That call registers the way back to shot, which
    // redo then runs.
    void set(Shot *shot, ShotStatus status)
    {
        const ShotStatus old = shot->status();
        if (old == status)
            return;
        shot->setStatus(status);
        // The undo step may outlive the shot. The QPointer turns null when the shot is deleted,
        // and the step then does nothing.
        QPointer<Shot> guard(shot);
        undo->registerUndo(shot, [this, guard, old] {
            if (guard)
                set(guard, old);
        });
        undo->setActionName(QStringLiteral("改状态"));
    }
    // Replaces the Recorder's version, so status changes leave no entry in `calls`.
    void setStatus(Shot *shot, ShotStatus status) override { set(shot, status); }
};

} // namespace

// The batch bar's logic: count and common status, rights, move-to rules,
// copy targets, notices, and what it says about shots the filter hides.
class TestBatchController : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the store is gone by the time the directory
    // with its file is removed.
    std::unique_ptr<store::Store> m_store;
    int m_projects = 0;

    // Makes a project without an owner in the shared store, with one shot per number. The order
    // follows the list, not the value of the numbers: {"1", "5", "2", "5"} puts the first 5 at
    // index 1 and the second at index 3.
    Project *newProject(const QString &name, const QStringList &numbers, const QDateTime &updated = {})
    {
        auto *p = new Project(name, ProjectType::ad, ProjectOrientation::landscape, {}, std::nullopt,
                              QDateTime::currentDateTimeUtc());
        m_store->insert(p);
        int order = 0;
        for (const QString &n : numbers) {
            Shot::Values v;
            v.order = order++;
            v.shotNumber = n;
            auto *s = new Shot(v);
            s->setProject(p);
        }
        // Set last, after the shots are attached, so that the date given by the test is the one
        // the newest-first sorting of copy targets sees.
        if (updated.isValid())
            p->setUpdatedAt(updated);
        ++m_projects;
        return p;
    }
    static QSet<QUuid> ids(const QList<Shot *> &shots)
    {
        QSet<QUuid> out;
        for (Shot *s : shots)
            out.insert(s->remoteId());
        return out;
    }
    static QStringList numbers(const QList<Shot *> &shots)
    {
        QStringList out;
        for (Shot *s : shots)
            out << s->shotNumber();
        return out;
    }
    QStringList tenNumbers() const
    {
        QStringList n;
        for (int i = 1; i <= 10; ++i)
            n << QString::number(i);
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, so that standard paths lead to Qt's test locations before any setting or
        // store is touched.
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        m_store = std::make_unique<store::Store>();
        // A failure ends initTestCase, and Qt Test then runs none of the test functions, which all
        // rely on this store or the language set above.
        QVERIFY(!openModelStore(*m_store, m_dir.filePath("batch.sqlite")));
    }

    // The count counts the checked shots that still exist; the chip shows
    // the common status or the mixed state.
    void countAndCommonStatus()
    {
        Project *p = newProject("p", {"1", "2", "3"});
        Recorder ops;
        ShotBatchController c(p, &ops);
        const auto shots = p->orderedShots();
        // Nothing is selected yet, so there is no status to have in common.
        QVERIFY(!c.commonStatus());
        // The random id stands for a shot that is gone. It stays in selection(), which has 3
        // entries at the end, but count() leaves it out and gives 2.
        c.setSelection({shots[0]->remoteId(), shots[1]->remoteId(), QUuid::createUuid()});
        QCOMPARE(c.count(), 2);
        QCOMPARE(c.countText(), QStringLiteral("已选 2 项"));
        QCOMPARE(c.commonStatus(), std::optional<ShotStatus>(ShotStatus::pending));
        shots[1]->setStatus(ShotStatus::shot);
        QVERIFY(!c.commonStatus()); // mixed
        c.applyStatus(ShotStatus::shot);
        // Shot 2 already has this status and is still passed on: skipping unchanged shots is left
        // to the operations, as UndoableStatus does.
        QCOMPARE(ops.calls, (QStringList{"status 1", "status 2"}));
        QCOMPARE(c.commonStatus(), std::optional<ShotStatus>(ShotStatus::shot));
        QCOMPARE(c.selection().size(), 3); // the selection stays
    }

    // Mixed chips, one pick: every checked shot gets the status, and one
    // Undo puts each back.
    void batchStatusIsOneUndoStep()
    {
        Project *p = newProject("p", {"1", "2", "3", "4"});
        const auto shots = p->orderedShots();
        shots[1]->setStatus(ShotStatus::shot);
        shots[2]->setStatus(ShotStatus::reshoot);
        UndoManager undo;
        UndoableStatus ops(&undo);
        ShotBatchController c(p, &ops);
        // Three different statuses are checked: pending, shot and reshoot. The second already has
        // the status that is about to be applied.
        c.setSelection({shots[0]->remoteId(), shots[1]->remoteId(), shots[2]->remoteId()});
        QVERIFY(!c.commonStatus());
        c.applyStatus(ShotStatus::shot);
        QCOMPARE(c.commonStatus(), std::optional<ShotStatus>(ShotStatus::shot));
        QCOMPARE(shots[3]->status(), ShotStatus(ShotStatus::pending)); // not checked
        // Polled, since the step need not be complete when applyStatus returns. Two shots change,
        // 1 and 3, yet there is one step.
        QTRY_COMPARE(undo.undoCount(), 1);
        QCOMPARE(undo.undoActionName(), QStringLiteral("改状态"));
        // Shots 1 and 3 go back to their own old statuses, not to a shared one. Shot 2 was skipped
        // and has nothing to undo.
        undo.undo();
        QCOMPARE(shots[0]->status(), ShotStatus(ShotStatus::pending));
        QCOMPARE(shots[1]->status(), ShotStatus(ShotStatus::shot));
        QCOMPARE(shots[2]->status(), ShotStatus(ShotStatus::reshoot));
        QVERIFY(!c.commonStatus());
        QCOMPARE(undo.undoCount(), 0);
        undo.redo();
        QCOMPARE(c.commonStatus(), std::optional<ShotStatus>(ShotStatus::shot));
    }

    // The same through the application's shot undo registrar (its pushes go
    // nowhere here: no one is signed in).
    void batchStatusThroughTheShotUndo()
    {
        Project *p = newProject("p", {"1", "2", "3"});
        const auto shots = p->orderedShots();
        shots[1]->setStatus(ShotStatus::cancelled);
        backend::client::BackendClient client({QUrl("http://127.0.0.1:9"), QStringLiteral("key"), true});
        backend::SyncStatus status;
        // Keep this order of declaration: sync uses client and status, the registrar uses sync,
        // and ops uses the registrar. Locals are destroyed in reverse, so each user goes before
        // what it uses.
        cloudsync::ShotSync sync(&client, &status);
        shots::editing::ShotUndo registrar(&sync);
        UndoManager undo;
        registrar.setManager(&undo);
        ShotUndoOperations ops(registrar, m_store.get());
        ShotBatchController c(p, &ops);
        c.setSelection(ids(shots.mid(0, 2)));
        QVERIFY(!c.commonStatus());
        c.applyStatus(ShotStatus::reshoot);
        QCOMPARE(c.commonStatus(), std::optional<ShotStatus>(ShotStatus::reshoot));
        QTRY_COMPARE(undo.undoCount(), 1);
        undo.undo();
        QCOMPARE(shots[0]->status(), ShotStatus(ShotStatus::pending));
        QCOMPARE(shots[1]->status(), ShotStatus(ShotStatus::cancelled));
        // Waits until the registrar has no task left, before the sync and client behind it are
        // destroyed at the end of the test.
        QTRY_COMPARE(registrar.runningTasks(), 0);
    }

    // Steps through three levels: viewOnly allows nothing, canChangeStatus allows statuses but no
    // edits, projectAdmin allows both. A refused action calls the denied callback once, reaches no
    // operation and leaves the selection alone.
    void rights()
    {
        Project *p = newProject("p", {"1", "2"});
        Recorder ops;
        ShotBatchController c(p, &ops);
        int denied = 0;
        c.setOnDenied([&] { ++denied; });
        c.setSelection(ids(p->orderedShots()));
        c.setPermission(PermissionLevel::viewOnly);
        QVERIFY(!c.canEdit() && !c.canStatus());
        c.applyStatus(ShotStatus::shot);
        QCOMPARE(denied, 1);
        QVERIFY(ops.calls.isEmpty());
        c.setPermission(PermissionLevel::canChangeStatus);
        QVERIFY(!c.canEdit() && c.canStatus());
        c.deleteSelected();
        QCOMPARE(denied, 2);
        QCOMPARE(c.selection().size(), 2);
        QVERIFY(ops.calls.isEmpty());
        c.setPermission(PermissionLevel::projectAdmin);
        QVERIFY(c.canEdit() && c.canStatus());
    }

    // The tags panel, a menu or the move-to dialog opened while the user
    // could edit, and used after the right was lost: refused, nothing done.
    void editsRefusedAfterTheRightIsLost_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("tags") << "tags";
        QTest::newRow("move menu") << "move";
        QTest::newRow("move-to dialog") << "moveTo";
        QTest::newRow("copy here") << "duplicate";
        QTest::newRow("copy to another project") << "copy";
    }
    void editsRefusedAfterTheRightIsLost()
    {
        QFETCH(QString, action);
        Project *p = newProject("p", {"1", "2", "3"});
        Project *other = newProject("other", {});
        // Owned by the user, so that the copy menu has at least one project to offer.
        other->setOwnerId(kUser);
        Recorder ops;
        ShotBatchController c(p, &ops);
        c.setUserId([] { return std::optional<QString>(kUser); });
        int denied = 0;
        c.setOnDenied([&] { ++denied; });
        c.setSelection({p->orderedShots().at(2)->remoteId()});
        c.setPermission(PermissionLevel::canEdit);
        // Both menus are built while editing is allowed. Their rows keep callable actions, so the
        // right has to be checked when an action runs and not only when the menu is made.
        const QList<BatchMenuRow> move = c.moveMenuEntries();
        const QList<BatchMenuRow> copy = c.copyMenuEntries();
        QCOMPARE(copy.size(), 2);
        c.setTagsShown(true);
        c.openMoveTo();
        // A valid number: shot 3 could move before shot 1. Only the lost right can stop
        // confirmMoveTo below.
        c.setMoveToText(QStringLiteral("1"));

        // Statuses may still be changed at this level, but each action below is an edit and must
        // be refused.
        c.setPermission(PermissionLevel::canChangeStatus);
        if (action == "tags")
            c.applyTags({"night"}, {});
        else if (action == "move")
            move.first().action();
        else if (action == "moveTo")
            c.confirmMoveTo();
        else if (action == "duplicate")
            copy.first().action();
        else
            copy.last().submenu.first().action();
        QCOMPARE(denied, 1);
        QVERIFY2(ops.calls.isEmpty(), qPrintable(ops.calls.join(';')));
        // A refusal is told through the denied callback alone and posts no notice.
        QVERIFY(!c.notice());
        QCOMPARE(c.selection().size(), 1);
    }

    // The copy menu was built, then a pull removed the target project: the
    // copy is not made, and the notice says why instead of a success.
    void copyTargetRemovedSinceTheMenu()
    {
        Project *p = newProject("p", {"1", "2"});
        Project *other = newProject("removed since", {});
        other->setOwnerId(kUser);
        Recorder ops;
        ShotBatchController c(p, &ops);
        c.setUserId([] { return std::optional<QString>(kUser); });
        c.setSelection(ids(p->orderedShots()));
        c.setManageMode(true);
        const QList<BatchMenuRow> copy = c.copyMenuEntries();
        // Searched by title, because the submenu may also list projects left in the store by
        // earlier tests.
        const auto row = std::find_if(copy.last().submenu.cbegin(), copy.last().submenu.cend(),
                                      [](const BatchMenuRow &r) { return r.title == "removed since"; });
        QVERIFY(row != copy.last().submenu.cend());
        // The row was built before this and still has its action, which must find out that the
        // target is gone when it runs.
        m_store->remove(other);
        row->action();
        QVERIFY2(ops.calls.isEmpty(), qPrintable(ops.calls.join(';')));
        QCOMPARE(c.notice(), std::optional<QString>(QStringLiteral("项目不存在或已被删除，请刷新项目列表。")));
    }

    void deleteClearsSelectionAndCurrentShot()
    {
        Project *p = newProject("p", {"1", "2", "3"});
        Recorder ops;
        ShotBatchController c(p, &ops);
        const auto shots = p->orderedShots();
        c.setCurrentShot(shots[1]);
        c.setSelection({shots[1]->remoteId(), shots[2]->remoteId()});
        c.deleteSelected();
        // The selection is a set and has no order; the shots are still passed in project order.
        QCOMPARE(ops.calls, QStringList{"delete 2,3"});
        QVERIFY(c.selection().isEmpty());
        // The current shot was among those deleted, so it is cleared. Below, shot 1 is current
        // while only shot 3 is deleted, and it stays.
        QVERIFY(!c.currentShot());

        c.setCurrentShot(shots[0]);
        // Shot 3 can be selected again because the Recorder did not really delete it.
        c.setSelection({shots[2]->remoteId()});
        c.deleteSelected();
        QCOMPARE(c.currentShot(), shots[0]);

        // Nothing of the selection exists: nothing happens, selection kept.
        ops.calls.clear();
        c.setSelection({QUuid::createUuid()});
        c.deleteSelected();
        QVERIFY(ops.calls.isEmpty());
        QCOMPARE(c.selection().size(), 1);
    }

    void doneLeavesManageModeOnly()
    {
        Project *p = newProject("p", {"1"});
        // There are no operations here, so leaving manage mode has to work without them.
        ShotBatchController c(p, nullptr);
        c.setManageMode(true);
        c.setSelection(ids(p->orderedShots()));
        c.done();
        QVERIFY(!c.isManageMode());
        QCOMPARE(c.selection().size(), 1);
    }

    void tagsGoAsOneCallAndClosePopover()
    {
        Project *p = newProject("p", {"1", "2"});
        Recorder ops;
        ShotBatchController c(p, &ops);
        c.setSelection(ids(p->orderedShots()));
        c.setTagsShown(true);
        c.applyTags({"night"}, {});
        QVERIFY(!c.isTagsShown());
        // Both shots go in a single call. The "-" at the end has nothing after it because no tag
        // is removed.
        QCOMPARE(ops.calls, QStringList{"tags 1,2 +night -"});
    }

    // The input is read as a shot number. A match that is itself checked gives way to the next
    // unchecked shot, or to the end if there is none; a number past all those in use also means
    // the end. Input that is not a positive whole number in ASCII digits, or that falls in a gap,
    // gives the error line.
    void moveTo_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("call"); // "" = error line, nothing moves
        const QStringList ten{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
        // 3 is itself being moved, and so is 4, so the target slides on to 5.
        QTest::newRow("3 with 3,4 checked: before 5") << ten << QStringList{"3", "4"} << "3" << "move 3,4 before 5";
        // 9 and 10 are both checked and nothing follows them, which leaves the end.
        QTest::newRow("9 with 9,10 checked: end") << ten << QStringList{"9", "10"} << "9" << "move 9,10 end";
        // The ideographic space U+3000 and the tab are trimmed; a line break, in a later row, is
        // not.
        QTest::newRow("spaces around") << ten << QStringList{"1"} << " 7\u3000\t" << "move 1 before 7";
        QTest::newRow("07 finds 7") << ten << QStringList{"1"} << "07" << "move 1 before 7";
        QTest::newRow("7 finds 07")
            << QStringList{"01", "02", "03", "04", "05", "06", "07"} << QStringList{"01"} << "7" << "move 01 before 07";
        // 25 lies past every number in use and means the end, whereas the missing 8 in the next
        // row lies between 7 and 9 and is an error.
        QTest::newRow("25 of ten: end") << ten << QStringList{"2"} << "25" << "move 2 end";
        QTest::newRow("8 missing among ten")
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "9", "10", "11"} << QStringList{"1"} << "8" << "";
        QTest::newRow("0") << ten << QStringList{"1"} << "0" << "";
        QTest::newRow("negative") << ten << QStringList{"1"} << "-2" << "";
        QTest::newRow("3.5") << ten << QStringList{"1"} << "3.5" << "";
        QTest::newRow("chinese numeral") << ten << QStringList{"1"} << "三" << "";
        // Full-width digits are refused, although a full-width space around the number is
        // accepted.
        QTest::newRow("full-width digit") << ten << QStringList{"1"} << "３" << "";
        QTest::newRow("empty") << ten << QStringList{"1"} << "" << "";
        QTest::newRow("line break is not trimmed") << ten << QStringList{"1"} << "3\n" << "";
        // 5A comes first in the project, so a match on the leading digit alone would give "before
        // 5A".
        QTest::newRow("5A never matches") << QStringList{"1", "5A", "5"} << QStringList{"1"} << "5" << "move 1 before 5";
        // The text would be the same for either shot, so moveTo() also compares the target shot
        // itself.
        QTest::newRow("two shots numbered 5: the first")
            << QStringList{"1", "5", "2", "5"} << QStringList{"1"} << "5" << "move 1 before 5";
    }
    void moveTo()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QStringList, checked);
        QFETCH(QString, input);
        QFETCH(QString, call);
        Project *p = newProject("p", numbers);
        Recorder ops;
        ShotBatchController c(p, &ops);
        QSet<QUuid> selection;
        for (Shot *s : p->orderedShots()) {
            if (checked.contains(s->shotNumber()))
                selection.insert(s->remoteId());
        }
        c.setSelection(selection);
        c.openMoveTo();
        // Opening starts with an empty field and no error; a retry after an error relies on this
        // below.
        QVERIFY(c.isMoveToShown() && c.moveToText().isEmpty() && !c.moveToError());
        c.setMoveToText(input);
        c.confirmMoveTo();
        // On an error the dialog stays open and the error line survives further typing. Only
        // opening it anew clears the line.
        if (call.isEmpty()) {
            QVERIFY(ops.calls.isEmpty());
            QVERIFY(c.moveToError());
            QVERIFY(c.isMoveToShown());
            c.setMoveToText("4"); // typing keeps the error line
            QVERIFY(c.moveToError());
            c.openMoveTo();
            QVERIFY(!c.moveToError());
        } else {
            QCOMPARE(ops.calls, QStringList{call});
            QVERIFY(!c.isMoveToShown());
            // Closing keeps the text; the next openMoveTo() empties it.
            QCOMPARE(c.moveToText(), input);
            // Only the row with two shots numbered 5 gets in here. Index 1 is the first of them;
            // the other is at index 3.
            if (call.endsWith("before 5") && numbers.count("5") == 2)
                QCOMPARE(ops.lastTarget.shot, p->orderedShots().at(1));
        }
    }

    void moveMenu()
    {
        Project *p = newProject("p", {"1", "2"});
        Recorder ops;
        ShotBatchController c(p, &ops);
        c.setSelection({p->orderedShots().at(1)->remoteId()});
        const auto rows = c.moveMenuEntries();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).title, QStringLiteral("移到最前"));
        QCOMPARE(rows.at(2).title, QStringLiteral("移到指定镜号之前…"));
        rows.at(0).action();
        rows.at(1).action();
        QCOMPARE(ops.calls, (QStringList{"move 2 front", "move 2 end"}));
        // This row moves nothing itself but opens the dialog that asks for the number.
        rows.at(2).action();
        QVERIFY(c.isMoveToShown());
    }

    // At most 20 targets, newest first; never the project itself, nor one
    // where the user may only view or change statuses.
    void copyTargets()
    {
        Project *p = newProject("here", {"1", "2", "3"});
        p->setOwnerId(kUser);
        const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(3600); // after every earlier project
        QList<Project *> editable;
        // 25 targets exceed the menu's limit of 20. Each has a different foreign owner, so the
        // right to edit comes from the membership alone: canEdit for odd i, projectAdmin for even.
        // Project 20 gets no name, to test the title of untitled ones.
        for (int i = 0; i < 25; ++i) {
            Project *q = newProject(i == 20 ? QString() : QStringLiteral("可编辑%1").arg(i), {}, base.addSecs(i));
            q->setOwnerId(QStringLiteral("owner-%1").arg(i));
            auto *m = new Membership(QUuid::createUuid(), kUser.toLower(), "me", std::nullopt, RoleTag::director,
                                     std::nullopt, i % 2 ? PermissionLevel::canEdit : PermissionLevel::projectAdmin,
                                     base);
            m->setProject(q);
            editable << q;
        }
        for (PermissionLevel level : {PermissionLevel::viewOnly, PermissionLevel::canChangeStatus}) {
            // Newer than all the editable projects (100 seconds after base against at most 24), so
            // if one were let in it would head the list and upset the comparison below.
            Project *q = newProject("只读", {}, base.addSecs(100));
            q->setOwnerId("someone");
            auto *m = new Membership(QUuid::createUuid(), kUser, "me", std::nullopt, RoleTag::director,
                                     std::nullopt, level, base);
            m->setProject(q);
        }
        // Owned by someone else and without a membership, so the user has no right to it at all.
        Project *stranger = newProject("别人的", {}, base.addSecs(200));
        stranger->setOwnerId("someone");
        // The user owns this one, so its removal from the store is the only thing that keeps it
        // out.
        Project *gone = newProject("已删除", {}, base.addSecs(300));
        gone->setOwnerId(kUser);
        m_store->remove(gone);

        Recorder ops;
        ShotBatchController c(p, &ops);
        c.setUserId([] { return std::optional<QString>(kUser); });
        const QList<Project *> targets = c.copyTargets();
        // Projects of earlier tests (no owner: anyone may edit) come after,
        // being older; the 25 editable ones lead, newest first.
        QCOMPARE(targets.mid(0, 25), QList<Project *>(editable.rbegin(), editable.rend()));
        for (Project *t : targets) {
            QVERIFY(t != p && t != stranger && t != gone);
            QVERIFY(t->name() != QStringLiteral("只读"));
        }

        const auto rows = c.copyMenuEntries();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).title, QStringLiteral("复制到本项目"));
        QCOMPARE(rows.at(1).title, QStringLiteral("复制到其他项目"));
        // The limit applies to the submenu only; copyTargets() has just returned at least 25.
        // Newest first means that index k holds project 24 - k: index 0 is 24, index 18 is 6 and
        // index 4 is the unnamed 20.
        QCOMPARE(rows.at(1).submenu.size(), 20);
        QCOMPARE(rows.at(1).submenu.first().title, QStringLiteral("可编辑24"));
        QCOMPARE(rows.at(1).submenu.at(21 - 3).title, QStringLiteral("可编辑6"));

        // The untitled target, and the notice after the copy finished.
        c.setSelection(ids(p->orderedShots()));
        QCOMPARE(rows.at(1).submenu.at(24 - 20).title, QStringLiteral("未命名项目"));
        // The rows were built before the shots were selected. The action reads the selection when
        // it runs, and so copies all three.
        rows.at(1).submenu.at(24 - 20).action();
        // The menu shows a substitute title for the unnamed project, but the call and the notice
        // below use its real, blank name.
        QCOMPARE(ops.calls.last(), QStringLiteral("copy 1,2,3 to "));
        // No notice yet: it must wait until the copy reports that it is done.
        QVERIFY(!c.notice());
        ops.pendingCopy(3);
        QCOMPARE(c.notice(), std::optional<QString>(QStringLiteral("已复制 3 个镜头到「」")));
        QCOMPARE(c.selection().size(), 3);
    }

    // A project of one of the user's teams is a target when the team lets
    // the user edit it: as the team's owner or admin, or as a member where
    // the team's default level is editor and the project is not restricted.
    void copyTargetsOfTeams_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("teamDefault");
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<int>("ownMembership"); // -1: none
        QTest::addColumn<bool>("target");
        QTest::newRow("member, default editor") << "member" << int(PermissionLevel::canEdit) << "team" << -1 << true;
        QTest::newRow("member, default status") << "member" << int(PermissionLevel::canChangeStatus) << "team" << -1
                                                << false;
        QTest::newRow("member, restricted") << "member" << int(PermissionLevel::canEdit) << "private" << -1 << false;
        // An admin may edit even with a viewOnly default and a restricted project, where a plain
        // member with the editor default may not.
        QTest::newRow("admin, restricted") << "admin" << int(PermissionLevel::viewOnly) << "private" << -1 << true;
        QTest::newRow("owner") << "owner" << int(PermissionLevel::viewOnly) << "team" << -1 << true;
        // The higher of the two counts, either way round.
        QTest::newRow("member, viewer membership") << "member" << int(PermissionLevel::canEdit) << "team"
                                                   << int(PermissionLevel::viewOnly) << true;
        QTest::newRow("member, editor membership") << "member" << int(PermissionLevel::viewOnly) << "team"
                                                   << int(PermissionLevel::canEdit) << true;
    }
    void copyTargetsOfTeams()
    {
        QFETCH(QString, role);
        QFETCH(int, teamDefault);
        QFETCH(QString, visibility);
        QFETCH(int, ownMembership);
        QFETCH(bool, target);
        Project *p = newProject("here", {"1"});
        p->setOwnerId(kUser);
        // The last argument is the user's own role in the team, the value that changes from row to
        // row.
        auto *team = new Team(QUuid::createUuid(), "剧组", QStringLiteral("team-owner"),
                              *PermissionLevel::fromRawValue(teamDefault), role);
        m_store->insert(team);
        Project *q = newProject("团队项目", {});
        // The owner is never the user, so the right can come only from the team or from the
        // membership added below.
        q->setOwnerId(QStringLiteral("team-owner"));
        q->setTeamId(team->remoteId().toString(QUuid::WithoutBraces));
        q->setVisibilityRawValue(visibility);
        if (ownMembership >= 0) {
            auto *m = new Membership(QUuid::createUuid(), kUser.toLower(), "me", std::nullopt, RoleTag::director,
                                     std::nullopt, *PermissionLevel::fromRawValue(ownMembership),
                                     QDateTime::currentDateTimeUtc());
            m->setProject(q);
        }
        // Runs even when the comparison fails and returns early, so these projects and the team
        // never show up in later tests. The guard is declared before the controller, which is
        // therefore destroyed before its project is removed.
        auto cleanUp = qScopeGuard([&] {
            m_store->remove(q);
            m_store->remove(p);
            m_store->remove(team);
        });
        Recorder ops;
        ShotBatchController c(p, &ops);
        c.setUserId([] { return std::optional<QString>(kUser); });
        QCOMPARE(c.copyTargets().contains(q), target);
    }

    void noOtherProject()
    {
        Project *p = newProject("solo", {"1"});
        Recorder ops;
        ShotBatchController c(p, &ops);
        // Only a viewer elsewhere.
        c.setUserId([] { return std::optional<QString>(QStringLiteral("nobody-with-rights")); });
        // Anyone may edit a project without an owner, so all those left by earlier tests get a
        // foreign one. Only `p` stays without, and it is never its own target.
        for (Project *q : m_store->fetch<Project>())
            q->setOwnerId(q == p ? std::optional<QString>() : std::optional<QString>("x"));
        const auto rows = c.copyMenuEntries();
        QCOMPARE(rows.size(), 2);
        // The row for other projects does not vanish; it stays as a line of explanation.
        QCOMPARE(rows.at(1).title, QStringLiteral("没有可复制到的其他项目"));
        rows.at(1).action(); // does nothing
        QVERIFY(ops.calls.isEmpty());
    }

    void duplicateHereNotice()
    {
        Project *p = newProject("p", {"1", "2", "3"});
        Recorder ops;
        ShotBatchController c(p, &ops);
        c.setSelection(ids(p->orderedShots()));
        c.duplicateHere();
        // The notice is there at once, because duplicateShots returns its result directly, while a
        // copy to another project reports later.
        QCOMPARE(c.notice(), std::optional<QString>(QStringLiteral("已复制 3 个镜头")));
        QCOMPARE(c.selection().size(), 3);
    }

    // A newer notice is never cut short by an older one's timer, also when
    // both say the same.
    void notices()
    {
        // Time moves only through advance(), so the limits can be checked to the millisecond
        // without waiting.
        testsupport::ManualDelays delays;
        ShotBatchController c(nullptr, nullptr);
        c.showNotice("a");
        delays.advance(1500);
        c.showNotice("a");
        // The clock now stands at noticeMs, when the first notice was due to go. The second was
        // posted at 1500 and lasts until noticeMs + 1500: after another 1499 it still shows, and
        // the last millisecond ends it.
        delays.advance(ShotBatchController::noticeMs - 1500); // the first one's time has passed
        QCOMPARE(c.notice(), std::optional<QString>("a"));
        delays.advance(1499);
        QCOMPARE(c.notice(), std::optional<QString>("a"));
        delays.advance(1);
        QVERIFY(!c.notice());
    }

    // Actions say how many of the shots they changed the filter hides.
    void hiddenShotsAreReported()
    {
        Project *p = newProject("p", {"1", "2", "3"});
        const auto shots = p->orderedShots();
        shots[0]->setTags({"night"});
        ShotFilterController filter;
        showOnlyTag(filter, p, "night");
        Recorder ops;
        ShotBatchController c(p, &ops);
        c.setFilter(&filter);
        QSignalSpy posted(&c, &ShotBatchController::noticePosted);

        c.setSelection({shots[0]->remoteId()});
        c.applyStatus(ShotStatus::shot);
        QVERIFY(!c.notice()); // nothing hidden: the list shows the change

        c.setSelection(ids(shots));
        // Shot 1 has the tag and is visible; 2 and 3 are hidden.
        QCOMPARE(c.hiddenCount(c.selectedShots()), 2);
        c.applyStatus(ShotStatus::reshoot);
        QCOMPARE(c.notice(), std::optional<QString>(QStringLiteral("已将 3 个镜头设为「需重拍」（2 个被筛选隐藏）")));
        c.duplicateHere();
        QCOMPARE(c.notice(), std::optional<QString>(QStringLiteral("已复制 3 个镜头（2 个被筛选隐藏）")));
        c.deleteSelected();
        // Read from the signal, which carries the text even when the bar disappears with its
        // selection.
        QCOMPARE(posted.last().first().toString(), QStringLiteral("已删除 3 个镜头（2 个被筛选隐藏）"));
        QVERIFY(c.selection().isEmpty());

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // The delete emptied the selection, so the shots are checked again; the Recorder left them
        // in the project.
        c.setSelection(ids(shots));
        c.moveSelected(ShotMoveTarget::front());
        QCOMPARE(c.notice(), std::optional<QString>(QStringLiteral("Moved 3 shots (2 hidden by the filter)")));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }

    // A notice the bar cannot show (it is gone after a delete, or manage mode
    // ended before a copy finished) reaches the window's toast instead; one
    // the bar shows does not.
    void noticeWithoutBarGoesToTheToast_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("toast");
        QTest::newRow("status, bar shown") << "status" << "";
        QTest::newRow("delete") << "delete" << "已删除 3 个镜头（2 个被筛选隐藏）";
        QTest::newRow("copy after done") << "copy" << "已复制 3 个镜头到「q」（2 个被筛选隐藏）";
    }
    void noticeWithoutBarGoesToTheToast()
    {
        QFETCH(QString, action);
        QFETCH(QString, toast);
        Project *p = newProject("p", {"1", "2", "3"});
        Project *target = newProject("q", {});
        const auto shots = p->orderedShots();
        shots[0]->setTags({"night"});
        ShotFilterController filter;
        showOnlyTag(filter, p, "night");
        Recorder ops;
        backend::SyncStatus status;
        // Listens to the SyncStatus and not to the controller: this signal is the way to the
        // window's toast.
        QSignalSpy toasts(&status, &backend::SyncStatus::noticePosted);
        ShotBatchController c(p, &ops);
        c.setFilter(&filter);
        c.setSyncStatus(&status);
        // The bar is up only in manage mode with shots checked, and that decides where a notice
        // goes. Deleting ends the second condition, done() the first.
        c.setManageMode(true);
        c.setSelection(ids(shots));
        if (action == "status") {
            c.applyStatus(ShotStatus::reshoot);
            QVERIFY(c.notice());
        } else if (action == "delete") {
            c.deleteSelected();
        } else {
            c.copySelected(target);
            // Manage mode ends while the copy is still pending, so its notice comes when there is
            // no bar to show it.
            c.done();
            QVERIFY(ops.pendingCopy);
            ops.pendingCopy(3);
        }
        // A row without a toast text expects silence here; the others expect exactly one notice,
        // not one in each place.
        QCOMPARE(toasts.size(), toast.isEmpty() ? 0 : 1);
        if (!toast.isEmpty())
            QCOMPARE(toasts.first().first().toString(), toast);
    }

    // The notice the toast shows is worded anew when the language changes
    // while it shows; once the controller is gone it keeps its last words.
    void toastNoticeFollowsTheLanguage()
    {
        // Declared first, so it runs last and puts the language back even if a check fails
        // halfway.
        const auto restore = qScopeGuard([] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
        Project *p = newProject("p", {"1", "2", "3"});
        const auto shots = p->orderedShots();
        shots[0]->setTags({"night"});
        ShotFilterController filter;
        showOnlyTag(filter, p, "night");
        Recorder ops;
        backend::SyncStatus status;
        // Held by pointer so that the controller can be destroyed before the status that shows its
        // notice.
        auto c = std::make_unique<ShotBatchController>(p, &ops);
        c->setFilter(&filter);
        c->setSyncStatus(&status);
        c->setManageMode(true);
        c->setSelection(ids(shots));
        // The emptied selection takes the bar away, which sends this notice to the status.
        c->deleteSelected();
        QCOMPARE(status.lastNotice(), std::optional<QString>(QStringLiteral("已删除 3 个镜头（2 个被筛选隐藏）")));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QCOMPARE(status.lastNotice(), std::optional<QString>(QStringLiteral("Deleted 3 shots (2 hidden by the filter)")));
        // Nobody is left to word the notice anew, so the switch back to Chinese below must leave
        // the English text in place, and the status must not call on the destroyed controller.
        c.reset();
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QCOMPARE(status.lastNotice(), std::optional<QString>(QStringLiteral("Deleted 3 shots (2 hidden by the filter)")));
    }
};

// A QCoreApplication is enough: it gives the polling checks an event loop, and no window is
// opened.
QTEST_GUILESS_MAIN(TestBatchController)
#include "tst_batchcontroller.moc"
