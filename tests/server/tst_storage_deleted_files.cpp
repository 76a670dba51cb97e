// The files of stored objects whose rows go by SQL (an account's deletion,
// a deleted project, a dissolved team, a replaced team picture) leave the
// local backend's disk while it runs, and a file an object row still names
// stays.
// KORVANA_TEST_NEEDS_BACKEND

#include "ProcedureTestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTest>

namespace {

using proctest::User;
using servertest::newId;
using servertest::Reply;

} // namespace

class TestStorageDeletedFiles : public QObject
{
    Q_OBJECT

private:
    proctest::Api m_api;
    QString m_objects;

    // The object's id, empty when the upload failed.
    QString upload(const QString &bucket, const QString &key, const QByteArray &token)
    {
        const Reply r = m_api.call("POST", QStringLiteral("/storage/v1/object/%1/%2").arg(bucket, key), "bytes of " + key.toUtf8(),
                                   token, {{"Content-Type", "image/png"}, {"x-upsert", "false"}});
        return r.status == 200 ? r.json.value("Id").toString() : QString();
    }

    // A procedure's answer without a value (200 or 204); says why not.
    static bool done(const Reply &r)
    {
        if (r.status == 200 || r.status == 204)
            return true;
        qWarning("%d %s", r.status, r.body.constData());
        return false;
    }

    QString fileOf(const QString &objectId) const { return QDir(m_objects).filePath(objectId); }

    QString newProject(const User &owner)
    {
        const QString id = newId();
        const Reply r = m_api.callJson("POST", QStringLiteral("/rest/v1/projects"), QJsonObject{{"id", id}, {"name", "Images"}},
                                       owner.token);
        return r.status == 201 ? id : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (m_api.isEmpty())
            QSKIP("no backend fixture");
        const QString data = testsupport::backendFixture().value(QLatin1String("data")).toString();
        QVERIFY(!data.isEmpty());
        m_objects = QDir(data).filePath(QStringLiteral("storage/objects"));
    }

    void filesFollowTheirRows_data()
    {
        QTest::addColumn<QString>("deletion");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("kept");
        // Objects: the user's avatar, the user's team picture, an image of
        // each of the user's two projects, another user's avatar, and the
        // team's new picture (put in place by the replacement).
        QTest::newRow("account deleted") << "account" << QStringList{"avatar", "team picture", "image", "other image"}
                                         << QStringList{"other user's avatar"};
        QTest::newRow("project deleted") << "project" << QStringList{"image"}
                                         << QStringList{"avatar", "team picture", "other image", "other user's avatar"};
        QTest::newRow("team dissolved") << "team" << QStringList{"team picture"}
                                        << QStringList{"avatar", "image", "other image", "other user's avatar"};
        QTest::newRow("team picture replaced") << "picture" << QStringList{"team picture"}
                                               << QStringList{"new team picture", "avatar", "image", "other image"};
        // A deletion noted for an object whose row is still there (named
        // again) leaves its file; the image deleted with it goes.
        QTest::newRow("noted object still named") << "noted" << QStringList{"image"}
                                                  << QStringList{"avatar", "team picture", "other image"};
        // A deletion whose notification never came (the service was not
        // listening then) goes with the regular look at the list, within
        // half a minute.
        QTest::newRow("notification missed") << "unheard" << QStringList{"image"}
                                             << QStringList{"avatar", "team picture", "other image"};
    }

    void filesFollowTheirRows()
    {
        QFETCH(QString, deletion);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);

        const User user = m_api.signUp(QStringLiteral("files"));
        const User other = m_api.signUp(QStringLiteral("files-other"));
        QVERIFY(user.isValid() && other.isValid());
        Reply r = m_api.rpc(QStringLiteral("create_team"), {{"p_name", "Crew"}, {"p_default_permission", "viewer"}}, user.token);
        QCOMPARE(r.status, 200);
        const QString team = r.body.trimmed().mid(1, 36);
        const QString project = newProject(user);
        const QString otherProject = newProject(user);
        QVERIFY(!project.isEmpty() && !otherProject.isEmpty());

