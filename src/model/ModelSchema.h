#pragma once

// The schema of the local store: version "1.7.0" with the nine persistent
// models, parents before children, and the upgrade steps from every earlier
// version (1.0.0 files upgrade in place when they open).

#include "store/Store.h"
#include "store/StoreCodec.h"
#include "store/StoreSchema.h"

#include <QUuid>

namespace model {

const store::StoreSchema &modelSchema();

// Opens `store` at `path` with modelSchema().
[[nodiscard]] std::optional<store::StoreError> openModelStore(store::Store &store, const QString &path);

// The live objects of a model whose remote identity (its key column:
// remoteID, or id) is `id`, from the store's index. Usually one; two shots
// may share a remote id.
template <class T>
QList<T *> withRemoteId(const store::Store &store, const QUuid &id)
{
    return store.objectsWithKey<T>(store::codec::uuidText(id));
}

} // namespace model
