#include "operations/main_control.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "control/activity_log.h"
#include "control/operation_events.h"
#include "control/program_state.h"
#include "control/source_collection.h"
#include "engine/entry_names.h"
#include "engine/zip_errors.h"
#include "facade/allzip.h"
#include "facade/unpacking.h"
#include "listings/archive_listing.h"
#include "listings/listing_file.h"
#include "operations/start_preparation.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/messages.h"
#include "support/names.h"

namespace morvalen::operations {

using control::ExecutionMode;
using control::MessageKind;
using control::OperationView;
using support::Msg;

namespace {

constexpr int kMaxSummaryFont = 13;

// Characters, not bytes: the summary holds UTF-8 paths.
size_t charactercount(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool zipside(int32_t operation) {
    return operation == control::opvoid || operation == control::opzip;
}

std::optional<int64_t> threadkernel100ns() {
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
    return static_cast<int64_t>(usage.ru_stime.tv_sec) * 10'000'000 +
           static_cast<int64_t>(usage.ru_stime.tv_usec) * 10;
}

}  // namespace

OperationOutcome outcomeof(const control::ProgramState& state, int32_t operation) {
    const bool aborted = operation == control::opzip ? state.operation.zipaborted.load()
                                                     : state.operation.unzipaborted.load();
    if (aborted || state.operation.operationerror || state.stopped() ||
        state.operation.numberoffiles < 0) {
        return OperationOutcome::failed;
    }
    return state.operation.unopenedcount > 0 ? OperationOutcome::incomplete
                                             : OperationOutcome::succeeded;
}

int summaryfontsize(int fieldwidth, size_t characters) {
    if (characters == 0) return kMaxSummaryFont;
    const double size = std::min(fieldwidth * 1.5 / static_cast<double>(characters),
                                 static_cast<double>(kMaxSummaryFont));
    return static_cast<int>(std::nearbyint(size));
}

TMainControl::TMainControl(control::ProgramState& state) : state_(state) {
    state_.operationtrack.setoperationchanged([this] { operationchanged(); });
    state_.progresstrack.setreleasefilelist([this] { filelist_.reset(); });
}

TMainControl::~TMainControl() {
    state_.operationtrack.setoperationchanged({});
    state_.progresstrack.setreleasefilelist({});
}

std::string TMainControl::renamednote() const {
    const int32_t renamed = state_.operation.renamedcount;
    if (renamed <= 0) return {};
    std::string note = message(Msg::entriesrenamed);
    const size_t at = note.find("%1");
    if (at != std::string::npos) note.replace(at, 2, std::to_string(renamed));
    return "\n" + note;
}

std::string TMainControl::message(support::Msg number) const {
    return support::message(state_.settings.messagelanguage.get(), number);
}

bool TMainControl::archiveselected() const {
    return !state_.selections.sourcearchivepath.empty();
}

void TMainControl::showphase(control::Phase phase) {
    state_.progresstrack.setphase(phase);
    state_.progresstrack.showphase(phase);
}

// ---- window rules and handlers

void TMainControl::enabstart(bool enable) {
    OperationView& view = state_.view();
    switch (state_.operationtrack.current()) {
        case control::opvoid:
        case control::opzip:
            view.allowstarts(enable, enable && !state_.selections.fullarchivelisting);
            break;
        case control::opunzip:
            view.allowstarts(enable, enable);
            break;
        case control::optozip:
        case control::optounzip:
            view.allowstarts(enable, false);
            break;
        default:  // listings leave both buttons as they are
            break;
    }
}

void TMainControl::razpanel() {
    OperationView& view = state_.view();
    for (control::StatusPart part : {control::StatusPart::activity, control::StatusPart::figures,
                                     control::StatusPart::outcome}) {
        view.showstatus(part, "");
    }
    view.showtiming(control::TimingTexts::cleared());
}

void TMainControl::ckbrecursivChange(bool checked) {
    state_.selections.recursiveoption = checked;
}

void TMainControl::ckbfullnameChange(bool checked) {
    state_.selections.fullpathoption = checked;
}

void TMainControl::ckbnamedfolderchange(bool checked) {
    state_.selections.namedfolderoption = checked;
}

void TMainControl::ckbflatchange(bool checked) {
    state_.selections.flatoption = checked;
}

bool TMainControl::setnameencoding(const std::string& name) {
    if (!engine::isknownnameencoding(name)) return false;
    state_.settings.nameencoding.set(name);
    return true;
}

std::string TMainControl::nameencoding() const {
    return state_.settings.nameencoding.get();
}

void TMainControl::ckbencryptchange(bool checked) {
    state_.selections.encryptoption = checked;
}

bool TMainControl::mnusafemodusClick() {
    // The activity line reads the normal-mode marker ("USM") from safemode itself.
    const bool on = !state_.selections.safemode;
    state_.selections.safemode = on;
    state_.switches.safemodelogenabled = on;
    state_.view().showstatus(control::StatusPart::safemode, on ? "SM=1" : "SM=0");
    return on;
}

bool TMainControl::mnuoptuserlogClick() {
    const bool on = !state_.switches.userlogenabled;
    state_.switches.userlogenabled = on;
    return on;
}

// ---- operation change and selections summary

void TMainControl::operationchanged() {
    OperationView& view = state_.view();
    control::Selections& selections = state_.selections;
    const control::Operation current = state_.operationtrack.current();
    const control::Operation previous = state_.operationtrack.previous();
    switch (current) {
        case control::opvoid:
        case control::opzip:
            view.showoptions(control::OptionsLayout::zip);
            if (current == control::opzip && selections.fullarchivelisting) {
                view.allowthreadstart(false);
            }
            view.showoperation(control::OperationItem::zip);
            // After a listing the previous code is no longer unzip: the tree that an
            // unzip left goes all the same.
            if (previous == control::opunzip || !selections.treeextractfolder.empty()) {
                view.showdestinationtree(false);
                selections.treeextractfolder.clear();
            }
            break;
        case control::opunzip:
            // Without an archive the window stays exactly as it was.
            if (!archiveselected()) return;
            view.showoptions(control::OptionsLayout::unzip);
            if (selections.fullarchivelisting) view.allowthreadstart(true);
            view.showoperation(control::OperationItem::unzip);
            // Whatever came before (a listing too), an unzip has its destination tree.
            if (previous == control::opvoid || previous == control::opzip ||
                previous == control::optounzip || selections.treeextractfolder.empty()) {
                view.showdestinationtree(true);
                // The new tree opens on the source tree's folder.
                selections.treeextractfolder.set(selections.treesourcefolder.get());
            }
            selections.extractfolder.set(selections.treeextractfolder.get());
            selections.destinationfolder.clear();
            break;
        default:
            break;
    }
    view.clearfileselection();
    view.clearwarning();
    showselections(SummaryPart::operation);
}

void TMainControl::showselections(SummaryPart part) {
    const control::Selections& selections = state_.selections;
    const control::Operation current = state_.operationtrack.current();
    const bool zip = zipside(current);
    if (part == SummaryPart::operation) {
        summaryoperation_.clear();
        control::operationname(current, summaryoperation_);
        if (current == control::oplistarchive || current == control::oplistfolder) {
            summaryoperation_.clear();
        }
    } else if (part == SummaryPart::source) {
        state_.operation.summarysource.set(zip ? zipplaces(state_).source
                                               : selections.sourcearchivepath.get());
    } else if (part == SummaryPart::destination) {
        state_.operation.summarydestination.set(zip ? zipplaces(state_).destination
                                                    : selections.extractfolder.get());
    }
    if (summaryoperation_.empty()) summaryoperation_ = "ZIP";
    if (state_.operation.summarydestination.empty()) {
        if (zip) {
            state_.operation.summarydestination.set(zipplaces(state_).destination);
        } else if (current == control::opunzip) {
            state_.operation.summarydestination.set(selections.extractfolder.get());
        }
    }

    const std::string source = state_.operation.summarysource.get();
    const std::string destination = state_.operation.summarydestination.get();
    const bool complete = !summaryoperation_.empty() && !source.empty() && !destination.empty();
    enabstart(complete);
    const std::string text = "-----OP : " + summaryoperation_ + " -----source : " + source +
                             " -----destin. : " + destination;
    OperationView& view = state_.view();
    view.showsummary(
        text, control::SummaryStyle{complete ? summarycompletecolour : summaryincompletecolour,
                                    summaryfontsize(view.summarywidth(), charactercount(text))});
    if (state_.run.testrunactive) state_.logs.writeziptestlog("edtselections : " + text);
}

bool TMainControl::askselections() {
    const control::Selections& selections = state_.selections;
    std::string text = message(Msg::selectionsapply);
    if (state_.operationtrack.current() == control::opzip) {
        text += "\r\nRecursif : " + message(selections.recursiveoption ? Msg::yes : Msg::no);
        text += "\r\nSource : " + selections.sourcefolder.get();
        text += "\r\nDestination : " + selections.destinationfolder.get();
    } else {
        text += "\r\nArchive : " + selections.sourcearchivepath.get();
        text += "\r\nExtrait vers : " + selections.treeextractfolder.get();
    }
    return state_.view().ask(control::Question::selections, message(Msg::selectionscaption), text);
}

// ---- timing and results

void TMainControl::startprocessortime() {
    kernelatstart_ = threadkernel100ns();
    state_.timing.helperkernel100ns = 0;
    processortimemeasured_ = false;
}

// The main-process "duration": what the main thread and the threads compressing for
// it spent in the kernel during this operation, the same measure a worker reports in
// thread mode. Never
// the value of an earlier threaded run.
void TMainControl::setprocessortime() {
    if (state_.run.executionmode != ExecutionMode::processus) return;
    std::optional<int64_t> now = threadkernel100ns();
    if (state_.timing.workendkernel100ns >= 0) now = state_.timing.workendkernel100ns.load();
    processortimemeasured_ = kernelatstart_ && now && *now >= *kernelatstart_;
    // The threads that compressed for the main thread count too.
    if (processortimemeasured_) *now += state_.timing.helperkernel100ns;
    state_.timing.kerneltime = processortimemeasured_
                                   ? static_cast<double>(*now - *kernelatstart_) / 864'000'000'000.0
                                   : 0.0;
}

void TMainControl::showprocessortime() {
    if (state_.run.executionmode == ExecutionMode::processus && !processortimemeasured_) {
        state_.view().showtiming({.duration = ""});
    }
}

void TMainControl::timingstep() {
    state_.view().operationended();
    state_.timingstep();
    setprocessortime();
}

std::string TMainControl::stoppedmessage(bool zip) const {
    if (zip) return message(Msg::zipstopped);
    std::string text = message(Msg::unzipstopped);
    const size_t at = text.find("%1");
    if (at != std::string::npos) {
        text.replace(at, 2, std::to_string(std::max(state_.operation.numberoffiles.load(), 0)));
    }
    return text;
}

// The error message, with the first problem the engine reported: the user learns why.
std::string TMainControl::failuremessage(support::Msg number) const {
    std::string text = message(number);
    const std::string problem = state_.operation.firstproblem.get();
    if (!problem.empty()) text += "\r\n" + problem;
    return text;
}

void TMainControl::zipendmessages() {
    timingstep();
    OperationView& view = state_.view();
    if (state_.stopped()) endstopped(true);
    if (state_.operation.zipaborted) {
        view.showmessage(failuremessage(Msg::operationaborted), MessageKind::warning);
        return;
    }
    if (state_.stopped()) view.showmessage(message(Msg::willclose));
    if (!state_.operation.operationerror && !state_.stopped()) {
        view.showmessage(
            message(state_.operation.unopenedcount == 0 ? Msg::zipsucceeded : Msg::zipincomplete));
    } else if (state_.stopped()) {
        state_.pause(1000);
        view.showmessage(stoppedmessage(true), MessageKind::warning);
    } else {
        view.showmessage(failuremessage(Msg::ziperror), MessageKind::warning);
        if (state_.operation.fat32indicator != 0) {
            view.showmessage(message(Msg::fat32limit), MessageKind::warning);
        }
    }
}

void TMainControl::unzipendmessages() {
    timingstep();
    OperationView& view = state_.view();
    if (state_.operation.unzipaborted) {
        view.showmessage(failuremessage(Msg::operationaborted), MessageKind::warning);
    } else if (state_.stopped()) {
        state_.pause(1000);
        view.showmessage(stoppedmessage(false), MessageKind::warning);
    } else if (state_.operation.operationerror) {
        view.showmessage(failuremessage(Msg::unziperror), MessageKind::warning);
    } else {
        view.showmessage(message(Msg::unzipsucceeded) + renamednote(), MessageKind::information);
    }
}

void TMainControl::zipunzipterminate() {
    if (!state_.run.testrunactive) state_.releasecurrentfacade();
    state_.view().allowexit(true);
    enabstart(true);
    showphase(control::Phase::terminating);
    showprocessortime();
    if (state_.switches.userlogenabled) writeactivity();
    state_.pause(10);
    resetparameters();
    state_.run.testfinished = true;
}

// ---- finishing and reset

// A stopped zip leaves no archive behind: the writer removes its own unfinished file,
// and nothing else of that name is touched, as another run may have made it. The
// result counts what is really on disk.
void TMainControl::endstopped(bool zip) {
    if (!zip) return;  // the unzip counted what it wrote
    state_.operation.numberoffiles = 0;
    state_.operation.cumulatedsizetext.set("0");
}

void TMainControl::writeactivity() {
    const auto started = platform::createevent(control::evstartlogactivity);
    const auto ended = platform::createevent(control::evendlogactivity);
    started->set();
    const control::TimingResult timing = state_.timingresult();
    control::logactivity(state_, timing.durationseconds, timing.numberoffiles, timing.unopenedcount,
                         state_.operation.operationlabel.get(), timing.cumulatedsizetext,
                         timing.end, timing.begin);
    ended->set();
    // Set just above: the wait ends at once, and a limit keeps it so in any case.
    ended->wait(1000);
}

bool TMainControl::libercondition(FinishAwaited which) {
    const auto holds = [&] {
        const bool processus = state_.run.executionmode == ExecutionMode::processus;
        if (which == FinishAwaited::zip) {
            return processus || state_.operation.currentzipstate == control::wsended ||
                   state_.operation.selectionsrefused;
        }
        if (which == FinishAwaited::unzip) {
            return processus || state_.operation.currentunzipstate == control::wsended ||
                   state_.operation.selectionsrefused;
        }
        const control::Operation current = state_.operationtrack.current();
        return current == control::opunzip || processus ||
               (current == control::opzip &&
                (state_.operation.currentzipstate == control::wsended ||
                 state_.operation.selectionsrefused));
    };
    while (!holds()) {
        if (hooks_.workerended && hooks_.workerended()) return holds();
        state_.pause(100);
    }
    return true;
}

void TMainControl::finishsteps() {
    timingstep();
    OperationView& view = state_.view();
    const control::Operation current = state_.operationtrack.current();
    if (current == control::opzip || current == control::opunzip) {
        const bool zip = current == control::opzip;
        libercondition(zip ? FinishAwaited::zip : FinishAwaited::unzip);
        if (state_.run.executionmode == ExecutionMode::thread && !state_.run.testrunactive &&
            hooks_.closeworkerowner) {
            hooks_.closeworkerowner();
        }
        const bool stopped = state_.stopped();
        if (stopped) endstopped(zip);
        enabstart(true);
        view.allowexit(true);
        const bool aborted =
            zip ? state_.operation.zipaborted.load() : state_.operation.unzipaborted.load();
        if (aborted || state_.operation.operationerror || state_.operation.selectionsrefused ||
            stopped) {
            if (stopped) {
                view.showmessage(stoppedmessage(zip), MessageKind::warning);
            } else if (!state_.operation.selectionsrefused) {
                view.showmessage(failuremessage(zip ? Msg::ziperror : Msg::unziperror),
                                 MessageKind::warning);
            }
        } else if (zip) {
            view.showmessage(message(state_.operation.unopenedcount == 0 ? Msg::zipsucceeded
                                                                         : Msg::zipincomplete));
        } else {
            view.showmessage(message(Msg::unzipsucceeded) + renamednote());
        }
    }
    libercondition(FinishAwaited::current);
    // The phase first: the display thread reads it as soon as the event wakes it.
    state_.progresstrack.setphase(control::Phase::terminating);
    if (hooks_.signalterminated) hooks_.signalterminated();
    if (state_.switches.safemodelogenabled) state_.logs.closesafemodelog();
    state_.run.testfinished = true;
    if (state_.switches.userlogenabled) writeactivity();
    state_.pause(10);
    resetparameters();
}

void TMainControl::resetparameters() {
    selections_.clear();
}

// ---- the start

void TMainControl::resetcounters() {
    state_.operation.reset();
    state_.run.abortrequested = false;
}

void TMainControl::freeall() {
    state_.progresstrack.setphase(control::Phase::terminating);
    filelist_.reset();
    if (!state_.run.testrunactive) state_.releasecurrentfacade();
    state_.view().allowexit(true);
}

std::string TMainControl::makearchivename(const std::string& sourcefolder) {
    const platform::TDateTime now = state_.now();
    state_.logs.setsafemodelogname(
        support::stampedname(sourcefolder, now, "valensafemoduslog.txt"));
    return support::stampedname(sourcefolder, now, "morvalen.zip");
}

std::string TMainControl::makearchivename() {
    return makearchivename(state_.selections.sourcefolder.get());
}

std::string TMainControl::newarchivepath(const std::string& destination,
                                         const std::string& source) {
    // Named even when the user chose the path: the safe-mode log takes the name too.
    const std::string usual = platform::joinpath(destination, makearchivename(source));
    const std::string chosen = state_.selections.chosenarchivepath.get();
    if (chosen.empty()) return usual;
    state_.selections.chosenarchivepath.clear();  // for one zip only
    return chosen;
}

void TMainControl::refusestart() {
    state_.operation.selectionsrefused = true;
    state_.operationtrack.setrunning(false);
    finishsteps();
    showphase(control::Phase::none);
    freeall();
}

// A start that cannot go on before anything was written: back to idle, so that the
// window does not stay in the running state.
void TMainControl::endunstarted() {
    state_.operationtrack.setrunning(false);
    state_.releasecurrentfacade();
    showphase(control::Phase::none);
    state_.run.mainstate = control::MainState::idle;
    state_.view().allowexit(true);
}

void TMainControl::btnStartClick() {
    OperationView& view = state_.view();
    if (refuseunzipwithoutarchive(state_)) return;
    state_.run.executionmode = ExecutionMode::processus;
    resetcounters();
    razpanel();
    startprocessortime();
    outcome_ = OperationOutcome::none;
    startended_ = false;
    if (!archiveselected()) {
        state_.operationtrack.setoperation(control::opzip);
    } else {
        // After a listing from the menu the archive is still selected: its unzip.
        state_.operationtrack.setoperation(control::opunzip);
    }
    // A refused start writes its activity line before any step names the operation.
    state_.operation.operationlabel.set(
        state_.operationtrack.current() == control::opunzip ? "UNZIP" : "ZIP");

    state_.progresstrack.launch();
    showphase(control::Phase::starting);
    state_.run.mainstate = control::MainState::running;
    view.showprogress({.overall = 0, .file = 0});
    view.showtiming({.end = ""});
    state_.operationtrack.setrunning(true);

    if (state_.run.confirmselections && !askselections()) {
        refusestart();
        state_.run.confirmselections = true;
        outcome_ = OperationOutcome::refused;
        return;
    }

    const int32_t operation = state_.operationtrack.current();
    if (operation == control::opzip) {
        zipstep();
    } else {
        unzipstep();
    }
    if (startended_) return;
    // Each step ends with the ending or the aborting phase; one that could not get
    // there still runs once.
    state_.operationtrack.setrunning(false);

    if (operation == control::opzip) {
        zipendmessages();
    } else {
        unzipendmessages();
    }
    // Already decided when the replacement of an existing archive was refused.
    if (outcome_ == OperationOutcome::none) outcome_ = outcomeof(state_, operation);
    zipunzipterminate();
}

void TMainControl::zipstep() {
    OperationView& view = state_.view();
    control::Selections& selections = state_.selections;
    state_.operation.operationlabel.set("ZIP");
    auto facade = std::make_shared<facade::TAllZip>(state_);
    state_.setcurrentfacade(facade);

    const ZipPlaces places = zipplaces(state_);
    const std::string& source = places.source;
    selections.sourcefolder.set(source);

    if (!confirmnonrecursive(state_, source)) {
        refusestart();
        startended_ = true;
        outcome_ = OperationOutcome::refused;
        return;
    }

    const std::string archivepath = newarchivepath(places.destination, source);
    selections.archivepath.set(archivepath);
    view.showarchive(archivepath);
    view.processmessages();

    if (refusenosource(state_, source)) {
        endunstarted();
        startended_ = true;
        outcome_ = OperationOutcome::failed;
        return;
    }

    if (!confirmreplacement(state_, archivepath)) {
        outcome_ = OperationOutcome::refused;
        showphase(control::Phase::aborting);
        return;
    }

    if (state_.switches.safemodelogenabled) state_.logs.opensafemodelog();
    view.allowexit(false);
    enabstart(false);

    filelist_ = std::make_unique<control::TAVStringList>();
    filelist_->name = "genfilelist";
    facade->setarchivename(archivepath);

    const bool recursive = selections.recursiveoption;
    if (!recursive) view.showprogress({.folder = source});
    showphase(control::Phase::reading);
    if (recursive && state_.run.testrunactive) {
        logtestzip(state_, archivepath, source);
    } else {
        int32_t unreadable = state_.operation.unreadablecount;
        const int32_t listed =
            control::recursivezip(state_, *filelist_, source, recursive, unreadable);
        state_.operation.unreadablecount = unreadable;
        // The walk has already counted the files of the subfolders.
        state_.operation.numberoffiles += listed;
        state_.operation.unopenedcount = unreadable;
    }
    showphase(control::Phase::writing);
    if (!(recursive && state_.run.testrunactive)) {
        try {
            facade->packfiles(*filelist_);
        } catch (const engine::EUsageError&) {
            showphase(control::Phase::aborting);
        } catch (...) {
            // An error the facade did not handle (a listed file that vanished, ...):
            // the zip ends normally, but its result must not read as a success.
            state_.operation.operationerror = true;
        }
    }
    // A stopped or failed zip has no archive to list.
    if (selections.fullarchivelisting && state_.operation.archivecommitted) {
        try {
            listings::buildarchivelisting(state_, false);
        } catch (const std::exception& error) {
            view.showmessage(error.what(), MessageKind::error);
        }
    }
    showphase(control::Phase::ending);
}

void TMainControl::unzipstep() {
    control::Selections& selections = state_.selections;
    state_.operation.operationlabel.set("UNZIP");
    auto facade = std::make_shared<facade::TAllZip>(state_);
    state_.setcurrentfacade(facade);

    const std::string archivepath = control::unziparchivepath(state_);
    facade->setarchivename(archivepath);

    const std::string extractfolder = selections.extractfolder.get();
    try {
        facade::operunzip(state_, extractfolder);
    } catch (const engine::EUsageError&) {
        showphase(control::Phase::aborting);
    } catch (...) {
        state_.operation.operationerror = true;
    }
    const control::Phase phase = state_.progresstrack.phase();
    if (state_.run.testrunactive) {
        // the test window stops the unzip before the extraction on purpose
    } else if (phase != control::Phase::ending && phase != control::Phase::aborting) {
        // The unzip stopped before extracting anything (an archive without the
        // ".zip" extension): an interrupted operation, not a success.
        showphase(control::Phase::aborting);
    } else if (state_.operation.numberoffiles < 0) {
        // "Extraction failed" was shown; the result must not call it a success.
        state_.operation.operationerror = true;
    }
    if (state_.run.testrunactive) logtestunzip(state_, archivepath);
}

}  // namespace morvalen::operations
