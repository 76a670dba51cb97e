// /auth/v1/verify: a code (POST) or an e-mail link (GET) confirms a user,
// an e-mail change or a sign-in.

#include "auth/AuthApi.h"

#include <QUrl>

namespace auth {

namespace {

// A confirmed new address or number becomes the account's identity of that
// provider (its data replaced when there is one already).
void recordChangedIdentity(Tx &tx, const QString &uid, const QString &provider, const QJsonObject &identity)
{
    // The user id doubles as provider_id, so the conflict key (provider_id, provider) gives a user
    // one row per provider here: a second e-mail change overwrites the data of the first instead
    // of adding a row. On that update path last_sign_in_at keeps its old value.
    tx.exec("insert into auth.identities(provider_id, user_id, identity_data, provider, last_sign_in_at)"
            " values ($1::uuid::text, $1::uuid, $2::jsonb, $3, now())"
            " on conflict (provider_id, provider) do update set identity_data = excluded.identity_data, updated_at = now()",
            {uid, identity, provider});
    // Has to follow the upsert in the same transaction, so that it already sees the new identity
    // row.
    tx.exec("select auth.refresh_providers($1::uuid)", {uid});
}

} // namespace

// Spends a token that verifyCode or verifyLink has just matched and locked in this same
// transaction, then applies what its stored type stands for. The branches go by tokenType, the
// type in the token's row, while verifyType is what the client asked for and is only handed on in
// the result. The caller must look at `interim` before it issues a session.
AuthApi::Verified AuthApi::consume(Tx &tx, const QString &uid, const QString &tokenId, const QString &tokenType,
                                   const QString &relatesTo, const QString &verifyType, const Pkce &pkce)
{
    // Deleted before anything else: the token works once, and the count of pending e-mail change
    // tokens below relies on this row being gone.
    tx.exec("delete from auth.one_time_tokens where id = $1::uuid", {tokenId});
    Verified v;
    v.userId = uid;
    v.type = verifyType;
    v.pkce = pkce;
    // The default sign-in method; phone_confirmation keeps it, the other branches that finish set
    // their own.
    v.amr = QStringLiteral("otp");
    if (tokenType == QLatin1String("confirmation") || tokenType == QLatin1String("magiclink")) {
        confirmEmail(tx, uid);
        // Proving the address settles both kinds, so a sign-up mail and a magic link still lying
        // in the inbox stop working together with the one just used.
        tx.exec("delete from auth.one_time_tokens where user_id = $1::uuid and token_type in ('confirmation', 'magiclink')", {uid});
        v.amr = tokenType == QLatin1String("magiclink") ? QStringLiteral("magiclink") : QStringLiteral("otp");
    } else if (tokenType == QLatin1String("recovery")) {
        confirmEmail(tx, uid);
        // Only the matched recovery token is spent here; other tokens of the user stay as they
        // are.
        v.amr = QStringLiteral("recovery");
    } else if (tokenType == QLatin1String("phone_confirmation")) {
        confirmPhone(tx, uid);
    } else if (tokenType == QLatin1String("phone_change")) {
        const PgResult u = tx.exec("select phone_change from auth.users where id = $1::uuid", {uid});
        const QString newPhone = u.text(0, 0);
        // Checked at confirmation, since another account may have taken the number between the
        // request for the change and the entry of the code.
        if (tx.exec("select 1 from auth.users where phone = $1 and id <> $2::uuid", {newPhone, uid}).rowCount() > 0)
            throw err(422, "phone_exists", QStringLiteral("Phone number already registered by another user"));
        // PostgreSQL evaluates the right-hand sides against the old row, so phone receives the
        // pending number although the same statement sets phone_change to null. newPhone was read
        // beforehand because the column is empty afterwards.
        tx.exec("update auth.users set phone = phone_change, phone_change = null, phone_change_sent_at = null,"
                " phone_confirmed_at = now(), updated_at = now() where id = $1::uuid", {uid});
        const QJsonObject identity{{QStringLiteral("sub"), uid}, {QStringLiteral("phone"), newPhone},
                                   {QStringLiteral("email_verified"), false}, {QStringLiteral("phone_verified"), true}};
        recordChangedIdentity(tx, uid, QStringLiteral("phone"), identity);
        v.amr = QStringLiteral("phone_change");
    } else if (tokenType.startsWith(QLatin1String("email_change"))) {
        // Counts the user's change tokens that are still live after the delete above. With one
        // token for the new and one for the current address, the first confirmation counts 1 and
        // stops as interim; the second counts 0 and carries the change out. If only one token was
        // ever made, its confirmation counts 0 at once.
        const PgResult pending = tx.exec("select count(*) from auth.one_time_tokens where user_id = $1::uuid"
                                         " and token_type in ('email_change_new', 'email_change_current')"
                                         " and expires_at > now()", {uid});
        if (pending.text(0, 0).toInt() > 0) {
            // Notes that one side has agreed; the final update sets the status back to 0.
            tx.exec("update auth.users set email_change_confirm_status = 1, updated_at = now() where id = $1::uuid", {uid});
            // Tells verifyPost and verifyGet to answer with a message instead of a session. The
            // address itself is still unchanged at this point.
            v.interim = true;
            return v;
        }
        const PgResult u = tx.exec("select email_change from auth.users where id = $1::uuid", {uid});
        const QString newEmail = u.text(0, 0);
        // A token can outlive the change it belongs to. With no pending address there is nothing
        // to apply, and the client gets the same answer as for an expired code.
        if (newEmail.isEmpty())
            throw err(403, "otp_expired", QStringLiteral("Token has expired or is invalid"));
        // As with phone numbers, the address may have been taken by another account since the
        // change was requested.
        if (tx.exec("select 1 from auth.users where email = $1 and id <> $2::uuid", {newEmail, uid}).rowCount() > 0)
            throw err(422, "email_exists", QStringLiteral("A user with this email address has already been registered"));
        // One statement moves the pending address over and clears the pending state; as above,
        // email reads the old value of email_change.
        tx.exec("update auth.users set email = email_change, email_change = null, email_change_sent_at = null,"
                " email_change_confirm_status = 0, email_confirmed_at = now(), updated_at = now() where id = $1::uuid", {uid});
        const QJsonObject identity{{QStringLiteral("sub"), uid}, {QStringLiteral("email"), newEmail},
                                   {QStringLiteral("email_verified"), true}, {QStringLiteral("phone_verified"), false}};
        recordChangedIdentity(tx, uid, QStringLiteral("email"), identity);
        v.amr = QStringLiteral("email_change");
    }
    Q_UNUSED(relatesTo);
    // Comes after the branches, so one check covers every type that gets this far, and before the
    // return, so the callers never reach issueSession or the flow_state insert for a banned user.
    if (banned(tx, uid))
        throw err(403, "user_banned", QStringLiteral("User is banned"));
    return v;
}

// Maps the type a client names to the token types stored in auth.one_time_tokens that may satisfy
// it. The match is loose on purpose of the lookup only: a "magiclink" request may find a recovery
// row, and consume then records "recovery", because it goes by the row. An empty list means the
// type is unknown, which verifyPost turns into a 400.
static QStringList tokenTypesFor(const QString &type)
{
    // The general e-mail type accepts whichever of the three mails the user happened to receive.
    if (type == QLatin1String("email"))
        return {QStringLiteral("confirmation"), QStringLiteral("magiclink"), QStringLiteral("recovery")};
    if (type == QLatin1String("signup") || type == QLatin1String("invite"))
        return {QStringLiteral("confirmation")};
    if (type == QLatin1String("magiclink") || type == QLatin1String("recovery"))
        return {QStringLiteral("recovery"), QStringLiteral("magiclink")};
    // Either side of a change comes in under the same request type; the row found tells which one
    // it was.
    if (type == QLatin1String("email_change"))
        return {QStringLiteral("email_change_new"), QStringLiteral("email_change_current")};
    if (type == QLatin1String("sms"))
        return {QStringLiteral("phone_confirmation")};
    if (type == QLatin1String("phone_change"))
        return {QStringLiteral("phone_change")};
    return {};
}

// Looks for a live token of the matching users whose hash equals that of the code, and consumes
// it. Expects exactly one of email and phone to be filled, as verifyPost arranges. Returns nullopt
// for an unknown address as well as for a wrong, expired or used-up code, so the caller answers
// all of them alike.
std::optional<AuthApi::Verified> AuthApi::verifyCode(Tx &tx, const QString &type, const QString &email,
                                                     const QString &phone, const QString &code)
{
    const QStringList types = tokenTypesFor(type);
    PgResult users;
    if (type == QLatin1String("email_change"))
        users = tx.exec("select id from auth.users where email_change = $1 or email = $1", {email});
    else if (type == QLatin1String("phone_change"))
        users = tx.exec("select id from auth.users where phone_change = $1", {phone});
    else if (type == QLatin1String("sms"))
        users = tx.exec("select id from auth.users where phone = $1", {phone});
    else
        users = tx.exec("select id from auth.users where email = $1", {email});
    // Compared with relates_to, which ties a code to the address it was made for: during an e-mail
    // change, the code for the new address does not pass when entered with the current one.
    const QString recipient = email.isEmpty() ? phone : email;
    // More than one user can match, for instance when several accounts have the same address
    // pending; the first one with a fitting code ends the search.
    for (int i = 0; i < users.rowCount(); ++i) {
        const QString uid = users.text(i, 0);
        const QJsonArray typeList = QJsonArray::fromStringList(types);
        // The hash comparison is a selected column, not a condition, so the open rows are locked
        // even when the code is wrong. Parallel tries on the same rows therefore wait for each
        // other, and each one is counted. With a limit of 5, a row with 4 attempts is still
        // compared and a row with 5 is no longer selected.
        const PgResult t = tx.exec(
            "select id, token_type, code_hash = $3 from auth.one_time_tokens"
            " where user_id = $1::uuid and token_type in (select jsonb_array_elements_text($2::jsonb))"
            " and relates_to = $4 and expires_at > now() and attempts < $5::int"
            " order by created_at desc for update",
            {uid, typeList, sha256(code), recipient, m_s.otpMaxAttempts});
        // Newest first, by the order of the query.
        for (int j = 0; j < t.rowCount(); ++j) {
            // PostgreSQL writes a true boolean as "t" in its text format.
            if (t.text(j, 2) == QLatin1String("t"))
                return consume(tx, uid, t.text(j, 0), t.text(j, 1), recipient, type, {});
        }
        // A wrong code uses up one try of every code that was open.
        tx.exec("update auth.one_time_tokens set attempts = attempts + 1 where user_id = $1::uuid"
                " and token_type in (select jsonb_array_elements_text($2::jsonb)) and relates_to = $3",
                {uid, typeList, recipient});
    }
    // Reached by returning, not by throwing, so that the attempts counted above are part of a
    // callback that ended normally.
    return std::nullopt;
}

// Finds a token by the hash of the link's secret alone; no address is needed, since the row names
// its user. The whole string is hashed, including a "pkce_" prefix if it has one. Returns nullopt
// when no live row of a fitting type matches.
std::optional<AuthApi::Verified> AuthApi::verifyLink(Tx &tx, const QString &type, const QString &linkToken)
{
    const QStringList types = tokenTypesFor(type);
    // The row lock makes two simultaneous openings of one link take turns, so both cannot consume
    // the token.
    const PgResult t = tx.exec(
        "select id, user_id, token_type, relates_to, code_challenge, code_challenge_method"
        " from auth.one_time_tokens where link_hash = $1"
        " and token_type in (select jsonb_array_elements_text($2::jsonb)) and expires_at > now() for update",
        {sha256(linkToken), QJsonArray::fromStringList(types)});
    if (t.rowCount() == 0)
        return std::nullopt;
    // The challenge saved with the token travels on in the result, where verifyGet uses it to
    // choose between an authorization code and a session.
    Pkce pkce;
    pkce.challenge = t.text(0, 4);
    pkce.method = t.text(0, 5);
    return consume(tx, t.text(0, 1), t.text(0, 0), t.text(0, 2), t.text(0, 3), type, pkce);
}

// Takes either a typed code with its address or the secret from a link, and answers with the
// session as JSON. Input is checked before the transaction starts; spending the token and issuing
// the session then share one transaction.
HttpResponse AuthApi::verifyPost(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString type = str(body, "type");
    const QString token = str(body, "token");
    const QString tokenHash = str(body, "token_hash");
    const QString email = normalizeEmail(str(body, "email"));
    const QString phone = normalizePhone(str(body, "phone"));
    // The two are equal when both are missing or both are given, and either case is refused.
    if (token.isEmpty() == tokenHash.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Verify requires either a token or a token hash"));
    std::optional<Verified> result;
    QJsonObject session;
    if (!tokenHash.isEmpty()) {
        // The link's row already determines the user, so an address beside it could only
        // contradict it.
        if (!email.isEmpty() || !phone.isEmpty() || !req.queryValue(QStringLiteral("redirect_to")).isEmpty())
            throw err(400, "validation_failed", QStringLiteral("Only the token_hash and type should be provided"));
        // Narrower than tokenTypesFor, which also knows "sms" and "phone_change": those are
        // confirmed by code only.
        static const QStringList linkTypes{QStringLiteral("email"), QStringLiteral("signup"), QStringLiteral("invite"),
                                           QStringLiteral("recovery"), QStringLiteral("magiclink"), QStringLiteral("email_change")};
        if (!linkTypes.contains(type))
            throw err(400, "validation_failed", QStringLiteral("Invalid email verification type"));
        m_ctx.db->runPrivileged([&](Tx &tx) {
            // Despite its name, token_hash is hashed once more in verifyLink before the lookup, so
            // it has to be the same string that a link carries as its token.
            result = verifyLink(tx, type, tokenHash);
            // After the first half of an e-mail change there is a result but no session yet.
            if (result && !result->interim)
                session = issueSession(tx, result->userId, result->amr);
        });
        if (!result)
            throw err(403, "otp_expired", QStringLiteral("Email link is invalid or has expired"));
    } else {
        const QStringList types = tokenTypesFor(type);
        if (types.isEmpty())
            throw err(400, "validation_failed", QStringLiteral("Unsupported verification type"));
        // Decides which address counts. All other types that tokenTypesFor knows belong to e-mail.
        const bool smsType = type == QLatin1String("sms") || type == QLatin1String("phone_change");
        if (smsType && !validPhone(phone))
            throw err(400, "validation_failed", QStringLiteral("Invalid phone number format (E.164 required)"));
        if (!smsType && !validEmail(email))
            throw err(422, "validation_failed", QStringLiteral("Invalid email format"));
        m_ctx.db->runPrivileged([&](Tx &tx) {
            // The address that does not fit the type is blanked, because verifyCode prefers email
            // when both are set: an "sms" request that also sent an e-mail address would otherwise
            // compare relates_to with the wrong one. Spaces picked up when pasting the code are
            // trimmed.
            result = verifyCode(tx, type, smsType ? QString() : email, smsType ? phone : QString(), token.trimmed());
            if (result && !result->interim)
                session = issueSession(tx, result->userId, result->amr);
        });
        // Thrown only after runPrivileged has returned. Thrown inside the callback, it would put
        // the attempts verifyCode has just counted at risk of being undone with the transaction.
        if (!result)
            throw err(403, "otp_expired", QStringLiteral("Token has expired or is invalid"));
    }
    if (result->interim)
        return HttpResponse::json(200, QJsonObject{
            {QStringLiteral("msg"), QStringLiteral("Confirmation link accepted. Please proceed to confirm link sent to the other email")},
            {QStringLiteral("code"), QStringLiteral("200")}});
    return HttpResponse::json(200, session);
}

// Joins pairs as key=value with '&', in the order given. Only the values are encoded, so keys must
// be plain names. Spaces become '+', which stays unambiguous because a real plus is already "%2B":
// "a b+c" gives "a+b%2Bc".
static QString formEncode(const QList<std::pair<QString, QString>> &items)
{
    QStringList parts;
    for (const auto &[k, v] : items)
        parts.append(k + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(v)).replace(QStringLiteral("%20"), QStringLiteral("+")));
    return parts.join(QLatin1Char('&'));
}

// Opened by a browser from a mail, so the outcome, including an invalid link, travels in the
// address of a redirect rather than in a response body. There are four outcomes: error, first half
// of an e-mail change, authorization code, or session.
HttpResponse AuthApi::verifyGet(HttpRequest &req)
{
    const QString type = req.queryValue(QStringLiteral("type"));
    const QString token = req.queryValue(QStringLiteral("token"));
    const QString redirect = redirectTarget(req.queryValue(QStringLiteral("redirect_to")));
    // Needed for the error case: when no row is found there is no stored challenge to read, and
    // the prefix is all that tells which flow the link came from.
    const bool pkceLink = token.startsWith(QLatin1String("pkce_"));
    std::optional<Verified> result;
    QJsonObject session;
    QString authCode;
    static const QStringList linkTypes{QStringLiteral("signup"), QStringLiteral("invite"), QStringLiteral("recovery"),
                                       QStringLiteral("magiclink"), QStringLiteral("email_change"), QStringLiteral("email")};
    // An unknown type or a missing token skips the database and ends in the same error redirect as
    // an expired link.
    if (linkTypes.contains(type) && !token.isEmpty()) {
        m_ctx.db->runPrivileged([&](Tx &tx) {
            result = verifyLink(tx, type, token);
            // Leaves only the callback; the redirect is still built below from `result`.
            if (!result || result->interim)
                return;
            // With a challenge, no session is created here. The id of the new flow_state row goes
            // to the client as the code, together with the stored challenge and sign-in method for
            // the later exchange.
            if (result->pkce.active()) {
                const PgResult f = tx.exec("insert into auth.flow_state(user_id, code_challenge, code_challenge_method,"
                                           " authentication_method) values ($1::uuid, $2, $3, $4) returning id",
                                           {result->userId, result->pkce.challenge, result->pkce.method, result->amr});
                authCode = f.text(0, 0);
            } else {
                session = issueSession(tx, result->userId, result->amr);
            }
        });
    }
    QString target;
    if (!result) {
        const QString fragment = formEncode({{QStringLiteral("error"), QStringLiteral("access_denied")},
                                             {QStringLiteral("error_code"), QStringLiteral("otp_expired")},
                                             {QStringLiteral("error_description"), QStringLiteral("Email link is invalid or has expired")},
                                             {QStringLiteral("sb"), QString()}});
        QString base = redirect;
        // A browser does not send the fragment to the server, so a PKCE link gets the error in the
        // query as well. A redirect to "/cb" becomes
        // "/cb?error=access_denied&...#error=access_denied&...", while "/cb?x=1" continues with
        // '&'.
        if (pkceLink)
            base += (base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + fragment;
        target = base + QLatin1Char('#') + fragment;
    } else if (result->interim) {
        target = redirect + QLatin1Char('#') + formEncode({{QStringLiteral("message"), QStringLiteral("Confirmation link accepted. Please proceed to confirm link sent to the other email")},
                                                           {QStringLiteral("sb"), QString()}});
    } else if (!authCode.isEmpty()) {
        // The code goes into the query, where the server behind the redirect can read it, unlike
        // the tokens below, which stay in the fragment.
        target = redirect + (redirect.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'))
            + QStringLiteral("code=") + authCode;
    } else {
        // Keys sorted, as the hosted service writes them.
        target = redirect + QLatin1Char('#') + formEncode({
            {QStringLiteral("access_token"), session.value(QLatin1String("access_token")).toString()},
            {QStringLiteral("expires_at"), QString::number(qint64(session.value(QLatin1String("expires_at")).toDouble()))},
            {QStringLiteral("expires_in"), QString::number(session.value(QLatin1String("expires_in")).toInt())},
            {QStringLiteral("refresh_token"), session.value(QLatin1String("refresh_token")).toString()},
            {QStringLiteral("sb"), QString()},
            {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("type"), type}});
    }
    // 303 makes the browser fetch the target with GET.
    HttpResponse res = HttpResponse::empty(303);
    res.header("Location", target.toUtf8());
    // The Location may hold access and refresh tokens, so no cache may keep this response.
    res.header("Cache-Control", "no-store");
    return res;
}

} // namespace auth
