#include "core/AsyncDb.h"

#include "core/DbWait.h"
#include "core/Log.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QVarLengthArray>

#include <libpq-fe.h>
#include <poll.h>

#include <array>


namespace {

// One command of a pipeline on its way: its answers are read in the order
// the commands were sent.
struct Sent
{
    enum Kind { Prepare, Statement } kind;
    QByteArray sql;
    QByteArray name; // the prepared statement
};

} // namespace

// A job on a connection, from its first command to its sync.
struct AsyncDb::Running
{
    explicit Running(Pending p) : pending(std::move(p)) {}

    Pending pending;
    QList<PgResult> results;
    bool failed = false;
    PgError error;
    QList<Sent> sent;
    qsizetype answering = 0; // index into sent of the command whose answers arrive
    // Its sync was handed to the server (until then the job cannot have
    // taken effect).
    bool delivered = false;
    // Answered already (its time ran out while the database was away): its
    // results, when they come, are read and dropped.
    bool answered = false;
};

struct AsyncDb::Conn
{
    PGconn *pg = nullptr;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
    // The jobs in the pipeline, in the order they were sent.
    std::deque<Running> running;
    bool rollingBack = false;
    // The statements prepared on this connection (SQL text -> name).
    QHash<QByteArray, QByteArray> prepared;
    // The last few of them, known by where their text lies: a request
    // shape sends the very same text every time (a kept plan, the settings
    // statement), found here without hashing and comparing it. Each entry
    // holds its text, so that no other text can come to lie there.
    struct Recent
    {
        QByteArray sql;
        QByteArray name;
    };
    std::array<Recent, 8> recent;
    quint32 nextRecent = 0;
    QByteArray preparedName(const QByteArray &sql);
    void unprepare(const QByteArray &sql);
    quint64 nextName = 0;
    bool retire = false; // closed instead of reused after its jobs
    std::chrono::steady_clock::time_point idleSince; // when it last went idle
    quint64 generation = 0; // of the server it reached (ServerGeneration)
    // Being made (PQconnectPoll), since when; the socket the notifiers watch.
    bool connecting = false;
    std::chrono::steady_clock::time_point connectStarted;
    int socket = -1;
};

QByteArray AsyncDb::Conn::preparedName(const QByteArray &sql)
{
    for (const Recent &r : recent)
        if (r.sql.constData() == sql.constData() && r.sql.size() == sql.size() && !r.sql.isEmpty())
            return r.name;
    const QByteArray name = prepared.value(sql);
    if (!name.isEmpty())
        recent[nextRecent++ % recent.size()] = Recent{sql, name};
    return name;
}

void AsyncDb::Conn::unprepare(const QByteArray &sql)
{
    prepared.remove(sql);
    recent.fill(Recent{});
}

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

// Waiting jobs a connection that comes free takes at once. They run one
// after the other on its server process, which reads them in one go.
constexpr int kMaxTaken = 4;

// "cached plan must not change result type": a prepared statement whose
// result columns changed with the schema; prepared again, it runs.
bool planOutdated(const PgError &e)
{
    return e.sqlstate == "0A000" && e.message.contains(QLatin1String("cached plan"));
}

// A prepared statement the server does not have: its preparation, sent by
// an earlier job of the same pipeline, failed or was skipped. Prepared
// again, the statement runs.
bool notPrepared(const PgError &e)
{
    return e.sqlstate == "26000";
}

// A job that begins a transaction of its own rather than running as the
// implicit one up to its sync.
bool ownTransaction(const AsyncDb::Job &job)
{
    return !job.statements.isEmpty() && job.statements.first().sql.startsWith("begin");
}

// A connection idle for less than this is taken without a look at its
// socket (see AsyncDb::submit).
constexpr auto kFreshlyIdle = std::chrono::milliseconds(1);

