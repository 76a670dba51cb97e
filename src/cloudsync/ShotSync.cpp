#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/CustomColumnSync.h"
#include "cloudsync/ShotEditingState.h"
#include "cloudsync/SyncSupport.h"
#include "cloudsync/TagText.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/AccountStore.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <limits>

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

const QString &customPrefix()
{
    static const QString prefix = QStringLiteral("custom:");
    return prefix;
}

// The sync base with the fields that went to the backend taken at the
// values sent: that is what the backend holds of them now, also when the
// shot changed meanwhile (its newer value is then still a change against
// the base, made over the value this device wrote).
QJsonObject withSettledFields(QJsonObject base, const QStringList &fields, const QJsonObject &sent)
{
    for (const QString &f : fields)
        Shot::setFieldValue(base, f, Shot::fieldValue(sent, f));
    return base;
}

// Stores a sync base, or drops it when the shot is in step with it.
void keepBase(Shot *shot, const QJsonObject &base)
{
    const bool unknown = base.contains(QStringLiteral("_unknown"));
    shot->setSyncBase(!unknown && Shot::differingFields(shot->syncedValues(), base).isEmpty() ? QJsonObject() : base);
}

// Marks, in the sync base, the fields whose value still is what went to the
// backend; drops the base when the shot is in step with it.
void settleFields(Shot *shot, const QStringList &fields, const QJsonObject &sent)
{
    if (shot->hasSyncBase())
        keepBase(shot, withSettledFields(shot->syncBase(), fields, sent));
}

// Whether the older 13-key body carries a field (images only as one cover).
bool legacyCarries(const QString &field, const QJsonObject &values)
{
    static const QSet<QString> carried{
        QStringLiteral("order"),    QStringLiteral("shot_number"), QStringLiteral("size"),
        QStringLiteral("movement"), QStringLiteral("focal_length"), QStringLiteral("content"),
        QStringLiteral("dialogue"), QStringLiteral("duration_sec"), QStringLiteral("note"),
        QStringLiteral("status"),
    };
    if (carried.contains(field))
        return true;
    if (field == QLatin1String("ref_image_paths"))
        return values.value(field).toArray().size() <= 1;
    return false;
}

// The fields with a value that the older body leaves out, when nothing
// tells which fields were changed here.
QStringList legacyDropped(const QJsonObject &values)
{
    QStringList out;
    for (const QString &f : Shot::syncedFieldNames()) {
        if (f == QLatin1String("custom_fields")) {
            const QJsonObject custom = values.value(f).toObject();
            for (auto it = custom.begin(); it != custom.end(); ++it)
                out.append(customPrefix() + it.key());
            continue;
        }
        const QJsonValue v = values.value(f);
        const bool empty = v.isNull() || (v.isString() && v.toString().isEmpty()) || (v.isArray() && v.toArray().isEmpty());
        if (!empty && !legacyCarries(f, values))
            out.append(f);
    }
    return out;
}

