#pragma once

// How long a request waits for the database, and what it does while the
// database is away.
//
//   DbRequest — the database side of one request: the moment its answer is
//       due (a bound counted from its arrival, "database".
//       "request_timeout_ms"), and what its tries found. While a handler
//       runs for it (DbRequest::Scope on the serving thread), every
//       transaction of Database::runAs / runPrivileged waits for a pooled
//       connection, a new connection and each statement no longer than
//       that: a statement still running then is cancelled and its
//       connection closed. And while the database takes no connections, a
//       request that has changed nothing yet does not wait on its thread at
//       all: its transaction fails at once, and foundNoDatabase() tells
//       whoever runs it to run it again from the start once the database
//       is back (the HTTP front parks it without a thread meanwhile).
//   DbAvailability — whether the database takes connections, as the last
//       tries found; shared by every pool. A failed connection, or a request
//       whose time ran out while the database owed it an answer (a stopped
//       server), reports it down; from then on one thread of its own tries
//       a connection every kRetryPauseMs while anyone waits for it (every
//       second otherwise) until one succeeds, and tells the waiters (whenUp)
//       on their own threads.
//   cancelStatement — sends a cancel request for the statement running on a
//       connection, from a thread of its own: the request waits for the
//       server's answer, and a stopped server gives none, so no thread that
//       serves requests ever sends one.

#include "core/Db.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class QObject;

class DbRequest
{
public:
    using Clock = std::chrono::steady_clock;

    // boundMs: the request's bound, for the message of its 503.
    DbRequest(Clock::time_point deadline, int boundMs) : m_deadline(deadline), m_boundMs(boundMs) {}

    Clock::time_point deadline() const { return m_deadline; }
    int boundMs() const { return m_boundMs; }
    bool expired() const { return Clock::now() >= m_deadline; }
    // Milliseconds left (0 once expired).
    int remainingMs() const;

    // Its last try found the database taking no connections before any of
    // its transactions took effect: it may run again from the start.
    bool foundNoDatabase() const { return m_noDatabase.load(std::memory_order_acquire); }
    // One of its transactions (not read only) committed.
    bool changedSomething() const { return m_changed.load(std::memory_order_acquire); }
    // Before each try.
    void startAttempt() { m_noDatabase.store(false, std::memory_order_release); }

    void noteNoDatabase() { m_noDatabase.store(true, std::memory_order_release); }
    void noteChange() { m_changed.store(true, std::memory_order_release); }

    // The error a request answers with once its time is up: 503 on every
    // path, in each service's own shape.
    PgError timeUp() const { return timeUpError(m_boundMs); }
    static PgError timeUpError(int boundMs);
    // Whether an error is that one.
    static bool isTimeUp(const PgError &e);

    // The request the calling thread serves, if any.
    static DbRequest *current();
    class Scope
    {
    public:
        explicit Scope(DbRequest *request);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        DbRequest *m_previous;
    };

private:
    Clock::time_point m_deadline;
    int m_boundMs;
    std::atomic<bool> m_noDatabase{false};
    std::atomic<bool> m_changed{false};
};

class DbAvailability
{
public:
    // probe: tries one connection within the given milliseconds; true when
    // the database took it. Runs on the watching thread.
    explicit DbAvailability(std::function<bool(int timeoutMs, PgError *error)> probe);
    ~DbAvailability();
    // Ends the watch for good (before what the probe uses goes).
    void shutdown();
    DbAvailability(const DbAvailability &) = delete;
    DbAvailability &operator=(const DbAvailability &) = delete;

    bool down() const { return m_down.load(std::memory_order_acquire); }
    // Why it is down (the last connection error, or the unanswered request).
    PgError lastError() const;
    void reportDown(const PgError &why);
    void reportUp();

    // Calls fn once, on context's thread (queued), when the database takes
    // connections: soon when it does now. A context calls forget() before
    // it goes.
    void whenUp(QObject *context, std::function<void()> fn);
    void forget(QObject *context);

private:
    void watch();
    void wakeWaiters(); // locked

    struct Waiter
    {
        QObject *context;
        std::function<void()> fn;
    };
    std::function<bool(int, PgError *)> m_probe;
    std::atomic<bool> m_down{false};
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    PgError m_error;
    QList<Waiter> m_waiters;
    std::thread m_watcher;
    bool m_stop = false;
};

// Queues a cancel request for what runs on `conn` now (the connection
// itself may be closed right after).
void cancelStatement(pg_conn *conn);
