// The shot sync under the faults that lose or bring back data, against the
// local backend (KORVANA_TEST_NEEDS_BACKEND): rows a client cannot read,
// two people editing one shot, deletions and edits that cross, pushes when
// the backend comes back, and reference-image uploads that are retried.

#include "support/ManualDelays.h"
#include "SyncTestUtil.h"
#include "support/InterfaceLanguage.h"

#include "model/ReferenceImages.h"
#include "model/ShotTake.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSignalSpy>
#include <QTest>

using namespace synctest;
using namespace cloudsync;

namespace {

// The rows of a test run once by each way of pulling (its column: catchUp).
void pullKinds()
{
    QTest::addColumn<bool>("catchUp");
    QTest::newRow("project pull") << false;
    QTest::newRow("catch-up") << true;
}

// Pulls a project's shots by the project pull, or by the catch-up of all.
void pullShots(Client &c, Project *p, bool catchUp)
{
    if (catchUp)
        await(c.sync->catchUp({p}, c.store.get(), false));
    else
        await(c.sync->pull(p, c.store.get(), false));
}

// A project of `owner` with one pushed shot, shared with `other` as an
// editor; both stores hold the project and the shot.
struct Shared
{
    QUuid projectId;
    QUuid shotId;
    Project *ownerProject = nullptr;
    Project *otherProject = nullptr;
};

Shared shareOneShot(Client &owner, Client &other)
{
    Shared s;
    s.projectId = owner.createRemoteProject();
    owner.addMember(s.projectId, other, QStringLiteral("editor"));
    s.ownerProject = owner.addLocalProject(s.projectId, owner.userId());
    Shot *shot = owner.addLocalShot(s.ownerProject, 1, QStringLiteral("01"), QStringLiteral("原来的画面"));
    shot->setNote(QStringLiteral("原来的备注"));
    shot->setDialogue(QStringLiteral("原来的台词"));
    s.shotId = shot->remoteId();
    if (!await(owner.sync->push(shot, owner.store.get())))
        qWarning("the first push failed");
    s.otherProject = other.addLocalProject(s.projectId, owner.userId());
    await(other.sync->pull(s.otherProject, other.store.get(), false));
    return s;
}

// An edit of one field through the application's own save and push.
void editAndPush(Client &c, const QUuid &shotId, const std::function<void(Shot *)> &edit)
{
    Shot *shot = c.shot(shotId);
    edit(shot);
    await(c.sync->saveEditAndPush(shot, c.store.get()));
}

// Removes shots locally as the application's delete does, and deletes them
// on the backend (the records are saved with the removal first).
void deleteLocally(Client &c, const QList<QUuid> &ids, const QUuid &projectId)
{
    for (const QUuid &id : ids)
        c.store->remove(c.shot(id));
    ShotSync::noteDeletions(c.store.get(), ids, projectId);
    QVERIFY(!c.store->save());
    for (const QUuid &id : ids)
        await(c.sync->deleteShot(c.store.get(), id, projectId));
}

// The names of the objects stored for one shot's reference images.
QStringList storedImages(const QUuid &projectId, const QUuid &shotId)
{
    shottest::Backend b;
    b.open();
    const auto r = b.callJson("POST", QStringLiteral("/storage/v1/object/list/shot-reference-images"),
                              QJsonObject{{"prefix", lower(projectId) + u'/' + lower(shotId) + u'/'}, {"limit", 100}},
                              b.serviceKey());
    QStringList names;
    for (const QJsonValue &v : r.array)
        names.append(v.toObject().value("name").toString());
    return names;
}

QString lastNotice(const Client &c)
{
    return c.status.lastNotice().value_or(QString());
}

} // namespace

class TestShotSyncSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unreadableRowIsUnknownNotGone_data();
    void unreadableRowIsUnknownNotGone();
    void editsOfOneShotDoNotRevertEachOther();
    void offlineDeletionOverAnEditIsTold();
    void editOverADeletionIsTold();
    void statusOverADeletionBringsTheShotBack_data();
    void statusOverADeletionBringsTheShotBack();
    void refusedDeletionBringsTheShotBack();
    void retryScheduleMakesThreeAttempts();
    void failureOnALaterPageMergesNothing_data();
    void failureOnALaterPageMergesNothing();
    void refreshedShotsAreInTheFileAsInTheStore_data();
    void refreshedShotsAreInTheFileAsInTheStore();
    void restoreReports();
    void interruptedUploadsLeaveNothingBehind();
    void sharedImageOutlivesTheOthersCleanUp();
    void pagesAskedForAreThePagesThereAre_data();
    void pagesAskedForAreThePagesThereAre();
    void shotThatAppearsDuringAListingIsNotDoubled_data();
    void shotThatAppearsDuringAListingIsNotDoubled();
    void rowFoundUnchangedIsWeighedAgainWhenItsShotChanged();
    void anothersChangeInASkippedRowShowsOnceSettled_data();
    void anothersChangeInASkippedRowShowsOnceSettled();
    void storeClosedDuringAListing_data();
    void storeClosedDuringAListing();
};

void TestShotSyncSafety::initTestCase()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
}

void TestShotSyncSafety::unreadableRowIsUnknownNotGone_data()
{
    pullKinds();
}

