// Deleting shots and its undo: the deleted shots' content and takes are
// kept in the step, the deletions are recorded in the store before the
// backend is asked, and the undo brings the shots back under their old ids
// at their old places once the backend deletion has finished.

#include "shots/editing/ShotUndo.h"

#include "cloudsync/ShotSync.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/ShotTake.h"
#include "shots/editing/ShotUndoSupport.h"
#include "store/Store.h"

#include <algorithm>

using namespace foundation;
using model::Project;
using model::Shot;
using store::Store;
using shots::editing::undosupport::saveQuietly;

namespace shots::editing {

void ShotUndo::deleteShot(Shot *shot, Store *context)
{
    deleteShots({shot}, context);
}

void ShotUndo::deleteShotsByRef(const QList<ShotRef> &refs, Store *context)
{
    QList<Shot *> shots;
    for (const ShotRef &r : refs) {
        if (Shot *s = resolve(r, context))
            shots.append(s);
    }
    deleteShots(shots, context);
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
    const QList<Shot *> ordered = project ? project->orderedShots() : QList<Shot *>();
    QList<DeletedShot> deleted;
    QList<QUuid> ids;
    for (Shot *s : shots) {
        DeletedShot d;
        d.snapshot = Snapshot::capture(*s);
        d.id = s->remoteId();
        d.index = int(std::max<qsizetype>(0, ordered.indexOf(s)));
        d.statusUpdatedBy = s->statusUpdatedBy();
        if (s->hasSyncBase())
            d.syncBase = s->syncBase();
        else if (!s->needsSync())
            d.syncBase = s->syncedValues();
        d.editTimes = s->fieldEditTimes();
        d.pendingStatusValue = s->pendingStatusValue();
        d.pendingStatusToken = s->pendingStatusToken();
        d.pendingStatusOwnerId = s->pendingStatusOwnerId();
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
    // The new places of the shots behind go up once the backend has let go of
    // the deleted ones: arriving first, they would share places with them,
    // and the settlement that follows a push of places would number the
    // shots around the deleted ones, leaving a gap for everyone.
    QList<ShotRef> moved;
    for (Shot *s : compacted)
        moved.append(refOf(s));
    if (!moved.isEmpty())
        pushAll(moved, ctx, ids);
    if (!project)
        return;
    QPointer<Project> p(project);
    QPointer<Store> c(ctx);
    registerStep("删除镜头", project, [this, deleted, p, c] {
        if (p && p->isLive())
            recreateShots(deleted, p, c);
    });
}

void ShotUndo::recreateShots(const QList<DeletedShot> &input, Project *project, Store *context)
{
    if (input.isEmpty() || !project || !context)
        return;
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
        // Pushed as the changes this copy had not sent yet, against what it
        // had received: fields the others changed since stay theirs.
        shot->setSyncBase(d.syncBase);
        shot->setFieldEditTimes(d.editTimes);
        shot->setPendingStatusValue(d.pendingStatusValue);
        shot->setPendingStatusToken(d.pendingStatusToken);
        shot->setPendingStatusOwnerId(d.pendingStatusOwnerId);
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
    // A shot the backend no longer holds is created with its old order, which
    // another member's shot may have taken meanwhile: the order is settled
    // once the pushes are in.
    sync().noteOrderToSettle(context, project->remoteId());
    // The backend deletion of these ids finishes first: the restore must not be deleted by it.
    pushAll(push, context, ids);

    QPointer<Store> ctx(context);
    registerStep("删除镜头", project, [this, refs, ctx] { deleteShotsByRef(refs, ctx); });
}

} // namespace shots::editing
