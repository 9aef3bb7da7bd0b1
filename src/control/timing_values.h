#pragma once
// The measures of an operation: while it runs, and as one snapshot afterwards.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/datetime.h"

namespace morvalen::control {

struct TimingValues {
    std::atomic<platform::TDateTime> begin{0};
    std::atomic<platform::TDateTime> end{0};
    std::atomic<int32_t> durationseconds{0};
    std::atomic<platform::TDateTime> kerneltime{0};  // worker thread, thread mode only
    std::atomic<platform::TDateTime> usertime{0};
    // When the work of the operation ended, before any result box: 0 until then.
    // The first mark of an operation counts; the launch clears it.
    std::atomic<platform::TDateTime> workend{0};
    // Kernel time of the thread that marked the end, 100 ns units: in the
    // main-process mode, what the main thread spent up to the end of the work.
    std::atomic<int64_t> workendkernel100ns{-1};
    // Kernel time of the threads that compressed for a main-process zip, 100 ns
    // units, counted beside the main thread's.
    std::atomic<int64_t> helperkernel100ns{0};
};

// The measures of the last operation, as one snapshot.
struct TimingResult {
    platform::TDateTime begin = 0;
    platform::TDateTime end = 0;
    int32_t durationseconds = 0;
    platform::TDateTime kerneltime = 0;  // worker thread, thread mode only
    platform::TDateTime usertime = 0;
    int32_t numberoffiles = 0;
    int32_t unopenedcount = 0;
    std::string cumulatedsizetext;
};

}  // namespace morvalen::control