// A row the client cannot decode in the first page of 600: paging goes on
// by the number of rows sent, the shot of that row keeps its local state
// (and its local-only take), and the sync status says so once.
void TestShotSyncSafety::unreadableRowIsUnknownNotGone()
{
    QFETCH(bool, catchUp);
    Client a;
    a.signUp("unreadable");
    const QUuid pid = a.createRemoteProject();
    const QList<QUuid> ids = a.insertRemoteShots(pid, 600);
    Project *p = a.addLocalProject(pid, a.userId());
    pullShots(a, p, catchUp);
    QCOMPARE(p->liveShots().size(), 600);

    Shot *tenth = a.shot(ids.at(9));
    QVERIFY(tenth);
    auto *take = new model::ShotTake(1, QStringLiteral("good"), QStringLiteral("只在本机"), true,
                                     QDateTime::currentDateTimeUtc());
    take->setShot(tenth);
    QVERIFY(!a.store->save());

    // Another writer leaves a value no client can read in the tenth row.
    QCOMPARE(serviceWriteShot(ids.at(9), QJsonObject{{"custom_fields", QJsonObject{{"c1", 5}}}}), 204);
    QCOMPARE(serviceWriteShot(ids.at(599), QJsonObject{{"content", QStringLiteral("最后一个改了")}}), 204);
    pullShots(a, p, catchUp);
    QCOMPARE(p->liveShots().size(), 600);
    QVERIFY(tenth->isLive());
    QCOMPARE(tenth->takes().size(), 1);
    QCOMPARE(a.shot(ids.at(599))->content(), QStringLiteral("最后一个改了")); // the second page was read
    QCOMPARE(a.status.lastError().value_or(QString()), QStringLiteral("镜头 10 的数据无法读取，本机保留原样"));
    {
        // Worded again in the language chosen while it shows.
        testsupport::InterfaceLanguage english(QStringLiteral("en"));
        QVERIFY2(!a.status.lastError().value_or(QString()).contains(QStringLiteral("无法读取")),
                 qPrintable(a.status.lastError().value_or(QString())));
    }

    // Reported once: the next pull says nothing new.
    a.status.setLastError(std::nullopt);
    pullShots(a, p, catchUp);
    QVERIFY(!a.status.lastError());
    QVERIFY(tenth->isLive());

    // A fresh client of the same account gets the 599 rows it can read.
    Client b;
    b.signIn(a.email, a.password);
    Project *pb = b.addLocalProject(pid, b.userId());
    pullShots(b, pb, catchUp);
    QCOMPARE(pb->liveShots().size(), 599);
    QVERIFY(b.shot(ids.at(599)));
}

// Two people editing one shot: an edit of one field never reverts another
// field that the other changed (online, at once, and offline), nor a status
// set through set_shot_status; of one field the later write wins, and each
// client ends up holding both edits.
void TestShotSyncSafety::editsOfOneShotDoNotRevertEachOther()
{
    Relay relay{QUrl(api())};
    Client a;
    a.signUp("fields-a");
    Client b(relay.url());
    b.signUp("fields-b");
    const Shared s = shareOneShot(a, b);
    QVERIFY(b.shot(s.shotId));
    auto row = [&s] { return serverShot(s.shotId); };
    auto pullBoth = [&] {
        await(a.sync->pull(s.ownerProject, a.store.get(), false));
        await(b.sync->pull(s.otherProject, b.store.get(), false));
    };

    // At once: A the content, B the note.
    Shot *sa = a.shot(s.shotId);
    Shot *sb = b.shot(s.shotId);
    sa->setContent(QStringLiteral("A 的画面"));
    sb->setNote(QStringLiteral("B 的备注"));
    auto pa = a.sync->saveEditAndPush(sa, a.store.get());
    auto pb = b.sync->saveEditAndPush(sb, b.store.get());
    await(std::move(pa));
    await(std::move(pb));
    QCOMPARE(row().value("content").toString(), QStringLiteral("A 的画面"));
    QCOMPARE(row().value("note").toString(), QStringLiteral("B 的备注"));
    QCOMPARE(row().value("dialogue").toString(), QStringLiteral("原来的台词"));
    pullBoth();
    for (Client *c : {&a, &b}) {
        QCOMPARE(c->shot(s.shotId)->content(), QStringLiteral("A 的画面"));
        QCOMPARE(c->shot(s.shotId)->note(), std::optional<QString>(QStringLiteral("B 的备注")));
        QVERIFY(!c->shot(s.shotId)->hasSyncBase());
    }

    // A status set through set_shot_status survives A's edit of another
    // field made without knowing of it.
    sb = b.shot(s.shotId);
    sb->setStatus(model::ShotStatus::shot);
    await(b.sync->saveStatusAndPush(sb, b.store.get()));
    QCOMPARE(row().value("status").toString(), QStringLiteral("shot"));
    editAndPush(a, s.shotId, [](Shot *shot) { shot->setDialogue(QStringLiteral("A 改的台词")); });
    QCOMPARE(row().value("status").toString(), QStringLiteral("shot"));
    QCOMPARE(row().value("dialogue").toString(), QStringLiteral("A 改的台词"));

    // B offline types a note while A changes the content and the status:
    // B's note arrives later and reverts neither.
    relay.setDown(true);
    editAndPush(b, s.shotId, [](Shot *shot) { shot->setNote(QStringLiteral("B 离线写的")); });
    QVERIFY(b.shot(s.shotId)->needsSync());
    editAndPush(a, s.shotId, [](Shot *shot) { shot->setContent(QStringLiteral("A 的新画面")); });
    sa = a.shot(s.shotId);
    sa->setStatus(model::ShotStatus::reshoot);
    await(a.sync->saveStatusAndPush(sa, a.store.get()));
    relay.setDown(false);
    await(b.sync->pushPending(b.store.get()));
    QVERIFY(!b.shot(s.shotId)->needsSync());
    QCOMPARE(row().value("note").toString(), QStringLiteral("B 离线写的"));
    QCOMPARE(row().value("content").toString(), QStringLiteral("A 的新画面"));
    QCOMPARE(row().value("status").toString(), QStringLiteral("reshoot"));
    pullBoth();
    for (Client *c : {&a, &b}) {
        Shot *shot = c->shot(s.shotId);
        QCOMPARE(shot->content(), QStringLiteral("A 的新画面"));
        QCOMPARE(shot->note(), std::optional<QString>(QStringLiteral("B 离线写的")));
        QCOMPARE(shot->status(), model::ShotStatus::reshoot);
        QCOMPARE(shot->dialogue(), std::optional<QString>(QStringLiteral("A 改的台词")));
    }

    // One custom value each.
    editAndPush(a, s.shotId, [](Shot *shot) { shot->setCustomFields({{QStringLiteral("c1"), QStringLiteral("甲")}}); });
    editAndPush(b, s.shotId, [](Shot *shot) { shot->setCustomFields({{QStringLiteral("c2"), QStringLiteral("乙")}}); });
    QCOMPARE(row().value("custom_fields").toObject(), (QJsonObject{{"c1", "甲"}, {"c2", "乙"}}));

    // The same field: the later write wins, everywhere.
    editAndPush(a, s.shotId, [](Shot *shot) { shot->setNote(QStringLiteral("A 先写")); });
    editAndPush(b, s.shotId, [](Shot *shot) { shot->setNote(QStringLiteral("B 后写")); });
    pullBoth();
    for (Client *c : {&a, &b})
        QCOMPARE(c->shot(s.shotId)->note(), std::optional<QString>(QStringLiteral("B 后写")));
    QCOMPARE(a.shot(s.shotId)->customFields().value(QStringLiteral("c2")), QStringLiteral("乙"));
}

