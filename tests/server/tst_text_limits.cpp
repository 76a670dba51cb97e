// Free texts have a length the backend keeps to, whichever way they are
// written (a REST request or the procedure that writes them): a longer one
// is refused with code 22001 and a message naming the value and its limit,
// one of exactly the limit is stored. A text stored longer before may stay
// or shrink, never grow. A shot's creation time is the server's. A limit
// counted in characters as the user sees them holds whatever the script:
// what a person types within it is stored, a longer text and a text of
// more than ten code points per counted character are refused.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"

#include <QDateTime>
#include <QTextBoundaryFinder>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <functional>

using proctest::Api;
using proctest::User;
using servertest::newId;
using servertest::Reply;

namespace {

// Asks the REST interface to answer with the rows it wrote. Without it, a PATCH whose filter
// reaches no row the user may change would come back as an empty success and be taken for
// "stored"; with it the body is "[]", which outcomeOf(const Reply &) tells apart.
const servertest::Headers kRepresent{{"Prefer", "return=representation"}};

// What a write came to: "stored", "too long: <message>" for a refusal of
// the value (400, code 22001, or 22023 where a procedure checks it itself),
// else what went wrong.
QString outcomeOf(int status, const QString &code, const QString &message)
{
    // The whole 2xx range counts, since the writes differ in their success status: the tests see
    // 200 from a PATCH or a procedure, 201 from an insert and 204 from delete_shot.
    if (status >= 200 && status < 300)
        return QStringLiteral("stored");
    // Both the status and the code must fit. A code 22001 under another status ends in the last
    // line as an "error" text, which fails the tests that expect a refusal.
    if (status == 400 && (code == QLatin1String("22001") || code == QLatin1String("22023")))
        return QStringLiteral("too long: ") + message;
    return QStringLiteral("error %1 %2 %3").arg(status).arg(code, message);
}

// Works on the status and the JSON body of a reply. The single change results of push_shots don't
// come as a reply of their own, so write() calls the three-argument form for them.
QString outcomeOf(const Reply &r)
{
    // This has to come before the general case, which would call the same reply "stored" by its
    // 2xx status alone.
    if (r.status >= 200 && r.status < 300 && r.body.trimmed() == "[]")
        return QStringLiteral("nothing written");
    return outcomeOf(r.status, r.json.value("code").toString(), r.json.value("message").toString());
}

// Every character counts as one whether code points, UTF-16 units or grapheme clusters are
// counted, so the length is exact for each of these. Only bytes differ: text(24) has 8 Chinese
// characters and 16 letters, 40 bytes in UTF-8, so a limit that counted bytes would refuse it.
QString text(int length)
{
    // Chinese characters and letters: one code point (and one UTF-16 unit) each.
    QString t;
    t.reserve(length);
    for (int i = 0; i < length; ++i)
        t.append(i % 3 == 0 ? QChar(0x955C) : QChar('a' + i % 26));
    return t;
}

// `phrase` repeated and cut to `count` user-perceived characters, as the
// application counts them (grapheme clusters).
QString typed(const QString &phrase, int count)
{
    // The phrase must not be empty: with a count above zero the text would then never grow and the
    // loop never end. A count of zero returns an empty text in the first round.
    QString t;
    while (true) {
        t += phrase;
        // The count starts anew over the whole text in each round rather than adding up phrases,
        // because characters at the seam of two repeats may join into one cluster. For the CJK
        // phrase of 8 characters and a count of 20, the rounds hold 8, 16 and 24 characters, and
        // the third is cut after the 20th.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
        int n = 0;
        qsizetype at = 0;
        while (n < count && (at = finder.toNextBoundary()) != -1)
            ++n;
        // Here `at` is the end of the last counted cluster, so the cut never splits a letter from
        // its marks. If the text ran out first, n is still below count and another phrase is
        // added.
        if (n == count)
            return t.left(at);
    }
}

// The finder starts at position 0 and each call moves to the end of the next cluster, so the
// number of boundaries found is the number of characters. A letter with an accent after it gives
// 1, an empty text 0.
int graphemes(const QString &t)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
    int n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

} // namespace

// Each test is a pair: the _data slot fills the rows, and the slot of the plain name runs once for
// each row. The two users and the project are made once and shared by all rows, so what one row
// stores in the project, the membership or the profile is still there for the next.
class TestTextLimits : public QObject
{
    Q_OBJECT

private:
    Api m_api;
    // The owner creates projects and teams and changes memberships; the editor does most of the
    // writing to shots and shoot days, so the limits are met with a member's rights rather than
    // the service key's.
    User m_owner, m_editor;
    // Set by initTestCase and used by nearly every write. Only paths that write a project's own
    // texts, and writeCounted for columns and options, make further projects.
    QString m_project;

