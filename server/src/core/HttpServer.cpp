#include "core/HttpServer.h"

#include "core/BodyAdmission.h"
#include "core/BoundCalls.h"
#include "core/ConnectionRoom.h"
#include "core/EpollDispatcher.h"
#include "core/HttpListener.h"
#include "core/HttpWire.h"
#include "core/Log.h"
#include "core/ServerContext.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace http {

namespace {

// Requests of one connection that may be answered at the same time; further
// pipelined requests wait in the socket until earlier answers are written.
constexpr int kMaxInFlight = 16;

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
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
class Connection : public QObject, public RoomMember
{
public:
    Connection(HttpServer &server, int fd, QString remote, IdleOrder &order, QObject *parent)
        : QObject(parent), m_server(server), m_ctx(server.context()), m_fd(fd), m_remote(std::move(remote)),
          m_readable(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
          m_writable(new QSocketNotifier(fd, QSocketNotifier::Write, this)), m_order(order)
    {
        m_writable->setEnabled(false);
        connect(m_readable, &QSocketNotifier::activated, this, &Connection::onReadable);
        connect(m_writable, &QSocketNotifier::activated, this, &Connection::onWritable);
        // The first head is due within the head time-out of the accept,
        // whether or not a byte of it came.
        m_partialHead = true;
        m_timer.start(m_ctx.config.httpHeaderTimeoutS * 1000);
        m_order.touch(this);
    }

    ~Connection() override
    {
        stopWaitingForRoom();
        closeDescriptor();
        m_order.remove(this);
    }

    // Nothing of a request is in progress: between requests, or a head
    // not complete yet.
    bool idleForRoom() const override
    {
        return !m_gone && m_state == State::Head && m_inFlight == 0 && m_out.isEmpty() && !m_lingering;
    }

    void closeForRoom() override
    {
        m_server.connectionRoom().noteClosedForRoom();
        closeNow();
    }

private:
    // Head: between requests or reading a head. Body: reading a body the
    // route takes. Room: a body waits for room among those held at once
    // (nothing is read meanwhile). Discard: a body that was not wanted is
    // read and dropped. Closing: nothing more is read.
    enum class State { Head, Body, Room, Discard, Closing };

    // What one read asks for: a request head (or several) fits; a body comes
    // in larger pieces, straight into its own buffer.
    static constexpr qsizetype kHeadChunk = 16 * 1024;
    static constexpr qsizetype kBodyChunk = 256 * 1024;
    // After the last answer of a connection that ends, what the client
    // still sends is read (and dropped) this long, so that closing with
    // unread bytes does not reset the connection before the answer arrives.
    static constexpr int kLingerMs = 2000;

    void armIdle()
    {
        m_timer.start(m_ctx.config.httpIdleTimeoutS * 1000);
        m_order.touch(this);
    }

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
        if (m_state == State::Room) {
            // No room came in time: the body is not read, and its route
            // answers so (the connection ends with the answer).
            stopWaitingForRoom();
            klog::warn(QStringLiteral("refused a request body of %1 bytes from %2: no room among the bodies held at once")
                           .arg(m_head.contentLength)
                           .arg(m_remote));
            dispatch(true, true);
            return;
        }
        if (m_inFlight > 0) {
            // A handler is at work: its own time limits apply. A body that
            // arrives meanwhile is still looked after.
            if (m_state == State::Body || m_state == State::Discard)
                m_timer.start(m_ctx.config.httpBodyTimeoutS * 1000);
            return;
        }
        if (m_state == State::Head && m_partialHead && m_inPos < m_in.size())
            klog::info(QStringLiteral("closed a connection from %1: request head not complete in time").arg(m_remote));
        else if ((m_state == State::Body || m_state == State::Discard)
                 && bodyTooSlow(m_ctx.config, m_bodyStartMs, m_bodyGot, monotonicMs()))
            klog::info(QStringLiteral("closed a connection from %1: request body slower than the minimum rate").arg(m_remote));
        else if (m_state == State::Body || m_state == State::Discard)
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
        m_order.remove(this);
        m_server.connectionRoom().released();
    }

    // Ends the connection now; answers still on their way are dropped.
    void closeNow()
    {
        if (m_gone)
            return;
        m_gone = true;
        m_timer.stop();
        stopWaitingForRoom();
        m_hold.reset();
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
        m_headScanned = 0;
    }

