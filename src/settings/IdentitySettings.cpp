/*
 * Builds the two sign-in method rows from a snapshot of the account and drives the e-mail and
 * phone sheets as state that a view reads again on changed(). Requests go to the shared
 * AuthService, whose busy flag, error and session changes reach both controllers through
 * followAccount(). A request coroutine checks its preconditions, awaits the service and touches
 * members afterwards only if the controller still exists and the call succeeded. A failure
 * therefore leaves the stage as it was, and errorText() reads its wording from the service.
 * Success in the phone flow either moves on to the code stage or reports the result and then
 * closes.
 */
#include "settings/IdentitySettings.h"

#include "auth/AuthTexts.h"
#include "backend/AuthService.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <QTimer>

using foundation::L;
using foundation::Lf;

namespace settings {

// Filters first and cuts second, so separators use up none of the limit: "12-34 567" with limit 6
// becomes "1234567" and then "123456". Cutting first would leave only "1234".
QString identityDigits(const QString &typed, int limit)
{
    return foundation::text::asciiDigits(typed).left(limit);
}

// ---------------------------------------------------------------- the group

SignInMethodsState SignInMethodsState::of(const backend::AuthService *auth)
{
    SignInMethodsState s;
    // Without a service the defaults stand: no address, no phone, not signed in.
    if (!auth)
        return s;
    if (const auto &session = auth->session()) {
        // An account without an address (signed up by phone) comes back from
        // the backend with an empty one: it has none to show or to change.
        if (session->user.email && !session->user.email->isEmpty())
            s.email = session->user.email;
        s.emailConfirmed = session->user.emailConfirmedAt.has_value();
    }
    s.verifiedPhone = auth->verifiedPhone();
    s.signedIn = auth->isSignedIn();
    s.hasVerifiedEmail = auth->hasVerifiedEmail();
    return s;
}

// The presence of an address decides the value and the button label, its confirmation decides the
// seal: an address still unconfirmed is shown with "管理" but without the seal.
SignInMethodRow emailMethodRow(const SignInMethodsState &state)
{
    SignInMethodRow row;
    row.title = L("邮箱");
    row.value = state.email ? *state.email : L("未绑定邮箱");
    row.verified = state.emailConfirmed;
    row.buttonLabel = state.email ? L("管理") : L("绑定");
    row.buttonEnabled = state.signedIn;
    if (!state.signedIn)
        row.hint = L("先绑定并验证邮箱后可管理");
    else
        row.hint = state.emailConfirmed ? L("可管理") : L("可绑定");
    return row;
}

SignInMethodRow phoneMethodRow(const SignInMethodsState &state)
{
    // A number for which mainlandDigits() gives nothing counts as not bound in the whole row,
    // because everything below tests digits and not verifiedPhone.
    const std::optional<QString> digits =
        state.verifiedPhone ? backend::AuthService::mainlandDigits(*state.verifiedPhone) : std::nullopt;
    SignInMethodRow row;
    row.title = L("手机号");
    // "+86" is shown as it is; two spaces before the words.
    row.value = digits ? QStringLiteral("+86 ") + *digits : QStringLiteral("+86  ") + L("未绑定手机号");
    row.verified = digits.has_value();
    if (digits && !state.hasVerifiedEmail)
        row.note = L("先绑定并验证邮箱后，才可更换或解除手机号。");
    row.buttonLabel = digits ? L("管理") : L("绑定");
    // Three cases: no number, binding is open; a number and a verified e-mail, managing is open; a
    // number alone, the button is off and the note above says why.
    row.buttonEnabled = !digits || state.hasVerifiedEmail;
    if (!row.buttonEnabled)
        row.hint = L("先绑定并验证邮箱后可管理");
    else
        row.hint = digits ? L("可管理") : L("可绑定");
    return row;
}

std::optional<QString> accountErrorText(const backend::AuthService *auth)
{
    if (!auth || !auth->error())
        return std::nullopt;
    // The name before "::" is looked up among namespaces and types only, so the parameter auth
    // does not hide the namespace auth.
    return auth::errorText(*auth->error());
}

namespace {

// What both sheets follow of the account service: busy flag, failure, session.
void followAccount(QObject *sheet, backend::AuthService *auth, const std::function<void()> &changed)
{
    if (!auth)
        return;
    // The sheet is the context object of the connections, so they end with it and the captured
    // controller is not called after its destruction.
    QObject::connect(auth, &backend::AuthService::isWorkingChanged, sheet, changed);
    QObject::connect(auth, &backend::AuthService::errorChanged, sheet, changed);
    QObject::connect(auth, &backend::AuthService::sessionChanged, sheet, changed);
}

void clearAccountError(backend::AuthService *auth)
{
    // clearError() notifies only when a text was there.
    if (auth && auth->error())
        auth->clearError();
}

} // namespace

// ---------------------------------------------------------------- e-mail

EmailIdentityController::EmailIdentityController(backend::AuthService *auth, std::optional<QString> currentEmail,
                                                 std::function<void(std::function<QString()>)> onResult,
                                                 std::function<void()> onClose, QObject *parent)
    : QObject(parent), m_auth(auth), m_current(std::move(currentEmail)), m_onResult(std::move(onResult)),
      m_onClose(std::move(onClose))
{
    followAccount(this, auth, [this] { Q_EMIT changed(); });
}

// Text equal to the stored one is no edit and leaves the failure text alone. The new text is
// stored before the error is cleared, since clearing can lead to a second changed() whose
// listeners must already read it.
void EmailIdentityController::setNewEmail(const QString &text)
{
    if (m_newEmail == text)
        return;
    m_newEmail = text;
    Q_EMIT changed();
    clearAccountError(m_auth);
}

bool EmailIdentityController::isWorking() const
{
    return m_auth && m_auth->isWorking();
}

bool EmailIdentityController::canSend() const
{
    const QString candidate = foundation::text::trimWhitespaceAndNewlines(m_newEmail).toLower();
    const qsizetype at = candidate.lastIndexOf(u'@');
    if (at < 0 || !candidate.mid(at + 1).contains(u'.'))
        return false;
    if (m_current && candidate == m_current->toLower())
        return false;
    return !isWorking();
}

std::optional<QString> EmailIdentityController::errorText() const
{
    return accountErrorText(m_auth);
}

QString EmailIdentityController::title() const
{
    if (m_sent)
        return L("确认邮件已发送");
    return isChangeMode() ? L("修改邮箱") : L("绑定邮箱");
}

QString EmailIdentityController::subtitle() const
{
    if (m_sent)
        return {};
    return isChangeMode() ? L("确认完成前仍可使用当前邮箱登录") : L("验证后可使用邮箱登录");
}

QString EmailIdentityController::sentMessage() const
{
    if (isChangeMode())
        return L("请检查新邮箱；如果当前邮箱也收到安全确认邮件，请一并完成。确认前账号仍使用原邮箱。");
    return Lf("请前往 %@ 完成确认。确认后即可使用该邮箱登录。", m_sent.value_or(QString()));
}

void EmailIdentityController::setFieldFocus(bool on)
{
    m_fieldFocus = on;
    Q_EMIT fieldFocusRequested(on);
}

void EmailIdentityController::shown()
{
    clearAccountError(m_auth);
    // m_sent is not reset once set, so a sheet shown again after its mail went out asks for no
    // field focus.
    setFieldFocus(!m_sent);
    Q_EMIT changed();
}

void EmailIdentityController::hidden()
{
    clearAccountError(m_auth);
}

QCoro::Task<> EmailIdentityController::send()
{
    if (!canSend() || !m_auth)
        co_return;
    setFieldFocus(false);
    QPointer<EmailIdentityController> self(this);
    // Normalised exactly as in canSend(), so the address that was checked is the one that is sent.
    const QString candidate = foundation::text::trimWhitespaceAndNewlines(m_newEmail).toLower();
    const bool ok = co_await m_auth->changeEmail(candidate);
    if (!self || !ok)
        co_return;
    // The address the mail went to: the field stays editable while the
    // request runs, and what is typed meanwhile was sent nowhere.
    m_sent = candidate;
    Q_EMIT changed();
}

// The result is reported before closing, because the close callback may end this controller. The
// wording captures nothing and can be called after that.
void EmailIdentityController::finish()
{
    if (m_onResult)
        m_onResult([] { return L("确认邮件已发送。"); });
    close();
}

void EmailIdentityController::close()
{
    if (m_onClose) {
        // Called through a copy: if the callback destroys the controller, m_onClose goes with it
        // while the function is still running.
        const auto close = m_onClose;
        close();
    }
}

// ---------------------------------------------------------------- phone

PhoneIdentityController::PhoneIdentityController(backend::AuthService *auth, std::optional<QString> currentPhone,
                                                 std::function<void(std::function<QString()>)> onResult,
                                                 std::function<void()> onClose, QObject *parent)
    : QObject(parent), m_auth(auth), m_current(std::move(currentPhone)), m_onResult(std::move(onResult)),
      m_onClose(std::move(onClose)), m_stage(m_current ? Stage::Manage : Stage::Enter), m_tick(new QTimer(this))
{
    // One step per start: the timeout counts down and scheduleTick() starts the next step only
    // while seconds remain, so the timer does not run on at zero.
    m_tick->setSingleShot(true);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, [this] {
        if (m_stage != Stage::Otp || m_secondsLeft <= 0)
            return;
        --m_secondsLeft;
        Q_EMIT changed();
        scheduleTick();
    });
    followAccount(this, auth, [this] { Q_EMIT changed(); });
}

