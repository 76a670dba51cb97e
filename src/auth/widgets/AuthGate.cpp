/*
 * Shows one screen at a time, as chosen by the controller, and passes the wanted window mode on. A
 * screen change builds a new widget, makes it current in the stack and then discards the one
 * before, so nothing held only in a screen's widgets survives the change. The constructor fetches
 * the first screen itself after connecting the signals that bring later ones.
 */
#include "auth/widgets/AuthGate.h"

#include "auth/widgets/AuthKit.h"
#include "auth/widgets/AuthWindow.h"
#include "auth/widgets/LoginView.h"
#include "auth/widgets/ProfileSetupView.h"
#include "auth/widgets/SetNewPasswordView.h"
#include "backend/AuthService.h"
#include "foundation/Settings.h"
#include "ui/theme/Theme.h"

#include <QStackedLayout>
#include <QVBoxLayout>

using namespace backend;
using namespace foundation;
using namespace ui;

namespace auth {

AuthGate::AuthGate(AuthService *auth, QWidget *parent, model::AccountStore *accounts)
    : QWidget(parent), m_stack(new QStackedLayout(this))
{
    // Made here, not in the initialiser list: its first screen arrives at once.
    m_controller = new AuthGateController(auth, accounts, this);
    connect(m_controller, &AuthGateController::screenChanged, this, &AuthGate::showScreen);
    connect(m_controller, &AuthGateController::windowModeChanged, this, &AuthGate::updateWindowMode);
    connect(m_controller, &AuthGateController::storeFailed, this, &AuthGate::storeFailed);
    showScreen(m_controller->screen());
}

AuthService *AuthGate::auth() const
{
    return m_controller->auth();
}

QSize AuthGate::minimumContentSize() const
{
    return isWorkspace() ? QSize(920, 600) : QSize(880, 580);
}

void AuthGate::showScreen(Screen screen)
{
    QWidget *old = m_current;
    AuthService *a = auth();
    switch (screen) {
    case Screen::Loading: {
        auto *w = new QWidget(this);
        auto *v = new QVBoxLayout(w);
        auto *spinner = new auth::Spinner(32, w);
        spinner->setColor(Theme::muted());
        v->addStretch();
        v->addWidget(spinner, 0, Qt::AlignCenter);
        v->addStretch();
        m_current = w;
        break;
    }
    case Screen::SetNewPassword: m_current = new SetNewPasswordView(a, this); break;
    case Screen::ProfileSetup: m_current = new ProfileSetupView(a, this); break;
    case Screen::Login: m_current = new LoginView(a, this); break;
    case Screen::Workspace: m_current = m_factory ? m_factory(a, this) : new QWidget(this); break;
    }
    // Records that an empty widget stands in for the workspace, so that setWorkspaceFactory()
    // knows to build it again.
    m_placeholderWorkspace = screen == Screen::Workspace && !m_factory;
    m_stack->addWidget(m_current);
    m_stack->setCurrentWidget(m_current);
    if (old) {
        // The new screen is already current, so the stack is not left empty. Deletion waits for
        // the event loop because the change may come from a handler of the old screen that is
        // still running.
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    setMinimumSize(minimumContentSize());
    updateWindowMode();
    Q_EMIT screenChanged(screen);
}

void AuthGate::setWorkspaceFactory(WorkspaceFactory f)
{
    m_factory = std::move(f);
    // Signed in before the factory came (a session known at start).
    if (m_placeholderWorkspace && m_factory)
        showScreen(Screen::Workspace);
}

void AuthGate::updateWindowMode()
{
    // Before the first show there is no probe and the call does nothing; showEvent() calls it
    // again once the probe exists.
    if (m_probe)
        m_probe->setRequested(m_controller->requestedWorkspace(), true);
}

void AuthGate::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The window is looked up at show time, when this widget has its place in it. The m_probe test
    // keeps repeated hiding and showing from making a second probe.
    if (!m_probe && window()) {
        m_probe = new AuthWindow::WindowProbe(window(), Settings::instance());
        updateWindowMode();
    }
}

void AuthGate::handleOpenUrl(const QUrl &url)
{
    m_controller->handleOpenUrl(url);
}

} // namespace auth

#include "moc_AuthGate.cpp"