    Reply rpc(const QString &name, const QJsonObject &params, const User &who) { return m_api.rpc(name, params, who.token); }
    // The path is appended as it stands, so callers put the filter into it themselves, as in
    // "shots?id=eq.<id>". kRepresent goes with every call made here.
    Reply rest(const QByteArray &method, const QString &pathAndQuery, const QJsonValue &body, const User &who)
    {
        return m_api.callJson(method, QStringLiteral("/rest/v1/") + pathAndQuery, body, who.token, kRepresent);
    }
    // Reads the first matching row. If none matches, at(0) is undefined and the result an empty
    // object, so a field read from it turns into an empty string. Tests of refused inserts rely on
    // that: an empty string differs from the value that was sent.
    QJsonObject stored(const QString &table, const QString &filter)
    {
        return m_api.serviceRows(QStringLiteral("/rest/v1/%1?select=*&%2").arg(table, filter)).at(0).toObject();
    }
    // Makes a shot with the service key instead of a user's token, and returns an empty id if that
    // fails. The given values replace the defaults of the same name. storedLongerText depends on
    // this way in to store a content of 12000 characters, which is above the limit of 10000.
    QString serviceShot(const QJsonObject &values = {})
    {
        const QString shot = newId();
        QJsonObject row{{"id", shot}, {"project_id", m_project}, {"shot_number", "1"}};
        for (auto it = values.begin(); it != values.end(); ++it)
            row.insert(it.key(), it.value());
        if (m_api.callJson("POST", "/rest/v1/shots", row, m_api.serviceKey()).status != 201)
            return {};
        return shot;
    }
    // Builds the parameters of upsert_shot, which also serve as one change for push_shots.
    // p_fields names just the field under test, while the other texts are sent empty.
    QJsonObject shotBody(const QString &shot, const QString &field, const QJsonValue &value)
    {
        QJsonObject body{{"p_id", shot}, {"p_project_id", m_project}, {"p_order", 1}, {"p_shot_number", "1"},
                         {"p_size", ""}, {"p_movement", ""}, {"p_content", ""}, {"p_status", "pending"},
                         {"p_fields", QJsonArray{field}}};
        // insert() replaces a key that is already there: for "content" the empty p_content above
        // becomes the value, while for "note" a new key p_note is added.
        body.insert(QStringLiteral("p_") + field, value);
        return body;
    }
    // Writes `value` by `path` and answers the outcome and what is stored after.
    std::pair<QString, QJsonValue> write(const QString &path, const QString &value);
    // The same for the texts with a counted limit, also on a new shot and
    // in custom columns and their options (each in a project of its own).
    std::pair<QString, QJsonValue> writeCounted(const QString &path, const QString &value);

private Q_SLOTS:
    // Qt Test runs this slot before all others. If it fails or skips, none of the tests run, so
    // they may take the users and the project as given.
    void initTestCase();
    void limits_data();
    void limits();
    void scriptLimits_data();
    void scriptLimits();
    void storedLongerText_data();
    void storedLongerText();
    void shotCreationTime_data();
    void shotCreationTime();
};

void TestTextLimits::initTestCase()
{
    // Without a backend there is nothing to test, so the whole class is skipped rather than
    // failed.
    if (m_api.isEmpty())
        QSKIP("no backend fixture");
    m_owner = m_api.signUp(QStringLiteral("tl-owner"));
    m_editor = m_api.signUp(QStringLiteral("tl-editor"));
    QVERIFY(m_owner.isValid() && m_editor.isValid());
    m_project = newId();
    QCOMPARE(rpc("upsert_project", {{"p_id", m_project}, {"p_name", "Limits"}, {"p_type", "film"},
                                    {"p_orientation", "landscape"}}, m_owner).status,
             200);
    // Needed before any row runs: the tests write to this project with the editor's token, and
    // write() looks up this membership to change its role label.
    QCOMPARE(rpc("add_project_member", {{"p_project_id", m_project}, {"p_user_id", m_editor.id},
                                        {"p_permission", "editor"}}, m_owner).status,
             200);
}

