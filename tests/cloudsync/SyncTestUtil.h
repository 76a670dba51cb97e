#pragma once

// Plumbing of the shot sync tests: a client of the backend with its own
// store, SyncStatus and ShotSync; projects, members and shots made on the
// backend through the client's own REST calls; and a TCP relay in front of
// the backend that can refuse connections (the backend unreachable) or hold
// requests (a request in flight) on demand.

#include "support/BackendTestUtil.h"
#include "server/ShotProcedureTestUtil.h"

#include "backend/SyncStatus.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

namespace synctest {

using namespace backendtest;
using cloudsync::ShotSync;
using model::Project;
using model::Shot;

inline QString lower(const QUuid &id)
{
    return foundation::text::uuidLower(id);
}

inline QString upper(const QUuid &id)
{
    return foundation::text::uuidText(id);
}

// A TCP relay to the backend. Up: bytes pass both ways. Down: no listener
// (connections are refused) and open connections are cut. Holding: new
// bytes from the client are kept back until release().
class Relay : public QObject
{
public:
    explicit Relay(const QUrl &target, QObject *parent = nullptr)
        : QObject(parent), m_host(target.host()), m_targetPort(quint16(target.port()))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &Relay::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    void setDown(bool down)
    {
        if (down) {
            m_server.close();
            const auto pairs = m_pairs;
            for (const Pair &p : pairs) {
                if (p.client)
                    p.client->abort();
                if (p.upstream)
                    p.upstream->abort();
            }
            m_pairs.clear();
        } else if (!m_server.isListening()) {
            m_server.listen(QHostAddress::LocalHost, m_port);
        }
    }

    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        const auto pairs = m_pairs;
        for (const Pair &p : pairs)
            forward(p.client, p.upstream);
    }
    // Bytes are waiting because of hold().
    int heldRequests() const { return m_held; }
    // "METHOD target" of every request passed on, in order, and every byte
    // the client sent.
    QStringList requests;
    QByteArray sent;

private:
    struct Pair
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
    };

    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            auto *upstream = new QTcpSocket(this);
            client->setParent(this);
            m_pairs.append(Pair{client, upstream});
            upstream->connectToHost(m_host, m_targetPort);
            connect(client, &QTcpSocket::readyRead, this, [this, client, upstream] {
                if (m_holding) {
                    ++m_held;
                    return;
                }
                forward(client, upstream);
            });
            connect(upstream, &QTcpSocket::readyRead, this, [client, upstream] {
                if (client)
                    client->write(upstream->readAll());
            });
            connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        }
    }

    void forward(QTcpSocket *client, QTcpSocket *upstream)
    {
        if (!client || !upstream || !client->bytesAvailable())
            return;
        const QByteArray data = client->readAll();
        static const QRegularExpression line(QStringLiteral("(?:^|\\r\\n)(GET|POST|PATCH|DELETE|PUT) (\\S+) HTTP/1\\.1\\r\\n"));
        auto it = line.globalMatch(QString::fromLatin1(data));
        while (it.hasNext()) {
            const auto m = it.next();
            requests.append(m.captured(1) + u' ' + m.captured(2));
        }
        sent += data;
        upstream->write(data);
    }

    QTcpServer m_server;
    QString m_host;
    quint16 m_targetPort = 0;
    quint16 m_port = 0;
    bool m_holding = false;
    int m_held = 0;
    QList<Pair> m_pairs;
};

// One client with its own store (a file in its own folder), SyncStatus and
// ShotSync, signed in as its own user.
class Client
{
public:
    explicit Client(const QString &apiUrl = api())
    {
        BackendConfig c;
        c.apiUrl = QUrl(apiUrl);
        c.publicKey = anon();
        c.memoryOnlySession = true;
        backend = std::make_unique<BackendClient>(c);
        openStore();
        sync = std::make_unique<ShotSync>(backend.get(), &status);
        sync->setRetryDelay(std::chrono::milliseconds(20));
    }

