#pragma once
// The display thread of a threaded operation: it sleeps in the named events that
// the worker sets, in the order a zip or an unzip sets them, and after each one
// hands the progress tracker's phase to the main window's progress callback on the
// main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "control/program_state.h"
#include "platform/events.h"
#include "platform/threads.h"

namespace morvalen::control {

class TMainProgressThread {
  public:
    using OnProgress = std::function<void(Phase phase)>;

    TMainProgressThread(ProgramState& state, OnProgress onprogress);
    virtual ~TMainProgressThread();  // derived classes wait for the body first
    TMainProgressThread(const TMainProgressThread&) = delete;
    TMainProgressThread& operator=(const TMainProgressThread&) = delete;

    // Starts Execute at the priority one step below normal.
    bool start();
    // Runs synchedprogress on the main thread and returns once it has run.
    void progress(Phase phase);

    bool finished() const { return thread_.finished(); }
    bool waitfor(int milliseconds) { return thread_.waitfor(milliseconds); }

  protected:
    virtual void Execute() = 0;
    void waitforbody() { thread_.waitfor(-1); }
    ProgramState& state_;

  private:
    void synchedprogress();

    OnProgress onprogress_;
    std::atomic<Phase> phaseargument_{Phase::none};
    platform::PlatformThread thread_;
};

class TMainDisplayThread : public TMainProgressThread {
  public:
    // Creates the operation's events before the thread runs, so that a worker
    // started afterwards never sets an event nobody holds yet.
    TMainDisplayThread(ProgramState& state, OnProgress onprogress);
    ~TMainDisplayThread() override;

    // Releases every wait, now and later: the operation will set no more events.
    void abandon();

  protected:
    void Execute() override;

  private:
    const int32_t operation_;
    std::vector<std::shared_ptr<platform::AutoResetEvent>> events_;
};

// Creates the display thread of the current operation and starts it. Nothing when
// the thread cannot be started.
std::unique_ptr<TMainDisplayThread> startdisplaythread(ProgramState& state,
                                                       TMainProgressThread::OnProgress onprogress);

}  // namespace morvalen::control
