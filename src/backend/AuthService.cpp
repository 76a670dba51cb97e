#include "backend/AuthService.h"

#include "backend/Logging.h"
#include "backend/SyncStatus.h"
#include "backend/client/SessionStore.h"
#include "foundation/Text.h"
#include "foundation/Settings.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrlQuery>

using namespace backend::client;
using namespace foundation;

namespace backend {

// Runs an account operation in the operation frame: isWorking while it runs
// (counted, so overlapping operations do not end each other's state) and
// error() cleared at the start.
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

QString uuidLower(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toLower(); }

// Awaits a backend call; its failure, if any, as a value instead of an exception.
QCoro::Task<std::optional<BackendError>> failureOf(std::function<QCoro::Task<>()> call)
{
    std::optional<BackendError> failure;
    try {
        co_await call();
    } catch (const BackendError &e) {
        failure = e;
    }
    co_return failure;
}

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

void AuthService::setError(const std::optional<AuthError> &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void AuthService::fail(const BackendError &error, AuthError::Operation operation)
{
    setError(AuthError::fromBackend(error, operation));
}

void AuthService::fail(AuthError::Reason reason, AuthError::Operation operation)
{
    setError(AuthError::local(reason, operation));
}

QCoro::Task<bool> AuthService::callBackend(std::function<QCoro::Task<>()> call, AuthError::Operation operation)
{
    QPointer<AuthService> self(this);
    const std::optional<BackendError> failure = co_await failureOf(std::move(call));
    if (!self)
        co_return false;
    if (failure) {
        fail(*failure, operation);
        co_return false;
    }
    co_return true;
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
    setError(std::nullopt);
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
        handleSessionChange(*change);
    }
}

void AuthService::handleSessionChange(const AuthStateChange &change)
{
    // A session that ends or gives way to another account without
    // signOut() (the backend refused its refresh, a link of another
    // account) leaves this machine the same way as a sign-out.
    const std::optional<QUuid> before = m_session ? std::optional<QUuid>(m_session->user.id) : std::nullopt;
    const std::optional<QUuid> after =
        change.session ? std::optional<QUuid>(change.session->user.id) : std::nullopt;
    const bool leaves = before && before != after && !m_accountDataDropped;
    // A recovery session is never seen as an ordinary sign-in, not even
    // for the moment between its arrival and the recovery mark (the
    // workspace would open, with the store of the link's account).
    if (change.event == AuthEvent::PasswordRecovery)
        setPasswordRecovery(true);
    if (leaves && after)
        dropAccountData();  // before the next account's session shows
    setSession(change.session);
    if (leaves && !after)
        dropAccountData();
    if (after && after != before)
        m_accountDataDropped = false;
    setLoading(false);
}

void AuthService::takeQueuedSessionChanges()
{
    if (!m_stream)
        return;
    while (const auto change = m_stream->take())
        handleSessionChange(*change);
}

namespace {
// Parameters of a link: its query, and its fragment for those the query lacks.
QUrlQuery linkParameters(const QUrl &url)
{
    QUrlQuery params(url.query(QUrl::FullyEncoded));
    const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded));
    for (const auto &[k, v] : fragment.queryItems(QUrl::FullyEncoded))
        if (!params.hasQueryItem(k))
            params.addQueryItem(k, v);
    return params;
}
} // namespace

bool AuthService::isRecoveryLink(const QUrl &url) const
{
    if (url.scheme() != m_recoveryRedirect.scheme() || url.host() != QLatin1String("reset-password"))
        return false;
    return !linkParameters(url).queryItemValue(QStringLiteral("code")).isEmpty();
}

QCoro::Task<std::optional<QString>> AuthService::pendingResetVerifier()
{
    QPointer<AuthService> self(this);
    const auto stored = co_await m_client->resetVerifierStore()->load();
    if (!self || !stored)
        co_return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(*stored).object();
    const QString verifier = o.value(QLatin1String("verifier")).toString();
    const qint64 at = qint64(o.value(QLatin1String("requested_at")).toDouble());
    const qint64 age = QDateTime::currentSecsSinceEpoch() - at;
    if (verifier.isEmpty() || age < 0 || age > resetRequestLifetimeSecs)
        co_return std::nullopt;
    co_return verifier;
}

QCoro::Task<> AuthService::forgetPendingReset()
{
    co_await m_client->resetVerifierStore()->remove();
}

QCoro::Task<bool> AuthService::hasPendingReset()
{
    const auto verifier = co_await pendingResetVerifier();
    co_return verifier.has_value();
}

