// Account module of the backend client against the local backend
// (KORVANA_TEST_NEEDS_BACKEND): the session stream, refresh, user updates,
// sign-out, links, server error codes.

#include "support/BackendTestUtil.h"
#include "cloudsync/RelayTestUtil.h"
#include "backend/client/SessionStore.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace backendtest;

// Runs the account module end to end and checks what the session, the event stream and the errors
// look like after each step. Plain tests talk to the backend through makeClient(); the timing
// tests go through a relay that can hold, lose or replace an answer, so a reply can be made to
// arrive after the user has changed. Their usual path is to start a task without awaiting it, wait
// until the relay has the answer, change the session, release the answer and then await the task.
// Accounts get unique addresses, so tests do not meet each other's users on the shared backend.
class TestBackendClientAuth : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sessionStreamOrder();
    void automaticRefreshBeforeExpiry();
    void lateRefreshAnswerBringsNoSessionBack_data();
    void lateRefreshAnswerBringsNoSessionBack();
    void lostRefreshAnswerKeepsTheSession();
    void lateUserUpdateAnswerStaysWithItsAccount();
    void signOutEndsTheSessionBeforeTheBackendAnswers();
    void requestWaitingForItsTokenGoesNotOutForTheNextSession_data();
    void requestWaitingForItsTokenGoesNotOutForTheNextSession();
    void refusedTokenIsRenewedAndRequestSentAgain_data();
    void refusedTokenIsRenewedAndRequestSentAgain();
    void refusedRequestIsNotSentAgainAsAnotherAccount();
    void accountRequestRefusedAsRunOutIsSentAgain_data();
    void accountRequestRefusedAsRunOutIsSentAgain();
    void serverErrorsCarryCodes();
    void linkErrorsLeaveSessionAlone();
    void unlinkRefusesNonUuidIdentity();
    void identitiesListProviders();
};

void TestBackendClientAuth::initTestCase()
{
    // A skip in initTestCase() skips the whole class, so the tests below can rely on api() being
    // set.
    if (api().isEmpty())
        QSKIP("no backend fixture");
}

// A client of the local backend reached through `relay`, its session in
// memory, owned by `owner`.
static BackendClient *clientBehind(const synctest::Relay &relay, QObject *owner)
{
    BackendConfig c;
    c.apiUrl = QUrl(relay.url());
    c.publicKey = anon();
    c.memoryOnlySession = true;
    // The tests declare the relay before the owner. Locals are destroyed in reverse order, so the
    // client goes first and does not outlive the relay it talks to.
    return new BackendClient(c, owner);
}

// Takes the events that are already queued and returns them in order; it does not wait for more.
// Call it after the step that causes them has been awaited. Sessions are appended to the given
// list, which is not cleared, so last() is the newest across several calls.
static QList<AuthEvent> drain(BackendStream<AuthStateChange> &s, QList<std::optional<BackendSession>> *sessions = nullptr)
{
    QList<AuthEvent> out;
    // pending() is checked first because next() on an empty stream would wait for an event that
    // may not come.
    while (s.pending() > 0) {
        const auto c = await(s.next());
        out << c->event;
        if (sessions)
            sessions->append(c->session);
    }
    return out;
}

