#include "store/Store.h"

#include "store/Logging.h"
#include "store/StoreCodec.h"

#include <QAtomicInteger>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlDriver>
#include <QVarLengthArray>

#include <sqlite3.h>
#include <QSet>

namespace store {

namespace {

QString quoted(const char *identifier)
{
    return QLatin1Char('"') + QString::fromLatin1(identifier) + QLatin1Char('"');
}

QString errorText(const QSqlError &e)
{
    const QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

const QList<PersistentModel *> &emptyList()
{
    static const QList<PersistentModel *> empty;
    return empty;
}

// The store's own table of deletions the backend has not confirmed.
const char *const kPendingDeletionsTable = "store_pending_deletions";

QString canonicalId(const QString &id)
{
    return id.trimmed().toUpper();
}

// The schema version a file records, read without writing anything: none for
// a new (empty) file.
std::optional<QString> recordedVersion(QSqlDatabase &db, QString *error)
{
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

namespace {

// A statement prepared straight on the SQLite connection under the Qt one:
// the insert of many new rows spends most of its time in the generic binding
// layer otherwise.
class RawStatement
{
public:
    RawStatement() = default;
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;
    ~RawStatement() { sqlite3_finalize(m_stmt); }

    bool prepare(sqlite3 *db, const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        return sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt,
                                  nullptr) == SQLITE_OK;
    }

    // Binds as the Qt driver does, so that the rows read back the same: a
    // null variant or null text is NULL, text goes in as UTF-16.
    bool bind(int index, const QVariant &value)
    {
        const int at = index + 1;
        if (value.isNull())
            return sqlite3_bind_null(m_stmt, at) == SQLITE_OK;
        switch (value.typeId()) {
        case QMetaType::QString: {
            const QString *text = static_cast<const QString *>(value.constData());
            if (text->isNull())
                return sqlite3_bind_null(m_stmt, at) == SQLITE_OK;
            return sqlite3_bind_text16(m_stmt, at, text->utf16(), int(text->size() * sizeof(char16_t)),
                                       SQLITE_STATIC) == SQLITE_OK;
        }
        case QMetaType::Int:
        case QMetaType::Bool:
        case QMetaType::Short:
        case QMetaType::Char:
            return sqlite3_bind_int(m_stmt, at, value.toInt()) == SQLITE_OK;
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Long:
            return sqlite3_bind_int64(m_stmt, at, value.toLongLong()) == SQLITE_OK;
        case QMetaType::Double:
        case QMetaType::Float:
            return sqlite3_bind_double(m_stmt, at, value.toDouble()) == SQLITE_OK;
        case QMetaType::QByteArray: {
            const QByteArray *bytes = static_cast<const QByteArray *>(value.constData());
            return sqlite3_bind_blob(m_stmt, at, bytes->constData(), int(bytes->size()), SQLITE_STATIC) == SQLITE_OK;
        }
        default: {
            const QString text = value.toString();
            return sqlite3_bind_text16(m_stmt, at, text.utf16(), int(text.size() * sizeof(char16_t)),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
        }
        }
    }

    // Runs the bound statement; the statement is ready for the next row after.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_DONE)
            m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return rc == SQLITE_DONE;
    }

    QString error() const { return m_error; }

    void clear()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    QString m_error;
};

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

QSqlError sqliteError(sqlite3 *db)
{
    return QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError);
}

} // namespace

struct Store::Table
{
    const StoreEntity *entity = nullptr;
    Table *parent = nullptr;
    QList<PersistentModel *> objects;
    QHash<qint64, PersistentModel *> byId;
    qint64 nextId = 1;

    // Key index (entity->keyColumn): live objects by the text of their key.
    QHash<QString, QList<PersistentModel *>> byKey;
    QHash<const PersistentModel *, QString> keyOf;

