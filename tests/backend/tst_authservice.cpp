// The account service against the local backend (KORVANA_TEST_NEEDS_BACKEND):
// sign-in and how its failures are kept (with their kind), codes read from the development mailbox,
// recovery link, account changes, refresh, sign-out clean-up.

#include "support/BackendTestUtil.h"
#include "backend/AuthService.h"
#include "backend/SyncStatus.h"
#include "foundation/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

using namespace backend;
using namespace backend::client;
using namespace foundation;

using namespace backendtest;

namespace {

// The reason of the service's last failure (Other when there is none: the
// comparisons below then fail with a clear value).
AuthError::Reason reasonOf(const AuthService &service)
{
    return service.error() ? service.error()->reason : AuthError::Reason::Other;
}

QString describe(const AuthService &service)
{
    if (!service.error())
        return QStringLiteral("no error");
    const AuthError &e = *service.error();
    return QStringLiteral("reason %1: %2").arg(int(e.reason)).arg(e.cause ? e.cause->description() : QString());
}

// Passes requests through to the backend; while `holdPasswordSignIns` is
// set, the answer to a password sign-in is kept back until release(), and
// so is the answer to a request that holds `holdRequestsWith`.
class HoldingRelay : public QObject
{
public:
    explicit HoldingRelay(const QUrl &target)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this, target] {
            while (QTcpSocket *in = m_server.nextPendingConnection()) {
                auto *out = new QTcpSocket(in);
                auto *held = new bool(false);
                connect(in, &QObject::destroyed, [held] { delete held; });
                connect(in, &QTcpSocket::readyRead, out, [this, in, out, held] {
                    const QByteArray data = in->readAll();
                    if ((holdPasswordSignIns && data.contains("POST /auth/v1/token?grant_type=password"))
                        || (!holdRequestsWith.isEmpty() && data.contains(holdRequestsWith)))
                        *held = true;
                    out->write(data);
                });
                connect(out, &QTcpSocket::readyRead, in, [this, in, out, held] {
                    if (!*held) {
                        in->write(out->readAll());
                        return;
                    }
                    ++m_heldAnswers;
                    m_release.append([in, out, held] {
                        *held = false;
                        in->write(out->readAll());
                    });
                });
                connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
                connect(in, &QTcpSocket::disconnected, in, [in, out] {
                    out->disconnectFromHost();
                    in->deleteLater();
                });
                out->connectToHost(target.host(), quint16(target.port()));
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    int heldAnswers() const { return m_heldAnswers; }
    void release()
    {
        holdPasswordSignIns = false;
        holdRequestsWith.clear();
        const auto pending = std::exchange(m_release, {});
        for (const auto &f : pending)
            f();
    }
    bool holdPasswordSignIns = false;
    QByteArray holdRequestsWith;

private:
    QTcpServer m_server;
    int m_heldAnswers = 0;
    QList<std::function<void()>> m_release;
};

} // namespace

class TestAuthService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstEventEndsLoading();
    void passwordSignIn();
    void unconfirmedEmail();
    void sendFrequencyLimit();
    void emailCodeSignUpAndStatus();
    void phoneCodeSignInSetsDefaultName();
    void recoveryLinkThenNewPassword();
    void otherLinksAreIgnored();
    void recoveryLinkWorksOnlyOnTheRequestingDevice();
    void refusedSecondResetKeepsTheFirstLink();
    void phoneBindingAndPasswordChanges();
    void takenPhoneAndEmail();
    void phoneCodeOfAnotherAccountsLaterRequest();
    void changeStandsWhenTheRefreshAfterItFails();
    void emailChangeValidation();
    void refreshAndSignOutCleanUp();
    void sessionEndedByTheBackendCleansUp();
    void isWorkingCountsOperations();
    void interruptedRecoverySignsOutAtStart();
    void deleteAccount();
    void signOutWhilePasswordIsProven();
    void anotherAccountSignedInWhileTheDeletionAnswers();
    void anotherAccountSignedInWhileTheProfileIsSetUp();
    void anotherAccountSignedInWhilePhoneSignInNamesTheAccount();

private:
    bool m_hasRest = false;
    struct Signed
    {
        BackendClient *client;
        AuthService *service;
        QString email;
        QString password;
    };
    Signed signedInService(QObject *owner, const char *tag);
    // A client for the backend reached through `relay`, its session in memory.
    static BackendClient *clientBehind(const HoldingRelay &relay, QObject *owner);
    // The display name of the signed-in account: in its session, and as the
    // backend has it in the metadata and in "profiles".
    static QStringList namesOf(AuthService &service);
    // Another account, signed in and out again through `service`: its
    // e-mail and its names as namesOf() gave them.
    static std::pair<QString, QStringList> otherAccountSignedOut(AuthService &service, QObject *owner,
                                                                 const char *tag, const QString &password);
};

void TestAuthService::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    if (api().isEmpty())
        QSKIP("no backend fixture");
    const RawReply r = rawRequest("GET", QUrl(api() + QStringLiteral("/rest/v1/profiles?limit=0")), anon().toUtf8());
    m_hasRest = r.status == 200;
}

