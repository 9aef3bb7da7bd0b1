/*
 * Turns date-time values into the program's time stamps and texts: milliseconds since midnight, a
 * day number followed by milliseconds, a processor-time text, and durations in whole seconds.
 * clocknow lets a caller replace the system clock.
 */
#include "support/time_texts.h"

#include <cmath>
#include <cstdio>

namespace morvalen::support {

platform::TDateTime clocknow(const Clock& clock) {
    return clock ? clock() : platform::nowdatetime();
}

int32_t mstimestamp() {
    return mstimestampof(platform::nowdatetime());
}

int32_t mstimestampof(platform::TDateTime value) {
    return platform::datetimetotimestamp(value).time;
}

std::string timestamptext(platform::TDateTime value) {
    const platform::TimeStamp ts = platform::datetimetotimestamp(value);
    // Neither part is padded, so the time part has only as many digits as its value needs.
    return std::to_string(ts.date) + std::to_string(ts.time);
}

std::string kerneltimetext(platform::TDateTime value) {
    const platform::DateTimeParts p = platform::decodedatetime(value);
    char buf[64];
    // Only the milliseconds are padded, to three digits.
    std::snprintf(buf, sizeof buf, "%d:%d:%d.%.3d", p.hour, p.minute, p.second, p.millisecond);
    return buf;
}

int32_t durationseconds(platform::TDateTime begin, platform::TDateTime end) {
    // Whole milliseconds first: date-time values carry a little noise, and an
    // operation of exactly 2.5 s must round to 2, not by chance to 3.
    const long long ms = std::llround((end - begin) * 86'400'000.0);
    long long seconds = ms / 1000;
    const long long rest = ms % 1000;
    // 2500 ms gives 2 with rest 500, and 2 is even, so it stays 2; 3500 gives 3, which is odd, so
    // it becomes 4. The next line does the same for negative rests.
    if (rest > 500 || (rest == 500 && seconds % 2 != 0)) ++seconds;
    if (rest < -500 || (rest == -500 && seconds % 2 != 0)) --seconds;
    return static_cast<int32_t>(seconds);
}

}  // namespace morvalen::support
