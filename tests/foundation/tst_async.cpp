/*
 * Exercises cancellation tokens, cancellable sleeps, keyed tasks and shared operations on a
 * GUI-less Qt event loop. Tests that need a coroutine's result pass the task to runSync, which
 * spins a local loop until it ends. Sleeps run on real timers unless a test switches DelayClock to
 * manual, a process-wide setting that a scope guard puts back.
 */
#include <QSignalSpy>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>

#include "foundation/Async.h"
#include "foundation/Delays.h"

#include <qcoro/qcorotimer.h>

using namespace foundation;

using namespace std::chrono_literals;

namespace {

// Runs a coroutine to completion on the test's event loop.
template <typename T>
T runSync(QCoro::Task<T> task)
{
    QEventLoop loop;
    // An optional cannot hold void, so a void task stores an int here. Its only use is to mark
    // that the task has ended.
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    auto wrapper = [&]() -> QCoro::Task<> {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            result = 0;
        } else {
            result = co_await task;
        }
        loop.quit();
    };
    auto w = wrapper();
    // A task that never suspends has already called quit() by now, and a quit before exec() is
    // lost. Entering the loop then would block forever, so a filled result skips it.
    if (!result)
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return *result;
}

} // namespace

class TestAsync : public QObject
{
    Q_OBJECT
private slots:
    // The removed callback would add 100, so a count of exactly 1 shows both that removal worked
    // and that the second cancel() ran nothing again.
    void tokenCallbacksRunOnce()
    {
        foundation::CancellationToken token;
        int calls = 0;
        token.onCancel([&] { ++calls; });
        const int removed = token.onCancel([&] { calls += 100; });
        token.removeCallback(removed);
        QVERIFY(!token.isCancelled());
        token.cancel();
        token.cancel();
        QVERIFY(token.isCancelled());
        QCOMPARE(calls, 1);
        // Registering after the cancel runs at once.
        token.onCancel([&] { ++calls; });
        QCOMPARE(calls, 2);
        QVERIFY_THROWS_EXCEPTION(foundation::CancelledError, token.throwIfCancelled());
    }

    void sleepCompletes()
    {
        foundation::CancellationToken token;
        QVERIFY(runSync(foundation::sleepFor(30ms, token)));

        // On the hand-driven clock: it wakes when the clock reaches its end,
        // not before.
        foundation::DelayClock::setManual(true);
        // A failing QVERIFY returns from the function early; the guard still restores real time
        // for the tests that follow.
        auto realTime = qScopeGuard([] { foundation::DelayClock::setManual(false); });
        std::optional<bool> slept;
        // The closure is a named local because the coroutine reaches slept and token through it
        // after resuming.
        auto sleep = [&]() -> QCoro::Task<> { slept = co_await foundation::sleepFor(30ms, token); };
        sleep();
        foundation::DelayClock::advance(29ms);
        QCoreApplication::processEvents();
        QVERIFY(!slept);
        foundation::DelayClock::advance(1ms);
        // No events are processed after the last step to 30ms (29 + 1), so the sleep has to resume
        // inside advance() itself.
        QCOMPARE(slept, std::optional<bool>(true));
    }

    void sleepWakesOnCancel()
    {
        // The clock stands still: only the cancel can end the sleep.
        foundation::DelayClock::setManual(true);
        auto realTime = qScopeGuard([] { foundation::DelayClock::setManual(false); });
        foundation::CancellationToken token;
        // QTimer runs on real time, so it fires although the delay clock stands still. The lambda
        // cancels through its own copy of the token, which shares state with the one the sleep
        // holds.
        QTimer::singleShot(20ms, [token] { token.cancel(); });
        QVERIFY(!runSync(foundation::sleepFor(10s, token)));
        // A cancelled sleep must also take its delay off the clock.
        QCOMPARE(foundation::DelayClock::pending(), 0);
        // Already cancelled: returns at once.
        QVERIFY(!runSync(foundation::sleepFor(10s, token)));
    }

