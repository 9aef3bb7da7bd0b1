#pragma once
// The listing file shared by the archive listing and the folder listing: two header
// lines, the numbered lines of the list, and for a folder listing its summary.

#include <functional>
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

// The same with lines given one by one to the sink that produce receives, so that a
// long list is never held whole. The file is created at the first line (or once
// produce returns): what produce raises before leaves no file.
using ListingSink = std::function<void(const std::string&)>;
bool writelistingfile(control::ProgramState& state, ListingKind kind, const std::string& headerline,
                      const std::function<void(const ListingSink&)>& produce,
                      const std::vector<std::string>& summary, const std::string& filename);

}  // namespace morvalen::listings
