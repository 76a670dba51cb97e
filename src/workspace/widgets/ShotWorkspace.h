#pragma once

// The one call the main window makes to show an open project: builds the
// shot area for the project with the signed-in session of the window's
// AuthService (followed when it changes) and the window's undo manager.
//
//   QWidget *w = workspace::createShotWorkspace({.project = p, .context = store,
//       .auth = auth, .mode = modeBinding, .selectedShot = selectionBinding,
//       .onOpenComments = ..., .onExportFiltered = ...}, parent);
//
// Opening another project means building a new one (its state starts afresh).

#include "model/PermissionLevel.h"
#include "ui/controls/Binding.h"
#include "workspace/AuthoringMode.h"

#include <QPointer>

#include <functional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace backend { class AuthService; }
namespace backend::client { class BackendClient; }
namespace cloudsync { class ShotSync; }
namespace foundation { class Settings; class UndoManager; }
namespace model { class Project; class Shot; }
namespace store { class Store; }

namespace workspace {

class ShotArea;

struct ShotWorkspaceArgs
{
    model::Project *project = nullptr;
    store::Store *context = nullptr;
    backend::AuthService *auth = nullptr;         // none: signed out
    foundation::UndoManager *undoManager = nullptr; // none: the area's own
    cloudsync::ShotSync *shots = nullptr;          // none: the shared shot sync
    // Where the window keeps its settings (the column layout's cache, the
    // table's arrangement and widths) and the client it reaches the backend
    // with (the column layout's copy there); none: the shared ones.
    foundation::Settings *settings = nullptr;
    backend::client::BackendClient *client = nullptr;
    // The user's right on the project (none: asked of the shared client).
    std::function<QCoro::Task<model::PermissionLevel>(model::Project *)> fetchPermission;
    ui::Binding<AuthoringMode> mode;
    ui::Binding<QPointer<model::Shot>> selectedShot;
    bool sidebarVisible = true;
    std::function<void(model::Shot *)> onOpenComments;
    std::function<void()> onExportFiltered;
};

ShotArea *createShotWorkspace(ShotWorkspaceArgs args, QWidget *parent = nullptr);

} // namespace workspace
