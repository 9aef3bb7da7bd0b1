#include "cli_operations.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>

#include "control/program_state.h"
#include "engine/entry_names.h"
#include "engine/parallel_deflate.h"
#include "listings/archive_listing.h"
#include "listings/folder_listing.h"
#include "operations/main_control.h"
#include "operations/program_session.h"
#include "operations/threaded_start.h"
#include "support/names.h"

namespace morvalen::tools {

namespace fs = std::filesystem;
using operations::OperationOutcome;

std::optional<unsigned> jobsargument(const std::string& text) {
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const auto jobs = static_cast<unsigned>(std::stoul(text));
    if (jobs < 1 || jobs > kMaxJobs) return std::nullopt;
    return jobs;
}

std::optional<engine::TCompressionLevel> levelargument(const std::string& text) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') return std::nullopt;
    return engine::compressionlevel(text[0] - '0');
}

namespace {

constexpr const char* kUsage =
    "usage: run-zip FOLDER [--dest DIR] [--recursive] [--full-path] [--safe-mode] [--listing] "
    "[--yes] [--threads] [--jobs N] [--level N] [--encrypt [--password-file FILE]]\n"
    "       run-unzip ARCHIVE FOLDER [--flat] [--yes] [--threads] [--name-encoding NAME]\n"
    "                 [--password-file FILE]\n"
    "       list-archive ARCHIVE\n"
    "       list-folder FOLDER [--recursive]\n";

std::string oneline(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " | ");
    return text;
}

// The command line of one command: its paths in order and its switches.
struct Arguments {
    std::vector<std::string> paths;
    std::set<std::string> flags;
    std::string dest;
    std::optional<unsigned> jobs;
    std::optional<std::string> nameencoding;
    std::optional<engine::TCompressionLevel> level;
};

std::optional<Arguments> parse(const std::vector<std::string>& args, size_t pathcount,
                               const std::set<std::string>& allowed) {
    Arguments parsed;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--dest" && allowed.count(arg) != 0) {
            if (++i == args.size() || !parsed.dest.empty()) return std::nullopt;
            parsed.dest = args[i];
        } else if (arg == "--jobs" && allowed.count(arg) != 0) {
            if (++i == args.size() || parsed.jobs) return std::nullopt;
            parsed.jobs = jobsargument(args[i]);
            if (!parsed.jobs) return std::nullopt;
        } else if (arg == "--name-encoding" && allowed.count(arg) != 0) {
            if (++i == args.size() || parsed.nameencoding) return std::nullopt;
            parsed.nameencoding = args[i];
            if (!engine::isknownnameencoding(*parsed.nameencoding)) return std::nullopt;
        } else if (arg == "--level" && allowed.count(arg) != 0) {
            if (++i == args.size() || parsed.level) return std::nullopt;
            parsed.level = levelargument(args[i]);
            if (!parsed.level) return std::nullopt;
        } else if (arg.rfind("--", 0) == 0) {
            if (allowed.count(arg) == 0) return std::nullopt;
            parsed.flags.insert(arg);
        } else {
            parsed.paths.push_back(arg);
        }
    }
    if (parsed.paths.size() != pathcount) return std::nullopt;
    return parsed;
}

// An absolute path without a trailing "/", as the window's folder views give it.
std::string absolutepath(const std::string& path) {
    std::string result = fs::absolute(path).lexically_normal().string();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

int usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << problem << '\n';
    std::cerr << kUsage;
    return exitusage;
}

int exitcodeof(OperationOutcome outcome) {
    switch (outcome) {
        case OperationOutcome::succeeded:
            return exitsucceeded;
        case OperationOutcome::incomplete:
            return exitincomplete;
        case OperationOutcome::refused:
            return exitrefused;
        case OperationOutcome::none:
        case OperationOutcome::failed:
            break;
    }
    return exitfailed;
}

void (*gabortwatcher)(std::atomic<bool>*) = nullptr;
std::atomic<bool> gstopcamelate{false};
std::string glogfolder;
std::string gmessagelanguage;  // empty: the locale's

