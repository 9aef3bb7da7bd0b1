#pragma once
// An EngineHost that records every call and answers from a script, so that a test
// can drive the engine and look at what it told the program around it.

#include <atomic>
#include <string>
#include <vector>

#include "engine/engine_host.h"

namespace morvalen::tests {

// A flag that threads may read while the test sets it, and that copies like a bool.
class AtomicFlag {
  public:
    AtomicFlag() = default;
    AtomicFlag(const AtomicFlag& other) : value_(other.value_.load()) {}
    AtomicFlag& operator=(const AtomicFlag& other) { return *this = other.value_.load(); }
    AtomicFlag& operator=(bool value) {
        value_ = value;
        return *this;
    }
    operator bool() const { return value_; }

  private:
    std::atomic<bool> value_{false};
};

class RecordingHost : public engine::EngineHost {
  public:
    // The script.
    bool unzip = false;  // the current operation is an unzip
    bool userlog = true;
    bool errorlog = true;
    bool debuglog = true;
    bool progresslog = false;
    bool archiverlog = false;
    bool dialogs = false;
    // Read by the threads that write extracted files too.
    AtomicFlag abort;
    // abortrequested turns true once setcurrentfile has been told this index.
    int abortatfile = -1;

    // What was recorded.
    std::vector<int> subphases, phases, shownphases, currentfiles;
    int filecount = -1;
    bool archiveopen = false;
    std::string folder;
    std::vector<std::string> folders;
    bool errorflag = false;
    bool fat32 = false;
    std::string failed;
    int unopened = 0;
    std::vector<std::string> userlines, errorlines, debuglines, progresslines, archiverlines;
    std::vector<std::string> shownerrors;

    void setsubphase(int32_t s) override { subphases.push_back(s), subphase_ = s; }
    int32_t subphase() const override { return subphase_; }
    void setphase(int32_t p) override { phases.push_back(p); }
    void showphase(int32_t p) override { shownphases.push_back(p); }
    void setfilecount(int32_t n) override { filecount = n; }
    void setcurrentfile(int32_t i) override {
        currentfiles.push_back(i);
        if (i == abortatfile) abort = true;
    }
    void setarchiveopen(bool open) override { archiveopen = open; }
    std::string currentfolder() const override { return folder; }
    void setcurrentfolder(const std::string& f) override { folder = f, folders.push_back(f); }

    bool abortrequested() const override { return abort; }
    bool unzipoperation() const override { return unzip; }

    void seterrorflag() override { errorflag = true; }
    void setfat32indicator() override { fat32 = true; }
    void setfailedfile(const std::string& path) override { failed = path; }
    std::string failedfile() const override { return failed; }
    void addunopened() override { ++unopened; }

    bool userlogenabled() const override { return userlog; }
    void writeuserlog(const std::string& line) override { userlines.push_back(line); }
    bool errorlogenabled() const override { return errorlog; }
    void writeerrorlog(const std::string& line) override { errorlines.push_back(line); }
    bool debuglogenabled() const override { return debuglog; }
    void writedebuglog(const std::string& line) override { debuglines.push_back(line); }
    bool progresslogenabled() const override { return progresslog; }
    void writeprogressline(const std::string& text) override { progresslines.push_back(text); }
    bool archiverlogenabled() const override { return archiverlog; }
    void writearchiverlog(const std::string& line) override { archiverlines.push_back(line); }

    bool errordialogs() const override { return dialogs; }
    void showerror(const std::string& text) override { shownerrors.push_back(text); }

    // Whether some user-log line contains every one of the given texts.
    bool userlogged(std::initializer_list<std::string> parts) const {
        for (const auto& line : userlines) {
            bool all = true;
            for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
            if (all) return true;
        }
        return false;
    }

  private:
    int32_t subphase_ = 0;
};

}  // namespace morvalen::tests
