/*
 * Drives the members panel of one project: it loads rights, members and invite links, runs the
 * user's changes, and follows the store. load() fetches members, team and own level, then the
 * links if the user may manage. Store changes are gathered into one queued pass that emits
 * membersChanged() and compares two keys to see whether the rights or the links must be fetched
 * again. Until load() has set m_syncedPermission, the local rule decides and that pass fetches
 * nothing. Network work runs in coroutines that hold QPointers and test them after each wait,
 * because panel, project or membership may go meanwhile.
 */
#include "members/MembersController.h"

#include "cloudsync/MembershipSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/SyncErrors.h"
#include "cloudsync/SyncSupport.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "members/InviteCache.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "store/Store.h"

#include <QTimer>
#include <algorithm>

using cloudsync::InviteSync;
using cloudsync::MembershipSync;
using cloudsync::SyncContext;
using cloudsync::TeamSync;
using foundation::CancellationToken;
using foundation::L;
using foundation::Lf;
using model::Membership;
using model::PermissionLevel;
using model::Project;
using model::RoleTag;
using model::Team;

namespace members {

namespace {

int &copiedDurationMs()
{
    // How long the copied mark stays, in milliseconds. One value serves all controllers and is
    // read when the wait begins, so a change does not affect a wait already running.
    static int ms = 2000;
    return ms;
}

bool isLive(const QPointer<Membership> &m)
{
    // A QPointer turns null when its object is destroyed; a row can also still exist as an object
    // and no longer be live. Both cases must stop a write to it.
    return m && m->isLive();
}

} // namespace

void MembersController::setCopiedDurationMs(int ms)
{
    copiedDurationMs() = ms;
}

MembersController::MembersController(SyncContext ctx, Project *project, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_project(project)
{
    // Starts from the links of the last load, so the panel has something to show before load()
    // answers.
    if (project)
        m_managedInvites = InviteCache::instance().invites(project->remoteId()).value_or(QList<InviteSync::ManagedInvite>());
    watchStore();
}

MembersController::~MembersController() = default;

void MembersController::watchStore()
{
    store::Store *s = m_ctx.store;
    if (!s)
        return;
    // Passing `this` as the context ends the connection with the controller, so the lambda never
    // runs on a destroyed one.
    connect(s, &store::Store::rowsInserted, this,
            [this](const store::StoreEntity *entity, const QList<store::PersistentModel *> &) { storeChanged(entity); });
    connect(s, &store::Store::rowsRemoved, this,
            [this](const store::StoreEntity *entity, const QList<store::PersistentModel *> &) { storeChanged(entity); });
    connect(s, &store::Store::rowChanged, this, [this](store::PersistentModel *object, int column) {
        // Runs for every changed row, so the cheap tests come first. The flag is set only by
        // loadInvites(), when it found the project not yet on the backend.
        if (m_invitesAwaitBackend && object == m_project.data()
            && (column == Project::SyncBaseColumn || column == Project::NeedsSyncColumn)
            && cloudsync::ProjectSync::isOnBackend(m_project)) {
            // The project has reached the backend: the links that waited for it.
            m_invitesAwaitBackend = false;
            // The returned task is dropped on purpose: a QCoro task starts at once and runs on
            // without its handle.
            loadInvites();
        }
        storeChanged(&object->entity());
    });
}

void MembersController::storeChanged(const store::StoreEntity *entity)
{
    // The derived lists and both keys are built from these four kinds of rows. Each kind has one
    // static entity, so comparing addresses is enough.
    if (entity != &Membership::staticEntity() && entity != &Team::staticEntity()
        && entity != &model::TeamMember::staticEntity() && entity != &Project::staticEntity())
        return;
    // A sync may touch many rows in a row. Ten changes before the event loop runs again lead to
    // one pass, not ten.
    if (m_changeQueued)
        return;
    m_changeQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before anything is emitted, so that a change made by a listener queues a pass of
        // its own and is not lost.
        m_changeQueued = false;
        emit membersChanged();
        followOwnAccess();
        followLinkCreators();
    });
}

