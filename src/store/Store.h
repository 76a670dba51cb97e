#pragma once

// The local store: persistent models kept in one SQLite file (WAL journal,
// synchronous=FULL, so a saved edit survives a crash or power loss).
//
// - open() loads every record once; from then on there is exactly one C++
//   object per record (identity map), owned by the store until it is destroyed.
// - insert() adds a new object (and the related objects it links to);
//   remove() marks an object deleted, cascading to the objects it owns. A
//   deleted object stays in its parent's relationship list until save().
// - fetch() sees unsaved inserts and leaves out objects marked deleted.
// - save() writes, in one transaction, only what changed: new rows, the
//   changed columns of changed rows, and deleted rows. It reports failure;
//   after a failure the pending changes stay pending and a later save retries.
//
// The store tells what changed, at once and row by row: rowsInserted() and
// rowsRemoved() when objects enter or leave the live set, rowChanged() when
// a stored property of a live object changes. Lists and counters follow
// these (see store/ObjectModel.h) instead of re-reading everything.
//
// Two indexes serve the hot paths without scans: objects by the value of
// their entity's key column (a shot by its remote id) and the children of a
// parent in the order of the entity's order column (a project's shots).
//
// Besides the models, the store keeps the deletions that the backend has not
// confirmed yet (pending deletions): a record per deleted object, written by
// save() in the same transaction as the rest, so that a deletion and its
// record are durable together. A sync service removes the record once the
// backend has carried the deletion out.
//
// New objects' rows can be written ahead of their insert (stage()): into
// the file's tables, in short transactions of their own, each row listed as
// staged. A listed row is not the store's: open() never loads it, and it is
// dropped when its object goes (or by a later run, after a crash). The save
// that then writes those objects takes their rows off the list instead of
// writing them inside its transaction, so a large batch of new objects (a
// listing read page by page) costs its final save a short transaction.
// The rows of a file store are written on a thread of the store's own, over
// a connection of its own to the file, while the caller goes on; the save
// waits for the rows that thread has taken up, writes those of the objects
// it has not come to yet itself (rather than wait for a thread that is
// behind), and an object whose row could not be written is saved as any
// new one. The same thread takes the journal's checkpoints (when a save asks
// for them, never in the middle of rows being staged), so that no commit on
// the main thread copies the journal back into the file.
//
// All use is on the main thread.

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

namespace store {

namespace internal {
class StagingWriter;
class BoundValues;
}

// The rows of new objects made ahead of their staging, on the thread that
// made the objects (a worker decoding a listing's page): their column values
// as Store::stage() takes them, so that staging them later only places
// them. Made of detached objects of one entity as they are; a column of one
// of them changed afterwards, and stage() takes the values anew.
class StagedRows
{
public:
    StagedRows();
    ~StagedRows();
    StagedRows(StagedRows &&other) noexcept;
    StagedRows &operator=(StagedRows &&other) noexcept;
    StagedRows(const StagedRows &) = delete;
    StagedRows &operator=(const StagedRows &) = delete;

    // Empty when the objects are not all detached objects of one entity.
    static StagedRows of(const QList<PersistentModel *> &objects);
    // The rows of `more` after these (made on other threads side by side).
    void append(StagedRows &&more);
    bool isEmpty() const { return m_objects.isEmpty(); }

private:
    friend class Store;
    const StoreEntity *m_entity = nullptr;
    QList<const PersistentModel *> m_objects;
    QList<QString> m_keys;      // the key column's text (keyed entities)
    QList<qint64> m_parentPks;  // the parent column as taken (0: NULL)
    std::unique_ptr<internal::BoundValues> m_values; // per row: a place for the pk, then the columns
};

struct StoreError
{
    QString message;
};

// A deletion the backend has not confirmed yet.
struct PendingDeletion
{
    QString kind;       // what is deleted: "project", "shot", ... (data, stored as is)
    QString remoteId;   // canonical upper-case UUID
    QString scopeId;    // e.g. a shot's project id; empty when none
    QDateTime requestedAt;
    int attempts = 0;
    QString lastError;
    QString payload;    // what the deletion goes with, of its kind's own form (data, stored as is)
    bool operator==(const PendingDeletion &) const = default;
};

// What the last successful save() wrote.
struct StoreSaveStats
{
    int inserted = 0;
    int updated = 0;
    int deleted = 0;
    int rowsWritten() const { return inserted + updated + deleted; }
};

class Store : public QObject
{
    Q_OBJECT
    friend class StagedRows;
public:
    explicit Store(QObject *parent = nullptr);
    ~Store() override;

