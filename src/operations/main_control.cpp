#include "operations/main_control.h"

#include <filesystem>

#include "control/activity_log.h"
#include "control/operation_events.h"
#include "control/program_state.h"
#include "control/source_collection.h"
#include "control/user_messages.h"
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
using control::message;
using control::MessageKind;
using control::OperationView;
using support::Msg;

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
    std::string note = message(state_, Msg::entriesrenamed);
    const size_t at = note.find("%1");
    if (at != std::string::npos) note.replace(at, 2, std::to_string(renamed));
    return "\n" + note;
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

bool TMainControl::setnameencoding(const std::string& name) {
    if (!engine::isknownnameencoding(name)) return false;
    state_.settings.nameencoding.set(name);
    return true;
}

std::string TMainControl::nameencoding() const {
    return state_.settings.nameencoding.get();
}

bool TMainControl::mnulistarchiveClick() {
    selections_.uselistingplaces();
    return listings::listselectedarchive(state_);
}

bool TMainControl::mnuoptuserlogClick() {
    const bool on = !state_.switches.userlogenabled;
    state_.switches.userlogenabled = on;
    return on;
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
            view.showmessage(message(state_, state_.operation.unopenedcount == 0
                                                 ? Msg::zipsucceeded
                                                 : Msg::zipincomplete));
        } else {
            view.showmessage(message(state_, Msg::unzipsucceeded) + renamednote());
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
    const std::string chosen = selections_.takechosenarchivepath();
    return chosen.empty() ? usual : chosen;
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
    const control::Selections& selections = state_.selections;
    state_.operation.operationlabel.set("ZIP");
    auto facade = std::make_shared<facade::TAllZip>(state_);
    state_.setcurrentfacade(facade);

    const ZipPlaces places = zipplaces(state_);
    const std::string& source = places.source;
    selections_.usezipsource(source);

    if (!confirmnonrecursive(state_, source)) {
        refusestart();
        startended_ = true;
        outcome_ = OperationOutcome::refused;
        return;
    }

    const std::string archivepath = newarchivepath(places.destination, source);
    selections_.usearchivepath(archivepath);
    view.showarchive(archivepath);
    view.processmessages();

    if (refusenosource(state_, source)) {
        endunstarted();
        startended_ = true;
        outcome_ = OperationOutcome::failed;
        return;
    }

    if (!confirmreplacement(state_, selections_, archivepath)) {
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
    const control::Selections& selections = state_.selections;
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
