// Remote procedures of teams over real HTTP against the local backend with
// real users: who may call what (a table per procedure and team role), team
// creation, invite links, members, ownership transfer, dissolving, the
// visibility switch of a team project, and the team pictures in storage.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <tuple>

using proctest::column;
using proctest::isoTime;
using proctest::newUpperId;
using proctest::Reply;
using proctest::sortedKeys;
using proctest::upper;
using proctest::User;

namespace {

// These are the exact texts the server sends for its common refusals. roleTable compares the whole
// message with them and also picks the expected HTTP status from them: this one and "not a team
// member" go with 403, while "team not found" goes with 400.
const QString kIP = QStringLiteral("insufficient permission");
const QString kNTM = QStringLiteral("not a team member");
const QString kTNF = QStringLiteral("team not found");
// The order is a contract with roleTable_data: position i here belongs to position i of each row's
// expectation list. Reordering these names without reordering those lists would check every role
// against another role's answer.
const QStringList kRoles{"teamOwner", "teamAdmin", "teamMember", "stranger"};

// Reads a procedure result that is a single JSON string, such as a new team's id. The body is
// wrapped in brackets so that it parses as an array, because a bare value is not a JSON document
// of its own: "abc" in quotes becomes a one-element array whose element is returned. A body that
// does not parse, or holds something other than a string, gives an empty string.
QString scalarText(const Reply &r)
{
    return QJsonDocument::fromJson("[" + r.body + "]").array().at(0).toString();
}

// Starts a psql session named `session` as the database owner and writes
// `sql` into a transaction it leaves open, as `userId` when given (the
// claims a procedure's caller has); false when psql does not start.
bool openTransaction(QProcess &psql, const QString &session, const QString &sql, const QString &userId = {})
{
    // The child gets a copy of the current environment with one variable added. libpq reads
    // PGAPPNAME as the connection's application_name, and that name is how idleInTransaction finds
    // exactly this session in pg_stat_activity.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGAPPNAME"), session);
    psql.setProcessEnvironment(env);
    const QStringList args = servertest::ownerPsqlArguments();
    // No connection arguments means there is nothing to connect to, so the function gives up
    // before starting a process. Callers wrap the call in QVERIFY, which ends the test there.
    if (args.isEmpty())
        return false;
    psql.start(QStringLiteral("psql"), args);
    if (!psql.waitForStarted())
        return false;
    // The transaction is begun here and nothing in this function ends it. Each caller sends its
    // own "commit;" later, and the locks taken by `sql` last until then.
    QString text = QStringLiteral("begin;\n");
    // The third argument of set_config, true, limits the setting to the current transaction, so it
    // has to come after "begin;". The session still runs as the database owner; only the claims
    // that tell a procedure who is calling change. Leave userId empty for plain SQL that needs no
    // caller.
    if (!userId.isEmpty())
        text += QStringLiteral("select set_config('request.jwt.claims', '{\"sub\":\"%1\",\"role\":\"authenticated\"}', true);\n")
                    .arg(userId);
    // The write channel stays open on purpose: psql keeps waiting for more input, so the
    // transaction stays open too. The call returns without waiting for the statements to run,
    // which is why each caller follows it with idleInTransaction. `sql` must end its statement
    // with a semicolon and a newline, or psql would go on reading it.
    psql.write((text + sql).toUtf8());
    return true;
}

// Waits until `session` has run its statement like `like` and waits in the
// open transaction, holding what it wrote.
bool idleInTransaction(const QString &session, const QString &like)
{
    // For an idle session pg_stat_activity shows the last statement it ran, so the state and the
    // text together prove that the wanted statement has finished. The state alone is not enough,
    // since the session may also be idle right after "begin;". A statement that failed leaves the
    // state "idle in transaction (aborted)", which does not match.
    return servertest::waitForDatabase(
        QStringLiteral("exists (select 1 from pg_stat_activity where application_name = '%1'"
                       " and state = 'idle in transaction' and query like '%2')")
            .arg(session, like));
}

// Waits until another session that meets `condition` waits for a lock, or
// `reply` has finished.
bool waitsForALock(const QString &condition, QNetworkReply *reply)
{
    // The polling query contains the searched text itself, so its own backend is excluded by pid.
    // The wait event type "Lock" covers waits for another transaction's rows, which is what the
    // held-open psql sessions cause. `condition` goes into the SQL as it is and must be a complete
    // boolean expression.
    return servertest::waitForDatabase(QStringLiteral("exists (select 1 from pg_stat_activity where pid <> pg_backend_pid()"
                                                      " and %1 and wait_event_type = 'Lock')")
                                           .arg(condition),
                                       reply);
}

} // namespace

class TestTeamProcedures : public QObject
{
    Q_OBJECT

private:
    proctest::Api m_api;
    // Signed-up users by role name, filled once in initTestCase and shared by all tests. Tests
    // stay independent because each one builds its own team with these people; whatever changes a
    // user for good, such as deleting the account, needs a user of its own.
    QHash<QString, User> m_users;

    // Returns a reference into the hash, which is why it goes through find() rather than
    // QHash::value(), which returns a copy. `role` must be one of the six names that initTestCase
    // inserts; the iterator is not checked against the end.
    const User &as(const QString &role) const { return m_users.find(role).value(); }

    // The role decides only whose token goes with the request; all that the server may allow
    // follows from that token. Users signed up inside a test are not in m_users, so their calls go
    // through m_api.rpc with their own token.
    Reply rpc(const QString &name, const QJsonObject &params, const QString &role)
    {
        return m_api.rpc(name, params, as(role).token);
    }

    // A team of teamOwner with teamAdmin (admin), teamMember and target
    // (members); answers its id in upper case.
    QString makeTeam(const QString &name = QStringLiteral("Crew"))
    {
        // The default permission "editor" and the name "Crew" are what later checks build on:
        // roleTable's update_team changes both, and the project tests expect plain members to get
        // "editor" from here.
        Reply r = rpc("create_team", {{"p_name", name}, {"p_default_permission", "editor"}}, "teamOwner");
        // Failure is reported as an empty id because the QVERIFY and QCOMPARE macros return
        // without a value and cannot be used in a function that returns one. Callers therefore
        // check the id before going on.
        if (r.status != 200)
            return {};
        // The id is sent in upper case from here on, while the server answers ids in lower case.
        // Comparisons with an answer therefore use team.toLower(), and filters in REST addresses
        // take either form.
        const QString team = upper(scalarText(r));
        for (const auto &[role, teamRole] : {std::pair{"teamAdmin", "admin"}, {"teamMember", "member"}, {"target", "member"}}) {
            r = rpc("add_team_member", {{"p_team_id", team}, {"p_user_id", upper(as(role).id)}, {"p_role_label", "other"},
                                        {"p_team_role", teamRole}}, "teamOwner");
            if (r.status != 200)
                return {};
        }
        return team;
    }

    // Collects what a refused call could have changed into bytes that can be compared directly.
    // This works because QJsonObject keeps its keys sorted and the members are read in user_id
    // order, so an unchanged team gives identical bytes. Only the selected columns count: a
    // changed updated_at, for example, would not show.
    QByteArray snapshot(const QString &team)
    {
        QJsonObject s;
        s.insert("team", m_api.serviceRows(QStringLiteral("/rest/v1/teams?select=name,owner_id,default_permission,avatar_path&id=eq.") + team));
        s.insert("members", m_api.serviceRows(QStringLiteral("/rest/v1/team_members?select=user_id,team_role,role_label"
                                                              "&order=user_id&team_id=eq.") + team));
        s.insert("invites", m_api.serviceRows(QStringLiteral("/rest/v1/team_invites?select=id&team_id=eq.") + team));
        return QJsonDocument(s).toJson(QJsonDocument::Compact);
    }

    // Reads the membership row itself rather than asking a procedure. An empty string means that
    // the user has no row in this team, so comparing with QString() is the check for "not a
    // member".
    QString roleOf(const QString &team, const QString &role)
    {
        const QJsonArray rows = m_api.serviceRows(
            QStringLiteral("/rest/v1/team_members?select=team_role&team_id=eq.%1&user_id=eq.%2").arg(team, as(role).id));
        return rows.isEmpty() ? QString() : rows.at(0).toObject().value("team_role").toString();
    }

    // Turns a table entry into the real call. A part after the slash selects a variant of the same
    // procedure: "create_team_invite/admin" calls create_team_invite with the team role "admin"
    // because the entry ends in "admin". The person acted on is "target" or "newcomer", neither of
    // them an acting role, so no row turns into a change of oneself.
    Reply act(const QString &proc, const QString &role, const QString &team)
    {
        if (proc == "team_member_directory" || proc == "delete_team" || proc == "leave_team")
            return rpc(proc, {{"p_team_id", team}}, role);
        if (proc == "create_team_invite" || proc == "create_team_invite/admin")
            return rpc("create_team_invite", {{"p_team_id", team}, {"p_team_role", proc.endsWith("admin") ? "admin" : "member"},
                                              {"p_role_label", "other"}, {"p_expires_at", QJsonValue::Null}}, role);
        if (proc == "add_team_member")
            return rpc(proc, {{"p_team_id", team}, {"p_user_id", upper(as("newcomer").id)}, {"p_role_label", "gaffer"},
                              {"p_team_role", "member"}}, role);
        if (proc == "update_team_member")
            return rpc(proc, {{"p_team_id", team}, {"p_user_id", upper(as("target").id)}, {"p_role_label", "director"},
                              {"p_team_role", "admin"}}, role);
        // The team id is a fresh one here and `team` is not used. All four roles should hear that
        // the team is unknown, whatever role they have in the real team, which must stay as it
        // was.
        if (proc == "update_team_member/unknown team")
            return rpc("update_team_member", {{"p_team_id", newUpperId()}, {"p_user_id", upper(as("target").id)},
                                              {"p_role_label", "director"}, {"p_team_role", "admin"}}, role);
        if (proc == "remove_team_member")
            return rpc(proc, {{"p_team_id", team}, {"p_user_id", upper(as("target").id)}}, role);
        // Both values differ from what makeTeam sets ("Crew" and "editor"), so checkEffect can
        // tell a saved change from a call that did nothing.
        if (proc == "update_team")
            return rpc(proc, {{"p_team_id", team}, {"p_name", "Renamed"}, {"p_default_permission", "status"}}, role);
        if (proc == "transfer_team_ownership")
            return rpc(proc, {{"p_team_id", team}, {"p_new_owner_id", upper(as("target").id)}}, role);
        // qFatal ends the whole program, so a misspelt entry in the table cannot be mistaken for a
        // refusal by the server. The return after it only satisfies the function's signature.
        qFatal("unknown procedure %s", qPrintable(proc));
        return {};
    }

