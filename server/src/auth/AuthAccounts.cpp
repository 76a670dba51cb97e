// The account API's users and sessions: creating and confirming users,
// issuing sessions, password rules and limits, PKCE parameters, and the
// caller of a user endpoint.

#include "auth/AuthApi.h"

#include <QDateTime>
#include <QRegularExpression>

namespace auth {

// Creates accounts, opens and refreshes sessions, and decides who is calling a user endpoint. The
// database methods work on the caller's transaction, so what they write becomes permanent together
// with the rest of the request. createUser writes a user and a matching identity and leaves
// confirmation to confirmEmail or confirmPhone; issueSession then turns a user id into the signed
// token and refresh token that the client receives. requireUser goes the other way, from the
// claims of such a token back to existing user and session rows. Failed password attempts are kept
// in memory under m_limitMutex, not in the database.
QJsonObject AuthApi::userJson(Tx &tx, const QString &uid)
{
    const PgResult r = tx.exec("select auth.user_json($1::uuid)", {uid});
    return r.json(0, 0).toObject();
}

// An empty existingSession opens a new session and records amrMethod with the time as its first
// sign-in method. Otherwise the named session is kept, its stored amr is carried into the new
// token, and amrMethod is ignored, so a refresh does not look like a new sign-in.
QJsonObject AuthApi::issueSession(Tx &tx, const QString &uid, const QString &amrMethod,
                                  const QString &existingSession)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QString sessionId = existingSession;
    QJsonArray amr;
    if (sessionId.isEmpty()) {
        amr.append(QJsonObject{{QStringLiteral("method"), amrMethod}, {QStringLiteral("timestamp"), now}});
        const PgResult s = tx.exec("insert into auth.sessions(user_id, amr) values ($1::uuid, $2::jsonb) returning id",
                                   {uid, amr});
        sessionId = s.text(0, 0);
        tx.exec("update auth.users set last_sign_in_at = now(), updated_at = now() where id = $1::uuid", {uid});
    } else {
        const PgResult s = tx.exec("update auth.sessions set refreshed_at = now(), updated_at = now()"
                                   " where id = $1::uuid returning amr", {sessionId});
        amr = s.json(0, 0).toArray();
    }
    // The clear token exists only in the answer below; the table gets its hash. A lookup therefore
    // has to hash the presented token in the same way first.
    const QByteArray refresh = jwt::randomToken(24);
    tx.exec("insert into auth.refresh_tokens(token_hash, user_id, session_id) values ($1, $2::uuid, $3::uuid)",
            {sha256(QString::fromLatin1(refresh)), uid, sessionId});

    // Read after the sign-in time has been written, so the query runs against the updated row.
    // Several claims below are taken from this object.
    const QJsonObject user = userJson(tx, uid);
    // Both values are in seconds: with now at 1700000000 and an expiry of 3600, the token ends at
    // 1700003600.
    const qint64 exp = now + m_s.jwtExpiry;
    // requireUser depends on sub, aud and session_id from this set; renaming one or changing its
    // form here breaks the check there. The session id ties the token to its row, so the token is
    // refused there once that row is gone, even before exp.
    QJsonObject claims{
        {QStringLiteral("iss"), m_ctx.apiUrl() + QStringLiteral("/auth/v1")},
        {QStringLiteral("sub"), uid},
        {QStringLiteral("aud"), user.value(QLatin1String("aud")).toString()},
        {QStringLiteral("exp"), exp},
        {QStringLiteral("iat"), now},
        {QStringLiteral("email"), user.value(QLatin1String("email")).toString()},
        {QStringLiteral("phone"), user.value(QLatin1String("phone")).toString()},
        {QStringLiteral("app_metadata"), user.value(QLatin1String("app_metadata"))},
        {QStringLiteral("user_metadata"), user.value(QLatin1String("user_metadata"))},
        {QStringLiteral("role"), user.value(QLatin1String("role")).toString()},
        {QStringLiteral("aal"), QStringLiteral("aal1")},
        {QStringLiteral("amr"), amr},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("is_anonymous"), user.value(QLatin1String("is_anonymous")).toBool()},
    };
    return QJsonObject{
        {QStringLiteral("access_token"), QString::fromLatin1(jwt::sign(claims, m_ctx.config.jwtSecret))},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), m_s.jwtExpiry},
        {QStringLiteral("expires_at"), exp},
        {QStringLiteral("refresh_token"), QString::fromLatin1(refresh)},
        {QStringLiteral("user"), user},
    };
}

