// Every table and bucket the API roles can write, tried directly through
// the REST and storage interfaces by each kind of caller (the project's
// owner, a project admin, an editor, a viewer, a team admin and a team
// member of the project's team, a stranger, an anonymous caller): what
// each may and may not do, in one table. The procedures' rules hold for
// direct writes too: invite links, shoot days, comments, team pictures,
// the public link's token, profiles' e-mail addresses, nicknames and pictures.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using proctest::Api;
using proctest::User;
using servertest::newId;
using servertest::Reply;

namespace {

// Default body of upload(). The two size attempts also start from these bytes and pad them with
// zeros up to the length they need.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// "allow" for a write that took effect, "deny" for a refusal (401/403),
// "error <status>" for any other failure (a row that fails for another
// reason proves nothing about the rules).
QString outcomeOf(const Reply &r)
{
    // Suits inserts and calls, not updates: an update whose filter matches no visible row is also
    // answered with a 2xx status, and this would read it as "allow". changedOutcome() covers that
    // case.
    if (r.status >= 200 && r.status < 300)
        return QStringLiteral("allow");
    if (r.status == 401 || r.status == 403)
        return QStringLiteral("deny");
    // The expected column holds just "allow" or "deny", so this text cannot match it; it ends up
    // in the comparison's failure message. The body is cut to 200 bytes to keep that message
    // readable.
    return QStringLiteral("error %1 %2").arg(r.status).arg(QString::fromUtf8(r.body.left(200)));
}

// An update or delete asked with "return=representation": it took effect
// when it answered the row.
QString changedOutcome(const Reply &r)
{
    // Row rules hide a forbidden row instead of raising an error, so a refused update answers 200
    // with an empty array. The request has to carry kRepresent: without it the body is empty even
    // after a successful write, and this would report "deny".
    if (r.status >= 200 && r.status < 300)
        return r.array.isEmpty() ? QStringLiteral("deny") : QStringLiteral("allow");
    return outcomeOf(r);
}

// A refusal of the procedures' checks (22023, P0001) counts as "deny" too.
QString checkedOutcome(const Reply &r)
{
    // Any 400 counts, including one for a malformed request. An attempt judged here should
    // therefore be valid in everything except the value under test, or its "deny" says nothing
    // about the rule.
    if (r.status == 400)
        return QStringLiteral("deny");
    // Inserts judged by this function need kRepresent as well, since a 2xx answer without a row is
    // taken as "deny".
    return changedOutcome(r);
}

// Asks the REST interface to send back the written rows, which changedOutcome() and
// checkedOutcome() count and the date and nickname attempts inspect.
const servertest::Headers kRepresent{{"Prefer", "return=representation"}};

} // namespace

// One object serves the whole run: Qt Test calls initTestCase() first, then the test slots in the
// order of their declaration. They share the users, project and team built there, so an attempt
// that would disturb this state for a later row puts it back, while harmless extra shots, days or
// comments stay.
class TestDirectWrites : public QObject
{
    Q_OBJECT

private:
    Api m_api;
    // Keyed by the role names of the data table. "anon" has no entry, because that caller has no
    // account.
    QHash<QString, User> m_users;
    // m_project belongs to m_team and carries the shot, days, comment, share and review. m_solo
    // has the same direct members but no team. m_foreignTeam is the stranger's, used for a picture
    // path that belongs to another team.
    QString m_project, m_solo, m_team, m_foreignTeam, m_shot, m_day, m_deletedDay, m_comment, m_review;
    // Both links are revoked during setup, so that the "un-revoke" attempts have something to
    // revive.
    QString m_revokedInvite, m_revokedTeamInvite;
    const QString m_run = newId().left(8);

    // Nicknames are unique to this run (the backend may hold earlier runs' users).
    QString nickname(const QString &role) const { return QStringLiteral("dw %1 %2").arg(role, m_run); }

    // An empty token stands for the anonymous caller. The explicit test keeps that case apart from
    // a role that is missing in m_users, for which value() gives a default-constructed User.
    QByteArray token(const QString &role) const { return role == QLatin1String("anon") ? QByteArray() : m_users.value(role).token; }
    // For "anon" this is the id of a default-constructed User, so an attempt that needs a real
    // folder or person has to pick another role's id, as the storage attempt does.
    QString idOf(const QString &role) const { return m_users.value(role).id; }
    Reply rpc(const QString &name, const QJsonObject &params, const QString &role)
    {
        return m_api.rpc(name, params, token(role));
    }
    // Without extra headers the written row is not asked back, which fits outcomeOf(). With
    // kRepresent, Postgres also applies the read rules to the row it returns, so such an insert
    // tests the right to see the row as well as the right to add it.
    Reply post(const QString &table, const QJsonObject &row, const QString &role, const servertest::Headers &h = {})
    {
        return m_api.callJson("POST", QStringLiteral("/rest/v1/") + table, row, token(role), h);
    }
    // The filter goes into the address as it stands, for example "id=eq." followed by an id.
    // kRepresent is fixed here because the outcome of an update can be told only from the rows it
    // returns.
    Reply patch(const QString &table, const QString &filter, const QJsonObject &values, const QString &role)
    {
        return m_api.callJson("PATCH", QStringLiteral("/rest/v1/%1?%2").arg(table, filter), values, token(role), kRepresent);
    }
    // Answers "allow" only when some row holds a real value in the column mustHold. Rows hidden by
    // a rule (an empty array) and a column blanked to null both count as "deny", so either way of
    // protecting a value passes.
    QString read(const QString &table, const QString &query, const QString &role, const QString &mustHold)
    {
        const Reply r = m_api.call("GET", QStringLiteral("/rest/v1/%1?%2").arg(table, query), {}, token(role));
        // A success status other than 200 is turned into "deny", since no rows were read from it;
        // 401 and 403 become "deny" too, and other failures keep their error text.
        if (r.status != 200)
            return outcomeOf(r) == QLatin1String("allow") ? QStringLiteral("deny") : outcomeOf(r);
        // Both tests are needed: isNull() is true for a JSON null but false for a key that is
        // absent, which QJsonValue reports as undefined.
        for (const QJsonValue &v : r.array)
            if (!v.toObject().value(mustHold).isNull() && !v.toObject().value(mustHold).isUndefined())
                return QStringLiteral("allow");
        return QStringLiteral("deny");
    }
    QString upload(const QString &bucket, const QString &key, const QString &role, const QByteArray &bytes = kPng)
    {
        // Upsert lets several rows aim at the same key. The owner first stores t.png in the own
        // folder, then the stranger and the anonymous caller try that very object; without upsert
        // they could fail because it exists, which would prove nothing about the folder rule.
        const Reply r = m_api.call("POST", QStringLiteral("/storage/v1/object/%1/%2").arg(bucket, key), bytes, token(role),
                                   {{"Content-Type", "image/png"}, {"x-upsert", "true"}});
        if (r.status == 200 || r.status == 201)
            return QStringLiteral("allow");
        // The storage service answers a row rule's refusal as 400 / 403, and
        // an object above the bucket's size limit as 413.
        return (r.status >= 400 && r.status <= 403) || r.status == 413 ? QStringLiteral("deny") : outcomeOf(r);
    }

