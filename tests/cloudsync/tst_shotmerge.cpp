// The shot merge on a local store: rows make the project's shots follow the
// backend, unpushed local changes and the shot being edited are left alone,
// duplicates are reduced, paths from the backend are storage keys only, and
// an unchanged listing writes nothing.

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotEditingState.h"
#include "cloudsync/ShotSync.h"
#include "foundation/NotificationBus.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/ShotTake.h"
#include "store/Store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace cloudsync;
using namespace model;

namespace {

// Feeds hand-made backend rows straight to ShotSync::mergeRows and checks what becomes of the
// shots in a temporary SQLite store. Before each test, init builds a fresh store holding one
// project whose remote id is kProject, the project that row() writes into its rows. The usual path
// is addShot, save, mergeRows, then checks on the same Shot pointers or on a lookup by remote id.
// Local changes have to be saved before the merge, because several tests end by asking whether the
// store has anything unsaved.
const QUuid kProject = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));

// Builds a listing row whose size, movement and content follow the same pattern as addShot, so a
// row and a shot with equal order and number agree until a test alters one of them. Number "01"
// gives the content "画面 01", for example. Fields not set here are for the test to fill in.
ShotRow row(const QUuid &id, int order, const QString &number)
{
    ShotRow r;
    r.id = id;
    r.project_id = kProject;
    r.order = order;
    r.shot_number = number;
    r.size = QStringLiteral("中景");
    r.movement = QStringLiteral("推");
    r.content = QStringLiteral("画面 ") + number;
    r.status = QStringLiteral("pending");
    return r;
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and does so again for each data
// row, so no test sees the shots of another.
class TestShotMerge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void createsAndUpdatesShots();
    void emptyListingDeletesWhatIsInStep();
    void unpushedChangesWin_data();
    void unpushedChangesWin();
    void duplicatesAreReduced();
    void repeatedRowsInOneListing();
    void rowOfAnotherProjectsShotCreatesOne();
    void fieldRules();
    void pathsFromTheBackendAreStorageKeysOnly();
    void unchangedListingWritesNothing();
    void editedShotIsHeldBack();
    void groupsRowsByProject();

private:
    Shot *addShot(const QUuid &id, int order, const QString &number);
    // Set anew by each init. cleanup leaves the old pointer in place, so use it inside a test
    // function and nowhere else.
    Project *m_project = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<backend::client::BackendClient> m_client;
    std::unique_ptr<backend::SyncStatus> m_status;
    // Holds plain pointers to the client and the status. Being declared last, it is also destroyed
    // first, before the objects it points to.
    std::unique_ptr<ShotSync> m_sync;
};

void TestShotMerge::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<store::Store>();
    // openModelStore and save return something that tests true on an error, hence the negation. A
    // failed check in init makes Qt Test skip the test function.
    QVERIFY(!openModelStore(*m_store, m_dir->filePath(QStringLiteral("merge.sqlite"))));
    m_project = new Project(QStringLiteral("P"), ProjectType::film, ProjectOrientation::landscape, QString(),
                            std::nullopt, QDateTime::currentDateTimeUtc());
    m_project->setRemoteId(kProject);
    m_project->setNeedsSync(false);
    m_store->insert(m_project);
    QVERIFY(!m_store->save());
    // The tests hand their rows over directly, and none of them waits for an answer from this
    // address.
    m_client = std::make_unique<backend::client::BackendClient>(
        backend::client::BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true});
    m_status = std::make_unique<backend::SyncStatus>();
    m_sync = std::make_unique<ShotSync>(m_client.get(), m_status.get());
}

void TestShotMerge::cleanup()
{
    // The editing state is reached through static calls and keyed by store. A check that fails
    // between beginEditing and endEditing leaves the test early, so the entry is cleared here
    // while the store pointer is still valid.
    ShotEditingState::endEditing(m_store.get());
    // The sync goes before the client it points to. The temporary directory stays until the next
    // init replaces it, by which time the store in it is closed.
    m_sync.reset();
    m_store.reset();
    m_client.reset();
}

// Inserts the shot without saving, so that a test can adjust it first. The caller saves before
// merging.
Shot *TestShotMerge::addShot(const QUuid &id, int order, const QString &number)
{
    auto *s = new Shot({.order = order, .shotNumber = number, .size = QStringLiteral("中景"),
                        .movement = QStringLiteral("推"), .content = QStringLiteral("画面 ") + number});
    s->setRemoteId(id);
    s->setProject(m_project);
    m_store->insert(s);
    return s;
}

