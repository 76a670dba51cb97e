#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Settings of one backend instance, read from a JSON file (--config).
// Every secret (signing secret, keys) is a setting; the development values
// are generated per data folder by `--init-config` from server/config/dev.json.
struct Config
{
    QString path;          // the file it was read from
    QJsonObject raw;       // the whole file, for module-specific keys

    QByteArray jwtSecret;  // "jwt_secret"
    QByteArray anonKey;    // "anon_key": HS256 JWT, role anon
    QByteArray serviceKey; // "service_key": HS256 JWT, role service_role

    QString listenAddress = QStringLiteral("127.0.0.1"); // "listen"
    int port = 54321;                                     // "port" (0 = any free port)
    QString externalUrl;   // "external_url"; empty = http://<listen>:<port>
    QString dataDir;       // "data_dir": files of this instance (storage etc.)
    QString sqlDir;        // "sql_dir": migrations; empty = the source tree's server/sql
    bool devMode = false;  // "dev_mode": development mailbox, verbose errors
    qint64 maxBodyBytes = 50LL * 1024 * 1024; // "max_body_bytes"
    // "max_body_bytes_in_flight": request bodies held at once, all
    // connections together; a larger body waits for room (see
    // core/BodyAdmission.h).
    qint64 maxBodyBytesInFlight = 256LL * 1024 * 1024;
    int workerThreads = 8; // "worker_threads": threads for handlers that block
    int ioThreads = 0;     // "io_threads": threads reading and writing connections (0 = by core count)
    int httpIdleTimeoutS = 60;   // "http_idle_timeout_s": a kept-alive connection without a request
    // "http_header_timeout_s": from a connection's accept (or, on a kept-alive
    // connection, from a request's first byte) to the end of its head.
    int httpHeaderTimeoutS = 5;
    int httpBodyTimeoutS = 30;   // "http_body_timeout_s": longest pause while a body arrives
    // "max_connections": client connections kept at once (see
    // core/ConnectionRoom.h); 0 = derived from the descriptor limit.
    int maxConnections = 0;
    // "http_body_min_bytes_per_s" and "http_body_min_rate_grace_s": after the
    // grace period a body that arrives at a lower average rate (counted from
    // its start) is given up, however often its bytes come (0 = no floor).
    // A 40 MiB upload at 0.5 MiB/s is far above it, and so is a link of
    // 128 kbit/s; a body that drips is cut off after the grace period.
    qint64 httpBodyMinBytesPerS = 16 * 1024;
    int httpBodyMinRateGraceS = 10;
    // "max_body_bytes_per_caller": the most of max_body_bytes_in_flight one
    // caller (a user; an address for requests without one) holds at once
    // (0 = a quarter of it). "small_body_room_bytes": the part of it that
    // large bodies leave to those of up to 64 KiB (0 = an eighth).
    qint64 maxBodyBytesPerCaller = 0;
    qint64 smallBodyRoomBytes = 0;

    // "database": {"host","port","dbname","user","request_user","pool_size",
    //              "async_connections_per_thread", "statement_timeout_ms",
    //              "reconnect_wait_ms", "request_timeout_ms",
    //              "cluster_dir", "start_command"}
    QString dbHost;
    int dbPort = 5432;
    QString dbName = QStringLiteral("korvana");
    QString dbUser = QStringLiteral("postgres");              // privileged (migrations, auth)
    QString dbRequestUser = QStringLiteral("authenticator");  // switches to anon/authenticated/service_role
    int dbPoolSize = 8;
    // "async_connections_per_thread": per I/O thread (one thread per core).
    // More make the database's processes contend with each other and with
    // the I/O threads for the same cores; fewer leave requests waiting.
    int dbAsyncConnectionsPerThread = 3;
    // "reconnect_wait_ms": how long a request waits for a database that
    // does not take connections (while it is started again).
    int dbReconnectWaitMs = 15000;
    // "request_timeout_ms": the bound of a REST, procedure, storage or
    // account request, from its arrival to its answer: a database that is
    // stopped, gone or too slow gets it answered 503 then, and its
    // statement is cancelled (see core/DbWait.h). Without the setting,
    // reconnect_wait_ms.
    int dbRequestTimeoutMs = 15000;
    int statementTimeoutMs = 30000;
    // The backend's own cluster, kept running (see core/DbSupervisor.h):
    // the folder of its postmaster.pid and the command that starts it again
    // (program and arguments). Without both, nothing is supervised.
    QString dbClusterDir;
    QStringList dbStartCommand;

    // "auth": see AuthSettings in auth/AuthService.h
    QJsonObject auth;

    bool load(const QString &file, QString *error);
    QString apiUrl() const;
};

// Creates or updates a config file from a template: keeps an existing
// secret and keys, generates them when missing, applies the overrides
// (port, database host/socket folder, data folder). Written with mode 0600.
bool initConfigFile(const QString &templatePath, const QString &outPath,
                    const QJsonObject &overrides, QString *error);