    void onReadable()
    {
        if (m_gone)
            return;
        if ((m_state == State::Head && m_inFlight >= kMaxInFlight) || m_state == State::Room) {
            // Resumed when answers have gone out (or when the body has
            // room); until then the requests wait in the socket.
            m_readable->setEnabled(false);
            return;
        }
        if (m_inPos == m_in.size()) {
            dropInput();
            // A body goes straight where it is kept (or dropped) once what
            // came with its head is taken.
            if (m_state == State::Body || m_state == State::Discard) {
                readBody();
                return;
            }
        } else if (m_inPos > 0 && m_inPos >= m_in.size() / 2) {
            m_in.remove(0, m_inPos);
            m_inPos = 0;
        }
        const qsizetype have = m_in.size();
        const qsizetype room = kHeadChunk;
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
            if (m_state == State::Room)
                return; // resumed when the body has room
            if (m_state == State::Body || m_state == State::Discard) {
                const qsizetype take = qsizetype(qMin<qint64>(available, m_bodyLeft));
                if (m_state == State::Body)
                    m_body.append(m_in.constData() + m_inPos, take);
                m_inPos += take;
                bodyTaken(take);
                continue;
            }
            if (m_inFlight >= kMaxInFlight)
                return; // resumed when answers have gone out
            const QByteArrayView data(m_in.constData() + m_inPos, qMin<qsizetype>(available, kMaxHead + 4));
            // Only what came since the last look is searched (with the
            // three bytes before it), however small the pieces a head
            // arrives in.
            const qsizetype from = qMax<qsizetype>(0, m_headScanned - 3);
            qsizetype end = headEnd(data.sliced(from));
            if (end >= 0)
                end += from;
            else
                m_headScanned = data.size();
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
            // A request is in progress: not closed for room until it is
            // answered (armIdle puts it back in line).
            m_order.remove(this);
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
            m_headScanned = 0;
            m_partialHead = false;
            m_head = std::move(head);
            m_body.clear();
            m_bodyLeft = m_head.contentLength;
            if (m_bodyLeft == 0) {
                dispatch();
                continue;
            }
            // The request is made now, for its body's judgement, and
            // dispatched as it is once the body is in.
            m_request = newRequest();
            BodyVerdict verdict = judgeBody(m_ctx, *m_request, m_bodyLeft, m_remote);
            m_route = std::move(verdict.route);
            if (!verdict.taken) {
                // Answered without its body, which is dropped as it comes.
                dispatch(true);
                continue;
            }
            quint64 ticket = 0;
            m_hold = m_server.bodyBudget().reserve(m_bodyLeft, verdict.holder, this, [this](BodyBudget::Hold hold) {
                onRoom(std::move(hold));
            }, &ticket);
            if (!m_hold) {
                m_state = State::Room;
                m_roomTicket = ticket;
                m_readable->setEnabled(false);
                // The wait is bounded as a stalled body is.
                m_timer.start(m_ctx.config.httpBodyTimeoutS * 1000);
                return;
            }
            startBody();
        }
    }

    // The body of m_head has its room: it is read from now on.
    void startBody()
    {
        m_state = State::Body;
        // All of it at once: growing as it comes would copy it, and hold
        // twice its size meanwhile.
        m_body.reserve(qsizetype(m_bodyLeft));
        startBodyClock();
        // The body is welcome: tell a client that waits for it.
        if (m_head.expectContinue) {
            if (m_inFlight == 0)
                send(Wire{QByteArray("HTTP/1.1 100 Continue\r\n\r\n"), {}});
            else
                m_continuePending = true;
        }
    }

    void onRoom(BodyBudget::Hold hold)
    {
        if (m_gone || m_state != State::Room)
            return; // the hold goes with this call
        m_roomTicket = 0;
        m_hold = std::move(hold);
        startBody();
        if (!m_gone && !m_peerDone)
            m_readable->setEnabled(true);
        process();
    }

    // A body (kept or dropped) begins to arrive: it is bounded by its
    // pauses and by its average rate (see bodyDeadline).
    void startBodyClock()
    {
        m_bodyStartMs = monotonicMs();
        m_bodyGot = 0;
        m_timer.at = bodyDeadline(m_ctx.config, m_bodyStartMs, 0, m_bodyStartMs);
    }

    void stopWaitingForRoom()
    {
        if (m_roomTicket != 0)
            m_server.bodyBudget().cancel(std::exchange(m_roomTicket, 0));
    }

