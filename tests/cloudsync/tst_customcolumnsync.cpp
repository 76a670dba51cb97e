// Custom columns against the local backend (KORVANA_TEST_NEEDS_BACKEND): the
// pull in chunks of 200 ids, the push storing the backend's answer, local
// edits that are not pushed yet surviving a pull, and failures writing
// nothing.

#include "SyncTestUtil.h"

#include "cloudsync/CustomColumnSync.h"

#include <QSignalSpy>
#include <QTest>

using namespace synctest;
using namespace cloudsync;
using model::ProjectCustomColumn;

namespace {

// Gives every column the type "text", so the columns built here differ in id and name alone.
ProjectCustomColumn column(const QString &id, const QString &name)
{
    ProjectCustomColumn c;
    c.id = id;
    c.name = name;
    c.type = QStringLiteral("text");
    return c;
}

} // namespace

// Each test signs up its own clients and makes its own projects, so no test needs another to run
// first. Where requests must be counted or cut off, the client talks to the backend through a
// Relay; the push tests connect without one.
class TestCustomColumnSync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void decodeRows_data();
    void decodeRows();
    void pullInChunks();
    void pushStoresTheAnswer();
    void pushFromBaseKeepsOthersChanges();
    void localEditSurvivesPull();
    void failedPullWritesNothing();
};

void TestCustomColumnSync::initTestCase()
{
    // A skip in initTestCase makes QtTest skip every test function, so decodeRows does not run
    // either, though it never contacts the backend.
    if (api().isEmpty())
        QSKIP("no backend fixture");
}

// A null list and a missing one both count as no columns. A project id that is no UUID, or a
// column with neither name nor type, fails the whole answer instead of dropping the row.
void TestCustomColumnSync::decodeRows_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("columns"); // -1: the answer fails
    QTest::newRow("columns") << QByteArray(R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","custom_columns":[{"id":"a","name":"A","type":"text"}]}])") << 1;
    QTest::newRow("null columns") << QByteArray(R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","custom_columns":null}])") << 0;
    QTest::newRow("absent columns") << QByteArray(R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff"}])") << 0;
    QTest::newRow("bad id") << QByteArray(R"([{"id":"nope","custom_columns":[]}])") << -1;
    QTest::newRow("bad column") << QByteArray(R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","custom_columns":[{"id":"a"}]}])") << -1;
}

void TestCustomColumnSync::decodeRows()
{
    QFETCH(QByteArray, json);
    QFETCH(int, columns);
    // One block judges both outcomes: a row marked -1 that decodes fails on columns >= 0, and a
    // row with 0 or 1 that throws fails on the comparison with -1.
    try {
        const auto rows = CustomColumnSync::decodeRows(QJsonDocument::fromJson(json).array());
        QVERIFY(columns >= 0);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().custom_columns.size(), columns);
    } catch (const BackendError &e) {
        QCOMPARE(columns, -1);
        QCOMPARE(e.kind(), BackendError::Kind::Decode);
    }
}

