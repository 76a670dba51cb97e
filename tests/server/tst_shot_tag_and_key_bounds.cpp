// A shot's tags and custom-value keys are bounded on every way of writing
// a shot, and the work of a member's shot batch keeps other members' writes
// waiting only while it writes: a merge of thousands of tags (a shot stored
// with them before the bound) ends within the request's bound with the
// merge's order and dedup; more than 200 tags and a custom-value key over
// 200 characters are refused with their messages by REST insert and update,
// upsert_shot and push_shots; and a batch held up before its writes holds
// no lock on its shots.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"
#include "ShotProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

using proctest::User;
using servertest::newId;
using servertest::Reply;

namespace {

const servertest::Headers kRepresent{{"Prefer", "return=representation"}};

// "stored", "refused: <message>" for a refusal of the value (400, code
// 22001 or 22023), else what went wrong.
QString outcomeOf(const Reply &r)
{
    if (r.status >= 200 && r.status < 300)
        return QStringLiteral("stored");
    const QString code = r.json.value("code").toString();
    if (r.status == 400 && (code == QLatin1String("22001") || code == QLatin1String("22023")))
        return QStringLiteral("refused: ") + r.json.value("message").toString();
    return QStringLiteral("error %1 %2").arg(r.status).arg(QString::fromUtf8(r.body.left(300)));
}

// The outcome of one change of a push_shots answer.
QString outcomeOfChange(const Reply &r)
{
    if (r.status != 200 || r.array.size() != 1)
        return QStringLiteral("error %1 %2").arg(r.status).arg(QString::fromUtf8(r.body.left(300)));
    const QJsonObject a = r.array.at(0).toObject();
    if (a.value("ok").toBool())
        return QStringLiteral("stored");
    return QStringLiteral("refused: ") + a.value("message").toString();
}

QJsonArray tagList(const QString &prefix, int from, int to)
{
    QJsonArray out;
    for (int i = from; i < to; ++i)
        out.append(prefix + QString::number(i));
    return out;
}

QJsonArray joined(QJsonArray a, const QJsonArray &b)
{
    for (const QJsonValue &v : b)
        a.append(v);
    return a;
}

} // namespace

class TestShotTagAndKeyBounds : public QObject
{
    Q_OBJECT

    proctest::Api m_api;
    User m_owner, m_editor;
    QString m_project;

    QString newShot()
    {
        const QString id = newId();
        const Reply r = m_api.rpc(QStringLiteral("upsert_shot"), shottest::fullShotBody(id, m_project, 1, "01"),
                                  m_owner.token);
        return r.status == 204 ? id : QString();
    }

    QJsonObject shotRow(const QString &id)
    {
        const QJsonArray rows = m_api.serviceRows(QStringLiteral("/rest/v1/shots?select=*&id=eq.") + id);
        return rows.isEmpty() ? QJsonObject() : rows.at(0).toObject();
    }

    // Writes `values` (columns of the shots table) of a shot by `path`:
    // "rest insert", "rest update", "upsert_shot", "upsert_shot with bases",
    // "push_shots", or "service rest insert" (the service key).
    QString write(const QString &path, const QJsonObject &values, QString *shot)
    {
        *shot = newId();
        if (path == "rest insert" || path == "service rest insert") {
            QJsonObject row = values;
            row.insert("id", *shot);
            row.insert("project_id", m_project);
            row.insert("shot_number", "1");
            return outcomeOf(m_api.callJson("POST", "/rest/v1/shots", row,
                                             path == "rest insert" ? m_editor.token : m_api.serviceKey(), kRepresent));
        }
        *shot = newShot();
        if (shot->isEmpty())
            return QStringLiteral("no shot");
        if (path == "rest update")
            return outcomeOf(m_api.callJson("PATCH", "/rest/v1/shots?id=eq." + *shot, values, m_editor.token, kRepresent));
        QJsonObject body = shottest::fullShotBody(*shot, m_project, 1, "01");
        QJsonArray fields;
        for (auto it = values.begin(); it != values.end(); ++it) {
            body.insert("p_" + it.key(), it.value());
            fields.append(it.key());
        }
        body.insert("p_fields", fields);
        if (path == "upsert_shot with bases")
            body.insert("p_bases", QJsonObject{{fields.at(0).toString(), QJsonArray()}}); // as stored
        if (path == "push_shots") {
            body.insert("kind", "upsert");
            return outcomeOfChange(m_api.rpc("push_shots", {{"p_changes", QJsonArray{body}}}, m_editor.token));
        }
        return outcomeOf(m_api.rpc("upsert_shot", body, m_editor.token));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (m_api.isEmpty())
            QSKIP("no backend fixture");
        m_owner = m_api.signUp(QStringLiteral("bounds-owner"));
        m_editor = m_api.signUp(QStringLiteral("bounds-editor"));
        QVERIFY(m_owner.isValid() && m_editor.isValid());
        m_project = newId();
        QCOMPARE(m_api.rpc("upsert_project", {{"p_id", m_project}, {"p_name", "Bounds"}, {"p_type", "film"},
                                              {"p_orientation", "landscape"}},
                           m_owner.token)
                     .status,
                 200);
        QCOMPARE(m_api.rpc("add_project_member", {{"p_project_id", m_project}, {"p_user_id", m_editor.id},
                                                  {"p_permission", "editor"}},
                           m_owner.token)
                     .status,
                 200);
    }

