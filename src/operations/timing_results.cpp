// A main-process operation's results: its processor time, end messages and last steps.

#include <algorithm>
#include <optional>

#include "control/program_state.h"
#include "control/user_messages.h"
#include "operations/main_control.h"
#include "platform/threads.h"
#include "support/messages.h"

namespace morvalen::operations {

using control::ExecutionMode;
using control::message;
using control::MessageKind;
using control::OperationView;
using support::Msg;

namespace {

// Kernel time of the calling thread in 100 ns units, or nullopt when platform::measuredthreadtimes
// yields nothing.
std::optional<int64_t> threadkernel100ns() {
    const auto times = platform::measuredthreadtimes();
    return times ? std::optional<int64_t>(times->kernel100ns) : std::nullopt;
}

}  // namespace

// Must run when a main-process operation starts: setprocessortime measures from kernelatstart_ and
// adds helperkernel100ns, which is zeroed here so no earlier helpers count.
void TMainControl::startprocessortime() {
    kernelatstart_ = threadkernel100ns();
    state_.timing.helperkernel100ns = 0;
    processortimemeasured_ = false;
}

// The main-process "duration": what the main thread and the threads compressing for
// it spent in the kernel during this operation, the same measure a worker reports in
// thread mode. Never
// the value of an earlier threaded run.
void TMainControl::setprocessortime() {
    if (state_.run.executionmode != ExecutionMode::processus) return;
    std::optional<int64_t> now = threadkernel100ns();
    // A non-negative stored end reading replaces the current one, so kernel time spent after the
    // work ended is not counted.
    if (state_.timing.workendkernel100ns >= 0) now = state_.timing.workendkernel100ns.load();
    // Measured only when both readings exist and the end is not before the start; otherwise
    // kerneltime becomes 0.
    processortimemeasured_ = kernelatstart_ && now && *now >= *kernelatstart_;
    // The threads that compressed for the main thread count too.
    if (processortimemeasured_) *now += state_.timing.helperkernel100ns;
    // Converts 100 ns units to days (864e9 per day): 600,000,000 units, that is 60 s, give about
    // 0.000694.
    state_.timing.kerneltime = processortimemeasured_
                                   ? static_cast<double>(*now - *kernelatstart_) / 864'000'000'000.0
                                   : 0.0;
}

void TMainControl::showprocessortime() {
    // An unmeasured main-process time is shown as an empty duration; a measured one is not shown
    // here.
    if (state_.run.executionmode == ExecutionMode::processus && !processortimemeasured_) {
        state_.view().showtiming({.duration = ""});
    }
}

void TMainControl::timingstep() {
    state_.view().operationended();
    state_.timingstep();
    setprocessortime();
}

std::string TMainControl::stoppedmessage(bool zip) const {
    if (zip) return message(state_, Msg::zipstopped);
    std::string text = message(state_, Msg::unzipstopped);
    const size_t at = text.find("%1");
    if (at != std::string::npos) {
        // Clamped at 0 because numberoffiles can be negative, which outcomeof counts as a failure;
        // -1 shows as "0".
        text.replace(at, 2, std::to_string(std::max(state_.operation.numberoffiles.load(), 0)));
    }
    return text;
}

// The error message, with the first problem the engine reported: the user learns why.
std::string TMainControl::failuremessage(support::Msg number) const {
    std::string text = message(state_, number);
    const std::string problem = state_.operation.firstproblem.get();
    if (!problem.empty()) text += "\r\n" + problem;
    return text;
}

void TMainControl::zipendmessages() {
    timingstep();
    OperationView& view = state_.view();
    // A stop is handled first even when the zip was also aborted; an abort then returns after its
    // single warning.
    if (state_.stopped()) endstopped(true);
    if (state_.operation.zipaborted) {
        view.showmessage(failuremessage(Msg::operationaborted), MessageKind::warning);
        return;
    }
    if (state_.stopped()) view.showmessage(message(state_, Msg::willclose));
    if (!state_.operation.operationerror && !state_.stopped()) {
        // Success without error or stop: an unopenedcount of 0 gives zipsucceeded, any other value
        // zipincomplete.
        view.showmessage(message(
            state_, state_.operation.unopenedcount == 0 ? Msg::zipsucceeded : Msg::zipincomplete));
    } else if (state_.stopped()) {
        state_.pause(1000);
        view.showmessage(stoppedmessage(true), MessageKind::warning);
    } else {
        view.showmessage(failuremessage(Msg::ziperror), MessageKind::warning);
        // The FAT32 note follows the error only when fat32indicator is set.
        if (state_.operation.fat32indicator != 0) {
            view.showmessage(message(state_, Msg::fat32limit), MessageKind::warning);
        }
    }
}

void TMainControl::unzipendmessages() {
    timingstep();
    OperationView& view = state_.view();
    // Checked in the order abort, stop, error, success, so only the first matching message is
    // shown.
    if (state_.operation.unzipaborted) {
        view.showmessage(failuremessage(Msg::operationaborted), MessageKind::warning);
    } else if (state_.stopped()) {
        state_.pause(1000);
        view.showmessage(stoppedmessage(false), MessageKind::warning);
    } else if (state_.operation.operationerror) {
        view.showmessage(failuremessage(Msg::unziperror), MessageKind::warning);
    } else {
        view.showmessage(message(state_, Msg::unzipsucceeded) + renamednote(),
                         MessageKind::information);
    }
}

void TMainControl::zipunzipterminate() {
    // A test run keeps its facade; outside one it is released before exit and start are enabled
    // again.
    if (!state_.run.testrunactive) state_.releasecurrentfacade();
    state_.view().allowexit(true);
    enabstart(true);
    showphase(control::Phase::terminating);
    showprocessortime();
    if (state_.switches.userlogenabled) writeactivity();
    state_.pause(10);
    resetparameters();
    state_.run.testfinished = true;
}

OperationOutcome outcomeof(const control::ProgramState& state, int32_t operation) {
    // opzip reads zipaborted; any other operation value reads unzipaborted.
    const bool aborted = operation == control::opzip ? state.operation.zipaborted.load()
                                                     : state.operation.unzipaborted.load();
    // Any abort, error, stop or negative file count is a failure; otherwise unopened files make
    // the result incomplete.
    if (aborted || state.operation.operationerror || state.stopped() ||
        state.operation.numberoffiles < 0) {
        return OperationOutcome::failed;
    }
    return state.operation.unopenedcount > 0 ? OperationOutcome::incomplete
                                             : OperationOutcome::succeeded;
}

}  // namespace morvalen::operations
