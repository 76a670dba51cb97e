#include "shots/editing/ShotUndo.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "cloudsync/TagText.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "foundation/SignalWaiter.h"
#include "foundation/UndoManager.h"
#include "media/ImageFiles.h"
#include "model/AccountStore.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "model/ShotTake.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>

using namespace foundation;
using model::Project;
using model::Shot;
using store::Store;

namespace shots::editing {

namespace {

QString numberText(int position)
{
    return QStringLiteral("%1").arg(position, 2, 10, QLatin1Char('0'));
}

std::optional<QString> trimmedOrNone(const std::optional<QString> &s)
{
    if (!s)
        return std::nullopt;
    const QString t = text::trimWhitespaceAndNewlines(*s);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

void saveQuietly(Store *context)
{
    if (context)
        (void)context->save(); // the push saves again and reports a failure
}

// Counts a background task of the registrar while it runs.
struct RunningGuard
{
    QPointer<ShotUndo> owner;
    std::function<void()> done;
    ~RunningGuard()
    {
        if (owner && done)
            done();
    }
};

} // namespace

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

void ShotUndo::registerStep(const char *name, std::function<void()> handler)
{
    registerNamedStep(L(name), std::move(handler));
}

void ShotUndo::registerNamedStep(const QString &name, std::function<void()> handler)
{
    QPointer<UndoManager> manager = m_manager;
    if (!manager)
        return;
    manager->registerUndo(this, std::move(handler));
    manager->setActionName(name);
}

void ShotUndo::noteLocalWrite(Project *project)
{
    if (!project)
        return;
    cloudsync::RealtimeSync::instance().recentLocalWrites.insert(project->remoteId(),
                                                                  QDateTime::currentDateTimeUtc());
}

QCoro::Task<> ShotUndo::pushAll(QList<ShotRef> shots, QPointer<Store> context, QList<QUuid> waitForDeletion)
{
    QPointer<ShotUndo> self(this);
    ++m_running;
    RunningGuard guard{self, [self] {
                           if (--self->m_running == 0)
                               Q_EMIT self->idle();
                       }};
    if (!waitForDeletion.isEmpty())
        co_await waitForDeletions(waitForDeletion);
    // The shots were saved with their changes: each is pushed, once.
    for (const ShotRef &ref : shots) {
        if (!self || !context)
            co_return;
        Shot *shot = resolve(ref, context);
        if (!shot)
            continue;
        co_await self->sync().push(shot, context);
    }
}

QCoro::Task<> ShotUndo::pushStatus(QPointer<Shot> shot, QPointer<Store> context)
{
    QPointer<ShotUndo> self(this);
    ++m_running;
    RunningGuard guard{self, [self] {
                           if (--self->m_running == 0)
                               Q_EMIT self->idle();
                       }};
    if (shot && context)
        co_await sync().push(shot, context);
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
            sync().status().setLastError(Lf("未能保存本机更改，请重试：%@", err->message));
            sync().status().setLastErrorAt(QDateTime::currentDateTimeUtc());
            continue;
        }
        if (!b.edits.isEmpty())
            pushAll(b.edits, b.context, {});
        for (const ShotRef &ref : b.statuses)
            pushStatus(QPointer<Shot>(resolve(ref, b.context)), b.context);
    }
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
    RunningGuard guard{self, [self, ids] {
                           for (const QUuid &id : ids) {
                               if (--self->m_deleting[id] <= 0)
                                   self->m_deleting.remove(id);
                           }
                           Q_EMIT self->deletionFinished();
                           if (--self->m_running == 0)
                               Q_EMIT self->idle();
                       }};
    for (const QUuid &id : ids) {
        if (!self || !context)
            co_return;
        co_await self->sync().deleteShot(context, id, projectId);
    }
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
    noteLocalWrite(shot->project());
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
    v.shootingTime = trimmedOrNone(p.shootingTime);
    v.shootingScene = trimmedOrNone(p.shootingScene);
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

// ---------------------------------------------------------------- single-shot operations

void ShotUndo::setReferenceImages(Shot *shot, const QStringList &paths, const QString &actionName, Store *context)
{
    if (!isLive(shot))
        return;
    const QStringList previous = model::ReferenceImageHistory::paths(*shot);
    if (previous == paths)
        return;
    shot->setReferenceImagePaths(paths);
    commitEdit(shot, context);
    const ShotRef ref = refOf(shot);
    QPointer<Store> ctx(context);
    registerNamedStep(actionName, [this, ref, previous, actionName, ctx] {
        setReferenceImages(resolve(ref, ctx), previous, actionName, ctx);
    });
}

void ShotUndo::setStatus(Shot *shot, model::ShotStatus status, Store *context)
{
    if (!isLive(shot) || shot->status() == status)
        return;
    const model::ShotStatus previous = shot->status();
    noteLocalWrite(shot->project());
    shot->setStatus(status);
    std::optional<QString> userId;
    if (auto *client = sync().client()) {
        if (const auto session = client->auth()->currentSession())
            userId = text::uuidText(session->user.id);
    }
    shot->markPendingStatus(userId);
    Store *ctx = context ? context : shot->store();
    startPush({shot}, ctx, true);
    const ShotRef ref = refOf(shot);
    QPointer<Store> c(ctx);
    registerStep("改状态", [this, ref, previous, c] { setStatus(resolve(ref, c), previous, c); });
}

void ShotUndo::changeTags(const QList<Shot *> &shots, const QStringList &adding, const QStringList &removing,
                          Store *context)
{
    QSet<QString> removal;
    for (const QString &t : removing)
        removal.insert(cloudsync::tagKey(t));
    // The step finds its shots by id, like the status and image steps: a
    // shot deleted and brought back by undo is another object with the same id.
    QList<QPair<ShotRef, QStringList>> changed;
    for (Shot *shot : shots) {
        if (!isLive(shot))
            continue;
        const QStringList old = shot->tags();
        QStringList next;
        for (const QString &t : old) {
            if (!removal.contains(cloudsync::tagKey(t)))
                next.append(t);
        }
        next += adding;
        next = cloudsync::normalizeTags(next);
        if (next == old)
            continue;
        changed.append({refOf(shot), old});
        shot->setTags(next);
        commitEdit(shot, context);
    }
    if (changed.isEmpty())
        return;
    QPointer<Store> ctx(context);
    registerStep("改标签", [this, changed, ctx] {
        QList<QPair<QPointer<Shot>, QStringList>> pairs;
        for (const auto &[ref, tags] : changed)
            pairs.append({QPointer<Shot>(resolve(ref, ctx)), tags});
        restoreTags(pairs, ctx);
    });
}

void ShotUndo::restoreTags(const QList<QPair<QPointer<Shot>, QStringList>> &pairs, Store *context)
{
    for (const auto &[shot, tags] : pairs) {
        if (!isLive(shot))
            continue;
        shot->setTags(tags);
        commitEdit(shot, context);
    }
}

// ---------------------------------------------------------------- renumbering

QList<Shot *> ShotUndo::renumberLocally(const QList<Shot *> &shots)
{
    QList<Shot *> changed;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < shots.size(); ++i) {
        Shot *s = shots.at(i);
        const int position = i + 1;
        if (s->order() == position)
            continue;
        s->setOrder(position);
        s->setShotNumber(numberText(position));
        s->setUpdatedAt(now);
        s->setNeedsSync(true);
        changed.append(s);
    }
    return changed;
}

