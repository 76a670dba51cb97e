#include "store/PersistentModel.h"

#include "store/Store.h"

namespace store {

PersistentModel::~PersistentModel()
{
    // Deleted by hand while the store owns it: the store lets go of it. The
    // row stays in the file.
    if (m_store)
        m_store->forget(this);
    else if (m_stagedIn)
        m_stagedIn->unstage(this);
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
    if (m_store && !m_deleted) {
        m_store->enqueue(this);
        m_store->columnChanged(this, column);
    }
}

QVariant PersistentModel::parentColumnValue(const PersistentModel *parent)
{
    return parent && parent->store() ? QVariant(parent->persistentId()) : QVariant(QMetaType::fromType<qlonglong>());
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

#include "moc_PersistentModel.cpp"
