// The signed-in user: GET and PUT /user, /reauthenticate, unlinking an
// identity, /logout; and /settings, /health.

#include "auth/AuthApi.h"
#include "auth/UserMetadata.h"

namespace auth {

HttpResponse AuthApi::getUser(HttpRequest &req)
{
    QJsonObject user;
    // Reads only: run again in full when the connection is lost midway.
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const UserCaller u = requireUser(req, tx);
        user = userJson(tx, u.userId);
    }, true);
    return HttpResponse::json(200, user);
}

HttpResponse AuthApi::putUser(HttpRequest &req)
{
    bool ok = false;
    const QJsonObject body = req.jsonObject(&ok);
    if (!ok)
        throw err(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));
    const bool hasPassword = has(body, "password");
    const QString password = str(body, "password");
    const bool hasEmail = has(body, "email");
    const QString email = normalizeEmail(str(body, "email"));
    const bool hasPhone = has(body, "phone");
    const QString phone = normalizePhone(str(body, "phone"));
    const QJsonValue data = body.value(QLatin1String("data"));
    if (has(body, "app_metadata"))
        throw err(403, "not_admin", QStringLiteral("Updating app_metadata requires admin privileges"));
    if (hasPassword)
        checkPassword(password);
    if (hasEmail && !validEmail(email))
        throw err(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    if (hasPhone && !validPhone(phone))
        throw err(400, "validation_failed", QStringLiteral("Invalid phone number format (E.164 required)"));
    const Pkce pkce = pkceFrom(body);

    QJsonObject user;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const UserCaller u = requireUser(req, tx);
        // A new password ends the account's other sessions (below). Their
        // rows are locked first, before the user's, in the order a token
        // refresh, a sign-out and the account's deletion take them.
        if (hasPassword)
            tx.exec("select 1 from auth.sessions where user_id = $1::uuid order by id for update", {u.userId});
        const PgResult cur = tx.exec("select coalesce(email, ''), coalesce(phone, ''),"
                                     " encrypted_password is not null and encrypted_password = extensions.crypt($2, encrypted_password)"
                                     " from auth.users where id = $1::uuid for update",
                                     {u.userId, hasPassword ? password : QString()});
        const QString curEmail = cur.text(0, 0), curPhone = cur.text(0, 1);
        if (hasPassword) {
            if (cur.text(0, 2) == QLatin1String("t"))
                throw err(422, "same_password", QStringLiteral("New password should be different from the old password."));
            tx.exec("update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf')),"
                    " updated_at = now() where id = $1::uuid", {u.userId, password});
            // Whoever knew the old password (or holds a mail or text sent
            // before) is out: every other session of the account ends (all
            // of them for a token without a session), and the codes and
            // links still open are void.
            tx.exec("delete from auth.sessions where user_id = $1::uuid and id is distinct from $2::uuid",
                    {u.userId, u.sessionId.isEmpty() ? QVariant() : QVariant(u.sessionId)});
            tx.exec("delete from auth.one_time_tokens where user_id = $1::uuid", {u.userId});
        }
        if (data.isObject()) {
            // Keys overwrite; a null value removes its key. What is stored
            // after stays within the bound, or does not grow.
            const PgResult size = tx.exec(
                "select octet_length(jsonb_strip_nulls(raw_user_meta_data || $2::jsonb)::text),"
                " coalesce(octet_length(raw_user_meta_data::text), 0) from auth.users where id = $1::uuid",
                {u.userId, data.toObject()});
            const qint64 after = size.text(0, 0).toLongLong(), before = size.text(0, 1).toLongLong();
            if (after > maxUserMetadataBytes && after > before)
                throw err(400, "validation_failed", userMetadataTooLarge());
            tx.exec("update auth.users set raw_user_meta_data = jsonb_strip_nulls(raw_user_meta_data || $2::jsonb),"
                    " updated_at = now() where id = $1::uuid", {u.userId, data.toObject()});
        }
        if (hasEmail && email != curEmail) {
            if (tx.exec("select 1 from auth.users where email = $1 and id <> $2::uuid", {email, u.userId}).rowCount() > 0)
                throw err(422, "email_exists", QStringLiteral("A user with this email address has already been registered"));
            checkFrequency(tx, u.userId, Kind::EmailChangeNew);
            tx.exec("delete from auth.one_time_tokens where user_id = $1::uuid"
                    " and token_type in ('email_change_new', 'email_change_current')", {u.userId});
            tx.exec("update auth.users set email_change = $2, email_change_confirm_status = 0 where id = $1::uuid",
                    {u.userId, email});
            sendCode(tx, u.userId, Kind::EmailChangeNew, email, redirect, pkce);
            if (m_s.secureEmailChange && !curEmail.isEmpty())
                sendCode(tx, u.userId, Kind::EmailChangeCurrent, curEmail, redirect, pkce);
        }
        if (hasPhone && phone != curPhone) {
            if (tx.exec("select 1 from auth.users where phone = $1 and id <> $2::uuid", {phone, u.userId}).rowCount() > 0)
                throw err(422, "phone_exists", QStringLiteral("A user with this phone number has already been registered"));
            // A number waits for its code on one account at a time. The code
            // is verified by the number alone, so another account's earlier
            // request for the same number would take a code sent to it: the
            // number would go to that account, and its session to the device
            // that typed the code. The latest request is the one that stands.
            tx.exec("delete from auth.one_time_tokens where token_type = 'phone_change' and relates_to = $1"
                    " and user_id <> $2::uuid", {phone, u.userId});
            tx.exec("update auth.users set phone_change = null where phone_change = $1 and id <> $2::uuid",
                    {phone, u.userId});
            if (m_s.smsAutoconfirm) {
                tx.exec("update auth.users set phone_change = $2 where id = $1::uuid", {u.userId, phone});
                tx.exec("insert into auth.one_time_tokens(user_id, token_type, relates_to, code_hash, expires_at)"
                        " values ($1::uuid, 'phone_change', $2, '', now() + interval '1 minute')", {u.userId, phone});
                const PgResult t = tx.exec("select id from auth.one_time_tokens where user_id = $1::uuid and token_type = 'phone_change'", {u.userId});
                consume(tx, u.userId, t.text(0, 0), QStringLiteral("phone_change"), phone, QStringLiteral("phone_change"), {});
            } else {
                checkFrequency(tx, u.userId, Kind::PhoneChange);
                tx.exec("update auth.users set phone_change = $2 where id = $1::uuid", {u.userId, phone});
                sendCode(tx, u.userId, Kind::PhoneChange, phone, redirect);
            }
        }
        user = userJson(tx, u.userId);
    });
    return HttpResponse::json(200, user);
}

