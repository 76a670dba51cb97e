// The realtime change listener's own rules: sorting, own echoes,
// gathering, flush, start/stop. Changes are fed to the listener directly.

#include "support/ManualDelays.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/CloudSyncTestUtil.h"
#include "model/ShootDay.h"
#include "model/Shot.h"

#include <QSignalSpy>
#include <QTest>

using namespace cloudsync;
using namespace backend::client;
using namespace foundation;

namespace {
// Both ids are spelled in upper case here, but QUuid::toString gives lower case, so checks on the
// text form must not depend on case.
const QUuid A = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
const QUuid B = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));

// A DELETE carries its row in oldRecord and leaves record empty; other types do the reverse. Tests
// that feed a DELETE therefore reach the listener's handling of the old row.
RealtimeChange change(const QString &type, const QJsonObject &row)
{
    RealtimeChange c;
    c.type = type;
    if (type == QLatin1String("DELETE"))
        c.oldRecord = row;
    else
        c.record = row;
    return c;
}

// Each call makes a fresh random row id, so two calls for the same project are two different rows.
// ownEchoByRow relies on this to tell an echo from a neighbouring change.
RealtimeChange shotOf(const QUuid &project)
{
    return change(QStringLiteral("UPDATE"),
                  {{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                   {QStringLiteral("project_id"), project.toString(QUuid::WithoutBraces).toLower()}});
}

// The callbacks set up by startedListener write here through a raw pointer, so the object has to
// stay alive as long as the listener can still deliver.
struct Calls
{
    // One entry for each delivered refresh: the full flag and the projects gathered with it. A
    // full refresh can still name projects, so both halves need checking.
    QList<QPair<bool, QSet<QUuid>>> refreshes;
    int catchUps = 0;
};
} // namespace

// Each test builds its own listener, so no state passes between them. Qt Test runs a slot ending
// in _data first and then calls the slot of the same name once for each row it added.
class TestRealtimeListener : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void projectIdOfChange_data();
    void projectIdOfChange();
    void burstBecomesOneRefresh();
    void fullTableWithShotsInOneQuietTime();
    void ownEchoByRow();
    void keyOnlyDeleteIsOfTheProjectHoldingTheRow_data();
    void keyOnlyDeleteIsOfTheProjectHoldingTheRow();
    void droppedEchoDoesNotPostpone();
    void flushWithoutCallbackOrChangesDoesNothing();
};

void TestRealtimeListener::projectIdOfChange_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("row");
    // An empty expected value stands for a change that yields no project id.
    QTest::addColumn<QString>("expected");
    const QString a = A.toString(QUuid::WithoutBraces);
    QTest::newRow("insert project_id") << "INSERT" << QJsonObject{{QStringLiteral("project_id"), a.toLower()}} << a;
    QTest::newRow("delete old row") << "DELETE" << QJsonObject{{QStringLiteral("project_id"), a}} << a;
    // A delete under row-level rules carries only the key: no project.
    QTest::newRow("key only") << "DELETE" << QJsonObject{{QStringLiteral("id"), a}} << "";
    // The row's own id is a valid uuid here, so this fails if a null project_id ever falls back to
    // the id.
    QTest::newRow("null project_id with id") << "UPDATE"
        << QJsonObject{{QStringLiteral("project_id"), QJsonValue::Null}, {QStringLiteral("id"), a}} << "";
    QTest::newRow("not a uuid") << "UPDATE" << QJsonObject{{QStringLiteral("project_id"), QStringLiteral("abc")}} << "";
    // A JSON number is not a string, so it must give no project rather than a converted value.
    QTest::newRow("number") << "UPDATE" << QJsonObject{{QStringLiteral("project_id"), 5}} << "";
}

void TestRealtimeListener::projectIdOfChange()
{
    QFETCH(QString, type);
    QFETCH(QJsonObject, row);
    QFETCH(QString, expected);
    // The result is optional. A missing id becomes an empty QString, which compares equal to the
    // empty expected value, and both sides are upper-cased so that only the digits count.
    const auto p = RealtimeSync::projectId(change(type, row));
    QCOMPARE(p ? p->toString(QUuid::WithoutBraces).toUpper() : QString(), expected.toUpper());
}

