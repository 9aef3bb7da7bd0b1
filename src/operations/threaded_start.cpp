/*
 * Runs a zip or an unzip off the main thread. The start click resets the window, fixes the
 * selections and asks its questions, then starts a display thread that follows the phase events in
 * order. An owner is created holding the worker and its finishing thread. onfinish completes any
 * events the worker left unset and runs the finishing steps; the main control reaches the owner
 * through hooks. The main thread waits by running queued main-thread calls until every thread has
 * ended, and only then releases the threads and their events.
 */
#include "operations/threaded_start.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "control/operation_events.h"
#include "control/program_state.h"
#include "control/user_messages.h"
#include "engine/zip_errors.h"
#include "facade/unpacking.h"
#include "facade/unzip_exetron.h"
#include "facade/zip_exetron.h"
#include "listings/listing_file.h"
#include "operations/start_preparation.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "support/messages.h"

namespace morvalen::operations {

using namespace control;
using support::Msg;

// The main control's finishing code calls back through these hooks to close the owner, signal the
// end or ask whether the worker ended. The listener wakes waitforend's wait whenever any thread
// ends.
TThreadedOperation::TThreadedOperation(ProgramState& state, TMainControl& control)
    : state_(state), control_(control) {
    FinishingHooks hooks;
    hooks.closeworkerowner = [this] { closeworkerowner(); };
    hooks.signalterminated = [this] { signalterminated(); };
    hooks.workerended = [this] {
        // No owner or no worker counts as ended.
        return !owner_ || owner_->worker() == nullptr || owner_->worker()->finished();
    };
    control_.setfinishinghooks(std::move(hooks));
    endlistener_ = platform::addthreadendlistener([this] { state_.view().wakemainthread(); });
}

TThreadedOperation::~TThreadedOperation() {
    // Waits without a limit before removing the listener and hooks, since the threads' callbacks
    // and hooks all capture this object.
    waitforend(-1);
    platform::removethreadendlistener(endlistener_);
    control_.setfinishinghooks({});
}

void TThreadedOperation::showphase(Phase phase) {
    state_.progresstrack.setphase(phase);
    state_.progresstrack.showphase(phase);
}

// ---- the threads of an operation

bool TThreadedOperation::running() const {
    // Running while any of the display thread, the finishing thread or the worker has not
    // finished.
    if (display_ && !display_->finished()) return true;
    if (finishing_ && !finishing_->finished()) return true;
    return owner_ && owner_->worker() != nullptr && !owner_->worker()->finished();
}

bool TThreadedOperation::waitforend(int milliseconds) {
    // A negative duration waits without a deadline; the computed deadline is then never read.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Queued calls run before each check, so a thread that waits for one of them can end.
        state_.view().processmainthreadcalls();
        if (!running()) {
            reap();
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (milliseconds >= 0 && now >= deadline) return false;
        // Woken by a call queued for the main thread or by the end of a thread.
        const int left =
            milliseconds < 0
                ? -1
                : static_cast<int>(
                      std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        state_.view().waitformainthreadcall(left);
    }
}

// Only ended threads are released here; with them go the operation's events, so
// that the next operation starts with fresh ones.
void TThreadedOperation::reap() {
    display_.reset();
    owner_.reset();
    finishing_.reset();
    filelist_.reset();
}

// ---- the start

void TThreadedOperation::btnthstartClick() {
    // Threads of the previous operation are awaited and released before any state of the new one
    // is reset.
    waitforend(-1);
    OperationView& view = state_.view();
    if (refuseunzipwithoutarchive(state_)) return;
    const Selections& selections = state_.selections;
    outcome_ = OperationOutcome::none;
    listingpath_.clear();

    state_.run.executionmode = ExecutionMode::thread;
    control_.resetcounters();
    control_.razpanel();
    // The file bar of the last operation stays full until a new one starts empty.
    view.showprogress({.file = 0});
    if (selections.sourcearchivepath.empty()) state_.operationtrack.setoperation(opzip);
    const int32_t operation = state_.operationtrack.current();
    // A refused start writes its activity line before the steps below name it.
    state_.operation.operationlabel.set(operation == opunzip ? "UNZIP" : "ZIP");
    state_.progresstrack.launch();
    if (state_.run.testrunactive) state_.run.testfinished = false;
    state_.run.mainstate = control::MainState::running;

    if (operation == opzip) {
        // The question of the selections shows where the archive goes.
        const ZipPlaces places = zipplaces(state_);
        control_.selections().usezipplaces(places.source, places.destination);
        if (!confirmnonrecursive(state_, places.source)) {
            refusestart();
            return;
        }
    }

    // Started after the non-recursive question, so that refusal needs no thread. A refusal of the
    // selections question below ends it through returntoidle.
    display_ = startdisplaythread(state_, [this](Phase phase) { progresscallback(phase); });
    view.allowexit(false);
    control_.enabstart(false);

    // refusestart sets confirmselections back to true, so after a refusal the next start asks
    // again.
    if (state_.run.confirmselections && !control_.askselections()) {
        refusestart();
        return;
    }
    if (operation == opzip) {
        zipstart();
    } else if (operation == opunzip) {
        unzipstart();
    } else {
        // Any other operation ends at once with no outcome.
        returntoidle(OperationOutcome::none);
    }
}

void TThreadedOperation::refusestart() {
    state_.operation.selectionsrefused = true;
    control_.finishsteps();
    showphase(Phase::none);
    control_.freeall();
    state_.run.confirmselections = true;
    returntoidle(OperationOutcome::refused);
}

// A start that ends before any worker exists: the display thread is released from
// its waits and the window goes back to idle, its start buttons following the
// selections again.
void TThreadedOperation::returntoidle(OperationOutcome outcome) {
    // Abandoned first: without it the display thread could wait for ever for events no worker
    // sets, and the wait below would never end.
    if (display_) display_->abandon();
    waitforend(-1);
    state_.operationtrack.setrunning(false);
    state_.run.mainstate = control::MainState::idle;
    state_.view().allowexit(true);
    // Rebuilt from the operation part, which also sets the start buttons from the summary.
    control_.showselections(SummaryPart::operation);
    outcome_ = outcome;
}

// The archive path is computed and shown before the source is checked, so a refused zip still
// shows where it would have written.
void TThreadedOperation::zipstart() {
    OperationView& view = state_.view();
    const Selections& selections = state_.selections;
    state_.operation.operationlabel.set("ZIP");
    state_.operation.numberoffiles = 0;
    state_.operation.unreadablecount = 0;
    state_.operation.cumulatedsizetext.set("0");

    const std::string source = selections.sourcefolder.get();
    const std::string archivepath =
        control_.newarchivepath(selections.destinationfolder.get(), source);
    listingpath_ = listings::listingfilename(archivepath);
    control_.selections().usearchivepath(archivepath);
    view.showarchive(archivepath);

    // A missing source counts as failed, while a no to replacing the archive counts as refused.
    if (refusenosource(state_, source)) {
        returntoidle(OperationOutcome::failed);
        return;
    }
    if (!confirmreplacement(state_, control_.selections(), archivepath)) {
        showphase(Phase::aborting);
        returntoidle(OperationOutcome::refused);
        return;
    }
    if (state_.switches.safemodelogenabled) state_.logs.opensafemodelog();
    filelist_ = std::make_unique<TAVStringList>();
    filelist_->name = "f4genfilelist";
    const bool recursive = selections.recursiveoption;
    if (!recursive) view.showprogress({.folder = source});
    // A test run logs the zip and creates no worker; filelist_ is released later by reap.
    if (state_.run.testrunactive) {
        logtestzip(state_, archivepath, source);
        returntoidle(OperationOutcome::none);
        return;
    }

    facade::ThreadedWork work;
    work.operation = opzip;
    work.sourcefolder = source;
    work.archivepath = archivepath;
    work.recursive = recursive;
    work.selectedfilename = selections.sourcearchivename.get();
    work.filelist = std::move(filelist_);
    createowner(std::move(work));
}

void TThreadedOperation::unzipstart() {
    const Selections& selections = state_.selections;
    state_.operation.operationlabel.set("UNZIP");
    // Called before sourcefolder is read, since it sets the unzip's source folder.
    control_.selections().useunzipplaces();
    const std::string source = selections.sourcefolder.get();
    const std::string fullarchivepath = control::unziparchivepath(state_);
    std::string extractfolder = selections.treeextractfolder.get();
    if (state_.run.testrunactive) {
        logtestunzip(state_, fullarchivepath);
        returntoidle(OperationOutcome::none);
        return;
    }
    // Without a folder from namedextractfolder, the archive's stem is joined to the extract
    // folder.
    if (selections.namedfolderoption) {
        // Not made: the worker finds no folder and fails as for a vanished one.
        const std::string named = facade::namedextractfolder(extractfolder, fullarchivepath);
        extractfolder =
            named.empty() ? platform::joinpath(extractfolder, facade::archivestem(fullarchivepath))
                          : named;
    }

    facade::ThreadedWork work;
    work.operation = opunzip;
    work.sourcefolder = source;
    // The worker gets both the selections' archive path and the full path from unziparchivepath.
    work.archivepath = selections.archivepath.get();
    work.fullarchivepath = fullarchivepath;
    work.extractfolder = extractfolder;
    work.selectedfilename = selections.sourcearchivename.get();
    createowner(std::move(work));
}

// A worker or finishing thread that cannot be created leaves nothing running: the
// start says so and goes back to idle.
void TThreadedOperation::createowner(facade::ThreadedWork work) {
    const bool zip = work.operation == opzip;
    // A copy of the stored hooks, so each operation adds its own usage-error steps without
    // changing workerhooks_.
    facade::WorkerHooks hooks = workerhooks_;
    // zip is captured by value, so the steps follow the operation this owner was created for.
    hooks.usageerrorsteps = [this, zip] {
        if (zip) {
            control_.zipendmessages();
        } else {
            control_.unzipendmessages();
        }
        control_.zipunzipterminate();
    };
    // Set before the owner exists, so onfinish and completeeventsequence pick this operation's
    // event sequence.
    finishingoperation_ = work.operation;
    try {
        owner_ = std::make_unique<facade::TExetronOwner>(
            state_, std::move(work), [this] { onfinish(); }, std::move(hooks));
    } catch (const std::exception&) {
        owner_.reset();
        state_.logs.writeerrorlog("worker thread could not be created", state_.switches.flushlogs);
        state_.view().showmessage(message(state_, Msg::nothread), MessageKind::error);
        returntoidle(OperationOutcome::failed);
        return;
    }
    // finishingcreated_ lets the timer start showing the finishing thread's state.
    finishing_ = owner_->finishing();
    finishingcreated_ = true;
}

// ---- the end

// The display thread follows the worker's events in order; those a worker did not
// set (a stop before the start, an archive that could not be opened, an error) are
// set here, so that it reaches its end instead of waiting for ever.
void TThreadedOperation::completeeventsequence(const facade::TExetron& worker) {
    // Walks the operation's sequence in order and signals each event missing from the worker's
    // list. Events already set are not signalled twice.
    const std::vector<std::string> set = worker.eventsset();
    const auto& sequence = finishingoperation_ == opzip ? zipworkerevents : unzipworkerevents;
    for (const char* event : sequence) {
        if (std::find(set.begin(), set.end(), event) == set.end()) signalevent(event);
    }
}

void TThreadedOperation::onfinish() {
    facade::TExetron* worker = owner_ ? owner_->worker() : nullptr;
    // Completed before anything else, so the display thread can reach its end on either path
    // below.
    if (worker != nullptr) completeeventsequence(*worker);
    if (worker != nullptr && worker->usageerror()) {
        // The worker has shown the result and reset the selections itself; what is
        // left is the owner's close and the display thread's last step.
        closeworkerowner();
        signalterminated();
        outcome_ = OperationOutcome::failed;
        return;
    }
    // Normal end: the main control's finishing steps run, then the outcome is read from the state.
    control_.finishsteps();
    outcome_ = outcomeof(state_, finishingoperation_);
}

void TThreadedOperation::closeworkerowner() {
    // Does nothing without an owner, so a call through the hook after onfinish closed it is
    // harmless.
    if (!owner_) return;
    owner_->FormClose();
    owner_.reset();
}

void TThreadedOperation::signalterminated() {
    signalevent(evterminated);
    // Also forwarded to the worker hooks' listener, when one is set.
    if (workerhooks_.eventset) workerhooks_.eventset(evterminated);
}

// ---- the window's parts

void TThreadedOperation::progresscallback(Phase phase) {
    OperationView& view = state_.view();
    // A failed operation's bar stays where the work ended: never full.
    const bool last =
        phase == Phase::ending || phase == Phase::aborting || phase == Phase::terminating;
    // A failed operation's last phases leave the bar where it stopped.
    if (!(last && state_.failed())) {
        // Capped at 100 whatever percentage the phase maps to.
        view.showprogress({.overall = std::min<int>(TProgresstrack::phasepercentof(phase), 100)});
    }
    view.processmessages();
    switch (phase) {
        case Phase::starting:
            signalevent(evstarted);
            break;
        case Phase::reading:
            signalevent(evreading);
            view.showstatus(StatusPart::activity, "reading ...");
            break;
        case Phase::opening:
            // Opening signals the same event as reading. infoseeking signals none, so the display
            // sequence has no event for it.
            signalevent(evreading);
            view.showstatus(StatusPart::activity, "opening ...");
            break;
        case Phase::examining:
            signalevent(evexamining);
            view.showstatus(StatusPart::activity, "examining ...");
            break;
        case Phase::writing:
            signalevent(evwriting);
            view.showstatus(StatusPart::activity, "writing ...");
            break;
        case Phase::infoseeking:
            view.showstatus(StatusPart::activity, "seeking infos ...");
            break;
        case Phase::unzipping:
            signalevent(evunzipping);
            view.showstatus(StatusPart::activity, "unzipping ...");
            break;
        case Phase::ending:
            signalevent(evended);
            break;
        default:
            break;
    }
}

// The counter advances on every tick, even before a finishing thread exists. Tick 1 gives "..",
// tick 2 "...", tick 3 ".".
void TThreadedOperation::Timer1Timer() {
    ++ticks_;
    const char* dots = ticks_ % 3 == 0 ? "." : ticks_ % 3 == 1 ? ".." : "...";
    if (!finishingcreated_) return;
    OperationView& view = state_.view();
    // The final word is shown once the finishing thread is gone, ended or not waiting, or once the
    // phase has reached terminating.
    if (!finishing_ || finishing_->finished() || !finishing_->waiting() ||
        engine::code(state_.progresstrack.phase()) >= engine::code(Phase::terminating)) {
        view.showstatus(StatusPart::outcome, state_.stopped()  ? "stopped"
                                             : state_.failed() ? "failed"
                                                               : "terminated");
        return;
    }
    std::string name;
    workerstatename(finishing_->workerstate(), name);
    view.showstatus(
        StatusPart::outcome,
        (finishingoperation_ == opzip ? "waiting end of zip : " : "waiting end of unzip : ") +
            name + dots);
}

// Only a running threaded operation with a live thread can be stopped. The request only sets the
// flag and the status text; no thread is stopped here.
bool TThreadedOperation::requeststop() {
    if (state_.run.executionmode != ExecutionMode::thread ||
        state_.run.mainstate != control::MainState::running || !running()) {
        return false;
    }
    state_.run.abortrequested = true;
    state_.view().showstatus(StatusPart::activity, "stopping ...");
    return true;
}

// Returns whether the window may close: at once when idle or not in thread mode. A closing during
// a run asks first, and a yes requests the stop and lets the close go on. A dismissed question
// also lets it close.
bool TThreadedOperation::FormCloseQuery() {
    if (state_.run.executionmode != ExecutionMode::thread ||
        state_.run.mainstate == control::MainState::idle) {
        return true;
    }
    OperationView& view = state_.view();
    const ClosingAnswer answer = view.confirmclosing(message(state_, Msg::closingcaption),
                                                     message(state_, Msg::closingquestion));
    // Ended while the question was open: nothing is left to stop, the close goes on.
    if (answer == ClosingAnswer::dismissed || state_.run.mainstate == control::MainState::idle) {
        return true;
    }
    if (answer == ClosingAnswer::no) return false;
    state_.run.abortrequested = true;
    view.showclosingmessage(message(state_, Msg::stoppingsoon));
    return true;
}

}  // namespace morvalen::operations
