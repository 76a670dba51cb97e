// Realtime module against the local backend (KORVANA_TEST_NEEDS_BACKEND):
// join with postgres-change registrations, status stream, change delivery,
// re-join after a network loss, leave.

#include "support/BackendTestUtil.h"

#include <QSignalSpy>
#include <QTest>

using namespace backendtest;

class TestBackendClientRealtime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void joinReceiveRejoinLeave();

private:
    bool m_hasRest = false;
};

static RealtimeTimings fastTimings()
{
    RealtimeTimings t;
    t.joinTimeoutMs = 3000;
    t.heartbeatMs = 1000;
    t.reconnectDelaysMs = {100, 200};
    t.rejoinDelaysMs = {100, 200};
    return t;
}

void TestBackendClientRealtime::initTestCase()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
    QObject owner;
    BackendClient *client = makeClient(&owner);
    client->realtime()->setTimings(fastTimings());
    RealtimeChannel *probe = client->realtime()->channel(QStringLiteral("probe"));
    try {
        await(probe->subscribe());
    } catch (const BackendError &) {
        QSKIP("the backend serves no realtime channels yet");
    }
    await(probe->unsubscribe());
    m_hasRest = rawRequest("GET", QUrl(api() + QStringLiteral("/rest/v1/profiles?limit=0")), anon().toUtf8()).status == 200;
}

static QList<RealtimeStatus> drainStatuses(BackendStream<RealtimeStatus> &s)
{
    QList<RealtimeStatus> out;
    while (s.pending() > 0)
        out << *await(s.next());
    return out;
}

void TestBackendClientRealtime::joinReceiveRejoinLeave()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    client->realtime()->setTimings(fastTimings());
    const BackendSession session = createUser(client, uniqueEmail("rt"), QStringLiteral("secret-123"));

    RealtimeChannel *ch = client->realtime()->channel(QStringLiteral("feed"));
    auto profiles = ch->postgresChanges(QStringLiteral("profiles"));
    auto statuses = ch->statusStream();
    await(ch->subscribe());
    QCOMPARE(ch->status(), RealtimeStatus::Subscribed);
    QCOMPARE(drainStatuses(*statuses),
             (QList<RealtimeStatus>{RealtimeStatus::Unsubscribed, RealtimeStatus::Subscribing, RealtimeStatus::Subscribed}));

    if (m_hasRest) {
        await(client->from(QStringLiteral("profiles"))
                  .update({{QStringLiteral("display_name"), QStringLiteral("Live")}})
                  .eq(QStringLiteral("id"), session.user.id.toString(QUuid::WithoutBraces))
                  .execute());
        // Other tests running at the same time add profiles too: look for ours.
        const QString me = session.user.id.toString(QUuid::WithoutBraces).toLower();
        bool seen = false;
        QElapsedTimer waited;
        waited.start();
        // A loaded machine can take seconds to pass a change on.
        while (!seen && waited.elapsed() < 30000) {
            QTRY_VERIFY_WITH_TIMEOUT(profiles->pending() >= 1, 30000);
            const RealtimeChange c = *await(profiles->next());
            QCOMPARE(c.table, QStringLiteral("profiles"));
            if (c.type == QLatin1String("UPDATE") && c.row().value(QLatin1String("id")).toString().toLower() == me) {
                QCOMPARE(c.row().value(QLatin1String("display_name")).toString(), QStringLiteral("Live"));
                seen = true;
            }
        }
        QVERIFY(seen);
    }

    // A network loss: the socket comes back and the channel joins again.
    client->realtime()->dropConnection();
    QTRY_VERIFY_WITH_TIMEOUT(statuses->pending() >= 3, 30000);
    QCOMPARE(drainStatuses(*statuses),
             (QList<RealtimeStatus>{RealtimeStatus::Unsubscribed, RealtimeStatus::Subscribing, RealtimeStatus::Subscribed}));

    await(ch->unsubscribe());
    // Leaving ends the change stream (after any change still queued).
    QVERIFY(profiles->isClosed());
    while (profiles->pending() > 0)
        QVERIFY(await(profiles->next()).has_value());
    QVERIFY(!await(profiles->next()).has_value());
}

QTEST_GUILESS_MAIN(TestBackendClientRealtime)
#include "tst_backendclient_realtime.moc"
