// The JSON values members write (a project's custom columns, a shoot day's
// call list, a shot's custom values) are bounded in every part and as a
// whole, whichever way they are written (the procedure or a REST request):
// what is beyond is refused with 400 and a message naming it, and a list
// too long or too large is refused before its entries are looked at. A
// value stored beyond these bounds before may stay, not grow. A call list
// of a thousand people still merges.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using proctest::Api;
using proctest::User;
using servertest::newId;
using servertest::Reply;

namespace {

// Asks the server to send the written row back with the answer. A PATCH that matches no row still
// answers 2xx, so a good status alone doesn't show that a value was kept; the tests read the row
// again through `serviceRows`.
const servertest::Headers kRepresent{{"Prefer", "return=representation"}};

// "stored", "refused: <message>" for a refusal of the value (400, code
// 22001 or 22023), else what went wrong.
QString outcomeOf(const Reply &r)
{
    // The whole 2xx range counts, since the routes answer differently: 200 for a PATCH that
    // returns its rows, 201 for an insert, 204 for a procedure without a result.
    if (r.status >= 200 && r.status < 300)
        return QStringLiteral("stored");
    const QString code = r.json.value("code").toString();
    // The message comes first and the details after it, so a test can look for its text in either,
    // while one that checks the start of the outcome still sees the message right after "refused:
    // ".
    if (r.status == 400 && (code == QLatin1String("22001") || code == QLatin1String("22023")))
        return QStringLiteral("refused: ") + r.json.value("message").toString() + QLatin1Char(' ')
               + r.json.value("details").toString();
    // Any other failure, such as a 403, a 500 or a 400 with another code, keeps its status and the
    // first 300 bytes of the body. It doesn't start with "refused: ", so it can't pass for the
    // expected refusal.
    return QStringLiteral("error %1 %2").arg(r.status).arg(QString::fromUtf8(r.body.left(300)));
}

// A text column whose id and name follow from `i`: `column(1)` has the id "c1", which the expected
// messages quote. The `deleted` key is left out for a live column rather than written as false,
// and the lists are compared exactly when read back.
QJsonObject column(int i, bool deleted = false)
{
    QJsonObject c{{"id", QStringLiteral("c%1").arg(i)}, {"name", QStringLiteral("列%1").arg(i)}, {"type", "text"}};
    if (deleted)
        c.insert("deleted", true);
    return c;
}

// A select column around one option, so a row that spoils a single part of the option has nothing
// else that could be refused.
QJsonObject selectColumn(const QJsonObject &option)
{
    return QJsonObject{{"id", "sel"}, {"name", "机位"}, {"type", "select"}, {"options", QJsonArray{option}}};
}

// `sort_order` is the number given here, not the place in the list, so it stays with the person
// when others are taken out before them.
QJsonObject person(int i, const QString &name, const QString &role = QStringLiteral("摄影"))
{
    return QJsonObject{{"name", name}, {"role", role}, {"sort_order", i}};
}

// Text of mixed width: each third character, from the first, takes three bytes in UTF-8 and the
// others one. `letters(9000)` is thus 9,000 characters but 15,000 bytes. A shorter text is always
// the beginning of a longer one, so `letters(20001)` is `letters(20000)` with one more character.
QString letters(int length)
{
    QString t;
    t.reserve(length);
    for (int i = 0; i < length; ++i)
        t.append(i % 3 == 0 ? QChar(0x955C) : QChar('a' + i % 26));
    return t;
}

} // namespace

// Each bounds test is a table of values crossed with three ways of writing. A write helper sends
// the value to a row of its own and turns the answer into text; the test then reads the row back,
// so a refusal must also leave nothing behind and an accepted value must come back unchanged.
// `initTestCase` has to fill the users and the project first.
class TestJsonValueLimits : public QObject
{
    Q_OBJECT

private:
    Api m_api;
    User m_owner, m_editor;
    // Shared by the call list and shot tests, which add rows with new ids to it. The column tests
    // don't use it: custom columns belong to the project row itself, so each case needs a fresh
    // project.
    QString m_project;

