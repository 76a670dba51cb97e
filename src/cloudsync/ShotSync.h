#pragma once

// The shot sync: carries local shot edits to the backend and brings the
// backend's shots into the local store.
//
// Push. Every local change of a shot ends in push(): saveEditAndPush() (a
// field edit), saveStatusAndPush() (a status change) and pushPending() (the
// sweep of everything still marked changed) all lead into one push per shot
// at a time; a second save while the push runs joins it, and the running
// push picks its change up in another pass. One pass uploads the shot's new
// local reference images, sends "upsert_shot" (falling back once to the
// older 13-key body when the backend has no procedure for the current one),
// then a pending status through "set_shot_status"; each call gets up to 3
// attempts, 1.2 s x attempt apart. Pushes never throw: their outcome goes to
// SyncStatus, and a shot that could not be pushed keeps its marks for the
// next save or sweep. A local edit is never rolled back.
//
// Change detection: the push compares a per-shot change counter (every
// stored field change of the shot counts) besides updatedAt, so an edit
// made while the upsert is under way is pushed again even when it lands in
// the same millisecond as the values that were read.
//
// Conflicts. A field push carries, per field, the value it was changed from
// (the sync base), and the age of the oldest edit among the fields it sends
// (Shot::fieldEditTimes(): the time of the user's own edit, which no resend,
// merge or acknowledgement moves); where someone else changed a field on the
// backend after that edit, the backend keeps its value and names the
// field. The shot then takes the backend's value, and what the
// user had written is told once per sync pass (fieldConflictsFound), with
// putBack() to send it again over the backend's value. A status push
// carries the status it was changed from and the age of the status edit
// alike, and a status someone else set after the edit is kept and told the
// same way. A shot without a sync base (made here, or one whose base is
// lost) sends no status with its fields, and each field it sends with its
// own value as the base: the backend keeps a newer value that differs and
// names it. Against a backend without this the push goes on as before
// (fields, then whole rows; the status unchecked).
//
// Deletion. deleteShot() keeps the deletion as a pending deletion in the
// store until the backend confirmed it; it waits for a running push of the
// shot first, is retried by the next sweep, and no pull brings the shot back
// meanwhile: a listing that still names the shot sends the deletion again at
// once. The backend knows a deletion sent again by the time it was made
// here, so one carried out already (its answer lost) leaves a shot restored
// since in place, and the shot comes back here.
//
// Pull. pull() reads one project's shots ("project_shots", pages of 500),
// catchUp() the shots of every project the user can read (table "shots"),
// and the merge makes the local shots follow the rows: local changes not
// pushed yet are left alone, and of the shot being edited in a table cell
// the edited field (ShotEditingState): when its editor closes, the project
// is caught up (the sync reports itself busy until then). Two
// pulls of one project never overlap (a second one waits and then reads
// again), a listing older than one already merged is not applied, and a
// local shot missing from a listing is deleted only after the backend
// confirmed that it is gone. A listing's pages overlap: once the first
// page has told the count, every page that arrives asks for the next ones
// (`pagesAhead` always on their way) and is decoded on a worker thread, and
// while the next ones travel the new shots of the one at hand are made and
// their rows written ahead into the store's file as staged rows (Store::stage:
// not loaded by the store, no store signal). The merge itself still waits for the last
// page, so that a listing that fails part-way merges nothing; it adds the
// new shots with one notice and saves once, keeping their staged rows.
//
// One process-wide instance, ShotSync::instance(); tests make their own
// over their own backend client and SyncStatus. Main thread only.

#include "backend/client/BackendError.h"
#include "backend/client/RestClient.h"
#include "cloudsync/ShotUpsertParams.h"
#include "foundation/Async.h"
#include "model/BackendRows.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend { class SyncStatus; }
namespace backend::client { class BackendClient; class BackendError; }
namespace model { class Project; class Shot; }
namespace store { class PersistentModel; class Store; struct PendingDeletion; }

namespace cloudsync {

class CustomColumnSync;

// Thrown by the reference-image upload when the shot's image list changed
// while its images were being uploaded; the push then starts over.
struct WriteInterruption : std::exception
{
    enum Case { newerReferenceImages };
    Case value = newerReferenceImages;
    const char *what() const noexcept override { return "newer reference images"; }
};

class ShotSync : public QObject
{
    Q_OBJECT
public:
    static constexpr int pageSize = 500;
    static constexpr const char *referenceImageBucket = "shot-reference-images";
    // Kind of the shot deletions kept in the store until confirmed.
    static constexpr const char *pendingDeletionKind = "shot";
    // Kind of the confirmed shot deletions remembered for a while.
    static constexpr const char *deletedShotKind = "shot-deleted";
    // Kind of the store's records of projects whose shot order waits to be
    // settled (ordersToSettle()).
    static constexpr const char *orderToSettleKind = "shot-order";

