// A store file written by version 1.0.0 of the application (data/store-1.0.0.sqlite,
// made with that version's code: two projects, three shots with a take, a
// shoot day with its call list, a membership, a team with a member) opens in
// today's version: it is upgraded in place, keeps every row and value, and
// takes pending deletions from then on. The file under tests/ is copied first
// and never changed.

#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "model/ShotTake.h"
#include "model/Team.h"
#include "model/TeamMember.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace model;

namespace {

QString dataFile()
{
    // With the environment variable unset the path starts at "/tests/model/data", so the existence
    // check at the start of the test fails.
    return QString::fromLocal8Bit(qgetenv("KORVANA_SOURCE_DIR")) + QStringLiteral("/tests/model/data/store-1.0.0.sqlite");
}

QByteArray sha(const QString &path)
{
    QFile f(path);
    // An unreadable file yields an empty array, which can't equal a real digest of 32 bytes.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestStoreUpgrade : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Works in two blocks, each with its own Store on the same copied file: the first checks the
    // upgraded values and saves a deletion, the second reads back what reached the disk.
    void storeOfVersion100OpensUpgradedWithEveryValue()
    {
        QVERIFY(QFile::exists(dataFile()));
        // Taken before anything else touches the file, so the last comparison covers the whole
        // test.
        const QByteArray original = sha(dataFile());
        const QString path = m_dir.filePath(QStringLiteral("store.sqlite"));
        QVERIFY(QFile::copy(dataFile(), path));
        // QFile::copy also copies the permissions. A read-only source would give a read-only copy,
        // which could not be upgraded in place.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

        const QDateTime t0 = QDateTime::fromString(QStringLiteral("2025-03-01T09:30:00.250Z"), Qt::ISODateWithMs);
        {
            store::Store s;
            const auto err = openModelStore(s, path);
            // A set err means failure, and its message is read only in that case, so the
            // description is valid on success too.
            QVERIFY2(!err, err ? qPrintable(err->message) : "");
            // Has to be edited together with the version that the current schema reports.
            QCOMPARE(s.schema().version, QStringLiteral("1.7.0"));
            // Opening must leave nothing unsaved, even when it has just upgraded the file.
            QVERIFY(!s.hasChanges());

            const auto projects = s.fetch<Project>();
            QCOMPARE(projects.size(), 2);
            // On an empty result value(0) gives a null pointer, so the next check fails cleanly
            // where at(0) would assert.
            Project *p = withRemoteId<Project>(s, QUuid(QStringLiteral("{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}"))).value(0);
            QVERIFY(p);
            QCOMPARE(p->name(), QStringLiteral("雨夜广告 \"Rain\", 第1版"));
            QCOMPARE(p->type(), ProjectType::ad);
            QCOMPARE(p->orientationRawValue(), QStringLiteral("portrait"));
            QCOMPARE(p->client(), QStringLiteral("客户 A"));
            // Expects 2025-03-11T09:30:00.250Z; the 250 ms show that fractions of a second
            // survive.
            QCOMPARE(p->shootingDate(), std::optional<QDateTime>(t0.addDays(10)));
            QCOMPARE(p->createdAt(), t0);
            QCOMPARE(p->ownerId(), std::optional<QString>(QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001")));
            QCOMPARE(p->teamId(), std::optional<QString>(QStringLiteral("7E000000-0000-4000-8000-0000000000AA")));
            QCOMPARE(p->visibilityRawValue(), QStringLiteral("private"));
            QVERIFY(!p->needsSync());
            QCOMPARE(p->customColumns().size(), 1);

            const auto shots = p->orderedShots();
            QCOMPARE(shots.size(), 3);
            QCOMPARE(shots.at(2)->shotNumber(), QStringLiteral("3"));
            QCOMPARE(shots.at(2)->content(), QStringLiteral("镜头内容 3\n第二行"));
            QCOMPARE(shots.at(1)->durationSec(), std::optional<double>(3.5));
            // The comma inside "a,b" matters: a list that was joined and split on commas would
            // come back as three tags, not two. The image path below has a comma for the same
            // reason.
            QCOMPARE(shots.at(0)->tags(), (QStringList{QStringLiteral("夜景"), QStringLiteral("a,b")}));
            QCOMPARE(shots.at(0)->refImagePaths(), QStringList{QStringLiteral("shots/a,b/0.jpg")});
            QCOMPARE(shots.at(0)->takes().size(), 1);
            QCOMPARE(shots.at(0)->takes().at(0)->note(), QStringLiteral("好"));

            QCOMPARE(p->shootDays().size(), 1);
            ShootDay *day = p->shootDays().at(0);
            QCOMPARE(day->locationName(), std::optional<QString>(QStringLiteral("外景地")));
            QCOMPARE(day->latitude(), std::optional<double>(31.2304));
            QCOMPARE(day->sceneNames(), (QStringList{QStringLiteral("场景一"), QStringLiteral("场景二")}));
            QCOMPARE(day->members().size(), 1);
            QCOMPARE(day->members().at(0)->name(), QStringLiteral("王导"));
            QVERIFY(day->syncBase().isEmpty());

            QCOMPARE(p->members().size(), 1);
            QCOMPARE(p->members().at(0)->displayName(), QStringLiteral("小李"));
            QCOMPARE(p->members().at(0)->permission(), PermissionLevel::canEdit);

            const auto teams = s.fetch<Team>();
            QCOMPARE(teams.size(), 1);
            QCOMPARE(teams.at(0)->name(), QStringLiteral("光影工作室"));
            QCOMPARE(teams.at(0)->myRoleRawValue(), QStringLiteral("owner"));
            QCOMPARE(teams.at(0)->members().size(), 1);
            QCOMPARE(teams.at(0)->members().at(0)->email(), std::optional<QString>(QStringLiteral("boss+1@example.com")));

            // The new version's part works on the upgraded file.
            QVERIFY(s.pendingDeletions().isEmpty());
            store::PendingDeletion d;
            d.kind = QStringLiteral("project");
            // QUuid writes lower-case text, the form that the lookup after reopening uses. The id
            // is read here because p must not be used once it is removed.
            d.remoteId = p->remoteId().toString(QUuid::WithoutBraces);
            d.requestedAt = t0;
            s.remove(p);
            s.addPendingDeletion(d);
            // One save writes both the removal and the pending deletion; a returned error would
            // fail the check.
            QVERIFY(!s.save());
        }
        {
            store::Store s;
            QVERIFY(!openModelStore(s, path));
            QCOMPARE(s.fetch<Project>().size(), 1);
            // Only the project was removed explicitly, so its three shots must have gone with it.
            QCOMPARE(s.fetch<Shot>().size(), 0);
            QVERIFY(s.hasPendingDeletion(QStringLiteral("project"), QStringLiteral("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8")));
        }
        QCOMPARE(sha(dataFile()), original);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestStoreUpgrade)
#include "tst_storeupgrade.moc"
