// ShotUndo: construction, the plumbing every operation uses (shots held by
// reference, undo steps, saves and pushes batched per turn of the event
// loop, backend deletions and waiting for them), the delayed commits of
// field edits, and the snapshot of a shot's content. The operations live by
// concern in ShotUndoEdits.cpp (images, status, tags), ShotUndoOrdering.cpp
// (numbering, adding, inserting, moving, duplicating), ShotUndoDeletion.cpp
// (deleting and its undo) and ShotUndoCopying.cpp (copies into another
// project).

#include "shots/editing/ShotUndo.h"

#include "backend/SyncStatus.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Localization.h"
#include "foundation/SignalWaiter.h"
#include "foundation/Text.h"
#include "foundation/UndoManager.h"
#include "model/AccountStore.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndoSupport.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

using namespace foundation;
using model::Project;
using model::Shot;
using store::Store;
using shots::editing::undosupport::saveQuietly;

namespace shots::editing {

namespace undosupport {

QString numberText(int position)
{
    return QStringLiteral("%1").arg(position, 2, 10, QLatin1Char('0'));
}

int highestOrder(const Project *project)
{
    int n = 0;
    for (const Shot *s : project->liveShots())
        n = std::max(n, s->order());
    return n;
}

void saveQuietly(Store *context)
{
    if (context)
        (void)context->save(); // the push saves again and reports a failure
}

} // namespace undosupport

// ---------------------------------------------------------------- construction

ShotUndo &ShotUndo::instance()
{
    static ShotUndo *shared = [] {
        auto *u = new ShotUndo();
        // Nothing typed is lost: pending edits are committed when the
        // application quits and before the account's store closes.
        u->flushWhenQuitting();
        QObject::connect(&model::AccountStore::instance(), &model::AccountStore::aboutToClose, u,
                         [u](store::Store *) { u->flushScheduledCommits(); });
        return u;
    }();
    return *shared;
}

void ShotUndo::flushWhenQuitting()
{
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ShotUndo::flushScheduledCommits,
                Qt::UniqueConnection);
}

ShotUndo::ShotUndo(cloudsync::ShotSync *sync, QObject *parent)
    : QObject(parent)
    , m_sync(sync)
{
}

ShotUndo::~ShotUndo()
{
    for (auto &s : m_scheduled)
        s.token.cancel();
    // Commits of this turn are saved (their push is left to the next sweep).
    for (const Batch &b : std::as_const(m_batches))
        saveQuietly(b.context);
}

cloudsync::ShotSync &ShotUndo::sync() const
{
    return m_sync ? *m_sync : cloudsync::ShotSync::instance();
}

UndoManager *ShotUndo::manager() const
{
    return m_manager.data();
}

void ShotUndo::setManager(UndoManager *manager)
{
    m_manager = manager;
}

// ---------------------------------------------------------------- helpers

bool ShotUndo::isLive(const Shot *shot)
{
    return shot && shot->isLive();
}

ShotUndo::ShotRef ShotUndo::refOf(Shot *shot)
{
    return ShotRef{QPointer<Shot>(shot), shot ? shot->remoteId() : QUuid()};
}

Shot *ShotUndo::resolve(const ShotRef &ref, Store *context)
{
    if (ref.ptr && ref.ptr->isLive())
        return ref.ptr;
    // Deleted and restored since: the restored shot carries the same id.
    Store *s = context ? context : (ref.ptr ? ref.ptr->store() : nullptr);
    if (!s || ref.id.isNull())
        return nullptr;
    for (Shot *candidate : model::withRemoteId<Shot>(*s, ref.id)) {
        if (candidate->isLive())
            return candidate;
    }
    return nullptr;
}

Shot *ShotUndo::liveShot(Shot *shot, const QUuid &id, Store *context)
{
    return resolve(ShotRef{QPointer<Shot>(shot), id}, context);
}

void ShotUndo::setStepGuard(const QObject *owner, StepGuard guard)
{
    m_guardOwner = owner;
    m_guard = std::move(guard);
}

void ShotUndo::clearStepGuard(const QObject *owner)
{
    if (m_guardOwner != owner)
        return;
    m_guardOwner = nullptr;
    m_guard = {};
}

bool ShotUndo::allowsStep(const Project *project, bool statusOnly) const
{
    if (!m_guard || !m_guardOwner)
        return true;
    return m_guard(project, statusOnly);
}

void ShotUndo::registerStep(const char *name, const Project *project, std::function<void()> handler,
                            bool statusOnly)
{
    registerNamedStep(QString::fromUtf8(name), project, std::move(handler), statusOnly);
}

