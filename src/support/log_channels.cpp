/*
 * LogChannel wraps one stdio file behind its own mutex, adding an optional time prefix and a CRLF
 * ending to each line. LogSet builds one channel for each entry of kRules and routes writes by
 * LogId. Channel names are bare file names until setfolder joins them onto a folder, so setfolder
 * must come before open for the files to land there. Most calls catch exceptions and report false
 * instead.
 */
#include "support/log_channels.h"

#include <utility>

#include "platform/paths.h"

namespace morvalen::support {

LogChannel::LogChannel(std::string filename, OpenMode mode, LinePrefix prefix, Clock clock)
    : filename_(std::move(filename)), mode_(mode), prefix_(prefix), clock_(std::move(clock)) {}

LogChannel::~LogChannel() {
    close();
}

// appendelsecreate tries "ab" first and falls back to "wb"; recreate goes straight to "wb",
// emptying any earlier file. Any file already open is dropped first.
bool LogChannel::open() {
    try {
        std::lock_guard lock(mutex_);
        isopen_ = false;
        file_.reset();
        std::FILE* f = nullptr;
        if (mode_ == OpenMode::appendelsecreate) f = std::fopen(filename_.c_str(), "ab");
        if (f == nullptr) f = std::fopen(filename_.c_str(), "wb");
        file_.reset(f);
        isopen_ = f != nullptr;
        return isopen_;
    } catch (...) {
        return false;
    }
}

// The prefix is built before locking, so reading the clock and formatting the time stay outside
// the mutex; a millisecond prefix gives lines like "12345 : text\r\n". file_ is checked again
// under the lock because close may run in between.
bool LogChannel::write(std::string_view text, bool flush) {
    if (!isopen()) return false;
    try {
        std::string line;
        if (prefix_ != LinePrefix::none) {
            const platform::TDateTime now = clocknow(clock_);
            line = prefix_ == LinePrefix::mstimestamp ? std::to_string(mstimestampof(now))
                                                      : platform::datetimetext(now);
            line += " : ";
        }
        line.append(text);
        line += "\r\n";
        std::lock_guard lock(mutex_);
        if (!file_) return false;
        bool ok = std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size();
        // The result is true only when both the write and the flush succeed.
        if (flush) ok = std::fflush(file_.get()) == 0 && ok;
        return ok;
    } catch (...) {
        return false;
    }
}

bool LogChannel::flush() {
    std::lock_guard lock(mutex_);
    return file_ && std::fflush(file_.get()) == 0;
}

// Returns false when no file was open; the flush result is kept apart, because fclose must run
// either way.
bool LogChannel::close() {
    try {
        std::lock_guard lock(mutex_);
        isopen_ = false;
        if (!file_) return false;
        std::FILE* f = file_.release();
        const bool flushed = std::fflush(f) == 0;
        return std::fclose(f) == 0 && flushed;
    } catch (...) {
        return false;
    }
}

std::string LogChannel::filename() const {
    std::lock_guard lock(mutex_);
    return filename_;
}

void LogChannel::setfilename(std::string filename) {
    std::lock_guard lock(mutex_);
    filename_ = std::move(filename);
}

namespace {

// takesflush decides whether a flush requested through LogSet::write is honoured for that channel.
struct ChannelRule {
    const char* filename;
    OpenMode mode;
    LinePrefix prefix;
    bool takesflush;
};

// Indexed by LogId.
constexpr ChannelRule kRules[logcount] = {
    {"morvalenlog.txt", OpenMode::appendelsecreate, LinePrefix::mstimestamp, false},
    {"debugoutput.txt", OpenMode::recreate, LinePrefix::mstimestamp, true},
    {"valenerrorlog.txt", OpenMode::recreate, LinePrefix::none, true},
    {"xipperlog.txt", OpenMode::appendelsecreate, LinePrefix::none, false},
    {"valenrecursif.txt", OpenMode::recreate, LinePrefix::none, false},
    {"", OpenMode::appendelsecreate, LinePrefix::datetime, true},
    {"valenmemorylog.txt", OpenMode::recreate, LinePrefix::none, false},
    {"progresslog.txt", OpenMode::recreate, LinePrefix::none, true},
    {"syncprogresslog.txt", OpenMode::recreate, LinePrefix::none, true},
    {"valenlistelog.txt", OpenMode::recreate, LinePrefix::none, false},
    {"valenziptest.txt", OpenMode::recreate, LinePrefix::none, false},
};

// id must be below logcount.
const ChannelRule& ruleof(LogId id) {
    return kRules[static_cast<int>(id)];
}

}  // namespace

// Every channel gets its own copy of clock_.
LogSet::LogSet(const Switches& switches, Clock clock)
    : switches_(switches), clock_(std::move(clock)) {
    for (int i = 0; i < logcount; ++i) {
        channels_[i] = std::make_unique<LogChannel>(kRules[i].filename, kRules[i].mode,
                                                    kRules[i].prefix, clock_);
    }
}

// Rules with an empty filename are skipped, so that channel keeps whatever name it already has.
// New names take effect at the next open.
void LogSet::setfolder(const std::string& folder) {
    {
        std::lock_guard lock(folderlock_);
        folder_ = folder;
    }
    for (int i = 0; i < logcount; ++i) {
        if (kRules[i].filename[0] != '\0') channels_[i]->setfilename(infolder(kRules[i].filename));
    }
}

std::string LogSet::infolder(const std::string& name) const {
    std::lock_guard lock(folderlock_);
    return platform::joinpath(folder_, name);
}

// The progress line counter restarts at each open of either progress log. For user and archiver
// the result is that of the open, and the launch line is written only when it succeeds; debug
// writes its line even if the open failed and still reports true.
bool LogSet::open(LogId id) {
    try {
        if (id == LogId::progress || id == LogId::syncprogress) {
            std::lock_guard lock(loglock_);
            loglinecount_ = 0;
        }
        const bool opened = channel_(id).open();
        const std::string launched = "Morvalen launched on : ";
        switch (id) {
            case LogId::user:
            case LogId::archiver:
                if (opened) write(id, launched + platform::datetimetext(clocknow(clock_)));
                return opened;
            case LogId::debug:
                write(id, "Morvalen executed at : " + platform::datetimetext(clocknow(clock_)),
                      switches_.flushlogs);
                return true;
            default:
                return true;
        }
    } catch (...) {
        return id != LogId::user && id != LogId::archiver;
    }
}

// Only syncprogress lines are counted; the count grows before the write, so a failed write is
// still counted.
bool LogSet::write(LogId id, std::string_view text, bool flush) {
    const bool doflush = flush && ruleof(id).takesflush;
    if (id != LogId::syncprogress) return channel_(id).write(text, doflush);
    if (!channel_(id).isopen()) return false;
    try {
        std::lock_guard lock(loglock_);
        ++loglinecount_;
        return channel_(id).write(text, doflush);
    } catch (...) {
        return false;
    }
}

// With a count of 4 the line is seven tabs, "-4-" and the text, and the count becomes 5. flush
// goes straight to the channel, without the takesflush filter.
bool LogSet::writecountedprogressline(std::string_view text, bool flush) {
    LogChannel& sync = channel_(LogId::syncprogress);
    if (!sync.isopen()) return false;
    try {
        std::lock_guard lock(loglock_);
        std::string line = "\t\t\t\t\t\t\t-" + std::to_string(loglinecount_.load()) + "-";
        line.append(text);
        ++loglinecount_;
        return sync.write(line, flush);
    } catch (...) {
        return false;
    }
}

bool LogSet::flush(LogId id) {
    return channel_(id).flush();
}

bool LogSet::close(LogId id) {
    return channel_(id).close();
}

// The name is joined with the folder current at this call.
void LogSet::setsafemodelogname(std::string name) {
    channel_(LogId::safemode).setfilename(infolder(name));
}

std::string LogSet::safemodelogname() const {
    return channel_(LogId::safemode).filename();
}

// Entries are numbered from 0, as in "0 == /a/b".
void LogSet::dumpfilelist(std::span<const std::string> paths) {
    try {
        openfilelistlog();
        for (size_t i = 0; i < paths.size(); ++i) {
            writefilelistlog(std::to_string(i) + " == " + paths[i]);
        }
        closefilelistlog();
    } catch (...) {
    }
}

}  // namespace morvalen::support
