// The home page as the user sees it: empty and full states, the continue
// card and the recent grid following a shot edit, the upcoming days in
// their 170-pt contained list (wheel events kept while it overflows, handed
// to the page when it fits), the mentions card (plain text, at most three
// rows, a click marks the mention handled and opens it), the pin icon's
// outline, and renders of the page in both appearances and all languages.

#include "support/InspectionImage.h"
#include "../HomeTestUtil.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "home/HomeController.h"
#include "home/HomeFigures.h"
#include "home/HomeMentionSync.h"
#include "home/widgets/ContainedScrollView.h"
#include "home/widgets/HomeSections.h"
#include "home/widgets/HomeView.h"
#include "home/widgets/PinIcon.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <stdexcept>

using namespace home;
using hometest::HomeStore;
using model::ShotStatus;

namespace {

// Stands in for the backend's mentions call and finishes without waiting for anything. The rows
// are taken by value so that the coroutine owns them. When offline, the exception is kept in the
// task and reaches whoever awaits it, as a failed request would.
QCoro::Task<QList<MentionRow>> answerNow(QList<MentionRow> rows, bool offline)
{
    if (offline)
        throw std::runtime_error("offline");
    co_return rows;
}

// Builds a mention with new ids for comment, project and shot, so that no two rows are mistaken
// for each other. A test that needs the ids reads them back from m_rows.
MentionRow mentionRow(const QString &body, const std::optional<QString> &number, const QDateTime &created,
                      const std::optional<QUuid> &author)
{
    MentionRow r;
    r.comment_id = QUuid::createUuid();
    r.project_id = QUuid::createUuid();
    r.project_name = QStringLiteral("秋季新品");
    r.shot_id = QUuid::createUuid();
    r.shot_number = number;
    r.author_id = author;
    r.body = body;
    // The time is text in UTC, as ISO 8601 with milliseconds, so the page has to parse it before
    // it can show an age such as "5 minutes ago".
    r.created_at = created.toUTC().toString(Qt::ISODateWithMs);
    return r;
}

// Sends a wheel event; true when it was taken (an event not taken goes on
// to the parents, up to the page, when it comes from the window system).
bool wheel(QWidget *target, const QPoint &pixel, const QPoint &angle)
{
    // The event is aimed at the middle of the target. Of the two deltas, pixel is what a trackpad
    // reports and angle is what a wheel reports, where 120 is one notch.
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent e(pos, target->mapToGlobal(pos), pixel, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(target, &e);
    return e.isAccepted();
}

// Gives the folder for the rendered pictures: "home" under KORVANA_TEST_OUTPUT, or under the temp
// folder when that is not set. mkpath also succeeds when the folder is already there.
QString outputDir()
{
    const QString dir = qEnvironmentVariable("KORVANA_TEST_OUTPUT", QDir::tempPath()) + QStringLiteral("/home");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class TestHomeView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Controllers get this as a raw pointer, and init() replaces it. A view must therefore not
    // outlive its test, which is why each test holds its view in a local unique_ptr.
    std::unique_ptr<foundation::Settings> m_settings;
    // Read anew at each fetch, so a change made after the view exists shows up with the next load
    // only.
    QList<MentionRow> m_rows;
    QSet<QUuid> m_nameless; // authors whose profile has no usable name
    bool m_offline = false;  // the mentions cannot be fetched
    // The page's clock. It stands still until a test assigns a new time.
    QDateTime m_now = QDateTime(QDate(2026, 3, 10), QTime(9, 30));

    // A page over the store with the mentions of m_rows and a fixed clock.
    HomeView *makeView(HomeStore &s, HomeView::Callbacks cb = {})
    {
        // Only the two fetches are replaced. They read the test's members through this when they
        // are called, so a test can go offline or change the rows while the view is open.
        HomeController::Services services;
        // The requested limit is ignored, so more rows can come back than the card shows.
        // mentionsCard() relies on this with four.
        services.fetchMentions = [this](int) { return answerNow(m_rows, m_offline); };
        // Answers for every id asked. An author in m_nameless gets a profile whose texts are only
        // blanks and a bare "@", which is present but gives no usable name; the others get a real
        // one.
        services.fetchProfiles = [this](QList<QUuid> ids) -> QCoro::Task<QList<AuthorProfile>> {
            QList<AuthorProfile> out;
            for (const QUuid &id : ids)
                out.append(m_nameless.contains(id) ? AuthorProfile{id, QStringLiteral(" \t "), QStringLiteral("@")}
                                                   : AuthorProfile{id, QStringLiteral("阿宁"), std::nullopt});
            co_return out;
        };
        auto *c = new HomeController(&s.store, services, m_settings.get());
        // Set before the projects and the view, so that nothing is worked out from the real time.
        // The lambda reads m_now at each call, so assigning m_now moves the page's clock.
        c->setClock([this] { return m_now; });
        // Hands the projects over with the latest edit first.
        c->setProjects(s.store.fetch<model::Project>({}, [](const model::Project *a, const model::Project *b) {
            return a->updatedAt() > b->updatedAt();
        }));
        auto *v = new HomeView(c, QStringLiteral("阿宁"), QImage(), cb);
        // A fixed size keeps the column and height checks and the renders comparable. Tests that
        // need the page to overflow make it lower.
        v->resize(1180, 900);
        return v;
    }

    // Fills the store with projects, each one an hour older than the one before, so project 0 is
    // the newest, and with one shoot day per date starting today. With no projects the days belong
    // to none.
    void fill(HomeStore &s, int projects, int days)
    {
        const char *names[] = {"秋季新品TVC", "城市漫游短片", "乐队MV《夜航》", "纪录片：匠人", "品牌故事", "春节贺岁",
                               "毕业季"};
        for (int i = 0; i < projects; ++i) {
            auto *p = s.project(QString::fromUtf8(names[i % 7]), m_now.addSecs(-3600 * (i + 1)),
                                model::ProjectType::Value(i % 5));
            // Project i has its first i + 1 shots done, its last one marked for a reshoot and the
            // rest pending. Project 0 has 1 done, 6 pending and 1 reshoot; project 6 has 7 done
            // and 1 reshoot.
            for (int k = 0; k < 8; ++k)
                s.shot(p, k < i + 1 ? ShotStatus::shot : k == 7 ? ShotStatus::reshoot : ShotStatus::pending,
                       m_now.addSecs(-3600 * (i + 1)), k);
        }
        const QList<model::Project *> ps = s.store.fetch<model::Project>();
        // Days go round the projects in turn. Every third one from day 0 has no location and the
        // odd ones have the time 07:05. So day 0 has neither, day 1 has both, day 3 has only the
        // time and day 4 only the location.
        for (int d = 0; d < days; ++d)
            s.day(ps.isEmpty() ? nullptr : ps.at(d % ps.size()), QDateTime(m_now.date().addDays(d), QTime(6, 0)),
                  d % 3 == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("上海·徐汇滨江")),
                  d % 2 ? std::optional<QDateTime>(QDateTime(m_now.date().addDays(d), QTime(7, 5))) : std::nullopt);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Language and appearance hold for the whole process. Tests that change them set them back
        // at their end, because init() does not.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    void init()
    {
        // A new file name for each test, so ids handled in one test cannot hide mentions in the
        // next. Data rows count as tests here: init() runs before each of them.
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(QUuid::createUuid().toString() + ".json"));
        m_rows.clear();
        m_nameless.clear();
        // Put back because pageDrawnAgainTheNextMorning() moves the clock.
        m_now = QDateTime(QDate(2026, 3, 10), QTime(9, 30));
        m_offline = false;
    }

    void emptyState()
    {
        HomeStore s;
        int viewAll = 0;
        std::unique_ptr<HomeView> v(makeView(s, {.onOpen = {}, .onViewAll = [&] { ++viewAll; }, .onOpenMention = {}}));
        v->show();
        // isVisible() is true only when the parents are shown too, so these checks have to come
        // after show().
        QVERIFY(v->emptyState()->isVisible());
        QVERIFY(!v->continueCard()->isVisible());
        QCOMPARE(v->greeting()->text(), QStringLiteral("早上好 👋"));
        QVERIFY(v->dateLine()->text().endsWith(QStringLiteral(" · 0 个进行中的项目")));
        // The picture may be missing or hidden; if it does show, it is 96 wide.
        QVERIFY(!v->emptyPicture() || v->emptyPicture()->width() == 96 || v->emptyPicture()->isHidden());
        if (QWidget *picture = v->emptyPicture(); picture && !picture->isHidden()) {
            // Decoded at its first paint: the picture is drawn, not only its space.
            const QImage img = picture->grab().toImage();
            // The corner pixel is taken as the background, and every fourth pixel in both
            // directions is compared with it. More than 20 differing samples mean that something
            // was painted.
            const QColor page = img.pixelColor(0, 0);
            int drawn = 0;
            for (int y = 0; y < img.height(); y += 4)
                for (int x = 0; x < img.width(); x += 4)
                    drawn += img.pixelColor(x, y) != page;
            QVERIFY2(drawn > 20, qPrintable(QString::number(drawn)));
        }
        QTest::mouseClick(v->libraryButton(), Qt::LeftButton);
        QCOMPARE(viewAll, 1);
    }

    // The page left open overnight and drawn again the next morning (a shot
    // edited by someone): the greeting, the date line and the upcoming days
    // are all of the new day; the shoot day of last night is gone.
    void pageDrawnAgainTheNextMorning()
    {
        HomeStore s;
        // Set before fill(), which counts the projects' ages back from m_now.
        m_now = QDateTime(QDate(2026, 3, 10), QTime(22, 50));
        fill(s, 1, 0);
        model::Project *p = s.store.fetch<model::Project>().first();
        // This day starts at 00:00, almost 23 hours before the clock's 22:50, and is still
        // expected among the upcoming ones. Days drop out by date, not by hour.
        auto *tonight = s.day(p, QDateTime(QDate(2026, 3, 10), QTime(0, 0)));
        auto *tomorrow = s.day(p, QDateTime(QDate(2026, 3, 11), QTime(9, 0)));
        std::unique_ptr<HomeView> v(makeView(s));
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v.get()));
        HomeController *c = v->controller();
        QCOMPARE(v->greeting()->text(), QStringLiteral("晚上好 👋"));
        QCOMPARE(c->upcomingDays(), (QList<model::ShootDay *>{tonight, tomorrow}));