// A deletes offline, B edits the shot online, A comes back: the deletion
// stands, B is told (naming the shot) and can restore it from the activity.
void TestShotSyncSafety::offlineDeletionOverAnEditIsTold()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("cross-a");
    Client b;
    b.signUp("cross-b");
    const Shared s = shareOneShot(a, b);

    relay.setDown(true);
    deleteLocally(a, {s.shotId}, s.projectId);
    QCOMPARE(a.store->pendingDeletions(QStringLiteral("shot")).size(), 1);
    editAndPush(b, s.shotId, [](Shot *shot) { shot->setNote(QStringLiteral("B 后来写的")); });
    QCOMPARE(serverShot(s.shotId).value("note").toString(), QStringLiteral("B 后来写的"));

    relay.setDown(false);
    await(a.sync->pushPending(a.store.get()));
    QVERIFY(serverShot(s.shotId).isEmpty());
    QVERIFY(a.store->pendingDeletions(QStringLiteral("shot")).isEmpty());
    QVERIFY(lastNotice(a).isEmpty());

    await(b.sync->pull(s.otherProject, b.store.get(), false));
    QVERIFY(!b.shot(s.shotId));
    QCOMPARE(lastNotice(b), QStringLiteral("镜头 01 已被他人删除，你之后的修改没有保留；可在项目动态中恢复"));
    {
        // The notice speaks a language chosen while it shows.
        testsupport::InterfaceLanguage english(QStringLiteral("en"));
        QCOMPARE(lastNotice(b), QStringLiteral("Shot 01 was deleted by someone else and your later changes were not "
                                               "kept; you can restore it from the project's activity"));
    }
    QCOMPARE(lastNotice(b), QStringLiteral("镜头 01 已被他人删除，你之后的修改没有保留；可在项目动态中恢复"));

    // Restorable, with B's edit, from the deletion's activity event.
    const QJsonArray events = await(b.backend->from(QStringLiteral("activity_events"))
                                        .select(QStringLiteral("id"))
                                        .eq(QStringLiteral("kind"), QStringLiteral("shot.deleted"))
                                        .eq(QStringLiteral("entity_id"), lower(s.shotId))
                                        .execute())
                                  .toArray();
    QCOMPARE(events.size(), 1);
    await(b.sync->restoreShot(QUuid::fromString(events.at(0).toObject().value("id").toString())));
    await(b.sync->pull(s.otherProject, b.store.get(), false));
    QVERIFY(b.shot(s.shotId));
    QCOMPARE(b.shot(s.shotId)->note(), std::optional<QString>(QStringLiteral("B 后来写的")));
}

// A deletes two shots online while B had edited them offline: B's edits
// bring them back, and A is told once, naming both.
void TestShotSyncSafety::editOverADeletionIsTold()
{
    Relay relay{QUrl(api())};
    Client a;
    a.signUp("back-a");
    Client b(relay.url());
    b.signUp("back-b");
    const Shared s = shareOneShot(a, b);
    Shot *second = a.addLocalShot(s.ownerProject, 2, QStringLiteral("02"));
    const QUuid secondId = second->remoteId();
    QVERIFY(await(a.sync->push(second, a.store.get())));
    await(b.sync->pull(s.otherProject, b.store.get(), false));
    QVERIFY(b.shot(secondId));

    relay.setDown(true);
    editAndPush(b, s.shotId, [](Shot *shot) { shot->setNote(QStringLiteral("B 离线改的")); });
    editAndPush(b, secondId, [](Shot *shot) { shot->setContent(QStringLiteral("B 离线改的")); });
    deleteLocally(a, {s.shotId, secondId}, s.projectId);
    QVERIFY(serverShot(s.shotId).isEmpty() && serverShot(secondId).isEmpty());

    relay.setDown(false);
    await(b.sync->pushPending(b.store.get()));
    QCOMPARE(serverShot(s.shotId).value("note").toString(), QStringLiteral("B 离线改的"));
    QVERIFY(!serverShot(secondId).isEmpty());

    await(a.sync->pull(s.ownerProject, a.store.get(), false));
    QVERIFY(a.shot(s.shotId) && a.shot(secondId));
    QCOMPARE(lastNotice(a), QStringLiteral("镜头 01、02 在你删除后，因他人的修改又回来了"));
    {
        // The notice speaks a language chosen while it shows.
        testsupport::InterfaceLanguage english(QStringLiteral("en"));
        QCOMPARE(lastNotice(a),
                 QStringLiteral("Shot 01, 02 came back after you deleted it, because someone else edited it"));
    }
    // Told once: the next pass has nothing to say.
    a.status.postNotice(QString());
    await(a.sync->pull(s.ownerProject, a.store.get(), false));
    QCOMPARE(lastNotice(a), QString());
}

// Statuses changed here while the backend was away, of shots someone else
// deleted meanwhile, bring the shots back with those statuses, as any other
// edit over a deletion does; the one who deleted them is told.
void TestShotSyncSafety::statusOverADeletionBringsTheShotBack_data()
{
    QTest::addColumn<bool>("batch");
    QTest::newRow("sweep") << false;
    QTest::newRow("one call") << true;
}

