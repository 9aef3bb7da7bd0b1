/*
 * Opens, readies and closes a run of the program on the shared program state, and lets the message
 * language change between operations. The order the header sets out is openprogramsession before
 * operation control is made, readyprogramsession once a TMainControl exists, and
 * closeprogramsession at the end. keeplogsinstatefolder moves the log folder and has to run before
 * the session opens the logs.
 */
#include "operations/program_session.h"

#include "control/program_state.h"
#include "operations/main_control.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "support/messages.h"

namespace morvalen::operations {

void openprogramsession(control::ProgramState& state) {
    state.run.mainstate = control::MainState::creating;
    // A fresh run starts with no aborted zip or unzip and no refused selections left over; the
    // release configuration also ends any test run.
    state.operation.zipaborted = false;
    state.operation.unzipaborted = false;
    state.operation.selectionsrefused = false;
    if (state.switches.releaseconfiguration) {
        state.switches.applyreleaseconfiguration();
        state.run.testrunactive = false;
    }
    const std::string chosen = state.settings.languagechoice.get();
    // An empty saved choice falls back to the environment's language, so a run without a choice
    // follows the locale.
    state.settings.messagelanguage.set(chosen.empty() ? support::environmentlanguage() : chosen);

    // Safe-mode logging always starts off, matching the "SM=0" shown below; togglesafemode later
    // turns both on together.
    state.switches.safemodelogenabled = false;
    if (state.switches.debuglogenabled) state.logs.opendebuglog();
    if (state.switches.userlogenabled) state.logs.openuserlog();
    if (state.switches.errorlogenabled) state.logs.openerrorlog();

    state.operation.workerstatenametext.set("-");
    state.view().showstatus(control::StatusPart::safemode, "SM=0");
    // The operation tracker starts on zip; the window adapts itself to every later
    // change through operation control.
    state.operationtrack.setoperation(control::opzip);
}

bool chooselanguage(control::ProgramState& state, std::string_view tag) {
    // Both checks come before any write, so a refused tag leaves the saved choice and the current
    // language untouched.
    if (!support::languagecode(tag) || state.run.mainstate == control::MainState::running) {
        return false;
    }
    // The saved choice serves the next runs' opening, and the message language applies from now
    // on.
    state.settings.languagechoice.set(std::string(tag));
    state.settings.messagelanguage.set(std::string(tag));
    return true;
}

void readyprogramsession(control::ProgramState& state, TMainControl& control) {
    control.selections().resetoptions();
    state.progresstrack.create(state.now());
    control.enabstart(false);
    state.run.mainstate = control::MainState::idle;
}

void closeprogramsession(control::ProgramState& state) {
    if (state.switches.debuglogenabled) state.logs.closedebuglog();
    if (state.switches.userlogenabled) {
        state.logs.writeuserlog("session morvalen ended on : " +
                                platform::datetimetext(state.now()));
        state.logs.closeuserlog();
    }
}

std::string keeplogsinstatefolder(control::ProgramState& state) {
    const std::string base = platform::statefolder();
    // Without a state folder the log folder is not changed, and the empty result tells the caller.
    if (base.empty()) return {};
    const std::string folder = base + "/morvalen";
    state.logs.setfolder(folder);
    // The log folder is already set when the folder is made; an empty result reports that it could
    // not be made.
    return platform::forcedirectories(folder, 0700) ? folder : std::string();
}

}  // namespace morvalen::operations
