#include "control/program_state.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/threads.h"

namespace morvalen::control {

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
    if (workend.compare_exchange_strong(unmarked, now())) {
        workendkernel100ns = platform::currentthreadtimes().kernel100ns;
    }
}

void ProgramState::timingstep() {
    const platform::TDateTime begin = progresstrack.launchtime();
    const platform::TDateTime marked = workend;
    const platform::TDateTime end = marked != 0 ? marked : now();
    timingbegin = begin;
    timingend = end;
    durationseconds = support::durationseconds(begin, end);
}

TimingResult ProgramState::timingresult() const {
    TimingResult result;
    result.begin = timingbegin;
    result.end = timingend;
    result.durationseconds = durationseconds;
    result.kerneltime = kerneltime;
    result.usertime = usertime;
    result.numberoffiles = numberoffiles;
    result.unopenedcount = unopenedcount;
    result.cumulatedsizetext = cumulatedsizetext.get();
    return result;
}

void ProgramState::resetoperationvalues() {
    selectionsrefused = false;
    zipaborted = false;
    unzipaborted = false;
    operationerror = false;
    fat32indicator = 0;
    numberoffiles = 0;
    unreadablecount = 0;
    unopenedcount = 0;
    cumulatedsizetext.set("0");
    failedfile.clear();
}

void ProgramState::setcurrentfacade(std::shared_ptr<facade::TAllZip> facade) {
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
