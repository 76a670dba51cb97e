// Leaving (KORVANA_TEST_NEEDS_BACKEND): the application's main window signed
// in against the local backend. What another person's project left on this
// machine (its shots in the store, the downloaded copies of its reference
// images, the images added here that wait for their upload) goes when the
// user is removed from the project or leaves it, a deleted project's images
// go with it, and everything of an account goes when the account is deleted
// here.

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>
#include <QTest>

#include "app/MainWindowHarness.h"
#include "cloudsync/CloudSyncTestUtil.h"

#include "foundation/LanguagePreferences.h"
#include "model/ModelSchema.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "settings/AccountCards.h"

using apptest::MainWindowHarness;
using synctest::TestUser;

namespace {

// A project of `owner` with two shots, the first with a reference image
// (storage key), shared with `member` as an editor. Answers the project id
// and the image's key.
std::pair<QUuid, QString> sharedProject(const TestUser &owner, const QString &member, const QString &name)
{
    const QJsonValue project = backendtest::await(owner.client->from(QStringLiteral("projects"))
                                                      .insert(QJsonObject{{"name", name}})
                                                      .select(QStringLiteral("id"))
                                                      .execute());
    const QString id = project.toArray().first().toObject().value(QLatin1String("id")).toString();
    const QString key = id + QStringLiteral("/shot/ref.png");
    backendtest::await(owner.client->from(QStringLiteral("shots"))
                           .insert(QJsonArray{QJsonObject{{"project_id", id},
                                                          {"order", 1},
                                                          {"shot_number", "1"},
                                                          {"content", "门口"},
                                                          {"ref_image_paths", QJsonArray{key}}},
                                              QJsonObject{{"project_id", id},
                                                          {"order", 2},
                                                          {"shot_number", "2"},
                                                          {"content", "走廊"}}})
                           .execute());
    backendtest::await(owner.client->from(QStringLiteral("memberships"))
                           .insert(QJsonObject{{"project_id", id}, {"user_id", member}, {"permission", "editor"}})
                           .execute());
    return {QUuid::fromString(id), key};
}

// The downloaded copy of a storage key, as the image sync keeps it.
QString cachedCopy(const QString &key)
{
    const auto path = model::referenceImages::remoteReferenceImageCacheUrl(key, true);
    if (!path)
        return {};
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image.save(*path, "PNG") ? *path : QString();
}

// An image added to the shot here that waits for its upload (kept in the
// application's folder, named by the shot); answers its file.
QString keptForUpload(store::Store *store, model::Shot *shot)
{
    const QString file = model::referenceImages::pendingUploadsFolder() + u'/'
                         + synctest::lower(shot->project()->remoteId()) + u'/' + synctest::lower(shot->remoteId())
                         + QStringLiteral("/kept.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !image.save(file, "PNG"))
        return {};
    shot->setReferenceImagePaths(model::ReferenceImageHistory::paths(*shot) << file);
    if (store->save())
        return {};
    return file;
}

int storedShotsOf(store::Store *store, const QUuid &project)
{
    int n = 0;
    for (model::Shot *s : store->fetch<model::Shot>())
        if (s->project() && s->project()->remoteId() == project)
            ++n;
    return n;
}

} // namespace

class TestLeaving : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowHarness> m_h;

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_h = std::make_unique<MainWindowHarness>();
        QVERIFY(m_h->showWorkspace());
    }

    void cleanupTestCase() { m_h.reset(); }

    void removedFromAProject_data()
    {
        QTest::addColumn<bool>("leaves");
        QTest::newRow("removed by the owner") << false;
        QTest::newRow("leaves") << true;
    }

    // Another person's project with its shots and a downloaded reference
    // image is on this machine; the user is removed from it (the owner's
    // change reaches the window live) or leaves it: the project, its shots
    // (in memory and in the store's file) and the downloaded image are gone,
    // and another project's image stays.
    void removedFromAProject()
    {
        QFETCH(bool, leaves);
        const TestUser owner = synctest::newUser(this, "leave-owner");
        const auto [id, key] = sharedProject(owner, m_h->userId(), QStringLiteral("别人的项目"));
        const auto [otherId, otherKey] = sharedProject(owner, m_h->userId(), QStringLiteral("留下的项目"));
        backendtest::await(m_h->controller()->refresh(true));
        model::Project *p = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((p = model::withRemoteId<model::Project>(*m_h->store(), id).value(0))
                                     && p->liveShots().size() == 2,
                                 20000);
        QTRY_COMPARE_WITH_TIMEOUT(storedShotsOf(m_h->store(), otherId), 2, 20000);
        const QString image = cachedCopy(key);
        const QString otherImage = cachedCopy(otherKey);
        QVERIFY(QFile::exists(image));
        QVERIFY(QFile::exists(otherImage));
        // An image added here that waits for its upload, when the user
        // leaves (it can no longer be sent).
        const QString kept = leaves ? keptForUpload(m_h->store(), p->orderedShots().first()) : QString();
        QVERIFY(!leaves || QFile::exists(kept));

        if (leaves) {
            backendtest::await(m_h->controller()->confirmLeave(p));
        } else {
            backendtest::await(owner.client->from(QStringLiteral("memberships"))
                                   .remove()
                                   .eq(QStringLiteral("project_id"), synctest::lower(id))
                                   .eq(QStringLiteral("user_id"), m_h->userId())
                                   .execute());
        }
        QTRY_VERIFY_WITH_TIMEOUT(model::withRemoteId<model::Project>(*m_h->store(), id).isEmpty(), 20000);
        QCOMPARE(storedShotsOf(m_h->store(), id), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(image), 20000);
        QVERIFY(kept.isEmpty() || !QFile::exists(kept));
        QVERIFY(QFile::exists(otherImage));
        QCOMPARE(storedShotsOf(m_h->store(), otherId), 2);

        // The store's file holds none of the project's shots either.
        QTRY_VERIFY(!m_h->store()->hasChanges());
        store::Store reread;
        QVERIFY(!model::openModelStore(reread, m_h->accounts->storePath(QUuid::fromString(m_h->userId()))));
        QCOMPARE(storedShotsOf(&reread, id), 0);
        QCOMPARE(storedShotsOf(&reread, otherId), 2);
    }

    void deletedProject_data()
    {
        QTest::addColumn<bool>("here");
        QTest::newRow("deleted here by its owner") << true;
        QTest::newRow("deleted by its owner elsewhere") << false;
    }

    // A project with a downloaded reference image is deleted, by the user
    // (its owner) through the window, or by its owner on another machine:
    // the downloaded image goes with the project (and, deleted here, an
    // image that waited for its upload), and another project's image stays.
    void deletedProject()
    {
        QFETCH(bool, here);
        const TestUser owner = synctest::newUser(this, "delete-owner");
        const auto [otherId, otherKey] = sharedProject(owner, m_h->userId(), QStringLiteral("留下的项目"));
        QUuid id;
        QString key;
        if (here) {
            model::Project *mine = m_h->project(QStringLiteral("要删除的项目"), {QStringLiteral("门口")});
            QTRY_VERIFY_WITH_TIMEOUT(!mine->needsSync(), 20000);
            id = mine->remoteId();
            model::Shot *shot = mine->liveShots().first();
            key = synctest::lower(id) + u'/' + synctest::lower(shot->remoteId()) + QStringLiteral("/ref.png");
            shot->setReferenceImagePaths({key});
            QVERIFY(!m_h->store()->save());
        } else {
            std::tie(id, key) = sharedProject(owner, m_h->userId(), QStringLiteral("被删除的项目"));
        }
        backendtest::await(m_h->controller()->refresh(true));
        QTRY_COMPARE_WITH_TIMEOUT(storedShotsOf(m_h->store(), id), 1 + !here, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(storedShotsOf(m_h->store(), otherId), 2, 20000);
        const QString image = cachedCopy(key);
        const QString otherImage = cachedCopy(otherKey);
        QVERIFY(QFile::exists(image));
        QVERIFY(QFile::exists(otherImage));
        model::Project *p = model::withRemoteId<model::Project>(*m_h->store(), id).value(0);
        QVERIFY(p);
        const QString kept = here ? keptForUpload(m_h->store(), p->orderedShots().first()) : QString();
        QVERIFY(!here || QFile::exists(kept));

        if (here) {
            m_h->controller()->confirmDelete(p);
        } else {
            backendtest::await(owner.client->from(QStringLiteral("projects"))
                                   .remove()
                                   .eq(QStringLiteral("id"), synctest::lower(id))
                                   .execute());
        }
        QTRY_VERIFY_WITH_TIMEOUT(model::withRemoteId<model::Project>(*m_h->store(), id).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(image), 20000);
        QVERIFY(kept.isEmpty() || !QFile::exists(kept));
        QVERIFY(QFile::exists(otherImage));
        QCOMPARE(storedShotsOf(m_h->store(), otherId), 2);
    }

    // Last (it ends the window's account): the user deletes the account on
    // this machine through the settings' deletion; the account's store
    // folder (holding another person's project) and the downloaded images
    // of its shots are gone.
    void deletedAccountLeavesNothingHere()
    {
        const TestUser owner = synctest::newUser(this, "leave-owner");
        const auto [id, key] = sharedProject(owner, m_h->userId(), QStringLiteral("注销前的项目"));
        backendtest::await(m_h->controller()->refresh(true));
        QTRY_COMPARE_WITH_TIMEOUT(storedShotsOf(m_h->store(), id), 2, 20000);
        const QString image = cachedCopy(key);
        QVERIFY(QFile::exists(image));
        const QUuid user = QUuid::fromString(m_h->userId());
        const QString folder = QFileInfo(m_h->accounts->storePath(user)).absolutePath();
        QVERIFY(QFileInfo::exists(folder));

        settings::DeleteAccountController deletion(m_h->auth, {}, {});
        backendtest::await(deletion.performDeletion());
        QTRY_VERIFY_WITH_TIMEOUT(!m_h->auth->isSignedIn(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 20000);
        QVERIFY(!QFile::exists(image));
        QVERIFY(!m_h->accounts->store());
    }
};

QTEST_MAIN(TestLeaving)
#include "tst_leaving.moc"
