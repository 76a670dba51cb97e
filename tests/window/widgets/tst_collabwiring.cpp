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

#include <QLabel>
#include <QStandardPaths>
#include <QTest>

using namespace window;
using namespace windowtest;

class TestCollabWiring : public QObject
{
    Q_OBJECT

    std::unique_ptr<Harness> h;
    std::unique_ptr<RootView> view;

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
        const collab::CommentsController::CommentRow other{QUuid::createUuid(), s->remoteId(), QUuid::createUuid(),
                                                          QStringLiteral("x"), std::nullopt};
        QVERIFY(sheet->controller()->mayDelete(other)); // the owner
        c->setCommentShot(nullptr);
        settle();
        QTRY_VERIFY(!view->findChild<collab::CommentsSheet *>());
    }

    void activitySheet()
    {
        model::Project *p = h->project(QStringLiteral("Harbor"));
        collab::ActItem deleted;
        deleted.id = QUuid::createUuid();
        deleted.type = collab::ActType::del;
        deleted.restoreEventID = deleted.id;
        deleted.segs = {collab::ActSeg::bold(QStringLiteral("Crew")), collab::ActSeg::txt(QStringLiteral(" 删除了 ")),
                        collab::ActSeg::chip(QStringLiteral("镜号 4"))};
        deleted.date = QDateTime::currentDateTime();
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
        QLabel *title = nullptr;
        for (QLabel *label : panel->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("动态"))
                title = label;
        QVERIFY(title);
        {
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
};

QTEST_MAIN(TestCollabWiring)
#include "tst_collabwiring.moc"
