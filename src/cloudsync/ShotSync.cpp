// The write side of the shot sync: the service itself (echoes of its own
// writes, change tracking, saves of its bookkeeping), saving an edit and
// pushing it, the pass over one shot's waiting changes, the sweep of all
// waiting shots, and the restore of a deleted shot. The calls a pass makes
// are in ShotSyncUpsert.cpp, what it does with their answers in
// ShotSyncAcknowledge.cpp.

#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/CustomColumnSync.h"
#include "cloudsync/ShotEditingState.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/AccountStore.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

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
        || column == Shot::PendingStatusTokenColumn || column == Shot::PendingStatusOwnerIdColumn
        || column == Shot::SyncBaseColumn;
}

// Adds the store to the list unless it is there (stores that went are
// dropped); false when it was there.
bool appendOnce(QList<QPointer<store::Store>> &list, store::Store *s)
{
    for (const QPointer<store::Store> &t : std::as_const(list))
        if (t == s)
            return false;
    list.removeAll(nullptr);
    list.append(s);
    return true;
}

// Saves the store, if it is still there; a failure goes to the console.
void saveLogged(store::Store *target)
{
    if (!target)
        return;
    if (const auto err = target->save())
        logFailure("ShotSync.save", err->message);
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
    static ShotSync *instance = [] {
        auto *sync = new ShotSync;
        // Bookkeeping waiting to be saved goes in before the store closes.
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, sync, &ShotSync::flushSaves);
        QObject::connect(&model::AccountStore::instance(), &model::AccountStore::aboutToClose, sync,
                         [sync](store::Store *) { sync->flushSaves(); });
        return sync;
    }();
    return *instance;
}

ShotSync::ShotSync(BackendClient *client, SyncStatus *status, QObject *parent)
    : QObject(parent), m_client(client), m_status(status)
{
    m_customColumns = client ? new CustomColumnSync(client, this) : &CustomColumnSync::instance();
    connect(&ShotEditingState::instance(), &ShotEditingState::editorClosed, this, [this](const store::Store *s) {
        if (m_heldBack.contains(s))
            catchUpHeldBack(s);
    });
}

ShotSync::~ShotSync()
{
    m_token.cancel();
    flushSaves();
}

void ShotSync::expectEcho(const QUuid &shotId, const QJsonObject &values)
{
    QList<QJsonObject> &list = m_echoes[shotId];
    list.append(values);
    // A write that changed nothing has no echo: its record goes in time.
    while (list.size() > 4)
        list.removeFirst();
}

bool ShotSync::isOwnEcho(const QString &table, const QJsonObject &row)
{
    if (table != QLatin1String("shots"))
        return false;
    const auto id = text::parseUuid(row.value(QLatin1String("id")).toString());
    if (!id || !m_echoes.contains(*id))
        return false;
    const QList<model::ShotRow> decoded =
        model::ShotRow::decodeAnswer(QJsonDocument(QJsonArray{row}).toJson(QJsonDocument::Compact));
    if (decoded.isEmpty())
        return false;
    const QJsonObject values = syncedValuesOf(decoded.first());
    QList<QJsonObject> &list = m_echoes[*id];
    const qsizetype at = list.indexOf(values);
    if (at < 0) {
        // Someone else's change of the row: the writes recorded before it
        // have had their echo or get none (a write that changed nothing,
        // one made while the feed was away). Kept, a record would take a
        // later change of theirs back to the values written here (an undo)
        // for an echo, and that change would never be read.
        m_echoes.remove(*id);
        return false;
    }
    list.remove(0, at + 1); // writes before it have been answered too
    if (list.isEmpty())
        m_echoes.remove(*id);
    return true;
}

void ShotSync::holdBack(store::Store *context, const QUuid &projectId)
{
    auto it = m_heldBack.find(context);
    if (it == m_heldBack.end()) {
        it = m_heldBack.insert(context, {QPointer<store::Store>(context), {}});
        status().beginOperation();
    }
    it->projects.insert(projectId);
}

