// The members panel as its users see it, against the local backend
// (KORVANA_TEST_NEEDS_BACKEND): the owner's, a project admin's and an
// editor's panel of a team project (rows, badges, controls, menus), a level
// changed through the permission menu, one the backend refuses (the old
// level back and the alert "操作失败"), a collaborator added through the add
// sheet, the invite group; and pictures of each panel, its menus and the add
// sheet in light and dark and in the three languages.

#include "support/InspectionImage.h"
#include "cloudsync/CloudSyncTestUtil.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "support/TestSupport.h"

#include "cloudsync/InviteSync.h"
#include "cloudsync/MembershipSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/TeamSync.h"
#include "foundation/LanguagePreferences.h"
#include "members/MembersController.h"
#include "members/widgets/AddMemberSheet.h"
#include "members/widgets/MemberRow.h"
#include "members/widgets/MembersView.h"
#include "media/widgets/AvatarImage.h"
#include "model/Membership.h"
#include "model/RoleTag.h"
#include "model/Team.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextField.h"
#include "ui/controls/ComboField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace cloudsync;
using namespace members;
using namespace synctest;
using foundation::AppLanguage;
using foundation::LanguagePreferences;
using model::Membership;
using model::PermissionLevel;
using model::Project;
using ui::Theme;

namespace {

// A window with a sheet presenter and the panel in a scroll area, as in the project sheet.
struct Host
{
    QWidget root;
    ui::SheetPresenter *presenter;
    MembersView *view;
    Host(SyncContext ctx, Project *p)
    {
        root.resize(640, 860);
        presenter = new ui::SheetPresenter(&root);
        auto *v = new QVBoxLayout(&root);
        v->setContentsMargins(20, 12, 20, 8);
        auto *scroll = new QScrollArea(&root);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        view = new MembersView(ctx, p);
        scroll->setWidget(view);
        v->addWidget(scroll);
    }
};

MemberRow *rowOf(MembersView *view, const TestUser &u)
{
    for (MemberRow *r : view->rows())
        if (foundation::text::sameId(r->member().userID, u.idText()))
            return r;
    return nullptr;
}

QStringList menuLabels(ui::FloatingMenuHandle *handle)
{
    QStringList out;
    if (auto *menu = qobject_cast<PermissionPickerMenu *>(handle ? handle->content() : nullptr))
        for (PermissionLevel l : menu->listed())
            out << l.label();
    return out;
}

void save(QWidget *w, const QString &name)
{
    testsupport::saveInspection(w->grab(), QStringLiteral("/members-") + name + QStringLiteral(".png"));
}

} // namespace

class TestMembersView : public QObject
{
    Q_OBJECT

    QObject m_owner;
    TestUser m_o, m_a, m_b, m_e, m_v, m_t, m_new;
    TestStore m_so, m_sa, m_se;
    backend::SyncStatus m_status;
    QUuid m_project;
    QString m_tag;

