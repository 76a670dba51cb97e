// Direct writes of the tables (REST requests) are held to what the
// procedures do with the same rows: who changed a shot's status is the
// caller, the team owner's member row is nobody's to edit, a project's
// custom columns leave the list only by being marked deleted, a shoot day
// leaves only by being marked deleted and then stays as it was, a team
// invite link stops working once its creator may no longer invite, and a
// shot's status, its number of reference images and tags, a project's
// orientation and its select columns' options keep to what the clients
// know, whichever way they are written.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using proctest::Api;
using proctest::User;
using servertest::newId;
using servertest::Reply;

namespace {

// Asks the REST layer to answer a write with the rows it touched. outcomeOf depends on it: without
// the rows an accepted write would answer an empty body and read as "deny".
const servertest::Headers kRepresent{{"Prefer", "return=representation"}};

// "allow" for a write that took effect (it answered the row), "deny" for a
// refusal (401/403, or 400 from a procedure's check), else what went wrong.
QString outcomeOf(const Reply &r)
{
    // A 2xx alone proves nothing: an update or delete whose rows the caller may not touch can
    // match none of them and still succeed, with an empty array. So 200 with one row is "allow"
    // and 200 with [] is "deny". For the same reason it does not suit a procedure that answers no
    // array; such calls are judged by a local rpcOutcome.
    if (r.status >= 200 && r.status < 300)
        return r.array.isEmpty() ? QStringLiteral("deny") : QStringLiteral("allow");
    if (r.status == 400 || r.status == 401 || r.status == 403)
        return QStringLiteral("deny");
    // Keeps the status and the first 200 bytes of the body, so that a 404 or 500 shows up in the
    // failed comparison instead of passing for a refusal.
    return QStringLiteral("error %1 %2").arg(r.status).arg(QString::fromUtf8(r.body.left(200)));
}

} // namespace

// Runs against a live backend with one team and two projects made once in initTestCase. A test
// acts as one of the signed-up users, then reads the stored row back with the service key, since
// the answer alone does not show what was kept. Tests on the shared solo project first set the
// columns they check, so a data row does not depend on the one before it.
class TestDirectWriteLimits : public QObject
{
    Q_OBJECT

private:
    Api m_api;
    // Keyed by the role name the data tables use, such as "editor" or "teamAdmin". Users signed up
    // inside a test are not added, so those tests pass the user's own token to m_api.
    QHash<QString, User> m_users;
    // Ids of the shared fixture: m_project belongs to m_team, m_solo belongs to no team. Tests
    // that delete a project or change who manages it make their own instead.
    QString m_team, m_project, m_solo;

    // A role missing from the hash gives a default-constructed User rather than an error, so a
    // misspelt role in a data table shows up only through the outcome of the request.
    QByteArray token(const QString &role) const { return m_users.value(role).token; }
    QString idOf(const QString &role) const { return m_users.value(role).id; }
    // Calls a procedure as one of the shared users. Procedures answer in different shapes (an id,
    // an array, nothing), so callers check the status or the body themselves.
    Reply rpc(const QString &name, const QJsonObject &params, const QString &role)
    {
        return m_api.rpc(name, params, token(role));
    }
    // A direct insert as the given role, asking for the inserted row back so that outcomeOf can
    // read the answer.
    Reply post(const QString &table, const QJsonObject &row, const QString &role)
    {
        return m_api.callJson("POST", QStringLiteral("/rest/v1/") + table, row, token(role), kRepresent);
    }
    // A direct update as the given role. The filter is a ready query string such as "id=eq.<id>"
    // and is what confines the write to one row, so it must not be empty. The two-argument arg()
    // fills both places in one pass, so a percent sign in the filter is not taken for a place
    // marker.
    Reply patch(const QString &table, const QString &filter, const QJsonObject &values, const QString &role)
    {
        return m_api.callJson("PATCH", QStringLiteral("/rest/v1/%1?%2").arg(table, filter), values, token(role), kRepresent);
    }
    // The role whose id a user column holds, "nobody" for none.
    QString roleOf(const QJsonValue &id) const
    {
        // A column that is null and a column absent from the row both count as "nobody".
        if (id.isNull() || id.isUndefined())
            return QStringLiteral("nobody");
        // Looks the id up backwards, which a hash can do only by walking it; with five users that
        // costs nothing. Answering the role name makes a failed comparison read "owner" against
        // "editor" instead of two ids.
        for (auto it = m_users.cbegin(); it != m_users.cend(); ++it)
            if (it.value().id == id.toString())
                return it.key();
        return QStringLiteral("someone else");
    }
    // Reads the whole row with the service key, so the result does not hang on what the tested
    // role may see. It takes the first match, and with no match at(0) is undefined and the object
    // comes out empty, so the filter should name exactly one row.
    QJsonObject stored(const QString &table, const QString &filter)
    {
        return m_api.serviceRows(QStringLiteral("/rest/v1/%1?select=*&%2").arg(table, filter)).at(0).toObject();
    }

private Q_SLOTS:
    void initTestCase();
    void statusRecorder_data();
    void statusRecorder();
    void teamOwnerRow_data();
    void teamOwnerRow();
    void customColumnsKept_data();
    void customColumnsKept();
    void deletedShootDayStays_data();
    void deletedShootDayStays();
    void shootDaysAreMarkedDeleted_data();
    void shootDaysAreMarkedDeleted();
    void teamLinksFollowTheirCreator_data();
    void teamLinksFollowTheirCreator();
    void projectLinksFollowTheirCreator_data();
    void projectLinksFollowTheirCreator();
    void valueRules_data();
    void valueRules();
    void tagAndOptionLimits_data();
    void tagAndOptionLimits();
};

