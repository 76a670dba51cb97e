/*
 * Drives the member sheet of a team: the member list, the invite link, adding, role changes,
 * removal and transfer of ownership. Members are read from the store at each call; the store's
 * signals are gathered into one membersChanged(), and the same pass compares the viewer's right to
 * manage with the one last seen, to make or drop the link. load() has to run first for a link to
 * be made, as it pulls the members and marks the link as wanted. Requests run as coroutines that
 * hold QPointers, since controller, team and member can all go while an answer is awaited. Removal
 * and transfer take two steps, a stored target and its confirmation.
 */
#include "teams/TeamMembersController.h"

#include "cloudsync/SyncErrors.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "members/InviteLinks.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "store/Store.h"

#include <QTimer>
#include <algorithm>

using cloudsync::SyncContext;
using cloudsync::TeamSync;
using foundation::CancellationToken;
using foundation::L;
using model::Team;
using model::TeamMember;
using model::TeamRole;

namespace teams {

namespace {
// One value for all controllers. It is read when a link is copied, so a change leaves timers
// already running as they are.
int &teamCopiedDurationMs()
{
    static int ms = 2000;
    return ms;
}
} // namespace

void TeamMembersController::setCopiedDurationMs(int ms)
{
    teamCopiedDurationMs() = ms;
}

TeamMembersController::TeamMembersController(SyncContext ctx, Team *team, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_team(team)
{
    // The starting point for storeChanged(), which recognises a promotion or demotion by the
    // difference from this.
    m_managed = canManage();
    if (store::Store *s = m_ctx.store) {
        // Insertions and removals count whatever their entity; single row changes, below, only for
        // teams and members.
        connect(s, &store::Store::rowsInserted, this,
                [this](const store::StoreEntity *, const QList<store::PersistentModel *> &) { storeChanged(); });
        connect(s, &store::Store::rowsRemoved, this,
                [this](const store::StoreEntity *, const QList<store::PersistentModel *> &) { storeChanged(); });
        connect(s, &store::Store::rowChanged, this, [this](store::PersistentModel *o, int) {
            if (&o->entity() == &Team::staticEntity() || &o->entity() == &TeamMember::staticEntity())
                storeChanged();
        });
    }
}

// Gathers a burst of store signals into one pass: a pull that reports 50 changed rows leads to one
// membersChanged().
void TeamMembersController::storeChanged()
{
    if (m_changeQueued)
        return;
    m_changeQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so that a store change made by a listener queues a pass of
        // its own instead of being lost.
        m_changeQueued = false;
        emit membersChanged();
        // Made an owner or admin while the sheet is open: the link section
        // shows now, and its link is made as when the sheet opened. Made a
        // member: the links the viewer made stop working, this one too.
        const bool manage = canManage();
        const bool promoted = manage && !m_managed;
        if (!manage && m_managed) {
            if (m_linkRunning) {
                // Its answer is dropped when it comes.
                m_linkOutdated = true;
            } else {
                m_inviteLink.reset();
                m_inviteFailed = false;
                m_copied = false;
                emit changed();
            }
        }
        m_managed = manage;
        // Before load() has finished its pull the link is not yet wanted, and load() asks for it
        // itself. The task is not awaited; it runs on by itself.
        if (promoted && m_linkWanted && !m_linkRunning && !m_inviteLink)
            ensureInviteLink();
    });
}

// ---------------------------------------------------------------- roles

TeamRole TeamMembersController::viewerRole() const
{
    return m_team ? TeamRole::parseOrMember(m_team->myRoleRawValue()) : TeamRole(TeamRole::member);
}

bool TeamMembersController::canManage() const
{
    return m_team && m_team->isLive() && viewerRole().canManageMembers();
}

bool TeamMembersController::canTransfer() const
{
    return m_team && m_team->myRoleRawValue() == QLatin1String("owner");
}

TeamRole TeamMembersController::roleOf(const TeamMember *member)
{
    return member ? TeamRole::parseOrMember(member->teamRoleRawValue()) : TeamRole(TeamRole::member);
}

bool TeamMembersController::isOwner(const TeamMember *member)
{
    return member && member->teamRoleRawValue() == QLatin1String("owner");
}