    // Looks in the database for what a successful call should have left behind. A failing QCOMPARE
    // leaves only this helper, not roleTable, but it still marks the running row as failed.
    void checkEffect(const QString &proc, const QString &team, const Reply &r)
    {
        // Read after the call for every procedure. The array is empty once the team is deleted, so
        // its first element is used only in the branches where the team still exists.
        const QJsonArray teamRow = m_api.serviceRows(QStringLiteral("/rest/v1/teams?select=*&id=eq.") + team);
        if (proc == "team_member_directory") {
            // Checks both the number of members and their order: owner, admin, then the two plain
            // members. "newcomer" belongs to no team made by makeTeam and so must not appear.
            QCOMPARE(column(r.array, "team_role"), (QStringList{"owner", "admin", "member", "member"}));
        } else if (proc.startsWith("create_team_invite")) {
            QCOMPARE(r.array.size(), 1);
            QCOMPARE(r.array.at(0).toObject().value("team_role").toString(),
                     proc.endsWith("admin") ? QStringLiteral("admin") : QStringLiteral("member"));
        } else if (proc == "add_team_member") {
            QCOMPARE(roleOf(team, "newcomer"), QStringLiteral("member"));
        } else if (proc == "update_team_member") {
            QCOMPARE(roleOf(team, "target"), QStringLiteral("admin"));
        } else if (proc == "remove_team_member") {
            QCOMPARE(roleOf(team, "target"), QString());
        } else if (proc == "update_team") {
            QCOMPARE(teamRow.at(0).toObject().value("name").toString(), QStringLiteral("Renamed"));
            QCOMPARE(teamRow.at(0).toObject().value("default_permission").toString(), QStringLiteral("status"));
        } else if (proc == "transfer_team_ownership") {
            // A transfer has to change three places together: the owner in the team's row, the new
            // owner's member row and the former owner's member row, which becomes "admin".
            // Checking only one would miss a half-done transfer.
            QCOMPARE(teamRow.at(0).toObject().value("owner_id").toString(), as("target").id);
            QCOMPARE(roleOf(team, "target"), QStringLiteral("owner"));
            QCOMPARE(roleOf(team, "teamOwner"), QStringLiteral("admin"));
        } else if (proc == "delete_team") {
            QCOMPARE(teamRow.size(), 0);
        } else if (proc == "leave_team") {
            // This helper does not get the acting role, so it can only establish that one of the
            // two possible leavers is gone. roleTable adds the exact check for the role that made
            // the call.
            QVERIFY(roleOf(team, "teamAdmin").isEmpty() || roleOf(team, "teamMember").isEmpty());
        }
    }

    // Each call takes a new id for the file name, so two pictures of one team get different keys,
    // in the form teams/<team id>/<new id>.jpg. The team id is in lower case, as the server writes
    // ids.
    QString avatarKey(const QString &team)
    {
        return QStringLiteral("teams/%1/%2.jpg").arg(team.toLower(), servertest::newId());
    }

    Reply upload(const QString &key, const QString &role)
    {
        // x-upsert asks storage to replace an object that already has this key; teamPictures
        // relies on it when an admin overwrites the owner's picture. The body is plain text, and
        // only the declared content type says that it is a JPEG.
        return m_api.call("POST", QStringLiteral("/storage/v1/object/avatars/") + key, "jpeg-bytes", as(role).token,
                          {{"Content-Type", "image/jpeg"}, {"cache-control", "3600"}, {"x-upsert", "true"}});
    }

    Reply removeObjects(const QStringList &keys, const QString &role)
    {
        // The keys travel in the request body, so one call can remove several objects. The reply
        // lists the objects that were really removed: a caller without the right gets status 200
        // and an empty list, so tests must look at the array and not only at the status.
        return m_api.callJson("DELETE", QStringLiteral("/storage/v1/object/avatars"),
                              QJsonObject{{"prefixes", QJsonArray::fromStringList(keys)}}, as(role).token);
    }

private Q_SLOTS:
    // Qt Test runs this once before the other slots. A skip or a failure here keeps all the tests
    // from running, so they can count on every user being present.
    void initTestCase()
    {
        if (m_api.isEmpty())
            QSKIP("no backend fixture");
        // Roles and display names are paired by index. Two of the names are compared later:
        // createTeamAndDirectory expects "Olga" for the owner and "Tia" for "target", so changing
        // them here means changing them there.
        const QStringList roles{"teamOwner", "teamAdmin", "teamMember", "stranger", "target", "newcomer"};
        const QStringList names{"Olga", "Ada", "Max", "Sam", "Tia", "Nia"};
        for (int i = 0; i < roles.size(); ++i) {
            const User u = m_api.signUp(QStringLiteral("team-") + roles[i].toLower(), names[i]);
            QVERIFY2(u.isValid(), qPrintable(roles[i]));
            m_users.insert(roles[i], u);
        }
    }

    // Produces one row for each pair of procedure and role. `expect` holds either the marker "ok"
    // or the complete text of the refusal; roleTable decides by it which half of its checks
    // applies.
    void roleTable_data()
    {
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expect");

        const QString ok = QStringLiteral("ok");
        // Transfer and dissolving answer everyone but the owner with one text of their own, a
        // stranger included, where the other procedures tell a stranger "not a team member". Both
        // texts start with "only team owner", which roleTable uses to recognise them as refusals
        // with status 403.
        const QString onlyOwnerTransfers = QStringLiteral("only team owner can transfer ownership");
        const QString onlyOwnerDeletes = QStringLiteral("only team owner can delete the team");
        // Columns: team owner, team admin, team member, stranger.
        const QList<std::pair<QString, QStringList>> table{
            {"team_member_directory", {ok, ok, ok, kNTM}},
            {"create_team_invite", {ok, ok, kIP, kNTM}},
            {"create_team_invite/admin", {ok, ok, kIP, kNTM}},
            {"add_team_member", {ok, ok, kIP, kNTM}},
            {"update_team_member", {ok, ok, kIP, kNTM}},
            {"update_team_member/unknown team", {kTNF, kTNF, kTNF, kTNF}},
            {"remove_team_member", {ok, ok, kIP, kNTM}},
            {"update_team", {ok, ok, kIP, kNTM}},
            {"transfer_team_ownership", {ok, onlyOwnerTransfers, onlyOwnerTransfers, onlyOwnerTransfers}},
            {"delete_team", {ok, onlyOwnerDeletes, onlyOwnerDeletes, onlyOwnerDeletes}},
            {"leave_team", {"the team owner cannot leave the team", ok, ok, kNTM}},
        };
        // Eleven entries times four roles give 44 rows, named like "add_team_member by stranger".
        // Each expectation list must have as many entries as kRoles, because both are read with
        // the same index.
        for (const auto &[proc, expects] : table)
            for (int i = 0; i < kRoles.size(); ++i)
                QTest::addRow("%s by %s", qPrintable(proc), qPrintable(kRoles[i])) << proc << kRoles[i] << expects[i];
    }

    // Every row works on a new team, so a deletion or transfer in one row cannot influence the
    // next. The path is: take a snapshot, make the call, then check either the effect or that the
    // message, the status and the unchanged snapshot fit the refusal.
    void roleTable()
    {
        QFETCH(QString, proc);
        QFETCH(QString, role);
        QFETCH(QString, expect);

        const QString team = makeTeam();
        QVERIFY(!team.isEmpty());
        const QByteArray before = snapshot(team);
        const Reply r = act(proc, role, team);
        const QString message = r.json.value("message").toString();
        // "does not exist" is how PostgreSQL reports an undefined function, column or table. Such
        // an error is a broken procedure and not an answer about rights, so it fails first, with
        // its own text, before the general comparison.
        QVERIFY2(!message.contains("does not exist"), qPrintable(message));
        if (expect == "ok") {
            // Procedures that return something answer 200, those without a result answer 204. The
            // body is passed as the failure text, so an unexpected refusal can be read in the test
            // log.
            QVERIFY2(r.status == 200 || r.status == 204, r.body.constData());
            checkEffect(proc, team, r);
            if (proc == "leave_team")
                QCOMPARE(roleOf(team, role), QString());
            return;
        }
        QCOMPARE(message, expect);
        // A refusal for lack of rights is expected as 403, any other error as 400. So "only team
        // owner can delete the team" must come with 403, while "team not found" and "the team
        // owner cannot leave the team" come with 400.
        const bool refusal = expect == kIP || expect == kNTM || expect.startsWith("only team owner");
        QCOMPARE(r.status, refusal ? 403 : 400);
        // A refused call must leave name, owner, default permission, picture, members and invites
        // as they were. This catches a procedure that writes first and checks the caller's rights
        // too late.
        QCOMPARE(snapshot(team), before);
    }

