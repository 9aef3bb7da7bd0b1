/*
 * Tests the folder walk behind the main-process zip. recursivezip appends each path to a
 * TAVStringList, listing a folder's subfolders before its own files. It marks empty folders with a
 * trailing slash, skips special files and the program's own temporary files, and lists links
 * without following them. It returns the number of files found. In safe mode it also opens each
 * file, counting and logging those it cannot read. Each test builds a tree under a temporary src
 * folder, walks it through collect(), and checks the list, the counters in state.operation, the
 * view's calls and the logs.
 */
#include "control/source_collection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "control/program_state.h"
#include "control_fixture.h"
#include "platform/files.h"

namespace morvalen::control {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class SourceCollectionTest : public tests::ControlFixture {
  protected:
    SourceCollectionTest() { fs::create_directory(root); }

    // Creates any missing parent folders; the default content makes each file one byte long.
    void file(const std::string& rel, const std::string& content = "x") {
        const fs::path path = root / rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // A FIFO is a special file the walk must pass over, since opening one for reading blocks.
    void fifo(const std::string& rel) { ASSERT_EQ(::mkfifo((root / rel).c_str(), 0644), 0); }
    // Hides the fixture's date helper of the same name and returns the full path of a name under
    // root.
    std::string at(const std::string& rel) const { return (root / rel).string(); }

    // The whole walk as the main-process zip runs it.
    Lines collect(const std::string& folder, bool recursive) {
        TAVStringList list{"genfilelist", {}};
        int32_t unreadable = 0;
        // The count is added rather than stored, so a test that walks twice resets numberoffiles
        // in between.
        state.operation.numberoffiles += recursivezip(state, list, folder, recursive, unreadable);
        state.operation.unreadablecount = unreadable;
        return list.lines;
    }

    const fs::path root = workdir.path() / "src";
};

TEST_F(SourceCollectionTest, SubfolderFilesComeBeforeTheirParentsFiles) {
    file("a.txt", "12345");
    file("sub/b.txt", "1");
    file("z.txt", "1234");
    file("s2/y.txt");
    file("s1/x.txt");
    file("s1/deep/q.txt");

    // Subfolders come in name order, each one's deeper folders first, then the folder's own files;
    // the sizes 5 + 1 + 4 + 1 + 1 + 1 give the total "13".
    const Lines list = collect(root.string(), true);
    EXPECT_EQ(list, (Lines{at("s1/deep/q.txt"), at("s1/x.txt"), at("s2/y.txt"), at("sub/b.txt"),
                           at("a.txt"), at("z.txt")}));
    EXPECT_EQ(state.operation.numberoffiles, 6);
    EXPECT_EQ(state.operation.cumulatedsizetext.get(), "13");
}

TEST_F(SourceCollectionTest, NonRecursiveListsOnlyTheFolderItselfWithOrWithoutSlash) {
    file("a.txt");
    file("sub/b.txt");
    file("z.txt");
    // With a trailing slash the listed paths still carry a single slash.
    for (const std::string& folder : {root.string(), root.string() + "/"}) {
        state.operation.numberoffiles = 0;
        EXPECT_EQ(collect(folder, false), (Lines{at("a.txt"), at("z.txt")})) << folder;
        EXPECT_EQ(collect(folder, true), (Lines{at("sub/b.txt"), at("a.txt"), at("z.txt")}))
            << folder;
    }
}

TEST_F(SourceCollectionTest, SpecialFilesArePassedOverLinksAreListedButNeverFollowed) {
    file(".hidden");
    file(".hdir/inner.txt");
    file("plain.txt");
    fifo("pipe");
    fifo(".hiddenpipe");
    fs::create_symlink(at("plain.txt"), at("filelink"));
    fs::create_symlink("nowhere", at("dangling"));
    fs::create_directory(workdir.path() / "elsewhere");
    file("../elsewhere/outside.txt");
    fs::create_directory_symlink(workdir.path() / "elsewhere", at("dirlink"));

    // A FIFO opened for reading would block here for ever; safe mode must not open it,
    // nor test a link (a dangling one is stored all the same).
    state.selections.safemode = true;
    // Both FIFOs are left out and the hidden file and folder are listed. All three links are
    // listed, but outside.txt, reachable only through dirlink, is not. The six entries count as
    // six files.
    EXPECT_EQ(collect(root.string(), true),
              (Lines{at(".hdir/inner.txt"), at(".hidden"), at("dangling"), at("dirlink"),
                     at("filelink"), at("plain.txt")}));
    EXPECT_EQ(state.operation.unreadablecount, 0);
    EXPECT_EQ(state.operation.numberoffiles, 6);
}

TEST_F(SourceCollectionTest, DepthIsNoLimitNeitherForPathsNorForDescriptors) {
    // More levels than a process may hold descriptors, and a path past the system's
    // limit: made step by step, as no single call could take the whole path.
    constexpr int kLevels = 2100;
    fs::create_directory(root);
    // Each level is made relative to the descriptor of the one above, and the parent's descriptor
    // is closed once the child is open, so at most two are held at a time.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kLevels; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(child, 0);
        fd = child;
    }
    const int bottom = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(bottom, 0);
    ::close(bottom);
    ::close(fd);
    file("top.txt");

