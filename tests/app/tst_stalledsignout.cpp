// "退出登录" while the backend does not answer (KORVANA_TEST_NEEDS_BACKEND):
// the window goes back to the sign-in screen at once and the session is gone
// from this machine; the backend still learns of the sign-out, and its late
// answer leaves alone the account that signed in meanwhile.

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTest>

#include "app/MainWindowHarness.h"
#include "cloudsync/RelayTestUtil.h"

#include "auth/widgets/AuthGate.h"
#include "backend/client/BackendTransport.h"
#include "backend/client/SessionStore.h"
#include "window/widgets/AccountMenu.h"
#include "window/widgets/RootView.h"
#include "window/widgets/Sidebar.h"

using apptest::MainWindowHarness;
using namespace backend::client;

class TestStalledSignOut : public QObject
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

    void signOutDoesNotWaitForTheBackend()
    {
        QObject owner;
        const QString other = backendtest::uniqueEmail("stalled-other");
        backendtest::createUser(backendtest::makeClient(&owner), other, apptest::kPassword);

        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        BackendClient *client = apptest::sharedClient();
        const BackendSession ended = *client->auth()->currentSession();

        // The backend takes the sign-out; its answer does not come.
        m_relay->holdAnswer(QStringLiteral("POST /auth/v1/logout"));
        QTest::mouseClick(h.root()->sidebar()->accountButton(), Qt::LeftButton);
        window::AccountMenuOverlay *menu = h.root()->accountMenu();
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu->signOutRow(), Qt::LeftButton);

        // The sign-in screen, and nothing of the session left here.
        QTRY_COMPARE(h.window->gate()->screen(), auth::AuthGate::Screen::Login);
        QVERIFY(!h.root());
        QVERIFY(!h.auth->isSignedIn());
        QVERIFY(!client->auth()->currentSession());
        QVERIFY(!backendtest::await(client->sessionStore()->load()));
        QVERIFY(!h.accounts->store());
        QTRY_COMPARE(m_relay->answersArrived(), 1);
        QCOMPARE(m_relay->count(QStringLiteral("POST /auth/v1/logout")), 1);

        // Another account signs in before the answer arrives, and keeps
        // its session when it does.
        backendtest::await(h.auth->signInWithPassword(other, apptest::kPassword));
        QVERIFY(!h.auth->error());
        QTRY_VERIFY(h.root());
        const QString otherToken = h.auth->session()->accessToken;
        bool answered = false;
        auto *network = client->transport()->findChild<QNetworkAccessManager *>();
        QVERIFY(network);
        connect(network, &QNetworkAccessManager::finished, this, [&answered](QNetworkReply *reply) {
            answered = answered || reply->url().path().endsWith(QLatin1String("/logout"));
        });
        m_relay->releaseAnswers();
        QTRY_VERIFY(answered);
        // Time for what follows the answer: a round trip through the relay.
        QCOMPARE(backendtest::rawRequest("GET", QUrl(m_relay->url() + QStringLiteral("/auth/v1/user")),
                                         otherToken.toUtf8()).status,
                 200);
        QVERIFY(h.root());
        QVERIFY(h.auth->isSignedIn());
        QCOMPARE(h.auth->session()->user.email.value_or(QString()), other);
        QVERIFY(client->auth()->currentSession());
        QCOMPARE(client->auth()->currentSession()->user.email.value_or(QString()), other);
        QVERIFY(backendtest::await(client->sessionStore()->load()));

        // The ended session is over on the backend too: its refresh token
        // no longer gives a session.
        const QJsonObject body{{QStringLiteral("refresh_token"), ended.refreshToken}};
        const backendtest::RawReply refresh = backendtest::rawRequest(
            "POST", QUrl(backendtest::api() + QStringLiteral("/auth/v1/token?grant_type=refresh_token")), QByteArray(),
            QJsonDocument(body).toJson(QJsonDocument::Compact));
        QCOMPARE(refresh.status, 400);
    }
};

QTEST_MAIN(TestStalledSignOut)
#include "tst_stalledsignout.moc"
