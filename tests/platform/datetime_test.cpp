/*
 * Tests the date helpers: a TDateTime is a count of days, with the time of day as its fraction,
 * from 1899-12-30 as zero, and it is checked for round trips, its timestamp form, Unix conversion
 * and text.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

namespace morvalen::platform {
namespace {

TEST(DateTime, EncodeDecodeRoundTrip) {
    const DateTimeParts cases[] = {
        {1899, 12, 30, 0, 0, 0, 0}, {1980, 1, 1, 0, 0, 0, 0},    {2000, 2, 29, 23, 59, 59, 999},
        {2026, 12, 11, 18, 40, 5, 123}, {1850, 6, 15, 12, 30, 0, 0}, {2107, 12, 31, 23, 59, 58, 0},
    };
    for (const auto& p : cases) {
        const DateTimeParts back = decodedatetime(encodedatetime(p));
        EXPECT_EQ(back.year, p.year);
        EXPECT_EQ(back.month, p.month);
        EXPECT_EQ(back.day, p.day);
        EXPECT_EQ(back.hour, p.hour);
        EXPECT_EQ(back.minute, p.minute);
        EXPECT_EQ(back.second, p.second);
        EXPECT_EQ(back.millisecond, p.millisecond);
    }
    // Noon on 1900-01-01 is two days after zero plus half a day: 2.5.
    EXPECT_DOUBLE_EQ(encodedatetime({1900, 1, 1, 12, 0, 0, 0}), 2.5);
}

TEST(DateTime, TimeStampCountsDaysFromYearOne) {
    const TimeStamp ts = datetimetotimestamp(encodedatetime({2026, 12, 11, 18, 40, 5, 123}));
    EXPECT_EQ(ts.date, 739961);
    // The time counts milliseconds since midnight: (18·3600 + 40·60 + 5)·1000 + 123 = 67205123.
    EXPECT_EQ(ts.time, 67205123);
    EXPECT_EQ(datetimetotimestamp(encodedatetime({1, 1, 1, 0, 0, 0, 0})).date, 1);
}

TEST(DateTime, UnixConversionKeepsLocalSeconds) {
    const std::time_t t = 1'700'000'000;
    EXPECT_EQ(unixfromdatetime(datetimefromunix(t)), t);
}

TEST(DateTime, TextLeavesOutMidnight) {
    const TDateTime midnight = encodedatetime({2026, 12, 11, 0, 0, 0, 0});
    EXPECT_EQ(datetimetext(midnight), shortdatetext(midnight));
    const TDateTime evening = encodedatetime({2026, 12, 11, 19, 5, 3, 0});
    EXPECT_EQ(datetimetext(evening), shortdatetext(evening) + " " + longtimetext(evening));
    // The short date puts the day first, and the time uses 24 hours with seconds.
    EXPECT_EQ(shortdatetext(evening), "11/12/2026");
    EXPECT_EQ(longtimetext(evening), "19:05:03");
}

}  // namespace
}  // namespace morvalen::platform
