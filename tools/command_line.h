#pragma once
// The command line of morvalen-cli: one table of commands and options, read once
// for every command, so that the same mistake gets the same answer everywhere.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compressors.h"

namespace morvalen::tools {

// The exit code of a bad command line.
inline constexpr int exitbadcommandline = 2;

// The number given to --jobs: a whole number from 1 to kMaxJobs, nothing otherwise.
inline constexpr unsigned kMaxJobs = 256;
std::optional<unsigned> jobsargument(const std::string& text);
// The number given to --level: 0 to 9, nothing otherwise.
std::optional<engine::TCompressionLevel> levelargument(const std::string& text);

// A command line that the table accepts: the command, its names in order, its
// switches and the values of its options, each already checked.
struct CommandLine {
    std::string command;  // "--help" and "--version" are commands too
    std::vector<std::string> names;
    std::set<std::string> switches;
    std::optional<unsigned> jobs;
    std::optional<engine::TCompressionLevel> level;
    std::optional<int64_t> threshold;
    std::optional<std::string> nameencoding;
    std::optional<std::string> dest;
    std::optional<std::string> passwordfile;
    std::optional<std::string> language;
    std::optional<std::string> logfolder;  // absolute

    bool has(std::string_view option) const { return switches.count(std::string(option)) != 0; }
};

// What was wrong with a command line: one line that names the option, the command
// or the name at fault; command is the command it was meant for, when known.
struct CommandLineError {
    std::string message;
    std::string command;
};

// Reads args (argv without the program's name). --language and --log-dir are
// taken anywhere; the first other argument is the command.
std::optional<CommandLine> parsecommandline(const std::vector<std::string>& args,
                                            CommandLineError& error);

// The usage of every command and the general notes, as --help prints them.
std::string helptext();
// The usage of one command, or of all when it is not one of them.
std::string usageof(const std::string& command);

// parsecommandline, with a refusal written to err: the message, then the usage of
// the command.
std::optional<CommandLine> readcommandline(const std::vector<std::string>& args, std::ostream& err);

}  // namespace morvalen::tools