void TestShotSyncSafety::statusOverADeletionBringsTheShotBack()
{
    QFETCH(bool, batch);
    Relay relay{QUrl(api())};
    Client a;
    a.signUp("status-back-a");
    Client b(relay.url());
    b.signUp("status-back-b");
    const Shared s = shareOneShot(a, b);
    Shot *second = a.addLocalShot(s.ownerProject, 2, QStringLiteral("02"));
    const QUuid secondId = second->remoteId();
    QVERIFY(await(a.sync->push(second, a.store.get())));
    await(b.sync->pull(s.otherProject, b.store.get(), false));

    relay.setDown(true);
    const QList<QPointer<Shot>> shots{b.shot(s.shotId), b.shot(secondId)};
    for (Shot *shot : shots) {
        QVERIFY(shot);
        shot->setStatus(model::ShotStatus::shot);
        await(b.sync->saveStatusAndPush(shot, b.store.get()));
        QVERIFY(shot->hasUnsyncedChanges());
    }
    deleteLocally(a, {s.shotId, secondId}, s.projectId);
    QVERIFY(serverShot(s.shotId).isEmpty() && serverShot(secondId).isEmpty());

    relay.setDown(false);
    if (batch)
        await(b.sync->pushMany(shots, b.store.get()));
    else
        await(b.sync->pushPending(b.store.get()));
    for (const QPointer<Shot> &shot : shots) {
        QVERIFY(shot && shot->isLive());
        QVERIFY(!shot->hasUnsyncedChanges());
        const QJsonObject row = serverShot(shot->remoteId());
        QCOMPARE(row.value("status").toString(), QStringLiteral("shot"));
        QCOMPARE(row.value("shot_number").toString(), shot->shotNumber());
    }

    await(a.sync->pull(s.ownerProject, a.store.get(), false));
    QVERIFY(a.shot(s.shotId) && a.shot(secondId));
    QCOMPARE(a.shot(secondId)->status(), model::ShotStatus(model::ShotStatus::shot));
    QCOMPARE(lastNotice(a), QStringLiteral("镜头 01、02 在你删除后，因他人的修改又回来了"));
}

// A deletion the backend refuses (a member who may only change the status)
// is not kept and not repeated: the shot comes back, and the reason is said.
void TestShotSyncSafety::refusedDeletionBringsTheShotBack()
{
    Client a;
    a.signUp("refuse-a");
    Client b;
    b.signUp("refuse-b");
    const QUuid pid = a.createRemoteProject();
    a.addMember(pid, b, QStringLiteral("status"));
    const QList<QUuid> ids = a.insertRemoteShots(pid, 3);
    Project *pb = b.addLocalProject(pid, a.userId());
    await(b.sync->pull(pb, b.store.get(), false));
    QCOMPARE(pb->liveShots().size(), 3);

    deleteLocally(b, {ids.at(1)}, pid);
    QVERIFY(b.status.lastError().value_or(QString()).startsWith(QStringLiteral("镜头删除失败：")));
    QVERIFY(b.store->pendingDeletions(QStringLiteral("shot")).isEmpty());
    QVERIFY(b.shot(ids.at(1)) && b.shot(ids.at(1))->isLive());
    QCOMPARE(pb->liveShots().size(), 3);
    QVERIFY(!serverShot(ids.at(1)).isEmpty());

    // Nothing left to repeat.
    b.status.setLastError(std::nullopt);
    await(b.sync->pushPending(b.store.get()));
    QVERIFY(!b.status.lastError());
}

