#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace app {

KORVANA_LOGGING_CATEGORY(lcApp, "korvana.app")

} // namespace app
