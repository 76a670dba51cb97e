// Remote procedures of projects, members, project invite links, share links,
// the team move of a project and notifications, over real HTTP against the
// local backend with real users: who may call what (a table per procedure
// and role), the exact refusal phrases the desktop client searches for, and
// the answers' shapes.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

using proctest::column;
using proctest::isoTime;
using proctest::newUpperId;
using proctest::Reply;
using proctest::sortedKeys;
using proctest::upper;
using proctest::User;

namespace {

// The table tests compare the refusal text for equality, so this phrase must match the server's
// letter for letter. roleTable also uses it to pick the expected status: a refusal equal to it
// must come with 403 and code 42501, while other refusals are expected with 400 and P0001.
const QString kIP = QStringLiteral("insufficient permission");
// Expected both for an id that belongs to no project and for a project the caller has no access
// to, so the answer does not tell a stranger that the project exists. It counts as an ordinary
// refusal (400, P0001). It also lacks the word "permission", which shareLink relies on.
const QString kPNF = QStringLiteral("project not found");
// The share link's refusal: both phrases the client screens look for.
const QString kIPShare = QStringLiteral("insufficient permission: permission denied");

// The order is a contract: it gives the column order of the table in roleTable_data and picks the
// display names in initTestCase by index. The third role, "editor", therefore signs up as "Cy",
// and notifications checks for exactly that name. A role added or moved here must be added or
// moved in both places.
const QStringList kRoles{"owner", "admin", "editor", "status", "viewer", "teamOwner", "teamAdmin", "teamMember", "stranger"};

// One project of "owner" in the team of "teamOwner", with one member per
// project permission, an enabled share link and one viewer invite.
struct Scene
{
    // Sent in upper case, while the server answers ids in lower case. Comparisons with an answer
    // therefore lower it first; filters in REST paths take either case because the column is
    // compared as a uuid.
    QString project; // upper case
    // Filled for the four roles makeScene adds itself: admin, editor, status and viewer. The
    // owner's own membership comes from creating the project and is not kept here; tests that need
    // its id read it from the table. The team roles have no row in the project at all.
    QHash<QString, QString> membership; // role -> membership id
    QString invite;                     // id of the owner's viewer invite
};

} // namespace

// Accounts and the two teams are made once in initTestCase and shared by the tests, while projects
// are made fresh in each test, mostly through makeScene. A test may therefore change its project
// freely but should leave the members of the shared teams alone. The table tests follow one
// pattern: build a scene, make one call in a role, then check either its effect or that nothing
// changed.
class TestProjectProcedures : public QObject
{
    Q_OBJECT

private:
    proctest::Api m_api;
    // Keyed by the names in kRoles plus "newcomer". People a single test signs up for itself, such
    // as the guest of inviteByLink, are not entered; their calls pass the token to m_api directly.
    QHash<QString, User> m_users;
    // Kept as the server returned it, so it can be compared with a stored team_id as it is; calls
    // send it through upper().
    QString m_team;      // team of teamOwner: admin teamAdmin, members teamMember and owner
    // Used as the target of moves that the owner alone may make. Because nobody else belongs to
    // it, no other role can gain rights from the project landing there.
    QString m_otherTeam; // a team of owner alone

    // The role must have been entered by initTestCase, since the lookup is used without a check
    // for the end of the hash. The reference points into m_users, which is not changed after that
    // setup.
    const User &as(const QString &role) const { return m_users.find(role).value(); }

    Reply rpc(const QString &name, const QJsonObject &params, const QString &role)
    {
        // Runs the call with the signed-in token of that role, so the server judges the rights of
        // a real user. Anonymous calls and calls of users outside the table go through m_api.rpc
        // instead.
        return m_api.rpc(name, params, as(role).token);
    }

    // Everything a refused call must leave as it was.
    QByteArray snapshot(const QString &project)
    {
        // Four reads that do not depend on the rights of the role under test are packed into one
        // object and turned into compact JSON. QJsonObject keeps its keys sorted, so equal data
        // gives equal bytes, and a plain comparison before and after a call finds any change in
        // the selected columns.
        QJsonObject s;
        // The columns are named one by one: a change outside this list goes unnoticed by the
        // comparison. A column added to projects that a refused call could touch belongs here too.
        s.insert("project", m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=id,owner_id,name,type,orientation,client,"
                                                              "shooting_date,team_id,visibility&id=eq.")
                                              + project));
        // The fixed order matters. Without it the database may return the same rows in another
        // sequence, and the byte comparison would report a change that did not happen.
        s.insert("members", m_api.serviceRows(QStringLiteral("/rest/v1/memberships?select=id,user_id,permission,role_label"
                                                              "&order=id&project_id=eq.")
                                              + project));
        // revoked_at is part of the selection so that a revocation which went through despite a
        // refusal shows up, although the row itself stays in the table.
        s.insert("invites", m_api.serviceRows(QStringLiteral("/rest/v1/project_invites?select=id,permission,revoked_at"
                                                              "&order=id&project_id=eq.")
                                              + project));
        s.insert("share", m_api.serviceRows(QStringLiteral("/rest/v1/project_shares?select=token,enabled&project_id=eq.") + project));
        return QJsonDocument(s).toJson(QJsonDocument::Compact);
    }

    // The test macros leave a function with a plain return and so cannot be used in one that
    // returns a value. A failed step therefore gives back an empty Scene, and each caller must
    // check that project is not empty before going on; otherwise later failures would point at the
    // wrong call.
    Scene makeScene()
    {
        Scene s;
        // A new id for each scene keeps tests from meeting each other's rows, so nothing has to be
        // cleaned up between them.
        s.project = newUpperId();
        Reply r = rpc("upsert_project",
                      {{"p_id", s.project}, {"p_name", "Scene"}, {"p_type", "film"}, {"p_orientation", "landscape"},
                       {"p_client", "ACME"}, {"p_shooting_date", QJsonValue::Null}},
                      "owner");
        if (r.status != 200)
            return {};
        // The owner needs no call here, because creating the project already makes them its admin
        // member. teamOwner, teamAdmin and teamMember are left out on purpose: they must reach the
        // project through the team alone, which is what their columns in the role table measure.
        for (const char *role : {"admin", "editor", "status", "viewer"}) {
            r = rpc("add_project_member",
                    {{"p_project_id", s.project}, {"p_user_id", upper(as(role).id)}, {"p_role_label", "other"},
                     {"p_permission", QString::fromLatin1(role)}},
                    "owner");
            if (r.status != 200)
                return {};
            // The answer is a bare JSON string: 36 characters of uuid between two quotes, 38 bytes
            // in total. Skipping one byte and taking 36 leaves the id without its quotes.
            s.membership.insert(QString::fromLatin1(role), r.body.trimmed().mid(1, 36));
        }
        // The owner can do this because initTestCase made them a member of that team; a target
        // team they do not belong to is refused with "not a team member". With visibility "team",
        // a plain team member can see the project. The procedure returns nothing, hence 204 where
        // the others give 200.
        r = rpc("set_project_team", {{"p_project_id", s.project}, {"p_team_id", upper(m_team)}, {"p_visibility", "team"}},
                "owner");
        if (r.status != 204)
            return {};
        // The link starts out enabled so that the two share rows of the table can be told apart:
        // reading it must report true, and the change made in act must report false.
        r = rpc("set_project_share", {{"p_project_id", s.project}, {"p_enabled", true}}, "owner");
        if (r.status != 200)
            return {};
        r = rpc("create_project_invite",
                {{"p_project_id", s.project}, {"p_permission", "viewer"}, {"p_role_label", "other"}, {"p_expires_at", QJsonValue::Null}},
                "owner");
        // The answer to the creation carries the token but not the id of the invite, and revoking
        // needs the id. It is read from the table instead; exactly one row is required, so the id
        // cannot belong to another invite.
        const QJsonArray invites = m_api.serviceRows(QStringLiteral("/rest/v1/project_invites?select=id&project_id=eq.") + s.project);
        if (r.status != 200 || invites.size() != 1)
            return {};
        s.invite = invites.at(0).toObject().value("id").toString();
        return s;
    }

    // One call of the role table.
    Reply act(const QString &proc, const QString &role, const Scene &s)
    {
        // A name such as "add_project_member/admin" stands for one procedure called with other
        // arguments: the part before the slash is the real procedure, the part after it the
        // variant. Branches that match such a name must pass the real name to rpc, while the plain
        // ones can hand proc through. checkEffect tests for the values sent from here, so the two
        // have to be changed together.
        const QString p = s.project;
        // Name, type and orientation all differ from what makeScene stored, so a refused call that
        // wrote any of them would show in the snapshot.
        if (proc == "upsert_project")
            return rpc(proc, {{"p_id", p}, {"p_name", "Renamed"}, {"p_type", "ad"}, {"p_orientation", "portrait"},
                              {"p_client", ""}, {"p_shooting_date", "2026-05-01T08:00:00.000Z"}}, role);
        if (proc == "delete_project")
            return rpc(proc, {{"p_id", p}}, role);
        if (proc == "leave_project" || proc == "get_project_share" || proc == "list_project_invites")
            return rpc(proc, {{"p_project_id", p}}, role);
        // The scene's link is on, so switching it off is a real change.
        if (proc == "set_project_share")
            return rpc(proc, {{"p_project_id", p}, {"p_enabled", false}}, role);
        // The parameter of this procedure is called pid, unlike p_project_id elsewhere. Parameters
        // are matched by name, so the difference has to be kept.
        if (proc == "project_permission")
            return rpc(proc, {{"pid", p}}, role);
        // The newcomer belongs to neither the project nor its team, so this adds a new row. The
        // suffix decides the level: "add_project_member/admin" asks for admin, the plain name for
        // editor. The variant "existing admin" also ends in "admin" but does not equal either
        // name, so it falls through to its own branch.
        if (proc == "add_project_member" || proc == "add_project_member/admin")
            return rpc("add_project_member",
                       {{"p_project_id", p}, {"p_user_id", upper(as("newcomer").id)}, {"p_display_name", "Newcomer"},
                        {"p_role_label", "gaffer"}, {"p_permission", proc.endsWith("admin") ? "admin" : "editor"}},
                       role);
        if (proc == "update_project_member")
            return rpc(proc, {{"p_membership_id", upper(s.membership.value("viewer"))}, {"p_role_label", "director"},
                              {"p_permission", "editor"}}, role);
        // The target is an admin and is lowered to editor. The caller's rights must be judged by
        // the level the target has now; judged by the level asked for, this would look like the
        // harmless call above.
        if (proc == "update_project_member/admin")
            return rpc("update_project_member", {{"p_membership_id", upper(s.membership.value("admin"))},
                                                 {"p_role_label", "other"}, {"p_permission", "editor"}}, role);
        if (proc == "remove_project_member")
            return rpc(proc, {{"p_membership_id", upper(s.membership.value("viewer"))}}, role);
        if (proc == "remove_project_member/admin")
            return rpc("remove_project_member", {{"p_membership_id", upper(s.membership.value("admin"))}}, role);
        // Adding someone who is already a member changes their row. Here the level would fall from
        // admin to editor, which makes the call a demotion in the guise of an addition.
        if (proc == "add_project_member/existing admin")
            return rpc("add_project_member",
                       {{"p_project_id", p}, {"p_user_id", upper(as("admin").id)}, {"p_role_label", "other"},
                        {"p_permission", "editor"}},
                       role);
        // The target is the project's owner, whose row may not be changed by anyone, the owner
        // included. Callers who manage members are told so; the others fail on their own rights
        // first.
        if (proc == "add_project_member/owner")
            return rpc("add_project_member",
                       {{"p_project_id", p}, {"p_user_id", upper(as("owner").id)}, {"p_role_label", "other"},
                        {"p_permission", "viewer"}},
                       role);
        // The expiry is reckoned from the current time because the server refuses one that lies in
        // the past. The admin variant is expected to be refused for every role.
        if (proc == "create_project_invite" || proc == "create_project_invite/admin")
            return rpc("create_project_invite",
                       {{"p_project_id", p}, {"p_permission", proc.endsWith("admin") ? "admin" : "viewer"},
                        {"p_role_label", "other"}, {"p_expires_at", isoTime(QDateTime::currentDateTimeUtc().addDays(7))}},
                       role);
        if (proc == "revoke_project_invite")
            return rpc(proc, {{"p_invite_id", upper(s.invite)}}, role);
        // The project stays in its team and only the visibility changes. That is why a project
        // admin may do it, while the two moves below, which change the team, are refused to them.
        if (proc == "set_project_team/visibility")
            return rpc("set_project_team", {{"p_project_id", p}, {"p_team_id", upper(m_team)}, {"p_visibility", "private"}}, role);
        // A null team takes the project back to the owner's personal workspace. The team's owner
        // and admins may do this as well as the project's owner.
        if (proc == "set_project_team/out")
            return rpc("set_project_team", {{"p_project_id", p}, {"p_team_id", QJsonValue::Null}, {"p_visibility", "team"}}, role);
        if (proc == "set_project_team/into")
            return rpc("set_project_team", {{"p_project_id", p}, {"p_team_id", upper(m_otherTeam)}, {"p_visibility", "team"}}, role);
        // Ends the whole run, so a misspelt name in the table cannot pass for a refused call. The
        // return below it is there for the compiler's sake.
        qFatal("unknown procedure %s", qPrintable(proc));
        return {};
    }

    // What a call that was allowed must have done.
    void checkEffect(const QString &proc, const QString &role, const Scene &s, const Reply &r)
    {
        // roleTable calls this for rows that expect "ok". Success of the call is not enough here:
        // the stored rows are read back and compared with what act sent. A failed comparison
        // leaves just this function, which is harmless because roleTable returns right after it.
        // project_permission has no branch, since its whole answer is compared before.
        const QString p = s.project;
        const QJsonArray project = m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=*&id=eq.") + p);
        // Gives an empty object when the user has no row, so a removed member is checked with
        // isEmpty() and a level that was expected but not found compares as an empty string.
        auto memberRow = [&](const QString &user) {
            const QJsonArray rows = m_api.serviceRows(
                QStringLiteral("/rest/v1/memberships?select=*&project_id=eq.%1&user_id=eq.%2").arg(p, user));
            return rows.isEmpty() ? QJsonObject() : rows.at(0).toObject();
        };
        if (proc == "upsert_project") {
            const QJsonObject row = project.at(0).toObject();
            QCOMPARE(row.value("name").toString(), QStringLiteral("Renamed"));
            QCOMPARE(row.value("type").toString(), QStringLiteral("ad"));
            QCOMPARE(row.value("owner_id").toString(), as("owner").id); // never the writer
            QCOMPARE(row.value("team_id").toString(), m_team);           // untouched
            // The answer is the project's id as a JSON string in lower case, although the call
            // sent it in upper case.
            QCOMPARE(r.body.trimmed(), QByteArray("\"") + p.toLower().toLatin1() + "\"");
        } else if (proc == "delete_project") {
            // The row is gone from the table itself, not merely hidden from its members.
            QCOMPARE(project.size(), 0);
        } else if (proc == "leave_project") {
            // A stranger's call succeeds although there is no row to remove, so there is nothing
            // to look up for that role. The team roles do not get here: they have access without a
            // membership and are refused.
            if (role != "stranger")
                QVERIFY(memberRow(as(role).id).isEmpty());
        } else if (proc == "get_project_share" || proc == "set_project_share") {
            QCOMPARE(r.array.size(), 1);
            const QJsonObject row = r.array.at(0).toObject();
            QCOMPARE(sortedKeys(row), (QStringList{"enabled", "token"}));
            // Reading must show the scene's enabled link as true, and the change from act must
            // show false, so comparing the procedure's name gives the expected value for both.
            QCOMPARE(row.value("enabled").toBool(), proc == "get_project_share");
            QCOMPARE(row.value("token").toString().size(), 32);
        } else if (proc == "add_project_member/existing admin") {
            // Must stand before the branch for names starting with "add_project_member". That one
            // would catch this name too and look for the newcomer, who was not added in this
            // variant.
            QCOMPARE(memberRow(as("admin").id).value("permission").toString(), QStringLiteral("editor"));
        } else if (proc.startsWith("add_project_member")) {
            const QJsonObject row = memberRow(as("newcomer").id);
            QCOMPARE(row.value("permission").toString(), proc.endsWith("admin") ? QStringLiteral("admin") : QStringLiteral("editor"));
            QCOMPARE(row.value("role_label").toString(), QStringLiteral("gaffer"));
            QCOMPARE(row.value("display_name").toString(), QStringLiteral("Newcomer"));
            // The answer is the id of the membership, quoted, and must be the id of the row that
            // was really stored.
            QCOMPARE(r.body.trimmed(), QByteArray("\"") + row.value("id").toString().toLatin1() + "\"");
        } else if (proc == "update_project_member") {
            const QJsonObject row = memberRow(as("viewer").id);
            QCOMPARE(row.value("permission").toString(), QStringLiteral("editor"));
            QCOMPARE(row.value("role_label").toString(), QStringLiteral("director"));
        } else if (proc == "update_project_member/admin") {
            QCOMPARE(memberRow(as("admin").id).value("permission").toString(), QStringLiteral("editor"));
        } else if (proc == "remove_project_member") {
            QVERIFY(memberRow(as("viewer").id).isEmpty());
        } else if (proc == "remove_project_member/admin") {
            QVERIFY(memberRow(as("admin").id).isEmpty());
        } else if (proc.startsWith("create_project_invite")) {
            QCOMPARE(r.array.size(), 1);
            // The exact set of keys is checked, so a field added to the answer fails the test as
            // well as one taken away.
            QCOMPARE(sortedKeys(r.array.at(0).toObject()), (QStringList{"expires_at", "permission", "role_label", "token"}));
        } else if (proc == "list_project_invites") {
            // The list must hold the scene's one invite and nothing else, which also shows that
            // invites of other projects do not leak into it.
            QCOMPARE(column(r.array, "id"), QStringList{s.invite});
        } else if (proc == "revoke_project_invite") {
            // A revoked invite keeps its row and receives a time; it is not deleted.
            const QJsonArray rows = m_api.serviceRows(QStringLiteral("/rest/v1/project_invites?select=revoked_at&id=eq.") + s.invite);
            QVERIFY(!rows.at(0).toObject().value("revoked_at").isNull());
        } else if (proc == "set_project_team/visibility") {
            QCOMPARE(project.at(0).toObject().value("visibility").toString(), QStringLiteral("private"));
            QCOMPARE(project.at(0).toObject().value("team_id").toString(), m_team);
        } else if (proc == "set_project_team/out") {
            // Visibility must be "team" once the project has left the team.
            // teamMembersSeeTeamProjects shows the same result when the call asked for "private".
            QVERIFY(project.at(0).toObject().value("team_id").isNull());
            QCOMPARE(project.at(0).toObject().value("visibility").toString(), QStringLiteral("team"));
        } else if (proc == "set_project_team/into") {
            QCOMPARE(project.at(0).toObject().value("team_id").toString(), m_otherTeam);
        }
    }

