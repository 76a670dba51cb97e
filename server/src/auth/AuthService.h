#pragma once

// The account service (/auth/v1): users, identities, sessions, one-time
// codes, the development mailbox. Everything runs on the privileged
// database path; request handlers call in from worker threads.
//
// Other modules use only the free helpers at the bottom: a request's
// caller is already resolved by the router (req.caller); what the database
// may do for it is decided by Database::runAs(role, claims, ...).

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct ServerContext;
struct HttpRequest;
struct HttpResponse;
class Tx;

struct AuthSettings
{
    int jwtExpiry = 3600;              // access token lifetime (s)
    QString siteUrl = QStringLiteral("korvana://");
    QStringList redirectAllowList;     // where a redirect_to may point (see redirectAllowed)
    bool mailerAutoconfirm = false;    // sign-up by password needs no e-mail confirmation
    bool smsAutoconfirm = false;
    bool secureEmailChange = true;     // both addresses confirm an e-mail change
    bool manualLinking = true;         // DELETE /user/identities/{id} allowed
    int otpLength = 6;
    int emailOtpExpiry = 3600;         // s
    int smsOtpExpiry = 300;            // s
    int otpMaxAttempts = 5;            // wrong tries before a code is void
    int resendInterval = 60;           // s between two messages of one kind
    int refreshReuseInterval = 10;     // s a rotated refresh token still works
    int passwordFailuresPerWindow = 30; // failed password sign-ins per address per 5 min
    QJsonObject testOtp;               // fixed codes: {"<email or phone>": "123456"}
    int emailSendsPerHour = 1000;      // project-wide quota of mails
    int smsSendsPerHour = 1000;        // project-wide quota of texts

    static AuthSettings fromJson(const QJsonObject &o);
};

// An account API error: status, error_code and the hosted wording.
struct AuthError
{
    int status = 400;
    QString code;
    QString message;
    QJsonObject extra; // e.g. {"weak_password": {...}}
};

// Body for an account error in the form the request asked for: with
// "X-Supabase-Api-Version" {"code","message"}, else {"code","error_code","msg"}.
HttpResponse authErrorResponse(const HttpRequest &req, const AuthError &e);

// Whether a browser may be sent to `requested` with tokens: it is parsed and
// compared with each entry of the list by scheme, host and port (the scheme's
// default port when an entry names none); an entry's path, when it has one,
// must be the requested path or a parent folder of it. An entry without a
// host ("korvana://") stands for every address of its scheme, except for
// http and https. Addresses with user info, spaces, control characters,
// backslashes or characters outside ASCII are refused.
bool redirectAllowed(const QString &requested, const QStringList &allowList);

// Development mode: every entry the development mailbox receives is also
// written as one line (address, kind, code or link) to this descriptor once
// the request that made it succeeded (scripts/run shows them in its terminal).
void setMailboxOutput(int fd);

// Normalisation used for lookups and storage: lower-case e-mail; phone
// without "+" and spaces.
QString normalizeEmail(const QString &email);
QString normalizePhone(const QString &phone);