void TestDirectWriteLimits::initTestCase()
{
    // A skip in initTestCase skips the test functions too, so a machine without a backend reports
    // a skip rather than a row of failures.
    if (m_api.isEmpty())
        QSKIP("no backend fixture");
    // The role name is both the key in m_users and, lowered, the end of the sign-up name:
    // "teamAdmin" signs up as "dl-teamadmin".
    for (const char *role : {"owner", "admin", "editor", "status", "teamAdmin"})
        m_users.insert(QString::fromLatin1(role), m_api.signUp(QStringLiteral("dl-") + QString::fromLatin1(role).toLower()));
    // as_const keeps the loop from detaching the hash. The check stops the run here if a sign-up
    // failed, before its empty id or token can blur a later outcome.
    for (const User &u : std::as_const(m_users))
        QVERIFY(u.isValid());

    Reply r = rpc("create_team", {{"p_name", "Crew"}, {"p_default_permission", "viewer"}}, "owner");
    QCOMPARE(r.status, 200);
    // The procedure answers the id as a JSON string, quotes included. Skipping one character drops
    // the opening quote, and the next 36 are the UUID in its dashed form.
    m_team = r.body.trimmed().mid(1, 36);
    // teamAdmin gets its standing from the team alone; it is not added to either project.
    QCOMPARE(rpc("add_team_member", {{"p_team_id", m_team}, {"p_user_id", idOf("teamAdmin")}, {"p_team_role", "admin"}}, "owner")
                 .status,
             200);

    m_project = newId();
    QCOMPARE(rpc("upsert_project", {{"p_id", m_project}, {"p_name", "Limits"}, {"p_type", "film"}, {"p_orientation", "landscape"}},
                 "owner").status,
             200);
    // For these three users the role name is also the permission they are given, which is why the
    // name goes into p_permission unchanged. A new name in this list must be a permission the
    // procedure accepts.
    for (const char *role : {"admin", "editor", "status"})
        QCOMPARE(rpc("add_project_member", {{"p_project_id", m_project}, {"p_user_id", idOf(role)},
                                            {"p_permission", QLatin1String(role)}},
                     "owner").status,
                 200);
    QCOMPARE(rpc("set_project_team", {{"p_project_id", m_project}, {"p_team_id", m_team}, {"p_visibility", "team"}}, "owner").status,
             204);
    // A project of no team: the editor updates it directly (the project
    // rule asks a team project's writers to be in its team).
    m_solo = newId();
    QCOMPARE(rpc("upsert_project", {{"p_id", m_solo}, {"p_name", "Solo"}, {"p_type", "film"}, {"p_orientation", "landscape"}},
                 "owner").status,
             200);
    QCOMPARE(rpc("add_project_member", {{"p_project_id", m_solo}, {"p_user_id", idOf("editor")}, {"p_permission", "editor"}},
                 "owner").status,
             200);
}

// Who changed a shot's status is whoever changed it, as set_shot_status and
// upsert_shot record it; a write that leaves the status alone leaves the
// name alone too.
void TestDirectWriteLimits::statusRecorder_data()
{
    // "op" is the kind of write, read by prefix and suffix in the test. "recorded" is the role
    // whose id must end up in status_updated_by, or "nobody" when it must stay null.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("recorded");
    QTest::addRow("status member sets status naming the owner") << "status" << "update status" << "status";
    QTest::addRow("editor sets status naming the owner") << "editor" << "update status" << "editor";
    QTest::addRow("status member names the owner alone") << "status" << "update name only" << "nobody";
    QTest::addRow("editor names the owner alone") << "editor" << "update name only" << "nobody";
    QTest::addRow("editor inserts a shot naming the owner") << "editor" << "insert shot" << "editor";
    QTest::addRow("editor inserts a pending shot naming the owner") << "editor" << "insert pending" << "nobody";
}

// Each write claims the owner as the one who changed the status, though the caller is someone
// else. The write itself must be accepted; what is tested is that the claimed name is replaced or
// dropped. Were the sent value stored, roleOf would answer "owner", which no data row expects.
void TestDirectWriteLimits::statusRecorder()
{
    QFETCH(QString, role);
    QFETCH(QString, op);
    QFETCH(QString, recorded);
    const QString shot = newId();
    const QJsonValue owner = idOf("owner");
    Reply r;
    if (op.startsWith("insert")) {
        r = post("shots", {{"id", shot}, {"project_id", m_project}, {"shot_number", "1"},
                           {"status", op == "insert pending" ? "pending" : "shot"}, {"status_updated_by", owner}},
                 role);
    } else {
        // The shot to update is put in place with the service key and without a status. The
        // "update name only" rows rely on it then standing at "pending" with no recorded name.
        QCOMPARE(m_api.callJson("POST", "/rest/v1/shots", QJsonObject{{"id", shot}, {"project_id", m_project}, {"shot_number", "1"}},
                                m_api.serviceKey()).status,
                 201);
        // The false name is sent in both update cases and the status is added only for "update
        // status". With the name alone, nothing about the status changes, so the column must
        // remain null.
        QJsonObject values{{"status_updated_by", owner}};
        if (op == "update status")
            values.insert("status", "shot");
        r = patch("shots", "id=eq." + shot, values, role);
    }
    QCOMPARE(outcomeOf(r), QStringLiteral("allow"));
    const QJsonObject row = stored("shots", "id=eq." + shot);
    // Only "insert pending" and "update name only" leave the shot pending. "insert shot" and
    // "update status" must have stored "shot", which shows that correcting the name did not lose
    // the rest of the write.
    QCOMPARE(row.value("status").toString(), op.endsWith("pending") || op.endsWith("only") ? QStringLiteral("pending")
                                                                                            : QStringLiteral("shot"));
    QCOMPARE(roleOf(row.value("status_updated_by")), recorded);
}

// The team owner's member row is changed by nobody directly, as
// update_team_member refuses it to everyone: not its crew label, not its name.
void TestDirectWriteLimits::teamOwnerRow_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("column");
    QTest::addRow("team admin relabels the owner") << "teamAdmin" << "role_label";
    QTest::addRow("team admin renames the owner") << "teamAdmin" << "display_name";
    QTest::addRow("owner relabels own row") << "owner" << "role_label";
}

// Tries to change one column of the owner's member row and compares the entire row before and
// after. The answer alone would not do: "deny" also stands for a success that returned no rows.
void TestDirectWriteLimits::teamOwnerRow()
{
    QFETCH(QString, role);
    QFETCH(QString, column);
    const QString filter = QStringLiteral("team_id=eq.%1&user_id=eq.%2").arg(m_team, idOf("owner"));
    const QJsonObject before = stored("team_members", filter);
    // Makes sure the filter found the owner's row. With an empty row on both sides the last
    // comparison would hold without proving anything.
    QCOMPARE(before.value("team_role").toString(), QStringLiteral("owner"));
    // A fresh value per data row, with part of a new id at its end, so that an accepted write
    // would differ from what is stored and show in the comparison.
    const QString value = QStringLiteral("改 ") + newId().left(6);
    QCOMPARE(outcomeOf(patch("team_members", filter, {{column, value}}, role)), QStringLiteral("deny"));
    QCOMPARE(stored("team_members", filter), before);
}

