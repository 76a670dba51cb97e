// The delay clock: one-shot calls and delay timers on real timers, and on a
// clock a test moves by hand.

#include "foundation/Delays.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace std::chrono_literals;
using foundation::DelayClock;
using foundation::DelayTimer;

class TestDelays : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { DelayClock::setManual(false); }

    void realTimersRun()
    {
        QStringList order;
        QObject ctx;
        foundation::callAfter(30ms, &ctx, [&] { order << "b"; });
        foundation::callAfter(1ms, &ctx, [&] { order << "a"; });
        {
            QObject gone;
            foundation::callAfter(5ms, &gone, [&] { order << "gone"; });
        }
        QTRY_COMPARE(order, (QStringList{"a", "b"}));
        DelayTimer timer;
        QSignalSpy fired(&timer, &DelayTimer::timeout);
        timer.start(10ms);
        QVERIFY(timer.isActive());
        QVERIFY(fired.wait(30000));
        QCOMPARE(fired.count(), 1);
        QVERIFY(!timer.isActive());
    }

    // By hand, each call runs when the clock reaches its end, in order of
    // the ends, with the clock standing at its own end; a call started by a
    // call counts from there.
    void manualClockRunsWhatFallsDue()
    {
        DelayClock::setManual(true);
        const qint64 t0 = DelayClock::now();
        QList<QPair<QString, qint64>> runs;
        QObject ctx;
        const auto note = [&](const char *name) { runs << qMakePair(QString::fromLatin1(name), DelayClock::now() - t0); };
        foundation::callAfter(300ms, &ctx, [&] { note("c"); });
        foundation::callAfter(100ms, &ctx, [&] {
            note("a");
            foundation::callAfter(150ms, &ctx, [&] { note("a+150"); });
        });
        {
            QObject gone;
            foundation::callAfter(50ms, &gone, [&] { note("gone"); });
        }
        DelayClock::advance(99ms);
        QCoreApplication::processEvents();
        QVERIFY(runs.isEmpty());
        DelayClock::advance(1ms);
        QCOMPARE(runs, (QList<QPair<QString, qint64>>{{"a", 100}}));
        DelayClock::advance(1000ms);
        QCOMPARE(runs, (QList<QPair<QString, qint64>>{{"a", 100}, {"a+150", 250}, {"c", 300}}));
        QCOMPARE(DelayClock::now() - t0, qint64(1100));
        QCOMPARE(DelayClock::pending(), 0);

        // No wait at all is the next event-loop turn, by hand or not.
        bool ran = false;
        foundation::callAfter(0ms, &ctx, [&] { ran = true; });
        QTRY_VERIFY(ran);
    }

    void delayTimerRestartsAndStops()
    {
        DelayClock::setManual(true);
        DelayTimer timer;
        QSignalSpy fired(&timer, &DelayTimer::timeout);
        timer.start(2000ms);
        DelayClock::advance(1500ms);
        QVERIFY(timer.isActive());
        QCOMPARE(timer.remainingTime(), qint64(500));
        timer.start(2000ms); // from now on
        QCOMPARE(timer.remainingTime(), qint64(2000));
        DelayClock::advance(1999ms);
        QCOMPARE(fired.count(), 0);
        DelayClock::advance(1ms);
        QCOMPARE(fired.count(), 1);
        QVERIFY(!timer.isActive());
        QCOMPARE(timer.remainingTime(), qint64(0));

        timer.start(100ms);
        timer.stop();
        QVERIFY(!timer.isActive());
        DelayClock::advance(1000ms);
        QCOMPARE(fired.count(), 1);
        QCOMPARE(DelayClock::pending(), 0);
    }

    // A delay whose object lives on another thread runs on that thread when
    // the clock is moved past its end.
    void manualDelayRunsOnItsObjectsThread()
    {
        DelayClock::setManual(true);
        QThread worker;
        QObject ctx;
        ctx.moveToThread(&worker);
        worker.start();
        auto stop = qScopeGuard([&worker] {
            worker.quit();
            worker.wait();
        });
        std::atomic<QThread *> ranOn{nullptr};
        foundation::callAfter(100ms, &ctx, [&ranOn] { ranOn = QThread::currentThread(); });
        DelayClock::advance(99ms);
        QVERIFY(!ranOn.load());
        DelayClock::advance(1ms);
        QTRY_VERIFY_WITH_TIMEOUT(ranOn.load(), 30000);
        QCOMPARE(ranOn.load(), &worker);
    }

    // Switched off, the clock hands what still waits to real timers: a
    // stopped timer stays stopped, a waiting one fires once.
    void switchingOffKeepsWhatWaits()
    {
        DelayClock::setManual(true);
        DelayTimer waiting, stopped;
        QSignalSpy waited(&waiting, &DelayTimer::timeout);
        QSignalSpy stoppedFired(&stopped, &DelayTimer::timeout);
        bool called = false;
        foundation::callAfter(50ms, &waiting, [&] { called = true; });
        waiting.start(60ms);
        stopped.start(40ms);
        DelayClock::advance(30ms);
        DelayClock::setManual(false);
        stopped.stop();
        QVERIFY(waited.wait(30000));
        QVERIFY(called);
        QCOMPARE(waited.count(), 1);
        QVERIFY(!waiting.isActive());
        QCOMPARE(stoppedFired.count(), 0);
        QCOMPARE(DelayClock::pending(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDelays)
#include "tst_delays.moc"
