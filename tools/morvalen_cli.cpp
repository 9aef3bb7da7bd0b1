// morvalen-cli: a thin driver over the archive engine for scripting, tests and
// benchmarks, plus the main window's operations with a console in place of the
// window.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive_commands.h"
#include "cli_operations.h"
#include "command_line.h"
#include "control/program_state.h"
#include "control/source_collection.h"
#include "engine/engine_host.h"
#include "engine/entry_names.h"
#include "engine/file_stream.h"
#include "engine/parallel_deflate.h"
#include "engine/xipper_reader.h"
#include "engine/xipper_writer.h"
#include "engine/zip_errors.h"
#include "facade/allzip.h"
#include "password_input.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

using namespace morvalen;

constexpr int kOk = 0;
constexpr int kFailed = 1;      // the operation failed or some entries were not processed
constexpr int kUsageError = 2;  // bad arguments, missing or unreadable input

// The signal that asked the run to stop (SIGINT or SIGTERM), 0 while none did.
std::atomic<int> gstopsignal{0};
// The archive was committed before the stop came: the run is complete all the same.
std::atomic<bool> gstoptoolate{false};
// The stop request of the operation that is running, for the signal thread to set.
std::atomic<std::atomic<bool>*> gabortflag{nullptr};

// SIGINT and SIGTERM are taken by a thread of their own (sigwait), so the stop
// request is set in plain code: the operation stops at its next check and cleans up
// after itself. SIGXFSZ is ignored so that a file-size limit is a write error the
// operation handles, not a kill that leaves a partial file.
void installsignalhandling() {
    ::signal(SIGXFSZ, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Every thread made from here on inherits the mask: only the waiter takes them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            int none = 0;
            gstopsignal.compare_exchange_strong(none, sig);
            if (std::atomic<bool>* flag = gabortflag.load()) *flag = true;
        }
    }).detach();
}

// An operation's stop request, set at once when a signal came before it existed.
void watchabortflag(std::atomic<bool>* flag) {
    gabortflag = flag;
    if (flag && gstopsignal != 0) *flag = true;
}

// The engine's outside world for the driver: failures go to standard error, the
// counters are kept for the exit code, no window and no log files.
// What the walk leaves out is named on standard error, as the user log is here.
class WalkWarnings : public control::NullView {
  public:
    void showwarning(const std::string& text) override { std::cerr << text << '\n'; }
};

class ConsoleHost : public engine::EngineHost {
  public:
    // The user log is standard error; the other logs are not kept.
    bool wants(engine::LogChannel channel) const override {
        return channel == engine::LogChannel::user;
    }
    void log(engine::LogChannel channel, const std::string& line) override {
        if (wants(channel)) std::cerr << line << '\n';
    }
    void showerror(const std::string& text) override { std::cerr << text << '\n'; }
    void note(engine::Outcome outcome) override {
        switch (outcome) {
            case engine::Outcome::error:
            case engine::Outcome::changed:
                error_ = true;
                break;
            case engine::Outcome::unopened:
                ++unopened_;
                break;
            case engine::Outcome::fat32volume:
                std::cerr
                    << "warning: the archive needs zip64 but its volume is FAT32 and cannot hold "
                       "files of 4 GiB or more\n";
                break;
        }
    }
    void archivecommitted() override { committed_ = true; }
    void failed(const std::string& path) override { failed_ = path; }
    std::string failedfile() const override { return failed_; }
    bool stoprequested() const override { return gstopsignal != 0; }
    engine::Password password(const std::string& entry, bool wrong) override {
        return passwords ? passwords->forentry(entry, wrong) : nullptr;
    }

    tools::PasswordSource* passwords = nullptr;
    bool failed() const { return error_ || unopened_ > 0; }
    int unopened() const { return unopened_; }
    bool committed() const { return committed_; }

  private:
    std::string failed_;
    bool committed_ = false;
    bool error_ = false;
    int unopened_ = 0;
};

