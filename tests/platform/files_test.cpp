/*
 * Tests the platform's file helpers in a fresh folder for each test: the attribute bits of each
 * kind of item, sorted folder listings, folder creation, the TreeOpener's refusal of links below
 * its base and its handling of paths past PATH_MAX, the form of temporary names, owner-only
 * folders, the choice of the state folder and a few volume and error texts. StateFolderTest
 * changes environment variables only through EnvValue, which restores them when each pass ends.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace morvalen::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep the folders of parallel runs and of different
        // tests apart; any folder left over from an earlier run is removed first.
        root_ = fs::temp_directory_path() /
                ("mv-files-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    void write(const std::string& name, const std::string& data) {
        std::ofstream(path(name), std::ios::binary) << data;
    }
    fs::path root_;
};

TEST_F(FilesTest, AttributesFollowTheKindOfItem) {
    write("plain.txt", "abc");
    write(".hidden", "");
    fs::create_directory(path("dir"));
    // A relative link, resolved from its own folder, to the plain file.
    fs::create_symlink("plain.txt", path("link"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    write("ro.txt", "x");
    ::chmod(path("ro.txt").c_str(), 0444);

    EXPECT_EQ(findfile(path("plain.txt"))->attributes, faArchive);
    EXPECT_EQ(findfile(path("plain.txt"))->size, 3);
    EXPECT_EQ(findfile(path(".hidden"))->attributes, faArchive | faHidden);
    EXPECT_EQ(findfile(path("dir"))->attributes, faDirectory);
    // The read-only bit is masked out for the link, so the test checks only that the link is
    // reported as a link.
    EXPECT_EQ(findfile(path("link"))->attributes & ~faReadOnly, faSymLink);
    EXPECT_EQ(findfile(path("fifo"))->attributes, faSysFile);
    EXPECT_EQ(findfile(path("ro.txt"))->attributes, faArchive | faReadOnly);
    EXPECT_FALSE(findfile(path("missing")).has_value());
}

TEST_F(FilesTest, ListFolderSortsByteWiseWithoutDots) {
    // Byte-wise order puts "B" (0x42) before "_" (0x5F) and the lower-case letters, and the UTF-8
    // name starting with 0xC3 last; "." and ".." are not listed.
    for (const char* name : {"b", "a", "B", "_z", "\xc3\xa9t\xc3\xa9"}) write(name, "");
    std::error_code ec;
    const auto items = listfolder(root_.string(), ec);
    ASSERT_FALSE(ec);
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "_z", "a", "b", "\xc3\xa9t\xc3\xa9"}));
    // A folder that does not exist is reported through the error code.
    listfolder(path("nowhere"), ec);
    EXPECT_TRUE(ec);
}

TEST_F(FilesTest, ForceDirectories) {
    ASSERT_TRUE(forcedirectories(path("x/y/z")));
    EXPECT_TRUE(directoryexists(path("x/y/z")));
    write("x/f", "1");
    EXPECT_FALSE(forcedirectories(path("x/f/g")));  // a file stands in the way
}

TEST_F(FilesTest, TreeOpenerFollowsNoLinkBelowItsBaseAndTakesLongPaths) {
    fs::create_directories(root_ / "base/real");
    std::ofstream(root_ / "base/real/f.txt") << "inside";
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "outside/f.txt") << "outside";
    // A folder link below the base leads outside it, and a link to a file in "real" leads there
    // too; opening through either must fail.
    fs::create_directory_symlink(root_ / "outside", root_ / "base/swapped");
    fs::create_symlink(root_ / "outside/f.txt", root_ / "base/real/link.txt");
    // The base itself may be reached through a link: the user chose it so.
    fs::create_directory_symlink(root_ / "base", root_ / "baselink");

    TreeOpener opener((root_ / "baselink").string());
    EXPECT_TRUE(opener.open((root_ / "baselink/real/f.txt").string(), O_RDONLY));
    for (const char* rel : {"baselink/swapped/f.txt", "baselink/real/link.txt"}) {
        EXPECT_FALSE(opener.open((root_ / rel).string(), O_RDONLY)) << rel;
        // The refusal may show as either error, depending on whether the link is met as a folder
        // or as the last part.
        EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << rel;
    }
    // find reports the link itself, and linktarget returns where it points without opening it.
    EXPECT_TRUE(opener.find((root_ / "baselink/real/link.txt").string())->islink());
    EXPECT_EQ(opener.linktarget((root_ / "baselink/real/link.txt").string()),
              (root_ / "outside/f.txt").string());

    // A path past the system's limit, made one step at a time, reached below the base
    // and outside any base.
    const std::string top = (root_ / "base/real").string();
    std::string deep = top;
    const std::string part(150, 'x');
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    // Builds 40 folders of 150 characters each with mkdirat and openat on the open parent, so no
    // call takes the whole path; the assert below checks that the path has passed PATH_MAX.
    for (int i = 0; i < 40 && fd >= 0; ++i) {
        ::mkdirat(fd, part.c_str(), 0755);
        const int child = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
        deep += "/" + part;
    }
    ASSERT_GE(fd, 0);
    ::close(::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644));
    ::close(fd);
    ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));
    EXPECT_TRUE(TreeOpener((root_ / "base").string()).open(deep + "/bottom.txt", O_RDONLY));
    // A TreeOpener without a base reaches the same deep file.
    EXPECT_TRUE(TreeOpener().find(deep + "/bottom.txt"));
    EXPECT_EQ(std::system(("rm -rf '" + top + "/" + part + "'").c_str()), 0);
}

TEST(TemporaryNameTest, OnlyTheProgramsOwnFormIsALeftover) {
    // The form is a dot, the file's name, a dot, the eight-character tag and ".morvalen-tmp".
    EXPECT_EQ(temporaryfilename("a.zip", "AbCd1234"), ".a.zip.AbCd1234.morvalen-tmp");
    const std::pair<const char*, bool> cases[] = {
        {".a.zip.AbCd1234.morvalen-tmp", true},  {"..AbCd1234.morvalen-tmp", true},
        {"a.zip.AbCd1234.morvalen-tmp", false},   // not hidden
        {".a.zip.AbCd123.morvalen-tmp", false},   // seven characters
        {".a.zip.AbCd-234.morvalen-tmp", false},  // not a letter or digit
        {".a.zipAbCd12345.morvalen-tmp", false},  // no dot before them
        {".a.zip.AbCd1234.part", false},
    };
    for (const auto& [name, leftover] : cases)
        EXPECT_EQ(istemporaryfilename(name), leftover) << name;
}

TEST_F(FilesTest, PrivateFoldersAreMadeOwnerOnlyAndExistingOnesAreLeftAlone) {
    // The parent is set to 0755 first, so the check below can tell that it was left alone.
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_TRUE(forcedirectories(path("state/morvalen"), 0700));
    for (const char* made : {"state", "state/morvalen"}) {
        // Both folders created by the call get exactly 0700.
        EXPECT_EQ(findfile(path(made))->mode & 07777, 0700u) << made;
    }
    EXPECT_EQ(findfile(root_.string())->mode & 07777, 0755u);
}

// Sets an environment variable (or removes it for nullptr) for one scope.
class EnvValue {
  public:
    // Keeps any earlier value, then sets the new one, or removes the variable for nullptr.
    EnvValue(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts back the earlier value, or removes the variable if it had none.
    ~EnvValue() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(StateFolderTest, XdgStateHomeWhenAbsoluteElseUnderHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // XDG_STATE_HOME is used only when it is an absolute path; unset, empty or relative falls back
    // to HOME's ".local/state", and with neither set the result is empty.
    const Case cases[] = {
        {"/tmp/st", "/home/u", "/tmp/st"},
        {nullptr, "/home/u", "/home/u/.local/state"},
        {"", "/home/u", "/home/u/.local/state"},
        {"relative/st", "/home/u", "/home/u/.local/state"},  // invalid: ignored
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Both values are restored at the end of each pass, before the next case sets its own.
        const EnvValue xdg("XDG_STATE_HOME", c.xdg);
        const EnvValue home("HOME", c.home);
        EXPECT_EQ(statefolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(FilesTest, VolumeAndErrorTexts) {
    // A path that does not exist yet is not taken for a FAT volume.
    EXPECT_FALSE(isfatvolume(path("not/yet/there.zip")));
    // errortext returns the system's message for the error number.
    EXPECT_EQ(errortext(ENOENT), "No such file or directory");
    EXPECT_TRUE(checkvaliddrive(root_.string()));
    EXPECT_FALSE(checkvaliddrive(path("missing")));
}

}  // namespace
}  // namespace morvalen::platform
