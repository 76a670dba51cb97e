/*
 * Passes each batch action on to the shot undo registrar, adding the store the object was made
 * with. All but the copy into another project are plain calls; that one runs as a coroutine and
 * reports through its callback. The registrar is held by reference and must outlive this object.
 */
#include "shots/columns/ShotBatchOperations.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

namespace shots::columns {

void ShotUndoOperations::setStatus(model::Shot *shot, model::ShotStatus status)
{
    m_undo.setStatus(shot, status, m_context);
}

void ShotUndoOperations::changeTags(const QList<model::Shot *> &shots, const QStringList &adding,
                                    const QStringList &removing)
{
    m_undo.changeTags(shots, adding, removing, m_context);
}

void ShotUndoOperations::deleteShots(const QList<model::Shot *> &shots) { m_undo.deleteShots(shots, m_context); }

void ShotUndoOperations::moveShots(const QList<model::Shot *> &shots, model::Project *project,
                                   const ShotMoveTarget &target)
{
    m_undo.moveShots(shots, project, target, m_context);
}

QList<model::Shot *> ShotUndoOperations::duplicateShots(const QList<model::Shot *> &shots, model::Project *project)
{
    return m_undo.duplicateShots(shots, project, m_context);
}

namespace {
// Takes its arguments by value because the coroutine goes on after copyShots() has returned, when
// references to the caller's list would be dangling.
QCoro::Task<> copyAndReport(shots::editing::ShotUndo *undo, QList<model::Shot *> shots,
                            QPointer<model::Project> target, QPointer<store::Store> context,
                            std::function<void(int, const QString &)> done)
{
    // Read before the wait, as the target may be gone afterwards.
    const QString name = target ? target->name() : QString();
    const shots::editing::ShotUndo::CopyReport report = co_await undo->copyShotsAndWait(shots, target, context);
    // An empty text tells the caller that all went well, so the notice is built only when an image
    // failed or a shot was refused.
    const bool failed = report.imagesFailed > 0 || report.refused > 0;
    done(report.copies, failed ? shots::editing::ShotUndo::copyNotice(report, name) : QString());
}
} // namespace

void ShotUndoOperations::copyShots(const QList<model::Shot *> &shots, model::Project *target,
                                   std::function<void(int, const QString &)> done)
{
    // The returned task is not kept: a QCoro task starts at once and runs on without its handle.
    copyAndReport(&m_undo, shots, target, m_context, std::move(done));
}

} // namespace shots::columns