    Reply rpc(const QString &name, const QJsonObject &params, const User &who) { return m_api.rpc(name, params, who.token); }
    Reply rest(const QByteArray &method, const QString &pathAndQuery, const QJsonValue &body, const User &who)
    {
        return m_api.callJson(method, QStringLiteral("/rest/v1/") + pathAndQuery, body, who.token, kRepresent);
    }
    // The row as it is in the table, or an empty object if there is none, since `at(0)` of an
    // empty array gives an undefined value.
    QJsonObject stored(const QString &table, const QString &id)
    {
        return m_api.serviceRows(QStringLiteral("/rest/v1/%1?select=*&id=eq.%2").arg(table, id)).at(0).toObject();
    }
    // Makes a project of the owner with the editor as a member, which lets later writes go out as
    // the editor. Returns an empty id if either step fails; QCOMPARE can't be used here, as it
    // leaves the function with a bare return, so callers must check the result.
    QString newProject()
    {
        const QString project = newId();
        if (rpc("upsert_project", {{"p_id", project}, {"p_name", "JSON"}, {"p_type", "film"}, {"p_orientation", "landscape"}},
                m_owner).status != 200)
            return {};
        if (rpc("add_project_member", {{"p_project_id", project}, {"p_user_id", m_editor.id}, {"p_permission", "editor"}},
                m_owner).status != 200)
            return {};
        return project;
    }
    // Writes the list of custom columns by `path`: the outcome, and the
    // project the list went to.
    std::pair<QString, QString> writeColumns(const QString &path, const QJsonArray &columns);
    // Writes the call list of a new shoot day in `m_project` by `path`: the outcome, and the day's
    // id for reading it back.
    std::pair<QString, QString> writeCallList(const QString &path, const QJsonArray &members);

private Q_SLOTS:
    void initTestCase();
    void customColumnBounds_data();
    void customColumnBounds();
    void customColumnsStoredLarger();
    void callListBounds_data();
    void callListBounds();
    void largeCallListMerges();
    void shotCustomValuesSize_data();
    void shotCustomValuesSize();
};

void TestJsonValueLimits::initTestCase()
{
    // A skip or failure here keeps the other tests from running, so they may rely on the users and
    // the project being there.
    if (m_api.isEmpty())
        QSKIP("no backend fixture");
    m_owner = m_api.signUp(QStringLiteral("jl-owner"));
    m_editor = m_api.signUp(QStringLiteral("jl-editor"));
    QVERIFY(m_owner.isValid() && m_editor.isValid());
    m_project = newProject();
    QVERIFY(!m_project.isEmpty());
}

std::pair<QString, QString> TestJsonValueLimits::writeColumns(const QString &path, const QJsonArray &columns)
{
    // The insert makes the project itself, so it goes out as the owner: the editor isn't a member
    // of a project that doesn't exist yet. The other two ways change an existing project as the
    // editor.
    if (path == "rest insert") {
        const QString project = newId();
        return {outcomeOf(rest("POST", "projects", QJsonObject{{"id", project}, {"name", "P"}, {"type", "film"},
                                                                {"orientation", "landscape"}, {"custom_columns", columns}},
                               m_owner)),
                project};
    }
    const QString project = newProject();
    if (project.isEmpty())
        return {QStringLiteral("no project"), {}};
    if (path == "rest update")
        return {outcomeOf(rest("PATCH", "projects?id=eq." + project, QJsonObject{{"custom_columns", columns}}, m_editor)),
                project};
    // Any path other than the two REST ones ends here, so a misspelt name in the table would
    // silently test the procedure.
    return {outcomeOf(rpc("set_project_custom_columns", {{"p_project_id", project}, {"p_columns", columns}}, m_editor)),
            project};
}

