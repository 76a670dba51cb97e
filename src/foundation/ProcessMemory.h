#pragma once

// How the process hands freed memory back to the system.

namespace foundation {

// Large decode, load and export bursts free and re-allocate much memory (Qt's
// PDF writer alone takes and frees two 10 MB buffers for every page it
// compresses): freed memory stays in the process (up to 256 MiB of it, and
// blocks up to 64 MiB come from the heap) instead of being handed back and
// faulted in again each time. Called first thing by the application, and by
// benchmarks that measure what the application does.
void keepFreedMemoryInProcess();

} // namespace foundation