// A field's value as the user reads it.
QString valueText(const QString &field, const QJsonValue &value)
{
    QString text;
    if (field == QLatin1String("status")) {
        if (const auto status = model::ShotStatus::fromRawValue(value.toString()))
            return status->label();
    }
    if (value.isString()) {
        text = value.toString();
    } else if (value.isDouble()) {
        text = QString::number(value.toDouble());
    } else if (value.isArray()) {
        const QJsonArray list = value.toArray();
        if (field == QLatin1String("ref_image_paths") && !list.isEmpty())
            return Lf("%@ 张参考图", QString::number(list.size()));
        QStringList parts;
        for (const QJsonValue &v : list)
            parts.append(v.toString());
        text = parts.join(L("、"));
    } else if (value.isObject()) {
        QStringList parts;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            parts.append(it.value().toString());
        text = parts.join(L("、"));
    }
    return text.trimmed().isEmpty() ? L("（空）") : text;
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

void ShotSync::acknowledgeFields(Shot *shot, const UpsertOutcome &answered)
{
    // A field the backend merged holds its result there: the base takes it,
    // and so does the shot unless the field changed here again meanwhile
    // (then the base stays at what was sent, and the next push brings the
    // newer change to be merged the same way).
    UpsertOutcome outcome = answered;
    QList<QPair<QString, QJsonValue>> merged;
    const QJsonObject local = shot->syncedValues();
    for (const QString &f : answered.merged) {
        const QJsonValue held = Shot::fieldValue(answered.mergedValues, f);
        if (held.isUndefined() || Shot::fieldValue(local, f) != Shot::fieldValue(answered.values, f))
            continue;
        Shot::setFieldValue(outcome.values, f, held);
        merged.append({f, held});
    }
    const bool hadBase = shot->hasSyncBase();
    settleBase(shot, outcome);
    if (!changedSince(shot, outcome.snapshot)) {
        shot->setNeedsSync(false);
    } else if (!shot->hasSyncBase() && outcome.body != UpsertOutcome::Legacy) {
        // Marked again while the call was under way (an edit's commit, a
        // later key) and still changed: what the backend holds is known now,
        // so the next push sends only what differs from it, never the whole
        // row with fields someone else may have changed meanwhile.
        shot->setSyncBase(hadBase ? shot->syncedValues() : outcome.values);
    }
    if (!merged.isEmpty()) {
        {
            const Shot::RemoteWrites remote;
            for (const auto &[field, value] : std::as_const(merged))
                shot->setSyncedValue(field, value);
        }
        if (shot->hasSyncBase())
            keepBase(shot, shot->syncBase());
    }
    takeBackendValuesOf(shot, outcome);
    settleEdits(shot, outcome);
    m_pushedAt.insert(shot->remoteId(), ++m_sequence);
    expectEcho(shot->remoteId(), outcome.values);
    noteOrderWritten(shot, outcome);
}

void ShotSync::settleEdits(Shot *shot, const UpsertOutcome &outcome)
{
    // The fields the backend now holds (as sent, or its own value kept over
    // an older edit); after a whole row, every field the call carried. An
    // edit made while the call was under way is later than its time here,
    // and stays.
    if (outcome.body != UpsertOutcome::Fields) {
        shot->settleFieldEdits(outcome.edits);
        return;
    }
    QHash<QString, qint64> taken;
    for (const QStringList *fields : {&outcome.sent, &outcome.conflicts})
        for (const QString &f : *fields)
            if (const auto at = outcome.edits.constFind(f); at != outcome.edits.constEnd())
                taken.insert(f, *at);
    shot->settleFieldEdits(taken);
}

void ShotSync::takeBackendValuesOf(Shot *shot, const UpsertOutcome &outcome)
{
    if (outcome.conflicts.isEmpty())
        return;
    if (outcome.conflictValues.isEmpty()) {
        logFailure("ShotSync.push", QStringLiteral("conflicting fields without a readable row: ")
                                        + outcome.conflicts.join(QStringLiteral(", ")));
        return;
    }
    const store::Store *context = shot->store();
    // A field whose cell editor is open keeps what the editor shows: the
    // user is still writing it, and it goes up as a later edit.
    const QString edited = ShotEditingState::isShotBeingEdited(context, shot->remoteId())
        ? ShotEditingState::editedField(context)
        : QString();
    QJsonObject base = shot->hasSyncBase() ? shot->syncBase() : shot->syncedValues();
    const QJsonObject local = shot->syncedValues();
    QList<QPair<QString, QJsonValue>> taken;
    for (const QString &f : outcome.conflicts) {
        const QJsonValue theirs = Shot::fieldValue(outcome.conflictValues, f);
        Shot::setFieldValue(base, f, theirs);
        const QJsonValue mine = Shot::fieldValue(local, f);
        if (f == edited || mine == theirs)
            continue;
        taken.append({f, theirs});
        m_conflictsInPass.append({shot->remoteId(), shot->shotNumber(), f, mine});
    }
    {
        const Shot::RemoteWrites remote;
        for (const auto &[field, value] : std::as_const(taken))
            shot->setSyncedValue(field, value);
    }
    keepBase(shot, base);
}

ShotSync::PassScope::PassScope(ShotSync *s) : sync(s)
{
    ++s->m_passDepth;
}

ShotSync::PassScope::~PassScope()
{
    if (!sync || --sync->m_passDepth > 0 || sync->m_conflictsInPass.isEmpty() || sync->m_conflictsDue)
        return;
    // Told once the sync is quiet: passes that overlap, or that start in the
    // same turn of the event loop (a reconnection and the window's refresh
    // each push what waited), make one notice.
    sync->m_conflictsDue = true;
    QTimer::singleShot(0, sync.data(), [s = sync] { s->tellConflicts(); });
}

void ShotSync::tellConflicts()
{
    m_conflictsDue = false;
    // A pass running now tells them when it ends.
    if (m_passDepth > 0 || m_conflictsInPass.isEmpty())
        return;
    const QList<FieldConflict> conflicts = std::exchange(m_conflictsInPass, {});
    Q_EMIT fieldConflictsFound(conflicts);
}

QString ShotSync::fieldLabel(const QString &field)
{
    if (field.startsWith(customPrefix()) || field == QLatin1String("custom_fields"))
        return L("自定义列");
    static const QHash<QString, const char *> labels{
        {QStringLiteral("order"), "顺序"},             {QStringLiteral("shot_number"), "镜号"},
        {QStringLiteral("size"), "景别"},              {QStringLiteral("movement"), "运镜"},
        {QStringLiteral("focal_length"), "焦段"},      {QStringLiteral("shooting_time"), "场景时段"},
        {QStringLiteral("shooting_scene"), "拍摄场景"}, {QStringLiteral("content"), "画面内容"},
        {QStringLiteral("dialogue"), "台词"},          {QStringLiteral("duration_sec"), "时长"},
        {QStringLiteral("note"), "备注/机位"},         {QStringLiteral("take_note"), "实拍记录"},
        {QStringLiteral("tags"), "标签"},              {QStringLiteral("ref_image_paths"), "参考图"},
        {QStringLiteral("status"), "状态"},
    };
    const char *key = labels.value(field);
    return key ? L(key) : field;
}

QString ShotSync::describeConflicts(const QList<FieldConflict> &conflicts)
{
    QStringList lines;
    for (const FieldConflict &c : conflicts)
        lines.append(Lf("镜头 %@ 的「%@」：%@", c.shotNumber, fieldLabel(c.field), valueText(c.field, c.mine)));
    return lines.join(u'\n');
}

QCoro::Task<> ShotSync::putBack(QList<FieldConflict> conflicts, QPointer<store::Store> context)
{
    if (!context)
        co_return;
    QPointer<ShotSync> self(this);
    const PassScope pass(this);
    QList<QPointer<Shot>> shots;
    QSet<QUuid> withFields;
    QSet<QUuid> withStatus;
    for (const FieldConflict &c : std::as_const(conflicts)) {
        Shot *shot = model::withRemoteId<Shot>(*context, c.shotId).value(0);
        if (!shot || !shot->isLive())
            continue;
        // A change of the user's own: made now, over the value the shot took.
        shot->setSyncedValue(c.field, c.mine);
        (c.field == QLatin1String("status") ? withStatus : withFields).insert(shot->remoteId());
        if (!shots.contains(shot))
            shots.append(shot);
    }
    for (const QPointer<Shot> &s : std::as_const(shots)) {
        if (!self || !context)
            co_return;
        if (!s || !s->isLive())
            continue;
        // The status travels as a status change of its own.
        if (!withFields.contains(s->remoteId())) {
            co_await saveStatusAndPush(s, context);
            continue;
        }
        if (withStatus.contains(s->remoteId()))
            markStatusPending(s);
        co_await saveEditAndPush(s, context);
    }
}

void ShotSync::acknowledgeStatus(Shot *shot, QUuid token, const QString &value)
{
    shot->clearPendingStatus(token);
    settleFields(shot, {QStringLiteral("status")}, QJsonObject{{QStringLiteral("status"), value}});
    if (shot->status().rawValue() == value)
        shot->settleFieldEdits({{QStringLiteral("status"), std::numeric_limits<qint64>::max()}});
    m_pushedAt.insert(shot->remoteId(), ++m_sequence);
    expectEcho(shot->remoteId(), shot->syncedValues());
}

bool ShotSync::takeBackendStatus(Shot *shot, QUuid token, const QString &value, const QJsonObject &answer)
{
    const QString field = QStringLiteral("status");
    if (!answer.value(QLatin1String("conflicts")).toArray().contains(QJsonValue(field)))
        return false;
    // Nothing was written: the status this device sent is not sent again.
    const bool current = shot->pendingStatusToken() == token;
    shot->clearPendingStatus(token);
    const QList<model::ShotRow> rows = model::ShotRow::decodeAnswer(
        QJsonDocument(QJsonArray{answer.value(QLatin1String("row"))}).toJson(QJsonDocument::Compact));
    if (rows.isEmpty()) {
        logFailure("ShotSync.push", QStringLiteral("conflicting status without a readable row"));
        return true;
    }
    // A status changed here again meanwhile stays, with the base it was
    // changed from: the next pass sends it, and the backend weighs its own
    // age against theirs.
    if (!current)
        return true;
    const model::ShotRow &row = rows.first();
    const QJsonValue theirs = syncedValuesOf(row).value(field);
    QJsonObject base = shot->hasSyncBase() ? shot->syncBase() : shot->syncedValues();
    base.insert(field, theirs);
    if (shot->status().rawValue() != theirs.toString()) {
        const Shot::RemoteWrites remote;
        shot->setSyncedValue(field, theirs);
        shot->setStatusUpdatedBy(row.status_updated_by ? std::optional<QString>(text::uuidLower(*row.status_updated_by))
                                                       : std::nullopt);
    }
    if (value != theirs.toString())
        m_conflictsInPass.append({shot->remoteId(), shot->shotNumber(), field, QJsonValue(value)});
    shot->settleFieldEdits({{field, std::numeric_limits<qint64>::max()}});
    keepBase(shot, base);
    m_pushedAt.insert(shot->remoteId(), ++m_sequence);
    return true;
}

void ShotSync::reportHeld(const Shot *shot, const QStringList &held)
{
    const QString key = text::uuidText(shot->remoteId()) + u'|' + held.join(u',');
    if (m_reportedHeld.contains(key))
        return;
    m_reportedHeld.insert(key);
    const std::function<QString()> wording = [number = shot->shotNumber(), held] {
        QStringList labels;
        for (const QString &f : held) {
            const QString label = fieldLabel(f);
            if (!labels.contains(label))
                labels.append(label);
        }
        return Lf("镜头 %@ 只同步了一部分，未发送：%@", number, labels.join(L("、")));
    };
    reportError(wording, "ShotSync.push", QStringLiteral("partial upsert, kept here: ") + held.join(QStringLiteral(", ")));
}

void ShotSync::settleBase(Shot *shot, const UpsertOutcome &outcome)
{
    if (outcome.held.isEmpty()) {
        settleFields(shot, outcome.sent, outcome.values);
        return;
    }
    // The older body left fields out: the shot keeps its own values of them
    // against what the backend holds (the base), until the backend's value
    // changes. What it holds was read back; when it could not be, the next
    // listing tells it.
    QJsonObject base = withSettledFields(shot->hasSyncBase() ? shot->syncBase() : outcome.values, outcome.sent,
                                         outcome.values);
    QJsonArray unknown = base.value(QStringLiteral("_unknown")).toArray();
    for (const QString &f : outcome.held) {
        if (!outcome.backendValues.isEmpty()) {
            Shot::setFieldValue(base, f, Shot::fieldValue(outcome.backendValues, f));
        } else {
            Shot::setFieldValue(base, f, QJsonValue(QJsonValue::Undefined));
            unknown.append(f);
        }
    }
    if (!unknown.isEmpty())
        base.insert(QStringLiteral("_unknown"), unknown);
    keepBase(shot, base);
}

QCoro::Task<std::optional<model::ShotRow>> ShotSync::backendRow(QUuid shotId)
{
    QueryBuilder query = client()->from(QStringLiteral("shots"));
    query.select(QStringLiteral("*")).eq(QStringLiteral("id"), text::uuidLower(shotId)).cancellable(m_token);
    const QByteArray bytes = co_await query.executeBytes();
    const QList<model::ShotRow> rows = model::ShotRow::decodeAnswer(bytes);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

void ShotSync::takeBackendValues(UpsertShotParams &p, const model::ShotRow &row, const QStringList &changed)
{
    auto keep = [&changed](const char *field) { return changed.contains(QLatin1String(field)); };
    if (!keep("order"))
        p.p_order = row.order;
    if (!keep("shot_number"))
        p.p_shot_number = row.shot_number;
    if (!keep("size"))
        p.p_size = row.size.value_or(QString());
    if (!keep("movement"))
        p.p_movement = row.movement.value_or(QString());
    if (!keep("focal_length"))
        p.p_focal_length = row.focal_length;
    if (!keep("shooting_time"))
        p.p_shooting_time = text::trimmedOrNone(row.shooting_time);
    if (!keep("shooting_scene"))
        p.p_shooting_scene = text::trimmedOrNone(row.shooting_scene);
    if (!keep("content"))
        p.p_content = row.content.value_or(QString());
    if (!keep("dialogue"))
        p.p_dialogue = row.dialogue;
    if (!keep("duration_sec"))
        p.p_duration_sec = row.duration_sec;
    if (!keep("note"))
        p.p_note = row.note;
    if (!keep("take_note"))
        p.p_take_note = row.take_note;
    if (!keep("tags"))
        p.p_tags = row.tags.value_or(QStringList());
    if (!keep("ref_image_paths")) {
        QStringList paths = row.ref_image_paths.value_or(QStringList());
        if (paths.isEmpty() && row.ref_image_path)
            paths.append(*row.ref_image_path);
        p.p_ref_image_paths = paths;
        p.p_ref_image_path = paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.first());
    }
    // The status travels through set_shot_status only.
    p.p_status = row.status;
    // Custom values: the backend's, with the ones changed here.
    QStringList changedKeys;
    for (const QString &f : changed)
        if (f.startsWith(customPrefix()))
            changedKeys.append(f.mid(customPrefix().size()));
    if (!row.custom_fields && changedKeys.isEmpty()) {
        p.p_custom_fields.reset(); // the backend keeps its own
        return;
    }
    QMap<QString, QString> merged = row.custom_fields.value_or(QMap<QString, QString>());
    const QMap<QString, QString> local = p.p_custom_fields.value_or(QMap<QString, QString>());
    for (const QString &k : std::as_const(changedKeys)) {
        if (local.contains(k) && !text::isBlank(local.value(k)))
            merged.insert(k, local.value(k));
        else
            merged.remove(k);
    }
    p.p_custom_fields = merged;
}

QCoro::Task<ShotSync::UpsertOutcome> ShotSync::upsert(Shot *shot, QString projectId)
{
    QPointer<Shot> s(shot);
    QPointer<ShotSync> self(this);
    const QUuid shotId = shot->remoteId();
    UpsertShotParams params = co_await makeUpsertParams(shot, projectId);
    if (!self || !s || !s->isLive())
        throw BackendError::cancelled();
    UpsertPlan plan = planUpsert(s, params);
    UpsertOutcome &outcome = plan.outcome;
    const std::optional<QStringList> &changed = plan.changed;
    const QStringList &settledByBackend = plan.settledByBackend;
    if (changed) {
        UpsertShotParams withFields = params;
        withFields.p_fields = *changed;
        if (!plan.bases.isEmpty()) {
            const std::optional<QJsonObject> answer = co_await tryUpsertWithBases(withBases(withFields, plan).toJson());
            if (!self || !s || !s->isLive())
                throw BackendError::cancelled();
            if (answer) {
                outcome.sent = *changed + settledByBackend;
                outcome.body = UpsertOutcome::Fields;
                takeConflicts(outcome, *answer);
                co_return outcome;
            }
        }
        if (co_await tryUpsert(withFields.toJson())) {
            outcome.sent = *changed + settledByBackend;
            outcome.body = UpsertOutcome::Fields;
            co_return outcome;
        }
        if (!self || !s || !s->isLive())
            throw BackendError::cancelled();
        // A backend that writes whole rows only: the fields not changed here
        // are sent with what it holds now, so that the call reverts nobody's
        // edit of them (nor a status set meanwhile).
        const std::optional<model::ShotRow> row = co_await backendRow(shotId);
        if (!self || !s || !s->isLive())
            throw BackendError::cancelled();
        if (row)
            takeBackendValues(params, *row, *changed);
    }
    outcome.sent = changed.value_or(QStringList()) + settledByBackend;
    if (co_await tryUpsert(params.toJson())) {
        outcome.body = UpsertOutcome::WholeRow;
        co_return outcome;
    }
    if (!self)
        throw BackendError::cancelled();
    co_await client()->rpc(QStringLiteral("upsert_shot"), LegacyUpsertShotParams(params).toJson(), m_token);
    outcome.body = UpsertOutcome::Legacy;
    // What the older body carried went; the rest stays here.
    const bool fieldsKnown = changed && !outcome.withoutBase;
    const QStringList considered = fieldsKnown ? *changed : legacyDropped(outcome.values);
    QStringList sent;
    for (const QString &f : considered) {
        if (legacyCarries(f, outcome.values))
            sent.append(f);
        else
            outcome.held.append(f);
    }
    outcome.sent = fieldsKnown ? sent + settledByBackend : QStringList();
    if (!outcome.held.isEmpty()) {
        std::optional<model::ShotRow> row;
        try {
            row = co_await backendRow(shotId);
        } catch (...) {
        }
        if (!self)
            throw BackendError::cancelled();
        if (row)
            outcome.backendValues = syncedValuesOf(*row);
    }
    co_return outcome;
}

ShotSync::UpsertPlan ShotSync::planUpsert(Shot *s, const UpsertShotParams &params)
{
    UpsertPlan plan;
    plan.outcome.snapshot = snapshotOf(s);
    plan.outcome.values = s->syncedValues();
    plan.outcome.edits = s->fieldEditTimes();
    // The fields changed here, when the shot knows what the backend held
    // (its sync base); the status travels through set_shot_status.
    if (s->hasSyncBase()) {
        QStringList fields = s->changedFields();
        fields.removeAll(QStringLiteral("status"));
        // A body without custom values leaves the backend's as they are (and
        // the next listing brings them here).
        if (!params.p_custom_fields) {
            for (const QString &f : std::as_const(fields))
                if (f.startsWith(customPrefix()))
                    plan.settledByBackend.append(f);
            for (const QString &f : std::as_const(plan.settledByBackend))
                fields.removeAll(f);
        }
        plan.changed = fields;
        const QJsonObject base = s->syncBase();
        const QJsonArray unknown = base.value(QStringLiteral("_unknown")).toArray();
        for (const QString &f : std::as_const(fields)) {
            if (unknown.contains(QJsonValue(f)))
                continue;
            const QJsonValue was = Shot::fieldValue(base, f);
            plan.bases.insert(f, was.isUndefined() ? QJsonValue(QJsonValue::Null) : was);
        }
    } else {
        // Nothing tells what the backend held: a shot made here (which the
        // backend may hold already when the answer to its creation was
        // lost), one whose base was dropped after a conflict while it changed
        // again, one of a store from before bases. The status is left to
        // the backend (a status changed here goes as a pending status), and
        // so are the fields the user has not changed since the shot was
        // last in step, when edit times tell which those are. Each field
        // sent has its own value for a base: the backend keeps a value that
        // differs from it and that it wrote after the edit, and names the
        // field. A list goes with what the user took off it here as its
        // base: the backend takes that off what it holds and adds the rest.
        // A shot the backend does not hold is still created from all values.
        plan.outcome.withoutBase = true;
        QStringList fields;
        if (!plan.outcome.edits.isEmpty()) {
            for (auto it = plan.outcome.edits.cbegin(); it != plan.outcome.edits.cend(); ++it)
                fields.append(it.key());
        } else {
            fields = Shot::syncedFieldNames();
            fields.removeAll(QStringLiteral("custom_fields"));
            const QJsonObject custom = plan.outcome.values.value(QStringLiteral("custom_fields")).toObject();
            for (auto it = custom.begin(); it != custom.end(); ++it)
                fields.append(customPrefix() + it.key());
        }
        fields.removeAll(QStringLiteral("status"));
        fields.removeAll(QStringLiteral("custom_fields"));
        if (!params.p_custom_fields)
            fields.removeIf([](const QString &f) { return f.startsWith(customPrefix()); });
        const QStringList &order = Shot::syncedFieldNames();
        std::sort(fields.begin(), fields.end(), [&order](const QString &a, const QString &b) {
            const auto rank = [&order](const QString &f) {
                return f.startsWith(customPrefix()) ? order.size() : order.indexOf(f);
            };
            return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
        });
        plan.changed = fields;
        for (const QString &f : std::as_const(fields)) {
            const bool list = f == QLatin1String("tags") || f == QLatin1String("ref_image_paths");
            const QJsonValue mine = Shot::fieldValue(plan.outcome.values, f);
            plan.bases.insert(f, list ? QJsonValue(QJsonArray::fromStringList(s->removedEntries(f)))
                                      : mine.isUndefined() ? QJsonValue(QJsonValue::Null) : mine);
        }
    }
    // The oldest edit of the fields sent with bases: the push is as old
    // as that (a field without a known edit time counts from the shot's
    // last change).
    plan.editedAt = QDateTime();
    for (auto it = plan.bases.begin(); it != plan.bases.end(); ++it) {
        const auto at = plan.outcome.edits.constFind(it.key());
        const QDateTime when = at != plan.outcome.edits.constEnd()
            ? QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC)
            : s->updatedAt();
        if (when.isValid() && (!plan.editedAt.isValid() || when < plan.editedAt))
            plan.editedAt = when;
    }
    return plan;
}

