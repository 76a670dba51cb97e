// Field pushes that carry what each field was changed from ("p_bases") and
// how old the edit is ("p_edit_age_ms"), on the local backend over real HTTP:
// a field someone else changed after the edit is kept and named in the
// answer with the row, an edit over the value the backend still holds (or
// newer than the backend's change) is written, the rights are those of the
// single upsert, and the batch procedure honours the bases alike. A status
// push carries its base and age the same way.
// KORVANA_TEST_NEEDS_BACKEND

#include "ShotProcedureTestUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using servertest::newId;
using servertest::Reply;
using shottest::fullShotBody;
using shottest::User;

class TestShotFieldBases : public QObject
{
    Q_OBJECT

    shottest::Backend m_be;
    QHash<QString, User> m_users; // owner, editor, status, viewer, stranger
    QString m_project;

    const User &user(const QString &role) const { return m_users.find(role).value(); }

    // A shot of the project as the owner writes it ("画面 01", note "原备注").
    QString newShot()
    {
        const QString id = newId();
        QJsonObject body = fullShotBody(id, m_project, 1, QStringLiteral("01"),
                                        QJsonObject{{"c1", QStringLiteral("甲")}});
        body.insert(QStringLiteral("p_note"), QStringLiteral("原备注"));
        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), body, user(QStringLiteral("owner")).token);
        return r.status == 204 ? id : QString();
    }

    // A field push of one field: its value and what it was changed from.
    QJsonObject fieldPush(const QString &id, const QString &field, const QJsonValue &value, const QJsonValue &base,
                          qint64 ageMs)
    {
        QJsonObject body = fullShotBody(id, m_project, 1, QStringLiteral("01"));
        if (field.startsWith(QLatin1String("custom:")))
            body.insert(QStringLiteral("p_custom_fields"), QJsonObject{{field.mid(7), value}});
        else
            body.insert(QStringLiteral("p_") + field, value);
        body.insert(QStringLiteral("p_fields"), QJsonArray{field});
        body.insert(QStringLiteral("p_bases"), QJsonObject{{field, base}});
        body.insert(QStringLiteral("p_edit_age_ms"), ageMs);
        return body;
    }

    // Someone else's write of one field (the procedure without bases).
    void writeByOwner(const QString &id, const QString &field, const QJsonValue &value)
    {
        QJsonObject body = fullShotBody(id, m_project, 1, QStringLiteral("01"));
        if (field.startsWith(QLatin1String("custom:")))
            body.insert(QStringLiteral("p_custom_fields"), QJsonObject{{field.mid(7), value}});
        else
            body.insert(QStringLiteral("p_") + field, value);
        body.insert(QStringLiteral("p_fields"), QJsonArray{field});
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, user(QStringLiteral("owner")).token).status, 204);
    }

    // Writes columns of a shot's row with the service key (no checks).
    int serviceWrite(const QString &id, const QJsonObject &values)
    {
        return m_be.callJson("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + id, values, m_be.serviceKey()).status;
    }

    static QJsonValue stored(const QJsonObject &row, const QString &field)
    {
        if (field.startsWith(QLatin1String("custom:")))
            return row.value(QLatin1String("custom_fields")).toObject().value(field.mid(7));
        return row.value(field);
    }

    static void addListMergeColumns()
    {
        QTest::addColumn<QStringList>("theirs"); // the owner's list first (empty: no write)
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<QStringList>("expected"); // empty: kept and told as a conflict
        QTest::addColumn<bool>("merged");          // the answer names the field as merged
    }

    // Runs a row of a ...Merge test on the list `field`, its entries stored
    // as `keys` gives them for a shot; `firstColumn` (if any) holds the
    // list's first entry beside it. The editor pushes the list with its base
    // through the single upsert, then once more through the batch procedure.
    void listMerge(const QString &field, const std::function<QJsonArray(const QString &id, const QStringList &)> &keys,
                   const QString &firstColumn = {})
    {
        QFETCH(QStringList, theirs);
        QFETCH(QStringList, base);
        QFETCH(QStringList, mine);
        QFETCH(qint64, ageMs);
        QFETCH(QStringList, expected);
        QFETCH(bool, merged);
        const QString id = newShot();
        QVERIFY(!id.isEmpty());
        writeByOwner(id, field, keys(id, base));
        if (!theirs.isEmpty())
            writeByOwner(id, field, keys(id, theirs));
        const QJsonArray start = keys(id, theirs.isEmpty() ? base : theirs);

        for (bool batch : {false, true}) {
            if (batch) {
                // Once more through the batch procedure, from the same start.
                QJsonObject values{{field, start}};
                if (!firstColumn.isEmpty())
                    values.insert(firstColumn, start.first());
                QCOMPARE(serviceWrite(id, values), 204);
            }
            QJsonObject body = fieldPush(id, field, keys(id, mine), keys(id, base), ageMs);
            QJsonObject answer;
            if (batch) {
                body.insert(QStringLiteral("kind"), QStringLiteral("upsert"));
                const Reply r = m_be.rpc(QStringLiteral("push_shots"), QJsonObject{{"p_changes", QJsonArray{body}}},
                                         user(QStringLiteral("editor")).token);
                QCOMPARE(r.status, 200);
                answer = r.array.at(0).toObject();
                QVERIFY(answer.value("ok").toBool());
            } else {
                const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), body, user(QStringLiteral("editor")).token);
                QCOMPARE(r.status, 200);
                answer = r.json;
            }
            const QJsonObject row = m_be.shotRow(id);
            if (expected.isEmpty()) {
                QCOMPARE(answer.value("conflicts").toArray(), QJsonArray{field});
                QCOMPARE(answer.value("row").toObject().value(field).toArray(), start);
                QCOMPARE(row.value(field).toArray(), start);
                continue;
            }
            QCOMPARE(answer.value("conflicts").toArray(), QJsonArray());
            QCOMPARE(row.value(field).toArray(), keys(id, expected));
            if (!firstColumn.isEmpty())
                QCOMPARE(row.value(firstColumn).toString(), keys(id, expected).first().toString());
            if (merged) {
                QCOMPARE(answer.value("merged").toArray(), QJsonArray{field});
                QCOMPARE(answer.value("row").toObject().value(field).toArray(), keys(id, expected));
            } else {
                QVERIFY(answer.value("merged").toArray().isEmpty());
                QVERIFY(!answer.contains("row"));
            }
        }
    }

