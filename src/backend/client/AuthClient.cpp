#include "backend/client/AuthClient.h"

#include "backend/client/SessionStore.h"
#include "foundation/SignalWaiter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>

using namespace foundation;

namespace backend::client {

namespace {
constexpr int kExpiryMarginSecs = 90;
// How long after a refresh was sent it may be sent again with the same
// refresh token (within the backend's reuse interval of 10 s).
constexpr qint64 kRefreshRetryWindowMs = 8000;
const QString kAuth = QString::fromLatin1("/auth/v1");

qint64 nowSecs() { return QDateTime::currentSecsSinceEpoch(); }

// Whether an access token (a JWT) was issued for `userId`: its subject, read
// without checking the signature (the token came from this client).
bool isTokenOf(const QString &token, const QUuid &userId)
{
    const QList<QStringView> parts = QStringView(token).split(u'.');
    if (parts.size() != 3)
        return false;
    const QByteArray payload = QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding);
    const QUuid subject(QJsonDocument::fromJson(payload).object().value(QLatin1String("sub")).toString());
    return !subject.isNull() && subject == userId;
}

bool isAuthRejection(const BackendError &e)
{
    // The server refused the refresh token itself (not a network or 5xx problem).
    return e.kind() == BackendError::Kind::Http && e.status() >= 400 && e.status() < 500;
}
} // namespace

QString otpTypeName(OtpType type)
{
    switch (type) {
    case OtpType::Email: return QString::fromLatin1("email");
    case OtpType::Sms: return QString::fromLatin1("sms");
    case OtpType::PhoneChange: return QString::fromLatin1("phone_change");
    case OtpType::EmailChange: return QString::fromLatin1("email_change");
    case OtpType::Signup: return QString::fromLatin1("signup");
    case OtpType::Recovery: return QString::fromLatin1("recovery");
    case OtpType::MagicLink: return QString::fromLatin1("magiclink");
    }
    return QString::fromLatin1("email");
}

BackendError authErrorFromResponse(const BackendResponse &response)
{
    QString message;
    QString code;
    const QJsonObject o = response.errorObject();
    for (const char *key : {"msg", "message", "error_description", "error"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString()) {
            message = v.toString();
            break;
        }
    }
    if (o.value(QLatin1String("code")).isString())
        code = o.value(QLatin1String("code")).toString();
    else if (o.value(QLatin1String("error_code")).isString())
        code = o.value(QLatin1String("error_code")).toString();
    else if (o.value(QLatin1String("error")).isString() && message != o.value(QLatin1String("error")).toString())
        code = o.value(QLatin1String("error")).toString();  // legacy OAuth style: invalid_grant
    if (code.isEmpty())
        code = QString::fromUtf8(response.header("x-sb-error-code"));
    if (o.contains(QLatin1String("weak_password")) && code.isEmpty())
        code = QString::fromLatin1("weak_password");
    if (message.isEmpty())
        message = QString::fromUtf8(response.body.left(300));
    return BackendError::http(response.status, message, code, response.body);
}

AuthClient::AuthClient(BackendTransport *transport, SessionStore *store, QObject *parent)
    : QObject(parent), m_transport(transport), m_store(store)
{
    m_ticker.setInterval(30000);
    connect(&m_ticker, &QTimer::timeout, this, [this] { autoRefreshTick(); });
}

AuthClient::~AuthClient()
{
    for (auto &w : m_streams)
        if (auto s = w.lock())
            s->close();
}

void AuthClient::setAutoRefresh(int tickMs, int thresholdSecs)
{
    m_thresholdSecs = thresholdSecs;
    m_ticker.setInterval(tickMs);
}

std::shared_ptr<BackendStream<AuthStateChange>> AuthClient::sessionStream()
{
    auto stream = std::make_shared<BackendStream<AuthStateChange>>();
    m_streams.push_back(stream);
    if (m_initialized)
        stream->push({AuthEvent::InitialSession, m_session});
    return stream;
}

