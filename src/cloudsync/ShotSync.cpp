#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/CustomColumnSync.h"
#include "cloudsync/SyncSupport.h"
#include "cloudsync/TagText.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "store/Store.h"

using namespace backend;
using namespace backend::client;
using namespace foundation;
using model::Project;
using model::Shot;

namespace cloudsync {

namespace {

// Columns that only track the sync itself: writing them is no edit.
bool isBookkeeping(int column)
{
    return column == Shot::NeedsSyncColumn || column == Shot::PendingStatusValueColumn
        || column == Shot::PendingStatusTokenColumn || column == Shot::PendingStatusOwnerIdColumn;
}

// Up to 3 attempts, attempt x delay apart. A cancellation or a
// WriteInterruption stops at once; the last error is thrown.
template <typename T>
QCoro::Task<T> retrying(std::function<QCoro::Task<T>()> attempt, std::chrono::milliseconds delay,
                        CancellationToken token)
{
    for (int n = 1;; ++n) {
        std::exception_ptr error;
        try {
            co_return co_await attempt();
        } catch (const WriteInterruption &) {
            throw;
        } catch (...) {
            error = std::current_exception();
        }
        if (n >= 3 || describeFailure(error).cancelled)
            std::rethrow_exception(error);
        if (!co_await sleepFor(delay * n, token))
            throw BackendError::cancelled();
    }
}

} // namespace

ShotSync &ShotSync::instance()
{
    static ShotSync *instance = new ShotSync;
    return *instance;
}

ShotSync::ShotSync(BackendClient *client, SyncStatus *status, QObject *parent)
    : QObject(parent), m_client(client), m_status(status)
{
    m_customColumns = client ? new CustomColumnSync(client, this) : &CustomColumnSync::instance();
}

ShotSync::~ShotSync()
{
    m_token.cancel();
}

BackendClient *ShotSync::client() const
{
    return m_client ? m_client : BackendClient::instance();
}

SyncStatus &ShotSync::status() const
{
    return m_status ? *m_status : SyncStatus::instance();
}

// ---- change detection ---------------------------------------------------

void ShotSync::trackChanges(store::Store *s)
{
    if (!s)
        return;
    for (const QPointer<store::Store> &t : std::as_const(m_trackedStores))
        if (t == s)
            return;
    m_trackedStores.removeAll(nullptr);
    m_trackedStores.append(s);
    connect(s, &store::Store::rowChanged, this, [this](store::PersistentModel *object, int column) {
        if (&object->entity() == &Shot::staticEntity() && !isBookkeeping(column))
            ++m_changes[object];
    });
    connect(s, &store::Store::rowsRemoved, this,
            [this](const store::StoreEntity *entity, const QList<store::PersistentModel *> &objects) {
                if (entity == &Shot::staticEntity())
                    for (store::PersistentModel *o : objects)
                        m_changes.remove(o);
            });
}

ShotSync::ChangeSnapshot ShotSync::snapshotOf(const Shot *shot)
{
    trackChanges(shot->store());
    return {shot->updatedAt(), m_changes.value(shot)};
}

bool ShotSync::changedSince(const Shot *shot, const ChangeSnapshot &snapshot)
{
    return shot->updatedAt() != snapshot.updatedAt || m_changes.value(shot) != snapshot.changes;
}

// ---- saves ----------------------------------------------------------------

bool ShotSync::saveEdit(Shot *shot, store::Store *context)
{
    if (!shot || !shot->isLive())
        return false;
    store::Store *s = context ? context : shot->store();
    trackChanges(s);
    shot->setUpdatedAt(QDateTime::currentDateTimeUtc());
    shot->setNeedsSync(true);
    if (const auto err = s->save()) {
        status().setLastError(Lf("未能保存本机更改，请重试：%@", err->message));
        status().setLastErrorAt(QDateTime::currentDateTimeUtc());
        logFailure("ShotSync.saveEditAndPush", err->message);
        return false;
    }
    return true;
}

QCoro::Task<> ShotSync::saveEditAndPush(Shot *shot, store::Store *context)
{
    if (!saveEdit(shot, context))
        co_return;
    co_await push(shot, context);
}

QCoro::Task<> ShotSync::saveStatusAndPush(Shot *shot, store::Store *context)
{
    if (!shot || !shot->isLive())
        co_return;
    store::Store *s = context ? context : shot->store();
    trackChanges(s);
    // Every status change gets a new token and value, also when an older
    // one is still waiting or on its way: the newest status is the one
    // that reaches the backend (a push in flight clears only its own token).
    const auto session = client()->auth()->currentSession();
    shot->markPendingStatus(session ? std::optional<QString>(text::uuidText(session->user.id)) : std::nullopt);
    if (const auto err = s->save()) {
        status().setLastError(Lf("未能保存本机状态，请重试：%@", err->message));
        status().setLastErrorAt(QDateTime::currentDateTimeUtc());
        logFailure("ShotSync.saveStatusAndPush", err->message);
        co_return;
    }
    co_await push(shot, context);
}

// ---- push -------------------------------------------------------------------

QCoro::Task<bool> ShotSync::push(Shot *shot, store::Store *context)
{
    if (!shot)
        co_return false;
    QPointer<Shot> s(shot);
    QPointer<store::Store> c(context);
    // The start function is a named object: a lambda converted in the
    // co_await expression itself is destroyed twice by GCC 12.
    const std::function<QCoro::Task<bool>()> start = [this, s, c] { return performPush(s, c); };
    co_return co_await m_pushes.join(shot->remoteId(), start);
}

bool ShotSync::sameUser(const QString &userId) const
{
    return !userId.isEmpty() && currentUserId(client()) == userId;
}

void ShotSync::report(const Shot *shot, const std::exception_ptr &error)
{
    const FailureInfo info = describeFailure(error);
    if (info.cancelled || !shot || !shot->isLive())
        return;
    status().setLastError(Lf("镜头 %@ 尚未同步：%@", shot->shotNumber(), info.description));
    status().setLastErrorAt(QDateTime::currentDateTimeUtc());
    logFailure("ShotSync.push", info.description);
}

QCoro::Task<bool> ShotSync::performPush(QPointer<Shot> shot, QPointer<store::Store> contextArg)
{
    if (!shot || !shot->isLive() || !shot->project() || !shot->project()->isLive())
        co_return false;
    QPointer<ShotSync> self(this);
    QPointer<Project> project(shot->project());
    QPointer<store::Store> context(contextArg ? contextArg.data() : shot->store());
    trackChanges(context);
    const QString projectId = text::uuidText(project->remoteId());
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
        report(shot, failure);
        co_return end(false);
    }
    if (!project || !project->isLive())
        co_return end(false);
    if (project->needsSync()) {
        if (m_projectPusher) {
            try {
                co_await m_projectPusher(project, context);
            } catch (...) {
            }
            if (!self)
                co_return false;
        }
        if (!project || !project->isLive() || project->needsSync())
            co_return end(false);
    }

