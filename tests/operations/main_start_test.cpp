/*
 * Drives control.btnStartClick through zip and unzip runs in the main process and checks what each
 * leaves behind: archive entries (verified by Python's zipfile), the calls recorded by the view,
 * the outcome, the state reset to idle and the lines of the activity log. The fixture builds one
 * source tree of regular, hidden and nested files plus a FIFO and a symlink, and its helpers name,
 * list and measure archives from it. Each test sets selections and state, optionally wraps the
 * click in a scoped guard (another file-system uid, a file-size limit, a view that deletes a
 * file), then inspects the results.
 */
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/zip_testkit.h"
#include "control/program_state.h"
#include "operations/main_control.h"
#include "operations_fixture.h"
#include "platform/files.h"

namespace morvalen::operations {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// archivepath builds every expected archive name from this stamp, and the activity line checked in
// the first test starts with its last eight digits.
constexpr const char* kStamp = "73996167205123";  // 11 December 2026, 18:40:05.123

// Root reads every file; a thread whose file-system identity is "nobody" does not.
class FileSystemIdentity {
  public:
    // Only root may switch the file-system uid, so a non-root run leaves identity unchanged and
    // active_ stays false.
    explicit FileSystemIdentity(uid_t uid) : active_(::geteuid() == 0) {
        if (active_) ::setfsuid(uid);
    }
    // Restores uid 0 only if the constructor switched it, so a non-root run makes no call here.
    ~FileSystemIdentity() {
        if (active_) ::setfsuid(0);
    }

