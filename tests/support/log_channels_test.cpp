/*
 * Drives LogSet through every log channel in the directory TempWorkdir provides, with a clock
 * fixed at kNow, and reads each file back after a close or flush. Channels are opened, written and
 * closed through LogSet. The Switches object passed to it holds the enable flags, and
 * applyreleaseconfiguration resets the developer ones. The tests cover each channel's file name,
 * first line, line prefix and append or truncate mode, and the folder and safe mode name settings.
 * They also cover silent failure on unopened channels, failed opens and failed writes, the line
 * count of the synchronized progress log, and whole lines under concurrent writers.
 */
#include "support/log_channels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "common/temp_workdir.h"

namespace morvalen::support {
namespace {

using tests::readfile;

// 11 December 2026, 18:40:05.123: 67205123 ms after midnight.
const platform::TDateTime kNow = platform::encodedatetime({2026, 12, 11, 18, 40, 5, 123});

class LogSetTest : public ::testing::Test {
  protected:
    tests::TempWorkdir workdir;
    Switches switches;
    // The clock always returns kNow, so every prefix and first line is fixed: "67205123 : " on the
    // user and debug channels, and dt on the safe mode log.
    LogSet logs{switches, [] { return kNow; }};
    // Built from the same kNow, so expected first lines carry the same date text the channels are
    // expected to write.
    const std::string dt = platform::datetimetext(kNow);
};

// What one channel must produce: its bare file name, whether a reopen appends, the line written on
// open, and how one written "alpha" appears.
struct ChannelCase {
    LogId id;
    const char* filename;
    bool appends;
    std::string firstline;  // after open, as written
    std::string line;       // "alpha" as written
};

TEST_F(LogSetTest, EachChannelWritesItsFileFirstLinePrefixAndMode) {
    // The safe mode log has no fixed name, so it must be set before that channel opens; here it is
    // a stamped name of the form stampedname builds.
    logs.setsafemodelogname("My_Files_73996167205123_valensafemoduslog.txt");
    const std::vector<ChannelCase> cases = {
        {LogId::user, "morvalenlog.txt", true, "67205123 : Morvalen launched on : " + dt + "\r\n",
         "67205123 : alpha\r\n"},
        {LogId::debug, "debugoutput.txt", false, "67205123 : Morvalen executed at : " + dt + "\r\n",
         "67205123 : alpha\r\n"},
        {LogId::error, "valenerrorlog.txt", false, "", "alpha\r\n"},
        {LogId::archiver, "xipperlog.txt", true, "Morvalen launched on : " + dt + "\r\n",
         "alpha\r\n"},
        {LogId::recursion, "valenrecursif.txt", false, "", "alpha\r\n"},
        {LogId::safemode, "My_Files_73996167205123_valensafemoduslog.txt", true, "",
         dt + " : alpha\r\n"},
        {LogId::memory, "valenmemorylog.txt", false, "", "alpha\r\n"},
        {LogId::progress, "progresslog.txt", false, "", "alpha\r\n"},
        {LogId::syncprogress, "syncprogresslog.txt", false, "", "alpha\r\n"},
        {LogId::filelist, "valenlistelog.txt", false, "", "alpha\r\n"},
        {LogId::ziptest, "valenziptest.txt", false, "", "alpha\r\n"},
    };
    // Fails if LogId gains a channel that has no row here.
    ASSERT_EQ(cases.size(), static_cast<size_t>(logcount));
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.filename);
        ASSERT_TRUE(logs.open(c.id));
        EXPECT_TRUE(logs.channel(c.id).isopen());
        EXPECT_TRUE(logs.write(c.id, "alpha", true));
        EXPECT_TRUE(logs.close(c.id));
        EXPECT_FALSE(logs.channel(c.id).isopen());
        // Only user, debug and archiver write a first line on open. Only user and debug prefix the
        // milliseconds, and only the safe mode log prefixes dt.
        const std::string once = c.firstline + c.line;
        EXPECT_EQ(readfile(c.filename), once);

