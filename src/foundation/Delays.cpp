/*
 * Runs delays either on Qt timers or on a hand-moved clock shared by the whole process. Manual
 * delays sit in one table ordered by deadline, guarded by a mutex; advance() takes them out and
 * runs them. callAfter() and DelayTimer pick the clock when a wait starts, so a later switch does
 * not move a wait already on a real timer.
 */
#include "foundation/Delays.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <map>

namespace foundation {

namespace {

struct ManualEntry
{
    int id;
    QPointer<const QObject> context;
    // Tells an entry that never had a context, which still runs, from one whose context was
    // destroyed, which is dropped; the pointer is null in both cases.
    bool hasContext;
    std::function<void()> fn;
};

struct ManualClock
{
    QMutex mutex;
    bool manual = false;
    qint64 now = 0;
    int nextId = 1;
    // Keyed by deadline; entries with equal deadlines keep the order they were added in.
    std::multimap<qint64, ManualEntry> entries;
};

ManualClock &manualClock()
{
    static ManualClock clock;
    return clock;
}

qint64 monotonicMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

} // namespace

void DelayClock::setManual(bool manual)
{
    ManualClock &c = manualClock();
    QMutexLocker lock(&c.mutex);
    if (c.manual == manual)
        return;
    c.manual = manual;
    if (manual) {
        c.now = monotonicMs();
        return;
    }
    // What still waits on the manual clock goes on waiting, on real timers,
    // for the time it had left.
    const std::multimap<qint64, ManualEntry> left = std::exchange(c.entries, {});
    const qint64 stoppedAt = c.now;
    lock.unlock();
    for (const auto &[deadline, e] : left) {
        // With a deadline of 5000 and the clock stopped at 4300, 700 ms remain; an overdue entry
        // gets 0.
        const std::chrono::milliseconds rest(std::max<qint64>(0, deadline - stoppedAt));
        if (!e.hasContext)
            QTimer::singleShot(rest, Qt::PreciseTimer, e.fn);
        else if (e.context)
            QTimer::singleShot(rest, Qt::PreciseTimer, e.context.data(), e.fn);
    }
}

bool DelayClock::isManual()
{
    ManualClock &c = manualClock();
    QMutexLocker lock(&c.mutex);
    return c.manual;
}

void DelayClock::advance(std::chrono::milliseconds by)
{
    ManualClock &c = manualClock();
    QMutexLocker lock(&c.mutex);
    if (!c.manual)
        return;
    // From 1000, advancing by 700 gives 1700, and an entry due at exactly 1700 runs. A call run at
    // 1200 that schedules 300 more lands on 1500 and runs in this same advance.
    const qint64 until = c.now + std::max<qint64>(0, by.count());
    // One at a time and with the lock released: a call may start or stop
    // other delays, which then count from its own deadline.
    while (!c.entries.empty() && c.entries.begin()->first <= until) {
        c.now = std::max(c.now, c.entries.begin()->first);
        // Taken out of the table before the unlock, so the call can change the table freely and no
        // longer counts as pending itself.
        ManualEntry e = std::move(c.entries.begin()->second);
        c.entries.erase(c.entries.begin());
        if (e.hasContext && e.context.isNull())
            continue;
        lock.unlock();
        if (e.fn) {
            // On the context's own thread: at once when that is this one.
            QObject *context = const_cast<QObject *>(e.context.data());
            if (context && context->thread() != QThread::currentThread())
                QMetaObject::invokeMethod(context, e.fn, Qt::QueuedConnection);
            else
                e.fn();
        }
        lock.relock();
    }
    c.now = until;
}

qint64 DelayClock::now()
{
    ManualClock &c = manualClock();
    QMutexLocker lock(&c.mutex);
    return c.manual ? c.now : monotonicMs();
}

int DelayClock::pending()
{
    ManualClock &c = manualClock();
    QMutexLocker lock(&c.mutex);
    return int(c.entries.size());
}

// Does not check the mode, so callers ask isManual() first. Ids start at 1, which leaves 0 free to
// mean no entry.
int DelayClock::schedule(std::chrono::milliseconds delay, const QObject *context, std::function<void()> fn)
{
    ManualClock &c = manualClock();
    QMutexLocker lock(&c.mutex);
    const int id = c.nextId++;
    c.entries.emplace(c.now + std::max<qint64>(0, delay.count()),
                      ManualEntry{id, QPointer<const QObject>(context), context != nullptr, std::move(fn)});
    return id;
}

void DelayClock::cancel(int id)
{
    ManualClock &c = manualClock();
    QMutexLocker lock(&c.mutex);
    // The table is ordered by deadline, not id, hence the search; an id that already ran is simply
    // not found.
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
        if (it->second.id == id) {
            c.entries.erase(it);
            return;
        }
    }
}

qint64 DelayClock::remaining(int id)
{
    ManualClock &c = manualClock();
    QMutexLocker lock(&c.mutex);
    for (const auto &[deadline, e] : c.entries) {
        if (e.id == id)
            return std::max<qint64>(0, deadline - c.now);
    }
    return 0;
}

void callAfter(std::chrono::milliseconds delay, const QObject *context, std::function<void()> fn)
{
    // A zero delay goes to the Qt timer even in manual mode, so it needs no advance().
    if (delay.count() > 0 && DelayClock::isManual()) {
        DelayClock::schedule(delay, context, std::move(fn));
        return;
    }
    QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(fn));
}

DelayTimer::DelayTimer(QObject *parent)
    : QObject(parent)
{
}

DelayTimer::~DelayTimer()
{
    stop();
}

void DelayTimer::start(std::chrono::milliseconds delay)
{
    // Clears a wait on either clock, as the mode may have changed since the last start.
    stop();
    if (delay.count() > 0 && DelayClock::isManual()) {
        const quint64 run = ++m_run;
        m_manualId = DelayClock::schedule(delay, this, [this, run] {
            // (A stopped or restarted wait may still be called once it was
            // handed to a real timer.)
            if (run != m_run || !m_manualId)
                return;
            // Cleared before the signal: a slot may call start() again, and clearing afterwards
            // would wipe the new id.
            m_manualId = 0;
            Q_EMIT timeout();
        });
        return;
    }
    // Created on the first real wait and reused after that, so the signal is connected only once.
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &DelayTimer::timeout);
    }
    m_timer->start(delay);
}

void DelayTimer::stop()
{
    if (m_timer)
        m_timer->stop();
    if (m_manualId) {
        DelayClock::cancel(m_manualId);
        m_manualId = 0;
    }
}

bool DelayTimer::isActive() const
{
    return (m_timer && m_timer->isActive()) || m_manualId != 0;
}

qint64 DelayTimer::remainingTime() const
{
    if (m_manualId)
        return DelayClock::remaining(m_manualId);
    return m_timer && m_timer->isActive() ? std::max(0, m_timer->remainingTime()) : 0;
}

} // namespace foundation

#include "moc_Delays.cpp"
