#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace geo {

KORVANA_LOGGING_CATEGORY(lcGeo, "korvana.geo")

} // namespace geo
