#pragma once

// Every row in which the backend answers, one header per family, and the
// decoding of whole answers (RowDecoding.h).

#include "model/ProjectRows.h"
#include "model/RowDecoding.h"
#include "model/ShotRows.h"
#include "model/TeamRows.h"
