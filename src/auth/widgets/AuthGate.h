#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedLayout;
namespace backend { class AuthService; }
namespace foundation { class Settings; }

namespace auth {

namespace AuthWindow { class WindowProbe; }

// Root of the window's content. Owns the window's account service and shows,
// from its state: a progress indicator while the first session event is
// outstanding, the set-new-password screen during a password recovery, the
// profile set-up of a new account, the login screen, or the workspace. Before
// the workspace shows, the account's own local store is opened.
class AuthGate : public QWidget
{
    Q_OBJECT
public:
    enum class Screen { Loading, SetNewPassword, ProfileSetup, Login, Workspace };
    using WorkspaceFactory = std::function<QWidget *(backend::AuthService *, QWidget *parent)>;

    explicit AuthGate(backend::AuthService *auth, QWidget *parent = nullptr);

    backend::AuthService *auth() const;
    Screen screen() const { return m_screen; }
    QWidget *currentScreen() const { return m_current; }
    bool isWorkspace() const;
    // Pending profile set-up for the signed-in account.
    bool pendingProfileSetup() const;

    // Builds the signed-in workspace (the application sets it; an empty
    // widget without one).
    void setWorkspaceFactory(WorkspaceFactory f) { m_factory = std::move(f); }

    // Routes an opened link into the account service.
    void handleOpenUrl(const QUrl &url);

    // Minimum content size for the shown screen.
    QSize minimumContentSize() const;

Q_SIGNALS:
    void screenChanged(AuthGate::Screen screen);
    // The account's store could not be opened; the application cannot go on.
    void storeFailed(const QString &message);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void reevaluate();
    void updateWindowMode();

    QPointer<backend::AuthService> m_auth;
    QStackedLayout *m_stack;
    Screen m_screen = Screen::Loading;
    bool m_hasScreen = false;
    QWidget *m_current = nullptr;
    WorkspaceFactory m_factory;
    AuthWindow::WindowProbe *m_probe = nullptr;
};

} // namespace auth
