#pragma once
// An EngineHost that records what the engine told it and answers from a script, so
// that a test can drive the engine and look at what it told the program around it.

#include <atomic>
#include <initializer_list>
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
    // The script: the logs switched on, the error dialogs, the stop request.
    bool userlog = true;
    bool errorlog = true;
    bool debuglog = true;
    bool progresslog = false;
    bool archiverlog = false;
    bool dialogs = false;
    // Read by the threads that write extracted files too.
    AtomicFlag abort;
    // stoprequested turns true once currentfile has been told this index.
    int abortatfile = -1;

    // What was recorded: lines of the channels switched on, errors shown while the
    // dialogs are on.
    std::vector<engine::Phase> phases;
    std::vector<engine::SubPhase> subphases;
    std::vector<int> currentfiles;
    int announcedfiles = -1;  // the file count told
    bool archiveopen = false;
    std::vector<std::string> folders;
    bool errorflag = false;
    bool fat32 = false;
    int unopened = 0;
    int changed = 0;  // files that changed while they were read
    std::string failedpath;
    std::vector<std::string> userlines, errorlines, debuglines, progresslines, archiverlines;
    std::vector<std::string> shownerrors;

    // Indexed by channel, in the order of LogChannel.
    bool wants(engine::LogChannel c) const override {
        const bool on[] = {userlog, errorlog, debuglog, progresslog, archiverlog};
        return on[static_cast<int>(c)];
    }
    void log(engine::LogChannel c, const std::string& line) override {
        std::vector<std::string>* lines[] = {&userlines, &errorlines, &debuglines, &progresslines,
                                             &archiverlines};
        if (wants(c)) lines[static_cast<int>(c)]->push_back(line);
    }
    void showerror(const std::string& text) override {
        if (dialogs) shownerrors.push_back(text);
    }

    void progress(engine::Phase p) override { phases.push_back(p); }
    void progress(engine::SubPhase s) override { subphases.push_back(s); }
    void filecount(int32_t n) override { announcedfiles = n; }
    void currentfile(int32_t i) override {
        currentfiles.push_back(i);
        if (i == abortatfile) abort = true;
    }
    void currentfolder(const std::string& f) override { folders.push_back(f); }
    void archiveopened() override { archiveopen = true; }

    void note(engine::Outcome outcome) override {
        errorflag |= outcome == engine::Outcome::error;
        fat32 |= outcome == engine::Outcome::fat32volume;
        unopened += outcome == engine::Outcome::unopened;
        changed += outcome == engine::Outcome::changed;
    }
    void failed(const std::string& path) override { failedpath = path; }
    std::string failedfile() const override { return failedpath; }

    bool stoprequested() const override { return abort; }

    // Whether some user-log line contains every one of the given texts.
    bool userlogged(std::initializer_list<std::string> parts) const {
        for (const auto& line : userlines) {
            bool all = true;
            for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
            if (all) return true;
        }
        return false;
    }
};

}  // namespace morvalen::tests
