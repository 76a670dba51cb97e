// The store's objects: one per record (identity map), inserted and removed
// with their relatives, and the indexes kept over them (by key, and each
// parent's children in order).

#include "store/Store.h"

#include "store/Logging.h"
#include "store/StoreTables.h"

#include <algorithm>

namespace store {

using namespace internal;

namespace {

const QList<PersistentModel *> &emptyList()
{
    // Static because objects() hands out a reference, which must outlive the call.
    static const QList<PersistentModel *> empty;
    return empty;
}

} // namespace

Store::Table *Store::table(const StoreEntity &entity) const
{
    // Entities are matched by address, so callers must pass the same StoreEntity instance the
    // table was made with; an equal copy finds nothing.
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
    // The flag keeps an object in the queue once, at the place of its first change, without
    // searching the list.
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
        // Cleared before the emission, so that a change made by a slot schedules a further signal
        // instead of being swallowed.
        m_contentsChangedScheduled = false;
        Q_EMIT contentsChanged();
    }, Qt::QueuedConnection);
}

void Store::addToIndexes(Table *t, PersistentModel *o, const QString *key)
{
    if (t->keyed()) {
        if (key)
            t->fileKey(o, *key);
        else
            t->fileKey(o, o->columnValue(t->entity->keyColumn).toString());
    }
    if (t->ordered()) {
        const PersistentModel *parent = o->parentObject();
        // An object without a parent is left out of the order index; columnChanged() files it once
        // its parent column is set.
        if (!parent)
            return;
        t->fileChild(Table::Child{o->columnValue(t->entity->orderColumn).toDouble(), t->nextSeq++, o, parent});
    }
}

// Works from what was recorded at filing (keyOf, entryOf), not from the object's present columns.
// The entry is therefore found even when the values have moved on, and an object that was never
// filed is simply passed over.
void Store::removeFromIndexes(Table *t, const PersistentModel *o)
{
    if (t->keyed()) {
        const auto k = t->keyOf.constFind(o);
        if (k != t->keyOf.constEnd()) {
            t->unfileKey(*k, const_cast<PersistentModel *>(o));
            t->keyOf.erase(k);
        }
    }
    if (t->ordered()) {
        const auto e = t->entryOf.constFind(o);
        if (e != t->entryOf.constEnd()) {
            // Copied before the erase, which invalidates the iterator; the copy carries the
            // recorded order and sequence number that the binary search below needs to land on the
            // same entry.
            const Table::Child c = *e;
            t->entryOf.erase(e);
            auto bucket = t->childrenOf.find(c.parent);
            if (bucket != t->childrenOf.end()) {
                auto at = std::lower_bound(bucket->begin(), bucket->end(), c, Table::childBefore);
                if (at != bucket->end() && at->object == o)
                    bucket->erase(at);
                if (bucket->isEmpty())
                    t->childrenOf.erase(bucket);
            }
        }
    }
}

// Expects the new value to be stored already, as it reads the columns back from the object.
// Deleted objects have left the indexes, so what is refiled here must belong to a live one.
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
            t->unfileKey(old, object);
            t->fileKey(object, key);
        }
    }
    if (t->ordered() && (column == e.orderColumn || column == e.parentColumn)) {
        const auto e0 = t->entryOf.constFind(object);
        const bool had = e0 != t->entryOf.constEnd();
        // Sequence number and old parent are read now because the entry is erased below. Among
        // equal orders the lower number comes first: a child with number 5 whose order changes to
        // 1 lands between siblings of order 1 numbered 3 and 8.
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
        // With the parent cleared, the object stays out of the order index until it gets another
        // one.
        if (const PersistentModel *parent = object->parentObject()) {
            // A new parent: it joins that parent now; the same parent keeps its place among equals.
            const quint64 s = (had && parent == oldParent) ? seq : t->nextSeq++;
            t->fileChild(Table::Child{object->columnValue(e.orderColumn).toDouble(), s, object, parent});
        }
    }
    // Emitted after refiling, so a slot that asks objectsWithKey() or orderedChildren() already
    // sees the new place.
    Q_EMIT rowChanged(object, column);
}