UpsertShotParams ShotSync::withBases(UpsertShotParams params, const UpsertPlan &plan)
{
    params.p_fields = plan.changed;
    if (!plan.bases.isEmpty()) {
        params.p_bases = plan.bases;
        // Without a known edit time every change since the base counts as
        // older than the backend's (told, never overwritten silently).
        if (plan.editedAt.isValid())
            params.p_edit_age_ms = ageOf(plan.editedAt);
    }
    return params;
}

qint64 ShotSync::ageOf(const QDateTime &editedAt)
{
    return editedAt.isValid() ? std::max<qint64>(0, editedAt.msecsTo(QDateTime::currentDateTimeUtc())) : 0;
}

void ShotSync::takeConflicts(UpsertOutcome &outcome, const QJsonObject &answer)
{
    for (const QJsonValue &v : answer.value(QLatin1String("conflicts")).toArray()) {
        const QString f = v.toString();
        if (f.isEmpty() || !outcome.sent.contains(f))
            continue;
        outcome.sent.removeAll(f);
        outcome.conflicts.append(f);
    }
    // Written, but merged with another change of the field: still sent.
    QStringList merged;
    for (const QJsonValue &v : answer.value(QLatin1String("merged")).toArray()) {
        const QString f = v.toString();
        if (!f.isEmpty() && outcome.sent.contains(f) && !merged.contains(f))
            merged.append(f);
    }
    if (outcome.conflicts.isEmpty() && merged.isEmpty())
        return;
    const QList<model::ShotRow> rows = model::ShotRow::decodeAnswer(
        QJsonDocument(QJsonArray{answer.value(QLatin1String("row"))}).toJson(QJsonDocument::Compact));
    if (rows.isEmpty())
        return;
    const QJsonObject values = syncedValuesOf(rows.first());
    if (!outcome.conflicts.isEmpty())
        outcome.conflictValues = values;
    if (!merged.isEmpty()) {
        outcome.merged = merged;
        outcome.mergedValues = values;
    }
}