// A project's custom columns leave the list only by being marked deleted
// (the values shots keep under a column's id stay readable): a direct write
// that leaves a stored column out keeps it after the sent ones, as
// set_project_custom_columns does.
void TestDirectWriteLimits::customColumnsKept_data()
{
    // "sent" and "kept" are lists of column ids. The stored list is scene, gone before each row,
    // so sending only new must give new, scene, gone, and sending gone must give gone, scene: sent
    // ones first in their order, then the missing ones in their stored order.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("kept");
    QTest::addRow("editor replaces the list") << "editor" << QStringList{"new"} << QStringList{"new", "scene", "gone"};
    QTest::addRow("editor clears the list") << "editor" << QStringList{} << QStringList{"scene", "gone"};
    QTest::addRow("editor keeps one") << "editor" << QStringList{"gone"} << QStringList{"gone", "scene"};
    QTest::addRow("owner clears the list") << "owner" << QStringList{} << QStringList{"scene", "gone"};
}

void TestDirectWriteLimits::customColumnsKept()
{
    QFETCH(QString, role);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, kept);
    // Builds the same column object for a given id in the stored and in the sent list. "gone"
    // carries the deleted mark in both, so sending it does not revive it.
    const auto column = [](const QString &id) {
        QJsonObject c{{"id", id}, {"name", QStringLiteral("列 ") + id}, {"type", "text"}};
        if (id == QLatin1String("gone"))
            c.insert("deleted", true);
        return c;
    };
    const QString filter = "id=eq." + m_solo;
    // Puts the two stored columns back before each data row, as the row before it has rewritten
    // the list. The service key writes them, so the starting list does not depend on what the
    // tested role may do.
    QCOMPARE(m_api.servicePatch("/rest/v1/projects?" + filter,
                                {{"custom_columns", QJsonArray{column("scene"), column("gone")}}}).status,
             204);
    QJsonArray list;
    for (const QString &id : sent)
        list.append(column(id));
    // A list that leaves columns out is not refused: the write must be allowed and the missing
    // columns added to it. Hence the outcome is "allow" even for the empty list.
    QCOMPARE(outcomeOf(patch("projects", filter, {{"custom_columns", list}}, role)), QStringLiteral("allow"));
    // Only the ids and their order are compared. Names, types and the deleted mark are left out of
    // the comparison.
    QStringList ids;
    for (const QJsonValue &c : stored("projects", filter).value("custom_columns").toArray())
        ids.append(c.toObject().value("id").toString());
    QCOMPARE(ids, kept);
}

// A deleted shoot day is not written again, as upsert_shoot_day refuses it:
// a direct update of any of its values is refused and leaves it as it was.
void TestDirectWriteLimits::deletedShootDayStays_data()
{
    // "values" is the body of the update, one column at a time, so that a refusal covering only
    // some columns is caught by the row for the column it misses.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QJsonObject>("values");
    QTest::addRow("editor changes the note") << "editor" << QJsonObject{{"note", "改到下午"}};
    QTest::addRow("editor moves the day") << "editor" << QJsonObject{{"day_order", 9}};
    // idOf has a value here because Qt runs initTestCase before it asks for a test's data.
    QTest::addRow("editor changes the call list")
        << "editor"
        << QJsonObject{{"members", QJsonArray{QJsonObject{{"name", "甲"}, {"role", "导演"}, {"sort_order", 0},
                                                          {"user_id", idOf("admin")}}}}};
    QTest::addRow("owner changes the date") << "owner" << QJsonObject{{"the_date", "2027-03-01T00:00:00Z"}};
}

void TestDirectWriteLimits::deletedShootDayStays()
{
    QFETCH(QString, role);
    QFETCH(QJsonObject, values);
    // Each data row makes and deletes its own day. The owner does both, so the role under test is
    // involved only in the late update.
    const QString day = newId();
    QCOMPARE(rpc("upsert_shoot_day", {{"p_id", day}, {"p_project_id", m_solo}, {"p_day_order", 1}, {"p_note", "上午"}}, "owner")
                 .status,
             204);
    QCOMPARE(rpc("delete_shoot_day", {{"p_id", day}}, "owner").status, 204);
    // Read after the deletion, so the comparison at the end is between two states of the deleted
    // day. The mark is checked first, as the row must still exist for a refused update to mean
    // something.
    const QJsonObject before = stored("shoot_days", "id=eq." + day);
    QCOMPARE(before.value("deleted").toBool(), true);
    QCOMPARE(outcomeOf(patch("shoot_days", "id=eq." + day, values, role)), QStringLiteral("deny"));
    QCOMPARE(stored("shoot_days", "id=eq." + day), before);
}

// A shoot day is deleted by marking it (so that every device learns of it
// from the change feed and the day listing): a direct delete request is
// refused whoever sends it, and leaves the day in place. The days still go
// with their project.
void TestDirectWriteLimits::shootDaysAreMarkedDeleted_data()
{
    // "how" picks the request and "left" is the state of the day afterwards: "kept" (row there,
    // not marked), "marked deleted" (row there, marked) or "gone" (no row).
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("left");
    QTest::addRow("editor, direct delete") << "editor" << "delete" << "kept";
    QTest::addRow("admin, direct delete") << "admin" << "delete" << "kept";
    QTest::addRow("owner, direct delete") << "owner" << "delete" << "kept";
    QTest::addRow("status changer, direct delete") << "status" << "delete" << "kept";
    QTest::addRow("editor, delete_shoot_day") << "editor" << "procedure" << "marked deleted";
    QTest::addRow("owner, delete_shoot_day") << "owner" << "procedure" << "marked deleted";
    QTest::addRow("editor, direct mark") << "editor" << "mark" << "marked deleted";
    QTest::addRow("owner, delete_project") << "owner" << "project procedure" << "gone";
    QTest::addRow("owner, direct project delete") << "owner" << "project delete" << "gone";
}

