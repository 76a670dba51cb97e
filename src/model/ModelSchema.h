#pragma once

// The schema of the local store: version "1.0.0" with the eight persistent
// models, parents before children.

#include "store/Store.h"
#include "store/StoreSchema.h"

const StoreSchema &modelSchema();

// Opens `store` at `path` with modelSchema().
[[nodiscard]] std::optional<StoreError> openModelStore(Store &store, const QString &path);
