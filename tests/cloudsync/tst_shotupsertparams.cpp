// The "upsert_shot" bodies built from a local shot: the exact keys of the
// current and the legacy body, nulls, trimming, the tag list, the rule for
// p_custom_fields, what the legacy body drops, and the fallback test.

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "cloudsync/ShotUpsertParams.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace cloudsync;
using namespace model;

namespace {

// Awaits the task inside a coroutine and leaves its outcome in the caller's variables, so these
// must live until done is set. The task is taken by value, which keeps it alive in the coroutine's
// frame. An exception is stored rather than left in the returned task, which run() discards, and
// done is raised last on both paths.
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> *out, std::exception_ptr *error, bool *done)
{
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Turns a task into a plain call. A task that does not suspend is finished when capture() returns;
// otherwise the event loop runs for up to 10 seconds until done is set. A stored exception is
// thrown again here, which lets goneShotIsACancellation catch it with an ordinary catch clause.
template <typename T>
T run(QCoro::Task<T> &&task)
{
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    capture<T>(std::move(task), &out, &error, &done);
    if (!done)
        (void)QTest::qWaitFor([&] { return done; }, 10000);
    if (error)
        std::rethrow_exception(error);
    return *out;
}

QStringList keysOf(const QJsonObject &o)
{
    QStringList k = o.keys();
    k.sort();
    return k;
}

// The 18 keys a current body carries even when their values are null. p_custom_fields is left out
// because its presence depends on the project and the shot. Sorted like the result of keysOf(), so
// the comparison does not depend on order.
const QStringList kFullKeys = [] {
    QStringList k{"p_id", "p_project_id", "p_order", "p_shot_number", "p_size", "p_movement", "p_focal_length",
                  "p_shooting_time", "p_shooting_scene", "p_content", "p_dialogue", "p_duration_sec", "p_note",
                  "p_take_note", "p_ref_image_path", "p_ref_image_paths", "p_status", "p_tags"};
    k.sort();
    return k;
}();

} // namespace

// Each test gets a new store on a temporary SQLite file with one project in it, and a ShotSync on
// top of a client and a status object. The body tests add a shot with makeShot(), build its
// parameters through run() and compare the JSON. The tests of dropped fields and of the missing
// function work on plain values and use none of these objects.
class TestShotUpsertParams : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void currentBodyKeysAndValues();
    void customFieldsKey_data();
    void customFieldsKey();
    void tenNormalisedTags();
    void legacyBody();
    void droppedFields();
    void missingFunctionTest_data();
    void missingFunctionTest();
    void goneShotIsACancellation();

private:
    Shot *makeShot();
    // Members are destroyed in reverse order of declaration: the sync object goes before the
    // status and client it points to, and the store goes before the directory that holds its file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<backend::client::BackendClient> m_client;
    std::unique_ptr<backend::SyncStatus> m_status;
    std::unique_ptr<ShotSync> m_sync;
    Project *m_project = nullptr;
};

void TestShotUpsertParams::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<store::Store>();
    // openModelStore reports a problem through its result, so an empty result means the store is
    // open. save() is read the same way in goneShotIsACancellation.
    QVERIFY(!openModelStore(*m_store, m_dir->filePath(QStringLiteral("p.sqlite"))));
    m_project = new Project(QStringLiteral("P"), ProjectType::film, ProjectOrientation::landscape, QString(),
                            std::nullopt, QDateTime::currentDateTimeUtc());
    m_store->insert(m_project);
    m_client = std::make_unique<backend::client::BackendClient>(
        backend::client::BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true});
    m_status = std::make_unique<backend::SyncStatus>();
    m_sync = std::make_unique<ShotSync>(m_client.get(), m_status.get());
}

void TestShotUpsertParams::cleanup()
{
    // The sync object was given plain pointers to the client and the status, so it goes first. The
    // directory and the status stay until the next init() replaces them.
    m_sync.reset();
    m_store.reset();
    m_client.reset();
}

Shot *TestShotUpsertParams::makeShot()
{
    auto *s = new Shot({.order = 3, .shotNumber = QStringLiteral("03"), .size = QStringLiteral("近景"),
                        .movement = QStringLiteral("固定"), .content = QStringLiteral("画面")});
    s->setProject(m_project);
    m_store->insert(s);
    return s;
}

