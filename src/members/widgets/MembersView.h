#pragma once

// The members panel of a project (inside the project sheet): everyone who
// can reach the project in one list - its own members and the members of
// the team that owns it - with, for the project's owner and its admins,
// the member actions, "添加协作者" and the invite links (create and copy a
// link with a level and a validity; the issued links with their state and
// creator, revocable while active). Each time the panel is shown it pulls
// the memberships, the team and the user's permission, then the invites.
// Failures show in the alert card "操作失败".
//
//   new MembersView(ctx, project, parent);   // the sheet's sync context
//   new MembersView(project, parent);        // the project's store, shared client
//
// The state and rules live in MembersController (members/MembersController.h).

#include "cloudsync/SyncContext.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace foundation { class KeyedTask; }
namespace model { class Project; }
namespace ui { class MessageAlert; class Sheet; class SettingsButton; class SettingsPicker; }

namespace members {

class MembersController;
class MemberRow;
class InviteLinkField;
class IssuedInviteRow;

class MembersView : public QWidget
{
    Q_OBJECT
public:
    MembersView(cloudsync::SyncContext ctx, model::Project *project, QWidget *parent = nullptr);
    explicit MembersView(model::Project *project, QWidget *parent = nullptr);
    ~MembersView() override;

    model::Project *project() const;
    MembersController *controller() const { return m_controller; }

    // The rows in display order.
    QList<MemberRow *> rows() const;
    int rowCount() const { return int(rows().size()); }
    qreal nameColumnWidth() const { return m_nameColumnWidth; }

    // Opens the add-collaborator sheet (the "添加协作者" button).
    void openAddSheet();
    bool isAddSheetShown() const;

    // Parts, for tests and the look.
    QLabel *countLabel() const { return m_count; }
    QLabel *teamLine() const { return m_teamLine; }
    QLabel *emptyLabel() const { return m_empty; }
    ui::SettingsButton *addButton() const { return m_addButton; }
    QWidget *inviteGroup() const { return m_inviteGroup; }
    ui::SettingsButton *copyButton() const { return m_copyButton; }
    ui::SettingsPicker *invitePermissionPicker() const { return m_permissionPicker; }
    ui::SettingsPicker *inviteExpiryPicker() const { return m_expiryPicker; }
    QLabel *inviteDetail() const { return m_detail; }
    QWidget *inviteWarning() const { return m_warning; }
    InviteLinkField *linkField() const { return m_linkField; }
    QWidget *issuedList() const { return m_issued; }
    QList<IssuedInviteRow *> issuedRows() const { return m_issuedRows; }
    ui::MessageAlert *errorAlert() const { return m_alert; }

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void build();
    void refreshAll();
    void refreshRows();
    void refreshInvites();
    void updateNameColumn();
    // The controller's failure in the alert card (its words of the moment).
    void showError();

    MembersController *m_controller;
    foundation::KeyedTask *m_load;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_teamLine = nullptr;
    QLabel *m_empty = nullptr;
    ui::SettingsButton *m_addButton = nullptr;
    QHash<QString, MemberRow *> m_rows;
    QList<MemberRow *> m_order;
    qreal m_nameColumnWidth = 0;
    QWidget *m_inviteGroup = nullptr;
    ui::SettingsButton *m_copyButton = nullptr;
    ui::SettingsPicker *m_permissionPicker = nullptr;
    ui::SettingsPicker *m_expiryPicker = nullptr;
    QLabel *m_detail = nullptr;
    QWidget *m_warning = nullptr;
    InviteLinkField *m_linkField = nullptr;
    QWidget *m_issued = nullptr;
    QVBoxLayout *m_issuedLayout = nullptr;
    QList<IssuedInviteRow *> m_issuedRows;
    ui::MessageAlert *m_alert = nullptr;
    ui::Sheet *m_addSheet = nullptr;
    // Shows the next listed link that runs out as expired, when it does.
    QTimer *m_expiryTimer = nullptr;
};

// The field that shows the link created last (or the hint).
class InviteLinkField : public QWidget
{
    Q_OBJECT
public:
    explicit InviteLinkField(QWidget *parent = nullptr);
    void setLink(const std::optional<QString> &link);
    std::optional<QString> link() const { return m_link; }
    QString shownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::optional<QString> m_link;
};

// One issued link: level and state, creator and validity, and "撤销" while active.
class IssuedInviteRow : public QWidget
{
    Q_OBJECT
public:
    IssuedInviteRow(const QString &firstLine, const QString &secondLine, bool active, bool revoking, bool separator,
                    std::function<void()> onRevoke, QWidget *parent = nullptr);
    QString firstLine() const;
    QString secondLine() const;
    QAbstractButton *revokeButton() const { return m_revoke; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLabel *m_first;
    QLabel *m_second;
    QAbstractButton *m_revoke = nullptr;
    bool m_separator;
};

} // namespace members
