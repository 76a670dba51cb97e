// The shot sync against the local backend (KORVANA_TEST_NEEDS_BACKEND), with
// two clients that each have their own store: pushes and what the backend
// stores, realtime between clients, the rights of a "status" member, status
// changes that replace each other, edits during an upsert, reference images,
// deletion while the backend is unreachable, a client killed between its
// save and its push, paged pulls, overlapping pulls and the catch-up.

#include "SyncTestUtil.h"

#include "cloudsync/RealtimeSync.h"
#include "model/ReferenceImages.h"
#include "support/InterfaceLanguage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QTest>

using namespace synctest;
using namespace cloudsync;

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Project and shot known to the backend and to the client's store.
struct Setup
{
    QUuid projectId;
    Project *project = nullptr;
    QUuid shotId;
    Shot *shot = nullptr;
};

Setup projectWithPushedShot(Client &c, const QString &content = QStringLiteral("原来的画面"))
{
    Setup s;
    s.projectId = c.createRemoteProject();
    s.project = c.addLocalProject(s.projectId, c.userId());
    s.shot = c.addLocalShot(s.project, 1, QStringLiteral("01"), content);
    s.shotId = s.shot->remoteId();
    if (!await(c.sync->push(s.shot, c.store.get())))
        qWarning("the first push failed: %s", qPrintable(c.status.lastError().value_or(QString())));
    return s;
}

QStringList textsOf(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

class TestShotSync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void upsertReachesTheBackend();
    void editReachesOtherClientByRealtime();
    void changeBackToValuesWrittenHereIsNoEcho_data();
    void changeBackToValuesWrittenHereIsNoEcho();
    void statusMemberChangesOnlyStatus();
    void statusTakenBesideARefusedEditIsNotSentAgain();
    void editRefusedForRightsIsToldOnceAndKept_data();
    void editRefusedForRightsIsToldOnceAndKept();
    void newerStatusReplacesPendingOne();
    void newerStatusReplacesOneInFlight();
    void editDuringUpsertInTheSameMillisecond();
    void tokenWithoutValueEndsThePush();
    void referenceImagesUploadedUnderNewKeys();
    void cacheReferenceImage();
    void keptImageLeavesTheDiskOnceUploaded();
    void downloadStopsAtItsLimit_data();
    void downloadStopsAtItsLimit();
    void deletionWhileUnreachableIsCarriedOutLater();
    void killedAfterSaveIsPushedAfterRestart();
    void acknowledgedPushIsOnDiskAtOnce();
    void acknowledgementThatCannotBeSavedFailsThePush_data();
    void acknowledgementThatCannotBeSavedFailsThePush();
    void batchCallsAnsweredAreOnDiskBeforeTheNext();
    void fieldsTakenAreOnDiskBeforeTheStatusGoes();
    void pagingOf1001Shots();
    void shotMissingFromAShiftedPageIsKept();
    void pullsOfOneProjectDoNotOverlap();
    void olderListingIsNotApplied();
    void catchUpMergesEveryListedProject();
    void failedTrackedPullReports();
};

void TestShotSync::initTestCase()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
}

void TestShotSync::upsertReachesTheBackend()
{
    Client a;
    a.signUp("upsert");
    const QUuid pid = a.createRemoteProject();
    Project *p = a.addLocalProject(pid, a.userId());
    Shot *s = a.addLocalShot(p, 1, QStringLiteral("01"));
    QStringList tags{"夜景", "NIGHT", "night", " 外景 "};
    for (int i = 1; i <= 8; ++i)
        tags << QStringLiteral("t%1").arg(i);
    s->setTags(tags);
    s->setShootingTime(QStringLiteral("  "));
    s->setCustomFieldsJSON(QStringLiteral("{\"c1\":\"x\"}"));
    QVERIFY(await(a.sync->push(s, a.store.get())));
    QVERIFY(!s->needsSync());
    QCOMPARE(a.status.activeOperations(), 0);
    QVERIFY(a.status.lastSuccessAt());

    QJsonObject row = serverShot(s->remoteId());
    QCOMPARE(textsOf(row.value("tags")), (QStringList{"夜景", "NIGHT", "外景", "t1", "t2", "t3", "t4", "t5", "t6", "t7"}));
    QVERIFY(row.value("shooting_time").isNull());
    QCOMPARE(row.value("custom_fields").toObject(), (QJsonObject{{"c1", "x"}}));
    QCOMPARE(row.value("project_id").toString(), lower(pid));

    // Without custom columns and without local values the key is left out:
    // the backend keeps what it has.
    s->setCustomFieldsJSON(QString());
    s->setContent(QStringLiteral("第二版"));
    await(a.sync->saveEditAndPush(s, a.store.get()));
    row = serverShot(s->remoteId());
    QCOMPARE(row.value("content").toString(), QStringLiteral("第二版"));
    QCOMPARE(row.value("custom_fields").toObject(), (QJsonObject{{"c1", "x"}}));
}

void TestShotSync::editReachesOtherClientByRealtime()
{
    Client a;
    a.signUp("rt-a");
    Client b;
    b.signUp("rt-b");
    Setup s = projectWithPushedShot(a);
    a.addMember(s.projectId, b, QStringLiteral("viewer"));
    Project *bp = b.addLocalProject(s.projectId, a.userId());
    await(b.sync->pull(bp, b.store.get(), false));
    QVERIFY(b.shot(s.shotId));

    RealtimeTimings t;
    t.joinTimeoutMs = 5000;
    b.backend->realtime()->setTimings(t);
    RealtimeSync listener(b.backend.get());
    listener.setQuietTimeMs(100);
    bool subscribed = false;
    await(listener.start([&] { subscribed = true; },
                         [&](bool full, const QSet<QUuid> &projects) {
                             if (full || projects.contains(s.projectId))
                                 b.sync->pull(bp, b.store.get(), false);
                         }));
    QTRY_VERIFY_WITH_TIMEOUT(subscribed, 30000); // a loaded machine may need a second join

    s.shot->setContent(QStringLiteral("A 改过的画面"));
    await(a.sync->saveEditAndPush(s.shot, a.store.get()));
    QTRY_COMPARE_WITH_TIMEOUT(b.shot(s.shotId)->content(), QStringLiteral("A 改过的画面"), 15000);
    await(listener.stop());
}