void TestBackendClientAuth::sessionStreamOrder()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    auto stream = client->auth()->sessionStream();
    // The first event of a new client may come only after the event loop has run, so this waits.
    // The later subscriber further down has its event at once, without a wait.
    QTRY_VERIFY(stream->pending() >= 1);
    QList<std::optional<BackendSession>> sessions;
    QCOMPARE(drain(*stream, &sessions), QList<AuthEvent>{AuthEvent::InitialSession});
    // The initial event is sent even when nobody is signed in; it then carries no session.
    QVERIFY(!sessions.first());

    const QString email = uniqueEmail("stream");
    createUser(client, email, QStringLiteral("secret-123"));  // verify (signed in), user update
    // The exact list also shows that signing up causes no further events, and that the initial one
    // is not repeated.
    QCOMPARE(drain(*stream), (QList<AuthEvent>{AuthEvent::SignedIn, AuthEvent::UserUpdated}));

    await(client->auth()->signOut());
    QCOMPARE(drain(*stream, &sessions), QList<AuthEvent>{AuthEvent::SignedOut});
    QVERIFY(!sessions.last());
    QVERIFY(!client->auth()->currentSession());

    const BackendSession s = await(client->auth()->signInWithPassword(email, QStringLiteral("secret-123")));
    const BackendSession r = await(client->auth()->refreshSession());
    // Each refresh replaces the refresh token as well, so the old one must not be kept by anyone.
    QVERIFY(r.refreshToken != s.refreshToken);
    QCOMPARE(drain(*stream, &sessions), (QList<AuthEvent>{AuthEvent::SignedIn, AuthEvent::TokenRefreshed}));
    // The event, the returned value and currentSession() must all describe the same renewed
    // session.
    QCOMPARE(sessions.last()->refreshToken, r.refreshToken);
    QCOMPARE(client->auth()->currentSession()->accessToken, r.accessToken);

    // A later subscriber starts with the current session.
    auto late = client->auth()->sessionStream();
    QCOMPARE(late->pending(), std::size_t(1));
    const auto first = await(late->next());
    QCOMPARE(first->event, AuthEvent::InitialSession);
    QCOMPARE(first->session->accessToken, r.accessToken);
}

void TestBackendClientAuth::automaticRefreshBeforeExpiry()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    createUser(client, uniqueEmail("auto"), QStringLiteral("secret-123"));
    const QString before = client->auth()->currentSession()->refreshToken;
    // The spy is made after the sign-up, so its events are not recorded and the first entry is the
    // automatic refresh.
    QSignalSpy changes(client->auth(), &AuthClient::authStateChanged);
    // Every session counts as about to expire: the next tick refreshes.
    client->auth()->setAutoRefresh(50, 24 * 3600);
    // At least one, not exactly one: with a tick every 50 ms more refreshes can follow before the
    // count is read.
    QTRY_VERIFY(changes.count() >= 1);
    QCOMPARE(changes.first().first().value<AuthEvent>(), AuthEvent::TokenRefreshed);
    // With a margin of 24 hours the renewed session would be due again at once. The smaller margin
    // and slower tick stop the repeated refreshing before the tokens are compared.
    client->auth()->setAutoRefresh(30000, 120);
    QVERIFY(client->auth()->currentSession()->refreshToken != before);
}

void TestBackendClientAuth::lateRefreshAnswerBringsNoSessionBack_data()
{
    QTest::addColumn<bool>("otherSignsIn");
    QTest::newRow("signed out") << false;
    QTest::newRow("another account signed in") << true;
}

// A refresh that finishes after the sign-out must not store its new session. Otherwise the user
// would be signed in again, or the account that signed in meanwhile would be replaced.
void TestBackendClientAuth::lateRefreshAnswerBringsNoSessionBack()
{
    QFETCH(bool, otherSignsIn);
    synctest::Relay relay{QUrl(api())};
    QObject owner;
    BackendClient *client = clientBehind(relay, &owner);
    const QString other = uniqueEmail("late-other");
    // The other account has to exist beforehand, and createUser() signs it in, so it is signed out
    // again before the account under test is created.
    if (otherSignsIn) {
        createUser(client, other, QStringLiteral("secret-123"));
        await(client->auth()->signOut());
    }
    createUser(client, uniqueEmail("late"), QStringLiteral("secret-123"));

    // The refresh's answer is on its way while the user signs out (and
    // another account signs in).
    relay.holdAnswer(QStringLiteral("grant_type=refresh_token"));
    // The task is kept and not awaited, so the test can act while the refresh is under way.
    auto refresh = client->auth()->refreshSession();
    // The backend has answered (and so finished the refresh) before the
    // sign-out goes.
    QTRY_VERIFY(relay.answersArrived() > 0);
    await(client->auth()->signOut());
    if (otherSignsIn)
        await(client->auth()->signInWithPassword(other, QStringLiteral("secret-123")));
    relay.releaseAnswers();
    // Whether the overtaken refresh ends with a value or an error is left open. It is awaited so
    // that its answer has been handled before the session is looked at.
    try {
        await(std::move(refresh));
    } catch (const BackendError &) {
    }
    const auto session = client->auth()->currentSession();
    // A missing session becomes an empty string, so the comparison fails with a readable message
    // instead of reading through an empty value.
    if (otherSignsIn)
        QCOMPARE(session ? session->user.email.value_or(QString()) : QString(), other);
    else
        QVERIFY(!session);
}