double secondssince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void summary(size_t files, int64_t bytes, double seconds) {
    std::printf("%zu files, %lld bytes, %.3f seconds\n", files, static_cast<long long>(bytes),
                seconds);
}

int zipcommand(const tools::CommandLine& line) {
    auto passwords = tools::PasswordSource::fromfile(line.passwordfile);
    if (!passwords) return kUsageError;
    if (line.jobs) engine::setdefaultjobs(*line.jobs);
    const std::string folder = platform::absolutepath(line.names[0]);
    const std::string archive = platform::absolutepath(line.names[1]);
    const int64_t threshold = line.threshold.value_or(0);
    if (!platform::checkvaliddrive(folder)) {
        std::cerr << "folder not found or not readable: " << folder << "\n";
        return kUsageError;
    }
    if (platform::pathexists(archive)) {
        std::cerr << "the archive already exists, not replaced: " << archive << "\n";
        return kUsageError;
    }
    engine::Password password;
    if (line.has("--encrypt") && !(password = passwords->fornewarchive())) return kUsageError;

    const auto start = std::chrono::steady_clock::now();
    control::ProgramState state;
    WalkWarnings warnings;
    state.attachview(&warnings);
    control::TAVStringList list{"genfilelist", {}};
    int32_t unreadable = 0;
    state.operation.numberoffiles +=
        control::recursivezip(state, list, folder, line.has("--recursive"), unreadable);
    state.attachview(nullptr);

    ConsoleHost host;
    engine::TXipper writer(host, threshold);
    writer.UseUtf8Names = true;
    writer.SourceFolder = folder;
    writer.Level = line.level.value_or(engine::TCompressionLevel::cldefault);
    writer.LastEntryPauseMs = 0;  // nothing displays progress here
    writer.EncryptPassword = std::move(password);
    size_t files = 0;
    for (auto& path : list.lines) {
        writer.Entries.add(path, platform::archivename(path, folder, line.has("--full-path")));
        if (!path.ends_with('/')) ++files;  // not an empty folder's entry
        std::string().swap(path);           // the writer has its own copy
    }
    std::vector<std::string>().swap(list.lines);
    try {
        // The writer removes its own unfinished file; nothing else is touched here,
        // least of all a file of that name that another run made meanwhile.
        writer.setfilename(archive);
        writer.zipallfiles();
    } catch (const std::exception& e) {
        std::cerr << "zip failed: " << e.what() << "\n";
        return kFailed;
    }
    if (gstopsignal != 0) {
        if (!host.committed()) return kFailed;  // main turns it into the signal's code
        gstoptoolate = true;
    }
    // The sizes the writer looked up, rather than a look of our own at every file.
    int64_t bytes = 0;
    for (size_t i = 0; i < writer.Entries.count(); ++i) {
        if (!writer.Entries[i].DiskFileName().ends_with('/'))
            bytes = engine::addsaturated(bytes, writer.Entries[i].Size);
    }
    summary(files - static_cast<size_t>(host.unopened()), bytes, secondssince(start));
    if (unreadable > 0) {
        std::cerr << unreadable << " folder(s) or file(s) could not be read and were left out\n";
    }
    if (host.failed() || unreadable > 0) {
        if (host.unopened() > 0) {
            std::cerr << host.unopened() << " file(s) could not be archived\n";
        }
        return kFailed;
    }
    return kOk;
}