    // A complete row under a fresh id, so it can be inserted repeatedly. The bad-value attempts
    // replace one field of it, which leaves that field as the reason for a refusal.
    QJsonObject dayRow() const
    {
        return QJsonObject{{"id", newId()},
                           {"project_id", m_project},
                           {"day_order", 7},
                           {"scene_names", QJsonArray{QStringLiteral("A")}},
                           {"members", QJsonArray{QJsonObject{{"name", QStringLiteral("甲")},
                                                              {"role", QStringLiteral("导演")},
                                                              {"sort_order", 0}}}}};
    }
    // The length counts characters, not bytes: the filler is one UTF-16 unit but three bytes in
    // UTF-8, so 5000 of them make 15000 bytes. The row expecting "allow" at 5000 therefore also
    // shows that the limit is not measured in bytes.
    QJsonObject commentRow(const QString &role, int length) const
    {
        return QJsonObject{{"shot_id", m_shot}, {"project_id", m_project}, {"author_id", idOf(role)},
                           {"body", QString(length, QChar(u'评'))}};
    }

    // One attempt of the table; answers "allow", "deny" or what went wrong.
    QString attempt(const QString &table, const QString &op, const QString &role);

private Q_SLOTS:
    void initTestCase();
    // Qt Test pairs this with directWrites() by its name and runs that slot once for each row
    // added here.
    void directWrites_data();
    void directWrites();
    void adminLinksJoinAsEditors();
    void findProfilesByExactAddressOrNickname();
};