QCoro::Task<> AuthClient::initialize()
{
    if (m_initialized)
        co_return;
    if (m_initializing) {
        co_await SignalWaiter(this, &AuthClient::initialized);
        co_return;
    }
    m_initializing = true;
    QPointer<AuthClient> self(this);
    std::optional<BackendSession> restored;
    if (const auto stored = co_await m_store->load()) {
        if (!self)
            co_return;
        const QJsonObject o = QJsonDocument::fromJson(*stored).object();
        restored = BackendSession::fromJson(o);
    }
    if (!self)
        co_return;
    m_session = restored;
    if (m_session && m_session->isExpired(nowSecs(), kExpiryMarginSecs)) {
        bool rejected = false;
        try {
            co_await refreshSession();
        } catch (const BackendError &e) {
            // On a network failure the session is kept; the ticker retries.
            rejected = isAuthRejection(e);
        }
        if (!self)
            co_return;
        if (rejected) {
            m_session.reset();
            co_await m_store->remove();
        }
    }
    if (!self)
        co_return;
    m_initialized = true;
    m_initializing = false;
    m_ticker.start();
    for (auto &w : m_streams)
        if (auto s = w.lock())
            s->push({AuthEvent::InitialSession, m_session});
    Q_EMIT authStateChanged(AuthEvent::InitialSession);
    Q_EMIT initialized();
}

QCoro::Task<> AuthClient::setSession(std::optional<BackendSession> session, AuthEvent event)
{
    if (m_session && (!session || session->user.id != m_session->user.id))
        ++m_accountChanges;
    m_session = session;
    if (!session) {
        // The session has ended here: that is told at once, not once the
        // session store has let go of it (a keyring asking for its password
        // would keep the window with the account meanwhile). The store
        // removes it in the order of its requests, after any write before.
        announce(event);
        co_await m_store->remove();
        co_return;
    }
    QPointer<AuthClient> self(this);
    co_await m_store->save(QJsonDocument(session->toJson()).toJson(QJsonDocument::Compact));
    if (self)
        announce(event);
}

void AuthClient::announce(AuthEvent event)
{
    m_streams.erase(std::remove_if(m_streams.begin(), m_streams.end(),
                                   [](const auto &w) { return w.expired(); }),
                    m_streams.end());
    if (m_initialized) {
        const auto streams = m_streams;
        for (auto &w : streams)
            if (auto s = w.lock())
                s->push({event, m_session});
    }
    Q_EMIT authStateChanged(event);
}

QString AuthClient::userBearer() const { return m_session ? m_session->accessToken : QString(); }

QCoro::Task<QJsonValue> AuthClient::call(const char *method, QString path,
                                         QList<QPair<QString, QString>> query, QJsonObject body,
                                         BackendRequest::Auth auth, QString bearer)
{
    BackendRequest req;
    req.method = method;
    req.path = kAuth + path;
    req.query = query;
    req.auth = auth;
    req.bearer = bearer;
    req.headers.append(qMakePair(QByteArrayLiteral("X-Supabase-Api-Version"), QByteArrayLiteral("2024-01-01")));
    if (qstrcmp(method, "GET") != 0 && qstrcmp(method, "DELETE") != 0) {
        req.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        req.contentType = "application/json;charset=UTF-8";
    }
    const BackendResponse resp = co_await m_transport->send(req);
    if (!resp.ok())
        throw authErrorFromResponse(resp);
    co_return resp.json();
}

QCoro::Task<QJsonValue> AuthClient::callAsUser(const char *method, QString path, QJsonObject body,
                                               QList<QPair<QString, QString>> query)
{
    // The transport takes the session's token (validAccessToken()) and, when
    // the service turns it away as run out although it looked valid here
    // (this machine's clock behind the backend's), renews it
    // (renewedAccessToken()) and sends the request once more, for the same
    // account only.
    const QJsonValue v = co_await call(method, path, query, body, BackendRequest::Auth::User);
    co_return v;
}