    static ShotSync &instance();
    // Null client / status: the shared ones.
    explicit ShotSync(backend::client::BackendClient *client = nullptr, backend::SyncStatus *status = nullptr,
                      QObject *parent = nullptr);
    ~ShotSync() override;

    backend::client::BackendClient *client() const;
    backend::SyncStatus &status() const;
    CustomColumnSync *customColumns() const { return m_customColumns; }

    // How a project that needs sync is pushed before its shots (the project
    // sync plugs in here). Without it such a project blocks its shots'
    // pushes (each ends as a failure, without a message).
    using ProjectPusher = std::function<QCoro::Task<>(model::Project *, store::Store *)>;
    void setProjectPusher(ProjectPusher pusher) { m_projectPusher = std::move(pusher); }
    // Pushes a project that waits for its push (joining one under way), as
    // a shot push does first: the storage takes images only under a project
    // the backend has. Failures are left to what the caller sends next.
    QCoro::Task<> pushProjectFirst(model::Project *project, store::Store *context);

    // Waits between attempts are attempt x this (1.2 s).
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }
    std::chrono::milliseconds retryDelay() const { return m_retryDelay; }
    // Awaited after each page of a listing has arrived (offset of the page),
    // before the next page is asked for: lets a test change the backend
    // while a listing is under way.
    using PageHook = std::function<QCoro::Task<>(int offset)>;
    // One page of a listing from `offset`; `count`: ask for the number of
    // rows of the whole listing too.
    using PageReader = std::function<QCoro::Task<backend::client::QueryBuilder::Page>(int offset, bool count)>;
    // How many pages of a listing are on their way at once, beyond those
    // that arrived (a backend that counts its rows; one otherwise).
    static constexpr int pagesAhead = 3;
    // The requests a listing of `total` rows (by the backend's count) takes:
    // its pages, and the one after a last full page (rows may have come since).
    static constexpr qint64 listingRequests(qint64 total) { return total / pageSize + 1; }
    void setAfterPageHook(PageHook hook) { m_afterPage = std::move(hook); }

    // Saves now what waits to be saved (quit, the store closing).
    void flushSaves();

    // ---- push
    QCoro::Task<> saveEditAndPush(model::Shot *shot, store::Store *context = nullptr);
    QCoro::Task<> saveStatusAndPush(model::Shot *shot, store::Store *context = nullptr);
    // The local half of saveEditAndPush(): stamps and marks the shot and
    // saves. False (and the failure in SyncStatus) when the save failed.
    bool saveEdit(model::Shot *shot, store::Store *context = nullptr);
    // Joins the running push of the shot or starts one; true when it ended
    // with the shot in step.
    QCoro::Task<bool> push(model::Shot *shot, store::Store *context = nullptr);
    bool isPushing(const QUuid &shotId) const { return m_pushes.isRunning(shotId); }
    // Whether a realtime change of a row answers one of this client's
    // acknowledged writes: a shot's row that holds exactly the values one
    // of its pushes wrote (that write is then taken off the record). A row
    // that holds none of them is someone else's change: the shot's record
    // is cleared, as it is when a listing finds the shot gone.
    bool isOwnEcho(const QString &table, const QJsonObject &row);
    // Whether rows of the store wait for a cell editor to close.
    bool holdsBack(const store::Store *context) const { return m_heldBack.contains(context); }
    // Whether a listing left the shot's row out for its local state and the
    // shot waits to be read again once that state settled.
    bool awaitsReread(const store::Store *context, const QUuid &shotId) const
    {
        const auto it = m_skipped.constFind(context);
        return it != m_skipped.constEnd() && it->shots.contains(shotId);
    }
    // Pushes the projects owned by the user that need sync, retries the
    // pending shot deletions, and pushes every shot with unsynced changes
    // (a given project only, else all), one after another in board order;
    // then settles the orders that still wait for it (ordersToSettle()).
    // A shot whose last push the backend refused for lack of rights is
    // passed over (its changes stay here, counted as not synced): the
    // refusal was told once, and the same edit would only be refused again
    // at every sweep. A new save of the shot, or retryRefused(), sends it
    // again.
    QCoro::Task<> pushPending(store::Store *context, model::Project *project = nullptr);
    // Lets the next sweeps send the shots refused for lack of rights again
    // (the user asked for a sync: the rights may have come back).
    void retryRefused() { m_refused.clear(); }
    // A new change of the shot was made (an edit, a status, a new place):
    // the sweeps send it again, whatever the backend refused before.
    void forgetRefusal(const QUuid &shotId);
    // Whether the sweep passes the shot over for the signed-in user.
    bool isRefused(const QUuid &shotId) const;

