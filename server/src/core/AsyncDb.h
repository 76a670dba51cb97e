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
// written out in full: its sync never reached the server). A job that
// finds the server not taking connections (it is being started again)
// waits for it: a timer tries to connect every kRetryPauseMs, up to
// Options::reconnectWaitMs after the job's first failure.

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
    struct Job
    {
        QList<Statement> statements;
        bool retryable = false;
        std::function<void(AsyncResult &)> done;
    };

    AsyncDb(const Database::Options &options, int maxConnections,
            std::shared_ptr<ServerGeneration> generation = std::make_shared<ServerGeneration>());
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
        // Set at its first lost connection or failed connect: until then it
        // may run again.
        std::optional<std::chrono::steady_clock::time_point> comeBack;
    };
    Conn *connectOne(PgError *error);
    // On an idle connection, a new one, or waiting for either.
    void dispatch(Pending job);
    // Whether a job may try again now that it found no server (and when it
    // failed so for the first time, until when it may).
    bool mayWait(Pending &job) const;
    // These return false when the connection was lost (and dropped).
    bool start(Conn *c, Pending job);
    bool flush(Conn *c);
    bool finish(Conn *c, Running &run, AsyncResult &result);
    bool queue(Conn *c, Running &run); // false: the connection cannot take it
    void takeWaiting(Conn *c);
    void onReadable(Conn *c);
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
    // Waiting jobs onto new connections while there is room for them.
    void serveWaiting();

    Database::Options m_opt;
    int m_max;
    std::shared_ptr<ServerGeneration> m_generation;
    QList<Conn *> m_all;
    QList<Conn *> m_idle;
    std::deque<Pending> m_waiting;
    std::deque<Pending> m_parked;
    PgError m_parkedError; // why the last connection failed
    QTimer *m_retry = nullptr;
};
