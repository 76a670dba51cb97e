// The same field edited by two people, one of them offline, against the
// local backend (KORVANA_TEST_NEEDS_BACKEND): the older edit never replaces
// the newer one, its author's shot takes the newer value and they are told
// once per pass with what they had written, and putting it back sends it
// over the newer value. Through the single push and through the batch push;
// the same for a shot's status.

#include "SyncTestUtil.h"

#include "foundation/LanguagePreferences.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace synctest;
using namespace cloudsync;

namespace {

// A project of `owner` with pushed shots, shared with `other` as an editor;
// both stores hold the project and the shots.
QList<QUuid> shareShots(Client &owner, Client &other, int n, Project *&ownerProject, Project *&otherProject)
{
    const QUuid pid = owner.createRemoteProject();
    owner.addMember(pid, other, QStringLiteral("editor"));
    ownerProject = owner.addLocalProject(pid, owner.userId());
    QList<QUuid> ids;
    for (int i = 1; i <= n; ++i) {
        Shot *shot = owner.addLocalShot(ownerProject, i, QStringLiteral("0%1").arg(i), QStringLiteral("原来的画面"));
        shot->setNote(QStringLiteral("原来的备注"));
        ids.append(shot->remoteId());
        if (!await(owner.sync->push(shot, owner.store.get())))
            qWarning("the first push failed");
    }
    otherProject = other.addLocalProject(pid, owner.userId());
    await(other.sync->pull(otherProject, other.store.get(), false));
    return ids;
}

// Returns once the clock is clearly past an edit's time (edits are ordered
// by their times, not by the order of the calls). The backend dates a
// pushed edit by its age when the push was made, so the time the push
// takes to reach it counts as well: on a busy machine that is more than a
// few hundred milliseconds, and the margin stays above it.
void laterThan(const QDateTime &edit)
{
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTimeUtc() > edit.addMSecs(1500), 10000);
}

QList<ShotSync::FieldConflict> conflictsOf(const QSignalSpy &spy, int at)
{
    return spy.at(at).at(0).value<QList<ShotSync::FieldConflict>>();
}

// Gives the shots their places in `c`, saved as edits, and pushes them together.
void reorder(Client &c, const QList<QPair<QUuid, int>> &places)
{
    QList<QPointer<Shot>> shots;
    for (const auto &[id, order] : places) {
        c.shot(id)->setOrder(order);
        QVERIFY(c.sync->saveEdit(c.shot(id), c.store.get()));
        shots.append(c.shot(id));
    }
    await(c.sync->pushMany(shots, c.store.get()));
}

// The application of `c` stops: its store saved, then its sync and store
// gone. False when the save failed.
[[nodiscard]] bool stopApplication(Client &c)
{
    const bool saved = !c.store->save();
    c.sync.reset();
    c.store.reset();
    return saved;
}

// The application of `c` starts again on the same store file.
void startApplication(Client &c)
{
    c.openStore();
    c.sync = std::make_unique<ShotSync>(c.backend.get(), &c.status);
    c.sync->setRetryDelay(std::chrono::milliseconds(20));
}

} // namespace