QCoro::Task<> AuthService::handleOpenUrl(QUrl url)
{
    // A recovery link becomes a session only when its one-time code belongs
    // to a reset requested on this device: the code is exchanged with the
    // verifier kept here (PKCE). Links that carry a session themselves
    // (anyone can make one from a token of theirs), links of other hosts and
    // codes without a pending request are ignored.
    if (!isRecoveryLink(url))
        co_return;
    QPointer<AuthService> self(this);
    const auto verifier = co_await pendingResetVerifier();
    if (!self || !verifier)
        co_return;
    const QString code = linkParameters(url).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // The recovery mark is stored before the session arrives: a stop during
    // the exchange must not leave the recovery session as a plain sign-in.
    const QString key = QString::fromLatin1(recoveryFlagKey);
    const bool wasRecovering = m_isPasswordRecovery;
    Settings::instance().setBool(key, true);
    bool exchanged = false;
    try {
        co_await m_client->auth()->exchangeCodeForSession(code, *verifier, AuthEvent::PasswordRecovery);
        exchanged = true;
    } catch (const BackendError &e) {
        qCInfo(lcBackend, "AuthService.handleOpenUrl error: %s", qPrintable(e.description()));
    }
    if (!self)
        co_return;
    if (exchanged) {
        co_await forgetPendingReset();
        if (self)
            setPasswordRecovery(true);
    } else if (!m_session) {
        // A used or expired link of this device's request: the set-new-password
        // screen says so. A signed-in session is never put into recovery.
        setPasswordRecovery(true);
    } else {
        Settings::instance().setBool(key, wasRecovering);
    }
}

QCoro::Task<bool> AuthService::setNewPassword(QString password)
{
    AuthOperation op(this);
    if (!m_session) {
        fail(AuthError::Reason::RecoveryLinkInvalid, AuthError::Operation::SetNewPassword);
        co_return false;
    }
    UserAttributes a;
    a.password = password;
    QPointer<AuthService> self(this);
    const int drops = m_accountDataDrops;
    if (!co_await callBackend([&]() -> QCoro::Task<> { co_await m_client->auth()->updateUser(a); }))
        co_return false;
    if (!self)
        co_return false;
    // Cancelled meanwhile: the cancel ends the recovery once its session is
    // gone; ended now, that session would show the main window (and start
    // syncing) until then. Once the session has gone, the recovery of now,
    // if any, is another link's.
    if (!isSigningOut() && m_accountDataDrops == drops)
        setPasswordRecovery(false);
    co_return true;
}

QCoro::Task<> AuthService::signOut()
{
    QPointer<AuthService> self(this);
    const QPointer<AuthClient> client = m_client->auth();
    const int drops = m_accountDataDrops;
    // The session ends here at once; the backend is told afterwards, and
    // nobody waits for it: on a stalled connection the window would stay
    // with the account for as long as the request takes.
    ++m_signOutsRunning;
    const std::optional<BackendSession> ended = co_await client->endSession();
    if (ended)
        revokeInBackground(client, *ended);
    if (!self)
        co_return;
    --m_signOutsRunning;
    // Signed out when this returns, not only once the session stream has
    // told so (what follows a sign-out may rely on it). The changes the
    // stream holds come first: one still queued from before the sign-out
    // (a user update, a refreshed token) would otherwise bring the session
    // back for a moment afterwards.
    takeQueuedSessionChanges();
    if (!m_client->auth()->currentSession())
        setSession(std::nullopt);
    // Once, whether the session's end was seen meanwhile or comes later.
    if (m_accountDataDrops == drops)
        dropAccountData();
}

void AuthService::revokeInBackground(QPointer<AuthClient> client, BackendSession ended)
{
    // The refresh token of the ended session stops working on the server;
    // when the backend cannot be reached it stays valid there, but nothing
    // on this machine holds it any more.
    [](QPointer<AuthClient> client, BackendSession ended) -> QCoro::Task<> {
        if (!client)
            co_return;
        try {
            co_await client->revokeSession(ended, SignOutScope::Local);
        } catch (const BackendError &e) {
            qCInfo(lcBackend, "AuthService.signOut error: %s", qPrintable(e.description()));
        }
    }(std::move(client), std::move(ended));
}

bool AuthService::signedInAs(const QUuid &userId) const
{
    // The client's session: the one the next request goes out with.
    const auto current = m_client->auth()->currentSession();
    return current && current->user.id == userId;
}

