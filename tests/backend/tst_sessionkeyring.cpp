// The signed-in session kept in the desktop keyring (the wallet double of
// support/WalletDouble.h), with the account service on top: what a slow
// keyring (one asking the user for its password) does to a sign-out.
// Against the local backend (KORVANA_TEST_NEEDS_BACKEND).

#include "backend/AuthService.h"
#include "backend/client/SessionStore.h"
#include "foundation/Settings.h"
#include "support/BackendTestUtil.h"
#include "support/WalletDouble.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace backend;
using namespace backendtest;

class TestSessionKeyring : public QObject
{
    Q_OBJECT
    walletdouble::PrivateKeyring m_keyring;

    walletdouble::SlowWallet &wallet() { return m_keyring.wallet(); }

    // A client for the fixture whose session is kept in the keyring.
    static BackendClient *keyringClient()
    {
        BackendConfig c;
        c.apiUrl = QUrl(api());
        c.publicKey = anon();
        c.memoryOnlySession = false;
        return new BackendClient(c);
    }
    static QString sessionKey() { return QStringLiteral("session@") + QUrl(api()).host() + u':'
                                         + QString::number(QUrl(api()).port(80)); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (api().isEmpty())
            QSKIP("no backend fixture");
        // Before the first use of the session bus in this process.
        if (!m_keyring.start()) {
            if (m_keyring.noDaemon)
                QSKIP("no dbus-daemon");
            QFAIL(qPrintable(m_keyring.failure));
        }
        auto &d = foundation::Settings::instance();
        for (const QString &k : d.keys())
            d.remove(k);
    }
    void cleanup()
    {
        // Nothing a failed test held stays held for the next.
        wallet().holdRemovals = false;
        wallet().answers = true;
        wallet().answerAll();
    }
    void cleanupTestCase() { m_keyring.stop(); }

    // A refreshed session still on its way into the keyring when the user
    // signs out: once the keyring has taken it, the account service does not
    // take up that ended session (its screens would go on as the account
    // that signed out, the window back to its workspace), and the keyring
    // keeps nothing for the next launch.
    void refreshSavedAfterTheSignOutStaysSignedOut()
    {
        wallet().answers = true;
        std::unique_ptr<BackendClient> client(keyringClient());
        AuthService auth(client.get());
        QTRY_VERIFY(!auth.isLoading());
        createUser(client.get(), uniqueEmail("keyring-refresh"), QStringLiteral("pass-word"));
        QTRY_VERIFY(auth.isSignedIn());
        QTRY_VERIFY(wallet().holds(sessionKey()));

        // The keyring locks and asks for its password: the refreshed
        // session's write waits there.
        wallet().answers = false;
        bool refreshed = false;
        auto refresh = [](AuthService *auth, bool &done) -> QCoro::Task<> {
            co_await auth->refreshSession();
            done = true;
        }(&auth, refreshed);
        QTRY_VERIFY_WITH_TIMEOUT(wallet().waiting() > 0, 15000);

        bool signedOut = false;
        auto out = [](AuthService *auth, bool &done) -> QCoro::Task<> {
            co_await auth->signOut();
            done = true;
        }(&auth, signedOut);

        // Whether each session the service shows from now on is one.
        QList<bool> shown;
        QObject watching;
        connect(&auth, &AuthService::sessionChanged, &watching, [&] { shown << auth.isSignedIn(); });

        // Unlocked: the write goes in; the sign-out's removal is still held.
        wallet().holdRemovals = true;
        wallet().answers = true;
        wallet().answerAll();
        QTRY_VERIFY_WITH_TIMEOUT(refreshed, 15000);
        QVERIFY(!signedOut);
        QVERIFY(!client->auth()->currentSession());
        QTRY_VERIFY(!auth.isSignedIn());
        // The refreshed session never reached the service, not even for a
        // moment.
        QCOMPARE(shown, QList<bool>{false});

        wallet().holdRemovals = false;
        wallet().answerAll();
        QTRY_VERIFY_WITH_TIMEOUT(signedOut, 15000);
        QVERIFY(!auth.isSignedIn());
        QTRY_VERIFY(!wallet().holds(sessionKey()));
        // The next launch finds nobody signed in.
        std::unique_ptr<BackendClient> next(keyringClient());
        AuthService again(next.get());
        QTRY_VERIFY(!again.isLoading());
        QVERIFY(!again.isSignedIn());
    }

    // The keyring takes its time to delete the session (it asks for its
    // password): the sign-out shows at once all the same, and the keyring
    // is rid of the session once it answers.
    void signOutWaitsNotForTheKeyring()
    {
        wallet().answers = true;
        std::unique_ptr<BackendClient> client(keyringClient());
        AuthService auth(client.get());
        QTRY_VERIFY(!auth.isLoading());
        createUser(client.get(), uniqueEmail("keyring-signout"), QStringLiteral("pass-word"));
        QTRY_VERIFY(auth.isSignedIn());
        QTRY_VERIFY(wallet().holds(sessionKey()));
        QSignalSpy signedOut(&auth, &AuthService::signedOut);

        wallet().holdRemovals = true;
        bool done = false;
        auto out = [](AuthService *auth, bool &done) -> QCoro::Task<> {
            co_await auth->signOut();
            done = true;
        }(&auth, done);
        QTRY_VERIFY(wallet().waiting() > 0);
        QTRY_VERIFY(!auth.isSignedIn());
        QCOMPARE(signedOut.count(), 1);

        wallet().holdRemovals = false;
        wallet().answerAll();
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QCOMPARE(signedOut.count(), 1);
        QVERIFY(!auth.isSignedIn());
        QVERIFY(!wallet().holds(sessionKey()));
    }

    // The keyring asks for its password when the session is to be deleted,
    // and the user quits before answering it: the next launch is signed out
    // all the same.
    void signOutHoldsWhenTheAppQuitsBeforeTheKeyringAnswers()
    {
        wallet().answers = true;
        {
            std::unique_ptr<BackendClient> client(keyringClient());
            AuthService auth(client.get());
            QTRY_VERIFY(!auth.isLoading());
            createUser(client.get(), uniqueEmail("keyring-quit"), QStringLiteral("pass-word"));
            QTRY_VERIFY(auth.isSignedIn());
            QTRY_VERIFY(wallet().holds(sessionKey()));

            wallet().holdRemovals = true;
            auto out = auth.signOut();
            QTRY_VERIFY(wallet().waiting() > 0);
            QVERIFY(!auth.isSignedIn());
        }
        // Quit: the delete never happens.
        wallet().refuseAll();
        QTRY_COMPARE(wallet().waiting(), 0);
        QVERIFY(wallet().holds(sessionKey()));

        std::unique_ptr<BackendClient> next(keyringClient());
        AuthService again(next.get());
        QTRY_VERIFY(!again.isLoading());
        QVERIFY(!again.isSignedIn());
        wallet().holdRemovals = false;
        wallet().answerAll();
        QTRY_VERIFY(!wallet().holds(sessionKey()));
    }
};

QTEST_GUILESS_MAIN(TestSessionKeyring)
#include "tst_sessionkeyring.moc"

// KORVANA_TEST_NEEDS_BACKEND