    // Order index (entity->parentColumn and orderColumn): each parent's live
    // children sorted by (order, seq); seq counts joins, so that equal orders
    // keep the order in which the children joined the parent.
    struct Child
    {
        double order;
        quint64 seq;
        PersistentModel *object;
        const PersistentModel *parent;
    };
    QHash<const PersistentModel *, QList<Child>> childrenOf; // by parent
    QHash<const PersistentModel *, Child> entryOf;          // by child
    quint64 nextSeq = 1;

    bool keyed() const { return entity->keyColumn >= 0; }
    bool ordered() const { return entity->parentColumn >= 0 && entity->orderColumn >= 0; }
    std::unique_ptr<RawStatement> rawInsert;
    std::unique_ptr<QSqlQuery> deleteQuery;
    QHash<quint64, std::shared_ptr<QSqlQuery>> updateQueries; // by dirty mask
};

Store::Store(QObject *parent) : QObject(parent)
{
    static QAtomicInteger<int> counter;
    m_connection = QStringLiteral("korvana-store-%1").arg(counter.fetchAndAddRelaxed(1));
}

Store::~Store()
{
    close();
}

void Store::close()
{
    // Released objects first: their relatives may still be in the tables.
    for (PersistentModel *o : std::as_const(m_released))
        delete o;
    m_released.clear();
    for (auto &t : m_tables) {
        for (PersistentModel *o : std::as_const(t->objects)) {
            o->m_store = nullptr;
            delete o;
        }
        t->objects.clear();
    }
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
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_open = false;
}

std::optional<StoreError> Store::open(const QString &path, const StoreSchema &schema)
{
    if (m_open)
        return StoreError{QStringLiteral("store is already open")};
    m_path = path;
    m_schema = schema;

    const bool inMemory = path == QLatin1String(":memory:");
    if (!inMemory) {
        const QFileInfo info(path);
        if (!QDir().mkpath(info.absolutePath()))
            return StoreError{QStringLiteral("cannot create the folder of %1").arg(path)};
    }

    auto fail = [this](const QString &message) {
        close();
        return std::optional<StoreError>(StoreError{message});
    };

    QString error;
    QString refusal;
    std::optional<QString> fileVersion;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (!db.open()) {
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
        for (const StoreUpgradeStep &step : upgradePath(*fileVersion)) {
            for (const QString &statement : step.statements) {
                if (!q.exec(statement))
                    return rollback(q.lastError(), QStringLiteral("upgrade of the store file from %1 to %2 failed")
                                                       .arg(step.from, step.to));
            }
        }
    }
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
                               "PRIMARY KEY (kind, remote_id))")
                    .arg(quoted(kPendingDeletionsTable))))
        return rollback(q.lastError());
    q.prepare(upgrading ? QStringLiteral("UPDATE store_meta SET value = ? WHERE key = 'schema_version'")
                        : QStringLiteral("INSERT OR IGNORE INTO store_meta (key, value) VALUES ('schema_version', ?)"));
    q.addBindValue(m_schema.version);
    if (!q.exec())
        return rollback(q.lastError());
    if (!db.commit())
        return rollback(db.lastError());
    return std::nullopt;
}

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
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY pk").arg(cols.join(QLatin1Char(',')), quoted(e.table))))
            return StoreError{QStringLiteral("%1: %2").arg(QLatin1String(e.table), errorText(q.lastError()))};
        const int parentColumn = e.parentColumn >= 0 ? e.parentColumn + 1 : -1;
        qint64 maxId = 0;
        while (q.next()) {
            PersistentModel *o = e.createForLoad();
            o->m_pk = q.value(0).toLongLong();
            o->loadColumns(q);
            o->m_store = this;
            o->m_storedEntity = &e;
            o->m_inDatabase = true;
            if (parentColumn >= 0 && t->parent) {
                const QVariant p = q.value(parentColumn);
                if (!p.isNull()) {
                    if (PersistentModel *parent = t->parent->byId.value(p.toLongLong()))
                        o->attachLoadedParent(parent);
                }
            }
            t->objects.append(o);
            t->byId.insert(o->m_pk, o);
            maxId = std::max(maxId, o->m_pk);
        }
        t->nextId = maxId + 1;
        for (PersistentModel *o : std::as_const(t->objects))
            addToIndexes(t.get(), o);
    }
    return std::nullopt;
}