    // ---- conflicts
    // A field this device changed that someone else had changed on the
    // backend after the edit: the shot took the backend's value; `mine` is
    // what the user had written (the field's value form, as syncedValues()).
    struct FieldConflict
    {
        QUuid shotId;
        QString shotNumber;
        QString field;
        QJsonValue mine;
        bool operator==(const FieldConflict &) const = default;
    };
    // The user's text of conflicts, one line per field ("镜头 04 的「画面内容」…").
    static QString describeConflicts(const QList<FieldConflict> &conflicts);
    // Puts the user's values back into their shots (when still there) and
    // pushes them: each goes over the backend's value the shot took.
    QCoro::Task<> putBack(QList<FieldConflict> conflicts, QPointer<store::Store> context);
    // The name a user knows a synced field by.
    static QString fieldLabel(const QString &field);

    // ---- many shots in one call
    // The procedure that takes many shot changes at once, answered change
    // by change ("push_shots"); at most this many changes in one call.
    static constexpr const char *batchProcedure = "push_shots";
    static constexpr int batchLimit = 500;
    // Pushes the shots with as few calls as the batch limit allows: their
    // field changes and pending statuses go in one "push_shots" call, and
    // each shot ends as its own push would (its marks cleared, or kept and
    // the failure reported with its number). The shots are in the push
    // table meanwhile, so a save of one of them joins the batch, and a shot
    // changed while the call was under way gets a pass of its own. A shot
    // whose push is running already is joined. Against a backend without
    // the procedure the shots are pushed one after another, each on its own.
    QCoro::Task<> pushMany(QList<QPointer<model::Shot>> shots, QPointer<store::Store> context);
    // Deletes the shots on the backend with one call, each as deleteShot()
    // would (recorded as pending until confirmed, a refusal brings the
    // shot back); one deletion at a time against a backend without it.
    QCoro::Task<> deleteShots(QPointer<store::Store> context, QList<QUuid> shotIds, QUuid projectId);

    // ---- one place per shot
    // A reorder sends only the shots whose place changed, field by field:
    // two members who reorder (or insert at one place) at the same time
    // leave shots that share an order on the backend. Once this device has
    // delivered every order change of a project it wrote (no push of the
    // project's shots running, none with an unsent order), it asks the
    // backend to settle the project's order ("settle_shot_order"): shots
    // that share an order are placed 1..n there in one fixed way, and the
    // moved rows reach every member as any change. push() and pushMany()
    // do this at their end; it costs one call after pushes that wrote an
    // order (none between the batch calls of one large reorder), and the
    // backend writes rows only when orders collide.
    static constexpr const char *settleProcedure = "settle_shot_order";
    QCoro::Task<> settleOrders(QPointer<store::Store> context);
    // Projects of the store whose order this device wrote and has not had
    // settled yet. They are kept in the store (records of their own kind,
    // orderToSettleKind, by project id): after a restart the next sweep
    // settles them.
    QList<QUuid> ordersToSettle(const store::Store *context) const;
    // The project's order is settled after the pushes under way (shots put
    // back at their places, which the backend may create with their orders).
    void noteOrderToSettle(store::Store *context, const QUuid &projectId);

