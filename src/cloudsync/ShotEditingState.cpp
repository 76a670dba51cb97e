/*
 * Two tables keyed by store address back the static calls: one holds the open editor, the other
 * counts live merge guards. Queries read them without adding entries, and the pointers are never
 * dereferenced here.
 */
#include "cloudsync/ShotEditingState.h"

#include <QHash>

namespace cloudsync {

namespace {
struct OpenEditor
{
    QUuid shot;
    QString field;
};
QHash<const store::Store *, OpenEditor> &openEditors()
{
    static QHash<const store::Store *, OpenEditor> editors;
    return editors;
}
QHash<const store::Store *, int> &mergesIntoEdited()
{
    static QHash<const store::Store *, int> merges;
    return merges;
}
} // namespace

ShotEditingState &ShotEditingState::instance()
{
    // Never deleted, so the signal's sender outlives static destruction at exit.
    static auto *state = new ShotEditingState;
    return *state;
}

bool ShotEditingState::isShotBeingEdited(const store::Store *store, const QUuid &remoteId)
{
    const auto it = openEditors().constFind(store);
    return it != openEditors().constEnd() && it->shot == remoteId;
}

std::optional<QUuid> ShotEditingState::editedShot(const store::Store *store)
{
    const auto it = openEditors().constFind(store);
    return it != openEditors().constEnd() ? std::optional<QUuid>(it->shot) : std::nullopt;
}

QString ShotEditingState::editedField(const store::Store *store)
{
    // Without an open editor this is empty too, so emptiness alone doesn't prove one is open.
    return openEditors().value(store).field;
}

void ShotEditingState::beginEditing(const store::Store *store, const QUuid &remoteId, const QString &field)
{
    // Replaces an earlier entry: one endEditing() then closes the store's editing.
    openEditors().insert(store, {remoteId, field});
}

void ShotEditingState::endEditing(const store::Store *store)
{
    // Removed before the signal, so slots already see the shot as not edited.
    if (openEditors().remove(store) > 0)
        Q_EMIT instance().editorClosed(store);
}

ShotEditingState::MergingIntoEdited::MergingIntoEdited(const store::Store *store) : m_store(store)
{
    ++mergesIntoEdited()[store];
}

ShotEditingState::MergingIntoEdited::~MergingIntoEdited()
{
    const auto it = mergesIntoEdited().find(m_store);
    // Guards may nest: of two, the first to go leaves 1, still merging; the second erases the
    // entry.
    if (it != mergesIntoEdited().end() && --it.value() <= 0)
        mergesIntoEdited().erase(it);
}

bool ShotEditingState::isMergingIntoEdited(const store::Store *store)
{
    return mergesIntoEdited().value(store) > 0;
}

} // namespace cloudsync

#include "moc_ShotEditingState.cpp"