// The listener is fed through start() with a client for an unreachable
// backend; the join fails and is ignored, the listener logic runs as usual.
static RealtimeSync *startedListener(QObject *parent, Calls *calls, BackendClient **clientOut)
{
    // Client and listener are both children of parent, so they go away with the test's owner
    // object.
    auto *client = new BackendClient(BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("k"), true}, parent);
    RealtimeTimings t;
    // The wait for start() below lasts until the join has given up, so a short timeout keeps each
    // test quick.
    t.joinTimeoutMs = 200;
    // With a minute before a reconnect or rejoin, no second attempt falls into the short run of a
    // test.
    t.reconnectDelaysMs = {60000};
    t.rejoinDelaysMs = {60000};
    client->realtime()->setTimings(t);
    auto *sync = new RealtimeSync(client, parent);
    // waitFor runs the event loop until start() has finished, so callers can feed changes as soon
    // as this function returns.
    QCoro::waitFor(sync->start([calls] { ++calls->catchUps; },
                               [calls](bool full, const QSet<QUuid> &p) {
                                   calls->refreshes.append({full, p});
                               }));
    *clientOut = client;
    return sync;
}

void TestRealtimeListener::burstBecomesOneRefresh()
{
    QObject owner;
    Calls calls;
    BackendClient *client = nullptr;
    RealtimeSync *sync = startedListener(&owner, &calls, &client);
    // The channel exists although its join failed; a running listener is recognised by having a
    // channel, not by being subscribed.
    QVERIFY(sync->channel());
    // The quiet time runs on the delay clock, which the test moves.
    testsupport::ManualDelays delays;
    // The changes arrive at 0, 300 and 600 ms, and each restarts the quiet time. The refresh is
    // thus due at 1300 ms: advancing 699 reaches 1299 with nothing delivered, and 1 more delivers
    // it. Counting from the first change would have fired at 700.
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            delays.advance(300);
        sync->handleChange(QStringLiteral("shots"), shotOf(A));
    }
    // 700 ms after the last change, not after the first: one refresh.
    delays.advance(699);
    QCOMPARE(calls.refreshes.size(), 0);
    delays.advance(1);
    QCOMPARE(calls.refreshes.size(), 1);
    QCOMPARE(calls.refreshes.first().first, false);
    // Three different rows of one project collapse into a single entry, because projects are
    // gathered as a set.
    QCOMPARE(calls.refreshes.first().second, QSet<QUuid>{A});
    // Longer than another whole quiet time: a delivered refresh does not repeat without a new
    // change.
    delays.advance(900);
    QCOMPARE(calls.refreshes.size(), 1);

    // start twice: nothing changes, the first callbacks stay.
    bool secondCalled = false;
    QCoro::waitFor(sync->start([] {}, [&](bool, const QSet<QUuid> &) { secondCalled = true; }));
    // A change to teams asks for a full refresh even with an empty row, so no project id is needed
    // to get something to flush.
    sync->handleChange(QStringLiteral("teams"), change(QStringLiteral("UPDATE"), {}));
    // flush delivers at once, without the delay clock moving, which is why the count is already 2
    // below.
    sync->flush();
    QVERIFY(!secondCalled);
    QCOMPARE(calls.refreshes.size(), 2);

    // stop with a flush waiting: no refresh follows; a new start begins empty
    // but keeps its echo test.
    sync->setEchoTest([](const QString &, const QJsonObject &row) { return row.value("note") == "mine"; });
    sync->handleChange(QStringLiteral("shots"), shotOf(A));
    QVERIFY(sync->flushPending());
    QCoro::waitFor(sync->stop());
    QVERIFY(!sync->channel());
    QVERIFY(!sync->flushPending());
    // Past the 700 ms at which the discarded change would have been delivered.
    delays.advance(800);
    QCOMPARE(calls.refreshes.size(), 2);
    QCoro::waitFor(sync->start([] {}, [&](bool, const QSet<QUuid> &) {}));
    QVERIFY(sync->pendingProjects().isEmpty());
    QVERIFY(!sync->pendingFull());
    // The row belongs to B and carries the mark the echo test looks for. Had stop() cleared the
    // echo test, B would show up among the pending projects.
    RealtimeChange mine = shotOf(B);
    mine.record.insert(QStringLiteral("note"), QStringLiteral("mine"));
    sync->handleChange(QStringLiteral("shots"), mine);
    QVERIFY(sync->pendingProjects().isEmpty());
    QCoro::waitFor(sync->stop());
}

