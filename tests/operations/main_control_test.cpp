/*
 * Tests the main control of the window through OperationsFixture, whose recording view turns every
 * window change into a text call. Changing the tracked operation adapts the window row by row. The
 * summary line, its colour and font size, and the start buttons follow the selections and the
 * operation. Further tests cover the question asked before a start, the end messages of zip and
 * unzip, the timing step, and the finish and reset steps that bring the window back to zip.
 */
#include "operations/main_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/zip_testkit.h"
#include "control/program_state.h"
#include "operations_fixture.h"
#include "platform/files.h"

namespace morvalen::operations {
namespace {

using Calls = std::vector<std::string>;

// Suffix of the summary when the selection is incomplete (no source) in the tests below.
constexpr const char* kRed = " : colour 8421631";
// Suffix of the summary when source and destination are set.
constexpr const char* kGreen = " : colour 8454016";

class MainControlTest : public tests::OperationsFixture {
  protected:
    // Named like an archive but with no archive contents. It serves only as something
    // selectarchive can point to.
    MainControlTest() { tests::writefile(src + "/a.zip", "an archive"); }

    // The last summary shown, without its font size.
    std::string summary() const {
        const std::string last = recordedwith("summary").back();
        // Cuts at the last " : size " so that the font size does not enter the comparison.
        return last.substr(0, last.rfind(" : size "));
    }

    const std::string src = (workdir.path() / "src").string();

