#include "store/Store.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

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

} // namespace

struct Store::Table
{
    const StoreEntity *entity = nullptr;
    Table *parent = nullptr;
    QList<PersistentModel *> objects;
    QHash<qint64, PersistentModel *> byId;
    qint64 nextId = 1;
    std::unique_ptr<QSqlQuery> insertQuery;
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
    m_pendingDeletes.clear();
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
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (!db.open()) {
            error = errorText(db.lastError());
        } else if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) {
            error = errorText(q.lastError());
        } else if (const QString mode = q.value(0).toString().toLower(); !inMemory && mode != QLatin1String("wal")) {
            error = QStringLiteral("write-ahead journal unavailable (%1)").arg(mode);
        } else if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
            error = errorText(q.lastError());
        }
    }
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

    if (auto err = createSchema())
        return fail(err->message);
    m_open = true;
    if (auto err = loadAll())
        return fail(err->message);
    return std::nullopt;
}

std::optional<StoreError> Store::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS store_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)")))
        return StoreError{errorText(q.lastError())};
    if (!q.exec(QStringLiteral("SELECT value FROM store_meta WHERE key = 'schema_version'")))
        return StoreError{errorText(q.lastError())};
    if (q.next()) {
        const QString found = q.value(0).toString();
        if (found != m_schema.version)
            return StoreError{QStringLiteral("store schema version %1 differs from %2").arg(found, m_schema.version)};
    }
    q.finish();

    if (!db.transaction())
        return StoreError{errorText(db.lastError())};
    auto rollback = [&db](const QSqlError &e) {
        db.rollback();
        return std::optional<StoreError>(StoreError{errorText(e)});
    };
    for (const auto &t : m_tables) {
        QStringList cols{QStringLiteral("pk INTEGER PRIMARY KEY")};
        for (const StoreColumn &c : t->entity->columns)
            cols << quoted(c.name) + QLatin1Char(' ') + QLatin1String(c.sqlType);
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                        .arg(quoted(t->entity->table), cols.join(QStringLiteral(", ")))))
            return rollback(q.lastError());
    }
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO store_meta (key, value) VALUES ('schema_version', ?)"));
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

void Store::insert(PersistentModel *object)
{
    if (!object || object->m_store == this)
        return;
    if (object->m_store || object->m_deleted) {
        qWarning("Store.insert error: object belongs to another store or was deleted");
        return;
    }
    Table *t = m_open ? table(object->entity()) : nullptr;
    if (!t) {
        qWarning("Store.insert error: store is not open or does not hold %s", object->entity().name);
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

    if (PersistentModel *parent = object->parentObject(); parent && !parent->m_store)
        insert(parent);
    object->forEachChild([this](PersistentModel *child) {
        if (!child->m_store)
            insert(child);
    });
    scheduleContentsChanged();
}

void Store::remove(PersistentModel *object)
{
    if (!object || object->m_store != this || object->m_deleted)
        return;
    object->m_deleted = true;
    m_pendingDeletes.append(object);
    object->forEachChild([this](PersistentModel *child) { remove(child); });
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
            if (!t->insertQuery) {
                QStringList names{QStringLiteral("pk")};
                QStringList marks{QStringLiteral("?")};
                for (const StoreColumn &c : e.columns) {
                    names << quoted(c.name);
                    marks << QStringLiteral("?");
                }
                t->insertQuery = std::make_unique<QSqlQuery>(db);
                if (!t->insertQuery->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                 .arg(quoted(e.table), names.join(QLatin1Char(',')),
                                                      marks.join(QLatin1Char(','))))) {
                    const QSqlError err = t->insertQuery->lastError();
                    t->insertQuery.reset();
                    return failWith(e, err);
                }
            }
            QSqlQuery &q = *t->insertQuery;
            q.bindValue(0, o->m_pk);
            for (int c = 0; c < n; ++c)
                q.bindValue(c + 1, o->columnValue(c));
            if (!q.exec())
                return failWith(e, q.lastError());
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

    if (!db.commit()) {
        const QSqlError err = db.lastError();
        db.rollback();
        return StoreError{errorText(err)};
    }

    // Written: the pending state becomes the saved state.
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

// PersistentModel

void Store::forget(PersistentModel *object)
{
    if (Table *t = object->m_storedEntity ? table(*object->m_storedEntity) : nullptr) {
        t->objects.removeOne(object);
        t->byId.remove(object->m_pk);
    }
    m_queue.removeOne(object);
    m_pendingDeletes.removeOne(object);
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
    if (m_store && !m_deleted)
        m_store->enqueue(this);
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
