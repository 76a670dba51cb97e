#pragma once

// The schema of the local store: version "1.0.0" with the eight persistent
// models, parents before children.

#include "platform/store/Store.h"
#include "platform/store/StoreSchema.h"

const StoreSchema &modelSchema();

// Opens `store` at `path` with modelSchema().
[[nodiscard]] std::optional<StoreError> openModelStore(Store &store, const QString &path);
