#pragma once

// A signed-in main-window controller against the local backend fixture: its
// own store, settings and services over a test user's client.

#include "cloudsync/CloudSyncTestUtil.h"

#include "backend/AuthService.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Settings.h"
#include "model/Project.h"
#include "window/RootController.h"

namespace windowtest {

using synctest::TestStore;
using synctest::TestUser;

// One signed-in window: its own store, settings and services over the user's client.
struct Window
{
    TestUser user;
    TestStore store;
    QTemporaryDir dir;
    // A child of the user's client, which the test owns and which outlives
    // this window: a background pull of the window's (one its status does
    // not count) may still be on its way when the window goes, and another
    // may wait behind it; they end, cancelled, when the client goes, and
    // report to this status then.
    backend::SyncStatus &status;
    std::unique_ptr<foundation::Settings> settings;
    backend::AuthService *auth = nullptr;
    cloudsync::ShotSync *shots = nullptr;
    cloudsync::RealtimeSync *realtime = nullptr;
    std::unique_ptr<window::RootController> controller;

    explicit Window(const TestUser &u) : user(u), status(*new backend::SyncStatus(u.client))
    {
        settings = std::make_unique<foundation::Settings>(dir.filePath(QStringLiteral("defaults.json")));
        auth = new backend::AuthService(user.client);
        QTRY_VERIFY(!auth->isLoading());
        auth->setSession(user.session);
        shots = new cloudsync::ShotSync(user.client, &status);
        realtime = new cloudsync::RealtimeSync(user.client);
        window::RootServices s;
        s.auth = auth;
        s.store = store.get();
        s.client = user.client;
        s.status = &status;
        s.shots = shots;
        s.realtime = realtime;
        s.settings = settings.get();
        s.clipboardText = [] { return std::optional<QString>(); };
        s.setClipboardText = [](const QString &) {};
        controller = std::make_unique<window::RootController>(s);
    }
    ~Window()
    {
        // A pull still on its way (one the window started on its own, after
        // a join or a workspace change) reports to `status` when its answer
        // comes: it ends before the window's parts go.
        QTRY_VERIFY_WITH_TIMEOUT(status.activeOperations() == 0, 30000);
        controller.reset();
        delete realtime;
        delete shots;
        delete auth;
    }
    model::Project *localProject(const QString &name, const QString &owner)
    {
        auto *p = new model::Project(name, model::ProjectType::shortVideo, model::ProjectOrientation::landscape,
                                     QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        p->setOwnerId(owner);
        p->setNeedsSync(true);
        store->insert(p);
        return p;
    }
};

} // namespace windowtest
