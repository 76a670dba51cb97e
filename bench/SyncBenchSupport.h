#pragma once

// What the shot-sync benchmarks (which run against a local backend) share
// beyond BenchSupport.h: the backend's env.json, users signed up through its
// development mailbox, coroutines run to their end from plain code, medians,
// main-thread CPU time, a plain realtime subscription to a project's shots,
// and a TCP relay that counts the requests passing through it (and can be
// down).

#include "BenchSupport.h"
#include "backend/client/BackendClient.h"
#include "backend/client/RealtimeClient.h"
#include "foundation/Text.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace bench {

struct Env
{
    QString api;
    QString anon;
    QString service;
};

// The env.json a backend writes with --env-json; none when unreadable.
inline std::optional<Env> readEnv(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    return Env{o.value("api").toString(), o.value("anon").toString(), o.value("service_key").toString()};
}

namespace detail {
template <typename T>
QCoro::Task<> into(QCoro::Task<T> task, std::optional<T> *out, std::exception_ptr *err, bool *done,
                   QEventLoop *loop)
{
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *err = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> intoVoid(QCoro::Task<> task, std::exception_ptr *err, bool *done, QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *err = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace detail

// Runs a coroutine to its end in a nested event loop (woken by its end).
template <typename T>
T run(QCoro::Task<T> &&task)
{
    std::optional<T> out;
    std::exception_ptr err;
    bool done = false;
    QEventLoop loop;
    detail::into<T>(std::move(task), &out, &err, &done, &loop);
    if (!done)
        loop.exec();
    if (err)
        std::rethrow_exception(err);
    return std::move(*out);
}

inline void run(QCoro::Task<> &&task)
{
    std::exception_ptr err;
    bool done = false;
    QEventLoop loop;
    detail::intoVoid(std::move(task), &err, &done, &loop);
    if (!done)
        loop.exec();
    if (err)
        std::rethrow_exception(err);
}

// The env.json named by a program's first argument; on a missing argument or
// an unreadable file, says so (with the usage line) and gives nothing.
inline std::optional<Env> envFromArgs(const QStringList &args, const char *usage)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return std::nullopt;
    }
    auto env = readEnv(args.at(1));
    if (!env)
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
    return env;
}

// A GET of the backend with the service key (path and query after the api
// address); the answer's body.
inline QByteArray serviceGet(const Env &env, const QString &path)
{
    static QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(env.api + path));
    req.setRawHeader("apikey", env.anon.toUtf8());
    req.setRawHeader("Authorization", "Bearer " + env.service.toUtf8());
    QNetworkReply *reply = nam.get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return reply->readAll();
}

inline QByteArray mailbox(const Env &env, const QString &to)
{
    return serviceGet(env, QStringLiteral("/__dev/mailbox?to=") + QString::fromLatin1(QUrl::toPercentEncoding(to)));
}

// A new user signed in by an e-mail code, with a client for `apiUrl` (the
// backend itself when empty).
// With `shared`, the client is the process's shared one (configured here).
inline backend::client::BackendClient *signUp(const Env &env, const char *tag, QObject *owner,
                                              const QString &apiUrl = {}, bool shared = false)
{
    using namespace backend::client;
    BackendConfig c;
    c.apiUrl = QUrl(apiUrl.isEmpty() ? env.api : apiUrl);
    c.publicKey = env.anon;
    c.memoryOnlySession = true;
    if (shared)
        BackendClient::configureInstance(c);
    auto *client = shared ? BackendClient::instance() : new BackendClient(c, owner);
    const QString email = QStringLiteral("%1-%2@example.com")
                              .arg(QLatin1String(tag))
                              .arg(QRandomGenerator::global()->generate64(), 0, 36);
    run(client->auth()->signInWithOtpEmail(email, true));
    QString code;
    for (const QJsonValue &v : QJsonDocument::fromJson(mailbox(env, email)).array())
        if (code.isEmpty() && v.toObject().value(QLatin1String("code")).isString())
            code = v.toObject().value(QLatin1String("code")).toString();
    run(client->auth()->verifyOtpEmail(email, code, OtpType::Email));
    return client;
}

inline QString lower(const QUuid &id)
{
    return foundation::text::uuidLower(id);
}

inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