// Idle and fit for the next job: nothing arrived unasked (a restarted
// server's farewell, or the socket's end).
bool fit(PGconn *pg)
{
    if (PQstatus(pg) != CONNECTION_OK)
        return false;
    pollfd p{PQsocket(pg), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// How often deadlines are looked at while jobs are under way.
constexpr int kSweepMs = 50;

// How long a connection kept through a stop of the database may owe the
// answers of its jobs (answered already) once the database is back.
constexpr int kKeptGraceMs = 2000;

} // namespace

AsyncDb::AsyncDb(const Database::Options &options, int maxConnections, std::shared_ptr<ServerGeneration> generation,
                 std::shared_ptr<DbAvailability> availability)
    : m_opt(options), m_max(qMax(1, maxConnections)), m_generation(std::move(generation)),
      m_availability(std::move(availability))
{
    if (!m_availability) {
        const Database::Options opt = options;
        m_availability = std::make_shared<DbAvailability>([opt](int timeoutMs, const std::function<bool()> &abandon,
                                                                PgError *error) {
            try {
                PQfinish(Database::openConnection(opt, false, Clock::now() + std::chrono::milliseconds(timeoutMs),
                                                  abandon));
                return true;
            } catch (const DbError &e) {
                *error = e.error;
                return false;
            }
        });
    }
    m_sweep = new QTimer(this);
    m_sweep->setInterval(kSweepMs);
    connect(m_sweep, &QTimer::timeout, this, &AsyncDb::sweep);
}

AsyncDb::~AsyncDb()
{
    m_availability->forget(this);
    for (Conn *c : std::as_const(m_all)) {
        delete c->read;
        delete c->write;
        PQfinish(c->pg);
        delete c;
    }
}

void AsyncDb::watchSocket(Conn *c)
{
    const int fd = PQsocket(c->pg);
    if (fd == c->socket && c->read)
        return;
    if (c->read)
        stopWatching(c);
    c->socket = fd;
    c->read = new QSocketNotifier(fd, QSocketNotifier::Read);
    c->write = new QSocketNotifier(fd, QSocketNotifier::Write);
    c->read->setEnabled(false);
    c->write->setEnabled(false);
    connect(c->read, &QSocketNotifier::activated, this, [this, c] { onReadable(c); });
    connect(c->write, &QSocketNotifier::activated, this, [this, c] { onWritable(c); });
}

void AsyncDb::stopWatching(Conn *c)
{
    c->read->setEnabled(false);
    c->write->setEnabled(false);
    c->read->deleteLater();
    c->write->deleteLater();
}

void AsyncDb::discard(Conn *c)
{
    m_all.removeOne(c);
    m_idle.removeOne(c);
    stopWatching(c);
    PQfinish(c->pg);
    delete c;
}

void AsyncDb::startConnecting()
{
    // Stamped before: a generation that moves on meanwhile may have ended
    // the server this one reached.
    const quint64 generation = m_generation->current();
    PGconn *pg = Database::startConnection(m_opt, false);
    if (!pg || PQstatus(pg) == CONNECTION_BAD || PQsocket(pg) < 0) {
        const PgError error = lostError(pg);
        PQfinish(pg);
        connectFailed(nullptr, error);
        return;
    }
    auto *c = new Conn;
    c->pg = pg;
    c->generation = generation;
    c->connecting = true;
    c->connectStarted = std::chrono::steady_clock::now();
    m_all.append(c);
    watchSocket(c);
    // As after a PQconnectPoll that answered "writing".
    c->write->setEnabled(true);
    armSweep();
}

void AsyncDb::advanceConnecting(Conn *c)
{
    switch (PQconnectPoll(c->pg)) {
    case PGRES_POLLING_OK:
        connected(c);
        return;
    case PGRES_POLLING_READING:
        watchSocket(c);
        c->write->setEnabled(false);
        c->read->setEnabled(true);
        return;
    case PGRES_POLLING_WRITING:
        watchSocket(c);
        c->read->setEnabled(false);
        c->write->setEnabled(true);
        return;
    default:
        connectFailed(c, lostError(c->pg));
        return;
    }
}

void AsyncDb::connected(Conn *c)
{
    if (PQsetnonblocking(c->pg, 1) != 0 || PQenterPipelineMode(c->pg) != 1) {
        connectFailed(c, lostError(c->pg));
        return;
    }
    c->connecting = false;
    watchSocket(c);
    c->write->setEnabled(false);
    c->read->setEnabled(true);
    // (While the database is known to be away, none is begun: this one
    // was on its way before.)
    m_availability->reportUp("a connection begun before");
    if (!m_waiting.empty()) {
        takeWaiting(c);
    } else {
        c->idleSince = std::chrono::steady_clock::now();
        m_idle.append(c);
    }
}

void AsyncDb::connectFailed(Conn *c, const PgError &why)
{
    if (c)
        discard(c);
    m_parkedError = why;
    m_availability->reportDown(why);
    if (!m_all.isEmpty())
        return; // the connections there are (or are being made) serve them
    std::deque<Pending> waiting = std::exchange(m_waiting, {});
    for (Pending &job : waiting)
        park(std::move(job), why);
}

void AsyncDb::submit(Job job)
{
    Pending pending;
    pending.job = std::move(job);
    dispatch(std::move(pending));
}

bool AsyncDb::expired(const Pending &job, Clock::time_point now) const
{
    return job.job.deadline != Clock::time_point{} && now >= job.job.deadline;
}

PgError AsyncDb::timeUp(const Pending &job) const
{
    return DbRequest::timeUpError(job.job.boundMs > 0 ? job.job.boundMs : m_opt.requestTimeoutMs);
}

void AsyncDb::fail(Pending &job, const PgError &why)
{
    AsyncResult failed;
    failed.error = why;
    if (job.job.done)
        job.job.done(failed);
}

void AsyncDb::dispatch(Pending job)
{
    if (expired(job, Clock::now())) {
        fail(job, timeUp(job));
        return;
    }
    if (!m_parked.empty() || m_availability->down()) {
        // The server did not take connections (or answer) a moment ago:
        // the job joins those waiting for it, and goes in their order once
        // it does.
        park(std::move(job), m_availability->down() ? m_availability->lastError() : m_parkedError);
        return;
    }
    while (!m_idle.isEmpty()) {
        // The one that went idle last. Its socket is looked at (a system
        // call) only after some time idle: one that answered its last job a
        // moment ago had its input read to the end then, and anything the
        // server sends an idle connection later (a restart's farewell)
        // reaches the read notifier, which drops it.
        Conn *c = m_idle.takeLast();
        if (m_generation->isStale(c->generation)) {
            drop(c, PgError(), false); // its server is gone: never tried
            continue;
        }
        const bool fresh = std::chrono::steady_clock::now() - c->idleSince < kFreshlyIdle;
        if (fresh ? PQstatus(c->pg) == CONNECTION_OK : fit(c->pg)) {
            start(c, std::move(job));
            return;
        }
        drop(c, lostError(c->pg)); // no job on it: just replaced
    }
    m_waiting.push_back(std::move(job));
    armSweep();
    if (m_all.size() < m_max)
        startConnecting();
}

bool AsyncDb::mayWait(Pending &job) const
{
    const auto now = Clock::now();
    if (job.job.deadline != Clock::time_point{})
        return now < job.job.deadline;
    if (!job.comeBack) {
        job.comeBack = now + std::chrono::milliseconds(qMax(0, m_opt.reconnectWaitMs));
        return true;
    }
    return now < *job.comeBack;
}

void AsyncDb::park(Pending job, const PgError &why)
{
    if (!mayWait(job)) {
        fail(job, job.job.deadline != Clock::time_point{} ? timeUp(job) : why);
        return;
    }
    m_parked.push_back(std::move(job));
    armSweep();
    if (!m_awaitingUp) {
        m_awaitingUp = true;
        m_availability->whenUp(this, [this] {
            m_awaitingUp = false;
            retryParked();
        });
    }
}

void AsyncDb::retryParked()
{
    // The server takes connections again: the parked jobs go first, on the
    // idle connections and as many new ones as they need and may have.
    std::deque<Pending> back = std::exchange(m_parked, {});
    for (auto it = back.rbegin(); it != back.rend(); ++it)
        m_waiting.push_front(std::move(*it));
    serveWaiting();
}

bool AsyncDb::start(Conn *c, Pending job)
{
    armSweep();
    c->running.push_back(Running{std::move(job)});
    if (!queue(c, c->running.back())) {
        drop(c, lostError(c->pg));
        return false;
    }
    return flush(c);
}

void AsyncDb::takeWaiting(Conn *c)
{
    armSweep();
    for (int taken = 0; taken < kMaxTaken && !m_waiting.empty(); ++taken) {
        // A job with a transaction of its own goes last, so that whether it
        // ended can be read after its sync.
        const bool own = ownTransaction(m_waiting.front().job);
        if (own && taken > 0)
            break;
        c->running.push_back(Running{std::move(m_waiting.front())});
        m_waiting.pop_front();
        if (!queue(c, c->running.back())) {
            drop(c, lostError(c->pg));
            return;
        }
        if (own)
            break;
    }
    flush(c);
}

bool AsyncDb::queue(Conn *c, Running &run)
{
    // Every statement runs prepared on this connection: parsed, analysed and
    // (once PostgreSQL settles on a generic plan) planned once, not per
    // request. The first use prepares it in the same pipeline.
    // Room for the parameters of the usual statements without an allocation.
    QVarLengthArray<QByteArray, 8> storage;
    QVarLengthArray<const char *, 8> values;
    for (const Statement &st : std::as_const(run.pending.job.statements)) {
        QByteArray name = c->preparedName(st.sql);
        if (name.isEmpty()) {
            // A connection that collected many statements is replaced after
            // its jobs, which frees them on the server.
            if (c->prepared.size() >= kMaxPrepared)
                c->retire = true;
            name = "k" + QByteArray::number(++c->nextName);
            if (!PQsendPrepare(c->pg, name.constData(), st.sql.constData(), 0, nullptr))
                return false;
            c->prepared.insert(st.sql, name);
            run.sent.append({Sent::Prepare, st.sql, name});
        }
        storage.clear();
        values.clear();
        // No reallocation while `values` points into it.
        storage.reserve(st.params.size());
        for (const QVariant &p : st.params) {
            std::optional<QByteArray> text = pgParamText(p);
            if (text) {
                storage.append(std::move(*text));
                values.append(storage.back().constData());
            } else {
                values.append(nullptr);
            }
        }
        if (!PQsendQueryPrepared(c->pg, name.constData(), int(values.size()), values.data(), nullptr, nullptr, 0))
            return false;
        run.sent.append({Sent::Statement, st.sql, name});
    }
    return PQpipelineSync(c->pg) == 1;
}

bool AsyncDb::flush(Conn *c)
{
    const int r = PQflush(c->pg);
    if (r < 0) {
        drop(c, lostError(c->pg));
        return false;
    }
    if (r == 0)
        for (Running &run : c->running)
            run.delivered = true;
    c->write->setEnabled(r == 1);
    return true;
}

void AsyncDb::onReadable(Conn *c)
{
    ++m_answers;
    noteDatabaseAnswer();
    if (c->connecting) {
        advanceConnecting(c);
        return;
    }
    if (!PQconsumeInput(c->pg) || PQstatus(c->pg) != CONNECTION_OK) {
        drop(c, lostError(c->pg));
        return;
    }
    if (c->running.empty() && !c->rollingBack) {
        // An idle connection got something unasked: the server ends it.
        if (!fit(c->pg) && PQstatus(c->pg) != CONNECTION_OK)
            drop(c, lostError(c->pg));
        return;
    }
    while ((!c->running.empty() || c->rollingBack) && !PQisBusy(c->pg)) {
        PGresult *r = PQgetResult(c->pg);
        if (c->rollingBack) {
            // The answers of the rollback, up to its sync.
            if (r && PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                c->rollingBack = false;
                release(c);
                return;
            }
            PQclear(r);
            continue;
        }
        Running &run = c->running.front();
        if (!r) {
            ++run.answering; // the end of one command's answers
            continue;
        }
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            // A pipeline answered to its end: the server runs (after a
            // stop, the sessions it had answer first).
            m_availability->reportAnswer();
            // (With more jobs behind it, the status reads "active".)
            const PGTransactionStatusType status = PQtransactionStatus(c->pg);
            if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR) {
                // A job with a transaction of its own that did not reach its
                // commit: rolled back before anything else runs on the
                // connection, which takes nothing more.
                c->retire = true;
                if (c->running.size() == 1) {
                    c->rollingBack = true;
                    if (!PQsendQueryParams(c->pg, "rollback", 0, nullptr, nullptr, nullptr, nullptr, 0)
                        || !PQpipelineSync(c->pg)) {
                        drop(c, lostError(c->pg));
                        return;
                    }
                    if (!flush(c))
                        return;
                }
            }
            AsyncResult result;
            result.ok = !run.failed;
            result.error = run.error;
            if (result.ok)
                result.results = std::move(run.results);
            Running done = std::move(run);
            c->running.pop_front();
            const bool last = c->running.empty() && !c->rollingBack;
            if (!finish(c, done, result) || last)
                return; // released (gone, or with other jobs), or lost
            continue;
        }
        const Sent *cmd = run.answering < run.sent.size() ? &run.sent.at(run.answering) : nullptr;
        const bool ok = st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
        if (cmd && cmd->kind == Sent::Prepare && !ok && c->prepared.value(cmd->sql) == cmd->name) {
            // Not prepared after all (an error, or skipped after one).
            c->unprepare(cmd->sql);
        }
        if (ok) {
            if (cmd && cmd->kind == Sent::Statement)
                run.results.append(PgResult(r));
            else
                PQclear(r);
        } else {
            if (st == PGRES_FATAL_ERROR && !run.failed) {
                run.failed = true;
                run.error = pgErrorFrom(r, c->pg);
                // Prepared again under a new name at the next use (the old
                // one stays with the connection, unused).
                if (cmd && cmd->kind == Sent::Statement && planOutdated(run.error)
                    && c->prepared.value(cmd->sql) == cmd->name)
                    c->unprepare(cmd->sql);
            }
            PQclear(r);
        }
    }
}