TestAuthService::Signed TestAuthService::signedInService(QObject *owner, const char *tag)
{
    Signed s;
    s.client = makeClient(owner);
    s.email = uniqueEmail(tag);
    s.password = QStringLiteral("secret-123");
    createUser(s.client, s.email, s.password);
    s.service = new AuthService(s.client, owner);
    return s;
}

void TestAuthService::firstEventEndsLoading()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    AuthService service(client);
    QTRY_VERIFY(!service.isLoading());
    QVERIFY(!service.isSignedIn());
    // A later event leaves it false; the session arrives with it.
    QSignalSpy loading(&service, &AuthService::isLoadingChanged);
    createUser(client, uniqueEmail("loading"), QStringLiteral("secret-123"));
    QTRY_VERIFY(service.isSignedIn());
    QVERIFY(!service.isLoading());
    QCOMPARE(loading.count(), 0);
}

void TestAuthService::passwordSignIn()
{
    QObject owner;
    const QString email = uniqueEmail("pw");
    createUser(makeClient(&owner), email, QStringLiteral("secret-123"));

    AuthService service(makeClient(&owner));
    QTRY_VERIFY(!service.isLoading());
    await(service.signInWithPassword(email, QStringLiteral("wrong-one")));
    QCOMPARE(reasonOf(service), AuthError::Reason::InvalidCredentials);
    QVERIFY(!service.justAuthenticated());
    QVERIFY(!service.isWorking());

    await(service.signInWithPassword(email, QStringLiteral("secret-123")));
    QVERIFY(!service.error());
    QVERIFY(service.justAuthenticated());
    QTRY_VERIFY(service.isSignedIn());
    QCOMPARE(service.session()->user.email.value_or(QString()), email);
    QVERIFY(service.hasVerifiedEmail());
}

void TestAuthService::unconfirmedEmail()
{
    const QString email = uniqueEmail("unconfirmed");
    const RawReply r = rawRequest("POST", QUrl(api() + QStringLiteral("/auth/v1/signup")), anon().toUtf8(),
                                  QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                            {QStringLiteral("password"), QStringLiteral("secret-123")}})
                                      .toJson(QJsonDocument::Compact));
    QVERIFY2(r.status == 200, r.body.constData());
    QObject owner;
    AuthService service(makeClient(&owner));
    await(service.signInWithPassword(email, QStringLiteral("secret-123")));
    QCOMPARE(reasonOf(service), AuthError::Reason::EmailNotConfirmed);
    QVERIFY(!service.justAuthenticated());
}

void TestAuthService::sendFrequencyLimit()
{
    QObject owner;
    AuthService service(makeClient(&owner));
    const QString email = uniqueEmail("twice");
    QVERIFY(await(service.sendEmailCode(email)));
    QVERIFY(!await(service.sendEmailCode(email)));  // again within the resend interval
    QCOMPARE(reasonOf(service), AuthError::Reason::RateLimited);
}

void TestAuthService::emailCodeSignUpAndStatus()
{
    if (!m_hasRest)
        QSKIP("the backend serves no profiles table yet");
    QObject owner;
    AuthService service(makeClient(&owner));
    QTRY_VERIFY(!service.isLoading());
    const QString email = uniqueEmail("code");
    const auto before = await(service.emailSignupStatus(email));
    QVERIFY2(before.has_value(), qPrintable(describe(service)));
    QVERIFY(*before != QLatin1String("registered"));

    QVERIFY(await(service.sendEmailCode(email)));
    const QString code = latestCode(email);
    QCOMPARE(code.size(), 6);
    QVERIFY(!await(service.verifyEmailCode(email, QStringLiteral("000000") == code ? QStringLiteral("111111") : QStringLiteral("000000"))));
    QCOMPARE(reasonOf(service), AuthError::Reason::InvalidCode);
    QVERIFY(!service.justAuthenticated());
    QVERIFY(await(service.verifyEmailCode(email, code)));
    QVERIFY(service.justAuthenticated());
    QTRY_VERIFY(service.isSignedIn());

    // The profile set-up gives the new account its password and name.
    QVERIFY(await(service.completeProfile(QStringLiteral("  Ana  "), QStringLiteral("secret-123"))));
    QTRY_COMPARE(service.displayName().value_or(QString()), QStringLiteral("Ana"));

    QCOMPARE(await(service.emailSignupStatus(email)).value_or(QString()), QStringLiteral("registered"));
}

