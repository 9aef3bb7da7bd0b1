#pragma once
// The steps that open and close a run of the program, shared by the main window
// and the driver's console session.

#include <string>
#include <string_view>

#include "control/program_state_fwd.h"

namespace morvalen::operations {

class TMainControl;

// Before operation control is made: the values of a fresh run, the release
// configuration when it is set, the message language (the chosen one, else the
// locale's), the safe-mode log off, the logs that are switched on opened, status
// panel 2 "SM=0", zip as the operation.
void openprogramsession(control::ProgramState& state);
// The language of messages and captions from now on, and of the next runs' opening:
// false, with nothing changed, for a language the table lacks or while an operation
// runs (its questions and its result stay in one language).
bool chooselanguage(control::ProgramState& state, std::string_view tag);
// Once the program can be used: the safe mode and the listing after a zip off, the
// progress tracker made, both starts disabled until something is picked, idle.
void readyprogramsession(control::ProgramState& state, TMainControl& control);
// The user log's closing line; the logs closed.
void closeprogramsession(control::ProgramState& state);

// A desktop program keeps its logs in "morvalen" under the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state), made owner-only when missing: the logs
// are sent there before the session opens them. The folder when it is there;
// empty when it could not be made (nothing is logged then) or there is no state
// folder at all (the logs stay in the working directory).
std::string keeplogsinstatefolder(control::ProgramState& state);

}  // namespace morvalen::operations
