#pragma once

// The schema of the local store: version "1.0.0" with the eight persistent
// models, parents before children.

#include "store/Store.h"
#include "store/StoreSchema.h"

namespace model {

const store::StoreSchema &modelSchema();

// Opens `store` at `path` with modelSchema().
[[nodiscard]] std::optional<store::StoreError> openModelStore(store::Store &store, const QString &path);

} // namespace model
