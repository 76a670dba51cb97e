// Sheets whose work ends after the window has gone (KORVANA_TEST_NEEDS_BACKEND):
// the user starts something in a sheet, signs out while its answer is on its
// way, and the answer then arrives. The window that presented the sheet is
// gone: nothing is asked of it (the report went to a deleted controller),
// and the application goes on.
// - Join by link: a team invite is accepted; no workspace choice is written
//   for whoever signs in next.
// - Project permission: a visibility change is refused; nobody is told in a
//   window that is gone.
// - Teams: a new team is created, a team is dissolved; the window that would
//   have been told (which team shows, which is gone) is not asked.

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include "app/MainWindowHarness.h"
#include "cloudsync/RelayTestUtil.h"

#include "backend/client/BackendTransport.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/ProjectEnums.h"
#include "model/Team.h"
#include "projects/JoinProjectController.h"
#include "projects/ProjectSheetController.h"
#include "projects/widgets/ProjectSheets.h"
#include "teams/CreateTeamController.h"
#include "teams/TeamSettingsController.h"
#include "teams/widgets/TeamSheets.h"
#include "window/widgets/RootView.h"

using apptest::MainWindowHarness;

class TestSheetsAfterSignOut : public QObject
{
    Q_OBJECT

    std::unique_ptr<synctest::Relay> m_relay;

    // Signs out while the answer of `procedure` waits at the relay (the
    // window, its sheets and controllers go), then lets it end - answered,
    // or refused when `cut` breaks the connection - and the work ends with
    // nobody left to tell.
    void signOutThenEnd(MainWindowHarness &h, const QString &procedure, bool cut = false)
    {
        QPointer<window::RootView> root(h.root());
        backendtest::await(h.auth->signOut());
        QTRY_VERIFY(!root);
        bool answered = false;
        QObject seen;
        connect(apptest::sharedClient()->transport()->network(), &QNetworkAccessManager::finished, &seen,
                [&answered, procedure](QNetworkReply *reply) {
                    if (reply->url().path().endsWith(procedure))
                        answered = true;
                });
        if (cut)
            m_relay->setDown(true);
        else
            m_relay->releaseAnswers();
        QTRY_VERIFY(answered);
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        m_relay->setDown(false);
    }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_relay = std::make_unique<synctest::Relay>(QUrl(backendtest::api()));
        apptest::sharedApiUrl() = m_relay->url();
    }

    void teamJoinAnsweredAfterSignOut()
    {
        // Someone else's team and its invite link.
        QObject owner;
        backend::client::BackendClient *inviter = backendtest::makeClient(&owner);
        backendtest::createUser(inviter, backendtest::uniqueEmail("inviter"), QStringLiteral("secret-123"));
        const QString teamId =
            backendtest::await(inviter->rest()->rpc(QStringLiteral("create_team"),
                                                    QJsonObject{{QStringLiteral("p_name"), QStringLiteral("夜班组")}}))
                .toString();
        QVERIFY(!teamId.isEmpty());
        const QJsonValue invite = backendtest::await(inviter->rest()->rpc(
            QStringLiteral("create_team_invite"), QJsonObject{{QStringLiteral("p_team_id"), teamId}}));
        const QString token = invite.toArray().at(0).toObject().value(QLatin1String("token")).toString();
        QVERIFY(!token.isEmpty());

        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        const QString activeKey = QStringLiteral("mac.activeTeamID");
        QCOMPARE(foundation::Settings::instance().stringValue(activeKey).value_or(QString()), QString());

        h.controller()->setShowJoinProject(true);
        projects::JoinProjectSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = apptest::findShown<projects::JoinProjectSheet>()));
        projects::JoinProjectController *join = sheet->controller();

        // The accept reaches the backend; its answer waits.
        m_relay->holdAnswer(QStringLiteral("accept_team_invite"));
        join->setLinkText(backendtest::api() + QStringLiteral("/team-invite/") + token);
        join->join();
        QVERIFY(join->isWorking());
        QTRY_COMPARE(m_relay->answersArrived(), 1);

        // Signing out takes the window (sheet, controller) away; the answer
        // then arrives: the join is done on the backend, and nothing of it
        // reaches the window that is gone.
        signOutThenEnd(h, QStringLiteral("accept_team_invite"));
        QCOMPARE(foundation::Settings::instance().stringValue(activeKey).value_or(QString()), QString());
    }

    void refusedVisibilityAnsweredAfterSignOut()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        window::RootController *c = h.controller();
        const QUuid teamId = backendtest::await(
            cloudsync::TeamSync::createTeam(c->syncContext(), QStringLiteral("外景组"), model::PermissionLevel::canEdit));
        model::Project *p = h.project(QStringLiteral("外景"), {QStringLiteral("一")});
        QTRY_VERIFY_WITH_TIMEOUT(!p->needsSync(), 20000);
        backendtest::await(cloudsync::TeamSync::assignProjectToTeam(c->syncContext(), p, teamId));
        backendtest::await(c->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT(p->isTeamProject(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(model::withRemoteId<model::Team>(*h.store(), teamId).value(0), 20000);

        // "完成" with another visibility: the change reaches the backend,
        // its answer waits.
        c->setPermissionProject(p);
        projects::NewProjectSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = apptest::findShown<projects::NewProjectSheet>()));
        projects::ProjectSheetController *form = sheet->controller();
        QTRY_VERIFY(form->canChangeVisibility());
        m_relay->holdAnswer(QStringLiteral("set_project_team"));
        form->setVisibility(model::ProjectVisibility::restricted);
        form->save();
        QTRY_COMPARE(m_relay->answersArrived(), 1);

        // The connection breaks after the sign-out: the change is refused,
        // and nobody is told.
        signOutThenEnd(h, QStringLiteral("set_project_team"), true);
    }

    // A sheet of the teams whose work is answered after the sign-out.
    void teamWorkAnsweredAfterSignOut_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::newRow("create") << QStringLiteral("create_team");
        QTest::newRow("dissolve") << QStringLiteral("delete_team");
    }
    void teamWorkAnsweredAfterSignOut()
    {
        QFETCH(QString, procedure);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        window::RootController *c = h.controller();
        m_relay->holdAnswer(procedure);
        if (procedure == QLatin1String("create_team")) {
            c->setShowCreateTeam(true);
            teams::CreateTeamSheet *sheet = nullptr;
            QTRY_VERIFY((sheet = apptest::findShown<teams::CreateTeamSheet>()));
            sheet->controller()->setName(QStringLiteral("夜班组"));
            sheet->controller()->create();
        } else {
            const QUuid teamId = backendtest::await(cloudsync::TeamSync::createTeam(
                c->syncContext(), QStringLiteral("外景组"), model::PermissionLevel::canEdit));
            backendtest::await(c->refresh(true));
            QTRY_VERIFY_WITH_TIMEOUT(model::withRemoteId<model::Team>(*h.store(), teamId).value(0), 20000);
            c->setActiveTeamId(foundation::text::uuidText(teamId));
            QTRY_VERIFY(c->activeTeam());
            c->setShowTeamSettings(true);
            teams::TeamSettingsSheet *sheet = nullptr;
            QTRY_VERIFY((sheet = apptest::findShown<teams::TeamSettingsSheet>()));
            sheet->controller()->dissolve();
        }
        QTRY_COMPARE(m_relay->answersArrived(), 1);

        // The answer arrives after the sign-out: the work ends, and the
        // window that is gone hears nothing of it.
        signOutThenEnd(h, procedure);
    }
};

QTEST_MAIN(TestSheetsAfterSignOut)
#include "tst_sheetsaftersignout.moc"