    SyncContext ctx(const TestUser &u, TestStore &s) { return contextOf(u, s.get(), &m_status); }
    Project *projectIn(TestStore &s, const TestUser &u)
    {
        if (Project *p = s.project(m_project))
            return p;
        await(ProjectSync::pull(ctx(u, s), false, false));
        return s.project(m_project);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture (KORVANA_TEST_NEEDS_BACKEND)");
        m_tag = QString::number(QRandomGenerator::global()->generate() % 1000);
        m_o = newUser(&m_owner, "vwown", QStringLiteral("欧阳 Olga"));
        m_a = newUser(&m_owner, "vwadm", QStringLiteral("Ada Lovelace"));
        m_b = newUser(&m_owner, "vwadm2", QStringLiteral("白露"));
        m_e = newUser(&m_owner, "vwed", QStringLiteral("Eve"));
        m_v = newUser(&m_owner, "vwv", QStringLiteral("ßeta Viewer with a rather long name"));
        m_t = newUser(&m_owner, "vwteam", QStringLiteral("Tom from the team"));
        m_new = newUser(&m_owner, "vwnew", QStringLiteral("Nia") + m_tag);
        SyncContext oc = ctx(m_o, m_so);
        auto *p = new Project(QStringLiteral("成员面板"), model::ProjectType::film, model::ProjectOrientation::cinema,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        p->setOwnerId(m_o.idText());
        m_so->insert(p);
        m_project = p->remoteId();
        await(ProjectSync::markChangedAndPush(oc, p));
        // The team: Tom (team only) and Eve (also a project member), default "status".
        const QUuid team = await(TeamSync::createTeam(oc, QStringLiteral("Crew"), PermissionLevel::canChangeStatus));
        await(TeamSync::pullTeams(oc, false));
        model::Team *t = model::withRemoteId<model::Team>(*m_so.get(), team).value(0);
        await(TeamSync::addMember(oc, t, m_t.email, QStringLiteral("gaffer"), model::TeamRole::member));
        await(TeamSync::addMember(oc, t, m_e.email, QString(), model::TeamRole::member));
        await(TeamSync::moveProjectToTeam(oc, p, t));
        for (const auto &[u, level, role] : {std::tuple{&m_a, PermissionLevel::projectAdmin, QStringLiteral("导演")},
                                             {&m_b, PermissionLevel::projectAdmin, QString()},
                                             {&m_e, PermissionLevel::canChangeStatus, QStringLiteral("摄影")},
                                             {&m_v, PermissionLevel::viewOnly, QString()}})
            await(MembershipSync::addMember(oc, p, u->email, role, level));
        MembersController::setCopiedDurationMs(50);
    }

    // A change of the store that leaves a member as shown (another member's
    // level, the project's name, a pull that brings the same rows) keeps
    // that member's open menu open: every such change rebuilt every row and
    // closed its menu under the pointer, so a level could hardly be picked
    // while others worked on the project.
    void openMenuOutlivesOtherChanges()
    {
        Project *p = projectIn(m_so, m_o);
        Host h(ctx(m_o, m_so), p);
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        QTRY_VERIFY_WITH_TIMEOUT(h.view->controller()->syncedPermission().has_value(), 20000);
        QTRY_COMPARE(h.view->rowCount(), 6);
        MemberRow *viewer = rowOf(h.view, m_v);
        viewer->openPermissionMenu();
        QVERIFY(viewer->isPermissionMenuOpen());
        QSignalSpy changed(h.view->controller(), &MembersController::membersChanged);
        const QString name = p->name();
        p->setName(name + QStringLiteral(" 2"));
        QVERIFY(changed.wait(5000));
        QCoreApplication::processEvents();
        QCOMPARE(rowOf(h.view, m_v), viewer);
        QVERIFY(viewer->isPermissionMenuOpen());
        // A change of that member still shows, and closes the menu with it.
        Membership *m = nullptr;
        for (Membership *x : p->members())
            if (x->isLive() && foundation::text::sameId(x->userId(), m_v.idText()))
                m = x;
        QVERIFY(m);
        const QString shown = m->displayName();
        m->setDisplayName(QStringLiteral("Vic"));
        QTRY_COMPARE(viewer->member().displayName, QStringLiteral("Vic"));
        QVERIFY(!viewer->isPermissionMenuOpen());
        viewer->closeMenus();
        m->setDisplayName(shown);
        p->setName(name);
    }

    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // The owner: every member but the owner managed, four levels offered,
    // team badges, the invite group; a level changed through the menu.
    void ownerPanel()
    {
        Project *p = projectIn(m_so, m_o);
        Host h(ctx(m_o, m_so), p);
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        QTRY_VERIFY_WITH_TIMEOUT(h.view->controller()->syncedPermission().has_value(), 20000);
        QTRY_COMPARE(h.view->rowCount(), 6);
        QCOMPARE(h.view->countLabel()->text(), QStringLiteral("6"));
        QVERIFY(h.view->teamLine()->isVisible());
        QVERIFY(h.view->addButton()->isVisible());
        QVERIFY(h.view->inviteGroup()->isVisible());
        QVERIFY(!h.view->inviteWarning()->isVisible());
        QCOMPARE(h.view->inviteDetail()->text(), QStringLiteral("持有链接的人将以 仅查看 权限加入 · 7 天有效"));

        MemberRow *owner = h.view->rows().first();
        QVERIFY(owner->isCreator() && owner->creatorBadge() && !owner->permissionButton() && !owner->sourceBadge());
        MemberRow *eve = rowOf(h.view, m_e);
        QVERIFY(eve->sourceBadge()); // in the team, at the team's default level
        MemberRow *tom = rowOf(h.view, m_t);
        QVERIFY(tom && !tom->member().membership && !tom->canManage() && tom->sourceBadge());
        QCOMPARE(tom->member().permission, PermissionLevel(PermissionLevel::canChangeStatus));
        MemberRow *viewer = rowOf(h.view, m_v);
        QVERIFY(viewer->canManage() && viewer->roleButton() && viewer->moreButton());
        // One name column for all rows, at most 150.
        QVERIFY(h.view->nameColumnWidth() > 0 && h.view->nameColumnWidth() <= 150);
        for (MemberRow *r : h.view->rows())
            QCOMPARE(r->nameView()->width(), qCeil(h.view->nameColumnWidth()));
        // Separators below every row but the last.
        QVERIFY(!h.view->rows().first()->isLast() && h.view->rows().last()->isLast());

        viewer->openPermissionMenu();
        QVERIFY(viewer->isPermissionMenuOpen());
        QCOMPARE(menuLabels(viewer->permissionMenuHandle()),
                 (QStringList{"项目管理员", "可编辑", "可改状态", "仅查看"}));
        QCOMPARE(viewer->permissionMenuHandle()->visibleFrame().size(), QSizeF(198, 228));
        save(&h.root, QStringLiteral("owner-light-zh_Hans"));
        save(viewer->permissionMenuHandle()->content(), QStringLiteral("owner-permission-menu"));
        // Opening the role menu closes the permission menu.
        viewer->openRoleMenu();
        QVERIFY(viewer->isRoleMenuOpen() && !viewer->isPermissionMenuOpen());
        save(viewer->roleMenuHandle()->content(), QStringLiteral("owner-role-menu"));
        viewer->closeMenus();
        // A second click on the permission or the role button closes its
        // menu (its press closes it as a click outside; the release must not
        // open it again).
        for (QAbstractButton *button : {static_cast<QAbstractButton *>(viewer->permissionButton()),
                                        static_cast<QAbstractButton *>(viewer->roleButton())}) {
            const auto click = [button] {
                QTest::mousePress(button, Qt::LeftButton);
                QCoreApplication::processEvents();
                QTest::mouseRelease(button, Qt::LeftButton);
                QCoreApplication::processEvents();
            };
            click();
            QVERIFY(viewer->isPermissionMenuOpen() || viewer->isRoleMenuOpen());
            click();
            QVERIFY(!viewer->isPermissionMenuOpen() && !viewer->isRoleMenuOpen());
        }

        // A pick: the row shows it at once, the backend gets it.
        viewer->openPermissionMenu();
        auto *menu = qobject_cast<PermissionPickerMenu *>(viewer->permissionMenuHandle()->content());
        menu->pick(1); // 可编辑
        QVERIFY(!viewer->isPermissionMenuOpen());
        QTRY_COMPARE(rowOf(h.view, m_v)->member().permission, PermissionLevel(PermissionLevel::canEdit));
        QTRY_COMPARE_WITH_TIMEOUT(serviceSelect(QStringLiteral("memberships"),
                                                QStringLiteral("select=permission&project_id=eq.%1&user_id=eq.%2")
                                                    .arg(lower(m_project), lower(m_v.id())))
                                      .at(0).toObject().value(QStringLiteral("permission")).toString(),
                                  QStringLiteral("editor"), 20000);

        // The more popover of a team member's row offers "恢复团队默认".
        eve = rowOf(h.view, m_e);
        eve->openMore();
        QTRY_VERIFY(eve->moreEntry());
        QCOMPARE(eve->moreEntry()->text(), QStringLiteral("恢复团队默认"));
    }

    // A link that runs out while the list is on screen reads "已过期" then,
    // without its "撤销".
    void linkRunningOutShowsExpired()
    {
        Project *p = projectIn(m_so, m_o);
        await(InviteSync::createInvite(ctx(m_o, m_so), p, PermissionLevel::canChangeStatus, model::RoleTag::other,
                                       QDateTime::currentDateTimeUtc().addSecs(8)));
        Host h(ctx(m_o, m_so), p);
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        const auto first = [&h] { return h.view->issuedRows().value(0); };
        QTRY_VERIFY_WITH_TIMEOUT(first() && first()->firstLine() == QStringLiteral("可改状态 · 有效"), 8000);
        QVERIFY(first()->revokeButton());
        QTRY_COMPARE_WITH_TIMEOUT(first()->firstLine(), QStringLiteral("可改状态 · 已过期"), 15000);
        QVERIFY(!first()->revokeButton());
    }

    // A project admin: three levels for the others; no controls on the
    // owner's or another admin's row; a refused change comes back with the
    // alert.
    void adminPanel()
    {
        Project *p = projectIn(m_sa, m_a);
        Host h(ctx(m_a, m_sa), p);
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        QTRY_VERIFY_WITH_TIMEOUT(h.view->controller()->syncedPermission().has_value(), 20000);
        // Ada is not in the team, so its team-only member (Tom) is not hers to see.
        QTRY_COMPARE(h.view->rowCount(), 5);
        QVERIFY(!rowOf(h.view, m_t));
        MemberRow *other = rowOf(h.view, m_b);
        QVERIFY(!other->permissionButton() && !other->moreButton() && !other->roleButton());
        MemberRow *self = rowOf(h.view, m_a);
        QVERIFY(!self->canManage());
        MemberRow *eve = rowOf(h.view, m_e);
        eve->openPermissionMenu();
        QCOMPARE(menuLabels(eve->permissionMenuHandle()), (QStringList{"可编辑", "可改状态", "仅查看"}));
        QCOMPARE(eve->permissionMenuHandle()->visibleFrame().size(), QSizeF(198, 174));
        save(&h.root, QStringLiteral("admin-light-zh_Hans"));
        save(eve->permissionMenuHandle()->content(), QStringLiteral("admin-permission-menu"));
        eve->closeMenus();

        // Behind the panel's back the owner makes Ada an editor: the next
        // change is refused and put back.
        QCOMPARE(servicePatch(QStringLiteral("memberships"),
                              QStringLiteral("project_id=eq.%1&user_id=eq.%2").arg(lower(m_project), lower(m_a.id())),
                              {{QStringLiteral("permission"), QStringLiteral("editor")}}),
                 204);
        const PermissionLevel before = eve->member().permission;
        eve->openPermissionMenu();
        qobject_cast<PermissionPickerMenu *>(eve->permissionMenuHandle()->content())->pick(0); // 可编辑
        QTRY_VERIFY_WITH_TIMEOUT(h.view->errorAlert()->message().has_value(), 20000);
        QVERIFY(h.view->errorAlert()->message()->startsWith(QStringLiteral("更新权限失败：")));
        QTRY_COMPARE(rowOf(h.view, m_e)->member().permission, before); // put back after the refusal
        QTRY_VERIFY(h.presenter->stack().size() == 1); // the alert card
        save(&h.root, QStringLiteral("admin-refused-alert"));
        auto *card = qobject_cast<ui::AlertCard *>(h.presenter->stack().first().content);
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("操作失败"));
        // A language chosen while the alert shows reaches it, its message too.
        QVERIFY(card->message().startsWith(QStringLiteral("更新权限失败：")));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Something Went Wrong"));
        QCOMPARE(card->buttons().first()->text(), QStringLiteral("OK"));
        QVERIFY2(card->message().startsWith(QStringLiteral("Couldn't change the permission: ")),
                 qPrintable(card->message()));
        QVERIFY(h.view->errorAlert()->message()->startsWith(QStringLiteral("Couldn't change the permission: ")));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QTRY_COMPARE(card->title(), QStringLiteral("操作失败"));
        QVERIFY(card->message().startsWith(QStringLiteral("更新权限失败：")));
        card->buttons().first()->click();
        QTRY_VERIFY(!h.view->errorAlert()->message());
        QCOMPARE(servicePatch(QStringLiteral("memberships"),
                              QStringLiteral("project_id=eq.%1&user_id=eq.%2").arg(lower(m_project), lower(m_a.id())),
                              {{QStringLiteral("permission"), QStringLiteral("admin")}}),
                 204);
    }