// A path is two words, the way of writing and the target: "push_shots shots.note" gives how =
// "push_shots" and what = "shots.note". Each branch prepares the row it needs, writes, and then
// reads the value back through stored() or serviceRows(), also after a refusal, so that the caller
// can check both the answer and the data.
std::pair<QString, QJsonValue> TestTextLimits::write(const QString &path, const QString &value)
{
    const QStringList p = path.split(' ');
    const QString how = p.at(0);
    // value(1) gives an empty string when the second word is absent, where at(1) would be out of
    // range. Such a path matches no branch and reaches the "unknown path" answer at the end.
    const QString what = p.value(1);

    if (what.startsWith("shots.")) {
        const QString field = what.mid(6);
        // Every write gets a new shot, so a value left by an earlier row can't be mistaken for the
        // one just written.
        const QString shot = serviceShot();
        if (shot.isEmpty())
            return {QStringLiteral("no shot"), {}};
        const QString filter = "id=eq." + shot;
        // Two fields aren't plain texts: custom_fields is an object, here with the single key
        // "c1", and tags is an array, here with one entry. The value is wrapped for writing and
        // taken out the same way after reading, so callers deal with the bare text only.
        QJsonValue written = value;
        if (field == "custom_fields")
            written = QJsonObject{{"c1", value}};
        else if (field == "tags")
            written = QJsonArray{value};
        QString got;
        if (how == "rest") {
            got = outcomeOf(rest("PATCH", "shots?" + filter, QJsonObject{{field, written}}, m_editor));
        } else if (how == "upsert_shot") {
            got = outcomeOf(rpc("upsert_shot", shotBody(shot, field, written), m_editor));
        } else {
            // The change is the same body as for upsert_shot, with the kind added, and is sent as
            // a list of one.
            QJsonObject change = shotBody(shot, field, written);
            change.insert("kind", "upsert");
            const Reply r = rpc("push_shots", {{"p_changes", QJsonArray{change}}}, m_editor);
            // push_shots can answer 200 although it refused a change; the verdict on each change
            // is in its own entry. Only a failure of the whole call is judged by the HTTP status.
            if (r.status != 200)
                return {outcomeOf(r), {}};
            const QJsonObject answer = r.array.at(0).toObject();
            // A refused change has a code and a message but no HTTP status. Passing 400 lets
            // outcomeOf give the same "too long: " text as for the other ways of writing.
            got = answer.value("ok").toBool() ? QStringLiteral("stored")
                                              : outcomeOf(400, answer.value("code").toString(),
                                                          answer.value("message").toString());
        }
        QJsonValue now = stored("shots", filter).value(field);
        if (field == "custom_fields")
            now = now.toObject().value("c1");
        else if (field == "tags")
            now = now.toArray().at(0);
        return {got, now};
    }
    if (what == "projects.name" || what == "projects.client") {
        // A new project for each write, so after a refusal no row has this id and the value read
        // back is empty.
        const QString project = newId();
        const QString field = what.mid(9);
        QString got;
        if (how == "rest") {
            QJsonObject row{{"id", project}, {"name", "P"}, {"type", "film"}, {"orientation", "landscape"}};
            row.insert(field, value);
            got = outcomeOf(rest("POST", "projects", row, m_owner));
        } else {
            // Only one of the two texts carries the value. The other stays short, so a refusal can
            // only come from the field under test.
            got = outcomeOf(rpc("upsert_project", {{"p_id", project}, {"p_name", field == "name" ? value : "P"},
                                                   {"p_client", field == "client" ? value : ""}, {"p_type", "film"},
                                                   {"p_orientation", "landscape"}}, m_owner));
        }
        return {got, stored("projects", "id=eq." + project).value(field)};
    }
    if (what == "projects.custom_columns") {
        const QString column = newId();
        // The procedure takes the whole list of columns, so the present ones are sent along with
        // the new one. Columns stored by earlier rows remain in the shared project.
        const QJsonArray columns = stored("projects", "id=eq." + m_project).value("custom_columns").toArray();
        QJsonArray next = columns;
        next.append(QJsonObject{{"id", column}, {"name", value}, {"type", "text"}});
        const QString got = outcomeOf(rpc("set_project_custom_columns", {{"p_project_id", m_project}, {"p_columns", next}},
                                          m_editor));
        // The column is found by its id, not its position or name. A refused column isn't in the
        // list, and the loop then ends in the null value below.
        for (const QJsonValue &c : stored("projects", "id=eq." + m_project).value("custom_columns").toArray())
            if (c.toObject().value("id").toString() == column)
                return {got, c.toObject().value("name")};
        return {got, QJsonValue()};
    }
    if (what == "teams.name") {
        QString got;
        QString team;
        if (how == "create_team") {
            const Reply r = rpc("create_team", {{"p_name", value}, {"p_default_permission", "viewer"}}, m_owner);
            got = outcomeOf(r);
            // The body is the id as a JSON string, in quotes. mid(1, 36) skips the opening quote
            // and takes the 36 characters of a UUID, leaving the closing quote off.
            team = r.status == 200 ? QString::fromUtf8(r.body.trimmed().mid(1, 36)) : QString();
        } else {
            // To change a name there has to be a team first. It starts as "T", which is what
            // should be read back after a refusal.
            const Reply r = rpc("create_team", {{"p_name", "T"}, {"p_default_permission", "viewer"}}, m_owner);
            team = QString::fromUtf8(r.body.trimmed().mid(1, 36));
            if (how == "update_team")
                got = outcomeOf(rpc("update_team", {{"p_team_id", team}, {"p_name", value},
                                                    {"p_default_permission", "viewer"}}, m_owner));
            else
                got = outcomeOf(rest("PATCH", "teams?id=eq." + team, QJsonObject{{"name", value}}, m_owner));
        }
        return {got, team.isEmpty() ? QJsonValue() : stored("teams", "id=eq." + team).value("name")};
    }
    // The profile is the editor's own and is shared by the rows. After a refusal it may still hold
    // the text of the row before, which is shorter by one and so still differs from the refused
    // value.
    if (what == "profiles.display_name") {
        const QString got = outcomeOf(rest("PATCH", "profiles?id=eq." + m_editor.id, QJsonObject{{"display_name", value}},
                                           m_editor));
        return {got, stored("profiles", "id=eq." + m_editor.id).value("display_name")};
    }
    if (what == "memberships.role_label") {
        // The id of the membership isn't known from add_project_member, so it is looked up by
        // project and user.
        const QString membership =
            stored("memberships", QStringLiteral("project_id=eq.%1&user_id=eq.%2").arg(m_project, m_editor.id))
                .value("id").toString();
        QString got;
        if (how == "rest")
            got = outcomeOf(rest("PATCH", "memberships?id=eq." + membership, QJsonObject{{"role_label", value}}, m_owner));
        else
            got = outcomeOf(rpc("update_project_member", {{"p_membership_id", membership}, {"p_role_label", value},
                                                          {"p_permission", "editor"}}, m_owner));
        return {got, stored("memberships", "id=eq." + membership).value("role_label")};
    }
    if (what == "project_invites.role_label") {
        const Reply r = rpc("create_project_invite", {{"p_project_id", m_project}, {"p_permission", "viewer"},
                                                      {"p_role_label", value}}, m_owner);
        // An invite is known by its token, taken from the first row of the answer. When there is
        // no token, nothing is looked up and the value is null.
        const QString token = r.array.at(0).toObject().value("token").toString();
        return {outcomeOf(r), token.isEmpty() ? QJsonValue()
                                              : stored("project_invites", "token=eq." + token).value("role_label")};
    }
    if (what.startsWith("shoot_days.")) {
        const QString field = what.mid(11);
        const QString day = newId();
        QJsonObject params{{"p_id", day}, {"p_project_id", m_project}, {"p_day_order", 1}};
        // As with shots, the two list fields are wrapped. For members the value is the name of a
        // single crew entry, whose role is short, so only the name can pass its limit.
        QJsonValue written = value;
        if (field == "members")
            written = QJsonArray{QJsonObject{{"name", value}, {"role", "导演"}, {"sort_order", 0}}};
        else if (field == "scene_names")
            written = QJsonArray{value};
        QString got;
        // REST inserts the day directly, the procedure gets the same field under the name with
        // "p_" before it. Both use the new id, so the reading below is the same for either.
        if (how == "rest") {
            QJsonObject row{{"id", day}, {"project_id", m_project}, {"day_order", 1}};
            row.insert(field, written);
            got = outcomeOf(rest("POST", "shoot_days", row, m_editor));
        } else {
            params.insert("p_" + field, written);
            got = outcomeOf(rpc("upsert_shoot_day", params, m_editor));
        }
        QJsonValue now = stored("shoot_days", "id=eq." + day).value(field);
        if (field == "members")
            now = now.toArray().at(0).toObject().value("name");
        else if (field == "scene_names")
            now = now.toArray().at(0);
        return {got, now};
    }
    if (what == "comment_reports.reason") {
        // A report needs a comment and a comment needs a shot, so both are made first: the owner
        // writes the comment, the editor reports it. The comment's id comes as a JSON string,
        // hence the removal of the quotes.
        const QString shot = serviceShot();
        const Reply c = rpc("add_shot_comment", {{"p_shot_id", shot}, {"p_body", "看看"}}, m_owner);
        const QString comment = QString::fromUtf8(c.body.trimmed()).remove('"');
        const QString got = outcomeOf(rpc("report_comment", {{"p_comment_id", comment}, {"p_reason", value}}, m_editor));
        return {got, stored("comment_reports", "comment_id=eq." + comment).value("reason")};
    }
    if (what == "shot_tag_usage.tag") {
        const QString got = outcomeOf(rpc("record_shot_tags", {{"p_tags", QJsonArray{value}}}, m_editor));
        // The row is searched by the tag itself. A tag stored in a changed form, for instance cut
        // short, isn't found, so the test at the limit would fail on it.
        const QJsonArray rows = m_api.serviceRows(
            QStringLiteral("/rest/v1/shot_tag_usage?select=tag&user_id=eq.%1&tag=eq.%2").arg(m_editor.id, value));
        return {got, rows.isEmpty() ? QJsonValue() : rows.at(0).toObject().value("tag")};
    }
    if (what == "layout.column_titles") {
        // The title sits deep in the preferences, under the key of its column. The other entries
        // are the plain, valid frame around it, so that a refusal concerns the title.
        const QJsonObject prefs{{"version", 1}, {"visible_columns", QJsonArray{"size"}}, {"column_order", QJsonArray{"size"}},
                                {"show_content", true}, {"column_titles", QJsonObject{{"col.size", value}}}};
        const QString got = outcomeOf(rpc("set_shot_table_layout_preferences",
                                          {{"p_project_id", m_project}, {"p_preferences", prefs}}, m_editor));
        const QJsonArray rows = m_api.serviceRows(
            QStringLiteral("/rest/v1/shot_table_layout_preferences?select=preferences&user_id=eq.%1&project_id=eq.%2")
                .arg(m_editor.id, m_project));
        return {got, rows.at(0).toObject().value("preferences").toObject().value("column_titles").toObject().value("col.size")};
    }
    // This text is neither "stored" nor begins with "too long: ", so a mistyped path fails its row
    // in both kinds of test instead of passing unnoticed.
    return {QStringLiteral("unknown path ") + path, {}};
}