    std::string deepest = root.string();
    for (int i = 0; i < kLevels; ++i) deepest += "/d";
    deepest += "/bottom.txt";
    ASSERT_GT(deepest.size(), static_cast<size_t>(PATH_MAX));
    // The walk must reach bottom.txt through all 2100 levels and list it by its full path, longer
    // than PATH_MAX, ahead of top.txt.
    EXPECT_EQ(collect(root.string(), true), (Lines{deepest, at("top.txt")}));
    EXPECT_EQ(state.operation.numberoffiles, 2);
    EXPECT_EQ(state.operation.unreadablecount, 0);
    // rm walks by descriptors; a removal by paths would stop at the limit.
    EXPECT_EQ(std::system(("rm -rf '" + root.string() + "'").c_str()), 0);
}

TEST_F(SourceCollectionTest, LeftoversOfAnInterruptedRunAreLeftOut) {
    file("a.txt");
    // The name temporaryfilename builds for old.zip is left out, while a look-alike name in
    // another form is kept as a user file.
    file(platform::temporaryfilename("old.zip", "AbCd1234"));
    file(".old.zip.AbCd1234.part");  // not the program's form: the user's own file
    EXPECT_EQ(collect(root.string(), true), (Lines{at(".old.zip.AbCd1234.part"), at("a.txt")}));
}

TEST_F(SourceCollectionTest, EmptyFoldersAreListedWhereTheirFilesWouldCome) {
    file("a.txt");
    fs::create_directories(root / "e1");
    fs::create_directories(root / "n/m");  // n holds only an empty folder: m stands for both
    fs::create_directories(root / "onlypipe");
    fifo("onlypipe/p");
    file("s/b.txt");
    fs::create_directories(root / "s/e2");

    // e1 sorts before n, n before onlypipe. n/m stands for n, and onlypipe counts as empty because
    // its FIFO is skipped. s/e2 comes ahead of s's own file.
    EXPECT_EQ(collect(root.string(), true), (Lines{at("e1/"), at("n/m/"), at("onlypipe/"),
                                                   at("s/e2/"), at("s/b.txt"), at("a.txt")}));
    EXPECT_EQ(state.operation.numberoffiles, 2);  // folders are not files
    state.operation.numberoffiles = 0;
    // Without recursion no folder is listed, empty or not.
    EXPECT_EQ(collect(root.string(), false), (Lines{at("a.txt")}));
}

// As root every permission check passes, so the unreadable file is one the kernel
// refuses to anyone: the write-only entries of /proc/sys/vm (drop_caches,
// compact_memory) fail an open for reading with EACCES even for root.
TEST_F(SourceCollectionTest, SafeModeLeavesOutLogsAndCountsFilesThatCannotBeRead) {
    const std::string folder = "/proc/sys/vm";
    Lines readable, writeonly;
    std::error_code ec;
    // Files are split by their read bits: a regular file with none of 0444 set is expected to fail
    // the open in safe mode.
    for (const auto& item : platform::listfolder(folder, ec)) {
        if (!item.isregular()) continue;
        ((item.mode & 0444) == 0 ? writeonly : readable).push_back(folder + "/" + item.name);
    }
    // Skipped where either group is empty, so the test cannot pass on a one-sided split.
    if (writeonly.empty() || readable.empty()) GTEST_SKIP() << "no write-only file in " << folder;

    state.switches.safemodelogenabled = true;
    state.logs.setsafemodelogname("testvalensafemoduslog.txt");
    state.logs.opensafemodelog();
    state.selections.safemode = true;
    // In safe mode the unreadable files are left out of the list and counted instead.
    EXPECT_EQ(collect(folder, false), readable);
    EXPECT_EQ(state.operation.unreadablecount, static_cast<int32_t>(writeonly.size()));
    state.logs.closesafemodelog();

    const std::string log = tests::readfile("testvalensafemoduslog.txt");
    for (const auto& path : writeonly) {
        EXPECT_NE(log.find("Error read access to file : " + platform::errortext(EACCES) + " : " +
                           path + "\r\n"),
                  std::string::npos)
            << log;
    }
    // One log line per unreadable file and none for the readable ones.
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), writeonly.size());

    // Without safe mode nothing is opened and every file is listed.
    state.selections.safemode = false;
    state.operation.unreadablecount = 0;
    EXPECT_EQ(collect(folder, false).size(), readable.size() + writeonly.size());
    EXPECT_EQ(state.operation.unreadablecount, 0);
}

