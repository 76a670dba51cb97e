// The local backend while its PostgreSQL keeps requests waiting (a lock
// held past their bound), hangs (SIGSTOP of the postmaster and its server
// processes) or is gone (killed, and unable to start): every REST,
// procedure, storage, account, page and function request is answered when
// its bound ("database"."request_timeout_ms", short here) is up, with its
// service's own 503, while the database is still locked, stopped or away
// (and not later: a database back at three times the bound finds them
// answered); the statements of the waiting ones are cancelled; more
// requests at once than there are worker threads are all answered, so none
// holds a worker while it waits, and routes that need no database answer
// throughout. Once the database runs again, requests succeed at once, the
// service having queued at most one connection attempt and one cancel
// request for it meanwhile, and having kept the connections of the REST
// requests that waited for it, whose sessions find it back. The backend runs as a process of its own
// (scripts/backend with a private data folder and cluster).

#include "OwnBackend.h"
#include "PostgresProcesses.h"
#include "ServerTestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

using servertest::Reply;

class TestDatabaseOutage : public QObject
{
    Q_OBJECT

private:
    static constexpr int kBoundMs = 5000;
    static constexpr int kWorkers = 8;
    // A manager keeps at most six connections to one server.
    static constexpr int kPerManager = 6;

    servertest::OwnBackend m_backend;
    QNetworkAccessManager m_net;
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_side;
    QByteArray m_token;
    QString m_userId, m_object, m_project, m_reviewToken;

    enum class Shape { Rest, Storage, Account, Page, Image, Function };
    struct Kind
    {
        const char *name;
        QByteArray method;
        QString path;
        QByteArray body;
        servertest::Headers headers;
        Shape shape;
    };

    // A REST select and a procedure (answered on the I/O threads), a
    // single-object write (on a worker thread), a stored object, and the
    // signed-in user with and without the account API's version header.
    QList<Kind> kinds() const
    {
        const servertest::Headers single{{"Accept", "application/vnd.pgrst.object+json"},
                                         {"Prefer", "return=representation"}};
        return {
            {"rest", "GET", QStringLiteral("/rest/v1/shots?select=id&limit=5"), {}, {}, Shape::Rest},
            {"rpc", "POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), R"({"p_email":"nobody@example.com"})", {},
             Shape::Rest},
            {"single write", "PATCH", QStringLiteral("/rest/v1/profiles?id=eq.%1").arg(m_userId),
             R"({"display_name":"Outage"})", single, Shape::Rest},
            {"storage", "GET", m_object, {}, {}, Shape::Storage},
            {"account", "GET", QStringLiteral("/auth/v1/user"), {}, {}, Shape::Account},
            {"account, versioned", "GET", QStringLiteral("/auth/v1/user"), {}, {{"X-Supabase-Api-Version", "2024-01-01"}},
             Shape::Account},
        };
    }
    // The pages of links (a review version, and links that open nothing:
    // each is looked up all the same), an image of a review, and the
    // publishing of a review version.
    QList<Kind> pageKinds() const
    {
        const QByteArray publish = QJsonDocument(QJsonObject{{"projectId", m_project},
                                                             {"requestId", servertest::newId()},
                                                             {"title", "During a stop"}})
                                       .toJson(QJsonDocument::Compact);
        return {
            {"review page", "GET", QStringLiteral("/r/") + m_reviewToken, {}, {}, Shape::Page},
            {"invite page", "GET", QStringLiteral("/invite/unknown-invite"), {}, {}, Shape::Page},
            {"team-invite page", "GET", QStringLiteral("/team-invite/unknown-invite"), {}, {}, Shape::Page},
            {"share page", "GET", QStringLiteral("/s/unknown-share"), {}, {}, Shape::Page},
            {"review image", "GET", QStringLiteral("/r/%1/images/%2/1").arg(m_reviewToken, servertest::newId()), {}, {},
             Shape::Image},
            {"review-publish", "POST", QStringLiteral("/functions/v1/review-publish"), publish, {}, Shape::Function},
        };
    }
    Kind kind(const char *name) const
    {
        for (const Kind &k : kinds() + pageKinds())
            if (qstrcmp(k.name, name) == 0)
                return k;
        return {};
    }

