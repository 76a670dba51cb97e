// The main-window controller against the local backend: the full refresh
// brings the signed-in user's projects into the store, overlapping requests
// join one follow-up run, and a project deleted by its owner stays deleted
// after a refresh while a stranger's deletion is refused and undone.
// KORVANA_TEST_NEEDS_BACKEND

#include "window/WindowBackendUtil.h"

#include <QtTest>

using namespace synctest;
using namespace window;
using namespace windowtest;
using model::Project;

class TestRootBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (api().isEmpty())
            QSKIP("no backend fixture");
    }

    void refreshPushesPullsAndJoins()
    {
        Window w(newUser(this, "root-refresh", QStringLiteral("Ana")));
        Project *p = w.localProject(QStringLiteral("Harbour"), w.user.idText().toLower());
        QVERIFY(!w.store->save());
        const QUuid id = p->remoteId();

        // Three requests while the first runs: the first, one follow-up for the other two.
        const int before = w.controller->refreshRunCount();
        w.controller->refresh(false);
        QVERIFY(w.controller->isLoading());
        w.controller->refresh(true);
        w.controller->refresh(false);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading(), 20000);
        QCOMPARE(w.controller->refreshRunCount() - before, 2);

        // The local project went up first, and the profile came down.
        QCOMPARE(serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(id)).size(), 1);
        QTRY_COMPARE(w.controller->accountName(), QStringLiteral("Ana"));
        QCOMPARE(w.controller->projects().size(), 1);
        QVERIFY(!p->needsSync());
    }

    void ownerDeleteStaysDeleted()
    {
        Window w(newUser(this, "root-delete"));
        Project *p = w.localProject(QStringLiteral("Gone"), w.user.idText().toLower());
        QVERIFY(!w.store->save());
        const QUuid id = p->remoteId();
        await(w.controller->refresh(true));
        QCOMPARE(serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(id)).size(), 1);

        w.controller->setSelectedProject(p);
        w.controller->confirmDelete(p);
        QCOMPARE(w.controller->selectedProject(), nullptr);
        QVERIFY(w.controller->projects().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w.store->pendingDeletions().isEmpty(), 15000);
        await(w.controller->refresh(true));
        QVERIFY(w.controller->projects().isEmpty());
        QVERIFY(w.store.project(id) == nullptr);
    }

    void strangersDeleteIsRefused()
    {
        const TestUser owner = newUser(this, "root-owner");
        Window ownerWindow(owner);
        Project *theirs = ownerWindow.localProject(QStringLiteral("Theirs"), owner.idText().toLower());
        QVERIFY(!ownerWindow.store->save());
        const QUuid id = theirs->remoteId();
        await(ownerWindow.controller->refresh(true));

        // A stranger whose store claims the project as its own: the window lets
        // the deletion go, the backend refuses it and nothing is lost there.
        Window w(newUser(this, "root-stranger"));
        Project *copy = w.localProject(QStringLiteral("Theirs"), w.user.idText().toLower());
        copy->setRemoteId(id);
        copy->setNeedsSync(false);
        QVERIFY(!w.store->save());
        w.controller->confirmDelete(copy);
        QTRY_VERIFY_WITH_TIMEOUT(w.store->pendingDeletions().isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(w.status.lastError().has_value(), 15000);
        QCOMPARE(serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(id)).size(), 1);
    }
};

QTEST_MAIN(TestRootBackend)
#include "tst_rootbackend.moc"
