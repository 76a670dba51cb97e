#pragma once

// The account service: holds the signed-in session and the flags of the
// sign-in screens, follows the backend client's session stream, turns the
// password-recovery link into the set-new-password state and offers every
// account operation. Operations never throw: a failure is kept in error()
// with its kind (auth::errorText() words it for the screens); isWorking is
// true while any operation runs.

#include "backend/AuthError.h"
#include "backend/client/BackendClient.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

namespace backend {

class AuthService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool isPasswordRecovery READ isPasswordRecovery NOTIFY isPasswordRecoveryChanged)
    Q_PROPERTY(bool justAuthenticated READ justAuthenticated WRITE setJustAuthenticated NOTIFY justAuthenticatedChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionChanged)

public:
    static constexpr const char *recoveryFlagKey = "auth.pendingPasswordRecovery";

    // Uses the shared backend client when none is given. Starts the start-up
    // task at once.
    explicit AuthService(backend::client::BackendClient *client = nullptr, QObject *parent = nullptr);
    ~AuthService() override;

    backend::client::BackendClient *client() const { return m_client; }

    // ---- state
    const std::optional<backend::client::BackendSession> &session() const { return m_session; }
    void setSession(const std::optional<backend::client::BackendSession> &session);
    bool isLoading() const { return m_isLoading; }
    // The last operation's failure; cleared when the next operation starts.
    const std::optional<AuthError> &error() const { return m_error; }
    void clearError() { setError(std::nullopt); }
    bool isWorking() const { return m_workingCount > 0; }
    bool isPasswordRecovery() const { return m_isPasswordRecovery; }
    bool justAuthenticated() const { return m_justAuthenticated; }
    void setJustAuthenticated(bool value);
    QUrl recoveryRedirect() const { return m_recoveryRedirect; }

    // ---- computed
    bool isSignedIn() const { return m_session.has_value(); }
    std::optional<QString> currentPhone() const;
    std::optional<QString> verifiedPhone() const;
    bool hasVerifiedEmail() const;
    std::optional<QString> displayName() const;

    // ---- session lifecycle
    QCoro::Task<> handleOpenUrl(QUrl url);
    void setPasswordRecovery(bool value);
    QCoro::Task<bool> setNewPassword(QString password);
    // Ends the session on this machine and drops what it keeps of the
    // account; returns once that is done. The backend is told in the
    // background (the session's refresh token is revoked there).
    QCoro::Task<> signOut();
    // A sign-out is ending the session on this machine (the session stands
    // until it is done).
    bool isSigningOut() const { return m_signOutsRunning > 0; }

    // ---- sign-in and codes
    QCoro::Task<> signInWithPassword(QString email, QString password);
    QCoro::Task<std::optional<QString>> emailSignupStatus(QString email);
    QCoro::Task<bool> sendEmailCode(QString email);
    QCoro::Task<bool> verifyEmailCode(QString email, QString code);
    QCoro::Task<bool> sendPhoneCode(QString phone);
    QCoro::Task<bool> verifyPhoneCode(QString phone, QString code);

    // ---- account changes
    QCoro::Task<bool> completeProfile(QString displayName, QString password);
    // True when the mail went out (the shared error may meanwhile hold
    // another operation's failure).
    QCoro::Task<bool> sendPasswordReset(QString email);
    QCoro::Task<bool> changeEmail(QString newEmail);
    QCoro::Task<bool> bindPhone(QString phone);
    QCoro::Task<bool> confirmPhoneBinding(QString phone, QString code);
    QCoro::Task<bool> resendPhoneBindingCode(QString phone);
    QCoro::Task<bool> unbindPhone();
    QCoro::Task<> refreshSession();
    QCoro::Task<bool> changePassword(QString current, QString newPassword);
    QCoro::Task<bool> deleteAccount();

    // ---- phone numbers, profile name
    static std::optional<QString> normalizedPhone(const QString &typed);
    static std::optional<QString> mainlandDigits(const QString &text);
    static std::optional<QString> displayPhone(const QString &text);
    QCoro::Task<> ensurePhoneDisplayName(QString phone, QUuid userId);

    // True when the link is a recovery link that carries a one-time code
    // (korvana://reset-password?code=…, the PKCE form). Whether it becomes a
    // session depends on a reset requested on this device (handleOpenUrl()).
    bool isRecoveryLink(const QUrl &url) const;

    // A password reset requested on this device waits this long for its link.
    static constexpr qint64 resetRequestLifetimeSecs = 24 * 3600;
    // Whether a reset requested on this device waits for its link.
    QCoro::Task<bool> hasPendingReset();

Q_SIGNALS:
    void sessionChanged();
    void isLoadingChanged();
    void errorChanged();
    void isWorkingChanged();
    void isPasswordRecoveryChanged();
    void justAuthenticatedChanged();
    // The user signed out or deleted the account: every cache of the
    // account's data on this machine must be dropped (the application
    // connects the caches to it).
    void signedOut();
    // The backend deleted the signed-in user's account (emitted before the
    // sign-out that follows): what this machine holds of it goes.
    void accountDeleted(const QUuid &userId);

private:
    friend class AuthOperation;
    QCoro::Task<> startUp();
    // One change of the session stream, in the order the client made them.
    void handleSessionChange(const backend::client::AuthStateChange &change);
    // Handles at once the changes the stream holds that the listener has
    // not yet taken.
    void takeQueuedSessionChanges();
    void setLoading(bool value);
    void setError(const std::optional<AuthError> &error);
    void fail(const backend::client::BackendError &error, AuthError::Operation operation = AuthError::Operation::General);
    void fail(AuthError::Reason reason, AuthError::Operation operation = AuthError::Operation::General);
    // Awaits the backend call(s) of an account operation. False when one
    // failed (its error becomes error(), for `operation`) or when the service
    // was destroyed meanwhile: either way the caller returns at once.
    QCoro::Task<bool> callBackend(std::function<QCoro::Task<>()> call,
                                  AuthError::Operation operation = AuthError::Operation::General);
    void setRecoveryFlagOnly(bool value);
    QCoro::Task<std::optional<QString>> pendingResetVerifier();
    QCoro::Task<> forgetPendingReset();
    QCoro::Task<> refreshAfterChange(QString operation);
    void beginOperation();
    void endOperation();
    // Clears what this machine keeps of the signed-in account's data (sync
    // errors here, the caches through signedOut()).
    void dropAccountData();
    // The backend client's session is `userId`'s.
    bool signedInAs(const QUuid &userId) const;
    // Tells the backend that `ended` has ended here; nobody waits for it.
    static void revokeInBackground(QPointer<backend::client::AuthClient> client,
                                   backend::client::BackendSession ended);

    backend::client::BackendClient *m_client;
    std::optional<backend::client::BackendSession> m_session;
    bool m_isLoading = true;
    std::optional<AuthError> m_error;
    int m_workingCount = 0;
    bool m_isPasswordRecovery = false;
    bool m_justAuthenticated = false;
    // How often the account data was dropped, and whether it was for the
    // account signed in now (or last).
    int m_accountDataDrops = 0;
    int m_signOutsRunning = 0;
    bool m_accountDataDropped = false;
    QUrl m_recoveryRedirect{QStringLiteral("korvana://reset-password")};
    std::shared_ptr<backend::client::BackendStream<backend::client::AuthStateChange>> m_stream;
};

} // namespace backend
