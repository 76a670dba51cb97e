// The realtime change listener on a live channel (KORVANA_TEST_NEEDS_BACKEND):
// catch-up on join and again after a re-join; a change to a full-refresh
// table reaches the owner as one full refresh; a team's member joining,
// changing role or leaving reaches the team's other members; a start while
// the last session's stop is still leaving gets a channel of its own; a
// member who loses a project or a team hears of it; a shot deleted here and
// restored by another member comes back here as soon as the restore arrives.

#include "SyncTestUtil.h"
#include "cloudsync/RealtimeSync.h"

#include <QTest>

using namespace cloudsync;
using namespace backend::client;
using namespace foundation;

using namespace backendtest;
using namespace synctest;

class TestRealtimeCatchUp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void catchUpAfterRejoin();
    void teamMemberChangesReachTheTeam();
    void startDuringStopGetsAChannel();
    void lostAccessIsHeard_data();
    void lostAccessIsHeard();
    void shotDeletedHereAndRestoredComesBack_data();
    void shotDeletedHereAndRestoredComesBack();
};

void TestRealtimeCatchUp::initTestCase()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
    QObject owner;
    BackendClient *client = makeClient(&owner);
    RealtimeTimings t;
    t.joinTimeoutMs = 30000;
    client->realtime()->setTimings(t);
    RealtimeChannel *probe = client->realtime()->channel(QStringLiteral("probe"));
    try {
        await(probe->subscribe());
    } catch (const BackendError &) {
        QSKIP("the backend serves no realtime channels yet");
    }
    await(probe->unsubscribe());
}

void TestRealtimeCatchUp::catchUpAfterRejoin()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    RealtimeTimings t;
    t.joinTimeoutMs = 30000;
    t.reconnectDelaysMs = {100};
    t.rejoinDelaysMs = {100};
    client->realtime()->setTimings(t);
    const BackendSession session = createUser(client, uniqueEmail("catchup"), QStringLiteral("secret-123"));

    RealtimeSync sync(client);
    sync.setQuietTimeMs(100);
    int catchUps = 0;
    QList<QPair<bool, QSet<QUuid>>> refreshes;
    await(sync.start([&] { ++catchUps; },
                     [&](bool full, const QSet<QUuid> &p) { refreshes.append({full, p}); }));
    QCOMPARE(sync.channel()->status(), RealtimeStatus::Subscribed);
    QTRY_COMPARE(catchUps, 1);
    refreshes.clear();

    client->realtime()->dropConnection();
    QTRY_COMPARE_WITH_TIMEOUT(catchUps, 2, 5000);
    refreshes.clear();

    const bool hasRest = rawRequest("GET", QUrl(api() + QStringLiteral("/rest/v1/profiles?limit=0")), anon().toUtf8()).status == 200;
    if (hasRest) {
        await(client->from(QStringLiteral("profiles"))
                  .update({{QStringLiteral("display_name"), QStringLiteral("Caught")}})
                  .eq(QStringLiteral("id"), session.user.id.toString(QUuid::WithoutBraces))
                  .execute());
        // The backend inspects changes in the order they came: with the
        // whole suite writing at once, this one can wait its turn for seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!refreshes.isEmpty(), 15000);
        QCOMPARE(refreshes.first().first, true);
    }
    await(sync.stop());
    QVERIFY(!sync.channel());
}

