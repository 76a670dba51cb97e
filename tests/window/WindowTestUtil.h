/*
 * Builds the objects a window controller needs, in dependency order: client, auth service,
 * optional session, settings, store, then the two sync services. A test takes services() to
 * construct its own controller, then fills the store through project(), shot() and team(), which
 * insert rows without saving and return pointers to them. The bundle borrows raw pointers and its
 * clipboard callbacks capture the harness, so the harness must outlive every controller built from
 * it.
 */
#pragma once

// A main-window controller over its own store, settings and services, signed
// in as a made-up user, without a backend: the client points at a port
// nobody listens on, so every request fails at once (and is dropped, as the
// window drops background failures).

#include "backend/AuthService.h"
#include "backend/SyncConnectivity.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Settings.h"
#include "model/ModelSchema.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "store/Store.h"
#include "window/RootController.h"

#include <QDateTime>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace windowtest {

// Written in upper case, while the owner fields and the session's raw id below use toLower(); a
// text comparison with those needs the lower-case form.
inline const QString kUserId = QStringLiteral("0A4E2C31-9D7B-4B56-8E12-3F4A5B6C7D8E");
inline const QString kOtherId = QStringLiteral("11111111-2222-4333-8444-555555555555");

struct Harness
{
    // Declared first so it is destroyed last: the directory is removed only after the settings and
    // the store, whose files lie in it, are gone.
    QTemporaryDir dir;
    backend::client::BackendClient *client = nullptr;
    backend::AuthService *auth = nullptr;
    backend::SyncStatus status;
    backend::SyncConnectivity connectivity{false};
    cloudsync::ShotSync *shots = nullptr;
    cloudsync::RealtimeSync *realtime = nullptr;
    std::unique_ptr<foundation::Settings> settings;
    std::unique_ptr<store::Store> store;
    QString clipboard;
    // Tells no clipboard text (nullopt) from an empty string; a test that assigns clipboard
    // directly must set this too, or the read callback still returns nullopt.
    bool hasClipboard = false;

    explicit Harness(bool signedIn = true, const QString &email = QStringLiteral("alice@example.com"))
    {
        backend::client::BackendConfig config;
        config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publicKey = QStringLiteral("test");
        config.memoryOnlySession = true;
        client = new backend::client::BackendClient(config);
        auth = new backend::AuthService(client);
        // Runs the event loop until the service has finished loading, so the session below is set
        // on a settled service.
        QTRY_VERIFY(!auth->isLoading());
        if (signedIn)
            signIn(email);
        settings = std::make_unique<foundation::Settings>(dir.filePath(QStringLiteral("defaults.json")));
        store = std::make_unique<store::Store>();
        // A true result means failure here, and qFatal ends the run.
        if (model::openModelStore(*store, dir.filePath(QStringLiteral("store.sqlite"))))
            qFatal("store did not open");
        shots = new cloudsync::ShotSync(client, &status);
        realtime = new cloudsync::RealtimeSync(client);
    }
    ~Harness()
    {
        // The sync services go before the client they were built on; status, a plain member, is
        // still alive while they are destroyed.
        delete realtime;
        delete shots;
        store.reset();
        delete auth;
        delete client;
    }

    void signIn(const QString &email)
    {
        backend::client::BackendSession s;
        s.accessToken = QStringLiteral("token");
        s.refreshToken = QStringLiteral("refresh");
        // Ten hours ahead, so the session does not expire during a test.
        s.expiresAt = QDateTime::currentSecsSinceEpoch() + 36000;
        s.user.id = QUuid(kUserId);
        // An empty address leaves the typed field unset, though the raw object still carries an
        // empty "email".
        if (!email.isEmpty())
            s.user.email = email;
        s.user.raw = QJsonObject{{QStringLiteral("id"), kUserId.toLower()}, {QStringLiteral("email"), email}};
        auth->setSession(s);
    }

    window::RootServices services()
    {
        window::RootServices s;
        s.auth = auth;
        s.store = store.get();
        s.client = client;
        s.status = &status;
        s.connectivity = &connectivity;
        s.shots = shots;
        s.realtime = realtime;
        s.settings = settings.get();
        s.clipboardText = [this]() -> std::optional<QString> {
            if (!hasClipboard)
                return std::nullopt;
            return clipboard;
        };
        s.setClipboardText = [this](const QString &t) {
            clipboard = t;
            hasClipboard = true;
        };
        return s;
    }

    // Passing nullopt as owner makes an ownerless project. minutesAgo moves its date back: 5 gives
    // addSecs(-300).
    model::Project *project(const QString &name, std::optional<QString> owner = kUserId.toLower(),
                            std::optional<QString> teamId = std::nullopt, int minutesAgo = 0)
    {
        auto *p = new model::Project(name, model::ProjectType::shortVideo, model::ProjectOrientation::landscape,
                                     QString(), std::nullopt, QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo));
        p->setOwnerId(owner);
        p->setTeamId(teamId);
        p->setNeedsSync(false);
        store->insert(p);
        return p;
    }
    model::Shot *shot(model::Project *p, int order, const QString &content = QString())
    {
        model::Shot::Values v;
        v.order = order;
        // Order counts from zero and the number from one, unpadded: order 0 becomes "1".
        v.shotNumber = QString::number(order + 1);
        v.content = content;
        auto *s = new model::Shot(v);
        s->setProject(p);
        store->insert(s);
        return s;
    }
    // Each call draws a fresh random id, so teams with equal names stay distinct; the permission
    // level is canEdit whatever the role.
    model::Team *team(const QString &name, const QString &role = QStringLiteral("owner"))
    {
        auto *t = new model::Team(QUuid::createUuid(), name, kUserId.toLower(), model::PermissionLevel::canEdit, role,
                                  QDateTime::currentDateTimeUtc());
        store->insert(t);
        return t;
    }
    // QUuid prints lower-case digits, hence toUpper(): this text differs in case from the owner
    // ids.
    static QString teamText(const model::Team *t) { return t->remoteId().toString(QUuid::WithoutBraces).toUpper(); }
};

} // namespace windowtest
