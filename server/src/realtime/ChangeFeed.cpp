/*
 * Drives libpq connections from Qt's event loop, so that notifications arrive and queued queries
 * run without waiting for results. A query gets a sequence number and goes through dispatch to an
 * idle worker; the worker's socket notifier collects the result, and finish stores the answer
 * until deliverReady has handed out the earlier ones. A lost connection goes through dropListener
 * or dropWorker, which answer the affected queries as failed and start a retry timer. Each
 * sequence number needs its one answer, since a missing one would hold back all later callbacks.
 */
#include "realtime/ChangeFeed.h"

#include "core/Db.h"
#include "core/Log.h"

#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>

#include <libpq-fe.h>

#include <utility>

namespace realtime {

namespace {
constexpr int kRetryMs = 1000;
constexpr char kChannel[] = "realtime_changes";

QTimer *retryTimer(QObject *parent)
{
    auto *t = new QTimer(parent);
    t->setSingleShot(true);
    t->setInterval(kRetryMs);
    return t;
}
} // namespace

ChangeFeed::ChangeFeed(Database *db, QObject *parent, int workers)
    : QObject(parent), m_db(db)
{
    m_retry = retryTimer(this);
    connect(m_retry, &QTimer::timeout, this, &ChangeFeed::connectListener);
    // A count of 0 or less still gives one worker, as without any a queued query would never be
    // sent.
    for (int i = 0; i < qMax(1, workers); ++i) {
        auto w = std::make_unique<Worker>();
        // The raw pointer stays good while the vector grows: only the unique_ptr moves, not the
        // worker it owns.
        Worker *raw = w.get();
        w->retry = retryTimer(this);
        connect(w->retry, &QTimer::timeout, this, [this, raw] {
            connectWorker(raw);
            dispatch();
        });
        m_workers.push_back(std::move(w));
    }
}

ChangeFeed::~ChangeFeed()
{
    // The notifiers go before the connections whose sockets they watch. Left to QObject they would
    // be deleted as children only after the members, and so after the connections.
    delete m_listenerNotifier;
    m_listenerNotifier = nullptr;
    for (const auto &w : m_workers) {
        delete w->notifier;
        w->notifier = nullptr;
    }
}

void ChangeFeed::start()
{
    // Workers connect first because connectListener emits listening(), and a slot may queue
    // queries right away.
    for (const auto &w : m_workers)
        connectWorker(w.get());
    connectListener();
    dispatch();
}

bool ChangeFeed::isConnected() const { return m_listener != nullptr; }

void ChangeFeed::connectListener()
{
    if (m_listener)
        return;
    try {
        auto conn = m_db->openDedicated(true);
        // The connection is stored only once LISTEN has succeeded, so a set m_listener means that
        // notifications are coming in.
        conn->exec(QByteArray("listen ") + kChannel);
        m_listener = std::move(conn);
    } catch (const DbError &e) {
        klog::warn(QStringLiteral("realtime: database not reachable (%1); retrying").arg(e.error.message.simplified()));
        m_retry->start();
        return;
    }
    m_listenerNotifier = new QSocketNotifier(PQsocket(m_listener->handle()), QSocketNotifier::Read, this);
    connect(m_listenerNotifier, &QSocketNotifier::activated, this, &ChangeFeed::onListenerReadable);
    Q_EMIT listening();
    // Notifications that libpq read together with the LISTEN reply do not make the socket readable
    // again, so they are fetched here.
    drainNotifications();
}

void ChangeFeed::dropListener(const QString &why)
{
    klog::warn(QStringLiteral("realtime: lost the database connection (%1); reconnecting").arg(why.simplified()));
    delete m_listenerNotifier;
    m_listenerNotifier = nullptr;
    m_listener.reset();
    // What was queued and not yet started belongs to the lost connection's
    // moment; answer it. Running queries answer for themselves.
    QQueue<Pending> queued;
    // Swapped out first, because finish can run callbacks that queue new queries; those land in
    // the fresh m_queue and are not failed with the old ones.
    queued.swap(m_queue);
    for (const Pending &p : std::as_const(queued))
        finish(p.seq, Answer{false, {}, why});
    m_retry->start();
}

void ChangeFeed::onListenerReadable()
{
    if (!m_listener)
        return;
    PGconn *c = m_listener->handle();
    if (!PQconsumeInput(c)) {
        dropListener(QString::fromUtf8(PQerrorMessage(c)).trimmed());
        return;
    }
    // A LISTEN connection gets no results, only notifications.
    while (PGresult *res = PQgetResult(c))
        PQclear(res);
    drainNotifications();
    if (m_listener && PQstatus(m_listener->handle()) != CONNECTION_OK)
        dropListener(QStringLiteral("connection closed"));
}

void ChangeFeed::drainNotifications()
{
    if (!m_listener)
        return;
    while (PGnotify *n = PQnotifies(m_listener->handle())) {
        const QByteArray payload(n->extra);
        PQfreemem(n);
        const QJsonDocument doc = QJsonDocument::fromJson(payload);
        if (doc.isObject())
            Q_EMIT changed(doc.object());
        if (!m_listener)
            return;
    }
}

void ChangeFeed::connectWorker(Worker *w)
{
    if (w->conn)
        return;
    try {
        w->conn = m_db->openDedicated(true);
    } catch (const DbError &) {
        w->retry->start(); // the listener says so in the log
        return;
    }
    w->notifier = new QSocketNotifier(PQsocket(w->conn->handle()), QSocketNotifier::Read, this);
    connect(w->notifier, &QSocketNotifier::activated, this, [this, w] { onWorkerReadable(w); });
}

void ChangeFeed::dropWorker(Worker *w, const QString &why)
{
    delete w->notifier;
    w->notifier = nullptr;
    w->conn.reset();
    // The running query is taken out before finish, whose callback may call query again. With conn
    // already reset, dispatch passes this worker over until the retry.
    if (std::optional<Pending> running = std::exchange(w->running, std::nullopt))
        finish(running->seq, Answer{false, {}, why});
    w->retry->start();
}

void ChangeFeed::query(const QByteArray &sql, const QList<std::optional<QByteArray>> &params, Callback cb)
{
    const quint64 seq = m_nextSeq++;
    m_callbacks.insert(seq, std::move(cb));
    m_queue.enqueue(Pending{seq, sql, params});
    dispatch();
}

void ChangeFeed::dispatch()
{
    // In queue order, each on the first idle connection.
    const auto idle = [](const Worker *w) { return w->conn && !w->running; };
    while (!m_queue.isEmpty()) {
        Worker *w = nullptr;
        for (const auto &owned : m_workers)
            if (idle(owned.get())) {
                w = owned.get();
                break;
            }
        if (!w)
            return; // nothing idle at all
        // An answer starts as a success and only an error result changes that, so a query without
        // rows, or with NULL in its first field, succeeds with a null JSON value.
        w->answer = Answer{true, {}, {}};
        w->running = m_queue.dequeue();
        // Pointers into the parameters the worker now holds.
        QList<const char *> values;
        values.reserve(w->running->params.size());
        for (const auto &v : std::as_const(w->running->params))
            values.append(v ? v->constData() : nullptr);
        if (!PQsendQueryParams(w->conn->handle(), w->running->sql.constData(), int(values.size()), nullptr,
                               values.constData(), nullptr, nullptr, 0)) {
            dropWorker(w, QString::fromUtf8(PQerrorMessage(w->conn->handle())).trimmed());
            return; // the queue may have changed under the failure's answers
        }
    }
}

void ChangeFeed::onWorkerReadable(Worker *w)
{
    if (!w->conn)
        return;
    PGconn *c = w->conn->handle();
    if (!PQconsumeInput(c)) {
        dropWorker(w, QString::fromUtf8(PQerrorMessage(c)).trimmed());
        dispatch();
        return;
    }
    // As long as PQisBusy says no, PQgetResult does not block. It has to be called until it
    // returns null, which marks the end of the query and frees the connection for the next one.
    while (w->running && !PQisBusy(c)) {
        PGresult *res = PQgetResult(c);
        if (!res) {
            const quint64 seq = w->running->seq;
            // Cleared before finish so that a callback can already start the next query on this
            // worker; the old answer is moved into the argument before dispatch resets the field.
            w->running.reset();
            finish(seq, std::move(w->answer));
            break;
        }
        const ExecStatusType st = PQresultStatus(res);
        if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
            if (st == PGRES_TUPLES_OK && PQntuples(res) > 0 && PQnfields(res) > 0 && !PQgetisnull(res, 0, 0)) {
                const QByteArray raw(PQgetvalue(res, 0, 0), PQgetlength(res, 0, 0));
                QJsonParseError perr;
                const QJsonDocument doc = QJsonDocument::fromJson(raw, &perr);
                if (perr.error == QJsonParseError::NoError)
                    w->answer.result = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
                else
                    w->answer.result = QString::fromUtf8(raw);
            }
        } else {
            w->answer.ok = false;
            const char *msg = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
            w->answer.error = QString::fromUtf8(msg ? msg : PQresultErrorMessage(res)).trimmed();
        }
        PQclear(res);
    }
    if (w->conn && PQstatus(w->conn->handle()) != CONNECTION_OK)
        dropWorker(w, QStringLiteral("connection closed"));
    dispatch();
}

void ChangeFeed::finish(quint64 seq, Answer answer)
{
    m_answers.insert(seq, std::move(answer));
    deliverReady();
}

void ChangeFeed::deliverReady()
{
    if (m_delivering)
        return; // the outer loop goes on with what a callback added
    m_delivering = true;
    // If 6 is due and the answers of 7 and 8 come in first, both wait here; once 6 arrives, all
    // three go out in one pass.
    while (!m_answers.isEmpty() && m_answers.firstKey() == m_nextDelivery) {
        // Both entries are removed and the counter advanced before the callback runs, so a finish
        // called from inside it finds the maps consistent.
        const Answer a = m_answers.take(m_nextDelivery);
        const Callback cb = m_callbacks.take(m_nextDelivery);
        ++m_nextDelivery;
        if (cb)
            cb(a.ok, a.result, a.error);
    }
    m_delivering = false;
}

} // namespace realtime
