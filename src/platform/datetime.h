#pragma once
// Date-time values as the rest of the program uses them: floating-point days since
// 1899-12-30 (the classic "TDateTime"), always in local time.

#include <cstdint>
#include <ctime>
#include <string>

namespace morvalen::platform {

using TDateTime = double;

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Day number and milliseconds of the day, the pair that names archives and logs.
struct TimeStamp {
    int32_t time = 0;  // milliseconds since local midnight
    int32_t date = 0;  // days since 1 January of year 1, that day counting 1
};

TDateTime encodedatetime(const DateTimeParts& p);
DateTimeParts decodedatetime(TDateTime value);

TDateTime nowdatetime();
TDateTime datetimefromunix(std::time_t seconds, long nanoseconds = 0);
std::time_t unixfromdatetime(TDateTime value);

TimeStamp datetimetotimestamp(TDateTime value);

// Texts in the user's locale: short date, long time, and the two joined by a blank
// (the time left out when it is exactly midnight).
std::string shortdatetext(TDateTime value);
std::string longtimetext(TDateTime value);
std::string datetimetext(TDateTime value);

}  // namespace morvalen::platform