// A push that keeps failing makes three attempts, attempt x the retry delay
// apart (1.2 s, 2.4 s in the application), then reports with the shot's
// number; the shot stays marked.
void TestShotSyncSafety::retryScheduleMakesThreeAttempts()
{
    Relay relay{QUrl(api())};
    Client a;
    a.signUp("retry-a");
    QCOMPARE(ShotSync(a.backend.get(), &a.status).retryDelay(), std::chrono::milliseconds(1200));
    Client b(relay.url());
    b.signUp("retry-b");
    const QUuid pid = a.createRemoteProject();
    a.addMember(pid, b, QStringLiteral("status")); // may not write shots: every attempt is refused
    const QList<QUuid> ids = a.insertRemoteShots(pid, 1);
    Project *p = b.addLocalProject(pid, a.userId());
    await(b.sync->pull(p, b.store.get(), false));
    relay.requests.clear();
    const auto attempts = [&relay] {
        int n = 0;
        for (const QString &r : std::as_const(relay.requests))
            n += r.contains(QLatin1String("rpc/upsert_shot")) ? 1 : 0;
        return n;
    };

    // The pauses run on the delay clock, which the test moves.
    testsupport::ManualDelays delays;
    const int waitingBefore = delays.pending();
    Shot *shot = b.shot(ids.first());
    shot->setNote(QStringLiteral("改不了"));
    bool pushed = false;
    auto push = [&]() -> QCoro::Task<> {
        co_await b.sync->saveEditAndPush(shot, b.store.get());
        pushed = true;
    };
    push();
    const qint64 delay = b.sync->retryDelay().count();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTRY_COMPARE_WITH_TIMEOUT(attempts(), attempt, 30000);
        // Refused: the next attempt waits attempt x the delay, and no less.
        QTRY_VERIFY_WITH_TIMEOUT(delays.pending() > waitingBefore, 30000);
        delays.advance(attempt * delay - 1);
        QCoreApplication::processEvents();
        QCOMPARE(attempts(), attempt);
        delays.advance(1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(attempts(), 3, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(pushed, 30000);
    QCOMPARE(attempts(), 3);
    QVERIFY(b.status.lastError().value_or(QString()).startsWith(QStringLiteral("镜头 01 尚未同步：")));
    QVERIFY(b.shot(ids.first())->needsSync());
    QCOMPARE(b.status.activeOperations(), 0);
}

void TestShotSyncSafety::failureOnALaterPageMergesNothing_data()
{
    QTest::addColumn<bool>("catchUp");
    QTest::addColumn<bool>("inFlight");
    QTest::newRow("project pull") << false << false;
    QTest::newRow("catch-up") << true << false;
    // Without a page hook the next page is asked for while the last one is
    // decoded: the third page fails while the second is being read.
    QTest::newRow("project pull, pages in flight") << false << true;
    QTest::newRow("catch-up, pages in flight") << true << true;
}

// The backend goes away after the first page: nothing of the listing is
// merged (no shot of the unread pages is taken as gone, no new shot of the
// pages read is added, nothing of the store is written or changed even in
// memory, the project's custom columns neither), a tracked pull says why,
// and the count of running operations comes back. The next listing brings
// all of it.
void TestShotSyncSafety::failureOnALaterPageMergesNothing()
{
    QFETCH(bool, catchUp);
    QFETCH(bool, inFlight);
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("page-fail");
    const QUuid pid = a.createRemoteProject();
    const QList<QUuid> ids = a.insertRemoteShots(pid, 1200);
    Project *p = a.addLocalProject(pid, a.userId());
    pullShots(a, p, catchUp);
    QCOMPARE(p->liveShots().size(), 1200);
    QCOMPARE(serviceWriteShot(ids.first(), QJsonObject{{"content", QStringLiteral("第一页改了")}}), 204);
    const QUuid added = a.insertRemoteShots(pid, 1, 0).first(); // on the first page
    const QJsonObject columns{{"custom_columns", QJsonArray{QJsonObject{{"id", "c1"}, {"name", QStringLiteral("机位")}, {"type", "text"}}}}};
    await(a.backend->from(QStringLiteral("projects")).update(columns).eq(QStringLiteral("id"), lower(pid)).execute());

    QSignalSpy changed(a.store.get(), &store::Store::rowChanged);
    QSignalSpy inserted(a.store.get(), &store::Store::rowsInserted);
    QSignalSpy removed(a.store.get(), &store::Store::rowsRemoved);
    qsizetype stagedOnTheWay = -1;
    relay.requests.clear();
    if (inFlight) {
        relay.refuse(QStringLiteral("offset=1000"));
    } else {
        a.sync->setAfterPageHook([&relay, &a, &stagedOnTheWay](int offset) -> QCoro::Task<> {
            if (offset == 0) {
                stagedOnTheWay = a.store->stagedCount();
                relay.setDown(true);
            }
            co_return;
        });
    }
    if (catchUp)
        await(a.sync->catchUp({p}, a.store.get(), true));
    else
        await(a.sync->pull(p, a.store.get(), true));
    a.sync->setAfterPageHook({});
    relay.setDown(false);
    relay.refuse(QString());
    if (inFlight)
        QCOMPARE(relay.count(QStringLiteral("offset=500")), 1); // the second page was read, and not merged
    QCOMPARE(p->liveShots().size(), 1200);
    QCOMPARE(a.shot(ids.first())->content(), QStringLiteral("画面 1")); // the first page was not merged either
    QVERIFY(!a.shot(added));
    QVERIFY(p->customColumns().isEmpty());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
    QVERIFY(!a.store->hasChanges());
    // The new shot's row was written ahead with its page, and went with the listing.
    if (!inFlight)
        QCOMPARE(stagedOnTheWay, 1);
    QCOMPARE(a.store->stagedCount(), 0);
    QVERIFY(a.status.lastError().value_or(QString()).startsWith(catchUp ? QStringLiteral("镜头追赶失败：")
                                                                         : QStringLiteral("镜头拉取失败：")));
    QCOMPARE(a.status.activeOperations(), 0);

    pullShots(a, p, catchUp);
    QCOMPARE(p->liveShots().size(), 1201);
    QVERIFY(a.shot(added));
    QCOMPARE(a.shot(ids.first())->content(), QStringLiteral("第一页改了"));
    QCOMPARE(p->customColumns().size(), 1);
}

void TestShotSyncSafety::refreshedShotsAreInTheFileAsInTheStore_data()
{
    pullKinds();
}

// A listing of three pages into an empty project: its new shots join the
// store with one notice, and the file then holds each of them as the store
// does (their rows written ahead page by page and copied by the one save),
// also next to a shot made here that has not been pushed yet.
void TestShotSyncSafety::refreshedShotsAreInTheFileAsInTheStore()
{
    QFETCH(bool, catchUp);
    Client a;
    a.signUp("refresh-file");
    const QUuid pid = a.createRemoteProject();
    const QList<QUuid> ids = a.insertRemoteShots(pid, 1200);
    QCOMPARE(serviceWriteShot(ids.at(700), QJsonObject{{"tags", QJsonArray{QStringLiteral("夜景"), QStringLiteral("a,b")}},
                                                       {"custom_fields", QJsonObject{{"c1", QStringLiteral("甲")}}},
                                                       {"dialogue", QStringLiteral("第一句\n第二句")},
                                                       {"duration_sec", 2.5},
                                                       {"ref_image_paths", QJsonArray{lower(pid) + QStringLiteral("/x/a.jpg")}}}),
             204);
    Project *p = a.addLocalProject(pid, a.userId());
    auto *local = new Shot(Shot::Values{});
    local->setShotNumber(QStringLiteral("本机"));
    local->setOrder(5000);
    local->setNeedsSync(true);
    local->setProject(p);
    QVERIFY(!a.store->save());

    QSignalSpy inserted(a.store.get(), &store::Store::rowsInserted);
    pullShots(a, p, catchUp);
    QCOMPARE(p->liveShots().size(), 1201);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).value<QList<store::PersistentModel *>>().size(), 1200);
    QCOMPARE(a.store->stagedCount(), 0);
    QVERIFY(!a.store->hasChanges());
    QCOMPARE(a.shot(ids.at(700))->tags(), (QStringList{QStringLiteral("夜景"), QStringLiteral("a,b")}));

    store::Store file;
    QVERIFY(!model::openModelStore(file, a.storePath()));
    const QList<Shot *> stored = file.fetch<Shot>();
    QCOMPARE(stored.size(), 1201);
    for (const Shot *s : stored) {
        const QList<Shot *> live = model::withRemoteId<Shot>(*a.store, s->remoteId());
        QCOMPARE(live.size(), 1);
        const Shot *l = live.first();
        QCOMPARE(s->persistentId(), l->persistentId());
        QCOMPARE(s->syncedValues(), l->syncedValues());
        QCOMPARE(s->order(), l->order());
        QCOMPARE(s->updatedAt(), l->updatedAt());
        QCOMPARE(s->needsSync(), l->needsSync());
        QVERIFY(s->project());
        QCOMPARE(s->project()->remoteId(), pid);
    }
}

