#pragma once
// The program side of the archive engine's host interface: pulses go to the
// progress tracker, outcomes to the operation values, log lines to the logs under
// their switches, technical messages to the view.

#include "control/program_state.h"
#include "engine/engine_host.h"

namespace morvalen::control {

class ControlHost : public engine::EngineHost {
  public:
    explicit ControlHost(ProgramState& state) : state_(state) {}

    void setsubphase(int32_t subphase) override;
    int32_t subphase() const override;
    void setphase(int32_t phase) override;
    void showphase(int32_t phase) override;
    void setfilecount(int32_t count) override;
    void setcurrentfile(int32_t index) override;
    void setarchiveopen(bool open) override;
    std::string currentfolder() const override;
    void setcurrentfolder(const std::string& folder) override;

    bool abortrequested() const override;
    bool unzipoperation() const override;

    void seterrorflag() override;
    void setfat32indicator() override;
    void setfailedfile(const std::string& path) override;
    std::string failedfile() const override;
    void addunopened() override;

    bool userlogenabled() const override;
    void writeuserlog(const std::string& line) override;
    bool errorlogenabled() const override;
    void writeerrorlog(const std::string& line) override;
    bool debuglogenabled() const override;
    void writedebuglog(const std::string& line) override;
    bool progresslogenabled() const override;
    // Seven tabs, "-", the synchronized log's line count, "-", then the text.
    void writeprogressline(const std::string& text) override;
    bool archiverlogenabled() const override;
    void writearchiverlog(const std::string& line) override;

    bool errordialogs() const override;
    void showerror(const std::string& text) override;

  private:
    ProgramState& state_;
};

}  // namespace morvalen::control
