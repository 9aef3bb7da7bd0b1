/*
 * Tests TForm2, the window that steps through eight test scenarios. The fixture builds it over a
 * ProgramState and gives it a clickmainstart link that only counts calls. start(n) selects
 * scenario n in lbstart and clicks btnstart. A start greys the boxes up to the chosen scenario and
 * opens only its own. With testfinished set, clicking the open box confirms it and opens the next;
 * without it, the click unchecks the box. The tests also check that a start saves the log and
 * dialog switches and a stop restores them, that closing during a run ends it, and what each
 * scenario writes to valenziptest.txt.
 */
#include "ui/windows/test_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/temp_workdir.h"
#include "control/program_state.h"

namespace morvalen::ui {
namespace {

class TestWindowTest : public ::testing::Test {
  protected:
    // List rows count from 0 and scenarios from 1.
    void start(int scenario) {
        window.lbstart->setCurrentRow(scenario - 1);
        window.btnstart->click();
    }
    // Boxes are indexed like the list, so scenario n is at n - 1.
    QCheckBox* box(int scenario) { return window.checkboxes[static_cast<size_t>(scenario - 1)]; }

    tests::TempWorkdir workdir;
    control::ProgramState state;
    int mainstarts = 0;
    // Declared after state and mainstarts so both exist before the window is built, because
    // members are constructed in declaration order.
    TForm2 window{state, countingstarts()};

