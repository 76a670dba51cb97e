#pragma once

// The two cards of the settings' account and security page.
//
// ChangePasswordController: current, new and repeated password; the new one
// needs 6 user-perceived characters and the repeat must equal it exactly.
// A success empties the three fields and reports "密码已更新"; a failure
// keeps them and reports the account service's text ("密码更新失败" when it
// has none).
//
// DeleteAccountController: "注销账号" only asks for confirmation; the
// confirmed deletion runs AuthService::deleteAccount() (which ends the
// session, so the sign-in screen takes the window back) and then onDeleted;
// a failure reports the account service's text ("注销失败" when it has none).
//
// A request that ends after its card is gone touches nothing of it.
//
// Reports go out as wordings (functions that word them in the language of
// the moment), so that a toast showing one follows a change of language.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend { class AuthService; }

namespace settings {

class ChangePasswordController : public QObject
{
    Q_OBJECT
public:
    static constexpr int minLength = 6;

    ChangePasswordController(backend::AuthService *auth, std::function<void(std::function<QString()>)> onResult,
                             QObject *parent = nullptr);

    const QString &current() const { return m_current; }
    const QString &next() const { return m_next; }
    const QString &confirm() const { return m_confirm; }
    void setCurrent(const QString &v);
    void setNext(const QString &v);
    void setConfirm(const QString &v);
    bool isBusy() const { return m_busy; }

    bool canSubmit() const;
    std::optional<QString> hint() const;
    QCoro::Task<> submit();

Q_SIGNALS:
    void changed();

private:
    backend::AuthService *m_auth;
    std::function<void(std::function<QString()>)> m_onResult;
    QString m_current;
    QString m_next;
    QString m_confirm;
    bool m_busy = false;
};

class DeleteAccountController : public QObject
{
    Q_OBJECT
public:
    DeleteAccountController(backend::AuthService *auth, std::function<void()> onDeleted,
                            std::function<void(std::function<QString()>)> onResult, QObject *parent = nullptr);

    bool isConfirming() const { return m_confirming; }
    void setConfirming(bool on);
    bool isBusy() const { return m_busy; }
    QCoro::Task<> performDeletion();

Q_SIGNALS:
    void changed();

private:
    backend::AuthService *m_auth;
    std::function<void()> m_onDeleted;
    std::function<void(std::function<QString()>)> m_onResult;
    bool m_confirming = false;
    bool m_busy = false;
};

// The account service's text of its last failure, or `fallback`, worded
// each time it is called.
std::function<QString()> accountFailureWording(const backend::AuthService *auth, std::function<QString()> fallback);

} // namespace settings