private slots:
    void initTestCase()
    {
        if (!m_be.open())
            QSKIP("no backend fixture");
        for (const char *role : {"owner", "editor", "status", "viewer", "stranger"}) {
            const User u = m_be.signUp(QStringLiteral("bases-") + QLatin1String(role));
            QVERIFY2(u.isValid(), role);
            m_users.insert(QLatin1String(role), u);
        }
        const QByteArray owner = user(QStringLiteral("owner")).token;
        m_project = m_be.createProject(owner, QStringLiteral("同一字段"));
        QVERIFY(!m_project.isEmpty());
        for (const char *role : {"editor", "status", "viewer"})
            QVERIFY(m_be.addMember(owner, m_project, user(QLatin1String(role)).id, QLatin1String(role)));
    }

    // The owner changes a field (or not); then the editor pushes the field
    // with its base and the age of its edit.
    void pushOverAnotherWrite_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("theirs");   // the owner's write first (undefined: none)
        QTest::addColumn<QJsonValue>("base");     // what the editor had received
        QTest::addColumn<QJsonValue>("mine");
        QTest::addColumn<qint64>("ageMs");        // how old the editor's edit is
        QTest::addColumn<bool>("conflict");

        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("changed after the edit: kept")
            << "content" << QJsonValue("A 的画面") << QJsonValue("画面 01") << QJsonValue("B 离线写的") << qint64(60000) << true;
        QTest::newRow("note changed after the edit: kept")
            << "note" << QJsonValue("A 的备注") << QJsonValue("原备注") << QJsonValue("B 的备注") << qint64(60000) << true;
        QTest::newRow("custom value changed after the edit: kept")
            << "custom:c1" << QJsonValue("乙") << QJsonValue("甲") << QJsonValue("丙") << qint64(60000) << true;
        QTest::newRow("base equal: written")
            << "content" << none << QJsonValue("画面 01") << QJsonValue("B 在线写的") << qint64(60000) << false;
        QTest::newRow("edit newer than the change: written")
            << "content" << QJsonValue("A 的画面") << QJsonValue("画面 01") << QJsonValue("B 后写的") << qint64(0) << false;
        QTest::newRow("backend holds the value sent: no conflict")
            << "content" << QJsonValue("一样") << QJsonValue("画面 01") << QJsonValue("一样") << qint64(60000) << false;
        QTest::newRow("absent value as base equals null")
            << "dialogue" << none << QJsonValue(QJsonValue::Null) << QJsonValue("新台词") << qint64(60000) << false;
    }

    void pushOverAnotherWrite()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, theirs);
        QFETCH(QJsonValue, base);
        QFETCH(QJsonValue, mine);
        QFETCH(qint64, ageMs);
        QFETCH(bool, conflict);
        const QString id = newShot();
        QVERIFY(!id.isEmpty());
        if (!theirs.isUndefined())
            writeByOwner(id, field, theirs);
        const QJsonValue before = stored(m_be.shotRow(id), field);

        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), fieldPush(id, field, mine, base, ageMs),
                                 user(QStringLiteral("editor")).token);
        QCOMPARE(r.status, 200);
        const QJsonObject row = m_be.shotRow(id);
        if (conflict) {
            QCOMPARE(r.json.value("conflicts").toArray(), QJsonArray{field});
            QCOMPARE(stored(r.json.value("row").toObject(), field), theirs);
            QCOMPARE(r.json.value("row").toObject().value("id").toString(), id.toLower());
            QCOMPARE(stored(row, field), before);
        } else {
            QCOMPARE(r.json.value("conflicts").toArray(), QJsonArray());
            QVERIFY(!r.json.contains("row"));
            QCOMPARE(stored(row, field), mine);
        }
        // The other fields are the backend's.
        if (field != QLatin1String("note"))
            QCOMPARE(row.value("note").toString(), QStringLiteral("原备注"));
    }

    // Several fields in one push: only the one changed after the edit is
    // kept; the others are written.
    void onlyTheChangedFieldIsKept()
    {
        const QString id = newShot();
        QVERIFY(!id.isEmpty());
        writeByOwner(id, QStringLiteral("content"), QStringLiteral("A 的画面"));
        QJsonObject body = fullShotBody(id, m_project, 1, QStringLiteral("01"));
        body.insert(QStringLiteral("p_content"), QStringLiteral("B 的画面"));
        body.insert(QStringLiteral("p_note"), QStringLiteral("B 的备注"));
        body.insert(QStringLiteral("p_fields"), QJsonArray{"content", "note"});
        body.insert(QStringLiteral("p_bases"), QJsonObject{{"content", "画面 01"}, {"note", "原备注"}});
        body.insert(QStringLiteral("p_edit_age_ms"), 60000);
        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), body, user(QStringLiteral("editor")).token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("conflicts").toArray(), QJsonArray{"content"});
        const QJsonObject row = m_be.shotRow(id);
        QCOMPARE(row.value("content").toString(), QStringLiteral("A 的画面"));
        QCOMPARE(row.value("note").toString(), QStringLiteral("B 的备注"));
    }

    // The editor edited the content a second ago and pushes it with its own
    // value as base (a shot without a sync base on the device); the owner
    // changed a field of the shot just before the push. Only the owner's
    // change of the content itself keeps the editor's content back.
    void pushWithOwnValueAsBase_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("theirs");      // the field the owner changed after the edit
        QTest::addColumn<bool>("fromBefore");     // the shot's row is from before field change times
        QTest::addColumn<bool>("conflict");
        for (bool batch : {false, true}) {
            const char *how = batch ? ", batch" : "";
            QTest::addRow("note changed after the edit: written%s", how) << batch << "note" << false << false;
            QTest::addRow("custom value changed after the edit: written%s", how) << batch << "custom:c1" << false << false;
            QTest::addRow("content changed after the edit: kept%s", how) << batch << "content" << false << true;
            QTest::addRow("shot from before, note changed after the edit: written%s", how)
                << batch << "note" << true << false;
        }
    }

    void pushWithOwnValueAsBase()
    {
        QFETCH(bool, batch);
        QFETCH(QString, theirs);
        QFETCH(bool, fromBefore);
        QFETCH(bool, conflict);
        const QString id = newShot();
        QVERIFY(!id.isEmpty());
        QDateTime editedAt = QDateTime::currentDateTimeUtc();
        if (fromBefore) {
            // Written an hour ago by a backend that kept no change times.
            QString errors;
            QVERIFY2(servertest::ownerSql(QStringLiteral("alter table public.shots disable trigger user;"
                                                         "update public.shots set updated_at = now() - interval '1 hour' where id = '%1';"
                                                         "alter table public.shots enable trigger user;"
                                                         "delete from app_private.shot_field_changes where shot_id = '%1';")
                                              .arg(id),
                                          &errors),
                     qPrintable(errors));
        } else {
            // The shot is clearly older than the edit.
            QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTimeUtc() > editedAt.addMSecs(1500), 10000);
            editedAt = QDateTime::currentDateTimeUtc().addMSecs(-700);
        }
        // After the edit, before the push.
        writeByOwner(id, theirs, theirs == QLatin1String("content") ? QStringLiteral("A 的画面") : QStringLiteral("A 的值"));

        const QString mine = QStringLiteral("B 的画面");
        QJsonObject body = fieldPush(id, QStringLiteral("content"), mine, mine,
                                     fromBefore ? 10000 : editedAt.msecsTo(QDateTime::currentDateTimeUtc()));
        QJsonObject answer;
        if (batch) {
            body.insert(QStringLiteral("kind"), QStringLiteral("upsert"));
            const Reply r = m_be.rpc(QStringLiteral("push_shots"), QJsonObject{{"p_changes", QJsonArray{body}}},
                                     user(QStringLiteral("editor")).token);
            QCOMPARE(r.status, 200);
            answer = r.array.at(0).toObject();
            QVERIFY(answer.value("ok").toBool());
        } else {
            const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), body, user(QStringLiteral("editor")).token);
            QCOMPARE(r.status, 200);
            answer = r.json;
        }
        const QJsonObject row = m_be.shotRow(id);
        if (conflict) {
            QCOMPARE(answer.value("conflicts").toArray(), QJsonArray{"content"});
            QCOMPARE(answer.value("row").toObject().value("content").toString(), QStringLiteral("A 的画面"));
            QCOMPARE(row.value("content").toString(), QStringLiteral("A 的画面"));
        } else {
            QVERIFY2(answer.value("conflicts").toArray().isEmpty(), QJsonDocument(answer).toJson().constData());
            QVERIFY(!answer.contains("row"));
            QCOMPARE(row.value("content").toString(), mine);
            QCOMPARE(stored(row, theirs), QJsonValue(QStringLiteral("A 的值")));
        }
    }

    // The rights of the single upsert: members without editing rights and
    // strangers are refused, and nothing is written (nor told).
    void refusedWithoutEditingRights_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("viewer") << "viewer";
        QTest::newRow("status") << "status";
        QTest::newRow("stranger") << "stranger";
    }

    void refusedWithoutEditingRights()
    {
        QFETCH(QString, role);
        const QString id = newShot();
        QVERIFY(!id.isEmpty());
        writeByOwner(id, QStringLiteral("content"), QStringLiteral("A 的画面"));
        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"),
                                 fieldPush(id, QStringLiteral("content"), QStringLiteral("不该写入"),
                                           QStringLiteral("A 的画面"), 0),
                                 user(role).token);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("42501"));
        QVERIFY(!r.json.contains("conflicts"));
        QCOMPARE(m_be.shotRow(id).value("content").toString(), QStringLiteral("A 的画面"));

        // A new shot is not made either.
        const QString fresh = newId();
        const Reply made = m_be.rpc(QStringLiteral("upsert_shot"),
                                    fieldPush(fresh, QStringLiteral("content"), QStringLiteral("x"), QStringLiteral("y"), 0),
                                    user(role).token);
        QCOMPARE(made.status, 403);
        QVERIFY(m_be.shotRow(fresh).isEmpty());
    }

    // A shot the backend does not hold is made from all values.
    void unknownShotIsCreated()
    {
        const QString id = newId();
        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"),
                                 fieldPush(id, QStringLiteral("content"), QStringLiteral("新镜头"), QStringLiteral("旧"), 60000),
                                 user(QStringLiteral("editor")).token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("conflicts").toArray(), QJsonArray());
        QCOMPARE(m_be.shotRow(id).value("content").toString(), QStringLiteral("新镜头"));
    }

    // The images changed here and by someone else meanwhile: the stored list
    // less what was taken off here, then what was put on here; the answer
    // names the field as merged, with the row. More than nine images keep
    // the stored list and tell a conflict.
    void imagesMerge_data()
    {
        addListMergeColumns();

        const QStringList start{"1", "2"};
        QTest::newRow("both add, edit older")
            << QStringList{"1", "2", "a"} << start << QStringList{"1", "2", "b"} << qint64(60000)
            << QStringList{"1", "2", "a", "b"} << true;
        QTest::newRow("both add, edit newer")
            << QStringList{"1", "2", "a"} << start << QStringList{"1", "2", "b"} << qint64(0)
            << QStringList{"1", "2", "a", "b"} << true;
        QTest::newRow("one taken off here, one put on there")
            << QStringList{"1", "2", "a"} << start << QStringList{"2"} << qint64(60000) << QStringList{"2", "a"} << true;
        QTest::newRow("reordered there, one put on here")
            << QStringList{"2", "1"} << start << QStringList{"1", "2", "b"} << qint64(60000)
            << QStringList{"2", "1", "b"} << true;
        // The order chosen here (another cover) holds for the images kept;
        // the other member's change comes along.
        QTest::newRow("cover chosen here, one put on there")
            << QStringList{"1", "2", "a"} << start << QStringList{"2", "1"} << qint64(60000)
            << QStringList{"2", "1", "a"} << true;
        QTest::newRow("cover chosen here, one taken off there")
            << QStringList{"1", "3"} << QStringList{"1", "2", "3"} << QStringList{"3", "1", "2"} << qint64(0)
            << QStringList{"3", "1"} << true;
        QTest::newRow("cover chosen and one put on here, one put on there")
            << QStringList{"1", "2", "a"} << start << QStringList{"2", "b", "1"} << qint64(60000)
            << QStringList{"2", "b", "1", "a"} << true;
        QTest::newRow("the same image put on by both")
            << QStringList{"1", "2", "a"} << start << QStringList{"1", "2", "a", "b"} << qint64(60000)
            << QStringList{"1", "2", "a", "b"} << false;
        QTest::newRow("nobody else changed them")
            << QStringList() << start << QStringList{"2", "b"} << qint64(60000) << QStringList{"2", "b"} << false;
        QTest::newRow("more than nine")
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"} << start << QStringList{"1", "2", "b"}
            << qint64(0) << QStringList() << false;
    }

    void imagesMerge()
    {
        listMerge(QStringLiteral("ref_image_paths"), [this](const QString &id, const QStringList &names) {
            const QString prefix = m_project + u'/' + id + u'/';
            QJsonArray out;
            for (const QString &n : names)
                out.append(prefix + n + QStringLiteral(".jpg"));
            return out;
        }, QStringLiteral("ref_image_path"));
    }

    // The tags changed here and by someone else meanwhile merge like the
    // images: what was taken off here goes (only where it was in the base
    // here), what was put on here comes after the stored tags; a tag put on
    // by both (in any case) is there once. More than ten tags keep the
    // stored list and tell a conflict.
    void tagsMerge_data()
    {
        addListMergeColumns();

        const QStringList start{"夜景", "外景"};
        QTest::newRow("both add, edit older")
            << QStringList{"夜景", "外景", "航拍"} << start << QStringList{"夜景", "外景", "特写"} << qint64(60000)
            << QStringList{"夜景", "外景", "航拍", "特写"} << true;
        QTest::newRow("both add, edit newer")
            << QStringList{"夜景", "外景", "航拍"} << start << QStringList{"夜景", "外景", "特写"} << qint64(0)
            << QStringList{"夜景", "外景", "航拍", "特写"} << true;
        QTest::newRow("one taken off here, one put on there")
            << QStringList{"夜景", "外景", "航拍"} << start << QStringList{"外景"} << qint64(60000)
            << QStringList{"外景", "航拍"} << true;
        // The other member took one off: it stays off, though it is sent.
        QTest::newRow("one taken off there, one put on here")
            << QStringList{"外景"} << start << QStringList{"夜景", "外景", "特写"} << qint64(60000)
            << QStringList{"外景", "特写"} << true;
        // Put on there after this client's base: not this client's to take off.
        QTest::newRow("taken off here, not in the base here")
            << QStringList{"夜景", "外景", "航拍"} << start << QStringList{"夜景"} << qint64(0)
            << QStringList{"夜景", "航拍"} << true;
        QTest::newRow("the same tag put on by both, another case")
            << QStringList{"夜景", "外景", "Drone"} << start << QStringList{"夜景", "外景", "drone", "特写"}
            << qint64(60000) << QStringList{"夜景", "外景", "Drone", "特写"} << true;
        QTest::newRow("spelled anew here, one put on there")
            << QStringList{"day", "外景", "航拍"} << QStringList{"day", "外景"} << QStringList{"Day", "外景"}
            << qint64(60000) << QStringList{"Day", "外景", "航拍"} << true;
        QTest::newRow("nobody else changed them")
            << QStringList() << start << QStringList{"外景", "特写"} << qint64(60000) << QStringList{"外景", "特写"}
            << false;
        QTest::newRow("more than ten")
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"} << QStringList{"1", "2"}
            << QStringList{"1", "2", "b"} << qint64(0) << QStringList() << false;
    }

    void tagsMerge()
    {
        listMerge(QStringLiteral("tags"),
                  [](const QString &, const QStringList &names) { return QJsonArray::fromStringList(names); });
    }

    // The batch procedure: the same rules change by change, the answer of a
    // kept field with its row; changes without bases as before.
    void batchHonoursBases()
    {
        const QString kept = newShot();
        const QString written = newShot();
        const QString plain = newShot();
        QVERIFY(!kept.isEmpty() && !written.isEmpty() && !plain.isEmpty());
        writeByOwner(kept, QStringLiteral("content"), QStringLiteral("A 的画面"));
        writeByOwner(written, QStringLiteral("note"), QStringLiteral("A 的备注"));
        writeByOwner(plain, QStringLiteral("content"), QStringLiteral("A 的画面"));

        QJsonObject first = fieldPush(kept, QStringLiteral("content"), QStringLiteral("B 的画面"),
                                      QStringLiteral("画面 01"), 60000);
        first.insert(QStringLiteral("kind"), QStringLiteral("upsert"));
        QJsonObject second = fieldPush(written, QStringLiteral("content"), QStringLiteral("B 的画面"),
                                       QStringLiteral("画面 01"), 60000);
        second.insert(QStringLiteral("kind"), QStringLiteral("upsert"));
        QJsonObject third = fullShotBody(plain, m_project, 1, QStringLiteral("01"));
        third.insert(QStringLiteral("p_content"), QStringLiteral("B 的画面"));
        third.insert(QStringLiteral("p_fields"), QJsonArray{"content"});
        third.insert(QStringLiteral("kind"), QStringLiteral("upsert"));
        const Reply r = m_be.rpc(QStringLiteral("push_shots"), QJsonObject{{"p_changes", QJsonArray{first, second, third}}},
                                 user(QStringLiteral("editor")).token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 3);
        const QJsonObject a0 = r.array.at(0).toObject();
        QVERIFY(a0.value("ok").toBool());
        QCOMPARE(a0.value("conflicts").toArray(), QJsonArray{"content"});
        QCOMPARE(a0.value("row").toObject().value("content").toString(), QStringLiteral("A 的画面"));
        for (int i : {1, 2}) {
            QVERIFY(r.array.at(i).toObject().value("ok").toBool());
            QVERIFY(!r.array.at(i).toObject().contains("conflicts"));
        }
        QCOMPARE(m_be.shotRow(kept).value("content").toString(), QStringLiteral("A 的画面"));
        QCOMPARE(m_be.shotRow(written).value("content").toString(), QStringLiteral("B 的画面"));
        QCOMPARE(m_be.shotRow(written).value("note").toString(), QStringLiteral("A 的备注"));
        QCOMPARE(m_be.shotRow(plain).value("content").toString(), QStringLiteral("B 的画面")); // no bases: as before

        // A viewer's change is refused alone, as the single call refuses it.
        QJsonObject refused = fieldPush(written, QStringLiteral("note"), QStringLiteral("x"), QStringLiteral("A 的备注"), 0);
        refused.insert(QStringLiteral("kind"), QStringLiteral("upsert"));
        const Reply v = m_be.rpc(QStringLiteral("push_shots"), QJsonObject{{"p_changes", QJsonArray{refused}}},
                                 user(QStringLiteral("viewer")).token);
        QCOMPARE(v.status, 200);
        QCOMPARE(v.array.at(0).toObject().value("code").toString(), QStringLiteral("42501"));
        QCOMPARE(m_be.shotRow(written).value("note").toString(), QStringLiteral("A 的备注"));
    }

    // A status push with what the status was changed from and the age of
    // its edit: a status someone else set after the edit is kept and
    // answered as a conflict with the row; an edit newer than their change
    // (also right after this member's own field push of the shot), one over
    // the status the backend still holds, and one without a base (older
    // clients, answered as before) are written. Through the single call and
    // the batch procedure.
    void statusPushOverAnotherChange_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("theirs");     // the owner's status first (empty: none)
        QTest::addColumn<QString>("base");       // what the editor had received (empty: none sent)
        QTest::addColumn<bool>("editedBefore");  // the editor's edit came before the owner's change
        QTest::addColumn<bool>("fieldFirst");    // the editor's field push of the shot goes just before
        QTest::addColumn<bool>("conflict");
        for (bool batch : {false, true}) {
            const char *how = batch ? ", batch" : "";
            QTest::addRow("older offline status under a newer one: kept%s", how)
                << batch << "reshoot" << "pending" << true << false << true;
            QTest::addRow("newer status over an older change: written%s", how)
                << batch << "reshoot" << "pending" << false << false << false;
            QTest::addRow("newer status after its own field push: written%s", how)
                << batch << "reshoot" << "pending" << false << true << false;
            QTest::addRow("same base: written%s", how) << batch << "" << "pending" << true << false << false;
            QTest::addRow("no base: written as before%s", how) << batch << "reshoot" << "" << true << false << false;
        }
    }

    void statusPushOverAnotherChange()
    {
        QFETCH(bool, batch);
        QFETCH(QString, theirs);
        QFETCH(QString, base);
        QFETCH(bool, editedBefore);
        QFETCH(bool, fieldFirst);
        QFETCH(bool, conflict);
        const QString id = newShot();
        QVERIFY(!id.isEmpty());
        const User &owner = user(QStringLiteral("owner"));
        const User &editor = user(QStringLiteral("editor"));
        if (!theirs.isEmpty()) {
            QCOMPARE(m_be.rpc(QStringLiteral("set_shot_status"), QJsonObject{{"shot_id", id.toUpper()}, {"new_status", theirs}},
                              owner.token).status,
                     204);
        }
        qint64 ageMs = 60000; // a minute before the owner's change
        if (!editedBefore) {
            // The edit comes clearly after the owner's change.
            const QDateTime theirsAt = QDateTime::currentDateTimeUtc();
            QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTimeUtc() > theirsAt.addMSecs(1500), 10000);
            ageMs = 500;
        }
        QJsonObject status{{"shot_id", id.toUpper()}, {"new_status", "shot"}};
        if (!base.isEmpty()) {
            status.insert(QStringLiteral("p_base_status"), base);
            status.insert(QStringLiteral("p_edit_age_ms"), ageMs);
        }
        const QJsonObject field = fieldPush(id, QStringLiteral("content"), QStringLiteral("B 的画面"),
                                            QStringLiteral("画面 01"), ageMs);

        QJsonObject answer;
        if (batch) {
            QJsonArray changes;
            if (fieldFirst) {
                QJsonObject upsert = field;
                upsert.insert(QStringLiteral("kind"), QStringLiteral("upsert"));
                changes.append(upsert);
            }
            status.insert(QStringLiteral("kind"), QStringLiteral("status"));
            changes.append(status);
            const Reply r = m_be.rpc(QStringLiteral("push_shots"), QJsonObject{{"p_changes", changes}}, editor.token);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.array.size(), changes.size());
            for (const QJsonValue &a : r.array)
                QVERIFY2(a.toObject().value("ok").toBool(), QJsonDocument(a.toObject()).toJson().constData());
            answer = r.array.last().toObject();
        } else {
            if (fieldFirst)
                QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), field, editor.token).status, 200);
            const Reply r = m_be.rpc(QStringLiteral("set_shot_status"), status, editor.token);
            // A call without a base is the one older clients make: answered as before.
            QCOMPARE(r.status, base.isEmpty() ? 204 : 200);
            answer = r.json;
        }
        const QJsonObject row = m_be.shotRow(id);
        if (fieldFirst)
            QCOMPARE(row.value("content").toString(), QStringLiteral("B 的画面"));
        if (conflict) {
            QCOMPARE(answer.value("conflicts").toArray(), QJsonArray{"status"});
            QCOMPARE(answer.value("row").toObject().value("status").toString(), theirs);
            QCOMPARE(answer.value("row").toObject().value("id").toString(), id.toLower());
            QCOMPARE(row.value("status").toString(), theirs);
            QCOMPARE(row.value("status_updated_by").toString(), owner.id);
        } else {
            QVERIFY(answer.value("conflicts").toArray().isEmpty());
            QVERIFY(!answer.contains("row"));
            QCOMPARE(row.value("status").toString(), QStringLiteral("shot"));
            QCOMPARE(row.value("status_updated_by").toString(), editor.id);
        }
    }

    // A shot whose status last changed before status changes were kept
    // (no record of it) keeps its status change at its last write from
    // then: the device's own field push just before its status does not
    // make the backend's status look newer than the device's edit.
    void statusOfAShotFromBeforeTheRecords()
    {
        const QString id = newShot();
        QVERIFY(!id.isEmpty());
        QString errors;
        // The shot as an earlier backend left it: written an hour ago, its
        // status change not on record.
        QVERIFY2(servertest::ownerSql(QStringLiteral("alter table public.shots disable trigger user;"
                                                     "update public.shots set updated_at = now() - interval '1 hour' where id = '%1';"
                                                     "alter table public.shots enable trigger user;"
                                                     "delete from app_private.shot_status_changes where shot_id = '%1';")
                                          .arg(id),
                                      &errors),
                 qPrintable(errors));
        QFile migration(qEnvironmentVariable("KORVANA_SOURCE_DIR")
                        + QStringLiteral("/server/sql/0836_status_changes_of_earlier_shots.sql"));
        QVERIFY(migration.open(QIODevice::ReadOnly));
        // Other tests delete shots on the same backend meanwhile: the run
        // holds them off (one transaction), as a migration runs before the
        // service answers anyone.
        QVERIFY2(servertest::ownerSql(QStringLiteral("lock table public.shots in share mode;")
                                          + QString::fromUtf8(migration.readAll()),
                                      &errors),
                 qPrintable(errors));

        // The editor's device marked it "shot" ten seconds ago without a
        // base of its own (the status goes with itself as base) and pushes
        // a field of the shot first.
        const User &editor = user(QStringLiteral("editor"));
        const QJsonObject field = fieldPush(id, QStringLiteral("content"), QStringLiteral("B 的画面"),
                                            QStringLiteral("画面 01"), 10000);
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), field, editor.token).status, 200);
        const Reply r = m_be.rpc(QStringLiteral("set_shot_status"),
                                 QJsonObject{{"shot_id", id.toUpper()}, {"new_status", "shot"},
                                             {"p_base_status", "shot"}, {"p_edit_age_ms", 10000}},
                                 editor.token);
        QCOMPARE(r.status, 200);
        QVERIFY2(r.json.value("conflicts").toArray().isEmpty(), QJsonDocument(r.json).toJson().constData());
        QCOMPARE(m_be.shotRow(id).value("status").toString(), QStringLiteral("shot"));
    }

    // A status push with a base has the rights of one without: a "status"
    // member's goes through, a viewer's and a stranger's are refused before
    // anything is compared (the answer holds no row of the shot).
    void statusPushWithABaseKeepsTheRights_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("status") << "status" << true;
        QTest::newRow("viewer") << "viewer" << false;
        QTest::newRow("stranger") << "stranger" << false;
    }

    void statusPushWithABaseKeepsTheRights()
    {
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        const QString id = newShot();
        QVERIFY(!id.isEmpty());
        QCOMPARE(m_be.rpc(QStringLiteral("set_shot_status"), QJsonObject{{"shot_id", id.toUpper()}, {"new_status", "reshoot"}},
                          user(QStringLiteral("owner")).token).status,
                 204);
        // Against the owner's newer change: with the rights, a conflict.
        const QJsonObject body{{"shot_id", id.toUpper()}, {"new_status", "shot"}, {"p_base_status", "pending"},
                               {"p_edit_age_ms", 60000}};
        const Reply r = m_be.rpc(QStringLiteral("set_shot_status"), body, user(role).token);
        if (allowed) {
            QCOMPARE(r.status, 200);
            QCOMPARE(r.json.value("conflicts").toArray(), QJsonArray{"status"});
        } else {
            QVERIFY(r.status >= 400);
            QVERIFY(!r.json.contains("row"));
            QVERIFY(!r.json.contains("conflicts"));
        }
        QCOMPARE(m_be.shotRow(id).value("status").toString(), QStringLiteral("reshoot"));
    }
};

QTEST_GUILESS_MAIN(TestShotFieldBases)
#include "tst_shot_field_bases.moc"
