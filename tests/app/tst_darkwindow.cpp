// The dark appearance in the main window around the projects
// (KORVANA_TEST_NEEDS_BACKEND): the landing pages, search, notifications,
// the account menu, the settings with each of their pages and sheets, and
// the window's sheets of projects and teams are opened as the user opens
// them, with the popovers, sheets and panels inside them, and every text
// field and list they show draws its text readably on a dark ground:
// started in dark, and with the appearance switched to dark while the
// surface shows.

#include "app/FieldContrast.h"
#include "app/MainWindowHarness.h"

#include "cloudsync/TeamSync.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/ProjectEnums.h"
#include "model/Team.h"
#include "projects/widgets/ProjectLibrary.h"
#include "projects/widgets/ProjectSheets.h"
#include "settings/SettingsSection.h"
#include "settings/widgets/ProfilePage.h"
#include "settings/widgets/SettingsView.h"
#include "ui/controls/TextField.h"
#include "window/widgets/AccountMenu.h"
#include "window/widgets/HeaderRow.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/SearchPanel.h"

#include <QInputMethodEvent>
#include <QTest>

using namespace apptest;
using window::Landing;

namespace {

// The sheet on top of the window's stack, or null.
QWidget *topSheet(MainWindowHarness &h)
{
    const auto &stack = h.root()->sheetPresenter()->stack();
    return stack.isEmpty() ? nullptr : stack.last().content.data();
}

// Every visible text field of a surface (what it must show readably).
QList<QWidget *> fieldsOf(QWidget *scope)
{
    QList<QWidget *> out;
    for (QWidget *w : scope->findChildren<QWidget *>())
        if (isTextInput(w) && w->isVisible() && !w->visibleRegion().isEmpty())
            out << w;
    return out;
}

} // namespace

class TestDarkWindow : public QObject
{
    Q_OBJECT

    // Opens a sheet of the window through its controller, reads it with
    // what it holds, and closes it the same way.
    // False (with a warning) when the sheet did not show or close.
    static bool sheet(FieldSweep &sweep, MainWindowHarness &h, const QString &name, const std::function<void()> &open,
                      const std::function<void()> &close, bool fieldsExpected = true)
    {
        open();
        QWidget *content = nullptr;
        if (!waitFor([&] { return (content = topSheet(h)) && content->isVisible(); }, 20000)) {
            qWarning().noquote() << name << "did not show";
            return false;
        }
        const QList<QWidget *> fields = fieldsOf(content);
        if (fieldsExpected && fields.isEmpty())
            qWarning().noquote() << name << "shows no field";
        sweep.checkWithNested(name, content, fields);
        close();
        if (!waitFor([&] { return !topSheet(h); })) {
            qWarning().noquote() << name << "did not close";
            return false;
        }
        return !fieldsExpected || !fields.isEmpty();
    }

private slots:
    void initTestCase()
    {
        if (!prepareWindowTest())
            QSKIP("no backend fixture");
    }

    void cleanup() { ui::Theme::setAppearanceSetting(QStringLiteral("light")); }