// Each entry of the table gives two rows. For a limit of 24 they write 24 characters, to be
// stored, and 25, to be refused.
void TestTextLimits::limits_data()
{
    QTest::addColumn<QString>("path");
    // The length to write, which in a row for a refusal is one more than the real limit.
    QTest::addColumn<int>("limit");
    // Words the message must contain. An empty text marks a row whose value is to be stored, and
    // limits() chooses its checks by that.
    QTest::addColumn<QString>("named");

    const struct {
        const char *path;
        int limit;
        const char *named;
    } rows[] = {
        {"rest shots.content", 10000, "shot content"},
        {"upsert_shot shots.content", 10000, "shot content"},
        {"push_shots shots.note", 10000, "shot note"},
        {"upsert_shot shots.dialogue", 10000, "shot dialogue"},
        {"rest shots.take_note", 10000, "shot take note"},
        {"upsert_shot shots.size", 10000, "shot size"},
        {"upsert_shot shots.shooting_scene", 10000, "shot scene"},
        {"rest shots.shot_number", 200, "the shot number"},
        {"upsert_shot shots.custom_fields", 10000, "shot custom values"},
        {"rest shots.custom_fields", 10000, "shot custom values"},
        {"upsert_shot shots.tags", 24, "shot tags"},
        {"rest projects.name", 200, "the project name"},
        {"upsert_project projects.name", 200, "the project name"},
        {"upsert_project projects.client", 200, "the project's client"},
        {"set_project_custom_columns projects.custom_columns", 20, "custom column"},
        {"create_team teams.name", 200, "the team name"},
        {"update_team teams.name", 200, "the team name"},
        {"rest teams.name", 200, "the team name"},
        {"rest profiles.display_name", 200, "the display name"},
        {"rest memberships.role_label", 200, "the role label"},
        {"update_project_member memberships.role_label", 200, "the role label"},
        {"create_project_invite project_invites.role_label", 200, "the role label"},
        {"upsert_shoot_day shoot_days.note", 10000, "the shoot day note"},
        {"rest shoot_days.note", 10000, "the shoot day note"},
        {"upsert_shoot_day shoot_days.location_name", 1000, "the location name"},
        {"upsert_shoot_day shoot_days.location_address", 1000, "the location address"},
        {"upsert_shoot_day shoot_days.weather_note", 1000, "the weather note"},
        {"upsert_shoot_day shoot_days.scene_names", 10000, "scene names"},
        {"upsert_shoot_day shoot_days.members", 200, "crew names"},
        {"rest shoot_days.members", 200, "crew names"},
        {"report_comment comment_reports.reason", 500, "the reason"},
        {"record_shot_tags shot_tag_usage.tag", 24, "the tag"},
        {"set_shot_table_layout_preferences layout.column_titles", 20, "column titles"},
    };
    for (const auto &r : rows) {
        QTest::addRow("%s, at the limit", r.path) << QString::fromLatin1(r.path) << r.limit << QString();
        QTest::addRow("%s, one more", r.path) << QString::fromLatin1(r.path) << r.limit + 1 << QString::fromUtf8(r.named);
    }
}

