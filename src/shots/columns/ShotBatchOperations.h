#pragma once

// The shot changes the batch bar asks for. The application's implementation
// goes through the shot undo registrar, so each call is saved, pushed and,
// except a copy into another project, one undo step with the others made in
// the same event.

#include "model/ShotStatus.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace model {
class Project;
class Shot;
} // namespace model

namespace shots::columns {

// Where moved shots go (front, end, or before a shot).
using ShotMoveTarget = shots::editing::MoveTarget;

class ShotBatchOperations
{
public:
    virtual ~ShotBatchOperations() = default;

    // Skips a shot that already has the status.
    virtual void setStatus(model::Shot *shot, model::ShotStatus status) = 0;
    // One step for all of them; tags compared without regard to case.
    virtual void changeTags(const QList<model::Shot *> &shots, const QStringList &adding,
                            const QStringList &removing) = 0;
    virtual void deleteShots(const QList<model::Shot *> &shots) = 0;
    virtual void moveShots(const QList<model::Shot *> &shots, model::Project *project,
                           const ShotMoveTarget &target) = 0;
    // Returns the new shots.
    virtual QList<model::Shot *> duplicateShots(const QList<model::Shot *> &shots, model::Project *project) = 0;
    // Copies into another project (no undo step) and calls `done` once the
    // copies and their images exist, with the number copied and a notice
    // that says what failed (empty when nothing did).
    virtual void copyShots(const QList<model::Shot *> &shots, model::Project *target,
                           std::function<void(int copied, const QString &failures)> done) = 0;
};

// The operations through the shot undo registrar, on a store.
class ShotUndoOperations : public ShotBatchOperations
{
public:
    ShotUndoOperations(shots::editing::ShotUndo &undo, store::Store *context) : m_undo(undo), m_context(context) {}

    void setStatus(model::Shot *shot, model::ShotStatus status) override;
    void changeTags(const QList<model::Shot *> &shots, const QStringList &adding,
                    const QStringList &removing) override;
    void deleteShots(const QList<model::Shot *> &shots) override;
    void moveShots(const QList<model::Shot *> &shots, model::Project *project, const ShotMoveTarget &target) override;
    QList<model::Shot *> duplicateShots(const QList<model::Shot *> &shots, model::Project *project) override;
    void copyShots(const QList<model::Shot *> &shots, model::Project *target,
                   std::function<void(int copied, const QString &failures)> done) override;

private:
    shots::editing::ShotUndo &m_undo;
    QPointer<store::Store> m_context;
};

} // namespace shots::columns
