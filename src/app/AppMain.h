#pragma once

// Entry of the application executable; kept in the library so that tools and
// tests can drive the same start-up.
int korvanaMain(int argc, char **argv);
