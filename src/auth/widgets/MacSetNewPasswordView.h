#pragma once

#include <QPointer>
#include <QWidget>

class AuthService;
class QLabel;
namespace authkit { class FieldBox; class PrimaryButton; class NoticeLine; class LinkButton; }

// Last step of a password recovery: the new password twice, then save (ends
// the recovery with the same session) or cancel (ends it and signs out).
class MacSetNewPasswordView : public QWidget
{
    Q_OBJECT
public:
    explicit MacSetNewPasswordView(AuthService *auth, QWidget *parent = nullptr);

    bool passwordsDiffer() const;
    bool canSave() const;
    void save();
    void cancel();

    authkit::FieldBox *passwordBox() const { return m_password; }
    authkit::FieldBox *confirmBox() const { return m_confirm; }
    authkit::PrimaryButton *saveButton() const { return m_save; }
    QString errorText() const;
    bool mismatchShown() const;

private:
    void refresh();
    void returnPressed(bool fromFirstRow);

    QPointer<AuthService> m_auth;
    authkit::FieldBox *m_password;
    authkit::FieldBox *m_confirm;
    authkit::NoticeLine *m_mismatch;
    authkit::NoticeLine *m_error;
    authkit::PrimaryButton *m_save;
    bool m_show = false;
};
