// The activity feed's rules on the local backend: events are written by the
// database only (a forged insert is refused to every member), projects and
// members record their own kinds, "shot.updated" carries the order,
// restore_shot refuses in the client's words and brings a shot back as its
// latest deletion left it, and comment notifications
// skip the author and whoever blocked them (also when the block came
// later: the comments leave the blocker's notifications and activity feed);
// a deleted comment's words leave the feed.
// KORVANA_TEST_NEEDS_BACKEND

#include "ShotProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using servertest::newId;
using servertest::Reply;
using shottest::fullShotBody;
using shottest::User;

// Drives the backend as five signed-up users and checks what the database recorded as a result.
// initTestCase signs the users up and makes one shared project; the tests then act through remote
// procedures with a user's own token and mostly read the outcome with the service key, so row
// rules cannot hide a row from a check. Tests that count events per project make a project of
// their own, the others add a new shot to the shared one and filter by its id. Blocks between the
// shared users are lifted again within the test that sets them.
class TestActivityRules : public QObject
{
    Q_OBJECT

private:
    shottest::Backend m_be;
    // Filled once in initTestCase and left alone afterwards, so the references that user() hands
    // out stay valid for the whole run.
    QHash<QString, User> m_users; // owner, editor, status, viewer, stranger
    // Shared by several tests, and their shots pile up in it. A test working here has to filter
    // events by its own shot's id; a count per kind would depend on which tests ran before.
    QString m_project;

    // Returns a reference into m_users, not a copy. The role must be one of the five keys: find()
    // gives end() for an unknown one, and that must not be dereferenced.
    const User &user(const QString &role) const { return m_users.find(role).value(); }

    // Reads with the service key, oldest first, so at(0) is the earliest event of that kind. The
    // result is also empty when the answer is not a JSON array, as with an error object.
    QJsonArray events(const QString &project, const QString &kind)
    {
        return m_be.adminRows(QStringLiteral("activity_events"),
                              QStringLiteral("project_id=eq.%1&kind=eq.%2&order=created_at.asc").arg(project, kind));
    }

    // Upserts a shot as the owner in the shared project and returns its id, or an empty string
    // unless the answer is 204; callers check for that before going on. The id is chosen here, so
    // events can be looked up by entity_id without reading anything back. fullShotBody sends it in
    // upper case, while the returned id is the lower-case form that the database rows are compared
    // with.
    QString newShot(const QString &number, int order = 1)
    {
        const QString id = newId();
        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), fullShotBody(id, m_project, order, number),
                                 user(QStringLiteral("owner")).token);
        return r.status == 204 ? id : QString();
    }

    // The procedures that update and remove a member take the id of the membership row, not the
    // user's, and addMember reports only success, so the id is looked up here. Empty when the user
    // is not in the project.
    QString membershipId(const QString &project, const QString &userId)
    {
        const QJsonArray rows = m_be.adminRows(QStringLiteral("memberships"),
                                               QStringLiteral("project_id=eq.%1&user_id=eq.%2").arg(project, userId));
        return rows.isEmpty() ? QString() : rows.at(0).toObject().value("id").toString();
    }

    // A failed QCOMPARE or QVERIFY returns from this helper only: the test is marked as failed,
    // but the calling function carries on with its next line.
    static void checkShape(const QJsonObject &event, const QString &actor, const QString &entityType)
    {
        QCOMPARE(event.value("actor_id").toString(), actor);
        QCOMPARE(event.value("entity_type").toString(), entityType);
        // The wording of the summary is left open; it only has to be there.
        QVERIFY(!event.value("summary").toString().isEmpty());
    }

