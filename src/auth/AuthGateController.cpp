#include "auth/AuthGateController.h"

#include "auth/PendingProfileSetup.h"
#include "backend/AuthService.h"
#include "foundation/Settings.h"
#include "model/AccountStore.h"

#include <QUrl>
#include <utility>

#include <qcoro/qcorotask.h>

using namespace backend;
using namespace foundation;
using namespace model;

namespace auth {

AuthGateController::AuthGateController(AuthService *auth, AccountStore *accounts, QObject *parent)
    : QObject(parent), m_auth(auth), m_accounts(accounts ? accounts : &AccountStore::instance())
{
    if (m_auth) {
        connect(m_auth, &AuthService::isLoadingChanged, this, &AuthGateController::reevaluate);
        connect(m_auth, &AuthService::isPasswordRecoveryChanged, this, &AuthGateController::reevaluate);
        connect(m_auth, &AuthService::sessionChanged, this, &AuthGateController::reevaluate);
        // The store of a deleted account goes once the sign-out closed it.
        connect(m_auth, &AuthService::accountDeleted, this, [this](const QUuid &id) { m_deletedAccount = id; });
        connect(m_auth, &AuthService::justAuthenticatedChanged, this, [this] {
            if (m_screen == Screen::Workspace && m_auth->justAuthenticated())
                m_auth->setJustAuthenticated(false);
        });
    }
    Settings::instance().observe(QLatin1String(pendingProfileSetup::key), this, [this] { reevaluate(); });
    Settings::instance().observe(QLatin1String(pendingProfileSetup::emailKey), this, [this] { reevaluate(); });
    reevaluate();
}

AuthService *AuthGateController::auth() const
{
    return m_auth;
}

bool AuthGateController::pendingProfileSetup() const
{
    const bool hasSession = m_auth && m_auth->session();
    return pendingProfileSetup::isPendingFor(hasSession ? m_auth->session()->user.email : std::nullopt, hasSession);
}

bool AuthGateController::isWorkspace() const
{
    return m_auth && m_auth->isSignedIn() && !m_auth->isPasswordRecovery() && !pendingProfileSetup();
}

std::optional<bool> AuthGateController::requestedWorkspace() const
{
    if (!m_auth || m_auth->isLoading())
        return std::nullopt;
    return isWorkspace();
}

void AuthGateController::reevaluate()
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
        if (auto error = m_accounts->openFor(m_auth->session()->user.id)) {
            Q_EMIT storeFailed(*error);
            return;
        }
    } else if (next == Screen::Login) {
        m_accounts->close();
        if (const std::optional<QUuid> deleted = std::exchange(m_deletedAccount, std::nullopt))
            m_accounts->removeAccount(*deleted);
    } else if (const std::optional<QUuid> open = m_accounts->account();
               m_auth && open && (!m_auth->session() || m_auth->session()->user.id != *open)) {
        // Another account's session while a screen before the workspace
        // shows (the reset link of another account opened while signed in):
        // the store of the account that left is not kept open behind it.
        m_accounts->close();
    }

    if (m_hasScreen && next == m_screen) {
        Q_EMIT windowModeChanged();
        return;
    }
    m_hasScreen = true;
    m_screen = next;
    // A new screen starts without the failure text of the last one (a
    // password change that failed in the settings is no news to the login
    // screen after the sign-out).
    if (m_auth && m_auth->error())
        m_auth->clearError();
    Q_EMIT screenChanged(next);
    // The workspace is up: the sign-in that led to it has been seen.
    if (next == Screen::Workspace && m_auth && m_auth->justAuthenticated())
        m_auth->setJustAuthenticated(false);
    Q_EMIT windowModeChanged();
}

void AuthGateController::handleOpenUrl(const QUrl &url)
{
    if (!m_auth)
        return;
    [](QPointer<AuthService> auth, QUrl url) -> QCoro::Task<> { co_await auth->handleOpenUrl(url); }(m_auth, url);
}

} // namespace auth

#include "moc_AuthGateController.cpp"