// Sums up in one text who has which role in the project and its team, so that followLinkCreators()
// can see a change by comparing strings. The form is owner|team id|entries, where '=' joins an
// account to its project level and ':' to its team role.
QString MembersController::managersKey() const
{
    if (!m_project)
        return {};
    QStringList people;
    for (const Membership *m : m_project->members()) {
        if (m->isLive())
            people << normalizedAccountId(m->userId()) + QLatin1Char('=') + m->permission().serverValue();
    }
    const auto teamId = foundation::text::parseUuid(
        foundation::text::trimWhitespaceAndNewlines(m_project->teamId().value_or(QString())));
    for (const Team *t : teams()) {
        if (!teamId || !t->isLive() || t->remoteId() != *teamId)
            continue;
        for (const model::TeamMember *tm : t->members()) {
            if (tm->isLive())
                people << normalizedAccountId(tm->userId()) + QLatin1Char(':') + tm->teamRoleRawValue();
        }
        break;
    }
    // Sorted so that the order in which rows come from the store does not look like a change.
    // Owner and team id are added afterwards to keep their place at the front.
    people.sort();
    people.prepend(m_project->ownerId().value_or(QString()) + QLatin1Char('|') + m_project->teamId().value_or(QString()));
    return people.join(QLatin1Char('|'));
}

void MembersController::followLinkCreators()
{
    // Before the first load the load itself lists the links.
    if (!m_syncedPermission || !m_project)
        return;
    const QString key = managersKey();
    if (key == m_managersKey)
        return;
    // Stored even when the links are not asked for. If the user becomes a manager later,
    // refetchPermission() loads them.
    m_managersKey = key;
    // A creator who may no longer manage the project (demoted, removed,
    // left; no longer an owner or admin of its team) has had their links
    // revoked by the backend: the list shows them so.
    if (canManageMembers())
        loadInvites();
}

// Sums up what the signed-in user's level depends on: own membership, owner, team, visibility and,
// where the team is found, own team role and the team's default level. A difference from the
// stored key makes followOwnAccess() ask the backend again.
QString MembersController::ownAccessKey() const
{
    if (!m_project)
        return {};
    const std::optional<QString> me = currentUserId();
    QStringList parts;
    // Stands for having no live membership, so that being removed changes the key.
    QString own = QStringLiteral("-");
    for (const Membership *m : m_project->members()) {
        if (m->isLive() && me && normalizedAccountId(m->userId()) == normalizedAccountId(*me)) {
            own = m->permission().serverValue();
            break;
        }
    }
    parts << own << m_project->ownerId().value_or(QString()) << m_project->teamId().value_or(QString())
          << m_project->visibilityRawValue();
    const auto teamId = foundation::text::parseUuid(
        foundation::text::trimWhitespaceAndNewlines(m_project->teamId().value_or(QString())));
    for (const Team *t : teams()) {
        if (teamId && t->isLive() && t->remoteId() == *teamId) {
            parts << t->myRoleRawValue() << t->defaultPermission().serverValue();
            break;
        }
    }
    return parts.join(QLatin1Char('|'));
}

void MembersController::followOwnAccess()
{
    // Before the first load the local rule decides; the load asks itself.
    if (!m_syncedPermission || !m_project)
        return;
    const QString key = ownAccessKey();
    if (key == m_accessKey)
        return;
    // Stored before the request goes out; otherwise each further store change during the wait
    // would start another request for the same state.
    m_accessKey = key;
    refetchPermission();
}