void AuthService::dropAccountData()
{
    ++m_accountDataDrops;
    m_accountDataDropped = true;
    SyncStatus::instance().clearForSignOut();
    Q_EMIT signedOut();
}

// ---------------------------------------------------------- sign-in, codes

QCoro::Task<> AuthService::signInWithPassword(QString email, QString password)
{
    QPointer<AuthService> self(this);
    {
        AuthOperation op(this);
        co_await callBackend([&]() -> QCoro::Task<> {
            co_await m_client->auth()->signInWithPassword(email, password);
        });
        if (!self)
            co_return;
    }
    if (!m_error)
        setJustAuthenticated(true);
}

QCoro::Task<std::optional<QString>> AuthService::emailSignupStatus(QString email)
{
    AuthOperation op(this);
    QJsonValue result;
    const bool ok = co_await callBackend([&]() -> QCoro::Task<> {
        const QJsonObject params{{QStringLiteral("p_email"), email}};
        result = co_await m_client->rest()->rpc(QStringLiteral("email_signup_status"), params);
        if (!result.isString())
            throw BackendError::decode(QStringLiteral("email_signup_status did not answer a string"));
    });
    if (!ok)
        co_return std::nullopt;
    co_return result.toString();
}

QCoro::Task<bool> AuthService::sendEmailCode(QString email)
{
    AuthOperation op(this);
    co_return co_await callBackend([&]() -> QCoro::Task<> {
        co_await m_client->auth()->signInWithOtpEmail(email, true);
    });
}

QCoro::Task<bool> AuthService::verifyEmailCode(QString email, QString code)
{
    AuthOperation op(this);
    const bool ok = co_await callBackend([&]() -> QCoro::Task<> {
        co_await m_client->auth()->verifyOtpEmail(email, code, OtpType::Email);
    });
    if (!ok)
        co_return false;
    setJustAuthenticated(true);
    co_return true;
}

QCoro::Task<bool> AuthService::sendPhoneCode(QString phone)
{
    QPointer<AuthService> self(this);
    {
        AuthOperation op(this);
        co_await callBackend([&]() -> QCoro::Task<> {
            co_await m_client->auth()->signInWithOtpPhone(phone, QStringLiteral("sms"), true);
        });
        if (!self)
            co_return false;
    }
    co_return !m_error.has_value();
}

QCoro::Task<bool> AuthService::verifyPhoneCode(QString phone, QString code)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    VerifyOtpResult result;
    const bool ok = co_await callBackend([&]() -> QCoro::Task<> {
        result = co_await m_client->auth()->verifyOtpPhone(phone, code, OtpType::Sms);
    });
    if (!ok)
        co_return false;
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
    AuthOperation op(this);
    const QString name = text::trimWhitespaceAndNewlines(displayName);
    // The account that is set up (the user may sign out while it is saved).
    const std::optional<QUuid> userId = m_session ? std::optional<QUuid>(m_session->user.id) : std::nullopt;
    UserAttributes a;
    a.password = password;
    if (!name.isEmpty())
        a.data = QJsonObject{{QStringLiteral("display_name"), name}};
    if (!co_await callBackend([&]() -> QCoro::Task<> { co_await m_client->auth()->updateUser(a); }))
        co_return false;
    // Another account signed in meanwhile keeps its own name.
    if (!name.isEmpty() && userId && signedInAs(*userId)) {
        try {
            const QJsonObject values{{QStringLiteral("display_name"), name}};
            const auto query = m_client->from(QStringLiteral("profiles"))
                                   .update(values)
                                   .eq(QStringLiteral("id"), uuidLower(*userId));
            co_await query.execute();
        } catch (const BackendError &) {
            // Best effort: the metadata already holds the name.
        }
    }
    co_return true;
}

