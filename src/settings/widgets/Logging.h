#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace settings {

KORVANA_LOGGING_CATEGORY(lcSettings, "korvana.settings")

} // namespace settings
