#pragma once

// The project service: the signed-in user's projects between the backend and
// the local store.
//
// - pull(): the backend's list of projects into the store (create, merge,
//   members, the sweep of projects the backend no longer lists, shots).
//   Two pulls of one store do not overlap: a second joins the running one
//   when that one does at least as much, else waits for it.
// - merge(): one row into one project, field by field; the team and the
//   visibility a user just changed here are held back from stale rows for
//   15 s and 8 s.
// - markChangedAndPush() / push(): a project's own fields to the backend,
//   one push per project at a time, sending again when the project changed
//   while its values were on their way.
// - deleteProject(): the owner's deletion of a whole project. The project
//   leaves the store at once together with a pending-deletion record (kind
//   "project"); the record is removed when the backend confirms, kept (with
//   the attempt noted) when the backend cannot be reached, and retried by
//   pushPendingDeletions() - at the start of every pull, and by the pending
//   push sweep. While it is pending no pull brings the project back. When
//   the backend refuses (not the owner) the record is dropped, the project
//   comes back with a pull and SyncStatus says why.
//
// Background failures go to SyncStatus and one console line
// "ProjectSync.<operation> error: <description>".

#include "cloudsync/SyncContext.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <functional>

#include <qcoro/qcorotask.h>

namespace model { class Project; struct ProjectRow; }

namespace cloudsync {

class ProjectSync
{
public:
    // The kind of a project's pending-deletion record.
    static const QString &deletionKind();

    // The shot pulls a project pull ends with (the shot service registers
    // them; without them a pull brings no shots).
    struct ShotPulls
    {
        // Catch-up of every listed project.
        std::function<QCoro::Task<>(SyncContext, QList<QPointer<model::Project>>)> catchUp;
        // Pull of one project's shots.
        std::function<QCoro::Task<>(SyncContext, QPointer<model::Project>)> pull;
    };
    static void setShotPulls(ShotPulls pulls);

    // ---- pull and merge
    static QCoro::Task<> pull(SyncContext ctx, bool trackStatus, bool catchUpAllShots);
    // Writes the row into the project (see above); `now` decides the
    // hold-backs of a recent local team or visibility change.
    static void merge(const model::ProjectRow &row, model::Project *project, const QDateTime &now);
    // How long a local change of the team / the visibility outlives stale rows.
    static constexpr qint64 teamHoldBackMs = 15000;
    static constexpr qint64 visibilityHoldBackMs = 8000;

    // ---- push
    // Marks the project changed, saves, and runs its push (joining a push of
    // the same project that is running). Returns when that push has ended.
    static QCoro::Task<> markChangedAndPush(SyncContext ctx, model::Project *project);
    // One push of the project (counted in SyncStatus); called through
    // markChangedAndPush(), which keeps it to one per project.
    static QCoro::Task<> push(SyncContext ctx, QPointer<model::Project> project);
    // The record of "upsert_project": the six values, p_shooting_date null
    // without a date; with a sync base also p_fields, the fields changed
    // here since (only those are written over the backend's values).
    static QJsonObject upsertParams(const model::Project *project);
    // True while a push of the project runs.
    static bool isPushing(const SyncContext &ctx, const QUuid &projectId);
    // False for a project made here that the backend does not hold yet: it
    // has never been in step with the backend (no sync base) and waits to be
    // sent. What is asked about a project (its shoot days, its invite links)
    // waits until this holds: the backend refuses questions about a project
    // it does not know.
    static bool isOnBackend(const model::Project *project);

    // The user left the project (the backend took it): a pull whose list was
    // asked for before does not bring the project back into the store.
    static void noteLeft(const SyncContext &ctx, const QUuid &projectId);

    // ---- deletion
    static QCoro::Task<> deleteProject(SyncContext ctx, model::Project *project);
    // The backend deletion of one project id (counted in SyncStatus; never
    // throws), settling its pending record. Two calls for one id join.
    static QCoro::Task<> deleteRemoteProject(SyncContext ctx, QUuid projectId);
    // Tries every pending project deletion of the store once.
    static QCoro::Task<> pushPendingDeletions(SyncContext ctx);

private:
    // deleteRemoteProject(), answering whether the backend refused.
    static QCoro::Task<bool> deleteRemote(SyncContext ctx, QUuid projectId);
};

} // namespace cloudsync
