// What the window reports about an operation: the timings, the start buttons after a
// cancelled choice, the destination of an unzip, a stopped operation, the progress
// bars, the threshold list and the user log.

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QProgressBar>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "control/program_state.h"
#include "operations/threaded_start.h"
#include "platform/datetime.h"
#include "support/messages.h"
#include "window_fixture.h"

namespace morvalen::tests {
namespace {

// The fixture adds two helpers to MainWindowTest: a recursive zip that should leave exactly one
// archive in src, and a fresh read of the user log from the working folder.
class OperationResultsTest : public MainWindowTest {
  protected:
    // A recursive main-process zip of src; returns the archive.
    fs::path zipsource() {
        startrecursive("btnstart");
        // EXPECT rather than ASSERT, so that a wrong count is reported and the function still
        // returns: with no archive the result is an empty path, and with several it is the first
        // one listed.
        const auto archives = fileswithextension(src, ".zip");
        EXPECT_EQ(archives.size(), 1u);
        return archives.empty() ? fs::path() : archives[0];
    }
    // The file is read again on each call, so each call sees everything written up to that moment.
    std::string userlog() const { return readfile(work.path() / "morvalenlog.txt"); }
};

// ---- timings

TEST_F(OperationResultsTest, MainProcessUnzipIsTimedWithoutItsResultBoxes) {
    open();
    const fs::path archive = zipsource();
    clickfile(archive.filename().string());
    clickfolder("shelltreeview2", out);
    // Each result box stays open eight seconds.
    script->whileshown = [&](const std::string&) { advanceclock(8); };
    // Every result box that opens adds eight seconds to the clock. The durations below therefore
    // show whether the measure stopped before the first box appeared.
    QTest::mouseClick(button("btnstart"), Qt::LeftButton);

    // ASSERT, because the timing checks below only mean something after a successful unzip.
    ASSERT_EQ(script->messages.back(), frmessage(support::Msg::unzipsucceeded));
    EXPECT_EQ(text("edtdurationsec"), "0");
    EXPECT_EQ(state.timing.durationseconds, 0);
    // The difference is multiplied by 86400 to turn it into seconds. If one eight-second box had
    // been counted, the result would be about 8 and would fail the bound of 1.
    EXPECT_LT((state.timing.end - state.timing.begin) * 86400.0, 1.0);
    EXPECT_EQ(text("edtendtime").toStdString(), platform::longtimetext(state.timing.end));
    // The log must agree with the field: a duration of 0 is present and no entry carries the 8
    // seconds of a box.
    EXPECT_NE(userlog().find("UNZIP type processus in mode : USM terminated"), std::string::npos);
    EXPECT_NE(userlog().find(" ; duration : 0 ; "), std::string::npos);
    EXPECT_EQ(userlog().find(" ; duration : 8 ; "), std::string::npos);
}

TEST_F(OperationResultsTest, ThreadedEndIsStampedWhenTheWorkEnds) {
    open();
    clickfolder("ShellTreeView1", src);
    QTest::mouseClick(child<QCheckBox>("ckbrecursiv"), Qt::LeftButton);
    script->whileshown = [&](const std::string&) { advanceclock(8); };
    QTest::mouseClick(button("btnthstart"), Qt::LeftButton);
    ASSERT_TRUE(waitidle());
    ASSERT_EQ(script->messages, std::vector<std::string>{frmessage(support::Msg::zipsucceeded)});
    // The file count is polled rather than read once, because the field may change after the
    // operation turns idle.
    EXPECT_TRUE(waitfor([&] { return text("edtnbfiles") == "3"; }));

    EXPECT_EQ(state.timing.durationseconds, 0);
    EXPECT_LT((state.timing.end - state.timing.begin) * 86400.0, 1.0);
    // The field, the measure and the activity line tell the same end.
    EXPECT_TRUE(waitfor([&] {
        return text("edtendtime").toStdString() == platform::longtimetext(state.timing.end);
    }));
    EXPECT_EQ(text("edtdurationsec"), "0");
    EXPECT_NE(userlog().find(" ; fin : " + platform::datetimetext(state.timing.end)),
              std::string::npos);
}

// ---- choices that leave nothing to start

TEST_F(OperationResultsTest, CancelledNetworkSourceInUnzipLeavesNothingToStart) {
    open();
    const fs::path archive = zipsource();
    clickfile(archive.filename().string());
    // Clicking the archive must select UNZIP before the network box is tried.
    ASSERT_EQ(state.operationtrack.current(), control::opunzip);

    // The first round cancels the file dialog with an empty answer. The second answers with a file
    // that is not an archive.
    for (const QString& answer : {QString(), qpath(src / "a.txt")}) {
        SCOPED_TRACE(answer.toStdString());
        // The archive is clicked again at the start of each round, so both rounds begin from the
        // same unzip selection.
        clickfile(archive.filename().string());
        script->files.push_back(answer);  // cancelled, then a file that is not an archive
        QTest::mouseClick(child<QCheckBox>("ckbnetwork"), Qt::LeftButton);
        EXPECT_FALSE(child<QCheckBox>("ckbnetwork")->isChecked());
        EXPECT_FALSE(button("btnstart")->isEnabled());
        EXPECT_FALSE(button("btnthstart")->isEnabled());
        // The summary turns the same red that the warning label uses.
        EXPECT_EQ(summarycolour(), QColor(255, 128, 128));
        // The source tree stays usable, unlike the case where an archive is accepted from the
        // network box, which greys it out.
        EXPECT_TRUE(child<QTreeView>("ShellTreeView1")->isEnabled());

        // Even when asked directly, UNZIP does not zip the folder instead.
        window->btnStartClick();
        // Still exactly one archive, the one zipsource made, so no zip of src was produced.
        EXPECT_EQ(fileswithextension(src, ".zip").size(), 1u);
    }
}

TEST_F(OperationResultsTest, UnzipAfterAFolderListingExtractsIntoTheDestinationTree) {
    open();
    // The contents are captured before zipping, so the archive itself is not among the expected
    // files.
    const auto original = filesbelow(src);
    const fs::path archive = zipsource();
    child<QAction>("mnulistfolder")->trigger();
    ASSERT_EQ(state.operationtrack.current(), control::oplistfolder);

    clickfile(archive.filename().string());
    ASSERT_EQ(state.operationtrack.current(), control::opunzip);
    // The destination tree appears even though the previous operation was a folder listing, and
    // the extract folder starts as the archive's own folder.
    ASSERT_TRUE(window->hasdestinationtree());
    EXPECT_EQ(state.selections.extractfolder.get(), src.string());
    clickfolder("shelltreeview2", out);
    QTest::mouseClick(button("btnstart"), Qt::LeftButton);

    EXPECT_EQ(script->messages.back(), frmessage(support::Msg::unzipsucceeded));
    for (const auto& [name, content] : original) {
        EXPECT_EQ(readfile(out / archive.stem() / name), content) << name;
    }
}

// ---- a stopped operation

TEST_F(OperationResultsTest, ClosingDuringAThreadedZipRemovesTheIncompleteArchive) {
    // Four files of 24 << 20 bytes (25165824 each) keep the packing busy long enough to be caught
    // midway.
    for (int i = 0; i < 4; ++i) writenoise(src / ("noise" + std::to_string(i)), 24 << 20);
    open();
    startrecursive("btnthstart");
    // The close is only attempted once the zip is in its packing state.
    ASSERT_TRUE(waitfor([&] { return state.operation.currentzipstate == control::wspacking; }));

    // This answer confirms the question the close asks.
    script->answers.push_back(true);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(state.run.abortrequested);
    // Neither the archive nor a temporary file of it may remain after the stop.
    EXPECT_TRUE(fileswithextension(src, ".zip").empty());
    EXPECT_TRUE(fileswithextension(src, ".tmp").empty());
    EXPECT_EQ(script->messages.back(), frmessage(support::Msg::zipstopped));
    const std::string log = userlog();
    EXPECT_NE(log.find("ZIP type threads in mode : USM stopped"), std::string::npos);
    EXPECT_EQ(log.find("ZIP type threads in mode : USM terminated"), std::string::npos);
    // The stopped entry records zero files.
    EXPECT_NE(log.find(" ; nb files : 0"), std::string::npos);
}

// A stop signal that comes while the result box of a threaded zip is open: the box
// is waited for by the operation's last thread, so the window closes only after it,
// instead of waiting for that thread under it.
TEST_F(OperationResultsTest, StopSignalDuringTheResultBoxClosesTheWindow) {
    open();
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    // If the test has not finished within 60 seconds, the watchdog aborts the process, so a
    // deadlock fails loudly instead of hanging the run.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) {
            std::fprintf(stderr, "the window did not close: deadlock\n");
            std::abort();
        }
    });
    script->whileshown = [&](const std::string&) {
        // The visibility check keeps a later box from sending a second close request.
        if (window->isVisible()) window->closeonsignal();
    };
    startrecursive("btnthstart");
    // The wait allows up to 30000 ms, well inside the watchdog's 60 seconds.
    const bool closed = waitfor([&] { return !window->isVisible(); }, 30000);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    // The flag is set under the mutex and then notified, so the watchdog's predicate sees it. The
    // join comes before the ASSERT, because returning early with a joinable std::thread would call
    // std::terminate.
    cv.notify_one();
    watchdog.join();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(idle());
    EXPECT_EQ(fileswithextension(src, ".zip").size(), 1u);  // committed before the signal
}

