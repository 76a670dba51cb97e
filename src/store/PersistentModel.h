#pragma once

// Base of every persistent model of the local store. A model object lives
// detached until it is inserted into a Store; from then on the store keeps
// exactly one object per record (identity map) and owns it.
//
// Each stored property is a plain member with a column index. A setter that
// receives a value equal to the current one does nothing; otherwise it stores
// the value, sets the column's bit in the dirty mask and emits the property's
// change signal. Store::save() writes only the dirty columns of changed objects.

#include <QObject>
#include <QVariant>
#include <functional>

class QSqlQuery;

namespace store {

class Store;
struct StoreEntity;

class PersistentModel : public QObject
{
    Q_OBJECT
public:
    ~PersistentModel() override;

    // The store holding the object; null while detached and after its
    // deletion has been saved.
    Store *store() const { return m_store; }
    // Persistent identity within its entity; 0 before the object is inserted.
    qint64 persistentId() const { return m_pk; }
    // Marked deleted (whether or not the deletion was saved yet).
    bool isDeleted() const { return m_deleted; }
    // Inserted and not marked deleted.
    bool isLive() const { return m_store && !m_deleted; }
    // Has changes that the store has not written yet (a new object, a changed
    // column or a pending deletion).
    bool hasChanges() const;

    virtual const StoreEntity &entity() const = 0;

protected:
    explicit PersistentModel(QObject *parent = nullptr) : QObject(parent) {}

    template <typename T, typename U>
    bool assign(T &member, U &&value, int column)
    {
        if (member == value)
            return false;
        member = std::forward<U>(value);
        markDirty(column);
        return true;
    }
    // The setter of a stored property: assign(), then the property's change
    // signal when the value changed.
    template <typename Self, typename T, typename U>
    void assignAndNotify(T &member, U &&value, int column, void (Self::*changed)())
    {
        if (assign(member, std::forward<U>(value), column))
            (static_cast<Self *>(this)->*changed)();
    }
    void markDirty(int column);
    // Linking two objects of which only one is in a store inserts the other.
    void followIntoStore(PersistentModel *related);

    // The setter of a child's parent (link: the child's pointer to it):
    // leaves the old parent's child list, joins the new one's (attach and
    // detach are the parent's list operations), marks the parent column and
    // follows the parent into its store. False when parent is the current one.
    template <typename Parent, typename Child>
    bool relinkParent(Parent *&link, Parent *parent, int column, void (Parent::*attach)(Child *),
                      void (Parent::*detach)(Child *))
    {
        if (link == parent)
            return false;
        Child *self = static_cast<Child *>(this);
        if (link)
            (link->*detach)(self);
        link = parent;
        if (parent)
            (parent->*attach)(self);
        markDirty(column);
        followIntoStore(parent);
        return true;
    }
    // The stored value of a parent column: the parent's persistent id once
    // it is in a store, else NULL.
    static QVariant parentColumnValue(const PersistentModel *parent);

    // Storage hooks used by the Store.
    virtual QVariant columnValue(int column) const = 0;
    // Reads the stored columns; query column 0 is the persistent id, stored
    // column c is query column c + 1. The parent column is left to the store.
    virtual void loadColumns(const QSqlQuery &query) = 0;
    virtual PersistentModel *parentObject() const { return nullptr; }
    // Links a freshly loaded object to its parent, without notifying.
    virtual void attachLoadedParent(PersistentModel *parent) { Q_UNUSED(parent) }
    // Removes the object from its parent's list (and forgets the parent)
    // after its deletion was saved.
    virtual void detachFromParent() {}
    virtual void forEachChild(const std::function<void(PersistentModel *)> &fn) const { Q_UNUSED(fn) }

private:
    friend class Store;
    friend class StagedRows;
    Store *m_store = nullptr;
    const StoreEntity *m_storedEntity = nullptr; // entity() for use in the destructor
    qint64 m_pk = 0;
    quint64 m_dirty = 0;
    bool m_deleted = false;
    bool m_inDatabase = false; // a row exists for it in the file
    bool m_queued = false;     // listed in the store's pending writes
    Store *m_stagedIn = nullptr; // the store holding a staged row of it (Store::stage)
};

} // namespace store
