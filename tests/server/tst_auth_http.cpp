// Account API of the local backend over real HTTP.
// KORVANA_TEST_NEEDS_BACKEND

#include "ServerTestUtil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

using servertest::Reply;

// Exercises the sign-up, sign-in, session and recovery endpoints with real HTTP requests and
// checks statuses, error texts, token claims and redirects. Qt Test runs initTestCase first, which
// fills the base address, keys and signing secret that the helpers share; after that the slots do
// not depend on one another, because nearly all of them create their own accounts with random
// addresses or numbers. A typical test sends a request through call(), reads the mailed or texted
// code back with lastMail(), verifies it and then uses the session it got. Slots ending in _data
// supply the rows for the slot of the same name.
class TestAuthHttp : public QObject
{
    Q_OBJECT

private:
    // One manager serves the whole class, so replies belong to it until they are deleted. Tests
    // that fetch a reply directly instead of going through call() therefore delete it themselves
    // with deleteLater() once they have read the headers.
    QNetworkAccessManager m_net;
    QString m_api;
    QByteArray m_anon;
    QByteArray m_service;
    // HMAC key for signToken(). It has to be the key the backend checks access tokens with: the
    // "unknown user" row expects user_not_found, which can only be reached if the signature made
    // here is accepted.
    QByteArray m_secret;

    // Sends one request and waits for its reply. The path is appended to the base address as it
    // is, so callers encode query values themselves. An empty bearer means that no Authorization
    // header is sent at all, which the "no bearer" and anonymous checks rely on. Only
    // apiKeyChecked and redirectAllowList turn the apikey header off.
    Reply call(const QByteArray &method, const QString &path, const QJsonObject &body = {},
               const QByteArray &bearer = {}, QList<std::pair<QByteArray, QByteArray>> headers = {},
               bool withApiKey = true)
    {
        QNetworkRequest req(QUrl(m_api + path));
        // Redirects must come back as they are. If Qt followed them, the 303 status and the
        // Location header that redirectAllowList examines would be replaced by whatever the target
        // answered.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (withApiKey)
            req.setRawHeader("apikey", m_anon);
        if (!bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + bearer);
        // Runs after the standard headers because setRawHeader() replaces a header of the same
        // name, so an extra header given by a test wins over the one set above.
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        QByteArray payload;
        // Only POST and PUT carry a body; an object passed with GET or DELETE would be dropped
        // silently. A POST without a body argument, such as a logout, still sends the two
        // characters {} with a JSON content type.
        if (method == "POST" || method == "PUT") {
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json;charset=UTF-8");
            payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
        }
        return servertest::finish(m_net.sendCustomRequest(req, method, payload));
    }

    static QString uniqueEmail(const char *tag)
    {
        return QStringLiteral("%1-%2@Example.com").arg(QLatin1String(tag), QUuid::createUuid().toString(QUuid::Id128).left(10));
    }

    // The upper bound is exclusive, so the tail runs from 1000000 to 9999998 and always has seven
    // digits. That also keeps it away from the number in fixedTestCode, whose tail is 0000000. The
    // backend stores and reports numbers without the plus, so tests use mid(1) wherever they
    // compare or look up messages.
    static QString uniquePhone()
    {
        return QStringLiteral("+1555%1").arg(QRandomGenerator::global()->bounded(1000000, 9999999));
    }

    // Newest mailbox entry for an address or number.
    QJsonObject lastMail(const QString &to, const QString &kind = {})
    {
        // The mailbox route wants the service key as bearer; mailboxNeedsServiceKey shows that the
        // anon key gets 401 there.
        const Reply r = call("GET", servertest::mailboxPath(to), {}, m_service);
        // The first match wins, so this counts on the list being ordered newest first. Without a
        // kind the first entry is taken whatever it is. When nothing matches, the result is an
        // empty object, and reading "code" from it gives an empty string, which callers catch by
        // checking for six digits or by the verification that follows.
        for (const QJsonValue &v : r.array)
            if (kind.isEmpty() || v.toObject().value(QLatin1String("kind")).toString() == kind)
                return v.toObject();
        return {};
    }

    // A confirmed user signed in by an e-mail code; returns the session.
    QJsonObject signUpByCode(const QString &email)
    {
        // The shared helper gets a callback, so its requests pass through call() and carry the
        // same apikey header as the rest. The display name sent here is the one userUpdateData
        // later removes. Callers treat an empty session as failure and check for it before going
        // on, since tokenOf() on an empty session would quietly turn the next request into an
        // anonymous one.
        return servertest::signUpByMailbox(
            email, m_service,
            [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                return call(method, path, body, bearer);
            },
            {{"data", QJsonObject{{"display_name", "Ana"}}}, {"gotrue_meta_security", QJsonObject{}},
             {"code_challenge", QJsonValue::Null}});
    }

    // Reads the claims from the middle of the three dot-separated parts of a JWT. The signature is
    // not checked, because the tests only want to see what the backend put in. Text without
    // exactly three parts gives an empty object, so a later comparison fails instead of an index
    // going out of range.
    static QJsonObject claimsOf(const QString &token)
    {
        const QList<QByteArray> parts = token.toLatin1().split('.');
        if (parts.size() != 3)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    }

    // Makes an HS256 token from arbitrary claims, for cases the backend would not issue itself,
    // such as one that has already expired. The HMAC covers the encoded header, a dot and the
    // encoded claims exactly as sent, so the key order of the JSON does not matter. JWT uses the
    // URL alphabet without padding, hence the two options.
    QByteArray signToken(const QJsonObject &claims) const
    {
        auto b64 = [](const QByteArray &b) { return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); };
        const QByteArray input = b64(R"({"alg":"HS256","typ":"JWT"})") + '.' + b64(QJsonDocument(claims).toJson(QJsonDocument::Compact));
        return input + '.' + b64(QMessageAuthenticationCode::hash(input, m_secret, QCryptographicHash::Sha256));
    }

    // Returns an empty array if the session has no access token, and call() then leaves the
    // Authorization header out.
    static QByteArray tokenOf(const QJsonObject &session)
    {
        return session.value(QLatin1String("access_token")).toString().toLatin1();
    }