Store::Table *Store::table(const StoreEntity &entity) const
{
    for (const auto &t : m_tables) {
        if (t->entity == &entity)
            return t.get();
    }
    return nullptr;
}

const QList<PersistentModel *> &Store::objects(const StoreEntity &entity) const
{
    if (Table *t = table(entity))
        return t->objects;
    return emptyList();
}

PersistentModel *Store::object(const StoreEntity &entity, qint64 persistentId) const
{
    if (Table *t = table(entity))
        return t->byId.value(persistentId);
    return nullptr;
}

void Store::enqueue(PersistentModel *object)
{
    if (object->m_queued)
        return;
    object->m_queued = true;
    m_queue.append(object);
}

void Store::scheduleContentsChanged()
{
    if (m_contentsChangedScheduled)
        return;
    m_contentsChangedScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_contentsChangedScheduled = false;
        Q_EMIT contentsChanged();
    }, Qt::QueuedConnection);
}

namespace {

bool childBefore(double order, quint64 seq, double otherOrder, quint64 otherSeq)
{
    return order < otherOrder || (order == otherOrder && seq < otherSeq);
}

} // namespace

void Store::addToIndexes(Table *t, PersistentModel *o)
{
    if (t->keyed()) {
        const QString key = o->columnValue(t->entity->keyColumn).toString();
        t->keyOf.insert(o, key);
        t->byKey[key].append(o);
    }
    if (t->ordered()) {
        const PersistentModel *parent = o->parentObject();
        if (!parent)
            return;
        const Table::Child c{o->columnValue(t->entity->orderColumn).toDouble(), t->nextSeq++, o, parent};
        QList<Table::Child> &list = t->childrenOf[parent];
        auto at = std::lower_bound(list.begin(), list.end(), c, [](const Table::Child &a, const Table::Child &b) {
            return childBefore(a.order, a.seq, b.order, b.seq);
        });
        list.insert(at, c);
        t->entryOf.insert(o, c);
    }
}

void Store::removeFromIndexes(Table *t, const PersistentModel *o)
{
    if (t->keyed()) {
        const auto k = t->keyOf.constFind(o);
        if (k != t->keyOf.constEnd()) {
            auto list = t->byKey.find(*k);
            if (list != t->byKey.end()) {
                list->removeOne(const_cast<PersistentModel *>(o));
                if (list->isEmpty())
                    t->byKey.erase(list);
            }
            t->keyOf.erase(k);
        }
    }
    if (t->ordered()) {
        const auto e = t->entryOf.constFind(o);
        if (e != t->entryOf.constEnd()) {
            const Table::Child c = *e;
            t->entryOf.erase(e);
            auto bucket = t->childrenOf.find(c.parent);
            if (bucket != t->childrenOf.end()) {
                auto at = std::lower_bound(bucket->begin(), bucket->end(), c,
                                           [](const Table::Child &a, const Table::Child &b) {
                                               return childBefore(a.order, a.seq, b.order, b.seq);
                                           });
                if (at != bucket->end() && at->object == o)
                    bucket->erase(at);
                if (bucket->isEmpty())
                    t->childrenOf.erase(bucket);
            }
        }
    }
}

