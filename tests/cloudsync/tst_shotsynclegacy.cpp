// The fallbacks to older "upsert_shot" forms, against a backend of its own
// whose procedure is swapped (the shared test backend is never touched):
// first for the form without p_fields (whole rows only), where the push
// sends the fields it did not change with the backend's own values, then
// for the older 13-parameter form, where the legacy body is sent once, the
// push is marked done for what went, and what could not go is kept here,
// reported once and never written over a newer backend value.

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "backend/client/BackendTransport.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "support/BackendTestUtil.h"
#include "support/InterfaceLanguage.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace backend::client;
using namespace cloudsync;
using namespace model;
using backendtest::await;
using backendtest::lower;

namespace {

// Gives an empty object both when the file cannot be opened and when it holds no JSON object, so
// missing values reach the caller as empty strings. initTestCase relies on this: it checks the
// values it needs, not the reading itself.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

// Qt Test runs these slots in the order they are declared, and the order matters, because a
// swapped procedure is not put back. fullBodyNeedsNoFallback needs the current upsert_shot,
// wholeRowBackendKeepsOtherFields needs the 19-parameter form, and the two legacy tests drop that
// form. A new test has to stand before the first swap that takes away the procedure it needs. What
// keeps the tests apart is the data: each signs up its own user and makes its own remote project,
// and those that use ShotSync open a fresh local store.
class TestShotSyncLegacy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fullBodyNeedsNoFallback();
    void batchWithoutTheProcedureGoesShotByShot();
    void wholeRowBackendKeepsOtherFields();
    void legacyFallbackReportsWhatWasNotSent();
    void legacyFallbackWithNothingDropped();

private:
    bool psql(const QString &sql);
    backendtest::RawReply raw(const QByteArray &method, const QString &path, const QByteArray &bearer,
                              const QByteArray &body = {});
    BackendClient *signUp(const char *tag);
    void swapToWholeRowProcedure();
    void swapToLegacyProcedure();
    void reloadProcedures();
    QJsonObject serverRow(const QUuid &id);
    QUuid remoteProject(BackendClient *client);

    // Passed to the fixture script at start and again at stop, and the place env.json is read
    // from. As a member it outlasts cleanupTestCase, so the directory is still there when the
    // backend is stopped.
    QTemporaryDir m_dir;
    QString m_script;
    QString m_api;
    QString m_anon;
    QString m_service;
    // The database host from the backend's config. psql takes a host that begins with a slash as
    // the directory of a Unix socket, and m_dbPort then picks the socket in it.
    QString m_socketDir;
    int m_dbPort = 5432;
    bool m_started = false;
    // m_wholeRow and m_swapped record how far the one-way change of upsert_shot has gone: neither
    // set is the current form, m_wholeRow alone the 19-parameter form, both the 13-parameter form.
    // They let a test ask for its form without caring whether an earlier test already made it.
    bool m_wholeRow = false;
    bool m_swapped = false;
    // Parent of the clients made by signUp, which therefore live past the test that made them,
    // until this object is destroyed.
    QObject m_owner;
};