QCoro::Task<BackendSession> AuthClient::signInWithPassword(QString email, QString password)
{
    const QList<QPair<QString, QString>> query1{{QString::fromLatin1("grant_type"), QString::fromLatin1("password")}};
    const QJsonObject body2{{QString::fromLatin1("email"), email},
                                        {QString::fromLatin1("password"), password},
                                        {QString::fromLatin1("gotrue_meta_security"), QJsonObject()}};
    const QJsonValue v = co_await call("POST", QString::fromLatin1("/token"), query1, body2, BackendRequest::Auth::Anon);
    auto session = BackendSession::fromJson(v.toObject());
    if (!session)
        throw BackendError::decode(QString::fromLatin1("The sign-in answer holds no session"));
    co_await setSession(session, AuthEvent::SignedIn);
    co_return *session;
}

QCoro::Task<> AuthClient::signInWithOtpEmail(QString email, bool createUser,
                                             std::optional<QJsonObject> data, QUrl redirectTo)
{
    QJsonObject body{{QString::fromLatin1("email"), email},
                     {QString::fromLatin1("create_user"), createUser},
                     {QString::fromLatin1("gotrue_meta_security"), QJsonObject()}};
    if (data)
        body.insert(QString::fromLatin1("data"), *data);
    QList<QPair<QString, QString>> query;
    if (redirectTo.isValid())
        query.append({QString::fromLatin1("redirect_to"), redirectTo.toString()});
    co_await call("POST", QString::fromLatin1("/otp"), query, body, BackendRequest::Auth::Anon);
}

QCoro::Task<QString> AuthClient::signInWithOtpPhone(QString phone, QString channel, bool createUser,
                                                    std::optional<QJsonObject> data)
{
    QJsonObject body{{QString::fromLatin1("phone"), phone},
                     {QString::fromLatin1("create_user"), createUser},
                     {QString::fromLatin1("channel"), channel},
                     {QString::fromLatin1("gotrue_meta_security"), QJsonObject()}};
    if (data)
        body.insert(QString::fromLatin1("data"), *data);
    const QList<QPair<QString, QString>> query3{};
    const QJsonValue v = co_await call("POST", QString::fromLatin1("/otp"), query3, body, BackendRequest::Auth::Anon);
    co_return v.toObject().value(QLatin1String("message_id")).toString();
}

static VerifyOtpResult readVerify(const QJsonValue &v)
{
    VerifyOtpResult r;
    const QJsonObject o = v.toObject();
    r.session = BackendSession::fromJson(o);
    if (r.session)
        r.user = r.session->user;
    else if (o.value(QLatin1String("user")).isObject())
        r.user = BackendUser::fromJson(o.value(QLatin1String("user")).toObject());
    else if (o.value(QLatin1String("id")).isString())
        r.user = BackendUser::fromJson(o);
    return r;
}

QCoro::Task<VerifyOtpResult> AuthClient::verifyOtpEmail(QString email, QString token, OtpType type,
                                                        QUrl redirectTo)
{
    QList<QPair<QString, QString>> query;
    if (redirectTo.isValid())
        query.append({QString::fromLatin1("redirect_to"), redirectTo.toString()});
    const QJsonObject body4{{QString::fromLatin1("email"), email},
                                        {QString::fromLatin1("token"), token},
                                        {QString::fromLatin1("type"), otpTypeName(type)},
                                        {QString::fromLatin1("gotrue_meta_security"), QJsonObject()}};
    const QJsonValue v = co_await call("POST", QString::fromLatin1("/verify"), query, body4, BackendRequest::Auth::Anon);
    VerifyOtpResult r = readVerify(v);
    if (r.session)
        co_await setSession(r.session, type == OtpType::Recovery ? AuthEvent::PasswordRecovery
                                                                 : AuthEvent::SignedIn);
    co_return r;
}

