/*
 * Tests logactivity, which appends a two-line entry to the user log. The first line carries the
 * stamp, the host name, the summary source and destination and an archive name. The second carries
 * the label, the mode and the outcome with the run's figures. The fixture fills the summaries and
 * selections once. Each case opens the user log, sets the operation and flags, writes one entry,
 * reads it back through entry() and removes the file, so the next case starts from a fresh log.
 */
#include "control/activity_log.h"

#include <gtest/gtest.h>

#include "control/program_state.h"
#include "control_fixture.h"
#include "platform/files.h"
#include "support/messages.h"

namespace morvalen::control {
namespace {

class ActivityLogTest : public tests::ControlFixture {
  protected:
    // The archive path and the source archive name differ so each case shows which one its entry
    // picks: a zip entry names the file of the archive path, an unzip entry the source archive
    // name and an archive listing the full archive path.
    ActivityLogTest() {
        state.operation.summarysource.set("SRC /data/src");
        state.operation.summarydestination.set("DST /data/dst");
        state.selections.archivepath.set("/data/dst/src_73996167205123_morvalen.zip");
        state.selections.sourcearchivename.set("old.zip");
    }

    // The two lines of the one entry written after the log's own first line.
    std::pair<std::string, std::string> entry() {
        // Closing makes the log readable as a whole, so entry() has to come after logactivity and
        // before the next openuserlog.
        state.logs.closeuserlog();
        const std::string log = tests::readfile("morvalenlog.txt");
        // Skips the line openuserlog writes itself; for a log "L\r\nA\r\nB\r\n", first is 3,
        // second 4 and third 7, which gives "A" and "B" and a size of third + 2 = 9.
        const size_t first = log.find("\r\n") + 2;
        const size_t second = log.find("\r\n", first);
        const size_t third = log.find("\r\n", second + 2);
        // The log must end right after the second entry line, so an entry of more or fewer lines
        // fails here.
        EXPECT_EQ(third + 2, log.size()) << log;
        return {log.substr(first, second - first), log.substr(second + 2, third - second - 2)};
    }

    // The stamp follows the fixture's clock, which no test in this file moves, so every entry
    // carries the same one.
    std::string stamp() const { return std::to_string(support::mstimestampof(now.load())); }
    std::string text(platform::TDateTime t) const { return platform::datetimetext(t); }

    // begin and end are 65 seconds apart, the duration passed to logactivity below.
    const platform::TDateTime begin = at(2026, 12, 11, 18, 39, 0, 0);
    const platform::TDateTime end = at(2026, 12, 11, 18, 40, 5, 0);
};

TEST_F(ActivityLogTest, ZipAndUnzipEntriesNameHostSummaryArchiveModeAndCounts) {
    // The count text is looked up in French whatever the setting; asserting it is not empty keeps
    // the expected line from matching with the text missing.
    const std::string unopened = support::message("fr", support::Msg::unopenedcount);
    ASSERT_FALSE(unopened.empty());

    struct Case {
        Operation operation;
        ExecutionMode mode;
        bool safemode;
        const char* label;
        const char* archive;
        const char* modeword;
        const char* safeword;
    };
    const Case cases[] = {
        {opzip, ExecutionMode::processus, false, "ZIP", "src_73996167205123_morvalen.zip",
         "processus", "USM"},
        {opunzip, ExecutionMode::thread, true, "UNZIP", "old.zip", "threads", "SM"},
    };
    for (const Case& c : cases) {
        state.logs.openuserlog();
        state.operationtrack.setoperation(c.operation);
        state.run.executionmode = c.mode;
        state.selections.safemode = c.safemode;
        // After the state come duration 65, 12 files, 2 unopened, the label and the size text,
        // then the end before the begin, which the line shows the other way round.
        logactivity(state, 65, 12, 2, c.label, "4096", end, begin);
        const auto [line1, line2] = entry();
        // The doubled spaces are part of the format; a zip entry ends with the archive's file
        // name, an unzip entry with the source archive name.
        EXPECT_EQ(line1, stamp() + " : " + platform::hostname() +
                             " ; SRC /data/src ; DST /data/dst  ; " + c.archive);
        EXPECT_EQ(line2, std::string(c.label) + " type " + c.modeword + " in mode : " + c.safeword +
                             " terminated (begin : " + text(begin) + " ; fin : " + text(end) +
                             " ; duration : 65 ; nb files : 12" + unopened +
                             "2) ; cumul size (bytes) :  4096)");
        std::remove("morvalenlog.txt");
    }
}

// The log's lines are a file format: the same whatever language the user reads.
TEST_F(ActivityLogTest, LinesStayTheSameInEveryLanguage) {
    state.operationtrack.setoperation(opzip);
    for (const char* language : {"de", "en"}) {
        state.settings.messagelanguage.set(language);
        state.logs.openuserlog();
        logactivity(state, 1, 3, 2, "ZIP", "10", end, begin);
        const std::string line2 = entry().second;
        // The French count text must appear whether the setting is German or English.
        EXPECT_NE(line2.find(support::message("fr", support::Msg::unopenedcount) + "2)"),
                  std::string::npos)
            << language << ": " << line2;
        std::remove("morvalenlog.txt");
    }
}

TEST_F(ActivityLogTest, StoppedOrFailedRunsDoNotReadAsTerminated) {
    state.operationtrack.setoperation(opzip);
    const struct {
        const char* name;
        bool abort, zipaborted, error;
        const char* word;
    } cases[] = {
        {"stopped", true, false, false, " stopped ("},
        {"usage error", false, true, false, " failed ("},
        {"error flag", false, false, true, " failed ("},
        {"whole", false, false, false, " terminated ("},
    };
    for (const auto& c : cases) {
        state.run.abortrequested = c.abort;
        state.operation.zipaborted = c.zipaborted;
        state.operation.operationerror = c.error;
        state.logs.openuserlog();
        logactivity(state, 1, 3, 0, "ZIP", "10", end, begin);
        const std::string line2 = entry().second;
        // abortrequested alone gives "stopped"; zipaborted or operationerror alone gives "failed";
        // with none set the run reads as terminated. Each case sets one flag, so which word wins
        // when several are set is not checked here.
        EXPECT_NE(line2.find(std::string("in mode : USM") + c.word), std::string::npos)
            << c.name << ": " << line2;
        std::remove("morvalenlog.txt");
    }
}

TEST_F(ActivityLogTest, ListingEntriesGiveOnlyTheLabelAndTheBegin) {
    struct Case {
        Operation operation;
        const char* label;
        std::string archive;
    };
    const Case cases[] = {
        {oplistarchive, "archive listing", "/data/dst/src_73996167205123_morvalen.zip"},
        {oplistfolder, "folder listing", ""},
    };
    for (const Case& c : cases) {
        state.logs.openuserlog();
        state.operationtrack.setoperation(c.operation);
        logactivity(state, 0, 0, 0, c.label, "0", begin, begin);
        const auto [line1, line2] = entry();
        // Listing entries leave the summary source and destination empty although the fixture set
        // them, and end with the full archive path or with nothing.
        EXPECT_EQ(line1, stamp() + " : " + platform::hostname() + " ;  ;   ; " + c.archive);
        EXPECT_EQ(line2, std::string(c.label) + " at : " + text(begin));
        std::remove("morvalenlog.txt");
    }
}

}  // namespace
}  // namespace morvalen::control