QCoro::Task<> ShotSync::catchUpHeldBack(const store::Store *key)
{
    QPointer<ShotSync> self(this);
    const HeldBack held = m_heldBack.take(key);
    bool ok = true;
    for (const QUuid &id : held.projects) {
        if (!held.store)
            break;
        Project *project = model::withRemoteId<Project>(*held.store, id).value(0);
        if (!project)
            continue;
        co_await pull(project, held.store, false);
        if (!self)
            co_return;
    }
    status().endOperation(ok);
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
    if (!s || !appendOnce(m_trackedStores, s))
        return;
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

void ShotSync::saveSoon(store::Store *context)
{
    if (!context || !appendOnce(m_savesDue, context))
        return;
    QPointer<store::Store> target(context);
    QTimer::singleShot(bookkeepingSaveDelay, this, [this, target] {
        if (!m_savesDue.contains(target))
            return; // saved by flushSaves() meanwhile
        m_savesDue.removeAll(target);
        saveLogged(target);
    });
}

void ShotSync::flushSaves()
{
    const QList<QPointer<store::Store>> due = std::exchange(m_savesDue, {});
    for (const QPointer<store::Store> &target : due)
        saveLogged(target);
}

bool ShotSync::saveEdit(Shot *shot, store::Store *context)
{
    if (!shot || !shot->isLive())
        return false;
    store::Store *s = context ? context : shot->store();
    trackChanges(s);
    shot->setUpdatedAt(QDateTime::currentDateTimeUtc());
    shot->setNeedsSync(true);
    forgetRefusal(shot->remoteId());
    if (const auto err = s->save()) {
        reportError([message = err->message] { return Lf("未能保存本机更改，请重试：%@", message); },
                    "ShotSync.saveEditAndPush", err->message);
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
    markStatusPending(shot);
    forgetRefusal(shot->remoteId());
    if (const auto err = s->save()) {
        reportError([message = err->message] { return Lf("未能保存本机状态，请重试：%@", message); },
                    "ShotSync.saveStatusAndPush", err->message);
        co_return;
    }
    co_await push(shot, context);
}

// ---- push -------------------------------------------------------------------

QCoro::Task<bool> ShotSync::push(Shot *shot, store::Store *context)
{
    if (!shot)
        co_return false;
    QPointer<ShotSync> self(this);
    QPointer<Shot> s(shot);
    QPointer<store::Store> c(context);
    QPointer<store::Store> where(context ? context : shot->store());
    const QUuid shotId = shot->remoteId();
    // The project's shot deletions under way reach the backend first.
    const QList<QUuid> projects = shot->project() ? QList<QUuid>{shot->project()->remoteId()} : QList<QUuid>();
    if (deletionRunningIn(where, projects)) {
        co_await awaitRunningDeletions(where, projects);
        if (!self || !s || !s->isLive())
            co_return false;
    }
    // The start function is a named object: a lambda converted in the
    // co_await expression itself is destroyed twice by GCC 12.
    const std::function<QCoro::Task<bool>()> start = [this, s, c] { return performPush(s, c); };
    const bool ok = co_await m_pushes.join(shotId, start);
    if (self)
        co_await settleOrders(where);
    co_return ok;
}

bool ShotSync::sameUser(const QString &userId) const
{
    return !userId.isEmpty() && currentUserId(client()) == userId;
}

QString ShotSync::refusalKey(const QString &userId, const QUuid &shotId)
{
    return userId + u'|' + text::uuidLower(shotId);
}

void ShotSync::noteRefusal(const QString &userId, const QUuid &shotId, const std::exception_ptr &error)
{
    const auto backend = backendError(error);
    if (!userId.isEmpty() && backend && isRefusal(*backend))
        m_refused.insert(refusalKey(userId, shotId));
}

void ShotSync::markStatusPending(Shot *shot)
{
    // The status waits to be sent as this user's change (a new token).
    const auto session = client()->auth()->currentSession();
    shot->markPendingStatus(session ? std::optional<QString>(text::uuidText(session->user.id)) : std::nullopt);
}

void ShotSync::forgetRefusal(const QUuid &shotId)
{
    // A new change is sent again, also after a refusal.
    m_refused.remove(refusalKey(currentUserId(client()), shotId));
}

bool ShotSync::isRefused(const QUuid &shotId) const
{
    const QString userId = currentUserId(client());
    return !userId.isEmpty() && m_refused.contains(refusalKey(userId, shotId));
}

void ShotSync::report(const Shot *shot, const std::exception_ptr &error)
{
    const FailureInfo info = describeFailure(error);
    if (info.cancelled || !shot || !shot->isLive())
        return;
    const QString number = shot->shotNumber();
    const std::function<QString()> wording = [number, error] {
        return Lf("镜头 %@ 尚未同步：%@", number, localizedDescription(error));
    };
    reportError(wording, "ShotSync.push", info.description);
}

bool ShotSync::saveSettled(store::Store *context, const Shot *shot)
{
    if (!context)
        return true;
    const auto err = context->save();
    if (!err) {
        removeUploadedKeptImages(context);
        return true;
    }
    if (!shot || !shot->isLive()) {
        logFailure("ShotSync.push", err->message);
        return false;
    }
    const QString number = shot->shotNumber();
    reportError([number, message = err->message] { return Lf("镜头 %@ 尚未同步：%@", number, message); },
                "ShotSync.push", err->message);
    return false;
}

void ShotSync::removeUploadedKeptImages(store::Store *context)
{
    if (m_uploadedKeptFiles.isEmpty() || !context)
        return;
    QStringList files;
    for (auto it = m_uploadedKeptFiles.begin(); it != m_uploadedKeptFiles.end();) {
        if (!it.value()) {
            it = m_uploadedKeptFiles.erase(it); // its store is closed: nothing is known of its shots
        } else if (it.value() == context) {
            files.append(it.key());
            it = m_uploadedKeptFiles.erase(it);
        } else {
            ++it;
        }
    }
    // A file another shot still names (a copy of the shot made before the
    // upload) stays; its own push uploads it, and it goes then.
    support::removeKeptImagesNoLongerNamed(*context, files);
}

bool ShotSync::isShotGoneOnBackend(const std::exception_ptr &error)
{
    const auto backend = backendError(error);
    return backend && backend->code() == QLatin1String("P0001")
        && errorTexts(*backend).searchText().contains(QLatin1String("shot not found"));
}

void ShotSync::reportError(std::function<QString()> wording, const char *operation, const QString &description)
{
    status().setLastErrorWording(std::move(wording));
    status().setLastErrorAt(QDateTime::currentDateTimeUtc());
    logFailure(operation, description);
}

QCoro::Task<bool> ShotSync::performPush(QPointer<Shot> shot, QPointer<store::Store> contextArg)
{
    if (!shot || !shot->isLive() || !shot->project() || !shot->project()->isLive())
        co_return false;
    QPointer<ShotSync> self(this);
    const PassScope pass(this);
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

    // A status over a deletion brings the shot back once per push.
    bool broughtBack = false;
    while (shot && shot->isLive() && shot->hasUnsyncedChanges()) {
        if (!sameUser(userId))
            co_return end(false);
        bool didWork = false;
        QStringList held;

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
                if (shot)
                    noteRefusal(userId, shot->remoteId(), failure);
                report(shot, failure);
                co_return end(false);
            }
            if (!shot || !shot->isLive() || !sameUser(userId))
                co_return end(false);
            // The fields that went are in step; an older procedure's left-outs
            // stay here (not sent again at every push) and are said once.
            acknowledgeFields(shot, *outcome);
            held = outcome->held;
            // Written before a status call goes out (it may take long or
            // never end): the fields the backend took are not sent again.
            if (shot->pendingStatusToken() && shot->pendingStatusValue() && !saveSettled(context, shot))
                co_return end(false);
        }

        // Status.
        const auto token = shot->pendingStatusToken();
        const auto value = shot->pendingStatusValue();
        if (token && value) {
            didWork = true;
            const auto owner = shot->pendingStatusOwnerId();
            if (owner && owner->toLower() != userId)
                co_return end(false);
            // What the status was changed from, and when: each attempt
            // tells the edit's age as of its sending.
            const StatusBase base = statusBaseOf(shot);
            QJsonObject answer;
            try {
                const std::function<QCoro::Task<QJsonObject>()> attempt = [this, shot, userId, value, base] {
                    return sendStatus(shot, userId, *value, base);
                };
                answer = co_await retrying<QJsonObject>(attempt, m_retryDelay, m_token);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return false;
            if (failure && !broughtBack && shot && shot->isLive() && isShotGoneOnBackend(failure)) {
                // Someone deleted the shot meanwhile: like any edit made
                // without knowing of a deletion, the status brings it back.
                // Its whole row goes up first, then the status again.
                broughtBack = true;
                failure = nullptr;
                shot->setNeedsSync(true);
                continue;
            }
            if (failure) {
                if (shot)
                    noteRefusal(userId, shot->remoteId(), failure);
                report(shot, failure);
                co_return end(false);
            }
            if (!shot || !shot->isLive() || !sameUser(userId))
                co_return end(false);
            if (!takeBackendStatus(shot, *token, *value, answer))
                acknowledgeStatus(shot, *token, *value);
        } else if (token) {
            // A token without a value has nothing to send: drop it rather
            // than pass again and again.
            shot->clearPendingStatus(*token);
            didWork = true;
        }

        // What the pass settled (the cleared marks) is written at once: a
        // device that stops right after the backend's answer must not send
        // its old values again over someone's later edit.
        if (!saveSettled(context, shot))
            co_return end(false);
        if (!held.isEmpty())
            reportHeld(shot, held);
        if (!didWork)
            break;
    }
    co_return end(true);
}

// ---- sweep ------------------------------------------------------------------

QCoro::Task<> ShotSync::pushPending(store::Store *context, Project *only)
{
    const QString userId = currentUserId(client());
    if (userId.isEmpty() || !context)
        co_return;
    QPointer<ShotSync> self(this);
    const PassScope pass(this);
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
        // The project's waiting shots go together, in one call where the
        // backend takes batches (one by one, a shot whose push another pass
        // runs waits for it and then sends what is left).
        QList<QPointer<Shot>> waiting;
        for (Shot *s : p->orderedShots())
            if (s->isLive() && s->hasUnsyncedChanges() && !m_refused.contains(refusalKey(userId, s->remoteId())))
                waiting.append(s);
        if (!waiting.isEmpty() && hasPendingDeletionIn(ctx, p->remoteId())) {
            // The project's shot deletions go first: the waiting shots may
            // carry the places a deletion freed, and the order settlement
            // after them would number the shots around a deleted one still on
            // the backend, leaving a gap for everyone.
            co_await retryPendingDeletions(ctx, p->remoteId());
            if (!self || !ctx)
                co_return;
            waiting.removeIf([](const QPointer<Shot> &s) { return !s || !s->isLive(); });
        }
        if (!waiting.isEmpty()) {
            co_await pushMany(waiting, ctx);
            if (!self)
                co_return;
        }
    }
    // The shot deletions the backend has not confirmed yet: of the project,
    // or of every project.
    if (self && ctx)
        co_await retryPendingDeletions(ctx, onlyId);
    // Orders written before (by an earlier run of the application, or left
    // by a settlement that failed) are settled once nothing of them waits.
    if (self && ctx)
        co_await settleOrders(ctx);
}