    // An editor: nothing to manage.
    void editorPanel()
    {
        Project *p = projectIn(m_se, m_e);
        Host h(ctx(m_e, m_se), p);
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        QTRY_VERIFY_WITH_TIMEOUT(h.view->controller()->syncedPermission().has_value(), 20000);
        QTRY_COMPARE(h.view->rowCount(), 6);
        QVERIFY(!h.view->addButton()->isVisible());
        QVERIFY(!h.view->inviteGroup()->isVisible());
        QVERIFY(!h.view->issuedList()->isVisible());
        for (MemberRow *r : h.view->rows()) {
            QVERIFY(!r->canManage() && !r->moreButton());
            if (!r->member().displayRoleLabel)
                QVERIFY(!r->roleChip()); // no "设职位" without the right
        }
        save(&h.root, QStringLiteral("editor-light-zh_Hans"));
    }

    // A collaborator added through the add sheet, as a user would.
    void addThroughTheSheet()
    {
        Project *p = projectIn(m_so, m_o);
        Host h(ctx(m_o, m_so), p);
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        QTRY_VERIFY_WITH_TIMEOUT(h.view->controller()->syncedPermission().has_value(), 20000);
        h.view->addButton()->click();
        QTRY_COMPARE(h.presenter->stack().size(), 1);
        auto *sheet = qobject_cast<AddMemberSheet *>(h.presenter->stack().first().content);
        QVERIFY(sheet);
        QCOMPARE(sheet->segments()->shown().first(), PermissionLevel(PermissionLevel::projectAdmin));
        QCOMPARE(sheet->segments()->selected(), PermissionLevel(PermissionLevel::viewOnly));
        QVERIFY(!sheet->addButton()->isEnabled());
        QTest::keyClicks(sheet->accountField(), QStringLiteral("nobody-") + m_tag);
        QVERIFY(sheet->addButton()->isEnabled());
        sheet->addButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->errorText().isEmpty(), 20000);
        QCOMPARE(sheet->errorText(), QStringLiteral("没有找到这个昵称或邮箱对应的注册用户"));
        QCOMPARE(sheet->accountField()->text(), QStringLiteral("nobody-") + m_tag);
        save(sheet, QStringLiteral("add-sheet-error"));
        sheet->accountField()->selectAll();
        QTest::keyClicks(sheet->accountField(), m_new.email);
        sheet->segments()->click(1); // 可编辑
        QCOMPARE(sheet->descriptionText(), QStringLiteral("可添加、修改所有内容"));
        QTest::keyClick(sheet->accountField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(h.presenter->stack().isEmpty(), 20000);
        QTRY_VERIFY(rowOf(h.view, m_new));
        QCOMPARE(rowOf(h.view, m_new)->member().permission, PermissionLevel(PermissionLevel::canEdit));
    }

