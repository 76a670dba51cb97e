/*
 * Holds the number of client connections near a cap by closing the longest-idle one when a new one
 * goes past it. Each I/O thread links its connections in the order they were last put at the end,
 * and publishes the head's time in an atomic. The accepting thread's admit() reads just these
 * atomics, then queues closeOldest() on the thread with the earliest time, so list pointers stay
 * on their own thread. The last two functions derive the cap from the descriptor limit.
 */
#include "core/ConnectionRoom.h"

#include "core/Log.h"

#include <QMetaObject>

#include <chrono>

#include <sys/resource.h>

namespace http {

namespace {

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Larger than any real time, so the plain comparison in askForRoom() passes over a line that
// published it.
constexpr qint64 kNone = std::numeric_limits<qint64>::max();

} // namespace

IdleOrder::~IdleOrder()
{
    while (m_first)
        remove(m_first);
}

void IdleOrder::unlink(RoomMember *m)
{
    (m->m_prev ? m->m_prev->m_next : m_first) = m->m_next;
    (m->m_next ? m->m_next->m_prev : m_last) = m->m_prev;
    m->m_prev = m->m_next = nullptr;
    m->m_order = nullptr;
    m_size.store(m_size.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

void IdleOrder::append(RoomMember *m)
{
    m->m_order = this;
    m->m_prev = m_last;
    m->m_next = nullptr;
    (m_last ? m_last->m_next : m_first) = m;
    m_last = m;
    m->m_since = steadyNs();
    m_size.store(m_size.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// unlink() and append() leave m_oldest alone, so a change to the line must end with this call, or
// askForRoom() picks by a stale time.
void IdleOrder::publish()
{
    m_oldest.store(m_first ? m_first->m_since : kNone, std::memory_order_relaxed);
}

void IdleOrder::touch(RoomMember *m)
{
    if (m->m_order == this)
        unlink(m);
    append(m);
    publish();
}

void IdleOrder::remove(RoomMember *m)
{
    if (m->m_order != this)
        return;
    unlink(m);
    publish();
}

bool IdleOrder::closeOldest()
{
    // Each busy connection is passed over once at most.
    for (qsizetype left = size(); left > 0 && m_first; --left) {
        RoomMember *m = m_first;
        if (m->idleForRoom()) {
            // Out of the line before it closes: a remove() made during the close then finds no
            // order and returns, and the member is not touched afterwards.
            unlink(m);
            publish();
            m->closeForRoom();
            return true;
        }
        unlink(m);
        append(m);
    }
    // None idle here: not asked again until one is.
    m_oldest.store(kNone, std::memory_order_relaxed);
    return false;
}

bool ConnectionRoom::admit()
{
    const int now = m_open.fetch_add(1, std::memory_order_relaxed) + 1;
    if (now <= m_cap)
        return true;
    bool someIdle = false;
    for (const IdleOrder *o : m_orders)
        someIdle = someIdle || o->oldest() != kNone;
    if (!someIdle) {
        m_open.fetch_sub(1, std::memory_order_relaxed);
        m_refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    askForRoom(int(m_orders.size()));
    return true;
}

void ConnectionRoom::askForRoom(int tries)
{
    IdleOrder *best = nullptr;
    qint64 bestSince = kNone;
    for (IdleOrder *o : m_orders) {
        const qint64 since = o->oldest();
        if (since < bestSince) {
            best = o;
            bestSince = since;
        }
    }
    if (!best || tries <= 0)
        return; // past the cap until a connection ends
    // The room lives as long as the threads (see HttpServer).
    QMetaObject::invokeMethod(best->thread(), [this, best, tries] {
        // Runs later, in that thread's event loop, when its connections may have become busy. A
        // retry starts from here and needs only the atomics and the fixed m_orders.
        if (!best->closeOldest())
            askForRoom(tries - 1);
    }, Qt::QueuedConnection);
}

qsizetype ConnectionRoom::inLine() const
{
    qsizetype n = 0;
    for (const IdleOrder *o : m_orders)
        n += o->size();
    return n;
}

void ConnectionRoom::noteClosedForRoom()
{
    const quint64 closed = m_closed.fetch_add(1, std::memory_order_relaxed) + 1;
    // Said now and then, not for each (a stranger may open thousands).
    const qint64 now = steadyNs();
    qint64 last = m_lastWarning.load(std::memory_order_relaxed);
    if (now - last < 10'000'000'000LL && last != 0)
        return;
    // Several threads may get here at once; the exchange lets one of them log, and the others
    // return.
    if (!m_lastWarning.compare_exchange_strong(last, now, std::memory_order_relaxed))
        return;
    klog::warn(QStringLiteral("%1 connections open, at most %2: closed the connections idle the longest "
                              "to make room (%3 so far)")
                   .arg(open())
                   .arg(m_cap)
                   .arg(closed));
}

int raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(limit.rlim_cur);
}

// With nothing configured and a limit of 1024, keep is 512 (an eighth would be 128), so the cap is
// 512 and ahead 256. With 65536, keep is 8192, the cap 16384 and ahead 4096.
ConnectionLimits connectionLimits(int configured, int descriptorLimit)
{
    const qint64 limit = descriptorLimit;
    const qint64 keep = qMax<qint64>(512, limit / 8);
    const qint64 most = qMax<qint64>(16, limit - keep);
    const qint64 cap = qMin<qint64>(configured > 0 ? configured : 16384, most);
    return ConnectionLimits{int(cap), int(keep / 2)};
}

} // namespace http
