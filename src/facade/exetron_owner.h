#pragma once
// TForm4 of the thread mode, as an object: it creates the worker of a threaded zip
// or unzip together with the finishing thread, and when the finishing steps close
// it, reads the worker's processor times and number of files and releases it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control/finishing_thread.h"
#include "control/program_state.h"
#include "control/source_collection.h"
#include "facade/exetron.h"

namespace morvalen::facade {

class TZipExetron;
class TUnzipExetron;

// What the threaded start prepared for the worker.
struct ThreadedWork {
    control::Operation operation = control::opzip;  // the worker: zip, unzip otherwise
    std::string sourcefolder;
    std::string archivepath;  // zip
    bool recursive = false;
    std::string fullarchivepath;  // unzip
    std::string extractfolder;
    std::string selectedfilename;
    std::unique_ptr<control::TAVStringList> filelist;  // zip
};

// Kernel or user processor time, in 100-nanosecond units, as a time of day: the
// fraction of a day it makes, modulo 24 hours.
platform::TDateTime processortimeofday(int64_t units100ns);

class TExetronOwner {
  public:
    // FormCreate: creates the worker and the finishing thread, which will have the
    // main thread run onfinish, and sets "stato-exetron". Raises EUsageError when
    // a thread cannot be created; nothing is left running then.
    TExetronOwner(control::ProgramState& state, ThreadedWork work, std::function<void()> onfinish,
                  WorkerHooks hooks = {});
    ~TExetronOwner();  // waits for the worker
    TExetronOwner(const TExetronOwner&) = delete;
    TExetronOwner& operator=(const TExetronOwner&) = delete;

    // FormClose: releases the file list, hands the worker's kernel and user times
    // and its number of files to the timing results, and releases the worker.
    void FormClose();

    // Kept by the main window beside the owner: it outlives the owner's close,
    // which it runs itself.
    std::shared_ptr<control::TFinishingExetron> finishing() const { return finishing_; }
    // The worker, until FormClose; nothing after.
    TExetron* worker() const;
    control::Operation operation() const { return work_.operation; }

  private:
    control::ProgramState& state_;
    ThreadedWork work_;
    std::shared_ptr<control::TFinishingExetron> finishing_;
    std::shared_ptr<platform::AutoResetEvent> exetron_;
    std::unique_ptr<TZipExetron> zipworker_;
    std::unique_ptr<TUnzipExetron> unzipworker_;
};

}  // namespace morvalen::facade
