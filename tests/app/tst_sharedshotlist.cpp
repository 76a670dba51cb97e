// Two people in one shot list (KORVANA_TEST_NEEDS_BACKEND): the
// application's main window (its own shared services, signed in as A) and a
// second signed-in window over services of its own (B), both built by the
// application's factories with the native table, against the local backend.
// Every edit is typed into a cell editor of the table.

#include <QApplication>
#include <QJsonArray>
#include <QJsonValue>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>

#include "app/MainWindowHarness.h"
#include "app/SecondWindow.h"
#include "cloudsync/RelayTestUtil.h"

#include "app/ShotAreaWiring.h"
#include "backend/SyncStatus.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "foundation/UndoManager.h"
#include "model/PermissionLevel.h"
#include "shots/board/BoardController.h"
#include "shots/board/CustomColumnsController.h"
#include "shots/board/ShotListController.h"
#include "shots/board/widgets/ShotBoard.h"
#include "shots/board/widgets/ShotCardPresenter.h"
#include "shots/columns/ShotBatchController.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "ui/controls/StatusChip.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"
#include "window/widgets/SyncStatusView.h"
#include "workspace/widgets/ShotArea.h"

using apptest::MainWindowHarness;
using apptest::SecondWindow;
using apptest::backendShot;
using apptest::backendText;
using apptest::editorText;
using apptest::leaveEditor;
using apptest::openEditor;
using apptest::tableIn;
using model::Shot;
using shots::board::ShotCardPresenter;
using shots::table::NativeShotTable;
using synctest::TestUser;

class TestSharedShotList : public QObject
{
    Q_OBJECT

    // In front of A's shared client (B reaches the backend directly).
    std::unique_ptr<synctest::Relay> m_relayA;
    std::unique_ptr<MainWindowHarness> m_a;
    std::unique_ptr<SecondWindow> m_b;
    // The project of the running test, in each window, and its tables.
    QPointer<model::Project> m_pa;
    QPointer<model::Project> m_pb;
    NativeShotTable *m_ta = nullptr;
    NativeShotTable *m_tb = nullptr;

    Shot *shotA(int i) const { return m_pa->orderedShots().at(i); }
    Shot *shotB(int i) const { return m_pb->orderedShots().at(i); }

    // A has nothing of the shot left to write: no commit waiting, no push.
    static bool settledA(Shot *s)
    {
        return !shots::editing::ShotUndo::instance().hasScheduledCommit(s->remoteId()) && !s->needsSync()
            && !cloudsync::ShotSync::instance().isPushing(s->remoteId());
    }

    window::SyncStatusView *badgeA() const
    {
        for (auto *b : m_a->window->findChildren<window::SyncStatusView *>())
            if (b->isVisible())
                return b;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_relayA = std::make_unique<synctest::Relay>(QUrl(backendtest::api()));
        apptest::sharedApiUrl() = m_relayA->url();
        m_a = std::make_unique<MainWindowHarness>();
        QVERIFY(m_a->showWorkspace());
        m_b = std::make_unique<SecondWindow>(synctest::newUser(this, "list-b"));
        QVERIFY(QTest::qWaitForWindowExposed(m_b->view));
    }

    void cleanupTestCase()
    {
        m_b.reset();
        m_a.reset();
        m_relayA.reset();
    }