    // ---- the steps of one push (public for their tests)
    struct ChangeSnapshot
    {
        QDateTime updatedAt;
        quint64 changes = 0;
    };
    struct UpsertOutcome
    {
        ChangeSnapshot snapshot;
        // The shot's synced values as the call sent them (Shot::syncedValues()).
        QJsonObject values;
        // The fields the backend now holds as sent from here (backend names,
        // "custom:<id>"): the fields sent; empty after the older body sent a
        // shot without a sync base.
        QStringList sent;
        // Changed fields that the older procedure could not take: kept here,
        // not sent again, and said once (backend names).
        QStringList held;
        // What the backend holds of the shot after an older procedure's call
        // (its row read back; empty when it could not be read).
        QJsonObject backendValues;
        // Which body went: with p_fields, the whole row, the older 13 keys.
        enum Body { Fields, WholeRow, Legacy };
        Body body = Fields;
        // The shot had no sync base: the fields went each with its own value
        // as its base, and a shot the backend did not hold was created from
        // all values (its order with them).
        bool withoutBase = false;
        // Fields the backend kept its own value of (someone else changed
        // them after this device's edit), and its synced values then.
        QStringList conflicts;
        QJsonObject conflictValues;
        // Sent fields that the backend wrote with another value than sent
        // (the images, merged with someone else's change of them), and its
        // synced values then.
        QStringList merged;
        QJsonObject mergedValues;
        // When the user last changed each field as the call was built
        // (Shot::fieldEditTimes()); the acknowledgement forgets these.
        QHash<QString, qint64> edits;
    };
    QCoro::Task<UpsertOutcome> upsert(model::Shot *shot, QString projectId);
    QCoro::Task<UpsertShotParams> makeUpsertParams(model::Shot *shot, QString projectId);
    // Uploads the shot's local images (files the application stored itself)
    // under keys "<project>/<shot>/<uuid>.<ext>" (lower case; the UUID made
    // from the shot and the image's bytes, so one image of one shot has one
    // key and is uploaded once; the extension and content type of the
    // file's real format) and writes the keys into the shot. A local image
    // that cannot be read is left out and reported once; the rest goes
    // ahead. When the shot's images changed meanwhile, what this call stored
    // of images the shot no longer has is removed again.
    QCoro::Task<QStringList> uploadReferenceImages(model::Shot *shot, QString projectId);
    // What a status push tells beyond the status: the status the shot last
    // had from the backend (its sync base; the status sent when the shot has
    // no base) and when the user changed it here. With a base the backend
    // keeps a status someone else set after that edit, and answers the
    // conflict.
    struct StatusBase
    {
        std::optional<QString> status;
        QDateTime editedAt;
    };
    static StatusBase statusBaseOf(const model::Shot *shot);
    // Sends the status; with a base, its age as of this call goes along
    // (falling back to the call without them against an older backend).
    // Answers what the backend answered ({"conflicts": [...], "row": ...};
    // empty for a call without a base).
    QCoro::Task<QJsonObject> setShotStatus(model::Shot *shot, QString ownerId, QString shotId, QString status,
                                           StatusBase base = {});
    ChangeSnapshot snapshotOf(const model::Shot *shot);
    bool changedSince(const model::Shot *shot, const ChangeSnapshot &snapshot);
    // After a successful upsert: the sent fields that still hold what was
    // sent join the shot's sync base; a base that equals the shot's values
    // is dropped (the shot is in step).
    static void settleBase(model::Shot *shot, const UpsertOutcome &outcome);
    // After it: the edit times of the fields the backend took are forgotten.
    static void settleEdits(model::Shot *shot, const UpsertOutcome &outcome);
    // The backend took the shot's field values (an upsert) or its pending
    // status: the sync base takes them, the marks are cleared, and the
    // push is remembered (its time against listings, its echo).
    void acknowledgeFields(model::Shot *shot, const UpsertOutcome &outcome);
    void acknowledgeStatus(model::Shot *shot, QUuid token, const QString &value);
    // The backend kept a status someone else set after this device's edit
    // (the answer of a status push names "status" as a conflict): the
    // pending status is dropped, the shot takes the backend's status
    // (unless the user changed it again meanwhile: that newer change goes
    // up next) and the pass tells the user. False for an answer without
    // that conflict.
    bool takeBackendStatus(model::Shot *shot, QUuid token, const QString &value, const QJsonObject &answer);
    // The fields of the body that the push leaves to the backend (not
    // changed here) take the values of the backend's row: the guard of a
    // whole-row call against a backend that cannot write single fields.
    static void takeBackendValues(UpsertShotParams &params, const model::ShotRow &row, const QStringList &changed);

    // ---- reference images
    QCoro::Task<> uploadReferenceImage(QString key, QByteArray data, QString contentType);
    // Makes sure the image of a storage key is in the local cache. Local
    // paths and texts without "/" are ignored; a download error is thrown.
    QCoro::Task<> cacheReferenceImage(QString path);
    struct ImageFormat
    {
        QString contentType;
        QString extension;
    };
    // The real format of image bytes (JPEG, PNG, GIF, WebP, BMP, TIFF).
    static ImageFormat imageFormatOf(const QByteArray &head);
    // The list as a push has made it: each local image of the shot that
    // this client uploaded replaced by its storage key (the rest as it is).
    // An older list of the shot (an undo step's) is matched against the
    // shot's list in this form.
    QStringList uploadedForm(const QUuid &shot, const QStringList &paths) const;

