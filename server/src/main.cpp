// korvana-backend: the hosted backend's protocols (auth, REST, storage,
// functions, realtime) over a local PostgreSQL.
//
//   korvana-backend --config FILE [--ready-file F] [--env-json F] [--mailbox-fd N]
//   korvana-backend --init-config TEMPLATE --config FILE [--port N]
//                   [--db-host SOCKETDIR] [--db-port N] [--data DIR]
//                   [--db-cluster DIR --db-start PROGRAM [--db-start-arg ARG]...]
//
// scripts/backend drives both (cluster set-up, config, start, stop).

#include "core/Config.h"
#include "core/CoreRoutes.h"
#include "core/Db.h"
#include "core/DbSupervisor.h"
#include "core/HttpServer.h"
#include "core/Log.h"
#include "core/Migrations.h"
#include "auth/AuthService.h"
#include "core/ServerContext.h"
#include "modules.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalFds[0], &c, 1);
}

bool writePrivateFile(const QString &path, const QByteArray &content)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(content);
    return f.commit();
}
} // namespace

int main(int argc, char **argv)
{
    // Everything the service writes (stored objects, files of the data
    // folder) is for its own user only.
    ::umask(077);
    // Answers of tens to hundreds of kilobytes come and go all the time;
    // glibc would map and unmap each one (and return freed arena memory to
    // the system), and the page faults and TLB shoot-downs that follow cost
    // more than the requests themselves. Keep such buffers in the process.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    // Qt's own event dispatcher rather than GLib's: the I/O threads switch
    // socket notifiers on and off for every request (a response that waits
    // for room, a database connection taken and given back), and GLib wakes
    // its own loop through an event descriptor each time, two system calls
    // per request for nothing.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvana-backend"));

    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("config"), QStringLiteral("JSON config file"), QStringLiteral("file")});
    p.addOption({QStringLiteral("init-config"), QStringLiteral("create/update --config from a template"), QStringLiteral("template")});
    p.addOption({QStringLiteral("port"), QStringLiteral("HTTP port (with --init-config)"), QStringLiteral("n")});
    p.addOption({QStringLiteral("db-host"), QStringLiteral("database socket folder or host (with --init-config)"), QStringLiteral("dir")});
    p.addOption({QStringLiteral("db-port"), QStringLiteral("database port (with --init-config)"), QStringLiteral("n")});
    p.addOption({QStringLiteral("data"), QStringLiteral("data folder (with --init-config)"), QStringLiteral("dir")});
    p.addOption({QStringLiteral("db-cluster"),
                 QStringLiteral("the database cluster's folder, watched and kept running (with --init-config)"),
                 QStringLiteral("dir")});
    p.addOption({QStringLiteral("db-start"),
                 QStringLiteral("program that starts the cluster again (with --init-config)"), QStringLiteral("program")});
    p.addOption({QStringLiteral("db-start-arg"), QStringLiteral("an argument of --db-start (repeatable)"),
                 QStringLiteral("arg")});
    p.addOption({QStringLiteral("ready-file"), QStringLiteral("write 'api=… anon=… config=…' here once listening"), QStringLiteral("file")});
    p.addOption({QStringLiteral("env-json"), QStringLiteral("write connection facts as JSON here once listening"), QStringLiteral("file")});
    p.addOption({QStringLiteral("migrate-only"), QStringLiteral("apply migrations and exit")});
    p.addOption({QStringLiteral("mailbox-fd"),
                 QStringLiteral("development mode: write each new mailbox entry as one line to this open descriptor"),
                 QStringLiteral("n")});
    p.process(app);

    // Started by scripts/backend: end together with it, even if it is killed.
    if (p.isSet(QStringLiteral("ready-file")))
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);

    const QString configPath = p.value(QStringLiteral("config"));
    if (configPath.isEmpty()) {
        klog::warn(QStringLiteral("--config is required"));
        return 2;
    }

    if (p.isSet(QStringLiteral("init-config"))) {
        QJsonObject overrides;
        QJsonObject db;
        if (p.isSet(QStringLiteral("port")))
            overrides.insert(QStringLiteral("port"), p.value(QStringLiteral("port")).toInt());
        if (p.isSet(QStringLiteral("data")))
            overrides.insert(QStringLiteral("data_dir"), QFileInfo(p.value(QStringLiteral("data"))).absoluteFilePath());
        if (p.isSet(QStringLiteral("db-host")))
            db.insert(QStringLiteral("host"), p.value(QStringLiteral("db-host")));
        if (p.isSet(QStringLiteral("db-port")))
            db.insert(QStringLiteral("port"), p.value(QStringLiteral("db-port")).toInt());
        if (p.isSet(QStringLiteral("db-cluster")))
            db.insert(QStringLiteral("cluster_dir"), QFileInfo(p.value(QStringLiteral("db-cluster"))).absoluteFilePath());
        if (p.isSet(QStringLiteral("db-start")))
            db.insert(QStringLiteral("start_command"),
                      QJsonArray::fromStringList(QStringList{p.value(QStringLiteral("db-start"))}
                                                 + p.values(QStringLiteral("db-start-arg"))));
        if (!db.isEmpty())
            overrides.insert(QStringLiteral("database"), db);
        QString error;
        if (!initConfigFile(p.value(QStringLiteral("init-config")), configPath, overrides, &error)) {
            klog::warn(error);
            return 1;
        }
        return 0;
    }

    ServerContext ctx;
    QString error;
    if (!ctx.config.load(configPath, &error)) {
        klog::warn(error);
        return 1;
    }
    if (!ctx.config.dataDir.isEmpty())
        ::chmod(QFile::encodeName(ctx.config.dataDir).constData(), 0700);
    if (p.isSet(QStringLiteral("mailbox-fd"))) {
        bool ok = false;
        const int fd = p.value(QStringLiteral("mailbox-fd")).toInt(&ok);
        if (!ctx.config.devMode)
            klog::warn(QStringLiteral("--mailbox-fd is for development mode only; ignored"));
        else if (!ok || fd < 0 || ::fcntl(fd, F_GETFD) < 0)
            klog::warn(QStringLiteral("--mailbox-fd: descriptor %1 is not open").arg(p.value(QStringLiteral("mailbox-fd"))));
        else
            setMailboxOutput(fd);
    }
    Database::Options dbo;
    dbo.host = ctx.config.dbHost;
    dbo.port = ctx.config.dbPort;
    dbo.dbname = ctx.config.dbName;
    dbo.privilegedUser = ctx.config.dbUser;
    dbo.requestUser = ctx.config.dbRequestUser;
    dbo.poolSize = ctx.config.dbPoolSize;
    dbo.asyncConnectionsPerThread = ctx.config.dbAsyncConnectionsPerThread;
    dbo.reconnectWaitMs = ctx.config.dbReconnectWaitMs;
    dbo.requestTimeoutMs = ctx.config.dbRequestTimeoutMs;
    dbo.statementTimeoutMs = ctx.config.statementTimeoutMs;
    Database db(dbo);
    ctx.db = &db;
    if (!db.open(&error)) {
        klog::warn(QStringLiteral("database: %1").arg(error));
        return 1;
    }
    QString sqlDir = ctx.config.sqlDir;
    if (sqlDir.isEmpty())
        sqlDir = QStringLiteral(KORVANA_SERVER_SQL_DIR);
    if (!applyMigrations(db, sqlDir, &error)) {
        klog::warn(error);
        return 1;
    }
    if (p.isSet(QStringLiteral("migrate-only")))
        return 0;

    // PostgreSQL that dies (kill -9, a crash) is started again under the
    // running service.
    std::unique_ptr<DbSupervisor> supervisor;
    if (!ctx.config.dbClusterDir.isEmpty() && !ctx.config.dbStartCommand.isEmpty()) {
        supervisor = std::make_unique<DbSupervisor>(ctx.config.dbClusterDir, ctx.config.dbStartCommand);
        supervisor->start();
    }

    HttpServer server(ctx);
    ctx.http = &server;

    registerCoreRoutes(ctx);
    registerAuthRoutes(ctx);
    registerRestRoutes(ctx);
    registerStorageRoutes(ctx);
    registerFunctionsRoutes(ctx);
    registerRealtime(ctx);
    registerWeatherRoutes(ctx);
    registerEmbedPageRoutes(ctx);
    registerMapRoutes(ctx);
    registerWebPageRoutes(ctx);

    const QHostAddress address(ctx.config.listenAddress);
    const quint16 port = server.start(address, quint16(ctx.config.port));
    if (!port)
        return 1;
    ctx.config.port = port;
    const QString api = ctx.apiUrl();
    klog::info(QStringLiteral("listening on %1").arg(api));

    if (p.isSet(QStringLiteral("env-json"))) {
        // "web": the origin of the web application's stand-in pages (this
        // service), for clients that build links to them.
        const QJsonObject env{{QStringLiteral("api"), api},
                              {QStringLiteral("web"), api},
                              {QStringLiteral("anon"), QString::fromUtf8(ctx.config.anonKey)},
                              {QStringLiteral("service_key"), QString::fromUtf8(ctx.config.serviceKey)},
                              {QStringLiteral("config"), ctx.config.path},
                              {QStringLiteral("data"), ctx.config.dataDir}};
        if (!writePrivateFile(p.value(QStringLiteral("env-json")), QJsonDocument(env).toJson()))
            klog::warn(QStringLiteral("cannot write the env file"));
    }
    if (p.isSet(QStringLiteral("ready-file"))) {
        const QByteArray line = "api=" + api.toUtf8() + " anon=" + ctx.config.anonKey
            + " config=" + ctx.config.path.toUtf8() + '\n';
        if (!writePrivateFile(p.value(QStringLiteral("ready-file")), line))
            klog::warn(QStringLiteral("cannot write the ready file"));
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFds) == 0) {
        auto *notifier = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            klog::info(QStringLiteral("stopping"));
            QCoreApplication::quit();
        });
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int rc = app.exec();
    if (supervisor)
        supervisor->finish();
    return rc;
}
