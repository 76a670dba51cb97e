// The realtime change listener on a live channel (KORVANA_TEST_NEEDS_BACKEND):
// catch-up on join and again after a re-join; a change to a full-refresh
// table reaches the owner as one full refresh.

#include "support/BackendTestUtil.h"
#include "cloudsync/RealtimeSync.h"

#include <QTest>

using namespace cloudsync;
using namespace backend::client;
using namespace foundation;

using namespace backendtest;

class TestRealtimeCatchUp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void catchUpAfterRejoin();
};

void TestRealtimeCatchUp::initTestCase()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
    QObject owner;
    BackendClient *client = makeClient(&owner);
    RealtimeTimings t;
    t.joinTimeoutMs = 3000;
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
    t.joinTimeoutMs = 3000;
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

QTEST_GUILESS_MAIN(TestRealtimeCatchUp)
#include "tst_realtimecatchup.moc"
