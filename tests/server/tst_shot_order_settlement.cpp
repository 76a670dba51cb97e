// settle_shot_order on the local backend over real HTTP: shots of a project
// that share an order are placed 1..n (of two on one place the one written
// earlier first), automatic numbers follow their shot's new place and
// hand-written ones stay, a project without shared orders is left as it is,
// the settled rows keep their time of last edit (a later order push of an
// earlier edit is written over them), and only members with editing rights
// may ask for it. A shot restored from the activity feed takes its old
// place and the project is numbered 1..n around it, also when another
// member's reorder crosses the restore. Lists an earlier restore left with
// shared places are settled once, as nobody's edit.
// KORVANA_TEST_NEEDS_BACKEND

#include "ShotProcedureTestUtil.h"

#include <QJsonArray>
#include <QDateTime>
#include <QJsonObject>
#include <QTest>

using servertest::newId;
using servertest::Reply;
using shottest::fullShotBody;
using shottest::User;

class TestShotOrderSettlement : public QObject
{
    Q_OBJECT

    shottest::Backend m_be;
    QHash<QString, User> m_users; // owner, editor, status, viewer, stranger

    const User &user(const QString &role) const { return m_users.find(role).value(); }

    // A project of the owner's with the other roles as members.
    QString newProject()
    {
        const QByteArray owner = user(QStringLiteral("owner")).token;
        const QString project = m_be.createProject(owner, QStringLiteral("顺序"));
        if (project.isEmpty())
            return {};
        for (const char *role : {"editor", "status", "viewer"})
            if (!m_be.addMember(owner, project, user(QLatin1String(role)).id, QLatin1String(role)))
                return {};
        return project;
    }

    // Shots written one after another by the owner (each call a write of
    // its own, later than the one before): their ids.
    QStringList writeShots(const QString &project, const QList<int> &orders, const QStringList &numbers)
    {
        QStringList ids;
        for (int i = 0; i < orders.size(); ++i) {
            const QString id = newId();
            const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), fullShotBody(id, project, orders[i], numbers[i]),
                                     user(QStringLiteral("owner")).token);
            if (r.status != 204)
                return {};
            ids.append(id);
        }
        return ids;
    }

    Reply settle(const QString &project, const QString &role)
    {
        return m_be.rpc(QStringLiteral("settle_shot_order"), QJsonObject{{"p_project_id", project}}, user(role).token);
    }

    static QString numbered(int order) { return order < 10 ? QStringLiteral("0%1").arg(order) : QString::number(order); }

    // A shot moved to a place as a client's renumbering sends it: the order
    // and the number of the place alone, against the values the client had
    // (`base`: the shot's row as the client last read it; empty: now).
    bool move(const QString &project, const QString &id, int order, const QString &role,
              QJsonObject base = QJsonObject(), qint64 editAgeMs = 0)
    {
        if (base.isEmpty())
            base = m_be.shotRow(id);
        QJsonObject body = fullShotBody(id, project, order, numbered(order));
        body.insert(QStringLiteral("p_fields"), QJsonArray{"order", "shot_number"});
        body.insert(QStringLiteral("p_bases"), QJsonObject{{"order", base.value("order").toInt()},
                                                           {"shot_number", base.value("shot_number").toString()}});
        if (editAgeMs > 0)
            body.insert(QStringLiteral("p_edit_age_ms"), editAgeMs);
        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), body, user(role).token);
        return r.status == 200 && r.json.value("conflicts").toArray().isEmpty();
    }

    // The project's shot ids in their order on the backend.
    QStringList idsInOrder(const QString &project)
    {
        return shottest::column(m_be.adminRows(QStringLiteral("shots"), QStringLiteral("project_id=eq.") + project
                                                                            + QStringLiteral("&order=order.asc,id.asc")),
                                QStringLiteral("id"));
    }

    // Numbers the shots left 1..n in their order, as the deleting client does.
    bool renumber(const QString &project, const QString &role)
    {
        const QStringList ids = idsInOrder(project);
        for (int i = 0; i < ids.size(); ++i)
            if (m_be.shotRow(ids[i]).value("order").toInt() != i + 1 && !move(project, ids[i], i + 1, role))
                return false;
        return true;
    }

    Reply deleteShot(const QString &id, const QString &role)
    {
        return m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", id.toUpper()}}, user(role).token);
    }

    Reply restore(const QString &shotId, const QString &role)
    {
        const QJsonArray events = m_be.adminRows(QStringLiteral("activity_events"),
                                                 QStringLiteral("kind=eq.shot.deleted&entity_id=eq.") + shotId);
        if (events.size() != 1)
            return Reply();
        return m_be.rpc(QStringLiteral("restore_shot"),
                        QJsonObject{{"p_event_id", events.first().toObject().value("id").toString().toUpper()}},
                        user(role).token);
    }

    // Each shot's order is its place in `expected` and its number the one
    // of that place in `numbers`.
    void verifyPlaces(const QString &project, const QStringList &expected, const QStringList &numbers)
    {
        QCOMPARE(idsInOrder(project), expected);
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonObject row = m_be.shotRow(expected[i]);
            QCOMPARE(row.value("order").toInt(), i + 1);
            QCOMPARE(row.value("shot_number").toString(), numbers[i]);
        }
    }