    // ---- deletion and restore
    // Records the deletions of shots the caller removes locally, as pending
    // deletions in the store (not saved: they go with the caller's save of
    // the removal, in one transaction, before any backend call).
    static void noteDeletions(store::Store *context, const QList<QUuid> &shotIds, const QUuid &projectId);
    // Deletes the shot on the backend (the caller removed it locally). A shot
    // that is live in the store again is not deleted.
    QCoro::Task<> deleteShot(store::Store *context, QUuid shotId, QUuid projectId);
    static bool isLiveInStore(const store::Store *context, const QUuid &shotId);
    // True when the backend brought the shot back (or had it back already).
    // Given the store and the shot's id, a deletion of it remembered there
    // is forgotten: the shot coming back is what the user asked for, not
    // news of someone else's edit.
    QCoro::Task<bool> restoreShot(QUuid eventId, store::Store *context = nullptr,
                                  std::optional<QUuid> shotId = std::nullopt);

    // ---- pull
    QCoro::Task<> pull(model::Project *project, store::Store *context, bool tracksStatus,
                       bool skipImagePrefetch = true);
    QCoro::Task<> catchUp(QList<model::Project *> projects, store::Store *context, bool tracksStatus,
                          bool skipImagePrefetch = true);
    void mergeRows(const QList<model::ShotRow> &rows, model::Project *project, store::Store *context);
    static QHash<QUuid, QList<model::ShotRow>> groupRowsByProject(const QList<model::ShotRow> &rows);
    // A row's values in the form of Shot::syncedValues(), as the merge would write them.
    static QJsonObject syncedValuesOf(const model::ShotRow &row);
    static QHash<QUuid, model::Shot *> shotsByRemoteId(const QList<model::Shot *> &shots);
    static QList<model::Shot *> redundantDuplicates(const QList<model::Shot *> &shots,
                                                    const QHash<QUuid, model::Shot *> &byId);

    // What a listing must not take as gone: the shots whose rows came back
    // unreadable (by id), or every shot of the project when an unreadable
    // row did not even show its id.
    struct Unknown
    {
        QSet<QUuid> ids;
        bool all = false;
    };

Q_SIGNALS:
    // What a sync pass found of conflicts (at least one), once per pass.
    void fieldConflictsFound(const QList<cloudsync::ShotSync::FieldConflict> &conflicts);

private:
    struct PullOutcome
    {
        bool ok = false;
        bool cancelled = false;
        std::exception_ptr failure{}; // what went wrong (none when ok or cancelled)
    };
    // New shots made from a listing's rows while its later pages travel
    // (ShotSyncStaging.cpp); the merge takes them instead of making its own.
    class PreparedShots;
    // A listing's rows in the lists they came in (its pages as they were
    // decoded, and the rows asked for by id after them), in order.
    using RowLists = QList<QList<model::ShotRow>>;
    // The rows of a listing, and what could be read of the rows that could not.
    struct Listing
    {
        RowLists rows;
        QList<model::RowDecodeReport::Skipped> unreadable;
        std::shared_ptr<PreparedShots> prepared;
    };

    QCoro::Task<bool> performPush(QPointer<model::Shot> shot, QPointer<store::Store> context);
    // What one upsert of the shot sends: snapshot and values, and the fields
    // changed here (of a shot without a sync base: those with an edit time,
    // else all; never the status).
    struct UpsertPlan
    {
        UpsertOutcome outcome;
        std::optional<QStringList> changed;
        QStringList settledByBackend;
        // What the changed fields were changed from (those with a known base)
        // and when the oldest edit of those fields was made.
        QJsonObject bases;
        QDateTime editedAt;
    };
    UpsertPlan planUpsert(model::Shot *shot, const UpsertShotParams &params);
    // The body of a field push with its bases (the edit's age as of now:
    // made right before the body is sent).
    static UpsertShotParams withBases(UpsertShotParams params, const UpsertPlan &plan);
    static qint64 ageOf(const QDateTime &editedAt);
    // The conflicts of a field push's answer into the outcome (its sent
    // fields lose them).
    static void takeConflicts(UpsertOutcome &outcome, const QJsonObject &answer);
    // Calls upsert_shot with a body that carries bases: its answer, or
    // nothing when the backend has no procedure that takes them.
    QCoro::Task<std::optional<QJsonObject>> tryUpsertWithBases(QJsonObject body);
    // The backend kept its values of the outcome's conflicted fields: the
    // shot takes them (a field whose cell editor is open keeps its text)
    // and the pass tells the user.
    void takeBackendValuesOf(model::Shot *shot, const UpsertOutcome &outcome);
    // A sync pass: conflicts found while one runs are told together when
    // the outermost ends, in a later turn of the event loop, and only when
    // no other pass has started by then (tellConflicts()).
    struct PassScope
    {
        explicit PassScope(ShotSync *sync);
        ~PassScope();
        PassScope(const PassScope &) = delete;
        PassScope &operator=(const PassScope &) = delete;
        QPointer<ShotSync> sync;
    };
    void tellConflicts();
    int m_passDepth = 0;
    bool m_conflictsDue = false;
    QList<FieldConflict> m_conflictsInPass;