void Store::columnChanged(PersistentModel *object, int column)
{
    Table *t = table(*object->m_storedEntity);
    if (!t)
        return;
    const StoreEntity &e = *t->entity;
    if (column == e.keyColumn && t->keyed()) {
        // Re-file under the new key (removal and addition of the key only).
        const QString key = object->columnValue(column).toString();
        const QString old = t->keyOf.value(object);
        if (key != old) {
            auto list = t->byKey.find(old);
            if (list != t->byKey.end()) {
                list->removeOne(object);
                if (list->isEmpty())
                    t->byKey.erase(list);
            }
            t->keyOf.insert(object, key);
            t->byKey[key].append(object);
        }
    }
    if (t->ordered() && (column == e.orderColumn || column == e.parentColumn)) {
        const auto e0 = t->entryOf.constFind(object);
        const bool had = e0 != t->entryOf.constEnd();
        const quint64 seq = had ? e0->seq : 0;
        const PersistentModel *oldParent = had ? e0->parent : nullptr;
        // Take it out of the order index only, keeping its key.
        if (had) {
            const Table::Child c = *e0;
            t->entryOf.erase(e0);
            auto bucket = t->childrenOf.find(c.parent);
            if (bucket != t->childrenOf.end()) {
                bucket->removeIf([object](const Table::Child &x) { return x.object == object; });
                if (bucket->isEmpty())
                    t->childrenOf.erase(bucket);
            }
        }
        if (const PersistentModel *parent = object->parentObject()) {
            // A new parent: it joins that parent now; the same parent keeps its place among equals.
            const quint64 s = (had && parent == oldParent) ? seq : t->nextSeq++;
            const Table::Child c{object->columnValue(e.orderColumn).toDouble(), s, object, parent};
            QList<Table::Child> &list = t->childrenOf[parent];
            auto at = std::lower_bound(list.begin(), list.end(), c, [](const Table::Child &a, const Table::Child &b) {
                return childBefore(a.order, a.seq, b.order, b.seq);
            });
            list.insert(at, c);
            t->entryOf.insert(object, c);
        }
    }
    Q_EMIT rowChanged(object, column);
}

QList<PersistentModel *> Store::objectsWithKey(const StoreEntity &entity, const QString &key) const
{
    Table *t = table(entity);
    if (!t || !t->keyed())
        return {};
    return t->byKey.value(key);
}

QList<PersistentModel *> Store::orderedChildren(const PersistentModel *parent, const StoreEntity &childEntity) const
{
    Table *t = table(childEntity);
    if (!t || !t->ordered())
        return {};
    const auto bucket = t->childrenOf.constFind(parent);
    if (bucket == t->childrenOf.constEnd())
        return {};
    QList<PersistentModel *> out;
    out.reserve(bucket->size());
    for (const Table::Child &c : *bucket)
        out.append(c.object);
    return out;
}

void Store::emitBatch(QList<PersistentModel *> &batch, bool inserted)
{
    const QList<PersistentModel *> all = std::exchange(batch, {});
    if (all.isEmpty())
        return;
    // One emission per entity: parents first for insertions, children first
    // for removals.
    QList<const StoreEntity *> order;
    for (const auto &t : m_tables)
        order.append(t->entity);
    if (!inserted)
        std::reverse(order.begin(), order.end());
    for (const StoreEntity *e : order) {
        QList<PersistentModel *> objects;
        for (PersistentModel *o : all)
            if (o->m_storedEntity == e)
                objects.append(o);
        if (objects.isEmpty())
            continue;
        if (inserted)
            Q_EMIT rowsInserted(e, objects);
        else
            Q_EMIT rowsRemoved(e, objects);
    }
}

void Store::insert(PersistentModel *object)
{
    ++m_batchDepth;
    insertObject(object);
    if (--m_batchDepth == 0)
        emitBatch(m_insertedBatch, true);
}

void Store::remove(PersistentModel *object)
{
    ++m_batchDepth;
    removeObject(object);
    if (--m_batchDepth == 0)
        emitBatch(m_removedBatch, false);
}