void TestShotMerge::createsAndUpdatesShots()
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    Shot *existing = addShot(a, 1, QStringLiteral("01"));
    QVERIFY(!m_store->save());
    ShotRow ra = row(a, 2, QStringLiteral("02"));
    ra.content = QStringLiteral("新画面");
    // One millisecond is taken off so that a creation time falling in the same instant still
    // passes the comparison below.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    // The new row takes order 1 and number "01", which the stored shot held until now. Matching by
    // number instead of remote id would fail here.
    m_sync->mergeRows({ra, row(b, 1, QStringLiteral("01"))}, m_project, m_store.get());
    QCOMPARE(existing->order(), 2);
    QCOMPARE(existing->content(), QStringLiteral("新画面"));
    const auto created = withRemoteId<Shot>(*m_store, b);
    QCOMPARE(created.size(), 1);
    Shot *n = created.first();
    QCOMPARE(n->project(), m_project);
    QVERIFY(n->takes().isEmpty());
    // A shot that came from the backend must not count as a local edit, or it would be due for a
    // push straight away.
    QVERIFY(!n->needsSync());
    QVERIFY(n->updatedAt() >= before);
    QVERIFY(!m_store->hasChanges()); // saved
}

// An empty listing is a valid answer meaning that the project has no shots. The two survivors
// carry the two kinds of unpushed work, a field edit and a pending status, and either one is
// enough to keep a shot.
void TestShotMerge::emptyListingDeletesWhatIsInStep()
{
    Shot *plain = addShot(QUuid::createUuid(), 1, QStringLiteral("01"));
    Shot *edited = addShot(QUuid::createUuid(), 2, QStringLiteral("02"));
    edited->setNeedsSync(true);
    Shot *statused = addShot(QUuid::createUuid(), 3, QStringLiteral("03"));
    statused->markPendingStatus(QStringLiteral("user"));
    QVERIFY(!m_store->save());
    m_sync->mergeRows({}, m_project, m_store.get());
    QVERIFY(!plain->isLive());
    QVERIFY(edited->isLive());
    QVERIFY(statused->isLive());
    QVERIFY(!m_store->hasChanges());
}

// Each row sets one kind of unpushed change alone, which shows that a pending status by itself
// also keeps order and number from being overwritten.
void TestShotMerge::unpushedChangesWin_data()
{
    QTest::addColumn<bool>("needsSync");
    QTest::addColumn<bool>("pendingStatus");
    QTest::newRow("needsSync") << true << false;
    QTest::newRow("pending status") << false << true;
}

void TestShotMerge::unpushedChangesWin()
{
    QFETCH(bool, needsSync);
    QFETCH(bool, pendingStatus);
    const QUuid id = QUuid::createUuid();
    Shot *s = addShot(id, 1, QStringLiteral("01"));
    s->setNeedsSync(needsSync);
    if (pendingStatus) {
        s->setStatus(ShotStatus::shot);
        s->markPendingStatus(QStringLiteral("user"));
    }
    QVERIFY(!m_store->save());
    ShotRow r = row(id, 9, QStringLiteral("09"));
    // Differs from the local status in both data rows (pending in the first, shot in the second),
    // so a status that was overwritten cannot pass by coincidence.
    r.status = QStringLiteral("reshoot");
    m_sync->mergeRows({r}, m_project, m_store.get());
    QCOMPARE(s->order(), 1);
    QCOMPARE(s->shotNumber(), QStringLiteral("01"));
    QCOMPARE(s->status(), pendingStatus ? ShotStatus::shot : ShotStatus::pending);
}

