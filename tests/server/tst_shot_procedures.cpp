// Remote procedures of the shot sync and the shot comments on the local
// backend, over real HTTP with real users: who may call what (custom
// columns, table layouts and reference images included), the upsert
// bodies, paging of a project's shots, deleting and restoring, and the
// comment procedures. The rules of custom columns, table layouts and tags:
// tst_shot_table_procedures.cpp.
// KORVANA_TEST_NEEDS_BACKEND

#include "ShotProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>

using servertest::newId;
using servertest::Reply;
using shottest::column;
using shottest::fullShotBody;
using shottest::legacyShotBody;
using shottest::minimalLayout;
using shottest::texts;
using shottest::User;

namespace {

// The four outcomes are pairs of an answer and an effect. Allowed and Nothing share the 2xx answer
// and differ in the effect alone, so a check of the status could not tell a silent no-op from a
// success. Refused and NotFound share the missing effect and differ in the answer. rights_data()
// stores the value as an int column and rights() casts it back for its switch.
enum Outcome {
    Allowed,   // 2xx and the effect is there
    Refused,   // "permission denied: ..." (42501, 403) and no effect
    NotFound,  // "... not found" (P0001, 400) and no effect
    Nothing,   // 2xx and no effect (nothing the caller can see)
};

// What one run of runAction() gives back: the answer to the call under test and whether the stored
// data shows what the call was meant to do. The effect starts as false, so a branch that leaves
// early because its setup failed counts as "nothing happened" and cannot pass an Allowed row.
struct Result
{
    Reply reply;
    bool effect = false;
};

// Used for the storage keys and for the project id of the custom column and layout calls. Many
// other calls here send toUpper() ids and then look the row up by the original one, which holds
// the procedures to accepting ids in either letter case. Object keys are plain text, so there the
// case has to be settled before the upload.
QString lower(const QString &id)
{
    return id.toLower();
}

} // namespace

// The backend connection, the users and one project are shared by the test functions; Qt Test runs
// initTestCase() first and then the slots in the order they are declared. Test functions keep
// apart by making their own shots with fresh ids, and a test that needs an exact row set or
// deletes a project creates a project of its own. m_project has to survive the whole run.
class TestShotProcedures : public QObject
{
    Q_OBJECT

private:
    // Calls through rpc(), call() and callJson() are made with the token handed in, so they run
    // with that user's rights. shotRow() and adminRows() take no token: they are the neutral view
    // of the stored data by which effects are judged, whatever the user under test may read.
    shottest::Backend m_be;
    // Keyed by role name. For editor, status and viewer the key is also the permission passed to
    // addMember(); the owner gets the project by creating it, and the stranger is signed up but
    // never added.
    QHash<QString, User> m_users; // owner, editor, status, viewer, stranger
    QString m_project;            // the shared project with one member of each permission
    // Its first comment is written in initTestCase() and no test removes it, so the
    // "shot_comment_counts" rows of rights() find this shot in the counts whatever ran before.
    // Actions that delete or report a comment here add a fresh one for themselves first.
    QString m_commentShot;        // a shot of m_project with a comment of the owner

    // The role must be one of the five keys, as an iterator for a missing key may not be
    // dereferenced. Going through find() gives a reference to the stored user, where
    // QHash::value(key) would return a temporary copy and leave the returned reference dangling.
    // Callers hold these references across calls, so m_users must not change after initTestCase().
    const User &user(const QString &role) const { return m_users.find(role).value(); }

    // A new shot of the shared project, written by the owner.
    QString newShot(const QString &number = QStringLiteral("01"))
    {
        // Order 1 is the same for each shot made here, and the default number repeats too; the
        // fresh id alone tells them apart. Tests that later build a body with the same id, order 1
        // and the same number therefore start from the stored values and change just what they
        // insert.
        const QString id = newId();
        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), fullShotBody(id, m_project, 1, number),
                                 user(QStringLiteral("owner")).token);
        // A successful upsert answers 204 without a body, so the id has to come from the client
        // side. An empty string reports a failed write to the caller.
        return r.status == 204 ? id : QString();
    }

    // Comments on a shot as the given role without sending a "p_id", which leaves the choice of
    // the comment's id to the server. Two calls with the same text thus make two comments, unlike
    // the repeated sends in commentWithDeviceIdIsAddedOnce().
    QString addComment(const QString &shot, const QString &role, const QString &body = QStringLiteral("看这里"))
    {
        const Reply r = m_be.rpc(QStringLiteral("add_shot_comment"),
                                 QJsonObject{{"p_shot_id", shot.toUpper()}, {"p_body", body}, {"p_mentions", QJsonArray()}},
                                 user(role).token);
        // The answer is a bare JSON string, an id of 36 characters between quotes. Skipping one
        // character drops the opening quote and taking 36 stops before the closing one. An error
        // answer would yield 36 characters of its message, hence the check for 200.
        return r.status == 200 ? r.body.trimmed().mid(1, 36) : QString();
    }

    // restore_shot takes the id of the deletion's activity event, not the id of the shot, so this
    // looks the event up by the shot it names. Newest first makes row 0 the latest deletion if a
    // shot was deleted more than once; without an event the result is empty.
    QString deletionEvent(const QString &shot)
    {
        const QJsonArray rows = m_be.adminRows(QStringLiteral("activity_events"),
                                               QStringLiteral("kind=eq.shot.deleted&entity_id=eq.") + shot
                                                   + QStringLiteral("&order=created_at.desc"));
        return rows.isEmpty() ? QString() : rows.at(0).toObject().value("id").toString();
    }

    // Runs one named action as one role. The target is prepared with enough rights, normally by
    // the owner, and just the call under test uses the role's token; a refusal can then be put
    // down to that call and not to its setup. The effect is mostly read from the stored data,
    // because a 2xx answer alone does not prove a change. The names must match those in
    // rights_data() letter by letter.
    Result runAction(const QString &action, const QString &role)
    {
        const User &u = user(role);
        Result res;
        if (action == QLatin1String("upsert_shot new")) {
            const QString id = newId();
            res.reply = m_be.rpc(QStringLiteral("upsert_shot"), fullShotBody(id, m_project, 9, QStringLiteral("09")), u.token);
            res.effect = !m_be.shotRow(id).isEmpty();
        } else if (action == QLatin1String("upsert_shot edit")) {
            const QString id = newShot();
            // The same arguments newShot() used, so the body repeats the stored shot and
            // "p_content" is the difference the effect is measured by.
            QJsonObject body = fullShotBody(id, m_project, 1, QStringLiteral("01"));
            body.insert("p_content", QStringLiteral("edited"));
            res.reply = m_be.rpc(QStringLiteral("upsert_shot"), body, u.token);
            res.effect = m_be.shotRow(id).value("content").toString() == QLatin1String("edited");
        } else if (action == QLatin1String("set_shot_status")) {
            const QString id = newShot();
            res.reply = m_be.rpc(QStringLiteral("set_shot_status"),
                                 QJsonObject{{"shot_id", id.toUpper()}, {"new_status", "shot"}}, u.token);
            res.effect = m_be.shotRow(id).value("status").toString() == QLatin1String("shot");
        } else if (action == QLatin1String("delete_shot")) {
            const QString id = newShot();
            res.reply = m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", id.toUpper()}}, u.token);
            res.effect = m_be.shotRow(id).isEmpty();
        } else if (action == QLatin1String("restore_shot")) {
            const QString id = newShot();
            // The owner deletes, whichever role is tested, so a role that may not delete can still
            // be tested for restoring.
            m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", id.toUpper()}}, user(QStringLiteral("owner")).token);
            const QString event = deletionEvent(id);
            // If the deletion did not happen the shot would still be there, and the check below
            // would take it for a restored one. Leaving here keeps the effect false.
            if (event.isEmpty() || !m_be.shotRow(id).isEmpty())
                return res;
            res.reply = m_be.rpc(QStringLiteral("restore_shot"), QJsonObject{{"p_event_id", event.toUpper()}}, u.token);
            res.effect = !m_be.shotRow(id).isEmpty();
        } else if (action == QLatin1String("project_shots")) {
            res.reply = m_be.rpc(QStringLiteral("project_shots"), QJsonObject{{"p_project_id", m_project.toUpper()}}, u.token);
            // A stranger gets a 2xx with an empty list and not an error, so the row count is what
            // separates Allowed from Nothing.
            res.effect = !res.reply.array.isEmpty();
        } else if (action == QLatin1String("set_project_custom_columns")) {
            // The column id carries the role, such as "col-viewer", so a column an earlier role
            // stored in the shared project cannot be mistaken for the effect of this call.
            const QString col = QStringLiteral("col-") + role;
            res.reply = m_be.rpc(QStringLiteral("set_project_custom_columns"),
                                 QJsonObject{{"p_project_id", lower(m_project)},
                                             {"p_columns", QJsonArray{QJsonObject{{"id", col}, {"name", role}, {"type", "text"}}}}},
                                 u.token);
            const QJsonArray rows = m_be.adminRows(QStringLiteral("projects"), QStringLiteral("select=custom_columns&id=eq.") + m_project);
            res.effect = column(rows.at(0).toObject().value("custom_columns").toArray(), QStringLiteral("id")).contains(col);
        } else if (action == QLatin1String("set_shot_table_layout_preferences")) {
            res.reply = m_be.rpc(QStringLiteral("set_shot_table_layout_preferences"),
                                 QJsonObject{{"p_project_id", lower(m_project)}, {"p_preferences", minimalLayout(role)}}, u.token);
            // Layouts are stored per project and user, and they outlive the action. Filtering by
            // both keeps a member's stored layout from counting as the stranger's.
            res.effect = !m_be.adminRows(QStringLiteral("shot_table_layout_preferences"),
                                         QStringLiteral("project_id=eq.%1&user_id=eq.%2").arg(m_project, u.id))
                              .isEmpty();
        } else if (action == QLatin1String("get_shot_table_layout_preferences")) {
            res.reply = m_be.rpc(QStringLiteral("get_shot_table_layout_preferences"),
                                 QJsonObject{{"p_project_id", lower(m_project)}}, u.token);
            res.effect = res.reply.array.size() == 1;
        } else if (action == QLatin1String("add_shot_comment")) {
            // A shot made for this call has no comments yet, so finding one at all proves that the
            // call added it.
            const QString id = newShot();
            res.reply = m_be.rpc(QStringLiteral("add_shot_comment"),
                                 QJsonObject{{"p_shot_id", id.toUpper()}, {"p_body", "hi"}, {"p_mentions", QJsonArray()}},
                                 u.token);
            res.effect = !m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("shot_id=eq.") + id).isEmpty();
        } else if (action == QLatin1String("shot_comment_counts")) {
            res.reply = m_be.rpc(QStringLiteral("shot_comment_counts"), QJsonObject{{"p_project_id", m_project.toUpper()}},
                                 u.token);
            res.effect = column(res.reply.array, QStringLiteral("shot_id")).contains(m_commentShot);
        } else if (action == QLatin1String("delete_shot_comment")) {
            // Another member's comment.
            const QString comment = addComment(m_commentShot, role == QLatin1String("owner") ? QStringLiteral("viewer")
                                                                                             : QStringLiteral("owner"));
            // The comment must not be the caller's own: authors may delete theirs whatever their
            // permission (see comments()), which would hide the refusal expected for status and
            // viewer. The owner's comment serves for the other roles, and for the owner one by the
            // viewer.
            res.reply = m_be.rpc(QStringLiteral("delete_shot_comment"), QJsonObject{{"p_id", comment.toUpper()}}, u.token);
            res.effect = m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("id=eq.") + comment).isEmpty();
        } else if (action == QLatin1String("report_comment")) {
            const QString comment = addComment(m_commentShot, QStringLiteral("owner"));
            res.reply = m_be.rpc(QStringLiteral("report_comment"),
                                 QJsonObject{{"p_comment_id", comment.toUpper()}, {"p_reason", "垃圾信息"}}, u.token);
            // Filtered by reporter as well as comment, so the report must be stored under the
            // caller's own user id.
            res.effect = !m_be.adminRows(QStringLiteral("comment_reports"),
                                         QStringLiteral("comment_id=eq.%1&reporter_id=eq.%2").arg(comment, u.id))
                              .isEmpty();
        } else if (action == QLatin1String("upload reference image")) {
            // The key has three parts and starts with the project id. The other two are fresh ids
            // with no shot or stored image behind them, so the upload has to be judged by the
            // project part, and keys of different runs never meet.
            const QString key = QStringLiteral("%1/%2/%3.jpg").arg(lower(m_project), lower(newId()), lower(newId()));
            res.reply = m_be.upload(QStringLiteral("shot-reference-images"), key, "jpeg bytes", u.token);
            // Read back with the service key, so the effect says whether the object exists and not
            // whether this role may read it.
            res.effect = m_be.call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, {},
                                   m_be.serviceKey()).status == 200;
        } else if (action == QLatin1String("download reference image")) {
            const QString key = QStringLiteral("%1/%2/%3.jpg").arg(lower(m_project), lower(newId()), lower(newId()));
            if (m_be.upload(QStringLiteral("shot-reference-images"), key, "jpeg bytes", user(QStringLiteral("owner")).token).status != 200)
                return res;
            res.reply = m_be.call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, {}, u.token);
            // The bytes are compared as well, since an error body sent with status 200 would
            // otherwise pass for the image.
            res.effect = res.reply.status == 200 && res.reply.body == "jpeg bytes";
        } else if (action == QLatin1String("remove reference image")) {
            const QString key = QStringLiteral("%1/%2/%3.jpg").arg(lower(m_project), lower(newId()), lower(newId()));
            if (m_be.upload(QStringLiteral("shot-reference-images"), key, "jpeg bytes", user(QStringLiteral("owner")).token).status != 200)
                return res;
            // Removal takes a list of keys and answers 2xx even if it removed none of them, which
            // is why the roles without the right are listed as Nothing and not as Refused. The
            // follow-up read with the service key shows what really happened to the object.
            res.reply = m_be.callJson("DELETE", QStringLiteral("/storage/v1/object/shot-reference-images"),
                                      QJsonObject{{"prefixes", QJsonArray{key}}}, u.token);
            res.effect = m_be.call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, {},
                                   m_be.serviceKey()).status != 200;
        } else {
            // Reached if a name in rights_data() has no branch here. The effect stays false, so an
            // Allowed row with a misspelt action fails and the warning names the cause.
            qWarning("unknown action %s", qPrintable(action));
        }
        return res;
    }

