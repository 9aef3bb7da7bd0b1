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

    TOperationtrack operationtrack;
    TProgresstrack progresstrack;

    // A stop was asked for and cut the operation short: not once the archive was
    // committed.
    bool stopped() const { return run.abortrequested && !operation.archivecommitted; }
    // The current zip or unzip was aborted, raised the error flag or could not unpack.
    bool failed() const;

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
