#include "core/HttpServer.h"

#include "core/BoundCalls.h"
#include "core/EpollDispatcher.h"
#include "core/Log.h"
#include "core/ServerContext.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cerrno>
#include <cstring>
#include <map>

#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace http {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
// Requests of one connection that may be answered at the same time; further
// pipelined requests wait in the socket until earlier answers are written.
constexpr int kMaxInFlight = 16;

const char *reason(int status)
{
    switch (status) {
    case 100: return "Continue";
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
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// Whether the comma-separated list `headerValue` holds `token` (lower case),
// compared without regard to case; looked at in place.
bool hasToken(QByteArrayView headerValue, QByteArrayView token)
{
    const char *p = headerValue.data();
    const char *const end = p + headerValue.size();
    while (p < end) {
        const char *comma = static_cast<const char *>(std::memchr(p, ',', size_t(end - p)));
        const char *stop = comma ? comma : end;
        const char *from = p, *to = stop;
        auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
        while (from < to && space(*from))
            ++from;
        while (to > from && space(to[-1]))
            --to;
        if (QByteArrayView(from, to - from).compare(token, Qt::CaseInsensitive) == 0)
            return true;
        p = comma ? comma + 1 : end;
    }
    return false;
}

// The head of one request, parsed.
struct Head
{
    QByteArray method;
    QByteArray target;
    bool http10 = false;
    HeaderList headers; // lower-case names; repeats joined with ", "
    qint64 contentLength = 0;
    bool keepAlive = true;
    bool upgrade = false;
    bool expectContinue = false;
};

struct HeadError
{
    int status = 400;
    QString message;
};

// Whitespace as QByteArray::trimmed() sees it.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Byte searches with the C library's own (vectorised) routines: a request
// head is searched a few dozen times.
bool contains(QByteArrayView text, char c)
{
    return !text.isEmpty() && std::memchr(text.data(), c, size_t(text.size())) != nullptr;
}

// Where the blank line ("\r\n\r\n") that ends a head starts, or -1: a
// look at each line end.
qsizetype headEnd(QByteArrayView data)
{
    const char *const begin = data.data();
    const char *const end = begin + data.size();
    const char *p = begin;
    while (end - p >= 4) {
        const char *nl = static_cast<const char *>(std::memchr(p + 1, '\n', size_t(end - p - 1)));
        if (!nl || end - nl < 3)
            return -1;
        if (nl[-1] == '\r' && nl[1] == '\r' && nl[2] == '\n')
            return nl - 1 - begin;
        p = nl;
    }
    return -1;
}

// Parses the head in `text` (up to, not including, the blank line) in one
// pass over the bytes: lines end at "\n", a "\r" before it is dropped.
std::optional<HeadError> parseHead(QByteArrayView text, Head *h)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    auto nextLine = [&](QByteArrayView *line) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = nl ? nl : end;
        qsizetype n = stop - p;
        if (n > 0 && p[n - 1] == '\r')
            --n;
        *line = QByteArrayView(p, n);
        p = nl ? nl + 1 : end;
        return nl != nullptr;
    };
    QByteArrayView requestLine;
    bool more = nextLine(&requestLine);
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : requestLine.indexOf(' ', sp1 + 1);
    if (sp1 <= 0 || sp2 < 0 || sp2 == sp1 + 1 || requestLine.indexOf(' ', sp2 + 1) >= 0)
        return HeadError{400, QStringLiteral("Malformed request line")};
    const QByteArrayView method = requestLine.first(sp1);
    const QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = requestLine.sliced(sp2 + 1);
    for (const char c : method)
        if (c < 'A' || c > 'Z')
            return HeadError{400, QStringLiteral("Malformed request line")};
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return HeadError{505, QStringLiteral("HTTP version not supported")};
    if (!target.startsWith('/'))
        return HeadError{400, QStringLiteral("Malformed request target")};
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return HeadError{400, QStringLiteral("Malformed request target")};
    h->method = method.toByteArray();
    h->target = target.toByteArray();
    h->http10 = version == "HTTP/1.0";

    QByteArray contentLength;
    bool lengthSeen = false;
    while (more) {
        QByteArrayView l;
        more = nextLine(&l);
        if (l.isEmpty())
            continue;
        // No folded lines, no stray carriage returns or NULs: what reaches a
        // handler is one clean value per header.
        if (l.startsWith(' ') || l.startsWith('\t') || contains(l, '\r') || contains(l, '\0'))
            return HeadError{400, QStringLiteral("Malformed header")};
        const char *colonAt = static_cast<const char *>(std::memchr(l.data(), ':', size_t(l.size())));
        const qsizetype colon = colonAt ? colonAt - l.data() : -1;
        if (colon <= 0)
            return HeadError{400, QStringLiteral("Malformed header")};
        QByteArray name(l.data(), colon);
        for (char &c : name) {
            if (!isTokenChar(c))
                return HeadError{400, QStringLiteral("Malformed header")};
            if (c >= 'A' && c <= 'Z')
                c = char(c + ('a' - 'A'));
        }
        qsizetype from = colon + 1, to = l.size();
        while (from < to && isSpace(l[from]))
            ++from;
        while (to > from && isSpace(l[to - 1]))
            --to;
        const QByteArray value(l.data() + from, to - from);
        if (name == "content-length") {
            if (lengthSeen && value != contentLength)
                return HeadError{400, QStringLiteral("Invalid Content-Length")};
            lengthSeen = true;
            contentLength = value;
            h->headers.insert(std::move(name), value);
            continue;
        }
        if (auto *seen = h->headers.find(name)) {
            seen->second += ", ";
            seen->second += value;
        } else {
            h->headers.append(std::move(name), value);
        }
    }
    if (h->headers.contains("transfer-encoding"))
        return HeadError{411, QStringLiteral("A Content-Length is required")};
    if (lengthSeen) {
        bool ok = !contentLength.isEmpty();
        for (const char c : contentLength)
            ok = ok && c >= '0' && c <= '9';
        h->contentLength = ok && contentLength.size() <= 18 ? contentLength.toLongLong(&ok) : -1;
        if (!ok || h->contentLength < 0)
            return HeadError{400, QStringLiteral("Invalid Content-Length")};
    }
    const QByteArray connection = h->headers.value("connection");
    h->keepAlive = h->http10 ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");
    const auto *upgrade = h->headers.find("upgrade");
    h->upgrade = upgrade && QByteArrayView(upgrade->second).compare("websocket", Qt::CaseInsensitive) == 0;
    const auto *expect = h->headers.find("expect");
    h->expectContinue = expect && QByteArrayView(expect->second).compare("100-continue", Qt::CaseInsensitive) == 0;
    return std::nullopt;
}

