/*
 * Keeps a set of the project's pending shots and turns project and store signals into a running
 * total. The constructor connects, then scans once; after that the row handlers adjust the set and
 * end in notify(), which compares a fresh count() with the total last announced. The project's own
 * flag is not cached but read on each count.
 */
#include "cloudsync/PendingChangeCount.h"

#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

using namespace model;
using namespace store;

namespace cloudsync {

PendingChangeCount::PendingChangeCount(Project *project, QObject *parent)
    : QObject(parent), m_project(project)
{
    if (!project)
        return;
    connect(project, &Project::needsSyncChanged, this, &PendingChangeCount::notify);
    if (Store *s = project->store()) {
        connect(s, &Store::rowsInserted, this, &PendingChangeCount::onRowsInserted);
        connect(s, &Store::rowsRemoved, this, &PendingChangeCount::onRowsRemoved);
        connect(s, &Store::rowChanged, this, &PendingChangeCount::onRowChanged);
    }
    // The QPointer is already null when destroyed is emitted, so count() gives 0 here.
    connect(project, &QObject::destroyed, this, [this] {
        m_pendingShots.clear();
        notify();
    });
    recount();
}

Project *PendingChangeCount::project() const
{
    return m_project;
}

int PendingChangeCount::count() const
{
    if (!m_project)
        return 0;
    return (m_project->needsSync() ? 1 : 0) + int(m_pendingShots.size());
}

int PendingChangeCount::countOf(const Project *project)
{
    if (!project)
        return 0;
    int n = project->needsSync() ? 1 : 0;
    for (const Shot *shot : project->liveShots())
        if (shot->hasUnsyncedChanges())
            ++n;
    return n;
}

void PendingChangeCount::recount()
{
    m_pendingShots.clear();
    if (m_project)
        for (const Shot *shot : m_project->shots())
            if (shot->isLive() && shot->hasUnsyncedChanges())
                m_pendingShots.insert(shot);
    // Set without a signal: the scan runs from the constructor, before anyone can connect.
    m_count = count();
}

void PendingChangeCount::update(const Shot *shot)
{
    // A shot moved to another project fails this test and leaves the set; repeated calls change
    // nothing.
    if (shot->isLive() && shot->project() == m_project && shot->hasUnsyncedChanges())
        m_pendingShots.insert(shot);
    else
        m_pendingShots.remove(shot);
}

void PendingChangeCount::onRowsInserted(const StoreEntity *entity, const QList<PersistentModel *> &objects)
{
    if (entity != &Shot::staticEntity())
        return;
    for (const PersistentModel *o : objects)
        update(static_cast<const Shot *>(o));
    notify();
}

void PendingChangeCount::onRowsRemoved(const StoreEntity *entity, const QList<PersistentModel *> &objects)
{
    if (entity != &Shot::staticEntity())
        return;
    // Addresses only: a removed shot may be being destroyed.
    for (const PersistentModel *o : objects)
        m_pendingShots.remove(o);
    notify();
}

void PendingChangeCount::onRowChanged(PersistentModel *object, int column)
{
    if (column != Shot::NeedsSyncColumn && column != Shot::PendingStatusTokenColumn && column != Shot::ProjectColumn)
        return;
    // Column numbers may coincide between entities, so the cast below relies on this check.
    if (&object->entity() != &Shot::staticEntity())
        return;
    update(static_cast<const Shot *>(object));
    notify();
}

void PendingChangeCount::notify()
{
    const int n = count();
    // With the project flag set and two pending shots n is 3; inserting a shot without changes
    // keeps it 3, and nothing is emitted.
    if (n == m_count)
        return;
    // Stored before emitting, so a slot that causes another change is compared with the new total.
    m_count = n;
    Q_EMIT countChanged(n);
}

} // namespace cloudsync

#include "moc_PendingChangeCount.cpp"
