// The shoot-day service against the local backend: a day and its call list
// go up and come back on another machine; an edit of A reaches B; a local
// clock running ahead does not hide B's later edit from A; a push the
// backend refuses is reported and the day takes the backend's version; a
// deletion made offline is kept, keeps the day away and is carried out
// later, but does not take along what another member put on the day
// meanwhile; two members editing one day keep each other's changes.
//
// KORVANA_TEST_NEEDS_BACKEND

#include "cloudsync/CloudSyncTestUtil.h"

#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "shootdays/DayOrder.h"
#include "shootdays/ShootDaySync.h"
#include "support/InterfaceLanguage.h"

#include <QTest>

using namespace synctest;
using namespace shootdays;
using namespace model;

namespace {

// A project row on the backend, and the same project in a local store.
Project *sharedProject(TestStore &store, const QUuid &id, const QString &name)
{
    auto *p = new Project(name, ProjectType::film, ProjectOrientation::landscape, QString(), std::nullopt,
                          QDateTime::currentDateTimeUtc());
    p->setRemoteId(id);
    p->setNeedsSync(false);
    store->insert(p);
    (void)store->save();
    return p;
}

ShootDay *newDay(TestStore &store, Project *project, int order)
{
    auto *d = new ShootDay(QDateTime::currentDateTimeUtc(), order);
    d->setProject(project);
    d->setNeedsSync(true);
    store->insert(d);
    return d;
}

QJsonObject serverDay(const QUuid &id)
{
    const QJsonArray rows = serviceSelect(QStringLiteral("shoot_days"), QStringLiteral("id=eq.") + lower(id));
    return rows.isEmpty() ? QJsonObject() : rows.at(0).toObject();
}

} // namespace

class TestShootDaySyncBackend : public QObject
{
    Q_OBJECT

    TestUser m_owner;
    TestUser m_viewer;
    TestUser m_editor;
    QUuid m_project;

    // A client of the owner whose requests go through the relay.
    backend::client::BackendClient *ownerThrough(const TcpRelay &relay)
    {
        backend::client::BackendConfig config;
        config.apiUrl = relay.url();
        config.publicKey = anon();
        config.memoryOnlySession = true;
        auto *client = new backend::client::BackendClient(config, this);
        await(client->auth()->signInWithPassword(m_owner.email, QStringLiteral("secret-123")));
        return client;
    }

    // A project of the owner on the backend, shared with `members` (a user
    // and the permission they have).
    void createProject(const QUuid &id, const QString &name, const QList<QPair<TestUser *, QString>> &members = {})
    {
        await(m_owner.client->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", lower(id)}, {"name", name}, {"type", "film"}})
                  .execute());
        for (const auto &member : members)
            await(m_owner.client->from(QStringLiteral("memberships"))
                      .insert(QJsonObject{{"project_id", lower(id)}, {"user_id", lower(member.first->id())},
                                          {"permission", member.second}})
                      .execute());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture");
        m_owner = newUser(this, "days-a", QStringLiteral("甲"));
        m_viewer = newUser(this, "days-v", QStringLiteral("看"));
        m_editor = newUser(this, "days-e", QStringLiteral("编"));
        m_project = QUuid::createUuid();
        createProject(m_project, QStringLiteral("拍摄日同步"),
                      {{&m_viewer, QStringLiteral("viewer")}, {&m_editor, QStringLiteral("editor")}});
    }

