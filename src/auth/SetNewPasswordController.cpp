#include "auth/SetNewPasswordController.h"

#include "auth/AuthTexts.h"
#include "backend/AuthService.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <qcoro/qcorotask.h>

using namespace backend;
using namespace foundation;

namespace auth {

SetNewPasswordController::SetNewPasswordController(AuthService *auth, QObject *parent)
    : QObject(parent), m_auth(auth)
{
    if (m_auth) {
        connect(m_auth, &AuthService::isWorkingChanged, this, &SetNewPasswordController::changed);
        connect(m_auth, &AuthService::errorChanged, this, &SetNewPasswordController::changed);
    }
}

void SetNewPasswordController::setPassword(const QString &text)
{
    if (text == m_password)
        return;
    m_password = text;
    Q_EMIT changed();
}

void SetNewPasswordController::setConfirmation(const QString &text)
{
    if (text == m_confirmation)
        return;
    m_confirmation = text;
    Q_EMIT changed();
}

bool SetNewPasswordController::isWorking() const
{
    return m_auth && m_auth->isWorking();
}

QString SetNewPasswordController::errorText() const
{
    return m_auth && m_auth->error() ? auth::errorText(*m_auth->error()) : QString();
}

bool SetNewPasswordController::passwordsDiffer() const
{
    return !m_confirmation.isEmpty() && m_confirmation != m_password;
}

QString SetNewPasswordController::mismatchText() const
{
    return passwordsDiffer() ? L("两次输入的密码不一致。") : QString();
}

bool SetNewPasswordController::canSave() const
{
    return text::graphemeCount(m_password) >= 6 && m_confirmation == m_password && !isWorking();
}

void SetNewPasswordController::save()
{
    if (!canSave() || !m_auth)
        return;
    [](QPointer<AuthService> auth, QString password) -> QCoro::Task<> {
        co_await auth->setNewPassword(password);
    }(m_auth, m_password);
}

void SetNewPasswordController::cancel()
{
    if (!m_auth)
        return;
    // Signed out first: ending the recovery while its session still stands
    // would show the main window with that session (and start syncing with
    // it) until the session is gone. The sign-out returns once it has ended
    // here (the backend is told afterwards).
    [](QPointer<AuthService> auth) -> QCoro::Task<> {
        co_await auth->signOut();
        if (auth)
            auth->setPasswordRecovery(false);
    }(m_auth);
}

} // namespace auth

#include "moc_SetNewPasswordController.cpp"
