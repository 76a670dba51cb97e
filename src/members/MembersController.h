#pragma once

// The state and rules of a project's members panel: the merged member list
// (derived from the store at each use, never kept), the signed-in user's
// rights, the load run each time the panel shows, the three member actions
// and the invite links (create and copy, the issued list, revoke).
//
//   auto *c = new MembersController(ctx, project, panel);
//   c->setClipboardWriter([](const QString &t) { QGuiApplication::clipboard()->setText(t); });
//   keyedTask->restart([c](auto token) { return c->load(token); });
//
// The member actions and the creation of a link run to their end after
// the panel has closed: a late failure still puts back the value the action
// wrote (only while the membership exists and still holds that value, so a
// newer change is never undone), and the error text of a gone panel is
// dropped. The user's own rights follow the store after the load: when
// their membership, the project's owner, team or visibility, or their place
// in that team changes (another manager promoted or demoted them meanwhile),
// the permission is asked for again. The issued links are listed again when
// anyone's right to manage the project changes in the store (the backend
// revokes the links of a creator who lost it). A project made here is not
// asked about its links before the backend holds it (its first push got
// through); they are listed then. Everything runs on the main thread.

#include "cloudsync/InviteSync.h"
#include "cloudsync/SyncContext.h"
#include "foundation/Async.h"
#include "members/InviteLinks.h"
#include "members/MemberRules.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

namespace model { class Membership; class Project; class Team; }
namespace store { class PersistentModel; struct StoreEntity; }

namespace members {

class MembersController : public QObject
{
    Q_OBJECT
public:
    MembersController(cloudsync::SyncContext ctx, model::Project *project, QObject *parent = nullptr);
    ~MembersController() override;

    model::Project *project() const;
    const cloudsync::SyncContext &context() const { return m_ctx; }

    // ---- derived on every call
    std::optional<QString> currentUserId() const;
    QList<model::Team *> teams() const; // ordered by creation, oldest first
    model::Team *projectTeam() const;
    bool isProjectOwner(const QString &userId) const;
    QList<EffectiveProjectMember> effectiveMembers() const;
    QList<EffectiveProjectMember> sortedMembers() const;
    bool canManageMembers() const;
    bool canManageMember(const model::Membership *membership) const;
    QList<model::PermissionLevel> assignablePermissions() const;
    std::optional<model::PermissionLevel> syncedPermission() const { return m_syncedPermission; }

    // ---- failures shown in the alert card "操作失败", in the language of
    // the moment (a failure's own description too)
    std::optional<QString> errorText() const;
    void setErrorText(const std::optional<QString> &text);
    void setErrorWording(std::function<QString()> wording);

    // ---- load: memberships, the team (team projects that are not
    // restricted), the user's permission, then the invites for a manager.
    QCoro::Task<> load(foundation::CancellationToken token);

    // ---- member actions
    void changePermission(model::Membership *membership, model::PermissionLevel level);
    void changeRole(model::Membership *membership, const QString &roleText);
    void removeMember(const EffectiveProjectMember &member);

    // ---- invite links
    model::PermissionLevel selectedInvitePermission() const { return m_invitePermission; }
    // A change of either choice forgets the shown link (resetInviteLink).
    void setSelectedInvitePermission(model::PermissionLevel level);
    ProjectInviteExpiry selectedInviteExpiry() const { return m_inviteExpiry; }
    void setSelectedInviteExpiry(ProjectInviteExpiry expiry);
    void resetInviteLink();
    std::optional<QString> inviteURL() const { return m_inviteURL; }
    bool isCopied() const { return m_copied; }
    bool isBusyInvite() const { return m_busyInvite; }
    const QList<cloudsync::InviteSync::ManagedInvite> &managedInvites() const { return m_managedInvites; }
    std::optional<QUuid> revokingInviteId() const { return m_revokingInviteId; }
    QString inviteDetailText() const;
    // The copy button: creates a link, shows it, puts it on the clipboard
    // and reloads the list; "已复制" lasts for the reload plus copiedDuration.
    void generateInviteLink();
    QCoro::Task<> loadInvites();
    QCoro::Task<> revokeInvite(cloudsync::InviteSync::ManagedInvite invite);

    // Puts a text on the clipboard (the panel gives the system clipboard).
    void setClipboardWriter(std::function<void(const QString &)> writer) { m_clipboard = std::move(writer); }
    // How long "已复制" stays after the list reload (2 s; tests shorten it).
    static void setCopiedDurationMs(int ms);

Q_SIGNALS:
    // The merged list may differ (the store changed); coalesced per event-loop turn.
    void membersChanged();
    // The user's rights may differ (the synced permission arrived).
    void rightsChanged();
    void inviteStateChanged();
    void errorTextChanged();

private:
    void watchStore();
    void storeChanged(const store::StoreEntity *entity);
    // What the user's own rights here follow, as the store holds it.
    QString ownAccessKey() const;
    // Asks for the permission again when that changed since it was last asked.
    void followOwnAccess();
    QCoro::Task<> refetchPermission();
    // Who may manage the project as the store holds it: its owner and team,
    // its members' levels, the roles in its team.
    QString managersKey() const;
    // Lists the links again when that changed since they were last listed.
    void followLinkCreators();
    void setBusyInvite(bool busy);
    void setCopied(bool copied);
    void setManagedInvites(const QList<cloudsync::InviteSync::ManagedInvite> &list);

    cloudsync::SyncContext m_ctx;
    QPointer<model::Project> m_project;
    std::optional<model::PermissionLevel> m_syncedPermission;
    std::function<QString()> m_errorText; // empty: none
    model::PermissionLevel m_invitePermission = model::PermissionLevel::viewOnly;
    ProjectInviteExpiry m_inviteExpiry = ProjectInviteExpiry::sevenDays;
    std::optional<QString> m_inviteURL;
    bool m_copied = false;
    bool m_busyInvite = false;
    QList<cloudsync::InviteSync::ManagedInvite> m_managedInvites;
    std::optional<QUuid> m_revokingInviteId;
    std::function<void(const QString &)> m_clipboard;
    bool m_changeQueued = false;
    QString m_accessKey;          // ownAccessKey() when the permission was last asked
    QString m_managersKey;        // managersKey() when the links were last followed
    quint64 m_permissionFetch = 0; // the latest asking; older answers are dropped
    bool m_invitesAwaitBackend = false; // listed once the project is on the backend
};

} // namespace members
