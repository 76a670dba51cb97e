// The shoot-day procedures of the local backend: who may list, write and
// delete a project's days (owner, admin, editor, status, viewer, stranger,
// anonymous), what a write stores (left-out values cleared, members checked
// and normalised, the server's time stamp), the refusals the client relies
// on, the soft delete (which keeps a day changed since the deleting client
// took it), and the weather stand-in.
//
// KORVANA_TEST_NEEDS_BACKEND

#include "ShotProcedureTestUtil.h"

#include <QDateTime>
#include <QTest>
#include <QUrlQuery>

using namespace shottest;
using servertest::newId;

namespace {

// What a role should get for an action. Refused is for a member of the project who lacks the right
// and is answered with 403, while NotFound is for an account outside the project and is answered
// with 400 and "project not found". The values pass through the test tables as int, so rights()
// casts them back.
enum Outcome { Allowed, Refused, NotFound };

// Builds the smallest body the tests send for a day. The optional values are left out, but the
// scene and member lists are sent empty. Tests add or replace keys on the returned object.
QJsonObject dayBody(const QString &id, const QString &project, int order)
{
    // The ids go out in upper case, while rows are later looked up and compared with the id as
    // newId() or createProject() gave it. A write therefore passes only if both spellings mean the
    // same id.
    return QJsonObject{{"p_id", id.toUpper()},
                       {"p_project_id", project.toUpper()},
                       {"p_day_order", order},
                       {"p_the_date", "2024-06-20T16:00:00.000Z"},
                       {"p_scene_names", QJsonArray()},
                       {"p_members", QJsonArray()}};
}

} // namespace

// Each test calls the procedures with one account's token and then, where stored data matters,
// reads the row back with dayRow(), so a good status alone proves nothing. Qt Test runs
// initTestCase() first, and the users and projects made there are shared by the tests. Days are
// not shared: each test makes its own under a new id, so tests don't depend on one another's rows.
class TestShootDayProcedures : public QObject
{
    Q_OBJECT

    Backend m_be;
    // Accounts by role name, filled once by initTestCase() and only read afterwards.
    QHash<QString, User> m_users;
    // The project most tests write to. Every account except the stranger belongs to it.
    QString m_project;
    // A second project of the same owner, so that a refusal to move a day into it cannot come from
    // missing rights.
    QString m_otherProject;

    // The role must be one of the six names inserted by initTestCase(), since the found entry is
    // used without a check.
    const User &user(const QString &role) const { return m_users.find(role).value(); }

    // Reads the stored row through the admin access and not through the listing procedure, so the
    // result doesn't depend on the role under test. With no matching row it returns an empty
    // object, and reading a value from that gives Undefined, which is not the same as a stored
    // null.
    QJsonObject dayRow(const QString &id)
    {
        const QJsonArray rows = m_be.adminRows(QStringLiteral("shoot_days"), QStringLiteral("id=eq.") + id);
        return rows.isEmpty() ? QJsonObject() : rows.at(0).toObject();
    }

    // Makes a new day as the owner and returns its id, or an empty string if the write was
    // refused. The other roles then act on a day they did not create. It has no note, which lets a
    // later note serve as proof of an edit.
    QString ownersDay()
    {
        const QString id = newId();
        const Reply r = m_be.rpc(QStringLiteral("upsert_shoot_day"), dayBody(id, m_project, 1), user(QStringLiteral("owner")).token);
        return r.status < 300 ? id : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole class, so without a backend the tests are reported as
        // skipped and not as failed.
        if (!m_be.open())
            QSKIP("no backend fixture");
        // The stranger signs up like the others but is absent from the addMember() loop below. It
        // thus has a valid token without any place in the project, which is a different case from
        // the anonymous call.
        for (const char *role : {"owner", "admin", "editor", "status", "viewer", "stranger"}) {
            const User u = m_be.signUp(QStringLiteral("days-") + QLatin1String(role));
            QVERIFY2(u.isValid(), role);
            m_users.insert(QLatin1String(role), u);
        }
        const QByteArray owner = user(QStringLiteral("owner")).token;
        m_project = m_be.createProject(owner, QStringLiteral("拍摄日权限"));
        QVERIFY(!m_project.isEmpty());
        // The owner is not in this list because creating the project is what makes that account
        // its owner.
        for (const char *role : {"admin", "editor", "status", "viewer"})
            QVERIFY(m_be.addMember(owner, m_project, user(QLatin1String(role)).id, QLatin1String(role)));
        m_otherProject = m_be.createProject(owner, QStringLiteral("另一个项目"));
        QVERIFY(!m_otherProject.isEmpty());
    }

