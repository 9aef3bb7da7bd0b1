/*
 * Checks the path helpers against fixed tables and, where the two should agree, against
 * std::filesystem::path on POSIX. Splitting, joining and trimming are purely textual, so a
 * backslash, a drive-like "C:" and bytes that are not UTF-8 all pass through as ordinary name
 * characters. archivename derives the name a file gets inside an archive from its path and the
 * source folder. absolutepath resolves against the current directory, so its test first reads that
 * directory and then changes it to the root.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/temp_workdir.h"

namespace morvalen::platform {
namespace {

namespace fs = std::filesystem;

// "\" is an ordinary character of a name, and names need not be UTF-8.
constexpr const char* kLatin1 = "/d/caf\xe9/\xff\xfe.bin";

// For "/home/u/src//" the trailing separators give an empty filenamepart, as std::filesystem does,
// while lastname and lastfoldername skip them to "src" and withoutslash trims them all. Only the
// root and the empty path tell lastname from lastfoldername: "/" and "///" give "/" against
// "root", and "" gives "" against "root".
TEST(PathsTest, SplitsAsTheFileSystemLibraryAndNamesTheRootRoot) {
    struct Case {
        const char* path;
        const char* filename;
        const char* parent;
        const char* last;
        const char* lastfolder;
        const char* trimmed;
    };
    // Each row holds the path, then the expected filenamepart, parentfolder, lastname,
    // lastfoldername and withoutslash.
    const Case cases[] = {
        {"/home/u/My Files", "My Files", "/home/u", "My Files", "My Files", "/home/u/My Files"},
        {"/home/u/My Files/", "", "/home/u/My Files", "My Files", "My Files", "/home/u/My Files"},
        {"/home/u/src//", "", "/home/u/src", "src", "src", "/home/u/src"},
        {"/a", "a", "/", "a", "a", "/a"},
        {"relative/x", "x", "relative", "x", "x", "relative/x"},
        {"x", "x", "", "x", "x", "x"},
        {"/", "", "/", "/", "root", "/"},
        {"///", "", "///", "/", "root", "/"},
        {"", "", "", "", "root", ""},
        {"/data/C:", "C:", "/data", "C:", "C:", "/data/C:"},
        {"a//b", "b", "a", "b", "b", "a//b"},
        {"//a", "a", "/", "a", "a", "//a"},
        {"/mnt/share/backup.zip", "backup.zip", "/mnt/share", "backup.zip", "backup.zip",
         "/mnt/share/backup.zip"},
        {"/backup.zip", "backup.zip", "/", "backup.zip", "backup.zip", "/backup.zip"},
        {"backup.zip", "backup.zip", "", "backup.zip", "backup.zip", "backup.zip"},
        {"relative/backup.zip", "backup.zip", "relative", "backup.zip", "backup.zip",
         "relative/backup.zip"},
        {"dir\\sub\\f.txt", "dir\\sub\\f.txt", "", "dir\\sub\\f.txt", "dir\\sub\\f.txt",
         "dir\\sub\\f.txt"},
        {"/d/a\\b/", "", "/d/a\\b", "a\\b", "a\\b", "/d/a\\b"},
        {kLatin1, "\xff\xfe.bin", "/d/caf\xe9", "\xff\xfe.bin", "\xff\xfe.bin", kLatin1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(filenamepart(c.path), c.filename);
        EXPECT_EQ(filenamepart(c.path), fs::path(c.path).filename().native());
        EXPECT_EQ(parentfolder(c.path), c.parent);
        // A root-only path is its own parent, so "///" keeps all three slashes here even though
        // withoutslash reduces it to one.
        EXPECT_EQ(parentfolder(c.path), fs::path(c.path).parent_path().native());
        // parentorcurrent differs from parentfolder only when the parent is empty, as for "x" or
        // "", and then gives ".".
        EXPECT_EQ(parentorcurrent(c.path), *c.parent ? c.parent : ".");
        EXPECT_EQ(lastname(c.path), c.last);
        EXPECT_EQ(lastfoldername(c.path), c.lastfolder);
        // withoutslash removes only trailing separators and never a lone root. Doubled ones inside
        // ("a//b") or at the start ("//a") stay as they are.
        EXPECT_EQ(withoutslash(c.path), c.trimmed);
    }
}

// joinpath follows operator/ of std::filesystem::path: a name starting with "/" replaces the
// folder ("a" + "/b" gives "/b"), an empty folder yields the name alone, and an empty name leaves
// the folder with one trailing slash. withslash adds "/" only to a nonempty folder that does not
// already end in one.
TEST(PathsTest, JoinsWithOneSlashAsTheFileSystemLibrary) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
        const char* withslash;
    };
    const Case cases[] = {
        {"a", "b", "a/b", "a/"},
        {"a/", "b", "a/b", "a/"},
        {"/", "b", "/b", "/"},
        {"", "b", "b", ""},
        {"a", "/b", "/b", "a/"},
        {"a", "", "a/", "a/"},
        {"", "", "", ""},
        {"/home/u", ".local/state", "/home/u/.local/state", "/home/u/"},
        {"dir\\x", "y\\z", "dir\\x/y\\z", "dir\\x/"},
        {"/d/caf\xe9", "\xff\xfe.bin", kLatin1, "/d/caf\xe9/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        EXPECT_EQ(joinpath(c.folder, c.name), c.joined);
        EXPECT_EQ(joinpath(c.folder, c.name), (fs::path(c.folder) / c.name).native());
        EXPECT_EQ(withslash(c.folder), c.withslash);
    }
}

// archivename drops the source folder and its separator only when the path continues with "/"
// right after it, so "/data/src2/c.txt" is not under "/data/src". Any other path, and every path
// when fullpath is set, loses only its leading "/". A source of "/" or "" strips just that slash.
TEST(PathsTest, ArchiveNamesAreRelativeToTheSourceOrWithFullPathToTheRoot) {
    struct Case {
        const char* path;
        const char* source;
        bool fullpath;
        const char* name;
    };
    const Case cases[] = {
        {"/data/src/a.txt", "/data/src", false, "a.txt"},
        {"/data/src/sub/b.txt", "/data/src/", false, "sub/b.txt"},
        {"/data/src/sub/b.txt", "/data/src", true, "data/src/sub/b.txt"},
        // An empty folder's entry keeps its trailing "/".
        {"/data/src/empty/", "/data/src", false, "empty/"},
        {"/data/src/empty/", "/data/src", true, "data/src/empty/"},
        // Outside the source, or beside it under a longer name: taken whole.
        {"/elsewhere/c.txt", "/data/src", false, "elsewhere/c.txt"},
        {"/data/src2/c.txt", "/data/src", false, "data/src2/c.txt"},
        {"/x.txt", "/", false, "x.txt"},
        {"/x.txt", "", false, "x.txt"},
        {"/a\\b/c\\d.txt", "/a\\b", false, "c\\d.txt"},
        {kLatin1, "/d", false, "caf\xe9/\xff\xfe.bin"},
        {kLatin1, "/d", true, "d/caf\xe9/\xff\xfe.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(archivename(c.path, c.source, c.fullpath), c.name)
            << c.path << " from " << c.source << (c.fullpath ? " with full path" : "");
    }
}

// absolutepath resolves "." and ".." lexically, collapses repeated separators and drops a trailing
// slash; "/.." stops at the root.
TEST(PathsTest, AbsolutePathsAreNormalAndWithoutTrailingSlash) {
    tests::TempWorkdir workdir;
    // Read after workdir is built, so the relative cases resolve against whatever directory is
    // current at that point.
    const std::string here = fs::current_path().native();
    const std::pair<std::string, std::string> cases[] = {
        {"/abs/x/", "/abs/x"},
        {"/a/./b/../c", "/a/c"},
        {"/..", "/"},
        {"rel/f.zip", here + "/rel/f.zip"},
        {"./rel//sub/", here + "/rel/sub"},
        {"", here},
        {".", here},
        {"..", fs::path(here).parent_path().native()},
        {"a\\b", here + "/a\\b"},
        {"caf\xe9/\xff/", here + "/caf\xe9/\xff"},
    };
    for (const auto& [path, absolute] : cases) EXPECT_EQ(absolutepath(path), absolute) << path;
    // In the root, no doubled "/".
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(absolutepath("x.zip"), "/x.zip");
    // With the root current, "." must resolve to "/" itself rather than losing its only slash when
    // the trailing slash is trimmed.
    EXPECT_EQ(absolutepath("."), "/");
}

}  // namespace
}  // namespace morvalen::platform
