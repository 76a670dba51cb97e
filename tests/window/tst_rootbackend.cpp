// The main-window controller against the local backend: the full refresh
// brings the signed-in user's projects into the store, overlapping requests
// join one follow-up run, and a project deleted by its owner stays deleted
// after a refresh while a stranger's deletion is refused and undone (a
// member's refused deletion brings the project back with its shoot days). The
// notifications of a project the user left (or lost) go from the panel,
// and those made while the realtime feed was away come when it is back.
// KORVANA_TEST_NEEDS_BACKEND

#include "cloudsync/RelayTestUtil.h"
#include "window/WindowBackendUtil.h"

#include "cloudsync/MembershipSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/RealtimeSync.h"
#include "foundation/NotificationBus.h"
#include "media/AvatarSync.h"
#include "members/InviteCache.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "model/Team.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

using namespace synctest;
using namespace window;
using namespace windowtest;
using model::Project;

namespace {

QString backendProjectName(const QUuid &id)
{
    return serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(id))
        .at(0)
        .toObject()
        .value(QStringLiteral("name"))
        .toString();
}

QString backendShotContent(const QUuid &id)
{
    return serviceSelect(QStringLiteral("shots"), QStringLiteral("id=eq.") + lower(id))
        .at(0)
        .toObject()
        .value(QStringLiteral("content"))
        .toString();
}

// A user whose client reaches the backend through `url` (a relay).
TestUser userThrough(QObject *owner, const QString &url, const char *tag)
{
    TestUser u;
    BackendConfig c;
    c.apiUrl = QUrl(url);
    c.publicKey = anon();
    c.memoryOnlySession = true;
    u.client = new BackendClient(c, owner);
    u.email = uniqueEmail(tag);
    u.session = createUser(u.client, u.email, QStringLiteral("secret-123"));
    return u;
}

