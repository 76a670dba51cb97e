#include "core/Db.h"

#include "core/AsyncDb.h"
#include "core/DbWait.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QList>
#include <QThread>

#include <libpq-fe.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>

#include <vector>

namespace {

// How often a blocking wait for the database looks whether it is known to
// be away meanwhile.
constexpr int kLookMs = 100;

} // namespace

QJsonObject PgError::toJson() const
{
    auto orNull = [](const QString &s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); };
    return QJsonObject{{QStringLiteral("code"), QString::fromLatin1(sqlstate)},
                       {QStringLiteral("details"), orNull(detail)},
                       {QStringLiteral("hint"), orNull(hint)},
                       {QStringLiteral("message"), message}};
}

DbError::DbError(PgError e) : std::runtime_error(e.message.toStdString()), error(std::move(e)) {}

PgError pgErrorFrom(const pg_result *res, pg_conn *conn)
{
    PgError e;
    if (res) {
        e.sqlstate = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        e.message = QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
        e.detail = QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL));
        e.hint = QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_HINT));
    }
    if (e.message.isEmpty())
        e.message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (e.sqlstate.isEmpty())
        e.sqlstate = PQstatus(conn) == CONNECTION_OK ? "XX000" : "08006";
    return e;
}

// ---- PgResult --------------------------------------------------------------

PgResult::PgResult(pg_result *res) : m_res(res, PQclear) {}
int PgResult::rowCount() const { return m_res ? PQntuples(m_res.get()) : 0; }
int PgResult::columnCount() const { return m_res ? PQnfields(m_res.get()) : 0; }
QByteArray PgResult::columnName(int col) const { return PQfname(m_res.get(), col); }
int PgResult::column(const char *name) const
{
    if (!m_res)
        return -1;
    // PQfnumber folds unquoted names to lower case, which is what we want.
    return PQfnumber(m_res.get(), name);
}
unsigned PgResult::columnType(int col) const { return PQftype(m_res.get(), col); }
bool PgResult::isNull(int row, int col) const
{
    return !m_res || col < 0 || PQgetisnull(m_res.get(), row, col);
}
QByteArray PgResult::raw(int row, int col) const
{
    if (isNull(row, col))
        return {};
    return QByteArray(PQgetvalue(m_res.get(), row, col), PQgetlength(m_res.get(), row, col));
}
QString PgResult::text(int row, int col) const { return QString::fromUtf8(raw(row, col)); }
QString PgResult::text(int row, const char *name) const { return text(row, column(name)); }
bool PgResult::isNull(int row, const char *name) const { return isNull(row, column(name)); }
qint64 PgResult::affectedRows() const
{
    return m_res ? QByteArray(PQcmdTuples(m_res.get())).toLongLong() : 0;
}
QJsonValue PgResult::json(int row, int col) const
{
    if (isNull(row, col))
        return QJsonValue::Null;
    const QByteArray text = raw(row, col);
    // QJsonDocument only parses objects and arrays; wrap scalars.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]");
    return doc.isArray() ? doc.array().at(0) : QJsonValue::Null;
}
QJsonValue PgResult::json(int row, const char *name) const { return json(row, column(name)); }

// ---- DbConnection ----------------------------------------------------------

DbConnection::~DbConnection()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool DbConnection::healthy() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

void DbConnection::giveUp()
{
    if (m_abandoned)
        return;
    m_abandoned = true;
    // The statement under way is cancelled by a request sent from a thread
    // of its own; the connection is closed when its transaction lets go of
    // it, which rolls the transaction back.
    if (PQtransactionStatus(m_conn) == PQTRANS_ACTIVE)
        cancelStatement(m_conn);
}

