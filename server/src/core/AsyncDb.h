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
// of PostgreSQL) is replaced before a job goes on it. When a connection is
// lost while it has jobs, a job runs once more on a new connection if it is
// marked retryable (read-only) or cannot have taken effect (the last of the
// pipeline, not written out in full: its sync never reached the server).

#include "core/Db.h"

#include <QObject>
#include <QQueue>

#include <functional>

class QSocketNotifier;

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

    AsyncDb(const Database::Options &options, int maxConnections);
    ~AsyncDb() override;

    void submit(Job job);

private:
    struct Conn;
    struct Running;
    Conn *connectOne(PgError *error);
    // These return false when the connection was lost (and dropped).
    bool start(Conn *c, Job job, int attempt = 0);
    bool flush(Conn *c);
    bool finish(Conn *c, Running &run, AsyncResult &result);
    bool queue(Conn *c, Running &run); // false: the connection cannot take it
    void takeWaiting(Conn *c);
    void onReadable(Conn *c);
    void drop(Conn *c, const PgError &why);
    void release(Conn *c);

    Database::Options m_opt;
    int m_max;
    QList<Conn *> m_all;
    QList<Conn *> m_idle;
    QQueue<Job> m_waiting;
};
