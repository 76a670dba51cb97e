// The session's secure store when the desktop keyring is slow or refuses
// (the wallet double of support/WalletDouble.h): the store gives up after
// its time-out, keeps the session in memory, never deletes a keyring request
// while it still runs, and still has what the keyring holds deleted at a
// sign-out, also when the application quits before the keyring answers.

#include "backend/client/SessionStore.h"
#include "foundation/Settings.h"
#include "support/BackendTestUtil.h"
#include "support/ManualDelays.h"
#include "support/WalletDouble.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace backend::client;
using backendtest::await;

class TestSessionStore : public QObject
{
    Q_OBJECT
    walletdouble::PrivateKeyring m_keyring;

    walletdouble::SlowWallet &wallet() { return m_keyring.wallet(); }

    // True when the call ends while the delay clock stands still: it was
    // answered (or refused), not given up on after its time-out.
    template <typename Call>
    static bool endsWithoutTimeOut(Call call)
    {
        testsupport::ManualDelays delays;
        bool ended = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await call();
            ended = true;
        };
        run();
        return QTest::qWaitFor([&] { return ended; }, 30000);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Before the first use of the session bus in this process.
        if (!m_keyring.start()) {
            if (m_keyring.noDaemon)
                QSKIP("no dbus-daemon");
            QFAIL(qPrintable(m_keyring.failure));
        }
    }
    void cleanup()
    {
        if (m_keyring.running()) {
            wallet().answers = false;
            wallet().refuseAtOnce = false;
            wallet().holdRemovals = false;
            wallet().refuseAll();
        }
    }
    void cleanupTestCase() { m_keyring.stop(); }

    void slowKeyringMeansMemoryOnly()
    {
        // The store's time-out runs on the delay clock, which the test moves.
        testsupport::ManualDelays delays;
        KeychainSessionStore store(QStringLiteral("Korvana-test"), QStringLiteral("session@test"));
        store.setTimeoutMs(400);
        std::optional<std::optional<QByteArray>> loaded;
        auto load = [&]() -> QCoro::Task<> { loaded = co_await store.load(); };
        load();
        // The keyring was really asked, and keeps the request.
        QTRY_VERIFY(wallet().waiting() > 0);
        QVERIFY(wallet().handled.load() > 0);
        delays.advance(399);
        QCoreApplication::processEvents();
        QVERIFY(!loaded);
        QVERIFY(store.secureStoreAvailable());
        // Its time is over: nothing loaded, and the session lives in memory.
        delays.advance(1);
        QTRY_VERIFY(loaded);
        QVERIFY(!*loaded);
        QVERIFY(!store.secureStoreAvailable());
        QVERIFY(wallet().waiting() > 0);

        // From now on the session lives in memory only: the keyring is not
        // asked again.
        const int asked = wallet().requests.load();
        await(store.save(QByteArray("session-data")));
        QCOMPARE(await(store.load()), std::optional<QByteArray>(QByteArray("session-data")));
        await(store.remove());
        QVERIFY(!await(store.load()));
        QCOMPARE(wallet().requests.load(), asked);

        // The keyring answers at last: the request that was let go ends in
        // peace (no crash, nothing written).
        wallet().refuseAll();
        QTRY_COMPARE(wallet().waiting(), 0);
        QTest::qWait(100); // the late answer is delivered and handled
        QVERIFY(!await(store.load()));
    }

    void refusingKeyringMeansMemoryOnly()
    {
        wallet().refuseAtOnce = true;
        const int before = wallet().handled.load();
        KeychainSessionStore store(QStringLiteral("Korvana-test"), QStringLiteral("session@refused"));
        store.setTimeoutMs(5000);
        // Refused, not timed out: the time-out's clock stands still.
        QVERIFY(endsWithoutTimeOut([&] { return store.save(QByteArray("refused-session")); }));
        QVERIFY(wallet().handled.load() > before);
        QVERIFY(!store.secureStoreAvailable());
        QCOMPARE(await(store.load()), std::optional<QByteArray>(QByteArray("refused-session")));
        await(store.remove());
        QVERIFY(!await(store.load()));
    }

    void storeGoneWhileTheKeyringWaits()
    {
        // The store goes away after it gave up on a request that still waits.
        auto *store = new KeychainSessionStore(QStringLiteral("Korvana-test"), QStringLiteral("session@gone"));
        store->setTimeoutMs(300);
        QVERIFY(!await(store->load()));
        delete store;
        QTRY_VERIFY(wallet().waiting() > 0);
        wallet().refuseAll();
        QTest::qWait(100);

        // The store goes away while it still waits for the keyring: the
        // request is not deleted under the keyring's feet, and the waiting
        // call ends without touching the store.
        store = new KeychainSessionStore(QStringLiteral("Korvana-test"), QStringLiteral("session@gone2"));
        store->setTimeoutMs(60000);
        QCoro::Task<std::optional<QByteArray>> pending = store->load();
        QTRY_VERIFY(wallet().waiting() > 0);
        delete store;
        wallet().refuseAll();
        // It ends with the refusal, long before its time-out.
        bool ended = false;
        std::optional<QByteArray> result = QByteArray("not ended");
        auto wait = [&]() -> QCoro::Task<> {
            result = co_await std::move(pending);
            ended = true;
        };
        wait();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QVERIFY(!result);
    }

    void signOutAfterTheKeyringFailedDeletesWhatItHolds()
    {
        // The keyring took the session ...
        wallet().answers = true;
        KeychainSessionStore store(QStringLiteral("Korvana-test"), QStringLiteral("session@held"));
        store.setTimeoutMs(5000);
        await(store.save(QByteArray("first-session")));
        QVERIFY(store.secureStoreAvailable());
        QVERIFY(wallet().holds(QStringLiteral("session@held")));
        // ... then refused the refreshed one (closed, its password prompt dismissed).
        wallet().refuseAtOnce = true;
        await(store.save(QByteArray("refreshed-session")));
        QVERIFY(!store.secureStoreAvailable());
        // The sign-out asks the keyring to delete the session it holds: the
        // next launch must not sign the account in again.
        wallet().refuseAtOnce = false;
        await(store.remove());
        QTRY_VERIFY(!wallet().holds(QStringLiteral("session@held")));
    }

    void signOutAfterAnUnansweredWriteAsksTheKeyringToDelete()
    {
        KeychainSessionStore store(QStringLiteral("Korvana-test"), QStringLiteral("session@late"));
        store.setTimeoutMs(300);
        await(store.save(QByteArray("late-session")));
        QVERIFY(!store.secureStoreAvailable());
        QTRY_VERIFY(wallet().waiting() > 0);
        const int afterWrite = wallet().requests.load();
        // The write may still land when the user unlocks the keyring; the
        // sign-out must then not leave it there for the next launch: it asks
        // the keyring to delete the entry (after the write, which ends here).
        await(store.remove());
        QVERIFY(!await(store.load()));
        wallet().refuseAll();
        QTRY_VERIFY(wallet().requests.load() > afterWrite);
        // The delete is refused too (the keyring is still locked).
        wallet().refuseAtOnce = true;
        wallet().refuseAll();

        // Without an unanswered write, memory-only mode never asks again.
        KeychainSessionStore refused(QStringLiteral("Korvana-test"), QStringLiteral("session@refused2"));
        refused.setTimeoutMs(5000);
        QVERIFY(endsWithoutTimeOut([&] { return refused.save(QByteArray("x")); })); // refused, not timed out
        QVERIFY(!refused.secureStoreAvailable());
        const int afterRefusal = wallet().requests.load();
        await(refused.remove());
        QTest::qWait(200);
        QCOMPARE(wallet().requests.load(), afterRefusal);
    }

    void signOutAfterAnUnansweredReadAsksTheKeyringToDelete()
    {
        // An earlier launch left its session in the keyring.
        wallet().answers = true;
        {
            KeychainSessionStore earlier(QStringLiteral("Korvana-test"), QStringLiteral("session@locked"));
            earlier.setTimeoutMs(5000);
            await(earlier.save(QByteArray("earlier-session")));
            QVERIFY(wallet().holds(QStringLiteral("session@locked")));
        }
        // This launch finds the keyring locked: its password prompt is not
        // answered in time, the account signs in again in memory only, and
        // signs out.
        wallet().answers = false;
        KeychainSessionStore store(QStringLiteral("Korvana-test"), QStringLiteral("session@locked"));
        store.setTimeoutMs(300);
        QVERIFY(!await(store.load()));
        QVERIFY(!store.secureStoreAvailable());
        await(store.save(QByteArray("this-session")));
        await(store.remove());
        QVERIFY(!await(store.load()));
        // Unlocked later, the keyring must not keep the earlier session for
        // the next launch, which would sign the account in again.
        QTRY_VERIFY(wallet().waiting() > 0);
        wallet().answers = true;
        wallet().answerAll();
        QTRY_VERIFY(!wallet().holds(QStringLiteral("session@locked")));
    }

    void removalTheKeyringNeverCarriedOutHolds_data()
    {
        QTest::addColumn<bool>("lockedFromTheStart");
        QTest::newRow("keyring locked at the sign-out") << false;
        QTest::newRow("keyring locked from the start") << true;
    }
    void removalTheKeyringNeverCarriedOutHolds()
    {
        QFETCH(bool, lockedFromTheStart);
        QTemporaryDir dir;
        foundation::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        const QString key = QStringLiteral("session@quit-") + QString::number(lockedFromTheStart);
        auto store = [&] {
            auto *s = new KeychainSessionStore(QStringLiteral("Korvana-test"), key, nullptr, &settings);
            s->setTimeoutMs(lockedFromTheStart ? 300 : 60000);
            return std::unique_ptr<KeychainSessionStore>(s);
        };
        // An earlier run left its session in the keyring.
        wallet().answers = true;
        await(store()->save(QByteArray("earlier-session")));
        QVERIFY(wallet().holds(key));

        // This run finds the keyring locked, or it locks before the sign-out
        // (its delete waits for the password); the user signs out and quits.
        wallet().answers = !lockedFromTheStart;
        wallet().holdRemovals = true;
        {
            auto run = store();
            QCOMPARE(await(run->load()).has_value(), !lockedFromTheStart);
            auto out = run->remove();
        }
        // The keyring never carries the delete out (the application is gone).
        wallet().answers = true;
        wallet().answerAll();
        QTRY_VERIFY(wallet().waiting() > 0);
        wallet().refuseAll();
        QTRY_COMPARE(wallet().waiting(), 0);
        QVERIFY(wallet().holds(key));

        // The next start does not take the session up, and has the keyring
        // delete it.
        auto next = store();
        QVERIFY(!await(next->load()));
        QTRY_VERIFY(wallet().waiting() > 0);
        wallet().holdRemovals = false;
        wallet().answerAll();
        QTRY_VERIFY(!wallet().holds(key));

        // A sign-in after it is kept for the next start again.
        await(next->save(QByteArray("next-session")));
        QVERIFY(next->secureStoreAvailable());
        QCOMPARE(await(store()->load()), std::optional<QByteArray>(QByteArray("next-session")));
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
