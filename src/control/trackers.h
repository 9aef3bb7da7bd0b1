#pragma once
// What the program is doing: the current operation and the progress of the running
// one, with the codes and names that logs and displays use. Any thread may pulse
// the progress tracker; its fields are relaxed atomics, one writer at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "engine/progress_codes.h"
#include "platform/datetime.h"

namespace morvalen::control {

class ProgramState;

// Operation codes; logs and names use their numbers.
enum Operation : int32_t {
    opvoid = 0,
    opzip = 1,
    opunzip = 2,
    optozip = 3,    // reserved
    optounzip = 4,  // reserved
    oplistarchive = 5,
    oplistfolder = 6,
};

// Phases and entry sub-phases.
using engine::Phase;
using engine::SubPhase;

// Worker (exetron) states, in the order a worker goes through them.
enum WorkerState : int32_t {
    wsnone = 0,  // no worker yet
    wsstarting = 2,
    wslisting = 3,
    wslisted = 4,
    wspacking = 5,
    wspackdone = 6,
    wsopening = 7,
    wsopendone = 8,
    wsunzipping = 9,
    wsending = 10,
    wsended = 11,
};

enum class ExecutionMode : int32_t { processus, thread };

// Each fills text with the name of the code and leaves it unchanged for a code
// without a name.
void phasename(Phase phase, std::string& text);  // directorybuilding is "directory  building"
void subphasename(SubPhase subphase, std::string& text);
void operationname(int32_t operation, std::string& text);       // "VOID", "ZIP", ...
void workerstatename(int32_t state, std::string& text);         // "starting" ... "ended"
void executionmodename(ExecutionMode mode, std::string& text);  // "PROCESSUS", "THREAD"
void booltext(bool value, std::string& text);                   // "true", "false"

class TOperationtrack {
  public:
    explicit TOperationtrack(ProgramState& state) : state_(state) {}

    Operation current() const { return current_.load(std::memory_order_relaxed); }
    Operation previous() const { return previous_.load(std::memory_order_relaxed); }
    bool running() const { return running_.load(std::memory_order_relaxed); }
    void setrunning(bool value);

    // A new code moves current to previous and runs the operation-changed hook;
    // the same code changes nothing.
    void setoperation(Operation code);
    // setoperation(code) when file exists; otherwise shows "Operation could not be
    // changed" and returns false.
    bool changeoperation(const std::string& file, Operation code);

    // Set by the main window: how it adapts itself to a new current operation.
    void setoperationchanged(std::function<void()> hook) { operationchanged_ = std::move(hook); }

  private:
    ProgramState& state_;
    std::atomic<Operation> current_{opvoid};
    std::atomic<Operation> previous_{opvoid};
    std::atomic<bool> running_{false};
    std::function<void()> operationchanged_;
};

class TProgresstrack {
  public:
    explicit TProgresstrack(ProgramState& state);

    // When the main window is shown: stamps the creation moment, restarts the
    // elapsed-time origin and clears the progress display.
    void create(platform::TDateTime creationmoment);

    Phase phase() const { return phase_.load(std::memory_order_relaxed); }
    void setphase(Phase phase) { phase_.store(phase, std::memory_order_relaxed); }
    SubPhase subphase() const { return subphase_.load(std::memory_order_relaxed); }
    void setsubphase(SubPhase subphase) { subphase_.store(subphase, std::memory_order_relaxed); }

    // Overall percentage of a phase (255 for aborting) and percentage of a
    // sub-phase; 0 for a code outside the tables.
    static uint8_t phasepercentof(Phase phase);
    static uint8_t subphasepercentof(SubPhase subphase);

    int32_t filecount() const { return filecount_.load(std::memory_order_relaxed); }
    // In thread mode also the maximum of the file bar.
    void setfilecount(int32_t count);
    int32_t currentfile() const { return currentfile_.load(std::memory_order_relaxed); }
    // In thread mode also steps the file bar and shows the current folder.
    void setcurrentfile(int32_t index);

    bool archiveopen() const { return archiveopen_.load(std::memory_order_relaxed); }
    // A change pauses the caller 100 ms.
    void setarchiveopen(bool open);

    // Records the launch time, shows it and writes the launch line to the user log.
    void launch();
    platform::TDateTime launchtime() const { return launchtime_.load(std::memory_order_relaxed); }
    platform::TimeStamp creationstamp() const;

    // Milliseconds since the creation, across one midnight.
    int32_t elapsedms() const;

    // The status display of a phase; see trackers.cpp for what each phase does.
    void showphase(Phase phase);
    // The result fields shown with the terminating phase.
    void showresults();

    // Set by operation control: releases the file list of a main-process operation
    // when the terminating phase is shown.
    void setreleasefilelist(std::function<void()> hook) { releasefilelist_ = std::move(hook); }

  private:
    ProgramState& state_;
    std::atomic<Phase> phase_{Phase::none};
    std::atomic<SubPhase> subphase_{SubPhase::substarting};
    std::atomic<int32_t> creationtime_{0};
    std::atomic<int32_t> creationdate_{0};
    std::atomic<platform::TDateTime> launchtime_{0};
    std::atomic<int32_t> referencems_{0};
    std::atomic<int32_t> filecount_{0};
    std::atomic<int32_t> currentfile_{0};
    std::atomic<bool> archiveopen_{false};
    std::function<void()> releasefilelist_;
};

}  // namespace morvalen::control
