// Load run against a running local backend (it starts nothing itself).
//
//   bench_backend_load <env.json>
//   bench_backend_load --api URL --anon KEY --service KEY
//       [--clients 50] [--calls 200] [--users 10]
//
// env.json is the file the backend writes with --env-json (api, anon,
// service_key). The run signs up users by e-mail code (development mailbox),
// gives each a project with shots, then lets the clients loose at once: each
// does its calls one after another, a mix of table selects, remote procedure
// calls and updates. It prints throughput, p50 and p99 latency and the
// number of failed calls.
//
// The bare equivalent runs next: the statements the backend sends for each
// of the three kinds of call (its development route /__dev/plan tells them,
// for every user and every updated shot) replayed with pgbench -M prepared,
// the service's own protocol mode, in the same mix (50/25/25) with the same
// number of clients and calls, over the backend's own socket and login; and
// the ratios HTTP / bare. Both sides spread their calls over the same users
// and their updates over the same rows (the first kUpdatedShots shots of
// each user), and each side's connections to PostgreSQL are counted during
// its run. A benchmark fails nothing: the exit code is 0 whenever the run
// could be made.

#include "BareReplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Settings
{
    QString api;
    QByteArray anon;
    QByteArray service;
    QString config; // the backend's config file (from env.json): where its database is
    int clients = 50;
    int calls = 200;
    int users = 10;
};

// Shots of each user that the updates of both sides go to (pgbench takes
// at most 128 scripts: users × this + 2 × users must stay below).
constexpr int kUpdatedShots = 8;

struct User
{
    QByteArray token;
    QString id;
    QString email;
    QString project;
    QStringList shots;
};

QNetworkRequest makeRequest(const Settings &s, const QString &path, const QByteArray &bearer)
{
    QNetworkRequest req(QUrl(s.api + path));
    req.setRawHeader("apikey", s.anon);
    req.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? s.anon : bearer));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return req;
}

// Blocking call for the set-up phase.
QJsonDocument callSync(QNetworkAccessManager &net, const Settings &s, const QByteArray &method, const QString &path,
                       const QByteArray &body, const QByteArray &bearer, const QList<std::pair<QByteArray, QByteArray>> &headers = {},
                       int *status = nullptr)
{
    QNetworkRequest req = makeRequest(s, path, bearer);
    for (const auto &[k, v] : headers)
        req.setRawHeader(k, v);
    QNetworkReply *r = net.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int code = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status)
        *status = code;
    const QByteArray data = r->readAll();
    r->deleteLater();
    return QJsonDocument::fromJson(data);
}

bool setUpUser(QNetworkAccessManager &net, const Settings &s, int index, User *u)
{
    u->email = QStringLiteral("load-%1-%2@example.com").arg(index).arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    int status = 0;
    callSync(net, s, "POST", QStringLiteral("/auth/v1/otp"),
             QJsonDocument(QJsonObject{{"email", u->email}, {"create_user", true}}).toJson(QJsonDocument::Compact), {}, {},
             &status);
    if (status != 200)
        return false;
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("to"), QString::fromLatin1(QUrl::toPercentEncoding(u->email)));
    const QJsonArray mail = callSync(net, s, "GET", QStringLiteral("/__dev/mailbox?") + q.toString(QUrl::FullyEncoded), {},
                                     s.service).array();
    if (mail.isEmpty())
        return false;
    const QJsonObject session = callSync(net, s, "POST", QStringLiteral("/auth/v1/verify"),
                                         QJsonDocument(QJsonObject{{"type", "email"}, {"email", u->email},
                                                                   {"token", mail.at(0).toObject().value("code")}})
                                             .toJson(QJsonDocument::Compact),
                                         {})
                                     .object();
    u->token = session.value("access_token").toString().toLatin1();
    u->id = session.value("user").toObject().value("id").toString();
    if (u->token.isEmpty())
        return false;
    u->project = QUuid::createUuid().toString(QUuid::WithoutBraces);
    callSync(net, s, "POST", QStringLiteral("/rest/v1/projects"),
             QJsonDocument(QJsonObject{{"id", u->project}, {"name", QStringLiteral("Load %1").arg(index)}}).toJson(QJsonDocument::Compact),
             u->token, {}, &status);
    if (status != 201)
        return false;
    QJsonArray shots;
    for (int i = 0; i < 20; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        u->shots.append(id);
        shots.append(QJsonObject{{"id", id}, {"project_id", u->project}, {"order", i}, {"shot_number", QString::number(i + 1)},
                                 {"content", QStringLiteral("Shot %1 of the load run").arg(i + 1)},
                                 {"tags", QJsonArray{"load", "bench"}}});
    }
    callSync(net, s, "POST", QStringLiteral("/rest/v1/shots"), QJsonDocument(shots).toJson(QJsonDocument::Compact), u->token, {},
             &status);
    return status == 201;
}

