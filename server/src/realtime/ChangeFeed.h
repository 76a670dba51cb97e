#pragma once

// The database side of the realtime service: one privileged connection of
// its own that LISTENs on "realtime_changes" (raised by the capture trigger,
// see server/sql/0050), and a few more that run the service's queries
// asynchronously. Queries run side by side (a burst of writes elsewhere
// would otherwise queue every inspection behind one connection), but their
// answers are handed out strictly in the order the queries were queued, so
// changes still reach the channels in commit order (the service keeps one
// query of a table's changes under way at a time, so that a row's later
// change is never read before its earlier one). Everything runs on the
// thread that owns the object; nothing blocks except (re)connecting.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QQueue>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Database;
class DbConnection;
class QSocketNotifier;
class QTimer;

namespace realtime {

class ChangeFeed : public QObject
{
    Q_OBJECT

public:
    // Called with the first column of the first row parsed as JSON (or as
    // text when it is no JSON), or with ok=false and the error message.
    using Callback = std::function<void(bool ok, const QJsonValue &result, const QString &error)>;

    static constexpr int kDefaultWorkers = 4;

    ChangeFeed(Database *db, QObject *parent = nullptr, int workers = kDefaultWorkers);
    ~ChangeFeed() override;

    // Connects and starts listening; reconnects by itself after a loss.
    void start();
    bool isConnected() const;

    // Queues a query with text parameters (std::nullopt = SQL NULL).
    void query(const QByteArray &sql, const QList<std::optional<QByteArray>> &params, Callback cb);

Q_SIGNALS:
    // One decoded notification payload of the capture trigger.
    void changed(const QJsonObject &change);
    // Listening (again) after a (re)connect.
    void listening();

private:
    struct Pending
    {
        quint64 seq = 0;
        QByteArray sql;
        QList<std::optional<QByteArray>> params;
    };
    struct Answer
    {
        bool ok = false;
        QJsonValue result;
        QString error;
    };
    // One connection that runs one query at a time.
    struct Worker
    {
        std::unique_ptr<DbConnection> conn;
        QSocketNotifier *notifier = nullptr;
        QTimer *retry = nullptr;
        std::optional<Pending> running;
        Answer answer;
    };

    void connectListener();
    void dropListener(const QString &why);
    void onListenerReadable();
    void drainNotifications();

    void connectWorker(Worker *w);
    void dropWorker(Worker *w, const QString &why);
    void onWorkerReadable(Worker *w);
    void dispatch();
    void finish(quint64 seq, Answer answer);
    void deliverReady();

    Database *m_db;
    std::unique_ptr<DbConnection> m_listener;
    QSocketNotifier *m_listenerNotifier = nullptr;
    QTimer *m_retry = nullptr;
    std::vector<std::unique_ptr<Worker>> m_workers;

    QQueue<Pending> m_queue;
    QMap<quint64, Callback> m_callbacks; // by sequence, until answered in order
    QMap<quint64, Answer> m_answers;     // answered, waiting for an earlier one
    quint64 m_nextSeq = 0;
    quint64 m_nextDelivery = 0;
    bool m_delivering = false;
};

} // namespace realtime
