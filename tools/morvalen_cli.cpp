// morvalen-cli: a thin driver over the archive engine for scripting, tests and
// benchmarks, plus the main window's operations with a console in place of the
// window.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive_commands.h"
#include "cli_operations.h"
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
#include "support/messages.h"

namespace {

using namespace morvalen;

constexpr const char* kUsage =
    "usage:\n"
    "  morvalen-cli zip FOLDER ARCHIVE [--recursive] [--full-path] [--threshold NAME]\n"
    "                   [--jobs N] [--level N] [--encrypt [--password-file FILE]]\n"
    "  morvalen-cli unzip ARCHIVE FOLDER [--flat] [--jobs N] [--name-encoding NAME]\n"
    "                     [--password-file FILE]\n"
    "  morvalen-cli list ARCHIVE [--name-encoding NAME] [--password-file FILE]\n"
    "  morvalen-cli run-zip FOLDER [--dest DIR] [--recursive] [--full-path] [--safe-mode]\n"
    "                       [--listing] [--yes] [--threads] [--jobs N] [--level N]\n"
    "                       [--encrypt [--password-file FILE]]\n"
    "  morvalen-cli run-unzip ARCHIVE FOLDER [--flat] [--yes] [--threads]\n"
    "                         [--name-encoding NAME] [--password-file FILE]\n"
    "  morvalen-cli list-archive ARCHIVE\n"
    "  morvalen-cli list-folder FOLDER [--recursive]\n"
    "  morvalen-cli add ARCHIVE PATH... [--level N] [--jobs N]\n"
    "  morvalen-cli extract ARCHIVE FOLDER NAME... [--jobs N] [--password-file FILE]\n"
    "  morvalen-cli test ARCHIVE [--jobs N] [--password-file FILE]\n"
    "  morvalen-cli --help\n"
    "--log-dir DIR, with any command: the logs go to DIR (an existing folder) instead of\n"
    "the working directory\n"
    "--language fr|en|de (anywhere): the language of messages and questions; by\n"
    "default the locale's when it is one of them, else fr\n"
    "--jobs N: compress, or write extracted files, on N threads (1 to 256; default:\n"
    "one per processor); the archive or the extracted tree is the same for any N\n"
    "--level N: deflate level 0 (stored) to 9 (smallest); default: the program's own\n"
    "--encrypt: WinZip AES-256; the password is the first line of --password-file\n"
    "FILE, or asked on the terminal (twice for a new archive)\n"
    "--name-encoding NAME: the code page of names without the UTF-8 flag from DOS and\n"
    "Windows hosts (any iconv name; default CP437)\n"
    "exit status: 0 done, 1 failed or incomplete (a damaged or unreadable archive too),\n"
    "2 usage or input error (bad arguments, missing file or folder), 3 refused (run-*\n"
    "commands), 4 done with files left out (run-* commands), 130 interrupted by\n"
    "SIGINT, 143 stopped by SIGTERM; an interrupted zip leaves no archive behind, a stop\n"
    "that comes after the archive was complete leaves it and the run's own status\n";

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

struct Options {
    std::vector<std::string> positional;
    bool recursive = false, fullpath = false, flat = false, encrypt = false;
    std::optional<std::string> threshold;
    std::optional<unsigned> jobs;
    std::optional<std::string> nameencoding;
    engine::TCompressionLevel level = engine::TCompressionLevel::cldefault;
};

// Only the flags a command knows are accepted; anything else is a usage error.
std::optional<Options> parse(const std::vector<std::string>& args,
                             const std::vector<std::string>& flags, size_t positional) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto allowed = [&](const char* f) {
            return a == f && std::find(flags.begin(), flags.end(), f) != flags.end();
        };
        if (allowed("--recursive")) {
            o.recursive = true;
        } else if (allowed("--full-path")) {
            o.fullpath = true;
        } else if (allowed("--flat")) {
            o.flat = true;
        } else if (allowed("--encrypt")) {
            o.encrypt = true;
        } else if (allowed("--threshold") && i + 1 < args.size()) {
            o.threshold = args[++i];
        } else if (allowed("--jobs") && i + 1 < args.size()) {
            o.jobs = tools::jobsargument(args[++i]);
            if (!o.jobs) {
                std::cerr << "--jobs takes a whole number from 1 to " << tools::kMaxJobs << "\n";
                return std::nullopt;
            }
        } else if (allowed("--name-encoding") && i + 1 < args.size()) {
            o.nameencoding = args[++i];
            if (!engine::isknownnameencoding(*o.nameencoding)) {
                std::cerr << "unknown name encoding " << *o.nameencoding
                          << " (an iconv name: CP437, CP850, CP866, CP932, ...)\n";
                return std::nullopt;
            }
        } else if (allowed("--level") && i + 1 < args.size()) {
            const auto level = tools::levelargument(args[++i]);
            if (!level) {
                std::cerr << "--level takes a whole number from 0 to 9\n";
                return std::nullopt;
            }
            o.level = *level;
        } else if (a.rfind("--", 0) == 0) {
            std::cerr << "unknown option " << a << "\n";
            return std::nullopt;
        } else {
            o.positional.push_back(a);
        }
    }
    if (o.positional.size() != positional) {
        std::cerr << kUsage;
        return std::nullopt;
    }
    return o;
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    return platform::currentdirectory() + "/" + path;
}

