#pragma once

// The database side of the realtime service: one privileged connection of
// its own that LISTENs on "realtime_changes" (raised by the capture trigger,
// see server/sql/0050) and runs the service's queries asynchronously, one at
// a time and in the order they were queued. Everything runs on the thread
// that owns the object; nothing blocks except (re)connecting.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QQueue>

#include <functional>
#include <memory>
#include <optional>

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

    ChangeFeed(Database *db, QObject *parent = nullptr);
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
        QByteArray sql;
        QList<std::optional<QByteArray>> params;
        Callback cb;
    };

    void connectNow();
    void dropConnection(const QString &why);
    void onReadable();
    void sendNext();
    void drainNotifications();

    Database *m_db;
    std::unique_ptr<DbConnection> m_conn;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry = nullptr;
    QQueue<Pending> m_queue;
    std::optional<Pending> m_running;
    QJsonValue m_result;
    QString m_error;
    bool m_failed = false;
};

} // namespace realtime
