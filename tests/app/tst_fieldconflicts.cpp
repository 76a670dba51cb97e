// The same field written by two people, one of them offline
// (KORVANA_TEST_NEEDS_BACKEND): the application's main window (A) and a
// second signed-in window (B) that reaches the local backend through a relay
// that can be down, both built by the application's factories with the
// native table. Every edit is typed into a cell editor; B is told in its
// window, and its answer is a click on the notice's button.

#include <QAbstractButton>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "app/MainWindowHarness.h"
#include "app/SecondWindow.h"
#include "cloudsync/CloudSyncTestUtil.h"
#include "cloudsync/RelayTestUtil.h"

#include "backend/SyncStatus.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/LanguagePreferences.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Sheets.h"
#include "window/RootController.h"
#include "window/widgets/RootView.h"

using apptest::MainWindowHarness;
using apptest::SecondWindow;
using apptest::backendShot;
using apptest::backendText;
using apptest::leaveEditor;
using apptest::openEditor;
using apptest::tableIn;
using model::Shot;
using shots::table::NativeShotTable;

namespace {

// A user of the fixture whose client goes through the relay.
synctest::TestUser userThrough(QObject *owner, const QString &url)
{
    synctest::TestUser u;
    backend::client::BackendConfig c;
    c.apiUrl = QUrl(url);
    c.publicKey = backendtest::anon();
    c.memoryOnlySession = true;
    u.client = new backend::client::BackendClient(c, owner);
    u.email = backendtest::uniqueEmail("conflict-b");
    u.session = backendtest::createUser(u.client, u.email, QStringLiteral("secret-123"));
    return u;
}

QAbstractButton *buttonOf(ui::AlertCard *card, const QString &title)
{
    for (QAbstractButton *b : card->buttons())
        if (b->text() == title)
            return b;
    return nullptr;
}

// The window's notice of replaced edits while it is shown, else null.
ui::AlertCard *conflictNotice(QWidget *root)
{
    auto *sheet = root->findChild<ui::Sheet *>(QStringLiteral("fieldConflicts"));
    if (!sheet || !sheet->isPresented())
        return nullptr;
    // The card lives in the window's sheet stack.
    for (ui::AlertCard *card : root->window()->findChildren<ui::AlertCard *>())
        if (card->isVisible() && buttonOf(card, QStringLiteral("恢复我的内容")))
            return card;
    return nullptr;
}

} // namespace

class TestFieldConflicts : public QObject
{
    Q_OBJECT

    std::unique_ptr<synctest::Relay> m_relay;
    std::unique_ptr<MainWindowHarness> m_a;
    std::unique_ptr<SecondWindow> m_b;
    QPointer<model::Project> m_pa;
    QPointer<model::Project> m_pb;
    NativeShotTable *m_ta = nullptr;
    NativeShotTable *m_tb = nullptr;

    Shot *shotA(int i) const { return m_pa->orderedShots().at(i); }
    Shot *shotB(int i) const { return m_pb->orderedShots().at(i); }

    // A window has nothing of the shot left to write: no commit waiting, no push.
    static bool settled(Shot *s, cloudsync::ShotSync *sync, shots::editing::ShotUndo *undo)
    {
        return !undo->hasScheduledCommit(s->remoteId()) && !s->needsSync() && !sync->isPushing(s->remoteId());
    }
    // B's table's own edits (its commits go through B's shot sync).
    shots::editing::ShotUndo *undoB() const { return m_tb->coordinator()->shotUndo(); }
    bool settledB(int i) const { return settled(shotB(i), m_b->shots, undoB()); }

