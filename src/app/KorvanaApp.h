#pragma once

// Start-up steps of the application, kept apart from run() so that tests
// can drive them.

#include "window/widgets/Overlays.h"

class QString;
class QWidget;
namespace backend { class AuthService; }
namespace cloudsync { class ShotSync; }
namespace auth { class AuthGate; }
namespace foundation { class Settings; }
namespace model { class AccountStore; }

class QMessageBox;

namespace app {

// The application's names: the internal one ("Korvana": its folders,
// settings and desktop file keep it) and the one people read on every
// window, dialog and in the window list (foundation::productName()).
void nameApplication();

// The message box that says the local data could not be opened (`reason`
// as plain text); not shown yet.
QMessageBox *storeFailureBox(const QString &reason, QWidget *parent = nullptr);

// Removes every settings key whose text contains "(unknown context at $".
// The file is written back only when a key was removed. Returns the count.
int clearStaleSettings(foundation::Settings &settings);

// Drops the account's caches on this machine (the tag library, the idea-inbox
// list) whenever `auth` reports a sign-out or a deleted account.
void connectAccountCaches(backend::AuthService *auth);

// The process follows the interface language: the default locale (dates,
// numbers) and Qt's own texts (standard buttons, file and colour choosers)
// in that language, now and after every change of it.
void followInterfaceLanguage();
// Loads Qt's own translations for a language code ("zh-Hans", "zh-Hant",
// "en"); false when none is installed (English needs none).
bool loadQtTranslations(const QString &code);

// Plugs the sync services into each other: a shot push pushes its project
// first, and a project pull ends with the pulled projects' shots.
void wireSyncServices(cloudsync::ShotSync &shots);

// The window's content: the sign-in gate over `auth`, showing the main
// window once signed in (the open project's shot area from `shotArea`, a
// placeholder without one). `accounts` defaults to the process's account
// stores.
auth::AuthGate *createAuthGate(backend::AuthService *auth, QWidget *parent,
                               window::ShotAreaFactory shotArea = {}, model::AccountStore *accounts = nullptr);

} // namespace app