void TestShotUpsertParams::currentBodyKeysAndValues()
{
    Shot *s = makeShot();
    // Blank and empty differ in the result. A shooting time of white space becomes null and a
    // scene is trimmed to "外景", while a focal length or note set to "" is sent as an empty string.
    // Fields that were not set, such as the dialogue, are null.
    s->setShootingTime(QStringLiteral(" \n "));
    s->setShootingScene(QStringLiteral(" 外景 "));
    s->setFocalLength(QString(QLatin1String("")));
    s->setNote(QString(QLatin1String("")));
    s->setDurationSec(4.5);
    s->setReferenceImagePaths({QStringLiteral("a/b/c.jpg"), QStringLiteral("a/b/d.png")});
    s->setStatus(ShotStatus::reshoot);
    const QString projectId = foundation::text::uuidText(m_project->remoteId());
    const QJsonObject body = run(m_sync->makeUpsertParams(s, projectId)).toJson();
    QCOMPARE(keysOf(body), kFullKeys);
    QCOMPARE(body.value("p_id").toString(), foundation::text::uuidText(s->remoteId()));
    QVERIFY(body.value("p_id").toString() == body.value("p_id").toString().toUpper());
    QCOMPARE(body.value("p_project_id").toString(), projectId);
    QCOMPARE(body.value("p_order").toInt(), 3);
    QVERIFY(body.value("p_shooting_time").isNull());
    QCOMPARE(body.value("p_shooting_scene").toString(), QStringLiteral("外景"));
    QVERIFY(body.value("p_focal_length").isString());
    QCOMPARE(body.value("p_focal_length").toString(), QString());
    QCOMPARE(body.value("p_note").toString(), QString());
    QVERIFY(body.value("p_note").isString());
    QVERIFY(body.value("p_dialogue").isNull());
    QVERIFY(body.value("p_take_note").isNull());
    QCOMPARE(body.value("p_duration_sec").toDouble(), 4.5);
    // The single path is the cover, the first of the reference images; the list beside it carries
    // both.
    QCOMPARE(body.value("p_ref_image_path").toString(), QStringLiteral("a/b/c.jpg"));
    QCOMPARE(body.value("p_ref_image_paths").toArray().size(), 2);
    QCOMPARE(body.value("p_status").toString(), QStringLiteral("reshoot"));
    QCOMPARE(body.value("p_tags").toArray(), QJsonArray());

    // With no images the cover is null but the list is an empty array, so the key for the list
    // still says that there are none.
    s->setReferenceImagePaths({});
    const QJsonObject empty = run(m_sync->makeUpsertParams(s, projectId)).toJson();
    QVERIFY(empty.value("p_ref_image_path").isNull());
    QCOMPARE(empty.value("p_ref_image_paths").toArray(), QJsonArray());
}

void TestShotUpsertParams::customFieldsKey_data()
{
    // The key is sent when the project has a column or the shot has values, and then carries an
    // object, possibly an empty one. Stored text that cannot be parsed overrides both: the key is
    // left out, because an empty object would claim that the shot has no values.
    QTest::addColumn<bool>("projectHasColumn");
    QTest::addColumn<QString>("storedJSON");
    QTest::addColumn<bool>("keyPresent");
    QTest::addColumn<QJsonObject>("value");
    QTest::newRow("no columns, no values") << false << QString() << false << QJsonObject();
    QTest::newRow("a column, no values") << true << QString() << true << QJsonObject();
    QTest::newRow("values without columns") << false << QStringLiteral("{\"c1\":\"x\"}") << true
                                            << QJsonObject{{"c1", "x"}};
    QTest::newRow("unreadable values stay on the backend") << true << QStringLiteral("{oops") << false << QJsonObject();
}

void TestShotUpsertParams::customFieldsKey()
{
    QFETCH(bool, projectHasColumn);
    QFETCH(QString, storedJSON);
    QFETCH(bool, keyPresent);
    QFETCH(QJsonObject, value);
    if (projectHasColumn) {
        ProjectCustomColumn c;
        c.id = QStringLiteral("c1");
        c.name = QStringLiteral("机位");
        c.type = QStringLiteral("text");
        c.deleted = true; // deleted columns count too
        m_project->setCustomColumns({c});
    }
    Shot *s = makeShot();
    s->setCustomFieldsJSON(storedJSON);
    const QJsonObject body = run(m_sync->makeUpsertParams(s, QStringLiteral("P"))).toJson();
    QCOMPARE(body.contains("p_custom_fields"), keyPresent);
    // The 18 fixed keys, plus p_custom_fields when it applies. The size would also reveal a stray
    // key.
    QCOMPARE(body.size(), keyPresent ? 19 : 18);
    if (keyPresent)
        QCOMPARE(body.value("p_custom_fields").toObject(), value);
}

void TestShotUpsertParams::tenNormalisedTags()
{
    Shot *s = makeShot();
    // Twelve entries come down to ten. "night" repeats "Night" in another case and the first
    // spelling wins, which leaves eleven; the limit of ten then cuts the last, "t8". The order of
    // entry is kept and " 外景 " is trimmed.
    QStringList tags{"夜景", " 外景 ", "Night", "night"};
    for (int i = 1; i <= 8; ++i)
        tags << QStringLiteral("t%1").arg(i);
    s->setTags(tags);
    const QJsonObject body = run(m_sync->makeUpsertParams(s, QStringLiteral("P"))).toJson();
    QStringList sent;
    for (const QJsonValue &v : body.value("p_tags").toArray())
        sent << v.toString();
    QCOMPARE(sent, (QStringList{"夜景", "外景", "Night", "t1", "t2", "t3", "t4", "t5", "t6", "t7"}));
}

