#pragma once
// TFinishingExetron: the thread that waits for the worker of a threaded operation to
// end and then has the main thread run the finishing steps.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "control/program_state.h"
#include "platform/events.h"
#include "platform/threads.h"

namespace morvalen::control {

class TFinishingExetron {
  public:
    // onfinish runs on the main thread once the worker has ended: finishsteps.
    TFinishingExetron(ProgramState& state, Operation operation, std::function<void()> onfinish);
    ~TFinishingExetron();  // waits for the body's end
    TFinishingExetron(const TFinishingExetron&) = delete;
    TFinishingExetron& operator=(const TFinishingExetron&) = delete;

    // Starts the body at the lowest priority; it waits for "stato-exetron" first.
    bool start();
    // The worker whose end is waited for; given before "stato-exetron" is set.
    void setworker(platform::PlatformThread* worker) { worker_.store(worker); }
    // Ends a body still waiting for "stato-exetron" without running onfinish: the
    // worker could not be started.
    void abandon();

    // Read by the timer.
    bool waiting() const { return waiting_.load(std::memory_order_relaxed); }
    WorkerState workerstate() const { return workerstate_.load(std::memory_order_relaxed); }
    // The worker tells every change of its state.
    void setworkerstate(WorkerState value) { workerstate_.store(value, std::memory_order_relaxed); }
    bool finished() const { return thread_.finished(); }

  private:
    void Execute();

    ProgramState& state_;
    const Operation operation_;
    std::function<void()> onfinish_;
    std::shared_ptr<platform::AutoResetEvent> exetron_;
    std::atomic<platform::PlatformThread*> worker_{nullptr};
    std::atomic<bool> waiting_{false};
    std::atomic<WorkerState> workerstate_{wsnone};
    platform::PlatformThread thread_;  // last: joined before the values above go
};

}  // namespace morvalen::control