    // A shot stored with 16,000 tags (before the bound, written here past
    // the checks) that another member changed meanwhile: the editor's push
    // with its base merges in well under the request's bound (the merge
    // that looked each tag up in a list took longer), with the stored order,
    // what the editor took off gone, a tag respelled here in its new
    // spelling, what it put on after, a tag put on by both once.
    void tagMergeOfThousands_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("upsert_shot") << false;
        QTest::newRow("push_shots") << true;
    }

    void tagMergeOfThousands()
    {
        QFETCH(bool, batch);
        const int n = 16000;
        const QString shot = newShot();
        QVERIFY(!shot.isEmpty());
        // Theirs: the base less its first 100, then "x0".."x49" and "Drone".
        QJsonArray theirs = joined(tagList("t", 100, n), tagList("x", 0, 50));
        theirs.append("Drone");
        const QJsonArray base = tagList("t", 0, n);
        QString errors;
        QVERIFY2(servertest::ownerSql(
                     QStringLiteral("set session_replication_role = replica;"
                                    " update public.shots set tags = array(select 't' || i from generate_series(100, %1) i)"
                                    " || array(select 'x' || i from generate_series(0, 49) i) || array['Drone']"
                                    " where id = '%2'")
                         .arg(n - 1)
                         .arg(shot),
                     &errors),
                 qPrintable(errors));
        QCOMPARE(shotRow(shot).value("tags").toArray(), theirs);
        // Mine: the base less "t100".."t199", "t5" spelled "T5", then
        // "drone" and "m0".."m9".
        QJsonArray mine;
        for (int i = 0; i < n; ++i)
            if (i < 100 || i >= 200)
                mine.append(i == 5 ? QStringLiteral("T5") : QStringLiteral("t%1").arg(i));
        mine.append("drone");
        mine = joined(mine, tagList("m", 0, 10));

        QJsonObject body = shottest::fullShotBody(shot, m_project, 1, "01");
        body.insert("p_tags", mine);
        body.insert("p_fields", QJsonArray{"tags"});
        body.insert("p_bases", QJsonObject{{"tags", base}});
        body.insert("p_edit_age_ms", 60000);
        QJsonObject answer;
        if (batch) {
            body.insert("kind", "upsert");
            const Reply r = m_api.rpc("push_shots", {{"p_changes", QJsonArray{body}}}, m_editor.token);
            QVERIFY2(r.status == 200, r.body.left(300).constData());
            answer = r.array.at(0).toObject();
            QVERIFY2(answer.value("ok").toBool(), r.body.left(300).constData());
        } else {
            const Reply r = m_api.rpc("upsert_shot", body, m_editor.token);
            QVERIFY2(r.status == 200, r.body.left(300).constData());
            answer = r.json;
        }
        QCOMPARE(answer.value("conflicts").toArray(), QJsonArray());
        QCOMPARE(answer.value("merged").toArray(), QJsonArray{"tags"});

        QJsonArray expected = joined(tagList("t", 200, n), tagList("x", 0, 50));
        expected.append("Drone");
        expected = joined(expected, tagList("m", 0, 10));
        QCOMPARE(shotRow(shot).value("tags").toArray(), expected);
    }

    // More than 200 tags are refused with the bound's message on every
    // path, the service key's included; 200 tags (more than the clients'
    // 10) are refused with the clients' limit.
    void tagCountLimit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("refused");
        for (const char *path : {"rest insert", "rest update", "upsert_shot", "upsert_shot with bases", "push_shots"}) {
            QTest::addRow("%s, 201", path) << QString::fromLatin1(path) << 201 << "invalid shot: at most 200 tags";
            QTest::addRow("%s, 5000", path) << QString::fromLatin1(path) << 5000 << "invalid shot: at most 200 tags";
            QTest::addRow("%s, 200", path) << QString::fromLatin1(path) << 200 << "invalid shot: at most 10 tags";
        }
        QTest::newRow("service rest insert, 201") << "service rest insert" << 201 << "invalid shot: at most 200 tags";
        QTest::newRow("service rest insert, 200") << "service rest insert" << 200 << QString();
    }

    void tagCountLimit()
    {
        QFETCH(QString, path);
        QFETCH(int, count);
        QFETCH(QString, refused);
        QString shot;
        const QJsonArray tags = tagList("tag", 0, count);
        const QString outcome = write(path, QJsonObject{{"tags", tags}}, &shot);
        if (refused.isEmpty()) {
            QCOMPARE(outcome, QStringLiteral("stored"));
            QCOMPARE(shotRow(shot).value("tags").toArray(), tags);
            return;
        }
        QCOMPARE(outcome, QStringLiteral("refused: ") + refused);
        QVERIFY(shotRow(shot).value("tags").toArray().size() <= 10);
    }

    // A custom value's key of more than 200 characters is refused on every
    // path; one of 200 is stored.
    void customValueKeyLength_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("length");
        for (const char *path : {"rest insert", "rest update", "upsert_shot", "push_shots"})
            for (int length : {200, 201, 1000})
                QTest::addRow("%s, %d", path, length) << QString::fromLatin1(path) << length;
    }

    void customValueKeyLength()
    {
        QFETCH(QString, path);
        QFETCH(int, length);
        QString key;
        for (int i = 0; i < length; ++i)
            key.append(QChar('a' + i % 26));
        const QJsonObject values{{key, QStringLiteral("A 机")}, {"c1", QStringLiteral("第二场")}};
        QString shot;
        const QString outcome = write(path, QJsonObject{{"custom_fields", values}}, &shot);
        if (length <= 200) {
            QCOMPARE(outcome, QStringLiteral("stored"));
            QCOMPARE(shotRow(shot).value("custom_fields").toObject(), values);
            return;
        }
        QCOMPARE(outcome, QStringLiteral("refused: a custom value's column id is too long (at most 200 characters)"));
        QVERIFY(!shotRow(shot).value("custom_fields").toObject().contains(key));
    }

    // A member's batch held up in its work before any write (here by a
    // table its field pushes read, locked by another session) holds no
    // shot of its changes: another session locks one of them for a write
    // at once (NOWAIT: no waiting at all); the batch then carries out
    // its changes.
    void batchHoldsNoShotBeforeItsWrites()
    {
        const QString first = newShot();
        const QString second = newShot();
        QVERIFY(!first.isEmpty() && !second.isEmpty());

        QProcess held;
        const QString heldName = QStringLiteral("kv-bounds-") + newId().left(8);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGAPPNAME"), heldName);
        held.setProcessEnvironment(env);
        held.start(QStringLiteral("psql"), servertest::ownerPsqlArguments() + QStringList{"-A", "-t"});
        QVERIFY(held.waitForStarted());
        held.write("begin;\nlock table app_private.shot_field_changes in access exclusive mode;\n");
        QVERIFY(servertest::waitForDatabase(
            QStringLiteral("exists (select 1 from pg_stat_activity where application_name = '%1'"
                           " and state = 'idle in transaction' and query like 'lock table%%')")
                .arg(heldName)));

        QJsonArray changes;
        for (const QString &id : {first, second}) {
            QJsonObject c = shottest::fullShotBody(id, m_project, 1, "01");
            c.insert("kind", "upsert");
            c.insert("p_content", "batch");
            c.insert("p_fields", QJsonArray{"content"});
            c.insert("p_bases", QJsonObject{{"content", "画面 01"}});
            c.insert("p_edit_age_ms", 0);
            changes.append(c);
        }
        QNetworkReply *batch = m_api.startRpc("push_shots", {{"p_changes", changes}}, m_editor.token);
        QVERIFY(servertest::waitForDatabase(
            QStringLiteral("exists (select 1 from pg_stat_activity where pid <> pg_backend_pid()"
                           " and wait_event_type = 'Lock' and query like '%%push_shots%%')"),
            batch));
        QVERIFY2(!batch->isFinished(), batch->readAll().constData());

        // Another session takes the second shot's row lock, as a write of it
        // does, without waiting.
        QString errors;
        QVERIFY2(servertest::ownerSql(QStringLiteral("begin; select 1 from public.shots where id = '%1' for update nowait;"
                                                     " commit;")
                                          .arg(second),
                                      &errors),
                 qPrintable(errors));
        QVERIFY(!batch->isFinished());

        held.write("commit;\n");
        held.closeWriteChannel();
        QVERIFY(held.waitForFinished(30000));
        const Reply r = servertest::finish(batch, 30000);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 2);
        for (const QJsonValue &a : r.array)
            QVERIFY2(a.toObject().value("ok").toBool(), r.body.constData());
        QCOMPARE(shotRow(first).value("content").toString(), QStringLiteral("batch"));
        QCOMPARE(shotRow(second).value("content").toString(), QStringLiteral("batch"));
    }
};

QTEST_GUILESS_MAIN(TestShotTagAndKeyBounds)
#include "tst_shot_tag_and_key_bounds.moc"