// Restoring a deleted shot from its activity event, and the message when
// that cannot be done.
void TestShotSyncSafety::restoreReports()
{
    Client a;
    a.signUp("restore");
    const QUuid pid = a.createRemoteProject();
    const QList<QUuid> ids = a.insertRemoteShots(pid, 2);
    await(a.backend->rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", upper(ids.at(1))}}));
    const QJsonArray events = await(a.backend->from(QStringLiteral("activity_events"))
                                        .select(QStringLiteral("id"))
                                        .eq(QStringLiteral("entity_id"), lower(ids.at(1)))
                                        .eq(QStringLiteral("kind"), QStringLiteral("shot.deleted"))
                                        .execute())
                                  .toArray();
    QCOMPARE(events.size(), 1);
    const QUuid event = QUuid::fromString(events.at(0).toObject().value("id").toString());
    await(a.sync->restoreShot(event));
    QVERIFY(!serverShot(ids.at(1)).isEmpty());
    QCOMPARE(a.status.activeOperations(), 0);
    QVERIFY(a.status.lastSuccessAt());

    // Signed out: the message says so; nothing else changes.
    await(a.backend->auth()->signOut());
    await(a.sync->restoreShot(event));
    QVERIFY(a.status.lastError().value_or(QString()).startsWith(QStringLiteral("恢复镜头失败：")));
    {
        testsupport::InterfaceLanguage english(QStringLiteral("en"));
        QVERIFY2(!a.status.lastError().value_or(QString()).contains(QStringLiteral("恢复镜头失败")),
                 qPrintable(a.status.lastError().value_or(QString())));
    }
    QCOMPARE(a.status.activeOperations(), 0);
}

// The images of a shot change while one of them is being uploaded: the
// next pass reuses the key of the image it already stored (no second
// upload), and the image the shot no longer has is removed from storage
// and from the local image cache.
void TestShotSyncSafety::interruptedUploadsLeaveNothingBehind()
{
    QTemporaryDir docs;
    model::referenceImages::setDocumentsFolder(docs.path());
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("uploads");
    const QUuid pid = a.createRemoteProject();
    Project *p = a.addLocalProject(pid, a.userId());
    Shot *shot = a.addLocalShot(p, 1, QStringLiteral("01"));
    QVERIFY(await(a.sync->push(shot, a.store.get())));
    QStringList files;
    for (char c : {'a', 'b', 'c'}) {
        const QString path = docs.filePath(QStringLiteral("Photos/%1.jpg").arg(QLatin1Char(c)));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, c));
        files << path;
    }
    const QString uploads = QStringLiteral("POST /storage/v1/object/shot-reference-images/");

    // A is on its way when B is added.
    relay.requests.clear();
    relay.hold();
    shot->setReferenceImagePaths({files.at(0)});
    auto push = a.sync->saveEditAndPush(shot, a.store.get());
    QTRY_VERIFY(relay.heldRequests() > 0);
    shot->setReferenceImagePaths({files.at(0), files.at(1)});
    relay.release();
    await(std::move(push));
    QVERIFY(!shot->needsSync());
    QCOMPARE(relay.count(uploads), 2);
    QCOMPARE(storedImages(pid, shot->remoteId()).size(), 2);
    const QStringList kept = shot->refImagePaths();
    QCOMPARE(kept.size(), 2);

    // C is on its way when the user takes it out again.
    relay.hold();
    shot->setReferenceImagePaths(kept + QStringList{files.at(2)});
    push = a.sync->saveEditAndPush(shot, a.store.get());
    QTRY_VERIFY(relay.heldRequests() > 0);
    shot->setReferenceImagePaths(kept);
    relay.release();
    await(std::move(push));
    QVERIFY(!shot->needsSync());
    QCOMPARE(relay.count(uploads), 3);
    QStringList stored = storedImages(pid, shot->remoteId());
    stored.sort();
    QStringList expected;
    for (const QString &key : kept)
        expected << key.section(u'/', -1);
    expected.sort();
    QCOMPARE(stored, expected);
    // Nor does its copy in the local image cache.
    QStringList cached = QDir(model::referenceImages::cacheFolder() + u'/' + lower(pid) + u'/' + lower(shot->remoteId()))
                             .entryList(QDir::Files | QDir::Hidden);
    cached.sort();
    QCOMPARE(cached, expected);
    QCOMPARE(serverShot(shot->remoteId()).value("ref_image_paths").toArray().size(), 2);
    model::referenceImages::setDocumentsFolder(QString());
}

