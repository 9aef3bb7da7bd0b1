/*
 * Checks the name and time text helpers. timestamptext joins a day number and the milliseconds
 * since midnight, and stampedname prefixes that stamp with a folder's last name. haszipextension
 * tests the suffix, while kerneltimetext and durationseconds turn day fractions into text and into
 * whole seconds.
 */
#include "support/names.h"

#include <gtest/gtest.h>

#include "support/time_texts.h"

namespace morvalen::support {
namespace {

using platform::encodedatetime;

TEST(NamesTest, StampedNamesCarryDayNumberAndMilliseconds) {
    const platform::TDateTime when = encodedatetime({2026, 12, 11, 18, 40, 5, 123});
    // Day number 739961 is followed by 67205123 ms. In year 1, the first of January is day 1, so 7
    // ms on that day gives "17".
    EXPECT_EQ(timestamptext(when), "73996167205123");
    // The folder's last name has its space replaced by "_", a trailing slash is ignored, and the
    // root is named "root".
    EXPECT_EQ(stampedname("/home/u/My Files", when, "valensafemoduslog.txt"),
              "My_Files_73996167205123_valensafemoduslog.txt");
    EXPECT_EQ(stampedname("/home/u/My Files/", when, "morvalen.zip"),
              "My_Files_73996167205123_morvalen.zip");
    EXPECT_EQ(stampedname("/", when, "morvalen.zip"), "root_73996167205123_morvalen.zip");
    // Milliseconds have no leading zeros: midnight gives a bare 0.
    EXPECT_EQ(timestamptext(encodedatetime({2026, 12, 11, 0, 0, 0, 0})), "7399610");
    EXPECT_EQ(timestamptext(encodedatetime({1, 1, 1, 0, 0, 0, 7})), "17");
    EXPECT_EQ(mstimestampof(when), 67205123);
}

TEST(NamesTest, ZipExtensionInAnyLetterCase) {
    for (const char* name : {"a.zip", "/d/B.ZIP", "c.Zip", ".zip"}) {
        // The last four characters must be ".zip" in any letter case, and the part before them may
        // be empty.
        EXPECT_TRUE(haszipextension(name)) << name;
    }
    for (const char* name : {"", "zip", "a.zipx", "a.zi", "/d/x.zip/archive", "a_zip"}) {
        EXPECT_FALSE(haszipextension(name)) << name;
    }
}

TEST(TimeTextsTest, KernelTimeShowsTimeOfDayWithMilliseconds) {
    const double msperday = 86'400'000.0;
    // The argument is a fraction of a day. Hours, minutes and seconds have no leading zeros while
    // milliseconds always take three digits, and whole days are dropped.
    EXPECT_EQ(kerneltimetext(0), "0:0:0.000");
    EXPECT_EQ(kerneltimetext(83 / msperday), "0:0:0.083");
    EXPECT_EQ(kerneltimetext(62'050 / msperday), "0:1:2.050");
    EXPECT_EQ(kerneltimetext(3'725'500 / msperday), "1:2:5.500");
    // Modulo 24 hours.
    EXPECT_EQ(kerneltimetext(1 + 3'725'500 / msperday), "1:2:5.500");
}

TEST(TimeTextsTest, DurationRoundsHalvesToEven) {
    const platform::TDateTime begin = encodedatetime({2026, 12, 11, 18, 40, 5, 0});
    const auto after = [&](int ms) {
        return durationseconds(begin,
                               encodedatetime({2026, 12, 11, 18, 40, 5, 0}) + ms / 86'400'000.0);
    };
    // Halves go to the even neighbour, so 2.5 s gives 2 and 3.5 s gives 4; other values round to
    // the nearest second.
    EXPECT_EQ(after(400), 0);
    EXPECT_EQ(after(2'500), 2);
    EXPECT_EQ(after(3'500), 4);
    EXPECT_EQ(after(1'600), 2);
    EXPECT_EQ(after(0), 0);
    EXPECT_EQ(durationseconds(begin, encodedatetime({2026, 12, 11, 18, 40, 7, 500})), 2);
    EXPECT_EQ(durationseconds(begin, encodedatetime({2026, 12, 12, 18, 40, 5, 0})), 86'400);
}

}  // namespace
}  // namespace morvalen::support
