#pragma once

#include <QObject>
#include <functional>

class QMenuBar;
namespace shots::editing { class WindowUndo; }

namespace app {

class UpdaterModel;

// The menu-bar commands. Apart from the update check they do no work
// themselves: each posts a menu notification on the process bus, and the
// screens that are showing react. Titles follow a language change.
namespace menuCommands {

inline constexpr char kvAddShot[] = "kvAddShot";

// Fills `bar` with the application, file, edit (with `undo`'s Undo and
// Redo, when given), "项目", "视图" and help menus. The application menu ends
// with "退出" (Ctrl+Q), which on this platform the application provides
// itself: it runs `quit` (default: quitApplication()).
void install(QMenuBar *bar, UpdaterModel *updater, std::function<void()> quit = {},
             shots::editing::WindowUndo *undo = nullptr);

// Ends the application in order: every window is asked to close (the
// workspace window keeps its frame), the settings are written, then the
// event loop ends (pending shot commits are flushed on the way out).
void quitApplication();

} // namespace menuCommands

} // namespace app