QCoro::Task<std::optional<QJsonObject>> ShotSync::tryUpsertWithBases(QJsonObject body)
{
    QJsonValue answer;
    bool missing = false;
    try {
        answer = co_await client()->rpc(QStringLiteral("upsert_shot"), body, m_token);
    } catch (const BackendError &e) {
        // No procedure for the body, or one whose field writing is gone
        // (42883 from inside it): a backend without bases.
        if (!isMissingUpsertFunction(e) && e.code() != QLatin1String("42883"))
            throw;
        missing = true;
    }
    if (missing)
        co_return std::nullopt;
    co_return answer.toObject();
}

QCoro::Task<bool> ShotSync::tryUpsert(QJsonObject body)
{
    bool missing = false;
    try {
        co_await client()->rpc(QStringLiteral("upsert_shot"), body, m_token);
    } catch (const BackendError &e) {
        if (!isMissingUpsertFunction(e))
            throw;
        missing = true;
    }
    co_return !missing;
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

QCoro::Task<QJsonObject> ShotSync::sendStatus(QPointer<Shot> shot, QString ownerId, QString statusValue,
                                              StatusBase base)
{
    if (!shot)
        throw BackendError::cancelled();
    co_return co_await setShotStatus(shot, ownerId, text::uuidText(shot->remoteId()), statusValue, base);
}

ShotSync::StatusBase ShotSync::statusBaseOf(const Shot *shot)
{
    StatusBase out;
    if (!shot)
        return out;
    const QString field = QStringLiteral("status");
    if (!shot->hasSyncBase()) {
        // Nothing tells what the backend held (see planUpsert()): the status
        // sent stands for its base, so that a status that differs and that
        // someone set after this edit is kept and told.
        if (!shot->pendingStatusValue())
            return out;
        out.status = *shot->pendingStatusValue();
    } else {
        const QJsonObject base = shot->syncBase();
        if (base.value(QStringLiteral("_unknown")).toArray().contains(QJsonValue(field)) || !base.value(field).isString())
            return out;
        out.status = base.value(field).toString();
    }
    // A status without a known edit time counts from the shot's last change.
    const QHash<QString, qint64> edits = shot->fieldEditTimes();
    const auto at = edits.constFind(field);
    out.editedAt = at != edits.constEnd() ? QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC) : shot->updatedAt();
    return out;
}