QCoro::Task<bool> AuthService::sendPasswordReset(QString email)
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    // The link of this mail works only on this device: it carries a code
    // that needs the verifier kept here (a new request replaces the last).
    const QString verifier = newCodeVerifier();
    const QJsonObject pending{{QStringLiteral("verifier"), verifier},
                              {QStringLiteral("requested_at"), double(QDateTime::currentSecsSinceEpoch())}};
    const QByteArray mine = QJsonDocument(pending).toJson(QJsonDocument::Compact);
    SessionStore *store = m_client->resetVerifierStore();
    // What an earlier request keeps: its mail may be on its way.
    const std::optional<QByteArray> earlier = co_await store->load();
    if (!self)
        co_return false;
    co_await store->save(mine);
    if (!self)
        co_return false;
    const std::optional<BackendError> failure = co_await failureOf([&]() -> QCoro::Task<> {
        co_await m_client->auth()->resetPasswordForEmail(email, m_recoveryRedirect, codeChallengeS256(verifier));
    });
    if (!self)
        co_return false;
    if (failure) {
        // The verifier of a request that failed is of no use; the one of the
        // request before it comes back (a second press refused as too soon
        // must not void the link of the mail the first one sent). A request
        // that replaced this one's meanwhile keeps its own.
        const std::optional<QByteArray> now = co_await store->load();
        if (self && now == mine) {
            if (earlier)
                co_await store->save(*earlier);
            else
                co_await forgetPendingReset();
        }
        if (self)
            fail(*failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AuthService::changeEmail(QString newEmail)
{
    AuthOperation op(this);
    if (!m_session) {
        fail(AuthError::Reason::NotSignedIn, AuthError::Operation::ChangeEmail);
        co_return false;
    }
    const QString address = text::trimWhitespaceAndNewlines(newEmail).toLower();
    const QStringList pieces = address.split(u'@', Qt::SkipEmptyParts);
    if (!address.contains(u'@') || pieces.isEmpty() || !pieces.last().contains(u'.')) {
        fail(AuthError::Reason::InvalidEmail, AuthError::Operation::ChangeEmail);
        co_return false;
    }
    if (m_session->user.email && m_session->user.email->toLower() == address) {
        fail(AuthError::Reason::SameEmail, AuthError::Operation::ChangeEmail);
        co_return false;
    }
    UserAttributes a;
    a.email = address;
    co_return co_await callBackend([&]() -> QCoro::Task<> { co_await m_client->auth()->updateUser(a); },
                                   AuthError::Operation::ChangeEmail);
}

QCoro::Task<bool> AuthService::bindPhone(QString phone)
{
    AuthOperation op(this);
    if (!m_session) {
        fail(AuthError::Reason::NotSignedIn, AuthError::Operation::BindPhone);
        co_return false;
    }
    UserAttributes a;
    a.phone = phone;
    co_return co_await callBackend([&]() -> QCoro::Task<> { co_await m_client->auth()->updateUser(a); },
                                   AuthError::Operation::BindPhone);
}

QCoro::Task<bool> AuthService::confirmPhoneBinding(QString phone, QString code)
{
    AuthOperation op(this);
    VerifyOtpResult result;
    const bool ok = co_await callBackend([&]() -> QCoro::Task<> {
        result = co_await m_client->auth()->verifyOtpPhone(phone, code, OtpType::PhoneChange);
    });
    if (!ok)
        co_return false;
    if (result.user && !signedInAs(result.user->id)) {
        // The code was that of another account's later request for the same
        // number: the number went to that account, not to this one. (Signed
        // out meanwhile, the sign-in screen is told nothing.)
        if (m_client->auth()->currentSession())
            fail(AuthError::Reason::AlreadyRegistered, AuthError::Operation::BindPhone);
        co_return false;
    }
    // The number is bound now, whatever the refresh below gives.
    co_await refreshAfterChange(QStringLiteral("confirmPhoneBinding"));
    co_return true;
}

QCoro::Task<bool> AuthService::resendPhoneBindingCode(QString phone)
{
    AuthOperation op(this);
    co_return co_await callBackend([&]() -> QCoro::Task<> {
        co_await m_client->auth()->resendPhone(phone, OtpType::PhoneChange);
    });
}

QCoro::Task<bool> AuthService::unbindPhone()
{
    AuthOperation op(this);
    if (!hasVerifiedEmail()) {
        fail(AuthError::Reason::NeedsVerifiedEmail);
        co_return false;
    }
    QList<BackendIdentity> identities;
    if (!co_await callBackend([&]() -> QCoro::Task<> { identities = co_await m_client->auth()->userIdentities(); }))
        co_return false;
    const auto hasProvider = [&](const char *p) {
        return std::any_of(identities.cbegin(), identities.cend(),
                           [p](const BackendIdentity &i) { return i.provider == QLatin1String(p); });
    };
    if (!hasProvider("email") || !hasProvider("phone")) {
        fail(AuthError::Reason::NoPhoneIdentity);
        co_return false;
    }
    const BackendIdentity phoneIdentity = *std::find_if(
        identities.cbegin(), identities.cend(),
        [](const BackendIdentity &i) { return i.provider == QLatin1String("phone"); });
    if (!co_await callBackend([&]() -> QCoro::Task<> { co_await m_client->auth()->unlinkIdentity(phoneIdentity); }))
        co_return false;
    // The number is unbound now, whatever the refresh below gives.
    co_await refreshAfterChange(QStringLiteral("unbindPhone"));
    co_return true;
}

QCoro::Task<> AuthService::refreshAfterChange(QString operation)
{
    // The change stands on the backend: a failed refresh is no failure of
    // the change (reporting one would make the user repeat what is done).
    // The session shows the new state with the next session event.
    QPointer<AuthService> self(this);
    std::optional<BackendSession> refreshed;
    try {
        refreshed = co_await m_client->auth()->refreshSession();
    } catch (const BackendError &e) {
        qCInfo(lcBackend, "AuthService.%s error: %s", qPrintable(operation), qPrintable(e.description()));
    }
    if (self && refreshed)
        setSession(refreshed);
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
    AuthOperation op(this);
    if (!m_session || !m_session->user.email || m_session->user.email->isEmpty()) {
        fail(AuthError::Reason::NotSignedIn, AuthError::Operation::ChangePassword);
        co_return false;
    }
    const QString email = *m_session->user.email;
    const int drops = m_accountDataDrops;
    // The current password is proven by signing in with it: its failure reads
    // like any sign-in's ("邮箱或密码不正确。", never the service's English).
    QPointer<AuthService> self(this);
    const bool proven = co_await callBackend(
        [&]() -> QCoro::Task<> { co_await m_client->auth()->signInWithPassword(email, current); });
    if (!self)
        co_return false;
    if (m_accountDataDrops != drops) {
        // The account left this machine while its password was being proven
        // (signed out, or its session ended): the proof's sign-in must not
        // bring it back, and its password stays as it was. No failure text:
        // the sign-in screen shows by now, and this is no news to it.
        if (proven) {
            auto out = signOut();
            co_await out;
        }
        if (self)
            clearError();
        co_return false;
    }
    if (!proven)
        co_return false;
    // The update's failure: the account texts where they know it, else the
    // backend's own message.
    co_return co_await callBackend(
        [&]() -> QCoro::Task<> {
            UserAttributes a;
            a.password = newPassword;
            co_await m_client->auth()->updateUser(a);
        },
        AuthError::Operation::ChangePassword);
}

QCoro::Task<bool> AuthService::deleteAccount()
{
    QPointer<AuthService> self(this);
    AuthOperation op(this);
    if (!m_session) {
        fail(AuthError::Reason::NotSignedIn, AuthError::Operation::DeleteAccount);
        co_return false;
    }
    const QUuid userId = m_session->user.id;
    const int dropsBefore = m_accountDataDrops;
    const bool ok = co_await callBackend([&]() -> QCoro::Task<> {
        co_await m_client->rest()->rpc(QStringLiteral("delete_my_account"));
    });
    if (!ok || !self)
        co_return false;
    Q_EMIT accountDeleted(userId);
    if (m_accountDataDrops != dropsBefore) {
        // The account left this machine while it was being deleted (signed
        // out, or its session ended), and what it kept here went then. The
        // session now, none or another account's, is not this deletion's to
        // end.
        co_return true;
    }
    const int drops = m_accountDataDrops;
    try {
        co_await m_client->auth()->signOut(SignOutScope::Local);
    } catch (const BackendError &) {
        // The local session is gone whatever the server answered.
    }
    if (!self)
        co_return false;
    // The account's data is gone: nothing of it may stay on this machine.
    if (m_accountDataDrops == drops)
        dropAccountData();
    co_return true;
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
    // Each write goes out only while the account is the one signed in: after
    // a sign-out and another account's sign-in, the name would become the
    // other account's.
    if (!signedInAs(userId))
        co_return;
    try {
        const QJsonObject values{{QStringLiteral("display_name"), name}};
        const auto update = m_client->from(QStringLiteral("profiles")).update(values).eq(QStringLiteral("id"), id);
        co_await update.execute();
    } catch (const BackendError &) {
    }
    if (!self || !signedInAs(userId))
        co_return;
    try {
        UserAttributes a;
        a.data = QJsonObject{{QStringLiteral("display_name"), name}};
        co_await m_client->auth()->updateUser(a);
    } catch (const BackendError &) {
    }
}

} // namespace backend

#include "moc_AuthService.cpp"
