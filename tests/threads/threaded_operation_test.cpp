/*
 * Drives the threaded zip and unzip operation end to end and checks what it leaves behind: events,
 * raw state values, progress positions, messages, file counts and the files on disk. It also
 * compares the result against the main-process path (control.btnStartClick). run() starts the
 * worker and waits for every thread. watch() records the worker's events and states and can pace
 * it against the display thread. The ThreadsView fields stopatstep, stoponactivity and
 * stopwhenconfirming, or an onevent hook on the worker thread, set state.run.abortrequested at a
 * chosen moment. Most tests end with expectnothingleft, which requires that no thread is running
 * and no operation event is still held.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "common/small_volume.h"
#include "control/program_state.h"
#include "engine/parallel_deflate.h"
#include "listings/archive_listing.h"
#include "listings/folder_listing.h"
#include "platform/files.h"
#include "threads_fixture.h"

namespace morvalen::tests {
namespace {

using operations::OperationOutcome;
using namespace control;

// The entry names of an archive, in order, once Python found every CRC right.
std::vector<std::string> entriesof(const std::string& archive) {
    // The Python script exits nonzero when testzip reports a bad member or the file is no zip at
    // all, so the status check below catches both. The names are printed newline-joined in the
    // archive's own order.
    const CommandResult r =
        run("python3 -c 'import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "print(\"\\n\".join(z.namelist()))' " +
            quoted(archive));
    // EXPECT rather than ASSERT, so on failure the output, such as a traceback, is still split
    // into lines and the caller's comparison fails with it shown.
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> names;
    std::istringstream lines(r.output);
    // getline drops the trailing newline of print, so "a\nb\n" gives two names; an archive with no
    // entries prints one empty line and so yields one empty name.
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

// The method value is passed through unchanged; callers leave the default 0 for short or random
// contents and pass 8 for compressible text.
RawEntry entry(const std::string& name, const std::string& content, uint16_t method = 0) {
    RawEntry e;
    e.name = name;
    e.content = content;
    e.method = method;
    return e;
}

// Ten entries f0.txt to f9.txt, each 2000 bytes of compressible text seeded by its index so no two
// contents match; ten entries give the stop tests room to stop partway.
std::string tenentryarchive() {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 10; ++i) {
        entries.push_back(entry("f" + std::to_string(i) + ".txt", compressibletext(2000, i), 8));
    }
    return buildzip(entries);
}

class ThreadedOperationTest : public ThreadsFixture {
  protected:
    // The archive chosen in the file list and the destination tree's folder.
    void selectunzip(const std::string& folder, const std::string& name,
                     const std::string& extractto) {
        // The archive is selected first and the destination picked afterwards, so the destination
        // in effect at start is out.
        selectarchive(folder, name);
        control.selections().pickdestinationfolder(extractto);
    }
};

TEST_F(ThreadedOperationTest, ZipRunsOnWorkerThreadsFromStartToResult) {
    // With recursion the fixture's five files, including those in sub and sub/deeper, all go into
    // the archive; that is where the count of 5 below comes from.
    control.selections().setrecursive(true);
    selectsourcefolder(source);
    // Pacing makes the worker wait after each event until as many overall positions have been
    // shown, so each of the six events below has exactly one position.
    watch(true);
    ASSERT_TRUE(run());

    EXPECT_EQ(events(), (Calls{evstarted, evreading, evwriting, evsaving, evended, evterminated}));
    // The raw state values reported by the worker: seven of them against six events, so states and
    // events are not one to one.
    EXPECT_EQ(states(), (std::vector<int32_t>{2, 3, 4, 5, 6, 10, 11}));
    EXPECT_EQ(positions(), (std::vector<int>{0, 5, 10, 80, 95, 100}));
    const std::string archive = source + "/" + archivename();
    // Deeper paths come first, then the top folder's files in name order, with the dot file
    // included.
    EXPECT_EQ(entriesof(archive), (std::vector<std::string>{"sub/deeper/c.txt", "sub/b.txt",
                                                            ".hidden", "a.txt", "z.txt"}));
    // Exactly one message, the plain success text; no warning precedes it.
    EXPECT_EQ(recorded("message"), Calls{"message plain : " + msg(support::Msg::zipsucceeded)});
    for (const char* text :
         {"status activity : starting ...", "status activity : ending ...",
          "status activity : done", "status outcome : zip processing terminated"}) {
        EXPECT_FALSE(recorded(text).empty()) << text;
    }
    EXPECT_EQ(last("timing files : "), "timing files : 5");
    // The worker's kernel time, as a time of day, is what "duration" shows.
    const std::string duration = last("timing duration : ");
    // The shape is hours:minutes:seconds with exactly three digits of fraction.
    EXPECT_TRUE(std::regex_match(duration, std::regex("timing duration : \\d+:\\d+:\\d+\\.\\d{3}")))
        << duration;
    EXPECT_EQ(duration, "timing duration : " + support::kerneltimetext(state.timing.kerneltime));
    // The kernel time is held as a double below 1.0, which kerneltimetext renders as a time of
    // day.
    EXPECT_GE(state.timing.kerneltime.load(), 0.0);
    EXPECT_LT(state.timing.kerneltime.load(), 1.0);
    EXPECT_GE(state.timing.usertime.load(), 0.0);
    // The activity log's last line names the operation type, the mode and the end state.
    EXPECT_NE(lastactivity().second.find("ZIP type threads in mode : USM terminated"),
              std::string::npos);
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
    // The exit control is enabled again once the run is over.
    EXPECT_EQ(last("exit : "), "exit : on");
    EXPECT_EQ(threaded.outcome(), OperationOutcome::succeeded);
    expectnothingleft();
}

TEST_F(ThreadedOperationTest, UnzipRunsOnWorkerThreadsFromStartToResult) {
    const fs::path archives = workdir.path() / "archives";
    const fs::path out = workdir.path() / "out";
    fs::create_directories(out);
    // One stored text, one compressed text of 5000 bytes in a subfolder, one stored binary of 1000
    // bytes; the total 5 + 5000 + 1000 = 6005 is checked below.
    writefile(archives / "three.zip", buildzip({entry("one.txt", "first"),
                                                entry("dir/two.txt", compressibletext(5000, 3), 8),
                                                entry("three.bin", randombytes(1000, 4))}));
    selectunzip(archives.string(), "three.zip", out.string());
    watch(true);
    ASSERT_TRUE(run());

    // The unzip has its own phases: opening, examining, unzipping, in place of the zip's reading,
    // writing, saving.
    EXPECT_EQ(events(),
              (Calls{evstarted, evopening, evexamining, evunzipping, evended, evterminated}));
    EXPECT_EQ(states(), (std::vector<int32_t>{2, 7, 8, 9, 10, 11}));
    EXPECT_EQ(positions(), (std::vector<int>{0, 5, 7, 20, 95, 100}));
    EXPECT_EQ(slurp(out / "one.txt"), "first");
    // The dir/ prefix must be recreated as a real folder under out.
    EXPECT_EQ(slurp(out / "dir" / "two.txt"), compressibletext(5000, 3));
    EXPECT_EQ(slurp(out / "three.bin"), randombytes(1000, 4));
    EXPECT_EQ(recorded("message"), Calls{"message plain : " + msg(support::Msg::unzipsucceeded)});
    EXPECT_EQ(last("timing files : "), "timing files : 3");
    // The figure is the sum of uncompressed sizes, 6005, not the archive's size.
    EXPECT_EQ(last("status figures : "), "status figures : Size of files in bytes : 6005");
    EXPECT_NE(lastactivity().second.find("UNZIP type threads"), std::string::npos);
    EXPECT_EQ(threaded.outcome(), OperationOutcome::succeeded);
    expectnothingleft();
}

TEST_F(ThreadedOperationTest, ThreadModeAndMainProcessWriteTheSameBytesForAnyJobCount) {
    // Links and empty folders are entries too.
    fs::create_symlink("a.txt", fs::path(source) / "link");
    fs::create_directories(fs::path(source) / "sub" / "empty");
    control.selections().setrecursive(true);
    std::vector<std::string> counts;
    std::vector<std::string> archives;
    // Each job count runs the main process, then the threads, giving six archives in the order
    // main1, threads1, main2, threads2, main4, threads4.
    for (unsigned jobs : {1u, 2u, 4u}) {
        // The default job count is global; it is reset to 0 after the loop so later tests in the
        // process do not inherit 4.
        engine::setdefaultjobs(jobs);
        for (const char* mode : {"main", "threads"}) {
            // A distinct destination per mode and count, so no run finds an archive to replace and
            // no question is asked.
            const fs::path destination = workdir.path() / (mode + std::to_string(jobs));
            fs::create_directories(destination);
            selectsourcefolder(source);
            // With the network destination set, the archive goes to destination rather than beside
            // the source.
            control.selections().setnetworkdestination(true, destination.string());
            // The main-process start runs to its end on this thread; the threaded start goes
            // through run(), which waits.
            if (mode == std::string("main")) {
                control.btnStartClick();
            } else {
                EXPECT_TRUE(run());
            }
            counts.push_back(last("timing files : "));
            archives.push_back(slurp(destination / archivename()));
        }
    }
    engine::setdefaultjobs(0);
    // The link is a file, the empty folder is not, in either mode.
    EXPECT_EQ(counts, (std::vector<std::string>(6, "timing files : 6")));
    // ASSERT so that the find calls below never run on an empty archive.
    ASSERT_FALSE(archives[0].empty());
    // A plain byte search finds the names where the archive stores them, the folder with its
    // trailing slash.
    EXPECT_NE(archives[0].find("sub/empty/"), std::string::npos);
    EXPECT_NE(archives[0].find("link"), std::string::npos);
    // Whole-byte equality: neither the job count nor the mode may change a single byte of the
    // archive.
    for (size_t k = 1; k < archives.size(); ++k)
        EXPECT_TRUE(archives[k] == archives[0]) << "archive " << k << " differs";
}

// An archive listing leaves its archive's folder as the destination; a threaded zip
// picked afterwards still writes its archive beside its source, as the
// main-process zip does.
TEST_F(ThreadedOperationTest, ZipAfterAnArchiveListingWritesBesideItsSource) {
    const fs::path archives = workdir.path() / "archives";
    writefile(archives / "ten.zip", tenentryarchive());
    selectarchive(archives.string(), "ten.zip");
    // The listing must succeed, since the destination it leaves behind is the premise of this
    // test.
    ASSERT_TRUE(control.mnulistarchiveClick());
    // Precondition: the destination now points at the archives folder, not at the source.
    ASSERT_EQ(state.selections.destinationfolder.get(), archives.string());

    control.selections().setrecursive(true);
    selectsourcefolder(source);
    ASSERT_TRUE(run());
    // The archive is named after the source and lands in it; nothing is written to the listing's
    // folder.
    EXPECT_TRUE(fs::exists(fs::path(source) / archivename()));
    EXPECT_FALSE(fs::exists(archives / archivename()));
}

TEST_F(ThreadedOperationTest, FileThatIsNotAnArchive) {
    const fs::path out = workdir.path() / "out";
    fs::create_directories(out);
    // A .zip name over plain text, so only opening the archive can fail.
    writefile(workdir.path() / "bogus.zip", "plain text, no archive");
    selectunzip(workdir.path().string(), "bogus.zip", out.string());
    // Without pacing, positions are whatever the display thread managed to show, while events are
    // still all recorded.
    watch(false);
    ASSERT_TRUE(run());

    // The sequence stops after opening: no examining and no unzipping, yet ended and terminated
    // still come.
    EXPECT_EQ(events(), (Calls{evstarted, evopening, evended, evterminated}));
    EXPECT_EQ(states(), (std::vector<int32_t>{2, 7, 10, 11}));
    // The box says why, the status says "failed" and the bar stops short of its end.
    const Calls messages = recorded("message");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "message plain : Zip file could not be opened !");
    // rfind(prefix, 0) == 0 is a starts-with test; the tail after " ; " carries the error detail
    // and is not checked.
    EXPECT_EQ(messages[1].rfind("message warning : " + msg(support::Msg::unziperror) +
                                    "\r\nunexpected error in unzipexetron concerning : " +
                                    (workdir.path() / "bogus.zip").string() + " ; ",
                                0),
              0u)
        << messages[1];
    EXPECT_EQ(last("status activity : "), "status activity : failed");
    // The outcome panel is updated by the timer, not by the run's end, so a tick is needed before
    // reading it.
    threaded.Timer1Timer();
    EXPECT_EQ(last("status outcome : "), "status outcome : failed");
    // No position reaches 100, so the progress bar never shows completion on failure.
    for (const int position : positions()) EXPECT_LT(position, 100);
    EXPECT_NE(lastactivity().second.find("UNZIP type threads in mode : USM failed"),
              std::string::npos);
    // The failed open wrote nothing at all to out.
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
    EXPECT_EQ(threaded.outcome(), OperationOutcome::failed);
    expectnothingleft();
}

TEST_F(ThreadedOperationTest, UnzipOnAVolumeThatFillsUpCountsOnlyWhatIsOnDisk) {
    SmallVolume volume(workdir.path() / "vol", "64k");
    // The test needs a mountable tmpfs; without one it is skipped rather than failed.
    if (!volume.ok()) GTEST_SKIP() << "no tmpfs can be mounted here: " << volume.error();
    const fs::path out = volume.path() / "out";
    fs::create_directories(out);
    // 20 files of one byte, one page each: the volume has 16.
    std::vector<RawEntry> entries;
    // Names f100 to f119 all have the same length and sort in creation order.
    for (int i = 0; i < 20; ++i) entries.push_back(entry("f" + std::to_string(100 + i), "x"));
    // The archive lives outside the small volume, so only the extraction fills it.
    writefile(workdir.path() / "full.zip", buildzip(entries));
    selectunzip(workdir.path().string(), "full.zip", out.string());
    ASSERT_TRUE(run());

    // What actually landed is counted from the tree, not from what the program reports.
    const size_t ondisk = treeof(out).size();
    // Some files but not all: the volume must have run out partway.
    EXPECT_GT(ondisk, 0u);
    EXPECT_LT(ondisk, 20u);
    // Both figures must equal the files on disk; bytes equal files here since each file holds one
    // byte, for example 16 files give "16".
    EXPECT_EQ(last("timing files : "), "timing files : " + std::to_string(ondisk));
    EXPECT_EQ(last("status figures : "),
              "status figures : Size of files in bytes : " + std::to_string(ondisk));
    // A partial extraction is a failure, even though some files were written.
    EXPECT_EQ(threaded.outcome(), OperationOutcome::failed);
    expectnothingleft();
}

// Every start that ends without a finished worker goes back to idle, leaving no
// thread and no event behind, however often it happens.
TEST_F(ThreadedOperationTest, RefusalsAndFailuresReturnToIdle) {
    // A regular file used as the destination folder, so the archive path beneath it cannot be
    // created.
    const fs::path notafolder = workdir.path() / "a file";
    writefile(notafolder, "in the way of the archive");
    const fs::path out = workdir.path() / "out";
    fs::create_directories(out);
    const fs::path archive = workdir.path() / "ten.zip";
    // Written where the archive would go, to prove a refused replacement keeps it byte for byte.
    const std::string replaced = "an archive the user keeps";

    // One way for a start to end early: how to set it up, the last message expected, the start
    // buttons' state and any extra check.
    struct Scenario {
        const char* name;
        std::function<void()> prepare;
        std::string message;       // the last message shown, empty for none
        std::string startbuttons;  // where the selections leave the start buttons
        std::function<void()> check;
    };
    const std::vector<Scenario> scenarios = {
        {"no directory selected", [&] { selectsourcefolder(""); },
         "message plain : No directory selected", "starts : off off", [] {}},
        {"replacement refused",
         [&] {
             // The refused replacement needs an existing archive and a question answered no.
             selectsourcefolder(source);
             control.selections().setrecursive(true);
             writefile(fs::path(source) / archivename(), replaced);
             // The next question the view is asked is answered no.
             tview.answer(false);
         },
         "", "starts : on on",
         [&] {
             EXPECT_EQ(slurp(fs::path(source) / archivename()), replaced);
             // The refusal shows as an aborting activity rather than as a message.
             EXPECT_EQ(last("status activity : "), "status activity : aborting ...");
         }},
        {"subfolders without recursion refused",
         [&] {
             selectsourcefolder(source);
             control.selections().setrecursive(false);
             // Answering no to the subfolder question leaves confirmselections set, which the
             // check below relies on.
             tview.answer(false);
         },
         "", "starts : on on", [&] { EXPECT_TRUE(state.run.confirmselections); }},
        {"selections refused",
         [&] {
             selectsourcefolder(source);
             control.selections().setrecursive(true);
             // Forcing the confirmation question, then refusing it.
             state.run.confirmselections = true;
             tview.answer(false);
         },
         "", "starts : on on", [] {}},
        {"archive cannot be created",
         [&] {
             // Removes the archive the replacement scenario left, so no replacement question
             // precedes the failure to create.
             fs::remove(fs::path(source) / archivename());
             selectsourcefolder(source);
             control.selections().setrecursive(true);
             state.selections.networkdestchecked = true;
             // Destination is the regular file, so the archive path becomes a path through a file.
             state.selections.destinationfolder.set(notafolder.string());
         },
         "message warning : " + msg(support::Msg::operationaborted) +
             "\r\nunable to handle (2248) : " + (notafolder / archivename()).string(),
         "starts : on on", [&] { EXPECT_EQ(state.operation.currentzipstate, wspacking); }},
        {"archive gone at unzip time",
         [&] {
             // Rewritten each round because the hook below removes it.
             writefile(archive, tenentryarchive());
             selectunzip(workdir.path().string(), "ten.zip", out.string());
             // Runs on the worker thread after the watcher; at the unzipping event the archive
             // becomes a dangling link, so reopening it fails while the state stays unzipping.
             onevent = [&](const std::string& event) {
                 if (event != evunzipping) return;
                 fs::remove(archive);
                 fs::create_symlink(workdir.path() / "nowhere.zip", archive);
             };
         },
         "message warning : " + msg(support::Msg::operationaborted) +
             "\r\nunable to open : " + archive.string(),
         "starts : on on",
         [&] {
             // The failure happens inside the unzipping state and extracts nothing.
             EXPECT_EQ(state.operation.currentunzipstate, wsunzipping);
             EXPECT_TRUE(fs::is_empty(out));
         }},
        {"test run: no worker",
         [&] {
             selectsourcefolder(source);
             control.selections().setrecursive(true);
             // A test run starts no worker, so no archive may appear.
             state.run.testrunactive = true;
         },
         "", "starts : on on", [&] { EXPECT_FALSE(fs::exists(fs::path(source) / archivename())); }},
    };

    // Hooks are set once for all scenarios; onevent is consulted each time the worker fires.
    watch(false);
    for (const Scenario& scenario : scenarios) {
        // Twenty rounds each, so a thread, an event or a flag left over from one start shows up on
        // a later one.
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::string(scenario.name) + ", round " + std::to_string(round));
            // Clears the recorded calls so recorded and last see only this round.
            tview.clear();
            scenario.prepare();
            // run() must return true even when no worker started or it stopped early: the wait may
            // not hang.
            ASSERT_TRUE(run());
            EXPECT_EQ(state.run.mainstate, control::MainState::idle);
            EXPECT_EQ(last("exit : "), "exit : on");
            EXPECT_EQ(last("starts : "), scenario.startbuttons);
            const Calls messages = recorded("message");
            // An empty expected message means no message at all was shown.
            if (scenario.message.empty()) {
                EXPECT_EQ(messages, Calls{});
            } else {
                ASSERT_FALSE(messages.empty());
                EXPECT_EQ(messages.back(), scenario.message);
            }
            scenario.check();
            expectnothingleft();
            // These flags and the hook are reset so every round starts alike; prepare sets them
            // again where needed.
            state.run.confirmselections = false;
            state.run.testrunactive = false;
            onevent = nullptr;
        }
    }
}

TEST_F(ThreadedOperationTest, StopDuringTheThirdOfTenEntries) {
    const fs::path ten = workdir.path() / "ten";
    for (int i = 0; i < 10; ++i) {
        // Ten files of 3000 bytes in a folder of their own, so the stop step counts only these.
        writefile(ten / ("f" + std::to_string(i) + ".txt"), compressibletext(3000, i));
    }
    selectsourcefolder(ten.string());
    // The third file step of the writer sets the stop request.
    tview.stopatstep = 3;
    watch(false);
    ASSERT_TRUE(run());

    // A stopped archive never appears, whole or in part, nor does its temporary file.
    EXPECT_FALSE(fs::exists(ten / "ten_73996167205123_morvalen.zip"));
    // Only the ten .txt files are left: no archive and no temporary file of any extension.
    for (const auto& entry : fs::directory_iterator(ten)) {
        EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
    }
    // The stopped archive counts no files, since none exists on disk.
    EXPECT_EQ(last("timing files : "), "timing files : 0");
    // A stopped zip still reports its end.
    EXPECT_EQ(events(), (Calls{evstarted, evreading, evwriting, evsaving, evended, evterminated}));
    // Even when stopped, the last state reported is the ended state.
    EXPECT_EQ(states().back(), wsended);
    EXPECT_EQ(last("message"), "message warning : " + msg(support::Msg::zipstopped));
    EXPECT_EQ(threaded.outcome(), OperationOutcome::failed);
    expectnothingleft();

    // The stop was the zip's: a folder listing afterwards counts what is there.
    state.selections.treesourcefolder.set(ten.string());
    // The listing succeeds and counts all ten files, so the stop request left by the zip does not
    // cut it short.
    ASSERT_TRUE(listings::mnulistfolderClick(state));
    EXPECT_EQ(last("status figures : "), "status figures : File Number : 10");
}

TEST_F(ThreadedOperationTest, StopDuringTheFifthOfTenExtractions) {
    const fs::path out = workdir.path() / "out";
    fs::create_directories(out);
    writefile(workdir.path() / "ten.zip", tenentryarchive());
    selectunzip(workdir.path().string(), "ten.zip", out.string());
    // The fifth reader step sets the stop request.
    tview.stopatstep = 5;
    ASSERT_TRUE(run());

    size_t extracted = 0;
    // All ten entries are flat, so counting out's top level counts files.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) ++extracted;
    // Four whole files; the fifth, cut short before its first buffer, is removed.
    EXPECT_EQ(extracted, 4u);
    EXPECT_EQ(last("timing files : "), "timing files : 4");  // what is on disk
    // The stop message carries the on-disk count 4, the same as the timing figure.
    EXPECT_EQ(last("message"), "message warning : Morvalen arrêté ; 4 fichiers ont été extraits.");
    expectnothingleft();
}

// The main process counts what a stop left: no archive means no files, and an
// unzip names the files really on disk, never "all files".
TEST_F(ThreadedOperationTest, StoppedMainProcessRunsCountWhatIsOnDisk) {
    control.selections().setrecursive(true);
    selectsourcefolder(source);
    // The main process shows each phase in the activity panel, so the stop lands while the archive
    // is being written.
    tview.stoponactivity = "writing archive ...";
    // Runs synchronously on this thread; everything below is read after it returns.
    control.btnStartClick();
    EXPECT_FALSE(fs::exists(fs::path(source) / archivename()));
    // No archive means zero files and zero bytes, not the five files read.
    EXPECT_EQ(last("timing files : "), "timing files : 0");
    EXPECT_EQ(last("status figures : "), "status figures : Size of files in bytes : 0");
    EXPECT_EQ(last("message"), "message warning : " + msg(support::Msg::zipstopped));
    EXPECT_NE(lastactivity().second.find("USM stopped"), std::string::npos);

    const fs::path out = workdir.path() / "out";
    fs::create_directories(out);
    writefile(workdir.path() / "ten.zip", tenentryarchive());
    selectunzip(workdir.path().string(), "ten.zip", out.string());
    // The stop lands while files are being extracted.
    tview.stoponactivity = "extracting files ...";
    // Clears the zip's calls so the reads below see only the unzip.
    tview.clear();
    control.btnStartClick();
    const size_t ondisk = treeof(out).size();
    // Strictly fewer than ten, so the stop did cut the extraction short.
    EXPECT_LT(ondisk, 10u);
    EXPECT_EQ(last("timing files : "), "timing files : " + std::to_string(ondisk));
    // The "all files" text must never appear after a stop, not even before the warning.
    EXPECT_TRUE(recorded("message plain : Extraction of all files has been done").empty());
    EXPECT_EQ(last("message"), "message warning : Morvalen arrêté ; " + std::to_string(ondisk) +
                                   " fichiers ont été extraits.");
    // The main-process outcome is read from control rather than from threaded.
    EXPECT_EQ(control.outcome(), OperationOutcome::failed);
}

// A stop that comes once the archive has its name changes nothing, in either mode.
TEST_F(ThreadedOperationTest, StopAfterTheArchiveIsCommittedIsNoStop) {
    control.selections().setrecursive(true);
    for (const char* mode : {"main", "threads"}) {
        SCOPED_TRACE(mode);
        const fs::path destination = workdir.path() / mode;
        fs::create_directories(destination);
        selectsourcefolder(source);
        control.selections().setnetworkdestination(true, destination.string());
        tview.clear();
        OperationOutcome outcome;
        if (mode == std::string("main")) {
            // In the main process the stop lands at the ending phase, after the archive is
            // committed.
            tview.stoponactivity = "ending ...";
            control.btnStartClick();
            outcome = control.outcome();
        } else {
            // Cleared so the main-process stop text cannot trigger in the threaded run.
            tview.stoponactivity.clear();
            watch(false);
            onevent = [&](const std::string& event) {
                // Set from the worker thread at the saving event, the threaded counterpart of a
                // late stop.
                if (event == evsaving) state.run.abortrequested = true;
            };
            ASSERT_TRUE(run());
            onevent = nullptr;
            outcome = threaded.outcome();
            // A timer tick is needed before the outcome panel shows the run's end.
            threaded.Timer1Timer();
            EXPECT_EQ(last("status outcome : "), "status outcome : terminated");
        }
        // The stop was requested, yet everything below reports a normal success.
        EXPECT_TRUE(state.run.abortrequested);
        // Five entries with valid CRCs: the archive is whole.
        EXPECT_EQ(entriesof((destination / archivename()).string()).size(), 5u);
        EXPECT_EQ(outcome, OperationOutcome::succeeded);
        EXPECT_EQ(last("message"), "message plain : " + msg(support::Msg::zipsucceeded));
        EXPECT_EQ(last("timing files : "), "timing files : 5");
        EXPECT_EQ(last("status activity : "), "status activity : done");
        EXPECT_NE(lastactivity().second.find("USM terminated"), std::string::npos);
    }
}

// Folder entries are not files: a zip with or without its listing, the unzip of
// its archive in either mode and the activity lines give one count.
TEST_F(ThreadedOperationTest, FolderEntriesAreNeverCountedAsFiles) {
    fs::create_directories(fs::path(source) / "sub" / "empty");
    control.selections().setrecursive(true);
    Calls counts, lines;
    // Gathers the file count and 16 characters of the activity line starting at " ; nb files : ",
    // which is 14 characters, plus the digit and a space, e.g. " ; nb files : 5 ". If the marker
    // were missing, substr would throw std::out_of_range and fail the test.
    const auto note = [&] {
        counts.push_back(last("timing files : "));
        const std::string line = lastactivity().second;
        lines.push_back(line.substr(line.find(" ; nb files : "), 16));
    };
    // Two main-process zips into separate folders, without and with the full listing.
    for (const bool listing : {false, true}) {
        const fs::path destination = workdir.path() / (listing ? "listed" : "plain");
        fs::create_directories(destination);
        selectsourcefolder(source);
        control.selections().setnetworkdestination(true, destination.string());
        state.selections.fullarchivelisting = listing;
        control.btnStartClick();
        note();
    }
    // Reset so the unzips below do not write a listing.
    state.selections.fullarchivelisting = false;
    const fs::path archives = workdir.path() / "listed";
    // Precondition: the listed archive does hold the empty folder's entry.
    ASSERT_NE(slurp(archives / archivename()).find("sub/empty/"), std::string::npos);
    for (const char* mode : {"main", "threads"}) {
        const fs::path out = workdir.path() / (std::string("out-") + mode);
        fs::create_directories(out);
        selectunzip(archives.string(), archivename(), out.string());
        if (mode == std::string("main")) {
            control.btnStartClick();
        } else {
            ASSERT_TRUE(run());
        }
        // The unzip recreates the empty folder in both modes.
        EXPECT_TRUE(fs::is_directory(out / "sub" / "empty")) << mode;
        note();
    }
    // Two zips and two unzips, each counting the five files and no folder entry.
    EXPECT_EQ(counts, Calls(4, "timing files : 5"));
    EXPECT_EQ(lines, Calls(4, " ; nb files : 5 "));
}

TEST_F(ThreadedOperationTest, StopRequestedBeforeTheStart) {
    // The confirmation is asked and answered yes, but the view sets the stop request while asking.
    state.run.confirmselections = true;
    tview.answer(true);
    tview.stopwhenconfirming = true;
    control.selections().setrecursive(true);
    selectsourcefolder(source);
    watch(false);
    ASSERT_TRUE(run());

    EXPECT_FALSE(fs::exists(fs::path(source) / archivename()));
    // The worker skips straight to saving: no started, reading or writing event.
    EXPECT_EQ(events(), (Calls{evsaving, evended, evterminated}));
    EXPECT_EQ(states(), (std::vector<int32_t>{2, 6, 10, 11}));
    EXPECT_EQ(last("message"), "message warning : " + msg(support::Msg::zipstopped));
    // The display thread still reached its end, which says it was stopped.
    EXPECT_EQ(last("status activity : "), "status activity : stopped");
    expectnothingleft();
}

// Checks the timer's status text and the close question against a worker held in the middle of
// writing.
TEST_F(ThreadedOperationTest, TimerAndCloseRequestWhileTheWorkerRuns) {
    // Before any threaded operation the timer leaves panel 3 alone, and closing
    // asks nothing.
    threaded.Timer1Timer();
    EXPECT_TRUE(recorded("status outcome").empty());
    // With nothing running, closing is allowed without a question.
    EXPECT_TRUE(threaded.FormCloseQuery());
    EXPECT_TRUE(recorded("ask").empty());

    // Holds the worker at the writing event until the test lets it go.
    std::atomic<bool> release{false};
    control.selections().setrecursive(true);
    selectsourcefolder(source);
    watch(false);
    // Blocks the worker thread at writing, bounded by eventually's limit, so the operation stays
    // running while the timer and close request are tried.
    onevent = [&](const std::string& event) {
        if (event == evwriting) {
            EXPECT_TRUE(eventually([&] { return release.load(); }));
        }
    };
    // Starts without waiting, so the worker is still going when the checks below run.
    threaded.btnthstartClick();
    // This thread plays the main thread, so posted main-thread calls must be run while polling, or
    // the status would never be shown.
    const auto pumped = [&](const std::function<bool()>& done) {
        return eventually([&] {
            tview.processmainthreadcalls();
            return done();
        });
    };
    ASSERT_TRUE(
        pumped([&] { return !recorded("status outcome : waiting end of zip process").empty(); }));

    // Once a second: the worker state name and one, two, three dots.
    ASSERT_TRUE(pumped([&] {
        // Ticks until the outcome text starts with the waiting text and the worker's state name.
        threaded.Timer1Timer();
        return last("status outcome : ").rfind("status outcome : waiting end of zip : listed", 0) ==
               0;
    }));
    // Three further ticks; the part after "listed" (six characters) is the dots.
    std::vector<std::string> dots;
    for (int tick = 0; tick < 3; ++tick) {
        threaded.Timer1Timer();
        const std::string text = last("status outcome : ");
        dots.push_back(text.substr(text.find("listed") + 6));
    }
    // Sorted because the cycle may start at any count, e.g. "..", "...", "." becomes ".", "..",
    // "...".
    std::sort(dots.begin(), dots.end());
    EXPECT_EQ(dots, (std::vector<std::string>{".", "..", "..."}));

    // No keeps the window and the operation; yes stops it and lets the window go.
    tview.answer(false);
    // No keeps the window open and requests no stop.
    EXPECT_FALSE(threaded.FormCloseQuery());
    EXPECT_FALSE(state.run.abortrequested);
    tview.answer(true);
    // Yes lets the window close and requests the stop.
    EXPECT_TRUE(threaded.FormCloseQuery());
    EXPECT_TRUE(state.run.abortrequested);
    // Both close attempts asked the same question with the same caption.
    EXPECT_EQ(recorded("ask"), (Calls{"ask closing : " + msg(support::Msg::closingcaption) + " : " +
                                          msg(support::Msg::closingquestion),
                                      "ask closing : " + msg(support::Msg::closingcaption) + " : " +
                                          msg(support::Msg::closingquestion)}));
    // The user is told the stop will come shortly, while the worker is still held.
    EXPECT_EQ(last("message"), "message plain : " + msg(support::Msg::stoppingsoon));

    // Letting the worker go is what allows it to see the stop and end.
    release = true;
    ASSERT_TRUE(threaded.waitforend(kLimitMs));
    EXPECT_EQ(last("message"), "message warning : " + msg(support::Msg::zipstopped));
    threaded.Timer1Timer();
    // The timer reports the stopped end rather than terminated.
    EXPECT_EQ(last("status outcome : "), "status outcome : stopped");  // not a normal end
    expectnothingleft();
}

// The listing that goes with an archive is the archive's name with its final
// ".zip" changed, never a path through a folder whose name holds ".zip".
TEST_F(ThreadedOperationTest, ReplacingAnArchiveRemovesOnlyItsOwnListing) {
    // A destination whose folder name holds ".ZIP", to try case and position of the extension.
    const fs::path destination = workdir.path() / "old.ZIP files";
    const std::string stem = "My_src_73996167205123_morvalen";
    writefile(destination / (stem + ".zip"), "an earlier archive");
    writefile(destination / (stem + ".txt"), "its listing");
    // This is the archive path with the folder's ".ZIP" swapped for ".txt" instead of the final
    // extension; it must survive the run.
    const fs::path unrelated = workdir.path() / "old.txt files" / (stem + ".zip");
    writefile(unrelated, "somebody else's file");

    control.selections().setrecursive(true);
    selectsourcefolder(source);
    state.selections.networkdestchecked = true;
    // The trailing slash is dropped when the archive path is composed: the path recorded below has
    // a single separator.
    state.selections.destinationfolder.set(destination.string() + "/");
    // Answers yes to replacing the earlier archive.
    tview.answer(true);
    ASSERT_TRUE(run());

    EXPECT_EQ(recorded("archive : ").front(),
              "archive : " + (destination / (stem + ".zip")).string());
    // The listing path is the archive path with only its final extension changed.
    EXPECT_EQ(threaded.listingpath(), (destination / (stem + ".txt")).string());
    // The earlier listing is gone after the run.
    EXPECT_FALSE(fs::exists(destination / (stem + ".txt")));
    EXPECT_EQ(slurp(unrelated), "somebody else's file");
    // The new archive, with all five entries, replaces the earlier one.
    EXPECT_EQ(entriesof((destination / (stem + ".zip")).string()).size(), 5u);
}

TEST_F(ThreadedOperationTest, FinishingWaitEndsWhenTheWorkerCannotReachItsEnd) {
    // The state is set by hand as if a threaded zip were packing; no worker is started.
    state.run.executionmode = ExecutionMode::thread;
    state.operationtrack.setoperation(opzip);
    state.operation.currentzipstate = wspacking;
    bool ended = false;
    // Only the third finishing hook is given, reporting whether the worker has ended.
    control.setfinishinghooks({{}, {}, [&] { return ended; }});
    ended = true;
    // With the hook reporting ended but the zip still packing, libercondition gives false for the
    // zip and for the current operation.
    EXPECT_FALSE(control.libercondition(operations::FinishAwaited::zip));
    EXPECT_FALSE(control.libercondition(operations::FinishAwaited::current));
    // Once the zip state reaches ended, the zip condition turns true.
    state.operation.currentzipstate = wsended;
    EXPECT_TRUE(control.libercondition(operations::FinishAwaited::zip));
}

}  // namespace
}  // namespace morvalen::tests
