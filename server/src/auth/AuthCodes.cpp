// Sign-up and the messages with a code: /signup, /otp (and /magiclink),
// /resend, /recover, with their frequency limits and quotas.

#include "auth/AuthApi.h"
#include "auth/UserMetadata.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

#include <cmath>

namespace auth {

// Handles the requests that lead to a message with a code: each handler normalizes and checks its
// input first, then finds the account and sends within one privileged transaction. Two limits
// apply: checkFrequency holds back repeated messages to one user through a time stored in
// auth.users, and countSend caps the hourly total per channel in memory, under the mutex that the
// password limits also use. checkFrequency has to run before sendCode, since sendCode counts the
// message and renews the stored time. sendCode keeps only hashes in the token table. resend and
// recover give an unknown account the usual success answer and send nothing.
void AuthApi::checkFrequency(Tx &tx, const QString &uid, Kind kind)
{
    const KindInfo ki = info(kind);
    // A column name cannot be bound as a parameter, so it is joined into the text. It comes from
    // info(), selected by the enum, and not from the request. The age is computed on the
    // database's clock, the same one that sendCode uses to set the column.
    const PgResult r = tx.exec(QByteArray("select extract(epoch from now() - ") + ki.sentColumn
                                   + ")::float8 from auth.users where id = $1::uuid",
                               {uid});
    // No such user, or no message of this sort sent yet: there is nothing to wait for.
    if (r.rowCount() == 0 || r.isNull(0, 0))
        return;
    const double elapsed = r.text(0, 0).toDouble();
    if (elapsed < m_s.resendInterval) {
        // Rounded up so that waiting the stated time is enough: with an interval of 60 and 12.3
        // seconds elapsed, 47.7 are left and the message says 48.
        const int left = qMax(1, int(std::ceil(m_s.resendInterval - elapsed)));
        throw err(429, ki.sms ? "over_sms_send_rate_limit" : "over_email_send_rate_limit",
                  QStringLiteral("For security purposes, you can only request this after %1 seconds.").arg(left));
    }
}

// Checks and records one send in a single step under the lock, so two requests at once cannot both
// take the last place. The lists live outside the database: an entry stays even if the transaction
// that asked for it is rolled back later.
void AuthApi::countSend(bool sms)
{
    QMutexLocker lock(&m_limitMutex);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<qint64> &list = sms ? m_smsSends : m_emailSends;
    list.removeIf([now](qint64 t) { return t < now - 3600; });
    // With a limit of 30, the thirtieth send finds 29 entries and passes, and the next one finds
    // 30 and is refused. A limit of 0 refuses every send. A refused attempt is not appended, so
    // repeated tries do not prolong the wait.
    if (list.size() >= (sms ? m_s.smsSendsPerHour : m_s.emailSendsPerHour)) {
        if (sms)
            throw err(429, "over_sms_send_rate_limit", QStringLiteral("SMS rate limit exceeded"));
        throw err(429, "over_email_send_rate_limit", QStringLiteral("email rate limit exceeded"));
    }
    list.append(now);
}

// Makes a new code, and a link token where the kind has one, stores their hashes in place of the
// earlier token, and renews the sent time. The quota is taken first, so an exhausted quota throws
// before anything is written. The caller is responsible for having called checkFrequency.
void AuthApi::sendCode(Tx &tx, const QString &uid, Kind kind, const QString &recipient,
                       const QString &redirectTo, const Pkce &pkce)
{
    const KindInfo ki = info(kind);
    // A reauthentication can go to either channel, so its kind alone does not tell which quota
    // applies; a recipient without an @ is taken as a phone number.
    countSend(ki.sms || (kind == Kind::Reauth && !recipient.contains(QLatin1Char('@'))));
    // The settings can fix the code for a given recipient; only without such an entry is a random
    // one drawn. The key must be written exactly like the recipient passed in.
    QString code = m_s.testOtp.value(recipient).toString();
    if (code.isEmpty()) {
        // mod becomes ten to the power of the code length. For six digits it is 1000000, so the
        // draw lies between 0 and 999999, and 4217 is padded to 004217. Without the padding, small
        // numbers would give codes that are too short.
        qint64 mod = 1;
        for (int i = 0; i < m_s.otpLength; ++i)
            mod *= 10;
        code = QString::number(QRandomGenerator::system()->bounded(mod)).rightJustified(m_s.otpLength, QLatin1Char('0'));
    }
    QString link;
    QVariant linkHash;
    // Kinds without a link type carry only the code: link stays empty and linkHash stays a null
    // value, stored as SQL null.
    if (ki.linkType) {
        // The prefix is part of the token and is hashed with it, so a link has to be looked up by
        // the whole text, prefix included.
        const QString linkToken = (pkce.active() ? QStringLiteral("pkce_") : QString())
            + QString::fromLatin1(jwt::randomHex(20));
        linkHash = sha256(linkToken);
        // The target goes through redirectTarget and is then percent-encoded, so that an & or # of
        // its own does not cut the outer link short.
        link = m_ctx.apiUrl() + QStringLiteral("/auth/v1/verify?token=") + linkToken
            + QStringLiteral("&type=") + QLatin1String(ki.linkType) + QStringLiteral("&redirect_to=")
            + QString::fromLatin1(QUrl::toPercentEncoding(redirectTarget(redirectTo)));
    }
    const int expiry = ki.sms ? m_s.smsOtpExpiry : m_s.emailOtpExpiry;
    // Removes the user's earlier token of the same type, so a newly sent code replaces the old one
    // and an older message stops working. Tokens of other types remain.
    tx.exec("delete from auth.one_time_tokens where user_id = $1::uuid and token_type = $2", {uid, QLatin1String(ki.tokenType)});
    // relates_to records the address or number that this code was sent to, which for a pending
    // change differs from the account's current one. The challenge and its method are either both
    // set or both null.
    tx.exec("insert into auth.one_time_tokens(user_id, token_type, relates_to, code_hash, link_hash,"
            " code_challenge, code_challenge_method, expires_at)"
            " values ($1::uuid, $2, $3, $4, $5, $6, $7, now() + make_interval(secs => $8::int))",
            {uid, QLatin1String(ki.tokenType), recipient, sha256(code), linkHash,
             pkce.active() ? QVariant(pkce.challenge) : QVariant(),
             pkce.active() ? QVariant(pkce.method) : QVariant(), expiry});
    // This is the column that checkFrequency reads for the same kind; without the update the
    // interval would never take effect.
    tx.exec(QByteArray("update auth.users set ") + ki.sentColumn + " = now() where id = $1::uuid", {uid});
    if (m_ctx.config.devMode) {
        // The mailbox holds the code and link in clear text, unlike the token table, so that a
        // developer can read them; it is filled only in development mode.
        tx.exec("insert into auth.mailbox(recipient, kind, code, link) values ($1, $2, $3, $4)",
                {recipient, QLatin1String(ki.mailKind), code, link.isEmpty() ? QVariant() : QVariant(link)});
        addPendingMail(recipient, QLatin1String(ki.mailKind), code, link);
        klog::info(QStringLiteral("auth: %1 message kept in the development mailbox").arg(QLatin1String(ki.mailKind)));
    } else {
        klog::warn(QStringLiteral("auth: no mail or text transport is configured; a %1 message was dropped")
                       .arg(QLatin1String(ki.mailKind)));
    }
}

// Input is checked completely before the transaction starts, so a malformed request causes no
// query on the users table. Exactly one of email and phone gets past the checks, which is why
// testing email.isEmpty() is enough later to tell the two channels apart.
HttpResponse AuthApi::signup(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString email = normalizeEmail(str(body, "email"));
    const QString phone = normalizePhone(str(body, "phone"));
    const QString password = str(body, "password");
    // A missing member, or one that is not an object, becomes an empty object and is not reported
    // as an error.
    const QJsonObject data = body.value(QLatin1String("data")).toObject();
    if (userMetadataBytes(data) > maxUserMetadataBytes)
        throw err(400, "validation_failed", userMetadataTooLarge());
    if (!email.isEmpty() && !phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Only an email address or phone number should be provided on signup."));
    if (email.isEmpty() && phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("To signup, please provide your email"));
    if (!email.isEmpty() && !validEmail(email))
        throw err(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    if (!phone.isEmpty() && !validPhone(phone))
        throw err(400, "validation_failed", QStringLiteral("Invalid phone number format (E.164 required)"));
    if (password.isEmpty())
        throw err(422, "validation_failed", QStringLiteral("Signup requires a valid password"));
    checkPassword(password);
    // Each channel has its own setting for accounts that need no confirmation.
    const bool autoconfirm = email.isEmpty() ? m_s.smsAutoconfirm : m_s.mailerAutoconfirm;
    const Pkce pkce = pkceFrom(body);
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));

    QJsonObject out;
    // A return inside the lambda ends only the transaction's work; the answer sent afterwards is
    // whatever out holds by then. Each path that returns must therefore have filled it.
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const PgResult r = email.isEmpty()
            ? tx.exec("select id, phone_confirmed_at is not null from auth.users where phone = $1", {phone})
            : tx.exec("select id, email_confirmed_at is not null from auth.users where email = $1", {email});
        QString uid;
        if (r.rowCount() > 0) {
            uid = r.text(0, 0);
            // PostgreSQL gives booleans as the texts t and f.
            if (r.text(0, 1) == QLatin1String("t")) {
                if (autoconfirm)
                    throw err(422, "user_already_exists", QStringLiteral("User already registered"));
                // Confirmations on: answer like a fresh sign-up without
                // revealing the account.
                const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
                // Built without touching the database: the id is random and differs on each call,
                // and no code is sent. When fields of the normal user object change, this copy has
                // to be kept in step by hand.
                out = QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                  {QStringLiteral("aud"), QStringLiteral("authenticated")},
                                  {QStringLiteral("role"), QStringLiteral("authenticated")},
                                  {QStringLiteral("email"), email},
                                  {QStringLiteral("phone"), phone},
                                  {QStringLiteral("confirmation_sent_at"), now},
                                  {QStringLiteral("app_metadata"), QJsonObject{{QStringLiteral("provider"), email.isEmpty() ? QStringLiteral("phone") : QStringLiteral("email")}}},
                                  {QStringLiteral("user_metadata"), QJsonObject{}},
                                  {QStringLiteral("identities"), QJsonArray{}},
                                  {QStringLiteral("created_at"), now},
                                  {QStringLiteral("updated_at"), now},
                                  {QStringLiteral("is_anonymous"), false}};
                return;
            }
            // Not confirmed yet: nothing proves that the caller controls the
            // address or number (its owner may be waiting for a code of
            // their own). The account takes neither the caller's password,
            // which would sign in to it once the owner has confirmed, nor
            // their data; the confirmation goes out again.
        } else {
            uid = createUser(tx, email, phone, password, data, autoconfirm);
        }
        if (autoconfirm) {
            out = issueSession(tx, uid, QStringLiteral("password"));
            return;
        }
        const Kind kind = email.isEmpty() ? Kind::Sms : Kind::Signup;
        checkFrequency(tx, uid, kind);
        sendCode(tx, uid, kind, email.isEmpty() ? phone : email, redirect, pkce);
        // No session is opened on this path: the client gets the plain user object, without
        // tokens. It is read after sendCode, so the query sees the sent time just stored.
        out = userJson(tx, uid);
    });
    return HttpResponse::json(200, out);
}

