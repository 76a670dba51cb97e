// Which screen shows, without widgets: loading, login, workspace (with the
// account's store opened), profile set-up, set-new-password, and a store that
// cannot be opened. Against the local backend (KORVANA_TEST_NEEDS_BACKEND).

#include "auth/AuthGateController.h"
#include "auth/PendingProfileSetup.h"
#include "auth/ProfileSetupController.h"
#include "auth/SetNewPasswordController.h"
#include "cloudsync/RelayTestUtil.h"
#include "backend/AuthService.h"
#include "backend/client/SessionStore.h"
#include "foundation/Settings.h"
#include "model/AccountStore.h"
#include "support/BackendTestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace auth;
using namespace backend;
using namespace backendtest;
using namespace foundation;
using namespace model;

using Screen = AuthGateController::Screen;

class TestAuthGateController : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // A client whose requests go through the relay.
    static BackendClient *relayClient(const synctest::Relay &relay)
    {
        BackendConfig c;
        c.apiUrl = QUrl(relay.url());
        c.publicKey = anon();
        c.memoryOnlySession = true;
        return new BackendClient(c);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (api().isEmpty())
            QSKIP("no backend fixture");
    }

    void init()
    {
        auto &d = Settings::instance();
        for (const QString &k : d.keys())
            d.remove(k);
    }

    void screensFollowTheAccount()
    {
        std::unique_ptr<BackendClient> client(makeClient());
        AuthService auth(client.get());
        AccountStore accounts(m_dir.filePath(QStringLiteral("accounts")));
        AuthGateController gate(&auth, &accounts);
        // Loading until the first session event (which may come at once).
        QCOMPARE(gate.requestedWorkspace().has_value(), gate.screen() != Screen::Loading);
        QTRY_COMPARE(gate.screen(), Screen::Login);
        QSignalSpy screens(&gate, &AuthGateController::screenChanged);
        QCOMPARE(gate.requestedWorkspace(), std::optional<bool>(false));
        QVERIFY(!accounts.store());

        // Signed in: the workspace, with the account's own store open.
        const QString email = uniqueEmail("gate");
        createUser(client.get(), email, QStringLiteral("pass-word"));
        QTRY_COMPARE(gate.screen(), Screen::Workspace);
        QVERIFY(accounts.store());
        QCOMPARE(accounts.account(), std::optional<QUuid>(auth.session()->user.id));
        QCOMPARE(gate.requestedWorkspace(), std::optional<bool>(true));

        // A set-up owed by this address comes first; one owed by another does not.
        pendingProfileSetup::set(QStringLiteral("someone-else@example.com"));
        QCOMPARE(gate.screen(), Screen::Workspace);
        pendingProfileSetup::set(email.toUpper());
        QCOMPARE(gate.screen(), Screen::ProfileSetup);
        QCOMPARE(gate.requestedWorkspace(), std::optional<bool>(false));
        pendingProfileSetup::clear();
        QCOMPARE(gate.screen(), Screen::Workspace);

        // A password recovery shows its own screen.
        auth.setPasswordRecovery(true);
        QCOMPARE(gate.screen(), Screen::SetNewPassword);
        auth.setPasswordRecovery(false);
        QCOMPARE(gate.screen(), Screen::Workspace);

        // Signing out closes the store.
        await(auth.signOut());
        QTRY_COMPARE(gate.screen(), Screen::Login);
        QVERIFY(!accounts.store());
        const QList<Screen> seen = [&] {
            QList<Screen> out;
            for (const auto &args : screens)
                out << args.at(0).value<Screen>();
            return out;
        }();
        QCOMPARE(seen, (QList<Screen>{Screen::Workspace, Screen::ProfileSetup, Screen::Workspace,
                                      Screen::SetNewPassword, Screen::Workspace, Screen::Login}));
    }

    void aNewScreenStartsWithoutTheLastFailure()
    {
        std::unique_ptr<BackendClient> client(makeClient());
        AuthService auth(client.get());
        AccountStore accounts(m_dir.filePath(QStringLiteral("accounts-failure")));
        AuthGateController gate(&auth, &accounts);
        QTRY_COMPARE(gate.screen(), Screen::Login);
        // A failed sign-in's text belongs to the login screen, not to the
        // set-new-password screen a reset link brings.
        await(auth.signInWithPassword(uniqueEmail("gate-nobody"), QStringLiteral("wrong-123")));
        QVERIFY(auth.error());
        auth.setPasswordRecovery(true);
        QCOMPARE(gate.screen(), Screen::SetNewPassword);
        QVERIFY(!auth.error());
        auth.setPasswordRecovery(false);

        // A failure in the settings does not greet the login screen after the sign-out.
        createUser(client.get(), uniqueEmail("gate-failure"), QStringLiteral("pass-word"));
        QTRY_COMPARE(gate.screen(), Screen::Workspace);
        QVERIFY(!await(auth.changeEmail(QStringLiteral("not-an-address"))));
        QVERIFY(auth.error());
        await(auth.signOut());
        QTRY_COMPARE(gate.screen(), Screen::Login);
        QVERIFY(!auth.error());
    }

    void signingOutOfTheProfileSetUpNeverShowsTheWorkspace()
    {
        std::unique_ptr<BackendClient> client(makeClient());
        AuthService auth(client.get());
        AccountStore accounts(m_dir.filePath(QStringLiteral("accounts-setup")));
        AuthGateController gate(&auth, &accounts);
        QTRY_COMPARE(gate.screen(), Screen::Login);
        const QString email = uniqueEmail("gate-setup");
        pendingProfileSetup::set(email);
        createUser(client.get(), email, QStringLiteral("pass-word"));
        QTRY_COMPARE(gate.screen(), Screen::ProfileSetup);
        QSignalSpy screens(&gate, &AuthGateController::screenChanged);
        ProfileSetupController(&auth).signOut();
        QTRY_COMPARE(gate.screen(), Screen::Login);
        QCOMPARE(screens.count(), 1);
        QVERIFY(!accounts.store());
        QVERIFY(!pendingProfileSetup::isPendingFor(email, true));
    }

    // The user signs out while a change of the session (here the answer of
    // a user update) still waits for the account service: the login screen
    // shows, and the account's workspace does not come back after it.
    void signOutWithASessionChangeWaitingStaysSignedOut()
    {
        std::unique_ptr<BackendClient> client(makeClient());
        AuthService auth(client.get());
        AccountStore accounts(m_dir.filePath(QStringLiteral("accounts-queued")));
        AuthGateController gate(&auth, &accounts);
        QTRY_COMPARE(gate.screen(), Screen::Login);
        createUser(client.get(), uniqueEmail("gate-queued"), QStringLiteral("pass-word"));
        QTRY_COMPARE(gate.screen(), Screen::Workspace);
        QSignalSpy screens(&gate, &AuthGateController::screenChanged);
        bool signedOut = false;
        connect(client->auth(), &backend::client::AuthClient::authStateChanged, &auth,
                [&](backend::client::AuthEvent event) {
                    if (event == backend::client::AuthEvent::UserUpdated && !signedOut) {
                        signedOut = true;
                        auth.signOut();
                    }
                });
        backend::client::UserAttributes name;
        name.data = QJsonObject{{QStringLiteral("display_name"), QStringLiteral("场记")}};
        await(client->auth()->updateUser(name));
        QVERIFY(signedOut);
        QCOMPARE(gate.screen(), Screen::Login);
        // The service's listener takes what the stream held.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(gate.screen(), Screen::Login);
        QCOMPARE(screens.count(), 1);
        QVERIFY(!auth.isSignedIn());
        QVERIFY(!accounts.store());
    }

    void cancelledRecoveryNeverShowsTheWorkspace()
    {
        std::unique_ptr<BackendClient> client(makeClient());
        AuthService auth(client.get());
        AccountStore accounts(m_dir.filePath(QStringLiteral("accounts-recovery")));
        AuthGateController gate(&auth, &accounts);
        QTRY_COMPARE(gate.screen(), Screen::Login);
        // The session a reset link opened, in its recovery state.
        auth.setPasswordRecovery(true);
        createUser(client.get(), uniqueEmail("gate-recovery"), QStringLiteral("pass-word"));
        QTRY_VERIFY(auth.isSignedIn());
        QCOMPARE(gate.screen(), Screen::SetNewPassword);
        QVERIFY(!accounts.store());
        QSignalSpy screens(&gate, &AuthGateController::screenChanged);
        SetNewPasswordController(&auth).cancel();
        QTRY_COMPARE(gate.screen(), Screen::Login);
        // Straight to the login screen: the recovery session never shows as a sign-in.
        QCOMPARE(screens.count(), 1);
        QCOMPARE(screens.first().first().value<Screen>(), Screen::Login);
        QVERIFY(!accounts.store());
        QVERIFY(!auth.isPasswordRecovery());
    }

    // The profile is saved and the user signs out while the backend holds
    // both answers: the login screen shows at once, the new account's main
    // window never (nor its store), and the save's late answer leaves alone
    // the set-up the next sign-up owes.
    void profileSavedDuringTheSignOutNeverShowsTheWorkspace()
    {
        synctest::Relay relay{QUrl(api())};
        std::unique_ptr<BackendClient> client(relayClient(relay));
        AuthService auth(client.get());
        AccountStore accounts(m_dir.filePath(QStringLiteral("accounts-setup-race")));
        AuthGateController gate(&auth, &accounts);
        QTRY_COMPARE(gate.screen(), Screen::Login);
        const QString email = uniqueEmail("gate-setup-race");
        pendingProfileSetup::set(email);
        createUser(client.get(), email, QStringLiteral("pass-word"));
        QTRY_COMPARE(gate.screen(), Screen::ProfileSetup);
        QSignalSpy screens(&gate, &AuthGateController::screenChanged);
        ProfileSetupController setup(&auth);
        setup.setNickname(QStringLiteral("场记"));
        setup.setPassword(QStringLiteral("new-pass-word"));
        setup.setConfirmation(QStringLiteral("new-pass-word"));
        QVERIFY(setup.canSubmit());

        relay.holdAnswer(QStringLiteral("/auth/v1/"));
        setup.submit();
        QVERIFY(auth.isWorking());
        // The backend has saved the profile when the user signs out.
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 15000);
        setup.signOut();
        QTRY_COMPARE(gate.screen(), Screen::Login);
        QVERIFY(!accounts.store());
        QVERIFY(!pendingProfileSetup::isPendingFor(email, true));
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 2, 15000);
        QCOMPARE(relay.count(QStringLiteral("POST /auth/v1/logout")), 1);
        QVERIFY(auth.isWorking());

        // A sign-up code goes to another address; then the answers arrive.
        const QString next = uniqueEmail("gate-setup-next");
        pendingProfileSetup::set(next);
        relay.releaseAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isWorking(), 15000);
        QCoreApplication::processEvents();
        QCOMPARE(gate.screen(), Screen::Login);
        QCOMPARE(screens.count(), 1);
        QVERIFY(!accounts.store());
        QVERIFY(pendingProfileSetup::isPendingFor(next, true));
        QVERIFY(!auth.justAuthenticated());
    }

    // The same for a new password saved while the cancel signs out: the
    // recovery session never shows as a sign-in, and the save's late answer
    // does not end the recovery another link has begun since.
    void newPasswordSavedDuringTheCancelNeverShowsTheWorkspace()
    {
        synctest::Relay relay{QUrl(api())};
        std::unique_ptr<BackendClient> client(relayClient(relay));
        AuthService auth(client.get());
        AccountStore accounts(m_dir.filePath(QStringLiteral("accounts-recovery-race")));
        AuthGateController gate(&auth, &accounts);
        QTRY_COMPARE(gate.screen(), Screen::Login);
        auth.setPasswordRecovery(true);
        createUser(client.get(), uniqueEmail("gate-recovery-race"), QStringLiteral("pass-word"));
        QTRY_VERIFY(auth.isSignedIn());
        QCOMPARE(gate.screen(), Screen::SetNewPassword);
        QSignalSpy screens(&gate, &AuthGateController::screenChanged);
        SetNewPasswordController reset(&auth);
        reset.setPassword(QStringLiteral("new-pass-word"));
        reset.setConfirmation(QStringLiteral("new-pass-word"));
        QVERIFY(reset.canSave());

        relay.holdAnswer(QStringLiteral("/auth/v1/"));
        reset.save();
        QVERIFY(auth.isWorking());
        // The backend has taken the new password when the user cancels.
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 15000);
        reset.cancel();
        QTRY_COMPARE(gate.screen(), Screen::Login);
        QVERIFY(!auth.isPasswordRecovery());
        QVERIFY(!accounts.store());
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 2, 15000);
        QCOMPARE(relay.count(QStringLiteral("POST /auth/v1/logout")), 1);
        QVERIFY(auth.isWorking());

        // The link of another reset mail opens; then the answers arrive.
        auth.setPasswordRecovery(true);
        relay.releaseAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isWorking(), 15000);
        QCoreApplication::processEvents();
        QVERIFY(auth.isPasswordRecovery());
        QCOMPARE(gate.screen(), Screen::SetNewPassword);
        QList<Screen> seen;
        for (const auto &args : screens)
            seen << args.at(0).value<Screen>();
        QCOMPARE(seen, (QList<Screen>{Screen::Login, Screen::SetNewPassword}));
        QVERIFY(!accounts.store());
    }

    // The session of a reset link of another account arrives while the
    // workspace shows (the link's recovery event can come before the link's
    // handling has marked the recovery): the set-new-password screen takes
    // over at once, no store is opened for the recovery session, and the
    // signed-in account's store closes; once the new password is saved, the
    // workspace shows with the link's account's own store.
    void recoveryOfAnotherAccountOpensNoStore()
    {
        const QString other = uniqueEmail("gate-reset-other");
        QUuid otherId;
        {
            std::unique_ptr<BackendClient> setup(makeClient());
            otherId = createUser(setup.get(), other, QStringLiteral("pass-word")).user.id;
        }
        std::unique_ptr<BackendClient> client(makeClient());
        AuthService auth(client.get());
        AccountStore accounts(m_dir.filePath(QStringLiteral("accounts-other-reset")));
        AuthGateController gate(&auth, &accounts);
        QTRY_COMPARE(gate.screen(), Screen::Login);
        await(auth.sendPasswordReset(other));
        QVERIFY(!auth.error());
        createUser(client.get(), uniqueEmail("gate-signed-in"), QStringLiteral("pass-word"));
        QTRY_COMPARE(gate.screen(), Screen::Workspace);
        const QUuid signedIn = auth.session()->user.id;
        QCOMPARE(accounts.account(), std::optional<QUuid>(signedIn));

        const RawReply r = rawRequest("GET", QUrl(latestLink(other)), QByteArray());
        const QUrl appLink(QString::fromUtf8(r.location));
        const QString code = QUrlQuery(appLink.query()).queryItemValue(QStringLiteral("code"));
        QVERIFY2(!code.isEmpty(), r.location.constData());
        const std::optional<QByteArray> stored = await(client->resetVerifierStore()->load());
        QVERIFY(stored);
        const QString verifier = QJsonDocument::fromJson(*stored).object().value(QStringLiteral("verifier")).toString();

        QObject watching;
        QList<std::optional<QUuid>> opened;
        connect(&accounts, &AccountStore::storeChanged, &watching, [&] {
            if (accounts.store())
                opened << accounts.account();
        });
        QSignalSpy screens(&gate, &AuthGateController::screenChanged);
        await(client->auth()->exchangeCodeForSession(code, verifier, AuthEvent::PasswordRecovery));
        QTRY_VERIFY(auth.session() && auth.session()->user.id == otherId);
        QCOMPARE(gate.screen(), Screen::SetNewPassword);
        QVERIFY(auth.isPasswordRecovery());
        QCOMPARE(screens.count(), 1);
        QCOMPARE(screens.first().first().value<Screen>(), Screen::SetNewPassword);
        QCOMPARE(opened, QList<std::optional<QUuid>>());
        QVERIFY(accounts.account() != std::optional<QUuid>(otherId));
        QVERIFY(!accounts.store());
        QCOMPARE(accounts.account(), std::optional<QUuid>());

        QVERIFY(await(auth.setNewPassword(QStringLiteral("new-pass-word"))));
        QTRY_COMPARE(gate.screen(), Screen::Workspace);
        QCOMPARE(auth.session()->user.id, otherId);
        QCOMPARE(opened, QList<std::optional<QUuid>>{otherId});
        QCOMPARE(accounts.account(), std::optional<QUuid>(otherId));
    }

    void storeThatCannotOpenKeepsTheScreen()
    {
        std::unique_ptr<BackendClient> client(makeClient());
        AuthService auth(client.get());
        // A folder that cannot be made: below a plain file.
        QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AccountStore accounts(blocker.fileName() + QStringLiteral("/accounts"));
        AuthGateController gate(&auth, &accounts);
        QSignalSpy failed(&gate, &AuthGateController::storeFailed);
        QTRY_COMPARE(gate.screen(), Screen::Login);
        createUser(client.get(), uniqueEmail("gate-fail"), QStringLiteral("pass-word"));
        QTRY_VERIFY(failed.count() >= 1);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QCOMPARE(gate.screen(), Screen::Login);
    }
};

QTEST_GUILESS_MAIN(TestAuthGateController)
#include "tst_authgatecontroller.moc"

// KORVANA_TEST_NEEDS_BACKEND
