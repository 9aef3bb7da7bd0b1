#pragma once
// The activity entry of the user log: one two-line entry per finished operation or
// listing.

#include <cstdint>
#include <string>

#include "control/program_state.h"

namespace morvalen::control {

// Line 1 names the host, the selections summary's source and destination parts and
// the archive; line 2 the operation, its mode, times and counts (zip and unzip) or
// only its begin (listings). Callers test userlogenabled first.
void logactivity(ProgramState& state, int32_t durationseconds, int32_t files, int32_t unopened,
                 const std::string& operationtext, const std::string& sizetext,
                 platform::TDateTime end, platform::TDateTime begin);

}  // namespace morvalen::control
