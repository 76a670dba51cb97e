#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace backend {

KORVANA_LOGGING_CATEGORY(lcBackend, "korvana.backend")

} // namespace backend
