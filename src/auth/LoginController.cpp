/*
 * Runs the sign-in screen as a stage machine. Setters store the typed text, actions start
 * coroutines on the AuthService, and answers that advance the screen go through setStage().
 * Answers arrive late, so the coroutines work on the address or number they were started with and
 * look again at what may have gone or moved on before touching it. Working state and errors stay
 * in the service and are read live, while changed() tells the view to read again. The SMS wait is
 * computed from a clock, and the timer only prompts a new reading.
 */
#include "auth/LoginController.h"

#include <chrono>
#include <ctime>

#include "auth/PendingProfileSetup.h"
#include "auth/AuthTexts.h"
#include "backend/AuthService.h"
#include "foundation/Localization.h"

#include <QTimer>

#include <qcoro/qcorotask.h>

using namespace backend;
using namespace foundation;

namespace auth {

LoginController::LoginController(AuthService *auth, QObject *parent)
    : QObject(parent), m_auth(auth), m_countdown(new QTimer(this))
{
    // A coarse Qt timer may fire up to 5% early, and tick() rounds down to whole seconds: a tick
    // at 950 ms would count nothing and the display would skip later.
    m_countdown->setTimerType(Qt::PreciseTimer);
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, &LoginController::tick);
    if (m_auth) {
        // isWorking() and errorText() keep no copy here, so the service's signals are passed on as
        // changed(); without them buttons and error text would go stale.
        connect(m_auth, &AuthService::isWorkingChanged, this, &LoginController::changed);
        connect(m_auth, &AuthService::errorChanged, this, &LoginController::changed);
    }
}

// The timer is a child of this object and goes with it. A coroutine still waiting is not
// cancelled; its QPointer to the controller turns null instead.
LoginController::~LoginController() = default;

AuthService *LoginController::auth() const
{
    return m_auth;
}

// ---- input ------------------------------------------------------------------

void LoginController::setEmail(const QString &text)
{
    // Equal text stops here, so a view that writes its field back on changed() neither loops nor
    // wipes an error.
    if (text == m_email)
        return;
    m_email = text;
    clearError();
    Q_EMIT changed();
}

// Unlike a new address, a new password leaves the last error in place.
void LoginController::setPassword(const QString &text)
{
    if (text == m_password)
        return;
    m_password = text;
    Q_EMIT changed();
}

// There is no check for equal text: typing "123a" over "123" leaves m_phone the same, yet the view
// needs changed() to remove the "a".
void LoginController::setPhone(const QString &text)
{
    // Anything but digits is dropped at once (the view shows the digits).
    m_phone = phoneDigitsOf(text);
    clearError();
    Q_EMIT changed();
}

void LoginController::setEmailCode(const QString &code)
{
    if (code == m_emailCode)
        return;
    m_emailCode = code;
    m_resendNotice.clear();
    Q_EMIT changed();
}

void LoginController::setPhoneCode(const QString &code)
{
    if (code == m_phoneCode)
        return;
    m_phoneCode = code;
    m_resendNotice.clear();
    Q_EMIT changed();
}

// ---- state --------------------------------------------------------------------

bool LoginController::isWorking() const
{
    return m_auth && m_auth->isWorking();
}

QString LoginController::errorText() const
{
    return m_auth && m_auth->error() ? auth::errorText(*m_auth->error()) : QString();
}

void LoginController::clearError()
{
    if (m_auth)
        m_auth->clearError();
}

// ---- derived values -------------------------------------------------------------

QString LoginController::trimmedEmail() const
{
    return m_email.trimmed();
}

QString LoginController::codeEmail() const
{
    // m_codeEmail is filled once a sign-up code was sent and emptied by switchToEmail(); while it
    // is empty the typed address stands in.
    return m_codeEmail.isEmpty() ? trimmedEmail() : m_codeEmail;
}

QString LoginController::codePhoneDigits() const
{
    // m_codePhone is not emptied when the user leaves the code stage, so the stage is tested too;
    // otherwise an old number would hide the one being typed.
    return m_stage == Stage::PhoneCode && !m_codePhone.isEmpty() ? m_codePhone : m_phone;
}

bool LoginController::emailLooksValid(const QString &email)
{
    // A rough test that ignores order and position: "a.b@c" passes, "a@b" does not.
    const QString t = email.trimmed();
    return t.contains(u'@') && t.contains(u'.');
}

bool LoginController::canContinue() const
{
    return emailLooksValid() && !isWorking();
}

bool LoginController::canSubmitPassword() const
{
    return !isWorking() && !m_email.isEmpty() && !m_password.isEmpty();
}

bool LoginController::canRequestPhoneCode() const
{
    return AuthService::normalizedPhone(m_phone).has_value() && !isWorking();
}

