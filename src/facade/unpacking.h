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
// With the named-folder option on, the entries go into a new folder named after
// the archive inside extractdir (namedextractfolder).
void operunzip(control::ProgramState& state, const std::string& extractdir);

// The archive's name without its ".zip" ending (any case) and its folder.
std::string archivestem(const std::string& archive);
// Makes the folder of the archive's name inside folder and returns it; when that
// name is taken, "_1", "_2" ... are appended as for extracted files, so that nothing
// already there is mixed with the archive's entries. Empty when it cannot be made.
std::string namedextractfolder(const std::string& folder, const std::string& archive);

}  // namespace morvalen::facade