QList<TeamMember *> TeamMembersController::sortedMembers() const
{
    QList<TeamMember *> list;
    if (!m_team)
        return list;
    for (TeamMember *m : m_team->members()) {
        if (m->isLive())
            list.append(m);
    }
    // Owners first, then by joining time, earliest first; equal times keep the order of members().
    // An owner who joined in March comes before members of January and February.
    std::stable_sort(list.begin(), list.end(), [](const TeamMember *a, const TeamMember *b) {
        const bool ao = isOwner(a), bo = isOwner(b);
        if (ao != bo)
            return ao;
        return a->joinedAt() < b->joinedAt();
    });
    return list;
}

int TeamMembersController::memberCount() const
{
    return int(sortedMembers().size());
}

// The pointer is good only as long as the store keeps the row, so the confirmations look the
// member up again by id.
TeamMember *TeamMembersController::memberWithId(const QUuid &remoteId) const
{
    if (!m_team)
        return nullptr;
    for (TeamMember *m : m_team->members()) {
        if (m->isLive() && m->remoteId() == remoteId)
            return m;
    }
    return nullptr;
}

// ---------------------------------------------------------------- load and link

QCoro::Task<> TeamMembersController::load(CancellationToken token)
{
    // Both pointers are taken before the first suspension; afterwards the controller may be gone,
    // and its members can be reached through self only once that is checked.
    QPointer<TeamMembersController> self(this);
    QPointer<Team> team(m_team);
    if (!team)
        co_return;
    co_await TeamSync::pullMembers(m_ctx, team, false);
    if (token.isCancelled() || !self)
        co_return;
    self->m_linkWanted = true;
    // Takes over the role the pull may have brought, so that a pass of storeChanged() still queued
    // does not see it as a promotion and ask for the link a second time.
    self->m_managed = self->canManage();
    co_await self->ensureInviteLink();
}

