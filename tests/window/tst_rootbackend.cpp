// The main-window controller against the local backend: the full refresh
// brings the signed-in user's projects into the store, overlapping requests
// join one follow-up run, and a project deleted by its owner stays deleted
// after a refresh while a stranger's deletion is refused and undone.
// KORVANA_TEST_NEEDS_BACKEND

#include "cloudsync/CloudSyncTestUtil.h"

#include "backend/AuthService.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Settings.h"
#include "members/InviteCache.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "window/RootController.h"

#include <QScopeGuard>
#include <QtTest>

using namespace synctest;
using namespace window;
using model::Project;

namespace {

// One signed-in window: its own store, settings and services over the user's client.
struct Window
{
    TestUser user;
    TestStore store;
    QTemporaryDir dir;
    backend::SyncStatus status;
    std::unique_ptr<foundation::Settings> settings;
    backend::AuthService *auth = nullptr;
    cloudsync::ShotSync *shots = nullptr;
    cloudsync::RealtimeSync *realtime = nullptr;
    std::unique_ptr<RootController> controller;

    explicit Window(const TestUser &u) : user(u)
    {
        settings = std::make_unique<foundation::Settings>(dir.filePath(QStringLiteral("defaults.json")));
        auth = new backend::AuthService(user.client);
        QTRY_VERIFY(!auth->isLoading());
        auth->setSession(user.session);
        shots = new cloudsync::ShotSync(user.client, &status);
        realtime = new cloudsync::RealtimeSync(user.client);
        RootServices s;
        s.auth = auth;
        s.store = store.get();
        s.client = user.client;
        s.status = &status;
        s.shots = shots;
        s.realtime = realtime;
        s.settings = settings.get();
        s.clipboardText = [] { return std::optional<QString>(); };
        s.setClipboardText = [](const QString &) {};
        controller = std::make_unique<RootController>(s);
    }
    ~Window()
    {
        controller.reset();
        delete realtime;
        delete shots;
        delete auth;
    }
    Project *localProject(const QString &name, const QString &owner)
    {
        auto *p = new Project(name, model::ProjectType::shortVideo, model::ProjectOrientation::landscape, QString(),
                              std::nullopt, QDateTime::currentDateTimeUtc());
        p->setOwnerId(owner);
        p->setNeedsSync(true);
        store->insert(p);
        return p;
    }
};

} // namespace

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

    // Only a refresh the user asked for catches every project's shots up; a
    // background one pulls shots only for a project that has none.
    void backgroundRefreshSkipsTheShotCatchUp()
    {
        Window w(newUser(this, "root-catchup"));
        Project *p = w.localProject(QStringLiteral("Dock"), w.user.idText().toLower());
        auto *shot = new model::Shot(model::Shot::Values{.order = 1, .shotNumber = QStringLiteral("1")});
        shot->setProject(p);
        w.store->insert(shot);
        QVERIFY(!w.store->save());
        int catchUps = 0, pulls = 0;
        cloudsync::ProjectSync::ShotPulls hooks;
        hooks.catchUp = [&](cloudsync::SyncContext, QList<QPointer<Project>>) -> QCoro::Task<> {
            ++catchUps;
            co_return;
        };
        hooks.pull = [&](cloudsync::SyncContext, QPointer<Project>) -> QCoro::Task<> {
            ++pulls;
            co_return;
        };
        cloudsync::ProjectSync::setShotPulls(hooks);
        auto restore = qScopeGuard([] { cloudsync::ProjectSync::setShotPulls({}); });

        await(w.controller->refresh(false));
        QCOMPARE(catchUps, 0);
        QCOMPARE(pulls, 0); // the project has a shot
        await(w.controller->refresh(true));
        QCOMPARE(catchUps, 1);

        // Opening the project loads no invite list ahead (nothing reads one).
        w.controller->setSelectedProject(p);
        await(w.controller->refreshProject(p->remoteId()));
        QTest::qWait(200);
        QVERIFY(!members::InviteCache::instance().contains(p->remoteId()));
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