QString PhoneIdentityController::stageName(Stage stage)
{
    switch (stage) {
    case Stage::Manage: return QStringLiteral("manage");
    case Stage::Enter: return QStringLiteral("enter");
    case Stage::Otp: return QStringLiteral("otp");
    case Stage::Unlink: return QStringLiteral("unlink");
    }
    return {};
}

void PhoneIdentityController::setTickInterval(int ms)
{
    m_tick->setInterval(ms);
}

void PhoneIdentityController::clearErrors()
{
    m_ownError.reset();
    clearAccountError(m_auth);
}

// An unchanged number still emits changed() when the sheet's own error was showing, or that text
// would stay on screen. The service's error announces its own removal.
void PhoneIdentityController::setPhone(const QString &typed)
{
    const QString digits = identityDigits(typed, phoneLength);
    const bool hadOwn = m_ownError.has_value();
    m_ownError.reset();
    if (digits != m_phone || hadOwn) {
        m_phone = digits;
        Q_EMIT changed();
    }
    clearAccountError(m_auth);
}

// Typing also ends the resend notice, so changed() is emitted for the notice alone even when the
// filtered digits are the same as before.
void PhoneIdentityController::setCode(const QString &typed)
{
    const QString digits = identityDigits(typed, codeLength);
    const bool hadNotice = m_resendNotice.has_value();
    m_resendNotice.reset();
    if (digits != m_code || hadNotice) {
        m_code = digits;
        Q_EMIT changed();
    }
    clearErrors();
}