// Without a challenge the result is an inactive Pkce, even if a method was sent. Otherwise the
// challenge and the method are both checked, so an active result holds a lower-case method that is
// either s256 or plain.
Pkce AuthApi::pkceFrom(const QJsonObject &body)
{
    Pkce p;
    p.challenge = str(body, "code_challenge");
    p.method = str(body, "code_challenge_method").toLower();
    if (p.challenge.isEmpty())
        return {};
    // An SHA-256 digest of 32 bytes is 43 characters in unpadded base64url, so an s256 challenge
    // just meets the lower bound.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    if (!re.match(p.challenge).hasMatch())
        throw err(400, "validation_failed", QStringLiteral("code challenge has to be between 43 and 128 characters"));
    if (p.method.isEmpty())
        p.method = QStringLiteral("s256");
    if (p.method != QLatin1String("s256") && p.method != QLatin1String("plain"))
        throw err(400, "validation_failed", QStringLiteral("code challenge method not supported"));
    return p;
}

// The caller checks the password and the form of the address beforehand, and passes at least one
// of email and phone. If both are given, email decides the provider and which of the two is
// confirmed. Returns the id that the database assigned.
QString AuthApi::createUser(Tx &tx, const QString &email, const QString &phone, const QString &password,
                            const QJsonObject &data, bool confirmed)
{
    const QString provider = email.isEmpty() ? QStringLiteral("phone") : QStringLiteral("email");
    const QJsonObject app{{QStringLiteral("provider"), provider},
                          {QStringLiteral("providers"), QJsonArray{provider}}};
    // Empty strings are bound as SQL null, so a missing address or number is stored as absent and
    // not as an empty text. A null password skips crypt and leaves the account without a password
    // hash; otherwise the database makes the bcrypt hash with a fresh salt.
    const PgResult r = tx.exec(
        "insert into auth.users(email, phone, encrypted_password, raw_app_meta_data, raw_user_meta_data)"
        " values ($1, $2, case when $3::text is null then null else extensions.crypt($3, extensions.gen_salt('bf')) end,"
        " $4::jsonb, $5::jsonb) returning id",
        {email.isEmpty() ? QVariant() : QVariant(email), phone.isEmpty() ? QVariant() : QVariant(phone),
         password.isEmpty() ? QVariant() : QVariant(password), app, data});
    const QString uid = r.text(0, 0);
    QJsonObject identity{{QStringLiteral("sub"), uid},
                         {QStringLiteral("email_verified"), false},
                         {QStringLiteral("phone_verified"), false}};
    if (!email.isEmpty())
        identity.insert(QStringLiteral("email"), email);
    if (!phone.isEmpty())
        identity.insert(QStringLiteral("phone"), phone);
    // The provider's id for these identities is the user's own id as text, the same value as sub
    // in the identity data.
    tx.exec("insert into auth.identities(provider_id, user_id, identity_data, provider)"
            " values ($1::uuid::text, $1::uuid, $2::jsonb, $3)", {uid, identity, provider});
    // This has to follow the insert of the identity: the confirm methods update that row, and
    // earlier they would find none to mark as verified.
    if (confirmed) {
        if (!email.isEmpty())
            confirmEmail(tx, uid);
        else
            confirmPhone(tx, uid);
    }
    return uid;
}

void AuthApi::confirmEmail(Tx &tx, const QString &uid)
{
    tx.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()),"
            " raw_user_meta_data = raw_user_meta_data || '{\"email_verified\": true}'::jsonb,"
            " updated_at = now() where id = $1::uuid", {uid});
    tx.exec("update auth.identities set identity_data = identity_data || '{\"email_verified\": true}'::jsonb,"
            " updated_at = now() where user_id = $1::uuid and provider = 'email'", {uid});
}

// Works like confirmEmail on the phone columns and the phone identity, but leaves the user
// metadata as it is.
void AuthApi::confirmPhone(Tx &tx, const QString &uid)
{
    tx.exec("update auth.users set phone_confirmed_at = coalesce(phone_confirmed_at, now()),"
            " updated_at = now() where id = $1::uuid", {uid});
    tx.exec("update auth.identities set identity_data = identity_data || '{\"phone_verified\": true}'::jsonb,"
            " updated_at = now() where user_id = $1::uuid and provider = 'phone'", {uid});
}

