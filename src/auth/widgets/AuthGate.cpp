#include "auth/widgets/AuthGate.h"

#include "model/AccountStore.h"
#include "auth/widgets/AuthKit.h"
#include "auth/widgets/AuthWindow.h"
#include "auth/widgets/LoginView.h"
#include "auth/widgets/ProfileSetupView.h"
#include "auth/widgets/SetNewPasswordView.h"
#include "backend/AuthService.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace ui;
using namespace backend;
using namespace backend::client;
using namespace model;
using namespace foundation;

namespace auth {

AuthGate::AuthGate(AuthService *auth, QWidget *parent)
    : QWidget(parent), m_auth(auth), m_stack(new QStackedLayout(this))
{
    if (m_auth) {
        connect(m_auth, &AuthService::isLoadingChanged, this, &AuthGate::reevaluate);
        connect(m_auth, &AuthService::isPasswordRecoveryChanged, this, &AuthGate::reevaluate);
        connect(m_auth, &AuthService::sessionChanged, this, &AuthGate::reevaluate);
        connect(m_auth, &AuthService::justAuthenticatedChanged, this, [this] {
            if (m_screen == Screen::Workspace && m_auth->justAuthenticated())
                m_auth->setJustAuthenticated(false);
        });
    }
    Settings::instance().observe(QLatin1String(LoginView::pendingProfileSetupKey), this,
                                     [this] { reevaluate(); });
    reevaluate();
}

bool AuthGate::pendingProfileSetup() const
{
    auto &d = Settings::instance();
    if (!d.boolean(QLatin1String(LoginView::pendingProfileSetupKey)))
        return false;
    // The pending set-up belongs to the address the sign-up code went to; an
    // account signed in otherwise (by phone, say) does not get it.
    const auto email = d.stringValue(QLatin1String(LoginView::pendingProfileSetupEmailKey));
    if (!email || email->isEmpty() || !m_auth || !m_auth->session())
        return true;
    return m_auth->session()->user.email.value_or(QString()).compare(*email, Qt::CaseInsensitive) == 0;
}

bool AuthGate::isWorkspace() const
{
    return m_auth && m_auth->isSignedIn() && !m_auth->isPasswordRecovery() && !pendingProfileSetup();
}

QSize AuthGate::minimumContentSize() const
{
    return isWorkspace() ? QSize(920, 600) : QSize(880, 580);
}

void AuthGate::reevaluate()
{
    Screen next;
    if (!m_auth || m_auth->isLoading())
        next = Screen::Loading;
    else if (m_auth->isPasswordRecovery())
        next = Screen::SetNewPassword;
    else if (m_auth->isSignedIn() && pendingProfileSetup())
        next = Screen::ProfileSetup;
    else if (!m_auth->isSignedIn())
        next = Screen::Login;
    else
        next = Screen::Workspace;

    if (next == Screen::Workspace) {
        // The account's own store opens before the workspace shows.
        const QUuid user = m_auth->session()->user.id;
        if (auto error = AccountStore::instance().openFor(user)) {
            Q_EMIT storeFailed(*error);
            return;
        }
    } else if (next == Screen::Login) {
        AccountStore::instance().close();
    }

    if (m_hasScreen && next == m_screen) {
        updateWindowMode();
        return;
    }
    m_hasScreen = true;
    m_screen = next;
    QWidget *old = m_current;
    switch (next) {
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
    case Screen::SetNewPassword: m_current = new SetNewPasswordView(m_auth, this); break;
    case Screen::ProfileSetup: m_current = new ProfileSetupView(m_auth, this); break;
    case Screen::Login: m_current = new LoginView(m_auth, this); break;
    case Screen::Workspace:
        m_current = m_factory ? m_factory(m_auth, this) : new QWidget(this);
        if (m_auth->justAuthenticated())
            m_auth->setJustAuthenticated(false);
        break;
    }
    m_stack->addWidget(m_current);
    m_stack->setCurrentWidget(m_current);
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    setMinimumSize(minimumContentSize());
    updateWindowMode();
    Q_EMIT screenChanged(next);
}

void AuthGate::updateWindowMode()
{
    if (!m_probe)
        return;
    if (!m_auth || m_auth->isLoading())
        m_probe->setRequested(std::nullopt, true);
    else
        m_probe->setRequested(isWorkspace(), true);
}

void AuthGate::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_probe && window()) {
        m_probe = new AuthWindow::WindowProbe(window(), Settings::instance());
        updateWindowMode();
    }
}

void AuthGate::handleOpenUrl(const QUrl &url)
{
    if (!m_auth)
        return;
    [](QPointer<AuthService> auth, QUrl url) -> QCoro::Task<> { co_await auth->handleOpenUrl(url); }(m_auth, url);
}

AuthService *AuthGate::auth() const
{
    return m_auth;
}

} // namespace auth
