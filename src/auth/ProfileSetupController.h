#pragma once

// First-login profile set-up of a new account, without widgets: a nickname
// and a password typed twice, then into the application; or sign out.

#include <QObject>
#include <QPointer>
#include <QString>

namespace backend { class AuthService; }

namespace auth {

class ProfileSetupController : public QObject
{
    Q_OBJECT
public:
    explicit ProfileSetupController(backend::AuthService *auth, QObject *parent = nullptr);

    QString nickname() const { return m_nickname; }
    void setNickname(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &text);

    bool isWorking() const;
    QString errorText() const;
    // A nickname that is not blank, a password of at least six characters
    // (user-perceived) and the same password again (compared in normal form C).
    bool canSubmit() const;

    // Saves the profile; on success the set-up is no longer owed and the
    // account counts as just signed in.
    void submit();
    // Drops the owed set-up and signs out.
    void signOut();

Q_SIGNALS:
    void changed();

private:
    QPointer<backend::AuthService> m_auth;
    QString m_nickname;
    QString m_password;
    QString m_confirmation;
};

} // namespace auth
