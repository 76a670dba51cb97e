/*
 * Supplies the constant 2 as an inline function, without including anything.
 */
#pragma once

inline int high() { return 2; }
