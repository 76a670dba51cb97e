// What a user keeps of a project after losing access to it (removed by the
// owner, left of their own accord, or a team member of a project made
// private): no way to change or remove their old comments there, and no
// reading of the project's mention, notification and table layout rows
// through the tables. A member who keeps access keeps all of it.
//
// Writes are sent without a filter: a filtered request reads the row first
// and is held back by the reading rule already, so only a request without
// one shows what the writing rule itself allows.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using proctest::Api;
using proctest::User;
using servertest::newId;
using servertest::Reply;

class TestLostAccess : public QObject
{
    Q_OBJECT

private:
    Api m_api;
    QHash<QString, User> m_users;
    QHash<QString, QString> m_comments; // role -> the role's own comment
    QString m_project, m_team, m_shot, m_ownerComment;

    Reply rpc(const QString &name, const QJsonObject &params, const QString &role)
    {
        return m_api.rpc(name, params, m_users.value(role).token);
    }
    QString ownComment(const QString &role)
    {
        const Reply r = rpc("add_shot_comment", {{"p_shot_id", m_shot}, {"p_body", role + " 的评论"}}, role);
        return r.status == 200 ? r.body.trimmed().mid(1, 36) : QString();
    }
    QJsonObject storedComment(const QString &id)
    {
        return m_api.serviceRows("/rest/v1/shot_comments?select=id,body&id=eq." + id).at(0).toObject();
    }
    QString attempt(const QString &role, const QString &op);

private Q_SLOTS:
    void initTestCase();
    void lostAccess_data();
    void lostAccess();
};

void TestLostAccess::initTestCase()
{
    if (m_api.isEmpty())
        QSKIP("no backend fixture");
    for (const char *role : {"owner", "keeper", "removed", "leaver", "teamMember"})
        m_users.insert(QString::fromLatin1(role), m_api.signUp(QStringLiteral("la-") + QString::fromLatin1(role).toLower()));
    for (const User &u : std::as_const(m_users))
        QVERIFY(u.isValid());

    Reply r = rpc("create_team", {{"p_name", "Crew"}, {"p_default_permission", "viewer"}}, "owner");
    QCOMPARE(r.status, 200);
    m_team = r.body.trimmed().mid(1, 36);
    QCOMPARE(rpc("add_team_member", {{"p_team_id", m_team}, {"p_user_id", m_users.value("teamMember").id},
                                     {"p_team_role", "member"}},
                 "owner").status,
             200);
    m_project = newId();
    QCOMPARE(rpc("upsert_project", {{"p_id", m_project}, {"p_name", "Lost"}, {"p_type", "film"}, {"p_orientation", "landscape"}},
                 "owner").status,
             200);
    QCOMPARE(rpc("set_project_team", {{"p_project_id", m_project}, {"p_team_id", m_team}, {"p_visibility", "team"}}, "owner").status,
             204);
    for (const char *role : {"keeper", "removed", "leaver"})
        QCOMPARE(rpc("add_project_member", {{"p_project_id", m_project}, {"p_user_id", m_users.value(role).id},
                                            {"p_permission", "viewer"}},
                     "owner").status,
                 200);
    m_shot = newId();
    QCOMPARE(m_api.callJson("POST", "/rest/v1/shots", QJsonObject{{"id", m_shot}, {"project_id", m_project}, {"shot_number", "1"}},
                            m_users.value("owner").token).status,
             201);

    // Every member comments; the owner's comment mentions the members and
    // notifies everyone who sees the project.
    for (const char *role : {"keeper", "removed", "leaver", "teamMember"}) {
        const QString id = ownComment(QString::fromLatin1(role));
        QVERIFY(!id.isEmpty());
        m_comments.insert(QString::fromLatin1(role), id);
    }
    r = rpc("add_shot_comment", {{"p_shot_id", m_shot}, {"p_body", "大家看一下"},
                                 {"p_mentions", QJsonArray{m_users.value("keeper").id, m_users.value("removed").id,
                                                           m_users.value("leaver").id}}},
            "owner");
    QCOMPARE(r.status, 200);
    m_ownerComment = r.body.trimmed().mid(1, 36);

    // Every member keeps a layout of the project's shot table.
    for (const char *role : {"keeper", "removed", "leaver", "teamMember"})
        QCOMPARE(rpc("set_shot_table_layout_preferences",
                     {{"p_project_id", m_project},
                      {"p_preferences", QJsonObject{{"version", 1}, {"visible_columns", QJsonArray{"shot_number"}},
                                                    {"column_order", QJsonArray{"shot_number"}}, {"show_content", true}}}},
                     QString::fromLatin1(role))
                     .status,
                 204);

    // Then three of them lose access, each in their own way.
    const QJsonArray rows = m_api.serviceRows(QStringLiteral("/rest/v1/memberships?select=id&project_id=eq.%1&user_id=eq.%2")
                                                  .arg(m_project, m_users.value("removed").id));
    QCOMPARE(rpc("remove_project_member", {{"p_membership_id", rows.at(0).toObject().value("id").toString()}}, "owner").status,
             204);
    QCOMPARE(rpc("leave_project", {{"p_project_id", m_project}}, "leaver").status, 204);
    QCOMPARE(rpc("set_project_team", {{"p_project_id", m_project}, {"p_team_id", m_team}, {"p_visibility", "private"}}, "owner")
                 .status,
             204);
    for (const char *role : {"removed", "leaver", "teamMember"})
        QCOMPARE(rpc("project_permission", {{"pid", m_project}}, QString::fromLatin1(role)).body.trimmed(), QByteArray("null"));
}

