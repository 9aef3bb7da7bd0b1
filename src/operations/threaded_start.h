#pragma once
// The thread execution mode of the main window: the threaded start button, the
// progress callback that the display thread hands each phase to, the window's
// one-second timer, the close request during a threaded operation, and the wait
// for the operation's threads before the window goes.
//
// The window calls, on its main thread: btnthstartClick, Timer1Timer (every second),
// FormCloseQuery (when asked to close) and, once a close was allowed,
// waitforend(-1) before it is destroyed. Its view must implement runonmainthread
// (a blocking queued call) and processmainthreadcalls (process pending events).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control/display_thread.h"
#include "control/finishing_thread.h"
#include "control/program_state.h"
#include "control/source_collection.h"
#include "facade/exetron_owner.h"
#include "operations/main_control.h"

namespace morvalen::operations {

class TThreadedOperation {
  public:
    // Attaches the thread-mode parts of the finishing steps to control.
    TThreadedOperation(control::ProgramState& state, TMainControl& control);
    // Waits for the threads of a running operation, running their main-thread calls.
    ~TThreadedOperation();
    TThreadedOperation(const TThreadedOperation&) = delete;
    TThreadedOperation& operator=(const TThreadedOperation&) = delete;

    // The threaded start button.
    void btnthstartClick();
    // The main window's progress callback: runs on the main thread.
    void progresscallback(control::Phase phase);
    // The main window's timer tick, once a second on the main thread.
    void Timer1Timer();
    // Whether the window may close: during a threaded operation asks message 291; on
    // yes requests the stop and shows message 299.
    bool FormCloseQuery();
    // Escape and the "stop" item: the same stop as a confirmed close, without
    // closing. False when no threaded operation runs.
    bool requeststop();

    // A thread of the last threaded operation has not ended yet.
    bool running() const;
    // Main thread: waits until no thread of the operation is left, running the calls
    // they wait to have run on the main thread. False when the time ran out first
    // (a negative time waits without limit).
    bool waitforend(int milliseconds = -1);

    // How the last threaded start ended, once running() is false.
    OperationOutcome outcome() const { return outcome_; }
    // The listing file that belongs to the last threaded zip's archive.
    const std::string& listingpath() const { return listingpath_; }

    // Watchers of the workers of the next operations: their events (and, on the
    // main thread, "stato-terminated") and their states. Its result steps are the
    // start's own.
    void setworkerhooks(facade::WorkerHooks hooks) { workerhooks_ = std::move(hooks); }

  private:
    void showphase(control::Phase phase);
    void refusestart();
    void returntoidle(OperationOutcome outcome);
    void zipstart();
    void unzipstart();
    void createowner(facade::ThreadedWork work);
    void onfinish();
    void closeworkerowner();
    void signalterminated();
    void completeeventsequence(const facade::TExetron& worker);
    void reap();

    control::ProgramState& state_;
    TMainControl& control_;
    std::unique_ptr<control::TMainDisplayThread> display_;
    std::shared_ptr<control::TFinishingExetron> finishing_;
    std::unique_ptr<facade::TExetronOwner> owner_;
    std::unique_ptr<control::TAVStringList> filelist_;
    std::string listingpath_;
    facade::WorkerHooks workerhooks_;
    OperationOutcome outcome_ = OperationOutcome::none;
    bool finishingcreated_ = false;  // a finishing thread has existed in this run
    control::Operation finishingoperation_ = control::opvoid;
    uint32_t ticks_ = 0;
    int endlistener_ = 0;  // wakes waitforend when one of the threads ends
};

}  // namespace morvalen::operations
