#pragma once

// Helpers for tests that talk to the local backend fixture: clients for the
// fixture, the development mailbox, unique addresses, test users.

#include "support/TestSupport.h"
#include "backend/client/BackendClient.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTest>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

namespace backendtest {

using namespace backend::client;

inline QString api() { return testsupport::backendFixture().value(QLatin1String("api")).toString(); }
inline QString anon() { return testsupport::backendFixture().value(QLatin1String("anon")).toString(); }
inline QString serviceKey() { return testsupport::backendFixture().value(QLatin1String("service_key")).toString(); }
// An id as the backend's rows hold it: lower case, without braces.
inline QString lower(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

// A client for the fixture whose session lives in memory only.
inline BackendClient *makeClient(QObject *parent = nullptr)
{
    BackendConfig c;
    c.apiUrl = QUrl(api());
    c.publicKey = anon();
    c.memoryOnlySession = true;
    return new BackendClient(c, parent);
}

// Synchronous HTTP for test plumbing (not the client under test).
struct RawReply
{
    int status = 0;
    QByteArray body;
    QByteArray location;
};

inline RawReply rawRequest(const QByteArray &method, const QUrl &url, const QByteArray &bearer,
                           const QByteArray &body = {})
{
    static QNetworkAccessManager nam;
    QNetworkRequest req(url);
    req.setRawHeader("apikey", anon().toUtf8());
    if (!bearer.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + bearer);
    if (!body.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    RawReply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.location = reply->rawHeader("Location");
    reply->deleteLater();
    return r;
}

// Messages of the development mailbox for an address or number, newest first.
inline QJsonArray mailbox(const QString &to)
{
    QUrl url(api() + QStringLiteral("/__dev/mailbox"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("to"), QString::fromLatin1(QUrl::toPercentEncoding(to)));
    url.setQuery(q);
    const RawReply r = rawRequest("GET", url, serviceKey().toUtf8());
    return QJsonDocument::fromJson(r.body).array();
}

inline QString latestCode(const QString &to)
{
    const QJsonArray m = mailbox(to);
    for (const QJsonValue &v : m)
        if (v.toObject().value(QLatin1String("code")).isString())
            return v.toObject().value(QLatin1String("code")).toString();
    return {};
}

inline QString latestLink(const QString &to)
{
    const QJsonArray m = mailbox(to);
    for (const QJsonValue &v : m)
        if (v.toObject().value(QLatin1String("link")).isString())
            return v.toObject().value(QLatin1String("link")).toString();
    return {};
}

inline QString uniqueEmail(const char *tag)
{
    return QStringLiteral("%1-%2@example.com")
        .arg(QLatin1String(tag))
        .arg(QRandomGenerator::global()->generate64(), 0, 36);
}

// A mainland-style number (+86 1xx xxxx xxxx) nobody used yet.
inline QString uniquePhone()
{
    QString digits = QStringLiteral("19");
    for (int i = 0; i < 9; ++i)
        digits += QChar(u'0' + int(QRandomGenerator::global()->bounded(10)));
    return QStringLiteral("+86") + digits;
}

// Waits for a coroutine in a nested event loop (not at all when it has
// finished already); rethrows its error.
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::optional<T> *out, std::exception_ptr *err, bool *done,
                      QEventLoop *loop)
{
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *err = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> runVoid(QCoro::Task<> task, std::exception_ptr *err, bool *done, QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *err = std::current_exception();
    }
    *done = true;
    loop->quit();
}

template <typename T>
T await(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::optional<T> out;
    std::exception_ptr err;
    bool done = false;
    runInto<T>(std::move(task), &out, &err, &done, &loop);
    if (!done)
        loop.exec();
    if (err)
        std::rethrow_exception(err);
    return std::move(*out);
}

inline void await(QCoro::Task<> &&task)
{
    QEventLoop loop;
    std::exception_ptr err;
    bool done = false;
    runVoid(std::move(task), &err, &done, &loop);
    if (!done)
        loop.exec();
    if (err)
        std::rethrow_exception(err);
}

// Signs up by e-mail code and sets a password; the client is then signed in.
inline BackendSession createUser(BackendClient *client, const QString &email, const QString &password)
{
    await(client->auth()->signInWithOtpEmail(email, true));
    const QString code = latestCode(email);
    VerifyOtpResult r = await(client->auth()->verifyOtpEmail(email, code, OtpType::Email));
    UserAttributes a;
    a.password = password;
    await(client->auth()->updateUser(a));
    return *client->auth()->currentSession();
}

} // namespace backendtest
