// REST requests as the backend runs them: one pipelined transaction per
// request, verified tokens and translated plans kept between requests. What
// is kept must never outlive a token or cross from one caller to another,
// and a failed transaction must leave nothing behind.
// KORVANA_TEST_NEEDS_BACKEND

#include "ServerTestUtil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <memory>
#include <vector>

using servertest::Reply;

// Runs each slot over HTTP against a running backend. initTestCase() signs up two accounts, and
// the slots use their tokens. Most requests go through call(), which finishes one request before
// the next is sent; identicalRequestsOfTwoCallers() and concurrentRequestsKeepTheirOwnOutcome()
// build requests themselves, so that many are under way together. Slots that need a function or
// table of their own create it with servertest::ownerSql() under a random name, use it through the
// REST path, then change or drop it there and look at the next answers. Projects made here are not
// removed, so no slot may count on an empty database.
class TestRestPipeline : public QObject
{
    Q_OBJECT

private:
    // Shared by the calls made one after another, so they can reuse its open connections.
    QNetworkAccessManager m_net;
    servertest::Fixture m_fx;
    QByteArray m_tokenA, m_tokenB;
    QString m_userA, m_userB;

    // Sends one request and returns its finished reply. The anon key goes along in every case,
    // while an empty bearer leaves the Authorization header out, which is how a slot acts with the
    // public key alone. The content type is set just for a non-empty body. Extra headers come
    // last, so one with a name already set replaces the earlier value.
    Reply call(const QByteArray &method, const QString &path, const QByteArray &body, const QByteArray &bearer,
               const servertest::Headers &headers = {})
    {
        QNetworkRequest req(QUrl(m_fx.api + path));
        req.setRawHeader("apikey", m_fx.anon);
        if (!bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + bearer);
        if (!body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        return servertest::finish(m_net.sendCustomRequest(req, method, body));
    }

    // Signs up a new account and returns its access token and user id, in that order. The random
    // part of the address keeps repeated runs from meeting an account that exists already. Missing
    // fields in the session come back as empty strings, not as an error, so the caller has to
    // check them.
    std::pair<QByteArray, QString> signUp(const QString &tag)
    {
        const QString email = QStringLiteral("%1-%2@example.com").arg(tag, servertest::newId().left(8));
        const QJsonObject session = servertest::signUpByMailbox(
            email, m_fx.service, [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                // An empty object is sent as no body, not as "{}", so call() sets no content type
                // for it.
                return call(method, path, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), bearer);
            });
        return {session.value("access_token").toString().toLatin1(), session.value("user").toObject().value("id").toString()};
    }