// Two members who add the same file to one shot upload it under one key and
// share its object. When the other member takes the image out again while
// its upload is on its way, its clean-up leaves the object that the shot on
// the backend still names.
void TestShotSyncSafety::sharedImageOutlivesTheOthersCleanUp()
{
    QTemporaryDir docs;
    model::referenceImages::setDocumentsFolder(docs.path());
    Client a;
    a.signUp("shared-image-a");
    Relay relay{QUrl(api())};
    Client b(relay.url());
    b.signUp("shared-image-b");
    const Shared s = shareOneShot(a, b);
    const QString path = docs.filePath(QStringLiteral("Photos/same.jpg"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300, 's'));
    }

    // A adds the file.
    Shot *shotA = a.shot(s.shotId);
    shotA->setReferenceImagePaths({path});
    await(a.sync->saveEditAndPush(shotA, a.store.get()));
    QVERIFY(!shotA->needsSync());
    const QStringList keys = shotA->refImagePaths();
    QCOMPARE(keys.size(), 1);
    QVERIFY(model::referenceImages::isStorageKey(keys.first()));

    // B adds the same file before it learns of A's, and takes it out again
    // while its upload is on its way.
    Shot *shotB = b.shot(s.shotId);
    relay.requests.clear();
    relay.hold();
    shotB->setReferenceImagePaths({path});
    auto push = b.sync->saveEditAndPush(shotB, b.store.get());
    QTRY_VERIFY(relay.heldRequests() > 0);
    shotB->setReferenceImagePaths({});
    relay.release();
    await(std::move(push));
    QVERIFY(!shotB->needsSync());
    QCOMPARE(relay.count(QStringLiteral("POST /storage/v1/object/shot-reference-images/")), 1);

    QCOMPARE(serverShot(s.shotId).value("ref_image_paths").toArray(), QJsonArray{keys.first()});
    QCOMPARE(storedImages(s.projectId, s.shotId), QStringList{keys.first().section(u'/', -1)});
    // B's next pull shows A's image, which B's client can fetch.
    await(b.sync->pull(s.otherProject, b.store.get(), false));
    QCOMPARE(shotB->refImagePaths(), keys);
    await(b.sync->cacheReferenceImage(keys.first()));
    QVERIFY(model::referenceImages::localReferenceImageUrl(keys.first()));
    model::referenceImages::setDocumentsFolder(QString());
}

void TestShotSyncSafety::pagesAskedForAreThePagesThereAre_data()
{
    QTest::addColumn<bool>("catchUp");
    QTest::addColumn<int>("shots");
    QTest::addColumn<int>("pages");
    QTest::newRow("499") << false << 499 << 1;
    QTest::newRow("500") << false << 500 << 2;
    QTest::newRow("1001") << false << 1001 << 3;
    QTest::newRow("catch-up, 1000") << true << 1000 << 3;
}

// The next page is asked for while the last one is decoded, but only when
// the last one was full: one request per page, every row read, in order.
void TestShotSyncSafety::pagesAskedForAreThePagesThereAre()
{
    QFETCH(bool, catchUp);
    QFETCH(int, shots);
    QFETCH(int, pages);
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("pages");
    const QUuid pid = a.createRemoteProject();
    const QList<QUuid> ids = a.insertRemoteShots(pid, shots);
    Project *p = a.addLocalProject(pid, a.userId());
    relay.requests.clear();
    pullShots(a, p, catchUp);
    QCOMPARE(relay.count(catchUp ? QStringLiteral("GET /rest/v1/shots?") : QStringLiteral("rpc/project_shots")), pages);
    const QList<Shot *> local = p->orderedShots();
    QCOMPARE(local.size(), shots);
    for (int i = 0; i < shots; ++i)
        QCOMPARE(local.at(i)->remoteId(), ids.at(i));
    QCOMPARE(a.store->lastSaveStats().inserted, shots);
}

void TestShotSyncSafety::shotThatAppearsDuringAListingIsNotDoubled_data()
{
    QTest::addColumn<bool>("catchUp");
    QTest::addColumn<bool>("editedHere");
    QTest::newRow("project pull, edited here") << false << true;
    QTest::newRow("project pull, in step") << false << false;
    QTest::newRow("catch-up, edited here") << true << true;
}

// The new shots of a listing are made while its later pages travel. A shot
// of one of those ids that joins the project meanwhile is the one the merge
// keeps (its local edit untouched, or the row written into it): never a
// second shot of the same id.
void TestShotSyncSafety::shotThatAppearsDuringAListingIsNotDoubled()
{
    QFETCH(bool, catchUp);
    QFETCH(bool, editedHere);
    Client a;
    a.signUp("made-ahead");
    const QUuid pid = a.createRemoteProject();
    const QList<QUuid> ids = a.insertRemoteShots(pid, 600);
    Project *p = a.addLocalProject(pid, a.userId());
    Shot *meanwhile = nullptr;
    bool saved = false;
    Client *client = &a;
    a.sync->setAfterPageHook([&, client, p](int offset) -> QCoro::Task<> {
        if (offset != 0 || meanwhile)
            co_return;
        meanwhile = client->addLocalShot(p, 3, QStringLiteral("03"), QStringLiteral("本机先有的"));
        meanwhile->setRemoteId(ids.at(2));
        meanwhile->setNeedsSync(editedHere);
        saved = !client->store->save();
    });
    pullShots(a, p, catchUp);
    a.sync->setAfterPageHook({});
    QVERIFY(meanwhile && saved);
    QCOMPARE(p->liveShots().size(), 600);
    QCOMPARE(model::withRemoteId<Shot>(*a.store, ids.at(2)).size(), 1);
    QVERIFY(meanwhile->isLive());
    QCOMPARE(meanwhile->content(), editedHere ? QStringLiteral("本机先有的") : QStringLiteral("画面 3"));
    QCOMPARE(a.shot(ids.at(599))->content(), QStringLiteral("画面 600"));
}

