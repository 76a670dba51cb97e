#include "core/HttpServer.h"

#include "core/Log.h"
#include "core/ServerContext.h"

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Watches the raw byte stream of one connection ahead of the HTTP parser:
// the parser reads everything that arrived on each readyRead, so what we
// peek first is exactly the new data. A request whose declared body is
// larger than the limit, a chunked body (its size is unknown up front),
// oversized headers, or a refused WebSocket upgrade is answered here and the
// connection is closed before the parser buffers anything.
class StreamGuard : public QObject
{
public:
    StreamGuard(QTcpSocket *socket, ServerContext &ctx) : QObject(socket), m_socket(socket), m_ctx(ctx)
    {
        connect(socket, &QTcpSocket::readyRead, this, &StreamGuard::onReadyRead);
    }

private:
    void onReadyRead()
    {
        if (m_closed)
            return;
        const QByteArray chunk = m_socket->peek(m_socket->bytesAvailable());
        qsizetype pos = 0;
        while (pos < chunk.size() && !m_closed) {
            if (m_bodyRemaining > 0) {
                const qint64 take = qMin<qint64>(m_bodyRemaining, chunk.size() - pos);
                m_bodyRemaining -= take;
                pos += take;
                continue;
            }
            m_head.append(chunk.mid(pos));
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_head.size() > 64 * 1024)
                    refuse(431, QStringLiteral("Request header fields too large"));
                return;
            }
            const qsizetype consumedOfChunk = (end + 4) - (m_head.size() - (chunk.size() - pos));
            inspect(m_head.left(end));
            m_head.clear();
            pos += consumedOfChunk;
        }
    }

    void inspect(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        if (lines.isEmpty())
            return;
        const QList<QByteArray> requestLine = lines[0].trimmed().split(' ');
        QHash<QByteArray, QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        if (headers.value("transfer-encoding").toLower().contains("chunked")) {
            refuse(411, QStringLiteral("A Content-Length is required"));
            return;
        }
        bool ok = true;
        const qint64 length = headers.contains("content-length")
            ? headers.value("content-length").toLongLong(&ok) : 0;
        if (!ok || length < 0) {
            refuse(400, QStringLiteral("Invalid Content-Length"));
            return;
        }
        if (length > m_ctx.config.maxBodyBytes) {
            refuse(413, QStringLiteral("Payload too large"));
            return;
        }
        m_bodyRemaining = length;
        // The body is welcome: tell a client that waits for it (curl does for
        // large uploads) instead of letting it time out first.
        if (length > 0 && headers.value("expect").toLower() == "100-continue")
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        if (headers.value("upgrade").toLower() == "websocket" && requestLine.size() >= 2) {
            const QUrl url(QString::fromUtf8(requestLine[1]));
            if (m_ctx.upgradeCheck) {
                if (auto refusal = m_ctx.upgradeCheck(url.path(), QUrlQuery(url), headers)) {
                    write(*refusal);
                    close();
                }
            } else if (!url.path().startsWith(QLatin1String("/realtime/"))) {
                refuse(404, QStringLiteral("Not found"));
            }
        }
    }

    void write(const HttpResponse &r)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " " + QByteArray(r.status == 413 ? "Payload Too Large" : r.status == 401 ? "Unauthorized" : "Error") + "\r\n";
        for (const auto &[k, v] : r.headers)
            out += k + ": " + v + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += r.body;
        m_socket->write(out);
    }

    void close()
    {
        m_closed = true;
        m_socket->readAll(); // nothing of this request reaches the parser
        m_socket->disconnectFromHost();
    }

    void refuse(int status, const QString &message)
    {
        klog::info(QStringLiteral("refused request: %1 %2").arg(status).arg(message));
        write(HttpResponse::message(status, message));
        close();
    }

    QTcpSocket *m_socket;
    ServerContext &m_ctx;
    QByteArray m_head;
    qint64 m_bodyRemaining = 0;
    bool m_closed = false;
};

