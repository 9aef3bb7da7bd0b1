#include "facade/unpacking.h"

#include "control/program_state.h"
#include "engine/zip_errors.h"
#include "facade/allzip.h"
#include "support/names.h"

namespace morvalen::facade {

void operunzip(control::ProgramState& state, const std::string& extractdir) {
    const std::shared_ptr<TAllZip> facade = state.currentfacade();
    if (!facade) return;
    control::OperationView& view = state.view();
    control::TProgresstrack& progress = state.progresstrack;

    if (extractdir != state.selections.treeextractfolder.get() &&
        !view.ask(control::Question::extractfolder, "Extract Directory",
                  "Please confirm the extract directory : " + extractdir)) {
        return;
    }
    facade->setextractdir(extractdir);

    const std::string archive = facade->getarchivename();
    if (!support::haszipextension(archive)) {
        view.showmessage("File has not the extension \"zip\"");
        return;
    }

    progress.setphase(control::Phase::reading);
    progress.showphase(control::Phase::reading);
    if (state.run.testrunactive) return;
    progress.setphase(control::Phase::extracting);
    progress.showphase(control::Phase::extracting);

    UnpackResult result{.status = UnpackStatus::failed};
    try {
        result = facade->unpackfiles();
    } catch (const engine::EUsageError&) {
        if (state.switches.debuglogenabled) {
            state.logs.writedebuglog("UsageError raised in operunzip line 3169",
                                     state.switches.flushlogs);
        }
        throw engine::EUsageError();
    } catch (const std::exception& e) {
        if (state.switches.errorlogenabled) {
            state.logs.writeerrorlog(std::string("operunzip error : ") + e.what(),
                                     state.switches.flushlogs);
        }
    }

    const bool done = result.status == UnpackStatus::done;
    state.operation.numberoffiles = done ? result.numberoffiles : -1;
    state.operation.cumulatedsizetext.set(std::to_string(done ? result.totalsize : -1));

    progress.setphase(control::Phase::ending);
    progress.showphase(control::Phase::ending);
    // A stopped unzip is told by the end of the operation, with what it extracted.
    if (state.stopped()) return;
    // An entry that failed inside the reader raised the error flag: not a success.
    view.showmessage(done && !state.operation.operationerror
                         ? "Extraction of all files has been done"
                         : "Extraction failed");
}

}  // namespace morvalen::facade