    // Many shots in one call (ShotSyncBatch.cpp). A batch is one shared
    // operation; every shot of it has its entry in the push (or deletion)
    // table, which waits for the batch and then gives the shot's outcome.
    struct Batch
    {
        QList<QPointer<model::Shot>> shots;
        QList<QUuid> ids;
        // Outcomes of shots the batch finished (a failure, or a push of its own).
        QHash<QUuid, bool> finished;
        std::function<QCoro::Task<bool>()> run;
    };
    QCoro::Task<bool> joinBatch(quint64 key, std::shared_ptr<Batch> batch, QUuid id, QPointer<model::Shot> shot,
                                QPointer<store::Store> context);
    QCoro::Task<bool> performPushBatch(std::shared_ptr<Batch> batch, QPointer<store::Store> context);
    QCoro::Task<bool> joinDeletionBatch(quint64 key, std::shared_ptr<Batch> batch, QUuid id);
    QCoro::Task<bool> performDeletionBatch(std::shared_ptr<Batch> batch, QPointer<store::Store> context);
    // One batch call: the answer of each change (none: done), or nothing
    // at all when the backend has no such procedure. Other failures throw
    // (after the retries of a single call).
    using BatchAnswers = QList<std::optional<backend::client::BackendError>>;
    // The answers as sent go to `raw` when given (the caller keeps it).
    // `editedAt` gives, by index in `changes`, when the edits of a change
    // with bases were made: each attempt sends their age as of its sending.
    QCoro::Task<std::optional<BatchAnswers>> sendBatch(QJsonArray changes, QString userId,
                                                       QList<QJsonObject> *raw = nullptr,
                                                       QHash<int, QDateTime> editedAt = {});
    // The end of one backend deletion (its record, tombstone, report);
    // a refused one names the project to pull again.
    struct DeletionEnd
    {
        bool ok = false;
        std::optional<QUuid> pullProject;
    };
    DeletionEnd settleDeletion(store::Store *context, const QUuid &shotId, const store::PendingDeletion &record,
                               std::exception_ptr failure);
    std::optional<store::PendingDeletion> pendingDeletionOf(const store::Store *context, const QUuid &shotId) const;
    foundation::SharedOperations<quint64, bool> m_batches;
    quint64 m_batchKeys = 0;
    // Says once per shot and field set that fields could not be sent.
    void reportHeld(const model::Shot *shot, const QStringList &held);
    // The backend's row of a shot, when there is one it can read.
    QCoro::Task<std::optional<model::ShotRow>> backendRow(QUuid shotId);
    // Calls upsert_shot with the body; false when the backend has no
    // procedure that takes such a body (an older one), any other failure throws.
    QCoro::Task<bool> tryUpsert(QJsonObject body);
    QCoro::Task<QJsonObject> sendStatus(QPointer<model::Shot> shot, QString ownerId, QString status,
                                        StatusBase base);
    void report(const model::Shot *shot, const std::exception_ptr &error);
    // Writes down what a push settled. False when the store could not be
    // written: the push is then not a success, and the user is told as of a
    // failed push of the shot.
    bool saveSettled(store::Store *context, const model::Shot *shot);
    // Removes the images kept on this machine for a later upload that went
    // up and that no shot of the store names any more, once the store has
    // been written with their keys in their place.
    void removeUploadedKeptImages(store::Store *context);
    // The status call found no shot of that id: someone deleted it after
    // this device last pushed it.
    static bool isShotGoneOnBackend(const std::exception_ptr &error);
    // Shows the text in the sync status (with the time), worded anew when
    // the interface language changes, and writes the console line
    // "<operation> error: <description>".
    void reportError(std::function<QString()> wording, const char *operation, const QString &description);
    bool sameUser(const QString &userId) const;
    void trackChanges(store::Store *store);