QCoro::Task<> TeamMembersController::ensureInviteLink()
{
    QPointer<TeamMembersController> self(this);
    // A link once made is kept, and one request runs at a time. A failure leaves the link empty,
    // so calling this again is the retry.
    if (!canManage() || m_inviteLink || m_linkRunning)
        co_return;
    m_linkRunning = true;
    const bool wasFailed = m_inviteFailed;
    m_inviteFailed = false;
    // Needed only after a failure: the field goes from the failure text back to the one for a link
    // in the making.
    if (wasFailed)
        emit changed();
    // The outcome waits in locals, because the members may be written only after the check that
    // the controller still exists.
    std::optional<QString> link;
    bool failed = false;
    try {
        const TeamSync::TeamInvite invite =
            co_await TeamSync::createInvite(m_ctx, m_team, TeamRole::member, QStringLiteral("other"), std::nullopt);
        link = TeamSync::inviteURL(invite).toString();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // Has to be cleared before the call to ensureInviteLink() below, which returns at once while a
    // request counts as running.
    self->m_linkRunning = false;
    if (self->m_linkOutdated) {
        // Made a member while the link was being made: the link stopped
        // working with that (or was refused). Made an owner or admin again
        // meanwhile: a new one is made, as at a promotion.
        self->m_linkOutdated = false;
        emit self->changed();
        if (self->m_linkWanted && self->canManage())
            co_await self->ensureInviteLink();
        co_return;
    }
    // Set together: either there is a link and no failure, or a failure and no link.
    self->m_inviteLink = link;
    self->m_inviteFailed = failed;
    emit self->changed();
}

std::optional<QString> TeamMembersController::inviteURL() const
{
    // Shortened for display only; copying uses the stored link. A link with another scheme keeps
    // it.
    if (!m_inviteLink)
        return std::nullopt;
    return QString(*m_inviteLink).remove(QStringLiteral("https://"));
}

QString TeamMembersController::inviteFieldText() const
{
    // A link wins over the failure text. The last wording also covers the time before a link was
    // asked for, and a viewer who may not manage members.
    if (const auto shown = inviteURL())
        return *shown;
    return m_inviteFailed ? L("链接生成失败") : L("生成中…");
}

void TeamMembersController::copyInviteLink()
{
    if (!m_inviteLink)
        return;
    // The whole link: the web application's address need not be https
    // (the local backend's stand-in is http).
    const QString link = *m_inviteLink;
    // Without a clipboard function the link is still recorded and marked as copied.
    if (m_clipboard)
        m_clipboard(link);
    members::recordCopiedInviteLink(link);
    m_copied = true;
    emit changed();
    // Each copy resets after its own 2 s; a later copy does not cancel it.
    QPointer<TeamMembersController> self(this);
    // With 2000 ms and copies at 0 s and 1.5 s, the first timer clears the mark at 2 s, and the
    // second at 3.5 s finds it cleared.
    QTimer::singleShot(teamCopiedDurationMs(), this, [self] {
        if (!self)
            return;
        self->m_copied = false;
        emit self->changed();
    });
}

// ---------------------------------------------------------------- adding

void TeamMembersController::setAddInput(const QString &text)
{
    if (m_addInput == text)
        return;
    m_addInput = text;
    emit changed();
}

void TeamMembersController::setAddRole(TeamRole role)
{
    if (m_addRole == role)
        return;
    m_addRole = role;
    emit changed();
}

std::optional<QString> TeamMembersController::errorMessage() const
{
    // One wording for every kind of failure. It stays while the input is edited and goes when the
    // next attempt starts.
    if (!m_addFailed)
        return std::nullopt;
    return L("添加失败：找不到该用户或无权限");
}

bool TeamMembersController::canAdd() const
{
    return !m_isAdding && !foundation::text::trimWhitespace(m_addInput).isEmpty();
}

void TeamMembersController::addMember()
{
    if (m_isAdding)
        return;
    const QString text = foundation::text::trimWhitespace(m_addInput);
    if (text.isEmpty() || !m_team)
        return;
    m_isAdding = true;
    m_addFailed = false;
    emit changed();
    // Text and role are handed over as parameters, so what is typed or chosen during the request
    // does not change it.
    [](QPointer<TeamMembersController> self, SyncContext ctx, QPointer<Team> team, QString text,
       TeamRole role) -> QCoro::Task<> {
        bool ok = false;
        try {
            if (team) {
                co_await TeamSync::addMember(ctx, team, text, QString(), role);
                ok = true;
            }
        } catch (...) {
        }
        if (!self)
            co_return;
        self->m_isAdding = false;
        // The input is emptied only on success; after a failure it stays, to be corrected and sent
        // again.
        if (ok)
            self->m_addInput.clear();
        else
            self->m_addFailed = true;
        emit self->changed();
    }(this, m_ctx, m_team, text, m_addRole);
}

// ---------------------------------------------------------------- role menus

void TeamMembersController::toggleRoleMenu(const ActiveTeamRoleMenu &menu)
{
    // The same id closes the menu, another id replaces the one open, so no two are open at once.
    if (m_activeRoleMenu && m_activeRoleMenu->id == menu.id)
        m_activeRoleMenu.reset();
    else
        m_activeRoleMenu = menu;
    emit changed();
}

void TeamMembersController::closeRoleMenu()
{
    if (!m_activeRoleMenu)
        return;
    m_activeRoleMenu.reset();
    emit changed();
}

void TeamMembersController::chooseRole(TeamRole role)
{
    if (!m_activeRoleMenu)
        return;
    // A copy, because the callback may close or replace the menu, which would destroy the function
    // while it runs. If it closed the menu, closeRoleMenu() below does nothing.
    const auto onSelect = m_activeRoleMenu->onSelect;
    if (onSelect)
        onSelect(role);
    closeRoleMenu();
}

void TeamMembersController::setRoleMenuSize(qreal width, qreal height)
{
    m_menuWidth = width;
    m_menuHeight = height;
}

QPointF TeamMembersController::roleMenuCenter(const QRectF &frame, qreal w, qreal h)
{
    // Centred on the frame but kept 12 from both sides of the sheet: with w = 160 and a frame
    // centred at 50, x becomes 92 and the left edge lies at 12. For a menu too wide for both
    // margins the right one wins.
    const qreal x = std::min(sheetWidth - w / 2 - 12, std::max(frame.center().x(), 12 + w / 2));
    qreal y = frame.bottom() + 5 + h / 2;
    // Below the frame by default, above it when the lower edge would pass the limit. A frame from
    // 300 to 330 and h = 100 give y = 385 with the edge at 435; if that is too low, y = 245 and
    // the menu ends at 295, 5 above the frame.
    if (y + h / 2 > menuBottomLimit)
        y = frame.top() - 5 - h / 2;
    return {x, y};
}

void TeamMembersController::changeRole(TeamMember *memberArg, TeamRole role)
{
    // Choosing the role the member already has sends nothing.
    if (!memberArg || roleOf(memberArg) == role || !m_team)
        return;
    // Takes no pointer to the controller, as it reports nothing to it. The member's present label
    // is sent along with the new role, empty when there is none.
    [](SyncContext ctx, QPointer<Team> team, QPointer<TeamMember> member, TeamRole role) -> QCoro::Task<> {
        try {
            if (!team || !member || !member->isLive())
                co_return;
            // Sends "update_team_member", then pulls the members (reported).
            co_await TeamSync::updateMember(ctx, team, member, member->roleLabel().value_or(QString()), role);
        } catch (...) {
            // The row keeps the role stored before.
        }
    }(m_ctx, m_team, memberArg, role);
}

// ---------------------------------------------------------------- removal and transfer

namespace {
// Copies ids and name instead of keeping the pointer: a pull may delete the member while the
// confirmation is open.
TeamMemberTarget targetOf(const TeamMember *m)
{
    return {m->remoteId(), m->userId(), m->displayName()};
}
} // namespace

void TeamMembersController::requestRemove(const TeamMember *member)
{
    // An owner cannot be picked for removal.
    if (!member || !canManage() || isOwner(member))
        return;
    m_removeTarget = targetOf(member);
    emit changed();
}

void TeamMembersController::requestTransfer(const TeamMember *member)
{
    // Needs the owner's own role, where removal is open to whoever may manage members.
    if (!member || !canTransfer() || isOwner(member))
        return;
    m_transferTarget = targetOf(member);
    emit changed();
}

void TeamMembersController::cancelRemove()
{
    if (!m_removeTarget)
        return;
    m_removeTarget.reset();
    emit changed();
}

void TeamMembersController::cancelTransfer()
{
    if (!m_transferTarget)
        return;
    m_transferTarget.reset();
    emit changed();
}

std::optional<QString> TeamMembersController::actionErrorMessage() const
{
    if (!m_actionError)
        return std::nullopt;
    return m_actionError();
}

void TeamMembersController::setActionErrorMessage(const std::optional<QString> &text)
{
    if (!text && !m_actionError)
        return;
    // A given text is wrapped in a function that returns it unchanged, so it keeps its language; a
    // wording from setActionErrorWording() is made anew at each reading.
    if (text)
        m_actionError = [t = *text] { return t; };
    else
        m_actionError = nullptr;
    emit changed();
}

void TeamMembersController::setActionErrorWording(std::function<QString()> wording)
{
    m_actionError = std::move(wording);
    emit changed();
}

void TeamMembersController::confirmRemove()
{
    if (!m_removeTarget)
        return;
    // Copied before the reset destroys it. With the target cleared ahead of the request, a second
    // confirmation finds nothing to do.
    const TeamMemberTarget target = *m_removeTarget;
    m_removeTarget.reset();
    emit changed();
    // The user id is compared as well as the row's id, so a row that now stands for another user
    // is left alone.
    TeamMember *member = memberWithId(target.remoteId);
    // Already gone (a pull removed it meanwhile): nothing left to remove.
    if (!member || member->userId() != target.userId || !m_team)
        return;
    [](QPointer<TeamMembersController> self, SyncContext ctx, QPointer<Team> team,
       QPointer<TeamMember> member) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await TeamSync::removeMember(ctx, member, team);
            co_return;
        } catch (...) {
            // Held by the wording below for as long as the error is shown, since its description
            // is made at each reading.
            failure = std::current_exception();
        }
        if (self)
            self->setActionErrorWording([failure] { return cloudsync::localizedDescription(failure); });
    }(this, m_ctx, m_team, member);
}

void TeamMembersController::confirmTransfer()
{
    if (!m_transferTarget)
        return;
    const TeamMemberTarget target = *m_transferTarget;
    m_transferTarget.reset();
    emit changed();
    TeamMember *member = memberWithId(target.remoteId);
    // Unlike in confirmRemove(), a target that has gone is an error here: the ownership has not
    // moved, and the viewer is told why.
    if (!member || member->userId() != target.userId || !m_team) {
        setActionErrorWording([] {
            return cloudsync::TeamOwnershipTransferError(cloudsync::TeamOwnershipTransferError::Kind::targetNotMember)
                .errorDescription();
        });
        return;
    }
    [](QPointer<TeamMembersController> self, SyncContext ctx, QPointer<Team> team,
       QPointer<TeamMember> member) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await TeamSync::transferOwnership(ctx, team, member);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // On success nothing is reported from here; on failure the exception is turned into a
        // transfer error each time the message is read.
        if (self)
            self->setActionErrorWording(
                [failure] { return TeamSync::ownershipTransferError(failure).errorDescription(); });
    }(this, m_ctx, m_team, member);
}

model::Team *TeamMembersController::team() const
{
    return m_team;
}

} // namespace teams

#include "moc_TeamMembersController.cpp"