void TestJsonValueLimits::customColumnBounds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonArray>("columns");
    QTest::addColumn<QString>("refused"); // a part of the message; empty: stored

    // Ten live columns in both this list and the next; the rest are deleted. What differs is the
    // total, so the pair shows that deleted columns count towards the 200. At about 60 bytes an
    // entry, the 10,000 stay below 1 MiB, which leaves the count as the reason for the refusal.
    QJsonArray tenThousand;
    for (int i = 0; i < 10000; ++i)
        tenThousand.append(column(i, i >= 10));
    QJsonArray twoHundred;
    for (int i = 0; i < 200; ++i)
        twoHundred.append(column(i, i >= 10));
    // Within the other bounds, with 120 columns and descriptions under 10,000 characters, but too
    // large together: 120 × 9,000 is 1,080,000 characters against 1,048,576 bytes in 1 MiB, and
    // more still in bytes.
    QJsonArray overOneMiB;
    for (int i = 0; i < 120; ++i) {
        QJsonObject c = column(i, i >= 10);
        c.insert("description", letters(9000));
        overOneMiB.append(c);
    }
    QJsonObject newer = column(1);
    newer.insert("width", 120);
    newer.insert("description", letters(2000));
    // Beyond both the bound of one entry and that of the whole. The expected message is the one
    // about the whole, so the size must be checked before the entries.
    QJsonObject hugeKey = column(1);
    hugeKey.insert("description", QString(5000000, QLatin1Char('x')));
    // One character beyond what an entry may hold, and far from 1 MiB, so the refusal has to come
    // from the entry and name its column.
    QJsonObject longKey = column(1);
    longKey.insert("description", QString(10001, QLatin1Char('x')));
    // The value is just 1; here the key's own name is what is too long, and it is refused with the
    // same message as a long value.
    QJsonObject longKeyName = column(1);
    longKeyName.insert(QString(300, QLatin1Char('k')), 1);
    QJsonObject longId = column(1);
    longId.insert("id", QString(1000, QLatin1Char('c')));
    const QJsonObject option{{"id", "o1"}, {"name", "A 机"}, {"color", "blue"}};
    QJsonObject longColour = option;
    longColour.insert("color", QString(1000, QLatin1Char('b')));
    QJsonObject longOptionId = option;
    longOptionId.insert("id", QString(1000, QLatin1Char('o')));
    QJsonObject optionKey = option;
    optionKey.insert("note", letters(20000));

    const struct {
        const char *what;
        QJsonArray columns;
        const char *refused;
    } rows[] = {
        {"10,000 columns", tenThousand, "too many custom columns: at most 200 (10000 given)"},
        {"200 columns, 190 of them deleted", twoHundred, ""},
        {"more than 1 MiB", overOneMiB, "the custom columns are too large (at most 1 MiB)"},
        {"keys of a newer client", QJsonArray{newer}, ""},
        {"an unknown key of 5,000,000 characters", QJsonArray{hugeKey}, "the custom columns are too large (at most 1 MiB)"},
        {"an unknown key of 10,001 characters", QJsonArray{longKey}, "an entry of custom column \"c1\" is too long"},
        {"an unknown key with a name of 300 characters", QJsonArray{longKeyName}, "an entry of custom column \"c1\" is too long"},
        {"a column id of 1000 characters", QJsonArray{longId}, "a custom column id is too long (at most 200 characters)"},
        {"an option colour of 1000 characters", QJsonArray{selectColumn(longColour)}, "an option colour has at most 200 characters"},
        {"an option id of 1000 characters", QJsonArray{selectColumn(longOptionId)}, "an option id has at most 200 characters"},
        {"an option's unknown key of 20,000 characters", QJsonArray{selectColumn(optionKey)}, "an entry of an option is too long"},
        {"an option as the application makes it", QJsonArray{selectColumn(option)}, ""},
    };
    // Twelve values by three ways gives 36 rows. The expected text is the same for each way, so
    // the procedure and the REST requests must refuse with the same words.
    for (const char *path : {"set_project_custom_columns", "rest update", "rest insert"})
        for (const auto &r : rows)
            QTest::addRow("%s, %s", path, r.what) << QString::fromLatin1(path) << r.columns << QString::fromUtf8(r.refused);
}

