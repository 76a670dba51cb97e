#pragma once

// The realtime change feed: Phoenix channels over a WebSocket at
// /realtime/v1/websocket on the API port.
//
// A client joins "realtime:<name>" with postgres_changes registrations and a
// token; the service answers with one integer id per registration, tells the
// channel "Subscribed to PostgreSQL" once the registrations are checked, and
// from then on pushes every matching insert, update and delete. Inserts and
// updates go only to subscribers that may read the row under their own role
// and claims (row-level security decides); deletes go to every subscriber
// whose filters match and, on tables with row-level security, carry only the
// primary key of the old row.

#include <QHash>
#include <QJsonObject>
#include <QObject>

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
    void takePendingSockets();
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

    TokenCheck checkToken(const QByteArray &token) const;

    ServerContext &m_ctx;
    ChangeFeed *m_feed = nullptr;
    QHash<QWebSocket *, Socket *> m_sockets;
};

} // namespace realtime