// Signs in without a password: finds the account for the address or number, creates it if allowed,
// and sends a code. The account's existence and its confirmation decide which message goes out.
HttpResponse AuthApi::otp(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString email = normalizeEmail(str(body, "email"));
    const QString phone = normalizePhone(str(body, "phone"));
    // Creating users is the default; only a real JSON false turns it off, while a text such as
    // "false" counts as true. The local name hides the method createUser, hence the explicit
    // this-> further down.
    const bool createUser = body.value(QLatin1String("create_user")).isBool()
        ? body.value(QLatin1String("create_user")).toBool() : true;
    const QJsonObject data = body.value(QLatin1String("data")).toObject();
    if (userMetadataBytes(data) > maxUserMetadataBytes)
        throw err(400, "validation_failed", userMetadataTooLarge());
    const QString channel = str(body, "channel");
    if (!email.isEmpty() && !phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Only an email address or phone number should be provided"));
    if (email.isEmpty() && phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("One of email or phone must be set"));
    if (!email.isEmpty() && !channel.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Channel should only be specified with Phone OTP"));
    if (!channel.isEmpty() && channel != QLatin1String("sms") && channel != QLatin1String("whatsapp"))
        throw err(400, "validation_failed", QStringLiteral("Invalid channel, supported values are 'sms' or 'whatsapp'"));
    if (!email.isEmpty() && !validEmail(email))
        throw err(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    if (!phone.isEmpty() && !validPhone(phone))
        throw err(400, "validation_failed", QStringLiteral("Invalid phone number format (E.164 required)"));
    const Pkce pkce = pkceFrom(body);
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));

    m_ctx.db->runPrivileged([&](Tx &tx) {
        const PgResult r = email.isEmpty()
            ? tx.exec("select id, phone_confirmed_at is not null from auth.users where phone = $1", {phone})
            : tx.exec("select id, email_confirmed_at is not null from auth.users where email = $1", {email});
        QString uid;
        bool confirmed = false;
        if (r.rowCount() == 0) {
            if (!createUser)
                throw err(422, "otp_disabled", QStringLiteral("Signups not allowed for otp"));
            // The empty password is stored as null, so the account starts without one, and it
            // starts unconfirmed, because nothing has shown yet that the caller owns the address.
            uid = this->createUser(tx, email, phone, QString(), data, false);
        } else {
            uid = r.text(0, 0);
            confirmed = r.text(0, 1) == QLatin1String("t");
            // Checked before a code is made, so a banned user uses up no quota. An account just
            // created above cannot be banned yet and skips the query.
            if (banned(tx, uid))
                throw err(403, "user_banned", QStringLiteral("User is banned"));
        }
        // An address not confirmed yet gets the sign-up message, a confirmed one the magic link.
        // Phone numbers have one kind for both cases.
        const Kind kind = !email.isEmpty() ? (confirmed ? Kind::Magiclink : Kind::Signup) : Kind::Sms;
        checkFrequency(tx, uid, kind);
        sendCode(tx, uid, kind, email.isEmpty() ? phone : email, redirect, pkce);
    });
    if (!phone.isEmpty())
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("message_id"), QString()}});
    return HttpResponse::json(200, QJsonObject{});
}

