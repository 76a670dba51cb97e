// "mentions_for_me": who gets which mentions (the mentioned member only,
// newest first, not after leaving the project, not from a blocked author,
// not once the comment is deleted), the cap of p_limit, the row shape the
// client decodes (shot_number always text), and the refusal without a
// signed-in user.
//
// KORVANA_TEST_NEEDS_BACKEND

#include "ShotProcedureTestUtil.h"

#include <QTest>

using namespace shottest;
using servertest::newId;

namespace {
// Sorted, so the result can be compared with a list written in alphabetical order.
QStringList keysOf(const QJsonObject &o)
{
    QStringList k = o.keys();
    k.sort();
    return k;
}
} // namespace

// The cases share one project and one shot, made in initTestCase. A case that needs exact totals,
// or that blocks someone or leaves the project, signs up a user of its own, so m_reader keeps both
// membership and mention whatever runs before.
class TestMentionsForMe : public QObject
{
    Q_OBJECT

    Backend m_be;
    User m_owner, m_author, m_reader, m_other;
    QString m_project, m_shot;

    // Posts a comment as `by` and returns its id, or an empty string when the call is not answered
    // with 200. The answer is a quoted JSON string, so mid(1, 36) skips the opening quote and
    // takes the 36 characters of the UUID. Ids go out in upper case but are later compared as
    // first given, so the spelling in a request must not matter.
    QString comment(const User &by, const QString &body, const QStringList &mentioned)
    {
        QJsonArray ids;
        for (const QString &id : mentioned)
            ids.append(id.toUpper());
        const Reply r = m_be.rpc(QStringLiteral("add_shot_comment"),
                                 QJsonObject{{"p_shot_id", m_shot.toUpper()}, {"p_body", body}, {"p_mentions", ids}},
                                 by.token);
        return r.status == 200 ? r.body.trimmed().mid(1, 36) : QString();
    }