void TestAuthService::phoneCodeSignInSetsDefaultName()
{
    if (!m_hasRest)
        QSKIP("the backend serves no profiles table yet");
    QObject owner;
    BackendClient *client = makeClient(&owner);
    AuthService service(client);
    QTRY_VERIFY(!service.isLoading());
    const QString phone = uniquePhone();
    QVERIFY2(await(service.sendPhoneCode(phone)), qPrintable(describe(service)));
    const QString code = latestCode(phone);
    QVERIFY(!code.isEmpty());
    QVERIFY(await(service.verifyPhoneCode(phone, code)));
    QVERIFY(service.justAuthenticated());
    QTRY_VERIFY(service.isSignedIn());
    const QString digits = phone.mid(3);
    QTRY_COMPARE(service.displayName().value_or(QString()), digits);
    QCOMPARE(service.currentPhone().value_or(QString()), phone.mid(1));
    QVERIFY(service.verifiedPhone());

    const QJsonValue rows = await(client->from(QStringLiteral("profiles"))
                                      .select(QStringLiteral("display_name"))
                                      .eq(QStringLiteral("id"), service.session()->user.id.toString(QUuid::WithoutBraces))
                                      .execute());
    QCOMPARE(rows.toArray().first().toObject().value(QLatin1String("display_name")).toString(), digits);

    // A name the user chose stays.
    UserAttributes a;
    a.data = QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Director")}};
    await(client->auth()->updateUser(a));
    await(client->from(QStringLiteral("profiles"))
              .update({{QStringLiteral("display_name"), QStringLiteral("Director")}})
              .eq(QStringLiteral("id"), service.session()->user.id.toString(QUuid::WithoutBraces))
              .execute());
    await(service.ensurePhoneDisplayName(phone, service.session()->user.id));
    QTRY_COMPARE(service.displayName().value_or(QString()), QStringLiteral("Director"));
}

void TestAuthService::recoveryLinkThenNewPassword()
{
    QObject owner;
    const QString email = uniqueEmail("recover");
    createUser(makeClient(&owner), email, QStringLiteral("secret-123"));

    AuthService service(makeClient(&owner));
    QTRY_VERIFY(!service.isLoading());
    QVERIFY(!await(service.setNewPassword(QStringLiteral("whatever-1"))));  // no session
    QCOMPARE(reasonOf(service), AuthError::Reason::RecoveryLinkInvalid);

    await(service.sendPasswordReset(email));
    QVERIFY(!service.error());
    const QString link = latestLink(email);
    QVERIFY(link.contains(QLatin1String("type=recovery")));
    QVERIFY(link.contains(QLatin1String("korvana%3A%2F%2Freset-password")));
    const RawReply follow = rawRequest("GET", QUrl(link), {});
    QCOMPARE(follow.status, 303);
    const QUrl opened(QString::fromUtf8(follow.location));
    QCOMPARE(opened.scheme(), QStringLiteral("korvana"));
    // The link carries a one-time code, never a session.
    QVERIFY2(QUrlQuery(opened).hasQueryItem(QStringLiteral("code")), qPrintable(opened.toString()));
    QVERIFY(!opened.toString().contains(QLatin1String("access_token")));

    await(service.handleOpenUrl(opened));
    QVERIFY(service.isPasswordRecovery());
    QVERIFY(Settings::instance().boolean(QString::fromLatin1(AuthService::recoveryFlagKey)));
    QTRY_VERIFY(service.isSignedIn());
    QVERIFY(!service.justAuthenticated());

    QVERIFY(await(service.setNewPassword(QStringLiteral("brand-new-456"))));
    QVERIFY(!service.isPasswordRecovery());
    QVERIFY(!Settings::instance().boolean(QString::fromLatin1(AuthService::recoveryFlagKey)));
    QVERIFY(service.isSignedIn());

    AuthService other(makeClient(&owner));
    await(other.signInWithPassword(email, QStringLiteral("brand-new-456")));
    QVERIFY(!other.error());
}

void TestAuthService::otherLinksAreIgnored()
{
    QObject owner;
    // A valid session of another account packed into crafted links.
    const QString email = uniqueEmail("victim");
    const BackendSession s = createUser(makeClient(&owner), email, QStringLiteral("secret-123"));
    const QString tokens = QStringLiteral("access_token=%1&refresh_token=%2&expires_in=3600&token_type=bearer")
                               .arg(s.accessToken, s.refreshToken);

    AuthService service(makeClient(&owner));
    QTRY_VERIFY(!service.isLoading());
    const QStringList links{
        QStringLiteral("korvana://signin#") + tokens + QStringLiteral("&type=signup"),
        QStringLiteral("korvana://reset-password#") + tokens + QStringLiteral("&type=signup"),
        // The recovery link as the implicit flow makes it: anyone holding a
        // token of their own could sign this machine into their account.
        QStringLiteral("korvana://reset-password#") + tokens + QStringLiteral("&type=recovery"),
        QStringLiteral("korvana://reset-password?") + tokens + QStringLiteral("&type=recovery"),
        QStringLiteral("other://reset-password#") + tokens + QStringLiteral("&type=recovery"),
        QStringLiteral("korvana://reset-password"),
        QStringLiteral("korvana://reset-password#error=access_denied&error_code=otp_expired"),
    };
    for (const QString &link : links) {
        await(service.handleOpenUrl(QUrl(link)));
        QVERIFY2(!service.isPasswordRecovery(), qPrintable(link));
    }
    QTest::qWait(200);
    QVERIFY(!service.isSignedIn());
}

