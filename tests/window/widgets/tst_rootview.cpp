// The main window's widgets over a controller without a backend: layout and
// colours in light and dark, with and without the sidebar, the account menu,
// the search panel, the toast, the minimum size and the three languages.
// Every case writes its picture (window-*.png) for a look.

#include "support/InspectionImage.h"
#include "window/WindowTestUtil.h"

#include "collab/widgets/NotificationsPanel.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "media/widgets/AvatarViews.h"
#include "members/widgets/MembersView.h"
#include "model/TeamMember.h"
#include "projects/widgets/ProjectSheets.h"
#include "projects/widgets/ProjectInfoCard.h"
#include "projects/widgets/ProjectLibrary.h"
#include "support/TestSupport.h"
#include "teams/widgets/TeamSheets.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Transitions.h"
#include "window/widgets/AccountMenu.h"
#include "window/widgets/HeaderRow.h"
#include "window/widgets/RootView.h"

#include "export/SaveFile.h"
#include "export/widgets/ShareSheet.h"
#include <QTemporaryDir>
#include "window/widgets/SearchPanel.h"
#include "window/widgets/SyncStatusView.h"
#include "window/widgets/Sidebar.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

using namespace window;
using namespace windowtest;
using namespace model;
using namespace ui;
using namespace foundation;

class TestRootView : public QObject
{
    Q_OBJECT

    std::unique_ptr<Harness> h;
    std::unique_ptr<RootView> view;

    void open(QSize size = QSize(1200, 760))
    {
        RootServices s = h->services();
        s.settings = &Settings::instance(); // the theme follows the shared settings
        view = std::make_unique<RootView>(s);
        view->resize(size);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        settle();
    }
    void settle()
    {
        QTest::qWait(30);
        view->flush();
        QCoreApplication::processEvents();
    }
    QImage shot(const QString &name)
    {
        settle();
        const QImage image = view->grab().toImage();
        testsupport::saveInspection(image, QStringLiteral("/window-") + name + QStringLiteral(".png"));
        return image;
    }
    static QColor pixel(const QImage &image, QPoint p, qreal dpr = 1)
    {
        return image.pixelColor(QPoint(int(p.x() * dpr), int(p.y() * dpr)));
    }
    static bool near(const QColor &a, const QColor &b, int tolerance = 6)
    {
        return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
            && qAbs(a.blue() - b.blue()) <= tolerance;
    }
    QPoint inView(QWidget *w, QPoint p = {}) const { return w->mapTo(view.get(), p); }
    void fill(int projects, int shotsEach, const QString &prefix = QStringLiteral("Harbor"))
    {
        for (int i = 0; i < projects; ++i) {
            Project *p = h->project(QStringLiteral("%1 %2").arg(prefix).arg(i + 1), kUserId.toLower(), std::nullopt, i);
            p->setClient(i % 2 ? QStringLiteral("Acme") : QString());
            for (int j = 0; j < shotsEach; ++j)
                h->shot(p, j, QStringLiteral("%1 shot %2 at dusk").arg(prefix.toLower()).arg(j + 1));
        }
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }
    void init()
    {
        Theme::setAppearanceSetting(QStringLiteral("light"));
        h = std::make_unique<Harness>();
    }
    void cleanup()
    {
        view.reset();
        h.reset();
        Theme::setAppearanceSetting(QStringLiteral("light"));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }

