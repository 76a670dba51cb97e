// What the shot table keeps on the local backend, over real HTTP with real
// users: the rules of a project's custom columns (shapes, limits, merging),
// each member's table layout, and the tag library (suggestions, hiding).
// Who may call these procedures at all: tst_shot_procedures.cpp.
// KORVANA_TEST_NEEDS_BACKEND

#include "ShotProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using servertest::newId;
using servertest::Reply;
using shottest::column;
using shottest::fullShotBody;
using shottest::minimalLayout;
using shottest::User;

// Drives the shot table's server procedures over HTTP as signed-up users and compares both the
// replies and the rows left in the tables. initTestCase opens the backend and signs up three users
// that the column and layout tests share; the tag tests sign up their own, because tag counts and
// hidden tags belong to a user. Each test creates its own project, so the tests share no project
// data and need no order after initTestCase. Inside a test the steps do depend on each other: a
// later call merges with what an earlier one stored.
class TestShotTableProcedures : public QObject
{
    Q_OBJECT

private:
    // One backend connection serves the whole run. It is usable only after open() has succeeded in
    // initTestCase.
    shottest::Backend m_be;
    // The keys are labels, not rights. Signing up gives no access to a project: the owner is
    // whoever calls createProject, and the others join through addMember in the test that needs
    // them.
    QHash<QString, User> m_users; // owner, editor, viewer

    // Returns a reference into the hash, which stays valid because nothing is inserted after
    // initTestCase. The role must be one of the three inserted there: for another key find() gives
    // the end iterator, which must not be dereferenced.
    const User &user(const QString &role) const { return m_users.find(role).value(); }

private Q_SLOTS:
    // Qt Test runs this slot before the tests. A skip or a failed check here keeps the test
    // functions from running, so they can rely on three valid users.
    void initTestCase()
    {
        if (!m_be.open())
            QSKIP("no backend fixture");
        for (const char *role : {"owner", "editor", "viewer"}) {
            const User u = m_be.signUp(QStringLiteral("shot-table-") + QLatin1String(role));
            QVERIFY2(u.isValid(), role);
            m_users.insert(QLatin1String(role), u);
        }
    }

    // Each row breaks one rule in an otherwise valid column and names the full message expected,
    // so a refusal for another reason fails the row.
    void customColumnShapes_data()
    {
        QTest::addColumn<QJsonValue>("columns");
        QTest::addColumn<QString>("message");
        const QJsonObject ok{{"id", "c1"}, {"name", "场记"}, {"type", "text"}};
        // Works on a copy of the valid column. insert() replaces a key that is there and adds one
        // that is not: with("type", "number") swaps the type, with("deleted", "yes") adds a flag.
        auto with = [&](const char *key, const QJsonValue &v) {
            QJsonObject o = ok;
            o.insert(QLatin1String(key), v);
            return QJsonValue(QJsonArray{o});
        };
        auto without = [&](const char *key) {
            QJsonObject o = ok;
            o.remove(QLatin1String(key));
            return QJsonValue(QJsonArray{o});
        };
        // Sends the valid column itself without the list around it, so only the outer shape is
        // wrong.
        QTest::newRow("not a list") << QJsonValue(ok) << "invalid custom columns: a list of columns is expected";
        QTest::newRow("not an object") << QJsonValue(QJsonArray{"c1"}) << "invalid custom columns: every column must be an object";
        QTest::newRow("no id") << without("id") << "invalid custom columns: every column needs a non-empty text \"id\"";
        // A single space counts as empty, so an id is judged after trimming.
        QTest::newRow("blank id") << with("id", " ") << "invalid custom columns: every column needs a non-empty text \"id\"";
        QTest::newRow("no name") << without("name") << "invalid custom column \"c1\": \"name\" must be a text";
        QTest::newRow("other type") << with("type", "number") << "invalid custom column \"c1\": \"type\" must be \"text\" or \"select\"";
        QTest::newRow("deleted text") << with("deleted", "yes") << "invalid custom column \"c1\": \"deleted\" must be true or false";
        // The column is still of type "text" here: the shape of "options" is checked whatever the
        // type, not just for a select column.
        QTest::newRow("options object") << with("options", QJsonObject()) << "invalid custom column \"c1\": \"options\" must be a list";
        QTest::newRow("option without color")
            << with("options", QJsonArray{QJsonObject{{"id", "o"}, {"name", "O"}}})
            << "invalid custom column \"c1\": every option needs a non-empty text \"id\", a text \"name\" and a text \"color\"";
        // The two options differ in name and colour; the shared id alone makes them clash.
        QTest::newRow("option twice")
            << with("options", QJsonArray{QJsonObject{{"id", "o"}, {"name", "O"}, {"color", "red"}},
                                          QJsonObject{{"id", "o"}, {"name", "P"}, {"color", "blue"}}})
            << "invalid custom column \"c1\": the option id \"o\" is used twice";
        QTest::newRow("id twice") << QJsonValue(QJsonArray{ok, ok}) << "invalid custom columns: the column id \"c1\" is used twice";
    }