bool LoginController::canVerifyEmailCode() const
{
    return m_emailCode.size() == 6 && !isWorking();
}

bool LoginController::canVerifyPhoneCode() const
{
    return m_phoneCode.size() == 6 && !isWorking();
}

bool LoginController::canResendEmailCode() const
{
    // An e-mail code has no waiting time here, unlike the SMS code below.
    return !isWorking();
}

bool LoginController::canResendPhoneCode() const
{
    return !isWorking() && m_phoneResendIn <= 0;
}

QString LoginController::phoneDigitsOf(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        // Digits past the eleventh are dropped: "123-4567-89012" gives 12345678901.
        if (out.size() >= 11)
            break;
        if (c.isNumber())
            out += c;
    }
    return out;
}

QString LoginController::formatPhone(const QString &digits)
{
    // Groups a full number 3-4-4: 12345678901 becomes "+86 123 4567 8901". A shorter one is shown
    // ungrouped.
    if (digits.size() == 11)
        return QStringLiteral("+86 ") + digits.left(3) + u' ' + digits.mid(3, 4) + u' ' + digits.right(4);
    return QStringLiteral("+86 ") + digits;
}

// ---- texts ------------------------------------------------------------------------

QString LoginController::heading() const
{
    if (m_stage == Stage::Code)
        return L("输入邮箱验证码");
    if (m_stage == Stage::PhoneCode)
        return L("输入短信验证码");
    return L("登录即可开始使用");
}

QString LoginController::fieldLabel() const
{
    return m_stage == Stage::Password ? L("密码") : L("邮箱");
}

QString LoginController::formButtonTitle() const
{
    return m_stage == Stage::Password ? L("登录") : L("继续");
}

QString LoginController::emailCodeMessage() const
{
    return Lf("验证码已发送至 %@，请输入邮件里的 6 位验证码。", codeEmail());
}

QString LoginController::phoneCodeMessage() const
{
    return Lf("验证码已发送至 %@，请输入短信里的 6 位验证码。", formattedPhone());
}

QString LoginController::phoneResendTitle() const
{
    return m_phoneResendIn < 1 ? L("重新发送") : Lf("%lld 秒后可重发", m_phoneResendIn);
}

// ---- stage machine ------------------------------------------------------------------

void LoginController::setStage(Stage s)
{
    // Compared before m_stage is overwritten. changed() goes out even when the stage stays the
    // same, stageChanged() only on a real move.
    const bool moved = s != m_stage;
    m_stage = s;
    // The count starts from m_phoneResendIn, so a caller must set that before entering this stage.
    if (s == Stage::PhoneCode)
        startCountdown();
    Q_EMIT changed();
    if (moved)
        Q_EMIT stageChanged(s);
}

void LoginController::submitPrimary()
{
    if (m_stage == Stage::Password)
        submitPassword();
    else if (m_stage == Stage::Email)
        continueWithEmail();
}

void LoginController::switchToEmail()
{
    // From here codeEmail() follows the field again. The typed address itself is kept for editing.
    m_codeEmail.clear();
    m_password.clear();
    m_emailCode.clear();
    m_resetNotice.clear();
    m_resendNotice.clear();
    clearError();
    setStage(Stage::Email);
}

void LoginController::showPhoneStage()
{
    clearError();
    m_resendNotice.clear();
    m_phoneCode.clear();
    setStage(Stage::Phone);
}

void LoginController::changePhoneNumber()
{
    // The number stays in its field. The running count is left to tick(), which stops the timer
    // once it sees another stage.
    m_phoneCode.clear();
    m_resendNotice.clear();
    clearError();
    setStage(Stage::Phone);
}

// ---- e-mail and password ------------------------------------------------------------

void LoginController::continueWithEmail()
{
    if (!emailLooksValid() || !m_auth || m_auth->isWorking())
        return;
    clearError();
    // The address whose status is checked is the one the code goes to.
    [](QPointer<LoginController> self, QPointer<AuthService> auth, QString email) -> QCoro::Task<> {
        // The lambda captures nothing and gets its values as parameters: those are copied into the
        // coroutine's frame, while captures would die with the lambda object at the first
        // suspension.
        const auto status = co_await auth->emailSignupStatus(email);
        if (!self || !auth || !status || self->m_stage != Stage::Email)
            co_return; // the user moved on: a late answer changes nothing
        // Any status other than "registered" is treated as a new address and leads to a code.
        if (*status == QLatin1String("registered")) {
            pendingProfileSetup::clear();
            self->setStage(Stage::Password);
            co_return;
        }
        const bool sent = co_await auth->sendEmailCode(email);
        // The second wait needs its own check, since the user may have left the stage during it
        // too.
        if (!self || !sent || self->m_stage != Stage::Email)
            co_return;
        // Recorded before the code is typed in, so the set-up is already owed when verification
        // brings a session.
        pendingProfileSetup::set(email);
        // Set before setStage(), whose signals make the view read codeEmail().
        self->m_codeEmail = email;
        self->m_emailCode.clear();
        self->setStage(Stage::Code);
    }(this, m_auth, trimmedEmail());
}