void AuthApi::checkPassword(const QString &password)
{
    if (password.size() < 6) {
        AuthError e = err(422, "weak_password", QStringLiteral("Password should be at least 6 characters."));
        e.extra.insert(QStringLiteral("weak_password"), QJsonObject{{QStringLiteral("reasons"), QJsonArray{QStringLiteral("length")}}});
        throw e;
    }
    // Measured in UTF-8 bytes because bcrypt takes no more than 72 bytes of input. Forty letters
    // of two bytes each make 80 bytes and are refused, though they are only 40 characters.
    if (password.toUtf8().size() > 72)
        throw err(400, "validation_failed", QStringLiteral("Password cannot be longer than 72 characters"));
}

// A null or past banned_until does not match the comparison, so such users count as not banned,
// and so does an unknown id.
bool AuthApi::banned(Tx &tx, const QString &uid)
{
    return tx.exec("select 1 from auth.users where id = $1::uuid and banned_until > now()", {uid}).rowCount() > 0;
}

// Counts the failures of the last 300 seconds and drops older ones on the way. At second 1000 the
// cutoff is 700: a failure at 700 still counts, one at 699 is removed. It does not record anything
// itself; passwordFailure does that and must be given the same text for who.
bool AuthApi::passwordLimited(const QString &who)
{
    QMutexLocker lock(&m_limitMutex);
    const qint64 cutoff = QDateTime::currentSecsSinceEpoch() - 300;
    QList<qint64> &list = m_passwordFailures[who];
    list.removeIf([cutoff](qint64 t) { return t < cutoff; });
    return list.size() >= m_s.passwordFailuresPerWindow;
}

void AuthApi::passwordFailure(const QString &who)
{
    QMutexLocker lock(&m_limitMutex);
    m_passwordFailures[who].append(QDateTime::currentSecsSinceEpoch());
}

// Checks run from cheap to costly: the state of the token, the form of its claims, then the
// database. A caller that gets a result can rely on the user row having existed in this
// transaction.
UserCaller AuthApi::requireUser(const HttpRequest &req, Tx &tx)
{
    const Caller &c = req.caller;
    if (c.token == Caller::Token::None)
        throw err(401, "no_authorization", QStringLiteral("This endpoint requires a valid Bearer token"));
    if (c.token == Caller::Token::Expired)
        throw err(403, "bad_jwt", QStringLiteral("invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired"));
    if (c.token == Caller::Token::Invalid)
        throw err(403, "bad_jwt", QStringLiteral("invalid JWT: unable to parse or verify signature, %1").arg(c.tokenError));
    UserCaller u;
    u.claims = c.claims;
    // Lower case is how PostgreSQL prints a uuid, so the id can be compared as text with ids read
    // from the database.
    u.userId = c.claims.value(QLatin1String("sub")).toString().toLower();
    if (u.userId.isEmpty())
        throw err(403, "bad_jwt", QStringLiteral("invalid claim: missing sub claim"));
    // Has to come before the queries, because casting a malformed text to uuid would raise a
    // database error in place of this answer.
    if (!isUuid(u.userId))
        throw err(400, "bad_jwt", QStringLiteral("invalid claim: sub claim must be a UUID"));
    if (c.claims.value(QLatin1String("aud")).toString() != QLatin1String("authenticated"))
        throw err(400, "validation_failed", QStringLiteral("Token audience doesn't match request audience"));
    // A signed token stays valid until it expires, even if its user has been deleted meanwhile, so
    // the row is looked up on each call.
    if (tx.exec("select 1 from auth.users where id = $1::uuid", {u.userId}).rowCount() == 0)
        throw err(403, "user_not_found", QStringLiteral("User from sub claim in JWT does not exist"));
    u.sessionId = c.claims.value(QLatin1String("session_id")).toString().toLower();
    // A token without a session id is accepted and leaves sessionId empty, which callers must
    // allow for. The order inside the condition matters: the uuid check keeps malformed text away
    // from the cast. The session must also belong to this user, not merely exist.
    if (!u.sessionId.isEmpty()
        && (!isUuid(u.sessionId)
            || tx.exec("select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid",
                       {u.sessionId, u.userId}).rowCount() == 0))
        throw err(403, "session_not_found", QStringLiteral("Session from session_id claim in JWT does not exist"));
    return u;
}

} // namespace auth
