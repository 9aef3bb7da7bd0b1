/*
 * Builds and runs one threaded zip or unzip. The constructor starts the finishing thread, then the
 * matching worker, links them and sets the "stato-exetron" event. FormClose is called once the
 * finishing side is done: it waits for the worker, adds its helper threads' processor times into
 * the timing results, records the number of files and releases the worker.
 */
#include "facade/exetron_owner.h"

#include <cmath>

#include "control/operation_events.h"
#include "control/program_state.h"
#include "engine/zip_errors.h"
#include "facade/unzip_exetron.h"
#include "facade/zip_exetron.h"
#include "platform/events.h"

namespace morvalen::facade {

namespace {
constexpr int64_t kUnitsPerDay = 864'000'000'000;
}

platform::TDateTime processortimeofday(int64_t units100ns) {
    // Only the part below one day counts: 36,000,000,000 units (one hour) give 0.041666..., and
    // 900,000,000,000 units (25 hours) give the same value.
    return static_cast<double>(units100ns % kUnitsPerDay) / static_cast<double>(kUnitsPerDay);
}

// The finishing thread is started before the worker: it only waits for
// "stato-exetron" until both exist, and a worker that cannot be started then leaves
// nothing running behind it.
TExetronOwner::TExetronOwner(control::ProgramState& state, ThreadedWork work,
                             std::function<void()> onfinish, WorkerHooks hooks)
    : state_(state), work_(std::move(work)) {
    if (state_.switches.userlogenabled) {
        state_.logs.writeuserlog("Name of archive : " + work_.archivepath + " ; " +
                                 work_.selectedfilename);
    }
    const platform::TDateTime now = state_.now();
    exetron_ = platform::createevent(control::evexetron);
    finishing_ =
        std::make_shared<control::TFinishingExetron>(state_, work_.operation, std::move(onfinish));
    // Failing here throws before any worker exists, so there is nothing to stop.
    if (!finishing_->start()) throw engine::EUsageError();

    try {
        TExetron* worker = nullptr;
        if (work_.operation == control::opzip) {
            // The zip worker keeps a reference to this list, so an empty one is supplied when none
            // was prepared.
            if (!work_.filelist) work_.filelist = std::make_unique<control::TAVStringList>();
            zipworker_ = std::make_unique<TZipExetron>(state_, work_.sourcefolder,
                                                       work_.archivepath, work_.recursive,
                                                       *work_.filelist, now, std::move(hooks));
            worker = zipworker_.get();
        } else {
            unzipworker_ = std::make_unique<TUnzipExetron>(state_, now, work_.extractfolder,
                                                           work_.fullarchivepath, std::move(hooks));
            worker = unzipworker_.get();
        }
        // Linked before start so that the body's first state change already reaches the finishing
        // thread.
        worker->setfinishing(finishing_.get());
        if (!worker->start()) throw engine::EUsageError();
        finishing_->setworker(&worker->thread());
    } catch (...) {
        // Any failure, including a worker that cannot start, has the finishing thread abandoned
        // and reaches the caller as EUsageError.
        finishing_->abandon();
        throw engine::EUsageError();
    }
    exetron_->set();
}

TExetronOwner::~TExetronOwner() = default;

TExetron* TExetronOwner::worker() const {
    if (zipworker_) return zipworker_.get();
    return unzipworker_.get();
}

void TExetronOwner::FormClose() {
    TExetron* exetron = worker();
    if (exetron == nullptr) {
        work_.filelist.reset();
        return;
    }
    // The finishing thread has waited for the body's end: the times are final and
    // the file list is free.
    exetron->thread().waitfor(-1);
    work_.filelist.reset();
    // Every thread that worked for the operation counts, the compressing ones too.
    platform::ThreadTimes times = exetron->thread().times();
    // Only one of the two workers exists here, the one worker() returned.
    const platform::ThreadTimes helpers =
        zipworker_ ? zipworker_->helpertimes() : unzipworker_->helpertimes();
    times.kernel100ns += helpers.kernel100ns;
    times.user100ns += helpers.user100ns;
    state_.timing.kerneltime = processortimeofday(times.kernel100ns);
    state_.timing.usertime = processortimeofday(times.user100ns);
    state_.operation.numberoffiles =
        zipworker_ ? zipworker_->filesadded() : unzipworker_->numberoffiles();
    zipworker_.reset();
    unzipworker_.reset();
}

}  // namespace morvalen::facade
