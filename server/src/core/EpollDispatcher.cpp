/*
 * Runs a Qt event loop on one epoll set, which holds the watched sockets and an eventfd for waking
 * it from other threads. A pass of processEvents() sends posted events, waits no longer than the
 * nearest timer allows, then delivers socket events and lastly timers. Handlers may change
 * notifiers and timers while they run, so a pass first copies what is ready and looks each entry
 * up again before using it. The notifier table and the timer list have no lock and belong to the
 * loop's thread; only the wake-up and interrupt flags are atomic.
 */
#include "core/EpollDispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <QVarLengthArray>

#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Milliseconds since the first call, the same scale for every dispatcher in the process. Timer due
// times are only comparable with this clock.
qint64 epollClockMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

EpollDispatcher::EpollDispatcher(QObject *parent) : QAbstractEventDispatcher(parent)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wake < 0)
        qFatal("cannot set up an event loop: %s", strerror(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The eventfd is told apart from sockets by its descriptor alone and has no entry in
    // m_watches.
    ev.data.fd = m_wake;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev) != 0)
        qFatal("cannot set up an event loop: %s", strerror(errno));
}

EpollDispatcher::~EpollDispatcher()
{
    ::close(m_wake);
    ::close(m_epoll);
}

bool EpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    // Cleared before posted events go out, so an interrupt() made by one of their handlers still
    // counts and ends this pass before the wait.
    m_interrupt.storeRelaxed(0);
    emit awake();
    QCoreApplication::sendPostedEvents();

    // 0 only polls; a blocking pass takes the time to the nearest timer, or -1 to wait without
    // limit when there is none.
    int timeout = 0;
    if ((flags & QEventLoop::WaitForMoreEvents) && !m_interrupt.loadRelaxed()) {
        emit aboutToBlock();
        // An event posted meanwhile wakes the wait at once (wakeUp()).
        timeout = timeoutMs();
    }
    if (m_interrupt.loadRelaxed())
        return false;

    // The set is level-triggered: whatever does not fit in 64 entries, or is excluded by the
    // flags, is reported again by the next wait.
    epoll_event events[64];
    int n;
    do
        n = ::epoll_wait(m_epoll, events, 64, timeout);
    while (n < 0 && errno == EINTR);

    int activated = 0;
    // Descriptors and what happened to them, taken before any notifier
    // runs: a notifier may disable others (or itself) as it runs.
    QVarLengthArray<std::pair<int, quint32>, 64> ready;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == m_wake) {
            eventfd_t value;
            (void)::eventfd_read(m_wake, &value);
            // Must come after the read. Cleared first, a wakeUp() in between would set the flag
            // and have its write drained here, leaving the flag at 1 with nothing to read, and
            // later wake-ups would be swallowed. In this order, an event posted in between is sent
            // at the start of the next pass.
            m_wakeUps.storeRelease(0);
            ++activated;
            continue;
        }
        const int fd = events[i].data.fd;
        const quint32 what = events[i].events;
        ready.append({fd, what});
    }
    // activated counts conditions reported, not handlers run: a lone EPOLLHUP adds 2 even if the
    // socket has just a read notifier.
    if (!(flags & QEventLoop::ExcludeSocketNotifiers)) {
        for (const auto &[fd, what] : ready) {
            // An error or hang-up is news to every kind of notifier, as with
            // poll: a read or write then reports it.
            const bool broken = what & (EPOLLERR | EPOLLHUP);
            if (what & (EPOLLIN | EPOLLRDHUP) || broken)
                activate(fd, QSocketNotifier::Read), ++activated;
            if (what & EPOLLOUT || broken)
                activate(fd, QSocketNotifier::Write), ++activated;
            if (what & EPOLLPRI)
                activate(fd, QSocketNotifier::Exception), ++activated;
        }
    }
    if (!(flags & QEventLoop::X11ExcludeTimers))
        activated += activateTimers();
    return activated > 0;
}

void EpollDispatcher::activate(int fd, int type)
{
    // Looked up anew for each: an earlier notifier of this pass may have
    // disabled this one.
    const auto it = m_watches.constFind(fd);
    if (it == m_watches.cend() || !it->notifiers[type])
        return;
    QEvent event(QEvent::SockAct);
    // The iterator must not be used after this call, as the handler may add or remove watches.
    QCoreApplication::sendEvent(it->notifiers[type], &event);
}

