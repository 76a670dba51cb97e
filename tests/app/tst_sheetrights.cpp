// The activity feed's and the comments sheet's actions go by the user's
// real rights in the project, team roles included
// (KORVANA_TEST_NEEDS_BACKEND): a member of the project's team without a
// membership of their own, in a window with the application's shot
// workspace, against the local backend.

#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include "app/KorvanaApp.h"
#include "app/MainWindowHarness.h"
#include "app/SecondWindow.h"

#include "cloudsync/ProjectSync.h"
#include "collab/ActivityFeed.h"
#include "collab/CommentsController.h"
#include "collab/widgets/ActivityView.h"
#include "collab/widgets/CommentsSheet.h"
#include "foundation/LanguagePreferences.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "workspace/ShotAreaController.h"

#include <algorithm>

using apptest::SecondWindow;
using backendtest::await;
using synctest::lower;

class TestSheetRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
    }

    // The team's owner deleted a shot and commented on another; the member
    // may restore the one and delete the other's comment exactly when the
    // team lets its members edit (as the backend allows).
    void teamMemberActsAsTheTeamAllows_data()
    {
        QTest::addColumn<QString>("teamPermission");
        QTest::addColumn<bool>("mayAct");
        QTest::newRow("team lets members edit") << QStringLiteral("editor") << true;
        QTest::newRow("team lets members view") << QStringLiteral("viewer") << false;
    }
    void teamMemberActsAsTheTeamAllows()
    {
        QFETCH(QString, teamPermission);
        QFETCH(bool, mayAct);
        const synctest::TestUser owner = synctest::newUser(this, "rights-owner", QStringLiteral("Owner"));
        SecondWindow member(synctest::newUser(this, "rights-member", QStringLiteral("Crew")));
        // The member's window is the only one here: its sync services are
        // plugged into each other as the application's are, so that its
        // project pulls end with the projects' shots (without, the shots
        // would come only as live changes, which a channel joined after the
        // owner wrote them never hears).
        app::wireSyncServices(*member.shots);
        const auto unwire = qScopeGuard([] { cloudsync::ProjectSync::setShotPulls({}); });

        const QString team = await(owner.client->rpc(QStringLiteral("create_team"),
                                                     {{QStringLiteral("p_name"), QStringLiteral("Crew")},
                                                      {QStringLiteral("p_default_permission"), teamPermission}}))
                                 .toString();
        QVERIFY(!team.isEmpty());
        await(owner.client->rpc(QStringLiteral("add_team_member"),
                                {{QStringLiteral("p_team_id"), team},
                                 {QStringLiteral("p_user_id"), lower(member.user.id())},
                                 {QStringLiteral("p_role_label"), QStringLiteral("other")},
                                 {QStringLiteral("p_team_role"), QStringLiteral("member")}}));
        const QUuid projectId = QUuid::createUuid();
        await(owner.client->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", lower(projectId)}, {"name", "Team demo"}, {"type", "film"},
                                      {"team_id", team}, {"visibility", "team"}})
                  .execute());
        const QUuid kept = QUuid::createUuid();
        const QUuid gone = QUuid::createUuid();
        for (const auto &[id, number] : {std::pair{kept, "1"}, std::pair{gone, "2"}})
            await(owner.client->from(QStringLiteral("shots"))
                      .insert(QJsonObject{{"id", lower(id)}, {"project_id", lower(projectId)}, {"order", 1},
                                          {"shot_number", number}, {"content", "画面"}})
                      .execute());
        await(owner.client->rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", lower(gone)}}));
        await(owner.client->rpc(QStringLiteral("add_shot_comment"),
                                QJsonObject{{"p_shot_id", lower(kept)}, {"p_body", "灯位再确认"}}));

        window::RootController *c = member.controller();
        await(c->refresh(true));
        model::Project *project = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((project = member.store.project(projectId)) && project->liveShots().size() == 1, 20000);
        c->openProject(project);
        auto *area = qobject_cast<workspace::ShotArea *>(member.view->detail()->current());
        QVERIFY(area);
        // The shot list holds the backend's answer.
        QTRY_VERIFY_WITH_TIMEOUT(area->controller()->syncedPermission().has_value(), 20000);
        QCOMPARE(area->controller()->canEdit(), mayAct);

        // The activity feed: "恢复" on the deleted shot.
        c->setShowActivity(true);
        collab::ActivityView *activity = nullptr;
        QTRY_VERIFY((activity = member.view->findChild<collab::ActivityView *>()));
        collab::ActivityFeed *feed = activity->feed();
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(feed->items().cbegin(), feed->items().cend(),
                                             [](const collab::ActItem &i) { return i.restoreEventID.has_value(); }),
                                 20000);
        QCOMPARE(feed->canEdit(), mayAct);
        c->setShowActivity(false);

        // The comments sheet: deleting the owner's comment.
        c->openComments(project->liveShots().first());
        collab::CommentsSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = member.view->findChild<collab::CommentsSheet *>()));
        collab::CommentsController *comments = sheet->controller();
        QTRY_COMPARE_WITH_TIMEOUT(comments->visibleComments().size(), 1, 20000);
        const collab::CommentsController::CommentRow comment = comments->visibleComments().first();
        QVERIFY(!comments->isOwn(comment));
        QCOMPARE(comments->mayDelete(comment), mayAct);
        QCOMPARE(comments->menuActions(comment).contains(collab::CommentsController::MenuAction::deleteComment), mayAct);
    }
};

QTEST_MAIN(TestSheetRights)
#include "tst_sheetrights.moc"