bool AsyncDb::finish(Conn *c, Running &run, AsyncResult &result)
{
    if (!run.answered && !result.ok && (planOutdated(result.error) || notPrepared(result.error))
        && run.pending.attempt == 0 && !c->rollingBack) {
        // Rolled back; the statement is prepared again and the job runs
        // once more, at the end of this connection's pipeline.
        Pending again = std::move(run.pending);
        again.attempt = 1;
        return start(c, std::move(again));
    }
    Job job = std::move(run.pending.job);
    const bool released = c->running.empty() && !c->rollingBack;
    if (released)
        release(c);
    if (job.done && !run.answered)
        job.done(result);
    return !released;
}

void AsyncDb::release(Conn *c)
{
    // A connection going idle is looked at when it is taken again (submit).
    // One handed straight to waiting jobs is not: its socket was read a
    // moment ago, in this very pass (a look now would see only what arrived
    // since, a system call per request for a window of microseconds), and
    // what the server sends it later reaches the read notifier, as with a
    // freshly idle connection taken in submit.
    const bool next = !m_waiting.empty();
    const bool lost = PQstatus(c->pg) != CONNECTION_OK;
    if (c->retire || lost || m_generation->isStale(c->generation)) {
        // Closed instead of reused (the server may have ended it meanwhile,
        // or another connection found its server gone).
        drop(c, lostError(c->pg), lost);
        serveWaiting();
        return;
    }
    if (next) {
        takeWaiting(c);
    } else {
        c->idleSince = std::chrono::steady_clock::now();
        m_idle.append(c);
    }
}

