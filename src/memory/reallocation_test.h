#pragma once
// The reallocation experiment of the heap graph: grow an array of 32-bit integers
// one element at a time and note at which lengths the allocator had to move it.

#include <cstdint>
#include <vector>

namespace morvalen::memory {

struct ReallocationSample {
    int32_t length = 0;
    int32_t lastmovelength = 0;  // the last length at which the array moved
    uint64_t curheap = 0;
    uint64_t curheapused = 0;
    uint64_t curheapfree = 0;
};

inline constexpr int32_t reallocationsteps = 100000;

// One sample per length from 1 to `steps`, heap figures read after each resize.
std::vector<ReallocationSample> runreallocationtest(int32_t steps = reallocationsteps);

}  // namespace morvalen::memory