// Starts the private backend and collects what the helpers need to reach it. Two files are read in
// turn: env.json names the API address, the keys and the path of the config, and the config names
// the database host and port. A skip or failure here keeps the tests from running.
void TestShotSyncLegacy::initTestCase()
{
    const QString bin = qEnvironmentVariable("KORVANA_BACKEND_BIN");
    m_script = qEnvironmentVariable("KORVANA_SOURCE_DIR") + QStringLiteral("/scripts/backend-fixture");
    if (bin.isEmpty() || !QFile::exists(m_script))
        QSKIP("no backend binary to start a private backend with");
    QProcess start;
    // The script's output goes straight to the test's own, so a failed start can be read in the
    // test log.
    start.setProcessChannelMode(QProcess::ForwardedChannels);
    start.start(m_script, {QStringLiteral("start"), m_dir.path(), bin});
    // Allows four minutes. The result is false on a timeout and also when the script could not be
    // started at all.
    QVERIFY(start.waitForFinished(240000));
    QCOMPARE(start.exitCode(), 0);
    // Set only after an exit code of 0, since cleanupTestCase uses it to decide whether there is a
    // backend to stop.
    m_started = true;
    const QJsonObject env = readJson(m_dir.filePath(QStringLiteral("env.json")));
    m_api = env.value(QLatin1String("api")).toString();
    m_anon = env.value(QLatin1String("anon")).toString();
    m_service = env.value(QLatin1String("service_key")).toString();
    const QJsonObject db = readJson(env.value(QLatin1String("config")).toString()).value(QLatin1String("database")).toObject();
    m_socketDir = db.value(QLatin1String("host")).toString();
    m_dbPort = db.value(QLatin1String("port")).toInt(5432);
    QVERIFY(!m_api.isEmpty());
    // Also catches an unreadable config: readJson then gives an empty object, and the host taken
    // from it is empty.
    QVERIFY(!m_socketDir.isEmpty());
}

void TestShotSyncLegacy::cleanupTestCase()
{
    if (m_started)
        QProcess::execute(m_script, {QStringLiteral("stop"), m_dir.path()});
}