// An answer on its way: the head, and the body as the handler made it (the
// two leave in one system call, the body without a copy).
struct Wire
{
    QByteArray head;
    QByteArray body;
};

Wire serialize(const HttpResponse &in, bool head, bool close, bool http10KeepAlive)
{
    const HttpResponse *res = &in;
    HttpResponse refused;
    for (const auto &[k, v] : in.headers) {
        if (!isHeaderSafe(k) || !isHeaderSafe(v) || k.isEmpty()) {
            // Never split a response: a value with a line break is a fault
            // of ours, not something to pass on.
            klog::warn(QStringLiteral("refused to send a response header with control characters (%1)")
                           .arg(QString::fromLatin1(k.left(40))));
            refused = HttpResponse::message(500, QStringLiteral("Internal server error"));
            res = &refused;
            break;
        }
    }
    const bool bodyless = res->status == 204 || res->status == 304 || res->status < 200;
    // The head is written in place into room for its longest form.
    const char *const why = reason(res->status);
    const size_t whyLength = std::strlen(why);
    qsizetype room = 128 + qsizetype(whyLength);
    for (const auto &[k, v] : res->headers)
        room += k.size() + v.size() + 4;
    QByteArray out(room, Qt::Uninitialized);
    char *p = out.data();
    const auto put = [&p](const char *text, size_t n) {
        std::memcpy(p, text, n);
        p += n;
    };
    const auto putNumber = [&p](qint64 value) {
        char digits[24];
        char *d = digits + sizeof digits;
        quint64 v = quint64(qMax<qint64>(value, 0));
        do {
            *--d = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        const size_t n = size_t(digits + sizeof digits - d);
        std::memcpy(p, d, n);
        p += n;
    };
    put("HTTP/1.1 ", 9);
    putNumber(res->status);
    *p++ = ' ';
    put(why, whyLength);
    put("\r\n", 2);
    for (const auto &[k, v] : res->headers) {
        put(k.constData(), size_t(k.size()));
        put(": ", 2);
        put(v.constData(), size_t(v.size()));
        put("\r\n", 2);
    }
    if (!bodyless) {
        put("Content-Length: ", 16);
        putNumber(res->body.size());
        put("\r\n", 2);
    }
    if (close)
        put("Connection: close\r\n", 19);
    else if (http10KeepAlive)
        put("Connection: keep-alive\r\n", 24);
    put("\r\n", 2);
    out.truncate(p - out.constData());
    return Wire{std::move(out), !head && !bodyless ? res->body : QByteArray()};
}

void logRequest(const HttpRequest &req, int status, qint64 ms)
{
    klog::request(req.method, req.path, status, ms);
}

} // namespace

