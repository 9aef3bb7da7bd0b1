#pragma once
// The one object that holds every program-wide value of a run: switches, logs,
// selections, the trackers and the values of the running operation. Passed by
// reference; tests build a fresh one each time. Values shared between threads are
// relaxed atomics or mutex-guarded texts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "control/operation_values.h"
#include "control/program_state_fwd.h"
#include "control/run_settings.h"
#include "control/run_state.h"
#include "control/selections.h"
#include "control/timing_values.h"
#include "control/trackers.h"
#include "control/view.h"
#include "platform/datetime.h"
#include "support/log_channels.h"
#include "support/shared_text.h"
#include "support/switches.h"
#include "support/time_texts.h"

namespace morvalen::facade {
class TAllZip;
}

namespace morvalen::control {

// Pauses the calling thread; tests pass one that only records.
using Pause = std::function<void(int milliseconds)>;

class ProgramState {
  public:
    explicit ProgramState(support::Clock clock = {}, Pause pause = {});
    ~ProgramState();
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    platform::TDateTime now() const { return support::clocknow(clock_); }
    void pause(int milliseconds) const;

    // The window that shows what control does; a NullView until one is attached.
    void attachview(OperationView* view) { view_.store(view); }
    OperationView& view() const;

    support::Switches switches;
    support::LogSet logs;
    Selections selections;
    RunState run;
    RunSettings settings;
    OperationValues operation;
    TimingValues timing;

    // BEGIN old member names: scripts/refactor/split_state.sh rewrites their uses and
    // removes this block.
    decltype(run.mainstate)& mainstate = run.mainstate;
    decltype(run.abortrequested)& abortrequested = run.abortrequested;
    decltype(run.executionmode)& executionmode = run.executionmode;
    decltype(run.confirmselections)& confirmselections = run.confirmselections;
    decltype(run.testrunactive)& testrunactive = run.testrunactive;
    decltype(run.currenttest)& currenttest = run.currenttest;
    decltype(run.testfinished)& testfinished = run.testfinished;
    decltype(settings.InMemoryThreshold)& InMemoryThreshold = settings.InMemoryThreshold;
    decltype(settings.messagelanguage)& messagelanguage = settings.messagelanguage;
    decltype(settings.listoptions)& listoptions = settings.listoptions;
    decltype(operation.numberoffiles)& numberoffiles = operation.numberoffiles;
    decltype(operation.unreadablecount)& unreadablecount = operation.unreadablecount;
    decltype(operation.unopenedcount)& unopenedcount = operation.unopenedcount;
    decltype(operation.cumulatedsizetext)& cumulatedsizetext = operation.cumulatedsizetext;
    decltype(operation.operationerror)& operationerror = operation.operationerror;
    decltype(operation.fat32indicator)& fat32indicator = operation.fat32indicator;
    decltype(operation.failedfile)& failedfile = operation.failedfile;
    decltype(operation.zipaborted)& zipaborted = operation.zipaborted;
    decltype(operation.unzipaborted)& unzipaborted = operation.unzipaborted;
    decltype(operation.selectionsrefused)& selectionsrefused = operation.selectionsrefused;
    decltype(operation.currentzipstate)& currentzipstate = operation.currentzipstate;
    decltype(operation.currentunzipstate)& currentunzipstate = operation.currentunzipstate;
    decltype(operation.currentfolder)& currentfolder = operation.currentfolder;
    decltype(operation.operationlabel)& operationlabel = operation.operationlabel;
    decltype(operation.workerstatenametext)& workerstatenametext = operation.workerstatenametext;
    decltype(operation.summarysource)& summarysource = operation.summarysource;
    decltype(operation.summarydestination)& summarydestination = operation.summarydestination;
    decltype(operation.recursivezipcalls)& recursivezipcalls = operation.recursivezipcalls;
    decltype(operation.recursivelistcalls)& recursivelistcalls = operation.recursivelistcalls;
    decltype(timing.begin)& timingbegin = timing.begin;
    decltype(timing.end)& timingend = timing.end;
    decltype(timing.durationseconds)& durationseconds = timing.durationseconds;
    decltype(timing.kerneltime)& kerneltime = timing.kerneltime;
    decltype(timing.usertime)& usertime = timing.usertime;
    decltype(timing.workend)& workend = timing.workend;
    decltype(timing.workendkernel100ns)& workendkernel100ns = timing.workendkernel100ns;
    decltype(timing.helperkernel100ns)& helperkernel100ns = timing.helperkernel100ns;
    void resetoperationvalues() { operation.reset(); }
    // END old member names

    TOperationtrack operationtrack;
    TProgresstrack progresstrack;

    void markworkend();
    // begin := the launch time, end := the work's end (now while none is marked),
    // duration in whole seconds.
    void timingstep();
    TimingResult timingresult() const;

    // The facade of a main-process operation. Shared ownership lets a release from
    // the aborting phase leave a facade that is still inside a call alive until
    // that call returns.
    void setcurrentfacade(std::shared_ptr<facade::TAllZip> facade);
    std::shared_ptr<facade::TAllZip> currentfacade() const;
    void releasecurrentfacade();

  private:
    support::Clock clock_;
    Pause pause_;
    std::atomic<OperationView*> view_{nullptr};
    mutable NullView nullview_;
    mutable std::mutex facademutex_;
    std::shared_ptr<facade::TAllZip> facade_;
};

}  // namespace morvalen::control
