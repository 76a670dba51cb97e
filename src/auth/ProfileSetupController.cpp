#include "auth/ProfileSetupController.h"

#include "auth/PendingProfileSetup.h"
#include "auth/AuthTexts.h"
#include "backend/AuthService.h"
#include "foundation/Text.h"

#include <qcoro/qcorotask.h>

using namespace backend;
using namespace foundation;

namespace auth {

ProfileSetupController::ProfileSetupController(AuthService *auth, QObject *parent)
    : QObject(parent), m_auth(auth)
{
    if (m_auth) {
        connect(m_auth, &AuthService::isWorkingChanged, this, &ProfileSetupController::changed);
        connect(m_auth, &AuthService::errorChanged, this, &ProfileSetupController::changed);
    }
}

void ProfileSetupController::setNickname(const QString &text)
{
    if (text == m_nickname)
        return;
    m_nickname = text;
    Q_EMIT changed();
}

void ProfileSetupController::setPassword(const QString &text)
{
    if (text == m_password)
        return;
    m_password = text;
    Q_EMIT changed();
}

void ProfileSetupController::setConfirmation(const QString &text)
{
    if (text == m_confirmation)
        return;
    m_confirmation = text;
    Q_EMIT changed();
}

bool ProfileSetupController::isWorking() const
{
    return m_auth && m_auth->isWorking();
}

QString ProfileSetupController::errorText() const
{
    return m_auth && m_auth->error() ? auth::errorText(*m_auth->error()) : QString();
}

bool ProfileSetupController::canSubmit() const
{
    if (isWorking())
        return false;
    if (text::trimWhitespace(m_nickname).isEmpty())
        return false;
    if (text::graphemeCount(m_password) < 6)
        return false;
    return text::nfc(m_confirmation) == text::nfc(m_password);
}

void ProfileSetupController::submit()
{
    if (!canSubmit() || !m_auth)
        return;
    // The account that is set up.
    const std::optional<QUuid> userId =
        m_auth->session() ? std::optional<QUuid>(m_auth->session()->user.id) : std::nullopt;
    [](QPointer<AuthService> auth, QString name, QString password, std::optional<QUuid> userId) -> QCoro::Task<> {
        const bool ok = co_await auth->completeProfile(name, password);
        if (!ok || !auth)
            co_return;
        // Signing out meanwhile: the sign-out drops the pending set-up once
        // the session is gone; dropped now, the account's main window would
        // show (and start syncing) until then. Signed out already: the
        // pending set-up of now, if any, is the next account's.
        if (auth->isSigningOut() || !userId || !auth->session() || auth->session()->user.id != *userId)
            co_return;
        pendingProfileSetup::clear();
        auth->setJustAuthenticated(true);
    }(m_auth, m_nickname, m_password, userId);
}

void ProfileSetupController::signOut()
{
    if (!m_auth) {
        pendingProfileSetup::clear();
        return;
    }
    // Signed out first: without the pending set-up the account's session
    // would show the main window until the session is gone. The sign-out
    // returns once it has ended here (the backend is told afterwards).
    [](QPointer<AuthService> auth) -> QCoro::Task<> {
        co_await auth->signOut();
        pendingProfileSetup::clear();
    }(m_auth);
}

} // namespace auth

#include "moc_ProfileSetupController.cpp"