void AsyncDb::dropStaleIdle()
{
    for (qsizetype i = m_idle.size() - 1; i >= 0; --i) {
        if (i < m_idle.size() && m_generation->isStale(m_idle.at(i)->generation))
            drop(m_idle.at(i), PgError(), false);
    }
}

void AsyncDb::drop(Conn *c, const PgError &why, bool lost)
{
    const quint64 generation = c->generation;
    std::deque<Running> jobs = std::move(c->running);
    discard(c);
    if (lost) {
        // Its server is gone: so are the others of its generation.
        m_generation->connectionLost(generation);
        dropStaleIdle();
    }
    if (jobs.empty())
        return;
    // A job runs again on a new connection when it is read-only, or when
    // it cannot have taken effect: the last one in the pipeline while the
    // pipeline was not written out in full (its sync never reached the
    // server; of the jobs before it, some part may have).
    std::deque<Pending> again;
    std::deque<Pending> failed;
    for (size_t i = 0; i < jobs.size(); ++i) {
        Running &run = jobs[i];
        if (run.answered)
            continue;
        const bool unsent = !run.delivered && i + 1 == jobs.size();
        if ((run.pending.job.retryable || unsent) && mayWait(run.pending))
            again.push_back(std::move(run.pending));
        else
            failed.push_back(std::move(run.pending));
    }
    if (!failed.empty())
        klog::warn(QStringLiteral("database connection lost: %1").arg(why.message.simplified()));
    // Ahead of the jobs that waited, in their order.
    for (auto it = again.rbegin(); it != again.rend(); ++it)
        m_waiting.push_front(std::move(*it));
    for (Pending &job : failed)
        fail(job, expired(job, Clock::now()) ? timeUp(job) : why);
    // Jobs that waited for a connection get one now (or wait for the
    // server when it takes none).
    serveWaiting();
}