void TestAuthService::refusedSecondResetKeepsTheFirstLink()
{
    QObject owner;
    const QString email = uniqueEmail("resettwice");
    createUser(makeClient(&owner), email, QStringLiteral("secret-123"));

    AuthService service(makeClient(&owner));
    QTRY_VERIFY(!service.isLoading());
    await(service.sendPasswordReset(email));
    QVERIFY2(!service.error(), qPrintable(describe(service)));
    const QString link = latestLink(email);

    // "忘记密码？" again before the mail came: refused as too soon.
    await(service.sendPasswordReset(email));
    QCOMPARE(reasonOf(service), AuthError::Reason::RateLimited);
    QCOMPARE(latestLink(email), link);

    // The first mail's link still opens the recovery on this device.
    QVERIFY(await(service.hasPendingReset()));
    const RawReply follow = rawRequest("GET", QUrl(link), {});
    QCOMPARE(follow.status, 303);
    await(service.handleOpenUrl(QUrl(QString::fromUtf8(follow.location))));
    QTRY_VERIFY(service.isSignedIn());
    QVERIFY(service.isPasswordRecovery());
    QCOMPARE(service.session()->user.email.value_or(QString()), email);
    QVERIFY(await(service.setNewPassword(QStringLiteral("second-try-456"))));
}

void TestAuthService::recoveryLinkWorksOnlyOnTheRequestingDevice()
{
    QObject owner;
    const QString email = uniqueEmail("pkce");
    createUser(makeClient(&owner), email, QStringLiteral("secret-123"));

    // Device A asks for the mail; its link is opened on device B first.
    AuthService deviceA(makeClient(&owner));
    AuthService deviceB(makeClient(&owner));
    QTRY_VERIFY(!deviceA.isLoading() && !deviceB.isLoading());
    await(deviceA.sendPasswordReset(email));
    QVERIFY(!deviceA.error());
    QVERIFY(await(deviceA.hasPendingReset()));
    QVERIFY(!await(deviceB.hasPendingReset()));
    const RawReply follow = rawRequest("GET", QUrl(latestLink(email)), {});
    QCOMPARE(follow.status, 303);
    const QUrl opened(QString::fromUtf8(follow.location));

    await(deviceB.handleOpenUrl(opened));
    QVERIFY(!deviceB.isPasswordRecovery());
    QTest::qWait(200);
    QVERIFY(!deviceB.isSignedIn());

    // A code that no request of this device made: the exchange is refused,
    // nobody is signed in; the set-new-password screen tells the link is void.
    await(deviceA.handleOpenUrl(QUrl(QStringLiteral("korvana://reset-password?code=") + QUuid::createUuid().toString(QUuid::WithoutBraces))));
    QVERIFY(!deviceA.isSignedIn());
    QVERIFY(deviceA.isPasswordRecovery());
    deviceA.setPasswordRecovery(false);
    // The request still waits; its own link signs device A in, in recovery.
    await(deviceA.handleOpenUrl(opened));
    QTRY_VERIFY(deviceA.isSignedIn());
    QVERIFY(deviceA.isPasswordRecovery());
    QCOMPARE(deviceA.session()->user.email.value_or(QString()), email);
    // Used: the request is gone, the same link does nothing more.
    QVERIFY(!await(deviceA.hasPendingReset()));
    QVERIFY(await(deviceA.setNewPassword(QStringLiteral("pkce-new-789"))));
}

void TestAuthService::phoneBindingAndPasswordChanges()
{
    QObject owner;
    Signed s = signedInService(&owner, "bind");
    QTRY_VERIFY(s.service->isSignedIn());
    const QString phone = uniquePhone();

    // Bind: the code goes to the number; a resend sends a new one.
    QVERIFY2(await(s.service->bindPhone(phone)), qPrintable(describe(*s.service)));
    const QString first = latestCode(phone);
    QVERIFY(!first.isEmpty());
    QVERIFY(!s.service->verifiedPhone());
    // Resending within the interval is refused with the service's words.
    if (!await(s.service->resendPhoneBindingCode(phone)))
        QVERIFY(s.service->error());
    // A wrong code fails and changes nothing.
    const QString wrong = first == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    QVERIFY(!await(s.service->confirmPhoneBinding(phone, wrong)));
    QCOMPARE(reasonOf(*s.service), AuthError::Reason::InvalidCode);
    QVERIFY(!s.service->verifiedPhone());
    // The right one binds it and the session shows it at once.
    QVERIFY2(await(s.service->confirmPhoneBinding(phone, latestCode(phone))), qPrintable(describe(*s.service)));
    QVERIFY(!s.service->error());
    QCOMPARE(s.service->verifiedPhone().value_or(QString()).remove(u'+'), QString(phone).remove(u'+'));

    // Unbind: the account keeps its verified e-mail.
    QVERIFY(s.service->hasVerifiedEmail());
    QVERIFY2(await(s.service->unbindPhone()), qPrintable(describe(*s.service)));
    QVERIFY(!s.service->error());
    QVERIFY(!s.service->verifiedPhone());
    // Nothing left to unbind.
    QVERIFY(!await(s.service->unbindPhone()));
    QCOMPARE(reasonOf(*s.service), AuthError::Reason::NoPhoneIdentity);

    // Change password: a wrong current one fails like any sign-in with a
    // wrong password (never the service's own English words), and the new
    // one is never sent.
    QVERIFY(!await(s.service->changePassword(QStringLiteral("not-it-000"), QStringLiteral("changed-456"))));
    QCOMPARE(reasonOf(*s.service), AuthError::Reason::InvalidCredentials);
    AuthService check(makeClient(&owner));
    await(check.signInWithPassword(s.email, QStringLiteral("changed-456")));
    QVERIFY(check.error());
    QVERIFY2(await(s.service->changePassword(s.password, QStringLiteral("changed-456"))), qPrintable(describe(*s.service)));
    await(check.signInWithPassword(s.email, QStringLiteral("changed-456")));
    QVERIFY2(!check.error(), qPrintable(describe(check)));
}

