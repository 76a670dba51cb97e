#pragma once

// The settings' profile page: the avatar row (remove, change, the disc that
// takes a click or a dropped picture) and the nickname row (field and
// save). The crop sheet opens over the window while a picked picture waits.
// Rules: settings::ProfileController.

#include "settings/ProfileSettings.h"

#include <QWidget>

namespace ui { class Sheet; class SettingsButton; class TextField; }

namespace settings {

class ProfilePage : public QWidget
{
    Q_OBJECT
public:
    ProfilePage(const QString &name, const QImage &avatar, std::function<void()> onProfileChanged,
                std::function<void(const QString &)> toast, ProfileServices services = {}, QWidget *parent = nullptr);

    ProfileController *controller() const { return m_controller; }
    QWidget *avatarDisc() const { return m_disc; }
    ui::TextField *nameField() const { return m_name; }
    ui::SettingsButton *saveButton() const { return m_save; }
    ui::SettingsButton *changeButton() const { return m_change; }
    ui::SettingsButton *removeButton() const { return m_remove; }
    ui::Sheet *cropSheet() const { return m_crop; }

    // The open panel, then the crop sheet.
    void pickAvatar();

private:
    void refresh();

    ProfileController *m_controller;
    QWidget *m_disc = nullptr;
    ui::TextField *m_name = nullptr;
    ui::SettingsButton *m_save = nullptr;
    ui::SettingsButton *m_change = nullptr;
    ui::SettingsButton *m_remove = nullptr;
    ui::Sheet *m_crop = nullptr;
};

} // namespace settings