    // Opens (creating when needed) the store file and loads all records. The
    // parent folder is created when missing. A file of an older schema
    // version is upgraded in place (StoreSchema::upgrades, one transaction);
    // a file of a newer version, or of an older one without a way up, is
    // refused and left untouched.
    [[nodiscard]] std::optional<StoreError> open(const QString &path, const StoreSchema &schema);
    bool isOpen() const { return m_open; }
    QString path() const { return m_path; }
    const StoreSchema &schema() const { return m_schema; }
    // Name of the store's Qt SQL connection (for diagnostics and tests).
    QString connectionName() const { return m_connection; }

    // Adds a detached object, which the store then owns. Related objects that
    // are still detached (its parent, its children) are inserted with it.
    void insert(PersistentModel *object);
    // Adds detached objects as insert() does each, telling of them all with
    // one rowsInserted() per entity.
    void insert(const QList<PersistentModel *> &objects);
    // Marks an object deleted, and with it every object it owns (cascade).
    void remove(PersistentModel *object);
    // How soon a save is on the disk. `now`: when save() returns (what an
    // edit needs). `soon`: for changes that can be had again, such as what
    // a listing brought from the backend: the commit does not wait for the
    // disk, which the store's own thread has take it right after; should
    // the machine go down in between, the file is as before that save
    // (never part of it, nor any earlier save). A `now` save after it takes
    // it to the disk too. A store in memory saves the same either way.
    enum class Durability { now, soon };
    [[nodiscard]] std::optional<StoreError> save(Durability durability = Durability::now);
    bool hasChanges() const
    {
        return !m_queue.isEmpty() || !m_pendingDeletes.isEmpty() || m_pendingDeletionsDirty;
    }
    StoreSaveStats lastSaveStats() const { return m_lastStats; }

    // Writes the rows of detached objects now, as insert() and save() would
    // write them, as staged rows (see above; committed without waiting for
    // the disk, which the next save's commit does for them); `parent`, when
    // given, is the live object of this store that they are to join, and
    // their parent column is written as its id; the rows are written after
    // the call returns (the values are taken at the call). Nothing the store shows
    // changes: not the rows a store opened on the file loads, nor the live
    // set, hasChanges() or the signals. The save after their insert() keeps
    // the staged rows of objects whose columns did not change since
    // (another parent, or any other changed column, and the object is
    // written as any new one); an object that never joins the store leaves
    // nothing behind once it is destroyed. Staging an object again replaces
    // its row. False when nothing was staged (the objects are then written
    // as usual, as are those whose rows could not be written).
    bool stage(const QList<PersistentModel *> &objects, const PersistentModel *parent = nullptr);
    // The same with their rows made ahead (StagedRows::of() of the same
    // objects in the same order); rows that do not fit them are made anew.
    bool stage(const QList<PersistentModel *> &objects, const PersistentModel *parent, StagedRows &&rows);
    // Staged rows still waiting for their objects.
    qsizetype stagedCount() const { return m_staged.size(); }
    // Makes room for `more` objects of an entity beyond those the store
    // holds, so that inserting (or staging) a batch known ahead (a listing's
    // new shots, counted with its first page) grows no index on the way.
    // Nothing the store shows changes.
    void reserve(const StoreEntity &entity, qsizetype more);

    // Live objects of one model: inserted (saved or not) and not marked deleted,
    // in insertion order, filtered, then stably sorted, then cut to `limit`
    // (negative: no limit).
    template <class T>
    QList<T *> fetch(const std::function<bool(const T *)> &predicate = {},
                     const std::function<bool(const T *, const T *)> &lessThan = {},
                     qsizetype limit = -1) const
    {
        QList<T *> out;
        for (PersistentModel *o : objects(T::staticEntity())) {
            if (o->isDeleted())
                continue;
            T *t = static_cast<T *>(o);
            if (!predicate || predicate(t))
                out.append(t);
        }
        if (lessThan)
            std::stable_sort(out.begin(), out.end(), lessThan);
        if (limit >= 0 && out.size() > limit)
            out.resize(limit);
        return out;
    }