void TestRealtimeCatchUp::teamMemberChangesReachTheTeam()
{
    const bool hasRest = rawRequest("GET", QUrl(api() + QStringLiteral("/rest/v1/profiles?limit=0")), anon().toUtf8()).status == 200;
    if (!hasRest)
        QSKIP("the backend serves no tables yet");
    QObject owner;
    BackendClient *admin = makeClient(&owner);
    BackendClient *viewer = makeClient(&owner);
    BackendClient *joiner = makeClient(&owner);
    createUser(admin, uniqueEmail("teamrt-owner"), QStringLiteral("secret-123"));
    const BackendSession v = createUser(viewer, uniqueEmail("teamrt-member"), QStringLiteral("secret-123"));
    const BackendSession j = createUser(joiner, uniqueEmail("teamrt-joiner"), QStringLiteral("secret-123"));
    const QString team = await(admin->rpc(QStringLiteral("create_team"),
                                          {{QStringLiteral("p_name"), QStringLiteral("Realtime crew")},
                                           {QStringLiteral("p_default_permission"), QStringLiteral("viewer")}}))
                             .toString();
    QVERIFY(!team.isEmpty());
    auto member = [&team](const BackendSession &s, const char *role) {
        return QJsonObject{{QStringLiteral("p_team_id"), team},
                           {QStringLiteral("p_user_id"), s.user.id.toString(QUuid::WithoutBraces)},
                           {QStringLiteral("p_role_label"), QStringLiteral("other")},
                           {QStringLiteral("p_team_role"), QString::fromLatin1(role)}};
    };
    await(admin->rpc(QStringLiteral("add_team_member"), member(v, "member")));

    // The member's listener, with the team's member list open elsewhere.
    RealtimeSync sync(viewer);
    sync.setQuietTimeMs(100);
    int catchUps = 0;
    QList<bool> refreshes;
    await(sync.start([&] { ++catchUps; }, [&](bool full, const QSet<QUuid> &) { refreshes.append(full); }));
    QTRY_COMPARE(catchUps, 1);

    const QList<std::pair<QString, QJsonObject>> steps{
        {QStringLiteral("add_team_member"), member(j, "member")},
        {QStringLiteral("update_team_member"), member(j, "admin")},
        {QStringLiteral("remove_team_member"),
         {{QStringLiteral("p_team_id"), team}, {QStringLiteral("p_user_id"), j.user.id.toString(QUuid::WithoutBraces)}}}};
    for (const auto &[procedure, args] : steps) {
        refreshes.clear();
        await(admin->rpc(procedure, args));
        // The backend inspects changes in the order they came (see above).
        QTRY_VERIFY2_WITH_TIMEOUT(!refreshes.isEmpty(), qPrintable(procedure), 15000);
        QCOMPARE(refreshes.first(), true);
    }
    await(sync.stop());
}

// Signed out and in again while the leave of the first session's channel is
// still on its way: the new session is listened to, with its own callbacks.
void TestRealtimeCatchUp::startDuringStopGetsAChannel()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    RealtimeTimings t;
    t.joinTimeoutMs = 30000;
    client->realtime()->setTimings(t);
    createUser(client, uniqueEmail("restart"), QStringLiteral("secret-123"));

    RealtimeSync sync(client);
    int firstCatchUps = 0, secondCatchUps = 0;
    await(sync.start([&] { ++firstCatchUps; }, [](bool, const QSet<QUuid> &) {}));
    QTRY_COMPARE(firstCatchUps, 1);

    bool stopped = false;
    [](RealtimeSync *s, bool *done) -> QCoro::Task<> {
        co_await s->stop();
        *done = true;
    }(&sync, &stopped);
    QVERIFY(!stopped); // the leave is on its way
    await(sync.start([&] { ++secondCatchUps; }, [](bool, const QSet<QUuid> &) {}));
    QVERIFY(stopped);
    QVERIFY(sync.channel());
    QCOMPARE(sync.channel()->status(), RealtimeStatus::Subscribed);
    QTRY_COMPARE(secondCatchUps, 1);
    QCOMPARE(firstCatchUps, 1);
    await(sync.stop());
    QVERIFY(!sync.channel());
}

// A member who loses a project - taken out of it, out of the team it is
// shared with, or the project turned private - hears of it at once: the
// rows that changed are no longer theirs to read, yet their listener asks
// for a full refresh (which drops the project), instead of showing it until
// some later refresh.
void TestRealtimeCatchUp::lostAccessIsHeard_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("removed from the project") << QStringLiteral("member");
    QTest::newRow("removed from the team") << QStringLiteral("team");
    QTest::newRow("project made private") << QStringLiteral("private");
    QTest::newRow("project taken out of the team") << QStringLiteral("unteam");
}

