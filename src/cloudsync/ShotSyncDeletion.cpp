// Shot deletion on the backend. The caller has removed the shot locally; the
// deletion is kept in the store as a pending deletion (kind "shot", scope:
// the project) until the backend confirmed it, retried by every sweep, and
// no pull brings the shot back while it is pending.
//
// A deletion is never recorded, sent or retried for a shot that is live in
// the store again (its delete was undone): its record is dropped instead. A
// deletion the backend refuses (the user may not delete shots) is dropped
// and the shot comes back from the backend, with the reason in SyncStatus
// once. A confirmed deletion leaves a tombstone (kind "shot-deleted") for a
// while, so that a shot that comes back because someone edited it without
// knowing of the deletion is told to the user.

#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/SyncErrors.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

using namespace backend;
using namespace backend::client;
using namespace foundation;

namespace cloudsync {

namespace {

const QString &shotDeletionKind()
{
    static const QString kind = QString::fromLatin1(ShotSync::pendingDeletionKind);
    return kind;
}

// The shot deletions waiting for the backend among these projects' shots.
QList<store::PendingDeletion> deletionsInProjects(const store::Store &context, const QList<QUuid> &projectIds)
{
    QList<store::PendingDeletion> found;
    for (const store::PendingDeletion &d : context.pendingDeletions(shotDeletionKind()))
        for (const QUuid &project : projectIds)
            if (text::sameId(d.scopeId, text::uuidText(project))) {
                found.append(d);
                break;
            }
    return found;
}

const QString &shotTombstoneKind()
{
    static const QString kind = QString::fromLatin1(ShotSync::deletedShotKind);
    return kind;
}

// How long a confirmed deletion is remembered.
constexpr qint64 tombstoneDays = 30;

} // namespace

bool ShotSync::hasPendingDeletion(const store::Store *context, const QUuid &shotId) const
{
    return context && context->hasPendingDeletion(shotDeletionKind(), text::uuidText(shotId));
}

bool ShotSync::isLiveInStore(const store::Store *context, const QUuid &shotId)
{
    if (!context)
        return false;
    for (model::Shot *s : model::withRemoteId<model::Shot>(*context, shotId))
        if (s->isLive())
            return true;
    return false;
}

void ShotSync::noteDeletions(store::Store *context, const QList<QUuid> &shotIds, const QUuid &projectId)
{
    if (!context)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QUuid &shotId : shotIds) {
        const QString id = text::uuidText(shotId);
        if (context->hasPendingDeletion(shotDeletionKind(), id))
            continue;
        store::PendingDeletion deletion;
        deletion.kind = shotDeletionKind();
        deletion.remoteId = id;
        deletion.scopeId = text::uuidText(projectId);
        deletion.requestedAt = now;
        context->addPendingDeletion(deletion);
    }
}

QCoro::Task<> ShotSync::deleteShot(store::Store *context, QUuid shotId, QUuid projectId)
{
    if (!context)
        co_return;
    if (isLiveInStore(context, shotId)) {
        // Live again (its delete was undone): nothing to delete.
        context->removePendingDeletion(shotDeletionKind(), text::uuidText(shotId));
        co_return;
    }
    noteDeletions(context, {shotId}, projectId);
    if (const auto err = context->save())
        logFailure("ShotSync.deleteShot", err->message);
    co_await runDeletion(context, shotId);
}

QCoro::Task<bool> ShotSync::runDeletion(QPointer<store::Store> context, QUuid shotId)
{
    const std::function<QCoro::Task<bool>()> start = [this, context, shotId] { return performDeletion(context, shotId); };
    co_return co_await m_deletions.join(shotId, start);
}

