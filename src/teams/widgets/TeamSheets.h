#pragma once

// The team sheets the main window opens: creating a team, a team's members,
// a team's settings. Each sheet draws its controller's state (src/teams)
// and hands every user action to it; the sheets own no data of their own.
//
//   presenter->present({id, new TeamMembersSheet(ctx, team, onClose)});
//
// The members sheet (560 pt wide, at most 720 high): header with the count,
// for owners and admins the invite link and the add row, the member rows
// (owner first), the role legend and "完成"; at most one role menu is open,
// drawn as a layer over the sheet. The settings sheet (420 pt): picture,
// name and default permission for owners and admins, dissolve or leave.
// The create-team sheet (440 pt): picture, name, default permission.

#include "cloudsync/SyncContext.h"
#include "ui/theme/PlainButton.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;
namespace foundation { class KeyedTask; }
namespace media { class AvatarImage; }
namespace model { class Team; }
namespace ui { class DialogPrimaryButton; class MessageAlert; class Sheet; class TextField; }

namespace teams {

class CreateTeamController;
class TeamAvatarPicker;
class TeamChoiceRow;
class TeamMemberRowView;
class TeamMembersController;
class TeamPermissionOptions;
class TeamRoleDropdown;
class TeamRoleMenuLayer;
class TeamSettingsController;

// Opens the non-modal chooser of a picture file (JPEG, PNG, WebP) and hands
// the chosen path on.
void chooseAvatarFile(QWidget *parent, const QString &title, std::function<void(const QString &)> onChosen);

class CreateTeamSheet : public QWidget
{
    Q_OBJECT
public:
    // onCreated: the new team's id, after the teams were pulled again; then onClose.
    CreateTeamSheet(cloudsync::SyncContext ctx, std::function<void()> onClose,
                    std::function<void(const QUuid &)> onCreated, QWidget *parent = nullptr);
    CreateTeamController *controller() const { return m_controller; }
    ui::TextField *nameField() const { return m_name; }
    ui::DialogPrimaryButton *createButton() const { return m_create; }
    QList<TeamChoiceRow *> choiceRows() const { return m_choices; }
    TeamAvatarPicker *avatarPicker() const { return m_picker; }
    QLabel *avatarCaption() const { return m_caption; }
    QAbstractButton *clearButton() const { return m_clear; }
    QString errorText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void sync();

    CreateTeamController *m_controller;
    ui::TextField *m_name = nullptr;
    ui::DialogPrimaryButton *m_create = nullptr;
    QList<TeamChoiceRow *> m_choices;
    TeamAvatarPicker *m_picker = nullptr;
    QLabel *m_caption = nullptr;
    ui::PlainButton *m_clear = nullptr;
    QLabel *m_error = nullptr;
};

class TeamMembersSheet : public QWidget
{
    Q_OBJECT
public:
    TeamMembersSheet(cloudsync::SyncContext ctx, model::Team *team, std::function<void()> onClose,
                     QWidget *parent = nullptr);
    ~TeamMembersSheet() override;
    model::Team *team() const;
    TeamMembersController *controller() const { return m_controller; }
    int rowCount() const { return int(m_rows.size()); }
    QList<TeamMemberRowView *> rows() const { return m_rows; }
    QWidget *inviteSection() const { return m_inviteSection; }
    QLineEdit *inviteField() const { return m_inviteField; }
    QAbstractButton *copyButton() const { return m_copy; }
    QWidget *addSection() const { return m_addSection; }
    QLineEdit *addField() const { return m_addField; }
    TeamRoleDropdown *addRoleDropdown() const { return m_addRole; }
    QAbstractButton *addButton() const { return m_addButton; }
    QLabel *addHint() const { return m_addHint; }
    QLabel *countLabel() const { return m_count; }
    TeamRoleMenuLayer *roleMenuLayer() const { return m_menuLayer; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void sync();
    void rebuildRows();
    void syncAlerts();

    TeamMembersController *m_controller;
    foundation::KeyedTask *m_load;
    std::function<void()> m_onClose;
    QLabel *m_subtitle = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_inviteSection = nullptr;
    QLineEdit *m_inviteField = nullptr;
    ui::PlainButton *m_copy = nullptr;
    QWidget *m_addSection = nullptr;
    QLineEdit *m_addField = nullptr;
    TeamRoleDropdown *m_addRole = nullptr;
    QAbstractButton *m_addButton = nullptr;
    QLabel *m_addHint = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<TeamMemberRowView *> m_rows;
    TeamRoleMenuLayer *m_menuLayer = nullptr;
    QPointer<ui::Sheet> m_removeAlert;
    QPointer<ui::Sheet> m_transferAlert;
    ui::MessageAlert *m_errorAlert = nullptr;
};

class TeamSettingsSheet : public QWidget
{
    Q_OBJECT
public:
    // onGone: the team was dissolved or left (its local copy already deleted
    // and the store saved).
    TeamSettingsSheet(model::Team *team, cloudsync::SyncContext ctx, std::function<void()> onClose,
                      std::function<void()> onGone, QWidget *parent = nullptr);
    model::Team *team() const;
    TeamSettingsController *controller() const { return m_controller; }
    media::AvatarImage *avatar() const { return m_avatar; }
    // Null for a plain member.
    QLineEdit *nameField() const;
    QAbstractButton *saveButton() const { return m_save; }
    QAbstractButton *changeAvatarButton() const { return m_change; }
    QAbstractButton *removeAvatarButton() const { return m_remove; }
    TeamPermissionOptions *permissionOptions() const { return m_options; }
    QAbstractButton *exitButton() const { return m_exit; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *memberCountLabel() const { return m_memberCount; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void sync();
    void rebuildAvatar();

    TeamSettingsController *m_controller;
    QLabel *m_title = nullptr;
    QWidget *m_avatarBox = nullptr;
    media::AvatarImage *m_avatar = nullptr;
    int m_avatarKey = -1;
    ui::TextField *m_name = nullptr;
    QAbstractButton *m_save = nullptr;
    QAbstractButton *m_change = nullptr;
    QAbstractButton *m_remove = nullptr;
    TeamPermissionOptions *m_options = nullptr;
    QLabel *m_memberName = nullptr;
    QLabel *m_memberCount = nullptr;
    QAbstractButton *m_exit = nullptr;
    QLabel *m_error = nullptr;
    ui::Sheet *m_crop = nullptr;
    ui::Sheet *m_confirm = nullptr;
};

} // namespace teams