    while (shot && shot->isLive() && shot->hasUnsyncedChanges()) {
        if (!sameUser(userId))
            co_return end(false);
        bool didWork = false;
        QStringList notSent;

        // Field values.
        if (shot->needsSync()) {
            didWork = true;
            std::optional<UpsertOutcome> outcome;
            bool interrupted = false;
            try {
                const std::function<QCoro::Task<UpsertOutcome>()> attempt =
                    [this, shot, projectId, userId]() -> QCoro::Task<UpsertOutcome> {
                    if (!sameUser(userId) || !shot)
                        throw BackendError::cancelled();
                    return upsert(shot, projectId);
                };
                outcome = co_await retrying<UpsertOutcome>(attempt, m_retryDelay, m_token);
            } catch (const WriteInterruption &) {
                interrupted = true;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return false;
            if (interrupted)
                continue; // newer images: start the pass over with them
            if (failure) {
                report(shot, failure);
                co_return end(false);
            }
            if (!shot || !shot->isLive() || !sameUser(userId))
                co_return end(false);
            notSent = outcome->notSent;
            // A legacy upsert that left values out keeps the shot marked,
            // so that its values stay local until a full upsert sends them.
            if (notSent.isEmpty() && !changedSince(shot, outcome->snapshot))
                shot->setNeedsSync(false);
            m_pushedAt.insert(shot->remoteId(), ++m_sequence);
        }

        // Status.
        const auto token = shot->pendingStatusToken();
        const auto value = shot->pendingStatusValue();
        if (token && value) {
            didWork = true;
            const auto owner = shot->pendingStatusOwnerId();
            if (owner && owner->toLower() != userId)
                co_return end(false);
            try {
                const std::function<QCoro::Task<bool>()> attempt = [this, shot, userId, value] {
                    return sendStatus(shot, userId, *value);
                };
                co_await retrying<bool>(attempt, m_retryDelay, m_token);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return false;
            if (failure) {
                report(shot, failure);
                co_return end(false);
            }
            if (!shot || !shot->isLive() || !sameUser(userId))
                co_return end(false);
            shot->clearPendingStatus(*token);
            m_pushedAt.insert(shot->remoteId(), ++m_sequence);
        } else if (token) {
            // A token without a value has nothing to send: drop it rather
            // than pass again and again.
            shot->clearPendingStatus(*token);
            didWork = true;
        }

        if (context) {
            if (const auto err = context->save()) {
                status().setLastError(Lf("镜头 %@ 尚未同步：%@", shot->shotNumber(), err->message));
                status().setLastErrorAt(QDateTime::currentDateTimeUtc());
                logFailure("ShotSync.push", err->message);
                co_return end(false);
            }
        }
        if (!notSent.isEmpty()) {
            // Only part of the shot reached the backend: say what is missing.
            const QString fields = notSent.join(L("、"));
            status().setLastError(Lf("镜头 %@ 只同步了一部分，未发送：%@", shot->shotNumber(), fields));
            status().setLastErrorAt(QDateTime::currentDateTimeUtc());
            logFailure("ShotSync.push", QStringLiteral("partial upsert, not sent: ") + fields);
            co_return end(false);
        }
        if (!didWork)
            break;
    }
    co_return end(true);
}

QCoro::Task<ShotSync::UpsertOutcome> ShotSync::upsert(Shot *shot, QString projectId)
{
    QPointer<Shot> s(shot);
    QPointer<ShotSync> self(this);
    const UpsertShotParams params = co_await makeUpsertParams(shot, projectId);
    if (!self || !s || !s->isLive())
        throw BackendError::cancelled();
    UpsertOutcome outcome;
    outcome.snapshot = snapshotOf(s);
    bool legacy = false;
    try {
        co_await client()->rpc(QString::fromLatin1("upsert_shot"), params.toJson(), m_token);
    } catch (const BackendError &e) {
        if (!isMissingUpsertFunction(e))
            throw;
        legacy = true;
    }
    if (!legacy)
        co_return outcome;
    if (!self)
        throw BackendError::cancelled();
    const QJsonObject legacyBody = LegacyUpsertShotParams(params).toJson();
    co_await client()->rpc(QString::fromLatin1("upsert_shot"), legacyBody, m_token);
    outcome.notSent = LegacyUpsertShotParams::droppedFields(params);
    co_return outcome;
}

QCoro::Task<UpsertShotParams> ShotSync::makeUpsertParams(Shot *shot, QString projectId)
{
    if (!shot || !shot->isLive())
        throw BackendError::cancelled();
    QPointer<Shot> s(shot);
    const QStringList paths = co_await uploadReferenceImages(shot, projectId);
    if (!s || !s->isLive())
        throw BackendError::cancelled();
    UpsertShotParams p;
    p.p_id = text::uuidText(s->remoteId());
    p.p_project_id = projectId;
    p.p_order = s->order();
    p.p_shot_number = s->shotNumber();
    p.p_size = s->size();
    p.p_movement = s->movement();
    p.p_focal_length = s->focalLength();
    p.p_shooting_time = support::trimmedOrNone(s->shootingTime());
    p.p_shooting_scene = support::trimmedOrNone(s->shootingScene());
    p.p_content = s->content();
    p.p_dialogue = s->dialogue();
    p.p_duration_sec = s->durationSec();
    p.p_note = s->note();
    p.p_take_note = s->takeNote();
    p.p_status = s->status().rawValue();
    p.p_tags = normalizeTags(s->tags());
    p.p_ref_image_paths = paths;
    if (!paths.isEmpty())
        p.p_ref_image_path = paths.first();
    const Project *project = s->project();
    const bool hasColumns = project && !project->customColumns().isEmpty();
    // Values that cannot be read locally are left out (the backend keeps
    // its own) instead of being sent as "none".
    if ((hasColumns || !s->customFieldsJSON().isEmpty()) && s->customFieldsReadable())
        p.p_custom_fields = s->customFields();
    co_return p;
}

QCoro::Task<bool> ShotSync::sendStatus(QPointer<Shot> shot, QString ownerId, QString statusValue)
{
    if (!shot)
        throw BackendError::cancelled();
    co_await setShotStatus(shot, ownerId, text::uuidText(shot->remoteId()), statusValue);
    co_return true;
}

QCoro::Task<> ShotSync::setShotStatus(Shot *shot, QString ownerId, QString shotId, QString statusValue)
{
    if (!shot || !shot->isLive())
        throw BackendError::cancelled();
    const auto session = client()->auth()->currentSession();
    if (!session)
        throw BackendError::cancelled();
    if (text::uuidLower(session->user.id) != ownerId.toLower())
        throw BackendError::cancelled();
    const QJsonObject params{{QString::fromLatin1("shot_id"), shotId}, {QString::fromLatin1("new_status"), statusValue}};
    co_await client()->rpc(QString::fromLatin1("set_shot_status"),
                           params, m_token);
}

// ---- sweep ------------------------------------------------------------------

QCoro::Task<> ShotSync::pushPending(store::Store *context, Project *only)
{
    const QString userId = currentUserId(client());
    if (userId.isEmpty() || !context)
        co_return;
    QPointer<ShotSync> self(this);
    QPointer<store::Store> ctx(context);
    const std::optional<QUuid> onlyId = only ? std::optional<QUuid>(only->remoteId()) : std::nullopt;
    QList<QPointer<Project>> projects;
    if (only)
        projects.append(only);
    else
        for (Project *p : context->fetch<Project>())
            projects.append(p);

    for (const QPointer<Project> &p : std::as_const(projects)) {
        if (!p || !p->isLive())
            continue;
        if (p->needsSync() && p->isOwnedBy(userId) && m_projectPusher) {
            try {
                co_await m_projectPusher(p, ctx);
            } catch (...) {
            }
            if (!self)
                co_return;
        }
        if (!p || !p->isLive())
            continue;
        QList<QPointer<Shot>> shots;
        for (Shot *s : p->orderedShots())
            shots.append(s);
        for (const QPointer<Shot> &s : std::as_const(shots)) {
            if (s && s->isLive() && s->hasUnsyncedChanges()) {
                co_await push(s, ctx);
                if (!self)
                    co_return;
            }
        }
    }
    // The shot deletions the backend has not confirmed yet: of the project,
    // or of every project.
    if (self && ctx)
        co_await retryPendingDeletions(ctx, onlyId);
}

// ---- restore ------------------------------------------------------------------

QCoro::Task<bool> ShotSync::restoreShot(QUuid eventId)
{
    QPointer<ShotSync> self(this);
    status().beginOperation();
    std::exception_ptr failure;
    try {
        co_await requireSession(client());
        const QJsonObject params{{QString::fromLatin1("p_event_id"), text::uuidText(eventId)}};
        co_await client()->rpc(QString::fromLatin1("restore_shot"), params,
                               m_token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return !failure;
    if (!failure) {
        status().endOperation(true);
        co_return true;
    }
    const FailureInfo info = describeFailure(failure);
    if (!info.cancelled) {
        status().setLastError(Lf("恢复镜头失败：%@", info.description));
        status().setLastErrorAt(QDateTime::currentDateTimeUtc());
        logFailure("ShotSync.restoreShot", info.description);
    }
    status().endOperation(false);
    co_return false;
}

} // namespace cloudsync