bool DbConnection::fitForReuse()
{
    if (!healthy() || PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return false;
    pollfd p{PQsocket(m_conn), POLLIN, 0};
    const int r = ::poll(&p, 1, 0);
    // Pool connections listen to nothing: whatever arrives unasked is the
    // server ending the session (or the socket closing).
    return r == 0;
}
int DbConnection::socket() const { return PQsocket(m_conn); }

static QByteArray paramText(const QVariant &v);

std::optional<QByteArray> pgParamText(const QVariant &p)
{
    // Texts, the usual parameters, straight away.
    if (p.typeId() == QMetaType::QByteArray)
        return *static_cast<const QByteArray *>(p.constData());
    if (p.typeId() == QMetaType::QString)
        return static_cast<const QString *>(p.constData())->toUtf8();
    const bool sqlNull = !p.isValid()
        || (p.typeId() == QMetaType::QJsonValue && (p.toJsonValue().isNull() || p.toJsonValue().isUndefined()));
    if (sqlNull)
        return std::nullopt;
    return paramText(p);
}

static QByteArray paramText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "true" : "false";
    case QMetaType::QJsonObject:
        return QJsonDocument(v.toJsonObject()).toJson(QJsonDocument::Compact);
    case QMetaType::QJsonArray:
        return QJsonDocument(v.toJsonArray()).toJson(QJsonDocument::Compact);
    case QMetaType::QJsonDocument:
        return v.toJsonDocument().toJson(QJsonDocument::Compact);
    case QMetaType::QJsonValue: {
        const QJsonValue j = v.toJsonValue();
        const QByteArray wrapped = QJsonDocument(QJsonArray{j}).toJson(QJsonDocument::Compact);
        return wrapped.mid(1, wrapped.size() - 2);
    }
    case QMetaType::QByteArray:
        return v.toByteArray();
    case QMetaType::Double:
        return QByteArray::number(v.toDouble(), 'g', 17);
    default:
        return v.toString().toUtf8();
    }
}

PgResult DbConnection::exec(const QByteArray &sql, const Params &params)
{
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    storage.reserve(size_t(params.size()));
    values.reserve(size_t(params.size()));
    for (const QVariant &p : params) {
        std::optional<QByteArray> text = pgParamText(p);
        if (!text) {
            storage.emplace_back();
            values.push_back(nullptr);
        } else {
            storage.push_back(std::move(*text));
            values.push_back(storage.back().constData());
        }
    }
    DbRequest *request = DbRequest::current();
    PGresult *res = request ? execWithin(*request, sql, int(values.size()), values.data())
                            : PQexecParams(m_conn, sql.constData(), int(values.size()), nullptr, values.data(),
                                           nullptr, nullptr, 0);
    const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        PgError e = pgErrorFrom(res, m_conn);
        if (res)
            PQclear(res);
        throw DbError(std::move(e));
    }
    return PgResult(res);
}

PGresult *DbConnection::execWithin(DbRequest &request, const QByteArray &sql, int count, const char *const *values)
{
    if (m_abandoned || request.expired()) {
        // Nothing more goes to the server for a request whose time is up:
        // a stopped server would hold the statement (and this thread).
        giveUp();
        throw DbError(request.timeUp());
    }
    if (!PQsendQueryParams(m_conn, sql.constData(), count, nullptr, values, nullptr, nullptr, 0))
        return nullptr;
    // As PQexecParams, with a bound on the wait: the results up to the
    // end, the first error kept.
    PGresult *kept = nullptr;
    const auto sent = std::chrono::steady_clock::now();
    bool stallNoted = false;
    for (;;) {
        while (PQisBusy(m_conn)) {
            const int left = request.remainingMs();
            if (left <= 0) {
                PQclear(kept);
                giveUp();
                throw DbError(request.timeUp());
            }
            if (m_availability && m_availability->down() && !m_committingWrite && !request.changedSomething()) {
                // The database went away while this waited. Closed now,
                // the connection ends its transaction without a commit
                // (the server reads nothing after what it has), so the
                // request runs again from the start once the database is
                // back, without a thread meanwhile. No cancel: the
                // server takes none now.
                PQclear(kept);
                m_abandoned = true;
                request.noteNoDatabase();
                throw DbError(m_availability->lastError());
            }
            pollfd p{PQsocket(m_conn), POLLIN, 0};
            const int r = ::poll(&p, 1, m_availability ? qMin(left, kLookMs) : left);
            if (r < 0 && errno != EINTR) {
                PgError e;
                e.sqlstate = "08006";
                e.message = QString::fromLocal8Bit(std::strerror(errno));
                PQclear(kept);
                giveUp();
                throw DbError(e);
            }
            if (r > 0)
                noteDatabaseAnswer();
            if (r > 0 && !PQconsumeInput(m_conn))
                break; // the connection failed: PQgetResult says so at once
            if (r == 0 && m_availability && !stallNoted
                && std::chrono::steady_clock::now() - sent >= std::chrono::milliseconds(kStallMs)) {
                stallNoted = true;
                m_availability->suspectStall();
            }
        }
        PGresult *res = PQgetResult(m_conn);
        if (!res)
            break;
        const ExecStatusType st = PQresultStatus(res);
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(res);
        } else {
            PQclear(kept);
            kept = res;
        }
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH || PQstatus(m_conn) == CONNECTION_BAD)
            break;
    }
    return kept;
}

