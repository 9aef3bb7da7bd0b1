/*
 * Implements the rules that both starts run before writing anything: where a zip reads and writes,
 * taken from the network boxes and the trees; refusals that show a message and return true; and
 * questions that return false on a no. It also writes the test-mode log lines. The replacement
 * question records a yes through SelectionService and replaces nothing itself. Each start calls
 * these in its own order and decides what a refusal does.
 */
#include "operations/start_preparation.h"

#include "control/program_state.h"
#include "control/source_collection.h"
#include "control/user_messages.h"
#include "operations/selections.h"
#include "platform/files.h"
#include "support/messages.h"

namespace morvalen::operations {

using control::message;

// A checked "network SRC" with a folder reads that folder and writes to the working directory;
// otherwise the tree's folder is both source and destination. A checked "network DST" holding a
// folder then overrides the destination in either case.
ZipPlaces zipplaces(const control::ProgramState& state) {
    const control::Selections& selections = state.selections;
    ZipPlaces places;
    if (selections.networksourcechecked && !selections.networksourcefolder.empty()) {
        places.source = selections.networksourcefolder.get();
        places.destination = platform::currentdirectory();
    } else {
        places.source = selections.treesourcefolder.get();
        places.destination = places.source;
    }
    if (selections.networkdestchecked && !selections.destinationfolder.empty()) {
        places.destination = selections.destinationfolder.get();
    }
    return places;
}

// Only an unzip with an empty archive path is refused; every other operation passes with false.
bool refuseunzipwithoutarchive(control::ProgramState& state) {
    if (state.operationtrack.current() != control::opunzip ||
        !state.selections.sourcearchivepath.empty()) {
        return false;
    }
    state.view().showmessage(message(state, support::Msg::zipmustbeselected));
    return true;
}

bool refusenosource(control::ProgramState& state, const std::string& source) {
    if (!source.empty()) return false;
    state.view().showmessage(message(state, support::Msg::nodirectory));
    return true;
}

bool confirmnonrecursive(control::ProgramState& state, const std::string& source) {
    // No question is asked with recursion on, without subfolders, or with an empty source, which
    // is left to refusenosource.
    if (state.selections.recursiveoption || source.empty() || !control::hassubfolders(source)) {
        return true;
    }
    return state.view().ask(control::Question::nonrecursive, "",
                            message(state, support::Msg::nonrecursive));
}

bool confirmreplacement(control::ProgramState& state, SelectionService& selections,
                        const std::string& archivepath) {
    // Forgotten first, so a yes given for an earlier archive never carries over, even when no file
    // exists now.
    selections.forgetreplacement();
    if (!platform::fileexists(archivepath)) return true;
    if (!state.view().ask(control::Question::replacearchive, "",
                          message(state, support::Msg::archivedestroyed) + ", " +
                              message(state, support::Msg::archiveexists))) {
        return false;
    }
    // Only the answer is kept: the old archive stays until the new one is whole.
    selections.agreereplacement(archivepath);
    return true;
}

void logtestzip(control::ProgramState& state, const std::string& archivepath,
                const std::string& source) {
    state.logs.writeziptestlog("TEST : ZIP " + std::to_string(state.run.currenttest) +
                               " archivename = " + archivepath + " - source directory = " + source);
}

void logtestunzip(control::ProgramState& state, const std::string& archivepath) {
    state.logs.writeziptestlog(
        "TEST UNZIP : " + std::to_string(state.run.currenttest) + " archivename = " + archivepath +
        " - extract directory = " + state.selections.treeextractfolder.get());
}

}  // namespace morvalen::operations