// Runs SQL as the database superuser, past the API, because the tests have to rename, drop and
// create functions. Statements given together in one -c string run as one transaction, so a swap
// that fails halfway leaves the old functions in place. On failure the psql error text is logged
// and false is returned.
bool TestShotSyncLegacy::psql(const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
            {QStringLiteral("-h"), m_socketDir, QStringLiteral("-p"), QString::number(m_dbPort), QStringLiteral("-U"),
             QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("korvana"), QStringLiteral("-X"),
             QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("psql failed: %s", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Sends one HTTP request outside BackendClient and blocks in a local event loop until it finishes.
// The bearer decides who is asking: the tests pass the service key to look at or change rows from
// outside, the public key for the probe, or a user's token. A request that gets no HTTP answer
// still ends the loop and gives status 0.
backendtest::RawReply TestShotSyncLegacy::raw(const QByteArray &method, const QString &path, const QByteArray &bearer,
                                              const QByteArray &body)
{
    // Separate from the network managers of the clients, so these requests do not show up in the
    // calls counted by batchWithoutTheProcedureGoesShotByShot.
    static QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(m_api + path));
    req.setRawHeader("apikey", m_anon.toUtf8());
    req.setRawHeader("Authorization", "Bearer " + bearer);
    if (!body.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    backendtest::RawReply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    reply->deleteLater();
    return r;
}

// Signs in by one-time code as a user would: asks for the mail, reads the code from the
// development mailbox with the service key, then verifies it. The mailbox can only be read after
// the first step is done. Without a mail the code stays empty and the verification is tried with
// that.
BackendClient *TestShotSyncLegacy::signUp(const char *tag)
{
    BackendConfig c;
    c.apiUrl = QUrl(m_api);
    c.publicKey = m_anon;
    c.memoryOnlySession = true;
    auto *client = new BackendClient(c, &m_owner);
    const QString email = backendtest::uniqueEmail(tag);
    await(client->auth()->signInWithOtpEmail(email, true));
    // The address is percent-encoded because characters such as "+" would otherwise change their
    // meaning in a query string.
    const auto mail = raw("GET", QStringLiteral("/__dev/mailbox?to=") + QString::fromLatin1(QUrl::toPercentEncoding(email)),
                          m_service.toUtf8());
    QString code;
    for (const QJsonValue &v : QJsonDocument::fromJson(mail.body).array())
        if (code.isEmpty() && v.toObject().value(QLatin1String("code")).isString())
            code = v.toObject().value(QLatin1String("code")).toString();
    await(client->auth()->verifyOtpEmail(email, code, OtpType::Email));
    return client;
}

// Has to follow every change of a function made through psql. Until the service has read its list
// again it would answer by the old one, and a test would exercise the wrong form.
void TestShotSyncLegacy::reloadProcedures()
{
    // The service reads its function list again after a miss once the list
    // is older than a second.
    QTest::qWait(1200);
    // The miss itself is wanted: it asks for a function that does not exist, after a wait of 1.2
    // seconds, so that the list is old enough to be read again. The 404 confirms that it was a
    // miss.
    const auto probe = raw("POST", QStringLiteral("/rest/v1/rpc/reload_probe"), m_anon.toUtf8(), "{}");
    QCOMPARE(probe.status, 404);
}

// Moves upsert_shot from the current form to the 19-parameter one. The current function is
// renamed, not dropped, and does the work behind the new one, so rows are still written by the
// real code. Once swapToLegacyProcedure has run, m_wholeRow is still set and this returns at once
// with the 13-parameter form in place, so whole-row tests must come first.
void TestShotSyncLegacy::swapToWholeRowProcedure()
{
    if (m_wholeRow)
        return;
    // A backend before p_fields: the 19 parameters of the full body.
    QVERIFY(psql(QStringLiteral(
        "alter function public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text, text, text, text, "
        "double precision, text, text, text, text[], text[], jsonb, text[]) rename to upsert_shot_current;"
        "create function public.upsert_shot(p_id uuid, p_project_id uuid, p_order integer, p_shot_number text, "
        "p_size text, p_movement text, p_content text, p_status text, p_focal_length text default null, "
        "p_shooting_time text default null, p_shooting_scene text default null, p_dialogue text default null, "
        "p_duration_sec double precision default null, p_note text default null, p_take_note text default null, "
        "p_ref_image_path text default null, p_ref_image_paths text[] default null, p_tags text[] default null, "
        "p_custom_fields jsonb default null) returns void language sql as $f$ "
        "select public.upsert_shot_current(p_id => p_id, p_project_id => p_project_id, p_order => p_order, "
        "p_shot_number => p_shot_number, p_size => p_size, p_movement => p_movement, p_content => p_content, "
        "p_status => p_status, p_focal_length => p_focal_length, p_shooting_time => p_shooting_time, "
        "p_shooting_scene => p_shooting_scene, p_dialogue => p_dialogue, p_duration_sec => p_duration_sec, "
        "p_note => p_note, p_take_note => p_take_note, p_ref_image_path => p_ref_image_path, "
        "p_ref_image_paths => p_ref_image_paths, p_tags => p_tags, p_custom_fields => p_custom_fields) $f$;"
        "grant execute on function public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text, text, "
        "text, text, double precision, text, text, text, text[], text[], jsonb) to authenticated;")));
    reloadProcedures();
    m_wholeRow = true;
}

// Goes on from the 19-parameter form to the 13-parameter one. The legacy form has no
// p_shooting_time, p_shooting_scene, p_take_note, p_ref_image_paths, p_tags or p_custom_fields, so
// these six cannot reach the row through it.
void TestShotSyncLegacy::swapToLegacyProcedure()
{
    if (m_swapped)
        return;
    // Needed even when a legacy test runs alone: it creates upsert_shot_current, which the legacy
    // function calls, and the 19-parameter function that is dropped below.
    swapToWholeRowProcedure();
    // The older backend: only the 13 parameters of the legacy body.
    QVERIFY(psql(QStringLiteral(
        "drop function public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text, text, text, text, "
        "double precision, text, text, text, text[], text[], jsonb);"
        "create function public.upsert_shot(p_id uuid, p_project_id uuid, p_order integer, p_shot_number text, "
        "p_size text, p_movement text, p_content text, p_status text, p_focal_length text default null, "
        "p_dialogue text default null, p_duration_sec double precision default null, p_note text default null, "
        "p_ref_image_path text default null) returns void language sql as $f$ "
        "select public.upsert_shot_current(p_id => p_id, p_project_id => p_project_id, p_order => p_order, "
        "p_shot_number => p_shot_number, p_size => p_size, p_movement => p_movement, p_content => p_content, "
        "p_status => p_status, p_focal_length => p_focal_length, p_dialogue => p_dialogue, "
        "p_duration_sec => p_duration_sec, p_note => p_note, p_ref_image_path => p_ref_image_path) $f$;"
        "revoke execute on function public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text, text, "
        "double precision, text, text) from public, anon;"
        "grant execute on function public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text, text, "
        "double precision, text, text) to authenticated;")));
    reloadProcedures();
    m_swapped = true;
}

// Reads the row as the backend holds it, with the service key and not through the client under
// test. When no row matches, taking element 0 of the empty array gives an undefined value and so
// an empty object, which the batch test uses as its sign that a shot is gone.
QJsonObject TestShotSyncLegacy::serverRow(const QUuid &id)
{
    const auto row = raw("GET", QStringLiteral("/rest/v1/shots?id=eq.") + lower(id), m_service.toUtf8());
    return QJsonDocument::fromJson(row.body).array().at(0).toObject();
}

QUuid TestShotSyncLegacy::remoteProject(BackendClient *client)
{
    const QUuid pid = QUuid::createUuid();
    await(client->from(QStringLiteral("projects"))
              .insert(QJsonObject{{"id", lower(pid)}, {"name", "P"}, {"type", "film"}})
              .execute());
    return pid;
}

void TestShotSyncLegacy::fullBodyNeedsNoFallback()
{
    // Before the swap: the current body is taken as it is.
    BackendClient *client = signUp("legacy-none");
    const QUuid pid = QUuid::createUuid();
    await(client->from(QStringLiteral("projects"))
              .insert(QJsonObject{{"id", lower(pid)}, {"name", "P"}, {"type", "film"}})
              .execute());
    // Names 18 of the 20 parameters. p_custom_fields and p_fields are left to their defaults, and
    // fields without a value are sent as explicit nulls.
    const QJsonObject body{{"p_id", foundation::text::uuidText(QUuid::createUuid())},
                           {"p_project_id", foundation::text::uuidText(pid)},
                           {"p_order", 1},
                           {"p_shot_number", "01"},
                           {"p_size", ""},
                           {"p_movement", ""},
                           {"p_focal_length", QJsonValue::Null},
                           {"p_shooting_time", QJsonValue::Null},
                           {"p_shooting_scene", QJsonValue::Null},
                           {"p_content", ""},
                           {"p_dialogue", QJsonValue::Null},
                           {"p_duration_sec", QJsonValue::Null},
                           {"p_note", QJsonValue::Null},
                           {"p_take_note", QJsonValue::Null},
                           {"p_ref_image_path", QJsonValue::Null},
                           {"p_ref_image_paths", QJsonArray()},
                           {"p_status", "pending"},
                           {"p_tags", QJsonArray()}};
    await(client->rpc(QStringLiteral("upsert_shot"), body));
}

// A backend without p_fields: the push falls back to the whole row, and the
// fields it did not change go with what the backend holds now, so that
// another user's note and a status set meanwhile stay.
// A backend without the batch procedure: the shots of a batch are pushed,
// and deleted, each with its own call, and end as they would in a batch.
void TestShotSyncLegacy::batchWithoutTheProcedureGoesShotByShot()
{
    QVERIFY(psql(QStringLiteral("alter function public.push_shots(jsonb) rename to push_shots_gone;")));
    reloadProcedures();
    BackendClient *client = signUp("batch-fallback");
    const QUuid pid = remoteProject(client);
    QStringList calls;
    // Declared after calls and therefore destroyed before it, which ends the connection while the
    // list still exists. The client lives on in m_owner and could otherwise write to a list that
    // is gone.
    QObject listening; // the counting ends with the test
    connect(client->transport()->network(), &QNetworkAccessManager::finished, &listening,
            [&calls](QNetworkReply *r) { calls.append(r->url().path()); });
    auto count = [&calls](const char *name) {
        return int(calls.count(QStringLiteral("/rest/v1/rpc/") + QLatin1String(name)));
    };

    QTemporaryDir dir;
    store::Store store;
    // The result is set only on failure, hence the negation; save() below is read the same way.
    QVERIFY(!openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
    auto *project = new Project(QStringLiteral("P"), ProjectType::film, ProjectOrientation::landscape, QString(),
                                std::nullopt, QDateTime::currentDateTimeUtc());
    project->setRemoteId(pid);
    // The project row is already on the backend under this id, so only the shots are left to push.
    project->setNeedsSync(false);
    store.insert(project);
    QList<QPointer<Shot>> shots;
    for (int i = 1; i <= 3; ++i) {
        auto *shot = new Shot({.order = i, .shotNumber = QStringLiteral("0%1").arg(i),
                               .content = QStringLiteral("画面 %1").arg(i), .needsSync = true});
        shot->setProject(project);
        store.insert(shot);
        shots.append(shot);
    }
    shots[2]->setStatus(ShotStatus::shot);
    // Marks the status as a change by the signed-in user that is still to be sent. It is why
    // set_shot_status is expected once below, for this shot alone, next to three calls of
    // upsert_shot.
    shots[2]->markPendingStatus(foundation::text::uuidText(client->auth()->currentSession()->user.id));
    QVERIFY(!store.save());
    backend::SyncStatus status;
    ShotSync sync(client, &status);
    sync.setRetryDelay(std::chrono::milliseconds(10));

    await(sync.pushMany(shots, &store));
    QCOMPARE(count("push_shots"), 1); // asked once, then shot by shot
    QCOMPARE(count("upsert_shot"), 3);
    QCOMPARE(count("set_shot_status"), 1);
    for (const QPointer<Shot> &s : std::as_const(shots)) {
        QVERIFY(s && !s->hasUnsyncedChanges());
        QCOMPARE(serverRow(s->remoteId()).value("content").toString(), s->content());
    }
    QCOMPARE(serverRow(shots[2]->remoteId()).value("status").toString(), QStringLiteral("shot"));
    QVERIFY(!status.lastError());
    QCOMPARE(status.activeOperations(), 0);

    // Starts the counts again at zero. The one push_shots expected below shows that deletions try
    // the batch procedure too, and that its absence during pushMany does not keep it from being
    // asked again.
    calls.clear();
    // The ids are taken before the shots leave the store, as the objects must not be relied on
    // afterwards.
    const QList<QUuid> gone{shots[0]->remoteId(), shots[1]->remoteId()};
    store.remove(shots[0]);
    store.remove(shots[1]);
    await(sync.deleteShots(&store, gone, pid));
    QCOMPARE(count("push_shots"), 1);
    QCOMPARE(count("delete_shot"), 2);
    for (const QUuid &id : gone)
        QVERIFY(serverRow(id).isEmpty());
    // The list of deletions still to be sent must end empty, or the same ids would be sent again
    // later.
    QVERIFY(store.pendingDeletions(QString::fromLatin1(ShotSync::pendingDeletionKind)).isEmpty());
    QCOMPARE(status.activeOperations(), 0);
}

// Shows that a whole-row push does not undo what others wrote. The shot goes up with the note 旧备注,
// the backend then gets 别人的备注 and the status "shot", and only the content is edited here without a
// pull in between. A push of plain local values would bring 旧备注 back.
void TestShotSyncLegacy::wholeRowBackendKeepsOtherFields()
{
    swapToWholeRowProcedure();
    BackendClient *client = signUp("whole-row");
    const QUuid pid = remoteProject(client);
    QTemporaryDir dir;
    store::Store store;
    QVERIFY(!openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
    auto *project = new Project(QStringLiteral("P"), ProjectType::film, ProjectOrientation::landscape, QString(),
                                std::nullopt, QDateTime::currentDateTimeUtc());
    project->setRemoteId(pid);
    project->setNeedsSync(false);
    store.insert(project);
    auto *shot = new Shot({.order = 1, .shotNumber = QStringLiteral("01"), .content = QStringLiteral("画面"),
                           .note = QStringLiteral("旧备注"), .needsSync = true});
    shot->setProject(project);
    store.insert(shot);
    QVERIFY(!store.save());
    backend::SyncStatus status;
    ShotSync sync(client, &status);
    sync.setRetryDelay(std::chrono::milliseconds(10));
    QVERIFY(await(sync.push(shot, &store))); // a new shot: the whole row

    // Someone else writes the note and the status on the backend.
    const auto patched = raw("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + lower(shot->remoteId()),
                             m_service.toUtf8(), R"({"note":"别人的备注","status":"shot"})");
    QVERIFY(patched.status == 204 || patched.status == 200);

    shot->setContent(QStringLiteral("我的画面"));
    await(sync.saveEditAndPush(shot, &store));
    QVERIFY(!shot->needsSync());
    // The base that an edit is compared with must be gone once the push has succeeded, or the next
    // edit would be measured against outdated values.
    QVERIFY(!shot->hasSyncBase());
    const QJsonObject stored = serverRow(shot->remoteId());
    QCOMPARE(stored.value("content").toString(), QStringLiteral("我的画面"));
    QCOMPARE(stored.value("note").toString(), QStringLiteral("别人的备注"));
    QCOMPARE(stored.value("status").toString(), QStringLiteral("shot"));
}

// Follows one shot through the 13-parameter form: a partial push with its message, a second push
// without one, then two listings that decide field by field whether the local or the backend value
// stands.
void TestShotSyncLegacy::legacyFallbackReportsWhatWasNotSent()
{
    swapToLegacyProcedure();
    BackendClient *client = signUp("legacy");
    const QUuid pid = QUuid::createUuid();
    await(client->from(QStringLiteral("projects"))
              .insert(QJsonObject{{"id", lower(pid)}, {"name", "P"}, {"type", "film"}})
              .execute());
    // The full body is now a missing procedure.
    const auto refused = raw("POST", QStringLiteral("/rest/v1/rpc/upsert_shot"),
                             client->auth()->currentSession()->accessToken.toUtf8(),
                             R"({"p_id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","p_project_id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","p_order":1,"p_shot_number":"x","p_size":"","p_movement":"","p_content":"","p_status":"pending","p_tags":[]})");
    QCOMPARE(refused.status, 404);
    QVERIFY(refused.body.toLower().contains("pgrst202"));

    QTemporaryDir dir;
    store::Store store;
    QVERIFY(!openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
    auto *project = new Project(QStringLiteral("P"), ProjectType::film, ProjectOrientation::landscape, QString(),
                                std::nullopt, QDateTime::currentDateTimeUtc());
    project->setRemoteId(pid);
    project->setNeedsSync(false);
    store.insert(project);
    // The dialogue has a legacy parameter and must arrive. The shooting time and the tags set
    // below have none, so exactly these two must be named in the message.
    auto *shot = new Shot({.order = 1, .shotNumber = QStringLiteral("01"), .content = QStringLiteral("旧后端"),
                           .dialogue = QStringLiteral("台词"), .needsSync = true});
    shot->setProject(project);
    shot->setShootingTime(QStringLiteral("夜"));
    shot->setTags({QStringLiteral("夜景")});
    store.insert(shot);
    QVERIFY(!store.save());

    backend::SyncStatus status;
    ShotSync sync(client, &status);
    sync.setRetryDelay(std::chrono::milliseconds(10));
    // A partial push still counts as done and gives true; what was left out is told only through
    // the sync status.
    QVERIFY(await(sync.push(shot, &store)));
    QVERIFY(status.lastError());
    QCOMPARE(*status.lastError(), QStringLiteral("镜头 01 只同步了一部分，未发送：场景时段、标签"));
    {
        // Worded again, field names included, in the language chosen while it shows.
        testsupport::InterfaceLanguage english(QStringLiteral("en"));
        QVERIFY2(status.lastError().value_or(QString()).startsWith(QStringLiteral("Shot 01 was only partly synced")),
                 qPrintable(status.lastError().value_or(QString())));
        QVERIFY(!status.lastError()->contains(QStringLiteral("标签")));
    }
    // Done for what went: not marked changed, not sent again at every refresh.
    QVERIFY(!shot->needsSync());
    QCOMPARE(status.activeOperations(), 0);
    QJsonObject stored = serverRow(shot->remoteId());
    QCOMPARE(stored.value("content").toString(), QStringLiteral("旧后端"));
    QCOMPARE(stored.value("dialogue").toString(), QStringLiteral("台词"));
    QVERIFY(stored.value("shooting_time").isNull());
    // What could not go stays here.
    QCOMPARE(shot->shootingTime(), std::optional<QString>(QStringLiteral("夜")));
    QCOMPARE(shot->tags(), QStringList{QStringLiteral("夜景")});

    // Said once: a later edit pushes what it can and says nothing new.
    status.setLastError(std::nullopt);
    shot->setContent(QStringLiteral("改了画面"));
    await(sync.saveEditAndPush(shot, &store));
    QVERIFY(!shot->needsSync());
    QVERIFY(!status.lastError());
    QCOMPARE(serverRow(shot->remoteId()).value("content").toString(), QStringLiteral("改了画面"));

    // A listing keeps the values while the backend's stay as they were, and
    // takes a newer backend value (another user's tags) over them.
    await(sync.pull(project, &store, false));
    QCOMPARE(shot->shootingTime(), std::optional<QString>(QStringLiteral("夜")));
    QCOMPARE(shot->tags(), QStringList{QStringLiteral("夜景")});
    const auto patched = raw("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + lower(shot->remoteId()),
                             m_service.toUtf8(), R"({"tags":["日景"]})");
    QVERIFY(patched.status == 204 || patched.status == 200);
    // Only the tags have changed on the backend, so 日景 replaces 夜景 while the shooting time, still
    // null there, keeps its local value.
    await(sync.pull(project, &store, false));
    QCOMPARE(shot->tags(), QStringList{QStringLiteral("日景")});
    QCOMPARE(shot->shootingTime(), std::optional<QString>(QStringLiteral("夜")));
    QVERIFY(serverRow(shot->remoteId()).value("shooting_time").isNull()); // never written over
}

// The counterpart to the test above: the shot has values only in fields the legacy form can carry.
// The fallback is used all the same, but as nothing is left out, no message may appear.
void TestShotSyncLegacy::legacyFallbackWithNothingDropped()
{
    swapToLegacyProcedure();
    BackendClient *client = signUp("legacy-plain");
    const QUuid pid = QUuid::createUuid();
    await(client->from(QStringLiteral("projects"))
              .insert(QJsonObject{{"id", lower(pid)}, {"name", "P"}, {"type", "film"}})
              .execute());
    QTemporaryDir dir;
    store::Store store;
    QVERIFY(!openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
    auto *project = new Project(QStringLiteral("P"), ProjectType::film, ProjectOrientation::landscape, QString(),
                                std::nullopt, QDateTime::currentDateTimeUtc());
    project->setRemoteId(pid);
    project->setNeedsSync(false);
    store.insert(project);
    auto *shot = new Shot({.order = 1, .shotNumber = QStringLiteral("01"), .content = QStringLiteral("简单"),
                           .needsSync = true});
    shot->setProject(project);
    store.insert(shot);
    QVERIFY(!store.save());
    backend::SyncStatus status;
    ShotSync sync(client, &status);
    QVERIFY(await(sync.push(shot, &store)));
    QVERIFY(!shot->needsSync());
    QVERIFY(!status.lastError());
}

// Runs without a GUI application, so no display is needed, while the event loop that the network
// calls depend on is still there.
QTEST_GUILESS_MAIN(TestShotSyncLegacy)
#include "tst_shotsynclegacy.moc"
