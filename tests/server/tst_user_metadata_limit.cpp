// A user's own metadata goes into each of their access tokens, which every
// request of theirs carries in its headers: it is at most 16 KiB, and more
// is refused with 400 "validation_failed" at sign-up and in PUT /user, so
// that the user's requests go on working. Metadata within the bound is
// kept and reaches the token as before; a key set to null is removed.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"

#include <QJsonObject>
#include <QTest>

using proctest::Api;
using proctest::User;
using servertest::newId;
using servertest::Reply;

class TestUserMetadataLimit : public QObject
{
    Q_OBJECT

private:
    Api m_api;

private Q_SLOTS:
    void initTestCase()
    {
        if (m_api.isEmpty())
            QSKIP("no backend fixture");
    }

    void putUser_data()
    {
        QTest::addColumn<QStringList>("values"); // written one after the other, each under a key of its own
        QTest::addColumn<int>("refusedAt");      // the write refused (-1: none)
        QTest::newRow("a value of 1 MB") << QStringList{QString(1000000, QLatin1Char('x'))} << 0;
        QTest::newRow("a few small values") << QStringList{QStringLiteral("导演"), QStringLiteral("上海")} << -1;
        QTest::newRow("two of 10 KB") << QStringList{QString(10000, QLatin1Char('a')), QString(10000, QLatin1Char('b'))}
                                      << 1;
        QTest::newRow("15 KB") << QStringList{QString(15000, QLatin1Char('a'))} << -1;
    }

    void putUser()
    {
        QFETCH(QStringList, values);
        QFETCH(int, refusedAt);
        const User user = m_api.signUp(QStringLiteral("md"));
        QVERIFY(user.isValid());
        QJsonObject kept;
        for (int i = 0; i < values.size(); ++i) {
            const QJsonObject data{{QStringLiteral("k%1").arg(i), values.at(i)}};
            const Reply r = m_api.callJson("PUT", QStringLiteral("/auth/v1/user"), QJsonObject{{"data", data}}, user.token);
            if (i == refusedAt) {
                QCOMPARE(r.status, 400);
                QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("validation_failed"));
                QCOMPARE(r.json.value("msg").toString(), QStringLiteral("User metadata is too large (at most 16 KiB)"));
            } else {
                QCOMPARE(r.status, 200);
                kept.insert(QStringLiteral("k%1").arg(i), values.at(i));
            }
        }
        // What is stored, and the user's requests still answered.
        const Reply me = m_api.call("GET", QStringLiteral("/auth/v1/user"), {}, user.token);
        QCOMPARE(me.status, 200);
        const QJsonObject metadata = me.json.value("user_metadata").toObject();
        for (auto it = kept.begin(); it != kept.end(); ++it)
            QCOMPARE(metadata.value(it.key()), it.value());
        if (refusedAt >= 0)
            QVERIFY(!metadata.contains(QStringLiteral("k%1").arg(refusedAt)));
    }

    // Metadata stored larger before the bound may shrink (a key removed by
    // null), not grow.
    void storedLarger()
    {
        const User user = m_api.signUp(QStringLiteral("md-large"));
        QVERIFY(user.isValid());
        QVERIFY(servertest::ownerSql(
            QStringLiteral("update auth.users set raw_user_meta_data = coalesce(raw_user_meta_data, '{}')"
                           " || jsonb_build_object('a', repeat('a', 20000), 'b', repeat('b', 2000)) where id = '%1'")
                .arg(user.id)));
        Reply r = m_api.callJson("PUT", QStringLiteral("/auth/v1/user"),
                                 QJsonObject{{"data", QJsonObject{{"c", QString(100, QLatin1Char('c'))}}}}, user.token);
        QCOMPARE(r.status, 400);
        r = m_api.callJson("PUT", QStringLiteral("/auth/v1/user"), QJsonObject{{"data", QJsonObject{{"b", QJsonValue()}}}},
                           user.token);
        QCOMPARE(r.status, 200);
        QVERIFY(!r.json.value("user_metadata").toObject().contains("b"));
        QCOMPARE(r.json.value("user_metadata").toObject().value("a").toString().size(), 20000);
    }

    void signUp_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-up") << "/auth/v1/signup";
        QTest::newRow("code by e-mail") << "/auth/v1/otp";
    }

    void signUp()
    {
        QFETCH(QString, path);
        const QString email = QStringLiteral("md-%1@example.com").arg(newId().left(8));
        QJsonObject body{{"email", email}, {"password", "correct horse 1"},
                         {"data", QJsonObject{{"display_name", QString(1000000, QLatin1Char('x'))}}}};
        const Reply r = m_api.callJson("POST", path, body, {});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("User metadata is too large (at most 16 KiB)"));
        QVERIFY(m_api.serviceRows(QStringLiteral("/rest/v1/profiles?select=id&email=eq.") + email).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUserMetadataLimit)
#include "tst_user_metadata_limit.moc"