void TestShotSync::changeBackToValuesWrittenHereIsNoEcho_data()
{
    QTest::addColumn<bool>("feedAway");
    QTest::addColumn<bool>("deletedAndRestored");
    QTest::newRow("a write that changed nothing") << false << false;
    QTest::newRow("a write while the feed was away") << true << false;
    QTest::newRow("a write that changed nothing, then deleted and restored") << false << true;
}

// A write of this client has no echo when it changed nothing on the backend,
// or when the feed was away (the socket lost and not joined again yet). The
// same account on another device then changes the shot, and changes it back
// to what this client wrote (an undo there), or deletes it and restores it:
// both changes reach this client, the second is not taken for the echo of
// that write. (Their activity entries are the user's own and ask for
// nothing.)
void TestShotSync::changeBackToValuesWrittenHereIsNoEcho()
{
    QFETCH(bool, feedAway);
    QFETCH(bool, deletedAndRestored);
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("rt-echo");
    Setup s = projectWithPushedShot(a);
    Client other;
    other.signIn(a.email, a.password);

    RealtimeTimings t;
    t.joinTimeoutMs = 5000;
    t.reconnectDelaysMs = {100};
    t.rejoinDelaysMs = {100};
    a.backend->realtime()->setTimings(t);
    RealtimeSync listener(a.backend.get());
    listener.setQuietTimeMs(100);
    listener.setEchoTest([&a](const QString &table, const QJsonObject &row) { return a.sync->isOwnEcho(table, row); });
    int joins = 0;
    await(listener.start([&] { ++joins; },
                         [&](bool full, const QSet<QUuid> &projects) {
                             if (full || projects.contains(s.projectId))
                                 a.sync->pull(s.project, a.store.get(), false);
                         }));
    QTRY_VERIFY_WITH_TIMEOUT(joins > 0, 30000); // a loaded machine may need a second join

    QString written = QStringLiteral("原来的画面");
    if (feedAway) {
        relay.refuse(QStringLiteral("/realtime/v1/websocket"));
        a.backend->realtime()->dropConnection();
        QTRY_VERIFY(listener.channel()->status() != RealtimeStatus::Subscribed);
        written = QStringLiteral("这台电脑改的画面");
        s.shot->setContent(written);
        await(a.sync->saveEditAndPush(s.shot, a.store.get()));
        const int joinsBefore = joins;
        relay.refuse(QString());
        QTRY_VERIFY_WITH_TIMEOUT(joins > joinsBefore, 30000);
    } else {
        // Sent again as it is (an edit typed and taken back within the
        // commit's wait): the backend keeps the row, and no change follows.
        await(a.sync->saveEditAndPush(s.shot, a.store.get()));
    }
    QVERIFY(!s.shot->needsSync());
    QCOMPARE(serverShot(s.shotId).value("content").toString(), written);

    if (deletedAndRestored) {
        await(other.backend->from(QStringLiteral("shots")).remove().eq(QStringLiteral("id"), lower(s.shotId)).execute());
        QTRY_VERIFY_WITH_TIMEOUT(!a.shot(s.shotId), 15000);
        const QJsonArray events = await(other.backend->from(QStringLiteral("activity_events"))
                                            .select(QStringLiteral("id"))
                                            .eq(QStringLiteral("kind"), QStringLiteral("shot.deleted"))
                                            .eq(QStringLiteral("entity_id"), lower(s.shotId))
                                            .execute())
                                      .toArray();
        QCOMPARE(events.size(), 1);
        QVERIFY(await(other.sync->restoreShot(QUuid::fromString(events.at(0).toObject().value("id").toString()))));
        QTRY_VERIFY_WITH_TIMEOUT(a.shot(s.shotId), 15000);
        QCOMPARE(a.shot(s.shotId)->content(), written);
        await(listener.stop());
        return;
    }
    const auto changeContent = [&](const QString &content) {
        await(other.backend->from(QStringLiteral("shots"))
                  .update(QJsonObject{{"content", content}})
                  .eq(QStringLiteral("id"), lower(s.shotId))
                  .execute());
        QCOMPARE(serverShot(s.shotId).value("content").toString(), content);
    };
    changeContent(QStringLiteral("另一台电脑改的画面"));
    QTRY_COMPARE_WITH_TIMEOUT(a.shot(s.shotId)->content(), QStringLiteral("另一台电脑改的画面"), 15000);
    changeContent(written);
    QTRY_COMPARE_WITH_TIMEOUT(a.shot(s.shotId)->content(), written, 15000);
    await(listener.stop());
}

void TestShotSync::editRefusedForRightsIsToldOnceAndKept_data()
{
    QTest::addColumn<int>("shots");
    QTest::newRow("one shot") << 1;   // its own push
    QTest::newRow("two shots") << 2;  // one call for both
}