QCoro::Task<VerifyOtpResult> AuthClient::verifyOtpPhone(QString phone, QString token, OtpType type)
{
    const QList<QPair<QString, QString>> query5{};
    const QJsonObject body6{{QString::fromLatin1("phone"), phone},
                                        {QString::fromLatin1("token"), token},
                                        {QString::fromLatin1("type"), otpTypeName(type)},
                                        {QString::fromLatin1("gotrue_meta_security"), QJsonObject()}};
    const QJsonValue v = co_await call("POST", QString::fromLatin1("/verify"), query5, body6, BackendRequest::Auth::Anon);
    VerifyOtpResult r = readVerify(v);
    // A phone-change code confirms the change of the account that asked for
    // the number last, whichever that is (the backend knows the code by the
    // number alone). Its session is this client's only when that account is
    // the one signed in here: another account's must not sign this device
    // in (nor one signed out meanwhile back in).
    const bool adopt = type != OtpType::PhoneChange || (m_session && r.session && m_session->user.id == r.session->user.id);
    if (r.session && adopt)
        co_await setSession(r.session, AuthEvent::SignedIn);
    co_return r;
}

QCoro::Task<QString> AuthClient::resendPhone(QString phone, OtpType type)
{
    const QList<QPair<QString, QString>> query7{};
    const QJsonObject body8{{QString::fromLatin1("phone"), phone},
                                        {QString::fromLatin1("type"), otpTypeName(type)},
                                        {QString::fromLatin1("gotrue_meta_security"), QJsonObject()}};
    const QJsonValue v = co_await call("POST", QString::fromLatin1("/resend"), query7, body8, BackendRequest::Auth::Anon);
    co_return v.toObject().value(QLatin1String("message_id")).toString();
}

QCoro::Task<> AuthClient::resendEmail(QString email, OtpType type, QUrl redirectTo)
{
    QList<QPair<QString, QString>> query;
    if (redirectTo.isValid())
        query.append({QString::fromLatin1("redirect_to"), redirectTo.toString()});
    const QJsonObject body9{{QString::fromLatin1("email"), email},
                   {QString::fromLatin1("type"), otpTypeName(type)},
                   {QString::fromLatin1("gotrue_meta_security"), QJsonObject()}};
    co_await call("POST", QString::fromLatin1("/resend"), query, body9, BackendRequest::Auth::Anon);
}

