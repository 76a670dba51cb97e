#pragma once

#include "core/Http.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

struct ServerContext;
class HttpListener;
class QThread;
class QWebSocketServer;

namespace http {
class BodyBudget;
class ConnectionRoom;
class IoWorker;
}

// The HTTP/1.1 front of the backend.
//
// A thread of its own accepts connections (HttpListener) and hands each to
// one of a few I/O threads, which read and parse the requests of their
// connections (keep-alive and pipelining, answers always in request order),
// enforce the limits (64 KiB of head, the body size, no chunked bodies,
// time-outs for idle connections and for requests that do not complete, a
// cap on connections: see core/ConnectionRoom.h) and
// run the handlers: route handlers run on a pool of worker threads, as they
// may block on the database. A body is read only when its route takes it
// (see core/BodyAdmission.h): a request that its route would refuse for its
// length, or that no route takes, is answered from its head; the bodies
// held at once stay within "max_body_bytes_in_flight", one caller's within
// its share; and a body that arrives too slowly is given up. A WebSocket
// upgrade that passes ctx.upgradeCheck is handed, unread, to the main thread,
// which completes the handshake and passes the socket to ctx.webSocketHandler.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpServer(ServerContext &ctx, QObject *parent = nullptr);
    ~HttpServer() override;
    // Listens on address:port (0 = a free port); returns the port or 0.
    quint16 start(const QHostAddress &address, quint16 port);

    // Runs one parsed request and calls `done` with the answer on the thread
    // of `context` (an object that lives as long as its I/O thread).
    // `route`: its route, when the front looked it up already (for the
    // request's body).
    void handle(const std::shared_ptr<HttpRequest> &req, QObject *context,
                std::function<void(HttpResponse)> done, std::optional<Router::Match> route = std::nullopt);
    // Takes over a connection whose next bytes (`unread`, already taken
    // from the descriptor) are an accepted WebSocket upgrade request.
    // Called on the main thread.
    void takeWebSocket(int descriptor, const QByteArray &unread);

    ServerContext &context() { return m_ctx; }
    http::BodyBudget &bodyBudget() { return *m_budget; }
    // The connections kept at once (see core/ConnectionRoom.h).
    http::ConnectionRoom &connectionRoom() { return *m_room; }

private:
    ServerContext &m_ctx;
    QThreadPool m_workers;
    std::unique_ptr<http::BodyBudget> m_budget;
    std::unique_ptr<http::ConnectionRoom> m_room; // outlives the I/O threads' connections
    std::unique_ptr<HttpListener> m_listener;
    QWebSocketServer *m_webSockets = nullptr;
    QList<QThread *> m_threads;
    QList<http::IoWorker *> m_io;
    int m_nextIo = 0;
};
