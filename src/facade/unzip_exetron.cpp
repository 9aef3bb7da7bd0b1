/*
 * Runs a threaded unzip on its own thread. The constructor prepares a reader bound to the control
 * host. Execute walks the starting, opening, examining and unzipping phases, setting the matching
 * worker state and named event, and unpackfiles extracts everything. Both exits of the body
 * release the reader and keep its helper threads' times for the owner.
 */
#include "facade/unzip_exetron.h"

#include "control/operation_events.h"
#include "control/program_state.h"
#include "control/user_messages.h"
#include "engine/file_stream.h"
#include "engine/zip_errors.h"
#include "facade/allzip.h"
#include "platform/files.h"
#include "support/messages.h"

namespace morvalen::facade {

using namespace control;
using engine::LogChannel;

TUnzipExetron::TUnzipExetron(ProgramState& state, platform::TDateTime startmoment,
                             const std::string& outputdirectory, const std::string& archivename,
                             WorkerHooks hooks)
    : TExetron(state, opunzip, startmoment, std::move(hooks)),
      reader_(std::make_unique<engine::TUnXipper>(host_, state.selections.flatoption)),
      archivename_(archivename),
      outputdirectory_(outputdirectory) {
    reader_->NameEncoding = state.settings.nameencoding.get();
    progressline("Creation of UnZIPExetron on : ");
}

// Waits for the body before the members it uses, the reader above all, are destroyed.
TUnzipExetron::~TUnzipExetron() {
    waitforbody();
}

void TUnzipExetron::progressline(const std::string& text) {
    if (program_.switches.progresslogenabled) {
        program_.logs.writesyncprogresslog(
            text + std::to_string(program_.progresstrack.elapsedms()), program_.switches.flushlogs);
    }
}

// As in the zip worker, each event follows the phase it announces.
void TUnzipExetron::Execute() {
    progressline("Execution of UnzipExetron on : ");
    setstate(wsstarting);
    showphase(Phase::starting);
    signal(evstarted);
    reader_->setfilename(archivename_);
    reader_->setoutputpath(outputdirectory_);
    showphase(Phase::opening);
    signal(evopening);
    setstate(wsopening);

    // Held in a lambda so that each early return still reaches the ending steps after it.
    const auto unzip = [this] {
        if (abortrequested()) {
            host_.log(LogChannel::debug, "interrupted before archive opened line 180");
            return;
        }
        program_.progresstrack.setphase(Phase::examining);
        try {
            reader_->examine();
            opened_ = true;
        } catch (const std::exception& e) {
            opened_ = false;
            host_.log(LogChannel::error, archivename_ + " " + e.what());
            host_.log(LogChannel::user, "unexpected error in unzipexetron concerning : " +
                                            archivename_ + " ; " + e.what());
            host_.note(engine::Outcome::error);
        }
        // An archive that cannot be examined ends with the not-opened message and the aborting
        // phase, then still goes through the ending steps.
        if (!opened_) {
            program_.view().showmessage(control::message(program_, support::Msg::zipnotopened));
            showphase(Phase::aborting);
            return;
        }
        // Each abort check returns before the next phase, so a stop leaves the events of later
        // phases unset.
        if (abortrequested()) {
            host_.log(LogChannel::debug, "interrupted by line 197");
            return;
        }
        setstate(wsopendone);
        showphase(Phase::examining);
        signal(evexamining);
        showphase(Phase::unzipping);
        signal(evunzipping);
        setstate(wsunzipping);
        if (abortrequested()) {
            host_.log(LogChannel::debug, "interrupted in execute line 214");
            return;
        }
        const UnpackResult result = unpackfiles();
        numberoffiles_ = result.numberoffiles;
        program_.operation.cumulatedsizetext.set(std::to_string(result.totalsize));
    };
    try {
        unzip();
    } catch (const engine::EUsageError&) {
        host_.log(LogChannel::debug, "UsageError intercepted in execute unzipexetron line 210");
        endonusageerror();
        releasereader();
        return;
    } catch (const std::exception& e) {
        host_.log(LogChannel::error,
                  std::string("error intercepted in unzipexetron execute : ") + e.what());
    }
    // Reached after a normal run, an early return from the lambda or any other caught error.
    setstate(wsending);
    showphase(Phase::ending);
    signal(evended);
    setstate(wsended);
    releasereader();
    progressline("unzipexetron end of execute on : ");
}

void TUnzipExetron::releasereader() {
    // Read before the reader is destroyed, because helpertimes is read after the body has ended.
    helpertimes_ = reader_->HelperTimes;
    reader_.reset();
}

UnpackResult TUnzipExetron::unpackfiles() {
    UnpackResult result;
    // A vanished archive or output folder is reported as missing, and no extraction is tried.
    if (!platform::fileexists(archivename_) || !platform::directoryexists(outputdirectory_)) {
        return {.status = UnpackStatus::missing};
    }
    reader_->setfilename(archivename_);
    reader_->setoutputpath(outputdirectory_);
    try {
        // An abort before this point extracts nothing, but the renamed files, count and bytes are
        // still read.
        if (!abortrequested()) reader_->unzipallfiles();
        notedrenamed(host_, program_, reader_->renamedfiles());
        if (abortrequested()) host_.log(LogChannel::debug, "break in unpackfiles line 343");
        // What is really on disk, whether entries failed or a stop cut the run short.
        result.numberoffiles = reader_->extractedfiles();
        result.totalsize = reader_->extractedbytes();
    } catch (const engine::EFOpenError&) {
        host_.log(LogChannel::user, "unable to open : " + host_.failedfile());
        host_.log(LogChannel::debug, "UsageError raised in unpackfiles line 383");
        throw engine::EUsageError();
    } catch (const std::exception& e) {
        host_.log(LogChannel::user, "unexpected error in unzipexetron concerning : " +
                                        host_.failedfile() + " ; " + e.what());
        host_.note(engine::Outcome::error);
        host_.log(LogChannel::error, std::string("unzip exetron error : ") + e.what());
        host_.showerror(std::string("unzip exetron error (line 395) : ") + e.what());
        result.numberoffiles = reader_->extractedfiles();
        result.totalsize = reader_->extractedbytes();
    }
    return result;
}

}  // namespace morvalen::facade
