/*
 * Checks that AccountStore gives each account its own store below one root folder, and that
 * removing an account also cleans up image files. The first test switches one AccountStore between
 * two accounts and looks at what each can fetch. The second puts real files on disk, refers to
 * them from shots and then removes one of the accounts. openFor and save return an optional that
 * is empty on success, hence the negated checks. openFor has to come before store() is used, and
 * store() is null again after close.
 */
#include "model/AccountStore.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace model;
using namespace store;

// Each account has its own store: one account's projects are never seen by another.
class TestAccountStore : public QObject
{
    Q_OBJECT
private slots:
    void accountsAreSeparate()
    {
        QTemporaryDir dir;
        AccountStore stores(dir.path());
        const QUuid alice = QUuid::createUuid();
        const QUuid bob = QUuid::createUuid();

        QVERIFY(!stores.openFor(alice).has_value());
        // Created without a parent and not deleted here, since the store takes the object over on
        // insert.
        auto *p = new Project(QStringLiteral("Alice's film"), ProjectType::film, ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        stores.store()->insert(p);
        // The save must come before the switch to bob: the project is later fetched from alice's
        // reopened store.
        QVERIFY(!stores.store()->save().has_value());
        QCOMPARE(stores.store()->fetch<Project>().size(), 1);

        // Attached only after alice was opened, so that the signals counted belong to the switch
        // to bob.
        QSignalSpy changed(&stores, &AccountStore::storeChanged);
        QVERIFY(!stores.openFor(bob).has_value());
        QVERIFY(changed.count() >= 1);
        QCOMPARE(stores.store()->fetch<Project>().size(), 0);
        QVERIFY(stores.storePath(alice) != stores.storePath(bob));
        QVERIFY(stores.storePath(alice).startsWith(dir.path()));

        // Going back to alice shows that opening bob's store neither emptied nor replaced hers.
        QVERIFY(!stores.openFor(alice).has_value());
        const auto projects = stores.store()->fetch<Project>();
        QCOMPARE(projects.size(), 1);
        QCOMPARE(projects.first()->name(), QStringLiteral("Alice's film"));

        stores.close();
        QVERIFY(!stores.store());
        QVERIFY(!stores.account().has_value());
    }

    // A deleted account leaves none of its images here: the images it added
    // that never went up go with its store; another account's such image and
    // a file the user picked elsewhere stay.
    void removedAccountTakesItsUnsentImages()
    {
        QTemporaryDir dir;
        // The documents folder is a global setting. It points into the temporary directory during
        // the test, and the guard resets it even when a failed check returns early.
        referenceImages::setDocumentsFolder(dir.filePath(QStringLiteral("Documents")));
        auto restore = qScopeGuard([] { referenceImages::setDocumentsFolder(QString()); });
        // The parent folders are made first because QFile does not create them. The result is true
        // only when the 4 bytes of "jpeg" were accepted.
        const auto write = [](const QString &path) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("jpeg") == 4;
        };
        const QString folder = referenceImages::pendingUploadsFolder();
        const QString alices = folder + QStringLiteral("/p1/s1/a.jpg");
        const QString bobs = folder + QStringLiteral("/p2/s2/b.jpg");
        const QString picked = dir.filePath(QStringLiteral("Pictures/c.jpg"));
        QVERIFY(write(alices) && write(bobs) && write(picked));
        referenceImages::allowUserChosenFile(picked);

        AccountStore stores(dir.filePath(QStringLiteral("accounts")));
        // Asks for stores.store() on each call instead of keeping the pointer, so the shot goes to
        // whichever account is open at that moment.
        const auto addShot = [&stores](const QStringList &paths) {
            auto *p = new Project(QStringLiteral("Film"), ProjectType::film, ProjectOrientation::landscape, QString(),
                                  std::nullopt, QDateTime::currentDateTimeUtc());
            stores.store()->insert(p);
            auto *shot = new Shot(Shot::Values{});
            shot->setProject(p);
            shot->setReferenceImagePaths(paths);
            stores.store()->insert(shot);
            return !stores.store()->save().has_value();
        };
        const QUuid alice = QUuid::createUuid();
        const QUuid bob = QUuid::createUuid();
        QVERIFY(!stores.openFor(alice).has_value());
        // Alice's shot refers to both images, so being referenced by the removed account is not
        // enough to have a file deleted.
        QVERIFY(addShot({alices, picked}));
        QVERIFY(!stores.openFor(bob).has_value());
        QVERIFY(addShot({bobs}));

        // Bob's account is the open one here, so the removal has to work for an account that is
        // not current.
        stores.removeAccount(alice);
        QVERIFY(!QFileInfo::exists(alices));
        // The project folder that held the image has to go too, not just the file in it.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/p1")));
        QVERIFY(QFileInfo::exists(bobs));
        QVERIFY(QFileInfo::exists(picked));
    }
};

QTEST_MAIN(TestAccountStore)
#include "tst_accountstore.moc"