QCoro::Task<> MembersController::refetchPermission()
{
    QPointer<MembersController> self(this);
    QPointer<Project> project(m_project);
    // Numbers the requests so that only the newest answer counts. If run 1 is still waiting when
    // run 2 starts, the counter is 2 and the answer to run 1 is dropped. load() raises the counter
    // too.
    const quint64 run = ++m_permissionFetch;
    const PermissionLevel level = co_await MembershipSync::fetchPermission(m_ctx, project);
    if (!self || !project || run != self->m_permissionFetch)
        co_return;
    // Must be read before the new level is stored, since canManageMembers() goes by that level.
    const bool wasManager = self->canManageMembers();
    self->m_syncedPermission = level;
    // Taken again because the store may have changed during the wait; the key now matches the
    // state this level is held against.
    self->m_accessKey = self->ownAccessKey();
    emit self->rightsChanged();
    emit self->membersChanged();
    if (self->canManageMembers()) {
        // Only a user who has just become a manager needs the links loaded here; for one who
        // already was, they are loaded elsewhere.
        if (!wasManager)
            co_await self->loadInvites();
        co_return;
    }
    // No longer a manager: the links (and their tokens) are not for them.
    self->resetInviteLink();
    self->setManagedInvites({});
}

// ---------------------------------------------------------------- derived

std::optional<QString> MembersController::currentUserId() const
{
    const QString id = cloudsync::currentUserId(m_ctx.backend());
    // An empty id means nobody is signed in. It becomes nullopt so that the rules do not compare
    // it as if it were an account.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

QList<Team *> MembersController::teams() const
{
    if (!m_ctx.store)
        return {};
    QList<Team *> all = m_ctx.store->fetch<Team>();
    // Oldest first, with ties left in fetch order. The searches over this list stop at the first
    // match, so the order has to be steady.
    std::stable_sort(all.begin(), all.end(), [](const Team *a, const Team *b) { return a->createdAt() < b->createdAt(); });
    return all;
}

Team *MembersController::projectTeam() const
{
    if (!m_project)
        return nullptr;
    // The qualified name is needed: inside the class the plain name finds this method, not the
    // free function.
    return members::projectTeam(*m_project, teams());
}

bool MembersController::isProjectOwner(const QString &userId) const
{
    return m_project && members::isProjectOwner(*m_project, userId);
}

QList<EffectiveProjectMember> MembersController::effectiveMembers() const
{
    if (!m_project)
        return {};
    return members::effectiveMembers(*m_project, projectTeam());
}

QList<EffectiveProjectMember> MembersController::sortedMembers() const
{
    if (!m_project)
        return {};
    return members::sortedMembers(effectiveMembers(), *m_project);
}

bool MembersController::canManageMembers() const
{
    // Worked out on each call from the current user, project and synced level, so there is no
    // stored right to keep up to date.
    return m_project && members::canManageMembers(*m_project, currentUserId(), m_syncedPermission);
}

bool MembersController::canManageMember(const Membership *membership) const
{
    return m_project && membership
           && members::canManageMember(*m_project, currentUserId(), m_syncedPermission, *membership);
}

QList<PermissionLevel> MembersController::assignablePermissions() const
{
    // Without a project there is no owner to recognise, so the list for non-owners is given.
    if (!m_project)
        return PermissionLevel::memberAssignable();
    return members::assignablePermissions(*m_project, currentUserId());
}

std::optional<QString> MembersController::errorText() const
{
    if (!m_errorText)
        return std::nullopt;
    return m_errorText();
}

void MembersController::setErrorText(const std::optional<QString> &text)
{
    // Clearing an error that is not there emits nothing. Setting a text always emits, even the
    // same text again.
    if (!text && !m_errorText)
        return;
    // A fixed text is wrapped in a function so that errorText() has one form to call. Unlike a
    // wording from setErrorWording(), it stays as it is when the language changes.
    if (text)
        m_errorText = [t = *text] { return t; };
    else
        m_errorText = nullptr;
    emit errorTextChanged();
}

void MembersController::setErrorWording(std::function<QString()> wording)
{
    m_errorText = std::move(wording);
    emit errorTextChanged();
}

// ---------------------------------------------------------------- load

QCoro::Task<> MembersController::load(CancellationToken token)
{
    QPointer<MembersController> self(this);
    QPointer<Project> project(m_project);
    // Copied so that the later steps do not read it through `this`, which may be gone after an
    // await.
    const SyncContext ctx = m_ctx;
    if (!project || !currentUserId())
        co_return;
    co_await MembershipSync::pullMembers(ctx, project, false, true);
    // Cancelling, closing the panel and losing the project can each happen during a wait, so this
    // test follows every one of them before anything is used.
    if (token.isCancelled() || !self || !project)
        co_return;
    // Team members belong to the merged list only for an unrestricted team project; otherwise the
    // teams need not be pulled.
    if (project->isTeamProject() && project->visibility() != model::ProjectVisibility::restricted) {
        co_await TeamSync::pullTeams(ctx, false);
        if (token.isCancelled() || !self || !project)
            co_return;
    }
    const PermissionLevel level = co_await MembershipSync::fetchPermission(ctx, project);
    if (token.isCancelled() || !self || !project)
        co_return;
    self->m_syncedPermission = level;
    self->m_accessKey = self->ownAccessKey();
    // Both keys are taken after the pulls. The pass queued by the rows these pulls changed then
    // finds them equal and does not fetch level and links a second time.
    self->m_managersKey = self->managersKey();
    // Makes a refetchPermission() still waiting out of date, so its older answer cannot replace
    // the level stored here.
    ++self->m_permissionFetch;
    emit self->rightsChanged();
    emit self->membersChanged();
    if (level == PermissionLevel::projectAdmin || project->isOwnedBy(self->currentUserId()))
        co_await self->loadInvites();
}

// ---------------------------------------------------------------- member actions

void MembersController::changePermission(Membership *membershipArg, PermissionLevel level)
{
    // The rights are tested again here, whatever the view offered. Choosing the level already held
    // sends no request.
    if (!membershipArg || !canManageMember(membershipArg) || !assignablePermissions().contains(level)
        || membershipArg->permission() == level)
        return;
    const PermissionLevel old = membershipArg->permission();
    // Written before the backend answers, so the list shows the choice at once; the old level is
    // kept for a refusal.
    membershipArg->setPermission(level);
    [](QPointer<MembersController> self, SyncContext ctx, QPointer<Membership> membership, QPointer<Project> project,
       PermissionLevel old, PermissionLevel level) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            if (!isLive(membership) || !project)
                co_return;
            // The level alone: a crew role another manager gave meanwhile stays.
            co_await MembershipSync::updateMember(ctx, membership, membership->normalizedRoleLabel(), level, project,
                                                  MembershipSync::MemberFields::permission);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Put the old level back only over the value this change wrote.
        if (isLive(membership) && membership->permission() == level)
            membership->setPermission(old);
        // The membership is put back even when the panel is gone; only the message needs it.
        if (self)
            self->setErrorWording(
                [failure] { return Lf("更新权限失败：%@", cloudsync::localizedDescription(failure)); });
    }(this, m_ctx, membershipArg, m_project, old, level);
}

