// The project's sheets in the application's own main window, against the
// local backend (KORVANA_TEST_NEEDS_BACKEND): the private project's "添加"
// opens the add-member sheet, which adds at once; and no sheet of a project
// outlives that project when it closes (Ctrl+0, "回到项目库").

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include "app/MainWindowHarness.h"
#include "cloudsync/CloudSyncTestUtil.h"

#include "collab/widgets/CommentsSheet.h"
#include "foundation/Text.h"
#include "members/widgets/AddMemberSheet.h"
#include "members/widgets/MemberRow.h"
#include "members/widgets/MembersView.h"
#include "model/PermissionLevel.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "projects/widgets/ProjectSheets.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/Sheets.h"
#include "window/widgets/RootView.h"

#include <algorithm>

using apptest::MainWindowHarness;
using backendtest::await;
using model::PermissionLevel;
using synctest::lower;

namespace {

// One click where a person clicks: sent to the window at that point.
void clickAt(QWidget *window, QWidget *target)
{
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
}

// The sheet of a project's permission (or edit) form on screen, else null.
projects::NewProjectSheet *shownProjectSheet()
{
    return apptest::findShown<projects::NewProjectSheet>();
}

int initialsIn(QWidget *row)
{
    return int(row->findChildren<QWidget *>(QStringLiteral("specifiedMember")).size());
}

} // namespace

