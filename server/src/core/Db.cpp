#include "core/Db.h"

#include "core/AsyncDb.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QList>
#include <QThread>

#include <libpq-fe.h>

#include <poll.h>

#include <vector>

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
    PGresult *res = PQexecParams(m_conn, sql.constData(), int(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        PgError e = pgErrorFrom(res, m_conn);
        if (res)
            PQclear(res);
        throw DbError(std::move(e));
    }
    return PgResult(res);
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
      m_privilegedPool(new Pool)
{
    m_requestPool->max = qMax(1, m_opt.poolSize);
    m_privilegedPool->max = qMax(2, m_opt.poolSize / 2);
}

Database::~Database() = default;

bool Database::isAllowedRole(const QString &role)
{
    return role == QLatin1String("anon") || role == QLatin1String("authenticated")
        || role == QLatin1String("service_role");
}

std::unique_ptr<DbConnection> Database::connect(bool privileged)
{
    // The generation before the connection: one that moves on meanwhile
    // may have ended the server this one reached.
    const quint64 generation = m_generation->current();
    return std::unique_ptr<DbConnection>(new DbConnection(openConnection(m_opt, privileged), generation));
}

pg_conn *Database::openConnection(const Options &opt, bool privileged)
{
    const QByteArray host = opt.host.toUtf8();
    const QByteArray port = QByteArray::number(opt.port);
    const QByteArray db = opt.dbname.toUtf8();
    const QByteArray user = (privileged ? opt.privilegedUser : opt.requestUser).toUtf8();
    const QByteArray options = "-c statement_timeout=" + QByteArray::number(opt.statementTimeoutMs)
        + " -c timezone=UTC -c client_encoding=UTF8";
    const char *keys[] = {"host", "port", "dbname", "user", "options", "application_name",
                          "connect_timeout", nullptr};
    const char *vals[] = {host.constData(), port.constData(), db.constData(), user.constData(),
                          options.constData(), "korvana-backend", "10", nullptr};
    PGconn *c = PQconnectdbParams(keys, vals, 0);
    if (!c || PQstatus(c) != CONNECTION_OK) {
        PgError e;
        e.sqlstate = "08006";
        e.message = c ? QString::fromUtf8(PQerrorMessage(c)).trimmed() : QStringLiteral("out of memory");
        if (c)
            PQfinish(c);
        throw DbError(e);
    }
    return c;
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

std::unique_ptr<DbConnection> Database::openDedicated(bool privileged) { return connect(privileged); }

bool Database::isConnectionLost(const QByteArray &s)
{
    return s.startsWith("08") || s == "57P01" || s == "57P02" || s == "57P03";
}

void Database::run(Pool &pool, bool privileged, const std::function<void(DbConnection &)> &fn,
                   const std::function<bool()> &retryable)
{
    ServerGeneration &generation = *m_generation;
    // Set at the first lost connection or failed connect: until then the
    // transaction may run again while the server comes back.
    std::optional<QDeadlineTimer> comeBack;
    const auto mayWait = [&] {
        if (!comeBack) {
            comeBack = QDeadlineTimer(qMax(0, m_opt.reconnectWaitMs));
            return true;
        }
        return !comeBack->hasExpired();
    };
    const auto rollback = [](DbConnection *c) {
        if (c->healthy() && PQtransactionStatus(c->handle()) != PQTRANS_IDLE) {
            PGresult *r = PQexec(c->handle(), "rollback");
            PQclear(r);
        }
    };
    for (;;) {
        DbConnection *conn = nullptr;
        QList<DbConnection *> stale;
        {
            QMutexLocker lock(&pool.mutex);
            stale = pool.takeStale(generation);
            QDeadlineTimer deadline(15000);
            while (pool.idle.isEmpty() && pool.total >= pool.max) {
                if (!pool.available.wait(&pool.mutex, deadline)) {
                    lock.unlock();
                    qDeleteAll(stale);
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
                if (c && c->healthy() && PQtransactionStatus(c->handle()) == PQTRANS_IDLE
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
        if (!conn) {
            try {
                conn = connect(privileged).release();
            } catch (const DbError &) {
                release(nullptr);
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
        return;
    }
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
        c.exec("commit");
    }, [&] { return readOnly || !began; });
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
    static const QByteArray settings =
        "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true),"
        " set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true),"
        " set_config('request.method', $4, true), set_config('request.path', $5, true),"
        " set_config('request.headers', $6, true)";
    static const QByteArray readOnlySettings = settings + ", set_config('transaction_read_only', 'on', true)";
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
        async = std::make_unique<AsyncDb>(m_opt, m_opt.asyncConnectionsPerThread, m_generation);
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
        c.exec("commit");
    }, [&] { return readOnly || !began; });
}