    ~Client()
    {
        sync.reset();
        store.reset();
    }

    void openStore()
    {
        store = std::make_unique<store::Store>();
        const auto err = model::openModelStore(*store, storePath());
        if (err)
            qFatal("cannot open the test store: %s", qPrintable(err->message));
    }

    QString storePath() const { return dir.filePath(QStringLiteral("store.sqlite")); }

    void signUp(const char *tag)
    {
        email = uniqueEmail(tag);
        password = QStringLiteral("secret-123");
        session = createUser(backend.get(), email, password);
    }

    void signIn(const QString &mail, const QString &pass)
    {
        email = mail;
        password = pass;
        session = await(backend->auth()->signInWithPassword(mail, pass));
    }

    QString userId() const { return lower(session.user.id); }

    // A project of this user on the backend (empty id on failure).
    QUuid createRemoteProject(const QString &name = QStringLiteral("Sync test"))
    {
        const QUuid id = QUuid::createUuid();
        await(backend->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", lower(id)}, {"name", name}, {"type", "film"}})
                  .execute());
        return id;
    }

    void addMember(const QUuid &project, const Client &member, const QString &permission)
    {
        await(backend->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", lower(project)}, {"user_id", member.userId()}, {"permission", permission}})
                  .execute());
    }

    // n shots written straight into the backend's table, orders 1..n.
    QList<QUuid> insertRemoteShots(const QUuid &project, int n, int firstOrder = 1)
    {
        QList<QUuid> ids;
        QJsonArray rows;
        for (int i = 0; i < n; ++i) {
            const QUuid id = QUuid::createUuid();
            ids.append(id);
            rows.append(QJsonObject{{"id", lower(id)},
                                    {"project_id", lower(project)},
                                    {"order", firstOrder + i},
                                    {"shot_number", QStringLiteral("%1").arg(firstOrder + i, 2, 10, QLatin1Char('0'))},
                                    {"size", QStringLiteral("中景")},
                                    {"movement", QStringLiteral("推")},
                                    {"content", QStringLiteral("画面 %1").arg(firstOrder + i)},
                                    {"status", "pending"}});
        }
        await(backend->from(QStringLiteral("shots")).insert(rows).execute());
        return ids;
    }

    // The local copy of a backend project (in step, owned by ownerId).
    Project *addLocalProject(const QUuid &id, const QString &ownerId)
    {
        auto *p = new Project(QStringLiteral("Sync test"), model::ProjectType::film, model::ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        p->setRemoteId(id);
        p->setOwnerId(ownerId);
        p->setNeedsSync(false);
        store->insert(p);
        if (store->save())
            qFatal("save failed");
        return p;
    }

    Project *project(const QUuid &id) const
    {
        const auto list = model::withRemoteId<Project>(*store, id);
        return list.isEmpty() ? nullptr : list.first();
    }

    Shot *shot(const QUuid &id) const
    {
        const auto list = model::withRemoteId<Shot>(*store, id);
        return list.isEmpty() ? nullptr : list.first();
    }

    // A new local shot, saved, not pushed.
    Shot *addLocalShot(Project *p, int order, const QString &number, const QString &content = QStringLiteral("内容"))
    {
        auto *s = new Shot({.order = order, .shotNumber = number, .size = QStringLiteral("中景"),
                            .movement = QStringLiteral("推"), .content = content, .needsSync = true});
        s->setProject(p);
        store->insert(s);
        if (store->save())
            qFatal("save failed");
        return s;
    }

    QTemporaryDir dir;
    std::unique_ptr<BackendClient> backend;
    std::unique_ptr<store::Store> store;
    backend::SyncStatus status;
    std::unique_ptr<ShotSync> sync;
    BackendSession session;
    QString email;
    QString password;
};

// The backend's own row of a shot, read with the service key.
inline QJsonObject serverShot(const QUuid &id)
{
    shottest::Backend b;
    b.open();
    return b.shotRow(lower(id));
}

} // namespace synctest
