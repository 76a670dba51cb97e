#include "core/AsyncDb.h"

#include "core/Log.h"

#include <QSocketNotifier>

#include <libpq-fe.h>
#include <poll.h>

#include <optional>
#include <vector>

struct AsyncDb::Conn
{
    PGconn *pg = nullptr;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
    std::optional<Job> job;
    int attempt = 0;
    QList<PgResult> results;
    bool failed = false;
    PgError error;
    bool rollingBack = false;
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
    c->results.clear();
    c->failed = false;
    c->error = PgError();
    c->rollingBack = false;
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    for (const Statement &st : std::as_const(c->job->statements)) {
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
        if (!PQsendQueryParams(c->pg, st.sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0)) {
            drop(c, lostError(c->pg));
            return;
        }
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
        if (!r)
            continue; // the end of one statement's results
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
            // A statement failed: the skipped rest included the commit, so
            // the transaction is rolled back before the connection is reused.
            c->rollingBack = true;
            if (!PQsendQueryParams(c->pg, "rollback", 0, nullptr, nullptr, nullptr, nullptr, 0) || !PQpipelineSync(c->pg)) {
                drop(c, lostError(c->pg));
                return;
            }
            flush(c);
            continue;
        }
        if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
            if (!c->rollingBack)
                c->results.append(PgResult(r));
            else
                PQclear(r);
        } else {
            if (st == PGRES_FATAL_ERROR && !c->failed && !c->rollingBack) {
                c->failed = true;
                c->error = pgErrorFrom(r, c->pg);
            }
            PQclear(r);
        }
    }
}

void AsyncDb::finish(Conn *c, AsyncResult &result)
{
    Job job = std::move(*c->job);
    c->job.reset();
    c->attempt = 0;
    release(c);
    if (job.done)
        job.done(result);
}

void AsyncDb::release(Conn *c)
{
    if (!m_waiting.isEmpty())
        start(c, m_waiting.dequeue());
    else
        m_idle.append(c);
}

void AsyncDb::drop(Conn *c, const PgError &why)
{
    std::optional<Job> job = std::move(c->job);
    const int attempt = c->attempt;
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
    if (job->retryable && attempt == 0) {
        // A read-only transaction runs once more on a new connection.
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
