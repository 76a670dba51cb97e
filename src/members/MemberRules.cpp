/*
 * Merges a project's memberships with its team's members into one list, orders that list, and
 * decides who may manage whom. projectTeam() picks the team that effectiveMembers() merges, and
 * sortedMembers() orders the result. Accounts are matched by normalizedAccountId() throughout the
 * merge, so ids that differ in case or outer spaces count as one person. The rights functions
 * build on each other: canManageMember() first asks canManageMembers(), then narrows the answer
 * for the one membership.
 */
#include "members/MemberRules.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Team.h"
#include "model/TeamMember.h"

#include <QHash>
#include <QSet>
#include <algorithm>

using model::Membership;
using model::PermissionLevel;
using model::Project;
using model::Team;
using model::TeamMember;

namespace members {

QString normalizedAccountId(const QString &id)
{
    return foundation::text::trimWhitespaceAndNewlines(id).toLower();
}

QString permissionDescription(PermissionLevel level)
{
    switch (level.value()) {
    case PermissionLevel::viewOnly:
        return foundation::L("只能查看，不可修改");
    case PermissionLevel::canChangeStatus:
        return foundation::L("可更改镜头拍摄状态");
    case PermissionLevel::canEdit:
        return foundation::L("可添加、修改所有内容");
    case PermissionLevel::projectAdmin:
        return foundation::L("可管理成员、邀请、分享与可见性");
    }
    return {};
}

Team *projectTeam(const Project &project, const QList<Team *> &teams)
{
    if (project.visibility() == model::ProjectVisibility::restricted || !project.teamId())
        return nullptr;
    // The stored id is text, so it is compared as a parsed UUID; the letter case of the text then
    // plays no part.
    const auto id = foundation::text::parseUuid(foundation::text::trimWhitespaceAndNewlines(*project.teamId()));
    if (!id)
        return nullptr;
    for (Team *t : teams) {
        if (t && t->isLive() && t->remoteId() == *id)
            return t;
    }
    return nullptr;
}

bool isProjectOwner(const Project &project, const QString &userId)
{
    if (!project.ownerId())
        return false;
    const QString owner = normalizedAccountId(*project.ownerId());
    // An owner id of white space alone counts as not recorded. Without the first test it would
    // equal an empty user id.
    return !owner.isEmpty() && owner == normalizedAccountId(userId);
}

QList<EffectiveProjectMember> effectiveMembers(const Project &project, const Team *team)
{
    // The team's live members by account, so that each membership below finds its team entry
    // without a search.
    QHash<QString, const TeamMember *> byAccount;
    if (team) {
        for (const TeamMember *tm : team->members()) {
            if (tm->isLive())
                byAccount.insert(normalizedAccountId(tm->userId()), tm);
        }
    }
    // Shared by both loops. An account entered by the first is skipped by the second, and that is
    // how a membership wins over the team entry.
    QSet<QString> seen;
    QList<EffectiveProjectMember> out;
    for (Membership *m : project.members()) {
        if (!m->isLive())
            continue;
        const QString key = normalizedAccountId(m->userId());
        // Without an account id there is nothing to match a person by, so the row is left out. Of
        // several live memberships of one account the first is kept.
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        const TeamMember *tm = byAccount.value(key);
        EffectiveProjectMember e;
        e.id = foundation::text::uuidText(m->remoteId());
        e.membership = m;
        e.userID = m->userId();
        // The membership's own name comes first, then the team's, and the general word only when
        // there is no team entry at all.
        e.displayName = !m->displayName().isEmpty() ? m->displayName()
                        : tm                         ? tm->displayName()
                                                     : foundation::L("用户");
        e.avatarPath = m->avatarPath() ? m->avatarPath() : (tm ? tm->avatarPath() : std::nullopt);
        e.displayRoleLabel = m->displayRoleLabel();
        if (!e.displayRoleLabel && tm)
            e.displayRoleLabel = tm->displayRoleLabel();
        e.identitySubtitle = tm ? tm->contactLabel() : std::nullopt;
        e.permission = m->permission();
        e.joinedAt = m->joinedAt();
        e.isTeamMember = tm != nullptr;
        // Access counts as the team's only when the membership adds nothing to it. With a team
        // default of canEdit, a team member's membership at canEdit gives team, and one at
        // viewOnly gives project. The owner's is project in either case. A found tm implies that
        // team is not null.
        e.accessSource = tm && !isProjectOwner(project, m->userId()) && m->permission() == team->defaultPermission()
                             ? AccessSource::team
                             : AccessSource::project;
        out.append(e);
    }
    if (!team)
        return out;
    for (const TeamMember *tm : team->members()) {
        if (!tm->isLive())
            continue;
        const QString key = normalizedAccountId(tm->userId());
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        const bool owner = isProjectOwner(project, tm->userId());
        EffectiveProjectMember e;
        // Made from the team and the account, so the entry has the same id each time the list is
        // built, and the prefix keeps it apart from membership ids.
        e.id = QStringLiteral("team:") + foundation::text::uuidText(team->remoteId()) + u':' + key;
        e.userID = tm->userId();
        e.displayName = tm->displayName();
        e.avatarPath = tm->avatarPath();
        e.displayRoleLabel = tm->displayRoleLabel();
        e.identitySubtitle = tm->contactLabel();
        e.permission = owner ? PermissionLevel(PermissionLevel::canEdit) : team->defaultPermission();
        e.joinedAt = tm->joinedAt();
        e.isTeamMember = true;
        e.accessSource = owner ? AccessSource::project : AccessSource::team;
        out.append(e);
    }
    return out;
}

QList<EffectiveProjectMember> sortedMembers(QList<EffectiveProjectMember> members, const Project &project)
{
    // For an owner who joined on day 5 and members A and B who both joined on day 3, the result is
    // owner, A, B. The stable sort is what keeps A before B.
    std::stable_sort(members.begin(), members.end(),
                     [&project](const EffectiveProjectMember &a, const EffectiveProjectMember &b) {
                         const bool ao = isProjectOwner(project, a.userID);
                         const bool bo = isProjectOwner(project, b.userID);
                         if (ao != bo)
                             return ao;
                         return a.joinedAt < b.joinedAt;
                     });
    return members;
}

namespace {
PermissionLevel currentLevel(const Project &project, const std::optional<QString> &currentUserId,
                             const std::optional<PermissionLevel> &synced)
{
    // The backend's answer replaces the local rule entirely, even where it grants less.
    return synced ? *synced : project.permissionForUser(currentUserId);
}
} // namespace

bool canManageMembers(const Project &project, const std::optional<QString> &currentUserId,
                      const std::optional<PermissionLevel> &synced)
{
    // Ownership is tested before the synced level, so an owner manages members whatever level was
    // reported.
    if (project.isOwnedBy(currentUserId))
        return true;
    return currentLevel(project, currentUserId, synced) == PermissionLevel::projectAdmin;
}

bool canManageMember(const Project &project, const std::optional<QString> &currentUserId,
                     const std::optional<PermissionLevel> &synced, const Membership &membership)
{
    if (!canManageMembers(project, currentUserId, synced))
        return false;
    // This must come before the owner's shortcut below; otherwise the owner could change or remove
    // their own membership.
    if (isProjectOwner(project, membership.userId()))
        return false;
    if (project.isOwnedBy(currentUserId))
        return true;
    return membership.permission() != PermissionLevel::projectAdmin;
}

QList<PermissionLevel> assignablePermissions(const Project &project, const std::optional<QString> &currentUserId)
{
    if (project.isOwnedBy(currentUserId))
        return PermissionLevel::ownerAssignable();
    return PermissionLevel::memberAssignable();
}

} // namespace members
