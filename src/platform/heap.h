#pragma once
// Heap figures of the process, with a peak kept by the program.

#include <cstdint>

namespace morvalen::platform {

struct HeapStatus {
    uint64_t total = 0;      // bytes the allocator holds from the system
    uint64_t used = 0;       // bytes in use by allocations
    uint64_t free = 0;       // bytes held but not in use
    uint64_t peakused = 0;   // the largest "used" seen by any call so far
};

HeapStatus heapstatus();

}  // namespace morvalen::platform