// One client connection, owned by its I/O thread. It reads and writes its
// descriptor itself: one read takes whatever the client sent (no size query
// first, no copy through a socket object's buffer) and an answer leaves in
// one write.
class Connection : public QObject
{
public:
    Connection(HttpServer &server, int fd, QString remote, QObject *parent)
        : QObject(parent), m_server(server), m_ctx(server.context()), m_fd(fd), m_remote(std::move(remote)),
          m_readable(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
          m_writable(new QSocketNotifier(fd, QSocketNotifier::Write, this))
    {
        m_writable->setEnabled(false);
        connect(m_readable, &QSocketNotifier::activated, this, &Connection::onReadable);
        connect(m_writable, &QSocketNotifier::activated, this, &Connection::onWritable);
        armIdle();
    }

    ~Connection() override { closeDescriptor(); }

private:
    enum class State { Head, Body, Closing };

    // What one read asks for: a request head (or several) fits; a body comes
    // in larger pieces.
    static constexpr qsizetype kHeadChunk = 16 * 1024;
    static constexpr qsizetype kBodyChunk = 256 * 1024;
    // After the last answer of a connection that ends, what the client
    // still sends is read (and dropped) this long, so that closing with
    // unread bytes does not reset the connection before the answer arrives.
    static constexpr int kLingerMs = 2000;

    void armIdle() { m_timer.start(m_ctx.config.httpIdleTimeoutS * 1000); }

public:
    // Called about once a second by the worker: ends the connection when its
    // time is up.
    void checkDeadline(qint64 now)
    {
        if (m_timer.due(now))
            onTimeout();
    }

private:
    void onTimeout()
    {
        m_timer.stop();
        if (m_lingering) {
            closeNow();
            return;
        }
        if (m_inFlight > 0)
            return; // a handler is at work: its own time limits apply
        if (m_state == State::Head && m_partialHead)
            klog::info(QStringLiteral("closed a connection from %1: request head not complete in time").arg(m_remote));
        else if (m_state == State::Body)
            klog::info(QStringLiteral("closed a connection from %1: request body stalled").arg(m_remote));
        closeNow();
    }

    void closeDescriptor()
    {
        if (m_fd < 0)
            return;
        // Off the event loop before the descriptor goes.
        m_readable->setEnabled(false);
        m_writable->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }

    // Ends the connection now; answers still on their way are dropped.
    void closeNow()
    {
        if (m_gone)
            return;
        m_gone = true;
        m_timer.stop();
        closeDescriptor();
        deleteLater();
    }

    // Answers a request that cannot be read and ends the connection once
    // every earlier answer has gone out.
    void refuse(int status, const QString &message)
    {
        klog::info(QStringLiteral("refused request from %1: %2 %3").arg(m_remote).arg(status).arg(message));
        const quint64 seq = m_nextSeq++;
        ++m_inFlight;
        m_state = State::Closing;
        dropInput();
        complete(seq, serialize(HttpResponse::message(status, message), false, true, false), true);
    }

    void dropInput()
    {
        m_in.resize(0);
        m_inPos = 0;
    }

    void onReadable()
    {
        if (m_gone)
            return;
        if (m_state == State::Head && m_inFlight >= kMaxInFlight) {
            // Resumed when answers have gone out; until then the requests
            // wait in the socket.
            m_readable->setEnabled(false);
            return;
        }
        if (m_inPos == m_in.size())
            dropInput();
        else if (m_inPos > 0 && m_inPos >= m_in.size() / 2) {
            m_in.remove(0, m_inPos);
            m_inPos = 0;
        }
        const qsizetype have = m_in.size();
        const qsizetype room = m_state == State::Body ? kBodyChunk : kHeadChunk;
        m_in.resize(have + room);
        ssize_t n;
        do
            n = ::read(m_fd, m_in.data() + have, size_t(room));
        while (n < 0 && errno == EINTR);
        m_in.resize(have + qMax<qsizetype>(n, 0));
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                closeNow();
            return;
        }
        if (n == 0) {
            peerDone();
            return;
        }
        if (m_lingering) {
            dropInput();
            return;
        }
        process();
    }