void TestShotSync::editRefusedForRightsIsToldOnceAndKept()
{
    QFETCH(int, shots);
    Relay relay{QUrl(api())};
    Client a;
    a.signUp("refused-owner");
    Client b(relay.url());
    b.signUp("refused-viewer");
    Setup s = projectWithPushedShot(a);
    QList<QUuid> ids{s.shotId};
    for (int i = 2; i <= shots; ++i) {
        Shot *more = a.addLocalShot(s.project, i, QStringLiteral("0%1").arg(i), QStringLiteral("原来的画面"));
        QVERIFY(await(a.sync->push(more, a.store.get())));
        ids.append(more->remoteId());
    }
    a.addMember(s.projectId, b, QStringLiteral("viewer"));
    Project *bp = b.addLocalProject(s.projectId, a.userId());
    await(b.sync->pull(bp, b.store.get(), false));
    // Edits of this device that did not go up while it could still edit
    // (made offline, say): the backend refuses them now.
    for (const QUuid &id : std::as_const(ids)) {
        Shot *bs = b.shot(id);
        QVERIFY(bs);
        bs->setContent(QStringLiteral("B 的画面"));
        bs->setUpdatedAt(QDateTime::currentDateTimeUtc());
        bs->setNeedsSync(true);
    }
    QVERIFY(!b.store->save());

    await(b.sync->pushPending(b.store.get()));
    QVERIFY(b.status.lastError());
    QVERIFY(b.status.lastError()->startsWith(QStringLiteral("镜头 0")));
    QCOMPARE(b.status.activeOperations(), 0);
    QCOMPARE(serverShot(s.shotId).value("content").toString(), QStringLiteral("原来的画面"));
    const auto keptHere = [&] {
        for (const QUuid &id : std::as_const(ids)) {
            const Shot *bs = b.shot(id);
            if (!bs || !bs->needsSync() || bs->content() != QStringLiteral("B 的画面"))
                return false;
        }
        return true;
    };
    QVERIFY(keptHere());

    // Later sweeps pass the refused edits over: nothing is sent and nothing
    // is told again, and the edits stay on this device.
    const int calls = relay.count(QStringLiteral("/rpc/"));
    QVERIFY(calls > 0);
    b.status.setLastError(std::nullopt);
    b.status.setLastErrorAt(std::nullopt);
    await(b.sync->pushPending(b.store.get()));
    await(b.sync->pushPending(b.store.get()));
    QCOMPARE(relay.count(QStringLiteral("/rpc/")), calls);
    QVERIFY(!b.status.lastError());
    QVERIFY(keptHere());
    QVERIFY(b.sync->isRefused(s.shotId));

    // Asked for by the user, the sweep sends them once more.
    b.sync->retryRefused();
    await(b.sync->pushPending(b.store.get()));
    QVERIFY(relay.count(QStringLiteral("/rpc/")) > calls);
    QVERIFY(b.status.lastError());
    QVERIFY(keptHere());

    // A new edit of the shot is sent at once, whatever was refused before.
    const int before = relay.count(QStringLiteral("/rpc/"));
    Shot *first = b.shot(s.shotId);
    first->setContent(QStringLiteral("B 又改的画面"));
    await(b.sync->saveEditAndPush(first, b.store.get()));
    QVERIFY(relay.count(QStringLiteral("/rpc/")) > before);
    QVERIFY(first->needsSync());
    QCOMPARE(first->content(), QStringLiteral("B 又改的画面"));
}

void TestShotSync::statusMemberChangesOnlyStatus()
{
    Client a;
    a.signUp("status-owner");
    Client b;
    b.signUp("status-member");
    Setup s = projectWithPushedShot(a);
    a.addMember(s.projectId, b, QStringLiteral("status"));
    Project *bp = b.addLocalProject(s.projectId, a.userId());
    await(b.sync->pull(bp, b.store.get(), false));
    Shot *bs = b.shot(s.shotId);
    QVERIFY(bs);

    bs->setStatus(model::ShotStatus::shot);
    await(b.sync->saveStatusAndPush(bs, b.store.get()));
    QVERIFY(!bs->pendingStatusToken());
    QJsonObject row = serverShot(s.shotId);
    QCOMPARE(row.value("status").toString(), QStringLiteral("shot"));
    QCOMPARE(row.value("status_updated_by").toString(), b.userId());

    bs->setContent(QStringLiteral("越权修改"));
    await(b.sync->saveEditAndPush(bs, b.store.get()));
    QVERIFY(bs->needsSync()); // kept for a later push; the local edit is not rolled back
    QCOMPARE(serverShot(s.shotId).value("content").toString(), QStringLiteral("原来的画面"));
    QVERIFY(b.status.lastError());
    QVERIFY2(b.status.lastError()->startsWith(QStringLiteral("镜头 01 尚未同步：")), qPrintable(*b.status.lastError()));
    // The refusal reads in the interface language, not in the backend's words.
    QCOMPARE(*b.status.lastError(), QStringLiteral("镜头 01 尚未同步：没有权限完成这项更改。"));
    QCOMPARE(b.status.activeOperations(), 0);
}

// Shots with a field edit and a status change that went up in one call:
// the backend refused the edits (the user may change statuses only) and
// took the statuses. The statuses are in step: a later push of the kept
// edits does not send them again over another member's newer status.
void TestShotSync::statusTakenBesideARefusedEditIsNotSentAgain()
{
    Client a;
    a.signUp("beside-owner");
    Client b;
    b.signUp("beside-member");
    Setup s = projectWithPushedShot(a);
    Shot *second = a.addLocalShot(s.project, 2, QStringLiteral("02"), QStringLiteral("原来的画面"));
    QVERIFY(await(a.sync->push(second, a.store.get())));
    const QList<QUuid> ids{s.shotId, second->remoteId()};
    a.addMember(s.projectId, b, QStringLiteral("status"));
    Project *bp = b.addLocalProject(s.projectId, a.userId());
    await(b.sync->pull(bp, b.store.get(), false));
    for (const QUuid &id : ids) {
        Shot *bs = b.shot(id);
        QVERIFY(bs);
        bs->setContent(QStringLiteral("B 的画面"));
        bs->setUpdatedAt(QDateTime::currentDateTimeUtc());
        bs->setNeedsSync(true);
        bs->setStatus(model::ShotStatus::shot);
        bs->markPendingStatus(upper(b.session.user.id));
    }
    QVERIFY(!b.store->save());

    await(b.sync->pushPending(b.store.get()));
    for (const QUuid &id : ids) {
        const QJsonObject row = serverShot(id);
        QCOMPARE(row.value("status").toString(), QStringLiteral("shot"));
        QCOMPARE(row.value("content").toString(), QStringLiteral("原来的画面"));
        QVERIFY(b.shot(id)->needsSync()); // the refused edit stays here
        QVERIFY(!b.shot(id)->pendingStatusToken());
    }

    // Another member sets a newer status; the kept edits are sent again.
    QCOMPARE(serviceWriteShot(s.shotId, QJsonObject{{"status", "reshoot"}}), 204);
    b.sync->retryRefused();
    await(b.sync->pushPending(b.store.get()));
    QCOMPARE(serverShot(s.shotId).value("status").toString(), QStringLiteral("reshoot"));
}

