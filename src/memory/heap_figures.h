#pragma once
// The five heap figures the memory log and the heap graph show, in bytes.

#include <cstdint>
#include <string>

namespace morvalen::memory {

struct HeapFigures {
    uint64_t peakheap = 0;  // the largest current heap size read so far
    uint64_t peakused = 0;
    uint64_t curheap = 0;
    uint64_t curheapused = 0;
    uint64_t curheapfree = 0;
};

// Reads the heap now; the peaks cover every read of the process.
HeapFigures readheapfigures();

// "maxheap = 1 maxused = 2 curheap = 3 curheapused = 4 curheapfree = 5"
std::string heapfigurestext(const HeapFigures& heap);

}  // namespace morvalen::memory
