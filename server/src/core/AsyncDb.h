#pragma once

// Request transactions without waiting threads: the statements of one
// transaction go to the server in one pipeline (libpq pipeline mode) and its
// answers come back in one read, on the calling thread's event loop. Up to
// the pipeline's sync the statements make one implicit transaction, so a job
// needs no begin and commit of its own (one with them works as well). One
// AsyncDb per I/O thread (Database::asyncForThisThread()), with a few
// connections of its own as the request login; a transaction waits in a
// queue while all are busy.
//
// Each statement is prepared once per connection (named, on its first use,
// in the same pipeline) and run prepared afterwards, so PostgreSQL parses,
// analyses and plans it once per connection rather than per request.
//
// A statement that fails ends the transaction: the rest of the pipeline is
// skipped, the transaction is rolled back, and the job completes with the
// first error. A connection found closed by the server (a restart of
// PostgreSQL) is replaced before a job goes on it. A connection lost before
// its job's pipeline was written out in full (its sync, and a commit, never
// reached the server), or while running a job marked retryable (read-only),
// is replaced and the job runs once more.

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
    Conn *connectOne(PgError *error);
    void start(Conn *c, Job job);
    void onReadable(Conn *c);
    void onWritable(Conn *c);
    void flush(Conn *c);
    void finish(Conn *c, AsyncResult &result);
    void drop(Conn *c, const PgError &why);
    void release(Conn *c);

    Database::Options m_opt;
    int m_max;
    QList<Conn *> m_all;
    QList<Conn *> m_idle;
    QQueue<Job> m_waiting;
};
