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
    return std::to_string(ts.date) + std::to_string(ts.time);
}

std::string kerneltimetext(platform::TDateTime value) {
    const platform::DateTimeParts p = platform::decodedatetime(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d:%d:%d.%.3d", p.hour, p.minute, p.second, p.millisecond);
    return buf;
}

int32_t durationseconds(platform::TDateTime begin, platform::TDateTime end) {
    // nearbyint follows the default rounding mode, round-half-to-even.
    return static_cast<int32_t>(std::nearbyint((end - begin) * 86400.0));
}

}  // namespace morvalen::support