private Q_SLOTS:
    // A skip or a failure in this slot keeps Qt Test from running the other tests, so without a
    // backend the whole class is reported as skipped instead of failing on each connection.
    void initTestCase()
    {
        const servertest::Fixture fx = servertest::fixture();
        if (fx.isEmpty())
            QSKIP("no backend fixture");
        m_api = fx.api;
        m_anon = fx.anon;
        m_service = fx.service;
        m_secret = servertest::jwtSecret();
        // An empty secret would still produce well-formed tokens, only with signatures that do not
        // hold. Stopping here gives one clear failure instead of puzzling ones in the tests that
        // call signToken().
        QVERIFY(!m_secret.isEmpty());
    }

    void apiKeyChecked_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("hint");
        QTest::newRow("missing") << QByteArray() << "No API key found in request"
                                 << "No `apikey` request header or url param was found.";
        QTest::newRow("wrong") << QByteArray("not-the-key") << "Invalid API key"
                               << "Double check your Supabase `anon` or `service_role` API key.";
    }

    // The key check sits in front of the sign-in itself: the credentials in the body are made up,
    // yet the answer is about the key and not about them.
    void apiKeyChecked()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, message);
        QFETCH(QString, hint);
        // An empty key stands for "send no header", which differs from sending an empty one. The
        // row "missing" therefore leaves this list empty, while "wrong" puts its own apikey header
        // in it; the false at the end of the call keeps the valid key from being added as well.
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!key.isEmpty())
            headers.append({"apikey", key});
        const Reply r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                             {{"email", "a@example.com"}, {"password", "whatever"}}, {}, headers, false);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.json.value("message").toString(), message);
        QCOMPARE(r.json.value("hint").toString(), hint);
    }

    // Walks the whole path of a new account: request a code, fail once, verify, inspect user and
    // claims, then ask the database who is calling. The wrong code has to come before the right
    // one, since a successful verification uses the code up and the last verify here depends on
    // that.
    void signUpByEmailCode()
    {
        const QString email = uniqueEmail("signup");
        Reply r = call("POST", QStringLiteral("/auth/v1/otp"), {{"email", email}, {"create_user", true}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("{}"));
        const QJsonObject mail = lastMail(email.toLower());
        QCOMPARE(mail.value("kind").toString(), QStringLiteral("signup"));
        const QString code = mail.value("code").toString();
        // The length check also catches a missing mail, because then the code is an empty string.
        // The wrong code sent next is 000000, or 111111 if the real code happens to be 000000, so
        // it can never match by chance.
        QCOMPARE(code.size(), 6);

        // A wrong code fails with the hosted wording and costs a try.
        r = call("POST", QStringLiteral("/auth/v1/verify"),
                 {{"type", "email"}, {"email", email}, {"token", code == "000000" ? "111111" : "000000"}},
                 {}, {{"X-Supabase-Api-Version", "2024-01-01"}});
        // The shape of an error depends on the X-Supabase-Api-Version header. With it, as here,
        // the tests read "code" and "message"; requests without it are checked through
        // "error_code" and "msg". Mixing the two up gives empty strings and a failing comparison.
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("otp_expired"));
        QCOMPARE(r.json.value("message").toString(), QStringLiteral("Token has expired or is invalid"));
        QCOMPARE(r.headers.value("x-sb-error-code"), QByteArray("otp_expired"));

        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "email"}, {"email", email}, {"token", code}});
        QCOMPARE(r.status, 200);
        const QJsonObject session = r.json;
        QCOMPARE(session.value("token_type").toString(), QStringLiteral("bearer"));
        QCOMPARE(session.value("expires_in").toInt(), 3600);
        QVERIFY(session.value("refresh_token").toString().size() >= 12);
        const QJsonObject user = session.value("user").toObject();
        QCOMPARE(user.value("email").toString(), email.toLower());
        // QJsonValue gives an empty string for an absent key as well, so this accepts both a
        // missing phone and an empty one. The two contains() checks below are stricter: the
        // confirmation times must be present or absent as keys.
        QCOMPARE(user.value("phone").toString(), QString());
        QVERIFY(user.contains("email_confirmed_at"));
        QVERIFY(!user.contains("phone_confirmed_at"));
        QVERIFY(user.value("created_at").toString().endsWith(QLatin1Char('Z')));
        QCOMPARE(user.value("identities").toArray().size(), 1);
        QCOMPARE(user.value("app_metadata").toObject().value("providers").toArray(), QJsonArray{"email"});

        const QJsonObject claims = claimsOf(session.value("access_token").toString());
        // The subject of the token must be the user's id, because the database check further down
        // expects auth.uid() to return that same id.
        QCOMPARE(claims.value("sub").toString(), user.value("id").toString());
        QCOMPARE(claims.value("role").toString(), QStringLiteral("authenticated"));
        QCOMPARE(claims.value("aud").toString(), QStringLiteral("authenticated"));
        QVERIFY(!claims.value("session_id").toString().isEmpty());
        // Both values are seconds since the epoch, read as double because JSON numbers are
        // doubles, then converted so that whole seconds are compared. The session's expires_at has
        // to match the token exactly, or a client would plan its refresh for the wrong moment.
        QCOMPARE(qint64(claims.value("exp").toDouble()), qint64(session.value("expires_at").toDouble()));

        // The code is used up.
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "email"}, {"email", email}, {"token", code}});
        QCOMPARE(r.status, 403);

        // The database sees the caller through auth.uid().
        r = call("GET", QStringLiteral("/__dev/whoami"), {}, tokenOf(session));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("current_user").toString(), QStringLiteral("authenticated"));
        QCOMPARE(r.json.value("uid").toString(), user.value("id").toString());
        // With the apikey header but no bearer, the caller drops to the anon role and has no uid.
        // Together with the request before it, this shows that the bearer decides the identity.
        r = call("GET", QStringLiteral("/__dev/whoami"));
        QCOMPARE(r.json.value("current_user").toString(), QStringLiteral("anon"));
        QVERIFY(r.json.value("uid").isNull());
    }

    void otpWithoutSignUp()
    {
        // With create_user false an unknown address must not become an account, so the request is
        // refused with 422 instead of sending a code. The same flag with an existing account is
        // accepted in magicLinkKeepsTokensHome.
        const Reply r = call("POST", QStringLiteral("/auth/v1/otp"), {{"email", uniqueEmail("nobody")}, {"create_user", false}});
        QCOMPARE(r.status, 422);
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("otp_disabled"));
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Signups not allowed for otp"));
    }

    // The last two rows expect the same status and text, so the answer does not reveal whether an
    // address has an account. Changing the wording for one of them alone would break that.
    void passwordSignIn_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("knownUser");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("right") << "secret-1" << true << 200 << QString();
        QTest::newRow("wrong password") << "secret-2" << true << 400 << "Invalid login credentials";
        QTest::newRow("unknown user") << "secret-1" << false << 400 << "Invalid login credentials";
    }

    void passwordSignIn()
    {
        QFETCH(QString, password);
        QFETCH(bool, knownUser);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString email = uniqueEmail("password");
        const QJsonObject session = signUpByCode(email);
        QVERIFY(!session.isEmpty());
        // The account was made by code and has no password yet, so one is set through its session
        // first. This happens in each row, including "unknown user", where another fresh address
        // is then used for the sign-in.
        Reply r = call("PUT", QStringLiteral("/auth/v1/user"), {{"password", "secret-1"}}, tokenOf(session));
        QCOMPARE(r.status, 200);

        // The address goes out in capitals for the known user, which checks that the lookup
        // ignores case: it was registered in mixed case and is reported in lower case. The anon
        // key is also sent as bearer here and must not get in the way of the sign-in.
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                 {{"email", knownUser ? email.toUpper() : uniqueEmail("other")}, {"password", password},
                  {"gotrue_meta_security", QJsonObject{}}},
                 m_anon, {{"X-Supabase-Api-Version", "2024-01-01"}});
        QCOMPARE(r.status, status);
        if (status == 200) {
            QCOMPARE(r.json.value("user").toObject().value("email").toString(), email.toLower());
            // The amr claim lists how the session was authenticated. A password sign-in must say
            // "password" in its first entry, while recoverByCode expects "recovery" in the same
            // place.
            const QJsonArray amr = claimsOf(r.json.value("access_token").toString()).value("amr").toArray();
            QCOMPARE(amr.at(0).toObject().value("method").toString(), QStringLiteral("password"));
        } else {
            QCOMPARE(r.json.value("code").toString(), QStringLiteral("invalid_credentials"));
            QCOMPARE(r.json.value("message").toString(), message);
            QCOMPARE(r.headers.value("x-sb-error-code"), QByteArray("invalid_credentials"));
            QCOMPARE(r.headers.value("x-supabase-api-version"), QByteArray("2024-01-01"));
        }
    }

    void passwordSignInValidation()
    {
        // Exactly one of email and phone has to be given. Both together and neither each get a
        // message of their own, before the password plays any part.
        Reply r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                       {{"email", "a@example.com"}, {"phone", "+15551234567"}, {"password", "x"}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Only an email address or phone number should be provided on login."));
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"password", "x"}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("missing email or phone"));
    }

    // Each refresh hands out a new refresh token but stays in the same session, so session_id must
    // not change between the two access tokens. The test never pauses, which is what keeps the
    // second use of the first token inside the reuse interval.
    void refreshRotates()
    {
        const QJsonObject session = signUpByCode(uniqueEmail("refresh"));
        QVERIFY(!session.isEmpty());
        const QString first = session.value("refresh_token").toString();
        Reply r = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{"refresh_token", first}});
        QCOMPARE(r.status, 200);
        const QString second = r.json.value("refresh_token").toString();
        QVERIFY(second != first);
        QCOMPARE(claimsOf(r.json.value("access_token").toString()).value("session_id"),
                 claimsOf(session.value("access_token").toString()).value("session_id"));
        // Within the reuse interval the old token still works.
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{"refresh_token", first}});
        QCOMPARE(r.status, 200);

        // Two different refusals: a token of sixteen characters is plausible but unknown and gives
        // refresh_token_not_found, while the five characters of "short" are not accepted as a
        // refresh token at all and get another text. Both answer 400, so only the message tells
        // them apart.
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{"refresh_token", "abcdefghijklmnop"}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("refresh_token_not_found"));
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{"refresh_token", "short"}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Refresh token is not valid"));
    }

    // Follows a reset link the way a mail program would. The steps build on each other: the link
    // from the first mail must survive the refused second request, is opened once with success and
    // once without, and the access token from the first opening then sets the new password.
    void recoverAndVerify()
    {
        const QString email = uniqueEmail("recover");
        QVERIFY(!signUpByCode(email).isEmpty());

        // Unknown addresses get the same answer.
        Reply r = call("POST", QStringLiteral("/auth/v1/recover?redirect_to=") + QUrl::toPercentEncoding("korvana://reset-password"),
                       {{"email", uniqueEmail("unknown")}, {"code_challenge", QJsonValue::Null}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("{}"));

        // The challenge fields are present but null, which has to count as "no PKCE". The evidence
        // is in the redirect below, which carries tokens in its fragment; with a real challenge,
        // as in recoveryWithPkce, it would carry a code in the query instead.
        r = call("POST", QStringLiteral("/auth/v1/recover?redirect_to=") + QUrl::toPercentEncoding("korvana://reset-password"),
                 {{"email", email}, {"code_challenge", QJsonValue::Null}, {"code_challenge_method", QJsonValue::Null}});
        QCOMPARE(r.status, 200);
        QJsonObject mail = lastMail(email.toLower(), QStringLiteral("recovery"));
        const QUrl link(mail.value("link").toString());
        QVERIFY(link.isValid());
        QCOMPARE(QUrlQuery(link).queryItemValue("type"), QStringLiteral("recovery"));

        // A second request within the send interval is refused.
        r = call("POST", QStringLiteral("/auth/v1/recover"), {{"email", email}});
        // The unknown address earlier in this test does not count against this one: the first
        // request for this address was accepted and only the repeat is refused. The full text ends
        // in a waiting time that varies, so just its beginning is compared.
        QCOMPARE(r.status, 429);
        QVERIFY(r.json.value("msg").toString().startsWith("For security purposes, you can only request this after "));
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("over_email_send_rate_limit"));

        // The link redirects into the app with the session in the fragment.
        QNetworkRequest req(link);
        // The link is already a complete address and is opened without an apikey header, as from a
        // mail. That is why the request is built here instead of going through call(), and why the
        // redirect policy has to be set again.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_net.get(req);
        QSignalSpy done(reply, &QNetworkReply::finished);
        // The isFinished() test comes first because a reply that finished already will not emit
        // its signal again, and waiting for it would then run the full 20 seconds and fail.
        QVERIFY(reply->isFinished() || done.wait(20000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 303);
        const QUrl target(QString::fromUtf8(reply->rawHeader("Location")));
        reply->deleteLater();
        QCOMPARE(target.scheme(), QStringLiteral("korvana"));
        QCOMPARE(target.host(), QStringLiteral("reset-password"));
        // The fragment is written like a query string, key=value pairs joined by &, so QUrlQuery
        // can take it apart.
        const QUrlQuery fragment(target.fragment());
        QCOMPARE(fragment.queryItemValue("type"), QStringLiteral("recovery"));
        QCOMPARE(fragment.queryItemValue("token_type"), QStringLiteral("bearer"));
        const QByteArray access = fragment.queryItemValue("access_token").toLatin1();
        QVERIFY(!fragment.queryItemValue("refresh_token").isEmpty());
        QVERIFY(fragment.hasQueryItem("expires_in"));
        r = call("GET", QStringLiteral("/auth/v1/user"), {}, access);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("email").toString(), email.toLower());

        // The link works once; after that the app gets the error fragment.
        reply = m_net.get(req);
        // The same request object is sent again, so the only difference from the first opening is
        // that the link has been used. The answer is still a redirect into the app, with an error
        // code in the fragment instead of tokens.
        QSignalSpy again(reply, &QNetworkReply::finished);
        QVERIFY(reply->isFinished() || again.wait(20000));
        const QUrlQuery failed(QUrl(QString::fromUtf8(reply->rawHeader("Location"))).fragment());
        reply->deleteLater();
        QCOMPARE(failed.queryItemValue("error_code"), QStringLiteral("otp_expired"));

        // The recovery session may set a new password, then sign in with it.
        r = call("PUT", QStringLiteral("/auth/v1/user"), {{"password", "fresh-pass"}}, access);
        QCOMPARE(r.status, 200);
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", "fresh-pass"}});
        QCOMPARE(r.status, 200);
    }

    void recoverByCode()
    {
        const QString email = uniqueEmail("recode");
        QVERIFY(!signUpByCode(email).isEmpty());
        Reply r = call("POST", QStringLiteral("/auth/v1/recover"), {{"email", email}});
        QCOMPARE(r.status, 200);
        const QString code = lastMail(email.toLower(), QStringLiteral("recovery")).value("code").toString();
        // The code in the recovery mail is an alternative to its link. Verified with type
        // "recovery", it gives a full session directly, without a redirect, and marks that session
        // as a recovery in its amr claim.
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "recovery"}, {"email", email}, {"token", code}});
        QCOMPARE(r.status, 200);
        const QJsonArray amr = claimsOf(r.json.value("access_token").toString()).value("amr").toArray();
        QCOMPARE(amr.at(0).toObject().value("method").toString(), QStringLiteral("recovery"));
    }

    // The length rows sit just outside the limits: "12345" has five characters where six are
    // needed, and the long one has 73 where 72 are allowed. The two limits answer with different
    // statuses, 422 and 400. The column holds a QJsonValue and not a QString so that the null row
    // can send a real JSON null.
    void userUpdatePassword_data()
    {
        QTest::addColumn<QJsonValue>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("too short") << QJsonValue("12345") << 422 << "weak_password" << "Password should be at least 6 characters.";
        QTest::newRow("too long") << QJsonValue(QString(73, QLatin1Char('a'))) << 400 << "validation_failed"
                                  << "Password cannot be longer than 72 characters";
        QTest::newRow("same") << QJsonValue("first-pass") << 422 << "same_password"
                              << "New password should be different from the old password.";
        QTest::newRow("null keeps it") << QJsonValue(QJsonValue::Null) << 200 << QString() << QString();
        QTest::newRow("new") << QJsonValue("second-pass") << 200 << QString() << QString();
    }

    void userUpdatePassword()
    {
        QFETCH(QJsonValue, password);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const QString email = uniqueEmail("update");
        const QJsonObject session = signUpByCode(email);
        QVERIFY(!session.isEmpty());
        // Sets a known starting password, which the "same" row then repeats and the null row
        // expects to find unchanged.
        Reply r = call("PUT", QStringLiteral("/auth/v1/user"), {{"password", "first-pass"}}, tokenOf(session));
        QCOMPARE(r.status, 200);
        r = call("PUT", QStringLiteral("/auth/v1/user"), {{"password", password}, {"code_challenge", QJsonValue::Null}},
                 tokenOf(session), {{"X-Supabase-Api-Version", "2024-01-01"}});
        QCOMPARE(r.status, status);
        if (status != 200) {
            QCOMPARE(r.json.value("code").toString(), code);
            QCOMPARE(r.json.value("message").toString(), message);
            if (code == QLatin1String("weak_password"))
                QCOMPARE(r.json.value("weak_password").toObject().value("reasons").toArray(), QJsonArray{"length"});
            return;
        }
        // After an accepted update a sign-in shows which password is in force. For the null row
        // that is still "first-pass"; for "new" it is "second-pass". Checking the status alone
        // would not reveal a null that had cleared the password.
        const QString expected = password.isNull() ? QStringLiteral("first-pass") : password.toString();
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", expected}});
        QCOMPARE(r.status, 200);
    }

    // Three sessions of one account are needed: the one from sign-up, a second that only waits,
    // and a third that changes the password. The reset code has to be requested before the change,
    // since the point is that an already mailed code stops working.
    void passwordChangeEndsOtherSessionsAndOpenCodes()
    {
        const QString email = uniqueEmail("newpass");
        const QJsonObject first = signUpByCode(email);
        QVERIFY(!first.isEmpty());
        Reply r = call("PUT", QStringLiteral("/auth/v1/user"), {{"password", "first-pass"}}, tokenOf(first));
        QCOMPARE(r.status, 200);
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", "first-pass"}});
        QCOMPARE(r.status, 200);
        const QJsonObject other = r.json;
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", "first-pass"}});
        QCOMPARE(r.status, 200);
        const QJsonObject changing = r.json;
        // A reset mail is waiting.
        r = call("POST", QStringLiteral("/auth/v1/recover"), {{"email", email}});
        QCOMPARE(r.status, 200);
        const QString code = lastMail(email.toLower(), QStringLiteral("recovery")).value("code").toString();
        QCOMPARE(code.size(), 6);

        // The bearer decides which session survives. Sending this with the token of one of the
        // others would end "changing" instead and turn the checks below around.
        r = call("PUT", QStringLiteral("/auth/v1/user"), {{"password", "second-pass"}}, tokenOf(changing));
        QCOMPARE(r.status, 200);

        // The other sessions are over: neither their refresh tokens nor
        // their access tokens work any more.
        for (const QJsonObject &gone : {first, other}) {
            r = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                     {{"refresh_token", gone.value("refresh_token").toString()}});
            QCOMPARE(r.status, 400);
            QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("refresh_token_not_found"));
            // These access tokens were issued moments ago for 3600 seconds and their signatures
            // still hold. The 403 therefore shows that the endpoint looks up the session as well
            // and does not rely on the token alone.
            r = call("GET", QStringLiteral("/auth/v1/user"), {}, tokenOf(gone));
            QCOMPARE(r.status, 403);
            QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("session_not_found"));
        }
        // The session that changed the password goes on.
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                 {{"refresh_token", changing.value("refresh_token").toString()}});
        QCOMPARE(r.status, 200);
        // The code mailed before the change no longer signs in.
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "recovery"}, {"email", email}, {"token", code}});
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("otp_expired"));
    }

    // The data object is merged into the stored metadata key by key: a null removes display_name,
    // which sign-up had set, title is added, and email_verified, which is not mentioned in the
    // request, stays.
    void userUpdateData()
    {
        const QJsonObject session = signUpByCode(uniqueEmail("data"));
        QVERIFY(!session.isEmpty());
        const Reply r = call("PUT", QStringLiteral("/auth/v1/user"),
                             {{"data", QJsonObject{{"display_name", QJsonValue::Null}, {"title", "DP"}}}}, tokenOf(session));
        QCOMPARE(r.status, 200);
        const QJsonObject meta = r.json.value("user_metadata").toObject();
        QVERIFY(!meta.contains("display_name"));
        QCOMPARE(meta.value("title").toString(), QStringLiteral("DP"));
        QCOMPARE(meta.value("email_verified").toBool(), true);
    }

    void identitiesAndUnlink()
    {
        const QString email = uniqueEmail("ident");
        const QJsonObject session = signUpByCode(email);
        QVERIFY(!session.isEmpty());
        const QByteArray token = tokenOf(session);
        const QString emailIdentity = session.value("user").toObject().value("identities").toArray().at(0)
                                          .toObject().value("identity_id").toString();

        // The only identity cannot go.
        Reply r = call("DELETE", QStringLiteral("/auth/v1/user/identities/") + emailIdentity, {}, token);
        QCOMPARE(r.status, 422);
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("single_identity_not_deletable"));
        r = call("DELETE", QStringLiteral("/auth/v1/user/identities/not-a-uuid"), {}, token);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("identity_id must be an UUID"));

        // Adding a phone: pending until the code sent to the new number is verified.
        const QString phone = uniquePhone();
        const QString bare = phone.mid(1);
        r = call("PUT", QStringLiteral("/auth/v1/user"), {{"phone", phone}}, token);
        QCOMPARE(r.status, 200);
        // Until the new number is verified it is shown only as new_phone, and phone stays empty.
        // The account can therefore not be found by a number its owner has not confirmed.
        QCOMPARE(r.json.value("new_phone").toString(), bare);
        QCOMPARE(r.json.value("phone").toString(), QString());
        QVERIFY(r.json.contains("phone_change_sent_at"));
        const QString code = lastMail(bare, QStringLiteral("phone_change")).value("code").toString();
        QCOMPARE(code.size(), 6);
        // A resend finds the account by the number waiting for its code (not
        // by the one it has): inside the resend interval it is refused.
        r = call("POST", QStringLiteral("/auth/v1/resend"), {{"type", "phone_change"}, {"phone", phone}});
        QCOMPARE(r.status, 429);
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("over_sms_send_rate_limit"));
        // The verification names only the number and the code and sends no bearer; the backend
        // finds the account through the pending change. Afterwards the number moves from new_phone
        // to phone and a second identity appears beside the e-mail one.
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "phone_change"}, {"phone", phone}, {"token", code}});
        QCOMPARE(r.status, 200);
        QJsonObject user = r.json.value("user").toObject();
        QCOMPARE(user.value("phone").toString(), bare);
        QVERIFY(!user.contains("new_phone"));
        QCOMPARE(user.value("identities").toArray().size(), 2);
        QString phoneIdentity;
        // Looked up by provider because the order of the identities is not something to depend on.
        for (const QJsonValue &v : user.value("identities").toArray())
            if (v.toObject().value("provider").toString() == QLatin1String("phone"))
                phoneIdentity = v.toObject().value("identity_id").toString();
        QVERIFY(!phoneIdentity.isEmpty());

        // A well-formed but unknown id. It is tried while the account has two identities, so the
        // refusal cannot come from the rule about the only identity.
        r = call("DELETE", QStringLiteral("/auth/v1/user/identities/") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                 {}, token);
        QCOMPARE(r.status, 422);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Identity doesn't exist"));

        // Removing the identity also takes the number itself off the account and "phone" out of
        // the providers, as the following read shows. The original token is used throughout:
        // verifying the phone opened another session but did not end this one.
        r = call("DELETE", QStringLiteral("/auth/v1/user/identities/") + phoneIdentity, {}, token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("{}"));
        r = call("GET", QStringLiteral("/auth/v1/user"), {}, token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("phone").toString(), QString());
        QCOMPARE(r.json.value("identities").toArray().size(), 1);
        QCOMPARE(r.json.value("app_metadata").toObject().value("providers").toArray(), QJsonArray{"email"});
    }

    // Two accounts ask for the same number: its code is verified by the
    // number alone, so only the latest request stays open. The earlier
    // account's code neither binds the number to it nor signs its session in
    // on the device of the account that asked last.
    void phoneChangeOpenForTheLatestRequestOnly()
    {
        // Both accounts exist before the number comes into play, so the only thing they compete
        // for is the pending change. The second request is accepted although a code went to the
        // same number a moment earlier.
        const QJsonObject first = signUpByCode(uniqueEmail("phone-first"));
        const QJsonObject last = signUpByCode(uniqueEmail("phone-last"));
        QVERIFY(!first.isEmpty() && !last.isEmpty());
        const QString phone = uniquePhone();
        const QString bare = phone.mid(1);
        Reply r = call("PUT", QStringLiteral("/auth/v1/user"), {{"phone", phone}}, tokenOf(first));
        QCOMPARE(r.status, 200);
        const QString firstCode = lastMail(bare, QStringLiteral("phone_change")).value("code").toString();
        r = call("PUT", QStringLiteral("/auth/v1/user"), {{"phone", phone}}, tokenOf(last));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("new_phone").toString(), bare);
        const QString lastCode = lastMail(bare, QStringLiteral("phone_change")).value("code").toString();
        QCOMPARE(lastCode.size(), 6);
        // If both requests drew the same six digits, the first code would verify for the second
        // account and the refusal below could not be told from a fault, so this rare case is
        // skipped.
        if (firstCode == lastCode)
            QSKIP("both codes drawn alike");

        r = call("GET", QStringLiteral("/auth/v1/user"), {}, tokenOf(first));
        QCOMPARE(r.status, 200);
        // The second request withdraws the first account's pending change at once, not only when
        // the second code is verified. The first code is then refused, and the failed try must
        // leave the second code usable for the last step.
        QVERIFY(!r.json.contains("new_phone"));
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "phone_change"}, {"phone", phone}, {"token", firstCode}});
        QCOMPARE(r.status, 403);
        QVERIFY(!r.json.contains("access_token"));
        r = call("GET", QStringLiteral("/auth/v1/user"), {}, tokenOf(first));
        QCOMPARE(r.json.value("phone").toString(), QString());

        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "phone_change"}, {"phone", phone}, {"token", lastCode}});
        QCOMPARE(r.status, 200);
        const QJsonObject user = r.json.value("user").toObject();
        // The session that comes back has to belong to the account that asked last, which is
        // checked by id, since the request itself names no account.
        QCOMPARE(user.value("id").toString(), last.value("user").toObject().value("id").toString());
        QCOMPARE(user.value("phone").toString(), bare);
    }

    void userEndpointRejects_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("no bearer") << "none" << 401 << "no_authorization";
        QTest::newRow("expired") << "expired" << 403 << "bad_jwt";
        QTest::newRow("bad signature") << "forged" << 403 << "bad_jwt";
        QTest::newRow("unknown user") << "ghost" << 403 << "user_not_found";
    }

    // Starts from claims that would be fine for another 600 seconds and lets each kind break one
    // thing. For "none" the token stays empty, so call() sends no bearer. The subject is a random
    // id with no account behind it in each case, yet "expired" and "forged" must report bad_jwt:
    // the token is judged before the user is looked up.
    void userEndpointRejects()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, code);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QJsonObject claims{{"sub", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"aud", "authenticated"},
                           {"role", "authenticated"}, {"iat", now}, {"exp", now + 600}};
        QByteArray token;
        if (kind == "expired") {
            claims.insert("exp", now - 10);
            token = signToken(claims);
        } else if (kind == "forged") {
            // One bit of the signature flipped (a changed text could decode
            // to the same bytes, or be the same text).
            token = signToken(claims);
            // The signature is what follows the last dot. It is decoded, the lowest bit of its
            // first byte is flipped, and it is encoded again, while header and claims keep their
            // exact text. That leaves a token of the right form whose signature does not hold.
            const qsizetype dot = token.lastIndexOf('.');
            QByteArray signature = QByteArray::fromBase64(token.mid(dot + 1), QByteArray::Base64UrlEncoding);
            signature[0] = char(signature.at(0) ^ 0x01);
            token = token.left(dot + 1)
                + signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        } else if (kind == "ghost") {
            // Correctly signed and not expired, so the only thing left to fail is finding the
            // user.
            token = signToken(claims);
        }
        const Reply r = call("GET", QStringLiteral("/auth/v1/user"), {}, token);
        QCOMPARE(r.status, status);
        QCOMPARE(r.json.value("error_code").toString(), code);
    }

    void logoutScopes()
    {
        const QString email = uniqueEmail("logout");
        const QJsonObject first = signUpByCode(email);
        QVERIFY(!first.isEmpty());
        Reply r = call("PUT", QStringLiteral("/auth/v1/user"), {{"password", "logout-pass"}}, tokenOf(first));
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", "logout-pass"}});
        QCOMPARE(r.status, 200);
        const QJsonObject second = r.json;

        // An unknown scope is refused without touching the session: the same token is used again
        // for the local sign-out and is still accepted there.
        r = call("POST", QStringLiteral("/auth/v1/logout?scope=nowhere"), {}, tokenOf(first));
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Unsupported logout scope \"nowhere\""));

        // A local sign-out ends only the session of the bearer. It answers 204 with no body, and
        // afterwards both the access token and the refresh token of that session are refused,
        // while the second session keeps working.
        r = call("POST", QStringLiteral("/auth/v1/logout?scope=local"), {}, tokenOf(first));
        QCOMPARE(r.status, 204);
        QVERIFY(r.body.isEmpty());
        r = call("GET", QStringLiteral("/auth/v1/user"), {}, tokenOf(first));
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("session_not_found"));
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                 {{"refresh_token", first.value("refresh_token")}});
        QCOMPARE(r.status, 400);
        // The other session is untouched.
        r = call("GET", QStringLiteral("/auth/v1/user"), {}, tokenOf(second));
        QCOMPARE(r.status, 200);
    }

    // A sign-out sent after the access token ran out (the app was asleep, or
    // offline until then) still ends that token's session, so its refresh
    // token stops working; the user's other sessions stay. A token whose
    // signature does not hold ends nothing, and "others" still needs a
    // token that is valid.
    void logoutWithAnExpiredToken_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ended");
        QTest::newRow("local") << "local" << "expired" << 204 << true;
        QTest::newRow("global") << "global" << "expired" << 204 << true;
        QTest::newRow("others") << "others" << "expired" << 403 << false;
        QTest::newRow("forged") << "local" << "forged" << 403 << false;
    }

    void logoutWithAnExpiredToken()
    {
        QFETCH(QString, scope);
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(bool, ended);
        const QString email = uniqueEmail("late-logout");
        const QJsonObject first = signUpByCode(email);
        QVERIFY(!first.isEmpty());
        QCOMPARE(call("PUT", QStringLiteral("/auth/v1/user"), {{"password", "late-pass"}}, tokenOf(first)).status, 200);
        Reply r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", "late-pass"}});
        QCOMPARE(r.status, 200);
        // This session is the bystander. It is expected to survive in each row, even for the scope
        // "global", where a token that has run out may end its own session but not the rest.
        const QJsonObject other = r.json;
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", "late-pass"}});
        QCOMPARE(r.status, 200);
        const QJsonObject session = r.json;

        // The session's own access token, as it reads once it ran out.
        QJsonObject claims = claimsOf(session.value("access_token").toString());
        // Without a session_id the backend could not tell which session the late sign-out means,
        // and the test would say nothing.
        QVERIFY(!claims.value("session_id").toString().isEmpty());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The times are moved back but stay consistent: issued 4000 seconds ago and expired 400
        // seconds ago, the usual lifetime of 3600. The other claims, session_id among them, are
        // kept from the real token, so only its age has changed.
        claims.insert("iat", now - 4000);
        claims.insert("exp", now - 400);
        QByteArray expired = signToken(claims);
        if (token == "forged") {
            const qsizetype dot = expired.lastIndexOf('.');
            QByteArray signature = QByteArray::fromBase64(expired.mid(dot + 1), QByteArray::Base64UrlEncoding);
            signature[0] = char(signature.at(0) ^ 0x01);
            expired = expired.left(dot + 1) + signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        }

        r = call("POST", QStringLiteral("/auth/v1/logout?scope=") + scope, {}, expired);
        QVERIFY2(r.status == status, r.body.constData());
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                 {{"refresh_token", session.value("refresh_token")}});
        // A refused sign-out must leave the session usable, hence 200 when nothing was to end.
        // This is checked with the refresh token, because the session's real access token was
        // never sent to the logout.
        QCOMPARE(r.status, ended ? 400 : 200);
        // Only the session the token belongs to ends.
        QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), {}, tokenOf(other)).status, 200);
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{"refresh_token", other.value("refresh_token")}});
        QCOMPARE(r.status, 200);
    }

    // A sign-out and a token refresh of the same session at the same
    // moment: the sign-out succeeds every time, the refresh either comes
    // first or is refused as for any ended session, and nothing the
    // session handed out refreshes afterwards.
    void logoutDuringARefresh_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::newRow("local") << QStringLiteral("local");
        QTest::newRow("global") << QStringLiteral("global");
    }

    void logoutDuringARefresh()
    {
        QFETCH(QString, scope);
        // Which of the two requests gets there first depends on timing, so one round proves
        // little. Each round signs in anew, as the sign-out has ended the session of the round
        // before.
        constexpr int kRounds = 30;
        const QString email = uniqueEmail("race");
        const QJsonObject first = signUpByCode(email);
        QVERIFY(!first.isEmpty());
        QCOMPARE(call("PUT", QStringLiteral("/auth/v1/user"), {{"password", "race-pass"}}, tokenOf(first)).status, 200);
        // Like call(), but returns the running reply instead of waiting for it. Two requests can
        // overlap only if neither is waited for before the other has been sent.
        const auto post = [this](const QString &path, const QByteArray &bearer, const QJsonObject &body) {
            QNetworkRequest req(QUrl(m_api + path));
            req.setRawHeader("apikey", m_anon);
            if (!bearer.isEmpty())
                req.setRawHeader("Authorization", "Bearer " + bearer);
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json;charset=UTF-8");
            return m_net.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
        };
        for (int round = 0; round < kRounds; ++round) {
            Reply r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                           {{"email", email}, {"password", "race-pass"}});
            QCOMPARE(r.status, 200);
            const QString refreshToken = r.json.value("refresh_token").toString();
            // Both requests are started before either is finished, and Qt can send them over
            // separate connections. Using call() for one of them would put them in a fixed order
            // and remove the race being tested.
            QNetworkReply *refreshing = post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {},
                                             {{"refresh_token", refreshToken}});
            QNetworkReply *leaving = post(QStringLiteral("/auth/v1/logout?scope=") + scope, tokenOf(r.json), {});
            const Reply refreshed = servertest::finish(refreshing);
            const Reply left = servertest::finish(leaving);
            QVERIFY2(left.status == 204, qPrintable(QStringLiteral("round %1: %2 %3")
                                                        .arg(round).arg(left.status).arg(QString::fromUtf8(left.body))));
            // A refused refresh is fine as long as it looks like an ended session: status 400 and
            // one of two codes, depending on whether the token or the session was found missing.
            // Anything else, such as a server error from the collision, fails and prints the
            // round.
            if (refreshed.status != 200) {
                QVERIFY2(refreshed.status == 400, qPrintable(QStringLiteral("round %1: %2 %3")
                                                                 .arg(round).arg(refreshed.status)
                                                                 .arg(QString::fromUtf8(refreshed.body))));
                QVERIFY2(QStringList({"refresh_token_not_found", "session_not_found"})
                             .contains(refreshed.json.value("error_code").toString()),
                         refreshed.body.constData());
            }
            // If the refresh came first, it handed out a second refresh token and a fresh access
            // token, and the sign-out has to cover those too. In that case two refresh tokens are
            // tried below, otherwise only the original.
            QStringList tokens{refreshToken};
            if (refreshed.status == 200) {
                tokens.append(refreshed.json.value("refresh_token").toString());
                QCOMPARE(call("GET", QStringLiteral("/auth/v1/user"), {}, tokenOf(refreshed.json)).status, 403);
            }
            // refreshRotates shows that a replaced refresh token normally still works for a short
            // while. Once the session has ended, that grace must not apply, so the original token
            // has to fail as well.
            for (const QString &t : std::as_const(tokens))
                QCOMPARE(call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{"refresh_token", t}}).status,
                         400);
        }
    }

    void phoneCodeSignIn()
    {
        const QString phone = uniquePhone();
        const QString bare = phone.mid(1);
        // With create_user set, a code sent to an unknown number also creates the account. A text
        // message brings a code but no link, so the mailbox entry has a null link.
        Reply r = call("POST", QStringLiteral("/auth/v1/otp"),
                       {{"phone", phone}, {"create_user", true}, {"channel", "sms"}, {"data", QJsonObject{}}});
        QCOMPARE(r.status, 200);
        QVERIFY(r.json.contains("message_id"));
        const QJsonObject text = lastMail(bare);
        QCOMPARE(text.value("kind").toString(), QStringLiteral("sms"));
        QVERIFY(text.value("link").isNull());
        // The number is given without the plus here, while the request for the code had it. Both
        // spellings must lead to the same account.
        r = call("POST", QStringLiteral("/auth/v1/verify"),
                 {{"type", "sms"}, {"phone", bare}, {"token", text.value("code").toString()}});
        QCOMPARE(r.status, 200);
        const QJsonObject user = r.json.value("user").toObject();
        QCOMPARE(user.value("phone").toString(), bare);
        QCOMPARE(user.value("email").toString(), QString());
        QVERIFY(user.contains("phone_confirmed_at"));
        QCOMPARE(claimsOf(r.json.value("access_token").toString()).value("phone").toString(), bare);

        // Two malformed requests: a channel the backend does not know, and an e-mail address
        // together with a phone number. Both are refused with 400.
        r = call("POST", QStringLiteral("/auth/v1/otp"), {{"phone", phone}, {"channel", "pigeon"}});
        QCOMPARE(r.status, 400);
        r = call("POST", QStringLiteral("/auth/v1/otp"), {{"email", uniqueEmail("both")}, {"phone", phone}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Only an email address or phone number should be provided"));
    }

    void codeTriesAreLimited()
    {
        const QString email = uniqueEmail("tries");
        Reply r = call("POST", QStringLiteral("/auth/v1/otp"), {{"email", email}});
        QCOMPARE(r.status, 200);
        const QString code = lastMail(email.toLower()).value("code").toString();
        // The wrong code is fixed but swaps to 654321 if the real one is 123456, so none of the
        // five tries can succeed by accident.
        const QString wrong = code == QLatin1String("123456") ? QStringLiteral("654321") : QStringLiteral("123456");
        // Each of the five tries gets the same 403 as any wrong code, so the answers do not show
        // that the limit has been reached. The sixth call then sends the right code and fails in
        // the same way, which shows that the tries were counted.
        for (int i = 0; i < 5; ++i) {
            r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "email"}, {"email", email}, {"token", wrong}});
            QCOMPARE(r.status, 403);
        }
        // After the allowed tries even the right code is void.
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "email"}, {"email", email}, {"token", code}});
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Token has expired or is invalid"));
    }

    // The token in a mailed link can also be verified by POST as token_hash. The refused first
    // request must not use it up, since the next one succeeds with the same hash; only that
    // success does, and the repeat is then told that the link is invalid.
    void verifyByTokenHash()
    {
        const QString email = uniqueEmail("hash");
        Reply r = call("POST", QStringLiteral("/auth/v1/otp"), {{"email", email}});
        QCOMPARE(r.status, 200);
        const QUrl link(lastMail(email.toLower()).value("link").toString());
        const QString hash = QUrlQuery(link).queryItemValue("token");
        QVERIFY(!hash.isEmpty());
        // A hash identifies the account by itself, so an address beside it is refused even though
        // it is the right one.
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "signup"}, {"token_hash", hash}, {"email", email}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Only the token_hash and type should be provided"));
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "signup"}, {"token_hash", hash}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("user").toObject().value("email").toString(), email.toLower());
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "signup"}, {"token_hash", hash}});
        QCOMPARE(r.status, 403);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Email link is invalid or has expired"));
        // Sent after the account is confirmed, but that makes no difference: the type is rejected
        // as unsupported, with a text of its own and not the one for a bad code.
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "telepathy"}, {"email", email}, {"token", "123456"}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Unsupported verification type"));
    }

    void recoveryWithPkce()
    {
        const QString email = uniqueEmail("pkce");
        QVERIFY(!signUpByCode(email).isEmpty());
        // PKCE asks for a verifier of 43 to 128 characters. This one has 52: 9 for the prefix, 32
        // hex digits and 11 for the tail.
        const QByteArray verifier = "verifier-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1() + "-0123456789";
        // The challenge is the SHA-256 of the verifier in unpadded base64url, which the method
        // s256 stands for. Padding would make the text differ from what the backend computes when
        // the code is exchanged.
        const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        Reply r = call("POST", QStringLiteral("/auth/v1/recover?redirect_to=") + QUrl::toPercentEncoding("korvana://reset-password"),
                       {{"email", email}, {"code_challenge", challenge}, {"code_challenge_method", "s256"}});
        QCOMPARE(r.status, 200);
        const QUrl link(lastMail(email.toLower(), QStringLiteral("recovery")).value("link").toString());
        // The prefix marks a link that leads to a code exchange instead of handing out tokens
        // directly.
        QVERIFY(QUrlQuery(link).queryItemValue("token").startsWith("pkce_"));
        QNetworkRequest req(link);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_net.get(req);
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(reply->isFinished() || done.wait(20000));
        const QUrl target(QString::fromUtf8(reply->rawHeader("Location")));
        reply->deleteLater();
        // The code arrives in the query, and the fragment must be empty: the address shown to the
        // app contains no tokens, only a code that is worth nothing without the verifier.
        const QString authCode = QUrlQuery(target).queryItemValue("code");
        QVERIFY(!authCode.isEmpty());
        QVERIFY(target.fragment().isEmpty());

        // An invented auth code is tried with the right verifier first, so the 404 can only be
        // about the code. The real pair then gives the session.
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                 {{"auth_code", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"code_verifier", QString::fromLatin1(verifier)}});
        QCOMPARE(r.status, 404);
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("flow_state_not_found"));
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                 {{"auth_code", authCode}, {"code_verifier", QString::fromLatin1(verifier)}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("user").toObject().value("email").toString(), email.toLower());
    }

    void emailChangeConfirmedByBoth()
    {
        // Lower case from the start, because these addresses are compared directly with what the
        // backend reports and serve as mailbox names.
        const QString oldEmail = uniqueEmail("old").toLower();
        const QString newEmail = uniqueEmail("new").toLower();
        const QJsonObject session = signUpByCode(oldEmail);
        QVERIFY(!session.isEmpty());
        Reply r = call("PUT", QStringLiteral("/auth/v1/user"), {{"email", newEmail}}, tokenOf(session));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("email").toString(), oldEmail);
        QCOMPARE(r.json.value("new_email").toString(), newEmail);
        QVERIFY(r.json.contains("email_change_sent_at"));
        // The change sends two messages, one to each address, with a code of its own. Nothing
        // moves until both are verified; meanwhile the account keeps the old address and shows the
        // other as new_email.
        const QString newCode = lastMail(newEmail, QStringLiteral("email_change")).value("code").toString();
        const QString oldCode = lastMail(oldEmail, QStringLiteral("email_change")).value("code").toString();
        QVERIFY(!newCode.isEmpty() && !oldCode.isEmpty());

        // The first of the two confirmations is only acknowledged: status 200 with a message, the
        // string "200" as code and no session. A client has to look for the access token, not at
        // the status, to know whether the change is complete.
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "email_change"}, {"email", newEmail}, {"token", newCode}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("code").toString(), QStringLiteral("200"));
        QVERIFY(r.json.value("msg").toString().startsWith("Confirmation link accepted"));
        QVERIFY(!r.json.contains("access_token"));

        // The second confirmation completes the change and returns a session whose user already
        // has the new address.
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "email_change"}, {"email", oldEmail}, {"token", oldCode}});
        QCOMPARE(r.status, 200);
        const QJsonObject user = r.json.value("user").toObject();
        QCOMPARE(user.value("email").toString(), newEmail);
        QVERIFY(!user.contains("new_email"));

        // The address is taken now.
        const QJsonObject other = signUpByCode(uniqueEmail("other"));
        r = call("PUT", QStringLiteral("/auth/v1/user"), {{"email", newEmail}}, tokenOf(other));
        QCOMPARE(r.status, 422);
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("email_exists"));
    }

    void passwordSignUp()
    {
        const QString email = uniqueEmail("signup-pw");
        // The rejected password must not leave an account behind that would get in the way, since
        // the same address signs up again right after it.
        Reply r = call("POST", QStringLiteral("/auth/v1/signup"), {{"email", email}, {"password", "12345"}});
        QCOMPARE(r.status, 422);
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("weak_password"));
        r = call("POST", QStringLiteral("/auth/v1/signup"), {{"email", email}, {"password", "signup-pass"}});
        QCOMPARE(r.status, 200);
        // The answer is the user object itself, with the address at the top level, and not a
        // session with a user inside. Nobody is signed in before the address is confirmed.
        QCOMPARE(r.json.value("email").toString(), email.toLower());
        QVERIFY(!r.json.contains("email_confirmed_at"));
        // Confirmations are on: the password works only after the code.
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", "signup-pass"}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Email not confirmed"));
        const QString code = lastMail(email.toLower(), QStringLiteral("signup")).value("code").toString();
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "signup"}, {"email", email}, {"token", code}});
        QCOMPARE(r.status, 200);
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", "signup-pass"}});
        QCOMPARE(r.status, 200);
    }

    // Someone who does not control an address or number signs it up with a
    // password of theirs while its owner's own sign-up by code waits to be
    // confirmed: the account takes neither their password nor their data,
    // and once the owner has confirmed, that password signs nobody in.
    void signUpLeavesAnUnconfirmedAccountAlone_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("e-mail") << QStringLiteral("email");
        QTest::newRow("phone") << QStringLiteral("phone");
    }

    void signUpLeavesAnUnconfirmedAccountAlone()
    {
        QFETCH(QString, field);
        // The name of the field serves as JSON key, as column name in the SQL below and to choose
        // the verification type. The recipient is put into its stored form at once, without plus
        // or in lower case, because the SQL compares it literally and would otherwise match no
        // row.
        const QString recipient = field == QLatin1String("phone") ? uniquePhone().mid(1) : uniqueEmail("waiting").toLower();
        Reply r = call("POST", QStringLiteral("/auth/v1/otp"), {{field, recipient}, {"create_user", true}});
        QCOMPARE(r.status, 200);
        // The owner's code went out before the interval between two messages.
        QString errors;
        // Backdating the last message by two minutes gets past the send interval without waiting.
        // Otherwise the sign-up below would run into the rate limit, and the case under test would
        // not be reached.
        QVERIFY2(servertest::ownerSql(QStringLiteral("update auth.users set confirmation_sent_at = now() - interval '2 minutes'"
                                                     " where %1 = '%2'").arg(field, recipient), &errors),
                 qPrintable(errors));
        r = call("POST", QStringLiteral("/auth/v1/signup"),
                 {{field, recipient}, {"password", "taken-over"}, {"data", QJsonObject{{"display_name", "Mallory"}}}});
        QCOMPARE(r.status, 200);

        // The owner confirms with the code that reached them last.
        const QString code = lastMail(recipient).value("code").toString();
        // The sign-up may have sent a new message, so the newest code is read only now and not
        // after the first request.
        QCOMPARE(code.size(), 6);
        r = call("POST", QStringLiteral("/auth/v1/verify"),
                 {{"type", field == QLatin1String("phone") ? "sms" : "email"}, {field, recipient}, {"token", code}});
        QCOMPARE(r.status, 200);
        const QJsonObject user = r.json.value("user").toObject();
        r = call("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{field, recipient}, {"password", "taken-over"}});
        QCOMPARE(r.status, 400);
        // By now the account is confirmed, so "Email not confirmed" can no longer be the reason
        // for the refusal. That the password was never taken over is the only thing left for
        // invalid_credentials to mean.
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("invalid_credentials"));
        QVERIFY(!user.value("user_metadata").toObject().contains("display_name"));
    }

    void mailboxNeedsServiceKey()
    {
        // The anon key is a valid key for the other endpoints, but the mailbox holds codes that
        // sign people in, so it has to answer 401 to it.
        const Reply r = call("GET", QStringLiteral("/__dev/mailbox?to=a%40example.com"), {}, m_anon);
        QCOMPARE(r.status, 401);
    }

    void oversizedBodyRefused()
    {
        // The size is refused from the headers, before any body is read.
        QTcpSocket socket;
        // The socket needs host and port separately. QUrl::port() gives -1 when the address names
        // no port, so the base address has to contain one.
        const QUrl api(m_api);
        socket.connectToHost(api.host(), quint16(api.port()));
        QVERIFY(socket.waitForConnected(5000));
        // Written by hand because QNetworkAccessManager sets Content-Length from the real payload.
        // A huge length is announced but a single byte of body follows, so a server that waited
        // for the body would not answer in time.
        socket.write("POST /auth/v1/otp HTTP/1.1\r\nHost: x\r\napikey: " + m_anon
                     + "\r\nContent-Type: application/json\r\nContent-Length: 999999999999\r\n\r\n{");
        QByteArray answer;
        // The macro evaluates its expression again and again, and each pass adds whatever has
        // arrived. It stops at the end of the headers, or when the server has closed the
        // connection, so a short answer followed by a close is not mistaken for a timeout.
        QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).contains("\r\n\r\n") || socket.state() != QAbstractSocket::ConnectedState, 10000);
        answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.constData());
    }

    void resendRules()
    {
        const QString email = uniqueEmail("resend");
        Reply r = call("POST", QStringLiteral("/auth/v1/resend"), {{"type", "carrier-pigeon"}, {"email", email}});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json.value("msg").toString(), QStringLiteral("Missing one of these types: signup, email_change, sms, phone_change"));
        // Unknown address: nothing sent, same answer.
        r = call("POST", QStringLiteral("/auth/v1/resend"), {{"type", "signup"}, {"email", email}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("{}"));
        // The answer for an unknown address is the same as for one that gets a message, so the
        // mailbox is the only place to see that nothing was sent.
        QVERIFY(lastMail(email.toLower()).isEmpty());

        r = call("POST", QStringLiteral("/auth/v1/otp"), {{"email", email}});
        QCOMPARE(r.status, 200);
        r = call("POST", QStringLiteral("/auth/v1/resend"), {{"type", "signup"}, {"email", email}});
        // The request for the code just before this started the interval, and the resend falls
        // inside it. The account must still be unconfirmed here, since a confirmed one gets 200,
        // as the end of the test shows.
        QCOMPARE(r.status, 429);
        QCOMPARE(r.json.value("error_code").toString(), QStringLiteral("over_email_send_rate_limit"));
        QVERIFY(r.headers.value("x-sb-error-code") == "over_email_send_rate_limit");
        const QString code = lastMail(email.toLower()).value("code").toString();
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "email"}, {"email", email}, {"token", code}});
        QCOMPARE(r.status, 200);
        // Confirmed: a sign-up resend sends nothing.
        r = call("POST", QStringLiteral("/auth/v1/resend"), {{"type", "signup"}, {"email", email}});
        // No time has been allowed to pass since the refused resend, yet this one is answered with
        // 200: with nothing to send, the interval does not matter.
        QCOMPARE(r.status, 200);
    }

    // The only test with a number that is the same on each run, so its account may exist already;
    // the checks hold for a first sign-up and for a later sign-in. The code is not read from the
    // mailbox. The number is written with spaces in one request and without in the other, and is
    // reported as bare digits.
    void fixedTestCode()
    {
        // The development config fixes the code of one test number.
        Reply r = call("POST", QStringLiteral("/auth/v1/otp"), {{"phone", "+1 555 000 0000"}, {"channel", "sms"}});
        QCOMPARE(r.status, 200);
        r = call("POST", QStringLiteral("/auth/v1/verify"), {{"type", "sms"}, {"phone", "+15550000000"}, {"token", "123456"}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value("user").toObject().value("phone").toString(), QStringLiteral("15550000000"));
    }

    void redirectAllowList_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("app link") << "korvana://reset-password" << true;
        QTest::newRow("loopback") << "http://127.0.0.1/callback?x=1" << true;
        QTest::newRow("localhost") << "http://localhost/done" << true;
        // In this row and the next two, what looks like the host stands before an @ and is only
        // user info; the real host is evil.example. Comparing the beginning of the text with an
        // allowed address would accept them, so the address has to be parsed.
        QTest::newRow("user info with port") << "http://127.0.0.1:80@evil.example/" << false;
        QTest::newRow("empty password") << "http://localhost:@evil.example/" << false;
        QTest::newRow("user info") << "http://localhost@evil.example/" << false;
        QTest::newRow("other port") << "http://127.0.0.1:8080/" << false;
        QTest::newRow("longer host") << "http://localhost.evil.example/" << false;
        QTest::newRow("other scheme") << "https://127.0.0.1/" << false;
        // Browsers treat a backslash in such an address like a slash while other parsers do not,
        // so the two could disagree about the host. The C++ literal holds a single backslash.
        QTest::newRow("backslash") << "http://127.0.0.1\\@evil.example/" << false;
        // A line break copied into the Location header would end it and start a header of the
        // sender's choice, which the x-injected check below looks for.
        QTest::newRow("line break") << "korvana://x\r\nX-Injected: yes" << false;
        // The allowed scheme appears here only inside the path of a foreign address, so searching
        // for it anywhere in the text would be wrong.
        QTest::newRow("elsewhere") << "https://evil.example/korvana://" << false;
    }

    void redirectAllowList()
    {
        // A link that fails still redirects: to the requested address when
        // it is allowed, otherwise to the site address.
        QFETCH(QString, redirect);
        QFETCH(bool, allowed);
        // Encoding keeps characters such as ?, =, @ and line breaks inside the one parameter, so
        // the backend decodes exactly the text of the row. The token is made up, which makes the
        // link fail without needing an account.
        const QString path = QStringLiteral("/auth/v1/verify?type=magiclink&token=no-such-token&redirect_to=")
            + QString::fromLatin1(QUrl::toPercentEncoding(redirect));
        // Sent without an apikey, as a link opened from a mail would be.
        const Reply r = call("GET", path, {}, {}, {}, false);
        QCOMPARE(r.status, 303);
        const QByteArray location = r.headers.value("location");
        QVERIFY(!location.contains('\r') && !location.contains('\n'));
        QVERIFY(!r.headers.contains("x-injected"));
        const QByteArray expected = allowed ? redirect.toUtf8() + '#' : QByteArray("korvana://#");
        QVERIFY2(location.startsWith(expected), location.constData());
    }

    void magicLinkKeepsTokensHome()
    {
        // A magic link asked for with a foreign address sends the victim's
        // session to the app, not to that address.
        const QString email = uniqueEmail("victim");
        // The account has to be confirmed beforehand. A code request for a new address is filed as
        // "signup", as signUpByEmailCode shows, and the lookup for "magiclink" would find nothing.
        QVERIFY(!signUpByCode(email).isEmpty());
        Reply r = call("POST", QStringLiteral("/auth/v1/otp?redirect_to=") + QUrl::toPercentEncoding("http://127.0.0.1:80@evil.example/"),
                       {{"email", email}, {"create_user", false}});
        QCOMPARE(r.status, 200);
        const QUrl link(lastMail(email.toLower(), QStringLiteral("magiclink")).value("link").toString());
        QVERIFY(link.isValid());
        // The foreign address is replaced when the mail is written, not only when the link is
        // opened, so it never appears in the message.
        QCOMPARE(QUrlQuery(link).queryItemValue("redirect_to", QUrl::FullyDecoded), QStringLiteral("korvana://"));
        QNetworkRequest req(link);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_net.get(req);
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(reply->isFinished() || done.wait(20000));
        const QUrl target(QString::fromUtf8(reply->rawHeader("Location")));
        reply->deleteLater();
        QCOMPARE(target.scheme(), QStringLiteral("korvana"));
        QVERIFY(target.host() != QLatin1String("evil.example"));
        QVERIFY(QUrlQuery(target.fragment()).hasQueryItem("access_token"));
    }

    void connectionCloseHonoured()
    {
        QTcpSocket socket;
        const QUrl api(m_api);
        socket.connectToHost(api.host(), quint16(api.port()));
        QVERIFY(socket.waitForConnected(5000));
        // Connection: close obliges the server to end the connection after its answer. A raw
        // socket is used because the test has to see the connection itself, which
        // QNetworkAccessManager manages out of sight.
        socket.write("GET /auth/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\napikey: " + m_anon + "\r\n\r\n");
        QByteArray answer;
        // The comma expression first collects what has arrived and then yields the state, so
        // reading and waiting happen in one step. A server that kept the connection open would
        // leave the socket connected and fail after five seconds.
        QTRY_COMPARE_WITH_TIMEOUT((answer += socket.readAll(), socket.state()), QAbstractSocket::UnconnectedState, 5000);
        answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        QVERIFY(answer.contains("GoTrue"));
    }
};

// Uses a QCoreApplication, which gives the network classes their event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestAuthHttp)
#include "tst_auth_http.moc"