    QCoro::Task<bool> runDeletion(QPointer<store::Store> context, QUuid shotId);
    QCoro::Task<bool> performDeletion(QPointer<store::Store> context, QUuid shotId);
    // Sends the pending shot deletions of a project (of every project when
    // none is given), and waits for those on their way already (a listing
    // that named the shot may have sent it).
    QCoro::Task<> retryPendingDeletions(QPointer<store::Store> context, std::optional<QUuid> projectId);
    bool hasPendingDeletion(const store::Store *context, const QUuid &shotId) const;
    // Waits until no shot deletion of these projects is on its way to the
    // backend (ended either way: a failed one stays pending for the sweeps).
    // Pushes and order settlements of a project wait for it: places written
    // while a deleted shot is still on the backend share its place there,
    // and a settlement then numbers the shots around it, which leaves a gap
    // for everyone once the deletion lands.
    QCoro::Task<> awaitRunningDeletions(QPointer<store::Store> context, QList<QUuid> projectIds);
    // A shot deletion of these projects that is on its way, if any.
    std::optional<QUuid> runningDeletionIn(const store::Store *context, const QList<QUuid> &projectIds) const;
    bool deletionRunningIn(const store::Store *context, const QList<QUuid> &projectIds) const
    {
        return runningDeletionIn(context, projectIds).has_value();
    }
    // Whether shot deletions of the project wait to be confirmed by the
    // backend (on their way or not).
    bool hasPendingDeletionIn(const store::Store *context, const QUuid &projectId) const;
    // Saves the store a moment later (bookkeeping that may wait: the writes
    // of pushes and deletions that end close together go in one transaction).
    void saveSoon(store::Store *context);
    static constexpr std::chrono::milliseconds bookkeepingSaveDelay{100};

    QCoro::Task<PullOutcome> pullLoop(QPointer<model::Project> project, QPointer<store::Store> context,
                                      bool skipImagePrefetch);
    // Reads a listing page by page. The next page is asked for as soon as a
    // full one has arrived (unless a page hook waits in between); each page
    // is decoded on a worker thread meanwhile, and `prepared` makes the new
    // shots of its rows on this thread and stages their rows in the store,
    // all while the next page travels.
    QCoro::Task<Listing> readPages(PageReader page, std::shared_ptr<PreparedShots> prepared);
    QCoro::Task<Listing> confirmAbsent(QList<QPointer<model::Project>> projects, Listing listing);
    // A listing's rows into the project's shots. A partial one (rows read
    // again by id) only updates the shots it names: it neither takes a
    // missing shot as gone nor makes new ones.
    void mergeListing(const RowLists &rows, model::Project *project, store::Store *context,
                      quint64 listing, const Unknown &unknown, PreparedShots *prepared = nullptr,
                      bool partial = false);
    // The unknown shots of one project in a listing.
    static Unknown unknownOf(const Listing &listing, const QUuid &projectId);
    // A listing named shots whose deletion here waits for the backend's
    // answer: their deletions are sent again now, not at the next sweep.
    // One that was carried out already (its answer lost) and that someone
    // restored since is settled by the backend without deleting the shot
    // again, and the project is read again to bring the shot back here.
    QCoro::Task<> settleListedDeletions(QPointer<store::Store> context, QPointer<model::Project> project,
                                        QList<QUuid> shotIds);
    // Tells the user, once per sync pass, what the listings just merged
    // undid of their own changes: shots they deleted that came back through
    // someone's edit, and shots they edited that someone deleted without
    // knowing of the edit (asked of the deletions' activity events).
    QCoro::Task<> tellOverridden(QPointer<store::Store> context);
    // Says once in SyncStatus which rows could not be read (a row already
    // reported is not reported again).
    void reportUnreadable(const QList<model::RowDecodeReport::Skipped> &rows, store::Store *context);
    QCoro::Task<> prefetchImages(RowLists rows);
    void finishListing(bool tracksStatus, const PullOutcome &outcome, const char *messageKey, const char *operation);

    backend::client::BackendClient *m_client = nullptr;
    backend::SyncStatus *m_status = nullptr;
    CustomColumnSync *m_customColumns = nullptr;
    ProjectPusher m_projectPusher;
    std::chrono::milliseconds m_retryDelay{1200};
    PageHook m_afterPage;
    foundation::CancellationToken m_token;

    foundation::SharedOperations<QUuid, bool> m_pushes;
    foundation::SharedOperations<QUuid, bool> m_deletions;
    foundation::SharedOperations<QUuid, PullOutcome> m_pulls;
    QSet<QUuid> m_pullAgain;

