#pragma once
// TZipExetron: the worker thread of a threaded zip. It collects the source folder's
// files, turns them into entries and writes the archive with its own writer,
// reporting through its worker state, the progress tracker and the named events.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "control/source_collection.h"
#include "engine/xipper_writer.h"
#include "facade/exetron.h"

namespace morvalen::facade {

class TZipExetron : public TExetron {
  public:
    // Created suspended: start() runs it. filelist is the threaded zip's file list,
    // which outlives the worker.
    TZipExetron(control::ProgramState& state, const std::string& sourcefolder,
                const std::string& archivepath, bool recursive, control::TAVStringList& filelist,
                platform::TDateTime startmoment, WorkerHooks hooks = {});
    ~TZipExetron() override;

    // Entries added to the writer: the operation's number of files.
    int32_t filesadded() const { return filesadded_.load(std::memory_order_relaxed); }
    // Processor time of the threads that compressed for the writer, beside the
    // worker's own; final once the worker has ended.
    platform::ThreadTimes helpertimes() const { return helpertimes_; }

  protected:
    void Execute() override;

  private:
    void buildlist();
    void packfiles();
    // Ends the writer, keeping what its helper threads worked.
    void releasewriter();

    std::unique_ptr<engine::TXipper> writer_;
    const std::string sourcefolder_;
    const std::string archivepath_;
    const bool recursive_;
    control::TAVStringList& filelist_;
    std::atomic<int32_t> filesadded_{0};
    platform::ThreadTimes helpertimes_;
};

}  // namespace morvalen::facade