void Store::insertObject(PersistentModel *object)
{
    if (!object || object->m_store == this)
        return;
    if (object->m_store || object->m_deleted) {
        qCWarning(lcStore, "Store.insert error: object belongs to another store or was deleted");
        return;
    }
    Table *t = m_open ? table(object->entity()) : nullptr;
    if (!t) {
        qCWarning(lcStore, "Store.insert error: store is not open or does not hold %s", object->entity().name);
        return;
    }
    object->m_store = this;
    object->m_storedEntity = t->entity;
    object->m_pk = t->nextId++;
    object->m_inDatabase = false;
    object->setParent(nullptr);
    t->objects.append(object);
    t->byId.insert(object->m_pk, object);
    enqueue(object);
    addToIndexes(t, object);
    m_insertedBatch.append(object);

    if (PersistentModel *parent = object->parentObject(); parent && !parent->m_store)
        insertObject(parent);
    object->forEachChild([this](PersistentModel *child) {
        if (!child->m_store)
            insertObject(child);
    });
    scheduleContentsChanged();
}

void Store::removeObject(PersistentModel *object)
{
    if (!object || object->m_store != this || object->m_deleted)
        return;
    object->m_deleted = true;
    m_pendingDeletes.append(object);
    if (Table *t = table(*object->m_storedEntity))
        removeFromIndexes(t, object);
    m_removedBatch.append(object);
    object->forEachChild([this](PersistentModel *child) { removeObject(child); });
    scheduleContentsChanged();
}

