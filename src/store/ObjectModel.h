#pragma once

// The base of every list and table over one entity of a store (the native
// shot table, the card board, ...): one row per live object that passes the
// filter, in the order of the sort (else in insertion order). It follows the
// store's row signals, so a change costs one insertion, removal, move or
// dataChanged() of the rows it touches; only setStore(), setFilter() and
// setLessThan() rebuild.
//
//   class ShotRowsModel : public store::ObjectModel
//   {
//   public:
//       ShotRowsModel(const model::Project *project, QObject *parent = nullptr)
//           : ObjectModel(model::Shot::staticEntity(), parent)
//       {
//           setFilter([project](const store::PersistentModel *o) {
//               return static_cast<const model::Shot *>(o)->project() == project;
//           }, {model::Shot::ProjectColumn});
//           setLessThan([](const store::PersistentModel *a, const store::PersistentModel *b) {
//               return static_cast<const model::Shot *>(a)->order() < static_cast<const model::Shot *>(b)->order();
//           }, {model::Shot::OrderColumn});
//       }
//       int columnCount(const QModelIndex & = {}) const override { return 2; }
//   protected:
//       QVariant objectData(store::PersistentModel *o, int column, int role) const override;
//   };
//
// The filter and the sort may only read the object itself (and objects it
// links to). When they depend on something else (a search text), call
// refilter() or resort() after it changed: both work row by row too.

#include "store/StoreSchema.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <functional>

namespace store {

class PersistentModel;
class Store;

class ObjectModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using Filter = std::function<bool(const PersistentModel *)>;
    using LessThan = std::function<bool(const PersistentModel *, const PersistentModel *)>;

    explicit ObjectModel(const StoreEntity &entity, QObject *parent = nullptr);
    ~ObjectModel() override;

    const StoreEntity &entity() const { return m_entity; }
    Store *store() const;
    // Shows the live objects of `store` (null: none). Rebuilds the rows.
    void setStore(Store *store);

    // Which objects are rows (all when null). `columns` are the stored
    // columns the filter reads: a change of another column only refreshes
    // the row's cells (empty: every change tests the filter again).
    void setFilter(Filter filter, QList<int> columns = {});
    // The row order (a strict weak order; null: insertion order). Equal
    // objects keep their insertion order. `columns` as for the filter.
    void setLessThan(LessThan lessThan, QList<int> columns = {});
    // Tests every object against the filter again, inserting and removing
    // only the rows that differ.
    void refilter();
    // Sorts again (one layout change when the order differs).
    void resort();

    PersistentModel *objectAt(int row) const;
    template <class T>
    T *objectAt(int row) const { return static_cast<T *>(objectAt(row)); }
    // The row of an object, or -1.
    int rowOf(const PersistentModel *object) const;
    QList<PersistentModel *> objects() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // One column unless a subclass says otherwise.
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    // The value of one cell; nothing by default.
    virtual QVariant objectData(PersistentModel *object, int column, int role) const;

private:
    struct Row
    {
        PersistentModel *object;
        quint64 seq;
    };
    bool before(const Row &a, const Row &b) const;
    bool passes(const PersistentModel *object) const;
    int insertPosition(const Row &row) const;
    void rebuild();
    void insertRow(const Row &row);
    void removeAt(int row);
    void reposition(int row);
    void onRowsInserted(const StoreEntity *entity, const QList<PersistentModel *> &objects);
    void onRowsRemoved(const StoreEntity *entity, const QList<PersistentModel *> &objects);
    void onRowChanged(PersistentModel *object, int column);

    const StoreEntity &m_entity;
    QPointer<Store> m_store;
    QList<QMetaObject::Connection> m_connections;
    Filter m_filter;
    QList<int> m_filterColumns;
    LessThan m_lessThan;
    QList<int> m_sortColumns;
    QList<Row> m_rows;                            // always in order (before())
    QHash<const PersistentModel *, quint64> m_seq; // insertion order of the live objects
    quint64 m_nextSeq = 1;
};

} // namespace store
