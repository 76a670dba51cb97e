// The store's file: opening it (creating, checking and upgrading its
// schema), loading every row, closing it. Objects and indexes:
// StoreObjects.cpp; saving: StoreSave.cpp; pending deletions:
// StorePendingDeletions.cpp.

#include "store/Store.h"

#include "store/StoreTables.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace store {

using namespace internal;

namespace internal {

// Quoting lets a table or column name be an SQL keyword. The name is put in as it stands, so it
// must not contain a double quote.
QString quoted(const char *identifier)
{
    return QLatin1Char('"') + QString::fromLatin1(identifier) + QLatin1Char('"');
}

// Never returns an empty text: open() takes an empty error string to mean success.
QString errorText(const QSqlError &e)
{
    const QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// The raw SQLite connection behind a Qt one, or null when there is no driver or its handle is of
// another type. The variant holds the pointer itself, hence the extra dereference. Qt keeps
// ownership of the handle.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    if (!driver)
        return nullptr;
    const QVariant handle = driver->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// SQLite keeps only the message of the latest call on the connection, so this must run right after
// the call that failed.
QSqlError sqliteError(sqlite3 *db)
{
    return QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError);
}

} // namespace internal

namespace {

// The schema version a file records, read without writing anything: none for
// a new (empty) file.
std::optional<QString> recordedVersion(QSqlDatabase &db, QString *error)
{
    // Looks for the table first, because selecting from a missing one would be an error and a new
    // file is not. No version with an empty error means nothing is recorded; no version with an
    // error text means the file couldn't be read.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'store_meta'"))
        || !q.next()) {
        *error = errorText(q.lastError());
        return std::nullopt;
    }
    if (q.value(0).toInt() == 0)
        return std::nullopt;
    if (!q.exec(QStringLiteral("SELECT value FROM store_meta WHERE key = 'schema_version'"))) {
        *error = errorText(q.lastError());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

} // namespace

// Compares part by part, as numbers where both parts are numeric, so 1.10 is above 1.9. Missing
// parts count as 0, which makes 1 and 1.0 equal. If either part is not a number, both are compared
// as text. Returns -1, 0 or 1.
int compareStoreVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const QString x = i < pa.size() ? pa.at(i) : QStringLiteral("0");
        const QString y = i < pb.size() ? pb.at(i) : QStringLiteral("0");
        bool okx = false;
        bool oky = false;
        const qlonglong nx = x.toLongLong(&okx);
        const qlonglong ny = y.toLongLong(&oky);
        if (okx && oky) {
            if (nx != ny)
                return nx < ny ? -1 : 1;
        } else if (const int c = x.compare(y); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

Store::Store(QObject *parent) : QObject(parent)
{
    // Qt keeps connections in a table by name, so each store needs its own name or a second one
    // would replace the first's connection. Only uniqueness matters, so relaxed ordering is
    // enough.
    static QAtomicInteger<int> counter;
    m_connection = QStringLiteral("korvana-store-%1").arg(counter.fetchAndAddRelaxed(1));
}

Store::~Store()
{
    close();
}

// Also the cleanup after a failed open(), so it must cope with a store that is only partly set up.
// The order matters: the writer goes first, then the objects, then the lists and tables that refer
// to them, and the connection last.
void Store::close()
{
    // Staged rows asked for are written first; they stay listed: the next run drops them.
    m_writer.reset();
    m_stagingJobs.clear();
    dropAllStaged();
    // Released objects first: their relatives may still be in the tables.
    for (PersistentModel *o : std::as_const(m_released))
        delete o;
    m_released.clear();
    for (auto &t : m_tables) {
        for (PersistentModel *o : std::as_const(t->objects)) {
            // With the store pointer cleared, the destructor doesn't call forget() on a store that
            // is walking this very list.
            o->m_store = nullptr;
            delete o;
        }
        t->objects.clear();
    }
    // These lists may still name objects deleted above; nothing may read them in between.
    m_queue.clear();
    m_insertedBatch.clear();
    m_removedBatch.clear();
    m_pendingDeletes.clear();
    m_pendingDeletions.clear();
    m_pendingDeletionKeys.clear();
    m_changedPendingDeletions.clear();
    m_pendingDeletionsDirty = false;
    m_tables.clear(); // drops prepared queries before the connection goes
    if (QSqlDatabase::contains(m_connection)) {
        {
            // The handle lives in its own block because Qt wants no copy of it left when
            // removeDatabase() runs.
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (sqlite3 *raw = sqliteHandle(db))
                sqlite3_wal_hook(raw, nullptr, nullptr);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_open = false;
}

// Opens the connection, settles version and journal, builds the table list, brings the schema up
// to date, then loads rows and pending deletions. Returns nothing on success. A failure after the
// folder check goes through fail(), which closes the store again, so no half-loaded objects
// remain.
std::optional<StoreError> Store::open(const QString &path, const StoreSchema &schema)
{
    if (m_open)
        return StoreError{QStringLiteral("store is already open")};
    m_path = path;
    m_schema = schema;

    const bool inMemory = path == QLatin1String(":memory:");
    if (!inMemory) {
        const QFileInfo info(path);
        // SQLite creates a missing file but not a missing folder.
        if (!QDir().mkpath(info.absolutePath()))
            return StoreError{QStringLiteral("cannot create the folder of %1").arg(path)};
    }

    auto fail = [this](const QString &message) {
        close();
        return std::optional<StoreError>(StoreError{message});
    };

    // Problems are collected here and reported after the block: fail() removes the connection, and
    // db and q must be gone by then.
    QString error;
    QString refusal;
    std::optional<QString> fileVersion;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (!db.open()) {
            // Each branch of this chain runs only when the steps before it succeeded, so the first
            // problem is the one reported.
            error = errorText(db.lastError());
        } else if (fileVersion = recordedVersion(db, &error); !error.isEmpty()) {
            // unreadable: reported below
        } else if (refusal = versionRefusal(fileVersion); !refusal.isEmpty()) {
            // Checked before anything is written (the journal mode included):
            // a refused file stays exactly as it was.
        } else if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) {
            error = errorText(q.lastError());
        } else if (const QString mode = q.value(0).toString().toLower(); !inMemory && mode != QLatin1String("wal")) {
            error = QStringLiteral("write-ahead journal unavailable (%1)").arg(mode);
        } else if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
            error = errorText(q.lastError());
        }
    }
    if (!refusal.isEmpty())
        return fail(refusal);
    if (!error.isEmpty())
        return fail(QStringLiteral("cannot open %1: %2").arg(path, error));

    // Parents must be listed before their children: the lookup finds only tables already added,
    // and loadAll() goes through them in the same order to link children to loaded parents.
    for (const StoreEntity *e : schema.entities) {
        auto t = std::make_unique<Table>();
        t->entity = e;
        if (e->parentEntity) {
            t->parent = table(*e->parentEntity);
            if (!t->parent)
                return fail(QStringLiteral("schema lists %1 before its parent").arg(QLatin1String(e->name)));
        }
        m_tables.push_back(std::move(t));
    }

    if (auto err = createSchema(fileVersion))
        return fail(err->message);
    if (!inMemory) {
        // The journal's checkpoints are taken off the main thread.
        if (sqlite3 *raw = sqliteHandle(QSqlDatabase::database(m_connection, false)))
            sqlite3_wal_hook(raw, &Store::journalGrew, this);
    }
    // Set before loading; if loading fails, close() clears it again.
    m_open = true;
    if (auto err = loadAll())
        return fail(err->message);
    if (auto err = loadPendingDeletions())
        return fail(err->message);
    return std::nullopt;
}

QString Store::versionRefusal(const std::optional<QString> &fileVersion) const
{
    if (!fileVersion || *fileVersion == m_schema.version)
        return {};
    if (compareStoreVersions(*fileVersion, m_schema.version) > 0)
        return QStringLiteral("the store file %1 was written by a newer version of the application "
                              "(store version %2; this version reads up to %3); it was left unchanged")
            .arg(m_path, *fileVersion, m_schema.version);
    if (upgradePath(*fileVersion).isEmpty())
        return QStringLiteral("the store file %1 has store version %2, which cannot be upgraded to %3; "
                              "it was left unchanged")
            .arg(m_path, *fileVersion, m_schema.version);
    return {};
}

// Follows the steps from one version to the next, as 1.0 to 1.1 to 1.2. Each step must rise and
// must not pass the schema's version, so the loop ends. The first step with a matching start is
// taken and no other branch is tried. The result is also empty when the file is already current,
// which is why versionRefusal() tests for equality first.
QList<StoreUpgradeStep> Store::upgradePath(const QString &fromVersion) const
{
    QList<StoreUpgradeStep> path;
    QString at = fromVersion;
    while (at != m_schema.version) {
        const auto step = std::find_if(m_schema.upgrades.cbegin(), m_schema.upgrades.cend(),
                                       [&at](const StoreUpgradeStep &s) { return s.from == at; });
        // No step, or one that does not lead upwards (a loop): no way up.
        if (step == m_schema.upgrades.cend() || compareStoreVersions(step->to, at) <= 0
            || compareStoreVersions(step->to, m_schema.version) > 0)
            return {};
        path.append(*step);
        at = step->to;
    }
    return path;
}

// SQLite rolls back table changes like row changes, so a failure at any step, even midway through
// an upgrade, leaves the tables and the recorded version as they were.
std::optional<StoreError> Store::createSchema(const std::optional<QString> &fileVersion)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // A new file, a current one (missing tables are added), or an upgrade:
    // all in one transaction.
    if (!db.transaction())
        return StoreError{errorText(db.lastError())};
    auto rollback = [&db](const QSqlError &e, const QString &context = {}) {
        db.rollback();
        const QString text = errorText(e);
        return std::optional<StoreError>(StoreError{context.isEmpty() ? text : context + QStringLiteral(": ") + text});
    };
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS store_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)")))
        return rollback(q.lastError());
    const bool upgrading = fileVersion && *fileVersion != m_schema.version;
    if (upgrading) {
        // Runs before the tables are created below; otherwise a step that creates a table of its
        // own would find it already there.
        for (const StoreUpgradeStep &step : upgradePath(*fileVersion)) {
            for (const QString &statement : step.statements) {
                if (!q.exec(statement))
                    return rollback(q.lastError(), QStringLiteral("upgrade of the store file from %1 to %2 failed")
                                                       .arg(step.from, step.to));
            }
        }
    }
    // For a table that exists, CREATE TABLE IF NOT EXISTS changes nothing, whatever its columns
    // are, so the columns are read back and checked. Columns the entity doesn't know are accepted.
    for (const auto &t : m_tables) {
        QStringList cols{QStringLiteral("pk INTEGER PRIMARY KEY")};
        for (const StoreColumn &c : t->entity->columns)
            cols << quoted(c.name) + QLatin1Char(' ') + QLatin1String(c.sqlType);
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                        .arg(quoted(t->entity->table), cols.join(QStringLiteral(", ")))))
            return rollback(q.lastError());
        // Every column of the entity must be there: an upgrade that forgot
        // one fails here, before anything is kept.
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(t->entity->table))))
            return rollback(q.lastError());
        QSet<QString> present;
        // In the answer of table_info, column 1 is the name.
        while (q.next())
            present.insert(q.value(1).toString());
        for (const StoreColumn &c : t->entity->columns) {
            if (!present.contains(QLatin1String(c.name)))
                return rollback(QSqlError(QString(), QStringLiteral("column %1 is missing")
                                                         .arg(QLatin1String(c.name))),
                                QLatin1String(t->entity->table));
        }
    }
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (kind TEXT NOT NULL, remote_id TEXT NOT NULL, "
                               "scope_id TEXT NOT NULL DEFAULT '', requested_at INTEGER, "
                               "attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT NOT NULL DEFAULT '', "
                               "payload TEXT NOT NULL DEFAULT '', PRIMARY KEY (kind, remote_id))")
                    .arg(quoted(kPendingDeletionsTable))))
        return rollback(q.lastError());
    // A file from before deletions had a payload gets the column (empty for
    // the deletions it holds); files written since keep working with
    // versions that do not know it, which name their columns.
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(kPendingDeletionsTable))))
        return rollback(q.lastError());
    // The table was created above if it was missing, and then has the column. SQLite adds a NOT
    // NULL column to an existing table only with a default that isn't null.
    bool hasPayload = false;
    while (q.next())
        hasPayload = hasPayload || q.value(1).toString() == QLatin1String("payload");
    if (!hasPayload
        && !q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN payload TEXT NOT NULL DEFAULT ''")
                       .arg(quoted(kPendingDeletionsTable))))
        return rollback(q.lastError());
    // Names rows by table and pk that were staged but not yet saved; loadAll() leaves them out.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tbl TEXT NOT NULL, pk INTEGER NOT NULL, "
                               "PRIMARY KEY (tbl, pk)) WITHOUT ROWID")
                    .arg(quoted(kStagedRowsTable))))
        return rollback(q.lastError());
    // A plain open keeps the version already recorded and writes one only when there is none. An
    // upgrade must replace it, in the same transaction as its statements.
    q.prepare(upgrading ? QStringLiteral("UPDATE store_meta SET value = ? WHERE key = 'schema_version'")
                        : QStringLiteral("INSERT OR IGNORE INTO store_meta (key, value) VALUES ('schema_version', ?)"));
    q.addBindValue(m_schema.version);
    if (!q.exec())
        return rollback(q.lastError());
    if (!db.commit())
        return rollback(db.lastError());
    return std::nullopt;
}

