// Realtime module against the local backend (KORVANA_TEST_NEEDS_BACKEND):
// join with postgres-change registrations, status stream, change delivery,
// re-join after a network loss, leave; a token that changes while a join is
// on its way reaches the joined channel; a channel turned away for a run-out
// token joins again at once with the session's token.

#include "support/BackendTestUtil.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QSignalSpy>
#include <QTest>

using namespace backendtest;

class TestBackendClientRealtime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void joinReceiveRejoinLeave();
    void tokenChangedWhileJoiningReachesTheChannel();
    void channelClosedByTheBackendJoinsAgain();
    void runOutTokenIsRenewedAtOnce_data();
    void runOutTokenIsRenewedAtOnce();

private:
    bool m_hasRest = false;
};

static RealtimeTimings fastTimings()
{
    RealtimeTimings t;
    t.joinTimeoutMs = 30000;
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

// A token of `user` signed with the fixture's secret, running out in `seconds`
// (empty when the fixture's config cannot be read).
static QString signedToken(const QUuid &user, qint64 seconds)
{
    QFile f(testsupport::backendFixture().value(QLatin1String("config")).toString());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray secret =
        QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String("jwt_secret")).toString().toLatin1();
    if (secret.isEmpty())
        return {};
    const auto b64 = [](const QByteArray &raw) {
        return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject claims{{QStringLiteral("role"), QStringLiteral("authenticated")},
                             {QStringLiteral("aud"), QStringLiteral("authenticated")},
                             {QStringLiteral("sub"), lower(user)},
                             {QStringLiteral("iat"), now},
                             {QStringLiteral("exp"), now + seconds}};
    const QByteArray head = b64(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray body = b64(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray sig = QMessageAuthenticationCode::hash(head + '.' + body, secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(head + '.' + body + '.' + b64(sig));
}

// The session's token is renewed while a channel's join is on its way: the
// joined channel must get the new token, or the backend closes it when the
// old one runs out and no change reaches the client after that.
void TestBackendClientRealtime::tokenChangedWhileJoiningReachesTheChannel()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    client->realtime()->setTimings(fastTimings());
    const BackendSession session = createUser(client, uniqueEmail("rt-token"), QStringLiteral("secret-123"));
    const QString shortLived = signedToken(session.user.id, 3);
    if (shortLived.isEmpty())
        QSKIP("the fixture's token secret is not readable");

    // The socket is up already, so the join goes out at once.
    RealtimeChannel *warm = client->realtime()->channel(QStringLiteral("warm"));
    await(warm->subscribe());
    RealtimeChannel *ch = client->realtime()->channel(QStringLiteral("raced"));
    auto profiles = ch->postgresChanges(QStringLiteral("profiles"));
    client->realtime()->setAuth(shortLived);
    QCoro::Task<> joining = ch->subscribe();
    client->realtime()->setAuth(session.accessToken); // renewed before the join's answer
    await(std::move(joining));
    QCOMPARE(ch->status(), RealtimeStatus::Subscribed);

    // Past the old token's end the channel is still joined.
    QSignalSpy statuses(ch, &RealtimeChannel::statusChanged);
    QVERIFY(!statuses.wait(6000));
    QCOMPARE(ch->status(), RealtimeStatus::Subscribed);
    await(ch->unsubscribe());
    await(warm->unsubscribe());
}

// The backend closes a channel whose token ran out (a renewal that came too
// late): the channel joins again once the client has a valid token.
void TestBackendClientRealtime::channelClosedByTheBackendJoinsAgain()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    client->realtime()->setTimings(fastTimings());
    const BackendSession session = createUser(client, uniqueEmail("rt-closed"), QStringLiteral("secret-123"));
    const QString shortLived = signedToken(session.user.id, 3);
    if (shortLived.isEmpty())
        QSKIP("the fixture's token secret is not readable");

    client->realtime()->setAuth(shortLived);
    RealtimeChannel *ch = client->realtime()->channel(QStringLiteral("expiring"));
    auto profiles = ch->postgresChanges(QStringLiteral("profiles"));
    QList<RealtimeStatus> statuses;
    QObject::connect(ch, &RealtimeChannel::statusChanged, &owner, [&statuses](RealtimeStatus s) { statuses.append(s); });
    await(ch->subscribe());
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(RealtimeStatus::Unsubscribed), 10000); // closed at the token's end
    client->realtime()->setAuth(session.accessToken);
    QTRY_COMPARE_WITH_TIMEOUT(ch->status(), RealtimeStatus::Subscribed, 10000);
    await(ch->unsubscribe());
}

void TestBackendClientRealtime::runOutTokenIsRenewedAtOnce_data()
{
    QTest::addColumn<int>("lifetime");
    QTest::newRow("closed at the token's end") << 3;
    QTest::newRow("join turned away") << -10;
}

// The channel's token ran out (the computer slept past its end, a refresh
// failed): the backend closes the channel, or turns its join away. The
// channel asks for the session's token at once and joins with it, instead of
// trying the run-out token again on its back-off until the session's next
// refresh happens to come, and joining only at the attempt after that.
void TestBackendClientRealtime::runOutTokenIsRenewedAtOnce()
{
    QFETCH(int, lifetime);
    QObject owner;
    BackendClient *client = makeClient(&owner);
    RealtimeTimings t = fastTimings();
    t.rejoinDelaysMs = {30000}; // far beyond the wait below
    client->realtime()->setTimings(t);
    const BackendSession session = createUser(client, uniqueEmail("rt-renew"), QStringLiteral("secret-123"));
    const QString token = signedToken(session.user.id, lifetime);
    if (token.isEmpty())
        QSKIP("the fixture's token secret is not readable");

    client->realtime()->setAuth(token);
    RealtimeChannel *ch = client->realtime()->channel(QStringLiteral("renewed"));
    auto profiles = ch->postgresChanges(QStringLiteral("profiles"));
    QList<RealtimeStatus> statuses;
    QObject::connect(ch, &RealtimeChannel::statusChanged, &owner, [&statuses](RealtimeStatus s) { statuses.append(s); });
    try {
        await(ch->subscribe());
        QVERIFY(lifetime > 0);
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(RealtimeStatus::Unsubscribed), 10000); // closed at the token's end
    } catch (const BackendError &) {
        QVERIFY(lifetime < 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ch->status(), RealtimeStatus::Subscribed, 5000);
    QCOMPARE(client->realtime()->accessToken(), session.accessToken);
    await(ch->unsubscribe());
}

QTEST_GUILESS_MAIN(TestBackendClientRealtime)
#include "tst_backendclient_realtime.moc"