    // The client sends nothing more. What it asked is still answered (a
    // client may close its side once its request is out); then the
    // connection ends.
    void peerDone()
    {
        m_peerDone = true;
        m_readable->setEnabled(false);
        if (m_lingering || (m_inFlight == 0 && m_out.isEmpty())) {
            closeNow();
            return;
        }
        m_state = State::Closing;
        dropInput();
        if (m_inFlight == 0)
            m_closeAfterWrites = true; // the last answer is still being written
    }

    // Parses what was read: requests are dispatched as their heads (and
    // bodies) complete.
    void process()
    {
        while (!m_gone) {
            if (m_state == State::Closing) {
                dropInput(); // nothing after a refused or final request is read
                return;
            }
            const qsizetype available = m_in.size() - m_inPos;
            if (available <= 0)
                return;
            if (m_state == State::Body) {
                const qsizetype take = qsizetype(qMin<qint64>(available, m_bodyLeft));
                m_body.append(m_in.constData() + m_inPos, take);
                m_inPos += take;
                m_bodyLeft -= take;
                m_timer.start(m_ctx.config.httpBodyTimeoutS * 1000);
                if (m_bodyLeft == 0)
                    dispatch();
                continue;
            }
            if (m_inFlight >= kMaxInFlight)
                return; // resumed when answers have gone out
            const QByteArrayView data(m_in.constData() + m_inPos, qMin<qsizetype>(available, kMaxHead + 4));
            const qsizetype end = headEnd(data);
            if (end < 0) {
                if (data.size() > kMaxHead) {
                    refuse(431, QStringLiteral("Request header fields too large"));
                    return;
                }
                if (!m_partialHead) {
                    m_partialHead = true;
                    if (m_inFlight == 0)
                        m_timer.start(m_ctx.config.httpHeaderTimeoutS * 1000);
                }
                return;
            }
            if (end > kMaxHead) {
                refuse(431, QStringLiteral("Request header fields too large"));
                return;
            }
            Head head;
            if (auto error = parseHead(data.first(end), &head)) {
                refuse(error->status, error->message);
                return;
            }
            if (head.upgrade) {
                // Only once every earlier answer is out; the socket changes hands.
                if (m_inFlight > 0)
                    return;
                upgrade(head);
                return;
            }
            if (head.contentLength > m_ctx.config.maxBodyBytes) {
                refuse(413, QStringLiteral("Payload too large"));
                return;
            }
            m_inPos += end + 4;
            m_partialHead = false;
            m_head = std::move(head);
            m_body.clear();
            m_bodyLeft = m_head.contentLength;
            if (m_bodyLeft > 0) {
                m_state = State::Body;
                m_body.reserve(int(qMin<qint64>(m_bodyLeft, 1 << 20)));
                m_timer.start(m_ctx.config.httpBodyTimeoutS * 1000);
                // The body is welcome: tell a client that waits for it.
                if (m_head.expectContinue) {
                    if (m_inFlight == 0)
                        send(Wire{QByteArray("HTTP/1.1 100 Continue\r\n\r\n"), {}});
                    else
                        m_continuePending = true;
                }
            } else {
                dispatch();
            }
        }
    }

