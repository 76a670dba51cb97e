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
//       is back (the HTTP front parks it without a thread meanwhile). The
//       same when the database is found away while it waits for an answer
//       (but for the commit of a write, whose outcome would be unknown).
//   DbAvailability — whether the database takes connections, as the last
//       tries found; shared by every pool. Known within about a second of
//       a stop: whatever waits for the database (a statement, a new
//       connection) past kStallMs says so (suspectStall), and the watching
//       thread then tries a fresh connection within kStallProbeTimeoutMs;
//       one the database does not take while nothing else heard from it
//       either (noteDatabaseAnswer), or a connection that fails, reports it
//       down. A statement or connection that merely outlives a
//       request's bound reports nothing by itself (a slow statement is not
//       an absent database, and a late answer after a stop must not mark it
//       away again). While it is down, the watching thread alone tries to
//       connect, one attempt at a time, which it keeps waiting as long as
//       the server owes it an answer (a stopped server answers it first
//       once it runs again), and tells the waiters (whenUp, waitUntilUp)
//       once one succeeds, or once a connection kept open through the
//       stop has a statement answered (reportAnswer), whichever comes
//       first. Nothing else connects meanwhile: a request that
//       changed nothing leaves its thread at once (and runs again later),
//       other work waits for the watch.
//   cancelStatement — sends a cancel request for the statement running on a
//       connection, from a thread of its own: the request waits for the
//       server's answer, and a stopped server gives none, so no thread that
//       serves requests ever sends one. While a database is away, one
//       cancel request at a time: others are dropped (their connections are
//       closed, which ends their statements once the server runs again).

#include "core/Db.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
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

// What waits for the database this long without an answer makes the
// watch look whether it still takes connections, and that look waits this
// long for one.
constexpr int kStallMs = 500;
constexpr int kStallProbeTimeoutMs = 1000;

class DbAvailability
{
public:
    using Clock = std::chrono::steady_clock;
    // probe: tries one connection, made within timeoutMs or given up as
    // soon as `abandon` says so; true when the database took it. Runs on
    // the watching thread.
    using Probe = std::function<bool(int timeoutMs, const std::function<bool()> &abandon, PgError *error)>;
    explicit DbAvailability(Probe probe);
    ~DbAvailability();
    // Ends the watch for good (before what the probe uses goes).
    void shutdown();
    DbAvailability(const DbAvailability &) = delete;
    DbAvailability &operator=(const DbAvailability &) = delete;

    bool down() const { return m_down.load(std::memory_order_acquire); }
    // Why it is down (the last connection error, or the unanswered look).
    PgError lastError() const;
    void reportDown(const PgError &why);
    // A connection was made (`how`: which, for the log).
    void reportUp(const char *how = "a new connection");
    // A connection open since before the database went away had a
    // statement answered: a stopped server runs again (its open sessions
    // answer before it has started one for any new connection).
    void reportAnswer();
    // Something has waited kStallMs for the database's answer: the watch
    // looks soon (at most once a second) whether it takes connections.
    // Cheap when called again before that look.
    void suspectStall();

    // Calls fn once, on context's thread (queued), when the database takes
    // connections: soon when it does now. A context calls forget() before
    // it goes.
    void whenUp(QObject *context, std::function<void()> fn);
    void forget(QObject *context);
    // Blocks until the database takes connections (true) or the deadline
    // passes.
    bool waitUntilUp(QDeadlineTimer deadline);

private:
    void watch();
    void startWatch();  // locked
    void goDown(const PgError &why); // locked
    void goUp(const char *how); // locked
    void wakeWaiters(); // locked

    struct Waiter
    {
        QObject *context;
        std::function<void()> fn;
    };
    Probe m_probe;
    std::atomic<bool> m_down{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_stopping{false};
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_upWake;
    PgError m_error;
    QList<Waiter> m_waiters;
    int m_blocked = 0; // threads in waitUntilUp
    std::thread m_watcher;
    bool m_stop = false;
    std::optional<Clock::time_point> m_lastLook; // the last look after a stall
    // When it went down, and the connection attempts and cancel requests
    // begun by then (for the log line when it is back).
    Clock::time_point m_downSince;
    quint64 m_attemptsAtDown = 0;
    quint64 m_cancelsAtDown = 0;
};

// Something arrived from a database server on the calling thread (an
// answer, a step of a new connection): a server that answers is not away,
// however long a look at it takes. Cheap: a count of the thread's own.
void noteDatabaseAnswer();
// The sum of those counts over every thread.
quint64 databaseAnswers();

// Counts of what this process sent the database servers: new connections
// begun, and cancel requests begun.
quint64 connectionAttemptsBegun();
void noteConnectionAttempt();
quint64 cancelRequestsBegun();

// Queues a cancel request for what runs on `conn` now (the connection
// itself may be closed right after).
void cancelStatement(pg_conn *conn);