    // A language chosen while the panel and its add sheet are open reaches
    // every text of both: the invite group's heading, row and pickers, the
    // warning, the issued links' heading, the sheet's labels, placeholders,
    // presets and buttons.
    void panelAndAddSheetFollowTheLanguage()
    {
        const auto labelTexts = [](QWidget *w) {
            QStringList texts;
            for (QLabel *l : w->findChildren<QLabel *>())
                texts << l->text();
            return texts;
        };
        Project *p = projectIn(m_so, m_o);
        await(InviteSync::createInvite(ctx(m_o, m_so), p, PermissionLevel::viewOnly, model::RoleTag::other,
                                       std::nullopt));
        Host h(ctx(m_o, m_so), p);
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        QTRY_VERIFY_WITH_TIMEOUT(!h.view->issuedRows().isEmpty(), 20000);
        h.view->invitePermissionPicker()->pick(QVariant(int(PermissionLevel::canEdit)));
        QVERIFY(h.view->inviteWarning()->isVisible());
        h.view->addButton()->click();
        QTRY_COMPARE(h.presenter->stack().size(), 1);
        auto *sheet = qobject_cast<AddMemberSheet *>(h.presenter->stack().first().content);
        QVERIFY(sheet);
        QTest::keyClicks(sheet->accountField(), QStringLiteral("nobody-else-") + m_tag);
        sheet->addButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(sheet->errorText(), QStringLiteral("没有找到这个昵称或邮箱对应的注册用户"), 20000);

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_VERIFY(labelTexts(h.view).contains(QStringLiteral("Invite by Link")));
        const QStringList panel = labelTexts(h.view);
        QVERIFY(panel.contains(QStringLiteral("Invite Links Created")));
        QVERIFY(panel.contains(QStringLiteral(
            "See who created each link and revoke it at any time. The 20 most recent are shown.")));
        QVERIFY(panel.contains(QStringLiteral("Can change and delete the project's content, but cannot manage members "
                                              "or public links, or delete the whole project.")));
        QCOMPARE(static_cast<ui::SettingsGroup *>(h.view->inviteGroup())->title(), QStringLiteral("Invite Link"));
        QCOMPARE(h.view->invitePermissionPicker()->selectedTitle(), QStringLiteral("Can edit"));
        QCOMPARE(h.view->inviteExpiryPicker()->selectedTitle(), QStringLiteral("7 days"));

        const QStringList form = labelTexts(sheet);
        QVERIFY(form.contains(QStringLiteral("Add Collaborator")));
        QVERIFY(form.contains(QStringLiteral("E-mail or Nickname")));
        QVERIFY(form.contains(QStringLiteral("Role (optional)")));
        QVERIFY(form.contains(QStringLiteral("Permission")));
        QVERIFY(form.contains(QStringLiteral("Can view, but not change anything")));
        QCOMPARE(sheet->errorText(), QStringLiteral("No registered user has this nickname or email address."));
        QCOMPARE(sheet->accountField()->placeholderText(), QStringLiteral("Their registered e-mail address or nickname"));
        QCOMPARE(sheet->roleField()->presets(), model::RoleTag::presetLabels());
        QVERIFY(sheet->roleField()->presets().contains(QStringLiteral("Cinematographer")));
        QStringList buttons;
        for (QAbstractButton *b : sheet->findChildren<QAbstractButton *>())
            buttons << b->text();
        QVERIFY2(buttons.contains(QStringLiteral("Cancel")) && buttons.contains(QStringLiteral("Add")),
                 qPrintable(buttons.join(u'|')));
    }

