/*
 * Drives a ShotAreaController without a window, on a real store in a temporary file. Before each
 * test or data row init() builds the store, the settings, the undo helper and a project with three
 * shots; makeArea() then ties a controller to them through coroutine hooks that record what they
 * are given. Where rights matter, a test first waits for the permission answer. Changes go through
 * the controllers, and the checks read the model, the recorded pushes and saves, the undo manager
 * and the no-permission flag. cleanup() takes the objects down before the things they point to.
 */
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "support/ManualDelays.h"
#include "shots/columns/ColumnLayoutController.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/CustomColumnSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Async.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/UndoManager.h"
#include "model/ModelSchema.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/board/BoardController.h"
#include "shots/board/CommentCounts.h"
#include "shots/board/CustomColumnsController.h"
#include "shots/columns/ShotFilterController.h"
#include "shots/columns/ShotFilterState.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"
#include "workspace/ShotAreaController.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace workspace;
using namespace shots::board;
using model::PermissionLevel;
using model::ProjectCustomColumn;
using model::Shot;
using model::ShotStatus;

namespace {

// Suspends the calling coroutine on a timer, which QCoro makes awaitable. The timer lives in the
// coroutine's frame and so lasts until it fires; the event loop has to run for the coroutine to go
// on.
QCoro::Task<> sleepMs(int ms)
{
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
}

// Makes a column with a fresh lower-case id. A select column gets an empty option list while other
// types get none at all, the same distinction the controller keeps for columns it adds.
ProjectCustomColumn column(const QString &name, bool deleted = false, const QString &type = QStringLiteral("text"))
{
    ProjectCustomColumn c;
    c.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.name = name;
    c.type = type;
    if (deleted)
        c.deleted = true;
    if (type == QLatin1String("select"))
        c.options = QList<ProjectCustomColumn::Option>();
    return c;
}

// Turns a menu into a list that can be compared in one go. A divider takes a place of its own, so
// a position in the list is also the index into rows. Submenus are not entered.
QStringList titles(const QList<MenuRow> &rows)
{
    QStringList out;
    for (const MenuRow &r : rows)
        out << (r.kind == MenuRow::Kind::Divider ? QStringLiteral("—") : r.title);
    return out;
}

} // namespace

// The shot area's rules without widgets: refusals per permission level, the
// add-shot command, the mode switch, the custom columns (names, limit, undo,
// serialised pushes and rollback, options from a cell), the exact menus of
// the table and the board, the board's selection bar and the layout push of
// quick toggles. The backend is replaced by the area's
// service hooks; the shot sync points at a closed port (pushes fail quietly).
class TestShotArea : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The sync holds a plain pointer to the client, and the undo helper one to the sync. They are
    // built in this order and have to go in the reverse one.
    std::unique_ptr<backend::client::BackendClient> m_client;
    backend::SyncStatus m_status;
    std::unique_ptr<cloudsync::ShotSync> m_sync;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<shots::editing::ShotUndo> m_undo;
    std::unique_ptr<foundation::Settings> m_settings;
    // Belongs to the test object and not to an area, so steps recorded through one controller can
    // be undone after another has taken its place.
    foundation::UndoManager m_manager;
    // Plain pointers to model objects of the current store; both this and m_shots are filled again
    // by init().
    model::Project *m_project = nullptr;
    QList<Shot *> m_shots;
    // The controller reads and writes the mode and the selection through bindings to these two
    // members, so a test can look at them directly.
    workspace::AuthoringMode m_mode = workspace::AuthoringMode::Table;
    QPointer<Shot> m_selected;
    // Counts up over the whole run and is never set back, so that each test and data row opens
    // files of its own in the shared directory.
    int m_files = 0;

    // Pushes of custom columns: each waits `pushDelay` ms, then fails when
    // the list has a column named "refuse".
    int m_pushDelay = 0;
    // One entry for each call of the push hook, recorded when the push starts and not when it
    // ends. A refused push is therefore in the list too.
    QList<QList<ProjectCustomColumn>> m_pushed;
    QList<std::optional<QList<ProjectCustomColumn>>> m_pushedBases;
    // The running count goes up at the start of a push and down before it ends. Its highest value
    // shows whether two pushes ever overlapped.
    int m_pushesRunning = 0;
    int m_maxPushesRunning = 0;

    // The level the backend answers from now on (none: the area's own).
    std::optional<PermissionLevel> m_fetchedLevel;

    // Layout saves.
    int m_layoutSaves = 0;
    // The layout of the latest save; a test can see from it which state went out, not just that
    // something did.
    std::optional<cloudsync::ShotTableLayoutPreferences> m_lastSaved;

    // Builds and starts a controller on the current project. The level is what the backend would
    // answer. A given user id implies a session; signedIn alone makes one for a random user, and
    // with neither the session hook stays unset.
    std::unique_ptr<ShotAreaController> makeArea(PermissionLevel level, bool signedIn = false,
                                                 std::optional<QUuid> signedInAs = std::nullopt)
    {
        ShotAreaServices s;
        // The level is looked up when the hook is called and not when the area is built, so a test
        // can set m_fetchedLevel later and have a restarted area see another answer.
        s.fetchPermission = [this, level](model::Project *) -> QCoro::Task<PermissionLevel> {
            co_return m_fetchedLevel.value_or(level);
        };
        const QUuid user = signedInAs.value_or(QUuid::createUuid());
        if (signedIn || signedInAs)
            s.session = [user]() -> std::optional<AreaSession> { return AreaSession{user, "a", "r"}; };
        shots::columns::LayoutStorage storage;
        storage.fetch = [](QUuid) -> QCoro::Task<std::optional<cloudsync::ShotTableLayoutPreferences>> {
            co_return std::nullopt;
        };
        storage.save = [this](QUuid, cloudsync::ShotTableLayoutPreferences p) -> QCoro::Task<> {
            ++m_layoutSaves;
            m_lastSaved = p;
            co_return;
        };
        s.layoutStorage = storage;
        s.pushColumns = [this](QList<ProjectCustomColumn> columns, model::Project *,
                               store::Store *, std::optional<QList<ProjectCustomColumn>> base) -> QCoro::Task<> {
            // Counted and recorded before any waiting, so a test can see a push while it is under
            // way.
            ++m_pushesRunning;
            m_maxPushesRunning = std::max(m_maxPushesRunning, m_pushesRunning);
            m_pushed.append(columns);
            m_pushedBases.append(base);
            // Copied at the start, so that a change of m_pushDelay applies to later pushes and not
            // to the one already running.
            const int delay = m_pushDelay;
            if (delay > 0)
                co_await sleepMs(delay);
            // Has to come before the checks that throw. Otherwise a refused push would count as
            // running for the rest of the test.
            --m_pushesRunning;
            // The outcome depends on the list that was sent: a live column named "refuse" makes
            // the push fail, one named "cancel" ends it as cancelled. Deleted columns with these
            // names do no harm.
            for (const auto &c : columns) {
                if (c.name == QLatin1String("refuse") && !c.isDeleted())
                    throw std::runtime_error("列名不允许");
                if (c.name == QLatin1String("cancel") && !c.isDeleted())
                    throw foundation::CancelledError();
            }
        };
        s.undo = m_undo.get();
        s.settings = m_settings.get();
        ShotAreaParams p;
        p.project = m_project;
        p.context = m_store.get();
        // The bindings point at members of the test object, which outlives every area made here.
        p.mode = ui::Binding<workspace::AuthoringMode>::to(&m_mode);
        p.selectedShot = ui::Binding<QPointer<Shot>>::to(&m_selected);
        auto area = std::make_unique<ShotAreaController>(std::move(p), std::move(s));
        // The manager is handed over before start(), so the area works with the test's manager
        // from its first moment.
        area->setUndoManager(&m_manager);
        area->start();
        return area;
    }
    // Runs the event loop until the fetched level has reached the controller, for at most five
    // seconds. Checks of refusals made earlier could meet rights from before the answer.
    static bool waitForLevel(ShotAreaController &area, PermissionLevel level)
    {
        return QTest::qWaitFor([&] { return area.syncedPermission() == level; }, 5000);
    }
    QList<ProjectCustomColumn> active() const { return m_project->activeCustomColumns(); }

