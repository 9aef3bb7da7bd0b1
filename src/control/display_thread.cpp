/*
 * Drives the status display from a thread of lower priority. The thread waits on named events in
 * the order of a zip or an unzip and, after each one, hands the current phase to a callback run on
 * the main thread. The base class passes progress through the view. The derived class creates all
 * the events in its constructor, before the thread waits on them, and can cancel them to release
 * the thread. Its destructor calls waitforbody.
 */
#include "control/display_thread.h"

#include <string>
#include <utility>

#include "control/operation_events.h"
#include "control/program_state.h"

namespace morvalen::control {
namespace {

// The order of creation of the events.
constexpr const char* kCreated[] = {evstarted, evopening,    evreading,   evwriting,   evsaving,
                                    evended,   evterminated, evexamining, evunzipping, evnever};

}  // namespace

TMainProgressThread::TMainProgressThread(ProgramState& state, OnProgress onprogress)
    : state_(state), onprogress_(std::move(onprogress)) {}

TMainProgressThread::~TMainProgressThread() = default;

bool TMainProgressThread::start() {
    return thread_.start([this] { Execute(); }, platform::ThreadPriority::lower);
}

void TMainProgressThread::progress(Phase phase) {
    phaseargument_ = phase;
    state_.view().runonmainthread([this] { synchedprogress(); });
}

void TMainProgressThread::synchedprogress() {
    if (onprogress_) onprogress_(phaseargument_);
}

TMainDisplayThread::TMainDisplayThread(ProgramState& state, OnProgress onprogress)
    : TMainProgressThread(state, std::move(onprogress)),
      operation_(state.operationtrack.current()) {
    for (const char* name : kCreated) events_.push_back(platform::createevent(name));
}

TMainDisplayThread::~TMainDisplayThread() {
    waitforbody();
}

// A cancelled event makes its wait return false, so Execute returns before showing the terminating
// phase.
void TMainDisplayThread::abandon() {
    for (const auto& event : events_) event->cancel();
}

void TMainDisplayThread::Execute() {
    // For operations other than zip and unzip the body returns at once, and no phase is shown.
    const char* const* sequence = nullptr;
    if (operation_ == opzip) {
        static constexpr const char* zip[] = {evstarted, evreading, evwriting,
                                              evsaving,  evended,   evterminated};
        sequence = zip;
    } else if (operation_ == opunzip) {
        static constexpr const char* unzip[] = {evstarted,   evopening, evexamining,
                                                evunzipping, evended,   evterminated};
        sequence = unzip;
    } else {
        return;
    }
    OperationView& view = state_.view();
    // 6 is the length of both sequences.
    for (int step = 0; step < 6; ++step) {
        const std::string name = sequence[step];
        // A false wait ends the body early, so Phase::terminating is shown only after all six
        // events.
        if (!platform::createevent(name)->wait(-1)) return;  // abandoned
        if (name == evstarted) view.showstatus(StatusPart::activity, "starting ...");
        if (name == evended) view.showstatus(StatusPart::activity, "ending ...");
        // The finishing steps have taken the measure by then: the end of the work.
        if (name == evterminated) {
            view.showtiming({.end = platform::longtimetext(state_.timing.end)});
        }
        // What is passed on is the tracker's phase at this moment, not the event that was just
        // waited on.
        progress(state_.progresstrack.phase());
    }
    state_.progresstrack.showphase(Phase::terminating);
}

std::unique_ptr<TMainDisplayThread> startdisplaythread(ProgramState& state,
                                                       TMainProgressThread::OnProgress onprogress) {
    auto thread = std::make_unique<TMainDisplayThread>(state, std::move(onprogress));
    // nullptr tells the caller that the thread did not start; the object and its events are then
    // destroyed here.
    if (!thread->start()) return nullptr;
    return thread;
}

}  // namespace morvalen::control
