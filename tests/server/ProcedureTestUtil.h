#pragma once

// Helpers for the tests of the project, member, team and notification
// procedures: one HTTP client over the backend fixture with real users,
// remote-procedure calls as the desktop client sends them, and the error
// fields the client reads.

#include "ServerTestUtil.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

namespace proctest {

using servertest::Headers;
using servertest::Reply;

struct User
{
    QByteArray token;
    QString id;    // lower case, as the backend answers it
    QString email;
    bool isValid() const { return !token.isEmpty() && !id.isEmpty(); }
};

// Upper-case UUID text, the form the desktop client sends.
inline QString upper(const QString &id)
{
    return id.toUpper();
}

inline QString newUpperId()
{
    return servertest::newId().toUpper();
}

// ISO 8601 UTC with milliseconds and "Z", as the client writes times.
inline QString isoTime(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

inline QStringList column(const QJsonArray &rows, const QString &key)
{
    QStringList out;
    for (const QJsonValue &v : rows)
        out.append(v.toObject().value(key).toVariant().toString());
    return out;
}

inline QStringList sortedKeys(const QJsonObject &o)
{
    QStringList k = o.keys();
    k.sort();
    return k;
}

class Api
{
public:
    Api()
    {
        const servertest::Fixture fx = servertest::fixture();
        m_api = fx.api;
        m_anon = fx.anon;
        m_service = fx.service;
    }

    bool isEmpty() const { return m_api.isEmpty(); }
    const QByteArray &serviceKey() const { return m_service; }

    // Sends the request and returns at once (the caller finishes the reply).
    QNetworkReply *send(const QByteArray &method, const QString &path, const QByteArray &body = {},
                        const QByteArray &bearer = {}, const Headers &headers = {})
    {
        QNetworkRequest req(QUrl(m_api + path));
        req.setRawHeader("apikey", m_anon);
        if (!bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + bearer);
        if (!body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        return m_net.sendCustomRequest(req, method, body);
    }

    Reply call(const QByteArray &method, const QString &path, const QByteArray &body = {}, const QByteArray &bearer = {},
               const Headers &headers = {})
    {
        return servertest::finish(send(method, path, body, bearer, headers));
    }

    Reply callJson(const QByteArray &method, const QString &path, const QJsonValue &body, const QByteArray &bearer,
                   const Headers &headers = {})
    {
        const QByteArray payload = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        return call(method, path, payload, bearer, headers);
    }

    // The same call without waiting for its answer.
    QNetworkReply *startRpc(const QString &name, const QJsonObject &params, const QByteArray &bearer)
    {
        return send("POST", QStringLiteral("/rest/v1/rpc/") + name, QJsonDocument(params).toJson(QJsonDocument::Compact),
                    bearer);
    }

    // POST /rest/v1/rpc/<name> with the parameter record as the JSON body.
    Reply rpc(const QString &name, const QJsonObject &params, const QByteArray &bearer)
    {
        return call("POST", QStringLiteral("/rest/v1/rpc/") + name,
                    QJsonDocument(params).toJson(QJsonDocument::Compact), bearer);
    }

    // A confirmed user signed in by an e-mail code; `displayName` goes into
    // the profile.
    User signUp(const QString &tag, const QString &displayName = {})
    {
        User u;
        u.email = QStringLiteral("%1-%2@example.com").arg(tag, servertest::newId().left(8));
        const QJsonObject session = servertest::signUpByMailbox(
            u.email, m_service,
            [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                return body.isEmpty() ? call(method, path, {}, bearer) : callJson(method, path, body, bearer);
            });
        u.token = session.value(QLatin1String("access_token")).toString().toLatin1();
        u.id = session.value(QLatin1String("user")).toObject().value(QLatin1String("id")).toString();
        if (!displayName.isEmpty() && u.isValid())
            callJson("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + u.id,
                     QJsonObject{{QStringLiteral("display_name"), displayName}}, u.token);
        return u;
    }

    // Reads rows with the service key (past every row rule).
    QJsonArray serviceRows(const QString &pathAndQuery)
    {
        return call("GET", pathAndQuery, {}, m_service).array;
    }

    Reply servicePatch(const QString &pathAndQuery, const QJsonObject &values)
    {
        return callJson("PATCH", pathAndQuery, values, m_service);
    }

private:
    QNetworkAccessManager m_net;
    QString m_api;
    QByteArray m_anon;
    QByteArray m_service;
};

// The text the client searches: the error's message and its description
// (code and message), lower-cased.
inline QString clientErrorText(const Reply &r)
{
    const QString message = r.json.value(QLatin1String("message")).toString();
    const QString code = r.json.value(QLatin1String("code")).toString();
    return (message + QLatin1Char(' ') + code + QLatin1Char(' ') + message).toLower();
}

// What the project team transfer makes of a refusal.
inline QString transferCase(const Reply &r)
{
    const QString t = clientErrorText(r);
    if (t.contains(QLatin1String("project not found")))
        return QStringLiteral("projectNotFound");
    if (t.contains(QLatin1String("not a team member")))
        return QStringLiteral("notTeamMember");
    if (t.contains(QLatin1String("insufficient permission")) || t.contains(QLatin1String("permission denied")))
        return QStringLiteral("notProjectOwner");
    return QStringLiteral("unavailable");
}

// What the team ownership transfer makes of a refusal.
inline QString ownershipCase(const Reply &r)
{
    const QString t = clientErrorText(r);
    if (t.contains(QLatin1String("only team owner")) || t.contains(QLatin1String("insufficient permission")))
        return QStringLiteral("notOwner");
    if (t.contains(QLatin1String("target is not a team member")) || t.contains(QLatin1String("team not found")))
        return QStringLiteral("targetNotMember");
    return QStringLiteral("unavailable");
}

// What the invite operations make of a refusal.
inline QString inviteCase(const Reply &r)
{
    const QString t = clientErrorText(r);
    for (const char *missing : {"could not find the function", "pgrst202", "schema cache", "does not exist"})
        if (t.contains(QLatin1String(missing)))
            return QStringLiteral("backendNotReady");
    if (t.contains(QLatin1String("insufficient permission")) || t.contains(QLatin1String("permission denied")))
        return QStringLiteral("permission");
    return QStringLiteral("underlying");
}

} // namespace proctest