void MembersController::changeRole(Membership *membershipArg, const QString &roleText)
{
    if (!membershipArg || !canManageMember(membershipArg))
        return;
    // One typed text sets two fields, the label and the role, so both old values are kept for
    // putting back.
    const std::optional<QString> oldLabel = membershipArg->roleLabel();
    const RoleTag oldRole = membershipArg->role();
    const QString newLabel = RoleTag::normalizedRoleLabel(roleText);
    const RoleTag newRole = RoleTag::fromRoleLabel(roleText);
    membershipArg->setRoleLabel(newLabel);
    membershipArg->setRole(newRole);
    [](QPointer<MembersController> self, SyncContext ctx, QPointer<Membership> membership, QPointer<Project> project,
       QString roleText, std::optional<QString> oldLabel, RoleTag oldRole, QString newLabel,
       RoleTag newRole) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            if (!isLive(membership) || !project)
                co_return;
            // The role alone: a level another manager gave meanwhile stays.
            co_await MembershipSync::updateMember(ctx, membership, roleText, membership->permission(), project,
                                                  MembershipSync::MemberFields::roleLabel);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Both fields must still hold what this change wrote. If either was changed during the
        // request, neither is put back, so an old label is not paired with a newer role.
        if (isLive(membership) && membership->roleLabel() == std::optional<QString>(newLabel)
            && membership->role() == newRole) {
            membership->setRoleLabel(oldLabel);
            membership->setRole(oldRole);
        }
        if (self)
            self->setErrorWording(
                [failure] { return Lf("更新职位失败：%@", cloudsync::localizedDescription(failure)); });
    }(this, m_ctx, membershipArg, m_project, roleText, oldLabel, oldRole, newLabel, newRole);
}