private slots:
    void initTestCase()
    {
        if (!m_be.open())
            QSKIP("no backend fixture");
        for (const char *role : {"owner", "editor", "status", "viewer", "stranger"}) {
            const User u = m_be.signUp(QStringLiteral("settle-") + QLatin1String(role));
            QVERIFY2(u.isValid(), role);
            m_users.insert(QLatin1String(role), u);
        }
    }

    void settlesSharedOrders_data()
    {
        QTest::addColumn<QList<int>>("orders");       // as written, one shot after another
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QList<int>>("settled");      // each shot's order afterwards
        QTest::addColumn<QStringList>("settledNumbers");
        QTest::addColumn<int>("moved");

        // Two reorders that crossed: the shot one member left alone holds
        // the place the other gave it; the first place is free.
        QTest::newRow("crossing reorders")
            << QList<int>{2, 2, 3, 4, 5} << QStringList{"02", "02", "03", "04", "05"}
            << QList<int>{1, 2, 3, 4, 5} << QStringList{"01", "02", "03", "04", "05"} << 1;
        // Two shots inserted at one place: the later one and those after it
        // move down.
        QTest::newRow("two inserts at one place")
            << QList<int>{1, 2, 3, 3, 4, 5} << QStringList{"01", "02", "03", "03", "04", "05"}
            << QList<int>{1, 2, 3, 4, 5, 6} << QStringList{"01", "02", "03", "04", "05", "06"} << 3;
        QTest::newRow("a number written by hand stays")
            << QList<int>{2, 2, 3} << QStringList{"1A", "02", "03"}
            << QList<int>{1, 2, 3} << QStringList{"1A", "02", "03"} << 1;
        QTest::newRow("numbers of three digits")
            << QList<int>{100, 100, 101} << QStringList{"100", "100", "101"}
            << QList<int>{1, 2, 3} << QStringList{"01", "02", "03"} << 3;
        QTest::newRow("gaps close once places are shared")
            << QList<int>{1, 4, 4, 9} << QStringList{"01", "04", "04", "09"}
            << QList<int>{1, 2, 3, 4} << QStringList{"01", "02", "03", "04"} << 3;
        QTest::newRow("no shared place: nothing written, gaps stay")
            << QList<int>{1, 3, 7} << QStringList{"01", "03", "07"}
            << QList<int>{1, 3, 7} << QStringList{"01", "03", "07"} << 0;
    }

    void settlesSharedOrders()
    {
        QFETCH(QList<int>, orders);
        QFETCH(QStringList, numbers);
        QFETCH(QList<int>, settled);
        QFETCH(QStringList, settledNumbers);
        QFETCH(int, moved);
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        const QStringList ids = writeShots(project, orders, numbers);
        QCOMPARE(ids.size(), orders.size());
        QHash<QString, QString> editedAt;
        for (const QString &id : ids)
            editedAt.insert(id, m_be.shotRow(id).value("updated_at").toString());

        const Reply r = settle(project, QStringLiteral("editor"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.trimmed().toInt(), moved);
        for (int i = 0; i < ids.size(); ++i) {
            const QJsonObject row = m_be.shotRow(ids[i]);
            QCOMPARE(row.value("order").toInt(), settled[i]);
            QCOMPARE(row.value("shot_number").toString(), settledNumbers[i]);
            // No member's edit: the time of the last edit stays.
            QCOMPARE(row.value("updated_at").toString(), editedAt.value(ids[i]));
        }
        // A second settlement finds nothing to do.
        const Reply again = settle(project, QStringLiteral("editor"));
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body.trimmed().toInt(), 0);
    }

    // The place a settlement gave a shot is no member's edit: an order
    // change made before it (and sent after it) is written over it, not
    // refused as older.
    void earlierOrderEditIsWrittenOverTheSettlement()
    {
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        const QStringList ids = writeShots(project, {2, 2, 3}, {"02", "02", "03"});
        QCOMPARE(ids.size(), 3);
        // The editor's edit: clearly after the writes, clearly before the
        // settlement.
        const QDateTime written = QDateTime::currentDateTimeUtc();
        const QDateTime edited = written.addMSecs(150);
        QTRY_VERIFY(QDateTime::currentDateTimeUtc() > written.addMSecs(300));
        QCOMPARE(settle(project, QStringLiteral("owner")).status, 200);
        QCOMPARE(m_be.shotRow(ids[0]).value("order").toInt(), 1);

        // The editor had moved the first shot to the end before the
        // settlement, from the place it had then (2).
        QJsonObject body = fullShotBody(ids[0], project, 3, QStringLiteral("03"));
        body.insert(QStringLiteral("p_fields"), QJsonArray{"order", "shot_number"});
        body.insert(QStringLiteral("p_bases"), QJsonObject{{"order", 2}, {"shot_number", "02"}});
        body.insert(QStringLiteral("p_edit_age_ms"), edited.msecsTo(QDateTime::currentDateTimeUtc()));
        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), body, user(QStringLiteral("editor")).token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("conflicts").toArray(), QJsonArray());
        QCOMPARE(m_be.shotRow(ids[0]).value("order").toInt(), 3);
        QCOMPARE(m_be.shotRow(ids[0]).value("shot_number").toString(), QStringLiteral("03"));
    }

    void restoredShotTakesItsPlace_data()
    {
        QTest::addColumn<QStringList>("numbers");  // the shots as written, at places 1..n
        QTest::addColumn<QList<int>>("deleted");   // deleted one after another; the first is restored
        QTest::addColumn<bool>("renumbered");      // the deleting client's renumbering arrived first
        QTest::addColumn<QList<int>>("reordered"); // another member's order of the shots left (empty: none)
        QTest::addColumn<QList<int>>("expected");  // the shots afterwards, in order
        QTest::addColumn<QStringList>("expectedNumbers");

        const QStringList five{"01", "02", "03", "04", "05"};
        QTest::newRow("middle shot") << five << QList<int>{2} << true << QList<int>() << QList<int>{0, 1, 2, 3, 4}
                                     << five;
        QTest::newRow("before the deletion's renumbering")
            << five << QList<int>{2} << false << QList<int>() << QList<int>{0, 1, 2, 3, 4} << five;
        QTest::newRow("after another member's reorder")
            << five << QList<int>{2} << true << QList<int>{4, 0, 1, 3} << QList<int>{4, 0, 2, 1, 3} << five;
        QTest::newRow("list shorter than the old place")
            << five << QList<int>{3, 4, 2} << true << QList<int>() << QList<int>{0, 1, 3}
            << QStringList{"01", "02", "03"};
        QTest::newRow("another's number written by hand stays")
            << QStringList{"01", "1A", "03", "04", "05"} << QList<int>{2} << true << QList<int>()
            << QList<int>{0, 1, 2, 3, 4} << QStringList{"01", "1A", "03", "04", "05"};
        QTest::newRow("the restored shot's number written by hand stays")
            << QStringList{"01", "02", "2A", "04", "05"} << QList<int>{2} << true << QList<int>()
            << QList<int>{0, 1, 2, 3, 4} << QStringList{"01", "02", "2A", "04", "05"};
    }

    void restoredShotTakesItsPlace()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QList<int>, deleted);
        QFETCH(bool, renumbered);
        QFETCH(QList<int>, reordered);
        QFETCH(QList<int>, expected);
        QFETCH(QStringList, expectedNumbers);
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        QList<int> orders;
        for (int i = 1; i <= numbers.size(); ++i)
            orders.append(i);
        const QStringList ids = writeShots(project, orders, numbers);
        QCOMPARE(ids.size(), numbers.size());
        for (int i : deleted) {
            QCOMPARE(deleteShot(ids[i], QStringLiteral("editor")).status, 204);
            if (renumbered)
                QVERIFY(renumber(project, QStringLiteral("editor")));
        }
        for (int i = 0; i < reordered.size(); ++i)
            if (m_be.shotRow(ids[reordered[i]]).value("order").toInt() != i + 1)
                QVERIFY(move(project, ids[reordered[i]], i + 1, QStringLiteral("owner")));
        QHash<QString, QString> editedAt;
        for (const QString &id : idsInOrder(project))
            editedAt.insert(id, m_be.shotRow(id).value("updated_at").toString());

        QCOMPARE(restore(ids[deleted.first()], QStringLiteral("editor")).status, 204);
        QStringList expectedIds;
        for (int i : expected)
            expectedIds.append(ids[i]);
        verifyPlaces(project, expectedIds, expectedNumbers);
        if (QTest::currentTestFailed())
            return;
        // The places around it are no member's edit.
        for (auto it = editedAt.cbegin(); it != editedAt.cend(); ++it)
            QCOMPARE(m_be.shotRow(it.key()).value("updated_at").toString(), it.value());
        // Nothing left for a settlement.
        QCOMPARE(settle(project, QStringLiteral("editor")).body.trimmed().toInt(), 0);
    }

    // Another member reorders the shots left by a deletion before the
    // restore reaches them, and their order arrives after it: the member's
    // settlement places every shot, the restored one first on its old place.
    void reorderCrossingTheRestoreIsSettled()
    {
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        const QStringList five{"01", "02", "03", "04", "05"};
        const QStringList ids = writeShots(project, {1, 2, 3, 4, 5}, five);
        QCOMPARE(ids.size(), 5);
        QCOMPARE(deleteShot(ids[2], QStringLiteral("editor")).status, 204);
        QVERIFY(renumber(project, QStringLiteral("editor")));
        // What the owner's device holds when it reorders, before the restore.
        QHash<QString, QJsonObject> seen;
        for (const QString &id : idsInOrder(project))
            seen.insert(id, m_be.shotRow(id));
        const QDateTime edited = QDateTime::currentDateTimeUtc();
        QTRY_VERIFY(QDateTime::currentDateTimeUtc() > edited.addMSecs(300));
        QCOMPARE(restore(ids[2], QStringLiteral("editor")).status, 204);
        verifyPlaces(project, {ids[0], ids[1], ids[2], ids[3], ids[4]}, five);
        if (QTest::currentTestFailed())
            return;

        // The owner had moved the last shot to the top: its order arrives now.
        const QList<int> reordered{4, 0, 1, 3};
        for (int i = 0; i < reordered.size(); ++i) {
            const QJsonObject base = seen.value(ids[reordered[i]]);
            if (base.value("order").toInt() != i + 1)
                QVERIFY(move(project, ids[reordered[i]], i + 1, QStringLiteral("owner"), base,
                             edited.msecsTo(QDateTime::currentDateTimeUtc())));
        }
        QCOMPARE(settle(project, QStringLiteral("owner")).status, 200);
        verifyPlaces(project, {ids[4], ids[0], ids[2], ids[1], ids[3]}, five);
    }

    // A list an earlier restore left with two shots on one place and one
    // number is settled by the backend's one-time repair; a list without
    // shared places is left as it is.
    void sharedPlacesLeftBehindAreSettledOnce()
    {
        const QString broken = newProject();
        const QString sound = newProject();
        QVERIFY(!broken.isEmpty() && !sound.isEmpty());
        // The restored shot (written last) came back on the place of the
        // shot that had moved into it.
        const QStringList ids = writeShots(broken, {1, 2, 3, 4, 3}, {"01", "02", "03", "04", "03"});
        const QStringList kept = writeShots(sound, {1, 3, 7}, {"01", "03", "07"});
        QCOMPARE(ids.size(), 5);
        QCOMPARE(kept.size(), 3);
        const auto activity = [&] {
            return m_be.adminRows(QStringLiteral("activity_events"),
                                  QStringLiteral("kind=eq.shot.updated&project_id=eq.") + broken).size();
        };
        const qsizetype events = activity();
        QHash<QString, QString> editedAt;
        for (const QString &id : ids + kept)
            editedAt.insert(id, m_be.shotRow(id).value("updated_at").toString());

        QString errors;
        QVERIFY2(servertest::ownerSql(QStringLiteral("select app_private.settle_shot_places(array['%1', '%2']::uuid[])")
                                          .arg(broken, sound),
                                      &errors),
                 qPrintable(errors));
        verifyPlaces(broken, {ids[0], ids[1], ids[2], ids[4], ids[3]}, {"01", "02", "03", "04", "05"});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(idsInOrder(sound), kept);
        QCOMPARE(m_be.shotRow(kept[2]).value("order").toInt(), 7);
        for (auto it = editedAt.cbegin(); it != editedAt.cend(); ++it)
            QCOMPARE(m_be.shotRow(it.key()).value("updated_at").toString(), it.value());
        QCOMPARE(activity(), events);
    }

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
        const QString project = newProject();
        QVERIFY(!project.isEmpty());
        const QStringList ids = writeShots(project, {2, 2}, {"02", "02"});
        QCOMPARE(ids.size(), 2);
        const Reply r = settle(project, role);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("42501"));
        for (const QString &id : ids)
            QCOMPARE(m_be.shotRow(id).value("order").toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(TestShotOrderSettlement)
#include "tst_shot_order_settlement.moc"