void TestShotSync::newerStatusReplacesPendingOne()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("status-offline");
    Setup s = projectWithPushedShot(a);

    relay.setDown(true);
    s.shot->setStatus(model::ShotStatus::shot);
    await(a.sync->saveStatusAndPush(s.shot, a.store.get()));
    const auto firstToken = s.shot->pendingStatusToken();
    QVERIFY(firstToken);
    QCOMPARE(s.shot->pendingStatusValue(), std::optional<QString>(QStringLiteral("shot")));
    s.shot->setStatus(model::ShotStatus::reshoot);
    await(a.sync->saveStatusAndPush(s.shot, a.store.get()));
    QCOMPARE(s.shot->pendingStatusValue(), std::optional<QString>(QStringLiteral("reshoot")));
    QVERIFY(s.shot->pendingStatusToken() != firstToken);

    relay.setDown(false);
    await(a.sync->pushPending(a.store.get()));
    QCOMPARE(serverShot(s.shotId).value("status").toString(), QStringLiteral("reshoot"));
    QVERIFY(!s.shot->hasUnsyncedChanges());
}

void TestShotSync::newerStatusReplacesOneInFlight()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("status-flight");
    Setup s = projectWithPushedShot(a);

    relay.hold();
    const int held = relay.heldRequests();
    s.shot->setStatus(model::ShotStatus::cancelled);
    QCoro::Task<> first = a.sync->saveStatusAndPush(s.shot, a.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(relay.heldRequests() > held, 10000); // "cancelled" is on its way
    s.shot->setStatus(model::ShotStatus::pending);
    QCoro::Task<> second = a.sync->saveStatusAndPush(s.shot, a.store.get());
    QVERIFY(a.sync->isPushing(s.shotId));
    relay.release();
    await(std::move(first));
    await(std::move(second));
    QCOMPARE(serverShot(s.shotId).value("status").toString(), QStringLiteral("pending"));
    QVERIFY(!s.shot->hasUnsyncedChanges());
}

void TestShotSync::editDuringUpsertInTheSameMillisecond()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("same-ms");
    Setup s = projectWithPushedShot(a);

    relay.hold();
    const int held = relay.heldRequests();
    s.shot->setContent(QStringLiteral("一"));
    QVERIFY(a.sync->saveEdit(s.shot, a.store.get()));
    const QDateTime stamp = s.shot->updatedAt();
    QCoro::Task<bool> push = a.sync->push(s.shot, a.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(relay.heldRequests() > held, 10000); // the upsert of "一" is on its way
    // A second edit whose save lands in the same millisecond.
    s.shot->setContent(QStringLiteral("二"));
    s.shot->setUpdatedAt(stamp);
    QVERIFY(!a.store->save());
    relay.release();
    QVERIFY(await(std::move(push)));
    QCOMPARE(serverShot(s.shotId).value("content").toString(), QStringLiteral("二"));
    QVERIFY(!s.shot->needsSync());
}

void TestShotSync::tokenWithoutValueEndsThePush()
{
    Client a;
    a.signUp("token-only");
    Setup s = projectWithPushedShot(a);
    s.shot->setPendingStatusToken(QUuid::createUuid());
    QVERIFY(!a.store->save());
    QVERIFY(s.shot->hasUnsyncedChanges());
    QVERIFY(await(a.sync->push(s.shot, a.store.get())));
    QVERIFY(!s.shot->hasUnsyncedChanges());
    QCOMPARE(a.status.activeOperations(), 0);
}

void TestShotSync::referenceImagesUploadedUnderNewKeys()
{
    QTemporaryDir docs;
    model::referenceImages::setDocumentsFolder(docs.path());
    Client a;
    a.signUp("images");
    const QUuid pid = a.createRemoteProject();
    Project *p = a.addLocalProject(pid, a.userId());
    Shot *s = a.addLocalShot(p, 1, QStringLiteral("01"));

    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(60, 'j');
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(60, 'p');
    const QByteArray gif = QByteArray("GIF89a") + QByteArray(60, 'g');
    const QString jpegPath = docs.filePath(QStringLiteral("Photos/My Photo #1?.JPG"));
    const QString pngPath = docs.filePath(QStringLiteral("Photos/x..y.PNG")); // a PNG under another name
    const QString gifPath = docs.filePath(QStringLiteral("Photos/动图.jpg"));   // a GIF named .jpg
    writeFile(jpegPath, jpeg);
    writeFile(pngPath, png);
    writeFile(gifPath, gif);
    // Not the application's own files: never read, never sent.
    const QString outside = QDir::temp().filePath(QStringLiteral("korvana-outside-%1.jpg").arg(QUuid::createUuid().toString(QUuid::Id128)));
    writeFile(outside, jpeg);
    const QString cached = model::referenceImages::cacheFolder() + QStringLiteral("/other/shot/copy.jpg");
    writeFile(cached, jpeg);
    const QString missing = docs.filePath(QStringLiteral("Photos/gone.jpg"));
    s->setReferenceImagePaths({jpegPath, QStringLiteral("keep/this/key.jpg"), pngPath, missing, outside, gifPath, cached});
    QVERIFY(!a.store->save());

    QVERIFY(await(a.sync->push(s, a.store.get())));
    QVERIFY(!s->needsSync()); // the missing files do not hold the shot back
    const QStringList local = s->refImagePaths();
    QCOMPARE(local.size(), 4);
    QCOMPARE(local.at(1), QStringLiteral("keep/this/key.jpg"));
    const QString prefix = lower(pid) + u'/' + lower(s->remoteId()) + u'/';
    const QStringList exts{"jpg", "png", "gif"};
    const QList<QByteArray> types{"image/jpeg", "image/png", "image/gif"};
    const QList<int> positions{0, 2, 3};
    shottest::Backend raw;
    raw.open();
    for (int i = 0; i < 3; ++i) {
        const QString key = local.at(positions.at(i));
        QVERIFY2(QRegularExpression(QStringLiteral("^%1[0-9a-f-]{36}\\.%2$").arg(QRegularExpression::escape(prefix), exts.at(i)))
                     .match(key)
                     .hasMatch(),
                 qPrintable(key));
        QVERIFY(QFile::exists(model::referenceImages::cacheFolder() + u'/' + key));
        const auto reply = raw.call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, {},
                                    a.session.accessToken.toLatin1());
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.headers.value("content-type"), types.at(i));
    }
    QCOMPARE(s->refImagePath(), std::optional<QString>(local.first()));
    const QJsonObject row = serverShot(s->remoteId());
    QCOMPARE(textsOf(row.value("ref_image_paths")), local);
    QCOMPARE(row.value("ref_image_path").toString(), local.first());

    // The files that could not be sent are reported, once.
    QVERIFY(a.status.lastError());
    QVERIFY(a.status.lastError()->contains(QStringLiteral("参考图找不到了")));
    a.status.setLastError(std::nullopt);
    s->setContent(QStringLiteral("再改一次"));
    await(a.sync->saveEditAndPush(s, a.store.get()));
    QVERIFY(!a.status.lastError());
    QFile::remove(outside);
    model::referenceImages::setDocumentsFolder(QString());
}