// The value at the limit must come back unchanged, not only be accepted, so a silent cut would be
// noticed. A longer one must be refused with a message that names it.
void TestTextLimits::limits()
{
    QFETCH(QString, path);
    QFETCH(int, limit);
    QFETCH(QString, named);
    const QString value = text(limit);
    const auto [outcome, now] = write(path, value);
    if (named.isEmpty()) {
        QCOMPARE(outcome, QStringLiteral("stored"));
        QCOMPARE(now.toString(), value);
        return;
    }
    QVERIFY2(outcome.startsWith(QLatin1String("too long: ")), qPrintable(outcome));
    QVERIFY2(outcome.contains(named), qPrintable(outcome));
    // The row holds the limit plus one, so 25 becomes "at most 24 characters" here.
    QVERIFY2(outcome.contains(QStringLiteral("at most %1 characters").arg(limit - 1)), qPrintable(outcome));
    // The value read back need not be empty: rows that change something existing keep its former
    // text. It just must not be the refused one.
    QVERIFY(now.toString() != value);
}

// Adds the ways that write() doesn't have and hands the rest to it. "columns" and "options" name
// which text of a custom column takes the value, and the second word is the procedure or "rest".
std::pair<QString, QJsonValue> TestTextLimits::writeCounted(const QString &path, const QString &value)
{
    // Inserts a shot that has the tag from the start, while "rest shots.tags" in write() changes a
    // shot already there. The two are different statements for the database, so both are tried.
    if (path == "rest-insert shots.tags") {
        const QString shot = newId();
        const QString got = outcomeOf(rest("POST", "shots", QJsonObject{{"id", shot}, {"project_id", m_project},
                                                                        {"shot_number", "1"}, {"tags", QJsonArray{value}}},
                                           m_editor));
        const QJsonArray rows = m_api.serviceRows("/rest/v1/shots?select=tags&id=eq." + shot);
        return {got, rows.isEmpty() ? QJsonValue() : rows.at(0).toObject().value("tags").toArray().at(0)};
    }
    if (!path.startsWith("columns ") && !path.startsWith("options "))
        return write(path, value);
    // With a project of its own the list sent holds just one column, and no stored columns from
    // other rows have to be passed along.
    const QString project = newId();
    if (rpc("upsert_project", {{"p_id", project}, {"p_name", "Counted"}, {"p_type", "film"}, {"p_orientation", "landscape"}},
            m_owner).status != 200)
        return {QStringLiteral("no project"), {}};
    const QString column = newId();
    // A select column can carry options, so one shape serves both cases. Either its short name is
    // replaced by the value, or an option with that name is added.
    QJsonObject col{{"id", column}, {"name", "机位"}, {"type", "select"}};
    if (path.startsWith("columns "))
        col.insert("name", value);
    else
        col.insert("options", QJsonArray{QJsonObject{{"id", newId()}, {"name", value}, {"color", "blue"}}});
    const QJsonArray columns{col};
    QString got;
    if (path.endsWith(" rest"))
        got = outcomeOf(rest("PATCH", "projects?id=eq." + project, QJsonObject{{"custom_columns", columns}}, m_owner));
    else
        got = outcomeOf(rpc("set_project_custom_columns", {{"p_project_id", project}, {"p_columns", columns}}, m_owner));
    for (const QJsonValue &c : stored("projects", "id=eq." + project).value("custom_columns").toArray()) {
        const QJsonObject o = c.toObject();
        if (o.value("id").toString() == column)
            return {got, path.startsWith("columns ") ? o.value("name")
                                                     : o.value("options").toArray().at(0).toObject().value("name")};
    }
    return {got, QJsonValue()};
}

