// The sign-in stage machine without any widget: validation of what is typed,
// the stage transitions against the local backend (KORVANA_TEST_NEEDS_BACKEND),
// the code stages, the notices and the resend countdown.

#include "auth/LoginController.h"
#include "auth/PendingProfileSetup.h"
#include "backend/AuthService.h"
#include "cloudsync/RelayTestUtil.h"
#include "foundation/Settings.h"
#include "support/BackendTestUtil.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <ctime>

using namespace auth;
using namespace backend;
using namespace backendtest;
using namespace foundation;

using Stage = LoginController::Stage;

class TestLoginController : public QObject
{
    Q_OBJECT

    struct Screen
    {
        BackendClient *client;
        AuthService *auth;
        LoginController *login;
        ~Screen()
        {
            delete login;
            delete auth;
            delete client;
        }
    };

    std::unique_ptr<Screen> open(const synctest::Relay *relay = nullptr)
    {
        auto s = std::make_unique<Screen>();
        if (relay) {
            BackendConfig c;
            c.apiUrl = QUrl(relay->url());
            c.publicKey = anon();
            c.memoryOnlySession = true;
            s->client = new BackendClient(c);
        } else {
            s->client = makeClient();
        }
        s->auth = new AuthService(s->client);
        s->login = new LoginController(s->auth);
        return s;
    }

