/*
 * Gives the program-wide state its behaviour. It pauses through the injected pause or a real sleep
 * and falls back to the null view. It marks the work's end once and derives the timing from it,
 * tests for failure, and swaps the current facade under a mutex.
 */
#include "control/program_state.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/threads.h"

namespace morvalen::control {

// logs is built from the clock parameter, not from clock_, because clock_ is moved into place only
// after logs is built.
ProgramState::ProgramState(support::Clock clock, Pause pause)
    : logs(switches, clock),
      operationtrack(*this),
      progresstrack(*this),
      clock_(std::move(clock)),
      pause_(std::move(pause)) {}

// The facade is released here, where its deleter was fixed by whoever created it.
ProgramState::~ProgramState() = default;

void ProgramState::pause(int milliseconds) const {
    if (pause_) {
        pause_(milliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

OperationView& ProgramState::view() const {
    OperationView* view = view_.load();
    return view != nullptr ? *view : nullview_;
}

void ProgramState::markworkend() {
    platform::TDateTime unmarked = 0;
    // Only the first caller swaps 0 for now and records the kernel time, so a later call keeps the
    // first end.
    if (timing.workend.compare_exchange_strong(unmarked, now())) {
        timing.workendkernel100ns = platform::currentthreadtimes().kernel100ns;
    }
}

void ProgramState::timingstep() {
    const platform::TDateTime begin = progresstrack.launchtime();
    const platform::TDateTime marked = timing.workend;
    // While no end is marked, a step taken during the run measures up to now.
    const platform::TDateTime end = marked != 0 ? marked : now();
    timing.begin = begin;
    timing.end = end;
    timing.durationseconds = support::durationseconds(begin, end);
}

bool ProgramState::failed() const {
    const Operation current = operationtrack.current();
    const bool aborted = (current == opzip && operation.zipaborted) ||
                         (current == opunzip && operation.unzipaborted);
    // A negative count is the -1 left when unpacking failed.
    return aborted || operation.operationerror || operation.numberoffiles < 0;
}

TimingResult ProgramState::timingresult() const {
    TimingResult result;
    result.begin = timing.begin;
    result.end = timing.end;
    result.durationseconds = timing.durationseconds;
    result.kerneltime = timing.kerneltime;
    result.usertime = timing.usertime;
    result.numberoffiles = operation.numberoffiles;
    result.unopenedcount = operation.unopenedcount;
    result.cumulatedsizetext = operation.cumulatedsizetext.get();
    return result;
}

void ProgramState::setcurrentfacade(std::shared_ptr<facade::TAllZip> facade) {
    // The previous facade is moved out under the lock, so releasing it, which may destroy it,
    // happens after the mutex is freed.
    std::shared_ptr<facade::TAllZip> old;
    {
        std::lock_guard lock(facademutex_);
        old = std::exchange(facade_, std::move(facade));
    }
}

std::shared_ptr<facade::TAllZip> ProgramState::currentfacade() const {
    std::lock_guard lock(facademutex_);
    return facade_;
}

void ProgramState::releasecurrentfacade() {
    setcurrentfacade(nullptr);
}

}  // namespace morvalen::control
