/*
 * Tests the trackers held in ProgramState. The name and percent functions turn phase, subphase,
 * operation and worker-state codes into text and numbers. The operation tracker records the
 * current and previous operation. The progress tracker times a run, drives the view and, at some
 * phases, changes the operation state, pauses or releases resources. Most tests set the execution
 * mode first, since several displays and side effects happen only in thread mode or only in
 * main-process mode. Pauses are read from the fixture's record as millisecond counts.
 */
#include "control/trackers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "control/program_state.h"
#include "control_fixture.h"

namespace morvalen::control {
namespace {

using tests::readfile;
using Calls = std::vector<std::string>;

class TrackersTest : public tests::ControlFixture {};

// Presets the text so a code without a name shows up as "unchanged": for such codes the name
// functions leave the string as it was.
template <typename Code>
std::string named(void (*fn)(Code, std::string&), int32_t code) {
    std::string text = "unchanged";
    fn(static_cast<Code>(code), text);
    return text;
}

TEST(NameFunctionsTest, NamesAndCodesWithoutName) {
    // Codes 13, 14, 18 and -1 have no phase name.
    const std::pair<int32_t, const char*> phases[] = {
        {0, "void"},        {1, "starting"},         {4, "examining"},
        {6, "infoseeking"}, {11, "writing to disk"}, {12, "directory  building"},
        {13, "unchanged"},  {14, "unchanged"},       {15, "ending"},
        {16, "aborting"},   {17, "terminating"},     {18, "unchanged"},
        {-1, "unchanged"},
    };
    for (const auto& [code, name] : phases) EXPECT_EQ(named(phasename, code), name) << code;

    const std::pair<int32_t, const char*> subphases[] = {
        {0, "substarting"}, {1, "subending"}, {2, "unchanged"},
        {3, "start-entry"}, {4, "end-entry"}, {5, "unchanged"},
    };
    for (const auto& [code, name] : subphases) EXPECT_EQ(named(subphasename, code), name);

    const std::pair<int32_t, const char*> operations[] = {
        {0, "VOID"},    {1, "ZIP"},       {2, "UNZIP"},     {3, "->ZIP"},
        {4, "->UNZIP"}, {5, "unchanged"}, {6, "unchanged"}, {-1, "unchanged"},
    };
    for (const auto& [code, name] : operations) EXPECT_EQ(named(operationname, code), name);

    const std::pair<int32_t, const char*> states[] = {
        {0, "unchanged"}, {1, "unchanged"}, {2, "starting"},   {5, "packing"},
        {8, "opendone"},  {11, "ended"},    {12, "unchanged"},
    };
    for (const auto& [code, name] : states) EXPECT_EQ(named(workerstatename, code), name);

    std::string text;
    executionmodename(ExecutionMode::processus, text);
    EXPECT_EQ(text, "PROCESSUS");
    executionmodename(ExecutionMode::thread, text);
    EXPECT_EQ(text, "THREAD");
    booltext(true, text);
    EXPECT_EQ(text, "true");
    booltext(false, text);
    EXPECT_EQ(text, "false");
}

TEST(NameFunctionsTest, PercentTables) {
    const uint8_t expected[] = {0, 0, 5, 5, 7, 10, 20, 30, 10, 80, 20, 0, 90, 0, 0, 95, 255, 100};
    // The expected table is indexed by phase code across all kPhaseCount phases; codes outside
    // that range, 18 and -1, give 0.
    for (int32_t p = 0; p < engine::kPhaseCount; ++p) {
        EXPECT_EQ(TProgresstrack::phasepercentof(static_cast<Phase>(p)), expected[p]) << p;
    }
    EXPECT_EQ(TProgresstrack::phasepercentof(static_cast<Phase>(18)), 0);
    EXPECT_EQ(TProgresstrack::phasepercentof(static_cast<Phase>(-1)), 0);
    const uint8_t sub[] = {0, 100, 0, 100, 0};
    for (int32_t s = 0; s < engine::kSubPhaseCount; ++s)
        EXPECT_EQ(TProgresstrack::subphasepercentof(static_cast<SubPhase>(s)), sub[s]);
    EXPECT_EQ(TProgresstrack::subphasepercentof(static_cast<SubPhase>(5)), 0);
}

TEST_F(TrackersTest, SetOperationToItsCurrentCodeChangesNothing) {
    int changes = 0;
    // The callback fires on each new code but not when the same code is set again, and previous
    // keeps the code before the last real change.
    state.operationtrack.setoperationchanged([&] { ++changes; });
    state.operationtrack.setoperation(opzip);
    state.operationtrack.setoperation(opunzip);
    EXPECT_EQ(state.operationtrack.current(), opunzip);
    EXPECT_EQ(state.operationtrack.previous(), opzip);
    EXPECT_EQ(changes, 2);
    state.operationtrack.setoperation(opunzip);
    EXPECT_EQ(state.operationtrack.previous(), opzip);
    EXPECT_EQ(changes, 2);
}

TEST_F(TrackersTest, ChangeOperationNeedsAnExistingFile) {
    state.operationtrack.setoperation(opzip);
    // A missing file leaves the operation as it was and tells the user through a plain message.
    EXPECT_FALSE(state.operationtrack.changeoperation("gone.zip", opunzip));
    EXPECT_EQ(state.operationtrack.current(), opzip);
    EXPECT_EQ(view.calls(), Calls{"message plain : Operation could not be changed"});

    std::ofstream("here.zip") << "x";
    EXPECT_TRUE(state.operationtrack.changeoperation("here.zip", opunzip));
    EXPECT_EQ(state.operationtrack.current(), opunzip);
    // A folder is not an archive.
    std::filesystem::create_directory("folder.zip");
    // The name alone is not enough: a folder with an archive name is refused.
    EXPECT_FALSE(state.operationtrack.changeoperation("folder.zip", opzip));
}

TEST_F(TrackersTest, ElapsedTimeGoesOnPastMidnight) {
    // The clock crosses midnight: 00:00:00.000 is 1000 ms after 23:59:59.000, and 00:00:02.005 is
    // 3005 ms after it.
    now = at(2026, 12, 11, 23, 59, 59, 0);
    state.progresstrack.create(now);
    now = at(2026, 12, 11, 23, 59, 59, 250);
    EXPECT_EQ(state.progresstrack.elapsedms(), 250);
    now = at(2026, 12, 12, 0, 0, 0, 0);
    EXPECT_EQ(state.progresstrack.elapsedms(), 1000);
    now = at(2026, 12, 12, 0, 0, 2, 5);
    EXPECT_EQ(state.progresstrack.elapsedms(), 3005);
    // The creation stamp keeps the start as milliseconds of the day: 23 h 59 min 59 s is
    // 82,800,000 + 3,540,000 + 59,000 = 86,399,000.
    EXPECT_EQ(state.progresstrack.creationstamp().time, 86'399'000);
    EXPECT_EQ(state.progresstrack.creationstamp().date, 739961);
}

TEST_F(TrackersTest, CreateClearsTheDisplayAndTheStartTimeOnlyInThreadMode) {
    state.progresstrack.create(now);
    // In main-process mode the begin time is kept; only thread mode clears it too.
    EXPECT_EQ(view.calls(), (Calls{"progress overall : 0", "progress file : 0", "timing end : "}));
    view.clear();
    state.run.executionmode = ExecutionMode::thread;
    state.progresstrack.create(now);
    EXPECT_EQ(view.calls(), (Calls{"progress overall : 0", "progress file : 0",
                                   "timing begin : ", "timing end : "}));
}

TEST_F(TrackersTest, ArchiveOpenPausesOnlyOnAChange) {
    EXPECT_FALSE(state.progresstrack.archiveopen());
    state.progresstrack.setarchiveopen(true);
    state.progresstrack.setarchiveopen(true);
    EXPECT_TRUE(state.progresstrack.archiveopen());
    // The second call sets the same value, so only the first change pauses, for 100 ms.
    EXPECT_EQ(pauses(), std::vector<int>{100});
}

TEST_F(TrackersTest, FilePulsesMoveTheFileBarInThreadModeOnly) {
    state.operation.currentfolder.set("docs/sub/");
    state.progresstrack.setfilecount(7);
    state.progresstrack.setcurrentfile(3);
    EXPECT_EQ(state.progresstrack.filecount(), 7);
    EXPECT_EQ(state.progresstrack.currentfile(), 3);
    // In main-process mode the counts are stored but nothing reaches the view.
    EXPECT_TRUE(view.calls().empty());

    state.run.executionmode = ExecutionMode::thread;
    state.progresstrack.setfilecount(9);
    state.progresstrack.setcurrentfile(4);
    // In thread mode setfilecount shows the count, and setcurrentfile moves to the next file and
    // shows the current folder.
    EXPECT_EQ(view.calls(), (Calls{"progress filecount : 9", "progress next file",
                                   "progress folder : docs/sub/"}));
}

TEST_F(TrackersTest, LaunchRecordsTheTimeAndWritesTheUserLogLine) {
    ASSERT_TRUE(state.logs.openuserlog());
    state.operationtrack.setoperation(opzip);
    state.run.executionmode = ExecutionMode::thread;
    // launch stores the current time and, in thread mode, shows it as the begin time.
    state.progresstrack.launch();
    EXPECT_EQ(state.progresstrack.launchtime(), now.load());
    EXPECT_EQ(view.calls(), Calls{"timing begin : " + platform::longtimetext(now)});

    state.operationtrack.setoperation(oplistfolder);  // no operation name
    state.run.executionmode = ExecutionMode::processus;
    state.progresstrack.launch();
    state.switches.userlogenabled = false;
    // With the user log switched off, this third launch writes no line.
    state.progresstrack.launch();
    state.logs.closeuserlog();

    const std::string dt = platform::datetimetext(now);
    // The list-folder launch writes an empty operation name. The 67205123 prefix matches
    // 18:40:05.123 as milliseconds of the day: 64,800,000 + 2,400,000 + 5,123.
    EXPECT_EQ(readfile("morvalenlog.txt"),
              "67205123 : Morvalen launched on : " + dt + "\r\n" +
                  "67205123 : Operation launched  at : " + dt + " ; ZIP ; THREAD\r\n" +
                  "67205123 : Operation launched  at : " + dt + " ;  ; PROCESSUS\r\n");
}

struct PhaseCase {
    int32_t phase;
    ExecutionMode mode;
    Calls calls;
};

TEST_F(TrackersTest, ShowPhaseWritesTheStatusOfEachPhase) {
    const auto p = ExecutionMode::processus;
    const auto t = ExecutionMode::thread;
    const std::string endtime = "timing end : " + platform::longtimetext(now);
    // Phase 1 shows its status only in main-process mode, and phase 15 only there shows the end
    // time before its status; codes 18 and -1 show nothing.
    const std::vector<PhaseCase> cases = {
        {0, t, {"status activity : "}},
        {1, p, {"status activity : starting ..."}},
        {1, t, {}},
        {2, t, {"status activity : reading file tree ..."}},
        {3, t, {"status activity : examining zip file ..."}},
        {4, p, {"status activity : examining zip file ..."}},
        {5, p, {"status activity : writing archive ..."}},
        {6, p, {"status activity : seeking info ..."}},
        {7, p, {"status activity : zipping files ..."}},
        {8, p, {"status activity : extracting files ..."}},
        {9, t, {"status activity : saving archive ..."}},
        {10, t, {"status activity : extracting files ..."}},
        {11, p, {"status activity : extracting files ..."}},
        {12, p, {"status activity : building directory ..."}},
        {13, p, {"status activity : starting list archive ..."}},
        {14, p, {"status activity : list archive done"}},
        {15, p, {endtime, "status activity : ending ..."}},
        {15, t, {}},
        {18, p, {}},
        {-1, p, {}},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.phase);
        view.clear();
        state.run.executionmode = c.mode;
        state.progresstrack.showphase(static_cast<Phase>(c.phase));
        EXPECT_EQ(view.calls(), c.calls);
    }
    // None of these phases pauses.
    EXPECT_TRUE(pauses().empty());
}

TEST_F(TrackersTest, EndingStopsTheMainProcessLoopOnlyInMainProcessMode) {
    state.operationtrack.setrunning(true);
    state.run.executionmode = ExecutionMode::thread;
    // Ending clears running only in main-process mode.
    state.progresstrack.showphase(Phase::ending);
    EXPECT_TRUE(state.operationtrack.running());
    state.run.executionmode = ExecutionMode::processus;
    state.progresstrack.showphase(Phase::ending);
    EXPECT_FALSE(state.operationtrack.running());
}

TEST_F(TrackersTest, AbortingMarksTheOperationPausesAndReleasesTheFacade) {
    bool released = false;
    int dummy = 0;
    // The deleter only records that the state let go of its last reference; nothing is freed.
    state.setcurrentfacade(std::shared_ptr<facade::TAllZip>(
        reinterpret_cast<facade::TAllZip*>(&dummy), [&](facade::TAllZip*) { released = true; }));
    state.operationtrack.setoperation(opzip);
    state.operationtrack.setrunning(true);
    // Aborting a zip marks zipaborted, clears running, releases the facade, pauses 250 ms and
    // shows the aborting status.
    state.progresstrack.showphase(Phase::aborting);
    EXPECT_TRUE(state.operation.zipaborted);
    EXPECT_FALSE(state.operation.unzipaborted);
    EXPECT_FALSE(state.operationtrack.running());
    EXPECT_TRUE(released);
    EXPECT_EQ(state.currentfacade(), nullptr);
    EXPECT_EQ(pauses(), std::vector<int>{250});
    EXPECT_EQ(view.calls(), Calls{"status activity : aborting ..."});

    // A second abort finds no facade; during an unzip it marks the unzip.
    state.operation.zipaborted = false;
    state.operationtrack.setoperation(opunzip);
    state.progresstrack.showphase(Phase::aborting);
    EXPECT_TRUE(state.operation.unzipaborted);
    EXPECT_FALSE(state.operation.zipaborted);

    state.operation.unzipaborted = false;
    state.operationtrack.setoperation(oplistarchive);
    // During an archive listing an abort marks neither flag.
    state.progresstrack.showphase(Phase::aborting);
    EXPECT_FALSE(state.operation.zipaborted || state.operation.unzipaborted);
}

TEST_F(TrackersTest, TerminatingShowsTheResultsAndEndsTheMainProcessOperation) {
    int filelistreleases = 0;
    state.progresstrack.setreleasefilelist([&] { ++filelistreleases; });
    // A file count of -1 makes the status read "failed".
    state.operation.numberoffiles = -1;
    state.operation.cumulatedsizetext.set("1234567");
    // kerneltime is a fraction of a day: 3,725,500 ms out of 86,400,000, shown as 1:2:5.500, that
    // is 1 h 2 min 5.5 s.
    state.timing.kerneltime = 3'725'500 / 86'400'000.0;
    state.progresstrack.launch();
    // From launch at 18:40:05.123 to 18:40:07.623 is 2,500 ms, shown as 2 whole seconds.
    now = at(2026, 12, 11, 18, 40, 7, 623);
    state.timingstep();
    view.clear();

    state.progresstrack.showphase(Phase::terminating);
    // -1 files: the unpacking failed, and the panels say so.
    const Calls results = {"status activity : failed", "timing duration : 1:2:5.500",
                           "timing durationsec : 2", "timing files : -1",
                           "status figures : Size of files in bytes : 1234567"};
    Calls withend = results;
    withend.push_back("status outcome : failed");
    EXPECT_EQ(view.calls(), withend);
    EXPECT_EQ(filelistreleases, 1);
    // Main-process mode adds the outcome line, releases the file list once and pauses 1000 ms.
    EXPECT_EQ(pauses(), std::vector<int>{1000});

    view.clear();
    state.run.executionmode = ExecutionMode::thread;
    state.progresstrack.showphase(Phase::terminating);
    // In thread mode the same results are shown without the outcome line and without a second
    // release.
    EXPECT_EQ(view.calls(), results);
    EXPECT_EQ(filelistreleases, 1);
}

TEST_F(TrackersTest, ResetClearsTheOperationValuesButNotTheStopRequest) {
    state.operation.numberoffiles = 5;
    state.operation.unreadablecount = 2;
    state.operation.unopenedcount = 3;
    state.operation.cumulatedsizetext.set("999");
    state.operation.operationerror = true;
    state.operation.fat32indicator = 1;
    state.operation.failedfile.set("/x");
    state.operation.zipaborted = state.operation.unzipaborted = state.operation.selectionsrefused =
        true;
    state.run.abortrequested = true;
    state.run.mainstate = MainState::running;
    state.run.confirmselections = true;
    // reset clears the operation group only; the stop request, the run's state and the
    // confirmation flag stay.
    state.operation.reset();
    const TimingResult r = state.timingresult();
    EXPECT_EQ(r.numberoffiles, 0);
    EXPECT_EQ(r.unopenedcount, 0);
    // The size text goes back to "0", not to an empty string.
    EXPECT_EQ(r.cumulatedsizetext, "0");
    EXPECT_EQ(state.operation.unreadablecount, 0);
    EXPECT_FALSE(state.operation.operationerror || state.operation.zipaborted ||
                 state.operation.unzipaborted || state.operation.selectionsrefused);
    EXPECT_EQ(state.operation.fat32indicator, 0);
    EXPECT_TRUE(state.operation.failedfile.empty());
    EXPECT_TRUE(state.run.abortrequested);
    EXPECT_EQ(state.run.mainstate, MainState::running);
    EXPECT_TRUE(state.run.confirmselections);
}

TEST(ProgramStateTest, StartsIdleWithNoViewAttached) {
    // Built without the fixture, the state has no view attached.
    ProgramState state;
    EXPECT_EQ(state.run.mainstate, MainState::creating);
    EXPECT_EQ(state.operationtrack.current(), opvoid);
    EXPECT_EQ(state.progresstrack.phase(), Phase::none);
    EXPECT_EQ(state.settings.messagelanguage.get(), "fr");
    EXPECT_EQ(state.settings.InMemoryThreshold, 0u);
    EXPECT_EQ(state.operation.workerstatenametext.get(), "-");
    // Without a window, confirmations are refused and displays go nowhere.
    EXPECT_FALSE(state.view().ask(control::Question::replacearchive, "c", "t"));
    // Showing a phase with no view attached must not fail.
    state.progresstrack.showphase(Phase::reading);
}

}  // namespace
}  // namespace morvalen::control
