/*
 * Tests MemoryLoad, which reserves blocks of a size given in Gb as text, releases only the most
 * recent block, keeps a total and writes each total with heap figures to a memory log. The fixture
 * fixes the clock at kNow and collects every message the load shows in messages. TRamObject's slot
 * and count limits, the threshold chosen by name, the information texts and runreallocationtest
 * are checked as well.
 */
#include "memory/memory_load.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/temp_workdir.h"
#include "control/program_state.h"
#include "memory/reallocation_test.h"

namespace morvalen::memory {
namespace {

constexpr size_t kEighthGb = 134217728;  // 0.125 x 1024^3
// 11 December 2026, 18:40:05.123.
const platform::TDateTime kNow = platform::encodedatetime({2026, 12, 11, 18, 40, 5, 123});

class MemoryLoadTest : public ::testing::Test {
  protected:
    tests::TempWorkdir workdir;
    // The state reads the time from this clock, so log lines carry kNow.
    control::ProgramState state{[] { return kNow; }};
    std::vector<std::string> messages;
    // Declared after state and messages, so both are built before the load that captures them.
    MemoryLoad load{state, [this](const std::string& text) { messages.push_back(text); }};
};

TEST_F(MemoryLoadTest, ThreeEighthsStackAndMinusReleasesOnlyTheLastBlock) {
    for (int i = 1; i <= 3; ++i) {
        // A true second argument reserves a block of the given size. gocounter counts the
        // reserving clicks since the total was last zero.
        const GoOutcome outcome = load.go("0.125", true);
        EXPECT_EQ(outcome.gocounter, i);
        EXPECT_TRUE(outcome.resetenabled);
    }
    // Three eighths add up exactly in binary floating point, so the total can be compared with ==.
    EXPECT_EQ(load.ram().total(), 0.375f);
    EXPECT_EQ(load.ram().count(), 3);
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(load.ram().blockbytes(slot), kEighthGb);

    // The selected size plays no part in a release.
    const GoOutcome outcome = load.go("3", false);
    EXPECT_EQ(outcome.totaltext, "0.25");
    EXPECT_EQ(load.ram().count(), 2);
    // The released slot is zeroed, while the lower slots keep their bytes.
    EXPECT_EQ(load.ram().blockbytes(2), 0u);
    EXPECT_EQ(load.ram().blocksize(2), 0.0f);
    EXPECT_EQ(load.ram().blockbytes(1), kEighthGb);
    EXPECT_EQ(load.ram().blockbytes(0), kEighthGb);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MemoryLoadTest, EleventhBlockIsRefused) {
    // Tiny blocks keep the test light; only the count matters here.
    for (int i = 0; i < 10; ++i) load.go("0.0001", true);
    // Ten blocks fill slots 0 to 9. Slot 10 exists (blocksize(10) is valid in the RamObject test)
    // but must stay empty.
    ASSERT_EQ(load.ram().count(), 10);
    const float total = load.ram().total();

    load.go("0.0001", true);
    EXPECT_EQ(load.ram().count(), 10);
    EXPECT_EQ(load.ram().total(), total);
    EXPECT_EQ(load.ram().blockbytes(10), 0u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "Maximum number of blocks reached : click reset and choose bigger blocks");
}

TEST_F(MemoryLoadTest, BlocksOfTwoGbAndMoreCannotBeReserved) {
    load.go("0.125", true);
    for (const char* size : {"2", "3"}) {
        messages.clear();
        const GoOutcome outcome = load.go(size, true);
        ASSERT_EQ(messages.size(), 1u) << size;
        // The message has two trailing spaces, and the block reserved earlier is kept.
        EXPECT_EQ(messages[0], std::string("Allocation of ") + size + " Gb failed  ");
        EXPECT_EQ(outcome.totaltext, "0.125");
        EXPECT_EQ(load.ram().count(), 1);
        EXPECT_EQ(load.ram().blockbytes(1), 0u);
    }
}

TEST_F(MemoryLoadTest, ResetReleasesEverythingAndTheCounterRestarts) {
    load.go("0.125", true);
    load.go("0.0001", true);
    load.reset();
    EXPECT_EQ(load.ram().total(), 0.0f);
    EXPECT_EQ(load.ram().count(), 0);
    EXPECT_EQ(load.ram().blockbytes(0), 0u);
    EXPECT_EQ(load.ram().blockbytes(1), 0u);

    // After a reset the total is zero again, so the next reserving click restarts the counter at
    // 1.
    const GoOutcome outcome = load.go("0.0001", true);
    EXPECT_EQ(outcome.gocounter, 1);
}

TEST_F(MemoryLoadTest, MinusWithNothingHeldChangesNothing) {
    const GoOutcome first = load.go("0.125", false);
    const GoOutcome second = load.go("0.125", false);
    EXPECT_EQ(second.totaltext, "0");
    EXPECT_FALSE(second.resetenabled);
    EXPECT_EQ(load.ram().count(), 0);
    // The total stays zero, so every "go" starts the counter again.
    EXPECT_EQ(first.gocounter, 1);
    EXPECT_EQ(second.gocounter, 1);
    EXPECT_TRUE(messages.empty());
}

// Puts a backslash before every regex metacharacter ($& is the whole match), so "a.b" becomes
// "a\.b" and matches only itself.
std::string regexescaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

TEST_F(MemoryLoadTest, EachGoWritesTheTotalAndTheHeapFiguresToTheMemoryLog) {
    {
        // A load with no message callback, in its own scope so that its log is closed before the
        // file is read.
        MemoryLoad local{state, {}};
        local.go("0.125", true);
        local.go("0.0001", false);
    }  // the log is flushed when it closes
    const std::string log = tests::readfile("valenmemorylog.txt");
    const std::string dt = regexescaped(platform::datetimetext(kNow));
    const std::string heap =
        R"(maxheap = \d+ maxused = \d+ curheap = \d+ curheapused = \d+ curheapfree = \d+)";
    // Each go writes the date followed directly by the new total, not the chosen size. The release
    // leaves "0", and each total is followed by a heap line.
    const std::regex expected(dt + "0\\.125\r\n" + heap + "\r\n" + dt + "0\r\n" + heap + "\r\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(MemoryLoadTest, HeapFiguresSeeTheReservedBlock) {
    // A release with nothing held changes nothing. It is used only to read the heap figures before
    // the reservation.
    const GoOutcome before = load.go("0.0001", false);
    const GoOutcome after = load.go("0.125", true);
    // The reserved eighth of a Gb (134217728 bytes) must show in the heap in use.
    EXPECT_GE(after.heap.curheapused, before.heap.curheapused + kEighthGb);
    EXPECT_GE(after.heap.peakused, after.heap.curheapused);
    EXPECT_GE(after.heap.peakheap, after.heap.curheap);
}

TEST_F(MemoryLoadTest, ThresholdListSetsTheSettingByName) {
    struct Case {
        const char* item;
        uint64_t bytes;
    };
    for (const Case& c : {Case{"byt2p18", 262144}, Case{"byt2p20", 1048576},
                          Case{"byt2p31", 2147483648u}, Case{"byt2p32", 4294967295u}}) {
        messages.clear();
        load.thresholdclicked(c.item);
        EXPECT_EQ(state.settings.InMemoryThreshold.load(), c.bytes) << c.item;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "The threshold for using hard drive is now (in bytes) : " +
                                   std::to_string(c.bytes));
    }
}

TEST_F(MemoryLoadTest, UnknownThresholdNameIsRefusedAndKeepsTheSetting) {
    // Sets 2 to the power 30 = 1073741824 bytes first, then clears its message, so the four
    // refusals can each be seen keeping that value.
    load.thresholdclicked("byt2p30");
    messages.clear();
    for (const char* item : {"byt2p21", "byt2pnil", "byt2p30x", ""}) {
        load.thresholdclicked(item);
        EXPECT_EQ(state.settings.InMemoryThreshold.load(), 1073741824u) << item;
    }
    ASSERT_EQ(messages.size(), 4u);
    // The accepted names are listed end to end with no separator. byt2p21 and byt2pnil are not
    // among them.
    EXPECT_EQ(messages[0],
              "Your value is not accepted : only the following chains are possible : \n"
              "byt2p0byt2p18byt2p19byt2p20byt2p22byt2p24byt2p26byt2p27byt2p28byt2p29byt2p30"
              "byt2p31byt2p32");
}

TEST_F(MemoryLoadTest, InformationButtons) {
    load.info1();
    load.info2("byt2p31");
    // With no name given, the information shows byt2pnil and a threshold of 0 bytes.
    load.info2(std::nullopt);
    const std::string limit =
        "Maximum threshold for memory use (instead of tmp file on hard drive) when compressing "
        "each file content : ";
    const std::vector<std::string> expected = {
        "Reservation of the program's memory in Gb",
        "byt2p31 : 2 power 31 bytes",
        limit + "2147483648 bytes",
        "byt2pnil : 2 power 0 bytes",
        limit + "0 bytes",
    };
    EXPECT_EQ(messages, expected);
    messages.clear();
    load.minusclicked();
    EXPECT_EQ(messages,
              std::vector<std::string>{"RAM can only be stacked or unstacked in the LIFO order"});
}

TEST(RamObjectTest, SlotAndCountLimitsAreErrors) {
    TRamObject ram{{}};
    // Slots 0 to 10 exist: index 11 throws. Lowering the count below zero and raising it past 255
    // both throw.
    EXPECT_THROW(ram.blocksize(11), std::out_of_range);
    EXPECT_EQ(ram.blocksize(10), 0.0f);
    EXPECT_THROW(ram.decrementcount(), std::range_error);
    for (int i = 0; i < 255; ++i) ram.incrementcount();
    EXPECT_THROW(ram.incrementcount(), std::range_error);
    EXPECT_EQ(ram.count(), 255);
}

TEST(ReallocationTest, RecordsTheLengthsAtWhichTheArrayMoved) {
    // The test resizes an array up to 5000 elements and records, at each length, the last length
    // at which the array moved.
    const std::vector<ReallocationSample> samples = runreallocationtest(5000);
    ASSERT_EQ(samples.size(), 5000u);
    EXPECT_EQ(samples.front().lastmovelength, 1);  // the first resize always allocates
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].length, static_cast<int32_t>(i) + 1);
        EXPECT_LE(samples[i].lastmovelength, samples[i].length);
        if (i > 0) {
            // Move lengths never decrease and never exceed the current length.
            EXPECT_GE(samples[i].lastmovelength, samples[i - 1].lastmovelength);
        }
        EXPECT_GT(samples[i].curheapused, 0u);
    }
}

}  // namespace
}  // namespace morvalen::memory