    // A project of A's with three shots, shared with B as an editor, open
    // in both tables; A's window is the active one.
    void init()
    {
        const QString name = QStringLiteral("分镜 ") + QString::fromLatin1(QTest::currentTestFunction());
        m_pa = m_a->project(name, {QStringLiteral("路灯"), QStringLiteral("雨伞"), QStringLiteral("背影")});
        backendtest::await(m_a->controller()->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT(!m_pa->needsSync() && settledA(shotA(0)) && settledA(shotA(1)) && settledA(shotA(2)), 20000);
        for (int i = 0; i < 3; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(!backendShot(shotA(i)->remoteId()).isEmpty(), 20000);
        QVERIFY((m_pb = apptest::shareAsEditor(m_pa, *m_b, 3, 20000)));

        m_a->controller()->openProject(m_pa);
        m_a->controller()->setMode(workspace::AuthoringMode::Table);
        m_b->controller()->openProject(m_pb);
        m_b->controller()->setMode(workspace::AuthoringMode::Table);
        QTRY_VERIFY_WITH_TIMEOUT((m_ta = tableIn(m_a->root())) && m_ta->rows()->rowCount() == 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT((m_tb = tableIn(m_b->view)) && m_tb->rows()->rowCount() == 3, 20000);
        m_a->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_a->window));

        // Both listeners hear the backend: a change made there reaches both tables.
        const QUuid id = shotA(2)->remoteId();
        QCOMPARE(synctest::servicePatch(QStringLiteral("shots"), QStringLiteral("id=eq.") + synctest::lower(id),
                                        {{"dialogue", "开场"}}),
                 204);
        QTRY_COMPARE_WITH_TIMEOUT(shotA(2)->dialogue().value_or(QString()), QStringLiteral("开场"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shotB(2)->dialogue().value_or(QString()), QStringLiteral("开场"), 20000);
        // What the set-up left in the status (the new project's first
        // layout push) is not what these tests look at.
        backend::SyncStatus::instance().setLastError(std::nullopt);
        // From here B's changes reach A when the test lets them (as A's
        // listener would, at a moment the test chooses).
        cloudsync::RealtimeSync::instance().setQuietTimeMs(600000);
    }

    void cleanup()
    {
        m_relayA->release();
        if (m_ta)
            m_ta->coordinator()->endEditing();
        if (m_tb)
            m_tb->coordinator()->endEditing();
        cloudsync::RealtimeSync::instance().setQuietTimeMs(700);
        m_a->controller()->setSelectedProject(nullptr);
        m_b->controller()->setSelectedProject(nullptr);
        m_ta = m_tb = nullptr;
    }

    // B's edit of a shot: typed into B's cell editor, on the backend.
    void editInB(const QUuid &id, const QString &column, const QString &keys, const char *field, const QString &value)
    {
        QWidget *eb = openEditor(m_tb, id, column);
        QVERIFY(eb);
        QTest::keyClicks(eb, keys);
        leaveEditor(m_tb, eb);
        QTRY_COMPARE_WITH_TIMEOUT(backendText(id, field), value, 20000);
    }

    // What A's realtime listener does with the changes it gathered.
    void changesReachA()
    {
        backendtest::await(m_a->controller()->handleRealtimeRefresh(false, {m_pa->remoteId()}));
    }

    // B adds to a shot's content; A has the number of that shot open in a
    // cell editor when B's change reaches A; A then writes the number and
    // leaves the cell. A's writes carry only the number: B's content stays
    // on the backend and reaches both screens.
    void editOfOneFieldKeepsAnothersEditOfAnother()
    {
        Shot *a = shotA(0);
        const QUuid id = a->remoteId();
        editInB(id, QStringLiteral("content"), QStringLiteral(" b"), "content", QStringLiteral("路灯 b"));
        QWidget *ea = openEditor(m_ta, id, QStringLiteral("num"));
        QVERIFY(ea);
        changesReachA();

        QTest::keyClicks(ea, QStringLiteral("A"));
        QTest::keyClick(ea, Qt::Key_Escape);
        QTRY_VERIFY(!m_ta->coordinator()->editing());
        QTRY_COMPARE_WITH_TIMEOUT(backendText(id, "shot_number"), QStringLiteral("1A"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(settledA(a), 20000);
        QCOMPARE(backendText(id, "content"), QStringLiteral("路灯 b"));

        changesReachA();
        QTRY_COMPARE_WITH_TIMEOUT(a->content(), QStringLiteral("路灯 b"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shotB(0)->shotNumber(), QStringLiteral("1A"), 20000);
        QCOMPARE(shotB(0)->content(), QStringLiteral("路灯 b"));
        QCOMPARE(backendText(id, "content"), QStringLiteral("路灯 b"));
    }

    // B changes the text that A has open in a cell editor: A's editor keeps
    // its text meanwhile, the badge does not say synced, and once A leaves
    // the cell A's table shows B's text. A's editor is open before B's
    // change is on the backend, so that no read of A's (the set-up's
    // listeners and refreshes still finishing) can take it in before.
    void changeOfTheEditedFieldShowsWhenTheEditorCloses()
    {
        Shot *a = shotA(1);
        const QUuid id = a->remoteId();
        QWidget *ea = openEditor(m_ta, id, QStringLiteral("content"));
        QVERIFY(ea);
        editInB(id, QStringLiteral("content"), QStringLiteral(" dark"), "content", QStringLiteral("雨伞 dark"));
        QVERIFY(m_ta->coordinator()->editing());
        changesReachA();

        QTRY_VERIFY_WITH_TIMEOUT(badgeA() && badgeA()->syncState().kind == window::SyncStatusView::SyncState::Syncing,
                                 20000);
        QCOMPARE(a->content(), QStringLiteral("雨伞"));
        QCOMPARE(editorText(ea), QStringLiteral("雨伞"));

        QTest::keyClick(ea, Qt::Key_Escape);
        QTRY_VERIFY(!m_ta->coordinator()->editing());
        QTRY_COMPARE_WITH_TIMEOUT(a->content(), QStringLiteral("雨伞 dark"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(badgeA()->syncState().kind == window::SyncStatusView::SyncState::Synced, 20000);
        QCOMPARE(backendText(id, "content"), QStringLiteral("雨伞 dark"));
    }

    // A types in a cell while B's change of another field of that shot
    // reaches A: the other field shows at once, A's editor keeps its
    // keyboard focus and text and goes on taking keys; both edits end on
    // the backend and on both screens.
    void editorKeepsFocusAndTextThroughAChangeOfItsShot()
    {
        Shot *a = shotA(2);
        const QUuid id = a->remoteId();
        editInB(id, QStringLiteral("num"), QStringLiteral("B"), "shot_number", QStringLiteral("3B"));
        QWidget *ea = openEditor(m_ta, id, QStringLiteral("content"));
        QVERIFY(ea);
        QTest::keyClicks(ea, QStringLiteral(" far"));
        QTRY_VERIFY_WITH_TIMEOUT(settledA(a), 20000);
        changesReachA();

        QTRY_COMPARE_WITH_TIMEOUT(a->shotNumber(), QStringLiteral("3B"), 20000);
        QVERIFY(m_ta->coordinator()->editing());
        QCOMPARE(QApplication::focusWidget(), ea);
        QCOMPARE(editorText(ea), QStringLiteral("背影 far"));
        QTest::keyClicks(ea, QStringLiteral("!"));
        QCOMPARE(a->content(), QStringLiteral("背影 far!"));
        QTest::keyClick(ea, Qt::Key_Escape);
        QTRY_VERIFY(!m_ta->coordinator()->editing());
        QTRY_COMPARE_WITH_TIMEOUT(backendText(id, "content"), QStringLiteral("背影 far!"), 20000);
        QCOMPARE(backendText(id, "shot_number"), QStringLiteral("3B"));
        QTRY_COMPARE_WITH_TIMEOUT(shotB(2)->content(), QStringLiteral("背影 far!"), 20000);
    }

    // A leaves the number cell of a shot and the commit of that edit (0.7 s
    // after the key) marks the shot again while A's push of the number is
    // still on its way; B's change of the shot's content is on the backend
    // and has not reached A. Every push of A's carries only what A changed:
    // B's content stays on the backend and reaches A.
    void commitDuringOwnPushKeepsAnothersField()
    {
        Shot *a = shotA(1);
        const QUuid id = a->remoteId();
        editInB(id, QStringLiteral("content"), QStringLiteral(" b"), "content", QStringLiteral("雨伞 b"));
        QWidget *ea = openEditor(m_ta, id, QStringLiteral("num"));
        QVERIFY(ea);
        m_relayA->hold();
        QTest::keyClicks(ea, QStringLiteral("A"));
        QTest::keyClick(ea, Qt::Key_Escape);
        QTRY_VERIFY(!m_ta->coordinator()->editing());
        // The number goes up before the edit's commit, the way a refresh's
        // sweep of marked shots sends it (whether a refresh comes first
        // depends on when B's change is announced, so it is started here).
        QVERIFY(shots::editing::ShotUndo::instance().hasScheduledCommit(id));
        cloudsync::ShotSync::instance().push(a);
        QTRY_VERIFY_WITH_TIMEOUT(m_relayA->heldRequests() > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!shots::editing::ShotUndo::instance().hasScheduledCommit(id), 20000);
        QVERIFY(cloudsync::ShotSync::instance().isPushing(id));
        m_relayA->release();

        QTRY_VERIFY_WITH_TIMEOUT(settledA(a), 20000);
        QCOMPARE(backendText(id, "shot_number"), QStringLiteral("2A"));
        QCOMPARE(backendText(id, "content"), QStringLiteral("雨伞 b"));
        changesReachA();
        QTRY_COMPARE_WITH_TIMEOUT(a->content(), QStringLiteral("雨伞 b"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shotB(1)->shotNumber(), QStringLiteral("2A"), 20000);
        QCOMPARE(shotB(1)->content(), QStringLiteral("雨伞 b"));
    }

    // B's cell edit is B's own: it lands on B's undo stack, not on A's, and
    // goes up through B's shot sync as B. (Pushed by A's sync, it was taken
    // there for A's own write, and its realtime change for A's own echo.)
    void secondWindowsCellEditIsItsOwn()
    {
        const QUuid id = shotA(0)->remoteId();
        foundation::UndoManager *undoA = m_a->window->undoManager();
        QVERIFY(undoA);
        undoA->removeAllActions();
        m_b->undo.removeAllActions();
        editInB(id, QStringLiteral("num"), QStringLiteral("B"), "shot_number", QStringLiteral("1B"));
        QVERIFY(m_b->undo.canUndo());
        QVERIFY(!undoA->canUndo());
        const QJsonArray events = synctest::serviceSelect(
            QStringLiteral("activity_events"),
            QStringLiteral("entity_id=eq.") + synctest::lower(id) + QStringLiteral("&kind=eq.shot.updated"));
        QVERIFY(!events.isEmpty());
        for (const QJsonValue &e : events)
            QCOMPARE(e.toObject().value(QLatin1String("actor_id")).toString(), synctest::lower(m_b->user.id()));
        QTRY_COMPARE_WITH_TIMEOUT(shotB(0)->shotNumber(), QStringLiteral("1B"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!shotB(0)->hasUnsyncedChanges(), 20000);
    }

    // B's project, shared with A as an editor: A changes a cell, B takes A's
    // right to edit, A opens the list again (it knows then) and presses
    // Undo: refused with the alert, A's shot and the backend keep A's value.
    // The undo used to write A's old value locally only (the backend refused
    // the push), and A's list differed from everyone else's from then on.
    void undoAfterTheRightIsTakenIsRefused()
    {
        using backendtest::await;
        using synctest::lower;
        const QUuid projectId = QUuid::createUuid();
        const QUuid shotId = QUuid::createUuid();
        await(m_b->user.client->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", lower(projectId)}, {"name", "B 的分镜"}, {"type", "film"}})
                  .execute());
        await(m_b->user.client->from(QStringLiteral("shots"))
                  .insert(QJsonObject{{"id", lower(shotId)}, {"project_id", lower(projectId)}, {"order", 1},
                                      {"shot_number", "1"}, {"content", "画面"}})
                  .execute());
        await(m_b->user.client->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", lower(projectId)}, {"user_id", m_a->userId().toLower()},
                                      {"permission", "editor"}})
                  .execute());
        const auto projectInA = [&]() -> model::Project * {
            const QList<model::Project *> found = m_a->store()->fetch<model::Project>(
                [&](const model::Project *p) { return p->remoteId() == projectId; });
            return found.isEmpty() ? nullptr : found.first();
        };
        await(m_a->controller()->refresh(true));
        model::Project *project = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((project = projectInA()) && project->liveShots().size() == 1, 20000);
        m_a->controller()->openProject(project);
        m_ta = nullptr; // the list of the test's set-up went away
        m_a->controller()->setMode(workspace::AuthoringMode::Table);
        NativeShotTable *table = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((table = tableIn(m_a->root())) && table->rows()->rowCount() == 1, 20000);
        foundation::UndoManager *undoA = m_a->window->undoManager();
        undoA->removeAllActions();
        QWidget *editor = openEditor(table, shotId, QStringLiteral("num"));
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("A"));
        leaveEditor(table, editor);
        QTRY_COMPARE_WITH_TIMEOUT(backendText(shotId, "shot_number"), QStringLiteral("1A"), 20000);
        Shot *shot = project->liveShots().first();
        QTRY_VERIFY_WITH_TIMEOUT(settledA(shot), 20000);
        QVERIFY(undoA->canUndo());

        QCOMPARE(synctest::servicePatch(QStringLiteral("memberships"),
                                        QStringLiteral("project_id=eq.") + lower(projectId)
                                            + QStringLiteral("&user_id=eq.") + m_a->userId().toLower(),
                                        {{"permission", "viewer"}}),
                 204);
        m_a->controller()->setSelectedProject(nullptr);
        m_a->controller()->openProject(project);
        workspace::ShotArea *area = nullptr;
        const std::optional<model::PermissionLevel> viewer = model::PermissionLevel::viewOnly;
        QTRY_VERIFY_WITH_TIMEOUT((area = qobject_cast<workspace::ShotArea *>(m_a->root()->detail()->current()))
                                     && area->controller()->syncedPermission() == viewer,
                                 20000);
        undoA->undo();
        QVERIFY(area->controller()->isNoPermissionShown());
        QCOMPARE(shot->shotNumber(), QStringLiteral("1A"));
        QVERIFY(!shots::editing::ShotUndo::instance().hasScheduledCommit(shotId));
        QVERIFY(!shot->hasUnsyncedChanges());
        QCOMPARE(backendText(shotId, "shot_number"), QStringLiteral("1A"));
        m_a->controller()->setSelectedProject(nullptr);
    }

    // A window undoes and redoes its cell edit after it closed the project
    // and opened it again: the table that made the step was gone, and the
    // undo registered no redo. The second window (one with a shot sync of
    // its own) also lost the registrar its steps hold along with the
    // project's shot list, and its undo used it after it was gone.
    void undoAfterTheProjectClosed_data()
    {
        QTest::addColumn<bool>("second");
        QTest::newRow("main window") << false;
        QTest::newRow("second window") << true;
    }
    void undoAfterTheProjectClosed()
    {
        QFETCH(bool, second);
        window::RootController *c = second ? m_b->controller() : m_a->controller();
        window::RootView *root = second ? m_b->view : m_a->root();
        foundation::UndoManager *undo = second ? &m_b->undo : m_a->window->undoManager();
        model::Project *project = second ? m_pb.data() : m_pa.data();
        Shot *shot = project->orderedShots().at(0);
        const QUuid id = shot->remoteId();
        undo->removeAllActions();
        QWidget *editor = openEditor(second ? m_tb : m_ta, id, QStringLiteral("content"));
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("X"));
        leaveEditor(second ? m_tb : m_ta, editor);
        QTRY_COMPARE_WITH_TIMEOUT(backendText(id, "content"), QStringLiteral("路灯X"), 20000);
        QTRY_VERIFY(undo->canUndo());
        c->setSelectedProject(nullptr);
        (second ? m_tb : m_ta) = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(!tableIn(root) && !root->findChild<workspace::ShotArea *>(), 20000);

        undo->undo();
        QCOMPARE(shot->content(), QStringLiteral("路灯"));
        QTRY_COMPARE_WITH_TIMEOUT(backendText(id, "content"), QStringLiteral("路灯"), 20000);

        c->openProject(project);
        QTRY_VERIFY_WITH_TIMEOUT(((second ? m_tb : m_ta) = tableIn(root)), 20000);
        QVERIFY(undo->canRedo());
        undo->redo();
        QCOMPARE(shot->content(), QStringLiteral("路灯X"));
        QTRY_COMPARE_WITH_TIMEOUT(backendText(id, "content"), QStringLiteral("路灯X"), 20000);
    }

    // B's change of another shot lands right after A's own write to the
    // project (one that changes nothing on the backend, so that no echo
    // of it follows): A's listener takes only A's own writes for echoes,
    // and A's table shows B's change.
    void anothersChangeRightAfterOwnWriteShows()
    {
        cloudsync::RealtimeSync::instance().setQuietTimeMs(700);
        const QUuid mine = shotA(0)->remoteId();
        const QUuid theirs = shotA(1)->remoteId();
        QWidget *eb = openEditor(m_tb, theirs, QStringLiteral("num"));
        QVERIFY(eb);
        QWidget *ea = openEditor(m_ta, mine, QStringLiteral("num"));
        QVERIFY(ea);
        // Both commits go up together, 0.7 s after the keys.
        QTest::keyClicks(eb, QStringLiteral("B"));
        QTest::keyClicks(ea, QStringLiteral("A"));
        QTest::keyClick(ea, Qt::Key_Backspace);
        leaveEditor(m_tb, eb);
        QTest::keyClick(ea, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(backendText(theirs, "shot_number"), QStringLiteral("2B"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(settledA(shotA(0)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shotA(1)->shotNumber(), QStringLiteral("2B"), 20000);
        QCOMPARE(backendText(mine, "shot_number"), QStringLiteral("1"));
    }

    // A, the owner, changes B's level while B's shot list is open: once the
    // change reaches B's store, B's list acts with the new right (asked of
    // the backend again): made a viewer, B's batch delete is refused
    // without touching a shot; made an editor again, B's edit goes through.
    void rightsFollowALevelChangedWhileOpen()
    {
        using synctest::lower;
        auto *areaB = qobject_cast<workspace::ShotArea *>(m_b->view->detail()->current());
        QVERIFY(areaB);
        workspace::ShotAreaController *cb = areaB->controller();
        const std::optional<model::PermissionLevel> editor = model::PermissionLevel::canEdit;
        QTRY_COMPARE_WITH_TIMEOUT(cb->syncedPermission(), editor, 20000);
        const QString membership = QStringLiteral("project_id=eq.") + lower(m_pa->remoteId())
            + QStringLiteral("&user_id=eq.") + lower(m_b->user.id());
        const std::optional<QString> userB = lower(m_b->user.id());

        QCOMPARE(synctest::servicePatch(QStringLiteral("memberships"), membership, {{"permission", "viewer"}}), 204);
        backendtest::await(m_b->controller()->refresh(true));
        QTRY_COMPARE_WITH_TIMEOUT(m_pb->permissionForUser(userB), model::PermissionLevel::viewOnly, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!cb->canEdit() && !cb->canStatus(), 20000);
        cb->setManageMode(true);
        cb->batch()->setSelection({shotB(0)->remoteId()});
        cb->batch()->deleteSelected();
        QVERIFY(cb->isNoPermissionShown());
        QCOMPARE(m_pb->liveShots().size(), 3);
        cb->setNoPermissionShown(false);
        // Select mode, on since before, is left with its button.
        cb->toggleSelectMode();
        QVERIFY(!cb->isManageMode());
        QVERIFY(!cb->isNoPermissionShown());
        cb->toggleSelectMode();
        QVERIFY(!cb->isManageMode());
        QVERIFY(cb->isNoPermissionShown());
        cb->setNoPermissionShown(false);

        QCOMPARE(synctest::servicePatch(QStringLiteral("memberships"), membership, {{"permission", "editor"}}), 204);
        backendtest::await(m_b->controller()->refresh(true));
        QTRY_COMPARE_WITH_TIMEOUT(m_pb->permissionForUser(userB), model::PermissionLevel::canEdit, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(cb->canEdit(), 20000);
        const QUuid id = shotB(1)->remoteId();
        editInB(id, QStringLiteral("content"), QStringLiteral(" b"), "content", QStringLiteral("雨伞 b"));
        QVERIFY(!cb->isNoPermissionShown());
    }

    // The shot area a window shows, once it shows the board.
    static workspace::ShotArea *boardIn(window::RootView *root)
    {
        workspace::ShotArea *area = nullptr;
        (void)QTest::qWaitFor([&] {
            area = root ? qobject_cast<workspace::ShotArea *>(root->detail()->current()) : nullptr;
            return area && area->board() && area->controller()->canEdit();
        }, 20000);
        return area && area->board() ? area : nullptr;
    }

    // The status menu A's table shows, opened on the status cell of A's shot i.
    ui::StatusPicker *openStatusMenuInA(int i)
    {
        shots::table::NativeShotTableCoordinator *c = m_ta->coordinator();
        const int row = c->rowOf(shotA(i)->remoteId());
        if (row < 0 || c->columnIndex(QStringLiteral("col.status")) < 0)
            return nullptr;
        c->activateCell(row, QStringLiteral("col.status"));
        ui::StatusPicker *shown = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                for (ui::StatusPicker *p : w->findChildren<ui::StatusPicker *>())
                    if (p->isVisible())
                        shown = p;
            return shown != nullptr;
        }, 5000);
        return c->isStatusMenuOpen() ? shown : nullptr;
    }

    // A has a shot's status menu open when B sets that shot "已拍": once
    // B's change reaches A, A clicking "待拍", which the menu still ticks,
    // leaves B's status, here and on the backend.
    void tickedStatusPickedAgainKeepsAnothers()
    {
        const QUuid id = shotA(1)->remoteId();
        QCOMPARE(shotA(1)->status(), model::ShotStatus(model::ShotStatus::pending));
        QPointer<ui::StatusPicker> picker = openStatusMenuInA(1);
        QVERIFY(picker);

        QCOMPARE(synctest::servicePatch(QStringLiteral("shots"), QStringLiteral("id=eq.") + synctest::lower(id),
                                        {{"status", "shot"}}),
                 204);
        changesReachA();
        QTRY_COMPARE_WITH_TIMEOUT(shotA(1)->status(), model::ShotStatus(model::ShotStatus::shot), 20000);
        QVERIFY(picker && picker->isVisible());

        QTest::mouseClick(picker, Qt::LeftButton, {},
                          picker->rowRect(int(model::ShotStatus::allCases().indexOf(model::ShotStatus::pending)))
                              .center()
                              .toPoint());
        QTRY_VERIFY(!m_ta->coordinator()->isStatusMenuOpen());
        QCOMPARE(shotA(1)->status(), model::ShotStatus(model::ShotStatus::shot));
        QTRY_VERIFY_WITH_TIMEOUT(settledA(shotA(1)), 20000);
        QCOMPARE(backendText(id, "status"), QStringLiteral("shot"));
    }

    // A has a shot's status menu open when B deletes that shot: once the
    // deletion reaches A, A's menu closes instead of hanging over the row
    // of the shot that took the deleted one's place.
    void statusMenuGoesWithAShotAnotherDeletes()
    {
        cloudsync::RealtimeSync::instance().setQuietTimeMs(700);
        QPointer<ui::StatusPicker> picker = openStatusMenuInA(1);
        QVERIFY(picker);
        m_b->controller()->setMode(workspace::AuthoringMode::Board);
        m_tb = nullptr;
        workspace::ShotArea *areaB = boardIn(m_b->view);
        QVERIFY(areaB);
        areaB->board()->controller()->remove(shotB(1));
        QCOMPARE(m_pb->liveShots().size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(m_pa->liveShots().size(), 2, 20000);
        QTRY_VERIFY(!m_ta->coordinator()->isStatusMenuOpen());
        QTRY_VERIFY(!picker || !picker->isVisible());
    }

    // A has a shot's card pinned (over the board, over the table) when B
    // deletes that shot: once the deletion reaches A, A's card goes with the
    // shot instead of offering its viewer and its download.
    void pinnedCardGoesWithAShotAnotherDeletes_data()
    {
        QTest::addColumn<bool>("board");
        QTest::newRow("board") << true;
        QTest::newRow("table") << false;
    }
    void pinnedCardGoesWithAShotAnotherDeletes()
    {
        QFETCH(bool, board);
        cloudsync::RealtimeSync::instance().setQuietTimeMs(700);
        const QUuid gone = shotA(1)->remoteId();
        ShotCardPresenter *presenter = nullptr;
        if (board) {
            m_a->controller()->setMode(workspace::AuthoringMode::Board);
            m_ta = nullptr; // the board replaces A's table
            workspace::ShotArea *area = boardIn(m_a->root());
            QVERIFY(area);
            presenter = area->board()->cardPresenter();
            area->board()->controller()->openCard(shotA(1));
        } else {
            presenter = m_ta->findChild<ShotCardPresenter *>();
            QVERIFY(presenter);
            m_a->controller()->setSelectedShot(shotA(1));
            QTRY_VERIFY(m_ta->coordinator()->selectedId() == std::optional<QUuid>(gone));
            QVERIFY(m_ta->coordinator()->toggleShotCard());
        }
        QTRY_VERIFY(presenter->isShown());
        QCOMPARE(presenter->shotId(), std::optional<QUuid>(gone));
        QCOMPARE(presenter->mode(), ShotCardPresenter::Mode::Pinned);

        m_b->controller()->setMode(workspace::AuthoringMode::Board);
        m_tb = nullptr;
        workspace::ShotArea *areaB = boardIn(m_b->view);
        QVERIFY(areaB);
        areaB->board()->controller()->remove(shotB(1));
        QCOMPARE(m_pb->liveShots().size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(m_pa->liveShots().size(), 2, 20000);
        QTRY_VERIFY(!presenter->isShown());
        QCOMPARE(presenter->shotId(), std::nullopt);
    }

    // A has the right-click menu of a shot open (of a card on the board, of
    // a row of the table) when B deletes that shot: once the deletion
    // reaches A, the menu goes with the shot. It stayed open, and its rows
    // opened a card (which then stayed), the comments or the card image of
    // a shot that was gone.
    void shotMenuGoesWithAShotAnotherDeletes_data()
    {
        QTest::addColumn<bool>("board");
        QTest::newRow("board") << true;
        QTest::newRow("table") << false;
    }
    void shotMenuGoesWithAShotAnotherDeletes()
    {
        QFETCH(bool, board);
        cloudsync::RealtimeSync::instance().setQuietTimeMs(700);
        std::function<bool()> menuOpen;
        if (board) {
            m_a->controller()->setMode(workspace::AuthoringMode::Board);
            m_ta = nullptr; // the board replaces A's table
            workspace::ShotArea *area = boardIn(m_a->root());
            QVERIFY(area);
            shots::board::BoardGrid *grid = area->board()->grid();
            QTRY_VERIFY(grid->isVisible() && grid->geometry().cardHeight > 0);
            QCOMPARE(area->board()->controller()->shots().at(1), shotA(1));
            const QPoint at = grid->cardRect(1).center().toPoint() - QPoint(0, grid->verticalScrollBar()->value());
            QTest::mousePress(grid->viewport(), Qt::RightButton, {}, at);
            menuOpen = [grid] { return grid->menu()->root() && grid->menu()->root()->isOpen(); };
        } else {
            QCOMPARE(m_ta->coordinator()->shot(1), shotA(1));
            m_ta->coordinator()->showRowMenu(1, std::nullopt);
            QPointer<NativeShotTable> table(m_ta);
            menuOpen = [table] { return table && table->view()->isMenuOpen(); };
        }
        QTRY_VERIFY(menuOpen());

        m_b->controller()->setMode(workspace::AuthoringMode::Board);
        m_tb = nullptr;
        workspace::ShotArea *areaB = boardIn(m_b->view);
        QVERIFY(areaB);
        areaB->board()->controller()->remove(shotB(1));
        QCOMPARE(m_pb->liveShots().size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(m_pa->liveShots().size(), 2, 20000);
        QTRY_VERIFY(!menuOpen());
    }

    // A has the header menu of a custom column open when another member
    // deletes the column: once the deletion reaches A, the menu goes with
    // the column. It stayed open, and its rows would still pin, hide or
    // rename a column that was gone.
    void headerMenuGoesWithAColumnAnotherDeletes()
    {
        const QString filter = QStringLiteral("id=eq.") + synctest::lower(m_pa->remoteId());
        QJsonObject column{{"id", "k1"}, {"name", QStringLiteral("机位")}, {"type", "text"}};
        QCOMPARE(synctest::servicePatch(QStringLiteral("projects"), filter, {{"custom_columns", QJsonArray{column}}}),
                 204);
        const QString id = QStringLiteral("custom:k1");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                changesReachA();
                return m_ta->coordinator()->columnIndex(id) >= 0;
            }(),
            20000);
        m_ta->coordinator()->showHeaderMenu(m_ta->coordinator()->columnIndex(id));
        QPointer<NativeShotTable> table(m_ta);
        QTRY_VERIFY(table->view()->isMenuOpen());

        column.insert(QStringLiteral("deleted"), true);
        QCOMPARE(synctest::servicePatch(QStringLiteral("projects"), filter, {{"custom_columns", QJsonArray{column}}}),
                 204);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                changesReachA();
                return table->coordinator()->columnIndex(id) < 0;
            }(),
            20000);
        QTRY_VERIFY(!table->view()->isMenuOpen());
    }

    // A adds a custom column and names it while the column's first push is
    // still out, then leaves the project: the name still reaches the
    // backend, and A's project takes another member's column change again.
    // The name stayed on A's machine alone, and the project took no other
    // member's columns until the application started again.
    void columnNamedJustBeforeTheProjectCloses()
    {
        shots::board::ShotListController *list = m_a->controller()->openShotList();
        QVERIFY(list && list->project() == m_pa);
        shots::board::CustomColumnsController *columns = list->customColumns();
        m_relayA->holdAnswer(QStringLiteral("rpc/set_project_custom_columns"));
        columns->addColumn(QStringLiteral("text"));
        QTRY_COMPARE_WITH_TIMEOUT(m_relayA->answersArrived(), 1, 20000);
        const QString id = m_pa->activeCustomColumns().first().id;
        columns->rename(id, QStringLiteral("机位"));
        QVERIFY(columns->isPushing());
        m_ta = nullptr; // the table goes with the project
        QPointer<shots::board::ShotListController> closed(list);
        m_a->controller()->setSelectedProject(nullptr);
        QTRY_VERIFY(!closed);
        m_relayA->releaseAnswers();

        const QString filter = QStringLiteral("id=eq.") + synctest::lower(m_pa->remoteId());
        const auto storedName = [&filter] {
            const QJsonArray rows = synctest::serviceSelect(QStringLiteral("projects"), filter);
            const QJsonArray stored = rows.isEmpty() ? QJsonArray()
                                                     : rows.first().toObject().value(QLatin1String("custom_columns")).toArray();
            return stored.size() == 1 ? stored.first().toObject().value(QLatin1String("name")).toString() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(storedName(), QStringLiteral("机位"), 20000);

        // Another member names the column anew; A's next pull brings it.
        QJsonObject renamed{{"id", id}, {"name", QStringLiteral("机位 B")}, {"type", "text"}};
        QCOMPARE(synctest::servicePatch(QStringLiteral("projects"), filter,
                                        {{"custom_columns", QJsonArray{renamed}}}),
                 204);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                changesReachA();
                const auto active = m_pa->activeCustomColumns();
                return active.size() == 1 && active.first().name == QStringLiteral("机位 B");
            }(),
            20000);
    }

    // A project made on this machine whose push did not get through (the
    // backend answered it with a failure) is open in A's table when the
    // backend takes requests again, and A adds a custom column: the project
    // goes up first, then its column. The column was refused for want of a
    // membership, taken away again, and A was told of a missing right.
    void columnOfAProjectTheBackendDoesNotHaveYet()
    {
        m_relayA->answerInstead(QStringLiteral("rpc/upsert_project"),
                                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                                "Content-Length: 2\r\nConnection: close\r\n\r\n{}",
                                1000);
        QPointer<model::Project> fresh = m_a->project(QStringLiteral("新片"), {QStringLiteral("开门")});
        m_ta = nullptr; // the new project's table replaces A's
        m_a->controller()->openProject(fresh);
        m_a->controller()->setMode(workspace::AuthoringMode::Table);
        shots::board::ShotListController *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = m_a->controller()->openShotList()) && list->project() == fresh, 20000);
        // The table's first layout push tried to take the project up and
        // failed with it.
        QSignalSpy layoutSaved(list->layout(), &shots::columns::ColumnLayoutController::saved);
        QVERIFY(layoutSaved.wait(20000));
        QCOMPARE(layoutSaved.first().first().toBool(), false);
        QVERIFY(fresh->needsSync());
        QVERIFY(synctest::serviceSelect(QStringLiteral("projects"),
                                        QStringLiteral("id=eq.") + synctest::lower(fresh->remoteId()))
                    .isEmpty());

        m_relayA->answerInstead(QString(), QByteArray(), 0);
        shots::board::CustomColumnsController *columns = list->customColumns();
        QSignalSpy settled(columns, &shots::board::CustomColumnsController::pushesSettled);
        columns->addColumn(QStringLiteral("text"));
        QVERIFY(settled.wait(30000));
        QCOMPARE(columns->error(), std::nullopt);
        QCOMPARE(fresh->activeCustomColumns().size(), 1);
        const QJsonArray rows = synctest::serviceSelect(QStringLiteral("projects"),
                                                        QStringLiteral("id=eq.") + synctest::lower(fresh->remoteId()));
        QCOMPARE(rows.size(), 1);
        const QJsonArray stored = rows.first().toObject().value(QLatin1String("custom_columns")).toArray();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().toObject().value(QLatin1String("id")).toString(), fresh->activeCustomColumns().first().id);
    }
};

QTEST_MAIN(TestSharedShotList)
#include "tst_sharedshotlist.moc"
