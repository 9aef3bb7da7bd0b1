#pragma once
// Values of the running operation: counters, flags and texts that the workers
// write and the displays, logs and results read.

#include <atomic>
#include <cstdint>

#include "control/trackers.h"
#include "support/shared_text.h"

namespace morvalen::control {

struct OperationValues {
    // Reset by both starts.
    std::atomic<int32_t> numberoffiles{0};  // -1 when unpacking failed
    std::atomic<int32_t> unreadablecount{0};
    std::atomic<int32_t> unopenedcount{0};
    // Extracted files written under a numbered name, theirs being taken.
    std::atomic<int32_t> renamedcount{0};
    support::SharedText cumulatedsizetext{"0"};
    std::atomic<bool> operationerror{false};
    std::atomic<int32_t> fat32indicator{0};
    support::SharedText failedfile;
    // The first problem the engine reported, for the box that ends a failed run.
    support::SharedText firstproblem;
    std::atomic<bool> zipaborted{false};
    std::atomic<bool> unzipaborted{false};
    std::atomic<bool> selectionsrefused{false};
    // The archive took its name: the zip is complete, whatever stop comes later.
    std::atomic<bool> archivecommitted{false};
    // Not reset by the starts.
    std::atomic<WorkerState> currentzipstate{wsnone};
    std::atomic<WorkerState> currentunzipstate{wsnone};
    support::SharedText currentfolder;   // folder part of the entry being written
    support::SharedText operationlabel;  // "ZIP" or "UNZIP", for the activity line
    support::SharedText workerstatenametext{"-"};
    // Source and destination parts of the selections summary, for the activity line.
    support::SharedText summarysource;
    support::SharedText summarydestination;
    // Call numbers of the archiving walk and of the folder-listing walk; never reset.
    std::atomic<int32_t> recursivezipcalls{0};
    std::atomic<int32_t> recursivelistcalls{0};

    // Clears the values both starts reset: counters, flags, failed file, size.
    void reset() {
        selectionsrefused = false;
        archivecommitted = false;
        zipaborted = false;
        unzipaborted = false;
        operationerror = false;
        fat32indicator = 0;
        numberoffiles = 0;
        unreadablecount = 0;
        unopenedcount = 0;
        renamedcount = 0;
        cumulatedsizetext.set("0");
        failedfile.clear();
        firstproblem.clear();
    }
};

}  // namespace morvalen::control