void ShotUndo::registerNamedStep(const QString &name, const Project *project, std::function<void()> handler,
                                 bool statusOnly)
{
    QPointer<UndoManager> manager = m_manager;
    if (!manager)
        return;
    // A user who lost the right since would change the shots here only: the
    // backend refuses the push and the list would differ from it for good.
    QPointer<const Project> owner(project);
    manager->registerUndo(this, [this, owner, statusOnly, handler = std::move(handler)] {
        if (owner && !allowsStep(owner, statusOnly))
            return;
        handler();
    });
    manager->setActionName(name);
}

QCoro::Task<> ShotUndo::pushAll(QList<ShotRef> shots, QPointer<Store> context, QList<QUuid> waitForDeletion)
{
    QPointer<ShotUndo> self(this);
    ++m_running;
    const auto running = qScopeGuard([self] {
        if (self)
            self->taskEnded();
    });
    // These are changes made now, the user's latest word on the shots: when
    // their own push cannot get through (offline), the sweeps send them
    // later, also where the backend refused an earlier change of a shot.
    for (const ShotRef &ref : shots)
        sync().forgetRefusal(ref.id);
    if (!waitForDeletion.isEmpty())
        co_await waitForDeletions(waitForDeletion);
    if (!self || !context)
        co_return;
    // The shots were saved with their changes: each is pushed, once, and
    // all of them in one call.
    QList<QPointer<Shot>> list;
    for (const ShotRef &ref : shots)
        if (Shot *shot = resolve(ref, context))
            list.append(shot);
    co_await self->sync().pushMany(list, context);
}

void ShotUndo::startPush(const QList<Shot *> &shots, Store *context, bool status)
{
    if (shots.isEmpty() || !context)
        return;
    // Everything committed during one turn of the event loop is saved in one
    // transaction at its end, then pushed (a batch of hundreds of shots
    // costs one save, not two per shot).
    Batch *batch = nullptr;
    for (Batch &b : m_batches)
        if (b.context == context)
            batch = &b;
    if (!batch) {
        m_batches.append(Batch{QPointer<Store>(context), {}, {}});
        batch = &m_batches.last();
    }
    for (Shot *s : shots) {
        const ShotRef ref = refOf(s);
        QList<ShotRef> &list = status ? batch->statuses : batch->edits;
        bool known = false;
        for (const ShotRef &r : list)
            known = known || (r.ptr == ref.ptr && r.id == ref.id);
        if (!known)
            list.append(ref);
    }
    if (m_flushScheduled)
        return;
    // The first commit of a turn is saved at once (a single edit is on disk
    // before anything else happens); the ones that follow in the same turn
    // go with the save at its end.
    saveQuietly(context);
    m_flushScheduled = true;
    ++m_running;
    QTimer::singleShot(0, this, [this] { flushCommits(); });
}

void ShotUndo::flushCommits()
{
    if (!m_flushScheduled)
        return;
    m_flushScheduled = false;
    const QList<Batch> batches = std::exchange(m_batches, {});
    for (const Batch &b : batches) {
        if (!b.context)
            continue;
        if (const auto err = b.context->save()) {
            // Nothing is pushed that is not saved here first.
            sync().status().setLastErrorWording(
                [message = err->message] { return Lf("未能保存本机更改，请重试：%@", message); });
            sync().status().setLastErrorAt(QDateTime::currentDateTimeUtc());
            continue;
        }
        // Field edits and status changes of the turn go together.
        QList<ShotRef> all = b.edits;
        for (const ShotRef &ref : b.statuses) {
            bool known = false;
            for (const ShotRef &r : std::as_const(all))
                known = known || (r.ptr == ref.ptr && r.id == ref.id);
            if (!known)
                all.append(ref);
        }
        if (!all.isEmpty())
            pushAll(all, b.context, {});
    }
    taskEnded();
}

void ShotUndo::taskEnded()
{
    if (--m_running == 0)
        Q_EMIT idle();
}

QCoro::Task<> ShotUndo::waitForDeletions(QList<QUuid> ids)
{
    QPointer<ShotUndo> self(this);
    for (;;) {
        if (!self)
            co_return;
        bool busy = false;
        for (const QUuid &id : ids)
            busy = busy || self->m_deleting.contains(id);
        if (!busy)
            co_return;
        // SignalWaiter, not qCoro(signal): two deletions ending in one turn
        // would resume this coroutine twice with the latter.
        co_await SignalWaiter(self.data(), &ShotUndo::deletionFinished);
    }
}

