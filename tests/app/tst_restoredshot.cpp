// A deleted shot brought back with "恢复" in the activity feed
// (KORVANA_TEST_NEEDS_BACKEND): the application's main window (A, its own
// shared services behind a relay) and a second signed-in window (B, services
// of its own), both built by the application's factories, against the local
// backend. B deletes a shot in the middle of the list; the shot restored
// from the feed takes its old place and the list is numbered 1…n in display
// order again, on both screens and on the backend, also when a member's
// reorder came before the restore or crosses it.

#include <QAbstractButton>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include "app/MainWindowHarness.h"
#include "app/SecondWindow.h"
#include "cloudsync/RelayTestUtil.h"

#include "cloudsync/ShotSync.h"
#include "collab/ActivityFeed.h"
#include "collab/widgets/ActivityView.h"
#include "shots/board/BoardController.h"
#include "shots/board/widgets/ShotBoard.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "window/widgets/RootView.h"
#include "workspace/widgets/ShotArea.h"

using apptest::MainWindowHarness;
using apptest::SecondWindow;
using apptest::tableIn;
using model::Shot;
using shots::table::NativeShotTable;

class TestRestoredShot : public QObject
{
    Q_OBJECT

    std::unique_ptr<synctest::Relay> m_relayA;
    std::unique_ptr<MainWindowHarness> m_a;
    std::unique_ptr<SecondWindow> m_b;
    QPointer<model::Project> m_pa;
    QPointer<model::Project> m_pb;
    NativeShotTable *m_ta = nullptr;
    const QStringList m_contents{QStringLiteral("路灯"), QStringLiteral("雨伞"), QStringLiteral("背影"),
                                 QStringLiteral("车站"), QStringLiteral("晨雾")};

    // A list as "order number content", one entry per shot.
    static QString entry(int order, const QString &number, const QString &content)
    {
        return QStringLiteral("%1 %2 %3").arg(order).arg(number, content);
    }