void TestDirectWriteLimits::shootDaysAreMarkedDeleted()
{
    QFETCH(QString, role);
    QFETCH(QString, how);
    QFETCH(QString, left);
    // The days are put in the shared project unless the project itself is to be deleted. Those
    // rows get a project of their own, as later data rows and tests still need m_project.
    QString project = m_project;
    if (how.startsWith("project")) {
        project = newId();
        QCOMPARE(rpc("upsert_project", {{"p_id", project}, {"p_name", "Days"}, {"p_type", "film"}, {"p_orientation", "landscape"}},
                     "owner").status,
                 200);
    }
    const QString day = newId();
    QCOMPARE(rpc("upsert_shoot_day", {{"p_id", day}, {"p_project_id", project}, {"p_day_order", 1}, {"p_note", "上午"}}, "owner")
                 .status,
             204);
    const QString filter = "id=eq." + day;
    Reply r;
    if (how == "project procedure")
        r = rpc("delete_project", {{"p_id", project}}, role);
    else if (how == "project delete")
        r = m_api.call("DELETE", "/rest/v1/projects?id=eq." + project, {}, token(role), kRepresent);
    else if (how == "delete")
        r = m_api.call("DELETE", "/rest/v1/shoot_days?" + filter, {}, token(role), kRepresent);
    else if (how == "procedure")
        r = rpc("delete_shoot_day", {{"p_id", day}}, role);
    else
        r = patch("shoot_days", filter, {{"deleted", true}}, role);
    // Only a server error fails here. A refused delete may answer an error or a success with no
    // rows, so the verdict is taken from the stored day and not from the answer.
    QVERIFY2(r.status < 500, r.body.constData());
    // Reads with the service key, so an empty answer means that the row is gone and not merely
    // hidden from the role. The three cases are then told apart by presence first and mark second.
    const QJsonArray rows = m_api.serviceRows("/rest/v1/shoot_days?select=deleted&" + filter);
    const QString state = rows.isEmpty() ? QStringLiteral("gone")
        : rows.at(0).toObject().value("deleted").toBool() ? QStringLiteral("marked deleted")
                                                          : QStringLiteral("kept");
    QCOMPARE(state, left);
}

// A team invite link is the word of an owner or admin of the team: once its
// creator is no longer one (removed, demoted, gone of their own accord) it
// is revoked, so that nobody joins through it, the creator included. Team
// links are not listed nor revoked one by one and never expire.
void TestDirectWriteLimits::teamLinksFollowTheirCreator_data()
{
    // "loss" is how the creator stops being an owner or admin of the team, "linkRole" the team
    // role the link grants, and "joiner" who uses it afterwards: the creator or a new user.
    QTest::addColumn<QString>("loss");
    QTest::addColumn<QString>("linkRole");
    QTest::addColumn<QString>("joiner");
    QTest::addRow("removed by the owner, a newcomer joins") << "removed" << "member" << "newcomer";
    QTest::addRow("removed by the owner, rejoins by own link") << "removed" << "member" << "creator";
    QTest::addRow("removed by a direct delete, a newcomer joins") << "deleted" << "member" << "newcomer";
    QTest::addRow("left the team, a newcomer joins") << "left" << "member" << "newcomer";
    QTest::addRow("made a member, a newcomer joins") << "demoted" << "member" << "newcomer";
    QTest::addRow("made a member, takes admin back by own link") << "demoted" << "admin" << "creator";
}

void TestDirectWriteLimits::teamLinksFollowTheirCreator()
{
    QFETCH(QString, loss);
    QFETCH(QString, linkRole);
    QFETCH(QString, joiner);
    // A new creator for each data row, since the row takes the creator's standing away and the
    // team is shared. The link has to be made while the creator is still an admin, so the loss
    // comes after it.
    const User creator = m_api.signUp("dl-link-creator");
    QVERIFY(creator.isValid());
    QCOMPARE(rpc("add_team_member", {{"p_team_id", m_team}, {"p_user_id", creator.id}, {"p_team_role", "admin"}}, "owner").status,
             200);
    Reply r = m_api.rpc("create_team_invite", {{"p_team_id", m_team}, {"p_team_role", linkRole}}, creator.token);
    QCOMPARE(r.status, 200);
    const QString link = r.array.at(0).toObject().value("token").toString();
    QVERIFY(!link.isEmpty());

    const QString filter = QStringLiteral("team_id=eq.%1&user_id=eq.%2").arg(m_team, creator.id);
    // Four ways to the same loss: two are the owner's procedures, one is a direct delete of the
    // member row, one is the creator leaving. A rule tied to the procedures alone would fail the
    // "deleted" row.
    if (loss == "removed")
        r = rpc("remove_team_member", {{"p_team_id", m_team}, {"p_user_id", creator.id}}, "owner");
    else if (loss == "deleted")
        r = m_api.call("DELETE", "/rest/v1/team_members?" + filter, {}, token("owner"));
    else if (loss == "left")
        r = m_api.rpc("leave_team", {{"p_team_id", m_team}}, creator.token);
    else
        r = rpc("update_team_member", {{"p_team_id", m_team}, {"p_user_id", creator.id}, {"p_team_role", "member"}}, "owner");
    QCOMPARE(r.status, 204);

    const User who = joiner == "creator" ? creator : m_api.signUp("dl-link-joiner");
    QVERIFY(who.isValid());
    // The exact message is compared and not just a refusal, because the link could also be turned
    // down for some other reason, and that would not show that it was revoked.
    r = m_api.rpc("accept_team_invite", {{"p_token", link}}, who.token);
    QCOMPARE(r.json.value("message").toString(), QStringLiteral("invite has been revoked"));
    const QJsonArray rows = m_api.serviceRows(QStringLiteral("/rest/v1/team_members?select=team_role&team_id=eq.%1&user_id=eq.%2")
                                                  .arg(m_team, who.id));
    // A demoted creator still has a member row, so for "demoted" with "creator" the right state is
    // "member": the admin link must not have raised it. The other rows expect no row at all, for a
    // newcomer as for a creator who was removed.
    QCOMPARE(rows.isEmpty() ? QStringLiteral("none") : rows.at(0).toObject().value("team_role").toString(),
             loss == "demoted" && joiner == "creator" ? QStringLiteral("member") : QStringLiteral("none"));
}

