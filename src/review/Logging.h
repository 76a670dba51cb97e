#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace review {

KORVANA_LOGGING_CATEGORY(lcReview, "korvana.review")

} // namespace review
