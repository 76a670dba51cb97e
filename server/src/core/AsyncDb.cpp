#include "core/AsyncDb.h"

#include "core/Log.h"

#include <QSocketNotifier>

#include <libpq-fe.h>
#include <poll.h>

#include <optional>
#include <vector>

struct AsyncDb::Conn
{
    // One command of the pipeline on its way: its answers are read in the
    // order the commands were sent.
    struct Sent
    {
        enum Kind { Prepare, Statement } kind;
        QByteArray sql;
        QByteArray name; // the prepared statement
    };

    PGconn *pg = nullptr;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
    std::optional<Job> job;
    int attempt = 0;
    QList<PgResult> results;
    bool failed = false;
    PgError error;
    bool rollingBack = false;
    QList<Sent> sent;
    qsizetype answering = 0; // index into sent of the command whose answers arrive
    // The statements prepared on this connection (SQL text -> name).
    QHash<QByteArray, QByteArray> prepared;
    quint64 nextName = 0;
    bool retire = false; // closed instead of reused after its job
    // The whole pipeline of the job was handed to the server (until then the
    // closing commit has not reached it, so the job cannot have taken effect).
    bool delivered = false;
};

namespace {

PgError lostError(PGconn *pg)
{
    PgError e;
    e.sqlstate = "08006";
    e.message = pg ? QString::fromUtf8(PQerrorMessage(pg)).trimmed() : QString();
    if (e.message.isEmpty())
        e.message = QStringLiteral("the database connection was lost");
    return e;
}

// Statements prepared per connection; more distinct ones than this and the
// connection starts afresh (every request shape the client sends fits).
constexpr qsizetype kMaxPrepared = 512;

// "cached plan must not change result type": a prepared statement whose
// result columns changed with the schema; prepared again, it runs.
bool planOutdated(const PgError &e)
{
    return e.sqlstate == "0A000" && e.message.contains(QLatin1String("cached plan"));
}

// Idle and fit for the next job: nothing arrived unasked (a restarted
// server's farewell, or the socket's end).
bool fit(PGconn *pg)
{
    if (PQstatus(pg) != CONNECTION_OK)
        return false;
    pollfd p{PQsocket(pg), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

} // namespace

AsyncDb::AsyncDb(const Database::Options &options, int maxConnections)
    : m_opt(options), m_max(qMax(1, maxConnections))
{
}

AsyncDb::~AsyncDb()
{
    for (Conn *c : std::as_const(m_all)) {
        delete c->read;
        delete c->write;
        PQfinish(c->pg);
        delete c;
    }
}

AsyncDb::Conn *AsyncDb::connectOne(PgError *error)
{
    PGconn *pg = nullptr;
    try {
        pg = Database::openConnection(m_opt, false);
    } catch (const DbError &e) {
        *error = e.error;
        return nullptr;
    }
    if (PQsetnonblocking(pg, 1) != 0 || PQenterPipelineMode(pg) != 1) {
        *error = lostError(pg);
        PQfinish(pg);
        return nullptr;
    }
    auto *c = new Conn;
    c->pg = pg;
    c->read = new QSocketNotifier(PQsocket(pg), QSocketNotifier::Read);
    c->write = new QSocketNotifier(PQsocket(pg), QSocketNotifier::Write);
    c->write->setEnabled(false);
    connect(c->read, &QSocketNotifier::activated, this, [this, c] { onReadable(c); });
    connect(c->write, &QSocketNotifier::activated, this, [this, c] { onWritable(c); });
    m_all.append(c);
    return c;
}

void AsyncDb::submit(Job job)
{
    while (!m_idle.isEmpty()) {
        Conn *c = m_idle.takeLast();
        if (fit(c->pg)) {
            start(c, std::move(job));
            return;
        }
        drop(c, lostError(c->pg)); // no job on it: just replaced
    }
    if (m_all.size() < m_max) {
        PgError error;
        if (Conn *c = connectOne(&error)) {
            start(c, std::move(job));
            return;
        }
        AsyncResult failed;
        failed.error = error;
        if (job.done)
            job.done(failed);
        return;
    }
    m_waiting.enqueue(std::move(job));
}

void AsyncDb::start(Conn *c, Job job)
{
    c->job = std::move(job);
    c->delivered = false;
    c->results.clear();
    c->failed = false;
    c->error = PgError();
    c->rollingBack = false;
    c->sent.clear();
    c->answering = 0;
    // Every statement runs prepared on this connection: parsed, analysed and
    // (once PostgreSQL settles on a generic plan) planned once, not per
    // request. The first use prepares it in the same pipeline.
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    for (const Statement &st : std::as_const(c->job->statements)) {
        QByteArray name = c->prepared.value(st.sql);
        if (name.isEmpty()) {
            // A connection that collected many statements is replaced after
            // this job, which frees them on the server.
            if (c->prepared.size() >= kMaxPrepared)
                c->retire = true;
            name = "k" + QByteArray::number(++c->nextName);
            if (!PQsendPrepare(c->pg, name.constData(), st.sql.constData(), 0, nullptr)) {
                drop(c, lostError(c->pg));
                return;
            }
            c->prepared.insert(st.sql, name);
            c->sent.append({Conn::Sent::Prepare, st.sql, name});
        }
        storage.clear();
        values.clear();
        storage.reserve(size_t(st.params.size()));
        for (const QVariant &p : st.params) {
            std::optional<QByteArray> text = pgParamText(p);
            if (text) {
                storage.push_back(std::move(*text));
                values.push_back(storage.back().constData());
            } else {
                values.push_back(nullptr);
            }
        }
        if (!PQsendQueryPrepared(c->pg, name.constData(), int(values.size()), values.data(), nullptr, nullptr, 0)) {
            drop(c, lostError(c->pg));
            return;
        }
        c->sent.append({Conn::Sent::Statement, st.sql, name});
    }
    if (!PQpipelineSync(c->pg)) {
        drop(c, lostError(c->pg));
        return;
    }
    flush(c);
}

void AsyncDb::flush(Conn *c)
{
    const int r = PQflush(c->pg);
    if (r < 0) {
        drop(c, lostError(c->pg));
        return;
    }
    if (r == 0 && c->job && !c->rollingBack)
        c->delivered = true;
    c->write->setEnabled(r == 1);
}

void AsyncDb::onWritable(Conn *c)
{
    flush(c);
}

void AsyncDb::onReadable(Conn *c)
{
    if (!PQconsumeInput(c->pg) || PQstatus(c->pg) != CONNECTION_OK) {
        drop(c, lostError(c->pg));
        return;
    }
    if (!c->job) {
        // An idle connection got something unasked: the server ends it.
        if (!fit(c->pg) && PQstatus(c->pg) != CONNECTION_OK)
            drop(c, lostError(c->pg));
        return;
    }
    while (c->job && !PQisBusy(c->pg)) {
        PGresult *r = PQgetResult(c->pg);
        if (!r) {
            ++c->answering; // the end of one command's answers
            continue;
        }
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            if (c->rollingBack || !c->failed) {
                AsyncResult result;
                result.ok = !c->failed;
                result.error = c->error;
                if (result.ok)
                    result.results = std::move(c->results);
                finish(c, result);
                return;
            }
            // A statement failed. An implicit transaction ended with the
            // sync; an explicit one (its commit skipped) is rolled back
            // before the connection is reused.
            if (PQtransactionStatus(c->pg) == PQTRANS_IDLE) {
                AsyncResult result;
                result.error = c->error;
                finish(c, result);
                return;
            }
            c->rollingBack = true;
            c->sent.clear();
            c->answering = 0;
            if (!PQsendQueryParams(c->pg, "rollback", 0, nullptr, nullptr, nullptr, nullptr, 0) || !PQpipelineSync(c->pg)) {
                drop(c, lostError(c->pg));
                return;
            }
            flush(c);
            continue;
        }
        const Conn::Sent *cmd = c->answering < c->sent.size() ? &c->sent.at(c->answering) : nullptr;
        const bool ok = st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
        if (cmd && cmd->kind == Conn::Sent::Prepare && !ok) {
            // Not prepared after all (an error, or skipped after one).
            c->prepared.remove(cmd->sql);
        }
        if (ok) {
            if (!c->rollingBack && cmd && cmd->kind == Conn::Sent::Statement)
                c->results.append(PgResult(r));
            else
                PQclear(r);
        } else {
            if (st == PGRES_FATAL_ERROR && !c->failed && !c->rollingBack) {
                c->failed = true;
                c->error = pgErrorFrom(r, c->pg);
                // Prepared again under a new name at the next use (the old
                // one stays with the connection, unused).
                if (cmd && cmd->kind == Conn::Sent::Statement && planOutdated(c->error)
                    && c->prepared.value(cmd->sql) == cmd->name)
                    c->prepared.remove(cmd->sql);
            }
            PQclear(r);
        }
    }
}

void AsyncDb::finish(Conn *c, AsyncResult &result)
{
    if (!result.ok && planOutdated(result.error) && c->attempt == 0) {
        // Rolled back; the statement is prepared again for its new columns.
        Job again = std::move(*c->job);
        c->attempt = 1;
        start(c, std::move(again));
        return;
    }
    Job job = std::move(*c->job);
    c->job.reset();
    c->attempt = 0;
    release(c);
    if (job.done)
        job.done(result);
}

void AsyncDb::release(Conn *c)
{
    // A connection going idle is looked at when it is taken again (submit);
    // one handed straight to a waiting job is looked at now.
    const bool next = !m_waiting.isEmpty();
    if (c->retire || PQstatus(c->pg) != CONNECTION_OK || (next && !fit(c->pg))) {
        // Closed instead of reused (the server may have ended it meanwhile).
        drop(c, PgError());
        if (!m_waiting.isEmpty() && m_all.size() < m_max)
            submit(m_waiting.dequeue());
        return;
    }
    if (!m_waiting.isEmpty())
        start(c, m_waiting.dequeue());
    else
        m_idle.append(c);
}

void AsyncDb::drop(Conn *c, const PgError &why)
{
    std::optional<Job> job = std::move(c->job);
    const int attempt = c->attempt;
    const bool delivered = c->delivered;
    m_all.removeOne(c);
    m_idle.removeOne(c);
    c->read->setEnabled(false);
    c->write->setEnabled(false);
    c->read->deleteLater();
    c->write->deleteLater();
    PQfinish(c->pg);
    delete c;
    if (!job)
        return;
    if ((job->retryable || !delivered) && attempt == 0) {
        // A read-only transaction, or one whose pipeline never reached the
        // server in full, runs once more on a new connection.
        PgError error;
        if (Conn *fresh = connectOne(&error)) {
            fresh->attempt = 1;
            start(fresh, std::move(*job));
            return;
        }
        AsyncResult failed;
        failed.error = error;
        if (job->done)
            job->done(failed);
        return;
    }
    klog::warn(QStringLiteral("database connection lost: %1").arg(why.message.simplified()));
    AsyncResult failed;
    failed.error = why;
    if (job->done)
        job->done(failed);
    // Jobs that waited for a connection get one now.
    if (!m_waiting.isEmpty() && m_all.size() < m_max)
        submit(m_waiting.dequeue());
}
