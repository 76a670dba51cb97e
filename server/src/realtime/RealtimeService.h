#pragma once

// The realtime change feed: Phoenix channels over a WebSocket at
// /realtime/v1/websocket on the API port.
//
// A client joins "realtime:<name>" with postgres_changes registrations and a
// token; the service answers with one integer id per registration, tells the
// channel "Subscribed to PostgreSQL" once the registrations are checked, and
// from then on pushes every matching insert, update and delete. Inserts and
// updates go only to subscribers that may read the row under their own role
// and claims (row-level security decides). Deletes go to the subscribers whose
// filters match and who could read the row before it went (checked with the
// old row, see server/sql/0061), never to a role that may not select the
// table; on tables with row-level security they carry only the primary key
// of the old row.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

struct ServerContext;
class QWebSocket;

namespace realtime {

class ChangeFeed;
struct Socket;
struct Channel;
struct TokenCheck;

class RealtimeService : public QObject
{
    Q_OBJECT

public:
    explicit RealtimeService(ServerContext &ctx, QObject *parent = nullptr);
    ~RealtimeService() override;

    // Hooks the service into the HTTP server (upgrade check and WebSocket
    // sockets) and starts listening for changes. Main thread.
    void install();

private:
    void accept(std::unique_ptr<QWebSocket> ws);
    void closeSocket(Socket *s);
    void onFrame(Socket *s, const QString &text);

    void handleJoin(Socket *s, const QString &topic, const QJsonValue &ref, const QJsonValue &joinRef,
                    const QJsonObject &payload);
    void handleLeave(Socket *s, const QString &topic, const QJsonValue &ref);
    void handleAccessToken(Socket *s, const std::shared_ptr<Channel> &ch, const QJsonObject &payload);
    void subscribe(const std::shared_ptr<Channel> &ch);
    void armExpiry(const std::shared_ptr<Channel> &ch);
    void shutDownChannel(const std::shared_ptr<Channel> &ch, const QString &message);
    void removeChannel(Socket *s, const QString &topic);

    void onChange(const QJsonObject &change);

    // Changes of one table are read in batches: every change of a table
    // that arrives while the table's previous batch is being read joins the
    // next one (one query for all of them), so that a bulk write is read
    // in a few queries rather than one per row. Changes of one table are
    // read in their order; answers come back in the order of the queries.
    using Deliver = std::function<void(bool ok, const QJsonValue &result, const QString &error)>;
    struct Inspection
    {
        QString type;
        QJsonArray subscribers;
        QJsonArray filters;
        QJsonArray keys;
        QJsonArray olds;
        QList<Deliver> delivers;
    };
    struct TableLane
    {
        bool reading = false;
        QList<Inspection> waiting;
    };
    static constexpr int kInspectionBatch = 500;
    void inspect(const QString &schema, const QString &table, const QString &type, const QJsonValue &key,
                 const QJsonValue &old, const QJsonArray &subscribers, const QJsonArray &filters, Deliver deliver);
    void readLane(const QString &lane);

    TokenCheck checkToken(const QByteArray &token) const;

    // Who could read the rows one transaction deleted (one query per
    // transaction, shared by its delete notifications).
    struct DeleteBatch;
    std::shared_ptr<DeleteBatch> deleteBatch(qint64 xid);

    ServerContext &m_ctx;
    ChangeFeed *m_feed = nullptr;
    QHash<QWebSocket *, Socket *> m_sockets;
    QHash<qint64, std::shared_ptr<DeleteBatch>> m_deleteBatches;
    QList<qint64> m_deleteBatchOrder;
    QHash<QString, TableLane> m_lanes;
    bool m_lanesQueued = false;
};

} // namespace realtime