void TestAuthService::takenPhoneAndEmail()
{
    QObject owner;
    Signed a = signedInService(&owner, "owner");
    Signed b = signedInService(&owner, "other");
    QTRY_VERIFY(a.service->isSignedIn() && b.service->isSignedIn());
    const QString phone = uniquePhone();
    QVERIFY(await(a.service->bindPhone(phone)));
    QVERIFY2(await(a.service->confirmPhoneBinding(phone, latestCode(phone))), qPrintable(describe(*a.service)));

    // B asks for A's number: refused as taken, with the binding's own text.
    QVERIFY(!await(b.service->bindPhone(phone)));
    QCOMPARE(reasonOf(*b.service), AuthError::Reason::AlreadyRegistered);
    QCOMPARE(b.service->error()->operation, AuthError::Operation::BindPhone);
    // B asks for A's address.
    QVERIFY(!await(b.service->changeEmail(a.email)));
    QCOMPARE(reasonOf(*b.service), AuthError::Reason::AlreadyRegistered);
    QCOMPARE(b.service->error()->operation, AuthError::Operation::ChangeEmail);
    QVERIFY(!b.service->isWorking());
}

// Two accounts ask for the same number one after the other: the code that
// reaches the number is the later request's, and the backend knows it by
// the number alone. Typed on the first account's device, it binds the
// number to the later account; that account's session must not come to the
// device that typed it, which stays with its own account.
void TestAuthService::phoneCodeOfAnotherAccountsLaterRequest()
{
    QObject owner;
    Signed a = signedInService(&owner, "first-binder");
    Signed b = signedInService(&owner, "later-binder");
    QTRY_VERIFY(a.service->isSignedIn() && b.service->isSignedIn());
    const QUuid first = a.service->session()->user.id;
    const QString phone = uniquePhone();
    QVERIFY(await(a.service->bindPhone(phone)));
    QVERIFY(await(b.service->bindPhone(phone)));

    QVERIFY(!await(a.service->confirmPhoneBinding(phone, latestCode(phone))));
    QCOMPARE(reasonOf(*a.service), AuthError::Reason::AlreadyRegistered);
    QCOMPARE(a.service->error()->operation, AuthError::Operation::BindPhone);
    QCOMPARE(a.client->auth()->currentSession()->user.id, first);
    QCOMPARE(a.service->session()->user.id, first);
    QVERIFY(!a.service->verifiedPhone());
}

// A change that went through is reported as done even when the session
// refresh after it fails: the user must not be told to repeat it.
void TestAuthService::changeStandsWhenTheRefreshAfterItFails()
{
    QObject owner;
    Signed s = signedInService(&owner, "unbind-refresh");
    QTRY_VERIFY(s.service->isSignedIn());
    const QString phone = uniquePhone();
    QVERIFY(await(s.service->bindPhone(phone)));
    QVERIFY2(await(s.service->confirmPhoneBinding(phone, latestCode(phone))), qPrintable(describe(*s.service)));
    QVERIFY(s.service->verifiedPhone());

    // Someone else rotates this session's refresh token; once the server's
    // reuse window (10 s) has passed, the client's next refresh is refused as
    // a token used twice. (The window is the database's clock in the backend
    // process, which nothing here can move: the test lets 11 s pass. Waiting
    // longer changes nothing.)
    const QString refreshToken = s.client->auth()->currentSession()->refreshToken;
    const RawReply rotated = rawRequest("POST", QUrl(api() + QStringLiteral("/auth/v1/token?grant_type=refresh_token")), {},
                                        QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), refreshToken}}).toJson());
    QCOMPARE(rotated.status, 200);
    QTest::qWait(11'000);

    // The unlink succeeds, the refresh after it fails: the unbinding is done.
    QVERIFY2(await(s.service->unbindPhone()), qPrintable(describe(*s.service)));
    QVERIFY(!s.service->error());
    AuthService check(makeClient(&owner));
    await(check.signInWithPassword(s.email, s.password));
    QVERIFY2(!check.error(), qPrintable(describe(check)));
    QVERIFY(!check.verifiedPhone());
}