QCoro::Task<QJsonObject> ShotSync::setShotStatus(Shot *shot, QString ownerId, QString shotId, QString statusValue,
                                                 StatusBase base)
{
    if (!shot || !shot->isLive())
        throw BackendError::cancelled();
    const auto session = client()->auth()->currentSession();
    if (!session)
        throw BackendError::cancelled();
    if (text::uuidLower(session->user.id) != ownerId.toLower())
        throw BackendError::cancelled();
    const QJsonObject params{{QString::fromLatin1("shot_id"), shotId}, {QString::fromLatin1("new_status"), statusValue}};
    if (base.status) {
        QJsonObject withBase = params;
        withBase.insert(QStringLiteral("p_base_status"), *base.status);
        // Without a known edit time every change since the base counts as
        // newer than this one (told, never overwritten silently).
        if (base.editedAt.isValid())
            withBase.insert(QStringLiteral("p_edit_age_ms"), ageOf(base.editedAt));
        QJsonValue answer;
        bool missing = false;
        try {
            answer = co_await client()->rpc(QString::fromLatin1("set_shot_status"), withBase, m_token);
        } catch (const BackendError &e) {
            // A backend whose procedure takes no base: the status goes as before.
            if (!isMissingProcedure(e))
                throw;
            missing = true;
        }
        if (!missing)
            co_return answer.toObject();
    }
    co_await client()->rpc(QString::fromLatin1("set_shot_status"), params, m_token);
    co_return QJsonObject();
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
