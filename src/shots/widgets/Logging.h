#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace shots {

KORVANA_LOGGING_CATEGORY(lcShots, "korvana.shots")

} // namespace shots