QCoro::Task<> ShotUndo::deleteOnBackend(QList<QUuid> ids, QUuid projectId, QPointer<Store> context)
{
    QPointer<ShotUndo> self(this);
    ++m_running;
    for (const QUuid &id : ids)
        m_deleting[id] += 1;
    const auto running = qScopeGuard([self, ids] {
        if (!self)
            return;
        for (const QUuid &id : ids) {
            if (--self->m_deleting[id] <= 0)
                self->m_deleting.remove(id);
        }
        Q_EMIT self->deletionFinished();
        self->taskEnded();
    });
    if (self && context)
        co_await self->sync().deleteShots(context, ids, projectId);
}

// ---------------------------------------------------------------- commits

QCoro::Task<> ShotUndo::runCommit(QUuid id, CancellationToken token)
{
    QPointer<ShotUndo> self(this);
    const bool slept = co_await sleepFor(commitDelay, token);
    if (!slept || token.isCancelled() || !self)
        co_return;
    auto it = self->m_scheduled.find(id);
    if (it == self->m_scheduled.end() || !(it->token == token))
        co_return;
    const Scheduled entry = *it;
    self->m_scheduled.erase(it);
    self->commitEdit(entry.shot, entry.context);
}

void ShotUndo::scheduleCommit(Shot *shot, Store *context)
{
    if (!shot)
        return;
    const QUuid id = shot->remoteId();
    auto it = m_scheduled.find(id);
    if (it != m_scheduled.end())
        it->token.cancel();
    Scheduled entry{CancellationToken(), QPointer<Shot>(shot), QPointer<Store>(context)};
    m_scheduled.insert(id, entry);
    runCommit(id, entry.token);
}

void ShotUndo::cancelScheduledCommit(const QUuid &shotId)
{
    auto it = m_scheduled.find(shotId);
    if (it == m_scheduled.end())
        return;
    it->token.cancel();
    m_scheduled.erase(it);
}

void ShotUndo::flushScheduledCommits()
{
    const QHash<QUuid, Scheduled> pending = std::exchange(m_scheduled, {});
    for (const Scheduled &s : pending) {
        s.token.cancel();
        commitEdit(s.shot, s.context);
    }
    // Saved now: the application may not turn its event loop again.
    flushCommits();
}

void ShotUndo::commitEdit(Shot *shot, Store *context)
{
    if (!isLive(shot))
        return; // deleted meanwhile: nothing to write
    Store *ctx = context ? context : shot->store();
    shot->setUpdatedAt(QDateTime::currentDateTimeUtc());
    shot->setNeedsSync(true);
    startPush({shot}, ctx);
}

// ---------------------------------------------------------------- snapshot

ShotUndo::Snapshot ShotUndo::Snapshot::capture(const Shot &s)
{
    Snapshot p;
    p.order = s.order();
    p.shotNumber = s.shotNumber();
    p.size = s.size();
    p.movement = s.movement();
    p.focalLength = s.focalLength();
    p.shootingTime = s.shootingTime();
    p.shootingScene = s.shootingScene();
    p.content = s.content();
    p.dialogue = s.dialogue();
    p.durationSec = s.durationSec();
    p.note = s.note();
    p.takeNote = s.takeNote();
    p.tags = s.tags();
    p.customFieldsJSON = s.customFieldsJSON();
    p.refImagePath = s.refImagePath();
    p.refImagePaths = s.refImagePaths();
    p.status = s.status();
    return p;
}

Shot *ShotUndo::restore(const Snapshot &p, std::optional<QUuid> id)
{
    Shot::Values v;
    v.order = p.order;
    v.shotNumber = p.shotNumber;
    v.size = p.size;
    v.movement = p.movement;
    v.focalLength = p.focalLength;
    v.shootingTime = text::trimmedOrNone(p.shootingTime);
    v.shootingScene = text::trimmedOrNone(p.shootingScene);
    v.content = p.content;
    v.dialogue = p.dialogue;
    v.durationSec = p.durationSec;
    v.note = p.note;
    v.takeNote = p.takeNote;
    v.refImagePaths = p.refImagePaths;
    v.refImagePath = p.refImagePath;
    v.status = p.status;
    v.needsSync = true;
    auto *shot = new Shot(v);
    if (id)
        shot->setRemoteId(*id);
    shot->setTags(p.tags);
    shot->setCustomFieldsJSON(p.customFieldsJSON);
    return shot;
}

} // namespace shots::editing

#include "moc_ShotUndo.cpp"
