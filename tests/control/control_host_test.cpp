#include "control/control_host.h"

#include <gtest/gtest.h>

#include "control_fixture.h"

namespace morvalen::control {
namespace {

using tests::readfile;

class ControlHostTest : public tests::ControlFixture {
  protected:
    ControlHost host{state};
};

TEST_F(ControlHostTest, PulsesAndOutcomesReachTheProgramState) {
    host.setphase(phwriting);
    host.setsubphase(spstartentry);
    host.setfilecount(4);
    host.setcurrentfile(2);
    host.setcurrentfolder("a/b/");
    host.seterrorflag();
    host.setfat32indicator();
    host.setfailedfile("/src/locked.txt");
    host.addunopened();
    host.addunopened();
    EXPECT_EQ(state.progresstrack.phase(), phwriting);
    EXPECT_EQ(host.subphase(), spstartentry);
    EXPECT_EQ(state.progresstrack.filecount(), 4);
    EXPECT_EQ(state.progresstrack.currentfile(), 2);
    EXPECT_EQ(host.currentfolder(), "a/b/");
    EXPECT_TRUE(state.operationerror);
    EXPECT_EQ(state.fat32indicator, 1);
    EXPECT_EQ(host.failedfile(), "/src/locked.txt");
    EXPECT_EQ(state.unopenedcount, 2);

    EXPECT_FALSE(host.abortrequested());
    state.abortrequested = true;
    EXPECT_TRUE(host.abortrequested());
    state.operationtrack.setoperation(opzip);
    EXPECT_FALSE(host.unzipoperation());
    state.operationtrack.setoperation(opunzip);
    EXPECT_TRUE(host.unzipoperation());

    host.showphase(phaborting);
    EXPECT_TRUE(state.unzipaborted);
}

TEST_F(ControlHostTest, LogLinesGoToTheirLogsOnlyWhileSwitchedOn) {
    state.switches.errorlogenabled = true;
    state.switches.progresslogenabled = true;
    state.switches.archiverlogenabled = true;
    ASSERT_TRUE(state.logs.openuserlog());
    ASSERT_TRUE(state.logs.openerrorlog());
    ASSERT_TRUE(state.logs.opensyncprogresslog());
    ASSERT_TRUE(state.logs.openarchiverlog());

    host.writeuserlog("zipallfiles error (line 2166) : disk full");
    host.writeerrorlog("error line");
    host.writeprogressline("13**pulsing start entry for file : 0");
    host.writeprogressline("13**pulsing start entry for file : 1");
    host.writearchiverlog("archiver line");

    state.switches.userlogenabled = false;
    state.switches.errorlogenabled = false;
    state.switches.progresslogenabled = false;
    state.switches.archiverlogenabled = false;
    EXPECT_FALSE(host.userlogenabled() || host.errorlogenabled() || host.progresslogenabled() ||
                 host.archiverlogenabled() || host.debuglogenabled());
    host.writeuserlog("dropped");
    host.writeerrorlog("dropped");
    host.writeprogressline("dropped");
    host.writearchiverlog("dropped");
    host.writedebuglog("dropped");
    state.logs.closeuserlog();
    state.logs.closeerrorlog();
    state.logs.closesyncprogresslog();
    state.logs.closearchiverlog();

    const std::string dt = platform::datetimetext(now);
    EXPECT_EQ(readfile("morvalenlog.txt"),
              "67205123 : Morvalen launched on : " + dt +
                  "\r\n67205123 : zipallfiles error (line 2166) : disk full\r\n");
    EXPECT_EQ(readfile("valenerrorlog.txt"), "error line\r\n");
    EXPECT_EQ(readfile("syncprogresslog.txt"),
              "\t\t\t\t\t\t\t-0-13**pulsing start entry for file : 0\r\n"
              "\t\t\t\t\t\t\t-1-13**pulsing start entry for file : 1\r\n");
    EXPECT_EQ(readfile("xipperlog.txt"), "Morvalen launched on : " + dt + "\r\narchiver line\r\n");
    EXPECT_FALSE(std::filesystem::exists("debugoutput.txt"));
}

TEST_F(ControlHostTest, TechnicalErrorsAreShownOnlyWithErrorDialogs) {
    host.showerror("zipallfiles error (line 2166) : boom");
    state.switches.errordialogs = false;
    EXPECT_FALSE(host.errordialogs());
    host.showerror("hidden");
    EXPECT_EQ(view.calls(),
              std::vector<std::string>{"message error : zipallfiles error (line 2166) : boom"});
}

}  // namespace
}  // namespace morvalen::control