// A project invite link is the word of a manager of the project (its owner,
// an admin, an owner or admin of its team): once its creator is no longer
// one, it is revoked, for the creator too. A link of a creator who still
// manages the project keeps working.
void TestDirectWriteLimits::projectLinksFollowTheirCreator_data()
{
    // "loss" is how the creator stops managing the project, with "none" as the control row: the
    // same link must then work, which shows that the refusals come from the loss.
    QTest::addColumn<QString>("loss");
    QTest::addColumn<QString>("joiner");
    QTest::addColumn<QString>("joined"); // the joiner's permission afterwards, "none" for no membership
    QTest::addRow("still an admin, a newcomer joins") << "none" << "newcomer" << "editor";
    QTest::addRow("removed, rejoins by own link") << "removed" << "creator" << "none";
    QTest::addRow("removed, a newcomer joins") << "removed" << "newcomer" << "none";
    QTest::addRow("left, a newcomer joins") << "left" << "newcomer" << "none";
    QTest::addRow("made a viewer, takes editor back by own link") << "demoted" << "creator" << "viewer";
    QTest::addRow("team admin made a team member, a newcomer joins") << "teamDemoted" << "newcomer" << "none";
}

void TestDirectWriteLimits::projectLinksFollowTheirCreator()
{
    QFETCH(QString, loss);
    QFETCH(QString, joiner);
    QFETCH(QString, joined);
    const User creator = m_api.signUp("dl-plink-creator");
    QVERIFY(creator.isValid());
    const QString project = newId();
    QCOMPARE(rpc("upsert_project", {{"p_id", project}, {"p_name", "Links"}, {"p_type", "film"}, {"p_orientation", "landscape"}},
                 "owner").status,
             200);
    // Set only when the creator is added to the project directly. In the "teamDemoted" row the
    // creator has no membership, and the branch for that row does not use this id.
    QString membership;
    // Here the creator manages the project only through being an admin of the team it is put in.
    // Taking the team role away later must therefore revoke a project link, although the project's
    // own members did not change.
    if (loss == "teamDemoted") {
        QCOMPARE(rpc("add_team_member", {{"p_team_id", m_team}, {"p_user_id", creator.id}, {"p_team_role", "admin"}}, "owner")
                     .status,
                 200);
        QCOMPARE(rpc("set_project_team", {{"p_project_id", project}, {"p_team_id", m_team}, {"p_visibility", "team"}}, "owner")
                     .status,
                 204);
    } else {
        const Reply added = rpc("add_project_member",
                                {{"p_project_id", project}, {"p_user_id", creator.id}, {"p_permission", "admin"}}, "owner");
        QCOMPARE(added.status, 200);
        // The procedure answers the membership id as a JSON string; dropping the quotes leaves the
        // bare id that the remove and update procedures take.
        membership = QString::fromUtf8(added.body.trimmed()).remove(QLatin1Char('"'));
    }
    Reply r = m_api.rpc("create_project_invite", {{"p_project_id", project}, {"p_permission", "editor"}}, creator.token);
    QCOMPARE(r.status, 200);
    const QString link = r.array.at(0).toObject().value("token").toString();
    QVERIFY(!link.isEmpty());

    // "none" matches no branch, so the creator keeps managing the project. For "teamDemoted" it is
    // the team role that is changed and nothing in the project.
    if (loss == "removed")
        QCOMPARE(rpc("remove_project_member", {{"p_membership_id", membership}}, "owner").status, 204);
    else if (loss == "left")
        QCOMPARE(m_api.rpc("leave_project", {{"p_project_id", project}}, creator.token).status, 204);
    else if (loss == "demoted")
        QCOMPARE(rpc("update_project_member", {{"p_membership_id", membership}, {"p_role_label", "other"}, {"p_permission", "viewer"}},
                     "owner").status,
                 204);
    else if (loss == "teamDemoted")
        QCOMPARE(rpc("update_team_member", {{"p_team_id", m_team}, {"p_user_id", creator.id}, {"p_team_role", "member"}}, "owner")
                     .status,
                 204);

    const User who = joiner == "creator" ? creator : m_api.signUp("dl-plink-joiner");
    QVERIFY(who.isValid());
    r = m_api.rpc("accept_project_invite", {{"p_token", link}}, who.token);
    // Only the control row may succeed; it leaves the joiner with the link's permission, "editor".
    // For the rest the message must name the revocation, so a refusal for another reason does not
    // count.
    if (loss == "none")
        QCOMPARE(r.status, 200);
    else
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invite has been revoked"));
    const QJsonArray rows = m_api.serviceRows(
        QStringLiteral("/rest/v1/memberships?select=permission&project_id=eq.%1&user_id=eq.%2").arg(project, who.id));
    // "none" stands for no membership row. The demoted creator still has one and must be found at
    // "viewer", since the link offers "editor" and accepting it would have raised the permission.
    QCOMPARE(rows.isEmpty() ? QStringLiteral("none") : rows.at(0).toObject().value("permission").toString(), joined);
    if (loss == "teamDemoted") // the shared team again as it was
        QCOMPARE(rpc("remove_team_member", {{"p_team_id", m_team}, {"p_user_id", creator.id}}, "owner").status, 204);
}

// A shot's status is one of the four, a shot holds at most nine reference
// images, and a project's orientation is one of the eight frame formats:
// through the table and through the procedures alike. A row that holds
// more (from before these rules) can still be edited otherwise, and lose
// images, never gain one.
void TestDirectWriteLimits::valueRules_data()
{
    // "write" names the request and is taken apart by prefix, suffix and content in the test, so
    // its wording matters: "old" at the start means a stored value from before the rule, and
    // "orientation" or "type" anywhere sends the row to the project branch.
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("outcome");
    QTest::addRow("shot inserted with an unknown status") << "insert status" << "deny";
    QTest::addRow("unknown status by an editor") << "patch status editor" << "deny";
    QTest::addRow("unknown status by a status member") << "patch status status" << "deny";
    QTest::addRow("known status by a status member") << "patch known status" << "allow";
    QTest::addRow("ten images inserted") << "insert ten" << "deny";
    QTest::addRow("ten images written") << "patch ten" << "deny";
    QTest::addRow("ten images through upsert_shot") << "upsert ten" << "deny";
    QTest::addRow("ten images through push_shots") << "push ten" << "deny";
    QTest::addRow("nine images written") << "patch nine" << "allow";
    QTest::addRow("one taken off an older list of ten") << "old ten, patch nine" << "allow";
    QTest::addRow("an older list of ten reordered") << "old ten, reorder" << "allow";
    QTest::addRow("one put on an older list of ten") << "old ten, patch eleven" << "deny";
    QTest::addRow("another field of a shot with ten") << "old ten, upsert content" << "allow";
    QTest::addRow("a deleted shot with ten restored") << "old ten, restore" << "allow";
    QTest::addRow("unknown orientation written") << "patch orientation" << "deny";
    QTest::addRow("project made with an unknown orientation") << "upsert new orientation" << "deny";
    QTest::addRow("project changed to an unknown orientation") << "upsert orientation" << "deny";
    QTest::addRow("known orientation written") << "patch known orientation" << "allow";
    QTest::addRow("another field of a project with an older orientation") << "old orientation, upsert name" << "allow";
    QTest::addRow("unknown project type written") << "patch type" << "deny";
}

