/*
 * Declares the view side of the profile set-up: accessors for the input boxes and the button, and
 * actions that its controller carries out.
 */
#pragma once

#include <QPointer>
#include <QWidget>
namespace backend { class AuthService; }

namespace auth {

class ProfileSetupController;

class FieldBox;
class PrimaryButton;
class NoticeLine;

// First-login profile set-up of a new account: nickname and password, then
// into the application; or sign out. Shows a ProfileSetupController.
class ProfileSetupView : public QWidget
{
    Q_OBJECT
public:
    explicit ProfileSetupView(backend::AuthService *auth, QWidget *parent = nullptr);

    // The controller is a child object of the view and is deleted with it, so do not keep this
    // pointer longer than the view.
    ProfileSetupController *controller() const { return m_controller; }
    bool canSubmit() const;
    void submit();
    void signOut();

    auth::FieldBox *nicknameBox() const { return m_nickname; }
    auth::FieldBox *passwordBox() const { return m_password; }
    auth::FieldBox *confirmBox() const { return m_confirm; }
    auth::PrimaryButton *submitButton() const { return m_submit; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void refresh();

    ProfileSetupController *m_controller;
    auth::FieldBox *m_nickname;
    auth::FieldBox *m_password;
    auth::FieldBox *m_confirm;
    auth::NoticeLine *m_error;
    auth::PrimaryButton *m_submit;
    // Applies to both password boxes at once; starting at false leaves them masked.
    bool m_show = false;
};

} // namespace auth
