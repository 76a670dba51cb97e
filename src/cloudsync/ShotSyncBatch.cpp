// Many shots in one call: the pushes and backend deletions of a batch edit
// (a status or tags for a selection, a move, a deletion and its undo) go to
// the backend as one "push_shots" call, which runs each change through the
// procedure of the single call and answers change by change. Each shot then
// ends as its own push or deletion would have ended; what the batch could
// not finish (newer reference images, a change made while the call was under
// way, a backend without the procedure) goes through the single path.

#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/SyncErrors.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Iso8601.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QJsonArray>

using namespace backend;
using namespace backend::client;
using namespace foundation;
using model::Project;
using model::Shot;

namespace cloudsync {

namespace {

// The error of one change as the single call would have thrown it.
BackendError batchChangeError(const QJsonObject &answer)
{
    const QString code = answer.value(QLatin1String("code")).toString();
    const int status = code == QLatin1String("42501") ? 403 : 400;
    return BackendError::http(status, answer.value(QLatin1String("message")).toString(), code, {});
}

// One shot's part of a batch call.
struct BatchEntry
{
    QPointer<Shot> shot;
    QUuid id;
    int upsertAt = -1;
    int statusAt = -1;
    ShotSync::UpsertOutcome outcome;
    QUuid token;
    QString statusValue;
    // The pending status is another user's: not sent, and the push fails.
    bool foreignStatus = false;
};

} // namespace

// ---- pushes -------------------------------------------------------------------

QCoro::Task<> ShotSync::pushMany(QList<QPointer<Shot>> shots, QPointer<store::Store> context)
{
    QPointer<ShotSync> self(this);
    const PassScope pass(this);
    // The projects' shot deletions under way reach the backend first (a
    // push of other projects does not wait for them).
    QList<QUuid> projects;
    for (const QPointer<Shot> &s : std::as_const(shots))
        if (s && s->project() && !projects.contains(s->project()->remoteId()))
            projects.append(s->project()->remoteId());
    if (deletionRunningIn(context, projects)) {
        co_await awaitRunningDeletions(context, projects);
        if (!self || !context)
            co_return;
    }
    auto batch = std::make_shared<Batch>();
    QList<QPointer<Shot>> joined;
    for (const QPointer<Shot> &s : std::as_const(shots)) {
        if (!s || !s->isLive() || batch->ids.contains(s->remoteId()))
            continue;
        if (m_pushes.isRunning(s->remoteId()))
            joined.append(s);
        else if (s->hasUnsyncedChanges()) {
            batch->shots.append(s);
            batch->ids.append(s->remoteId());
        }
    }
    QList<SharedResult<bool>> waits;
    if (batch->shots.size() == 1) {
        joined.append(batch->shots.first());
    } else if (!batch->shots.isEmpty()) {
        const quint64 key = ++m_batchKeys;
        // The batch does not hold itself (its entries hold it while it runs).
        const std::weak_ptr<Batch> weak = batch;
        batch->run = [this, weak, context] { return performPushBatch(weak.lock(), context); };
        for (const QPointer<Shot> &s : std::as_const(batch->shots)) {
            const QUuid id = s->remoteId();
            const std::function<QCoro::Task<bool>()> start = [this, key, batch, id, s, context] {
                return joinBatch(key, batch, id, s, context);
            };
            waits.append(m_pushes.join(id, start));
        }
    }
    for (SharedResult<bool> &w : waits) {
        try {
            co_await w;
        } catch (...) {
        }
    }
    for (const QPointer<Shot> &s : std::as_const(joined)) {
        if (!self || !context)
            co_return;
        if (s && s->isLive())
            co_await push(s, context);
    }
    if (self && context)
        co_await settleOrders(context);
}

QCoro::Task<bool> ShotSync::joinBatch(quint64 key, std::shared_ptr<Batch> batch, QUuid id, QPointer<Shot> shot,
                                      QPointer<store::Store> context)
{
    QPointer<ShotSync> self(this);
    bool ok = false;
    // A batch that ended before this entry was made (it failed at once) is
    // not started again.
    if (!batch->finished.contains(id)) {
        try {
            ok = co_await m_batches.join(key, batch->run);
        } catch (...) {
            ok = false;
        }
    }
    if (!self)
        co_return false;
    if (batch->finished.contains(id))
        co_return batch->finished.value(id);
    // Sent, and changed meanwhile (or not sent: newer images): a pass of its own.
    if (shot && shot->isLive() && shot->hasUnsyncedChanges())
        co_return co_await performPush(shot, context);
    co_return ok || (shot && shot->isLive());
}

QCoro::Task<std::optional<ShotSync::BatchAnswers>> ShotSync::sendBatch(QJsonArray changes, QString userId,
                                                                      QList<QJsonObject> *raw,
                                                                      QHash<int, QDateTime> editedAt)
{
    QPointer<ShotSync> self(this);
    QJsonValue answer;
    bool missing = false;
    // Up to 3 attempts, attempt x the retry delay apart, as a single push.
    for (int n = 1;; ++n) {
        std::exception_ptr error;
        try {
            if (!sameUser(userId))
                throw BackendError::cancelled();
            // The ages of the edits as of this attempt: a retry that sent
            // those of the first would date the edits later by the time the
            // failed attempts and the waits took, and an edit older than
            // another member's would be written over it.
            QJsonArray sending = changes;
            for (auto it = editedAt.cbegin(); it != editedAt.cend(); ++it) {
                if (it.key() < 0 || it.key() >= sending.size())
                    continue;
                QJsonObject change = sending.at(it.key()).toObject();
                change.insert(QStringLiteral("p_edit_age_ms"), ageOf(it.value()));
                sending.replace(it.key(), change);
            }
            const QJsonObject params{{QStringLiteral("p_changes"), sending}};
            answer = co_await client()->rpc(QString::fromLatin1(batchProcedure), params, m_token);
        } catch (const BackendError &e) {
            if (isMissingProcedure(e))
                missing = true;
            else
                error = std::current_exception();
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            throw BackendError::cancelled();
        if (missing)
            co_return std::nullopt;
        if (!error)
            break;
        if (n >= 3 || describeFailure(error).cancelled)
            std::rethrow_exception(error);
        if (!co_await sleepFor(m_retryDelay * n, m_token))
            throw BackendError::cancelled();
    }
    const QJsonArray list = answer.toArray();
    if (list.size() != changes.size())
        throw BackendError::decode(QStringLiteral("push_shots answered %1 of %2 changes").arg(list.size()).arg(changes.size()));
    BatchAnswers out;
    out.reserve(list.size());
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        if (raw)
            raw->append(o);
        if (o.value(QLatin1String("ok")).toBool())
            out.append(std::nullopt);
        else
            out.append(batchChangeError(o));
    }
    co_return out;
}

QCoro::Task<bool> ShotSync::performPushBatch(std::shared_ptr<Batch> batch, QPointer<store::Store> contextArg)
{
    if (!batch)
        co_return false;
    QPointer<ShotSync> self(this);
    auto fail = [&batch](const QUuid &id) { batch->finished.insert(id, false); };
    QList<QPointer<Shot>> shots;
    for (const QPointer<Shot> &s : std::as_const(batch->shots)) {
        if (s && s->isLive() && s->project() && s->project()->isLive())
            shots.append(s);
        else if (s)
            fail(s->remoteId());
    }
    if (shots.isEmpty())
        co_return false;
    QPointer<store::Store> context(contextArg ? contextArg.data() : shots.first()->store());
    trackChanges(context);
    status().beginOperation();
    auto end = [this, self](bool ok) {
        if (self)
            status().endOperation(ok);
        return ok;
    };

    QString userId;
    std::exception_ptr failure;
    try {
        const BackendSession session = co_await requireSession(client());
        userId = text::uuidLower(session.user.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        report(shots.first(), failure);
        for (const QPointer<Shot> &s : std::as_const(shots))
            if (s)
                fail(s->remoteId());
        co_return end(false);
    }

    // Projects that need sync go first; a shot whose project stays unsynced
    // is not pushed (no message).
    QList<QPointer<Project>> projects;
    for (const QPointer<Shot> &s : std::as_const(shots))
        if (s && s->project() && s->project()->needsSync() && !projects.contains(s->project()))
            projects.append(s->project());
    for (const QPointer<Project> &p : std::as_const(projects)) {
        if (p && p->isLive() && m_projectPusher) {
            try {
                co_await m_projectPusher(p, context);
            } catch (...) {
            }
            if (!self)
                co_return false;
        }
    }

    // The changes, shot by shot: its field values, then its pending status.
    QList<BatchEntry> entries;
    QJsonArray changes;
    // When the edit of each change with bases was made (its age goes with
    // the call, as of the moment it is sent).
    QHash<int, QDateTime> editedAt;
    for (const QPointer<Shot> &s : std::as_const(shots)) {
        if (!s)
            continue;
        const QUuid id = s->remoteId();
        Project *project = s->isLive() ? s->project() : nullptr;
        if (!project || !project->isLive() || project->needsSync() || !sameUser(userId)) {
            fail(id);
            continue;
        }
        BatchEntry e;
        e.shot = s;
        e.id = id;
        if (s->needsSync()) {
            std::optional<UpsertShotParams> params;
            bool interrupted = false;
            std::exception_ptr error;
            try {
                params = co_await makeUpsertParams(s, text::uuidText(project->remoteId()));
            } catch (const WriteInterruption &) {
                interrupted = true;
            } catch (...) {
                error = std::current_exception();
            }
            if (!self)
                co_return false;
            if (interrupted)
                continue; // newer images: its own push takes it
            if (error) {
                report(s, error);
                fail(id);
                continue;
            }
            if (!s || !s->isLive()) {
                fail(id);
                continue;
            }
            UpsertPlan plan = planUpsert(s, *params);
            QJsonObject body;
            if (plan.changed) {
                // With the bases: a backend without them leaves them unread.
                body = withBases(*params, plan).toJson();
                plan.outcome.sent = *plan.changed + plan.settledByBackend;
                plan.outcome.body = UpsertOutcome::Fields;
            } else {
                body = params->toJson();
                plan.outcome.sent = plan.settledByBackend;
                plan.outcome.body = UpsertOutcome::WholeRow;
            }
            body.insert(QStringLiteral("kind"), QStringLiteral("upsert"));
            e.outcome = plan.outcome;
            e.upsertAt = int(changes.size());
            if (body.contains(QStringLiteral("p_bases")) && plan.editedAt.isValid())
                editedAt.insert(e.upsertAt, plan.editedAt);
            changes.append(body);
        }
        const auto token = s->pendingStatusToken();
        const auto value = s->pendingStatusValue();
        if (token && value) {
            const auto owner = s->pendingStatusOwnerId();
            if (owner && owner->toLower() != userId) {
                e.foreignStatus = true;
            } else {
                e.token = *token;
                e.statusValue = *value;
                e.statusAt = int(changes.size());
                QJsonObject change{{QStringLiteral("kind"), QStringLiteral("status")},
                                   {QStringLiteral("shot_id"), text::uuidText(id)},
                                   {QStringLiteral("new_status"), *value}};
                // What the status was changed from, as a field's base (a
                // backend without it leaves it unread); its age goes with
                // each attempt, or, without a known edit time, none.
                const StatusBase base = statusBaseOf(s);
                if (base.status) {
                    change.insert(QStringLiteral("p_base_status"), *base.status);
                    if (base.editedAt.isValid())
                        editedAt.insert(e.statusAt, base.editedAt);
                }
                changes.append(change);
            }
        } else if (token) {
            s->clearPendingStatus(*token); // a token without a value has nothing to send
        }
        entries.append(e);
    }

    // What a call settled is written down (see performPush()); a failure is
    // told as of the first of its shots still here.
    const auto saveSettledPart = [this, &context](const QList<BatchEntry> &settled) {
        if (!context || !context->hasChanges())
            return true;
        const Shot *first = nullptr;
        for (const BatchEntry &e : settled)
            if (!first && e.shot && e.shot->isLive())
                first = e.shot;
        return saveSettled(context, first);
    };

    // Calls of at most batchLimit changes; a shot's changes stay in one call.
    bool allOk = true;
    qsizetype next = 0;
    while (next < entries.size()) {
        qsizetype last = next;
        int first = -1;
        int count = 0;
        while (last < entries.size()) {
            const BatchEntry &e = entries.at(last);
            const int n = (e.upsertAt >= 0 ? 1 : 0) + (e.statusAt >= 0 ? 1 : 0);
            if (count + n > batchLimit && count > 0)
                break;
            if (first < 0 && n > 0)
                first = e.upsertAt >= 0 ? e.upsertAt : e.statusAt;
            count += n;
            ++last;
        }
        const QList<BatchEntry> part = entries.mid(next, last - next);
        next = last;
        if (count == 0) {
            for (const BatchEntry &e : part)
                if (e.foreignStatus)
                    fail(e.id);
            continue;
        }
        std::optional<BatchAnswers> answers;
        QList<QJsonObject> raw;
        try {
            QJsonArray call;
            QHash<int, QDateTime> callEditedAt;
            for (int i = first; i < first + count; ++i) {
                if (editedAt.contains(i))
                    callEditedAt.insert(int(call.size()), editedAt.value(i));
                call.append(changes.at(i));
            }
            answers = co_await sendBatch(call, userId, &raw, callEditedAt);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return false;
        if (failure) {
            report(part.first().shot, failure);
            for (const BatchEntry &e : part)
                fail(e.id);
            failure = nullptr;
            allOk = false;
            continue;
        }
        if (!answers) {
            // A backend without the procedure: each shot on its own, one
            // after another (what is left of the batch).
            for (qsizetype i = next - part.size(); i < entries.size(); ++i) {
                const BatchEntry &e = entries.at(i);
                if (!e.shot) {
                    fail(e.id);
                    continue;
                }
                const bool ok = co_await performPush(e.shot, context);
                if (!self)
                    co_return false;
                batch->finished.insert(e.id, ok);
                allOk = allOk && ok;
            }
            break;
        }
        for (const BatchEntry &e : part) {
            Shot *s = e.shot;
            if (!s || !s->isLive() || !sameUser(userId)) {
                fail(e.id);
                allOk = false;
                continue;
            }
            bool ok = !e.foreignStatus;
            if (e.upsertAt >= 0) {
                const auto &error = answers->at(e.upsertAt - first);
                if (error) {
                    noteRefusal(userId, e.id, std::make_exception_ptr(*error));
                    report(s, std::make_exception_ptr(*error));
                    ok = false;
                } else {
                    UpsertOutcome outcome = e.outcome;
                    takeConflicts(outcome, raw.value(e.upsertAt - first));
                    acknowledgeFields(s, outcome);
                }
            }
            if (e.statusAt >= 0) {
                const auto &error = answers->at(e.statusAt - first);
                if (!error) {
                    // The backend answered for the status, whatever became
                    // of the fields beside it: a status it took is settled
                    // (sent again with them later, it would go over another
                    // member's newer status); a newer one it kept is taken.
                    if (!takeBackendStatus(s, e.token, e.statusValue, raw.value(e.statusAt - first)))
                        acknowledgeStatus(s, e.token, e.statusValue);
                } else if (ok && isShotGoneOnBackend(std::make_exception_ptr(*error))) {
                    // Deleted by someone meanwhile: the shot's own pass
                    // brings it back with its status (see performPush()).
                    s->setNeedsSync(true);
                    continue;
                } else if (ok) {
                    noteRefusal(userId, e.id, std::make_exception_ptr(*error));
                    report(s, std::make_exception_ptr(*error));
                    ok = false;
                }
            }
            if (!ok) {
                fail(e.id);
                allOk = false;
            }
        }
        // What this call settled is written before the next call goes out
        // (see performPush()): a later call may take long or never end.
        if (!saveSettledPart(part))
            allOk = false;
    }
    if (!saveSettledPart(entries))
        allOk = false;
    co_return end(allOk);
}

// ---- deletions ----------------------------------------------------------------

QCoro::Task<> ShotSync::deleteShots(QPointer<store::Store> context, QList<QUuid> shotIds, QUuid projectId)
{
    if (!context)
        co_return;
    if (shotIds.size() == 1) {
        co_await deleteShot(context, shotIds.first(), projectId);
        co_return;
    }
    QList<QUuid> ids;
    for (const QUuid &id : std::as_const(shotIds)) {
        if (ids.contains(id))
            continue;
        if (isLiveInStore(context, id)) {
            // Live again (its delete was undone): nothing to delete.
            context->removePendingDeletion(QString::fromLatin1(pendingDeletionKind), text::uuidText(id));
            continue;
        }
        ids.append(id);
    }
    noteDeletions(context, ids, projectId);
    if (const auto err = context->save())
        logFailure("ShotSync.deleteShot", err->message);
    if (ids.isEmpty())
        co_return;
    auto batch = std::make_shared<Batch>();
    batch->ids = ids;
    const quint64 key = ++m_batchKeys;
    const std::weak_ptr<Batch> weak = batch;
    batch->run = [this, weak, context] { return performDeletionBatch(weak.lock(), context); };
    QList<SharedResult<bool>> waits;
    for (const QUuid &id : std::as_const(ids)) {
        const std::function<QCoro::Task<bool>()> start = [this, key, batch, id] {
            return joinDeletionBatch(key, batch, id);
        };
        waits.append(m_deletions.join(id, start));
    }
    for (SharedResult<bool> &w : waits) {
        try {
            co_await w;
        } catch (...) {
        }
    }
}

QCoro::Task<bool> ShotSync::joinDeletionBatch(quint64 key, std::shared_ptr<Batch> batch, QUuid id)
{
    QPointer<ShotSync> self(this);
    if (!batch->finished.contains(id)) {
        try {
            co_await m_batches.join(key, batch->run);
        } catch (...) {
        }
    }
    if (!self)
        co_return false;
    co_return batch->finished.value(id, false);
}

QCoro::Task<bool> ShotSync::performDeletionBatch(std::shared_ptr<Batch> batch, QPointer<store::Store> context)
{
    if (!batch)
        co_return false;
    QPointer<ShotSync> self(this);
    // Pushes of these shots under way could create them again after the
    // deletion: they finish first.
    for (const QUuid &id : std::as_const(batch->ids)) {
        if (m_pushes.isRunning(id)) {
            const std::function<QCoro::Task<bool>()> nothing = []() -> QCoro::Task<bool> { co_return false; };
            try {
                co_await m_pushes.join(id, nothing);
            } catch (...) {
            }
            if (!self)
                co_return false;
        }
    }
    QList<QPair<QUuid, store::PendingDeletion>> due;
    for (const QUuid &id : std::as_const(batch->ids)) {
        const QString text = text::uuidText(id);
        if (!context || !hasPendingDeletion(context, id)) {
            batch->finished.insert(id, true); // settled meanwhile
        } else if (isLiveInStore(context, id)) {
            context->removePendingDeletion(QString::fromLatin1(pendingDeletionKind), text);
            saveSoon(context);
            batch->finished.insert(id, true);
        } else {
            due.append({id, pendingDeletionOf(context, id).value_or(store::PendingDeletion())});
        }
    }
    if (due.isEmpty())
        co_return true;
    status().beginOperation();
    bool allOk = true;
    QSet<QUuid> pulls;
    for (qsizetype at = 0; at < due.size(); at += batchLimit) {
        const QList<QPair<QUuid, store::PendingDeletion>> part = due.mid(at, batchLimit);
        QJsonArray changes;
        for (const auto &[id, record] : part) {
            QJsonObject change{{QStringLiteral("kind"), QStringLiteral("delete")}, {QStringLiteral("p_id"), text::uuidText(id)}};
            if (record.requestedAt.isValid())
                change.insert(QStringLiteral("p_deleted_at"), iso8601::format(record.requestedAt));
            changes.append(change);
        }
        std::optional<BatchAnswers> answers;
        std::exception_ptr failure;
        try {
            const BackendSession session = co_await requireSession(client());
            answers = co_await sendBatch(changes, text::uuidLower(session.user.id));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return false;
        if (!failure && !answers) {
            // A backend without the procedure: one deletion after another.
            status().endOperation(allOk);
            for (qsizetype i = at; i < due.size(); ++i) {
                const bool ok = co_await performDeletion(context, due.at(i).first);
                if (!self)
                    co_return false;
                batch->finished.insert(due.at(i).first, ok);
                allOk = allOk && ok;
            }
            co_return allOk;
        }
        for (qsizetype i = 0; i < part.size(); ++i) {
            const auto &[id, record] = part.at(i);
            std::exception_ptr one = failure;
            if (!one && answers->at(i))
                one = std::make_exception_ptr(*answers->at(i));
            const DeletionEnd end = settleDeletion(context, id, record, one);
            batch->finished.insert(id, end.ok);
            allOk = allOk && end.ok;
            if (end.pullProject)
                pulls.insert(*end.pullProject);
        }
    }
    status().endOperation(allOk);
    for (const QUuid &projectId : std::as_const(pulls)) {
        if (!self || !context)
            break;
        Project *project = model::withRemoteId<Project>(*context, projectId).value(0);
        if (project && project->isLive())
            co_await pull(project, context, false);
    }
    co_return allOk;
}

} // namespace cloudsync
