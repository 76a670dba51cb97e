#pragma once

// Account module of the backend client: sign-in, one-time codes, sessions,
// user updates, identities, sign-out; keeps the session in the session store
// and refreshes it before it expires; announces every change on the session
// stream (first event: the stored session).

#include "backend/client/BackendStream.h"
#include "backend/client/BackendTransport.h"
#include "backend/client/BackendTypes.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace backend::client {

class SessionStore;

enum class AuthEvent {
    InitialSession,
    SignedIn,
    SignedOut,
    TokenRefreshed,
    UserUpdated,
    PasswordRecovery,
};

struct AuthStateChange
{
    AuthEvent event = AuthEvent::InitialSession;
    std::optional<BackendSession> session;
};

enum class OtpType { Email, Sms, PhoneChange, EmailChange, Signup, Recovery, MagicLink };
QString otpTypeName(OtpType type);

enum class SignOutScope { Local, Global, Others };

struct UserAttributes
{
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> password;
    std::optional<QJsonObject> data;  // merged into the user metadata
};

struct VerifyOtpResult
{
    std::optional<BackendSession> session;
    std::optional<BackendUser> user;
};

class AuthClient : public QObject
{
    Q_OBJECT
public:
    AuthClient(BackendTransport *transport, SessionStore *store, QObject *parent = nullptr);
    ~AuthClient() override;

    // Reads the stored session (refreshing it when it is about to expire) and
    // then announces it to every session-stream subscriber. Started by the
    // client once; awaiting it again returns at once.
    QCoro::Task<> initialize();
    bool isInitialized() const { return m_initialized; }

    std::optional<BackendSession> currentSession() const { return m_session; }
    // Counts the ends of an account's session here: signed out, or given
    // way to another account's. A request that waited for its token across
    // one was made for an account that has gone.
    quint64 accountChanges() const { return m_accountChanges; }

    // A new subscription: its first event is InitialSession with the current
    // session (after initialisation), then every later change.
    std::shared_ptr<BackendStream<AuthStateChange>> sessionStream();

    QCoro::Task<BackendSession> signInWithPassword(QString email, QString password);
    QCoro::Task<> signInWithOtpEmail(QString email, bool createUser = true,
                                     std::optional<QJsonObject> data = std::nullopt,
                                     QUrl redirectTo = {});
    // Returns the message id (may be empty).
    QCoro::Task<QString> signInWithOtpPhone(QString phone, QString channel = QStringLiteral("sms"),
                                            bool createUser = true,
                                            std::optional<QJsonObject> data = std::nullopt);
    QCoro::Task<VerifyOtpResult> verifyOtpEmail(QString email, QString token, OtpType type,
                                                QUrl redirectTo = {});
    QCoro::Task<VerifyOtpResult> verifyOtpPhone(QString phone, QString token, OtpType type);
    QCoro::Task<QString> resendPhone(QString phone, OtpType type);
    QCoro::Task<> resendEmail(QString email, OtpType type, QUrl redirectTo = {});
    // With a code challenge (PKCE, S256) the mail's link carries a one-time
    // code instead of a session; only exchangeCodeForSession() with the
    // matching verifier turns it into one.
    QCoro::Task<> resetPasswordForEmail(QString email, QUrl redirectTo, QString codeChallenge = {});

    // Exchanges the one-time code of a PKCE link for a session and makes it
    // current, announced as `event` (PasswordRecovery for a reset link).
    QCoro::Task<BackendSession> exchangeCodeForSession(QString authCode, QString codeVerifier,
                                                       AuthEvent event = AuthEvent::SignedIn);

    // Turns a redirect link (tokens in the fragment, implicit flow) into the
    // current session. Error parameters in the link, missing tokens or a
    // token the server refuses throw; the stored session is then untouched.
    // (The account service does not use it for links opened from outside:
    // anyone can make such a link; see AuthService::handleOpenUrl().)
    QCoro::Task<BackendSession> sessionFromUrl(QUrl url);

    QCoro::Task<BackendUser> updateUser(UserAttributes attributes, QUrl redirectTo = {});
    QCoro::Task<BackendUser> fetchUser();
    QCoro::Task<QList<BackendIdentity>> userIdentities();
    QCoro::Task<> unlinkIdentity(BackendIdentity identity);
    QCoro::Task<BackendSession> refreshSession();

    // Local and global scope end the session here first (endSession()) and
    // then tell the backend (revokeSession()); a failure of the server call
    // is thrown after. Others keeps the session here.
    QCoro::Task<> signOut(SignOutScope scope = SignOutScope::Local);
    // The two steps of a sign-out, for callers that do not wait for the
    // backend. endSession() drops the session (also from the session store)
    // and announces SignedOut; it gives back the ended session, none when
    // there was none. revokeSession() ends `session` on the server with its
    // own token: 401, 403 and 404 mean it is gone there already; other
    // failures are thrown. It never touches the session held here.
    QCoro::Task<std::optional<BackendSession>> endSession();
    QCoro::Task<> revokeSession(BackendSession session, SignOutScope scope);

    // Bearer for data requests: the session's access token, refreshed first
    // when it expires within 90 s; empty when signed out.
    QCoro::Task<QString> validAccessToken();
    // Bearer after the backend turned `refused` away as run out: the
    // session's token when another one has replaced `refused` meanwhile,
    // else the token of a refresh (one for all callers at the same time).
    // Empty when signed out, when the session is another account's than
    // `refused` was, or when the refresh fails (the session stays).
    QCoro::Task<QString> renewedAccessToken(QString refused);

    // Interval of the automatic refresh check (30 s); refreshes when less
    // than `thresholdSecs` (120 s) remain.
    void setAutoRefresh(int tickMs, int thresholdSecs);

Q_SIGNALS:
    void authStateChanged(AuthEvent event);
    void refreshFinished();
    void initialized();

private:
    QCoro::Task<QJsonValue> call(const char *method, QString path,
                                 QList<QPair<QString, QString>> query, QJsonObject body,
                                 BackendRequest::Auth auth, QString bearer = {});
    // A request of the signed-in user with the session's token (renewed
    // first when it expires soon). A token the service turns away as run
    // out is renewed (renewedAccessToken()) and the request sent once more,
    // by the transport, as for the data requests.
    QCoro::Task<QJsonValue> callAsUser(const char *method, QString path, QJsonObject body,
                                       QList<QPair<QString, QString>> query = {});
    QCoro::Task<> setSession(std::optional<BackendSession> session, AuthEvent event);
    // Tells the session stream and authStateChanged() of the current session.
    void announce(AuthEvent event);
    QCoro::Task<> autoRefreshTick();
    QString userBearer() const;

    BackendTransport *m_transport;
    SessionStore *m_store;
    std::optional<BackendSession> m_session;
    quint64 m_accountChanges = 0;
    bool m_initialized = false;
    bool m_initializing = false;
    bool m_refreshing = false;
    std::optional<BackendError> m_lastRefreshError;
    std::vector<std::weak_ptr<BackendStream<AuthStateChange>>> m_streams;
    QTimer m_ticker;
    int m_thresholdSecs = 120;
};

// Reads an error answer of the account service (message from msg / message /
// error_description / error; code from code or error_code).
BackendError authErrorFromResponse(const BackendResponse &response);

// PKCE: a new random code verifier (43 URL-safe characters) and the S256
// challenge of a verifier.
QString newCodeVerifier();
QString codeChallengeS256(const QString &verifier);

} // namespace backend::client