    // Crosses the four actions with the six roles into 24 rows, named like "delete / viewer". A
    // new role needs a field in Row, an entry in the pair list below and an account in
    // initTestCase().
    void rights_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("outcome");
        struct Row
        {
            const char *action;
            Outcome owner, admin, editor, status, viewer, stranger;
        };
        const Row rows[] = {
            {"list", Allowed, Allowed, Allowed, Allowed, Allowed, NotFound},
            {"upsert new", Allowed, Allowed, Allowed, Refused, Refused, NotFound},
            {"upsert edit", Allowed, Allowed, Allowed, Refused, Refused, NotFound},
            {"delete", Allowed, Allowed, Allowed, Refused, Refused, NotFound},
        };
        for (const Row &r : rows) {
            const std::pair<const char *, Outcome> roles[] = {{"owner", r.owner},   {"admin", r.admin},   {"editor", r.editor},
                                                              {"status", r.status}, {"viewer", r.viewer}, {"stranger", r.stranger}};
            // The outcome is cast because a value streamed into a row must have the type its
            // column was declared with.
            for (const auto &[role, outcome] : roles)
                QTest::addRow("%s / %s", r.action, role) << QString::fromLatin1(r.action) << QString::fromLatin1(role) << int(outcome);
        }
    }
    // Carries out one action as one role and checks two things separately: what the server
    // answered, and whether the data really changed. A refusal that still wrote, or a success that
    // wrote nothing, fails.
    void rights()
    {
        QFETCH(QString, action);
        QFETCH(QString, role);
        QFETCH(int, outcome);
        const QByteArray token = user(role).token;
        Reply r;
        // Set from the stored or listed data and never from the status of the reply.
        bool effect = false;
        if (action == QLatin1String("list")) {
            // A day made just now gives the listing something definite to contain. Without it an
            // empty list could not be told from a refused one.
            const QString day = ownersDay();
            QVERIFY(!day.isEmpty());
            r = m_be.rpc(QStringLiteral("project_shoot_days"), QJsonObject{{"p_project_id", m_project.toUpper()}}, token);
            for (const QJsonValue &v : r.array)
                effect = effect || v.toObject().value("id").toString() == day;
        } else if (action == QLatin1String("upsert new")) {
            // The id is new to the server, so finding a row under it means that this very call
            // inserted it.
            const QString id = newId();
            r = m_be.rpc(QStringLiteral("upsert_shoot_day"), dayBody(id, m_project, 4), token);
            effect = !dayRow(id).isEmpty();
        } else if (action == QLatin1String("upsert edit")) {
            // The edit goes to an existing day of the owner, so this case covers changing another
            // person's day and not only inserting one.
            const QString id = ownersDay();
            QJsonObject body = dayBody(id, m_project, 9);
            body.insert("p_note", "改过");
            r = m_be.rpc(QStringLiteral("upsert_shoot_day"), body, token);
            effect = dayRow(id).value("note").toString() == QStringLiteral("改过");
        } else {
            // A deleted day keeps its row with the flag set, so the flag is tested and not the
            // absence of the row.
            const QString id = ownersDay();
            r = m_be.rpc(QStringLiteral("delete_shoot_day"), QJsonObject{{"p_id", id.toUpper()}}, token);
            effect = dayRow(id).value("deleted").toBool();
        }
        const QString message = r.json.value("message").toString();
        // An error about a procedure or column that is not there must not pass for a refusal, so
        // it is ruled out before the outcomes are compared, with the message shown on failure.
        QVERIFY2(!message.contains(QLatin1String("does not exist")), qPrintable(message));
        switch (Outcome(outcome)) {
        case Allowed:
            QVERIFY2(r.status >= 200 && r.status < 300, r.body.constData());
            QVERIFY(effect);
            break;
        case Refused:
            // Tested before the status, so that a write which went through despite the refusal is
            // what the failure points at.
            QVERIFY(!effect);
            QCOMPARE(r.status, 403);
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("42501"));
            QCOMPARE(message, QStringLiteral("insufficient permission"));
            break;
        case NotFound:
            QVERIFY(!effect);
            QCOMPARE(r.status, 400);
            QCOMPARE(message, QStringLiteral("project not found"));
            break;
        }
    }

    // The ids are random and belong to nothing. The expected 401 must therefore come from the
    // missing token and not from a lookup of the project or the day.
    void anonymousRefused_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QJsonObject>("params");
        QTest::newRow("project_shoot_days") << "project_shoot_days" << QJsonObject{{"p_project_id", newId()}};
        QTest::newRow("upsert_shoot_day") << "upsert_shoot_day" << dayBody(newId(), newId(), 1);
        QTest::newRow("delete_shoot_day") << "delete_shoot_day" << QJsonObject{{"p_id", newId()}};
    }
    void anonymousRefused()
    {
        QFETCH(QString, procedure);
        QFETCH(QJsonObject, params);
        // The empty token makes the call anonymous, unlike the stranger, who is signed in.
        const Reply r = m_be.rpc(procedure, params, {});
        QCOMPARE(r.status, 401);
    }

    // Writes one day twice as the editor: first with many values, to see how each is stored, then
    // with the bare body, to see what becomes of the values left out.
    void writeStoresWhatWasSent()
    {
        const QByteArray editor = user(QStringLiteral("editor")).token;
        const QString id = newId();
        QJsonObject body = dayBody(id, m_project, 2);
        body.insert("p_call_time", "2024-06-20T22:30:00.000Z");
        // Latitude is sent without longitude on purpose, so the row should hold 31.2304 in one
        // column and null in the other.
        body.insert("p_latitude", 31.2304);
        body.insert("p_weather_note", "多云 12~25°C");
        body.insert("p_scene_names", QJsonArray{"B", "A"});
        // The first member carries an unknown key and a time with a +08:00 offset, to show what is
        // dropped and what is rewritten. Both members have sort_order 3, so equal places must be
        // accepted and the sent order kept.
        body.insert("p_members", QJsonArray{QJsonObject{{"name", "甲"}, {"role", "导演"}, {"sort_order", 3},
                                                         {"call_time", "2024-06-21T07:00:00+08:00"}, {"extra", 1}},
                                             QJsonObject{{"name", "乙"}, {"role", ""}, {"sort_order", 3}, {"user_id", "u-1"}}});
        // The stamp comes from the server, so two seconds of slack are allowed for a small
        // difference between its clock and the test's.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
        Reply r = m_be.rpc(QStringLiteral("upsert_shoot_day"), body, editor);
        QVERIFY2(r.status < 300, r.body.constData());
        QJsonObject row = dayRow(id);
        QCOMPARE(row.value("day_order").toInt(), 2);
        QCOMPARE(row.value("latitude").toDouble(), 31.2304);
        // Only a real null in an existing row passes here. A missing row or column would give
        // Undefined, for which isNull() is false.
        QVERIFY(row.value("longitude").isNull());
        // The scenes were sent as B, A and must come back that way, not sorted.
        QCOMPARE(row.value("scene_names").toArray(), (QJsonArray{"B", "A"}));
        const QJsonArray members = row.value("members").toArray();
        QCOMPARE(members.size(), 2);
        // Comparing the whole object shows that "extra" is gone. The time 07:00 at +08:00 on the
        // 21st is stored as 23:00 UTC on the 20th, with milliseconds and a Z.
        QCOMPARE(members.at(0).toObject(), (QJsonObject{{"name", "甲"}, {"role", "导演"}, {"sort_order", 3},
                                                        {"call_time", "2024-06-20T23:00:00.000Z"}}));
        QCOMPARE(members.at(1).toObject().value("user_id").toString(), QStringLiteral("u-1"));
        const QDateTime stamp = QDateTime::fromString(row.value("updated_at").toString(), Qt::ISODateWithMs);
        QVERIFY(stamp >= before);

        // Left-out optional values clear their columns; the stamp moves on.
        r = m_be.rpc(QStringLiteral("upsert_shoot_day"), dayBody(id, m_project, 2), editor);
        QVERIFY2(r.status < 300, r.body.constData());
        row = dayRow(id);
        QVERIFY(row.value("call_time").isNull());
        QVERIFY(row.value("latitude").isNull());
        QVERIFY(row.value("weather_note").isNull());
        QCOMPARE(row.value("members").toArray().size(), 0);
        // The later stamp must be strictly greater. Parsing with milliseconds matters here,
        // because two writes in quick succession would often tie in whole seconds.
        QVERIFY(QDateTime::fromString(row.value("updated_at").toString(), Qt::ISODateWithMs) > stamp);
    }

    // Two members edit one day from the version they last had (p_base): what
    // each changed stays, whoever writes last.
    void concurrentEditsKeepEachOthersChanges()
    {
        // The test is one long chain on a single day: each step starts from the row the step
        // before it left, so the steps cannot be reordered or removed on their own. The stored
        // value is expected to follow the sender only where the sent body differs from the base
        // sent with it.
        const QByteArray owner = user(QStringLiteral("owner")).token;
        const QByteArray editor = user(QStringLiteral("editor")).token;
        const QString id = newId();
        const QJsonObject jia{{"name", "甲"}, {"role", "导演"}, {"sort_order", 1}};
        // The call time is already in the form the server stores, so the member objects can be
        // compared whole further down.
        const QJsonObject yi{{"name", "乙"}, {"role", "摄影"}, {"sort_order", 2}, {"call_time", "2024-06-20T22:00:00.000Z"}};
        const QJsonObject bing{{"name", "丙"}, {"role", "录音"}, {"sort_order", 3}};
        QJsonObject first = dayBody(id, m_project, 1);
        first.insert("p_call_time", "2024-06-20T23:00:00.000Z");
        first.insert("p_location_name", "片场");
        first.insert("p_latitude", 31.2);
        first.insert("p_longitude", 121.4);
        first.insert("p_note", "原备注");
        first.insert("p_scene_names", QJsonArray{"A", "B"});
        first.insert("p_members", QJsonArray{jia, yi});
        Reply r = m_be.rpc(QStringLiteral("upsert_shoot_day"), first, owner);
        QVERIFY2(r.status < 300, r.body.constData());
        // A body's values in the form of a listed day, as a client keeps
        // what it sent or pulled.
        const auto asBase = [](const QJsonObject &body) {
            // Cuts the leading "p_", so "p_note" becomes "note", and leaves out the two ids, which
            // are not values of the day to be merged. A key missing from the body is also missing
            // from the base and stands for no value.
            QJsonObject out;
            for (auto it = body.begin(); it != body.end(); ++it)
                if (it.key() != QLatin1String("p_id") && it.key() != QLatin1String("p_project_id"))
                    out.insert(it.key().mid(2), it.value());
            return out;
        };
        // The day as both members pulled it (a time in any zone is the instant).
        QJsonObject base = asBase(first);
        // Midnight at +08:00 on the 21st is 16:00 UTC on the 20th, the instant dayBody() sends, so
        // only the spelling differs.
        base.insert("the_date", "2024-06-21T00:00:00+08:00");
        const auto send = [&](const QByteArray &token, QJsonObject body, const QJsonValue &from) {
            // Undefined leaves the p_base key out altogether, which asks for a plain overwrite.
            // The body is taken by value, so adding the key doesn't touch the caller's object.
            if (!from.isUndefined())
                body.insert("p_base", from);
            return m_be.rpc(QStringLiteral("upsert_shoot_day"), body, token);
        };

        // The owner: another note and call time, the point moved east,
        // scene A out and C in, and a third person.
        QJsonObject ownerEdit = first;
        // Only the longitude differs from the base, 121.9 against 121.4. The latitude stays at
        // 31.2.
        ownerEdit.insert("p_longitude", 121.9);
        ownerEdit.insert("p_note", "甲改的备注");
        ownerEdit.insert("p_call_time", "2024-06-20T22:30:00.000Z");
        ownerEdit.insert("p_scene_names", QJsonArray{"B", "C"});
        ownerEdit.insert("p_members", QJsonArray{jia, yi, bing});
        r = send(owner, ownerEdit, base);
        QVERIFY2(r.status < 300, r.body.constData());

        // The editor, who has not seen that: a weather note, an address, the
        // point moved, scene D in, the call list untouched.
        QJsonObject editorEdit = first;
        editorEdit.insert("p_weather_note", "晴");
        editorEdit.insert("p_location_address", "某路 1 号");
        editorEdit.insert("p_latitude", 30.5);
        // This equals the base, so the editor's only change to the point is the latitude. Merging
        // each column by itself would give 30.5 and 121.9, a place neither of them chose.
        editorEdit.insert("p_longitude", 121.4);
        // A is still here because the editor has not seen it removed. It is also in the base, so
        // sending it is no change and must not bring it back.
        editorEdit.insert("p_scene_names", QJsonArray{"A", "B", "D"});
        r = send(editor, editorEdit, base);
        QVERIFY2(r.status < 300, r.body.constData());

        QJsonObject row = dayRow(id);
        QCOMPARE(row.value("note").toString(), QStringLiteral("甲改的备注"));
        // Compared as instants, so the way the column spells the time plays no part.
        QCOMPARE(QDateTime::fromString(row.value("call_time").toString(), Qt::ISODateWithMs),
                 QDateTime::fromString(QStringLiteral("2024-06-20T22:30:00.000Z"), Qt::ISODateWithMs));
        QCOMPARE(row.value("weather_note").toString(), QStringLiteral("晴"));
        QCOMPARE(row.value("location_name").toString(), QStringLiteral("片场"));
        QCOMPARE(row.value("location_address").toString(), QStringLiteral("某路 1 号"));
        // The point moves whole: the editor's, not half of each.
        QCOMPARE(row.value("latitude").toDouble(), 30.5);
        QCOMPARE(row.value("longitude").toDouble(), 121.4);
        // From the base A, B the owner took A out and put C in, leaving B, C. The editor only put
        // D in, which gives B, C, D.
        QCOMPARE(row.value("scene_names").toArray(), (QJsonArray{"B", "C", "D"}));
        // The editor sent the same two people as in the base, which is no change, so the third
        // person added by the owner stays.
        QCOMPARE(row.value("members").toArray(), (QJsonArray{jia, yi, bing}));
        QCOMPARE(row.value("day_order").toInt(), 1);

        // Clearing a value is a change. The editor's base is now what it
        // sent: the values it left alone keep what the owner wrote.
        QJsonObject cleared = editorEdit;
        // The base still holds the weather note while the body no longer has it, and that
        // difference is what tells clearing a value from never having had one.
        cleared.remove("p_weather_note");
        r = send(editor, cleared, asBase(editorEdit));
        QVERIFY2(r.status < 300, r.body.constData());
        row = dayRow(id);
        QVERIFY(row.value("weather_note").isNull());
        // Body and base both carry the old note here. Because they agree, the server must keep the
        // owner's newer text and not write the old one back.
        QCOMPARE(row.value("note").toString(), QStringLiteral("甲改的备注"));
        QCOMPARE(row.value("latitude").toDouble(), 30.5);
        QCOMPARE(row.value("scene_names").toArray(), (QJsonArray{"B", "C", "D"}));
        QCOMPARE(row.value("members").toArray(), (QJsonArray{jia, yi, bing}));

        // A call list changed on both sides keeps both changes: the editor,
        // who never saw 丙, takes 乙 off; 丙 stays.
        QJsonObject crew = cleared;
        // The base lists 甲 and 乙 and the body only 甲, so exactly one removal is expressed. 丙 is in
        // neither, so it must not be taken for removed.
        crew.insert("p_members", QJsonArray{jia});
        r = send(editor, crew, asBase(cleared));
        QVERIFY2(r.status < 300, r.body.constData());
        QCOMPARE(dayRow(id).value("members").toArray(), (QJsonArray{jia, bing}));
        // From the same list one puts 丁 on while the other takes 甲 off and
        // puts 戊 on: all of it holds.
        const QJsonObject ding{{"name", "丁"}, {"role", "场记"}, {"sort_order", 4}};
        // 戊 has the same sort_order as 丁 but carries a user_id. The two must be kept as separate
        // people although they share a place.
        const QJsonObject wu{{"name", "戊"}, {"role", "灯光"}, {"sort_order", 4}, {"user_id", newId()}};
        // The note and scenes in this copy are older than the stored ones. That does no harm,
        // since the base is made from the same copy and so shows no change in them.
        QJsonObject both = crew; // the day as both have it now
        both.insert("p_members", QJsonArray{jia, bing});
        QJsonObject ownerCrew = both;
        ownerCrew.insert("p_members", QJsonArray{jia, bing, ding});
        r = send(owner, ownerCrew, asBase(both));
        QVERIFY2(r.status < 300, r.body.constData());
        QJsonObject editorCrew = both;
        editorCrew.insert("p_members", QJsonArray{wu, bing});
        r = send(editor, editorCrew, asBase(both));
        QVERIFY2(r.status < 300, r.body.constData());
        // The owner's write leaves 甲, 丙, 丁. The editor's removal of 甲 and addition of 戊 are then
        // applied to that, giving 丙, 丁, 戊, with the newly added person last.
        QCOMPARE(dayRow(id).value("members").toArray(), (QJsonArray{bing, ding, wu}));
        // The same person put on by both is listed once.
        QJsonObject again = both;
        // Both writes add 甲 from a base without that person. By the second write 甲 is already
        // stored, so the addition must be matched with the existing entry and not appended again.
        again.insert("p_members", QJsonArray{bing, ding, wu, jia});
        QJsonObject seen = both;
        seen.insert("p_members", QJsonArray{bing, ding, wu});
        r = send(owner, again, asBase(seen));
        QVERIFY2(r.status < 300, r.body.constData());
        r = send(editor, again, asBase(seen));
        QVERIFY2(r.status < 300, r.body.constData());
        QCOMPARE(dayRow(id).value("members").toArray(), (QJsonArray{bing, ding, wu, jia}));

        // Without p_base the day is written as sent.
        r = send(owner, first, QJsonValue::Undefined);
        QVERIFY2(r.status < 300, r.body.constData());
        row = dayRow(id);
        // With no base there is nothing to compare with, so the old note and scenes return, and
        // the address, absent from this body, is cleared.
        QCOMPARE(row.value("note").toString(), QStringLiteral("原备注"));
        QCOMPARE(row.value("scene_names").toArray(), (QJsonArray{"A", "B"}));
        QVERIFY(row.value("location_address").isNull());

        // A base that cannot be read is refused.
        r = send(owner, first, QJsonObject{{"note", 5}});
        // The note in the base is a number where text is expected. The body itself is valid and
        // was accepted a moment ago, so the refusal is due to the base alone.
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invalid shoot day"));
        // An array is refused even when empty, as the base has to be an object.
        r = send(owner, first, QJsonArray{});
        QCOMPARE(r.status, 400);
    }

    // A person whom both members changed, each in another way, is listed
    // once with both changes; a value both changed takes the later write.
    void personChangedOnBothSides_data()
    {
        // In each row the owner writes first and the editor second, both from the same base, so
        // "later write" means the editor's. The stored list is compared in order.
        QTest::addColumn<QJsonArray>("base");
        QTest::addColumn<QJsonArray>("ownerSends");
        QTest::addColumn<QJsonArray>("editorSends");
        QTest::addColumn<QJsonArray>("stored");
        // One person has an account id and the other has none, so the rows cover matching a person
        // between the versions with and without it.
        const QString account = newId();
        const QJsonObject jia{{"name", "甲"}, {"role", "导演"}, {"sort_order", 1}, {"user_id", account}};
        const QJsonObject yi{{"name", "乙"}, {"role", ""}, {"sort_order", 2}};
        // Returns a changed copy, so calls can be nested to change several keys. Passing Undefined
        // removes the key.
        const auto with = [](QJsonObject o, const char *key, const QJsonValue &v) {
            if (v.isUndefined())
                o.remove(QLatin1String(key));
            else
                o.insert(QLatin1String(key), v);
            return o;
        };
        // Written in the stored form already, so the expected lists match without conversion.
        const QString seven = QStringLiteral("2024-06-20T23:00:00.000Z");
        QTest::newRow("role here, call time there")
            << QJsonArray{jia, yi} << QJsonArray{with(jia, "role", "摄影"), yi}
            << QJsonArray{with(jia, "call_time", seven), yi}
            << QJsonArray{with(with(jia, "role", "摄影"), "call_time", seven), yi};
        // This person has no account, and the name changes on one side and the role on the other.
        // The result must still be one entry with both changes, not two half-changed people.
        QTest::newRow("a blank person: name here, role there")
            << QJsonArray{jia, yi} << QJsonArray{jia, with(yi, "name", "乙二")} << QJsonArray{jia, with(yi, "role", "场记")}
            << QJsonArray{jia, with(with(yi, "name", "乙二"), "role", "场记")};
        // The editor sends the old call time unchanged along with the new name. As it equals the
        // base, it must not restore the time the owner cleared.
        QTest::newRow("call time cleared here, name changed there")
            << QJsonArray{with(jia, "call_time", seven)} << QJsonArray{jia}
            << QJsonArray{with(with(jia, "call_time", seven), "name", "甲甲")} << QJsonArray{with(jia, "name", "甲甲")};
        QTest::newRow("the same value on both sides: the later write")
            << QJsonArray{jia} << QJsonArray{with(jia, "role", "摄影")} << QJsonArray{with(jia, "role", "美术")}
            << QJsonArray{with(jia, "role", "美术")};
        // The edited person is expected after the added one although the sort_order values are 1
        // and 2, so the stored order is not simply a sort by that number.
        QTest::newRow("changed here, another person put on there")
            << QJsonArray{jia} << QJsonArray{jia, with(yi, "sort_order", 2)} << QJsonArray{with(jia, "role", "美术")}
            << QJsonArray{yi, with(jia, "role", "美术")};
    }
    void personChangedOnBothSides()
    {
        QFETCH(QJsonArray, base);
        QFETCH(QJsonArray, ownerSends);
        QFETCH(QJsonArray, editorSends);
        QFETCH(QJsonArray, stored);
        const QString id = newId();
        QJsonObject first = dayBody(id, m_project, 1);
        first.insert("p_members", base);
        Reply r = m_be.rpc(QStringLiteral("upsert_shoot_day"), first, user(QStringLiteral("owner")).token);
        QVERIFY2(r.status < 300, r.body.constData());
        // The base is written out by hand in the listed form and holds just the values dayBody()
        // sends. The optional ones are missing from both base and body and so count as unchanged.
        const QJsonObject from{{"day_order", 1}, {"the_date", first.value("p_the_date")},
                               {"scene_names", QJsonArray()}, {"members", base}};
        QJsonObject body = first;
        body.insert("p_base", from);
        body.insert("p_members", ownerSends);
        r = m_be.rpc(QStringLiteral("upsert_shoot_day"), body, user(QStringLiteral("owner")).token);
        QVERIFY2(r.status < 300, r.body.constData());
        // Only the members are replaced. The p_base put in above stays in the body, so the editor
        // writes from the state before the owner's edit.
        body.insert("p_members", editorSends);
        r = m_be.rpc(QStringLiteral("upsert_shoot_day"), body, user(QStringLiteral("editor")).token);
        QVERIFY2(r.status < 300, r.body.constData());
        QCOMPARE(dayRow(id).value("members").toArray(), stored);
    }

    void badValuesRefused_data()
    {
        // Each change is laid over an otherwise valid body, so the value named by the row is the
        // only reason for a refusal.
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("members not a list") << QJsonObject{{"p_members", QJsonObject{{"name", "x"}}}} << "invalid members";
        // The role key has to be present, while an empty role is allowed, as other tests store
        // one.
        QTest::newRow("member without role") << QJsonObject{{"p_members", QJsonArray{QJsonObject{{"name", "x"}, {"sort_order", 1}}}}}
                                             << "invalid members";
        QTest::newRow("fractional sort_order")
            << QJsonObject{{"p_members", QJsonArray{QJsonObject{{"name", "x"}, {"role", ""}, {"sort_order", 1.5}}}}} << "invalid members";
        // A number written as text is refused and not converted, even though "1" would read as a
        // whole number.
        QTest::newRow("sort_order as text")
            << QJsonObject{{"p_members", QJsonArray{QJsonObject{{"name", "x"}, {"role", ""}, {"sort_order", "1"}}}}} << "invalid members";
        QTest::newRow("call_time not a time")
            << QJsonObject{{"p_members", QJsonArray{QJsonObject{{"name", "x"}, {"role", ""}, {"sort_order", 1}, {"call_time", "soon"}}}}}
            << "invalid members";
        QTest::newRow("user_id a number")
            << QJsonObject{{"p_members", QJsonArray{QJsonObject{{"name", "x"}, {"role", ""}, {"sort_order", 1}, {"user_id", 5}}}}}
            << "invalid members";
        // One null among valid names is enough to refuse the whole list.
        QTest::newRow("a null scene") << QJsonObject{{"p_scene_names", QJsonArray{"A", QJsonValue::Null}}} << "invalid scene names";
    }
    void badValuesRefused()
    {
        QFETCH(QJsonObject, change);
        QFETCH(QString, message);
        // The id is new, so the missing row at the end shows that nothing of the refused body was
        // stored.
        const QString id = newId();
        QJsonObject body = dayBody(id, m_project, 1);
        for (auto it = change.begin(); it != change.end(); ++it)
            body.insert(it.key(), it.value());
        const Reply r = m_be.rpc(QStringLiteral("upsert_shoot_day"), body, user(QStringLiteral("editor")).token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), message);
        QVERIFY(dayRow(id).isEmpty());
    }

    void dayStaysInItsProject()
    {
        // The caller owns both projects and could write to either, so the 403 comes from the day's
        // tie to its first project. The last check makes sure the row was not moved all the same.
        const QString id = ownersDay();
        const Reply r = m_be.rpc(QStringLiteral("upsert_shoot_day"), dayBody(id, m_otherProject, 1),
                                 user(QStringLiteral("owner")).token);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("shoot day belongs to another project"));
        QCOMPARE(dayRow(id).value("project_id").toString(), m_project);
    }

    void softDelete()
    {
        const QByteArray owner = user(QStringLiteral("owner")).token;
        const QString id = ownersDay();
        Reply r = m_be.rpc(QStringLiteral("delete_shoot_day"), QJsonObject{{"p_id", id.toUpper()}}, owner);
        QVERIFY2(r.status < 300, r.body.constData());
        QVERIFY(dayRow(id).value("deleted").toBool());
        // Listed as deleted; never written again; deleting again or an
        // unknown id succeeds.
        r = m_be.rpc(QStringLiteral("project_shoot_days"), QJsonObject{{"p_project_id", m_project.toUpper()}}, owner);
        bool listedDeleted = false;
        // The flag stays false both when the day is missing from the list and when it is listed as
        // not deleted, so one check covers both.
        for (const QJsonValue &v : r.array)
            if (v.toObject().value("id").toString() == id)
                listedDeleted = v.toObject().value("deleted").toBool();
        QVERIFY(listedDeleted);
        // The body is valid and comes from the owner, so only the deleted state can refuse it. A
        // client holding an old copy cannot bring the day back this way.
        r = m_be.rpc(QStringLiteral("upsert_shoot_day"), dayBody(id, m_project, 1), owner);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("shoot day deleted"));
        r = m_be.rpc(QStringLiteral("delete_shoot_day"), QJsonObject{{"p_id", id.toUpper()}}, owner);
        QVERIFY(r.status < 300);
        // Even the stranger succeeds here, because an unknown id leads to no project whose
        // membership could be checked. For an existing day the same account gets "project not
        // found", as rights() shows.
        r = m_be.rpc(QStringLiteral("delete_shoot_day"), QJsonObject{{"p_id", newId().toUpper()}},
                     user(QStringLiteral("stranger")).token);
        QVERIFY(r.status < 300);
    }

    // A deletion sent with the day as the client last knew it (p_base):
    // a day another member changed since, in anything but its place among
    // the days, is kept ("shoot day changed"); one unchanged, only moved,
    // or holding the same people in another order is deleted.
    void deletionKeepsADayChangedSince_data()
    {
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<bool>("kept");
        // 甲 and 乙 must stay equal to the members written in the test function below, otherwise the
        // row with the other order would count as a real change.
        const QJsonObject jia{{"name", "甲"}, {"role", "导演"}, {"sort_order", 1}};
        const QJsonObject yi{{"name", "乙"}, {"role", "摄影"}, {"sort_order", 2}};
        const QJsonObject bing{{"name", "丙"}, {"role", "录音"}, {"sort_order", 3}};
        QTest::newRow("unchanged") << QJsonObject() << false;
        // The place among the days goes from 1 to 5, and this is the one changed value that
        // doesn't keep the day.
        QTest::newRow("moved") << QJsonObject{{"p_day_order", 5}} << false;
        // Only the positions in the array are swapped. Each person keeps the same sort_order.
        QTest::newRow("same people, other order") << QJsonObject{{"p_members", QJsonArray{yi, jia}}} << false;
        QTest::newRow("note") << QJsonObject{{"p_note", "乙写的"}} << true;
        QTest::newRow("call time") << QJsonObject{{"p_call_time", "2024-06-20T21:00:00.000Z"}} << true;
        QTest::newRow("person added") << QJsonObject{{"p_members", QJsonArray{jia, yi, bing}}} << true;
        QTest::newRow("scene added") << QJsonObject{{"p_scene_names", QJsonArray{"A", "B", "C"}}} << true;
    }

    void deletionKeepsADayChangedSince()
    {
        // The owner writes a day and remembers it, the editor may change it, and the owner then
        // deletes it with the remembered version as the base.
        QFETCH(QJsonObject, change);
        QFETCH(bool, kept);
        const QByteArray owner = user(QStringLiteral("owner")).token;
        const QString id = newId();
        QJsonObject first = dayBody(id, m_project, 1);
        first.insert("p_call_time", "2024-06-20T23:00:00.000Z");
        first.insert("p_latitude", 31.2);
        first.insert("p_longitude", 121.4);
        first.insert("p_note", "原备注");
        first.insert("p_scene_names", QJsonArray{"A", "B"});
        first.insert("p_members", QJsonArray{QJsonObject{{"name", "甲"}, {"role", "导演"}, {"sort_order", 1}},
                                             QJsonObject{{"name", "乙"}, {"role", "摄影"}, {"sort_order", 2}}});
        Reply r = m_be.rpc(QStringLiteral("upsert_shoot_day"), first, owner);
        QVERIFY2(r.status < 300, r.body.constData());
        // The day as the owner took it (a time in any zone is the instant).
        QJsonObject base;
        for (auto it = first.begin(); it != first.end(); ++it)
            if (it.key() != QLatin1String("p_id") && it.key() != QLatin1String("p_project_id"))
                base.insert(it.key().mid(2), it.value());
        // The instant is the same as in the first write. Were the date compared as text, the
        // unchanged day would look changed and the rows expecting a deletion would fail.
        base.insert("the_date", "2024-06-21T00:00:00+08:00");
        // An empty change means no second write at all, so the base still describes the stored
        // day.
        if (!change.isEmpty()) {
            // The edit carries no p_base and is therefore stored as sent, which puts exactly the
            // row's change between the base and the stored day.
            QJsonObject edit = first;
            for (auto it = change.begin(); it != change.end(); ++it)
                edit.insert(it.key(), it.value());
            r = m_be.rpc(QStringLiteral("upsert_shoot_day"), edit, user(QStringLiteral("editor")).token);
            QVERIFY2(r.status < 300, r.body.constData());
        }

        r = m_be.rpc(QStringLiteral("delete_shoot_day"), QJsonObject{{"p_id", id.toUpper()}, {"p_base", base}}, owner);
        // The refused rows check that the day survived and then delete it without a base. Both
        // kinds of row thus reach the checks below with a deleted day.
        if (kept) {
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json.value("message").toString(), QStringLiteral("shoot day changed"));
            QVERIFY(!dayRow(id).value("deleted").toBool());
            // Without a base (an older client) it is deleted as before.
            r = m_be.rpc(QStringLiteral("delete_shoot_day"), QJsonObject{{"p_id", id.toUpper()}}, owner);
        }
        QVERIFY2(r.status < 300, r.body.constData());
        QVERIFY(dayRow(id).value("deleted").toBool());
        // Deleted already: success whatever the base says.
        r = m_be.rpc(QStringLiteral("delete_shoot_day"),
                     QJsonObject{{"p_id", id.toUpper()}, {"p_base", QJsonObject{{"note", "别的"}}}}, owner);
        // This base matches no version of the day, yet the call succeeds, so the deleted state has
        // to be looked at before the base is compared. A client may repeat its deletion without an
        // error.
        QVERIFY2(r.status < 300, r.body.constData());
    }

    void weatherStandIn()
    {
        const QString location = QStringLiteral("121.47,31.23");
        // Asks for the forecast of the one location used throughout. An empty key leaves the
        // parameter out of the query, which is how the missing key is tested.
        const auto ask = [&](const QString &key) {
            QUrlQuery q;
            q.addQueryItem(QStringLiteral("location"), location);
            if (!key.isEmpty())
                q.addQueryItem(QStringLiteral("key"), key);
            return m_be.call("GET", QStringLiteral("/v7/weather/7d?") + q.toString(QUrl::FullyEncoded));
        };
        Reply r = ask(QStringLiteral("any-key"));
        QCOMPARE(r.status, 200);
        // The answer has its own code as text in the JSON, apart from the HTTP status, and the
        // later checks read that code.
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("200"));
        const QJsonArray daily = r.json.value("daily").toArray();
        QCOMPARE(daily.size(), 7);
        // The first day is today by the local date, not the UTC one.
        QCOMPARE(daily.at(0).toObject().value("fxDate").toString(), QDate::currentDate().toString(Qt::ISODate));
        for (const QJsonValue &d : daily)
            for (const char *k : {"fxDate", "tempMax", "tempMin", "textDay"})
                QVERIFY(d.toObject().value(QLatin1String(k)).isString());
        QCOMPARE(ask(QString()).json.value("code").toString(), QStringLiteral("401"));

        // A test sets the answer of its location; clearing it goes back.
        const QString setPath = QStringLiteral("/__dev/weather");
        // A signed-in user may not set the answer, not even the project owner. Only the service
        // key in the next call is accepted.
        QCOMPARE(m_be.callJson("PUT", setPath, QJsonObject{{"location", location}, {"reply", QJsonObject{{"code", "402"}}}},
                               user(QStringLiteral("owner")).token).status, 403);
        QCOMPARE(m_be.callJson("PUT", setPath, QJsonObject{{"location", location}, {"reply", QJsonObject{{"code", "402"}}}},
                               m_be.serviceKey()).status, 204);
        // The key differs from the first request's, so the set answer goes by the location and not
        // by the key.
        QCOMPARE(ask(QStringLiteral("k")).json.value("code").toString(), QStringLiteral("402"));
        // A null reply removes the set answer. Left in place, it would go on answering requests
        // for this location.
        QCOMPARE(m_be.callJson("PUT", setPath, QJsonObject{{"location", location}, {"reply", QJsonValue::Null}},
                               m_be.serviceKey()).status, 204);
        QCOMPARE(ask(QStringLiteral("k")).json.value("code").toString(), QStringLiteral("200"));
    }
};

// Runs the class with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestShootDayProcedures)
#include "tst_shootday_procedures.moc"