HttpResponse AuthApi::reauthenticate(HttpRequest &req)
{
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const UserCaller u = requireUser(req, tx);
        const PgResult r = tx.exec("select coalesce(email, ''), coalesce(phone, '') from auth.users where id = $1::uuid", {u.userId});
        const QString to = r.text(0, 0).isEmpty() ? r.text(0, 1) : r.text(0, 0);
        if (to.isEmpty())
            throw err(422, "validation_failed", QStringLiteral("Reauthentication requires the user to have an email or a phone number"));
        checkFrequency(tx, u.userId, Kind::Reauth);
        sendCode(tx, u.userId, Kind::Reauth, to, QString());
    });
    return HttpResponse::json(200, QJsonObject{});
}

HttpResponse AuthApi::unlinkIdentity(HttpRequest &req)
{
    if (!m_s.manualLinking)
        throw err(404, "manual_linking_disabled", QStringLiteral("Manual linking is disabled"));
    const QString identityId = req.param(QStringLiteral("id")).toLower();
    if (!isUuid(identityId))
        throw err(404, "validation_failed", QStringLiteral("identity_id must be an UUID"));
    m_ctx.db->runPrivileged([&](Tx &tx) {
        UserCaller u;
        try {
            u = requireUser(req, tx);
        } catch (AuthError &e) {
            if (e.message == QLatin1String("Token audience doesn't match request audience"))
                e = err(403, "unexpected_audience", QStringLiteral("Token audience doesn't match request audience"));
            throw;
        }
        const PgResult all = tx.exec("select id, provider, email from auth.identities where user_id = $1::uuid"
                                     " order by created_at for update", {u.userId});
        if (all.rowCount() <= 1)
            throw err(422, "single_identity_not_deletable", QStringLiteral("User must have at least 1 identity after unlinking"));
        int found = -1;
        for (int i = 0; i < all.rowCount(); ++i)
            if (all.text(i, 0) == identityId)
                found = i;
        if (found < 0)
            throw err(422, "identity_not_found", QStringLiteral("Identity doesn't exist"));
        const QString provider = all.text(found, 1);
        if (provider == QLatin1String("phone")) {
            tx.exec("update auth.users set phone = null, phone_confirmed_at = null, updated_at = now() where id = $1::uuid", {u.userId});
        } else {
            const PgResult cur = tx.exec("select coalesce(email, '') from auth.users where id = $1::uuid", {u.userId});
            const QString curEmail = cur.text(0, 0);
            if (!curEmail.isEmpty() && all.text(found, 2) == curEmail) {
                QString next;
                for (int i = 0; i < all.rowCount(); ++i)
                    if (i != found && !all.text(i, 2).isEmpty() && next.isEmpty())
                        next = all.text(i, 2);
                if (!next.isEmpty()
                    && tx.exec("select 1 from auth.users where email = $1 and id <> $2::uuid", {next, u.userId}).rowCount() > 0)
                    throw err(422, "email_conflict_identity_not_deletable", QStringLiteral("Unable to unlink identity due to email conflict"));
                tx.exec("update auth.users set email = $2, email_confirmed_at = case when $2::text is null then null else email_confirmed_at end,"
                        " updated_at = now() where id = $1::uuid",
                        {u.userId, next.isEmpty() ? QVariant() : QVariant(next)});
            }
        }
        tx.exec("delete from auth.identities where id = $1::uuid", {identityId});
        tx.exec("select auth.refresh_providers($1::uuid)", {u.userId});
    });
    return HttpResponse::json(200, QJsonObject{});
}

