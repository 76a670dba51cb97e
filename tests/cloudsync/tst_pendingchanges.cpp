// The count of a project's unsynced changes, kept from the store's row
// signals: it always equals a count from scratch, and no shot carries a
// connection of its own.

#include "cloudsync/PendingChangeCount.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace cloudsync;
using namespace model;
using namespace store;

class TestPendingChanges : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    static Project *newProject(Store &store)
    {
        auto *p = new Project("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt,
                              QDateTime::currentDateTimeUtc());
        store.insert(p);
        p->setNeedsSync(false);
        return p;
    }

private slots:
    void followsEveryKindOfChange()
    {
        Store store;
        QVERIFY(!openModelStore(store, m_dir.filePath("count.sqlite")));
        Project *p = newProject(store);
        Project *other = newProject(store);
        QList<Shot *> shots;
        for (int i = 0; i < 4; ++i) {
            shots << new Shot({.order = i});
            shots.last()->setProject(p);
        }
        PendingChangeCount count(p);
        QSignalSpy changes(&count, &PendingChangeCount::countChanged);
        auto check = [&](int expected) {
            QCOMPARE(count.count(), expected);
            QCOMPARE(PendingChangeCount::countOf(p), expected);
        };
        check(0);
        shots[0]->setNeedsSync(true);
        check(1);
        p->setNeedsSync(true);
        shots[1]->setPendingStatusToken(QUuid::createUuid());
        check(3);
        shots[1]->setNeedsSync(true); // still one change for that shot
        check(3);
        shots[2]->setNeedsSync(true);
        store.remove(shots[2]); // a deleted shot no longer counts
        check(3);
        shots[3]->setNeedsSync(true);
        shots[3]->setProject(other); // moved away
        check(3);
        auto *fresh = new Shot({.order = 9, .needsSync = true});
        fresh->setProject(p); // joins the store through its project
        check(4);
        delete shots[0]; // destroyed by hand
        check(3);
        QCOMPARE(changes.count(), 9); // every step that changed the number
        QCOMPARE(changes.last().at(0).toInt(), 3);
    }

    void noConnectionPerShot()
    {
        Store store;
        QVERIFY(!openModelStore(store, m_dir.filePath("connections.sqlite")));
        Project *p = newProject(store);
        QList<Shot *> shots;
        for (int i = 0; i < 200; ++i) {
            shots << new Shot({.order = i});
            shots.last()->setProject(p);
        }
        PendingChangeCount count(p);
        // A pull touching every shot stays linear: each change is one lookup.
        for (Shot *s : shots)
            s->setNeedsSync(true);
        QCOMPARE(count.count(), 200);
        // disconnect() tells whether there was anything to disconnect.
        for (Shot *s : shots) {
            QVERIFY(!QObject::disconnect(s, &Shot::needsSyncChanged, nullptr, nullptr));
            QVERIFY(!QObject::disconnect(s, &Shot::pendingStatusTokenChanged, nullptr, nullptr));
            QVERIFY(!QObject::disconnect(s, &QObject::destroyed, nullptr, nullptr));
        }
    }
};

QTEST_GUILESS_MAIN(TestPendingChanges)
#include "tst_pendingchanges.moc"
