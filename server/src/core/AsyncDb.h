#pragma once

// Request transactions without waiting threads: the statements of one
// transaction go to the server in one pipeline (libpq pipeline mode) and its
// answers come back on the calling thread's event loop. Up to its sync the
// statements of a job make one implicit transaction, so a job needs no begin
// and commit of its own. One AsyncDb per I/O thread
// (Database::asyncForThisThread()), with a few connections of its own as the
// request login. A job waits in a queue while all are busy; a connection that
// comes free takes several waiting jobs into its pipeline at once, each up to
// its own sync, which its server process then reads and runs one after the
// other without waiting for this side.
//
// Each statement is prepared once per connection (named, on its first use,
// in the same pipeline) and run prepared afterwards, so PostgreSQL parses,
// analyses and plans it once per connection rather than per request.
//
// A statement that fails ends its job: the server skips the rest up to the
// sync and rolls the transaction back, the job completes with the first
// error, and the jobs behind it on the connection run as usual. (A job with
// its own begin whose commit was skipped is rolled back, and its connection
// is closed afterwards.) A connection found closed by the server (a restart
// of PostgreSQL) is replaced before a job goes on it, and with it every
// connection of an earlier server generation, of this thread and of every
// other pool (see ServerGeneration). When a connection is lost while it has
// jobs, a job runs again on a new connection if it is marked retryable
// (read-only) or cannot have taken effect (the last of the pipeline, not
// written out in full: its sync never reached the server).
//
// Nothing here blocks the thread: connections are made without waiting
// (PQconnectPoll on the socket's notifiers), and jobs wait in queues. A job
// that finds the server not taking connections (it is being started again,
// or gone) waits for it without a connection: parked until the database's
// availability (DbWait.h) says it takes connections again. A job with a
// deadline (its request's bound) never waits past it: waiting or parked,
// it fails then with DbRequest::timeUpError (503); on a connection whose
// server still owes it an answer (a statement that runs too long), its
// statement is cancelled and the connection closed (the other jobs on it go
// on as after a lost connection). While the database is known to be away
// (stopped), such a connection stays open instead, its late answers read
// and dropped: once the server runs again, its session answers before the
// server has started one for any new connection, which tells the
// availability the database is back, and the connection takes the next
// jobs at once. One that still owes them a moment after the database is
// back is closed as above. A server that owes
// answers for kStallMs makes the availability's watch look whether it takes
// connections; once it is known to be away, new jobs wait without a
// connection and none is begun, while those being made are kept (the
// server has them queued, and makes them first once it runs again). A job without a deadline waits
// for the server up to Options::reconnectWaitMs after its first failure.

#include "core/Db.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

struct AsyncResult
{
    bool ok = false;
    PgError error;               // when !ok
    QList<PgResult> results;     // one per statement, when ok
};

class AsyncDb : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    struct Job
    {
        QList<Statement> statements;
        bool retryable = false;
        std::function<void(AsyncResult &)> done;
        // Its request's deadline (none: the clock's epoch) and bound.
        Clock::time_point deadline{};
        int boundMs = 0;
    };

    AsyncDb(const Database::Options &options, int maxConnections,
            std::shared_ptr<ServerGeneration> generation = std::make_shared<ServerGeneration>(),
            std::shared_ptr<DbAvailability> availability = {});
    ~AsyncDb() override;

    void submit(Job job);

private:
    struct Conn;
    struct Running;
    // A job with what its tries so far decided.
    struct Pending
    {
        Job job;
        int attempt = 0; // 1 once it ran again for an outdated prepared statement
        // Without a deadline: set at its first lost connection or failed
        // connect; until then it may run again.
        std::optional<Clock::time_point> comeBack;
    };
    // Begins a new connection (its jobs come from the waiting ones once it
    // is made).
    void startConnecting();
    void advanceConnecting(Conn *c);
    void connected(Conn *c);
    // A connection that could not be made (c may be null): the server takes
    // none, and with no connection left the waiting jobs wait for it.
    void connectFailed(Conn *c, const PgError &why);
    // Notifiers on the connection's socket (again when libpq changed it).
    void watchSocket(Conn *c);
    // Its notifiers stopped and let go (they may be in the middle of
    // calling it).
    static void stopWatching(Conn *c);
    // Out of the lists, closed and deleted.
    void discard(Conn *c);
    // On an idle connection, a new one, or waiting for either.
    void dispatch(Pending job);
    // Whether a job may try again now that it found no server (and, without
    // a deadline, when it failed so for the first time, until when it may).
    bool mayWait(Pending &job) const;
    bool expired(const Pending &job, Clock::time_point now) const;
    PgError timeUp(const Pending &job) const;
    static void fail(Pending &job, const PgError &why);
    // These return false when the connection was lost (and dropped).
    bool start(Conn *c, Pending job);
    bool flush(Conn *c);
    bool finish(Conn *c, Running &run, AsyncResult &result);
    bool queue(Conn *c, Running &run); // false: the connection cannot take it
    void takeWaiting(Conn *c);
    void onReadable(Conn *c);
    void onWritable(Conn *c);
    // `lost`: the server ended the connection or went away (every
    // connection of its generation is dropped too); otherwise it is closed
    // on purpose.
    void drop(Conn *c, const PgError &why, bool lost = true);
    void dropStaleIdle();
    void release(Conn *c);
    // Waiting for the server to take connections again, or failed when
    // its wait is over.
    void park(Pending job, const PgError &why);
    void retryParked();
    // Waiting jobs onto idle connections, then new ones while there is room.
    void serveWaiting();
    // Deadlines: jobs whose time is up fail, connections that owe such a
    // job its answer are given up, connections that take too long to be
    // made are dropped.
    void sweep();
    void armSweep();

    Database::Options m_opt;
    int m_max;
    std::shared_ptr<ServerGeneration> m_generation;
    std::shared_ptr<DbAvailability> m_availability;
    QList<Conn *> m_all;
    QList<Conn *> m_idle;
    std::deque<Pending> m_waiting;
    std::deque<Pending> m_parked;
    PgError m_parkedError; // why the last connection failed
    bool m_awaitingUp = false; // a whenUp of the availability is under way
    QTimer *m_sweep = nullptr;
    // Answers read from the server, and since when none came while it
    // owed some (looked at by the sweep).
    quint64 m_answers = 0;
    quint64 m_answersSeen = 0;
    Clock::time_point m_quietSince{};
    // The last sweep that found the database away.
    Clock::time_point m_awaySeen{};
};
