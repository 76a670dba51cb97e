/*
 * Declares the logging category that shot board code reports under.
 */
#pragma once

#include "foundation/Logging.h"

namespace shots::board {
KORVANA_LOGGING_CATEGORY(lcBoard, "korvana.shots.board")
}