void AsyncDb::serveWaiting()
{
    if (!m_parked.empty() || m_availability->down()) {
        // The server takes no connections: they wait for it.
        std::deque<Pending> waiting = std::exchange(m_waiting, {});
        const PgError why = m_availability->down() ? m_availability->lastError() : m_parkedError;
        for (Pending &job : waiting)
            park(std::move(job), why);
        return;
    }
    while (!m_waiting.empty() && !m_idle.isEmpty()) {
        Conn *c = m_idle.takeLast();
        if (m_generation->isStale(c->generation)) {
            drop(c, PgError(), false);
            continue;
        }
        if (!fit(c->pg)) {
            drop(c, lostError(c->pg));
            continue;
        }
        takeWaiting(c);
    }
    // A new connection for each job still waiting, as far as there is room
    // (each takes several once it is made).
    qsizetype connecting = 0;
    for (Conn *c : std::as_const(m_all))
        connecting += c->connecting ? 1 : 0;
    while (qsizetype(m_waiting.size()) > connecting && m_all.size() < m_max) {
        const qsizetype before = m_all.size();
        startConnecting();
        if (m_all.size() <= before)
            break; // failed at once: the jobs wait for the server
        ++connecting;
    }
    if (!m_waiting.empty())
        armSweep();
}

void AsyncDb::onWritable(Conn *c)
{
    if (c->connecting)
        advanceConnecting(c);
    else
        flush(c);
}

