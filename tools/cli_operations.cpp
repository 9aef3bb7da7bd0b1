/*
 * Runs the window's operations from a console. Each command builds a Session that wires a
 * ConsoleView into a ProgramState and a TMainControl, makes the same selections the window would,
 * and then presses the start button or a listing menu. Arguments are checked first: a missing file
 * or folder returns the usage exit code before any session exists. Worker threads report through
 * ConsoleView, which guards its fields with one mutex and keeps the archive, timing and size texts
 * for printresults at the end. The setters at the bottom fill globals that each later Session
 * reads when it is built, so they must be called before a command runs.
 */
#include "cli_operations.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "control/program_state.h"
#include "engine/entry_names.h"
#include "engine/parallel_deflate.h"
#include "listings/folder_listing.h"
#include "operations/main_control.h"
#include "operations/program_session.h"
#include "operations/threaded_start.h"
#include "platform/paths.h"
#include "support/names.h"

namespace morvalen::tools {

namespace fs = std::filesystem;
using operations::OperationOutcome;

namespace {

// Replaces every CRLF pair with " | " so that a multi-line message takes one console line;
// "a\r\nb" gives "a | b". A lone CR or LF is left as it is.
std::string oneline(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " | ");
    return text;
}

// A named file or folder that is not there: the reason and the command's usage.
int usage(const CommandLine& line, const std::string& problem) {
    std::cerr << problem << '\n' << usageof(line.command);
    return exitusage;
}

// Both none and failed fall out of the switch to exitfailed.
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

// State shared between the setters below and every Session. The watcher, the log folder and the
// language are read when a Session is built, and gstopcamelate is rewritten at the end of each
// start.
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
        // The view is attached and the log folder and language are set before the program session
        // opens. The abort watcher gets the flag only once the session is ready.
        state.attachview(&view_);
        state.logs.setfolder(glogfolder);
        if (!gmessagelanguage.empty()) operations::chooselanguage(state, gmessagelanguage);
        operations::openprogramsession(state);
        operations::readyprogramsession(state, control);
        if (gabortwatcher) gabortwatcher(&state.run.abortrequested);
    }
    ~Session() {
        // Teardown runs in reverse order: the watcher drops the stop flag first, and the view is
        // detached only after the program session has closed.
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
        // With threads, the threaded start runs and this call waits for its end; without them, the
        // plain start button runs here. In both cases the summary is printed before the exit code
        // is chosen.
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
        // An abort that was requested but left the state not stopped means the operation had
        // already finished; stopcamelate reports this for the last run.
        gstopcamelate = state.run.abortrequested && !state.stopped();
        return exitcodeof(outcome);
    }

  private:
    // Declared before state and control, so it is built before the constructor attaches it and
    // destroyed after both of them.
    ConsoleView view_;

  public:
    control::ProgramState state;
    // Built from state, which is declared just above and so is already constructed.
    operations::TMainControl control{state};
};

// The window offers only files whose name ends with ".zip", in any letter case.
std::optional<std::string> archiveargument(const std::string& argument, std::string& problem) {
    // The path is made absolute first, so both checks and the returned value use the same path. A
    // folder or a missing file fails the first check.
    const std::string archive = platform::absolutepath(argument);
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
    // Unlike archiveargument, the existence check uses the argument as given; only the returned
    // value is made absolute.
    if (!fs::is_directory(argument)) {
        problem = "not a folder: " + argument;
        return std::nullopt;
    }
    return platform::absolutepath(argument);
}