QList<PersistentModel *> Store::objectsWithKey(const StoreEntity &entity, const QString &key) const
{
    Table *t = table(entity);
    if (!t || !t->keyed())
        return {};
    // The text is looked up as given; no change of case or form is made here.
    return t->filedUnder(key);
}

QList<PersistentModel *> Store::orderedChildren(const PersistentModel *parent, const StoreEntity &childEntity) const
{
    Table *t = table(childEntity);
    if (!t || !t->ordered())
        return {};
    const auto bucket = t->childrenOf.constFind(parent);
    if (bucket == t->childrenOf.constEnd())
        return {};
    // A copy, so the caller may insert, remove or reorder children while walking the result.
    QList<PersistentModel *> out;
    out.reserve(bucket->size());
    for (const Table::Child &c : *bucket)
        out.append(c.object);
    return out;
}

void Store::emitBatch(QList<PersistentModel *> &batch, bool inserted)
{
    // The batch is emptied before any signal goes out: a slot that calls insert() or remove() then
    // starts a batch of its own and cannot alter the list being announced.
    const QList<PersistentModel *> all = std::exchange(batch, {});
    if (all.isEmpty())
        return;
    // Objects of one entity (a listing's new shots): one emission, without
    // sorting them out per entity.
    const StoreEntity *const first = all.first()->m_storedEntity;
    if (std::all_of(all.cbegin(), all.cend(), [first](const PersistentModel *o) { return o->m_storedEntity == first; })) {
        if (inserted)
            Q_EMIT rowsInserted(first, all);
        else
            Q_EMIT rowsRemoved(first, all);
        return;
    }
    // One emission per entity: parents first for insertions, children first
    // for removals.
    QList<const StoreEntity *> order;
    // The order rests on m_tables holding parents' entities before their children's. With tables
    // project, shot, an insertion is told as project, shot and a removal as shot, project.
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

void Store::reserve(const StoreEntity &entity, qsizetype more)
{
    Table *t = m_open && more > 0 ? table(entity) : nullptr;
    if (!t)
        return;
    t->makeRoom(more);
    // Each inserted object is also queued for the next save, so the queue needs the same room.
    m_queue.reserve(m_queue.size() + more);
}

void Store::insert(PersistentModel *object)
{
    insert(QList<PersistentModel *>{object});
}

void Store::insert(const QList<PersistentModel *> &objects)
{
    // Room for a large batch in the indexes at once, not by growing step by
    // step. Counted by runs of one table and parent (a batch is mostly one
    // run: a listing's new shots of one project).
    if (objects.size() >= 64 && m_open) {
        QHash<Table *, qsizetype> counts;
        // The children each parent gains (a parent's list grows once).
        QHash<std::pair<Table *, const PersistentModel *>, qsizetype> children;
        Table *run = nullptr;
        const PersistentModel *runParent = nullptr;
        qsizetype runLength = 0;
        // Closes a run by adding its length to the totals. Three shots of project P, two of Q and
        // one more of P make three runs: the table counts 6, P gains 4 and Q gains 2.
        auto endRun = [&] {
            if (!run || runLength == 0)
                return;
            counts[run] += runLength;
            if (runParent)
                children[{run, runParent}] += runLength;
            runLength = 0;
        };
        Table *last = nullptr;
        const StoreEntity *lastEntity = nullptr;
        for (const PersistentModel *o : objects) {
            // Skips what insertObject() would turn away. Relatives brought in along the way are
            // not counted; the totals only reserve room, so they need not be exact.
            if (!o || o->m_store || o->m_deleted)
                continue;
            const StoreEntity *entity = &o->entity();
            // Neighbours in a batch mostly share an entity, so the last lookup is reused instead
            // of scanning the tables for each object.
            Table *t = entity == lastEntity ? last : table(*entity);
            last = t;
            lastEntity = entity;
            if (!t)
                continue;
            const PersistentModel *parent = t->ordered() ? o->parentObject() : nullptr;
            if (t != run || parent != runParent) {
                endRun();
                run = t;
                runParent = parent;
            }
            ++runLength;
        }
        endRun();
        for (auto it = children.cbegin(); it != children.cend(); ++it) {
            QList<Table::Child> &list = it.key().first->childrenOf[it.key().second];
            list.reserve(list.size() + it.value());
        }
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            it.key()->makeRoom(it.value());
        m_insertedBatch.reserve(m_insertedBatch.size() + objects.size());
    }
    ++m_batchDepth;
    for (PersistentModel *o : objects)
        insertObject(o);
    // Signals wait until the outermost call has finished, when every object of the batch is in the
    // tables and indexes.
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
    // Covers an object listed twice in a batch, or already brought in as a relative of an earlier
    // one: it is added once, without a warning.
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
    // Set before the relatives are visited below. Parent and child refer to each other, and this
    // mark is what stops the recursion from coming back here.
    object->m_store = this;
    object->m_storedEntity = t->entity;
    // A staged object keeps the id its staged row was written with.
    if (object->m_stagedIn && object->m_stagedIn != this)
        object->m_stagedIn->unstage(object);
    const auto staged = object->m_stagedIn ? m_staged.constFind(object) : m_staged.constEnd();
    // The reserved id must be reused, since the staged row is already in the file under it; other
    // objects take the next free number.
    object->m_pk = staged != m_staged.constEnd() ? staged->pk : t->nextId++;
    object->m_inDatabase = false;
    // Detaches it from any QObject parent, which would otherwise delete an object the store now
    // owns.
    object->setParent(nullptr);
    t->objects.append(object);
    t->byId.insert(object->m_pk, object);
    enqueue(object);
    // The key text of a staged object is at hand, unless the key changed since.
    const bool stagedKey = staged != m_staged.constEnd() && t->keyed()
        && !(object->m_dirty & (quint64(1) << t->entity->keyColumn));
    addToIndexes(t, object, stagedKey ? &staged->key : nullptr);
    m_insertedBatch.append(object);

    // Goes both ways through the relations: inserting one child of a detached parent brings in the
    // parent, and through it the other detached children. The parent then follows the child in the
    // batch, which emitBatch() evens out by entity.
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
    // Marked before the cascade, so an object reached a second time is ignored and enters the
    // pending deletions once. It stays in the table's objects and byId; only the indexes drop it
    // here.
    object->m_deleted = true;
    m_pendingDeletes.append(object);
    if (Table *t = table(*object->m_storedEntity))
        removeFromIndexes(t, object);
    m_removedBatch.append(object);
    object->forEachChild([this](PersistentModel *child) { removeObject(child); });
    scheduleContentsChanged();
}

// Clears every list that save() or a signal would read the pointer from, as the object is going
// away. An object with no stored entity has no table entry to drop and is not announced.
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
        // Any table may hold children of this object. Their order entries go too, since each
        // records the parent's address; the children themselves stay in their tables and under
        // their keys.
        const auto bucket = t->childrenOf.constFind(object);
        if (bucket == t->childrenOf.constEnd())
            continue;
        for (const Table::Child &c : *bucket)
            t->entryOf.remove(c.object);
        t->childrenOf.erase(bucket);
    }
    if (object->m_stagedIn == this)
        unstage(object);
    m_queue.removeOne(object);
    m_pendingDeletes.removeOne(object);
    m_insertedBatch.removeOne(object);
    m_removedBatch.removeOne(object);
    // An object already marked deleted was announced by remove(), so only a live one is told of
    // here.
    if (wasLive && entity)
        Q_EMIT rowsRemoved(entity, {object});
    scheduleContentsChanged();
}

} // namespace store
