// Procedures of the local backend run side by side: a change held open in a
// second database session (as a procedure takes its locks) while another
// member's call arrives over HTTP. The later call waits for the earlier one
// and then acts on what it left, instead of one of them failing with
// "deadlock detected" (40P01) or undoing the other.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"
#include "ShotProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using proctest::User;
using servertest::newId;
using servertest::Reply;

namespace {

// A database session as the fixture's owner with one transaction held open
// between statements, as a procedure's caller: begun with a user's claims,
// statements written one by one, committed at the end.
class HeldTransaction
{
public:
    bool begin(const QString &userId)
    {
        m_name = QStringLiteral("kv-held-") + newId().left(8);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGAPPNAME"), m_name);
        m_psql.setProcessEnvironment(env);
        const QStringList args = servertest::ownerPsqlArguments();
        if (args.isEmpty())
            return false;
        m_psql.start(QStringLiteral("psql"), args + QStringList{QStringLiteral("-A"), QStringLiteral("-t")});
        if (!m_psql.waitForStarted())
            return false;
        m_psql.write(QStringLiteral("begin;\nselect set_config('request.jwt.claims', "
                                    "'{\"sub\":\"%1\",\"role\":\"authenticated\"}', true);\n")
                         .arg(userId)
                         .toUtf8());
        return true;
    }

    // Runs a statement and waits until it is done (the transaction stays open).
    bool run(const QString &sql)
    {
        m_psql.write((sql + QStringLiteral(";\n")).toUtf8());
        return servertest::waitForDatabase(
            QStringLiteral("exists (select 1 from pg_stat_activity where application_name = '%1'"
                           " and state = 'idle in transaction' and query like '%%%2%%')")
                .arg(m_name, marker(sql)));
    }

    // Runs the last statement, commits and ends the session; false when a
    // statement failed. `output` gets what the statements answered.
    bool finish(const QString &sql, QString *output, QString *errors)
    {
        m_psql.write((sql + QStringLiteral(";\ncommit;\n")).toUtf8());
        m_psql.closeWriteChannel();
        if (!m_psql.waitForFinished(30000))
            return false;
        *output = QString::fromUtf8(m_psql.readAllStandardOutput());
        *errors = QString::fromUtf8(m_psql.readAllStandardError());
        return m_psql.exitStatus() == QProcess::NormalExit && m_psql.exitCode() == 0;
    }

    const QString &name() const { return m_name; }

private:
    // A piece of the statement text that pg_stat_activity shows.
    static QString marker(const QString &sql) { return sql.left(24).replace(QLatin1Char('\''), QStringLiteral("''")); }

