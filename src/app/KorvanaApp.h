#pragma once

// Start-up steps of the application, kept apart from run() so that tests
// can drive them.

class QWidget;
namespace backend { class AuthService; }
namespace auth { class AuthGate; }
namespace foundation { class Settings; }

namespace app {

// Removes every settings key whose text contains "(unknown context at $".
// The file is written back only when a key was removed. Returns the count.
int clearStaleSettings(foundation::Settings &settings);

// Drops the account's caches on this machine (the tag library, the idea-inbox
// list) whenever `auth` reports a sign-out or a deleted account.
void connectAccountCaches(backend::AuthService *auth);

// The window's content: the sign-in gate over `auth`, showing the workspace
// once signed in.
auth::AuthGate *createAuthGate(backend::AuthService *auth, QWidget *parent);

} // namespace app
