/*
 * Adds both headers' inline constants, so both() returns 2 + 1 = 3.
 */
#include "high/High.h"
#include "low/Low.h"

int both() { return high() + low(); }
