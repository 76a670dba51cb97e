// The order of a project's shots: renumbering (1…n in display order,
// "%02d"), putting an order back, compacting after a deletion, adding and
// inserting an empty shot, moving the selection, and duplicating shots next
// to their originals.

#include "shots/editing/ShotUndo.h"

#include "model/Project.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndoSupport.h"
#include "store/Store.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace foundation;
using model::Project;
using model::Shot;
using store::Store;
using shots::editing::undosupport::highestOrder;
using shots::editing::undosupport::numberText;

namespace shots::editing {

namespace {

// Where each of the shots stands now.
QList<ShotUndo::OrderEntry> entriesOf(const QList<Shot *> &shots)
{
    QList<ShotUndo::OrderEntry> out;
    for (Shot *s : shots)
        out.append(ShotUndo::OrderEntry{QPointer<Shot>(s), s->remoteId(), s->order(), s->shotNumber()});
    return out;
}

} // namespace

QList<Shot *> ShotUndo::renumberLocally(const QList<Shot *> &shots, bool numbersToo)
{
    QList<Shot *> changed;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < shots.size(); ++i) {
        Shot *s = shots.at(i);
        const int position = i + 1;
        if (s->order() == position && (!numbersToo || s->shotNumber() == numberText(position)))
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
    const QList<OrderEntry> entries = entriesOf(shots);
    const QList<Shot *> changed = renumberLocally(shots);
    startPush(changed, context);
    if (registerUndo && !changed.isEmpty()) {
        const QList<OrderEntry> applied = entriesOf(shots);
        QPointer<Store> ctx(context);
        registerStep("调整顺序", shots.first()->project(), [this, entries, applied, ctx] { restoreOrder(entries, ctx, applied); });
    }
}

namespace {

// The shots of `entries` that still live, in the order their entries give.
QList<Shot *> sequenceOf(const QList<ShotUndo::OrderEntry> &entries, Store *context)
{
    QList<QPair<int, Shot *>> found;
    for (const ShotUndo::OrderEntry &e : entries) {
        if (Shot *s = ShotUndo::liveShot(e.shot, e.id, context))
            found.append({e.order, s});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Shot *> out;
    for (const auto &[order, s] : found)
        out.append(s);
    return out;
}

// The shots a reorder from `from` to `to` moved: those off the longest run
// that keeps its order in both (the rows that stood still).
QSet<Shot *> movedShots(const QList<Shot *> &from, const QList<Shot *> &to)
{
    QHash<Shot *, int> place;
    for (int i = 0; i < from.size(); ++i)
        place.insert(from.at(i), i);
    QList<Shot *> common;
    QList<int> positions;
    for (Shot *s : to) {
        if (place.contains(s)) {
            common.append(s);
            positions.append(place.value(s));
        }
    }
    // Longest increasing run of places, with links back to rebuild it.
    QList<int> tails; // index into positions of the last element of a run of length k + 1
    QList<int> previous(positions.size(), -1);
    for (int i = 0; i < positions.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), positions.at(i),
                                         [&](int t, int value) { return positions.at(t) < value; });
        const qsizetype k = at - tails.begin();
        previous[i] = k > 0 ? tails.at(k - 1) : -1;
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    QSet<Shot *> still;
    for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous.at(i))
        still.insert(common.at(i));
    QSet<Shot *> moved;
    for (Shot *s : common) {
        if (!still.contains(s))
            moved.insert(s);
    }
    return moved;
}

} // namespace