QString newCodeVerifier()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString codeChallengeS256(const QString &verifier)
{
    const QByteArray hash = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<> AuthClient::resetPasswordForEmail(QString email, QUrl redirectTo, QString codeChallenge)
{
    QList<QPair<QString, QString>> query;
    if (redirectTo.isValid())
        query.append({QString::fromLatin1("redirect_to"), redirectTo.toString()});
    QJsonObject body10{{QString::fromLatin1("email"), email},
                   {QString::fromLatin1("gotrue_meta_security"), QJsonObject()}};
    if (!codeChallenge.isEmpty()) {
        body10.insert(QString::fromLatin1("code_challenge"), codeChallenge);
        body10.insert(QString::fromLatin1("code_challenge_method"), QString::fromLatin1("s256"));
    }
    co_await call("POST", QString::fromLatin1("/recover"), query, body10, BackendRequest::Auth::Anon);
}

QCoro::Task<BackendSession> AuthClient::exchangeCodeForSession(QString authCode, QString codeVerifier, AuthEvent event)
{
    if (authCode.isEmpty() || codeVerifier.isEmpty())
        throw BackendError::invalid(QString::fromLatin1("A code and its verifier are needed"));
    const QList<QPair<QString, QString>> query{{QString::fromLatin1("grant_type"), QString::fromLatin1("pkce")}};
    const QJsonObject body{{QString::fromLatin1("auth_code"), authCode},
                           {QString::fromLatin1("code_verifier"), codeVerifier}};
    const QJsonValue v = co_await call("POST", QString::fromLatin1("/token"), query, body, BackendRequest::Auth::Anon);
    auto session = BackendSession::fromJson(v.toObject());
    if (!session)
        throw BackendError::decode(QString::fromLatin1("The code exchange answer holds no session"));
    co_await setSession(session, event);
    // A copy (see refreshSession).
    const BackendSession result = *session;
    co_return result;
}

QCoro::Task<BackendSession> AuthClient::sessionFromUrl(QUrl url)
{
    // Parameters travel in the fragment (implicit flow); accept the query too.
    QUrlQuery params(url.fragment(QUrl::FullyEncoded));
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    for (const auto &[k, v] : query.queryItems(QUrl::FullyEncoded))
        if (!params.hasQueryItem(k))
            params.addQueryItem(k, v);
    auto param = [&](const char *k) {
        return params.queryItemValue(QLatin1String(k), QUrl::FullyDecoded);
    };
    if (!param("error").isEmpty() || !param("error_code").isEmpty()
        || !param("error_description").isEmpty()) {
        QString desc = param("error_description");
        desc.replace(u'+', u' ');
        throw BackendError(BackendError::Kind::Http, desc.isEmpty() ? param("error") : desc,
                           param("error_code"), 0);
    }
    BackendSession s;
    s.accessToken = param("access_token");
    s.refreshToken = param("refresh_token");
    s.tokenType = param("token_type");
    const QString expiresIn = param("expires_in");
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty() || s.tokenType.isEmpty()
        || expiresIn.isEmpty())
        throw BackendError::invalid(QString::fromLatin1("The link carries no session"));
    s.expiresIn = expiresIn.toLongLong();
    s.expiresAt = param("expires_at").toLongLong();
    if (s.expiresAt <= 0)
        s.expiresAt = nowSecs() + s.expiresIn;
    const QList<QPair<QString, QString>> query11{};
    const QJsonValue u = co_await call("GET", QString::fromLatin1("/user"), query11, QJsonObject(), BackendRequest::Auth::Bearer, s.accessToken);
    s.user = BackendUser::fromJson(u.toObject());
    const bool recovery = param("type") == QLatin1String("recovery");
    co_await setSession(s, recovery ? AuthEvent::PasswordRecovery : AuthEvent::SignedIn);
    co_return s;
}

QCoro::Task<BackendUser> AuthClient::updateUser(UserAttributes a, QUrl redirectTo)
{
    QJsonObject body;
    if (a.email)
        body.insert(QString::fromLatin1("email"), *a.email);
    if (a.phone)
        body.insert(QString::fromLatin1("phone"), *a.phone);
    if (a.password)
        body.insert(QString::fromLatin1("password"), *a.password);
    if (a.data)
        body.insert(QString::fromLatin1("data"), *a.data);
    QList<QPair<QString, QString>> query;
    if (redirectTo.isValid())
        query.append({QString::fromLatin1("redirect_to"), redirectTo.toString()});
    const QJsonValue v = co_await callAsUser("PUT", QString::fromLatin1("/user"), body, query);
    BackendUser user = BackendUser::fromJson(v.toObject());
    // The answer belongs to the account that asked: when another account
    // signed in while it was on its way, the session keeps its own user (the
    // window would take the other account for this one, its store included).
    if (m_session && m_session->user.id == user.id) {
        BackendSession s = *m_session;
        s.user = user;
        co_await setSession(s, AuthEvent::UserUpdated);
    }
    co_return user;
}

QCoro::Task<BackendUser> AuthClient::fetchUser()
{
    const QJsonValue v = co_await callAsUser("GET", QString::fromLatin1("/user"), QJsonObject());
    co_return BackendUser::fromJson(v.toObject());
}

QCoro::Task<QList<BackendIdentity>> AuthClient::userIdentities()
{
    const BackendUser u = co_await fetchUser();
    co_return u.identities.value_or(QList<BackendIdentity>());
}