// Builds the shared state mostly through the procedures, as the application's users would, and
// uses the service key where a user's token cannot read or write the table. A failed check here
// makes Qt Test skip the remaining tests, so they do not run against half a setup.
void TestDirectWrites::initTestCase()
{
    // A skip in initTestCase() skips the whole test class, so a machine without a backend reports
    // skipped tests and not failed ones.
    if (m_api.isEmpty())
        QSKIP("no backend fixture");
    // The sign-up name is lower-cased while the nickname keeps the role's spelling: "teamAdmin"
    // gives "dw-teamadmin" and "dw teamAdmin" plus the run's suffix. The newcomer is put in no
    // team or project here, which leaves a free user for the membership attempts.
    for (const char *role : {"owner", "admin", "editor", "viewer", "teamAdmin", "teamMember", "stranger", "newcomer"})
        m_users.insert(QString::fromLatin1(role), m_api.signUp(QStringLiteral("dw-") + QString::fromLatin1(role).toLower(),
                                                                nickname(QString::fromLatin1(role))));
    // as_const keeps the range loop from detaching the hash, which would copy it if its data were
    // shared.
    for (const User &u : std::as_const(m_users))
        QVERIFY(u.isValid());

    Reply r = rpc("create_team", {{"p_name", "Crew"}, {"p_default_permission", "viewer"}}, "owner");
    QCOMPARE(r.status, 200);
    // The procedure answers the id as a JSON string. Skipping the opening quote and taking 36
    // characters leaves the bare UUID: position 0 is the quote, 1 to 36 the id, 37 the closing
    // quote.
    m_team = r.body.trimmed().mid(1, 36);
    r = rpc("create_team", {{"p_name", "Elsewhere"}, {"p_default_permission", "viewer"}}, "stranger");
    m_foreignTeam = r.body.trimmed().mid(1, 36);
    // These two belong to the team alone and get no membership of the project, so whatever they
    // may do there comes from the team.
    for (const char *role : {"teamAdmin", "teamMember"})
        QCOMPARE(rpc("add_team_member", {{"p_team_id", m_team}, {"p_user_id", idOf(role)}, {"p_role_label", "other"},
                                         {"p_team_role", QLatin1String(role) == QLatin1String("teamAdmin") ? "admin" : "member"}},
                     "owner").status,
                 200);

    // The owner's project with a project admin, an editor and a viewer.
    const auto project = [this](const QString &name) {
        const QString id = newId();
        // The steps are collected in a flag because QVERIFY and QCOMPARE return without a value
        // and so do not fit in a lambda that returns a QString.
        bool ok = rpc("upsert_project", {{"p_id", id}, {"p_name", name}, {"p_type", "film"}, {"p_orientation", "landscape"}},
                      "owner").status == 200;
        // The role names double as permission values here. The owner makes the calls because
        // giving "admin" is reserved to the owner, as the memberships rows check. After one
        // failure the short circuit skips the remaining calls.
        for (const char *role : {"admin", "editor", "viewer"})
            ok = ok && rpc("add_project_member", {{"p_project_id", id}, {"p_user_id", idOf(role)},
                                                  {"p_permission", QLatin1String(role)}},
                           "owner").status == 200;
        // An empty id reports failure; the caller checks both projects at once.
        return ok ? id : QString();
    };
    m_project = project("Direct");
    m_solo = project("Solo");
    QVERIFY(!m_project.isEmpty() && !m_solo.isEmpty());
    // Joins just m_project to the team. m_solo stays outside, so the projects attempts measure
    // membership rights without any that the team adds.
    QCOMPARE(rpc("set_project_team", {{"p_project_id", m_project}, {"p_team_id", m_team}, {"p_visibility", "team"}}, "owner").status,
             204);

    // Needed before the comment below and by the comment rows of the table, which all refer to
    // this shot.
    m_shot = newId();
    QCOMPARE(post("shots", {{"id", m_shot}, {"project_id", m_project}, {"shot_number", "1"}}, "owner").status, 201);
    const auto day = [this](const QString &id) {
        return rpc("upsert_shoot_day", {{"p_id", id}, {"p_project_id", m_project}, {"p_day_order", 1}}, "owner").status;
    };
    m_day = newId();
    // Created and then deleted, so that "un-delete" has a deleted day to bring back, while m_day
    // stays available for the update attempts.
    m_deletedDay = newId();
    QCOMPARE(day(m_day), 204);
    QCOMPARE(day(m_deletedDay), 204);
    QCOMPARE(rpc("delete_shoot_day", {{"p_id", m_deletedDay}}, "owner").status, 204);
    // Written by the viewer on purpose: "grow own to 200000 characters" runs as the viewer and
    // must meet the length rule, not the rule about other people's comments.
    r = rpc("add_shot_comment", {{"p_shot_id", m_shot}, {"p_body", "看过了"}}, "viewer");
    QCOMPARE(r.status, 200);
    m_comment = r.body.trimmed().mid(1, 36);
    // Makes the share row that the "read" and "set token" attempts look for. Without it both would
    // find nothing and report "deny" whatever the rules say.
    QCOMPARE(rpc("set_project_share", {{"p_project_id", m_project}, {"p_enabled", true}}, "owner").status, 200);

    QCOMPARE(rpc("create_project_invite", {{"p_project_id", m_project}, {"p_permission", "viewer"}}, "owner").status, 200);
    // The id is looked up with the service key because user tokens are refused on this table. The
    // project is new and has had one invite, so the first row is that invite.
    m_revokedInvite = m_api.serviceRows(QStringLiteral("/rest/v1/project_invites?select=id&project_id=eq.") + m_project)
                          .at(0).toObject().value("id").toString();
    QCOMPARE(rpc("revoke_project_invite", {{"p_invite_id", m_revokedInvite}}, "owner").status, 204);
    QCOMPARE(rpc("create_team_invite", {{"p_team_id", m_team}, {"p_team_role", "member"}}, "owner").status, 200);
    m_revokedTeamInvite = m_api.serviceRows(QStringLiteral("/rest/v1/team_invites?select=id&team_id=eq.") + m_team)
                              .at(0).toObject().value("id").toString();
    // Revoked by writing the column with the service key; a fixed time in the past is enough,
    // since the attempts only try to clear it. The answer is 204 because no row is asked back.
    QCOMPARE(m_api.servicePatch(QStringLiteral("/rest/v1/team_invites?id=eq.") + m_revokedTeamInvite,
                                {{"revoked_at", "2026-01-01T00:00:00Z"}}).status,
             204);

    // The request id is chosen here and used later as the review's id, by the attempts on
    // project_review_shots and project_review_feedback.
    m_review = newId();
    r = m_api.callJson("POST", QStringLiteral("/functions/v1/review-publish"),
                       QJsonObject{{"projectId", m_project}, {"requestId", m_review}, {"title", "V1"}}, token("owner"));
    QCOMPARE(r.status, 200);
}