    // Two members edit one day: one changes the note while the other, who
    // has not pulled that, adds a person and a call time; then one edits
    // offline and sends after a restart. Every change of both stays, on
    // the backend and on both machines.
    void twoMembersEditingOneDayKeepBothChanges()
    {
        TestStore storeA, storeB;
        backend::SyncStatus statusA, statusB;
        ShootDaySync syncA, syncB;
        syncA.setAutoPushDelay(std::chrono::minutes(10));
        syncB.setAutoPushDelay(std::chrono::minutes(10));
        const auto ctxA = contextOf(m_owner, storeA.get(), &statusA);
        auto ctxB = contextOf(m_editor, storeB.get(), &statusB);
        Project *a = sharedProject(storeA, m_project, QStringLiteral("拍摄日同步"));
        Project *b = sharedProject(storeB, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(storeA, a, 21);
        const QUuid id = day->id();
        day->setNote(QStringLiteral("原备注"));
        day->setSceneNames({QStringLiteral("1")});
        auto *director = new ShootDayMember(QStringLiteral("甲"), QStringLiteral("导演"), std::nullopt, 1);
        director->setDay(day);
        storeA->insert(director);
        QCOMPARE(await(syncA.pushDay(ctxA, id)), ShootDaySync::Outcome::Sent);
        await(syncB.pullDays(ctxB, b));
        ShootDay *dayB = ShootDaySync::findDay(storeB.get(), id);
        QVERIFY(dayB);

        // A: the note. B, from the day as it pulled it: a person and a call time.
        day->setNote(QStringLiteral("甲改的备注"));
        syncA.markEdited(ctxA, day);
        await(syncA.pushPendingDays(ctxA, m_project));
        QVERIFY(!day->needsSync());
        auto *sound = new ShootDayMember(QStringLiteral("乙"), QStringLiteral("录音"), std::nullopt, 2);
        sound->setDay(dayB);
        storeB->insert(sound);
        const QDateTime call = QDateTime(QDate(2024, 6, 20), QTime(22, 30), Qt::UTC);
        dayB->setCallTime(call);
        syncB.markEdited(ctxB, dayB);
        await(syncB.pushPendingDays(ctxB, m_project));
        QVERIFY(!dayB->needsSync());

        QJsonObject row = serverDay(id);
        QCOMPARE(row.value("note").toString(), QStringLiteral("甲改的备注"));
        QCOMPARE(row.value("members").toArray().size(), 2);
        QVERIFY(!row.value("call_time").isNull());

        // B edits offline and quits; A meanwhile adds a scene; B sends
        // after its restart.
        dayB->setWeatherNote(QStringLiteral("晴"));
        syncB.markEdited(ctxB, dayB);
        (void)storeB->save();
        QStringList scenes = day->sceneNames();
        scenes.append(QStringLiteral("2"));
        day->setSceneNames(scenes);
        syncA.markEdited(ctxA, day);
        await(syncA.pushPendingDays(ctxA, m_project));
        storeB.reopen();
        b = storeB.project(m_project);
        ShootDaySync afterRestart;
        afterRestart.setAutoPushDelay(std::chrono::minutes(10));
        ctxB = contextOf(m_editor, storeB.get(), &statusB);
        await(afterRestart.pullDays(ctxB, b)); // sends the marked day first

        row = serverDay(id);
        QCOMPARE(row.value("note").toString(), QStringLiteral("甲改的备注"));
        QCOMPARE(row.value("weather_note").toString(), QStringLiteral("晴"));
        QCOMPARE(row.value("scene_names").toArray(), (QJsonArray{"1", "2"}));
        QCOMPARE(row.value("members").toArray().size(), 2);

        // Both machines end with every change.
        await(syncA.pullDays(ctxA, a));
        await(afterRestart.pullDays(ctxB, b));
        for (store::Store *s : {storeA.get(), storeB.get()}) {
            const ShootDay *d = ShootDaySync::findDay(s, id);
            QVERIFY(d);
            QVERIFY(!d->needsSync());
            QCOMPARE(d->note(), std::optional<QString>(QStringLiteral("甲改的备注")));
            QCOMPARE(d->weatherNote(), std::optional<QString>(QStringLiteral("晴")));
            QCOMPARE(d->callTime(), std::optional<QDateTime>(call));
            QCOMPARE(d->sceneNames(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
            QStringList names;
            for (const ShootDayMember *m : d->sortedMembers())
                names.append(m->name());
            QCOMPARE(names, (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
        }
    }

    // Two members put a person each on one day's call list, neither having
    // seen the other's: both people stay on it, on the backend and on both
    // machines (the later push put back the list it started from).
    void twoMembersAddingPeopleToOneDayKeepBoth()
    {
        TestStore storeA, storeB;
        backend::SyncStatus statusA, statusB;
        ShootDaySync syncA, syncB;
        syncA.setAutoPushDelay(std::chrono::minutes(10));
        syncB.setAutoPushDelay(std::chrono::minutes(10));
        const auto ctxA = contextOf(m_owner, storeA.get(), &statusA);
        const auto ctxB = contextOf(m_editor, storeB.get(), &statusB);
        Project *a = sharedProject(storeA, m_project, QStringLiteral("拍摄日同步"));
        Project *b = sharedProject(storeB, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(storeA, a, 22);
        const QUuid id = day->id();
        auto *director = new ShootDayMember(QStringLiteral("甲"), QStringLiteral("导演"), std::nullopt, 1);
        director->setDay(day);
        storeA->insert(director);
        QCOMPARE(await(syncA.pushDay(ctxA, id)), ShootDaySync::Outcome::Sent);
        await(syncB.pullDays(ctxB, b));
        ShootDay *dayB = ShootDaySync::findDay(storeB.get(), id);
        QVERIFY(dayB);

        auto *camera = new ShootDayMember(QStringLiteral("乙"), QStringLiteral("摄影"), std::nullopt, 2);
        camera->setDay(day);
        storeA->insert(camera);
        syncA.markEdited(ctxA, day);
        await(syncA.pushPendingDays(ctxA, m_project));
        QVERIFY(!day->needsSync());
        auto *sound = new ShootDayMember(QStringLiteral("丙"), QStringLiteral("录音"), std::nullopt, 2);
        sound->setUserId(lower(m_viewer.id()));
        sound->setDay(dayB);
        storeB->insert(sound);
        syncB.markEdited(ctxB, dayB);
        await(syncB.pushPendingDays(ctxB, m_project));
        QVERIFY(!dayB->needsSync());

        QStringList onServer;
        for (const QJsonValue &m : serverDay(id).value("members").toArray())
            onServer.append(m.toObject().value("name").toString());
        onServer.sort();
        QCOMPARE(onServer, (QStringList{QStringLiteral("丙"), QStringLiteral("乙"), QStringLiteral("甲")}));
        await(syncA.pullDays(ctxA, a));
        await(syncB.pullDays(ctxB, b));
        for (store::Store *s : {storeA.get(), storeB.get()}) {
            const ShootDay *d = ShootDaySync::findDay(s, id);
            QVERIFY(d);
            QStringList names;
            for (const ShootDayMember *m : d->sortedMembers())
                names.append(m->name());
            names.sort();
            QCOMPARE(names, onServer);
        }
    }

    void pushAndPullBetweenMachines()
    {
        TestStore storeA, storeB;
        backend::SyncStatus statusA, statusB;
        ShootDaySync syncA, syncB;
        const auto ctxA = contextOf(m_owner, storeA.get(), &statusA);
        const auto ctxB = contextOf(m_owner, storeB.get(), &statusB);
        Project *a = sharedProject(storeA, m_project, QStringLiteral("拍摄日同步"));
        Project *b = sharedProject(storeB, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(storeA, a, 1);
        day->setNote(QStringLiteral("第一版"));
        day->setSceneNames({QStringLiteral("A")});
        auto *m = new ShootDayMember(QStringLiteral("甲"), QStringLiteral("导演"), std::nullopt, 2);
        m->setDay(day);
        storeA->insert(m);
        QCOMPARE(await(syncA.pushDay(ctxA, day->id())), ShootDaySync::Outcome::Sent);
        QVERIFY(!day->needsSync());
        QCOMPARE(serverDay(day->id()).value("note").toString(), QStringLiteral("第一版"));

        await(syncB.pullDays(ctxB, b));
        ShootDay *seen = ShootDaySync::findDay(storeB.get(), day->id());
        QVERIFY(seen);
        QCOMPARE(seen->note(), std::optional<QString>(QStringLiteral("第一版")));
        QCOMPARE(seen->members().size(), 1);
        QCOMPARE(seen->members().first()->sortOrder(), 2);

        // A's edit reaches B.
        day->setNote(QStringLiteral("第二版"));
        syncA.markEdited(ctxA, day);
        await(syncA.pushPendingDays(ctxA, m_project));
        QVERIFY(!day->needsSync());
        await(syncB.pullDays(ctxB, b));
        QCOMPARE(ShootDaySync::findDay(storeB.get(), day->id())->note(), std::optional<QString>(QStringLiteral("第二版")));

        // A's clock runs an hour ahead: B's later edit still reaches A.
        cloudsync::SyncContext fast = ctxA;
        fast.clock = [] { return QDateTime::currentDateTimeUtc().addSecs(3600); };
        day->setNote(QStringLiteral("A 快钟"));
        syncA.markEdited(fast, day);
        QCOMPARE(await(syncA.pushDay(fast, day->id())), ShootDaySync::Outcome::Sent);
        await(syncA.pullDays(ctxA, a));
        await(syncB.pullDays(ctxB, b));
        ShootDay *onB = ShootDaySync::findDay(storeB.get(), day->id());
        onB->setNote(QStringLiteral("B 后改"));
        syncB.markEdited(ctxB, onB);
        QCOMPARE(await(syncB.pushDay(ctxB, onB->id())), ShootDaySync::Outcome::Sent);
        await(syncA.pullDays(ctxA, a));
        QCOMPARE(ShootDaySync::findDay(storeA.get(), day->id())->note(), std::optional<QString>(QStringLiteral("B 后改")));
    }

    // Quitting sends a waiting auto-push at once (the shared service runs
    // this when the application is about to quit).
    void waitingPushGoesWhenQuitting()
    {
        TestStore store;
        backend::SyncStatus status;
        ShootDaySync sync;
        sync.setAutoPushDelay(std::chrono::minutes(10));
        const auto ctx = contextOf(m_owner, store.get(), &status);
        Project *p = sharedProject(store, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(store, p, 7);
        day->setNote(QStringLiteral("退出前改的"));
        sync.markEdited(ctx, day);
        QVERIFY(sync.hasScheduledPush(store.get(), m_project));
        sync.pushScheduledNow();
        QVERIFY(!sync.hasScheduledPush(store.get(), m_project));
        QTRY_VERIFY_WITH_TIMEOUT(!day->needsSync(), 30000);
        QCOMPARE(serverDay(day->id()).value("note").toString(), QStringLiteral("退出前改的"));
    }

    // An edit made while a push of the day is on its way (a slow network)
    // goes out with the next push asked for, even when that one is asked
    // while the first is still running.
    void editDuringASlowPushGoesOut()
    {
        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        auto *client = ownerThrough(relay);

        TestStore store;
        backend::SyncStatus status;
        ShootDaySync sync;
        sync.setAutoPushDelay(std::chrono::minutes(10));
        cloudsync::SyncContext ctx(store.get(), client, &status);
        Project *p = sharedProject(store, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(store, p, 11);
        const QUuid id = day->id();
        day->setNote(QStringLiteral("慢网之前"));

        relay.hold();
        QCoro::Task<ShootDaySync::Outcome> first = sync.pushDay(ctx, id);
        QTRY_VERIFY_WITH_TIMEOUT(relay.heldBytes() > 0, 30000); // the backend has it and answered
        day->setNote(QStringLiteral("慢网期间改的"));
        sync.markEdited(ctx, day);
        QCoro::Task<> next = sync.pushPendingDays(ctx, m_project);
        relay.release();
        QCOMPARE(await(std::move(first)), ShootDaySync::Outcome::Sent);
        await(std::move(next));
        QCOMPARE(serverDay(id).value("note").toString(), QStringLiteral("慢网期间改的"));
        QVERIFY(!day->needsSync());
    }

    // An edit still marked from an earlier run (the application quit before
    // its push was answered) goes out with the next pull of its project,
    // not only when the call sheet is opened again.
    void pullSendsTheDaysStillMarked()
    {
        TestStore store;
        backend::SyncStatus status;
        ShootDaySync sync;
        const auto ctx = contextOf(m_owner, store.get(), &status);
        Project *p = sharedProject(store, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(store, p, 12);
        const QUuid id = day->id();
        QCOMPARE(await(sync.pushDay(ctx, id)), ShootDaySync::Outcome::Sent);
        day->setNote(QStringLiteral("退出前改的，没来得及发"));
        day->setUpdatedAt(QDateTime::currentDateTimeUtc());
        day->setNeedsSync(true);
        (void)store->save();
        store.reopen();
        p = store.project(m_project);

        ShootDaySync afterRestart;
        await(afterRestart.pullDays(contextOf(m_owner, store.get(), &status), p));
        QCOMPARE(serverDay(id).value("note").toString(), QStringLiteral("退出前改的，没来得及发"));
        ShootDay *mine = ShootDaySync::findDay(store.get(), id);
        QVERIFY(mine);
        QVERIFY(!mine->needsSync());
        QCOMPARE(mine->note(), std::optional<QString>(QStringLiteral("退出前改的，没来得及发")));
    }

    void refusedPushIsReportedAndTakesTheServerVersion()
    {
        TestStore owners, viewers;
        backend::SyncStatus ownerStatus, viewerStatus;
        ShootDaySync sync;
        const auto ctxOwner = contextOf(m_owner, owners.get(), &ownerStatus);
        const auto ctxViewer = contextOf(m_viewer, viewers.get(), &viewerStatus);
        Project *o = sharedProject(owners, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(owners, o, 3);
        day->setNote(QStringLiteral("服务器版"));
        QCOMPARE(await(sync.pushDay(ctxOwner, day->id())), ShootDaySync::Outcome::Sent);

        Project *v = sharedProject(viewers, m_project, QStringLiteral("拍摄日同步"));
        await(sync.pullDays(ctxViewer, v));
        ShootDay *mine = ShootDaySync::findDay(viewers.get(), day->id());
        QVERIFY(mine);
        mine->setNote(QStringLiteral("看客改"));
        sync.markEdited(ctxViewer, mine);
        {
            // The refusal reads in the interface language, not as the
            // backend's own words.
            const testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(await(sync.pushDay(ctxViewer, mine->id())), ShootDaySync::Outcome::Refused);
            QCOMPARE(viewerStatus.lastError().value_or(QString()),
                     QStringLiteral("A shoot day couldn't be synced: You do not have permission to make this change."));
        }
        QVERIFY(!mine->needsSync());
        await(sync.pullDays(ctxViewer, v));
        QCOMPARE(ShootDaySync::findDay(viewers.get(), day->id())->note(), std::optional<QString>(QStringLiteral("服务器版")));
        // A brand-new day the backend refuses goes at the next pull.
        ShootDay *refused = newDay(viewers, v, 9);
        const QUuid refusedId = refused->id();
        QCOMPARE(await(sync.pushDay(ctxViewer, refusedId)), ShootDaySync::Outcome::Refused);
        await(sync.pullDays(ctxViewer, v));
        QVERIFY(!ShootDaySync::findDay(viewers.get(), refusedId));
        QVERIFY(serverDay(refusedId).isEmpty());
    }

    // Another member deleted the day while this machine edited it: the push
    // is refused, and the day goes at once (the backend refuses every write
    // of it); the other days stay.
    void dayDeletedElsewhereGoesWhenItsPushIsRefused()
    {
        TestStore storeA, storeB;
        backend::SyncStatus statusA, statusB;
        ShootDaySync syncA, syncB;
        const auto ctxA = contextOf(m_owner, storeA.get(), &statusA);
        const auto ctxB = contextOf(m_owner, storeB.get(), &statusB);
        Project *a = sharedProject(storeA, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *doomed = newDay(storeA, a, 5);
        ShootDay *kept = newDay(storeA, a, 6);
        const QUuid doomedId = doomed->id();
        QCOMPARE(await(syncA.pushDay(ctxA, doomedId)), ShootDaySync::Outcome::Sent);
        QCOMPARE(await(syncA.pushDay(ctxA, kept->id())), ShootDaySync::Outcome::Sent);
        Project *b = sharedProject(storeB, m_project, QStringLiteral("拍摄日同步"));
        await(syncB.pullDays(ctxB, b));
        ShootDay *onB = ShootDaySync::findDay(storeB.get(), doomedId);
        QVERIFY(onB);

        storeA->remove(doomed);
        (void)storeA->save();
        QCOMPARE(await(syncA.deleteDay(ctxA, doomedId, m_project)), ShootDaySync::Outcome::Sent);
        QVERIFY(serverDay(doomedId).value("deleted").toBool());

        onB->setNote(QStringLiteral("B 还在写"));
        syncB.markEdited(ctxB, onB);
        {
            const testsupport::InterfaceLanguage traditional(QStringLiteral("zh-Hant"));
            QCOMPARE(await(syncB.pushDay(ctxB, doomedId)), ShootDaySync::Outcome::Refused);
            QCOMPARE(statusB.lastError().value_or(QString()), QStringLiteral("拍攝日未能同步：這個拍攝日已在雲端刪除。"));
        }
        QVERIFY(!ShootDaySync::findDay(storeB.get(), doomedId));
        QVERIFY(ShootDaySync::findDay(storeB.get(), kept->id()));
        // Gone from the saved store too, and no pull brings it back.
        storeB.reopen();
        QVERIFY(!ShootDaySync::findDay(storeB.get(), doomedId));
        ShootDaySync later;
        await(later.pullDays(contextOf(m_owner, storeB.get(), &statusB), storeB.project(m_project)));
        QVERIFY(!ShootDaySync::findDay(storeB.get(), doomedId));
        QVERIFY(serverDay(doomedId).value("deleted").toBool());
    }

    // An edit made while a push the backend refuses is on its way was not
    // part of that push: it stays marked for a push of its own.
    void editDuringARefusedPushStaysMarked()
    {
        TestStore owners, viewers;
        backend::SyncStatus ownerStatus, viewerStatus;
        ShootDaySync sync;
        Project *o = sharedProject(owners, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(owners, o, 4);
        QCOMPARE(await(sync.pushDay(contextOf(m_owner, owners.get(), &ownerStatus), day->id())),
                 ShootDaySync::Outcome::Sent);
        const auto ctxViewer = contextOf(m_viewer, viewers.get(), &viewerStatus);
        Project *v = sharedProject(viewers, m_project, QStringLiteral("拍摄日同步"));
        await(sync.pullDays(ctxViewer, v));
        ShootDay *mine = ShootDaySync::findDay(viewers.get(), day->id());
        QVERIFY(mine);
        mine->setNote(QStringLiteral("第一次"));
        mine->setUpdatedAt(QDateTime::currentDateTimeUtc());
        mine->setNeedsSync(true);
        QCoro::Task<ShootDaySync::Outcome> push = sync.pushDay(ctxViewer, mine->id());
        // On its way: the day is edited again.
        mine->setNote(QStringLiteral("第二次"));
        mine->setUpdatedAt(mine->updatedAt().addSecs(1));
        QCOMPARE(await(std::move(push)), ShootDaySync::Outcome::Refused);
        QVERIFY(viewerStatus.lastError().has_value());
        QVERIFY(mine->needsSync());
        QCOMPARE(mine->note(), std::optional<QString>(QStringLiteral("第二次")));
    }

    // A row that no client can read (written past the backend's checks,
    // here with the service key) is kept as it is locally and reported
    // once; the project's other days still come in.
    void unreadableRowIsKeptAndReportedOnce()
    {
        const QUuid project = QUuid::createUuid();
        createProject(project, QStringLiteral("坏行"));
        TestStore writer, reader;
        backend::SyncStatus writerStatus, readerStatus;
        ShootDaySync sync, readerSync;
        const auto ctxWriter = contextOf(m_owner, writer.get(), &writerStatus);
        const auto ctxReader = contextOf(m_owner, reader.get(), &readerStatus);
        Project *w = sharedProject(writer, project, QStringLiteral("坏行"));
        Project *r = sharedProject(reader, project, QStringLiteral("坏行"));
        ShootDay *good = newDay(writer, w, 1);
        ShootDay *spoiled = newDay(writer, w, 2);
        spoiled->setNote(QStringLiteral("坏之前"));
        QCOMPARE(await(sync.pushDay(ctxWriter, good->id())), ShootDaySync::Outcome::Sent);
        QCOMPARE(await(sync.pushDay(ctxWriter, spoiled->id())), ShootDaySync::Outcome::Sent);
        await(readerSync.pullDays(ctxReader, r));
        QVERIFY(ShootDaySync::findDay(reader.get(), spoiled->id()));

        QCOMPARE(servicePatch(QStringLiteral("shoot_days"), QStringLiteral("id=eq.") + lower(spoiled->id()),
                              {{"members", QJsonObject{{"not", "an array"}}}, {"note", "坏了"}}),
                 204);
        ShootDay *later = newDay(writer, w, 3);
        QCOMPARE(await(sync.pushDay(ctxWriter, later->id())), ShootDaySync::Outcome::Sent);

        await(readerSync.pullDays(ctxReader, r));
        QVERIFY(ShootDaySync::findDay(reader.get(), later->id()));
        QVERIFY(ShootDaySync::findDay(reader.get(), good->id()));
        ShootDay *kept = ShootDaySync::findDay(reader.get(), spoiled->id());
        QVERIFY(kept);
        QCOMPARE(kept->note(), std::optional<QString>(QStringLiteral("坏之前")));
        QVERIFY(readerStatus.lastError().has_value());
        QVERIFY2(readerStatus.lastError()->contains(QStringLiteral("拍摄日的数据无法读取")), qPrintable(*readerStatus.lastError()));
        {
            // The language chosen while it shows words it again.
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QVERIFY2(readerStatus.lastError() && !readerStatus.lastError()->contains(QStringLiteral("拍摄日")),
                     qPrintable(readerStatus.lastError().value_or(QString())));
        }
        QVERIFY(readerStatus.lastError()->contains(QStringLiteral("拍摄日的数据无法读取")));

        // Reported once: the next pull says nothing more about the same row.
        readerStatus.setLastError(std::nullopt);
        await(readerSync.pullDays(ctxReader, r));
        QVERIFY(!readerStatus.lastError().has_value());
        QVERIFY(ShootDaySync::findDay(reader.get(), spoiled->id()));
    }

    // A listing asked before a deletion and answered after it shows the day
    // as it was: it does not bring the deleted day back (on an open call
    // sheet, the day just deleted came back until a later pull). The day
    // went here, or another member deleted it and this machine's push of
    // it was refused.
    void listingAnsweredAfterADeletionDoesNotBringTheDayBack_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("deleted here") << false;
        QTest::newRow("deleted by another member") << true;
    }

    void listingAnsweredAfterADeletionDoesNotBringTheDayBack()
    {
        QFETCH(bool, elsewhere);
        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        auto *client = ownerThrough(relay);

        TestStore store, other;
        backend::SyncStatus status;
        ShootDaySync sync, otherSync;
        const auto direct = contextOf(m_owner, store.get(), &status);
        const auto otherCtx = contextOf(m_editor, other.get(), &status);
        cloudsync::SyncContext slow(store.get(), client, &status);
        Project *p = sharedProject(store, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(store, p, 31);
        const QUuid id = day->id();
        QCOMPARE(await(sync.pushDay(direct, id)), ShootDaySync::Outcome::Sent);

        relay.hold();
        QCoro::Task<> pull = sync.pullDays(slow, p);
        QTRY_VERIFY_WITH_TIMEOUT(relay.heldBytes() > 0, 30000); // listed, the day still in it
        if (elsewhere) {
            await(otherSync.pullDays(otherCtx, sharedProject(other, m_project, QStringLiteral("拍摄日同步"))));
            ShootDay *there = ShootDaySync::findDay(other.get(), id);
            QVERIFY(there);
            other->remove(there);
            (void)other->save();
            QCOMPARE(await(otherSync.deleteDay(otherCtx, id, m_project)), ShootDaySync::Outcome::Sent);
            day->setNote(QStringLiteral("还在写"));
            sync.markEdited(direct, day);
            QCOMPARE(await(sync.pushDay(direct, id)), ShootDaySync::Outcome::Refused);
        } else {
            store->remove(day);
            (void)store->save();
            QCOMPARE(await(sync.deleteDay(direct, id, m_project)), ShootDaySync::Outcome::Sent);
            QVERIFY(!sync.hasPendingDeletion(store.get(), id));
        }
        QVERIFY(serverDay(id).value("deleted").toBool());
        QVERIFY(!ShootDaySync::findDay(store.get(), id));
        relay.release();
        await(std::move(pull));
        QVERIFY(!ShootDaySync::findDay(store.get(), id));

        // The next listing knows of the deletion.
        await(sync.pullDays(direct, p));
        QVERIFY(!ShootDaySync::findDay(store.get(), id));
    }

    void offlineDeletionIsCarriedOutLater()
    {
        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        auto *client = ownerThrough(relay);

        TestStore store;
        backend::SyncStatus status;
        ShootDaySync sync;
        cloudsync::SyncContext ctx(store.get(), client, &status);
        Project *p = sharedProject(store, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(store, p, 4);
        const QUuid id = day->id();
        QCOMPARE(await(sync.pushDay(ctx, id)), ShootDaySync::Outcome::Sent);
        QVERIFY(!serverDay(id).value("deleted").toBool());

        relay.stop();
        store->remove(day);
        (void)store->save();
        QCOMPARE(await(sync.deleteDay(ctx, id, m_project)), ShootDaySync::Outcome::Failed);
        QVERIFY(sync.hasPendingDeletion(store.get(), id));
        QVERIFY(!status.lastError().has_value()); // a network failure is not reported
        // Kept across a restart of the application, and no pull brings the day back.
        store.reopen();
        p = store.project(m_project);
        QVERIFY(sync.hasPendingDeletion(store.get(), id));
        cloudsync::SyncContext again(store.get(), m_owner.client, &status);
        ShootDaySync other;
        // A pull over a working connection first sends the deletion.
        await(other.pullDays(again, p));
        QVERIFY(!other.hasPendingDeletion(store.get(), id));
        QVERIFY(serverDay(id).value("deleted").toBool());
        QVERIFY(!ShootDaySync::findDay(store.get(), id));
    }

    // A day deleted while a push of this user's own edit of it is on its
    // way is deleted: the deletion goes with what that push sent, not with
    // the day as it was before the edit (which the backend no longer holds).
    void dayDeletedWhileItsPushIsOnItsWayIsDeleted()
    {
        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        auto *client = ownerThrough(relay);

        TestStore store;
        backend::SyncStatus status;
        ShootDaySync sync;
        sync.setAutoPushDelay(std::chrono::minutes(10));
        const cloudsync::SyncContext ctx(store.get(), client, &status);
        Project *p = sharedProject(store, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(store, p, 42);
        const QUuid id = day->id();
        QCOMPARE(await(sync.pushDay(ctx, id)), ShootDaySync::Outcome::Sent);

        day->setNote(QStringLiteral("删之前改的"));
        sync.markEdited(ctx, day);
        relay.hold();
        QCoro::Task<ShootDaySync::Outcome> push = sync.pushDay(ctx, id);
        QTRY_VERIFY_WITH_TIMEOUT(relay.heldBytes() > 0, 30000); // the backend has the edit
        const QJsonObject base = day->syncBase();
        store->remove(day);
        (void)store->save();
        QCoro::Task<> deletion = sync.deleteRemotely(ctx, id, m_project, base);
        relay.release();
        QCOMPARE(await(std::move(push)), ShootDaySync::Outcome::Sent);
        await(std::move(deletion));
        QVERIFY(serverDay(id).value("deleted").toBool());
        QVERIFY(!ShootDaySync::findDay(store.get(), id));
        QVERIFY(!sync.hasPendingDeletion(store.get(), id));
        QVERIFY(!status.lastError().has_value());
    }

    // A deletes a day without having seen what B did to it since A last
    // took it: A was offline, or online without a pull in between. A day B
    // filled in is kept on the backend, comes back on A's machine with B's
    // content (at once when A was online) and A is told; a day B only moved
    // (it took the place of a day B deleted) is deleted.
    void deletionKeepsWhatAnotherMemberPutOnTheDay_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("filledIn");
        QTest::newRow("offline, filled in meanwhile") << true << true;
        QTest::newRow("offline, only moved meanwhile") << true << false;
        QTest::newRow("online, filled in since the last pull") << false << true;
    }

    void deletionKeepsWhatAnotherMemberPutOnTheDay()
    {
        QFETCH(bool, offline);
        QFETCH(bool, filledIn);
        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        auto *client = ownerThrough(relay);

        TestStore storeA, storeB;
        backend::SyncStatus statusA, statusB;
        ShootDaySync syncA, syncB;
        syncA.setAutoPushDelay(std::chrono::minutes(10));
        syncB.setAutoPushDelay(std::chrono::minutes(10));
        const cloudsync::SyncContext ctxA(storeA.get(), client, &statusA);
        const auto ctxB = contextOf(m_editor, storeB.get(), &statusB);
        Project *a = sharedProject(storeA, m_project, QStringLiteral("拍摄日同步"));
        Project *b = sharedProject(storeB, m_project, QStringLiteral("拍摄日同步"));
        ShootDay *day = newDay(storeA, a, 41);
        const QUuid id = day->id();
        day->setNote(QStringLiteral("甲建的"));
        QCOMPARE(await(syncA.pushDay(ctxA, id)), ShootDaySync::Outcome::Sent);
        await(syncB.pullDays(ctxB, b));
        ShootDay *dayB = ShootDaySync::findDay(storeB.get(), id);
        QVERIFY(dayB);

        const QDateTime call = QDateTime(QDate(2024, 6, 20), QTime(22, 30), Qt::UTC);
        const auto fillIn = [&] {
            if (filledIn) {
                dayB->setCallTime(call);
                dayB->setLocationName(QStringLiteral("老码头"));
                dayB->setSceneNames({QStringLiteral("12")});
                auto *gaffer = new ShootDayMember(QStringLiteral("乙"), QStringLiteral("灯光"), call, 1);
                gaffer->setDay(dayB);
                storeB->insert(gaffer);
            } else {
                dayB->setDayOrder(40);
            }
            syncB.markEdited(ctxB, dayB);
            await(syncB.pushPendingDays(ctxB, m_project));
            QVERIFY(!dayB->needsSync());
        };
        // A deletes the day as the call sheet does.
        const auto deleteOnA = [&] {
            const QJsonObject base = day->syncBase();
            storeA->remove(day);
            (void)storeA->save();
            await(syncA.deleteRemotely(ctxA, id, m_project, base));
        };

        if (offline) {
            relay.stop();
            deleteOnA();
            QVERIFY(syncA.hasPendingDeletion(storeA.get(), id));
            fillIn();
            // A is back after a restart; its next pull sends the deletion.
            storeA.reopen();
            a = storeA.project(m_project);
            ShootDaySync later;
            await(later.pullDays(contextOf(m_owner, storeA.get(), &statusA), a));
            QVERIFY(!later.hasPendingDeletion(storeA.get(), id));
        } else {
            fillIn();
            deleteOnA();
            QVERIFY(!syncA.hasPendingDeletion(storeA.get(), id));
        }
        QVERIFY(ShootDaySync::deletionBase(storeA.get(), id).isEmpty());

        const QJsonObject row = serverDay(id);
        const ShootDay *back = ShootDaySync::findDay(storeA.get(), id);
        if (!filledIn) {
            QVERIFY(row.value("deleted").toBool());
            QVERIFY(!back);
            QVERIFY(!statusA.lastError().has_value());
            return;
        }
        QVERIFY(!row.value("deleted").toBool());
        QCOMPARE(row.value("location_name").toString(), QStringLiteral("老码头"));
        QCOMPARE(row.value("members").toArray().size(), 1);
        QVERIFY(back);
        QVERIFY(!back->needsSync());
        QCOMPARE(back->note(), std::optional<QString>(QStringLiteral("甲建的")));
        QCOMPARE(back->callTime(), std::optional<QDateTime>(call));
        QCOMPARE(back->locationName(), std::optional<QString>(QStringLiteral("老码头")));
        QCOMPARE(back->sceneNames(), QStringList{QStringLiteral("12")});
        QCOMPARE(back->members().size(), 1);
        QCOMPARE(back->members().first()->name(), QStringLiteral("乙"));
        QCOMPARE(statusA.lastError().value_or(QString()),
                 QStringLiteral("拍摄日未能删除：其他成员在此期间修改了这个拍摄日，已为你保留。"));
    }

    // A deletes the second of three days, as the call sheet does (the third
    // moves up into its place), while B fills that day in: the day comes
    // back on A's machine at its own place, and the day after it one place
    // further, on the backend and on B's machine too. It came back sharing
    // its place with the day that had moved up.
    void refusedDeletionBringsTheDayBackAtItsOwnPlace_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("online") << false;
        QTest::newRow("offline") << true;
    }

    void refusedDeletionBringsTheDayBackAtItsOwnPlace()
    {
        QFETCH(bool, offline);
        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        auto *client = ownerThrough(relay);
        const QUuid projectId = QUuid::createUuid();
        createProject(projectId, QStringLiteral("三个拍摄日"), {{&m_editor, QStringLiteral("editor")}});

        TestStore storeA, storeB;
        backend::SyncStatus statusA, statusB;
        ShootDaySync syncA, syncB;
        syncA.setAutoPushDelay(std::chrono::minutes(10));
        syncB.setAutoPushDelay(std::chrono::minutes(10));
        const cloudsync::SyncContext ctxA(storeA.get(), client, &statusA);
        const auto ctxB = contextOf(m_editor, storeB.get(), &statusB);
        Project *a = sharedProject(storeA, projectId, QStringLiteral("三个拍摄日"));
        Project *b = sharedProject(storeB, projectId, QStringLiteral("三个拍摄日"));
        QList<QUuid> ids;
        for (int order : {1, 2, 3}) {
            ShootDay *d = newDay(storeA, a, order);
            ids.append(d->id());
            QCOMPARE(await(syncA.pushDay(ctxA, d->id())), ShootDaySync::Outcome::Sent);
        }
        await(syncB.pullDays(ctxB, b));
        QCOMPARE(daysInOrder(*b).size(), 3);

        const auto fillIn = [&] {
            ShootDay *dayB = ShootDaySync::findDay(storeB.get(), ids[1]);
            QVERIFY(dayB);
            dayB->setLocationName(QStringLiteral("老码头"));
            syncB.markEdited(ctxB, dayB);
            await(syncB.pushPendingDays(ctxB, projectId));
            QVERIFY(!dayB->needsSync());
        };
        // A deletes the second day as the call sheet does: the days after
        // it move up.
        const auto deleteOnA = [&] {
            ShootDay *day = ShootDaySync::findDay(storeA.get(), ids[1]);
            const QJsonObject base = day->syncBase();
            storeA->remove(day);
            (void)storeA->save();
            const QList<ShootDay *> remaining = daysInOrder(*a);
            for (qsizetype i = 0; i < remaining.size(); ++i) {
                if (remaining.at(i)->dayOrder() != int(i) + 1) {
                    remaining.at(i)->setDayOrder(int(i) + 1);
                    syncA.markEdited(ctxA, remaining.at(i));
                }
            }
            await(syncA.deleteRemotely(ctxA, ids[1], projectId, base));
        };
        if (offline) {
            relay.stop();
            deleteOnA();
            fillIn();
            storeA.reopen();
            a = storeA.project(projectId);
            ShootDaySync later;
            await(later.pullDays(contextOf(m_owner, storeA.get(), &statusA), a));
        } else {
            fillIn();
            deleteOnA();
        }
        QCOMPARE(statusA.lastError().value_or(QString()),
                 QStringLiteral("拍摄日未能删除：其他成员在此期间修改了这个拍摄日，已为你保留。"));

        const auto places = [&ids](const Project &project) {
            QList<int> out;
            for (const QUuid &id : ids) {
                const auto days = daysInOrder(project);
                const auto it = std::find_if(days.begin(), days.end(), [&id](const ShootDay *d) { return d->id() == id; });
                out.append(it == days.end() ? 0 : (*it)->dayOrder());
            }
            return out;
        };
        const QList<int> expected{1, 2, 3};
        QCOMPARE(places(*a), expected);
        QCOMPARE(daysInOrder(*a).at(1)->id(), ids[1]);
        for (const ShootDay *d : daysInOrder(*a))
            QVERIFY(!d->needsSync());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(serverDay(ids[i]).value("day_order").toInt(), expected[i]);
        await(syncB.pullDays(ctxB, b));
        QCOMPARE(places(*b), expected);
    }
};

QTEST_GUILESS_MAIN(TestShootDaySyncBackend)
#include "tst_shootdaysync_backend.moc"
