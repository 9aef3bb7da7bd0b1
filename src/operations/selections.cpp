/*
 * Keeps the user's picks of source, destination, archive and options in the shared program state,
 * and turns each pick into the matching operation on the operation tracker and a redraw of the
 * summary through TMainControl. Most picks made while an operation runs only move the tree
 * positions (treesourcefolder, treeextractfolder) and change nothing else, so the running
 * operation keeps its places. A folder pick moves to zip, while a .zip file, picked in the list or
 * through the network source box, moves to unzip through changeoperation. The use and take methods
 * feed the starts, and clear brings every pick back to the idle state before it reapplies the
 * folders the trees still point at.
 */
#include "operations/selections.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "control/program_state.h"
#include "control/source_collection.h"
#include "control/user_messages.h"
#include "listings/listing_file.h"
#include "operations/archive_session.h"
#include "operations/main_control.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/messages.h"
#include "support/names.h"

namespace morvalen::operations {

namespace {

// ".zip" in any letter case names an archive: Windows tools write "ARCHIVE.ZIP".
bool iszipname(const std::string& name) {
    return support::haszipextension(name);
}

bool zipside(int32_t operation) {
    // opvoid counts as the zip side, so with nothing picked the network boxes offer a folder, as
    // they do for zip.
    return operation == control::opvoid || operation == control::opzip ||
           operation == control::optozip;
}

bool unzipside(int32_t operation) {
    return operation == control::opunzip || operation == control::optounzip;
}

bool isfolder(const std::string& path) {
    // The error_code overload makes a missing or unreadable path count as not a folder instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

SelectionService::SelectionService(control::ProgramState& state, TMainControl& control)
    : state_(state), control_(control) {}

bool SelectionService::running() const {
    return state_.run.mainstate == control::MainState::running;
}

bool SelectionService::offernamedfolder(const std::string& archive) {
    if (running()) return state_.selections.namedfolderoption;  // the running unzip's
    // The archive is inspected only when idle; an empty name turns the option off and stores that
    // result.
    const bool offered = !archive.empty() && ArchiveSession::severaltoplevelentries(archive);
    state_.selections.namedfolderoption = offered;
    return offered;
}

bool SelectionService::choosearchivepath(const std::string& path) {
    if (running()) return false;
    std::string chosen = path;
    // Example: "backup" becomes "backup.zip", "Backup.ZIP" is kept as it is, and an empty path
    // stays empty.
    if (!chosen.empty() && !iszipname(chosen)) chosen += ".zip";
    state_.selections.chosenarchivepath.set(chosen);
    state_.view().showarchive(chosen);
    return true;
}

void SelectionService::forgetarchive() {
    // Only the source archive's path and name are cleared; selectedfile and the operation are left
    // to the caller.
    state_.selections.sourcearchivepath.clear();
    state_.selections.sourcearchivename.clear();
}

// ---- the trees and the file list

bool SelectionService::folderallowed(const std::string& path) {
    if (platform::checkvaliddrive(path)) return true;
    // The message is the localized invalid-path text with the rejected path appended.
    state_.view().showmessage(control::message(state_, support::Msg::invalidpath) + path,
                              control::MessageKind::plain);
    return false;
}

void SelectionService::pointsourcefolder(const std::string& folder) {
    // Moves only the tree's position: the source, the operation and the summary stay as they are.
    state_.selections.treesourcefolder.set(folder);
}

bool SelectionService::picksourcefolder(const std::string& folder) {
    control::Selections& selections = state_.selections;
    // The tree position is recorded before the running check, so the tree can be browsed during an
    // operation without touching its source.
    selections.treesourcefolder.set(folder);
    if (running()) return false;
    // A folder pick drops any archive picked earlier, goes back to zip and redraws both the source
    // and the destination parts.
    forgetarchive();
    selections.sourcefolder.set(folder);
    state_.operationtrack.setoperation(control::opzip);
    control_.showselections(SummaryPart::source);
    control_.showselections(SummaryPart::destination);
    return true;
}

bool SelectionService::pickdestinationfolder(const std::string& folder) {
    control::Selections& selections = state_.selections;
    // As for the source, the tree position moves even while running, but the extract folder does
    // not.
    selections.treeextractfolder.set(folder);
    if (running()) return false;
    selections.extractfolder.set(folder);
    control_.showselections(SummaryPart::destination);
    return true;
}

void SelectionService::pickfile(const std::string& folder, const std::string& name) {
    // A running operation keeps its archive and its operation.
    if (running()) return;
    control::Selections& selections = state_.selections;
    // Any std::exception raised while selecting is only written to the error log, when that is on,
    // and is not passed on.
    try {
        bool archive = false;
        if (!name.empty()) {
            // selectedfile keeps the last non-empty name even when that name is not an archive.
            selections.selectedfile.set(name);
            if (iszipname(name)) {
                archive = true;
                const std::string path = platform::joinpath(folder, name);
                selections.sourcearchivepath.set(path);
                selections.sourcearchivename.set(name);
                // Unlike setoperation for zip, changeoperation also receives the archive's full
                // path.
                state_.operationtrack.changeoperation(path, control::opunzip);
            }
        }
        // An empty name, or one without a .zip ending, counts as no archive: the archive is
        // forgotten and zip is restored.
        if (!archive) {
            forgetarchive();
            state_.operationtrack.setoperation(control::opzip);
        }
        control_.showselections(SummaryPart::source);
    } catch (const std::exception& error) {
        if (state_.switches.errorlogenabled) {
            state_.logs.writeerrorlog(
                std::string("Exception in shelllistview select item event ") + error.what(),
                state_.switches.flushlogs);
        }
    }
}

void SelectionService::pickarchive(const std::string& archive) {
    // Example: "/data/a/b.zip" picks folder "/data/a" and then file "b.zip". The folder must come
    // first, because the folder pick forgets the archive and sets zip, which the file pick then
    // replaces with unzip.
    const std::filesystem::path path(archive);
    const std::string folder = path.parent_path().string();
    picksourcefolder(folder);
    pickfile(folder, path.filename().string());
}

// ---- "network SRC" and "network DST"

NetworkChoice SelectionService::networksourcechoice() const {
    // The network source holds a folder on the zip side (with nothing picked as well), an archive
    // on the unzip side, and nothing for any other operation.
    const int32_t operation = state_.operationtrack.current();
    if (zipside(operation)) return NetworkChoice::folder;
    if (unzipside(operation)) return NetworkChoice::archive;
    return NetworkChoice::nothing;
}

NetworkChoice SelectionService::networkdestinationchoice() const {
    const int32_t operation = state_.operationtrack.current();
    return zipside(operation) || unzipside(operation) ? NetworkChoice::folder
                                                      : NetworkChoice::nothing;
}

NetworkBox SelectionService::setnetworksource(bool checked, const std::string& chosen) {
    control::Selections& selections = state_.selections;
    selections.networksourcechecked = checked;
    // Unchecking forgets the archive but keeps networksourcefolder, and it returns a default box.
    if (!checked) {
        forgetarchive();
        control_.showselections(SummaryPart::source);
        return {};
    }
    switch (networksourcechoice()) {
        case NetworkChoice::nothing: {
            // With no usable operation, the box stays checked but nothing is stored.
            NetworkBox box;
            box.checked = true;
            return box;
        }
        case NetworkChoice::folder: {
            // An empty choice clears the folder and runs again as an unchecked box, which also
            // forgets the archive and redraws the source.
            if (chosen.empty()) {
                selections.networksourcefolder.clear();
                return setnetworksource(false, "");
            }
            NetworkBox box;
            // A folder that does not exist clears the choice and unchecks the box.
            if (isfolder(chosen)) {
                selections.networksourcefolder.set(chosen);
                box.checked = true;
            } else {
                selections.networksourcefolder.clear();
                selections.networksourcechecked = false;
            }
            control_.showselections(SummaryPart::source);
            control_.showselections(SummaryPart::destination);
            return box;
        }
        case NetworkChoice::archive:
            break;
    }
    // An empty archive choice ends the same way, as an unchecked box.
    if (chosen.empty()) return setnetworksource(false, "");
    std::error_code ec;
    // With the error_code overload, a missing path gives a status for which exists and
    // is_directory are both false, instead of throwing.
    const auto status = std::filesystem::status(chosen, ec);
    const bool exists = std::filesystem::exists(status);
    const bool folder = std::filesystem::is_directory(status);
    const std::string name = std::filesystem::path(chosen).filename().string();
    NetworkBox box;
    // There are three ways to be refused: a missing path, a folder, or a name without .zip. The
    // warning appears only for an existing file with the wrong ending.
    if (!exists || folder || !iszipname(name)) {
        forgetarchive();
        selections.networksourcechecked = false;
        if (exists && !folder)
            state_.view().showwarning(control::message(state_, support::Msg::zipmustbeselected));
    } else {
        // An accepted archive disables the source tree and switches to unzip on that path, as
        // pickfile does, but with the full path as the selected file.
        box.checked = true;
        box.sourcetreeenabled = false;
        selections.selectedfile.set(chosen);
        selections.sourcearchivepath.set(chosen);
        selections.sourcearchivename.set(name);
        state_.operationtrack.changeoperation(chosen, control::opunzip);
        box.archivename = chosen;
    }
    control_.showselections(SummaryPart::source);
    return box;
}

NetworkBox SelectionService::setnetworkdestination(bool checked, const std::string& chosen) {
    control::Selections& selections = state_.selections;
    selections.networkdestchecked = checked;
    NetworkBox box;
    box.checked = checked;
    // Unchecking clears only destinationfolder; extractfolder, used by unzip, is kept.
    if (!checked) {
        selections.destinationfolder.clear();
        box.archivename = "";
    } else if (networkdestinationchoice() == NetworkChoice::folder) {
        // An empty choice runs again as unchecked, which clears destinationfolder.
        if (chosen.empty()) return setnetworkdestination(false, "");
        const bool zip = zipside(state_.operationtrack.current());
        // The zip side stores the folder in destinationfolder and the unzip side in extractfolder;
        // a path that is not a folder clears the one in use.
        control::SharedText& value = zip ? selections.destinationfolder : selections.extractfolder;
        if (!isfolder(chosen)) {
            // A folder that does not exist clears the value and unchecks the box.
            value.clear();
            selections.networkdestchecked = false;
            box.checked = false;
        } else {
            value.set(chosen);
            if (zip) {
                // On the zip side the full archive path is fixed now from makearchivename, while
                // the box shows only the pattern.
                selections.archivepath.set(platform::joinpath(chosen, control_.makearchivename()));
                box.archivename = archivenamepattern();
            }
        }
    }
    control_.showselections(SummaryPart::destination);
    return box;
}

std::string SelectionService::archivenamepattern() const {
    // Example: source "/home/u/My Docs" and destination "/mnt/d" give
    // "/mnt/d/My_Docs_..._morvalen.zip"; only spaces are replaced.
    std::string stem = platform::lastfoldername(state_.selections.sourcefolder.get());
    std::replace(stem.begin(), stem.end(), ' ', '_');
    return platform::joinpath(state_.selections.destinationfolder.get(),
                              stem + "_..._morvalen.zip");
}

bool SelectionService::repicks(const std::string& folder) const {
    // True only when idle and the folder differs from the current source folder.
    return !running() && state_.selections.sourcefolder.get() != folder;
}

// ---- options

void SelectionService::setrecursive(bool on) {
    state_.selections.recursiveoption = on;
}

void SelectionService::setfullpath(bool on) {
    state_.selections.fullpathoption = on;
}

void SelectionService::setflat(bool on) {
    state_.selections.flatoption = on;
}

void SelectionService::setnamedfolder(bool on) {
    state_.selections.namedfolderoption = on;
}

void SelectionService::setencrypt(bool on) {
    state_.selections.encryptoption = on;
}

bool SelectionService::togglesafemode() {
    // The activity line reads the normal-mode marker ("USM") from safemode itself.
    const bool on = !state_.selections.safemode;
    state_.selections.safemode = on;
    // The safe mode and its log switch always change together, and status panel "SM" shows the new
    // state.
    state_.switches.safemodelogenabled = on;
    state_.view().showstatus(control::StatusPart::safemode, on ? "SM=1" : "SM=0");
    return on;
}

bool SelectionService::togglefullarchivelisting() {
    const bool on = !state_.selections.fullarchivelisting;
    state_.selections.fullarchivelisting = on;
    // Full archive listing and the threaded start exclude each other: turning the listing on
    // disables the threaded start and says so, and turning it off allows it again.
    state_.view().allowthreadstart(!on);
    if (on) state_.view().showmessage(control::message(state_, support::Msg::threadmodeoff));
    return on;
}

void SelectionService::setfullarchivelisting(bool on) {
    // Unlike the toggle, this sets only the flag and leaves the threaded start and the messages as
    // they are.
    state_.selections.fullarchivelisting = on;
}

void SelectionService::resetoptions() {
    // openprogramsession itself turns the safe-mode log off and shows "SM=0"; this resets only the
    // two flags.
    state_.selections.safemode = false;
    state_.selections.fullarchivelisting = false;
}

// ---- the destination tree

void SelectionService::closedestinationtree() {
    state_.selections.treeextractfolder.clear();
}

void SelectionService::opendestinationtree(bool fromsource) {
    control::Selections& selections = state_.selections;
    // With fromsource the destination tree starts at the source tree's folder. Either way the
    // extract folder follows the tree and the zip destination is dropped.
    if (fromsource) selections.treeextractfolder.set(selections.treesourcefolder.get());
    selections.extractfolder.set(selections.treeextractfolder.get());
    selections.destinationfolder.clear();
}

// ---- the starts

void SelectionService::usezipsource(const std::string& source) {
    state_.selections.sourcefolder.set(source);
}

void SelectionService::usezipplaces(const std::string& source, const std::string& destination) {
    state_.selections.sourcefolder.set(source);
    state_.selections.destinationfolder.set(destination);
}

void SelectionService::usearchivepath(const std::string& archivepath) {
    state_.selections.archivepath.set(archivepath);
}

void SelectionService::useunzipplaces() {
    control::Selections& selections = state_.selections;
    // The source folder comes from unzipsourcefolder, and an empty destination falls back to that
    // same folder.
    const std::string source = control::unzipsourcefolder(state_);
    selections.sourcefolder.set(source);
    if (selections.destinationfolder.empty()) selections.destinationfolder.set(source);
}

void SelectionService::uselistingplaces() {
    useunzipplaces();
    // A listing uses the unzip places plus the archive path given by unziparchivepath.
    state_.selections.archivepath.set(control::unziparchivepath(state_));
}

std::string SelectionService::takechosenarchivepath() {
    // Reading and clearing happen in one call, so a chosen path serves a single zip.
    const std::string chosen = state_.selections.chosenarchivepath.get();
    state_.selections.chosenarchivepath.clear();
    return chosen;
}

void SelectionService::agreereplacement(const std::string& archivepath) {
    state_.selections.replacearchive = true;
    // The replaced archive's listing file name is kept with the flag, and forgetreplacement clears
    // both together.
    state_.selections.replacedlisting.set(listings::listingfilename(archivepath));
}

void SelectionService::forgetreplacement() {
    state_.selections.replacearchive = false;
    state_.selections.replacedlisting.clear();
}

// ---- clearing

void SelectionService::clear() {
    control::OperationView& view = state_.view();
    control::Selections& selections = state_.selections;
    // What unchecking the two network boxes does, whether or not a window runs
    // their handlers as well.
    selections.networksourcechecked = false;
    selections.networkdestchecked = false;
    view.clearnetworkchoices();
    selections.destinationfolder.clear();
    // The chosen archive path itself is not cleared; the view shows it again.
    view.showarchive(selections.chosenarchivepath.get());
    view.allowfolderchoice(true);

    selections.networksourcefolder.clear();
    selections.selectedfile.clear();
    selections.sourcearchivepath.clear();
    state_.run.mainstate = control::MainState::idle;
    view.showoperation(control::OperationItem::zip);

    selections.sourcearchivename.clear();
    selections.archivepath.clear();

    view.showsummary(summaryidletext, std::nullopt);
    // The operation ends on opvoid unless the source tree still points at a folder: that folder
    // then becomes the source, and zip comes back with both parts redrawn.
    state_.operationtrack.setoperation(control::opvoid);

    const std::string treesource = selections.treesourcefolder.get();
    if (!treesource.empty()) {
        selections.sourcefolder.set(treesource);
        state_.operationtrack.setoperation(control::opzip);
        control_.showselections(SummaryPart::source);
        control_.showselections(SummaryPart::destination);
    }
    const std::string treeextract = selections.treeextractfolder.get();
    // A remembered extract tree folder likewise becomes the extract folder again.
    if (!treeextract.empty()) {
        selections.extractfolder.set(treeextract);
        control_.showselections(SummaryPart::destination);
    }
}

}  // namespace morvalen::operations
