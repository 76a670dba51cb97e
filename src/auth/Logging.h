#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace auth {

KORVANA_LOGGING_CATEGORY(lcAuth, "korvana.auth")

} // namespace auth