void TestJsonValueLimits::customColumnBounds()
{
    QFETCH(QString, path);
    QFETCH(QJsonArray, columns);
    QFETCH(QString, refused);
    const auto [outcome, project] = writeColumns(path, columns);
    const QJsonArray rows = m_api.serviceRows("/rest/v1/projects?select=custom_columns&id=eq." + project);
    // A missing row, a null and an empty list all become an empty array. That lets one check serve
    // a refused insert, which leaves no project, and a refused change, which leaves a project
    // without columns.
    const QJsonArray now = rows.isEmpty() ? QJsonArray() : rows.at(0).toObject().value("custom_columns").toArray();
    if (refused.isEmpty()) {
        QCOMPARE(outcome, QStringLiteral("stored"));
        QCOMPARE(now, columns);
        return;
    }
    // Both parts are needed: the prefix shows that the value was refused with one of the expected
    // codes, the text that it was refused for the expected reason.
    QVERIFY2(outcome.startsWith(QLatin1String("refused: ")) && outcome.contains(refused), qPrintable(outcome.left(300)));
    QVERIFY(now.isEmpty());
}

// A column stored with a larger key before these bounds keeps it through
// the edits of its other parts; the key does not grow.
void TestJsonValueLimits::customColumnsStoredLarger()
{
    const QString project = newProject();
    QVERIFY(!project.isEmpty());
    // 20,000 characters is twice what a new entry may hold. It is put in place with
    // `servicePatch`, as the members' ways would refuse it.
    QJsonObject legacy = column(1);
    legacy.insert("description", letters(20000));
    QCOMPARE(m_api.servicePatch("/rest/v1/projects?id=eq." + project, QJsonObject{{"custom_columns", QJsonArray{legacy}}}).status,
             204);

    // The id and the long description stay as they were and the name changes. It is sent once
    // through the procedure and once through REST, each time with one more column, so both ways
    // must tell an old large entry from a new one.
    QJsonObject renamed = legacy;
    renamed.insert("name", "改名");
    Reply r = rpc("set_project_custom_columns", {{"p_project_id", project}, {"p_columns", QJsonArray{renamed, column(2)}}},
                  m_editor);
    QCOMPARE(outcomeOf(r), QStringLiteral("stored"));
    r = rest("PATCH", "projects?id=eq." + project, QJsonObject{{"custom_columns", QJsonArray{renamed, column(2), column(3)}}},
             m_editor);
    QCOMPARE(outcomeOf(r), QStringLiteral("stored"));
    QCOMPARE(stored("projects", project).value("custom_columns").toArray(), (QJsonArray{renamed, column(2), column(3)}));

    // Longer by a single character than what is stored, which is enough to be refused. The list
    // must then still be the one of the last accepted write.
    QJsonObject grown = renamed;
    grown.insert("description", letters(20001));
    r = rest("PATCH", "projects?id=eq." + project, QJsonObject{{"custom_columns", QJsonArray{grown, column(2), column(3)}}},
             m_editor);
    QVERIFY2(outcomeOf(r).contains("an entry of custom column \"c1\" is too long"), qPrintable(outcomeOf(r)));
    QCOMPARE(stored("projects", project).value("custom_columns").toArray(), (QJsonArray{renamed, column(2), column(3)}));
}

std::pair<QString, QString> TestJsonValueLimits::writeCallList(const QString &path, const QJsonArray &members)
{
    const QString day = newId();
    if (path == "rest insert")
        return {outcomeOf(rest("POST", "shoot_days", QJsonObject{{"id", day}, {"project_id", m_project}, {"day_order", 1},
                                                                   {"members", members}},
                               m_editor)),
                day};
    const QJsonObject params{{"p_id", day}, {"p_project_id", m_project}, {"p_day_order", 1}, {"p_members", members}};
    // The day is made without members first, so that the PATCH has a row to change. The procedure
    // below gets an id that doesn't exist yet and so makes the day and its list in one call.
    if (path == "rest update") {
        if (rpc("upsert_shoot_day", {{"p_id", day}, {"p_project_id", m_project}, {"p_day_order", 1}}, m_editor).status != 204)
            return {QStringLiteral("no day"), day};
        return {outcomeOf(rest("PATCH", "shoot_days?id=eq." + day, QJsonObject{{"members", members}}, m_editor)), day};
    }
    return {outcomeOf(rpc("upsert_shoot_day", params, m_editor)), day};
}