    // The pictures: each panel in light and dark, in three languages.
    void look_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("language");
        for (const char *a : {"light", "dark"})
            for (AppLanguage l : {AppLanguage::Simplified, AppLanguage::Traditional, AppLanguage::English})
                QTest::addRow("%s-%d", a, int(l)) << QString::fromLatin1(a) << int(l);
    }
    void look()
    {
        QFETCH(QString, appearance);
        QFETCH(int, language);
        Theme::setAppearanceSetting(appearance);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        const QString suffix = appearance + u'-' + foundation::localization::resolvedCode();
        Project *p = projectIn(m_sa, m_a);
        Host h(ctx(m_a, m_sa), p);
        h.root.setPalette(Theme::widgetPalette(Theme::isDark()));
        h.root.setAutoFillBackground(true);
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        QTRY_VERIFY_WITH_TIMEOUT(h.view->controller()->syncedPermission().has_value(), 20000);
        h.view->invitePermissionPicker()->pick(QVariant(int(PermissionLevel::canEdit)));
        QVERIFY(h.view->inviteWarning()->isVisible());
        save(&h.root, QStringLiteral("admin-") + suffix);
        MemberRow *eve = rowOf(h.view, m_e);
        eve->openPermissionMenu();
        save(eve->permissionMenuHandle()->content(), QStringLiteral("menu-") + suffix);
        eve->closeMenus();
        AddMemberSheet sheet(ctx(m_a, m_sa), p, PermissionLevel::memberAssignable());
        sheet.resize(sheet.sizeHint());
        sheet.show();
        save(&sheet, QStringLiteral("add-sheet-") + suffix);
        QCOMPARE(sheet.segments()->shown().size(), 3);
    }
};

QTEST_MAIN(TestMembersView)
#include "tst_membersview.moc"
