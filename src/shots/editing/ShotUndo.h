#pragma once

// The one path through which shot changes are written, committed, pushed and
// made undoable.
//
// Commits. A field editor writes the value into the shot, sets needsSync and
// calls scheduleCommit(): 700 ms after the last edit of that shot, commitEdit()
// notes the local write for the realtime listener (so its own echo is not
// pulled back), stamps the shot, saves the store and hands the shot to
// ShotSync. The first commit of a turn of the event loop is saved at once;
// the rest committed during that turn (a batch of hundreds of shots) is
// saved in one transaction at its end, and then every shot is pushed, each
// once, all in one call (one call per batch where the backend takes it).
// Edits of different shots commit independently. The scheduled
// commits are flushed at once when the application quits and before the
// account's store closes (sign-out); a shot that is deleted loses its
// scheduled commit. No commit and no undo step touches a shot that is no
// longer in its store.
//
// Undo. Each user-level change registers one step on the window's undo
// manager (manager()), with this registrar as the target and a localised
// action name; the manager's grouping makes everything of one event one step.
// Steps hold shots by object and id: when a shot was deleted and its delete
// undone, the step finds the restored shot by its id.
//
// Structural operations number the shots of a project from 1 in display
// order ("%02d"); adding and copying into another project append after the
// highest order. Renumbered and compacted shots are marked for sync and
// pushed. Deleting keeps what is needed to undo it: the undo restores the
// shots under their old ids, with their takes, at their old places (after the
// backend deletion has finished, so that the restore is not deleted again).
// A restored shot keeps the sync base and edit times it had: its push sends
// only its own unsent changes, so that a shot someone else brought back
// meanwhile by editing it (or edited before the deletion went out) keeps
// their edits; a shot the backend no longer holds is created from all values.
//
// One process-wide instance, instance(); tests make their own over their own
// ShotSync. Main thread only.

#include "foundation/Async.h"
#include "model/ShotStatus.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <optional>

#include <qcoro/qcorotask.h>

namespace cloudsync { class ShotSync; }
namespace foundation { class UndoManager; }
namespace model { class Project; class Shot; }
namespace store { class Store; }

namespace shots::editing {

// Where moveShots() puts the selection.
struct MoveTarget
{
    enum Kind { Front, End, Before };
    Kind kind = End;
    model::Shot *shot = nullptr; // for Before

    static MoveTarget front() { return {Front, nullptr}; }
    static MoveTarget end() { return {End, nullptr}; }
    static MoveTarget before(model::Shot *s) { return {Before, s}; }
};

class ShotUndo : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds commitDelay{700};

    // The editable content of a shot (17 fields), without its id, project,
    // takes, sync marks or pending status.
    struct Snapshot
    {
        int order = 0;
        QString shotNumber;
        QString size;
        QString movement;
        std::optional<QString> focalLength;
        std::optional<QString> shootingTime;
        std::optional<QString> shootingScene;
        QString content;
        std::optional<QString> dialogue;
        std::optional<double> durationSec;
        std::optional<QString> note;
        std::optional<QString> takeNote;
        QStringList tags;
        QString customFieldsJSON;
        std::optional<QString> refImagePath;
        QStringList refImagePaths;
        model::ShotStatus status;

        static Snapshot capture(const model::Shot &shot);
        bool operator==(const Snapshot &) const = default;
    };

    // One shot's place before a renumbering.
    struct OrderEntry
    {
        QPointer<model::Shot> shot;
        QUuid id;
        int order = 0;
        QString shotNumber;
    };

    // What the undo of a delete needs of one shot.
    struct TakeRecord
    {
        QUuid id;
        int number = 0;
        QString statusRaw;
        QString note;
        bool isSelected = false;
        QDateTime createdAt;
    };
    struct DeletedShot
    {
        Snapshot snapshot;
        QUuid id;
        int index = 0; // position in the project's display order
        QList<TakeRecord> takes;
        std::optional<QString> statusUpdatedBy;
        // What the backend held of the shot as far as this copy knew
        // (Shot::syncBase(); its values when it was in step; empty for a
        // changed shot without a base), and when its unsent edits were made.
        QJsonObject syncBase;
        QHash<QString, qint64> editTimes;
        // A status change not sent yet (Shot's pending status marks).
        std::optional<QString> pendingStatusValue;
        std::optional<QUuid> pendingStatusToken;
        std::optional<QString> pendingStatusOwnerId;
    };

