#pragma once

namespace app {

// Entry of the application executable; kept in the library so that tools and
// tests can drive the same start-up.
int run(int argc, char **argv);

} // namespace app
