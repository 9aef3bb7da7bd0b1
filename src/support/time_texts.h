#pragma once
// Time values and texts shared by the logs, the trackers and the names of files.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/datetime.h"

namespace morvalen::support {

// Where "now" comes from; empty means the system clock. Tests pass a fixed clock.
using Clock = std::function<platform::TDateTime()>;
platform::TDateTime clocknow(const Clock& clock);

// Milliseconds since local midnight, the prefix of user-log and debug-log lines.
int32_t mstimestamp();
int32_t mstimestampof(platform::TDateTime value);

// The day number (1 January of year 1 is day 1) followed directly by the
// milliseconds since midnight, both in decimal: "73996167205123".
std::string timestamptext(platform::TDateTime value);

// Time of day of a value as "%d:%d:%d.%.3d" (0:1:2.050); used for processor times.
std::string kerneltimetext(platform::TDateTime value);

// (end - begin) in whole seconds, halves rounded to even.
int32_t durationseconds(platform::TDateTime begin, platform::TDateTime end);

}  // namespace morvalen::support