void TestLostAccess::lostAccess_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *role, const char *op, const char *expected) {
        QTest::addRow("%s %s", role, op) << QString::fromLatin1(role) << QString::fromLatin1(op) << QString::fromLatin1(expected);
    };
    // Edits come before deletions: a deletion without a filter takes all of
    // the caller's comments.
    for (const char *role : {"keeper", "removed", "leaver", "teamMember"}) {
        const char *expected = QByteArray(role) == "keeper" ? "allow" : "deny";
        row(role, "edit own comment", expected);
        row(role, "delete own comment", expected);
        row(role, "read notification of the project", expected);
        row(role, "read own table layout of the project", expected);
        if (QByteArray(role) != "teamMember") // mentions are recorded for project members only
            row(role, "read mention of the project", expected);
    }
}

void TestLostAccess::lostAccess()
{
    QFETCH(QString, role);
    QFETCH(QString, op);
    QFETCH(QString, expected);
    QCOMPARE(attempt(role, op), expected);
}

QString TestLostAccess::attempt(const QString &role, const QString &op)
{
    const QByteArray token = m_users.value(role).token;
    const QString mine = m_comments.value(role);
    if (op == "edit own comment") {
        const QString body = QStringLiteral("改过了 ") + newId().left(8);
        const Reply r = m_api.callJson("PATCH", "/rest/v1/shot_comments", QJsonObject{{"body", body}}, token);
        if (r.status >= 300 && r.status != 401 && r.status != 403)
            return QStringLiteral("error %1").arg(r.status);
        return storedComment(mine).value("body").toString() == body ? QStringLiteral("allow") : QStringLiteral("deny");
    }
    if (op == "delete own comment") {
        const Reply r = m_api.call("DELETE", "/rest/v1/shot_comments", {}, token);
        if (r.status >= 300 && r.status != 401 && r.status != 403)
            return QStringLiteral("error %1").arg(r.status);
        return storedComment(mine).isEmpty() ? QStringLiteral("allow") : QStringLiteral("deny");
    }
    const bool layout = op.contains("layout");
    const QString table = layout ? QStringLiteral("shot_table_layout_preferences")
                                 : op.contains("mention") ? QStringLiteral("shot_comment_mentions")
                                                          : QStringLiteral("notifications");
    const QString filter = layout ? QStringLiteral("select=project_id&project_id=eq.%1&user_id=eq.%2").arg(m_project, m_users.value(role).id)
                                  : QStringLiteral("select=comment_id&comment_id=eq.%1&user_id=eq.%2")
                                        .arg(m_ownerComment, m_users.value(role).id);
    // The row is there (read past the rules), so an empty answer is a refusal.
    if (m_api.serviceRows(QStringLiteral("/rest/v1/%1?%2").arg(table, filter)).isEmpty())
        return QStringLiteral("no such row");
    const Reply r = m_api.call("GET", QStringLiteral("/rest/v1/%1?%2").arg(table, filter), {}, token);
    if (r.status != 200)
        return QStringLiteral("error %1").arg(r.status);
    return r.array.isEmpty() ? QStringLiteral("deny") : QStringLiteral("allow");
}

QTEST_GUILESS_MAIN(TestLostAccess)
#include "tst_lost_access.moc"