void DbConnection::execScript(const QByteArray &sql)
{
    PGresult *res = PQexec(m_conn, sql.constData());
    const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
        PgError e = pgErrorFrom(res, m_conn);
        if (res)
            PQclear(res);
        throw DbError(std::move(e));
    }
    PQclear(res);
}

QList<DbConnection::Notification> DbConnection::takeNotifications()
{
    QList<Notification> out;
    PQconsumeInput(m_conn);
    while (PGnotify *n = PQnotifies(m_conn)) {
        out.append({QString::fromUtf8(n->relname), QByteArray(n->extra)});
        PQfreemem(n);
    }
    return out;
}

void Tx::savepoint(const char *name) { m_conn.exec(QByteArray("savepoint ") + name); }
void Tx::rollbackTo(const char *name) { m_conn.exec(QByteArray("rollback to savepoint ") + name); }

// ---- Database --------------------------------------------------------------

struct Database::Pool
{
    QMutex mutex;
    QWaitCondition available;
    QList<DbConnection *> idle;
    int total = 0;
    int max = 8;
    ~Pool() { qDeleteAll(idle); }

    // Takes the idle connections of server generations before `current` off
    // the list (the caller closes them outside the lock). Locked.
    QList<DbConnection *> takeStale(const ServerGeneration &generation)
    {
        QList<DbConnection *> stale;
        for (qsizetype i = idle.size() - 1; i >= 0; --i) {
            if (generation.isStale(idle.at(i)->generation())) {
                stale.append(idle.takeAt(i));
                --total;
            }
        }
        if (!stale.isEmpty())
            available.wakeAll();
        return stale;
    }
};

Database::Database(Options o)
    : m_opt(std::move(o)), m_generation(std::make_shared<ServerGeneration>()), m_requestPool(new Pool),
      m_privilegedPool(new Pool),
      m_availability(std::make_shared<DbAvailability>(
          [this](int timeoutMs, const std::function<bool()> &abandon, PgError *error) {
              return probe(timeoutMs, abandon, error);
          }))
{
    m_requestPool->max = qMax(1, m_opt.poolSize);
    m_privilegedPool->max = qMax(2, m_opt.poolSize / 2);
}

Database::~Database()
{
    // Its watching thread ends before the pools it fills go.
    m_availability->shutdown();
}

bool Database::isAllowedRole(const QString &role)
{
    return role == QLatin1String("anon") || role == QLatin1String("authenticated")
        || role == QLatin1String("service_role");
}

std::unique_ptr<DbConnection> Database::connect(bool privileged, std::optional<Clock::time_point> until,
                                               const std::function<bool()> &abandon)
{
    // The generation before the connection: one that moves on meanwhile
    // may have ended the server this one reached.
    const quint64 generation = m_generation->current();
    return std::unique_ptr<DbConnection>(
        new DbConnection(openConnection(m_opt, privileged, until, abandon), generation, m_availability.get()));
}

pg_conn *Database::startConnection(const Options &opt, bool privileged)
{
    const QByteArray host = opt.host.toUtf8();
    const QByteArray port = QByteArray::number(opt.port);
    const QByteArray db = opt.dbname.toUtf8();
    const QByteArray user = (privileged ? opt.privilegedUser : opt.requestUser).toUtf8();
    const QByteArray options = "-c statement_timeout=" + QByteArray::number(opt.statementTimeoutMs)
        + " -c timezone=UTC -c client_encoding=UTF8";
    const char *keys[] = {"host", "port", "dbname", "user", "options", "application_name", nullptr};
    const char *vals[] = {host.constData(), port.constData(), db.constData(), user.constData(),
                          options.constData(), "korvana-backend", nullptr};
    noteConnectionAttempt();
    return PQconnectStartParams(keys, vals, 0);
}

