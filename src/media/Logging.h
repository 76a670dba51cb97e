#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace media {

KORVANA_LOGGING_CATEGORY(lcMedia, "korvana.media")

} // namespace media
