// Screens of the main window as a user meets them, signed in to the local
// backend (KORVANA_TEST_NEEDS_BACKEND): the comments composer and its
// mention picker, the team library's header, the invite link's copy button,
// and the project card's client link, leaving a project and taking a
// project out of its team.

#include "support/InspectionImage.h"
#include "app/MainWindowHarness.h"
#include "cloudsync/CloudSyncTestUtil.h"
#include "support/TestSupport.h"

#include "cloudsync/MembershipSync.h"
#include "cloudsync/SyncContext.h"
#include "cloudsync/TeamSync.h"
#include "collab/widgets/CommentsSheet.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Text.h"
#include "model/Membership.h"
#include "model/Team.h"
#include "projects/widgets/ProjectCard.h"
#include "projects/widgets/ProjectLibrary.h"
#include "shots/board/widgets/ShotBoard.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WindowTranslucency.h"
#include "workspace/widgets/ShotArea.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

using namespace apptest;
using namespace synctest;

namespace {

// A shown button with a title (alert buttons, settings buttons).
QAbstractButton *shownButton(const QString &text)
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

// Right click on a view with a menu, then a click on the entry titled so.
bool chooseFromMenu(QWidget *view, const QPoint &at, const QString &title,
                    ui::ContextMenuController *menu = nullptr)
{
    if (!menu)
        menu = view->findChild<ui::ContextMenuController *>();
    if (!menu)
        return false;
    QTest::mousePress(view, Qt::RightButton, {}, at);
    QTest::mouseRelease(view, Qt::RightButton, {}, at);
    ui::ContextMenuPanel *panel = nullptr;
    QElapsedTimer t;
    t.start();
    while (!(panel = apptest::openMenuPanel(menu)) && t.elapsed() < 10000)
        QTest::qWait(20);
    if (!panel)
        return false;
    for (int i = 0; i < panel->entries().size(); ++i) {
        if (panel->entries().at(i).title == title) {
            QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rowRect(i).center().toPoint());
            return true;
        }
    }
    return false;
}

} // namespace