int unzipcommand(const tools::CommandLine& line) {
    auto passwords = tools::PasswordSource::fromfile(line.passwordfile);
    if (!passwords) return kUsageError;
    if (line.jobs) engine::setdefaultjobs(*line.jobs);
    const std::string archive = platform::absolutepath(line.names[0]);
    const std::string folder = platform::absolutepath(line.names[1]);
    if (!platform::fileexists(archive)) {
        std::cerr << "archive not found: " << archive << "\n";
        return kUsageError;
    }
    const auto start = std::chrono::steady_clock::now();
    ConsoleHost host;
    host.passwords = &*passwords;
    engine::TUnXipper reader(host, line.has("--flat"));
    if (line.nameencoding) reader.NameEncoding = *line.nameencoding;
    try {
        reader.setfilename(archive);
        reader.examine();  // no folder is made for an archive that cannot be read
        if (!platform::forcedirectories(folder)) {
            std::cerr << "cannot create the folder " << folder << "\n";
            return kUsageError;
        }
        reader.setoutputpath(folder);
        reader.unzipallfiles();
    } catch (const std::exception& e) {
        // The archive itself failed (damaged, unreadable, overlapping entries).
        std::cerr << "unzip failed: " << e.what() << "\n";
        return kFailed;
    }
    // Only what is on disk is counted; a run that wrote nothing prints no summary.
    const auto files = static_cast<size_t>(reader.extractedfiles());
    if (files > 0 || !host.failed()) {
        summary(files, reader.extractedbytes(), secondssince(start));
    } else {
        std::cerr << "no file was extracted\n";
    }
    if (gstopsignal != 0) return kFailed;
    if (reader.stopped()) {
        std::cerr << "extraction stopped before the end of the archive\n";
        return kFailed;
    }
    if (host.failed()) {
        std::cerr << "some entries could not be extracted\n";
        return kFailed;
    }
    return kOk;
}

int listcommand(const tools::CommandLine& line) {
    // Names are not encrypted: the listing needs no password, but takes the option
    // as the other reading commands do.
    if (!tools::PasswordSource::fromfile(line.passwordfile)) return kUsageError;
    const std::string archive = platform::absolutepath(line.names[0]);
    if (!platform::fileexists(archive)) {
        std::cerr << "archive not found: " << archive << "\n";
        return kUsageError;
    }
    const auto start = std::chrono::steady_clock::now();
    control::ProgramState state;
    if (line.nameencoding) state.settings.nameencoding.set(*line.nameencoding);
    auto facade = std::make_shared<facade::TAllZip>(state);
    try {
        facade->setarchivename(archive);
        facade->readarchivelistinfo([](const std::string& text) { std::cout << text << '\n'; });
    } catch (const std::exception& e) {
        std::cerr << "list failed: " << e.what() << "\n";
        return kUsageError;
    }
    int64_t bytes = 0;
    const auto& read = facade->reader().entries();
    for (size_t i = 0; i < read.count(); ++i) bytes = engine::addsaturated(bytes, read[i].Size);
    summary(static_cast<size_t>(facade::filecount(read)), bytes, secondssince(start));
    return kOk;
}

int runcommand(const tools::CommandLine& line) {
    const std::string& command = line.command;
    if (command == "--help" || command == "-h") {
        std::cout << tools::helptext();
        return kOk;
    }
    if (command == "--version") {
        std::cout << "morvalen-cli " MORVALEN_VERSION "\n";
        return kOk;
    }
    if (command == "zip") return zipcommand(line);
    if (command == "unzip") return unzipcommand(line);
    if (command == "list") return listcommand(line);
    if (command == "add" || command == "extract" || command == "test") {
        return tools::runarchivecommand(line, watchabortflag);
    }
    return tools::runoperationcommand(line);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_TIME, "");  // the user log's dates as the window writes them
    installsignalhandling();
    morvalen::tools::setabortwatcher(watchabortflag);
    const auto line = morvalen::tools::readcommandline(
        std::vector<std::string>(argv + 1, argv + argc), std::cerr);
    if (!line) return kUsageError;
    if (line->language) morvalen::tools::setmessagelanguage(*line->language);
    if (line->logfolder) morvalen::tools::setlogfolder(*line->logfolder);
    const int code = runcommand(*line);
    if (gstoptoolate || morvalen::tools::stopcamelate()) {
        std::cerr << "the stop came after the archive was complete: it is kept\n";
        return code;
    }
    if (const int sig = gstopsignal.load()) {
        std::cerr << (sig == SIGINT ? "interrupted (SIGINT)" : "stopped (SIGTERM)")
                  << ": the operation did not complete\n";
        std::cout.flush();
        return 128 + sig;
    }
    return code;
}