class GuardedTcpServer : public QTcpServer
{
public:
    GuardedTcpServer(ServerContext &ctx, QObject *parent) : QTcpServer(parent), m_ctx(ctx) {}

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        new StreamGuard(socket, m_ctx);
        addPendingConnection(socket);
    }

private:
    ServerContext &m_ctx;
};

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

HttpServer::HttpServer(ServerContext &ctx, QObject *parent) : QAbstractHttpServer(parent), m_ctx(ctx)
{
    m_workers.setMaxThreadCount(qMax(2, ctx.config.workerThreads));
}

quint16 HttpServer::start(const QHostAddress &address, quint16 port)
{
    auto *tcp = new GuardedTcpServer(m_ctx, this);
    if (!tcp->listen(address, port)) {
        klog::warn(QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(tcp->errorString()));
        delete tcp;
        return 0;
    }
    bind(tcp);
    return tcp->serverPort();
}

bool HttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A WebSocket upgrade that passed ctx.upgradeCheck is accepted without a
    // response of ours: Qt completes the handshake and emits
    // newWebSocketConnection.
    if (request.value(QByteArrayLiteral("upgrade")).compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) == 0)
        return true;
    auto req = std::make_shared<HttpRequest>();
    req->method = methodName(request.method());
    req->path = request.url().path();
    req->query = request.query();
    for (const auto &[k, v] : request.headers())
        req->headers.insert(k.toLower(), v);
    req->body = request.body();
    req->remoteAddress = request.remoteAddress().toString();

    QPointer<QTcpSocket> alive(socket);
    QPointer<HttpServer> self(this);
    ServerContext &ctx = m_ctx;

    m_workers.start([req, alive, self, &ctx]() {
        QElapsedTimer timer;
        timer.start();
        HttpResponse res;
        try {
            const Router::Match m = ctx.router.match(req->method, req->path);
            const QByteArray apiKey = requestApiKey(req->headers, req->query);
            if (!m.handler) {
                res = m.pathKnown ? HttpResponse::message(405, QStringLiteral("Method not allowed"))
                                  : HttpResponse::message(404, QStringLiteral("no Route matched with those values"));
            } else if (auto failure = m.options.apiKey ? apiKeyFailure(ctx.config, apiKey) : std::nullopt) {
                res = *failure;
            } else {
                req->params = m.params;
                req->caller = resolveCaller(ctx.config, apiKey, req->header("authorization"));
                res = (*m.handler)(*req);
            }
        } catch (const DbError &e) {
            klog::warn(QStringLiteral("%1 %2: database error %3 %4")
                           .arg(QString::fromLatin1(req->method), req->path,
                                QString::fromLatin1(e.error.sqlstate), e.error.message));
            res = HttpResponse::json(500, e.error.toJson());
        } catch (const std::exception &e) {
            klog::warn(QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(req->method), req->path,
                                                       QString::fromUtf8(e.what())));
            res = HttpResponse::message(500, QStringLiteral("Internal server error"));
        }
        klog::info(QStringLiteral("%1 %2 %3 %4ms")
                       .arg(QString::fromLatin1(req->method), req->path)
                       .arg(res.status)
                       .arg(timer.elapsed()));
        QMetaObject::invokeMethod(
            self.data(),
            [alive, res = std::move(res), head = req->method == "HEAD",
             close = req->header("connection").toLower().contains("close")]() {
                if (!alive)
                    return;
                QByteArray out = "HTTP/1.1 " + QByteArray::number(res.status) + ' ' + reason(res.status) + "\r\n";
                for (const auto &[k, v] : res.headers)
                    out += k + ": " + v + "\r\n";
                if (res.status != 204 && res.status != 304)
                    out += "Content-Length: " + QByteArray::number(res.body.size()) + "\r\n";
                if (close)
                    out += "Connection: close\r\n";
                out += "\r\n";
                if (!head && res.status != 204 && res.status != 304)
                    out += res.body;
                alive->write(out);
                // "Connection: close" asks for the end of the connection after the answer.
                if (close)
                    alive->disconnectFromHost();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void HttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