// Makes one object per row, table by table with parents first. On an error it just returns: each
// object made so far is already in its table's list, where the close() made by open() deletes it.
std::optional<StoreError> Store::loadAll()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    for (const auto &t : m_tables) {
        const StoreEntity &e = *t->entity;
        QStringList cols{QStringLiteral("pk")};
        for (const StoreColumn &c : e.columns)
            cols << quoted(c.name);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Rows staged by an earlier run that ended before their save are
        // not loaded; they are dropped by the next staging or save, and no
        // new row takes their pk meanwhile.
        qint64 maxId = 0;
        if (!q.prepare(QStringLiteral("SELECT pk FROM %1 WHERE tbl = ?").arg(quoted(kStagedRowsTable))))
            return StoreError{QStringLiteral("%1: %2").arg(QLatin1String(e.table), errorText(q.lastError()))};
        q.addBindValue(QString::fromLatin1(e.table));
        if (!q.exec())
            return StoreError{QStringLiteral("%1: %2").arg(QLatin1String(e.table), errorText(q.lastError()))};
        while (q.next()) {
            t->abandoned.append(q.value(0).toLongLong());
            // Counts the staged pks too. With saved rows up to 5 and abandoned rows 8 and 9, the
            // next new row gets 10.
            maxId = std::max(maxId, t->abandoned.last());
        }
        t->stagedRows = t->abandoned.size();
        const QString skipStaged = t->abandoned.isEmpty()
            ? QString()
            : QStringLiteral(" WHERE pk NOT IN (SELECT pk FROM %1 WHERE tbl = ?)").arg(quoted(kStagedRowsTable));
        if (!q.prepare(QStringLiteral("SELECT %1 FROM %2%3 ORDER BY pk")
                           .arg(cols.join(QLatin1Char(',')), quoted(e.table), skipStaged)))
            return StoreError{QStringLiteral("%1: %2").arg(QLatin1String(e.table), errorText(q.lastError()))};
        // The placeholder exists only when the filter was added; binding a value without one would
        // make the query fail.
        if (!skipStaged.isEmpty())
            q.addBindValue(QString::fromLatin1(e.table));
        if (!q.exec())
            return StoreError{QStringLiteral("%1: %2").arg(QLatin1String(e.table), errorText(q.lastError()))};
        // The query has pk in front, so stored column 2 is query column 3; -1 stands for an entity
        // without a parent column.
        const int parentColumn = e.parentColumn >= 0 ? e.parentColumn + 1 : -1;
        while (q.next()) {
            PersistentModel *o = e.createForLoad();
            o->m_pk = q.value(0).toLongLong();
            o->loadColumns(q);
            // Set only after the columns are read: markDirty() queues an object for writing once
            // it has a store, and a freshly loaded one has nothing to write.
            o->m_store = this;
            o->m_storedEntity = &e;
            o->m_inDatabase = true;
            if (parentColumn >= 0 && t->parent) {
                const QVariant p = q.value(parentColumn);
                if (!p.isNull()) {
                    // A parent id that matches no loaded row, perhaps because that row was only
                    // staged, leaves the object loaded without a parent.
                    if (PersistentModel *parent = t->parent->byId.value(p.toLongLong()))
                        o->attachLoadedParent(parent);
                }
            }
            t->objects.append(o);
            t->byId.insert(o->m_pk, o);
            maxId = std::max(maxId, o->m_pk);
        }
        // An empty table starts at 1, which keeps 0 free as the id of an object not yet inserted.
        t->nextId = maxId + 1;
        for (PersistentModel *o : std::as_const(t->objects))
            addToIndexes(t.get(), o);
    }
    return std::nullopt;
}

} // namespace store

#include "moc_Store.cpp"
