/*
 * Tests ControlHost, the object the engine calls into. Its progress and outcome calls write into
 * the shared ProgramState. Its log calls reach the files opened through state.logs only while the
 * matching switch is on. Its error and password questions go through the attached view. Each test
 * drives the host and then reads the state, the log files or the view's recorded calls.
 */
#include "control/control_host.h"

#include <gtest/gtest.h>

#include "control/program_state.h"
#include "control_fixture.h"

namespace morvalen::control {
namespace {

using tests::readfile;

class ControlHostTest : public tests::ControlFixture {
  protected:
    ControlHost host{state};
};

TEST_F(ControlHostTest, PulsesAndOutcomesReachTheProgramState) {
    host.progress(SubPhase::startentry);
    host.filecount(4);
    host.currentfile(2);
    host.currentfolder("a/b/");
    host.archiveopened();
    // Each outcome sets its own mark: error sets operationerror, fat32volume sets fat32indicator
    // to 1, and each unopened adds one to unopenedcount, so two calls give 2.
    host.note(engine::Outcome::error);
    host.note(engine::Outcome::fat32volume);
    host.failed("/src/locked.txt");
    host.note(engine::Outcome::unopened);
    host.note(engine::Outcome::unopened);
    EXPECT_EQ(state.progresstrack.subphase(), SubPhase::startentry);
    EXPECT_EQ(state.progresstrack.filecount(), 4);
    EXPECT_EQ(state.progresstrack.currentfile(), 2);
    EXPECT_EQ(state.operation.currentfolder.get(), "a/b/");
    EXPECT_TRUE(state.progresstrack.archiveopen());
    EXPECT_TRUE(state.operation.operationerror);
    EXPECT_EQ(state.operation.fat32indicator, 1);
    EXPECT_EQ(host.failedfile(), "/src/locked.txt");
    EXPECT_EQ(state.operation.unopenedcount, 2);

    // stoprequested reads abortrequested each time it is asked, so setting the flag later is still
    // seen.
    EXPECT_FALSE(host.stoprequested());
    state.run.abortrequested = true;
    EXPECT_TRUE(host.stoprequested());

    // A phase is shown and recorded.
    state.operationtrack.setoperation(opunzip);
    // During an unzip an aborting phase marks unzipaborted.
    host.progress(Phase::aborting);
    EXPECT_EQ(state.progresstrack.phase(), Phase::aborting);
    EXPECT_TRUE(state.operation.unzipaborted);
}

TEST_F(ControlHostTest, LogLinesGoToTheirLogsOnlyWhileSwitchedOn) {
    state.switches.errorlogenabled = true;
    state.switches.progresslogenabled = true;
    state.switches.archiverlogenabled = true;
    // The user log's switch is already on from the start, as wants(user) shows below; the other
    // three are switched on before their logs open.
    ASSERT_TRUE(state.logs.openuserlog());
    ASSERT_TRUE(state.logs.openerrorlog());
    ASSERT_TRUE(state.logs.opensyncprogresslog());
    ASSERT_TRUE(state.logs.openarchiverlog());

    using engine::LogChannel;
    const LogChannel all[] = {LogChannel::user, LogChannel::error, LogChannel::debug,
                              LogChannel::progress, LogChannel::archiver};
    host.log(LogChannel::user, "zipallfiles error (line 2166) : disk full");
    host.log(LogChannel::error, "error line");
    host.log(LogChannel::progress, "13**pulsing start entry for file : 0");
    host.log(LogChannel::progress, "13**pulsing start entry for file : 1");
    host.log(LogChannel::archiver, "archiver line");
    // With these switches only the debug channel is off, and no debug file is ever created.
    for (LogChannel c : all) EXPECT_EQ(host.wants(c), c != LogChannel::debug);

    state.switches.userlogenabled = false;
    state.switches.errorlogenabled = false;
    state.switches.progresslogenabled = false;
    state.switches.archiverlogenabled = false;
    for (LogChannel c : all) {
        EXPECT_FALSE(host.wants(c));
        // With every switch off each line is dropped, so no "dropped" text reaches any file.
        host.log(c, "dropped");
    }
    state.logs.closeuserlog();
    state.logs.closeerrorlog();
    state.logs.closesyncprogresslog();
    state.logs.closearchiverlog();

    const std::string dt = platform::datetimetext(now);
    // Only the user log puts the stamp before its lines. The error log writes lines as given, the
    // progress log adds seven tabs and a numbered marker, and the archiver log starts with an
    // unstamped launch line.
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
    // errordialogs starts on, so the first message reaches the view and the second does not.
    state.switches.errordialogs = false;
    host.showerror("hidden");
    EXPECT_EQ(view.calls(),
              std::vector<std::string>{"message error : zipallfiles error (line 2166) : boom"});
}

// Answers password questions from a list, counting them.
class PasswordView : public tests::RecordingView {
  public:
    std::vector<engine::Password> answers;
    size_t asked = 0;
    // Returns the answers in order, then nullptr once the list is used up.
    engine::Password askpassword(const std::string&, bool) override {
        ++asked;
        return asked <= answers.size() ? answers[asked - 1] : nullptr;
    }
};

TEST_F(ControlHostTest, PasswordsAskedThroughTheViewUntilTheUserSkips) {
    PasswordView passwords;
    state.attachview(&passwords);
    const engine::Password given = engine::makepassword("pw");
    // The third answer is never used: after the user skips with nullptr, later questions get
    // nullptr without the view being asked.
    passwords.answers = {given, nullptr, given};
    EXPECT_EQ(host.password("a.txt", false), given);
    EXPECT_EQ(host.password("b.txt", true), nullptr);  // "skip encrypted entries"
    EXPECT_EQ(host.password("c.txt", true), nullptr);  // not asked again
    EXPECT_EQ(passwords.asked, 2u);
    // The local view is swapped out before it goes out of scope, since the state keeps only the
    // pointer.
    state.attachview(&view);
}

}  // namespace
}  // namespace morvalen::control