    // The outcome of copying shots into another project, once their images are copied.
    struct CopyReport
    {
        int copies = 0;
        int imagesCopied = 0;
        int imagesFailed = 0;
        // Copies the backend refused (no right to add shots there): taken
        // out again on this device, not counted in `copies`.
        int refused = 0;
    };

    static ShotUndo &instance();
    // Null sync: the shared ShotSync.
    explicit ShotUndo(cloudsync::ShotSync *sync = nullptr, QObject *parent = nullptr);
    ~ShotUndo() override;

    cloudsync::ShotSync &sync() const;

    // The undo manager of the window that shows shots (not owned).
    void setManager(foundation::UndoManager *manager);
    foundation::UndoManager *manager() const;

    // What the user may do now, asked when an undo or redo step of a
    // project's shots runs (statusOnly: the step only sets statuses): a step
    // the guard refuses changes nothing, and the guard tells the user why.
    // The shot list on screen sets it (owner) for its project.
    using StepGuard = std::function<bool(const model::Project *project, bool statusOnly)>;
    void setStepGuard(const QObject *owner, StepGuard guard);
    void clearStepGuard(const QObject *owner);
    // True without a guard; also for steps taken outside the registrar on
    // its manager (the table's cell edits and image changes).
    bool allowsStep(const model::Project *project, bool statusOnly = false) const;

    // ---- commits
    void scheduleCommit(model::Shot *shot, store::Store *context);
    void commitEdit(model::Shot *shot, store::Store *context);
    bool hasScheduledCommit(const QUuid &shotId) const { return m_scheduled.contains(shotId); }
    // Commits every scheduled edit now (quit, sign-out).
    void flushScheduledCommits();
    // Flushes when the application is about to quit (the shared instance does this).
    void flushWhenQuitting();
    // Drops the scheduled commit of a shot (it was deleted).
    void cancelScheduledCommit(const QUuid &shotId);

    // ---- single-shot operations
    void setReferenceImages(model::Shot *shot, const QStringList &paths, const QString &actionName,
                            store::Store *context);
    // The images the undo of an image step gives the shot, whose images
    // were `before` and which the step left at `applied`. While the shot
    // still has the list the step left (or the form its push made of it:
    // its local images uploaded and replaced by their keys), `before` as
    // it was. When its images changed since (another member's change
    // pulled in, or merged with this one by the backend when it was
    // pushed), only this step's own change is reverted: what it took off
    // comes back in its old place, what it put on goes; what the other
    // member put on stays and what they took off stays off.
    QStringList imagesBeforeStep(const model::Shot &shot, const QStringList &before,
                                 const QStringList &applied) const;
    void setStatus(model::Shot *shot, model::ShotStatus status, store::Store *context);
    void changeTags(const QList<model::Shot *> &shots, const QStringList &adding, const QStringList &removing,
                    store::Store *context);
    void restoreTags(const QList<QPair<QPointer<model::Shot>, QStringList>> &pairs, store::Store *context);
    // The tags the undo of a tag change gives a shot whose tags went from
    // `old` to `next` and are `now` after another member's change since:
    // the tags the change added go, those it took off come back in their
    // old place, and what the other member added (after them) or took off
    // stays so.
    static QStringList tagsBeforeChange(const QStringList &now, const QStringList &old, const QStringList &next);

    // A new shot from a snapshot: a new id (unless one is given), no project,
    // no takes, needsSync set, not inserted anywhere.
    static model::Shot *restore(const Snapshot &snapshot, std::optional<QUuid> id = std::nullopt);
    // The live shot an undo step holds: the object itself while it lives,
    // else the shot that carries its id now (deleted and brought back by
    // undo); null when there is none.
    static model::Shot *liveShot(model::Shot *shot, const QUuid &id, store::Store *context);

