/*
 * Parses the argument list against one table of commands and one table of options, and builds the
 * usage and help texts from the same tables. Each option entry gives the text of its refusal and a
 * keep function that stores the value in the CommandLine and says whether it is acceptable. Each
 * command entry lists the options it takes, its allowed name count, and pairs of options where one
 * needs the other or the two may not be combined. parsecommandline walks the arguments once and
 * then checks needs, exclusions and the name count; readcommandline writes any refusal followed by
 * the matching usage.
 */
#include "command_line.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "engine/entry_names.h"
#include "engine/xipper_writer.h"
#include "platform/paths.h"
#include "support/messages.h"

namespace morvalen::tools {

// Allowing at most four digits keeps stoul far from overflow before the range check. "0" and "300"
// are refused, while "0016" gives 16.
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
    // Exactly one digit is accepted; "10" and "-1" are refused before compressionlevel sees them.
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') return std::nullopt;
    return engine::compressionlevel(text[0] - '0');
}

namespace {

// An entry of the option table. A switch has both takes and keep null, and the parser calls keep
// only when takes is set.
struct Option {
    const char* name;
    // What the value must be, as the refusal says it; nullptr for a switch.
    const char* takes;
    // Checks and keeps the value; false refuses it.
    bool (*keep)(CommandLine&, const std::string&);
};

// The --jobs refusal text below spells out 256, so changing kMaxJobs means changing that text too.
static_assert(kMaxJobs == 256, "the refusal of --jobs names the limit");

const Option kOptions[] = {
    {"--recursive", nullptr, nullptr},
    {"--full-path", nullptr, nullptr},
    {"--flat", nullptr, nullptr},
    {"--encrypt", nullptr, nullptr},
    {"--safe-mode", nullptr, nullptr},
    {"--listing", nullptr, nullptr},
    {"--yes", nullptr, nullptr},
    {"--threads", nullptr, nullptr},
    {"--jobs", "a whole number from 1 to 256",
     [](CommandLine& line, const std::string& value) {
         return (line.jobs = jobsargument(value)).has_value();
     }},
    {"--level", "a whole number from 0 to 9",
     [](CommandLine& line, const std::string& value) {
         return (line.level = levelargument(value)).has_value();
     }},
    {"--threshold", "a size name from byt2p0 to byt2p32",
     [](CommandLine& line, const std::string& value) {
         return (line.threshold = engine::thresholdfromname(value)).has_value();
     }},
    {"--name-encoding", "an iconv name (CP437, CP850, CP866, CP932, ...)",
     [](CommandLine& line, const std::string& value) {
         // The value is stored before it is checked; a false return makes the whole parse fail, so
         // a refused value is never used.
         line.nameencoding = value;
         return engine::isknownnameencoding(value);
     }},
    {"--dest", "a folder",
     [](CommandLine& line, const std::string& value) {
         line.dest = value;
         return !value.empty();
     }},
    {"--password-file", "a file",
     [](CommandLine& line, const std::string& value) {
         line.passwordfile = value;
         return !value.empty();
     }},
    {"--language", "fr, en or de",
     [](CommandLine& line, const std::string& value) {
         line.language = value;
         return support::languagecode(value).has_value();
     }},
    {"--log-dir", "an existing folder",
     [](CommandLine& line, const std::string& value) {
         std::error_code error;
         // The error_code overload keeps a failing check from throwing. The value is stored, as an
         // absolute path, only once it names an existing folder.
         if (value.empty() || !std::filesystem::is_directory(value, error)) return false;
         line.logfolder = platform::absolutepath(value);
         return true;
     }},
};

// Taken with any command, wherever they stand.
constexpr const char* kEverywhere[] = {"--language", "--log-dir"};

// A row of the command table. The usage and names texts are only shown, while the counts, options,
// needs and excludes drive the checks.
struct Command {
    const char* name;
    const char* usage;  // after "morvalen-cli "
    size_t leastnames, mostnames;
    const char* names;  // as the refusal of a wrong count shows them
    std::vector<const char*> options;
    // Pairs: the first option needs the second, or does not go with it.
    std::vector<std::pair<const char*, const char*>> needs, excludes;
};

// Used as mostnames to mean no upper limit: the largest size_t.
constexpr size_t kAny = static_cast<size_t>(-1);

// Built once, on first use, and returned by reference for the lookups, usageof and helptext.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"zip",
         "zip FOLDER ARCHIVE [--recursive] [--full-path] [--threshold NAME]\n"
         "                   [--jobs N] [--level N] [--encrypt [--password-file FILE]]",
         2,
         2,
         "FOLDER ARCHIVE",
         {"--recursive", "--full-path", "--threshold", "--jobs", "--level", "--encrypt",
          "--password-file"},
         {{"--password-file", "--encrypt"}},
         {}},
        {"unzip",
         "unzip ARCHIVE FOLDER [--flat] [--jobs N] [--name-encoding NAME]\n"
         "                     [--password-file FILE]",
         2,
         2,
         "ARCHIVE FOLDER",
         {"--flat", "--jobs", "--name-encoding", "--password-file"},
         {},
         {}},
        {"list",
         "list ARCHIVE [--name-encoding NAME] [--password-file FILE]",
         1,
         1,
         "ARCHIVE",
         {"--name-encoding", "--password-file"},
         {},
         {}},
        {"run-zip",
         "run-zip FOLDER [--dest DIR] [--recursive] [--full-path] [--safe-mode]\n"
         "                       [--listing] [--yes] [--threads] [--jobs N] [--level N]\n"
         "                       [--encrypt [--password-file FILE]]",
         1,
         1,
         "FOLDER",
         {"--dest", "--recursive", "--full-path", "--safe-mode", "--listing", "--yes", "--threads",
          "--jobs", "--level", "--encrypt", "--password-file"},
         {{"--password-file", "--encrypt"}},
         // The window turns its thread mode off while an archive listing is asked for.
         {{"--listing", "--threads"}}},
        {"run-unzip",
         "run-unzip ARCHIVE FOLDER [--flat] [--yes] [--threads]\n"
         "                         [--name-encoding NAME] [--password-file FILE]",
         2,
         2,
         "ARCHIVE FOLDER",
         {"--flat", "--yes", "--threads", "--name-encoding", "--password-file"},
         {},
         {}},
        {"list-archive", "list-archive ARCHIVE", 1, 1, "ARCHIVE", {}, {}, {}},
        {"list-folder",
         "list-folder FOLDER [--recursive]",
         1,
         1,
         "FOLDER",
         {"--recursive"},
         {},
         {}},
        {"add",
         "add ARCHIVE PATH... [--level N] [--jobs N]",
         2,
         kAny,
         "ARCHIVE PATH...",
         {"--level", "--jobs"},
         {},
         {}},
        {"extract",
         "extract ARCHIVE FOLDER NAME... [--jobs N] [--password-file FILE]",
         3,
         kAny,
         "ARCHIVE FOLDER NAME...",
         {"--jobs", "--password-file"},
         {},
         {}},
        {"test",
         "test ARCHIVE [--jobs N] [--password-file FILE]",
         1,
         1,
         "ARCHIVE",
         {"--jobs", "--password-file"},
         {},
         {}},
    };
    return table;
}