void TestDirectWriteLimits::valueRules()
{
    QFETCH(QString, write);
    QFETCH(QString, outcome);
    // Numbered paths from 1 to n, so two lists of different length share their beginning:
    // images(9) is images(10) without its last entry, and images(11) is images(10) with one more.
    auto images = [](int n) {
        QJsonArray out;
        for (int i = 1; i <= n; ++i)
            out.append(QStringLiteral("p/s/%1.jpg").arg(i));
        return out;
    };
    // For procedures, which may answer a success without an array; outcomeOf would take that for a
    // refusal. Here the status decides, and only 400 counts as "deny".
    auto rpcOutcome = [](const Reply &r) {
        if (r.status >= 200 && r.status < 300)
            return QStringLiteral("allow");
        return r.status == 400 ? QStringLiteral("deny") : QStringLiteral("error %1").arg(r.status);
    };
    const QString shot = newId();
    const QString shotFilter = "id=eq." + shot;
    // The branches below fill these three: the column the write aims at, the value it sends and
    // the outcome it got. The common check at the end of each part then compares the stored column
    // with the sent or the earlier value.
    QString column;
    QJsonValue written;
    QString got;

    if (write.contains("orientation") || write.contains("type")) {
        const QString filter = "id=eq." + m_solo;
        // Sets the solo project to known values before each row, as earlier rows may have renamed
        // it or changed its orientation. The "old" row gets "wide", an orientation the rule
        // refuses from the owner, put there with the service key.
        QCOMPARE(m_api.servicePatch("/rest/v1/projects?" + filter,
                                    {{"orientation", write.startsWith("old") ? "wide" : "landscape"},
                                     {"type", "film"}, {"name", "Solo"}}).status,
                 204);
        const QJsonObject before = stored("projects", filter);
        // A complete set of arguments that matches the stored project. A branch replaces only what
        // it tests, so that a refusal can come only from that value.
        QJsonObject upsert{{"p_id", m_solo}, {"p_name", "Solo"}, {"p_type", "film"}, {"p_orientation", "landscape"}};
        if (write == "patch type") {
            column = "type";
            written = "series";
            got = outcomeOf(patch("projects", filter, {{"type", written}}, "owner"));
        } else if (write == "patch orientation" || write == "patch known orientation") {
            column = "orientation";
            written = write == "patch orientation" ? "wide" : "cinema";
            got = outcomeOf(patch("projects", filter, {{"orientation", written}}, "owner"));
        } else if (write == "upsert orientation") {
            column = "orientation";
            written = "wide";
            upsert.insert("p_orientation", written);
            got = rpcOutcome(rpc("upsert_project", upsert, "owner"));
        } else if (write == "upsert new orientation") {
            // A new project has no earlier row to compare with, so this case ends here: the
            // refusal must have left no project under the fresh id.
            const QString fresh = newId();
            got = rpcOutcome(rpc("upsert_project", {{"p_id", fresh}, {"p_name", "Wide"}, {"p_type", "film"},
                                                    {"p_orientation", "wide"}}, "owner"));
            QCOMPARE(got, outcome);
            QVERIFY(m_api.serviceRows("/rest/v1/projects?select=id&id=eq." + fresh).isEmpty());
            return;
        } else {
            // The whole project sent again as it was read, with a new name.
            column = "name";
            written = "Solo 2";
            upsert.insert("p_name", written);
            // Sends the unknown orientation "wide" again just as it is stored. It is not a change,
            // so the write must pass and the new name must be stored; held to the value alone,
            // such a project could no longer be renamed.
            upsert.insert("p_orientation", "wide");
            got = rpcOutcome(rpc("upsert_project", upsert, "owner"));
        }
        QCOMPARE(got, outcome);
        // An allowed write must have stored the sent value, a refused one must have left the
        // column as it was. For example, after "patch type" the type must still be "film" and not
        // "series".
        QCOMPARE(stored("projects", filter).value(column), outcome == "allow" ? written : before.value(column));
        return;
    }

    if (write.startsWith("insert")) {
        // The row is valid apart from the one value under test: a status that is not known, or ten
        // images.
        QJsonObject row{{"id", shot}, {"project_id", m_project}, {"shot_number", "1"}};
        if (write == "insert status")
            row.insert("status", "done");
        else
            row.insert("ref_image_paths", images(10));
        QCOMPARE(outcomeOf(post("shots", row, "editor")), outcome);
        // The insert rows are expected to be denied, so the check is that no shot exists. A row
        // expected to be allowed would need its own check here.
        QVERIFY(m_api.serviceRows("/rest/v1/shots?select=id&" + shotFilter).isEmpty());
        return;
    }

    // The starting shot has ten images in the "old ten" rows and two in the others. It is inserted
    // with the service key, which puts a list of ten in place that the editor could not write.
    const int had = write.startsWith("old ten") ? 10 : 2;
    QCOMPARE(m_api.callJson("POST", "/rest/v1/shots",
                            QJsonObject{{"id", shot}, {"project_id", m_project}, {"shot_number", "1"},
                                        {"ref_image_paths", images(had)}, {"ref_image_path", images(had).at(0)}},
                            m_api.serviceKey()).status,
             201);
    const QJsonObject before = stored("shots", shotFilter);
    // The arguments upsert_shot takes, also used as one change for push_shots. Each branch adds
    // the value it tests and p_fields, the names of the fields it means to write.
    QJsonObject body{{"p_id", shot}, {"p_project_id", m_project}, {"p_order", 1}, {"p_shot_number", "1"},
                     {"p_size", ""}, {"p_movement", ""}, {"p_content", ""}, {"p_status", "pending"}};
    if (write.startsWith("patch status") || write == "patch known status") {
        column = "status";
        written = write == "patch known status" ? "reshoot" : "done";
        // "patch status editor" is sent by the editor; "patch status status" and "patch known
        // status" do not end in "editor" and are sent by the status member.
        got = outcomeOf(patch("shots", shotFilter, {{"status", written}}, write.endsWith("editor") ? "editor" : "status"));
    } else if (write == "upsert ten" || write == "push ten") {
        column = "ref_image_paths";
        written = images(10);
        body.insert("p_ref_image_paths", written);
        body.insert("p_fields", QJsonArray{"ref_image_paths"});
        if (write == "upsert ten") {
            got = rpcOutcome(rpc("upsert_shot", body, "editor"));
        } else {
            body.insert("kind", "upsert");
            // push_shots answers 200 for the whole batch even when a change is refused, so the
            // verdict is in the answer for that change: "ok", and on refusal a code and a message.
            // Checking both makes sure that it was the image limit that refused it.
            const Reply r = rpc("push_shots", {{"p_changes", QJsonArray{body}}}, "editor");
            QCOMPARE(r.status, 200);
            const QJsonObject answer = r.array.at(0).toObject();
            got = answer.value("ok").toBool() ? QStringLiteral("allow") : QStringLiteral("deny");
            if (!answer.value("ok").toBool()) {
                QCOMPARE(answer.value("code").toString(), QStringLiteral("22023"));
                QVERIFY(answer.value("message").toString().contains("at most 9 reference images"));
            }
        }
    } else if (write == "old ten, restore") {
        column = "ref_image_paths";
        written = before.value(column);
        // The shot is deleted and brought back through its deletion event. Restoring writes a list
        // of ten again, yet it must pass and give back the list read before the deletion.
        QCOMPARE(rpc("delete_shot", {{"p_id", shot}}, "editor").status, 204);
        const QJsonArray deleted =
            m_api.serviceRows("/rest/v1/activity_events?select=id&kind=eq.shot.deleted&entity_id=eq." + shot.toLower());
        // The shot is new in this data row, so exactly one deletion event may carry its id; its id
        // is what restore_shot takes.
        QCOMPARE(deleted.size(), 1);
        got = rpcOutcome(rpc("restore_shot", {{"p_event_id", deleted.at(0).toObject().value("id").toString()}}, "editor"));
    } else if (write == "old ten, upsert content") {
        column = "content";
        written = "新的画面";
        body.insert("p_content", written);
        // The ten images go along in the request but p_fields names only the content. The images
        // are thus not a change, and the check after the comparison makes sure the list is still
        // the same.
        body.insert("p_ref_image_paths", images(10));
        body.insert("p_fields", QJsonArray{"content"});
        got = rpcOutcome(rpc("upsert_shot", body, "editor"));
    } else {
        column = "ref_image_paths";
        // "patch ten" sends 10, the "eleven" row 11 and the others 9. So "patch nine" grows a list
        // from 2 to 9 within the limit, while "old ten, patch nine" shrinks one from 10 to 9.
        QJsonArray list = images(write == "patch ten" ? 10 : write.endsWith("eleven") ? 11 : 9);
        if (write.endsWith("reorder")) {
            list = images(10);
            // Moves the tenth image to the front, giving 10, 1, 2 up to 9. The length stays ten,
            // above the limit, but nothing is gained, so it must be allowed and stored in the new
            // order.
            list.prepend(list.takeAt(9));
        }
        written = list;
        got = outcomeOf(patch("shots", shotFilter, {{"ref_image_paths", written}}, "editor"));
    }
    QCOMPARE(got, outcome);
    const QJsonObject after = stored("shots", shotFilter);
    QCOMPARE(after.value(column), outcome == "allow" ? written : before.value(column));
    if (write == "old ten, upsert content")
        QCOMPARE(after.value("ref_image_paths"), before.value("ref_image_paths"));
}

