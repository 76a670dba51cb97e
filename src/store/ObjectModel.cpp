/*
 * Mirrors one entity of a store as table rows. setStore() connects the store's row signals and
 * rebuild() fills m_rows; after that the three slots apply inserted, removed and changed objects
 * one by one. m_seq numbers the live objects as they arrive, shown or not, and before() breaks
 * ties with that number, so a row that leaves the filter and returns gets its old place among
 * equals. insertPosition() and rowOf() search by bisection, so m_rows must stay sorted by
 * before(). Each change of m_rows is wrapped in the matching Qt begin and end calls.
 */
#include "store/ObjectModel.h"

#include "store/PersistentModel.h"
#include "store/Store.h"

#include <QSet>

#include <algorithm>

namespace store {

ObjectModel::ObjectModel(const StoreEntity &entity, QObject *parent)
    : QAbstractTableModel(parent), m_entity(entity)
{
}

ObjectModel::~ObjectModel() = default;

Store *ObjectModel::store() const
{
    return m_store;
}

// The old connections go first, so setting the same store twice doesn't deliver its signals twice.
// Passing null leaves an empty model.
void ObjectModel::setStore(Store *store)
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_store = store;
    if (store) {
        m_connections << connect(store, &Store::rowsInserted, this, &ObjectModel::onRowsInserted);
        m_connections << connect(store, &Store::rowsRemoved, this, &ObjectModel::onRowsRemoved);
        m_connections << connect(store, &Store::rowChanged, this, &ObjectModel::onRowChanged);
        // The rows hold raw pointers to objects the store owns, so they are dropped when the store
        // goes.
        m_connections << connect(store, &QObject::destroyed, this, [this] { setStore(nullptr); });
    }
    rebuild();
}

void ObjectModel::setFilter(Filter filter, QList<int> columns)
{
    m_filter = std::move(filter);
    m_filterColumns = std::move(columns);
    rebuild();
}

// Only the order changes, so the shown rows stay and resort() keeps selections and other
// persistent indexes. With a null function the rows return to sequence order.
void ObjectModel::setLessThan(LessThan lessThan, QList<int> columns)
{
    m_lessThan = std::move(lessThan);
    m_sortColumns = std::move(columns);
    resort();
}

// Asks the comparison both ways; when neither object comes first, the lower sequence number wins.
// Distinct rows therefore never tie, which rowOf() needs to find one exact row.
bool ObjectModel::before(const Row &a, const Row &b) const
{
    if (m_lessThan) {
        if (m_lessThan(a.object, b.object))
            return true;
        if (m_lessThan(b.object, a.object))
            return false;
    }
    return a.seq < b.seq;
}

bool ObjectModel::passes(const PersistentModel *object) const
{
    return object->isLive() && (!m_filter || m_filter(object));
}

// The index after the last row that doesn't sort behind the new one. With sort keys 10, 20, 20, 30
// and a new, later numbered 20, the result is 3.
int ObjectModel::insertPosition(const Row &row) const
{
    const auto at = std::upper_bound(m_rows.cbegin(), m_rows.cend(), row,
                                     [this](const Row &a, const Row &b) { return before(a, b); });
    return int(at - m_rows.cbegin());
}

void ObjectModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    m_seq.clear();
    if (m_store) {
        for (PersistentModel *o : m_store->objects(m_entity)) {
            if (!o->isLive())
                continue;
            // Numbered before the filter is asked: refilter() and onRowChanged() look the number
            // up when a hidden object becomes a row.
            const quint64 seq = m_nextSeq++;
            m_seq.insert(o, seq);
            if (passes(o))
                m_rows.append({o, seq});
        }
        // Without a comparison the rows were appended with rising numbers and are already in
        // order.
        if (m_lessThan)
            std::stable_sort(m_rows.begin(), m_rows.end(),
                             [this](const Row &a, const Row &b) { return before(a, b); });
    }
    endResetModel();
}

void ObjectModel::refilter()
{
    if (!m_store)
        return;
    // Backwards, so a removal doesn't shift the rows still to be tested.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i)
        if (!passes(m_rows.at(i).object))
            removeAt(i);
    QSet<const PersistentModel *> shown;
    shown.reserve(m_rows.size());
    for (const Row &r : std::as_const(m_rows))
        shown.insert(r.object);
    for (PersistentModel *o : m_store->objects(m_entity)) {
        if (!o->isLive() || shown.contains(o) || !passes(o))
            continue;
        insertRow({o, m_seq.value(o)});
    }
}

void ObjectModel::resort()
{
    // Sorts a copy, because the current rows must stay readable until the layout change is
    // announced and the persistent indexes are noted.
    QList<Row> sorted = m_rows;
    std::stable_sort(sorted.begin(), sorted.end(), [this](const Row &a, const Row &b) { return before(a, b); });
    bool same = true;
    for (qsizetype i = 0; i < sorted.size() && same; ++i)
        same = sorted.at(i).object == m_rows.at(i).object;
    if (same)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // From here on this list hides the method before(), so no comparison can follow in this
    // function.
    const QModelIndexList before = persistentIndexList();
    // Remembers which object each persistent index points at; its row number means nothing once
    // the rows are replaced.
    QList<PersistentModel *> owners;
    for (const QModelIndex &i : before)
        owners << m_rows.at(i.row()).object;
    m_rows = sorted;
    QHash<const PersistentModel *, int> rowByObject;
    rowByObject.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        rowByObject.insert(m_rows.at(i).object, int(i));
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after << index(rowByObject.value(owners.at(i), -1), before.at(i).column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

PersistentModel *ObjectModel::objectAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).object : nullptr;
}

