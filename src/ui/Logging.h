#pragma once

// The logging category of this library (see foundation/Logging.h).

#include "foundation/Logging.h"

namespace ui {

KORVANA_LOGGING_CATEGORY(lcUi, "korvana.ui")

} // namespace ui
