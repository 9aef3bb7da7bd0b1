#pragma once
// The archive listing: a text file beside an archive that describes its entries.

#include "control/program_state_fwd.h"

namespace morvalen::listings {

// Lists the archive of selections.archivepath (from the menu, through a facade
// made for it and released afterwards) or the archive of the current facade (after
// a main-process zip; nothing when there is none). Nothing in the test mode.
// Errors of reading the archive pass to the caller and no file is written. True
// when the listing file was written.
bool buildarchivelisting(control::ProgramState& state, bool frommenu);

// The menu's listing of the archive of selections.archivepath, its places already
// picked: then the activity entry "archive listing". True when the listing file
// was written.
bool listselectedarchive(control::ProgramState& state);

}  // namespace morvalen::listings