    void everyFieldOfTheWindowReadsInDark_data()
    {
        QTest::addColumn<FieldSweep::Dark>("dark");
        QTest::newRow("started in dark") << FieldSweep::Dark::AtStart;
        QTest::newRow("switched to dark before") << FieldSweep::Dark::SwitchedBefore;
        QTest::newRow("switched to dark while open") << FieldSweep::Dark::SwitchedWhileOpen;
    }
    void everyFieldOfTheWindowReadsInDark()
    {
        QFETCH(FieldSweep::Dark, dark);
        ui::Theme::setAppearanceSetting(FieldSweep::startingAppearance(dark));
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        FieldSweep::windowShown(dark);
        window::RootController *c = h.controller();
        FieldSweep sweep(dark, QStringLiteral("window_") + QString::number(int(dark)));
        model::Project *p = h.project(QStringLiteral("晨雾 ") + QString::fromLatin1(QTest::currentDataTag()),
                                      {QStringLiteral("湖面")});
        QTRY_VERIFY_WITH_TIMEOUT(!p->needsSync(), 20000);
        const QUuid teamId = backendtest::await(
            cloudsync::TeamSync::createTeam(c->syncContext(), QStringLiteral("灯光组"), model::PermissionLevel::canEdit));
        backendtest::await(c->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT(model::withRemoteId<model::Team>(*h.store(), teamId).value(0), 20000);

        // The landing pages with what their header, sidebar and cards open.
        c->setLanding(Landing::Home);
        QTest::qWait(50);
        sweep.checkWithNested(QStringLiteral("home"), h.root());
        c->setLanding(Landing::Library);
        projects::ProjectLibrary *library = nullptr;
        QTRY_VERIFY((library = findShown<projects::ProjectLibrary>()));
        sweep.checkWithNested(QStringLiteral("library"), library);
        // Its workspace menu (the user has a team): opened and closed by
        // clicks on the switcher.
        QWidget *switcher = library->switcher();
        QVERIFY(switcher && switcher->isVisible());
        QTest::mouseClick(switcher, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(library->workspaceMenu() && library->workspaceMenu()->isVisible(), 10000);
        sweep.check(QStringLiteral("library workspace menu"));
        QTest::mouseClick(switcher, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!library->workspaceMenu() || !library->workspaceMenu()->isVisible(), 10000);

        // Search with a query, the notifications, the account menu.
        c->setShowSearch(true);
        window::SearchPanel *search = nullptr;
        QTRY_VERIFY((search = findShown<window::SearchPanel>()));
        search->field()->setFocus();
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("晨"));
        QCoreApplication::sendEvent(search->field(), &typed);
        QTest::qWait(400);
        sweep.check(QStringLiteral("search"), {search->field()});
        c->setShowSearch(false);
        QTRY_VERIFY(!findShown<window::SearchPanel>());
        c->setShowNotifications(true);
        QTRY_VERIFY(findShown<window::NotificationsOverlay>());
        sweep.checkWithNested(QStringLiteral("notifications"), findShown<window::NotificationsOverlay>());
        c->setShowNotifications(false);
        c->setShowAccountMenu(true);
        QTRY_VERIFY(findShown<window::AccountMenuOverlay>());
        sweep.check(QStringLiteral("account menu"));
        c->setAccountShowAppearance(true);
        QTest::qWait(50);
        sweep.check(QStringLiteral("account menu appearance"));
        c->setShowAccountMenu(false);
        QTRY_VERIFY(!findShown<window::AccountMenuOverlay>());

        // The settings, page by page, with the sheets of their pages.
        for (settings::SettingsSection section : settings::settingsSection::allCases()) {
            c->openSettings(section);
            settings::SettingsView *view = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((view = h.root()->settingsLayer()->view()) && view->isVisible()
                                         && view->section() == section && view->currentPage(),
                                     20000);
            QTest::qWait(50);
            QList<QWidget *> fields = fieldsOf(view->currentPage());
            fields << view->searchField();
            sweep.checkWithNested(QStringLiteral("settings %1").arg(int(section)), view, fields);
        }
        c->setShowSettings(false);
        QTRY_VERIFY(!h.root()->settingsLayer()->view() || !h.root()->settingsLayer()->view()->isVisible());

        // The window's sheets.
        QVERIFY(sheet(sweep, h, QStringLiteral("shortcuts"), [c] { c->setShowShortcuts(true); },
              [c] { c->setShowShortcuts(false); }, false));
        QVERIFY(sheet(sweep, h, QStringLiteral("new project"), [c] { c->setShowNewProject(true); },
              [c] { c->setShowNewProject(false); }));
        QVERIFY(sheet(sweep, h, QStringLiteral("join project"), [c] { c->setShowJoinProject(true); },
              [c] { c->joinSheetClosed(); }));
        QVERIFY(sheet(sweep, h, QStringLiteral("create team"), [c] { c->setShowCreateTeam(true); },
              [c] { c->setShowCreateTeam(false); }));
        QVERIFY(sheet(sweep, h, QStringLiteral("edit project"), [c, p] { c->setEditingProject(p); },
              [c] { c->setEditingProject(nullptr); }));
        QVERIFY(sheet(sweep, h, QStringLiteral("project members"), [c, p] { c->setPermissionProject(p); },
              [c] { c->setPermissionProject(nullptr); }, false));
        QVERIFY(sheet(sweep, h, QStringLiteral("team transfer"), [c, p] { c->setTeamTransferProject(p); },
              [c] { c->setTeamTransferProject(nullptr); }, false));
        QVERIFY(sheet(sweep, h, QStringLiteral("delete project"), [c, p] { c->setProjectPendingDelete(p); },
              [c] { c->setProjectPendingDelete(nullptr); }, false));

        // A team's sheets and the library of the team.
        c->setActiveTeamId(foundation::text::uuidText(teamId));
        QTRY_VERIFY(c->activeTeam());
        c->setLanding(Landing::Library);
        QTest::qWait(50);
        sweep.checkWithNested(QStringLiteral("team library"), h.root());
        QVERIFY(sheet(sweep, h, QStringLiteral("team members"), [c] { c->setShowTeamMembers(true); },
              [c] { c->setShowTeamMembers(false); }, false));
        QVERIFY(sheet(sweep, h, QStringLiteral("team settings"), [c] { c->setShowTeamSettings(true); },
              [c] { c->setShowTeamSettings(false); }));

        // The open project's header: its information card.
        c->openProject(p);
        QTRY_VERIFY_WITH_TIMEOUT(c->selectedProject() == p, 20000);
        window::HeaderRow *header = nullptr;
        QTRY_VERIFY((header = findShown<window::HeaderRow>()));
        c->setShowProjectInfo(true);
        ui::PopoverController *info = header->infoPopover()->controller();
        QTRY_VERIFY(info->isOpen() && info->panel() && info->panel()->isVisible());
        sweep.check(QStringLiteral("project info"));
        c->setShowProjectInfo(false);
        QTRY_VERIFY(!info->panel());
        sweep.checkWithNested(QStringLiteral("project header"), header);

        QVERIFY2(sweep.report(), qPrintable(QStringLiteral("%1 problems (above)").arg(sweep.problems().size())));
    }
};

QTEST_MAIN(TestDarkWindow)
#include "tst_darkwindow.moc"
