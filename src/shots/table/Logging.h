/*
 * Names the logging category under which the shot table's messages are filed.
 */
#pragma once

#include "foundation/Logging.h"

namespace shots::table {
KORVANA_LOGGING_CATEGORY(lcTable, "korvana.shots.table")
}
