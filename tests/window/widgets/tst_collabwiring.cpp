// The collaboration screens as the main window opens them: a comment shot
// opens the comments sheet of that shot for the signed-in owner (who may
// delete), the activity sheet holds the project's feed with "恢复" offered
// to the owner, and the notifications overlay's panel takes its height from
// the rows. No backend: loads fail and leave the screens empty.

#include "support/InspectionImage.h"
#include "window/WindowTestUtil.h"

#include "collab/ActivitySync.h"
#include "collab/widgets/ActivityView.h"
#include "collab/widgets/CommentsSheet.h"
#include "collab/widgets/NotificationsPanel.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "support/InterfaceLanguage.h"
#include "support/TestSupport.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Sheets.h"
#include "window/RootController.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

using namespace window;
using namespace windowtest;

// Drives a real RootView through its RootController and checks the collaboration widgets that
// appear as a result. Each test gets a new Harness and view, sets state on the controller, lets
// the window catch up with settle(), then looks the widgets up in the view's tree. Data comes from
// the harness's models, from ActivityCache or from rows handed to the controller. The cache and
// the interface language are shared by the whole process, so tests have to leave both as they
// found them.
class TestCollabWiring : public QObject
{
    Q_OBJECT

    std::unique_ptr<Harness> h;
    // Built on the harness's services, so it has to go first. Being declared after the harness
    // gives that order on destruction too.
    std::unique_ptr<RootView> view;