QCoro::Task<bool> ShotSync::performDeletion(QPointer<store::Store> context, QUuid shotId)
{
    QPointer<ShotSync> self(this);
    // A push of the shot that is under way could create it again after the
    // deletion: it finishes first.
    if (m_pushes.isRunning(shotId)) {
        const std::function<QCoro::Task<bool>()> nothing = []() -> QCoro::Task<bool> { co_return false; };
        co_await m_pushes.join(shotId, nothing);
        if (!self)
            co_return false;
    }
    const QString id = text::uuidText(shotId);
    if (!context || !context->hasPendingDeletion(shotDeletionKind(), id))
        co_return true; // settled meanwhile
    if (isLiveInStore(context, shotId)) {
        context->removePendingDeletion(shotDeletionKind(), id);
        saveSoon(context);
        co_return true;
    }
    const store::PendingDeletion record = pendingDeletionOf(context, shotId).value_or(store::PendingDeletion());
    status().beginOperation();
    std::exception_ptr failure;
    try {
        co_await requireSession(client());
        // When it was deleted here tells the backend whose later edits the
        // deletion throws away (they are told about it); a backend without
        // that parameter gets the id alone.
        QJsonObject params{{QString::fromLatin1("p_id"), id}};
        if (record.requestedAt.isValid())
            params.insert(QStringLiteral("p_deleted_at"), iso8601::format(record.requestedAt));
        bool older = false;
        try {
            co_await client()->rpc(QString::fromLatin1("delete_shot"), params, m_token);
        } catch (const BackendError &e) {
            if (!params.contains(QStringLiteral("p_deleted_at")) || !isMissingProcedure(e))
                throw;
            older = true;
        }
        if (older) {
            const QJsonObject plain{{QString::fromLatin1("p_id"), id}};
            co_await client()->rpc(QString::fromLatin1("delete_shot"), plain, m_token);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    const DeletionEnd end = settleDeletion(context, shotId, record, failure);
    status().endOperation(end.ok);
    if (end.pullProject && context) {
        model::Project *project = model::withRemoteId<model::Project>(*context, *end.pullProject).value(0);
        if (project && project->isLive())
            co_await pull(project, context, false);
    }
    co_return end.ok;
}

std::optional<store::PendingDeletion> ShotSync::pendingDeletionOf(const store::Store *context,
                                                                  const QUuid &shotId) const
{
    const QString id = text::uuidText(shotId);
    std::optional<store::PendingDeletion> record;
    if (context)
        for (const store::PendingDeletion &d : context->pendingDeletions(shotDeletionKind()))
            if (text::sameId(d.remoteId, id))
                record = d;
    return record;
}

ShotSync::DeletionEnd ShotSync::settleDeletion(store::Store *context, const QUuid &shotId,
                                               const store::PendingDeletion &record, std::exception_ptr failure)
{
    const QString id = text::uuidText(shotId);
    if (!failure) {
        if (context) {
            // Confirmed: remembered for a while as a tombstone (unless the
            // shot is back here already: its undo pushes it again).
            m_deletedAt.insert(shotId, ++m_sequence);
            context->removePendingDeletion(shotDeletionKind(), id);
            if (!isLiveInStore(context, shotId)) {
                store::PendingDeletion tombstone = record;
                tombstone.kind = shotTombstoneKind();
                tombstone.remoteId = id;
                tombstone.requestedAt = QDateTime::currentDateTimeUtc();
                tombstone.attempts = 0;
                tombstone.lastError.clear();
                context->addPendingDeletion(tombstone);
            }
            saveSoon(context);
        }
        return {true, std::nullopt};
    }
    const FailureInfo info = describeFailure(failure);
    const auto backend = backendError(failure);
    if (backend && isRefusal(*backend)) {
        // The backend will never carry it out: the record goes, and the shot
        // comes back from the backend (the others still see it).
        reportError([failure] { return Lf("镜头删除失败：%@", localizedDescription(failure)); }, "ShotSync.deleteShot",
                    info.description);
        if (!context)
            return {false, std::nullopt};
        context->removePendingDeletion(shotDeletionKind(), id);
        if (const auto err = context->save())
            logFailure("ShotSync.deleteShot", err->message);
        return {false, text::parseUuid(record.scopeId)};
    }
    if (context) {
        context->notePendingDeletionAttempt(shotDeletionKind(), id, info.description);
        saveSoon(context);
    }
    if (!info.cancelled) {
        reportError([failure] { return Lf("镜头删除失败：%@", localizedDescription(failure)); }, "ShotSync.deleteShot",
                    info.description);
    }
    return {false, std::nullopt};
}

std::optional<QUuid> ShotSync::runningDeletionIn(const store::Store *context, const QList<QUuid> &projectIds) const
{
    if (!context || projectIds.isEmpty() || m_deletions.runningCount() == 0)
        return std::nullopt;
    for (const store::PendingDeletion &d : deletionsInProjects(*context, projectIds)) {
        const auto id = text::parseUuid(d.remoteId);
        if (id && m_deletions.isRunning(*id))
            return id;
    }
    return std::nullopt;
}

bool ShotSync::hasPendingDeletionIn(const store::Store *context, const QUuid &projectId) const
{
    return context && !deletionsInProjects(*context, {projectId}).isEmpty();
}

QCoro::Task<> ShotSync::awaitRunningDeletions(QPointer<store::Store> context, QList<QUuid> projectIds)
{
    QPointer<ShotSync> self(this);
    while (self && context) {
        const std::optional<QUuid> running = runningDeletionIn(context, projectIds);
        if (!running)
            co_return;
        // Joined, never started: a deletion leaves the table when it ends
        // (confirmed or failed), so this wait ends with it.
        const std::function<QCoro::Task<bool>()> nothing = []() -> QCoro::Task<bool> { co_return false; };
        try {
            co_await m_deletions.join(*running, nothing);
        } catch (...) {
        }
    }
}

QCoro::Task<> ShotSync::retryPendingDeletions(QPointer<store::Store> context, std::optional<QUuid> projectId)
{
    if (!context)
        co_return;
    QPointer<ShotSync> self(this);
    const QString scope = projectId ? text::uuidText(*projectId) : QString();
    QList<QUuid> ids;
    bool dropped = false;
    for (const store::PendingDeletion &d : context->pendingDeletions(shotDeletionKind())) {
        if (projectId && !text::sameId(d.scopeId, scope))
            continue;
        const auto id = text::parseUuid(d.remoteId);
        if (!id)
            continue;
        if (isLiveInStore(context, *id)) {
            // The shot is live again: its deletion is void.
            context->removePendingDeletion(shotDeletionKind(), d.remoteId);
            dropped = true;
            continue;
        }
        ids.append(*id);
    }
    // Tombstones are kept for a while only.
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-tombstoneDays);
    for (const store::PendingDeletion &d : context->pendingDeletions(shotTombstoneKind())) {
        if (d.requestedAt < oldest) {
            context->removePendingDeletion(shotTombstoneKind(), d.remoteId);
            dropped = true;
        }
    }
    if (dropped)
        saveSoon(context);
    for (const QUuid &id : std::as_const(ids)) {
        if (!context || !self)
            co_return;
        co_await runDeletion(context, id); // (joins one on its way)
    }
}

} // namespace cloudsync