class TestShotConflicts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture");
        qRegisterMetaType<QList<ShotSync::FieldConflict>>();
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    void offlineEditUnderANewerOne_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("sentAgain");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("single push") << false << false << false;
        QTest::newRow("batch push") << true << false << false;
        // B's waiting change is saved and sent again after A's edit (still
        // offline): B's edit stays as old as it is.
        QTest::newRow("sent again") << false << true << false;
        QTest::newRow("sent again, batch") << true << true << false;
        // ... and B's application starts again before it is back online.
        QTest::newRow("sent again, restarted") << false << true << true;
    }

    // B edits the content offline (and, in the batch, the note of a second
    // shot); A edits the same content later, online; B comes back.
    void offlineEditUnderANewerOne()
    {
        QFETCH(bool, batch);
        QFETCH(bool, sentAgain);
        QFETCH(bool, restarted);
        Relay relay{QUrl(api())};
        Client a;
        a.signUp("same-a");
        Client b(relay.url());
        b.signUp("same-b");
        Project *pa = nullptr;
        Project *pb = nullptr;
        const QList<QUuid> ids = shareShots(a, b, 2, pa, pb);
        QVERIFY(b.shot(ids[0]) && b.shot(ids[1]));

        relay.setDown(true);
        b.shot(ids[0])->setContent(QStringLiteral("B 离线写的"));
        await(b.sync->saveEditAndPush(b.shot(ids[0]), b.store.get()));
        if (batch) {
            b.shot(ids[1])->setNote(QStringLiteral("B 的备注"));
            await(b.sync->saveEditAndPush(b.shot(ids[1]), b.store.get()));
        }
        QVERIFY(b.shot(ids[0])->needsSync());
        laterThan(b.shot(ids[0])->updatedAt()); // A's edit is clearly later than B's
        a.shot(ids[0])->setContent(QStringLiteral("A 在线写的"));
        await(a.sync->saveEditAndPush(a.shot(ids[0]), a.store.get()));
        QCOMPARE(serverShot(ids[0]).value("content").toString(), QStringLiteral("A 在线写的"));
        if (sentAgain) {
            laterThan(a.shot(ids[0])->updatedAt());
            await(b.sync->saveEditAndPush(b.shot(ids[0]), b.store.get()));
            QVERIFY(b.shot(ids[0])->needsSync());
        }
        if (restarted) {
            QVERIFY(!b.store->save());
            b.sync.reset();
            b.openStore();
            b.sync = std::make_unique<ShotSync>(b.backend.get(), &b.status);
            b.sync->setRetryDelay(std::chrono::milliseconds(20));
            QVERIFY(b.shot(ids[0]) && b.shot(ids[0])->needsSync());
        }
        QSignalSpy told(b.sync.get(), &ShotSync::fieldConflictsFound);

        relay.setDown(false);
        relay.requests.clear();
        if (batch)
            await(b.sync->pushMany({b.shot(ids[0]), b.shot(ids[1])}, b.store.get()));
        else
            await(b.sync->pushPending(b.store.get()));
        QCOMPARE(relay.count(QStringLiteral("rpc/push_shots")), batch ? 1 : 0);
        QCOMPARE(relay.count(QStringLiteral("rpc/upsert_shot")), batch ? 0 : 1);

        // The newer value stays, here and there; B's other edit went.
        QCOMPARE(serverShot(ids[0]).value("content").toString(), QStringLiteral("A 在线写的"));
        Shot *mine = b.shot(ids[0]);
        QCOMPARE(mine->content(), QStringLiteral("A 在线写的"));
        QVERIFY(!mine->hasUnsyncedChanges());
        if (batch) {
            QCOMPARE(serverShot(ids[1]).value("note").toString(), QStringLiteral("B 的备注"));
            QVERIFY(!b.shot(ids[1])->hasUnsyncedChanges());
        }
        // Told once, with what B wrote.
        QTRY_COMPARE(told.size(), 1);
        const QList<ShotSync::FieldConflict> conflicts = conflictsOf(told, 0);
        QCOMPARE(conflicts.size(), 1);
        QCOMPARE(conflicts.first().shotId, ids[0]);
        QCOMPARE(conflicts.first().field, QStringLiteral("content"));
        QCOMPARE(conflicts.first().mine, QJsonValue(QStringLiteral("B 离线写的")));
        QCOMPARE(ShotSync::describeConflicts(conflicts), QStringLiteral("镜头 01 的「画面内容」：B 离线写的"));

        // Nothing is sent again by the next sweep, nothing more is told.
        relay.requests.clear();
        await(b.sync->pushPending(b.store.get()));
        QCOMPARE(relay.count(QStringLiteral("rpc/upsert_shot")) + relay.count(QStringLiteral("rpc/push_shots")), 0);
        QCOMPARE(told.size(), 1);

        // Put back: B's text goes over A's, on purpose.
        await(b.sync->putBack(conflicts, b.store.get()));
        QCOMPARE(serverShot(ids[0]).value("content").toString(), QStringLiteral("B 离线写的"));
        QCOMPARE(b.shot(ids[0])->content(), QStringLiteral("B 离线写的"));
        QVERIFY(!b.shot(ids[0])->hasUnsyncedChanges());
        QCOMPARE(told.size(), 1);
        await(a.sync->pull(pa, a.store.get(), false));
        QCOMPARE(a.shot(ids[0])->content(), QStringLiteral("B 离线写的"));
    }

    void offlineStatusUnderANewerOne_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("fieldToo"); // B also edits the shot's content offline
        QTest::addColumn<bool>("bLater");   // B's status after A's (not heard of yet)
        QTest::newRow("single push") << false << false << false;
        QTest::newRow("batch push") << true << false << false;
        QTest::newRow("with a field edit") << false << true << false;
        QTest::newRow("with a field edit, batch") << true << true << false;
        // B's status is the newer one: it goes up, also right after B's own
        // field push of the shot.
        QTest::newRow("B later, with a field edit") << false << true << true;
        QTest::newRow("B later, with a field edit, batch") << true << true << true;
    }

    // B marks a shot "shot" offline (and, in the batch, edits a second
    // shot); A marks it "reshoot" online, later (or earlier) than B; B comes
    // back. The older status never replaces the newer one: B's shot takes
    // A's status and B is told once, and putting B's back sends it over
    // A's. B's status went over A's newer one without a word.
    void offlineStatusUnderANewerOne()
    {
        QFETCH(bool, batch);
        QFETCH(bool, fieldToo);
        QFETCH(bool, bLater);
        Relay relay{QUrl(api())};
        Client a;
        a.signUp("status-a");
        Client b(relay.url());
        b.signUp("status-b");
        Project *pa = nullptr;
        Project *pb = nullptr;
        const QList<QUuid> ids = shareShots(a, b, 2, pa, pb);
        QVERIFY(b.shot(ids[0]) && b.shot(ids[1]));

        auto setStatus = [](Client &c, const QUuid &id, model::ShotStatus status) {
            c.shot(id)->setStatus(status);
            await(c.sync->saveStatusAndPush(c.shot(id), c.store.get()));
        };
        auto editB = [&] {
            relay.setDown(true);
            setStatus(b, ids[0], model::ShotStatus::shot);
            if (fieldToo) {
                b.shot(ids[0])->setContent(QStringLiteral("B 离线写的"));
                await(b.sync->saveEditAndPush(b.shot(ids[0]), b.store.get()));
            }
            if (batch) {
                b.shot(ids[1])->setNote(QStringLiteral("B 的备注"));
                await(b.sync->saveEditAndPush(b.shot(ids[1]), b.store.get()));
            }
            QVERIFY(b.shot(ids[0])->hasUnsyncedChanges());
        };
        if (!bLater) {
            editB();
            laterThan(b.shot(ids[0])->updatedAt()); // A's change is clearly later than B's
        }
        setStatus(a, ids[0], model::ShotStatus::reshoot);
        QCOMPARE(serverShot(ids[0]).value("status").toString(), QStringLiteral("reshoot"));
        if (bLater) {
            laterThan(a.shot(ids[0])->updatedAt());
            editB();
        }
        QSignalSpy told(b.sync.get(), &ShotSync::fieldConflictsFound);

        relay.setDown(false);
        relay.requests.clear();
        if (batch)
            await(b.sync->pushMany({b.shot(ids[0]), b.shot(ids[1])}, b.store.get()));
        else
            await(b.sync->pushPending(b.store.get()));
        QCOMPARE(relay.count(QStringLiteral("rpc/push_shots")), batch ? 1 : 0);
        QCOMPARE(relay.count(QStringLiteral("rpc/set_shot_status")), batch ? 0 : 1);

        const QString expected = QLatin1String(bLater ? "shot" : "reshoot");
        QCOMPARE(serverShot(ids[0]).value("status").toString(), expected);
        Shot *mine = b.shot(ids[0]);
        QCOMPARE(mine->status().rawValue(), expected);
        QVERIFY(!mine->hasUnsyncedChanges());
        if (fieldToo) {
            QCOMPARE(serverShot(ids[0]).value("content").toString(), QStringLiteral("B 离线写的"));
            QCOMPARE(mine->content(), QStringLiteral("B 离线写的"));
        }
        if (batch)
            QCOMPARE(serverShot(ids[1]).value("note").toString(), QStringLiteral("B 的备注"));
        if (bLater) {
            QCoreApplication::processEvents();
            QCOMPARE(told.size(), 0);
            return;
        }
        QCOMPARE(mine->statusUpdatedBy(), std::optional<QString>(a.userId()));
        // Told once, with what B had set.
        QTRY_COMPARE(told.size(), 1);
        const QList<ShotSync::FieldConflict> conflicts = conflictsOf(told, 0);
        QCOMPARE(conflicts.size(), 1);
        QCOMPARE(conflicts.first().shotId, ids[0]);
        QCOMPARE(conflicts.first().field, QStringLiteral("status"));
        QCOMPARE(conflicts.first().mine, QJsonValue(QStringLiteral("shot")));
        QCOMPARE(ShotSync::describeConflicts(conflicts), QStringLiteral("镜头 01 的「状态」：已拍"));

        // Nothing is sent again by the next sweep.
        relay.requests.clear();
        await(b.sync->pushPending(b.store.get()));
        QCOMPARE(relay.count(QStringLiteral("rpc/set_shot_status")) + relay.count(QStringLiteral("rpc/push_shots")), 0);
        QCOMPARE(told.size(), 1);

        // Put back: B's status goes over A's, on purpose.
        await(b.sync->putBack(conflicts, b.store.get()));
        QCOMPARE(serverShot(ids[0]).value("status").toString(), QStringLiteral("shot"));
        QCOMPARE(b.shot(ids[0])->status(), model::ShotStatus::shot);
        QVERIFY(!b.shot(ids[0])->hasUnsyncedChanges());
        QCOMPARE(told.size(), 1);
        await(a.sync->pull(pa, a.store.get(), false));
        QCOMPARE(a.shot(ids[0])->status(), model::ShotStatus::shot);
    }

    // B's batch push of an offline edit fails on its way and goes again
    // after A has edited the same content: B's edit is still the older one.
    // The retry sent the edit's age as of the first attempt, which dated the
    // edit by the time the failed call had taken, after A's: B's text went
    // over A's newer one without a word.
    void retriedBatchKeepsTheAgeOfItsEdits()
    {
        Relay relay{QUrl(api())};
        Client a;
        a.signUp("retry-a");
        Client b(relay.url());
        b.signUp("retry-b");
        Project *pa = nullptr;
        Project *pb = nullptr;
        const QList<QUuid> ids = shareShots(a, b, 2, pa, pb);
        QVERIFY(b.shot(ids[0]) && b.shot(ids[1]));

        relay.setDown(true);
        b.shot(ids[0])->setContent(QStringLiteral("B 离线写的"));
        await(b.sync->saveEditAndPush(b.shot(ids[0]), b.store.get()));
        b.shot(ids[1])->setNote(QStringLiteral("B 的备注"));
        await(b.sync->saveEditAndPush(b.shot(ids[1]), b.store.get()));
        QVERIFY(b.shot(ids[0])->needsSync() && b.shot(ids[1])->needsSync());
        QSignalSpy told(b.sync.get(), &ShotSync::fieldConflictsFound);

        // B's call leaves and its failure is held on the way back ...
        relay.setDown(false);
        relay.requests.clear();
        relay.answerInstead(QStringLiteral("rpc/push_shots"),
                            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                            "Content-Length: 2\r\nConnection: close\r\n\r\n{}",
                            1, true);
        QCoro::Task<> pushing = b.sync->pushMany({b.shot(ids[0]), b.shot(ids[1])}, b.store.get());
        QTRY_COMPARE(relay.answersArrived(), 1);
        // ... A edits the content clearly later than B ...
        laterThan(b.shot(ids[0])->updatedAt());
        a.shot(ids[0])->setContent(QStringLiteral("A 在线写的"));
        await(a.sync->saveEditAndPush(a.shot(ids[0]), a.store.get()));
        QCOMPARE(serverShot(ids[0]).value("content").toString(), QStringLiteral("A 在线写的"));
        // ... and B hears of the failure clearly after that: the retry goes through.
        laterThan(a.shot(ids[0])->updatedAt());
        relay.releaseAnswers();
        await(std::move(pushing));
        QCOMPARE(relay.count(QStringLiteral("rpc/push_shots")), 2);
        QCOMPARE(relay.count(QStringLiteral("rpc/upsert_shot")), 0);

        QCOMPARE(serverShot(ids[0]).value("content").toString(), QStringLiteral("A 在线写的"));
        QCOMPARE(b.shot(ids[0])->content(), QStringLiteral("A 在线写的"));
        QVERIFY(!b.shot(ids[0])->hasUnsyncedChanges());
        QCOMPARE(serverShot(ids[1]).value("note").toString(), QStringLiteral("B 的备注"));
        QVERIFY(!b.shot(ids[1])->hasUnsyncedChanges());
        QTRY_COMPARE(told.size(), 1);
        const QList<ShotSync::FieldConflict> conflicts = conflictsOf(told, 0);
        QCOMPARE(conflicts.size(), 1);
        QCOMPARE(conflicts.first().shotId, ids[0]);
        QCOMPARE(conflicts.first().field, QStringLiteral("content"));
        QCOMPARE(conflicts.first().mine, QJsonValue(QStringLiteral("B 离线写的")));
    }

    // Several conflicts in one pass are one notice; an edit newer than the
    // other's change wins as before (nothing told).
    void onePassOneNoticeAndTheLaterEditWins()
    {
        Relay relay{QUrl(api())};
        Client a;
        a.signUp("pass-a");
        Client b(relay.url());
        b.signUp("pass-b");
        Project *pa = nullptr;
        Project *pb = nullptr;
        const QList<QUuid> ids = shareShots(a, b, 3, pa, pb);
        QSignalSpy told(b.sync.get(), &ShotSync::fieldConflictsFound);

        relay.setDown(true);
        for (int i : {0, 1}) {
            b.shot(ids[i])->setNote(QStringLiteral("B 的备注 %1").arg(i));
            await(b.sync->saveEditAndPush(b.shot(ids[i]), b.store.get()));
        }
        laterThan(b.shot(ids[1])->updatedAt());
        for (int i : {0, 1, 2})
            editNote(a, ids[i], QStringLiteral("A 的备注 %1").arg(i));
        // B's edit of the third shot comes after A's.
        laterThan(a.shot(ids[2])->updatedAt());
        b.shot(ids[2])->setNote(QStringLiteral("B 后写的"));
        await(b.sync->saveEditAndPush(b.shot(ids[2]), b.store.get()));
        relay.setDown(false);
        relay.requests.clear();
        await(b.sync->pushPending(b.store.get()));
        // The waiting shots go in one call.
        QCOMPARE(relay.count(QStringLiteral("rpc/push_shots")), 1);
        QCOMPARE(relay.count(QStringLiteral("rpc/upsert_shot")), 0);

        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(conflictsOf(told, 0).size(), 2);
        for (int i : {0, 1}) {
            QCOMPARE(serverShot(ids[i]).value("note").toString(), QStringLiteral("A 的备注 %1").arg(i));
            QCOMPARE(b.shot(ids[i])->note(), std::optional<QString>(QStringLiteral("A 的备注 %1").arg(i)));
        }
        QCOMPARE(serverShot(ids[2]).value("note").toString(), QStringLiteral("B 后写的"));
    }

    // Both members change the images of one shot, B offline: what each
    // took off goes, what each put on stays (the stored order first), and
    // both shots end with the backend's list without a notice. Only a list
    // of more than nine images keeps the backend's and tells B.
    void imagesChangedByBoth_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("bLater"); // B's edit after A's push (not heard of yet)
        QTest::addColumn<QStringList>("theirs");
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<QStringList>("merged"); // empty: B's list is kept back and told
        QTest::addColumn<bool>("withoutBase"); // B's shot waits without a sync base

        const QStringList both{"1", "2", "a", "b"};
        QTest::newRow("both add one") << false << false << QStringList{"1", "2", "a"} << QStringList{"1", "2", "b"} << both << false;
        QTest::newRow("both add one, batch") << true << false << QStringList{"1", "2", "a"} << QStringList{"1", "2", "b"} << both << false;
        QTest::newRow("both add one, B later") << false << true << QStringList{"1", "2", "a"} << QStringList{"1", "2", "b"} << both << false;
        QTest::newRow("B takes one off, A adds one")
            << false << false << QStringList{"1", "2", "a"} << QStringList{"2"} << QStringList{"2", "a"} << false;
        QTest::newRow("B takes one off, A adds one, batch, B later")
            << true << true << QStringList{"1", "2", "a"} << QStringList{"2"} << QStringList{"2", "a"} << false;
        QTest::newRow("more than nine")
            << false << false << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"} << QStringList{"1", "2", "b"}
            << QStringList() << false;
        // B's shot waits without a base: what B took off goes all the same.
        QTest::newRow("B takes one off without a base, A adds one")
            << false << false << QStringList{"1", "2", "a"} << QStringList{"2"} << QStringList{"2", "a"} << true;
    }

    void imagesChangedByBoth()
    {
        listChangedByBoth(ListField{"images", QStringLiteral("ref_image_paths"), {"1", "2"}, &imageKeys,
                                    &Shot::refImagePaths, &Shot::setReferenceImagePaths, QStringLiteral("ref_image_path"),
                                    &Shot::refImagePath});
    }

    // B changes the images again while its push is on its way: the answer's
    // merged list does not replace that newer change, and the push's next
    // pass merges it in as well.
    void imagesChangedDuringThePush()
    {
        Relay relay{QUrl(api())};
        Client a;
        a.signUp("images-during-a");
        Client b(relay.url());
        b.signUp("images-during-b");
        Project *pa = nullptr;
        Project *pb = nullptr;
        const QList<QUuid> ids = shareShots(a, b, 1, pa, pb);
        const auto keys = startWithTwoImages(a, b, pa, pb, ids[0]);
        a.shot(ids[0])->setReferenceImagePaths(keys({"1", "2", "a"}));
        await(a.sync->saveEditAndPush(a.shot(ids[0]), a.store.get()));

        Shot *shot = b.shot(ids[0]);
        shot->setReferenceImagePaths(keys({"1", "2", "b"}));
        relay.holdAnswer(QStringLiteral("rpc/upsert_shot"));
        QCoro::Task<> first = b.sync->saveEditAndPush(shot, b.store.get());
        QTRY_VERIFY(relay.answersArrived() > 0);
        shot->setReferenceImagePaths(keys({"1", "2", "b", "c"}));
        relay.holdAnswer(QString());
        relay.releaseAnswers();
        await(std::move(first));

        // The push's next pass sent the newer change over what was sent.
        const QStringList all = keys({"1", "2", "a", "b", "c"});
        QCOMPARE(shot->refImagePaths(), all);
        QVERIFY(!shot->hasUnsyncedChanges());
        QJsonArray stored;
        for (const QString &k : all)
            stored.append(k);
        QCOMPARE(serverShot(ids[0]).value("ref_image_paths").toArray(), stored);
    }

    // Both members tag one shot, B offline: what each put on stays, what
    // each took off goes (B's removal only of a tag B had), and both shots
    // end with the backend's list without a notice. Only more than ten tags
    // keep the backend's list and tell B.
    void tagsChangedByBoth_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("bLater"); // B's edit after A's push (not heard of yet)
        QTest::addColumn<QStringList>("theirs");
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<QStringList>("merged"); // empty: B's list is kept back and told
        QTest::addColumn<bool>("withoutBase"); // B's shot waits without a sync base

        QTest::newRow("both add one")
            << false << false << QStringList{"夜景", "外景", "航拍"} << QStringList{"夜景", "外景", "特写"}
            << QStringList{"夜景", "外景", "航拍", "特写"} << false;
        QTest::newRow("both add one, batch, B later")
            << true << true << QStringList{"夜景", "外景", "航拍"} << QStringList{"夜景", "外景", "特写"}
            << QStringList{"夜景", "外景", "航拍", "特写"} << false;
        QTest::newRow("B takes one off, A adds one")
            << false << true << QStringList{"夜景", "外景", "航拍"} << QStringList{"外景"} << QStringList{"外景", "航拍"} << false;
        QTest::newRow("A takes one off, B adds one")
            << true << false << QStringList{"外景"} << QStringList{"夜景", "外景", "特写"} << QStringList{"外景", "特写"} << false;
        QTest::newRow("more than ten")
            << false << false << QStringList{"夜景", "外景", "1", "2", "3", "4", "5", "6", "7", "8"}
            << QStringList{"夜景", "外景", "特写"} << QStringList() << false;
        QTest::newRow("B takes one off without a base, A adds one")
            << false << false << QStringList{"夜景", "外景", "航拍"} << QStringList{"外景"} << QStringList{"外景", "航拍"} << true;
        QTest::newRow("B takes one off without a base, A adds one, batch, B later")
            << true << true << QStringList{"夜景", "外景", "航拍"} << QStringList{"外景", "特写"}
            << QStringList{"外景", "航拍", "特写"} << true;
    }

    void tagsChangedByBoth()
    {
        listChangedByBoth(ListField{"tags", QStringLiteral("tags"), {"夜景", "外景"},
                                    [](const Project *, const QUuid &, const QStringList &names) { return names; },
                                    &Shot::tags, &Shot::setTags});
    }

    void pushWithoutBaseKeepsTheOthersChanges_data()
    {
        QTest::addColumn<QString>("lost"); // how B's shot came to have no base
        QTest::addColumn<bool>("batch");
        // B's new shot reached the backend, but the answer did not reach B.
        QTest::newRow("created, answer lost") << QStringLiteral("answer") << false;
        QTest::newRow("created, answer lost, batch") << QStringLiteral("answer") << true;
        // B's push met A's newer content while B wrote it again: the shot
        // took A's content and B's next pass had nothing to compare with.
        QTest::newRow("conflict while edited again") << QStringLiteral("conflict") << false;
        // B's edit waited in a store from before bases (no base, no edit
        // times): every field goes, B's content is written (nobody changed
        // it since) and only A's newer note is told.
        QTest::newRow("store from before bases") << QStringLiteral("upgrade") << false;
    }

    // B's shot waits to be pushed without knowing what the backend holds; A
    // has meanwhile changed its note, its status (and in the conflict, its
    // content). B's push leaves A's changes alone and sends B's edit. It
    // sent B's whole row, status included, over A's newer values.
    void pushWithoutBaseKeepsTheOthersChanges()
    {
        QFETCH(QString, lost);
        QFETCH(bool, batch);
        Relay relay{QUrl(api())};
        Client a;
        a.signUp("nobase-a");
        Client b(relay.url());
        b.signUp("nobase-b");
        Project *pa = nullptr;
        Project *pb = nullptr;
        QUuid id;
        QString aContent = QStringLiteral("原来的画面");
        const auto editA = [&] {
            await(a.sync->pull(pa, a.store.get(), false));
            Shot *theirs = a.shot(id);
            QVERIFY(theirs);
            theirs->setNote(QStringLiteral("A 的备注"));
            if (lost == QLatin1String("conflict"))
                theirs->setContent(aContent = QStringLiteral("A 在线写的"));
            await(a.sync->saveEditAndPush(theirs, a.store.get()));
            theirs->setStatus(model::ShotStatus::reshoot);
            await(a.sync->saveStatusAndPush(theirs, a.store.get()));
            QCOMPARE(serverShot(id).value("status").toString(), QStringLiteral("reshoot"));
        };
        auto told = std::make_unique<QSignalSpy>(b.sync.get(), &ShotSync::fieldConflictsFound);
        QString bContent;

        if (lost == QLatin1String("answer")) {
            const QUuid pid = a.createRemoteProject();
            a.addMember(pid, b, QStringLiteral("editor"));
            pa = a.addLocalProject(pid, a.userId());
            pb = b.addLocalProject(pid, a.userId());
            Shot *made = b.addLocalShot(pb, 1, QStringLiteral("01"), QStringLiteral("原来的画面"));
            id = made->remoteId();
            // A batch goes with a second shot.
            QPointer<Shot> second = batch ? b.addLocalShot(pb, 2, QStringLiteral("02")) : nullptr;
            relay.loseAnswer(QStringLiteral("rpc/"));
            if (batch)
                await(b.sync->pushMany({made, second}, b.store.get()));
            else
                QVERIFY(!await(b.sync->push(made, b.store.get())));
            relay.loseAnswer(QString());
            QCOMPARE(serverShot(id).value("content").toString(), QStringLiteral("原来的画面"));
            QVERIFY(made->needsSync() && !made->hasSyncBase());
            editA();
            laterThan(a.shot(id)->updatedAt()); // B's edit is clearly the later one
            made->setContent(bContent = QStringLiteral("B 后写的"));
            relay.requests.clear();
            if (batch) {
                second->setNote(QStringLiteral("B 的备注"));
                QVERIFY(b.sync->saveEdit(made, b.store.get()) && b.sync->saveEdit(second, b.store.get()));
                await(b.sync->pushMany({made, second}, b.store.get()));
                QCOMPARE(serverShot(second->remoteId()).value("note").toString(), QStringLiteral("B 的备注"));
            }
            else
                await(b.sync->saveEditAndPush(made, b.store.get()));
            QCOMPARE(relay.count(QStringLiteral("rpc/push_shots")), batch ? 1 : 0);
        } else if (lost == QLatin1String("conflict")) {
            id = shareShots(a, b, 1, pa, pb).first();
            relay.setDown(true);
            b.shot(id)->setContent(QStringLiteral("B 离线写的"));
            await(b.sync->saveEditAndPush(b.shot(id), b.store.get()));
            laterThan(b.shot(id)->updatedAt()); // A's changes are clearly later
            editA();
            relay.setDown(false);
            relay.holdAnswer(QStringLiteral("rpc/upsert_shot"));
            QCoro::Task<> pushing = b.sync->pushPending(b.store.get());
            QTRY_VERIFY(relay.answersArrived() > 0);
            b.shot(id)->setContent(QStringLiteral("B 又写的"));
            QVERIFY(b.sync->saveEdit(b.shot(id), b.store.get()));
            relay.holdAnswer(QString());
            relay.releaseAnswers();
            await(std::move(pushing));
            bContent = aContent; // B's text was told, the shot took A's
            QTRY_COMPARE(told->size(), 1);
            QCOMPARE(conflictsOf(*told, 0).first().field, QStringLiteral("content"));
        } else {
            id = shareShots(a, b, 1, pa, pb).first();
            relay.setDown(true);
            b.shot(id)->setContent(QStringLiteral("B 离线写的"));
            await(b.sync->saveEditAndPush(b.shot(id), b.store.get()));
            told.reset();
            b.sync.reset();
            b.store.reset();
            {
                QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
                raw.setDatabaseName(b.storePath());
                QVERIFY(raw.open());
                QSqlQuery q(raw);
                QVERIFY(q.exec(QStringLiteral("UPDATE \"shots\" SET \"syncBase\" = NULL, \"fieldEdits\" = NULL")));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("older"));
            b.openStore();
            b.sync = std::make_unique<ShotSync>(b.backend.get(), &b.status);
            b.sync->setRetryDelay(std::chrono::milliseconds(20));
            told = std::make_unique<QSignalSpy>(b.sync.get(), &ShotSync::fieldConflictsFound);
            pb = b.project(pa->remoteId());
            QVERIFY(b.shot(id)->needsSync() && !b.shot(id)->hasSyncBase() && b.shot(id)->fieldEditTimes().isEmpty());
            laterThan(b.shot(id)->updatedAt()); // A's changes are clearly later
            editA();
            relay.setDown(false);
            await(b.sync->pushPending(b.store.get()));
            bContent = QStringLiteral("B 离线写的");
            QTRY_COMPARE(told->size(), 1);
            QStringList fields;
            for (const ShotSync::FieldConflict &c : conflictsOf(*told, 0))
                fields.append(c.field);
            QCOMPARE(fields, QStringList{"note"});
        }

        const QJsonObject row = serverShot(id);
        QCOMPARE(row.value("status").toString(), QStringLiteral("reshoot"));
        QCOMPARE(row.value("note").toString(), QStringLiteral("A 的备注"));
        QCOMPARE(row.value("content").toString(), bContent);
        Shot *mine = b.shot(id);
        QVERIFY(!mine->hasUnsyncedChanges());
        QCOMPARE(mine->content(), bContent);
        if (lost == QLatin1String("answer")) {
            QCoreApplication::processEvents();
            QCOMPARE(told->size(), 0);
        }
        // B's listing brings A's changes; nothing more goes up.
        await(b.sync->pull(pb, b.store.get(), false));
        QCOMPARE(mine->status(), model::ShotStatus::reshoot);
        QCOMPARE(mine->note(), std::optional<QString>(QStringLiteral("A 的备注")));
        relay.requests.clear();
        await(b.sync->pushPending(b.store.get()));
        QCOMPARE(relay.count(QStringLiteral("rpc/upsert_shot")) + relay.count(QStringLiteral("rpc/push_shots")), 0);
        QCOMPARE(serverShot(id).value("status").toString(), QStringLiteral("reshoot"));
    }

    void statusWithoutBaseUnderANewerOne_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("single push") << false;
        QTest::newRow("batch push") << true;
    }

    // B's new shots reached the backend without B hearing of it (no sync
    // base); B marks the first "已拍" offline, A marks it "需重拍" online
    // later. B's older status stays off the backend and B is told. It was
    // sent without anything to weigh it by and went over A's.
    void statusWithoutBaseUnderANewerOne()
    {
        QFETCH(bool, batch);
        Relay relay{QUrl(api())};
        Client a;
        a.signUp("nobase-status-a");
        Client b(relay.url());
        b.signUp("nobase-status-b");
        const QUuid pid = a.createRemoteProject();
        a.addMember(pid, b, QStringLiteral("editor"));
        Project *pa = a.addLocalProject(pid, a.userId());
        Project *pb = b.addLocalProject(pid, a.userId());
        QList<QPointer<Shot>> made{b.addLocalShot(pb, 1, QStringLiteral("01"))};
        if (batch)
            made.append(b.addLocalShot(pb, 2, QStringLiteral("02")));
        relay.loseAnswer(QStringLiteral("rpc/"));
        await(b.sync->pushMany(made, b.store.get()));
        relay.loseAnswer(QString());
        const QUuid id = made[0]->remoteId();
        QCOMPARE(serverShot(id).value("status").toString(), QStringLiteral("pending"));
        QVERIFY(made[0]->needsSync() && !made[0]->hasSyncBase());

        relay.setDown(true);
        made[0]->setStatus(model::ShotStatus::shot);
        await(b.sync->saveStatusAndPush(made[0], b.store.get()));
        if (batch) {
            made[1]->setNote(QStringLiteral("B 的备注"));
            await(b.sync->saveEditAndPush(made[1], b.store.get()));
        }
        laterThan(QDateTime::currentDateTimeUtc()); // A's status is clearly later
        await(a.sync->pull(pa, a.store.get(), false));
        a.shot(id)->setStatus(model::ShotStatus::reshoot);
        await(a.sync->saveStatusAndPush(a.shot(id), a.store.get()));
        QCOMPARE(serverShot(id).value("status").toString(), QStringLiteral("reshoot"));
        QSignalSpy told(b.sync.get(), &ShotSync::fieldConflictsFound);

        relay.setDown(false);
        relay.requests.clear();
        await(b.sync->pushPending(b.store.get()));
        QCOMPARE(relay.count(QStringLiteral("rpc/push_shots")), batch ? 1 : 0);
        QCOMPARE(serverShot(id).value("status").toString(), QStringLiteral("reshoot"));
        QCOMPARE(made[0]->status(), model::ShotStatus::reshoot);
        QVERIFY(!made[0]->hasUnsyncedChanges());
        if (batch)
            QCOMPARE(serverShot(made[1]->remoteId()).value("note").toString(), QStringLiteral("B 的备注"));
        QTRY_COMPARE(told.size(), 1);
        const QList<ShotSync::FieldConflict> conflicts = conflictsOf(told, 0);
        QCOMPARE(conflicts.size(), 1);
        QCOMPARE(conflicts.first().field, QStringLiteral("status"));
        QCOMPARE(conflicts.first().mine, QJsonValue(QStringLiteral("shot")));
    }

    // A moves 03 to the front, B (not told yet) moves 02 there too: two
    // shots share the first place on the backend. B's settlement fails
    // and B's application starts again: B's next sweep settles the order.
    // It was kept in memory only, and the shared place stayed for everyone
    // until B's next reorder of the project.
    void crossedReordersSettledAfterARestart()
    {
        Relay relay{QUrl(api())};
        Client a;
        a.signUp("order-a");
        Client b(relay.url());
        b.signUp("order-b");
        Project *pa = nullptr;
        Project *pb = nullptr;
        const QList<QUuid> ids = shareShots(a, b, 3, pa, pb);
        const QUuid pid = pa->remoteId();
        reorder(a, {{ids[2], 1}, {ids[0], 2}, {ids[1], 3}});
        relay.refuse(QStringLiteral("rpc/settle_shot_order"));
        reorder(b, {{ids[1], 1}, {ids[0], 2}});
        QCOMPARE(serverShot(ids[1]).value("order").toInt(), 1);
        QCOMPARE(serverShot(ids[2]).value("order").toInt(), 1);
        QCOMPARE(b.sync->ordersToSettle(b.store.get()), QList<QUuid>{pid});

        QVERIFY(stopApplication(b));
        startApplication(b);
        relay.refuse(QString());
        relay.requests.clear();
        await(b.sync->pushPending(b.store.get()));
        QCOMPARE(relay.count(QStringLiteral("rpc/settle_shot_order")), 1);
        QSet<int> places;
        for (const QUuid &id : ids)
            places.insert(serverShot(id).value("order").toInt());
        QCOMPARE(places, (QSet<int>{1, 2, 3}));
        QVERIFY(b.sync->ordersToSettle(b.store.get()).isEmpty());

        // Settled once: the next sweep, after another start, sends nothing.
        QVERIFY(stopApplication(b));
        startApplication(b);
        relay.requests.clear();
        await(b.sync->pushPending(b.store.get()));
        QCOMPARE(relay.requests.size(), 0);
    }

    // As above, and B's application stops while its settlement is on its
    // way: the next start settles. The project was taken off the list as
    // the call went, and that list was saved before any answer came.
    void crossedReordersSettledAfterAStopDuringTheSettlement()
    {
        Relay relay{QUrl(api())};
        Client a;
        a.signUp("order-stop-a");
        Client b(relay.url());
        b.signUp("order-stop-b");
        Project *pa = nullptr;
        Project *pb = nullptr;
        const QList<QUuid> ids = shareShots(a, b, 3, pa, pb);
        const QUuid pid = pa->remoteId();
        reorder(a, {{ids[2], 1}, {ids[0], 2}, {ids[1], 3}});
        relay.refuse(QStringLiteral("rpc/settle_shot_order"));
        reorder(b, {{ids[1], 1}, {ids[0], 2}});
        relay.refuse(QString());
        QCOMPARE(b.sync->ordersToSettle(b.store.get()), QList<QUuid>{pid});

        // The settlement is on its way when the application stops (and
        // saves its store); it never reaches the backend.
        relay.hold();
        const int held = relay.heldRequests();
        QCoro::Task<> settling = b.sync->settleOrders(b.store.get());
        QTRY_VERIFY_WITH_TIMEOUT(relay.heldRequests() > held, 10000);
        QVERIFY(stopApplication(b));
        relay.setDown(true);
        relay.release();
        await(std::move(settling));
        relay.setDown(false);
        QCOMPARE(serverShot(ids[1]).value("order").toInt(), 1);
        QCOMPARE(serverShot(ids[2]).value("order").toInt(), 1);

        startApplication(b);
        QCOMPARE(b.sync->ordersToSettle(b.store.get()), QList<QUuid>{pid});
        relay.requests.clear();
        await(b.sync->pushPending(b.store.get()));
        QCOMPARE(relay.count(QStringLiteral("rpc/settle_shot_order")), 1);
        QSet<int> places;
        for (const QUuid &id : ids)
            places.insert(serverShot(id).value("order").toInt());
        QCOMPARE(places, (QSet<int>{1, 2, 3}));
        QVERIFY(b.sync->ordersToSettle(b.store.get()).isEmpty());
    }

