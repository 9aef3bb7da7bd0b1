#pragma once
// The commands that work on one archive in place, as the archive view does:
//
//   add ARCHIVE PATH...
//   extract ARCHIVE FOLDER NAME...
//   test ARCHIVE
//
// Exit codes: 0 done and every entry sound, 1 some entries or files failed (named on
// standard output) or the operation was stopped, 2 usage error or an archive that
// cannot be read.

#include <atomic>

#include "command_line.h"

namespace morvalen::tools {

// Runs an add, extract or test command line. watch is told the operation's stop
// request while it runs.
int runarchivecommand(const CommandLine& line, void (*watch)(std::atomic<bool>*));

}  // namespace morvalen::tools