bool PhoneIdentityController::isWorking() const
{
    return m_auth && m_auth->isWorking();
}

// Ready means exactly 11 digits with a leading 1: ten digits, or eleven starting with 2, keep the
// button off.
bool PhoneIdentityController::canSendCode() const
{
    return m_phone.size() == phoneLength && m_phone.startsWith(u'1') && !isWorking();
}

// m_pending is part of the test because verifyCode() dereferences it; it is set once a code was
// sent successfully.
bool PhoneIdentityController::canVerify() const
{
    return m_code.size() == codeLength && m_pending && !isWorking();
}

bool PhoneIdentityController::canResend() const
{
    return m_stage == Stage::Otp && m_secondsLeft <= 0 && m_pending && !isWorking();
}

// The sheet's own error comes first; the service's failure shows only when there is none.
std::optional<QString> PhoneIdentityController::errorText() const
{
    if (m_ownError)
        return m_ownError;
    return accountErrorText(m_auth);
}

QString PhoneIdentityController::title() const
{
    switch (m_stage) {
    case Stage::Manage: return L("管理手机号");
    case Stage::Enter: return m_current ? L("更换手机号") : L("绑定手机号");
    case Stage::Otp: return L("验证手机号");
    case Stage::Unlink: return L("解除手机号绑定？");
    }
    return {};
}

QString PhoneIdentityController::subtitle() const
{
    switch (m_stage) {
    case Stage::Manage: {
        const auto digits = m_current ? backend::AuthService::mainlandDigits(*m_current) : std::nullopt;
        return digits ? QStringLiteral("+86 ") + *digits : QString();
    }
    case Stage::Enter: return L("验证码将发送到新的中国大陆手机号");
    case Stage::Otp: {
        // If displayPhone() has no form for the number, it is shown as it was sent.
        std::optional<QString> shown = m_pending ? backend::AuthService::displayPhone(*m_pending) : std::nullopt;
        if (!shown)
            shown = m_pending;
        return Lf("验证码已发送至 %@", shown.value_or(QString()));
    }
    case Stage::Unlink: return {};
    }
    return {};
}

QString PhoneIdentityController::resendLabel() const
{
    if (m_secondsLeft <= 0)
        return L("重新发送验证码");
    return Lf("%lld 秒后可重新发送", qlonglong(m_secondsLeft));
}

// With 2 seconds left the timer runs, the step makes it 1 and starts it again, the next makes it 0
// and no further start follows; canResend() then opens. Outside the code stage this only stops the
// timer.
void PhoneIdentityController::scheduleTick()
{
    // One pending step at most: a new stage or count restarts it.
    m_tick->stop();
    if (m_stage == Stage::Otp && m_secondsLeft > 0)
        m_tick->start();
}

// Every stage change goes through here. Errors belong to the stage that caused them and are
// cleared only on a real change. Values the new stage shows must be set before the call, as
// changed() is emitted inside; the focus is asked for last, when listeners have seen the new
// stage.
void PhoneIdentityController::setStage(Stage stage)
{
    const bool changedStage = m_stage != stage;
    if (changedStage) {
        m_stage = stage;
        clearErrors();
    }
    scheduleTick();
    Q_EMIT changed();
    if (changedStage && (stage == Stage::Enter || stage == Stage::Otp))
        setFieldFocus(true);
}