void TestJsonValueLimits::callListBounds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonArray>("members");
    QTest::addColumn<QString>("refused"); // a part of the message; empty: stored

    // `longNames` has exactly 1,000 entries, so its count is allowed and its 20,000,000 characters
    // are what is refused. `atTheLimits` has as many people with 200 characters in name and role:
    // 334 bytes each, about 0.7 MiB in all with the ids, well under 2 MiB.
    QJsonArray longNames, tooMany, atTheLimits;
    for (int i = 0; i < 1000; ++i) {
        longNames.append(person(i, QString(20000, QLatin1Char('n'))));
        QJsonObject p = person(i, letters(200), letters(200));
        // Ids in upper case must be accepted and come back in upper case, since the list read back
        // is compared exactly.
        p.insert("user_id", newId().toUpper());
        atTheLimits.append(p);
    }
    for (int i = 0; i < 1001; ++i)
        tooMany.append(person(i, QStringLiteral("甲")));
    // A million characters is still below the 2 MiB of the whole list, so the refusal has to come
    // from the check of the id.
    QJsonObject longId = person(1, QStringLiteral("甲"));
    longId.insert("user_id", QString(1000000, QLatin1Char('u')));
    QJsonObject account = person(1, QStringLiteral("甲"));
    account.insert("user_id", newId());

    const struct {
        const char *what;
        QJsonArray members;
        const char *refused;
    } rows[] = {
        {"an account id of 1,000,000 characters", QJsonArray{longId}, "A \"user_id\" is the id of an account"},
        {"an account id", QJsonArray{account}, ""},
        {"1,000 people with names of 20,000 characters", longNames, "the call list is too large (at most 2 MiB)"},
        {"1,001 people", tooMany, "too many entries in the call list: at most 1000"},
        {"1,000 people at every limit", atTheLimits, ""},
    };
    for (const char *path : {"upsert_shoot_day", "rest update", "rest insert"})
        for (const auto &r : rows)
            QTest::addRow("%s, %s", path, r.what) << QString::fromLatin1(path) << r.members << QString::fromUtf8(r.refused);
}

void TestJsonValueLimits::callListBounds()
{
    QFETCH(QString, path);
    QFETCH(QJsonArray, members);
    QFETCH(QString, refused);
    const auto [outcome, day] = writeCallList(path, members);
    const QJsonArray rows = m_api.serviceRows("/rest/v1/shoot_days?select=members&id=eq." + day);
    const QJsonArray now = rows.isEmpty() ? QJsonArray() : rows.at(0).toObject().value("members").toArray();
    if (refused.isEmpty()) {
        QCOMPARE(outcome, QStringLiteral("stored"));
        QCOMPARE(now, members);
        return;
    }
    QVERIFY2(outcome.startsWith(QLatin1String("refused: ")) && outcome.contains(refused), qPrintable(outcome.left(300)));
    QVERIFY(now.isEmpty());
}

// Two members change a call list of a thousand people at about the same
// time, each from the list they knew: both changes are kept.
void TestJsonValueLimits::largeCallListMerges()
{
    QJsonArray base;
    for (int i = 0; i < 1000; ++i)
        base.append(person(i, QStringLiteral("成员%1").arg(i)));
    const QString day = newId();
    const QJsonObject params{{"p_id", day}, {"p_project_id", m_project}, {"p_day_order", 1}};
    QJsonObject body = params;
    body.insert("p_members", base);
    QCOMPARE(rpc("upsert_shoot_day", body, m_owner).status, 204);
    // The row as both members knew it. It goes along as `p_base` with both saves, so the second
    // one arrives with a base that is already out of date.
    const QJsonObject baseRow = stored("shoot_days", day);

    // The owner's list still has the last person in the old role. As that entry is the same as in
    // the base, it must not count as a change of the owner's and undo the editor's.
    QJsonArray mine = base; // the owner takes the first off and puts one on
    mine.removeAt(0);
    mine.append(person(1000, QStringLiteral("新人")));
    QJsonArray theirs = base; // the editor changes the role of the last
    theirs.replace(999, person(999, QStringLiteral("成员999"), QStringLiteral("灯光")));
    // `insert` replaces the value of an existing key, so the same body serves both saves and
    // differs in `p_members` alone.
    body.insert("p_members", theirs);
    body.insert("p_base", baseRow);
    QCOMPARE(rpc("upsert_shoot_day", body, m_editor).status, 204);
    body.insert("p_members", mine);
    QCOMPARE(rpc("upsert_shoot_day", body, m_owner).status, 204);

    const QJsonArray now = stored("shoot_days", day).value("members").toArray();
    // One off and one on leaves 1,000. With the first gone everyone moves up a place: person 1 is
    // at 0, person 999 at 998 with the editor's role, and the new one at 999. Their `sort_order`
    // keeps the old numbers.
    QCOMPARE(now.size(), 1000);
    QCOMPARE(now.at(0).toObject(), person(1, QStringLiteral("成员1")));
    QCOMPARE(now.at(998).toObject(), person(999, QStringLiteral("成员999"), QStringLiteral("灯光")));
    QCOMPARE(now.at(999).toObject(), person(1000, QStringLiteral("新人")));
}