// A run of the program as the window has it: the logs of the release
// configuration, the trackers, zip as the operation, safe mode off; and at the end
// the user log's closing line.
class Session {
  public:
    // The window's pauses only let a status be seen; a console has no use for them.
    explicit Session(bool answeryes)
        : view_(std::cout, answeryes), state(support::Clock{}, [](int) {}) {
        state.attachview(&view_);
        state.logs.setfolder(glogfolder);
        if (!gmessagelanguage.empty()) operations::chooselanguage(state, gmessagelanguage);
        operations::openprogramsession(state);
        operations::readyprogramsession(state, control);
        if (gabortwatcher) gabortwatcher(&state.run.abortrequested);
    }
    ~Session() {
        if (gabortwatcher) gabortwatcher(nullptr);
        operations::closeprogramsession(state);
        state.attachview(nullptr);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    operations::SelectionService& selections() { return control.selections(); }

    ConsoleView& view() { return view_; }

    // The start button of the chosen mode, then the summary; the exit code of how
    // the operation ended.
    int start(bool threads) {
        OperationOutcome outcome;
        if (threads) {
            operations::TThreadedOperation threaded(state, control);
            threaded.btnthstartClick();
            threaded.waitforend(-1);
            outcome = threaded.outcome();
        } else {
            control.btnStartClick();
            outcome = control.outcome();
        }
        view_.printresults();
        gstopcamelate = state.run.abortrequested && !state.stopped();
        return exitcodeof(outcome);
    }

  private:
    ConsoleView view_;

  public:
    control::ProgramState state;
    operations::TMainControl control{state};
};

// The window offers only files whose name ends with ".zip", in any letter case.
std::optional<std::string> archiveargument(const std::string& argument, std::string& problem) {
    const std::string archive = absolutepath(argument);
    if (!fs::is_regular_file(archive)) {
        problem = "not an archive file: " + argument;
        return std::nullopt;
    }
    if (!support::haszipextension(archive)) {
        problem = "a zip file must be selected";
        return std::nullopt;
    }
    return archive;
}

std::optional<std::string> folderargument(const std::string& argument, std::string& problem) {
    if (!fs::is_directory(argument)) {
        problem = "not a folder: " + argument;
        return std::nullopt;
    }
    return absolutepath(argument);
}

int runzip(std::vector<std::string> args) {
    auto passwords = PasswordSource::fromarguments(args);
    if (!passwords) return exitusage;
    const auto parsed = parse(args, 1,
                              {"--dest", "--recursive", "--full-path", "--safe-mode", "--listing",
                               "--yes", "--threads", "--jobs", "--encrypt",
                               "--level"});
    if (!parsed) return usage("");
    // The window turns its thread mode off while an archive listing is asked for.
    if (parsed->flags.count("--listing") != 0 && parsed->flags.count("--threads") != 0) {
        return usage("--listing cannot be combined with --threads");
    }
    const bool encrypt = parsed->flags.count("--encrypt") != 0;
    if (passwords->fromfile() && !encrypt) return usage("--password-file goes with --encrypt");
    if (parsed->jobs) engine::setdefaultjobs(*parsed->jobs);
    std::string problem;
    const auto folder = folderargument(parsed->paths[0], problem);
    if (!folder) return usage(problem);
    std::optional<std::string> dest;
    if (!parsed->dest.empty()) {
        dest = folderargument(parsed->dest, problem);
        if (!dest) return usage(problem);
    }

    Session session(parsed->flags.count("--yes") != 0);
    control::ProgramState& state = session.state;
    session.selections().picksourcefolder(*folder);
    if (dest) session.selections().setnetworkdestination(true, *dest);
    session.control.ckbrecursivChange(parsed->flags.count("--recursive") != 0);
    session.control.ckbfullnameChange(parsed->flags.count("--full-path") != 0);
    if (parsed->flags.count("--safe-mode") != 0) session.control.mnusafemodusClick();
    state.selections.fullarchivelisting = parsed->flags.count("--listing") != 0;
    session.control.ckbencryptchange(encrypt);
    session.view().setpasswords(std::move(*passwords));
    if (parsed->level) state.settings.compressionlevel = static_cast<int>(*parsed->level);
    return session.start(parsed->flags.count("--threads") != 0);
}

int rununzip(std::vector<std::string> args) {
    auto passwords = PasswordSource::fromarguments(args);
    if (!passwords) return exitusage;
    const auto parsed = parse(args, 2, {"--flat", "--yes", "--threads", "--name-encoding"});
    if (!parsed) return usage("");
    std::string problem;
    const auto archive = archiveargument(parsed->paths[0], problem);
    if (!archive) return usage(problem);
    const auto folder = folderargument(parsed->paths[1], problem);
    if (!folder) return usage(problem);

    Session session(parsed->flags.count("--yes") != 0);
    session.selections().pickarchive(*archive);
    session.selections().pickdestinationfolder(*folder);
    session.control.ckbflatchange(parsed->flags.count("--flat") != 0);
    if (parsed->nameencoding) session.state.settings.nameencoding.set(*parsed->nameencoding);
    session.view().setpasswords(std::move(*passwords));
    return session.start(parsed->flags.count("--threads") != 0);
}

int runlisting(Session& session, bool (*listing)(control::ProgramState&)) {
    try {
        return listing(session.state) ? exitsucceeded : exitfailed;
    } catch (const std::exception& error) {
        std::cout << error.what() << '\n';
        return exitfailed;
    }
}

int listarchive(const std::vector<std::string>& args) {
    const auto parsed = parse(args, 1, {});
    if (!parsed) return usage("");
    std::string problem;
    const auto archive = archiveargument(parsed->paths[0], problem);
    if (!archive) return usage(problem);
    Session session(false);
    session.selections().pickarchive(*archive);
    return runlisting(session, listings::mnulistarchiveClick);
}

int listfolder(const std::vector<std::string>& args) {
    const auto parsed = parse(args, 1, {"--recursive"});
    if (!parsed) return usage("");
    std::string problem;
    const auto folder = folderargument(parsed->paths[0], problem);
    if (!folder) return usage(problem);
    Session session(false);
    session.selections().picksourcefolder(*folder);
    session.control.ckbrecursivChange(parsed->flags.count("--recursive") != 0);
    return runlisting(session, listings::mnulistfolderClick);
}

}  // namespace