void PhoneIdentityController::setFieldFocus(bool on)
{
    m_fieldFocus = on;
    Q_EMIT fieldFocusRequested(on);
}

void PhoneIdentityController::shown()
{
    clearErrors();
    scheduleTick();
    Q_EMIT changed();
    if (m_stage == Stage::Enter || m_stage == Stage::Otp)
        setFieldFocus(true);
}

// Stops the steps but keeps m_secondsLeft: a sheet hidden at 40 goes on from 40 when shown()
// schedules again.
void PhoneIdentityController::hidden()
{
    m_tick->stop();
    clearErrors();
}

void PhoneIdentityController::startChange()
{
    if (m_stage != Stage::Manage || isWorking())
        return;
    // A number left from an earlier attempt that was cancelled would otherwise still be in the
    // field.
    m_phone.clear();
    setStage(Stage::Enter);
}

void PhoneIdentityController::startUnlink()
{
    if (m_stage != Stage::Manage || isWorking())
        return;
    setStage(Stage::Unlink);
}

// Ignored while a request runs. Unlink goes back to manage, and so does enter when there is a
// current number; enter without one, and the other stages, close the sheet.
void PhoneIdentityController::cancel()
{
    if (isWorking())
        return;
    if (m_stage == Stage::Unlink || (m_stage == Stage::Enter && m_current))
        setStage(Stage::Manage);
    else
        close();
}

QCoro::Task<> PhoneIdentityController::sendCode()
{
    if (m_stage != Stage::Enter || !canSendCode() || !m_auth)
        co_return;
    const std::optional<QString> normalized = backend::AuthService::normalizedPhone(m_phone);
    if (!normalized)
        co_return;
    if (m_current) {
        const auto current = backend::AuthService::mainlandDigits(*m_current);
        // Both numbers are compared in their mainland form, so a prefix makes no difference. The
        // test of current matters: two empty results would otherwise compare equal and refuse the
        // number.
        if (current && current == backend::AuthService::mainlandDigits(*normalized)) {
            m_ownError = L("新手机号不能与当前手机号相同。");
            Q_EMIT changed(); // the focus stays where it is
            co_return;
        }
    }
    m_ownError.reset();
    Q_EMIT changed();
    setFieldFocus(false);
    QPointer<PhoneIdentityController> self(this);
    const bool ok = co_await m_auth->bindPhone(*normalized);
    if (!self || !ok)
        co_return;
    // Set before setStage(), which starts the countdown from m_secondsLeft and lets the view read
    // the new number, the empty code and the full 60 seconds.
    m_pending = normalized;
    m_code.clear();
    m_secondsLeft = resendSeconds;
    m_resendNotice.reset();
    setStage(Stage::Otp);
}

QCoro::Task<> PhoneIdentityController::verifyCode()
{
    if (m_stage != Stage::Otp || !canVerify() || !m_auth)
        co_return;
    setFieldFocus(false);
    QPointer<PhoneIdentityController> self(this);
    // Taken before the wait and captured by value, so the wording needs no controller when it is
    // called later.
    const bool changing = m_current.has_value();
    const bool ok = co_await m_auth->confirmPhoneBinding(*m_pending, m_code);
    if (!self || !ok)
        co_return;
    if (m_onResult)
        m_onResult([changing] { return changing ? L("手机号已更换。") : L("手机号已绑定。"); });
    close();
}

QCoro::Task<> PhoneIdentityController::resendCode()
{
    if (!canResend() || !m_auth)
        co_return;
    QPointer<PhoneIdentityController> self(this);
    const bool ok = co_await m_auth->resendPhoneBindingCode(*m_pending);
    if (!self || !ok)
        co_return;
    // Reached only on success: after a failed resend the typed code stays and the count is still
    // zero, so another try is open at once. The stage does not change, hence scheduleTick()
    // instead of setStage().
    m_code.clear();
    m_secondsLeft = resendSeconds;
    m_resendNotice = L("验证码已重新发送。");
    scheduleTick();
    Q_EMIT changed();
}

QCoro::Task<> PhoneIdentityController::unlinkPhone()
{
    if (m_stage != Stage::Unlink || isWorking() || !m_auth)
        co_return;
    QPointer<PhoneIdentityController> self(this);
    const bool ok = co_await m_auth->unbindPhone();
    if (!self || !ok)
        co_return;
    if (m_onResult)
        m_onResult([] { return L("手机号已解除绑定。"); });
    // m_current still holds the removed number, as it is set once at construction. The sheet
    // closes instead of going back to manage, which would show that number.
    close();
}

void PhoneIdentityController::close()
{
    // Stopped first, as the callback may destroy the controller and its timer.
    m_tick->stop();
    if (m_onClose) {
        const auto close = m_onClose;
        close();
    }
}

} // namespace settings

#include "moc_IdentitySettings.cpp"
