#pragma once
// The named auto-reset events through which the threads of a threaded operation
// hand over to each other.

#include <array>
#include <string>

namespace morvalen::control {

inline constexpr const char* evstarted = "stato-started";
inline constexpr const char* evreading = "stato-reading";
inline constexpr const char* evwriting = "stato-writing";
inline constexpr const char* evsaving = "stato-saving";
inline constexpr const char* evopening = "stato-opening";
inline constexpr const char* evexamining = "stato-examining";
inline constexpr const char* evunzipping = "stato-unzipping";
inline constexpr const char* evended = "stato-ended";
inline constexpr const char* evterminated = "stato-terminated";
inline constexpr const char* evnever = "stato-never";
inline constexpr const char* evexetron = "stato-exetron";
inline constexpr const char* evstartlogactivity = "startlogactivity";
inline constexpr const char* evendlogactivity = "endlogactivity";

// What a zip worker and an unzip worker set, in order, on a normal run.
inline constexpr std::array<const char*, 5> zipworkerevents = {evstarted, evreading, evwriting,
                                                               evsaving, evended};
inline constexpr std::array<const char*, 5> unzipworkerevents = {evstarted, evopening, evexamining,
                                                                 evunzipping, evended};

// Sets the event held under the name (creating it when nobody holds it).
void signalevent(const std::string& name);

}  // namespace morvalen::control
