#pragma once

// The one clock of every GIF animation on screen: one precise timer that
// wakes at the earliest deadline any animation asked for, instead of a timer
// per view. Deadlines are on the monotonic clock (now()).
//
//   int id = FrameClock::instance().schedule(deadline, this, [this] { nextFrame(); });
//   FrameClock::instance().cancel(id);
//   bool ok = co_await FrameClock::instance().sleepUntil(deadline, token);
//
// Callbacks run on the main thread, in deadline order; a callback whose
// context object was destroyed is dropped. A callback may schedule again.
//
// Tests drive the clock by hand: after setManual(true) now() stands still
// until advance() moves it, and advance() runs what falls due meanwhile.

#include "foundation/Async.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>

namespace media {

class FrameClock : public QObject
{
    Q_OBJECT
public:
    static FrameClock &instance();

    // Milliseconds on the monotonic clock since the clock started.
    double now() const;

    // Runs fn at (or right after) the deadline. Returns an id for cancel().
    int schedule(double deadlineMs, const QObject *context, std::function<void()> fn);
    void cancel(int id);
    int pendingCount() const { return int(m_entries.size()); }

    // Sleeps until the deadline on this clock; false when the token was
    // cancelled first (then it returns at once).
    QCoro::Task<bool> sleepUntil(double deadlineMs, foundation::CancellationToken token);

    // The hand-driven clock (tests): manual time starts where the monotonic
    // clock stands; leaving it goes back to the monotonic clock, which is
    // never behind the manual time.
    void setManual(bool manual);
    bool isManual() const { return m_manual; }
    void advance(double ms);

private:
    FrameClock();
    void arm();
    void fire();

    struct Entry
    {
        int id;
        QPointer<const QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_manual = false;
    double m_manualNow = 0;
    double m_offset = 0; // monotonic time added by manual advances
    std::multimap<double, Entry> m_entries;
    int m_nextId = 1;
};

} // namespace media
