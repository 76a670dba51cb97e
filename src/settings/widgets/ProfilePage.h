#pragma once

// The settings' profile page: the avatar row (remove, change, the disc that
// takes a click or a dropped picture) and the nickname row (field and
// save), then the "登录方式" group, whose buttons open the e-mail and the
// phone identity sheets over the window. The crop sheet opens over the
// window while a picked picture waits. Rules: settings::ProfileController
// and settings/IdentitySettings.h.

#include "settings/ProfileSettings.h"

#include <QPointer>
#include <QWidget>

namespace backend { class AuthService; }
namespace ui { class Sheet; class SettingsButton; class TextField; }

namespace settings {

class SignInMethodsGroup;

class ProfilePage : public QWidget
{
    Q_OBJECT
public:
    ProfilePage(const QString &name, const QImage &avatar, std::function<void()> onProfileChanged,
                std::function<void(std::function<QString()>)> toast, ProfileServices services = {},
                backend::AuthService *auth = nullptr, QWidget *parent = nullptr);
    // Over a controller that outlives the page (the settings view keeps the
    // nickname being edited, the picture and the running requests while
    // other pages show).
    ProfilePage(ProfileController *controller, std::function<void(std::function<QString()>)> toast,
                backend::AuthService *auth = nullptr, QWidget *parent = nullptr);

    ProfileController *controller() const { return m_controller; }
    QWidget *avatarDisc() const { return m_disc; }
    ui::TextField *nameField() const { return m_name; }
    ui::SettingsButton *saveButton() const { return m_save; }
    ui::SettingsButton *changeButton() const { return m_change; }
    ui::SettingsButton *removeButton() const { return m_remove; }
    ui::Sheet *cropSheet() const { return m_crop; }
    SignInMethodsGroup *signInMethods() const { return m_methods; }
    ui::Sheet *emailIdentitySheet() const { return m_emailSheet; }
    ui::Sheet *phoneIdentitySheet() const { return m_phoneSheet; }

    // The open panel, then the crop sheet.
    void pickAvatar();
    // The identity rows' buttons: the account service's last failure text
    // goes, then the sheet comes up.
    void openEmailIdentity();
    void openPhoneIdentity();

private:
    void build();
    void refresh();

    ProfileController *m_controller;
    QWidget *m_disc = nullptr;
    ui::TextField *m_name = nullptr;
    ui::SettingsButton *m_save = nullptr;
    ui::SettingsButton *m_change = nullptr;
    ui::SettingsButton *m_remove = nullptr;
    ui::Sheet *m_crop = nullptr;
    QPointer<backend::AuthService> m_auth;
    std::function<void(std::function<QString()>)> m_toast;
    SignInMethodsGroup *m_methods = nullptr;
    ui::Sheet *m_emailSheet = nullptr;
    ui::Sheet *m_phoneSheet = nullptr;
};

} // namespace settings
