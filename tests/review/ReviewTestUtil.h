#pragma once

// Helpers of the client review tests: a project with shots on the backend
// fixture and its local copy in a store, and an HTTP front for the backend
// that passes requests through, or, for a path a test names, answers with a
// scripted reply or holds the request until the test releases it. It keeps
// the bodies of the requests it saw, so a test reads what the client sent.

#include "cloudsync/CloudSyncTestUtil.h"

#include "foundation/Text.h"
#include "model/Shot.h"

#include <QJsonDocument>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <functional>

namespace reviewtest {

using namespace synctest;

struct SeenRequest
{
    QByteArray method;
    QString path;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class HttpFront : public QObject
{
public:
    struct Scripted
    {
        int status = 200;
        QByteArray body;
    };

    explicit HttpFront(const QUrl &backend, QObject *parent = nullptr) : QObject(parent), m_backend(backend)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &HttpFront::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    // A connection still open at the end would report its close to the
    // handlers below while this object is half destroyed: they are cut first.
    ~HttpFront() override
    {
        for (QTcpSocket *socket : findChildren<QTcpSocket *>() + m_server.findChildren<QTcpSocket *>())
            socket->disconnect();
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    // The next request whose path ends with `pathSuffix` gets this reply.
    void script(const QString &pathSuffix, int status, const QByteArray &body)
    {
        m_scripts[pathSuffix].push_back({status, body});
    }
    // Requests whose path ends with `pathSuffix` wait until release().
    void hold(const QString &pathSuffix) { m_holds.insert(pathSuffix); }
    // Lets the waiting requests (of every held path) go on, oldest first.
    void release(const QString &pathSuffix)
    {
        m_holds.remove(pathSuffix);
        auto waiting = std::move(m_waiting[pathSuffix]);
        m_waiting.remove(pathSuffix);
        for (auto &forward : waiting)
            forward();
    }
    int waitingCount(const QString &pathSuffix) const { return int(m_waiting.value(pathSuffix).size()); }

    // Requests whose path ends with `pathSuffix` reach the backend at once,
    // but their answers wait until releaseReplies() (an answer late on the
    // way back).
    void holdReplies(const QString &pathSuffix) { m_replyHolds.insert(pathSuffix); }
    // New answers of that path pass again; those already held stay held.
    void stopHoldingReplies(const QString &pathSuffix) { m_replyHolds.remove(pathSuffix); }
    int heldReplyCount(const QString &pathSuffix) const { return int(m_heldReplies.value(pathSuffix).size()); }
    void releaseReplies(const QString &pathSuffix)
    {
        m_replyHolds.remove(pathSuffix);
        auto held = std::move(m_heldReplies[pathSuffix]);
        m_heldReplies.remove(pathSuffix);
        for (auto &deliver : held)
            deliver();
    }

    QList<SeenRequest> seen(const QString &pathSuffix) const
    {
        QList<SeenRequest> out;
        for (const SeenRequest &r : m_seen)
            if (r.path.endsWith(pathSuffix))
                out.append(r);
        return out;
    }
    void clearSeen() { m_seen.clear(); }

private:
    void accept()
    {
        while (QTcpSocket *in = m_server.nextPendingConnection()) {
            in->setParent(this);
            auto buffer = std::make_shared<QByteArray>();
            connect(in, &QTcpSocket::readyRead, this, [this, in, buffer] {
                buffer->append(in->readAll());
                takeRequest(in, *buffer);
            });
            connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
        }
    }

    void takeRequest(QTcpSocket *in, QByteArray &buffer)
    {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = buffer.left(headEnd);
        qsizetype length = 0;
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray &l : lines) {
            l = l.trimmed();
            if (l.toLower().startsWith("content-length:"))
                length = l.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headEnd + 4 + length)
            return;
        const QByteArray body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        const QList<QByteArray> requestLine = lines.value(0).split(' ');
        SeenRequest seen{requestLine.value(0), QString::fromLatin1(requestLine.value(1)).section(u'?', 0, 0), body};
        m_seen.append(seen);

        // Every request goes its own way on a connection that then closes.
        QByteArray outHead = lines.value(0) + "\r\n";
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (!lines.at(i).toLower().startsWith("connection:") && !lines.at(i).isEmpty())
                outHead += lines.at(i) + "\r\n";
        outHead += "Connection: close\r\n\r\n";
        const QByteArray request = outHead + body;

        for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
            if (seen.path.endsWith(it.key()) && !it.value().empty()) {
                const Scripted reply = it.value().front();
                it.value().pop_front();
                QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n"
                                 "Content-Type: application/json\r\nContent-Length: "
                                 + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
                in->write(out);
                in->disconnectFromHost();
                return;
            }
        }
        QPointer<QTcpSocket> client(in);
        const QString seenPath = seen.path;
        auto forward = [this, client, request, seenPath] {
            if (!client)
                return;
            auto *up = new QTcpSocket(this);
            connect(up, &QTcpSocket::connected, up, [up, request] { up->write(request); });
            connect(up, &QTcpSocket::readyRead, up, [this, up, client, path = seenPath] {
                // Answers of a held path are kept whole until released.
                for (const QString &held : std::as_const(m_replyHolds))
                    if (path.endsWith(held))
                        return;
                if (client)
                    client->write(up->readAll());
            });
            connect(up, &QTcpSocket::disconnected, up, [this, up, client, path = seenPath] {
                auto deliver = [client, rest = up->readAll()] {
                    if (client) {
                        client->write(rest);
                        client->disconnectFromHost();
                    }
                };
                up->deleteLater();
                for (const QString &held : std::as_const(m_replyHolds))
                    if (path.endsWith(held)) {
                        m_heldReplies[held].push_back(deliver);
                        return;
                    }
                deliver();
            });
            connect(up, &QTcpSocket::errorOccurred, up, [up, client](QAbstractSocket::SocketError) {
                if (up->state() == QAbstractSocket::UnconnectedState) {
                    if (client)
                        client->abort();
                    up->deleteLater();
                }
            });
            up->connectToHost(m_backend.host(), quint16(m_backend.port()));
        };
        for (const QString &held : std::as_const(m_holds))
            if (seen.path.endsWith(held)) {
                m_waiting[held].push_back(forward);
                return;
            }
        forward();
    }