        QHash<QString, QString> ids;
        ids["avatar"] = upload("avatars", user.id + QLatin1Char('/') + newId() + QStringLiteral(".jpg"), user.token);
        const QString pictureKey = QStringLiteral("teams/%1/%2.jpg").arg(team, newId());
        ids["team picture"] = upload("avatars", pictureKey, user.token);
        ids["image"] = upload("shot-reference-images", project + QStringLiteral("/%1/a.png").arg(newId()), user.token);
        ids["other image"] = upload("shot-reference-images", otherProject + QStringLiteral("/%1/b.png").arg(newId()), user.token);
        ids["other user's avatar"] = upload("avatars", other.id + QLatin1Char('/') + newId() + QStringLiteral(".jpg"), other.token);
        const QJsonObject teamFields{{"p_team_id", team}, {"p_name", "Crew"}, {"p_default_permission", "viewer"}};
        QJsonObject withPicture = teamFields;
        withPicture.insert("p_avatar_path", pictureKey);
        QVERIFY(done(m_api.rpc(QStringLiteral("update_team"), withPicture, user.token)));
        for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
            QVERIFY2(QFile::exists(fileOf(it.value())), qPrintable(it.key()));
        }

        if (deletion == QLatin1String("account")) {
            QVERIFY(done(m_api.rpc(QStringLiteral("delete_my_account"), {}, user.token)));
        } else if (deletion == QLatin1String("project")) {
            QVERIFY(done(m_api.rpc(QStringLiteral("delete_project"), {{"p_id", project}}, user.token)));
        } else if (deletion == QLatin1String("team")) {
            QVERIFY(done(m_api.rpc(QStringLiteral("delete_team"), {{"p_team_id", team}}, user.token)));
        } else if (deletion == QLatin1String("picture")) {
            const QString newKey = QStringLiteral("teams/%1/%2.jpg").arg(team, newId());
            ids["new team picture"] = upload("avatars", newKey, user.token);
            QVERIFY(!ids["new team picture"].isEmpty());
            QJsonObject replaced = teamFields;
            replaced.insert("p_avatar_path", newKey);
            QVERIFY(done(m_api.rpc(QStringLiteral("update_team"), replaced, user.token)));
        } else if (deletion == QLatin1String("unheard")) {
            // Triggers off for this transaction: the row goes, its id is
            // noted by hand, and nobody is told.
            QString errors;
            QVERIFY2(servertest::ownerSql(
                         QStringLiteral("begin; set local session_replication_role = replica;"
                                        " delete from storage.objects where id = '%1';"
                                        " insert into app_private.deleted_object_files (object_id) values ('%1');"
                                        " commit;")
                             .arg(ids["image"]),
                         &errors),
                     qPrintable(errors));
        } else {
            QString errors;
            QVERIFY2(servertest::ownerSql(
                         QStringLiteral("begin;"
                                        " insert into app_private.deleted_object_files (object_id) values ('%1');"
                                        " delete from storage.objects where id = '%2';"
                                        " commit;")
                             .arg(ids["avatar"], ids["image"]),
                         &errors),
                     qPrintable(errors));
        }

        // Without a restart: the deletion's files go as soon as the
        // service hears of it.
        const auto stillThere = [&] {
            QStringList names;
            for (const QString &name : gone)
                if (QFile::exists(fileOf(ids.value(name))))
                    names.append(name);
            return names;
        };
        QTRY_COMPARE_WITH_TIMEOUT(stillThere(), QStringList(), 60000);
        for (const QString &name : kept)
            QVERIFY2(QFile::exists(fileOf(ids.value(name))), qPrintable(name));
    }
};

QTEST_MAIN(TestStorageDeletedFiles)
#include "tst_storage_deleted_files.moc"