    // The refusals of the ownership transfer and what the client makes of them.
    void ownershipPhrases_data()
    {
        // `message` is the server's text and `clientCase` is what proctest::ownershipCase makes of
        // the reply. Having both in a row ties them together: rewording a message on the server
        // alone shows up here before it changes what the client understands.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("clientCase");
        QTest::newRow("by an admin") << "admin" << "only team owner can transfer ownership" << "notOwner";
        QTest::newRow("to a non-member") << "non-member" << "target is not a team member" << "targetNotMember";
        // An unknown team and a non-member have different texts but end in the same client case,
        // "targetNotMember". Only the refusal of a caller who is not the owner has a case of its
        // own.
        QTest::newRow("of an unknown team") << "unknown team" << "team not found" << "targetNotMember";
        QTest::newRow("to a removed member") << "removed" << "target is not a team member" << "targetNotMember";
    }

    // In three situations the owner makes the call, so that the refusal is about the target or the
    // team. In "by an admin" the target is a proper member, the caller, so that being no owner is
    // the only reason left.
    void ownershipPhrases()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        QFETCH(QString, clientCase);
        const QString team = makeTeam();
        QVERIFY(!team.isEmpty());
        Reply r;
        if (situation == "admin") {
            r = rpc("transfer_team_ownership", {{"p_team_id", team}, {"p_new_owner_id", upper(as("teamAdmin").id)}}, "teamAdmin");
        } else if (situation == "non-member") {
            r = rpc("transfer_team_ownership", {{"p_team_id", team}, {"p_new_owner_id", upper(as("stranger").id)}}, "teamOwner");
        } else if (situation == "unknown team") {
            r = rpc("transfer_team_ownership", {{"p_team_id", newUpperId()}, {"p_new_owner_id", upper(as("target").id)}}, "teamOwner");
        } else {
            // The removal itself has to succeed first. Were "target" still a member, the transfer
            // after it would be allowed and the row would test something else.
            QCOMPARE(rpc("remove_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("target").id)}}, "teamAdmin").status, 204);
            r = rpc("transfer_team_ownership", {{"p_team_id", team}, {"p_new_owner_id", upper(as("target").id)}}, "teamOwner");
        }
        QCOMPARE(r.json.value("message").toString(), message);
        QCOMPARE(proctest::ownershipCase(r), clientCase);
    }

    void createTeamAndDirectory()
    {
        // The name is stored trimmed; an empty one is refused.
        Reply r = rpc("create_team", {{"p_name", "  "}, {"p_default_permission", "viewer"}}, "stranger");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("team name must not be empty"));
        // Any value outside the known permissions is refused and repeated in the message, so
        // "boss" has to appear in the text.
        r = rpc("create_team", {{"p_name", "Crew"}, {"p_default_permission", "boss"}}, "stranger");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invalid permission: boss"));

        // The name is surrounded by a newline, blanks and a tab, which shows that trimming covers
        // more than the space character. The blank inside "Night Crew" has to stay.
        const QString team = makeTeam(QStringLiteral("\n Night Crew \t"));
        QVERIFY(!team.isEmpty());
        r = rpc("my_teams", {}, "teamMember");
        QCOMPARE(r.status, 200);
        // Stays empty when the team is not in the list, and the comparison of the keys below then
        // fails. There is no separate check for "not found".
        QJsonObject row;
        for (const QJsonValue &v : r.array)
            if (v.toObject().value("id").toString() == team.toLower())
                row = v.toObject();
        // The comparison is exact in both directions: a missing column fails, and so does an
        // additional one that would reach every member through my_teams.
        QCOMPARE(sortedKeys(row), (QStringList{"avatar_path", "created_at", "default_permission", "id", "name", "owner_id", "updated_at"}));
        QCOMPARE(row.value("name").toString(), QStringLiteral("Night Crew"));
        QCOMPARE(row.value("owner_id").toString(), as("teamOwner").id);
        QCOMPARE(row.value("default_permission").toString(), QStringLiteral("editor"));
        QVERIFY(row.value("avatar_path").isNull());
        r = rpc("my_teams", {}, "stranger");
        QVERIFY(!column(r.array, "id").contains(team.toLower()));

        // The directory: owner first, every key of the row, masked phones.
        r = m_api.servicePatch(QStringLiteral("/rest/v1/team_members?team_id=eq.%1&user_id=eq.%2").arg(team, as("target").id),
                               {{"display_name", "Kept name"}});
        QCOMPARE(r.status, 204);
        r = rpc("team_member_directory", {{"p_team_id", team}}, "teamMember");
        QCOMPARE(r.status, 200);
        // The order is part of the promise: owner, admin, then the members. The two plain members
        // share a role, and teamMember is expected before target, which agrees with the order of
        // joining and with their names Max and Tia.
        QCOMPARE(column(r.array, "user_id"),
                 (QStringList{as("teamOwner").id, as("teamAdmin").id, as("teamMember").id, as("target").id}));
        const QJsonObject owner = r.array.at(0).toObject();
        // A plain member makes this call, so the list is what any member learns about the others.
        // It holds "masked_phone" and no key with a full number; adding a column to the directory
        // has to be a deliberate change here too.
        QCOMPARE(sortedKeys(owner), (QStringList{"avatar_path", "created_at", "display_name", "email", "id", "masked_phone",
                                                 "role_label", "team_id", "team_role", "user_id"}));
        QCOMPARE(owner.value("team_role").toString(), QStringLiteral("owner"));
        QCOMPARE(owner.value("display_name").toString(), QStringLiteral("Olga"));
        QCOMPARE(owner.value("email").toString(), as("teamOwner").email.toLower());
        QVERIFY(owner.value("masked_phone").isNull());
        QCOMPARE(owner.value("team_id").toString(), team.toLower());
        QCOMPARE(r.array.at(3).toObject().value("display_name").toString(), QStringLiteral("Tia")); // the profile name wins
        QCOMPARE(r.array.at(3).toObject().value("role_label").toString(), QStringLiteral("other"));
    }

    // One new user goes through the accepted cases in turn: the member link, the same link again,
    // then an admin link. A second new user tries only links that must fail, so at the end that
    // user can be checked for having got in nowhere.
    void teamInviteByLink()
    {
        const QString team = makeTeam();
        QVERIFY(!team.isEmpty());
        const User joiner = m_api.signUp("team-joiner", "Joe");
        QVERIFY(joiner.isValid());

        Reply r = rpc("create_team_invite", {{"p_team_id", team}, {"p_team_role", "member"}, {"p_role_label", "other"},
                                             {"p_expires_at", QJsonValue::Null}}, "teamAdmin");
        QCOMPARE(r.status, 200);
        QCOMPARE(sortedKeys(r.array.at(0).toObject()), (QStringList{"expires_at", "role_label", "team_role", "token"}));
        const QString token = r.array.at(0).toObject().value("token").toString();
        // A token is exactly 32 lower-case hexadecimal digits. The anchors at both ends matter,
        // since without them a longer text containing such a run would pass.
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(token).hasMatch());

