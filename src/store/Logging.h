#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace store {

KORVANA_LOGGING_CATEGORY(lcStore, "korvana.store")

} // namespace store