// Brings the kernel's event mask for fd in line with its notifiers. A first read notifier leads to
// ADD, a write notifier beside it to MOD, and the removal of both to DEL. The last case also
// erases the table entry, so callers must not touch watch afterwards.
void EpollDispatcher::update(int fd, Watch &watch)
{
    quint32 events = 0;
    if (watch.notifiers[QSocketNotifier::Read])
        events |= EPOLLIN;
    if (watch.notifiers[QSocketNotifier::Write])
        events |= EPOLLOUT;
    if (watch.notifiers[QSocketNotifier::Exception])
        events |= EPOLLPRI;
    if (events == watch.events)
        return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    if (events == 0) {
        // (Fails harmlessly for a descriptor already closed.)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &ev);
        m_watches.remove(fd);
        return;
    }
    int op = watch.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    int r = ::epoll_ctl(m_epoll, op, fd, &ev);
    // A descriptor closed with its notifiers still on left the set by
    // itself, and its number may have been given to a new one.
    if (r != 0 && op == EPOLL_CTL_MOD && errno == ENOENT)
        r = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    else if (r != 0 && op == EPOLL_CTL_ADD && errno == EEXIST)
        r = ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
    if (r != 0) {
        // watch.events keeps its old value, so the next update() sees a difference and tries
        // again.
        qWarning("EpollDispatcher: cannot watch socket %d: %s", fd, strerror(errno));
        return;
    }
    watch.events = events;
}

void EpollDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    const int type = notifier->type();
    Watch &watch = m_watches[fd];
    if (watch.notifiers[type] && watch.notifiers[type] != notifier)
        qWarning("EpollDispatcher: several socket notifiers of one kind for socket %d", fd);
    watch.notifiers[type] = notifier;
    update(fd, watch);
}

void EpollDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    const auto it = m_watches.find(fd);
    // A notifier that another one has replaced must not switch off its successor.
    if (it == m_watches.end() || it->notifiers[notifier->type()] != notifier)
        return;
    it->notifiers[notifier->type()] = nullptr;
    update(fd, *it);
}

// A negative interval counts as 0. The timer type is kept just to be reported by
// registeredTimers(); due times are in whole milliseconds whatever the type.
void EpollDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
    m_timers.append(Timer{timerId, qMax<qint64>(0, interval), timerType, object, epollClockMs() + qMax<qint64>(0, interval)});
}

bool EpollDispatcher::unregisterTimer(int timerId)
{
    for (qsizetype i = 0; i < m_timers.size(); ++i) {
        if (m_timers.at(i).id == timerId) {
            m_timers.removeAt(i);
            return true;
        }
    }
    return false;
}

bool EpollDispatcher::unregisterTimers(QObject *object)
{
    return m_timers.removeIf([object](const Timer &t) { return t.object == object; }) > 0;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> out;
    for (const Timer &t : m_timers)
        if (t.object == object)
            out.append(TimerInfo(t.id, int(t.interval), t.type));
    return out;
}

int EpollDispatcher::remainingTime(int timerId)
{
    // An overdue timer gives 0, an unknown id -1.
    const qint64 now = epollClockMs();
    for (const Timer &t : std::as_const(m_timers))
        if (t.id == timerId)
            return int(qMax<qint64>(0, t.due - now));
    return -1;
}

int EpollDispatcher::timeoutMs() const
{
    if (m_timers.isEmpty())
        return -1;
    qint64 first = m_timers.first().due;
    for (const Timer &t : m_timers)
        first = qMin(first, t.due);
    // At 1000 with timers due at 1250 and 1040 this gives 40; an overdue timer gives 0, so the
    // wait returns at once.
    return int(qBound<qint64>(0, first - epollClockMs(), qint64(std::numeric_limits<int>::max())));
}

int EpollDispatcher::activateTimers()
{
    if (m_timers.isEmpty())
        return 0;
    const qint64 now = epollClockMs();
    // Ids rather than pointers, since handlers may reshape m_timers. A timer started by a handler
    // is not in this list and waits for a later pass.
    QVarLengthArray<int, 8> due;
    for (const Timer &t : std::as_const(m_timers))
        if (t.due <= now)
            due.append(t.id);
    int fired = 0;
    for (const int id : due) {
        // Looked up anew: an earlier timer's handler may have stopped it.
        Timer *t = nullptr;
        for (Timer &x : m_timers)
            if (x.id == id)
                t = &x;
        if (!t)
            continue;
        // Rescheduled before the handler runs, because t may dangle afterwards. With interval 100
        // and due 1000, firing at 1030 gives 1100 and keeps the rhythm; firing at 1250 gives 1100,
        // already past, so it becomes 1350. Interval 0 is due again in the next pass.
        t->due += t->interval;
        if (t->due <= now)
            t->due = now + t->interval; // fell behind: no catching up in a burst
        QObject *object = t->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        ++fired;
    }
    return fired;
}

void EpollDispatcher::wakeUp()
{
    // Only the call that turns the flag from 0 to 1 writes; further ones before the loop drains
    // the eventfd cost no system call.
    if (m_wakeUps.testAndSetAcquire(0, 1))
        (void)::eventfd_write(m_wake, 1);
}

void EpollDispatcher::interrupt()
{
    // A pass already waiting is woken but still delivers what is ready before it returns.
    m_interrupt.storeRelaxed(1);
    wakeUp();
}
