#pragma once

// Realtime module: a Phoenix channel client (JSON serializer 1.0.0) over one
// WebSocket. Heartbeats keep the socket alive; after a network loss the
// socket reconnects with back-off and every channel that was joined joins
// again (its status stream then reports subscribing and subscribed again).
// Postgres-change registrations are made before joining; token changes are
// pushed to joined channels, and a channel waiting to join again joins with
// the new token at once. A channel the backend closed, or would not join,
// because its token had run out asks for a renewed token at once (the
// token renewer) rather than trying the run-out one again on its back-off.

#include "backend/client/BackendError.h"
#include "backend/client/BackendStream.h"
#include "foundation/Delays.h"

#include <QJsonObject>
#include <QObject>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <functional>
#include <memory>

class QWebSocket;

namespace backend::client {

class RealtimeClient;

enum class RealtimeStatus { Unsubscribed, Subscribing, Subscribed, Unsubscribing };

struct RealtimeChange
{
    QString type;            // "INSERT", "UPDATE" or "DELETE"
    QString schema;
    QString table;
    QString commitTimestamp;
    QJsonObject record;      // new row (insert, update)
    QJsonObject oldRecord;   // old row (update, delete)
    QJsonValue errors;

    // The row the change is about: the new row, or the old row of a delete.
    QJsonObject row() const { return type == QLatin1String("DELETE") ? oldRecord : record; }
};

struct RealtimeTimings
{
    int heartbeatMs = 25000;
    // A heartbeat without a reply for this long means a dead connection
    // (the peer went silent without closing): the socket is dropped and
    // reconnects, rather than waiting for the next heartbeat to be due.
    int heartbeatReplyTimeoutMs = 10000;
    // The opening handshake gets this long; a peer that accepts the
    // connection and never answers it is dropped and tried again.
    int handshakeTimeoutMs = 10000;
    int joinTimeoutMs = 10000;
    int leaveTimeoutMs = 5000;
    QVector<int> reconnectDelaysMs{1000, 2000, 5000, 10000};
    QVector<int> rejoinDelaysMs{1000, 2000, 5000, 10000};
};

class RealtimeChannel : public QObject
{
    Q_OBJECT
public:
    QString name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    RealtimeStatus status() const { return m_status; }

    // Registers postgres changes; only before subscribe(). event: "*",
    // "INSERT", "UPDATE" or "DELETE".
    std::shared_ptr<BackendStream<RealtimeChange>> postgresChanges(
        const QString &table, const QString &event = QStringLiteral("*"),
        const QString &schema = QStringLiteral("public"), const QString &filter = {});

    // Status stream; its first value is the current status.
    std::shared_ptr<BackendStream<RealtimeStatus>> statusStream();

    // Joins; throws BackendError when the join is refused or times out (the
    // channel then keeps trying to re-join by itself).
    QCoro::Task<> subscribe();
    // Leaves; ends the change streams.
    QCoro::Task<> unsubscribe();

Q_SIGNALS:
    void statusChanged(RealtimeStatus status);

private:
    friend class RealtimeClient;
    enum class State { Closed, Joining, Joined, Leaving, Errored };
    struct Binding
    {
        QString event, schema, table, filter;
        qint64 serverId = -1;
        std::shared_ptr<BackendStream<RealtimeChange>> stream;
    };

    RealtimeChannel(RealtimeClient *client, QString name);
    void setStatus(RealtimeStatus s);
    QJsonObject joinPayload() const;
    QCoro::Task<> join();
    void scheduleRejoin();
    void socketLost();
    void handleMessage(const QString &event, const QJsonObject &payload, const QString &ref);
    void closeStreams();
    // Whether the backend's text says the channel's token has run out.
    static bool tellsTokenRunOut(const QString &text);
    void askForRenewedToken(const QString &refused);

    QPointer<RealtimeClient> m_client;
    QString m_name;
    State m_state = State::Closed;
    RealtimeStatus m_status = RealtimeStatus::Unsubscribed;
    QString m_joinRef;
    QVector<Binding> m_bindings;
    std::vector<std::weak_ptr<BackendStream<RealtimeStatus>>> m_statusStreams;
    foundation::DelayTimer m_rejoinTimer;
    int m_rejoinAttempt = 0;
    bool m_wanted = false;   // subscribe() called and not yet unsubscribed
    // The token the backend holds for the joined channel.
    QString m_joinedToken;
    // The backend announced that it closes the channel for its token.
    bool m_tokenRanOut = false;
    bool m_renewedSinceJoin = false;
};

class RealtimeClient : public QObject
{
    Q_OBJECT
public:
    // `baseUrl` is the API origin (http/https); the socket goes to
    // /realtime/v1/websocket with the public key.
    RealtimeClient(const QUrl &baseUrl, const QString &publicKey, QObject *parent = nullptr);
    ~RealtimeClient() override;

    // A new channel (not joined). Channels live until removed.
    RealtimeChannel *channel(const QString &name);
    void removeChannel(RealtimeChannel *channel);
    QList<RealtimeChannel *> channels() const;

    // Token for joins and row-level rules; empty = the public key.
    void setAuth(const QString &accessToken);
    // Answers a token in place of `refused`, which the backend turned away
    // as run out (empty: none to be had); its answer is taken as setAuth().
    using TokenRenewer = std::function<QCoro::Task<QString>(QString refused)>;
    void setTokenRenewer(TokenRenewer renewer) { m_renewer = std::move(renewer); }
    QString accessToken() const { return m_token.isEmpty() ? m_key : m_token; }

    void setTimings(const RealtimeTimings &t);
    bool isConnected() const;

    // Drops the socket as a network loss would (reconnect and re-join follow).
    void dropConnection();

Q_SIGNALS:
    void connected();
    void disconnected();
    void connectAttemptEnded();
    void replyArrived();
    void messageReceived(const QString &topic, const QString &event, const QJsonObject &payload,
                         const QString &ref);

private:
    friend class RealtimeChannel;
    QString push(const QString &topic, const QString &event, const QJsonObject &payload,
                 const QString &joinRef = {});
    QCoro::Task<bool> ensureConnected();
    void connectSocket();
    void onConnected();
    void onDisconnected();
    void onText(const QString &text);
    void heartbeat();
    void dropDeadSocket(const char *why);
    QCoro::Task<std::optional<QJsonObject>> awaitReply(QString topic, QString ref, int timeoutMs);
    // Asks the renewer for a token in place of the run-out one (one renewal
    // at a time; the channels waiting for it join when setAuth() has it).
    QCoro::Task<> renewToken(QString refused);

    QUrl m_socketUrl;
    QString m_key;
    QString m_token;
    QWebSocket *m_socket = nullptr;
    QList<QPointer<RealtimeChannel>> m_channels;
    RealtimeTimings m_timings;
    // On the delay clock, as every wait of the connection.
    foundation::DelayTimer m_heartbeatTimer;
    foundation::DelayTimer m_reconnectTimer;
    foundation::DelayTimer m_handshakeTimer;
    foundation::DelayTimer m_heartbeatReplyTimer;
    QString m_pendingHeartbeat;
    int m_reconnectAttempt = 0;
    quint64 m_ref = 0;
    bool m_connecting = false;
    bool m_socketActive = false;
    QSet<QString> m_awaitedReplies;
    QHash<QString, QJsonObject> m_replies;  // open() called and no loss handled since
    bool m_closing = false;   // a close we asked for (no reconnect)
    TokenRenewer m_renewer;
    bool m_renewing = false;
};

} // namespace backend::client