// Texts with a limit counted in characters as the user sees them, in many
// scripts, by every way of writing them: what a person types up to the
// limit is stored; one character more is refused, and so is a text of
// more than ten code points per counted character (marks, joiners).
void TestTextLimits::scriptLimits_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named"); // empty: stored

    const struct {
        const char *path;
        int limit;
        const char *named;
    } paths[] = {
        {"upsert_shot shots.tags", 24, "shot tags"},
        {"push_shots shots.tags", 24, "shot tags"},
        {"rest shots.tags", 24, "shot tags"},
        {"rest-insert shots.tags", 24, "shot tags"},
        {"record_shot_tags shot_tag_usage.tag", 24, "the tag"},
        {"columns set_project_custom_columns", 20, "custom column"},
        {"columns rest", 20, "custom column"},
        {"options set_project_custom_columns", 20, "an option name"},
        {"options rest", 20, "an option name"},
        {"set_shot_table_layout_preferences layout.column_titles", 20, "column titles"},
    };
    const QString a = QStringLiteral("a");
    // A script has a phrase, which typed() fills up to the limit of the path, and a function that
    // makes the text to refuse. In most scripts that is one plain letter n + 1 times. Combining
    // marks and joiners instead take few visible characters with 10,000 marks or joiners, so they
    // are refused for their code points, not for the visible count.
    const struct {
        const char *script;
        QString phrase;                      // typed
        std::function<QString(int)> beyond;  // a text beyond the limit
    } scripts[] = {
        {"Devanagari", QString::fromUtf8("नमस्तेक्षत्रियश्रीहिन्दी"), [](int n) { return QString::fromUtf8("क").repeated(n + 1); }},
        {"Tamil", QString::fromUtf8("வணக்கம்தமிழ்நாடு"), [](int n) { return QString::fromUtf8("க").repeated(n + 1); }},
        {"Bengali", QString::fromUtf8("নমস্কারবাংলাক্ষ"), [](int n) { return QString::fromUtf8("ক").repeated(n + 1); }},
        {"Myanmar", QString::fromUtf8("မင်္ဂလာပါမြန်မာ"), [](int n) { return QString::fromUtf8("က").repeated(n + 1); }},
        {"Khmer", QString::fromUtf8("ភាសាខ្មែរ"), [](int n) { return QString::fromUtf8("ក").repeated(n + 1); }},
        {"Thai", QString::fromUtf8("ภาษาไทยสวัสดี"), [](int n) { return QString::fromUtf8("ก").repeated(n + 1); }},
        {"combining marks", QString::fromUtf8("q\u0303n\u0308\u0323"),
         [a](int) { return a + QString(QChar(0x0301)).repeated(10000); }},
        {"supplementary planes", QString::fromUtf8("\U00020000\U0002A6D6\U00013000\U0001D11E"),
         [](int n) { return QString::fromUtf8("\U00013000").repeated(n + 1); }},
        {"joiners", QString::fromUtf8("\U0001F469\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FC"
                                      "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"),
         [](int) { return QStringLiteral("ab") + QString(QChar(0x200D)).repeated(10000); }},
        {"CJK", QString::fromUtf8("镜头画面内容对白"), [](int n) { return QString::fromUtf8("镜").repeated(n + 1); }},
        {"emoji", QString::fromUtf8("\U0001F1E8\U0001F1F3\U0001F44D\U0001F3FD\U0001F600" "1\uFE0F\u20E3"),
         [](int n) { return QString::fromUtf8("\U0001F1E8\U0001F1F3").repeated(n + 1); }},
    };
    for (const auto &p : paths) {
        for (const auto &s : scripts) {
            QTest::addRow("%s, %s typed to the limit", p.path, s.script)
                << QString::fromLatin1(p.path) << typed(s.phrase, p.limit) << QString();
            QTest::addRow("%s, %s beyond it", p.path, s.script)
                << QString::fromLatin1(p.path) << s.beyond(p.limit) << QString::fromUtf8(p.named);
        }
    }
    // Ten code points a character: the longest emoji sequences, to the limit.
    const QString kiss = QString::fromUtf8("\U0001F469\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FC");
    QTest::newRow("upsert_shot, 24 kisses with skin tones") << "upsert_shot shots.tags" << kiss.repeated(24) << QString();
    QTest::newRow("columns, 20 kisses with skin tones") << "columns set_project_custom_columns" << kiss.repeated(20)
                                                        << QString();
    // The large texts must get the same clear refusal as the small ones. A timeout or any other
    // error would give a different outcome and fail the row.
    QTest::newRow("upsert_shot, a million Devanagari letters")
        << "upsert_shot shots.tags" << QString::fromUtf8("क").repeated(1000000) << "shot tags";
    // A single visible character, but 10,001 code points: a check that counted only what the user
    // sees would let it through.
    QTest::newRow("rest, a letter with 10,000 accents")
        << "rest shots.tags" << a + QString(QChar(0x0301)).repeated(10000) << "shot tags";
    QTest::newRow("set_project_custom_columns, a name of 100,000 characters")
        << "columns set_project_custom_columns" << QString::fromUtf8("क").repeated(100000) << "custom column";
}