private Q_SLOTS:
    // Qt Test runs this before the test functions, and a skip or failure here keeps them from
    // running. They can therefore take the five users and the project for granted.
    void initTestCase()
    {
        if (!m_be.open())
            QSKIP("no backend fixture");
        // The names serve twice: as keys of m_users and, for editor, status and viewer, as the
        // permission given to that member below.
        for (const char *role : {"owner", "editor", "status", "viewer", "stranger"}) {
            const User u = m_be.signUp(QStringLiteral("activity-") + QLatin1String(role));
            QVERIFY2(u.isValid(), role);
            m_users.insert(QLatin1String(role), u);
        }
        const QByteArray owner = user(QStringLiteral("owner")).token;
        m_project = m_be.createProject(owner, QStringLiteral("动态规则"));
        QVERIFY(!m_project.isEmpty());
        // The owner needs no row here, having created the project. The stranger is left out and so
        // stands for an account that is signed in but not a member.
        for (const char *role : {"editor", "status", "viewer"})
            QVERIFY(m_be.addMember(owner, m_project, user(QLatin1String(role)).id, QLatin1String(role)));
    }

    // Nobody inserts an event by hand: not a viewer, not the owner, and a
    // forged "shot.deleted" therefore never reaches restore_shot.
    void forgedInsertRefused_data()
    {
        // One row per role, named after it, so a failure shows whose token got through. Each row
        // runs the whole test again with its own shot and event ids.
        QTest::addColumn<QString>("role");
        for (const char *role : {"owner", "editor", "status", "viewer", "stranger"})
            QTest::newRow(role) << QString::fromLatin1(role);
    }

    void forgedInsertRefused()
    {
        QFETCH(QString, role);
        const User &u = user(role);
        const QString forgedShot = newId();
        const QString eventId = newId();
        // The event names the caller as its actor and carries a complete shot in its metadata, so
        // a refusal cannot be put down to a borrowed identity or a malformed record. Both ids are
        // new, which means the lookup by event id below could only find this very insert.
        const QJsonObject forged{
            {"id", eventId},
            {"project_id", m_project},
            {"actor_id", u.id},
            {"kind", "shot.deleted"},
            {"entity_type", "shot"},
            {"entity_id", forgedShot},
            {"summary", "删除了镜头 99"},
            {"metadata", QJsonObject{{"shot_number", "99"},
                                     {"shot", QJsonObject{{"id", forgedShot}, {"project_id", m_project},
                                                          {"shot_number", "99"}, {"order", 99}}}}}};
        const Reply r = m_be.callJson("POST", QStringLiteral("/rest/v1/activity_events"), forged, u.token);
        // Either refusal status will do. The table is then read with the service key, since a row
        // that was stored but hidden from the caller would otherwise go unnoticed.
        QVERIFY2(r.status == 401 || r.status == 403, r.body.constData());
        QVERIFY(m_be.adminRows(QStringLiteral("activity_events"), QStringLiteral("id=eq.") + eventId).isEmpty());
        // Nor can an existing event be rewritten or removed.
        const QString shot = newShot(QStringLiteral("F1"));
        QVERIFY(!shot.isEmpty());
        const QJsonArray created = m_be.adminRows(QStringLiteral("activity_events"),
                                                  QStringLiteral("kind=eq.shot.created&entity_id=eq.") + shot);
        QCOMPARE(created.size(), 1);
        const QString createdId = created.at(0).toObject().value("id").toString();
        // The replies to the PATCH and the DELETE are not looked at, because a request that
        // touches no row may still answer with success. What counts is the row itself, which must
        // still exist and keep its kind.
        m_be.callJson("PATCH", QStringLiteral("/rest/v1/activity_events?id=eq.") + createdId,
                      QJsonObject{{"kind", "shot.deleted"}}, u.token);
        m_be.call("DELETE", QStringLiteral("/rest/v1/activity_events?id=eq.") + createdId, {}, u.token);
        const QJsonArray after = m_be.adminRows(QStringLiteral("activity_events"), QStringLiteral("id=eq.") + createdId);
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.at(0).toObject().value("kind").toString(), QStringLiteral("shot.created"));
        // Members still read the feed.
        if (role != QLatin1String("stranger")) {
            // Read with the member's own token, unlike the checks above, so that the row rules
            // apply: refusing writes must not cost members their view of the feed.
            const Reply read = m_be.call("GET", QStringLiteral("/rest/v1/activity_events?select=id&id=eq.") + createdId,
                                         {}, u.token);
            QCOMPARE(read.array.size(), 1);
        }
    }

    // The project and member kinds, each in the caller's name, with the
    // metadata the feed reads.
    void projectAndMemberKinds()
    {
        const User &owner = user(QStringLiteral("owner"));
        const User &stranger = user(QStringLiteral("stranger"));
        // A project of its own makes the counts below exact, and lets the stranger join and leave
        // without becoming a member of the shared project.
        const QString project = m_be.createProject(owner.token, QStringLiteral("新项目"));
        QVERIFY(!project.isEmpty());
        QJsonArray rows = events(project, QStringLiteral("project.created"));
        QCOMPARE(rows.size(), 1);
        checkShape(rows.at(0).toObject(), owner.id, QStringLiteral("project"));
        QCOMPARE(rows.at(0).toObject().value("entity_id").toString(), project);

        // An update of a listed field records one event; of another, none.
        Reply r = m_be.rpc(QStringLiteral("upsert_project"),
                           QJsonObject{{"p_id", project}, {"p_name", "改名"}, {"p_type", "film"},
                                       {"p_orientation", "landscape"}, {"p_client", "客户"}},
                           owner.token);
        QVERIFY2(r.status == 200, r.body.constData());
        rows = events(project, QStringLiteral("project.updated"));
        QCOMPARE(rows.size(), 1);
        checkShape(rows.at(0).toObject(), owner.id, QStringLiteral("project"));
        const QJsonArray changes = rows.at(0).toObject().value("metadata").toObject().value("changes").toArray();
        // Type and orientation are sent too but must not be listed; the type, for one, is still
        // the "film" it was created with. Comparing lists also fixes the order, name before
        // client.
        QCOMPARE(shottest::column(changes, QStringLiteral("field")), (QStringList{"name", "client"}));
        // The same body once more: every value is already stored, so the count of update events
        // has to stay at 1.
        r = m_be.rpc(QStringLiteral("upsert_project"),
                     QJsonObject{{"p_id", project}, {"p_name", "改名"}, {"p_type", "film"},
                                 {"p_orientation", "landscape"}, {"p_client", "客户"}},
                     owner.token);
        QCOMPARE(events(project, QStringLiteral("project.updated")).size(), 1);

        // Added, updated, removed; then added again and leaving.
        r = m_be.rpc(QStringLiteral("add_project_member"),
                     QJsonObject{{"p_project_id", project}, {"p_user_id", stranger.id}, {"p_role_label", "director"},
                                 {"p_permission", "editor"}},
                     owner.token);
        QVERIFY2(r.status == 200, r.body.constData());
        rows = events(project, QStringLiteral("member.added"));
        QCOMPARE(rows.size(), 1);
        checkShape(rows.at(0).toObject(), owner.id, QStringLiteral("member"));
        QJsonObject meta = rows.at(0).toObject().value("metadata").toObject();
        QCOMPARE(meta.value("permission").toString(), QStringLiteral("editor"));
        // For member events the entity is the user who was added, not the membership row.
        QCOMPARE(rows.at(0).toObject().value("entity_id").toString(), stranger.id);

        // Has to be fetched while the member is in the project. It serves the update and the
        // removal; leave_project further down goes by the project's id and needs no membership id.
        const QString membership = membershipId(project, stranger.id);
        r = m_be.rpc(QStringLiteral("update_project_member"),
                     QJsonObject{{"p_membership_id", membership}, {"p_role_label", "gaffer"}, {"p_permission", "viewer"}},
                     owner.token);
        QVERIFY2(r.status == 204 || r.status == 200, r.body.constData());
        rows = events(project, QStringLiteral("member.updated"));
        QCOMPARE(rows.size(), 1);
        meta = rows.at(0).toObject().value("metadata").toObject();
        QCOMPARE(meta.value("permission").toString(), QStringLiteral("viewer"));
        QVERIFY(!meta.value("role_label").toString().isEmpty());

        r = m_be.rpc(QStringLiteral("remove_project_member"), QJsonObject{{"p_membership_id", membership}}, owner.token);
        QVERIFY2(r.status == 204 || r.status == 200, r.body.constData());
        rows = events(project, QStringLiteral("member.removed"));
        QCOMPARE(rows.size(), 1);
        // The actor tells a removal from a departure: here it is the owner who removed the member,
        // for "member.left" below it is the member who went.
        checkShape(rows.at(0).toObject(), owner.id, QStringLiteral("member"));

        // Back in through the memberships table this time, not through add_project_member, so that
        // there is a membership to leave.
        QVERIFY(m_be.addMember(owner.token, project, stranger.id, QStringLiteral("viewer")));
        r = m_be.rpc(QStringLiteral("leave_project"), QJsonObject{{"p_project_id", project}}, stranger.token);
        QVERIFY2(r.status == 204 || r.status == 200, r.body.constData());
        rows = events(project, QStringLiteral("member.left"));
        QCOMPARE(rows.size(), 1);
        checkShape(rows.at(0).toObject(), stranger.id, QStringLiteral("member"));

        // A project that goes takes its events and records nothing more.
        QVERIFY(m_be.addMember(owner.token, project, stranger.id, QStringLiteral("viewer")));
        // The stranger was added again just before, so the project still has a second member when
        // it goes. Removing that membership along with the project must not leave a
        // "member.removed" event behind.
        r = m_be.rpc(QStringLiteral("delete_project"), QJsonObject{{"p_id", project}}, owner.token);
        QVERIFY2(r.status == 204 || r.status == 200, r.body.constData());
        // No kind in the filter: an event of any kind that outlived the project, or was written
        // while it was being deleted, would show up here.
        QVERIFY(m_be.adminRows(QStringLiteral("activity_events"), QStringLiteral("project_id=eq.") + project).isEmpty());
    }

    // "order" is compared: an edit that also moves the shot names it, a
    // move alone records nothing.
    void shotOrderInChanges()
    {
        // The shot starts at order 1. Moving it to 2 with everything else equal records nothing;
        // moving it to 5 with a new size records one event with two changes.
        const QByteArray owner = user(QStringLiteral("owner")).token;
        const QString id = newShot(QStringLiteral("O1"), 1);
        QVERIFY(!id.isEmpty());
        QJsonObject body = fullShotBody(id, m_project, 2, QStringLiteral("O1"));
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, owner).status, 204);
        const QString filter = QStringLiteral("kind=eq.shot.updated&entity_id=eq.") + id;
        QVERIFY(m_be.adminRows(QStringLiteral("activity_events"), filter).isEmpty());
        body = fullShotBody(id, m_project, 5, QStringLiteral("O1"));
        body.insert("p_size", QStringLiteral("特写"));
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, owner).status, 204);
        const QJsonArray rows = m_be.adminRows(QStringLiteral("activity_events"), filter);
        QCOMPARE(rows.size(), 1);
        const QJsonArray changes = rows.at(0).toObject().value("metadata").toObject().value("changes").toArray();
        QCOMPARE(shottest::column(changes, QStringLiteral("field")), (QStringList{"order", "size"}));
        // The old value is the one stored just before the edit: 2, not the 1 of the last recorded
        // event, although the move from 1 to 2 left no event of its own.
        QCOMPARE(changes.at(0).toObject().value("from").toInt(), 2);
        QCOMPARE(changes.at(0).toObject().value("to").toInt(), 5);
        // "中景" is the size that fullShotBody puts into each shot by default.
        QCOMPARE(changes.at(1).toObject().value("from").toString(), QStringLiteral("中景"));
    }

    // restore_shot: editors and above; the refusals in the client's words.
    void restoreRefusals_data()
    {
        // Members without enough permission get 403, while the stranger is told that the event
        // does not exist, which gives away nothing about the project. The message is only compared
        // for refusals, so the rows that succeed leave it empty.
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("owner") << "owner" << 204 << "";
        QTest::newRow("editor") << "editor" << 204 << "";
        QTest::newRow("status") << "status" << 403 << "insufficient permission";
        QTest::newRow("viewer") << "viewer" << 403 << "insufficient permission";
        QTest::newRow("stranger") << "stranger" << 400 << "activity event not found";
    }

    void restoreRefusals()
    {
        QFETCH(QString, role);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QByteArray owner = user(QStringLiteral("owner")).token;
        const QString id = newShot(QStringLiteral("R") + role, 3);
        QVERIFY(!id.isEmpty());
        // Taken before the deletion, as the yardstick for the restored row.
        const QJsonObject before = m_be.shotRow(id);
        QCOMPARE(m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", id}}, owner).status, 204);
        const QJsonArray deleted = m_be.adminRows(QStringLiteral("activity_events"),
                                                  QStringLiteral("kind=eq.shot.deleted&entity_id=eq.") + id);
        QCOMPARE(deleted.size(), 1);
        // The event id is sent in upper case although the database returned it in lower case, so
        // the procedure has to accept either. The second call further down sends it unchanged.
        const Reply r = m_be.rpc(QStringLiteral("restore_shot"),
                                 QJsonObject{{"p_event_id", deleted.at(0).toObject().value("id").toString().toUpper()}},
                                 user(role).token);
        QCOMPARE(r.status, status);
        if (status == 204) {
            const QJsonObject after = m_be.shotRow(id);
            // With created_at in the list, a restored shot has to keep its original creation time;
            // a row inserted with a new timestamp would fail.
            for (const char *key : {"id", "project_id", "order", "shot_number", "size", "content", "status", "created_at"})
                QCOMPARE(after.value(QLatin1String(key)), before.value(QLatin1String(key)));
        } else {
            QVERIFY2(r.json.value("message").toString().contains(message), r.body.constData());
            // A refusal must also leave the shot deleted, not just answer with an error.
            QVERIFY(m_be.shotRow(id).isEmpty());
        }
        // An event of another kind is never a deleted shot.
        const QJsonArray created = m_be.adminRows(QStringLiteral("activity_events"),
                                                  QStringLiteral("kind=eq.shot.created&entity_id=eq.") + id);
        // The status and viewer members get this 400 as well, not the 403 they got above, so the
        // kind of the event has to be checked before the caller's permission. The stranger is not
        // asked, since the event is not found for them at all.
        if (role != QLatin1String("stranger")) {
            const Reply other = m_be.rpc(QStringLiteral("restore_shot"),
                                         QJsonObject{{"p_event_id", created.at(0).toObject().value("id").toString()}},
                                         user(role).token);
            QCOMPARE(other.status, 400);
            QCOMPARE(other.json.value("message").toString(), QStringLiteral("not a deleted shot"));
        }
    }

    // A shot deleted, restored, edited and deleted again comes back with
    // the edit whichever of its two deletions is restored: restoring the
    // older one brought back the shot of the first deletion, and the newer
    // one then found the shot there and could not bring the edit back.
    void restoreOfAnOlderDeletionKeepsLaterEdits()
    {
        const QByteArray owner = user(QStringLiteral("owner")).token;
        const QByteArray editor = user(QStringLiteral("editor")).token;
        const QString id = newShot(QStringLiteral("R-again"), 6);
        QVERIFY(!id.isEmpty());
        // Queries again on each call, oldest first, so at(0) remains the first deletion once there
        // are two.
        const auto deletions = [&] {
            return m_be.adminRows(QStringLiteral("activity_events"),
                                  QStringLiteral("kind=eq.shot.deleted&order=created_at.asc&entity_id=eq.") + id);
        };
        QCOMPARE(m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", id}}, owner).status, 204);
        // Kept from the time when there is only one deletion, so there is no doubt which event it
        // names.
        const QString first = deletions().at(0).toObject().value("id").toString();
        QCOMPARE(m_be.rpc(QStringLiteral("restore_shot"), QJsonObject{{"p_event_id", first}}, editor).status, 204);
        QJsonObject edited = fullShotBody(id, m_project, 6, QStringLiteral("R-again"));
        edited.insert(QStringLiteral("p_content"), QStringLiteral("改过的画面"));
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), edited, editor).status, 204);
        // Makes sure the edit was stored before the second deletion; otherwise the final check on
        // the content would say nothing about the restore.
        QCOMPARE(m_be.shotRow(id).value("content").toString(), QStringLiteral("改过的画面"));
        QCOMPARE(m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", id}}, editor).status, 204);
        QCOMPARE(deletions().size(), 2);

        // The older event is given although the newer deletion holds the edit. The content checked
        // next can therefore only come from the later state.
        QCOMPARE(m_be.rpc(QStringLiteral("restore_shot"), QJsonObject{{"p_event_id", first}}, owner).status, 204);
        const QJsonObject back = m_be.shotRow(id);
        QCOMPARE(back.value("content").toString(), QStringLiteral("改过的画面"));
        QCOMPARE(back.value("project_id").toString(), m_project);
    }

    // Two members restore the same deleted shot at once (the first one's
    // transaction held open here): the second waits for the first and
    // succeeds, as a restore of a shot already back does; the shot is back
    // once. Before, the second failed on the shot's id.
    void concurrentRestores()
    {
        const QByteArray owner = user(QStringLiteral("owner")).token;
        const QString id = newShot(QStringLiteral("R-twice"), 4);
        QVERIFY(!id.isEmpty());
        QCOMPARE(m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", id}}, owner).status, 204);
        const QJsonArray deleted = m_be.adminRows(QStringLiteral("activity_events"),
                                                  QStringLiteral("kind=eq.shot.deleted&entity_id=eq.") + id);
        QCOMPARE(deleted.size(), 1);
        const QString event = deleted.at(0).toObject().value("id").toString();
        const QStringList args = servertest::ownerPsqlArguments();
        QVERIFY(!args.isEmpty());
        // Starts psql as the database's owner and feeds it a transaction that acts as the given
        // user: the claims are set with `true`, so they last for this transaction only. No commit
        // is written and the input stays open, which leaves the transaction, and the locks it
        // took, in place until the test ends it. QProcess buffers the text; it goes out while
        // waitForDatabase runs the event loop.
        const auto restoreAs = [&](QProcess &p, const QString &role, const QString &session) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // libpq takes the session's application_name from this variable, and the waits below
            // find the session by it in pg_stat_activity.
            env.insert(QStringLiteral("PGAPPNAME"), session);
            p.setProcessEnvironment(env);
            p.start(QStringLiteral("psql"), args);
            p.write(QStringLiteral("begin;\nselect set_config('request.jwt.claims', '{\"sub\":\"%1\",\"role\":\"authenticated\"}', true);\n"
                                   "select public.restore_shot('%2');\n")
                        .arg(user(role).id, event)
                        .toUtf8());
        };
        // A new tag per run keeps the waits from matching a session of another run on the same
        // database.
        const QString tag = newId().left(8);
        QProcess first;
        restoreAs(first, QStringLiteral("owner"), QStringLiteral("kv-restore-a-") + tag);
        // "idle in transaction" with restore_shot as the last query means that the call has
        // returned and its transaction is still open. Starting the second session earlier would
        // leave it to chance which one comes first. The percent signs around restore_shot survive
        // arg(), as no digit follows them.
        QVERIFY(servertest::waitForDatabase(
            QStringLiteral("exists (select 1 from pg_stat_activity where application_name = '%1'"
                           " and state = 'idle in transaction' and query like '%restore_shot%')")
                .arg(QStringLiteral("kv-restore-a-") + tag)));
        QProcess second;
        restoreAs(second, QStringLiteral("editor"), QStringLiteral("kv-restore-b-") + tag);
        // Waiting on a lock proves that the two restores really overlap. Without this check the
        // second could simply run after the commit, and the test would pass without any
        // contention.
        QVERIFY(servertest::waitForDatabase(
            QStringLiteral("exists (select 1 from pg_stat_activity where application_name = '%1'"
                           " and wait_event_type = 'Lock' and query like '%restore_shot%')")
                .arg(QStringLiteral("kv-restore-b-") + tag)));

        // The commit frees the second session. Closing the input lets psql reach its end and exit,
        // without which waitForFinished would run into its timeout.
        first.write("commit;\n");
        first.closeWriteChannel();
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);
        second.write("commit;\n");
        second.closeWriteChannel();
        QVERIFY(second.waitForFinished(30000));
        // psql runs with ON_ERROR_STOP, so an exit code of 0 means that no statement failed, the
        // restore that had to wait included. Its error output is shown if one did.
        QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
        QCOMPARE(m_be.shotRow(id).value("id").toString(), id);
        // One event from newShot and one from the first restore. If the second restore had put the
        // shot in again, there would be three.
        QCOMPARE(m_be.adminRows(QStringLiteral("activity_events"), QStringLiteral("kind=eq.shot.created&entity_id=eq.") + id).size(), 2);
    }

    // Who gets a notification of a comment: every other member, not the
    // author, not a member who blocked the author; a mentioned member's row
    // is a mention with the body, the shot and its number.
    void commentNotifications()
    {
        const User &owner = user(QStringLiteral("owner"));
        const User &editor = user(QStringLiteral("editor"));
        const User &viewer = user(QStringLiteral("viewer"));
        const User &status = user(QStringLiteral("status"));
        const QString shot = newShot(QStringLiteral("N7"));
        QVERIFY(!shot.isEmpty());
        // The block is set before the comment is posted; blockHidesEarlierComments covers the
        // opposite order.
        QCOMPARE(m_be.rpc(QStringLiteral("block_user"), QJsonObject{{"p_user_id", editor.id}}, status.token).status, 204);
        const QString body = QStringLiteral("请看 @某人 这里");
        // The shot and the mentioned user are given in upper case, while the rows below are
        // compared with the lower-case ids, so the procedure has to match ids regardless of case.
        const Reply posted = m_be.rpc(QStringLiteral("add_shot_comment"),
                                      QJsonObject{{"p_shot_id", shot.toUpper()}, {"p_body", body},
                                                  {"p_mentions", QJsonArray{viewer.id.toUpper()}}},
                                      editor.token);
        QVERIFY2(posted.status == 200, posted.body.constData());
        // The answer is a JSON string, the id in quotes: 38 characters, of which mid(1, 36) skips
        // the opening quote and takes the 36 of the id.
        const QString comment = posted.body.trimmed().mid(1, 36);

        // The users are shared, so comments on other tests' shots may be in their lists too; only
        // rows of this shot are kept. The limit of 40 applies before this filter.
        auto rowsOf = [&](const User &u) {
            const Reply r = m_be.rpc(QStringLiteral("my_notifications_v2"), QJsonObject{{"p_limit", 40}}, u.token);
            QJsonArray out;
            for (const QJsonValue &v : r.array)
                if (v.toObject().value("shot_id").toString() == shot)
                    out.append(v);
            return out;
        };
        QCOMPARE(rowsOf(editor).size(), 0);  // the author
        QCOMPARE(rowsOf(status).size(), 0);  // blocked the author
        const QJsonArray ownerRows = rowsOf(owner);
        QCOMPARE(ownerRows.size(), 1);
        QCOMPARE(ownerRows.at(0).toObject().value("is_mention").toBool(), false);
        const QJsonArray viewerRows = rowsOf(viewer);
        QCOMPARE(viewerRows.size(), 1);
        const QJsonObject mention = viewerRows.at(0).toObject();
        QCOMPARE(mention.value("kind").toString(), QStringLiteral("comment"));
        QCOMPARE(mention.value("is_mention").toBool(), true);
        QCOMPARE(mention.value("body").toString(), body);
        QCOMPARE(mention.value("shot_id").toString(), shot);
        QCOMPARE(mention.value("shot_number").toString(), QStringLiteral("N7"));
        QCOMPARE(mention.value("actor_id").toString(), editor.id);
        QVERIFY(!comment.isEmpty());

        // After the block is lifted, the next comment reaches that member.
        QCOMPARE(m_be.rpc(QStringLiteral("unblock_user"), QJsonObject{{"p_user_id", editor.id}}, status.token).status, 204);
        QCOMPARE(m_be.rpc(QStringLiteral("add_shot_comment"),
                          QJsonObject{{"p_shot_id", shot.toUpper()}, {"p_body", "再看"}, {"p_mentions", QJsonArray()}},
                          editor.token).status,
                 200);
        // One, not two: the comment posted while the block stood gives this member no notification
        // even after it is lifted. That differs from a comment posted before a block, which is
        // only hidden for as long as the block lasts.
        QCOMPARE(rowsOf(status).size(), 1);
    }

    // Blocking the author later takes their earlier comments (mentions
    // included) out of the blocker's notifications and activity feed;
    // unblocking brings them back. Other members keep theirs.
    void blockHidesEarlierComments()
    {
        const User &owner = user(QStringLiteral("owner"));
        const User &editor = user(QStringLiteral("editor"));
        const User &viewer = user(QStringLiteral("viewer"));
        const QString shot = newShot(QStringLiteral("B3"));
        QVERIFY(!shot.isEmpty());
        const Reply posted = m_be.rpc(QStringLiteral("add_shot_comment"),
                                      QJsonObject{{"p_shot_id", shot}, {"p_body", "先看这里"},
                                                  {"p_mentions", QJsonArray{viewer.id}}},
                                      editor.token);
        QVERIFY2(posted.status == 200, posted.body.constData());
        auto rowsOf = [&](const User &u) {
            const Reply r = m_be.rpc(QStringLiteral("my_notifications_v2"), QJsonObject{{"p_limit", 40}}, u.token);
            int n = 0;
            for (const QJsonValue &v : r.array)
                n += v.toObject().value("shot_id").toString() == shot ? 1 : 0;
            return n;
        };
        // Reads with the user's own token, as events() could not show the effect: the event stays
        // in the table, and the block only changes what this user gets to see.
        auto feedOf = [&](const User &u) {
            return m_be.call("GET", QStringLiteral("/rest/v1/activity_events?select=id&kind=eq.shot.commented&entity_id=eq.")
                                        + shot, {}, u.token).array.size();
        };
        // The starting point: one row in each place before the block, so the zeros that follow are
        // due to the block and not to a comment that never arrived.
        QCOMPARE(rowsOf(viewer), 1);
        QCOMPARE(feedOf(viewer), 1);
        QCOMPARE(m_be.rpc(QStringLiteral("block_user"), QJsonObject{{"p_user_id", editor.id}}, viewer.token).status, 204);
        QCOMPARE(rowsOf(viewer), 0);
        QCOMPARE(feedOf(viewer), 0);
        // Checked while the block is still in force, since only then does it show that one
        // member's block leaves the others' views alone.
        QCOMPARE(rowsOf(owner), 1);
        QCOMPARE(feedOf(owner), 1);
        QCOMPARE(m_be.rpc(QStringLiteral("unblock_user"), QJsonObject{{"p_user_id", editor.id}}, viewer.token).status, 204);
        QCOMPARE(rowsOf(viewer), 1);
        QCOMPARE(feedOf(viewer), 1);
    }

    // A deleted comment's words leave the feed with it, whoever deletes it
    // (its author, an editor); the event stays, and so do the words of the
    // comments still there. A project with commented shots still goes.
    void deletedCommentLeavesNoText_data()
    {
        // The column holds a key of m_users. Both comments are posted by the viewer, so that role
        // stands for the author.
        QTest::addColumn<QString>("deleter");
        QTest::newRow("author") << QStringLiteral("viewer");
        QTest::newRow("editor") << QStringLiteral("editor");
    }
    void deletedCommentLeavesNoText()
    {
        QFETCH(QString, deleter);
        const User &owner = user(QStringLiteral("owner"));
        const User &viewer = user(QStringLiteral("viewer"));
        const QString project = m_be.createProject(owner.token, QStringLiteral("删评论"));
        QVERIFY(!project.isEmpty());
        for (const char *role : {"editor", "viewer"})
            QVERIFY(m_be.addMember(owner.token, project, user(QLatin1String(role)).id, QLatin1String(role)));
        const QString shot = newId();
        // newShot is not used here because it puts its shots into the shared project, while this
        // one has to be deleted together with its own.
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), fullShotBody(shot, project, 1, QStringLiteral("D1")), owner.token)
                     .status,
                 204);
        // Returns the new comment's id without its JSON quotes, or an empty string when posting
        // failed.
        auto post = [&](const QString &body) {
            const Reply r = m_be.rpc(QStringLiteral("add_shot_comment"),
                                     QJsonObject{{"p_shot_id", shot}, {"p_body", body}, {"p_mentions", QJsonArray()}},
                                     viewer.token);
            return r.status == 200 ? r.body.trimmed().mid(1, 36) : QString();
        };
        const QString gone = post(QStringLiteral("不该留下的话"));
        const QString kept = post(QStringLiteral("留着的话"));
        QVERIFY(!gone.isEmpty() && !kept.isEmpty());
        const Reply del = m_be.rpc(QStringLiteral("delete_shot_comment"), QJsonObject{{"p_id", gone}},
                                   user(deleter).token);
        QVERIFY2(del.status == 204 || del.status == 200, del.body.constData());

        const QJsonArray rows = events(project, QStringLiteral("shot.commented"));
        // Still two: deleting a comment strips its text but keeps its event.
        QCOMPARE(rows.size(), 2);
        // Keyed by comment id, so the checks below do not depend on the order in which the two
        // events were recorded.
        QHash<QString, QJsonObject> byComment;
        for (const QJsonValue &v : rows) {
            const QJsonObject meta = v.toObject().value("metadata").toObject();
            byComment.insert(meta.value("comment_id").toString(), meta);
        }
        // Needed before the next check: value() gives an empty object for an unknown id, which has
        // no "comment" key either, so a lost event would pass as a cleaned one.
        QVERIFY(byComment.contains(gone));
        QVERIFY(!byComment.value(gone).contains("comment"));
        // Only the words go; the rest of the metadata, such as the shot's number, has to survive
        // the deletion.
        QCOMPARE(byComment.value(gone).value("shot_number").toString(), QStringLiteral("D1"));
        QCOMPARE(byComment.value(kept).value("comment").toString(), QStringLiteral("留着的话"));

        // The second comment is still on the shot at this point, so the deletion has to take it
        // along.
        const Reply r = m_be.rpc(QStringLiteral("delete_project"), QJsonObject{{"p_id", project}}, owner.token);
        QVERIFY2(r.status == 204 || r.status == 200, r.body.constData());
        QVERIFY(m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("project_id=eq.") + project).isEmpty());
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop for network replies and
// processes without needing a display. The moc include after it is required because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestActivityRules)
#include "tst_activity_rules.moc"
