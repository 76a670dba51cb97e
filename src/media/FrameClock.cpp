/*
 * Keeps callbacks in a map sorted by deadline and wakes for the first of them with one single-shot
 * timer. schedule() and cancel() change the map and call arm(), which sets or stops the timer; its
 * timeout calls fire(), which runs what is due and arms again. In manual mode now() returns a
 * stored time, and advance() calls fire() itself at each deadline on the way. sleepUntil() turns a
 * scheduled entry and a cancellation callback into a coroutine wait, settled by whichever comes
 * first.
 */
#include "media/FrameClock.h"

#include <cmath>
#include <coroutine>

namespace media {

FrameClock &FrameClock::instance()
{
    static FrameClock *clock = new FrameClock();
    return *clock;
}

FrameClock::FrameClock()
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FrameClock::fire);
}

double FrameClock::now() const
{
    if (m_manual)
        return m_manualNow;
    return double(m_clock.nsecsElapsed()) / 1e6 + m_offset;
}

void FrameClock::setManual(bool manual)
{
    if (manual == m_manual)
        return;
    if (manual) {
        m_manualNow = now();
        m_manual = true;
        m_timer.stop();
    } else {
        // Time never runs backwards for the animations that read it.
        m_manual = false;
        // m_manual is already false, so now() reads the running clock here. Manual time 5000
        // against 1200 adds 3800 to the offset and now() goes on from 5000; a running clock that
        // is ahead adds nothing.
        m_offset += std::max(0.0, m_manualNow - now());
        arm();
    }
}

void FrameClock::advance(double ms)
{
    if (!m_manual)
        return;
    const double until = m_manualNow + std::max(0.0, ms);
    // Step from deadline to deadline, so that what a callback schedules
    // within the advance runs at its own time too.
    while (!m_entries.empty() && m_entries.begin()->first <= until) {
        // An overdue entry must not pull manual time back: at 300, a deadline of 250 leaves it at
        // 300.
        m_manualNow = std::max(m_manualNow, m_entries.begin()->first);
        fire();
    }
    m_manualNow = until;
}

int FrameClock::schedule(double deadlineMs, const QObject *context, std::function<void()> fn)
{
    const int id = m_nextId++;
    m_entries.emplace(deadlineMs, Entry{id, QPointer<const QObject>(context), context != nullptr, std::move(fn)});
    arm();
    return id;
}

void FrameClock::cancel(int id)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second.id == id) {
            m_entries.erase(it);
            break;
        }
    }
    arm();
}

void FrameClock::arm()
{
    if (m_entries.empty()) {
        m_timer.stop();
        return;
    }
    if (m_manual) {
        // Only what is due already runs by itself; the rest waits for advance().
        if (m_entries.begin()->first <= m_manualNow + 0.5)
            m_timer.start(0);
        else
            m_timer.stop();
        return;
    }
    const double wait = m_entries.begin()->first - now();
    // Rounded up so the timer does not wake early: 3.2 ms waits 4, and a deadline already past
    // waits 0.
    m_timer.start(std::max(0, int(std::ceil(wait))));
}

void FrameClock::fire()
{
    const double t = now();
    // Take what is due first: callbacks may schedule again.
    std::vector<Entry> due;
    // Half a millisecond of slack: at 99.6 a deadline of 100 runs now instead of costing another
    // wake-up.
    while (!m_entries.empty() && m_entries.begin()->first <= t + 0.5) {
        due.push_back(std::move(m_entries.begin()->second));
        m_entries.erase(m_entries.begin());
    }
    for (Entry &e : due) {
        // hasContext tells a destroyed context from none given. It is checked just before each
        // call, so an object destroyed by an earlier callback of this batch counts too.
        if (e.hasContext && e.context.isNull())
            continue;
        if (e.fn)
            e.fn();
    }
    arm();
}

namespace {

struct ClockState
{
    bool done = false;
    bool fired = false;
    std::coroutine_handle<> waiter;
    int clockId = 0;
    int cancelId = 0;
};

struct ClockAwaiter
{
    std::shared_ptr<ClockState> st;
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    bool await_resume() const { return st->fired; }
};

} // namespace

QCoro::Task<bool> FrameClock::sleepUntil(double deadlineMs, foundation::CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    auto st = std::make_shared<ClockState>();
    auto finish = [st](bool fired) {
        if (st->done)
            return;
        st->done = true;
        st->fired = fired;
        // No waiter yet means the coroutine has not suspended; await_ready() then sees done and
        // goes straight on.
        if (auto h = st->waiter) {
            st->waiter = nullptr;
            h.resume();
        }
    };
    st->clockId = schedule(deadlineMs, nullptr, [finish] { finish(true); });
    QPointer<FrameClock> self(this);
    st->cancelId = token.onCancel([self, st, finish] {
        // Back on this thread and outside the canceller's call.
        QMetaObject::invokeMethod(
            self.data(),
            [self, st, finish] {
                // Takes the entry out of the map, so it no longer wakes the timer.
                if (self && !st->done)
                    self->cancel(st->clockId);
                finish(false);
            },
            Qt::QueuedConnection);
    });
    ClockAwaiter awaiter{st}; // named: GCC 12 destroys a temporary awaiter twice
    const bool fired = co_await awaiter;
    token.removeCallback(st->cancelId);
    co_return fired;
}

} // namespace media

#include "moc_FrameClock.cpp"
