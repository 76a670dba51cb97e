#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace backend::client {

KORVANA_LOGGING_CATEGORY(lcClient, "korvana.backend.client")

} // namespace backend::client