private Q_SLOTS:
    // A skip or a failed check in this function keeps Qt Test from running the test functions, so
    // they can rely on the users, m_project and m_commentShot being set. The order matters: users
    // first, then the project of the owner, then the members, and last the shot, for which
    // newShot() needs both.
    void initTestCase()
    {
        if (!m_be.open())
            QSKIP("no backend fixture");
        for (const char *role : {"owner", "editor", "status", "viewer", "stranger"}) {
            const User u = m_be.signUp(QStringLiteral("shots-") + QLatin1String(role));
            QVERIFY2(u.isValid(), role);
            m_users.insert(QLatin1String(role), u);
        }
        const QByteArray owner = user(QStringLiteral("owner")).token;
        m_project = m_be.createProject(owner, QStringLiteral("镜头权限"));
        QVERIFY(!m_project.isEmpty());
        // The stranger is missing from this list, and that is what makes a stranger. The role name
        // is passed as the permission.
        for (const char *role : {"editor", "status", "viewer"})
            QVERIFY(m_be.addMember(owner, m_project, user(QLatin1String(role)).id, QLatin1String(role)));
        m_commentShot = newShot(QStringLiteral("C1"));
        QVERIFY(!m_commentShot.isEmpty());
        QVERIFY(!addComment(m_commentShot, QStringLiteral("owner")).isEmpty());
    }

    // Who may call what: members read, "status" members change only the
    // status, editors write, strangers get nothing.
    void rights_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("outcome");
        struct Row
        {
            // The outcomes follow in the order owner, editor, status, viewer, stranger. The rows
            // below are filled in by position, so the order here, there and in the list of roles
            // further down must agree.
            const char *action;
            Outcome owner, editor, status, viewer, stranger;
        };
        // Where the caller's view matters, a stranger is not told "permission denied" but gets
        // what a missing thing would give: "not found" for a status change, a restore or a
        // comment, and a plain success for deletions, which also succeed for unknown ids. A viewer
        // sees the shot and is therefore refused openly. Creating something in the project,
        // storing a layout for it and reading its images are refused to strangers outright.
        const Row rows[] = {
            {"upsert_shot new", Allowed, Allowed, Refused, Refused, Refused},
            {"upsert_shot edit", Allowed, Allowed, Refused, Refused, Refused},
            {"set_shot_status", Allowed, Allowed, Allowed, Refused, NotFound},
            {"delete_shot", Allowed, Allowed, Refused, Refused, Nothing},
            {"restore_shot", Allowed, Allowed, Refused, Refused, NotFound},
            {"project_shots", Allowed, Allowed, Allowed, Allowed, Nothing},
            {"set_project_custom_columns", Allowed, Allowed, Refused, Refused, Refused},
            {"set_shot_table_layout_preferences", Allowed, Allowed, Allowed, Allowed, Refused},
            {"get_shot_table_layout_preferences", Allowed, Allowed, Allowed, Allowed, Nothing},
            {"add_shot_comment", Allowed, Allowed, Allowed, Allowed, NotFound},
            {"shot_comment_counts", Allowed, Allowed, Allowed, Allowed, Nothing},
            {"delete_shot_comment", Allowed, Allowed, Refused, Refused, Nothing},
            {"report_comment", Allowed, Allowed, Allowed, Allowed, NotFound},
            {"upload reference image", Allowed, Allowed, Refused, Refused, Refused},
            {"download reference image", Allowed, Allowed, Allowed, Allowed, Refused},
            {"remove reference image", Allowed, Allowed, Nothing, Nothing, Nothing},
        };
        // Turns 16 actions with five roles each into 80 test rows with names such as "delete_shot
        // / viewer", so a failure shows the action and the role at once and can be run alone by
        // that name.
        for (const Row &r : rows) {
            const std::pair<const char *, Outcome> roles[] = {
                {"owner", r.owner}, {"editor", r.editor}, {"status", r.status}, {"viewer", r.viewer}, {"stranger", r.stranger}};
            for (const auto &[role, outcome] : roles)
                QTest::addRow("%s / %s", r.action, role) << QString::fromLatin1(r.action) << QString::fromLatin1(role)
                                                          << int(outcome);
        }
    }

    // Checks one action for one role. Answer and effect are tested together: a refusal that still
    // changed the data fails, and so does a success that changed nothing.
    void rights()
    {
        QFETCH(QString, action);
        QFETCH(QString, role);
        QFETCH(int, outcome);
        // The layout read needs a stored layout of that user first.
        if (action == QLatin1String("get_shot_table_layout_preferences") && role != QLatin1String("stranger"))
            QVERIFY(runAction(QStringLiteral("set_shot_table_layout_preferences"), role).effect);

        // This is the call being judged. For the layout read a first run has just stored a layout
        // for the same user; a stranger cannot store one, so that step is left out for them and
        // the read is expected to be empty.
        const Result res = runAction(action, role);
        const Reply &r = res.reply;
        const bool storage = action.contains(QLatin1String("reference image"));
        const QString message = storage ? r.json.value("message").toString() : r.json.value("message").toString();
        // Tested before the outcome, because a database error about a missing function, table or
        // column also leaves no effect and could look like an expected refusal. PostgreSQL words
        // such errors with "does not exist".
        QVERIFY2(!message.contains(QLatin1String("does not exist")), qPrintable(message));
        switch (Outcome(outcome)) {
        case Allowed:
            QVERIFY2(r.status >= 200 && r.status < 300, r.body.constData());
            QVERIFY(res.effect);
            break;
        case Nothing:
            QVERIFY2(r.status >= 200 && r.status < 300, r.body.constData());
            QVERIFY(!res.effect);
            break;
        case Refused:
            QVERIFY(!res.effect);
            // Storage is a service of its own and answers a refusal with 400, not with the
            // database's 403 and its error code, so the two kinds of refusal need separate checks.
            if (storage) {
                QCOMPARE(r.status, 400);
            } else {
                // 42501 is the SQLSTATE for insufficient privilege. For a signed-in user it
                // arrives as HTTP 403; the same code arrives as 401 without a user, as
                // anonymousRefused() checks.
                QCOMPARE(r.status, 403);
                QCOMPARE(r.json.value("code").toString(), QStringLiteral("42501"));
                QVERIFY2(message.startsWith(QLatin1String("permission denied")), qPrintable(message));
            }
            break;
        case NotFound:
            QVERIFY(!res.effect);
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("P0001"));
            // The message starts with what was looked for, as in "shot not found", and that
            // differs by action, so its end is compared.
            QVERIFY2(message.endsWith(QLatin1String("not found")), qPrintable(message));
            break;
        }
    }

    // Without a user every procedure is refused (401 for the public key).
    void anonymousRefused_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QJsonObject>("params");
        // One random id stands in turn for a shot, a project, an event and a user, and nothing is
        // stored under it. The expected 401 thus also shows that the caller is checked before
        // anything is looked up: a lookup would end in "not found" with 400 or in an empty
        // success.
        const QString p = newId();
        QTest::newRow("upsert_shot") << "upsert_shot" << fullShotBody(newId(), p, 1, "01");
        QTest::newRow("set_shot_status") << "set_shot_status" << QJsonObject{{"shot_id", p}, {"new_status", "shot"}};
        QTest::newRow("delete_shot") << "delete_shot" << QJsonObject{{"p_id", p}};
        // For a signed-in user push_shots reports a refusal inside a 200 answer, one entry for
        // each change. Without a user the call as a whole must be refused.
        QTest::newRow("push_shots") << "push_shots"
                                    << QJsonObject{{"p_changes", QJsonArray{QJsonObject{{"kind", "delete"}, {"p_id", p}}}}};
        QTest::newRow("restore_shot") << "restore_shot" << QJsonObject{{"p_event_id", p}};
        QTest::newRow("project_shots") << "project_shots" << QJsonObject{{"p_project_id", p}};
        QTest::newRow("set_project_custom_columns") << "set_project_custom_columns"
                                                    << QJsonObject{{"p_project_id", p}, {"p_columns", QJsonArray()}};
        QTest::newRow("get layout") << "get_shot_table_layout_preferences" << QJsonObject{{"p_project_id", p}};
        QTest::newRow("get_shot_tag_suggestions") << "get_shot_tag_suggestions" << QJsonObject{{"p_query", ""}};
        QTest::newRow("get_hidden_shot_tags") << "get_hidden_shot_tags" << QJsonObject{};
        QTest::newRow("record_shot_tags") << "record_shot_tags" << QJsonObject{{"p_tags", QJsonArray{"x"}}};
        QTest::newRow("my_blocked_users") << "my_blocked_users" << QJsonObject{};
        QTest::newRow("block_user") << "block_user" << QJsonObject{{"p_user_id", p}};
        QTest::newRow("shot_comment_counts") << "shot_comment_counts" << QJsonObject{{"p_project_id", p}};
    }

    void anonymousRefused()
    {
        QFETCH(QString, procedure);
        QFETCH(QJsonObject, params);
        // The empty token makes this a call without a signed-in user.
        const Reply r = m_be.rpc(procedure, params, {});
        QCOMPARE(r.status, 401);
        // A token the API layer itself rejects is a 401 too. The SQLSTATE shows that the refusal
        // came from the permission check of the database.
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("42501"));
    }

    // The full body with every key, the body without p_custom_fields, and
    // the older 13-key body all reach the one "upsert_shot".
    void upsertBodies()
    {
        // The steps work on one shot and build on each other: the full body creates it, the second
        // body changes it, and the older body is derived from the second. Moving or dropping a
        // step changes what the later checks should find stored.
        const QByteArray editor = user(QStringLiteral("editor")).token;
        const QString id = newId();
        // Ten tags with mixed scripts and an upper-case letter. They are compared as an array
        // below, so order, spelling and letter case all have to survive the round trip.
        const QJsonArray tags{"夜景", "外景", "特写", "Wide", "a", "b", "c", "d", "e", "f"};
        QJsonObject full = fullShotBody(id, m_project, 3, QStringLiteral("03"), QJsonObject{{"col1", "值"}});
        full.insert("p_focal_length", "");
        full.insert("p_shooting_time", QStringLiteral("夜"));
        full.insert("p_shooting_scene", QStringLiteral("街道"));
        full.insert("p_dialogue", QStringLiteral("台词"));
        full.insert("p_duration_sec", 2.5);
        full.insert("p_note", QStringLiteral("备注"));
        full.insert("p_take_note", QStringLiteral("实拍"));
        full.insert("p_ref_image_path", QStringLiteral("p/s/a.jpg"));
        full.insert("p_ref_image_paths", QJsonArray{"p/s/a.jpg", "p/s/b.jpg"});
        full.insert("p_status", "reshoot");
        full.insert("p_tags", tags);
        // Guards the claim that this is the complete body. insert() replaces a key that is already
        // there and adds one that is not, so a misspelt name above can show up here as an extra
        // key.
        QCOMPARE(full.size(), 19);
        Reply r = m_be.rpc(QStringLiteral("upsert_shot"), full, editor);
        QCOMPARE(r.status, 204);

        QJsonObject row = m_be.shotRow(id);
        QCOMPARE(row.value("project_id").toString(), m_project);
        QCOMPARE(row.value("order").toInt(), 3);
        QCOMPARE(row.value("shot_number").toString(), QStringLiteral("03"));
        QCOMPARE(row.value("size").toString(), QStringLiteral("中景"));
        QCOMPARE(row.value("movement").toString(), QStringLiteral("推"));
        QCOMPARE(row.value("focal_length").toString(), QString(""));
        // The comparison above cannot tell an empty text from null, since toString() gives an
        // empty string for null and Qt treats the two as equal. This line makes sure that "" was
        // stored as a text.
        QVERIFY(row.value("focal_length").isString());
        QCOMPARE(row.value("shooting_time").toString(), QStringLiteral("夜"));
        QCOMPARE(row.value("shooting_scene").toString(), QStringLiteral("街道"));
        QCOMPARE(row.value("content").toString(), QStringLiteral("画面 03"));
        QCOMPARE(row.value("dialogue").toString(), QStringLiteral("台词"));
        QCOMPARE(row.value("duration_sec").toDouble(), 2.5);
        QCOMPARE(row.value("note").toString(), QStringLiteral("备注"));
        QCOMPARE(row.value("take_note").toString(), QStringLiteral("实拍"));
        QCOMPARE(row.value("ref_image_path").toString(), QStringLiteral("p/s/a.jpg"));
        QCOMPARE(texts(row.value("ref_image_paths")), (QStringList{"p/s/a.jpg", "p/s/b.jpg"}));
        QCOMPARE(row.value("status").toString(), QStringLiteral("reshoot"));
        // The user who sent the body is recorded as the one who set the status, also when the
        // status arrives with a new shot.
        QCOMPARE(row.value("status_updated_by").toString(), user(QStringLiteral("editor")).id);
        QCOMPARE(row.value("tags").toArray(), tags);
        QCOMPARE(row.value("custom_fields").toObject(), (QJsonObject{{"col1", "值"}}));

        // Without p_custom_fields the stored values stay; nulls clear.
        QJsonObject second = full;
        second.remove("p_custom_fields");
        second.insert("p_note", QJsonValue::Null);
        second.insert("p_shooting_time", QJsonValue::Null);
        // The list sent replaces the stored one, it is not merged: ten tags become one.
        second.insert("p_tags", QJsonArray{"夜景"});
        r = m_be.rpc(QStringLiteral("upsert_shot"), second, editor);
        QCOMPARE(r.status, 204);
        row = m_be.shotRow(id);
        QCOMPARE(row.value("custom_fields").toObject(), (QJsonObject{{"col1", "值"}}));
        QVERIFY(row.value("note").isNull());
        QVERIFY(row.value("shooting_time").isNull());
        QCOMPARE(texts(row.value("tags")), QStringList{"夜景"});

        // An empty object clears them.
        second.insert("p_custom_fields", QJsonObject());
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), second, editor).status, 204);
        // toObject() yields an empty object for null as well, so this accepts either way of
        // storing "no values".
        QCOMPARE(m_be.shotRow(id).value("custom_fields").toObject(), QJsonObject());

        // The older body: the values it carries are written, the ones it does
        // not know stay as stored; the image list follows its cover image.
        second.insert("p_custom_fields", QJsonObject{{"col1", "x"}});
        // These values are stored just before the older body is sent. That body does not know
        // them, so finding them unchanged afterwards proves that they were kept and not reset to a
        // default.
        second.insert("p_take_note", QStringLiteral("保留"));
        second.insert("p_shooting_scene", QStringLiteral("屋顶"));
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), second, editor).status, 204);
        // Built from the body stored last, so the values not changed below equal the stored ones
        // and the two texts inserted next are the visible edits.
        QJsonObject legacy = legacyShotBody(second);
        legacy.insert("p_content", QStringLiteral("旧版"));
        legacy.insert("p_dialogue", QStringLiteral("旧台词"));
        legacy.remove("p_note");
        // The older body has 13 keys, and leaving out "p_note" makes 12. The call must still reach
        // the procedure, so that parameter has to be optional.
        QCOMPARE(legacy.size(), 12);
        r = m_be.rpc(QStringLiteral("upsert_shot"), legacy, editor);
        QCOMPARE(r.status, 204);
        row = m_be.shotRow(id);
        QCOMPARE(row.value("content").toString(), QStringLiteral("旧版"));
        QCOMPARE(row.value("dialogue").toString(), QStringLiteral("旧台词"));
        QVERIFY(row.value("note").isNull());
        QCOMPARE(row.value("take_note").toString(), QStringLiteral("保留"));
        QCOMPARE(row.value("shooting_scene").toString(), QStringLiteral("屋顶"));
        QCOMPARE(texts(row.value("tags")), QStringList{"夜景"});
        QCOMPARE(row.value("custom_fields").toObject(), (QJsonObject{{"col1", "x"}}));
        // The cover sent is still "p/s/a.jpg", the stored one, so the list of two images stays.
        // Next the cover becomes "p/s/c.jpg" and the list shrinks to that one path. Without a
        // cover the column is null and the list empty. An older client that knows one image thus
        // does not wipe the others by saving a text.
        QCOMPARE(texts(row.value("ref_image_paths")), (QStringList{"p/s/a.jpg", "p/s/b.jpg"}));
        legacy.insert("p_ref_image_path", QStringLiteral("p/s/c.jpg"));
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), legacy, editor).status, 204);
        QCOMPARE(texts(m_be.shotRow(id).value("ref_image_paths")), QStringList{"p/s/c.jpg"});
        legacy.remove("p_ref_image_path");
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), legacy, editor).status, 204);
        row = m_be.shotRow(id);
        QVERIFY(row.value("ref_image_path").isNull());
        QCOMPARE(texts(row.value("ref_image_paths")), QStringList());

        // A new shot by the older body.
        const QString old = newId();
        // There are no stored values to keep here, so the columns the older body does not know
        // start out empty: no tags, and null for the custom values.
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), legacyShotBody(fullShotBody(old, m_project, 4, "04")), editor).status,
                 204);
        row = m_be.shotRow(old);
        QCOMPARE(row.value("shot_number").toString(), QStringLiteral("04"));
        QCOMPARE(texts(row.value("tags")), QStringList());
        QVERIFY(row.value("custom_fields").isNull());

        // A body with a key the procedure does not know is the missing-procedure
        // answer the client falls back on; nothing else is.
        QJsonObject unknown = full;
        // The REST layer picks a function by the names of the parameters sent, so one name too
        // many means that no function matches and nothing is run. That gives 404 with PGRST202,
        // which differs from the errors the procedure raises itself.
        unknown.insert("p_extra", 1);
        r = m_be.rpc(QStringLiteral("upsert_shot"), unknown, editor);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("PGRST202"));
        // The rest of the message depends on the parameters sent, so the fixed start is compared.
        QVERIFY(r.json.value("message").toString().startsWith(QLatin1String("Could not find the function public.upsert_shot(")));
    }

    // Each row spoils one key of an otherwise valid body, so the message can be traced to that
    // value. The values are wrapped in QJsonValue because the type streamed into a row must be
    // exactly the type of its column.
    void upsertRefusesBadValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown status") << "p_status" << QJsonValue("done") << 400 << "invalid shot status: done";
        QTest::newRow("null status") << "p_status" << QJsonValue(QJsonValue::Null) << 400 << "invalid shot status: null";
        QTest::newRow("null tag") << "p_tags" << QJsonValue(QJsonArray{"a", QJsonValue::Null}) << 400
                                  << "invalid shot: a tag cannot be null";
        QTest::newRow("null path") << "p_ref_image_paths" << QJsonValue(QJsonArray{QJsonValue::Null}) << 400
                                   << "invalid shot: a reference image path cannot be null";
        // A number is not turned into the text "1": clients read custom values as texts, so it is
        // refused.
        QTest::newRow("number custom value") << "p_custom_fields" << QJsonValue(QJsonObject{{"c", 1}}) << 400
                                             << "invalid shot: \"p_custom_fields\" must map column ids to texts";
        QTest::newRow("custom fields list") << "p_custom_fields" << QJsonValue(QJsonArray{"c"}) << 400
                                            << "invalid shot: \"p_custom_fields\" must map column ids to texts";
    }

    void upsertRefusesBadValues()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString id = newId();
        QJsonObject body = fullShotBody(id, m_project, 1, "01");
        // insert() overwrites the valid value that may already be under this key and leaves the
        // rest of the body as it was.
        body.insert(key, value);
        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), body, user(QStringLiteral("editor")).token);
        QCOMPARE(r.status, status);
        QCOMPARE(r.json.value("message").toString(), message);
        // The id was new, so an empty result shows that the refused call stored no part of the
        // shot.
        QVERIFY(m_be.shotRow(id).isEmpty());
    }

    // A shot never moves into another project through the upsert, not even
    // into one where the caller edits.
    void upsertKeepsShotInItsProject()
    {
        // The editor owns the second project and edits in the first, so neither project's
        // permissions can be the reason for the refusal. What remains is that the stored shot
        // belongs to another project than the one in the body.
        const User &editor = user(QStringLiteral("editor"));
        const QString own = m_be.createProject(editor.token, QStringLiteral("编辑自己的"));
        const QString id = newShot();
        const Reply r = m_be.rpc(QStringLiteral("upsert_shot"), fullShotBody(id, own, 1, "01"), editor.token);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("permission denied: the shot belongs to another project"));
        QCOMPARE(m_be.shotRow(id).value("project_id").toString(), m_project);
    }

    // Direct writes of the table keep the shapes every client reads; the
    // service key keeps full rights.
    void directWritesKeepTheirShape_data()
    {
        // Each row is used three times by the test: for an update by the editor, for an insert by
        // the editor and for an update with the service key. The flag applies to the first two.
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("texts as custom values") << QJsonObject{{"custom_fields", QJsonObject{{"c1", "A"}}}} << true;
        QTest::newRow("no custom values") << QJsonObject{{"custom_fields", QJsonValue::Null}} << true;
        QTest::newRow("a number as custom value") << QJsonObject{{"custom_fields", QJsonObject{{"c1", 5}}}} << false;
        QTest::newRow("custom values as a list") << QJsonObject{{"custom_fields", QJsonArray{"c1"}}} << false;
        QTest::newRow("custom values as a text") << QJsonObject{{"custom_fields", "c1"}} << false;
        QTest::newRow("tags") << QJsonObject{{"tags", QJsonArray{"夜景", "外景"}}} << true;
        QTest::newRow("a null tag") << QJsonObject{{"tags", QJsonArray{"夜景", QJsonValue::Null}}} << false;
        QTest::newRow("image paths") << QJsonObject{{"ref_image_paths", QJsonArray{"p/s/a.jpg"}}} << true;
        QTest::newRow("a null image path") << QJsonObject{{"ref_image_paths", QJsonArray{QJsonValue::Null}}} << false;
        QTest::newRow("a duration") << QJsonObject{{"duration_sec", 2.5}} << true;
        // JSON has no NaN or infinity, so they are sent as texts, which PostgreSQL accepts as
        // input for such numbers. Without a check of the backend they would be stored.
        QTest::newRow("NaN duration") << QJsonObject{{"duration_sec", "NaN"}} << false;
        QTest::newRow("infinite duration") << QJsonObject{{"duration_sec", "-Infinity"}} << false;
    }

    void directWritesKeepTheirShape()
    {
        QFETCH(QJsonObject, values);
        QFETCH(bool, allowed);
        const QByteArray editor = user(QStringLiteral("editor")).token;
        const QString id = newShot();
        // Taken before the update so that a refused one can be compared with the complete row,
        // which also catches a change in a column the request did not name.
        const QJsonObject before = m_be.shotRow(id);

        // An update of an existing row.
        Reply r = m_be.callJson("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + id, values, editor);
        if (allowed) {
            QVERIFY2(r.status == 204 || r.status == 200, r.body.constData());
        } else {
            QCOMPARE(r.status, 400);
            // 22023 is the SQLSTATE for an invalid parameter value. Together with the "invalid
            // shot: " prefix it shows that the shape check refused the value, not a failing type
            // conversion or a missing right.
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("22023"));
            QVERIFY2(r.json.value("message").toString().startsWith(QLatin1String("invalid shot: ")), r.body.constData());
            QCOMPARE(m_be.shotRow(id), before);
        }

        // A new row.
        QJsonObject row = values;
        // The insert sends just the id, the project and a number besides the value under test. A
        // refusal therefore comes from that value, and an accepted row shows that the other
        // columns may be left out.
        const QString fresh = newId();
        row.insert("id", fresh);
        row.insert("project_id", m_project);
        row.insert("shot_number", "99");
        r = m_be.callJson("POST", QStringLiteral("/rest/v1/shots"), row, editor);
        QCOMPARE(r.status, allowed ? 201 : 400);
        // The row must exist exactly when the value is allowed: an error that still stored it
        // fails here, and so does a 201 without a row.
        QCOMPARE(m_be.shotRow(fresh).isEmpty(), !allowed);

        // The service key writes what it is given.
        r = m_be.callJson("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + id, values, m_be.serviceKey());
        QVERIFY2(r.status == 204 || r.status == 200, r.body.constData());
        // The service key may just have stored a shape that users are refused, such as the number
        // 5 as a custom value. The shot is removed so that it does not stay in the shared project,
        // whose shots other tests read.
        m_be.call("DELETE", QStringLiteral("/rest/v1/shots?id=eq.") + id, {}, m_be.serviceKey());
    }

    // 1,001 shots read in pages of 500 through the procedure, ordered by
    // "order" then "id", with limit/offset on POST and a Range header on GET.
    void projectShotsPaging()
    {
        // A project of its own, because the pages are compared row by row and a shot from another
        // test would shift them.
        const User &owner = user(QStringLiteral("owner"));
        const QString project = m_be.createProject(owner.token, QStringLiteral("一千零一个镜头"));
        QJsonArray rows;
        QList<std::pair<int, QString>> expected;
        for (int i = 0; i < 1001; ++i) {
            const QString id = newId();
            // 37 and 400 share no factor, so 400 shots in a row get the orders 0 to 399 once each,
            // in a jumbled sequence: 0, 37, 74 and so on. Over 1,001 shots, 201 of the orders
            // occur three times and 199 twice; i = 0, 400 and 800 all get order 0.
            const int order = (i * 37) % 400; // repeated orders: "id" decides among them
            rows.append(QJsonObject{{"id", id}, {"project_id", project}, {"order", order},
                                    {"shot_number", QString::number(i)}});
            expected.append({order, id});
        }
        Reply r = m_be.callJson("POST", QStringLiteral("/rest/v1/shots"), rows, owner.token);
        QCOMPARE(r.status, 201);
        // Pairs compare by order first and by id text second. That equals the database's order of
        // the ids as long as they are written in one letter case, since their length is fixed and
        // the digits sort before the letters.
        std::sort(expected.begin(), expected.end());
        QStringList expectedIds;
        for (const auto &e : expected)
            expectedIds.append(e.second);

        const QJsonObject params{{"p_project_id", project.toUpper()}};
        // The tie-break by id is needed for paging. Each page is a separate query, and among shots
        // of the same order the database could otherwise choose another sequence each time, so
        // that a row turns up on two pages or on none.
        const QString order = QStringLiteral("order=order.asc.nullslast,id.asc.nullslast");
        QStringList ids;
        // 1,001 rows make two full pages and one of a single row, the shot at position 1000. The
        // positions in Content-Range count from 0 and include both ends; the star means that no
        // total was counted.
        const QList<std::pair<int, QByteArray>> pages{{500, "0-499/*"}, {500, "500-999/*"}, {1, "1000-1000/*"}};
        for (int page = 0; page < pages.size(); ++page) {
            r = m_be.rpc(QStringLiteral("project_shots"), params, owner.token,
                         order + QStringLiteral("&offset=%1&limit=500").arg(page * 500));
            QCOMPARE(r.status, 200);
            QCOMPARE(r.array.size(), pages[page].first);
            QCOMPARE(r.headers.value("content-range"), pages[page].second);
            ids += column(r.array, QStringLiteral("id"));
        }
        // Comparing the joined pages with the whole expected list finds a missing, repeated or
        // misplaced shot at any page boundary.
        QCOMPARE(ids, expectedIds);
        // Reading past the end gives an empty list with 200 and no error, so a reader may keep
        // asking until a page comes back empty.
        r = m_be.rpc(QStringLiteral("project_shots"), params, owner.token, order + QStringLiteral("&offset=1500&limit=500"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array.size(), 0);

        // Rows carry every column of a shot row.
        const QJsonObject first = m_be.rpc(QStringLiteral("project_shots"), params, owner.token, order + "&limit=1").array.at(0).toObject();
        for (const char *key : {"id", "project_id", "order", "shot_number", "size", "movement", "focal_length", "shooting_time",
                                "shooting_scene", "content", "dialogue", "duration_sec", "note", "take_note", "tags",
                                "ref_image_path", "ref_image_paths", "status", "status_updated_by", "custom_fields", "updated_at"})
            QVERIFY2(first.contains(QLatin1String(key)), key);

        // GET with the parameter in the query and a Range header.
        r = m_be.call("GET",
                      QStringLiteral("/rest/v1/rpc/project_shots?p_project_id=%1&").arg(project) + order, {}, owner.token,
                      {{"Range", "500-999"}});
        QCOMPARE(r.status, 200);
        QCOMPARE(column(r.array, QStringLiteral("id")), expectedIds.mid(500, 500));
        QCOMPARE(r.headers.value("content-range"), QByteArray("500-999/*"));

        // A descending order works on the result too.
        r = m_be.rpc(QStringLiteral("project_shots"), params, owner.token, QStringLiteral("order=order.desc,id.desc&limit=3"));
        // mid(998) takes the positions 998, 999 and 1000. Reversed, they are the first three rows
        // when both the order and the id descend.
        QStringList lastThree = expectedIds.mid(998);
        std::reverse(lastThree.begin(), lastThree.end());
        QCOMPARE(column(r.array, QStringLiteral("id")), lastThree);
    }

    // Deleting an id the server never had succeeds; a deleted shot comes back
    // from its activity event, once.
    void deleteAndRestore()
    {
        const User &editor = user(QStringLiteral("editor"));
        Reply r = m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", newId().toUpper()}}, editor.token);
        QCOMPARE(r.status, 204);

        const QString id = newShot(QStringLiteral("07"));
        // Tags, an image and a custom value are set so that the restore has more than the plain
        // columns to bring back.
        QJsonObject body = fullShotBody(id, m_project, 7, "07", QJsonObject{{"c", "v"}});
        body.insert("p_tags", QJsonArray{"夜景"});
        body.insert("p_ref_image_paths", QJsonArray{"a/b/c.jpg"});
        body.insert("p_ref_image_path", "a/b/c.jpg");
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, editor.token).status, 204);
        // Read after the last edit and before the deletion, this is the state the restored shot is
        // compared with.
        const QJsonObject before = m_be.shotRow(id);
        QCOMPARE(m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", id.toUpper()}}, editor.token).status, 204);
        QVERIFY(m_be.shotRow(id).isEmpty());
        // The second deletion finds nothing and still succeeds, so a client may repeat one whose
        // answer was lost. It must not leave a second event either, which the count of one event
        // below confirms.
        QCOMPARE(m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", id.toUpper()}}, editor.token).status, 204);

        // The event as members read it.
        r = m_be.call("GET",
                      QStringLiteral("/rest/v1/activity_events?select=id,actor_id,kind,entity_id,metadata&kind=eq.shot.deleted&entity_id=eq.")
                          + id,
                      {}, user(QStringLiteral("viewer")).token);
        QCOMPARE(r.array.size(), 1);
        const QJsonObject event = r.array.at(0).toObject();
        QCOMPARE(event.value("actor_id").toString(), editor.id);
        // The shot itself is gone by now, so the event has to carry the number by which a reader
        // recognises it.
        QCOMPARE(event.value("metadata").toObject().value("shot_number").toString(), QStringLiteral("07"));

        r = m_be.rpc(QStringLiteral("restore_shot"), QJsonObject{{"p_event_id", event.value("id").toString().toUpper()}},
                     editor.token);
        QCOMPARE(r.status, 204);
        QJsonObject after = m_be.shotRow(id);
        // The creation time is among the compared columns, so a restore must bring back the old
        // one and not stamp a new one. "updated_at" is not compared.
        for (const char *key : {"project_id", "order", "shot_number", "content", "tags", "ref_image_paths", "custom_fields",
                                "status", "created_at"})
            QCOMPARE(after.value(QLatin1String(key)), before.value(QLatin1String(key)));
        // Restoring again changes nothing.
        QCOMPARE(m_be.rpc(QStringLiteral("restore_shot"), QJsonObject{{"p_event_id", event.value("id").toString()}},
                          editor.token).status,
                 204);
        QCOMPARE(m_be.adminRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + id).size(), 1);
        // The shot has two creation events by now, one from newShot() and one from the restore.
        // Newest first puts the restore at row 0, and its metadata names the deletion it came
        // from.
        const QJsonArray created = m_be.adminRows(QStringLiteral("activity_events"),
                                                  QStringLiteral("kind=eq.shot.created&entity_id=eq.") + id
                                                      + QStringLiteral("&order=created_at.desc"));
        QCOMPARE(created.at(0).toObject().value("metadata").toObject().value("restored_from").toString(),
                 event.value("id").toString());

        // Only a deletion can be restored.
        r = m_be.rpc(QStringLiteral("restore_shot"), QJsonObject{{"p_event_id", created.at(0).toObject().value("id").toString()}},
                     editor.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("not a deleted shot"));
    }

    // A "status" member changes the status and nothing else, through the
    // procedure and through the table.
    void statusMemberChangesOnlyStatus()
    {
        // The test covers both ways to the data, since a rule kept by the procedures alone could
        // be passed by writing to the table directly.
        const User &status = user(QStringLiteral("status"));
        const QString id = newShot(QStringLiteral("05"));
        Reply r = m_be.rpc(QStringLiteral("set_shot_status"), QJsonObject{{"shot_id", id.toUpper()}, {"new_status", "reshoot"}},
                           status.token);
        QCOMPARE(r.status, 204);
        QJsonObject row = m_be.shotRow(id);
        QCOMPARE(row.value("status").toString(), QStringLiteral("reshoot"));
        QCOMPARE(row.value("status_updated_by").toString(), status.id);
        const QJsonArray events = m_be.adminRows(QStringLiteral("activity_events"),
                                                 QStringLiteral("kind=eq.shot.status_updated&entity_id=eq.") + id);
        // One change of status leaves one event, which records the new value.
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).toObject().value("metadata").toObject().value("status").toString(), QStringLiteral("reshoot"));

        r = m_be.rpc(QStringLiteral("set_shot_status"), QJsonObject{{"shot_id", id}, {"new_status", "done"}}, status.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invalid shot status: done"));

        // An edit is refused whichever way it comes.
        QJsonObject body = fullShotBody(id, m_project, 1, "05");
        // The body repeats the status stored a moment ago, and its order and number match the
        // stored shot as well. The content is the one difference, so the refusal cannot be due to
        // the status.
        body.insert("p_status", "reshoot");
        body.insert("p_content", QStringLiteral("改了"));
        r = m_be.rpc(QStringLiteral("upsert_shot"), body, status.token);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("permission denied: editing shots needs the editor permission"));
        r = m_be.callJson("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + id, QJsonObject{{"content", "改了"}}, status.token);
        QCOMPARE(r.status, 403);
        // The same table and the same member as the refused update just before, but another
        // column. The rule therefore has to look at what changes in the row, not just at who
        // writes.
        r = m_be.callJson("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + id, QJsonObject{{"status", "shot"}}, status.token);
        QCOMPARE(r.status, 204);
        row = m_be.shotRow(id);
        // Still the text newShot() wrote, so neither the refused upsert nor the refused table
        // update left a trace.
        QCOMPARE(row.value("content").toString(), QStringLiteral("画面 05"));
        QCOMPARE(row.value("status").toString(), QStringLiteral("shot"));
        r = m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", id}}, status.token);
        QCOMPARE(r.status, 403);
        QVERIFY(!m_be.shotRow(id).isEmpty());
    }

    // Many changes in one call: each goes through the procedure of its
    // single call, with that call's rules, and is answered on its own; a
    // refused change takes nothing else with it.
    void batchAnswersChangeByChange()
    {
        const User &status = user(QStringLiteral("status"));
        const User &editor = user(QStringLiteral("editor"));
        const QString a = newShot(QStringLiteral("31"));
        const QString b = newShot(QStringLiteral("32"));
        QJsonObject edit = fullShotBody(a, m_project, 31, "31");
        edit.insert("p_content", QStringLiteral("批量改了"));
        // Names the content as the field this edit is about. After the editor's push the status is
        // still expected to be "shot", so the other values in this otherwise full body must not
        // overwrite what was stored meanwhile.
        edit.insert("p_fields", QJsonArray{"content"});
        edit.insert("kind", "upsert");
        // Five cases for the status member: an edit that is not permitted, a permitted status
        // change on the same shot, an unknown status, a deletion that is not permitted, and an
        // unknown kind. A success stands between refusals on purpose of the check: it has to hold
        // after the failed first change and in spite of the failures behind it.
        const QJsonArray changes{
            edit,
            QJsonObject{{"kind", "status"}, {"shot_id", a.toUpper()}, {"new_status", "shot"}},
            QJsonObject{{"kind", "status"}, {"shot_id", b.toUpper()}, {"new_status", "done"}},
            QJsonObject{{"kind", "delete"}, {"p_id", b.toUpper()}},
            QJsonObject{{"kind", "rename"}, {"p_id", b.toUpper()}},
        };
        Reply r = m_be.rpc(QStringLiteral("push_shots"), QJsonObject{{"p_changes", changes}}, status.token);
        QCOMPARE(r.status, 200);
        const QJsonArray answers = QJsonDocument::fromJson(r.body).array();
        // One answer for each change, in the order they were sent. The checks below rely on the
        // position, since a refused change is recognised by its index.
        QCOMPARE(answers.size(), 5);
        auto code = [&answers](int i) { return answers.at(i).toObject().value("code").toString(); };
        QCOMPARE(answers.at(0).toObject().value("ok").toBool(), false);
        QCOMPARE(code(0), QStringLiteral("42501"));
        QCOMPARE(answers.at(0).toObject().value("message").toString(),
                 QStringLiteral("permission denied: editing shots needs the editor permission"));
        QCOMPARE(answers.at(1).toObject().value("ok").toBool(), true);
        // The id was sent in upper case, so both sides are lowered before comparing.
        QCOMPARE(answers.at(1).toObject().value("id").toString().toLower(), a.toLower());
        // An unknown status and, at index 4, an unknown kind are both invalid input with the same
        // code. A change this member has no right to make gives 42501, as in the single call.
        QCOMPARE(code(2), QStringLiteral("22023"));
        QCOMPARE(code(3), QStringLiteral("42501"));
        QCOMPARE(code(4), QStringLiteral("22023"));
        // The first and second change concern the same shot: the content is untouched while the
        // status is new, so undoing the refused edit did not undo the change after it.
        QJsonObject row = m_be.shotRow(a);
        QCOMPARE(row.value("content").toString(), QStringLiteral("画面 31"));
        QCOMPARE(row.value("status").toString(), QStringLiteral("shot"));
        QCOMPARE(row.value("status_updated_by").toString(), status.id);
        QVERIFY(!m_be.shotRow(b).isEmpty());

        // The editor's same edit and deletion go through.
        r = m_be.rpc(QStringLiteral("push_shots"),
                     QJsonObject{{"p_changes", QJsonArray{edit, QJsonObject{{"kind", "delete"}, {"p_id", b.toUpper()}}}}},
                     editor.token);
        QCOMPARE(r.status, 200);
        // The call answers 200 even when changes are refused, so each answer has to be checked; a
        // failing one is printed whole.
        for (const QJsonValue &v : QJsonDocument::fromJson(r.body).array())
            QVERIFY2(v.toObject().value("ok").toBool(), QJsonDocument(v.toObject()).toJson().constData());
        QCOMPARE(m_be.shotRow(a).value("content").toString(), QStringLiteral("批量改了"));
        QCOMPARE(m_be.shotRow(a).value("status").toString(), QStringLiteral("shot"));
        QVERIFY(m_be.shotRow(b).isEmpty());

        // A stranger's changes find nothing to change; a body that is no
        // list, or too long a list, is refused as a whole.
        r = m_be.rpc(QStringLiteral("push_shots"),
                     QJsonObject{{"p_changes", QJsonArray{QJsonObject{{"kind", "status"}, {"shot_id", a}, {"new_status", "cancelled"}}}}},
                     user(QStringLiteral("stranger")).token);
        QCOMPARE(r.status, 200);
        QCOMPARE(QJsonDocument::fromJson(r.body).array().at(0).toObject().value("code").toString(), QStringLiteral("P0001"));
        QCOMPARE(m_be.shotRow(a).value("status").toString(), QStringLiteral("shot"));
        r = m_be.rpc(QStringLiteral("push_shots"), QJsonObject{{"p_changes", QJsonObject()}}, editor.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("22023"));
        // 501 is one more than the limit. Each entry is a valid change the editor may make, so the
        // length of the list is the only reason left for the refusal, and it hits the call as a
        // whole instead of one entry.
        QJsonArray many;
        for (int i = 0; i < 501; ++i)
            many.append(QJsonObject{{"kind", "status"}, {"shot_id", a}, {"new_status", "shot"}});
        r = m_be.rpc(QStringLiteral("push_shots"), QJsonObject{{"p_changes", many}}, editor.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("too many shot changes: at most 500 in one call"));
    }

    // What the activity feed records for shot writes.
    void activityOfShotWrites()
    {
        const User &editor = user(QStringLiteral("editor"));
        const QString id = newShot(QStringLiteral("11"));
        // Asks the backend anew on each call, so it can be used before and after a write. Oldest
        // first.
        auto events = [&](const QString &kind) {
            return m_be.adminRows(QStringLiteral("activity_events"),
                                  QStringLiteral("kind=eq.%1&entity_id=eq.%2&order=created_at.asc").arg(kind, id));
        };
        QCOMPARE(events(QStringLiteral("shot.created")).size(), 1);

        // Only the order changed: nothing recorded; the same values again:
        // nothing either.
        QJsonObject body = fullShotBody(id, m_project, 5, "11");
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, editor.token).status, 204);
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, editor.token).status, 204);
        QCOMPARE(events(QStringLiteral("shot.updated")).size(), 0);

        body.insert("p_order", 7);
        body.insert("p_size", QStringLiteral("特写"));
        body.insert("p_tags", QJsonArray{"夜景"});
        body.insert("p_ref_image_paths", QJsonArray{"x/y/z.jpg"});
        body.insert("p_ref_image_path", "x/y/z.jpg");
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, editor.token).status, 204);
        const QJsonArray updated = events(QStringLiteral("shot.updated"));
        // Several fields changed in one write make one event with a list of changes, not an event
        // for each field.
        QCOMPARE(updated.size(), 1);
        const QJsonObject meta = updated.at(0).toObject().value("metadata").toObject();
        QCOMPARE(meta.value("shot_number").toString(), QStringLiteral("11"));
        // The board order is compared too (the edit also moved the shot from 5 to 7).
        QCOMPARE(column(meta.value("changes").toArray(), QStringLiteral("field")),
                 (QStringList{"order", "size", "tags", "ref_image_path"}));
        // Index 1 because the board order comes first in the list.
        const QJsonObject size = meta.value("changes").toArray().at(1).toObject();
        QCOMPARE(size.value("from").toString(), QStringLiteral("中景"));
        QCOMPARE(size.value("to").toString(), QStringLiteral("特写"));
        QCOMPARE(meta.value("ref_images").toObject(),
                 (QJsonObject{{"from", QJsonArray()}, {"to", QJsonArray{"x/y/z.jpg"}}}));
        QCOMPARE(updated.at(0).toObject().value("actor_id").toString(), editor.id);
    }

    // A comment with the id its device made is added once however often it
    // is sent (the id answers every time); the id of another member's
    // comment is refused, a stranger still finds no shot, and a call
    // without an id (older clients) adds a comment as before.
    void commentWithDeviceIdIsAddedOnce()
    {
        const QString shot = newShot(QStringLiteral("C9"));
        const QString id = newId();
        // The text is padded with spaces and the id is in upper case: the comment must be stored
        // trimmed, and both sends must be recognised as the same id.
        const QJsonObject body{{"p_shot_id", shot.toUpper()}, {"p_body", " 再暗一点 "}, {"p_mentions", QJsonArray()},
                               {"p_id", id.toUpper()}};
        // The second send stands for a device that never got the first answer. It must receive the
        // same 200 and id, or the device would go on sending or show the comment twice.
        for (int i = 0; i < 2; ++i) {
            const Reply r = m_be.rpc(QStringLiteral("add_shot_comment"), body, user(QStringLiteral("editor")).token);
            QCOMPARE(r.status, 200);
            QCOMPARE(QString::fromUtf8(r.body.trimmed().mid(1, 36)).toLower(), id.toLower());
        }
        const QJsonArray rows = m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("shot_id=eq.") + shot);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value("body").toString(), QStringLiteral("再暗一点"));

        // The viewer may comment on this shot, so the refusal is about the id alone: answering
        // with it would make the viewer believe that the editor's comment was theirs.
        const Reply taken = m_be.rpc(QStringLiteral("add_shot_comment"), body, user(QStringLiteral("viewer")).token);
        QVERIFY2(taken.status >= 400 && taken.body.contains("comment id is taken"), taken.body.constData());
        // The stranger sends the same taken id but is told about the shot. The shot's visibility
        // thus decides first, and the answer does not reveal that the comment exists.
        const Reply stranger = m_be.rpc(QStringLiteral("add_shot_comment"), body, user(QStringLiteral("stranger")).token);
        QVERIFY2(stranger.status >= 400 && stranger.body.contains("shot not found"), stranger.body.constData());
        QCOMPARE(m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("shot_id=eq.") + shot).size(), 1);

        // addComment() sends no id, so this is a new comment and the count goes from one to two.
        QVERIFY(!addComment(shot, QStringLiteral("owner")).isEmpty());
        QCOMPARE(m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("shot_id=eq.") + shot).size(), 2);
    }

    // A comment sent again with its id after it was taken and then deleted
    // (by its author, by an editor, with its shot) stays deleted: the send
    // answers its id and adds nothing; the same id from another member is
    // still refused.
    void deletedCommentSentAgainStaysDeleted_data()
    {
        // The value is the role that deletes the comment, with two exceptions: "author" is mapped
        // to the editor, who wrote it, and "shot" deletes the shot in place of the comment.
        QTest::addColumn<QString>("how");
        QTest::newRow("by its author") << "author";
        QTest::newRow("by an editor") << "owner";
        QTest::newRow("with its shot") << "shot";
    }
    void deletedCommentSentAgainStaysDeleted()
    {
        QFETCH(QString, how);
        const QString shot = newShot(QStringLiteral("D1"));
        const QString id = newId();
        const QJsonObject body{{"p_shot_id", shot.toUpper()}, {"p_body", "晚点再拍"}, {"p_mentions", QJsonArray()},
                               {"p_id", id.toUpper()}};
        const User &editor = user(QStringLiteral("editor"));
        QCOMPARE(m_be.rpc(QStringLiteral("add_shot_comment"), body, editor.token).status, 200);
        // Makes sure that the comment was really stored, as the checks for zero rows further down
        // would otherwise hold without any deletion.
        QCOMPARE(m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("id=eq.") + id).size(), 1);
        if (how == QLatin1String("shot"))
            QCOMPARE(m_be.rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", shot.toUpper()}}, editor.token).status, 204);
        else
            QCOMPARE(m_be.rpc(QStringLiteral("delete_shot_comment"), QJsonObject{{"p_id", id.toUpper()}},
                              user(how == QLatin1String("author") ? QStringLiteral("editor") : how).token)
                         .status,
                     204);
        QCOMPARE(m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("id=eq.") + id).size(), 0);

        // The same body from the same author. When the shot was deleted too, there is nothing left
        // to comment on and the answer is still 200 with the id. The backend therefore has to
        // remember used ids beyond the comment's own row, and to look there before it looks for
        // the shot.
        const Reply again = m_be.rpc(QStringLiteral("add_shot_comment"), body, editor.token);
        QVERIFY2(again.status == 200, again.body.constData());
        QCOMPARE(QString::fromUtf8(again.body.trimmed().mid(1, 36)).toLower(), id.toLower());
        QCOMPARE(m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("id=eq.") + id).size(), 0);
        // The id stays bound to its first author after the deletion, so another member cannot take
        // it over, even when the shot is gone.
        const Reply other = m_be.rpc(QStringLiteral("add_shot_comment"), body, user(QStringLiteral("owner")).token);
        QVERIFY2(other.status >= 400 && other.body.contains("comment id is taken"), other.body.constData());
        QCOMPARE(m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("id=eq.") + id).size(), 0);
    }

    // Removing a project with shots and comments removes them with it (no
    // activity is recorded for a project that is gone).
    void projectDeletionTakesItsShots()
    {
        // A project of its own, since deleting the shared one would take the ground from the other
        // tests.
        const User &owner = user(QStringLiteral("owner"));
        const QString project = m_be.createProject(owner.token, QStringLiteral("要删的"));
        const QString id = newId();
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), fullShotBody(id, project, 1, "01"), owner.token).status, 204);
        QVERIFY(m_be.rpc(QStringLiteral("add_shot_comment"),
                         QJsonObject{{"p_shot_id", id}, {"p_body", "评论"}, {"p_mentions", QJsonArray()}}, owner.token).status
                == 200);
        const Reply r = m_be.call("DELETE", QStringLiteral("/rest/v1/projects?id=eq.") + project, {}, owner.token);
        QCOMPARE(r.status, 204);
        QVERIFY(m_be.shotRow(id).isEmpty());
        // Zero covers the events recorded while the project existed as well as those that removing
        // the shot and its comment could have caused.
        QCOMPARE(m_be.adminRows(QStringLiteral("activity_events"), QStringLiteral("project_id=eq.") + project).size(), 0);
    }

    // Comments: text rules, mentions of members only, blocking and the
    // counts, reports, deletion by the author.
    void comments()
    {
        const User &owner = user(QStringLiteral("owner"));
        const User &viewer = user(QStringLiteral("viewer"));
        const User &editor = user(QStringLiteral("editor"));
        const QString shot = newShot(QStringLiteral("21"));
        // Four mentions of which one may survive: the viewer, sent in upper case; the stranger,
        // who is no member; a text that is no id; and the author. The unusable ones are dropped
        // without failing the comment, and the text is stored without the spaces and the line
        // break around it.
        Reply r = m_be.rpc(QStringLiteral("add_shot_comment"),
                           QJsonObject{{"p_shot_id", shot.toUpper()},
                                       {"p_body", "  @viewer 看一下\n"},
                                       {"p_mentions", QJsonArray{viewer.id.toUpper(), user(QStringLiteral("stranger")).id,
                                                                 "not an id", owner.id}}},
                           owner.token);
        QCOMPARE(r.status, 200);
        // The answer is a bare JSON string. Brackets around it make an array, a form QJsonDocument
        // reads, and parsing it checks the quoting that addComment() just cuts off.
        const QString comment = QJsonDocument::fromJson("[" + r.body + "]").array().at(0).toString();
        QCOMPARE(comment.size(), 36);
        QJsonArray rows = m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("id=eq.") + comment);
        QCOMPARE(rows.at(0).toObject().value("body").toString(), QStringLiteral("@viewer 看一下"));
        QCOMPARE(rows.at(0).toObject().value("author_id").toString(), owner.id);
        QCOMPARE(column(m_be.adminRows(QStringLiteral("shot_comment_mentions"), QStringLiteral("comment_id=eq.") + comment),
                        QStringLiteral("user_id")),
                 QStringList{viewer.id});
        const QJsonArray events = m_be.adminRows(QStringLiteral("activity_events"),
                                                 QStringLiteral("kind=eq.shot.commented&entity_id=eq.") + shot);
        // The activity feed carries the trimmed text as well, so it can be shown without reading
        // the comment.
        QCOMPARE(events.at(0).toObject().value("metadata").toObject().value("comment").toString(), QStringLiteral("@viewer 看一下"));

        r = m_be.rpc(QStringLiteral("add_shot_comment"), QJsonObject{{"p_shot_id", shot}, {"p_body", " \n\u3000"}, {"p_mentions", QJsonArray()}},
                     owner.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invalid comment: the comment is empty"));
        // A text of 5,001 characters is over the accepted length and is refused instead of being
        // cut.
        r = m_be.rpc(QStringLiteral("add_shot_comment"),
                     QJsonObject{{"p_shot_id", shot}, {"p_body", QString(5001, QLatin1Char('x'))}, {"p_mentions", QJsonArray()}},
                     owner.token);
        QCOMPARE(r.status, 400);

        // The comment read as the comment service reads it.
        r = m_be.call("GET",
                      QStringLiteral("/rest/v1/shot_comments?select=id,shot_id,author_id,body,created_at&shot_id=eq.%1"
                                     "&order=created_at.asc.nullslast")
                          .arg(shot.toUpper()),
                      {}, viewer.token);
        // One comment so far: the two refused ones left nothing behind. The viewer reads with
        // their own token, and the filter takes the shot's id in upper case.
        QCOMPARE(column(r.array, QStringLiteral("id")), QStringList{comment});

        // Counts leave out the comments of blocked users.
        QVERIFY(!addComment(shot, QStringLiteral("editor")).isEmpty());
        // The count of this test's shot as the given user sees it. A shot without an entry in the
        // answer counts as 0.
        auto countFor = [&](const User &who) {
            const Reply c = m_be.rpc(QStringLiteral("shot_comment_counts"), QJsonObject{{"p_project_id", m_project}}, who.token);
            for (const QJsonValue &v : c.array)
                if (v.toObject().value("shot_id").toString() == shot)
                    return v.toObject().value("n").toInt();
            return 0;
        };
        // One comment by the owner and one by the editor.
        QCOMPARE(countFor(viewer), 2);
        QCOMPARE(m_be.rpc(QStringLiteral("block_user"), QJsonObject{{"p_user_id", editor.id.toUpper()}}, viewer.token).status, 204);
        // Blocking the same user again succeeds and adds no second entry, as the list on the next
        // line shows.
        QCOMPARE(m_be.rpc(QStringLiteral("block_user"), QJsonObject{{"p_user_id", editor.id}}, viewer.token).status, 204);
        QCOMPARE(m_be.rpc(QStringLiteral("my_blocked_users"), {}, viewer.token).array, QJsonArray{editor.id});
        // The editor's comment drops out of the viewer's count, 2 becoming 1, while the owner
        // still sees 2: a block changes the view of the user who set it, not the comments
        // themselves.
        QCOMPARE(countFor(viewer), 1);
        QCOMPARE(countFor(owner), 2);
        r = m_be.rpc(QStringLiteral("block_user"), QJsonObject{{"p_user_id", viewer.id}}, viewer.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("invalid block: you cannot block yourself"));
        r = m_be.rpc(QStringLiteral("block_user"), QJsonObject{{"p_user_id", newId()}}, viewer.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("user not found"));
        QCOMPARE(m_be.rpc(QStringLiteral("unblock_user"), QJsonObject{{"p_user_id", editor.id}}, viewer.token).status, 204);
        // Lifting a block that is no longer there succeeds too, so both calls can be repeated
        // without harm.
        QCOMPARE(m_be.rpc(QStringLiteral("unblock_user"), QJsonObject{{"p_user_id", editor.id}}, viewer.token).status, 204);
        QCOMPARE(m_be.rpc(QStringLiteral("my_blocked_users"), {}, viewer.token).array, QJsonArray());
        QCOMPARE(m_be.call("GET", QStringLiteral("/rest/v1/blocked_users"), {}, owner.token).array.size(), 0);

        // Reporting twice keeps one report with the newer reason.
        QCOMPARE(m_be.rpc(QStringLiteral("report_comment"), QJsonObject{{"p_comment_id", comment}, {"p_reason", "垃圾信息"}}, viewer.token).status,
                 204);
        QCOMPARE(m_be.rpc(QStringLiteral("report_comment"), QJsonObject{{"p_comment_id", comment}, {"p_reason", "其他不当内容"}}, viewer.token).status,
                 204);
        rows = m_be.adminRows(QStringLiteral("comment_reports"), QStringLiteral("comment_id=eq.") + comment);
        // The key of a report is the comment together with the reporter: the second call replaces
        // the reason instead of adding a row.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value("reason").toString(), QStringLiteral("其他不当内容"));

        // Authors delete their own; an unknown comment counts as deleted.
        const QString own = addComment(shot, QStringLiteral("viewer"));
        QCOMPARE(m_be.rpc(QStringLiteral("delete_shot_comment"), QJsonObject{{"p_id", own}}, viewer.token).status, 204);
        QVERIFY(m_be.adminRows(QStringLiteral("shot_comments"), QStringLiteral("id=eq.") + own).isEmpty());
        // As with shots, deleting something that is not there succeeds, so a repeated deletion
        // needs no special handling by the client.
        QCOMPARE(m_be.rpc(QStringLiteral("delete_shot_comment"), QJsonObject{{"p_id", newId()}}, viewer.token).status, 204);
    }
};

// The variant without a GUI application: the tests need an event loop for their network calls but
// no display. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestShotProcedures)
#include "tst_shot_procedures.moc"
