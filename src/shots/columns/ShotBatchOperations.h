#pragma once

// The shot changes the batch bar asks for. The application's implementation
// goes through the shot undo registrar, so each call is saved, pushed and,
// except a copy into another project, one undo step with the others made in
// the same event.

#include "model/ShotStatus.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace model {
class Project;
class Shot;
} // namespace model

namespace shots::columns {

// Where moved shots go.
struct ShotMoveTarget
{
    enum class Kind { Front, End, Before };
    Kind kind = Kind::End;
    model::Shot *before = nullptr; // Kind::Before

    static ShotMoveTarget front() { return {Kind::Front, nullptr}; }
    static ShotMoveTarget end() { return {Kind::End, nullptr}; }
    static ShotMoveTarget beforeShot(model::Shot *shot) { return {Kind::Before, shot}; }
    bool operator==(const ShotMoveTarget &) const = default;
};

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
    // Copies into another project (no undo step) and calls `done` with the
    // number of shots copied once the copies exist.
    virtual void copyShots(const QList<model::Shot *> &shots, model::Project *target,
                           std::function<void(int copied)> done) = 0;
};

} // namespace shots::columns