// A shot holds at most 10 tags, a select column at most 30 options, an
// option name at most 20 characters (as a reader counts them: a cluster of
// code points is one). Only a written change is held to it: a value stored
// before may lose, not gain.
void TestDirectWriteLimits::tagAndOptionLimits_data()
{
    // "write" is read word by word: the verb, what it writes, then the size before and the size
    // after. "patch tags 12 11" starts with twelve tags and writes eleven. An insert has one
    // number, the size written; "upsert content 12" gives only the size before.
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("outcome");
    QTest::addRow("eleven tags inserted") << "insert tags 11" << "deny";
    QTest::addRow("ten tags inserted") << "insert tags 10" << "allow";
    QTest::addRow("eleven tags written") << "patch tags 2 11" << "deny";
    QTest::addRow("eleven tags through upsert_shot") << "upsert tags 2 11" << "deny";
    QTest::addRow("ten tags through upsert_shot") << "upsert tags 2 10" << "allow";
    QTest::addRow("one taken off an older list of twelve") << "patch tags 12 11" << "allow";
    QTest::addRow("one put on an older list of eleven") << "patch tags 11 12" << "deny";
    QTest::addRow("another field of a shot with twelve tags") << "upsert content 12" << "allow";
    QTest::addRow("thirty-one options written") << "patch options 2 31" << "deny";
    QTest::addRow("thirty-one options through the procedure") << "set options 2 31" << "deny";
    QTest::addRow("thirty options through the procedure") << "set options 2 30" << "allow";
    QTest::addRow("one taken off an older column of thirty-two") << "set options 32 31" << "allow";
    QTest::addRow("an option name of 21 characters") << "set name 21" << "deny";
    QTest::addRow("an option name of 21 characters written") << "patch name 21" << "deny";
    QTest::addRow("an option name of 20 characters") << "set name 20" << "allow";
    QTest::addRow("20 characters of several code points each") << "set name clusters" << "allow";
    QTest::addRow("an older long name beside a new option") << "set name older" << "allow";
}

