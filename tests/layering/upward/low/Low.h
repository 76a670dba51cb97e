/*
 * Derives its value from high(): 2 - 1 gives 1.
 */
#pragma once

#include "high/High.h"

inline int low() { return high() - 1; }
