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

// Menu "Lister  archive": the archive selected in the main window, found in the
// destination folder (the source folder when that is empty); then the activity
// entry "archive listing". True when the listing file was written.
bool mnulistarchiveClick(control::ProgramState& state);

// Menu "Options liste archive": toggles fullarchivelisting; listings follow only
// main-process zips, so the threaded start is disabled while it is on. Returns the
// new value for the menu's check mark.
bool mnuoptionslistarchiveClick(control::ProgramState& state);

}  // namespace morvalen::listings
