#pragma once

// Database access over libpq.
//
//   Database::runAs(role, claimsJson, fn)  — one transaction on a request
//       connection (login role "authenticator"): set_config('role', ...),
//       'request.jwt.claims' (the claims as JSON text, "role" filled in),
//       'request.jwt.claim.sub' / '.role' — as PostgREST does — then fn(tx).
//       Row-level security, auth.uid() and auth.jwt() decide what the caller
//       sees. Only the roles anon, authenticated and service_role are
//       accepted.
//   Database::runPrivileged(fn) — one transaction as the cluster owner, for
//       migrations and the account service's own tables (with readOnly, a
//       read-only one, retried like a read-only runAs).
//
// A pooled connection is checked before each use and replaced when the
// server ended it (a restart of PostgreSQL). Every connection carries the
// server generation it was opened in (ServerGeneration): one found dead
// means its server is gone, the generation moves on, and no pool (request,
// privileged, the pipelined connections of every I/O thread) uses a
// connection of an earlier generation again. When the connection fails
// before the transaction began, the transaction runs again on a new
// connection; runAs(..., readOnly = true) also retries a read-only
// transaction that lost its connection later on. While the server does not
// take connections (it is being started again), such a transaction, and one
// that could not connect at all, waits for it: it tries again every
// kRetryPauseMs until Options::reconnectWaitMs after its first failure.
// A transaction of a request (DbRequest::current(), see DbWait.h) waits no
// longer than the request's bound, and not on its thread at all while the
// database is away and the request has changed nothing yet: it fails at
// once, and the request runs again once the database is back. One that
// already waits for an answer when the database is found away leaves then
// too (its connection closed, so nothing of it takes effect), unless what
// it waits for is the commit of a write. While the database is away,
// nothing here opens a connection: work that cannot run again later waits
// for the availability's watch (DbWait.h) to find it back.
//
// Every statement takes bound parameters only. A failing statement throws
// DbError (SQLSTATE, message, detail, hint); the transaction is rolled back
// and the error rethrown to the caller. fn may throw anything: the
// transaction is rolled back and the exception passed on. Both calls block,
// so they run on worker threads (route handlers already do).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

struct pg_conn;
struct pg_result;
class AsyncDb;
class DbAvailability;
class DbRequest;

struct PgError
{
    QByteArray sqlstate; // e.g. "23505"; "08006" for connection problems
    QString message;
    QString detail;
    QString hint;
    QJsonObject toJson() const; // {"code","details","hint","message"} as PostgREST sends it
};

// The error of a failed result (or of the connection when res is null).
PgError pgErrorFrom(const pg_result *res, pg_conn *conn);

class DbError : public std::runtime_error
{
public:
    explicit DbError(PgError e);
    PgError error;
};

class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result *res);
    int rowCount() const;
    int columnCount() const;
    QByteArray columnName(int col) const;
    int column(const char *name) const; // -1 when absent
    unsigned columnType(int col) const; // type OID
    bool isNull(int row, int col) const;
    QByteArray raw(int row, int col) const;
    QString text(int row, int col) const;
    QString text(int row, const char *name) const;
    bool isNull(int row, const char *name) const;
    qint64 affectedRows() const; // for INSERT/UPDATE/DELETE
    // Value of a json/jsonb column parsed (null for SQL NULL).
    QJsonValue json(int row, int col) const;
    QJsonValue json(int row, const char *name) const;

private:
    std::shared_ptr<pg_result> m_res;
};

// Parameters: an invalid QVariant() (or a null QJsonValue) is SQL NULL; QJsonObject / QJsonArray /
// QJsonDocument / QJsonValue are sent as compact JSON text; bool as
// "true"/"false"; everything else as its text. All are text parameters of
// unknown type, so write casts in SQL where the type matters ($1::uuid).
using Params = QVariantList;

// The text sent for one parameter (nullopt: SQL NULL).
std::optional<QByteArray> pgParamText(const QVariant &v);