void TestRealtimeCatchUp::lostAccessIsHeard()
{
    QFETCH(QString, how);
    const bool hasRest = rawRequest("GET", QUrl(api() + QStringLiteral("/rest/v1/profiles?limit=0")), anon().toUtf8()).status == 200;
    if (!hasRest)
        QSKIP("the backend serves no tables yet");
    QObject owner;
    BackendClient *admin = makeClient(&owner);
    BackendClient *member = makeClient(&owner);
    createUser(admin, uniqueEmail("lost-owner"), QStringLiteral("secret-123"));
    const BackendSession m = createUser(member, uniqueEmail("lost-member"), QStringLiteral("secret-123"));
    const QString uid = m.user.id.toString(QUuid::WithoutBraces);
    const QString project = QUuid::createUuid().toString(QUuid::WithoutBraces);
    await(admin->rpc(QStringLiteral("upsert_project"),
                     {{QStringLiteral("p_id"), project}, {QStringLiteral("p_name"), QStringLiteral("Lost")},
                      {QStringLiteral("p_type"), QStringLiteral("mv")}, {QStringLiteral("p_orientation"), QStringLiteral("landscape")}}));
    QString team;
    if (how == QLatin1String("member")) {
        await(admin->rpc(QStringLiteral("add_project_member"),
                         {{QStringLiteral("p_project_id"), project}, {QStringLiteral("p_user_id"), uid},
                          {QStringLiteral("p_role_label"), QStringLiteral("other")},
                          {QStringLiteral("p_permission"), QStringLiteral("editor")}}));
    } else {
        team = await(admin->rpc(QStringLiteral("create_team"),
                                {{QStringLiteral("p_name"), QStringLiteral("Lost crew")},
                                 {QStringLiteral("p_default_permission"), QStringLiteral("viewer")}}))
                   .toString();
        await(admin->rpc(QStringLiteral("add_team_member"),
                         {{QStringLiteral("p_team_id"), team}, {QStringLiteral("p_user_id"), uid},
                          {QStringLiteral("p_role_label"), QStringLiteral("other")},
                          {QStringLiteral("p_team_role"), QStringLiteral("member")}}));
        await(admin->rpc(QStringLiteral("set_project_team"),
                         {{QStringLiteral("p_project_id"), project}, {QStringLiteral("p_team_id"), team},
                          {QStringLiteral("p_visibility"), QStringLiteral("team")}}));
    }
    const auto listed = [member, &project] {
        const QJsonArray rows = await(member->rpc(QStringLiteral("my_projects"), {})).toArray();
        for (const QJsonValue &r : rows)
            if (r.toObject().value(QStringLiteral("id")).toString() == project)
                return true;
        return false;
    };
    QVERIFY(listed());

    RealtimeSync sync(member);
    sync.setQuietTimeMs(100);
    int catchUps = 0;
    QList<bool> refreshes;
    await(sync.start([&] { ++catchUps; }, [&](bool full, const QSet<QUuid> &) { refreshes.append(full); }));
    QTRY_COMPARE(catchUps, 1);
    refreshes.clear();

    if (how == QLatin1String("member")) {
        const QJsonArray rows = await(admin->from(QStringLiteral("memberships"))
                                          .select(QStringLiteral("id"))
                                          .eq(QStringLiteral("project_id"), project)
                                          .eq(QStringLiteral("user_id"), uid)
                                          .execute())
                                    .toArray();
        QCOMPARE(rows.size(), 1);
        await(admin->rpc(QStringLiteral("remove_project_member"),
                         {{QStringLiteral("p_membership_id"), rows.at(0).toObject().value(QStringLiteral("id")).toString()}}));
    } else if (how == QLatin1String("team")) {
        await(admin->rpc(QStringLiteral("remove_team_member"),
                         {{QStringLiteral("p_team_id"), team}, {QStringLiteral("p_user_id"), uid}}));
    } else if (how == QLatin1String("private")) {
        await(admin->rpc(QStringLiteral("set_project_team"),
                         {{QStringLiteral("p_project_id"), project}, {QStringLiteral("p_team_id"), team},
                          {QStringLiteral("p_visibility"), QStringLiteral("private")},
                          {QStringLiteral("p_visibility_only"), true}}));
    } else {
        await(admin->rpc(QStringLiteral("set_project_team"), {{QStringLiteral("p_project_id"), project}}));
    }
    QVERIFY(!listed());
    // The backend inspects changes in the order they came (see above).
    QTRY_VERIFY_WITH_TIMEOUT(!refreshes.isEmpty(), 15000);
    QVERIFY(refreshes.contains(true));
    await(sync.stop());
}

