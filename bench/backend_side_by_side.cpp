// The local backend side by side with the bare database it runs on.
//
//   bench_backend_side_by_side <env.json> [--clients 50] [--seconds 10] [--warmup 2]
//       [--threads 4] [--rounds 3] [--scenarios rpc,select100,select100-service]
//       [--load own,wrk] [--service-cores N] [--bare-clients N] [--before <env.json>]
//
// env.json is what the backend writes with --env-json (bench/backend_side_by_side.sh
// starts a private backend and passes it). The run signs up a user by an
// e-mail code (development mailbox), gives it a project of 100 shots, and then
// for each scenario:
//
//   * HTTP, by this program's own load generator: `clients` keep-alive
//     connections, each sending the scenario's request again as soon as its
//     answer arrived;
//   * HTTP, by wrk (an independent load generator, Debian package "wrk";
//     skipped when it is not installed): the same request, connections and
//     threads;
//   * bare: pgbench -M prepared (the service's own protocol mode: each
//     statement prepared once per connection) with as many clients as the
//     service holds connections to PostgreSQL, and the same threads, over
//     the same socket and login as the service, replaying exactly the
//     statements the service sends for that request (the development route
//     /__dev/plan tells them, with their parameters; sent in one pipeline
//     when the service pipelines them). The service's connections are read
//     from its config: one I/O thread per core it may use (--service-cores,
//     which bench/backend_side_by_side.sh passes; else the processors
//     online), or "io_threads" where set, each with
//     "database.async_connections_per_thread" connections of the request
//     login. The HTTP clients share those connections: pgbench with as many
//     clients as there are HTTP clients would run the database with more
//     sessions than the service ever gives it. --bare-clients N gives
//     pgbench N clients instead.
//
// Each side's connections to PostgreSQL are counted half-way through its
// run (sessions of the request login): the service's pool against pgbench's
// clients, which shows that the two sides ran with the same number.
//
// Scenarios: "rpc" (a small procedure, email_signup_status, with a user's
// token), "select100" (the 100 shots of a project, as that user: row rules
// apply) and "select100-service" (the same select with the service key: no
// row rules). It prints calls per second, p50 and p99 latency and errors of
// each side, the ratios HTTP / bare (rate, and p99), and the cost of the row
// rules: the rate of the select without rules over the rate of the same
// select as the signed-in user (1.00 = free), for HTTP and bare alike.
// Each side runs --rounds times, alternating, and the median round (by
// rate) of each is shown with the spread of the rates, which keeps a passing
// load on a shared machine from deciding the outcome. It first states the
// platform: processor, the cores it may use, the machine's load.
//
// With --before <env.json> (bench/backend_side_by_side.sh --before-root)
// a second backend, built from an earlier commit and pinned to the same
// cores, is measured in the same run: each round runs the HTTP load against
// both builds, this one first in even rounds and the earlier one first in
// odd rounds, and then the bare replay of each one's own statements on its
// own database (each build's statements may differ). Each row is marked with its build, and each scenario ends
// with the ratio of this build's rate to the earlier one's (1.00 = the same).
//
// A benchmark reports and fails nothing: the exit code is 0 whenever the
// run could be made (errors are counted in the table), 1 when the set-up
// failed and 2 for a wrong command line.

#include "BareReplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <limits>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/utsname.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Settings
{
    QString envPath;
    int clients = 50;
    int seconds = 10;
    int warmup = 2;
    int threads = 4;
    int rounds = 3;
    int serviceCores = 0;  // the cores the service may use (0: the processors online)
    int bareClients = 0;   // pgbench's clients (0: the service's own connection count)
    QStringList scenarios{QStringLiteral("rpc"), QStringLiteral("select100"), QStringLiteral("select100-service")};
    QStringList loads{QStringLiteral("own"), QStringLiteral("wrk")};
    QString pgbench = QStringLiteral("/usr/lib/postgresql/15/bin/pgbench");
    QString wrk = QStringLiteral("wrk");
    QString beforeEnvPath; // a second backend, of an earlier build (--before)
};

