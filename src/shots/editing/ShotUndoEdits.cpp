// Undoable edits of single fields that take effect at once: a shot's
// reference images, its status (pushed with its own pending token) and the
// tags of several shots.

#include "shots/editing/ShotUndo.h"
#include "shots/editing/ShotUndoSupport.h"

#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "cloudsync/TagText.h"
#include "foundation/Text.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QSet>

using namespace foundation;
using model::Project;
using model::Shot;
using store::Store;

namespace shots::editing {

void ShotUndo::setReferenceImages(Shot *shot, const QStringList &paths, const QString &actionName, Store *context)
{
    if (!isLive(shot))
        return;
    const QStringList previous = model::ReferenceImageHistory::paths(*shot);
    if (previous == paths)
        return;
    shot->setReferenceImagePaths(paths);
    const QStringList applied = model::ReferenceImageHistory::paths(*shot);
    commitEdit(shot, context);
    const ShotRef ref = refOf(shot);
    QPointer<Store> ctx(context);
    // Images another member gave the shot since (pulled in, or merged by
    // the backend with this change) stay.
    registerNamedStep(actionName, shot->project(), [this, ref, previous, applied, actionName, ctx] {
        if (Shot *live = resolve(ref, ctx))
            setReferenceImages(live, imagesBeforeStep(*live, previous, applied), actionName, ctx);
    });
}

QStringList ShotUndo::imagesBeforeStep(const Shot &shot, const QStringList &before, const QStringList &applied) const
{
    const QUuid id = shot.remoteId();
    const QStringList current = model::ReferenceImageHistory::paths(shot);
    const QStringList left = sync().uploadedForm(id, applied);
    // An image of the step kept on this machine that has gone up since comes
    // back as its key: its kept file is removed after the upload.
    if (current == applied || current == left)
        return sync().uploadedForm(id, before);
    const auto same = [](const QString &path) { return path; };
    return undosupport::undoOwnChange(sync().uploadedForm(id, before), left, sync().uploadedForm(id, current), same,
                                      [](const QStringList &paths) { return paths; });
}

void ShotUndo::setStatus(Shot *shot, model::ShotStatus status, Store *context)
{
    if (!isLive(shot) || shot->status() == status)
        return;
    const model::ShotStatus previous = shot->status();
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
    // A status another member set since (pulled in meanwhile) is newer than
    // both of this step's: it stays.
    registerStep("改状态", shot->project(), [this, ref, status, previous, c] {
        Shot *live = resolve(ref, c);
        if (live && live->status() == status)
            setStatus(live, previous, c);
    }, true);
}

void ShotUndo::changeTags(const QList<Shot *> &shots, const QStringList &adding, const QStringList &removing,
                          Store *context)
{
    QSet<QString> removal;
    for (const QString &t : removing)
        removal.insert(cloudsync::tagKey(t));
    // The step finds its shots by id, like the status and image steps: a
    // shot deleted and brought back by undo is another object with the same id.
    struct Change
    {
        ShotRef ref;
        QStringList old;
        QStringList next;
    };
    QList<Change> changed;
    const Project *project = nullptr;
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
        changed.append({refOf(shot), old, next});
        if (!project)
            project = shot->project();
        shot->setTags(next);
        commitEdit(shot, context);
    }
    if (changed.isEmpty())
        return;
    QPointer<Store> ctx(context);
    // A shot whose tags another member changed since (pulled in meanwhile)
    // loses only what this change did: the tags it added go, those it took
    // off come back, and theirs stay.
    registerStep("改标签", project, [this, changed, ctx] {
        QList<QPair<QPointer<Shot>, QStringList>> pairs;
        for (const Change &c : changed) {
            Shot *live = resolve(c.ref, ctx);
            if (!live)
                continue;
            const QStringList now = live->tags();
            const QStringList back = now == c.next ? c.old : tagsBeforeChange(now, c.old, c.next);
            if (back != now)
                pairs.append({QPointer<Shot>(live), back});
        }
        restoreTags(pairs, ctx);
    });
}

QStringList ShotUndo::tagsBeforeChange(const QStringList &now, const QStringList &old, const QStringList &next)
{
    return undosupport::undoOwnChange(old, next, now, cloudsync::tagKey, cloudsync::normalizeTags);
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

} // namespace shots::editing
