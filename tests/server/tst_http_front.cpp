// The HTTP front of the local backend, spoken to byte for byte: pipelined
// requests, a client that closes its side after asking, limits of the
// request head (its size, its lines, repeated headers), connections that
// never finish a request or never send one, requests answered from their
// head without their body, and a burst of connections at once.
// KORVANA_TEST_NEEDS_BACKEND

#include "RawHttp.h"
#include "ServerTestUtil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>

#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using RawResponse = rawhttp::Response;

bool readResponse(QTcpSocket &socket, QByteArray &buffer, RawResponse *out, int timeoutMs = 15000)
{
    return rawhttp::read(socket, buffer, out, timeoutMs);
}

} // namespace

class TestHttpFront : public QObject
{
    Q_OBJECT

private:
    servertest::Fixture m_fx;

    bool open(QTcpSocket &socket)
    {
        const QUrl api(m_fx.api);
        socket.connectToHost(api.host(), quint16(api.port()));
        return socket.waitForConnected(5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_fx = servertest::fixture();
        if (m_fx.isEmpty())
            QSKIP("no backend fixture");
    }

    void pipelinedAnsweredInOrder()
    {
        // Requests of different cost in one write: a table lookup that misses
        // (answered after the database was asked) and the health probe.
        QTcpSocket socket;
        QVERIFY(open(socket));
        QByteArray all;
        const int count = 24;
        for (int i = 0; i < count; ++i) {
            if (i % 2 == 0)
                all += "GET /rest/v1/no_table_" + QByteArray::number(i) + " HTTP/1.1\r\nHost: x\r\napikey: " + m_fx.anon + "\r\n\r\n";
            else
                all += "GET /__health HTTP/1.1\r\nHost: x\r\n\r\n";
        }
        socket.write(all);
        QByteArray buffer;
        for (int i = 0; i < count; ++i) {
            RawResponse r;
            QVERIFY2(readResponse(socket, buffer, &r), qPrintable(QStringLiteral("answer %1 missing").arg(i)));
            if (i % 2 == 0) {
                QCOMPARE(r.status, 404);
                QVERIFY2(r.body.contains("public.no_table_" + QByteArray::number(i) + "'"), r.body.constData());
            } else {
                QCOMPARE(r.status, 200);
                QCOMPARE(r.body, QByteArray(R"({"status":"ok"})"));
            }
        }
        // The connection stays usable.
        socket.write("GET /__health HTTP/1.1\r\nHost: x\r\n\r\n");
        RawResponse last;
        QVERIFY(readResponse(socket, buffer, &last));
        QCOMPARE(last.status, 200);
    }

    // The request target as the routes see it: the path percent-decoded
    // (a table name comes back in the answer), the api key taken from the
    // query when no header carries it.
    void targetDecoded_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("keyHeader");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray key = m_fx.anon;
        QByteArray encodedKey = key;
        encodedKey.replace(".", "%2E");
        QTest::newRow("plain") << QByteArray("/rest/v1/no_table") << true << 404 << QByteArray("public.no_table'");
        QTest::newRow("unreserved encoded") << QByteArray("/rest/v1/no_t%61ble") << true << 404 << QByteArray("public.no_table'");
        QTest::newRow("lower-case hex") << QByteArray("/rest/v1/no%5ftable") << true << 404 << QByteArray("public.no_table'");
        QTest::newRow("tilde") << QByteArray("/rest/v1/%7Etilde") << true << 404 << QByteArray("public.~tilde'");
        QTest::newRow("sub-delimiters") << QByteArray("/rest/v1/x;y=1,z") << true << 404 << QByteArray("public.x;y=1,z'");
        QTest::newRow("space") << QByteArray("/rest/v1/a%20b") << true << 404 << QByteArray("public.a b'");
        QTest::newRow("percent") << QByteArray("/rest/v1/a%25b") << true << 404 << QByteArray("public.a%b'");
        QTest::newRow("utf-8") << QByteArray("/rest/v1/caf%C3%A9") << true << 404 << QByteArray("public.caf\xc3\xa9'");
        QTest::newRow("encoded slash") << QByteArray("/rest/v1/a%2fb") << true << 404 << QByteArray("no Route matched");
        QTest::newRow("query ignored") << QByteArray("/rest/v1/no_table?x=%41&y") << true << 404 << QByteArray("public.no_table'");
        QTest::newRow("key in the query") << QByteArray("/rest/v1/no_table?apikey=" + key) << false << 404 << QByteArray("public.no_table'");
        QTest::newRow("key in the query, encoded") << QByteArray("/rest/v1/no_table?a=1&apikey=" + encodedKey) << false << 404
                                                   << QByteArray("public.no_table'");
        QTest::newRow("wrong key in the query") << QByteArray("/rest/v1/no_table?apikey=x" + key) << false << 401
                                                << QByteArray("Invalid API key");
        QTest::newRow("no key") << QByteArray("/rest/v1/no_table?api_key=" + key) << false << 401
                                << QByteArray("No API key found");
    }