    // Reads the next piece of the body straight into m_body (or drops it).
    void readBody()
    {
        // Where a dropped body goes: one buffer per I/O thread, made when
        // first needed.
        thread_local std::unique_ptr<char[]> dropped;
        if (!dropped)
            dropped = std::make_unique<char[]>(size_t(kBodyChunk));
        const qsizetype want = qsizetype(qMin<qint64>(m_bodyLeft, kBodyChunk));
        const qsizetype have = m_body.size();
        char *into = dropped.get();
        if (m_state == State::Body) {
            m_body.resize(have + want); // within the room reserved for it
            into = m_body.data() + have;
        }
        ssize_t n;
        do
            n = ::read(m_fd, into, size_t(want));
        while (n < 0 && errno == EINTR);
        if (m_state == State::Body)
            m_body.resize(have + qMax<qsizetype>(n, 0));
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                closeNow();
            return;
        }
        if (n == 0) {
            peerDone();
            return;
        }
        if (m_lingering)
            return;
        bodyTaken(n);
        process();
    }

    // `n` more bytes of the body are in (or dropped).
    void bodyTaken(qint64 n)
    {
        m_bodyLeft -= n;
        m_bodyGot += n;
        const qint64 now = monotonicMs();
        m_timer.at = bodyDeadline(m_ctx.config, m_bodyStartMs, m_bodyGot, now);
        if (m_bodyLeft > 0)
            return;
        if (m_state == State::Body) {
            dispatch();
            return;
        }
        // The end of a dropped body: the next request may come.
        m_state = State::Head;
        if (m_inFlight == 0)
            armIdle();
        else
            m_timer.stop();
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
        // Still counted among the connections, never closed for room.
        m_order.remove(this);
        const int fd = std::exchange(m_fd, -1);
        QByteArray unread = m_in.mid(m_inPos);
        dropInput();
        HttpServer *server = &m_server;
        QMetaObject::invokeMethod(server, [server, fd, unread = std::move(unread)] {
            server->takeWebSocket(fd, unread);
        }, Qt::QueuedConnection);
        deleteLater();
    }

    // Passes the request of m_head (and m_body) on. `unread`: its body is
    // not read: the request is answered at once, and the body is dropped as
    // it comes (a client that waits for "100 Continue" does not send it, so
    // its connection ends with the answer).
    // `withoutRoom`: unread as no room came for it (the connection ends).
    void dispatch(bool unread = false, bool withoutRoom = false)
    {
        const quint64 seq = m_nextSeq++;
        ++m_inFlight;
        const bool close = !m_head.keepAlive || (unread && m_head.expectContinue) || withoutRoom;
        m_state = close ? State::Closing : unread ? State::Discard : State::Head;
        if (m_state == State::Discard)
            startBodyClock();
        else
            m_timer.stop();

        const std::shared_ptr<HttpRequest> req = m_request ? std::exchange(m_request, nullptr) : newRequest();
        req->body = std::move(m_body);
        req->bodyUnread = unread;
        req->bodyWithoutRoom = withoutRoom;
        m_body = QByteArray();

        const bool headOnly = req->method == "HEAD";
        const bool http10KeepAlive = m_head.http10 && m_head.keepAlive;
        QPointer<Connection> self(this);
        // The body's room is given back once the request is answered.
        m_server.handle(req, parent(), [self, seq, headOnly, close, http10KeepAlive,
                                        hold = std::move(m_hold)](HttpResponse res) {
            if (self)
                self->complete(seq, serialize(res, headOnly, close, http10KeepAlive), close);
        }, std::exchange(m_route, std::nullopt));
    }

    // The request of m_head (which gives its headers up to it).
    std::shared_ptr<HttpRequest> newRequest()
    {
        auto req = std::make_shared<HttpRequest>();
        req->method = m_head.method;
        req->target = m_head.target;
        splitTarget(m_head.target, &req->path, &req->query);
        req->headers = std::move(m_head.headers);
        req->remoteAddress = m_remote;
        return req;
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
                if (m_partialHead) {
                    m_timer.start(m_ctx.config.httpHeaderTimeoutS * 1000);
                    m_order.touch(this);
                } else {
                    armIdle();
                }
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
    IdleOrder &m_order;
    // Read and not yet taken: from m_inPos on.
    QByteArray m_in;
    qsizetype m_inPos = 0;
    // How much of the head from m_inPos on was searched for its end.
    qsizetype m_headScanned = 0;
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
    BodyBudget::Hold m_hold; // the room of the body being read
    // The request whose body is awaited (made from its head, with its route).
    std::shared_ptr<HttpRequest> m_request;
    std::optional<Router::Match> m_route;
    qint64 m_bodyStartMs = 0;       // when the body being read (or dropped) began
    qint64 m_bodyGot = 0;           // and how much of it is in
    quint64 m_roomTicket = 0; // while waiting for it
    quint64 m_nextSeq = 0;
    quint64 m_nextWrite = 0;
    int m_inFlight = 0;
    std::map<quint64, Ready> m_ready;
};

