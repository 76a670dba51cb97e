// The collaboration views offscreen: the notifications panel (sections,
// unread marks, the badge, heights, clicks, plain text), the activity feed
// (rows from the cache, the filter, who sees "恢复" and "撤销", sentences
// that wrap between their pieces) and the comments sheet (rows, the picker
// and its four rows, the send button, the empty text). Each is rendered in
// light and dark and in the three languages for a look.

#include "support/InspectionImage.h"
#include "collab/ActivitySync.h"
#include "collab/widgets/ActivityView.h"
#include "collab/widgets/CommentsSheet.h"
#include "collab/widgets/NotificationsPanel.h"
#include "media/widgets/AvatarImage.h"
#include "media/widgets/ImageViews.h"

#include "backend/client/BackendClient.h"
#include "cloudsync/ShotCommentSync.h"
#include "foundation/LanguagePreferences.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "support/ColorContrast.h"
#include "support/TestSupport.h"
#include "ui/controls/TextEditor.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

using namespace collab;

namespace {

// The fixed "now" of these tests, in local time. Rows are dated as offsets from it, and the views
// that date rows are given it as their clock, so expected headings and relative times hold on
// whatever day the tests run. At 18:00 an entry can be two hours old and still fall on the same
// day.
const QDateTime kNow(QDate(2026, 3, 12), QTime(18, 0));

// Renders the widget with its children into a picture for someone to look at; nothing here
// compares it. The name comes without slash or extension, as in "notifications-dark", and both are
// added here.
void save(QWidget *w, const QString &name)
{
    testsupport::saveInspection(w->grab(), QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Builds a row as the panel receives it. The row id and project id are new on each call, so two
// rows can be told apart by id even when all else is equal, which the click test relies on.
NotificationList::Row notification(const QString &kind, const QDateTime &created, bool mention = false,
                                   std::optional<QString> body = std::nullopt)
{
    NotificationList::Row r;
    r.id = QUuid::createUuid();
    r.kind = kind;
    r.project_id = QUuid::createUuid();
    r.project_name = QStringLiteral("春日短片");
    r.shot_number = QStringLiteral("12");
    // The same actor in each row. With no profile for this id the panel falls back to "某成员"; a
    // test that wants a name or picture adds a profile under it, and one that wants a second
    // person overwrites it.
    r.actor_id = QUuid(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
    r.is_mention = mention;
    r.body = body;
    // The time travels as UTC text with milliseconds, not as a QDateTime. On a machine at UTC+8,
    // kNow would be written as 2026-03-12T10:00:00.000Z, and the panel has to bring it back to
    // local time to sort it into days.
    r.created_at = created.toUTC().toString(Qt::ISODateWithMs);
    return r;
}

// Builds a feed entry straight from sentence pieces, without a server row behind it. The first
// piece has to be the actor's name, since the initial and the avatar key come from it: "Crew Lead"
// gives "C". An empty list gives empty texts, because value(0) then returns a default piece.
ActItem entry(ActType type, const QList<ActSeg> &segs, const QDateTime &date)
{
    ActItem i;
    i.id = QUuid::createUuid();
    i.type = type;
    i.segs = segs;
    i.actorInitial = segs.value(0).text.left(1);
    i.avatarKey = segs.value(0).text;
    i.date = date;
    // The relative time is worded here, in the language selected when the entry is built, and
    // stored as finished text.
    i.timeText = ActivitySync::relativeTime(date, kNow);
    return i;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The project, shot, members and client are built
// once and shared by all tests, so a test that changes them must put them back. Language,
// appearance and the activity cache are shared across the whole process: cleanup() resets the
// first two, and the feed tests clear the cache themselves.
class TestCollabViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<model::Project> m_project;
    std::unique_ptr<model::Shot> m_shot;
    std::unique_ptr<backend::client::BackendClient> m_client;
    // Built on the pointer to m_client and declared after it, so it is destroyed first: members go
    // in reverse order of declaration. Swapping the two lines would leave it pointing at a deleted
    // client.
    std::unique_ptr<cloudsync::ShotCommentSync> m_comments;

    // Adds a member to the shared project, which must exist by then. The callers drop the returned
    // pointer; cleanupTestCase() finds the memberships again through m_project->members() and
    // deletes them there.
    model::Membership *member(const QString &userId, const QString &name, model::PermissionLevel level)
    {
        auto *m = new model::Membership(QUuid::createUuid(), userId, name, std::nullopt, model::RoleTag::director,
                                        std::nullopt, level, QDateTime());
        m->setProject(m_project.get());
        return m;
    }

    // The comments sheet of the test's shot (as an editor), in a window with
    // its sheet layer.
    struct ShownComments
    {
        // The order of these members matters. The presenter is built on the window's address, so
        // the window comes first and is destroyed last, and the window then deletes the sheet as
        // its child.
        QWidget window;
        ui::SheetPresenter presenter{&window};
        CommentsSheet *sheet = nullptr; // the window's child
    };
    // The sheet shown with its empty list drawn; null when it did not show.
    std::unique_ptr<ShownComments> showComments()
    {
        // Held on the heap because the presenter keeps the window's address: the struct has to
        // stay where it was built while the caller takes it over.
        auto shown = std::make_unique<ShownComments>();
        shown->window.resize(800, 700);
        shown->sheet = new CommentsSheet(m_shot.get(), m_project.get(), QStringLiteral("U-EDIT"),
                                         {m_comments.get(), [] { return kNow; }}, &shown->window);
        shown->window.show();
        // QVERIFY can't be used here, since it returns without a value from the function it stands
        // in. A null result carries the failure out instead, and each caller checks it first. The
        // empty text appears once the failed load has ended, so waiting for it means no first load
        // is still running when the test starts changing things.
        if (!QTest::qWaitForWindowExposed(&shown->window)
            || !QTest::qWaitFor([&] { return shown->sheet->findChild<QLabel *>(QStringLiteral("commentsEmpty")); }))
            return nullptr;
        return shown;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts are in simplified Chinese unless a test selects another language, so
        // the choice is made here and doesn't depend on the machine's own language.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        // Nothing listens there: every request fails at once.
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        m_client = std::make_unique<backend::client::BackendClient>(c);
        m_comments = std::make_unique<cloudsync::ShotCommentSync>(m_client.get());
        m_project = std::make_unique<model::Project>(QStringLiteral("春日短片"), model::ProjectType::film,
                                                     model::ProjectOrientation::landscape, QString(), std::nullopt,
                                                     QDateTime::currentDateTimeUtc());
        // activityFollowsTheLanguage() uses this same id as the actor of its event, which is how
        // the feed comes to call that actor "创建者". Change both together.
        m_project->setOwnerId(QStringLiteral("00000000-0000-0000-0000-0000000000AA"));
        m_shot = std::make_unique<model::Shot>(model::Shot::Values{.order = 1, .shotNumber = QStringLiteral("12")});
        m_shot->setProject(m_project.get());
        // "U-EDIT" is the person most tests act as. The comments picker leaves the writer out, so
        // these five members give the four rows that commentsSheet() counts, with "Crew Lead"
        // first. The permission levels also count: activityFeed() expects buttons for "U-EDIT" and
        // none for the viewer "U-GRIP".
        member(QStringLiteral("U-EDIT"), QStringLiteral("Crew"), model::PermissionLevel::canEdit);
        member(QStringLiteral("U-LEAD"), QStringLiteral("Crew Lead"), model::PermissionLevel::canEdit);
        member(QStringLiteral("U-GRIP"), QStringLiteral("Grip"), model::PermissionLevel::viewOnly);
        member(QStringLiteral("U-GAFF"), QStringLiteral("Gaffer"), model::PermissionLevel::viewOnly);
        member(QStringLiteral("U-CAM"), QStringLiteral("Camera"), model::PermissionLevel::viewOnly);
    }

    void cleanupTestCase()
    {
        // Taken down from the outside in: the shot and the members point at the project, so they
        // go before it.
        m_shot.reset();
        // Works on a copy of the list, so the walk stays valid even if a membership takes itself
        // off the project while it is being deleted.
        qDeleteAll(QList<model::Membership *>(m_project->members()));
        m_project.reset();
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // Qt Test calls this after each test and each data row, also when a check failed and the test
    // returned early. A test may therefore end in dark or in English without passing that on to
    // the next one.
    void cleanup()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // The panel: sections, the badge and "全部已读" only while unread, the
    // height from the rows, a click reports its row, bodies shown as text.
    void notificationsPanel()
    {
        // Five minutes and two hours old fall under "今天". The panel has no heading for yesterday,
        // unlike the feed, so the row from the day before shares "更早" with the one from 40 days
        // ago. The tags in the first body show in the saved picture whether it is drawn as plain
        // text.
        const QList<NotificationList::Row> rows{
            notification(QStringLiteral("comment"), kNow.addSecs(-300), true, QStringLiteral("<b>@我</b> 看这里")),
            notification(QStringLiteral("invite"), kNow.addSecs(-7200)),
            notification(QStringLiteral("callsheet"), kNow.addDays(-1)),
            notification(QStringLiteral("comment"), kNow.addDays(-40))};
        // The last-seen time is in seconds since the epoch, hence the division of Qt's
        // milliseconds. Set one hour back, it lies between the first two rows: 300 seconds old is
        // unread, 7200 seconds old is read, so the unread count below is 1.
        const double lastSeen = double(kNow.addSecs(-3600).toMSecsSinceEpoch()) / 1000.0;
        QList<NotificationList::Row> tapped;
        int marked = 0;
        // Both callbacks capture by reference, so the list and the counter are declared before the
        // panel and outlive it. The empty second argument means no profiles are known.
        NotificationsPanel panel(rows, {}, lastSeen, [&](const auto &r) { tapped.append(r); }, [&] { ++marked; });
        // Must come before the sections are read. By the real clock, rows dated around March 2026
        // would land under other headings.
        panel.setClock([] { return kNow; });
        QCOMPARE(panel.rowCount(), 4);
        QCOMPARE(panel.sectionTitles(), (QStringList{"今天", "更早"}));
        QCOMPARE(panel.unreadCount(), 1);
        // The sum is 50 + 56 + 240 + 18 + 10 = 374, below the cap of 480, so this checks the
        // height that follows from four rows of 60 and not the cap itself.
        QCOMPARE(panel.height(), qMin(480, 50 + 56 + 4 * 60 + 18 + 10));
        QCOMPARE(panel.width(), 360);
        // The button exists while something is unread and is null otherwise, as checked again
        // after the last-seen time moves.
        QVERIFY(panel.markAllButton());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto rowsShown = panel.findChildren<QWidget *>(QStringLiteral("notificationRow"));
        QCOMPARE(rowsShown.size(), 4);
        // The name is put together from the fallback for an unknown actor, the shot number and the
        // mention flag, so this one line covers all three.
        QCOMPARE(rowsShown.at(0)->accessibleName(), QStringLiteral("某成员 在 镜号 12 @了你"));
        // Clicks the second row, not the first, so a panel that reported a fixed row or the newest
        // one would fail the id check below.
        QTest::mouseClick(rowsShown.at(1), Qt::LeftButton);
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.at(0).id, rows.at(1).id);
        // The click is expected to call the callback once. The marks go further down, when the
        // test itself hands the panel a new last-seen time, as the panel's owner would.
        QTest::mouseClick(panel.markAllButton(), Qt::LeftButton);
        QCOMPARE(marked, 1);
        save(&panel, QStringLiteral("notifications-light"));
        ui::Theme::setAppearanceSetting(QStringLiteral("dark"));
        panel.update();
        save(&panel, QStringLiteral("notifications-dark"));

        // With last-seen at kNow all four rows are older than it, so the unread count falls to 0
        // and the button goes with it.
        panel.setLastSeen(double(kNow.toMSecsSinceEpoch()) / 1000.0);
        QCOMPARE(panel.unreadCount(), 0);
        QVERIFY(!panel.markAllButton());
        // Without rows the height is a fixed 260 and no longer a sum over rows, which leaves room
        // for the empty text.
        panel.setItems({}, {});
        QCOMPARE(panel.height(), 260);
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("notificationsEmpty")));
        save(&panel, QStringLiteral("notifications-empty-dark"));
    }

    // A notification's message follows a change of appearance while the
    // panel shows: its names and words are drawn in the new appearance's
    // colours (they kept the old ones, dark text on the dark panel).
    void notificationMessageFollowsTheAppearance_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Both directions are run, because a colour left over from one appearance may still be
        // readable by luck in the other.
        QTest::newRow("light to dark") << QStringLiteral("light") << QStringLiteral("dark");
        QTest::newRow("dark to light") << QStringLiteral("dark") << QStringLiteral("light");
    }
    void notificationMessageFollowsTheAppearance()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        ui::Theme::setAppearanceSetting(from);
        const QList<NotificationList::Row> rows{notification(QStringLiteral("comment"), kNow.addSecs(-300), true),
                                                notification(QStringLiteral("invite"), kNow.addSecs(-7200))};
        // With last-seen at kNow both rows count as read, so the two rows are measured in the same
        // state. The clicks are of no interest here and the callbacks do nothing.
        NotificationsPanel panel(rows, {}, double(kNow.toMSecsSinceEpoch()) / 1000.0, [](const auto &) {}, [] {});
        panel.setClock([] { return kNow; });
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // These pointers are used again after the switch, so the test also relies on the panel
        // recolouring its rows in place. Rows rebuilt on a change of appearance would leave them
        // dangling.
        const auto rowsShown = panel.findChildren<QWidget *>(QStringLiteral("notificationRow"));
        QCOMPARE(rowsShown.size(), 2);
        // The best contrast between the message's line and the row's
        // background beside it.
        const auto messageContrast = [&](QWidget *row) {
            const QImage image = row->grab().toImage();
            // The grabbed image is in device pixels while the positions below are in widget units,
            // so each is multiplied by this ratio: at 2, x = 73 is read at pixel 146.
            const qreal dpr = image.devicePixelRatio();
            // One pixel 20 in from the right edge, beyond the area scanned for text, stands for
            // the row's background.
            const QColor background = image.pixelColor(QPoint(int((row->width() - 20) * dpr), int(12 * dpr)));
            // 1 is the lowest contrast there is, that of two equal colours, so a row with no
            // visible text stays at 1 and fails.
            double best = 1;
            // Scans the first line of the message, to the right of the avatar, which ends at x =
            // 62. The maximum is taken because most pixels there are background or softened glyph
            // edges; just the core of a stroke has the full text colour.
            for (int y = 10; y < 30; ++y)
                for (int x = 73; x < row->width() - 40; ++x)
                    best = std::max(best, testsupport::contrastRatio(image.pixelColor(QPoint(int(x * dpr), int(y * dpr))),
                                                                     background));
            return best;
        };
        // Measured before the switch as well, so that a failure afterwards is down to the switch
        // and not to a row that was unreadable from the start.
        for (QWidget *row : rowsShown)
            QVERIFY(messageContrast(row) >= 4.5);
        ui::Theme::setAppearanceSetting(to);
        // Lets the events queued by the change of appearance be handled before the rows are
        // grabbed again.
        QCoreApplication::processEvents();
        for (QWidget *row : rowsShown) {
            const double contrast = messageContrast(row);
            QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
        }
    }

