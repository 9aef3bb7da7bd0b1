/*
 * Reads the heap through the platform and keeps a process-wide peak of its total size in an
 * atomic, which is updated without a lock; heapfigurestext formats the five figures for the log.
 */
#include "memory/heap_figures.h"

#include <algorithm>
#include <atomic>

#include "platform/heap.h"

namespace morvalen::memory {

HeapFigures readheapfigures() {
    // The heap belongs to the process, so its peak does too.
    static std::atomic<uint64_t> peakheap{0};
    const platform::HeapStatus status = platform::heapstatus();
    uint64_t seen = peakheap.load();
    // On failure compare_exchange_weak reloads seen, so the loop stops once the stored peak is at
    // least this total.
    while (status.total > seen && !peakheap.compare_exchange_weak(seen, status.total)) {
    }
    HeapFigures heap;
    // seen may be older than the stored peak, and the max covers the value this call has just
    // stored.
    heap.peakheap = std::max(seen, status.total);
    heap.peakused = status.peakused;
    heap.curheap = status.total;
    heap.curheapused = status.used;
    heap.curheapfree = status.free;
    return heap;
}

std::string heapfigurestext(const HeapFigures& heap) {
    return "maxheap = " + std::to_string(heap.peakheap) +
           " maxused = " + std::to_string(heap.peakused) +
           " curheap = " + std::to_string(heap.curheap) +
           " curheapused = " + std::to_string(heap.curheapused) +
           " curheapfree = " + std::to_string(heap.curheapfree);
}

}  // namespace morvalen::memory