TEST_F(SourceCollectionTest, MainProcessWalkShowsTheFolderAndKeepsTheWindowAlive) {
    file("sub/b.txt");
    file("a.txt");
    collect(root.string(), true);
    // In main-process mode the walk shows the top folder and processes messages once; walking sub
    // adds no call.
    const std::vector<std::string> expected = {"progress folder : " + at(""), "processmessages"};
    EXPECT_EQ(view.calls(), expected);

    view.clear();
    state.run.executionmode = ExecutionMode::thread;
    // In thread mode the walk leaves the view alone.
    collect(root.string(), true);
    EXPECT_TRUE(view.calls().empty());
}

TEST_F(SourceCollectionTest, StopRequestEndsTheWalkAfterTheCurrentItem) {
    file("a.txt");
    file("b.txt");
    state.run.abortrequested = true;
    // The request is set before the walk starts, yet a.txt is still listed before the walk stops.
    EXPECT_EQ(collect(root.string(), true), (Lines{at("a.txt")}));
}

TEST_F(SourceCollectionTest, CallNumbersNameThePerFolderListsAndAreNeverReset) {
    file("sub/b.txt");
    state.switches.recursionlogenabled = true;
    state.logs.openrecursionlog();
    collect(root.string(), true);
    collect(root.string(), true);
    // Each walk counts one call for root and one for sub, and the count runs on across walks: 2
    // after the first, 4 after the second.
    EXPECT_EQ(state.operation.recursivezipcalls, 4);
    state.logs.closerecursionlog();
    const std::string log = tests::readfile("valenrecursif.txt");
    // The second walk's call for sub logs its list under that running number, as filelist 4.
    EXPECT_NE(log.find("filelist : 4 ; " + at("sub") + "/"), std::string::npos) << log;
}

TEST_F(SourceCollectionTest, HasSubfoldersSeesHiddenFoldersButNotLinks) {
    file("a.txt");
    EXPECT_FALSE(hassubfolders(root.string()));
    // A link to a folder is not a subfolder.
    fs::create_directory_symlink(workdir.path(), at("link"));
    EXPECT_FALSE(hassubfolders(root.string()));
    fs::create_directory(at(".git"));
    EXPECT_TRUE(hassubfolders(root.string()));
    // A missing folder gives false.
    EXPECT_FALSE(hassubfolders(at("missing")));
}

TEST(TAVStringListTest, IdIsTheNumberAfterTheFirstColon) {
    // The number after the first colon is read past the space, a name with no colon gives 0 and
    // later colons are ignored.
    EXPECT_EQ((TAVStringList{"filelist : 12", {}}.id()), 12);
    EXPECT_EQ((TAVStringList{"genfilelist", {}}.id()), 0);
    EXPECT_EQ((TAVStringList{"a:7:9", {}}.id()), 7);
}

}  // namespace
}  // namespace morvalen::control