QString selectPath(const User &u)
{
    return QStringLiteral("/rest/v1/shots?select=id,order,shot_number,status,tags,updated_at&project_id=eq.%1&order=order.asc")
        .arg(u.project);
}

QByteArray rpcBody(const User &u)
{
    return QJsonDocument(QJsonObject{{"p_email", u.email}}).toJson(QJsonDocument::Compact);
}

// One client: its own connection pool, its calls strictly one after another.
class Client : public QObject
{
public:
    Client(const Settings &s, const User &u, int calls, std::vector<qint64> *latencies, int *errors,
           std::function<void()> done)
        : m_s(s), m_user(u), m_left(calls), m_latencies(latencies), m_errors(errors), m_done(std::move(done))
    {
    }

    void next()
    {
        if (m_left-- <= 0) {
            m_done();
            return;
        }
        const int kind = QRandomGenerator::global()->bounded(100);
        QNetworkReply *r = nullptr;
        m_timer.start();
        if (kind < 50) {
            // Select: a project's shots in order.
            r = m_net.get(makeRequest(m_s, selectPath(m_user), m_user.token));
        } else if (kind < 75) {
            // Remote procedure with the caller's token.
            r = m_net.post(makeRequest(m_s, QStringLiteral("/rest/v1/rpc/email_signup_status"), m_user.token), rpcBody(m_user));
        } else {
            // Update: the status of one shot.
            static const char *const statuses[] = {"pending", "shot", "reshoot"};
            const QString shot = m_user.shots.at(
                QRandomGenerator::global()->bounded(std::min<int>(kUpdatedShots, int(m_user.shots.size()))));
            QNetworkRequest req = makeRequest(m_s, QStringLiteral("/rest/v1/shots?id=eq.") + shot, m_user.token);
            r = m_net.sendCustomRequest(req, "PATCH",
                                        QJsonDocument(QJsonObject{{"status", statuses[QRandomGenerator::global()->bounded(3)]},
                                                                  {"status_updated_by", m_user.id}})
                                            .toJson(QJsonDocument::Compact));
        }
        connect(r, &QNetworkReply::finished, this, [this, r] {
            const qint64 ns = m_timer.nsecsElapsed();
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            r->readAll();
            if (r->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
                ++*m_errors;
                if (*m_errors <= 5)
                    std::fprintf(stderr, "call failed: HTTP %d %s\n", status, qPrintable(r->errorString()));
            }
            m_latencies->push_back(ns);
            r->deleteLater();
            next();
        });
    }

private:
    const Settings &m_s;
    const User &m_user;
    int m_left;
    std::vector<qint64> *m_latencies;
    int *m_errors;
    std::function<void()> m_done;
    QNetworkAccessManager m_net;
    QElapsedTimer m_timer;
};

double percentileMs(std::vector<qint64> v, double p)
{
    return bench::percentileOf(v, p);
}

