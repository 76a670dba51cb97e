// The local backend as a process of its own (scripts/backend with a private
// data folder): where its files go and who may read them, the development
// mailbox for people, the limit on anonymous account look-ups, a restart
// of PostgreSQL under the running service, and PostgreSQL killed (kill -9)
// during a burst of inserts: the service starts it again by itself; and the
// test fixture's script, which stops a backend only in its own folder.

#include "PostgresProcesses.h"
#include "ServerTestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

#include <csignal>
#include <sys/stat.h>

using servertest::Reply;

namespace {

// Yields the permission bits alone: a regular file with st_mode 0100600 gives 0100600 & 0777 =
// 0600. stat follows symbolic links, so the mode is that of the target. A path that cannot be
// examined gives -1, which equals no real mode, so a missing file fails the comparisons in
// filesArePrivate.
int modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

} // namespace

// One backend serves the whole class. Qt Test runs the slots in the order they are declared, and
// some depend on that: survivesDatabaseRestart downloads the picture filesArePrivate uploaded, and
// fixtureScriptStopsItsOwnBackend ends the process the others need. A new test belongs before that
// last one.
class TestBackendProcess : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir; // mode 700: the data folder inside is out of other users' reach
    // Started through a shell that replaces itself by exec, so processId() is the script's process
    // and not a shell waiting in front of it. The fixture tests write this number into
    // backend.pid.
    QProcess m_backend;
    QNetworkAccessManager m_net;
    // Base URL, known only once the backend has written env.json, because it is started with
    // --port 0. Request paths are appended as they are, so each begins with a slash.
    QString m_api;
    // The first is sent in the apikey header of ordinary requests; the second is a bearer value,
    // used to read mailboxes and to call without the anonymous limit.
    QByteArray m_anon, m_service;
    // Access token of the one account signed up in initTestCase; passing it as bearer makes a
    // request a signed-in one.
    QByteArray m_token;
    // Id of that account, used as the first folder of the object names under avatars.
    QString m_userId;

    // Only named here and passed to the backend, never created by the test, so the mode 0700 that
    // filesArePrivate finds on it does not come from this class.
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    // Empty when the variable is not set; initTestCase then skips the tests, since the scripts
    // could not be found.
    QString sourceDir() const { return qEnvironmentVariable("KORVANA_SOURCE_DIR"); }

    // Sends one request and hands back its finished reply. Empty arguments leave their header out:
    // no bearer means no Authorization, no body means no Content-Type. With apiKey false and no
    // bearer the request carries no credentials at all, as the mailbox page test needs.
    Reply call(const QByteArray &method, const QString &path, const QByteArray &body = {}, const QByteArray &bearer = {},
               const servertest::Headers &headers = {}, bool apiKey = true)
    {
        QNetworkRequest req(QUrl(m_api + path));
        if (apiKey)
            req.setRawHeader("apikey", m_anon);
        if (!bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + bearer);
        if (!body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Set last so that a caller's header replaces a default: an upload passing Content-Type
        // image/png overrides the application/json set for its body just above.
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        return servertest::finish(m_net.sendCustomRequest(req, method, body));
    }

    // A place outside the data folder that must stay unused; the tests only check that it does not
    // exist. The name depends on the absolute data path alone: the first 12 of the 40 hex digits
    // of its SHA-1, so one folder always maps to the same name.
    QString legacyClusterBase() const
    {
        const QByteArray hash = QCryptographicHash::hash(QDir(data()).absolutePath().toUtf8(), QCryptographicHash::Sha1).toHex();
        return QStringLiteral("/var/tmp/korvana-pg-") + QString::fromLatin1(hash.left(12));
    }

    // The running postmaster of the backend's cluster (0 when none).
    qint64 postmaster() const
    {
        // Looked up afresh on each call, so a pid saved before a restart or kill can be compared
        // with the present one.
        return pgprocesses::postmasterOf(data() + QStringLiteral("/pg"));
    }

    // Runs pg_ctl by way of the backend script, for this data folder; what follows "--" is the
    // pg_ctl command itself. A script that cannot start or takes over 60 seconds gives -1, so
    // comparing the result with 0 catches that as well as a failing command.
    int pgCtl(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("/bin/bash"),
                QStringList{sourceDir() + QStringLiteral("/scripts/backend"), QStringLiteral("pg-ctl"), QStringLiteral("--data"),
                            data(), QStringLiteral("--")} + args);
        if (!p.waitForFinished(60000))
            return -1;
        return p.exitCode();
    }

    // As in pgCtl, -1 stands for a script that did not start or did not end in time, distinct from
    // an exit code of its own.
    int fixtureScript(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("/bin/bash"), QStringList{sourceDir() + QStringLiteral("/scripts/backend-fixture")} + args);
        if (!p.waitForFinished(60000))
            return -1;
        return p.exitCode();
    }