private:
    // The storage keys of named images of a shot.
    static QStringList imageKeys(const Project *project, const QUuid &id, const QStringList &names)
    {
        const QString prefix = lower(project->remoteId()) + u'/' + lower(id) + u'/';
        QStringList out;
        for (const QString &n : names)
            out.append(prefix + n + QStringLiteral(".jpg"));
        return out;
    }

    // A puts images 1 and 2 on the shot and B pulls them; answers the
    // storage keys of named images of that shot.
    static std::function<QStringList(const QStringList &)> startWithTwoImages(Client &a, Client &b, Project *pa,
                                                                              Project *pb, const QUuid &id)
    {
        auto keys = [pa, id](const QStringList &names) { return imageKeys(pa, id, names); };
        a.shot(id)->setReferenceImagePaths(keys({"1", "2"}));
        await(a.sync->saveEditAndPush(a.shot(id), a.store.get()));
        await(b.sync->pull(pb, b.store.get(), false));
        return keys;
    }

    // A list of a shot that both members change and the backend merges.
    struct ListField
    {
        const char *who; // names the two members
        QString column; // the backend's column, and the field a notice names
        QStringList start; // what A puts on before either changes it
        // The stored values of named entries of a shot.
        QStringList (*values)(const Project *, const QUuid &, const QStringList &names);
        const QStringList &(Shot::*get)() const;
        void (Shot::*set)(const QStringList &);
        // A single value kept beside the list, its first entry (if any).
        QString firstColumn = {};
        const std::optional<QString> &(Shot::*first)() const = nullptr;
    };

    static QStringList storedList(const QJsonObject &row, const QString &column)
    {
        QStringList out;
        for (const QJsonValue &v : row.value(column).toArray())
            out.append(v.toString());
        return out;
    }

    // Runs a row of theirs / mine / merged of a ...ChangedByBoth test: A
    // sets theirs online, B sets mine offline (before or after A), B comes
    // back and both end with the merged list, or with theirs and a notice.
    static void listChangedByBoth(const ListField &field)
    {
        QFETCH(bool, batch);
        QFETCH(bool, bLater);
        QFETCH(QStringList, theirs);
        QFETCH(QStringList, mine);
        QFETCH(QStringList, merged);
        QFETCH(bool, withoutBase);
        Relay relay{QUrl(api())};
        Client a;
        a.signUp(QByteArray(field.who).append("-a").constData());
        Client b(relay.url());
        b.signUp(QByteArray(field.who).append("-b").constData());
        Project *pa = nullptr;
        Project *pb = nullptr;
        const QList<QUuid> ids = shareShots(a, b, 2, pa, pb);
        auto keys = [&](const QStringList &names) { return field.values(pa, ids[0], names); };
        (a.shot(ids[0])->*field.set)(keys(field.start));
        await(a.sync->saveEditAndPush(a.shot(ids[0]), a.store.get()));
        await(b.sync->pull(pb, b.store.get(), false));
        QCOMPARE((b.shot(ids[0])->*field.get)(), keys(field.start));
        auto stored = [&](const QJsonObject &row) { return storedList(row, field.column); };
        QSignalSpy told(b.sync.get(), &ShotSync::fieldConflictsFound);

        relay.setDown(true);
        auto editB = [&] {
            if (withoutBase) {
                // A change waits with nothing to tell what the backend held
                // (as in a store from before bases).
                b.shot(ids[0])->setNeedsSync(true);
                b.shot(ids[0])->setSyncBase(QJsonObject());
            }
            (b.shot(ids[0])->*field.set)(keys(mine));
            await(b.sync->saveEditAndPush(b.shot(ids[0]), b.store.get()));
            if (batch) {
                b.shot(ids[1])->setNote(QStringLiteral("B 的备注"));
                await(b.sync->saveEditAndPush(b.shot(ids[1]), b.store.get()));
            }
            QVERIFY(b.shot(ids[0])->needsSync());
        };
        if (!bLater) {
            editB();
            laterThan(b.shot(ids[0])->updatedAt());
        }
        (a.shot(ids[0])->*field.set)(keys(theirs));
        await(a.sync->saveEditAndPush(a.shot(ids[0]), a.store.get()));
        QCOMPARE(stored(serverShot(ids[0])), keys(theirs));
        if (bLater) {
            laterThan(a.shot(ids[0])->updatedAt());
            editB();
        }

        relay.setDown(false);
        if (batch)
            await(b.sync->pushMany({b.shot(ids[0]), b.shot(ids[1])}, b.store.get()));
        else
            await(b.sync->pushPending(b.store.get()));
        const QStringList expected = merged.isEmpty() ? keys(theirs) : keys(merged);
        QCOMPARE(stored(serverShot(ids[0])), expected);
        if (field.first)
            QCOMPARE(serverShot(ids[0]).value(field.firstColumn).toString(), expected.first());
        Shot *shot = b.shot(ids[0]);
        QCOMPARE((shot->*field.get)(), expected);
        if (field.first)
            QCOMPARE((shot->*field.first)(), std::optional<QString>(expected.first()));
        QVERIFY(!shot->hasUnsyncedChanges());
        QVERIFY(!shot->hasSyncBase());
        if (batch)
            QCOMPARE(serverShot(ids[1]).value("note").toString(), QStringLiteral("B 的备注"));
        if (merged.isEmpty()) {
            QTRY_COMPARE(told.size(), 1);
            QCOMPARE(conflictsOf(told, 0).first().field, field.column);
        } else {
            QCoreApplication::processEvents();
            QCOMPARE(told.size(), 0);
        }

        // Nothing waits to be sent; A's next listing brings the same list.
        relay.requests.clear();
        await(b.sync->pushPending(b.store.get()));
        QCOMPARE(relay.count(QStringLiteral("rpc/upsert_shot")) + relay.count(QStringLiteral("rpc/push_shots")), 0);
        await(a.sync->pull(pa, a.store.get(), false));
        QCOMPARE((a.shot(ids[0])->*field.get)(), expected);
    }

    static void editNote(Client &c, const QUuid &id, const QString &note)
    {
        c.shot(id)->setNote(note);
        await(c.sync->saveEditAndPush(c.shot(id), c.store.get()));
    }
};

QTEST_GUILESS_MAIN(TestShotConflicts)
#include "tst_shotconflicts.moc"
