#pragma once

// A second signed-in window beside the application's own (tests that need
// two people): its own user, store, shot sync, realtime listener and undo
// stack, with the application's shot workspace, against the local backend.

#include "cloudsync/CloudSyncTestUtil.h"

#include "app/ShotAreaWiring.h"
#include "backend/AuthService.h"
#include "backend/SyncStatus.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Settings.h"
#include "foundation/UndoManager.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "window/RootController.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"
#include "workspace/widgets/ShotArea.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace apptest {

struct SecondWindow
{
    synctest::TestUser user;
    synctest::TestStore store;
    QTemporaryDir dir;
    backend::SyncStatus status;
    std::unique_ptr<foundation::Settings> settings;
    backend::AuthService *auth = nullptr;
    cloudsync::ShotSync *shots = nullptr;
    cloudsync::RealtimeSync *realtime = nullptr;
    foundation::UndoManager undo;
    window::RootView *view = nullptr;

    explicit SecondWindow(const synctest::TestUser &u) : user(u)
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
        view = new window::RootView(s);
        view->setShotAreaFactory(app::shotWorkspaceFactory(&undo));
        view->resize(1400, 900);
        view->show();
    }
    ~SecondWindow()
    {
        delete view;
        delete realtime;
        delete shots;
        delete auth;
    }
    window::RootController *controller() const { return view->controller(); }
};

// Makes the second window's user an editor of a project of the main
// window's user (on the backend already) and waits until the second window
// holds it with its `shots` shots; its copy there, else null.
inline model::Project *shareAsEditor(model::Project *project, SecondWindow &b, int shots, int timeoutMs)
{
    backendtest::await(backend::client::BackendClient::instance()
                           ->from(QStringLiteral("memberships"))
                           .insert(QJsonObject{{"project_id", synctest::lower(project->remoteId())},
                                               {"user_id", synctest::lower(b.user.id())},
                                               {"permission", "editor"}})
                           .execute());
    backendtest::await(b.controller()->refresh(true));
    model::Project *copy = nullptr;
    QTest::qWaitFor([&] { return (copy = b.store.project(project->remoteId())) && copy->liveShots().size() == shots; },
                    timeoutMs);
    return copy && copy->liveShots().size() == shots ? copy : nullptr;
}

// The shot table a window shows, else null.
inline shots::table::NativeShotTable *tableIn(window::RootView *root)
{
    auto *area = root ? qobject_cast<workspace::ShotArea *>(root->detail()->current()) : nullptr;
    return area ? area->findChild<shots::table::NativeShotTable *>() : nullptr;
}

} // namespace apptest
