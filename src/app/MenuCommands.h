#pragma once

#include <QObject>

class QMenuBar;

namespace app {

class UpdaterModel;

// The menu-bar commands. Apart from the update check they do no work
// themselves: each posts a menu notification on the process bus, and the
// screens that are showing react. Titles follow a language change.
namespace menuCommands {

inline constexpr char kvAddShot[] = "kvAddShot";

// Fills `bar` with the application, file, "项目", "视图" and help menus.
void install(QMenuBar *bar, UpdaterModel *updater);

} // namespace menuCommands

} // namespace app