// The answer to an update belongs to the account that sent it. The caller still gets it, but it
// must not be written into a session that now belongs to someone else.
void TestBackendClientAuth::lateUserUpdateAnswerStaysWithItsAccount()
{
    synctest::Relay relay{QUrl(api())};
    QObject owner;
    BackendClient *client = clientBehind(relay, &owner);
    const QString other = uniqueEmail("update-other");
    createUser(client, other, QStringLiteral("secret-123"));
    await(client->auth()->signOut());
    const QString first = uniqueEmail("update-first");
    const QUuid firstId = createUser(client, first, QStringLiteral("secret-123")).user.id;

    // The first account's update is answered while it signs out and the
    // other account signs in.
    relay.holdAnswer(QStringLiteral("PUT /auth/v1/user"));
    UserAttributes a;
    a.data = QJsonObject{{QStringLiteral("display_name"), QStringLiteral("First")}};
    auto update = client->auth()->updateUser(a);
    QTRY_VERIFY(relay.answersArrived() > 0);
    await(client->auth()->signOut());
    const BackendSession signedIn = await(client->auth()->signInWithPassword(other, QStringLiteral("secret-123")));
    // Subscribing after the second sign-in and taking the initial event leaves the stream empty,
    // so anything pending at the end was caused by the late answer.
    auto stream = client->auth()->sessionStream();
    await(stream->next()); // the current session
    relay.releaseAnswers();
    const BackendUser updated = await(std::move(update));
    // The task still succeeds with the first account's record, although that account is signed out
    // by now.
    QCOMPARE(updated.id, firstId);

    // The session stays the other account's, with its own user record.
    const auto session = client->auth()->currentSession();
    QVERIFY(session);
    QCOMPARE(session->user.id, signedIn.user.id);
    QCOMPARE(session->user.email.value_or(QString()), other);
    // The first account's display name is the visible trace a wrong merge would leave in the other
    // user's record.
    QVERIFY(!session->user.userMetadata.contains(QLatin1String("display_name")));
    // No UserUpdated event either: listeners would take it for a change to the account now signed
    // in.
    QCOMPARE(stream->pending(), std::size_t(0));
}

// A lost answer is not a refused refresh. The client has to try again until it holds a working
// token, and must not sign the user out.
void TestBackendClientAuth::lostRefreshAnswerKeepsTheSession()
{
    synctest::Relay relay{QUrl(api())};
    QObject owner;
    BackendClient *client = clientBehind(relay, &owner);
    const BackendSession s = createUser(client, uniqueEmail("lost-refresh"), QStringLiteral("secret-123"));

    // The backend renews the session, but the connection drops before its
    // answer arrives, and so does the answer of the request sent again at
    // once: the refresh token this client holds is used up there.
    relay.loseAnswer(QStringLiteral("grant_type=refresh_token"));
    auto refresh = client->auth()->refreshSession();
    // The test asks for one refresh, so a count of two shows that the client repeated the request
    // by itself. Only then does the relay stop losing answers, and the await below needs one that
    // gets through.
    QTRY_VERIFY(relay.count(QStringLiteral("grant_type=refresh_token")) >= 2);
    relay.loseAnswer(QString());
    BackendSession renewed;
    try {
        renewed = await(std::move(refresh));
    } catch (const BackendError &e) {
        QFAIL(qPrintable(QStringLiteral("refresh failed: %1").arg(e.description())));
    }
    // Getting a new token shows that the client recovered, although the first lost answer had
    // already used up the one it sent.
    QVERIFY(renewed.refreshToken != s.refreshToken);
    QCOMPARE(client->auth()->currentSession()->refreshToken, renewed.refreshToken);
    // The session lives on: it refreshes again and reads the user's rows.
    const BackendSession again = await(client->auth()->refreshSession());
    QVERIFY(again.refreshToken != renewed.refreshToken);
    // The refresh above tried the new refresh token; this read tries the access token. Filtering
    // by the user's own id makes exactly one row the right result.
    const QJsonValue rows = await(client->from(QStringLiteral("profiles")).select(QStringLiteral("id"))
                                      .eq(QStringLiteral("id"), lower(s.user.id)).execute());
    QCOMPARE(rows.toArray().size(), 1);
}