// Three pairs share a remote id, one pair for each rule: the later updatedAt wins, a tie keeps the
// shot added first, and a shot with takes stays even when it is the older one.
void TestShotMerge::duplicatesAreReduced()
{
    const QUuid id = QUuid::createUuid();
    Shot *older = addShot(id, 1, QStringLiteral("01"));
    older->setUpdatedAt(QDateTime::currentDateTimeUtc().addSecs(-60));
    Shot *newer = addShot(id, 1, QStringLiteral("01"));
    newer->setUpdatedAt(QDateTime::currentDateTimeUtc());
    const QUuid other = QUuid::createUuid();
    // One value is used for both shots of the second pair. Two separate clock readings could
    // differ and would not make a tie.
    const QDateTime same = QDateTime::currentDateTimeUtc();
    Shot *first = addShot(other, 2, QStringLiteral("02"));
    first->setUpdatedAt(same);
    Shot *second = addShot(other, 2, QStringLiteral("02"));
    second->setUpdatedAt(same);
    const QUuid third = QUuid::createUuid();
    Shot *keep = addShot(third, 3, QStringLiteral("03"));
    // Ten seconds newer than its twin, so by date alone withTakes would be the one to go. Its take
    // is what saves it.
    keep->setUpdatedAt(same.addSecs(10));
    Shot *withTakes = addShot(third, 3, QStringLiteral("03"));
    withTakes->setUpdatedAt(same);
    auto *take = new ShotTake(1, QStringLiteral("ok"), QString(), false, same);
    take->setShot(withTakes);
    QVERIFY(!m_store->save());

    ShotRow r = row(id, 1, QStringLiteral("01"));
    r.content = QStringLiteral("from the backend");
    m_sync->mergeRows({r, row(other, 2, QStringLiteral("02")), row(third, 3, QStringLiteral("03"))}, m_project,
                      m_store.get());
    QVERIFY(!older->isLive());
    QVERIFY(newer->isLive());
    QCOMPARE(newer->content(), QStringLiteral("from the backend"));
    QVERIFY(first->isLive());
    QVERIFY(!second->isLive());
    QVERIFY(keep->isLive());
    QVERIFY(withTakes->isLive()); // a duplicate with takes is never dropped
}

// Repeats are treated differently for new and stored shots. For an unknown id the first row
// creates the shot and the second is passed over, leaving "画面 01". For a stored shot the rows are
// applied in turn, so the last one, "later", stands.
void TestShotMerge::repeatedRowsInOneListing()
{
    const QUuid fresh = QUuid::createUuid();
    ShotRow r1 = row(fresh, 1, QStringLiteral("01"));
    ShotRow r2 = row(fresh, 1, QStringLiteral("01"));
    r2.content = QStringLiteral("second");
    const QUuid stored = QUuid::createUuid();
    Shot *s = addShot(stored, 2, QStringLiteral("02"));
    QVERIFY(!m_store->save());
    ShotRow s1 = row(stored, 2, QStringLiteral("02"));
    s1.content = QStringLiteral("first");
    ShotRow s2 = row(stored, 2, QStringLiteral("02"));
    s2.content = QStringLiteral("later");
    m_sync->mergeRows({r1, r2, s1, s2}, m_project, m_store.get());
    const auto created = withRemoteId<Shot>(*m_store, fresh);
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first()->content(), QStringLiteral("画面 01"));
    QCOMPARE(s->content(), QStringLiteral("later"));
}

// Rows are matched within the project being merged. A shot with the same remote id in another
// project is neither moved nor changed, so one id can stand for two shots in the store, and a
// lookup by remote id has to return a list.
void TestShotMerge::rowOfAnotherProjectsShotCreatesOne()
{
    auto *other = new Project(QStringLiteral("Q"), ProjectType::ad, ProjectOrientation::landscape, QString(),
                              std::nullopt, QDateTime::currentDateTimeUtc());
    m_store->insert(other);
    const QUuid id = QUuid::createUuid();
    auto *foreign = new Shot({.order = 1, .shotNumber = QStringLiteral("01")});
    foreign->setRemoteId(id);
    foreign->setProject(other);
    QVERIFY(!m_store->save());
    m_sync->mergeRows({row(id, 1, QStringLiteral("01"))}, m_project, m_store.get());
    QCOMPARE(withRemoteId<Shot>(*m_store, id).size(), 2);
    QCOMPARE(m_project->liveShots().size(), 1);
    QCOMPARE(foreign->project(), other);
}

