// Shot deletion on the backend. The caller has removed the shot locally; the
// deletion is kept in the store as a pending deletion (kind "shot", scope:
// the project) until the backend confirmed it, retried by every sweep, and
// no pull brings the shot back while it is pending.

#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "store/Store.h"

using namespace backend;
using namespace backend::client;
using namespace foundation;

namespace cloudsync {

bool ShotSync::hasPendingDeletion(const store::Store *context, const QUuid &shotId) const
{
    return context && context->hasPendingDeletion(QString::fromLatin1(pendingDeletionKind), text::uuidText(shotId));
}

QCoro::Task<> ShotSync::deleteShot(store::Store *context, QUuid shotId, QUuid projectId)
{
    if (!context)
        co_return;
    const QString kind = QString::fromLatin1(pendingDeletionKind);
    const QString id = text::uuidText(shotId);
    if (!context->hasPendingDeletion(kind, id)) {
        store::PendingDeletion deletion;
        deletion.kind = kind;
        deletion.remoteId = id;
        deletion.scopeId = text::uuidText(projectId);
        deletion.requestedAt = QDateTime::currentDateTimeUtc();
        context->addPendingDeletion(deletion);
    }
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
    const QString kind = QString::fromLatin1(pendingDeletionKind);
    const QString id = text::uuidText(shotId);
    status().beginOperation();
    std::exception_ptr failure;
    try {
        co_await requireSession(client());
        const QJsonObject params{{QString::fromLatin1("p_id"), text::uuidText(shotId)}};
        co_await client()->rpc(QString::fromLatin1("delete_shot"), params,
                               m_token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (!failure) {
        if (context) {
            context->removePendingDeletion(kind, id);
            if (const auto err = context->save())
                logFailure("ShotSync.deleteShot", err->message);
        }
        status().endOperation(true);
        co_return true;
    }
    const FailureInfo info = describeFailure(failure);
    if (context) {
        context->notePendingDeletionAttempt(kind, id, info.description);
        if (const auto err = context->save())
            logFailure("ShotSync.deleteShot", err->message);
    }
    if (!info.cancelled) {
        status().setLastError(Lf("镜头删除失败：%@", info.description));
        status().setLastErrorAt(QDateTime::currentDateTimeUtc());
        logFailure("ShotSync.deleteShot", info.description);
    }
    status().endOperation(false);
    co_return false;
}

QCoro::Task<> ShotSync::retryPendingDeletions(QPointer<store::Store> context, std::optional<QUuid> projectId)
{
    if (!context)
        co_return;
    QPointer<ShotSync> self(this);
    const QString scope = projectId ? text::uuidText(*projectId) : QString();
    QList<QUuid> ids;
    for (const store::PendingDeletion &d : context->pendingDeletions(QString::fromLatin1(pendingDeletionKind))) {
        if (projectId && !text::sameId(d.scopeId, scope))
            continue;
        if (const auto id = text::parseUuid(d.remoteId))
            ids.append(*id);
    }
    for (const QUuid &id : std::as_const(ids)) {
        if (!context || !self)
            co_return;
        if (m_deletions.isRunning(id))
            continue;
        co_await runDeletion(context, id);
    }
}

} // namespace cloudsync