std::optional<StoreError> Store::save()
{
    if (!m_open)
        return StoreError{QStringLiteral("store is not open")};
    if (!hasChanges()) {
        m_lastStats = {};
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return StoreError{errorText(db.lastError())};

    // New rows go through the SQLite connection under the Qt one (the store
    // always opens a SQLite file).
    sqlite3 *const raw = sqliteHandle(db);
    if (!raw) {
        db.rollback();
        return StoreError{QStringLiteral("the store's connection has no SQLite handle")};
    }
    StoreSaveStats stats;
    auto failWith = [&db](const StoreEntity &e, const QSqlError &err) {
        db.rollback();
        return std::optional<StoreError>(
            StoreError{QStringLiteral("%1: %2").arg(QLatin1String(e.table), errorText(err))});
    };

    for (PersistentModel *o : std::as_const(m_queue)) {
        if (o->m_deleted)
            continue;
        Table *t = table(o->entity());
        const StoreEntity &e = *t->entity;
        const int n = int(e.columns.size());
        if (!o->m_inDatabase) {
            if (!t->rawInsert) {
                QStringList names{QStringLiteral("pk")};
                QStringList marks{QStringLiteral("?")};
                for (const StoreColumn &c : e.columns) {
                    names << quoted(c.name);
                    marks << QStringLiteral("?");
                }
                auto statement = std::make_unique<RawStatement>();
                if (!statement->prepare(raw, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                 .arg(quoted(e.table), names.join(QLatin1Char(',')),
                                                      marks.join(QLatin1Char(',')))))
                    return failWith(e, sqliteError(raw));
                t->rawInsert = std::move(statement);
            }
            RawStatement &q = *t->rawInsert;
            // The values stay alive until the row is written (bound without copies).
            QVarLengthArray<QVariant, 40> values;
            values.reserve(n + 1);
            values.append(QVariant(qlonglong(o->m_pk)));
            for (int c = 0; c < n; ++c)
                values.append(o->columnValue(c));
            bool bound = true;
            for (int c = 0; c <= n && bound; ++c)
                bound = q.bind(c, values.at(c));
            if (!bound) {
                const QSqlError err = sqliteError(raw);
                q.clear();
                return failWith(e, err);
            }
            if (!q.step())
                return failWith(e, QSqlError(QString(), q.error(), QSqlError::StatementError));
            ++stats.inserted;
        } else if (o->m_dirty) {
            std::shared_ptr<QSqlQuery> &q = t->updateQueries[o->m_dirty];
            if (!q) {
                QStringList sets;
                for (int c = 0; c < n; ++c) {
                    if (o->m_dirty & (quint64(1) << c))
                        sets << quoted(e.columns.at(c).name) + QStringLiteral("=?");
                }
                auto prepared = std::make_shared<QSqlQuery>(db);
                if (!prepared->prepare(QStringLiteral("UPDATE %1 SET %2 WHERE pk=?")
                                           .arg(quoted(e.table), sets.join(QLatin1Char(','))))) {
                    const QSqlError err = prepared->lastError();
                    t->updateQueries.remove(o->m_dirty);
                    return failWith(e, err);
                }
                q = std::move(prepared);
            }
            int i = 0;
            for (int c = 0; c < n; ++c) {
                if (o->m_dirty & (quint64(1) << c))
                    q->bindValue(i++, o->columnValue(c));
            }
            q->bindValue(i, o->m_pk);
            if (!q->exec())
                return failWith(e, q->lastError());
            if (q->numRowsAffected() != 1)
                return failWith(e, QSqlError(QString(), QStringLiteral("row %1 is missing").arg(o->m_pk)));
            ++stats.updated;
        }
    }

    for (PersistentModel *o : std::as_const(m_pendingDeletes)) {
        if (!o->m_inDatabase)
            continue;
        Table *t = table(o->entity());
        if (!t->deleteQuery) {
            t->deleteQuery = std::make_unique<QSqlQuery>(db);
            if (!t->deleteQuery->prepare(QStringLiteral("DELETE FROM %1 WHERE pk=?").arg(quoted(t->entity->table)))) {
                const QSqlError err = t->deleteQuery->lastError();
                t->deleteQuery.reset();
                return failWith(*t->entity, err);
            }
        }
        t->deleteQuery->bindValue(0, o->m_pk);
        if (!t->deleteQuery->exec())
            return failWith(*t->entity, t->deleteQuery->lastError());
        ++stats.deleted;
    }

    if (m_pendingDeletionsDirty) {
        if (auto err = writePendingDeletions()) {
            db.rollback();
            return err;
        }
    }

    if (!db.commit()) {
        const QSqlError err = db.lastError();
        db.rollback();
        return StoreError{errorText(err)};
    }

    // Written: the pending state becomes the saved state.
    m_pendingDeletionsDirty = false;
    m_changedPendingDeletions.clear();
    for (PersistentModel *o : std::as_const(m_queue)) {
        o->m_queued = false;
        if (!o->m_deleted) {
            o->m_inDatabase = true;
            o->m_dirty = 0;
        }
    }
    m_queue.clear();

    const QList<PersistentModel *> deleted = std::exchange(m_pendingDeletes, {});
    if (!deleted.isEmpty()) {
        for (PersistentModel *o : deleted) {
            o->m_inDatabase = false;
            o->m_queued = false;
            o->m_dirty = 0;
            o->detachFromParent();
            table(o->entity())->byId.remove(o->m_pk);
            o->m_store = nullptr;
            m_released.append(o);
        }
        for (auto &t : m_tables)
            t->objects.removeIf([](PersistentModel *o) { return o->m_store == nullptr; });
        scheduleContentsChanged();
    }
    m_lastStats = stats;
    return std::nullopt;
}

// Pending deletions

namespace {

QString pendingDeletionKey(const QString &kind, const QString &canonical)
{
    return kind + QChar(0) + canonical;
}

} // namespace

qsizetype Store::indexOfPendingDeletion(const QString &kind, const QString &remoteId) const
{
    const QString id = canonicalId(remoteId);
    if (!m_pendingDeletionKeys.contains(pendingDeletionKey(kind, id)))
        return -1;
    for (qsizetype i = 0; i < m_pendingDeletions.size(); ++i) {
        const PendingDeletion &d = m_pendingDeletions.at(i);
        if (d.kind == kind && d.remoteId == id)
            return i;
    }
    return -1;
}

void Store::addPendingDeletion(const PendingDeletion &deletion)
{
    PendingDeletion d = deletion;
    d.remoteId = canonicalId(d.remoteId);
    if (d.scopeId.isNull())
        d.scopeId = QLatin1String("");
    if (d.lastError.isNull())
        d.lastError = QLatin1String("");
    if (d.requestedAt.isValid())
        d.requestedAt = d.requestedAt.toUTC();
    const qsizetype i = indexOfPendingDeletion(d.kind, d.remoteId);
    if (i >= 0) {
        if (m_pendingDeletions.at(i) == d)
            return;
        m_pendingDeletions[i] = d;
    } else {
        m_pendingDeletions.append(d);
        m_pendingDeletionKeys.insert(pendingDeletionKey(d.kind, canonicalId(d.remoteId)));
    }
    m_changedPendingDeletions.insert(pendingDeletionKey(d.kind, d.remoteId));
    m_pendingDeletionsDirty = true;
    Q_EMIT pendingDeletionsChanged();
}

void Store::removePendingDeletion(const QString &kind, const QString &remoteId)
{
    const qsizetype i = indexOfPendingDeletion(kind, remoteId);
    if (i < 0)
        return;
    m_pendingDeletionKeys.remove(pendingDeletionKey(kind, m_pendingDeletions.at(i).remoteId));
    m_changedPendingDeletions.insert(pendingDeletionKey(kind, m_pendingDeletions.at(i).remoteId));
    m_pendingDeletions.removeAt(i);
    m_pendingDeletionsDirty = true;
    Q_EMIT pendingDeletionsChanged();
}

bool Store::hasPendingDeletion(const QString &kind, const QString &remoteId) const
{
    return !m_pendingDeletionKeys.isEmpty()
        && m_pendingDeletionKeys.contains(pendingDeletionKey(kind, canonicalId(remoteId)));
}

QList<PendingDeletion> Store::pendingDeletions(const QString &kind) const
{
    if (kind.isEmpty())
        return m_pendingDeletions;
    QList<PendingDeletion> out;
    for (const PendingDeletion &d : m_pendingDeletions) {
        if (d.kind == kind)
            out.append(d);
    }
    return out;
}

void Store::notePendingDeletionAttempt(const QString &kind, const QString &remoteId, const QString &error)
{
    const qsizetype i = indexOfPendingDeletion(kind, remoteId);
    if (i < 0)
        return;
    PendingDeletion &d = m_pendingDeletions[i];
    m_changedPendingDeletions.insert(pendingDeletionKey(d.kind, d.remoteId));
    ++d.attempts;
    d.lastError = error.isNull() ? QStringLiteral("") : error;
    m_pendingDeletionsDirty = true;
    Q_EMIT pendingDeletionsChanged();
}

std::optional<StoreError> Store::loadPendingDeletions()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT kind, remote_id, scope_id, requested_at, attempts, last_error FROM %1 "
                               "ORDER BY rowid")
                    .arg(quoted(kPendingDeletionsTable))))
        return StoreError{QStringLiteral("%1: %2").arg(QLatin1String(kPendingDeletionsTable), errorText(q.lastError()))};
    m_pendingDeletions.clear();
    m_pendingDeletionKeys.clear();
    m_changedPendingDeletions.clear();
    while (q.next()) {
        PendingDeletion d;
        d.kind = q.value(0).toString();
        d.remoteId = q.value(1).toString();
        d.scopeId = q.value(2).toString();
        codec::fromSql(q.value(3), d.requestedAt);
        d.attempts = q.value(4).toInt();
        d.lastError = q.value(5).toString();
        m_pendingDeletions.append(d);
        m_pendingDeletionKeys.insert(pendingDeletionKey(d.kind, canonicalId(d.remoteId)));
    }
    m_pendingDeletionsDirty = false;
    return std::nullopt;
}

