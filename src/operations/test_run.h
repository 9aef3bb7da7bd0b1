#pragma once
// A run of the test window's scenarios: the switches it turns off, and back on.

#include <array>

#include "control/program_state_fwd.h"

namespace morvalen::operations {

class TestRun {
  public:
    explicit TestRun(control::ProgramState& state) : state_(state) {}

    // Turns the log switches and error dialogs off for the run and opens the test
    // log. A second start keeps the values saved by the first: they are the user's.
    void start();
    // The scenario the main window's start runs next.
    void choose(int scenario);
    // Gives the switches back their values of before the run; nothing without one.
    void stop();
    bool active() const { return active_; }

  private:
    control::ProgramState& state_;
    std::array<bool, 5> saved_{};
    bool active_ = false;
};

}  // namespace morvalen::operations
