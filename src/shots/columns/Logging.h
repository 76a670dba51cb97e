/*
 * Sets up the logging category lcColumns, named korvana.shots.columns, for this namespace.
 */
#pragma once

#include "foundation/Logging.h"

namespace shots::columns {
KORVANA_LOGGING_CATEGORY(lcColumns, "korvana.shots.columns")
}