    bool m_backend = false;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_backend = !api().isEmpty();
    }

    void init()
    {
        auto &d = Settings::instance();
        for (const QString &k : d.keys())
            d.remove(k);
    }

    // ---- validation (no backend needed) ----------------------------------------

    void emailValidation_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::newRow("address") << "ana@example.com" << true;
        QTest::newRow("spaces around") << "  ana@example.com " << true;
        QTest::newRow("no dot") << "ana@example" << false;
        QTest::newRow("no at sign") << "ana.example.com" << false;
        QTest::newRow("empty") << "" << false;
    }
    void emailValidation()
    {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        LoginController login(nullptr);
        login.setEmail(typed);
        QCOMPARE(login.emailLooksValid(), valid);
        QCOMPARE(login.canContinue(), valid);
        QCOMPARE(login.trimmedEmail(), typed.trimmed());
    }

    void passwordNeedsBothFields()
    {
        LoginController login(nullptr);
        QVERIFY(!login.canSubmitPassword());
        login.setEmail(QStringLiteral("a@b.c"));
        QVERIFY(!login.canSubmitPassword());
        login.setPassword(QStringLiteral("x"));
        QVERIFY(login.canSubmitPassword());
    }

    void phoneIsKeptAsDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("canRequest");
        QTest::newRow("spaced") << "138 0013 8000" << "13800138000" << "+86 138 0013 8000" << true;
        QTest::newRow("letters dropped") << "138a0013b8000" << "13800138000" << "+86 138 0013 8000" << true;
        QTest::newRow("cut at eleven") << "1380013800099" << "13800138000" << "+86 138 0013 8000" << true;
        QTest::newRow("too short") << "1380013" << "1380013" << "+86 1380013" << false;
        QTest::newRow("not a mobile number") << "23800138000" << "23800138000" << "+86 238 0013 8000" << false;
    }
    void phoneIsKeptAsDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, digits);
        QFETCH(QString, shown);
        QFETCH(bool, canRequest);
        LoginController login(nullptr);
        login.setPhone(typed);
        QCOMPARE(login.phone(), digits);
        QCOMPARE(login.formattedPhone(), shown);
        QCOMPARE(login.canRequestPhoneCode(), canRequest);
    }

    void codesNeedSixDigits()
    {
        LoginController login(nullptr);
        login.setEmailCode(QStringLiteral("12345"));
        QVERIFY(!login.canVerifyEmailCode());
        login.setEmailCode(QStringLiteral("123456"));
        QVERIFY(login.canVerifyEmailCode());
        login.setPhoneCode(QStringLiteral("123456"));
        QVERIFY(login.canVerifyPhoneCode());
    }

    void stageTextsAndLocalMoves()
    {
        auto s = open();
        LoginController &login = *s->login;
        QSignalSpy stages(&login, &LoginController::stageChanged);
        QCOMPARE(login.stage(), Stage::Email);
        QCOMPARE(login.heading(), QStringLiteral("登录即可开始使用"));
        QCOMPARE(login.formButtonTitle(), QStringLiteral("继续"));
        login.showPhoneStage();
        QCOMPARE(login.stage(), Stage::Phone);
        login.switchToEmail();
        QCOMPARE(login.stage(), Stage::Email);
        QCOMPARE(stages.count(), 2);
        // Forgot password without an address: a notice, no request.
        login.requestPasswordReset();
        QCOMPARE(login.resetNotice(), QStringLiteral("请先在上方输入注册邮箱，再点忘记密码。"));
        QVERIFY(!s->auth->isWorking());
        login.switchToEmail();
        QVERIFY(login.resetNotice().isEmpty());
    }

    // ---- against the backend -------------------------------------------------------

    void newAddressGoesToTheCodeStage()
    {
        if (!m_backend)
            QSKIP("no backend fixture");
        auto s = open();
        LoginController &login = *s->login;
        QTRY_VERIFY(!s->auth->isLoading());
        const QString email = uniqueEmail("controller-new");
        login.setEmail(QStringLiteral(" ") + email);
        login.submitPrimary();
        QVERIFY(login.isWorking());
        QVERIFY(!login.canContinue()); // one request at a time
        QTRY_COMPARE_WITH_TIMEOUT(login.stage(), Stage::Code, 15000);
        QCOMPARE(login.heading(), QStringLiteral("输入邮箱验证码"));
        QCOMPARE(login.emailCodeMessage(),
                 QStringLiteral("验证码已发送至 %1，请输入邮件里的 6 位验证码。").arg(email));
        // The set-up is owed to this address.
        QVERIFY(pendingProfileSetup::isPendingFor(email, true));
        QVERIFY(!pendingProfileSetup::isPendingFor(QStringLiteral("other@example.com"), true));

        // A resend within the backend's interval is refused, and says so.
        login.resendEmailCode();
        QTRY_COMPARE_WITH_TIMEOUT(login.errorText(), QStringLiteral("操作太频繁了，请稍后再试。"), 15000);
        QVERIFY(login.resendNotice().isEmpty());

        // A wrong code: the error text, the stage stays.
        const QString right = latestCode(email);
        QString wrong = right;
        wrong[0] = right[0] == u'1' ? u'2' : u'1';
        login.setEmailCode(wrong);
        login.verifyEmailCode();
        QTRY_VERIFY_WITH_TIMEOUT(!login.errorText().isEmpty(), 15000);
        QCOMPARE(login.errorText(), QStringLiteral("验证码错误或已过期，请重新获取。"));
        QCOMPARE(login.stage(), Stage::Code);
        // The right code signs in.
        login.setEmailCode(right);
        login.verifyEmailCode();
        QTRY_VERIFY_WITH_TIMEOUT(s->auth->isSignedIn(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(login.emailCode().isEmpty(), 15000);
        QVERIFY(s->auth->justAuthenticated());
    }

    // The field stays editable while the address is checked: the code stage
    // belongs to the address the code went to, not to the edited text.
    void addressEditedWhileCheckedKeepsTheCodesAddress()
    {
        if (!m_backend)
            QSKIP("no backend fixture");
        auto s = open();
        LoginController &login = *s->login;
        QTRY_VERIFY(!s->auth->isLoading());
        const QString first = uniqueEmail("controller-first");
        const QString edited = uniqueEmail("controller-edited");
        login.setEmail(first);
        login.continueWithEmail();
        QVERIFY(login.isWorking());
        login.setEmail(edited);
        QTRY_COMPARE_WITH_TIMEOUT(login.stage(), Stage::Code, 15000);
        QCOMPARE(login.emailCodeMessage(),
                 QStringLiteral("验证码已发送至 %1，请输入邮件里的 6 位验证码。").arg(first));
        login.setEmailCode(latestCode(first));
        login.verifyEmailCode();
        QTRY_VERIFY_WITH_TIMEOUT(s->auth->isSignedIn() || !login.errorText().isEmpty(), 15000);
        QCOMPARE(login.errorText(), QString());
        QCOMPARE(s->auth->session()->user.email, std::optional<QString>(first));
    }

    // The same for a number edited while its SMS code is requested.
    void phoneEditedWhileRequestedKeepsTheCodesNumber()
    {
        if (!m_backend)
            QSKIP("no backend fixture");
        auto s = open();
        LoginController &login = *s->login;
        QTRY_VERIFY(!s->auth->isLoading());
        const QString first = uniquePhone();
        const QString edited = uniquePhone();
        login.showPhoneStage();
        login.setPhone(first.mid(3));
        login.requestPhoneCode();
        QVERIFY(login.isWorking());
        login.setPhone(edited.mid(3));
        QTRY_COMPARE_WITH_TIMEOUT(login.stage(), Stage::PhoneCode, 15000);
        QCOMPARE(login.formattedPhone(), LoginController::formatPhone(first.mid(3)));
        QVERIFY(login.phoneCodeMessage().contains(LoginController::formatPhone(first.mid(3))));
        login.setPhoneCode(latestCode(first));
        login.verifyPhoneCode();
        QTRY_VERIFY_WITH_TIMEOUT(s->auth->isSignedIn() || !login.errorText().isEmpty(), 15000);
        QCOMPARE(login.errorText(), QString());
        QCOMPARE(s->auth->session()->user.phone, std::optional<QString>(first.mid(1)));
    }

    void registeredAddressGoesToThePasswordStage()
    {
        if (!m_backend)
            QSKIP("no backend fixture");
        const QString email = uniqueEmail("controller-known");
        {
            std::unique_ptr<BackendClient> setup(makeClient());
            createUser(setup.get(), email, QStringLiteral("right-password"));
        }
        pendingProfileSetup::set(email);
        auto s = open();
        LoginController &login = *s->login;
        QTRY_VERIFY(!s->auth->isLoading());
        login.setEmail(email);
        login.continueWithEmail();
        QTRY_COMPARE_WITH_TIMEOUT(login.stage(), Stage::Password, 15000);
        QVERIFY(!pendingProfileSetup::isPendingFor(email, true)); // a known account owes no set-up
        QCOMPARE(login.fieldLabel(), QStringLiteral("密码"));
        QCOMPARE(login.formButtonTitle(), QStringLiteral("登录"));
        login.setPassword(QStringLiteral("wrong-password"));
        login.submitPrimary();
        QTRY_COMPARE_WITH_TIMEOUT(login.errorText(), QStringLiteral("邮箱或密码不正确。"), 15000);
        QVERIFY(!s->auth->isSignedIn());
        // Going back clears the password and the error.
        login.switchToEmail();
        QVERIFY(login.password().isEmpty());
        QVERIFY(login.errorText().isEmpty());
        QCOMPARE(login.stage(), Stage::Email);

        // A reset mail: the dialog's address until it is dismissed.
        login.continueWithEmail();
        QTRY_COMPARE_WITH_TIMEOUT(login.stage(), Stage::Password, 15000);
        QSignalSpy sent(&login, &LoginController::resetEmailSent);
        login.requestPasswordReset();
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 15000);
        QCOMPARE(login.resetEmailSentTo(), std::optional<QString>(email));
        login.dismissResetDialog();
        QVERIFY(!login.resetEmailSentTo());

        login.setPassword(QStringLiteral("right-password"));
        login.submitPassword();
        QTRY_VERIFY_WITH_TIMEOUT(s->auth->isSignedIn(), 15000);
    }

    // "忘记密码？" is never disabled: pressed while a sign-in with a wrong
    // password is still on its way, the mail goes, and its notice shows
    // although the sign-in's failure came in meanwhile.
    void resetRequestedDuringAFailingSignInShowsItsNotice()
    {
        if (!m_backend)
            QSKIP("no backend fixture");
        const QString email = uniqueEmail("controller-reset-race");
        {
            std::unique_ptr<BackendClient> setup(makeClient());
            createUser(setup.get(), email, QStringLiteral("right-password"));
        }
        synctest::Relay relay{QUrl(api())};
        auto s = open(&relay);
        LoginController &login = *s->login;
        QTRY_VERIFY(!s->auth->isLoading());
        login.setEmail(email);
        login.continueWithEmail();
        QTRY_COMPARE_WITH_TIMEOUT(login.stage(), Stage::Password, 15000);
        QSignalSpy sent(&login, &LoginController::resetEmailSent);

        login.setPassword(QStringLiteral("wrong-password"));
        login.submitPrimary();
        QVERIFY(login.isWorking());
        relay.holdAnswer(QStringLiteral("/recover"));
        login.requestPasswordReset();
        // The sign-in fails while the reset's answer is held back.
        QTRY_COMPARE_WITH_TIMEOUT(login.errorText(), QStringLiteral("邮箱或密码不正确。"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 15000);
        relay.releaseAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(!login.isWorking(), 15000);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(login.resetEmailSentTo(), std::optional<QString>(email));
        QVERIFY(!latestLink(email).isEmpty());
    }

    // "更换邮箱" while a resent code is on its way: the answer belongs to the
    // stage that was left, and the next address's code stage does not say
    // that its first code was sent again.
    void resendAnsweredAfterChangingTheAddressShowsNoNotice()
    {
        if (!m_backend)
            QSKIP("no backend fixture");
        synctest::Relay relay{QUrl(api())};
        auto s = open(&relay);
        LoginController &login = *s->login;
        QTRY_VERIFY(!s->auth->isLoading());
        login.setEmail(uniqueEmail("controller-resend-first"));
        login.continueWithEmail();
        QTRY_COMPARE_WITH_TIMEOUT(login.stage(), Stage::Code, 15000);
        QTRY_VERIFY(!login.isWorking());

        // The resend is taken (the backend's own wait between two codes is
        // not what this is about); its answer comes after the change.
        relay.answerInstead(QStringLiteral("/otp"),
                            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        login.resendEmailCode();
        QVERIFY(login.isWorking());
        login.switchToEmail();
        QTRY_VERIFY_WITH_TIMEOUT(!login.isWorking(), 15000);
        QCOMPARE(relay.count(QStringLiteral("/otp")), 2);
        QCOMPARE(login.errorText(), QString());
        QCOMPARE(login.resendNotice(), QString());

        const QString second = uniqueEmail("controller-resend-second");
        login.setEmail(second);
        login.continueWithEmail();
        QTRY_COMPARE_WITH_TIMEOUT(login.stage(), Stage::Code, 15000);
        QVERIFY(login.emailCodeMessage().contains(second));
        QCOMPARE(login.resendNotice(), QString());
    }

    // The countdown's own clock is the boot-time one: it goes on while the
    // machine sleeps (the steady clock stands still then, and a wait that
    // ran out during a sleep showed its old seconds on waking).
    void countdownClockCountsSleep()
    {
        timespec before{}, after{};
        QCOMPARE(clock_gettime(CLOCK_BOOTTIME, &before), 0);
        const qint64 ms = LoginController::continuousMs();
        QCOMPARE(clock_gettime(CLOCK_BOOTTIME, &after), 0);
        const auto toMs = [](const timespec &t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
        QVERIFY2(ms >= toMs(before) && ms <= toMs(after),
                 qPrintable(QStringLiteral("%1 not in [%2, %3]").arg(ms).arg(toMs(before)).arg(toMs(after))));
    }

    void phoneCodeStageAndCountdown()
    {
        if (!m_backend)
            QSKIP("no backend fixture");
        auto s = open();
        LoginController &login = *s->login;
        // The countdown reads an injected clock: the test moves it.
        qint64 now = 1'000'000;
        login.setClock([&now] { return now; });
        login.setCountdownInterval(10);
        QTRY_VERIFY(!s->auth->isLoading());

        // Leaving the code stage stops the count where it is.
        login.showPhoneStage();
        login.setPhone(uniquePhone().mid(3));
        login.requestPhoneCode();
        QTRY_COMPARE_WITH_TIMEOUT(login.stage(), Stage::PhoneCode, 15000);
        QCOMPARE(login.phoneResendIn(), 60);
        now += 6'500;
        QTRY_COMPARE(login.phoneResendIn(), 54);
        login.changePhoneNumber();
        QCOMPARE(login.stage(), Stage::Phone);
        now += 30'000;
        QTest::qWait(50);
        QCOMPARE(login.phoneResendIn(), 54);

        // Another number: the code stage counts down from 60, then a resend
        // may go out (the backend refuses it within its own interval).
        const QString phone = uniquePhone();
        login.setPhone(phone.mid(3, 3) + QStringLiteral(" ") + phone.mid(6));
        QCOMPARE(login.phone(), phone.mid(3));
        login.requestPhoneCode();
        QTRY_COMPARE_WITH_TIMEOUT(login.stage(), Stage::PhoneCode, 15000);
        QCOMPARE(login.heading(), QStringLiteral("输入短信验证码"));
        QVERIFY(login.phoneResendIn() > 0);
        QVERIFY(!login.canResendPhoneCode());
        QCOMPARE(login.phoneResendTitle(), QStringLiteral("60 秒后可重发"));
        now += 59'000;
        QTRY_COMPARE(login.phoneResendIn(), 1);
        QCOMPARE(login.phoneResendTitle(), QStringLiteral("1 秒后可重发"));
        QVERIFY(!login.canResendPhoneCode());
        // 60 s after the code went out: "重新发送".
        now += 1'000;
        QTRY_COMPARE(login.phoneResendIn(), 0);
        QCOMPARE(login.phoneResendTitle(), QStringLiteral("重新发送"));
        QVERIFY(login.canResendPhoneCode());
        login.resendPhoneCode();
        QTRY_COMPARE_WITH_TIMEOUT(login.errorText(), QStringLiteral("操作太频繁了，请稍后再试。"), 15000);
        QCOMPARE(login.phoneResendIn(), 0);
        // The code arrives by SMS: six digits sign in.
        login.setPhoneCode(latestCode(phone));
        login.verifyPhoneCode();
        QTRY_VERIFY_WITH_TIMEOUT(s->auth->isSignedIn(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(login.phoneCode().isEmpty(), 15000); // once the verification has finished
    }
};

QTEST_GUILESS_MAIN(TestLoginController)
#include "tst_logincontroller.moc"

// KORVANA_TEST_NEEDS_BACKEND