void TestRealtimeListener::fullTableWithShotsInOneQuietTime()
{
    QObject owner;
    Calls calls;
    BackendClient *client = nullptr;
    RealtimeSync *sync = startedListener(&owner, &calls, &client);
    // No ManualDelays in this test: the quiet time runs in real time, and QTRY_COMPARE keeps the
    // event loop going until the refresh arrives.
    sync->setQuietTimeMs(50);
    sync->handleChange(QStringLiteral("shots"), shotOf(A));
    // The id is not a uuid, yet the change still counts, since it is the table that makes the
    // refresh full. The full flag does not throw away A, gathered before it, nor B, gathered after
    // it.
    sync->handleChange(QStringLiteral("teams"), change(QStringLiteral("INSERT"), {{QStringLiteral("id"), QStringLiteral("x")}}));
    sync->handleChange(QStringLiteral("shoot_days"), shotOf(B));
    QTRY_COMPARE(calls.refreshes.size(), 1);
    QCOMPARE(calls.refreshes.first().first, true);
    QCOMPARE(calls.refreshes.first().second, (QSet<QUuid>{A, B}));
    // A project-scoped delete that carries only the key asks for everything.
    sync->handleChange(QStringLiteral("shots"), change(QStringLiteral("DELETE"), {{QStringLiteral("id"), A.toString()}}));
    QTRY_COMPARE(calls.refreshes.size(), 2);
    QCOMPARE(calls.refreshes.last().first, true);
    // A and B went out with the first refresh, so an empty set here also shows that delivery
    // clears what was gathered.
    QVERIFY(calls.refreshes.last().second.isEmpty());
    QCoro::waitFor(sync->stop());
}

// An echo is known by its row: the row that answers this client's write is
// dropped, any other change of the project right after it is not.
void TestRealtimeListener::ownEchoByRow()
{
    QObject owner;
    Calls calls;
    BackendClient *client = nullptr;
    RealtimeSync *sync = startedListener(&owner, &calls, &client);
    RealtimeChange written = shotOf(A);
    QStringList asked;
    sync->setEchoTest([&](const QString &table, const QJsonObject &row) {
        // Records each time the echo test is consulted, so the test can also prove when it was
        // not.
        asked.append(table);
        return row.value(QStringLiteral("id")) == written.record.value(QStringLiteral("id"));
    });
    sync->handleChange(QStringLiteral("shots"), written);
    QVERIFY(sync->pendingProjects().isEmpty());
    // A dropped echo must not start the quiet time either, or an empty refresh would be waiting.
    QVERIFY(!sync->flushPending());
    sync->handleChange(QStringLiteral("shots"), shotOf(A)); // another row of the project, at once
    QCOMPARE(sync->pendingProjects(), QSet<QUuid>{A});
    QCOMPARE(asked, (QStringList{QStringLiteral("shots"), QStringLiteral("shots")}));
    // A delete carries no values: never taken for an echo.
    RealtimeChange gone = change(QStringLiteral("DELETE"), written.record);
    sync->handleChange(QStringLiteral("shots"), gone);
    // The deleted row has the same id as the written one, so the echo test would have matched it.
    // The count staying at 2 shows it was not asked.
    QCOMPARE(asked.size(), 2);
    QCoro::waitFor(sync->stop());
}

void TestRealtimeListener::keyOnlyDeleteIsOfTheProjectHoldingTheRow_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("held");
    QTest::newRow("a shot held here") << "shots" << true;
    QTest::newRow("a shoot day held here") << "shoot_days" << true;
    QTest::newRow("a shot not held here") << "shots" << false;
    // The id sent in this case is the held shot's, but under the comments table it must not be
    // resolved to the shot's project, so a full refresh is expected.
    QTest::newRow("a comment") << "shot_comments" << true;
}

