#pragma once
// The commands that work on one archive in place, as the archive view does:
//
//   add ARCHIVE PATH... [--level N] [--jobs N]
//   extract ARCHIVE FOLDER NAME... [--jobs N]
//   test ARCHIVE [--jobs N]
//
// Exit codes: 0 done and every entry sound, 1 some entries or files failed (named on
// standard output) or the operation was stopped, 2 usage error or an archive that
// cannot be read.

#include <atomic>
#include <string>
#include <vector>

namespace morvalen::tools {

// args[0] is the command (add, extract, test). watch is told the operation's stop
// request while it runs.
int runarchivecommand(std::vector<std::string> args, void (*watch)(std::atomic<bool>*));

}  // namespace morvalen::tools