void TestJsonValueLimits::shotCustomValuesSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("stored");
    // No single value is over 9,000 characters, so the sum decides: 150 × 9,000 is 1,350,000,
    // above the 1,048,576 bytes of 1 MiB, and 90 × 9,000 is 810,000, below it.
    for (const char *path : {"upsert_shot", "rest update", "rest insert"}) {
        QTest::addRow("%s, 150 values of 9,000 characters", path) << QString::fromLatin1(path) << 150 << false;
        QTest::addRow("%s, 90 values of 9,000 characters", path) << QString::fromLatin1(path) << 90 << true;
    }
}

// A shot's custom values are at most 1 MiB together.
void TestJsonValueLimits::shotCustomValuesSize()
{
    QFETCH(QString, path);
    QFETCH(int, entries);
    // This hides the method `stored` within the test, which is why the row is read with
    // `serviceRows` further down.
    QFETCH(bool, stored);
    QJsonObject values;
    for (int i = 0; i < entries; ++i)
        values.insert(QStringLiteral("c%1").arg(i), QString(9000, QLatin1Char('v')));
    const QString shot = newId();
    const QJsonObject row{{"id", shot}, {"project_id", m_project}, {"shot_number", "1"}, {"custom_fields", values}};
    QString outcome;
    if (path == "rest insert") {
        outcome = outcomeOf(rest("POST", "shots", row, m_editor));
    } else {
        // Both ways of changing a shot need one to change, so it is made with the service key and
        // without custom values. What is read back later can then come only from the write under
        // test.
        QCOMPARE(m_api.callJson("POST", "/rest/v1/shots", QJsonObject{{"id", shot}, {"project_id", m_project},
                                                                      {"shot_number", "1"}},
                                m_api.serviceKey()).status,
                 201);
        if (path == "rest update")
            outcome = outcomeOf(rest("PATCH", "shots?id=eq." + shot, QJsonObject{{"custom_fields", values}}, m_editor));
        else
            outcome = outcomeOf(rpc("upsert_shot", {{"p_id", shot}, {"p_project_id", m_project}, {"p_order", 1},
                                                    {"p_shot_number", "1"}, {"p_size", ""}, {"p_movement", ""},
                                                    {"p_content", ""}, {"p_status", "pending"},
                                                    {"p_fields", QJsonArray{"custom_fields"}}, {"p_custom_fields", values}},
                                    m_editor));
    }
    const QJsonArray rows = m_api.serviceRows("/rest/v1/shots?select=custom_fields&id=eq." + shot);
    const QJsonObject now = rows.isEmpty() ? QJsonObject() : rows.at(0).toObject().value("custom_fields").toObject();
    if (stored) {
        QCOMPARE(outcome, QStringLiteral("stored"));
        QCOMPARE(now, values);
        return;
    }
    QVERIFY2(outcome.startsWith(QLatin1String("refused: shot custom values are too large (at most 1 MiB)")),
             qPrintable(outcome.left(300)));
    // After a refused insert there is no row and `now` is an empty object; after a refused change
    // it is what the shot had before. Neither may equal the values sent.
    QVERIFY(now != values);
}

// The tests need an event loop but no display, so the main function makes a QCoreApplication. The
// class with Q_OBJECT is defined in a source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestJsonValueLimits)
#include "tst_json_value_limits.moc"