// 450 projects make three requests of 200, 200 and 50 ids. The data covers a list to store in the
// first and the last chunk and an outdated local list to clear.
void TestCustomColumnSync::pullInChunks()
{
    // The relay comes first because the client is built with its address; it also outlives the
    // client, as locals are destroyed in reverse order.
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("columns-chunks");
    QJsonArray projects;
    QList<QUuid> ids;
    for (int i = 0; i < 450; ++i) {
        ids.append(QUuid::createUuid());
        QJsonObject p{{"id", lower(ids.last())}, {"name", QStringLiteral("P%1").arg(i)}, {"type", "film"}};
        // Index 0 falls in the first chunk and 449 in the short last one, so a pull that stops
        // after the full chunks fails the check on c449.
        if (i == 0 || i == 449)
            p.insert(QStringLiteral("custom_columns"), QJsonArray{column(QStringLiteral("c%1").arg(i), QStringLiteral("机位")).toJson()});
        projects.append(p);
    }
    await(a.backend->from(QStringLiteral("projects")).insert(projects).execute());
    QList<Project *> local;
    for (const QUuid &id : std::as_const(ids))
        local.append(a.addLocalProject(id, a.userId()));
    local.at(1)->setCustomColumns({column(QStringLiteral("old"), QStringLiteral("旧"))}); // the backend has none
    QVERIFY(!a.store->save());

    CustomColumnSync sync(a.backend.get());
    // Signing up and inserting used the same relay, so its list is emptied to leave the pull's own
    // requests.
    relay.requests.clear();
    await(sync.pull(local, a.store.get()));
    QCOMPARE(relay.requests.size(), 3);
    const QList<int> expected{200, 200, 50};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(relay.requests.at(i).startsWith(QStringLiteral("GET /rest/v1/projects?")));
        static const QRegularExpression uuid(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
        int sent = 0;
        // The pattern takes lower-case hex only, so ids sent in capitals would count as 0 instead
        // of 200, 200 and 50.
        for (auto it = uuid.globalMatch(relay.requests.at(i)); it.hasNext(); it.next())
            ++sent;
        QCOMPARE(sent, expected.at(i));
    }
    QVERIFY(relay.requests.first().contains(lower(ids.first())));
    QCOMPARE(local.at(0)->customColumns().size(), 1);
    QCOMPARE(local.at(449)->customColumns().first().id, QStringLiteral("c449"));
    // An empty answer from the backend is stored too: the column "old" had no local edit noted, so
    // the pull removes it.
    QVERIFY(local.at(1)->customColumns().isEmpty());

    // Nothing differs now: no request writes anything.
    QSignalSpy changes(a.store.get(), &store::Store::rowChanged);
    // The spy was made after the first pull, so it sees this one alone; writing back equal lists
    // with a change signal would make the count differ from 0.
    await(sync.pull(local, a.store.get()));
    QCOMPARE(changes.count(), 0);
    // No projects: no request.
    relay.requests.clear();
    await(sync.pull({}, a.store.get()));
    QVERIFY(relay.requests.isEmpty());
}

// Pushes without a base list: columns the backend has and the sender did not mention are kept, and
// the sender's local list becomes the merged answer.
void TestCustomColumnSync::pushStoresTheAnswer()
{
    Client a;
    a.signUp("columns-push");
    Client b;
    b.signUp("columns-other");
    const QUuid pid = a.createRemoteProject();
    a.addMember(pid, b, QStringLiteral("editor"));
    Project *pa = a.addLocalProject(pid, a.userId());
    Project *pb = b.addLocalProject(pid, a.userId());
    CustomColumnSync syncA(a.backend.get());
    CustomColumnSync syncB(b.backend.get());
    await(syncA.push({column(QStringLiteral("a1"), QStringLiteral("机位"))}, pa, a.store.get()));
    QCOMPARE(pa->customColumns().size(), 1);
    // B did not know A's column: the backend keeps it, and B stores the list
    // the backend answered, not the one it sent.
    await(syncB.push({column(QStringLiteral("b1"), QStringLiteral("灯光"))}, pb, b.store.get()));
    QCOMPARE(pb->customColumns().size(), 2);
    // The sent column comes first and the one the backend kept follows, so b1 is at 0 and a1 at 1.
    QCOMPARE(pb->customColumns().at(0).id, QStringLiteral("b1"));
    QCOMPARE(pb->customColumns().at(1).id, QStringLiteral("a1"));
    // Refusals are thrown and change nothing.
    QList<ProjectCustomColumn> tooMany;
    for (int i = 0; i < 11; ++i)
        tooMany.append(column(QStringLiteral("x%1").arg(i), QStringLiteral("X")));
    // The flag is needed because a push that wrongly succeeded would skip the catch block and its
    // check.
    bool threw = false;
    try {
        await(syncA.push(tooMany, pa, a.store.get()));
    } catch (const BackendError &e) {
        threw = true;
        QVERIFY(e.description().contains(QStringLiteral("too many custom columns")));
    }
    QVERIFY(threw);
    // Still a1 alone: the refused eleven are not stored, and B's b1 is not here because A has not
    // pulled since.
    QCOMPARE(pa->customColumns().size(), 1);
}

