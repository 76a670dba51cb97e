/*
 * Tunes glibc's malloc through two mallopt() thresholds that apply process-wide.
 */
#include "foundation/ProcessMemory.h"

#include <malloc.h>

namespace foundation {

void keepFreedMemoryInProcess()
{
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
}

} // namespace foundation