void AsyncDb::armSweep()
{
    if (!m_sweep->isActive())
        m_sweep->start();
}

void AsyncDb::sweep()
{
    const auto now = Clock::now();
    std::deque<Pending> late;
    const auto takeLate = [&](std::deque<Pending> &from) {
        for (auto it = from.begin(); it != from.end();) {
            if (expired(*it, now)) {
                late.push_back(std::move(*it));
                it = from.erase(it);
            } else {
                ++it;
            }
        }
    };
    takeLate(m_waiting);
    takeLate(m_parked);
    // Nothing heard from the server for a while with statements or a new
    // connection under way: the watch looks whether it takes connections.
    bool owed = false;
    for (Conn *c : std::as_const(m_all))
        owed = owed || c->connecting || !c->running.empty();
    if (!owed || m_answers != m_answersSeen) {
        m_answersSeen = m_answers;
        m_quietSince = now;
    } else if (now - m_quietSince >= std::chrono::milliseconds(kStallMs)) {
        m_availability->suspectStall();
    }
    const bool away = m_availability->down();
    if (away)
        m_awaySeen = now;
    const QList<Conn *> all = m_all;
    for (Conn *c : all) {
        if (!m_all.contains(c))
            continue; // dropped meanwhile
        if (c->connecting) {
            // Kept while the database is known to be away (its jobs wait
            // for it without a connection, and no other is begun): the
            // server has it queued already, and made once it runs again,
            // before the connections asked for then, it serves the jobs
            // that waited. Given up, it would cost the server the same.
            // Its time counts from when the database was last away.
            if (away)
                continue;
            if (now - qMax(c->connectStarted, m_awaySeen) >= std::chrono::milliseconds(Database::kConnectTimeoutMs)) {
                PgError e = lostError(nullptr);
                e.message = QStringLiteral("timeout expired");
                connectFailed(c, e);
            }
            continue;
        }
        bool owes = false;
        for (const Running &run : c->running)
            owes = owes || (!run.answered && expired(run.pending, now));
        if (away && owes) {
            // The database is away (stopped, say): the jobs whose time is
            // up are answered now, and the connection stays as it is. Its
            // session, waiting with the rest of the server, answers as soon
            // as the server runs again (before any new connection is
            // made), which tells everyone the database is back, and the
            // connection serves the next jobs at once. Closed, it would
            // serve nothing, and the server would work through its end
            // then all the same.
            QList<Pending> due;
            for (Running &run : c->running) {
                if (!run.answered && expired(run.pending, now)) {
                    run.answered = true;
                    due.append(Pending{Job{{}, false, std::exchange(run.pending.job.done, {}),
                                           run.pending.job.deadline, run.pending.job.boundMs},
                                       0, std::nullopt});
                }
            }
            for (Pending &job : due)
                late.push_back(std::move(job));
            continue;
        }
        if (!owes && !away && !c->running.empty() && c->running.front().answered
            && now - m_awaySeen >= std::chrono::milliseconds(kKeptGraceMs)) {
            // Kept through a stop, yet its session has not answered since
            // the database is back (a statement that waits on a lock, say):
            // given up as any other late one.
            owes = true;
        }
        if (!owes)
            continue;
        // The server owes a job its answer past the job's deadline (it
        // is stopped, or the statement runs long): its statement is
        // cancelled and the connection closed; the jobs behind it go on as
        // after a lost connection. The watch looks whether the server
        // takes connections (a late answer alone says nothing of that).
        const PgError why = timeUp(c->running.front().pending);
        cancelStatement(c->pg);
        m_availability->suspectStall();
        drop(c, why, false);
    }
    for (Pending &job : late)
        fail(job, timeUp(job));
    // Jobs that waited for a connection while the database went away wait
    // for it without one (the connections there may be kept through the
    // stop).
    if (away && !m_waiting.empty())
        serveWaiting();
    // Until nothing is under way.
    bool underWay = !m_waiting.empty() || !m_parked.empty();
    for (Conn *c : std::as_const(m_all))
        underWay = underWay || c->connecting || !c->running.empty();
    if (!underWay)
        m_sweep->stop();
}
