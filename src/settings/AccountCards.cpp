/*
 * Runs the two account requests as coroutines that can outlive their controller. Each copies its
 * callbacks and takes guarded pointers before it suspends, then touches its own members only if
 * the controller still exists, while the result is passed on either way. Messages travel as
 * functions, so they can be worded again later.
 */
#include "settings/AccountCards.h"

#include "auth/AuthTexts.h"
#include "backend/AuthService.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <QPointer>

using foundation::L;

namespace settings {

std::function<QString()> accountFailureWording(const backend::AuthService *auth, std::function<QString()> fallback)
{
    // The error is copied now, not when the wording runs: the returned function keeps describing
    // this failure and does not need the service to be alive.
    const std::optional<backend::AuthError> error = auth ? auth->error() : std::nullopt;
    return [error, fallback = std::move(fallback)] {
        if (error) {
            const QString text = auth::errorText(*error);
            // An error without a text of its own falls through to the fallback.
            if (!text.isEmpty())
                return text;
        }
        return fallback();
    };
}

// ---------------------------------------------------------------- password

ChangePasswordController::ChangePasswordController(backend::AuthService *auth,
                                                   std::function<void(std::function<QString()>)> onResult,
                                                   QObject *parent)
    : QObject(parent), m_auth(auth), m_onResult(std::move(onResult))
{
}

void ChangePasswordController::setCurrent(const QString &v)
{
    if (m_current == v)
        return;
    m_current = v;
    Q_EMIT changed();
}

void ChangePasswordController::setNext(const QString &v)
{
    if (m_next == v)
        return;
    m_next = v;
    Q_EMIT changed();
}

void ChangePasswordController::setConfirm(const QString &v)
{
    if (m_confirm == v)
        return;
    m_confirm = v;
    Q_EMIT changed();
}

bool ChangePasswordController::canSubmit() const
{
    // Length is counted in graphemes, so an emoji made of several code units counts as one
    // character. The busy check is what makes submit() ignore a second call while a request runs.
    return !m_current.isEmpty() && foundation::text::graphemeCount(m_next) >= minLength && m_confirm == m_next
           && !m_busy;
}

std::optional<QString> ChangePasswordController::hint() const
{
    // Length comes before the repeat: "abcde" (5) gives the length hint whatever was repeated,
    // while "abcdef" repeated as "abcde" gives the mismatch. Empty fields give no hint.
    if (!m_next.isEmpty() && foundation::text::graphemeCount(m_next) < minLength)
        return L("新密码至少 6 位");
    if (!m_confirm.isEmpty() && m_confirm != m_next)
        return L("两次输入不一致");
    return std::nullopt;
}

QCoro::Task<> ChangePasswordController::submit()
{
    if (!canSubmit() || !m_auth)
        co_return;
    QPointer<ChangePasswordController> self(this);
    QPointer<backend::AuthService> auth(m_auth);
    // The outcome is told even when the card went away meanwhile (another
    // page of the settings is showing).
    const auto onResult = m_onResult;
    m_busy = true;
    Q_EMIT changed();
    const bool ok = co_await m_auth->changePassword(m_current, m_next);
    const std::function<QString()> outcome =
        ok ? std::function<QString()>([] { return L("密码已更新"); })
           : accountFailureWording(auth, [] { return L("密码更新失败"); });
    // No signal here; the changed() at the end announces the emptied fields together with the end
    // of the busy state.
    if (self && ok) {
        m_current.clear();
        m_next.clear();
        m_confirm.clear();
    }
    if (onResult)
        onResult(outcome);
    // Asked again after the callback, which may itself have destroyed the controller.
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

// ---------------------------------------------------------------- deletion

DeleteAccountController::DeleteAccountController(backend::AuthService *auth, std::function<void()> onDeleted,
                                                 std::function<void(std::function<QString()>)> onResult,
                                                 QObject *parent)
    : QObject(parent), m_auth(auth), m_onDeleted(std::move(onDeleted)), m_onResult(std::move(onResult))
{
}

void DeleteAccountController::setConfirming(bool on)
{
    if (m_confirming == on)
        return;
    m_confirming = on;
    Q_EMIT changed();
}

QCoro::Task<> DeleteAccountController::performDeletion()
{
    // Does not look at m_confirming, so asking first is up to the caller.
    if (m_busy || !m_auth)
        co_return;
    QPointer<DeleteAccountController> self(this);
    QPointer<backend::AuthService> auth(m_auth);
    // Told even when the card went away meanwhile.
    const auto onDeleted = m_onDeleted;
    const auto onResult = m_onResult;
    m_busy = true;
    Q_EMIT changed();
    const bool ok = co_await m_auth->deleteAccount();
    if (self) {
        m_busy = false;
        Q_EMIT changed();
    }
    // A success goes to onDeleted alone; onResult hears only of failures.
    if (ok) {
        if (onDeleted)
            onDeleted();
    } else if (onResult) {
        onResult(accountFailureWording(auth, [] { return L("注销失败"); }));
    }
}

} // namespace settings

#include "moc_AccountCards.cpp"