void ShotUndo::renumber(const QList<Shot *> &input, Store *context, bool registerUndo)
{
    QList<Shot *> shots;
    for (Shot *s : input) {
        if (isLive(s))
            shots.append(s);
    }
    if (shots.isEmpty())
        return;
    noteLocalWrite(shots.first()->project());
    QList<OrderEntry> entries;
    for (Shot *s : shots)
        entries.append(OrderEntry{QPointer<Shot>(s), s->remoteId(), s->order(), s->shotNumber()});
    const QList<Shot *> changed = renumberLocally(shots);
    startPush(changed, context);
    if (registerUndo && !changed.isEmpty()) {
        QPointer<Store> ctx(context);
        registerStep("调整顺序", [this, entries, ctx] { restoreOrder(entries, ctx); });
    }
}

void ShotUndo::restoreOrder(const QList<OrderEntry> &entries, Store *context)
{
    QList<QPair<Shot *, const OrderEntry *>> live;
    for (const OrderEntry &e : entries) {
        if (Shot *s = resolve(ShotRef{e.shot, e.id}, context))
            live.append({s, &e});
    }
    if (live.isEmpty())
        return;
    noteLocalWrite(live.first().first->project());
    QList<OrderEntry> current;
    for (const auto &[s, e] : live)
        current.append(OrderEntry{QPointer<Shot>(s), s->remoteId(), s->order(), s->shotNumber()});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Shot *> shots;
    for (const auto &[s, e] : live) {
        s->setOrder(e->order);
        s->setShotNumber(e->shotNumber);
        s->setUpdatedAt(now);
        s->setNeedsSync(true);
        shots.append(s);
    }
    startPush(shots, context);
    QPointer<Store> ctx(context);
    registerStep("调整顺序", [this, current, ctx] { restoreOrder(current, ctx); });
}

