#pragma once

// Plumbing of the shot sync tests: a client of the backend with its own
// store, SyncStatus and ShotSync; projects, members and shots made on the
// backend through the client's own REST calls; and a TCP relay in front of
// the backend that can refuse connections (the backend unreachable) or hold
// requests (a request in flight) on demand.

#include "support/BackendTestUtil.h"
#include "cloudsync/RelayTestUtil.h"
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

inline QString upper(const QUuid &id)
{
    return foundation::text::uuidText(id);
}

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

// Writes values straight into the backend's row of a shot with the service
// key (no row rules, no shape checks: what a backend without them could
// hold, or what another client wrote). Answers the HTTP status.
inline int serviceWriteShot(const QUuid &id, const QJsonObject &values)
{
    shottest::Backend b;
    b.open();
    return b.callJson("PATCH", QStringLiteral("/rest/v1/shots?id=eq.") + lower(id), values, b.serviceKey()).status;
}

} // namespace synctest
