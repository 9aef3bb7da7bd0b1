#pragma once
// TUnzipExetron: the worker thread of a threaded unzip. It opens the archive with
// its own reader and extracts it, reporting through its worker state, the progress
// tracker and the named events.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/xipper_reader.h"
#include "facade/allzip.h"
#include "facade/exetron.h"

namespace morvalen::facade {

class TUnzipExetron : public TExetron {
  public:
    // Created suspended: start() runs it.
    TUnzipExetron(control::ProgramState& state, platform::TDateTime startmoment,
                  const std::string& outputdirectory, const std::string& archivename,
                  WorkerHooks hooks = {});
    ~TUnzipExetron() override;

    bool opened() const { return opened_.load(std::memory_order_relaxed); }
    // Entries counted after the extraction: the operation's number of files.
    int32_t numberoffiles() const { return numberoffiles_.load(std::memory_order_relaxed); }
    // Processor time of the threads that wrote files for it; final once the body ended.
    platform::ThreadTimes helpertimes() const { return helpertimes_; }

  protected:
    void Execute() override;

  private:
    UnpackResult unpackfiles();
    void progressline(const std::string& text);
    void releasereader();

    std::unique_ptr<engine::TUnXipper> reader_;
    const std::string archivename_;
    const std::string outputdirectory_;
    std::atomic<bool> opened_{false};
    std::atomic<int32_t> numberoffiles_{0};
    platform::ThreadTimes helpertimes_;
};

}  // namespace morvalen::facade