void ConsoleView::showstatus(control::StatusPart part, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (part == control::StatusPart::figures) size_ = text;
}

void ConsoleView::showtiming(const control::TimingTexts& texts) {
    std::lock_guard lock(mutex_);
    for (auto field :
         {&control::TimingTexts::begin, &control::TimingTexts::end, &control::TimingTexts::duration,
          &control::TimingTexts::durationseconds, &control::TimingTexts::files}) {
        if (texts.*field) timing_.*field = texts.*field;
    }
}

void ConsoleView::showmessage(const std::string& text, control::MessageKind kind) {
    std::lock_guard lock(mutex_);
    switch (kind) {
        case control::MessageKind::warning:
            out_ << "warning : ";
            break;
        case control::MessageKind::error:
            out_ << "error : ";
            break;
        case control::MessageKind::plain:
        case control::MessageKind::information:
            break;
    }
    out_ << oneline(text) << std::endl;
}

bool ConsoleView::ask(control::Question, const std::string& caption, const std::string& text) {
    std::lock_guard lock(mutex_);
    out_ << "? " << (caption.empty() ? "" : caption + " : ") << oneline(text)
         << (answeryes_ ? " -> yes" : " -> no (--yes accepts)") << std::endl;
    return answeryes_;
}

void ConsoleView::showarchive(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!text.empty()) archive_ = text;
}

void ConsoleView::printresults() {
    std::lock_guard lock(mutex_);
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"begin", &timing_.begin},       {"end", &timing_.end},
        {"duration", &timing_.duration}, {"duration sec.", &timing_.durationseconds},
        {"nb files", &timing_.files},
    };
    if (!archive_.empty()) out_ << "archive : " << archive_ << '\n';
    for (const auto& [label, value] : fields) {
        if (*value && !(*value)->empty()) out_ << label << " : " << **value << '\n';
    }
    if (!size_.empty()) out_ << size_ << '\n';
    out_.flush();
}

bool stopcamelate() {
    return gstopcamelate;
}

void setabortwatcher(void (*watch)(std::atomic<bool>*)) {
    gabortwatcher = watch;
}

void setlogfolder(const std::string& folder) {
    glogfolder = folder;
}

void setmessagelanguage(std::string tag) {
    gmessagelanguage = std::move(tag);
}

int runoperationcommand(const std::vector<std::string>& args) {
    if (args.empty()) return usage("");
    const std::string& command = args[0];
    if (command == "run-zip") return runzip(args);
    if (command == "run-unzip") return rununzip(args);
    if (command == "list-archive") return listarchive(args);
    if (command == "list-folder") return listfolder(args);
    return usage("unknown command: " + command);
}

}  // namespace morvalen::tools
