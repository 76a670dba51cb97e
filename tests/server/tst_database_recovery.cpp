// The local backend with full connection pools when its PostgreSQL dies
// (kill -9) and the service starts it again: every pool holds many idle
// connections to the dead server, requests made meanwhile wait for the new
// one, and no request of any kind (REST, procedure, storage, account)
// fails.
// The backend runs as a process of its own here, with pools large enough to hold sixteen
// connections and more on each path.

#include "OwnBackend.h"
#include "ServerTestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

using servertest::Reply;

class TestDatabaseRecovery : public QObject
{
    Q_OBJECT

private:
    // Connections each path holds while its requests wait on a lock.
    static constexpr int kWarm = 18;
    // Requests of each kind after the database answers again.
    static constexpr int kAfter = 50;

    servertest::OwnBackend m_backend;
    QNetworkAccessManager m_net;
    // For requests side by side: a manager keeps at most six connections
    // to one server.
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_side;
    QString m_api;
    QByteArray m_anon, m_service, m_token;
    QString m_userId, m_object;


    QNetworkReply *send(const QByteArray &method, const QString &path, const QByteArray &body = {},
                        const servertest::Headers &headers = {}, const QByteArray &bearer = {},
                        QNetworkAccessManager *net = nullptr)
    {
        QNetworkRequest req(QUrl(m_api + path));
        req.setRawHeader("apikey", m_anon);
        req.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? m_token : bearer));
        if (!body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        return (net ? net : &m_net)->sendCustomRequest(req, method, body);
    }

    Reply call(const QByteArray &method, const QString &path, const QByteArray &body = {},
               const servertest::Headers &headers = {}, const QByteArray &bearer = {})
    {
        // Generous: a request may wait for the database to come back.
        return servertest::finish(send(method, path, body, headers, bearer), 120000);
    }

    // One request of each kind the test sends: a REST select, a procedure,
    // a stored object and the signed-in user.
    struct Kind
    {
        const char *name;
        QByteArray method;
        QString path;
        QByteArray body;
    };
    QList<Kind> kinds() const
    {
        return {
            {"rest", "GET", QStringLiteral("/rest/v1/shots?select=id&limit=5"), {}},
            {"rpc", "POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), R"({"p_email":"nobody@example.com"})"},
            {"storage", "GET", m_object, {}},
            {"account", "GET", QStringLiteral("/auth/v1/user"), {}},
        };
    }

    QStringList psqlArguments() const { return m_backend.psqlArguments(); }
    qint64 postmaster() const { return m_backend.postmaster(); }

    // Fills every pool: the tables the requests read are locked by a
    // session of the database's owner, and requests of each kind are kept
    // under way until at least kWarm connections of each path wait on the
    // lock; then the lock goes and every request answers. Each waiting
    // request holds a connection of its own, which its pool keeps after.
    void warmPools()
    {
        // After an earlier row's restart, the database answers again first.
        // (Waits bounded by the clock: each look is a pg_isready or psql
        // run of its own, which QTRY's count of 50 ms steps leaves out.)
        QVERIFY(QTest::qWaitFor([this] { return m_backend.databaseAnswers(); }, 90000));
        const QString waiting = QStringLiteral(
            "(select count(*) from pg_stat_activity where application_name = 'korvana-backend'"
            " and wait_event_type = 'Lock' and usename = '%1')");
        // The pipelined path and the request pool both log in as the
        // request user; the account service as the owner.
        const QString sql = QStringLiteral(
            "begin; lock table public.shots, storage.objects, auth.users in access exclusive mode;"
            " do $$ declare deadline timestamptz := clock_timestamp() + interval '60 seconds'; begin"
            " loop perform pg_stat_clear_snapshot();"
            " exit when %1 >= %3 and %2 >= %4;"
            " if clock_timestamp() > deadline then raise exception 'only % and % requests waited', %1, %2; end if;"
            " perform pg_sleep(0.02); end loop; end $$; commit;")
                                .arg(waiting.arg(QStringLiteral("authenticator")), waiting.arg(QStringLiteral("postgres")))
                                .arg(2 * kWarm)
                                .arg(kWarm);
        QProcess lock;
        lock.start(QStringLiteral("psql"), psqlArguments() + QStringList{QStringLiteral("-c"), sql});
        QVERIFY(lock.waitForStarted());

        // kWarm requests of each kind under way at all times (the REST
        // select and the stored object on the request user's two paths, the
        // signed-in user on the owner's), until the lock holder has seen
        // them wait.
        struct Load
        {
            int inFlight = 0;
            int failed = 0;
            bool stop = false;
            QStringList failures;
        };
        auto load = std::make_shared<Load>();
        const auto stop = qScopeGuard([load] { load->stop = true; });
        while (m_side.size() < size_t(kWarm))
            m_side.push_back(std::make_unique<QNetworkAccessManager>());
        std::function<void(Kind, int)> keep = [this, load, &keep](Kind kind, int lane) {
            QNetworkReply *reply = send(kind.method, kind.path, kind.body, {}, {}, m_side.at(size_t(lane)).get());
            ++load->inFlight;
            connect(reply, &QNetworkReply::finished, this, [reply, load, kind, lane, keepOn = keep] {
                reply->deleteLater();
                --load->inFlight;
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status != 200) {
                    ++load->failed;
                    load->failures.append(QStringLiteral("%1: %2 %3").arg(kind.name).arg(status).arg(
                        QString::fromUtf8(reply->readAll().left(200))));
                }
                if (!load->stop)
                    keepOn(kind, lane);
            });
        };
        const QList<Kind> all = kinds();
        for (int i = 0; i < kWarm + 2; ++i) {
            keep(all.at(0), i % kWarm);
            keep(all.at(2), i % kWarm);
            keep(all.at(3), i % kWarm);
        }
        QTRY_VERIFY_WITH_TIMEOUT(lock.state() == QProcess::NotRunning, 120000);
        QVERIFY2(lock.exitStatus() == QProcess::NormalExit && lock.exitCode() == 0,
                 lock.readAllStandardError().constData());
        load->stop = true;
        QTRY_COMPARE_WITH_TIMEOUT(load->inFlight, 0, 60000);
        QVERIFY2(load->failed == 0, qPrintable(load->failures.join(u'\n')));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!servertest::OwnBackend::available())
            QSKIP("no backend binary or PostgreSQL");
        // Pools larger than the defaults, kept by the script's config step:
        // one I/O thread with its pipelined connections, room in the request
        // pool, the account service's pool (half of it) and the workers.
        QString error;
        QVERIFY2(m_backend.start(QJsonObject{
                                       {"io_threads", 2},
                                       {"worker_threads", 6 * kWarm},
                                       {"database", QJsonObject{{"pool_size", 2 * kWarm + 4},
                                                                {"async_connections_per_thread", kWarm + 4},
                                                                // longer than any restart here takes
                                                                {"reconnect_wait_ms", 120000},
                                                                {"request_timeout_ms", 120000}}},
                                   },
                                 &error),
                 qPrintable(error));
        m_api = m_backend.api();
        m_anon = m_backend.anon();
        m_service = m_backend.service();
        QVERIFY(!m_api.isEmpty());

        const QString email = QStringLiteral("recovery-%1@example.com").arg(servertest::newId().left(8));
        const QJsonObject session = servertest::signUpByMailbox(
            email, m_service, [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                return call(method, path, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact),
                            {}, bearer.isEmpty() ? m_anon : bearer);
            });
        m_token = session.value("access_token").toString().toLatin1();
        m_userId = session.value("user").toObject().value("id").toString();
        QVERIFY(!m_token.isEmpty());
        m_object = QStringLiteral("/storage/v1/object/avatars/%1/recovery.png").arg(m_userId);
        const Reply r = call("POST", m_object, "pixels", {{"Content-Type", "image/png"}, {"x-upsert", "true"}});
        QVERIFY2(r.status == 200, r.body.constData());
    }

    void requestOutlivesItsConnections_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("table");
        QTest::newRow("rest") << 0 << QStringLiteral("public.shots");
        QTest::newRow("rpc") << 1 << QStringLiteral("auth.users");
        QTest::newRow("storage") << 2 << QStringLiteral("storage.objects");
        QTest::newRow("account") << 3 << QStringLiteral("auth.users");
    }

    void requestOutlivesItsConnections()
    {
        // A reading request whose connection the server ends under it (here
        // by pg_terminate_backend while it waits on a lock), three times
        // over, each time on the new connection it went on to: it runs
        // again each time and answers.
        QFETCH(int, kind);
        QFETCH(QString, table);
        const Kind k = kinds().at(kind);

        QProcess holder;
        holder.start(QStringLiteral("psql"), psqlArguments());
        QVERIFY(holder.waitForStarted());
        const auto finishHolder = qScopeGuard([&holder] {
            if (holder.state() != QProcess::NotRunning) {
                holder.kill();
                holder.waitForFinished();
            }
        });
        holder.write(QStringLiteral("begin; lock table %1 in access exclusive mode;\n").arg(table).toUtf8());
        const auto locked = [this, &table] {
            QProcess check;
            check.start(QStringLiteral("psql"),
                        psqlArguments() + QStringList{QStringLiteral("-tAc"),
                                                      QStringLiteral("select count(*) from pg_locks where granted"
                                                                     " and mode = 'AccessExclusiveLock' and relation = '%1'::regclass")
                                                          .arg(table)});
            return check.waitForFinished(10000) && check.readAllStandardOutput().trimmed() == "1";
        };
        QVERIFY(QTest::qWaitFor(locked, 30000));

        QNetworkReply *reply = send(k.method, k.path, k.body);
        holder.write("do $$ declare deadline timestamptz := clock_timestamp() + interval '20 seconds';"
                     " gone int[] := '{}'; victim int; begin"
                     " loop perform pg_stat_clear_snapshot();"
                     " select pid into victim from pg_stat_activity where application_name = 'korvana-backend'"
                     " and wait_event_type = 'Lock' and not (pid = any(gone)) limit 1;"
                     " if victim is not null then perform pg_terminate_backend(victim); gone := gone || victim; end if;"
                     " exit when cardinality(gone) >= 3;"
                     " if clock_timestamp() > deadline then raise exception 'ended % connections', cardinality(gone); end if;"
                     " perform pg_sleep(0.02); end loop; end $$;\n"
                     "commit;\n\\q\n");
        holder.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(holder.state() == QProcess::NotRunning, 90000);
        const Reply r = servertest::finish(reply, 120000);
        QVERIFY2(r.status == 200, qPrintable(QStringLiteral("%1 %2").arg(r.status).arg(QString::fromUtf8(r.body.left(300)))));
        // (It waited on the lock each time.)
        QVERIFY2(holder.exitStatus() == QProcess::NormalExit && holder.exitCode() == 0,
                 holder.readAllStandardError().constData());
    }

    void everyRequestSucceedsAcrossTheRestart_data()
    {
        QTest::addColumn<bool>("everyProcess");
        QTest::newRow("the postmaster killed") << false;
        QTest::newRow("every server process killed") << true;
    }

    void everyRequestSucceedsAcrossTheRestart()
    {
        QFETCH(bool, everyProcess);
        warmPools();
        if (QTest::currentTestFailed())
            return;

        const qint64 pid = postmaster();
        QVERIFY(pid > 0);
        QList<qint64> victims{pid};
        if (everyProcess)
            victims += pgprocesses::childrenOf(pid);
        for (qint64 victim : std::as_const(victims))
            ::kill(pid_t(victim), SIGKILL);

        // Straight on, without a look at the database: the callers know
        // nothing of the restart. The first requests wait while the service
        // starts PostgreSQL again, and from the first answer on every
        // request of every kind succeeds, none on a connection to the dead
        // server.
        int failed = 0;
        QStringList failures;
        const QList<Kind> all = kinds();
        for (int i = 0; i < kAfter; ++i) {
            for (const Kind &kind : all) {
                const Reply r = call(kind.method, kind.path, kind.body);
                if (r.status != 200) {
                    ++failed;
                    failures.append(QStringLiteral("%1 #%2: %3 %4")
                                        .arg(QLatin1String(kind.name))
                                        .arg(i)
                                        .arg(r.status)
                                        .arg(QString::fromUtf8(r.body.left(200))));
                }
            }
        }
        QVERIFY2(failed == 0, qPrintable(QStringLiteral("%1 of %2 failed:\n").arg(failed).arg(kAfter * all.size())
                                         + failures.mid(0, 20).join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseRecovery)
#include "tst_database_recovery.moc"