        // The blanks around the token stand for a carelessly copied one; it is accepted all the
        // same, so the server trims it before looking it up. The answer is the team's id, which
        // tells the client where the user has arrived.
        r = m_api.rpc("accept_team_invite", {{"p_token", "  " + token + " "}}, joiner.token);
        QCOMPARE(r.status, 200);
        QCOMPARE(scalarText(r), team.toLower());
        r = m_api.rpc("team_member_directory", {{"p_team_id", team}}, joiner.token);
        QCOMPARE(r.status, 200);
        QVERIFY(column(r.array, "user_id").contains(joiner.id));
        // Twice is harmless; an admin link raises a member, never lowers anyone.
        r = m_api.rpc("accept_team_invite", {{"p_token", token}}, joiner.token);
        QCOMPARE(r.status, 200);
        // Accepting twice must not add a second membership, so the rows are counted in the table
        // itself and not inferred from the status.
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/team_members?select=id&team_id=eq.%1&user_id=eq.%2")
                                       .arg(team, joiner.id)).size(), 1);
        // The crew role and the expiry are left out here, which shows that both parameters have
        // defaults. The calls before pass them explicitly.
        r = rpc("create_team_invite", {{"p_team_id", team}, {"p_team_role", "admin"}}, "teamOwner");
        const QString adminToken = r.array.at(0).toObject().value("token").toString();
        QCOMPARE(m_api.rpc("accept_team_invite", {{"p_token", adminToken}}, joiner.token).status, 200);
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/team_members?select=team_role&team_id=eq.%1&user_id=eq.%2")
                                       .arg(team, joiner.id)).at(0).toObject().value("team_role").toString(), QStringLiteral("admin"));
        // The owner follows the member link of their own team: the call succeeds, yet the role
        // stays "owner". Taking over the link's role here would leave the team without an owner
        // among its members.
        QCOMPARE(rpc("accept_team_invite", {{"p_token", token}}, "teamOwner").status, 200);
        QCOMPARE(roleOf(team, "teamOwner"), QStringLiteral("owner"));
        // "owner" is not a role a link gives.
        r = rpc("create_team_invite", {{"p_team_id", team}, {"p_team_role", "owner"}}, "teamOwner");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invalid team role: owner"));

        // Expired and revoked links are refused.
        const User late = m_api.signUp("team-late");
        // The link starts out valid for a day and the expiry is then moved to one second ago by a
        // direct write. This gives an expired link at once, without waiting for the time to pass.
        r = rpc("create_team_invite", {{"p_team_id", team}, {"p_team_role", "member"}, {"p_role_label", "other"},
                                       {"p_expires_at", isoTime(QDateTime::currentDateTimeUtc().addDays(1))}}, "teamOwner");
        const QString expiring = r.array.at(0).toObject().value("token").toString();
        QVERIFY(!r.array.at(0).toObject().value("expires_at").isNull());
        QCOMPARE(m_api.servicePatch(QStringLiteral("/rest/v1/team_invites?token=eq.") + expiring,
                                    {{"expires_at", isoTime(QDateTime::currentDateTimeUtc().addSecs(-1))}}).status, 204);
        r = m_api.rpc("accept_team_invite", {{"p_token", expiring}}, late.token);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invite has expired"));
        // This is the token that worked twice above, so the revocation alone explains the refusal
        // that follows. A revoked link keeps its row and only gets a time in revoked_at.
        QCOMPARE(m_api.servicePatch(QStringLiteral("/rest/v1/team_invites?token=eq.") + token,
                                    {{"revoked_at", isoTime(QDateTime::currentDateTimeUtc())}}).status, 204);
        r = m_api.rpc("accept_team_invite", {{"p_token", token}}, late.token);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invite has been revoked"));
        // An empty token is treated like any unknown one. The client has no case of its own for
        // it, so proctest::inviteCase answers "underlying".
        r = m_api.rpc("accept_team_invite", {{"p_token", ""}}, late.token);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invite not found"));
        QCOMPARE(proctest::inviteCase(r), QStringLiteral("underlying"));
        // After three refused attempts the user must still see nothing of the team. This checks
        // that no refusal came after a membership had already been written.
        r = m_api.rpc("my_teams", {}, late.token);
        QVERIFY(!column(r.array, "id").contains(team.toLower()));
    }

    // An admin creates a link that makes admins while the owner is making
    // them a member (that change's transaction held open here): the creation
    // waits for the demotion and is refused, so no link of theirs is left
    // active to take "admin" back with.
    void inviteDuringTheCreatorsDemotion()
    {
        const QString team = makeTeam(QStringLiteral("Demotion"));
        QVERIFY(!team.isEmpty());
        // The random ending makes the session name unique, so the wait below cannot match a psql
        // session of another test or of an earlier run. Eight characters of a new id are enough
        // for that.
        const QString session = QStringLiteral("kv-team-demotion-") + servertest::newId().left(8);
        QProcess demotion;
        // No user id is passed, since this is a plain update made as the database owner and not a
        // procedure that asks who is calling. The locks are the same: the updated row stays locked
        // until the commit.
        QVERIFY(openTransaction(demotion, session,
                                QStringLiteral("update public.team_members set team_role = 'member'"
                                               " where team_id = '%1' and user_id = '%2';\n")
                                    .arg(team.toLower(), as("teamAdmin").id)));
        // The demotion holds the admin's row (its update done, not committed).
        QVERIFY(idleInTransaction(session, QStringLiteral("update%")));

        // startRpc hands back the reply while the request is still under way; a call that waited
        // for the answer would hang, because the answer depends on the commit further down. The
        // order is fixed: hold the row, send the request, see it wait, commit, then collect the
        // answer.
        QNetworkReply *creating = m_api.startRpc(
            QStringLiteral("create_team_invite"),
            {{"p_team_id", team}, {"p_team_role", "admin"}, {"p_role_label", "other"}, {"p_expires_at", QJsonValue::Null}},
            as("teamAdmin").token);
        // It waits on the demotion's lock (without the lock it is done at once).
        QVERIFY(waitsForALock(QStringLiteral("query like '%create_team_invite%'"), creating));

        // The commit releases the row, and closing the write channel gives psql the end of its
        // input, so it exits. Only then can waitForFinished return; an exit code of 0 shows that
        // psql itself ended normally.
        demotion.write("commit;\n");
        demotion.closeWriteChannel();
        QVERIFY(demotion.waitForFinished(30000));
        QCOMPARE(demotion.exitCode(), 0);
        const Reply r = servertest::finish(creating);
        // The refusal proves that the caller's role was read after the wait. Had it been read
        // before, the procedure would still have seen "admin" and made the link.
        QVERIFY2(r.json.value("message").toString().contains(kIP), r.body.constData());
        // Counts the links in this team that teamAdmin created and that are not revoked. A link
        // made and then revoked would pass as well: what matters is that none can be used.
        const QJsonArray active = m_api.serviceRows(
            QStringLiteral("/rest/v1/team_invites?select=id&revoked_at=is.null&created_by=eq.%1&team_id=eq.%2")
                .arg(as("teamAdmin").id, team.toLower()));
        QCOMPARE(active.size(), 0);
        QCOMPARE(roleOf(team, "teamAdmin"), QStringLiteral("member"));
    }

    // A member leaves while the owner hands them the ownership (the
    // transfer's transaction held open here): the leave waits for the
    // transfer and is then refused, as for any owner; the team keeps its
    // owner's member row. Before, the leave removed that row and answered
    // success, and the team had an owner it did not list.
    void leaveDuringATransfer()
    {
        const QString team = makeTeam(QStringLiteral("Hand-over"));
        QVERIFY(!team.isEmpty());
        const QString session = QStringLiteral("kv-team-transfer-") + servertest::newId().left(8);
        QProcess transfer;
        // The transfer runs as the team owner's claims, because the procedure lets only the owner
        // through. Run without them, it would be refused and hold nothing for the leave to wait
        // on.
        QVERIFY(openTransaction(transfer, session,
                                QStringLiteral("select public.transfer_team_ownership('%1', '%2');\n")
                                    .arg(team.toLower(), as("target").id),
                                as("teamOwner").id));
        // The transfer is done and holds its rows (not committed).
        QVERIFY(idleInTransaction(session, QStringLiteral("%transfer_team_ownership%")));

        // At this moment the committed state still shows "target" as a plain member who may leave.
        // Only the transfer that is waiting to be committed makes them the owner.
        QNetworkReply *leaving = m_api.startRpc(QStringLiteral("leave_team"), {{"p_team_id", team}}, as("target").token);
        QVERIFY(waitsForALock(QStringLiteral("query like '%leave_team%'"), leaving));

        transfer.write("commit;\n");
        transfer.closeWriteChannel();
        QVERIFY(transfer.waitForFinished(30000));
        QCOMPARE(transfer.exitCode(), 0);
        const Reply r = servertest::finish(leaving);
        // The text and the status are the same as for an owner who tries to leave at any other
        // time, so the client needs no special handling for the overlap.
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("the team owner cannot leave the team"));
        QCOMPARE(r.status, 400);
        QCOMPARE(roleOf(team, "target"), QStringLiteral("owner"));
        QCOMPARE(roleOf(team, "teamOwner"), QStringLiteral("admin"));
        // The owner named in the team's row and the member row with the role "owner" must be the
        // same person. Both are read, since the two tables could disagree after a badly ordered
        // transfer and leave.
        const QJsonArray teamRow = m_api.serviceRows(QStringLiteral("/rest/v1/teams?select=owner_id&id=eq.") + team);
        QCOMPARE(teamRow.at(0).toObject().value("owner_id").toString(), as("target").id);
        const Reply directory = rpc("team_member_directory", {{"p_team_id", team}}, "teamMember");
        QCOMPARE(column(directory.array, "team_role").first(), QStringLiteral("owner"));
    }

    // Two admins change each other at the same moment: teamAdmin's change of
    // target is held open here while target changes teamAdmin, through the
    // procedure or straight over REST. target's change waits for the other
    // and then finds that target no longer manages the team, so the team
    // keeps one of its admins.
    void adminsChangingEachOther_data()
    {
        // `first` is SQL with two places, %1 for the team and %2 for target. `second` is either
        // the name of a procedure or an HTTP method for a direct write. The refusal follows from
        // what the first change made of target: a demoted one lacks the right, a removed one is no
        // member at all.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("targetAfter");
        QTest::newRow("demotion against demotion") << "update_team_member('%1', '%2', 'other', 'member')"
                                                   << "update_team_member" << kIP << "member";
        QTest::newRow("removal against removal") << "remove_team_member('%1', '%2')" << "remove_team_member" << kNTM << "";
        QTest::newRow("demotion against direct update") << "update_team_member('%1', '%2', 'other', 'member')"
                                                        << "PATCH" << kIP << "member";
        QTest::newRow("removal against direct delete") << "remove_team_member('%1', '%2')" << "DELETE" << kNTM << "";
    }

    void adminsChangingEachOther()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, refusal);
        QFETCH(QString, targetAfter);
        const QString team = makeTeam(QStringLiteral("Two admins"));
        QVERIFY(!team.isEmpty());
        // makeTeam adds target as a plain member, so target is raised first. Without this step the
        // second change would be refused for its lack of rights from the start, and the row would
        // pass without any overlap.
        QCOMPARE(rpc("update_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("target").id)}, {"p_role_label", "other"},
                                            {"p_team_role", "admin"}}, "teamOwner").status,
                 204);

        const QString session = QStringLiteral("kv-team-admins-") + servertest::newId().left(8);
        QProcess change;
        // The inner arg fills in the ids before the outer one adds the select around the call. The
        // result has the form: select public.remove_team_member('<team>', '<target>');
        QVERIFY(openTransaction(change, session,
                                QStringLiteral("select public.%1;\n").arg(first.arg(team.toLower(), as("target").id)),
                                as("teamAdmin").id));
        // One pattern serves both procedures, since "update_team_member(" and
        // "remove_team_member(" both contain it. In LIKE an underscore stands for any one
        // character, so it matches the real underscores too. The set_config statement sent before
        // does not match.
        QVERIFY(idleInTransaction(session, QStringLiteral("%_team_member(%")));

        // Addresses teamAdmin's member row, the object of the change going the other way. The two
        // direct writes share it; the procedures get the same person through p_user_id.
        const QString row = QStringLiteral("/rest/v1/team_members?team_id=eq.%1&user_id=eq.%2").arg(team.toLower(), as("teamAdmin").id);
        QNetworkReply *answering = nullptr;
        // All four ways use target's token, so the same person with the same rights acts each
        // time. The direct writes are here because a lock taken only inside the procedures would
        // leave the REST route unprotected against the same overlap.
        if (second == "PATCH")
            answering = m_api.send("PATCH", row, R"({"team_role":"member"})", as("target").token);
        else if (second == "DELETE")
            answering = m_api.send("DELETE", row, {}, as("target").token);
        else if (second == "update_team_member")
            answering = m_api.startRpc(second, {{"p_team_id", team}, {"p_user_id", upper(as("teamAdmin").id)},
                                                {"p_role_label", "other"}, {"p_team_role", "member"}},
                                       as("target").token);
        else
            answering = m_api.startRpc(second, {{"p_team_id", team}, {"p_user_id", upper(as("teamAdmin").id)}}, as("target").token);
        // The second change itself waits (another test's statement waiting
        // on a lock of its own would not do: the first change would then be
        // committed before the second reached the database).
        const QString waiting = second == "PATCH"    ? QStringLiteral("query like 'UPDATE %team_members%'")
                                : second == "DELETE" ? QStringLiteral("query like 'DELETE FROM %team_members%'")
                                                     : QStringLiteral("query like '%%1%'").arg(second);
        // The psql session is left out by its name, so that only the other side can satisfy the
        // condition. Passing both values to one arg call fills the places in a single pass, and
        // the percent signs of the LIKE patterns inside `waiting` come through unchanged.
        QVERIFY(waitsForALock(QStringLiteral("application_name <> '%1' and %2").arg(session, waiting), answering));

        change.write("commit;\n");
        change.closeWriteChannel();
        QVERIFY(change.waitForFinished(30000));
        // The message psql wrote is shown on failure, because the exit code alone would not say
        // why the held-open session broke off.
        QVERIFY2(change.exitCode() == 0, change.readAllStandardError().constData());
        const Reply r = servertest::finish(answering);
        QVERIFY2(r.json.value("message").toString() == refusal, r.body.constData());
        // This is the point of the test: teamAdmin keeps the role, since the change by target was
        // refused. If both changes had gone through, neither of the two would still be an admin.
        QCOMPARE(roleOf(team, "teamAdmin"), QStringLiteral("admin"));
        QCOMPARE(roleOf(team, "target"), targetAfter);
    }

    // A member accepts a team link while the owner takes them out of the
    // team (the removal's transaction held open here): the acceptance waits
    // for the removal and adds them again, with the link's role. Before, it
    // answered success on the state before the removal, which then went
    // through, and the person was not in the team.
    void acceptDuringTheRemoval_data()
    {
        QTest::addColumn<QString>("linkRole");
        QTest::newRow("member link") << QStringLiteral("member");
        QTest::newRow("admin link") << QStringLiteral("admin");
    }

    void acceptDuringTheRemoval()
    {
        QFETCH(QString, linkRole);
        const QString team = makeTeam(QStringLiteral("Comeback"));
        QVERIFY(!team.isEmpty());
        // The link is made before the removal begins, and by the owner, so neither its existence
        // nor its creator's rights are touched by the overlap.
        Reply r = rpc("create_team_invite", {{"p_team_id", team}, {"p_team_role", linkRole}, {"p_role_label", "other"},
                                             {"p_expires_at", QJsonValue::Null}}, "teamOwner");
        QCOMPARE(r.status, 200);
        const QString token = r.array.at(0).toObject().value("token").toString();
        QVERIFY(!token.isEmpty());

        const QString session = QStringLiteral("kv-team-removal-") + servertest::newId().left(8);
        QProcess removal;
        QVERIFY(openTransaction(removal, session,
                                QStringLiteral("select public.remove_team_member('%1', '%2');\n")
                                    .arg(team.toLower(), as("target").id),
                                as("teamOwner").id));
        // The removal is done and holds the row (not committed).
        QVERIFY(idleInTransaction(session, QStringLiteral("%remove_team_member%")));

        // "target" accepts while the committed state still shows them as a member. An acceptance
        // that trusted this state would find nothing to do; it has to wait and look again.
        QNetworkReply *accepting = m_api.startRpc(QStringLiteral("accept_team_invite"), {{"p_token", token}}, as("target").token);
        QVERIFY(waitsForALock(QStringLiteral("query like '%accept_team_invite%'"), accepting));

        removal.write("commit;\n");
        removal.closeWriteChannel();
        QVERIFY(removal.waitForFinished(30000));
        QCOMPARE(removal.exitCode(), 0);
        r = servertest::finish(accepting);
        QCOMPARE(r.status, 200);
        QCOMPARE(scalarText(r), team.toLower());
        // The role comes from the link, not from the membership that was just removed: with the
        // admin link a former plain member returns as an admin.
        QCOMPARE(roleOf(team, "target"), linkRole);
        // The directory is open to members only, as roleTable shows for a stranger. The 200
        // therefore confirms that the new membership also counts when rights are checked.
        const Reply directory = rpc("team_member_directory", {{"p_team_id", team}}, "target");
        QCOMPARE(directory.status, 200);
    }

    void dissolveDuringAMemberChange_data()
    {
        // `call` is a piece of SQL with %1 for the team and, where the procedure takes it, %2 for
        // target. The actor is the person whose claims it runs under: an admin for the first two,
        // target in person for the leave.
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("call");
        QTest::newRow("removal") << "teamAdmin" << "public.remove_team_member('%1', '%2')";
        QTest::newRow("role change") << "teamAdmin" << "public.update_team_member('%1', '%2', 'gaffer', 'admin')";
        QTest::newRow("leaving") << "target" << "public.leave_team('%1')";
    }

    // The owner dissolves the team while a change of target's member row is
    // under way (its transaction held open here, the rows locked as the
    // change locks them first: the caller's and target's, in user_id
    // order): the dissolving waits for the change, then
    // both succeed. Before, the dissolving held the team's row while the
    // change waited for it to mark the team as updated, and one of the two
    // failed with a deadlock.
    void dissolveDuringAMemberChange()
    {
        QFETCH(QString, actor);
        QFETCH(QString, call);
        const QString team = makeTeam(QStringLiteral("Wrap"));
        QVERIFY(!team.isEmpty());
        const QString session = QStringLiteral("kv-team-change-") + servertest::newId().left(8);
        QProcess change;
        // This only locks the rows; the change itself follows later in the same transaction. The
        // places are filled as %1 for the actor, %2 for the team and %3 for target. When target is
        // the actor, both ids are the same and a single row is locked.
        QVERIFY(openTransaction(change, session,
                                QStringLiteral("select 1 from public.team_members where team_id = '%2' and user_id in ('%1', '%3')"
                                               " order by user_id for update;\n")
                                    .arg(as(actor).id, team.toLower(), as("target").id),
                                as(actor).id));
        QVERIFY(idleInTransaction(session, QStringLiteral("%for update%")));

        // The dissolving is sent between the two halves of the change: after its row locks, before
        // its procedure runs. This is the interval in which the two could take their locks in
        // opposite order.
        QNetworkReply *dissolving = m_api.startRpc(QStringLiteral("delete_team"), {{"p_team_id", team}}, as("teamOwner").token);
        QVERIFY(waitsForALock(QStringLiteral("query like '%delete_team%'"), dissolving));

        // The ids are put in with replace() because "leave_team" has no %2. QString::arg with two
        // values would warn about the missing place, whereas replacing a text that does not occur
        // does nothing.
        QString statement = call;
        statement.replace(QStringLiteral("%1"), team.toLower()).replace(QStringLiteral("%2"), as("target").id);
        // The procedure runs in the transaction that already holds the locks and commits right
        // after. While it runs, the dissolving is still waiting, so a deadlock between the two
        // would show up as an error on one side or the other.
        change.write(QStringLiteral("select %1;\ncommit;\n").arg(statement).toUtf8());
        change.closeWriteChannel();
        QVERIFY(change.waitForFinished(30000));
        QVERIFY2(change.exitCode() == 0, change.readAllStandardError().constData());
        const Reply r = servertest::finish(dissolving);
        // The change has been committed by now, and the dissolving goes on from that new state. It
        // must succeed even though a member row it waited for may have been deleted or altered.
        QVERIFY2(r.status == 204, r.body.constData());
        // Neither the team nor any of its member rows may be left, including the row that the
        // other transaction changed a moment before.
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/teams?select=id&id=eq.") + team).size(), 0);
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/team_members?select=id&team_id=eq.") + team).size(), 0);
    }

    void membersAndRoles()
    {
        const QString team = makeTeam();
        QVERIFY(!team.isEmpty());
        // Adding an existing member again leaves their team role and crew
        // role as they are (an admin is not made a member, nor a member an
        // admin) and answers their row; the owner is not changed this way.
        const auto memberRow = [&](const char *role) {
            // Reads the row's id along with both roles, so that comparing two results shows a
            // replaced row as well as a changed one. A missing row gives an empty object, whose
            // values then do not match the expected ones.
            return m_api.serviceRows(QStringLiteral("/rest/v1/team_members?select=id,team_role,role_label&team_id=eq.%1&user_id=eq.%2")
                                         .arg(team, as(role).id))
                .at(0)
                .toObject();
        };
        // Gives teamAdmin a crew role other than the "other" that makeTeam sets. The two people
        // tested below then differ in both columns, and neither has the "director" that the
        // repeated calls ask for.
        Reply r = rpc("update_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("teamAdmin").id)},
                                             {"p_role_label", "gaffer"}, {"p_team_role", "admin"}}, "teamOwner");
        QCOMPARE(r.status, 204);
        for (const auto &[who, teamRole, roleLabel] : {std::tuple{"teamAdmin", "admin", "gaffer"}, {"target", "member", "other"}}) {
            const QJsonObject before = memberRow(who);
            QCOMPARE(before.value("team_role").toString(), QLatin1String(teamRole));
            QCOMPARE(before.value("role_label").toString(), QLatin1String(roleLabel));
            // Each of the two people is added again with both team roles, four calls in all.
            // Asking an admin to be a member covers the lowering, and asking a member to be an
            // admin covers the raising.
            for (const char *asked : {"member", "admin"}) {
                r = rpc("add_team_member", {{"p_team_id", team}, {"p_user_id", upper(as(who).id)}, {"p_role_label", "director"},
                                            {"p_team_role", asked}}, "teamAdmin");
                QCOMPARE(r.status, 200);
                // The answer is the id of the member row that already exists. The call thus
                // succeeds for the caller, while the row stays exactly as read before.
                QCOMPARE(scalarText(r), before.value("id").toString());
                QCOMPARE(memberRow(who), before);
            }
        }
        r = rpc("add_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("teamOwner").id)}, {"p_role_label", "other"},
                                    {"p_team_role", "member"}}, "teamAdmin");
        // The owner is protected on both routes, adding and updating. A change made here would
        // give the team an owner whose member row says something else; a transfer is the way to
        // change that role.
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("cannot change the team owner"));
        r = rpc("update_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("teamOwner").id)}, {"p_role_label", "other"},
                                       {"p_team_role", "member"}}, "teamAdmin");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("cannot change the team owner"));
        r = rpc("update_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("stranger").id)}, {"p_role_label", "other"},
                                       {"p_team_role", "member"}}, "teamAdmin");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("target is not a team member"));
        // The id is new and belongs to no account. Being an unknown user is reported differently
        // from being a known user outside the team, who is the "target is not a team member" of
        // the call before.
        r = rpc("add_team_member", {{"p_team_id", team}, {"p_user_id", newUpperId()}, {"p_role_label", "other"},
                                    {"p_team_role", "member"}}, "teamAdmin");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("user not found"));
        // Removing: not the owner; a member may remove themselves.
        r = rpc("remove_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("teamOwner").id)}}, "teamAdmin");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("cannot remove the team owner"));
        // roleTable shows that a plain member may not remove others. Removing oneself is the
        // exception, so the caller and the person removed are the same here.
        r = rpc("remove_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("teamMember").id)}}, "teamMember");
        QCOMPARE(r.status, 204);
        QCOMPARE(roleOf(team, "teamMember"), QString());
        // Removing someone who is already gone is an error and not a silent success, unlike adding
        // someone who is already there.
        r = rpc("remove_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("teamMember").id)}}, "teamAdmin");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("target is not a team member"));
    }

    // A project moves into a team and back; removing a member ends their
    // access through the team; transferring the ownership keeps the project's
    // owner; dissolving the team hands projects back to their owners.
    void projectsThroughTheTeam()
    {
        const QString team = makeTeam();
        QVERIFY(!team.isEmpty());
        const QString project = newUpperId();
        // The project belongs to "target", a plain member of the team. This keeps the project's
        // owner apart from the team's owner, so the checks below can tell which of the two a
        // change affects.
        Reply r = rpc("upsert_project", {{"p_id", project}, {"p_name", "Team film"}, {"p_type", "film"}, {"p_orientation", "cinema"},
                                         {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}}, "target");
        QCOMPARE(r.status, 200);
        // Asks my_projects with the role's own token, so it shows what that person can really
        // reach and not what the tables hold. The answer has ids in lower case, hence the
        // conversion.
        auto sees = [&](const QString &role) {
            return column(rpc("my_projects", {}, role).array, "id").contains(project.toLower());
        };
        QVERIFY(!sees("teamMember"));

        // Into the team: the whole team sees it with the default permission.
        r = rpc("set_project_team", {{"p_project_id", project}, {"p_team_id", team}, {"p_visibility", "team"}}, "target");
        QCOMPARE(r.status, 204);
        QVERIFY(sees("teamMember"));
        // The body is a JSON string, so the expected text includes the quotation marks. "editor"
        // is the default permission set by makeTeam; a team admin gets "admin" whatever that
        // default is.
        QCOMPARE(rpc("project_permission", {{"pid", project}}, "teamMember").body.trimmed(), QByteArray("\"editor\""));
        QCOMPARE(rpc("project_permission", {{"pid", project}}, "teamAdmin").body.trimmed(), QByteArray("\"admin\""));
        // A member removed from the team loses it.
        r = rpc("remove_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("teamMember").id)}}, "teamAdmin");
        QCOMPARE(r.status, 204);
        QVERIFY(!sees("teamMember"));

        // Out again (by a team admin): back in the owner's personal workspace.
        r = rpc("set_project_team", {{"p_project_id", project}, {"p_team_id", QJsonValue::Null}, {"p_visibility", "team"}}, "teamAdmin");
        QCOMPARE(r.status, 204);
        // The admin who moved the project out loses sight of it, because their access came only
        // through the team. Its owner keeps it.
        QVERIFY(!sees("teamAdmin"));
        QVERIFY(sees("target"));
        // The project goes back into the team so that the transfer and the dissolving below have a
        // project to act on.
        r = rpc("set_project_team", {{"p_project_id", project}, {"p_team_id", team}, {"p_visibility", "team"}}, "target");
        QCOMPARE(r.status, 204);

        // Ownership transfer: the new owner leads the team; the old one stays as admin.
        r = rpc("transfer_team_ownership", {{"p_team_id", team}, {"p_new_owner_id", upper(as("teamAdmin").id)}}, "teamOwner");
        QCOMPARE(r.status, 204);
        r = rpc("my_teams", {}, "teamOwner");
        QJsonObject row;
        for (const QJsonValue &v : r.array)
            if (v.toObject().value("id").toString() == team.toLower())
                row = v.toObject();
        QCOMPARE(row.value("owner_id").toString(), as("teamAdmin").id);
        r = rpc("team_member_directory", {{"p_team_id", team}}, "teamOwner");
        QCOMPARE(r.array.at(0).toObject().value("user_id").toString(), as("teamAdmin").id);
        QCOMPARE(r.array.at(0).toObject().value("team_role").toString(), QStringLiteral("owner"));
        QCOMPARE(roleOf(team, "teamOwner"), QStringLiteral("admin"));
        // A transfer changes who owns the team and nothing about who owns its projects: this one
        // still belongs to "target", although the team is now led by teamAdmin.
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=owner_id&id=eq.") + project)
                     .at(0).toObject().value("owner_id").toString(), as("target").id);
        // The former owner is an admin now and gets the refusal meant for admins. They cannot take
        // the team back on their own.
        r = rpc("transfer_team_ownership", {{"p_team_id", team}, {"p_new_owner_id", upper(as("teamOwner").id)}}, "teamOwner");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("only team owner can transfer ownership"));
        // Transferring to oneself changes nothing.
        r = rpc("transfer_team_ownership", {{"p_team_id", team}, {"p_new_owner_id", upper(as("teamAdmin").id)}}, "teamAdmin");
        QCOMPARE(r.status, 204);
        // The former owner may leave now; the new one may not.
        QCOMPARE(rpc("leave_team", {{"p_team_id", team}}, "teamOwner").status, 204);
        QCOMPARE(rpc("leave_team", {{"p_team_id", team}}, "teamAdmin").json.value("message").toString(),
                 QStringLiteral("the team owner cannot leave the team"));

        // Dissolving: the project returns to its owner, visible as before.
        r = rpc("set_project_team", {{"p_project_id", project}, {"p_team_id", team}, {"p_visibility", "private"}}, "target");
        // The project is made private just before the team is dissolved. The "team" found
        // afterwards is then a real reset and not simply the value it had all along.
        QCOMPARE(r.status, 204);
        r = rpc("delete_team", {{"p_team_id", team}}, "teamAdmin");
        QCOMPARE(r.status, 204);
        const QJsonObject after = m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=team_id,visibility&id=eq.") + project)
                                      .at(0).toObject();
        QVERIFY(after.value("team_id").isNull());
        QCOMPARE(after.value("visibility").toString(), QStringLiteral("team"));
        QVERIFY(sees("target"));
        // The team is gone, so even its last owner hears "team not found". A second dissolving is
        // reported and not taken as done.
        r = rpc("delete_team", {{"p_team_id", team}}, "teamAdmin");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("team not found"));
    }

    // Out of the team, out of its projects: the memberships "target" held in
    // the team's projects go with the team membership (however it ends);
    // their own team project and a project outside the team stay. A team
    // dissolved as a whole leaves the members of its projects in place.
    void leaversLoseTheTeamsProjects_data()
    {
        // `keepsTeamProject` states whether target's memberships in the team's projects outlive
        // the team membership. It is true only for the dissolved team, where nobody was sent away
        // and the projects themselves leave the team.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("keepsTeamProject");
        QTest::newRow("removed by an admin") << "remove_team_member" << false;
        QTest::newRow("removed by a direct write") << "direct delete" << false;
        QTest::newRow("left the team") << "leave_team" << false;
        QTest::newRow("team dissolved") << "delete_team" << true;
    }

    void leaversLoseTheTeamsProjects()
    {
        QFETCH(QString, how);
        QFETCH(bool, keepsTeamProject);
        const QString team = makeTeam();
        QVERIFY(!team.isEmpty());
        // Makes a project for `owner` and, unless teamId is null, moves it into that team with the
        // given visibility; for a null team the visibility is not used. An empty id reports
        // failure, because the test macros cannot be used in a lambda that returns a value.
        auto newProject = [&](const QString &owner, const QJsonValue &teamId, const QString &visibility) {
            const QString id = newUpperId();
            Reply r = rpc("upsert_project", {{"p_id", id}, {"p_name", "Film"}, {"p_type", "film"}, {"p_orientation", "cinema"},
                                             {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}}, owner);
            if (r.status != 200)
                return QString();
            if (!teamId.isNull()) {
                r = rpc("set_project_team", {{"p_project_id", id}, {"p_team_id", teamId}, {"p_visibility", visibility}}, owner);
                if (r.status != 204)
                    return QString();
            }
            return id;
        };
        auto addTarget = [&](const QString &project, const QString &permission) {
            return rpc("add_project_member", {{"p_project_id", project}, {"p_user_id", upper(as("target").id)},
                                              {"p_permission", permission}}, "teamOwner").status == 200;
        };
        // Four projects cover the cases: a private and a visible one in the team, one of the same
        // owner outside it, and one in the team that belongs to target. Target becomes a direct
        // member of the first three, so access to them does not rest on the team alone.
        const QString restricted = newProject("teamOwner", team, "private");
        const QString open = newProject("teamOwner", team, "team");
        const QString outside = newProject("teamOwner", QJsonValue::Null, "team");
        const QString own = newProject("target", team, "team");
        QVERIFY(!restricted.isEmpty() && !open.isEmpty() && !outside.isEmpty() && !own.isEmpty());
        QVERIFY(addTarget(restricted, "editor"));
        QVERIFY(addTarget(open, "viewer"));
        QVERIFY(addTarget(outside, "viewer"));
        // A link "target" made while managing the restricted project.
        QCOMPARE(rpc("update_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("target").id)}, {"p_role_label", "other"},
                                            {"p_team_role", "admin"}}, "teamOwner").status, 204);
        // As a project member target is only an editor here. The right to make the link comes from
        // being a team admin, so the link has to lose its force when that role ends.
        Reply r = rpc("create_project_invite", {{"p_project_id", restricted}, {"p_permission", "viewer"}}, "target");
        QCOMPARE(r.status, 200);
        const QString link = r.array.at(0).toObject().value("token").toString();

        // Four ways to end one membership. The direct delete goes through REST as an admin, which
        // shows that the clearing up does not depend on one of the procedures being called.
        if (how == "remove_team_member")
            r = rpc(how, {{"p_team_id", team}, {"p_user_id", upper(as("target").id)}}, "teamAdmin");
        else if (how == "direct delete")
            r = m_api.call("DELETE", QStringLiteral("/rest/v1/team_members?team_id=eq.%1&user_id=eq.%2").arg(team, as("target").id),
                           {}, as("teamAdmin").token);
        else if (how == "leave_team")
            r = rpc(how, {{"p_team_id", team}}, "target");
        else
            r = rpc(how, {{"p_team_id", team}}, "teamOwner");
        QVERIFY2(r.status == 204, r.body.constData());
        QCOMPARE(roleOf(team, "target"), QString());

        // Looks for the membership row itself. Together with `seen`, the projects target is
        // offered, it catches both a row left behind without access and access left behind without
        // a row.
        auto member = [&](const QString &project) {
            return !m_api.serviceRows(QStringLiteral("/rest/v1/memberships?select=id&project_id=eq.%1&user_id=eq.%2")
                                          .arg(project, as("target").id)).isEmpty();
        };
        const QStringList seen = column(rpc("my_projects", {}, "target").array, "id");
        QCOMPARE(member(restricted), keepsTeamProject);
        QCOMPARE(member(open), keepsTeamProject);
        QCOMPARE(seen.contains(restricted.toLower()), keepsTeamProject);
        QCOMPARE(seen.contains(open.toLower()), keepsTeamProject);
        // "editor" is the permission given directly through addTarget. Once that membership is
        // gone the procedure answers null, which arrives as the bare word without quotation marks.
        QCOMPARE(rpc("project_permission", {{"pid", restricted}}, "target").body.trimmed(),
                 keepsTeamProject ? QByteArray("\"editor\"") : QByteArray("null"));
        // The project outside the team has the same owner and the same kind of membership as the
        // two inside. Its staying shows that only projects of this team are cleared.
        QVERIFY(member(outside));
        QVERIFY(seen.contains(outside.toLower()));
        // Target owns this project, although it lies in the team. Taking away the membership here
        // would shut an owner out of their own project.
        QVERIFY(member(own));
        QVERIFY(seen.contains(own.toLower()));
        QCOMPARE(m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=owner_id&id=eq.") + own)
                     .at(0).toObject().value("owner_id").toString(), as("target").id);
        // The link made as a team admin no longer lets anyone in.
        const User guest = m_api.signUp("team-guest");
        // The guest is new and was never in the team, so the link is their only way in. The same
        // answer is expected in all four rows, also when the whole team was dissolved.
        QCOMPARE(m_api.rpc("accept_project_invite", {{"p_token", link}}, guest.token).json.value("message").toString(),
                 QStringLiteral("invite has been revoked"));
    }

    // A visibility switch names the team the switching screen shows the
    // project in. Sent as such ("p_visibility_only") it changes the
    // visibility of a project still in that team and nothing else: a
    // project taken out of the team (or moved elsewhere) meanwhile stays
    // where it is. A call without the key still moves, as before.
    void visibilitySwitchKeepsTheTeam_data()
    {
        QTest::addColumn<QString>("meanwhile"); // "", "taken out", "moved"
        QTest::addColumn<bool>("namesTheTeam");  // else p_team_id is null
        QTest::addColumn<bool>("visibilityOnly");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("teamAfter"); // "team", "none", "other"
        QTest::addColumn<QString>("visibilityAfter");
        const QString kNotIn = QStringLiteral("project is not in this team");
        QTest::newRow("still in the team") << "" << true << true << QString() << "team" << "private";
        QTest::newRow("taken out by a team admin") << "taken out" << true << true << kNotIn << "none" << "team";
        QTest::newRow("moved to another team") << "moved" << true << true << kNotIn << "other" << "team";
        // With the key set but no team named, there is nothing to compare the project's team with.
        // The call is refused, and must not be read as a wish to take the project out of the team.
        QTest::newRow("no team named") << "" << false << true << kNotIn << "team" << "team";
        // Without the key the same request is an ordinary move: the project was taken out, and the
        // call puts it back into the named team as "private". Compare the second row, where the
        // key turns this into a refusal.
        QTest::newRow("older caller: a move") << "taken out" << true << false << QString() << "team" << "private";
    }

    // The project starts in the first team with the visibility "team", and the request asks for
    // "private". A refusal must therefore leave "team" behind, which tells an ignored request from
    // one carried out halfway.
    void visibilitySwitchKeepsTheTeam()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, namesTheTeam);
        QFETCH(bool, visibilityOnly);
        QFETCH(QString, refusal);
        const QString team = makeTeam();
        const QString other = makeTeam(QStringLiteral("Second crew"));
        QVERIFY(!team.isEmpty() && !other.isEmpty());
        const QString project = newUpperId();
        QCOMPARE(rpc("upsert_project", {{"p_id", project}, {"p_name", "Film"}, {"p_type", "film"}, {"p_orientation", "cinema"},
                                        {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}}, "target").status, 200);
        QCOMPARE(rpc("set_project_team", {{"p_project_id", project}, {"p_team_id", team}, {"p_visibility", "team"}}, "target").status,
                 204);
        if (meanwhile == "taken out")
            QCOMPARE(rpc("set_project_team", {{"p_project_id", project}, {"p_team_id", QJsonValue::Null}, {"p_visibility", "team"}},
                         "teamAdmin").status, 204);
        else if (meanwhile == "moved")
            QCOMPARE(rpc("set_project_team", {{"p_project_id", project}, {"p_team_id", other}, {"p_visibility", "team"}}, "target")
                         .status, 204);

        // An absent team is sent as an explicit null, so the parameter is present in every row.
        // Only the marker for a visibility switch is added or left out.
        QJsonObject params{{"p_project_id", project},
                           {"p_team_id", namesTheTeam ? QJsonValue(team) : QJsonValue(QJsonValue::Null)},
                           {"p_visibility", "private"}};
        // The key is left out and not sent as false, because callers that do not know it do not
        // send it at all.
        if (visibilityOnly)
            params.insert("p_visibility_only", true);
        const Reply r = rpc("set_project_team", params, "target");
        if (refusal.isEmpty()) {
            QVERIFY2(r.status == 204, r.body.constData());
        } else {
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json.value("message").toString(), refusal);
        }
        const QJsonObject row = m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=team_id,visibility&id=eq.") + project)
                                    .at(0).toObject();
        // Null stands for a project outside any team and is compared as a JSON value, so a null
        // from the server differs from an empty text. The visibility is compared through QTEST,
        // which fetches its expected value from the column by name.
        QFETCH(QString, teamAfter);
        const QJsonValue expectedTeam = teamAfter == "team"    ? QJsonValue(team.toLower())
                                        : teamAfter == "other" ? QJsonValue(other.toLower())
                                                               : QJsonValue(QJsonValue::Null);
        QCOMPARE(row.value("team_id"), expectedTeam);
        QTEST(row.value("visibility").toString(), "visibilityAfter");
    }

    // However a team ends, its projects return to their owners visible as
    // any project outside a team: a restricted one is "private" no more.
    void endedTeamReleasesItsProjects_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("dissolved") << "delete_team";
        QTest::newRow("its owner's account deleted") << "delete_my_account";
    }

    void endedTeamReleasesItsProjects()
    {
        QFETCH(QString, how);
        // The owner is signed up for this test alone, because one of the rows deletes the account.
        // Using a shared user would take them away from the tests that run later.
        const User owner = m_api.signUp(QStringLiteral("team-ender"));
        QVERIFY(owner.isValid());
        Reply r = m_api.rpc("create_team", {{"p_name", "Short-lived"}, {"p_default_permission", "viewer"}}, owner.token);
        QCOMPARE(r.status, 200);
        const QString team = upper(scalarText(r));
        r = m_api.rpc("add_team_member", {{"p_team_id", team}, {"p_user_id", upper(as("target").id)}, {"p_role_label", "other"},
                                          {"p_team_role", "member"}}, owner.token);
        QCOMPARE(r.status, 200);
        const QString project = newUpperId();
        QCOMPARE(rpc("upsert_project", {{"p_id", project}, {"p_name", "Film"}, {"p_type", "film"}, {"p_orientation", "cinema"},
                                        {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}}, "target").status, 200);
        // The project belongs to "target" and not to the person whose team ends. It therefore has
        // an owner to return to even when the team owner's account is deleted.
        QCOMPARE(rpc("set_project_team", {{"p_project_id", project}, {"p_team_id", team}, {"p_visibility", "private"}}, "target")
                     .status, 204);

        // Only the dissolving names the team; deleting the account takes no parameters and has to
        // find the teams of the caller by itself.
        r = how == "delete_team" ? m_api.rpc(how, {{"p_team_id", team}}, owner.token) : m_api.rpc(how, {}, owner.token);
        QVERIFY2(r.status == 204, r.body.constData());
        QVERIFY(m_api.serviceRows(QStringLiteral("/rest/v1/teams?select=id&id=eq.") + team).isEmpty());
        const QJsonObject row = m_api.serviceRows(QStringLiteral("/rest/v1/projects?select=team_id,visibility&id=eq.") + project)
                                    .at(0).toObject();
        QVERIFY(row.value("team_id").isNull());
        QCOMPARE(row.value("visibility").toString(), QStringLiteral("team"));
    }

    // Project admins are named by the project's owner alone: no way of
    // writing a team's default permission makes it "admin" (which would make
    // every member an admin of every team project they see).
    void defaultPermissionIsNeverAdmin_data()
    {
        // The rows cover creating and changing a team, each through a procedure and through a
        // direct write, and the change by both roles allowed to make it. `role` is who tries; a
        // stranger to the test team can still create teams.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("role");
        QTest::newRow("create_team") << "create_team" << "stranger";
        QTest::newRow("update_team by the owner") << "update_team" << "teamOwner";
        QTest::newRow("update_team by an admin") << "update_team" << "teamAdmin";
        QTest::newRow("direct update by an admin") << "PATCH" << "teamAdmin";
        QTest::newRow("direct insert") << "POST" << "stranger";
    }

    void defaultPermissionIsNeverAdmin()
    {
        QFETCH(QString, how);
        QFETCH(QString, role);
        const QString team = makeTeam();
        QVERIFY(!team.isEmpty());
        const QString project = newUpperId();
        // A project open to the whole team makes the default permission visible in use: what
        // teamMember may do in it is read at the end of the refused attempts.
        QCOMPARE(rpc("upsert_project", {{"p_id", project}, {"p_name", "Film"}, {"p_type", "film"}, {"p_orientation", "cinema"},
                                        {"p_client", ""}, {"p_shooting_date", QJsonValue::Null}}, "target").status, 200);
        QCOMPARE(rpc("set_project_team", {{"p_project_id", project}, {"p_team_id", team}, {"p_visibility", "team"}}, "target").status,
                 204);
        const QByteArray before = snapshot(team);
        // Only the direct insert uses this id. Choosing it beforehand lets the test look for the
        // team afterwards although the refused request returns no row.
        const QString created = newUpperId();
        Reply r;
        // The values apart from the permission are all acceptable, and update_team even keeps the
        // name "Crew". The permission is then the only reason for a refusal and the only
        // difference a snapshot could show.
        if (how == "create_team")
            r = rpc(how, {{"p_name", "Admins all"}, {"p_default_permission", "admin"}}, role);
        else if (how == "update_team")
            r = rpc(how, {{"p_team_id", team}, {"p_name", "Crew"}, {"p_default_permission", "admin"}}, role);
        else if (how == "PATCH")
            r = m_api.callJson("PATCH", QStringLiteral("/rest/v1/teams?id=eq.") + team, QJsonObject{{"default_permission", "admin"}},
                               as(role).token);
        else
            r = m_api.callJson("POST", QStringLiteral("/rest/v1/teams"),
                               QJsonObject{{"id", created}, {"name", "Admins all"}, {"owner_id", as(role).id},
                                           {"default_permission", "admin"}}, as(role).token);
        // All five ways must give the same status and the same text. The rule therefore holds for
        // a direct write as it does for the procedures.
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("a team gives its members at most the editor permission"));
        QCOMPARE(snapshot(team), before);
        QVERIFY(m_api.serviceRows(QStringLiteral("/rest/v1/teams?select=id&id=eq.") + created).isEmpty());
        QCOMPARE(rpc("project_permission", {{"pid", project}}, "teamMember").body.trimmed(), QByteArray("\"editor\""));

        // A team that has it from before keeps it while its settings are saved
        // as they are; it may be lowered, not raised again.
        QCOMPARE(m_api.servicePatch(QStringLiteral("/rest/v1/teams?id=eq.") + team, {{"default_permission", "admin"}}).status, 204);
        // The three calls differ only in the permission. Admin to admin passes and saves the new
        // name, admin to editor passes, and editor back to admin is refused: what counts is the
        // value stored at the time of the call.
        r = rpc("update_team", {{"p_team_id", team}, {"p_name", "Renamed"}, {"p_default_permission", "admin"}}, "teamOwner");
        QCOMPARE(r.status, 204);
        r = rpc("update_team", {{"p_team_id", team}, {"p_name", "Renamed"}, {"p_default_permission", "editor"}}, "teamOwner");
        QCOMPARE(r.status, 204);
        r = rpc("update_team", {{"p_team_id", team}, {"p_name", "Renamed"}, {"p_default_permission", "admin"}}, "teamOwner");
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("a team gives its members at most the editor permission"));
    }

    void teamPictures()
    {
        const QString team = makeTeam();
        QVERIFY(!team.isEmpty());
        // Owner and admins write under teams/<team id>/; members and strangers do not.
        const QString byOwner = avatarKey(team);
        // Two different keys for one team, since avatarKey adds a new id each time. The first
        // becomes the shown picture, the second is never shown and is later removed by hand.
        const QString byAdmin = avatarKey(team);
        QCOMPARE(upload(byOwner, "teamOwner").status, 200);
        QCOMPARE(upload(byAdmin, "teamAdmin").status, 200);
        // Each attempt uses a new key, so the refusal is about creating an object in the folder
        // and not about replacing one that someone else has uploaded.
        for (const char *role : {"teamMember", "stranger"}) {
            const Reply refused = upload(avatarKey(team), QString::fromLatin1(role));
            QCOMPARE(refused.status, 400); // storage answers 400 with the status in the body
            QCOMPARE(refused.json.value("statusCode").toString(), QStringLiteral("403"));
            QCOMPARE(refused.json.value("code").toString(), QStringLiteral("AccessDenied"));
        }
        // Nor under the folder of a team they do not manage.
        QCOMPARE(upload(avatarKey(newUpperId()), "teamOwner").json.value("statusCode").toString(), QStringLiteral("403"));
        QCOMPARE(upload(byOwner, "teamAdmin").status, 200); // overwriting is allowed

        // Counts the objects in the team's folder. The listing uses the service key, so the number
        // does not depend on what a role may see, and the limit of 100 is far above what this test
        // uploads.
        auto listed = [&] {
            return m_api.callJson("POST", QStringLiteral("/storage/v1/object/list/avatars"),
                                  QJsonObject{{"prefix", "teams/" + team.toLower()}, {"limit", 100}, {"offset", 0}},
                                  m_api.serviceKey()).array.size();
        };
        // Four uploads succeeded or were tried by managers and members, but two objects remain:
        // overwriting added none, and the refused attempts left nothing behind.
        QCOMPARE(listed(), 2);

        // The team row takes a path in its own folder only.
        Reply r = rpc("update_team", {{"p_team_id", team}, {"p_name", " Crew "}, {"p_default_permission", "viewer"},
                                      {"p_avatar_path", byOwner}}, "teamAdmin");
        QCOMPARE(r.status, 204);
        auto avatar = [&] {
            return m_api.serviceRows(QStringLiteral("/rest/v1/teams?select=avatar_path,name&id=eq.") + team).at(0).toObject();
        };
        QCOMPARE(avatar().value("avatar_path").toString(), byOwner);
        QCOMPARE(avatar().value("name").toString(), QStringLiteral("Crew"));
        // Three paths that do not belong to the team: one in a user's folder, one in another
        // team's folder, and one that begins in the team's own folder but leaves it again through
        // "..". The last shows that comparing the beginning of the path is not enough.
        for (const QString &bad : {as("stranger").id + "/avatar.jpg", QStringLiteral("teams/%1/x.jpg").arg(servertest::newId()),
                                   QStringLiteral("teams/%1/../x.jpg").arg(team.toLower())}) {
            r = rpc("update_team", {{"p_team_id", team}, {"p_name", "Crew"}, {"p_default_permission", "viewer"},
                                    {"p_avatar_path", bad}}, "teamOwner");
            QCOMPARE(r.json.value("message").toString(), QStringLiteral("invalid avatar path"));
        }
        // Without a path the picture stays; an empty path clears it.
        r = rpc("update_team", {{"p_team_id", team}, {"p_name", "Crew"}, {"p_default_permission", "viewer"}}, "teamOwner");
        // Leaving the parameter out and sending an empty text mean different things, so a caller
        // who only renames a team does not lose its picture.
        QCOMPARE(avatar().value("avatar_path").toString(), byOwner);
        r = rpc("update_team", {{"p_team_id", team}, {"p_name", "Crew"}, {"p_default_permission", "viewer"}, {"p_avatar_path", ""}},
                "teamOwner");
        QCOMPARE(r.status, 204);
        QVERIFY(avatar().value("avatar_path").isNull());
        // The picture the team no longer shows went with the change.
        QCOMPARE(listed(), 1);

        // Removing: a member removes nothing; an admin removes the old picture.
        r = removeObjects({byAdmin}, "teamMember");
        // Storage answers 200 even though nothing was removed; the empty list is what shows the
        // refusal.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 0);
        r = removeObjects({byAdmin}, "teamAdmin");
        // One entry means that the object was removed. This picture was never the one shown in the
        // team's row, so removing it needs no change there.
        QCOMPARE(r.array.size(), 1);
        QCOMPARE(listed(), 0);
        // Dissolving the team takes its pictures along.
        QCOMPARE(upload(byOwner, "teamOwner").status, 200);
        // The folder was empty and holds exactly one object again. The count of 0 after the
        // dissolving is then the work of delete_team.
        QCOMPARE(listed(), 1);
        QCOMPARE(rpc("delete_team", {{"p_team_id", team}}, "teamOwner").status, 204);
        QCOMPARE(listed(), 0);
    }
};

// Provides the main function that runs the slots. The .moc file has to be included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestTeamProcedures)
#include "tst_team_procedures.moc"
