#pragma once

// Helpers of the sync service tests that run against the local backend
// fixture: signed-up users with their own clients, stores in a temporary
// folder that can be closed and opened again, raw REST reads with the
// service key to check what the backend holds, and a TCP relay in front of
// the backend that can be switched off (a dead local port) and on again.

#include "support/BackendTestUtil.h"

#include "backend/SyncStatus.h"
#include "cloudsync/SyncContext.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "store/Store.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <utility>

namespace synctest {

using namespace backendtest;

struct TestUser
{
    BackendClient *client = nullptr;
    BackendSession session;
    QString email;
    QString name;

    QUuid id() const { return session.user.id; }
    QString idText() const { return session.user.id.toString(QUuid::WithoutBraces).toUpper(); }
};

// Signs up a new user (own client, session in memory) with a display name.
inline TestUser newUser(QObject *owner, const char *tag, const QString &displayName = {})
{
    TestUser u;
    u.client = makeClient(owner);
    u.email = uniqueEmail(tag);
    u.session = createUser(u.client, u.email, QStringLiteral("secret-123"));
    u.name = displayName;
    if (!displayName.isEmpty()) {
        await(u.client->from(QStringLiteral("profiles"))
                  .update({{QStringLiteral("display_name"), displayName}})
                  .eq(QStringLiteral("id"), u.session.user.id.toString(QUuid::WithoutBraces))
                  .execute());
    }
    return u;
}

// Rows of a table as the backend holds them (service key, no row rules).
inline QJsonArray serviceSelect(const QString &table, const QString &filter)
{
    const RawReply r = rawRequest("GET", QUrl(api() + QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + filter),
                                  serviceKey().toUtf8());
    return QJsonDocument::fromJson(r.body).array();
}

inline int servicePatch(const QString &table, const QString &filter, const QJsonObject &values)
{
    return rawRequest("PATCH", QUrl(api() + QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + filter),
                      serviceKey().toUtf8(), QJsonDocument(values).toJson(QJsonDocument::Compact))
        .status;
}

// A store file in its own folder; reopen() closes and opens it again, as a
// restart of the application does.
class TestStore
{
public:
    TestStore() { open(); }
    store::Store *get() const { return m_store.get(); }
    store::Store *operator->() const { return m_store.get(); }
    QString path() const { return m_dir.filePath(QStringLiteral("store.sqlite")); }

    void open()
    {
        m_store = std::make_unique<store::Store>();
        const auto err = model::openModelStore(*m_store, path());
        if (err)
            qFatal("store: %s", qPrintable(err->message));
    }
    void reopen()
    {
        m_store.reset();
        open();
    }
    model::Project *project(const QUuid &id) const
    {
        return model::withRemoteId<model::Project>(*m_store, id).value(0);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<store::Store> m_store;
};

// A sync context of one user over one store, with its own status.
inline cloudsync::SyncContext contextOf(const TestUser &user, store::Store *store, backend::SyncStatus *status)
{
    return cloudsync::SyncContext(store, user.client, status);
}

// Forwards TCP connections from a local port to the backend. stop() closes
// the port and every connection (the backend is then unreachable through
// it); start() listens on the same port again. hold() keeps the backend's
// answers back (a slow network) until release().
class TcpRelay : public QObject
{
public:
    explicit TcpRelay(const QUrl &target, QObject *parent = nullptr) : QObject(parent), m_target(target)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::accept);
    }
    bool start()
    {
        return m_server.listen(QHostAddress::LocalHost, m_port) && (m_port = m_server.serverPort()) != 0;
    }
    void stop()
    {
        m_server.close();
        for (const QPointer<QTcpSocket> &s : std::as_const(m_sockets)) {
            if (s)
                s->abort();
        }
        m_sockets.clear();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    void hold() { m_holding = true; }
    // Bytes of answers held back so far.
    qsizetype heldBytes() const
    {
        qsizetype n = 0;
        for (const auto &[socket, data] : std::as_const(m_held))
            n += data.size();
        return n;
    }
    void release()
    {
        m_holding = false;
        const auto held = std::exchange(m_held, {});
        for (const auto &[socket, data] : held)
            if (socket)
                socket->write(data);
    }

private:
    void accept()
    {
        while (QTcpSocket *in = m_server.nextPendingConnection()) {
            auto *out = new QTcpSocket(in);
            m_sockets << in << out;
            connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
            connect(out, &QTcpSocket::readyRead, in, [this, in, out] {
                if (m_holding)
                    m_held.append({QPointer<QTcpSocket>(in), out->readAll()});
                else
                    in->write(out->readAll());
            });
            connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
            connect(in, &QTcpSocket::disconnected, in, [in, out] {
                out->disconnectFromHost();
                in->deleteLater();
            });
            out->connectToHost(m_target.host(), quint16(m_target.port()));
            if (in->bytesAvailable())
                out->write(in->readAll());
        }
    }

    QTcpServer m_server;
    QUrl m_target;
    quint16 m_port = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
    bool m_holding = false;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
};

} // namespace synctest