    // The limit is a QJsonValue rather than an int so that a case can also send null.
    Reply mentions(const QByteArray &token, const QJsonValue &limit = 8)
    {
        return m_be.rpc(QStringLiteral("mentions_for_me"), QJsonObject{{"p_limit", limit}}, token);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here leaves out every case of the class.
        if (!m_be.open())
            QSKIP("no backend fixture");
        m_owner = m_be.signUp(QStringLiteral("mention-owner"));
        m_author = m_be.signUp(QStringLiteral("mention-author"));
        m_reader = m_be.signUp(QStringLiteral("mention-reader"));
        m_other = m_be.signUp(QStringLiteral("mention-other"));
        QVERIFY(m_owner.isValid() && m_author.isValid() && m_reader.isValid() && m_other.isValid());
        m_project = m_be.createProject(m_owner.token, QStringLiteral("提及"));
        QVERIFY(!m_project.isEmpty());
        // Only the author and the reader join; m_other stays outside the project and plays the
        // stranger.
        QVERIFY(m_be.addMember(m_owner.token, m_project, m_author.id, QStringLiteral("editor")));
        QVERIFY(m_be.addMember(m_owner.token, m_project, m_reader.id, QStringLiteral("viewer")));
        m_shot = newId();
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), fullShotBody(m_shot, m_project, 1, QStringLiteral("12")),
                          m_owner.token).status,
                 204);
    }

    void whoSeesWhat_data()
    {
        QTest::addColumn<QString>("caller");
        // How often the one comment under test appears in the caller's answer, not the size of the
        // answer.
        QTest::addColumn<int>("rows");
        QTest::newRow("mentioned reader") << "reader" << 1;
        QTest::newRow("author (not mentioned)") << "author" << 0;
        QTest::newRow("owner (not mentioned)") << "owner" << 0;
        QTest::newRow("stranger") << "other" << 0;
    }
    void whoSeesWhat()
    {
        QFETCH(QString, caller);
        QFETCH(int, rows);
        // This function runs once per data row. The static id lets the first run post the comment
        // and the later ones look for the same one, each as another caller.
        static QString id;
        if (id.isEmpty()) {
            // m_other is mentioned too, without being a member: the comment must be accepted, yet
            // the stranger's row expects 0.
            id = comment(m_author, QStringLiteral("@读者 看这里"), {m_reader.id, m_other.id});
            QVERIFY(!id.isEmpty());
        }
        const User &u = caller == "reader" ? m_reader : caller == "author" ? m_author : caller == "owner" ? m_owner : m_other;
        const Reply r = mentions(u.token);
        QCOMPARE(r.status, 200);
        int mine = 0;
        for (const QJsonValue &v : r.array) {
            if (v.toObject().value("comment_id").toString() == id)
                ++mine;
        }
        QCOMPARE(mine, rows);
        if (rows) {
            QJsonObject row;
            for (const QJsonValue &v : r.array)
                if (v.toObject().value("comment_id").toString() == id)
                    row = v.toObject();
            // The whole key set is compared, so an added column fails just like a missing one.
            QCOMPARE(keysOf(row), (QStringList{"author_id", "body", "comment_id", "created_at", "project_id",
                                                   "project_name", "shot_id", "shot_number"}));
            // Compared as a JSON value, so the number 12 would fail where the text "12" passes.
            QCOMPARE(row.value("shot_number"), QJsonValue("12"));
            QCOMPARE(row.value("author_id").toString(), m_author.id);
            QCOMPARE(row.value("project_name").toString(), QStringLiteral("提及"));
            QCOMPARE(row.value("shot_id").toString(), m_shot);
        }
    }

    void anonymousIsRefused()
    {
        const Reply r = mentions(QByteArray());
        QVERIFY2(r.status == 401 || r.status == 403, qPrintable(QString::number(r.status)));
    }

    void newestFirstAndCapped()
    {
        const User u = m_be.signUp(QStringLiteral("mention-many"));
        QVERIFY(m_be.addMember(m_owner.token, m_project, u.id, QStringLiteral("viewer")));
        QStringList ids;
        // Prepending puts the latest comment first: after four rounds the list holds comments 3,
        // 2, 1, 0, the order the answer must have. A limit of 2 must then give comments 3 and 2.
        for (int i = 0; i < 4; ++i)
            ids.prepend(comment(m_author, QStringLiteral("第 %1 条").arg(i), {u.id}));
        QCOMPARE(column(mentions(u.token).array, "comment_id"), ids);
        QCOMPARE(column(mentions(u.token, 2).array, "comment_id"), ids.mid(0, 2));
        QCOMPARE(mentions(u.token, 0).array.size(), 1);     // at least one
        QCOMPARE(mentions(u.token, 100000).array.size(), 4); // capped, not refused
        // Null is not taken as 0, which would give one row.
        QCOMPARE(mentions(u.token, QJsonValue::Null).array.size(), 4);
    }

    // Each step takes away one mention for one reason: three at first, two after the deletion, one
    // after blocking the owner. `kept` has to last until the end, so that only leaving the project
    // can explain the final 0.
    void goneAfterLeavingBlockingOrDeleting()
    {
        const User u = m_be.signUp(QStringLiteral("mention-leaver"));
        QVERIFY(m_be.addMember(m_owner.token, m_project, u.id, QStringLiteral("viewer")));
        const QString kept = comment(m_author, QStringLiteral("留着"), {u.id});
        const QString deleted = comment(m_author, QStringLiteral("删掉"), {u.id});
        const QString byOwner = comment(m_owner, QStringLiteral("主人"), {u.id});
        QCOMPARE(mentions(u.token).array.size(), 3);
        QCOMPARE(m_be.rpc(QStringLiteral("delete_shot_comment"), QJsonObject{{"p_id", deleted.toUpper()}},
                          m_author.token).status,
                 204);
        QCOMPARE(column(mentions(u.token).array, "comment_id"), (QStringList{byOwner, kept}));
        QCOMPARE(m_be.rpc(QStringLiteral("block_user"), QJsonObject{{"p_user_id", m_owner.id.toUpper()}}, u.token).status,
                 204);
        QCOMPARE(column(mentions(u.token).array, "comment_id"), (QStringList{kept}));
        QCOMPARE(m_be.rpc(QStringLiteral("leave_project"), QJsonObject{{"p_project_id", m_project.toUpper()}},
                          u.token).status,
                 204);
        QCOMPARE(mentions(u.token).array.size(), 0);
    }
};

QTEST_MAIN(TestMentionsForMe)
#include "tst_mentions_for_me.moc"
