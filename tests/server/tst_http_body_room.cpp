// Request bodies held at once by the HTTP front of the local backend stay
// within "max_body_bytes_in_flight": a body that does not fit waits, unread,
// in the order of arrival, until earlier ones are answered or given up (or
// is refused when no room comes in time), and small bodies get in beside
// the large ones held.
// Clients that wait for "100 Continue" show when a body is let in. The
// backend runs as a process of its own here, with small limits.

#include "OwnBackend.h"
#include "RawHttp.h"
#include "ServerTestUtil.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>


class TestHttpBodyRoom : public QObject
{
    Q_OBJECT

private:
    static constexpr qint64 kLimit = 1024 * 1024;  // max_body_bytes
    static constexpr qint64 kRoom = 2 * kLimit;     // max_body_bytes_in_flight
    static constexpr qint64 kBody = 768 * 1024;     // two fit, three do not
    // http_body_timeout_s, which bounds a wait for room too; a body let in
    // gets a byte at least this often while the test looks at others.
    static constexpr int kBodyTimeoutS = 3;

    servertest::OwnBackend m_backend;
    QNetworkAccessManager m_net;
    QString m_api;
    QByteArray m_anon;

    QJsonObject budget()
    {
        QNetworkRequest req(QUrl(m_api + QStringLiteral("/__dev/http")));
        req.setRawHeader("apikey", m_anon);
        return servertest::finish(m_net.get(req)).json;
    }

    // A connection whose request's head is out, its body (a JSON object)
    // not yet, or in part.
    struct Client
    {
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        QByteArray buffer;
        QByteArray body;
        qint64 sent = 0;
    };

    std::unique_ptr<Client> announce(qint64 length, bool expectContinue = true)
    {
        auto c = std::make_unique<Client>();
        if (!rawhttp::open(*c->socket, m_api))
            return nullptr;
        c->body = "{\"a\":\"" + QByteArray(length - 8, 'x') + "\"}";
        c->socket->write("POST /rest/v1/rpc/no_such_function HTTP/1.1\r\nHost: x\r\napikey: " + m_anon
                         + "\r\nContent-Type: application/json\r\n"
                         + (expectContinue ? "Expect: 100-continue\r\n" : "") + "Content-Length: "
                         + QByteArray::number(length) + "\r\n\r\n");
        c->socket->flush();
        return c;
    }

    // One byte more of a body that was let in: it does not stall while the
    // test looks at others.
    static void nudge(Client &c)
    {
        if (c.sent >= c.body.size() - 1)
            return;
        c.socket->write(c.body.constData() + c.sent, 1);
        c.socket->flush();
        ++c.sent;
    }