private slots:
    // Menu titles, alerts and undo names are compared with Simplified Chinese texts. Tests that
    // change the language put this one back themselves, as cleanup() here does not.
    void initTestCase()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }
    // Also runs before each data row, so no row sees the shots, files or recorded pushes of the
    // one before.
    void init()
    {
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        m_client = std::make_unique<backend::client::BackendClient>(c);
        m_sync = std::make_unique<cloudsync::ShotSync>(m_client.get(), &m_status);
        // Pushes of shots fail here, and each failure may be tried again. One millisecond between
        // the tries keeps the wait in cleanup() short.
        m_sync->setRetryDelay(std::chrono::milliseconds(1));
        m_store = std::make_unique<store::Store>();
        // The counter goes up here and is used again for the settings file, so store and settings
        // of one test carry the same number.
        QVERIFY(!model::openModelStore(*m_store, m_dir.filePath(QStringLiteral("s%1.sqlite").arg(++m_files))));
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(QStringLiteral("d%1.json").arg(m_files)));
        m_project = new model::Project(QStringLiteral("P"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QString(), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
        m_store->insert(m_project);
        m_shots.clear();
        // Order and shot number both run from 1 to 3. The checks on counts and positions start
        // from these three live shots.
        for (int i = 1; i <= 3; ++i) {
            auto *s = new Shot({.order = i, .shotNumber = QString::number(i), .content = QStringLiteral("画面")});
            s->setProject(m_project);
            m_store->insert(s);
            m_shots << s;
        }
        // Saved before a test begins, so that the fixture is in the file and later changes come on
        // top of it.
        QVERIFY(!m_store->save());
        m_undo = std::make_unique<shots::editing::ShotUndo>(m_sync.get());
        m_mode = workspace::AuthoringMode::Table;
        m_selected = nullptr;
        m_pushDelay = 0;
        m_pushed.clear();
        m_pushedBases.clear();
        // Pushes are counted from zero for each test, which is what lets the tests compare exact
        // numbers of calls.
        m_pushesRunning = m_maxPushesRunning = 0;
        m_layoutSaves = 0;
        m_lastSaved.reset();
        // Without this, a level set by an earlier row would win over the one passed to makeArea().
        m_fetchedLevel.reset();
    }
    // The test function has returned, so its area is gone already. What is left are tasks of the
    // undo helper and the shared objects.
    void cleanup()
    {
        // Running tasks still use the sync and the client behind it. They are given up to 20
        // seconds to end before those objects are destroyed.
        if (m_undo && m_undo->runningTasks() > 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_undo->runningTasks(), 0, 20000);
        // The recorded steps may refer to the undo helper and the shots, so they go before both.
        // The resets that follow run from user to used: undo, sync, then store, and the client
        // after the sync that points to it.
        m_manager.removeAllActions();
        m_undo.reset();
        m_sync.reset();
        m_store.reset();
        m_client.reset();
        m_settings.reset();
    }

    // ---- permission and refusals

    void refusals_data()
    {
        // Levels are kept as int in the table and turned back through PermissionLevel::Value in
        // the test. The message differs by level, because a status member still has something they
        // may change.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("mayStatus");
        QTest::newRow("viewer") << int(PermissionLevel::viewOnly)
                                << QStringLiteral("你在这个项目里是「仅查看」权限，可以浏览但不能新增或修改镜头内容。"
                                                  "如需编辑，请联系项目所有者调整权限。")
                                << false;
        QTest::newRow("status") << int(PermissionLevel::canChangeStatus)
                                << QStringLiteral("你在这个项目里是「可改状态」权限，可以修改镜头拍摄状态，但不能新增或"
                                                  "修改镜头内容。如需编辑，请联系项目所有者调整权限。")
                                << true;
    }
    void refusals()
    {
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(bool, mayStatus);
        auto area = makeArea(PermissionLevel(PermissionLevel::Value(level)));
        QVERIFY(waitForLevel(*area, PermissionLevel(PermissionLevel::Value(level))));
        QVERIFY(!area->canEdit());
        // The two levels differ in this right alone; neither may edit.
        QCOMPARE(area->canStatus(), mayStatus);

        // The add-shot button and the menu command: the alert, no shot, nothing posted.
        int posted = 0;
        QObject ctx; // ends the subscription with the test function
        foundation::NotificationBus::instance().subscribe(
            QStringLiteral("kv.table.focusContent"), &ctx, [&](const foundation::Notification &) { ++posted; });
        // The refusal shows within the call. Three things are checked after it: the alert, the
        // unchanged shots and the focus notification that must not be sent.
        area->addShot();
        QVERIFY(area->isNoPermissionShown());
        QCOMPARE(ShotAreaController::noPermissionTitle(), QStringLiteral("没有编辑权限"));
        QCOMPARE(area->noPermissionMessage(), message);
        // The alert is lowered after each refusal, so that the next check sees a new one and not
        // this one still standing.
        area->setNoPermissionShown(false);
        // The menu command reaches the area over the bus and is handled before post() returns, as
        // the check on the next line needs.
        foundation::NotificationBus::instance().post(QStringLiteral("kvAddShot"));
        QVERIFY(area->isNoPermissionShown());
        QCOMPARE(m_project->liveShots().size(), 3);
        QCOMPARE(posted, 0);
        area->setNoPermissionShown(false);

        // Select mode: refused for viewers only.
        area->toggleSelectMode();
        // Select mode serves the status change of several shots as well, so a status member gets
        // in and a viewer meets the alert.
        QCOMPARE(area->isManageMode(), mayStatus);
        QCOMPARE(area->isNoPermissionShown(), !mayStatus);
        area->setNoPermissionShown(false);

        // Custom columns: the alert, the list unchanged.
        area->customColumns()->addColumn(QStringLiteral("text"));
        QVERIFY(area->isNoPermissionShown());
        QVERIFY(m_project->customColumns().isEmpty());
        QVERIFY(!area->customColumns()->createOption(QStringLiteral("x"), QStringLiteral("y")));
        // A refused change must not reach the push hook either, not even with an unchanged list.
        QVERIFY(m_pushed.isEmpty());
    }

    // The refusal of a change to the columns and the column limit speak of
    // the project as the rest of the interface does: in Traditional Chinese
    // 專案 (項目 reads as an item there), with the level's own name 僅檢視.
    void columnRefusalTexts_data()
    {
        // Each row holds a language with three texts: the refusal for a viewer, the one for a
        // status member, and the message of the column limit.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("limit");
        QTest::newRow("zh-Hans") << int(foundation::AppLanguage::Simplified)
                                 << QStringLiteral("你在这个项目里是「仅查看」权限，可以浏览但不能新增或修改镜头内容。"
                                                   "如需编辑，请联系项目所有者调整权限。")
                                 << QStringLiteral("你在这个项目里是「可改状态」权限，可以修改镜头拍摄状态，但不能新增或"
                                                   "修改镜头内容。如需编辑，请联系项目所有者调整权限。")
                                 << QStringLiteral("每个项目最多 10 个自定义列。");
        QTest::newRow("zh-Hant") << int(foundation::AppLanguage::Traditional)
                                 << QStringLiteral("你在這個專案裡是「僅檢視」權限，可以瀏覽但不能新增或修改鏡頭內容。"
                                                   "如需編輯，請聯絡專案擁有者調整權限。")
                                 << QStringLiteral("你在這個專案裡是「可改狀態」權限，可以修改鏡頭拍攝狀態，但不能新增或"
                                                   "修改鏡頭內容。如需編輯，請聯絡專案擁有者調整權限。")
                                 << QStringLiteral("每個專案最多 10 個自訂欄。");
    }
    void columnRefusalTexts()
    {
        QFETCH(int, language);
        QFETCH(QString, viewer);
        QFETCH(QString, status);
        QFETCH(QString, limit);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        // Runs on every way out of the function, including a failed QVERIFY, which returns early.
        // Without it the tests after this one would compare Simplified texts with Traditional
        // ones.
        auto restore = qScopeGuard([] {
            foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        });
        // Both levels are tried on the same project. The refused call adds no column, so the
        // second round starts from the same empty list as the first.
        for (const auto &[level, message] : {std::pair{PermissionLevel::viewOnly, viewer},
                                             std::pair{PermissionLevel::canChangeStatus, status}}) {
            auto area = makeArea(PermissionLevel(level));
            QVERIFY(waitForLevel(*area, PermissionLevel(level)));
            area->customColumns()->addColumn(QStringLiteral("text"));
            QVERIFY(area->isNoPermissionShown());
            QCOMPARE(area->noPermissionMessage(), message);
        }
        // Ten live columns are the limit, so the next one is turned down. This needs an editor: a
        // lower level would be refused for its right first, and the limit would never be reached.
        QList<ProjectCustomColumn> ten;
        for (int i = 0; i < 10; ++i)
            ten << column(QStringLiteral("c%1").arg(i));
        m_project->setCustomColumns(ten);
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        area->customColumns()->addColumn(QStringLiteral("text"));
        QCOMPARE(area->customColumns()->error(), std::optional<QString>(limit));
    }

    // Steps taken while the user could edit, undone after the right was
    // taken away (the project opened again knows it): refused with the
    // alert and nothing changed, as every other change would be. A status
    // step stays with the right to change statuses.
    void undoAfterTheRightIsLost_data()
    {
        // The step says what is done while the user may edit, the level is the right held
        // afterwards. The pairs of rows for status and column differ in the level alone.
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("refused");
        QTest::newRow("delete, now status only") << "delete" << int(PermissionLevel::canChangeStatus) << true;
        QTest::newRow("status, now viewer") << "status" << int(PermissionLevel::viewOnly) << true;
        QTest::newRow("status, now status only") << "status" << int(PermissionLevel::canChangeStatus) << false;
        QTest::newRow("column added, now viewer") << "column" << int(PermissionLevel::viewOnly) << true;
        QTest::newRow("column added, still editor") << "column" << int(PermissionLevel::canEdit) << false;
    }
    void undoAfterTheRightIsLost()
    {
        QFETCH(QString, step);
        QFETCH(int, level);
        QFETCH(bool, refused);
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        // Status and delete go through the area's undo helper, the column through its own
        // controller. All three have to end up in the one undo manager.
        if (step == QLatin1String("status"))
            area->undo().setStatus(m_shots[0], ShotStatus::shot, m_store.get());
        else if (step == QLatin1String("delete"))
            area->undo().deleteShots({m_shots[0]}, m_store.get());
        else
            area->customColumns()->addColumn(QStringLiteral("text"));
        QVERIFY(m_manager.canUndo());
        // Waits for the add to go out and finish. The push count is then exactly 1, which the
        // checks after the undo build on, and no push is left running when the area is destroyed.
        if (step == QLatin1String("column")) {
            QCOMPARE(active().size(), 1);
            QTRY_COMPARE(m_pushed.size(), 1);
            QTRY_COMPARE(m_pushesRunning, 0);
        }
        // The controller goes, but its step stays in m_manager. The undo below thus runs a step
        // whose area no longer exists, under the rights of the next one.
        area.reset();

        const PermissionLevel now{PermissionLevel::Value(level)};
        auto again = makeArea(now);
        QVERIFY(waitForLevel(*again, now));
        m_manager.undo();
        // The refusal has to show on the area that is open now, not on the one the step was made
        // in.
        QCOMPARE(again->isNoPermissionShown(), refused);
        if (step == QLatin1String("status")) {
            // The shot was set to shot before, and its status at the start is pending. A refused
            // undo leaves the first, an accepted one brings back the second.
            QCOMPARE(m_shots[0]->status(), refused ? ShotStatus(ShotStatus::shot) : ShotStatus(ShotStatus::pending));
        } else if (step == QLatin1String("delete")) {
            // One of the three shots was deleted: 2 while the undo is refused, 3 once it has
            // worked.
            QCOMPARE(m_project->liveShots().size(), refused ? 2 : 3);
        } else {
            // Refused: the column stays and nothing goes to the backend.
            QCOMPARE(active().size(), refused ? 1 : 0);
            // The one push is the add from before. An undo that is allowed sends the list again,
            // with the column marked as deleted, and makes it two.
            if (refused)
                QCOMPARE(m_pushed.size(), 1);
            else
                QTRY_COMPARE(m_pushed.size(), 2);
            // A refused undo must not leave something to redo, as nothing was undone.
            QCOMPARE(m_manager.canRedo(), !refused);
        }
    }

    // A step of a project the user left for another one, undone after the
    // owner lowered the user's level there (the store holds the new level):
    // refused with the alert, the shot as it is, as in the project itself.
    void undoOfAnotherProjectAfterTheRightIsLost_data()
    {
        // Here the level belongs to the project the step was made in. The project that is open at
        // the time of the undo stays fully editable in all rows.
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("statusStep");
        QTest::addColumn<bool>("refused");
        QTest::newRow("delete, now viewer") << int(PermissionLevel::viewOnly) << false << true;
        QTest::newRow("delete, now status only") << int(PermissionLevel::canChangeStatus) << false << true;
        QTest::newRow("status, now viewer") << int(PermissionLevel::viewOnly) << true << true;
        QTest::newRow("status, now status only") << int(PermissionLevel::canChangeStatus) << true << false;
        QTest::newRow("delete, still editor") << int(PermissionLevel::canEdit) << false << false;
    }
    void undoOfAnotherProjectAfterTheRightIsLost()
    {
        QFETCH(int, level);
        QFETCH(bool, statusStep);
        QFETCH(bool, refused);
        const QUuid user = QUuid::createUuid();
        model::Project *first = m_project;
        // Someone else owns the first project, so the user's right there has to come from the
        // membership and not from being the owner.
        first->setOwnerId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // The member's id is stored in capitals while QUuid writes small letters. The lookup has
        // to match the two all the same, or the membership would not be found.
        auto *membership = new model::Membership(QUuid::createUuid(), user.toString(QUuid::WithoutBraces).toUpper(),
                                                 QStringLiteral("A"), std::nullopt, model::RoleTag(), std::nullopt,
                                                 PermissionLevel::canEdit, QDateTime::currentDateTimeUtc());
        membership->setProject(first);
        m_store->insert(membership);
        QVERIFY(!m_store->save());

        // The session is for the same user id as the membership, which lets the level in the store
        // be found for this person.
        auto area = makeArea(PermissionLevel::canEdit, true, user);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        if (statusStep)
            area->undo().setStatus(m_shots[0], ShotStatus::shot, m_store.get());
        else
            area->undo().deleteShots({m_shots[0]}, m_store.get());
        QVERIFY(m_manager.canUndo());
        // Leaving the project: the area goes, the step stays in the manager.
        area.reset();

        // Another project of the user's own is open when the level changes.
        auto *second = new model::Project(QStringLiteral("Q"), model::ProjectType::film,
                                          model::ProjectOrientation::landscape, QString(), std::nullopt,
                                          QDateTime::currentDateTimeUtc());
        m_store->insert(second);
        QVERIFY(!m_store->save());
        // makeArea() reads m_project, so the member points to the second project for that one call
        // and is put back right after it.
        m_project = second;
        auto other = makeArea(PermissionLevel::canEdit, true, user);
        m_project = first;
        QVERIFY(waitForLevel(*other, PermissionLevel::canEdit));
        // Changed in the model after the second area has its own answer. No permission is fetched
        // for the first project, so the undo has to read the membership itself.
        membership->setPermission(PermissionLevel(PermissionLevel::Value(level)));

        m_manager.undo();
        // The open area has the right to edit, so judging the step by that area's level would let
        // it through. The refusal has to come from the step's own project.
        QCOMPARE(other->isNoPermissionShown(), refused);
        if (statusStep)
            QCOMPARE(m_shots[0]->status(), refused ? ShotStatus(ShotStatus::shot) : ShotStatus(ShotStatus::pending));
        else
            QCOMPARE(first->liveShots().size(), refused ? 2 : 3);
        QCOMPARE(m_manager.canRedo(), !refused);
    }

    void addShotCommandFollowsTheMode()
    {
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        // Gathers the ids sent with the focus request, so that both their number and the shot they
        // name can be checked.
        QList<QVariant> focused;
        QObject ctx; // ends the subscription with the test function
        foundation::NotificationBus::instance().subscribe(
            QStringLiteral("kv.table.focusContent"), &ctx,
            [&](const foundation::Notification &n) { focused << n.object; });
        foundation::NotificationBus::instance().post(QStringLiteral("kvAddShot"));
        QCOMPARE(m_project->liveShots().size(), 4);
        QCOMPARE(focused.size(), 1);
        // The new shot goes to the end, and the request names it by its remote id so that the
        // table can put the cursor into its content.
        QCOMPARE(focused.first().value<QUuid>(), m_project->orderedShots().last()->remoteId());
        QVERIFY(m_selected.isNull()); // the selection is left alone

        area->selectMode(workspace::AuthoringMode::Board);
        // The command works on the board as in the table, although the board shows no add button:
        // 4 shots become 5.
        foundation::NotificationBus::instance().post(QStringLiteral("kvAddShot"));
        QCOMPARE(m_project->liveShots().size(), 5);
        QVERIFY(!area->showsAddShotButton());
        QVERIFY(area->showsToolbar());

        // These modes have no shot list to add to. The command is ignored without a shot, and the
        // count stays at 5 for all three.
        for (auto m : {workspace::AuthoringMode::Schedule, workspace::AuthoringMode::CallSheet,
                       workspace::AuthoringMode::IdeaBoard}) {
            area->selectMode(m);
            foundation::NotificationBus::instance().post(QStringLiteral("kvAddShot"));
            QCOMPARE(m_project->liveShots().size(), 5);
            QVERIFY(!area->showsToolbar());
        }
        // Adding can be undone.
        QVERIFY(m_manager.canUndo());
        // The name comes from the last shot added, the one on the board; the ignored commands have
        // recorded nothing on top of it.
        QCOMPARE(m_manager.undoActionName(), QStringLiteral("加镜头"));
    }

    void modeSwitchClosesPopoversAndSelectMode()
    {
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        // Filter, column picker and select mode are all on before the switch, so one call has to
        // end the three of them.
        area->setShowFilter(true);
        area->setShowColumnsPicker(true);
        area->toggleSelectMode();
        QVERIFY(area->isManageMode());
        area->selectMode(workspace::AuthoringMode::Board);
        QCOMPARE(m_mode, workspace::AuthoringMode::Board);
        QVERIFY(!area->showFilter());
        QVERIFY(!area->showColumnsPicker());
        QVERIFY(!area->isManageMode());

        // Schedule ↔ board hand-over.
        area->openShotFromSchedule(m_shots[1]);
        // Opening a shot from the schedule leads to the board and keeps the shot's id, so that the
        // way back can find the place it was opened from.
        QCOMPARE(m_mode, workspace::AuthoringMode::Board);
        QCOMPARE(area->scheduleBoardShotId(), m_shots[1]->remoteId());
        // Going back turns the kept id into a scroll request: it moves from scheduleBoardShotId to
        // scheduleScrollRestoreShotId. The selection is not touched.
        area->selectMode(workspace::AuthoringMode::Schedule);
        QCOMPARE(m_mode, workspace::AuthoringMode::Schedule);
        QCOMPARE(area->scheduleScrollRestoreShotId(), m_shots[1]->remoteId());
        QVERIFY(!area->scheduleBoardShotId());
        QVERIFY(m_selected.isNull());
        // The view reports that it has scrolled, and the request is dropped. Otherwise each later
        // visit would jump to the same shot again.
        area->scheduleDidRestoreScroll();
        QVERIFY(!area->scheduleScrollRestoreShotId());
        area->openShotFromSchedule(m_shots[0]);
        area->selectMode(workspace::AuthoringMode::Table); // forgets the entry
        QVERIFY(!area->scheduleBoardShotId());
        // The way led through the table this time, so the schedule opens without a scroll request.
        area->selectMode(workspace::AuthoringMode::Schedule);
        QVERIFY(!area->scheduleScrollRestoreShotId());
    }

    // The mode titles as the tabs and the View menu show them.
    void modeTitles_data()
    {
        // The titles stand in the order of allCases(). The lists are compared as a whole, so a
        // mode that is added or moved has to be entered here as well.
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("zh-Hans") << int(foundation::AppLanguage::Simplified)
                                 << QStringList{"表格", "分镜板", "拍摄计划", "通告单", "灵感板"};
        QTest::newRow("zh-Hant") << int(foundation::AppLanguage::Traditional)
                                 << QStringList{"表格", "分鏡板", "拍攝計畫", "通告單", "靈感板"};
        QTest::newRow("en") << int(foundation::AppLanguage::English)
                            << QStringList{"Table", "Storyboard", "Schedule", "Call Sheet", "Idea Board"};
    }
    void modeTitles()
    {
        QFETCH(int, language);
        QFETCH(QStringList, titles);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        // cleanup() does not touch the language, so the guard does it, also when a comparison
        // fails.
        auto restore = qScopeGuard([] {
            foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        });
        QStringList shown;
        for (const auto mode : workspace::authoringMode::allCases())
            shown << workspace::authoringMode::title(mode);
        QCOMPARE(shown, titles);
    }

    void lightboxStart_data()
    {
        // The start index is brought into the range of the images. With 3 images, 7 becomes 2 and
        // -2 becomes 0; with none it is 0 beside an empty list.
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("beyond the last") << 3 << 7 << 2;
        QTest::newRow("negative") << 3 << -2 << 0;
        QTest::newRow("no images") << 0 << 1 << 0;
    }
    void lightboxStart()
    {
        QFETCH(int, images);
        QFETCH(int, start);
        QFETCH(int, expected);
        QStringList paths;
        for (int i = 0; i < images; ++i)
            paths << QStringLiteral("/tmp/none-%1.png").arg(i);
        // The files need not exist: the area passes on the paths and the index, and both checks
        // are about these alone.
        m_shots[0]->setRefImagePaths(paths);
        auto area = makeArea(PermissionLevel::canEdit);
        area->openLightbox(m_shots[0], start);
        QCOMPARE(area->lightboxPaths().size(), images);
        QCOMPARE(area->lightboxStart(), expected);
    }

    // ---- custom columns

    void columnNames_data()
    {
        // The number put after the name is the lowest free one from 2 on. Only names of live
        // columns count as taken.
        QTest::addColumn<QStringList>("activeNames");
        QTest::addColumn<QStringList>("deletedNames");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("新列");
        QTest::newRow("none") << QStringList() << QStringList() << base;
        QTest::newRow("first taken") << QStringList{base} << QStringList() << QStringLiteral("新列 2");
        QTest::newRow("two taken") << QStringList{base, QStringLiteral("新列 2")} << QStringList()
                                   << QStringLiteral("新列 3");
        QTest::newRow("only the second") << QStringList{QStringLiteral("新列 2")} << QStringList() << base;
        QTest::newRow("deleted does not block") << QStringList() << QStringList{base} << base;
        // With "新列" and "新列 3" in use the next column becomes "新列 2", not 4: the search goes by
        // free names and not by how many there are.
        QTest::newRow("a gap is filled") << QStringList{base, QStringLiteral("新列 3")} << QStringList()
                                         << QStringLiteral("新列 2");
    }
    void columnNames()
    {
        QFETCH(QStringList, activeNames);
        QFETCH(QStringList, deletedNames);
        QFETCH(QString, expected);
        QList<ProjectCustomColumn> all;
        // Deleted columns stay in the project's list, so they are put into the same list as the
        // live ones and come first.
        for (const QString &n : deletedNames)
            all << column(n, true);
        for (const QString &n : activeNames)
            all << column(n);
        m_project->setCustomColumns(all);
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        QString renamed;
        QObject ctx; // ends the subscription with the test function
        foundation::NotificationBus::instance().subscribe(
            QStringLiteral("kv.table.renameColumn"), &ctx,
            [&](const foundation::Notification &n) { renamed = n.object.toString(); });
        // A select column shows one thing more than a text column would: its option list exists
        // from the start, though empty.
        area->customColumns()->addColumn(QStringLiteral("select"));
        const QList<ProjectCustomColumn> after = m_project->customColumns();
        // The new column is appended behind all others, deleted ones included, which is why
        // after.last() finds it.
        QCOMPARE(after.size(), all.size() + 1);
        const ProjectCustomColumn added = after.last();
        QCOMPARE(added.name, expected);
        QCOMPARE(added.type, QStringLiteral("select"));
        QVERIFY(added.options && added.options->isEmpty());
        QVERIFY(!added.deleted);
        // Ids are kept in small letters. The keys made from them are compared as text, so a
        // different case would be a different column.
        QCOMPARE(added.id, added.id.toLower());
        // The request to type a name carries the column's key, which is "custom:" followed by the
        // id, the same form the visibility check uses.
        QCOMPARE(renamed, QStringLiteral("custom:") + added.id);
        QVERIFY(area->isCustomColumnVisible(QStringLiteral("custom:") + added.id));
        QCOMPARE(m_manager.undoActionName(), QStringLiteral("添加列"));
        QTRY_COMPARE(m_pushed.size(), 1);
    }

    void columnLimit_data()
    {
        QTest::addColumn<int>("activeCount");
        QTest::addColumn<int>("deletedCount");
        QTest::addColumn<bool>("added");
        QTest::newRow("nine") << 9 << 0 << true;
        // Nine live and four deleted columns make 13 entries, yet one more is allowed: the limit
        // of ten looks at live columns alone.
        QTest::newRow("nine and deleted ones") << 9 << 4 << true;
        QTest::newRow("ten") << 10 << 0 << false;
    }
    void columnLimit()
    {
        QFETCH(int, activeCount);
        QFETCH(int, deletedCount);
        QFETCH(bool, added);
        QList<ProjectCustomColumn> all;
        for (int i = 0; i < deletedCount; ++i)
            all << column(QStringLiteral("d%1").arg(i), true);
        for (int i = 0; i < activeCount; ++i)
            all << column(QStringLiteral("c%1").arg(i));
        m_project->setCustomColumns(all);
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        area->customColumns()->addColumn(QStringLiteral("text"));
        QCOMPARE(active().size(), activeCount + (added ? 1 : 0));
        if (added) {
            QVERIFY(!area->customColumns()->error());
            QVERIFY(!active().last().options); // a text column stores no option list
        } else {
            // The limit is reported as the controller's error and not through the no-permission
            // alert, and the unchanged list is not pushed.
            QCOMPARE(area->customColumns()->error(), std::optional<QString>(QStringLiteral("每个项目最多 10 个自定义列。")));
            QVERIFY(m_pushed.isEmpty());
        }
    }

    void refusedPushRollsBack()
    {
        m_project->setCustomColumns({column(QStringLiteral("场景"))});
        const auto before = m_project->customColumns();
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        // Set up before the change, so that the signal is seen however soon the push ends.
        QSignalSpy settled(area->customColumns(), &CustomColumnsController::pushesSettled);
        // The delay leaves a moment in which the new name can be seen locally, before the refusal
        // takes it back.
        m_pushDelay = 20;
        area->customColumns()->rename(before[0].id, QStringLiteral("refuse"));
        QCOMPARE(m_project->customColumns()[0].name, QStringLiteral("refuse")); // at once, locally
        QVERIFY(settled.wait(5000));
        // The whole list goes back to what it was before the push, not just the name.
        QCOMPARE(m_project->customColumns(), before);
        // The text of the exception thrown by the push hook is what the user gets to read.
        QCOMPARE(area->customColumns()->error(), std::optional<QString>(QStringLiteral("列名不允许")));
        // Nothing local waits any more: pulls bring other members' columns again.
        QVERIFY(!cloudsync::CustomColumnSync::instance().hasLocalEdit(m_project->remoteId()));
        // The undo step stays; undoing finds equal lists and pushes nothing.
        const int pushes = m_pushed.size();
        QVERIFY(m_manager.canUndo());
        m_manager.undo();
        // The undo step would put back the old name, which the rollback has already done. The
        // number of pushes therefore stays the same.
        QCOMPARE(m_pushed.size(), pushes);
    }

    void cancelledPushLetsPullsIn()
    {
        // A push that was cancelled leaves the list as it is here, tells
        // nothing, and holds back no pull of the project's columns: other
        // members' changes arrive again.
        m_project->setCustomColumns({column(QStringLiteral("场景"))});
        const auto before = m_project->customColumns();
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        QSignalSpy settled(area->customColumns(), &CustomColumnsController::pushesSettled);
        m_pushDelay = 20;
        area->customColumns()->rename(before[0].id, QStringLiteral("cancel"));
        // While the push is under way the project counts as locally edited. This is the mark that
        // holds back pulls, and it has to be gone at the end.
        QVERIFY(cloudsync::CustomColumnSync::instance().hasLocalEdit(m_project->remoteId()));
        QVERIFY(settled.wait(5000));
        // Unlike a refusal, a cancelled push does not take the change back: the new name stays and
        // no error is set.
        QCOMPARE(m_project->customColumns()[0].name, QStringLiteral("cancel"));
        QVERIFY(!area->customColumns()->error());
        QVERIFY(!cloudsync::CustomColumnSync::instance().hasLocalEdit(m_project->remoteId()));
    }

    void laterChangeIsNeverRolledBack()
    {
        // An earlier push fails while a later change waits: only the later,
        // complete list is decisive, and pushes never overlap.
        m_project->setCustomColumns({column(QStringLiteral("A")), column(QStringLiteral("B"))});
        const auto before = m_project->customColumns();
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        QSignalSpy settled(area->customColumns(), &CustomColumnsController::pushesSettled);
        // Long enough for the next two renames to happen before the first push ends.
        m_pushDelay = 60;
        area->customColumns()->rename(before[0].id, QStringLiteral("refuse")); // would fail
        area->customColumns()->rename(before[0].id, QStringLiteral("A2"));     // while it runs
        area->customColumns()->rename(before[1].id, QStringLiteral("B2"));
        QVERIFY(settled.wait(5000));
        // Three changes lead to two pushes, one after the other. The first carries "refuse"; the
        // renames to A2 and B2 are gathered into the second, which sends the complete list.
        QCOMPARE(m_maxPushesRunning, 1);
        QCOMPARE(m_pushed.size(), 2);
        QCOMPARE(m_pushed.last()[0].name, QStringLiteral("A2"));
        // The first push did fail, but by then a newer list was waiting. Rolling back at that
        // point would have lost A2 and B2, so neither the list nor the error shows a trace of it.
        QCOMPARE(m_project->customColumns()[0].name, QStringLiteral("A2"));
        QCOMPARE(m_project->customColumns()[1].name, QStringLiteral("B2"));
        QVERIFY(!area->customColumns()->error());
    }

    void pushesCarryTheListTheyStartFrom()
    {
        // Each push names the list the backend was last known to hold, so
        // that the backend keeps what other members changed since.
        m_project->setCustomColumns({column(QStringLiteral("A")), column(QStringLiteral("B"))});
        const auto before = m_project->customColumns();
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        QSignalSpy settled(area->customColumns(), &CustomColumnsController::pushesSettled);
        m_pushDelay = 60;
        area->customColumns()->rename(before[0].id, QStringLiteral("A2"));
        // The first push has to be under way, so that the next change queues behind it and is not
        // sent along with it.
        QTRY_COMPARE(m_pushesRunning, 1);
        // With the names written out, before is A, B, first is A2, B and second is A2, B2. These
        // are the bases expected for the three pushes.
        const auto first = m_project->customColumns();
        area->customColumns()->rename(before[1].id, QStringLiteral("B2")); // waits for the first
        // The signal comes once nothing is left to send, so this one wait covers the first push
        // and the one queued behind it.
        QVERIFY(settled.wait(5000));
        const auto second = m_project->customColumns();
        area->customColumns()->rename(before[1].id, QStringLiteral("B3"));
        QVERIFY(settled.wait(5000));
        QCOMPARE(m_pushed.size(), 3);
        QCOMPARE(m_pushedBases.size(), 3);
        QCOMPARE(m_pushedBases[0], std::optional(before));
        // The second push starts from the list the first one delivered, although the change itself
        // was made before the first had been accepted.
        QCOMPARE(m_pushedBases[1], std::optional(first));
        QCOMPARE(m_pushedBases[2], std::optional(second));
        QCOMPARE(m_pushed[2][1].name, QStringLiteral("B3"));
    }

    void failedLastPushGoesBackToTheLastAccepted()
    {
        m_project->setCustomColumns({column(QStringLiteral("A"))});
        const auto before = m_project->customColumns();
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        QSignalSpy settled(area->customColumns(), &CustomColumnsController::pushesSettled);
        m_pushDelay = 60;
        area->customColumns()->rename(before[0].id, QStringLiteral("A2")); // accepted
        // The push with A2 has started and carries neither of the changes that follow.
        QTRY_COMPARE(m_pushesRunning, 1);
        area->customColumns()->addColumn(QStringLiteral("text"));            // pushed after it
        // The id is read from the end of the list, where a new column is put.
        const QString addedId = m_project->customColumns().last().id;
        area->customColumns()->rename(addedId, QStringLiteral("refuse"));    // refused
        QVERIFY(settled.wait(5000));
        // The refused push held both the added column and its name. Going back means the list
        // accepted last, which is A2 alone: neither the new column nor the old name A returns.
        QCOMPARE(m_project->customColumns().size(), 1);
        QCOMPARE(m_project->customColumns()[0].name, QStringLiteral("A2"));
        QVERIFY(area->customColumns()->error());
    }

    void renameAndDelete()
    {
        m_project->setCustomColumns({column(QStringLiteral("A")), column(QStringLiteral("B"))});
        const auto before = m_project->customColumns();
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        auto *cc = area->customColumns();
        // A name of spaces alone is empty once trimmed, so the rename is dropped and the column
        // keeps its name.
        cc->rename(before[0].id, QStringLiteral("   "));
        QCOMPARE(m_project->customColumns(), before); // a blank name is refused
        cc->rename(before[0].id, QStringLiteral("A"));
        QVERIFY(m_pushed.isEmpty());                  // unchanged: nothing pushed
        // This only raises the question. The column is held in deleting() until deleteColumn() is
        // called, and the project is not changed yet.
        cc->requestDelete(before[1].id);
        QCOMPARE(cc->deleting()->id, before[1].id);
        cc->deleteColumn(before[1].id);
        const auto after = m_project->customColumns();
        // Deleting marks the column and keeps its entry: two are stored and one is live. An entry
        // that is merely missing from a list would not count as deleted.
        QCOMPARE(after.size(), 2);
        QVERIFY(after[1].isDeleted());
        QCOMPARE(active().size(), 1);
        QCOMPARE(m_manager.undoActionName(), QStringLiteral("删除列"));
        // The undo clears the mark, so the list is equal to the one before in all its fields.
        m_manager.undo();
        QCOMPARE(m_project->customColumns(), before);
    }

    // The backend keeps a column a sent list leaves out: undoing an add
    // marks the new column deleted (for everyone), redoing brings it back.
    void undoAddMarksTheColumnDeleted()
    {
        m_project->setCustomColumns({column(QStringLiteral("A"))});
        const auto before = m_project->customColumns();
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        area->customColumns()->addColumn(QStringLiteral("text"));
        const QString addedId = m_project->customColumns().last().id;
        m_manager.undo();
        // The live columns are as before the add, yet the stored list keeps two entries, the
        // second being the added one with its mark.
        QCOMPARE(active(), before);
        QCOMPARE(m_project->customColumns().size(), 2);
        QCOMPARE(m_project->customColumns().last().id, addedId);
        QVERIFY(m_project->customColumns().last().isDeleted());
        // Polls for the content of the last push, because the push of the add may be seen first.
        // It has to be the list of two with the deleted mark that goes out in the end.
        QTRY_VERIFY(!m_pushed.isEmpty() && m_pushed.last().size() == 2 && m_pushed.last().last().isDeleted());
        m_manager.redo();
        QCOMPARE(active().size(), 2);
        // Redo brings back the same column under the same id, not a new one with the same name, so
        // values stored under that id still belong to it.
        QCOMPARE(active().last().id, addedId);
    }

    // Undo and redo put back only the columns the change touched: a column
    // another member renamed meanwhile (pulled) keeps its new name.
    void undoKeepsOtherMembersChanges()
    {
        m_project->setCustomColumns({column(QStringLiteral("A")), column(QStringLiteral("B"))});
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        auto *cc = area->customColumns();
        cc->rename(m_project->customColumns()[0].id, QStringLiteral("A2"));
        // Stands for a pull: another member's change is written straight to the project, past the
        // controller, so no undo step is recorded for it.
        auto pulled = m_project->customColumns();
        pulled[1].name = QStringLiteral("B2");
        m_project->setCustomColumns(pulled);
        // Putting back the whole list from before the rename would also turn B2 into B again. Only
        // A may change.
        m_manager.undo();
        QCOMPARE(active()[0].name, QStringLiteral("A"));
        QCOMPARE(active()[1].name, QStringLiteral("B2"));
        m_manager.redo();
        QCOMPARE(active()[0].name, QStringLiteral("A2"));
        QCOMPARE(active()[1].name, QStringLiteral("B2"));
    }

    // Undo takes back only the fields its change set: what another member
    // changed in the same column since (pulled) stays. Undoing a rename of a
    // column they deleted brought the column back for the whole team.
    void undoKeepsOtherMembersChangesToTheSameColumn_data()
    {
        QTest::addColumn<QString>("step");      // "rename" (A to A2) or "option" (x created)
        QTest::addColumn<QString>("meanwhile"); // another member's change, pulled before the undo
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QStringList>("options");
        // Undo gives the name A back but leaves the deleted mark, which the rename never set.
        QTest::newRow("rename, then deleted") << "rename" << "delete" << "A" << true << QStringList();
        // The name is no longer the A2 this step had set, so the undo leaves the other member's A3
        // alone.
        QTest::newRow("rename, then renamed again") << "rename" << "rename" << "A3" << false << QStringList();
        QTest::newRow("option, then column renamed") << "option" << "rename" << "A3" << false << QStringList();
        // Both changes are in the same option list. The undo takes out x, which it had added, and
        // keeps y.
        QTest::newRow("option, then another option") << "option" << "option" << "A" << false << QStringList{"y"};
    }
    void undoKeepsOtherMembersChangesToTheSameColumn()
    {
        QFETCH(QString, step);
        QFETCH(QString, meanwhile);
        QFETCH(QString, name);
        QFETCH(bool, deleted);
        QFETCH(QStringList, options);
        m_project->setCustomColumns({column(QStringLiteral("A"), false, QStringLiteral("select"))});
        const QString id = m_project->customColumns()[0].id;
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        if (step == QLatin1String("rename"))
            area->customColumns()->rename(id, QStringLiteral("A2"));
        else
            QVERIFY(area->customColumns()->createOption(id, QStringLiteral("x")));
        // No push may be running when the pulled list is written, so that the end of one cannot
        // mix with it.
        QTRY_COMPARE(m_pushesRunning, 0);

        auto pulled = m_project->customColumns();
        if (meanwhile == QLatin1String("delete"))
            pulled[0].deleted = true;
        else if (meanwhile == QLatin1String("rename"))
            pulled[0].name = QStringLiteral("A3");
        else
            pulled[0].options->append({QStringLiteral("y-id"), QStringLiteral("y"), QStringLiteral("blue")});
        m_project->setCustomColumns(pulled);

        m_manager.undo();
        // value(0) gives an empty column for an empty list instead of reading past its end; the
        // size is compared right after.
        const ProjectCustomColumn now = m_project->customColumns().value(0);
        QCOMPARE(m_project->customColumns().size(), 1);
        QCOMPARE(now.name, name);
        QCOMPARE(now.isDeleted(), deleted);
        QStringList names;
        for (const auto &o : now.options.value_or(QList<ProjectCustomColumn::Option>()))
            names << o.name;
        QCOMPARE(names, options);
    }

    void optionsFromACell()
    {
        auto select = column(QStringLiteral("机位"), false, QStringLiteral("select"));
        m_project->setCustomColumns({select, column(QStringLiteral("文本"))});
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        auto *cc = area->customColumns();
        // The second column is a text column. It has no options, so nothing is created and no id
        // is returned.
        QVERIFY(!cc->createOption(m_project->customColumns()[1].id, QStringLiteral("x"))); // not a select column
        QVERIFY(!cc->createOption(select.id, QStringLiteral(" \n ")));
        // Spaces and line breaks around the text typed in the cell are cut off, and the option is
        // stored as "A机".
        const auto first = cc->createOption(select.id, QStringLiteral("  A机 \n"));
        QVERIFY(first);
        // The trimmed name is looked up first. A name that exists returns the id it already has,
        // so typing it again in another cell does not make a second option.
        QCOMPARE(cc->createOption(select.id, QStringLiteral("A机")), first); // existing: its id, nothing new
        const QString longName = QString(25, QChar(u'长'));
        QVERIFY(cc->createOption(select.id, longName));
        auto options = *m_project->customColumns()[0].options;
        // Two and not three: the repeated name added nothing. The long name was cut from 25
        // characters to 20.
        QCOMPARE(options.size(), 2);
        QCOMPARE(options[0].name, QStringLiteral("A机"));
        QCOMPARE(options[1].name, QString(20, QChar(u'长')));
        QCOMPARE(m_manager.undoActionName(), QStringLiteral("编辑选项"));
        // Colours in turn, by option count.
        for (int i = 2; i < 30; ++i)
            QVERIFY(cc->createOption(select.id, QStringLiteral("o%1").arg(i)));
        options = *m_project->customColumns()[0].options;
        QCOMPARE(options.size(), 30);
        // The colour follows from the number of options there were before, modulo seven. Option
        // index 6 is pink, index 7 is red again, and the last one, index 29, is orange, as 29
        // modulo 7 is 1.
        const QStringList colours{"red", "orange", "yellow", "green", "blue", "purple", "pink"};
        for (int i = 0; i < options.size(); ++i)
            QCOMPARE(options[i].color, colours[i % 7]);
        // Thirty options are the limit. A further one gives no id and leaves the list as it is.
        QVERIFY(!cc->createOption(select.id, QStringLiteral("第31个"))); // no 31st
        QCOMPARE(m_project->customColumns()[0].options->size(), 30);
    }

    // The options editor saves its own edits on top of the column's current
    // options: one another member added meanwhile (pulled) or one created
    // from a cell while the editor was open stays.
    void optionsEditorKeepsOptionsAddedMeanwhile_data()
    {
        // In the rows with false, x is the option that arrives by a pull while the editor is open.
        // The edited list does not contain it, which must not be taken for a removal.
        QTest::addColumn<QStringList>("edited"); // the editor's list, "id:name:color"
        QTest::addColumn<bool>("fromCell");
        QTest::addColumn<QStringList>("expected");
        // The new option n goes behind the x that arrived meanwhile: own additions are put at the
        // end of the current list.
        QTest::newRow("added") << QStringList{"a:A:red", "b:B:orange", "c:C:yellow", "n:N:green"} << false
                               << QStringList{"a:A:red", "b:B:orange", "c:C:yellow", "x:X:blue", "n:N:green"};
        QTest::newRow("renamed") << QStringList{"a:A2:red", "b:B:orange", "c:C:yellow"} << false
                                 << QStringList{"a:A2:red", "b:B:orange", "c:C:yellow", "x:X:blue"};
        QTest::newRow("recoloured") << QStringList{"a:A:red", "b:B:pink", "c:C:yellow"} << false
                                    << QStringList{"a:A:red", "b:B:pink", "c:C:yellow", "x:X:blue"};
        // Here b is missing from the edited list but was there when the editor opened, so it was
        // taken out by the user. The x was not there at the opening and stays.
        QTest::newRow("removed") << QStringList{"a:A:red", "c:C:yellow"} << false
                                 << QStringList{"a:A:red", "c:C:yellow", "x:X:blue"};
        // The order the user made is kept for the options the editor knew, and the unknown x
        // follows them.
        QTest::newRow("reordered") << QStringList{"c:C:yellow", "a:A:red", "b:B:orange"} << false
                                   << QStringList{"c:C:yellow", "a:A:red", "b:B:orange", "x:X:blue"};
        // The x in front of the expected entry only holds the place, since the real id is known
        // after the option was created. Its colour is green, the fourth, because three options
        // existed.
        QTest::newRow("from a cell") << QStringList{"a:A:red", "b:B2:orange", "c:C:yellow"} << true
                                     << QStringList{"a:A:red", "b:B2:orange", "c:C:yellow", "x:X:green"};
    }
    void optionsEditorKeepsOptionsAddedMeanwhile()
    {
        QFETCH(QStringList, edited);
        QFETCH(bool, fromCell);
        QFETCH(QStringList, expected);
        auto options = [](const QStringList &specs) {
            QList<ProjectCustomColumn::Option> out;
            for (const QString &spec : specs) {
                const QStringList p = spec.split(QLatin1Char(':'));
                out.append({p[0], p[1], p[2]});
            }
            return out;
        };
        auto select = column(QStringLiteral("机位"), false, QStringLiteral("select"));
        select.options = options({"a:A:red", "b:B:orange", "c:C:yellow"});
        m_project->setCustomColumns({select});
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        auto *cc = area->customColumns();
        cc->requestEditOptions(select.id);
        // A copy of the options at the moment of opening. saveOptions() needs it to tell what the
        // user changed from what came in later.
        const auto opened = *cc->editingOptions()->options;
        if (fromCell) {
            const auto id = cc->createOption(select.id, QStringLiteral("X"));
            QVERIFY(id);
            // The id is made by createOption(), so the expected entry is completed with it here.
            expected.last() = *id + QStringLiteral(":X:green");
        } else {
            auto pulled = m_project->customColumns();
            pulled[0].options->append({QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("blue")});
            m_project->setCustomColumns(pulled);
        }
        // Three lists meet here: the options at the opening, the ones from the editor and the ones
        // now in the project. The difference between the first two is applied to the third.
        cc->saveOptions(select.id, opened, options(edited));
        const auto columns = m_project->customColumns();
        QStringList saved;
        for (const auto &o : *columns[0].options)
            saved << QStringList{o.id, o.name, o.color}.join(QLatin1Char(':'));
        QCOMPARE(saved, expected);
    }

    // Another member deletes the column whose options editor (or whose
    // deletion question) is open: once the change is here, the editor or
    // the question goes with the column; a change of another column leaves
    // it open.
    void columnSheetsGoWithAColumnDeletedElsewhere_data()
    {
        // The same course is run for both sheets: an unrelated change first, then the deletion.
        QTest::addColumn<bool>("deleting");
        QTest::newRow("options editor") << false;
        QTest::newRow("delete question") << true;
    }
    void columnSheetsGoWithAColumnDeletedElsewhere()
    {
        QFETCH(bool, deleting);
        auto select = column(QStringLiteral("机位"), false, QStringLiteral("select"));
        select.options = QList<ProjectCustomColumn::Option>{{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("red")}};
        const auto other = column(QStringLiteral("备注"), false);
        m_project->setCustomColumns({select, other});
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        auto *cc = area->customColumns();
        // Reads whichever of the two sheets the row is about, so the checks below are the same for
        // both.
        const auto open = [&] {
            return deleting ? cc->deleting().has_value() : cc->editingOptions().has_value();
        };
        if (deleting)
            cc->requestDelete(select.id);
        else
            cc->requestEditOptions(select.id);
        QVERIFY(open());
        auto pulled = m_project->customColumns();
        // Changes the other column. The sheet has to look at its own column and must not close at
        // just any change of the list.
        pulled[1].name = QStringLiteral("备注 2");
        m_project->setCustomColumns(pulled);
        QVERIFY(open());
        pulled[0].deleted = true;
        m_project->setCustomColumns(pulled);
        // Checked right after the project has changed, without the event loop: the sheet closes in
        // the same step, so it cannot act on a deleted column in between.
        QVERIFY(!open());
    }

    // ---- menus

    void tableMenu_data()
    {
        // The two flags say which rows of the menu take effect. The menu itself looks the same at
        // all three levels.
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("statusWorks");
        QTest::addColumn<bool>("editWorks");
        QTest::newRow("viewer") << int(PermissionLevel::viewOnly) << false << false;
        QTest::newRow("status") << int(PermissionLevel::canChangeStatus) << true << false;
        QTest::newRow("editor") << int(PermissionLevel::canEdit) << true << true;
    }
    void tableMenu()
    {
        QFETCH(int, level);
        QFETCH(bool, statusWorks);
        QFETCH(bool, editWorks);
        const PermissionLevel lv{PermissionLevel::Value(level)};
        auto area = makeArea(lv);
        QVERIFY(waitForLevel(*area, lv));
        // By default a new shot is selected after it was added. This test checks that the
        // selection stays, so the preference is turned off.
        m_settings->setBool(QStringLiteral("mac.openInspectorOnAddShot"), false);
        QList<MenuRow> rows = area->shotMenu(m_shots[1]);
        // Viewers get the full menu too. A row they may not use is refused with the alert once it
        // is chosen, not hidden beforehand.
        QCOMPARE(titles(rows), (QStringList{"在上方插入镜头", "在下方插入镜头", "复制镜头", "改状态", "—", "添加评论",
                                           "下载镜头卡片", "—", "删除镜头"}));
        // The delete row, index 8 with the dividers counted, is the only one marked as
        // destructive. The status dots belong to the submenu alone.
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].destructive, i == 8);
            QVERIFY(!rows[i].dot);
        }
        QCOMPARE(rows[3].kind, MenuRow::Kind::Submenu);
        QCOMPARE(titles(rows[3].submenu), (QStringList{"待拍", "已拍", "需重拍", "已取消"}));
        // One dot for each status, in the order of the submenu titles above.
        const QList<QColor> dots{QColor(245, 166, 35), QColor(52, 199, 89), QColor(71, 145, 255),
                                 QColor(154, 154, 154)};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rows[3].submenu[i].dot, std::optional<QColor>(dots[i]));
            QVERIFY(!rows[3].submenu[i].destructive);
        }

        // Status.
        rows[3].submenu[1].action();
        QCOMPARE(m_shots[1]->status() == ShotStatus::shot, statusWorks);
        QCOMPARE(area->isNoPermissionShown(), !statusWorks);
        area->setNoPermissionShown(false);
        // Insert above, below, duplicate: the preference is off, the selection stays.
        m_selected = m_shots[1];
        // The test writes the selection past the controller, so it has to announce the change
        // itself.
        area->selectedShotDidChange();
        rows = area->shotMenu(m_shots[1]);
        rows[0].action();
        rows[1].action();
        rows[2].action();
        // Insert above, insert below and duplicate add one shot each: 3 become 6 for an editor and
        // stay 3 for the others.
        QCOMPARE(m_project->liveShots().size(), editWorks ? 6 : 3);
        QCOMPARE(area->isNoPermissionShown(), !editWorks);
        QCOMPARE(m_selected.data(), m_shots[1]);
        area->setNoPermissionShown(false);
        // Delete of the selected shot clears the selection first (its own undo step).
        QTest::qWait(20);
        // The menu is built anew, since the shots around this one have changed.
        rows = area->shotMenu(m_shots[1]);
        rows[8].action();
        // An editor's delete clears the selection, which would otherwise point to a deleted shot.
        // A refused delete leaves it alone.
        QCOMPARE(m_selected.isNull(), editWorks);
        QCOMPARE(m_project->liveShots().size(), editWorks ? 5 : 3);
        if (editWorks) {
            QCOMPARE(m_manager.undoActionName(), QStringLiteral("删除镜头"));
            // One undo brings back the deleted shot and nothing else; the three shots added before
            // are still there, hence 6.
            m_manager.undo();
            QVERIFY(m_project->liveShots().size() == 6);
        }
    }

    // A row chosen after the right it needs was taken while the menu was
    // open is refused with the no-permission alert, and nothing changes;
    // a right that stays still works.
    void menuRefusesARightLostWhileOpen_data()
    {
        // The row is the index in the menu with dividers counted: 0 and 1 insert, 2 duplicates, 8
        // deletes.
        QTest::addColumn<int>("now");
        QTest::addColumn<int>("row"); // -1: a status of the submenu
        QTest::addColumn<bool>("refused");
        const int viewer = int(PermissionLevel::viewOnly);
        const int status = int(PermissionLevel::canChangeStatus);
        QTest::newRow("insert, now viewer") << viewer << 0 << true;
        QTest::newRow("duplicate, now viewer") << viewer << 2 << true;
        QTest::newRow("delete, now viewer") << viewer << 8 << true;
        QTest::newRow("status, now viewer") << viewer << -1 << true;
        QTest::newRow("insert, now status") << status << 1 << true;
        QTest::newRow("status, now status") << status << -1 << false;
    }
    void menuRefusesARightLostWhileOpen()
    {
        QFETCH(int, now);
        QFETCH(int, row);
        QFETCH(bool, refused);
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        m_settings->setBool(QStringLiteral("mac.openInspectorOnAddShot"), false);
        // These rows were built for an editor and are kept. Each action has to look at the right
        // again when it is chosen, not trust the level at the time the menu opened.
        const QList<MenuRow> rows = area->shotMenu(m_shots[1]);
        // The backend answers another level (the area asks again when it shows again).
        const PermissionLevel lv{PermissionLevel::Value(now)};
        m_fetchedLevel = lv;
        // Stopping and starting makes the area ask for the level again, and the hook now answers
        // with the lower one.
        area->stop();
        area->start();
        QVERIFY(waitForLevel(*area, lv));
        // The loss of the right alone raises no alert; it comes with the refused action.
        QVERIFY(!area->isNoPermissionShown());
        if (row < 0)
            rows[3].submenu[2].action(); // 需重拍
        else
            rows[row].action();
        QCOMPARE(area->isNoPermissionShown(), refused);
        // No row in the table lets an insert, duplicate or delete through, and a status change
        // keeps the number, so three shots remain throughout.
        QCOMPARE(m_project->liveShots().size() == 3, refused || row < 0);
        QCOMPARE(m_shots[1]->status() == ShotStatus::reshoot, !refused && row < 0);
        // The manager was emptied after the last test. A refused action records no step, so there
        // is nothing to undo.
        QCOMPARE(m_manager.canUndo(), !refused);
    }

    void menuSelectsTheNewShotWhenAsked()
    {
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        // The settings file is new for each test, so this reads the default and not something
        // stored.
        QVERIFY(area->openInspectorOnAddShot()); // default on
        auto rows = area->shotMenu(m_shots[0]);
        rows[1].action(); // below
        QVERIFY(m_selected);
        // Inserted below the first shot, the new one takes index 1 in the order and is selected at
        // once.
        QCOMPARE(m_project->orderedShots().indexOf(m_selected.data()), 1);
        rows = area->shotMenu(m_shots[2]);
        rows[2].action(); // duplicate
        // The selection moves on to the copy and not to the shot that was copied.
        QVERIFY(m_selected && m_selected.data() != m_shots[2]);
        QCOMPARE(m_selected->content(), m_shots[2]->content());
    }

    void boardMenuAndSelectionBar()
    {
        auto area = makeArea(PermissionLevel::canChangeStatus);
        QVERIFY(waitForLevel(*area, PermissionLevel::canChangeStatus));
        area->selectMode(workspace::AuthoringMode::Board);
        BoardController board(area.get());
        // Replaces the fetching of comment counts with an empty answer, so that the board needs no
        // backend.
        board.commentCounts()->setFetch([](QUuid) -> QCoro::Task<QHash<QUuid, qint64>> { co_return {}; });
        auto rows = board.menuEntries(m_shots[0]);
        // The board puts its rows in another order than the table and offers no insert. The
        // indexes used below belong to this list.
        QCOMPARE(titles(rows), (QStringList{"查看镜头卡片", "添加评论", "下载镜头卡片", "—", "改状态", "复制镜头", "—",
                                           "删除镜头"}));
        QCOMPARE(titles(rows[4].submenu), (QStringList{"待拍", "已拍", "需重拍", "已取消"}));
        QVERIFY(rows[7].destructive);
        // Duplicating needs the right to edit, so a status member meets the alert although the row
        // is there.
        rows[5].action(); // duplicate: refused
        QVERIFY(area->isNoPermissionShown());
        QCOMPARE(m_project->liveShots().size(), 3);
        area->setNoPermissionShown(false);
        rows[4].submenu[2].action();
        QCOMPARE(m_shots[0]->status(), ShotStatus(ShotStatus::reshoot));

        // Manage mode: no menu; checked cards, the bar, common status, done.
        area->toggleSelectMode();
        // The board has no mode of its own here; it follows the one of the area.
        QVERIFY(board.manageMode());
        QVERIFY(board.menuEntries(m_shots[0]).isEmpty());
        QVERIFY(!board.isBarShown());
        board.toggleSelection(m_shots[0]);
        board.toggleSelection(m_shots[1]);
        // The bar depends on the selection: manage mode alone did not show it, two checked cards
        // do.
        QVERIFY(board.isBarShown());
        QCOMPARE(board.countText(), QStringLiteral("已选 2 项"));
        // The first shot was set to reshoot above and the second is still pending. A selection
        // with different statuses has no common one.
        QVERIFY(!board.commonStatus()); // reshoot and pending: mixed
        board.batchSetStatus(ShotStatus::shot);
        // After the batch both shots share a status, so the bar has one to show.
        QCOMPARE(board.commonStatus(), std::optional<ShotStatus>(ShotStatus::shot));
        board.batchDelete(); // refused for a status member; the selection stays
        QVERIFY(area->isNoPermissionShown());
        // A refused delete keeps the two cards checked, so the user can go on with the same
        // selection.
        QCOMPARE(board.selection().size(), 2);
        // Ends the manage mode of the area too and empties the selection, so that the next round
        // starts without checked cards.
        board.done();
        QVERIFY(!area->isManageMode());
        QVERIFY(board.selection().isEmpty());
    }

    void boardDeleteIsUndoable()
    {
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        // Given no manager, the area falls back on one of its own. The steps below are therefore
        // in area->undoManager() and not in m_manager.
        area->setUndoManager(nullptr); // no window manager: the area's own
        QVERIFY(area->undoManager());
        area->selectMode(workspace::AuthoringMode::Board);
        BoardController board(area.get());
        m_selected = m_shots[0];
        area->selectedShotDidChange();
        // Copied before the delete: after undo the shot is compared by these values, not by its
        // pointer, so it does not matter whether the same object returns.
        const QString content = m_shots[0]->content();
        const QString number = m_shots[0]->shotNumber();
        const QUuid id = m_shots[0]->remoteId();
        board.remove(m_shots[0]);
        // Removing the selected shot on the board clears the selection, as deleting it from the
        // table's menu does.
        QVERIFY(m_selected.isNull());
        QCOMPARE(m_project->liveShots().size(), 2);
        QVERIFY(area->undoManager()->canUndo());
        QCOMPARE(area->undoManager()->undoMenuItemTitle(), QStringLiteral("撤销 删除镜头"));
        area->undoManager()->undo();
        // The same shot is back in its place (Ctrl+Z in the real window: tst_mainwindow).
        QCOMPARE(m_project->liveShots().size(), 3);
        QCOMPARE(m_project->orderedShots().first()->content(), content);
        QCOMPARE(m_project->orderedShots().first()->shotNumber(), number);
        QCOMPARE(m_project->orderedShots().first()->remoteId(), id);
        QVERIFY(area->undoManager()->canRedo());
        area->undoManager()->redo();
        QCOMPARE(m_project->liveShots().size(), 2);
        // The redo has to delete the same shot again, so its id may not appear among the two that
        // are left.
        for (Shot *s : m_project->liveShots())
            QVERIFY(s->remoteId() != id);
    }

    // The board follows the project's columns under an active filter, as
    // the table does: a chosen option of a column deleted since filters
    // nothing any more, and the search finds an option by its new name.
    void boardFilterFollowsTheColumns()
    {
        auto select = column(QStringLiteral("机位"), false, QStringLiteral("select"));
        select.options = QList<ProjectCustomColumn::Option>{{QStringLiteral("o1"), QStringLiteral("A机"), QStringLiteral("red")}};
        m_project->setCustomColumns({select});
        // The shot stores the id of the option and not its name. A search by name therefore has to
        // go through the column's current options.
        m_shots[0]->setCustomFields({{select.id, QStringLiteral("o1")}});
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        area->selectMode(workspace::AuthoringMode::Board);
        BoardController board(area.get());
        shots::columns::ShotFilterState state;
        state.search = QStringLiteral("B机");
        area->filter()->setState(state);
        // The option is still called "A机" while the search asks for "B机", so the board is empty at
        // first.
        QCOMPARE(board.shots().size(), 0);
        select.options->first().name = QStringLiteral("B机");
        m_project->setCustomColumns({select});
        // Neither the shot nor the filter has changed, only the name in the column. The board has
        // to notice that by itself, possibly a little later, hence the polling.
        QTRY_COMPARE(board.shots(), QList<Shot *>{m_shots[0]});

        state.search.clear();
        // Now the filter holds the option's id, and one shot of the three has it.
        state.customSelects.insert(select.id, {QStringLiteral("o1")});
        area->filter()->setState(state);
        QCOMPARE(board.shots(), QList<Shot *>{m_shots[0]});
        select.deleted = true;
        m_project->setCustomColumns({select});
        // The filter state still holds the choice, but its column is deleted and no longer counts,
        // so all three shots are back.
        QTRY_COMPARE(board.shots().size(), 3);
    }

    // An active search that finds a status by its label shows on the board
    // what it finds in the language chosen since.
    void boardSearchFollowsTheLanguage()
    {
        const auto restore = qScopeGuard([] {
            foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        });
        // One shot has this status and the other two stay pending, so the search by the label has
        // one hit.
        m_shots[1]->setStatus(ShotStatus::shot);
        auto area = makeArea(PermissionLevel::canEdit);
        QVERIFY(waitForLevel(*area, PermissionLevel::canEdit));
        area->selectMode(workspace::AuthoringMode::Board);
        BoardController board(area.get());
        shots::columns::ShotFilterState state;
        // The label is taken as text in Simplified Chinese and stays that text in the filter after
        // the language has changed.
        state.search = ShotStatus(ShotStatus::shot).label();
        area->filter()->setState(state);
        QCOMPARE(board.shots(), QList<Shot *>{m_shots[1]});
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        // The status now goes by its English label, in which the Chinese search text is not found,
        // so the board ends up empty.
        QTRY_COMPARE(board.shots(), QList<Shot *>{});
    }

    // ---- column layout

    void threeQuickTogglesPushOnce()
    {
        // The true gives the area a session, so the layout goes through the storage hooks that
        // count the saves.
        auto area = makeArea(PermissionLevel::canEdit, true);
        // The stored layout, none in this case, has to be in place first. The one save made for
        // that is taken out of the way before the toggles begin.
        QTRY_VERIFY(area->isColumnLayoutInPlace());
        QTRY_COMPARE(m_layoutSaves, 1); // nothing on the backend: the local layout goes up at once
        // The save waits on the delay clock, which the test moves.
        testsupport::ManualDelays delays;
        // The clock stands still during these calls. The thumbnail is switched off and on again,
        // so in the end the layout differs by the hidden content alone.
        area->setShowThumbnail(false);
        area->setShowContent(false);
        area->setShowThumbnail(true);
        // One millisecond before the delay is over nothing has been saved yet, so the toggles have
        // not gone out one by one.
        delays.advance(shots::columns::ColumnLayoutController::saveDelayMs - 1);
        QCOMPARE(m_layoutSaves, 1);
        delays.advance(1);
        QTRY_COMPARE(m_layoutSaves, 2);
        QVERIFY(m_lastSaved);
        // The single save holds the last state of both switches and not that of the first toggle.
        QCOMPARE(m_lastSaved->showContent, false);
        QCOMPARE(m_lastSaved->showThumbnail, true);
        // Ten further delays pass without another save, so no timer of the earlier toggles was
        // left behind.
        delays.advance(10 * shots::columns::ColumnLayoutController::saveDelayMs);
        QCoreApplication::processEvents();
        QCOMPARE(m_layoutSaves, 2);
    }

    void hideAndRevealColumns()
    {
        // A viewer is enough here: which columns are shown is the user's own layout and changes
        // nothing in the project.
        auto area = makeArea(PermissionLevel::viewOnly);
        using shots::columns::ShotColumn;
        // The number column cannot be hidden: the layout stays as it was.
        const auto before = area->columnLayout();
        area->hideColumn(QStringLiteral("num"));
        QCOMPARE(area->columnLayout(), before);
        area->hideColumn(QStringLiteral("content"));
        QVERIFY(!area->columnLayout().showContent);
        // Keys come in several forms: plain ones such as "content", ones with the prefix "col."
        // and ones with "custom:". hideColumn() takes all three.
        area->hideColumn(QStringLiteral("col.size"));
        QVERIFY(!area->visibleColumns().contains(ShotColumn::size));
        area->revealColumns({ShotColumn::size});
        // A revealed column does not return to an old place; it is put in front of the visible
        // ones.
        QCOMPARE(area->visibleColumns().first(), ShotColumn::size);
        // A custom column nobody hid is shown; hidden, it stays hidden.
        m_project->setCustomColumns({column(QStringLiteral("他人的列"))});
        const QString key = QStringLiteral("custom:") + m_project->customColumns()[0].id;
        // A column added by someone else is not in the user's layout. Unknown means visible, so it
        // does not go unnoticed.
        QCOMPARE(area->visibleCustomColumns().size(), 1);
        area->hideColumn(key);
        QVERIFY(area->visibleCustomColumns().isEmpty());
        QVERIFY(!area->isCustomColumnVisible(key));
        // Showing it again goes by the same key it was hidden with.
        area->setCustomColumnVisible(key, true);
        QCOMPARE(area->visibleCustomColumns().size(), 1);
    }
};

// Creates an application without a GUI, which is enough for timers, coroutines and signals. A test
// that builds a widget could not run under it.
QTEST_GUILESS_MAIN(TestShotArea)
#include "tst_shotarea.moc"
