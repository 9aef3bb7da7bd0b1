#pragma once
// The program side of the archive engine's host interface: pulses go to the
// progress tracker, outcomes to the operation values, log lines to the logs under
// their switches, technical messages to the view.

#include "control/program_state_fwd.h"
#include "engine/engine_host.h"

namespace morvalen::control {

class ControlHost : public engine::EngineHost {
  public:
    explicit ControlHost(ProgramState& state) : state_(state) {}

    bool wants(engine::LogChannel channel) const override;
    // A progress line gets seven tabs, "-", the synchronized log's line count, "-",
    // then the text.
    void log(engine::LogChannel channel, const std::string& line) override;
    void showerror(const std::string& text) override;

    void progress(engine::Phase phase) override;
    void progress(engine::SubPhase subphase) override;
    void filecount(int32_t count) override;
    void currentfile(int32_t index) override;
    void currentfolder(const std::string& folder) override;
    void archiveopened() override;
    void archivecommitted() override;

    void note(engine::Outcome outcome) override;
    void failed(const std::string& path) override;
    std::string failedfile() const override;

    bool stoprequested() const override;
    // Asked through the view; once the user chose to skip encrypted entries, not
    // asked again in this operation.
    engine::Password password(const std::string& entry, bool wrong) override;

  private:
    ProgramState& state_;
    bool skipencrypted_ = false;
};

}  // namespace morvalen::control