    void targetDecoded()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, keyHeader);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QTcpSocket socket;
        QVERIFY(open(socket));
        socket.write("GET " + target + " HTTP/1.1\r\nHost: x\r\n" + (keyHeader ? "apikey: " + m_fx.anon + "\r\n" : QByteArray())
                     + "\r\n");
        QByteArray buffer;
        RawResponse r;
        QVERIFY(readResponse(socket, buffer, &r));
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.contains(answer), r.body.constData());
    }

    void answeredAfterTheClientClosesItsSide()
    {
        // A client may shut its sending side once its requests are out: what
        // it asked is answered all the same (one answer waits for the
        // database), then the connection ends.
        QTcpSocket socket;
        QVERIFY(open(socket));
        socket.write("GET /rest/v1/no_table_half HTTP/1.1\r\nHost: x\r\napikey: " + m_fx.anon
                     + "\r\n\r\nGET /__health HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(socket.waitForBytesWritten(30000));
        QCOMPARE(::shutdown(int(socket.socketDescriptor()), SHUT_WR), 0);
        QByteArray buffer;
        RawResponse first, second;
        QVERIFY(readResponse(socket, buffer, &first));
        QCOMPARE(first.status, 404);
        QVERIFY(readResponse(socket, buffer, &second));
        QCOMPARE(second.status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    void largeHeadRefused_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("status");
        QTest::newRow("60 kB") << 60000 << 200;
        QTest::newRow("70 kB") << 70000 << 431;
        QTest::newRow("100 kB") << 100000 << 431;
    }

    void largeHeadRefused()
    {
        // The whole head arrives in one write; the limit holds all the same.
        QFETCH(int, size);
        QFETCH(int, status);
        QTcpSocket socket;
        QVERIFY(open(socket));
        socket.write("GET /__health HTTP/1.1\r\nHost: x\r\nX-Padding: " + QByteArray(size, 'a') + "\r\n\r\n");
        QByteArray buffer;
        RawResponse r;
        QVERIFY(readResponse(socket, buffer, &r));
        QCOMPARE(r.status, status);
    }

    void unfinishedRequestClosed()
    {
        // A head that never ends does not keep the connection forever, nor
        // does a connection that never sends a byte: the head is due within
        // the head time-out of the accept (the idle time-out of a kept-alive
        // connection is much longer).
        QTcpSocket socket, silent, keptAlive;
        QVERIFY(open(socket));
        QVERIFY(open(silent));
        QVERIFY(open(keptAlive));
        socket.write("GET /__health HTTP/1.1\r\nHost: x\r\n");
        QVERIFY(socket.waitForBytesWritten(30000));
        keptAlive.write("GET /__health HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray keptBuffer;
        RawResponse kept;
        QVERIFY(readResponse(keptAlive, keptBuffer, &kept));
        QCOMPARE(kept.status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 30000);
        QCOMPARE(keptAlive.state(), QAbstractSocket::ConnectedState);

        // A request that completes is answered on a connection of its own,
        // also when its head comes in two parts a moment apart (a slow head
        // is not taken for one that never ends).
        QTcpSocket other;
        QVERIFY(open(other));
        other.write("GET /__health HTTP/1.1\r\n");
        QTest::qWait(200);
        other.write("Host: x\r\n\r\n");
        QByteArray buffer;
        RawResponse r;
        QVERIFY(readResponse(other, buffer, &r));
        QCOMPARE(r.status, 200);
    }

    // A request that its route would refuse for its body, or that no route
    // takes, is answered as soon as its head is in: the client has sent no
    // byte of the body yet. A body that follows anyway is dropped as it
    // comes, and the connection goes on; a client that waits for "100
    // Continue" never sends it, so its connection ends with the answer.
    void answeredFromTheHead_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("goesOn");
        const QByteArray key = "apikey: " + m_fx.anon + "\r\n";
        const QByteArray service = key + "Authorization: Bearer " + m_fx.service + "\r\n";
        const QByteArray avatar = "/storage/v1/object/avatars/" + servertest::newId().toLatin1() + "/avatar.jpg";
        const qint64 MiB = 1024 * 1024;
        QTest::newRow("no such path") << QByteArray("POST /no/such/path HTTP/1.1\r\n") << 40 * MiB << 404
                                      << QByteArray("no Route matched") << true;
        QTest::newRow("no such method") << QByteArray("PUT /__health HTTP/1.1\r\n") << MiB << 405
                                        << QByteArray("Method not allowed") << true;
        QTest::newRow("no api key") << QByteArray("POST /rest/v1/rpc/anything HTTP/1.1\r\n") << 40 * MiB << 401
                                    << QByteArray("No API key found") << true;
        QTest::newRow("wrong api key") << QByteArray("POST /rest/v1/rpc/anything HTTP/1.1\r\napikey: x" + m_fx.anon + "\r\n")
                                       << MiB << 401 << QByteArray("Invalid API key") << true;
        QTest::newRow("account request over its limit") << QByteArray("POST /auth/v1/otp HTTP/1.1\r\n" + key
                                                                        + "Content-Type: application/json\r\n")
                                                         << 2 * MiB << 413 << QByteArray("Payload too large") << true;
        QTest::newRow("upload over the bucket's limit")
            << QByteArray("POST " + avatar + " HTTP/1.1\r\n" + service + "Content-Type: image/jpeg\r\nx-upsert: true\r\n")
            << 5 * MiB << 400 << QByteArray(R"("statusCode":"413")") << true;
        QTest::newRow("multipart upload over the bucket's limit")
            << QByteArray("PUT " + avatar + " HTTP/1.1\r\n" + service + "Content-Type: multipart/form-data; boundary=b\r\n")
            << 5 * MiB << 400 << QByteArray("EntityTooLarge") << true;
        QTest::newRow("body of a GET") << QByteArray("GET /__health HTTP/1.1\r\n") << MiB << 413
                                       << QByteArray("Payload too large") << true;
        QTest::newRow("over the server's limit") << QByteArray("POST /rest/v1/rpc/anything HTTP/1.1\r\n" + key) << 60 * MiB
                                                 << 413 << QByteArray("Payload too large") << false;
        QTest::newRow("waiting for 100 Continue") << QByteArray("POST /no/such/path HTTP/1.1\r\nExpect: 100-continue\r\n")
                                                  << 40 * MiB << 404 << QByteArray("no Route matched") << false;
    }

    void answeredFromTheHead()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, length);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, goesOn);
        QTcpSocket socket;
        QVERIFY(open(socket));
        socket.write(head + "Host: x\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n");
        QByteArray buffer;
        RawResponse r;
        QVERIFY2(readResponse(socket, buffer, &r), "no answer before the body");
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.contains(answer), r.body.constData());
        if (!goesOn) {
            QVERIFY(r.head.toLower().contains("connection: close"));
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
            return;
        }
        // The body comes after all; the next request is answered.
        QVERIFY(rawhttp::sendFiller(socket, length));
        socket.write("GET /__health HTTP/1.1\r\nHost: x\r\n\r\n");
        RawResponse next;
        QVERIFY(readResponse(socket, buffer, &next, 60000));
        QCOMPARE(next.status, 200);
        QCOMPARE(next.body, QByteArray(R"({"status":"ok"})"));
    }

    // Clients that connect at the same moment, more of them than the
    // service has threads or than a small listen queue holds, each with a
    // request: every one is taken and answered, none reset, none sent
    // again (a dropped connection attempt or request is sent again by the
    // client's system, which a full queue would cause).
    void burstOfConnectionsAnswered()
    {
        constexpr int kClients = 800;
        QFile cap(QStringLiteral("/proc/sys/net/core/somaxconn"));
        if (cap.open(QIODevice::ReadOnly) && cap.readAll().trimmed().toInt() < kClients)
            QSKIP("this system caps listen queues below the burst");
        const QUrl api(m_fx.api);
        // The listening socket's queue holds the whole burst.
        QProcess ss;
        ss.start(QStringLiteral("ss"), {QStringLiteral("-Hltn"), QStringLiteral("sport = :%1").arg(api.port())});
        if (ss.waitForFinished(10000) && ss.exitCode() == 0) {
            const QList<QByteArray> fields = ss.readAllStandardOutput().simplified().split(' ');
            QVERIFY2(fields.size() > 2, "no listening socket");
            QVERIFY2(fields.at(2).toInt() >= kClients, fields.at(2).constData());
        } else {
            qWarning("ss is not available: the listen queue's length is not looked at");
        }

        const QByteArray request = "POST /rest/v1/rpc/no_such_function HTTP/1.1\r\nHost: x\r\napikey: " + m_fx.anon
                                   + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}";
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(api.port()));
        QVERIFY(::inet_pton(AF_INET, api.host().toLatin1().constData(), &address.sin_addr) == 1);
        struct Client
        {
            int fd = -1;
            bool sent = false;
            bool done = false;
            QByteArray answer;
            int error = 0;
        };
        std::vector<Client> clients(kClients);
        auto closeAll = qScopeGuard([&] {
            for (Client &c : clients)
                if (c.fd >= 0)
                    ::close(c.fd);
        });
        for (Client &c : clients) {
            c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            QVERIFY(c.fd >= 0);
            const int rc = ::connect(c.fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            QVERIFY(rc == 0 || errno == EINPROGRESS);
        }
        QElapsedTimer timer;
        timer.start();
        int left = kClients;
        std::vector<pollfd> fds(kClients);
        while (left > 0 && timer.elapsed() < 120000) {
            for (int i = 0; i < kClients; ++i)
                fds[i] = {clients[i].done ? -1 : clients[i].fd, short(clients[i].sent ? POLLIN : POLLOUT), 0};
            ::poll(fds.data(), nfds_t(fds.size()), 1000);
            for (int i = 0; i < kClients; ++i) {
                Client &c = clients[i];
                if (c.done || !fds[i].revents)
                    continue;
                if (!c.sent) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                    if (error == 0 && ::send(c.fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
                        c.sent = true;
                        continue;
                    }
                    c.error = error ? error : errno;
                    c.done = true;
                    --left;
                    continue;
                }
                char piece[4096];
                const ssize_t n = ::recv(c.fd, piece, sizeof piece, 0);
                if (n > 0) {
                    c.answer.append(piece, n);
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                if (n < 0)
                    c.error = errno;
                c.done = true;
                --left;
            }
        }
        int answered = 0, reset = 0, retransmitted = 0;
        for (const Client &c : clients) {
            if (c.error == ECONNRESET)
                ++reset;
            if (c.answer.startsWith("HTTP/1.1 404"))
                ++answered;
            tcp_info info{};
            socklen_t size = sizeof info;
            if (::getsockopt(c.fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_total_retrans > 0)
                ++retransmitted;
        }
        QCOMPARE(reset, 0);
        QCOMPARE(answered, kClients);
        QCOMPARE(retransmitted, 0);
    }

    // A head may have 100 header lines; one more is refused with 431 (the
    // head is far below its size limit), and the connection ends.
    void manyHeaderLinesRefused_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("repeated");
        QTest::addColumn<int>("status");
        QTest::newRow("100 names") << 100 << false << 200;
        QTest::newRow("101 names") << 101 << false << 431;
        QTest::newRow("6,500 names") << 6500 << false << 431;
        QTest::newRow("101 lines of one name") << 101 << true << 431;
    }

    void manyHeaderLinesRefused()
    {
        QFETCH(int, lines);
        QFETCH(bool, repeated);
        QFETCH(int, status);
        QByteArray head = "GET /__health HTTP/1.1\r\nHost: x\r\n";
        for (int i = 1; i < lines; ++i)
            head += (repeated ? QByteArray("x") : "x" + QByteArray::number(i, 36)) + ":v\r\n";
        QVERIFY(head.size() < 64 * 1024);
        QTcpSocket socket;
        QVERIFY(open(socket));
        socket.write(head + "\r\n");
        QByteArray buffer;
        RawResponse r;
        QVERIFY(readResponse(socket, buffer, &r));
        QCOMPARE(r.status, status);
        if (status == 431)
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    // A header sent more than once reaches the routes as one, its values
    // joined with ", " in order, whatever the case of its name; repeated
    // lengths must agree.
    void repeatedHeadersJoined_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("goesOn");
        const QByteArray key = m_fx.anon;
        QTest::newRow("connection: keep-alive, close")
            << QByteArray("GET /__health HTTP/1.1\r\nConnection: keep-alive\r\nHost: x\r\nconnection: close\r\n\r\n") << 200
            << QByteArray("ok") << false;
        QTest::newRow("one key twice is no key")
            << QByteArray("GET /rest/v1/no_table HTTP/1.1\r\nHost: x\r\napikey: " + key + "\r\nAPIKEY: " + key + "\r\n\r\n")
            << 401 << QByteArray("Invalid API key") << true;
        QTest::newRow("the same length twice")
            << QByteArray("POST /rest/v1/rpc/no_such_function HTTP/1.1\r\nHost: x\r\napikey: " + key
                          + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\n{}")
            << 404 << QByteArray("no_such_function") << true;
        QTest::newRow("two lengths, either case")
            << QByteArray("POST /auth/v1/otp HTTP/1.1\r\nHost: x\r\ncontent-length: 2\r\nContent-Length: 3\r\n\r\n{}x")
            << 400 << QByteArray("Invalid Content-Length") << false;
    }

    void repeatedHeadersJoined()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, goesOn);
        QTcpSocket socket;
        QVERIFY(open(socket));
        socket.write(request);
        QByteArray buffer;
        RawResponse r;
        QVERIFY(readResponse(socket, buffer, &r));
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.contains(answer), r.body.constData());
        if (!goesOn) {
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
            return;
        }
        socket.write("GET /__health HTTP/1.1\r\nHost: x\r\n\r\n");
        RawResponse next;
        QVERIFY(readResponse(socket, buffer, &next));
        QCOMPARE(next.status, 200);
    }

    void malformedHeadsRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("chunked") << QByteArray("POST /auth/v1/otp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << 411;
        QTest::newRow("two lengths") << QByteArray("POST /auth/v1/otp HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}x") << 400;
        QTest::newRow("negative length") << QByteArray("POST /auth/v1/otp HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n") << 400;
        QTest::newRow("stray CR in a value") << QByteArray("GET /__health HTTP/1.1\r\nHost: x\rX-Injected: yes\r\n\r\n") << 400;
        QTest::newRow("folded line") << QByteArray("GET /__health HTTP/1.1\r\nHost: x\r\n continued\r\n\r\n") << 400;
        const char nul[] = "GET /__health HTTP/1.1\r\nHost: x\0y\r\n\r\n";
        QTest::newRow("NUL in a value") << QByteArray(nul, sizeof nul - 1) << 400;
        QTest::newRow("no colon") << QByteArray("GET /__health HTTP/1.1\r\nHost x\r\n\r\n") << 400;
        QTest::newRow("empty name") << QByteArray("GET /__health HTTP/1.1\r\n: x\r\n\r\n") << 400;
        QTest::newRow("space in a name") << QByteArray("GET /__health HTTP/1.1\r\nHo st: x\r\n\r\n") << 400;
        QTest::newRow("bad version") << QByteArray("GET /__health HTTP/2.7\r\nHost: x\r\n\r\n") << 505;
    }

    void malformedHeadsRefused()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QTcpSocket socket;
        QVERIFY(open(socket));
        socket.write(request);
        QByteArray buffer;
        RawResponse r;
        QVERIFY(readResponse(socket, buffer, &r));
        QCOMPARE(r.status, status);
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    }
};

QTEST_GUILESS_MAIN(TestHttpFront)
#include "tst_http_front.moc"