private Q_SLOTS:
    // Runs once before all tests. Skipping here skips every test of the class, so a machine
    // without a backend reports a skip and not a row of failures.
    void initTestCase()
    {
        if (m_api.isEmpty())
            QSKIP("no backend fixture");
        // Ten names for the nine roles plus the newcomer, matched by position with the list below.
        const QStringList names{"Ana", "Bo", "Cy", "Di", "Ed", "Fay", "Gus", "Hal", "Ivy", "Newcomer"};
        // The newcomer gets an account but no column in the table: this user is the target of
        // additions and not a caller in the role table.
        QStringList roles = kRoles;
        roles.append("newcomer");
        for (int i = 0; i < roles.size(); ++i) {
            const User u = m_api.signUp(QStringLiteral("proc-") + roles[i].toLower(), names[i]);
            QVERIFY2(u.isValid(), qPrintable(roles[i]));
            m_users.insert(roles[i], u);
        }
        Reply r = rpc("create_team", {{"p_name", " Crew \n"}, {"p_default_permission", "viewer"}}, "teamOwner");
        QCOMPARE(r.status, 200);
        // The answer is a bare JSON string, and QJsonDocument reads a document whose top level is
        // an array or an object. Putting brackets around it turns "id" into ["id"], from which the
        // first element is taken.
        m_team = QJsonDocument::fromJson("[" + r.body + "]").array().at(0).toString();
        QCOMPARE(m_team.size(), 36);
        // The owner joins as a plain member, without which makeScene could not move projects into
        // this team. Being no team admin, the owner's rights in the tables come from owning the
        // project. The first element is spelled out as a pair so that the type of the braced ones
        // after it is known.
        for (const auto &[role, teamRole] : {std::pair{"teamAdmin", "admin"}, {"teamMember", "member"}, {"owner", "member"}}) {
            r = rpc("add_team_member", {{"p_team_id", upper(m_team)}, {"p_user_id", upper(as(role).id)},
                                        {"p_role_label", "other"}, {"p_team_role", teamRole}}, "teamOwner");
            QCOMPARE(r.status, 200);
        }
        // The default permission is left out here, so the call also shows that this parameter is
        // optional.
        r = rpc("create_team", {{"p_name", "Solo"}}, "owner");
        QCOMPARE(r.status, 200);
        m_otherTeam = QJsonDocument::fromJson("[" + r.body + "]").array().at(0).toString();
    }

    void roleTable_data()
    {
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QString>("role");
        // The part after "ok:" is the raw body expected, quotes included: "ok:\"viewer\"" stands
        // for the JSON string "viewer" and "ok:null" for a plain null. Without that part only the
        // effect of the call is checked.
        QTest::addColumn<QString>("expect"); // "ok", "ok:<answer>", or the refusal message

        const QString ok = QStringLiteral("ok");
        // Expected for the three team roles when they try to leave: their access comes from the
        // team, so there is no membership of theirs to give up.
        const QString noMember = QStringLiteral("not a project member");
        const QString noAdminLinks = QStringLiteral("invite links never grant the admin permission");
        // Given to callers who may manage members at all. An editor, a status member or a viewer
        // is told "insufficient permission" for the same target, so the caller's rights come
        // before the check of the target.
        const QString ownerRow = QStringLiteral("cannot change the project owner");
        // Columns: owner, admin, editor, status, viewer, team owner, team admin, team member, stranger.
        const QList<std::pair<QString, QStringList>> table{
            {"upsert_project", {ok, ok, ok, kIP, kIP, ok, ok, kIP, kIP}},
            {"delete_project", {ok, kIP, kIP, kIP, kIP, kIP, kIP, kIP, kIP}},
            {"leave_project", {"the project owner cannot leave the project", ok, ok, ok, ok, noMember, noMember, noMember, ok}},
            {"get_project_share", {ok, ok, kIPShare, kIPShare, kIPShare, ok, ok, kIPShare, kPNF}},
            {"set_project_share", {ok, ok, kIPShare, kIPShare, kIPShare, ok, ok, kIPShare, kPNF}},
            {"project_permission", {"ok:\"admin\"", "ok:\"admin\"", "ok:\"editor\"", "ok:\"status\"", "ok:\"viewer\"",
                                    "ok:\"admin\"", "ok:\"admin\"", "ok:\"viewer\"", "ok:null"}},
            {"add_project_member", {ok, ok, kIP, kIP, kIP, ok, ok, kIP, kPNF}},
            {"add_project_member/admin", {ok, kIP, kIP, kIP, kIP, kIP, kIP, kIP, kPNF}},
            // Re-adding an admin with a lower level changes that admin: the owner's alone.
            {"add_project_member/existing admin", {ok, kIP, kIP, kIP, kIP, kIP, kIP, kIP, kPNF}},
            {"add_project_member/owner", {ownerRow, ownerRow, kIP, kIP, kIP, ownerRow, ownerRow, kIP, kPNF}},
            {"update_project_member", {ok, ok, kIP, kIP, kIP, ok, ok, kIP, "membership not found"}},
            {"update_project_member/admin", {ok, kIP, kIP, kIP, kIP, kIP, kIP, kIP, "membership not found"}},
            {"remove_project_member", {ok, ok, kIP, kIP, ok, ok, ok, kIP, kIP}},
            {"remove_project_member/admin", {ok, ok, kIP, kIP, kIP, kIP, kIP, kIP, kIP}},
            {"create_project_invite", {ok, ok, kIP, kIP, kIP, ok, ok, kIP, kPNF}},
            // A link never makes admins, whoever asks.
            {"create_project_invite/admin", {noAdminLinks, noAdminLinks, kIP, kIP, kIP, noAdminLinks, noAdminLinks, kIP, kPNF}},
            {"list_project_invites", {ok, ok, kIP, kIP, kIP, ok, ok, kIP, kPNF}},
            {"revoke_project_invite", {ok, ok, kIP, kIP, kIP, ok, ok, kIP, "invite not found"}},
            {"set_project_team/visibility", {ok, ok, kIP, kIP, kIP, ok, ok, kIP, kPNF}},
            {"set_project_team/out", {ok, kIP, kIP, kIP, kIP, ok, ok, kIP, kPNF}},
            {"set_project_team/into", {ok, kIP, kIP, kIP, kIP, kIP, kIP, kIP, kPNF}},
        };
        // Each of the 21 entries is spread over the nine roles, giving 189 test rows. Their names
        // read like "delete_project by admin", so a failure names both the procedure and the
        // caller.
        for (const auto &[proc, expects] : table) {
            // Nine expectations are needed per entry, in the order of kRoles. The assertion works
            // in debug builds; the loop below indexes expects without a further check.
            Q_ASSERT(expects.size() == kRoles.size());
            for (int i = 0; i < kRoles.size(); ++i)
                QTest::addRow("%s by %s", qPrintable(proc), qPrintable(kRoles[i])) << proc << kRoles[i] << expects[i];
        }
    }

    void roleTable()
    {
        QFETCH(QString, proc);
        QFETCH(QString, role);
        QFETCH(QString, expect);

        // A scene of its own for each row, because an allowed call may rename, move or delete the
        // project and the next row needs the starting state again.
        const Scene s = makeScene();
        QVERIFY(!s.project.isEmpty());
        // Taken before the call even for rows that expect success; it is compared in the refusal
        // path at the end.
        const QByteArray before = snapshot(s.project);
        const Reply r = act(proc, role, s);
        // Successful answers carry no message, so this is empty for them and the next check
        // passes.
        const QString message = r.json.value("message").toString();
        // "does not exist" is how PostgreSQL reports an unknown function, table or column.
        // Checking for it first makes a broken backend setup fail with that text and not with a
        // puzzling mismatch of phrases further down.
        QVERIFY2(!message.contains("does not exist"), qPrintable(message));
        if (expect.startsWith("ok")) {
            // Procedures that return a value answer 200, those that return nothing 204.
            QVERIFY2(r.status == 200 || r.status == 204, r.body.constData());
            if (expect.startsWith("ok:"))
                QCOMPARE(r.body.trimmed(), expect.mid(3).toUtf8());
            checkEffect(proc, role, s, r);
            // Everything below is about refusals, and the unchanged snapshot would be the wrong
            // demand for a call that was meant to change the project.
            return;
        }
        QCOMPARE(message, expect);
        // The two permission phrases are the ones raised with the SQL state 42501, which the REST
        // layer turns into 403. "project not found", for example, is an ordinary raised error:
        // state P0001 and status 400.
        const bool permission = expect == kIP || expect == kIPShare;
        QCOMPARE(r.status, permission ? 403 : 400);
        QCOMPARE(r.json.value("code").toString(), permission ? QStringLiteral("42501") : QStringLiteral("P0001"));
        // A refusal must also have no effect: a procedure that wrote first and complained
        // afterwards without undoing it would pass the checks of text and status but fail here.
        QCOMPARE(snapshot(s.project), before);
    }

    // The refusals the client tells apart, with what it makes of them.
    void errorPhrases_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The value is what the helpers in proctest make of the reply. The same server phrase can
        // read differently by context: "insufficient permission" counts as "notProjectOwner" for a
        // move and as "permission" for an invite.
        QTest::addColumn<QString>("clientCase"); // transfer / invite reading, or "-"

        QTest::newRow("move: unknown project") << "move unknown" << 400 << "project not found" << "projectNotFound";
        // The stranger must get the very answer given for an id that is not there, in status, text
        // and client reading alike.
        QTest::newRow("move: project of someone else") << "move hidden" << 400 << "project not found" << "projectNotFound";
        QTest::newRow("move: not in the target team") << "move foreign team" << 403 << "not a team member" << "notTeamMember";
        // The call moves the project into the team that belongs to the owner alone, so the editor
        // fails on two counts: no right to move it and no place in the target. The expected phrase
        // fixes which check comes first.
        QTest::newRow("move: not the owner") << "move by editor" << 403 << "insufficient permission" << "notProjectOwner";
        // A team that does not exist gives the same answer as one the caller is not in.
        QTest::newRow("move: unknown team") << "move unknown team" << 403 << "not a team member" << "notTeamMember";
        QTest::newRow("move: bad visibility") << "move bad visibility" << 400 << "invalid visibility: everyone" << "unavailable";
        QTest::newRow("invite: not a manager") << "invite by editor" << 403 << "insufficient permission" << "permission";
        // The token sent has the shape of a real one, 32 hexadecimal digits, so the refusal comes
        // from the lookup and not from the format.
        QTest::newRow("invite: unknown token") << "accept unknown" << 400 << "invite not found" << "underlying";
        QTest::newRow("invite: past expiry") << "invite in the past" << 400 << "invite expiry must lie in the future" << "underlying";
        QTest::newRow("invite: bad permission") << "invite boss" << 400 << "invalid permission: boss" << "underlying";
        QTest::newRow("member: unknown user") << "add unknown user" << 400 << "user not found" << "-";
        // The call is made by a project admin, who may otherwise change members. The refusal is
        // therefore about whose row it is, and it comes with 400 and not 403.
        QTest::newRow("member: owner's row") << "update owner" << 400 << "cannot change the project owner" << "-";
        QTest::newRow("member: remove owner") << "remove owner" << 400 << "cannot remove the project owner" << "-";
        QTest::newRow("member: unknown row") << "update unknown" << 400 << "membership not found" << "-";
        QTest::newRow("push: bad type") << "push bad type" << 400 << "invalid project type: movie" << "-";
        // No token is sent. The refusal comes from the database's right to execute the function,
        // before any of its code runs, and for a caller who is not signed in it is reported as
        // 401.
        QTest::newRow("anon") << "anon" << 401 << "permission denied for function my_projects" << "-";
    }

    void errorPhrases()
    {
        QFETCH(QString, situation);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, clientCase);

        // Built for every situation, even for those that do not touch it, such as "anon"; this
        // keeps the chain below free of setup.
        const Scene s = makeScene();
        QVERIFY(!s.project.isEmpty());
        const QString team = upper(m_team);
        Reply r;
        if (situation == "move unknown")
            r = rpc("set_project_team", {{"p_project_id", newUpperId()}, {"p_team_id", team}, {"p_visibility", "team"}}, "owner");
        else if (situation == "move hidden")
            r = rpc("set_project_team", {{"p_project_id", s.project}, {"p_team_id", QJsonValue::Null}, {"p_visibility", "team"}}, "stranger");
        else if (situation == "move foreign team") {
            // The project's owner is no member of the stranger's team.
            const Reply t = rpc("create_team", {{"p_name", "Elsewhere"}, {"p_default_permission", "viewer"}}, "stranger");
            // The team belongs to the stranger and is made here, since the shared teams both
            // contain the owner and could not produce this refusal.
            const QString other = QJsonDocument::fromJson("[" + t.body + "]").array().at(0).toString();
            r = rpc("set_project_team", {{"p_project_id", s.project}, {"p_team_id", upper(other)}, {"p_visibility", "team"}}, "owner");
        }
        else if (situation == "move by editor")
            r = rpc("set_project_team", {{"p_project_id", s.project}, {"p_team_id", upper(m_otherTeam)}, {"p_visibility", "team"}}, "editor");
        else if (situation == "move unknown team")
            r = rpc("set_project_team", {{"p_project_id", s.project}, {"p_team_id", newUpperId()}, {"p_visibility", "team"}}, "owner");
        else if (situation == "move bad visibility")
            r = rpc("set_project_team", {{"p_project_id", s.project}, {"p_team_id", team}, {"p_visibility", "everyone"}}, "owner");
        else if (situation == "invite by editor")
            r = rpc("create_project_invite", {{"p_project_id", s.project}, {"p_permission", "viewer"}, {"p_role_label", "other"},
                                              {"p_expires_at", QJsonValue::Null}}, "editor");
        else if (situation == "accept unknown")
            r = rpc("accept_project_invite", {{"p_token", "0123456789abcdef0123456789abcdef"}}, "stranger");
        else if (situation == "invite in the past")
            r = rpc("create_project_invite", {{"p_project_id", s.project}, {"p_permission", "viewer"}, {"p_role_label", "other"},
                                              {"p_expires_at", isoTime(QDateTime::currentDateTimeUtc().addSecs(-60))}}, "owner");
        else if (situation == "invite boss")
            r = rpc("create_project_invite", {{"p_project_id", s.project}, {"p_permission", "boss"}, {"p_role_label", "other"},
                                              {"p_expires_at", QJsonValue::Null}}, "owner");
        else if (situation == "add unknown user")
            r = rpc("add_project_member", {{"p_project_id", s.project}, {"p_user_id", newUpperId()}, {"p_role_label", "other"},
                                           {"p_permission", "viewer"}}, "owner");
        else if (situation == "update owner" || situation == "remove owner") {
            // The scene does not keep the owner's membership id, so it is read from the table by
            // project and user.
            const QJsonArray rows = m_api.serviceRows(QStringLiteral("/rest/v1/memberships?select=id&project_id=eq.%1&user_id=eq.%2")
                                                          .arg(s.project, as("owner").id));
            const QString id = rows.at(0).toObject().value("id").toString();
            r = situation == "update owner"
                    ? rpc("update_project_member", {{"p_membership_id", id}, {"p_role_label", "other"}, {"p_permission", "viewer"}}, "admin")
                    : rpc("remove_project_member", {{"p_membership_id", id}}, "admin");
        } else if (situation == "update unknown")
            r = rpc("update_project_member", {{"p_membership_id", newUpperId()}, {"p_role_label", "other"}, {"p_permission", "viewer"}}, "owner");
        else if (situation == "push bad type")
            r = rpc("upsert_project", {{"p_id", s.project}, {"p_name", "x"}, {"p_type", "movie"}, {"p_orientation", "landscape"},
                                       {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}}, "owner");
        else if (situation == "anon")
            r = m_api.rpc("my_projects", {}, {});
        else
            QFAIL("unknown situation");

        QCOMPARE(r.status, status);
        QCOMPARE(r.json.value("message").toString(), message);
        // clientErrorText is checked besides the raw message, because that is the text in which
        // the client would look for the phrase.
        QVERIFY(!proctest::clientErrorText(r).contains("does not exist"));
        // The names of the situations decide which helper reads the reply: those starting with
        // "move" go to transferCase, those about invites to inviteCase. "add unknown user",
        // "update owner" and the like match neither, so their "-" is not compared with anything. A
        // new situation has to be named accordingly.
        if (situation.startsWith("move"))
            QCOMPARE(proctest::transferCase(r), clientCase);
        else if (situation.contains("invite") || situation.startsWith("accept"))
            QCOMPARE(proctest::inviteCase(r), clientCase);
    }

    void myProjectsAndPush()
    {
        // A new project through the push: the caller owns it and is its admin member.
        const QString id = newUpperId();
        // "viewer" is merely the account used here. In this project that user is the creator,
        // hence owner and admin, whatever the role name says in a scene. The blanks around the
        // name are sent on purpose: they must be stored as they are.
        Reply r = rpc("upsert_project", {{"p_id", id}, {"p_name", "  Spaces kept "}, {"p_type", "shortVideo"},
                                         {"p_orientation", "portraitFourFive"}, {"p_client", "Client"},
                                         {"p_shooting_date", QJsonValue::Null}}, "viewer");
        QCOMPARE(r.status, 200);
        r = rpc("my_projects", {}, "viewer");
        QCOMPARE(r.status, 200);
        // Stays empty if the project is not in the list, in which case the comparison of keys
        // below fails. The loop looks for the lower-case id, as the list holds ids in that form.
        QJsonObject row;
        for (const QJsonValue &v : r.array)
            if (v.toObject().value("id").toString() == id.toLower())
                row = v.toObject();
        QCOMPARE(sortedKeys(row), (QStringList{"client", "created_at", "id", "name", "orientation", "owner_id", "shooting_date",
                                               "team_id", "type", "updated_at", "visibility"}));
        QCOMPARE(row.value("owner_id").toString(), as("viewer").id);
        QCOMPARE(row.value("name").toString(), QStringLiteral("  Spaces kept "));
        QCOMPARE(row.value("orientation").toString(), QStringLiteral("portraitFourFive"));
        QVERIFY(row.value("shooting_date").isNull());
        QVERIFY(row.value("team_id").isNull());
        // A project outside any team is stored with visibility "team" as well; with no team_id
        // there is nobody that value could admit.
        QCOMPARE(row.value("visibility").toString(), QStringLiteral("team"));
        r = rpc("project_permission", {{"pid", id}}, "viewer");
        QCOMPARE(r.body.trimmed(), QByteArray("\"admin\""));

        // A shooting date arrives as written (UTC) and is cleared by null.
        r = rpc("upsert_project", {{"p_id", id}, {"p_name", "Dated"}, {"p_type", "mv"}, {"p_orientation", "square"},
                                   {"p_client", ""}, {"p_shooting_date", "2026-03-04T05:06:07.089Z"}}, "viewer");
        QCOMPARE(r.status, 200);
        QJsonArray rows = m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=shooting_date&id=eq.") + id);
        // Compares points in time, not texts, so it does not matter how the database writes its
        // timestamps. The 89 milliseconds in the expected value make sure that the fraction is not
        // cut off on the way.
        QCOMPARE(QDateTime::fromString(rows.at(0).toObject().value("shooting_date").toString(), Qt::ISODateWithMs),
                 QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC));

        // Someone else's id is not taken over by a push.
        r = rpc("upsert_project", {{"p_id", id}, {"p_name", "Mine"}, {"p_type", "mv"}, {"p_orientation", "square"},
                                   {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}}, "stranger");
        // upsert_project creates or updates depending on the id. For an id that is taken it must
        // check the caller's rights to the stored project, or a stranger could take it over by
        // pushing under its id.
        QCOMPARE(r.status, 403);
        rows = m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=name,owner_id&id=eq.") + id);
        QCOMPARE(rows.at(0).toObject().value("name").toString(), QStringLiteral("Dated"));

        // Strangers do not list it; deleting twice is harmless.
        r = rpc("my_projects", {}, "stranger");
        QVERIFY(!column(r.array, "id").contains(id.toLower()));
        r = rpc("delete_project", {{"p_id", id}}, "viewer");
        QCOMPARE(r.status, 204);
        r = rpc("delete_project", {{"p_id", id}}, "viewer");
        // The second deletion finds no project and still answers 204, so a client that repeats a
        // deletion after losing the answer gets no error. In the role table a project that exists
        // and that the caller may not delete is refused.
        QCOMPARE(r.status, 204);
        r = rpc("my_projects", {}, "viewer");
        QVERIFY(!column(r.array, "id").contains(id.toLower()));
    }

    // A push that names the fields it changed writes only those: another
    // member's change of a field it left alone stays.
    void pushWritesOnlyTheNamedFields()
    {
        const Scene s = makeScene();
        QVERIFY(!s.project.isEmpty());
        // Reads the five fields a push can write. Time stamps such as updated_at are left out,
        // since the comparisons below are about these values alone.
        auto stored = [&] {
            return m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=name,client,type,orientation,shooting_date&id=eq.") +
                                     s.project).at(0).toObject();
        };
        // The owner renames it; the editor's copy still holds the old name.
        Reply r = rpc("upsert_project", {{"p_id", s.project}, {"p_name", "Renamed"}, {"p_type", "film"}, {"p_orientation", "landscape"},
                                         {"p_client", "ACME"}, {"p_shooting_date", QJsonValue::Null}, {"p_fields", QJsonArray{"name"}}},
                      "owner");
        // p_fields names just "name". The other values sent equal the stored ones, so this step
        // sets up the conflict and the next one decides it.
        QCOMPARE(r.status, 200);
        // The editor sends the outdated name "Scene" and a shooting date but names only client and
        // orientation. If the server wrote every value it received, the owner's "Renamed" would be
        // lost and the date would be set.
        r = rpc("upsert_project", {{"p_id", s.project}, {"p_name", "Scene"}, {"p_type", "film"}, {"p_orientation", "square"},
                                   {"p_client", "New client"}, {"p_shooting_date", "2026-03-04T05:06:07.000Z"},
                                   {"p_fields", QJsonArray{"client", "orientation"}}},
                 "editor");
        QCOMPARE(r.status, 200);
        QJsonObject row = stored();
        QCOMPARE(row.value("name").toString(), QStringLiteral("Renamed"));
        QCOMPARE(row.value("client").toString(), QStringLiteral("New client"));
        QCOMPARE(row.value("orientation").toString(), QStringLiteral("square"));
        // The date was sent but not named, so it must still be null.
        QVERIFY(row.value("shooting_date").isNull());

        // An empty list writes nothing, but a viewer is still refused.
        r = rpc("upsert_project", {{"p_id", s.project}, {"p_name", "x"}, {"p_type", "ad"}, {"p_orientation", "portrait"},
                                   {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}, {"p_fields", QJsonArray{}}},
                 "editor");
        QCOMPARE(r.status, 200);
        // Name, type, orientation and client all differ from the stored ones in this call, so an
        // unchanged row proves that the empty list is taken as "nothing" and not as "no list
        // given", which would write all fields.
        QCOMPARE(stored(), row);
        r = rpc("upsert_project", {{"p_id", s.project}, {"p_name", "x"}, {"p_type", "ad"}, {"p_orientation", "portrait"},
                                   {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}, {"p_fields", QJsonArray{"name"}}},
                 "viewer");
        QCOMPARE(r.status, 403);
        r = rpc("upsert_project", {{"p_id", s.project}, {"p_name", "x"}, {"p_type", "ad"}, {"p_orientation", "portrait"},
                                   {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}, {"p_fields", QJsonArray{"owner_id"}}},
                 "editor");
        // owner_id is not one of the fields a push may name. The editor has the right to write the
        // project, so this is a 400 about the list and not a 403 about the caller.
        QCOMPARE(r.status, 400);
        QCOMPARE(stored(), row);

        // A new project is created from all values whatever the list says.
        const QString id = newUpperId();
        // The empty list applies to updates. For a new id it is disregarded, because a project
        // without its name and client would be useless.
        r = rpc("upsert_project", {{"p_id", id}, {"p_name", "Fresh"}, {"p_type", "mv"}, {"p_orientation", "square"},
                                   {"p_client", "C"}, {"p_shooting_date", QJsonValue::Null}, {"p_fields", QJsonArray{}}},
                 "editor");
        QCOMPARE(r.status, 200);
        const QJsonObject fresh =
            m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=name,client&id=eq.") + id).at(0).toObject();
        QCOMPARE(fresh.value("name").toString(), QStringLiteral("Fresh"));
        QCOMPARE(fresh.value("client").toString(), QStringLiteral("C"));
    }

    void teamMembersSeeTeamProjects()
    {
        const Scene s = makeScene();
        QVERIFY(!s.project.isEmpty());
        const QString id = s.project.toLower();
        // Asks anew on each call, so the same question can be repeated after every change of team
        // or visibility.
        auto listed = [&](const QString &role) { return column(rpc("my_projects", {}, role).array, "id").contains(id); };
        // This user has no membership in the project; the listing comes from the team and the
        // visibility "team" that makeScene set.
        QVERIFY(listed("teamMember"));
        QVERIFY(listed("teamAdmin"));
        QVERIFY(!listed("stranger"));
        // Private: only its own members and the team's managers.
        Reply r = rpc("set_project_team", {{"p_project_id", s.project}, {"p_team_id", upper(m_team)}, {"p_visibility", "PRIVATE"}}, "owner");
        // The visibility was sent as "PRIVATE", so upper case must be accepted here.
        QCOMPARE(r.status, 204);
        QVERIFY(!listed("teamMember"));
        QVERIFY(listed("teamAdmin"));
        QVERIFY(listed("viewer"));
        // A hidden project must give no permission at all, not just be left out of the list; a
        // member could otherwise still open it by its id.
        QCOMPARE(rpc("project_permission", {{"pid", s.project}}, "teamMember").body.trimmed(), QByteArray("null"));
        // Back into the personal workspace: the team no longer sees it.
        r = rpc("set_project_team", {{"p_project_id", s.project}, {"p_team_id", QJsonValue::Null}, {"p_visibility", "private"}}, "teamOwner");
        // Called by the team's owner, who is not the project's owner: whoever runs the team may
        // send a project out of it.
        QCOMPARE(r.status, 204);
        QVERIFY(!listed("teamAdmin"));
        // Project memberships survive the move. What is lost is the access that came from the
        // team.
        QVERIFY(listed("editor"));
        const QJsonArray rows = m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=team_id,visibility&id=eq.") + id);
        // The call asked for "private" along with the null team, yet "team" is stored: outside a
        // team the requested visibility is not kept.
        QCOMPARE(rows.at(0).toObject().value("visibility").toString(), QStringLiteral("team"));
    }

    void shareLink()
    {
        // A bare project is used because a scene already has its share link, and the first check
        // needs a project without one.
        const QString project = newUpperId();
        Reply r = rpc("upsert_project", {{"p_id", project}, {"p_name", "Shared"}, {"p_type", "ad"}, {"p_orientation", "landscape"},
                                         {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}}, "owner");
        QCOMPARE(r.status, 200);
        // No link yet: an empty list, not an error.
        r = rpc("get_project_share", {{"p_project_id", project}}, "owner");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.trimmed(), QByteArray("[]"));
        r = rpc("set_project_share", {{"p_project_id", project}, {"p_enabled", true}}, "owner");
        QCOMPARE(r.array.size(), 1);
        const QString token = r.array.at(0).toObject().value("token").toString();
        // The token must be exactly 32 lower-case hexadecimal digits, with nothing before or after
        // it.
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(token).hasMatch());
        r = rpc("set_project_share", {{"p_project_id", project}, {"p_enabled", false}}, "owner");
        QCOMPARE(r.array.at(0).toObject().value("enabled").toBool(), false);
        r = rpc("set_project_share", {{"p_project_id", project}, {"p_enabled", true}}, "owner");
        // Switching off must keep the token and merely disable it. A link that was sent out
        // earlier then works again once sharing is switched back on.
        QCOMPARE(r.array.at(0).toObject().value("token").toString(), token); // the same link again
        // The client shows its own text when the message holds "permission".
        r = rpc("set_project_share", {{"p_project_id", project}, {"p_enabled", false}}, "stranger");
        // The stranger has to get the phrase without "permission" in it; with the share refusal
        // the client would show its permission text for a project the user should not know of.
        QCOMPARE(r.json.value("message").toString(), kPNF);
    }

    void inviteByLink()
    {
        // No scene here: with the owner as sole member and no invites yet, the rows and list
        // positions checked below are fully determined.
        const QString project = newUpperId();
        Reply r = rpc("upsert_project", {{"p_id", project}, {"p_name", "Invited"}, {"p_type", "ad"}, {"p_orientation", "landscape"},
                                         {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}}, "owner");
        QCOMPARE(r.status, 200);
        // A new account, so the membership and the project list checked later come from the invite
        // alone. The same goes for the late comers in the other invite tests.
        const User guest = m_api.signUp("proc-guest", "Guest");
        QVERIFY(guest.isValid());

        // Create: one row with the link's token, permission, role and expiry.
        const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(7);
        r = rpc("create_project_invite", {{"p_project_id", project}, {"p_permission", "status"}, {"p_role_label", "gaffer"},
                                          {"p_expires_at", isoTime(expiry)}}, "owner");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 1);
        const QJsonObject link = r.array.at(0).toObject();
        const QString token = link.value("token").toString();
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(token).hasMatch());
        QCOMPARE(link.value("permission").toString(), QStringLiteral("status"));
        QCOMPARE(link.value("role_label").toString(), QStringLiteral("gaffer"));
        // The time is compared to the millisecond, so the formatting, the storing and the answer
        // must all keep the fraction of a second.
        QCOMPARE(QDateTime::fromString(link.value("expires_at").toString(), Qt::ISODateWithMs), expiry);
        // Someone outside the project makes no link; a second link of the
        // owner (all defaults: viewer, "other", no expiry) has another token.
        r = rpc("create_project_invite", {{"p_project_id", project}, {"p_permission", "viewer"}, {"p_role_label", ""},
                                          {"p_expires_at", QJsonValue::Null}}, "admin");
        // The role name misleads here: "admin" is a member of the scenes but not of this project,
        // and is therefore treated as a stranger.
        QCOMPARE(r.json.value("message").toString(), kPNF); // no member of this project
        r = rpc("create_project_invite", {{"p_project_id", project}}, "owner"); // defaults: viewer, other, no expiry
        QCOMPARE(r.array.at(0).toObject().value("role_label").toString(), QStringLiteral("other"));
        QVERIFY(r.array.at(0).toObject().value("expires_at").isNull());
        QVERIFY(r.array.at(0).toObject().value("token").toString() != token);

        // Accept (the pasted token with a line break): the project id comes back.
        r = m_api.rpc("accept_project_invite", {{"p_token", token + "\n"}}, guest.token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.trimmed(), QByteArray("\"") + project.toLower().toLatin1() + "\"");
        // Reads the table again each time, so that the checks after the second acceptance see the
        // new state and not an earlier copy.
        auto guestRows = [&] {
            return m_api.serviceRows(QStringLiteral("/rest/v1/memberships?select=permission,role_label,display_name"
                                                    "&project_id=eq.%1&user_id=eq.%2").arg(project, guest.id));
        };
        QCOMPARE(guestRows().size(), 1);
        QCOMPARE(guestRows().at(0).toObject().value("permission").toString(), QStringLiteral("status"));
        QCOMPARE(guestRows().at(0).toObject().value("role_label").toString(), QStringLiteral("gaffer"));
        // Nobody passed a display name; it has to come from the name given at sign-up.
        QCOMPARE(guestRows().at(0).toObject().value("display_name").toString(), QStringLiteral("Guest"));
        r = m_api.rpc("my_projects", {}, guest.token);
        QVERIFY(column(r.array, "id").contains(project.toLower()));

        // Accepting again is harmless and never lowers a permission.
        const QString guestMembership =
            m_api.serviceRows(QStringLiteral("/rest/v1/memberships?select=id&project_id=eq.%1&user_id=eq.%2").arg(project, guest.id))
                .at(0).toObject().value("id").toString();
        // The guest is raised from "status" to "editor", so the second acceptance of the link,
        // which grants "status", would be a step down if it were applied as it stands.
        r = rpc("update_project_member", {{"p_membership_id", guestMembership}, {"p_role_label", "gaffer"}, {"p_permission", "editor"}},
                "owner");
        QCOMPARE(r.status, 204);
        r = m_api.rpc("accept_project_invite", {{"p_token", token}}, guest.token);
        QCOMPARE(r.status, 200);
        // Still one row: accepting twice must neither add a second membership nor fail.
        QCOMPARE(guestRows().size(), 1);
        QCOMPARE(guestRows().at(0).toObject().value("permission").toString(), QStringLiteral("editor"));
        // The owner accepting their own link changes nothing.
        r = rpc("accept_project_invite", {{"p_token", token}}, "owner");
        QCOMPARE(r.status, 200);

        // List: newest first, every key of the managed invite.
        r = rpc("list_project_invites", {{"p_project_id", project}}, "owner");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 2);
        // Two links were made: the one with the token first, the one with the defaults second.
        // With the newest first, index 1 is the link with the token. The revocation checks below
        // rely on the same position.
        const QJsonObject listed = r.array.at(1).toObject();
        QCOMPARE(sortedKeys(listed), (QStringList{"created_at", "created_by", "expires_at", "id", "permission", "project_id",
                                                  "revoked_at", "role_label", "token"}));
        QCOMPARE(listed.value("token").toString(), token);
        QCOMPARE(listed.value("created_by").toString(), as("owner").id);
        QCOMPARE(listed.value("project_id").toString(), project.toLower());
        QVERIFY(listed.value("revoked_at").isNull());
        // Members who do not manage see nothing.
        r = m_api.rpc("list_project_invites", {{"p_project_id", project}}, guest.token);
        // The guest is an editor by now, so this shows that even writing members may not see the
        // links.
        QCOMPARE(r.status, 403);

        // Revoke: listed as revoked, refused from then on; revoking twice keeps the time.
        const QString inviteId = listed.value("id").toString();
        r = rpc("revoke_project_invite", {{"p_invite_id", upper(inviteId)}}, "owner");
        QCOMPARE(r.status, 204);
        r = rpc("list_project_invites", {{"p_project_id", project}}, "owner");
        const QString revokedAt = r.array.at(1).toObject().value("revoked_at").toString();
        QVERIFY(!revokedAt.isEmpty());
        r = rpc("revoke_project_invite", {{"p_invite_id", inviteId}}, "owner");
        QCOMPARE(r.status, 204);
        r = rpc("list_project_invites", {{"p_project_id", project}}, "owner");
        // A second revocation answers 204 but must not move the time forward, so the record keeps
        // the moment the link really stopped working.
        QCOMPARE(r.array.at(1).toObject().value("revoked_at").toString(), revokedAt);
        const User late = m_api.signUp("proc-late");
        r = m_api.rpc("accept_project_invite", {{"p_token", token}}, late.token);
        QCOMPARE(r.status, 400);
        // The token is genuine and its row still exists, so the answer names the revocation and
        // differs from the one for an unknown token.
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invite has been revoked"));

        // Expired: a link whose time has passed is refused; nothing is joined.
        r = rpc("create_project_invite", {{"p_project_id", project}, {"p_permission", "viewer"}, {"p_role_label", "other"},
                                          {"p_expires_at", isoTime(QDateTime::currentDateTimeUtc().addSecs(3600))}}, "owner");
        const QString expiring = r.array.at(0).toObject().value("token").toString();
        // An invite cannot be created with an expiry in the past, so a valid one is made first and
        // its time is then moved back directly in the table. This saves waiting for a real expiry.
        r = m_api.servicePatch(QStringLiteral("/rest/v1/project_invites?token=eq.") + expiring,
                               {{"expires_at", isoTime(QDateTime::currentDateTimeUtc().addSecs(-1))}});
        QCOMPARE(r.status, 204);
        r = m_api.rpc("accept_project_invite", {{"p_token", expiring}}, late.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invite has expired"));
        r = m_api.rpc("my_projects", {}, late.token);
        // Checks both refused attempts at once: neither the revoked nor the expired link may have
        // made this user a member.
        QVERIFY(!column(r.array, "id").contains(project.toLower()));
        // The links themselves stay unreadable for non-managers.
        r = m_api.call("GET", QStringLiteral("/rest/v1/project_invites?select=token&project_id=eq.") + project, {}, guest.token);
        QCOMPARE(r.array.size(), 0);
    }

    // Every press of a copy button makes a link: a link that still works
    // stays listed however many came after it, so that it can be revoked;
    // links that no longer work give way to the 20 most recent.
    void workingLinksStayListed()
    {
        const QString project = newUpperId();
        Reply r = rpc("upsert_project", {{"p_id", project}, {"p_name", "Many links"}, {"p_type", "ad"},
                                         {"p_orientation", "landscape"}, {"p_client", ""},
                                         {"p_shooting_date", QJsonValue::Null}}, "owner");
        QCOMPARE(r.status, 200);
        // Gives back the token alone, which is enough to recognise a link in the list. A failed
        // creation would give an empty string and show in the comparison of the lists.
        const auto create = [&](const char *permission, const QJsonValue &expiry) {
            const Reply made = rpc("create_project_invite", {{"p_project_id", project}, {"p_permission", permission},
                                                             {"p_role_label", "other"}, {"p_expires_at", expiry}},
                                   "owner");
            return made.array.at(0).toObject().value("token").toString();
        };
        const auto list = [&] { return rpc("list_project_invites", {{"p_project_id", project}}, "owner").array; };
        // Made first and revoked at once, so that it is later both the oldest link and one that no
        // longer works. At this moment it is the only one, which is why taking index 0 of the list
        // finds it.
        const QString revoked = create("viewer", QJsonValue::Null);
        QCOMPARE(rpc("revoke_project_invite", {{"p_invite_id", upper(list().at(0).toObject().value("id").toString())}},
                     "owner").status,
                 204);
        // Older than the twenty links that follow but still valid. This is the link that a plain
        // limit of 20 would drop from the list.
        const QString lasting = create("editor", QJsonValue::Null);
        // Built by prepending, so it ends up newest first like the server's list and the two can
        // be compared as they stand.
        QStringList recent;
        for (int i = 0; i < 20; ++i)
            recent.prepend(create("viewer", isoTime(QDateTime::currentDateTimeUtc().addDays(7))));

        QJsonArray listed = list();
        // Of 22 links made, 21 must be listed: the twenty recent ones and after them the lasting
        // one. The revoked link falls outside the 20 most recent and is left out.
        QCOMPARE(column(listed, "token"), recent + QStringList{lasting});
        QVERIFY(!column(listed, "token").contains(revoked));
        // The last entry is the lasting link, as the comparison above has established. Its id is
        // taken from the list itself, as a user would have to do to revoke it.
        r = rpc("revoke_project_invite", {{"p_invite_id", upper(listed.last().toObject().value("id").toString())}},
                "owner");
        QCOMPARE(r.status, 204);
        const User late = m_api.signUp("proc-lasting");
        r = m_api.rpc("accept_project_invite", {{"p_token", lasting}}, late.token);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invite has been revoked"));
        // Revoked and older than the 20 most recent: out of the list.
        QCOMPARE(column(list(), "token"), recent);
    }

    // No link hands out "admin" any more; one made before (written here as
    // an older backend left it) stays with the owner.
    void adminInvitesStayWithTheOwner()
    {
        const Scene s = makeScene();
        QVERIFY(!s.project.isEmpty());
        Reply r = rpc("create_project_invite", {{"p_project_id", s.project}, {"p_permission", "admin"}, {"p_role_label", "other"},
                                                {"p_expires_at", QJsonValue::Null}}, "owner");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invite links never grant the admin permission"));
        // The procedure refuses such a link, so the row is inserted straight into the table with
        // the service key. A uuid without its four dashes has 32 hexadecimal digits, the same
        // shape as a real token.
        r = m_api.callJson("POST", QStringLiteral("/rest/v1/project_invites"),
                           QJsonObject{{"project_id", s.project.toLower()}, {"token", QString(servertest::newId()).remove(u'-')},
                                       {"permission", "admin"}, {"role_label", "other"}, {"created_by", as("owner").id}},
                           m_api.serviceKey(), {{"Prefer", "return=representation"}});
        QCOMPARE(r.status, 201);
        // A project admin neither sees nor revokes the link that makes admins.
        r = rpc("list_project_invites", {{"p_project_id", s.project}}, "admin");
        // The scene's viewer invite is the one entry left; the admin link is withheld and the call
        // itself still succeeds.
        QCOMPARE(column(r.array, "permission"), QStringList{"viewer"});
        r = rpc("list_project_invites", {{"p_project_id", s.project}}, "owner");
        QCOMPARE(r.array.size(), 2);
        // The admin link was made after the scene's invite, so it stands first in the owner's
        // list.
        const QString adminInvite = r.array.at(0).toObject().value("id").toString();
        QCOMPARE(r.array.at(0).toObject().value("permission").toString(), QStringLiteral("admin"));
        r = rpc("revoke_project_invite", {{"p_invite_id", adminInvite}}, "admin");
        // Uses the id learned from the owner's list. Leaving the link out of the admin's list is
        // not enough: the procedure must refuse the id as well.
        QCOMPARE(r.status, 403);
        r = rpc("revoke_project_invite", {{"p_invite_id", adminInvite}}, "owner");
        QCOMPARE(r.status, 204);
    }

    // An admin creates an invite link while the owner's demotion of them is
    // under way (its transaction held open here): the creation waits for the
    // demotion and is refused; no link of theirs is left active.
    void inviteDuringTheCreatorsDemotion()
    {
        const Scene s = makeScene();
        QVERIFY(!s.project.isEmpty());
        // The id goes into SQL text below and not through a bound parameter. Parsing it as a uuid
        // first makes sure that what is inserted there has exactly that form.
        const QUuid membership(s.membership.value("admin"));
        QVERIFY(!membership.isNull());
        // A name of its own for this run's psql session, handed over in PGAPPNAME. It lets the
        // wait below pick out this session among all others in pg_stat_activity.
        const QString session = QStringLiteral("kv-demotion-") + servertest::newId().left(8);

        // If a check fails and the test returns early, destroying the process object ends psql.
        // The connection then closes and the open transaction is rolled back, so the lock does not
        // outlive the test.
        QProcess demotion;
        // Starts from the current environment so that psql keeps its search path and settings; the
        // session name is added to it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGAPPNAME"), session);
        demotion.setProcessEnvironment(env);
        const QStringList args = servertest::ownerPsqlArguments();
        QVERIFY(!args.isEmpty());
        demotion.start(QStringLiteral("psql"), args);
        QVERIFY(demotion.waitForStarted());
        // The transaction is left open without a commit, so the updated row stays locked and the
        // new level is invisible to other sessions until later.
        demotion.write(QStringLiteral("begin;\nupdate public.memberships set permission = 'viewer' where id = '%1';\n")
                           .arg(membership.toString(QUuid::WithoutBraces))
                           .toUtf8());
        // The demotion holds the membership row (its update done, not committed).
        QVERIFY(servertest::waitForDatabase(
            QStringLiteral("exists (select 1 from pg_stat_activity where application_name = '%1'"
                           " and state = 'idle in transaction' and query like 'update%')")
                .arg(session)));

        // Started without waiting for the answer. The request has to hang in the database while
        // this test goes on to commit; a blocking call could never return, since the commit comes
        // after it.
        QNetworkReply *creating = m_api.startRpc(
            QStringLiteral("create_project_invite"),
            {{"p_project_id", s.project}, {"p_permission", "viewer"}, {"p_role_label", "other"},
             {"p_expires_at", QJsonValue::Null}},
            as("admin").token);
        // It waits on the demotion's lock (without the lock it is done at once).
        QVERIFY(servertest::waitForDatabase(
            QStringLiteral("exists (select 1 from pg_stat_activity where pid <> pg_backend_pid()"
                           " and wait_event_type = 'Lock' and query like '%create_project_invite%')"),
            creating));

        // The commit releases the lock. Closing the input then tells psql that no more statements
        // follow, so that it ends; without that it would wait for input until the timeout.
        demotion.write("commit;\n");
        demotion.closeWriteChannel();
        QVERIFY(demotion.waitForFinished(30000));
        QCOMPARE(demotion.exitCode(), 0);
        const Reply r = servertest::finish(creating);
        // The caller was still an admin when the request began. The refusal shows that the right
        // is judged by the state after the wait, which is the committed "viewer".
        QVERIFY2(r.json.value("message").toString().contains(kIP), r.body.constData());
        const QJsonArray active = m_api.serviceRows(
            QStringLiteral("/rest/v1/project_invites?select=id&revoked_at=is.null&created_by=eq.%1&project_id=eq.%2")
                .arg(as("admin").id, s.project.toLower()));
        // The filter names the admin as creator, so the scene's own invite, made by the owner,
        // does not count. The check makes sure that no link was stored before the refusal.
        QCOMPARE(active.size(), 0);
    }

    void addDuringTheOwnersPromotion_data()
    {
        // Two ways to become an admin that block differently. A changed membership is an existing
        // row which can be locked. A new one is invisible to other sessions until it is committed,
        // so the addition must wait for something other than a row it can read. %1 and %2 are
        // filled with the project and the person.
        QTest::addColumn<QString>("person");
        QTest::addColumn<QString>("ownersChange");
        QTest::newRow("member made admin")
            << "editor" << "update public.memberships set permission = 'admin' where project_id = '%1' and user_id = '%2'";
        QTest::newRow("added as admin")
            << "stranger" << "insert into public.memberships (project_id, user_id, display_name, role_label, permission)"
                             " values ('%1', '%2', 'New', 'other', 'admin')";
    }

    // A project admin adds someone while the owner is making that person an
    // admin (the owner's transaction held open here): the addition waits and
    // is refused, and the person stays admin. Before, it overwrote the
    // owner's change with the permission the admin had asked for.
    void addDuringTheOwnersPromotion()
    {
        QFETCH(QString, person);
        QFETCH(QString, ownersChange);
        const Scene s = makeScene();
        QVERIFY(!s.project.isEmpty());
        // Same procedure as in inviteDuringTheCreatorsDemotion: a named psql session holds the
        // owner's change open while the second request runs into it.
        const QString session = QStringLiteral("kv-promotion-") + servertest::newId().left(8);

        QProcess promotion;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGAPPNAME"), session);
        promotion.setProcessEnvironment(env);
        const QStringList args = servertest::ownerPsqlArguments();
        QVERIFY(!args.isEmpty());
        promotion.start(QStringLiteral("psql"), args);
        QVERIFY(promotion.waitForStarted());
        // The inner arg() fills in project and person, the outer one puts the finished statement
        // between "begin" and the line end. There is no commit yet, so the promotion is done but
        // not visible.
        promotion.write(QStringLiteral("begin;\n%1;\n").arg(ownersChange.arg(s.project.toLower(), as(person).id)).toUtf8());
        // The pattern asks for the table's name rather than for "update", because one of the two
        // cases is an insert. "begin" does not contain it, so the wait does not end too soon.
        QVERIFY(servertest::waitForDatabase(
            QStringLiteral("exists (select 1 from pg_stat_activity where application_name = '%1'"
                           " and state = 'idle in transaction' and query like '%memberships%')")
                .arg(session)));

        // Asks for "viewer", which a project admin may normally give. It becomes a demotion only
        // through the owner's change, which this request cannot see when it starts.
        QNetworkReply *adding = m_api.startRpc(
            QStringLiteral("add_project_member"),
            {{"p_project_id", s.project}, {"p_user_id", upper(as(person).id)}, {"p_role_label", "other"},
             {"p_permission", "viewer"}},
            as("admin").token);
        // Confirms that the request is blocked before the commit is sent. Without this step the
        // two might run one after the other, and the overlap would go untested.
        QVERIFY(servertest::waitForDatabase(
            QStringLiteral("exists (select 1 from pg_stat_activity where pid <> pg_backend_pid()"
                           " and wait_event_type = 'Lock' and query like '%add_project_member%')"),
            adding));

        promotion.write("commit;\n");
        promotion.closeWriteChannel();
        QVERIFY(promotion.waitForFinished(30000));
        QCOMPARE(promotion.exitCode(), 0);
        const Reply r = servertest::finish(adding);
        // After the commit the person is an admin, and changing an admin is up to the owner alone.
        QVERIFY2(r.json.value("message").toString().contains(kIP), r.body.constData());
        const QJsonArray rows = m_api.serviceRows(
            QStringLiteral("/rest/v1/memberships?select=permission&project_id=eq.%1&user_id=eq.%2").arg(s.project.toLower(), as(person).id));
        // Exactly one row: in the second case both sides tried to add the same person, and there
        // must be no duplicate.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value("permission").toString(), QStringLiteral("admin"));
    }

    // The client writes "memberships" directly only when the member
    // procedures are missing; the table keeps the procedures' rules anyway.
    void directMemberWritesFollowTheSameRules()
    {
        const Scene s = makeScene();
        QVERIFY(!s.project.isEmpty());
        // on_conflict names the columns that identify a duplicate. Together with the merge
        // preference below, a POST for a person who is already a member updates that row, just as
        // the procedure does.
        const QString path = QStringLiteral("/rest/v1/memberships?on_conflict=project_id,user_id");
        const proctest::Headers merge{{"Prefer", "resolution=merge-duplicates,return=representation"}};
        // An admin may not make an admin...
        Reply r = m_api.callJson("POST", path, QJsonObject{{"project_id", s.project}, {"user_id", as("newcomer").id},
                                                           {"role_label", "other"}, {"permission", "admin"}},
                                 as("admin").token, merge);
        // The newcomer is not in the project, so this is an insertion. It must leave nothing
        // behind: the insertion of the same person further down expects 201.
        QCOMPARE(r.status, 403);
        // ...nor lower an admin (the owner's own membership among them)...
        for (const char *role : {"owner", "admin"}) {
            r = m_api.callJson("PATCH", QStringLiteral("/rest/v1/memberships?project_id=eq.%1&user_id=eq.%2").arg(s.project, as(role).id),
                               QJsonObject{{"permission", "viewer"}}, as("admin").token);
            QCOMPARE(r.status, 403);
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("42501"));
        }
        r = m_api.call("DELETE", QStringLiteral("/rest/v1/memberships?project_id=eq.%1&user_id=eq.%2").arg(s.project, as("owner").id),
                       {}, as("teamAdmin").token);
        // The caller manages the project through the team, without a membership of their own, and
        // still cannot remove the owner.
        QCOMPARE(r.status, 403);
        // ...but manages the others.
        r = m_api.callJson("PATCH", QStringLiteral("/rest/v1/memberships?id=eq.") + s.membership.value("viewer"),
                           QJsonObject{{"permission", "editor"}}, as("admin").token, {{"Prefer", "return=representation"}});
        // The answer lists the rows that were changed because of the preference sent along. A
        // write that matched no permitted row would give an empty list, so the count tells whether
        // it took effect.
        QCOMPARE(r.array.size(), 1);
        r = m_api.callJson("PATCH", QStringLiteral("/rest/v1/memberships?id=eq.") + s.membership.value("viewer"),
                           QJsonObject{{"permission", "admin"}}, as("admin").token);
        // The admin has just raised this same member to editor, so the refusal is about the new
        // level and not about the member.
        QCOMPARE(r.status, 403);
        r = m_api.callJson("POST", path, QJsonObject{{"project_id", s.project}, {"user_id", as("newcomer").id},
                                                     {"role_label", "other"}, {"permission", "editor"}},
                           as("admin").token, merge);
        QCOMPARE(r.status, 201);
        // An editor adds nobody; a member leaves by deleting their own row.
        r = m_api.callJson("POST", path, QJsonObject{{"project_id", s.project}, {"user_id", as("stranger").id},
                                                     {"role_label", "other"}, {"permission", "viewer"}},
                           as("editor").token, merge);
        QCOMPARE(r.status, 403);
        r = m_api.call("DELETE", QStringLiteral("/rest/v1/memberships?id=eq.") + s.membership.value("status"), {},
                       as("status").token, {{"Prefer", "return=representation"}});
        // The level "status" gives no right to manage anyone; the deletion passes because the row
        // is the caller's own.
        QCOMPARE(r.array.size(), 1);
    }

    // Direct writes to "memberships" by role and target: the same member
    // rules as the procedures (owner: everything but leaving its own row
    // alone here; project admins, also through the team: no admin, never the
    // owner; everybody else: nothing).
    void directMemberWrites_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        // The order gives the columns of the table below. teamAdmin stands for rights that come
        // through the team and stranger for none at all.
        const QStringList roles{"owner", "admin", "teamAdmin", "editor", "stranger"};
        const QList<std::pair<QString, QList<int>>> table{
            // 1 allowed, 0 refused, -1 not asked.
            {"insert viewer", {1, 1, 1, 0, 0}},
            {"insert admin", {1, 0, 0, 0, 0}},
            {"upsert existing admin as editor", {1, 0, 0, 0, 0}},
            {"patch viewer to editor", {1, 1, 1, 0, 0}},
            {"patch viewer to admin", {1, 0, 0, 0, 0}},
            {"patch admin to viewer", {1, 0, 0, 0, 0}},
            {"patch owner's row", {-1, 0, 0, 0, 0}},
            {"delete viewer", {1, 1, 1, 0, 0}},
            // The admin deleting its own row is the admin leaving the project.
            {"delete admin", {1, 1, 0, 0, 0}},
            {"delete owner's row", {-1, 0, 0, 0, 0}},
        };
        // Ten operations by five roles, less the two marked -1, make 48 rows. The number is turned
        // into a bool here, so the test itself knows just allowed or refused.
        for (const auto &[op, allowed] : table)
            for (int i = 0; i < roles.size(); ++i)
                if (allowed[i] >= 0)
                    QTest::addRow("%s by %s", qPrintable(op), qPrintable(roles[i])) << op << roles[i] << (allowed[i] == 1);
    }

    void directMemberWrites()
    {
        QFETCH(QString, op);
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        const Scene s = makeScene();
        QVERIFY(!s.project.isEmpty());
        const QByteArray before = snapshot(s.project);
        const QByteArray token = as(role).token;
        // Selects one membership by project and person; patch and remove fill in both places for
        // the chosen target.
        const QString rows = QStringLiteral("/rest/v1/memberships?project_id=eq.%1&user_id=eq.%2");
        const proctest::Headers merge{{"Prefer", "resolution=merge-duplicates,return=representation"}};
        // An insertion when the person is new and a change when they are already a member. That
        // covers both the "insert" rows and "upsert existing admin as editor".
        auto post = [&](const QString &user, const QString &permission) {
            return m_api.callJson("POST", QStringLiteral("/rest/v1/memberships?on_conflict=project_id,user_id"),
                                  QJsonObject{{"project_id", s.project}, {"user_id", user}, {"role_label", "other"},
                                              {"permission", permission}},
                                  token, merge);
        };
        auto patch = [&](const QString &user, const QString &permission) {
            return m_api.callJson("PATCH", rows.arg(s.project, user), QJsonObject{{"permission", permission}}, token,
                                  {{"Prefer", "return=representation"}});
        };
        auto remove = [&](const QString &user) {
            return m_api.call("DELETE", rows.arg(s.project, user), {}, token, {{"Prefer", "return=representation"}});
        };
        QString user;
        // Filled with the level that must be stored after an allowed write. The delete branch
        // leaves it empty, which later switches the check to "no row left".
        QString expectPermission; // empty: the row is gone
        Reply r;
        if (op == "insert viewer" || op == "insert admin") {
            user = as("newcomer").id;
            expectPermission = op.endsWith("admin") ? "admin" : "viewer";
            r = post(user, expectPermission);
        } else if (op == "upsert existing admin as editor") {
            user = as("admin").id;
            expectPermission = "editor";
            r = post(user, expectPermission);
        } else if (op.startsWith("patch")) {
            // The operation's name is taken apart by words. "patch viewer to admin" contains
            // "viewer to", so the viewer is the target; in "patch admin to viewer" just "admin to"
            // is found, so it is the admin. "patch owner's row" has neither and leaves the owner.
            user = as(op.contains("viewer to") ? "viewer" : op.contains("admin to") ? "admin" : "owner").id;
            // The end of the name gives the new level. "patch owner's row" ends in neither
            // "editor" nor "admin", so it tries to lower the owner to viewer.
            expectPermission = op.endsWith("editor") ? "editor" : op.endsWith("admin") ? "admin" : "viewer";
            r = patch(user, expectPermission);
        } else {
            user = as(op.contains("viewer") ? "viewer" : op.contains("owner") ? "owner" : "admin").id;
            r = remove(user);
        }
        // Read independently of the caller's rights, so the result does not depend on what the
        // role may see.
        const QJsonArray after = m_api.serviceRows(QStringLiteral("/rest/v1/memberships?select=permission&project_id=eq.%1&user_id=eq.%2")
                                                       .arg(s.project, user));
        if (allowed) {
            // The whole 2xx range is accepted, since inserting, changing and deleting do not share
            // one success code.
            QVERIFY2(r.status >= 200 && r.status < 300, r.body.constData());
            if (expectPermission.isEmpty())
                QCOMPARE(after.size(), 0);
            else
                QCOMPARE(after.at(0).toObject().value("permission").toString(), expectPermission);
            return;
        }
        // Refused: an error, or no row the writer may touch; nothing changed.
        QVERIFY2(r.status == 403 || r.array.isEmpty(), r.body.constData());
        // The deciding check for refusals. A write that is quietly limited to permitted rows may
        // answer with a success code and an empty list, and the stored rows alone tell that
        // nothing happened.
        QCOMPARE(snapshot(s.project), before);
    }

    // A change names the field it changes: the other field keeps what
    // another manager wrote meanwhile, and the rights are those of the level
    // the member ends up with.
    void memberChangeWritesItsField()
    {
        const Scene s = makeScene();
        QVERIFY(!s.project.isEmpty());
        // Sent in upper case; the helper below lowers it again for its filter.
        const QString viewer = upper(s.membership.value("viewer"));
        auto row = [&](const QString &membership) {
            return m_api.serviceRows(QStringLiteral("/rest/v1/memberships?select=permission,role_label&id=eq.")
                                     + membership.toLower())
                .at(0)
                .toObject();
        };
        // The owner raises the viewer; the admin, still seeing a viewer,
        // gives a crew role: the level stays.
        Reply r = rpc("update_project_member", {{"p_membership_id", viewer}, {"p_role_label", "other"},
                                                 {"p_permission", "editor"}, {"p_fields", QJsonArray{"permission"}}},
                      "owner");
        // The role label sent, "other", is what makeScene stored already, so this step really
        // changes just the level, from viewer to editor.
        QCOMPARE(r.status, 204);
        r = rpc("update_project_member", {{"p_membership_id", viewer}, {"p_role_label", "gaffer"},
                                           {"p_permission", "viewer"}, {"p_fields", QJsonArray{"role_label"}}},
                "admin");
        QCOMPARE(r.status, 204);
        // The admin's call carried "viewer" but named only role_label. The level must remain
        // "editor", or giving someone a crew role would undo the owner's change without anyone
        // noticing.
        QCOMPARE(row(viewer).value("permission").toString(), QStringLiteral("editor"));
        QCOMPARE(row(viewer).value("role_label").toString(), QStringLiteral("gaffer"));
        // And the other way round: a level keeps the role given meanwhile.
        r = rpc("update_project_member", {{"p_membership_id", viewer}, {"p_role_label", "other"},
                                           {"p_permission", "status"}, {"p_fields", QJsonArray{"permission"}}},
                "teamAdmin");
        QCOMPARE(r.status, 204);
        QCOMPARE(row(viewer).value("permission").toString(), QStringLiteral("status"));
        // Here "other" was sent and not named, so the earlier "gaffer" stays while the level goes
        // from editor to status.
        QCOMPARE(row(viewer).value("role_label").toString(), QStringLiteral("gaffer"));
        // Without the list both are written, as before.
        r = rpc("update_project_member", {{"p_membership_id", viewer}, {"p_role_label", "director"},
                                           {"p_permission", "viewer"}},
                "admin");
        QCOMPARE(r.status, 204);
        QCOMPARE(row(viewer).value("permission").toString(), QStringLiteral("viewer"));
        // With no list given, both values count: level and role change together, to viewer and
        // director.
        QCOMPARE(row(viewer).value("role_label").toString(), QStringLiteral("director"));

        // The rights follow the level the member ends up with: an admin's
        // crew role is the owner's to change, whatever level is sent along.
        const QString admin = upper(s.membership.value("admin"));
        const QByteArray before = snapshot(s.project);
        r = rpc("update_project_member", {{"p_membership_id", admin}, {"p_role_label", "gaffer"},
                                           {"p_permission", "viewer"}, {"p_fields", QJsonArray{"role_label"}}},
                "teamAdmin");
        // The level sent along is "viewer" and is not named, so the member remains an admin. If
        // the server judged the rights by the value sent, a team admin could get past the rule
        // with it.
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("message").toString(), kIP);
        QCOMPARE(snapshot(s.project), before);
        r = rpc("update_project_member", {{"p_membership_id", admin}, {"p_role_label", "gaffer"},
                                           {"p_permission", "viewer"}, {"p_fields", QJsonArray{"role_label"}}},
                "owner");
        QCOMPARE(r.status, 204);
        // The owner's same call passes and writes the role label alone; the "viewer" in it must
        // not lower the admin.
        QCOMPARE(row(admin).value("permission").toString(), QStringLiteral("admin"));
        QCOMPARE(row(admin).value("role_label").toString(), QStringLiteral("gaffer"));
        // An unknown field is refused; an empty list writes nothing.
        r = rpc("update_project_member", {{"p_membership_id", viewer}, {"p_role_label", "other"},
                                           {"p_permission", "editor"}, {"p_fields", QJsonArray{"display_name"}}},
                "owner");
        QCOMPARE(r.status, 400);
        // The message repeats the offending name. The caller is the owner, so the refusal has
        // nothing to do with rights.
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("unknown member field: display_name"));
        r = rpc("update_project_member", {{"p_membership_id", viewer}, {"p_role_label", "other"},
                                           {"p_permission", "editor"}, {"p_fields", QJsonArray{}}},
                "owner");
        // Answered as a success although nothing is written: both values sent, "other" and
        // "editor", differ from the stored ones, which the next two checks find unchanged.
        QCOMPARE(r.status, 204);
        QCOMPARE(row(viewer).value("permission").toString(), QStringLiteral("viewer"));
        QCOMPARE(row(viewer).value("role_label").toString(), QStringLiteral("director"));
    }

    void notifications()
    {
        // A new account has an empty feed, so the notifications can be checked as a complete list.
        // The blank in the display name is deliberate: the mention below must match a name of two
        // words.
        const User reader = m_api.signUp("proc-reader", "Reader Lin");
        QVERIFY(reader.isValid());
        const QString project = newUpperId();
        Reply r = rpc("upsert_project", {{"p_id", project}, {"p_name", "Noticed"}, {"p_type", "ad"}, {"p_orientation", "landscape"},
                                         {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}}, "owner");
        QCOMPARE(r.status, 200);

        // Being added by someone else: "invite", with the adder as actor.
        r = rpc("add_project_member", {{"p_project_id", project}, {"p_user_id", upper(reader.id)}, {"p_role_label", "other"},
                                       {"p_permission", "editor"}}, "owner");
        QCOMPARE(r.status, 200);
        r = rpc("add_project_member", {{"p_project_id", project}, {"p_user_id", upper(as("editor").id)}, {"p_role_label", "other"},
                                       {"p_permission", "editor"}}, "owner");
        // The editor is added so that a second person can comment, which is needed to see both
        // sides: what others are told and what the author is not.
        QCOMPARE(r.status, 200);
        // The selection in the path limits the returned row to its id, which the comments need.
        // The shot number is written so that it can be found again in the notification.
        const QJsonArray shots = m_api.callJson("POST", QStringLiteral("/rest/v1/shots?select=id"),
                                                QJsonObject{{"project_id", project}, {"order", 1}, {"shot_number", "12A"}},
                                                as("owner").token, {{"Prefer", "return=representation"}}).array;
        const QString shot = shots.at(0).toObject().value("id").toString();
        QVERIFY(!shot.isEmpty());

        // Comments: everyone in the project but the author; "@name" marks a mention.
        r = m_api.callJson("POST", QStringLiteral("/rest/v1/shot_comments"),
                           QJsonObject{{"shot_id", shot}, {"project_id", project}, {"body", "Looks good @Reader Lin!"}},
                           as("editor").token);
        QCOMPARE(r.status, 201);
        r = m_api.callJson("POST", QStringLiteral("/rest/v1/shot_comments"),
                           QJsonObject{{"shot_id", shot}, {"project_id", project}, {"body", "Plain note"}}, as("owner").token);
        QCOMPARE(r.status, 201);

        // A call list naming the reader: "callsheet" (once, not again on the next edit).
        const QString day = servertest::newId();
        // The first entry is tied to an account, the second is a bare name without user_id and so
        // has nobody to be told.
        const QJsonArray people{QJsonObject{{"name", "Lin"}, {"role", "DP"}, {"sort_order", 0}, {"user_id", upper(reader.id)}},
                                QJsonObject{{"name", "Guest"}, {"role", ""}, {"sort_order", 1}}};
        r = m_api.callJson("POST", QStringLiteral("/rest/v1/shoot_days"),
                           QJsonObject{{"id", day}, {"project_id", project}, {"members", people}}, as("owner").token);
        QCOMPARE(r.status, 201);
        // Sends the same people again with a new note. If each edit notified, the list below would
        // start with two "callsheet" entries.
        r = m_api.callJson("PATCH", QStringLiteral("/rest/v1/shoot_days?id=eq.") + day,
                           QJsonObject{{"members", people}, {"note", "again"}}, as("owner").token);
        QCOMPARE(r.status, 204);

        r = m_api.rpc("my_notifications_v2", {{"p_limit", 40}}, reader.token);
        QCOMPARE(r.status, 200);
        // Newest first, the reverse of the order in which things were done: added to the project,
        // the editor's comment, the owner's comment, the shoot day. The four positions read below
        // follow from this order.
        QCOMPARE(column(r.array, "kind"), (QStringList{"callsheet", "comment", "comment", "invite"}));
        const QJsonObject callsheet = r.array.at(0).toObject();
        const QJsonObject plain = r.array.at(1).toObject();
        const QJsonObject mention = r.array.at(2).toObject();
        const QJsonObject invite = r.array.at(3).toObject();
        QCOMPARE(sortedKeys(mention), (QStringList{"actor_id", "actor_name", "body", "created_at", "id", "is_mention", "kind",
                                                   "project_id", "project_name", "read_at", "shot_id", "shot_number"}));
        QCOMPARE(mention.value("is_mention").toBool(), true);
        QCOMPARE(mention.value("body").toString(), QStringLiteral("Looks good @Reader Lin!"));
        QCOMPARE(mention.value("actor_id").toString(), as("editor").id);
        // "Cy" is the name given to the editor in initTestCase, the third in its list.
        QCOMPARE(mention.value("actor_name").toString(), QStringLiteral("Cy"));
        QCOMPARE(mention.value("shot_id").toString(), shot);
        QCOMPARE(mention.value("shot_number").toString(), QStringLiteral("12A"));
        QCOMPARE(mention.value("project_name").toString(), QStringLiteral("Noticed"));
        QCOMPARE(mention.value("project_id").toString(), project.toLower());
        QVERIFY(mention.value("read_at").isNull());
        QCOMPARE(plain.value("is_mention").toBool(), false);
        QCOMPARE(invite.value("actor_id").toString(), as("owner").id);
        // An invitation concerns the project as a whole, so the fields about a shot and a text are
        // null and not left out.
        QVERIFY(invite.value("shot_id").isNull());
        QVERIFY(invite.value("body").isNull());
        QCOMPARE(callsheet.value("project_id").toString(), project.toLower());
        QCOMPARE(callsheet.value("actor_id").toString(), as("owner").id);

        // The author is not told about their own comment; the owner hears of the editor's.
        r = rpc("my_notifications_v2", {{"p_limit", 40}}, "editor");
        // This account is shared with the scenes of other tests, and being added there by the
        // owner leaves "invite" entries in the feed. Only comments are counted therefore. The two
        // comments so far give one entry: the owner's, not the editor's own.
        QCOMPARE(column(r.array, "kind").count("comment"), 1);
        QCOMPARE(r.array.at(0).toObject().value("is_mention").toBool(), false);
        // The limit, and the older feed without call lists.
        r = m_api.rpc("my_notifications_v2", {{"p_limit", 2}}, reader.token);
        QCOMPARE(r.array.size(), 2);
        r = m_api.rpc("my_notifications", {{"p_limit", 40}}, reader.token);
        // The older procedure leaves the entry of kind "callsheet" out altogether and gives the
        // other three in the same order.
        QCOMPARE(column(r.array, "kind"), (QStringList{"comment", "comment", "invite"}));
        r = m_api.rpc("my_notifications_v2", {}, reader.token); // the default limit
        QCOMPARE(r.array.size(), 4);
        // Nobody reads another user's notifications.
        r = m_api.call("GET", QStringLiteral("/rest/v1/notifications?select=id&user_id=eq.") + reader.id, {}, as("owner").token);
        // The filter asks for the reader's rows by id with the owner's token. Having created the
        // project and caused some of these entries gives no right to read them.
        QCOMPARE(r.array.size(), 0);
        r = m_api.callJson("POST", QStringLiteral("/rest/v1/notifications"),
                           QJsonObject{{"user_id", reader.id}, {"kind", "invite"}, {"project_id", project}}, as("owner").token);
        // Notifications arise from what happens in a project; a user may not write one into
        // another person's feed by hand.
        QVERIFY(r.status == 401 || r.status == 403);

        // A member without a display name is mentioned by the name the client
        // shows for them: the part of the e-mail before "@".
        const User quiet = m_api.signUp("proc-quiet");
        QVERIFY(quiet.isValid());
        r = rpc("add_project_member", {{"p_project_id", project}, {"p_user_id", upper(quiet.id)}, {"p_role_label", "other"},
                                       {"p_permission", "viewer"}}, "owner");
        QCOMPARE(r.status, 200);
        r = m_api.callJson("POST", QStringLiteral("/rest/v1/shot_comments"),
                           QJsonObject{{"shot_id", shot}, {"project_id", project},
                                       {"body", "@" + quiet.email.section('@', 0, 0) + " please check"}},
                           as("editor").token);
        QCOMPARE(r.status, 201);
        r = m_api.rpc("my_notifications_v2", {{"p_limit", 1}}, quiet.token);
        // The limit of 1 returns the newest entry, which is this comment and not the earlier
        // "invite".
        QCOMPARE(r.array.at(0).toObject().value("is_mention").toBool(), true);
        // A comment posted with its list of mentions counts that list too.
        r = rpc("add_shot_comment", {{"p_shot_id", shot}, {"p_body", "See above"}, {"p_mentions", QJsonArray{upper(quiet.id)}}},
                "editor");
        // A 404 means that the backend does not offer this procedure, and the checks are then
        // passed over. Any other failure still stops the test at the 200 below.
        if (r.status != 404) {
            QCOMPARE(r.status, 200);
            r = m_api.rpc("my_notifications_v2", {{"p_limit", 1}}, quiet.token);
            QCOMPARE(r.array.at(0).toObject().value("body").toString(), QStringLiteral("See above"));
            // The body "See above" holds no "@name", so the mention can come from the list alone.
            QCOMPARE(r.array.at(0).toObject().value("is_mention").toBool(), true);
        }

        // A deleted shoot day (marked, not removed) takes its call-list notification with it.
        r = m_api.rpc("my_notifications_v2", {{"p_limit", 40}}, reader.token);
        // Shows that the entry is still there right before the deletion; otherwise the zero below
        // would prove nothing.
        QCOMPARE(column(r.array, "kind").count("callsheet"), 1);
        r = rpc("delete_shoot_day", {{"p_id", day}}, "owner");
        QCOMPARE(r.status, 204);
        r = m_api.rpc("my_notifications_v2", {{"p_limit", 40}}, reader.token);
        // The entry has to go although the day's row remains, so it cannot depend on the row being
        // removed from the table.
        QCOMPARE(column(r.array, "kind").count("callsheet"), 0);

        // Leaving the project takes its notifications out of the feed.
        r = m_api.rpc("leave_project", {{"p_project_id", project}}, reader.token);
        QCOMPARE(r.status, 204);
        r = m_api.rpc("my_notifications_v2", {{"p_limit", 40}}, reader.token);
        // All entries of this reader belong to the one project, so the feed must be empty after
        // leaving it: without access, names and comment texts may no longer be shown.
        QCOMPARE(r.array.size(), 0);
    }
};

// Creates the application object that the network calls and processes need, then runs the slots of
// the class. The class is declared in a source file, so its generated meta-object code has to be
// included below.
QTEST_MAIN(TestProjectProcedures)
#include "tst_project_procedures.moc"