void TestShotSync::cacheReferenceImage()
{
    QTemporaryDir docs;
    model::referenceImages::setDocumentsFolder(docs.path());
    Client a;
    a.signUp("cache");
    const QUuid pid = a.createRemoteProject();
    const QString key = lower(pid) + QStringLiteral("/") + lower(QUuid::createUuid()) + QStringLiteral("/a.png");
    const QByteArray data = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(10, 'x');
    await(a.sync->uploadReferenceImage(key, data, QStringLiteral("image/png")));
    await(a.sync->uploadReferenceImage(key, data + "more", QStringLiteral("image/png"))); // replaces
    await(a.sync->cacheReferenceImage(key));
    QFile f(model::referenceImages::cacheFolder() + u'/' + key);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), data + "more");
    f.close();
    // Present in the cache: no request (a failing client proves it).
    Client offline(QStringLiteral("http://127.0.0.1:9"));
    await(offline.sync->cacheReferenceImage(key));
    // Local paths and bare names are never fetched; unsafe keys neither.
    await(offline.sync->cacheReferenceImage(QStringLiteral("/etc/hostname")));
    await(offline.sync->cacheReferenceImage(QStringLiteral("bare.jpg")));
    await(offline.sync->cacheReferenceImage(QStringLiteral("a/../../escape.jpg")));
    bool threw = false;
    try {
        await(offline.sync->cacheReferenceImage(lower(pid) + QStringLiteral("/x/missing.png")));
    } catch (const BackendError &) {
        threw = true;
    }
    QVERIFY(threw); // a failed download reaches the caller
    model::referenceImages::setDocumentsFolder(QString());
}

// An image added while the backend could not be reached is kept in the
// application's folder until the shot's push uploads it. Once the key is in
// its place (and in the store), the kept file goes; while a copy of the shot
// made before the upload still names it, it stays for that copy's push.
void TestShotSync::keptImageLeavesTheDiskOnceUploaded()
{
    QTemporaryDir docs;
    model::referenceImages::setDocumentsFolder(docs.path());
    Client a;
    a.signUp("kept");
    const QUuid pid = a.createRemoteProject();
    Project *p = a.addLocalProject(pid, a.userId());
    Shot *shot = a.addLocalShot(p, 1, QStringLiteral("01"));
    Shot *copy = a.addLocalShot(p, 2, QStringLiteral("02"));
    const QString folder = model::referenceImages::pendingUploadsFolder() + u'/' + lower(pid);
    const QString kept = folder + u'/' + lower(shot->remoteId()) + QStringLiteral("/kept.png");
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(40, 'k');
    writeFile(kept, png);
    shot->setReferenceImagePaths({kept});
    copy->setReferenceImagePaths({kept});
    QVERIFY(!a.store->save());

    QVERIFY(await(a.sync->push(shot, a.store.get())));
    const QString key = shot->refImagePaths().value(0);
    QVERIFY2(model::referenceImages::isStorageKey(key), qPrintable(key));
    QVERIFY(QFile::exists(model::referenceImages::cacheFolder() + u'/' + key));
    QVERIFY(QFile::exists(kept)); // the copy still names it

    QVERIFY(await(a.sync->push(copy, a.store.get())));
    QVERIFY(model::referenceImages::isStorageKey(copy->refImagePaths().value(0)));
    QVERIFY(!QFile::exists(kept));
    QVERIFY(!QDir(folder).exists()); // nor the folders it leaves empty
    // What the store holds names the keys, after a restart too.
    const QUuid shotId = shot->remoteId();
    a.store.reset();
    a.openStore();
    Shot *stored = a.shot(shotId);
    QVERIFY(stored);
    QCOMPARE(stored->refImagePaths(), QStringList{key});
    model::referenceImages::setDocumentsFolder(QString());
}

void TestShotSync::downloadStopsAtItsLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("taken");
    QTest::newRow("larger than the limit") << qint64(1024 * 1024) << false;
    QTest::newRow("exactly the limit") << qint64(3 * 1024 * 1024) << true;
    QTest::newRow("no limit") << qint64(0) << true;
}