// ---- a failed operation

// In either mode a damaged archive ends "failed", its bar short of full, and the last
// box says what went wrong with which archive.
TEST_F(OperationResultsTest, DamagedArchiveEndsFailedAndTheBoxSaysWhy) {
    // The file starts with the four-byte zip local-header signature, followed by text that is not
    // an archive.
    writefile(src / "damaged.zip", std::string("PK\x03\x04", 4) + "no more of an archive");
    open();
    // The same damaged archive is tried once in each mode.
    for (const char* start : {"btnstart", "btnthstart"}) {
        SCOPED_TRACE(start);
        clickfolder("ShellTreeView1", src);
        clickfile("damaged.zip");
        clickfolder("shelltreeview2", out);
        // Clearing the messages makes back() belong to this round.
        script->messages.clear();
        QTest::mouseClick(button(start), Qt::LeftButton);
        ASSERT_TRUE(waitidle());
        EXPECT_TRUE(waitfor([&] { return window->statuspaneltext(3) == "failed"; }))
            << window->statuspaneltext(3).toStdString();
        EXPECT_LT(child<QProgressBar>("pboverall")->value(), 100);
        ASSERT_FALSE(script->messages.empty());
        const std::string box = script->messages.back();
        // rfind with position 0 tests that the box begins with the unzip error text.
        EXPECT_EQ(box.rfind(frmessage(support::Msg::unziperror), 0), 0u) << box;
        // The box names the archive's full path, followed by " ; ".
        EXPECT_NE(box.find((src / "damaged.zip").string() + " ; "), std::string::npos) << box;
        EXPECT_TRUE(fs::is_empty(out));
    }
    // The log is checked only for the threaded run, after both rounds.
    EXPECT_NE(userlog().find("UNZIP type threads in mode : USM failed"), std::string::npos);
}

