#pragma once

// Which screen the window shows, from the account service's state: a
// progress indicator while the first session event is outstanding, the
// set-new-password screen during a password recovery, the profile set-up of
// a new account, the login screen, or the workspace. Before the workspace
// shows, the account's own local store is opened (and closed again at the
// login screen); when it cannot be opened the screen stays and storeFailed()
// tells the application, which cannot go on.

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <optional>

class QUrl;
namespace backend { class AuthService; }
namespace model { class AccountStore; }

namespace auth {

class AuthGateController : public QObject
{
    Q_OBJECT
public:
    enum class Screen { Loading, SetNewPassword, ProfileSetup, Login, Workspace };
    Q_ENUM(Screen)

    // `accounts` defaults to model::AccountStore::instance().
    explicit AuthGateController(backend::AuthService *auth, model::AccountStore *accounts = nullptr,
                                QObject *parent = nullptr);

    backend::AuthService *auth() const;
    model::AccountStore *accounts() const { return m_accounts; }
    Screen screen() const { return m_screen; }
    // Signed in, not recovering a password and no set-up owed.
    bool isWorkspace() const;
    // A profile set-up is owed by the signed-in account.
    bool pendingProfileSetup() const;
    // The window mode to show: none while loading, else whether it is the workspace.
    std::optional<bool> requestedWorkspace() const;

    // Routes an opened link into the account service.
    void handleOpenUrl(const QUrl &url);
    // Works out the screen again (the state is followed by itself).
    void reevaluate();

Q_SIGNALS:
    void screenChanged(auth::AuthGateController::Screen screen);
    // The requested window mode may have changed (also without a new screen).
    void windowModeChanged();
    // The account's store could not be opened.
    void storeFailed(const QString &message);

private:
    QPointer<backend::AuthService> m_auth;
    model::AccountStore *m_accounts;
    // An account deleted here whose store goes at the sign-out that follows.
    std::optional<QUuid> m_deletedAccount;
    Screen m_screen = Screen::Loading;
    bool m_hasScreen = false;
};

} // namespace auth
