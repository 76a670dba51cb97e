/*
 * Runs the move of a project into a team, one at a time, and keeps the state a sheet shows
 * meanwhile. The choice is stored as a team id, which confirm() resolves against the teams still
 * live before it starts a coroutine for the move. While m_isMoving is set, select(), close(),
 * createTeam() and a further confirm() do nothing. A failure clears that flag and stores the
 * error; views learn of state changes through changed().
 */
#include "projects/TeamTransferController.h"

#include "cloudsync/SyncErrors.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "model/Project.h"
#include "model/Team.h"

#include <qcoro/qcorotask.h>

using foundation::Lf;
using foundation::Ln;
using model::Project;
using model::Team;

namespace projects {

TeamTransferController::TeamTransferController(cloudsync::SyncContext ctx, Project *project, QList<Team *> teams,
                                               Callbacks callbacks, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_project(project), m_callbacks(std::move(callbacks))
{
    for (Team *t : teams)
        m_teams.append(t);
}

Project *TeamTransferController::project() const
{
    return m_project;
}

QList<Team *> TeamTransferController::teams() const
{
    QList<Team *> out;
    // A QPointer turns null when its team is destroyed, so the result can be shorter than m_teams.
    for (const QPointer<Team> &t : m_teams)
        if (t && t->isLive())
            out.append(t);
    return out;
}

void TeamTransferController::setTeams(const QList<Team *> &teams)
{
    QList<QPointer<Team>> next;
    for (Team *t : teams)
        next.append(t);
    // Compared by pointer and by order: the same teams in another order count as a change.
    if (next == m_teams)
        return;
    m_teams = next;
    Q_EMIT changed();
}

Team *TeamTransferController::selectedTeam() const
{
    if (!m_selected)
        return nullptr;
    // Looked up afresh on each call. If the team has gone, m_selected keeps its id, and the choice
    // resolves again once a team with that id is back.
    for (Team *t : teams())
        if (t->remoteId() == *m_selected)
            return t;
    return nullptr;
}

bool TeamTransferController::isSelected(const Team *team) const
{
    return team && m_selected && team->remoteId() == *m_selected;
}

void TeamTransferController::setHovered(const Team *team)
{
    const std::optional<QUuid> id = team ? std::optional<QUuid>(team->remoteId()) : std::nullopt;
    // Repeated reports of the same team stop here and emit nothing.
    if (id == m_hovered)
        return;
    m_hovered = id;
    Q_EMIT changed();
}

void TeamTransferController::select(const Team *team)
{
    if (!team || m_isMoving)
        return;
    m_selected = team->remoteId();
    m_error.reset();
    Q_EMIT changed();
}

void TeamTransferController::close()
{
    if (!m_isMoving && m_callbacks.onClose)
        m_callbacks.onClose();
}

void TeamTransferController::createTeam()
{
    if (!m_isMoving && m_callbacks.onCreateTeam)
        m_callbacks.onCreateTeam();
}

void TeamTransferController::confirm()
{
    Team *team = selectedTeam();
    if (!team || m_isMoving)
        return;
    // Set before the task starts: one move at a time.
    m_isMoving = true;
    m_error.reset();
    Q_EMIT changed();
    // The lambda captures nothing: parameters are copied into the coroutine's frame and so outlive
    // the lambda object, which is gone after the first suspension. The object pointers are weak
    // because controller, project or team may be destroyed during the move.
    [](QPointer<TeamTransferController> self, cloudsync::SyncContext ctx, QPointer<Project> project,
       QPointer<Team> team) -> QCoro::Task<> {
        // Kept as the error, not as its text: the sheet words it anew when
        // the interface language changes while it is shown.
        std::optional<cloudsync::ProjectTeamTransferError> failure;
        try {
            co_await cloudsync::TeamSync::moveProjectToTeam(ctx, project, team);
        } catch (...) {
            failure = cloudsync::TeamSync::projectTransferError(std::current_exception());
        }
        // Has to come before the first use of a member, since the controller may have gone during
        // the await.
        if (!self)
            co_return;
        if (failure) {
            self->m_isMoving = false;
            self->m_error = failure;
            Q_EMIT self->changed();
            co_return;
        }
        if (self->m_callbacks.onTransferred && team)
            self->m_callbacks.onTransferred(team);
    }(this, m_ctx, m_project, team);
}

std::optional<QString> TeamTransferController::errorMessage() const
{
    if (!m_error)
        return std::nullopt;
    return m_error->errorDescription();
}

QString TeamTransferController::teamDetail(const Team *team)
{
    if (!team)
        return {};
    // Of the two counts, the qint64 one fills %lld; the permission's label fills %@.
    return Ln("%lld 个成员 · 默认%@", team->members().size(), qint64(team->members().size()), team->defaultPermission().label());
}

} // namespace projects

#include "moc_TeamTransferController.cpp"