struct Backend
{
    QString api;
    QByteArray anon;
    QByteArray service;
    QString dbHost;
    int dbPort = 5432;
    QString dbName;
    QString dbUser;
};

struct Request
{
    QByteArray method;
    QString path; // with query
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct Result
{
    double rate = 0;
    double p50 = 0;
    double p99 = 0;
    qint64 calls = 0;
    qint64 errors = 0;
    int connections = -1; // to PostgreSQL, sampled half-way (-1: unknown)
    QString note;
};

qint64 nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The connections to PostgreSQL the service holds for requests, from its
// config: per I/O thread "database.async_connections_per_thread" (3 when
// not set, as in the service), and "io_threads" I/O threads, or one per
// core the service may use (at most 16) when that is 0 or not set.
struct ServiceConnections
{
    int ioThreads = 0;
    int perThread = 0;
    bool ioFromConfig = false;
    int count() const { return ioThreads * perThread; }
};

ServiceConnections serviceConnectionsOf(const QJsonObject &config, int serviceCores)
{
    ServiceConnections out;
    out.perThread = std::max(1, config.value("database").toObject().value("async_connections_per_thread").toInt(3));
    out.ioThreads = config.value("io_threads").toInt(0);
    out.ioFromConfig = out.ioThreads > 0;
    if (!out.ioFromConfig)
        out.ioThreads = std::clamp(serviceCores > 0 ? serviceCores : int(sysconf(_SC_NPROCESSORS_ONLN)), 1, 16);
    return out;
}

// ---- set-up over HTTP (blocking) --------------------------------------------------

QNetworkAccessManager *net()
{
    static QNetworkAccessManager m;
    return &m;
}

QByteArray httpCall(const Backend &b, const Request &r, int *status)
{
    QNetworkRequest req(QUrl(b.api + r.path));
    for (const auto &[k, v] : r.headers)
        req.setRawHeader(k, v);
    QNetworkReply *reply = net()->sendCustomRequest(req, r.method, r.body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray data = reply->readAll();
    reply->deleteLater();
    return data;
}

Request jsonRequest(const Backend &b, const QByteArray &method, const QString &path, const QByteArray &bearer,
                    const QByteArray &body = {})
{
    Request r{method, path, {{"apikey", b.anon}, {"Authorization", "Bearer " + (bearer.isEmpty() ? b.anon : bearer)}}, body};
    if (!body.isEmpty())
        r.headers.append(std::make_pair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

bool setUp(const Backend &b, QByteArray *token, QString *email, QString *project)
{
    int status = 0;
    *email = QStringLiteral("side-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
    httpCall(b, jsonRequest(b, "POST", QStringLiteral("/auth/v1/otp"), {},
                            QJsonDocument(QJsonObject{{"email", *email}, {"create_user", true}}).toJson(QJsonDocument::Compact)),
             &status);
    if (status != 200)
        return false;
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("to"), QString::fromLatin1(QUrl::toPercentEncoding(*email)));
    const QJsonArray mail = QJsonDocument::fromJson(
                                httpCall(b, jsonRequest(b, "GET", QStringLiteral("/__dev/mailbox?") + q.toString(QUrl::FullyEncoded), b.service),
                                         &status))
                                .array();
    if (mail.isEmpty())
        return false;
    const QJsonObject session = QJsonDocument::fromJson(
        httpCall(b, jsonRequest(b, "POST", QStringLiteral("/auth/v1/verify"), {},
                                QJsonDocument(QJsonObject{{"type", "email"}, {"email", *email},
                                                          {"token", mail.at(0).toObject().value("code")}})
                                    .toJson(QJsonDocument::Compact)),
                 &status)).object();
    *token = session.value("access_token").toString().toLatin1();
    if (token->isEmpty())
        return false;
    *project = QUuid::createUuid().toString(QUuid::WithoutBraces);
    httpCall(b, jsonRequest(b, "POST", QStringLiteral("/rest/v1/projects"), *token,
                            QJsonDocument(QJsonObject{{"id", *project}, {"name", "Side by side"}}).toJson(QJsonDocument::Compact)),
             &status);
    if (status != 201)
        return false;
    QJsonArray shots;
    for (int i = 0; i < 100; ++i)
        shots.append(QJsonObject{{"project_id", *project}, {"order", i}, {"shot_number", QString::number(i + 1)},
                                 {"content", QStringLiteral("Shot %1 of the side-by-side run").arg(i + 1)},
                                 {"tags", QJsonArray{"bench", "side"}}, {"duration_sec", 2.5}});
    httpCall(b, jsonRequest(b, "POST", QStringLiteral("/rest/v1/shots"), *token, QJsonDocument(shots).toJson(QJsonDocument::Compact)),
             &status);
    return status == 201;
}

bench::Database databaseOf(const Settings &s, const Backend &b)
{
    return bench::Database{b.dbHost, b.dbPort, b.dbName, b.dbUser, s.pgbench};
}

// The request login's sessions, counted once the clock reaches `atNs`.
class SessionSample
{
public:
    SessionSample(const bench::Database &db, qint64 atNs)
        : m_thread([this, db, atNs] {
            const qint64 wait = atNs - nowNs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            m_count = bench::sessionCount(db);
        })
    {
    }
    int count()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_count;
    }
    ~SessionSample() { count(); }

private:
    int m_count = -1;
    std::thread m_thread;
};

// ---- HTTP load ----------------------------------------------------------------------

QByteArray rawRequest(const Backend &b, const Request &r)
{
    const QUrl api(b.api);
    QByteArray out = r.method + ' ' + r.path.toUtf8() + " HTTP/1.1\r\nHost: " + api.host().toLatin1() + ':'
                     + QByteArray::number(api.port()) + "\r\n";
    for (const auto &[k, v] : r.headers)
        out += k + ": " + v + "\r\n";
    if (!r.body.isEmpty() || r.method == "POST" || r.method == "PATCH")
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "\r\n" + r.body;
    return out;
}

struct Conn
{
    int fd = -1;
    qsizetype sent = 0;
    QByteArray in;
    qint64 started = 0;
    bool done = false;
};

struct ThreadStats
{
    std::vector<qint64> latencies;
    qint64 calls = 0;
    qint64 errors = 0;
    QString firstError;
};

// Status and complete length of the first response in `in`; -1 while incomplete.
qsizetype responseLength(const QByteArray &in, int *status)
{
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    *status = in.mid(9, 3).toInt();
    qint64 length = 0;
    qsizetype at = 0;
    while ((at = in.indexOf('\n', at)) >= 0 && at < end) {
        ++at;
        if (at + 15 <= end && qstrnicmp(in.constData() + at, "content-length:", 15) == 0) {
            const qsizetype eol = in.indexOf('\r', at);
            length = in.mid(at + 15, eol - at - 15).trimmed().toLongLong();
            break;
        }
    }
    const qsizetype total = end + 4 + length;
    return in.size() >= total ? total : -1;
}

void loadThread(const QByteArray &host, quint16 port, const QByteArray &request, int connections, qint64 measureFrom,
                qint64 measureTo, ThreadStats *stats)
{
    const int ep = epoll_create1(0);
    std::vector<Conn> conns(static_cast<size_t>(connections));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, host.constData(), &addr.sin_addr);
    auto fail = [&](Conn &c, const QString &why) {
        ++stats->errors;
        if (stats->firstError.isEmpty())
            stats->firstError = why;
        if (c.fd >= 0)
            ::close(c.fd);
        c.fd = -1;
        c.done = true;
    };
    auto sendNext = [&](Conn &c) {
        c.started = nowNs();
        c.sent = 0;
        while (c.sent < request.size()) {
            const ssize_t n = ::send(c.fd, request.constData() + c.sent, size_t(request.size() - c.sent), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN)
                    continue;
                fail(c, QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            c.sent += n;
        }
    };
    for (size_t i = 0; i < conns.size(); ++i) {
        Conn &c = conns[i];
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(c.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            fail(c, QStringLiteral("connect failed"));
            continue;
        }
        fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
        sendNext(c);
    }
    std::vector<epoll_event> events(static_cast<size_t>(connections));
    char buf[65536];
    int open = connections;
    while (open > 0) {
        const int n = epoll_wait(ep, events.data(), int(events.size()), 1000);
        for (int e = 0; e < n; ++e) {
            Conn &c = conns[size_t(events[size_t(e)].data.u64)];
            if (c.done)
                continue;
            for (;;) {
                const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
                if (got > 0) {
                    c.in.append(buf, got);
                    continue;
                }
                if (got == 0)
                    fail(c, QStringLiteral("connection closed by the server"));
                else if (errno != EAGAIN)
                    fail(c, QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            if (c.done) {
                --open;
                continue;
            }
            int status = 0;
            const qsizetype length = responseLength(c.in, &status);
            if (length < 0)
                continue;
            const qint64 end = nowNs();
            c.in.remove(0, length);
            if (c.started >= measureFrom && end <= measureTo) {
                ++stats->calls;
                stats->latencies.push_back(end - c.started);
            }
            if (status < 200 || status >= 300) {
                ++stats->errors;
                if (stats->firstError.isEmpty())
                    stats->firstError = QStringLiteral("HTTP %1").arg(status);
            }
            if (end >= measureTo) {
                ::close(c.fd);
                c.fd = -1;
                c.done = true;
                --open;
            } else {
                sendNext(c);
                if (c.done)
                    --open;
            }
        }
    }
    ::close(ep);
}

Result runHttp(const Settings &s, const Backend &b, const Request &r)
{
    const QByteArray request = rawRequest(b, r);
    const QUrl api(b.api);
    const qint64 start = nowNs();
    const qint64 from = start + qint64(s.warmup) * 1000000000;
    const qint64 to = from + qint64(s.seconds) * 1000000000;
    SessionSample sessions(databaseOf(s, b), from + qint64(s.seconds) * 500000000);
    std::vector<ThreadStats> stats(size_t(s.threads));
    std::vector<std::thread> threads;
    for (int t = 0; t < s.threads; ++t) {
        const int conns = s.clients / s.threads + (t < s.clients % s.threads ? 1 : 0);
        threads.emplace_back(loadThread, api.host().toLatin1(), quint16(api.port()), request, conns, from, to, &stats[size_t(t)]);
    }
    for (auto &t : threads)
        t.join();
    Result res;
    std::vector<qint64> all;
    for (const ThreadStats &st : stats) {
        all.insert(all.end(), st.latencies.begin(), st.latencies.end());
        res.calls += st.calls;
        res.errors += st.errors;
        if (res.note.isEmpty())
            res.note = st.firstError;
    }
    res.rate = double(res.calls) / s.seconds;
    res.p50 = bench::percentileOf(all, 0.50);
    res.p99 = bench::percentileOf(all, 0.99);
    res.connections = sessions.count();
    return res;
}

// ---- HTTP load by wrk ---------------------------------------------------------------

QByteArray luaString(const QByteArray &text)
{
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + '"';
}

// "1.23ms", "456.78us", "2.01s" in milliseconds.
double wrkMs(const QByteArray &value)
{
    QByteArray v = value.trimmed();
    double scale = 1;
    if (v.endsWith("us")) {
        scale = 0.001;
        v.chop(2);
    } else if (v.endsWith("ms")) {
        v.chop(2);
    } else if (v.endsWith('s')) {
        scale = 1000;
        v.chop(1);
    }
    return v.toDouble() * scale;
}

bool haveWrk(const Settings &s)
{
    QProcess p;
    p.start(s.wrk, {QStringLiteral("--version")});
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit;
}

Result runWrk(const Settings &s, const Backend &b, const Request &r)
{
    Result res;
    QTemporaryDir dir;
    QByteArray lua = "wrk.method = " + luaString(r.method) + "\n";
    if (!r.body.isEmpty())
        lua += "wrk.body = " + luaString(r.body) + "\n";
    for (const auto &[k, v] : r.headers)
        lua += "wrk.headers[" + luaString(k) + "] = " + luaString(v) + "\n";
    QFile f(dir.filePath(QStringLiteral("request.lua")));
    f.open(QIODevice::WriteOnly);
    f.write(lua);
    f.close();
    const QString url = b.api + r.path;
    auto run = [&](int seconds, QByteArray *output) {
        QProcess p;
        p.start(s.wrk, {QStringLiteral("-t"), QString::number(s.threads), QStringLiteral("-c"), QString::number(s.clients),
                        QStringLiteral("-d"), QStringLiteral("%1s").arg(seconds), QStringLiteral("--latency"),
                        QStringLiteral("-s"), f.fileName(), url});
        const bool finished = p.waitForFinished(1000 * (seconds + 60));
        *output = p.readAllStandardOutput() + p.readAllStandardError();
        return finished && p.exitCode() == 0;
    };
    QByteArray output;
    if (s.warmup > 0)
        run(s.warmup, &output); // wrk has no warm-up of its own: a short run before, not counted
    SessionSample sessions(databaseOf(s, b), nowNs() + qint64(s.seconds) * 500000000);
    const bool ran = run(s.seconds, &output);
    res.connections = sessions.count();
    if (!ran) {
        res.note = QStringLiteral("wrk failed: ") + QString::fromUtf8(output.right(300)).simplified();
        ++res.errors;
        return res;
    }
    for (const QByteArray &raw : output.split('\n')) {
        const QByteArray line = raw.trimmed();
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (line.startsWith("Requests/sec:"))
            res.rate = cols.value(1).toDouble();
        else if (line.startsWith("50%"))
            res.p50 = wrkMs(cols.value(1));
        else if (line.startsWith("99%"))
            res.p99 = wrkMs(cols.value(1));
        else if (line.contains("requests in"))
            res.calls = cols.value(0).toLongLong();
        else if (line.startsWith("Non-2xx or 3xx responses:")) {
            res.errors += cols.last().toLongLong();
            res.note = QString::fromUtf8(line);
        } else if (line.startsWith("Socket errors:")) {
            // "Socket errors: connect 0, read 0, write 0, timeout 0"
            for (int i = 2; i + 1 < cols.size(); i += 2)
                res.errors += cols.value(i + 1).replace(',', "").toLongLong();
            if (res.note.isEmpty())
                res.note = QString::fromUtf8(line);
        }
    }
    return res;
}

// ---- bare replay with pgbench -------------------------------------------------------

Result runBare(const Settings &s, const Backend &b, const QJsonObject &plan)
{
    const bench::Database db = databaseOf(s, b);
    // The service's own sessions (idle now) are left out of pgbench's.
    const int idle = bench::sessionCount(db);
    SessionSample sessions(db, nowNs() + qint64(s.warmup) * 1000000000 + qint64(s.seconds) * 500000000);
    const bench::LoadFigures f = bench::runPgbench(db, {{bench::replayScript(plan, QStringLiteral("r")), 1}},
                                                   s.bareClients, std::min(s.threads, s.bareClients), s.warmup,
                                                   s.seconds);
    Result res;
    const int during = sessions.count();
    res.connections = idle >= 0 && during >= 0 ? during - idle : -1;
    res.rate = f.rate;
    res.p50 = f.p50;
    res.p99 = f.p99;
    res.calls = f.calls;
    res.errors = f.errors;
    res.note = f.note;
    return res;
}

void printLoad(const char *when)
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (f.open(QIODevice::ReadOnly))
        std::printf("machine load %s: %s\n", when, f.readAll().trimmed().constData());
}

// What the figures were measured on: they mean little without it.
void printPlatform()
{
    QByteArray cpu;
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                cpu = line.mid(line.indexOf(':') + 1).trimmed();
                break;
            }
        }
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    QStringList cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set))
                cores << QString::number(i);
    utsname u{};
    uname(&u);
    std::printf("platform: %s, %ld processors online, this program and its load generators on cores %s; %s %s\n",
                cpu.constData(), sysconf(_SC_NPROCESSORS_ONLN), qPrintable(cores.join(QLatin1Char(','))), u.sysname, u.release);
    printLoad("before the run");
}