    // The calls of an operation change before the summary, without the buttons.
    Calls rowcalls() const {
        Calls row;
        for (const std::string& call : view.calls()) {
            // Stops at the first summary call and drops start-button calls, keeping only the row
            // changes of the operation switch.
            if (call.rfind("summary", 0) == 0) break;
            if (call.rfind("starts", 0) == 0) continue;
            row.push_back(call);
        }
        return row;
    }
};

TEST_F(MainControlTest, OperationChangeAdaptsTheWindowByRow) {
    struct Case {
        const char* name;
        control::Operation from;
        control::Operation to;
        bool archive;
        bool listingoption;
        Calls row;
    };
    const Case cases[] = {
        {"unzip to zip removes the destination tree",
         control::opunzip,
         control::opzip,
         true,
         false,
         {"options : zip", "operation : zip", "destination tree removed", "file selection cleared",
          "warning cleared"}},
        {"zip with the listing option disables the threaded start",
         control::opvoid,
         control::opzip,
         false,
         true,
         {"options : zip", "thread start : off", "operation : zip", "file selection cleared",
          "warning cleared"}},
        {"void leaves the threaded start as it is",
         control::opzip,
         control::opvoid,
         false,
         true,
         {"options : zip", "operation : zip", "file selection cleared", "warning cleared"}},
        {"zip to unzip creates the destination tree",
         control::opzip,
         control::opunzip,
         true,
         true,
         {"options : unzip", "thread start : on", "operation : unzip", "destination tree shown",
          "file selection cleared", "warning cleared"}},
        {"reserved unzip code to unzip creates it too",
         control::optounzip,
         control::opunzip,
         true,
         false,
         {"options : unzip", "operation : unzip", "destination tree shown",
          "file selection cleared", "warning cleared"}},
        {"a listing changes only the list and the warning",
         control::opzip,
         control::oplistarchive,
         false,
         false,
         {"file selection cleared", "warning cleared"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting operation is set while a throwaway view is attached, so only the calls of
        // the switch under test are recorded.
        tests::RecordingView fresh;
        state.attachview(&fresh);
        state.selections.treesourcefolder.set(src);
        // The archive is selected before the starting operation is set, then cleared when the case
        // is run without one.
        state.selections.sourcearchivepath.set(src + "/a.zip");
        state.selections.fullarchivelisting = c.listingoption;
        state.operationtrack.setoperation(c.from);
        if (!c.archive) state.selections.sourcearchivepath.clear();
        state.attachview(&view);
        view.clear();
        state.operationtrack.setoperation(c.to);
        EXPECT_EQ(rowcalls(), c.row);
        // Returning to void between cases keeps one case's operation from shaping the next one's
        // row.
        state.operationtrack.setoperation(control::opvoid);
    }
}

TEST_F(MainControlTest, UnzipTakesTheDestinationTreeAsExtractFolder) {
    state.selections.destinationfolder.set("/old/destination");
    selectarchive(src, "a.zip");
    // Selecting an archive makes its folder the extract folder and clears the destination chosen
    // before.
    EXPECT_EQ(state.selections.treeextractfolder.get(), src);
    EXPECT_EQ(state.selections.extractfolder.get(), src);
    EXPECT_TRUE(state.selections.destinationfolder.empty());

    state.operationtrack.setoperation(control::opzip);
    EXPECT_TRUE(state.selections.treeextractfolder.empty());
}

TEST_F(MainControlTest, NameEncodingTakesOnlyCodePagesIconvKnows) {
    // Starts at CP437. A code page iconv does not know is refused, and the previous choice stays.
    EXPECT_EQ(control.nameencoding(), "CP437");
    EXPECT_TRUE(control.setnameencoding("CP932"));
    EXPECT_EQ(state.settings.nameencoding.get(), "CP932");
    EXPECT_FALSE(control.setnameencoding("NO-SUCH-PAGE"));
    EXPECT_EQ(control.nameencoding(), "CP932");
}

TEST_F(MainControlTest, UnzipWithoutAnArchiveChangesNothingOnTheWindow) {
    state.operationtrack.setoperation(control::opzip);
    view.clear();
    state.operationtrack.setoperation(control::opunzip);
    // Switching to unzip with no archive selected leaves the window untouched.
    EXPECT_EQ(view.calls(), Calls{});
}

TEST_F(MainControlTest, SummaryColourTextAndStartButtons) {
    // With no source, both start buttons are off and the summary takes the incomplete suffix.
    selectsourcefolder("");
    EXPECT_EQ(summary(),
              std::string("summary : -----OP : ZIP -----source :  -----destin. : ") + kRed);
    EXPECT_EQ(recordedwith("starts").back(), "starts : off off");

    view.clear();
    selectsourcefolder(src);
    // The destination defaults to the source folder.
    EXPECT_EQ(summary(),
              "summary : -----OP : ZIP -----source : " + src + " -----destin. : " + src + kGreen);
    EXPECT_EQ(recordedwith("starts").back(), "starts : on on");

    state.selections.fullarchivelisting = true;
    control.showselections(SummaryPart::operation);
    // The full archive listing option turns off only the second start button.
    EXPECT_EQ(recordedwith("starts").back(), "starts : on off");
}

TEST_F(MainControlTest, SummaryPartsFollowTheNetworkBoxesAndTheOperation) {
    control::Selections& s = state.selections;
    selectsourcefolder(src);

    s.networksourcechecked = true;
    // A checked network source replaces the tree source in the summary.
    s.networksourcefolder.set("/net/share/src");
    control.showselections(SummaryPart::source);
    control.showselections(SummaryPart::destination);
    EXPECT_EQ(state.operation.summarysource.get(), "/net/share/src");
    // Its archive goes to the working directory.
    EXPECT_EQ(state.operation.summarydestination.get(), platform::currentdirectory());

    s.networkdestchecked = true;
    s.destinationfolder.set("/backup");
    control.showselections(SummaryPart::destination);
    EXPECT_EQ(state.operation.summarydestination.get(), "/backup");

    s.networksourcechecked = false;
    s.networkdestchecked = false;
    // Selecting an archive makes the operation UNZIP, with the archive as source and its folder as
    // destination.
    selectarchive(src, "a.zip");
    control.showselections(SummaryPart::destination);
    EXPECT_EQ(control.summaryoperation(), "UNZIP");
    EXPECT_EQ(state.operation.summarysource.get(), src + "/a.zip");
    EXPECT_EQ(state.operation.summarydestination.get(), src);

    state.operationtrack.setoperation(control::oplistfolder);
    // A folder listing is summarised as ZIP.
    EXPECT_EQ(control.summaryoperation(), "ZIP");
}

TEST_F(MainControlTest, SummaryFontSizeFollowsWidthAndCharacters) {
    // The figures match 1.5 times the width divided by the character count: 653 × 1.5 / 120 = 8.16
    // gives 8. Results are rounded to nearest and capped at 13.
    EXPECT_EQ(summaryfontsize(653, 120), 8);  // 8.16
    EXPECT_EQ(summaryfontsize(653, 130), 8);  // 7.53
    EXPECT_EQ(summaryfontsize(653, 131), 7);  // 7.48
    EXPECT_EQ(summaryfontsize(653, 40), 13);  // capped
    EXPECT_EQ(summaryfontsize(653, 100), 10);

    // 44 characters of frame and twice the folder: 130 characters, 132 bytes.
    const std::string folder =
        "/donn\xC3\xA9"
        "es" +
        std::string(35, 'x');
    // 44 bytes but 43 characters, since é takes two bytes in UTF-8. 44 + 2 × 43 = 130 characters
    // gives size 8, while 132 bytes would give 7.
    ASSERT_EQ(folder.size(), 44u);
    selectsourcefolder(folder);
    EXPECT_EQ(view.calls().back().substr(view.calls().back().size() - 9), " : size 8");
}

TEST_F(MainControlTest, AskSelectionsShowsTheChoicesAndAcceptsOnlyYes) {
    const std::string crlf = "\r\n";
    selectsourcefolder(src);
    state.selections.destinationfolder.set("/backup");
    view.answer(true);
    // Only a yes answer lets the selections through.
    EXPECT_TRUE(control.askselections());
    view.answer(false);
    EXPECT_FALSE(control.askselections());
    const std::string zipquestion = "ask selections : " + msg(support::Msg::selectionscaption) +
                                    " : " + msg(support::Msg::selectionsapply) + crlf +
                                    "Recursif : " + msg(support::Msg::no) + crlf +
                                    "Source : " + src + crlf + "Destination : /backup";
    EXPECT_EQ(recordedwith("ask"), (Calls{zipquestion, zipquestion}));

    view.clear();
    selectarchive(src, "a.zip");
    state.selections.recursiveoption = true;
    // The view still answers no. For unzip the question shows the archive and extract folder, with
    // no recursion line even though recursion is on.
    EXPECT_FALSE(control.askselections());
    EXPECT_EQ(recordedwith("ask"),
              Calls{"ask selections : " + msg(support::Msg::selectionscaption) + " : " +
                    msg(support::Msg::selectionsapply) + crlf + "Archive : " + src + "/a.zip" +
                    crlf + "Extrait vers : " + src});
}

TEST_F(MainControlTest, StartButtonRuleByOperation) {
    struct Case {
        control::Operation operation;
        bool listingoption;
        Calls expected;
    };
    const Case cases[] = {
        {control::opvoid, false, {"starts : on on"}},
        {control::opzip, false, {"starts : on on"}},
        {control::opzip, true, {"starts : on off"}},
        {control::opunzip, true, {"starts : on on"}},
        {control::optozip, false, {"starts : on off"}},
        {control::optounzip, false, {"starts : on off"}},
        {control::oplistarchive, false, {}},
        {control::oplistfolder, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        state.selections.fullarchivelisting = c.listingoption;
        state.operationtrack.setoperation(c.operation);
        view.clear();
        control.enabstart(true);
        EXPECT_EQ(view.calls(), c.expected);
    }
    state.operationtrack.setoperation(control::opunzip);
    view.clear();
    control.enabstart(false);
    // Disabling turns both buttons off whatever the operation.
    EXPECT_EQ(view.calls(), Calls{"starts : off off"});
}

TEST_F(MainControlTest, PanelsOptionsAndMenuToggles) {
    // Clears the three status panels and the five timing fields, in that order.
    control.razpanel();
    EXPECT_EQ(
        view.calls(),
        (Calls{"status activity : ", "status figures : ", "status outcome : ", "timing begin : ",
               "timing end : ", "timing duration : ", "timing durationsec : ", "timing files : "}));

    control.selections().setrecursive(true);
    control.selections().setfullpath(true);
    control.selections().setflat(true);
    EXPECT_TRUE(state.selections.recursiveoption);
    EXPECT_TRUE(state.selections.fullpathoption);
    EXPECT_TRUE(state.selections.flatoption);
    control.selections().setfullpath(false);
    EXPECT_FALSE(state.selections.fullpathoption);

    view.clear();
    // Safe mode and its log switch toggle together. Each call returns the new state and updates
    // the status panel.
    EXPECT_TRUE(control.selections().togglesafemode());
    EXPECT_TRUE(state.selections.safemode);
    EXPECT_TRUE(state.switches.safemodelogenabled);
    EXPECT_FALSE(control.selections().togglesafemode());
    EXPECT_FALSE(state.selections.safemode);
    EXPECT_FALSE(state.switches.safemodelogenabled);
    EXPECT_EQ(view.calls(), (Calls{"status safemode : SM=1", "status safemode : SM=0"}));

    // The user log starts enabled, so the first click returns false.
    EXPECT_FALSE(control.mnuoptuserlogClick());
    EXPECT_FALSE(state.switches.userlogenabled);
    EXPECT_TRUE(control.mnuoptuserlogClick());
    EXPECT_TRUE(state.switches.userlogenabled);
}

TEST_F(MainControlTest, ZipResultMessages) {
    struct Case {
        const char* name;
        bool aborted, error, abort;
        int32_t unopened, fat32;
        Calls messages;
    };
    // Files left unopened turn success into incomplete. An error on a FAT32 destination adds a
    // second warning. A close request is announced before the stop warning.
    const Case cases[] = {
        {"success",
         false,
         false,
         false,
         0,
         0,
         {"message plain : " + msg(support::Msg::zipsucceeded)}},
        {"files skipped",
         false,
         false,
         false,
         2,
         0,
         {"message plain : " + msg(support::Msg::zipincomplete)}},
        {"aborted",
         true,
         true,
         false,
         0,
         0,
         {"message warning : " + msg(support::Msg::operationaborted)}},
        {"error", false, true, false, 0, 0, {"message warning : " + msg(support::Msg::ziperror)}},
        {"error on FAT32",
         false,
         true,
         false,
         0,
         1,
         {"message warning : " + msg(support::Msg::ziperror),
          "message warning : " + msg(support::Msg::fat32limit)}},
        {"close requested",
         false,
         false,
         true,
         0,
         0,
         {"message plain : will close", "message warning : " + msg(support::Msg::zipstopped)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.operation.zipaborted = c.aborted;
        state.operation.operationerror = c.error;
        state.run.abortrequested = c.abort;
        state.operation.unopenedcount = c.unopened;
        state.operation.fat32indicator = c.fat32;
        view.clear();
        control.zipendmessages();
        EXPECT_EQ(recordedwith("message"), c.messages);
    }
}

TEST_F(MainControlTest, UnzipResultMessages) {
    struct Case {
        const char* name;
        bool aborted, error, abort;
        Calls messages;
    };
    const Case cases[] = {
        {"success",
         false,
         false,
         false,
         {"message information : " + msg(support::Msg::unzipsucceeded)}},
        {"aborted", true, true, true, {"message warning : " + msg(support::Msg::operationaborted)}},
        {"error", false, true, false, {"message warning : " + msg(support::Msg::unziperror)}},
        {"close requested",
         false,
         true,
         true,
         {"message warning : " + msg(support::Msg::unzipstopped)
                                     .replace(msg(support::Msg::unzipstopped).find("%1"), 2, "0")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.operation.unzipaborted = c.aborted;
        state.operation.operationerror = c.error;
        state.run.abortrequested = c.abort;
        view.clear();
        control.unzipendmessages();
        EXPECT_EQ(recordedwith("message"), c.messages);
    }
    // Only the close request waits a second before its message.
    const std::vector<int> waits = pauses();
    // Only the close request pauses, and only for 1000.
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000), 1);
}

// A stop is told as what the program did, a failure with the engine's first problem,
// and a stop that came once the archive was committed is no stop at all.
TEST_F(MainControlTest, StopAndFailureMessagesSayWhatHappened) {
    struct Case {
        const char* name;
        bool zip, abort, committed, error;
        const char* problem;
        std::string message;
        int32_t files;
        const char* size;
    };
    // A stop before commit resets the count and size of a zip. A stop after commit reports success
    // with the figures kept. An unzip stop keeps its count in the message. A failure appends the
    // first problem after CR LF.
    const Case cases[] = {
        {"zip stopped", true, true, false, false, "",
         "message warning : Morvalen arrêté ; l'archive inachevée a été supprimée.", 0, "0"},
        {"zip stopped after its commit", true, true, true, false, "",
         "message plain : " + msg(support::Msg::zipsucceeded), 3, "120"},
        {"unzip stopped", false, true, false, false, "",
         "message warning : Morvalen arrêté ; 3 fichiers ont été extraits.", 3, "120"},
        {"unzip failed", false, false, false, true, "unable to extract : a.txt ; method 99",
         "message warning : " + msg(support::Msg::unziperror) +
             "\r\nunable to extract : a.txt ; method 99",
         3, "120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.operation.reset();
        state.operation.numberoffiles = 3;
        state.operation.cumulatedsizetext.set("120");
        state.run.abortrequested = c.abort;
        state.operation.archivecommitted = c.committed;
        state.operation.operationerror = c.error;
        state.operation.firstproblem.set(c.problem);
        view.clear();
        if (c.zip) {
            control.zipendmessages();
        } else {
            control.unzipendmessages();
        }
        EXPECT_EQ(recordedwith("message").back(), c.message);
        EXPECT_EQ(state.operation.numberoffiles, c.files);
        EXPECT_EQ(state.operation.cumulatedsizetext.get(), c.size);
    }
}

TEST_F(MainControlTest, TimingStepRoundsSecondsHalfToEven) {
    state.progresstrack.launch();
    // The clock counts in days, so 2.5 / 86400 is two and a half seconds.
    now = now + 2.5 / 86'400.0;
    control.timingstep();
    EXPECT_EQ(state.timing.durationseconds, 2);
    now = now + 1.0 / 86'400.0;
    control.timingstep();
    // Rounding half to even: 2.5 s gives 2 and 3.5 s gives 4.
    EXPECT_EQ(state.timing.durationseconds, 4);  // 3.5 s
}

TEST_F(MainControlTest, RefusedStartFinishesWithoutMessageButWithAnActivityEntry) {
    state.logs.openuserlog();
    selectsourcefolder(src);
    state.operation.operationlabel.set("ZIP");
    // A start refused at the question ends quietly but still resets the run and writes the
    // activity entry.
    state.operation.selectionsrefused = true;
    state.run.mainstate = control::MainState::running;
    view.clear();
    control.finishsteps();

    EXPECT_EQ(recordedwith("message"), Calls{});
    EXPECT_EQ(state.progresstrack.phase(), control::Phase::terminating);
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
    EXPECT_EQ(state.operationtrack.current(), control::opzip);
    EXPECT_TRUE(recorded("network choices cleared"));
    EXPECT_TRUE(recorded("summary : ZIP source ... destination ..."));
    const auto [line1, line2] = lastactivity();
    // The entry carries source and destination, followed by two spaces before the last separator.
    EXPECT_EQ(line1.substr(line1.find(" ; ")), " ; " + src + " ; " + src + "  ; ");
    EXPECT_EQ(line2.rfind("ZIP type processus in mode : USM terminated (begin : ", 0), 0u);
}

TEST_F(MainControlTest, ThreadedFinishClosesTheWorkerOwnerAndSignalsTheEnd) {
    int closed = 0, signalled = 0;
    // The first hook closes the worker owner, the second signals the end.
    control.setfinishinghooks({[&] { ++closed; }, [&] { ++signalled; }});
    state.run.executionmode = control::ExecutionMode::thread;
    selectsourcefolder(src);
    state.operation.currentzipstate = control::wsended;
    control.finishsteps();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(recordedwith("message"), Calls{"message plain : " + msg(support::Msg::zipsucceeded)});

    view.clear();
    selectarchive(src, "a.zip");
    state.operation.currentunzipstate = control::wsended;
    state.run.testrunactive = true;  // the test window keeps the worker owner
    control.finishsteps();
    // While a test run is active, the owner is kept open, but the end is still signalled.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(signalled, 2);
    EXPECT_EQ(recordedwith("message"),
              Calls{"message plain : " + msg(support::Msg::unzipsucceeded)});
}

TEST_F(MainControlTest, ResetAfterAnUnzipReturnsToTheZipOfTheTreeFolder) {
    selectarchive(src, "a.zip");
    state.selections.networksourcechecked = true;
    state.selections.networksourcefolder.set("/net/src");
    state.selections.archivepath.set(src + "/x_morvalen.zip");
    state.run.mainstate = control::MainState::running;
    view.clear();
    // The reset clears the network and archive selections, returns to idle and zip, and removes
    // the unzip destination tree.
    control.resetparameters();

    const control::Selections& s = state.selections;
    EXPECT_FALSE(s.networksourcechecked);
    EXPECT_TRUE(s.networksourcefolder.empty());
    EXPECT_TRUE(s.sourcearchivepath.empty());
    EXPECT_TRUE(s.sourcearchivename.empty());
    EXPECT_TRUE(s.archivepath.empty());
    EXPECT_TRUE(s.treeextractfolder.empty());
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
    EXPECT_EQ(state.operationtrack.current(), control::opzip);
    EXPECT_TRUE(recorded("destination tree removed"));
    // The zip summary falls back on the tree source folder, which is also the default destination.
    EXPECT_EQ(summary(),
              "summary : -----OP : ZIP -----source : " + src + " -----destin. : " + src + kGreen);
}

}  // namespace
}  // namespace morvalen::operations