QList<Shot *> ShotUndo::compactNumbers(Project *project)
{
    QList<Shot *> changed;
    if (!project)
        return changed;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<Shot *> ordered = project->orderedShots();
    for (int i = 0; i < ordered.size(); ++i) {
        Shot *s = ordered.at(i);
        const int position = i + 1;
        bool touched = false;
        if (s->order() != position) {
            s->setOrder(position);
            touched = true;
        }
        if (s->shotNumber() != numberText(position)) {
            s->setShotNumber(numberText(position));
            touched = true;
        }
        if (touched) {
            // The new numbers reach the backend too.
            s->setUpdatedAt(now);
            s->setNeedsSync(true);
            changed.append(s);
        }
    }
    return changed;
}

// ---------------------------------------------------------------- add, insert, move

namespace {

Shot *emptyShot(int order, const QString &number)
{
    Shot::Values v;
    v.order = order;
    v.shotNumber = number;
    v.needsSync = true;
    return new Shot(v);
}

int highestOrder(const Project *project)
{
    int n = 0;
    for (const Shot *s : project->liveShots())
        n = std::max(n, s->order());
    return n;
}

} // namespace

Shot *ShotUndo::addShot(Project *project, Store *context)
{
    if (!project || !context)
        return nullptr;
    noteLocalWrite(project);
    const int n = highestOrder(project) + 1;
    Shot *shot = emptyShot(n, numberText(n));
    shot->setProject(project);
    context->insert(shot);
    shot->setNeedsSync(true);
    startPush({shot}, context);
    const ShotRef ref = refOf(shot);
    QPointer<Store> ctx(context);
    registerStep("加镜头", [this, ref, ctx] { deleteShot(resolve(ref, ctx), ctx); });
    return shot;
}

Shot *ShotUndo::insertShot(Shot *reference, bool above, Project *project, Store *context)
{
    if (!project || !context)
        return nullptr;
    Shot *shot = emptyShot(0, QStringLiteral("00"));
    shot->setProject(project);
    context->insert(shot);
    QList<Shot *> list = project->orderedShots();
    list.removeAll(shot);
    const qsizetype at = reference ? list.indexOf(reference) : -1;
    if (at < 0)
        list.append(shot);
    else
        list.insert(above ? at : at + 1, shot);
    renumber(list, context, false);
    const ShotRef ref = refOf(shot);
    QPointer<Store> ctx(context);
    registerStep("插入镜头", [this, ref, ctx] { deleteShot(resolve(ref, ctx), ctx); });
    return shot;
}

void ShotUndo::moveShots(const QList<Shot *> &selected, Project *project, MoveTarget target, Store *context)
{
    if (!project)
        return;
    QSet<QUuid> ids;
    for (Shot *s : selected) {
        if (s)
            ids.insert(s->remoteId());
    }
    QList<Shot *> moving;
    QList<Shot *> rest;
    for (Shot *s : project->orderedShots())
        (ids.contains(s->remoteId()) ? moving : rest).append(s);
    if (moving.isEmpty())
        return;
    qsizetype at = rest.size();
    if (target.kind == MoveTarget::Front) {
        at = 0;
    } else if (target.kind == MoveTarget::Before) {
        const qsizetype i = target.shot ? rest.indexOf(target.shot) : -1;
        if (i >= 0)
            at = i;
    }
    QList<Shot *> joined = rest.mid(0, at);
    joined += moving;
    joined += rest.mid(at);
    renumber(joined, context, true);
}

// ---------------------------------------------------------------- duplicate