// Sends a pending message again with a fresh code. Where nothing is pending, because the account
// is unknown, already confirmed or without a requested change, the transaction ends early and the
// answer is the same as after a send.
HttpResponse AuthApi::resend(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString type = str(body, "type");
    const QString email = normalizeEmail(str(body, "email"));
    const QString phone = normalizePhone(str(body, "phone"));
    static const QStringList types{QStringLiteral("signup"), QStringLiteral("email_change"), QStringLiteral("sms"), QStringLiteral("phone_change")};
    if (!types.contains(type))
        throw err(400, "validation_failed", QStringLiteral("Missing one of these types: signup, email_change, sms, phone_change"));
    const bool smsType = type == QLatin1String("sms") || type == QLatin1String("phone_change");
    if (smsType && phone.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Phone number is required"));
    if (!smsType && !validEmail(email))
        throw err(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    // Text messages carry no challenge, so for them the field is not read and a malformed one is
    // not an error.
    const Pkce pkce = smsType ? Pkce{} : pkceFrom(body);
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));
    m_ctx.db->runPrivileged([&](Tx &tx) {
        // A phone-change code goes to the number waiting in phone_change: the
        // account is found by that number, not by the one it has now.
        const PgResult r = type == QLatin1String("phone_change")
            ? tx.exec("select id, phone_confirmed_at is not null, phone_change from auth.users where phone_change = $1", {phone})
            : smsType
            ? tx.exec("select id, phone_confirmed_at is not null, phone_change from auth.users where phone = $1", {phone})
            : tx.exec("select id, email_confirmed_at is not null, email_change, email from auth.users where email = $1", {email});
        if (r.rowCount() == 0)
            return;
        const QString uid = r.text(0, 0);
        const bool confirmed = r.text(0, 1) == QLatin1String("t");
        // The third column depends on the query: phone_change for the two phone types,
        // email_change for the others. Only the change types use it; the fourth column, the
        // current address, exists only in the e-mail query.
        const QString pending = r.text(0, 2);
        if (type == QLatin1String("signup")) {
            if (confirmed)
                return;
            checkFrequency(tx, uid, Kind::Signup);
            sendCode(tx, uid, Kind::Signup, email, redirect, pkce);
        } else if (type == QLatin1String("sms")) {
            if (confirmed)
                return;
            checkFrequency(tx, uid, Kind::Sms);
            sendCode(tx, uid, Kind::Sms, phone, redirect);
        } else if (type == QLatin1String("phone_change")) {
            if (pending.isEmpty())
                return;
            checkFrequency(tx, uid, Kind::PhoneChange);
            sendCode(tx, uid, Kind::PhoneChange, pending, redirect);
        } else {
            // The account was found by its current address, but the code goes to the new one
            // waiting in email_change.
            if (pending.isEmpty())
                return;
            checkFrequency(tx, uid, Kind::EmailChangeNew);
            sendCode(tx, uid, Kind::EmailChangeNew, pending, redirect, pkce);
            // A secure change involves the current address as well. Its message is repeated only
            // while a token for it is still stored, and sendCode replaces that token. The interval
            // is checked once for the pair, but each message takes its own place in the hourly
            // quota, so this resend can use two.
            if (m_s.secureEmailChange && tx.exec("select 1 from auth.one_time_tokens where user_id = $1::uuid"
                                                 " and token_type = 'email_change_current'", {uid}).rowCount() > 0)
                sendCode(tx, uid, Kind::EmailChangeCurrent, r.text(0, 3), redirect, pkce);
        }
    });
    if (smsType)
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("message_id"), QString()}});
    return HttpResponse::json(200, QJsonObject{});
}

// Sends a recovery code to a known address. The form of the address is reported as an error, but
// the account's absence is not.
HttpResponse AuthApi::recover(HttpRequest &req)
{
    const QJsonObject body = req.jsonObject();
    const QString email = normalizeEmail(str(body, "email"));
    if (email.isEmpty())
        throw err(400, "validation_failed", QStringLiteral("Password recovery requires an email"));
    if (!validEmail(email))
        throw err(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    const Pkce pkce = pkceFrom(body);
    const QString redirect = req.queryValue(QStringLiteral("redirect_to"));
    m_ctx.db->runPrivileged([&](Tx &tx) {
        const PgResult r = tx.exec("select id from auth.users where email = $1", {email});
        // Leaves the transaction without an error, so an unknown address gets the same empty
        // object as a successful send.
        if (r.rowCount() == 0)
            return;
        const QString uid = r.text(0, 0);
        checkFrequency(tx, uid, Kind::Recovery);
        sendCode(tx, uid, Kind::Recovery, email, redirect, pkce);
    });
    return HttpResponse::json(200, QJsonObject{});
}

} // namespace auth
