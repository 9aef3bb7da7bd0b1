/*
 * Runs a threaded zip on its own thread. Execute lists the source files into the shared file list,
 * turns each line into an entry and has the writer build the archive, announcing each phase with a
 * worker state and a named event. Every exit of the body releases the writer and keeps its helper
 * threads' times.
 */
#include "facade/zip_exetron.h"

#include "control/operation_events.h"
#include "control/program_state.h"
#include "engine/zip_entries.h"
#include "engine/zip_errors.h"
#include "facade/allzip.h"
#include "platform/paths.h"

namespace morvalen::facade {

using namespace control;
using engine::LogChannel;

TZipExetron::TZipExetron(ProgramState& state, const std::string& sourcefolder,
                         const std::string& archivepath, bool recursive, TAVStringList& filelist,
                         platform::TDateTime startmoment, WorkerHooks hooks)
    : TExetron(state, opzip, startmoment, std::move(hooks)),
      writer_(std::make_unique<engine::TXipper>(
          host_, static_cast<int64_t>(state.settings.InMemoryThreshold.load()))),
      sourcefolder_(sourcefolder),
      archivepath_(archivepath),
      recursive_(recursive),
      filelist_(filelist) {
    writer_->UseUtf8Names = true;
    writer_->setfilename(archivepath_);
    // A stored level the engine does not recognise falls back to the default level.
    writer_->Level = engine::compressionlevel(state.settings.compressionlevel.load())
                         .value_or(engine::TCompressionLevel::cldefault);
}

TZipExetron::~TZipExetron() {
    // The body uses the writer and the file list, so it must end before they are destroyed.
    waitforbody();
}

// Each event is set once the phase it announces is in place, so that the display
// thread, woken by it, reads that phase and not the one before.
void TZipExetron::Execute() {
    try {
        setstate(wsstarting);
        bool stop = abortrequested();
        // Runs at most once: an abort noticed at start skips it, and a break after listing skips
        // packing; both still reach saving and ending.
        while (!stop) {
            showphase(Phase::starting);
            signal(evstarted);
            showphase(Phase::reading);
            signal(evreading);
            buildlist();
            if (abortrequested()) break;
            setstate(wslisted);
            showphase(Phase::writing);
            signal(evwriting);
            packfiles();
            stop = true;
        }
        showphase(Phase::saving);
        signal(evsaving);
        setstate(wspackdone);
        setstate(wsending);
        showphase(Phase::ending);
        signal(evended);
    } catch (const engine::EUsageError&) {
        endonusageerror();
        releasewriter();
        return;
    } catch (const std::exception& e) {
        host_.log(LogChannel::error,
                  std::string("error intercepted in exetron execute : ") + e.what());
    }
    setstate(wsended);
    releasewriter();
}

void TZipExetron::releasewriter() {
    helpertimes_ = writer_->HelperTimes;
    writer_.reset();
}

void TZipExetron::buildlist() {
    setstate(wslisting);
    // The count is passed in and written back, so unreadable files found by this walk add to those
    // already counted; the unopened count gets the same total.
    int32_t unreadable = program_.operation.unreadablecount;
    recursivezip(program_, filelist_, sourcefolder_, recursive_, unreadable);
    program_.operation.unreadablecount = unreadable;
    program_.operation.unopenedcount = unreadable;
}

void TZipExetron::packfiles() {
    setstate(wspacking);
    engine::TZipFileEntries entries;
    // The file count covers every line, folders included, while filesadded counts only files.
    program_.progresstrack.setfilecount(static_cast<int32_t>(filelist_.lines.size()));
    const bool fullpath = program_.selections.fullpathoption;
    for (const std::string& line : filelist_.lines) {
        try {
            entries.add(line, platform::archivename(line, sourcefolder_, fullpath));
            // An empty folder's entry is not a file, as the main-process walk counts.
            if (!line.ends_with('/')) ++filesadded_;
        } catch (const std::exception&) {
            host_.log(LogChannel::error, "file entry error in archiver : " + line);
        }
        // A stop ends the list early, but the entries already added are still written below.
        if (abortrequested()) break;
    }
    configurewriter(*writer_, program_, sourcefolder_);
    applyencryption(program_, *writer_, host_);
    try {
        writer_->zipfiles(entries);
        finishreplacement(*writer_, program_);
    } catch (const engine::EUsageError&) {
        throw engine::EUsageError();
    } catch (const std::exception& e) {
        host_.log(LogChannel::error, std::string("file saving error in archiver : ") + e.what());
    }
}

}  // namespace morvalen::facade