// ---- restore ------------------------------------------------------------------

QCoro::Task<bool> ShotSync::restoreShot(QUuid eventId, store::Store *contextArg, std::optional<QUuid> shotId)
{
    QPointer<ShotSync> self(this);
    QPointer<store::Store> context(contextArg);
    // Forgotten before the call: the listing or change that brings the shot
    // back may come in before the answer. Put back when the restore fails.
    std::optional<store::PendingDeletion> tombstone;
    if (context && shotId) {
        const QString id = text::uuidText(*shotId);
        const QString kind = QString::fromLatin1(deletedShotKind);
        tombstone = context->pendingDeletion(kind, id);
        if (tombstone)
            context->removePendingDeletion(kind, id);
    }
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
    if (tombstone && context) {
        if (failure && !context->hasPendingDeletion(tombstone->kind, tombstone->remoteId))
            context->addPendingDeletion(*tombstone);
        if (self)
            saveSoon(context);
    }
    if (!self)
        co_return !failure;
    if (!failure) {
        status().endOperation(true);
        co_return true;
    }
    const FailureInfo info = describeFailure(failure);
    if (!info.cancelled) {
        reportError([failure] { return Lf("恢复镜头失败：%@", localizedDescription(failure)); }, "ShotSync.restoreShot",
                    info.description);
    }
    status().endOperation(false);
    co_return false;
}

} // namespace cloudsync

#include "moc_ShotSync.cpp"
