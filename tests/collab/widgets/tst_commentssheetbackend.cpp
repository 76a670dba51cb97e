// The comments sheet against the local backend: a shot with comments of
// two members (one with a mention, one with markup that stays text) loads
// into rows, the owner's own row is marked, and a post from the composer
// appears after the reload. Rendered in light and dark for a look. An open
// sheet follows another member's comment and deletion when the window
// posts "kvRefresh" (as it does after the change feed brought them), and a
// reload that cannot reach the backend keeps the comments shown. A post
// the backend refuses comes back to the box, ahead of what was typed on
// while it was on its way. The mentions and avatars of an open sheet
// follow a renamed member and a changed picture, and the rows' times move
// on while it stays open.
// KORVANA_TEST_NEEDS_BACKEND

#include "support/InspectionImage.h"
#include "support/BackendTestUtil.h"

#include "cloudsync/ShotCommentSync.h"
#include "collab/widgets/CommentsSheet.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/NotificationBus.h"
#include "media/widgets/AvatarImage.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "ui/controls/TextEditor.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHoverEvent>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace backendtest;

// Tests that open a real CommentsSheet on model objects built in memory, whose remote ids match
// rows just created on a local backend. The backend side is set up through signed-in clients, and
// the sheet is then driven either from its own controls or by changes another client makes behind
// its back. Answers arrive later through the event loop, so checks that depend on a load poll for
// up to 20 seconds. Tests use fresh users and random ids and so do not meet one another's rows.
// Language, theme and the time refresh interval are shared by the whole process, so a test sets
// what its checks rely on.
class TestCommentsSheetBackend : public QObject
{
    Q_OBJECT

    struct SharedShot
    {
        // The order of these fields matters: sharedShot fills the struct by position, and the
        // tests take it apart with structured bindings, also by position. Swapping two fields of
        // the same type would still compile and would exchange owner and crew.
        BackendClient *owner;
        QUuid ownerId;
        BackendClient *crew;
        QUuid crewId;
        // Kept as text without braces, the form the JSON bodies and filters need. Tests turn it
        // back into a QUuid for the model's remote id.
        QString projectId;
        QUuid shotId;
    };

    // An owner's project on the backend with one shot, and a crew member
    // who may view it.
    SharedShot sharedShot(const QString &tag, const QString &projectName, const QString &shotNumber)
    {
        // The two user ids stay null here and are filled in once the accounts exist.
        SharedShot a{makeClient(this), {}, makeClient(this), {}, QUuid::createUuid().toString(QUuid::WithoutBraces),
                     QUuid::createUuid()};
        // qPrintable points into a temporary string that lives until the end of this statement, so
        // the address has to be built inside the call and not kept in a pointer beforehand.
        a.ownerId = createUser(a.owner, uniqueEmail(qPrintable(tag + QStringLiteral("-owner"))),
                               QStringLiteral("secret-123"))
                        .user.id;
        a.crewId = createUser(a.crew, uniqueEmail(qPrintable(tag + QStringLiteral("-crew"))),
                              QStringLiteral("secret-123"))
                       .user.id;
        // The project goes in first because the membership and the shot both refer to its id. Each
        // insert is awaited before the next one starts.
        await(a.owner->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", a.projectId}, {"name", projectName}, {"type", "film"}})
                  .execute());
        // The crew member begins as a viewer. The test of changing rights starts from this row and
        // later raises it to editor.
        await(a.owner->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", a.projectId}, {"user_id", a.crewId.toString(QUuid::WithoutBraces)},
                                      {"permission", "viewer"}, {"display_name", "Crew"}})
                  .execute());
        await(a.owner->from(QStringLiteral("shots"))
                  .insert(QJsonObject{{"id", a.shotId.toString(QUuid::WithoutBraces)}, {"project_id", a.projectId},
                                      {"shot_number", shotNumber}})
                  .execute());
        return a;
    }