    void upgrade(const Head &head)
    {
        QString path;
        QUrlQuery query;
        splitTarget(head.target, &path, &query);
        if (m_ctx.upgradeCheck) {
            if (auto refusal = m_ctx.upgradeCheck(path, query, head.headers)) {
                const quint64 seq = m_nextSeq++;
                ++m_inFlight;
                m_state = State::Closing;
                dropInput();
                complete(seq, serialize(*refusal, false, true, false), true);
                return;
            }
        } else if (!path.startsWith(QLatin1String("/realtime/"))) {
            refuse(404, QStringLiteral("Not found"));
            return;
        }
        // The main thread takes the descriptor over, with the upgrade
        // request (and whatever followed it) still to be read.
        m_gone = true;
        m_timer.stop();
        m_readable->setEnabled(false);
        m_writable->setEnabled(false);
        const int fd = std::exchange(m_fd, -1);
        QByteArray unread = m_in.mid(m_inPos);
        dropInput();
        HttpServer *server = &m_server;
        QMetaObject::invokeMethod(server, [server, fd, unread = std::move(unread)] {
            server->takeWebSocket(fd, unread);
        }, Qt::QueuedConnection);
        deleteLater();
    }

    void dispatch()
    {
        const quint64 seq = m_nextSeq++;
        ++m_inFlight;
        m_state = m_head.keepAlive ? State::Head : State::Closing;
        m_timer.stop();

        auto req = std::make_shared<HttpRequest>();
        req->method = m_head.method;
        req->target = m_head.target;
        splitTarget(m_head.target, &req->path, &req->query);
        req->headers = std::move(m_head.headers);
        req->body = std::move(m_body);
        req->remoteAddress = m_remote;
        m_body = QByteArray();

        const bool headOnly = req->method == "HEAD";
        const bool close = !m_head.keepAlive;
        const bool http10KeepAlive = m_head.http10 && m_head.keepAlive;
        QPointer<Connection> self(this);
        m_server.handle(req, parent(), [self, seq, headOnly, close, http10KeepAlive](HttpResponse res) {
            if (self)
                self->complete(seq, serialize(res, headOnly, close, http10KeepAlive), close);
        });
    }