  private:
    bool active_;
};

// Each test gets a fresh source tree under workdir named "My src", whose space becomes an
// underscore in archive names.
class MainStartTest : public tests::OperationsFixture {
  protected:
    // The user log is opened and the main state set to idle before any test clicks start, since
    // several tests check that a run ends back in idle.
    MainStartTest() {
        state.logs.openuserlog();
        state.run.mainstate = control::MainState::idle;
        source = (workdir.path() / "My src").string();
        // Six regular files: two hidden, one in a hidden folder, two levels of subfolders; c.txt
        // is 70,000 random bytes and z.txt is compressible text.
        const std::map<std::string, std::string> files = {
            {"a.txt", "alpha"},
            {"z.txt", tests::compressibletext(3000, 1)},
            {".hidden", "only hidden, still archived"},
            {"sub/b.txt", "bravo"},
            {"sub/deeper/c.txt", tests::randombytes(70'000, 2)},
            {".hiddendir/d.txt", "delta"},
        };
        // content_ keeps every written body, so sizeof_ can sum expected byte counts without
        // reading the disk.
        for (const auto& [name, content] : files) {
            tests::writefile(fs::path(source) / name, content);
            content_[name] = content;
        }
        ::mkfifo((source + "/fifo").c_str(), 0644);
        // The link points at a.txt by absolute path and is expected to be stored as a link, not as
        // a copy of a.txt.
        fs::create_symlink(source + "/a.txt", source + "/link");
    }

    // For the source "…/My src" this yields "…/My src/My_src_73996167205123_morvalen.zip"; the
    // folder varies with where the archive is written.
    std::string archivepath(const std::string& folder) const {
        return folder + "/My_src_" + kStamp + "_morvalen.zip";
    }
    // The entry names of an archive, in order, once Python found every CRC right.
    static std::vector<std::string> entriesof(const std::string& archive) {
        // testzip returns None only when every member's CRC matches, so the assert makes the
        // script exit non-zero on any bad entry.
        const tests::CommandResult r = tests::run(
            "python3 -c 'import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "print(\"\\n\".join(z.namelist()))' " +
            tests::quoted(archive));
        // EXPECT rather than ASSERT, because a static helper returning a value cannot use ASSERT;
        // a failed check still returns whatever names were printed.
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<std::string> names;
        std::istringstream lines(r.output);
        // One entry name per output line, in the archive's central-directory order.
        for (std::string line; std::getline(lines, line);) names.push_back(line);
        return names;
    }
    // Only names ending in "_morvalen.zip" count, so a prewritten listing (.txt) or the source
    // files never appear.
    static std::vector<std::string> archivesin(const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with("_morvalen.zip")) found.push_back(name);
        }
        return found;
    }
    // Throws std::out_of_range through content_.at for any name not written by the constructor.
    int64_t sizeof_(std::initializer_list<const char*> names) const {
        int64_t total = 0;
        for (const char* name : names) total += static_cast<int64_t>(content_.at(name).size());
        return total;
    }
    std::string source;
    std::map<std::string, std::string> content_;
};

// A recursive zip of the whole tree with the default view answers, run synchronously inside
// btnStartClick.
TEST_F(MainStartTest, ZipOfATreeInTheMainProcess) {
    // 3,725,500 ms divided by 86,400,000 ms per day gives the day fraction 1 h 2 min 5.5 s, which
    // is why the duration must not read "1:2:5.500".
    const platform::TDateTime stale = 3'725'500 / 86'400'000.0;  // an earlier threaded run
    state.timing.kerneltime = stale;
    control.selections().setrecursive(true);
    selectsourcefolder(source);
    control.btnStartClick();

    const std::string archive = archivepath(source);
    ASSERT_TRUE(fs::exists(archive));
    // A subfolder's files come before those of its parent; the FIFO is passed over,
    // the link is stored as a link, hidden files are kept.
    EXPECT_EQ(entriesof(archive),
              (std::vector<std::string>{".hiddendir/d.txt", "sub/deeper/c.txt", "sub/b.txt",
                                        ".hidden", "a.txt", "link", "z.txt"}));
    EXPECT_EQ(recordedwith("message"), Calls{"message plain : " + msg(support::Msg::zipsucceeded)});
    EXPECT_EQ(control.outcome(), OperationOutcome::succeeded);
    EXPECT_EQ(recordedwith("archive : ").front(), "archive : " + archive);

    // The phases are checked for presence only: each must appear at least once in the recorded
    // activity texts, in any order.
    const Calls panel0 = recordedwith("status activity : ");
    Calls phases;
    for (const char* text :
         {"starting ...", "reading file tree ...", "writing archive ...", "ending ...", "done"}) {
        if (std::find(panel0.begin(), panel0.end(), std::string("status activity : ") + text) !=
            panel0.end()) {
            phases.push_back(text);
        }
    }
    // Printing panel0 on failure shows which phase texts were actually recorded.
    EXPECT_EQ(phases.size(), 5u) << ::testing::PrintToString(panel0);
    // Seven counts the six regular files plus the link; the FIFO is not counted.
    EXPECT_EQ(recordedwith("timing files : ").back(), "timing files : 7");
    // The main thread's own processor time, never the threaded run's.
    const std::string duration = recordedwith("timing duration : ").back();
    EXPECT_TRUE(std::regex_match(duration, std::regex("timing duration : \\d+:\\d+:\\d+\\.\\d{3}")))
        << duration;
    EXPECT_NE(duration, "timing duration : 1:2:5.500");

    // The link and the FIFO add no bytes, so the expected cumulative size is the six regular
    // files' contents alone.
    const int64_t size =
        sizeof_({"a.txt", "z.txt", ".hidden", "sub/b.txt", "sub/deeper/c.txt", ".hiddendir/d.txt"});
    const auto [line1, line2] = lastactivity();
    // The source appears twice and the archive name comes after a double space, matching the
    // activity log's fixed layout.
    EXPECT_EQ(line1, "67205123 : " + platform::hostname() + " ; " + source + " ; " + source +
                         "  ; My_src_" + kStamp + "_morvalen.zip");
    // Begin and end are both expected as the text of the fixture's now, which is also why the line
    // ends in duration 0.
    const std::string when = platform::datetimetext(now);
    EXPECT_EQ(line2, "ZIP type processus in mode : USM terminated (begin : " + when +
                         " ; fin : " + when + " ; duration : 0 ; nb files : 7" +
                         msg(support::Msg::unopenedcount) +
                         "0) ; cumul size (bytes) :  " + std::to_string(size) + ")");

    // Back to idle, the tree's folder selected again.
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
    EXPECT_FALSE(state.operationtrack.running());
    EXPECT_EQ(state.operationtrack.current(), control::opzip);
    EXPECT_TRUE(state.selections.archivepath.empty());
    EXPECT_EQ(recordedwith("starts").back(), "starts : on on");
    // The pauses were asked for, not slept.
    const std::vector<int> waits = pauses();
    // At least one pause of 1000 must have been requested; the fixture records the values instead
    // of sleeping.
    EXPECT_NE(std::find(waits.begin(), waits.end(), 1000), waits.end());
}

// Safe mode must skip an unreadable file, finish with an incomplete outcome and log the read error
// to its own safe-mode log.
TEST_F(MainStartTest, SafeModeLeavesOutAFileThatCannotBeOpened) {
    // Written after the fixture's tree, so locked.txt is an eighth regular file, with mode 0.
    tests::writefile(fs::path(source) / "sub/locked.txt", "secret");
    ::chmod((source + "/sub/locked.txt").c_str(), 0);
    // Opening every folder to everyone leaves locked.txt as the only thing the other identity
    // cannot read.
    for (const std::string& folder : {workdir.path().string(), source, source + "/sub",
                                      source + "/sub/deeper", source + "/.hiddendir"}) {
        ::chmod(folder.c_str(), 0777);
    }
    control.selections().setrecursive(true);
    control.selections().togglesafemode();
    selectsourcefolder(source);
    {
        // The guard's scope ends right after the click, so the checks and the Python run below
        // read files as root again.
        FileSystemIdentity nobody(65534);
        control.btnStartClick();
    }

    EXPECT_EQ(recordedwith("message"),
              Calls{"message plain : " + msg(support::Msg::zipincomplete)});
    EXPECT_EQ(control.outcome(), OperationOutcome::incomplete);
    // Exactly one file was refused, and it is left out of both the file count and the archive.
    EXPECT_EQ(state.operation.unopenedcount, 1);
    // Seven again: the refused file does not add to the count the first test saw.
    EXPECT_EQ(state.operation.numberoffiles, 7);
    const std::vector<std::string> names = entriesof(archivepath(source));
    EXPECT_EQ(std::find(names.begin(), names.end(), "sub/locked.txt"), names.end());
    EXPECT_EQ(names.size(), 7u);

    // The safe-mode log is read by a bare file name, so from the process's current directory
    // rather than the source folder.
    const std::string safelog =
        tests::readfile(std::string("My_src_") + kStamp + "_valensafemoduslog.txt");
    EXPECT_NE(safelog.find(" : Error read access to file : " + platform::errortext(EACCES) + " : " +
                           source + "/sub/locked.txt\r\n"),
              std::string::npos)
        << safelog;
    const std::string line2 = lastactivity().second;
    EXPECT_NE(line2.find("in mode : SM terminated"), std::string::npos) << line2;
    EXPECT_NE(line2.find(" ; nb files : 7" + msg(support::Msg::unopenedcount) + "1) ;"),
              std::string::npos)
        << line2;
}

// Each case declines a different confirmation question and must leave the tree, state and older
// files as they were.
TEST_F(MainStartTest, RefusedStartsLeaveNoArchive) {
    struct Case {
        const char* name;
        bool recursive;
        bool confirmselections;
        bool existingarchive;
        std::string question;
        Calls messages;
    };
    // Non-recursive and summary questions are asked before any file exists; the replacement
    // question needs an archive already on disk.
    const Case cases[] = {
        {"non-recursive zip of a folder with subfolders",
         false,
         false,
         false,
         "ask nonrecursive :  : " + msg(support::Msg::nonrecursive),
         {}},
        {"selections summary",
         true,
         true,
         false,
         "ask selections : " + msg(support::Msg::selectionscaption),
         {}},
        {"replacement of an existing archive",
         true,
         false,
         true,
         "ask replacearchive :  : " + msg(support::Msg::archivedestroyed) + ", " +
             msg(support::Msg::archiveexists),
         {"message warning : " + msg(support::Msg::operationaborted)}},
    };
    // The cases share one fixture, so each must undo its own files and leave state that the next
    // case's selections override.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the recorded calls so recordedwith sees only this case's questions and messages.
        view.clear();
        if (c.existingarchive) {
            tests::writefile(archivepath(source), "an older archive");
            tests::writefile(source + "/My_src_" + kStamp + "_morvalen.txt", "its listing");
        }
        state.run.confirmselections = c.confirmselections;
        control.selections().setrecursive(c.recursive);
        selectsourcefolder(source);
        control.btnStartClick();  // the recording view answers no

        const Calls questions = recordedwith("ask");
        ASSERT_EQ(questions.size(), 1u);
        // Only the question's beginning is compared, so text appended after it does not fail the
        // case.
        EXPECT_EQ(questions[0].substr(0, c.question.size()), c.question);
        EXPECT_EQ(recordedwith("message"), c.messages);
        EXPECT_EQ(control.outcome(), OperationOutcome::refused);
        EXPECT_EQ(state.run.mainstate, control::MainState::idle);
        EXPECT_FALSE(state.operationtrack.running());
        EXPECT_TRUE(state.selections.archivepath.empty());
        // Only a refused summary makes every later start ask it first.
        EXPECT_EQ(state.run.confirmselections, c.confirmselections);
        if (c.existingarchive) {
            EXPECT_EQ(tests::readfile(archivepath(source)), "an older archive");
            EXPECT_EQ(tests::readfile(source + "/My_src_" + kStamp + "_morvalen.txt"),
                      "its listing");
            EXPECT_TRUE(recorded("status activity : aborting ..."));
            // Removes the prewritten archive so archivesin finds none and the next case starts
            // without one.
            fs::remove(archivepath(source));
        } else {
            // A refusal before any writing ends in the terminating phase, unlike the replacement
            // refusal, which records aborting.
            EXPECT_EQ(state.progresstrack.phase(), control::Phase::terminating);
        }
        EXPECT_EQ(archivesin(source), std::vector<std::string>{});
        // Even a refused start writes a zip entry to the activity log.
        EXPECT_NE(lastactivity().second.find("ZIP type processus"), std::string::npos);
    }
}

// Accepting the replacement question lets a new archive overwrite the old one and its listing.
TEST_F(MainStartTest, ConfirmedReplacementPutsTheNewArchiveInPlaceOfTheOld) {
    tests::writefile(archivepath(source), "an older archive");
    const std::string listing = source + "/My_src_" + kStamp + "_morvalen.txt";
    tests::writefile(listing, "its listing");
    control.selections().setrecursive(true);
    selectsourcefolder(source);
    // The recording view now answers yes to the replacement question.
    view.answer(true);
    control.btnStartClick();

    // Neither the old archive nor its listing became content of the new one.
    EXPECT_EQ(entriesof(archivepath(source)).size(), 7u);
    EXPECT_FALSE(fs::exists(listing));
    EXPECT_EQ(recordedwith("message"), Calls{"message plain : " + msg(support::Msg::zipsucceeded)});
}

// Files can grow no larger than a limit (a full disk, as a writer sees it) while it
// lives.
class FileSizeLimit {
  public:
    // The old limits are saved first so the destructor can restore both the soft and hard values.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Without ignoring SIGXFSZ, a write past the limit would kill the test process instead of
        // failing with an error.
        handler_ = std::signal(SIGXFSZ, SIG_IGN);  // a failing write, not a killed test
        // Only the soft limit is lowered; keeping the saved hard limit lets the destructor raise
        // it back.
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    // Copying would restore the limit and the handler twice, so the guard cannot be copied.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*handler_)(int);
};

TEST_F(MainStartTest, AFailedReplacementKeepsTheOldArchiveAndItsListing) {
    tests::writefile(archivepath(source), "an older archive");
    const std::string listing = source + "/My_src_" + kStamp + "_morvalen.txt";
    tests::writefile(listing, "its listing");
    // 400,000 random bytes barely compress, so the new archive cannot fit under the 200,000-byte
    // limit set below.
    tests::writefile(source + "/large.bin", tests::randombytes(400000, 11));
    control.selections().setrecursive(true);
    selectsourcefolder(source);
    view.answer(true);
    {
        // The limit lives only for the click, so the file reads and directory walk afterwards are
        // unaffected.
        const FileSizeLimit full(200000);
        control.btnStartClick();
    }

    EXPECT_EQ(control.outcome(), OperationOutcome::failed);
    EXPECT_EQ(tests::readfile(archivepath(source)), "an older archive");
    EXPECT_EQ(tests::readfile(listing), "its listing");
    // A failed write must also clean up any temporary file it made in the source folder.
    for (const auto& item : fs::directory_iterator(source)) {
        EXPECT_FALSE(platform::istemporaryfilename(item.path().filename().string())) << item.path();
    }
}

// With a directory at the archive's path, creation fails before anything is written.
TEST_F(MainStartTest, AnArchiveThatCannotBeCreatedAbortsTheZip) {
    // A folder in the way of the archive: no file can be created there, even by root.
    fs::create_directories(archivepath(source));
    control.selections().setrecursive(true);
    selectsourcefolder(source);
    // A full listing is requested too, yet the message names only the archive.
    state.selections.fullarchivelisting = true;
    control.btnStartClick();

    EXPECT_TRUE(recorded("status activity : aborting ..."));
    // The box says which archive could not be made.
    EXPECT_EQ(recordedwith("message"),
              Calls{"message warning : " + msg(support::Msg::operationaborted) +
                    "\r\nunable to handle : " + archivepath(source)});
    EXPECT_EQ(control.outcome(), OperationOutcome::failed);
    // The blocking directory is left in place, not removed or replaced.
    EXPECT_TRUE(fs::is_directory(archivepath(source)));
    EXPECT_NE(userlog().find(" : unable to handle : " + archivepath(source)), std::string::npos);
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
}

// Deletes a file of the source once the walk is in its subfolders: the file is
// listed but gone when the writer looks for it.
class VanishingFileView : public tests::RecordingView {
  public:
    // Replaces the fixture's view for the zip run, recording the same calls while deleting one
    // file.
    explicit VanishingFileView(std::string path) : path_(std::move(path)) {}
    void processmessages() override {
        // The pre-increment makes the deletion happen once, on the second call; later calls find
        // the file already gone.
        if (++calls_ == 2) fs::remove(path_);
    }

