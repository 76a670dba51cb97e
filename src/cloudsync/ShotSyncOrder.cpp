// One place per shot: after this device has delivered its order changes of
// a project, the backend settles shots that share an order (two members'
// reorders or inserts that crossed), in one fixed way for every member.

#include "cloudsync/ShotSync.h"

#include "backend/client/BackendClient.h"
#include "cloudsync/SyncErrors.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

using namespace backend::client;
using namespace foundation;
using model::Project;
using model::Shot;

namespace cloudsync {

void ShotSync::noteOrderWritten(const Shot *shot, const UpsertOutcome &outcome)
{
    // A whole row (or the older body) carries the order too.
    if (outcome.body == UpsertOutcome::Fields && !outcome.withoutBase && !outcome.sent.contains(QLatin1String("order")))
        return;
    const Project *project = shot ? shot->project() : nullptr;
    if (project && shot->store())
        noteOrderToSettle(shot->store(), project->remoteId());
}

namespace {

const QString &orderKind()
{
    static const QString kind = QString::fromLatin1(ShotSync::orderToSettleKind);
    return kind;
}

} // namespace

void ShotSync::noteOrderToSettle(store::Store *context, const QUuid &projectId)
{
    if (!context)
        return;
    const QString id = text::uuidText(projectId);
    ++m_orderWrites[support::tableKey(context, id)];
    if (context->hasPendingDeletion(orderKind(), id))
        return;
    // Kept in the store: shots that share a place stay so for everyone until
    // someone settles them, also when this application stops first.
    context->addPendingDeletion({orderKind(), id, QString(), QDateTime::currentDateTimeUtc()});
    saveSoon(context);
}

void ShotSync::forgetOrderToSettle(store::Store *context, const QUuid &projectId)
{
    const QString id = text::uuidText(projectId);
    if (!context || !context->hasPendingDeletion(orderKind(), id))
        return;
    context->removePendingDeletion(orderKind(), id);
    saveSoon(context);
}

bool ShotSync::deliveredOrder(const Project *project) const
{
    for (const Shot *s : project->liveShots()) {
        if (m_pushes.isRunning(s->remoteId()))
            return false;
        // A shot without a base may be created with its order.
        if (s->needsSync() && (!s->hasSyncBase() || s->changedFields().contains(QLatin1String("order"))))
            return false;
    }
    return true;
}

QList<QUuid> ShotSync::ordersToSettle(const store::Store *context) const
{
    QList<QUuid> out;
    if (!context)
        return out;
    for (const store::PendingDeletion &d : context->pendingDeletions(orderKind()))
        if (const QUuid id = QUuid::fromString(d.remoteId); !id.isNull())
            out.append(id);
    return out;
}

QCoro::Task<> ShotSync::settleOrders(QPointer<store::Store> context)
{
    if (!context)
        co_return;
    QPointer<ShotSync> self(this);
    const QList<QUuid> due = ordersToSettle(context);
    for (const QUuid &projectId : due) {
        if (!self || !context)
            co_return;
        // A shot deletion of the project under way lands first: settled
        // before it, the order would be numbered around the deleted shot.
        const QList<QUuid> deleting{projectId};
        if (deletionRunningIn(context, deleting)) {
            co_await awaitRunningDeletions(context, deleting);
            if (!self || !context)
                co_return;
            if (!context->hasPendingDeletion(orderKind(), text::uuidText(projectId)))
                continue; // settled meanwhile by another pass
        }
        const QString key = support::tableKey(context, text::uuidText(projectId));
        // Settled meanwhile, or being settled by another pass (what was
        // written meanwhile is settled after that).
        if (!context->hasPendingDeletion(orderKind(), text::uuidText(projectId)) || m_settlingOrders.contains(key))
            continue;
        const Project *project = model::withRemoteId<Project>(*context, projectId).value(0);
        if (!project || !project->isLive()) {
            forgetOrderToSettle(context, projectId);
            continue;
        }
        // The rest of this device's reorder is still on its way: its last
        // push settles.
        if (!deliveredOrder(project))
            continue;
        // The record stays until the backend has settled: an application
        // stopped while the call is under way settles at its next start.
        m_settlingOrders.insert(key);
        const quint64 writes = m_orderWrites.value(key);
        std::exception_ptr failure;
        try {
            co_await requireSession(client());
            QJsonObject params;
            params.insert(QString::fromLatin1("p_project_id"), text::uuidLower(projectId));
            co_await client()->rpc(QString::fromLatin1(settleProcedure), params, m_token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        m_settlingOrders.remove(key);
        if (!context)
            co_return;
        if (!failure) {
            if (m_orderWrites.value(key) == writes)
                forgetOrderToSettle(context, projectId);
            else if (const Project *again = model::withRemoteId<Project>(*context, projectId).value(0);
                     again && again->isLive() && deliveredOrder(again))
                co_await settleOrders(context); // written again meanwhile, and nothing more waits
            continue;
        }
        // An older backend (no such procedure) and a refusal stay as they
        // are; anything else is tried again after the next push.
        const auto backend = backendError(failure);
        if (backend && (isMissingProcedure(*backend) || isRefusal(*backend)))
            forgetOrderToSettle(context, projectId);
        const char *operation = "ShotSync.settleOrders";
        logFailure(operation, failure);
    }
}

} // namespace cloudsync