double secondssince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void summary(size_t files, int64_t bytes, double seconds) {
    std::printf("%zu files, %lld bytes, %.3f seconds\n", files, static_cast<long long>(bytes),
                seconds);
}

int zipcommand(std::vector<std::string> args) {
    auto passwords = tools::PasswordSource::fromarguments(args);
    if (!passwords) return kUsageError;
    const auto o = parse(
        args, {"--recursive", "--full-path", "--threshold", "--jobs", "--encrypt", "--level"}, 2);
    if (!o) return kUsageError;
    if (passwords->fromfile() && !o->encrypt) {
        std::cerr << "--password-file goes with --encrypt\n";
        return kUsageError;
    }
    if (o->jobs) engine::setdefaultjobs(*o->jobs);
    const std::string folder = absolute(o->positional[0]);
    const std::string archive = absolute(o->positional[1]);
    int64_t threshold = 0;
    if (o->threshold) {
        const auto bytes = engine::thresholdfromname(*o->threshold);
        if (!bytes) {
            std::cerr << "unknown threshold name " << *o->threshold << " (byt2p0 ... byt2p32)\n";
            return kUsageError;
        }
        threshold = *bytes;
    }
    if (!platform::checkvaliddrive(folder)) {
        std::cerr << "folder not found or not readable: " << folder << "\n";
        return kUsageError;
    }
    if (platform::pathexists(archive)) {
        std::cerr << "the archive already exists, not replaced: " << archive << "\n";
        return kUsageError;
    }
    engine::Password password;
    if (o->encrypt && !(password = passwords->fornewarchive())) return kUsageError;

    const auto start = std::chrono::steady_clock::now();
    control::ProgramState state;
    WalkWarnings warnings;
    state.attachview(&warnings);
    control::TAVStringList list{"genfilelist", {}};
    int32_t unreadable = 0;
    state.operation.numberoffiles +=
        control::recursivezip(state, list, folder, o->recursive, unreadable);
    state.attachview(nullptr);

    ConsoleHost host;
    engine::TXipper writer(host, threshold);
    writer.UseUtf8Names = true;
    writer.SourceFolder = folder;
    writer.Level = o->level;
    writer.LastEntryPauseMs = 0;  // nothing displays progress here
    writer.EncryptPassword = std::move(password);
    size_t files = 0;
    for (const auto& path : list.lines) {
        writer.Entries.add(path, facade::archivenameof(path, folder, o->fullpath));
        if (!path.ends_with('/')) ++files;  // not an empty folder's entry
    }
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

int unzipcommand(std::vector<std::string> args) {
    auto passwords = tools::PasswordSource::fromarguments(args);
    if (!passwords) return kUsageError;
    const auto o = parse(args, {"--flat", "--jobs", "--name-encoding"}, 2);
    if (!o) return kUsageError;
    if (o->jobs) engine::setdefaultjobs(*o->jobs);
    const std::string archive = absolute(o->positional[0]);
    const std::string folder = absolute(o->positional[1]);
    if (!platform::fileexists(archive)) {
        std::cerr << "archive not found: " << archive << "\n";
        return kUsageError;
    }
    const auto start = std::chrono::steady_clock::now();
    ConsoleHost host;
    host.passwords = &*passwords;
    engine::TUnXipper reader(host, o->flat);
    if (o->nameencoding) reader.NameEncoding = *o->nameencoding;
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

int listcommand(std::vector<std::string> args) {
    // Names are not encrypted: the listing needs no password, but takes the option
    // as the other reading commands do.
    if (!tools::PasswordSource::fromarguments(args)) return kUsageError;
    const auto o = parse(args, {"--name-encoding"}, 1);
    if (!o) return kUsageError;
    const std::string archive = absolute(o->positional[0]);
    if (!platform::fileexists(archive)) {
        std::cerr << "archive not found: " << archive << "\n";
        return kUsageError;
    }
    const auto start = std::chrono::steady_clock::now();
    control::ProgramState state;
    if (o->nameencoding) state.settings.nameencoding.set(*o->nameencoding);
    auto facade = std::make_shared<facade::TAllZip>(state);
    try {
        facade->setarchivename(archive);
        facade->readarchivelistinfo([](const std::string& line) { std::cout << line << '\n'; });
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

}  // namespace

int runcommand(const std::vector<std::string>& args);

// Takes "--log-dir DIR" out of the arguments, wherever it stands; false, with the
// reason on standard error, when DIR is missing or not a folder.
bool takelogfolder(std::vector<std::string>& args) {
    const auto at = std::find(args.begin(), args.end(), "--log-dir");
    if (at == args.end()) return true;
    if (at + 1 == args.end()) {
        std::cerr << "--log-dir takes a folder\n";
        return false;
    }
    const std::string folder = absolute(*(at + 1));
    if (!morvalen::platform::directoryexists(folder)) {
        std::cerr << "not a folder: " << *(at + 1) << "\n";
        return false;
    }
    morvalen::tools::setlogfolder(folder);
    args.erase(at, at + 2);
    return true;
}

int main(int argc, char** argv) {
    std::setlocale(LC_TIME, "");  // the user log's dates as the window writes them
    installsignalhandling();
    morvalen::tools::setabortwatcher(watchabortflag);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto at = std::find(args.begin(), args.end(), "--language"); at != args.end()) {
        if (at + 1 == args.end() || !support::languagecode(*(at + 1))) {
            std::cerr << "--language takes fr, en or de\n" << kUsage;
            return kUsageError;
        }
        morvalen::tools::setmessagelanguage(*(at + 1));
        args.erase(at, at + 2);
    }
    if (!takelogfolder(args)) return kUsageError;
    const int code = runcommand(args);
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

int runcommand(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << kUsage;
        return kUsageError;
    }
    const std::string command = args.front();
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return kOk;
    }
    if (command == "--version") {
        std::cout << "morvalen-cli " MORVALEN_VERSION "\n";
        return kOk;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "zip") return zipcommand(rest);
    if (command == "unzip") return unzipcommand(rest);
    if (command == "list") return listcommand(rest);
    if (command == "add" || command == "extract" || command == "test") {
        return morvalen::tools::runarchivecommand(args, watchabortflag);
    }
    if (command == "run-zip" || command == "run-unzip" || command == "list-archive" ||
        command == "list-folder") {
        return morvalen::tools::runoperationcommand(args);
    }
    std::cerr << "unknown command " << command << "\n" << kUsage;
    return kUsageError;
}