    // An answer is ready; answers leave in request order.
    void complete(quint64 seq, Wire bytes, bool close)
    {
        if (m_gone)
            return;
        bool closing = false;
        if (seq == m_nextWrite) {
            // Its turn (the usual case): out at once, without a place in the queue.
            ++m_nextWrite;
            --m_inFlight;
            if (!send(bytes))
                return; // the connection ended
            closing = close;
        } else {
            m_ready.emplace(seq, Ready{std::move(bytes), close});
        }
        while (!closing && !m_ready.empty() && m_ready.begin()->first == m_nextWrite) {
            Ready r = std::move(m_ready.begin()->second);
            m_ready.erase(m_ready.begin());
            ++m_nextWrite;
            --m_inFlight;
            if (!send(r.bytes))
                return; // the connection ended
            closing = r.close;
        }
        if (closing || (m_peerDone && m_inFlight == 0)) {
            m_state = State::Closing;
            m_ready.clear();
            m_inFlight = 0;
            endAfterWrites();
            return;
        }
        if (m_inFlight == 0) {
            if (m_continuePending && m_state == State::Body) {
                m_continuePending = false;
                if (!send(Wire{QByteArray("HTTP/1.1 100 Continue\r\n\r\n"), {}}))
                    return;
            }
            if (m_state == State::Head) {
                if (m_partialHead)
                    m_timer.start(m_ctx.config.httpHeaderTimeoutS * 1000);
                else
                    armIdle();
            }
        }
        if (m_inFlight < kMaxInFlight && !m_readable->isEnabled() && !m_peerDone)
            m_readable->setEnabled(true);
        // Requests that waited for room (or for an upgrade's turn).
        if (m_state == State::Head && m_inPos < m_in.size())
            QMetaObject::invokeMethod(this, &Connection::process, Qt::QueuedConnection);
    }

    // Writes an answer straight to the descriptor while nothing else waits
    // to go out; what it does not take at once waits for room, in order.
    // False when the connection ended (the client went away).
    bool send(const Wire &w)
    {
        const qsizetype total = w.head.size() + w.body.size();
        qsizetype sent = 0;
        if (m_out.isEmpty()) {
            iovec parts[2] = {{const_cast<char *>(w.head.constData()), size_t(w.head.size())},
                              {const_cast<char *>(w.body.constData()), size_t(w.body.size())}};
            msghdr msg{};
            msg.msg_iov = parts;
            msg.msg_iovlen = w.body.isEmpty() ? 1 : 2;
            ssize_t n;
            do
                n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            while (n < 0 && errno == EINTR);
            if (n == total)
                return true;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                closeNow();
                return false;
            }
            sent = qMax<qsizetype>(n, 0);
        }
        if (sent < w.head.size()) {
            m_out.append(w.head.constData() + sent, w.head.size() - sent);
            m_out.append(w.body);
        } else {
            m_out.append(w.body.constData() + (sent - w.head.size()), w.body.size() - (sent - w.head.size()));
        }
        m_writable->setEnabled(true);
        return true;
    }

    void onWritable()
    {
        if (m_gone)
            return;
        while (m_outPos < m_out.size()) {
            const ssize_t n = ::send(m_fd, m_out.constData() + m_outPos, size_t(m_out.size() - m_outPos),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    closeNow();
                return;
            }
            m_outPos += n;
        }
        m_out.clear();
        m_outPos = 0;
        m_writable->setEnabled(false);
        if (m_closeAfterWrites)
            endAfterWrites();
    }

    // The connection ends once what waits to go out has gone: the sending
    // side is shut, and the client's own close (or the linger time) ends it.
    void endAfterWrites()
    {
        if (!m_out.isEmpty()) {
            m_closeAfterWrites = true;
            return;
        }
        if (m_peerDone) {
            closeNow();
            return;
        }
        ::shutdown(m_fd, SHUT_WR);
        m_lingering = true;
        dropInput();
        m_timer.start(kLingerMs);
        m_readable->setEnabled(true);
    }

    struct Ready
    {
        Wire bytes;
        bool close = false;
    };

    HttpServer &m_server;
    ServerContext &m_ctx;
    int m_fd;
    QString m_remote;
    QSocketNotifier *m_readable;
    QSocketNotifier *m_writable;
    // Read and not yet taken: from m_inPos on.
    QByteArray m_in;
    qsizetype m_inPos = 0;
    // Waiting to go out: from m_outPos on.
    QByteArray m_out;
    qsizetype m_outPos = 0;
    // A deadline rather than a QTimer: re-arming it for every request costs
    // nothing, and one sweep per I/O thread looks at all of them.
    struct Deadline
    {
        qint64 at = 0; // monotonic ms; 0 = none
        void start(int ms) { at = monotonicMs() + ms; }
        void stop() { at = 0; }
        bool due(qint64 now) const { return at != 0 && now >= at; }
    } m_timer;
    State m_state = State::Head;
    bool m_partialHead = false;
    bool m_continuePending = false;
    bool m_gone = false;
    bool m_peerDone = false;         // the client closed its side
    bool m_closeAfterWrites = false; // ends once m_out is out
    bool m_lingering = false;        // the last answer is out; waiting for the client's close
    Head m_head;
    QByteArray m_body;
    qint64 m_bodyLeft = 0;
    quint64 m_nextSeq = 0;
    quint64 m_nextWrite = 0;
    int m_inFlight = 0;
    std::map<quint64, Ready> m_ready;
};