void TestDirectWriteLimits::tagAndOptionLimits()
{
    QFETCH(QString, write);
    QFETCH(QString, outcome);
    const QStringList w = write.split(u' ');
    // Stricter than the one in valueRules: a 400 counts as "deny" only with the code 22023, the
    // same one push_shots must give there. Another 400, such as for a malformed argument, comes
    // out as an error with its body.
    auto rpcOutcome = [](const Reply &r) {
        if (r.status >= 200 && r.status < 300)
            return QStringLiteral("allow");
        return r.status == 400 && r.json.value("code").toString() == QLatin1String("22023")
            ? QStringLiteral("deny")
            : QStringLiteral("error %1 %2").arg(r.status).arg(QString::fromUtf8(r.body.left(200)));
    };

    if (w.at(1) == QLatin1String("tags") || w.at(1) == QLatin1String("content")) {
        auto tags = [](int n) {
            QJsonArray out;
            for (int i = 1; i <= n; ++i)
                out.append(QStringLiteral("标签%1").arg(i));
            return out;
        };
        const QString shot = newId();
        const QString filter = "id=eq." + shot;
        if (w.at(0) == QLatin1String("insert")) {
            const QJsonArray written = tags(w.at(2).toInt());
            QCOMPARE(outcomeOf(post("shots", {{"id", shot}, {"project_id", m_project}, {"shot_number", "1"}, {"tags", written}},
                                    "editor")),
                     outcome);
            const QJsonArray rows = m_api.serviceRows("/rest/v1/shots?select=tags&" + filter);
            // A refused insert leaves no row, which is turned into a null value and compared with
            // the null expected for "deny". For "allow" the stored tags must equal the sent ones,
            // order included.
            QCOMPARE(rows.isEmpty() ? QJsonValue() : rows.at(0).toObject().value("tags"),
                     outcome == "allow" ? QJsonValue(written) : QJsonValue());
            return;
        }
        const int had = w.at(2).toInt();
        // Inserted with the service key, as the sizes before the write include 11 and 12, more
        // than the editor could insert.
        QCOMPARE(m_api.callJson("POST", "/rest/v1/shots",
                                QJsonObject{{"id", shot}, {"project_id", m_project}, {"shot_number", "1"}, {"tags", tags(had)}},
                                m_api.serviceKey()).status,
                 201);
        const QJsonObject before = stored("shots", filter);
        QString column = "tags";
        QJsonValue written;
        QString got;
        QJsonObject body{{"p_id", shot}, {"p_project_id", m_project}, {"p_order", 1}, {"p_shot_number", "1"},
                         {"p_size", ""}, {"p_movement", ""}, {"p_content", ""}, {"p_status", "pending"}};
        if (w.at(0) == QLatin1String("patch")) {
            written = tags(w.at(3).toInt());
            got = outcomeOf(patch("shots", filter, {{"tags", written}}, "editor"));
        } else if (w.at(1) == QLatin1String("content")) {
            column = "content";
            written = "新的画面";
            // As with the images: the stored tags are sent back unchanged but left out of
            // p_fields, so only the content is written. The twelve tags must neither stop the
            // write nor be altered by it, which is checked at the end.
            body.insert("p_content", written);
            body.insert("p_tags", tags(had));
            body.insert("p_fields", QJsonArray{"content"});
            got = rpcOutcome(rpc("upsert_shot", body, "editor"));
        } else {
            written = tags(w.at(3).toInt());
            body.insert("p_tags", written);
            body.insert("p_fields", QJsonArray{"tags"});
            got = rpcOutcome(rpc("upsert_shot", body, "editor"));
        }
        QCOMPARE(got, outcome);
        const QJsonObject after = stored("shots", filter);
        QCOMPARE(after.value(column), outcome == "allow" ? written : before.value(column));
        if (column == "content")
            QCOMPARE(after.value("tags"), QJsonValue(tags(had)));
        return;
    }

    // A select column of the editor's project, as stored before the write.
    auto options = [](int n, const QString &firstName = QString()) {
        QJsonArray out;
        for (int i = 1; i <= n; ++i)
            out.append(QJsonObject{{"id", QStringLiteral("o%1").arg(i)},
                                   {"name", i == 1 && !firstName.isEmpty() ? firstName : QStringLiteral("选项%1").arg(i)},
                                   {"color", "red"}});
        return out;
    };
    // Wraps the options in the one column c1. Stored and sent lists both hold c1, so the rule that
    // keeps left-out columns adds nothing and the stored list can be compared as a whole.
    auto columns = [](const QJsonArray &opts) {
        return QJsonArray{QJsonObject{{"id", "c1"}, {"name", "机位"}, {"type", "select"}, {"options", opts}}};
    };
    const QString filter = "id=eq." + m_solo;
    QJsonArray before;
    QJsonArray written;
    if (w.at(1) == QLatin1String("options")) {
        before = columns(options(w.at(2).toInt()));
        written = columns(options(w.at(3).toInt()));
    } else {
        // A name of 25 characters, five over the limit. Only the "older" row stores it beforehand;
        // the other name rows start from two options with short names.
        const QString older = QString(25, u'长');
        before = columns(options(2, w.at(2) == QLatin1String("older") ? older : QString()));
        QString name;
        if (w.at(2) == QLatin1String("clusters")) {
            // Four clusters a round, five rounds: 20 characters as a reader counts them, just at
            // the limit. A round is 5 + 2 + 2 + 2 = 11 code points, so the name has 55 of them,
            // and a limit counted in code points would refuse it.
            for (int i = 0; i < 5; ++i) // a family, a flag, a thumb with its skin tone, e with an accent
                name += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1E8\U0001F1F3\U0001F44D\U0001F3FDe\u0301");
        } else if (w.at(2) != QLatin1String("older")) {
            name = QString(w.at(2).toInt(), u'x');
        }
        // The name is empty only in the "older" row: o1 keeps its long name as stored and o3 is
        // added, so the list changes but the long name does not. The other rows rename o1 and keep
        // two options.
        written = columns(name.isEmpty() ? options(3, older) : options(2, name));
    }
    // Replaces the whole column list of the solo project, including what customColumnsKept or an
    // earlier data row left there, so that before is exactly what is stored.
    QCOMPARE(m_api.servicePatch("/rest/v1/projects?" + filter, {{"custom_columns", before}}).status, 204);
    QString got;
    if (w.at(0) == QLatin1String("patch"))
        got = outcomeOf(patch("projects", filter, {{"custom_columns", written}}, "editor"));
    else
        got = rpcOutcome(rpc("set_project_custom_columns", {{"p_project_id", m_solo}, {"p_columns", written}}, "editor"));
    QCOMPARE(got, outcome);
    // Compares the complete list: a refused write must leave it as it was, and an allowed one must
    // be stored as sent, with no name shortened and no option dropped to fit the limit.
    QCOMPARE(stored("projects", filter).value("custom_columns").toArray(), outcome == "allow" ? written : before);
}

QTEST_GUILESS_MAIN(TestDirectWriteLimits)
#include "tst_direct_write_limits.moc"