    // Waits until `done` while the clients in `sending` keep sending.
    static bool waitFor(const std::function<bool()> &done, const std::vector<Client *> &sending = {},
                        int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            for (Client *c : sending)
                nudge(*c);
            QTest::qWait(100);
        }
        return true;
    }

    // The next answer the client got, when one came (status 0: none yet).
    static rawhttp::Response answer(Client &c)
    {
        c.buffer += c.socket->readAll();
        rawhttp::Response r;
        rawhttp::take(c.buffer, &r);
        return r;
    }

    // Whether the client's body is let in ("100 Continue" comes).
    static bool letIn(Client &c, const std::vector<Client *> &sending = {})
    {
        int status = 0;
        return waitFor([&] { return (status = answer(c).status) != 0; }, sending) && status == 100;
    }

    // Whether nothing comes for the client for a moment.
    static bool nothingFor(Client &c, const std::vector<Client *> &sending)
    {
        bool got = false;
        for (int i = 0; i < 3 && !got; ++i) {
            for (Client *other : sending)
                nudge(*other);
            QTest::qWait(100);
            got = answer(c).status != 0;
        }
        return !got;
    }

    // Sends the rest of the body and waits for the answer's status.
    static int finish(Client &c, const std::vector<Client *> &sending = {})
    {
        c.socket->write(c.body.mid(c.sent));
        c.sent = c.body.size();
        int status = 0;
        waitFor([&] { return (status = answer(c).status) != 0; }, sending);
        return status;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!servertest::OwnBackend::available())
            QSKIP("no backend binary or PostgreSQL");
        QString error;
        QVERIFY2(m_backend.start(QJsonObject{{"max_body_bytes", double(kLimit)},
                                             {"max_body_bytes_in_flight", double(kRoom)},
                                             {"http_body_timeout_s", kBodyTimeoutS},
                                             // One client holds them all here, and feeds
                                             // them a byte at a time.
                                             {"max_body_bytes_per_caller", double(kRoom)},
                                             {"http_body_min_bytes_per_s", 0}},
                                 &error),
                 qPrintable(error));
        m_api = m_backend.api();
        m_anon = m_backend.anon();
        QCOMPARE(budget().value("body_bytes_limit").toDouble(), double(kRoom));
    }

    void bodiesWaitForRoomInTurn()
    {
        // Two bodies fit.
        auto first = announce(kBody);
        QVERIFY(first);
        QVERIFY2(letIn(*first), "a body that fits was not let in");
        auto second = announce(kBody);
        QVERIFY(second);
        QVERIFY2(letIn(*second, {first.get()}), "a body that fits was not let in");
        const std::vector<Client *> holding{first.get(), second.get()};
        QCOMPARE(budget().value("body_bytes_held").toDouble(), double(2 * kBody));
        // The next two wait, in turn; nothing of theirs is read.
        auto third = announce(kBody);
        QVERIFY(third);
        QVERIFY(waitFor([&] { return budget().value("bodies_waiting").toInt() == 1; }, holding));
        auto fourth = announce(kBody);
        QVERIFY(fourth);
        QVERIFY(waitFor([&] { return budget().value("bodies_waiting").toInt() == 2; }, holding));
        QVERIFY(nothingFor(*third, holding));
        QVERIFY(nothingFor(*fourth, holding));

        // A small body gets in meanwhile, and is answered.
        auto small = announce(1000, false);
        QVERIFY(small);
        QCOMPARE(finish(*small, holding), 404);

        // The first answered: its room goes to the third, not yet to the fourth.
        QCOMPARE(finish(*first, {second.get()}), 404);
        QVERIFY2(letIn(*third, {second.get()}), "the first in line did not get the room");
        QVERIFY(waitFor([&] { return budget().value("bodies_waiting").toInt() == 1; }, {second.get(), third.get()}));
        QVERIFY(nothingFor(*fourth, {second.get(), third.get()}));

        // The second client gives up: its room goes to the fourth.
        second->socket->abort();
        QVERIFY2(letIn(*fourth, {third.get()}), "the room of a client that went was not given on");
        QCOMPARE(finish(*third, {fourth.get()}), 404);
        QCOMPARE(finish(*fourth), 404);
        QVERIFY(waitFor([&] { return budget().value("body_bytes_held").toDouble() == 0.0; }));
        QCOMPARE(budget().value("bodies_waiting").toInt(), 0);
    }

    // A body that finds no room within the body time-out is refused with
    // 503 and its connection ends; the bodies held go on.
    void bodyWithoutRoomInTimeRefused()
    {
        auto first = announce(kBody);
        QVERIFY(first);
        QVERIFY(letIn(*first));
        auto second = announce(kBody);
        QVERIFY(second);
        QVERIFY(letIn(*second, {first.get()}));
        const std::vector<Client *> holding{first.get(), second.get()};
        auto late = announce(kBody);
        QVERIFY(late);
        rawhttp::Response r;
        QVERIFY(waitFor([&] { return (r = answer(*late)).status != 0; }, holding));
        QCOMPARE(r.status, 503);
        QVERIFY2(r.body.contains("busy"), r.body.constData());
        QVERIFY(r.head.toLower().contains("connection: close"));
        QVERIFY(waitFor([&] { return late->socket->state() == QAbstractSocket::UnconnectedState; }, holding));
        QCOMPARE(budget().value("bodies_waiting").toInt(), 0);
        QCOMPARE(finish(*first, {second.get()}), 404);
        QCOMPARE(finish(*second), 404);
        QVERIFY(waitFor([&] { return budget().value("body_bytes_held").toDouble() == 0.0; }));
    }
};

QTEST_GUILESS_MAIN(TestHttpBodyRoom)
#include "tst_http_body_room.moc"
