// End to end against the local backend (KORVANA_TEST_NEEDS_BACKEND): the sign-in
// screens driven through their widgets, offscreen, and the application's
// window on a first start.

#include "support/InspectionImage.h"
#include "auth/widgets/AuthGate.h"
#include "auth/widgets/LoginView.h"
#include "auth/widgets/OtpBoxField.h"
#include "auth/widgets/ProfileSetupView.h"
#include "auth/widgets/SetNewPasswordView.h"
#include "auth/widgets/AuthKit.h"
#include "auth/widgets/AuthWindow.h"
#include "app/KorvanaApp.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "window/widgets/RootView.h"
#include "backend/AuthService.h"
#include "support/BackendTestUtil.h"
#include "foundation/Settings.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using namespace app;
using namespace auth;
using namespace window;
using namespace backend;
using namespace backend::client;
using namespace foundation;

using namespace backendtest;

// Counts the hidings of a widget.
class HideCounter : public QObject
{
public:
    // The watched widget becomes the parent, so a counter on the stack has to be declared after
    // the widget, as in firstStartShowsTheSignInWindowOnce: it is then destroyed first and takes
    // itself off the parent's list of children.
    explicit HideCounter(QWidget *w) : QObject(w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Hide)
            ++count;
        // False lets the event go on to the widget, so counting does not change the behaviour
        // being watched.
        return false;
    }
};

// QTest runs the private slots as tests, with init() before each one. Tests share the backend and
// the Settings instance: fresh addresses and phone numbers keep the accounts apart, and init()
// clears the settings. The helpers expect a certain screen on entry and wait for it or check for
// it.
class TestSignInE2E : public QObject
{
    Q_OBJECT

    struct Window {
        BackendClient *client;
        AuthService *auth;
        QMainWindow *window;
        // Owned by the window, which took it as its central widget, so the destructor does not
        // delete it.
        AuthGate *gate;
        // The order is the reverse of construction: the window goes first because its gate works
        // with the service, and the service goes before the client it was built on.
        ~Window() { delete window; delete auth; delete client; }
    };

    // Takes ownership of a client passed in, which lets a test start the service with a session
    // already there, as pendingRecoveryAtStartSignsOut does. Settings that should affect the start
    // must be written before this call.
    std::unique_ptr<Window> open(BackendClient *client = nullptr)
    {
        auto w = std::make_unique<Window>();
        w->client = client ? client : makeClient();
        w->auth = new AuthService(w->client);
        w->window = new QMainWindow;
        w->gate = app::createAuthGate(w->auth, w->window);
        w->window->setCentralWidget(w->gate);
        w->window->resize(880, 600);
        w->window->show();
        return w;
    }

    // Polls in 20 ms steps; qWait runs the event loop, so network replies and screen changes are
    // handled meanwhile. It returns at once if the screen is already up.
    static bool waitScreen(AuthGate *gate, AuthGate::Screen s, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (gate->screen() != s && t.elapsed() < ms)
            QTest::qWait(20);
        // Asks the gate again instead of testing the clock, so a change during the last 20 ms step
        // still counts as reached.
        return gate->screen() == s;
    }