// Works like limits(), but through writeCounted() and without looking for the number in the
// message, since the rows don't carry the limit.
void TestTextLimits::scriptLimits()
{
    QFETCH(QString, path);
    QFETCH(QString, value);
    QFETCH(QString, named);
    const auto [outcome, now] = writeCounted(path, value);
    if (named.isEmpty()) {
        // Checks the test's own text before judging the backend: 24 is the highest limit among
        // these paths, and a value above it would make the expectation itself wrong.
        QVERIFY(graphemes(value) <= 24);
        QCOMPARE(outcome, QStringLiteral("stored"));
        QCOMPARE(now.toString(), value);
        return;
    }
    // Only the start of the outcome is printed, so a long message can't flood the test log.
    QVERIFY2(outcome.startsWith(QLatin1String("too long: ")), qPrintable(outcome.left(300)));
    QVERIFY2(outcome.contains(named), qPrintable(outcome.left(300)));
    QVERIFY(now.toString() != value);
}

// A text stored longer than its limit before the limit held stays readable
// and the row editable: other fields change, the text shrinks, but it does
// not grow.
void TestTextLimits::storedLongerText_data()
{
    // Names the case to run. In storedLongerText() the fetched variable of this name hides the
    // member function write(), which that test doesn't call.
    QTest::addColumn<QString>("write");
    // The start of the expected outcome, compared with startsWith, so "too long" fits whatever
    // message follows it.
    QTest::addColumn<QString>("outcome");
    QTest::addRow("another field through upsert_shot") << "upsert note" << "stored";
    QTest::addRow("another field through REST") << "rest note" << "stored";
    QTest::addRow("status through REST") << "rest status" << "stored";
    QTest::addRow("shortened content") << "rest shorter" << "stored";
    QTest::addRow("lengthened content") << "rest longer" << "too long";
    QTest::addRow("lengthened content through upsert_shot") << "upsert longer" << "too long";
}