        // A second open appends after the earlier content or starts the file anew.
        ASSERT_TRUE(logs.open(c.id));
        EXPECT_TRUE(logs.close(c.id));
        // The appending channels (user, archiver and safe mode) now hold the first run plus a new
        // first line. The others are truncated to just their first line, which is empty for all of
        // them but debug.
        EXPECT_EQ(readfile(c.filename), c.appends ? once + c.firstline : c.firstline);
    }
    // Nothing else was created: every log is a bare name in the working directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              logcount);
}

TEST_F(LogSetTest, AFolderTakesEveryLogButAnAbsoluteSafeModeLogPath) {
    namespace fs = std::filesystem;
    fs::create_directory("logs");
    // setfolder places every log under logs/, including a relative safe mode name, so logcount
    // entries appear there and none in the working directory.
    logs.setfolder("logs");
    logs.setsafemodelogname("src_valensafemoduslog.txt");
    for (int i = 0; i < logcount; ++i) {
        ASSERT_TRUE(logs.open(static_cast<LogId>(i)));
        EXPECT_TRUE(logs.close(static_cast<LogId>(i)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator("logs"), fs::directory_iterator()), logcount);
    EXPECT_TRUE(fs::exists("logs/morvalenlog.txt"));
    EXPECT_TRUE(fs::exists("logs/valenmemorylog.txt"));
    EXPECT_TRUE(fs::exists("logs/src_valensafemoduslog.txt"));
    EXPECT_FALSE(fs::exists("morvalenlog.txt"));

    const std::string absolute = (fs::current_path() / "abs_valensafemoduslog.txt").string();
    // An absolute safe mode name is used as it stands and is not joined to the folder.
    logs.setsafemodelogname(absolute);
    ASSERT_TRUE(logs.opensafemodelog());
    EXPECT_TRUE(logs.closesafemodelog());
    EXPECT_TRUE(fs::exists(absolute));

    // An empty folder is the working directory again.
    logs.setfolder("");
    ASSERT_TRUE(logs.openuserlog());
    EXPECT_TRUE(logs.closeuserlog());
    EXPECT_TRUE(fs::exists("morvalenlog.txt"));
}

TEST_F(LogSetTest, ClosedOrNeverOpenedChannelDropsWritesAndCreatesNothing) {
    // Before any open, writes and close return false, a sync progress write leaves loglinecount at
    // 0, and no file is created.
    EXPECT_FALSE(logs.writeuserlog("lost"));
    EXPECT_FALSE(logs.writeerrorlog("lost", true));
    EXPECT_FALSE(logs.writesyncprogresslog("lost", true));
    EXPECT_FALSE(logs.closeuserlog());
    EXPECT_EQ(logs.loglinecount(), 0);
    EXPECT_TRUE(std::filesystem::is_empty("."));

    ASSERT_TRUE(logs.openerrorlog());
    ASSERT_TRUE(logs.writeerrorlog("kept", false));
    ASSERT_TRUE(logs.closeerrorlog());
    // After a close the channel behaves as if never opened: a write and a second close both return
    // false. The unflushed "kept" still reached the file when the channel was closed.
    EXPECT_FALSE(logs.writeerrorlog("after close", true));
    EXPECT_FALSE(logs.closeerrorlog());
    EXPECT_EQ(readfile("valenerrorlog.txt"), "kept\r\n");
}

TEST_F(LogSetTest, FailedOpenIsSilentAndOnlyUserAndArchiverOpensReportIt) {
    // A folder in the way of the file makes every open fail, even for root.
    for (const char* name : {"morvalenlog.txt", "xipperlog.txt", "valenerrorlog.txt"}) {
        std::filesystem::create_directory(name);
    }
    // The user and archiver opens return false. The error open returns true while its channel
    // stays closed, so only isopen or a later write shows that it failed.
    EXPECT_FALSE(logs.openuserlog());
    EXPECT_FALSE(logs.openarchiverlog());
    EXPECT_TRUE(logs.openerrorlog());
    EXPECT_FALSE(logs.channel(LogId::error).isopen());
    EXPECT_FALSE(logs.writeuserlog("x"));
    EXPECT_FALSE(logs.writeerrorlog("x", true));
    EXPECT_FALSE(logs.closeuserlog());
}

TEST_F(LogSetTest, FailedWriteReportsFalseAndLeavesTheChannelOpen) {
    // /dev/full can be opened but fails every write for lack of space, which gives a write error
    // without a failed open.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    logs.setsafemodelogname("/dev/full");
    ASSERT_TRUE(logs.opensafemodelog());
    ASSERT_TRUE(logs.channel(LogId::safemode).isopen());
    // The write reports false, yet the channel stays open and the next write fails the same way.
    EXPECT_FALSE(logs.writesafemodelog("does not fit", true));
    EXPECT_TRUE(logs.channel(LogId::safemode).isopen());
    EXPECT_FALSE(logs.writesafemodelog("tried again", true));
    logs.closesafemodelog();
}

TEST_F(LogSetTest, FlushArgumentPutsTheLineOnDiskBeforeClose) {
    ASSERT_TRUE(logs.opendebuglog());
    // Flushing makes the line readable while the channel is still open, since no close comes
    // before the read.
    ASSERT_TRUE(logs.writedebuglog("now on disk", true));
    EXPECT_EQ(readfile("debugoutput.txt"),
              "67205123 : Morvalen executed at : " + dt + "\r\n67205123 : now on disk\r\n");
}

TEST_F(LogSetTest, SynchronizedProgressLogCountsItsLinesAndOpensResetTheCount) {
    ASSERT_TRUE(logs.opensyncprogresslog());
    ASSERT_TRUE(logs.openprogresslog());
    // A plain sync progress write counts as one line and gets no prefix.
    EXPECT_TRUE(logs.writesyncprogresslog("one", true));
    // A counted line quotes the count as it stood before that line, between dashes after seven
    // tabs, and then raises it. "one" made the count 1, so this line shows -1- and the last one
    // -2-.
    EXPECT_TRUE(logs.writecountedprogressline("13**pulsing start entry for file : 0", true));
    // The plain progress channel is a separate file and does not count.
    EXPECT_TRUE(logs.writeprogresslog("not counted", true));
    EXPECT_TRUE(logs.writecountedprogressline("next", true));
    EXPECT_EQ(logs.loglinecount(), 3);
    EXPECT_EQ(readfile("syncprogresslog.txt"),
              "one\r\n"
              "\t\t\t\t\t\t\t-1-13**pulsing start entry for file : 0\r\n"
              "\t\t\t\t\t\t\t-2-next\r\n");
    // Opening the progress log again while it is still open returns true and resets the shared
    // count.
    ASSERT_TRUE(logs.openprogresslog());
    EXPECT_EQ(logs.loglinecount(), 0);
}

TEST_F(LogSetTest, LinesFromManyThreadsStayWhole) {
    // 8 threads each write 400 lines of 300 repeated letters to both logs at once, giving 3200
    // lines per log.
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    ASSERT_TRUE(logs.openuserlog());
    ASSERT_TRUE(logs.opensyncprogresslog());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string text = std::to_string(t) + ":" + std::to_string(i) + ":" +
                                         std::string(300, static_cast<char>('a' + t));
                logs.writeuserlog(text);
                logs.writecountedprogressline(text, false);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    logs.closeuserlog();
    logs.closesyncprogresslog();
    EXPECT_EQ(logs.loglinecount(), kThreads * kLines);

    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            expected.insert(std::to_string(t) + ":" + std::to_string(i) + ":" +
                            std::string(300, static_cast<char>('a' + t)));
        }
    }
    const std::string user = readfile("morvalenlog.txt");
    std::set<std::string> seen;
    // Every user line after the launch line must start with the 11-character "67205123 : " prefix
    // and carry one whole text. The check that start reaches the end of the file shows that no
    // fragment trails the last CRLF.
    size_t start = user.find("\r\n") + 2;  // past the first line
    for (size_t end; (end = user.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = user.substr(start, end - start);
        ASSERT_EQ(line.rfind("67205123 : ", 0), 0u) << line;
        seen.insert(line.substr(11));
    }
    EXPECT_EQ(start, user.size());
    EXPECT_EQ(seen, expected);

    // The counted lines quote each count once, 0 to n-1.
    const std::string sync = readfile("syncprogresslog.txt");
    std::set<int> counts;
    start = 0;
    for (size_t end; (end = sync.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = sync.substr(start, end - start);
        ASSERT_EQ(line.rfind("\t\t\t\t\t\t\t-", 0), 0u);
        // Seven tabs and a dash take 8 characters, so stoi reads the count up to the closing dash,
        // and the text after that dash must be one of the texts written.
        counts.insert(std::stoi(line.substr(8)));
        EXPECT_TRUE(expected.count(line.substr(line.find('-', 8) + 1))) << line;
    }
    EXPECT_EQ(counts.size(), static_cast<size_t>(kThreads * kLines));
    // 3200 distinct counts with a largest of 3199 mean that each count from 0 to 3199 was quoted
    // exactly once.
    EXPECT_EQ(*counts.rbegin(), kThreads * kLines - 1);
}

// dumpfilelist opens the file, numbers each path from 0 as "n == path" and closes the channel
// itself; a second dump truncates the file.
TEST_F(LogSetTest, FileListDumpReplacesThePreviousOne) {
    const std::vector<std::string> first = {"/src/sub/b.txt", "/src/a b.txt", "/src/z.txt"};
    logs.dumpfilelist(first);
    EXPECT_EQ(readfile("valenlistelog.txt"),
              "0 == /src/sub/b.txt\r\n1 == /src/a b.txt\r\n2 == /src/z.txt\r\n");
    EXPECT_FALSE(logs.channel(LogId::filelist).isopen());
    const std::vector<std::string> second = {"/other.txt"};
    logs.dumpfilelist(second);
    EXPECT_EQ(readfile("valenlistelog.txt"), "0 == /other.txt\r\n");
}

// By default the user log, flushing and error dialogs are on, the safe mode log is off, and
// releaseconfiguration is set.
TEST(SwitchesTest, ReleaseConfigurationTurnsDeveloperSwitchesOffOnly) {
    Switches s;
    EXPECT_TRUE(s.userlogenabled);
    EXPECT_FALSE(s.safemodelogenabled);
    EXPECT_TRUE(s.flushlogs);
    EXPECT_TRUE(s.errordialogs);
    EXPECT_TRUE(s.releaseconfiguration);
    for (auto* sw :
         {&s.errorlogenabled, &s.progresslogenabled, &s.archiverlogenabled, &s.debuglogenabled,
          &s.testlogenabled, &s.filelistlogenabled, &s.testautostart, &s.recursionlogenabled}) {
        *sw = true;
    }
    s.errordialogs = false;

    Switches developer;
    developer.releaseconfiguration = false;
    developer.debuglogenabled = true;
    // With releaseconfiguration false, applying the release configuration leaves a developer
    // switch as it was set.
    developer.applyreleaseconfiguration();
    EXPECT_TRUE(developer.debuglogenabled);

    // With releaseconfiguration true, the seven developer switches go off and error dialogs come
    // back on, while recursion and user logging keep their values.
    s.applyreleaseconfiguration();
    for (auto* sw :
         {&s.errorlogenabled, &s.progresslogenabled, &s.archiverlogenabled, &s.debuglogenabled,
          &s.testlogenabled, &s.filelistlogenabled, &s.testautostart}) {
        EXPECT_FALSE(*sw);
    }
    EXPECT_TRUE(s.errordialogs);
    EXPECT_TRUE(s.recursionlogenabled);  // not a developer switch
    EXPECT_TRUE(s.userlogenabled);
}

}  // namespace
}  // namespace morvalen::support
