/*
 * Turns phase, sub-phase, operation, worker-state and mode codes into the names that logs use and
 * into status texts and percentages, and implements the two trackers. TOperationtrack keeps the
 * current and previous operation and calls the main window's hook when the operation changes.
 * TProgresstrack keeps the progress figures as relaxed atomics and passes file counts to the
 * OperationView only in thread mode. showphase is the hub: each phase writes its status text, and
 * ending, aborting and terminating also mark the end of the work, clear the running flag, release
 * the facade or show the results. create sets the millisecond origin that elapsedms measures from,
 * so it must run first.
 */
#include "control/trackers.h"

#include "control/program_state.h"
#include "control/user_messages.h"
#include "platform/files.h"
#include "support/time_texts.h"

namespace morvalen::control {
namespace {

// Milliseconds in one day; elapsedms adds it when the clock has passed midnight since the
// reference.
constexpr int32_t kMsPerDay = 86'400'000;

// Indexed by engine::code(phase). Codes 13 and 14 have no name, so phasename leaves the text
// unchanged for them, while kPhaseStatus still gives them status texts.
const char* const kPhaseNames[engine::kPhaseCount] = {
    "void",
    "starting",
    "reading",
    "opening",
    "examining",
    "writing",
    "infoseeking",
    "zipping",
    "extracting",
    "saving",
    "unzipping",
    "writing to disk",
    "directory  building",
    nullptr,
    nullptr,
    "ending",
    "aborting",
    "terminating",
};

// Status panel 0 per phase; starting is written in the main-process mode only.
const char* const kPhaseStatus[engine::kPhaseCount] = {
    "",
    "starting ...",
    "reading file tree ...",
    "examining zip file ...",
    "examining zip file ...",
    "writing archive ...",
    "seeking info ...",
    "zipping files ...",
    "extracting files ...",
    "saving archive ...",
    "extracting files ...",
    "extracting files ...",
    "building directory ...",
    "starting list archive ...",
    "list archive done",
    "ending ...",
    "aborting ...",
    "done",
};

// The overall percentage for each code, in the order of kPhaseNames. The values do not rise
// steadily: code 9 (saving) is 80, code 10 (unzipping) is 20, and code 16 (aborting) is 255.
constexpr uint8_t kPhasePercent[engine::kPhaseCount] = {0,  0,  5, 5,  7, 10, 20, 30,  10,
                                                        80, 20, 0, 90, 0, 0,  95, 255, 100};
// Each ending sub-phase (subending, end-entry) counts 100 and each starting one counts 0; code 2
// has no name.
constexpr uint8_t kSubphasePercent[engine::kSubPhaseCount] = {0, 100, 0, 100, 0};

const char* const kSubphaseNames[engine::kSubPhaseCount] = {"substarting", "subending", nullptr,
                                                            "start-entry", "end-entry"};

// Covers operation codes 0 to 4 only, so oplistarchive (5) and oplistfolder (6) fall outside and
// operationname leaves the text unchanged for them.
const char* const kOperationNames[] = {"VOID", "ZIP", "UNZIP", "->ZIP", "->UNZIP"};

// Indexed by the WorkerState value. Entries 0 and 1 are null, so wsnone gets no name and the names
// begin at wsstarting = 2.
const char* const kWorkerStateNames[] = {nullptr,    nullptr,     "starting", "listing",
                                         "listed",   "packing",   "packdone", "opening",
                                         "opendone", "unzipping", "ending",   "ended"};

// Checks the code against the array size N before indexing. A negative code, a code past the end,
// or a null entry all leave text as the caller set it, rather than clearing it.
template <size_t N>
void namefrom(const char* const (&names)[N], int32_t code, std::string& text) {
    if (code >= 0 && static_cast<size_t>(code) < N && names[code] != nullptr) text = names[code];
}

// The time of day in milliseconds as support::mstimestampof gives it; elapsedms treats this value
// as wrapping once a day.
int32_t msnow(const ProgramState& state) {
    return support::mstimestampof(state.now());
}

}  // namespace

void phasename(Phase phase, std::string& text) {
    namefrom(kPhaseNames, engine::code(phase), text);
}
void subphasename(SubPhase subphase, std::string& text) {
    namefrom(kSubphaseNames, engine::code(subphase), text);
}
void operationname(int32_t operation, std::string& text) {
    namefrom(kOperationNames, operation, text);
}
void workerstatename(int32_t state, std::string& text) {
    namefrom(kWorkerStateNames, state, text);
}
void executionmodename(ExecutionMode mode, std::string& text) {
    switch (mode) {
        case ExecutionMode::processus:
            text = "PROCESSUS";
            break;
        case ExecutionMode::thread:
            text = "THREAD";
            break;
    }
}
void booltext(bool value, std::string& text) {
    text = value ? "true" : "false";
}

// ---- TOperationtrack

void TOperationtrack::setrunning(bool value) {
    if (running() != value) running_.store(value, std::memory_order_relaxed);
}

// The early return keeps a repeated code from copying current into previous and from firing the
// hook. For example, zip then zip leaves previous as it was, while zip then unzip makes previous
// opzip.
void TOperationtrack::setoperation(Operation code) {
    if (code == current()) return;
    previous_.store(current(), std::memory_order_relaxed);
    current_.store(code, std::memory_order_relaxed);
    if (operationchanged_) operationchanged_();
}

// Only the file's existence is checked. On failure the message is shown in the user's language,
// and neither the operation nor the hook changes.
bool TOperationtrack::changeoperation(const std::string& file, Operation code) {
    if (!platform::fileexists(file)) {
        state_.view().showmessage(message(state_, support::Msg::operationnotchanged));
        return false;
    }
    setoperation(code);
    return true;
}

// ---- TProgresstrack

TProgresstrack::TProgresstrack(ProgramState& state) : state_(state) {}

// The creation moment is split into a time and a date stamp. referencems_ becomes the origin for
// elapsedms. archiveopen_ is cleared directly, so the 100 ms pause of setarchiveopen is not taken.
void TProgresstrack::create(platform::TDateTime creationmoment) {
    const platform::TimeStamp stamp = platform::datetimetotimestamp(creationmoment);
    creationtime_.store(stamp.time, std::memory_order_relaxed);
    creationdate_.store(stamp.date, std::memory_order_relaxed);
    referencems_.store(msnow(state_), std::memory_order_relaxed);
    archiveopen_.store(false, std::memory_order_relaxed);
    OperationView& view = state_.view();
    view.showprogress({.overall = 0, .file = 0});
    // Thread mode clears the begin as well: its display thread writes it anew.
    view.showtiming(state_.run.executionmode == ExecutionMode::thread
                        ? TimingTexts{.begin = "", .end = ""}
                        : TimingTexts{.end = ""});
}

platform::TimeStamp TProgresstrack::creationstamp() const {
    platform::TimeStamp stamp;
    stamp.time = creationtime_.load(std::memory_order_relaxed);
    stamp.date = creationdate_.load(std::memory_order_relaxed);
    return stamp;
}

// A code outside 0 to kPhaseCount−1 yields 0 instead of reading past the table.
uint8_t TProgresstrack::phasepercentof(Phase phase) {
    const int32_t p = engine::code(phase);
    return p >= 0 && p < engine::kPhaseCount ? kPhasePercent[p] : 0;
}

uint8_t TProgresstrack::subphasepercentof(SubPhase subphase) {
    const int32_t s = engine::code(subphase);
    return s >= 0 && s < engine::kSubPhaseCount ? kSubphasePercent[s] : 0;
}

// In the main-process mode only the stored count changes; the file bar's maximum is set in thread
// mode alone.
void TProgresstrack::setfilecount(int32_t count) {
    filecount_.store(count, std::memory_order_relaxed);
    if (state_.run.executionmode == ExecutionMode::thread) {
        state_.view().showprogress({.filecount = count});
    }
}

// The Progress sets nextfile rather than file, so the bar steps by one on each call whatever the
// index is. The folder shown is state.operation.currentfolder as read at this moment.
void TProgresstrack::setcurrentfile(int32_t index) {
    currentfile_.store(index, std::memory_order_relaxed);
    if (state_.run.executionmode == ExecutionMode::thread) {
        state_.view().showprogress(
            {.nextfile = true, .folder = state_.operation.currentfolder.get()});
    }
}

// Because of the early return, the caller is paused 100 ms only when the value actually changes.
void TProgresstrack::setarchiveopen(bool open) {
    if (open == archiveopen()) return;
    archiveopen_.store(open, std::memory_order_relaxed);
    state_.pause(100);
}

// workend and workendkernel100ns are cleared before the new operation. markworkend keeps only the
// first mark of an operation, so a value left from the last run would otherwise stand. The launch
// line is written only when the user log is enabled.
void TProgresstrack::launch() {
    const platform::TDateTime now = state_.now();
    launchtime_.store(now, std::memory_order_relaxed);
    state_.timing.workend = 0;
    state_.timing.workendkernel100ns = -1;
    state_.view().showtiming({.begin = platform::longtimetext(now)});
    if (!state_.switches.userlogenabled) return;
    std::string operation, mode;
    operationname(state_.operationtrack.current(), operation);
    executionmodename(state_.run.executionmode, mode);
    state_.logs.writeuserlog("Operation launched  at : " + platform::datetimetext(now) + " ; " +
                             operation + " ; " + mode);
}

// For example, with the reference at 86,399,000 and now at 1,000, the result is 86,400,000 −
// 86,399,000 + 1,000 = 2,000 ms. Past a full day the result starts again from small values.
int32_t TProgresstrack::elapsedms() const {
    const int32_t now = msnow(state_);
    const int32_t reference = referencems_.load(std::memory_order_relaxed);
    return now >= reference ? now - reference : kMsPerDay - reference + now;
}

void TProgresstrack::showphase(Phase phase) {
    const int32_t p = engine::code(phase);
    // Codes outside the tables are ignored, since the status texts are indexed by p.
    if (p < 0 || p >= engine::kPhaseCount) return;
    OperationView& view = state_.view();
    const bool processus = state_.run.executionmode == ExecutionMode::processus;
    switch (phase) {
        case Phase::starting:
            if (processus) view.showstatus(StatusPart::activity, kPhaseStatus[p]);
            return;
        // markworkend runs before anything else, so the result boxes that follow are not timed.
        // The main-process mode then shows the end time from timing.workend.
        case Phase::ending:
            // The work is done: what follows (result boxes) is not timed.
            state_.markworkend();
            // In thread mode the display thread shows the end.
            if (!processus) return;
            view.showtiming({.end = platform::longtimetext(state_.timing.workend)});
            view.showstatus(StatusPart::activity, kPhaseStatus[p]);
            state_.operationtrack.setrunning(false);
            return;
        // Marks the end, clears the running flag, and sets the zip- or unzip-aborted flag that
        // matches the current operation; every other operation sets neither. After a 250 ms pause
        // the current facade is released.
        case Phase::aborting: {
            state_.markworkend();
            view.showstatus(StatusPart::activity, kPhaseStatus[p]);
            state_.operationtrack.setrunning(false);
            const int32_t operation = state_.operationtrack.current();
            if (operation == opzip) state_.operation.zipaborted = true;
            if (operation == opunzip) state_.operation.unzipaborted = true;
            state_.pause(250);
            state_.releasecurrentfacade();
            return;
        }
        case Phase::terminating: {
            // Stopped takes precedence: failed is asked only when the operation was not stopped,
            // so the two texts never both apply.
            const bool stopped = state_.stopped();
            const bool failed = !stopped && state_.failed();
            view.showstatus(StatusPart::activity, stopped  ? "stopped"
                                                  : failed ? "failed"
                                                           : kPhaseStatus[p]);
            // The results are shown in both modes. Only the main-process mode writes the outcome
            // and runs the release-file-list hook, if one is set.
            showresults();
            if (processus) {
                view.showstatus(StatusPart::outcome, stopped  ? "stopped"
                                                     : failed ? "failed"
                                                              : "terminated");
                if (releasefilelist_) releasefilelist_();
            }
            state_.pause(1000);
            return;
        }
        // Every other phase only writes its status text; for example, code 13 shows "starting list
        // archive ...".
        default:
            view.showstatus(StatusPart::activity, kPhaseStatus[p]);
            return;
    }
}

void TProgresstrack::showresults() {
    // A single snapshot, so the duration, file count and size all come from the same moment.
    const TimingResult timing = state_.timingresult();
    OperationView& view = state_.view();
    view.showtiming({.duration = support::kerneltimetext(timing.kerneltime),
                     .durationseconds = std::to_string(timing.durationseconds),
                     .files = std::to_string(timing.numberoffiles)});
    view.showstatus(StatusPart::figures, "Size of files in bytes : " + timing.cumulatedsizetext);
}

}  // namespace morvalen::control
