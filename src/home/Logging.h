#pragma once

// The logging category of this library and its widgets (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace home {

KORVANA_LOGGING_CATEGORY(lcHome, "korvana.home")

} // namespace home