// A stored object larger than the caller takes is not downloaded into
// memory: the download ends with a "too_large" error, not with the bytes
// (nor with a part of them).
void TestShotSync::downloadStopsAtItsLimit()
{
    QFETCH(qint64, limit);
    QFETCH(bool, taken);
    Client a;
    a.signUp("download-limit");
    const QUuid pid = a.createRemoteProject();
    const QString key = lower(pid) + QStringLiteral("/") + lower(QUuid::createUuid()) + QStringLiteral("/big.jpg");
    const QByteArray data = QByteArray("\xFF\xD8\xFF", 3) + QByteArray(3 * 1024 * 1024 - 3, 'x');
    await(a.sync->uploadReferenceImage(key, data, QStringLiteral("image/jpeg")));
    const QString bucket = QString::fromLatin1(ShotSync::referenceImageBucket);
    std::optional<QByteArray> got;
    QString code;
    try {
        got = await(a.sync->client()->storage()->download(bucket, key, limit));
    } catch (const BackendError &e) {
        code = e.code();
    }
    if (taken) {
        QVERIFY(got);
        QCOMPARE(got->size(), data.size());
        QVERIFY(*got == data);
    } else {
        QVERIFY(!got);
        QCOMPARE(code, QStringLiteral("too_large"));
    }
}

void TestShotSync::deletionWhileUnreachableIsCarriedOutLater()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("delete-a");
    Client b;
    b.signUp("delete-b");
    Setup s = projectWithPushedShot(a);
    a.addMember(s.projectId, b, QStringLiteral("viewer"));
    Project *bp = b.addLocalProject(s.projectId, a.userId());
    await(b.sync->pull(bp, b.store.get(), false));
    QVERIFY(b.shot(s.shotId));

    relay.setDown(true);
    a.store->remove(s.shot);
    QVERIFY(!a.store->save());
    await(a.sync->deleteShot(a.store.get(), s.shotId, s.projectId));
    QVERIFY(a.store->hasPendingDeletion(QStringLiteral("shot"), lower(s.shotId)));
    const auto pending = a.store->pendingDeletions(QStringLiteral("shot"));
    QCOMPARE(pending.size(), 1);
    QVERIFY(foundation::text::sameId(pending.first().scopeId, lower(s.projectId)));
    QVERIFY(pending.first().attempts >= 1);
    QVERIFY(a.status.lastError()->startsWith(QStringLiteral("镜头删除失败：")));
    QCOMPARE(a.status.activeOperations(), 0);
    QVERIFY(serverShot(s.shotId).contains("id")); // still on the backend

    relay.setDown(false);
    // A pull before the retry does not bring the shot back.
    await(a.sync->pull(s.project, a.store.get(), true));
    QVERIFY(!a.shot(s.shotId));
    // The next sweep carries the deletion out.
    await(a.sync->pushPending(a.store.get()));
    QVERIFY(!a.store->hasPendingDeletion(QStringLiteral("shot"), lower(s.shotId)));
    QVERIFY(!serverShot(s.shotId).contains("id"));
    await(a.sync->pull(s.project, a.store.get(), true));
    await(b.sync->pull(bp, b.store.get(), true));
    QVERIFY(!a.shot(s.shotId));
    QVERIFY(!b.shot(s.shotId));
}

void TestShotSync::killedAfterSaveIsPushedAfterRestart()
{
    const QString helper = qEnvironmentVariable("KORVANA_SHOT_EDIT_HELPER");
    if (helper.isEmpty())
        QSKIP("KORVANA_SHOT_EDIT_HELPER is not set");
    Client a;
    a.signUp("killed");
    Setup s = projectWithPushedShot(a, QStringLiteral("杀死之前"));
    a.store.reset(); // the application quits

    QProcess p;
    p.start(helper, {a.storePath(), upper(s.shotId), QStringLiteral("杀死之后")});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine() || (p.waitForReadyRead(100) && p.canReadLine()), 20000);
    QCOMPARE(p.readLine().trimmed(), QByteArray("SAVED"));
    p.kill(); // SIGKILL between the save and the push
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QCOMPARE(serverShot(s.shotId).value("content").toString(), QStringLiteral("杀死之前"));

    a.openStore(); // the application starts again
    Shot *shot = a.shot(s.shotId);
    QVERIFY(shot);
    QCOMPARE(shot->content(), QStringLiteral("杀死之后"));
    QVERIFY(shot->needsSync());
    await(a.sync->pushPending(a.store.get()));
    QCOMPARE(serverShot(s.shotId).value("content").toString(), QStringLiteral("杀死之后"));
    QVERIFY(!shot->needsSync());
}