    // Grabs the whole top-level window, whichever widget inside it is passed. The name
    // "login-code" becomes "/login-code.png".
    void shot(QWidget *w, const QString &name)
    {
        testsupport::saveInspection(w->window()->grab(), QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Signs up through the screens; returns with the workspace shown.
    void signUp(Window &w, const QString &email, const QString &nickname, const QString &password)
    {
        QVERIFY(waitScreen(w.gate, AuthGate::Screen::Login));
        auto *login = qobject_cast<LoginView *>(w.gate->currentScreen());
        QVERIFY(login);
        // The blanks around the address must be dropped by the view: the button has to be enabled
        // with them, and the code is looked up below under the bare address.
        login->emailEdit()->setText(QStringLiteral("  ") + email + QStringLiteral(" "));
        QVERIFY(login->primaryButton()->isEnabled());
        login->primaryButton()->click();
        // An address without an account leads to the code stage; a known one leads to the password
        // stage, which passwordSignIn waits for.
        QTRY_COMPARE_WITH_TIMEOUT(login->stage(), LoginView::Stage::Code, 15000);
        shot(login, QStringLiteral("login-code"));
        const QString code = latestCode(email);
        QCOMPARE(code.size(), 6);
        // Full-width digits are taken as their ASCII digits.
        QString wide;
        // U+FF10 is the full-width zero. For '7' the difference to '0' is 7, which gives U+FF17.
        for (QChar c : code)
            wide += QChar(0xFF10 + (c.unicode() - u'0'));
        // Nothing is clicked after this: a complete code submits itself. The boxes are read back
        // at once, because the wait that follows ends on another screen and the login view is not
        // used after it.
        login->emailCodeField()->setCode(wide);
        QCOMPARE(login->emailCodeField()->code(), code);
        QVERIFY(waitScreen(w.gate, AuthGate::Screen::ProfileSetup));
        auto *setup = qobject_cast<ProfileSetupView *>(w.gate->currentScreen());
        QVERIFY(setup);
        QTest::qWait(50);
        shot(setup, QStringLiteral("profile-setup"));
        // A plain space in front and an ideographic space (U+3000) behind;
        // signUpProfileSetupAndPasswordSignIn then expects the account name to be exactly "Ana".
        setup->nicknameBox()->edit()->setText(QStringLiteral(" ") + nickname + QStringLiteral("\u3000"));
        setup->passwordBox()->edit()->setText(password);
        // The nickname and password alone are not enough; submitting becomes possible only once
        // the confirmation matches.
        QVERIFY(!setup->canSubmit());
        setup->confirmBox()->edit()->setText(password);
        QVERIFY(setup->canSubmit());
        setup->submitButton()->click();
        QVERIFY(waitScreen(w.gate, AuthGate::Screen::Workspace));
        // Finishing the set-up must clear the flag; phoneSignInKeepsAnEmailSignUpPending covers
        // the case where it has to stay.
        QVERIFY(!Settings::instance().boolean(QStringLiteral("mac.pendingProfileSetup")));
    }

    // Needs the workspace to be the current screen, and returns with the login screen shown.
    void signOut(Window &w)
    {
        auto *ws = qobject_cast<RootView *>(w.gate->currentScreen());
        QVERIFY(ws);
        ws->controller()->signOut();
        QVERIFY(waitScreen(w.gate, AuthGate::Screen::Login));
    }

    // For an address that already has an account. It returns right after the second click without
    // waiting for the outcome, so the same helper serves a refused password and an accepted one.
    void passwordSignIn(Window &w, const QString &email, const QString &password)
    {
        QVERIFY(waitScreen(w.gate, AuthGate::Screen::Login));
        auto *login = qobject_cast<LoginView *>(w.gate->currentScreen());
        login->emailEdit()->setText(email);
        login->primaryButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(login->stage(), LoginView::Stage::Password, 15000);
        login->passwordEdit()->setText(password);
        login->primaryButton()->click();
    }

private slots:
    void initTestCase()
    {
        // Switches QStandardPaths to its test locations, apart from the user's own. It stands
        // before the first init(), which removes every key it finds in the settings.
        QStandardPaths::setTestModeEnabled(true);
        // A skip here skips all the tests, not just this function.
        if (api().isEmpty())
            QSKIP("no backend fixture");
    }

    // A pending set-up or recovery flag left by one test would otherwise steer the start of the
    // next.
    void init()
    {
        auto &d = Settings::instance();
        for (const QString &k : d.keys())
            d.remove(k);
    }

    void signUpProfileSetupAndPasswordSignIn()
    {
        const QString email = uniqueEmail("signup");
        {
            auto w = open();
            shot(w->window, QStringLiteral("gate-start"));
            signUp(*w, email, QStringLiteral("Ana"), QStringLiteral("secret-123"));
            auto *ws = qobject_cast<RootView *>(w->gate->currentScreen());
            QVERIFY(ws);
            // The name is waited for, since it may arrive after the workspace is shown.
            QTRY_COMPARE(ws->controller()->accountName(), QStringLiteral("Ana"));
            // The gate's minimum follows the current screen: 920 x 600 for the workspace, and 880
            // x 580 again after the sign-out.
            QVERIFY(w->gate->minimumContentSize() == QSize(920, 600));
            signOut(*w);
            QVERIFY(w->gate->minimumContentSize() == QSize(880, 580));

            // Wrong password: a text, and the screen stays.
            passwordSignIn(*w, email, QStringLiteral("wrong-password"));
            auto *login = qobject_cast<LoginView *>(w->gate->currentScreen());
            QTRY_VERIFY_WITH_TIMEOUT(!login->errorText().isEmpty(), 15000);
            shot(login, QStringLiteral("login-wrong-password"));
            QCOMPARE(w->gate->screen(), AuthGate::Screen::Login);

            // The right one.
            login->passwordEdit()->setText(QStringLiteral("secret-123"));
            // The refused attempt left the view at its password stage, so only the password is
            // typed again, not the address.
            login->primaryButton()->click();
            QVERIFY(waitScreen(w->gate, AuthGate::Screen::Workspace));
            signOut(*w);
        }
    }

    void resetMailRecoveryLinkThroughSecondLaunch()
    {
        const QString email = uniqueEmail("recover");
        auto w = open();
        signUp(*w, email, QStringLiteral("Bo"), QStringLiteral("first-pass"));
        signOut(*w);

        auto *login = qobject_cast<LoginView *>(w->gate->currentScreen());
        login->emailEdit()->setText(email);
        login->primaryButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(login->stage(), LoginView::Stage::Password, 15000);
        login->requestPasswordReset();
        QTRY_VERIFY_WITH_TIMEOUT(login->resetEmailSentTo().has_value(), 15000);
        QTest::qWait(50);
        shot(login, QStringLiteral("login-reset-sent"));
        // Return acknowledges the notice; it does not sign in with what the
        // password field holds.
        login->passwordEdit()->setText(QStringLiteral("forgotten"));
        // Set up before the key press, so that a sign-in started by Return would be counted.
        QSignalSpy working(w->auth, &AuthService::isWorkingChanged);
        QTest::keyClick(login->passwordEdit(), Qt::Key_Return);
        QVERIFY(!login->resetEmailSentTo());
        QCOMPARE(working.count(), 0);
        QVERIFY(login->errorText().isEmpty());

        // The mail's link goes through the backend's verify redirect to korvana://.
        const QString link = latestLink(email);
        QVERIFY(!link.isEmpty());
        // The redirect is read from the reply's location and not followed: it points to the
        // application's own scheme, which an HTTP request cannot fetch.
        const RawReply r = rawRequest("GET", QUrl(link), QByteArray());
        const QString appLink = QString::fromUtf8(r.location);
        QVERIFY2(appLink.startsWith(QStringLiteral("korvana://reset-password")), qPrintable(appLink));

        // A second launch hands the link to the running instance.
        const QString name = QStringLiteral("korvana-e2e-%1").arg(QCoreApplication::applicationPid());
        SingleInstance running(name);
        QVERIFY(running.listen());
        // Connected before the second instance sends, so the link cannot arrive unheard.
        connect(&running, &SingleInstance::linkReceived, w->gate, &AuthGate::handleOpenUrl);
        SingleInstance second(name);
        QVERIFY(second.sendToRunningInstance({appLink}));
        QVERIFY(waitScreen(w->gate, AuthGate::Screen::SetNewPassword));
        auto *reset = qobject_cast<SetNewPasswordView *>(w->gate->currentScreen());
        QVERIFY(reset);
        // The link's session arrives right after the recovery state.
        QTRY_VERIFY_WITH_TIMEOUT(w->auth->isSignedIn(), 10000);
        reset->passwordBox()->edit()->setText(QStringLiteral("12345"));
        reset->confirmBox()->edit()->setText(QStringLiteral("12345"));
        // The two entries match here, so it is the five-character password itself that is refused.
        // The next step changes one digit to bring up the mismatch notice.
        QVERIFY(!reset->canSave());
        reset->confirmBox()->edit()->setText(QStringLiteral("12346"));
        QVERIFY(reset->mismatchShown());
        shot(reset, QStringLiteral("set-new-password"));
        reset->passwordBox()->edit()->setText(QStringLiteral("second-pass"));
        reset->confirmBox()->edit()->setText(QStringLiteral("second-pass"));
        QVERIFY(reset->canSave());
        // Saving leaves the screen, which deletes the view: it is held by a
        // guard, and its error is read only while it is there (the check's
        // message is worked out even when the check passes).
        const QPointer<SetNewPasswordView> resetView = reset;
        reset->saveButton()->click();
        const bool reachedWorkspace = waitScreen(w->gate, AuthGate::Screen::Workspace);
        const QString resetError = resetView ? resetView->errorText() : QString();
        QVERIFY2(reachedWorkspace, qPrintable(resetError));
        signOut(*w);

        // The new password works.
        passwordSignIn(*w, email, QStringLiteral("second-pass"));
        QVERIFY(waitScreen(w->gate, AuthGate::Screen::Workspace));
    }

    // On the application's own window, typing goes on in the field after a
    // real click on the password's eye button, and in the code boxes after
    // a click on "重新发送".
    void typingAfterEyeAndResend()
    {
        const QString email = uniqueEmail("typing");
        // The account is made through a client of its own, because createUser leaves its client
        // signed in. The window below gets a fresh one and has to start with nobody signed in.
        BackendClient *seed = makeClient();
        createUser(seed, email, QStringLiteral("pass-word"));
        delete seed;
        std::unique_ptr<BackendClient> client(makeClient());
        AuthService auth(client.get());
        QTRY_VERIFY(!auth.isLoading());
        QVERIFY(!auth.isSignedIn());
        app::MainWindow window(&auth, nullptr, nullptr, nullptr, [] {});
        window.show();
        window.activateWindow();
        // Key events are sent to QApplication::focusWidget(), which is null unless a window of the
        // application is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(waitScreen(window.gate(), AuthGate::Screen::Login));
        auto *login = qobject_cast<LoginView *>(window.gate()->currentScreen());
        QVERIFY(login);
        QTest::mouseClick(login->emailEdit(), Qt::LeftButton);
        // Keys go to whichever widget has the focus, not to a named field. That is the point of
        // this test: had a click taken the focus away, the text would end up elsewhere and the
        // comparisons below would fail.
        QTest::keyClicks(QApplication::focusWidget(), email);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(login->stage(), LoginView::Stage::Password, 15000);

        QTest::mouseClick(login->passwordEdit(), Qt::LeftButton);
        QTRY_VERIFY(login->passwordEdit()->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
        QToolButton *eye = nullptr;
        for (QToolButton *b : login->findChildren<QToolButton *>())
            if (b->isVisible())
                eye = b;
        QVERIFY(eye);
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(login->passwordEdit()->echoMode(), QLineEdit::Normal);
        QTRY_VERIFY(login->passwordEdit()->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("c"));
        // "ab" and then "c" must give "abc". This also shows that the text was not selected when
        // the focus came back, as "c" would then have replaced it.
        QCOMPARE(login->passwordEdit()->text(), QStringLiteral("abc"));

        // A new address: the code stage, then "重新发送".
        login->switchToEmail();
        QTRY_VERIFY(login->emailEdit()->isVisible());
        login->emailEdit()->setText(uniqueEmail("typing-code"));
        login->primaryButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(login->stage(), LoginView::Stage::Code, 15000);
        QTest::mouseClick(login->emailCodeField(), Qt::LeftButton);
        // Two of the six digits, so the code stays incomplete and is not submitted before the
        // resend.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        QCOMPARE(login->emailCodeField()->code(), QStringLiteral("12"));
        QAbstractButton *resend = nullptr;
        for (QAbstractButton *b : login->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->text() == QStringLiteral("重新发送"))
                resend = b;
        QVERIFY(resend);
        QTest::mouseClick(resend, Qt::LeftButton);
        // Either answer will do, a notice or an error: the test is about the focus afterwards, not
        // about whether the backend agrees to send again so soon.
        QTRY_VERIFY_WITH_TIMEOUT(!login->resendNotice().isEmpty() || !login->errorText().isEmpty(), 15000);
        QTest::qWait(50);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
        QCOMPARE(login->emailCodeField()->code(), QStringLiteral("123"));
    }

    // The first start (nothing in the settings, nobody signed in): the
    // application's window, shown as at launch before the account state is
    // known, becomes the sign-in window without being hidden and shown
    // again (a window withdrawn and mapped again right after its first
    // showing can be lost by the window manager, and stays unmapped). It
    // ends shown, in the native window it was shown in, with the sign-in
    // window's size and no zoom button, on the window system's side too.
    void firstStartShowsTheSignInWindowOnce()
    {
        std::unique_ptr<BackendClient> client(makeClient());
        AuthService auth(client.get());
        app::MainWindow window(&auth, nullptr, nullptr, nullptr, [] {});
        // Installed before the first show, so no hiding from then on is missed.
        HideCounter hides(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The native window exists only once the widget has been shown. The pointer is kept to
        // compare at the end: a different one would mean the window had been created anew.
        const QWindow *shown = window.windowHandle();
        QVERIFY(waitScreen(window.gate(), AuthGate::Screen::Login));
        // The sign-in sizes are those of the content; this height is added to them for the window
        // as a whole.
        const int chrome = AuthWindow::chromeHeight(&window);
        QTRY_COMPARE(window.maximumSize(), QSize(AuthWindow::kSignInWidth, AuthWindow::kSignInMaxHeight + chrome));
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        // QWidget::setWindowFlags hides a visible window, so dropping the zoom button that way
        // would show up in this count.
        QCOMPARE(hides.count, 0);
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowHandle(), shown);
        QVERIFY(window.windowHandle()->isExposed());
        QVERIFY(!(window.windowHandle()->flags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(window.size(), QSize(AuthWindow::kSignInWidth, AuthWindow::kSignInHeight + chrome));
    }

    // A start with a recovery begun but no new password saved: the stored session must not open
    // the workspace, and the flag is cleared so that the next start is an ordinary one.
    void pendingRecoveryAtStartSignsOut()
    {
        const QString email = uniqueEmail("pending");
        BackendClient *client = makeClient();
        createUser(client, email, QStringLiteral("pass-word"));
        // Makes sure there is a session to give up; without one the sign-out checked below would
        // prove nothing.
        QVERIFY(client->auth()->currentSession().has_value());
        Settings::instance().setBool(QStringLiteral("auth.pendingPasswordRecovery"), true);
        // The client with the live session now belongs to the returned Window.
        auto w = open(client);
        QVERIFY(waitScreen(w->gate, AuthGate::Screen::Login));
        QVERIFY(!w->auth->isSignedIn());
        QVERIFY(!Settings::instance().boolean(QStringLiteral("auth.pendingPasswordRecovery")));
    }

    void phoneSignInKeepsAnEmailSignUpPending()
    {
        // An e-mail sign-up code was sent (set-up pending for that address),
        // then the user signs in by phone: no set-up for the phone account,
        // and the e-mail sign-up still gets it later.
        auto &d = Settings::instance();
        d.setBool(QStringLiteral("mac.pendingProfileSetup"), true);
        d.setString(QStringLiteral("mac.pendingProfileSetupEmail"), QStringLiteral("someone@example.com"));
        auto w = open();
        QVERIFY(waitScreen(w->gate, AuthGate::Screen::Login));
        auto *login = qobject_cast<LoginView *>(w->gate->currentScreen());
        login->showPhoneStage();
        const QString phone = uniquePhone();
        // Leaves out the first three characters of the number and puts a blank after the next
        // three; phoneDigits() must give the same digits without the blank.
        login->phoneEdit()->setText(phone.mid(3, 3) + QStringLiteral(" ") + phone.mid(6));
        QCOMPARE(login->phoneDigits(), phone.mid(3));
        QVERIFY(login->primaryButton()->isEnabled());
        login->primaryButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(login->stage(), LoginView::Stage::PhoneCode, 15000);
        // Read as soon as the stage changes, while the countdown is still at its starting value.
        QCOMPARE(login->phoneResendIn(), 60);
        shot(login, QStringLiteral("login-phone-code"));
        const QString code = latestCode(phone);
        QCOMPARE(code.size(), 6);
        login->phoneCodeField()->setCode(code);
        // The workspace comes directly after the code, although the set-up flag is on: the flag
        // belongs to the stored address, not to this phone account.
        QVERIFY(waitScreen(w->gate, AuthGate::Screen::Workspace));
        QVERIFY(d.boolean(QStringLiteral("mac.pendingProfileSetup")));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSignInE2E)
#include "tst_signin_e2e.moc"