pg_conn *Database::openConnection(const Options &opt, bool privileged, std::optional<Clock::time_point> until,
                                  const std::function<bool()> &abandon)
{
    const Clock::time_point end = until ? *until : Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    PGconn *c = startConnection(opt, privileged);
    const auto fail = [&c](const QString &why) {
        PgError e;
        e.sqlstate = "08006";
        e.message = why.isEmpty() && c ? QString::fromUtf8(PQerrorMessage(c)).trimmed() : why;
        if (e.message.isEmpty())
            e.message = QStringLiteral("could not connect to the database");
        if (c)
            PQfinish(c);
        throw DbError(e);
    };
    if (!c)
        fail(QStringLiteral("out of memory"));
    if (PQstatus(c) == CONNECTION_BAD)
        fail(QString());
    // As PQconnectdbParams, with a bound on each wait: a stopped server
    // takes the connection and never answers it.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED)
            fail(QString());
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            fail(QStringLiteral("timeout expired"));
        pollfd p{PQsocket(c), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int r = ::poll(&p, 1, int(qMin<qint64>(left, abandon ? kLookMs : INT_MAX)));
        if (r < 0 && errno != EINTR)
            fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (r > 0 && (p.revents & POLLIN))
            noteDatabaseAnswer();
        if (r > 0)
            state = PQconnectPoll(c);
        else if (r == 0 && abandon && abandon())
            fail(QStringLiteral("connection attempt given up"));
    }
    return c;
}

bool Database::probe(int timeoutMs, const std::function<bool()> &abandon, PgError *error)
{
    std::unique_ptr<DbConnection> conn;
    try {
        conn = connect(true, Clock::now() + std::chrono::milliseconds(timeoutMs), abandon);
    } catch (const DbError &e) {
        *error = e.error;
        return false;
    }
    // The requests that waited for it find a connection there.
    Pool &pool = *m_privilegedPool;
    QMutexLocker lock(&pool.mutex);
    if (pool.total < pool.max) {
        pool.idle.append(conn.release());
        ++pool.total;
        pool.available.wakeOne();
    }
    return true;
}

bool Database::open(QString *error)
{
    try {
        runPrivileged([](Tx &tx) { tx.exec("select 1"); });
        return true;
    } catch (const DbError &e) {
        *error = e.error.message;
        return false;
    }
}

std::unique_ptr<DbConnection> Database::openDedicated(bool privileged)
{
    // While the database is away, only its watch tries to connect.
    if (m_availability->down())
        throw DbError(m_availability->lastError());
    return connect(privileged, std::nullopt, [this] { return m_availability->down(); });
}

bool Database::isConnectionLost(const QByteArray &s)
{
    return s.startsWith("08") || s == "57P01" || s == "57P02" || s == "57P03";
}