// Signing out works locally first. Memory, store and stream change without waiting for the
// network, so a slow or silent backend cannot keep the user signed in, and its late answer cannot
// touch the next session.
void TestBackendClientAuth::signOutEndsTheSessionBeforeTheBackendAnswers()
{
    synctest::Relay relay{QUrl(api())};
    QObject owner;
    BackendClient *client = clientBehind(relay, &owner);
    const QString other = uniqueEmail("signout-other");
    createUser(client, other, QStringLiteral("secret-123"));
    await(client->auth()->signOut());
    // The first session is kept because its refresh token is needed at the end, when the client
    // itself has long forgotten it.
    const BackendSession first = createUser(client, uniqueEmail("signout-first"), QStringLiteral("secret-123"));
    auto stream = client->auth()->sessionStream();
    await(stream->next()); // the current session

    // The backend does not answer the sign-out: the session is gone here
    // all the same, also from the session store, and announced as such.
    relay.holdAnswer(QStringLiteral("POST /auth/v1/logout"));
    auto out = client->auth()->signOut();
    // Nothing runs the event loop between the call and this check, so signOut() must drop the
    // session before it first suspends.
    QVERIFY(!client->auth()->currentSession());
    QVERIFY(!await(client->sessionStore()->load()));
    QCOMPARE(drain(*stream), QList<AuthEvent>{AuthEvent::SignedOut});
    // Waits until the backend has handled the sign-out, so that the next account signs in after it
    // and the relay holds a finished answer.
    QTRY_COMPARE(relay.answersArrived(), 1);

    // Another account signs in before the answer arrives, and stays.
    await(client->auth()->signInWithPassword(other, QStringLiteral("secret-123")));
    QCOMPARE(drain(*stream), QList<AuthEvent>{AuthEvent::SignedIn});
    relay.releaseAnswers();
    await(std::move(out));
    QVERIFY(client->auth()->currentSession());
    QCOMPARE(client->auth()->currentSession()->user.email.value_or(QString()), other);
    // The held answer must not cause a second SignedOut, which listeners would apply to the
    // account that is signed in now.
    QCOMPARE(drain(*stream), QList<AuthEvent>{});

    // The first session is over on the backend.
    const QJsonObject body{{QStringLiteral("refresh_token"), first.refreshToken}};
    // This goes straight to the backend, past both client and relay, with the first account's old
    // refresh token. Status 400 shows that the sign-out ended the session on the server and not
    // just on this machine.
    const RawReply refresh = rawRequest("POST", QUrl(api() + QStringLiteral("/auth/v1/token?grant_type=refresh_token")),
                                        QByteArray(), QJsonDocument(body).toJson(QJsonDocument::Compact));
    QCOMPARE(refresh.status, 400);
}

void TestBackendClientAuth::requestWaitingForItsTokenGoesNotOutForTheNextSession_data()
{
    QTest::addColumn<bool>("otherSignsIn");
    QTest::newRow("signed out") << false;
    QTest::newRow("another account signed in") << true;
}

