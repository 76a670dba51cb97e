#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace shootdays {

KORVANA_LOGGING_CATEGORY(lcShootDays, "korvana.shootdays")

} // namespace shootdays
