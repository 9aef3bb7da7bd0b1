/*
 * Both functions read the message-language setting from the state on every call, so a change of
 * language applies to the very next text.
 */
#include "control/user_messages.h"

#include "control/program_state.h"

namespace morvalen::control {

std::string message(const ProgramState& state, support::Msg number) {
    return support::message(state.settings.messagelanguage.get(), number);
}

std::string statustext(const ProgramState& state, const std::string& text) {
    return support::statustext(state.settings.messagelanguage.get(), text);
}

}  // namespace morvalen::control