std::optional<StoreError> Store::writePendingDeletions()
{
    // Only the records that changed since the last save are written.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery remove(db);
    QSqlQuery write(db);
    auto failed = [](const QSqlQuery &q) {
        return std::optional<StoreError>(
            StoreError{QStringLiteral("%1: %2").arg(QLatin1String(kPendingDeletionsTable), errorText(q.lastError()))});
    };
    if (!remove.prepare(QStringLiteral("DELETE FROM %1 WHERE kind = ? AND remote_id = ?").arg(quoted(kPendingDeletionsTable))))
        return failed(remove);
    if (!write.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (kind, remote_id, scope_id, requested_at, attempts, "
                                      "last_error) VALUES (?, ?, ?, ?, ?, ?)")
                           .arg(quoted(kPendingDeletionsTable))))
        return failed(write);
    for (const QString &key : std::as_const(m_changedPendingDeletions)) {
        const qsizetype cut = key.indexOf(QChar(0));
        const QString kind = key.left(cut);
        const QString id = key.mid(cut + 1);
        const qsizetype i = m_pendingDeletionKeys.contains(key) ? indexOfPendingDeletion(kind, id) : -1;
        if (i < 0) {
            remove.bindValue(0, codec::toSql(kind));
            remove.bindValue(1, codec::toSql(id));
            if (!remove.exec())
                return failed(remove);
            continue;
        }
        const PendingDeletion &d = m_pendingDeletions.at(i);
        write.bindValue(0, codec::toSql(d.kind));
        write.bindValue(1, codec::toSql(d.remoteId));
        write.bindValue(2, codec::toSql(d.scopeId));
        write.bindValue(3, codec::toSql(d.requestedAt));
        write.bindValue(4, d.attempts);
        write.bindValue(5, codec::toSql(d.lastError));
        if (!write.exec())
            return failed(write);
    }
    return std::nullopt;
}

