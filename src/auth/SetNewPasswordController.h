#pragma once

// Last step of a password recovery, without widgets: the new password twice,
// then save (ends the recovery with the same session) or cancel (ends it and
// signs out).

#include <QObject>
#include <QPointer>
#include <QString>

namespace backend { class AuthService; }

namespace auth {

class SetNewPasswordController : public QObject
{
    Q_OBJECT
public:
    explicit SetNewPasswordController(backend::AuthService *auth, QObject *parent = nullptr);

    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &text);

    bool isWorking() const;
    QString errorText() const;
    // A confirmation is typed and differs from the password.
    bool passwordsDiffer() const;
    // "两次输入的密码不一致。" while they differ, else empty.
    QString mismatchText() const;
    // At least six characters (user-perceived), typed twice alike, nothing running.
    bool canSave() const;

    void save();
    void cancel();

Q_SIGNALS:
    void changed();

private:
    QPointer<backend::AuthService> m_auth;
    QString m_password;
    QString m_confirmation;
};

} // namespace auth