void TestRealtimeCatchUp::shotDeletedHereAndRestoredComesBack_data()
{
    QTest::addColumn<bool>("sentAgain");
    QTest::addColumn<bool>("answerLost");
    QTest::newRow("sent again unchanged, then deleted") << true << false;
    QTest::newRow("deleted, its answer lost") << false << true;
}

// A shot this client deleted is restored by another member from the
// activity feed: it is back here as soon as the restore arrives, also when
// the deletion's answer never came (its record here waits for the backend),
// and the next sweep leaves it on the backend. A write of this client that
// had no echo of its own is no reason to drop the restore either.
void TestRealtimeCatchUp::shotDeletedHereAndRestoredComesBack()
{
    QFETCH(bool, sentAgain);
    QFETCH(bool, answerLost);
    const bool hasRest = rawRequest("GET", QUrl(api() + QStringLiteral("/rest/v1/profiles?limit=0")), anon().toUtf8()).status == 200;
    if (!hasRest)
        QSKIP("the backend serves no tables yet");
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("restore-here");
    Client b;
    b.signUp("restore-there");
    const QUuid projectId = a.createRemoteProject();
    Project *project = a.addLocalProject(projectId, a.userId());
    a.addMember(projectId, b, QStringLiteral("editor"));
    Shot *shot = a.addLocalShot(project, 1, QStringLiteral("01"), QStringLiteral("原来的画面"));
    const QUuid shotId = shot->remoteId();
    QVERIFY(await(a.sync->push(shot, a.store.get())));

    RealtimeTimings t;
    t.joinTimeoutMs = 5000;
    a.backend->realtime()->setTimings(t);
    RealtimeSync listener(a.backend.get());
    listener.setQuietTimeMs(100);
    listener.setEchoTest([&a](const QString &table, const QJsonObject &row) { return a.sync->isOwnEcho(table, row); });
    listener.setRowProject([&a](const QString &table, const QJsonObject &row) {
        return RealtimeSync::storedRowProject(a.store.get(), table, row);
    });
    int joins = 0;
    await(listener.start([&] { ++joins; },
                         [&](bool full, const QSet<QUuid> &projects) {
                             if (full || projects.contains(projectId))
                                 a.sync->pull(project, a.store.get(), false);
                         }));
    QTRY_VERIFY_WITH_TIMEOUT(joins > 0, 30000); // a loaded machine may need a second join

    shot->setContent(QStringLiteral("删除前改的画面"));
    await(a.sync->saveEditAndPush(shot, a.store.get()));
    QVERIFY(!shot->needsSync());
    if (sentAgain)
        QVERIFY(await(a.sync->push(shot, a.store.get())));
    a.store->remove(shot);
    QVERIFY(!a.store->save());
    if (answerLost)
        relay.loseAnswer(QStringLiteral("/rpc/delete_shot"));
    await(a.sync->deleteShot(a.store.get(), shotId, projectId));
    relay.loseAnswer(QString());
    QVERIFY(serverShot(shotId).isEmpty());

    const QJsonArray events = await(b.backend->from(QStringLiteral("activity_events"))
                                        .select(QStringLiteral("id"))
                                        .eq(QStringLiteral("kind"), QStringLiteral("shot.deleted"))
                                        .eq(QStringLiteral("entity_id"), lower(shotId))
                                        .execute())
                                  .toArray();
    QCOMPARE(events.size(), 1);
    QVERIFY(await(b.sync->restoreShot(QUuid::fromString(events.at(0).toObject().value("id").toString()))));
    QElapsedTimer waited;
    waited.start();
    QTRY_VERIFY_WITH_TIMEOUT(a.shot(shotId) && a.shot(shotId)->isLive(), 20000);
    qInfo("back after %lld ms", waited.elapsed());
    QCOMPARE(a.shot(shotId)->content(), QStringLiteral("删除前改的画面"));
    // The next sweep leaves the restored shot on the backend.
    await(a.sync->pushPending(a.store.get()));
    QVERIFY(!serverShot(shotId).isEmpty());
    await(listener.stop());
}

QTEST_GUILESS_MAIN(TestRealtimeCatchUp)
#include "tst_realtimecatchup.moc"
