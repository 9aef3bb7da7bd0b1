#pragma once
// For headers that only pass the program state by reference.

namespace morvalen::control {
class ProgramState;
}  // namespace morvalen::control