    // Makes a token with freely chosen claims, which signing up cannot give, such as a lifetime of
    // two seconds. The result is header, claims and signature joined by dots, signed with the
    // secret from servertest::jwtSecret(), which must be the backend's own or every such token is
    // refused.
    QByteArray signToken(const QJsonObject &claims) const
    {
        // JWT parts use the URL-safe Base64 alphabet without "=" padding.
        auto b64 = [](const QByteArray &b) { return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); };
        const QByteArray input = b64(R"({"alg":"HS256","typ":"JWT"})") + '.' + b64(QJsonDocument(claims).toJson(QJsonDocument::Compact));
        // The signature covers the encoded text, dot included, so the input must not be built a
        // second time from the claims.
        return input + '.' + b64(QMessageAuthenticationCode::hash(input, servertest::jwtSecret(), QCryptographicHash::Sha256));
    }

    // Returns the new project's id, or an empty string as soon as one of the two inserts is not
    // answered with 201. The caller becomes the project's creator through its token.
    QString createProjectWithShots(const QByteArray &token, int shots)
    {
        const QString project = servertest::newId();
        if (call("POST", QStringLiteral("/rest/v1/projects"), QJsonDocument(QJsonObject{{"id", project}, {"name", "Pipeline"}}).toJson(),
                 token).status != 201)
            return {};
        QJsonArray rows;
        // Orders count from 0 and shot numbers from 1: three shots get orders 0, 1, 2 and numbers
        // "1", "2", "3".
        for (int i = 0; i < shots; ++i)
            rows.append(QJsonObject{{"project_id", project}, {"order", i}, {"shot_number", QString::number(i + 1)}});
        // The rows go as one JSON array, so they are inserted by a single request.
        if (call("POST", QStringLiteral("/rest/v1/shots"), QJsonDocument(rows).toJson(), token).status != 201)
            return {};
        return project;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_fx = servertest::fixture();
        // A skip in initTestCase() skips the whole class, so the slots need not look at the
        // fixture again.
        if (m_fx.isEmpty())
            QSKIP("no backend fixture");
        std::tie(m_tokenA, m_userA) = signUp(QStringLiteral("pipe-a"));
        std::tie(m_tokenB, m_userB) = signUp(QStringLiteral("pipe-b"));
        // A failure here keeps the other slots from running with empty tokens, which call() would
        // send as requests without a caller.
        QVERIFY(!m_tokenA.isEmpty() && !m_tokenB.isEmpty());
    }

    // Uses a token until it is known, then asks on with the same bytes until it runs out. If a
    // kept token were accepted without looking at its expiry again, the 401 would never come.
    void keptTokenStillExpires()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Valid for two seconds, so the two successful requests below have to be through within
        // that time.
        const QByteArray token = signToken({{"sub", m_userA}, {"role", "authenticated"}, {"aud", "authenticated"},
                                            {"iat", now}, {"exp", now + 2}});
        const QString path = QStringLiteral("/rest/v1/projects?select=id");
        QCOMPARE(call("GET", path, {}, token).status, 200);
        QCOMPARE(call("GET", path, {}, token).status, 200); // now known
        Reply r;
        // The expression is run again at every poll, so each poll sends a request; the comma keeps
        // the latest reply in r for the checks that follow.
        QTRY_COMPARE_WITH_TIMEOUT((r = call("GET", path, {}, token), r.status), 401, 20000);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST303"));
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("JWT expired"));
    }

    void identicalRequestsOfTwoCallers()
    {
        // The same request text from two callers: each answer is its caller's.
        const QString projectA = createProjectWithShots(m_tokenA, 3);
        const QString projectB = createProjectWithShots(m_tokenB, 5);
        QVERIFY(!projectA.isEmpty() && !projectB.isEmpty());
        // The filter names both projects, so the text is the same for both callers and just their
        // rights decide the rows. An answer not limited to its caller would hold 3 + 5 = 8 rows.
        const QString path = QStringLiteral("/rest/v1/shots?select=project_id&project_id=in.(%1,%2)").arg(projectA, projectB);
        QList<QNetworkReply *> replies;
        for (int i = 0; i < 20; ++i) {
            // Even numbers are caller A's, odd ones B's; the checks below use the same rule to
            // know whose reply they hold.
            const QByteArray &token = i % 2 ? m_tokenB : m_tokenA;
            QNetworkRequest req(QUrl(m_fx.api + path));
            req.setRawHeader("apikey", m_fx.anon);
            req.setRawHeader("Authorization", "Bearer " + token);
            // Started without waiting, so requests of both callers are under way together.
            replies.append(m_net.get(req));
        }
        for (int i = 0; i < replies.size(); ++i) {
            const Reply r = servertest::finish(replies[i]);
            QCOMPARE(r.status, 200);
            // The differing shot counts make a swapped answer show up by its size, before the ids
            // are compared.
            QCOMPARE(r.array.size(), i % 2 ? 5 : 3);
            for (const QJsonValue &v : r.array)
                QCOMPARE(v.toObject().value("project_id").toString(), i % 2 ? projectB : projectA);
        }
    }

    void failedTransactionsLeaveNothingBehind()
    {
        const QString project = createProjectWithShots(m_tokenA, 2);
        QVERIFY(!project.isEmpty());
        const QString list = QStringLiteral("/rest/v1/shots?select=id&project_id=eq.") + project;
        // Any shot of the project will do; its id is used again below to provoke a clash of keys.
        const QString existing = call("GET", list, {}, m_tokenA).array.at(0).toObject().value("id").toString();
        // Repeated so that later rounds can meet connections on which a transaction has failed
        // before.
        for (int round = 0; round < 12; ++round) {
            // A statement that fails in the middle of a batch insert: nothing of it stays...
            const QJsonArray rows{QJsonObject{{"id", servertest::newId()}, {"project_id", project}, {"order", 10}, {"shot_number", "new"}},
                                  QJsonObject{{"id", existing}, {"project_id", project}, {"order", 11}, {"shot_number", "dup"}}};
            Reply r = call("POST", QStringLiteral("/rest/v1/shots"), QJsonDocument(rows).toJson(), m_tokenA);
            QCOMPARE(r.status, 409);
            // PostgreSQL's code for a unique violation: the second row repeats an id that is
            // taken, while the first one is valid by itself.
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("23505"));
            // ...a bad value is refused as before...
            r = call("GET", QStringLiteral("/rest/v1/shots?id=eq.not-a-uuid"), {}, m_tokenA);
            QCOMPARE(r.status, 400);
            // PostgreSQL's code for text that is not valid for the column's type.
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("22P02"));
            // ...and the connections it used serve the next requests as usual.
            r = call("GET", list, {}, m_tokenA);
            QCOMPARE(r.status, 200);
            // Still the two shots from the start. Had the valid first row of the batch stayed,
            // this would be 3 in the first round already.
            QCOMPARE(r.array.size(), 2);
        }
        // A read-only procedure called by POST still runs read-only.
        Reply r = call("POST", QStringLiteral("/rest/v1/rpc/email_signup_status"), R"({"p_email":"nobody@example.com"})", m_tokenA);
        QCOMPARE(r.status, 200);
        // The result is a JSON string, so the quotes belong to the body.
        QCOMPARE(r.body.trimmed(), QByteArray("\"new\""));
    }

    // Many requests at once, more than there are database connections, with
    // failing ones among them: each gets its own answer, a failure touches
    // no other request, and a write that failed leaves nothing behind.
    void concurrentRequestsKeepTheirOwnOutcome()
    {
        const QString project = createProjectWithShots(m_tokenA, 2);
        QVERIFY(!project.isEmpty());
        const QString list = QStringLiteral("/rest/v1/shots?select=id&project_id=eq.") + project;
        const QString existing = call("GET", list, {}, m_tokenA).array.at(0).toObject().value("id").toString();
        // With an empty id the Duplicate requests would fail for a bad value and not for a taken
        // key.
        QVERIFY(!existing.isEmpty());
        // Each manager opens a few connections to the host; several open more.
        std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
        for (int i = 0; i < 10; ++i)
            managers.push_back(std::make_unique<QNetworkAccessManager>());
        // Count is no kind of request but the number of kinds, so it has to stay last.
        enum Kind { List, BadValue, Duplicate, Count };
        // Keeps a reply together with the outcome expected of it, since the replies are read in a
        // later loop.
        struct Sent
        {
            Kind kind;
            QNetworkReply *reply;
        };
        std::vector<Sent> sent;
        for (int i = 0; i < 120; ++i) {
            // 120 requests make 40 of each kind.
            const Kind kind = Kind(i % Count);
            // Ten managers get 12 requests each. As 10 is no multiple of 3, the kinds mix within
            // one manager: the first gets numbers 0, 10, 20, 30, which are List, BadValue,
            // Duplicate, List.
            QNetworkAccessManager &net = *managers[size_t(i) % managers.size()];
            QNetworkRequest req;
            req.setRawHeader("apikey", m_fx.anon);
            req.setRawHeader("Authorization", "Bearer " + m_tokenA);
            QByteArray method = "GET", body;
            if (kind == List) {
                req.setUrl(QUrl(m_fx.api + list));
            } else if (kind == BadValue) {
                req.setUrl(QUrl(m_fx.api + QStringLiteral("/rest/v1/shots?id=eq.not-a-uuid")));
            } else {
                method = "POST";
                req.setUrl(QUrl(m_fx.api + QStringLiteral("/rest/v1/shots")));
                req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
                // The first row is valid and the second repeats a taken id, so the insert fails
                // after a row that would have been accepted alone.
                body = QJsonDocument(QJsonArray{QJsonObject{{"id", servertest::newId()}, {"project_id", project}, {"order", 20 + i},
                                                            {"shot_number", "new"}},
                                                QJsonObject{{"id", existing}, {"project_id", project}, {"order", 21 + i},
                                                            {"shot_number", "dup"}}})
                           .toJson(QJsonDocument::Compact);
            }
            sent.push_back({kind, net.sendCustomRequest(req, method, body)});
        }
        // Starts after the last request is sent. The managers have to live until this loop ends,
        // because a reply is a child of the manager that made it.
        for (const Sent &s : sent) {
            const Reply r = servertest::finish(s.reply, 60000);
            switch (s.kind) {
            case List:
                QCOMPARE(r.status, 200);
                QCOMPARE(r.array.size(), 2);
                break;
            case BadValue:
                QCOMPARE(r.status, 400);
                QCOMPARE(r.json.value("code").toString(), QStringLiteral("22P02"));
                break;
            case Duplicate:
                QCOMPARE(r.status, 409);
                QCOMPARE(r.json.value("code").toString(), QStringLiteral("23505"));
                break;
            // Does not occur, as i % Count stays below Count; it is listed so that the switch
            // names every enumerator.
            case Count:
                break;
            }
        }
        const Reply after = call("GET", list, {}, m_tokenA);
        QCOMPARE(after.status, 200);
        // If the valid rows of the 40 failed inserts had stayed, there would be 42.
        QCOMPARE(after.array.size(), 2);
    }

    // A request that only reads runs read-only: a writing function reached
    // by GET is refused by the database and leaves nothing behind, the same
    // function called by POST writes, and the connections go on serving.
    void readOnlyRequests()
    {
        // A fresh tag for each run. A failed check leaves the slot before the drop at its end, and
        // what then remains does not clash with the next run.
        const QString tag = servertest::newId().left(8);
        const QString fn = QStringLiteral("probe_next_") + tag, seq = QStringLiteral("probe_seq_") + tag;
        QString errors;
        // A sequence is used as the probe because nextval() counts as a write, which a read-only
        // transaction refuses.
        QVERIFY2(servertest::ownerSql(QStringLiteral("create sequence public.%2;"
                                                     "grant usage on sequence public.%2 to anon, authenticated;"
                                                     "create function public.%1() returns bigint language sql volatile"
                                                     " as $$select nextval('public.%2')$$;"
                                                     "grant execute on function public.%1 to anon, authenticated;")
                                          .arg(fn, seq),
                                      &errors),
                 qPrintable(errors));
        const QString path = QStringLiteral("/rest/v1/rpc/") + fn;
        Reply r;
        // Polled because the new function may not be known to the REST side at once. Every
        // successful poll takes a number from the sequence.
        QTRY_COMPARE_WITH_TIMEOUT((r = call("POST", path, "{}", m_tokenA), r.status), 200, 20000);
        // Taken from the last reply, so it does not matter how many polls went through. Text that
        // is no number converts to 0 and fails the next check.
        const qint64 first = r.body.toLongLong();
        QVERIFY2(first > 0, r.body.constData());
        for (int round = 0; round < 6; ++round) {
            r = call("GET", path, {}, m_tokenA);
            // PostgreSQL's code for a write tried in a read-only transaction.
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("25006"));
            QVERIFY2(r.json.value("message").toString().contains(QLatin1String("read-only transaction")),
                     r.body.constData());
        }
        // A rollback does not give sequence numbers back, so a refused call that had reached
        // nextval() would leave a gap. With first at 1, six such calls would make this answer 8
        // and not 2.
        r = call("POST", path, "{}", m_tokenA);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.toLongLong(), first + 1); // the refused calls took no number
        QVERIFY(servertest::ownerSql(QStringLiteral("drop function public.%1(); drop sequence public.%2;").arg(fn, seq), &errors));
    }

    // The kept catalog of functions and tables is read again when the
    // database no longer knows a name it holds: a dropped function or table
    // is answered as an unknown one, a changed signature is called as it is
    // now, and an error raised inside a function stays what it is.
    void droppedOrChangedFunctions()
    {
        const QString fn = QStringLiteral("probe_") + servertest::newId().left(8);
        const QString path = QStringLiteral("/rest/v1/rpc/") + fn;
        // Prints the database's message before returning false, since QVERIFY alone would show
        // just that the call failed.
        auto sql = [](const QString &text) {
            QString errors;
            const bool ok = servertest::ownerSql(text, &errors);
            if (!ok)
                qWarning("%s", qPrintable(errors));
            return ok;
        };
        // Dropping a function drops its grants with it, so each create below is followed by this.
        // The placeholder takes a bare name or one with its argument list.
        const QString grant = QStringLiteral("grant execute on function public.%1 to anon, authenticated;");
        QVERIFY(sql(QStringLiteral("create function public.%1(p_x integer) returns integer language sql as 'select p_x + 1';").arg(fn)
                    + grant.arg(fn)));
        Reply r;
        // Waits until the new function is known. From here on the slot expects a changed or
        // dropped one to be noticed at the first call, so those calls are not polled.
        QTRY_COMPARE_WITH_TIMEOUT((r = call("POST", path, R"({"p_x": 1})", m_tokenA), r.status), 200, 20000);
        QCOMPARE(r.body, QByteArray("2"));
        QCOMPARE(call("POST", path, R"({"p_x": 2})", m_tokenA).body, QByteArray("3")); // kept plan

        // Same parameter name, another type: the call goes to the new one.
        QVERIFY(sql(QStringLiteral("drop function public.%1(integer);"
                                   "create function public.%1(p_x text) returns text language sql as $$select 'got ' || p_x$$;")
                        .arg(fn)
                    + grant.arg(fn)));
        // The same request text as the call before, now meant for a text parameter: 2 arrives as
        // '2' and gives "got 2". A plan kept for the integer version would not fit.
        r = call("POST", path, R"({"p_x": 2})", m_tokenA);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("\"got 2\""));

        // The parameter renamed: the old name is no longer found.
        QVERIFY(sql(QStringLiteral("drop function public.%1(text);"
                                   "create function public.%1(p_y text) returns text language sql as 'select p_y';")
                        .arg(fn)
                    + grant.arg(fn)));
        r = call("POST", path, R"({"p_x": 2})", m_tokenA);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST202"));
        // The message names the parameters that were sent, not those the function has now.
        QCOMPARE(r.json.value("message").toString(),
                 QStringLiteral("Could not find the function public.%1(p_x) in the schema cache").arg(fn));
        r = call("POST", path, R"({"p_y": "a"})", m_tokenA);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("\"a\""));

        // Dropped: the hosted service's answer for an unknown function, also
        // for a GET and for the public key alone.
        QVERIFY(sql(QStringLiteral("drop function public.%1(text);").arg(fn)));
        // The empty bearer makes call() leave out the Authorization header.
        for (const QByteArray &bearer : {m_tokenA, QByteArray()}) {
            r = call("POST", path, R"({"p_y": "a"})", bearer);
            QCOMPARE(r.status, 404);
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST202"));
            QCOMPARE(r.json.value("message").toString(),
                     QStringLiteral("Could not find the function public.%1(p_y) in the schema cache").arg(fn));
        }
        // A GET passes the arguments in the query string.
        r = call("GET", path + QStringLiteral("?p_y=a"), {}, m_tokenA);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST202"));

        // A function whose body calls a missing one: its own error, every time.
        QVERIFY(sql(QStringLiteral("create function public.%1() returns integer language plpgsql as "
                                   "$$begin return public.%1_missing(1); end$$;")
                        .arg(fn)
                    + grant.arg(fn + QStringLiteral("()"))));
        // Polls the code and not the status, because an unknown function is answered with 404 as
        // well: PGRST202 means the REST side does not know the probe, 42883 that it ran and its
        // body failed. Creating it succeeds because plpgsql looks up the called name when the
        // function runs.
        QTRY_COMPARE_WITH_TIMEOUT((r = call("POST", path, "{}", m_tokenA), r.json.value("code").toString()), QStringLiteral("42883"),
                                  5000);
        for (int i = 0; i < 3; ++i) {
            r = call("POST", path, "{}", m_tokenA);
            QCOMPARE(r.status, 404);
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("42883"));
            // The name of the inner function shows that the error is the body's own and not about
            // the probe itself.
            QVERIFY(r.json.value("message").toString().contains(fn + QStringLiteral("_missing")));
        }
        QVERIFY(sql(QStringLiteral("drop function public.%1();").arg(fn)));
    }

    // Lets the REST side learn a table by reading and writing it, drops the table, then expects
    // the first write and the first read afterwards to report it as unknown.
    void droppedTable()
    {
        const QString table = QStringLiteral("probe_") + servertest::newId().left(8);
        // PATCH needs the select right as well, for its filter and for the row it returns.
        QVERIFY(servertest::ownerSql(QStringLiteral("create table public.%1 (id integer primary key, note text);"
                                                    "insert into public.%1 values (1, 'a');"
                                                    "grant select, update on public.%1 to authenticated;")
                                         .arg(table)));
        const QString path = QStringLiteral("/rest/v1/%1?id=eq.1").arg(table);
        Reply r;
        QTRY_COMPARE_WITH_TIMEOUT((r = call("GET", path, {}, m_tokenA), r.status), 200, 20000);
        QCOMPARE(r.array.size(), 1);
        // Asks for the changed row as a single object, not as an array.
        const servertest::Headers single{{"Accept", "application/vnd.pgrst.object+json"}, {"Prefer", "return=representation"}};
        // Done while the table exists, so that both the write and the read have worked once before
        // the drop.
        QCOMPARE(call("PATCH", path, R"({"note": "b"})", m_tokenA, single).status, 200);

        QVERIFY(servertest::ownerSql(QStringLiteral("drop table public.%1;").arg(table)));
        // A write that decides its end after the statement (not pipelined),
        // then a pipelined read.
        r = call("PATCH", path, R"({"note": "c"})", m_tokenA, single);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST205"));
        // Here the message carries the schema and the table's name.
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(table));
        r = call("GET", path, {}, m_tokenA);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST205"));
    }
};

// Runs the class with a QCoreApplication: network replies need an event loop but no GUI.
QTEST_GUILESS_MAIN(TestRestPipeline)
#include "tst_rest_pipeline.moc"