void Database::run(Pool &pool, bool privileged, const std::function<void(DbConnection &)> &fn,
                   const std::function<bool()> &retryable, bool readOnly)
{
    ServerGeneration &generation = *m_generation;
    DbAvailability &availability = *m_availability;
    DbRequest *const request = DbRequest::current();
    // Set at the first lost connection or failed connect: until then the
    // transaction may run again while the server comes back. A request's
    // transaction waits until its deadline instead.
    std::optional<QDeadlineTimer> comeBack;
    const auto mayWait = [&] {
        if (request)
            return !request->expired();
        if (!comeBack) {
            comeBack = QDeadlineTimer(qMax(0, m_opt.reconnectWaitMs));
            return true;
        }
        return !comeBack->hasExpired();
    };
    // A request that changed nothing yet does not wait on this thread for
    // a server that takes no connections: it runs again from the start
    // once there is one.
    const auto runsAgainLater = [&] {
        if (!request || request->changedSomething())
            return false;
        request->noteNoDatabase();
        return true;
    };
    const auto timeUp = [&] { return DbError(request->timeUp()); };
    const auto rollback = [&](DbConnection *c) {
        if (c->abandoned() || !c->healthy() || PQtransactionStatus(c->handle()) == PQTRANS_IDLE)
            return;
        if (request) {
            // Within the request's bound too (a server stopped meanwhile
            // would hold it): when its time is up, the connection is closed
            // instead, which rolls the transaction back as well.
            try {
                c->exec("rollback");
            } catch (const DbError &) {
            }
            return;
        }
        PGresult *r = PQexec(c->handle(), "rollback");
        PQclear(r);
    };
    for (;;) {
        if (request && request->expired())
            throw timeUp();
        if (request && availability.down() && runsAgainLater())
            throw DbError(availability.lastError());
        DbConnection *conn = nullptr;
        QList<DbConnection *> stale;
        {
            QMutexLocker lock(&pool.mutex);
            stale = pool.takeStale(generation);
            QDeadlineTimer deadline(request ? qMin(15000, request->remainingMs()) : 15000);
            while (pool.idle.isEmpty() && pool.total >= pool.max) {
                // In short steps for a request: the database found away
                // meanwhile frees its thread.
                const QDeadlineTimer step = request ? qMin(deadline, QDeadlineTimer(kLookMs)) : deadline;
                if (!pool.available.wait(&pool.mutex, step)) {
                    const bool away = request && availability.down() && !request->changedSomething();
                    if (!deadline.hasExpired() && !away)
                        continue;
                    lock.unlock();
                    qDeleteAll(stale);
                    if (request && request->expired())
                        throw timeUp();
                    if (away && runsAgainLater())
                        throw DbError(availability.lastError());
                    PgError e;
                    e.sqlstate = "53300";
                    e.message = QStringLiteral("timed out waiting for a database connection");
                    throw DbError(e);
                }
                stale += pool.takeStale(generation);
            }
            if (!pool.idle.isEmpty())
                conn = pool.idle.takeLast();
            else
                ++pool.total;
        }
        qDeleteAll(stale);
        // A connection the server ended while it sat in the pool is replaced,
        // and so is every other one opened before it.
        if (conn && !conn->fitForReuse()) {
            generation.connectionLost(conn->generation());
            delete conn;
            conn = nullptr;
        }
        auto release = [&](DbConnection *c) {
            QList<DbConnection *> gone;
            {
                QMutexLocker lock(&pool.mutex);
                if (c && !c->abandoned() && c->healthy() && PQtransactionStatus(c->handle()) == PQTRANS_IDLE
                    && !generation.isStale(c->generation())) {
                    pool.idle.append(c);
                } else {
                    gone.append(c);
                    --pool.total;
                }
                gone += pool.takeStale(generation);
                pool.available.wakeOne();
            }
            qDeleteAll(gone);
        };
        if (!conn && availability.down()) {
            // While the database is away only its watch tries to connect
            // (a stopped server would serve every attempt queued meanwhile
            // before the requests once it runs again): this waits for it.
            release(nullptr);
            if (runsAgainLater() || !mayWait())
                throw DbError(availability.lastError());
            availability.waitUntilUp(request ? QDeadlineTimer(request->remainingMs()) : *comeBack);
            continue;
        }
        if (!conn) {
            try {
                std::optional<Clock::time_point> until;
                if (request)
                    until = qMin(request->deadline(), Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs));
                // Given up when the database is found away meanwhile; one
                // that takes long makes the watch look.
                const Clock::time_point started = Clock::now();
                bool stallNoted = false;
                conn = connect(privileged, until, [&] {
                    if (!stallNoted && Clock::now() - started >= std::chrono::milliseconds(kStallMs)) {
                        stallNoted = true;
                        availability.suspectStall();
                    }
                    return availability.down();
                }).release();
                availability.reportUp();
            } catch (const DbError &e) {
                release(nullptr);
                if (request && request->expired()) {
                    // The server took the connection and never answered
                    // it: the watch looks whether it takes any.
                    availability.suspectStall();
                    throw timeUp();
                }
                if (availability.down())
                    continue; // given up for an absent database: see above
                availability.reportDown(e.error);
                if (runsAgainLater())
                    throw;
                // The server does not take connections (it is starting
                // again, say): wait for it a while. Nothing was sent (an
                // earlier try that may have taken effect does not come
                // this far).
                if (!mayWait())
                    throw;
                QThread::msleep(kRetryPauseMs);
                continue;
            }
        }
        try {
            fn(*conn);
        } catch (const DbError &e) {
            if (conn->abandoned()) {
                // The request's time ran out while the server owed it an
                // answer (the watch looks whether it takes connections;
                // a statement that runs long is no absent database), or
                // the database was found away meanwhile.
                release(conn);
                if (DbRequest::isTimeUp(e.error))
                    availability.suspectStall();
                throw;
            }
            const bool lost = !conn->healthy() || isConnectionLost(e.error.sqlstate);
            if (lost)
                generation.connectionLost(conn->generation());
            rollback(conn);
            release(conn);
            if (lost && retryable && retryable() && mayWait())
                continue;
            throw;
        } catch (...) {
            rollback(conn);
            release(conn);
            throw;
        }
        release(conn);
        if (request && !readOnly)
            request->noteChange();
        return;
    }
}

