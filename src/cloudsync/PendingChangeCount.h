#pragma once

// How many changes of one project have not reached the backend: the
// project's own flag counts one, plus each live shot of the project with
// needsSync or a status change not yet confirmed (Shot::hasUnsyncedChanges).
//
// The count is kept from the store's row signals: a flag change, an insert
// or a removal costs a set lookup, and no shot carries a connection of its
// own. The project must be in its store when the count is made.
//
//   auto *pending = new cloudsync::PendingChangeCount(project, this);
//   connect(pending, &cloudsync::PendingChangeCount::countChanged, this, &Badge::refresh);

#include <QObject>
#include <QPointer>
#include <QSet>

namespace model { class Project; class Shot; }
namespace store { class PersistentModel; class Store; struct StoreEntity; }

namespace cloudsync {

class PendingChangeCount : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // Null project: always 0.
    explicit PendingChangeCount(model::Project *project, QObject *parent = nullptr);

    model::Project *project() const;
    int count() const;

    // The same number counted from scratch (a scan of the project's shots).
    static int countOf(const model::Project *project);

Q_SIGNALS:
    void countChanged(int count);

private:
    void recount();
    void update(const model::Shot *shot);
    void onRowsInserted(const store::StoreEntity *entity, const QList<store::PersistentModel *> &objects);
    void onRowsRemoved(const store::StoreEntity *entity, const QList<store::PersistentModel *> &objects);
    void onRowChanged(store::PersistentModel *object, int column);
    void notify();

    QPointer<model::Project> m_project;
    QSet<const store::PersistentModel *> m_pendingShots;
    int m_count = 0;
};

} // namespace cloudsync