void TestAuthService::emailChangeValidation()
{
    QObject owner;
    Signed s = signedInService(&owner, "change");
    QTRY_VERIFY(s.service->isSignedIn());
    QSignalSpy sessions(s.service, &AuthService::sessionChanged);
    struct Row { QString address; AuthError::Reason reason; };
    const QList<Row> rows{
        {QStringLiteral("bad@"), AuthError::Reason::InvalidEmail},
        {QStringLiteral("no-at-sign.example.com"), AuthError::Reason::InvalidEmail},
        {QStringLiteral("a@nodot"), AuthError::Reason::InvalidEmail},
        {QStringLiteral("  ") + s.email.toUpper() + QStringLiteral(" "), AuthError::Reason::SameEmail},
    };
    for (const Row &r : rows) {
        QVERIFY(!await(s.service->changeEmail(r.address)));
        QCOMPARE(reasonOf(*s.service), r.reason);
        QVERIFY(!s.service->error()->cause); // checked here: nothing was sent
        QVERIFY(!s.service->isWorking());
    }
    QTest::qWait(100);
    QCOMPARE(sessions.count(), 0);  // no request reached the backend
    QVERIFY(!s.client->auth()->currentSession()->user.newEmail);

    const QString next = uniqueEmail("next");
    QVERIFY2(await(s.service->changeEmail(QStringLiteral("  ") + next.toUpper())),
             qPrintable(describe(*s.service)));
    QTRY_COMPARE(s.service->session()->user.newEmail.value_or(QString()), next);
    QCOMPARE(s.service->session()->user.email.value_or(QString()), s.email);  // until confirmed
}

void TestAuthService::refreshAndSignOutCleanUp()
{
    QObject owner;
    Signed s = signedInService(&owner, "refresh");
    QTRY_VERIFY(s.service->isSignedIn());
    const QString before = s.service->session()->refreshToken;
    await(s.service->refreshSession());
    QVERIFY(s.service->session()->refreshToken != before);

    QSignalSpy signedOut(s.service, &AuthService::signedOut);
    // Revoke the session on the server first: the local sign-out still runs.
    const RawReply out = rawRequest("POST", QUrl(api() + QStringLiteral("/auth/v1/logout?scope=global")),
                                    s.service->session()->accessToken.toUtf8());
    QCOMPARE(out.status, 204);
    // A sync error of this account must not greet the next one.
    SyncStatus::instance().setLastError(QStringLiteral("镜头 3 尚未同步：offline"));
    SyncStatus::instance().setLastErrorAt(QDateTime::currentDateTime());
    await(s.service->signOut());
    QTRY_VERIFY(!s.service->isSignedIn());
    QVERIFY(!s.client->auth()->currentSession());
    QVERIFY(!SyncStatus::instance().lastError());
    QVERIFY(!SyncStatus::instance().lastErrorAt());
    QVERIFY(!SyncStatus::instance().hasUnresolvedError());
    // The caches of the account's data listen to this (see tst_appstart).
    QCOMPARE(signedOut.count(), 1);

    // Refreshing while signed out changes nothing.
    QSignalSpy sessions(s.service, &AuthService::sessionChanged);
    await(s.service->refreshSession());
    QCOMPARE(sessions.count(), 0);
}

