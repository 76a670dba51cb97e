#pragma once

class AuthService;
class MacAuthGate;
class QWidget;
class UserDefaults;

namespace korvanaApp {

// Removes every user-defaults key whose text contains "(unknown context at $".
// The file is written back only when a key was removed. Returns the count.
int clearStaleDefaults(UserDefaults &defaults);

// Drops the account's caches on this machine (the tag library, the idea-inbox
// list) whenever `auth` reports a sign-out or a deleted account.
void connectAccountCaches(AuthService *auth);

// The window's content: the sign-in gate over `auth`, showing the workspace
// once signed in.
MacAuthGate *createAuthGate(AuthService *auth, QWidget *parent);

} // namespace korvanaApp