    void keyedTaskCancelsPreviousOnNewKey()
    {
        QObject owner;
        auto *task = new foundation::KeyedTask(&owner);
        QStringList log;
        // The inner closure owns name, and the body reads it after its sleep, so the closure has
        // to outlive the suspended coroutine.
        auto body = [&log](QString name) {
            return [&log, name](foundation::CancellationToken token) -> QCoro::Task<> {
                const bool slept = co_await foundation::sleepFor(50ms, token);
                log << name + (slept ? ":done" : ":cancelled");
            };
        };
        QVERIFY(task->setKey("a", body("a")));
        QVERIFY(!task->setKey("a", body("a2"))); // same key: keeps running
        QVERIFY(task->setKey("b", body("b")));
        QSignalSpy finished(task, &foundation::KeyedTask::finished);
        QVERIFY(finished.wait(30000));
        // The refused "a2" body must leave no entry, and the cancelled body logs before its
        // successor completes.
        QTRY_COMPARE(log, (QStringList{"a:cancelled", "b:done"}));
        QVERIFY(!task->isRunning());
        QCOMPARE(finished.count(), 1);
    }

    void keyedTaskCancelsWhenOwnerDies()
    {
        auto *owner = new QObject;
        auto *task = new foundation::KeyedTask(owner);
        bool cancelled = false;
        bool finished = false;
        task->setKey(1, [&](foundation::CancellationToken token) -> QCoro::Task<> {
            const bool slept = co_await foundation::sleepFor(10s, token);
            cancelled = !slept;
            finished = true;
        });
        delete owner;
        // The 10s sleep outlasts the default 5s limit of QTRY_VERIFY, so only a cancel caused by
        // deleting the owner can pass.
        QTRY_VERIFY(finished);
        QVERIFY(cancelled);
    }

    void sharedOperationJoinsRunning()
    {
        foundation::SharedOperations<QString, int> ops;
        int starts = 0;
        auto start = [&]() -> QCoro::Task<int> {
            ++starts;
            co_await QCoro::sleepFor(30ms);
            co_return 42;
        };
        auto first = ops.join("shot-1", start);
        auto second = ops.join("shot-1", start);
        auto other = ops.join("shot-2", start);
        // Counted before anything is awaited: join() starts the body itself, once per key, and the
        // second "shot-1" call shares the first run.
        QCOMPARE(starts, 2);
        QVERIFY(ops.isRunning("shot-1"));
        auto both = [&]() -> QCoro::Task<int> {
            const int a = co_await first;
            const int b = co_await second;
            const int c = co_await other;
            co_return a + b + c;
        };
        // Three results of 42 make 126, though only two bodies ran.
        QCOMPARE(runSync(both()), 126);
        QVERIFY(!ops.isRunning("shot-1"));
        QCOMPARE(ops.runningCount(), 0);
        // A later call starts anew.
        auto third = ops.join("shot-1", start);
        QCOMPARE(starts, 3);
        // The temporary closure lives until the end of the full expression, and so through the
        // whole of runSync.
        QCOMPARE(runSync([&]() -> QCoro::Task<int> { co_return co_await third; }()), 42);
    }

    void sharedOperationSharesFailure()
    {
        foundation::SharedOperations<QString, void> ops;
        auto start = []() -> QCoro::Task<> {
            co_await QCoro::sleepFor(10ms);
            throw std::runtime_error("offline");
        };
        auto a = ops.join("k", start);
        auto b = ops.join("k", start);
        int failures = 0;
        // Each await has its own try block, so the first failure cannot hide whether the second
        // waiter receives the exception too.
        runSync([&]() -> QCoro::Task<> {
            try { co_await a; } catch (const std::runtime_error &) { ++failures; }
            try { co_await b; } catch (const std::runtime_error &) { ++failures; }
        }());
        QCOMPARE(failures, 2);
        QVERIFY(!ops.isRunning("k"));
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
