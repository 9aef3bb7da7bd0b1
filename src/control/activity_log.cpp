/*
 * Writes one two-line activity entry to the user log for the current operation, all of it read
 * from the shared program state. The operation tracker decides which fields are filled: only zip
 * and unzip get a source, a destination, the run's mode, its times and its counts. The user log is
 * flushed right after the write.
 */
#include "control/activity_log.h"

#include "control/program_state.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/messages.h"

namespace morvalen::control {
void logactivity(ProgramState& state, int32_t durationseconds, int32_t files, int32_t unopened,
                 const std::string& operationtext, const std::string& sizetext,
                 platform::TDateTime end, platform::TDateTime begin) {
    const int32_t operation = state.operationtrack.current();
    const bool zipunzip = operation == opzip || operation == opunzip;

    std::string source, destination, archive;
    if (zipunzip) {
        source = state.operation.summarysource.get();
        destination = state.operation.summarydestination.get();
    }
    // A zip shows only the file name of its archive; a listing shows the archive's full path.
    if (operation == opzip) archive = platform::filenamepart(state.selections.archivepath.get());
    if (operation == opunzip) archive = state.selections.sourcearchivename.get();
    if (operation == oplistarchive) archive = state.selections.archivepath.get();
    const std::string line1 =
        platform::hostname() + " ; " + source + " ; " + destination + "  ; " + archive;

    std::string line2;
    if (zipunzip) {
        // The log's lines are a file format: they do not follow the user's language.
        const std::string unopenedtext =
            support::message(support::defaultmessagelanguage, support::Msg::unopenedcount);
        const bool threads = state.run.executionmode == ExecutionMode::thread;
        // A stopped or failed run must not read like a finished one.
        const bool aborted = operation == opzip ? state.operation.zipaborted.load()
                                                : state.operation.unzipaborted.load();
        // "stopped" outranks "failed", which outranks "terminated": a run stopped by the user that
        // also had an error reads " stopped".
        const char* ending = state.stopped()                             ? " stopped"
                             : aborted || state.operation.operationerror ? " failed"
                                                                         : " terminated";
        line2 = operationtext + " type " + (threads ? "threads" : "processus") +
                " in mode : " + (state.selections.safemode ? "SM" : "USM") + ending +
                " (begin : " + platform::datetimetext(begin) +
                " ; fin : " + platform::datetimetext(end) +
                " ; duration : " + std::to_string(durationseconds) +
                " ; nb files : " + std::to_string(files) + unopenedtext + std::to_string(unopened) +
                ") ; cumul size (bytes) :  " + sizetext + ")";
    } else {
        // Other operations give only their begin time; the duration, the counts and the size are
        // not used.
        line2 = operationtext + " at : " + platform::datetimetext(begin);
    }
    // "\r\n" joins both lines inside a single write, so the entry goes to the log in one piece.
    state.logs.writeuserlog(line1 + "\r\n" + line2);
    // A program killed later keeps its finished entries.
    state.logs.flush(support::LogId::user);
}

}  // namespace morvalen::control
