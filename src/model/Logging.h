#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace model {

KORVANA_LOGGING_CATEGORY(lcModel, "korvana.model")

} // namespace model