void TestShotUpsertParams::legacyBody()
{
    Shot *s = makeShot();
    s->setTags({QStringLiteral("a")});
    s->setTakeNote(QStringLiteral("ok"));
    const UpsertShotParams full = run(m_sync->makeUpsertParams(s, QStringLiteral("P")));
    // Unlike the current body, the legacy one leaves out a key whose value is missing instead of
    // sending null, so eight keys remain. The tag and the take note set above have no place in it.
    QStringList minimal{"p_id", "p_project_id", "p_order", "p_shot_number", "p_size", "p_movement", "p_content", "p_status"};
    minimal.sort();
    QCOMPARE(keysOf(LegacyUpsertShotParams(full).toJson()), minimal);

    UpsertShotParams withValues = full;
    withValues.p_focal_length = QStringLiteral("35mm");
    withValues.p_dialogue = QStringLiteral("台词");
    withValues.p_duration_sec = 3;
    withValues.p_note = QStringLiteral("备注");
    withValues.p_ref_image_path = QStringLiteral("a/b/c.jpg");
    const QJsonObject legacy = LegacyUpsertShotParams(withValues).toJson();
    // The eight keys from above and the five values just given. The tags and the take note are
    // still in the source record and still do not appear.
    QCOMPARE(legacy.size(), 13);
    QCOMPARE(legacy.value("p_dialogue").toString(), QStringLiteral("台词"));
    QVERIFY(!legacy.contains("p_tags"));
    QVERIFY(!legacy.contains("p_take_note"));
}

void TestShotUpsertParams::droppedFields()
{
    UpsertShotParams p;
    QVERIFY(LegacyUpsertShotParams::droppedFields(p).isEmpty());
    // One image loses nothing in the legacy body, and an empty take note counts as no note, so
    // neither is reported.
    p.p_ref_image_paths = {QStringLiteral("a/b/c.jpg")}; // the cover travels as p_ref_image_path
    p.p_take_note = QString(QLatin1String(""));
    QVERIFY(LegacyUpsertShotParams::droppedFields(p).isEmpty());
    p.p_shooting_time = QStringLiteral("夜");
    // The second image is what makes the images count as dropped, since the legacy body can carry
    // the cover alone.
    p.p_ref_image_paths << QStringLiteral("a/b/d.jpg");
    p.p_tags = {QStringLiteral("x")};
    p.p_custom_fields = QMap<QString, QString>{{QStringLiteral("c"), QStringLiteral("v")}};
    // The labels come in a fixed order and name what would be lost to the user; the empty take
    // note stays unnamed.
    QCOMPARE(LegacyUpsertShotParams::droppedFields(p),
             (QStringList{QStringLiteral("场景时段"), QStringLiteral("参考图"), QStringLiteral("标签"), QStringLiteral("自定义列")}));
}

void TestShotUpsertParams::missingFunctionTest_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("missing");
    // Two things are needed: words saying that the function could not be found, and the name
    // upsert_shot, both in any case. Another procedure's name is not enough, and neither is "does
    // not exist", although isMissingMemberFunction accepts that wording for the member procedures.
    QTest::newRow("code in capitals")
        << QStringLiteral("Could not find the function public.upsert_shot(p_id) in the schema cache (PGRST202)") << true;
    QTest::newRow("words and name in any case") << QStringLiteral("COULD NOT FIND THE FUNCTION UPSERT_SHOT") << true;
    QTest::newRow("another procedure") << QStringLiteral("Could not find the function public.set_shot_status") << false;
    QTest::newRow("stale function list") << QStringLiteral("function public.upsert_shot(uuid) does not exist (42883)")
                                         << false;
    QTest::newRow("refusal") << QStringLiteral("permission denied: editing shots needs the editor permission (42501)")
                             << false;
}

void TestShotUpsertParams::missingFunctionTest()
{
    QFETCH(QString, description);
    QFETCH(bool, missing);
    QCOMPARE(isMissingUpsertFunction(description), missing);
}

void TestShotUpsertParams::goneShotIsACancellation()
{
    Shot *s = makeShot();
    QVERIFY(!m_store->save());
    // Removed after a successful save, so the shot is gone from the store when the parameters are
    // asked for. The caller must see a cancellation, which is not a failure to report, rather than
    // a body for a shot that no longer exists.
    m_store->remove(s);
    try {
        run(m_sync->makeUpsertParams(s, QStringLiteral("P")));
        // Reached only if run() returned normally.
        QFAIL("no error");
    } catch (const backend::client::BackendError &e) {
        QVERIFY(e.isCancellation());
    }
}

QTEST_GUILESS_MAIN(TestShotUpsertParams)
#include "tst_shotupsertparams.moc"