    void layout_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("sidebar");
        QTest::newRow("light, sidebar") << false << true;
        QTest::newRow("light, no sidebar") << false << false;
        QTest::newRow("dark, sidebar") << true << true;
        QTest::newRow("dark, no sidebar") << true << false;
    }
    void layout()
    {
        QFETCH(bool, dark);
        QFETCH(bool, sidebar);
        Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        fill(3, 4);
        Project *p = h->store->fetch<Project>().first();
        p->setClient(QStringLiteral("Acme Coffee"));
        p->setOrientationRawValue(QStringLiteral("portrait"));
        open();
        RootController *c = view->controller();
        c->setSelectedProject(p);
        if (!sidebar) {
            c->toggleSidebar();
            // The column slides out over 0.25 s.
            QVERIFY(view->sidebarTransition()->isRunning());
            QTRY_VERIFY(!view->sidebarTransition()->isRunning());
        }
        const QImage image = shot(QStringLiteral("layout-%1-%2").arg(dark ? "dark" : "light", sidebar ? "sidebar" : "nosidebar"));
        const qreal dpr = image.devicePixelRatio();

        // The toggle's centre at (26, 26) (no window buttons in the content).
        QCOMPARE(QRectF(view->sidebarToggle()->geometry()).center(), QPointF(26, 26));
        // The back button 280 pt from the left with the sidebar, 126 without.
        HeaderRow *header = view->header();
        QCOMPARE(inView(header->backButton()).x(), sidebar ? 280 : 126);
        QCOMPARE(inView(header->titlePill()).x(), (sidebar ? 280 : 126) + 28 + 10);
        QVERIFY(header->titlePill()->showsClient());
        QCOMPARE(header->titlePill()->aspect(), QStringLiteral("9:16"));
        // Owner: delete shown; share, permissions, activity always; activity 14 from the right.
        QVERIFY(header->deleteButton()->isVisible());
        QCOMPARE(inView(header->activityButton()).x() + 28, view->width() - 14);
        QCOMPARE(view->sidebar()->isVisible(), sidebar);
        QCOMPARE(view->detail()->x(), sidebar ? 264 : 0);
        // Colours: the sidebar column and the detail background.
        const QColor surface = Palette::surface.resolve(dark);
        const QColor background = Palette::background.resolve(dark);
        if (sidebar) {
            QVERIFY(near(pixel(image, QPoint(200, 500), dpr), surface));
            QVERIFY(near(pixel(image, QPoint(200, 20), dpr), surface)); // also under the header
            // The open project's card is shown; no landing row is active.
            QVERIFY(view->sidebar()->currentProjectCard()->isVisible());
            QVERIFY(!view->sidebar()->libraryRow()->isActive());
        }
        QVERIFY(near(pixel(image, QPoint(view->width() - 30, view->height() - 30), dpr), background));
        // Text colours come from the palette of the appearance.
        QCOMPARE(Theme::ink(), Palette::ink.resolve(dark));
    }

    void landingRowsAndBadges()
    {
        fill(2, 1);
        model::Team *crew = h->team(QStringLiteral("Crew"));
        Project *teamProject = h->project(QStringLiteral("Team one"), kUserId.toLower(), Harness::teamText(crew));
        Q_UNUSED(teamProject);
        open();
        RootController *c = view->controller();
        Sidebar *s = view->sidebar();
        QVERIFY(s->homeRow()->isActive());
        QCOMPARE(s->libraryRow()->badgeText(), QStringLiteral("2")); // the personal workspace only
        QVERIFY(!s->notificationsRow()->badgeVisible());
        QTest::mouseClick(s->libraryRow(), Qt::LeftButton);
        QCOMPARE(c->landing(), Landing::Library);
        QVERIFY(s->libraryRow()->isActive());
        QCOMPARE(s->libraryRow()->currentFill(), Theme::fillStrong());
        QVERIFY(view->detail()->library());
        QCOMPARE(view->detail()->library()->cards().size(), 2);
        // 120 unread notifications show "99".
        QList<cloudsync::NotificationSync::NotificationRow> rows;
        for (int i = 0; i < 120; ++i) {
            cloudsync::NotificationSync::NotificationRow r;
            r.id = QUuid::createUuid();
            r.kind = QStringLiteral("comment");
            r.project_name = QStringLiteral("Harbor 1");
            r.actor_name = QStringLiteral("Bo");
            r.shot_number = QStringLiteral("3");
            r.created_at = QDateTime::currentDateTimeUtc().addSecs(-i).toString(Qt::ISODateWithMs);
            rows << r;
        }
        // Nothing seen yet (the settings may hold a time from an earlier run).
        c->setNotificationsLastSeen(0);
        c->setNotifications(rows);
        settle();
        QTRY_COMPARE(s->notificationsRow()->badgeText(), QStringLiteral("99"));
        shot(QStringLiteral("library-light"));
        // Opening the panel clears the badge; a click outside closes it and goes no further.
        QTest::mouseClick(s->notificationsRow(), Qt::LeftButton);
        settle();
        QVERIFY(c->showNotifications());
        QVERIFY(!s->notificationsRow()->badgeVisible());
        QVERIFY(view->notificationsOverlay()->panel());
        QCOMPARE(inView(view->notificationsOverlay()->panel()), QPoint(258, 100));
        QCOMPARE(view->notificationsOverlay()->panel()->rowCount(), 120);
        shot(QStringLiteral("notifications-light"));
        QTest::mouseClick(view->notificationsOverlay(), Qt::LeftButton, {}, QPoint(800, 600));
        QVERIFY(!c->showNotifications());
        QCOMPARE(c->landing(), Landing::Library);
    }

    // A member added to or removed from the active team (the members sheet,
    // a pull) shows in the library's header at once: count and stack agree.
    void libraryHeaderFollowsTeamMembers()
    {
        model::Team *crew = h->team(QStringLiteral("Crew"));
        auto member = [&](const QString &name) {
            auto *m = new TeamMember(QUuid::createUuid(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                     name);
            m->setTeam(crew);
            h->store->insert(m);
            return m;
        };
        member(QStringLiteral("Alice"));
        open();
        RootController *c = view->controller();
        c->switchWorkspace(Harness::teamText(crew));
        settle();
        auto stack = [&] { return view->detail()->library()->findChildren<media::MemberAvatar *>().size(); };
        QVERIFY(view->detail()->library());
        QCOMPARE(stack(), 1);
        TeamMember *bob = member(QStringLiteral("Bob"));
        QVERIFY(!h->store->save());
        QTRY_COMPARE(stack(), 2);
        QCOMPARE(view->detail()->library()->controller()->subtitle(), QStringLiteral("2 个成员 · 0 个项目"));
        h->store->remove(bob);
        QVERIFY(!h->store->save());
        QTRY_COMPARE(stack(), 1);
    }

    void accountMenu_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void accountMenu()
    {
        QFETCH(bool, dark);
        Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        open();
        RootController *c = view->controller();
        QCOMPARE(view->sidebar()->accountButton()->name(), QStringLiteral("alice"));
        QTest::mouseClick(view->sidebar()->accountButton(), Qt::LeftButton);
        settle();
        QVERIFY(c->showAccountMenu());
        AccountMenuOverlay *menu = view->accountMenu();
        QVERIFY(menu->isVisible());
        QWidget *card = menu->card();
        // 8 from the left, 58 above the bottom, sidebar width − 16 (at least 200).
        QCOMPARE(card->geometry().left(), 8);
        QCOMPARE(card->geometry().bottom() + 1, view->height() - 58);
        QCOMPARE(card->width(), 248);
        QCOMPARE(menu->emailText(), QStringLiteral("alice@example.com"));
        QCOMPARE(menu->appearanceRow()->trailing(), dark ? QStringLiteral("深色") : QStringLiteral("浅色"));
        // The pointer on the appearance row opens the submenu beside the card.
        c->setAccountShowAppearance(true);
        settle();
        QWidget *sub = menu->submenu();
        QVERIFY(sub->isVisible());
        QCOMPARE(sub->width(), 180);
        const QPoint rowRight = menu->appearanceRow()->mapTo(menu, QPoint(menu->appearanceRow()->width(), 0));
        QCOMPARE(sub->geometry().right() + 1, rowRight.x() + 186);
        QCOMPARE(sub->y(), rowRight.y() - 6);
        const QImage image = shot(QStringLiteral("account-menu-%1").arg(dark ? "dark" : "light"));
        QVERIFY(near(pixel(image, card->geometry().center() + QPoint(60, 0), image.devicePixelRatio()),
                     Palette::card.resolve(dark)));
        // Choosing an appearance stores it, closes the submenu, keeps the menu.
        menu->appearanceChoices().at(dark ? 1 : 2)->click();
        settle();
        QCOMPARE(Settings::instance().stringValue(QStringLiteral("mac.appearance")),
                 dark ? QStringLiteral("light") : QStringLiteral("dark"));
        QCOMPARE(Theme::isDark(), !dark);
        QVERIFY(!sub->isVisible());
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->appearanceRow()->icon(), dark ? QStringLiteral("sun.max") : QStringLiteral("moon"));
        // A click outside the card closes the menu.
        QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(900, 200));
        QVERIFY(!c->showAccountMenu());
        // "关于" opens the settings at its page and closes the menu.
        c->openAccountMenu();
        settle();
        menu->aboutRow()->click();
        settle();
        QVERIFY(c->showSettings());
        QVERIFY(view->settingsLayer()->isVisible());
        QVERIFY(view->settingsLayer()->panelRect().width() <= 1040);
        shot(QStringLiteral("settings-%1").arg(dark ? "light" : "dark"));
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QVERIFY(!c->showSettings());
    }

    // The window comes up in an application already in front (after the
    // sign-in, or once the saved session is back at launch): an invite link
    // copied before is offered at once, not only after the next switch to
    // another application and back.
    void inviteLinkCopiedBeforeTheWindowCameUp()
    {
        QWidget front;
        front.show();
        front.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&front));
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        const QString link = QStringLiteral("https://korvana.cn/invite/") + QUuid::createUuid().toString(QUuid::Id128);
        h->clipboard = QStringLiteral("  ") + link + QStringLiteral("\n");
        h->hasClipboard = true;
        open();
        QVERIFY(view->controller()->showJoinProject());
        QCOMPARE(view->controller()->clipboardInviteLink(), link);
        QTRY_VERIFY(view->sheet(QStringLiteral("joinProject"))->isPresented());
    }

    // An invite link copied elsewhere while the join sheet shows (the window
    // comes to the front again) is offered in the sheet: from then on it
    // counts as handled and is never offered again.
    void joinSheetTakesANewLink()
    {
        open();
        RootController *c = view->controller();
        // Links of their own: the stored last link outlives a run.
        const auto token = [] { return QUuid::createUuid().toString(QUuid::Id128); };
        const QString a = QStringLiteral("https://korvana.cn/invite/") + token();
        const QString b = QStringLiteral("https://korvana.cn/team-invite/") + token();
        const QString d = QStringLiteral("https://korvana.cn/invite/") + token();
        c->checkClipboardInviteLink(a);
        settle();
        QVERIFY(view->sheet(QStringLiteral("joinProject"))->isPresented());
        auto *sheet = view->window()->findChild<projects::JoinProjectSheet *>();
        QVERIFY(sheet);
        QCOMPARE(sheet->controller()->linkText(), a);

        sheet->controller()->setLinkText(QStringLiteral("half typed"));
        c->checkClipboardInviteLink(QStringLiteral("  ") + b + QStringLiteral("\n"));
        settle();
        QVERIFY(view->sheet(QStringLiteral("joinProject"))->isPresented());
        QCOMPARE(c->lastHandledInviteLink(), b);
        QCOMPARE(sheet->controller()->linkText(), b);

        // A join that failed (no backend here): the next link is offered
        // without the old failure.
        sheet->controller()->join();
        QTRY_VERIFY(!sheet->controller()->isWorking());
        QVERIFY(sheet->controller()->feedbackError());
        c->checkClipboardInviteLink(d);
        settle();
        QCOMPARE(sheet->controller()->linkText(), d);
        QVERIFY(!sheet->controller()->feedback());
    }

    void searchPanel_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void searchPanel()
    {
        QFETCH(bool, dark);
        Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // 12 matching projects; 45 matching shots among them.
        fill(12, 0);
        const QList<Project *> all = h->store->fetch<Project>();
        for (int i = 0; i < 45; ++i) {
            Shot *s = h->shot(all.at(i % 12), 10 + i, QStringLiteral("harbor lights %1").arg(i));
            if (i == 3) {
                s->setContent(QStringLiteral("close up"));
                s->setDialogue(QStringLiteral("We walk along the old harbor until the light is gone"));
            }
        }
        open();
        RootController *c = view->controller();
        SearchOverlay *overlay = view->searchOverlay();
        QVERIFY(!overlay->isVisible());
        QTest::keyClick(view.get(), Qt::Key_K, Qt::ControlModifier);
        settle();
        QVERIFY(c->showSearch());
        SearchPanel *panel = overlay->panel();
        QCOMPARE(panel->size(), QSize(560, 480));
        QCOMPARE(QRectF(panel->geometry()).center(), QPointF(view->width() / 2.0, view->height() / 2.0 - 36));
        QCOMPARE(panel->state(), SearchPanel::State::Hint);
        QVERIFY(panel->message().startsWith(QStringLiteral("输入关键词")));
        QTRY_VERIFY(panel->field()->hasFocus());
        QTest::keyClicks(panel->field(), QStringLiteral("harbor"));
        QCOMPARE(panel->state(), SearchPanel::State::Results);
        QTRY_VERIFY(!overlay->transition()->isRunning()); // the spring has settled
        QCOMPARE(panel->sectionHeaders(), (QStringList{QStringLiteral("项目 · 12"), QStringLiteral("镜头 · 40")}));
        QCOMPARE(panel->projectRowCount(), 8);
        QCOMPARE(panel->shotRowCount(), 30);
        const QImage image = shot(QStringLiteral("search-%1").arg(dark ? "dark" : "light"));
        QVERIFY(near(pixel(image, panel->geometry().topLeft() + QPoint(280, 20), image.devicePixelRatio()),
                     Palette::card.resolve(dark)));
        QTest::keyClicks(panel->field(), QStringLiteral("zzz"));
        QCOMPARE(panel->state(), SearchPanel::State::NoResults);
        QCOMPARE(panel->message(), QStringLiteral("没有匹配「harborzzz」的结果"));
        QVERIFY(panel->clearButton()->isVisible());
        QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
        QCOMPARE(panel->state(), SearchPanel::State::Hint);
        // Ctrl+K again closes it; a shown-again panel starts empty.
        QTest::keyClicks(panel->field(), QStringLiteral("x"));
        QTest::keyClick(view.get(), Qt::Key_K, Qt::ControlModifier);
        settle();
        QVERIFY(!c->showSearch());
        QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents)); // going: no clicks
        QTRY_VERIFY(!overlay->isVisible());
        QCOMPARE(panel->query(), QString());
        // A click on the backdrop closes it.
        c->setShowSearch(true);
        settle();
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(20, view->height() - 20));
        QVERIFY(!c->showSearch());
    }

    // What is typed right after Ctrl+K goes into the search field, not to
    // the covered window (whose table would take Space and the arrows).
    void typingRightAfterCtrlKReachesTheSearch()
    {
        fill(1, 1);
        open();
        RootController *c = view->controller();
        c->setSelectedProject(h->store->fetch<Project>().first());
        settle();
        QTest::keyClick(view.get(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(c->showSearch());
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClicks(focus ? focus : view->window(), QStringLiteral("harbor"));
        SearchPanel *panel = view->searchOverlay()->panel();
        QCOMPARE(panel->query(), QStringLiteral("harbor"));
        QCOMPARE(panel->state(), SearchPanel::State::Results);
    }

    // Escape closes the search also when the panel's field does not have
    // the keyboard: after the focus moved out of the panel.
    void escapeClosesTheSearchFromAnywhere()
    {
        fill(1, 1);
        open();
        RootController *c = view->controller();
        c->setSelectedProject(h->store->fetch<Project>().first());
        c->setSelectedShot(c->selectedProject()->orderedShots().first());
        settle();
        QTest::keyClick(view.get(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(c->showSearch());
        view->searchOverlay()->panel()->field()->clearFocus();
        QVERIFY(!view->searchOverlay()->panel()->field()->hasFocus());
        QTest::keyClick(view->window(), Qt::Key_Escape);
        QVERIFY(!c->showSearch());
        QVERIFY(c->selectedShot()); // only the search went
        // The next Escape is the window's again.
        QTest::keyClick(view->window(), Qt::Key_Escape);
        QVERIFY(!c->selectedShot());
    }

    // Tab and Shift+Tab go round the search's own controls: the window
    // behind it is covered.
    void tabStaysInTheSearch()
    {
        fill(1, 1);
        open();
        RootController *c = view->controller();
        SearchPanel *panel = view->searchOverlay()->panel();
        c->setShowSearch(true);
        QTRY_VERIFY(panel->field()->hasFocus());
        QTest::keyClicks(panel->field(), QStringLiteral("harbor"));
        for (const Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, m);
                QVERIFY(QApplication::focusWidget());
                QVERIFY2(panel->isAncestorOf(QApplication::focusWidget()),
                         qPrintable(QApplication::focusWidget()->metaObject()->className()));
            }
        }
    }

    // The search panel lives as long as the window: a language chosen
    // while the window is open shows in its placeholder, hint and results.
    void searchFollowsTheLanguage()
    {
        fill(1, 1);
        open();
        RootController *c = view->controller();
        SearchPanel *panel = view->searchOverlay()->panel();
        c->setShowSearch(true);
        settle();
        QTest::keyClicks(panel->field(), QStringLiteral("harbor"));
        QCOMPARE(panel->sectionHeaders(), (QStringList{QStringLiteral("项目 · 1"), QStringLiteral("镜头 · 1")}));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        settle();
        QCOMPARE(panel->sectionHeaders(), (QStringList{Lf("项目 · %lld", qint64(1)), Lf("镜头 · %lld", qint64(1))}));
        QVERIFY(panel->sectionHeaders().first() != QStringLiteral("项目 · 1")); // translated
        c->setShowSearch(false);
        settle();
        c->setShowSearch(true);
        settle();
        const QString placeholder = L("搜索项目、镜头…");
        QVERIFY(placeholder != QStringLiteral("搜索项目、镜头…")); // translated
        QCOMPARE(panel->field()->placeholderText(), placeholder);
        QCOMPARE(panel->message(), L("输入关键词搜索项目名 / 题材，或镜头的画面内容、台词、备注"));
    }

    // The header's buttons tell what they do in a language chosen while
    // the window is open.
    void headerTooltipsFollowTheLanguage()
    {
        fill(1, 1);
        open();
        view->controller()->setSelectedProject(h->store->fetch<Project>().first());
        settle();
        HeaderRow *header = view->header();
        QCOMPARE(header->backButton()->toolTip(), QStringLiteral("返回项目库"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        settle();
        const QString back = L("返回项目库");
        QVERIFY(back != QStringLiteral("返回项目库")); // translated
        QCOMPARE(header->backButton()->toolTip(), back);
        QCOMPARE(header->deleteButton()->toolTip(), L("删除项目"));
        QCOMPARE(header->activityButton()->toolTip(), L("动态"));
    }

    // A shot whose content was written over several lines shows it on one
    // line, its line breaks as blanks, in its search row and its match line.
    void searchRowsShowContentOnOneLine()
    {
        fill(1, 0);
        Project *p = h->store->fetch<Project>().first();
        h->shot(p, 0, QStringLiteral("Morning light\nover the harbor"));
        Shot *s = h->shot(p, 1, QStringLiteral("Close up"));
        s->setNote(QStringLiteral("Wide lens\r\nfrom the pier"));
        open();
        view->controller()->setShowSearch(true);
        settle();
        SearchPanel *panel = view->searchOverlay()->panel();
        QTest::keyClicks(panel->field(), QStringLiteral("ove"));
        QCOMPARE(panel->shotRowCount(), 1);
        QCOMPARE(panel->shotRows().first()->accessibleName(), QStringLiteral("Morning light over the harbor"));
        panel->setQuery(QStringLiteral("lens"));
        QCOMPARE(panel->shotRowCount(), 1);
        QCOMPARE(panel->shotRows().first()->accessibleName(), QStringLiteral("Close up"));
        QCOMPARE(panel->shotRows().first()->accessibleDescription(),
                 QStringLiteral("Harbor 1 \u00B7 ") + L("备注") + QStringLiteral("\uFF1AWide lens from the pier"));
    }

    // The open results follow the store: a shot deleted (here or by someone
    // else) and a project renamed leave the list, a new shot comes in.
    void searchResultsFollowTheStore()
    {
        fill(2, 2);
        open();
        view->controller()->setShowSearch(true);
        settle();
        SearchPanel *panel = view->searchOverlay()->panel();
        QTest::keyClicks(panel->field(), QStringLiteral("harbor"));
        QCOMPARE(panel->sectionHeaders(), (QStringList{QStringLiteral("项目 · 2"), QStringLiteral("镜头 · 4")}));
        const QList<Project *> all = h->store->fetch<Project>();
        h->store->remove(all.at(0)->orderedShots().first());
        QTRY_COMPARE(panel->sectionHeaders(), (QStringList{QStringLiteral("项目 · 2"), QStringLiteral("镜头 · 3")}));
        QCOMPARE(panel->shotRowCount(), 3);
        all.at(1)->setName(QStringLiteral("Dock"));
        QTRY_COMPARE(panel->sectionHeaders(), (QStringList{QStringLiteral("项目 · 1"), QStringLiteral("镜头 · 3")}));
        h->shot(all.at(1), 9, QStringLiteral("harbor at night"));
        QTRY_COMPARE(panel->sectionHeaders(), (QStringList{QStringLiteral("项目 · 1"), QStringLiteral("镜头 · 4")}));
        QCOMPARE(panel->query(), QStringLiteral("harbor"));
    }

    // A name or client pasted with line breaks shows on one line, the breaks
    // read as spaces: in the title pill, the window title and the sidebar.
    void namesWithLineBreaksShowOnOneLine()
    {
        fill(1, 1);
        Project *p = h->store->fetch<Project>().first();
        p->setName(QStringLiteral("Harbor\nat night"));
        p->setClient(QStringLiteral("Acme\r\nCoffee"));
        open();
        RootController *c = view->controller();
        c->setSelectedProject(p);
        settle();
        TitlePill *pill = view->header()->titlePill();
        QCOMPARE(pill->name(), QStringLiteral("Harbor at night"));
        QCOMPARE(pill->client(), QStringLiteral("Acme Coffee"));
        TitlePill plain;
        plain.setProject(QStringLiteral("Harbor at night"), QStringLiteral("Acme Coffee"), pill->aspect());
        QCOMPARE(pill->sizeHint(), plain.sizeHint());
        QCOMPARE(c->windowTitle(), QStringLiteral("Harbor at night"));
        QCOMPARE(view->sidebar()->currentProjectCard()->accessibleName(), QStringLiteral("Harbor at night"));
    }

    void toastAndMinimumSize()
    {
        fill(1, 2);
        Project *p = h->store->fetch<Project>().first();
        p->setName(QStringLiteral("A project with a rather long name for the header row"));
        p->setClient(QStringLiteral("A client with a long name too"));
        open(QSize(600, 400));
        QCOMPARE(view->size(), QSize(920, 600));
        RootController *c = view->controller();
        c->setSelectedProject(p);
        c->showToast(QStringLiteral("已复制客户链接"));
        const QImage image = shot(QStringLiteral("minimum-size"));
        QVERIFY(view->toast()->isVisible());
        const QRect toast = view->toast()->geometry();
        QVERIFY(qAbs(QRectF(toast).center().x() - view->width() / 2.0) <= 1);
        QCOMPARE(toast.top() + 12, 16);
        // Inside the pill, beside the text.
        QVERIFY(near(pixel(image, QPoint(toast.left() + 12 + 8, toast.center().y()), image.devicePixelRatio()),
                     Theme::accent()));
        // Nothing of the header overlaps at the minimum size.
        HeaderRow *header = view->header();
        QVERIFY(inView(header->titlePill()).x() + header->titlePill()->width() <= inView(header->syncBadge()).x());
        QVERIFY(inView(header->activityButton()).x() + 28 <= view->width());
    }

    // A long toast wraps within a bounded width and grows downwards; the
    // whole pill stays inside the window.
    void longToastWraps()
    {
        open(QSize(600, 400));
        RootController *c = view->controller();
        c->showToast(QStringLiteral("Copied 12 shots to \u201cHarbor at night \u2013 the long director's cut for the "
                                    "client\u201d (3 hidden by the filter)"));
        const QImage image = shot(QStringLiteral("long-toast"));
        const QRect toast = view->toast()->geometry();
        QVERIFY(toast.left() >= 0 && toast.right() < view->width());
        QVERIFY(qAbs(QRectF(toast).center().x() - view->width() / 2.0) <= 1);
        QCOMPARE(toast.top() + 12, 16);
        const qreal oneLine = QFontMetricsF(Theme::font(13, QFont::Medium)).height() + 18 + 24;
        QVERIFY2(toast.height() > oneLine + 10, qPrintable(QString::number(toast.height())));
        // Inside the pill, beside the text.
        QVERIFY(near(pixel(image, QPoint(toast.left() + 12 + 8, toast.center().y()), image.devicePixelRatio()),
                     Theme::accent()));
    }

    void nonOwnerSeesNoDelete()
    {
        Project *p = h->project(QStringLiteral("Theirs"), kOtherId);
        open();
        view->controller()->setSelectedProject(p);
        settle();
        QVERIFY(!view->header()->deleteButton()->isVisible());
        QVERIFY(view->header()->shareButton()->isVisible());
        // Back clears shot and project.
        QTest::mouseClick(view->header()->backButton(), Qt::LeftButton);
        QCOMPARE(view->controller()->selectedProject(), nullptr);
    }

    // The project info card belongs to the project it was opened for: when
    // that project goes while its card shows (deleted or left elsewhere, or
    // another project opened), the card closes, and the title of the next
    // open project opens that project's card again.
    void projectInfoCardGoesWithItsProject_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("project removed") << true;
        QTest::newRow("other project opened") << false;
    }
    void projectInfoCardGoesWithItsProject()
    {
        QFETCH(bool, removed);
        Project *p = h->project(QStringLiteral("First"));
        Project *q = h->project(QStringLiteral("Second"));
        open();
        RootController *c = view->controller();
        c->setSelectedProject(p);
        settle();
        QTest::mouseClick(view->header()->titlePill(), Qt::LeftButton);
        settle();
        QVERIFY(c->showProjectInfo());
        QTRY_VERIFY(view->header()->infoPopover()->controller()->isOpen());
        if (removed) {
            h->store->remove(p);
            settle();
            QCOMPARE(c->selectedProject(), nullptr);
            QVERIFY(!view->header()->infoPopover()->controller()->isOpen());
            c->setSelectedProject(q);
        } else {
            // The first project's card does not stay over the second one.
            c->setSelectedProject(q);
            QTRY_VERIFY(!view->header()->infoPopover()->controller()->isOpen());
        }
        settle();
        QVERIFY(!view->header()->infoPopover()->controller()->isOpen());
        QVERIFY(!c->showProjectInfo());
        // The second project's title opens its card.
        QTest::mouseClick(view->header()->titlePill(), Qt::LeftButton);
        settle();
        QVERIFY(c->showProjectInfo());
        QTRY_VERIFY(view->header()->infoPopover()->controller()->isOpen());
        auto *card = view->header()->infoPopover()->controller()->panel()->findChild<projects::ProjectInfoCard *>();
        QVERIFY(card);
    }

    // The sheets of the open project (the header's delete card, activity
    // and share sheets, a shot's comments) belong to it: when that project
    // leaves the store while one shows, it goes, and the next project opened
    // shows none.
    void headerCardsGoWithTheirProject_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("delete card") << QStringLiteral("headerDelete");
        QTest::newRow("activity") << QStringLiteral("activity");
        QTest::newRow("share") << QStringLiteral("share");
        QTest::newRow("comments") << QStringLiteral("comments");
    }
    void headerCardsGoWithTheirProject()
    {
        QFETCH(QString, sheet);
        Project *p = h->project(QStringLiteral("First"));
        Project *q = h->project(QStringLiteral("Second"));
        Shot *s = h->shot(p, 0, QStringLiteral("Dock at dawn"));
        open();
        RootController *c = view->controller();
        c->setSelectedProject(p);
        settle();
        if (sheet == QLatin1String("comments")) {
            c->openComments(s);
        } else {
            QAbstractButton *button = sheet == QLatin1String("activity")
                ? static_cast<QAbstractButton *>(view->header()->activityButton())
                : sheet == QLatin1String("share") ? static_cast<QAbstractButton *>(view->header()->shareButton())
                                                  : static_cast<QAbstractButton *>(view->header()->deleteButton());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        settle();
        QVERIFY(view->sheet(sheet)->isPresented());
        h->store->remove(p);
        settle();
        QCOMPARE(c->selectedProject(), nullptr);
        QTRY_VERIFY(!view->sheet(sheet)->isPresented());
        QVERIFY(!c->showDeleteProject());
        QVERIFY(!c->showActivity());
        QVERIFY(!c->showShare());
        QCOMPARE(c->commentShot(), nullptr);
        // Saved, the removed project and its shots are gone for good.
        QVERIFY(!h->store->save());
        settle();
        c->setSelectedProject(q);
        settle();
        QVERIFY(!view->sheet(sheet)->isPresented());
        QVERIFY(view->sheetPresenter()->stack().isEmpty());
        QVERIFY(q->isLive());
    }

    // The removal cards speak the language of the moment: with the language
    // switched after the window was built, a card shows its title in the
    // new language, as its message and buttons.
    void removalCardsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("title");
        QTest::newRow("library delete") << QStringLiteral("deleteProject") << QStringLiteral("Delete Project?");
        QTest::newRow("header delete") << QStringLiteral("headerDelete") << QStringLiteral("Delete Project?");
        QTest::newRow("leave") << QStringLiteral("leaveProject") << QStringLiteral("Leave Project?");
        QTest::newRow("remove from team") << QStringLiteral("removeFromTeam")
                                          << QStringLiteral("Remove Project from Team?");
    }
    void removalCardsFollowTheLanguage()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, title);
        model::Team *team = h->team(QStringLiteral("光影"), QStringLiteral("owner"));
        Project *p = h->project(QStringLiteral("P"), kUserId.toLower(), Harness::teamText(team));
        open();
        RootController *c = view->controller();
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        settle();
        if (sheet == QLatin1String("deleteProject")) {
            c->setProjectPendingDelete(p);
        } else if (sheet == QLatin1String("leaveProject")) {
            c->setProjectPendingLeave(p);
        } else if (sheet == QLatin1String("removeFromTeam")) {
            c->setProjectPendingTeamRemoval(p);
        } else {
            c->setSelectedProject(p);
            c->setShowDeleteProject(true);
        }
        settle();
        QVERIFY(view->sheet(sheet)->isPresented());
        QWidget *w = view->sheetPresenter()->cardOf(view->sheet(sheet)->id());
        QVERIFY(w);
        auto *card = qobject_cast<AlertCard *>(w) ? qobject_cast<AlertCard *>(w) : w->findChild<AlertCard *>();
        QVERIFY(card);
        QCOMPARE(card->title(), title);
    }

    void sheetsFollowTheFlags()
    {
        Project *p = h->project(QStringLiteral("P"));
        open();
        RootController *c = view->controller();
        c->setSelectedProject(p);
        c->setShowShare(true);
        settle();
        QVERIFY(view->sheet(QStringLiteral("share"))->isPresented());
        QCOMPARE(view->sheetPresenter()->stack().size(), 1);
        {
            // The window hands the share sheet the project's plan PDF.
            auto *share = view->findChild<exporting::ShareSheet *>();
            QVERIFY(share);
            QTemporaryDir out;
            const QString plan = out.filePath(QStringLiteral("plan.pdf"));
            exporting::setDestinationChooser([plan](const QString &, exporting::ExportFileType,
                                                    std::function<void(std::optional<QString>)> answer) { answer(plan); });
            share->controller()->exportPlanPDF();
            exporting::setDestinationChooser({});
            QFile f(plan);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.read(4) == "%PDF");
            QVERIFY(share->controller()->toast().isEmpty());
        }
        // The backdrop closes the share sheet and resets the flag.
        QWidget *layer = view->sheetPresenter()->layerOf(view->sheet(QStringLiteral("share"))->id());
        QVERIFY(layer);
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!c->showShare());
        // The header's delete card, and its cancel.
        c->setShowDeleteProject(true);
        settle();
        QVERIFY(view->sheet(QStringLiteral("headerDelete"))->isPresented());
        shot(QStringLiteral("delete-card"));
        QWidget *card = view->sheetPresenter()->cardOf(view->sheet(QStringLiteral("headerDelete"))->id());
        QVERIFY(card);
        QAbstractButton *cancel = nullptr;
        for (QAbstractButton *b : card->findChildren<QAbstractButton *>())
            if (b->text() == QStringLiteral("取消") || b->accessibleName() == QStringLiteral("取消"))
                cancel = b;
        if (cancel)
            cancel->click();
        else
            QTest::keyClick(card, Qt::Key_Escape);
        QTRY_VERIFY(!c->showDeleteProject());
        QVERIFY(p->isLive());
        // With no project open, the activity sheet shows nothing.
        c->setSelectedProject(nullptr);
        c->setShowActivity(true);
        settle();
        QVERIFY(!c->showActivity());
        QVERIFY(view->sheetPresenter()->stack().isEmpty());
    }

    // The team sheets and the members panel open from the window's flags,
    // each the full screen, and close through their own buttons.
    void teamAndMemberSheetsAreWired()
    {
        model::Team *team = h->team(QStringLiteral("光影"), QStringLiteral("owner"));
        Project *p = h->project(QStringLiteral("P"));
        open();
        RootController *c = view->controller();
        c->setActiveTeamId(Harness::teamText(team));
        c->setShowTeamMembers(true);
        settle();
        QCOMPARE(view->sheetPresenter()->stack().size(), 1);
        auto *members = qobject_cast<teams::TeamMembersSheet *>(view->sheetPresenter()->stack().first().content);
        QVERIFY(members);
        QCOMPARE(members->team(), team);
        QVERIFY(members->addSection()->isVisible()); // the owner manages
        members->findChild<QAbstractButton *>(QStringLiteral("teamMembersDone"))->click();
        QTRY_VERIFY(!c->showTeamMembers());

        c->setShowTeamSettings(true);
        settle();
        auto *settings = qobject_cast<teams::TeamSettingsSheet *>(view->sheetPresenter()->stack().first().content);
        QVERIFY(settings && settings->nameField());
        QCOMPARE(settings->nameField()->text(), QStringLiteral("光影"));
        // Made a plain member while it shows (another admin's change pulled):
        // the form goes, and comes back when made an admin again.
        team->setMyRoleRawValue(QStringLiteral("member"));
        settle();
        QTRY_VERIFY(c->showTeamSettings());
        QCOMPARE(view->sheetPresenter()->stack().size(), 1);
        settings = qobject_cast<teams::TeamSettingsSheet *>(view->sheetPresenter()->stack().first().content);
        QVERIFY(settings && !settings->nameField() && !settings->saveButton());
        QCOMPARE(settings->exitButton()->text(), QStringLiteral("退出团队"));
        team->setMyRoleRawValue(QStringLiteral("admin"));
        settle();
        QCOMPARE(view->sheetPresenter()->stack().size(), 1);
        settings = qobject_cast<teams::TeamSettingsSheet *>(view->sheetPresenter()->stack().first().content);
        QVERIFY(settings && settings->nameField() && settings->saveButton());
        team->setMyRoleRawValue(QStringLiteral("owner"));
        settle();
        settings->findChild<QAbstractButton *>(QStringLiteral("teamSettingsDone"))->click();
        QTRY_VERIFY(!c->showTeamSettings());

        c->setShowCreateTeam(true);
        settle();
        auto *create = qobject_cast<teams::CreateTeamSheet *>(view->sheetPresenter()->stack().first().content);
        QVERIFY(create);
        QCOMPARE(create->choiceRows().size(), 3);
        c->setShowCreateTeam(false);
        settle();

        // The project sheet opened on permissions holds the members panel.
        c->setPermissionProject(p);
        settle();
        QVERIFY(view->sheetPresenter()->stack().size() == 1);
        QWidget *sheet = view->sheetPresenter()->stack().first().content;
        auto *panel = sheet->findChild<members::MembersView *>();
        QVERIFY(panel && panel->isVisible());
        c->setPermissionProject(nullptr);
        settle();
        QVERIFY(view->sheetPresenter()->stack().isEmpty());
    }

    // The move-into-a-team sheet opened before the user's first team came
    // (joined, or pulled in later): the team is listed as it arrives and can
    // be chosen; when it goes again the sheet is back to its empty state.
    void teamTransferFollowsArrivingTeams()
    {
        Project *p = h->project(QStringLiteral("海边的一天"));
        open();
        RootController *c = view->controller();
        c->setTeamTransferProject(p);
        settle();
        QCOMPARE(view->sheetPresenter()->stack().size(), 1);
        auto *sheet = qobject_cast<projects::ProjectTeamTransferSheet *>(view->sheetPresenter()->stack().first().content);
        QVERIFY(sheet);
        QVERIFY(sheet->createTeamButton() && sheet->createTeamButton()->isVisible());
        QVERIFY(!sheet->confirmButton());

        model::Team *crew = h->team(QStringLiteral("剧组"));
        QVERIFY(!h->store->save());
        QTRY_VERIFY(sheet->confirmButton());
        settle();
        QVERIFY(!sheet->createTeamButton());
        QCOMPARE(sheet->teamRows().size(), 1);
        QAbstractButton *row = sheet->teamRows().first();
        QVERIFY(row->isVisible());
        QVERIFY(sheet->confirmButton()->isVisible() && !sheet->confirmButton()->isEnabled());
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(sheet->controller()->selectedTeam(), crew);
        QVERIFY(sheet->confirmButton()->isEnabled());

        h->store->remove(crew);
        QVERIFY(!h->store->save());
        QTRY_VERIFY(sheet->createTeamButton());
        QVERIFY(!sheet->confirmButton());
        QVERIFY(!sheet->controller()->canConfirm());
        c->setTeamTransferProject(nullptr);
        settle();
    }

    void languages_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("tag");
        QTest::newRow("zh_Hans") << int(AppLanguage::Simplified) << QStringLiteral("项目库") << QStringLiteral("zh_Hans");
        QTest::newRow("zh_Hant") << int(AppLanguage::Traditional) << QStringLiteral("專案庫") << QStringLiteral("zh_Hant");
        QTest::newRow("en") << int(AppLanguage::English) << QStringLiteral("Library") << QStringLiteral("en");
    }
    void languages()
    {
        QFETCH(int, language);
        QFETCH(QString, library);
        QFETCH(QString, tag);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        fill(5, 3);
        open();
        RootController *c = view->controller();
        c->showLibrary();
        settle();
        QCOMPARE(view->sidebar()->libraryRow()->title(), library);
        shot(QStringLiteral("library-%1").arg(tag));
        c->setShowSearch(true);
        settle();
        QTest::keyClicks(view->searchOverlay()->panel()->field(), QStringLiteral("dusk"));
        shot(QStringLiteral("search-%1").arg(tag));
        c->setShowSearch(false);
        c->openAccountMenu();
        c->setAccountShowAppearance(true);
        settle();
        shot(QStringLiteral("account-menu-%1").arg(tag));
    }
};

QTEST_MAIN(TestRootView)
#include "tst_rootview.moc"