// A request is tied to the session it was started under. If that session ends while the request
// waits for a fresh token, the request has to fail and must not go out under whatever session
// comes next.
void TestBackendClientAuth::requestWaitingForItsTokenGoesNotOutForTheNextSession()
{
    QFETCH(bool, otherSignsIn);
    synctest::Relay relay{QUrl(api())};
    QObject owner;
    BackendClient *client = clientBehind(relay, &owner);
    const QString other = uniqueEmail("waiting-other");
    if (otherSignsIn) {
        createUser(client, other, QStringLiteral("secret-123"));
        await(client->auth()->signOut());
    }
    const BackendSession s = createUser(client, uniqueEmail("waiting"), QStringLiteral("secret-123"));
    // The session runs out in half a minute: a request renews it first.
    QUrl link(QStringLiteral("korvana://login-callback"));
    // The tokens are the real ones from the sign-up and just the expiry is made up, so the backend
    // still accepts the refresh. Opening the link replaces the session with one that ends 30
    // seconds from now, which is close enough for a request to renew it first.
    link.setFragment(QStringLiteral("access_token=%1&refresh_token=%2&token_type=bearer&expires_in=60&expires_at=%3")
                         .arg(s.accessToken, s.refreshToken)
                         .arg(QDateTime::currentSecsSinceEpoch() + 30));
    await(client->auth()->sessionFromUrl(link));

    // The account's request waits for the renewal, and the user signs out
    // (and another account signs in) before it comes.
    relay.holdAnswer(QStringLiteral("grant_type=refresh_token"));
    auto request = client->from(QStringLiteral("profiles")).select(QStringLiteral("id")).eq(QStringLiteral("id"), lower(s.user.id)).execute();
    // A refresh answer at the relay proves that the request did start the renewal and is now
    // waiting for it.
    QTRY_VERIFY(relay.answersArrived() > 0);
    await(client->auth()->signOut());
    if (otherSignsIn)
        await(client->auth()->signInWithPassword(other, QStringLiteral("secret-123")));
    relay.releaseAnswers();

    // The request ends without a session; it went out neither with the
    // public key nor with the other account's token.
    std::optional<BackendError::Kind> failure;
    try {
        await(std::move(request));
    } catch (const BackendError &e) {
        failure = e.kind();
    }
    // failure stays empty if the request succeeds, so an unexpected success fails here as well.
    QCOMPARE(failure, std::optional<BackendError::Kind>(BackendError::Kind::NoSession));
    // The count covers every read of profiles since the relay started, whichever token it might
    // have carried.
    QCOMPARE(relay.count(QStringLiteral("GET /rest/v1/profiles")), 0);
}

void TestBackendClientAuth::refusedTokenIsRenewedAndRequestSentAgain_data()
{
    // The number is used twice: as the count of requests started together and as the count of
    // refusals the relay gives out.
    QTest::addColumn<int>("requests");
    QTest::newRow("one request") << 1;
    QTest::newRow("two at once") << 2;
}

void TestBackendClientAuth::refusedTokenIsRenewedAndRequestSentAgain()
{
    QFETCH(int, requests);
    synctest::Relay relay{QUrl(api())};
    QObject owner;
    BackendClient *client = clientBehind(relay, &owner);
    const BackendSession s = createUser(client, uniqueEmail("expired"), QStringLiteral("secret-123"));
    const QString uid = lower(s.user.id);

    // The backend's clock is ahead of this machine's: the token that still
    // looks valid here has run out there.
    const QByteArray body = R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})";
    // One refusal per request is replaced, so the repeated requests reach the real backend. With
    // two requests, the first two reads are refused and the next two pass. Content-Length is taken
    // from the body so that the two cannot drift apart.
    relay.answerInstead(QStringLiteral("GET /rest/v1/profiles"),
                        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
                        "WWW-Authenticate: Bearer error=\"invalid_token\", error_description=\"JWT expired\"\r\n"
                        "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                        requests);
    // All requests are started before the first is awaited, so they go out with the same old token
    // and have to share one renewal.
    std::vector<QCoro::Task<QJsonValue>> running;
    for (int i = 0; i < requests; ++i)
        running.push_back(client->from(QStringLiteral("profiles")).select(QStringLiteral("id")).eq(QStringLiteral("id"), uid).execute());
    for (auto &task : running) {
        QJsonValue rows;
        try {
            rows = await(std::move(task));
        } catch (const BackendError &e) {
            QFAIL(qPrintable(QStringLiteral("refused: %1 %2").arg(e.status()).arg(e.description())));
        }
        QCOMPARE(rows.toArray().size(), 1);
        // The row must be the user's own, which shows that the repeated request ran with this
        // account's renewed token.
        QCOMPARE(rows.toArray().first().toObject().value(QLatin1String("id")).toString(), uid);
    }
    // One renewal for all of them, each request sent once more, and the
    // user still signed in with the renewed session.
    QCOMPARE(relay.count(QStringLiteral("grant_type=refresh_token")), 1);
    // Each request appears twice, refused and repeated: 2 in the first row, 4 in the second. A
    // higher count would mean that a request was repeated more than once.
    QCOMPARE(relay.count(QStringLiteral("GET /rest/v1/profiles")), 2 * requests);
    QVERIFY(client->auth()->currentSession());
    QVERIFY(client->auth()->currentSession()->refreshToken != s.refreshToken);
}

void TestBackendClientAuth::accountRequestRefusedAsRunOutIsSentAgain_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("user update") << QStringLiteral("PUT /auth/v1/user");
    QTest::newRow("user read") << QStringLiteral("GET /auth/v1/user");
}