// A delete on a table with row rules carries only the row's key: the row
// this client holds tells the project, and only that project is refreshed;
// a row it does not hold asks for everything.
void TestRealtimeListener::keyOnlyDeleteIsOfTheProjectHoldingTheRow()
{
    QFETCH(QString, table);
    QFETCH(bool, held);
    synctest::TestStore store;
    auto *project = new model::Project(QStringLiteral("P"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QString(), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
    // Refreshes name projects by remote id, so this is the value the listener has to report for a
    // held row.
    project->setRemoteId(A);
    store->insert(project);
    auto *shot = new model::Shot(model::Shot::Values{});
    shot->setProject(project);
    store->insert(shot);
    auto *day = new model::ShootDay(QDateTime::currentDateTimeUtc(), 1);
    day->setProject(project);
    store->insert(day);
    QVERIFY(!store->save());
    // A shoot day is looked up by its id, a shot by its remoteId. A row not held gets a random id
    // that matches nothing in the store.
    const QUuid rowId = !held ? QUuid::createUuid() : table == QLatin1String("shoot_days") ? day->id() : shot->remoteId();

    QObject owner;
    Calls calls;
    BackendClient *client = nullptr;
    RealtimeSync *sync = startedListener(&owner, &calls, &client);
    sync->setQuietTimeMs(50);
    // The lookup holds the store by reference. The store is declared before owner and so is
    // destroyed after the listener.
    sync->setRowProject([&store](const QString &t, const QJsonObject &row) {
        return RealtimeSync::storedRowProject(store.get(), t, row);
    });
    sync->handleChange(table, change(QStringLiteral("DELETE"), {{QStringLiteral("id"), rowId.toString(QUuid::WithoutBraces)}}));
    QTRY_COMPARE(calls.refreshes.size(), 1);
    // A known row gives a refresh that is not full and names just A; an unknown one gives a full
    // refresh with an empty set.
    const bool known = held && table != QLatin1String("shot_comments");
    QCOMPARE(calls.refreshes.first().first, !known);
    QCOMPARE(calls.refreshes.first().second, known ? QSet<QUuid>{A} : QSet<QUuid>{});
    QCoro::waitFor(sync->stop());
}

void TestRealtimeListener::droppedEchoDoesNotPostpone()
{
    QObject owner;
    Calls calls;
    BackendClient *client = nullptr;
    RealtimeSync *sync = startedListener(&owner, &calls, &client);
    testsupport::ManualDelays delays;
    sync->setQuietTimeMs(400);
    // The quiet time starts here at 0 ms and is due at 400. The echo arrives at 250 and must leave
    // the remaining 150 untouched; restarting would have put it back to 400.
    sync->handleChange(QStringLiteral("shots"), shotOf(B));
    delays.advance(250);
    // Set only now, while B is already waiting: a new echo test applies to later changes and does
    // not discard what is gathered.
    sync->setEchoTest([](const QString &, const QJsonObject &row) {
        return row.value(QStringLiteral("project_id")) == A.toString(QUuid::WithoutBraces).toLower();
    });
    sync->handleChange(QStringLiteral("shots"), shotOf(A));  // echo: dropped
    QCOMPARE(sync->quietTimeLeftMs(), 150);
    delays.advance(149);
    QCOMPARE(calls.refreshes.size(), 0);
    delays.advance(1);
    QCOMPARE(calls.refreshes.size(), 1);
    QCOMPARE(calls.refreshes.first().second, QSet<QUuid>{B});
    QCoro::waitFor(sync->stop());
}

void TestRealtimeListener::flushWithoutCallbackOrChangesDoesNothing()
{
    // Never started and without a client, so both calls below must cope with having neither a
    // callback nor a backend.
    RealtimeSync sync(nullptr);
    sync.handleChange(QStringLiteral("shots"), shotOf(A));
    sync.flush();  // no owner: dropped silently
    QVERIFY(sync.pendingProjects().isEmpty());
}

// The guiless main supplies a QCoreApplication, whose event loop the timers and coroutine waits
// need, without requiring a display.
QTEST_GUILESS_MAIN(TestRealtimeListener)
#include "tst_realtimelistener.moc"
