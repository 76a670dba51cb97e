// A join by link that ends after the window has gone (KORVANA_TEST_NEEDS_BACKEND):
// the user pastes a team invite, presses "加入", signs out while the accept
// is on its way, and its answer then arrives. The window that presented the
// sheet is gone: nothing is asked of it (the join's report went to a
// deleted controller), no workspace choice is written for whoever signs in
// next, and the application goes on.

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include "app/MainWindowHarness.h"
#include "cloudsync/RelayTestUtil.h"

#include "backend/client/BackendTransport.h"
#include "foundation/Settings.h"
#include "projects/JoinProjectController.h"
#include "projects/widgets/ProjectSheets.h"
#include "window/widgets/RootView.h"

using apptest::MainWindowHarness;

class TestJoinAfterSignOut : public QObject
{
    Q_OBJECT

    std::unique_ptr<synctest::Relay> m_relay;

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

        // Signing out takes the window (sheet, controller) away.
        QPointer<window::RootView> root(h.root());
        backendtest::await(h.auth->signOut());
        QTRY_VERIFY(!root);

        // The answer arrives: the join is done on the backend, and nothing
        // of it reaches the window that is gone.
        bool answered = false;
        QObject seen;
        connect(apptest::sharedClient()->transport()->network(), &QNetworkAccessManager::finished, &seen,
                [&answered](QNetworkReply *reply) {
                    if (reply->url().path().endsWith(QLatin1String("accept_team_invite")))
                        answered = true;
                });
        m_relay->releaseAnswers();
        QTRY_VERIFY(answered);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(foundation::Settings::instance().stringValue(activeKey).value_or(QString()), QString());
    }
};

QTEST_MAIN(TestJoinAfterSignOut)
#include "tst_joinaftersignout.moc"
