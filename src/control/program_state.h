#pragma once
// The one object that holds every program-wide value of a run: switches, logs,
// selections, the trackers and the values of the running operation. Passed by
// reference; tests build a fresh one each time. Values shared between threads are
// relaxed atomics or mutex-guarded texts.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "control/trackers.h"
#include "control/view.h"
#include "platform/datetime.h"
#include "support/log_channels.h"
#include "support/shared_text.h"
#include "support/switches.h"
#include "support/time_texts.h"

namespace morvalen::facade {
class TAllZip;
}

namespace morvalen::control {

using support::SharedText;

// Pauses the calling thread; tests pass one that only records.
using Pause = std::function<void(int milliseconds)>;

// Where the main window is in its life.
enum class MainState : int32_t {
    creating = 0,  // the window is being built
    idle = 1,
    running = 2,  // an operation runs
};

// What the user chose in the main window for one operation.
struct Selections {
    SharedText sourcefolder;
    SharedText networksourcefolder;
    SharedText destinationfolder;
    SharedText archivepath;
    SharedText extractfolder;
    SharedText selectedfile;
    SharedText sourcearchivepath;
    SharedText sourcearchivename;
    std::atomic<bool> recursiveoption{false};
    std::atomic<bool> fullpathoption{false};
    std::atomic<bool> flatoption{false};
    std::atomic<bool> fullarchivelisting{false};
    std::atomic<bool> safemode{false};
    // What the window's views show: the folder selected in the source tree, the
    // folder of the destination tree (empty when it does not exist), and the two
    // "network" check boxes.
    SharedText treesourcefolder;
    SharedText treeextractfolder;
    std::atomic<bool> networksourcechecked{false};
    std::atomic<bool> networkdestchecked{false};
};

// The measures of the last operation, as one snapshot.
struct TimingResult {
    platform::TDateTime begin = 0;
    platform::TDateTime end = 0;
    int32_t durationseconds = 0;
    platform::TDateTime kerneltime = 0;  // worker thread, thread mode only
    platform::TDateTime usertime = 0;
    int32_t numberoffiles = 0;
    int32_t unopenedcount = 0;
    std::string cumulatedsizetext;
};

class ProgramState {
  public:
    explicit ProgramState(support::Clock clock = {}, Pause pause = {});
    ~ProgramState();
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    platform::TDateTime now() const { return support::clocknow(clock_); }
    void pause(int milliseconds) const;

    // The window that shows what control does; a NullView until one is attached.
    void attachview(OperationView* view) { view_.store(view); }
    OperationView& view() const;

    support::Switches switches;
    support::LogSet logs;
    Selections selections;

    std::atomic<MainState> mainstate{MainState::creating};
    // The user asked to stop the threaded operation (closing, Escape, the "stop"
    // item); withdrawn when the next operation starts.
    std::atomic<bool> abortrequested{false};
    std::atomic<ExecutionMode> executionmode{ExecutionMode::processus};

    // Values of the running operation, reset by both starts.
    std::atomic<int32_t> numberoffiles{0};  // -1 when unpacking failed
    std::atomic<int32_t> unreadablecount{0};
    std::atomic<int32_t> unopenedcount{0};
    SharedText cumulatedsizetext{"0"};
    std::atomic<bool> operationerror{false};
    std::atomic<int32_t> fat32indicator{0};
    SharedText failedfile;
    std::atomic<bool> zipaborted{false};
    std::atomic<bool> unzipaborted{false};
    std::atomic<bool> selectionsrefused{false};
    // Not reset by the starts.
    std::atomic<WorkerState> currentzipstate{wsnone};
    std::atomic<WorkerState> currentunzipstate{wsnone};
    SharedText currentfolder;   // folder part of the entry being written
    SharedText operationlabel;  // "ZIP" or "UNZIP", for the activity line
    SharedText workerstatenametext{"-"};
    // Source and destination parts of the selections summary, for the activity line.
    SharedText summarysource;
    SharedText summarydestination;
    // Call numbers of the archiving walk and of the folder-listing walk; never reset.
    std::atomic<int32_t> recursivezipcalls{0};
    std::atomic<int32_t> recursivelistcalls{0};
    // The folder listing's six options, in the order of the options window.
    std::array<std::atomic<bool>, 6> listoptions{{false, false, false, false, true, true}};

    std::atomic<bool> confirmselections{false};
    std::atomic<bool> testrunactive{false};
    std::atomic<int32_t> currenttest{0};
    std::atomic<bool> testfinished{false};

    // Bytes up to which an entry is compressed in memory; 0 means 262,144.
    std::atomic<uint64_t> InMemoryThreshold{0};
    SharedText messagelanguage{"fr"};

    TOperationtrack operationtrack;
    TProgresstrack progresstrack;

    // Timing of the last operation.
    std::atomic<platform::TDateTime> timingbegin{0};
    std::atomic<platform::TDateTime> timingend{0};
    std::atomic<int32_t> durationseconds{0};
    std::atomic<platform::TDateTime> kerneltime{0};
    std::atomic<platform::TDateTime> usertime{0};
    // When the work of the operation ended, before any result box: 0 until then.
    // The first mark of an operation counts; the launch clears it.
    std::atomic<platform::TDateTime> workend{0};
    // Kernel time of the thread that marked the end, 100 ns units: in the
    // main-process mode, what the main thread spent up to the end of the work.
    std::atomic<int64_t> workendkernel100ns{-1};
    // Kernel time of the threads that compressed for a main-process zip, 100 ns
    // units, counted beside the main thread's.
    std::atomic<int64_t> helperkernel100ns{0};
    void markworkend();
    // begin := the launch time, end := the work's end (now while none is marked),
    // duration in whole seconds.
    void timingstep();
    TimingResult timingresult() const;

    // Clears the values both starts reset: counters, flags, failed file, size.
    void resetoperationvalues();

    // The facade of a main-process operation. Shared ownership lets a release from
    // the aborting phase leave a facade that is still inside a call alive until
    // that call returns.
    void setcurrentfacade(std::shared_ptr<facade::TAllZip> facade);
    std::shared_ptr<facade::TAllZip> currentfacade() const;
    void releasecurrentfacade();

  private:
    support::Clock clock_;
    Pause pause_;
    std::atomic<OperationView*> view_{nullptr};
    mutable NullView nullview_;
    mutable std::mutex facademutex_;
    std::shared_ptr<facade::TAllZip> facade_;
};

}  // namespace morvalen::control