constexpr const char* kNotes =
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

// Linear search by exact name; an option that is not in the table gives nullptr.
const Option* findoption(std::string_view name) {
    for (const Option& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

const Command* findcommand(std::string_view name) {
    for (const Command& command : commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

bool iseverywhere(std::string_view name) {
    return std::find(std::begin(kEverywhere), std::end(kEverywhere), name) != std::end(kEverywhere);
}

bool isoption(const std::string& arg) {
    return arg.starts_with("--");
}

// True when the option was given either as a switch or as an option with a value, so needs and
// excludes pairs may mix both kinds.
bool given(const CommandLine& line, const std::set<std::string>& values, const char* name) {
    return line.has(name) || values.count(name) != 0;
}

}  // namespace

std::optional<CommandLine> parsecommandline(const std::vector<std::string>& args,
                                            CommandLineError& error) {
    CommandLine line;
    const Command* command = nullptr;
    bool bare = false;             // --help or --version: what follows is not looked at
    std::set<std::string> values;  // the options with a value met so far
    // Records the message, with the command's name when one was found, and returns nullopt, so
    // each check can return it directly.
    auto refuse = [&](std::string message) {
        error = {std::move(message), command ? command->name : ""};
        return std::nullopt;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The first argument that is not --language or --log-dir is the command, so those two may
        // come before it. An argument here that is not a known command, even one starting with
        // "--", is refused as an unknown command.
        if (line.command.empty() && !iseverywhere(arg)) {
            line.command = arg;
            // Help and version are kept as the command itself. After them, names, unknown options
            // and other options are skipped, though --language and --log-dir are still read and
            // checked.
            if (arg == "--help" || arg == "-h" || arg == "--version") {
                bare = true;
                continue;
            }
            command = findcommand(arg);
            if (!command) return refuse("unknown command " + arg);
            continue;
        }
        // Anything not starting with "--" is a name and is kept in order; a single-dash argument
        // such as "-x" counts as a name too.
        if (!isoption(arg)) {
            if (!bare) line.names.push_back(arg);
            continue;
        }
        const Option* option = findoption(arg);
        if (!option) {
            if (bare) continue;
            return refuse("unknown option " + arg);
        }
        // Only the everywhere options pass without being looked up in a command row, which is why
        // command may be null here just for them.
        const bool everywhere = iseverywhere(arg);
        if (!everywhere && bare) continue;
        if (!everywhere &&
            std::find_if(command->options.begin(), command->options.end(),
                         [&](const char* name) { return arg == name; }) == command->options.end()) {
            return refuse(arg + " is not an option of " + command->name);
        }
        if (!option->takes) {
            // Switches go into a set, so a switch given twice is kept once without a refusal.
            line.switches.insert(arg);
            continue;
        }
        // A value option given twice is refused before its value is read, so "--level 3 --level 4"
        // fails on the second one.
        if (!values.insert(arg).second) return refuse(arg + " given twice");
        if (i + 1 == args.size()) return refuse(arg + " takes " + option->takes);
        // The next argument is taken as the value even if it starts with "--", so "--dest --yes"
        // makes "--yes" the folder.
        const std::string& value = args[++i];
        if (!option->keep(line, value)) {
            return refuse(arg + " takes " + option->takes + ", not \"" + value + "\"");
        }
    }
    if (line.command.empty()) return refuse("no command given");
    // Help and version skip the checks of needs, exclusions and the name count.
    if (bare) return line;
    for (const auto& [option, needed] : command->needs) {
        if (given(line, values, option) && !given(line, values, needed)) {
            return refuse(std::string(option) + " goes with " + needed);
        }
    }
    for (const auto& [option, other] : command->excludes) {
        if (given(line, values, option) && given(line, values, other)) {
            return refuse(std::string(option) + " cannot be combined with " + other);
        }
    }
    const size_t count = line.names.size();
    // For example, "zip src" gives 1 name against the allowed 2 to 2 and is refused with "zip
    // takes FOLDER ARCHIVE, 1 given".
    if (count < command->leastnames || count > command->mostnames) {
        return refuse(std::string(command->name) + " takes " + command->names + ", " +
                      std::to_string(count) + " given");
    }
    return line;
}

std::string usageof(const std::string& name) {
    const Command* command = findcommand(name);
    // An empty or unknown name, such as a refusal made before the command was known passes in,
    // yields the full help.
    if (!command) return helptext();
    return std::string("usage:\n  morvalen-cli ") + command->usage + "\n";
}

std::string helptext() {
    std::string text = "usage:\n";
    for (const Command& command : commands()) {
        text += std::string("  morvalen-cli ") + command.usage + "\n";
    }
    // The usage of every table row, then the --help line and the general notes.
    return text + "  morvalen-cli --help\n" + kNotes;
}

std::optional<CommandLine> readcommandline(const std::vector<std::string>& args,
                                           std::ostream& err) {
    CommandLineError error;
    auto line = parsecommandline(args, error);
    // error.command is empty when no command was found, so the refusal is then followed by the
    // full help.
    if (!line) err << error.message << '\n' << usageof(error.command);
    return line;
}

}  // namespace morvalen::tools