// The object that owns the connections of one I/O thread.
class IoWorker : public QObject
{
public:
    explicit IoWorker(HttpServer &server) : m_server(server), m_sweep(this)
    {
        m_sweep.setInterval(1000);
        connect(&m_sweep, &QTimer::timeout, this, [this] {
            const qint64 now = monotonicMs();
            const QList<Connection *> all = m_connections.values();
            for (Connection *c : all)
                if (m_connections.contains(c))
                    c->checkDeadline(now);
        });
    }

    ~IoWorker() override
    {
        // The connections go first, while the set they leave is still here.
        const QList<Connection *> all = m_connections.values();
        for (Connection *c : all)
            delete c;
    }

    void adopt(qintptr descriptor)
    {
        if (!m_sweep.isActive())
            m_sweep.start(); // on this thread
        const int fd = int(descriptor);
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)) {
            ::close(fd);
            return;
        }
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        QString remote;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0)
            remote = QHostAddress(reinterpret_cast<sockaddr *>(&peer)).toString();
        auto *c = new Connection(m_server, fd, std::move(remote), this);
        m_connections.insert(c);
        connect(c, &QObject::destroyed, this, [this, c] { m_connections.remove(c); });
    }

private:
    HttpServer &m_server;
    QTimer m_sweep;
    QSet<Connection *> m_connections;
};

// Accepts on the main thread and deals the connections out to the I/O threads.
class Listener : public QTcpServer
{
public:
    Listener(std::function<void(qintptr)> take, QObject *parent) : QTcpServer(parent), m_take(std::move(take)) {}

protected:
    void incomingConnection(qintptr handle) override { m_take(handle); }

private:
    std::function<void(qintptr)> m_take;
};

} // namespace http

HttpServer::HttpServer(ServerContext &ctx, QObject *parent) : QObject(parent), m_ctx(ctx)
{
    m_workers.setMaxThreadCount(qMax(2, ctx.config.workerThreads));
    int io = ctx.config.ioThreads;
    // One per core this process may use: a request's way through its I/O
    // thread (socket, database pipeline, answer) is mostly system calls, and
    // with fewer threads than cores the database waits on them while cores
    // stand idle.
    if (io <= 0)
        io = qBound(1, QThread::idealThreadCount(), 16);
    for (int i = 0; i < io; ++i) {
        auto *thread = new QThread(this);
        thread->setObjectName(QStringLiteral("http-io-%1").arg(i));
        thread->setEventDispatcher(new EpollDispatcher);
        auto *worker = new http::IoWorker(*this);
        worker->moveToThread(thread);
        m_threads.append(thread);
        m_io.append(worker);
        thread->start();
    }
    m_webSockets = new QWebSocketServer(QStringLiteral("korvana"), QWebSocketServer::NonSecureMode, this);
    connect(m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (m_webSockets->hasPendingConnections()) {
            QWebSocket *ws = m_webSockets->nextPendingConnection();
            if (m_ctx.webSocketHandler)
                m_ctx.webSocketHandler(std::unique_ptr<QWebSocket>(ws));
            else
                ws->deleteLater();
        }
    });
}