// The backend of an env.json and its database, from the config it names;
// false when either cannot be read.
bool readBackend(const QString &envPath, Backend *b, QJsonObject *config)
{
    QFile envFile(envPath);
    if (envPath.isEmpty() || !envFile.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject env = QJsonDocument::fromJson(envFile.readAll()).object();
    b->api = env.value("api").toString();
    b->anon = env.value("anon").toString().toLatin1();
    b->service = env.value("service_key").toString().toLatin1();
    QFile configFile(env.value("config").toString());
    if (!configFile.open(QIODevice::ReadOnly))
        return false;
    *config = QJsonDocument::fromJson(configFile.readAll()).object();
    const QJsonObject db = config->value("database").toObject();
    b->dbHost = db.value("host").toString();
    b->dbPort = db.value("port").toInt(5432);
    b->dbName = db.value("dbname").toString(QStringLiteral("korvana"));
    b->dbUser = db.value("request_user").toString(QStringLiteral("authenticator"));
    return true;
}

// One backend under test: its label, its user and that user's project.
struct Side
{
    QString label;
    Backend b;
    QByteArray token;
    QString email;
    QString project;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Settings s;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--clients"))
            s.clients = std::max(1, value().toInt());
        else if (a == QLatin1String("--seconds"))
            s.seconds = std::max(1, value().toInt());
        else if (a == QLatin1String("--warmup"))
            s.warmup = std::max(0, value().toInt());
        else if (a == QLatin1String("--threads"))
            s.threads = std::max(1, value().toInt());
        else if (a == QLatin1String("--rounds"))
            s.rounds = std::max(1, value().toInt());
        else if (a == QLatin1String("--scenarios"))
            s.scenarios = value().split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == QLatin1String("--pgbench"))
            s.pgbench = value();
        else if (a == QLatin1String("--load"))
            s.loads = value().split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == QLatin1String("--wrk"))
            s.wrk = value();
        else if (a == QLatin1String("--service-cores"))
            s.serviceCores = std::max(0, value().toInt());
        else if (a == QLatin1String("--bare-clients"))
            s.bareClients = std::max(0, value().toInt());
        else if (a == QLatin1String("--before"))
            s.beforeEnvPath = value();
        else if (!a.startsWith(QLatin1String("--")))
            s.envPath = a;
    }
    s.threads = std::min(s.threads, s.clients);
    if (s.envPath.isEmpty() || !QFile::exists(s.envPath)) {
        std::fprintf(stderr, "usage: bench_backend_side_by_side <env.json> [--clients N] [--seconds N] [--warmup N] "
                             "[--threads N] [--rounds N] [--scenarios rpc,select100,select100-service] [--load own,wrk] "
                             "[--service-cores N] [--bare-clients N] [--before <env.json>]\n");
        return 2;
    }
    std::vector<Side> sides(1);
    QJsonObject config;
    if (!readBackend(s.envPath, &sides[0].b, &config)) {
        std::fprintf(stderr, "cannot read the backend's env.json or config\n");
        return 2;
    }
    if (!s.beforeEnvPath.isEmpty()) {
        sides[0].label = QStringLiteral("now");
        Side before;
        before.label = QStringLiteral("before");
        QJsonObject beforeConfig;
        if (!readBackend(s.beforeEnvPath, &before.b, &beforeConfig)) {
            std::fprintf(stderr, "cannot read the earlier backend's env.json or config\n");
            return 2;
        }
        sides.push_back(before);
    }
    const Backend &b = sides[0].b;
    const ServiceConnections service = serviceConnectionsOf(config, s.serviceCores);
    const bool ownCount = s.bareClients == 0;
    if (ownCount)
        s.bareClients = service.count();

    for (Side &side : sides) {
        if (!setUp(side.b, &side.token, &side.email, &side.project)) {
            std::fprintf(stderr, "set-up failed at %s (is the backend in development mode?)\n", qPrintable(side.b.api));
            return 1;
        }
    }
    if (s.loads.contains(QStringLiteral("wrk")) && !haveWrk(s)) {
        std::printf("wrk is not installed (Debian package \"wrk\"): the HTTP side is measured by this program only\n");
        s.loads.removeAll(QStringLiteral("wrk"));
    }
    if (s.loads.isEmpty())
        s.loads << QStringLiteral("own");
    printPlatform();
    if (sides.size() > 1)
        std::printf("two builds, pinned alike and taking turns each round: \"now\" at %s, \"before\" at %s\n",
                    qPrintable(sides[0].b.api), qPrintable(sides[1].b.api));
    std::printf("backend %s, %d clients, %d s measured after %d s warm-up, %d load threads, median of %d round(s)\n",
                qPrintable(b.api), s.clients, s.seconds, s.warmup, s.threads, s.rounds);
    std::printf("service: %d connections to PostgreSQL for requests (%d on each of its %d I/O threads%s; from its "
                "config)\n",
                service.count(), service.perThread, service.ioThreads,
                service.ioFromConfig ? "" : ", one per core it may use");
    std::printf("bare side: pgbench -M prepared (the service's protocol mode), %d clients (%s), %d threads\n",
                s.bareClients, ownCount ? "the service's connections" : "--bare-clients",
                std::min(s.threads, s.bareClients));
    std::printf("%-18s %-5s | %9s %7s %7s %5s %5s | %9s %7s %7s %5s %5s | %6s %6s | %s\n", "scenario", "load", "http/s",
                "p50 ms", "p99 ms", "err", "conns", "bare/s", "p50 ms", "p99 ms", "err", "conns", "rate", "p99",
                "rates of the rounds (http; bare)");

    // scenario -> load -> (http, bare), of the first build
    QHash<QString, QHash<QString, std::pair<Result, Result>>> results;
    for (const QString &scenario : std::as_const(s.scenarios)) {
        // Per build: the request and the statements it sends.
        std::vector<Request> requests;
        std::vector<QJsonObject> plans;
        for (const Side &side : sides) {
            const QString select =
                QStringLiteral("/rest/v1/shots?select=*&project_id=eq.%1&order=order.asc").arg(side.project);
            Request r;
            if (scenario == QLatin1String("rpc"))
                r = jsonRequest(side.b, "POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), side.token,
                                QJsonDocument(QJsonObject{{"p_email", side.email}}).toJson(QJsonDocument::Compact));
            else if (scenario == QLatin1String("select100"))
                r = jsonRequest(side.b, "GET", select, side.token);
            else if (scenario == QLatin1String("select100-service"))
                r = jsonRequest(side.b, "GET", select, side.b.service);
            else {
                std::fprintf(stderr, "unknown scenario %s\n", qPrintable(scenario));
                return 2;
            }
            int status = 0;
            const QByteArray answer = httpCall(side.b, r, &status);
            if (status != 200
                || (scenario.startsWith(QLatin1String("select")) && QJsonDocument::fromJson(answer).array().size() != 100)) {
                std::fprintf(stderr, "%s: unexpected answer %d %s\n", qPrintable(scenario), status, answer.left(300).constData());
                return 1;
            }
            Request planRequest = r;
            planRequest.path = QStringLiteral("/__dev/plan") + r.path;
            const QJsonObject plan = QJsonDocument::fromJson(httpCall(side.b, planRequest, &status)).object();
            if (status != 200) {
                std::fprintf(stderr, "%s: the backend does not describe its statements (HTTP %d)\n", qPrintable(scenario),
                             status);
                return 1;
            }
            requests.push_back(r);
            plans.push_back(plan);
        }
        // Rounds alternate between the sides (and the builds), so that a
        // passing load on a shared machine weighs on each alike.
        std::vector<QHash<QString, std::vector<Result>>> https(sides.size());
        std::vector<std::vector<Result>> bares(sides.size());
        // The builds go in turn, the first one first in even rounds and last
        // in odd ones, so that a load that grows or fades during the run
        // favours neither.
        for (int round = 0; round < s.rounds; ++round) {
            const auto side = [&](size_t i) { return round % 2 == 0 ? i : sides.size() - 1 - i; };
            for (size_t i = 0; i < sides.size(); ++i)
                for (const QString &load : std::as_const(s.loads)) {
                    const size_t k = side(i);
                    https[k][load].push_back(load == QLatin1String("wrk") ? runWrk(s, sides[k].b, requests[k])
                                                                          : runHttp(s, sides[k].b, requests[k]));
                }
            for (size_t i = 0; i < sides.size(); ++i)
                bares[side(i)].push_back(runBare(s, sides[side(i)].b, plans[side(i)]));
        }
        const auto median = [](std::vector<Result> v) {
            std::sort(v.begin(), v.end(), [](const Result &x, const Result &y) { return x.rate < y.rate; });
            Result m = v[v.size() / 2];
            for (const Result &x : v) {
                m.errors = std::max(m.errors, x.errors);
                if (m.note.isEmpty())
                    m.note = x.note;
            }
            return m;
        };
        const auto rates = [](const std::vector<Result> &v) {
            QStringList out;
            for (const Result &x : v)
                out << QString::number(x.rate, 'f', 0);
            return out.join(QLatin1Char(' '));
        };
        for (size_t k = 0; k < sides.size(); ++k) {
            const QString name = sides.size() > 1 ? scenario + QStringLiteral(" [") + sides[k].label + QLatin1Char(']')
                                                  : scenario;
            const Result bare = median(bares[k]);
            for (const QString &load : std::as_const(s.loads)) {
                const Result http = median(https[k].value(load));
                if (k == 0)
                    results[scenario].insert(load, {http, bare});
                std::printf("%-18s %-5s | %9.0f %7.2f %7.2f %5lld %5d | %9.0f %7.2f %7.2f %5lld %5d | %6.2f %6.2f | %s; %s\n",
                            qPrintable(name), qPrintable(load), http.rate, http.p50, http.p99, qint64(http.errors),
                            http.connections, bare.rate, bare.p50, bare.p99, qint64(bare.errors), bare.connections,
                            bare.rate > 0 ? http.rate / bare.rate : 0.0, bare.p99 > 0 ? http.p99 / bare.p99 : 0.0,
                            qPrintable(rates(https[k].value(load))), qPrintable(rates(bares[k])));
                if (!http.note.isEmpty())
                    std::printf("  http (%s): %s\n", qPrintable(load), qPrintable(http.note));
                if (ownCount && http.connections >= 0 && http.connections != s.bareClients)
                    std::printf("  http (%s): the service held %d connections to PostgreSQL, not the %d of its config\n",
                                qPrintable(load), http.connections, s.bareClients);
            }
            if (!bare.note.isEmpty())
                std::printf("  bare: %s\n", qPrintable(bare.note));
        }
        if (sides.size() > 1) {
            for (const QString &load : std::as_const(s.loads)) {
                // Round by round (the two builds ran back to back) and of the medians.
                const std::vector<Result> &now = https[0][load], &before = https[1][load];
                QStringList perRound;
                for (size_t i = 0; i < now.size() && i < before.size(); ++i)
                    perRound << QString::number(before[i].rate > 0 ? now[i].rate / before[i].rate : 0.0, 'f', 3);
                const double m0 = median(now).rate, m1 = median(before).rate;
                std::printf("  %s %s: now / before, rate %.3f (rounds: %s)\n", qPrintable(scenario), qPrintable(load),
                            m1 > 0 ? m0 / m1 : 0.0, qPrintable(perRound.join(QLatin1Char(' '))));
            }
        }
        std::fflush(stdout);
    }
    if (results.contains(QStringLiteral("select100")) && results.contains(QStringLiteral("select100-service"))) {
        std::printf("row-rule cost (select without rules / signed-in select, rate; 1.00 = free):\n");
        for (const QString &load : std::as_const(s.loads)) {
            const auto &rules = results.value(QStringLiteral("select100")).value(load);
            const auto &plain = results.value(QStringLiteral("select100-service")).value(load);
            std::printf("  http (%s) %.2f, bare %.2f\n", qPrintable(load),
                        rules.first.rate > 0 ? plain.first.rate / rules.first.rate : 0.0,
                        rules.second.rate > 0 ? plain.second.rate / rules.second.rate : 0.0);
        }
    }
    printLoad("after the run");
    return 0;
}