void TestShotMerge::fieldRules()
{
    const QUuid id = QUuid::createUuid();
    ShotRow r = row(id, 1, QStringLiteral("01"));
    // Text of nothing but whitespace is stored as absent, while other text is trimmed at both
    // ends: " \n 外景 \n" becomes "外景".
    r.shooting_time = QStringLiteral("   ");
    r.shooting_scene = QStringLiteral(" \n 外景 \n");
    // Not a status the model knows. The new shot gets pending instead of being rejected.
    r.status = QStringLiteral("filmed");
    // Stored as lower-case text without braces, whatever the case of the input.
    r.status_updated_by = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // An empty list does not mean "no images" while the single path is set: that path then becomes
    // the one entry of the list.
    r.ref_image_paths = QStringList{};
    r.ref_image_path = QStringLiteral("p/s/a.jpg");
    r.custom_fields = QMap<QString, QString>{{QStringLiteral("c1"), QStringLiteral("v")}};
    r.duration_sec = 2.5;
    m_sync->mergeRows({r}, m_project, m_store.get());
    Shot *s = withRemoteId<Shot>(*m_store, id).first();
    QCOMPARE(s->shootingTime(), std::nullopt);
    QCOMPARE(s->shootingScene(), std::optional<QString>(QStringLiteral("外景")));
    QCOMPARE(s->status(), ShotStatus::pending);
    QCOMPARE(s->statusUpdatedBy(), std::optional<QString>(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    QCOMPARE(s->refImagePaths(), QStringList{QStringLiteral("p/s/a.jpg")});
    QCOMPARE(s->refImagePath(), std::optional<QString>(QStringLiteral("p/s/a.jpg")));
    QCOMPARE(s->customFieldValue(QStringLiteral("c1")), QStringLiteral("v"));
    QCOMPARE(s->durationSec(), std::optional<double>(2.5));

    // Absent custom values leave the local ones; an empty map clears them.
    r.custom_fields.reset();
    // Unlike custom_fields, an absent duration clears the stored value, so 2.5 becomes nullopt.
    r.duration_sec.reset();
    m_sync->mergeRows({r}, m_project, m_store.get());
    QCOMPARE(s->customFieldValue(QStringLiteral("c1")), QStringLiteral("v"));
    QCOMPARE(s->durationSec(), std::nullopt);
    r.custom_fields = QMap<QString, QString>{};
    m_sync->mergeRows({r}, m_project, m_store.get());
    QVERIFY(s->customFieldsJSON().isEmpty());
}

void TestShotMerge::pathsFromTheBackendAreStorageKeysOnly()
{
    const QUuid id = QUuid::createUuid();
    ShotRow r = row(id, 1, QStringLiteral("01"));
    // The absolute path and the bare file name without a folder are dropped; the two keys remain
    // in their order.
    r.ref_image_paths = QStringList{QStringLiteral("/home/someone/Documents/secret.png"), QStringLiteral("p/s/a.jpg"),
                                    QStringLiteral("bare.jpg"), QStringLiteral("p/s/b.png")};
    // This single path is refused as well, so the shot's first image falls back to the first key
    // left in the list, "p/s/a.jpg".
    r.ref_image_path = QStringLiteral("/home/someone/Documents/secret.png");
    m_sync->mergeRows({r}, m_project, m_store.get());
    Shot *s = withRemoteId<Shot>(*m_store, id).first();
    QCOMPARE(s->refImagePaths(), (QStringList{QStringLiteral("p/s/a.jpg"), QStringLiteral("p/s/b.png")}));
    QCOMPARE(s->refImagePath(), std::optional<QString>(QStringLiteral("p/s/a.jpg")));
}

// The rows carry values a merge may store in another form, such as a blank custom value, an empty
// dialogue and a UUID kept as text. The second merge must compare against the stored form, or each
// pull would write and signal again.
void TestShotMerge::unchangedListingWritesNothing()
{
    QList<ShotRow> rows;
    for (int i = 1; i <= 20; ++i) {
        ShotRow r = row(QUuid::createUuid(), i, QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
        r.tags = QStringList{QStringLiteral("夜景"), QStringLiteral("外景")};
        r.custom_fields = QMap<QString, QString>{{QStringLiteral("c"), QStringLiteral("x")}, {QStringLiteral("d"), QStringLiteral(" ")}};
        r.ref_image_paths = QStringList{QStringLiteral("a/b/c.jpg")};
        r.status_updated_by = QUuid::createUuid();
        r.duration_sec = 3;
        r.dialogue = QString();
        rows.append(r);
    }
    m_sync->mergeRows(rows, m_project, m_store.get());
    // The statistics cover the last save, so 20 here means that all the shots went in with a
    // single save.
    QCOMPARE(m_store->lastSaveStats().inserted, 20);
    // The spies are attached after the first merge, so they count the signals of the second one
    // alone.
    QSignalSpy changes(m_store.get(), &store::Store::rowChanged);
    QSignalSpy inserted(m_store.get(), &store::Store::rowsInserted);
    QSignalSpy removed(m_store.get(), &store::Store::rowsRemoved);
    m_sync->mergeRows(rows, m_project, m_store.get());
    QCOMPARE(changes.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
    QVERIFY(!m_store->hasChanges());
}

// The shot whose cell editor is open: a row of it goes in except the edited
// field, a missing row does not remove it; what was held back keeps the
// sync busy until the editor closes, and then the project is caught up.
void TestShotMerge::editedShotIsHeldBack()
{
    const QUuid gone = QUuid::createUuid();
    const QUuid changed = QUuid::createUuid();
    Shot *x = addShot(gone, 1, QStringLiteral("01"));
    Shot *y = addShot(changed, 2, QStringLiteral("02"));
    QVERIFY(!m_store->save());
    store::Store *s = m_store.get();

    // The shot is named by its remote id and the field by its name in the row, as in
    // "shot_number".
    ShotEditingState::beginEditing(s, gone, QStringLiteral("content"));
    m_sync->mergeRows({row(changed, 2, QStringLiteral("02"))}, m_project, s);
    QVERIFY(x->isLive()); // missing from the rows, but being edited
    QVERIFY(m_sync->holdsBack(s));
    // While something is held back it counts as one running operation, which is how the status
    // shows the sync as busy.
    QCOMPARE(m_status->activeOperations(), 1);
    ShotEditingState::endEditing(s);
    QVERIFY(!m_sync->holdsBack(s));

    // Another store's editor holds nothing of this one back.
    store::Store other;
    ShotEditingState::beginEditing(&other, changed, QStringLiteral("shot_number"));
    // From here on the listings include the first shot too. It is no longer being edited, so
    // leaving it out would delete it.
    m_sync->mergeRows({row(changed, 3, QStringLiteral("03")), row(gone, 1, QStringLiteral("01"))}, m_project, s);
    QCOMPARE(y->shotNumber(), QStringLiteral("03"));
    QVERIFY(!m_sync->holdsBack(s));
    ShotEditingState::endEditing(&other);

    ShotEditingState::beginEditing(s, changed, QStringLiteral("shot_number"));
    ShotRow r = row(changed, 5, QStringLiteral("05"));
    m_sync->mergeRows({r, row(gone, 1, QStringLiteral("01"))}, m_project, s);
    QCOMPARE(y->order(), 5);                        // the other fields at once
    QCOMPARE(y->shotNumber(), QStringLiteral("03")); // the edited one when the editor closes
    // Holding a field back must not make the shot look locally edited, or the old number would be
    // due for a push.
    QVERIFY(!y->hasSyncBase() && !y->needsSync());
    QVERIFY(m_sync->holdsBack(s));
    // A row that agrees with the editor's field holds nothing back.
    ShotEditingState::endEditing(s);
    // The editor was closed first to clear the hold left by the "05" row. This row's number is
    // "03", which the shot still has, so order 6 goes in and nothing waits.
    ShotEditingState::beginEditing(s, changed, QStringLiteral("shot_number"));
    m_sync->mergeRows({row(changed, 6, QStringLiteral("03")), row(gone, 1, QStringLiteral("01"))}, m_project, s);
    QCOMPARE(y->order(), 6);
    QVERIFY(!m_sync->holdsBack(s));
    ShotEditingState::endEditing(s);
}

// Rows keep their listing order within a group: a and c end up together with c at index 1,
// although b of another project stood between them. No rows give an empty map, so a project
// without shots gets no entry of its own.
void TestShotMerge::groupsRowsByProject()
{
    const QUuid p2 = QUuid::createUuid();
    ShotRow a = row(QUuid::createUuid(), 1, QStringLiteral("a"));
    ShotRow b = row(QUuid::createUuid(), 1, QStringLiteral("b"));
    b.project_id = p2;
    ShotRow c = row(QUuid::createUuid(), 2, QStringLiteral("c"));
    const auto groups = ShotSync::groupRowsByProject({a, b, c});
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.value(kProject).size(), 2);
    QCOMPARE(groups.value(kProject).at(1).shot_number, QStringLiteral("c"));
    QCOMPARE(groups.value(p2).size(), 1);
    QVERIFY(ShotSync::groupRowsByProject({}).isEmpty());
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestShotMerge)
#include "tst_shotmerge.moc"
