/*
 * Gives the shots workspace code its own logging category.
 */
#pragma once

#include "foundation/Logging.h"

namespace shots::workspace {
KORVANA_LOGGING_CATEGORY(lcWorkspace, "korvana.shots.workspace")
}
