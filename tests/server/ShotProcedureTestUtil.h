#pragma once

// A small HTTP client of the local backend for the shot procedure tests:
// users signed up through /auth/v1, projects with members of each
// permission, remote-procedure calls with query options, table reads and
// storage uploads, and the request bodies of the shot upsert.

#include "ServerTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

namespace shottest {

using servertest::Headers;
using servertest::Reply;

struct User
{
    QByteArray token;
    QString id;
    bool isValid() const { return !token.isEmpty() && !id.isEmpty(); }
};

class Backend
{
public:
    bool open()
    {
        const servertest::Fixture fx = servertest::fixture();
        m_api = fx.api;
        m_anon = fx.anon;
        m_service = fx.service;
        return !fx.isEmpty();
    }

    const QByteArray &anonKey() const { return m_anon; }
    const QByteArray &serviceKey() const { return m_service; }

    Reply call(const QByteArray &method, const QString &path, const QByteArray &body = {}, const QByteArray &bearer = {},
               const Headers &headers = {})
    {
        QNetworkRequest req(QUrl(m_api + path));
        req.setRawHeader("apikey", m_anon);
        if (!bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + bearer);
        if (!body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto &[k, v] : headers)
            req.setRawHeader(k, v);
        return servertest::finish(m_net.sendCustomRequest(req, method, body), 60000);
    }

    Reply callJson(const QByteArray &method, const QString &path, const QJsonValue &body, const QByteArray &bearer,
                   const Headers &headers = {})
    {
        const QByteArray payload = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        return call(method, path, payload, bearer, headers);
    }

    // POST /rest/v1/rpc/<name> with the parameters as JSON body; `query` is
    // appended to the path as it stands ("order=...&limit=...").
    Reply rpc(const QString &name, const QJsonObject &params, const QByteArray &bearer, const QString &query = {},
              const Headers &headers = {})
    {
        QString path = QStringLiteral("/rest/v1/rpc/") + name;
        if (!query.isEmpty())
            path += QLatin1Char('?') + query;
        return call("POST", path, QJsonDocument(params).toJson(QJsonDocument::Compact), bearer, headers);
    }

    // A confirmed user signed in by an e-mail code.
    User signUp(const QString &tag)
    {
        const QString email = QStringLiteral("%1-%2@example.com").arg(tag, servertest::newId().left(8));
        const QJsonObject session = servertest::signUpByMailbox(
            email, m_service,
            [this](const QByteArray &method, const QString &path, const QJsonObject &body, const QByteArray &bearer) {
                return body.isEmpty() ? call(method, path, {}, bearer) : callJson(method, path, body, bearer);
            });
        return {session.value(QLatin1String("access_token")).toString().toLatin1(),
                session.value(QLatin1String("user")).toObject().value(QLatin1String("id")).toString()};
    }

    // A project of the caller (empty on failure).
    QString createProject(const QByteArray &bearer, const QString &name)
    {
        const QString id = servertest::newId();
        const Reply r = callJson("POST", QStringLiteral("/rest/v1/projects"),
                                 QJsonObject{{"id", id}, {"name", name}, {"type", "film"}}, bearer);
        return r.status == 201 ? id : QString();
    }

    bool addMember(const QByteArray &ownerToken, const QString &project, const QString &userId, const QString &permission)
    {
        const Reply r = callJson("POST", QStringLiteral("/rest/v1/memberships"),
                                 QJsonObject{{"project_id", project}, {"user_id", userId}, {"permission", permission}},
                                 ownerToken);
        return r.status == 201;
    }

    // Rows of a table read with the service key (row rules do not apply):
    // what the database holds, whoever may see it.
    QJsonArray adminRows(const QString &table, const QString &query)
    {
        return call("GET", QStringLiteral("/rest/v1/%1?%2").arg(table, query), {}, m_service).array;
    }

    QJsonObject shotRow(const QString &shotId)
    {
        const QJsonArray rows = adminRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + shotId);
        return rows.isEmpty() ? QJsonObject() : rows.at(0).toObject();
    }

    Reply upload(const QString &bucket, const QString &key, const QByteArray &data, const QByteArray &bearer)
    {
        return call("POST", QStringLiteral("/storage/v1/object/%1/%2").arg(bucket, key), data, bearer,
                    {{"Content-Type", "image/jpeg"}, {"cache-control", "max-age=3600"}, {"x-upsert", "true"}});
    }

private:
    QNetworkAccessManager m_net;
    QString m_api;
    QByteArray m_anon;
    QByteArray m_service;
};

// The full "upsert_shot" body (19 keys) as the shot push sends it; absent
// optional values as JSON null, `customFields` null leaves the key out.
inline QJsonObject fullShotBody(const QString &id, const QString &project, int order, const QString &number,
                                const QJsonValue &customFields = QJsonValue::Null)
{
    QJsonObject o{{"p_id", id.toUpper()},
                  {"p_project_id", project.toUpper()},
                  {"p_order", order},
                  {"p_shot_number", number},
                  {"p_size", QStringLiteral("中景")},
                  {"p_movement", QStringLiteral("推")},
                  {"p_focal_length", QJsonValue::Null},
                  {"p_shooting_time", QJsonValue::Null},
                  {"p_shooting_scene", QJsonValue::Null},
                  {"p_content", QStringLiteral("画面 ") + number},
                  {"p_dialogue", QJsonValue::Null},
                  {"p_duration_sec", QJsonValue::Null},
                  {"p_note", QJsonValue::Null},
                  {"p_take_note", QJsonValue::Null},
                  {"p_ref_image_path", QJsonValue::Null},
                  {"p_ref_image_paths", QJsonArray()},
                  {"p_status", QStringLiteral("pending")},
                  {"p_tags", QJsonArray()}};
    if (!customFields.isNull())
        o.insert(QStringLiteral("p_custom_fields"), customFields);
    return o;
}

// The older 13-key body made from a full body: the six newer keys dropped,
// absent optional values left out.
inline QJsonObject legacyShotBody(const QJsonObject &full)
{
    static const char *const keys[] = {"p_id", "p_project_id", "p_order", "p_shot_number", "p_size", "p_movement",
                                       "p_focal_length", "p_content", "p_dialogue", "p_duration_sec", "p_note",
                                       "p_ref_image_path", "p_status"};
    QJsonObject o;
    for (const char *k : keys) {
        const QJsonValue v = full.value(QLatin1String(k));
        if (!v.isNull() && !v.isUndefined())
            o.insert(QLatin1String(k), v);
    }
    return o;
}

// The smallest shot-table layout record the backend accepts.
inline QJsonObject minimalLayout(const QString &first)
{
    return QJsonObject{{"version", 1},
                       {"visible_columns", QJsonArray{first}},
                       {"column_order", QJsonArray{first, "size"}},
                       {"show_content", true}};
}

inline QStringList texts(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out.append(v.toString());
    return out;
}

// One text field of every row, in order.
inline QStringList column(const QJsonArray &rows, const QString &key)
{
    QStringList out;
    for (const QJsonValue &v : rows)
        out.append(v.toObject().value(key).toVariant().toString());
    return out;
}

} // namespace shottest