// PersistentModel

void Store::forget(PersistentModel *object)
{
    const bool wasLive = !object->m_deleted;
    const StoreEntity *entity = object->m_storedEntity;
    if (Table *t = entity ? table(*entity) : nullptr) {
        t->objects.removeOne(object);
        t->byId.remove(object->m_pk);
        removeFromIndexes(t, object);
    }
    // A destroyed parent leaves no bucket of children behind.
    for (auto &t : m_tables) {
        const auto bucket = t->childrenOf.constFind(object);
        if (bucket == t->childrenOf.constEnd())
            continue;
        for (const Table::Child &c : *bucket)
            t->entryOf.remove(c.object);
        t->childrenOf.erase(bucket);
    }
    m_queue.removeOne(object);
    m_pendingDeletes.removeOne(object);
    m_insertedBatch.removeOne(object);
    m_removedBatch.removeOne(object);
    if (wasLive && entity)
        Q_EMIT rowsRemoved(entity, {object});
    scheduleContentsChanged();
}

PersistentModel::~PersistentModel()
{
    // Deleted by hand while the store owns it: the store lets go of it. The
    // row stays in the file.
    if (m_store)
        m_store->forget(this);
}

bool PersistentModel::hasChanges() const
{
    if (!m_store)
        return false;
    return m_deleted || !m_inDatabase || m_dirty != 0;
}

void PersistentModel::markDirty(int column)
{
    m_dirty |= quint64(1) << column;
    if (m_store && !m_deleted) {
        m_store->enqueue(this);
        m_store->columnChanged(this, column);
    }
}

QVariant PersistentModel::parentColumnValue(const PersistentModel *parent)
{
    return parent && parent->store() ? QVariant(parent->persistentId()) : QVariant(QMetaType::fromType<qlonglong>());
}

void PersistentModel::followIntoStore(PersistentModel *related)
{
    if (!related)
        return;
    if (related->m_store && !m_store && !m_deleted)
        related->m_store->insert(this);
    else if (m_store && !related->m_store && !related->m_deleted)
        m_store->insert(related);
}

} // namespace store