int ObjectModel::rowOf(const PersistentModel *object) const
{
    // The rows are kept sorted by (order, sequence number): a binary search
    // with the object's current key finds it unless a change of a column the
    // order reads has not been applied yet (or the object is being
    // destroyed); then a plain scan does.
    const auto seq = m_seq.constFind(object);
    if (seq != m_seq.cend() && (!m_lessThan || object->isLive())) {
        const Row key{const_cast<PersistentModel *>(object), seq.value()};
        const auto at = std::lower_bound(m_rows.cbegin(), m_rows.cend(), key,
                                         [this](const Row &a, const Row &b) { return before(a, b); });
        // The search gives the first row not before the key. When the object's sort value has just
        // changed, that can be another row, so the identity is checked before the result is
        // trusted.
        if (at != m_rows.cend() && at->object == object)
            return int(at - m_rows.cbegin());
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).object == object)
            return int(i);
    return -1;
}

QList<PersistentModel *> ObjectModel::objects() const
{
    QList<PersistentModel *> out;
    out.reserve(m_rows.size());
    for (const Row &r : m_rows)
        out.append(r.object);
    return out;
}

int ObjectModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ObjectModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ObjectModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes, those of another model and rows out of range, so objectData() gets
    // an existing row's object.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    return objectData(m_rows.at(index.row()).object, index.column(), role);
}

QVariant ObjectModel::objectData(PersistentModel *object, int column, int role) const
{
    Q_UNUSED(object)
    Q_UNUSED(column)
    Q_UNUSED(role)
    return QVariant();
}

void ObjectModel::insertRow(const Row &row)
{
    const int at = insertPosition(row);
    beginInsertRows(QModelIndex(), at, at);
    m_rows.insert(at, row);
    endInsertRows();
}

void ObjectModel::removeAt(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

// Moves one row whose sort value changed. Comparing it with its two neighbours is enough because
// the other rows are still in order among themselves.
void ObjectModel::reposition(int row)
{
    const Row r = m_rows.at(row);
    const bool early = row > 0 && before(r, m_rows.at(row - 1));
    const bool late = row + 1 < m_rows.size() && before(m_rows.at(row + 1), r);
    if (!early && !late)
        return;
    // Taken out for the search, since a row with a stale place would break the bisection, then put
    // back because Qt must see the old order until beginMoveRows().
    m_rows.removeAt(row);
    const int to = insertPosition(r);
    m_rows.insert(row, r);
    // Qt's destination is a row index of the list before the move.
    const int destination = to > row ? to + 1 : to;
    // Moving A behind C in A B C D gives to = 2, counted without A, and destination 3, counted
    // with it. Moving D to the front gives 0 for both.
    beginMoveRows(QModelIndex(), row, row, QModelIndex(), destination);
    m_rows.move(row, to);
    endMoveRows();
}

void ObjectModel::onRowsInserted(const StoreEntity *entity, const QList<PersistentModel *> &objects)
{
    if (entity != &m_entity)
        return;
    QList<Row> fresh;
    for (PersistentModel *o : objects) {
        const quint64 seq = m_nextSeq++;
        // Hidden objects get a number too, so they can become rows later.
        m_seq.insert(o, seq);
        if (passes(o))
            fresh.append({o, seq});
    }
    if (fresh.isEmpty())
        return;
    if (!m_lessThan) {
        // Newest last: the lot goes to the end in one insertion.
        const int first = int(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + int(fresh.size()) - 1);
        m_rows.append(fresh);
        endInsertRows();
        return;
    }
    for (const Row &r : std::as_const(fresh))
        insertRow(r);
}

void ObjectModel::onRowsRemoved(const StoreEntity *entity, const QList<PersistentModel *> &objects)
{
    if (entity != &m_entity)
        return;
    // Only addresses are compared: a removed object may be being destroyed.
    QSet<const PersistentModel *> gone;
    gone.reserve(objects.size());
    for (const PersistentModel *o : objects) {
        m_seq.remove(o);
        gone.insert(o);
    }
    for (int i = int(m_rows.size()) - 1; i >= 0; --i)
        if (gone.contains(m_rows.at(i).object))
            removeAt(i);
}

// Filter first, then order, then the cells. With filter columns {2} and sort columns {4}, a change
// of column 5 only emits dataChanged(), while one of column 2 may insert or remove the row.
void ObjectModel::onRowChanged(PersistentModel *object, int column)
{
    if (&object->entity() != &m_entity)
        return;
    const bool filterReads = m_filter && (m_filterColumns.isEmpty() || m_filterColumns.contains(column));
    const bool sortReads = m_lessThan && (m_sortColumns.isEmpty() || m_sortColumns.contains(column));
    int row = rowOf(object);
    if (filterReads) {
        const bool pass = passes(object);
        if (row < 0 && pass) {
            insertRow({object, m_seq.value(object)});
            return;
        }
        if (row >= 0 && !pass) {
            removeAt(row);
            return;
        }
    }
    if (row < 0)
        return;
    if (sortReads) {
        reposition(row);
        // The move may have changed the row number that dataChanged() reports.
        row = rowOf(object);
    }
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

} // namespace store

#include "moc_ObjectModel.cpp"
