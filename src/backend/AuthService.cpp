#include "backend/AuthService.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "foundation/Settings.h"

#include <QUrlQuery>

using namespace backend::client;
using namespace foundation;

namespace backend {

// Runs an account operation in the operation frame: isWorking while it runs
// (counted, so overlapping operations do not end each other's state) and
// errorMessage cleared at the start.
class AuthOperation
{
public:
    explicit AuthOperation(AuthService *s) : m_service(s) { s->beginOperation(); }
    ~AuthOperation() { end(); }
    void end()
    {
        if (m_service && !m_ended)
            m_service->endOperation();
        m_ended = true;
    }
    AuthOperation(const AuthOperation &) = delete;
    AuthOperation &operator=(const AuthOperation &) = delete;

private:
    QPointer<AuthService> m_service;
    bool m_ended = false;
};

namespace {

// Only ASCII 0-9 reach the backend (full-width digits of a Chinese input
// method become their ASCII digit).
QString digitsOf(const QString &s)
{
    return text::asciiDigits(s);
}

bool containsAny(const QString &d, std::initializer_list<const char *> needles)
{
    for (const char *n : needles)
        if (d.contains(QLatin1String(n)))
            return true;
    return false;
}

QString uuidLower(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toLower(); }

} // namespace

AuthService::AuthService(BackendClient *client, QObject *parent)
    : QObject(parent), m_client(client ? client : BackendClient::instance())
{
    startUp();
}

AuthService::~AuthService()
{
    if (m_stream)
        m_stream->close();
}

// ------------------------------------------------------------------ state

void AuthService::setSession(const std::optional<BackendSession> &session)
{
    if (session == m_session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

void AuthService::setLoading(bool value)
{
    if (value == m_isLoading)
        return;
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void AuthService::setErrorMessage(const std::optional<QString> &message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void AuthService::setJustAuthenticated(bool value)
{
    if (value == m_justAuthenticated)
        return;
    m_justAuthenticated = value;
    Q_EMIT justAuthenticatedChanged();
}

void AuthService::setRecoveryFlagOnly(bool value)
{
    if (value == m_isPasswordRecovery)
        return;
    m_isPasswordRecovery = value;
    Q_EMIT isPasswordRecoveryChanged();
}

void AuthService::setPasswordRecovery(bool value)
{
    setRecoveryFlagOnly(value);
    Settings::instance().setBool(QString::fromLatin1(recoveryFlagKey), value);
}

void AuthService::beginOperation()
{
    if (++m_workingCount == 1)
        Q_EMIT isWorkingChanged();
    setErrorMessage(std::nullopt);
}

void AuthService::endOperation()
{
    if (m_workingCount == 0)
        return;
    if (--m_workingCount == 0)
        Q_EMIT isWorkingChanged();
}

std::optional<QString> AuthService::currentPhone() const
{
    if (!m_session || !m_session->user.phone)
        return std::nullopt;
    const QString t = text::trimWhitespaceAndNewlines(*m_session->user.phone);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

std::optional<QString> AuthService::verifiedPhone() const
{
    if (!m_session || !m_session->user.phoneConfirmedAt)
        return std::nullopt;
    return currentPhone();
}

bool AuthService::hasVerifiedEmail() const
{
    if (!m_session || !m_session->user.emailConfirmedAt || !m_session->user.identities)
        return false;
    for (const BackendIdentity &i : *m_session->user.identities)
        if (i.provider == QLatin1String("email"))
            return true;
    return false;
}

std::optional<QString> AuthService::displayName() const
{
    if (!m_session)
        return std::nullopt;
    const QJsonValue v = m_session->user.userMetadata.value(QLatin1String("display_name"));
    if (!v.isString())
        return std::nullopt;
    const QString t = text::trimWhitespaceAndNewlines(v.toString());
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// -------------------------------------------------------------- lifecycle

QCoro::Task<> AuthService::startUp()
{
    QPointer<AuthService> self(this);
    auto &settings = Settings::instance();
    const QString key = QString::fromLatin1(recoveryFlagKey);
    if (settings.boolean(key)) {
        // A recovery was interrupted: its session must not survive as an
        // ordinary sign-in.
        settings.setBool(key, false);
        try {
            co_await m_client->auth()->signOut(SignOutScope::Local);
        } catch (const BackendError &) {
        }
        if (!self)
            co_return;
    }
    m_stream = m_client->auth()->sessionStream();
    auto stream = m_stream;
    while (true) {
        const auto change = co_await stream->next();
        if (!change || !self)
            co_return;
        setSession(change->session);
        if (change->event == AuthEvent::PasswordRecovery)
            setPasswordRecovery(true);
        setLoading(false);
    }
}

bool AuthService::isRecoveryLink(const QUrl &url) const
{
    if (url.scheme() != m_recoveryRedirect.scheme() || url.host() != QLatin1String("reset-password"))
        return false;
    QUrlQuery params(url.fragment(QUrl::FullyEncoded));
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    for (const auto &[k, v] : query.queryItems(QUrl::FullyEncoded))
        if (!params.hasQueryItem(k))
            params.addQueryItem(k, v);
    return params.queryItemValue(QStringLiteral("type")) == QLatin1String("recovery")
        && !params.queryItemValue(QStringLiteral("access_token")).isEmpty()
        && !params.queryItemValue(QStringLiteral("refresh_token")).isEmpty();
}

QCoro::Task<> AuthService::handleOpenUrl(QUrl url)
{
    // Only a recovery link with its session is turned into a session; any
    // other link (another host, a crafted sign-in link) is ignored.
    if (!isRecoveryLink(url))
        co_return;
    setPasswordRecovery(true);
    try {
        co_await m_client->auth()->sessionFromUrl(url);
    } catch (const BackendError &) {
        // The recovery state stays; setNewPassword reports the invalid link.
    }
}

QCoro::Task<bool> AuthService::setNewPassword(QString password)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    if (!m_session) {
        setErrorMessage(L("重置链接已失效或已被使用，请回到登录页重新发送重置邮件后再试。"));
        co_return false;
    }
    std::optional<BackendError> failure;
    try {
        UserAttributes a;
        a.password = password;
        co_await m_client->auth()->updateUser(a);
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return false;
    }
    setPasswordRecovery(false);
    co_return true;
}

QCoro::Task<> AuthService::signOut()
{
    QPointer<AuthService> self(this);
    try {
        co_await m_client->auth()->signOut(SignOutScope::Local);
    } catch (const BackendError &) {
        // The client has dropped the local session anyway.
    }
    if (!self)
        co_return;
    Q_EMIT signedOut();
}

// ---------------------------------------------------------- sign-in, codes

QCoro::Task<> AuthService::signInWithPassword(QString email, QString password)
{
    QPointer<AuthService> self(this);
    {
        AuthOperation op(this);
        std::optional<BackendError> failure;
        try {
            co_await m_client->auth()->signInWithPassword(email, password);
        } catch (const BackendError &e) {
            failure = e;
        }
        if (!self)
            co_return;
        if (failure)
            setErrorMessage(friendlyMessage(*failure));
    }
    if (!m_errorMessage)
        setJustAuthenticated(true);
}

QCoro::Task<std::optional<QString>> AuthService::emailSignupStatus(QString email)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    std::optional<BackendError> failure;
    QJsonValue result;
    try {
        const QJsonObject params{{QStringLiteral("p_email"), email}};
        result = co_await m_client->rest()->rpc(QStringLiteral("email_signup_status"), params);
        if (!result.isString())
            throw BackendError::decode(QStringLiteral("email_signup_status did not answer a string"));
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return std::nullopt;
    }
    co_return result.toString();
}

QCoro::Task<bool> AuthService::sendEmailCode(QString email)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    std::optional<BackendError> failure;
    try {
        co_await m_client->auth()->signInWithOtpEmail(email, true);
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AuthService::verifyEmailCode(QString email, QString code)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    std::optional<BackendError> failure;
    try {
        co_await m_client->auth()->verifyOtpEmail(email, code, OtpType::Email);
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return false;
    }
    setJustAuthenticated(true);
    co_return true;
}

QCoro::Task<bool> AuthService::sendPhoneCode(QString phone)
{
    QPointer<AuthService> self(this);
    {
        AuthOperation op(this);
        std::optional<BackendError> failure;
        try {
            co_await m_client->auth()->signInWithOtpPhone(phone, QStringLiteral("sms"), true);
        } catch (const BackendError &e) {
            failure = e;
        }
        if (!self)
            co_return false;
        if (failure)
            setErrorMessage(friendlyMessage(*failure));
    }
    co_return !m_errorMessage.has_value();
}

QCoro::Task<bool> AuthService::verifyPhoneCode(QString phone, QString code)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    std::optional<BackendError> failure;
    VerifyOtpResult result;
    try {
        result = co_await m_client->auth()->verifyOtpPhone(phone, code, OtpType::Sms);
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return false;
    }
    if (result.user)
        co_await ensurePhoneDisplayName(phone, result.user->id);
    if (!self)
        co_return false;
    setJustAuthenticated(true);
    co_return true;
}

// --------------------------------------------------------- account changes

QCoro::Task<bool> AuthService::completeProfile(QString displayName, QString password)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    const QString name = text::trimWhitespaceAndNewlines(displayName);
    std::optional<BackendError> failure;
    try {
        UserAttributes a;
        a.password = password;
        if (!name.isEmpty())
            a.data = QJsonObject{{QStringLiteral("display_name"), name}};
        co_await m_client->auth()->updateUser(a);
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return false;
    }
    if (!name.isEmpty() && m_session) {
        try {
            const QJsonObject values{{QStringLiteral("display_name"), name}};
            const auto query = m_client->from(QStringLiteral("profiles"))
                                   .update(values)
                                   .eq(QStringLiteral("id"), uuidLower(m_session->user.id));
            co_await query.execute();
        } catch (const BackendError &) {
            // Best effort: the metadata already holds the name.
        }
    }
    co_return true;
}

QCoro::Task<> AuthService::sendPasswordReset(QString email)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    std::optional<BackendError> failure;
    try {
        co_await m_client->auth()->resetPasswordForEmail(email, m_recoveryRedirect);
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return;
    if (failure)
        setErrorMessage(friendlyMessage(*failure));
}

QCoro::Task<bool> AuthService::changeEmail(QString newEmail)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    if (!m_session) {
        setErrorMessage(L("请先登录后再修改邮箱。"));
        co_return false;
    }
    const QString address = text::trimWhitespaceAndNewlines(newEmail).toLower();
    const QStringList pieces = address.split(u'@', Qt::SkipEmptyParts);
    if (!address.contains(u'@') || pieces.isEmpty() || !pieces.last().contains(u'.')) {
        setErrorMessage(L("邮箱格式不正确。"));
        co_return false;
    }
    if (m_session->user.email && m_session->user.email->toLower() == address) {
        setErrorMessage(L("新邮箱不能与当前邮箱相同。"));
        co_return false;
    }
    std::optional<BackendError> failure;
    try {
        UserAttributes a;
        a.email = address;
        co_await m_client->auth()->updateUser(a);
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(emailChangeMessage(*failure));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AuthService::bindPhone(QString phone)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    if (!m_session) {
        setErrorMessage(L("请先登录后再绑定手机号。"));
        co_return false;
    }
    std::optional<BackendError> failure;
    try {
        UserAttributes a;
        a.phone = phone;
        co_await m_client->auth()->updateUser(a);
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(phoneBindingMessage(*failure));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AuthService::confirmPhoneBinding(QString phone, QString code)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    std::optional<BackendError> failure;
    std::optional<BackendSession> refreshed;
    try {
        co_await m_client->auth()->verifyOtpPhone(phone, code, OtpType::PhoneChange);
        refreshed = co_await m_client->auth()->refreshSession();
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return false;
    }
    setSession(refreshed);
    co_return true;
}

QCoro::Task<bool> AuthService::resendPhoneBindingCode(QString phone)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    std::optional<BackendError> failure;
    try {
        co_await m_client->auth()->resendPhone(phone, OtpType::PhoneChange);
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AuthService::unbindPhone()
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    if (!hasVerifiedEmail()) {
        setErrorMessage(L("请先保留一个已验证邮箱，才能解除手机号绑定。"));
        co_return false;
    }
    std::optional<BackendError> failure;
    QList<BackendIdentity> identities;
    try {
        identities = co_await m_client->auth()->userIdentities();
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return false;
    }
    const auto hasProvider = [&](const char *p) {
        return std::any_of(identities.cbegin(), identities.cend(),
                           [p](const BackendIdentity &i) { return i.provider == QLatin1String(p); });
    };
    if (!hasProvider("email") || !hasProvider("phone")) {
        setErrorMessage(L("当前账号没有可解除的手机号身份。"));
        co_return false;
    }
    const BackendIdentity phoneIdentity = *std::find_if(
        identities.cbegin(), identities.cend(),
        [](const BackendIdentity &i) { return i.provider == QLatin1String("phone"); });
    std::optional<BackendSession> refreshed;
    try {
        co_await m_client->auth()->unlinkIdentity(phoneIdentity);
        refreshed = co_await m_client->auth()->refreshSession();
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return false;
    }
    setSession(refreshed);
    co_return true;
}

QCoro::Task<> AuthService::refreshSession()
{
    if (!m_session)
        co_return;
    QPointer<AuthService> self(this);
    std::optional<BackendSession> refreshed;
    try {
        refreshed = co_await m_client->auth()->refreshSession();
    } catch (const BackendError &) {
        co_return;
    }
    if (self && refreshed)
        setSession(refreshed);
}

QCoro::Task<bool> AuthService::changePassword(QString current, QString newPassword)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    if (!m_session || !m_session->user.email || m_session->user.email->isEmpty()) {
        setErrorMessage(L("请先登录后再修改密码。"));
        co_return false;
    }
    const QString email = *m_session->user.email;
    std::optional<BackendError> failure;
    try {
        co_await m_client->auth()->signInWithPassword(email, current);
        UserAttributes a;
        a.password = newPassword;
        co_await m_client->auth()->updateUser(a);
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        // The backend's own message, not a mapped text.
        setErrorMessage(failure->message().isEmpty() ? failure->description() : failure->message());
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AuthService::deleteAccount()
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    if (!m_session) {
        setErrorMessage(L("请先登录后再注销账号。"));
        co_return false;
    }
    std::optional<BackendError> failure;
    try {
        co_await m_client->rest()->rpc(QStringLiteral("delete_my_account"));
    } catch (const BackendError &e) {
        failure = e;
    }
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(friendlyMessage(*failure));
        co_return false;
    }
    try {
        co_await m_client->auth()->signOut(SignOutScope::Local);
    } catch (const BackendError &) {
        // The local session is gone whatever the server answered.
    }
    if (!self)
        co_return false;
    // The account's data is gone: nothing of it may stay on this machine.
    Q_EMIT signedOut();
    co_return true;
}

// ------------------------------------------------------------- error texts

QString AuthService::friendlyMessage(const BackendError &error)
{
    switch (error.kind()) {
    case BackendError::Kind::NotConnected:
        return L("网络好像断开了，请检查后重试。");
    case BackendError::Kind::TimedOut:
        return L("连接超时，请稍后重试。");
    case BackendError::Kind::Network:
        return L("网络异常，请稍后重试。");
    default:
        break;
    }
    const QString d = error.description().toLower();
    if (containsAny(d, {"invalid login credentials", "invalid_grant"}))
        return L("邮箱或密码不正确。");
    if (containsAny(d, {"already registered", "already been registered", "user_already_exists"}))
        return L("该邮箱已注册，去登录吧。");
    if (containsAny(d, {"email not confirmed", "not confirmed"}))
        return L("邮箱尚未验证，请先查收验证邮件。");
    if (containsAny(d, {"different from the old password", "should be different", "same_password"}))
        return L("新密码不能与旧密码相同。");
    if (d.contains(QLatin1String("password")) && d.contains(QLatin1String("at least")))
        return L("密码至少 6 位。");
    // "rate_limit" also catches the send-frequency codes
    // (over_email_send_rate_limit, over_sms_send_rate_limit).
    if (containsAny(d, {"rate limit", "too many", "rate_limit"}))
        return L("操作太频繁了，请稍后再试。");
    if (containsAny(d, {"unable to validate email", "invalid email"}))
        return L("邮箱格式不正确。");
    if (d.contains(QLatin1String("otp"))
        || (d.contains(QLatin1String("token"))
            && (d.contains(QLatin1String("expired")) || d.contains(QLatin1String("invalid")))))
        return L("验证码错误或已过期，请重新获取。");
    if (containsAny(d, {"sms", "phone"}) || d.contains(QStringLiteral("短信")))
        return L("短信发送失败，请稍后重试。");
    return L("操作失败，请稍后重试。");
}

bool AuthService::isAlreadyRegistered(const BackendError &error)
{
    return containsAny(error.description().toLower(),
                       {"already registered", "already been registered", "user_already_exists",
                        "identity_already_exists"});
}

QString AuthService::emailChangeMessage(const BackendError &error)
{
    if (isAlreadyRegistered(error))
        return L("该邮箱已被其他账号使用，请更换邮箱。");
    const QString d = error.description().toLower();
    if (containsAny(d, {"invalid payload sent to hook", "unexpected_failure"}))
        return L("确认邮件发送服务暂时异常，请稍后重试。");
    return friendlyMessage(error);
}

QString AuthService::phoneBindingMessage(const BackendError &error)
{
    if (isAlreadyRegistered(error))
        return L("该手机号已绑定其他账号，请更换手机号，或退出后用该手机号登录。");
    const QString d = error.description().toLower();
    if (d.contains(QStringLiteral("获取验证码次数")) || d.contains(QStringLiteral("验证码发送太频繁")))
        return error.message().isEmpty() ? error.description() : error.message();
    if (containsAny(d, {"invalid payload sent to hook", "unexpected_failure"}))
        return L("验证码发送服务暂时异常，请稍后重试。");
    return friendlyMessage(error);
}

// ----------------------------------------------------------- phone numbers

std::optional<QString> AuthService::normalizedPhone(const QString &typed)
{
    const QString t = text::trimWhitespace(typed);
    const QString digits = digitsOf(t);
    if (t.startsWith(u'+')) {
        if (digits.isEmpty())
            return std::nullopt;
        return u'+' + digits;
    }
    if (digits.size() == 11 && digits.startsWith(u'1'))
        return QStringLiteral("+86") + digits;
    return std::nullopt;
}

std::optional<QString> AuthService::mainlandDigits(const QString &text)
{
    const QString digits = digitsOf(text);
    if (digits.size() == 13 && digits.startsWith(QLatin1String("86")))
        return digits.right(11);
    // A number written with "+" names its country: "+1 555 123 4567" has 11
    // digits beginning with 1 but is not a mainland number.
    if (text::trimWhitespaceAndNewlines(text).startsWith(u'+'))
        return std::nullopt;
    if (digits.size() == 11 && digits.startsWith(u'1'))
        return digits;
    return std::nullopt;
}

std::optional<QString> AuthService::displayPhone(const QString &text)
{
    const auto m = mainlandDigits(text);
    if (!m)
        return std::nullopt;
    return QStringLiteral("+86 ") + m->left(3) + u' ' + m->mid(3, 4) + u' ' + m->mid(7, 4);
}

QCoro::Task<> AuthService::ensurePhoneDisplayName(QString phone, QUuid userId)
{
    QPointer<AuthService> self(this);
    const QString id = uuidLower(userId);
    QString current;
    try {
        const auto query = m_client->from(QStringLiteral("profiles"))
                               .select(QStringLiteral("display_name"))
                               .eq(QStringLiteral("id"), id)
                               .limit(1);
        const QJsonValue rows = co_await query.execute();
        const QJsonArray list = rows.toArray();
        if (!list.isEmpty()) {
            const QJsonValue name = list.first().toObject().value(QLatin1String("display_name"));
            if (name.isString())
                current = text::trimWhitespaceAndNewlines(name.toString());
        }
    } catch (const BackendError &) {
    }
    if (!self)
        co_return;
    if (!current.isEmpty() && current != displayPhone(phone).value_or(QString()))
        co_return;  // the user chose a name already
    const QString name = mainlandDigits(phone).value_or(phone);
    try {
        const QJsonObject values{{QStringLiteral("display_name"), name}};
        const auto update = m_client->from(QStringLiteral("profiles")).update(values).eq(QStringLiteral("id"), id);
        co_await update.execute();
    } catch (const BackendError &) {
    }
    if (!self)
        co_return;
    try {
        UserAttributes a;
        a.data = QJsonObject{{QStringLiteral("display_name"), name}};
        co_await m_client->auth()->updateUser(a);
    } catch (const BackendError &) {
    }
}

} // namespace backend