    // Each row's avatar is the one avatar view, with the actor's picture
    // path when the profile has one (the disc with the initial until it
    // loads, and without one).
    void notificationAvatars()
    {
        NotificationList::Row withPicture = notification(QStringLiteral("invite"), kNow.addSecs(-60));
        NotificationList::Row without = notification(QStringLiteral("invite"), kNow.addSecs(-120));
        // A second actor, absent from the profiles below. With the helper's shared id both rows
        // would have found Ann's profile.
        without.actor_id = QUuid(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000002"));
        NotificationList::Profiles profiles;
        cloudsync::ShotCommentSync::ProfileRow ann;
        ann.id = *withPicture.actor_id;
        ann.display_name = QStringLiteral("Ann");
        ann.avatar_path = QStringLiteral("ann/avatar.jpg");
        // Profiles are looked up by the actor's id, so the key must equal the id inside the row.
        profiles.insert(ann.id, ann);
        // A last-seen time of 0 is the start of the epoch, so both rows are unread. The callbacks
        // are left empty because nothing is clicked.
        NotificationsPanel panel({withPicture, without}, profiles, 0, {}, {});
        panel.setClock([] { return kNow; });
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const auto rows = panel.findChildren<QWidget *>(QStringLiteral("notificationRow"));
        QCOMPARE(rows.size(), 2);
        // Searched by type as well as by name, so a row that drew its avatar with some other
        // widget would give null here.
        auto *first = rows.at(0)->findChild<media::AvatarImage *>(QStringLiteral("personAvatar"));
        auto *second = rows.at(1)->findChild<media::AvatarImage *>(QStringLiteral("personAvatar"));
        QVERIFY(first && second);
        // The path is there although no picture can be loaded in this test; the initial checked
        // next is what the disc shows meanwhile.
        QCOMPARE(first->path(), std::optional<QString>(QStringLiteral("ann/avatar.jpg")));
        QCOMPARE(first->initial(), QStringLiteral("A"));
        QCOMPARE(first->geometry(), QRect(32, 11, 30, 30));
        QVERIFY(!second->path());
        // With no profile there is no path and so no image, which leaves the disc with the
        // initial.
        QVERIFY(second->image().isNull());
    }

    // The disc shows the actor's first character whole: an emoji (two
    // UTF-16 units) or a letter with its combining accent, not half of it.
    void notificationInitials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("emoji") << QStringLiteral("🎬导演") << QStringLiteral("🎬");
        // A flag is two code points of two UTF-16 units each, so taking one whole code point would
        // still cut it in half. The whole visible character has to be found.
        QTest::newRow("flag") << QStringLiteral("🇨🇳 小林") << QStringLiteral("🇨🇳");
        // The accent is written as an escape so that it stays a separate character after the "e".
        // Typed as one composed letter, the case would no longer test anything beyond the plain
        // one.
        QTest::newRow("accent") << QStringLiteral("e\u0301lodie") << QStringLiteral("e\u0301");
        QTest::newRow("plain") << QStringLiteral("Ann") << QStringLiteral("A");
    }
    void notificationInitials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        const NotificationList::Row row = notification(QStringLiteral("invite"), kNow.addSecs(-60));
        cloudsync::ShotCommentSync::ProfileRow profile;
        profile.id = *row.actor_id;
        profile.display_name = name;
        NotificationsPanel panel({row}, {{profile.id, profile}}, 0, {}, {});
        panel.setClock([] { return kNow; });
        // The panel isn't shown here: the rows and their avatars already exist once it is
        // constructed, and the initial is read from the avatar and not from pixels.
        const auto rows = panel.findChildren<QWidget *>(QStringLiteral("notificationRow"));
        QCOMPARE(rows.size(), 1);
        auto *avatar = rows.at(0)->findChild<media::AvatarImage *>(QStringLiteral("personAvatar"));
        QVERIFY(avatar);
        QCOMPARE(avatar->initial(), initial);
    }

    void notificationLanguages_data()
    {
        // Held as int and cast back to the enum in the test. QFETCH requires the very type the
        // column was declared with, so the two must be changed together.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh-Hans") << int(foundation::AppLanguage::Simplified) << "通知";
        QTest::newRow("zh-Hant") << int(foundation::AppLanguage::Traditional) << "通知";
        QTest::newRow("en") << int(foundation::AppLanguage::English) << "Notifications";
    }

    void notificationLanguages()
    {
        QFETCH(int, language);
        QFETCH(QString, title);
        // Selected before the panel is built, so this covers the texts a new panel starts with,
        // not a change while it shows.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        NotificationsPanel panel({notification(QStringLiteral("comment"), kNow.addSecs(-120), true, QStringLiteral("快看"))},
                                 {}, 0, {}, {});
        panel.setClock([] { return kNow; });
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("notificationsTitle"))->text(), title);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        save(&panel, QStringLiteral("notifications-") + QString::fromLatin1(QTest::currentDataTag()));
    }

    // The feed: cached entries show at once; members who may edit see
    // "恢复" and "撤销"; a viewer sees neither; the filter regroups.
    void activityFeed_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<int>("actions");
        // The two buttons belong to two different entries: "恢复" on the deleted shot and "撤销" on
        // the edited one. The other three entries offer none, even to an editor.
        QTest::newRow("editor") << "U-EDIT" << 2;
        QTest::newRow("viewer") << "U-GRIP" << 0;
    }

    void activityFeed()
    {
        QFETCH(QString, userId);
        QFETCH(int, actions);
        ActItem deleted = entry(ActType::del, {ActSeg::bold(QStringLiteral("Crew")), ActSeg::txt(QStringLiteral(" 删除了 ")),
                                               ActSeg::chip(QStringLiteral("镜号 4"))},
                                kNow.addSecs(-90));
        // This id is what makes the deletion restorable; the entry names itself as the event to
        // restore from.
        deleted.restoreEventID = deleted.id;
        ActItem edited = entry(ActType::edit,
                               {ActSeg::bold(QStringLiteral("Crew Lead")), ActSeg::txt(QStringLiteral(" 把 ")),
                                ActSeg::chip(QStringLiteral("镜号 7")), ActSeg::txt(QStringLiteral(" 的")),
                                ActSeg::txt(QStringLiteral("景别由 ")), ActSeg::val(QStringLiteral("中景")),
                                ActSeg::txt(QStringLiteral(" 改为 ")), ActSeg::val(QStringLiteral("特写"))},
                               kNow.addSecs(-4000));
        // An edit can be undone when the entry carries the edited object and the changes. The
        // change below holds the field and its value before the edit, "中景", matching the sentence,
        // which says it went from that to "特写".
        edited.revertEntityID = QUuid::createUuid();
        edited.revertChanges = {{QStringLiteral("size"), QStringLiteral("中景"), std::nullopt}};
        ActItem status = entry(ActType::status,
                               {ActSeg::bold(QStringLiteral("Grip")), ActSeg::txt(QStringLiteral(" 把 ")),
                                ActSeg::chip(QStringLiteral("镜号 2")), ActSeg::txt(QStringLiteral(" 的状态改为 ")),
                                ActSeg::ofStatus(model::ShotStatus::shot)},
                               kNow.addDays(-1));
        ActItem comment = entry(ActType::comment, {ActSeg::bold(QStringLiteral("Gaffer")), ActSeg::txt(QStringLiteral(" 评论了 ")),
                                                   ActSeg::chip(QStringLiteral("镜号 2"))},
                                kNow.addDays(-1));
        // Tags and a line break on purpose: the checks below want the tags kept as plain text and
        // the quote tall enough for two lines.
        comment.comment = QStringLiteral("<i>灯位</i>再往左一点\n第二行");
        ActItem joined = entry(ActType::member,
                               {ActSeg::bold(QStringLiteral("Camera")), ActSeg::txt(QStringLiteral(" 加入了项目")),
                                ActSeg::txt(QStringLiteral("，权限：")), ActSeg::perm(QStringLiteral("可编辑")),
                                ActSeg::txt(QStringLiteral(" · 角色：")), ActSeg::perm(QStringLiteral("摄影指导"))},
                               kNow.addDays(-30));
        // Put in before the view is built, since no request can succeed here and the cache is the
        // view's one source of entries.
        ActivityCache::put(m_project->remoteId(), {deleted, edited, status, comment, joined});

        ActivityView view(m_project.get(), true, userId, nullptr, {nullptr, m_client.get(), [] { return kNow; }});
        view.resize(640, 620);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The entries are 90 seconds and 4000 seconds old (16:53 the same day), two from the day
        // before and one from 30 days ago, which gives the three headings below.
        QCOMPARE(view.rowCount(), 5);
        QCOMPARE(view.dayHeadings(), (QStringList{"今天", "昨天", "更早"}));
        QCOMPARE(view.findChildren<ui::GhostButton *>(QStringLiteral("activityAction")).size(), actions);
        auto *quote = view.findChild<QWidget *>(QStringLiteral("activityQuote"));
        QVERIFY(quote);
        QCOMPARE(quote->findChild<QLabel *>()->textFormat(), Qt::PlainText);
        QVERIFY(quote->height() > 30); // two lines
        // The quote starts under the sentence: 12 + 76 in from the row.
        QWidget *commentRow = view.rowOf(comment.id);
        QCOMPARE(quote->mapTo(commentRow, QPoint(0, 0)).x(), 12 + 76);
        // A failed fetch keeps what was shown.
        QTRY_VERIFY(!view.feed()->isLoading());
        // Read after loading has ended, so it is the failed fetch that is shown not to empty the
        // list.
        QCOMPARE(view.rowCount(), 5);
        save(&view, QStringLiteral("activity-") + userId + QStringLiteral("-light"));
        ui::Theme::setAppearanceSetting(QStringLiteral("dark"));
        view.update();
        save(&view, QStringLiteral("activity-") + userId + QStringLiteral("-dark"));

        // Leaves the one joined entry. Its day is the only heading left, so headings without
        // entries have to go.
        view.chooseFilter(ActivityFeed::Filter::member);
        QCOMPARE(view.rowCount(), 1);
        QCOMPARE(view.dayHeadings(), QStringList{"更早"});
        // Gives 4 because the comment on a shot counts as shot activity along with the deletion,
        // the edit and the status; just the membership entry drops out.
        view.chooseFilter(ActivityFeed::Filter::shot);
        QCOMPARE(view.rowCount(), 4);

        // A narrow feed wraps the sentence between its pieces.
        view.chooseFilter(ActivityFeed::Filter::all);
        view.resize(380, 620);
        // The edited entry has the longest run of pieces, eight, so it is the one sure to wrap at
        // 380. The row is looked up again on each try and may be null for a moment while the feed
        // lays itself out anew.
        QTRY_VERIFY(view.rowOf(edited.id) && view.rowOf(edited.id)->height() > 60);
        save(&view, QStringLiteral("activity-") + userId + QStringLiteral("-narrow"));
        // The cache outlives the view and is keyed by the project all these tests share, so
        // entries left in it would turn up in the next feed.
        ActivityCache::clear();
    }

    void activityLanguages_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("empty");
        QTest::newRow("zh-Hans") << int(foundation::AppLanguage::Simplified) << "暂无动态";
        QTest::newRow("zh-Hant") << int(foundation::AppLanguage::Traditional) << "暫無動態";
        QTest::newRow("en") << int(foundation::AppLanguage::English) << "No activity yet";
    }

    void activityLanguages()
    {
        QFETCH(int, language);
        QFETCH(QString, empty);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        // Stores an empty list for the project, so the feed starts from a known lack of entries
        // and not from what an earlier test put there.
        ActivityCache::put(m_project->remoteId(), {});
        ActivityView view(m_project.get(), true, QStringLiteral("U-EDIT"), nullptr, {nullptr, m_client.get(), {}});
        view.resize(640, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.findChild<QLabel *>(QStringLiteral("activityEmpty")));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("activityEmpty"))->text(), empty);
        save(&view, QStringLiteral("activity-empty-") + QString::fromLatin1(QTest::currentDataTag()));
        ActivityCache::clear();
    }

    // Entries fetched in one language read in another chosen afterwards
    // (the fetch that follows fails here, as offline): the sentence, the
    // owner's word for an actor known by no name, and the time.
    void activityFollowsTheLanguage()
    {
        ActivitySync::EventRow row;
        row.id = QUuid::createUuid();
        row.actor_id = QUuid(QStringLiteral("00000000-0000-0000-0000-0000000000AA")); // the owner
        row.kind = QStringLiteral("shot.deleted");
        row.metadata = QJsonObject{{QStringLiteral("shot_number"), QStringLiteral("4")}};
        row.created_at = kNow.addSecs(-600).toUTC().toString(Qt::ISODateWithMs);
        // Built from an event row, not with entry(), because the sentence must be made again in
        // another language later. The empty profiles leave the actor without a name, and the match
        // with the project's owner id then gives "创建者".
        const ActItem item = ActivitySync::buildItem(row, m_project.get(), {}, kNow);
        QCOMPARE(item.sentenceText(), QStringLiteral("创建者 删除了 镜号 4"));
        ActivityCache::put(m_project->remoteId(), {item});

        ActivityView view(m_project.get(), true, QStringLiteral("U-EDIT"), nullptr,
                          {nullptr, m_client.get(), [] { return kNow; }});
        view.resize(640, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The first fetch has to end before the language changes; otherwise its end could be taken
        // for that of the fetch that follows the change.
        QTRY_VERIFY(!view.feed()->isLoading());
        QCOMPARE(view.rowCount(), 1);

        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        // Nothing can be fetched, so the English sentence has to come from what the cached entry
        // itself keeps of the event.
        QTRY_COMPARE(view.feed()->items().value(0).sentenceText(), QStringLiteral("Creator deleted Shot 4"));
        const QString englishTime = ActivitySync::relativeTime(item.date, kNow);
        // Guards the comparison below: if the two languages worded this time alike, an unchanged
        // label would pass it.
        QVERIFY(englishTime != item.timeText);
        // The row may be missing for a moment while it is rebuilt. The empty text then stands in,
        // differs from the expected one and makes the check try again, where a null row would
        // crash.
        QTRY_COMPARE(view.rowOf(item.id) ? view.rowOf(item.id)->findChild<QLabel *>(QStringLiteral("activityTime"))->text()
                                         : QString(),
                     englishTime);
        // Once the second fetch has failed too, the sentence is read again, to show that the
        // failure doesn't bring the Chinese one back.
        QTRY_VERIFY(!view.feed()->isLoading());
        QCOMPARE(view.feed()->items().value(0).sentenceText(), QStringLiteral("Creator deleted Shot 4"));
        ActivityCache::clear();
    }

    // The alert after a revert follows a language chosen while it shows.
    void activityAlertFollowsTheLanguage()
    {
        ActivityCache::put(m_project->remoteId(), {});
        QWidget window;
        window.resize(700, 600);
        ui::SheetPresenter presenter(&window);
        // Declared after the window and the presenter and so destroyed before them, while the
        // layer that shows its alert still exists.
        ActivityView view(m_project.get(), true, QStringLiteral("U-EDIT"), &window,
                          {nullptr, m_client.get(), [] { return kNow; }});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *notice = view.findChild<ui::MessageAlert *>();
        QVERIFY(notice);
        // Sets the message directly in place of a real revert, which would need a server. Setting
        // a text opens the alert, and taking it away below closes it.
        notice->setMessage(QStringLiteral("2 张参考图没有恢复"));
        QTRY_COMPARE(presenter.stack().size(), 1);
        auto *card = qobject_cast<ui::AlertCard *>(presenter.stack().last().content);
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("已撤销"));

        // The same card pointer is read after the switch, so the open alert is expected to change
        // its texts in place and not to be replaced by a new one.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Undone"));
        QCOMPARE(card->buttons().value(0)->text(), QStringLiteral("OK"));
        notice->setMessage(std::nullopt);
        ActivityCache::clear();
    }

    // Switched to dark while the sheet is open, its header texts (shot
    // number, project name, title, count) and its empty text turn light at
    // once: each reads against the sheet's card.
    void commentsSheetFollowsTheAppearance_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("to dark") << "light" << "dark";
        QTest::newRow("to light") << "dark" << "light";
    }
    void commentsSheetFollowsTheAppearance()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        ui::Theme::setAppearanceSetting(from);
        CommentsSheet sheet(m_shot.get(), m_project.get(), QStringLiteral("U-EDIT"), {m_comments.get(), [] { return kNow; }});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The empty text comes after the failed load, and it is one of the labels to be checked,
        // so the switch waits for it.
        QTRY_VERIFY(sheet.findChild<QLabel *>(QStringLiteral("commentsEmpty")));
        ui::Theme::setAppearanceSetting(to);
        QCoreApplication::processEvents();
        // Read after the switch, because the theme gives the colour of the current appearance.
        // Taken earlier it would be the old card.
        const QColor card = ui::Theme::card();
        const QList<QLabel *> labels = sheet.findChildren<QLabel *>();
        int checked = 0;
        for (QLabel *label : labels) {
            // Labels that are hidden or have no text can't be read by anyone, and their colours
            // would make the check fail for nothing.
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            // Takes the colour from the label's palette, not from pixels, so this sees labels
            // whose colour is set through the palette.
            const QColor text = label->palette().color(label->foregroundRole());
            const double contrast = testsupport::contrastRatio(text, card);
            QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("%1 (%2 on %3): %4")
                                                     .arg(label->text(), text.name(), card.name())
                                                     .arg(contrast)));
            ++checked;
        }
        // Without this the test would pass if the loop had skipped all labels.
        QVERIFY(checked >= 3);
        save(&sheet, QStringLiteral("comments-") + to + QStringLiteral("-after-") + from);
    }

    // The header follows the shot and the project while the sheet shows: a
    // teammate renumbers the shot, renames the project, gives the shot a
    // picture and takes it away again.
    void commentsSheetHeaderFollowsTheShot()
    {
        const std::unique_ptr<ShownComments> shown = showComments();
        QVERIFY(shown);
        CommentsSheet &sheet = *shown->sheet;
        auto *number = sheet.findChild<QLabel *>(QStringLiteral("commentsShotNumber"));
        auto *name = sheet.findChild<QLabel *>(QStringLiteral("commentsProjectName"));
        QWidget *cover = sheet.findChild<QWidget *>(QStringLiteral("commentsCover"));
        QVERIFY(number && name && cover);
        QCOMPARE(number->text(), QStringLiteral("镜号 12"));
        QCOMPARE(name->text(), QStringLiteral("春日短片"));
        QVERIFY(!cover->findChild<media::RefImageView *>());
        // The shot and the project are shared with the later tests, which expect "12" and "春日短片".
        // The guard puts them back even when a check fails and returns early, and it runs while
        // the sheet still exists, being declared after it.
        const auto restore = qScopeGuard([this] {
            m_shot->setShotNumber(QStringLiteral("12"));
            m_project->setName(QStringLiteral("春日短片"));
            m_shot->setReferenceImagePaths({});
        });

        m_shot->setShotNumber(QStringLiteral("12A"));
        m_project->setName(QStringLiteral("秋日短片"));
        m_shot->setReferenceImagePaths({QStringLiteral("p/shot/a.png"), QStringLiteral("p/shot/b.png")});
        // Read straight after the setters, with no events handled in between: the header has to
        // follow the model's change signals at once, in the labels found before the change.
        QCOMPARE(number->text(), QStringLiteral("镜号 12A"));
        QCOMPARE(name->text(), QStringLiteral("秋日短片"));
        auto *image = cover->findChild<media::RefImageView *>();
        QVERIFY(image);
        // Of the two paths the first one is the cover.
        QCOMPARE(image->path(), std::optional<QString>(QStringLiteral("p/shot/a.png")));
        m_shot->setReferenceImagePaths({});
        // Also checked at once, so the picture has to be gone from the cover right away. A view
        // merely marked for later deletion would still be found as its child.
        QVERIFY(!cover->findChild<media::RefImageView *>());
    }

    // A language chosen while the sheet is shown reaches its texts: the
    // header, the title, the box's placeholder and send button, the empty
    // list and the report dialog that comes up afterwards.
    void commentsSheetFollowsTheLanguage()
    {
        const std::unique_ptr<ShownComments> shown = showComments();
        QVERIFY(shown);
        CommentsSheet &sheet = *shown->sheet;
        ui::SheetPresenter &presenter = shown->presenter;
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QCoreApplication::processEvents();
        QCOMPARE(sheet.findChild<QLabel *>(QStringLiteral("commentsShotNumber"))->text(), QStringLiteral("Shot 12"));
        QCOMPARE(sheet.findChild<QLabel *>(QStringLiteral("commentsTitle"))->text(), QStringLiteral("Comment"));
        QCOMPARE(sheet.editor()->placeholder(), QStringLiteral("Write a comment… type @ to mention a member"));
        QCOMPARE(sheet.findChild<QAbstractButton *>(QStringLiteral("commentSend"))->accessibleName(),
                 QStringLiteral("Send"));
        // Polled, unlike the header texts above, since the empty text belongs to the list and may
        // be drawn again later than they are.
        QTRY_COMPARE(sheet.findChild<QLabel *>(QStringLiteral("commentsEmpty"))->text(),
                     QStringLiteral("No comments yet. Start the discussion."));
        CommentsController::CommentRow row{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(),
                                           QStringLiteral("x"), std::nullopt};
        // The controller's report target drives the dialog: setting a comment opens it, and
        // clearing the target at the end closes it before the window goes.
        sheet.controller()->setReportTarget(row);
        QTRY_COMPARE(presenter.stack().size(), 1);
        auto *card = qobject_cast<ui::AlertCard *>(presenter.stack().last().content);
        QVERIFY(card);
        // The title is looked for among all the card's labels, and the joined texts are printed on
        // failure to show what the card said instead.
        QStringList texts;
        for (QLabel *l : card->findChildren<QLabel *>())
            texts.append(l->text());
        QVERIFY2(texts.contains(QStringLiteral("Report this comment")), qPrintable(texts.join(u'|')));
        sheet.controller()->setReportTarget(std::nullopt);
    }

    // A reason chosen in the report dialog reports the comment with that
    // reason (here it fails: nothing answers, and the notice says so). The
    // dialog follows a language chosen while it shows: its title, its
    // message and its buttons, and the reason is sent as the button shows it.
    void reportDialog_data()
    {
        QTest::addColumn<bool>("switchLanguage");
        QTest::addColumn<QString>("notice");
        // The notice is compared by its beginning, because the reason for the failure that follows
        // comes from the network layer.
        QTest::newRow("one language") << false << QStringLiteral("举报失败：");
        QTest::newRow("language changed while shown") << true << QStringLiteral("Could not report: ");
    }
    void reportDialog()
    {
        QFETCH(bool, switchLanguage);
        QFETCH(QString, notice);
        const std::unique_ptr<ShownComments> shown = showComments();
        QVERIFY(shown);
        CommentsSheet &sheet = *shown->sheet;
        ui::SheetPresenter &presenter = shown->presenter;
        CommentsController::CommentRow row{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(),
                                           QStringLiteral("x"), std::nullopt};
        sheet.controller()->setReportTarget(row);
        QTRY_COMPARE(presenter.stack().size(), 1);
        // A guarded pointer, since choosing a button closes the dialog and may delete the card; it
        // then turns null.
        QPointer<ui::AlertCard> card = qobject_cast<ui::AlertCard *>(presenter.stack().last().content);
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("举报这条评论"));

        if (switchLanguage) {
            foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
            QTRY_COMPARE(card->title(), QStringLiteral("Report this comment"));
            QVERIFY2(card->message().startsWith(QStringLiteral("The project owner is told")), qPrintable(card->message()));
            QStringList buttons;
            for (QAbstractButton *b : card->buttons())
                buttons.append(b->text());
            // The order matters as well as the words: the click below takes the first button,
            // which must be a reason and not "Cancel".
            QCOMPARE(buttons, (QStringList{QStringLiteral("Spam"), QStringLiteral("Harassment or abuse"),
                                           QStringLiteral("Other inappropriate content"), QStringLiteral("Cancel")}));
            // Closing the dialog clears the target, so a target still in place shows that the
            // language change did not close it or lose the comment.
            QCOMPARE(sheet.controller()->reportTarget(), std::optional(row));
        }

        QTest::mouseClick(card->buttons().value(0), Qt::LeftButton);
        // Two waits, as the click starts a request: first the target is cleared, then the notice
        // arrives once the request has failed.
        QTRY_VERIFY(!sheet.controller()->reportTarget());
        QTRY_VERIFY(sheet.controller()->moderationNotice());
        QVERIFY2(sheet.controller()->moderationNotice()->startsWith(notice),
                 qPrintable(*sheet.controller()->moderationNotice()));
        sheet.controller()->clearModerationNotice();
    }

    // The notice of a moderation action follows a language chosen while it
    // shows, and a later action's notice takes the place of one still shown.
    void commentsNoticeFollowsTheLanguage()
    {
        const std::unique_ptr<ShownComments> shown = showComments();
        QVERIFY(shown);
        CommentsSheet &sheet = *shown->sheet;
        ui::SheetPresenter &presenter = shown->presenter;
        const QUuid someone = QUuid::createUuid();
        // Nothing answers: the block fails.
        [](CommentsController *c, QUuid id) -> QCoro::Task<> { co_await c->block(id); }(sheet.controller(), someone);
        // The failed block leaves a notice in the controller, and the sheet shows that as an
        // alert. The call isn't awaited, so the test polls for the card.
        QTRY_COMPARE(presenter.stack().size(), 1);
        auto *card = qobject_cast<ui::AlertCard *>(presenter.stack().last().content);
        QVERIFY(card);
        QVERIFY2(card->message().startsWith(QStringLiteral("屏蔽失败：")), qPrintable(card->message()));

        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Comment"));
        QVERIFY2(card->message().startsWith(QStringLiteral("Could not block: ")), qPrintable(card->message()));
        // The card and the controller must hold the same text in the new language, so the notice
        // is worded again at its source and not just on the card.
        QCOMPARE(sheet.controller()->moderationNotice(), std::optional<QString>(card->message()));

        // The pointer and the id are passed as parameters because a coroutine keeps copies of
        // those in its frame. Captures would live in the lambda, which is gone at the end of this
        // statement while the request is still running. The dropped task doesn't stop it: QCoro
        // tasks start at once and run on.
        [](CommentsController *c, QUuid id) -> QCoro::Task<> { co_await c->unblock(id); }(sheet.controller(), someone);
        QTRY_VERIFY2(card->message().startsWith(QStringLiteral("Could not unblock: ")), qPrintable(card->message()));
        // Still one card: the second notice changed the text of the open alert and was not stacked
        // on top of it.
        QCOMPARE(presenter.stack().size(), 1);

        // Closed, the notice is gone.
        QTest::mouseClick(card->buttons().value(0), Qt::LeftButton);
        QTRY_VERIFY(!sheet.controller()->moderationNotice());
    }

    // The sheet: the picker offers four rows at most with the first one
    // highlighted, picking writes the name; send is faded for a blank draft.
    void commentsSheet_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("appearance");
        QTest::newRow("zh-Hans light") << int(foundation::AppLanguage::Simplified) << "light";
        QTest::newRow("zh-Hans dark") << int(foundation::AppLanguage::Simplified) << "dark";
        QTest::newRow("zh-Hant light") << int(foundation::AppLanguage::Traditional) << "light";
        QTest::newRow("en light") << int(foundation::AppLanguage::English) << "light";
    }

    void commentsSheet()
    {
        QFETCH(int, language);
        QFETCH(QString, appearance);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        ui::Theme::setAppearanceSetting(appearance);
        // Built without a parent, so the sheet is a window of its own and takes its own size,
        // which the next check reads.
        CommentsSheet sheet(m_shot.get(), m_project.get(), QStringLiteral("U-EDIT"), {m_comments.get(), [] { return kNow; }});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.size(), QSize(480, 600));
        // The failed load ends in the empty text.
        QTRY_VERIFY(sheet.findChild<QLabel *>(QStringLiteral("commentsEmpty")));
        QVERIFY(!sheet.sendButton()->isEnabled());
        // The input box keeps its own height (64 at least); the list takes the rest.
        QWidget *box = sheet.editor()->parentWidget();
        // The upper bound is there because a box that shared the spare height with the list would
        // also be taller than 64.
        QVERIFY2(box->height() >= 64 && box->height() < 120, qPrintable(QString::number(box->height())));
        // The send button sits 10 in from the box's bottom and trailing edges.
        QCOMPARE(sheet.sendButton()->geometry().bottomRight() + QPoint(1, 1), QPoint(box->width() - 10, box->height() - 10));
        // Set through the controller and not typed, so the picker is shown to follow the draft. An
        // "@" with nothing after it matches all members except the writer.
        sheet.controller()->setDraft(QStringLiteral("看 @"));
        QVERIFY(sheet.picker()->isVisible());
        const auto rows = sheet.pickerRowWidgets();
        QCOMPARE(rows.size(), 4);
        // The writer ("Crew") is not offered.
        QCOMPARE(rows.at(0)->accessibleName(), QStringLiteral("Crew Lead"));
        save(&sheet, QStringLiteral("comments-picker-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        // Matching ignores case: "cr" finds "Crew Lead". "Crew" is the writer, and "Camera" has
        // the "c" but not the "cr".
        sheet.controller()->setDraft(QStringLiteral("看 @cr"));
        QCOMPARE(sheet.pickerRowWidgets().size(), 1);
        QTest::mouseClick(sheet.pickerRowWidgets().at(0), Qt::LeftButton);
        // The typed "@cr" is replaced by the full name, and the space after it ends the mention,
        // which is why the picker closes and the next word isn't taken as part of the name.
        QCOMPARE(sheet.controller()->draft(), QStringLiteral("看 @Crew Lead "));
        QVERIFY(!sheet.picker()->isVisible());
        // The list takes the picker's room back at once.
        QVERIFY(sheet.editor()->parentWidget()->y() > 600 - 12 - 64 - 40);
        // The editor has to show the same text as the controller's draft, although the pick
        // changed it from outside the editor.
        QCOMPARE(sheet.editor()->toPlainText(), QStringLiteral("看 @Crew Lead "));
        QVERIFY(sheet.sendButton()->isEnabled());
        save(&sheet, QStringLiteral("comments-draft-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    }
};

// Supplies main() with a QApplication, which widgets need. The include below brings in the moc
// output for the class; it is needed here because a Q_OBJECT class declared in a .cpp file has no
// header for moc to handle.
QTEST_MAIN(TestCollabViews)
#include "tst_collabviews.moc"
