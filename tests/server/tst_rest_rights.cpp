// Columns that decide rights (owner, team, project of a row, the owner's own
// rows) do not change through ordinary REST updates, whatever the caller's
// level; updates that keep their values, and the service key, still work.
// The shot rules by the way a caller reaches the project (owner, membership
// of each permission, a team, nothing): what each may read, add, edit and
// remove.
// KORVANA_TEST_NEEDS_BACKEND

#include "ServerTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QTest>

namespace {

using servertest::Headers;
using servertest::newId;
using servertest::Reply;

// One signed-up account. The token makes a request act as this user, the id is what goes into
// columns such as owner_id and user_id. signUp() fills both by position, so the order of the
// fields matters.
struct User
{
    QByteArray token;
    QString id;
};

} // namespace

// Each slot builds its own projects and teams through the REST paths, tries a change with one
// user's token, and then looks at the stored row with the service key, which also shows what the
// caller could not see. The three accounts from initTestCase() are shared, so rights must be
// granted per project or team and not expected from an earlier slot. Refusals come in two forms
// that need different checks: an error, tested by checkRefused(), or a success that touched no
// row, which shows in the returned rows or in row().
class TestRestRights : public QObject
{
    Q_OBJECT

private:
    QNetworkAccessManager m_net;
    servertest::Fixture m_fx;
    User m_owner, m_other, m_third;

    // Sends one request and returns its finished reply. The body may be an object or an array;
    // anything else, such as the null value that {} stands for, is sent as an empty payload
    // without a content type. An empty bearer leaves the Authorization header out.
    Reply call(const QByteArray &method, const QString &path, const QJsonValue &body, const QByteArray &bearer,
               const Headers &headers = {})
    {
        QNetworkRequest req(QUrl(m_fx.api + path));
        req.setRawHeader("apikey", m_fx.anon);
        if (!bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + bearer);
        QByteArray payload;
        if (body.isObject())
            payload = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        else if (body.isArray())
            payload = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
        if (!payload.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Set last, so a header given by the caller replaces one of the same name.
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        return servertest::finish(m_net.sendCustomRequest(req, method, payload));
    }

    // Signs up a new account under a random address, so repeated runs do not meet an old one. If
    // the session holds no token or id, the fields are empty strings.
    User signUp(const QString &tag)
    {
        const QString email = QStringLiteral("%1-%2@example.com").arg(tag, newId().left(8));
        const QJsonObject session = servertest::signUpByMailbox(
            email, m_fx.service,
            [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                // An empty object becomes a null value, so that call() sends no body for it and
                // not "{}".
                return call(method, path, body.isEmpty() ? QJsonValue() : QJsonValue(body), bearer);
            });
        return {session.value("access_token").toString().toLatin1(), session.value("user").toObject().value("id").toString()};
    }

    // The id is chosen here and sent along, so the reply need not return the row. An empty string
    // means the insert was not answered with 201.
    QString createProject(const User &owner, const QString &name)
    {
        const QString id = newId();
        const Reply r = call("POST", QStringLiteral("/rest/v1/projects"), QJsonObject{{"id", id}, {"name", name}}, owner.token);
        return r.status == 201 ? id : QString();
    }

    // The database gives the id, so the new row is asked back and read as the first element of the
    // returned array. Gives an empty string on failure.
    QString createTeam(const User &owner, const QString &name)
    {
        const Reply r = call("POST", QStringLiteral("/rest/v1/teams?select=id"), QJsonObject{{"name", name}}, owner.token,
                             {{"Prefer", "return=representation"}});
        return r.status == 201 ? r.array.at(0).toObject().value("id").toString() : QString();
    }

    // Adds the membership with the token of admin, who may be any user: a caller without the right
    // to do so simply gets false.
    bool addMember(const User &admin, const QString &project, const User &member, const QString &permission)
    {
        return call("POST", QStringLiteral("/rest/v1/memberships"),
                    QJsonObject{{"project_id", project}, {"user_id", member.id}, {"permission", permission}}, admin.token)
                   .status
            == 201;
    }

    // Returns the id given by the database, or an empty string if the shot was not created.
    QString addShot(const User &u, const QString &project, const QString &number)
    {
        const Reply r = call("POST", QStringLiteral("/rest/v1/shots?select=id"),
                             QJsonObject{{"project_id", project}, {"shot_number", number}}, u.token,
                             {{"Prefer", "return=representation"}});
        return r.status == 201 ? r.array.at(0).toObject().value("id").toString() : QString();
    }

    // Reads with the service key, so the answer does not depend on what the tested caller may see.
    // For a row that is gone, at(0) on the empty array is undefined and becomes an empty object.
    QJsonObject row(const QString &table, const QString &id)
    {
        const Reply r = call("GET", QStringLiteral("/rest/v1/%1?id=eq.%2").arg(table, id), {}, m_fx.service);
        return r.array.at(0).toObject();
    }

    // Expects an error that names the rule: 42501 is PostgreSQL's code for insufficient privilege,
    // and the text in what tells this refusal from one for another reason. A failed check here
    // marks the test as failed but returns from this helper alone, so the calling slot goes on.
    static void checkRefused(const Reply &r, const QString &what)
    {
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("42501"));
        QVERIFY2(r.json.value("message").toString().contains(what), r.body.constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_fx = servertest::fixture();
        if (m_fx.isEmpty())
            QSKIP("no backend fixture");
        m_owner = signUp(QStringLiteral("rights-owner"));
        m_other = signUp(QStringLiteral("rights-other"));
        m_third = signUp(QStringLiteral("rights-third"));
        // If this fails, none of the other slots runs.
        QVERIFY(!m_owner.token.isEmpty() && !m_other.token.isEmpty() && !m_third.token.isEmpty());
    }

    // The names are sent as the membership's permission, so they must be values the backend knows.
    void projectOwnerStays_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::newRow("editor") << QStringLiteral("editor");
        QTest::newRow("admin") << QStringLiteral("admin");
    }

