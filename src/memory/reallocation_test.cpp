#include "memory/reallocation_test.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "memory/heap_figures.h"

namespace morvalen::memory {
namespace {

struct FreeDeleter {
    void operator()(int32_t* p) const { std::free(p); }
};

}  // namespace

std::vector<ReallocationSample> runreallocationtest(int32_t steps) {
    std::vector<ReallocationSample> samples;
    if (steps <= 0) return samples;
    samples.reserve(static_cast<size_t>(steps));
    // realloc, not std::vector: the point is to watch the allocator move the block,
    // not a container's own growth policy.
    std::unique_ptr<int32_t, FreeDeleter> array;
    int32_t lastmove = 0;
    for (int32_t n = 1; n <= steps; ++n) {
        void* moved = std::realloc(array.get(), static_cast<size_t>(n) * sizeof(int32_t));
        if (moved == nullptr) throw std::bad_alloc();
        if (moved != array.get()) lastmove = n;
        (void)array.release();
        array.reset(static_cast<int32_t*>(moved));
        array.get()[n - 1] = n;
        const HeapFigures heap = readheapfigures();
        samples.push_back({n, lastmove, heap.curheap, heap.curheapused, heap.curheapfree});
    }
    return samples;
}

}  // namespace morvalen::memory