// The account service reports a token that ran out with 403 and bad_jwt, not with the 401 of the
// data service. Requests to it need the same single renewal and repeat.
void TestBackendClientAuth::accountRequestRefusedAsRunOutIsSentAgain()
{
    QFETCH(QString, request);
    synctest::Relay relay{QUrl(api())};
    QObject owner;
    BackendClient *client = clientBehind(relay, &owner);
    const BackendSession s = createUser(client, uniqueEmail("runout"), QStringLiteral("secret-123"));

    // The backend's clock is ahead of this machine's: the account service
    // turns away the token that still looks valid here.
    const QByteArray body = R"({"code":"bad_jwt","message":"invalid JWT: unable to parse or verify signature, )"
                            R"(token has invalid claims: token is expired"})";
    // The request text serves as the pattern for the refusal and, below, for counting, so both
    // look at the same requests. No count is passed, and the expected total of two allows for one
    // refusal.
    relay.answerInstead(request,
                        "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nx-sb-error-code: bad_jwt\r\n"
                        "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Counts are taken as differences from here, so the result does not depend on similar requests
    // sent while the account was created.
    const int sentBefore = relay.count(request);
    const int refreshesBefore = relay.count(QStringLiteral("grant_type=refresh_token"));
    BackendUser user;
    try {
        if (request.startsWith(QLatin1String("PUT"))) {
            UserAttributes a;
            a.data = QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Renewed")}};
            user = await(client->auth()->updateUser(a));
            // The returned name shows that the repeated request still carried its body, not just
            // that it was accepted.
            QCOMPARE(user.userMetadata.value(QLatin1String("display_name")).toString(), QStringLiteral("Renewed"));
        } else {
            user = await(client->auth()->fetchUser());
        }
    } catch (const BackendError &e) {
        QFAIL(qPrintable(QStringLiteral("refused: %1 %2").arg(e.status()).arg(e.description())));
    }
    QCOMPARE(user.id, s.user.id);
    // Renewed once, sent once more, and still signed in with the new session.
    QCOMPARE(relay.count(QStringLiteral("grant_type=refresh_token")) - refreshesBefore, 1);
    QCOMPARE(relay.count(request) - sentBefore, 2);
    QVERIFY(client->auth()->currentSession());
    QVERIFY(client->auth()->currentSession()->refreshToken != s.refreshToken);
}

// Renewing and repeating is right only while the same account is signed in. After a switch, a
// repeat would read with the other account's rights, so the first refusal has to reach the caller.
void TestBackendClientAuth::refusedRequestIsNotSentAgainAsAnotherAccount()
{
    synctest::Relay relay{QUrl(api())};
    QObject owner;
    BackendClient *client = clientBehind(relay, &owner);
    const QString other = uniqueEmail("renew-other");
    createUser(client, other, QStringLiteral("secret-123"));
    await(client->auth()->signOut());
    const BackendSession s = createUser(client, uniqueEmail("renew"), QStringLiteral("secret-123"));

    // A request of the account is refused as run out; the answer arrives
    // after the account signed out and the other one signed in.
    const QByteArray body = R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})";
    // One refusal is replaced, and with the last argument it is also held back until
    // releaseAnswers(), which gives time to switch accounts.
    relay.answerInstead(QStringLiteral("GET /rest/v1/profiles"),
                        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
                        "WWW-Authenticate: Bearer error=\"invalid_token\", error_description=\"JWT expired\"\r\n"
                        "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                        1, true);
    auto request = client->from(QStringLiteral("profiles")).select(QStringLiteral("id")).eq(QStringLiteral("id"), lower(s.user.id)).execute();
    QTRY_VERIFY(relay.answersArrived() > 0);
    await(client->auth()->signOut());
    await(client->auth()->signInWithPassword(other, QStringLiteral("secret-123")));
    relay.releaseAnswers();

    // The refusal stands: the request is not sent again with the other
    // account's token.
    int status = 0;
    try {
        await(std::move(request));
    } catch (const BackendError &e) {
        status = e.status();
    }
    // status stays 0 if the request succeeds, so 401 can only come from the original refusal being
    // passed on.
    QCOMPARE(status, 401);
    // A single read went out: neither a repeat with the other account's token nor one with a
    // renewed token.
    QCOMPARE(relay.count(QStringLiteral("GET /rest/v1/profiles")), 1);
}