        // m_now is a plain member, so moving it tells the page nothing. The edit of the shot on
        // the next line is what makes it draw again.
        m_now = QDateTime(QDate(2026, 3, 11), QTime(5, 10));
        p->shots().first()->setUpdatedAt(m_now);
        // The redraw may come a little later, so the first check retries. Once the date line is
        // new, the greeting and the days are expected to be new as well, without another wait.
        QTRY_VERIFY(v->dateLine()->text().startsWith(todayText(m_now)));
        QCOMPARE(v->greeting()->text(), QStringLiteral("早上好 👋"));
        QCOMPARE(c->upcomingDays(), (QList<model::ShootDay *>{tomorrow}));
    }

    // Minimizing the window and bringing it back is no new showing of the
    // page: the mentions stay (also when they could not be fetched now).
    void minimizedAndRestoredKeepsTheMentions()
    {
        HomeStore s;
        fill(s, 1, 0);
        m_rows = {mentionRow(QStringLiteral("一"), QStringLiteral("1"), m_now.addSecs(-60), std::nullopt)};
        std::unique_ptr<HomeView> v(makeView(s));
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v.get()));
        // The first load has to be over before the connection is cut, names included. Otherwise
        // that load could be the one to fail, and the test would say nothing about the restore.
        QTRY_COMPARE(v->mentionList()->rowCount(), 1);
        QTRY_VERIFY(!v->controller()->isLoadingMentions());
        // From here on any fetch throws, so a reload started by mistake could not quietly bring
        // the same rows back.
        m_offline = true;
        QHideEvent hide;
        // Qt marks events from the window system as spontaneous, while hide() and show() called by
        // the program send ones that are not. That mark is what separates minimizing from a real
        // new showing, and this helper is how test code can set it.
        QSpontaneKeyEvent::setSpontaneous(&hide);
        // sendEvent() would clear the spontaneous mark again, so the event goes through notify().
        qApp->notify(v.get(), &hide); // as the window system delivers it
        QShowEvent show;
        QSpontaneKeyEvent::setSpontaneous(&show);
        qApp->notify(v.get(), &show);
        QCOMPARE(v->controller()->mentions().size(), 1);
        // Checked without waiting: a load started by the show event would be under way at this
        // point.
        QVERIFY(!v->controller()->isLoadingMentions());
        QCOMPARE(v->mentionList()->rowCount(), 1);
    }

    void fullPageFollowsTheStore()
    {
        HomeStore s;
        // Seven projects, one more than the grid shows, so the oldest has no card until it is
        // edited below.
        fill(s, 7, 3);
        QList<model::Project *> opened;
        std::unique_ptr<HomeView> v(
            makeView(s, {.onOpen = [&](model::Project *p) { opened.append(p); }, .onViewAll = {}, .onOpenMention = {}}));
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v.get()));
        HomeController *c = v->controller();
        QVERIFY(v->continueCard()->isVisible());
        QCOMPARE(v->projectCards().size(), 6);
        model::Project *first = c->sortedProjects().first();
        QCOMPARE(v->continueCard()->project(), first);
        QCOMPARE(v->projectCards().first()->project(), first);
        // 1 / 8 is 12.5 percent, shown as 13. The reshoot does not count as done.
        QCOMPARE(v->continueCard()->percent(), 13); // 1 of 8
        // fill() dates project 0 one hour before m_now, which gives the "1 小时前" at the end.
        QCOMPARE(v->continueCard()->subtitle(), QStringLiteral("广告 · 8 个镜头 · 上次编辑 1 小时前"));
        // Three equal columns.
        const auto cards = v->projectCards();
        // Cards 0 and 2 share a row and a width, and card 3 starts the next row.
        QCOMPARE(cards.at(0)->width(), cards.at(2)->width());
        QCOMPARE(cards.at(0)->y(), cards.at(2)->y());
        QVERIFY(cards.at(3)->y() > cards.at(0)->y());

        // An edit of the last project's shot brings it to the front.
        model::Project *last = c->sortedProjects().last();
        // Only the shot is changed, not the project's own date. The page has to notice this and
        // move the project from last place to first: it was seven hours old and its shot is now
        // dated m_now, ahead of the one-hour-old leader.
        last->shots().first()->setStatus(ShotStatus::shot);
        last->shots().first()->setUpdatedAt(m_now);
        QTRY_COMPARE(v->continueCard()->project(), last);
        QCOMPARE(v->projectCards().first()->project(), last);
        QTest::mouseClick(v->continueCard()->continueButton(), Qt::LeftButton);
        QTest::mouseClick(v->projectCards().at(1), Qt::LeftButton);
        // The continue button opened the edited project. The second card has to match second place
        // in the new order, so the grid was rebuilt along with the list.
        QCOMPARE(opened, (QList<model::Project *>{last, c->sortedProjects().at(1)}));
    }

    void fiftyUpcomingDaysScrollInTheirList()
    {
        HomeStore s;
        fill(s, 3, 50);
        QList<model::Project *> opened;
        std::unique_ptr<HomeView> v(
            makeView(s, {.onOpen = [&](model::Project *p) { opened.append(p); }, .onViewAll = {}, .onOpenMention = {}}));
        // Low enough for the page to scroll too. Without that, the checks that the page stays at 0
        // would prove nothing.
        v->resize(1180, 700);
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v.get()));
        ContainedScrollView *list = v->shootDayScroll();
        QCOMPARE(v->shootDayList()->rowCount(), 50);
        QCOMPARE(list->height(), 170);
        QVERIFY(list->overflows());
        // The neighbouring cards keep the same height although one has fifty rows and the other no
        // mentions.
        QCOMPARE(v->upcomingCard()->height(), v->mentionsCard()->height());
        // Row 1 is day 1 of fill(): column 1 is its date, 3/11, and column 4 its time. Row 0 has
        // no location, so column 3 shows the text for an open one.
        const QStringList row = v->shootDayList()->rowTexts(1);
        QCOMPARE(row.at(1), m_now.date().addDays(1).toString("M/d"));
        QCOMPARE(row.at(4), QStringLiteral("07:05"));
        QCOMPARE(v->shootDayList()->rowTexts(0).at(3), QStringLiteral("未定场地"));

        QScrollBar *page = v->page()->verticalScrollBar();
        QVERIFY(page->maximum() > 0);
        // One wheel line is 16 pt; a trackpad moves by its pixels; the page stays.
        QVERIFY(wheel(list->viewport(), QPoint(), QPoint(0, -120)));
        QCOMPARE(list->scrollOffset(), 16);
        // Both deltas are given and the pixels win: 16 + 30 = 46. The angle of -90 has no part in
        // it.
        wheel(list->viewport(), QPoint(0, -30), QPoint(0, -90));
        QCOMPARE(list->scrollOffset(), 46);
        QCOMPARE(list->scrollerOpacity(), 1.0);
        // Far more than the 46 left above, so the offset stops at 0. The event still counts as
        // taken; otherwise the page would start to move whenever the list reached its end.
        QVERIFY(wheel(list->viewport(), QPoint(0, 500), QPoint(0, 1200))); // kept at the top too
        QCOMPARE(list->scrollOffset(), 0);
        QCOMPARE(page->value(), 0);
        // The same at the other end: the offset stops where the last row meets the bottom of the
        // viewport, which is the list's height less the viewport's.
        wheel(list->viewport(), QPoint(0, -100000), QPoint(0, -120000));
        QCOMPARE(list->scrollOffset(), v->shootDayList()->height() - list->viewport()->height());
        QCOMPARE(page->value(), 0);

        // The scroller fades out when the pointer leaves and in when it rests
        // on the overflowing list.
        QEvent leave(QEvent::Leave);
        // Leave and enter go to the scroll view itself, not to its viewport as the wheel events
        // do. The opacity is retried because it changes gradually.
        QApplication::sendEvent(list, &leave);
        QTRY_COMPARE(list->scrollerOpacity(), 0.0);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(list, &enter);
        QTRY_COMPARE(list->scrollerOpacity(), 1.0);

        // A click on a row opens its project.
        QTest::mouseClick(v->shootDayList(), Qt::LeftButton, {},
                          v->shootDayList()->rowRect(49).center().toPoint());
        // The list is still scrolled to its end, so row 49, the last one, is in view. fill() added
        // the days in date order, and the comparison expects the store to return them in that
        // order.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first(), s.store.fetch<model::ShootDay>().at(49)->project());
    }

    void aListThatFitsHandsTheWheelToThePage()
    {
        HomeStore s;
        // Two days fit into the list without scrolling, and seven projects make the page taller
        // than the 600 set below.
        fill(s, 7, 2);
        std::unique_ptr<HomeView> v(makeView(s));
        v->resize(1180, 600);
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v.get()));
        QVERIFY(!v->shootDayScroll()->overflows());
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(v->shootDayScroll(), &enter);
        QCOMPARE(v->shootDayScroll()->scrollerOpacity(), 0.0); // a fitting list fades to nothing
        // Not accepted is the point here: for a real wheel event, that is what lets it go on to
        // the page.
        QVERIFY(!wheel(v->shootDayScroll()->viewport(), QPoint(), QPoint(0, -120)));
        QCOMPARE(v->shootDayScroll()->scrollOffset(), 0);
        // The page takes it.
        QVERIFY(wheel(v->page()->viewport(), QPoint(), QPoint(0, -120)));
        // The helper's event goes to its target only, so the page's share is tested by sending it
        // one directly.
        QVERIFY(v->page()->verticalScrollBar()->value() > 0);
    }

    void mentionsCard()
    {
        HomeStore s;
        fill(s, 1, 0);
        const QUuid author = QUuid::createUuid();
        // Each row covers one case: markup in the text, a number that is there but empty, a
        // missing time, and a fourth row that has to wait for a place.
        m_rows = {mentionRow(QStringLiteral("<b>粗体</b> 不是标记"), QStringLiteral("12"), m_now.addSecs(-300), author),
                  mentionRow(QStringLiteral("二"), QString(), m_now.addSecs(-7200), std::nullopt), // no number: sent empty
                  mentionRow(QStringLiteral("三"), QStringLiteral("3"), m_now, author),
                  mentionRow(QStringLiteral("四"), QStringLiteral("4"), m_now, author)};
        m_rows[2].created_at.reset();
        QList<std::pair<QUuid, QUuid>> opened;
        std::unique_ptr<HomeView> v(makeView(
            s, {.onOpen = {}, .onViewAll = {},
                .onOpenMention = [&](const QUuid &p, const QUuid &sh) { opened.append({p, sh}); }}));
        v->show();
        MentionList *list = v->mentionList();
        // Four rows came back and three are shown.
        QTRY_COMPARE(list->rowCount(), 3);
        // Retried because the names come from a second fetch, after the rows.
        QTRY_COMPARE(list->rowTexts(0).at(0), QStringLiteral("阿宁"));
        // Created 300 seconds before m_now, hence 5 minutes. The tags in the body stay visible as
        // typed.
        QCOMPARE(list->rowTexts(0).at(1), QStringLiteral("镜号 12 · 5 分钟前"));
        QCOMPARE(list->rowTexts(0).at(2), QStringLiteral("「<b>粗体</b> 不是标记」"));
        // Without an author the name is "某成员". With an empty shot number the project's name stands
        // in its place, and 7200 seconds make 2 hours.
        QCOMPARE(list->rowTexts(1), (QStringList{"某成员", "秋季新品 · 2 小时前", "「二」"}));
        // A row without a time keeps the separator with nothing after it.
        QCOMPARE(list->rowTexts(2).at(1), QStringLiteral("镜号 3 · "));

        // One click does two things: it reports the project and shot ids to the callback and marks
        // the mention handled, which frees its place in the list.
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(1).center().toPoint());
        QCOMPARE(opened, (QList<std::pair<QUuid, QUuid>>{{m_rows.at(1).project_id, m_rows.at(1).shot_id}}));
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->row(2).comment_id, m_rows.at(3).comment_id); // the fourth moved up
        // The handled id is already in the settings and not just hidden in this view.
        QVERIFY(HandledMentions::read(*m_settings).contains(foundation::text::uuidText(m_rows.at(1).comment_id)));

        // All handled: the empty text although rows came back.
        for (const MentionRow &r : std::as_const(m_rows))
            v->controller()->markMentionHandled(r);
        // Row 1 was handled by the click and is marked a second time in the loop. The empty text
        // depends on the visible mentions, not on what the fetch returned.
        QVERIFY(v->mentionsCard()->showsEmptyText());
        QCOMPARE(v->mentionsCard()->emptyText(), QStringLiteral("暂时没有人 @ 你"));
    }

    // An author whose profile gives no name is "某成员" in the language
    // shown, also after a switch while the card shows.
    void namelessAuthorFollowsTheLanguage()
    {
        HomeStore s;
        fill(s, 1, 0);
        const QUuid author = QUuid::createUuid();
        // The blank profile is served for this author by fetchProfiles in makeView().
        m_nameless.insert(author);
        m_rows = {mentionRow(QStringLiteral("一"), QStringLiteral("1"), m_now.addSecs(-60), author)};
        std::unique_ptr<HomeView> v(makeView(s));
        v->show();
        MentionList *list = v->mentionList();
        QTRY_COMPARE(list->rowCount(), 1);
        // Waits until the profile has been answered. Before that the row would say "某成员" just
        // because the name is not there yet, and the check below would pass for the wrong reason.
        QTRY_VERIFY(v->controller()->authorNames().contains(author));
        QCOMPARE(list->rowTexts(0).at(0), QStringLiteral("某成员"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        // The replacement text must be chosen when the row is drawn. If it were stored with the
        // names at load time, it would stay in the old language here.
        QTRY_COMPARE(list->rowTexts(0).at(0), QStringLiteral("A member"));
        QCOMPARE(list->rowTexts(0).at(1), QStringLiteral("Shot 1 · 1 min ago"));
        // Puts the language back for the tests that follow, and checks the switch in the other
        // direction too.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        QTRY_COMPARE(list->rowTexts(0).at(0), QStringLiteral("某成员"));
    }

    void pinIcon_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("line");
        // The sizes 24 and 36 give size / 12. For 11 that would be about 0.92, and 1 is expected,
        // so the line does not get thinner than 1 here.
        QTest::newRow("11") << 11.0 << 1.0;
        QTest::newRow("24") << 24.0 << 2.0;
        QTest::newRow("36") << 36.0 << 3.0;
    }
    void pinIcon()
    {
        QFETCH(double, size);
        QFETCH(double, line);
        QCOMPARE(pinLineWidth(size), line);
        // The box is wider than high on purpose. The outline is drawn on a 24 by 24 grid scaled to
        // the shorter side, here 20 / 24.
        const QPainterPath wide = pinShape(QRectF(10, 5, 30, 20));
        const QRectF box = wide.boundingRect();
        // The outline runs from 4 to 20 across the grid and ends at 22 down: left 10 + 3.33 =
        // 13.33, right 10 + 16.67 = 26.67, bottom 5 + 18.33 = 23.33.
        QVERIFY(qAbs(box.left() - (10 + 4 * 20.0 / 24)) < 0.01);
        QVERIFY(qAbs(box.right() - (10 + 20 * 20.0 / 24)) < 0.01);
        QVERIFY(box.right() < 10 + 20.0 + 0.01); // kept at the left, not centred in 30
        QVERIFY(qAbs(box.bottom() - (5 + 22 * 20.0 / 24)) < 0.01);
        int moves = 0;
        // Each move starts a new subpath, so this counts the separate parts of the outline: two.
        for (int i = 0; i < wide.elementCount(); ++i)
            moves += wide.elementAt(i).isMoveTo() ? 1 : 0;
        QCOMPARE(moves, 2);
        // A box without width gives a scale of 0: the outline shrinks to nothing at the box's
        // corner.
        QCOMPARE(pinShape(QRectF(7, 9, 0, 20)).boundingRect(), QRectF(7, 9, 0, 0));
    }

    // Three states, two appearances and three languages make 18 renders, named like "full-dark-"
    // and the language's number. The same parts make up the file names.
    void renders_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("language");
        for (const char *state : {"empty", "full", "fifty"})
            for (const char *appearance : {"light", "dark"})
                for (int lang : {int(foundation::AppLanguage::Simplified), int(foundation::AppLanguage::Traditional),
                                 int(foundation::AppLanguage::English)})
                    QTest::addRow("%s-%s-%d", state, appearance, lang) << state << appearance << lang;
    }
    void renders()
    {
        QFETCH(QString, state);
        QFETCH(QString, appearance);
        QFETCH(int, language);
        // Language and appearance are set before the view is made, so it is built with them from
        // the start.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        ui::Theme::setAppearanceSetting(appearance);
        HomeStore s;
        if (state != "empty") {
            // "full" has 7 projects and 4 days, "fifty" has 3 projects and 50 days. The empty
            // state keeps both the store and m_rows empty.
            fill(s, state == "full" ? 7 : 3, state == "full" ? 4 : 50);
            m_rows = {mentionRow(QStringLiteral("这一镜的光再压一点，@阿宁 看看"), QStringLiteral("12"), m_now.addSecs(-300),
                                 QUuid::createUuid()),
                      mentionRow(QStringLiteral("服装颜色跟甲方确认了吗？"), std::nullopt, m_now.addDays(-2), std::nullopt)};
        }
        std::unique_ptr<HomeView> v(makeView(s));
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v.get()));
        // The mentions arrive after the page is shown, so the picture has to wait for both rows.
        if (!m_rows.isEmpty())
            QTRY_COMPARE(v->mentionList()->rowCount(), 2);
        // This picture is the page at its window size, with whatever is scrolled out of view cut
        // off. The second one below is taken from the scroll area's inner widget and has the full
        // height.
        const QImage img = v->grab().toImage();
        const QString name = QStringLiteral("%1/home-%2-%3-%4.png").arg(outputDir(), state, appearance).arg(language);
        QVERIFY(img.save(name, nullptr, testsupport::inspectionPngQuality));
        // The whole page, as it scrolls.
        QTRY_VERIFY(v->page()->widget()->height() >= v->page()->widget()->minimumSizeHint().height());
        // Waits above until the layout has given the inner widget at least its minimum height;
        // taken earlier, the picture could be squeezed or cut.
        QVERIFY(v->page()->widget()->grab().save(QString(name).replace(".png", "-page.png"), nullptr, testsupport::inspectionPngQuality));
        // The pixel at (4, 4) lies in the page's margin, so it shows the bare background of the
        // appearance.
        const QColor bg = appearance == "dark" ? QColor(0x111110) : QColor(0xF6F5F2);
        QCOMPARE(img.pixelColor(4, 4), bg);
        if (state != "empty") {
            // The continue card is drawn in the card colour.
            const QPoint inCard = v->continueCard()->mapTo(v.get(), QPoint(8, v->continueCard()->height() / 2));
            // The point is 8 in from the card's left edge at half its height, away from the
            // rounded corners.
            QCOMPARE(img.pixelColor(inCard), appearance == "dark" ? QColor(0x222221) : QColor(0xFFFFFF));
        }
        // Both settings outlast this data row, so they go back to the values from initTestCase().
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }
};

QTEST_MAIN(TestHomeView)
#include "tst_homeview.moc"
