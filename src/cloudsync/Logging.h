#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace cloudsync {

KORVANA_LOGGING_CATEGORY(lcCloudSync, "korvana.cloudsync")

} // namespace cloudsync
