#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace morvalen::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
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
    fs::create_symlink("plain.txt", path("link"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    write("ro.txt", "x");
    ::chmod(path("ro.txt").c_str(), 0444);

    EXPECT_EQ(findfile(path("plain.txt"))->attributes, faArchive);
    EXPECT_EQ(findfile(path("plain.txt"))->size, 3);
    EXPECT_EQ(findfile(path(".hidden"))->attributes, faArchive | faHidden);
    EXPECT_EQ(findfile(path("dir"))->attributes, faDirectory);
    EXPECT_EQ(findfile(path("link"))->attributes & ~faReadOnly, faSymLink);
    EXPECT_EQ(findfile(path("fifo"))->attributes, faSysFile);
    EXPECT_EQ(findfile(path("ro.txt"))->attributes, faArchive | faReadOnly);
    EXPECT_FALSE(findfile(path("missing")).has_value());
}

TEST_F(FilesTest, ListFolderSortsByteWiseWithoutDots) {
    for (const char* name : {"b", "a", "B", "_z", "\xc3\xa9t\xc3\xa9"}) write(name, "");
    std::error_code ec;
    const auto items = listfolder(root_.string(), ec);
    ASSERT_FALSE(ec);
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "_z", "a", "b", "\xc3\xa9t\xc3\xa9"}));
    listfolder(path("nowhere"), ec);
    EXPECT_TRUE(ec);
}

TEST_F(FilesTest, ForceDirectoriesAndTimes) {
    ASSERT_TRUE(forcedirectories(path("x/y/z")));
    EXPECT_TRUE(directoryexists(path("x/y/z")));
    write("x/f", "1");
    EXPECT_FALSE(forcedirectories(path("x/f/g")));  // a file stands in the way

    const TDateTime when = encodedatetime({2001, 2, 3, 4, 5, 6, 0});
    ASSERT_TRUE(setfiledatetime(path("x/f"), when));
    const DateTimeParts back = decodedatetime(findfile(path("x/f"))->modified);
    EXPECT_EQ(back.year, 2001);
    EXPECT_EQ(back.second, 6);

    ASSERT_TRUE(setfileattributes(path("x/f"), faReadOnly | faArchive));
    EXPECT_NE(findfile(path("x/f"))->attributes & faReadOnly, 0u);
    ASSERT_TRUE(setunixpermissions(path("x/f"), 0100640));
    EXPECT_EQ(findfile(path("x/f"))->mode & 07777, 0640u);
}

TEST_F(FilesTest, VolumeAndErrorTexts) {
    EXPECT_FALSE(isfatvolume(path("not/yet/there.zip")));
    EXPECT_EQ(errortext(ENOENT), "No such file or directory");
    EXPECT_TRUE(checkvaliddrive(root_.string()));
    EXPECT_FALSE(checkvaliddrive(path("missing")));
}

}  // namespace
}  // namespace morvalen::platform
