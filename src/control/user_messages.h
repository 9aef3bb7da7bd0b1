#pragma once
// The message in the user's language: the one place where the table meets the
// language this run speaks.

#include <string>

#include "control/program_state_fwd.h"
#include "support/messages.h"

namespace morvalen::control {

std::string message(const ProgramState& state, support::Msg number);
// A status-bar text of the program in the user's language.
std::string statustext(const ProgramState& state, const std::string& text);

}  // namespace morvalen::control