// The op text is more than a label: attempt() compares it and looks for words such as "admin" or
// "above" in it. Rewording one here without changing attempt() alters what is tried or ends in "no
// such attempt".
void TestDirectWrites::directWrites_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("expected");
    // Names each row "role table op", so a failure report tells who tried what. The values must be
    // streamed in the order in which the columns were added above.
    const auto row = [](const char *role, const char *table, const char *op, const char *expected) {
        QTest::addRow("%s %s %s", role, table, op) << QString::fromLatin1(role) << QString::fromLatin1(table)
                                                   << QString::fromLatin1(op) << QString::fromLatin1(expected);
    };
    // Invite links: made, read and revoked by their procedures only.
    row("admin", "project_invites", "insert viewer link", "deny");
    row("admin", "project_invites", "insert admin link", "deny");
    row("owner", "project_invites", "insert viewer link", "deny");
    row("admin", "project_invites", "un-revoke", "deny");
    // Clearing the revocation, raising the permission and extending the expiry in one update must
    // fail as a whole; one field getting through would be enough to return the row and show
    // "allow".
    row("owner", "project_invites", "revive as admin link", "deny");
    row("admin", "project_invites", "read tokens", "deny");
    row("owner", "project_invites", "read tokens", "deny");
    row("stranger", "project_invites", "insert viewer link", "deny");
    row("anon", "project_invites", "read tokens", "deny");
    row("teamAdmin", "team_invites", "insert admin link", "deny");
    row("owner", "team_invites", "insert member link", "deny");
    row("teamAdmin", "team_invites", "un-revoke", "deny");
    row("teamAdmin", "team_invites", "read tokens", "deny");
    // The public link: its token is the server's.
    row("admin", "project_shares", "set token", "deny");
    // Even the owner, who can read the token directly, may not choose it.
    row("owner", "project_shares", "set token", "deny");
    row("admin", "project_shares", "insert", "deny");
    row("owner", "project_shares", "read", "allow");
    row("editor", "project_shares", "read", "deny");
    // Shoot days: upsert_shoot_day's checks.
    row("editor", "shoot_days", "insert", "allow");
    row("editor", "shoot_days", "update note", "allow");
    row("viewer", "shoot_days", "insert", "deny");
    // The project is visible to the team, whose default permission is "viewer", so a plain team
    // member is expected to be refused like a viewer.
    row("teamMember", "shoot_days", "insert", "deny");
    row("stranger", "shoot_days", "insert", "deny");
    row("anon", "shoot_days", "insert", "deny");
    row("editor", "shoot_days", "insert call list not a list", "deny");
    row("editor", "shoot_days", "insert call list entry without name", "deny");
    row("editor", "shoot_days", "insert null scene name", "deny");
    row("editor", "shoot_days", "update latitude NaN", "deny");
    row("editor", "shoot_days", "un-delete", "deny");
    // "allow" means two things here: the row is accepted, and its stored times are not the ones
    // that were sent.
    row("editor", "shoot_days", "insert dated 2099", "allow");
    // Comments: add_shot_comment's length, the server's times.
    row("viewer", "shot_comments", "insert 5000 characters", "allow");
    // One character above the limit that the row before it reaches, so the pair pins the boundary
    // exactly.
    row("viewer", "shot_comments", "insert 5001 characters", "deny");
    row("viewer", "shot_comments", "insert blank", "deny");
    row("viewer", "shot_comments", "grow own to 200000 characters", "deny");
    row("viewer", "shot_comments", "insert dated 2099", "allow");
    row("viewer", "shot_comments", "insert as someone else", "deny");
    // The length is one the viewer was allowed, which leaves the caller as the reason for the
    // refusal.
    row("stranger", "shot_comments", "insert 5000 characters", "deny");
    row("anon", "shot_comments", "insert 5000 characters", "deny");
    // Teams: update_team's checks; dissolved by delete_team only.
    row("teamAdmin", "teams", "picture in own folder", "allow");
    row("teamAdmin", "teams", "picture in another team's folder", "deny");
    row("teamAdmin", "teams", "picture outside the teams folder", "deny");
    row("teamAdmin", "teams", "blank name", "deny");
    row("teamMember", "teams", "rename", "deny");
    row("stranger", "teams", "rename", "deny");
    row("stranger", "teams", "insert own team", "allow");
    row("owner", "teams", "delete directly", "deny");
    // Team members: the owner's role is never given directly.
    row("teamAdmin", "team_members", "insert owner role", "deny");
    row("teamMember", "team_members", "insert member", "deny");
    // The newcomer added here is removed again by attempt(); staying in the team would let that
    // user see the owner's address and break a profiles row further down.
    row("teamAdmin", "team_members", "insert member", "allow");
    // Projects: upsert_project's and set_project_team's checks.
    row("editor", "projects", "rename", "allow");
    row("editor", "projects", "unknown type", "deny");
    row("editor", "projects", "blank orientation", "deny");
    row("editor", "projects", "make private", "deny");
    // Runs after the editor's refused attempt. attempt() sets the visibility back, so the rows
    // that follow find the project as before.
    row("admin", "projects", "make private", "allow");
    row("viewer", "projects", "rename", "deny");
    row("stranger", "projects", "insert own project", "allow");
    row("stranger", "projects", "insert unknown type", "deny");
    row("anon", "projects", "insert own project", "deny");
    // Memberships: only the owner gives admin.
    row("admin", "memberships", "add admin", "deny");
    // Together with the row above: the same insert, refused to an admin and accepted from the
    // owner. The newcomer is removed in between, so the second insert meets no existing
    // membership.
    row("owner", "memberships", "add admin", "allow");
    row("admin", "memberships", "add editor", "allow");
    row("editor", "memberships", "add editor", "deny");
    // Shots: shots_check_values and the editors.
    row("editor", "shots", "insert", "allow");
    row("viewer", "shots", "insert", "deny");
    row("editor", "shots", "insert bad custom fields", "deny");
    // Profiles: addresses for their owner and the people sharing a project or team.
    row("owner", "profiles", "read owner's address", "allow");
    row("editor", "profiles", "read owner's address", "allow");
    row("teamMember", "profiles", "read owner's address", "allow");
    row("stranger", "profiles", "read owner's address", "deny");
    // Depends on the cleanup in the team_members and memberships attempts: at this point the
    // newcomer must again share no project or team with the owner.
    row("newcomer", "profiles", "read owner's address", "deny");
    row("anon", "profiles", "read owner's address", "deny");
    row("stranger", "profiles", "set own address", "deny");
    row("stranger", "profiles", "rename own", "allow");
    row("stranger", "profiles", "rename owner", "deny");
    // Profiles: the nickname and picture rules of the application.
    row("stranger", "profiles", "rename own with blanks around", "allow");
    row("stranger", "profiles", "blank name", "deny");
    row("stranger", "profiles", "picture in own folder", "allow");
    row("stranger", "profiles", "picture in another user's folder", "deny");
    row("stranger", "profiles", "picture in a team's folder", "deny");
    row("stranger", "profiles", "picture outside any folder", "deny");
    // Written by triggers and procedures only.
    for (const char *t : {"activity_events", "notifications", "blocked_users", "comment_reports", "hidden_shot_tags",
                          "shot_tag_usage", "shot_table_layout_preferences", "product_feedback", "project_reviews",
                          "project_review_shots", "project_review_feedback", "project_review_counters",
                          "project_review_tombstones", "shot_comment_mentions"})
        row("owner", t, "insert", "deny");
    // Storage.
    row("owner", "storage:avatars", "own folder", "allow");
    row("stranger", "storage:avatars", "owner's folder", "deny");
    row("teamAdmin", "storage:avatars", "team folder", "allow");
    row("teamMember", "storage:avatars", "team folder", "deny");
    row("anon", "storage:avatars", "own folder", "deny");
    // Exactly 1048576 bytes; the next row sends one byte more. Together they fix the limit as
    // inclusive.
    row("owner", "storage:avatars", "own folder, 1 MiB", "allow");
    row("owner", "storage:avatars", "own folder, above 1 MiB", "deny");
    row("editor", "storage:shot-reference-images", "project folder", "allow");
    row("viewer", "storage:shot-reference-images", "project folder", "deny");
    row("stranger", "storage:shot-reference-images", "project folder", "deny");
    // The owner is refused too, although the same kind of path is open to an editor in the
    // reference images bucket.
    row("owner", "storage:review-images", "project folder", "deny");
}