// The statements the backend sends for one call, as a pgbench script.
bench::ReplayScript planOf(QNetworkAccessManager &net, const Settings &s, const QByteArray &method, const QString &path,
                           const QByteArray &body, const QByteArray &bearer, const QString &prefix)
{
    int status = 0;
    const QJsonObject plan = callSync(net, s, method, QStringLiteral("/__dev/plan") + path, body, bearer, {}, &status).object();
    if (status != 200) {
        bench::ReplayScript none;
        none.problem = QStringLiteral("the backend does not describe its statements (HTTP %1)").arg(status);
        return none;
    }
    return bench::replayScript(plan, prefix);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Settings s;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--api"))
            s.api = value();
        else if (a == QLatin1String("--anon"))
            s.anon = value().toLatin1();
        else if (a == QLatin1String("--service"))
            s.service = value().toLatin1();
        else if (a == QLatin1String("--clients"))
            s.clients = std::max(1, value().toInt());
        else if (a == QLatin1String("--calls"))
            s.calls = std::max(1, value().toInt());
        else if (a == QLatin1String("--users"))
            s.users = std::max(1, value().toInt());
        else if (!a.startsWith(QLatin1String("--"))) {
            QFile f(a);
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(a));
                return 2;
            }
            const QJsonObject env = QJsonDocument::fromJson(f.readAll()).object();
            s.api = env.value("api").toString();
            s.anon = env.value("anon").toString().toLatin1();
            s.service = env.value("service_key").toString().toLatin1();
            s.config = env.value("config").toString();
        }
    }
    if (s.api.isEmpty() || s.anon.isEmpty() || s.service.isEmpty()) {
        std::fprintf(stderr, "usage: bench_backend_load <env.json> | --api URL --anon KEY --service KEY "
                             "[--clients N] [--calls N] [--users N]\n");
        return 2;
    }

    QNetworkAccessManager setupNet;
    std::vector<User> accounts(size_t(s.users));
    for (int i = 0; i < s.users; ++i) {
        if (!setUpUser(setupNet, s, i, &accounts[size_t(i)])) {
            std::fprintf(stderr, "set-up of user %d failed\n", i);
            return 1;
        }
    }
    std::printf("set up %d users with one project of 20 shots each\n", s.users);

    QFile configFile(s.config);
    const QJsonObject db = configFile.open(QIODevice::ReadOnly)
        ? QJsonDocument::fromJson(configFile.readAll()).object().value("database").toObject()
        : QJsonObject();
    const bench::Database database{db.value("host").toString(), db.value("port").toInt(5432),
                                   db.value("dbname").toString(QStringLiteral("korvana")),
                                   db.value("request_user").toString(QStringLiteral("authenticator"))};
    std::vector<qint64> latencies;
    latencies.reserve(size_t(s.clients) * size_t(s.calls));
    int errors = 0;
    int running = s.clients;
    std::vector<std::unique_ptr<Client>> clients;
    QElapsedTimer wall;
    auto finished = [&] {
        if (--running == 0)
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    };
    for (int c = 0; c < s.clients; ++c)
        clients.push_back(std::make_unique<Client>(s, accounts[size_t(c % s.users)], s.calls, &latencies, &errors, finished));
    // The service's connections, counted a second into the run.
    int httpSessions = -1;
    if (!db.isEmpty())
        QTimer::singleShot(1000, &app, [&] { httpSessions = bench::sessionCount(database); });
    wall.start();
    for (auto &c : clients)
        QTimer::singleShot(0, c.get(), [&c] { c->next(); });
    app.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;

    const double rate = double(latencies.size()) / seconds;
    const double p50 = percentileMs(latencies, 0.50), p99 = percentileMs(latencies, 0.99);
    std::printf("clients %d x calls %d = %zu calls (50%% select, 25%% rpc, 25%% update) in %.2f s\n", s.clients, s.calls,
                latencies.size(), seconds);
    std::printf("http: throughput %.0f calls/s, latency p50 %.2f ms, p99 %.2f ms, errors %d, service connections %d\n",
                rate, p50, p99, errors, httpSessions);
    if (db.isEmpty()) {
        std::printf("bare: the backend's config is not known (pass env.json): no bare run\n");
        return 0;
    }

    // ---- the bare equivalent: the same mix of statements on the database
    // Per user: its select and procedure (weights 50 : 25 of the mix) and
    // an update of each of its first kUpdatedShots shots (25 together).
    static const char *const statusBody = R"({"status":"shot","status_updated_by":"%1"})";
    QList<std::pair<bench::ReplayScript, int>> mix;
    const int users = std::min<int>(s.users, 100 / (kUpdatedShots + 2));
    for (int i = 0; i < users; ++i) {
        const User &u = accounts.at(size_t(i));
        const QString tag = QString::number(i);
        mix.append({planOf(setupNet, s, "GET", selectPath(u), {}, u.token, QStringLiteral("sel") + tag), 2 * kUpdatedShots});
        mix.append({planOf(setupNet, s, "POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), rpcBody(u), u.token,
                           QStringLiteral("rpc") + tag),
                    kUpdatedShots});
        for (int k = 0; k < kUpdatedShots && k < u.shots.size(); ++k)
            mix.append({planOf(setupNet, s, "PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + u.shots.at(k),
                               QString::fromLatin1(statusBody).arg(u.id).toUtf8(), u.token,
                               QStringLiteral("u%1x%2").arg(i).arg(k)),
                        1});
    }
    const int idle = bench::sessionCount(database);
    int bareSessions = -1;
    // Counted from another thread while pgbench runs (a second in).
    std::thread sampler([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        bareSessions = bench::sessionCount(database);
    });
    const bench::LoadFigures bare = bench::runPgbench(database, mix, s.clients, 4, 0, 0, s.calls);
    sampler.join();
    std::printf("bare (the same statements, pgbench -M prepared, same mix, clients and calls, updates of %d users on "
                "%d rows): throughput %.0f calls/s, latency p50 %.2f ms, p99 %.2f ms, errors %lld, connections %d\n",
                users, users * kUpdatedShots, bare.rate, bare.p50, bare.p99, qlonglong(bare.errors),
                idle >= 0 && bareSessions >= 0 ? bareSessions - idle : -1);
    if (!bare.note.isEmpty())
        std::printf("  bare: %s\n", qPrintable(bare.note));
    std::printf("ratio http / bare: throughput %.2f, p50 %.2f, p99 %.2f\n", bare.rate > 0 ? rate / bare.rate : 0.0,
                bare.p50 > 0 ? p50 / bare.p50 : 0.0, bare.p99 > 0 ? p99 / bare.p99 : 0.0);
    return 0;
}
