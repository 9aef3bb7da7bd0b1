#pragma once
// The listing file shared by the archive listing and the folder listing: two header
// lines, the numbered lines of the list, and for a folder listing its summary.

#include <string>
#include <vector>

#include "control/program_state_fwd.h"

namespace morvalen::listings {

enum class ListingKind { archive, folder };

// The listing file of an archive, beside it: a final ".zip" of the file name, in
// any letter case, becomes ".txt" (Photos.ZIP gives Photos.txt); a name without it
// gets ".txt" appended. Never the archive's own path, never another ".zip" name.
std::string listingfilename(const std::string& archivepath);

// Creates (or replaces) the file and writes it, lines ending with CR LF; shows the
// outcome through the view. headerline is the second header line; summary follows
// an empty line when not empty. True when the file was written and closed.
bool writelistingfile(control::ProgramState& state, ListingKind kind, const std::string& headerline,
                      const std::vector<std::string>& lines,
                      const std::vector<std::string>& summary, const std::string& filename);

}  // namespace morvalen::listings
