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
//
// The schema carries its version and the steps that bring a file of an older
// version up to it. A file of an older version is upgraded in place when it
// opens: every step from the file's version on, then the tables the schema
// adds, then the new version, in one transaction (all or nothing, every row
// kept). A file of a newer version is refused and left as it is.

#include <QList>
#include <QString>
#include <QStringList>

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

// One step of the file upgrade: from the file version `from` to `to`. Its
// statements run in order inside the upgrade's transaction. Tables that a
// version adds need no statement (the store creates missing tables); new
// columns of existing tables do ("ALTER TABLE ... ADD COLUMN ...").
struct StoreUpgradeStep
{
    QString from;
    QString to;
    QStringList statements;
};

struct StoreSchema
{
    QString version;
    // Parents come before their children.
    QList<const StoreEntity *> entities;
    // One step per earlier version, oldest first.
    QList<StoreUpgradeStep> upgrades{};
};

// Orders dotted version texts by their numeric parts ("1.10.0" > "1.9.2");
// missing parts count as 0. Negative, zero or positive like strcmp.
int compareStoreVersions(const QString &a, const QString &b);

} // namespace store