void MembersController::removeMember(const EffectiveProjectMember &member)
{
    // Null for a member known only through the team, who therefore cannot be removed here.
    Membership *membershipArg = member.membership;
    if (!membershipArg || !membershipArg->isLive() || !canManageMember(membershipArg))
        return;
    // Nothing is changed locally ahead of the request, so a failure has only a message to set and
    // nothing to put back.
    [](QPointer<MembersController> self, SyncContext ctx, QPointer<Membership> membership,
       QPointer<Project> project) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            if (!isLive(membership) || !project)
                co_return;
            co_await MembershipSync::removeMember(ctx, membership, project);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (self)
            self->setErrorWording(
                [failure] { return Lf("移除成员失败：%@", cloudsync::localizedDescription(failure)); });
    }(this, m_ctx, membershipArg, m_project);
}

// ---------------------------------------------------------------- invite links

void MembersController::setSelectedInvitePermission(PermissionLevel level)
{
    // Admin rights cannot be chosen for a link; such a call leaves the earlier choice in place.
    if (level == PermissionLevel::projectAdmin || level == m_invitePermission)
        return;
    m_invitePermission = level;
    // The link on show was made for the earlier level and would no longer fit inviteDetailText(),
    // so it leaves the panel. It is not revoked by this.
    resetInviteLink();
    emit inviteStateChanged();
}

void MembersController::setSelectedInviteExpiry(ProjectInviteExpiry expiry)
{
    if (expiry == m_inviteExpiry)
        return;
    m_inviteExpiry = expiry;
    // As with the level: a link made with the earlier validity must not stand beside the new text.
    resetInviteLink();
    emit inviteStateChanged();
}

void MembersController::resetInviteLink()
{
    // Worked out before the fields are cleared, so that listeners hear only of a real change.
    const bool changed = m_inviteURL || m_copied;
    m_inviteURL.reset();
    m_copied = false;
    if (changed)
        emit inviteStateChanged();
}

QString MembersController::inviteDetailText() const
{
    return members::inviteDetailText(m_invitePermission, m_inviteExpiry);
}

void MembersController::setBusyInvite(bool busy)
{
    if (m_busyInvite == busy)
        return;
    m_busyInvite = busy;
    emit inviteStateChanged();
}

void MembersController::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    emit inviteStateChanged();
}

void MembersController::setManagedInvites(const QList<InviteSync::ManagedInvite> &list)
{
    m_managedInvites = list;
    emit inviteStateChanged();
}