    // Stored field changes per shot, for the push's change detection.
    QHash<const store::PersistentModel *, quint64> m_changes;
    QList<QPointer<store::Store>> m_trackedStores;
    QList<QPointer<store::Store>> m_savesDue;
    // Missing local images already reported ("<shot id>|<path>").
    QSet<QString> m_reportedMissing;
    // Reference images stored by this client ("<project>/<shot>/<id>.<ext>").
    QSet<QString> m_uploadedKeys;
    // The key each local image went up under ("<shot id>|<local path>").
    QHash<QString, QString> m_keyOfLocalImage;
    // Files of images kept for a later upload that have gone up, with the
    // store whose shot named them.
    QHash<QString, QPointer<store::Store>> m_uploadedKeptFiles;
    // Unreadable rows already reported (their id, else their error).
    QSet<QString> m_reportedUnreadable;
    // Fields an older procedure could not take, already reported ("<shot id>|<fields>").
    QSet<QString> m_reportedHeld;
    // Shots whose push the backend refused for lack of rights ("<user id>|<shot id>").
    QSet<QString> m_refused;
    static QString refusalKey(const QString &userId, const QUuid &shotId);
    // Notes a refusal for lack of rights of the user's push of the shot.
    void noteRefusal(const QString &userId, const QUuid &shotId, const std::exception_ptr &error);
    // Marks the shot's status as waiting to be sent, as the signed-in user's.
    void markStatusPending(model::Shot *shot);

    // One sequence orders listings, pushes and deletions: a listing that
    // started before a newer listing of the project was merged is not
    // applied, a row of a shot whose push ended after the listing started is
    // skipped, and so is the row of a shot whose deletion the backend
    // confirmed after it started (the listing may have been read before the
    // deletion: its row is no sign that someone brought the shot back).
    quint64 m_sequence = 0;
    QHash<QUuid, quint64> m_mergedListing;
    QHash<QUuid, quint64> m_pushedAt;
    QHash<QUuid, quint64> m_deletedAt;

    // The order of the shot's project was written (a field push that sent
    // it, a whole row): the project waits for settleOrders().
    void noteOrderWritten(const model::Shot *shot, const UpsertOutcome &outcome);
    // Nothing of the project's order waits here: no push of its shots is
    // running, and no shot holds an order change not sent yet.
    bool deliveredOrder(const model::Project *project) const;
    // The project's order needs no settling any more (settled, or the project is gone).
    void forgetOrderToSettle(store::Store *context, const QUuid &projectId);
    // By tableKey(store, project id): the settlements under way, and how
    // often an order was noted as written (a write noted while its
    // settlement was under way is settled after it).
    QSet<QString> m_settlingOrders;
    QHash<QString, quint64> m_orderWrites;

    // Values of acknowledged writes whose realtime change has not come
    // back yet, per shot (the latest few).
    void expectEcho(const QUuid &shotId, const QJsonObject &values);
    QHash<QUuid, QList<QJsonObject>> m_echoes;

    // The merge held a row of the project back (its shot's cell editor is
    // open): the sync stays busy until the editor closes and the project
    // is caught up.
    void holdBack(store::Store *context, const QUuid &projectId);
    QCoro::Task<> catchUpHeldBack(const store::Store *context);
    struct HeldBack
    {
        QPointer<store::Store> store;
        QSet<QUuid> projects;
    };
    QHash<const store::Store *, HeldBack> m_heldBack;

    // Rows a merge left out for their shot's local state (changes not
    // pushed yet, or a push that ended after the listing started) may hold
    // other members' changes of other fields: the shot is read again by id
    // once its local state settled (its changes acknowledged), and merged
    // field by field as any row (ShotSyncMerge.cpp).
    void skipUntilSettled(store::Store *context, const QUuid &projectId, const QUuid &shotId);
    void watchSettling(store::Store *context);
    void rereadSoon(store::Store *context);
    QCoro::Task<> rereadSkipped(QPointer<store::Store> context);
    struct Skipped
    {
        QPointer<store::Store> store;
        QHash<QUuid, QUuid> shots; // shot id -> project id
        bool scheduled = false;
        bool running = false;
        bool again = false;
    };
    QHash<const store::Store *, Skipped> m_skipped;
    QList<QPointer<store::Store>> m_settlingWatched;
    // Shots whose row a re-read merged, by the re-read's sequence: a
    // listing that started before it does not write its older row.
    QHash<QUuid, quint64> m_rowMergedAt;

    // What the merges of the running pass undid here (for tellOverridden()).
    QList<QPair<QUuid, QString>> m_removedInPass;
    QStringList m_comeBackInPass;
};

} // namespace cloudsync