// One statement with its parameters.
struct Statement
{
    QByteArray sql;
    Params params;
};

// The generation of the database server the pools talk to. A connection is
// stamped with the generation current when it was opened; one found dead
// (its server ended it or went away) moves the generation past its own,
// and every connection of an earlier generation is then dropped instead
// of used: after a crash or restart, the pools hold nothing but
// connections to the dead server, and each would otherwise fail a request
// of its own first. (A connection opened to the new server before the
// first dead one was found goes too; it is merely opened again.)
class ServerGeneration
{
public:
    quint64 current() const { return m_current.load(std::memory_order_acquire); }
    bool isStale(quint64 generation) const { return generation < current(); }
    // A connection of `generation` was found dead.
    void connectionLost(quint64 generation)
    {
        quint64 now = m_current.load(std::memory_order_acquire);
        while (now <= generation && !m_current.compare_exchange_weak(now, generation + 1, std::memory_order_acq_rel))
            ;
    }

private:
    std::atomic<quint64> m_current{0};
};

// How long to wait between two tries while the server does not take
// connections.
constexpr int kRetryPauseMs = 50;

class DbConnection
{
public:
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    PgResult exec(const QByteArray &sql, const Params &params = {});
    // Runs a script of several statements without parameters (migrations only).
    void execScript(const QByteArray &sql);
    pg_conn *handle() const { return m_conn; }
    bool healthy() const;
    // Given up while a statement ran (its request's time was up): the
    // statement is cancelled and the connection is closed, never reused.
    bool abandoned() const { return m_abandoned; }
    void giveUp();
    // Its commit of a write is on its way: the transaction can no longer be
    // left without its outcome being unknown.
    void setCommittingWrite(bool on) { m_committingWrite = on; }
    quint64 generation() const { return m_generation; }
    // An idle pooled connection fit for the next transaction: still open,
    // outside a transaction, and nothing arrived unasked (after a server
    // restart the ended session's error is waiting in the socket).
    bool fitForReuse();
    int socket() const; // for LISTEN/NOTIFY watchers
    // Drains pending notifications after the socket signalled input.
    struct Notification { QString channel; QByteArray payload; };
    QList<Notification> takeNotifications();

private:
    friend class Database;
    DbConnection(pg_conn *c, quint64 generation, DbAvailability *availability)
        : m_conn(c), m_generation(generation), m_availability(availability)
    {
    }
    // A statement's results, waited for no longer than the request's bound
    // (and left as soon as the database is found away when that is safe).
    pg_result *execWithin(DbRequest &request, const QByteArray &sql, int count, const char *const *values);
    pg_conn *m_conn = nullptr;
    quint64 m_generation = 0;
    DbAvailability *m_availability = nullptr;
    bool m_abandoned = false;
    bool m_committingWrite = false;
};

// A transaction handed to runAs / runPrivileged callbacks.
class Tx
{
public:
    explicit Tx(DbConnection &c) : m_conn(c) {}
    PgResult exec(const QByteArray &sql, const Params &params = {}) { return m_conn.exec(sql, params); }
    // Savepoint helpers for "try this, keep going on failure".
    void savepoint(const char *name);
    void rollbackTo(const char *name);
    DbConnection &connection() { return m_conn; }

private:
    DbConnection &m_conn;
};

// Optional per-request settings PostgREST also exposes to SQL.
struct RequestSettings
{
    QString method; // request.method
    QString path;   // request.path
    QJsonObject headers; // request.headers (lower-case names)
    QByteArray headersText; // the same as compact JSON, when already made
};

class Database
{
public:
    struct Options
    {
        QString host; // socket folder or host name
        int port = 5432;
        QString dbname;
        QString privilegedUser;
        QString requestUser;
        int poolSize = 8;
        int statementTimeoutMs = 30000;
        int asyncConnectionsPerThread = 8; // see AsyncDb
        // How long a transaction that lost its connection, or could not
        // connect, waits for the server to take connections again.
        int reconnectWaitMs = 15000;
        // The bound of a request, from its arrival to its answer (see
        // DbRequest).
        int requestTimeoutMs = 15000;
    };
    using Clock = std::chrono::steady_clock;
    // How long a new connection may take (without a request's bound).
    static constexpr int kConnectTimeoutMs = 10000;

