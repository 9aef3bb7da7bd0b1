#include "platform/heap.h"

#include <malloc.h>

#include <atomic>

namespace morvalen::platform {

HeapStatus heapstatus() {
    static std::atomic<uint64_t> peak{0};
    const struct mallinfo2 info = ::mallinfo2();
    HeapStatus s;
    // Large blocks come from mmap and are not part of the arena.
    s.used = static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
    s.free = static_cast<uint64_t>(info.fordblks);
    s.total = static_cast<uint64_t>(info.arena) + static_cast<uint64_t>(info.hblkhd);
    uint64_t seen = peak.load();
    while (s.used > seen && !peak.compare_exchange_weak(seen, s.used)) {
    }
    s.peakused = peak.load() > s.used ? peak.load() : s.used;
    return s;
}

}  // namespace morvalen::platform