int runzip(const CommandLine& line) {
    auto passwords = PasswordSource::fromfile(line.passwordfile);
    if (!passwords) return exitusage;
    // --jobs is applied before the session is built; without it the engine's default stays.
    if (line.jobs) engine::setdefaultjobs(*line.jobs);
    std::string problem;
    const auto folder = folderargument(line.names[0], problem);
    if (!folder) return usage(line, problem);
    std::optional<std::string> dest;
    if (line.dest) {
        dest = folderargument(*line.dest, problem);
        if (!dest) return usage(line, problem);
    }

    Session session(line.has("--yes"));
    control::ProgramState& state = session.state;
    session.selections().picksourcefolder(*folder);
    if (dest) session.selections().setnetworkdestination(true, *dest);
    session.selections().setrecursive(line.has("--recursive"));
    session.selections().setfullpath(line.has("--full-path"));
    // Safe mode starts off, so toggling it only when --safe-mode is given turns it on.
    if (line.has("--safe-mode")) session.selections().togglesafemode();
    session.selections().setfullarchivelisting(line.has("--listing"));
    session.selections().setencrypt(line.has("--encrypt"));
    session.view().setpasswords(std::move(*passwords));
    // The level enum is stored in the settings as its integer value.
    if (line.level) state.settings.compressionlevel = static_cast<int>(*line.level);
    return session.start(line.has("--threads"));
}

int rununzip(const CommandLine& line) {
    auto passwords = PasswordSource::fromfile(line.passwordfile);
    if (!passwords) return exitusage;
    std::string problem;
    const auto archive = archiveargument(line.names[0], problem);
    if (!archive) return usage(line, problem);
    // names[1] exists because the table requires exactly two names for run-unzip.
    const auto folder = folderargument(line.names[1], problem);
    if (!folder) return usage(line, problem);

    Session session(line.has("--yes"));
    session.selections().pickarchive(*archive);
    session.selections().pickdestinationfolder(*folder);
    session.selections().setflat(line.has("--flat"));
    if (line.nameencoding) session.state.settings.nameencoding.set(*line.nameencoding);
    session.view().setpasswords(std::move(*passwords));
    return session.start(line.has("--threads"));
}

// A listing that throws is reported on standard output and gives exitfailed, the same as a listing
// that returns false.
int runlisting(const std::function<bool()>& listing) {
    try {
        return listing() ? exitsucceeded : exitfailed;
    } catch (const std::exception& error) {
        std::cout << error.what() << '\n';
        return exitfailed;
    }
}

int listarchive(const CommandLine& line) {
    std::string problem;
    const auto archive = archiveargument(line.names[0], problem);
    if (!archive) return usage(line, problem);
    Session session(false);
    session.selections().pickarchive(*archive);
    return runlisting([&] { return session.control.mnulistarchiveClick(); });
}

int listfolder(const CommandLine& line) {
    std::string problem;
    const auto folder = folderargument(line.names[0], problem);
    if (!folder) return usage(line, problem);
    Session session(false);
    session.selections().picksourcefolder(*folder);
    session.selections().setrecursive(line.has("--recursive"));
    return runlisting([&] { return listings::mnulistfolderClick(session.state); });
}

}  // namespace

void ConsoleView::showstatus(control::StatusPart part, const std::string& text) {
    std::lock_guard lock(mutex_);
    // Only the figures part is kept, and only its latest text, for the size line of printresults.
    if (part == control::StatusPart::figures) size_ = text;
}

void ConsoleView::showtiming(const control::TimingTexts& texts) {
    std::lock_guard lock(mutex_);
    // Only fields that hold a value are copied, so a later call that fills some of them keeps the
    // ones set earlier.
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

// Never waits for input: the question is echoed with the fixed answer, and without --yes every
// question is answered no.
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
        // A field is printed only when it was set and is not empty; the archive line and the size
        // line follow the same rule.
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

// Any other command is refused with that command's usage, or with the full help when it is not in
// the table.
int runoperationcommand(const CommandLine& line) {
    if (line.command == "run-zip") return runzip(line);
    if (line.command == "run-unzip") return rununzip(line);
    if (line.command == "list-archive") return listarchive(line);
    if (line.command == "list-folder") return listfolder(line);
    return usage(line, "not a run-* or list-* command: " + line.command);
}

}  // namespace morvalen::tools
