#pragma once

// Description of the persistent models a Store holds: one entity per model
// class, each a table with a fixed list of columns. A model has at most one
// owning parent (the to-one side of a cascading to-many relationship); the
// parent's foreign key is one of its columns.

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
};

struct StoreSchema
{
    QString version;
    // Parents come before their children.
    QList<const StoreEntity *> entities;
};

} // namespace store