    QNetworkReply *send(const Kind &k, QNetworkAccessManager *net = nullptr, const QByteArray &bearer = {})
    {
        QNetworkRequest req(QUrl(m_backend.api() + k.path));
        req.setRawHeader("apikey", m_backend.anon());
        req.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? m_token : bearer));
        if (!k.body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto &[name, value] : k.headers)
            req.setRawHeader(name, value);
        return (net ? net : &m_net)->sendCustomRequest(req, k.method, k.body);
    }

    Reply call(const Kind &k, const QByteArray &bearer = {}) { return servertest::finish(send(k, nullptr, bearer), 60000); }

    // Why an answer is not the 503 of a database that did not answer in
    // time, in the service's own shape (empty when it is).
    static QString unexpected(const Kind &k, const Reply &r)
    {
        const QString message = QStringLiteral("The database did not answer within %1 ms").arg(kBoundMs);
        bool ok = r.status == 503;
        switch (k.shape) {
        case Shape::Rest:
            ok = ok && r.json.value("code").toString() == QLatin1String("08000") && r.json.value("message").toString() == message
                && r.json.contains("details") && r.json.contains("hint");
            break;
        case Shape::Storage:
            ok = ok && r.json.value("statusCode").toString() == QLatin1String("503")
                && r.json.value("code").toString() == QLatin1String("DatabaseError")
                && r.json.value("error").toString() == QLatin1String("Service Unavailable")
                && r.json.value("message").toString() == message;
            break;
        case Shape::Account:
            if (k.headers.isEmpty())
                ok = ok && r.json.value("code").toInt() == 503
                    && r.json.value("error_code").toString() == QLatin1String("request_timeout")
                    && r.json.value("msg").toString() == message;
            else
                ok = ok && r.json.value("code").toString() == QLatin1String("request_timeout")
                    && r.json.value("message").toString() == message;
            ok = ok && r.headers.value("x-sb-error-code") == "request_timeout";
            break;
        case Shape::Page:
            ok = ok && r.headers.value("content-type").startsWith("text/html")
                && r.body.contains("<h1>503</h1>") && r.headers.contains("content-security-policy");
            break;
        case Shape::Image:
            ok = ok && r.body.isEmpty() && r.headers.contains("content-security-policy");
            break;
        case Shape::Function:
            ok = ok && r.json.value("error").isString() && r.json.size() == 1;
            break;
        }
        return ok ? QString() : QStringLiteral("%1: %2 %3").arg(QLatin1String(k.name)).arg(r.status).arg(QString::fromUtf8(r.body.left(300)));
    }

    struct Burst
    {
        int open = 0; // still unanswered when the wait ended
        QStringList wrong;
        int answered = 0;
    };

    // Sends `count` requests of each kind at once, each on a connection of
    // its own, and waits until all are answered or a generous minute is
    // over.
    Burst burst(const QList<std::pair<Kind, int>> &plan)
    {
        QList<std::pair<Kind, QNetworkReply *>> sent;
        for (const auto &[k, count] : plan) {
            for (int i = 0; i < count; ++i) {
                const size_t manager = size_t(sent.size() / kPerManager);
                while (m_side.size() <= manager)
                    m_side.push_back(std::make_unique<QNetworkAccessManager>());
                sent.append({k, send(k, m_side.at(manager).get())});
            }
        }
        const bool all = QTest::qWaitFor([&] {
            for (const auto &s : std::as_const(sent))
                if (!s.second->isFinished())
                    return false;
            return true;
        }, 60000);
        Burst out;
        if (!all)
            qWarning().noquote() << "the backend's log ends:\n" << m_backend.logTail(30000);
        for (const auto &[k, reply] : std::as_const(sent)) {
            if (!reply->isFinished()) {
                ++out.open;
                out.wrong.append(QStringLiteral("%1: no answer").arg(QLatin1String(k.name)));
                reply->abort();
                reply->deleteLater();
                continue;
            }
            ++out.answered;
            const QString why = unexpected(k, servertest::finish(reply));
            if (!why.isEmpty())
                out.wrong.append(why);
        }
        if (all && !out.wrong.isEmpty())
            qWarning().noquote() << "the backend's log ends:\n" << m_backend.logTail(30000);
        return out;
    }

    // The backend's lines saying the database is available again: the
    // connection attempts and cancel requests it began while the database
    // was away, and what found it back.
    QList<QRegularExpressionMatch> backLines()
    {
        static const QRegularExpression back(QStringLiteral(
            "available again after \\d+ ms \\((\\d+) connection attempts, (\\d+) cancel requests while it was away;"
            " found by ([^)]*)\\)"));
        QList<QRegularExpressionMatch> out;
        for (auto it = back.globalMatch(m_backend.logTail(64 << 20)); it.hasNext();)
            out.append(it.next());
        return out;
    }

    void everyKindSucceeds()
    {
        for (const Kind &k : kinds()) {
            const Reply r = call(k);
            QVERIFY2(r.status == 200, qPrintable(QStringLiteral("%1: %2 %3").arg(QLatin1String(k.name)).arg(r.status).arg(
                                          QString::fromUtf8(r.body.left(300)))));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!servertest::OwnBackend::available())
            QSKIP("no backend binary or PostgreSQL");
        QString error;
        QVERIFY2(m_backend.start(QJsonObject{{"io_threads", 2},
                                             {"worker_threads", kWorkers},
                                             {"database", QJsonObject{{"request_timeout_ms", kBoundMs}}}},
                                 &error),
                 qPrintable(error));
        const QString email = QStringLiteral("outage-%1@example.com").arg(servertest::newId().left(8));
        const QJsonObject session = servertest::signUpByMailbox(
            email, m_backend.service(),
            [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                Kind k{"sign-up", method, path,
                       body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), {}, Shape::Account};
                return call(k, bearer.isEmpty() ? m_backend.anon() : bearer);
            });
        m_token = session.value("access_token").toString().toLatin1();
        m_userId = session.value("user").toObject().value("id").toString();
        QVERIFY(!m_token.isEmpty());
        m_object = QStringLiteral("/storage/v1/object/avatars/%1/outage.png").arg(m_userId);
        const Reply r = call(Kind{"upload", "POST", m_object, "pixels", {{"Content-Type", "image/png"}, {"x-upsert", "true"}},
                                  Shape::Storage});
        QVERIFY2(r.status == 200, r.body.constData());
        // A project of the user's with a review version.
        m_project = servertest::newId();
        const Reply project = call(Kind{"project", "POST", QStringLiteral("/rest/v1/projects"),
                                        QJsonDocument(QJsonObject{{"id", m_project}, {"name", "Outage"}, {"type", "film"}})
                                            .toJson(QJsonDocument::Compact),
                                        {}, Shape::Rest});
        QVERIFY2(project.status == 201, project.body.constData());
        const Reply published = call(kind("review-publish"));
        QVERIFY2(published.status == 200, published.body.constData());
        m_reviewToken = published.json.value("token").toString();
        QVERIFY(!m_reviewToken.isEmpty());
        everyKindSucceeds();
        QCOMPARE(call(kind("review page")).status, 200);
    }

    void cleanupTestCase() { m_backend.stop(); }

    void statementsAreCancelledAtTheBound()
    {
        // A database that runs but keeps the requests waiting (a lock held
        // longer than the bound): they are answered when their bound is
        // up, and their statements are cancelled then, while the lock is
        // still held.
        QProcess holder;
        holder.start(QStringLiteral("psql"), m_backend.psqlArguments());
        QVERIFY(holder.waitForStarted());
        auto finishHolder = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished();
        });
        holder.write("begin; lock table public.shots, public.profiles, storage.objects, auth.users in access exclusive mode;\n");
        // (Waits bounded by the clock: each look is a psql run of its own,
        // which QTRY's count of 50 ms steps leaves out.)
        QVERIFY(QTest::qWaitFor([&] {
            return m_backend.query(QStringLiteral(
                       "select count(*) from pg_locks where granted and mode = 'AccessExclusiveLock' and relation"
                       " in ('public.shots'::regclass, 'public.profiles'::regclass,"
                       " 'storage.objects'::regclass, 'auth.users'::regclass)"))
                == "4";
        }, 30000));

        QList<std::pair<Kind, int>> plan;
        for (const Kind &k : kinds())
            plan.append({k, 2});
        const Burst b = burst(plan);
        QVERIFY2(b.open == 0, qPrintable(b.wrong.mid(0, 30).join(u'\n')));
        QVERIFY2(b.wrong.isEmpty(), qPrintable(b.wrong.mid(0, 10).join(u'\n')));
        // None of the requests' sessions waits on the lock any more (the
        // file sweeper, which reads the stored objects now and then on its
        // own, may wait for it as long as it is held).
        const QString waiting = QStringLiteral("select count(*) from pg_stat_activity where application_name = 'korvana-backend'"
                                               " and wait_event_type = 'Lock' and query not like '%deleted_object_files%'");
        if (!QTest::qWaitFor([&] { return m_backend.query(waiting) == "0"; }, 30000))
            QFAIL(m_backend
                      .query(QStringLiteral("select string_agg(concat_ws(' ', pid, state, left(query, 120)), E'\\n')"
                                            " from pg_stat_activity where application_name = 'korvana-backend'"
                                            " and wait_event_type = 'Lock'"))
                      .constData());
        QCOMPARE(holder.state(), QProcess::Running);

        holder.write("commit;\n\\q\n");
        holder.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(holder.state() == QProcess::NotRunning, 30000);
        finishHolder.dismiss();
        everyKindSucceeds();
    }

    void answersWhileTheDatabaseIsStopped()
    {
        const qsizetype backBefore = backLines().size();
        const qint64 pid = m_backend.postmaster();
        QVERIFY(pid > 0);
        const QList<qint64> stopped = QList<qint64>{pid} + pgprocesses::childrenOf(pid);
        for (qint64 p : stopped)
            ::kill(pid_t(p), SIGSTOP);
        auto resume = qScopeGuard([&stopped] {
            for (qint64 p : stopped)
                ::kill(pid_t(p), SIGCONT);
        });

        // The database runs again at three times the bound: a request
        // that waits longer than its bound is answered then, with 200.
        bool resumed = false;
        QTimer later;
        later.setSingleShot(true);
        connect(&later, &QTimer::timeout, this, [&] {
            resumed = true;
            resume.dismiss();
            for (qint64 p : stopped)
                ::kill(pid_t(p), SIGCONT);
        });
        later.start(3 * kBoundMs);

        // Many more requests than worker threads, on every path, while the
        // database owes each its answer.
        QList<std::pair<Kind, int>> plan;
        for (const Kind &k : kinds())
            plan.append({k, kWorkers});
        const Burst b = burst(plan);
        // All answered, and still stopped: none waited for the database.
        QVERIFY2(b.open == 0, qPrintable(b.wrong.mid(0, 30).join(u'\n')));
        QVERIFY2(b.wrong.isEmpty(), qPrintable(b.wrong.mid(0, 10).join(u'\n')));
        QVERIFY(!resumed);
        later.stop();
        QCOMPARE(pgprocesses::stateOf(pid), 'T');
        QCOMPARE(b.answered, int(kinds().size()) * kWorkers);

        resume.dismiss();
        for (qint64 p : stopped)
            ::kill(pid_t(p), SIGCONT);
        everyKindSucceeds();
        // The REST requests' connections were kept through the stop (their
        // requests answered at the bound), and so were those being made
        // when it was found away: one of them found the database back once
        // it ran again (a session already there answers at once, an
        // attempt queued early is made early), rather than a connection
        // asked for while it was away, which the server makes only after
        // every attempt queued before.
        QVERIFY(QTest::qWaitFor([&] { return backLines().size() > backBefore; }, 30000));
        const QRegularExpressionMatch line = backLines().constLast();
        QVERIFY2(line.captured(3) == QLatin1String("an answer on a connection open before")
                     || line.captured(3) == QLatin1String("a connection begun before"),
                 qPrintable(line.captured(0)));
    }

    void pagesAndFunctionsWithinTheBound_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("review pages") << 0;
        QTest::newRow("invite, team-invite and share pages, review images") << 1;
        QTest::newRow("review-publish") << 2;
        QTest::newRow("account requests") << 3;
    }

    void pagesAndFunctionsWithinTheBound()
    {
        // More page, image or function requests (or account requests, the
        // others that run on worker threads) than there are workers while
        // the database is stopped: each is answered 503 at its bound, while
        // /__health and /auth/v1/settings, which need no database, go on
        // answering one after the other meanwhile (the workers are not
        // held: the database is known to be away within about a second).
        // Once it runs again, the first request succeeds, and while it was
        // away the service queued at most one connection attempt and one
        // cancel request for it.
        QFETCH(int, row);
        const QList<QList<std::pair<Kind, int>>> plans{
            {{kind("review page"), 2 * kWorkers}},
            {{kind("invite page"), 4}, {kind("team-invite page"), 4}, {kind("share page"), 4}, {kind("review image"), 4}},
            {{kind("review-publish"), 12}},
            {{kind("account"), 2 * kWorkers}},
        };
        const qsizetype backBefore = backLines().size();

        const qint64 pid = m_backend.postmaster();
        QVERIFY(pid > 0);
        const QList<qint64> stopped = QList<qint64>{pid} + pgprocesses::childrenOf(pid);
        for (qint64 p : stopped)
            ::kill(pid_t(p), SIGSTOP);
        auto resume = qScopeGuard([&stopped] {
            for (qint64 p : stopped)
                ::kill(pid_t(p), SIGCONT);
        });

        QList<std::pair<Kind, QNetworkReply *>> sent;
        int burstAnswered = 0;
        for (const auto &[k, count] : plans.at(row)) {
            for (int i = 0; i < count; ++i) {
                const size_t manager = size_t(sent.size() / kPerManager);
                while (m_side.size() <= manager)
                    m_side.push_back(std::make_unique<QNetworkAccessManager>());
                QNetworkReply *reply = send(k, m_side.at(manager).get());
                connect(reply, &QNetworkReply::finished, this, [&burstAnswered] { ++burstAnswered; });
                sent.append({k, reply});
            }
        }
        // The routes without a database, one after the other on a
        // connection of their own, for as long as the burst waits.
        QNetworkAccessManager own;
        int quickBeforeBurst = 0;
        QStringList quickWrong;
        bool quickStop = false;
        int quickInFlight = 0;
        std::function<void(int)> quick = [&](int n) {
            QNetworkRequest req(QUrl(m_backend.api() + (n % 2 ? QStringLiteral("/auth/v1/settings") : QStringLiteral("/__health"))));
            req.setRawHeader("apikey", m_backend.anon());
            QNetworkReply *reply = own.get(req);
            ++quickInFlight;
            connect(reply, &QNetworkReply::finished, this, [&, reply, n] {
                reply->deleteLater();
                --quickInFlight;
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status != 200)
                    quickWrong.append(QStringLiteral("%1: %2").arg(reply->url().path()).arg(status));
                if (burstAnswered == 0)
                    ++quickBeforeBurst;
                if (!quickStop)
                    quick(n + 1);
            });
        };
        quick(0);
        const bool all = QTest::qWaitFor([&] { return burstAnswered == sent.size(); }, 60000);
        quickStop = true;
        QVERIFY(QTest::qWaitFor([&] { return quickInFlight == 0; }, 60000));
        QStringList wrong;
        for (const auto &[k, reply] : std::as_const(sent)) {
            if (!reply->isFinished()) {
                wrong.append(QStringLiteral("%1: no answer").arg(QLatin1String(k.name)));
                reply->abort();
                reply->deleteLater();
                continue;
            }
            const QString why = unexpected(k, servertest::finish(reply));
            if (!why.isEmpty())
                wrong.append(why);
        }
        if (!all || !wrong.isEmpty())
            qWarning().noquote() << "the backend's log ends:\n" << m_backend.logTail(30000);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(u'\n')));
        QCOMPARE(pgprocesses::stateOf(pid), 'T');
        QVERIFY2(quickWrong.isEmpty(), qPrintable(quickWrong.mid(0, 10).join(u'\n')));
        // Answered again and again before the first 503 of the burst (not
        // only the first of them, sent while the workers were still free).
        QVERIFY2(quickBeforeBurst >= 10, qPrintable(QString::number(quickBeforeBurst)));

        resume.dismiss();
        for (qint64 p : stopped)
            ::kill(pid_t(p), SIGCONT);
        // The first request after it runs again succeeds.
        const Reply first = call(kind("review page"));
        QVERIFY2(first.status == 200, qPrintable(QStringLiteral("%1 %2").arg(first.status).arg(QString::fromUtf8(first.body.left(300)))));
        QVERIFY(QTest::qWaitFor([&] { return backLines().size() > backBefore; }, 30000));
        const QRegularExpressionMatch line = backLines().constLast();
        QVERIFY2(line.captured(1).toInt() <= 1 && line.captured(2).toInt() <= 1, qPrintable(line.captured(0)));
        everyKindSucceeds();
    }

    void answersWhileTheDatabaseIsGone()
    {
        // Killed, and unable to start again (its cluster lacks its version
        // file) until the file is back.
        const QString version = m_backend.cluster() + QStringLiteral("/PG_VERSION");
        QVERIFY(QFile::rename(version, version + QStringLiteral(".away")));
        auto putBack = qScopeGuard([&version] { QFile::rename(version + QStringLiteral(".away"), version); });
        const qint64 pid = m_backend.postmaster();
        QVERIFY(pid > 0);
        for (qint64 p : QList<qint64>{pid} + pgprocesses::childrenOf(pid))
            ::kill(pid_t(p), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.postmaster(), 0, 30000);

        // A hundred downloads and a hundred account requests at once, and
        // some of the rest.
        QList<std::pair<Kind, int>> plan{{kind("storage"), 100}, {kind("account"), 100}};
        for (const char *name : {"rest", "rpc", "single write"})
            plan.append({kind(name), 10});
        const Burst b = burst(plan);
        QVERIFY2(b.open == 0, qPrintable(b.wrong.mid(0, 30).join(u'\n')));
        QCOMPARE(m_backend.postmaster(), 0);
        QVERIFY2(b.wrong.isEmpty(), qPrintable(b.wrong.mid(0, 10).join(u'\n')));
        QCOMPARE(b.answered, 230);

        putBack.dismiss();
        QVERIFY(QFile::rename(version + QStringLiteral(".away"), version));
        // The service starts it again. (Waits bounded by the clock: each
        // look is a pg_isready run of its own.)
        QVERIFY(QTest::qWaitFor([this] { return m_backend.databaseAnswers(); }, 120000));
        everyKindSucceeds();
    }
};

QTEST_GUILESS_MAIN(TestDatabaseOutage)
#include "tst_database_outage.moc"