    template <class T>
    qsizetype fetchCount(const std::function<bool(const T *)> &predicate = {}) const
    {
        qsizetype n = 0;
        for (PersistentModel *o : objects(T::staticEntity())) {
            if (!o->isDeleted() && (!predicate || predicate(static_cast<const T *>(o))))
                ++n;
        }
        return n;
    }

    // The object with a persistent identity (also one marked deleted but not
    // yet saved), or null.
    template <class T>
    T *object(qint64 persistentId) const
    {
        return static_cast<T *>(object(T::staticEntity(), persistentId));
    }
    PersistentModel *object(const StoreEntity &entity, qint64 persistentId) const;

    // All objects of an entity in insertion order, including those marked
    // deleted whose deletion is not saved yet.
    const QList<PersistentModel *> &objects(const StoreEntity &entity) const;

    // ---- indexes
    // Live objects whose key column (StoreEntity::keyColumn) holds `key` in
    // its stored text form (a UUID in canonical upper case), in the order
    // they got that key. Empty for an entity without a key column.
    QList<PersistentModel *> objectsWithKey(const StoreEntity &entity, const QString &key) const;
    template <class T>
    QList<T *> objectsWithKey(const QString &key) const
    {
        QList<T *> out;
        for (PersistentModel *o : objectsWithKey(T::staticEntity(), key))
            out.append(static_cast<T *>(o));
        return out;
    }
    // The live children of `parent` of an entity with a parent and an order
    // column, sorted by the order column; equal orders keep the order in
    // which the children joined the parent. Empty for other entities.
    QList<PersistentModel *> orderedChildren(const PersistentModel *parent, const StoreEntity &childEntity) const;
    template <class T>
    QList<T *> orderedChildren(const PersistentModel *parent) const
    {
        QList<T *> out;
        for (PersistentModel *o : orderedChildren(parent, T::staticEntity()))
            out.append(static_cast<T *>(o));
        return out;
    }

    // ---- pending deletions (see above); written by save(), loaded by open()
    // Adds a record, replacing one of the same kind and remote id (ids compare
    // ignoring case; the id is kept in canonical upper case).
    void addPendingDeletion(const PendingDeletion &deletion);
    void removePendingDeletion(const QString &kind, const QString &remoteId);
    bool hasPendingDeletion(const QString &kind, const QString &remoteId) const;
    // The record of that kind and remote id, if there is one.
    std::optional<PendingDeletion> pendingDeletion(const QString &kind, const QString &remoteId) const;
    // The records of one kind (all with an empty kind), oldest first.
    QList<PendingDeletion> pendingDeletions(const QString &kind = {}) const;
    // One more failed attempt, with its error.
    void notePendingDeletionAttempt(const QString &kind, const QString &remoteId, const QString &error);

Q_SIGNALS:
    // The pending deletions changed (in memory; save() writes them).
    void pendingDeletionsChanged();
    // Objects entered the live set: insert() of a detached object, with the
    // related objects inserted along with it. One emission per insert() call
    // and entity (parents' entities first), after the objects show in fetch().
    void rowsInserted(const store::StoreEntity *entity, const QList<store::PersistentModel *> &objects);
    // Objects left the live set: remove() (with its cascade; one emission per
    // call and entity, children's entities first), or an object the store
    // owned was destroyed by hand. Emitted after they left fetch(); a
    // destroyed object may only be compared by address.
    void rowsRemoved(const store::StoreEntity *entity, const QList<store::PersistentModel *> &objects);
    // A stored property (column) of a live object changed; emitted when the
    // new value is stored, just before the object's own change signal.
    void rowChanged(store::PersistentModel *object, int column);
    // The set of objects changed (insert, delete, save); emitted once per
    // event-loop turn. Coarse: lists follow the signals above instead.
    void contentsChanged();

private:
    friend class PersistentModel;
    struct Table;

