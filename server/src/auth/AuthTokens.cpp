// POST /auth/v1/token: sessions by password, refresh token or PKCE code.

#include "auth/AuthApi.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace auth {

// Exchanges a password, a refresh token or a PKCE code for a session, as the grant_type of the
// query says. Each grant refuses missing fields first, then does its database work in one
// privileged transaction whose callback fills the session returned as JSON; issueSession creates
// it. An exception that leaves the callback undoes the transaction, so outcomes whose deletions
// must last are kept in deferred and thrown after it has ended. passwordGrant likewise only notes
// a failed login inside and counts it afterwards.
HttpResponse AuthApi::token(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString grant = req.queryValue(QStringLiteral("grant_type"));
    if (grant == QLatin1String("password"))
        return passwordGrant(req, body);
    if (grant == QLatin1String("refresh_token"))
        return refreshGrant(req, body);
    if (grant == QLatin1String("pkce"))
        return pkceGrant(req, body);
    throw err(400, "invalid_credentials", QStringLiteral("unsupported_grant_type"));
}

HttpResponse AuthApi::passwordGrant(HttpRequest &, const QJsonObject &body)
{
    const QString email = normalizeEmail(str(body, "email"));
    const QString phone = normalizePhone(str(body, "phone"));
    const QString password = str(body, "password");
    if (!email.isEmpty() && !phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Only an email address or phone number should be provided on login."));
    if (email.isEmpty() && phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("missing email or phone"));
    const QString who = email.isEmpty() ? phone : email;
    // Asked before the query, so a limited address costs no password hashing; even the right
    // password is refused meanwhile.
    if (passwordLimited(who))
        throw err(429, "over_request_rate_limit", QStringLiteral("Request rate limit reached"));

    QJsonObject session;
    bool failed = false;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        // crypt() takes the stored hash as its salt and returns that same hash only for the right
        // password. An account without a password gives false, not null, through the leading test.
        const PgResult r = email.isEmpty()
            ? tx.exec("select id, encrypted_password is not null and encrypted_password = extensions.crypt($2, encrypted_password),"
                      " phone_confirmed_at is not null, banned_until > now() from auth.users where phone = $1",
                      {phone, password})
            : tx.exec("select id, encrypted_password is not null and encrypted_password = extensions.crypt($2, encrypted_password),"
                      " email_confirmed_at is not null, banned_until > now() from auth.users where email = $1",
                      {email, password});
        // An unknown account and a wrong password end in the same answer. A ban or a missing
        // confirmation is reported only below, to a caller who knew the password.
        if (r.rowCount() == 0 || r.text(0, 1) != QLatin1String("t")) {
            failed = true;
            return;
        }
        const QString uid = r.text(0, 0);
        if (r.text(0, 3) == QLatin1String("t"))
            throw err(400, "user_banned", QStringLiteral("User is banned"));
        if (r.text(0, 2) != QLatin1String("t")) {
            if (email.isEmpty() && !m_s.smsAutoconfirm)
                throw err(400, "phone_not_confirmed", QStringLiteral("Phone not confirmed"));
            if (!email.isEmpty() && !m_s.mailerAutoconfirm)
                throw err(400, "email_not_confirmed", QStringLiteral("Email not confirmed"));
        }
        tx.exec("update auth.identities set last_sign_in_at = now() where user_id = $1::uuid and provider = $2",
                {uid, email.isEmpty() ? QStringLiteral("phone") : QStringLiteral("email")});
        session = issueSession(tx, uid, QStringLiteral("password"));
    });
    if (failed) {
        passwordFailure(who);
        throw err(400, "invalid_credentials", QStringLiteral("Invalid login credentials"));
    }
    return HttpResponse::json(200, session);
}