void TestAuthService::sessionEndedByTheBackendCleansUp()
{
    QObject owner;
    Signed s = signedInService(&owner, "ended");
    QTRY_VERIFY(s.service->isSignedIn());
    // The access token has run out here, and the session was ended on the
    // server meanwhile (signed out everywhere from another device).
    const BackendSession current = *s.service->session();
    QUrlQuery link;
    link.addQueryItem(QStringLiteral("access_token"), current.accessToken);
    link.addQueryItem(QStringLiteral("refresh_token"), current.refreshToken);
    link.addQueryItem(QStringLiteral("token_type"), QStringLiteral("bearer"));
    link.addQueryItem(QStringLiteral("expires_in"), QStringLiteral("3600"));
    link.addQueryItem(QStringLiteral("expires_at"), QString::number(QDateTime::currentSecsSinceEpoch() - 10));
    QUrl url(QStringLiteral("korvana://signed-in"));
    url.setFragment(link.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    await(s.client->auth()->sessionFromUrl(url));
    const RawReply out = rawRequest("POST", QUrl(api() + QStringLiteral("/auth/v1/logout?scope=global")),
                                    current.accessToken.toUtf8());
    QCOMPARE(out.status, 204);

    QSignalSpy signedOut(s.service, &AuthService::signedOut);
    SyncStatus::instance().setLastError(QStringLiteral("镜头 3 尚未同步：offline"));
    // The next request finds the refresh refused: the session ends.
    QVERIFY(await(s.client->auth()->validAccessToken()).isEmpty());
    QTRY_VERIFY(!s.service->isSignedIn());
    // What this machine kept of the account goes as with a sign-out.
    QCOMPARE(signedOut.count(), 1);
    QVERIFY(!SyncStatus::instance().lastError());

    // An own sign-out afterwards drops it once more, as every sign-out does.
    await(s.service->signOut());
    QCOMPARE(signedOut.count(), 2);
}

void TestAuthService::isWorkingCountsOperations()
{
    QObject owner;
    AuthService service(makeClient(&owner));
    QTRY_VERIFY(!service.isLoading());
    QSignalSpy working(&service, &AuthService::isWorkingChanged);
    auto slow = service.sendEmailCode(uniqueEmail("busy"));  // runs on
    QVERIFY(service.isWorking());
    QVERIFY(!await(service.changeEmail(QStringLiteral("x@y.z"))));  // ends at its guard
    QVERIFY2(service.isWorking(), "the short operation cleared the running one's state");
    QVERIFY(await(std::move(slow)));
    QVERIFY(!service.isWorking());
    QCOMPARE(working.count(), 2);
}

void TestAuthService::interruptedRecoverySignsOutAtStart()
{
    QObject owner;
    BackendClient *client = makeClient(&owner);
    createUser(client, uniqueEmail("interrupted"), QStringLiteral("secret-123"));
    QVERIFY(client->auth()->currentSession());
    Settings::instance().setBool(QString::fromLatin1(AuthService::recoveryFlagKey), true);
    AuthService service(client);
    QTRY_VERIFY(!service.isLoading());
    QVERIFY(!Settings::instance().boolean(QString::fromLatin1(AuthService::recoveryFlagKey)));
    QVERIFY(!service.isSignedIn());
    QVERIFY(!service.isPasswordRecovery());
}

void TestAuthService::deleteAccount()
{
    if (!m_hasRest)
        QSKIP("the backend serves no profiles table yet");
    QObject owner;
    AuthService signedOut(makeClient(&owner));
    QSignalSpy noDrop(&signedOut, &AuthService::signedOut);
    QVERIFY(!await(signedOut.deleteAccount()));
    QCOMPARE(reasonOf(signedOut), AuthError::Reason::NotSignedIn);
    QCOMPARE(noDrop.count(), 0);

    Signed s = signedInService(&owner, "delete");
    QTRY_VERIFY(s.service->isSignedIn());
    QSignalSpy dropped(s.service, &AuthService::signedOut);
    QVERIFY2(await(s.service->deleteAccount()), qPrintable(describe(*s.service)));
    QTRY_VERIFY(!s.service->isSignedIn());
    QCOMPARE(dropped.count(), 1);

    AuthService again(makeClient(&owner));
    await(again.signInWithPassword(s.email, s.password));
    QCOMPARE(reasonOf(again), AuthError::Reason::InvalidCredentials);
}

void TestAuthService::signOutWhilePasswordIsProven()
{
    QObject owner;
    HoldingRelay relay{QUrl(api())};
    BackendConfig config;
    config.apiUrl = relay.url();
    config.publicKey = anon();
    config.memoryOnlySession = true;
    auto *client = new BackendClient(config, &owner);
    const QString email = uniqueEmail("pwrace");
    const QString password = QStringLiteral("secret-123");
    createUser(client, email, password);
    AuthService service(client);
    QTRY_VERIFY(service.isSignedIn());

    // The user signs out while the current password is being proven.
    relay.holdPasswordSignIns = true;
    auto change = service.changePassword(password, QStringLiteral("changed-789"));
    QTRY_COMPARE(relay.heldAnswers(), 1);
    await(service.signOut());
    QVERIFY(!service.isSignedIn());
    relay.release();

    // The late proof neither signs the account back in nor sets the
    // password, and leaves no failure text for the sign-in screen.
    QVERIFY(!await(std::move(change)));
    QVERIFY2(!service.error(), qPrintable(describe(service)));
    QVERIFY(!client->auth()->currentSession());
    QVERIFY(!service.isSignedIn());
    AuthService check(makeClient(&owner));
    await(check.signInWithPassword(email, password));
    QVERIFY2(!check.error(), qPrintable(describe(check)));
}

void TestAuthService::anotherAccountSignedInWhileTheDeletionAnswers()
{
    if (!m_hasRest)
        QSKIP("the backend serves no profiles table yet");
    QObject owner;
    HoldingRelay relay{QUrl(api())};
    BackendConfig config;
    config.apiUrl = relay.url();
    config.publicKey = anon();
    config.memoryOnlySession = true;
    auto *client = new BackendClient(config, &owner);
    const QString password = QStringLiteral("secret-123");
    createUser(client, uniqueEmail("delrace"), password);
    const QString other = uniqueEmail("delrace-other");
    createUser(makeClient(&owner), other, password);
    AuthService service(client);
    QTRY_VERIFY(service.isSignedIn());
    const QUuid deleted = service.session()->user.id;

    // The account is deleted; before its answer arrives, the user signs out
    // and another account signs in on this machine.
    relay.holdRequestsWith = "POST /rest/v1/rpc/delete_my_account";
    auto deletion = service.deleteAccount();
    QTRY_COMPARE(relay.heldAnswers(), 1);
    await(service.signOut());
    QVERIFY(!service.isSignedIn());
    await(service.signInWithPassword(other, password));
    QVERIFY2(!service.error(), qPrintable(describe(service)));
    QTRY_VERIFY(service.isSignedIn());
    QSignalSpy dropped(&service, &AuthService::signedOut);
    relay.release();

    // The deletion stands; the other account stays signed in with its data.
    QVERIFY(await(std::move(deletion)));
    QVERIFY(service.isSignedIn());
    QVERIFY(service.session()->user.id != deleted);
    QVERIFY(client->auth()->currentSession());
    QCOMPARE(dropped.count(), 0);
}

BackendClient *TestAuthService::clientBehind(const HoldingRelay &relay, QObject *owner)
{
    BackendConfig config;
    config.apiUrl = relay.url();
    config.publicKey = anon();
    config.memoryOnlySession = true;
    return new BackendClient(config, owner);
}

QStringList TestAuthService::namesOf(AuthService &service)
{
    BackendClient *client = service.client();
    const BackendUser user = await(client->auth()->fetchUser());
    const QJsonValue rows = await(client->from(QStringLiteral("profiles"))
                                      .select(QStringLiteral("display_name"))
                                      .eq(QStringLiteral("id"), lower(user.id))
                                      .execute());
    return {service.displayName().value_or(QString()),
            user.userMetadata.value(QLatin1String("display_name")).toString(),
            rows.toArray().at(0).toObject().value(QLatin1String("display_name")).toString()};
}

std::pair<QString, QStringList> TestAuthService::otherAccountSignedOut(AuthService &service, QObject *owner,
                                                                      const char *tag, const QString &password)
{
    const QString other = uniqueEmail(tag);
    createUser(makeClient(owner), other, password);
    if (!QTest::qWaitFor([&] { return !service.isLoading(); }))
        return {};
    await(service.signInWithPassword(other, password));
    if (!QTest::qWaitFor([&] { return service.isSignedIn(); }))
        return {};
    const QStringList names = namesOf(service);
    await(service.signOut());
    return {other, names};
}

void TestAuthService::anotherAccountSignedInWhileTheProfileIsSetUp()
{
    if (!m_hasRest)
        QSKIP("the backend serves no profiles table yet");
    QObject owner;
    HoldingRelay relay{QUrl(api())};
    BackendClient *client = clientBehind(relay, &owner);
    const QString password = QStringLiteral("secret-123");
    AuthService service(client);
    const auto account = otherAccountSignedOut(service, &owner, "setup-other", password);
    const QString other = account.first;
    const QStringList otherNames = account.second;
    QVERIFY(!other.isEmpty());
    // A new account at its profile set-up.
    const QString email = uniqueEmail("setup");
    QVERIFY(await(service.sendEmailCode(email)));
    QVERIFY(await(service.verifyEmailCode(email, latestCode(email))));
    QTRY_VERIFY(service.isSignedIn());

    // Its profile is saved; before the answer arrives the user signs out
    // ("退出登录" stays available) and the other account signs in.
    relay.holdRequestsWith = "PUT /auth/v1/user";
    auto setUp = service.completeProfile(QStringLiteral("Newcomer"), password);
    QTRY_COMPARE(relay.heldAnswers(), 1);
    await(service.signOut());
    await(service.signInWithPassword(other, password));
    QTRY_VERIFY(service.isSignedIn());
    relay.release();
    QVERIFY(await(std::move(setUp)));

    // The other account keeps its name everywhere.
    QCOMPARE(service.session()->user.email.value_or(QString()), other);
    QCOMPARE(namesOf(service), otherNames);
}

void TestAuthService::anotherAccountSignedInWhilePhoneSignInNamesTheAccount()
{
    if (!m_hasRest)
        QSKIP("the backend serves no profiles table yet");
    QObject owner;
    HoldingRelay relay{QUrl(api())};
    BackendClient *client = clientBehind(relay, &owner);
    const QString password = QStringLiteral("secret-123");
    AuthService service(client);
    const auto account = otherAccountSignedOut(service, &owner, "phone-other", password);
    const QString other = account.first;
    const QStringList otherNames = account.second;
    QVERIFY(!other.isEmpty());

    // A phone sign-in gives the account its default name; while the
    // account's profile is read, the user signs out and the other account
    // signs in.
    const QString phone = uniquePhone();
    QVERIFY(await(service.sendPhoneCode(phone)));
    relay.holdRequestsWith = "GET /rest/v1/profiles";
    auto signIn = service.verifyPhoneCode(phone, latestCode(phone));
    QTRY_COMPARE(relay.heldAnswers(), 1);
    await(service.signOut());
    await(service.signInWithPassword(other, password));
    QTRY_VERIFY(service.isSignedIn());
    relay.release();
    QVERIFY(await(std::move(signIn)));

    // The phone number did not become the other account's name.
    QCOMPARE(service.session()->user.email.value_or(QString()), other);
    QCOMPARE(namesOf(service), otherNames);
}

QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_authservice.moc"
