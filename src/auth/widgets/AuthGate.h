#pragma once

#include "auth/AuthGateController.h"

#include <QWidget>
#include <functional>

class QStackedLayout;
namespace backend { class AuthService; }
namespace model { class AccountStore; }

namespace auth {

namespace AuthWindow { class WindowProbe; }

// Root of the window's content: shows the screen its AuthGateController
// chooses (a progress indicator, the set-new-password screen, the profile
// set-up, the login screen or the workspace) and keeps the window in the
// matching mode.
class AuthGate : public QWidget
{
    Q_OBJECT
public:
    using Screen = AuthGateController::Screen;
    using WorkspaceFactory = std::function<QWidget *(backend::AuthService *, QWidget *parent)>;

    // `accounts` defaults to model::AccountStore::instance().
    explicit AuthGate(backend::AuthService *auth, QWidget *parent = nullptr,
                      model::AccountStore *accounts = nullptr);

    AuthGateController *controller() const { return m_controller; }
    backend::AuthService *auth() const;
    Screen screen() const { return m_controller->screen(); }
    QWidget *currentScreen() const { return m_current; }
    bool isWorkspace() const { return m_controller->isWorkspace(); }
    // Pending profile set-up for the signed-in account.
    bool pendingProfileSetup() const { return m_controller->pendingProfileSetup(); }

    // Builds the signed-in workspace (the application sets it; an empty
    // widget without one).
    // A workspace already shown without one is built again with it.
    void setWorkspaceFactory(WorkspaceFactory f);

    // Routes an opened link into the account service.
    void handleOpenUrl(const QUrl &url);

    // Minimum content size for the shown screen.
    QSize minimumContentSize() const;

Q_SIGNALS:
    void screenChanged(auth::AuthGateController::Screen screen);
    // The account's store could not be opened; the application cannot go on.
    void storeFailed(const QString &message);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void showScreen(Screen screen);
    void updateWindowMode();

    AuthGateController *m_controller;
    QStackedLayout *m_stack;
    QWidget *m_current = nullptr;
    WorkspaceFactory m_factory;
    bool m_placeholderWorkspace = false;
    AuthWindow::WindowProbe *m_probe = nullptr;
};

} // namespace auth