void LoginController::submitPassword()
{
    if (!canSubmitPassword())
        return;
    // No pointer to the controller is passed: a successful sign-in replaces the screen, and the
    // pending set-up must be cleared even if the controller is gone by then.
    [](QPointer<AuthService> auth, QString email, QString password) -> QCoro::Task<> {
        co_await auth->signInWithPassword(email, password);
        if (auth && !auth->error())
            pendingProfileSetup::clear();
    }(m_auth, trimmedEmail(), m_password);
}

void LoginController::requestPasswordReset()
{
    const QString email = trimmedEmail();
    m_resetNotice.clear();
    clearError();
    if (email.contains(u'@') && email.contains(u'.') && m_auth) {
        [](QPointer<LoginController> self, QPointer<AuthService> auth, QString email) -> QCoro::Task<> {
            // Its own outcome decides: a sign-in that fails meanwhile (the
            // link is never disabled) leaves its error, but the mail went.
            const bool sent = co_await auth->sendPasswordReset(email);
            if (!self || !sent)
                co_return;
            // Stored before both signals, so a slot that reads resetEmailSentTo() finds the
            // address.
            self->m_resetEmailSentTo = email;
            Q_EMIT self->resetEmailSent(email);
            Q_EMIT self->changed();
        }(this, m_auth, email);
    } else {
        m_resetNotice = L("请先在上方输入注册邮箱，再点忘记密码。");
    }
    // Shows the cleared or new notice at once; the outcome of the mail is signalled separately
    // when it arrives.
    Q_EMIT changed();
}

void LoginController::dismissResetDialog()
{
    if (!m_resetEmailSentTo)
        return;
    m_resetEmailSentTo.reset();
    Q_EMIT changed();
}

// ---- phone ------------------------------------------------------------------------------

void LoginController::requestPhoneCode()
{
    const auto phone = AuthService::normalizedPhone(m_phone);
    if (!phone || !m_auth || m_auth->isWorking())
        return;
    clearError();
    // The number whose code is requested is the one the code stage is for.
    [](QPointer<LoginController> self, QPointer<AuthService> auth, QString phone, QString digits) -> QCoro::Task<> {
        // The service gets the normalized number, while the typed digits are kept for display and
        // for later calls through codePhoneDigits().
        const bool sent = co_await auth->sendPhoneCode(phone);
        if (!self || !sent || self->m_stage != Stage::Phone)
            co_return;
        self->m_codePhone = digits;
        self->m_phoneCode.clear();
        self->m_resendNotice.clear();
        // Must come before setStage(): startCountdown() returns at once when the count is 0, and
        // the resend button would be free immediately.
        self->m_phoneResendIn = 60;
        self->setStage(Stage::PhoneCode);
    }(this, m_auth, *phone, m_phone);
}

void LoginController::verifyPhoneCode()
{
    const auto phone = AuthService::normalizedPhone(codePhoneDigits());
    if (!phone || m_phoneCode.size() != 6 || !m_auth)
        return;
    // One verification at a time: the sixth digit does not start a second one.
    if (m_verifying || m_auth->isWorking())
        return;
    // Set before the call because a QCoro task starts running at once: if it finished without
    // suspending, setting the flag afterwards would leave it true and block further attempts.
    m_verifying = true;
    [](QPointer<LoginController> self, QPointer<AuthService> auth, QString phone, QString code) -> QCoro::Task<> {
        // A pending profile set-up belongs to the e-mail address it was made
        // for; signing in by phone leaves it alone (the gate matches the address).
        const bool ok = co_await auth->verifyPhoneCode(phone, code);
        if (!self)
            co_return;
        // Reset on failure as well, so the user can try again. The typed code is then kept and
        // only a success clears it.
        self->m_verifying = false;
        if (ok) {
            self->m_phoneCode.clear();
            self->m_resendNotice.clear();
        }
        Q_EMIT self->changed();
    }(this, m_auth, *phone, m_phoneCode);
}

