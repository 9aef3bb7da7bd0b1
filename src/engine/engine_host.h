#pragma once
// Everything the archive engine tells or asks the program around it. The engine
// knows nothing else of the program: operation control implements this, tests use
// a recording double.

#include <cstdint>
#include <string>

namespace morvalen::engine {

class EngineHost {
  public:
    virtual ~EngineHost() = default;

    // Progress pulses (the progress tracker).
    virtual void setsubphase(int32_t subphase) = 0;
    virtual int32_t subphase() const = 0;
    virtual void setphase(int32_t phase) = 0;
    virtual void showphase(int32_t phase) = 0;
    virtual void setfilecount(int32_t count) = 0;
    virtual void setcurrentfile(int32_t index) = 0;
    virtual void setarchiveopen(bool open) = 0;
    // The current-folder text that the file bar shows in thread mode.
    virtual std::string currentfolder() const = 0;
    virtual void setcurrentfolder(const std::string& folder) = 0;

    // The stop request, read between items.
    virtual bool abortrequested() const = 0;
    // The current operation is an unzip: the file stream then numbers taken names.
    virtual bool unzipoperation() const = 0;

    // Outcome values of the running operation.
    virtual void seterrorflag() = 0;
    virtual void setfat32indicator() = 0;
    virtual void setfailedfile(const std::string& path) = 0;
    virtual std::string failedfile() const = 0;
    virtual void addunopened() = 0;

    // Log channels and switches; the engine tests a switch before writing.
    virtual bool userlogenabled() const = 0;
    virtual void writeuserlog(const std::string& line) = 0;
    virtual bool errorlogenabled() const = 0;
    virtual void writeerrorlog(const std::string& line) = 0;
    virtual bool debuglogenabled() const = 0;
    virtual void writedebuglog(const std::string& line) = 0;
    virtual bool progresslogenabled() const = 0;
    // The synchronized progress log; the host puts its tabs and running line count
    // in front of the text.
    virtual void writeprogressline(const std::string& text) = 0;
    virtual bool archiverlogenabled() const = 0;
    virtual void writearchiverlog(const std::string& line) = 0;

    // A technical message box, shown only while errordialogs is on.
    virtual bool errordialogs() const = 0;
    virtual void showerror(const std::string& text) = 0;
};

}  // namespace morvalen::engine
