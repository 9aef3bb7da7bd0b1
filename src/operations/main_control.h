#pragma once
// The logic half of the main window: the main-process start, the result and
// finishing steps, the reset after an operation, the reaction to a new current
// operation, the selections summary and the option handlers. Every widget is
// reached through the program state's view.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/program_state.h"
#include "operations/selections.h"
#include "support/messages.h"

namespace morvalen::control {
struct TAVStringList;
}

namespace morvalen::operations {

// Colours of the selections summary, as 0x00BBGGRR.
inline constexpr uint32_t summaryincompletecolour = 0x008080FF;  // light red
inline constexpr uint32_t summarycompletecolour = 0x0080FF80;    // light green
inline constexpr const char* summaryidletext = "ZIP source ... destination ...";

// Font size of the summary for a field width and a number of characters.
int summaryfontsize(int fieldwidth, size_t characters);

// The parts of the selections summary that can be brought up to date.
enum class SummaryPart {
    operation = 1,
    source = 2,
    destination = 3,
};

// How the last main-process start ended, for callers without a window.
enum class OperationOutcome {
    none,        // no start yet
    succeeded,   // every file archived or extracted
    incomplete,  // done, but some files could not be opened or created
    refused,     // the user refused a confirmation
    failed,      // aborted, failed, or nothing to work on
};

// How a zip or an unzip that ran to its result steps ended, from the operation's
// flags and counts.
OperationOutcome outcomeof(const control::ProgramState& state, int32_t operation);

// What the finishing steps wait for before they end an operation.
enum class FinishAwaited {
    zip,      // the zip worker has ended, or the selections were refused
    unzip,    // the unzip worker has ended, or the selections were refused
    current,  // the same for a zip; nothing for any other operation
};

// Thread-mode parts of the finishing steps, attached by the threaded start.
struct FinishingHooks {
    std::function<void()> closeworkerowner;  // reads the worker's times, releases it
    std::function<void()> signalterminated;  // sets "stato-terminated"
    // True once the worker's body has ended: a worker state it did not reach will
    // not come any more, and libercondition stops waiting for it.
    std::function<bool()> workerended = {};
};

class TMainControl {
  public:
    // Hooks itself to the operation tracker and to the release of the file list.
    explicit TMainControl(control::ProgramState& state);
    ~TMainControl();
    TMainControl(const TMainControl&) = delete;
    TMainControl& operator=(const TMainControl&) = delete;

    // The main-process start button.
    void btnStartClick();
    OperationOutcome outcome() const { return outcome_; }

    // Also withdraws the stop request of an earlier operation.
    void resetcounters();
    // Ends a refused start: terminating phase, file list and facade released.
    void freeall();
    // Last folder name of the source, "_", time stamp, "_morvalen.zip"; names the
    // safe-mode log of the same operation.
    std::string makearchivename(const std::string& sourcefolder);
    std::string makearchivename();
    // The path of a new archive: the one the user chose for this zip (then
    // forgotten), else the usual name in destination.
    std::string newarchivepath(const std::string& destination, const std::string& source);

    // Finishing of a threaded operation and of any refused start.
    void finishsteps();
    // Waits, polling every 100 ms, until the operation may be finished. At once in
    // the main-process mode. False when the wait was abandoned: the worker ended
    // without reaching the awaited state.
    bool libercondition(FinishAwaited which);
    void resetparameters();
    void setfinishinghooks(FinishingHooks hooks) { hooks_ = std::move(hooks); }

    // Result steps of a main-process operation.
    void timingstep();
    void zipendmessages();
    void unzipendmessages();
    void zipunzipterminate();

    // Operation change and selections summary.
    void operationchanged();
    void showselections(SummaryPart part);
    bool askselections();

    // The window's own rules and handlers.
    void enabstart(bool enable);
    void razpanel();
    // Menu "Lister  archive": the archive selected in the main window, found in the
    // destination folder (the source folder when that is empty); then the activity
    // entry "archive listing". True when the listing file was written.
    bool mnulistarchiveClick();
    // Toggle and return the new state.
    bool mnuoptuserlogClick();
    // The code page of entry names without the UTF-8 flag from DOS-like hosts; false,
    // and nothing changed, for a name iconv does not know.
    bool setnameencoding(const std::string& name);
    std::string nameencoding() const;

    // The parts of the summary as last computed.
    std::string summaryoperation() const { return summaryoperation_; }

    // Picking and clearing the sources and destinations.
    SelectionService& selections() { return selections_; }

  private:
    bool archiveselected() const;
    // The number of files renamed by the last extraction, on a line of its own.
    std::string renamednote() const;
    void zipstep();
    void unzipstep();
    void refusestart();
    void endunstarted();
    void showphase(control::Phase phase);
    void startprocessortime();
    void setprocessortime();
    void showprocessortime();
    void writeactivity();
    void endstopped(bool zip);
    // What the stopped operation did: the archive removed, or the files extracted.
    std::string stoppedmessage(bool zip) const;
    std::string failuremessage(support::Msg number) const;

    control::ProgramState& state_;
    SelectionService selections_{state_, *this};
    FinishingHooks hooks_;
    std::unique_ptr<control::TAVStringList> filelist_;
    std::string summaryoperation_;
    OperationOutcome outcome_ = OperationOutcome::none;
    bool startended_ = false;  // the start ended before its result steps
    // Kernel time of the main thread when the current start began, 100 ns units.
    std::optional<int64_t> kernelatstart_;
    bool processortimemeasured_ = false;
};

}  // namespace morvalen::operations