QCoro::Task<> AuthClient::unlinkIdentity(BackendIdentity identity)
{
    // The id becomes a path segment: only a UUID is accepted.
    const QUuid id = QUuid::fromString(identity.identityId);
    if (id.isNull())
        throw BackendError::invalid(QString::fromLatin1("identity_id must be an UUID"));
    co_await callAsUser("DELETE", QString::fromLatin1("/user/identities/") + id.toString(QUuid::WithoutBraces),
                        QJsonObject());
}

QCoro::Task<BackendSession> AuthClient::refreshSession()
{
    QPointer<AuthClient> self(this);
    if (m_refreshing) {
        co_await SignalWaiter(this, &AuthClient::refreshFinished);
        if (!self)
            throw BackendError::cancelled();
        if (m_lastRefreshError)
            throw *m_lastRefreshError;
        if (!m_session)
            throw BackendError::noSession();
        // A copy: GCC 12 moves from the operand of co_return even when it
        // is not a local.
        const BackendSession current = *m_session;
        co_return current;
    }
    if (!m_session)
        throw BackendError::noSession();
    m_refreshing = true;
    m_lastRefreshError.reset();
    const QString refreshToken = m_session->refreshToken;
    std::optional<BackendSession> fresh;
    // The backend renews the refresh token with every use and takes the old
    // one again only for a short while (10 s by default); after that it
    // ends the whole session. A refresh whose answer was lost on the way
    // (the connection dropped) may have been carried out: it is sent again
    // at once, with short pauses, while the old token is still taken.
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    int pauseMs = 200;
    while (true) {
        std::optional<BackendError> failure;
        try {
            const QList<QPair<QString, QString>> query14{{QString::fromLatin1("grant_type"), QString::fromLatin1("refresh_token")}};
            const QJsonObject body15{{QString::fromLatin1("refresh_token"), refreshToken}};
            const QJsonValue v = co_await call("POST", QString::fromLatin1("/token"), query14, body15, BackendRequest::Auth::Anon);
            fresh = BackendSession::fromJson(v.toObject());
            if (!fresh)
                throw BackendError::decode(QString::fromLatin1("The refresh answer holds no session"));
        } catch (const BackendError &e) {
            if (!self)
                throw;
            failure = e;
        }
        m_lastRefreshError = failure;
        if (!failure || !failure->isNetwork() || sinceFirst.elapsed() + pauseMs > kRefreshRetryWindowMs)
            break;
        co_await sleepFor(std::chrono::milliseconds(pauseMs), CancellationToken());
        if (!self)
            throw BackendError::cancelled();
        // Signed out (or another account signed in) meanwhile: no more tries.
        if (!m_session || m_session->refreshToken != refreshToken)
            break;
        pauseMs *= 2;
    }
    if (!self)
        throw BackendError::cancelled();
    // The session may have ended (sign-out) or been replaced (another
    // sign-in) while the answer was on its way: the answer belongs to a
    // session that is gone and must not bring it back.
    if (fresh && (!m_session || m_session->refreshToken != refreshToken)) {
        fresh.reset();
        m_lastRefreshError = BackendError::cancelled();
    }
    if (fresh) {
        co_await setSession(fresh, AuthEvent::TokenRefreshed);
        if (!self)
            throw BackendError::cancelled();
        // Signed out (or another account signed in) while the session store
        // took the refreshed session (a keyring asking for its password):
        // that session has ended, and the caller must not take it up again.
        if (!m_session || m_session->refreshToken != fresh->refreshToken) {
            fresh.reset();
            m_lastRefreshError = BackendError::cancelled();
        }
    }
    m_refreshing = false;
    Q_EMIT refreshFinished();
    if (m_lastRefreshError)
        throw *m_lastRefreshError;
    co_return *fresh;
}

