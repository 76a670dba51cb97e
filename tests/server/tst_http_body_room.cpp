// Request bodies held at once by the HTTP front of the local backend stay
// within "max_body_bytes_in_flight": a body that does not fit waits, unread,
// in the order of arrival, until earlier ones are answered or given up, and
// small bodies never wait. Clients that wait for "100 Continue" show when a
// body is let in. The backend runs as a process of its own here
// (scripts/backend with a private data folder), with small limits.

#include "RawHttp.h"
#include "ServerTestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using servertest::Reply;

class TestHttpBodyRoom : public QObject
{
    Q_OBJECT

private:
    static constexpr qint64 kLimit = 1024 * 1024;  // max_body_bytes
    static constexpr qint64 kRoom = 2 * kLimit;     // max_body_bytes_in_flight
    static constexpr qint64 kBody = 768 * 1024;     // two fit, three do not

    QTemporaryDir m_dir;
    QProcess m_backend;
    QNetworkAccessManager m_net;
    QString m_api;
    QByteArray m_anon;

    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    QString sourceDir() const { return qEnvironmentVariable("KORVANA_SOURCE_DIR"); }

    QJsonObject budget()
    {
        QNetworkRequest req(QUrl(m_api + QStringLiteral("/__dev/http")));
        req.setRawHeader("apikey", m_anon);
        return servertest::finish(m_net.get(req)).json;
    }

    // A connection whose request's head is out, its body not.
    struct Client
    {
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        QByteArray buffer;
    };

    std::unique_ptr<Client> announce(qint64 length, bool expectContinue = true)
    {
        auto c = std::make_unique<Client>();
        if (!rawhttp::open(*c->socket, m_api))
            return nullptr;
        c->socket->write("POST /rest/v1/rpc/no_such_function HTTP/1.1\r\nHost: x\r\napikey: " + m_anon
                         + "\r\nContent-Type: application/json\r\n"
                         + (expectContinue ? "Expect: 100-continue\r\n" : "") + "Content-Length: "
                         + QByteArray::number(length) + "\r\n\r\n");
        c->socket->flush();
        return c;
    }

    // Whether the client's body was let in ("100 Continue" came).
    static bool letIn(Client &c, int timeoutMs = 20000)
    {
        rawhttp::Response r;
        return rawhttp::read(*c.socket, c.buffer, &r, timeoutMs) && r.status == 100;
    }

    // Sends the body (a JSON object of `length` bytes) and reads the answer.
    static int finish(Client &c, qint64 length)
    {
        QByteArray body = "{\"a\":\"" + QByteArray(length - 8, 'x') + "\"}";
        c.socket->write(body);
        rawhttp::Response r;
        return rawhttp::read(*c.socket, c.buffer, &r, 60000) ? r.status : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../server/korvana-backend");
        if (!QFileInfo(bin).isExecutable() || !QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/15/bin/initdb"))
            || sourceDir().isEmpty())
            QSKIP("no backend binary or PostgreSQL");
        QVERIFY(m_dir.isValid());
        // Settings of the config file that a start keeps.
        QVERIFY(QDir().mkpath(data()));
        QFile config(data() + QStringLiteral("/config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QJsonDocument(QJsonObject{{"max_body_bytes", double(kLimit)},
                                               {"max_body_bytes_in_flight", double(kRoom)}})
                         .toJson());
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVANA_BACKEND_BIN"), QFileInfo(bin).absoluteFilePath());
        env.insert(QStringLiteral("KORVANA_PG_FSYNC"), QStringLiteral("off"));
        m_backend.setProcessEnvironment(env);
        m_backend.setProcessChannelMode(QProcess::MergedChannels);
        m_backend.setStandardOutputFile(m_dir.filePath(QStringLiteral("backend.log")));
        const QString envPath = m_dir.filePath(QStringLiteral("env.json"));
        m_backend.start(QStringLiteral("/bin/bash"), {sourceDir() + QStringLiteral("/scripts/backend"), QStringLiteral("--data"),
                                                      data(), QStringLiteral("--port"), QStringLiteral("0"),
                                                      QStringLiteral("--env-json"), envPath});
        QVERIFY(m_backend.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(envPath).size() > 0 || m_backend.state() == QProcess::NotRunning, 180000);
        if (m_backend.state() != QProcess::Running) {
            QFile log(m_dir.filePath(QStringLiteral("backend.log")));
            log.open(QIODevice::ReadOnly);
            QFAIL(qPrintable(QStringLiteral("the backend did not start:\n") + QString::fromUtf8(log.readAll().right(4000))));
        }
        QFile f(envPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject e = QJsonDocument::fromJson(f.readAll()).object();
        m_api = e.value("api").toString();
        m_anon = e.value("anon").toString().toLatin1();
        QVERIFY(!m_api.isEmpty());
        QCOMPARE(budget().value("body_bytes_limit").toDouble(), double(kRoom));
    }

    void cleanupTestCase()
    {
        if (m_backend.state() == QProcess::NotRunning)
            return;
        m_backend.terminate();
        QVERIFY(m_backend.waitForFinished(60000));
    }

    void bodiesWaitForRoomInTurn()
    {
        // Two bodies fit.
        std::vector<std::unique_ptr<Client>> in;
        for (int i = 0; i < 2; ++i) {
            in.push_back(announce(kBody));
            QVERIFY(in.back());
            QVERIFY2(letIn(*in.back()), "a body that fits was not let in");
        }
        QCOMPARE(budget().value("body_bytes_held").toDouble(), double(2 * kBody));
        // The next two wait, in turn; nothing of theirs is read.
        auto third = announce(kBody);
        QVERIFY(third);
        QTRY_COMPARE_WITH_TIMEOUT(budget().value("bodies_waiting").toInt(), 1, 20000);
        auto fourth = announce(kBody);
        QVERIFY(fourth);
        QTRY_COMPARE_WITH_TIMEOUT(budget().value("bodies_waiting").toInt(), 2, 20000);
        QVERIFY(!third->socket->waitForReadyRead(200));
        QVERIFY(!fourth->socket->waitForReadyRead(200));

        // A small body gets in meanwhile, and is answered.
        auto small = announce(1000, false);
        QVERIFY(small);
        QCOMPARE(finish(*small, 1000), 404);

        // The first answered: its room goes to the third, not yet to the fourth.
        QCOMPARE(finish(*in.at(0), kBody), 404);
        QVERIFY2(letIn(*third), "the first in line did not get the room");
        QTRY_COMPARE_WITH_TIMEOUT(budget().value("bodies_waiting").toInt(), 1, 20000);
        QVERIFY(!fourth->socket->waitForReadyRead(200));

        // The second client gives up: its room goes to the fourth.
        in.at(1)->socket->abort();
        QVERIFY2(letIn(*fourth), "the room of a client that went was not given on");
        QCOMPARE(finish(*third, kBody), 404);
        QCOMPARE(finish(*fourth, kBody), 404);
        QTRY_COMPARE_WITH_TIMEOUT(budget().value("body_bytes_held").toDouble(), 0.0, 20000);
        QCOMPARE(budget().value("bodies_waiting").toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHttpBodyRoom)
#include "tst_http_body_room.moc"