    QProcess m_psql;
    QString m_name;
};

// Waits until a session other than `except` waits for a lock in a statement
// that mentions `what`, or the reply has finished.
bool waitsForLock(QNetworkReply *reply, const QString &what, const QString &except)
{
    return servertest::waitForDatabase(
        QStringLiteral("exists (select 1 from pg_stat_activity where pid <> pg_backend_pid()"
                       " and application_name <> '%1' and wait_event_type = 'Lock' and query like '%%%2%%')")
            .arg(except, what),
        reply);
}

QString jsonText(const QJsonValue &v)
{
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

QString sqlText(const QString &s)
{
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

} // namespace

class TestProcedureLockOrder : public QObject
{
    Q_OBJECT

private:
    proctest::Api m_api;
    User m_owner;
    User m_editor;

    // A project of `owner` (m_owner when none) with m_editor as an editor.
    QString newProject(const User &owner = {})
    {
        const QByteArray token = owner.isValid() ? owner.token : m_owner.token;
        const QString id = newId();
        Reply r = m_api.callJson("POST", QStringLiteral("/rest/v1/projects"),
                                 QJsonObject{{"id", id}, {"name", "Lock order"}, {"type", "film"}}, token);
        if (r.status != 201)
            return {};
        r = m_api.callJson("POST", QStringLiteral("/rest/v1/memberships"),
                           QJsonObject{{"project_id", id}, {"user_id", m_editor.id}, {"permission", "editor"}}, token);
        return r.status == 201 ? id : QString();
    }

    QString newShot(const QString &project, int order)
    {
        const QString id = newId();
        const Reply r = m_api.rpc(QStringLiteral("upsert_shot"),
                                  shottest::fullShotBody(id, project, order, QStringLiteral("0%1").arg(order)), m_editor.token);
        return r.status == 204 ? id : QString();
    }

    QString shotContent(const QString &shot)
    {
        const QJsonArray rows = m_api.serviceRows(QStringLiteral("/rest/v1/shots?select=content&id=eq.") + shot);
        return rows.isEmpty() ? QString() : rows.at(0).toObject().value("content").toString();
    }

    static QJsonObject upsertChange(const QString &shot, const QString &project, int order, const QString &content)
    {
        QJsonObject c = shottest::fullShotBody(shot, project, order, QStringLiteral("0%1").arg(order));
        c.insert(QStringLiteral("kind"), QStringLiteral("upsert"));
        c.insert(QStringLiteral("p_content"), content);
        return c;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!m_api.isEmpty(), "no backend fixture");
        m_owner = m_api.signUp(QStringLiteral("lock-owner"));
        m_editor = m_api.signUp(QStringLiteral("lock-editor"));
        QVERIFY(m_owner.isValid() && m_editor.isValid());
    }

    // Two batches of the same shots in opposite orders: one member's batch
    // [first, second] (held open after its first change here), another's
    // [second, first] over HTTP. The later batch waits for the first and
    // then writes both shots; no change fails.
    void shotBatchesInOppositeOrders()
    {
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        QString first = newShot(project, 1);
        QString second = newShot(project, 2);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        if (second < first)
            std::swap(first, second);

        HeldTransaction held;
        QVERIFY(held.begin(m_editor.id));
        QVERIFY(held.run(QStringLiteral("select public.push_shots(%1::jsonb)")
                             .arg(sqlText(jsonText(QJsonArray{upsertChange(first, project, 1, "held")})))));

        QNetworkReply *batch = m_api.startRpc(
            QStringLiteral("push_shots"),
            {{"p_changes", QJsonArray{upsertChange(second, project, 2, "batch"), upsertChange(first, project, 1, "batch")}}},
            m_editor.token);
        QVERIFY(waitsForLock(batch, QStringLiteral("push_shots"), held.name()));

        QString output, errors;
        QVERIFY2(held.finish(QStringLiteral("select public.push_shots(%1::jsonb)")
                                 .arg(sqlText(jsonText(QJsonArray{upsertChange(second, project, 2, "held")}))),
                             &output, &errors),
                 qPrintable(errors));
        QVERIFY2(!output.contains(QLatin1String("\"ok\": false")), qPrintable(output));

        const Reply r = servertest::finish(batch, 30000);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 2);
        for (const QJsonValue &answer : r.array)
            QVERIFY2(answer.toObject().value("ok").toBool(), r.body.constData());
        QCOMPARE(shotContent(first), QStringLiteral("batch"));
        QCOMPARE(shotContent(second), QStringLiteral("batch"));
    }