HttpServer::~HttpServer()
{
    if (m_listener)
        m_listener->close();
    m_workers.waitForDone();
    for (int i = 0; i < m_threads.size(); ++i) {
        http::IoWorker *worker = m_io.at(i);
        // The connections belong to the worker; they go with it, on its thread.
        QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
        m_threads.at(i)->quit();
        m_threads.at(i)->wait();
    }
}

quint16 HttpServer::start(const QHostAddress &address, quint16 port)
{
    m_listener = new http::Listener([this](qintptr handle) {
        http::IoWorker *worker = m_io.at(m_nextIo++ % m_io.size());
        QMetaObject::invokeMethod(worker, [worker, handle] { worker->adopt(handle); }, Qt::QueuedConnection);
    }, this);
    if (!m_listener->listen(address, port)) {
        klog::warn(QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(m_listener->errorString()));
        delete m_listener;
        m_listener = nullptr;
        return 0;
    }
    return m_listener->serverPort();
}

void HttpServer::takeWebSocket(int descriptor, const QByteArray &unread)
{
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(descriptor);
        return;
    }
    // Back into the socket, so that the handshake reads the upgrade request
    // as if it had just arrived.
    for (qsizetype i = unread.size(); i-- > 0;)
        socket->ungetChar(unread.at(i));
    m_webSockets->handleConnection(socket);
}

void HttpServer::handle(const std::shared_ptr<HttpRequest> &req, QObject *context,
                        std::function<void(HttpResponse)> done)
{
    ServerContext &ctx = m_ctx;
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    auto finish = [req, started, done = std::move(done)](HttpResponse res) {
        http::logRequest(*req, res.status, QDateTime::currentMSecsSinceEpoch() - started);
        done(std::move(res));
    };
    Router::Match m = ctx.router.match(req->method, req->path);
    if (!m.handler) {
        finish(m.pathKnown ? HttpResponse::message(405, QStringLiteral("Method not allowed"))
                           : HttpResponse::message(404, QStringLiteral("no Route matched with those values")));
        return;
    }
    const QByteArray apiKey = requestApiKey(req->headers, req->query);
    if (auto failure = m.options.apiKey ? apiKeyFailure(ctx.config, apiKey) : std::nullopt) {
        finish(*failure);
        return;
    }
    req->params = std::move(m.params);
    req->caller = resolveCaller(ctx.config, apiKey, req->header("authorization"));
    if (m.unavailable) {
        // It waits for the database no longer than this, counted from now.
        req->databaseBoundMs = ctx.config.dbRequestTimeoutMs;
        req->databaseDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(req->databaseBoundMs);
    }

    // Handlers that do not block run right here.
    if (m.async) {
        try {
            if ((*m.async)(req, finish))
                return;
        } catch (const std::exception &e) {
            klog::warn(QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(req->method), req->path, QString::fromUtf8(e.what())));
            finish(HttpResponse::message(500, QStringLiteral("Internal server error")));
            return;
        }
    }
    // `context` lives as long as its I/O thread, which outlives this pool's work.
    const Handler *handler = m.handler;
    if (m.unavailable) {
        http::runWithinBound(m_workers, *ctx.db, req, handler, m.unavailable, context, std::move(finish));
        return;
    }
    m_workers.start([req, context, finish, handler]() {
        HttpResponse res = http::runHandler(*handler, *req);
        QMetaObject::invokeMethod(context, [finish, res = std::move(res)]() mutable { finish(std::move(res)); },
                                  Qt::QueuedConnection);
    });
}
