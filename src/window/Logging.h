#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace window {

KORVANA_LOGGING_CATEGORY(lcWindow, "korvana.window")

} // namespace window