class TestScreenWiring : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowHarness> h;
    QObject m_owner;
    TestUser m_mia;
    QUuid m_team;

    // Every toast the window showed, in order: a toast stays two seconds,
    // which a loaded machine can let pass between two looks at the window.
    QStringList m_toasts;

    window::RootController *c() const { return h->controller(); }
    cloudsync::SyncContext ctx() const { return c()->syncContext(); }

    // A project of Mia's with the window's user in it at a level, caught up.
    model::Project *miasProject(const QString &name, const QString &permission)
    {
        const QUuid id = QUuid::createUuid();
        await(m_mia.client->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", lower(id)}, {"name", name}, {"type", "film"}})
                  .execute());
        await(m_mia.client->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", lower(id)},
                                      {"user_id", h->userId().toLower()},
                                      {"permission", permission},
                                      {"display_name", QStringLiteral("Dana")}})
                  .execute());
        await(m_mia.client->from(QStringLiteral("shots"))
                  .insert(QJsonObject{{"id", lower(QUuid::createUuid())},
                                      {"project_id", lower(id)},
                                      {"shot_number", "1"},
                                      {"order", 1},
                                      {"size", QStringLiteral("中景")},
                                      {"status", "pending"},
                                      {"content", QStringLiteral("推门")}})
                  .execute());
        await(c()->refresh(true));
        model::Project *p = nullptr;
        QElapsedTimer t;
        t.start();
        while (!(p = model::withRemoteId<model::Project>(*h->store(), id).value(0)) && t.elapsed() < 20000)
            QTest::qWait(50);
        return p;
    }

    projects::ProjectLibrary *library() const { return h->root()->findChild<projects::ProjectLibrary *>(); }

    // The library shown, its card of a project in view.
    projects::ProjectCard *cardOf(model::Project *p)
    {
        c()->setSelectedProject(nullptr);
        c()->setLanding(window::Landing::Library);
        projects::ProjectCard *card = nullptr;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            projects::ProjectLibrary *lib = library();
            if (lib && lib->isVisible() && (card = lib->cardFor(p)) && card->isVisible())
                break;
            card = nullptr;
            QTest::qWait(50);
        }
        if (card)
            library()->scrollArea()->ensureWidgetVisible(card);
        return card;
    }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
        h = std::make_unique<MainWindowHarness>();
        QVERIFY(h->showWorkspace());
        connect(c(), &window::RootController::changed, this, [this](window::RootController::Field field) {
            if (field == window::RootController::Field::TransientToast)
                if (const auto toast = c()->transientToast())
                    m_toasts.append(*toast);
        });
        m_mia = newUser(&m_owner, "screens-mia", QStringLiteral("Mia"));
        m_team = await(cloudsync::TeamSync::createTeam(ctx(), QStringLiteral("灯光组"), model::PermissionLevel::canEdit));
        await(c()->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT(model::withRemoteId<model::Team>(*h->store(), m_team).value(0), 20000);
    }

    void cleanupTestCase()
    {
        h.reset();
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    void cleanup()
    {
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        if (h) {
            c()->setCommentShot(nullptr);
            c()->setPermissionProject(nullptr);
            c()->setActiveTeamId(QString());
            c()->setSelectedProject(nullptr);
        }
    }

    // The comments sheet opened from a card's menu takes the keys at once:
    // the first "@" opens the picker, which offers the other members but
    // not the writer; Return picks the highlighted member instead of
    // breaking the line.
    void commentsComposerTakesTheKeys()
    {
        model::Project *p = miasProject(QStringLiteral("夜戏"), QStringLiteral("editor"));
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(p->members().size() >= 2, 20000);
        c()->openProject(p);
        c()->setMode(workspace::AuthoringMode::Board);
        workspace::ShotArea *area = nullptr;
        QTRY_VERIFY((area = qobject_cast<workspace::ShotArea *>(h->root()->detail()->current())) && area->board());
        auto *grid = area->board()->grid();
        QTRY_VERIFY(grid->lastPaintedCards() == 1);
        const QPoint first = grid->cardRect(0).center().toPoint();
        QVERIFY(chooseFromMenu(grid->viewport(), first, QStringLiteral("添加评论"), grid->menu()));
        collab::CommentsSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = findShown<collab::CommentsSheet>()));

        h->window->activateWindow();
        QTRY_VERIFY(QGuiApplication::focusWindow() == h->window->windowHandle());
        QTRY_VERIFY(sheet->editor()->hasFocus());
        QTest::keyClicks(focusOr(h->window), QStringLiteral("@"));
        QCOMPARE(sheet->editor()->toPlainText(), QStringLiteral("@"));
        QTRY_VERIFY(sheet->picker()->isVisible());
        QStringList offered;
        for (QWidget *row : sheet->pickerRowWidgets())
            offered << row->accessibleName();
        QVERIFY2(offered.contains(QStringLiteral("Mia")), qPrintable(offered.join(u',')));
        QVERIFY2(!offered.contains(QStringLiteral("Dana")), qPrintable(offered.join(u',')));

        QTest::keyClicks(focusOr(h->window), QStringLiteral("mi"));
        QTRY_COMPARE(sheet->pickerRowWidgets().size(), 1);
        QTest::keyClick(focusOr(h->window), Qt::Key_Return);
        QCOMPARE(sheet->editor()->toPlainText(), QStringLiteral("@Mia "));
        QTRY_VERIFY(!sheet->picker()->isVisible());
        // Without a picker Return breaks the line, as in any text.
        QTest::keyClicks(focusOr(h->window), QStringLiteral("ok"));
        QTest::keyClick(focusOr(h->window), Qt::Key_Return);
        QCOMPARE(sheet->editor()->toPlainText(), QStringLiteral("@Mia ok\n"));
    }

    // The table's status menu in dark on a desktop without a compositor:
    // its panel is the rounded card, the square corners cut away.
    void statusMenuCornersWithoutCompositing()
    {
        ui::Theme::setAppearanceSetting(QStringLiteral("dark"));
        ui::setWindowTranslucencyOverride(false);
        auto restore = qScopeGuard([] { ui::setWindowTranslucencyOverride(std::nullopt); });
        model::Project *p = h->project(QStringLiteral("状态菜单"), {QStringLiteral("一"), QStringLiteral("二")});
        c()->openProject(p);
        c()->setMode(workspace::AuthoringMode::Table);
        shots::table::NativeShotTable *table = nullptr;
        QTRY_VERIFY((table = h->root()->findChild<shots::table::NativeShotTable *>()) && table->isVisible());
        QTRY_COMPARE(table->rows()->rowCount(), 2);
        auto *coordinator = table->coordinator();
        const int column = coordinator->columnIndex(QStringLiteral("col.status"));
        QVERIFY(column >= 0);
        QTRY_VERIFY(coordinator->inputs().canEdit);
        const QRectF cell = coordinator->cellFrame(column, 0);
        const QPoint inView = (cell.center() - table->view()->visibleRect().topLeft()).toPoint();
        QTest::mouseClick(table->view()->viewport(), Qt::LeftButton, {}, inView);
        ui::FloatingMenuHandle *menu = nullptr;
        QTRY_VERIFY((menu = table->view()->statusMenuHandle()) && menu->panel() && menu->panel()->isVisible());
        ui::FloatingPanel *panel = menu->panel();
        QVERIFY(!panel->isTranslucent());
        const QRegion mask = panel->mask();
        QVERIFY(!mask.isEmpty());
        const int w = panel->width(), ht = panel->height();
        for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, ht - 1), QPoint(w - 1, ht - 1)})
            QVERIFY2(!mask.contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
        QVERIFY(mask.contains(QPoint(w / 2, ht / 2)));
        QVERIFY(mask.contains(QPoint(w / 2, 0)) && mask.contains(QPoint(0, ht / 2)));
        menu->close(false);
    }

    // The team library's header: the settings gear with the buttons at the
    // trailing end, "管理成员" after the subtitle, also when the page was
    // laid out while another page showed (a change of language and
    // appearance elsewhere; a new project opened and left).
    void teamHeaderPlaced_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("viaNewProject");
        QTest::newRow("zh_Hant dark, switched on the home page")
            << int(foundation::AppLanguage::Traditional) << QStringLiteral("dark") << false;
        QTest::newRow("en light, back from a new project") << int(foundation::AppLanguage::English)
                                                           << QStringLiteral("light") << true;
        QTest::newRow("zh_Hans dark, back from a new project") << int(foundation::AppLanguage::Simplified)
                                                               << QStringLiteral("dark") << true;
    }
    void teamHeaderPlaced()
    {
        QFETCH(int, language);
        QFETCH(QString, appearance);
        QFETCH(bool, viaNewProject);
        c()->setSelectedProject(nullptr);
        c()->setLanding(window::Landing::Home);
        c()->setActiveTeamId(QString());
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        ui::Theme::setAppearanceSetting(appearance);
        c()->setActiveTeamId(foundation::text::uuidText(m_team));
        if (viaNewProject) {
            c()->setLanding(window::Landing::Library);
            QTRY_VERIFY(library() && library()->isVisible());
            // (the offscreen platform hands the activation to every floating
            // panel shown and never back: brought back as a window manager would)
            h->window->activateWindow();
            QTRY_VERIFY(QGuiApplication::focusWindow() == h->window->windowHandle());
            QTest::keyClick(focusOr(h->window), Qt::Key_N, Qt::ControlModifier);
            ui::TextField *name = nullptr;
            QTRY_VERIFY((name = findShown<ui::TextField>(QStringLiteral("projectNameField"))));
            QTest::mouseClick(name, Qt::LeftButton);
            QTest::keyClicks(name, QStringLiteral("Dolly"));
            QTest::mouseClick(findShown<QAbstractButton>(QStringLiteral("saveProject")), Qt::LeftButton);
            QTRY_VERIFY(c()->selectedProject());
            QTRY_VERIFY(!library() || !library()->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(c()->selectedProject()->teamId().has_value(), 20000);
            c()->goBack();
        } else {
            c()->setLanding(window::Landing::Library);
        }
        projects::ProjectLibrary *lib = nullptr;
        QTRY_VERIFY((lib = library()) && lib->isVisible());
        auto *gear = lib->findChild<QWidget *>(QStringLiteral("teamSettingsButton"));
        auto *link = lib->findChild<QWidget *>(QStringLiteral("joinProjectButton"));
        auto *manage = lib->findChild<QWidget *>(QStringLiteral("manageMembersButton"));
        QVERIFY(gear && link && manage);
        QTRY_VERIFY(gear->isVisible() && manage->isVisible());
        QTest::qWait(100); // what else comes with the page
        const QRect g = gear->geometry(), l = link->geometry(), m = manage->geometry();
        const QRect switcher = lib->switcher()->geometry();
        // The gear just before the link button, level with it, clear of the switcher.
        QCOMPARE(g.top(), l.top());
        QCOMPARE(l.left() - g.right() - 1, 12);
        QVERIFY2(g.left() > switcher.right(), qPrintable(QStringLiteral("%1 %2").arg(g.left()).arg(switcher.right())));
        // "管理成员" under the header row, after the subtitle, apart from the gear.
        QVERIFY2(m.top() > switcher.bottom(), qPrintable(QStringLiteral("%1 %2").arg(m.top()).arg(switcher.bottom())));
        QVERIFY2(m.left() > switcher.left() + 40, qPrintable(QString::number(m.left())));
        QVERIFY(!m.intersects(g));
        testsupport::saveInspection(lib->grab(), QLatin1Char('/') + QStringLiteral("team-header-%1.png").arg(QString::fromLatin1(QTest::currentDataTag())));
    }

    // The project's invite link: once copied the button reads "已复制" and
    // stays disabled for its 2 s, without a spinner (nothing runs).
    void copiedInviteLinkShowsNoSpinner()
    {
        model::Project *p = h->project(QStringLiteral("复制测试"), {QStringLiteral("一")});
        await(c()->pushPendingChanges());
        QTRY_VERIFY_WITH_TIMEOUT(!p->needsSync(), 20000);
        projects::ProjectCard *card = cardOf(p);
        QVERIFY(card);
        QVERIFY(chooseFromMenu(card, card->rect().center(), QStringLiteral("权限")));
        ui::SettingsButton *copy = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((copy = findShown<ui::SettingsButton>(QStringLiteral("copyInviteLink"))) && copy->isEnabled(),
                                 20000);
        QTest::mouseClick(copy, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(copy->text() == QStringLiteral("已复制"), 20000);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("/invite/")));
        QVERIFY(!copy->isEnabled());
        QVERIFY(!copy->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(copy->text() == QStringLiteral("复制链接"), 20000);
        QVERIFY(copy->isEnabled());
    }

    // "复制客户链接" on the card of a project the user manages: a view-only
    // invite link on the clipboard, said in a toast.
    void copyClientLinkFromTheCard()
    {
        model::Project *p = h->project(QStringLiteral("客户片"), {QStringLiteral("一")});
        await(c()->pushPendingChanges());
        QTRY_VERIFY_WITH_TIMEOUT(!p->needsSync(), 20000);
        QGuiApplication::clipboard()->clear();
        projects::ProjectCard *card = cardOf(p);
        QVERIFY(card);
        QVERIFY(chooseFromMenu(card, card->rect().center(), QStringLiteral("复制客户链接")));
        QTRY_VERIFY_WITH_TIMEOUT(m_toasts.contains(QStringLiteral("已复制客户链接")), 20000);
        const QString link = QGuiApplication::clipboard()->text();
        const qsizetype at = link.indexOf(QStringLiteral("/invite/"));
        QVERIFY2(at > 0, qPrintable(link));
        const QString token = link.mid(at + 8);
        const QJsonArray invites = serviceSelect(QStringLiteral("project_invites"),
                                                 QStringLiteral("project_id=eq.") + lower(p->remoteId()));
        bool found = false;
        for (const QJsonValue &v : invites)
            if (v.toObject().value(QStringLiteral("token")).toString() == token)
                found = v.toObject().value(QStringLiteral("permission")).toString() == QStringLiteral("viewer");
        QVERIFY2(found, qPrintable(QString::fromUtf8(QJsonDocument(invites).toJson())));
    }

    // "退出项目" on the card of another's project, confirmed: the project
    // leaves the window and the backend no longer counts the user in it.
    void leaveFromTheCard()
    {
        model::Project *p = miasProject(QStringLiteral("别人的片"), QStringLiteral("viewer"));
        QVERIFY(p);
        const QUuid id = p->remoteId();
        projects::ProjectCard *card = cardOf(p);
        QVERIFY(card);
        QVERIFY(chooseFromMenu(card, card->rect().center(), QStringLiteral("退出项目")));
        QAbstractButton *confirm = nullptr;
        QTRY_VERIFY((confirm = shownButton(QStringLiteral("退出项目"))));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!model::withRemoteId<model::Project>(*h->store(), id).value(0)
                                     || !model::withRemoteId<model::Project>(*h->store(), id).value(0)->isLive(),
                                 20000);
        QTRY_VERIFY(!library()->cardFor(p));
        QCOMPARE(c()->projectPendingLeave(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(serviceSelect(QStringLiteral("memberships"), QStringLiteral("project_id=eq.") + lower(id)
                                                   + QStringLiteral("&user_id=eq.") + h->userId().toLower())
                                     .isEmpty(),
                                 20000);
    }

    // "移出团队" on the card of a team project, confirmed: the project goes
    // back to the personal space, here and on the backend.
    void removeFromTeamFromTheCard()
    {
        model::Project *p = h->project(QStringLiteral("团队片"), {QStringLiteral("一")});
        await(c()->pushPendingChanges());
        QTRY_VERIFY_WITH_TIMEOUT(!p->needsSync(), 20000);
        model::Team *team = model::withRemoteId<model::Team>(*h->store(), m_team).value(0);
        QVERIFY(team);
        await(cloudsync::TeamSync::moveProjectToTeam(ctx(), p, team));
        QTRY_VERIFY(p->teamId().has_value());
        c()->setActiveTeamId(foundation::text::uuidText(m_team));
        projects::ProjectCard *card = cardOf(p);
        QVERIFY(card);
        QVERIFY(chooseFromMenu(card, card->rect().center(), QStringLiteral("移出团队")));
        QAbstractButton *confirm = nullptr;
        QTRY_VERIFY((confirm = shownButton(QStringLiteral("确认移出"))));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_toasts.contains(QStringLiteral("已移出团队")), 20000);
        QVERIFY(!p->teamId().has_value());
        QCOMPARE(c()->projectPendingTeamRemoval(), nullptr);
        const QJsonArray rows = serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(p->remoteId()));
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.at(0).toObject().value(QStringLiteral("team_id")).isNull());
    }
};

QTEST_MAIN(TestScreenWiring)
#include "tst_screenwiring.moc"
