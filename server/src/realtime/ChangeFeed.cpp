#include "realtime/ChangeFeed.h"

#include "core/Db.h"
#include "core/Log.h"

#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>

#include <libpq-fe.h>

namespace realtime {

namespace {
constexpr int kRetryMs = 1000;
constexpr char kChannel[] = "realtime_changes";
} // namespace

ChangeFeed::ChangeFeed(Database *db, QObject *parent)
    : QObject(parent), m_db(db)
{
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, &ChangeFeed::connectNow);
}

ChangeFeed::~ChangeFeed()
{
    delete m_notifier;
    m_notifier = nullptr;
}

void ChangeFeed::start() { connectNow(); }

bool ChangeFeed::isConnected() const { return m_conn != nullptr; }

void ChangeFeed::connectNow()
{
    if (m_conn)
        return;
    try {
        auto conn = m_db->openDedicated(true);
        conn->exec(QByteArray("listen ") + kChannel);
        m_conn = std::move(conn);
    } catch (const DbError &e) {
        klog::warn(QStringLiteral("realtime: database not reachable (%1); retrying").arg(e.error.message.simplified()));
        m_retry->start();
        return;
    }
    m_notifier = new QSocketNotifier(PQsocket(m_conn->handle()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChangeFeed::onReadable);
    Q_EMIT listening();
    drainNotifications();
    sendNext();
}

void ChangeFeed::dropConnection(const QString &why)
{
    klog::warn(QStringLiteral("realtime: lost the database connection (%1); reconnecting").arg(why.simplified()));
    delete m_notifier;
    m_notifier = nullptr;
    m_conn.reset();
    // What was queued belongs to the lost connection's moment; answer it.
    std::optional<Pending> running = std::move(m_running);
    m_running.reset();
    QQueue<Pending> queued;
    queued.swap(m_queue);
    if (running && running->cb)
        running->cb(false, {}, why);
    for (const Pending &p : queued)
        if (p.cb)
            p.cb(false, {}, why);
    m_retry->start();
}

void ChangeFeed::query(const QByteArray &sql, const QList<std::optional<QByteArray>> &params, Callback cb)
{
    m_queue.enqueue(Pending{sql, params, std::move(cb)});
    sendNext();
}

void ChangeFeed::sendNext()
{
    if (!m_conn || m_running || m_queue.isEmpty())
        return;
    Pending p = m_queue.dequeue();
    QList<const char *> values;
    values.reserve(p.params.size());
    for (const auto &v : p.params)
        values.append(v ? v->constData() : nullptr);
    m_result = QJsonValue();
    m_error.clear();
    m_failed = false;
    m_running = std::move(p);
    if (!PQsendQueryParams(m_conn->handle(), m_running->sql.constData(), int(values.size()), nullptr,
                           values.constData(), nullptr, nullptr, 0)) {
        dropConnection(QString::fromUtf8(PQerrorMessage(m_conn->handle())).trimmed());
    }
}

void ChangeFeed::drainNotifications()
{
    if (!m_conn)
        return;
    while (PGnotify *n = PQnotifies(m_conn->handle())) {
        const QByteArray payload(n->extra);
        PQfreemem(n);
        const QJsonDocument doc = QJsonDocument::fromJson(payload);
        if (doc.isObject())
            Q_EMIT changed(doc.object());
        if (!m_conn)
            return;
    }
}

void ChangeFeed::onReadable()
{
    if (!m_conn)
        return;
    PGconn *c = m_conn->handle();
    if (!PQconsumeInput(c)) {
        dropConnection(QString::fromUtf8(PQerrorMessage(c)).trimmed());
        return;
    }
    // Results first, so that a notification raised by our own query's
    // side effects never overtakes that query's answer.
    while (m_running && m_conn && !PQisBusy(m_conn->handle())) {
        PGresult *res = PQgetResult(m_conn->handle());
        if (!res) {
            Pending done = std::move(*m_running);
            m_running.reset();
            if (done.cb)
                done.cb(!m_failed, m_result, m_error);
            break;
        }
        const ExecStatusType st = PQresultStatus(res);
        if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
            if (st == PGRES_TUPLES_OK && PQntuples(res) > 0 && PQnfields(res) > 0
                && !PQgetisnull(res, 0, 0)) {
                const QByteArray raw(PQgetvalue(res, 0, 0), PQgetlength(res, 0, 0));
                QJsonParseError perr;
                const QJsonDocument doc = QJsonDocument::fromJson(raw, &perr);
                if (perr.error == QJsonParseError::NoError)
                    m_result = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
                else
                    m_result = QString::fromUtf8(raw);
            }
        } else {
            m_failed = true;
            const char *msg = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
            m_error = QString::fromUtf8(msg ? msg : PQresultErrorMessage(res)).trimmed();
        }
        PQclear(res);
    }
    drainNotifications();
    if (m_conn && PQstatus(m_conn->handle()) != CONNECTION_OK) {
        dropConnection(QStringLiteral("connection closed"));
        return;
    }
    sendNext();
}

} // namespace realtime
