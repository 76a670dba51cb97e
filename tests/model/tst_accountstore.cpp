#include "model/AccountStore.h"
#include "model/Project.h"
#include "store/Store.h"

#include <QTemporaryDir>
#include <QtTest>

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
        auto *p = new Project(QStringLiteral("Alice's film"), ProjectType::film, ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        stores.store()->insert(p);
        QVERIFY(!stores.store()->save().has_value());
        QCOMPARE(stores.store()->fetch<Project>().size(), 1);

        QSignalSpy changed(&stores, &AccountStore::storeChanged);
        QVERIFY(!stores.openFor(bob).has_value());
        QVERIFY(changed.count() >= 1);
        QCOMPARE(stores.store()->fetch<Project>().size(), 0);
        QVERIFY(stores.storePath(alice) != stores.storePath(bob));
        QVERIFY(stores.storePath(alice).startsWith(dir.path()));

        QVERIFY(!stores.openFor(alice).has_value());
        const auto projects = stores.store()->fetch<Project>();
        QCOMPARE(projects.size(), 1);
        QCOMPARE(projects.first()->name(), QStringLiteral("Alice's film"));

        stores.close();
        QVERIFY(!stores.store());
        QVERIFY(!stores.account().has_value());
    }
};

QTEST_MAIN(TestAccountStore)
#include "tst_accountstore.moc"