    QTcpServer m_server;
    QUrl m_backend;
    QMap<QString, std::deque<Scripted>> m_scripts;
    QSet<QString> m_holds;
    QMap<QString, std::vector<std::function<void()>>> m_waiting;
    QSet<QString> m_replyHolds;
    QMap<QString, std::vector<std::function<void()>>> m_heldReplies;
    QList<SeenRequest> m_seen;
};

// A client of the fixture reached through a front, signed in as `user`.
inline BackendClient *clientThrough(const HttpFront &front, const TestUser &user, QObject *parent)
{
    BackendConfig c;
    c.apiUrl = front.url();
    c.publicKey = anon();
    c.memoryOnlySession = true;
    auto *client = new BackendClient(c, parent);
    await(client->auth()->signInWithPassword(user.email, QStringLiteral("secret-123")));
    return client;
}

// A project of `owner` on the backend with `shots` shots, and its copy in
// the store with nothing left to push.
inline model::Project *publishedProject(const TestUser &owner, store::Store *store, int shots,
                                        const QString &name = QStringLiteral("审阅测试"))
{
    const QUuid id = QUuid::createUuid();
    await(owner.client->from(QStringLiteral("projects"))
              .insert(QJsonObject{{QStringLiteral("id"), lower(id)}, {QStringLiteral("name"), name},
                                   {QStringLiteral("type"), QStringLiteral("film")}})
              .execute());
    auto *project = new model::Project(name, model::ProjectType::film, model::ProjectOrientation::landscape, QString(),
                                       std::nullopt, QDateTime::currentDateTimeUtc());
    project->setRemoteId(id);
    project->setOwnerId(owner.idText());
    store->insert(project);
    for (int i = 0; i < shots; ++i) {
        const QUuid shotId = QUuid::createUuid();
        const QJsonObject params{{"p_id", foundation::text::uuidText(shotId)},
                                 {"p_project_id", foundation::text::uuidText(id)},
                                 {"p_order", i},
                                 {"p_shot_number", QString::number(i + 1)},
                                 {"p_size", QString()},
                                 {"p_movement", QString()},
                                 {"p_focal_length", QJsonValue::Null},
                                 {"p_shooting_time", QJsonValue::Null},
                                 {"p_shooting_scene", QJsonValue::Null},
                                 {"p_content", QStringLiteral("画面 %1").arg(i + 1)},
                                 {"p_dialogue", QJsonValue::Null},
                                 {"p_duration_sec", QJsonValue::Null},
                                 {"p_note", QJsonValue::Null},
                                 {"p_take_note", QJsonValue::Null},
                                 {"p_ref_image_path", QJsonValue::Null},
                                 {"p_ref_image_paths", QJsonArray()},
                                 {"p_status", QStringLiteral("pending")},
                                 {"p_tags", QJsonArray()}};
        await(owner.client->rest()->rpc(QStringLiteral("upsert_shot"), params));
        model::Shot::Values values;
        values.order = i;
        values.shotNumber = QString::number(i + 1);
        values.content = QStringLiteral("画面 %1").arg(i + 1);
        auto *shot = new model::Shot(values);
        shot->setRemoteId(shotId);
        store->insert(shot);
        shot->setProject(project);
        shot->setNeedsSync(false);
    }
    project->setNeedsSync(false);
    if (const auto err = store->save())
        qFatal("store: %s", qPrintable(err->message));
    return project;
}

} // namespace reviewtest