    // Called after changes to the controller and before looking at widgets: the wait lets timers
    // run, flush() applies what the view has pending, and the last round delivers events which
    // that raised.
    void settle()
    {
        QTest::qWait(30);
        view->flush();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The tests look for Simplified Chinese labels, so the language must not depend on the
        // machine. Test mode is switched on first, which keeps standard paths away from the user's
        // own settings.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    void init()
    {
        h = std::make_unique<Harness>();
        view = std::make_unique<RootView>(h->services());
        view->resize(1200, 760);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }

    void cleanup()
    {
        view.reset();
        h.reset();
        // The cache is static and outlives the view; without this, the entry put in by
        // activitySheet() would stay for later tests.
        collab::ActivityCache::clear();
    }

    void commentsSheet()
    {
        model::Project *p = h->project(QStringLiteral("Harbor"));
        model::Shot *s = h->shot(p, 0, QStringLiteral("dusk"));
        RootController *c = view->controller();
        c->setSelectedProject(p);
        settle();
        c->setCommentShot(s);
        settle();
        auto *sheet = view->findChild<collab::CommentsSheet *>();
        QVERIFY(sheet);
        QCOMPARE(sheet->shot(), s);
        QCOMPARE(sheet->size(), QSize(480, 600));
        // Apart from the shot's id the ids are random, so nothing ties the comment to the
        // signed-in user. The right to delete it has to come from owning the project.
        const collab::CommentsController::CommentRow other{QUuid::createUuid(), s->remoteId(), QUuid::createUuid(),
                                                          QStringLiteral("x"), std::nullopt};
        QVERIFY(sheet->controller()->mayDelete(other)); // the owner
        c->setCommentShot(nullptr);
        settle();
        // Polls, because the sheet may still exist for a moment after its shot is cleared.
        QTRY_VERIFY(!view->findChild<collab::CommentsSheet *>());
    }

    void activitySheet()
    {
        model::Project *p = h->project(QStringLiteral("Harbor"));
        collab::ActItem deleted;
        deleted.id = QUuid::createUuid();
        deleted.type = collab::ActType::del;
        // Points the deletion at itself as the event to restore, and the single row is then
        // expected to carry one action button.
        deleted.restoreEventID = deleted.id;
        deleted.segs = {collab::ActSeg::bold(QStringLiteral("Crew")), collab::ActSeg::txt(QStringLiteral(" 删除了 ")),
                        collab::ActSeg::chip(QStringLiteral("镜号 4"))};
        deleted.date = QDateTime::currentDateTime();
        // Stored under the project's remote id before the sheet opens. With no backend to load
        // from, the cache is where the one expected row comes from.
        collab::ActivityCache::put(p->remoteId(), {deleted});
        RootController *c = view->controller();
        c->setSelectedProject(p);
        c->setShowActivity(true);
        settle();
        auto *feed = view->findChild<collab::ActivityView *>();
        QVERIFY(feed);
        QCOMPARE(feed->project(), p);
        QVERIFY(feed->isEmbedded());
        QCOMPARE(feed->rowCount(), 1);
        QVERIFY(feed->feed()->canEdit());
        QCOMPARE(feed->findChildren<ui::GhostButton *>(QStringLiteral("activityAction")).size(), 1);
        testsupport::saveInspection(feed->grab(), QStringLiteral("/window-activity.png"));
    }

    // The sheet's title row follows a change of language while it shows,
    // as the feed under it does.
    void activitySheetTitleFollowsTheLanguage()
    {
        model::Project *p = h->project(QStringLiteral("Harbor"));
        RootController *c = view->controller();
        c->setSelectedProject(p);
        c->setShowActivity(true);
        settle();
        auto *panel = view->findChild<QWidget *>(QStringLiteral("activityPanel"));
        QVERIFY(panel);
        // The label is found by its Simplified text and the pointer is kept, so the same label has
        // to change its text; a replacement label would not pass.
        QLabel *title = nullptr;
        for (QLabel *label : panel->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("动态"))
                title = label;
        QVERIFY(title);
        {
            // Each object sets its language for as long as it lives. At the end of the block they
            // go in reverse order, Traditional before English, and the check after it expects
            // Simplified again.
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QTRY_COMPARE(title->text(), QStringLiteral("Activity"));
            testsupport::InterfaceLanguage traditional(QStringLiteral("zh-Hant"));
            QTRY_COMPARE(title->text(), QStringLiteral("動態"));
        }
        QTRY_COMPARE(title->text(), QStringLiteral("动态"));
    }

    void notificationsPanel()
    {
        cloudsync::NotificationSync::NotificationRow r;
        r.id = QUuid::createUuid();
        r.kind = QStringLiteral("invite");
        r.project_id = QUuid::createUuid();
        r.project_name = QStringLiteral("Harbor");
        r.created_at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        RootController *c = view->controller();
        c->setNotifications({r});
        c->toggleNotifications();
        settle();
        collab::NotificationsPanel *panel = view->notificationsOverlay()->panel();
        QVERIFY(panel);
        QCOMPARE(panel->size(), QSize(360, 148));
        QCOMPARE(panel->rowCount(), 1);
    }

    // The list the user scrolled down stays where it is while the window
    // goes on with its work (a pull that changes the projects, the same
    // notifications and profiles read again) and when "全部已读" marks its
    // rows read.
    void notificationsPanelKeepsItsPlace_data()
    {
        QTest::addColumn<bool>("markAllRead");
        // Read only when markAllRead is set, so there is no row with a new notification alone.
        QTest::addColumn<bool>("newRow");
        QTest::newRow("window refreshes") << false << false;
        QTest::newRow("all marked read") << true << false;
        QTest::newRow("a new row as all are marked read") << true << true;
    }
    void notificationsPanelKeepsItsPlace()
    {
        QFETCH(bool, markAllRead);
        QFETCH(bool, newRow);
        QList<cloudsync::NotificationSync::NotificationRow> rows;
        for (int i = 0; i < 21; ++i) {
            cloudsync::NotificationSync::NotificationRow r;
            r.id = QUuid::createUuid();
            r.kind = QStringLiteral("comment");
            r.project_id = QUuid::createUuid();
            r.project_name = QStringLiteral("Harbor");
            r.shot_number = QString::number(i + 1);
            // Times step back one minute per row from three days ago, so the list runs from newest
            // to oldest and row 0 is the newest.
            r.created_at = QDateTime::currentDateTimeUtc().addDays(-3).addSecs(-60 * i).toString(Qt::ISODateWithMs);
            rows.append(r);
        }
        // Row 0 is held back to arrive later, leaving the 20 rows that the unread count below
        // expects.
        const auto arriving = rows.takeFirst();
        RootController *c = view->controller();
        // Zero lies before all of the rows' times, so they start out unread and marking them read
        // has something to change.
        c->setNotificationsLastSeen(0);
        c->setNotifications(rows);
        c->toggleNotifications();
        settle();
        collab::NotificationsPanel *panel = view->notificationsOverlay()->panel();
        QVERIFY(panel);
        QScrollArea *list = panel->findChild<QScrollArea *>();
        QVERIFY(list);
        // The scroll range exists only once the rows are laid out. Scrolling earlier would leave
        // the value at 0 and the test would prove nothing.
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        const int scrolled = list->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        if (markAllRead) {
            QCOMPARE(panel->unreadCount(), 20);
            // No settle() before the click, so the panel gets the new row and the marking
            // together. The unread count still has to reach 0, the new row included.
            if (newRow)
                c->setNotifications(QList{arriving} + rows); // read again in the same turn
            auto *button = panel->findChild<QAbstractButton *>(QStringLiteral("markAllRead"));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_COMPARE(panel->unreadCount(), 0);
        } else {
            h->project(QStringLiteral("Quay")); // a pull brought another project
            settle();
            c->setNotifications(rows);
        }
        settle();

        // The panel has to be the same object, but the scroll area is looked up again because the
        // old pointer may not survive a rebuild of the list.
        QCOMPARE(view->notificationsOverlay()->panel(), panel);
        list = panel->findChild<QScrollArea *>();
        QVERIFY(list);
        // Compares the scroll bar's value, not which row is at the top. It polls because a new
        // layout may restore the position late.
        QTRY_COMPARE(list->verticalScrollBar()->value(), scrolled);
    }
};

// RootView is a widget, so a full application object is needed here.
QTEST_MAIN(TestCollabWiring)
#include "tst_collabwiring.moc"
