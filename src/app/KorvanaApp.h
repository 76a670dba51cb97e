#pragma once

// Start-up steps of the application, kept apart from run() so that tests
// can drive them.

#include "window/widgets/Overlays.h"

class QWidget;
namespace backend { class AuthService; }
namespace cloudsync { class ShotSync; }
namespace auth { class AuthGate; }
namespace foundation { class Settings; }

namespace app {

// Removes every settings key whose text contains "(unknown context at $".
// The file is written back only when a key was removed. Returns the count.
int clearStaleSettings(foundation::Settings &settings);

// Drops the account's caches on this machine (the tag library, the idea-inbox
// list) whenever `auth` reports a sign-out or a deleted account.
void connectAccountCaches(backend::AuthService *auth);

// Plugs the sync services into each other: a shot push pushes its project
// first, and a project pull ends with the pulled projects' shots.
void wireSyncServices(cloudsync::ShotSync &shots);

// The window's content: the sign-in gate over `auth`, showing the main
// window once signed in (the open project's shot area from `shotArea`, a
// placeholder without one).
auth::AuthGate *createAuthGate(backend::AuthService *auth, QWidget *parent,
                               window::ShotAreaFactory shotArea = {});

} // namespace app
