#pragma once

// The state and rules of a team's members sheet: the member list (read from
// the store at each use: the owner first, then by joining time), the legend
// of roles, and for the team's owner and admins the invite link (made once
// per sheet when it opens, or when the viewer is made an admin while it is
// open), adding a member by e-mail address or nickname,
// the sheet's one role menu, and - behind confirmations - removing a member
// and (for the owner) handing the ownership over.
//
// Confirmations keep the member's ids, not the member: when the user
// confirms, the member is looked up again, so a member that a pull removed
// meanwhile is never acted on. Tasks started by the sheet run to their end
// after it has closed; main thread.

#include "cloudsync/SyncContext.h"
#include "foundation/Async.h"
#include "model/TeamRole.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <functional>
#include <optional>

namespace model { class Team; class TeamMember; }

namespace teams {

// The one open role menu of the sheet: which dropdown opened it, the role
// it marks, that dropdown's frame in the sheet, and what a choice does.
struct ActiveTeamRoleMenu
{
    QString id;
    model::TeamRole selection;
    QRectF frame;
    std::function<void(model::TeamRole)> onSelect;
};

// A member named in a confirmation.
struct TeamMemberTarget
{
    QUuid remoteId;
    QString userId;
    QString displayName;
};

class TeamMembersController : public QObject
{
    Q_OBJECT
public:
    static constexpr qreal sheetWidth = 560;
    static constexpr qreal menuBottomLimit = 706;

    TeamMembersController(cloudsync::SyncContext ctx, model::Team *team, QObject *parent = nullptr);

    model::Team *team() const;
    const cloudsync::SyncContext &context() const { return m_ctx; }

    // ---- roles ("owner", "admin", "member"; any other text is member)
    model::TeamRole viewerRole() const;
    bool canManage() const;
    bool canTransfer() const; // the stored role text is exactly "owner"
    static model::TeamRole roleOf(const model::TeamMember *member);
    static bool isOwner(const model::TeamMember *member);
    QList<model::TeamMember *> sortedMembers() const;
    int memberCount() const;

    // ---- load: the members, then the invite link for a manager
    QCoro::Task<> load(foundation::CancellationToken token);

    // ---- invite link
    // The link as the field shows it (without "https://") and as it is
    // copied (whole).
    std::optional<QString> inviteURL() const;
    std::optional<QString> inviteLink() const { return m_inviteLink; }
    bool isCopied() const { return m_copied; }
    bool inviteFailed() const { return m_inviteFailed; }
    // The link, "生成中…" while it is made, "链接生成失败" when that failed.
    QString inviteFieldText() const;
    QCoro::Task<> ensureInviteLink();
    void copyInviteLink();
    void setClipboardWriter(std::function<void(const QString &)> writer) { m_clipboard = std::move(writer); }
    static void setCopiedDurationMs(int ms);

    // ---- adding
    QString addInput() const { return m_addInput; }
    void setAddInput(const QString &text);
    model::TeamRole addRole() const { return m_addRole; }
    void setAddRole(model::TeamRole role);
    bool isAdding() const { return m_isAdding; }
    // In the language of the moment.
    std::optional<QString> errorMessage() const;
    bool canAdd() const;
    void addMember();

    // ---- role menus and role changes
    const std::optional<ActiveTeamRoleMenu> &activeRoleMenu() const { return m_activeRoleMenu; }
    void toggleRoleMenu(const ActiveTeamRoleMenu &menu);
    void closeRoleMenu();
    // A pick in the open menu: its onSelect, then the menu closes.
    void chooseRole(model::TeamRole role);
    qreal roleMenuWidth() const { return m_menuWidth; }
    qreal roleMenuHeight() const { return m_menuHeight; }
    void setRoleMenuSize(qreal width, qreal height);
    // Where the menu's centre goes for a dropdown frame (sheet coordinates).
    static QPointF roleMenuCenter(const QRectF &frame, qreal width, qreal height);
    void changeRole(model::TeamMember *member, model::TeamRole role);

    // ---- removal and transfer
    const std::optional<TeamMemberTarget> &removeTarget() const { return m_removeTarget; }
    const std::optional<TeamMemberTarget> &transferTarget() const { return m_transferTarget; }
    void requestRemove(const model::TeamMember *member);
    void requestTransfer(const model::TeamMember *member);
    void cancelRemove();
    void cancelTransfer();
    void confirmRemove();
    void confirmTransfer();
    // In the language of the moment (a failure's own description too).
    std::optional<QString> actionErrorMessage() const;
    void setActionErrorMessage(const std::optional<QString> &text);
    void setActionErrorWording(std::function<QString()> wording);

    // The live member of the team with this record id, if any.
    model::TeamMember *memberWithId(const QUuid &remoteId) const;

Q_SIGNALS:
    void changed();
    void membersChanged();

private:
    void storeChanged();

    cloudsync::SyncContext m_ctx;
    QPointer<model::Team> m_team;
    std::optional<QString> m_inviteLink;
    bool m_copied = false;
    bool m_inviteFailed = false;
    std::function<void(const QString &)> m_clipboard;
    QString m_addInput;
    model::TeamRole m_addRole = model::TeamRole::member;
    bool m_isAdding = false;
    bool m_addFailed = false; // the last add failed
    std::optional<ActiveTeamRoleMenu> m_activeRoleMenu;
    qreal m_menuWidth = 128;
    qreal m_menuHeight = 79;
    std::optional<TeamMemberTarget> m_removeTarget;
    std::optional<TeamMemberTarget> m_transferTarget;
    std::function<QString()> m_actionError; // empty: none
    bool m_changeQueued = false;
    // The sheet is on screen and wants a link once the viewer may manage.
    bool m_linkWanted = false;
    bool m_linkRunning = false;
    // The viewer lost the right to invite while a link was being made: the
    // backend revokes that link with the viewer's others.
    bool m_linkOutdated = false;
    bool m_managed = false;
};

} // namespace teams