// Rows that write nothing are found so with their page, while the next
// page travels; a shot that changes after its page was read is weighed
// again at the listing's end, as any other row.
void TestShotSyncSafety::rowFoundUnchangedIsWeighedAgainWhenItsShotChanged()
{
    Client a;
    a.signUp("staged");
    const QUuid pid = a.createRemoteProject();
    const QList<QUuid> ids = a.insertRemoteShots(pid, 600);
    Project *p = a.addLocalProject(pid, a.userId());
    await(a.sync->pull(p, a.store.get(), false));
    QCOMPARE(p->liveShots().size(), 600);
    QCOMPARE(serviceWriteShot(ids.at(599), QJsonObject{{"content", QStringLiteral("第二页改了")}}), 204);
    QPointer<Shot> first = a.shot(ids.first());
    a.sync->setAfterPageHook([first](int offset) -> QCoro::Task<> {
        if (offset == 0 && first) {
            // Written the way the merge writes (no sync base, no mark).
            const Shot::RemoteWrites remote;
            first->setContent(QStringLiteral("读过之后改的"));
        }
        co_return;
    });
    QSignalSpy changed(a.store.get(), &store::Store::rowChanged);
    await(a.sync->pull(p, a.store.get(), false));
    a.sync->setAfterPageHook({});
    QCOMPARE(first->content(), QStringLiteral("画面 1"));
    QCOMPARE(a.shot(ids.at(599))->content(), QStringLiteral("第二页改了"));
    QCOMPARE(changed.count(), 3); // the hook's write, and the two rows that changed something
    QVERIFY(!a.store->hasChanges());
}

void TestShotSyncSafety::anothersChangeInASkippedRowShowsOnceSettled_data()
{
    QTest::addColumn<bool>("catchUp");
    QTest::addColumn<bool>("pushedDuringListing");
    QTest::newRow("project pull, pushed while listed") << false << true;
    QTest::newRow("project pull, pushed afterwards") << false << false;
    QTest::newRow("catch-up, pushed while listed") << true << true;
    QTest::newRow("catch-up, pushed afterwards") << true << false;
}

// A listing leaves out the row of a shot this client changed and has not
// pushed yet, or pushed while the listing was under way (the row may still
// hold what the push replaced). Someone else's change of another field in
// that row is not lost with it: once the client's changes are acknowledged
// the shot is read again and holds both, with no further listing.
void TestShotSyncSafety::anothersChangeInASkippedRowShowsOnceSettled()
{
    QFETCH(bool, catchUp);
    QFETCH(bool, pushedDuringListing);
    Client a;
    a.signUp("skipped-a");
    Client b;
    b.signUp("skipped-b");
    const Shared s = shareOneShot(a, b);
    QVERIFY(b.shot(s.shotId));
    editAndPush(b, s.shotId, [](Shot *shot) { shot->setNote(QStringLiteral("B 的备注")); });
    QCOMPARE(serverShot(s.shotId).value("note").toString(), QStringLiteral("B 的备注"));

    // A's change of the content waits to be pushed when A's listing reads the row.
    QPointer<Shot> sa = a.shot(s.shotId);
    sa->setContent(QStringLiteral("A 的画面"));
    QVERIFY(a.sync->saveEdit(sa, a.store.get()));
    Client *client = &a;
    if (pushedDuringListing) {
        a.sync->setAfterPageHook([client, sa](int) -> QCoro::Task<> {
            if (sa && sa->needsSync())
                co_await client->sync->push(sa, client->store.get());
        });
    }
    pullShots(a, s.ownerProject, catchUp);
    a.sync->setAfterPageHook({});
    QVERIFY(sa && sa->isLive());
    if (!pushedDuringListing) {
        QCOMPARE(sa->note(), std::optional<QString>(QStringLiteral("原来的备注"))); // left out for now
        QCOMPARE(sa->content(), QStringLiteral("A 的画面"));
        QVERIFY(await(a.sync->push(sa, a.store.get())));
    }
    QTRY_COMPARE(sa->note(), std::optional<QString>(QStringLiteral("B 的备注")));
    QCOMPARE(sa->content(), QStringLiteral("A 的画面"));
    QVERIFY(!sa->hasUnsyncedChanges() && !sa->hasSyncBase());
    QVERIFY(!a.sync->awaitsReread(a.store.get(), s.shotId));
    QCOMPARE(serverShot(s.shotId).value("content").toString(), QStringLiteral("A 的画面"));
    QCOMPARE(serverShot(s.shotId).value("note").toString(), QStringLiteral("B 的备注"));
}

void TestShotSyncSafety::storeClosedDuringAListing_data()
{
    pullKinds();
}

// The account's store closes (sign-out, another account) while the later
// pages of a listing are on their way: they find no shot of the closed
// store, nothing is merged, and the store opened again has the shots as
// they were saved; the next listing brings the backend's changes.
void TestShotSyncSafety::storeClosedDuringAListing()
{
    QFETCH(bool, catchUp);
    Client a;
    a.signUp("store-closes");
    const QUuid pid = a.createRemoteProject();
    const QList<QUuid> ids = a.insertRemoteShots(pid, 1400);
    Project *p = a.addLocalProject(pid, a.userId());
    pullShots(a, p, catchUp);
    QCOMPARE(p->liveShots().size(), 1400);
    // Rows of the later pages that write into their shots.
    for (int i = 500; i < 1400; i += 7)
        QCOMPARE(serviceWriteShot(ids.at(i), QJsonObject{{"content", QStringLiteral("改了 %1").arg(i)}}), 204);

    QPointer<Project> project(p);
    a.sync->setAfterPageHook([&a](int offset) -> QCoro::Task<> {
        if (offset == 0)
            a.store.reset();
        co_return;
    });
    if (catchUp)
        await(a.sync->catchUp({p}, a.store.get(), true));
    else
        await(a.sync->pull(p, a.store.get(), true));
    a.sync->setAfterPageHook({});
    QVERIFY(!project);
    QTRY_COMPARE(a.status.activeOperations(), 0);

    a.openStore();
    const QList<Project *> projects = a.store->fetch<Project>();
    QCOMPARE(projects.size(), 1);
    p = projects.first();
    QCOMPARE(p->liveShots().size(), 1400);
    pullShots(a, p, catchUp);
    QHash<QUuid, QString> contents;
    for (Shot *s : p->liveShots())
        contents.insert(s->remoteId(), s->content());
    QCOMPARE(contents.size(), 1400);
    QCOMPARE(contents.value(ids.at(507)), QStringLiteral("改了 507"));
    QCOMPARE(contents.value(ids.at(1396)), QStringLiteral("改了 1396"));
}

QTEST_GUILESS_MAIN(TestShotSyncSafety)
#include "tst_shotsyncsafety.moc"