    explicit Database(Options o);
    ~Database();

    // Checks both logins; false with a message when the database is unreachable.
    bool open(QString *error);

    void runAs(const QString &role, const QByteArray &claimsJson, const std::function<void(Tx &)> &fn,
               const RequestSettings *request = nullptr, bool readOnly = false);
    void runPrivileged(const std::function<void(Tx &)> &fn, bool readOnly = false);

    // A connection of its own outside the pools (e.g. for LISTEN). Throws DbError.
    std::unique_ptr<DbConnection> openDedicated(bool privileged);
    // A new libpq connection with the backend's settings, made by `until`
    // at the latest (by default within kConnectTimeoutMs), or given up as
    // soon as `abandon` (asked a few times a second) says so. Throws
    // DbError.
    static pg_conn *openConnection(const Options &options, bool privileged,
                                   std::optional<Clock::time_point> until = std::nullopt,
                                   const std::function<bool()> &abandon = {});
    // The same begun without waiting (PQconnectStartParams): null when
    // libpq has no memory; the caller drives PQconnectPoll.
    static pg_conn *startConnection(const Options &options, bool privileged);
    const Options &options() const { return m_opt; }

    static bool isAllowedRole(const QString &role);
    // What runAs sends before fn's statements: the transaction's start and
    // the caller's settings (and "read only" for readOnly).
    static QList<Statement> requestPrologue(const QString &role, const QByteArray &claimsJson,
                                            const RequestSettings *request, bool readOnly, bool begin = true);
    // The same with the claims already as the database gets them (with
    // "role"; see Caller::dbClaims) and the caller's "sub". Without
    // `begin`, the settings alone, for a pipeline whose statements up to its
    // sync make one implicit transaction (read only by a setting then).
    static QList<Statement> requestPrologue(const QString &role, const QByteArray &dbClaims, const QString &sub,
                                            const RequestSettings *request, bool readOnly, bool begin = true);

    // The non-blocking request connections of the calling thread (created on
    // first use; the thread must run an event loop).
    AsyncDb *asyncForThisThread();
    // SQLSTATEs of a connection that is gone (the statement's outcome is unknown).
    static bool isConnectionLost(const QByteArray &sqlstate);
    // The generation of the server, shared by every pool of this database.
    const std::shared_ptr<ServerGeneration> &generation() const { return m_generation; }
    // Whether the server takes connections, shared likewise (see DbWait.h).
    const std::shared_ptr<DbAvailability> &availability() const { return m_availability; }

private:
    struct Pool;
    std::unique_ptr<DbConnection> connect(bool privileged, std::optional<Clock::time_point> until = std::nullopt,
                                          const std::function<bool()> &abandon = {});
    // One try of the availability's watch: a privileged connection, kept
    // in its pool when there is room.
    bool probe(int timeoutMs, const std::function<bool()> &abandon, PgError *error);
    Options m_opt;
    std::shared_ptr<ServerGeneration> m_generation;
    std::unique_ptr<Pool> m_requestPool;
    std::unique_ptr<Pool> m_privilegedPool;
    // Runs fn on a pooled connection; `retryable` says whether a lost
    // connection may be retried given how far fn got; `readOnly`, that fn
    // changes nothing.
    // The transaction's commit (one of a write marked so on its way).
    static void commit(DbConnection &c, bool readOnly);
    void run(Pool &pool, bool privileged, const std::function<void(DbConnection &)> &fn,
             const std::function<bool()> &retryable, bool readOnly);
    // Last: its watching thread uses the pools until it ends.
    std::shared_ptr<DbAvailability> m_availability;
};