HttpResponse AuthApi::refreshGrant(HttpRequest &, const QJsonObject &body)
{
    const QString token = str(body, "refresh_token");
    if (token.size() < 12)
        throw err(400, "validation_failed", QStringLiteral("Refresh token is not valid"));
    QJsonObject session;
    std::optional<AuthError> deferred;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        // The session's row is locked before its refresh tokens, as a
        // sign-out (and the deletion of the account) takes them: a sign-out
        // at the same moment then waits for the refresh, or the refresh for
        // it, instead of both deadlocking. It is also what keeps to one
        // refresh at a time per session.
        const QByteArray hash = sha256(token);
        // Read without a lock, only to learn which session to lock; the token is read again below
        // because it may have been rotated or deleted while this request waited.
        const PgResult owner = tx.exec("select session_id from auth.refresh_tokens where token_hash = $1", {hash});
        if (owner.rowCount() == 0)
            throw err(400, "refresh_token_not_found", QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        const QString sid = owner.text(0, 0);
        if (tx.exec("select 1 from auth.sessions where id = $1::uuid for update", {sid}).rowCount() == 0)
            throw err(400, "session_not_found", QStringLiteral("Invalid Refresh Token: No Valid Session Found"));
        const PgResult r = tx.exec(
            "select id, user_id, revoked, extract(epoch from now() - updated_at)::float8"
            " from auth.refresh_tokens where token_hash = $1 for update", {hash});
        if (r.rowCount() == 0)
            throw err(400, "refresh_token_not_found", QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        const QString tokenId = r.text(0, 0), uid = r.text(0, 1);
        if (banned(tx, uid))
            throw err(400, "user_banned", QStringLiteral("Invalid Refresh Token: User Banned"));
        if (r.text(0, 2) == QLatin1String("t")) {
            // With the default of 10, a token revoked 4 seconds ago still gets a new token, as
            // when a client repeats a request whose reply was lost; after 15 seconds it ends the
            // session.
            if (r.text(0, 3).toDouble() > m_s.refreshReuseInterval) {
                // A token used twice outside the grace period: the session is
                // treated as stolen and ended.
                tx.exec("delete from auth.sessions where id = $1::uuid", {sid});
                deferred = err(400, "refresh_token_already_used", QStringLiteral("Invalid Refresh Token: Already Used"));
                return;
            }
        }
        // Must run before issueSession, or the new token would be revoked with the rest. The
        // presented token is stamped even when already revoked, so its grace period starts again
        // from this use.
        tx.exec("update auth.refresh_tokens set revoked = true, updated_at = now()"
                " where session_id = $1::uuid and (not revoked or id = $2::bigint)", {sid, tokenId});
        // Passing sid continues the existing session; passwordGrant leaves it out and gets a new
        // one.
        session = issueSession(tx, uid, QString(), sid);
        tx.exec("update auth.refresh_tokens set parent_id = $1::bigint where token_hash = $2",
                {tokenId, sha256(session.value(QLatin1String("refresh_token")).toString())});
    });
    if (deferred)
        throw *deferred;
    return HttpResponse::json(200, session);
}

HttpResponse AuthApi::pkceGrant(HttpRequest &, const QJsonObject &body)
{
    const QString code = str(body, "auth_code");
    const QString verifier = str(body, "code_verifier");
    if (code.isEmpty() || verifier.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
    QJsonObject session;
    std::optional<AuthError> deferred;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        // A malformed code gets the same 404 as an unknown one; the cast to uuid would otherwise
        // fail in the database.
        if (!isUuid(code))
            throw err(404, "flow_state_not_found", QStringLiteral("invalid flow state, no valid flow state found"));
        // Deleting is what makes a code single-use: of two exchanges at the same moment one gets
        // the row, the other none.
        const PgResult r = tx.exec("delete from auth.flow_state where id = $1::uuid returning user_id,"
                                   " code_challenge, code_challenge_method, authentication_method,"
                                   " created_at < now() - interval '300 seconds'", {code});
        if (r.rowCount() == 0)
            throw err(404, "flow_state_not_found", QStringLiteral("invalid flow state, no valid flow state found"));
        // Not thrown here, so that the deletion stands: an expired code, and below one tried with
        // a wrong verifier, cannot be tried again.
        if (r.text(0, 4) == QLatin1String("t")) {
            deferred = err(422, "flow_state_expired", QStringLiteral("Flow state has expired"));
            return;
        }
        const QString challenge = r.text(0, 1), method = r.text(0, 2);
        // Every method but "plain" is treated as SHA-256. The digest is encoded from its raw
        // bytes, so the hex from sha256() would not match.
        const QString computed = method == QLatin1String("plain")
            ? verifier
            : QString::fromLatin1(jwt::base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
        if (computed != challenge) {
            deferred = err(400, "bad_code_verifier", QStringLiteral("code challenge does not match previously saved code verifier"));
            return;
        }
        session = issueSession(tx, r.text(0, 0), r.text(0, 3));
    });
    if (deferred)
        throw *deferred;
    return HttpResponse::json(200, session);
}

} // namespace auth
