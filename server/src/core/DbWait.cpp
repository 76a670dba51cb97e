#include "core/DbWait.h"

#include "core/Log.h"

#include <QMetaObject>
#include <QObject>

#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <libpq-fe.h>

namespace {

thread_local DbRequest *t_currentRequest = nullptr;

// How long one try of the watching thread waits for a connection.
constexpr int kProbeTimeoutMs = 2000;
// Its pause between tries while nobody waits.
constexpr int kIdleProbePauseMs = 1000;

} // namespace

// ---- DbRequest -------------------------------------------------------------

int DbRequest::remainingMs() const
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    // Rounded up: a wait of the time left ends at or after the deadline.
    return int(qMin<qint64>((left + 999) / 1000, INT_MAX));
}

PgError DbRequest::timeUpError(int boundMs)
{
    PgError e;
    // A connection exception (class 08): the answer is 503 on every path,
    // and whether the statement took effect is unknown to the caller. No
    // server sends this code for a failure of its own.
    e.sqlstate = "08000";
    e.message = QStringLiteral("The database did not answer within %1 ms").arg(boundMs);
    return e;
}

bool DbRequest::isTimeUp(const PgError &e)
{
    return e.sqlstate == "08000";
}

DbRequest *DbRequest::current()
{
    return t_currentRequest;
}

DbRequest::Scope::Scope(DbRequest *request) : m_previous(t_currentRequest)
{
    t_currentRequest = request;
}

DbRequest::Scope::~Scope()
{
    t_currentRequest = m_previous;
}

// ---- DbAvailability --------------------------------------------------------

DbAvailability::DbAvailability(std::function<bool(int, PgError *)> probe) : m_probe(std::move(probe)) {}

DbAvailability::~DbAvailability()
{
    shutdown();
}

void DbAvailability::shutdown()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_waiters.clear();
        m_wake.wakeAll();
    }
    if (m_watcher.joinable())
        m_watcher.join();
}

PgError DbAvailability::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

void DbAvailability::reportDown(const PgError &why)
{
    QMutexLocker lock(&m_mutex);
    m_error = why;
    if (m_stop || m_down.exchange(true, std::memory_order_acq_rel))
        return;
    klog::warn(QStringLiteral("database: not available (%1); requests wait for it").arg(why.message.simplified()));
    if (!m_watcher.joinable())
        m_watcher = std::thread([this] { watch(); });
    m_wake.wakeAll();
}

void DbAvailability::reportUp()
{
    // Every new connection says so: without an outage, one look.
    if (!m_down.load(std::memory_order_acquire))
        return;
    QMutexLocker lock(&m_mutex);
    if (!m_down.exchange(false, std::memory_order_acq_rel))
        return;
    klog::info(QStringLiteral("database: available again"));
    wakeWaiters();
}

void DbAvailability::whenUp(QObject *context, std::function<void()> fn)
{
    QMutexLocker lock(&m_mutex);
    if (!m_down.load(std::memory_order_acquire)) {
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
        return;
    }
    m_waiters.append(Waiter{context, std::move(fn)});
    // The watch tries again soon now that someone waits.
    m_wake.wakeAll();
}

void DbAvailability::forget(QObject *context)
{
    QMutexLocker lock(&m_mutex);
    m_waiters.removeIf([context](const Waiter &w) { return w.context == context; });
}

void DbAvailability::wakeWaiters()
{
    // Under the lock: a context that goes forgets its waiters first, so
    // none is called on an object that is gone (and an event posted to
    // one that goes later is dropped with it).
    const QList<Waiter> waiters = std::exchange(m_waiters, {});
    for (const Waiter &w : waiters)
        QMetaObject::invokeMethod(w.context, w.fn, Qt::QueuedConnection);
}

void DbAvailability::watch()
{
    QMutexLocker lock(&m_mutex);
    while (!m_stop) {
        if (!m_down.load(std::memory_order_acquire)) {
            m_wake.wait(&m_mutex);
            continue;
        }
        // A pause before each try: a server being started again takes a
        // moment, and one that refuses answers at once. Without anyone
        // waiting, a longer one (a new waiter cuts it short).
        m_wake.wait(&m_mutex, m_waiters.isEmpty() ? kIdleProbePauseMs : kRetryPauseMs);
        if (m_stop || !m_down.load(std::memory_order_acquire))
            continue;
        lock.unlock();
        PgError error;
        const bool up = m_probe(kProbeTimeoutMs, &error);
        lock.relock();
        if (up) {
            if (m_down.exchange(false, std::memory_order_acq_rel)) {
                klog::info(QStringLiteral("database: available again"));
                wakeWaiters();
            }
        } else if (m_down.load(std::memory_order_acquire)) {
            m_error = error;
        }
    }
}

// ---- cancel requests -------------------------------------------------------

namespace {

// Cancel requests waiting to be sent. Never freed: its thread may still
// wait for a stopped server when the process ends.
struct CancelQueue
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<PGcancel *> queue;
    bool running = false;
};

// More than this waiting (a server stopped for long, with connection after
// connection given up on it) and further ones are dropped: their
// connections are closed anyway, which ends their statements once the
// server runs again.
constexpr size_t kMaxQueuedCancels = 1024;

CancelQueue &cancelQueue()
{
    static CancelQueue *queue = new CancelQueue;
    return *queue;
}

void sendCancels(CancelQueue *q)
{
    for (;;) {
        PGcancel *cancel = nullptr;
        {
            std::unique_lock<std::mutex> lock(q->mutex);
            q->wake.wait(lock, [q] { return !q->queue.empty(); });
            cancel = q->queue.front();
            q->queue.pop_front();
        }
        char error[256];
        PQcancel(cancel, error, int(sizeof error));
        PQfreeCancel(cancel);
    }
}

} // namespace

void cancelStatement(pg_conn *conn)
{
    PGcancel *cancel = conn ? PQgetCancel(conn) : nullptr;
    if (!cancel)
        return;
    CancelQueue &q = cancelQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.queue.size() >= kMaxQueuedCancels) {
        PQfreeCancel(cancel);
        return;
    }
    q.queue.push_back(cancel);
    if (!q.running) {
        q.running = true;
        std::thread(sendCancels, &q).detach();
    }
    q.wake.notify_one();
}
