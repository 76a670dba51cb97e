// An insert is checked whatever existed when it began: a shot or a
// project posted again while its deletion is not yet committed holds no
// value longer than the row it replaces, and a deleted project does not
// come back. The deletion is held open by a session of the database's
// owner until the insert waits for it (or is refused before).
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

using proctest::Api;
using proctest::User;
using servertest::newId;
using servertest::Reply;

class TestRacingInserts : public QObject
{
    Q_OBJECT

private:
    Api m_api;
    User m_owner, m_editor;
    QString m_project;

    // Runs `deletion` in a transaction of the database's owner that commits
    // once another session waits for it, and sends `method` `path` `body` as
    // `who` once the deletion is made: the answer to that request.
    Reply whileDeleting(const QString &deletion, const QByteArray &method, const QString &path, const QJsonObject &body,
                        const User &who);

private Q_SLOTS:
    void initTestCase();
    void shotPostedDuringItsDeletion_data();
    void shotPostedDuringItsDeletion();
    void projectPostedDuringItsDeletion_data();
    void projectPostedDuringItsDeletion();
};

void TestRacingInserts::initTestCase()
{
    if (m_api.isEmpty())
        QSKIP("no backend fixture");
    m_owner = m_api.signUp(QStringLiteral("ri-owner"));
    m_editor = m_api.signUp(QStringLiteral("ri-editor"));
    QVERIFY(m_owner.isValid() && m_editor.isValid());
    m_project = newId();
    QCOMPARE(m_api.rpc("upsert_project", {{"p_id", m_project}, {"p_name", "Race"}, {"p_type", "film"},
                                          {"p_orientation", "landscape"}}, m_owner.token).status,
             200);
    QCOMPARE(m_api.rpc("add_project_member", {{"p_project_id", m_project}, {"p_user_id", m_editor.id},
                                              {"p_permission", "editor"}}, m_owner.token).status,
             200);
}

Reply TestRacingInserts::whileDeleting(const QString &deletion, const QByteArray &method, const QString &path,
                                       const QJsonObject &body, const User &who)
{
    const QString session = QStringLiteral("held-deletion-") + newId().left(8);
    // Commits once a session waits for this transaction (or after 20 s).
    const QString sql = QStringLiteral(
        "begin; %1; "
        "do $$ declare deadline timestamptz := clock_timestamp() + interval '20 seconds'; begin"
        " loop exit when exists (select 1 from pg_locks w join pg_locks mine"
        "   on mine.pid = pg_backend_pid() and mine.locktype = 'transactionid' and mine.granted"
        "  where w.locktype = 'transactionid' and not w.granted and w.transactionid = mine.transactionid);"
        " exit when clock_timestamp() > deadline; perform pg_sleep(0.01); end loop; end $$; "
        "commit;")
                            .arg(deletion);
    QProcess held;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGAPPNAME"), session);
    held.setProcessEnvironment(env);
    held.start(QStringLiteral("psql"), servertest::ownerPsqlArguments() + QStringList{QStringLiteral("-c"), sql});
    if (!held.waitForStarted())
        return {};
    // The row is deleted (the transaction has its id) but not committed.
    if (!servertest::waitForDatabase(
            QStringLiteral("exists (select 1 from pg_stat_activity where application_name = '%1'"
                           " and backend_xid is not null)").arg(session))) {
        held.kill();
        held.waitForFinished();
        return {};
    }
    QNetworkReply *reply = m_api.send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), who.token,
                                      {{"Prefer", "return=representation"}});
    // The insert waits for the deletion, or is refused before it waits:
    // then the deletion is given up.
    QEventLoop loop;
    QObject::connect(&held, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (held.state() != QProcess::NotRunning && !reply->isFinished())
        loop.exec();
    if (held.state() != QProcess::NotRunning) {
        servertest::ownerSql(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity"
                                            " where application_name = '%1'").arg(session));
        held.waitForFinished(10000);
    }
    return servertest::finish(reply, 30000);
}

void TestRacingInserts::shotPostedDuringItsDeletion_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("status");
    QTest::newRow("content beyond its limit") << QString(10001, QLatin1Char('x')) << 400;
    QTest::newRow("content within it") << QString(10000, QLatin1Char('x')) << 201;
}

// An editor posts a shot again while its deletion (push_shots, say) is not
// yet committed: the shot made then is a new one, held to its limits.
void TestRacingInserts::shotPostedDuringItsDeletion()
{
    QFETCH(QString, content);
    QFETCH(int, status);
    const QString shot = newId();
    QCOMPARE(m_api.callJson("POST", "/rest/v1/shots", QJsonObject{{"id", shot}, {"project_id", m_project},
                                                                  {"shot_number", "1"}, {"content", "原来的"}},
                            m_editor.token).status,
             201);
    const Reply r = whileDeleting(QStringLiteral("delete from public.shots where id = '%1'").arg(shot), "POST",
                                  QStringLiteral("/rest/v1/shots"),
                                  QJsonObject{{"id", shot}, {"project_id", m_project}, {"shot_number", "1"},
                                              {"content", content}},
                                  m_editor);
    QVERIFY2(r.status == status, r.body.left(300).constData());
    const QJsonArray rows = m_api.serviceRows("/rest/v1/shots?select=content&id=eq." + shot);
    if (status == 400) {
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("shot content is too long (at most 10000 characters)"));
        QVERIFY(rows.isEmpty() || rows.at(0).toObject().value("content").toString() != content);
    } else {
        QCOMPARE(rows.at(0).toObject().value("content").toString(), content);
    }
}

void TestRacingInserts::projectPostedDuringItsDeletion_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a name beyond its limit") << QString(201, QLatin1Char('n'));
    QTest::newRow("a name within it") << QStringLiteral("又来了");
}

// The owner's project is deleted while a member posts it again: it does
// not come back, whatever its name.
void TestRacingInserts::projectPostedDuringItsDeletion()
{
    QFETCH(QString, name);
    const QString project = newId();
    QCOMPARE(m_api.rpc("upsert_project", {{"p_id", project}, {"p_name", "将删除"}, {"p_type", "film"},
                                          {"p_orientation", "landscape"}}, m_owner.token).status,
             200);
    const Reply r = whileDeleting(QStringLiteral("delete from public.projects where id = '%1'").arg(project), "POST",
                                  QStringLiteral("/rest/v1/projects"),
                                  QJsonObject{{"id", project}, {"name", name}, {"type", "film"}, {"orientation", "landscape"}},
                                  m_editor);
    QVERIFY2(r.status == 400, r.body.left(300).constData());
    QCOMPARE(r.json.value("message").toString(), QStringLiteral("project deleted"));
    QVERIFY(m_api.serviceRows("/rest/v1/projects?select=id&id=eq." + project).isEmpty());
}

QTEST_GUILESS_MAIN(TestRacingInserts)
#include "tst_racing_inserts.moc"