void LoginController::resendPhoneCode()
{
    const auto phone = AuthService::normalizedPhone(codePhoneDigits());
    // tick() clamps the count at 0, so this is the same condition as in canResendPhoneCode().
    if (!phone || m_phoneResendIn != 0 || !m_auth)
        return;
    m_resendNotice.clear();
    [](QPointer<LoginController> self, QPointer<AuthService> auth, QString phone) -> QCoro::Task<> {
        const bool sent = co_await auth->sendPhoneCode(phone);
        // The stage is not tested: the code was sent, so the wait applies wherever the user is
        // now. On another stage the first tick() stops the timer.
        if (!self || !sent)
            co_return;
        self->m_resendNotice = L("验证码已重新发送。");
        self->m_phoneResendIn = 60;
        // Called directly because the stage does not change here and setStage() is not involved.
        self->startCountdown();
        Q_EMIT self->changed();
    }(this, m_auth, *phone);
}

void LoginController::setCountdownInterval(int ms)
{
    // Changes how often the clock is read, not how long the wait lasts.
    m_countdown->setInterval(ms);
}

qint64 LoginController::continuousMs()
{
    // The boot-time clock: monotonic (a change of the wall clock does not
    // move the countdown), and unlike the steady clock it goes on while the
    // machine sleeps, as the backend's own wait between two codes does.
    timespec ts{};
    // 5 s and 250000000 ns give 5250. The seconds are widened before multiplying so the product
    // cannot overflow a 32-bit time type.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    using namespace std::chrono;
    // Fallback when the boot-time clock cannot be read; on Linux this one stands still during a
    // sleep.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void LoginController::setClock(std::function<qint64()> msNow)
{
    // An empty function brings back continuousMs(). Swap clocks only between counts:
    // m_countStartedAt was read from the old one and means nothing on the new.
    m_clock = std::move(msNow);
}

void LoginController::startCountdown()
{
    if (m_phoneResendIn <= 0)
        return;
    // Start value and start time belong together, as tick() derives the rest from both. A repeated
    // start() restarts the timer for the new count.
    m_countFrom = m_phoneResendIn;
    m_countStartedAt = m_clock ? m_clock() : continuousMs();
    m_countdown->start();
}

void LoginController::tick()
{
    if (m_stage != Stage::PhoneCode || m_phoneResendIn <= 0) {
        // Leaving the stage stops the count where it is.
        m_countdown->stop();
        Q_EMIT changed();
        return;
    }
    // Seconds that passed on the clock (late or merged timer ticks do not
    // slow the count down).
    const qint64 now = m_clock ? m_clock() : continuousMs();
    // Whole seconds, rounded down: from 60, 2999 ms leave 58. After a sleep of 600 s the result is
    // clamped to 0, and a clock reading before the start counts as no time passed.
    const int passed = int(std::max<qint64>(0, now - m_countStartedAt) / 1000);
    const int left = std::max(0, m_countFrom - passed);
    // Ticks within the same second emit nothing, which matters when the interval is shortened.
    if (left == m_phoneResendIn)
        return;
    m_phoneResendIn = left;
    if (m_phoneResendIn <= 0)
        m_countdown->stop();
    Q_EMIT changed();
}

// ---- e-mail code ---------------------------------------------------------------------------

void LoginController::verifyEmailCode()
{
    if (!m_auth || m_emailCode.size() != 6)
        return;
    // m_verifying is shared with verifyPhoneCode(), so an e-mail and an SMS verification cannot
    // overlap either.
    if (m_verifying || m_auth->isWorking())
        return;
    m_verifying = true;
    [](QPointer<LoginController> self, QPointer<AuthService> auth, QString email, QString code) -> QCoro::Task<> {
        const bool ok = co_await auth->verifyEmailCode(email, code);
        if (!self)
            co_return;
        self->m_verifying = false;
        // Success does not move the stage: the new session makes the gate replace the screen.
        if (ok) {
            self->m_emailCode.clear();
            self->m_resendNotice.clear();
        }
        Q_EMIT self->changed();
    }(this, m_auth, codeEmail(), m_emailCode);
}

void LoginController::resendEmailCode()
{
    if (!m_auth)
        return;
    m_resendNotice.clear();
    [](QPointer<LoginController> self, QPointer<AuthService> auth, QString email) -> QCoro::Task<> {
        // The stage alone would not be enough below: the user may have gone back and reached the
        // code stage again for another address.
        const bool sent = co_await auth->sendEmailCode(email);
        // An answer for a code stage the user has left tells nothing there.
        if (!self || !sent || self->m_stage != Stage::Code || self->codeEmail() != email)
            co_return;
        self->m_resendNotice = L("验证码已重新发送。");
        Q_EMIT self->changed();
    }(this, m_auth, codeEmail());
}

} // namespace auth

#include "moc_LoginController.cpp"