void Database::commit(DbConnection &c, bool readOnly)
{
    c.setCommittingWrite(!readOnly);
    try {
        c.exec("commit");
    } catch (...) {
        c.setCommittingWrite(false);
        throw;
    }
    c.setCommittingWrite(false);
}

void Database::runAs(const QString &role, const QByteArray &claimsJson,
                     const std::function<void(Tx &)> &fn, const RequestSettings *request, bool readOnly)
{
    if (!isAllowedRole(role)) {
        PgError e;
        e.sqlstate = "22023";
        e.message = QStringLiteral("role \"%1\" does not exist").arg(role);
        throw DbError(e);
    }
    const QList<Statement> prologue = requestPrologue(role, claimsJson, request, readOnly);
    bool began = false;
    run(*m_requestPool, false, [&](DbConnection &c) {
        began = false;
        for (qsizetype i = 0; i < prologue.size(); ++i) {
            c.exec(prologue[i].sql, prologue[i].params);
            began = true;
        }
        Tx tx(c);
        fn(tx);
        commit(c, readOnly);
    }, [&] { return readOnly || !began; }, readOnly);
}

QList<Statement> Database::requestPrologue(const QString &role, const QByteArray &claimsJson,
                                           const RequestSettings *request, bool readOnly, bool begin)
{
    // The claims as the database sees them always carry the role.
    QJsonObject claims = QJsonDocument::fromJson(claimsJson).object();
    claims.insert(QStringLiteral("role"), role);
    return requestPrologue(role, QJsonDocument(claims).toJson(QJsonDocument::Compact),
                           claims.value(QLatin1String("sub")).toString(), request, readOnly, begin);
}

QList<Statement> Database::requestPrologue(const QString &role, const QByteArray &dbClaims, const QString &sub,
                                           const RequestSettings *request, bool readOnly, bool begin)
{
    // The settings are made in a subquery and nothing of them is selected:
    // the row that comes back has no columns, rather than every value sent
    // (the claims and headers) again, for the server to write out and this
    // side to read for nothing. (A subquery with volatile functions is
    // computed in full even when nothing of it is used.)
    static const QByteArray settingsList =
        "set_config('role', $1, true), set_config('request.jwt.claims', $2, true),"
        " set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true),"
        " set_config('request.method', $4, true), set_config('request.path', $5, true),"
        " set_config('request.headers', $6, true)";
    static const QByteArray settings = "select from (select " + settingsList + ") settings";
    static const QByteArray readOnlySettings =
        "select from (select " + settingsList + ", set_config('transaction_read_only', 'on', true)) settings";
    QList<Statement> out;
    out.reserve(4);
    if (begin)
        out.append(Statement{readOnly ? QByteArray("begin read only") : QByteArray("begin"), {}});
    out.append(Statement{!begin && readOnly ? readOnlySettings : settings,
                         {role, dbClaims, sub, request ? request->method : QString(),
                          request ? request->path : QString(),
                          request ? (request->headersText.isEmpty()
                                         ? QJsonDocument(request->headers).toJson(QJsonDocument::Compact)
                                         : request->headersText)
                                  : QByteArray("{}")}});
    return out;
}

AsyncDb *Database::asyncForThisThread()
{
    thread_local std::unique_ptr<AsyncDb> async;
    if (!async)
        async = std::make_unique<AsyncDb>(m_opt, m_opt.asyncConnectionsPerThread, m_generation, m_availability);
    return async.get();
}

void Database::runPrivileged(const std::function<void(Tx &)> &fn, bool readOnly)
{
    bool began = false;
    run(*m_privilegedPool, true, [&](DbConnection &c) {
        began = false;
        c.exec(readOnly ? "begin read only" : "begin");
        began = true;
        Tx tx(c);
        fn(tx);
        commit(c, readOnly);
    }, [&] { return readOnly || !began; }, readOnly);
}