    void enqueue(PersistentModel *object);
    // An object owned by the store was destroyed by someone else.
    void forget(PersistentModel *object);
    // A column of a live object changed (from PersistentModel::markDirty).
    void columnChanged(PersistentModel *object, int column);
    // `key`: the object's key text when known already.
    void addToIndexes(Table *t, PersistentModel *object, const QString *key = nullptr);
    void removeFromIndexes(Table *t, const PersistentModel *object);
    void insertObject(PersistentModel *object);
    void removeObject(PersistentModel *object);
    void emitBatch(QList<PersistentModel *> &batch, bool inserted);
    Table *table(const StoreEntity &entity) const;
    // Why a file of this version cannot be opened (empty: it can).
    QString versionRefusal(const std::optional<QString> &fileVersion) const;
    // The upgrade steps from a file version to the schema's; empty when there is no way.
    QList<StoreUpgradeStep> upgradePath(const QString &fromVersion) const;
    std::optional<StoreError> createSchema(const std::optional<QString> &fileVersion);
    std::optional<StoreError> loadAll();
    std::optional<StoreError> loadPendingDeletions();
    std::optional<StoreError> writePendingDeletions();
    // Staging (StoreStaging.cpp).
    struct Staged
    {
        Table *table = nullptr;
        qint64 pk = 0;       // reserved for the object's insert
        qint64 parentPk = 0; // the parent column as staged (0: NULL)
        QString key;         // the key column as staged (keyed entities)
    };
    struct StagingJob;
    // One object's row as stage() takes it (StoreStaging.cpp).
    static void appendStagedRow(internal::BoundValues &values, const PersistentModel *object, const StoreEntity &entity,
                                const QVariant &parent, QString &key, qint64 &parentPk);
    // Hands a staging job to the writer thread (a store in memory: runs it here).
    void runStaging(const std::shared_ptr<StagingJob> &job);
    // Moves the abandoned rows into the job, to be dropped by it.
    void takeAbandoned(StagingJob &job);
    // Waits for the staging jobs handed over and takes in what they did.
    // `takeBack`: the jobs the writer has not started whose objects joined
    // the store are not run at all; their objects are then not staged (the
    // save writes them itself rather than wait for a writer that is behind).
    void finishStaging(bool takeBack = false);
    void settleStagingJob(StagingJob &job);
    // The journal grew past its checkpoint size (a commit on the main connection).
    static int journalGrew(void *store, sqlite3 *db, const char *name, int frames);
    // Forgets an object's staged row (dropped from the table later).
    void unstage(PersistentModel *object);
    // Whether the save may copy the object's staged row.
    bool stagedRowHolds(const PersistentModel *object, const Staged &staged) const;
    // Drops rows of objects that are gone (inside the save's transaction, or on its own).
    bool dropAbandonedRows(sqlite3 *raw, Table *t);
    // Inside a save: the staged rows `kept` become the store's rows, those `dropped` (and
    // the abandoned ones) leave the file.
    std::optional<StoreError> settleStagedRows(sqlite3 *raw, Table *t, const QList<qint64> &kept,
                                               const QList<qint64> &dropped);
    // After a successful save: the staged rows of objects that joined the store are used up.
    void settleStaged(const QList<PersistentModel *> &joined);
    // Drops the abandoned rows once nothing is staged (outside a transaction).
    void releaseStaging();
    void dropAllStaged();
    qsizetype indexOfPendingDeletion(const QString &kind, const QString &remoteId) const;
    void scheduleContentsChanged();
    void close();

    QString m_connection;
    QString m_path;
    StoreSchema m_schema;
    bool m_open = false;
    std::vector<std::unique_ptr<Table>> m_tables;
    QList<PersistentModel *> m_queue;          // new or changed objects, in order of first change
    QList<PersistentModel *> m_pendingDeletes; // marked deleted, not yet saved
    QList<PersistentModel *> m_released;       // deletion saved; kept alive for holders of pointers
    StoreSaveStats m_lastStats;
    bool m_contentsChangedScheduled = false;
    int m_batchDepth = 0;
    QList<PersistentModel *> m_insertedBatch; // objects of the running insert() call
    QList<PersistentModel *> m_removedBatch;  // objects of the running remove() call
    QList<PendingDeletion> m_pendingDeletions;
    QSet<QString> m_pendingDeletionKeys;      // kind, NUL, canonical id: the records by key
    QSet<QString> m_changedPendingDeletions;  // the same keys, of records changed since the last save
    bool m_pendingDeletionsDirty = false;     // changed since the last save
    QHash<const PersistentModel *, Staged> m_staged; // staged objects not saved yet
    internal::StagingWriter *writer();
    std::unique_ptr<internal::StagingWriter> m_writer; // staging and checkpoints (file stores)
    QList<std::shared_ptr<StagingJob>> m_stagingJobs;  // handed to the writer, not taken in yet
};

} // namespace store
