#pragma once

// Description of the persistent models a Store holds: one entity per model
// class, each a table with a fixed list of columns. A model has at most one
// owning parent (the to-one side of a cascading to-many relationship); the
// parent's foreign key is one of its columns.
//
// Two columns may be named for the store's indexes: the key column (the
// object's identity on the backend, e.g. "remoteID"), looked up with
// Store::objectsWithKey(), and the order column (e.g. "order"), by which
// Store::orderedChildren() keeps a parent's children sorted.

#include <QList>
#include <QString>

namespace store {

class PersistentModel;

struct StoreColumn
{
    const char *name;    // column (and property) name
    const char *sqlType; // "TEXT", "INTEGER", "REAL"
};

struct StoreEntity
{
    const char *name;  // model name, e.g. "Shot"
    const char *table; // table name, e.g. "shots"
    QList<StoreColumn> columns;
    // Column that holds the owning parent's persistent id, or -1.
    int parentColumn = -1;
    // Entity of the parent (when parentColumn >= 0).
    const StoreEntity *parentEntity = nullptr;
    // Makes an empty object to be filled from a stored row.
    PersistentModel *(*createForLoad)() = nullptr;
    // Column indexed by value (text form of the stored value), or -1.
    int keyColumn = -1;
    // Numeric column that orders the children of one parent, or -1.
    int orderColumn = -1;
};

struct StoreSchema
{
    QString version;
    // Parents come before their children.
    QList<const StoreEntity *> entities;
};

} // namespace store