QList<Shot *> ShotUndo::duplicateShots(const QList<Shot *> &selected, Project *project, Store *context)
{
    if (!project || !context)
        return {};
    QSet<QUuid> ids;
    for (Shot *s : selected) {
        if (s)
            ids.insert(s->remoteId());
    }
    QList<Shot *> list;
    QList<Shot *> copies;
    for (Shot *s : project->orderedShots()) {
        list.append(s);
        if (!ids.contains(s->remoteId()))
            continue;
        Shot *copy = restore(Snapshot::capture(*s));
        copy->setProject(project);
        context->insert(copy);
        list.append(copy);
        copies.append(copy);
    }
    if (copies.isEmpty())
        return {};
    noteLocalWrite(project);
    QList<Shot *> push = renumberLocally(list);
    for (Shot *c : copies) {
        if (!push.contains(c))
            push.append(c);
    }
    startPush(push, context);
    QList<ShotRef> refs;
    for (Shot *c : copies)
        refs.append(refOf(c));
    QPointer<Store> ctx(context);
    registerStep("复制镜头", [this, refs, ctx] {
        QList<Shot *> shots;
        for (const ShotRef &r : refs) {
            if (Shot *s = resolve(r, ctx))
                shots.append(s);
        }
        deleteShots(shots, ctx);
    });
    return copies;
}

Shot *ShotUndo::duplicateShot(Shot *shot, Store *context)
{
    if (!isLive(shot) || !shot->project() || !context)
        return nullptr;
    Project *project = shot->project();
    Shot *copy = restore(Snapshot::capture(*shot));
    copy->setProject(project);
    context->insert(copy);
    QList<Shot *> list = project->orderedShots();
    list.removeAll(copy);
    const qsizetype at = list.indexOf(shot);
    if (at < 0)
        list.append(copy);
    else
        list.insert(at + 1, copy);
    noteLocalWrite(project);
    QList<Shot *> push = renumberLocally(list);
    // The copy is pushed whether or not its number changed.
    if (!push.contains(copy))
        push.prepend(copy);
    startPush(push, context);
    const ShotRef ref = refOf(copy);
    QPointer<Store> ctx(context);
    registerStep("复制镜头", [this, ref, ctx] { deleteShot(resolve(ref, ctx), ctx); });
    return copy;
}

// ---------------------------------------------------------------- delete and its undo

void ShotUndo::deleteShot(Shot *shot, Store *context)
{
    deleteShots({shot}, context);
}

void ShotUndo::deleteShots(const QList<Shot *> &input, Store *context)
{
    QList<Shot *> shots;
    for (Shot *s : input) {
        if (isLive(s) && !shots.contains(s))
            shots.append(s);
    }
    if (shots.isEmpty())
        return;
    Store *ctx = context ? context : shots.first()->store();
    Project *project = shots.first()->project();
    noteLocalWrite(project);
    const QList<Shot *> ordered = project ? project->orderedShots() : QList<Shot *>();
    QList<DeletedShot> deleted;
    QList<QUuid> ids;
    for (Shot *s : shots) {
        DeletedShot d;
        d.snapshot = Snapshot::capture(*s);
        d.id = s->remoteId();
        d.index = int(std::max<qsizetype>(0, ordered.indexOf(s)));
        d.statusUpdatedBy = s->statusUpdatedBy();
        for (const model::ShotTake *t : s->takes()) {
            if (t->isLive())
                d.takes.append(TakeRecord{t->id(), t->number(), t->statusRaw(), t->note(), t->isSelected(),
                                          t->createdAt()});
        }
        deleted.append(d);
        ids.append(d.id);
        cancelScheduledCommit(d.id);
    }
    for (Shot *s : shots)
        ctx->remove(s);
    const QList<Shot *> compacted = compactNumbers(project);
    // The deletions are recorded with the removal, in one transaction, before
    // the first backend call: a restart in between sends them all later.
    const QUuid projectId = project ? project->remoteId() : QUuid();
    cloudsync::ShotSync::noteDeletions(ctx, ids, projectId);
    saveQuietly(ctx);
    deleteOnBackend(ids, projectId, ctx);
    startPush(compacted, ctx);
    if (!project)
        return;
    QPointer<Project> p(project);
    QPointer<Store> c(ctx);
    registerStep("删除镜头", [this, deleted, p, c] {
        if (p && p->isLive())
            recreateShots(deleted, p, c);
    });
}