    // ---- structural operations
    void renumber(const QList<model::Shot *> &shots, store::Store *context, bool registerUndo);
    // Puts the shots back at `entries`. `applied` is the order the step left
    // (empty: not checked): when another member has since moved or renumbered
    // one of its shots (pulled in meanwhile), the old numbers would collide
    // with theirs; then only the shots the step moved go back, each right
    // behind the shot it followed in `entries` (to the top when it led),
    // among the shots as they stand now, and the project is numbered 1...n.
    void restoreOrder(const QList<OrderEntry> &entries, store::Store *context,
                      const QList<OrderEntry> &applied = {});
    model::Shot *addShot(model::Project *project, store::Store *context);
    model::Shot *insertShot(model::Shot *reference, bool above, model::Project *project, store::Store *context);
    void moveShots(const QList<model::Shot *> &selected, model::Project *project, MoveTarget target,
                   store::Store *context);
    QList<model::Shot *> duplicateShots(const QList<model::Shot *> &selected, model::Project *project,
                                        store::Store *context);
    model::Shot *duplicateShot(model::Shot *shot, store::Store *context);
    // Copies into another project (appended after its highest order), with
    // their own copies of the reference images; no undo step. Returns the
    // number of copies at once; copyShotsAndWait() also waits for the images
    // and for the backend to take the copies (those it refuses are removed).
    int copyShots(const QList<model::Shot *> &selected, model::Project *target, store::Store *context);
    QCoro::Task<CopyReport> copyShotsAndWait(QList<model::Shot *> selected, model::Project *target,
                                             store::Store *context);
    // The images of each copy: copied under the target project's keys, then
    // the copy is committed. Returns (copied, failed) images.
    QCoro::Task<QPair<int, int>> copyReferenceImages(QList<QPair<QPointer<model::Shot>, QStringList>> copies,
                                                     QString projectKey, QPointer<store::Store> context);
    void deleteShots(const QList<model::Shot *> &shots, store::Store *context);
    void deleteShot(model::Shot *shot, store::Store *context);
    void recreateShots(const QList<DeletedShot> &deleted, model::Project *project, store::Store *context);
    // Numbers the project's shots 1...n; the shots that changed are marked
    // for sync and returned (the caller saves and pushes them).
    QList<model::Shot *> compactNumbers(model::Project *project);

    // The notice after a copy into another project (the project name as stored).
    static QString copyNotice(const CopyReport &report, const QString &projectName);

    // ---- background work (tests)
    int runningTasks() const { return m_running; }

Q_SIGNALS:
    // The last push, delete or copy task ended.
    void idle();
    // A backend deletion started by a delete ended.
    void deletionFinished();

private:
    struct Scheduled
    {
        foundation::CancellationToken token;
        QPointer<model::Shot> shot;
        QPointer<store::Store> context;
    };
    struct ShotRef
    {
        QPointer<model::Shot> ptr;
        QUuid id;
    };

    static ShotRef refOf(model::Shot *shot);
    static model::Shot *resolve(const ShotRef &ref, store::Store *context);
    static bool isLive(const model::Shot *shot);
    // The step runs only when the guard allows it for the project.
    void registerStep(const char *name, const model::Project *project, std::function<void()> handler,
                      bool statusOnly = false);
    void registerNamedStep(const QString &name, const model::Project *project, std::function<void()> handler,
                           bool statusOnly = false);
    // restoreOrder() after another member's change of the order.
    void restoreMovedShots(const QList<OrderEntry> &entries, store::Store *context,
                           const QList<OrderEntry> &applied);
    // Numbers the list 1...n; returns the shots that changed. With
    // `numbersToo`, a shot in its place whose number is another's is
    // numbered again as well.
    QList<model::Shot *> renumberLocally(const QList<model::Shot *> &shots, bool numbersToo = false);
    // Saves (at the end of this turn of the event loop, once for all that
    // was committed in it) and then pushes the shots.
    void startPush(const QList<model::Shot *> &shots, store::Store *context, bool status = false);
    void flushCommits();
    // A background task ended: idle() when it was the last.
    void taskEnded();
    QCoro::Task<> pushAll(QList<ShotRef> shots, QPointer<store::Store> context, QList<QUuid> waitForDeletion);
    QCoro::Task<> deleteOnBackend(QList<QUuid> ids, QUuid projectId, QPointer<store::Store> context);
    QCoro::Task<> waitForDeletions(QList<QUuid> ids);
    QCoro::Task<> runCommit(QUuid id, foundation::CancellationToken token);
    // Deletes the shots the references still find (the undo of a duplicate,
    // the redo of a delete).
    void deleteShotsByRef(const QList<ShotRef> &refs, store::Store *context);

    QPointer<cloudsync::ShotSync> m_sync;
    bool m_ownsDefaultSync = false;
    QPointer<foundation::UndoManager> m_manager;
    QPointer<const QObject> m_guardOwner;
    StepGuard m_guard;
    QHash<QUuid, Scheduled> m_scheduled;
    // Commits of this turn of the event loop, saved and pushed at its end.
    struct Batch
    {
        QPointer<store::Store> context;
        QList<ShotRef> edits;
        QList<ShotRef> statuses;
    };
    QList<Batch> m_batches;
    bool m_flushScheduled = false;
    // Backend deletions under way, by shot id.
    QHash<QUuid, int> m_deleting;
    int m_running = 0;
};

} // namespace shots::editing
