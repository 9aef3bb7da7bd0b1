/*
 * Shared base of the zip and unzip workers: start runs the derived Execute on a higher-priority
 * thread. The body reports through setstate, signal and showphase, which update the program-wide
 * state, the finishing thread and the optional hooks. The recorded event list has its own mutex,
 * so eventsset can be read from other threads.
 */
#include "facade/exetron.h"

#include "control/operation_events.h"
#include "control/program_state.h"
#include "support/time_texts.h"

namespace morvalen::facade {

TExetron::TExetron(control::ProgramState& state, control::Operation operation,
                   platform::TDateTime startmoment, WorkerHooks hooks)
    : program_(state),
      host_(state),
      startstamp_(platform::datetimetotimestamp(startmoment)),
      creationtime_(support::mstimestampof(state.now())),
      operation_(operation),
      hooks_(std::move(hooks)) {}

TExetron::~TExetron() = default;

bool TExetron::start() {
    // The lambda calls the virtual Execute, so start must only be called once the derived object
    // is fully constructed.
    return thread_.start([this] { Execute(); }, platform::ThreadPriority::higher);
}

std::vector<std::string> TExetron::eventsset() const {
    std::lock_guard lock(eventsmutex_);
    return eventsset_;
}

void TExetron::setstate(control::WorkerState value) {
    // Setting the current state again returns here, so neither the program-wide copy, the
    // finishing thread nor the hook sees a duplicate change.
    if (value == state_.load(std::memory_order_relaxed)) return;
    state_.store(value, std::memory_order_relaxed);
    if (operation_ == control::opzip) {
        program_.operation.currentzipstate = value;
    } else {
        program_.operation.currentunzipstate = value;
    }
    if (control::TFinishingExetron* finishing = finishing_.load()) {
        finishing->setworkerstate(value);
    }
    if (hooks_.statechanged) hooks_.statechanged(value);
}

void TExetron::signal(const char* event) {
    control::signalevent(event);
    {
        std::lock_guard lock(eventsmutex_);
        eventsset_.emplace_back(event);
    }
    if (hooks_.eventset) hooks_.eventset(event);
}

void TExetron::showphase(control::Phase phase) {
    program_.progresstrack.setphase(phase);
    program_.progresstrack.showphase(phase);
}

void TExetron::endonusageerror() {
    showphase(control::Phase::aborting);
    usageerror_ = true;
    // The result steps touch the main window's own values: they run where the
    // window's handlers run.
    if (hooks_.usageerrorsteps) program_.view().runonmainthread(hooks_.usageerrorsteps);
}

}  // namespace morvalen::facade