// The last argument of push is the list the edit started from. It lets a column that the sender
// merely left as it was be told apart from one the sender changed.
void TestCustomColumnSync::pushFromBaseKeepsOthersChanges()
{
    Client a;
    a.signUp("columns-base-a");
    Client b;
    b.signUp("columns-base-b");
    const QUuid pid = a.createRemoteProject();
    a.addMember(pid, b, QStringLiteral("editor"));
    Project *pa = a.addLocalProject(pid, a.userId());
    Project *pb = b.addLocalProject(pid, a.userId());
    CustomColumnSync syncA(a.backend.get());
    CustomColumnSync syncB(b.backend.get());
    const QList<ProjectCustomColumn> base{column(QStringLiteral("c1"), QStringLiteral("机位")),
                                          column(QStringLiteral("c2"), QStringLiteral("灯光"))};
    await(syncA.push(base, pa, a.store.get()));
    // B gets the list by hand, as if it had pulled before A's rename.
    pb->setCustomColumns(base);

    // A renames c1; B, who has not seen that, renames c2 from the same list.
    QList<ProjectCustomColumn> fromA = base;
    fromA[0].name = QStringLiteral("机位号");
    await(syncA.push(fromA, pa, a.store.get(), base));
    QList<ProjectCustomColumn> fromB = base;
    fromB[1].name = QStringLiteral("灯光组");
    // B still sends c1 under its old name, but that equals the base and so is no change: A's name
    // for c1 stays, and B's new name for c2 is added.
    await(syncB.push(fromB, pb, b.store.get(), base));
    QCOMPARE(pb->customColumns().size(), 2);
    QCOMPARE(pb->customColumns().at(0).name, QStringLiteral("机位号"));
    QCOMPARE(pb->customColumns().at(1).name, QStringLiteral("灯光组"));
}

// noteLocalEdit marks the project; a failed push leaves the mark, pull leaves a marked project's
// columns alone, and a successful push clears the mark.
void TestCustomColumnSync::localEditSurvivesPull()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("columns-local");
    const QUuid pid = a.createRemoteProject();
    Project *p = a.addLocalProject(pid, a.userId());
    CustomColumnSync sync(a.backend.get());
    // A local edit that cannot be pushed now.
    const QList<ProjectCustomColumn> edited{column(QStringLiteral("l1"), QStringLiteral("本地"))};
    p->setCustomColumns(edited);
    sync.noteLocalEdit(pid);
    relay.setDown(true);
    bool threw = false;
    try {
        await(sync.push(edited, p, a.store.get()));
    } catch (const BackendError &) {
        threw = true;
    }
    QVERIFY(threw);
    relay.setDown(false);
    // Without the mark this pull would store the backend's empty list over the edit, as
    // pullInChunks shows for a project without one.
    await(sync.pull({p}, a.store.get())); // the backend still has none
    QCOMPARE(p->customColumns(), edited);
    QVERIFY(sync.hasLocalEdit(pid));
    await(sync.push(edited, p, a.store.get()));
    QVERIFY(!sync.hasLocalEdit(pid));
    // The mark is gone, so the list now survives because the backend holds the same one.
    await(sync.pull({p}, a.store.get()));
    QCOMPARE(p->customColumns(), edited);
}

// Unlike push, a pull that cannot reach the backend does not throw: await returns normally, the
// local column stays and the status reports no error.
void TestCustomColumnSync::failedPullWritesNothing()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("columns-fail");
    const QUuid pid = a.createRemoteProject();
    Project *p = a.addLocalProject(pid, a.userId());
    p->setCustomColumns({column(QStringLiteral("k"), QStringLiteral("K"))});
    QVERIFY(!a.store->save());
    CustomColumnSync sync(a.backend.get());
    relay.setDown(true);
    await(sync.pull({p}, a.store.get()));
    QCOMPARE(p->customColumns().size(), 1);
    QCOMPARE(a.status.lastError(), std::nullopt);
    relay.setDown(false);
}

QTEST_GUILESS_MAIN(TestCustomColumnSync)
#include "tst_customcolumnsync.moc"