    // A settlement of the shot order arrives while a member's batch of two
    // of the shots it moves is under way (held open here after the batch
    // locked its first shot): the settlement waits for the batch, then
    // places every shot; neither fails.
    void orderSettlementDuringABatch()
    {
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        QString low = newId(), high = newId();
        if (high < low)
            std::swap(low, high);
        // Three shots on one place, written one after the other: the first
        // stays, the two others move (the one with the higher id first).
        QVERIFY(!newShot(project, 1).isEmpty());
        for (const QString &id : {high, low}) {
            const Reply r = m_api.rpc(QStringLiteral("upsert_shot"), shottest::fullShotBody(id, project, 1, "01"), m_owner.token);
            QCOMPARE(r.status, 204);
        }

        HeldTransaction held;
        QVERIFY(held.begin(m_editor.id));
        QVERIFY(held.run(QStringLiteral("select 1 from public.shots where id = '%1' for update").arg(low)));

        QNetworkReply *settling = m_api.startRpc(QStringLiteral("settle_shot_order"), {{"p_project_id", project.toUpper()}},
                                                 m_owner.token);
        QVERIFY(waitsForLock(settling, QStringLiteral("settle_shot_order"), held.name()));

        QString output, errors;
        QVERIFY2(held.finish(QStringLiteral("select public.push_shots(%1::jsonb)")
                                 .arg(sqlText(jsonText(QJsonArray{upsertChange(low, project, 1, "batch"),
                                                                  upsertChange(high, project, 1, "batch")}))),
                             &output, &errors),
                 qPrintable(errors));
        QVERIFY2(!output.contains(QLatin1String("\"ok\": false")), qPrintable(output));

        const Reply r = servertest::finish(settling, 30000);
        QVERIFY2(r.status == 200, r.body.constData());
        const QJsonArray rows = m_api.serviceRows(
            QStringLiteral("/rest/v1/shots?select=id,order&project_id=eq.%1&order=order.asc").arg(project));
        QCOMPARE(proctest::column(rows, QStringLiteral("order")), (QStringList{"1", "2", "3"}));
        QCOMPARE(shotContent(low), QStringLiteral("batch"));
        QCOMPARE(shotContent(high), QStringLiteral("batch"));
    }

    // The owner deletes a review version (held open here) while a publish
    // of its request id arrives (sent again from another machine): the
    // publish waits for the deletion and is then refused as the publish of a
    // deleted version; the version does not come back.
    void publishOfAVersionBeingDeleted()
    {
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        const QString version = newId();
        const auto publish = [&] {
            return m_api.send("POST", QStringLiteral("/functions/v1/review-publish"),
                              QJsonDocument(QJsonObject{{"projectId", project.toUpper()},
                                                        {"requestId", version.toUpper()},
                                                        {"title", "V1"}})
                                  .toJson(QJsonDocument::Compact),
                              m_owner.token);
        };
        QCOMPARE(servertest::finish(publish()).status, 200);

        HeldTransaction held;
        QVERIFY(held.begin(m_owner.id));
        QVERIFY(held.run(QStringLiteral("select public.delete_project_review('%1', '%2')").arg(project, version)));

        QNetworkReply *again = publish();
        QVERIFY(waitsForLock(again, QStringLiteral("review_publish_begin"), held.name()));
        QString output, errors;
        QVERIFY2(held.finish(QStringLiteral("select 1"), &output, &errors), qPrintable(errors));

        const Reply r = servertest::finish(again, 30000);
        QVERIFY2(r.status == 409, r.body.constData());
        QVERIFY(r.json.value(QLatin1String("error")).toString().contains(QStringLiteral("请发布新版本")));
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/project_reviews?select=id&id=eq.") + version).size(), 0);
    }

