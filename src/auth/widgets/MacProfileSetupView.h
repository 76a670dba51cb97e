/*
 * Declares the form that takes a nickname, a password and its repetition for a new account, with
 * submit and sign-out as the two ways on.
 */
#pragma once

#include <QPointer>
#include <QWidget>

class AuthService;
namespace authkit { class FieldBox; class PrimaryButton; class NoticeLine; }

// First-login profile set-up of a new account: nickname and password, then
// into the application; or sign out.
class MacProfileSetupView : public QWidget
{
    Q_OBJECT
public:
    explicit MacProfileSetupView(AuthService *auth, QWidget *parent = nullptr);

    bool canSubmit() const;
    void submit();
    void signOut();

    authkit::FieldBox *nicknameBox() const { return m_nickname; }
    authkit::FieldBox *passwordBox() const { return m_password; }
    authkit::FieldBox *confirmBox() const { return m_confirm; }
    authkit::PrimaryButton *submitButton() const { return m_submit; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void refresh();

    // Becomes null by itself when the service is destroyed, so test it before use, above all after
    // an asynchronous wait.
    QPointer<AuthService> m_auth;
    // These pointers have no default value; the constructor must set them before an accessor or
    // refresh() uses them.
    authkit::FieldBox *m_nickname;
    authkit::FieldBox *m_password;
    authkit::FieldBox *m_confirm;
    authkit::NoticeLine *m_error;
    authkit::PrimaryButton *m_submit;
    bool m_show = false;
};
