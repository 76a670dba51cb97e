#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QThreadPool>

struct ServerContext;

// The HTTP front: reads requests (QAbstractHttpServer), enforces the body
// size limit and the WebSocket upgrade check before a request is parsed,
// matches routes, checks the api key, resolves the caller and runs the
// handler on a worker thread; the response is written back on this thread.
class HttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit HttpServer(ServerContext &ctx, QObject *parent = nullptr);
    // Listens on address:port (0 = a free port); returns the port or 0.
    quint16 start(const QHostAddress &address, quint16 port);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    ServerContext &m_ctx;
    QThreadPool m_workers;
};
