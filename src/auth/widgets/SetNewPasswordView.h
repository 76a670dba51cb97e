#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
namespace backend { class AuthService; }

namespace auth {

class SetNewPasswordController;

class FieldBox;
class PrimaryButton;
class NoticeLine;
class LinkButton;

// Last step of a password recovery: the new password twice, then save (ends
// the recovery with the same session) or cancel (ends it and signs out).
class SetNewPasswordView : public QWidget
{
    Q_OBJECT
public:
    explicit SetNewPasswordView(backend::AuthService *auth, QWidget *parent = nullptr);

    SetNewPasswordController *controller() const { return m_controller; }
    bool passwordsDiffer() const;
    bool canSave() const;
    void save();
    void cancel();

    auth::FieldBox *passwordBox() const { return m_password; }
    auth::FieldBox *confirmBox() const { return m_confirm; }
    auth::PrimaryButton *saveButton() const { return m_save; }
    QString errorText() const;
    bool mismatchShown() const;

private:
    void refresh();
    void returnPressed(bool fromFirstRow);

    SetNewPasswordController *m_controller;
    auth::FieldBox *m_password;
    auth::FieldBox *m_confirm;
    auth::NoticeLine *m_mismatch;
    auth::NoticeLine *m_error;
    auth::PrimaryButton *m_save;
    bool m_show = false;
};

} // namespace auth