    // The list `contents` (indices into the project's first contents)
    // numbered 1…n.
    QStringList numbered(const QList<int> &contents) const
    {
        QStringList out;
        for (int i = 0; i < contents.size(); ++i)
            out.append(entry(i + 1, QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')), m_contents.at(contents[i])));
        return out;
    }

    static QStringList listOf(const QList<Shot *> &shots)
    {
        QStringList out;
        for (const Shot *s : shots)
            out.append(entry(s->order(), s->shotNumber(), s->content()));
        return out;
    }

    // The project's shots on the backend, in their order.
    QStringList backendList() const
    {
        QStringList out;
        const QJsonArray rows = synctest::serviceSelect(QStringLiteral("shots"),
                                                        QStringLiteral("project_id=eq.") + synctest::lower(m_pa->remoteId())
                                                            + QStringLiteral("&order=order.asc,id.asc"));
        for (const QJsonValue &v : rows) {
            const QJsonObject row = v.toObject();
            out.append(entry(row.value(QLatin1String("order")).toInt(), row.value(QLatin1String("shot_number")).toString(),
                             row.value(QLatin1String("content")).toString()));
        }
        return out;
    }

    // What A's table shows, row by row.
    QStringList tableListA() const
    {
        QList<Shot *> shots;
        for (int i = 0; m_ta && i < m_ta->coordinator()->rowCount(); ++i)
            shots.append(m_ta->coordinator()->shot(i));
        return listOf(shots);
    }

    // What B's board shows, card by card.
    QStringList boardListB() const
    {
        auto *area = qobject_cast<workspace::ShotArea *>(m_b->view->detail()->current());
        if (!area || !area->board())
            return {};
        return listOf(area->board()->controller()->shots());
    }

    bool sentA() const
    {
        for (Shot *s : m_pa->liveShots())
            if (s->hasUnsyncedChanges() || cloudsync::ShotSync::instance().isPushing(s->remoteId()))
                return false;
        return true;
    }

    // Neither window has anything of the project's shots left to send.
    bool sent() const
    {
        for (Shot *s : m_pa->liveShots())
            if (s->hasUnsyncedChanges() || cloudsync::ShotSync::instance().isPushing(s->remoteId())
                || shots::editing::ShotUndo::instance().hasScheduledCommit(s->remoteId()))
                return false;
        for (Shot *s : m_pb->liveShots())
            if (s->hasUnsyncedChanges() || m_b->shots->isPushing(s->remoteId()))
                return false;
        return true;
    }

    // Presses "恢复" on the deletion of the shot in the activity feed of a
    // window; false when the backend did not bring it back.
    static bool restoreFromFeed(window::RootController *controller, QWidget *window, const model::Project *project,
                                const QUuid &shotId)
    {
        controller->setShowActivity(true);
        collab::ActivityView *view = nullptr;
        const auto shown = [&] {
            for (collab::ActivityView *v : window->findChildren<collab::ActivityView *>())
                if (v->isVisible() && v->project() == project)
                    view = v;
            return view != nullptr;
        };
        if (!QTest::qWaitFor(shown, 20000))
            return false;
        collab::ActivityFeed *feed = view->feed();
        std::optional<collab::ActItem> deletion;
        const auto found = [&] {
            for (const collab::ActItem &i : feed->items())
                if (i.restoreShotID == std::optional<QUuid>(shotId) && i.restoreEventID)
                    deletion = i;
            return deletion.has_value();
        };
        if (!QTest::qWaitFor(found, 20000))
            return false;
        QAbstractButton *button = nullptr;
        if (!QTest::qWaitFor([&] {
                QWidget *row = view->rowOf(deletion->id);
                button = row ? row->findChild<QAbstractButton *>(QStringLiteral("activityAction")) : nullptr;
                return button && button->isVisible();
            }, 20000))
            return false;
        QSignalSpy done(feed, &collab::ActivityFeed::restoreFinished);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        if (!done.wait(20000))
            return false;
        const bool ok = done.first().at(1).toBool();
        controller->setShowActivity(false);
        return ok;
    }

    // Moves the last row of a table to the top, as a drag by its handle does.
    static bool moveLastToTop(NativeShotTable *table)
    {
        auto *c = table->coordinator();
        c->dragBegan(c->rowCount() - 1);
        const bool moved = c->validateRowDrop(0) && c->acceptRowDrop(0);
        c->dragEnded();
        return moved;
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
        m_b = std::make_unique<SecondWindow>(synctest::newUser(this, "restore-b"));
        QVERIFY(QTest::qWaitForWindowExposed(m_b->view));
    }

    void cleanupTestCase()
    {
        m_b.reset();
        m_a.reset();
        m_relayA.reset();
    }

    // A project of A's with five shots, shared with B as an editor: A's
    // table and B's board show it.
    void init()
    {
        const QString name = QStringLiteral("恢复 ") + QString::fromLatin1(QTest::currentDataTag());
        m_pa = m_a->project(name, m_contents);
        backendtest::await(m_a->controller()->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT(!m_pa->needsSync() && sentA(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(backendList().size(), 5, 20000);
        QVERIFY((m_pb = apptest::shareAsEditor(m_pa, *m_b, 5, 20000)));
        m_a->controller()->openProject(m_pa);
        m_a->controller()->setMode(workspace::AuthoringMode::Table);
        m_b->controller()->openProject(m_pb);
        m_b->controller()->setMode(workspace::AuthoringMode::Board);
        QTRY_VERIFY_WITH_TIMEOUT((m_ta = tableIn(m_a->root())) && m_ta->rows()->rowCount() == 5, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(boardListB().size(), 5, 20000);
    }

    void cleanup()
    {
        m_relayA->release();
        m_a->controller()->setShowActivity(false);
        m_b->controller()->setShowActivity(false);
        m_a->controller()->setSelectedProject(nullptr);
        m_b->controller()->setSelectedProject(nullptr);
        m_ta = nullptr;
    }

    void restoredShotTakesItsPlace_data()
    {
        QTest::addColumn<QString>("reorder"); // a member's move of the last shot to the top: "", "before", "crossing"
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("deleted in the middle") << QString() << QList<int>{0, 1, 2, 3, 4};
        // B moves the last shot to the top before A restores.
        QTest::newRow("reordered before the restore") << QStringLiteral("before") << QList<int>{4, 0, 2, 1, 3};
        // A moves the last shot to the top while A's requests are held; B
        // restores meanwhile, and A's reorder reaches the backend after it.
        QTest::newRow("reorder crossing the restore") << QStringLiteral("crossing") << QList<int>{4, 0, 2, 1, 3};
    }

    void restoredShotTakesItsPlace()
    {
        QFETCH(QString, reorder);
        QFETCH(QList<int>, expected);
        const QUuid gone = m_pb->orderedShots().at(2)->remoteId();
        auto *areaB = qobject_cast<workspace::ShotArea *>(m_b->view->detail()->current());
        QVERIFY(areaB && areaB->board());
        QTRY_VERIFY_WITH_TIMEOUT(areaB->board()->controller()->canEdit(), 20000);

        // B deletes the third shot: the shots behind it are numbered anew.
        areaB->board()->controller()->remove(m_pb->orderedShots().at(2));
        QTRY_COMPARE_WITH_TIMEOUT(backendList(), numbered({0, 1, 3, 4}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(tableListA(), numbered({0, 1, 3, 4}), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sent(), 20000);

        if (reorder == QLatin1String("before")) {
            m_b->controller()->setMode(workspace::AuthoringMode::Table);
            NativeShotTable *tb = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((tb = tableIn(m_b->view)) && tb->rows()->rowCount() == 4, 20000);
            QVERIFY(moveLastToTop(tb));
            QTRY_COMPARE_WITH_TIMEOUT(backendList(), numbered({4, 0, 1, 3}), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(tableListA(), numbered({4, 0, 1, 3}), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(sent(), 20000);
            m_b->controller()->setMode(workspace::AuthoringMode::Board);
            QTRY_COMPARE_WITH_TIMEOUT(boardListB(), numbered({4, 0, 1, 3}), 20000);
        }

        if (reorder == QLatin1String("crossing")) {
            m_relayA->hold();
            QVERIFY(moveLastToTop(m_ta));
            QCOMPARE(tableListA(), numbered({4, 0, 1, 3}));
            QTRY_VERIFY_WITH_TIMEOUT(m_relayA->heldRequests() > 0, 20000);
            QVERIFY(restoreFromFeed(m_b->controller(), m_b->view, m_pb, gone));
            QCOMPARE(backendList().size(), 5);
            m_relayA->release();
        } else {
            QVERIFY(restoreFromFeed(m_a->controller(), m_a->window, m_pa, gone));
        }

        // One number per shot, 1…n in display order, the restored shot at
        // its old place: on the backend and on both screens.
        const QStringList list = numbered(expected);
        QTRY_COMPARE_WITH_TIMEOUT(backendList(), list, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(tableListA(), list, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(boardListB(), list, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(sent(), 30000);
        QCOMPARE(listOf(m_pa->orderedShots()), list);
        QCOMPARE(listOf(m_pb->orderedShots()), list);
        QCOMPARE(backendList(), list);
    }
};

QTEST_MAIN(TestRestoredShot)
#include "tst_restoredshot.moc"