inline double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * v.size())));
}

// CPU time of the calling thread, in milliseconds.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU time of the whole process (all its threads, those ended included), in
// milliseconds.
inline double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A plain realtime subscription of one client to the updates of one
// project's shots: each updated row goes to `heard` as it arrives (nothing
// gathered, nothing pulled). Leaves its channel when destroyed.
class PlainShotListener
{
public:
    PlainShotListener(backend::client::BackendClient *client, const QString &name, const QUuid &project,
                      std::function<void(const QJsonObject &row)> heard)
        : m_channel(client->realtime()->channel(name))
    {
        listen(m_channel->postgresChanges(QStringLiteral("shots"), QStringLiteral("UPDATE"), QStringLiteral("public"),
                                          QStringLiteral("project_id=eq.") + foundation::text::uuidLower(project)),
               std::move(heard));
        run(m_channel->subscribe());
    }
    ~PlainShotListener()
    {
        if (m_channel)
            run(m_channel->unsubscribe());
    }
    PlainShotListener(const PlainShotListener &) = delete;
    PlainShotListener &operator=(const PlainShotListener &) = delete;

private:
    static QCoro::Task<> listen(std::shared_ptr<backend::client::BackendStream<backend::client::RealtimeChange>> stream,
                                std::function<void(const QJsonObject &row)> heard)
    {
        // Rows still queued when the channel is left are dropped: `heard`
        // may refer to what ends with the listener.
        while (const auto change = co_await stream->next())
            if (!stream->isClosed())
                heard(change->record);
    }

    QPointer<backend::client::RealtimeChannel> m_channel;
};

// A TCP relay to the backend that records the requests it passes on ("METHOD
// path" of each request line, and the bytes sent). It runs on a thread of
// its own, so that relaying costs the measured thread nothing.
class CountingRelay
{
public:
    explicit CountingRelay(const QUrl &target)
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_context, [this, target] { setUp(target); }, Qt::BlockingQueuedConnection);
    }
    ~CountingRelay()
    {
        QMetaObject::invokeMethod(&m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
        m_sent.clear();
    }
    int count(const QString &what) const
    {
        QMutexLocker lock(&m_mutex);
        int n = 0;
        for (const QString &r : m_requests)
            n += r.contains(what) ? 1 : 0;
        return n;
    }
    QByteArray sent() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sent;
    }
    // Down: connections are refused and the open ones cut (the backend out
    // of reach); up: it listens on the same port again.
    void setDown(bool down)
    {
        QMetaObject::invokeMethod(&m_context, [this, down] {
            if (!down) {
                if (!m_server->isListening())
                    m_server->listen(QHostAddress::LocalHost, m_port);
                return;
            }
            m_server->close();
            for (QTcpSocket *in : m_server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
                in->abort();
        }, Qt::BlockingQueuedConnection);
    }

private:
    void setUp(const QUrl &target)
    {
        m_server = new QTcpServer;
        const QString host = target.host();
        const quint16 port = quint16(target.port());
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this, host, port] {
            while (QTcpSocket *in = m_server->nextPendingConnection()) {
                auto *out = new QTcpSocket(in);
                QObject::connect(in, &QTcpSocket::readyRead, in, [this, in, out] {
                    const QByteArray data = in->readAll();
                    static const QRegularExpression line(
                        QStringLiteral("(?:^|\\r\\n)(GET|POST|PATCH|DELETE|PUT) (\\S+) HTTP/1\\.1\\r\\n"));
                    QStringList found;
                    auto it = line.globalMatch(QString::fromLatin1(data));
                    while (it.hasNext()) {
                        const auto m = it.next();
                        found.append(m.captured(1) + u' ' + m.captured(2));
                    }
                    {
                        QMutexLocker lock(&m_mutex);
                        m_requests += found;
                        m_sent += data;
                    }
                    out->write(data);
                });
                QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                QObject::connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
                QObject::connect(in, &QTcpSocket::disconnected, in, [in, out] {
                    out->disconnectFromHost();
                    in->deleteLater();
                });
                out->connectToHost(host, port);
            }
        });
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
    }

    QThread m_thread;
    QObject m_context; // lives on m_thread
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QStringList m_requests;
    QByteArray m_sent;
};

} // namespace bench