QCoro::Task<QString> AuthClient::validAccessToken()
{
    QPointer<AuthClient> self(this);
    if (!m_initialized)
        co_await initialize();
    if (!self || !m_session)
        co_return QString();
    if (m_session->isExpired(nowSecs(), kExpiryMarginSecs)) {
        bool rejected = false;
        try {
            co_await refreshSession();
        } catch (const BackendError &e) {
            rejected = isAuthRejection(e);
        }
        if (!self)
            co_return QString();
        if (rejected && m_session && m_session->isExpired(nowSecs()))
            co_await setSession(std::nullopt, AuthEvent::SignedOut);
    }
    if (!self || !m_session)
        co_return QString();
    const QString token = m_session->accessToken;  // a copy (see refreshSession)
    co_return token;
}

QCoro::Task<QString> AuthClient::renewedAccessToken(QString refused)
{
    QPointer<AuthClient> self(this);
    // A request goes again only for the account that sent it: after a
    // sign-out and another account's sign-in, that account's token would
    // carry it out (a change of the one account made as the other).
    if (!m_session || !isTokenOf(refused, m_session->user.id))
        co_return QString();
    if (m_session->accessToken == refused) {
        try {
            co_await refreshSession();
        } catch (const BackendError &) {
            co_return QString();
        }
    }
    if (!self || !m_session)
        co_return QString();
    const QString token = m_session->accessToken;  // a copy (see refreshSession)
    co_return token;
}

QCoro::Task<> AuthClient::autoRefreshTick()
{
    if (!m_session || m_refreshing)
        co_return;
    if (!m_session->isExpired(nowSecs(), m_thresholdSecs))
        co_return;
    QPointer<AuthClient> self(this);
    bool rejected = false;
    try {
        co_await refreshSession();
    } catch (const BackendError &e) {
        rejected = isAuthRejection(e);
    }
    if (!self)
        co_return;
    // A refused refresh token after the access token ran out ends the session.
    if (rejected && m_session && m_session->isExpired(nowSecs()))
        co_await setSession(std::nullopt, AuthEvent::SignedOut);
}

QCoro::Task<std::optional<BackendSession>> AuthClient::endSession()
{
    QPointer<AuthClient> self(this);
    if (!m_initialized)
        co_await initialize();
    if (!self)
        co_return std::nullopt;
    const std::optional<BackendSession> ended = m_session;
    co_await setSession(std::nullopt, AuthEvent::SignedOut);
    co_return ended;
}

QCoro::Task<> AuthClient::revokeSession(BackendSession session, SignOutScope scope)
{
    const QString scopeName = scope == SignOutScope::Global ? QString::fromLatin1("global")
                              : scope == SignOutScope::Others ? QString::fromLatin1("others")
                                                              : QString::fromLatin1("local");
    try {
        const QList<QPair<QString, QString>> query16{{QString::fromLatin1("scope"), scopeName}};
        co_await call("POST", QString::fromLatin1("/logout"), query16, QJsonObject(), BackendRequest::Auth::Bearer, session.accessToken);
    } catch (const BackendError &e) {
        // 401/403/404 mean the session is already gone on the server.
        if (!(e.kind() == BackendError::Kind::Http
              && (e.status() == 401 || e.status() == 403 || e.status() == 404)))
            throw;
    }
}

QCoro::Task<> AuthClient::signOut(SignOutScope scope)
{
    QPointer<AuthClient> self(this);
    if (!m_initialized)
        co_await initialize();
    if (!self)
        co_return;
    if (scope == SignOutScope::Others) {
        if (m_session) {
            const BackendSession current = *m_session;
            co_await revokeSession(current, scope);
        }
        co_return;
    }
    // The session ends here whatever the backend does (or however long it
    // takes to answer): the answer comes to a session that is gone, and
    // maybe to another account's sign-in, which it must not touch.
    const std::optional<BackendSession> ended = co_await endSession();
    if (self && ended)
        co_await revokeSession(*ended, scope);
}

} // namespace backend::client

#include "moc_AuthClient.cpp"
