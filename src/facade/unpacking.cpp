/*
 * Runs an unzip in the main process through the current facade. It checks the destination and the
 * archive's extension and steps through the progress phases. It can send the extraction into a
 * fresh folder named after the archive, and it reports the result in the operation state and a
 * message.
 */
#include "facade/unpacking.h"

#include <filesystem>
#include <system_error>

#include "control/program_state.h"
#include "control/user_messages.h"
#include "engine/zip_errors.h"
#include "facade/allzip.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/messages.h"
#include "support/names.h"

namespace morvalen::facade {

std::string archivestem(const std::string& archive) {
    std::string name = platform::filenamepart(archive);
    // The length test keeps a name that is only ".zip" whole; "Photos.ZIP" becomes "Photos".
    if (name.size() > 4 && support::haszipextension(name)) name.resize(name.size() - 4);
    return name;
}

std::string namedextractfolder(const std::string& folder, const std::string& archive) {
    const std::string base = platform::joinpath(folder, archivestem(archive));
    // Tries base, then base_1 up to base_9999; the first path not present is the one created.
    for (int number = 0; number < 10000; ++number) {
        const std::string path = number == 0 ? base : base + "_" + std::to_string(number);
        if (platform::pathexists(path)) continue;
        // A creation failure gives an empty result at once, without trying the next number; the
        // result is also empty when all 10000 names are taken.
        return platform::forcedirectories(path, 0777) ? path : std::string();
    }
    return {};
}

void operunzip(control::ProgramState& state, const std::string& extractdir) {
    const std::shared_ptr<TAllZip> facade = state.currentfacade();
    if (!facade) return;
    control::OperationView& view = state.view();
    control::TProgresstrack& progress = state.progresstrack;

    // No question is asked when extractdir is the tree's folder; a refusal ends the operation
    // before anything is set on the facade.
    if (extractdir != state.selections.treeextractfolder.get() &&
        !view.ask(control::Question::extractfolder,
                  control::message(state, support::Msg::extractdircaption),
                  control::message(state, support::Msg::extractdirconfirm) + extractdir)) {
        return;
    }
    facade->setextractdir(extractdir);

    const std::string archive = facade->getarchivename();
    if (!support::haszipextension(archive)) {
        view.showmessage(control::message(state, support::Msg::notzipextension));
        return;
    }

    progress.setphase(control::Phase::reading);
    progress.showphase(control::Phase::reading);
    // A test run stops after the reading phase, with nothing extracted and the operation's results
    // untouched.
    if (state.run.testrunactive) return;
    progress.setphase(control::Phase::extracting);
    progress.showphase(control::Phase::extracting);

    // Stays failed when unpackfiles throws anything but EUsageError, so the end reports failure.
    UnpackResult result{.status = UnpackStatus::failed};
    std::string namedfolder;
    if (state.selections.namedfolderoption) {
        namedfolder = namedextractfolder(extractdir, archive);
        // Not made: the unpack finds no folder and fails as for a vanished one.
        facade->setextractdir(namedfolder.empty()
                                  ? platform::joinpath(extractdir, archivestem(archive))
                                  : namedfolder);
    }
    try {
        result = facade->unpackfiles();
    } catch (const engine::EUsageError&) {
        if (state.switches.debuglogenabled) {
            state.logs.writedebuglog("UsageError raised in operunzip line 3169",
                                     state.switches.flushlogs);
        }
        // After logging, EUsageError goes to the caller and skips the folder cleanup, the results
        // and the ending phase below.
        throw engine::EUsageError();
    } catch (const std::exception& e) {
        if (state.switches.errorlogenabled) {
            state.logs.writeerrorlog(std::string("operunzip error : ") + e.what(),
                                     state.switches.flushlogs);
        }
    }

    const bool done = result.status == UnpackStatus::done;
    // A folder made for an archive that could not be read is not left behind empty.
    if (!done && !namedfolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove(namedfolder, ignored);  // only when empty
    }
    state.operation.numberoffiles = done ? result.numberoffiles : -1;
    state.operation.cumulatedsizetext.set(std::to_string(done ? result.totalsize : -1));

    // The ending phase is shown for every run that gets this far, stopped or not, before the
    // message is chosen.
    progress.setphase(control::Phase::ending);
    progress.showphase(control::Phase::ending);
    // A stopped unzip is told by the end of the operation, with what it extracted.
    if (state.stopped()) return;
    // An entry that failed inside the reader raised the error flag: not a success.
    view.showmessage(control::message(state, done && !state.operation.operationerror
                                                 ? support::Msg::extractiondone
                                                 : support::Msg::extractionfailed));
}

}  // namespace morvalen::facade