    // B's backend is reachable again. The connectivity monitor is the
    // process's (A never lost it), so B's window is asked to refresh, as
    // its user would.
    void bringBBack()
    {
        m_relay->setDown(false);
        m_b->controller()->refresh(true);
    }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_relay = std::make_unique<synctest::Relay>(QUrl(backendtest::api()));
        m_a = std::make_unique<MainWindowHarness>();
        QVERIFY(m_a->showWorkspace());
        m_b = std::make_unique<SecondWindow>(userThrough(this, m_relay->url()));
        QVERIFY(QTest::qWaitForWindowExposed(m_b->view));
    }

    void cleanupTestCase()
    {
        m_b.reset();
        m_a.reset();
        m_relay.reset();
    }

    // A project of A's with two shots, shared with B as an editor, open in
    // both tables.
    void init()
    {
        const QString name = QStringLiteral("冲突 ") + QString::fromLatin1(QTest::currentTestFunction());
        m_pa = m_a->project(name, {QStringLiteral("路灯"), QStringLiteral("雨伞")});
        backendtest::await(m_a->controller()->refresh(true));
        auto &sync = cloudsync::ShotSync::instance();
        auto &undo = shots::editing::ShotUndo::instance();
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_pa->needsSync() && settled(shotA(0), &sync, &undo) && settled(shotA(1), &sync, &undo), 20000);
        for (int i = 0; i < 2; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(!backendShot(shotA(i)->remoteId()).isEmpty(), 20000);
        backendtest::await(apptest::sharedClient()
                               ->from(QStringLiteral("memberships"))
                               .insert(QJsonObject{{"project_id", synctest::lower(m_pa->remoteId())},
                                                   {"user_id", synctest::lower(m_b->user.id())},
                                                   {"permission", "editor"}})
                               .execute());
        backendtest::await(m_b->controller()->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT((m_pb = m_b->store.project(m_pa->remoteId())) && m_pb->liveShots().size() == 2, 20000);
        m_a->controller()->openProject(m_pa);
        m_a->controller()->setMode(workspace::AuthoringMode::Table);
        m_b->controller()->openProject(m_pb);
        m_b->controller()->setMode(workspace::AuthoringMode::Table);
        QTRY_VERIFY_WITH_TIMEOUT((m_ta = tableIn(m_a->root())) && m_ta->rows()->rowCount() == 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT((m_tb = tableIn(m_b->view)) && m_tb->rows()->rowCount() == 2, 20000);
        m_a->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_a->window));
    }

    void cleanup()
    {
        m_relay->setDown(false);
        if (m_ta)
            m_ta->coordinator()->endEditing();
        if (m_tb)
            m_tb->coordinator()->endEditing();
        m_a->controller()->setSelectedProject(nullptr);
        m_b->controller()->setSelectedProject(nullptr);
        m_ta = m_tb = nullptr;
    }

    // B writes 画面内容 while its backend is away; A writes the same cell
    // later, online; B's window reaches the backend again. A's newer text
    // stays on the backend and on both screens; B is told once, in its
    // window, with what it wrote, and its button puts that text back on the
    // backend and on A's screen.
    void offlineEditUnderANewerOneIsToldAndCanBePutBack()
    {
        const QUuid id = shotA(0)->remoteId();
        QSignalSpy told(m_b->shots, &cloudsync::ShotSync::fieldConflictsFound);

        m_relay->setDown(true);
        QWidget *eb = openEditor(m_tb, id, QStringLiteral("content"));
        QVERIFY(eb);
        QTest::keyClicks(eb, QStringLiteral(" b"));
        leaveEditor(m_tb, eb);
        QTRY_COMPARE(shotB(0)->content(), QStringLiteral("路灯 b"));
        // B's commit went for the push (through B's own sync), which found
        // no backend.
        QTRY_VERIFY_WITH_TIMEOUT(shotB(0)->needsSync() && !undoB()->hasScheduledCommit(id), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_b->shots->isPushing(id), 30000);
        QVERIFY(shotB(0)->needsSync());
        QCOMPARE(backendText(id, "content"), QStringLiteral("路灯"));

        QWidget *ea = openEditor(m_ta, id, QStringLiteral("content"));
        QVERIFY(ea);
        QTest::keyClicks(ea, QStringLiteral(" a"));
        QTest::keyClick(ea, Qt::Key_Escape);
        QTRY_VERIFY(!m_ta->coordinator()->editing());
        QTRY_COMPARE_WITH_TIMEOUT(backendText(id, "content"), QStringLiteral("路灯 a"), 20000);

        // Still away, B goes on with another cell of the shot: a later edit,
        // which leaves the earlier one as old as it is.
        QWidget *number = openEditor(m_tb, id, QStringLiteral("num"));
        QVERIFY(number);
        QTest::keyClicks(number, QStringLiteral("B"));
        leaveEditor(m_tb, number);
        QTRY_COMPARE(shotB(0)->shotNumber(), QStringLiteral("1B"));
        QTRY_VERIFY_WITH_TIMEOUT(!undoB()->hasScheduledCommit(id) && !m_b->shots->isPushing(id), 30000);
        QVERIFY(shotB(0)->needsSync());

        // B reaches the backend again: its window sends what waited.
        bringBBack();
        QTRY_VERIFY_WITH_TIMEOUT(told.size() == 1 && settledB(0), 60000);
        QCOMPARE(backendText(id, "content"), QStringLiteral("路灯 a"));
        QCOMPARE(backendText(id, "shot_number"), QStringLiteral("1B"));
        QTRY_COMPARE_WITH_TIMEOUT(shotB(0)->content(), QStringLiteral("路灯 a"), 20000);
        QCOMPARE(shotA(0)->content(), QStringLiteral("路灯 a"));
        ui::AlertCard *notice = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((notice = conflictNotice(m_b->view)), 20000);
        QCOMPARE(m_b->controller()->conflictNotice().size(), 1);
        QVERIFY(m_b->controller()->conflictNoticeText().contains(QStringLiteral("「画面内容」：路灯 b")));
        QVERIFY(!conflictNotice(m_a->root()));
        // A later refresh of B's has nothing more to tell.
        backendtest::await(m_b->controller()->refresh(true));
        QCOMPARE(told.size(), 1);
        QCOMPARE(backendText(id, "content"), QStringLiteral("路灯 a"));
        QCOMPARE(shotB(0)->content(), QStringLiteral("路灯 a"));

        QAbstractButton *putBack = buttonOf(notice, QStringLiteral("恢复我的内容"));
        QVERIFY(putBack);
        QTest::mouseClick(putBack, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(backendText(id, "content"), QStringLiteral("路灯 b"), 20000);
        QCOMPARE(shotB(0)->content(), QStringLiteral("路灯 b"));
        QTRY_COMPARE_WITH_TIMEOUT(shotA(0)->content(), QStringLiteral("路灯 b"), 20000);
        QTRY_VERIFY(!conflictNotice(m_b->view));
        QVERIFY(!m_b->controller()->hasConflictNotice());
        QCOMPARE(told.size(), 1);
    }

    // Two cells of B's written offline under A's newer texts: one notice
    // naming both; keeping A's texts leaves them everywhere.
    void severalInOnePassAreOneNotice()
    {
        QSignalSpy told(m_b->shots, &cloudsync::ShotSync::fieldConflictsFound);
        m_relay->setDown(true);
        for (int i : {0, 1}) {
            const QUuid id = shotA(i)->remoteId();
            QWidget *eb = openEditor(m_tb, id, QStringLiteral("content"));
            QVERIFY(eb);
            QTest::keyClicks(eb, QStringLiteral(" b"));
            leaveEditor(m_tb, eb);
        }
        QTRY_VERIFY_WITH_TIMEOUT(shotB(0)->needsSync() && shotB(1)->needsSync()
                                     && !undoB()->hasScheduledCommit(shotB(0)->remoteId())
                                     && !undoB()->hasScheduledCommit(shotB(1)->remoteId()),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_b->shots->isPushing(shotB(0)->remoteId())
                                     && !m_b->shots->isPushing(shotB(1)->remoteId()),
                                 30000);
        for (int i : {0, 1}) {
            const QUuid id = shotA(i)->remoteId();
            QWidget *ea = openEditor(m_ta, id, QStringLiteral("content"));
            QVERIFY(ea);
            QTest::keyClicks(ea, QStringLiteral(" a"));
            QTest::keyClick(ea, Qt::Key_Escape);
            QTRY_VERIFY(!m_ta->coordinator()->editing());
            QTRY_VERIFY_WITH_TIMEOUT(backendText(id, "content").endsWith(QStringLiteral(" a")), 20000);
        }

        bringBBack();
        // The window's refresh and the reconnection each send what waited;
        // when their passes do not overlap, each tells what it found, and
        // the window shows it all in the one notice.
        const auto namesBoth = [this] {
            const QString text = m_b->controller()->conflictNoticeText();
            return text.contains(QStringLiteral("路灯 b")) && text.contains(QStringLiteral("雨伞 b"));
        };
        ui::AlertCard *notice = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((notice = conflictNotice(m_b->view)) && settledB(0) && settledB(1) && namesBoth(),
                                 60000);
        QVERIFY(told.size() == 1 || told.size() == 2);
        QCOMPARE(m_b->controller()->conflictNotice().size(), 2);
        const qsizetype toldBefore = told.size();
        QAbstractButton *keep = buttonOf(notice, QStringLiteral("保留对方的"));
        QVERIFY(keep);
        QTest::mouseClick(keep, Qt::LeftButton);
        QTRY_VERIFY(!m_b->controller()->hasConflictNotice());
        QCOMPARE(backendText(shotA(0)->remoteId(), "content"), QStringLiteral("路灯 a"));
        QCOMPARE(backendText(shotA(1)->remoteId(), "content"), QStringLiteral("雨伞 a"));
        QCOMPARE(shotB(0)->content(), QStringLiteral("路灯 a"));
        QCOMPARE(shotB(1)->content(), QStringLiteral("雨伞 a"));
        QCOMPARE(told.size(), toldBefore);
    }
};

QTEST_MAIN(TestFieldConflicts)
#include "tst_fieldconflicts.moc"