private Q_SLOTS:
    // Starts the backend on an empty data folder, waits for the file that tells its address and
    // keys, and signs up the account the other tests use. A skip or failure here keeps the test
    // functions from running.
    void initTestCase()
    {
        const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../server/korvana-backend");
        // Missing prerequisites skip the tests instead of failing them, so the suite can run on a
        // machine without PostgreSQL 15 or a built backend.
        if (!QFileInfo(bin).isExecutable() || !QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/15/bin/initdb"))
            || sourceDir().isEmpty())
            QSKIP("no backend binary or PostgreSQL");
        QVERIFY(m_dir.isValid());
        // setProcessEnvironment replaces the whole environment, so the copy starts from the
        // system's; with only the new variable the script would lose PATH and the rest.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVANA_BACKEND_BIN"), QFileInfo(bin).absoluteFilePath());
        m_backend.setProcessEnvironment(env);
        // Both output channels go to one file, which needs no reader while the tests run and
        // supplies the error text if the start fails.
        m_backend.setProcessChannelMode(QProcess::MergedChannels);
        m_backend.setStandardOutputFile(m_dir.filePath(QStringLiteral("backend.log")));
        // The mailbox lines go to descriptor 3, here a file.
        m_backend.start(QStringLiteral("/bin/bash"),
                        {QStringLiteral("-c"),
                         QStringLiteral("exec \"$0\" --data \"$1\" --port 0 --env-json \"$2\" --mailbox-fd 3 3>>\"$3\""),
                         sourceDir() + QStringLiteral("/scripts/backend"), data(), m_dir.filePath(QStringLiteral("env.json")),
                         m_dir.filePath(QStringLiteral("mailbox.txt"))});
        QVERIFY(m_backend.waitForStarted());
        const QString envPath = m_dir.filePath(QStringLiteral("env.json"));
        // A non-empty env.json is the sign of readiness. The other half of the condition ends the
        // wait at once when the process dies, instead of after three minutes. QFileInfo caches
        // what it reads, so a new one is made on every check.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(envPath).size() > 0 || m_backend.state() == QProcess::NotRunning, 180000);
        if (m_backend.state() != QProcess::Running) {
            QFile log(m_dir.filePath(QStringLiteral("backend.log")));
            log.open(QIODevice::ReadOnly);
            QFAIL(qPrintable(QStringLiteral("the backend did not start:\n") + QString::fromUtf8(log.readAll().right(4000))));
        }
        QFile f(envPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Unreadable JSON or a missing field turns into an empty string here rather than an error,
        // hence the check of m_api below.
        const QJsonObject e = QJsonDocument::fromJson(f.readAll()).object();
        m_api = e.value("api").toString();
        m_anon = e.value("anon").toString().toLatin1();
        m_service = e.value("service_key").toString().toLatin1();
        QVERIFY(!m_api.isEmpty());

        const QString email = QStringLiteral("process-%1@example.com").arg(servertest::newId().left(8));
        const QJsonObject session = servertest::signUpByMailbox(
            email, m_service, [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                // The helper speaks in JSON objects; an empty one becomes no body at all, not
                // "{}", so that call() adds no Content-Type to it.
                return call(method, path, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), bearer);
            });
        m_token = session.value("access_token").toString().toLatin1();
        m_userId = session.value("user").toObject().value("id").toString();
        QVERIFY(!m_token.isEmpty());
    }

    // Returns early when the backend never started or the last test has already stopped it. The
    // checks below therefore count when it is still running, for example when only some of the
    // tests were selected.
    void cleanupTestCase()
    {
        if (m_backend.state() == QProcess::NotRunning)
            return;
        // Sends SIGTERM, which lets the service shut down in order; the minute allowed includes
        // stopping PostgreSQL.
        m_backend.terminate();
        QVERIFY(m_backend.waitForFinished(60000));
        // The cluster stopped with the service, and nothing was left outside
        // the data folder.
        QVERIFY(!QFileInfo::exists(data() + QStringLiteral("/pg/postmaster.pid")));
        QVERIFY(!QFileInfo::exists(legacyClusterBase()));
    }

    // PG_VERSION is written by initdb at the top of a cluster, so finding it under data/pg shows
    // that the cluster really was created there.
    void everythingInTheDataFolder()
    {
        QVERIFY(QFileInfo::exists(data() + QStringLiteral("/pg/PG_VERSION")));
        QVERIFY(!QFileInfo::exists(legacyClusterBase()));
    }

    // Uploads an object first so that there is a stored file to examine. The picture stays in
    // place, and survivesDatabaseRestart reads it again.
    void filesArePrivate()
    {
        const QString key = m_userId + QStringLiteral("/private.png");
        const Reply r = call("POST", QStringLiteral("/storage/v1/object/avatars/") + key, "secret pixels", m_token,
                             {{"Content-Type", "image/png"}, {"x-upsert", "true"}});
        QCOMPARE(r.status, 200);
        const QString objects = data() + QStringLiteral("/files/storage/objects");
        // The stored file is named by the Id in the reply, not by the key in the URL.
        const QString file = objects + QLatin1Char('/') + r.json.value("Id").toString();
        QVERIFY(QFileInfo::exists(file));
        // The comparisons are exact: one extra bit for group or others, such as 0640 instead of
        // 0600, fails.
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(modeOf(objects), 0700);
        QCOMPARE(modeOf(data() + QStringLiteral("/files/storage")), 0700);
        QCOMPARE(modeOf(data() + QStringLiteral("/files")), 0700);
        QCOMPARE(modeOf(data()), 0700);
        QCOMPARE(modeOf(data() + QStringLiteral("/postgres.log")), 0600);
        QCOMPARE(modeOf(data() + QStringLiteral("/config.json")), 0600);
    }

    // The test fixture's script, given a folder whose pid files were copied
    // from this backend's (a build folder copied from another checkout),
    // stops nothing: neither the service nor its PostgreSQL.
    void fixtureScriptLeavesOthersBackend()
    {
        QTemporaryDir copy;
        QVERIFY(copy.isValid());
        QVERIFY(QDir().mkpath(copy.filePath(QStringLiteral("data/pg"))));
        // Kept to show at the end that the same postmaster is still running, not a new one started
        // in its place.
        const qint64 pm = postmaster();
        QVERIFY(pm > 0);
        // The copied postmaster.pid names a live process, yet the data folder recorded in it is
        // the original's, not the copy's. A script trusting the pid alone would stop the wrong
        // server.
        for (const char *name : {"postmaster.pid", "PG_VERSION"})
            QVERIFY(QFile::copy(data() + QStringLiteral("/pg/") + QLatin1String(name),
                                copy.filePath(QStringLiteral("data/pg/")) + QLatin1String(name)));
        QFile pid(copy.filePath(QStringLiteral("backend.pid")));
        QVERIFY(pid.open(QIODevice::WriteOnly));
        pid.write(QByteArray::number(m_backend.processId()) + '\n');
        pid.close();

        // Finding nothing of its own to stop still counts as success for the script, so the proof
        // lies in the checks that follow.
        QCOMPARE(fixtureScript({QStringLiteral("stop"), copy.path()}), 0);
        QCOMPARE(m_backend.state(), QProcess::Running);
        QCOMPARE(postmaster(), pm);
        // Goes further than the process checks: the service must still answer and accept the
        // token.
        const Reply r = call("GET", QStringLiteral("/auth/v1/user"), {}, m_token);
        QVERIFY2(r.status == 200, r.body.constData());
    }

    // Follows one sign-in code to the places it appears: the mailbox read with the service key,
    // the line on descriptor 3 and the HTML page. The address is new on each run, so a match
    // cannot stem from an older message.
    void mailboxForPeople()
    {
        const QString email = QStringLiteral("person-%1@example.com").arg(servertest::newId().left(8));
        Reply r = call("POST", QStringLiteral("/auth/v1/otp"), QJsonDocument(QJsonObject{{"email", email}}).toJson());
        QCOMPARE(r.status, 200);
        r = call("GET", servertest::mailboxPath(email), {}, m_service);
        // An empty mailbox gives an empty string here, which the length check turns into a
        // failure.
        const QString code = r.array.at(0).toObject().value("code").toString();
        QCOMPARE(code.size(), 6);

        // The line printed for the person who runs the backend.
        QFile lines(m_dir.filePath(QStringLiteral("mailbox.txt")));
        // The backend writes this file from another process, so the line may come after the HTTP
        // reply. Each check goes back to the start and reads the whole file again.
        QTRY_VERIFY_WITH_TIMEOUT((lines.open(QIODevice::ReadOnly), lines.seek(0), lines.readAll().contains(
                                     "mailbox: " + email.toUtf8() + "  signup  code " + code.toUtf8())),
                                 10000);
        lines.close();

        // The page on this machine, without any key.
        r = call("GET", QStringLiteral("/__dev/mailbox"), {}, {}, {}, false);
        QCOMPARE(r.status, 200);
        QVERIFY(r.headers.value("content-type").startsWith("text/html"));
        QVERIFY(r.body.contains(email.toUtf8()));
        QVERIFY(r.body.contains(code.toUtf8()));
        // With default-src 'none' a browser loads nothing for the page beyond what another
        // directive of the policy permits.
        QVERIFY(r.headers.value("content-security-policy").contains("default-src 'none'"));
        // Not for a page that only claims to be this machine (another site's
        // name pointing here), nor for a key other than the service key.
        r = call("GET", QStringLiteral("/__dev/mailbox"), {}, {}, {{"Host", "evil.example"}}, false);
        // The connection still goes to the same loopback address; only the Host header differs, so
        // the refusal must rest on that name.
        QCOMPARE(r.status, 401);
        r = call("GET", QStringLiteral("/__dev/mailbox"), {}, m_anon, {}, false);
        QCOMPARE(r.status, 401);
    }

    // Sends 40 look-ups in a row without a bearer: the first 30 are allowed and the other 10 get
    // 429. Any other status is counted in neither number, so it fails the totals too. Later tests
    // call the same function with m_token and so do not depend on the allowance used up here.
    void anonymousLookupsThrottled()
    {
        const QByteArray body = R"({"p_email":"nobody@example.com"})";
        int ok = 0, limited = 0;
        for (int i = 0; i < 40; ++i) {
            const Reply r = call("POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), body);
            if (r.status == 200)
                ++ok;
            else if (r.status == 429)
                ++limited;
        }
        QCOMPARE(ok, 30);
        QCOMPARE(limited, 10);
        // A signed-in caller and the service key are not limited this way.
        QCOMPARE(call("POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), body, m_token).status, 200);
        QCOMPARE(call("POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), body, m_service).status, 200);

        // The limit is per client address: another loopback address still
        // gets answers.
        QTcpSocket socket;
        // Binding before connecting sets the source address the server sees; port 0 lets the
        // system choose one. QNetworkAccessManager offers no such choice, which is why this
        // request is written by hand.
        QVERIFY(socket.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        const QUrl api(m_api);
        socket.connectToHost(api.host(), quint16(api.port()));
        QVERIFY(socket.waitForConnected(5000));
        // Connection: close makes the server end the connection after its answer, so the end can
        // be recognised without parsing lengths. Content-Length must match the body exactly, here
        // 32 bytes.
        socket.write("POST /rest/v1/rpc/email_signup_status HTTP/1.1\r\nHost: x\r\nConnection: close\r\napikey: " + m_anon
                     + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                     + body);
        QByteArray answer;
        // Collects data on each check while waiting for the close; the read after it picks up
        // whatever arrived together with the close.
        QTRY_COMPARE_WITH_TIMEOUT((answer += socket.readAll(), socket.state()), QAbstractSocket::UnconnectedState, 10000);
        answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    }

    void survivesDatabaseRestart()
    {
        // Put several connections into the pool, restart PostgreSQL under
        // the service, and ask again: every answer is a good one.
        QList<QTcpSocket *> sockets;
        const QUrl api(m_api);
        // All ten requests are sent before any answer is read, so they overlap. One after the
        // other they could all be served by a single database connection.
        for (int i = 0; i < 10; ++i) {
            auto *s = new QTcpSocket(this);
            s->connectToHost(api.host(), quint16(api.port()));
            QVERIFY(s->waitForConnected(5000));
            s->write("GET /rest/v1/shots?select=id HTTP/1.1\r\nHost: x\r\nConnection: close\r\napikey: " + m_anon
                     + "\r\nAuthorization: Bearer " + m_token + "\r\n\r\n");
            sockets.append(s);
        }
        // A closed QTcpSocket keeps its unread data, so the answer can be read after the
        // disconnect.
        for (QTcpSocket *s : sockets) {
            QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, 10000);
            QVERIFY(s->readAll().startsWith("HTTP/1.1 200"));
            s->deleteLater();
        }

        // The fast mode ends open sessions without waiting for clients to leave, which cuts the
        // service's pooled connections. With -w the command returns only after the server is up
        // again, so the requests below may expect success at once.
        QCOMPARE(pgCtl({QStringLiteral("restart"), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w")}), 0);

        // Several rounds, because a single request might happen to get a fresh connection while a
        // dead one still waits in the pool. That makes 30 requests over three APIs, with no retry
        // on this side.
        for (int i = 0; i < 10; ++i) {
            Reply r = call("GET", QStringLiteral("/rest/v1/shots?select=id"), {}, m_token);
            QVERIFY2(r.status == 200, r.body.constData());
            r = call("GET", QStringLiteral("/auth/v1/user"), {}, m_token);
            QVERIFY2(r.status == 200, r.body.constData());
            r = call("GET", QStringLiteral("/storage/v1/object/avatars/%1/private.png").arg(m_userId), {}, m_token);
            QVERIFY2(r.status == 200, r.body.constData());
        }
    }

    // The strings choose the branch in the test: "restart" goes through pg_ctl, the others use
    // SIGKILL, and "all" adds the postmaster's children.
    void everyRequestSucceedsOnceTheDatabaseAnswers_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("immediate restart") << QStringLiteral("restart");
        QTest::newRow("postmaster killed") << QStringLiteral("postmaster");
        QTest::newRow("every server process killed") << QStringLiteral("all");
    }

    void everyRequestSucceedsOnceTheDatabaseAnswers()
    {
        // Connections of every kind in the pools, then PostgreSQL goes away
        // under the service and comes back (by pg_ctl, or started again by
        // the service after kill -9). From the moment it accepts connections
        // again, sequential requests of the REST, procedure and account APIs
        // all succeed: none lands on a connection of the old server.
        QFETCH(QString, fault);
        QList<QTcpSocket *> sockets;
        const QUrl api(m_api);
        for (int i = 0; i < 12; ++i) {
            auto *s = new QTcpSocket(this);
            s->connectToHost(api.host(), quint16(api.port()));
            QVERIFY(s->waitForConnected(5000));
            // Odd numbers ask the account API and even ones the REST API, six of each, so that
            // both have used connections before the fault.
            s->write((i % 2 ? "GET /auth/v1/user" : "GET /rest/v1/shots?select=id") + QByteArray(" HTTP/1.1\r\nHost: x\r\n")
                     + "Connection: close\r\napikey: " + m_anon + "\r\nAuthorization: Bearer " + m_token + "\r\n\r\n");
            sockets.append(s);
        }
        for (QTcpSocket *s : sockets) {
            QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, 10000);
            QVERIFY(s->readAll().startsWith("HTTP/1.1 200"));
            s->deleteLater();
        }

        const qint64 pid = postmaster();
        QVERIFY(pid > 0);
        if (fault == QLatin1String("restart")) {
            // The immediate mode quits without a clean shutdown, so the next start goes through
            // crash recovery.
            QCOMPARE(pgCtl({QStringLiteral("restart"), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w")}), 0);
        } else {
            // The children are listed while their parent is alive, since afterwards they would no
            // longer be found under its pid. The postmaster is first in the list and dies first,
            // so it cannot react to the loss of its children.
            QList<qint64> victims{pid};
            if (fault == QLatin1String("all"))
                victims += pgprocesses::childrenOf(pid);
            for (qint64 victim : std::as_const(victims))
                ::kill(pid_t(victim), SIGKILL);
        }
        // pg_isready exits with 0 only when the server accepts connections, not while it is still
        // starting or recovering. A folder given to -h means the Unix socket in it, and the port
        // is part of the socket's name.
        const auto answers = [this] {
            QProcess ready;
            ready.start(QStringLiteral("/usr/lib/postgresql/15/bin/pg_isready"),
                        {QStringLiteral("-q"), QStringLiteral("-h"), data() + QStringLiteral("/run"), QStringLiteral("-p"),
                         QStringLiteral("5432")});
            return ready.waitForFinished(10000) && ready.exitCode() == 0;
        };
        // The pid must be a new one, so the old server cannot satisfy the wait. The order matters
        // as well: pg_isready is run only once a new postmaster exists.
        QTRY_VERIFY_WITH_TIMEOUT(postmaster() > 0 && postmaster() != pid && answers(), 60000);

        // Failures are collected instead of ending the test at the first, so the message shows the
        // status and start of every bad reply among the 36. The braces of the array evaluate the
        // three calls in order, one after the other.
        int failed = 0;
        QStringList failures;
        for (int i = 0; i < 12; ++i) {
            const Reply replies[] = {
                call("GET", QStringLiteral("/rest/v1/shots?select=id"), {}, m_token),
                call("POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), R"({"p_email":"nobody@example.com"})", m_token),
                call("GET", QStringLiteral("/auth/v1/user"), {}, m_token),
            };
            for (const Reply &r : replies) {
                if (r.status != 200) {
                    ++failed;
                    failures.append(QString::number(r.status) + u' ' + QString::fromUtf8(r.body.left(200)));
                }
            }
        }
        QVERIFY2(failed == 0, qPrintable(failures.join(u'\n')));
    }

    // false kills the postmaster alone, leaving its children to notice by themselves; true kills
    // them along with it.
    void survivesDatabaseKill_data()
    {
        QTest::addColumn<bool>("everyProcess");
        QTest::newRow("the postmaster") << false;
        QTest::newRow("every server process") << true;
    }

    void survivesDatabaseKill()
    {
        // A burst of inserts, PostgreSQL killed with SIGKILL in the middle of
        // it, and the burst going on: the service starts the database again
        // by itself (with crash recovery), every insert it acknowledged is
        // there afterwards, and requests succeed again within seconds.
        QFETCH(bool, everyProcess);
        const qint64 servicePid = m_backend.processId();
        // A new project for each data row, so the query at the end returns only the inserts of
        // this burst.
        const QString project = servertest::newId();
        Reply r = call("POST", QStringLiteral("/rest/v1/projects"),
                       QJsonDocument(QJsonObject{{"id", project}, {"name", "Killed database"}}).toJson(), m_token);
        QCOMPARE(r.status, 201);
        // Read back after the recovery. Both data rows use this same name, which is why the upload
        // asks to replace an existing object.
        const QString object = QStringLiteral("/storage/v1/object/avatars/%1/kill.png").arg(m_userId);
        r = call("POST", object, "pixels", m_token, {{"Content-Type", "image/png"}, {"x-upsert", "true"}});
        QCOMPARE(r.status, 200);

        // Shared with the replies' handlers, which may outlive a failed check.
        struct Burst
        {
            bool stop = false;
            // Counts requests without an answer and also retries waiting on their timer, so 0
            // means that nothing of the burst is pending.
            int inFlight = 0;
            // Last number handed out; it goes into both the order and the shot_number of a row: 1,
            // 2, 3 and so on.
            int order = 0;
            // Ids of the inserts answered with 201; each must be found in the database at the end.
            QStringList acknowledged;
            int ackedAfterKill = 0;
            // Any result other than 201, including status 0 when no HTTP answer came at all.
            int failed = 0;
            QElapsedTimer sinceKill; // valid once PostgreSQL was killed
            qint64 firstRefusalMs = -1; // an insert under way at the kill, say
            qint64 backMs = -1;         // the first insert sent after the kill acknowledged
            // Sends one insert, whose reply handler calls it again, so each call from outside
            // starts a chain that runs until stop is set.
            std::function<void()> send;
        };
        auto shared = std::make_shared<Burst>();
        Burst &burst = *shared;
        // Runs on every way out, including the early return of a failed check. Handlers that fire
        // later still own the Burst but find stop set and start nothing new.
        const auto stopBurst = qScopeGuard([shared] {
            shared->stop = true;
            shared->send = nullptr;
        });
        // The function is stored inside the Burst it uses. A shared pointer captured in it would
        // make the object own itself and never be freed; the reply handlers may hold one, since
        // they go away with their replies.
        std::weak_ptr<Burst> weak = shared;
        burst.send = [this, weak, project] {
            auto b = weak.lock();
            if (!b || b->stop)
                return;
            const QString id = servertest::newId();
            QNetworkRequest req(QUrl(m_api + QStringLiteral("/rest/v1/shots")));
            req.setRawHeader("apikey", m_anon);
            req.setRawHeader("Authorization", "Bearer " + m_token);
            req.setRawHeader("Prefer", "return=minimal");
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            ++b->order;
            const QByteArray body = QJsonDocument(QJsonObject{{"id", id}, {"project_id", project}, {"order", b->order},
                                                              {"shot_number", QString::number(b->order)}})
                                        .toJson(QJsonDocument::Compact);
            QNetworkReply *reply = m_net.post(req, body);
            ++b->inFlight;
            // Recorded when the insert is sent. One sent 5 ms before the kill and acknowledged 3
            // ms after it raises ackedAfterKill but leaves backMs at -1, as it does not prove that
            // the database came back.
            const bool afterKill = b->sinceKill.isValid();
            connect(reply, &QNetworkReply::finished, this, [this, b, reply, id, afterKill] {
                reply->deleteLater();
                --b->inFlight;
                // Without an HTTP answer the attribute is missing and the status becomes 0, which
                // counts as a failure.
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status == 201) {
                    b->acknowledged.append(id);
                    if (b->sinceKill.isValid()) {
                        // (Requests made while the database is away wait
                        // for it rather than fail.)
                        if (afterKill && b->backMs < 0)
                            b->backMs = b->sinceKill.elapsed();
                        ++b->ackedAfterKill;
                    }
                } else {
                    ++b->failed;
                    if (b->sinceKill.isValid() && b->firstRefusalMs < 0)
                        b->firstRefusalMs = b->sinceKill.elapsed();
                }
                // Comes after the bookkeeping, so an insert acknowledged after the stop is still
                // recorded and later looked for.
                if (b->stop || !b->send)
                    return;
                if (status == 201) {
                    b->send();
                    return;
                }
                // While the database is down, do not hammer the service.
                ++b->inFlight;
                // The waiting retry was counted in inFlight just above and is taken off when the
                // timer fires, so the final wait for 0 also covers these pauses.
                QTimer::singleShot(20, this, [b] {
                    --b->inFlight;
                    if (!b->stop && b->send)
                        b->send();
                });
            });
        };
        // Eight chains run side by side, which keeps several inserts under way at the moment of
        // the kill.
        for (int i = 0; i < 8; ++i)
            burst.send();
        QTRY_VERIFY_WITH_TIMEOUT(burst.acknowledged.size() >= 80, 60000);

        const qint64 pid = postmaster();
        QVERIFY(pid > 0);
        QList<qint64> victims{pid};
        if (everyProcess)
            victims += pgprocesses::childrenOf(pid);
        // Starting the timer also marks the time after the kill for the handlers, through
        // isValid(). No event loop runs between this line and the signals, so no reply is handled
        // in between.
        burst.sinceKill.start();
        for (qint64 victim : std::as_const(victims))
            ::kill(pid_t(victim), SIGKILL);

        // Asks for an insert sent after the kill to succeed and for 80 acknowledgements since, so
        // the burst has to resume and not merely finish what was under way.
        QTRY_VERIFY_WITH_TIMEOUT(burst.backMs >= 0 && burst.ackedAfterKill >= 80, 60000);
        burst.stop = true;
        // Replies still under way can add to acknowledged, so the list is complete only when this
        // reaches 0.
        QTRY_COMPARE_WITH_TIMEOUT(burst.inFlight, 0, 30000);
        qInfo("inserts refused from %lld ms after the kill, acknowledged again from %lld ms; %d refused",
              burst.firstRefusalMs, burst.backMs, burst.failed);

        // The same service answered throughout, on a new PostgreSQL.
        QCOMPARE(m_backend.state(), QProcess::Running);
        // An unchanged pid shows that the service itself lived through the kill and was not
        // restarted.
        QCOMPARE(m_backend.processId(), servicePid);
        QVERIFY(postmaster() > 0);
        QVERIFY(postmaster() != pid);

        // Every acknowledged insert is there.
        r = call("GET", QStringLiteral("/rest/v1/shots?select=id&project_id=eq.%1").arg(project), {}, m_token);
        QCOMPARE(r.status, 200);
        QSet<QString> stored;
        for (const QJsonValue &row : std::as_const(r.array))
            stored.insert(row.toObject().value("id").toString());
        // Checked in one direction only: the table may hold more rows than were acknowledged,
        // because an insert can be committed and its answer lost in the crash.
        for (const QString &id : std::as_const(burst.acknowledged))
            QVERIFY2(stored.contains(id), qPrintable(QStringLiteral("acknowledged insert %1 is lost").arg(id)));

        // Every part of the service reaches the database again.
        for (int i = 0; i < 5; ++i) {
            r = call("GET", QStringLiteral("/auth/v1/user"), {}, m_token);
            QVERIFY2(r.status == 200, r.body.constData());
            r = call("POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), R"({"p_email":"nobody@example.com"})", m_token);
            QVERIFY2(r.status == 200, r.body.constData());
            r = call("GET", object, {}, m_token);
            QVERIFY2(r.status == 200 && r.body == "pixels", r.body.constData());
        }
    }

    // Last: the fixture's script given this backend's own folder (its data
    // folder and pid file), spelt through a symbolic link, stops the
    // service and its PostgreSQL.
    void fixtureScriptStopsItsOwnBackend()
    {
        // The pid file lies beside the data folder, the same layout that
        // fixtureScriptLeavesOthersBackend built for its copy; this time both belong to the folder
        // given.
        QFile pid(m_dir.filePath(QStringLiteral("backend.pid")));
        QVERIFY(pid.open(QIODevice::WriteOnly));
        pid.write(QByteArray::number(m_backend.processId()) + '\n');
        pid.close();
        QTemporaryDir links;
        QVERIFY(links.isValid());
        const QString spelling = links.filePath(QStringLiteral("own"));
        // The path handed to the script differs as text from the one the backend was started with,
        // so a plain comparison of strings would not recognise the folder as its own.
        QVERIFY(QFile::link(m_dir.path(), spelling));
        QCOMPARE(fixtureScript({QStringLiteral("stop"), spelling}), 0);
        // waitForFinished returns false for a process already seen to have ended. No event loop
        // has run for m_backend since the stop, so it still counts as running here and the call
        // reports its end.
        QVERIFY(m_backend.waitForFinished(60000));
        QCOMPARE(postmaster(), 0);
    }
};

// Provides a QCoreApplication without a GUI, so the test needs no display; its event loop serves
// the sockets, replies and timers.
QTEST_GUILESS_MAIN(TestBackendProcess)
#include "tst_backend_process.moc"