    void projectOwnerStays()
    {
        QFETCH(QString, permission);
        const QString project = createProject(m_owner, QStringLiteral("Owned ") + permission);
        QVERIFY(!project.isEmpty());
        QVERIFY(!addShot(m_owner, project, QStringLiteral("1")).isEmpty());
        QVERIFY(addMember(m_owner, project, m_other, permission));
        const QString path = QStringLiteral("/rest/v1/projects?id=eq.") + project;

        // Deny: taking the project over, then deleting it.
        checkRefused(call("PATCH", path, QJsonObject{{"owner_id", m_other.id}}, m_other.token), QStringLiteral("owner_id"));
        // Read back from the table, since the error alone would not show that the owner is
        // unchanged.
        QCOMPARE(row("projects", project).value("owner_id").toString(), m_owner.id);
        // A row the caller may not delete is left out, not reported as an error, so the proof is
        // that no row comes back and that the project is still there.
        Reply r = call("DELETE", path, {}, m_other.token, {{"Prefer", "return=representation"}});
        QCOMPARE(r.array.size(), 0);
        QCOMPARE(row("projects", project).value("id").toString(), project);

        // Allow: a whole-row update that keeps owner and team, and a plain edit.
        QJsonObject full = row("projects", project);
        // The row goes back with every column it has, owner_id and team_id among them. Naming
        // these columns is allowed as long as their values stay.
        full.insert("name", QStringLiteral("Renamed by ") + permission);
        r = call("PATCH", path, full, m_other.token, {{"Prefer", "return=representation"}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.at(0).toObject().value("name").toString(), QStringLiteral("Renamed by ") + permission);
        r = call("PATCH", path, QJsonObject{{"client", "ACME"}, {"owner_id", m_owner.id}}, m_other.token);
        // Without return=representation a successful update has no body, hence 204 and not 200.
        QCOMPARE(r.status, 204);

        // The owner's own membership is not removed or lowered by an admin,
        // while other members still are managed.
        const QString ownerRow = QStringLiteral("/rest/v1/memberships?project_id=eq.%1&user_id=eq.%2").arg(project, m_owner.id);
        // Sent for both permissions and judged below: an admin gets an error, an editor a success
        // that removes nothing.
        r = call("DELETE", ownerRow, {}, m_other.token);
        if (permission == QLatin1String("admin")) {
            checkRefused(r, QStringLiteral("owner"));
            checkRefused(call("PATCH", ownerRow, QJsonObject{{"permission", "viewer"}}, m_other.token), QStringLiteral("owner"));
            // Shows that the refusals above protect the owner's row and do not take member
            // management away from an admin.
            QVERIFY(addMember(m_other, project, m_third, QStringLiteral("viewer")));
            r = call("DELETE", QStringLiteral("/rest/v1/memberships?project_id=eq.%1&user_id=eq.%2").arg(project, m_third.id), {},
                     m_other.token, {{"Prefer", "return=representation"}});
            // A delete that matches nothing succeeds as well, so the returned row is what proves
            // the removal.
            QCOMPARE(r.array.size(), 1);
        } else {
            QCOMPARE(r.status, 204); // an editor does not see a way to remove anyone
        }
        // Needed above all for the editor, whose 204 does not tell whether a row was removed.
        r = call("GET", ownerRow, {}, m_owner.token);
        QCOMPARE(r.array.size(), 1);
        QCOMPARE(r.array.at(0).toObject().value("permission").toString(), QStringLiteral("admin"));

        // The service key is not bound by these rules.
        r = call("PATCH", path, QJsonObject{{"owner_id", m_other.id}}, m_fx.service);
        QCOMPARE(r.status, 204);
        // Comes last in the slot, because the project now belongs to another user and the checks
        // above count on m_owner.
        QCOMPARE(row("projects", project).value("owner_id").toString(), m_other.id);
    }

    void projectTeamStays()
    {
        // The editor owns a team; moving the owner's project into it would
        // open the project to that team's members.
        const QString project = createProject(m_owner, QStringLiteral("Not for your team"));
        const QString shot = addShot(m_owner, project, QStringLiteral("1"));
        QVERIFY(!shot.isEmpty());
        QVERIFY(addMember(m_owner, project, m_other, QStringLiteral("editor")));
        const QString team = createTeam(m_other, QStringLiteral("Editor's crew"));
        QVERIFY(!team.isEmpty());
        // The third user is in the editor's team and has no membership in the project, so the team
        // would be the way in.
        Reply r = call("POST", QStringLiteral("/rest/v1/team_members"),
                       QJsonObject{{"team_id", team}, {"user_id", m_third.id}, {"team_role", "member"}}, m_other.token);
        QCOMPARE(r.status, 201);

        const QString path = QStringLiteral("/rest/v1/projects?id=eq.") + project;
        checkRefused(call("PATCH", path, QJsonObject{{"team_id", team}}, m_other.token), QStringLiteral("team_id"));
        // Reading what one may not see gives 200 with an empty list, so the size is what counts.
        r = call("GET", QStringLiteral("/rest/v1/shots?select=id&id=eq.") + shot, {}, m_third.token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 0);
        // Not even the owner sets a team by an update: that is a procedure's job.
        const QString ownTeam = createTeam(m_owner, QStringLiteral("Owner's crew"));
        checkRefused(call("PATCH", path, QJsonObject{{"team_id", ownTeam}}, m_owner.token), QStringLiteral("team_id"));
        // Checked after both attempts. isNull() is false for a missing value, so this also fails
        // if the row itself could not be read.
        QVERIFY(row("projects", project).value("team_id").isNull());
        // Allow: a project created in a team keeps it through later edits.
        const QString teamProject = newId();
        // A team may be given when the project is inserted; it is the later change that is
        // refused.
        r = call("POST", QStringLiteral("/rest/v1/projects"),
                 QJsonObject{{"id", teamProject}, {"name", "Team project"}, {"team_id", ownTeam}}, m_owner.token);
        QCOMPARE(r.status, 201);
        r = call("PATCH", QStringLiteral("/rest/v1/projects?id=eq.") + teamProject,
                 QJsonObject{{"name", "Team project 2"}, {"team_id", ownTeam}}, m_owner.token);
        QCOMPARE(r.status, 204);
    }

    // The caller is an admin of the team, the highest role below owner, so what is refused here is
    // refused because it touches the ownership.
    void teamOwnerStays()
    {
        const QString team = createTeam(m_owner, QStringLiteral("Owned team"));
        QVERIFY(!team.isEmpty());
        Reply r = call("POST", QStringLiteral("/rest/v1/team_members"),
                       QJsonObject{{"team_id", team}, {"user_id", m_other.id}, {"team_role", "admin"}}, m_owner.token);
        QCOMPARE(r.status, 201);
        // A filter for one member's row: %1 is the team, %2 the user.
        const QString members = QStringLiteral("/rest/v1/team_members?team_id=eq.%1&user_id=eq.%2");

        // Deny: the admin takes the team, makes themself owner, adds an owner,
        // or demotes or removes the owner's row.
        checkRefused(call("PATCH", QStringLiteral("/rest/v1/teams?id=eq.") + team, QJsonObject{{"owner_id", m_other.id}},
                          m_other.token),
                     QStringLiteral("owner_id"));
        checkRefused(call("PATCH", members.arg(team, m_other.id), QJsonObject{{"team_role", "owner"}}, m_other.token),
                     QStringLiteral("owner"));
        checkRefused(call("POST", QStringLiteral("/rest/v1/team_members"),
                          QJsonObject{{"team_id", team}, {"user_id", m_third.id}, {"team_role", "owner"}}, m_other.token),
                     QStringLiteral("owner"));
        checkRefused(call("PATCH", members.arg(team, m_owner.id), QJsonObject{{"team_role", "member"}}, m_other.token),
                     QStringLiteral("owner"));
        checkRefused(call("DELETE", members.arg(team, m_owner.id), {}, m_other.token), QStringLiteral("owner"));
        // Handing the own row to someone else would bring in a member by an update, so user_id is
        // fixed as well.
        checkRefused(call("PATCH", members.arg(team, m_other.id), QJsonObject{{"user_id", m_third.id}}, m_other.token),
                     QStringLiteral("user_id"));
        QCOMPARE(row("teams", team).value("owner_id").toString(), m_owner.id);

        // Allow: the admin manages ordinary members and edits the team.
        r = call("POST", QStringLiteral("/rest/v1/team_members"),
                 QJsonObject{{"team_id", team}, {"user_id", m_third.id}, {"team_role", "member"}}, m_other.token);
        QCOMPARE(r.status, 201);
        // An admin may raise a member to admin; the role refused above is owner.
        r = call("PATCH", members.arg(team, m_third.id), QJsonObject{{"team_role", "admin"}}, m_other.token,
                 {{"Prefer", "return=representation"}});
        // An update that matches no row succeeds too, so the returned row is counted here and in
        // the checks below.
        QCOMPARE(r.array.size(), 1);
        r = call("DELETE", members.arg(team, m_third.id), {}, m_other.token, {{"Prefer", "return=representation"}});
        QCOMPARE(r.array.size(), 1);
        // Sends owner_id with the value it has, which has to pass together with the new name.
        r = call("PATCH", QStringLiteral("/rest/v1/teams?id=eq.") + team, QJsonObject{{"name", "Renamed"}, {"owner_id", m_owner.id}},
                 m_other.token, {{"Prefer", "return=representation"}});
        QCOMPARE(r.array.size(), 1);
    }

    void rowsStayInTheirProject()
    {
        // The other user edits one project and only sets statuses in another.
        const QString editable = createProject(m_owner, QStringLiteral("Editable"));
        const QString statusOnly = createProject(m_owner, QStringLiteral("Status only"));
        QVERIFY(addMember(m_owner, editable, m_other, QStringLiteral("editor")));
        // The caller is a member of the target project too, so the message has to name project_id
        // and not just a missing right to see that project.
        QVERIFY(addMember(m_owner, statusOnly, m_other, QStringLiteral("status")));
        const QString shot = addShot(m_owner, editable, QStringLiteral("1"));
        QVERIFY(!shot.isEmpty());

        checkRefused(call("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + shot, QJsonObject{{"project_id", statusOnly}},
                          m_other.token),
                     QStringLiteral("project_id"));
        QCOMPARE(row("shots", shot).value("project_id").toString(), editable);
        // The caller creates this row itself, which gives it no more right to move the row to
        // another project.
        Reply r = call("POST", QStringLiteral("/rest/v1/shoot_days?select=id"), QJsonObject{{"project_id", editable}}, m_other.token,
                       {{"Prefer", "return=representation"}});
        QCOMPARE(r.status, 201);
        const QString day = r.array.at(0).toObject().value("id").toString();
        checkRefused(call("PATCH", QStringLiteral("/rest/v1/shoot_days?id=eq.") + day, QJsonObject{{"project_id", statusOnly}},
                          m_other.token),
                     QStringLiteral("project_id"));

        // Allow: edits within the project, including a whole-row upsert.
        r = call("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + shot, QJsonObject{{"note", "fine"}, {"project_id", editable}},
                 m_other.token, {{"Prefer", "return=representation"}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 1);
        // A copy of the whole stored row, id and project_id included, so the POST below meets the
        // existing key.
        QJsonObject full = row("shots", shot);
        full.insert("content", "upserted");
        // With merge-duplicates a row whose key exists is updated and not refused. This is a
        // second way to an update, and the unchanged project_id must pass here as well.
        r = call("POST", QStringLiteral("/rest/v1/shots"), full, m_other.token, {{"Prefer", "resolution=merge-duplicates"}});
        // Accepts any success: 200 and 201 both give 2 in whole division, while 403 gives 4.
        QVERIFY2(r.status / 100 == 2, r.body.constData());
        QCOMPARE(row("shots", shot).value("content").toString(), QStringLiteral("upserted"));
    }

    // The text in reach also steers the setup in shotRulesByReach(), so a new value needs a branch
    // there unless it is one of the permissions handled already.
    void shotRulesByReach_data()
    {
        // How the caller reaches the project, and what it may do with its
        // shots: read, add, edit, remove.
        QTest::addColumn<QString>("reach");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<bool>("adds");
        QTest::addColumn<bool>("edits");
        QTest::addColumn<bool>("removes");
        QTest::newRow("owner") << "owner" << true << true << true << true;
        QTest::newRow("member, viewer") << "viewer" << true << false << false << false;
        // Edits is true because the slot changes the status column and no other.
        QTest::newRow("member, status") << "status" << true << false << true << false;
        QTest::newRow("member, editor") << "editor" << true << true << true << true;
        QTest::newRow("team member, team project") << "team" << true << true << true << true;
        // Differs from the row above in the project's visibility alone, which is enough to take
        // every right away.
        QTest::newRow("team member, private project") << "team-private" << false << false << false << false;
        QTest::newRow("nobody") << "nobody" << false << false << false << false;
    }

    void shotRulesByReach()
    {
        QFETCH(QString, reach);
        QFETCH(bool, reads);
        QFETCH(bool, adds);
        QFETCH(bool, edits);
        QFETCH(bool, removes);
        // Always made by m_owner. The caller starts with no tie to it, unless the caller is the
        // owner.
        const QString project = createProject(m_owner, QStringLiteral("Reach ") + reach);
        QVERIFY(!project.isEmpty());
        const QString shot = addShot(m_owner, project, QStringLiteral("1"));
        QVERIFY(!shot.isEmpty());
        // A new account for each reach but the owner's, so that no membership or team from an
        // earlier row lends it rights.
        const User caller = reach == QLatin1String("owner") ? m_owner : signUp(QStringLiteral("reach"));
        // These three values of reach are permission names as well and are passed on as they are.
        // "nobody" matches no branch and stays without any tie.
        if (reach == QLatin1String("viewer") || reach == QLatin1String("status") || reach == QLatin1String("editor")) {
            QVERIFY(addMember(m_owner, project, caller, reach));
        } else if (reach.startsWith(QLatin1String("team"))) {
            // A team of the owner's whose members edit its projects.
            const Reply t = call("POST", QStringLiteral("/rest/v1/teams?select=id"),
                                 QJsonObject{{"name", "Reach crew"}, {"default_permission", "editor"}}, m_owner.token,
                                 {{"Prefer", "return=representation"}});
            QCOMPARE(t.status, 201);
            const QString team = t.array.at(0).toObject().value("id").toString();
            QCOMPARE(call("POST", QStringLiteral("/rest/v1/team_members"),
                          QJsonObject{{"team_id", team}, {"user_id", caller.id}, {"team_role", "member"}}, m_owner.token)
                         .status,
                     201);
            const QString visibility = reach == QLatin1String("team") ? QStringLiteral("team") : QStringLiteral("private");
            // The team is set through the procedure, since an ordinary update of team_id is
            // refused even to the owner, as projectTeamStays() shows.
            QCOMPARE(call("POST", QStringLiteral("/rest/v1/rpc/set_project_team"),
                          QJsonObject{{"p_project_id", project}, {"p_team_id", team}, {"p_visibility", visibility}},
                          m_owner.token)
                         .status,
                     204);
        }

        // Reading: the shot, alone and in the project's list.
        Reply r = call("GET", QStringLiteral("/rest/v1/shots?select=id&project_id=eq.") + project, {}, caller.token);
        // The same for every reach: missing rights shorten the list and do not change the status.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), reads ? 1 : 0);

        // Adding.
        r = call("POST", QStringLiteral("/rest/v1/shots"), QJsonObject{{"project_id", project}, {"shot_number", "2"}},
                 caller.token);
        // Unlike reading and editing, a refused insert is an error. An accepted one adds a second
        // shot, so the steps below address the first by its id.
        QCOMPARE(r.status, adds ? 201 : 403);

        // Editing (the status, which a status member may set too): refused
        // rows are simply not touched.
        call("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + shot, QJsonObject{{"status", "shot"}}, caller.token);
        // The stored status decides, not the reply. For a reach that may not edit, this counts on
        // a new shot not having the status "shot" from the start.
        QCOMPARE(row("shots", shot).value("status").toString() == QLatin1String("shot"), edits);

        // Removing.
        call("DELETE", QStringLiteral("/rest/v1/shots?id=eq.") + shot, {}, caller.token);
        // Has to be the last step, as the shot is gone afterwards for those who may remove it. An
        // empty object from row() means there is no such row.
        QCOMPARE(row("shots", shot).isEmpty(), removes);
    }
};

QTEST_GUILESS_MAIN(TestRestRights)
#include "tst_rest_rights.moc"
