#include "workspace/widgets/ShotWorkspace.h"

#include "workspace/widgets/ShotArea.h"

#include "backend/AuthService.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "shots/editing/ShotUndo.h"

namespace workspace {

ShotArea *createShotWorkspace(ShotWorkspaceArgs args, QWidget *parent)
{
    ShotAreaParams params;
    params.project = args.project;
    params.context = args.context;
    params.mode = std::move(args.mode);
    params.selectedShot = std::move(args.selectedShot);
    params.sidebarVisible = args.sidebarVisible;
    params.onOpenComments = std::move(args.onOpenComments);
    params.onExportFiltered = std::move(args.onExportFiltered);

    ShotAreaServices services;
    QPointer<backend::AuthService> auth(args.auth);
    services.session = [auth]() -> std::optional<AreaSession> {
        if (!auth || !auth->session())
            return std::nullopt;
        const auto &s = *auth->session();
        return AreaSession{s.user.id, s.accessToken, s.refreshToken};
    };
    services.fetchPermission = std::move(args.fetchPermission);
    services.settings = args.settings;
    if (args.client && args.client != backend::client::BackendClient::instance())
        services.layoutStorage = shots::columns::LayoutStorage::onBackend(args.client);
    // Edits of a window with a shot sync of its own are pushed through it,
    // by one registrar per shot sync that lives as long as that sync does
    // (as the shared one lives for the process): the window's undo steps
    // hold it, and they outlive the area (another project opened, then Undo).
    if (args.shots && args.shots != &cloudsync::ShotSync::instance()) {
        auto *undo = args.shots->findChild<shots::editing::ShotUndo *>(QString(), Qt::FindDirectChildrenOnly);
        if (!undo)
            undo = new shots::editing::ShotUndo(args.shots, args.shots);
        services.undo = undo;
    }
    auto *area = new ShotArea(std::move(params), std::move(services), parent);
    area->controller()->setUndoManager(args.undoManager);
    if (auth) {
        QObject::connect(auth.data(), &backend::AuthService::sessionChanged, area,
                         [area] { area->controller()->sessionChanged(); });
    }
    return area;
}

} // namespace workspace
