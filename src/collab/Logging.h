#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace collab {

KORVANA_LOGGING_CATEGORY(lcCollab, "korvana.collab")

} // namespace collab
