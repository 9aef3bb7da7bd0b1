#pragma once
// The main-process unzip of the current facade, with its confirmation, phases and
// result message.

#include <string>

#include "control/program_state_fwd.h"

namespace morvalen::facade {

// Extracts the current facade's archive into extractdir. Asks "Extract Directory"
// first when extractdir is not the destination tree's folder; refuses an archive
// whose name does not end with exactly ".zip". Sets the operation's number of files
// and size (-1 both on failure). EUsageError (the archive cannot be opened) passes
// to the caller; other errors end in "Extraction failed".
void operunzip(control::ProgramState& state, const std::string& extractdir);

}  // namespace morvalen::facade
