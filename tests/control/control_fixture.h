#pragma once
// A fresh program state in a temporary working directory, with a clock the test
// sets, pauses that are recorded instead of slept, and a recording view.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/recording_view.h"
#include "common/temp_workdir.h"
#include "control/program_state.h"

namespace morvalen::tests {

class ControlFixture : public ::testing::Test {
  protected:
    ControlFixture() { state.attachview(&view); }

    static platform::TDateTime at(int year, int month, int day, int hour, int minute, int second,
                                  int ms) {
        return platform::encodedatetime({year, month, day, hour, minute, second, ms});
    }
    std::vector<int> pauses() {
        std::lock_guard lock(pausemutex);
        return paused;
    }

    TempWorkdir workdir;
    std::atomic<platform::TDateTime> now{at(2026, 12, 11, 18, 40, 5, 123)};
    std::mutex pausemutex;
    std::vector<int> paused;
    RecordingView view;
    control::ProgramState state{[this] { return now.load(); },
                                [this](int ms) {
                                    std::lock_guard lock(pausemutex);
                                    paused.push_back(ms);
                                }};
};

}  // namespace morvalen::tests
