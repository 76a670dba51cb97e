// The team sheets as their users see them, against the local backend
// (KORVANA_TEST_NEEDS_BACKEND): the members sheet as owner, admin and member
// (sections, row controls, the one role menu and where it opens, the more
// popover, the removal confirmation), the settings sheet by role with a
// dropped picture cropped and uploaded, the create-team sheet with a dropped
// picture; and pictures of each in light and dark and three languages.

#include "support/InspectionImage.h"
#include "cloudsync/CloudSyncTestUtil.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "support/TestSupport.h"

#include "cloudsync/TeamSync.h"
#include "foundation/LanguagePreferences.h"
#include "media/AvatarCache.h"
#include "media/widgets/AvatarCropView.h"
#include "media/widgets/AvatarImage.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "teams/CreateTeamController.h"
#include "teams/TeamMembersController.h"
#include "teams/TeamSettingsController.h"
#include "teams/widgets/TeamControls.h"
#include "teams/widgets/TeamSheets.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace cloudsync;
using namespace synctest;
using namespace teams;
using foundation::AppLanguage;
using foundation::LanguagePreferences;
using model::PermissionLevel;
using model::Team;
using model::TeamMember;
using model::TeamRole;
using ui::Theme;

namespace {

// Drives the real team sheets in shown windows and checks them against one team that three
// accounts share, each account with a store of its own. The set-up creates the team and its
// members through the owner's store and pulls them into the other two; after that a change in one
// store reaches another only through the backend and a pull. A sheet and the questions or alerts
// it raises land on the same presenter's stack, so the tests read the stack's size and last entry
// to see one come or go. The test functions share the team and run in the order they are declared,
// so what one leaves behind is what the next one finds.
struct Window
{
    QWidget root;
    ui::SheetPresenter *presenter;
    // Takes its palette from the theme in force at this moment, so the appearance must be set
    // before a window is built, as look() does. The root fills its background from that palette,
    // which gives the saved pictures the right ground in light and dark.
    explicit Window(QSize size = QSize(760, 860))
    {
        root.resize(size);
        presenter = new ui::SheetPresenter(&root);
        root.setPalette(Theme::widgetPalette(Theme::isDark()));
        root.setAutoFillBackground(true);
    }
    // Presents a sheet as the main window does.
    void present(QWidget *content, const QString &id = QStringLiteral("sheet"))
    {
        // Each test puts one sheet of its own into a window, so the default id does for all of
        // them. Cards that a sheet raises later become further entries above this one.
        ui::SheetPresenter::Entry e;
        e.id = id;
        e.content = content;
        presenter->present(e);
    }
};

// Renders the widget with its children at its present state, so anything that loads late must be
// waited for before the call. The name "create-filled" gives "/teams-create-filled.png". The
// pictures are for looking at; nothing here compares them.
void save(QWidget *w, const QString &name)
{
    testsupport::saveInspection(w->grab(), QStringLiteral("/teams-") + name + QStringLiteral(".png"));
}

// Finds a row by the user's id rather than by name or position, so the sheet's sorting and the
// stored form of a name don't matter. Returns null when no row belongs to the user; rows without a
// member are passed over.
TeamMemberRowView *rowFor(TeamMembersSheet *sheet, const TestUser &u)
{
    for (TeamMemberRowView *r : sheet->rows())
        if (r->member() && foundation::text::sameId(r->member()->userId(), u.idText()))
            return r;
    return nullptr;
}

void dropFile(QWidget *target, const QString &file)
{
    // The events only point to this data, which may live on the stack because sendEvent returns
    // after the target has handled the event. For the same reason a caller can check at once
    // whatever the drop handler does directly.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint at = target->rect().center();
    // The enter event goes first, as in a real drag, where a widget accepts the drag before it
    // gets the drop. Both carry the same data and the target's centre as their position.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

// Holds the accounts, stores and team that all the test functions use. Their order matters:
// settingsSheet expects a team without a picture at its start and leaves one with a picture, so a
// test that uploads one can't be put before it.
class TestTeamSheets : public QObject
{
    Q_OBJECT

    QObject m_owner;
    // Takes both the avatar cache and the files the tests drop on the sheets; it is deleted
    // together with the test object.
    QTemporaryDir m_dir;
    TestUser m_o, m_a, m_m;
    // One store for each account, in the order owner, admin, member, as if each sat at a device of
    // its own. The same team is therefore a different object in each of them.
    TestStore m_so, m_sa, m_sm;
    backend::SyncStatus m_status;
    // The team's remote id, the one thing by which its object can be found in every store.
    QUuid m_team;

    // Pairs an account with a store; the two must belong together, or a sheet would show one
    // person's data with another's rights. All contexts report to the one shared status object.
    SyncContext ctx(const TestUser &u, TestStore &s) { return contextOf(u, s.get(), &m_status); }
    // Looks the team up afresh at each call, so it shows what the store holds now. Null when the
    // store holds no such team, which is also how a test can tell that the team is still there.
    Team *teamIn(TestStore &s) { return model::withRemoteId<Team>(*s.get(), m_team).value(0); }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every test function of the class, so none of them has to
        // ask for the backend again.
        if (api().isEmpty())
            QSKIP("no backend fixture (KORVANA_TEST_NEEDS_BACKEND)");
        QVERIFY(m_dir.isValid());
        // Done before any sheet exists, so that the pictures cached during the run go to the
        // temporary directory.
        media::AvatarCache::instance().setDiskDirectory(m_dir.filePath(QStringLiteral("KorvanaAvatars")));
        m_o = newUser(&m_owner, "tsown", QStringLiteral("欧阳 Olga"));
        m_a = newUser(&m_owner, "tsadm", QStringLiteral("Ada"));
        // The leading space and the ß are there on purpose: later checks expect the stored name
        // without the space and "SS" as the avatar's initial.
        m_m = newUser(&m_owner, "tsmem", QStringLiteral(" ßeta"));
        m_team = await(TeamSync::createTeam(ctx(m_o, m_so), QStringLiteral("光影工作室"), PermissionLevel::canEdit));
        // addMember is given the owner's local team object, so the team has to be in the owner's
        // store before the two calls below.
        await(TeamSync::pullTeams(ctx(m_o, m_so), false));
        await(TeamSync::addMember(ctx(m_o, m_so), teamIn(m_so), m_a.email, QStringLiteral("导演"), TeamRole::admin));
        await(TeamSync::addMember(ctx(m_o, m_so), teamIn(m_so), m_m.email, QString(), TeamRole::member));
        // The other two accounts pull only after both were added, so each finds the team with its
        // own membership in place.
        await(TeamSync::pullTeams(ctx(m_a, m_sa), false));
        await(TeamSync::pullTeams(ctx(m_m, m_sm), false));
    }

    // Runs after each test function and each data row, also after a failed one, so a test that
    // stops while the language is English or the theme dark doesn't spoil the next.
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // Shows the same team to three roles, each in a block whose window is gone before the next one
    // opens. Only the owner's block goes through the menus, and it cancels the removal, so the
    // team still has three members afterwards.
    void membersSheetByRole()
    {
        // Owner.
        {
            Window w;
            auto *sheet = new TeamMembersSheet(ctx(m_o, m_so), teamIn(m_so), {});
            w.present(sheet);
            w.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.root));
            QCOMPARE(sheet->width(), 560);
            // The invite link arrives from the backend some time after the sheet is shown, hence
            // the long wait. It comes first because the field and the copy button checked below
            // depend on the link.
            QTRY_VERIFY_WITH_TIMEOUT(sheet->controller()->inviteURL().has_value(), 20000);
            QVERIFY(sheet->inviteSection()->isVisible() && sheet->addSection()->isVisible());
            // The field shows the link without its scheme.
            QVERIFY(!sheet->inviteField()->text().startsWith(QStringLiteral("https://")));
            QVERIFY(sheet->copyButton()->isEnabled());
            QCOMPARE(sheet->countLabel()->text(), QStringLiteral("共 3 人"));
            QCOMPARE(sheet->rowCount(), 3);
            // The owner comes first in the list. This row has a badge where others have the role
            // dropdown, and a placeholder of 28 by 28 in place of the more button; the member's
            // view below has no such placeholder.
            TeamMemberRowView *ownerRow = sheet->rows().first();
            QVERIFY(ownerRow->ownerBadge() && !ownerRow->dropdown() && ownerRow->placeholder());
            QCOMPARE(ownerRow->placeholder()->size(), QSize(28, 28));
            TeamMemberRowView *beta = rowFor(sheet, m_m);
            // The stored name is "ßeta", and ß in upper case is two letters, so the initial is
            // longer than one character.
            QCOMPARE(beta->avatar()->initial(), QStringLiteral("SS"));
            QVERIFY(beta->dropdown() && beta->moreButton());
            // The add button waits for a name.
            QVERIFY(!sheet->addButton()->isEnabled());
            // Spaces alone don't count as a name, so the button has to stay off although the field
            // is no longer empty.
            QTest::keyClicks(sheet->addField(), QStringLiteral("  "));
            QVERIFY(!sheet->addButton()->isEnabled());
            // The role menu: opens below the dropdown, a click outside closes it.
            beta->dropdown()->click();
            QTRY_VERIFY(sheet->roleMenuLayer()->isVisible());
            TeamRolePicker *picker = sheet->roleMenuLayer()->picker();
            QVERIFY(picker);
            QCOMPARE(picker->size(), QSize(128, 79));
            // The picker must sit where the controller's formula puts it for this dropdown's
            // frame. Adding 64 and 39.5, half of 128 and of 79, turns the picker's corner into its
            // centre; one pixel of play allows for the rounding of a widget's position to whole
            // numbers.
            const QRectF frame = beta->dropdown()->frameInSheet();
            const QPointF centre = TeamMembersController::roleMenuCenter(frame, 128, 79);
            QVERIFY(qAbs(picker->x() + 64 - centre.x()) <= 1 && qAbs(picker->y() + 39.5 - centre.y()) <= 1);
            QVERIFY(beta->dropdown()->isOpen());
            save(&w.root, QStringLiteral("members-owner-menu"));
            // The point (5, 5) is in the layer's corner, clear of the picker. The click has to
            // close the layer and also reset the dropdown's own open state, which are two separate
            // things.
            QTest::mouseClick(sheet->roleMenuLayer(), Qt::LeftButton, {}, QPoint(5, 5));
            QVERIFY(!sheet->roleMenuLayer()->isVisible());
            QVERIFY(!beta->dropdown()->isOpen());
            // A click on a row of the add row's menu picks that role.
            sheet->addRoleDropdown()->click();
            QTRY_VERIFY(sheet->roleMenuLayer()->isVisible() && sheet->roleMenuLayer()->picker());
            TeamRolePicker *addPicker = sheet->roleMenuLayer()->picker();
            QTest::mouseClick(addPicker, Qt::LeftButton, {}, addPicker->rowRect(0).center().toPoint()); // 管理员
            // The choice is checked in two places: the controller, which holds the role for the
            // next add, and the dropdown, which shows it.
            QCOMPARE(sheet->controller()->addRole(), TeamRole(TeamRole::admin));
            QVERIFY(!sheet->roleMenuLayer()->isVisible());
            QCOMPARE(sheet->addRoleDropdown()->selection(), TeamRole(TeamRole::admin));
            // The more popover: transfer and removal for the owner.
            beta->moreButton()->click();
            // The owner gets two entries, transfer and removal, for another member; the admin's
            // view below gets one. Removal is the last.
            QTRY_COMPARE(beta->moreButton()->entries().size(), 2);
            save(&w.root, QStringLiteral("members-owner-more"));
            beta->moreButton()->entries().last()->click(); // 移除成员
            // The entry removes nobody yet. It sets the controller's removal target, and that
            // brings up the question as a second entry on the stack, above the sheet.
            QTRY_VERIFY(sheet->controller()->removeTarget().has_value());
            QTRY_COMPARE(w.presenter->stack().size(), 2);
            auto *card = qobject_cast<ui::AlertCard *>(w.presenter->stack().last().content);
            QVERIFY(card);
            // The name as the backend stores it (trimmed).
            QCOMPARE(card->buttons().last()->text(), QStringLiteral("移除「ßeta」"));
            save(&w.root, QStringLiteral("members-owner-remove-alert"));
            // In these cards the first button cancels and the last one acts. Cancelling clears the
            // target and leaves the three rows as they were.
            card->buttons().first()->click(); // 取消
            QTRY_VERIFY(!sheet->controller()->removeTarget());
            QCOMPARE(sheet->rowCount(), 3);
        }
        // Admin: management, but no transfer entry.
        {
            Window w;
            // Uses the admin's own store and context, since the controls follow from the viewer's
            // role in the team.
            auto *sheet = new TeamMembersSheet(ctx(m_a, m_sa), teamIn(m_sa), {});
            w.present(sheet);
            w.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.root));
            QTRY_VERIFY_WITH_TIMEOUT(sheet->controller()->inviteURL().has_value(), 20000);
            TeamMemberRowView *self = rowFor(sheet, m_a);
            QVERIFY(self->dropdown() && self->moreButton()); // an admin's own row too
            self->moreButton()->click();
            QTRY_COMPARE(self->moreButton()->entries().size(), 1);
            save(&w.root, QStringLiteral("members-admin"));
            self->moreButton()->setMenuOpen(false);
        }
        // Member: no sections, role texts, no placeholder on the owner's row.
        {
            Window w;
            auto *sheet = new TeamMembersSheet(ctx(m_m, m_sm), teamIn(m_sm), {});
            w.present(sheet);
            w.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.root));
            // The member's sheet has no invite section, so the test waits for the rows here and
            // not for a link.
            QTRY_COMPARE(sheet->rowCount(), 3);
            QVERIFY(!sheet->inviteSection()->isVisible() && !sheet->addSection()->isVisible());
            QVERIFY(!sheet->rows().first()->placeholder());
            QVERIFY(rowFor(sheet, m_a)->roleText());
            QCOMPARE(rowFor(sheet, m_a)->roleText()->text(), QStringLiteral("管理员"));
            save(&w.root, QStringLiteral("members-member"));
        }
    }

    // A member's open settings sheet follows the team: a member added by the
    // owner counts once the members are pulled, and the exit button names
    // what it does after the viewer's role changes.
    void settingsSheetFollowsTeam()
    {
        Window w;
        // Kept in a variable because the sheet is built on this very object: the pull and the role
        // changes below must act on it for the sheet to follow.
        Team *team = teamIn(m_sm);
        auto *sheet = new TeamSettingsSheet(team, ctx(m_m, m_sm), {}, {});
        w.present(sheet);
        w.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QCOMPARE(sheet->memberCountLabel()->text(), QStringLiteral("3 位成员"));
        const TestUser extra = newUser(&m_owner, "tsext", QStringLiteral("Extra"));
        // The owner adds the member in another store, so the open sheet can't know of it until the
        // pull on the next line. The count goes from 3 to 4 here and back to 3 at the end.
        await(TeamSync::addMember(ctx(m_o, m_so), teamIn(m_so), extra.email, QString(), TeamRole::member));
        await(TeamSync::pullMembers(ctx(m_m, m_sm), team, false));
        QCOMPARE(sheet->memberCountLabel()->text(), QStringLiteral("4 位成员"));
        // A failed check returns from the function at once. The guard puts the role back in that
        // case too; otherwise later tests would find the member's store claiming to be the
        // owner's.
        const auto restoreRole = qScopeGuard([team] { team->setMyRoleRawValue(QStringLiteral("member")); });
        // Changes the role in the local store's object only; nothing is sent. The button's words
        // must follow from that value alone.
        team->setMyRoleRawValue(QStringLiteral("owner"));
        QCOMPARE(sheet->exitButton()->text(), QStringLiteral("解散团队"));
        team->setMyRoleRawValue(QStringLiteral("member"));
        QCOMPARE(sheet->exitButton()->text(), QStringLiteral("退出团队"));
        TeamMember *added = nullptr;
        // Looks in the owner's store, because the removal below runs in the owner's context and
        // needs that store's object. Entries that are no longer live are passed over.
        for (TeamMember *m : teamIn(m_so)->members())
            if (m->isLive() && foundation::text::sameId(m->userId(), extra.idText()))
                added = m;
        QVERIFY(added);
        await(TeamSync::removeMember(ctx(m_o, m_so), added, teamIn(m_so)));
        // As with the add, the member's sheet learns of the removal only through its own pull. The
        // team is then back at three for the tests that follow.
        await(TeamSync::pullMembers(ctx(m_m, m_sm), team, false));
        QCOMPARE(sheet->memberCountLabel()->text(), QStringLiteral("3 位成员"));
    }

    // Settings by role; a picture dropped on the avatar, cropped and uploaded.
    void settingsSheet()
    {
        {
            Window w;
            auto *sheet = new TeamSettingsSheet(teamIn(m_sm), ctx(m_m, m_sm), {}, {});
            w.present(sheet);
            w.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.root));
            // A member's sheet doesn't have these controls at all: the accessors give null, not
            // hidden widgets.
            QVERIFY(!sheet->nameField() && !sheet->saveButton() && !sheet->changeAvatarButton());
            QCOMPARE(sheet->exitButton()->text(), QStringLiteral("退出团队"));
            save(&w.root, QStringLiteral("settings-member"));
        }
        {
            Window w;
            auto *sheet = new TeamSettingsSheet(teamIn(m_sa), ctx(m_a, m_sa), {}, {});
            w.present(sheet);
            w.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.root));
            // An admin can edit the team but, like a member, can only leave it; the exit button
            // offers to dissolve it to the owner alone.
            QVERIFY(sheet->nameField() && sheet->saveButton());
            QCOMPARE(sheet->exitButton()->text(), QStringLiteral("退出团队"));
            save(&w.root, QStringLiteral("settings-admin"));
        }
        Window w;
        auto *sheet = new TeamSettingsSheet(teamIn(m_so), ctx(m_o, m_so), {}, {});
        w.present(sheet);
        w.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QCOMPARE(sheet->exitButton()->text(), QStringLiteral("解散团队"));
        // Holds because no test before this one gave the team a picture.
        QVERIFY(!sheet->removeAvatarButton()->isVisible());
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("光影工作室"));
        sheet->nameField()->selectAll();
        // Typing replaces the selected name with spaces, which must not pass as a name to save.
        QTest::keyClicks(sheet->nameField(), QStringLiteral("   "));
        QVERIFY(!sheet->saveButton()->isEnabled());
        save(&w.root, QStringLiteral("settings-owner-blank-name"));
        sheet->nameField()->selectAll();
        // Replaces the spaces with a valid name that is never saved. It stays in the form through
        // the whole picture change, and the end of the test looks at what became of it.
        sheet->nameField()->insert(QStringLiteral("光影工作室二"));
        QVERIFY(sheet->saveButton()->isEnabled());
        sheet->nameField()->clearFocus(); // as a click on the avatar would

        QImage picture(1200, 800, QImage::Format_RGB32);
        picture.fill(QColor(230, 120, 40));
        const QString file = m_dir.filePath(QStringLiteral("team.png"));
        QVERIFY(picture.save(file));
        // The avatar's parent takes the drop, not the image itself. The file is not uploaded
        // straight away: the crop view opens first, as the second entry on the stack.
        dropFile(sheet->avatar()->parentWidget(), file);
        QTRY_COMPARE(w.presenter->stack().size(), 2);
        auto *crop = qobject_cast<media::AvatarCropView *>(w.presenter->stack().last().content);
        QVERIFY(crop);
        // The picture is scaled until its shorter side is 300: 800 becomes 300, a factor of 0.375,
        // and 1200 becomes 450. The longer side is left to overhang, which gives the user
        // something to move.
        QCOMPARE(crop->state().fittedSize(), QSizeF(450, 300));
        save(&w.root, QStringLiteral("settings-crop"));
        crop->confirmButton()->click();
        QTRY_COMPARE(w.presenter->stack().size(), 1);
        // Confirming closes the crop view at once while the upload goes on. The waits follow its
        // course: the path appears in the store, the uploading state ends, and then the avatar has
        // its image. Only the first has to allow for a slow transfer.
        QTRY_VERIFY_WITH_TIMEOUT(teamIn(m_so)->avatarPath().has_value(), 30000);
        QTRY_VERIFY(!sheet->controller()->isUploadingAvatar());
        QVERIFY(sheet->removeAvatarButton()->isVisible());
        QTRY_VERIFY(!sheet->avatar()->image().isNull());
        QCOMPARE(sheet->avatar()->path(), teamIn(m_so)->avatarPath());
        // The crop sheet hid the form and took the focus from the name field:
        // the unsaved name stays in the form, and the picture change sent the
        // stored name.
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("光影工作室二"));
        QVERIFY(sheet->saveButton()->isEnabled());
        QCOMPARE(teamIn(m_so)->name(), QStringLiteral("光影工作室"));
        save(&w.root, QStringLiteral("settings-owner-picture"));
    }

    // The create-team sheet with a picture dropped on the circle.
    void createSheet()
    {
        Window w;
        // The two callbacks record what the sheet reports: the new team's id, and how often it
        // asks to be closed.
        QList<QUuid> created;
        int closes = 0;
        auto *sheet = new CreateTeamSheet(ctx(m_o, m_so), [&closes] { ++closes; },
                                          [&created](const QUuid &id) { created << id; });
        w.present(sheet);
        w.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QCOMPARE(sheet->width(), 440);
        QCOMPARE(sheet->choiceRows().size(), 3);
        // The last choice is the default. Picking the first must release it, as only one can be
        // selected; that first choice is the one found as "editor" in the backend's row below.
        QVERIFY(sheet->choiceRows().last()->isSelected()); // 仅查看（推荐）
        QVERIFY(!sheet->clearButton()->isVisible());
        QVERIFY(!sheet->createButton()->isEnabled());
        sheet->choiceRows().first()->click();
        QVERIFY(sheet->choiceRows().first()->isSelected() && !sheet->choiceRows().last()->isSelected());
        QCOMPARE(sheet->choiceRows().first()->backgroundColor(), QColor(Qt::transparent)); // selected: never filled
        QImage picture(4000, 3000, QImage::Format_RGB32);
        picture.fill(QColor(40, 90, 200));
        const QString file = m_dir.filePath(QStringLiteral("crew.png"));
        QVERIFY(picture.save(file));
        dropFile(sheet->avatarPicker(), file);
        // A picture of 4000 by 3000 becomes a square of 512, without the crop view the settings
        // sheet opens. It is ready inside the drop handler, so no wait is needed.
        QCOMPARE(sheet->avatarPicker()->preview().size(), QSize(512, 512));
        QVERIFY(sheet->clearButton()->isVisible());
        QCOMPARE(sheet->avatarCaption()->text(), QStringLiteral("点击可更换"));
        QCOMPARE(sheet->avatarPicker()->toolTip(), QStringLiteral("更换团队头像"));
        // The spaces around the name must not reach the backend, where the row is expected to say
        // "Crew".
        QTest::keyClicks(sheet->nameField(), QStringLiteral("  Crew  "));
        QVERIFY(sheet->createButton()->isEnabled());
        save(&w.root, QStringLiteral("create-filled"));
        // Return in the name field does the same as the create button.
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        // The id is reported once the backend has made the team, and the wait has to cover the
        // picture as well. The sheet must then ask to be closed exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(created.size(), 1, 30000);
        QTRY_COMPARE(closes, 1);
        // Reads the row straight from the backend rather than from the owner's store, so the check
        // covers what was really sent and kept.
        const QJsonObject row = serviceSelect(QStringLiteral("teams"), QStringLiteral("select=*&id=eq.") + lower(created.first()))
                                    .at(0).toObject();
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Crew"));
        QCOMPARE(row.value(QStringLiteral("default_permission")).toString(), QStringLiteral("editor"));
        QVERIFY(!row.value(QStringLiteral("avatar_path")).toString().isEmpty());
    }

    // A language chosen while the team sheets are open reaches their texts:
    // the fixed ones and those drawn from the state.
    void sheetsFollowTheLanguage()
    {
        // Collects the labels anew at each call, so it also finds labels that a sheet has replaced
        // when it redrew itself.
        const auto labelTexts = [](QWidget *sheet) {
            QStringList texts;
            for (QLabel *l : sheet->findChildren<QLabel *>())
                texts << l->text();
            return texts;
        };
        Window w;
        auto *members = new TeamMembersSheet(ctx(m_o, m_so), teamIn(m_so), {});
        w.present(members);
        w.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        // All three sheets are open at the same time, each in its own window, so that a single
        // change of language has to reach every one of them.
        Window w2;
        auto *settings = new TeamSettingsSheet(teamIn(m_so), ctx(m_o, m_so), {}, {});
        w2.present(settings);
        w2.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w2.root));
        Window w3;
        auto *create = new CreateTeamSheet(ctx(m_o, m_so), {}, {});
        w3.present(create);
        w3.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w3.root));

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // Only this first check waits for the change to arrive; those after it expect the other
        // texts to have changed by then.
        QTRY_VERIFY(labelTexts(members).contains(QStringLiteral("Team Members")));
        QVERIFY(labelTexts(members).contains(QStringLiteral("Invite Link")));
        QVERIFY(labelTexts(members).contains(QStringLiteral("Add Members")));
        QCOMPARE(members->addField()->placeholderText(), QStringLiteral("Their e-mail address or nickname"));
        QCOMPARE(members->addHint()->text(),
                 QStringLiteral("They need a Velotide account; once added they join this team at once"));
        QVERIFY(labelTexts(settings).contains(QStringLiteral("Team Settings")));
        QVERIFY(labelTexts(settings).contains(QStringLiteral("Default Member Permission")));
        QVERIFY(labelTexts(create).contains(QStringLiteral("Create Team")));
        QVERIFY(labelTexts(create).contains(QStringLiteral("Team Name")));
        QCOMPARE(create->nameField()->placeholderText(), QStringLiteral("e.g. Quenlo Studio"));
        // The members sheet's failure alert, shown after the change.
        members->controller()->setActionErrorMessage(QStringLiteral("boom"));
        QTRY_COMPARE(w.presenter->stack().size(), 2);
        auto *card = qobject_cast<ui::AlertCard *>(w.presenter->stack().last().content);
        QVERIFY(card);
        QCOMPARE(card->buttons().size(), 1);
        QCOMPARE(card->buttons().first()->text(), QStringLiteral("OK"));
        QVERIFY(labelTexts(card).contains(QStringLiteral("Something Went Wrong")));
        card->buttons().first()->click();
        QTRY_VERIFY(!members->controller()->actionErrorMessage());

        // The add row's failure line, shown when the language changes.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        // The random id makes sure that no account matches, so the add is bound to fail at the
        // backend.
        members->controller()->setAddInput(QStringLiteral("nobody-at-all-") + QUuid::createUuid().toString(QUuid::Id128));
        members->controller()->addMember();
        QTRY_COMPARE_WITH_TIMEOUT(members->addHint()->text(), QStringLiteral("添加失败：找不到该用户或无权限"), 20000);
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // The same failure has to be worded again without a second attempt, so the sheet can't
        // simply keep the text it showed first.
        QTRY_COMPARE(members->addHint()->text(), QStringLiteral("Couldn't add: no such user, or no permission"));
    }

    // The members sheet's removal question and the settings sheet's
    // dissolve question follow a language chosen while they show: title,
    // message and buttons; a button then does what its new words say.
    void confirmationsFollowTheLanguage()
    {
        Window w;
        auto *members = new TeamMembersSheet(ctx(m_o, m_so), teamIn(m_so), {});
        w.present(members);
        w.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        TeamMember *beta = rowFor(members, m_m) ? rowFor(members, m_m)->member() : nullptr;
        QVERIFY(beta);
        // Asks through the controller, which leads to the same question as the entry in the more
        // popover.
        members->controller()->requestRemove(beta);
        QTRY_COMPARE(w.presenter->stack().size(), 2);
        // This pointer is used again after the language has changed: the card on show must change
        // its own words, not give way to a new card.
        auto *card = qobject_cast<ui::AlertCard *>(w.presenter->stack().last().content);
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("移除成员？"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Remove Member?"));
        QCOMPARE(card->buttons().last()->text(), QStringLiteral("Remove “ßeta”"));
        // 移出 is part of the Chinese message. Its absence shows that the message was reworded,
        // without tying the test to the English sentence.
        QVERIFY2(!card->message().contains(QStringLiteral("移出")), qPrintable(card->message()));
        card->buttons().first()->click(); // Cancel
        QTRY_VERIFY(!members->controller()->removeTarget());
        QTRY_COMPARE(w.presenter->stack().size(), 1);

        // The second half begins with Chinese texts again, so the language goes back before its
        // sheet is built.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Window w2;
        auto *settings = new TeamSettingsSheet(teamIn(m_so), ctx(m_o, m_so), {}, {});
        w2.present(settings);
        w2.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w2.root));
        // For the owner this button dissolves the team, so it must ask first. The question is
        // cancelled below, and the last line makes sure the team is still live.
        settings->exitButton()->click();
        QTRY_COMPARE(w2.presenter->stack().size(), 2);
        card = qobject_cast<ui::AlertCard *>(w2.presenter->stack().last().content);
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("解散团队？"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Dissolve Team?"));
        QCOMPARE(card->buttons().last()->text(), QStringLiteral("Dissolve"));
        QVERIFY2(!card->message().contains(QStringLiteral("团队")), qPrintable(card->message()));
        card->buttons().first()->click(); // Cancel
        QTRY_COMPARE(w2.presenter->stack().size(), 1);
        QVERIFY(teamIn(m_so) && teamIn(m_so)->isLive());
    }

    // The failures the team sheets show follow a language chosen while they
    // show: the members sheet's alert, the settings sheet's and the
    // create-team sheet's red lines (a backend's refusal, a picture that
    // cannot be read). They kept the words they were first shown in.
    void failuresFollowTheLanguage()
    {
        // The members sheet: a transfer to a member this device no longer
        // holds (a store of its own, the member taken out of it).
        TestStore own;
        // Fills a store used by this test alone, so that taking a member out of it doesn't touch
        // the owner's shared store.
        await(TeamSync::pullTeams(ctx(m_o, own), false));
        Window w;
        auto *members = new TeamMembersSheet(ctx(m_o, own), teamIn(own), {});
        w.present(members);
        w.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        TeamMember *beta = rowFor(members, m_m) ? rowFor(members, m_m)->member() : nullptr;
        QVERIFY(beta);
        members->controller()->requestTransfer(beta);
        QTRY_COMPARE(w.presenter->stack().size(), 2);
        // The member goes while the question is already on show, so the confirmation finds nobody
        // to transfer to. The pointer must not be used after this line.
        own->remove(beta);
        members->controller()->confirmTransfer();
        QTRY_COMPARE(w.presenter->stack().size(), 2); // the confirmation goes, the failure comes
        auto *card = qobject_cast<ui::AlertCard *>(w.presenter->stack().last().content);
        // The stack has two entries both with the question and with the failure, so its size can't
        // tell them apart. The card is therefore fetched again at each try until it carries the
        // failure's message.
        QTRY_VERIFY((card = qobject_cast<ui::AlertCard *>(w.presenter->stack().last().content))
                    && card->message() == QStringLiteral("目标用户已不在团队中，请刷新成员列表后重试。"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Something Went Wrong"));
        QVERIFY2(!card->message().contains(QStringLiteral("目标用户")), qPrintable(card->message()));
        // The controller's message must have changed language too, and the card must show exactly
        // that one.
        QCOMPARE(card->message(), *members->controller()->actionErrorMessage());
        card->buttons().first()->click();
        QTRY_VERIFY(!members->controller()->actionErrorMessage());
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);

        // The settings sheet of an admin: dissolving is refused by the
        // backend; then a picture that cannot be read.
        Window w2;
        auto *settings = new TeamSettingsSheet(teamIn(m_sa), ctx(m_a, m_sa), {}, {});
        w2.present(settings);
        w2.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w2.root));
        // Calls the controller directly, since an admin's exit button only offers to leave. The
        // backend refuses, and the team must still be in the admin's store at the end of this
        // part.
        settings->controller()->dissolve();
        QTRY_VERIFY_WITH_TIMEOUT(settings->controller()->errorMessage().has_value(), 20000);
        // Only the start is compared, because the reason after the colon depends on the backend's
        // answer.
        QVERIFY(settings->errorLabel()->text().startsWith(QStringLiteral("解散失败：")));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_VERIFY2(settings->errorLabel()->text().startsWith(QStringLiteral("Couldn't dissolve the team: ")),
                     qPrintable(settings->errorLabel()->text()));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        // A null image stands for a picture that can't be read. It is turned down before any
        // upload, so the new message is there at once, in place of the one from the backend.
        settings->controller()->uploadCropped(QImage());
        QCOMPARE(settings->errorLabel()->text(), QStringLiteral("无法读取所选图片。"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(settings->errorLabel()->text(), QStringLiteral("The chosen picture can't be read."));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QVERIFY(teamIn(m_sa));

        // The create-team sheet: a file that is no picture.
        Window w3;
        auto *create = new CreateTeamSheet(ctx(m_o, m_so), {}, {});
        w3.present(create);
        w3.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w3.root));
        const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
        {
            // The inner block closes the file, so its content is on the disk before the drop reads
            // it.
            QFile f(text);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        }
        dropFile(create->avatarPicker(), text);
        QCOMPARE(create->errorText(), QStringLiteral("无法读取所选图片。"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(create->errorText(), QStringLiteral("The chosen picture can't be read."));
        // errorText() gives the sheet's message; the labels show whether the line the user sees
        // was redrawn with it.
        const auto labelTexts = [create] {
            QStringList texts;
            for (QLabel *l : create->findChildren<QLabel *>())
                texts << l->text();
            return texts;
        };
        QTRY_VERIFY2(labelTexts().contains(QStringLiteral("The chosen picture can't be read.")),
                     qPrintable(labelTexts().join(u'|')));
    }

    // Two appearances by three languages make six rows. The language travels as a plain int and is
    // turned back into the enum in look().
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
        // Both settings come before the first window, so every sheet is built with them from the
        // start; the suffix made from them keeps the six runs' pictures apart. cleanup() resets
        // both after each row.
        Theme::setAppearanceSetting(appearance);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        const QString suffix = appearance + u'-' + foundation::localization::resolvedCode();
        {
            Window w;
            auto *sheet = new TeamMembersSheet(ctx(m_o, m_so), teamIn(m_so), {});
            w.present(sheet);
            w.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.root));
            // Without this wait the picture could show the sheet before its invite link has
            // arrived. The role menu is then opened so that it is in the picture too.
            QTRY_VERIFY_WITH_TIMEOUT(sheet->controller()->inviteURL().has_value(), 20000);
            sheet->addRoleDropdown()->click();
            save(&w.root, QStringLiteral("members-") + suffix);
        }
        // Goes through the form the owner can edit and the one a member can only read. The list
        // holds pointers, so the shared accounts and stores are used and not copied.
        for (const auto &[user, store, role] : {std::tuple{&m_o, &m_so, "owner"}, {&m_m, &m_sm, "member"}}) {
            Window w;
            auto *sheet = new TeamSettingsSheet(teamIn(*store), ctx(*user, *store), {}, {});
            w.present(sheet);
            w.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.root));
            save(&w.root, QStringLiteral("settings-%1-").arg(QLatin1String(role)) + suffix);
        }
        {
            Window w;
            auto *sheet = new CreateTeamSheet(ctx(m_o, m_so), {}, {});
            w.present(sheet);
            w.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.root));
            save(&w.root, QStringLiteral("create-") + suffix);
        }
        {
            // A smaller window for the crop view alone. The picture is twice as wide as it is
            // high, so it overhangs at the sides, and the two empty arguments leave its buttons
            // without effect here.
            Window w(QSize(560, 560));
            QImage picture(2000, 1000, QImage::Format_RGB32);
            picture.fill(QColor(200, 180, 150));
            auto *crop = new media::AvatarCropView(picture, {}, {});
            w.present(crop);
            w.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.root));
            save(&w.root, QStringLiteral("crop-") + suffix);
        }
    }
};

// Supplies main() with an application object that allows widgets, then runs the class. The include
// after it is needed because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestTeamSheets)
#include "tst_teamsheets.moc"