class TestProjectSheetWiring : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowHarness> m_h;
    synctest::TestUser m_crew;

    model::Project *localProject(const QUuid &id) const
    {
        for (model::Project *p : m_h->controller()->projects())
            if (p->remoteId() == id)
                return p;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_h = std::make_unique<MainWindowHarness>();
        QVERIFY(m_h->showWorkspace());
        m_crew = synctest::newUser(this, "sheet-crew", QStringLiteral("场记小周"));
    }

    void cleanupTestCase() { m_h.reset(); }

    // Nothing of one test stays open for the next.
    void cleanup()
    {
        window::RootController *c = m_h->controller();
        c->setPermissionProject(nullptr);
        c->setEditingProject(nullptr);
        c->setCommentShot(nullptr);
        const QList<ui::SheetPresenter::Entry> open = m_h->root()->sheetPresenter()->stack();
        for (const auto &entry : open)
            if (entry.dismiss)
                entry.dismiss();
        c->openProject(nullptr);
        QTRY_VERIFY(m_h->root()->sheetPresenter()->stack().isEmpty());
        if (QApplication::activeWindow() != m_h->window) {
            m_h->window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_h->window));
        }
    }

    // A team project made private in its permission sheet: "添加" (with its
    // help tip) opens the add-member sheet for the project with the levels
    // the user may give; the member it adds is on the backend and shows
    // among the initials and in the members list below at once, before (and
    // without) "完成", which alone applies the visibility.
    void privateProjectAddsASpecifiedMember_data()
    {
        QTest::addColumn<bool>("ownProject");
        QTest::addColumn<QList<PermissionLevel>>("levels");
        QTest::newRow("the project's owner")
            << true << QList<PermissionLevel>{PermissionLevel::projectAdmin, PermissionLevel::canEdit,
                                              PermissionLevel::canChangeStatus, PermissionLevel::viewOnly};
        QTest::newRow("an admin of its team")
            << false << QList<PermissionLevel>{PermissionLevel::canEdit, PermissionLevel::canChangeStatus,
                                               PermissionLevel::viewOnly};
    }
    void privateProjectAddsASpecifiedMember()
    {
        QFETCH(bool, ownProject);
        QFETCH(QList<PermissionLevel>, levels);
        window::RootController *c = m_h->controller();
        // The team and its project: the window's user's own, or another
        // user's with the window's user an admin of the team.
        backend::client::BackendClient *owner = apptest::sharedClient();
        synctest::TestUser other;
        if (!ownProject) {
            other = synctest::newUser(this, "sheet-owner", QStringLiteral("制片老陈"));
            owner = other.client;
        }
        const QString team = await(owner->rpc(QStringLiteral("create_team"),
                                              {{QStringLiteral("p_name"), QStringLiteral("摄制组")},
                                               {QStringLiteral("p_default_permission"), QStringLiteral("viewer")}}))
                                 .toString();
        QVERIFY(!team.isEmpty());
        if (!ownProject)
            await(owner->rpc(QStringLiteral("add_team_member"),
                             {{QStringLiteral("p_team_id"), team},
                              {QStringLiteral("p_user_id"), m_h->userId().toLower()},
                              {QStringLiteral("p_role_label"), QStringLiteral("other")},
                              {QStringLiteral("p_team_role"), QStringLiteral("admin")}}));
        const QUuid projectId = QUuid::createUuid();
        await(owner->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", lower(projectId)}, {"name", "指定成员"}, {"type", "film"},
                                      {"team_id", team}, {"visibility", "team"}})
                  .execute());
        await(c->refresh(true));
        model::Project *p = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((p = localProject(projectId)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(c->teams().cbegin(), c->teams().cend(),
                                             [&team](model::Team *t) { return lower(t->remoteId()) == team; }),
                                 20000);

        c->openProject(p);
        c->openPermission(p);
        projects::NewProjectSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = shownProjectSheet()));
        projects::VisibilityChooser *chooser = sheet->visibilityChooser();
        QVERIFY(chooser);
        QTRY_VERIFY_WITH_TIMEOUT(chooser->isVisible(), 20000);
        QVERIFY(!chooser->specifiedRow()->isVisible());
        clickAt(m_h->window, chooser->privateRow());
        QTRY_VERIFY(chooser->specifiedRow()->isVisible());
        // (The members the backend gave the project as it was made.)
        const int initials = initialsIn(chooser->specifiedRow());
        QVERIFY(initials < 4);
        auto *add = chooser->specifiedRow()->findChild<QAbstractButton *>(QStringLiteral("addSpecifiedMember"));
        QVERIFY(add);
        QTRY_VERIFY(add->isVisible() && !add->visibleRegion().isEmpty());
        QCOMPARE(add->toolTip(), QStringLiteral("添加可见此私密项目的指定成员"));

        clickAt(m_h->window, add);
        members::AddMemberSheet *adding = nullptr;
        QTRY_VERIFY((adding = apptest::findShown<members::AddMemberSheet>()));
        QCOMPARE(adding->segments()->shown(), levels);
        QTest::keyClicks(adding->accountField(), m_crew.email);
        adding->segments()->click(int(levels.indexOf(PermissionLevel::canEdit)));
        QCOMPARE(adding->segments()->selected(), PermissionLevel(PermissionLevel::canEdit));
        clickAt(m_h->window, adding->addButton());

        // Added at once; the project sheet stays, with the member in it.
        QTRY_VERIFY_WITH_TIMEOUT(!apptest::findShown<members::AddMemberSheet>(), 20000);
        QCOMPARE(shownProjectSheet(), sheet);
        const QJsonArray rows = synctest::serviceSelect(
            QStringLiteral("memberships"),
            QStringLiteral("project_id=eq.") + lower(projectId) + QStringLiteral("&user_id=eq.") + lower(m_crew.id()));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject().value(QLatin1String("permission")).toString(), QStringLiteral("editor"));
        QTRY_COMPARE(initialsIn(chooser->specifiedRow()), initials + 1);
        auto *membersView = sheet->findChild<members::MembersView *>();
        QVERIFY(membersView);
        QTRY_VERIFY(std::any_of(membersView->rows().cbegin(), membersView->rows().cend(), [this](members::MemberRow *r) {
            return foundation::text::sameId(r->member().userID, m_crew.idText());
        }));
        // The visibility waits for "完成".
        QCOMPARE(sheet->controller()->visibility(), model::ProjectVisibility(model::ProjectVisibility::restricted));
        QCOMPARE(p->visibility(), model::ProjectVisibility(model::ProjectVisibility::team));
        const QJsonArray project =
            synctest::serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(projectId));
        QCOMPARE(project.first().toObject().value(QLatin1String("visibility")).toString(), QStringLiteral("team"));
    }

    // Ctrl+0 ("回到项目库") with a sheet of the open project showing: the
    // project closes and every sheet of it goes with it, one opened over
    // another too.
    void closingTheProjectClosesItsSheets_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("members (the header's 权限)") << QStringLiteral("members");
        QTest::newRow("add-member over the members") << QStringLiteral("addMember");
        QTest::newRow("edit (the info card's 编辑项目)") << QStringLiteral("edit");
        QTest::newRow("a shot's comments") << QStringLiteral("comments");
    }
    void closingTheProjectClosesItsSheets()
    {
        QFETCH(QString, sheet);
        window::RootController *c = m_h->controller();
        model::Project *p = m_h->project(QStringLiteral("关项目 ") + sheet, {QStringLiteral("一")});
        QTRY_VERIFY_WITH_TIMEOUT(!p->needsSync(), 20000);
        c->openProject(p);
        QCOMPARE(c->selectedProject(), p);
        std::function<QWidget *()> shown;
        if (sheet == QLatin1String("members") || sheet == QLatin1String("addMember")) {
            QWidget *button = m_h->root()->findChild<QWidget *>(QStringLiteral("permissionButton"));
            QTRY_VERIFY(button && button->isVisible());
            clickAt(m_h->window, button);
            members::MembersView *members = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((members = apptest::findShown<members::MembersView>()), 20000);
            shown = [] { return apptest::findShown<members::MembersView>(); };
            if (sheet == QLatin1String("addMember")) {
                QTRY_VERIFY_WITH_TIMEOUT(members->addButton()->isVisible(), 20000);
                members->openAddSheet();
                QTRY_VERIFY(apptest::findShown<members::AddMemberSheet>());
                QCOMPARE(m_h->root()->sheetPresenter()->stack().size(), 2);
                shown = [] { return apptest::findShown<members::AddMemberSheet>(); };
            }
        } else if (sheet == QLatin1String("edit")) {
            c->setShowProjectInfo(true);
            c->editFromInfo();
            QTRY_VERIFY(shownProjectSheet());
            shown = [] { return shownProjectSheet(); };
        } else {
            c->openComments(p->liveShots().first());
            QTRY_VERIFY(apptest::findShown<collab::CommentsSheet>());
            shown = [] { return apptest::findShown<collab::CommentsSheet>(); };
        }
        QVERIFY(!m_h->root()->sheetPresenter()->stack().isEmpty());

        // (A popup of the sheet that held the activation gives it back to no
        // window here, where no window manager runs.)
        if (QApplication::activeWindow() != m_h->window) {
            m_h->window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_h->window));
        }
        QTest::keyClick(apptest::focusOr(m_h->window), Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(c->selectedProject(), nullptr);
        QTRY_VERIFY(m_h->root()->sheetPresenter()->stack().isEmpty());
        QVERIFY(!shown());
        QCOMPARE(c->permissionProject(), nullptr);
        QCOMPARE(c->editingProject(), nullptr);
        QCOMPARE(c->commentShot(), nullptr);
        // Opened again, the project shows no sheet of before.
        c->openProject(p);
        QVERIFY(m_h->root()->sheetPresenter()->stack().isEmpty());
    }
};

QTEST_MAIN(TestProjectSheetWiring)
#include "tst_projectsheetwiring.moc"