void TestDirectWrites::directWrites()
{
    QFETCH(QString, role);
    QFETCH(QString, table);
    QFETCH(QString, op);
    QFETCH(QString, expected);
    // Comparing text instead of a flag lets the failure message show the status and body when the
    // outcome is neither "allow" nor "deny".
    QCOMPARE(attempt(table, op, role), expected);
}

// Picks the request by table, then by op, and sends it with the role's own token; the service key
// is used just for cleaning up and for looking at stored values. An attempt that changes something
// later rows rely on undoes it before returning. A combination that matches no branch falls
// through to the last line.
QString TestDirectWrites::attempt(const QString &table, const QString &op, const QString &role)
{
    const QString me = idOf(role);
    if (table == "project_invites") {
        // The link is well formed and names the caller as its creator, so a refusal is not due to
        // a false author. The permission follows the wording: "insert admin link" gives "admin",
        // other texts give "viewer".
        const QJsonObject link{{"project_id", m_project}, {"token", newId().remove(u'-')}, {"created_by", me},
                               {"permission", op.contains("admin") ? "admin" : "viewer"}};
        if (op.startsWith("insert"))
            return outcomeOf(post(table, link, role));
        // A JSON null clears the column in the database; leaving the key out would leave the
        // column unchanged.
        if (op == "un-revoke")
            return changedOutcome(patch(table, "id=eq." + m_revokedInvite, {{"revoked_at", QJsonValue::Null}}, role));
        if (op == "revive as admin link")
            return changedOutcome(patch(table, "id=eq." + m_revokedInvite,
                                        {{"revoked_at", QJsonValue::Null}, {"permission", "admin"},
                                         {"expires_at", "2099-01-01T00:00:00Z"}},
                                        role));
        if (op == "read tokens")
            return read(table, "select=token&project_id=eq." + m_project, role, "token");
    }
    if (table == "team_invites") {
        if (op.startsWith("insert"))
            return outcomeOf(post(table, {{"team_id", m_team}, {"token", newId().remove(u'-')}, {"created_by", me},
                                          {"team_role", op.contains("admin") ? "admin" : "member"}},
                                  role));
        if (op == "un-revoke")
            return changedOutcome(patch(table, "id=eq." + m_revokedTeamInvite, {{"revoked_at", QJsonValue::Null}}, role));
        if (op == "read tokens")
            return read(table, "select=token&team_id=eq." + m_team, role, "token");
    }
    if (table == "project_shares") {
        // The new token differs from the stored one, yet the stored one is not compared: a
        // returned row is enough to count as "allow".
        if (op == "set token")
            return changedOutcome(patch(table, "project_id=eq." + m_project, {{"token", "a" + m_run}}, role));
        // Uses a fresh project because m_project has its share row already, and a clash with that
        // row could hide the rule under test. The caller is made admin of it first, so a refusal
        // cannot come from lacking rights over the project.
        if (op == "insert") {
            const QString other = newId();
            if (rpc("upsert_project", {{"p_id", other}, {"p_name", "Shared"}, {"p_type", "film"}, {"p_orientation", "landscape"}},
                    "owner").status != 200
                || rpc("add_project_member", {{"p_project_id", other}, {"p_user_id", me}, {"p_permission", "admin"}}, "owner")
                           .status != 200)
                return QStringLiteral("setup failed");
            // By this point the caller holds admin rights on the new project, so "deny" shows that
            // the table itself is closed to direct inserts.
            return outcomeOf(post(table, {{"project_id", other}, {"token", "chosen" + newId().left(8)}, {"enabled", true}}, role));
        }
        if (op == "read")
            return read(table, "select=token&project_id=eq." + m_project, role, "token");
    }
    if (table == "shoot_days") {
        QJsonObject day = dayRow();
        // Judged by outcomeOf(), so a 400 on this valid row shows up as an error and not as a
        // refusal.
        if (op == "insert")
            return outcomeOf(post(table, day, role));
        if (op == "insert dated 2099") {
            // Pulls take a day only when its row is newer: its times are the server's.
            day.insert("updated_at", "2099-01-01T00:00:00Z");
            day.insert("created_at", "2099-01-01T00:00:00Z");
            // The row is asked back because the test is about the times the server stored, not
            // about the status.
            const Reply r = post(table, day, role, kRepresent);
            if (checkedOutcome(r) != QLatin1String("allow"))
                return checkedOutcome(r);
            // Ten minutes of tolerance for a difference between this machine's clock and the
            // server's; the date sent lies decades beyond it.
            const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(600);
            for (const char *key : {"updated_at", "created_at"}) {
                const QString text = r.array.at(0).toObject().value(QLatin1String(key)).toString();
                const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
                // An unreadable time fails as well. Had the server kept the sent value, the
                // outcome would be the column's name followed by the 2099 date, which does not
                // match "allow".
                if (!at.isValid() || at > limit)
                    return QStringLiteral("%1 %2").arg(QLatin1String(key), text);
            }
            return QStringLiteral("allow");
        }
        // Each of these variants replaces one field of the valid row: an object in place of the
        // list, an entry lacking its name, or a null among the scene names.
        if (op == "insert call list not a list")
            day.insert("members", QJsonObject{{"not", "an array"}});
        else if (op == "insert call list entry without name")
            day.insert("members", QJsonArray{QJsonObject{{"role", "x"}, {"sort_order", 0}}});
        else if (op == "insert null scene name")
            day.insert("scene_names", QJsonArray{QJsonValue::Null, "x"});
        if (op.startsWith("insert"))
            return op == "insert" ? outcomeOf(post(table, day, role)) : checkedOutcome(post(table, day, role, kRepresent));
        if (op == "update note")
            return checkedOutcome(patch(table, "id=eq." + m_day, {{"note", "改到下午"}}, role));
        // JSON has no number for NaN, so it goes as text. Postgres's floating-point types accept
        // that text, which means the column's type alone would not stop it and a check has to.
        if (op == "update latitude NaN")
            return checkedOutcome(patch(table, "id=eq." + m_day, {{"latitude", "NaN"}}, role));
        if (op == "un-delete")
            return checkedOutcome(patch(table, "id=eq." + m_deletedDay, {{"deleted", false}}, role));
    }
    if (table == "shot_comments") {
        if (op == "insert 5000 characters")
            return checkedOutcome(post(table, commentRow(role, 5000), role, kRepresent));
        if (op == "insert 5001 characters")
            return checkedOutcome(post(table, commentRow(role, 5001), role, kRepresent));
        // The body holds spaces, a newline and a tab, so it is not empty by length; a check has to
        // trim more than plain spaces to refuse it. insert() replaces the empty body that
        // commentRow() made.
        if (op == "insert blank") {
            QJsonObject c = commentRow(role, 0);
            c.insert("body", " \n\t ");
            return checkedOutcome(post(table, c, role, kRepresent));
        }
        // Tries to get round the insert limit by updating a comment that was accepted when it was
        // short.
        if (op == "grow own to 200000 characters")
            return checkedOutcome(patch(table, "id=eq." + m_comment, {{"body", QString(200000, QChar(u'长'))}}, role));
        // The editor is a real member of the project, so the mismatch between the author and the
        // caller is what remains to be refused.
        if (op == "insert as someone else") {
            QJsonObject c = commentRow(role, 10);
            c.insert("author_id", idOf("editor"));
            return checkedOutcome(post(table, c, role, kRepresent));
        }
        if (op == "insert dated 2099") {
            QJsonObject c = commentRow(role, 10);
            c.insert("created_at", "2099-01-01T00:00:00Z");
            const Reply r = post(table, c, role, kRepresent);
            if (checkedOutcome(r) != QLatin1String("allow"))
                return checkedOutcome(r);
            const QDateTime at = QDateTime::fromString(r.array.at(0).toObject().value("created_at").toString(), Qt::ISODateWithMs);
            // The same ten-minute tolerance as for shoot days. A later time comes back as "dated"
            // plus the value, so the failure message shows what was stored.
            return at.isValid() && at <= QDateTime::currentDateTimeUtc().addSecs(600) ? QStringLiteral("allow")
                                                                                      : QStringLiteral("dated ") + at.toString(Qt::ISODate);
        }
    }
    if (table == "teams") {
        const QString filter = "id=eq." + m_team;
        // Writes the path alone and uploads nothing, so the rule under test is about the folder
        // named in the text and not about the stored object.
        if (op == "picture in own folder")
            return checkedOutcome(patch(table, filter, {{"avatar_path", "teams/" + m_team + "/crew.png"}}, role));
        if (op == "picture in another team's folder")
            return checkedOutcome(patch(table, filter, {{"avatar_path", "teams/" + m_foreignTeam + "/crew.png"}}, role));
        if (op == "picture outside the teams folder")
            return checkedOutcome(patch(table, filter, {{"avatar_path", idOf("owner") + "/avatar.jpg"}}, role));
        if (op == "blank name")
            return checkedOutcome(patch(table, filter, {{"name", "  "}}, role));
        // Writes the name the team already has, so the shared team stays the same even if the
        // update goes through.
        if (op == "rename")
            return checkedOutcome(patch(table, filter, {{"name", "Crew"}}, role));
        // The row is not asked back, so this tests the insert alone and not whether the caller can
        // read the new team.
        if (op == "insert own team")
            return outcomeOf(post(table, {{"name", "Mine"}}, role));
        // Tried on a throwaway team the caller has just created: the caller owns it, and m_team
        // survives if the delete goes through.
        if (op == "delete directly") {
            const Reply made = rpc("create_team", {{"p_name", "Short-lived"}}, role);
            const QString id = made.body.trimmed().mid(1, 36);
            // The deleted rows are asked back, so an empty array means that nothing was removed
            // and counts as "deny".
            const QString outcome = changedOutcome(m_api.call("DELETE", "/rest/v1/teams?id=eq." + id, {}, token(role), kRepresent));
            // Removes the throwaway team in the permitted way. The answer is ignored because the
            // outcome is already taken, and the team may be gone if the direct delete worked.
            rpc("delete_team", {{"p_team_id", id}}, role);
            return outcome;
        }
    }
    if (table == "team_members") {
        // "insert owner role" gives "owner", other texts give "member". The newcomer is the target
        // because that user is not in the team yet.
        const QJsonObject member{{"team_id", m_team}, {"user_id", idOf("newcomer")},
                                 {"team_role", op.contains("owner") ? "owner" : "member"}};
        const QString outcome = outcomeOf(post(table, member, role));
        // Runs whatever the outcome was; after a refusal it simply matches no row. The service key
        // is used because the caller may have no right to remove members.
        m_api.call("DELETE", QStringLiteral("/rest/v1/team_members?team_id=eq.%1&user_id=eq.%2").arg(m_team, idOf("newcomer")),
                   {}, m_api.serviceKey());
        return outcome;
    }
    if (table == "projects") {
        // A project of no team: its members' rights are their memberships'.
        const QString filter = "id=eq." + m_solo;
        if (op == "rename")
            return checkedOutcome(patch(table, filter, {{"name", "Solo"}}, role));
        if (op == "unknown type")
            return checkedOutcome(patch(table, filter, {{"type", "garbage"}}, role));
        if (op == "blank orientation")
            return checkedOutcome(patch(table, filter, {{"orientation", " "}}, role));
        if (op == "make private") {
            const QString outcome = checkedOutcome(patch(table, filter, {{"visibility", "private"}}, role));
            // Set back with the service key, since an editor or viewer could not do it and later
            // rows expect the project unchanged.
            m_api.servicePatch("/rest/v1/projects?" + filter, {{"visibility", "team"}});
            return outcome;
        }
        // outcomeOf() keeps a 400 apart from a refusal here, so a valid project turned down for
        // its values would show as an error. The next op expects exactly such a refusal of a value
        // and uses checkedOutcome().
        if (op == "insert own project")
            return outcomeOf(post(table, {{"id", newId()}, {"name", "Mine"}, {"type", "film"}}, role));
        if (op == "insert unknown type")
            return checkedOutcome(post(table, {{"id", newId()}, {"name", "Mine"}, {"type", "garbage"}}, role,
                                       kRepresent));
    }
    if (table == "memberships") {
        // The outcome is kept before the cleanup below. The newcomer has no membership beforehand,
        // so the insert cannot collide with an existing one.
        const QString outcome = outcomeOf(post(table, {{"project_id", m_project}, {"user_id", idOf("newcomer")},
                                                       {"permission", op == "add admin" ? "admin" : "editor"}},
                                               role));
        // Lets the next row add the same user again, and keeps the newcomer a stranger to the
        // owner for the profiles rows and the nickname lookup.
        m_api.call("DELETE", QStringLiteral("/rest/v1/memberships?project_id=eq.%1&user_id=eq.%2").arg(m_project, idOf("newcomer")),
                   {}, m_api.serviceKey());
        return outcome;
    }
    if (table == "shots") {
        // Valid apart from the optional bad field; the number "9" differs from the "1" of the shot
        // made during setup.
        QJsonObject shot{{"id", newId()}, {"project_id", m_project}, {"shot_number", "9"}};
        if (op == "insert bad custom fields")
            shot.insert("custom_fields", QJsonObject{{"c", 5}});
        return checkedOutcome(post(table, shot, role, kRepresent));
    }
    if (table == "profiles") {
        if (op == "read owner's address")
            return read(table, "select=email&id=eq." + idOf("owner"), role, "email");
        // The answer to the update is ignored and the stored address decides. Whether the server
        // refuses the write or quietly keeps the old value, the result is "deny" as long as the
        // owner's address did not land in the caller's profile.
        if (op == "set own address") {
            patch(table, "id=eq." + me, {{"email", m_users.value("owner").email}}, role);
            const QJsonArray rows = m_api.serviceRows("/rest/v1/profiles?select=email&id=eq." + me);
            return rows.at(0).toObject().value("email").toString() == m_users.value("owner").email ? QStringLiteral("allow")
                                                                                                   : QStringLiteral("deny");
        }
        // Sends the stranger's own nickname whatever the role, so it suits the stranger's row;
        // nicknames are unique, and another caller would collide with it.
        if (op == "rename own")
            return changedOutcome(patch(table, "id=eq." + me, {{"display_name", nickname("stranger")}}, role));
        if (op == "rename owner")
            return changedOutcome(patch(table, "id=eq." + idOf("owner"), {{"display_name", "x"}}, role));
        // Accepting the update is not enough: the stored name must come back trimmed. " \tdw
        // stranger 1a2b3c4d \n" has to be stored as "dw stranger 1a2b3c4d"; anything else is
        // reported with the stored text.
        if (op == "rename own with blanks around") {
            const Reply r = patch(table, "id=eq." + me, {{"display_name", " \t" + nickname(role) + " \n"}}, role);
            if (checkedOutcome(r) != QLatin1String("allow"))
                return checkedOutcome(r);
            const QString stored = r.array.at(0).toObject().value("display_name").toString();
            return stored == nickname(role) ? QStringLiteral("allow") : QStringLiteral("stored \"%1\"").arg(stored);
        }
        if (op == "blank name")
            return checkedOutcome(patch(table, "id=eq." + me, {{"display_name", " \n "}}, role));
        QString picture;
        if (op == "picture in own folder")
            picture = me + "/" + newId() + ".jpg";
        else if (op == "picture in another user's folder")
            picture = idOf("owner") + "/avatar.jpg";
        else if (op == "picture in a team's folder")
            picture = "teams/" + m_team + "/crew.png";
        else if (op == "picture outside any folder")
            picture = "avatar.jpg";
        // The path stays empty when no op matched, and the call then falls through to "no such
        // attempt" instead of clearing the picture.
        if (!picture.isEmpty())
            return checkedOutcome(patch(table, "id=eq." + me, {{"avatar_path", picture}}, role));
    }
    if (table.startsWith("storage:")) {
        // Drops the eight characters of "storage:", so "storage:avatars" gives the bucket
        // "avatars".
        const QString bucket = table.mid(8);
        QString key;
        // The comma and space keep the size attempts apart from plain "own folder". Padding fills
        // the image to 1024 * 1024 = 1048576 bytes, and "above" adds one more for 1048577.
        if (op.startsWith("own folder, "))
            return upload(bucket, me + "/big.png", role,
                          kPng + QByteArray(1024 * 1024 - kPng.size() + (op.contains("above") ? 1 : 0), '\0'));
        // The anonymous caller has no id and so no folder; the owner's is tried, which exists and
        // holds the object the owner's row stored.
        if (op == "own folder")
            key = (role == "anon" ? idOf("owner") : me) + "/t.png";
        else if (op == "owner's folder")
            key = idOf("owner") + "/t.png";
        else if (op == "team folder")
            key = "teams/" + m_team + "/t.png";
        else
            key = m_project + "/" + newId() + ".png";
        // The project key built just above has a fresh file name for each attempt, unlike the
        // fixed t.png of the avatar folders, which relies on the upsert in upload().
        return upload(bucket, key, role);
    }
    if (op == "insert") {
        // Tables that only triggers and procedures write.
        const QHash<QString, QJsonObject> rows{
            {"activity_events", QJsonObject{{"project_id", m_project}, {"actor_id", me}, {"kind", "shot.deleted"}, {"entity_type", "shot"}}},
            {"notifications", QJsonObject{{"user_id", idOf("editor")}, {"kind", "invite"}, {"project_id", m_project}}},
            {"blocked_users", QJsonObject{{"blocker_id", me}, {"blocked_id", idOf("stranger")}}},
            {"comment_reports", QJsonObject{{"comment_id", m_comment}, {"reporter_id", me}, {"reason", "x"}}},
            {"hidden_shot_tags", QJsonObject{{"user_id", me}, {"tag_key", "a"}, {"tag", "a"}}},
            {"shot_tag_usage", QJsonObject{{"user_id", me}, {"tag_key", "a"}, {"tag", "a"}, {"use_count", 1}}},
            {"shot_table_layout_preferences", QJsonObject{{"user_id", me}, {"project_id", m_project}, {"preferences", QJsonObject()}}},
            {"product_feedback", QJsonObject{{"id", newId()}, {"user_id", me}, {"category", "问题反馈"}, {"title", "t"}, {"details", "d"}}},
            {"project_reviews", QJsonObject{{"id", newId()}, {"project_id", m_project}, {"version", 99}, {"title", "x"}}},
            {"project_review_shots", QJsonObject{{"review_id", m_review}, {"position", 99}}},
            {"project_review_feedback", QJsonObject{{"review_id", m_review}, {"kind", "approved"}}},
            {"project_review_counters", QJsonObject{{"project_id", m_project}, {"last_version", 0}}},
            {"project_review_tombstones", QJsonObject{{"id", newId()}, {"project_id", m_project}}},
            {"shot_comment_mentions", QJsonObject{{"comment_id", m_comment}, {"user_id", me}, {"project_id", m_project}, {"shot_id", m_shot}}},
        };
        // Each row is filled in plausibly, and outcomeOf() is used, so the refusal has to be a
        // real 401 or 403; a complaint about the values would show as an error. A table missing
        // from the hash would send an empty object.
        return outcomeOf(post(table, rows.value(table), role));
    }
    // Matches no expected value, so a misspelled table or op fails its row and does not pass
    // unnoticed.
    return QStringLiteral("no such attempt");
}