void TestTextLimits::storedLongerText()
{
    QFETCH(QString, write);
    QFETCH(QString, outcome);
    // 2000 above the content limit of 10000, stored through the service key as a stand for a text
    // that was there before.
    const QString content = text(12000);
    const QString shot = serviceShot({{"content", content}});
    QVERIFY(!shot.isEmpty());
    const QString filter = "id=eq." + shot;
    QString got;
    QString expectContent = content;
    if (write == "upsert note") {
        QJsonObject body = shotBody(shot, "note", "补拍");
        // shotBody() would send an empty content. The full text is sent instead, as by a client
        // that passes the whole shot along, so the unchanged long text has to be accepted.
        body.insert("p_content", content);
        got = outcomeOf(rpc("upsert_shot", body, m_editor));
    } else if (write == "rest note") {
        got = outcomeOf(rest("PATCH", "shots?" + filter, QJsonObject{{"note", "补拍"}}, m_editor));
    } else if (write == "rest status") {
        got = outcomeOf(rest("PATCH", "shots?" + filter, QJsonObject{{"status", "shot"}}, m_editor));
    } else if (write == "rest shorter") {
        // 11000 is shorter than before but still above 10000. It shows that any shrinking is
        // allowed, not just a cut down to the limit.
        expectContent = content.left(11000);
        got = outcomeOf(rest("PATCH", "shots?" + filter, QJsonObject{{"content", expectContent}}, m_editor));
    } else if (write == "rest longer") {
        // 12001 characters, the smallest growth there is.
        got = outcomeOf(rest("PATCH", "shots?" + filter, QJsonObject{{"content", content + "x"}}, m_editor));
    } else {
        got = outcomeOf(rpc("upsert_shot", shotBody(shot, "content", content + "x"), m_editor));
    }
    QVERIFY2(got.startsWith(outcome), qPrintable(got));
    // Checked for every case: only the shortening changes what is expected, so a refused write, or
    // one to another field, must leave all 12000 characters in place.
    QCOMPARE(stored("shots", filter).value("content").toString(), expectContent);
}

// The server sets a shot's creation time when the shot is made and keeps
// it after; a shot brought back from the activity feed keeps its own.
void TestTextLimits::shotCreationTime_data()
{
    QTest::addColumn<QString>("write");
    QTest::addRow("editor rewrites it") << "patch";
    QTest::addRow("editor inserts a shot with one") << "insert";
    QTest::addRow("restored shot keeps its own") << "restore";
}

void TestTextLimits::shotCreationTime()
{
    QFETCH(QString, write);
    const QString past = QStringLiteral("2001-02-03T04:05:06.000Z");
    // A minute of allowance for the server's clock being behind that of the test machine. The time
    // sent in the request lies years earlier, so the two can't be confused.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    // Reads the time anew from the database at each call, so the values compared are what was
    // stored, not what a reply claimed.
    auto createdAt = [this](const QString &shot) {
        return QDateTime::fromString(stored("shots", "id=eq." + shot).value("created_at").toString(), Qt::ISODateWithMs);
    };
    if (write == "insert") {
        const QString shot = newId();
        const Reply r = rest("POST", "shots", QJsonObject{{"id", shot}, {"project_id", m_project}, {"shot_number", "9"},
                                                          {"created_at", past}}, m_editor);
        // The insert must succeed: the time sent along is replaced by the server's own and is no
        // reason to refuse the shot.
        QCOMPARE(r.status, 201);
        QVERIFY2(createdAt(shot) > before, qPrintable(createdAt(shot).toString(Qt::ISODate)));
        return;
    }
    const QString shot = serviceShot();
    // Taken before the change or the deletion, as the reference for the comparisons below. It must
    // be valid, as two invalid times would also compare equal.
    const QDateTime made = createdAt(shot);
    QVERIFY(made.isValid());
    if (write == "patch") {
        // The note goes in the same request to prove that the PATCH took effect. Without it, an
        // unchanged creation time could also mean that nothing was written.
        const Reply r = rest("PATCH", "shots?id=eq." + shot, QJsonObject{{"created_at", past}, {"note", "改"}}, m_editor);
        QCOMPARE(r.status, 200);
        QCOMPARE(createdAt(shot), made);
        QCOMPARE(stored("shots", "id=eq." + shot).value("note").toString(), QStringLiteral("改"));
        return;
    }
    QCOMPARE(rpc("delete_shot", {{"p_id", shot}}, m_editor).status, 204);
    // restore_shot takes the id of the activity event, not of the shot, so the event of the
    // deletion is looked up by the shot's id. It is lowered because a comparison of texts minds
    // the case.
    const QJsonArray deleted =
        m_api.serviceRows("/rest/v1/activity_events?select=id&kind=eq.shot.deleted&entity_id=eq." + shot.toLower());
    // Exactly one event must be there before at(0) is used, otherwise the restore would be given
    // an empty id.
    QCOMPARE(deleted.size(), 1);
    // Dividing by 100 accepts any 2xx status, as the test is about the time kept and not the form
    // of the answer.
    QCOMPARE(rpc("restore_shot", {{"p_event_id", deleted.at(0).toObject().value("id").toString()}}, m_editor).status / 100, 2);
    QCOMPARE(createdAt(shot), made);
}

// Runs the tests with a core application, without a window system. The moc output is included
// after it because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestTextLimits)
#include "tst_text_limits.moc"
