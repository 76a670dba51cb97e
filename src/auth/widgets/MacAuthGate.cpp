/*
 * Decides which sign-in screen, or the workspace, fills the window, and swaps the widget when the
 * answer changes. Loading, recovery, session and pending set-up changes lead to reevaluate(),
 * which derives the screen afresh from the current state, so the order in which the signals arrive
 * does not matter. It opens or closes the account store before the swap and then tells the window
 * probe which mode is wanted. The probe exists from the first show onwards; until then mode
 * updates do nothing.
 */
#include "auth/widgets/MacAuthGate.h"

#include "model/AccountStore.h"
#include "auth/widgets/AuthKit.h"
#include "auth/widgets/MacAuthWindow.h"
#include "auth/widgets/MacLoginView.h"
#include "auth/widgets/MacProfileSetupView.h"
#include "auth/widgets/MacSetNewPasswordView.h"
#include "backend/AuthService.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "ui/theme/MacTheme.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

MacAuthGate::MacAuthGate(AuthService *auth, QWidget *parent)
    : QWidget(parent), m_auth(auth), m_stack(new QStackedLayout(this))
{
    if (m_auth) {
        connect(m_auth, &AuthService::isLoadingChanged, this, &MacAuthGate::reevaluate);
        connect(m_auth, &AuthService::isPasswordRecoveryChanged, this, &MacAuthGate::reevaluate);
        connect(m_auth, &AuthService::sessionChanged, this, &MacAuthGate::reevaluate);
        // A sign-in that completes while the workspace is already up needs no screen change, so
        // the flag is cleared here. The test for true ends the matter if clearing it emits the
        // signal again.
        connect(m_auth, &AuthService::justAuthenticatedChanged, this, [this] {
            if (m_screen == Screen::Workspace && m_auth->justAuthenticated())
                m_auth->setJustAuthenticated(false);
        });
    }
    UserDefaults::standard().observe(QLatin1String(MacLoginView::pendingProfileSetupKey), this,
                                     [this] { reevaluate(); });
    // Picks the first screen at once; the connections above report only later changes.
    reevaluate();
}

bool MacAuthGate::pendingProfileSetup() const
{
    auto &d = UserDefaults::standard();
    if (!d.boolean(QLatin1String(MacLoginView::pendingProfileSetupKey)))
        return false;
    // The pending set-up belongs to the address the sign-up code went to; an
    // account signed in otherwise (by phone, say) does not get it.
    const auto email = d.stringValue(QLatin1String(MacLoginView::pendingProfileSetupEmailKey));
    // With no stored address or no session there is nothing to compare, so the stored flag alone
    // decides and the set-up counts as pending.
    if (!email || email->isEmpty() || !m_auth || !m_auth->session())
        return true;
    // Letter case is ignored. An account without an address compares as an empty string, which
    // cannot equal the non-empty stored one, so it gets no set-up.
    return m_auth->session()->user.email.value_or(QString()).compare(*email, Qt::CaseInsensitive) == 0;
}

bool MacAuthGate::isWorkspace() const
{
    return m_auth && m_auth->isSignedIn() && !m_auth->isPasswordRecovery() && !pendingProfileSetup();
}

QSize MacAuthGate::minimumContentSize() const
{
    return isWorkspace() ? QSize(920, 600) : QSize(880, 580);
}

void MacAuthGate::reevaluate()
{
    // The order of the tests is the priority: a recovery comes before the signed-in tests, so a
    // session that exists during recovery leads to the new password and not to the workspace.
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
        // Runs on each evaluation that ends at the workspace, even if it is already showing. On
        // failure the method returns before m_screen changes, so the old screen stays and the next
        // evaluation tries again.
        if (auto error = AccountStore::shared().openFor(user)) {
            Q_EMIT storeFailed(*error);
            return;
        }
    } else if (next == Screen::Login) {
        AccountStore::shared().close();
    }

    // The same screen keeps its widget, and with it whatever the user has typed; just the window
    // mode is brought up to date.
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
        auto *spinner = new authkit::Spinner(32, w);
        spinner->setColor(MacTheme::muted());
        v->addStretch();
        v->addWidget(spinner, 0, Qt::AlignCenter);
        v->addStretch();
        m_current = w;
        break;
    }
    case Screen::SetNewPassword: m_current = new MacSetNewPasswordView(m_auth, this); break;
    case Screen::ProfileSetup: m_current = new MacProfileSetupView(m_auth, this); break;
    case Screen::Login: m_current = new MacLoginView(m_auth, this); break;
    case Screen::Workspace:
        // Without a factory an empty widget stands in, so m_current is valid in every case.
        m_current = m_factory ? m_factory(m_auth, this) : new QWidget(this);
        if (m_auth->justAuthenticated())
            m_auth->setJustAuthenticated(false);
        break;
    }
    m_stack->addWidget(m_current);
    m_stack->setCurrentWidget(m_current);
    // The new widget is current before the old one leaves, so the stack is never empty. Deletion
    // waits for the event loop because a signal from the old screen may still be on the call
    // stack.
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    setMinimumSize(minimumContentSize());
    updateWindowMode();
    Q_EMIT screenChanged(next);
}

void MacAuthGate::updateWindowMode()
{
    if (!m_probe)
        return;
    // Loading is tested first because isWorkspace() does not look at it; an empty request means
    // the mode is not yet known.
    if (!m_auth || m_auth->isLoading())
        m_probe->setRequested(std::nullopt, true);
    else
        m_probe->setRequested(isWorkspace(), true);
}

void MacAuthGate::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Made at the first show, when the gate sits in its top-level window, and then kept. The
    // update that follows passes on the mode chosen before the probe existed.
    if (!m_probe && window()) {
        m_probe = new MacAuthWindow::WindowProbe(window(), UserDefaults::standard());
        updateWindowMode();
    }
}

void MacAuthGate::handleOpenURL(const QUrl &url)
{
    if (!m_auth)
        return;
    // The lambda captures nothing and takes both values as parameters. They are copied into the
    // coroutine frame and so outlast the temporary lambda and the caller's reference to the URL.
    [](QPointer<AuthService> auth, QUrl url) -> QCoro::Task<> { co_await auth->handleOpenURL(url); }(m_auth, url);
}

AuthService *MacAuthGate::auth() const
{
    return m_auth;
}