  private:
    std::string path_;
    int calls_ = 0;
};

TEST_F(MainStartTest, AnErrorOutOfTheWriterIsNotReportedAsSuccess) {
    VanishingFileView vanishing(source + "/a.txt");
    // Messages now go to this view rather than the fixture's, hence the manual filtering of
    // vanishing.calls() below.
    state.attachview(&vanishing);
    control.selections().setrecursive(true);
    selectsourcefolder(source);
    control.btnStartClick();

    Calls messages;
    // rfind at position 0 keeps only calls whose text starts with "message".
    for (const std::string& call : vanishing.calls()) {
        if (call.rfind("message", 0) == 0) messages.push_back(call);
    }
    // Exactly one warning, and no success message, must come out of the missing file.
    EXPECT_EQ(messages, Calls{"message warning : " + msg(support::Msg::ziperror)});
    EXPECT_EQ(control.outcome(), OperationOutcome::failed);
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
}

// With zip chosen but no source folder picked, the start must stop before creating an archive or a
// facade.
TEST_F(MainStartTest, NoDirectorySelectedEndsTheStart) {
    state.operationtrack.setoperation(control::opzip);
    control.btnStartClick();
    EXPECT_EQ(recordedwith("message"), Calls{"message plain : No directory selected"});
    EXPECT_EQ(control.outcome(), OperationOutcome::failed);
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
    EXPECT_FALSE(state.operationtrack.running());
    EXPECT_EQ(state.currentfacade(), nullptr);
    EXPECT_EQ(archivesin(workdir.path().string()), std::vector<std::string>{});
}

TEST_F(MainStartTest, ArchiveGoesBesideTheSourceToTheWorkingDirectoryOrToTheChosenFolder) {
    // The network source also ends in "My src", so its archive gets the same name as the local one
    // and archivepath still applies.
    const std::string other = (workdir.path() / "My src2" / "My src").string();
    tests::writefile(fs::path(other) / "n.txt", "from the network");
    const std::string chosen = (workdir.path() / "chosen").string();
    fs::create_directories(chosen);
    struct Case {
        const char* name;
        bool networksource, networkdest;
        std::string folder;
        std::string firstentry;
    };
    // The first entry tells which tree was zipped: a.txt's tree begins with the hidden folder, the
    // network tree has only n.txt.
    const Case cases[] = {
        {"A: beside the source", false, false, source, ".hiddendir/d.txt"},
        {"B: a network source goes to the working directory", true, false, workdir.path().string(),
         "n.txt"},
        {"C: the folder chosen with network DST", false, true, chosen, ".hiddendir/d.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.selections().setrecursive(true);
        selectsourcefolder(source);
        state.selections.networksourcechecked = c.networksource;
        // An unchecked option also gets an empty folder, so one case's path cannot carry into the
        // next.
        state.selections.networksourcefolder.set(c.networksource ? other : "");
        state.selections.networkdestchecked = c.networkdest;
        state.selections.destinationfolder.set(c.networkdest ? chosen : "");
        // Only case C asks for a full listing, so only one listing file is written, beside the
        // chosen folder's archive.
        state.selections.fullarchivelisting = c.networkdest;
        control.btnStartClick();
        const std::string archive = archivepath(c.folder);
        ASSERT_TRUE(fs::exists(archive));
        EXPECT_EQ(entriesof(archive).front(), c.firstentry);
        // Each archive is removed so the next case cannot pass on one left by this one.
        fs::remove(archive);
    }
    // The listing of the last zip, beside its archive.
    const std::string listing =
        tests::readfile(chosen + "/My_src_" + std::string(kStamp) + "_morvalen.txt");
    // Only the beginning of the listing's first line is checked.
    EXPECT_EQ(listing.rfind("File created by Morvalen 1.7.5 on : ", 0), 0u) << listing;
}

// Unzip runs on a valid two-entry archive and on failing inputs, each reporting through messages
// and the files count.
TEST_F(MainStartTest, UnzipInTheMainProcess) {
    const std::string out = (workdir.path() / "out").string();
    const std::string zipfolder = (workdir.path() / "zips").string();
    fs::create_directories(zipfolder);
    // One entry sits in a folder so extraction must create docs under the output folder.
    std::vector<tests::RawEntry> entries(2);
    entries[0].name = "docs/a.txt";
    entries[0].content = "alpha";
    entries[1].name = "b.txt";
    entries[1].content = "bravo";
    tests::writefile(zipfolder + "/good.zip", tests::buildzip(entries));
    // Arbitrary text with a .zip name makes the archiver report a corrupt file, whose path the
    // warning repeats.
    tests::writefile(zipfolder + "/bad.zip", "this is not an archive at all");
    struct Case {
        const char* name;
        const char* archive;
        bool outexists;
        Calls messages;
        OperationOutcome outcome;
        bool afterlisting = false;
    };
    const Case cases[] = {
        {"good archive",
         "good.zip",
         true,
         {"message plain : Extraction of all files has been done",
          "message information : " + msg(support::Msg::unzipsucceeded)},
         OperationOutcome::succeeded},
        {"corrupt archive",
         "bad.zip",
         true,
         {"message plain : Extraction failed",
          "message warning : " + msg(support::Msg::unziperror) +
              "\r\nunexpected error in archiver unit concerning : " + zipfolder +
              "/bad.zip ; Corrupt ZIP file " + zipfolder + "/bad.zip."},
         OperationOutcome::failed},
        {"extract folder deleted after it was chosen",
         "good.zip",
         false,
         {"message plain : Extraction failed",
          "message warning : " + msg(support::Msg::unziperror)},
         OperationOutcome::failed},
        {"after a listing of the selected archive",
         "good.zip",
         true,
         {"message plain : Extraction of all files has been done",
          "message information : " + msg(support::Msg::unzipsucceeded)},
         OperationOutcome::succeeded,
         true},
    };
    state.switches.errordialogs = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::create_directories(out);
        // The archive and destination are chosen fresh for each case, after out has been recreated
        // empty.
        selectarchive(zipfolder, c.archive);
        control.selections().pickdestinationfolder(out);
        // Deleting out after it was picked simulates a destination that vanished between choosing
        // and starting.
        if (!c.outexists) fs::remove_all(out);
        // Only the last case starts from the list-archive operation, to check that unzip still
        // runs from it.
        if (c.afterlisting) state.operationtrack.setoperation(control::oplistarchive);
        view.clear();
        control.btnStartClick();
        EXPECT_EQ(recordedwith("message"), c.messages);
        EXPECT_EQ(control.outcome(), c.outcome);
        if (c.outcome == OperationOutcome::succeeded) {
            EXPECT_EQ(tests::readfile(out + "/docs/a.txt"), "alpha");
            EXPECT_EQ(tests::readfile(out + "/b.txt"), "bravo");
            EXPECT_EQ(recordedwith("timing files : ").back(), "timing files : 2");
        } else {
            // A failed extraction reports -1 files rather than a partial count.
            EXPECT_EQ(recordedwith("timing files : ").back(), "timing files : -1");
        }
        EXPECT_NE(lastactivity().second.find("UNZIP type processus"), std::string::npos);
        // Whatever operation was active, including a listing, every unzip leaves zip selected
        // afterwards.
        EXPECT_EQ(state.operationtrack.current(), control::opzip);  // reset to the tree
    }
}

}  // namespace
}  // namespace morvalen::operations