void MembersController::generateInviteLink()
{
    // Busy lasts until the copied mark is gone, not just until the link exists, so a second click
    // in that time makes no second link.
    if (!canManageMembers() || m_busyInvite)
        return;
    setBusyInvite(true);
    // Level and expiry are fixed at the click; choices changed during the request do not alter the
    // link being made.
    const PermissionLevel permission = m_invitePermission;
    const std::optional<QDateTime> expiresAt = m_inviteExpiry.expiresAt(m_ctx.now());
    [](QPointer<MembersController> self, SyncContext ctx, QPointer<Project> project, PermissionLevel permission,
       std::optional<QDateTime> expiresAt, std::function<void(const QString &)> clipboard) -> QCoro::Task<> {
        std::optional<InviteSync::ProjectInvite> invite;
        std::exception_ptr failure;
        try {
            // Thrown rather than returned, so that a missing project takes the same way to the
            // error text as a backend failure.
            if (!project)
                throw cloudsync::InviteSyncError::emptyInviteResponse();
            invite = co_await InviteSync::createInvite(ctx, project, permission, RoleTag::other, expiresAt);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!invite) {
            if (self) {
                self->setErrorWording([failure] {
                    const QString text = InviteSync::mapError(failure).errorDescription();
                    return text.isEmpty() ? L("邀请链接生成失败") : text;
                });
                self->setBusyInvite(false);
            }
            co_return;
        }
        if (self && !self->canManageMembers()) {
            // The user lost the right to invite while the link was being
            // made (a demotion or removal this panel has learned of): the
            // backend revoked the link with it, so it is not handed out.
            self->setErrorWording(
                [] { return L("无法生成邀请链接：需要项目所有者或可编辑权限，且该项目需已同步到云端。"); });
            self->setBusyInvite(false);
            co_return;
        }
        const QString link = InviteSync::inviteURL(*invite).toString();
        if (self) {
            self->m_inviteURL = link;
            emit self->inviteStateChanged();
        }
        // Needs no self, since the function was copied in: a link that has been made reaches the
        // clipboard even if the panel was closed meanwhile.
        if (clipboard)
            clipboard(link);
        recordCopiedInviteLink(link);
        if (!self)
            co_return;
        self->setCopied(true);
        // Lists the links again so that the new one appears among the issued ones.
        if (self->canManageMembers())
            co_await self->loadInvites();
        // The wait starts only after the list has answered, so the mark stays for that time plus
        // the set duration, 2000 ms by default. The fresh token is one that nothing cancels.
        co_await foundation::sleepFor(std::chrono::milliseconds(copiedDurationMs()), CancellationToken());
        if (!self)
            co_return;
        self->setCopied(false);
        self->setBusyInvite(false);
    }(this, m_ctx, m_project, permission, expiresAt, m_clipboard);
}

QCoro::Task<> MembersController::loadInvites()
{
    QPointer<MembersController> self(this);
    QPointer<Project> project(m_project);
    if (!project || !canManageMembers())
        co_return;
    // A project made here that the backend does not hold yet has no links
    // there, and the backend refuses the question: they are listed once its
    // first push has got it there (see watchStore).
    if (!cloudsync::ProjectSync::isOnBackend(project)) {
        m_invitesAwaitBackend = true;
        co_return;
    }
    m_invitesAwaitBackend = false;
    // Id and user are read before the request, because afterwards the project may be gone and
    // another account signed in.
    const QUuid projectId = project->remoteId();
    const SyncContext ctx = m_ctx;
    const QString user = cloudsync::currentUserId(ctx.backend());
    try {
        const QList<InviteSync::ManagedInvite> list = co_await InviteSync::listInvites(ctx, project);
        // A list answered after the account signed out (which empties the
        // cache) or changed belongs to nobody signed in now: it is dropped.
        if (cloudsync::currentUserId(ctx.backend()) != user)
            co_return;
        // Stored even when this panel has been closed: the cache outlives it, and the next panel
        // of the project starts from this list.
        InviteCache::instance().store(projectId, list);
        if (self)
            self->setManagedInvites(list);
    } catch (...) {
        // The last list stays on screen and in the cache.
    }
}

// The invite is taken by value because the coroutine goes on after the caller has returned; a
// reference could then point at nothing.
QCoro::Task<> MembersController::revokeInvite(InviteSync::ManagedInvite invite)
{
    QPointer<MembersController> self(this);
    if (!canManageMembers() || !invite.isActive(m_ctx.now()))
        co_return;
    // Names the link being revoked for as long as the request and the reload after it run. It is
    // reset below after success and failure alike.
    m_revokingInviteId = invite.id;
    emit inviteStateChanged();
    const SyncContext ctx = m_ctx;
    // Carried out of the handler because C++ allows no co_await inside a catch block, and the
    // outcome decides below whether to reload.
    std::exception_ptr failure;
    try {
        co_await InviteSync::revokeInvite(ctx, invite.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->setErrorWording([failure] { return Lf("撤销邀请失败：%@", cloudsync::localizedDescription(failure)); });
    else
        co_await self->loadInvites();
    // Tested again because the reload above was another wait.
    if (!self)
        co_return;
    self->m_revokingInviteId.reset();
    emit self->inviteStateChanged();
}

model::Project *MembersController::project() const
{
    return m_project;
}

} // namespace members

#include "moc_MembersController.cpp"