void ShotUndo::restoreOrder(const QList<OrderEntry> &entries, Store *context, const QList<OrderEntry> &applied)
{
    // When another member moved or renumbered any of the step's shots since
    // (pulled in meanwhile), putting the old numbers back would give two
    // shots one number (theirs and ours): only the shots this step moved go
    // back, next to the shots they stood behind, in the order as it is now.
    for (const OrderEntry &e : applied) {
        const Shot *s = resolve(ShotRef{e.shot, e.id}, context);
        if (s && (s->order() != e.order || s->shotNumber() != e.shotNumber)) {
            restoreMovedShots(entries, context, applied);
            return;
        }
    }
    QList<QPair<Shot *, const OrderEntry *>> live;
    QList<Shot *> liveShots;
    for (const OrderEntry &e : entries) {
        if (Shot *s = resolve(ShotRef{e.shot, e.id}, context)) {
            live.append({s, &e});
            liveShots.append(s);
        }
    }
    if (live.isEmpty())
        return;
    const QList<OrderEntry> current = entriesOf(liveShots);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Shot *> shots;
    for (const auto &[s, e] : live) {
        s->setOrder(e->order);
        s->setShotNumber(e->shotNumber);
        s->setUpdatedAt(now);
        s->setNeedsSync(true);
        shots.append(s);
    }
    // A shot of the step that is gone since (another member deleted it)
    // would leave its number empty between the others: the project is
    // numbered through again, as after a deletion here.
    Project *project = live.first().first->project();
    if (live.size() < entries.size()) {
        for (Shot *s : compactNumbers(project)) {
            if (!shots.contains(s))
                shots.append(s);
        }
    }
    const QList<OrderEntry> restored = entriesOf(liveShots);
    startPush(shots, context);
    QPointer<Store> ctx(context);
    registerStep("调整顺序", project, [this, current, restored, ctx] { restoreOrder(current, ctx, restored); });
}

void ShotUndo::restoreMovedShots(const QList<OrderEntry> &entries, Store *context, const QList<OrderEntry> &applied)
{
    const QList<Shot *> back = sequenceOf(entries, context);
    if (back.isEmpty())
        return;
    Project *project = back.first()->project();
    if (!project)
        return;
    const QList<Shot *> before = project->orderedShots();
    const QSet<Shot *> moved = movedShots(back, sequenceOf(applied, context));
    QList<Shot *> list;
    for (Shot *s : before) {
        if (!moved.contains(s))
            list.append(s);
    }
    // Each moved shot goes right behind the shot it followed (the nearest
    // one still here), or to the top when it led the list.
    for (qsizetype i = 0; i < back.size(); ++i) {
        Shot *s = back.at(i);
        if (!moved.contains(s) || !before.contains(s))
            continue;
        qsizetype at = 0;
        for (qsizetype k = i - 1; k >= 0; --k) {
            const qsizetype j = list.indexOf(back.at(k));
            if (j >= 0) {
                at = j + 1;
                break;
            }
        }
        list.insert(at, s);
    }
    const QList<OrderEntry> current = entriesOf(before);
    const QList<Shot *> changed = renumberLocally(list, true);
    startPush(changed, context);
    // Redo gives the whole list back as it was before this undo, or, when
    // it changed again since, moves the same shots again.
    const QList<OrderEntry> restored = entriesOf(list);
    QPointer<Store> ctx(context);
    registerStep("调整顺序", project, [this, current, restored, ctx] { restoreOrder(current, ctx, restored); });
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

} // namespace

Shot *ShotUndo::addShot(Project *project, Store *context)
{
    if (!project || !context)
        return nullptr;
    const int n = highestOrder(project) + 1;
    Shot *shot = emptyShot(n, numberText(n));
    shot->setProject(project);
    context->insert(shot);
    shot->setNeedsSync(true);
    startPush({shot}, context);
    const ShotRef ref = refOf(shot);
    QPointer<Store> ctx(context);
    registerStep("加镜头", project, [this, ref, ctx] { deleteShot(resolve(ref, ctx), ctx); });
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
    registerStep("插入镜头", project, [this, ref, ctx] { deleteShot(resolve(ref, ctx), ctx); });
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
    registerStep("复制镜头", project, [this, refs, ctx] { deleteShotsByRef(refs, ctx); });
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
    QList<Shot *> push = renumberLocally(list);
    // The copy is pushed whether or not its number changed.
    if (!push.contains(copy))
        push.prepend(copy);
    startPush(push, context);
    const ShotRef ref = refOf(copy);
    QPointer<Store> ctx(context);
    registerStep("复制镜头", project, [this, ref, ctx] { deleteShot(resolve(ref, ctx), ctx); });
    return copy;
}

} // namespace shots::editing
