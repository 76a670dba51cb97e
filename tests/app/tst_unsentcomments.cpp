// Comments that do not reach the backend (KORVANA_TEST_NEEDS_BACKEND): the
// application's main window reaches the local backend through a relay that
// can lose an answer or be down. The comment is typed into the comments
// sheet of a shot and sent with its button, as the user does.

#include <QAbstractButton>
#include <QJsonValue>
#include <QStandardPaths>
#include <QTest>

#include "support/InspectionImage.h"
#include "app/MainWindowHarness.h"
#include "cloudsync/CloudSyncTestUtil.h"
#include "cloudsync/RelayTestUtil.h"

#include "collab/CommentsController.h"
#include "collab/widgets/CommentsSheet.h"
#include "foundation/LanguagePreferences.h"
#include "model/Shot.h"
#include "ui/controls/TextEditor.h"

using apptest::MainWindowHarness;

namespace {

int backendComments(const QUuid &shot, const QString &body)
{
    int n = 0;
    for (const QJsonValue &v : synctest::serviceSelect(QStringLiteral("shot_comments"),
                                                       QStringLiteral("shot_id=eq.") + synctest::lower(shot)))
        n += v.toObject().value(QLatin1String("body")).toString() == body ? 1 : 0;
    return n;
}

} // namespace

class TestUnsentComments : public QObject
{
    Q_OBJECT

    std::unique_ptr<synctest::Relay> m_relay;
    std::unique_ptr<MainWindowHarness> m_h;
    QPointer<model::Shot> m_shot;

    collab::CommentsSheet *sheet() const { return m_h->root()->findChild<collab::CommentsSheet *>(); }

    // The comments sheet of the test's shot, opened as from the shot's menu.
    collab::CommentsSheet *openSheet()
    {
        m_h->controller()->openComments(m_shot);
        QElapsedTimer t;
        t.start();
        while ((!sheet() || !sheet()->isVisible()) && t.elapsed() < 20000)
            QTest::qWait(20);
        return sheet();
    }

    // Types the text into the composer and clicks the send button.
    static void typeAndSend(collab::CommentsSheet *s, const QString &text)
    {
        s->editor()->setFocus();
        QTest::keyClicks(s->editor(), text);
        QTRY_VERIFY(s->sendButton()->isEnabled());
        QTest::mouseClick(s->sendButton(), Qt::LeftButton);
    }

    // The shown comment with this text, and what its row says of its time.
    static std::optional<QString> shownTime(collab::CommentsSheet *s, const QString &body)
    {
        for (const auto &c : s->controller()->visibleComments())
            if (c.body == body)
                return s->controller()->relativeTime(c);
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_relay = std::make_unique<synctest::Relay>(QUrl(backendtest::api()));
        apptest::sharedApiUrl() = m_relay->url();
        m_h = std::make_unique<MainWindowHarness>();
        QVERIFY(m_h->showWorkspace());
    }

    void cleanupTestCase()
    {
        m_h.reset();
        m_relay.reset();
    }

    void init()
    {
        model::Project *p = m_h->project(QStringLiteral("评论 ") + QString::fromLatin1(QTest::currentTestFunction()),
                                         {QStringLiteral("门口")});
        backendtest::await(m_h->controller()->refresh(true));
        m_shot = p->orderedShots().first();
        QTRY_VERIFY_WITH_TIMEOUT(!synctest::serviceSelect(QStringLiteral("shots"),
                                                          QStringLiteral("id=eq.") + synctest::lower(m_shot->remoteId()))
                                      .isEmpty(),
                                 20000);
        m_h->controller()->openProject(p);
    }

    void cleanup()
    {
        m_relay->loseAnswer(QString());
        m_relay->setDown(false);
        m_h->controller()->setCommentShot(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet(), 20000);
    }

    // The comment reaches the backend but its answer is lost: it is not
    // taken for a failure (no message, its text is not offered for another
    // send) and the backend holds it once, also after the window's next
    // push of what waited.
    void lostAnswerNeverDoublesAComment()
    {
        const QString body = QStringLiteral("light a bit lower");
        collab::CommentsSheet *s = openSheet();
        QVERIFY(s);
        m_relay->loseAnswer(QStringLiteral("/rpc/add_shot_comment"));
        typeAndSend(s, body);
        // (Sent again meanwhile when the window pushes what waits: each
        // answer is lost alike.)
        QTRY_VERIFY_WITH_TIMEOUT(m_relay->count(QStringLiteral("/rpc/add_shot_comment")) >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!s->controller()->isSending(), 20000);
        m_relay->loseAnswer(QString());
        QCOMPARE(backendComments(m_shot->remoteId(), body), 1);
        QVERIFY(!s->controller()->moderationNotice());
        QCOMPARE(s->editor()->toPlainText(), QString());
        // A second click on send has nothing to send.
        QTest::mouseClick(s->sendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shownTime(s, body) && *shownTime(s, body) != QStringLiteral("发送中…"), 20000);

        backendtest::await(m_h->controller()->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT(!s->controller()->isSending(), 20000);
        QCOMPARE(backendComments(m_shot->remoteId(), body), 1);
        QCOMPARE(s->controller()->visibleComments().size(), 1);
    }

    // Written while the backend is away: the comment shows as sending, stays
    // when the sheet is closed and opened again, and goes up by itself once
    // the backend is back.
    void offlineCommentIsKeptAndSentLater()
    {
        const QString body = QStringLiteral("bring the umbrella");
        collab::CommentsSheet *s = openSheet();
        QVERIFY(s);
        m_relay->setDown(true);
        typeAndSend(s, body);
        QTRY_VERIFY_WITH_TIMEOUT(!s->controller()->isSending(), 30000);
        QVERIFY(!s->controller()->moderationNotice());
        QCOMPARE(shownTime(s, body), std::optional<QString>(QStringLiteral("发送中…")));

        QTest::mouseClick(s->findChild<QAbstractButton *>(QStringLiteral("commentsClose")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet() && !m_h->controller()->commentShot(), 20000);
        s = openSheet();
        QVERIFY(s);
        QCOMPARE(shownTime(s, body), std::optional<QString>(QStringLiteral("发送中…")));
        QCOMPARE(backendComments(m_shot->remoteId(), body), 0);
        // Its row is in the list (the sheet's rows are what the user sees).
        QTRY_COMPARE(s->commentRows().size(), 1);
        QVERIFY(s->commentRows().first()->accessibleName().endsWith(body));
        testsupport::saveInspection(s->grab(), QLatin1Char('/') + QStringLiteral("comment-sending.png"));

        // The backend answers again: the realtime channel joins again and
        // the window sends what waited.
        m_relay->setDown(false);
        QTRY_COMPARE_WITH_TIMEOUT(backendComments(m_shot->remoteId(), body), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(shownTime(s, body) && *shownTime(s, body) != QStringLiteral("发送中…"), 20000);
        QCOMPARE(s->controller()->visibleComments().size(), 1);
    }
};

QTEST_MAIN(TestUnsentComments)
#include "tst_unsentcomments.moc"
