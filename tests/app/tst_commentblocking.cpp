// Blocking a comment's author in the comments sheet (KORVANA_TEST_NEEDS_BACKEND):
// the application's main window signed in against the local backend, a
// crew member's comments on a shot of the user's project. The board's
// comment count and the notifications leave out a blocked author's
// comments (the backend no longer counts or lists them): they follow the
// block and the unblock made in the sheet at once, not only at some later
// refresh.

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "app/MainWindowHarness.h"
#include "cloudsync/CloudSyncTestUtil.h"

#include "collab/CommentsController.h"
#include "collab/widgets/CommentsSheet.h"
#include "shots/board/BoardController.h"
#include "shots/board/CommentCounts.h"
#include "shots/board/widgets/ShotBoard.h"
#include "workspace/widgets/ShotArea.h"

using apptest::MainWindowHarness;

// Drives one signed-in main window through a full block and unblock of a crew member, and reads
// the result in three places: the rows of the comments sheet, the board's count for the shot and
// the controller's notifications. The comments are written straight to the backend, so the window
// is first told to load them; after that the test calls no reload, and the numbers must follow the
// block by themselves. The window lives in m_h from initTestCase to cleanupTestCase, and the
// helpers look its widgets up anew on each call.
class TestCommentBlocking : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowHarness> m_h;

    workspace::ShotArea *area() const
    {
        return qobject_cast<workspace::ShotArea *>(m_h->root()->detail()->current());
    }
    // Null until the shot area, its board and the board's controller all exist, so a caller can
    // poll it while the board is being built.
    shots::board::CommentCounts *counts() const
    {
        auto *a = area();
        auto *board = a ? a->board() : nullptr;
        return board && board->controller() ? board->controller()->commentCounts() : nullptr;
    }
    collab::CommentsSheet *sheet() const { return m_h->root()->findChild<collab::CommentsSheet *>(); }
    // The && binds tighter than ?:, so a row adds 1 only when both its kind and its actor match.
    int commentNotificationsOf(const QUuid &actor) const
    {
        int n = 0;
        for (const auto &row : m_h->controller()->notifications())
            n += row.kind == QLatin1String("comment") && row.actor_id == actor ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_h = std::make_unique<MainWindowHarness>();
        QVERIFY(m_h->showWorkspace());
    }

    // Destroys the window here, while the application object still exists, instead of with the
    // test object.
    void cleanupTestCase() { m_h.reset(); }

    void blockAndUnblockReachTheBoardAndTheNotifications()
    {
        model::Project *p = m_h->project(QStringLiteral("屏蔽"), {QStringLiteral("门口")});
        backendtest::await(m_h->controller()->refresh(true));
        QPointer<model::Shot> shot = p->orderedShots().first();
        const QString shotId = synctest::lower(shot->remoteId());
        // The membership and the comments below name the project and shot by their backend ids, so
        // the shot's row has to be there first.
        QTRY_VERIFY_WITH_TIMEOUT(!synctest::serviceSelect(QStringLiteral("shots"), QStringLiteral("id=eq.") + shotId).isEmpty(),
                                 20000);
        const synctest::TestUser crew = synctest::newUser(this, "block-crew", QStringLiteral("Crew"));
        backendtest::await(apptest::sharedClient()
                               ->from(QStringLiteral("memberships"))
                               .insert(QJsonObject{{"project_id", synctest::lower(p->remoteId())},
                                                   {"user_id", synctest::lower(crew.id())},
                                                   {"permission", "editor"}})
                               .execute());
        for (const char *body : {"灯太亮了", "再低一点"})
            backendtest::await(crew.client->rpc(QStringLiteral("add_shot_comment"),
                                                QJsonObject{{"p_shot_id", shotId}, {"p_body", QString::fromUtf8(body)},
                                                            {"p_mentions", QJsonArray()}}));
        // The user's own comment is the one a block must leave: 2 from the crew member and 1 here
        // give 3, then 3 - 2 = 1.
        backendtest::await(apptest::sharedClient()->rpc(
            QStringLiteral("add_shot_comment"),
            QJsonObject{{"p_shot_id", shotId}, {"p_body", "收到"}, {"p_mentions", QJsonArray()}}));

        m_h->controller()->openProject(p);
        m_h->controller()->setMode(workspace::AuthoringMode::Board);
        QTRY_VERIFY_WITH_TIMEOUT(counts(), 20000);
        counts()->reload();
        QTRY_COMPARE_WITH_TIMEOUT(counts()->count(shot->remoteId()), 3, 20000);
        backendtest::await(m_h->controller()->loadNotifications());
        QCOMPARE(commentNotificationsOf(crew.id()), 2);

        m_h->controller()->openComments(shot);
        QTRY_VERIFY_WITH_TIMEOUT(sheet() && sheet()->isVisible(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sheet()->commentRows().size(), 3, 20000);
        backendtest::await(sheet()->controller()->block(crew.id()));
        // Compared without waiting: the sheet must have dropped the rows by the time the block
        // call completes, whereas the board and notifications below get time to catch up.
        QCOMPARE(sheet()->commentRows().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(counts()->count(shot->remoteId()), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(commentNotificationsOf(crew.id()), 0, 20000);

        // Unblocking must bring back the same numbers as before the block: 3 rows, a count of 3
        // and 2 notifications.
        backendtest::await(sheet()->controller()->unblock(crew.id()));
        QCOMPARE(sheet()->commentRows().size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(counts()->count(shot->remoteId()), 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(commentNotificationsOf(crew.id()), 2, 20000);
        m_h->controller()->setCommentShot(nullptr);
    }
};

QTEST_MAIN(TestCommentBlocking)
#include "tst_commentblocking.moc"
