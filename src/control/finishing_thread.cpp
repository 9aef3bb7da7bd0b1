/*
 * Runs the finishing thread of a threaded operation. Its body sleeps on the "stato-exetron" event.
 * For a zip or an unzip it then shows the worker's state, joins the worker passed to setworker,
 * marks the work's end and reports that processing ended. Last, it has the view run onfinish on
 * the main thread.
 */
#include "control/finishing_thread.h"

#include <string>

#include "control/operation_events.h"
#include "control/program_state.h"

namespace morvalen::control {

TFinishingExetron::TFinishingExetron(ProgramState& state, Operation operation,
                                     std::function<void()> onfinish)
    : state_(state),
      operation_(operation),
      onfinish_(std::move(onfinish)),
      exetron_(platform::createevent(evexetron)) {}

TFinishingExetron::~TFinishingExetron() {
    thread_.waitfor(-1);
}

bool TFinishingExetron::start() {
    return thread_.start([this] { Execute(); }, platform::ThreadPriority::lowest);
}

void TFinishingExetron::abandon() {
    exetron_->cancel();
}

void TFinishingExetron::Execute() {
    // A cancelled wait ends the body here, so onfinish is not run after abandon.
    if (!exetron_->wait(-1)) return;
    waiting_ = false;
    OperationView& view = state_.view();
    if (operation_ == opzip || operation_ == opunzip) {
        const bool zip = operation_ == opzip;
        workerstate_ = zip ? state_.operation.currentzipstate.load()
                           : state_.operation.currentunzipstate.load();
        std::string name;
        workerstatename(workerstate_, name);
        view.showstatus(
            StatusPart::outcome,
            (zip ? "waiting end of zip process : " : "waiting end of unzip process : ") + name);
        waiting_ = true;
        // With no worker given, the join is skipped, but markworkend still records the end.
        if (platform::PlatformThread* worker = worker_.load()) worker->waitfor(-1);
        state_.markworkend();
        view.showstatus(StatusPart::outcome,
                        zip ? "zip processing terminated" : "unzip processing terminated");
    }
    if (onfinish_) view.runonmainthread(onfinish_);
}

}  // namespace morvalen::control