void TestBackendClientAuth::serverErrorsCarryCodes()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    try {
        await(client->auth()->signInWithPassword(uniqueEmail("nobody"), QStringLiteral("x-123456")));
        QFAIL("no error");
    } catch (const BackendError &e) {
        // Status, code and message come from the real server, so this notices when its replies no
        // longer match what the client decodes.
        QCOMPARE(e.status(), 400);
        QCOMPARE(e.code(), QStringLiteral("invalid_credentials"));
        QCOMPARE(e.message(), QStringLiteral("Invalid login credentials"));
    }
    try {
        await(client->auth()->verifyOtpEmail(uniqueEmail("nobody"), QStringLiteral("123456"), OtpType::Email));
        QFAIL("no error");
    } catch (const BackendError &e) {
        // The address has no account, yet the code is otp_expired, so a caller cannot read from it
        // whether the account is missing or the code is wrong.
        QCOMPARE(e.status(), 403);
        QCOMPARE(e.code(), QStringLiteral("otp_expired"));
    }
    try {
        await(client->auth()->updateUser(UserAttributes{}));
        QFAIL("no error");
    } catch (const BackendError &e) {
        // Both sign-in attempts above failed, so the client has no session, and an update without
        // one is reported by its kind.
        QCOMPARE(e.kind(), BackendError::Kind::NoSession);
    }
}

void TestBackendClientAuth::linkErrorsLeaveSessionAlone()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    const BackendSession s = createUser(client, uniqueEmail("link"), QStringLiteral("secret-123"));
    // The links fail for different reasons. The first reports an error, the second has an access
    // token but no refresh token, and the third has all the fields, but its tokens are made up.
    const QStringList bad{
        QStringLiteral("korvana://reset-password#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired"),
        QStringLiteral("korvana://reset-password#access_token=abc&type=recovery"),
        QStringLiteral("korvana://reset-password#access_token=abc&refresh_token=def123456789&expires_in=3600&token_type=bearer&type=recovery"),
    };
    for (const QString &link : bad) {
        try {
            await(client->auth()->sessionFromUrl(QUrl(link)));
            // The failure text is the link itself, which tells which of the three was accepted.
            QFAIL(qPrintable(link));
        } catch (const BackendError &) {
        }
        // Checked after each link, because a rejected link must not sign out or replace the user
        // who is already signed in.
        QCOMPARE(client->auth()->currentSession()->accessToken, s.accessToken);
    }
}

void TestBackendClientAuth::unlinkRefusesNonUuidIdentity()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    // Someone has to be signed in, otherwise the call could fail for want of a session and not
    // because of the id.
    createUser(client, uniqueEmail("unlink"), QStringLiteral("secret-123"));
    BackendIdentity crafted;
    crafted.identityId = QStringLiteral("../../admin");
    try {
        await(client->auth()->unlinkIdentity(crafted));
        QFAIL("no error");
    } catch (const BackendError &e) {
        // Kind Invalid means the id itself was refused; an answer from the server would carry
        // another kind.
        QCOMPARE(e.kind(), BackendError::Kind::Invalid);
    }
}

void TestBackendClientAuth::identitiesListProviders()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    createUser(client, uniqueEmail("ids"), QStringLiteral("secret-123"));
    const QList<BackendIdentity> ids = await(client->auth()->userIdentities());
    // Signing up by email and password creates exactly one identity, the email one.
    QCOMPARE(ids.size(), 1);
    QCOMPARE(ids.first().provider, QStringLiteral("email"));
    // fromString() gives a null UUID for text that is not one, so this shows that real ids pass
    // the check that the crafted id in the test above fails.
    QVERIFY(!QUuid::fromString(ids.first().identityId).isNull());
    // The only identity cannot go.
    try {
        await(client->auth()->unlinkIdentity(ids.first()));
        QFAIL("no error");
    } catch (const BackendError &e) {
        // This code comes from the backend, so the request did go out: the client leaves the rule
        // about the last identity to the server.
        QCOMPARE(e.code(), QStringLiteral("single_identity_not_deletable"));
    }
}

QTEST_GUILESS_MAIN(TestBackendClientAuth)
#include "tst_backendclient_auth.moc"
