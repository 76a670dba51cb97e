#pragma once

// The shot area of an open project in the main window: the workspace, with
// the native table in its table mode. The window knows only the workspace's
// authoring modes and the workspace nothing of the window; this is where
// they meet.

#include "window/widgets/Overlays.h"

namespace foundation { class UndoManager; }

namespace app {

// Makes the workspace's table the native shot table and its idea board the
// embedded board page (once per process).
void installNativeShotTable();

// The main window's shot area: the shot workspace following the window's
// mode, selected shot and sidebar, registering its steps on the window's
// `undo` manager (none: each area keeps its own).
window::ShotAreaFactory shotWorkspaceFactory(foundation::UndoManager *undo = nullptr);

} // namespace app