HttpResponse AuthApi::logout(HttpRequest &req)
{
    const QString scope = req.query.hasQueryItem(QStringLiteral("scope"))
        ? req.queryValue(QStringLiteral("scope")) : QStringLiteral("global");
    if (scope != QLatin1String("global") && scope != QLatin1String("local") && scope != QLatin1String("others"))
        throw err(400, "validation_failed", QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
    if (req.caller.token == Caller::Token::Expired && scope != QLatin1String("others")) {
        if (endSessionOfExpiredToken(req))
            return HttpResponse::empty(204);
    }
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const UserCaller u = requireUser(req, tx);
        // The deletion locks the session rows, then its cascade the refresh
        // tokens: the order a token refresh takes them in.
        if (scope == QLatin1String("global"))
            tx.exec("delete from auth.sessions where user_id = $1::uuid", {u.userId});
        else if (scope == QLatin1String("local"))
            tx.exec("delete from auth.sessions where id = $1::uuid", {u.sessionId.isEmpty() ? QVariant() : QVariant(u.sessionId)});
        else
            tx.exec("delete from auth.sessions where user_id = $1::uuid and id is distinct from $2::uuid",
                    {u.userId, u.sessionId.isEmpty() ? QVariant() : QVariant(u.sessionId)});
    });
    return HttpResponse::empty(204);
}

// A client signs out with the access token it holds, which may have run out
// meanwhile (the machine slept, the network was down). Refusing it would
// leave the session, and so its refresh token, alive on the server while
// the client has forgotten it. A token that ran out but whose signature
// holds still names its session: that session alone ends (never the
// user's others, which "global" would take: the token no longer proves
// enough for that). False when the token names no session of a user.
bool AuthApi::endSessionOfExpiredToken(const HttpRequest &req)
{
    const jwt::Result r = jwt::verify(req.caller.bearer, m_ctx.config.jwtSecret);
    if (r.status != jwt::Result::Status::Expired)
        return false;
    const QString userId = r.claims.value(QLatin1String("sub")).toString().toLower();
    const QString sessionId = r.claims.value(QLatin1String("session_id")).toString().toLower();
    if (!isUuid(userId) || !isUuid(sessionId)
        || r.claims.value(QLatin1String("aud")).toString() != QLatin1String("authenticated"))
        return false;
    bool ended = false;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        ended = tx.exec("delete from auth.sessions where id = $1::uuid and user_id = $2::uuid returning id",
                        {sessionId, userId}).rowCount() > 0;
    });
    return ended;
}

HttpResponse AuthApi::settings(HttpRequest &)
{
    return HttpResponse::json(200, QJsonObject{
        {QStringLiteral("external"), QJsonObject{{QStringLiteral("email"), true}, {QStringLiteral("phone"), true}}},
        {QStringLiteral("disable_signup"), false},
        {QStringLiteral("mailer_autoconfirm"), m_s.mailerAutoconfirm},
        {QStringLiteral("phone_autoconfirm"), m_s.smsAutoconfirm},
        {QStringLiteral("sms_provider"), QStringLiteral("")}});
}

HttpResponse AuthApi::health(HttpRequest &)
{
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("name"), QStringLiteral("GoTrue")},
                                               {QStringLiteral("description"), QStringLiteral("Korvana local account service")}});
}

} // namespace auth