void ShotUndo::recreateShots(const QList<DeletedShot> &input, Project *project, Store *context)
{
    if (input.isEmpty() || !project || !context)
        return;
    noteLocalWrite(project);
    QList<DeletedShot> deleted = input;
    std::stable_sort(deleted.begin(), deleted.end(),
                     [](const DeletedShot &a, const DeletedShot &b) { return a.index < b.index; });
    QList<QPair<Shot *, int>> recreated;
    for (const DeletedShot &d : deleted) {
        bool present = false;
        for (Shot *s : model::withRemoteId<Shot>(*context, d.id))
            present = present || s->isLive();
        if (present)
            continue; // it is back already (a pull, a redo race)
        Shot *shot = restore(d.snapshot, d.id);
        shot->setStatusUpdatedBy(d.statusUpdatedBy);
        for (const TakeRecord &t : d.takes) {
            auto *take = new model::ShotTake(t.number, t.statusRaw, t.note, t.isSelected, t.createdAt);
            take->setId(t.id);
            take->setShot(shot);
        }
        shot->setProject(project);
        context->insert(shot);
        // The deletion is undone: no later sweep may send it, and a later
        // listing that has the shot again is no news.
        context->removePendingDeletion(QString::fromLatin1(cloudsync::ShotSync::pendingDeletionKind),
                                       text::uuidText(d.id));
        context->removePendingDeletion(QString::fromLatin1(cloudsync::ShotSync::deletedShotKind),
                                       text::uuidText(d.id));
        recreated.append({shot, d.index});
    }
    if (recreated.isEmpty())
        return;
    QList<Shot *> list = project->orderedShots();
    for (const auto &[shot, index] : recreated)
        list.removeAll(shot);
    for (const auto &[shot, index] : recreated)
        list.insert(std::min<qsizetype>(index, list.size()), shot);
    const QList<Shot *> changed = renumberLocally(list);
    saveQuietly(context);

    QList<ShotRef> push;
    QList<QUuid> ids;
    QList<ShotRef> refs;
    for (const auto &[shot, index] : recreated) {
        push.append(refOf(shot));
        refs.append(refOf(shot));
        ids.append(shot->remoteId());
    }
    for (Shot *s : changed) {
        bool known = false;
        for (const auto &[shot, index] : recreated)
            known = known || shot == s;
        if (!known)
            push.append(refOf(s));
    }
    // The backend deletion of these ids finishes first: the restore must not be deleted by it.
    pushAll(push, context, ids);

    QPointer<Store> ctx(context);
    registerStep("删除镜头", [this, refs, ctx] {
        QList<Shot *> shots;
        for (const ShotRef &r : refs) {
            if (Shot *s = resolve(r, ctx))
                shots.append(s);
        }
        deleteShots(shots, ctx);
    });
}

// ---------------------------------------------------------------- copy into another project

namespace {

struct PreparedCopies
{
    QList<QPair<QPointer<Shot>, QStringList>> pairs;
};

} // namespace

int ShotUndo::copyShots(const QList<Shot *> &selected, Project *target, Store *context)
{
    int count = 0;
    for (Shot *s : selected)
        count += isLive(s) ? 1 : 0;
    if (!target || !context)
        return 0;
    copyShotsAndWait(selected, target, context);
    return count;
}

QCoro::Task<ShotUndo::CopyReport> ShotUndo::copyShotsAndWait(QList<Shot *> selected, Project *target,
                                                             Store *context)
{
    CopyReport report;
    if (!target || !context)
        co_return report;
    noteLocalWrite(target);
    int next = highestOrder(target) + 1;
    QList<QPair<QPointer<Shot>, QStringList>> pairs;
    for (Shot *s : selected) {
        if (!isLive(s))
            continue;
        Shot *copy = restore(Snapshot::capture(*s));
        const QStringList sources = model::ReferenceImageHistory::paths(*s);
        copy->setReferenceImagePaths({});
        copy->setCustomFieldsJSON(QString());
        copy->setOrder(next);
        copy->setShotNumber(numberText(next));
        ++next;
        copy->setProject(target);
        context->insert(copy);
        pairs.append({QPointer<Shot>(copy), sources});
    }
    saveQuietly(context);
    report.copies = int(pairs.size());
    const QString projectKey = text::uuidLower(target->remoteId());
    QPointer<ShotUndo> self(this);
    ++m_running;
    RunningGuard guard{self, [self] {
                           if (--self->m_running == 0)
                               Q_EMIT self->idle();
                       }};
    const QPair<int, int> images = co_await copyReferenceImages(pairs, projectKey, QPointer<Store>(context));
    report.imagesCopied = images.first;
    report.imagesFailed = images.second;
    co_return report;
}

