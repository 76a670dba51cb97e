#pragma once

// Small helpers shared by the benchmark programs.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#if __has_include(<QGuiApplication>)
#include <QGuiApplication>
#define KORVANA_BENCH_HAS_GUI 1
#endif
#include <QString>
#include <QTimer>

#include <functional>

namespace bench {

// Runs the event loop until done() holds or timeoutMs passed; false on the
// time-out. The loop sleeps until something arrives (a reply, a timer, a
// result posted from another thread) instead of spinning a core:
// processEvents(flags, ms) drops WaitForMoreEvents and returns at once when
// nothing is pending, so a loop around it would disturb what it measures.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer deadline; // wakes the sleeping loop when the time is up
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    while (!done()) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets the event loop run for ms milliseconds, sleeping while nothing happens.
inline void settleFor(int ms)
{
    bool over = false;
    QTimer::singleShot(ms, [&over] { over = true; });
    waitUntil([&over] { return over; }, ms + 1000);
}

// Lets the event loop run until `clock` reads ms (a timer wakes it then:
// waitUntil() on the clock alone would sleep until some other event came).
inline void settleUntil(const QElapsedTimer &clock, qint64 ms)
{
    const qint64 left = ms - clock.elapsed();
    if (left > 0)
        settleFor(int(left));
}

#ifdef KORVANA_BENCH_HAS_GUI
// "xcb (a real display)" or "offscreen": where a drawing benchmark ran.
inline QString platformDescription()
{
    const QString name = QGuiApplication::platformName();
    if (name == QLatin1String("offscreen"))
        return QStringLiteral("offscreen (no display)");
    return name + QStringLiteral(" (a real display, ") + qEnvironmentVariable("DISPLAY") + QLatin1Char(')');
}
#endif

} // namespace bench