  private:
    TestWindowLinks countingstarts() {
        TestWindowLinks links;
        // Each main start requested by the window only increments the counter here.
        links.clickmainstart = [this] { ++mainstarts; };
        return links;
    }
};

TEST_F(TestWindowTest, AScenarioNotYetRunIsUncheckedAtOnce) {
    EXPECT_FALSE(window.btnstart->isEnabled());  // no scenario chosen yet
    // Calling the handler with no scenario chosen starts no run.
    window.btnstartClick();
    EXPECT_FALSE(state.run.testrunactive);
    EXPECT_FALSE(window.gpbtestrun->isEnabled());
    start(1);
    EXPECT_TRUE(window.gpbtestrun->isEnabled());
    EXPECT_TRUE(state.run.testrunactive);
    EXPECT_TRUE(box(1)->isEnabled());
    for (int k = 2; k <= 8; ++k) EXPECT_FALSE(box(k)->isEnabled()) << k;
    EXPECT_EQ(window.rmemotest->toPlainText(), testinstruction(1));

    // With testfinished still false, the click puts the box back to unchecked. The current test
    // stays 1 and box 2 stays closed.
    box(1)->click();
    EXPECT_EQ(box(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(state.run.currenttest.load(), 1);
    EXPECT_EQ(mainstarts, 0);  // testautostart is off
    EXPECT_FALSE(box(2)->isEnabled());
}

TEST_F(TestWindowTest, StartingWithThreeGreysTheFirstThreeAndLeavesThreeOpen) {
    start(3);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(box(k)->checkState(), Qt::PartiallyChecked) << k;
    EXPECT_FALSE(box(1)->isEnabled());
    EXPECT_FALSE(box(2)->isEnabled());
    EXPECT_TRUE(box(3)->isEnabled());
    for (int k = 4; k <= 8; ++k) {
        EXPECT_FALSE(box(k)->isEnabled()) << k;
        EXPECT_EQ(box(k)->checkState(), Qt::Unchecked) << k;
    }
    EXPECT_EQ(window.rmemotest->toPlainText(), testinstruction(3));

    // A click on the greyed box confirms its scenario.
    state.run.testfinished = true;
    // With testfinished set, clicking the greyed box confirms scenario 3: the box stays greyed and
    // disabled, box 4 opens, and its instruction is appended.
    box(3)->click();
    EXPECT_EQ(box(3)->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(box(3)->isEnabled());
    EXPECT_TRUE(box(4)->isEnabled());
    EXPECT_EQ(window.rmemotest->toPlainText(), QString(testinstruction(3)) + testinstruction(4));
}

TEST_F(TestWindowTest, StopRestoresTheSwitchesOfBeforeTheStart) {
    support::Switches& sw = state.switches;
    sw.progresslogenabled = true;
    sw.errorlogenabled = false;
    sw.errordialogs = true;
    sw.filelistlogenabled = true;
    sw.recursionlogenabled = true;
    start(2);
    start(2);  // a second start must not save the switches it turned off
    EXPECT_FALSE(sw.progresslogenabled);
    EXPECT_FALSE(sw.errordialogs);
    EXPECT_FALSE(sw.filelistlogenabled);
    EXPECT_FALSE(sw.recursionlogenabled);
    EXPECT_FALSE(window.btnclose->isEnabled());

    // Stopping restores each switch to its value before the first start, including
    // errorlogenabled, which stays false.
    window.btnstop->click();
    EXPECT_FALSE(state.run.testrunactive);
    EXPECT_TRUE(window.btnclose->isEnabled());
    EXPECT_TRUE(sw.progresslogenabled);
    EXPECT_FALSE(sw.errorlogenabled);
    EXPECT_TRUE(sw.errordialogs);
    EXPECT_TRUE(sw.filelistlogenabled);
    EXPECT_TRUE(sw.recursionlogenabled);

    // A stop without a run leaves them alone.
    sw.errordialogs = true;
    window.btnstop->click();
    EXPECT_TRUE(sw.errordialogs);
}

TEST_F(TestWindowTest, ClosingDuringARunEndsTheDryMode) {
    window.show();
    start(1);
    window.close();
    // Closing the window ends the run as a stop does and restores errordialogs.
    EXPECT_FALSE(state.run.testrunactive);
    EXPECT_TRUE(state.switches.errordialogs);
}

TEST_F(TestWindowTest, ConfirmedZipScenarioIsWrittenToTheTestLog) {
    state.switches.testlogenabled = true;
    state.switches.testautostart = true;
    // Both folders point to /data/src, which appears in the logged details.
    state.selections.treesourcefolder.set("/data/src");
    state.selections.sourcefolder.set("/data/src");
    start(1);
    state.run.testfinished = true;
    box(1)->click();
    // With testautostart on, confirming scenario 1 requests exactly one main start.
    EXPECT_EQ(mainstarts, 1);
    EXPECT_FALSE(box(1)->isEnabled());
    EXPECT_TRUE(box(2)->isEnabled());
    window.btnstop->click();

    // Each line ends in CRLF. A confirmation writes its scenario's details, then the start line of
    // the scenario that opens next.
    EXPECT_EQ(tests::readfile("valenziptest.txt"),
              "TEST 1 ZIP : selection source directory : start\r\n"
              "TEST 1 ZIP : source directory : /data/src\r\n"
              "TEST 1 ZIP : source directory : (basedir)/data/src----- archive directory : "
              "(A.zipfilename)\r\n"
              "TEST 2 : ZIP : selection source directory and output directory : start\r\n");
}

TEST_F(TestWindowTest, UnzipScenariosWriteTheirDetailsOnlyWhenTheyCan) {
    state.switches.testlogenabled = true;
    state.selections.selectedfile.set("/data/a.zip");
    state.selections.sourcearchivepath.set("/net/b.zip");
    state.run.testfinished = true;
    start(5);  // only a start at 1 writes its start line
    box(5)->click();
    box(6)->click();
    // Autostart is turned on only before box 7, so only that confirmation counts as a main start.
    state.switches.testautostart = true;
    state.selections.treeextractfolder.set("/data/out");
    box(7)->click();
    window.btnstop->click();
    EXPECT_EQ(mainstarts, 1);

    // Scenarios 5 and 6 log "..." for the archive and folder, while scenario 7 logs
    // sourcearchivepath and treeextractfolder. Each confirmation also logs the next scenario's
    // start line.
    EXPECT_EQ(tests::readfile("valenziptest.txt"),
              "TEST 5 UNZIP : archive name : ... extract directory : ...\r\n"
              "TEST 6 : UNZIP : selection archive in listview and an output directory in "
              "treeview2 : start\r\n"
              "TEST 6 UNZIP : archive name : ... extract directory : ...\r\n"
              "TEST 7 : UNZIP : selection archive on the network : start\r\n"
              "TEST 7 UNZIP : archive name : /net/b.zip----- extract directory : /data/out\r\n"
              "TEST 7 UNZIP : archive name (A.zipfilename) : ----- extract directory "
              "(A.extractdir) : \r\n"
              "TEST 8 : UNZIP : selection archive on the network and an output directory in "
              "treeview2 : start\r\n");
}

}  // namespace
}  // namespace morvalen::ui
