#pragma once
// Where the program is in its life and how the next operation runs.

#include <atomic>
#include <cstdint>

#include "control/trackers.h"

namespace morvalen::control {

// Where the main window is in its life.
enum class MainState : int32_t {
    creating = 0,  // the window is being built
    idle = 1,
    running = 2,  // an operation runs
};

struct RunState {
    std::atomic<MainState> mainstate{MainState::creating};
    // The user asked to stop the threaded operation (closing, Escape, the "stop"
    // item); withdrawn when the next operation starts.
    std::atomic<bool> abortrequested{false};
    std::atomic<ExecutionMode> executionmode{ExecutionMode::processus};
    // The next start asks the user to confirm the selections first.
    std::atomic<bool> confirmselections{false};
    // The test automation window drives the operations: no boxes, test log lines.
    std::atomic<bool> testrunactive{false};
    std::atomic<int32_t> currenttest{0};
    std::atomic<bool> testfinished{false};
};

}  // namespace morvalen::control