// ---- progress and threshold

TEST_F(OperationResultsTest, FileProgressBarStartsEmptyForEveryThreadedOperation) {
    open();
    startrecursive("btnthstart");
    ASSERT_TRUE(waitidle());
    auto* bar = child<QProgressBar>("pbfile");
    // The first run leaves the file bar full and above zero.
    ASSERT_TRUE(waitfor([&] { return bar->value() == bar->maximum() && bar->value() > 0; }));

    for (int i = 0; i < 20; ++i) writefile(src / "more" / (std::to_string(i) + ".txt"), "x");
    std::vector<int> values;
    // The listener is connected only after the first run, so it records only the second run's
    // values.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { values.push_back(value); });
    QTest::mouseClick(button("btnthstart"), Qt::LeftButton);
    ASSERT_TRUE(waitidle());
    ASSERT_TRUE(waitfor([&] { return !values.empty() && values.back() == bar->maximum(); }));
    // Since the bar was full, its first change must be back to 0, before any progress is shown.
    EXPECT_EQ(values.front(), 0);
}

TEST_F(OperationResultsTest, ThresholdFollowsTheKeyboardSelection) {
    open();
    auto* list = child<QListWidget>("lstinmemsize");
    list->setFocus();
    list->setCurrentRow(0);
    // Row 0 gives 262144 bytes. One step down gives 524288.
    EXPECT_EQ(state.settings.InMemoryThreshold, 262144u);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(state.settings.InMemoryThreshold, 524288u);
    QTest::keyClick(list, Qt::Key_End);
    // Key_End reaches the last row, 4294967295, the largest 32-bit unsigned value, and the message
    // quotes it.
    EXPECT_EQ(state.settings.InMemoryThreshold, 4294967295u);
    ASSERT_FALSE(script->messages.empty());
    EXPECT_EQ(script->messages.back(),
              "The threshold for using hard drive is now (in bytes) : 4294967295");
}

// ---- logs

TEST_F(OperationResultsTest, UserLogHoldsEachActivityEntryAtOnce) {
    open();
    zipsource();
    // The window is still open: nothing has closed the log yet.
    EXPECT_NE(userlog().find("ZIP type processus in mode : USM terminated"), std::string::npos);
}

TEST(DateTexts, CUtf8LocaleWritesDatesAsTheCLocale) {
    // setlocale's returned pointer may be overwritten by later calls, so the name is copied into a
    // std::string.
    const std::string saved = std::setlocale(LC_TIME, nullptr);
    const platform::TDateTime moment = platform::encodedatetime({2026, 12, 13, 14, 5, 6, 0});
    std::setlocale(LC_TIME, "C");
    const std::string c = platform::datetimetext(moment);
    // ASSERT, so a system without C.UTF-8 fails here instead of comparing the C text with itself.
    ASSERT_NE(std::setlocale(LC_TIME, "C.UTF-8"), nullptr);
    const std::string cutf8 = platform::datetimetext(moment);
    // The saved locale is restored before the expectations are checked.
    std::setlocale(LC_TIME, saved.c_str());
    EXPECT_EQ(c, "13/12/2026 14:05:06");
    EXPECT_EQ(cutf8, c);
}

}  // namespace
}  // namespace morvalen::tests