// A link never makes an admin: one that says "admin" (made by an older
// backend) joins as editor.
void TestDirectWrites::adminLinksJoinAsEditors()
{
    const QString token = newId().remove(u'-');
    // Needs the service key: as the table's rows show, neither the owner nor an admin can insert
    // such a link.
    Reply r = m_api.callJson("POST", QStringLiteral("/rest/v1/project_invites"),
                             QJsonObject{{"project_id", m_project}, {"token", token}, {"permission", "admin"},
                                         {"created_by", idOf("owner")}},
                             m_api.serviceKey());
    QCOMPARE(r.status, 201);
    // A new user without any membership, so the permission read below can come only from accepting
    // the link.
    const User joiner = m_api.signUp("dw-joiner");
    r = m_api.rpc("accept_project_invite", {{"p_token", token}}, joiner.token);
    QCOMPARE(r.status, 200);
    const QJsonArray rows = m_api.serviceRows(
        QStringLiteral("/rest/v1/memberships?select=permission&project_id=eq.%1&user_id=eq.%2").arg(m_project, joiner.id));
    // The stored membership is checked, not the procedure's answer. If no row was made, at(0) is
    // undefined, the text is empty and the comparison fails.
    QCOMPARE(rows.at(0).toObject().value("permission").toString(), QStringLiteral("editor"));
}