    void feedbackOnAVersionBeingClosed_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("deleted") << true;
        QTest::newRow("switched off") << false;
    }

    // A client's feedback sent from the review page while a manager deletes
    // the version or switches its link off (held open here) waits for the
    // change; the link then opens nothing: the page says so and nothing is
    // stored.
    void feedbackOnAVersionBeingClosed()
    {
        QFETCH(bool, deleting);
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        const QString version = newId();
        const Reply published = servertest::finish(
            m_api.send("POST", QStringLiteral("/functions/v1/review-publish"),
                       QJsonDocument(QJsonObject{{"projectId", project}, {"requestId", version}, {"title", "V1"}})
                           .toJson(QJsonDocument::Compact),
                       m_owner.token));
        QCOMPARE(published.status, 200);
        const QString token = published.json.value(QLatin1String("token")).toString();

        HeldTransaction held;
        QVERIFY(held.begin(m_owner.id));
        QVERIFY(held.run(deleting ? QStringLiteral("select public.delete_project_review('%1', '%2')").arg(project, version)
                                  : QStringLiteral("select public.set_project_review_enabled('%1', false)").arg(version)));

        QNetworkReply *post = m_api.send("POST", QStringLiteral("/r/") + token,
                                         "kind=comment&shot=&name=%E7%8E%8B&body=%E5%86%8D%E4%BA%AE%E4%B8%80%E7%82%B9", {},
                                         {{"Content-Type", "application/x-www-form-urlencoded"}});
        QVERIFY(waitsForLock(post, QStringLiteral("web_review_feedback"), held.name()));
        QString output, errors;
        QVERIFY2(held.finish(QStringLiteral("select 1"), &output, &errors), qPrintable(errors));

        const Reply r = servertest::finish(post, 30000);
        QVERIFY2(r.status == 404, r.body.constData());
        QVERIFY(QString::fromUtf8(r.body).contains(QStringLiteral("链接已失效")));
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/project_review_feedback?select=id&review_id=eq.") + version)
                     .size(),
                 0);
    }

    void tagUsesInOppositeOrders_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("uses");
        QTest::newRow("new tags") << "" << 2;
        QTest::newRow("used tags") << "record_shot_tags" << 3;
        QTest::newRow("hidden tags") << "hide_shot_tag" << 2;
    }

    // Two calls of the same member record two common tags in opposite
    // orders: one (held open here after its first tag) [a, b], the other
    // over HTTP [b, a]. The later call waits for the first; both count
    // each tag and neither fails.
    void tagUsesInOppositeOrders()
    {
        QFETCH(QString, before);
        QFETCH(int, uses);
        const QString suffix = newId().left(8);
        const QString a = QStringLiteral("a") + suffix, b = QStringLiteral("b") + suffix;
        for (const QString &tag : {a, b}) {
            if (before == QLatin1String("record_shot_tags"))
                QCOMPARE(m_api.rpc(before, {{"p_tags", QJsonArray{tag}}}, m_editor.token).status, 204);
            else if (!before.isEmpty())
                QCOMPARE(m_api.rpc(before, {{"p_tag", tag}}, m_editor.token).status, 204);
        }

        HeldTransaction held;
        QVERIFY(held.begin(m_editor.id));
        QVERIFY(held.run(QStringLiteral("select public.record_shot_tags(array['%1'])").arg(a)));

        QNetworkReply *other = m_api.startRpc(QStringLiteral("record_shot_tags"), {{"p_tags", QJsonArray{b, a}}},
                                              m_editor.token);
        QVERIFY(waitsForLock(other, QStringLiteral("record_shot_tags"), held.name()));

        QString output, errors;
        QVERIFY2(held.finish(QStringLiteral("select public.record_shot_tags(array['%1'])").arg(b), &output, &errors),
                 qPrintable(errors));
        const Reply r = servertest::finish(other, 30000);
        QVERIFY2(r.status == 204, r.body.constData());

        const QJsonArray rows = m_api.serviceRows(
            QStringLiteral("/rest/v1/shot_tag_usage?select=tag_key,use_count&user_id=eq.%1&tag_key=in.(%2,%3)"
                           "&order=tag_key.asc")
                .arg(m_editor.id, a, b));
        QCOMPARE(proctest::column(rows, QStringLiteral("tag_key")), (QStringList{a, b}));
        QCOMPARE(proctest::column(rows, QStringLiteral("use_count")),
                 (QStringList{QString::number(uses), QString::number(uses)}));
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/hidden_shot_tags?select=tag_key&user_id=eq.%1&tag_key=in.(%2,%3)")
                                       .arg(m_editor.id, a, b))
                     .size(),
                 0);
    }

    void newShootDayWrittenTwice_data()
    {
        QTest::addColumn<QJsonValue>("base");
        QTest::addColumn<QString>("note");
        QTest::newRow("without base") << QJsonValue() << "second";
        QTest::newRow("note kept as it was") << QJsonValue(QJsonObject{{"day_order", 1}, {"note", "second"}}) << "first";
    }

    // Two members write the same new shoot day at once: the first (held
    // open here) creates it, the second arrives over HTTP, waits, and then
    // writes it as an update with the usual rules instead of failing with
    // a duplicate key.
    void newShootDayWrittenTwice()
    {
        QFETCH(QJsonValue, base);
        QFETCH(QString, note);
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        const QString day = newId();

        HeldTransaction held;
        QVERIFY(held.begin(m_owner.id));
        QVERIFY(held.run(QStringLiteral("select public.upsert_shoot_day(p_id => '%1', p_project_id => '%2',"
                                        " p_day_order => 1, p_note => 'first')")
                             .arg(day, project)));

        QJsonObject params{{"p_id", day.toUpper()},
                           {"p_project_id", project.toUpper()},
                           {"p_day_order", 2},
                           {"p_note", "second"},
                           {"p_scene_names", QJsonArray()},
                           {"p_members", QJsonArray()}};
        if (!base.isNull())
            params.insert(QStringLiteral("p_base"), base);
        QNetworkReply *second = m_api.startRpc(QStringLiteral("upsert_shoot_day"), params, m_editor.token);
        QVERIFY(waitsForLock(second, QStringLiteral("upsert_shoot_day"), held.name()));

        QString output, errors;
        QVERIFY2(held.finish(QStringLiteral("select 1"), &output, &errors), qPrintable(errors));
        const Reply r = servertest::finish(second, 30000);
        QVERIFY2(r.status == 204, r.body.constData());

        const QJsonArray rows = m_api.serviceRows(QStringLiteral("/rest/v1/shoot_days?select=day_order,note&id=eq.") + day);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value("day_order").toInt(), 2);
        QCOMPARE(rows.at(0).toObject().value("note").toString(), note);
    }

    void commentOnAShotBeingDeleted_data()
    {
        QTest::addColumn<QString>("deletion");
        QTest::newRow("shot") << "delete_shot";
        QTest::newRow("project") << "delete_project";
    }

    // A member comments on a shot while the owner deletes it (or its
    // project; held open here): the comment waits for the deletion and is
    // then answered as one on a shot that is gone.
    void commentOnAShotBeingDeleted()
    {
        QFETCH(QString, deletion);
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        const QString shot = newShot(project, 1);
        QVERIFY(!shot.isEmpty());

        HeldTransaction held;
        QVERIFY(held.begin(m_owner.id));
        QVERIFY(held.run(QStringLiteral("select public.%1('%2')")
                             .arg(deletion, deletion == QLatin1String("delete_shot") ? shot : project)));

        const QString comment = newId();
        QNetworkReply *adding = m_api.startRpc(
            QStringLiteral("add_shot_comment"),
            {{"p_shot_id", shot.toUpper()}, {"p_body", "Too dark"}, {"p_id", comment.toUpper()}}, m_editor.token);
        QVERIFY(waitsForLock(adding, QStringLiteral("add_shot_comment"), held.name()));

        QString output, errors;
        QVERIFY2(held.finish(QStringLiteral("select 1"), &output, &errors), qPrintable(errors));
        const Reply r = servertest::finish(adding, 30000);
        QVERIFY2(r.status >= 400 && r.status < 500 && r.body.contains("shot not found"), r.body.constData());
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/shot_comments?select=id&id=eq.") + comment).size(), 0);
    }

    // A member reports a comment while its author deletes it (held open
    // here): the report waits for the deletion and is answered as one of a
    // comment that is gone, not with the database's foreign key error.
    void reportOfACommentBeingDeleted()
    {
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        const QString shot = newShot(project, 1);
        QVERIFY(!shot.isEmpty());
        const QString comment = newId();
        const Reply added = servertest::finish(
            m_api.startRpc(QStringLiteral("add_shot_comment"),
                           {{"p_shot_id", shot.toUpper()}, {"p_body", "Too dark"}, {"p_id", comment.toUpper()}},
                           m_owner.token),
            30000);
        QVERIFY2(added.status < 300, added.body.constData());

        HeldTransaction held;
        QVERIFY(held.begin(m_owner.id));
        QVERIFY(held.run(QStringLiteral("select public.delete_shot_comment('%1')").arg(comment)));

        QNetworkReply *reporting = m_api.startRpc(QStringLiteral("report_comment"),
                                                  {{"p_comment_id", comment.toUpper()}, {"p_reason", "spam"}},
                                                  m_editor.token);
        QVERIFY(waitsForLock(reporting, QStringLiteral("report_comment"), held.name()));

        QString output, errors;
        QVERIFY2(held.finish(QStringLiteral("select 1"), &output, &errors), qPrintable(errors));
        const Reply r = servertest::finish(reporting, 30000);
        QVERIFY2(r.status >= 400 && r.status < 500 && r.body.contains("comment not found"), r.body.constData());
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/comment_reports?select=comment_id&comment_id=eq.") + comment)
                     .size(),
                 0);
    }

    void commentSentAgainWhileBeingDeleted_data()
    {
        QTest::addColumn<bool>("byAuthor");
        QTest::addColumn<QString>("deletion");
        QTest::newRow("by its author") << true << "delete_shot_comment";
        QTest::newRow("by the owner") << false << "delete_shot_comment";
        QTest::newRow("with its shot") << false << "delete_shot";
    }

    // A comment whose answer was lost is sent again by its device while it
    // is being deleted, alone or with its shot (held open here): the second
    // send waits for the deletion, is answered as a comment already taken,
    // and the comment stays deleted.
    void commentSentAgainWhileBeingDeleted()
    {
        QFETCH(bool, byAuthor);
        QFETCH(QString, deletion);
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        const QString shot = newShot(project, 1);
        QVERIFY(!shot.isEmpty());
        const QString comment = newId();
        const QJsonObject params{{"p_shot_id", shot.toUpper()}, {"p_body", "Too dark"}, {"p_id", comment.toUpper()}};
        const Reply added =
            servertest::finish(m_api.startRpc(QStringLiteral("add_shot_comment"), params, m_editor.token), 30000);
        QVERIFY2(added.status < 300, added.body.constData());

        HeldTransaction held;
        QVERIFY(held.begin(byAuthor ? m_editor.id : m_owner.id));
        QVERIFY(held.run(QStringLiteral("select public.%1('%2')")
                             .arg(deletion, deletion == QLatin1String("delete_shot") ? shot : comment)));

        QNetworkReply *again = m_api.startRpc(QStringLiteral("add_shot_comment"), params, m_editor.token);
        QVERIFY(waitsForLock(again, QStringLiteral("add_shot_comment"), held.name()));

        QString output, errors;
        QVERIFY2(held.finish(QStringLiteral("select 1"), &output, &errors), qPrintable(errors));
        const Reply r = servertest::finish(again, 30000);
        QVERIFY2(r.status < 300 && r.body.toLower().contains(comment.toLower().toUtf8()), r.body.constData());
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/shot_comments?select=id&id=eq.") + comment).size(), 0);
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/notifications?select=id&comment_id=eq.") + comment).size(), 0);
    }

    void projectDeletionDuringARowChange_data()
    {
        QTest::addColumn<QString>("deletion");
        QTest::addColumn<QString>("row");
        QTest::newRow("project, shot edit") << "delete_project" << "shot";
        QTest::newRow("project, member change") << "delete_project" << "membership";
        QTest::newRow("owner's account, shot edit") << "delete_my_account" << "shot";
        QTest::newRow("project row, shot edit") << "rest" << "shot";
        QTest::newRow("project row, member change") << "rest" << "membership";
        QTest::newRow("project, invite accepted by a member") << "delete_project" << "invite";
        QTest::newRow("project row, invite accepted by a member") << "rest" << "invite";
    }

    // The owner deletes the project (through delete_project or a direct
    // delete of its row; or their account, and the project with it) while
    // a change of one of its rows is under way (its transaction
    // held open here, the row locked as the change locks it first): the
    // deletion waits for the change, then both succeed and the project is
    // gone with its rows.
    void projectDeletionDuringARowChange()
    {
        QFETCH(QString, deletion);
        QFETCH(QString, row);
        const User owner = m_api.signUp(QStringLiteral("lock-deleting"));
        QVERIFY(owner.isValid());
        const QString project = newProject(owner);
        QVERIFY(!project.isEmpty());
        const QString shot = newShot(project, 1);
        QVERIFY(!shot.isEmpty());
        const QJsonArray members = m_api.serviceRows(
            QStringLiteral("/rest/v1/memberships?select=id&project_id=eq.%1&user_id=eq.%2").arg(project, m_editor.id));
        QCOMPARE(members.size(), 1);
        const QString membership = members.at(0).toObject().value("id").toString();

        HeldTransaction held;
        QString change;
        if (row == QLatin1String("shot")) {
            QVERIFY(held.begin(m_editor.id));
            QVERIFY(held.run(QStringLiteral("select 1 from public.shots where id = '%1' for update").arg(shot)));
            change = QStringLiteral("select public.upsert_shot(p_id => '%1', p_project_id => '%2', p_order => 1,"
                                    " p_shot_number => '01', p_size => '', p_movement => '', p_content => 'edited',"
                                    " p_status => 'pending', p_fields => null, p_bases => null)")
                         .arg(shot, project);
        } else if (row == QLatin1String("invite")) {
            // The member, a viewer now, accepts an editor link: their
            // membership is locked first, then raised.
            QCOMPARE(m_api.rpc(QStringLiteral("update_project_member"),
                               {{"p_membership_id", membership}, {"p_role_label", "gaffer"}, {"p_permission", "viewer"}},
                               owner.token)
                         .status,
                     204);
            const Reply invite = m_api.rpc(QStringLiteral("create_project_invite"),
                                           {{"p_project_id", project}, {"p_permission", "editor"}}, owner.token);
            QVERIFY2(invite.status == 200 && !invite.array.isEmpty(), invite.body.constData());
            const QString token = invite.array.at(0).toObject().value("token").toString();
            QVERIFY(held.begin(m_editor.id));
            QVERIFY(held.run(QStringLiteral("select 1 from public.memberships where id = '%1' for update").arg(membership)));
            change = QStringLiteral("select public.accept_project_invite('%1')").arg(token);
        } else {
            QVERIFY(held.begin(owner.id));
            QVERIFY(held.run(QStringLiteral("select 1 from public.memberships where id = '%1' for update").arg(membership)));
            change = QStringLiteral("select public.update_project_member('%1', 'gaffer', 'viewer')").arg(membership);
        }

        QNetworkReply *deleting = nullptr;
        if (deletion == QLatin1String("rest")) {
            deleting = m_api.send("DELETE", QStringLiteral("/rest/v1/projects?id=eq.") + project, {}, owner.token);
            QVERIFY(waitsForLock(deleting, QStringLiteral("DELETE"), held.name()));
        } else {
            const QJsonObject params = deletion == QLatin1String("delete_project") ? QJsonObject{{"p_id", project.toUpper()}}
                                                                                    : QJsonObject{};
            deleting = m_api.startRpc(deletion, params, owner.token);
            QVERIFY(waitsForLock(deleting, deletion, held.name()));
        }

        QString output, errors;
        QVERIFY2(held.finish(change, &output, &errors), qPrintable(errors));
        const Reply r = servertest::finish(deleting, 30000);
        QVERIFY2(r.status == 204, r.body.constData());
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=id&id=eq.") + project).size(), 0);
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/shots?select=id&project_id=eq.") + project).size(), 0);
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/memberships?select=id&project_id=eq.") + project).size(), 0);
    }
};

QTEST_MAIN(TestProcedureLockOrder)
#include "tst_procedure_lock_order.moc"