// The backend's acknowledgement is in the store file as soon as the push
// ends: a device killed right after it has nothing left to send again.
void TestShotSync::acknowledgedPushIsOnDiskAtOnce()
{
    Client a;
    a.signUp("acknowledged");
    Setup s = projectWithPushedShot(a);
    s.shot->setContent(QStringLiteral("确认之后"));
    await(a.sync->saveEditAndPush(s.shot, a.store.get()));
    QVERIFY(!s.shot->needsSync());
    {
        QSqlDatabase peek = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        peek.setDatabaseName(a.storePath());
        QVERIFY(peek.open());
        QSqlQuery q(peek);
        QVERIFY(q.exec(QStringLiteral("SELECT \"needsSync\", \"content\" FROM \"shots\"")));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QStringLiteral("确认之后"));
        QCOMPARE(q.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
}

// The backend took the edits, but this device cannot write that down (its
// disk is full, say): the push is not a success, and the user hears why.
// Told "synced", the device would send its old values again at the next
// start without anyone knowing.
void TestShotSync::acknowledgementThatCannotBeSavedFailsThePush_data()
{
    QTest::addColumn<int>("shots");
    QTest::newRow("one shot") << 1;  // its own push
    QTest::newRow("two shots") << 2; // one call for both
}

void TestShotSync::acknowledgementThatCannotBeSavedFailsThePush()
{
    QFETCH(int, shots);
    Client a;
    a.signUp("unsaved-ack");
    Setup s = projectWithPushedShot(a);
    QList<Shot *> list{s.shot};
    for (int i = 2; i <= shots; ++i) {
        Shot *more = a.addLocalShot(s.project, i, QStringLiteral("0%1").arg(i));
        QVERIFY(await(a.sync->push(more, a.store.get())));
        list.append(more);
    }
    for (Shot *shot : std::as_const(list)) {
        shot->setContent(QStringLiteral("离线时的画面"));
        shot->setUpdatedAt(QDateTime::currentDateTimeUtc());
        shot->setNeedsSync(true);
    }
    QVERIFY(!a.store->save());
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
        raw.setDatabaseName(a.storePath());
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON shots "
                                      "BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
    a.status.setLastError(std::nullopt);
    a.status.setLastErrorAt(std::nullopt);

    await(a.sync->pushPending(a.store.get()));
    for (Shot *shot : std::as_const(list))
        QCOMPARE(serverShot(shot->remoteId()).value("content").toString(), QStringLiteral("离线时的画面"));
    QCOMPARE(a.status.activeOperations(), 0);
    QVERIFY(a.status.hasUnresolvedError());
    const QString error = a.status.lastError().value_or(QString());
    QVERIFY2(error.startsWith(QStringLiteral("镜头 0")) && error.contains(QStringLiteral("disk is full")),
             qPrintable(error));
}

// A sweep of more changes than one call takes sends them in several calls.
// What the backend acknowledged is in the store file before the next call
// goes out: a device that quits or is killed while a later call hangs does
// not send the acknowledged shots a second time at its next start.
void TestShotSync::batchCallsAnsweredAreOnDiskBeforeTheNext()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("batch-parts");
    const QUuid pid = a.createRemoteProject();
    Project *p = a.addLocalProject(pid, a.userId());
    const int n = ShotSync::batchLimit + 1;
    for (int i = 1; i <= n; ++i) {
        auto *s = new Shot({.order = i, .shotNumber = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')),
                            .content = QStringLiteral("离线写的"), .needsSync = true});
        s->setProject(p);
    }
    QVERIFY(!a.store->save());
    const auto unsentInFile = [&a] {
        QSqlDatabase peek = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("parts"));
        peek.setDatabaseName(a.storePath());
        int count = -1;
        if (peek.open()) {
            QSqlQuery q(peek);
            if (q.exec(QStringLiteral("SELECT count(*) FROM \"shots\" WHERE \"needsSync\" = 1")) && q.next())
                count = q.value(0).toInt();
        }
        peek = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("parts"));
        return count;
    };
    QCOMPARE(unsentInFile(), n);

    relay.holdAnswer(QStringLiteral("/rpc/push_shots"), 1);
    QCoro::Task<> sweep = a.sync->pushPending(a.store.get());
    QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 60000);
    QCOMPARE(relay.count(QStringLiteral("/rpc/push_shots")), 2);
    QCOMPARE(unsentInFile(), n - ShotSync::batchLimit);

    relay.releaseAnswers();
    await(std::move(sweep));
    QCOMPARE(unsentInFile(), 0);
    QCOMPARE(relay.count(QStringLiteral("/rpc/push_shots")), 2);
}