    // Runs once per row against a new project, whose list starts empty. That lets the last check
    // prove that neither the procedure nor the direct write stored anything.
    void customColumnShapes()
    {
        QFETCH(QJsonValue, columns);
        QFETCH(QString, message);
        const User &owner = user(QStringLiteral("owner"));
        const QString project = m_be.createProject(owner.token, QStringLiteral("列形状"));
        Reply r = m_be.rpc(QStringLiteral("set_project_custom_columns"),
                           QJsonObject{{"p_project_id", project}, {"p_columns", columns}}, owner.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("22023"));
        QCOMPARE(r.json.value("message").toString(), message);
        // Direct table writes pass the same checks.
        r = m_be.callJson("PATCH", QStringLiteral("/rest/v1/projects?id=eq.") + project,
                          QJsonObject{{"custom_columns", columns}}, owner.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), message);
        // Read back with admin rights after both refused writes, so the check does not depend on
        // what the owner is allowed to see.
        QCOMPARE(m_be.adminRows(QStringLiteral("projects"), QStringLiteral("select=custom_columns&id=eq.") + project)
                     .at(0).toObject().value("custom_columns").toArray(),
                 QJsonArray());
    }

    // At most 10 columns in use; deleted ones are kept and do not count;
    // the answer is the list as stored.
    void customColumnRules()
    {
        // The editor does the writing here, which shows that changing columns does not take the
        // owner. The calls below build on one stored list, so their order matters.
        const User &editor = user(QStringLiteral("editor"));
        const QString project = m_be.createProject(user(QStringLiteral("owner")).token, QStringLiteral("自定义列"));
        QVERIFY(m_be.addMember(user(QStringLiteral("owner")).token, project, editor.id, QStringLiteral("editor")));
        // Undefined means the key is left out altogether. Null stays free as a value that can
        // really be sent, which the test below needs to tell "no flag" from "null flag".
        auto col = [](int i, const QJsonValue &deleted = QJsonValue::Undefined) {
            QJsonObject o{{"id", QStringLiteral("c%1").arg(i)}, {"name", QStringLiteral("列%1").arg(i)}, {"type", "text"}};
            if (!deleted.isUndefined())
                o.insert("deleted", deleted);
            return o;
        };
        auto set = [&](const QJsonArray &columns) {
            return m_be.rpc(QStringLiteral("set_project_custom_columns"),
                            QJsonObject{{"p_project_id", project.toLower()}, {"p_columns", columns}}, editor.token);
        };

        // None of the eleven carries a deleted flag, so they all count as in use, one above the
        // limit.
        QJsonArray eleven;
        for (int i = 1; i <= 11; ++i)
            eleven.append(col(i));
        Reply r = set(eleven);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("too many custom columns: at most 10 may be in use (11 given)"));

        // Ten in use and two deleted; a select column with options; a null
        // flag is left out of the stored list, a false one kept, and so is a
        // key of a newer client.
        QJsonArray columns;
        // c1 gets a null flag, c2 a false one, c3 to c9 none. None of these means deleted, so
        // together with "sel" exactly ten are in use.
        for (int i = 1; i <= 9; ++i)
            columns.append(col(i, i == 1 ? QJsonValue(QJsonValue::Null) : (i == 2 ? QJsonValue(false) : QJsonValue::Undefined)));
        columns.append(QJsonObject{{"id", "sel"}, {"name", "机位"}, {"type", "select"},
                                   {"options", QJsonArray{QJsonObject{{"id", "a"}, {"name", "A 机"}, {"color", "red"}}}},
                                   {"extra", "kept"}});
        // These bring the list to twelve entries, which passes because the two flagged ones do not
        // count.
        columns.append(col(11, true));
        columns.append(col(12, true));
        r = set(columns);
        QCOMPARE(r.status, 200);
        // The answer must equal the sent list except for the null flag of c1. It also shows that
        // the refused list left nothing behind: a stored c10 would have been kept and appended
        // here.
        QJsonArray expected = columns;
        QJsonObject first = expected.at(0).toObject();
        first.remove("deleted");
        expected.replace(0, first);
        QCOMPARE(QJsonDocument::fromJson(r.body).array(), expected);
        QCOMPARE(m_be.adminRows(QStringLiteral("projects"), QStringLiteral("select=custom_columns&id=eq.") + project)
                     .at(0).toObject().value("custom_columns").toArray(),
                 expected);

        // A list that does not mention stored columns (a client that did not
        // know them) keeps them after its own; deleting means the flag.
        r = set(QJsonArray{col(1, true), col(13)});
        // Passes although a column is added to a full list: c1 goes out of use in the same call as
        // c13 comes in, so the count stays at ten (c13, c2 to c9, sel).
        QCOMPARE(r.status, 200);
        const QJsonArray stored = QJsonDocument::fromJson(r.body).array();
        // The sent columns come first in the order sent, then the unmentioned ones in their stored
        // order, deleted ones included.
        QCOMPARE(column(stored, QStringLiteral("id")),
                 (QStringList{"c1", "c13", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "sel", "c11", "c12"}));
        QCOMPARE(stored.at(0).toObject().value("deleted").toBool(), true);
        // Index 11 is c11, after c1, c13, the eight columns c2 to c9, and sel. It was not
        // mentioned in the last call and must keep its flag.
        QCOMPARE(stored.at(11).toObject().value("deleted").toBool(), true);

        // The merged list counts: the 11th column in use is refused.
        r = set(QJsonArray{col(14)});
        // Only one column was sent, yet the message says 11 given: the ten in use from the stored
        // list are added before counting.
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("too many custom columns: at most 10 may be in use (11 given)"));
    }

    // Two members change the list at about the same time, each from the
    // list they last knew (p_base): what the other changed meanwhile stays.
    void customColumnConcurrentEdits()
    {
        // The merge compares three lists: the base the caller knew, the list they send and the
        // list now stored. Where sent and base agree, the stored value stays; where they differ,
        // the sent value wins.
        const User &owner = user(QStringLiteral("owner"));
        const User &editor = user(QStringLiteral("editor"));
        const QString project = m_be.createProject(owner.token, QStringLiteral("同时改列"));
        QVERIFY(m_be.addMember(owner.token, project, editor.id, QStringLiteral("editor")));
        const QJsonObject opt{{"id", "a"}, {"name", "A 机"}, {"color", "red"}};
        const QJsonObject c1{{"id", "c1"}, {"name", "场记"}, {"type", "text"}};
        const QJsonObject c2{{"id", "c2"}, {"name", "机位"}, {"type", "select"}, {"options", QJsonArray{opt}}};
        const QJsonObject c3{{"id", "c3"}, {"name", "备注"}, {"type", "text"}};
        const QJsonArray base{c1, c2, c3};
        // Undefined leaves p_base out of the request, which is a different call for the server
        // than one with a base.
        auto set = [&](const User &u, const QJsonArray &columns, const QJsonValue &from) {
            QJsonObject params{{"p_project_id", project.toLower()}, {"p_columns", columns}};
            if (!from.isUndefined())
                params.insert("p_base", from);
            return m_be.rpc(QStringLiteral("set_project_custom_columns"), params, u.token);
        };
        // Stores the common starting point. Both members' later edits name this list as their
        // base.
        QCOMPARE(set(owner, base, QJsonValue::Undefined).status, 200);

        // The owner renames c1, deletes c3 and adds an option to c2.
        QJsonObject c1Renamed = c1;
        c1Renamed.insert("name", "场记单");
        QJsonObject c3Deleted = c3;
        c3Deleted.insert("deleted", true);
        const QJsonObject opt2{{"id", "b"}, {"name", "B 机"}, {"color", "blue"}};
        QJsonObject c2Options = c2;
        c2Options.insert("options", QJsonArray{opt, opt2});
        // The base equals the stored list at this moment, so the owner's three changes are stored
        // as they are.
        QCOMPARE(set(owner, QJsonArray{c1Renamed, c2Options, c3Deleted}, base).status, 200);

        // The editor, who has not seen that yet, renames c2.
        QJsonObject c2Renamed = c2;
        // Only the name differs from the base. The options still hold just option "a", as the
        // editor does not know about "b".
        c2Renamed.insert("name", "机位号");
        const Reply r = set(editor, QJsonArray{c1, c2Renamed, c3}, base);
        QCOMPARE(r.status, 200);
        // Within c2 the merge goes key by key: the name comes from the editor, the options with
        // "b" from the owner. c1 and c3 were sent as in the base, so the owner's rename and
        // deletion stay.
        QJsonObject c2Both = c2Options;
        c2Both.insert("name", "机位号");
        const QJsonArray expected{c1Renamed, c2Both, c3Deleted};
        QCOMPARE(QJsonDocument::fromJson(r.body).array(), expected);
        QCOMPARE(m_be.adminRows(QStringLiteral("projects"), QStringLiteral("select=custom_columns&id=eq.") + project)
                     .at(0).toObject().value("custom_columns").toArray(),
                 expected);

        // What a member changes wins over the stored value; restoring a
        // deleted column (undo) is such a change.
        const Reply undo = set(owner, QJsonArray{c1Renamed, c2Both, c3}, expected);
        // The same c3 without a flag was sent by the editor above and did not restore the column,
        // because that base had no flag either. Here the base has deleted = true, so leaving the
        // flag out is a change.
        QCOMPARE(undo.status, 200);
        QCOMPARE(QJsonDocument::fromJson(undo.body).array(), (QJsonArray{c1Renamed, c2Both, c3}));

        // Without p_base the sent list is written as sent.
        const Reply plain = set(editor, base, QJsonValue::Undefined);
        // The sent list names all three columns, so nothing is appended. The new names and option
        // "b" are gone, because without a base there is nothing to tell an old value from a
        // change.
        QCOMPARE(plain.status, 200);
        QCOMPARE(QJsonDocument::fromJson(plain.body).array(), base);
    }

    // Both rows expect the same result, so keys unknown to a client must survive whether or not it
    // sends a base.
    void customColumnKeysOfNewerClients_data()
    {
        QTest::addColumn<bool>("withBase");
        QTest::newRow("from a base") << true;
        QTest::newRow("without a base") << false;
    }

    // A newer client stores keys of its own on a column and an option; a
    // client that does not know them (it sends what it decodes) renames both:
    // the keys stay. A writer whose base had a key and that leaves it out
    // takes it away.
    void customColumnKeysOfNewerClients()
    {
        QFETCH(bool, withBase);
        const User &owner = user(QStringLiteral("owner"));
        const User &editor = user(QStringLiteral("editor"));
        const QString project = m_be.createProject(owner.token, QStringLiteral("新版本的键"));
        QVERIFY(m_be.addMember(owner.token, project, editor.id, QStringLiteral("editor")));
        auto set = [&](const User &u, const QJsonArray &columns, const QJsonValue &from) {
            QJsonObject params{{"p_project_id", project.toLower()}, {"p_columns", columns}};
            if (!from.isUndefined())
                params.insert("p_base", from);
            return m_be.rpc(QStringLiteral("set_project_custom_columns"), params, u.token);
        };
        auto stored = [&] {
            return m_be.adminRows(QStringLiteral("projects"), QStringLiteral("select=custom_columns&id=eq.") + project)
                .at(0).toObject().value("custom_columns").toArray();
        };
        // The extra keys sit at both levels, "icon" on an option and "width" and "hint" on the
        // column. "hint" is an object, so nested values have to survive too.
        const QJsonObject optA{{"id", "a"}, {"name", "A 机"}, {"color", "red"}, {"icon", "camera"}};
        const QJsonObject optB{{"id", "b"}, {"name", "B 机"}, {"color", "blue"}};
        const QJsonObject newer{{"id", "c1"}, {"name", "机位"}, {"type", "select"}, {"width", 120},
                                {"hint", QJsonObject{{"text", "哪台机器"}}}, {"options", QJsonArray{optA, optB}}};
        const QJsonObject text{{"id", "c2"}, {"name", "备注"}, {"type", "text"}, {"width", 80}};
        // The server accepts keys it has no rule for and stores them as sent.
        Reply r = set(owner, QJsonArray{newer, text}, QJsonValue::Undefined);
        QCOMPARE(r.status, 200);
        QCOMPARE(stored(), (QJsonArray{newer, text}));

        // What an older client knows of the list, and its change of it.
        auto known = [](QJsonObject column) {
            // The column was passed by value, so the newer objects stay whole for the comparison
            // below.
            column.remove("width");
            column.remove("hint");
            // A text column has no options. Without this check it would gain an empty list, and
            // the older client would seem to send a key that was never stored.
            if (column.contains("options")) {
                QJsonArray opts;
                for (const QJsonValue &o : column.value("options").toArray()) {
                    QJsonObject opt = o.toObject();
                    opt.remove("icon");
                    opts.append(opt);
                }
                // toArray() returned a copy, so the stripped options have to be written back.
                column.insert("options", opts);
            }
            return column;
        };
        // The base lacks the extra keys just as the sent list does. Their absence is therefore no
        // difference, and the server must not take it for a removal.
        const QJsonArray base{known(newer), known(text)};
        QJsonObject renamed = known(newer);
        renamed.insert("name", "机位号");
        QJsonArray opts = renamed.value("options").toArray();
        QJsonObject optARenamed = opts.at(0).toObject();
        optARenamed.insert("name", "A 机位");
        opts.replace(0, optARenamed);
        renamed.insert("options", opts);
        QJsonObject textRenamed = known(text);
        textRenamed.insert("name", "场记备注");
        // With a base the server can see that the caller never knew the keys. Without one it has
        // just the stored list to go by and must still keep them.
        r = set(editor, QJsonArray{renamed, textRenamed}, withBase ? QJsonValue(base) : QJsonValue(QJsonValue::Undefined));
        QCOMPARE(r.status, 200);
        // Built from the full objects plus the new names: "width", "hint" and "icon" are expected
        // next to the renamed column and option.
        QJsonObject expected = newer;
        expected.insert("name", "机位号");
        QJsonObject optAExpected = optA;
        optAExpected.insert("name", "A 机位");
        expected.insert("options", QJsonArray{optAExpected, optB});
        QJsonObject textExpected = text;
        textExpected.insert("name", "场记备注");
        QCOMPARE(QJsonDocument::fromJson(r.body).array(), (QJsonArray{expected, textExpected}));
        QCOMPARE(stored(), (QJsonArray{expected, textExpected}));

        // The newer client takes its width off the text column.
        QJsonObject narrowless = textExpected;
        // Unlike the older client, this writer has "width" in the base it sends, so its absence
        // from the new list is a real removal.
        narrowless.remove("width");
        r = set(owner, QJsonArray{expected, narrowless}, QJsonArray{expected, textExpected});
        QCOMPARE(r.status, 200);
        QCOMPARE(stored(), (QJsonArray{expected, narrowless}));
    }

    // Two members edit the options of one select column at about the same
    // time, each from the list they last knew: the owner renames option a
    // and adds x; the editor, who has not seen that, makes a change of their
    // own. Both changes stay; for the same option the later one wins.
    void customColumnConcurrentOptionEdits_data()
    {
        // Options are written as id:name:colour. Both lists are to be read against the base
        // a:A:red, b:B:orange, c:C:yellow; "edited" is what the editor sends, "expected" the list
        // after merging with the owner's edit.
        QTest::addColumn<QStringList>("edited");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("renamed") << QStringList{"a:A:red", "b:B2:orange", "c:C:yellow"}
                                 << QStringList{"a:A1:red", "b:B2:orange", "c:C:yellow", "x:X:blue"};
        QTest::newRow("recoloured") << QStringList{"a:A:red", "b:B:pink", "c:C:yellow"}
                                    << QStringList{"a:A1:red", "b:B:pink", "c:C:yellow", "x:X:blue"};
        // b and x are both missing from what the editor sends. b was in the base, so it counts as
        // removed; x was not, so the editor cannot have meant it and it stays.
        QTest::newRow("removed") << QStringList{"a:A:red", "c:C:yellow"}
                                 << QStringList{"a:A1:red", "c:C:yellow", "x:X:blue"};
        // An option the editor adds goes behind the one the owner had already added, so y follows
        // x.
        QTest::newRow("added") << QStringList{"a:A:red", "b:B:orange", "c:C:yellow", "y:Y:green"}
                               << QStringList{"a:A1:red", "b:B:orange", "c:C:yellow", "x:X:blue", "y:Y:green"};
        // The order is taken from the editor while a keeps the owner's new name; x, which the
        // editor did not place, goes to the end.
        QTest::newRow("reordered") << QStringList{"c:C:yellow", "a:A:red", "b:B:orange"}
                                   << QStringList{"c:C:yellow", "a:A1:red", "b:B:orange", "x:X:blue"};
        // Both renamed a, the owner to A1 and the editor to A2. The editor writes last, so A2 is
        // stored.
        QTest::newRow("same option renamed") << QStringList{"a:A2:red", "b:B:orange", "c:C:yellow"}
                                             << QStringList{"a:A2:red", "b:B:orange", "c:C:yellow", "x:X:blue"};
    }
    // Each row replays the same first two writes in a new project, the base and then the owner's
    // edit, so just the editor's list varies.
    void customColumnConcurrentOptionEdits()
    {
        QFETCH(QStringList, edited);
        QFETCH(QStringList, expected);
        const User &owner = user(QStringLiteral("owner"));
        const User &editor = user(QStringLiteral("editor"));
        const QString project = m_be.createProject(owner.token, QStringLiteral("同时改选项"));
        QVERIFY(m_be.addMember(owner.token, project, editor.id, QStringLiteral("editor")));
        // The split must yield three parts, so an id, name or colour in the table above cannot
        // contain a colon.
        auto options = [](const QStringList &specs) {
            QJsonArray out;
            for (const QString &spec : specs) {
                const QStringList p = spec.split(QLatin1Char(':'));
                out.append(QJsonObject{{"id", p[0]}, {"name", p[1]}, {"color", p[2]}});
            }
            return out;
        };
        auto columnWith = [](const QJsonArray &opts) {
            return QJsonArray{QJsonObject{{"id", "c1"}, {"name", "机位"}, {"type", "select"}, {"options", opts}}};
        };
        // This helper requires a base, which is why the very first write below calls the procedure
        // directly.
        auto set = [&](const User &u, const QJsonArray &columns, const QJsonArray &from) {
            return m_be.rpc(QStringLiteral("set_project_custom_columns"),
                            {{"p_project_id", project.toLower()}, {"p_columns", columns}, {"p_base", from}}, u.token);
        };
        const QJsonArray base = columnWith(options({"a:A:red", "b:B:orange", "c:C:yellow"}));
        QCOMPARE(m_be.rpc(QStringLiteral("set_project_custom_columns"),
                          {{"p_project_id", project.toLower()}, {"p_columns", base}}, owner.token)
                     .status,
                 200);
        QCOMPARE(set(owner, columnWith(options({"a:A1:red", "b:B:orange", "c:C:yellow", "x:X:blue"})), base).status, 200);
        // The base is by now older than the stored list, which already holds A1 and x. That gap is
        // the case under test.
        const Reply r = set(editor, columnWith(options(edited)), base);
        QCOMPARE(r.status, 200);
        QCOMPARE(QJsonDocument::fromJson(r.body).array(), columnWith(options(expected)));
        QCOMPARE(m_be.adminRows(QStringLiteral("projects"), QStringLiteral("select=custom_columns&id=eq.") + project)
                     .at(0).toObject().value("custom_columns").toArray(),
                 columnWith(options(expected)));
    }

    // Each member keeps a layout of their own; records are checked and
    // stored with the keys clients know.
    void layoutPreferences()
    {
        // The viewer takes part because a layout is personal: saving one needs no right to edit
        // the project.
        const User &owner = user(QStringLiteral("owner"));
        const User &viewer = user(QStringLiteral("viewer"));
        const QString project = m_be.createProject(owner.token, QStringLiteral("布局"));
        QVERIFY(m_be.addMember(owner.token, project, viewer.id, QStringLiteral("viewer")));
        const QJsonObject params{{"p_project_id", project.toLower()}};
        // Before anything is saved the answer is an empty list with status 200, not an error.
        Reply r = m_be.rpc(QStringLiteral("get_shot_table_layout_preferences"), params, owner.token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array, QJsonArray());

        // Sets optional keys as well. show_thumbnail is false on purpose: it has to come back as
        // false and not be dropped like a missing value.
        QJsonObject full = minimalLayout(QStringLiteral("size"));
        full.insert("show_thumbnail", false);
        full.insert("pinned_columns", QJsonArray{"thumbnail"});
        full.insert("layout_order", QJsonArray{"thumbnail", "content", "size"});
        full.insert("column_titles", QJsonObject{{"size", "景"}});
        QCOMPARE(m_be.rpc(QStringLiteral("set_shot_table_layout_preferences"),
                          QJsonObject{{"p_project_id", project.toLower()}, {"p_preferences", full}}, owner.token).status,
                 204);
        // The null value and the unknown key are accepted but not stored, so the viewer later gets
        // back just the minimal record. Custom columns differ here: they keep unknown keys.
        QJsonObject sparse = minimalLayout(QStringLiteral("note"));
        sparse.insert("show_thumbnail", QJsonValue::Null);
        sparse.insert("unknown", 1);
        QCOMPARE(m_be.rpc(QStringLiteral("set_shot_table_layout_preferences"),
                          QJsonObject{{"p_project_id", project.toLower()}, {"p_preferences", sparse}}, viewer.token).status,
                 204);

        r = m_be.rpc(QStringLiteral("get_shot_table_layout_preferences"), params, owner.token);
        // One record, although two members have saved a layout in this project by now.
        QCOMPARE(r.array.size(), 1);
        QCOMPARE(r.array.at(0).toObject().value("preferences").toObject(), full);
        r = m_be.rpc(QStringLiteral("get_shot_table_layout_preferences"), params, viewer.token);
        QCOMPARE(r.array.at(0).toObject().value("preferences").toObject(), minimalLayout(QStringLiteral("note")));

        // Saving again replaces the record.
        QCOMPARE(m_be.rpc(QStringLiteral("set_shot_table_layout_preferences"),
                          QJsonObject{{"p_project_id", project.toLower()}, {"p_preferences", minimalLayout("dialogue")}},
                          owner.token).status,
                 204);
        // The answer must equal the second record exactly, so saving does not merge with the
        // fuller record saved before.
        r = m_be.rpc(QStringLiteral("get_shot_table_layout_preferences"), params, owner.token);
        QCOMPARE(r.array.at(0).toObject().value("preferences").toObject(), minimalLayout(QStringLiteral("dialogue")));

        // Records other machines could not read are refused.
        const QList<std::pair<QJsonObject, QString>> bad = {
            {[] { QJsonObject o = minimalLayout("size"); o.remove("show_content"); return o; }(),
             "invalid layout preferences: \"show_content\" must be true or false"},
            {[] { QJsonObject o = minimalLayout("size"); o.insert("version", "1"); return o; }(),
             "invalid layout preferences: \"version\" must be a whole number"},
            {[] { QJsonObject o = minimalLayout("size"); o.insert("visible_columns", QJsonArray{1}); return o; }(),
             "invalid layout preferences: \"visible_columns\" must be a list of texts"},
            {[] { QJsonObject o = minimalLayout("size"); o.insert("column_titles", QJsonObject{{"a", 1}}); return o; }(),
             "invalid layout preferences: \"column_titles\" must map column ids to texts"},
        };
        // Each record starts from a valid layout and breaks one rule: a required key is missing, a
        // number is sent as text, a list holds a number, a title is a number.
        for (const auto &[record, message] : bad) {
            r = m_be.rpc(QStringLiteral("set_shot_table_layout_preferences"),
                         QJsonObject{{"p_project_id", project.toLower()}, {"p_preferences", record}}, owner.token);
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json.value("message").toString(), message);
        }
        // Nobody reads another user's layouts from the table.
        r = m_be.call("GET", QStringLiteral("/rest/v1/shot_table_layout_preferences?project_id=eq.") + project, {},
                      viewer.token);
        // The request filters by project alone, and the owner's row is in the same project, so it
        // is the table's access rules that leave just the viewer's row.
        QCOMPARE(r.array.size(), 1);
        QCOMPARE(r.array.at(0).toObject().value("user_id").toString(), viewer.id);
    }

    // Suggestions match the query literally: "%" and "_" are no wildcards.
    void tagSuggestions_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Project tags come first by number of shots: 100% on three, a_b on two, axb on one. Then
        // the user's own: back\slash and ab were recorded twice each, with the later recorded one
        // first, and Night Shot once.
        QTest::newRow("empty query") << "" << QStringList{"100%", "a_b", "axb", "back\\slash", "ab", "Night Shot"};
        // As a wildcard this would match all six tags. The hit also shows that a match may lie
        // anywhere in the tag, here at its end.
        QTest::newRow("percent") << "%" << QStringList{"100%"};
        QTest::newRow("underscore") << "_" << QStringList{"a_b"};
        // As a wildcard the underscore would let axb match as well.
        QTest::newRow("a underscore") << "a_" << QStringList{"a_b"};
        // One backslash after C++ escaping. It is the usual escape character in SQL patterns, so
        // it has to be matched as plain text too.
        QTest::newRow("backslash") << "\\" << QStringList{"back\\slash"};
        // The query is trimmed, runs of spaces shrink to one and case is ignored, which leaves
        // "night s".
        QTest::newRow("case and space") << "  NIGHT   s" << QStringList{"Night Shot"};
        QTest::newRow("no match") << "zz" << QStringList{};
    }

    // Each row builds the tag counts again for a user and a project of its own, since the expected
    // order depends on exact counts.
    void tagSuggestions()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const User u = m_be.signUp(QStringLiteral("tags"));
        const QString project = m_be.createProject(u.token, QStringLiteral("标签"));
        // Used in the project: the most used first.
        const QList<QJsonArray> shotTags{{"100%", "a_b"}, {"100%", "a_b", "axb"}, {"100%"}};
        int order = 0;
        for (const QJsonArray &tags : shotTags) {
            ++order;
            QJsonObject body = fullShotBody(newId(), project, order, QString::number(order));
            // insert() replaces a p_tags value the body may already have, so the shots carry just
            // the tags listed above.
            body.insert("p_tags", tags);
            QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, u.token).status, 204);
        }
        // Used by the user: then by own use.
        QCOMPARE(m_be.rpc(QStringLiteral("record_shot_tags"), QJsonObject{{"p_tags", QJsonArray{"ab", "back\\slash"}}}, u.token).status,
                 204);
        QCOMPARE(m_be.rpc(QStringLiteral("record_shot_tags"), QJsonObject{{"p_tags", QJsonArray{"ab", "Night Shot"}}}, u.token).status,
                 204);
        // Brings back\slash level with ab at two uses and makes it the more recent one, which
        // decides their order.
        QCOMPARE(m_be.rpc(QStringLiteral("record_shot_tags"), QJsonObject{{"p_tags", QJsonArray{"back\\slash"}}}, u.token).status,
                 204);

        const Reply r = m_be.rpc(QStringLiteral("get_shot_tag_suggestions"),
                                 QJsonObject{{"p_project", project.toLower()}, {"p_query", query}}, u.token);
        QCOMPARE(r.status, 200);
        // Compares the order as well as the content.
        QCOMPARE(column(r.array, QStringLiteral("tag")), expected);
    }

    // Hidden tags stay out of the suggestions; using a tag unhides it;
    // project tags need membership.
    void tagLibrary()
    {
        const User u = m_be.signUp(QStringLiteral("tags-lib"));
        const User other = m_be.signUp(QStringLiteral("tags-other"));
        const QString project = m_be.createProject(u.token, QStringLiteral("标签库"));
        QJsonObject body = fullShotBody(newId(), project, 1, "01");
        body.insert("p_tags", QJsonArray{"夜景", "Wide"});
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, u.token).status, 204);
        auto suggestions = [&](const User &who, const QJsonObject &params) {
            return column(m_be.rpc(QStringLiteral("get_shot_tag_suggestions"), params, who.token).array, QStringLiteral("tag"));
        };
        // Both tags are on one shot each, so this also fixes the order for equal counts.
        QCOMPARE(suggestions(u, {{"p_project", project.toLower()}, {"p_query", ""}}), (QStringList{"Wide", "夜景"}));
        // Without a project only the user's own tags; a stranger sees none of
        // the project's.
        QCOMPARE(suggestions(u, {{"p_query", ""}}), QStringList());
        QCOMPARE(suggestions(other, {{"p_project", project.toLower()}, {"p_query", ""}}), QStringList());

        // Hiding normalises the tag and compares without case.
        QCOMPARE(m_be.rpc(QStringLiteral("hide_shot_tag"), QJsonObject{{"p_tag", " wide "}}, u.token).status, 204);
        // An ideographic space followed by a normal one becomes a single normal space. The tag is
        // in use nowhere, so hiding does not need an existing tag.
        QCOMPARE(m_be.rpc(QStringLiteral("hide_shot_tag"), QJsonObject{{"p_tag", "两个\u3000 词"}}, u.token).status, 204);
        // Nothing is left of this tag after trimming, so it is refused.
        Reply r = m_be.rpc(QStringLiteral("hide_shot_tag"), QJsonObject{{"p_tag", " \n "}}, u.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invalid tag: a tag cannot be empty"));
        QCOMPARE(suggestions(u, {{"p_project", project.toLower()}, {"p_query", ""}}), QStringList{"夜景"});
        r = m_be.rpc(QStringLiteral("get_hidden_shot_tags"), {}, u.token);
        QCOMPARE(r.status, 200);
        // The tag hidden last is listed first, and the text is the normalised form of what was
        // sent: "wide", not the project's "Wide".
        QCOMPARE(column(r.array, QStringLiteral("tag")), (QStringList{"两个 词", "wide"}));
        QVERIFY(!r.array.at(0).toObject().value("hidden_at").toString().isEmpty());
        QCOMPARE(m_be.rpc(QStringLiteral("get_hidden_shot_tags"), {}, other.token).array.size(), 0);

        // Unhiding by another spelling.
        QCOMPARE(m_be.rpc(QStringLiteral("unhide_shot_tag"), QJsonObject{{"p_tag", "两个 词"}}, u.token).status, 204);
        // Unhiding a tag that is not hidden succeeds and changes nothing, so a client may repeat
        // the call.
        QCOMPARE(m_be.rpc(QStringLiteral("unhide_shot_tag"), QJsonObject{{"p_tag", "never hidden"}}, u.token).status, 204);
        QCOMPARE(column(m_be.rpc(QStringLiteral("get_hidden_shot_tags"), {}, u.token).array, QStringLiteral("tag")),
                 QStringList{"wide"});

        // Recording a hidden tag unhides it; only the first 10 distinct count.
        QJsonArray many{"WIDE", "wide", " ", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10"};
        // A blank entry is skipped here, while hide_shot_tag refuses one. "WIDE" and "wide" count
        // as one tag, so with t1 to t9 the ten are full and t10 is left out.
        QCOMPARE(m_be.rpc(QStringLiteral("record_shot_tags"), QJsonObject{{"p_tags", many}}, u.token).status, 204);
        QCOMPARE(m_be.rpc(QStringLiteral("get_hidden_shot_tags"), {}, u.token).array.size(), 0);
        const QStringList own = suggestions(u, {{"p_query", ""}});
        QCOMPARE(own.size(), 10);
        // Of two spellings in one call the first is kept.
        QVERIFY(own.contains(QStringLiteral("WIDE")));
        QVERIFY(own.contains(QStringLiteral("t9")));
        QVERIFY(!own.contains(QStringLiteral("t10")));
        // Tag rows are the user's own.
        r = m_be.call("GET", QStringLiteral("/rest/v1/shot_tag_usage?select=user_id"), {}, other.token);
        // The other user has recorded no tags, so a row in this answer could only be someone
        // else's.
        QCOMPARE(r.array.size(), 0);
    }
};

// Starts a QCoreApplication without GUI support, so the test runs without a display. The moc file
// is included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestShotTableProcedures)
#include "tst_shot_table_procedures.moc"