// The object that owns the connections of one I/O thread.
class IoWorker : public QObject
{
public:
    explicit IoWorker(HttpServer &server) : m_server(server), m_sweep(this), m_order(this)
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
            m_server.connectionRoom().released();
            return;
        }
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        QString remote;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0)
            remote = QHostAddress(reinterpret_cast<sockaddr *>(&peer)).toString();
        auto *c = new Connection(m_server, fd, std::move(remote), m_order, this);
        m_connections.insert(c);
        connect(c, &QObject::destroyed, this, [this, c] { m_connections.remove(c); });
    }

    IdleOrder &order() { return m_order; }

private:
    HttpServer &m_server;
    QTimer m_sweep;
    QSet<Connection *> m_connections;
    IdleOrder m_order; // goes after the connections (destroyed first, in ~IoWorker)
};

} // namespace http

HttpServer::HttpServer(ServerContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx),
      m_budget(std::make_unique<http::BodyBudget>(ctx.config))
{
    const int descriptors = http::raiseDescriptorLimit();
    const http::ConnectionLimits limits = http::connectionLimits(ctx.config.maxConnections, descriptors);
    m_room = std::make_unique<http::ConnectionRoom>(limits.cap, limits.ahead);
    klog::info(QStringLiteral("at most %1 connections at once (%2 descriptors)").arg(m_room->cap()).arg(descriptors));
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
        m_room->addOrder(&worker->order());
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
    // The connections are dealt out to the I/O threads in turn.
    m_listener = std::make_unique<HttpListener>([this](int fd) {
        if (!m_room->admit()) {
            // Every connection is busy: told so, and closed.
            static const http::Wire busy = http::serialize(
                HttpResponse::message(503, QStringLiteral("Too many connections; try again")), false, true, false);
            const QByteArray bytes = busy.head + busy.body;
            [[maybe_unused]] const auto n = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            return;
        }
        http::IoWorker *worker = m_io.at(m_nextIo++ % m_io.size());
        QMetaObject::invokeMethod(worker, [worker, fd] { worker->adopt(fd); }, Qt::QueuedConnection);
    }, [room = m_room.get()] { return room->mayAccept(); });
    QString error;
    const quint16 bound = m_listener->listen(address, port, &error);
    if (!bound) {
        klog::warn(QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(error));
        m_listener.reset();
    }
    return bound;
}

void HttpServer::takeWebSocket(int descriptor, const QByteArray &unread)
{
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(descriptor);
        m_room->released();
        return;
    }
    // Counted among the connections until its descriptor is closed.
    auto released = std::make_shared<bool>(false);
    const auto release = [room = m_room.get(), released] {
        if (!std::exchange(*released, true))
            room->released();
    };
    connect(socket, &QAbstractSocket::disconnected, this, release);
    connect(socket, &QObject::destroyed, this, release);
    // Back into the socket, so that the handshake reads the upgrade request
    // as if it had just arrived.
    for (qsizetype i = unread.size(); i-- > 0;)
        socket->ungetChar(unread.at(i));
    m_webSockets->handleConnection(socket);
}

void HttpServer::handle(const std::shared_ptr<HttpRequest> &req, QObject *context,
                        std::function<void(HttpResponse)> done, std::optional<Router::Match> route)
{
    ServerContext &ctx = m_ctx;
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    Completion finish = [req, started, done = std::move(done)](HttpResponse res) {
        http::logRequest(*req, res.status, QDateTime::currentMSecsSinceEpoch() - started);
        done(std::move(res));
    };
    Router::Match m = route ? std::move(*route) : ctx.router.match(req->method, req->path);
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
    if (req->bodyUnread
        && (!m.options.answersUnreadBody || (req->bodyWithoutRoom && !m.options.answersBodyWithoutRoom))) {
        finish(http::unreadBodyAnswer(*req));
        return;
    }
    req->params = std::move(m.params);
    if (!req->callerResolved)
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
            if (finish) // not yet taken by the handler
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
