#include "core/DbWait.h"

#include "core/Log.h"

#include <QMetaObject>
#include <QObject>

#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include <libpq-fe.h>

namespace {

thread_local DbRequest *t_currentRequest = nullptr;

// How long the watching thread's attempt waits for a connection while the
// database is away: as long as it takes (a stopped server answers it first
// once it runs again, and a new attempt would only queue behind it); given
// up only after this, or at the end of the process.
constexpr int kAwayProbeTimeoutMs = 600000;
// Its pause between tries while nobody waits.
constexpr int kIdleProbePauseMs = 1000;
// The shortest pause between two looks after stalls while the database is
// up.
constexpr int kLookPauseMs = 1000;

std::atomic<quint64> g_connectionAttempts{0};
std::atomic<quint64> g_cancelRequests{0};
// How many databases are known to be away now.
std::atomic<int> g_away{0};

void dropQueuedCancels();

// A thread's count of what arrived from the database servers, on a cache
// line of its own. Slots outlive their threads and are taken again by new
// ones (their counts go on from where they were).
struct AnswerSlot
{
    alignas(64) std::atomic<quint64> count{0};
    std::atomic<bool> taken{true};
};

struct AnswerSlots
{
    std::mutex mutex;
    std::vector<AnswerSlot *> all;
};

AnswerSlots &answerSlots()
{
    static AnswerSlots *registry = new AnswerSlots; // never freed: threads may end after it
    return *registry;
}

struct ThreadAnswerSlot
{
    AnswerSlot *slot = nullptr;
    ~ThreadAnswerSlot()
    {
        if (slot)
            slot->taken.store(false, std::memory_order_release);
    }
};

thread_local ThreadAnswerSlot t_answers;

AnswerSlot *takeAnswerSlot()
{
    AnswerSlots &registry = answerSlots();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (AnswerSlot *slot : registry.all) {
        bool free = false;
        if (slot->taken.compare_exchange_strong(free, true, std::memory_order_acq_rel))
            return slot;
    }
    registry.all.push_back(new AnswerSlot);
    return registry.all.back();
}

} // namespace