private Q_SLOTS:
    // Opens three sheets one after another on the same shot: two for the pictures in light and
    // dark, and a third that posts. The comments are put on the backend beforehand, so the first
    // load already has two rows to show.
    void loadPostAndLook()
    {
        if (testsupport::backendFixture().isEmpty())
            QSKIP("no backend fixture");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        BackendClient *owner = makeClient(this);
        const QUuid ownerId = createUser(owner, uniqueEmail("sheet-owner"), QStringLiteral("secret-123")).user.id;
        BackendClient *crew = makeClient(this);
        const QUuid crewId = createUser(crew, uniqueEmail("sheet-crew"), QStringLiteral("secret-123")).user.id;
        // The names set here are the same as those given to the model's memberships further down,
        // so the accessible name expected later does not depend on which of the two the sheet
        // reads.
        for (const auto &[client, id, name] : {std::tuple{owner, ownerId, QStringLiteral("导演小林")},
                                               std::tuple{crew, crewId, QStringLiteral("Crew Lead")}})
            await(client->from(QStringLiteral("profiles")).update({{"display_name", name}})
                      .eq(QStringLiteral("id"), id.toString(QUuid::WithoutBraces)).execute());
        // The ids are chosen here and not by the backend, so that the inserted rows and the model
        // objects can be given the same ones.
        const QUuid projectId = QUuid::createUuid();
        const QUuid shotId = QUuid::createUuid();
        await(owner->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", projectId.toString(QUuid::WithoutBraces)}, {"name", "春日短片"}, {"type", "film"}})
                  .execute());
        await(owner->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", projectId.toString(QUuid::WithoutBraces)},
                                      {"user_id", crewId.toString(QUuid::WithoutBraces)}, {"permission", "editor"},
                                      {"display_name", "Crew Lead"}})
                  .execute());
        await(owner->from(QStringLiteral("shots"))
                  .insert(QJsonObject{{"id", shotId.toString(QUuid::WithoutBraces)},
                                      {"project_id", projectId.toString(QUuid::WithoutBraces)}, {"shot_number", "12"}})
                  .execute());
        // Posts straight through the backend call, without the composer. The mention list is sent
        // empty, so an @ name in the body is there as plain text.
        const auto post = [&](BackendClient *c, const QString &body) {
            await(c->rpc(QStringLiteral("add_shot_comment"),
                         QJsonObject{{"p_shot_id", shotId.toString(QUuid::WithoutBraces)}, {"p_body", body},
                                     {"p_mentions", QJsonArray()}}));
        };
        // Posted in this order on purpose: the checks below expect the crew's comment at row 0 and
        // the owner's at row 1.
        post(crew, QStringLiteral("灯位再往左一点，@导演小林 你看可以吗？"));
        // Carries both markup and a line break. The accessible name is later compared with the
        // tags and the break still in it, so a row that interpreted the markup would fail.
        post(owner, QStringLiteral("<b>可以</b>，就这样。\n第二行也留着。"));

        model::Project project(QStringLiteral("春日短片"), model::ProjectType::film, model::ProjectOrientation::landscape,
                               QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        project.setRemoteId(projectId);
        // The model side uses upper-case user ids while QUuid::toString gives lower case. The
        // owner id, the memberships and the user id handed to the sheet are all converted the same
        // way so that they compare equal as strings.
        project.setOwnerId(ownerId.toString(QUuid::WithoutBraces).toUpper());
        // Made with new and deleted at the end of the test, while the project it is attached to
        // still exists.
        auto *member = new model::Membership(QUuid::createUuid(), crewId.toString(QUuid::WithoutBraces).toUpper(),
                                             QStringLiteral("Crew Lead"), std::nullopt, model::RoleTag::gaffer, std::nullopt,
                                             model::PermissionLevel::canEdit, QDateTime());
        member->setProject(&project);
        auto *ownerMember = new model::Membership(QUuid::createUuid(), ownerId.toString(QUuid::WithoutBraces).toUpper(),
                                                  QStringLiteral("导演小林"), std::nullopt, model::RoleTag::director,
                                                  std::nullopt, model::PermissionLevel::projectAdmin, QDateTime());
        ownerMember->setProject(&project);
        model::Shot shot({.order = 1, .shotNumber = QStringLiteral("12")});
        // The remote id ties this local shot to the row inserted above.
        shot.setRemoteId(shotId);
        shot.setProject(&project);

        cloudsync::ShotCommentSync service(owner);
        for (const char *appearance : {"light", "dark"}) {
            // Set before the sheet is built, so that the sheet is created and drawn under the
            // appearance it is saved with.
            ui::Theme::setAppearanceSetting(QString::fromLatin1(appearance));
            // The last argument bundles the service with optional hooks. The empty second entry is
            // the clock, which the test of moving times fills in; a third entry, used by the
            // rights test, supplies the user's permission.
            collab::CommentsSheet sheet(&shot, &project, ownerId.toString(QUuid::WithoutBraces).toUpper(), {&service, {}});
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 2, 20000);
            QCOMPARE(sheet.countText(), QStringLiteral("2"));
            QCOMPARE(sheet.commentRows().at(1)->accessibleName(),
                     QStringLiteral("导演小林: <b>可以</b>，就这样。\n第二行也留着。"));
            // The heights are whole pixels, so this means at least as tall: with a first row of
            // 40, the second passes from 40 upwards and fails at 39.
            QVERIFY(sheet.commentRows().at(1)->height() > sheet.commentRows().at(0)->height() - 1);
            // Ends in an unfinished mention, the beginning of "Crew Lead", so the saved picture
            // shows the composer in the middle of typing a name. The draft is emptied again after
            // the picture is taken.
            sheet.controller()->setDraft(QStringLiteral("收到 @Cr"));
            testsupport::saveInspection(sheet.grab(), QLatin1Char('/') + QStringLiteral("comments-backend-%1.png").arg(QLatin1String(appearance)));
            sheet.controller()->setDraft(QString());
        }
        // The appearance setting outlasts the loop, which ends on dark, so it is put back for the
        // sheet below and the tests that follow.
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
        collab::CommentsSheet sheet(&shot, &project, ownerId.toString(QUuid::WithoutBraces).toUpper(), {&service, {}});
        sheet.show();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 2, 20000);
        sheet.controller()->setDraft(QStringLiteral("第三条"));
        // Setting the draft through the controller must also reach the button, otherwise the click
        // below would do nothing.
        QVERIFY(sheet.sendButton()->isEnabled());
        QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 3, 20000);
        // A post that succeeded leaves nothing in the composer, in contrast to the refused post in
        // the last test.
        QCOMPARE(sheet.controller()->draft(), QString());
        delete member;
        delete ownerMember;
    }

    // The rows' times move on while the sheet stays open.
    void timesMoveOnWhileOpen()
    {
        if (testsupport::backendFixture().isEmpty())
            QSKIP("no backend fixture");
        // The expected times below are Simplified Chinese texts, so the language has to be fixed
        // first.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        const auto [owner, ownerId, crew, crewId, projectId, shotId] =
            sharedShot(QStringLiteral("times"), QStringLiteral("晨光"), QStringLiteral("2"));
        await(crew->rpc(QStringLiteral("add_shot_comment"),
                        QJsonObject{{"p_shot_id", shotId.toString(QUuid::WithoutBraces)}, {"p_body", "第一条"},
                                    {"p_mentions", QJsonArray()}}));
        model::Project project(QStringLiteral("晨光"), model::ProjectType::film, model::ProjectOrientation::landscape,
                               QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        project.setRemoteId(QUuid::fromString(projectId));
        model::Shot shot({.order = 1, .shotNumber = QStringLiteral("2")});
        shot.setRemoteId(shotId);
        shot.setProject(&project);
        cloudsync::ShotCommentSync service(owner);
        // The sheet's clock reads this variable by reference, so the test can move time on by
        // assigning to it. It is declared before the sheet and therefore outlives it.
        QDateTime now = QDateTime::currentDateTime();
        // A static setting, made before the sheet exists. At 20 ms a refresh falls well within the
        // default waiting time of QTRY_COMPARE.
        collab::CommentsSheet::setTimeRefreshMs(20);
        collab::CommentsSheet sheet(&shot, &project, ownerId.toString(QUuid::WithoutBraces).toUpper(),
                                    {&service, [&now] { return now; }});
        sheet.show();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 1, 20000);
        QCOMPARE(sheet.commentRows().first()->accessibleDescription(), QStringLiteral("刚刚"));
        // Moves the clock on by 305 seconds: five full minutes, plus five seconds to absorb a
        // small difference between the backend's time and the local clock. Nothing is reloaded, so
        // the new text has to come from the sheet's own refresh.
        now = now.addSecs(5 * 60 + 5);
        QTRY_COMPARE(sheet.commentRows().first()->accessibleDescription(), QStringLiteral("5 分钟前"));
        // The interval is shared by later sheets too, so it does not stay at 20 ms.
        collab::CommentsSheet::setTimeRefreshMs(30000);
    }

    // Uses two sheets in turn. The first has a working service and ends with one comment loaded;
    // the second is given a service that cannot connect and must begin and end with that same
    // comment.
    void followsOthersAndKeepsListOffline()
    {
        if (testsupport::backendFixture().isEmpty())
            QSKIP("no backend fixture");
        const auto [owner, ownerId, crew, crewId, projectId, shotId] =
            sharedShot(QStringLiteral("live"), QStringLiteral("夜景"), QStringLiteral("4"));
        // The bindings are copied into named captures because C++17 does not let a lambda capture
        // structured bindings directly. The call's result is returned as text: it is the id of the
        // new comment, needed to delete it later.
        const auto post = [crew = crew, shotId = shotId](const QString &body) {
            return await(crew->rpc(QStringLiteral("add_shot_comment"),
                                   QJsonObject{{"p_shot_id", shotId.toString(QUuid::WithoutBraces)}, {"p_body", body},
                                               {"p_mentions", QJsonArray()}}))
                .toString();
        };
        post(QStringLiteral("第一条"));

        model::Project project(QStringLiteral("夜景"), model::ProjectType::film, model::ProjectOrientation::landscape,
                               QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        project.setRemoteId(QUuid::fromString(projectId));
        model::Shot shot({.order = 1, .shotNumber = QStringLiteral("4")});
        shot.setRemoteId(shotId);
        shot.setProject(&project);
        const QString me = ownerId.toString(QUuid::WithoutBraces).toUpper();
        cloudsync::ShotCommentSync service(owner);
        const auto kvRefresh = [] {
            foundation::NotificationBus::instance().post(QString::fromLatin1(foundation::notes::kvRefresh));
        };
        {
            collab::CommentsSheet sheet(&shot, &project, me, {&service, {}});
            sheet.show();
            QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 1, 20000);
            // Another member comments, then deletes it again.
            const QString second = post(QStringLiteral("第二条"));
            // Sent after the post has been answered, so the reload it sets off finds the new row
            // on the backend.
            kvRefresh();
            QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 2, 20000);
            QCOMPARE(sheet.countText(), QStringLiteral("2"));
            // Deleted by the crew client, which also wrote the comment, so the owner's sheet
            // learns of it only through the refresh.
            await(crew->rpc(QStringLiteral("delete_shot_comment"), QJsonObject{{"p_id", second}}));
            kvRefresh();
            QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 1, 20000);
        }

        // No backend to reach: what was shown stays.
        BackendConfig unreachable;
        // Nothing is expected to listen on port 1 of this machine, so requests fail without
        // leaving it.
        unreachable.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
        unreachable.publicKey = anon();
        unreachable.memoryOnlySession = true;
        BackendClient offline(unreachable);
        cloudsync::ShotCommentSync offlineService(&offline);
        collab::CommentsSheet sheet(&shot, &project, me, {&offlineService, {}});
        // Set up before the sheet is shown, so that changes signalled while loading starts are
        // recorded too.
        QSignalSpy changed(sheet.controller(), &collab::CommentsController::changed);
        sheet.show();
        // A plain compare, not a polling one: the row has to be there as soon as the sheet is
        // shown. With this service it cannot have come from the network, so it comes from what the
        // first sheet loaded.
        QCOMPARE(sheet.commentRows().size(), 1);
        // Waits for at least one change and for loading to be over. Checking isLoading alone could
        // pass before the attempt had begun, and the compares below would then say nothing about a
        // failed load.
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty() && !sheet.controller()->isLoading(), 20000);
        QCOMPARE(sheet.commentRows().size(), 1);
        QCOMPARE(sheet.countText(), QStringLiteral("1"));
    }

    // The user's rights change while the sheet is open (another manager
    // made them an editor): the hover "删除" on another member's comment
    // shows from then on, and deletes it.
    void hoverDeleteFollowsTheRights()
    {
        if (testsupport::backendFixture().isEmpty())
            QSKIP("no backend fixture");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        const auto [owner, ownerId, crew, crewId, projectId, shotId] =
            sharedShot(QStringLiteral("rights"), QStringLiteral("晨光"), QStringLiteral("7"));
        // Written by the owner while the sheet below belongs to the crew member, so deleting it
        // takes more than being its author.
        await(owner->rpc(QStringLiteral("add_shot_comment"),
                         QJsonObject{{"p_shot_id", shotId.toString(QUuid::WithoutBraces)}, {"p_body", "机位再高一点"},
                                     {"p_mentions", QJsonArray()}}));

        model::Project project(QStringLiteral("晨光"), model::ProjectType::film, model::ProjectOrientation::landscape,
                               QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        project.setRemoteId(QUuid::fromString(projectId));
        project.setOwnerId(ownerId.toString(QUuid::WithoutBraces).toUpper());
        model::Shot shot({.order = 1, .shotNumber = QStringLiteral("7")});
        shot.setRemoteId(shotId);
        shot.setProject(&project);
        cloudsync::ShotCommentSync service(crew);
        // The sheet asks for the level through a lambda that holds a reference to this variable.
        // Assigning to it changes the answer, and permissionChanged tells the controller to take
        // notice.
        model::PermissionLevel level = model::PermissionLevel::viewOnly;
        collab::CommentsSheet sheet(&shot, &project, crewId.toString(QUuid::WithoutBraces).toUpper(),
                                    {&service, {}, [&level] { return level; }});
        sheet.resize(sheet.sizeHint());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 1, 20000);
        // A copy of the comment's data, not a reference into the list, so it stays usable after
        // the controller's list changes.
        const auto comment = sheet.controller()->visibleComments().first();
        // The pointer over the row, and the row drawn.
        const auto hover = [&] {
            QWidget *row = sheet.commentRows().first();
            const QPointF at(row->width() / 2.0, row->height() / 2.0);
            QHoverEvent enter(QEvent::HoverEnter, at, row->mapToGlobal(at), QPointF(-1, -1));
            QApplication::sendEvent(row, &enter);
            (void)row->grab();
            return row;
        };
        hover();
        // With view rights the hovered row offers nothing to click. This is the starting point the
        // later checks are measured against.
        QVERIFY(sheet.hoverDeleteArea(comment).isEmpty());

        // The backend's own record is raised before the local level, so both sides agree on the
        // rights by the time the deletion is sent.
        await(owner->from(QStringLiteral("memberships"))
                  .update({{"permission", "editor"}})
                  .eq(QStringLiteral("project_id"), projectId)
                  .eq(QStringLiteral("user_id"), crewId.toString(QUuid::WithoutBraces))
                  .execute());
        level = model::PermissionLevel::canEdit;
        sheet.controller()->permissionChanged();
        // Hovered and painted again, because the area is wanted as it stands under the new level.
        QWidget *row = hover();
        const QRectF area = sheet.hoverDeleteArea(comment);
        QVERIFY(!area.isEmpty());
        // The area is in the row's own coordinates, so its centre can be passed to a click on the
        // row as it is.
        QTest::mouseClick(row, Qt::LeftButton, {}, area.center().toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 0, 20000);
        // Asks the table itself through the owner's client, which shows that the comment was
        // deleted on the backend and did not merely vanish from the sheet.
        QVERIFY(await(owner->from(QStringLiteral("shot_comments")).select(QStringLiteral("id"))
                          .eq(QStringLiteral("shot_id"), shotId.toString(QUuid::WithoutBraces)).execute())
                    .toArray().isEmpty());

        // Rights taken away again: the row no longer offers it.
        await(owner->rpc(QStringLiteral("add_shot_comment"),
                         QJsonObject{{"p_shot_id", shotId.toString(QUuid::WithoutBraces)}, {"p_body", "再看一遍"},
                                     {"p_mentions", QJsonArray()}}));
        // Reloads directly through the controller, without the notification the other tests use.
        sheet.controller()->load();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 1, 20000);
        // Taken again because the earlier comment is gone; its copy would not match the new row.
        const auto next = sheet.controller()->visibleComments().first();
        hover();
        // Confirms that the new row does offer deletion first, so that the empty area at the end
        // can be put down to the lowered level. The membership on the backend stays at editor;
        // only the local answer changes.
        QVERIFY(!sheet.hoverDeleteArea(next).isEmpty());
        level = model::PermissionLevel::viewOnly;
        sheet.controller()->permissionChanged();
        hover();
        QVERIFY(sheet.hoverDeleteArea(next).isEmpty());
    }

    // While the sheet is open, a member is renamed (a pull brings the new
    // name) and another changes their picture (the sheet reloads after the
    // window's "kvRefresh"): the mentions and the avatar follow, though the
    // comments themselves stay the same.
    void mentionsAndAvatarsFollowRenames()
    {
        if (testsupport::backendFixture().isEmpty())
            QSKIP("no backend fixture");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        const auto [owner, ownerId, crew, crewId, projectId, shotId] =
            sharedShot(QStringLiteral("renames"), QStringLiteral("片场"), QStringLiteral("3"));
        await(owner->rpc(QStringLiteral("add_shot_comment"),
                         QJsonObject{{"p_shot_id", shotId.toString(QUuid::WithoutBraces)}, {"p_body", "@Crew 看这里"},
                                     {"p_mentions", QJsonArray()}}));
        // This second comment is the one whose author changes picture; the first, from the owner,
        // carries the mention.
        await(crew->rpc(QStringLiteral("add_shot_comment"),
                        QJsonObject{{"p_shot_id", shotId.toString(QUuid::WithoutBraces)}, {"p_body", "收到"},
                                    {"p_mentions", QJsonArray()}}));

        model::Project project(QStringLiteral("片场"), model::ProjectType::film, model::ProjectOrientation::landscape,
                               QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        project.setRemoteId(QUuid::fromString(projectId));
        project.setOwnerId(ownerId.toString(QUuid::WithoutBraces).toUpper());
        // The name matches the "@Crew" in the first comment. No other membership is added to this
        // project, so the renames below decide alone what counts as a mention.
        model::Membership member(QUuid::createUuid(), crewId.toString(QUuid::WithoutBraces).toUpper(),
                                 QStringLiteral("Crew"), std::nullopt, model::RoleTag::gaffer, std::nullopt,
                                 model::PermissionLevel::viewOnly, QDateTime());
        member.setProject(&project);
        model::Shot shot({.order = 1, .shotNumber = QStringLiteral("3")});
        shot.setRemoteId(shotId);
        shot.setProject(&project);
        cloudsync::ShotCommentSync service(owner);
        collab::CommentsSheet sheet(&shot, &project, ownerId.toString(QUuid::WithoutBraces).toUpper(), {&service, {}});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QTRY_COMPARE_WITH_TIMEOUT(sheet.commentRows().size(), 2, 20000);
        // The bodies never change in this test, so these copies serve to find the same comments
        // after the sheet has been updated.
        const auto comments = sheet.controller()->visibleComments();
        QCOMPARE(sheet.mentionsShown(comments.at(0)), QStringList{QStringLiteral("@Crew")});

        // The text still reads "@Crew", but "@Cr" is its beginning, so the mention shrinks to the
        // part that matches the new name. No refresh is posted: the sheet has to notice the change
        // in the model.
        member.setDisplayName(QStringLiteral("Cr"));
        QTRY_COMPARE(sheet.mentionsShown(comments.at(0)), QStringList{QStringLiteral("@Cr")});
        // "@Gaffer" does not occur in the text, so no mention is left.
        member.setDisplayName(QStringLiteral("Gaffer"));
        QTRY_VERIFY(sheet.mentionsShown(comments.at(0)).isEmpty());

        // Finds the row by the end of its accessible name, which has the form "name: body", so the
        // author's name plays no part. The rows are searched afresh on each call. An empty
        // optional means an avatar without a picture, so a missing row returns the text "no row"
        // and cannot be mistaken for it.
        const auto avatarOf = [&](const collab::CommentsController::CommentRow &comment) -> std::optional<QString> {
            for (QWidget *row : sheet.commentRows())
                if (row->accessibleName().endsWith(comment.body))
                    if (auto *a = row->findChild<media::AvatarImage *>())
                        return a->path();
            return QStringLiteral("no row");
        };
        QCOMPARE(avatarOf(comments.at(1)), std::optional<QString>());
        // Just the path is written to the profile; no image is uploaded, and the check compares
        // paths, not pixels.
        const QString picture = crewId.toString(QUuid::WithoutBraces) + QStringLiteral("/face.png");
        await(crew->from(QStringLiteral("profiles"))
                  .update({{"avatar_path", picture}})
                  .eq(QStringLiteral("id"), crewId.toString(QUuid::WithoutBraces))
                  .execute());
        // The profile was changed on the backend alone, so without this notification the sheet
        // would have no cause to reload.
        foundation::NotificationBus::instance().post(QString::fromLatin1(foundation::notes::kvRefresh));
        QTRY_COMPARE_WITH_TIMEOUT(avatarOf(comments.at(1)), std::optional<QString>(picture), 20000);
    }

    void refusedPostComesBackWithWhatWasTypedSince()
    {
        if (testsupport::backendFixture().isEmpty())
            QSKIP("no backend fixture");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        BackendClient *owner = makeClient(this);
        const QUuid ownerId = createUser(owner, uniqueEmail("refused-owner"), QStringLiteral("secret-123")).user.id;
        // A shot of the local store that the backend does not have: the post
        // is refused.
        QTemporaryDir dir;
        // Declared after the temporary directory and so destroyed before it, which closes the
        // store before its file is removed.
        store::Store store;
        // The call returns something that tests as false when it succeeds, hence the negation;
        // save below works the same way.
        QVERIFY(!model::openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
        auto *project = new model::Project(QStringLiteral("雨夜"), model::ProjectType::film,
                                           model::ProjectOrientation::landscape, QString(), std::nullopt,
                                           QDateTime::currentDateTimeUtc());
        store.insert(project);
        // Gets no remote id and is never inserted on the backend, which is what makes the post
        // fail.
        auto *shot = new model::Shot({.order = 1, .shotNumber = QStringLiteral("9")});
        shot->setProject(project);
        store.insert(shot);
        QVERIFY(!store.save());

        cloudsync::ShotCommentSync service(owner);
        collab::CommentsSheet sheet(shot, project, ownerId.toString(QUuid::WithoutBraces).toUpper(), {&service, {}});
        // Must be listening before the click, as the outcome of the post is read from this
        // signal's argument.
        QSignalSpy sent(sheet.controller(), &collab::CommentsController::sent);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.editor()->setFocus();
        QTest::keyClicks(sheet.editor(), QStringLiteral("first"));
        QTest::mouseClick(sheet.sendButton(), Qt::LeftButton);
        // Checked without waiting: the box empties on the click itself, before the backend has
        // answered, which leaves room to type on.
        QCOMPARE(sheet.editor()->toPlainText(), QString());
        // Typed on into the box while the post is on its way.
        sheet.editor()->setFocus();
        QTest::keyClicks(sheet.editor(), QStringLiteral("second"));
        QVERIFY(sent.wait(20000));
        // The signal's first argument tells whether the post went through.
        QCOMPARE(sent.at(0).at(0).toBool(), false);
        // The refused text goes in front and a line break separates it from the newer text:
        // "first" and "second" become two lines. Controller and box are both checked, since they
        // must not drift apart.
        QCOMPARE(sheet.controller()->draft(), QStringLiteral("first\nsecond"));
        QCOMPARE(sheet.editor()->toPlainText(), QStringLiteral("first\nsecond"));
        // The restored text can be sent again straight away.
        QVERIFY(sheet.sendButton()->isEnabled());
    }
};

// Supplies main with an application object and runs the private slots. The moc include below is
// needed because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestCommentsSheetBackend)
#include "tst_commentssheetbackend.moc"