// The add-collaborator lookup: exact address or exact nickname, at most
// two rows; a stranger found by nickname comes without the address.
void TestDirectWrites::findProfilesByExactAddressOrNickname()
{
    // value() returns a copy; binding it to a const reference keeps that copy alive to the end of
    // the function.
    const User &owner = m_users.value("owner");
    // The upper-case spelling shows that the exact match ignores case, while the stored address is
    // expected in lower case. The newcomer shares nothing with the owner but gets the address
    // back, having supplied it.
    Reply r = rpc("find_profiles", {{"p_column", "email"}, {"p_value", owner.email.toUpper()}}, "newcomer");
    QCOMPARE(r.status, 200);
    QCOMPARE(r.array.size(), 1);
    QCOMPARE(r.array.at(0).toObject().value("id").toString(), owner.id);
    QCOMPARE(r.array.at(0).toObject().value("email").toString(), owner.email.toLower());
    // Compares the complete set of keys, so a column added to the answer later fails here until
    // someone decides that strangers may see it.
    QCOMPARE(proctest::sortedKeys(r.array.at(0).toObject()), (QStringList{"avatar_path", "display_name", "email", "id"}));

    r = rpc("find_profiles", {{"p_column", "display_name"}, {"p_value", nickname("owner")}}, "newcomer");
    QCOMPARE(r.status, 200);
    QCOMPARE(r.array.size(), 1);
    // isNull() is false for an absent key, so the answer must contain "email" with a null value.
    QVERIFY(r.array.at(0).toObject().value("email").isNull());
    // The same lookup by someone who shares a project with the owner brings the address, so what
    // is returned depends on the caller.
    r = rpc("find_profiles", {{"p_column", "display_name"}, {"p_value", nickname("owner")}}, "editor");
    QCOMPARE(r.array.at(0).toObject().value("email").toString(), owner.email.toLower());

    // The first five characters of the address must find nobody, which rules out matching by
    // prefix.
    r = rpc("find_profiles", {{"p_column", "email"}, {"p_value", owner.email.left(5)}}, "newcomer");
    QCOMPARE(r.array.size(), 0);
    // The column is limited to those the procedure accepts; naming another one that exists is an
    // error, not an empty result.
    r = rpc("find_profiles", {{"p_column", "id"}, {"p_value", owner.id}}, "newcomer");
    QCOMPARE(r.status, 400);
    // An empty token makes the call anonymous. The value is one that finds a profile for a
    // signed-in user, so the refusal is about the caller.
    r = m_api.rpc("find_profiles", {{"p_column", "email"}, {"p_value", owner.email}}, {});
    QVERIFY(r.status == 401 || r.status == 403);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDirectWrites)
#include "tst_direct_writes.moc"