void noteDatabaseAnswer()
{
    AnswerSlot *slot = t_answers.slot;
    if (!slot)
        slot = t_answers.slot = takeAnswerSlot();
    // Only this thread writes it.
    slot->count.store(slot->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

quint64 databaseAnswers()
{
    AnswerSlots &registry = answerSlots();
    std::lock_guard<std::mutex> lock(registry.mutex);
    quint64 sum = 0;
    for (const AnswerSlot *slot : registry.all)
        sum += slot->count.load(std::memory_order_relaxed);
    return sum;
}

quint64 connectionAttemptsBegun()
{
    return g_connectionAttempts.load(std::memory_order_relaxed);
}

void noteConnectionAttempt()
{
    g_connectionAttempts.fetch_add(1, std::memory_order_relaxed);
}

quint64 cancelRequestsBegun()
{
    return g_cancelRequests.load(std::memory_order_relaxed);
}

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

DbAvailability::DbAvailability(Probe probe) : m_probe(std::move(probe)) {}

DbAvailability::~DbAvailability()
{
    shutdown();
}

void DbAvailability::shutdown()
{
    {
        QMutexLocker lock(&m_mutex);
        const bool first = !m_stop;
        m_stop = true;
        m_stopping.store(true, std::memory_order_release);
        m_waiters.clear();
        m_wake.wakeAll();
        m_upWake.wakeAll();
        // No longer counted as away (it stays down for whoever asks).
        if (first && m_down.load(std::memory_order_acquire))
            g_away.fetch_sub(1, std::memory_order_acq_rel);
    }
    if (m_watcher.joinable())
        m_watcher.join();
}

PgError DbAvailability::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

void DbAvailability::startWatch()
{
    if (!m_watcher.joinable() && !m_stop)
        m_watcher = std::thread([this] { watch(); });
}

void DbAvailability::goDown(const PgError &why)
{
    m_error = why;
    if (m_stop || m_down.exchange(true, std::memory_order_acq_rel))
        return;
    g_away.fetch_add(1, std::memory_order_acq_rel);
    m_downSince = Clock::now();
    m_attemptsAtDown = connectionAttemptsBegun();
    m_cancelsAtDown = cancelRequestsBegun();
    klog::warn(QStringLiteral("database: not available (%1); requests wait for it").arg(why.message.simplified()));
    // Cancels queued for its statements would reach it only once it runs
    // again, each a connection of its own ahead of the requests.
    dropQueuedCancels();
    startWatch();
    m_wake.wakeAll();
}

void DbAvailability::goUp(const char *how)
{
    if (m_stop || !m_down.exchange(false, std::memory_order_acq_rel))
        return;
    g_away.fetch_sub(1, std::memory_order_acq_rel);
    const qint64 away = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_downSince).count();
    klog::info(QStringLiteral("database: available again after %1 ms (%2 connection attempts, %3 cancel requests"
                              " while it was away; found by %4)")
                   .arg(away)
                   .arg(connectionAttemptsBegun() - m_attemptsAtDown)
                   .arg(cancelRequestsBegun() - m_cancelsAtDown)
                   .arg(QLatin1String(how)));
    m_stalled.store(false, std::memory_order_release);
    wakeWaiters();
    m_upWake.wakeAll();
}

void DbAvailability::reportDown(const PgError &why)
{
    QMutexLocker lock(&m_mutex);
    goDown(why);
}

void DbAvailability::reportUp(const char *how)
{
    // Every new connection says so: without an outage, one look.
    if (!m_down.load(std::memory_order_acquire))
        return;
    QMutexLocker lock(&m_mutex);
    goUp(how);
}

void DbAvailability::reportAnswer()
{
    if (!m_down.load(std::memory_order_acquire))
        return;
    QMutexLocker lock(&m_mutex);
    goUp("an answer on a connection open before");
}

void DbAvailability::suspectStall()
{
    if (m_down.load(std::memory_order_acquire) || m_stalled.exchange(true, std::memory_order_acq_rel))
        return;
    QMutexLocker lock(&m_mutex);
    startWatch();
    m_wake.wakeAll();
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

bool DbAvailability::waitUntilUp(QDeadlineTimer deadline)
{
    QMutexLocker lock(&m_mutex);
    ++m_blocked;
    m_wake.wakeAll();
    while (m_down.load(std::memory_order_acquire) && !m_stop) {
        if (!m_upWake.wait(&m_mutex, deadline))
            break;
    }
    --m_blocked;
    return !m_down.load(std::memory_order_acquire);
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
    const std::function<bool()> abandon = [this] { return m_stopping.load(std::memory_order_acquire); };
    QMutexLocker lock(&m_mutex);
    while (!m_stop) {
        if (!m_down.load(std::memory_order_acquire)) {
            if (!m_stalled.load(std::memory_order_acquire)) {
                m_wake.wait(&m_mutex);
                continue;
            }
            // A look after a stall, at most once per kLookPauseMs (a
            // statement that runs long asks again and again).
            const auto now = Clock::now();
            if (m_lastLook && now - *m_lastLook < std::chrono::milliseconds(kLookPauseMs)) {
                m_wake.wait(&m_mutex, QDeadlineTimer(std::chrono::ceil<std::chrono::milliseconds>(
                                          *m_lastLook + std::chrono::milliseconds(kLookPauseMs) - now)));
                continue;
            }
            m_lastLook = now;
            lock.unlock();
            const quint64 heard = databaseAnswers();
            PgError error;
            const bool up = m_probe(kStallProbeTimeoutMs, abandon, &error);
            // A server that answered anything meanwhile is slow (a busy
            // machine), not away.
            const bool answered = databaseAnswers() != heard;
            lock.relock();
            m_stalled.store(false, std::memory_order_release);
            if (!up && !answered && !m_stop)
                goDown(error);
            continue;
        }
        // A pause before each try: a server being started again takes a
        // moment, and one that refuses answers at once. Without anyone
        // waiting, a longer one (a new waiter cuts it short).
        m_wake.wait(&m_mutex, m_waiters.isEmpty() && m_blocked == 0 ? kIdleProbePauseMs : kRetryPauseMs);
        if (m_stop || !m_down.load(std::memory_order_acquire))
            continue;
        lock.unlock();
        PgError error;
        const bool up = m_probe(kAwayProbeTimeoutMs, abandon, &error);
        lock.relock();
        if (up)
            goUp("a new connection");
        else if (m_down.load(std::memory_order_acquire) && !m_stop)
            m_error = error;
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
    bool sending = false; // one is on its way (its server owes the answer)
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

void dropQueuedCancels()
{
    CancelQueue &q = cancelQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    for (PGcancel *cancel : q.queue)
        PQfreeCancel(cancel);
    q.queue.clear();
}

void sendCancels(CancelQueue *q)
{
    for (;;) {
        PGcancel *cancel = nullptr;
        {
            std::unique_lock<std::mutex> lock(q->mutex);
            q->sending = false;
            q->wake.wait(lock, [q] { return !q->queue.empty(); });
            cancel = q->queue.front();
            q->queue.pop_front();
            q->sending = true;
        }
        g_cancelRequests.fetch_add(1, std::memory_order_relaxed);
        char error[256];
        PQcancel(cancel, error, int(sizeof error));
        PQfreeCancel(cancel);
    }
}

} // namespace

void cancelStatement(pg_conn *conn)
{
    if (!conn)
        return;
    CancelQueue &q = cancelQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    // While a database is away, one at a time: a stopped server would take
    // every one as a connection of its own to serve before anything else
    // once it runs again.
    if (q.queue.size() >= kMaxQueuedCancels
        || (g_away.load(std::memory_order_acquire) > 0 && (q.sending || !q.queue.empty())))
        return;
    PGcancel *cancel = PQgetCancel(conn);
    if (!cancel)
        return;
    q.queue.push_back(cancel);
    if (!q.running) {
        q.running = true;
        std::thread(sendCancels, &q).detach();
    }
    q.wake.notify_one();
}