QCoro::Task<QPair<int, int>> ShotUndo::copyReferenceImages(QList<QPair<QPointer<Shot>, QStringList>> copies,
                                                           QString projectKey, QPointer<Store> context)
{
    QPointer<ShotUndo> self(this);
    const QString bucket = QString::fromLatin1(cloudsync::ShotSync::referenceImageBucket);
    int copied = 0;
    int failed = 0;
    for (const auto &[copy, sources] : copies) {
        if (!self)
            break;
        // A copy deleted before its turn gets nothing: its images are not
        // tried, so they do not count as failed either.
        if (!isLive(copy))
            continue;
        const QString copyKey = text::uuidLower(copy->remoteId());
        QStringList newPaths;
        for (const QString &path : sources) {
            if (!self || !isLive(copy))
                break;
            // 1. A storage key without a local copy is downloaded into the cache.
            if (model::referenceImages::isStorageKey(path) && !model::localReferenceImageUrl(path)) {
                try {
                    const QByteArray bytes = co_await self->sync().client()->storage()->download(bucket, path);
                    if (const auto cache = model::remoteReferenceImageCacheUrl(path, true))
                        media::writeFileAtomically(*cache, bytes);
                } catch (...) {
                }
                if (!self)
                    break;
            }
            // 2. Its bytes.
            const auto local = model::localReferenceImageUrl(path);
            const auto bytes = local ? media::readRegularFile(*local, model::referenceImages::maxFileBytes)
                                     : std::optional<QByteArray>();
            if (!bytes || copyKey.isEmpty()) {
                ++failed;
                continue;
            }
            // 3. The new key and content type, from the source's extension.
            const QString last = path.section(u'/', -1);
            const qsizetype dot = last.lastIndexOf(u'.');
            const QString ext = dot >= 0 ? last.mid(dot + 1).toLower() : QString();
            const QString contentType = ext == QLatin1String("gif") ? QStringLiteral("image/gif")
                : ext == QLatin1String("png")                      ? QStringLiteral("image/png")
                                                                   : QStringLiteral("image/jpeg");
            const QString key = projectKey + u'/' + copyKey + u'/' + text::uuidLower(QUuid::createUuid()) + u'.'
                + (ext.isEmpty() ? QStringLiteral("jpg") : ext);
            // 4. Upload; 5. the cache gets the bytes under the new key.
            bool uploaded = true;
            try {
                co_await self->sync().uploadReferenceImage(key, *bytes, contentType);
            } catch (...) {
                uploaded = false;
            }
            if (!self)
                break;
            if (!uploaded) {
                ++failed;
                continue;
            }
            if (const auto cache = model::remoteReferenceImageCacheUrl(key, true))
                media::writeFileAtomically(*cache, *bytes);
            newPaths.append(key);
            ++copied;
        }
        if (!self)
            break;
        Shot *shot = copy;
        if (!isLive(shot))
            continue; // deleted meanwhile: nothing written, nothing committed
        if (!newPaths.isEmpty()) {
            const QStringList current = model::ReferenceImageHistory::paths(*shot);
            if (current.isEmpty()) {
                shot->setReferenceImagePaths(newPaths);
            } else {
                // The user gave the copy images meanwhile: theirs stay, the copies follow.
                QStringList merged = current;
                for (const QString &p : newPaths) {
                    if (merged.size() >= model::ReferenceImageHistory::shotImageLimit)
                        break;
                    if (!merged.contains(p))
                        merged.append(p);
                }
                shot->setReferenceImagePaths(merged);
            }
        }
        self->commitEdit(shot, context);
    }
    co_return qMakePair(copied, failed);
}

QString ShotUndo::copyNotice(const CopyReport &report, const QString &projectName)
{
    if (report.imagesFailed > 0)
        return Lf("已复制 %lld 个镜头到「%@」，%lld 张参考图未能复制", qint64(report.copies), projectName,
                  qint64(report.imagesFailed));
    return Ln("已复制 %lld 个镜头到「%@」", report.copies, qint64(report.copies), projectName);
}

} // namespace shots::editing
