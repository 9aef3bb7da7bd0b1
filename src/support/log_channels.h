#pragma once
// The program's plain-text logs. Every routine here reports failure as false and
// never throws; lines end with CR LF; files live in the current working directory
// unless the set is given a folder.
// Lines written from several threads never interleave inside a line.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "support/switches.h"
#include "support/time_texts.h"

namespace morvalen::support {

enum class OpenMode { appendelsecreate, recreate };
enum class LinePrefix {
    none,
    mstimestamp,  // "67205123 : text"
    datetime,     // "11/12/2026 18:40:05 : text"
};

// One log file. A write to a channel that is not open does nothing and returns
// false; a failed write leaves the channel open.
class LogChannel {
  public:
    LogChannel(std::string filename, OpenMode mode, LinePrefix prefix, Clock clock = {});
    ~LogChannel();
    LogChannel(const LogChannel&) = delete;
    LogChannel& operator=(const LogChannel&) = delete;

    // Opens the file as the channel's mode says (closing it first if it was open);
    // true when the file is open.
    bool open();
    bool write(std::string_view text, bool flush);
    bool flush();
    // Flushes and closes; false when it was not open or closing failed.
    bool close();

    bool isopen() const { return isopen_.load(std::memory_order_relaxed); }
    std::string filename() const;
    // Takes effect at the next open.
    void setfilename(std::string filename);

  private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    mutable std::mutex mutex_;
    std::string filename_;
    const OpenMode mode_;
    const LinePrefix prefix_;
    const Clock clock_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::atomic<bool> isopen_{false};
};

enum class LogId {
    user,          // "morvalenlog.txt"
    debug,         // "debugoutput.txt"
    error,         // "valenerrorlog.txt"
    archiver,      // "xipperlog.txt"
    recursion,     // "valenrecursif.txt"
    safemode,      // named per operation
    memory,        // "valenmemorylog.txt"
    progress,      // "progresslog.txt"
    syncprogress,  // "syncprogresslog.txt"
    filelist,      // "valenlistelog.txt"
    ziptest,       // "valenziptest.txt"
};
inline constexpr int logcount = 11;

// The eleven logs of one run of the program.
class LogSet {
  public:
    explicit LogSet(const Switches& switches, Clock clock = {});

    // Open, write and close any channel with its own rules: the first lines of the
    // user, debug and archiver logs, the line counter of the progress logs, the
    // lock of the synchronized progress log. The opens of the user and archiver
    // logs say whether the file is open, all others return true. The flush
    // argument counts only for the channels that take one (debug, error, safe
    // mode, both progress logs).
    bool open(LogId id);
    bool write(LogId id, std::string_view text, bool flush = false);
    // Writes out what the channel holds, whatever its flush rule.
    bool flush(LogId id);
    bool close(LogId id);
    const LogChannel& channel(LogId id) const { return channel_(id); }

    bool openuserlog() { return open(LogId::user); }
    bool writeuserlog(std::string_view text) { return write(LogId::user, text); }
    bool closeuserlog() { return close(LogId::user); }
    bool opendebuglog() { return open(LogId::debug); }
    bool writedebuglog(std::string_view text, bool flush) {
        return write(LogId::debug, text, flush);
    }
    bool closedebuglog() { return close(LogId::debug); }
    bool openerrorlog() { return open(LogId::error); }
    bool writeerrorlog(std::string_view text, bool flush) {
        return write(LogId::error, text, flush);
    }
    bool closeerrorlog() { return close(LogId::error); }
    bool openarchiverlog() { return open(LogId::archiver); }
    bool writearchiverlog(std::string_view text) { return write(LogId::archiver, text); }
    bool closearchiverlog() { return close(LogId::archiver); }
    bool openrecursionlog() { return open(LogId::recursion); }
    bool writerecursionlog(std::string_view text) { return write(LogId::recursion, text); }
    bool closerecursionlog() { return close(LogId::recursion); }
    bool opensafemodelog() { return open(LogId::safemode); }
    bool writesafemodelog(std::string_view text, bool flush) {
        return write(LogId::safemode, text, flush);
    }
    bool closesafemodelog() { return close(LogId::safemode); }
    bool openmemorylog() { return open(LogId::memory); }
    bool writememorylog(std::string_view text) { return write(LogId::memory, text); }
    bool closememorylog() { return close(LogId::memory); }
    bool openprogresslog() { return open(LogId::progress); }
    bool writeprogresslog(std::string_view text, bool flush) {
        return write(LogId::progress, text, flush);
    }
    bool closeprogresslog() { return close(LogId::progress); }
    bool opensyncprogresslog() { return open(LogId::syncprogress); }
    bool writesyncprogresslog(std::string_view text, bool flush) {
        return write(LogId::syncprogress, text, flush);
    }
    bool closesyncprogresslog() { return close(LogId::syncprogress); }
    bool openfilelistlog() { return open(LogId::filelist); }
    bool writefilelistlog(std::string_view text) { return write(LogId::filelist, text); }
    bool closefilelistlog() { return close(LogId::filelist); }
    bool openziptestlog() { return open(LogId::ziptest); }
    bool writeziptestlog(std::string_view text) { return write(LogId::ziptest, text); }
    bool closeziptestlog() { return close(LogId::ziptest); }

    // Every log is kept in folder from its next open on (a safe-mode log name set
    // later too, unless it is an absolute path); empty means the working directory.
    void setfolder(const std::string& folder);

    // The safe-mode log's file name, built when a zip starts; used at its next open.
    void setsafemodelogname(std::string name);
    std::string safemodelogname() const;

    // Lines written to the synchronized progress log since either progress log was
    // last opened.
    int32_t loglinecount() const { return loglinecount_.load(std::memory_order_relaxed); }
    // The progress trace line of the engine and the trackers on the synchronized
    // progress log: seven tabs, "-", loglinecount before this line, "-", text.
    bool writecountedprogressline(std::string_view text, bool flush);

    // Replaces the file-list log with one line per path: "0 == /a/b.txt".
    void dumpfilelist(std::span<const std::string> paths);

  private:
    LogChannel& channel_(LogId id) const { return *channels_[static_cast<int>(id)]; }

    const Switches& switches_;
    const Clock clock_;
    std::unique_ptr<LogChannel> channels_[logcount];
    std::atomic<int32_t> loglinecount_{0};
    std::mutex loglock_;  // serializes the synchronized progress log
    mutable std::mutex folderlock_;
    std::string folder_;
    std::string infolder(const std::string& name) const;
};

}  // namespace morvalen::support