model::Shot *localShot(Window &w, Project *p, const QString &content)
{
    auto *s = new model::Shot({.order = 1, .shotNumber = QStringLiteral("01"), .content = content, .needsSync = true});
    s->setProject(p);
    w.store->insert(s);
    return s;
}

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

        // Three requests while the first runs: the first, one follow-up for
        // the other two. Runs are counted as each request is answered (the
        // realtime echo of the pushed project may ask for a run of its own).
        const int before = w.controller->refreshRunCount();
        QList<int> answeredAt(3, -1);
        const auto request = [&](int i, bool user) {
            [](RootController *c, bool user, int *at) -> QCoro::Task<> {
                co_await c->refresh(user);
                *at = c->refreshRunCount();
            }(w.controller.get(), user, &answeredAt[i]);
        };
        request(0, false);
        QVERIFY(w.controller->isLoading());
        request(1, true);
        request(2, false);
        QTRY_VERIFY_WITH_TIMEOUT(!answeredAt.contains(-1), 20000);
        QCOMPARE(answeredAt, (QList<int>{before + 1, before + 2, before + 2}));
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading(), 20000);

        // The local project went up first, and the profile came down.
        QCOMPARE(serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(id)).size(), 1);
        QTRY_COMPARE(w.controller->accountName(), QStringLiteral("Ana"));
        QCOMPARE(w.controller->projects().size(), 1);
        QVERIFY(!p->needsSync());
    }

    // The full refresh, as the backend sees it: the pending project, then
    // its shot, then the projects (with their members and the shots of all
    // of them), then the teams, the profile and the shoot days.
    void refreshRequestOrder()
    {
        synctest::Relay relay{QUrl(api())};
        Window w(userThrough(this, relay.url(), "root-order"));
        // The project pull ends with the shots, as the application wires it.
        cloudsync::ShotSync *shots = w.shots;
        cloudsync::ProjectSync::ShotPulls pulls;
        pulls.catchUp = [shots](cloudsync::SyncContext ctx, QList<QPointer<Project>> projects) -> QCoro::Task<> {
            QList<Project *> list;
            for (const auto &p : projects)
                if (p)
                    list.append(p);
            return shots->catchUp(list, ctx.store, false);
        };
        cloudsync::ProjectSync::setShotPulls(pulls);
        auto unwire = qScopeGuard([] { cloudsync::ProjectSync::setShotPulls({}); });
        Project *p = w.localProject(QStringLiteral("Order"), w.user.idText().toLower());
        localShot(w, p, QStringLiteral("先推"));
        QVERIFY(!w.store->save());
        relay.requests.clear();
        await(w.controller->refresh(true));
        const QStringList order{QStringLiteral("POST /rest/v1/rpc/upsert_project"),
                                QStringLiteral("POST /rest/v1/rpc/upsert_shot"),
                                QStringLiteral("POST /rest/v1/rpc/my_projects"),
                                QStringLiteral("GET /rest/v1/memberships"),
                                QStringLiteral("GET /rest/v1/shots?"),
                                QStringLiteral("POST /rest/v1/rpc/my_teams"),
                                QStringLiteral("GET /rest/v1/profiles?id=eq.") + w.user.idText().toLower(),
                                QStringLiteral("POST /rest/v1/rpc/project_shoot_days")};
        qsizetype at = -1;
        for (const QString &request : order) {
            qsizetype next = at + 1;
            while (next < relay.requests.size() && !relay.requests.at(next).contains(request))
                ++next;
            QVERIFY2(next < relay.requests.size(), qPrintable(request + QStringLiteral(" after #") + QString::number(at)
                                                              + QStringLiteral(" in\n") + relay.requests.join(u'\n')));
            at = next;
        }
        QCOMPARE(relay.count(QStringLiteral("rpc/upsert_project")), 1);
        QCOMPARE(relay.count(QStringLiteral("rpc/upsert_shot")), 1);
    }

    // Pending changes of a project the user may no longer edit (made a
    // viewer after the change) go up with the refresh like the others, once;
    // the backend refuses them, the change is given up and the backend's
    // project comes back, instead of staying marked and unmerged for good.
    void refreshGivesUpChangesTheBackendRefuses()
    {
        synctest::Relay relay{QUrl(api())};
        const TestUser owner = newUser(this, "root-viewed-owner");
        Window ownerWindow(owner);
        Project *theirs = ownerWindow.localProject(QStringLiteral("Theirs"), owner.idText().toLower());
        QVERIFY(!ownerWindow.store->save());
        await(ownerWindow.controller->refresh(true));

        Window w(userThrough(this, relay.url(), "root-viewer"));
        await(owner.client->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", lower(theirs->remoteId())},
                                      {"user_id", w.user.idText().toLower()},
                                      {"permission", "viewer"}})
                  .execute());
        await(w.controller->refresh(true));
        QPointer<Project> copy = w.store.project(theirs->remoteId());
        QVERIFY(copy);
        copy->setName(QStringLiteral("看的人改的"));
        copy->setNeedsSync(true);
        Project *mine = w.localProject(QStringLiteral("Mine"), w.user.idText().toLower());
        QVERIFY(!w.store->save());
        relay.requests.clear();
        w.status.setLastError(std::nullopt);
        await(w.controller->refresh(true));
        QCOMPARE(relay.count(QStringLiteral("rpc/upsert_project")), 2); // each once
        QVERIFY(!mine->needsSync());
        QCOMPARE(backendProjectName(theirs->remoteId()), QStringLiteral("Theirs"));
        QVERIFY(w.status.lastError()); // the user learns the change did not go up
        QTRY_VERIFY_WITH_TIMEOUT(!copy->needsSync(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(copy->name(), QStringLiteral("Theirs"), 10000);

        // Given up: the next refresh sends nothing of it again.
        relay.requests.clear();
        await(w.controller->refresh(true));
        QCOMPARE(relay.count(QStringLiteral("rpc/upsert_project")), 0);
        QCOMPARE(copy->name(), QStringLiteral("Theirs"));
    }

    // Edits made while the backend was unreachable go up when it answers
    // again, without a refresh or an activation.
    void pendingEditsGoUpWhenTheBackendIsBack()
    {
        synctest::Relay relay{QUrl(api())};
        Window w(userThrough(this, relay.url(), "root-back"));
        Project *p = w.localProject(QStringLiteral("Back"), w.user.idText().toLower());
        model::Shot *shot = localShot(w, p, QStringLiteral("在线"));
        QVERIFY(!w.store->save());
        await(w.controller->refresh(true));
        QVERIFY(!shot->needsSync());

        relay.setDown(true);
        shot->setContent(QStringLiteral("离线改的"));
        await(w.shots->saveEditAndPush(shot, w.store.get()));
        QVERIFY(shot->needsSync());
        relay.setDown(false);
        // The realtime channel rejoins (or any request succeeds): the push follows.
        QTRY_VERIFY_WITH_TIMEOUT(!shot->needsSync(), 30000);
        QCOMPARE(backendShotContent(shot->remoteId()), QStringLiteral("离线改的"));

        // Without the channel: the first request that reaches the backend.
        await(w.realtime->stop());
        relay.setDown(true);
        shot->setContent(QStringLiteral("又离线改的"));
        await(w.shots->saveEditAndPush(shot, w.store.get()));
        QVERIFY(shot->needsSync());
        relay.setDown(false);
        await(w.shots->pull(p, w.store.get(), false));
        QTRY_VERIFY_WITH_TIMEOUT(!shot->needsSync(), 15000);
        QCOMPARE(backendShotContent(shot->remoteId()), QStringLiteral("又离线改的"));
    }

    // Shoot days edited while the backend was away go up with the window's
    // push of what waited, like projects and shots, without their call sheet.
    void pendingShootDayEditsGoUpWithTheRefresh()
    {
        synctest::Relay relay{QUrl(api())};
        Window w(userThrough(this, relay.url(), "root-days"));
        Project *p = w.localProject(QStringLiteral("Days"), w.user.idText().toLower());
        QVERIFY(!w.store->save());
        await(w.controller->refresh(true));
        QVERIFY(!p->needsSync());

        relay.setDown(true);
        auto *day = new model::ShootDay(QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC), 1);
        day->setProject(p);
        day->setNote(QStringLiteral("离线写的通告"));
        day->setNeedsSync(true);
        w.store->insert(day);
        QVERIFY(!w.store->save());
        relay.setDown(false);

        await(w.controller->refresh(false));
        const QJsonArray rows = serviceSelect(QStringLiteral("shoot_days"), QStringLiteral("id=eq.") + lower(day->id()));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("note")).toString(), QStringLiteral("离线写的通告"));
        QVERIFY(!day->needsSync());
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

    }

    // Opening a project the user manages loads its issued invite links ahead,
    // so that the members panel shows them as it opens; a project the user
    // does not manage loads none (its panel lists no links).
    void openingAManagedProjectLoadsItsInvitesAhead()
    {
        Window w(newUser(this, "root-invites"));
        Project *p = w.localProject(QStringLiteral("Links"), w.user.idText().toLower());
        QVERIFY(!w.store->save());
        await(w.controller->refresh(true));
        QVERIFY(!p->needsSync());
        const cloudsync::InviteSync::ProjectInvite made = await(cloudsync::InviteSync::createInvite(
            w.controller->syncContext(), p, model::PermissionLevel::canEdit, model::RoleTag::other, std::nullopt));
        members::InviteCache::instance().clear();

        w.controller->setSelectedProject(p);
        QTRY_VERIFY_WITH_TIMEOUT(members::InviteCache::instance().contains(p->remoteId()), 15000);
        const auto cached = members::InviteCache::instance().invites(p->remoteId());
        QVERIFY(cached && cached->size() == 1);
        QCOMPARE(cached->first().token, made.token);

        // Someone else's project, which this user does not manage: no load.
        const TestUser owner = newUser(this, "root-invites-owner");
        Project *theirs = w.localProject(QStringLiteral("Theirs"), owner.idText().toLower());
        QVERIFY(!w.store->save());
        w.controller->setSelectedProject(theirs);
        w.controller->setSelectedProject(p);
        await(w.controller->refreshProject(p->remoteId()));
        QVERIFY(!members::InviteCache::instance().contains(theirs->remoteId()));
    }

    // Changes made while the realtime connection was down came on no feed:
    // when the channel joins again, every project is read again with its
    // shots (the first join after the window opened reads nothing more).
    void rejoinAfterLostConnectionCatchesUp()
    {
        Window w(newUser(this, "root-rejoin"));
        int catchUps = 0;
        cloudsync::ProjectSync::ShotPulls hooks;
        hooks.catchUp = [&](cloudsync::SyncContext, QList<QPointer<Project>>) -> QCoro::Task<> {
            ++catchUps;
            co_return;
        };
        hooks.pull = [](cloudsync::SyncContext, QPointer<Project>) -> QCoro::Task<> { co_return; };
        cloudsync::ProjectSync::setShotPulls(hooks);
        auto restore = qScopeGuard([] { cloudsync::ProjectSync::setShotPulls({}); });
        backend::client::RealtimeTimings t;
        t.reconnectDelaysMs = {100};
        t.rejoinDelaysMs = {100};
        w.user.client->realtime()->setTimings(t);
        QTRY_VERIFY_WITH_TIMEOUT(w.realtime->channel()
                                     && w.realtime->channel()->status() == backend::client::RealtimeStatus::Subscribed,
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading(), 20000);
        QCOMPARE(catchUps, 0);

        w.user.client->realtime()->dropConnection();
        QTRY_COMPARE_WITH_TIMEOUT(catchUps, 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading(), 20000);

        // Signed out and in again: the new session's first join is no
        // rejoin, and reads nothing again.
        w.auth->setSession(std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!w.realtime->channel(), 20000);
        w.auth->setSession(w.user.session);
        QTRY_VERIFY_WITH_TIMEOUT(w.realtime->channel()
                                     && w.realtime->channel()->status() == backend::client::RealtimeStatus::Subscribed,
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading(), 20000);
        QCOMPARE(catchUps, 1);
    }

    // The feed joins only after the window's first refresh has read the
    // backend (a slow connection): a project the user was added to in
    // between came on no feed, and is read when the feed joins.
    void changeBetweenFirstRefreshAndFirstJoinArrives()
    {
        synctest::Relay relay{QUrl(api())};
        relay.holdAnswer(QStringLiteral("/realtime/v1/websocket"));
        const TestUser owner = newUser(this, "root-late-join-owner");
        Window w(userThrough(this, relay.url(), "root-late-join"));
        await(w.controller->refresh(true));
        QVERIFY(w.controller->projects().isEmpty());

        const QString project = await(owner.client->from(QStringLiteral("projects"))
                                          .insert(QJsonObject{{"name", "Joined late"}})
                                          .select(QStringLiteral("id"))
                                          .execute())
                                    .toArray().first().toObject().value(QLatin1String("id")).toString();
        await(owner.client->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", project},
                                      {"user_id", w.user.session.user.id.toString(QUuid::WithoutBraces)},
                                      {"permission", "editor"}})
                  .execute());
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 20000);
        relay.releaseAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(w.realtime->channel()
                                     && w.realtime->channel()->status() == backend::client::RealtimeStatus::Subscribed,
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w.store.project(QUuid::fromString(project)), 20000);
    }

    // The feed joins only after the user was added to a project (a slow
    // connection), and no refresh ran meanwhile: the notification of it
    // came on no feed, and the session's load of the notifications read
    // before it was there. It is in the panel once the feed joins.
    void notificationBetweenSessionStartAndFirstJoinArrives()
    {
        synctest::Relay relay{QUrl(api())};
        relay.holdAnswer(QStringLiteral("/realtime/v1/websocket"));
        const TestUser owner = newUser(this, "root-late-join-notified-owner");
        Window w(userThrough(this, relay.url(), "root-late-join-notified"));
        // A load that answers before the user is added (it overtakes the
        // session's own, should that one still be on its way).
        await(w.controller->loadNotifications());
        QVERIFY(w.controller->notifications().isEmpty());

        const QString project = await(owner.client->from(QStringLiteral("projects"))
                                          .insert(QJsonObject{{"name", "Notified late"}})
                                          .select(QStringLiteral("id"))
                                          .execute())
                                    .toArray().first().toObject().value(QLatin1String("id")).toString();
        await(owner.client->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", project},
                                      {"user_id", w.user.session.user.id.toString(QUuid::WithoutBraces)},
                                      {"permission", "editor"}})
                  .execute());
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 20000);
        relay.releaseAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(w.realtime->channel()
                                     && w.realtime->channel()->status() == backend::client::RealtimeStatus::Subscribed,
                                 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.controller->notifications().size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading(), 20000);
    }

    // A comment on the user's project made while their feed was away: when
    // the channel joins again, its notification is in the panel (and the
    // board's comment counts hear of it), with nothing else asking.
    void notificationsMadeWhileTheFeedWasAwayArrive()
    {
        synctest::Relay relay{QUrl(api())};
        const TestUser owner = newUser(this, "root-away-commenter", QStringLiteral("Owner"));
        Window w(userThrough(this, relay.url(), "root-away-reader"));
        const QString member = w.user.session.user.id.toString(QUuid::WithoutBraces);
        const QString project = await(owner.client->from(QStringLiteral("projects"))
                                          .insert(QJsonObject{{"name", "Away"}})
                                          .select(QStringLiteral("id"))
                                          .execute())
                                    .toArray().first().toObject().value(QLatin1String("id")).toString();
        const QString shot = await(owner.client->from(QStringLiteral("shots"))
                                       .insert(QJsonObject{{"project_id", project}, {"order", 1}, {"shot_number", "1"}})
                                       .select(QStringLiteral("id"))
                                       .execute())
                                 .toArray().first().toObject().value(QLatin1String("id")).toString();
        await(owner.client->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", project}, {"user_id", member}, {"permission", "editor"}})
                  .execute());
        backend::client::RealtimeTimings t;
        t.reconnectDelaysMs = {100};
        t.rejoinDelaysMs = {100};
        w.user.client->realtime()->setTimings(t);
        QTRY_VERIFY_WITH_TIMEOUT(w.realtime->channel()
                                     && w.realtime->channel()->status() == backend::client::RealtimeStatus::Subscribed,
                                 20000);
        await(w.controller->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT(w.store.project(QUuid::fromString(project)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.controller->notifications().size(), 1, 20000); // added to the project
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading(), 20000);
        int posts = 0;
        QObject listener;
        foundation::NotificationBus::instance().subscribe(QString::fromLatin1(foundation::notes::kvRefresh), &listener,
                                                          [&](const foundation::Notification &) { ++posts; });

        relay.setDown(true);
        QTRY_VERIFY_WITH_TIMEOUT(w.realtime->channel()->status() != backend::client::RealtimeStatus::Subscribed,
                                 20000);
        await(owner.client->rpc(QStringLiteral("add_shot_comment"),
                                QJsonObject{{"p_shot_id", shot}, {"p_body", "while you were away"},
                                            {"p_mentions", QJsonArray()}}));
        relay.setDown(false);
        QTRY_COMPARE_WITH_TIMEOUT(w.realtime->channel()->status(), backend::client::RealtimeStatus::Subscribed, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.controller->notifications().size(), 2, 20000);
        QVERIFY(posts > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading(), 20000);
    }

    // A window whose refresh could not reach the backend (opened offline)
    // reads everything once the backend is back: what others changed
    // meanwhile comes on no feed, and the channel's first join is no
    // reason to think the window is up to date.
    void refreshWithoutTheBackendIsMadeAgainWhenItIsBack()
    {
        synctest::Relay relay{QUrl(api())};
        // The owner without a window of this process (its window would ask
        // every window here to refresh).
        const TestUser owner = newUser(this, "root-away-owner");
        const QUuid theirs = QUuid::createUuid();
        await(owner.client->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", lower(theirs)}, {"name", "Theirs"}, {"type", "film"}})
                  .execute());
        cloudsync::RealtimeSync ownerFeed(owner.client);
        ownerFeed.setQuietTimeMs(50);
        bool ownerJoined = false;
        int ownerBatches = 0;
        await(ownerFeed.start([&] { ownerJoined = true; }, [&](bool, const QSet<QUuid> &) { ++ownerBatches; }));
        QTRY_VERIFY_WITH_TIMEOUT(ownerJoined, 20000);

        TestUser user = userThrough(this, relay.url(), "root-away");
        // A project this device has not read yet (shared while it was off).
        // Once the owner has heard of the change, the feed is past it: it
        // reaches no channel that joins later.
        await(owner.client->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", lower(theirs)},
                                      {"user_id", user.idText().toLower()},
                                      {"permission", "editor"}})
                  .execute());
        QTRY_VERIFY_WITH_TIMEOUT(ownerBatches > 0, 20000);
        await(ownerFeed.stop());

        backend::client::RealtimeTimings t;
        t.reconnectDelaysMs = {100};
        t.rejoinDelaysMs = {100};
        user.client->realtime()->setTimings(t);
        relay.setDown(true);
        Window w(user);
        await(w.controller->refresh(true)); // the window's first refresh
        QVERIFY(!user.client->transport()->isReachable());
        QVERIFY(!w.store.project(theirs));

        relay.setDown(false);
        QTRY_VERIFY_WITH_TIMEOUT(w.store.project(theirs), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading(), 20000);
    }

    // A profile load that a newer one overtook shows nothing: the avatar
    // removed (or replaced) in the settings while a refresh was still
    // fetching the old picture stays removed in the window.
    void overtakenProfileLoadShowsNothing()
    {
        synctest::Relay relay{QUrl(api())};
        Window w(userThrough(this, relay.url(), "root-avatar"));
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "JPEG"));
        media::AvatarSync avatars(w.user.client);
        const QString key = await(avatars.uploadAvatar(jpeg));
        await(w.controller->loadOwnProfile());
        QVERIFY(!w.controller->accountAvatar().isNull());

        // The refresh's load has read the profile; the picture's answer waits.
        relay.holdAnswer(key.section(u'/', 1));
        bool olderDone = false;
        [](RootController *c, bool *done) -> QCoro::Task<> {
            co_await c->loadOwnProfile();
            *done = true;
        }(w.controller.get(), &olderDone);
        QTRY_COMPARE(relay.answersArrived(), 1);

        // The avatar is removed, and the settings' load shows that.
        await(avatars.removeAvatar());
        await(w.controller->loadOwnProfile());
        QVERIFY(w.controller->accountAvatar().isNull());

        relay.releaseAnswers();
        QTRY_VERIFY(olderDone);
        QVERIFY(w.controller->accountAvatar().isNull());
    }

    // A profile picture uploaded elsewhere as a large photo shows in the
    // window at the size avatars are drawn, not at its own: decoded whole it
    // stalled the window at every refresh and was scaled again at every
    // paint of the account button.
    void largeProfilePictureShowsAtAvatarSize()
    {
        Window w(newUser(this, "root-bigavatar"));
        QImage picture(3000, 2000, QImage::Format_RGB32);
        picture.fill(QColor(20, 120, 220));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "JPEG"));
        media::AvatarSync avatars(w.user.client);
        await(avatars.uploadAvatar(jpeg));
        await(w.controller->loadOwnProfile());
        const QImage shown = w.controller->accountAvatar();
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.size(), QSize(256, 171)); // the aspect stays
        const QColor middle = shown.pixelColor(128, 85);
        QVERIFY(qAbs(middle.blue() - 220) < 12 && qAbs(middle.red() - 20) < 12);
    }

    // A notification load that a newer one overtook shows nothing: the
    // invitation the newer load brought stays in the panel and in the
    // sidebar's count when the older, empty answer arrives late.
    void overtakenNotificationLoadShowsNothing()
    {
        synctest::Relay relay{QUrl(api())};
        Window w(userThrough(this, relay.url(), "root-notified"));
        await(w.controller->loadNotifications());
        QVERIFY(w.controller->notifications().isEmpty());

        relay.holdAnswer(QStringLiteral("/rpc/my_notifications"));
        bool olderDone = false;
        [](RootController *c, bool *done) -> QCoro::Task<> {
            co_await c->loadNotifications();
            *done = true;
        }(w.controller.get(), &olderDone);
        QTRY_VERIFY(relay.answersArrived() >= 1);
        relay.holdAnswer(QString());

        // Meanwhile someone adds the user to their project.
        const TestUser inviter = newUser(this, "root-inviter");
        TestStore theirs;
        backend::SyncStatus status;
        const cloudsync::SyncContext ctx = contextOf(inviter, theirs.get(), &status);
        auto *p = new Project(QStringLiteral("Invited"), model::ProjectType::ad, model::ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        theirs->insert(p);
        await(cloudsync::ProjectSync::markChangedAndPush(ctx, p));
        await(cloudsync::MembershipSync::addMember(ctx, p, w.user.email, QString(),
                                                   model::PermissionLevel::viewOnly));
        await(w.controller->loadNotifications());
        QCOMPARE(w.controller->notifications().size(), 1);

        relay.releaseAnswers();
        QTRY_VERIFY(olderDone);
        QCOMPARE(w.controller->notifications().size(), 1);
        QCOMPARE(w.controller->notifications().at(0).project_id, p->remoteId());
        QCOMPARE(w.controller->unreadNotificationCount(), 1);
    }

    void notificationsOfALeftProjectGo_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("leaves") << 0;
        QTest::newRow("removed by the owner") << 1;
        QTest::newRow("project deleted by the owner") << 2;
    }

    // The user was invited to a project and a shot of it was commented on;
    // the user then leaves it (or is removed, or the project is deleted):
    // its notifications go from the panel and the sidebar's count, as the
    // backend no longer gives them, with nothing else asking for a reload.
    void notificationsOfALeftProjectGo()
    {
        QFETCH(int, how);
        const TestUser owner = newUser(this, "root-left-owner", QStringLiteral("Owner"));
        Window w(newUser(this, "root-left-member"));
        const QString member = w.user.session.user.id.toString(QUuid::WithoutBraces);
        const QString project = await(owner.client->from(QStringLiteral("projects"))
                                          .insert(QJsonObject{{"name", "Left behind"}})
                                          .select(QStringLiteral("id"))
                                          .execute())
                                    .toArray().first().toObject().value(QLatin1String("id")).toString();
        const QString shot = await(owner.client->from(QStringLiteral("shots"))
                                       .insert(QJsonObject{{"project_id", project}, {"order", 1}, {"shot_number", "1"}})
                                       .select(QStringLiteral("id"))
                                       .execute())
                                 .toArray().first().toObject().value(QLatin1String("id")).toString();
        await(owner.client->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", project}, {"user_id", member}, {"permission", "editor"}})
                  .execute());
        await(owner.client->rpc(QStringLiteral("add_shot_comment"),
                                QJsonObject{{"p_shot_id", shot}, {"p_body", "look at this"}, {"p_mentions", QJsonArray()}}));
        await(w.controller->refresh(true));
        Project *p = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((p = w.store.project(QUuid::fromString(project))), 20000);
        await(w.controller->loadNotifications());
        QCOMPARE(w.controller->notifications().size(), 2);
        QCOMPARE(w.controller->unreadNotificationCount(), 2);

        if (how == 0) {
            await(w.controller->confirmLeave(p));
        } else if (how == 1) {
            await(owner.client->from(QStringLiteral("memberships"))
                      .remove()
                      .eq(QStringLiteral("project_id"), project)
                      .eq(QStringLiteral("user_id"), member)
                      .execute());
        } else {
            await(owner.client->rpc(QStringLiteral("delete_project"), QJsonObject{{"p_id", project}}));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w.store.project(QUuid::fromString(project)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->notifications().isEmpty(), 20000);
        QCOMPARE(w.controller->unreadNotificationCount(), 0);
    }

    // A member taken out of the team that shares a project with them: the
    // project and the team go from their window at once (the backend's feed
    // tells them), with nothing else asking for a refresh.
    void removedTeamMemberLosesTheTeamProject()
    {
        const TestUser owner = newUser(this, "root-team-owner");
        const TestUser user = newUser(this, "root-team-member");
        const QString member = user.session.user.id.toString(QUuid::WithoutBraces);
        const QString team = await(owner.client->rpc(QStringLiteral("create_team"),
                                                      {{QStringLiteral("p_name"), QStringLiteral("Dock crew")},
                                                       {QStringLiteral("p_default_permission"), QStringLiteral("editor")}}))
                                 .toString();
        await(owner.client->rpc(QStringLiteral("add_team_member"),
                                {{QStringLiteral("p_team_id"), team}, {QStringLiteral("p_user_id"), member},
                                 {QStringLiteral("p_role_label"), QStringLiteral("other")},
                                 {QStringLiteral("p_team_role"), QStringLiteral("member")}}));
        const QString project = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const auto nameProject = [&](const QString &name) {
            await(owner.client->rpc(QStringLiteral("upsert_project"),
                                    {{QStringLiteral("p_id"), project}, {QStringLiteral("p_name"), name},
                                     {QStringLiteral("p_type"), QStringLiteral("mv")},
                                     {QStringLiteral("p_orientation"), QStringLiteral("landscape")}}));
        };
        nameProject(QStringLiteral("Dock"));
        await(owner.client->rpc(QStringLiteral("set_project_team"),
                                {{QStringLiteral("p_project_id"), project}, {QStringLiteral("p_team_id"), team},
                                 {QStringLiteral("p_visibility"), QStringLiteral("team")}}));

        Window w(user);
        QTRY_VERIFY_WITH_TIMEOUT(w.realtime->channel()
                                     && w.realtime->channel()->status() == backend::client::RealtimeStatus::Subscribed,
                                 20000);
        w.controller->start();
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading() && w.controller->projects().size() == 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.store->fetch<model::Team>().size(), 1, 20000);
        w.controller->setSelectedProject(w.controller->projects().first());
        // The feed brings changes in the order they came: once the window
        // has this rename, what the set-up announced has come too.
        nameProject(QStringLiteral("Dock 2"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->projects().isEmpty()
                                     && w.controller->projects().first()->name() == QStringLiteral("Dock 2"),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller->isLoading(), 20000);

        await(owner.client->rpc(QStringLiteral("remove_team_member"),
                                {{QStringLiteral("p_team_id"), team}, {QStringLiteral("p_user_id"), member}}));
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->projects().isEmpty(), 20000);
        QCOMPARE(w.controller->selectedProject(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(w.store->fetch<model::Team>().isEmpty(), 20000);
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

    // A member whose store wrongly holds them as the owner: the refused
    // deletion brings the project back whole, its shoot days included,
    // without waiting for the next full refresh.
    void refusedDeleteBringsTheShootDaysBack()
    {
        const TestUser owner = newUser(this, "root-days-owner");
        QUuid id;
        {
            Window ownerWindow(owner);
            Project *theirs = ownerWindow.localProject(QStringLiteral("With days"), owner.idText().toLower());
            auto *day = new model::ShootDay(QDateTime(QDate(2026, 4, 6), QTime(7, 30), Qt::UTC), 1);
            day->setProject(theirs);
            day->setNote(QStringLiteral("外景第一天"));
            day->setNeedsSync(true);
            ownerWindow.store->insert(day);
            QVERIFY(!ownerWindow.store->save());
            await(ownerWindow.controller->refresh(true));
            id = theirs->remoteId();
        }
        QCOMPARE(serviceSelect(QStringLiteral("shoot_days"), QStringLiteral("project_id=eq.") + lower(id)).size(), 1);

        const TestUser member = newUser(this, "root-days-member");
        await(owner.client->rpc(QStringLiteral("add_project_member"),
                                {{QStringLiteral("p_project_id"), lower(id)},
                                 {QStringLiteral("p_user_id"), member.idText().toLower()},
                                 {QStringLiteral("p_permission"), QStringLiteral("editor")}}));
        // No feed: nothing but the deletion's own handling reads the backend.
        Window w(member);
        QTRY_VERIFY_WITH_TIMEOUT(w.realtime->channel()
                                     && w.realtime->channel()->status() == backend::client::RealtimeStatus::Subscribed,
                                 20000);
        await(w.realtime->stop());
        QTRY_VERIFY_WITH_TIMEOUT(w.status.activeOperations() == 0 && !w.controller->isLoading(), 20000);
        await(w.controller->refresh(true));
        Project *copy = w.store.project(id);
        QVERIFY(copy);
        QCOMPARE(copy->shootDays().size(), 1);
        copy->setOwnerId(w.user.idText().toLower());
        QVERIFY(!w.store->save());

        w.controller->confirmDelete(copy);
        QTRY_VERIFY_WITH_TIMEOUT(w.status.lastError().has_value(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(w.store.project(id) != nullptr, 15000);
        Project *back = w.store.project(id);
        QTRY_COMPARE_WITH_TIMEOUT(back->shootDays().size(), 1, 15000);
        QVERIFY(back->shootDays().first()->note() == std::optional<QString>(QStringLiteral("外景第一天")));
    }
};

QTEST_MAIN(TestRootBackend)
#include "tst_rootbackend.moc"