// A shot with a field edit and a status change: the backend's answer to
// the edit is in the store file before the status call goes out, so that a
// device that quits or is killed while that call hangs does not send the
// edit a second time at its next start.
void TestShotSync::fieldsTakenAreOnDiskBeforeTheStatusGoes()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("fields-then-status");
    Setup s = projectWithPushedShot(a);
    s.shot->setContent(QStringLiteral("离线写的"));
    s.shot->setUpdatedAt(QDateTime::currentDateTimeUtc());
    s.shot->setNeedsSync(true);
    s.shot->setStatus(model::ShotStatus::shot);
    s.shot->markPendingStatus(upper(a.session.user.id));
    QVERIFY(!a.store->save());

    relay.holdAnswer(QStringLiteral("/rpc/set_shot_status"));
    QCoro::Task<bool> push = a.sync->push(s.shot, a.store.get());
    QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 20000);
    QCOMPARE(serverShot(s.shotId).value("content").toString(), QStringLiteral("离线写的"));
    {
        QSqlDatabase peek = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fields"));
        peek.setDatabaseName(a.storePath());
        QVERIFY(peek.open());
        QSqlQuery q(peek);
        QVERIFY(q.exec(QStringLiteral("SELECT \"needsSync\", \"pendingStatusToken\" FROM \"shots\"")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QVERIFY(!q.value(1).toString().isEmpty()); // the status is still on its way
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fields"));

    relay.releaseAnswers();
    QVERIFY(await(std::move(push)));
    QCOMPARE(serverShot(s.shotId).value("status").toString(), QStringLiteral("shot"));
    QVERIFY(!s.shot->hasUnsyncedChanges());
}

void TestShotSync::pagingOf1001Shots()
{
    Client a;
    a.signUp("paging");
    const QUuid pid = a.createRemoteProject();
    const QList<QUuid> ids = a.insertRemoteShots(pid, 1001);
    Project *p = a.addLocalProject(pid, a.userId());
    QList<int> pages;
    a.sync->setAfterPageHook([&pages](int offset) -> QCoro::Task<> {
        pages.append(offset);
        co_return;
    });
    await(a.sync->pull(p, a.store.get(), true));
    QCOMPARE(pages, (QList<int>{0, 500, 1000}));
    const QList<Shot *> shots = p->orderedShots();
    QCOMPARE(shots.size(), 1001);
    for (int i = 0; i < shots.size(); ++i)
        QCOMPARE(shots.at(i)->remoteId(), ids.at(i));
    QCOMPARE(a.store->lastSaveStats().inserted, 1001);
    QCOMPARE(a.status.activeOperations(), 0);

    // Nothing changed: nothing is written.
    QSignalSpy changes(a.store.get(), &store::Store::rowChanged);
    QSignalSpy inserted(a.store.get(), &store::Store::rowsInserted);
    pages.clear();
    await(a.sync->pull(p, a.store.get(), true));
    QCOMPARE(pages.size(), 3);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QVERIFY(!a.store->hasChanges());
}

void TestShotSync::shotMissingFromAShiftedPageIsKept()
{
    Client a;
    a.signUp("shifted");
    const QUuid pid = a.createRemoteProject();
    const QList<QUuid> ids = a.insertRemoteShots(pid, 600);
    Project *p = a.addLocalProject(pid, a.userId());
    await(a.sync->pull(p, a.store.get(), false));
    QCOMPARE(p->liveShots().size(), 600);

    // The first shot goes away on the backend after the first page was read:
    // the second page starts one row later and leaves out shot 501.
    bool done = false;
    BackendClient *other = a.backend.get();
    const QUuid first = ids.first();
    a.sync->setAfterPageHook([&done, other, first](int offset) -> QCoro::Task<> {
        if (offset != 0 || done)
            co_return;
        done = true;
        const QJsonObject params{{QStringLiteral("p_id"), upper(first)}};
        co_await other->rpc(QString::fromLatin1("delete_shot"), params);
    });
    await(a.sync->pull(p, a.store.get(), false));
    QVERIFY(done);
    Shot *s501 = a.shot(ids.at(500));
    QVERIFY(s501 && s501->isLive());
    QCOMPARE(p->liveShots().size(), 600);
    a.sync->setAfterPageHook({});
    await(a.sync->pull(p, a.store.get(), false));
    QCOMPARE(p->liveShots().size(), 599); // confirmed gone: now removed
    QVERIFY(!a.shot(first));
}

void TestShotSync::pullsOfOneProjectDoNotOverlap()
{
    Client a;
    a.signUp("overlap");
    const QUuid pid = a.createRemoteProject();
    a.insertRemoteShots(pid, 3);
    Project *p = a.addLocalProject(pid, a.userId());
    int listings = 0;
    int running = 0;
    int most = 0;
    QUuid addedMeanwhile;
    Client *client = &a;
    a.sync->setAfterPageHook([&, client](int) -> QCoro::Task<> {
        ++listings;
        most = std::max(most, ++running);
        if (listings == 1)
            addedMeanwhile = client->insertRemoteShots(pid, 1, 4).first();
        co_await foundation::sleepFor(std::chrono::milliseconds(50), foundation::CancellationToken());
        --running;
    });
    QCoro::Task<> one = a.sync->pull(p, a.store.get(), false);
    QCoro::Task<> two = a.sync->pull(p, a.store.get(), false);
    QCoro::Task<> three = a.sync->pull(p, a.store.get(), false);
    await(std::move(one));
    await(std::move(two));
    await(std::move(three));
    QCOMPARE(most, 1);
    QCOMPARE(listings, 2); // the running one, then one more for the two that waited
    QVERIFY(a.shot(addedMeanwhile)); // read after the later calls were made
    QCOMPARE(p->liveShots().size(), 4);
}

void TestShotSync::olderListingIsNotApplied()
{
    Client a;
    a.signUp("older");
    const QUuid pid = a.createRemoteProject();
    const QUuid id = a.insertRemoteShots(pid, 1).first();
    Project *p = a.addLocalProject(pid, a.userId());
    await(a.sync->pull(p, a.store.get(), false));
    QVERIFY(a.shot(id));

    // While a pull holds the old rows, the shot changes on the backend and a
    // catch-up brings the new value in; the pull's older rows are not applied.
    bool done = false;
    Client *client = &a;
    a.sync->setAfterPageHook([&done, client, id, p](int) -> QCoro::Task<> {
        if (done)
            co_return;
        done = true;
        const QJsonObject values{{QStringLiteral("content"), QStringLiteral("新的画面")}};
        QueryBuilder update = client->backend->from(QStringLiteral("shots"));
        update.update(values).eq(QStringLiteral("id"), lower(id));
        co_await update.execute();
        QList<Project *> list;
        list.append(p);
        co_await client->sync->catchUp(list, client->store.get(), false);
    });
    await(a.sync->pull(p, a.store.get(), false));
    QVERIFY(done);
    QCOMPARE(a.shot(id)->content(), QStringLiteral("新的画面"));
}

void TestShotSync::catchUpMergesEveryListedProject()
{
    Client a;
    a.signUp("catchup");
    const QUuid p1 = a.createRemoteProject();
    const QList<QUuid> shots = a.insertRemoteShots(p1, 2);
    const QUuid p2 = a.createRemoteProject();
    Project *lp1 = a.addLocalProject(p1, a.userId());
    Project *lp2 = a.addLocalProject(p2, a.userId());
    Shot *stray = a.addLocalShot(lp2, 1, QStringLiteral("01"));
    stray->setNeedsSync(false); // in step, but the backend does not have it
    QVERIFY(!a.store->save());
    QList<Project *> list{lp1, lp2};
    await(a.sync->catchUp(list, a.store.get(), true));
    QCOMPARE(lp1->liveShots().size(), 2);
    QVERIFY(a.shot(shots.at(1)));
    QVERIFY(!stray->isLive());
    QCOMPARE(a.status.activeOperations(), 0);
    QVERIFY(a.status.lastSuccessAt());
}

void TestShotSync::failedTrackedPullReports()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("pull-fails");
    Setup s = projectWithPushedShot(a);
    relay.setDown(true);
    a.status.setLastError(std::nullopt);
    const qint64 before = a.status.activeOperations();
    await(a.sync->pull(s.project, a.store.get(), true));
    QCOMPARE(a.status.activeOperations(), before);
    QVERIFY(a.status.lastError());
    QVERIFY(a.status.lastError()->startsWith(QStringLiteral("镜头拉取失败：")));
    {
        // The language chosen while it shows words it again.
        testsupport::InterfaceLanguage english(QStringLiteral("en"));
        QVERIFY2(a.status.lastError() && !a.status.lastError()->contains(QStringLiteral("镜头拉取失败")),
                 qPrintable(a.status.lastError().value_or(QString())));
    }
    QVERIFY(a.status.lastError()->startsWith(QStringLiteral("镜头拉取失败：")));
    QVERIFY(s.shot->isLive());
    // Untracked: nothing at all in SyncStatus.
    a.status.setLastError(std::nullopt);
    await(a.sync->pull(s.project, a.store.get(), false));
    QVERIFY(!a.status.lastError());
    relay.setDown(false);
}

QTEST_GUILESS_MAIN(TestShotSync)
#include "tst_shotsync.moc"
