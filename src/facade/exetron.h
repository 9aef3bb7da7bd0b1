#pragma once
// What the two workers of the thread mode share: their thread (4 MiB stack, one
// step above normal), their worker state, the named events they set, and the
// result steps they run when the operation cannot go on.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "control/control_host.h"
#include "control/finishing_thread.h"
#include "control/program_state.h"
#include "platform/threads.h"

namespace morvalen::facade {

struct WorkerHooks {
    // Called on the worker thread after each named event it sets; tests watch the
    // order and pace the worker with it.
    std::function<void(const std::string& event)> eventset;
    // Called on the worker thread after each change of its worker state.
    std::function<void(control::WorkerState state)> statechanged;
    // The end messages and the terminating step of a zip or an unzip that cannot go
    // on (EUsageError); the worker has them run on the main thread.
    std::function<void()> usageerrorsteps;
};

class TExetron {
  public:
    virtual ~TExetron();  // derived classes wait for the body first
    TExetron(const TExetron&) = delete;
    TExetron& operator=(const TExetron&) = delete;

    // Starts the body; false when the thread cannot be created.
    bool start();

    control::WorkerState workerstate() const { return state_.load(std::memory_order_relaxed); }
    // The finishing thread, told every change of the worker state from now on.
    void setfinishing(control::TFinishingExetron* finishing) { finishing_.store(finishing); }

    platform::PlatformThread& thread() { return thread_; }
    bool finished() const { return thread_.finished(); }
    // The body stopped on an EUsageError after running the result steps itself.
    bool usageerror() const { return usageerror_.load(); }
    // The events the worker set, in order.
    std::vector<std::string> eventsset() const;

  protected:
    TExetron(control::ProgramState& state, control::Operation operation,
             platform::TDateTime startmoment, WorkerHooks hooks);

    virtual void Execute() = 0;
    void waitforbody() { thread_.waitfor(-1); }

    // Updates the field, the program-wide copy and the finishing thread's copy.
    void setstate(control::WorkerState value);
    void signal(const char* event);
    // setphase and its status display.
    void showphase(control::Phase phase);
    // Phase 16, then the result steps on the main thread; the body ends after it.
    void endonusageerror();
    bool abortrequested() const { return program_.run.abortrequested; }

    control::ProgramState& program_;
    control::ControlHost host_;
    const platform::TimeStamp startstamp_;
    const int32_t creationtime_;

  private:
    const control::Operation operation_;
    WorkerHooks hooks_;
    std::atomic<control::WorkerState> state_{control::wsnone};
    std::atomic<control::TFinishingExetron*> finishing_{nullptr};
    std::atomic<bool> usageerror_{false};
    mutable std::mutex eventsmutex_;
    std::vector<std::string> eventsset_;
    platform::PlatformThread thread_;
};

}  // namespace morvalen::facade
