/*
 * Saves the five log and dialog switches, turns them off for a scenario run and gives them back on
 * stop. active_ keeps a second start from saving the already-cleared values, and makes a stop
 * without a start do nothing. The test log opens and closes with the run when its switch is on.
 */
#include "operations/test_run.h"

#include <atomic>

#include "control/program_state.h"

namespace morvalen::operations {
namespace {

// Built in the same order by start and stop, so saved_[i] always belongs to switch i.
std::array<std::atomic<bool>*, 5> testrunswitches(support::Switches& sw) {
    return {&sw.progresslogenabled, &sw.errorlogenabled, &sw.errordialogs, &sw.filelistlogenabled,
            &sw.recursionlogenabled};
}

}  // namespace

void TestRun::start() {
    const auto switches = testrunswitches(state_.switches);
    for (size_t i = 0; i < switches.size(); ++i) {
        // Saved only on the first start; a later start would read the false values it wrote
        // itself.
        if (!active_) saved_[i] = switches[i]->load();
        *switches[i] = false;
    }
    state_.run.testrunactive = true;
    active_ = true;
    if (state_.switches.testlogenabled) state_.logs.openziptestlog();
}

void TestRun::choose(int scenario) {
    state_.run.currenttest = scenario;
}

void TestRun::stop() {
    if (!active_) return;
    if (state_.switches.testlogenabled) state_.logs.closeziptestlog();
    state_.run.testrunactive = false;
    const auto switches = testrunswitches(state_.switches);
    for (size_t i = 0; i < switches.size(); ++i) *switches[i] = saved_[i];
    active_ = false;
}

}  // namespace morvalen::operations
