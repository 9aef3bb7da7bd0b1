// What extraction does to the output folder: never a step through a symbolic link,
// rights and times from the archive, numbered names, and a volume that fills up,
// turns read-only or disappears during the run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "common/recording_host.h"
#include "common/small_volume.h"
#include "common/zip_testkit.h"
#include "engine/xipper_reader.h"
#include "engine/zip_errors.h"

namespace morvalen::engine {
namespace {

using tests::RawEntry;
using tests::TempDir;
namespace fs = std::filesystem;

// A host that runs a step of the test when an entry begins.
class HookHost : public tests::RecordingHost {
  public:
    std::function<void(int)> onfile;
    // The recording host notes the index first and then the hook runs, so a test can change the
    // output folder between two entries.
    void currentfile(int32_t i) override {
        RecordingHost::currentfile(i);
        if (onfile) onfile(i);
    }
};

// A reader that knows a UTC time for some entries, as a reader of the time fields does.
class UtcTimesReader : public TUnXipper {
  public:
    UtcTimesReader(EngineHost& host, std::map<std::string, int64_t> times)
        : TUnXipper(host, false), times_(std::move(times)) {}
    // An entry found in the map gets that ModTimeUtc before the base class extracts it; other
    // entries go on with the time the reader gave them.
    void unziponefile(TFullZipFileEntry& entry) override {
        if (const auto it = times_.find(std::string(entry.ArchiveFileName())); it != times_.end()) {
            entry.ModTimeUtc = it->second;
        }
        TUnXipper::unziponefile(entry);
    }

  private:
    std::map<std::string, int64_t> times_;
};

RawEntry plain(const std::string& name, const std::string& content) {
    RawEntry e;
    e.name = name;
    e.content = content;
    return e;
}

// The upper byte of madeby names host 3 and the lower byte version 20. The mode goes into the
// upper 16 bits of the external attributes, so 0100644 is stored as 0100644 << 16.
RawEntry unixentry(const std::string& name, const std::string& content, uint32_t mode) {
    RawEntry e = plain(name, content);
    e.madeby = (3 << 8) | 20;
    e.external = mode << 16;
    return e;
}

// The link's content is its target, and 0120777 carries the symbolic-link type with all rights.
RawEntry unixlink(const std::string& name, const std::string& target) {
    return unixentry(name, target, 0120777);
}

// The extended timestamp field with the modification time only.
std::string utcfield(int64_t seconds) {
    std::string f;
    tests::le(f, 0x5455, 2), tests::le(f, 5, 2), tests::le(f, 1, 1);
    // Only the low 32 bits are written, so a time must fit an unsigned 32-bit value.
    tests::le(f, static_cast<uint64_t>(seconds), 4);
    return f;
}

// With follow false, lstat reads the link itself rather than its target. A failed call is recorded
// as a test failure, and the zeroed struct is returned.
struct stat statof(const fs::path& p, bool follow = true) {
    struct stat st {};
    const int rc = follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
    EXPECT_EQ(rc, 0) << p;
    return st;
}

class ExtractOutputTest : public ::testing::Test {
  protected:
    TempDir dir;
    HookHost host;
    std::string archive = dir / "a.zip";
    fs::path out = dir.path() / "out";

    void writezip(const std::vector<RawEntry>& entries) {
        tests::writefile(archive, tests::buildzip(entries));
    }
    void unzip(TUnXipper& reader) {
        reader.setfilename(archive);
        reader.setoutputpath(out.string());
        reader.unzipallfiles();
    }
    void unzip() {
        TUnXipper reader(host, false);
        unzip(reader);
    }
};

// There are two runs: in one the archive itself makes "link" point outside, in the other out
// already holds links to outside. In both, the entries under link/ must all be refused, and the
// folder outside must keep its one file, its rights and its time.
TEST_F(ExtractOutputTest, NothingIsWrittenThroughASymbolicLink) {
    const fs::path outside = dir.path() / "outside";
    struct Case {
        const char* what;
        bool linksalreadythere;
    };
    for (const Case& c : {Case{"link from the archive", false}, Case{"link in the folder", true}}) {
        SCOPED_TRACE(c.what);
        // Both trees are removed first, so the second case starts only from what it makes itself.
        fs::remove_all(out);
        fs::remove_all(outside);
        tests::writefile(outside / "file.txt", "outside");
        // Rights of 0750 and an old time on outside make any chmod or time change through the link
        // visible in the checks below.
        ASSERT_EQ(::chmod(outside.c_str(), 0750), 0);
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, outside.c_str(), old, 0), 0);

        std::vector<RawEntry> entries;
        if (c.linksalreadythere) {
            fs::create_directories(out);
            fs::create_directory_symlink(outside, out / "link");
            fs::create_symlink(outside / "file.txt", out / "file.txt");
        } else {
            entries.push_back(unixlink("link", outside.string()));
        }
        // Applied through link, these would overwrite the 0750 rights and the time checked below.
        RawEntry folder = unixentry("link/", "", 040000);  // mode 000
        folder.dosdate = (10 << 9) | (1 << 5) | 1;         // 1990-01-01
        entries.push_back(unixentry("link/x", "x", 0100644));
        entries.push_back(folder);
        entries.push_back(unixentry("link/sub/y", "y", 0100644));
        entries.push_back(plain("file.txt", "new"));
        entries.push_back(plain("ok.txt", "ok"));
        writezip(entries);
        // A fresh host, so the counts and log lines hold only this case's run.
        host = HookHost();
        unzip();

        EXPECT_EQ(tests::treeof(outside),
                  (std::vector<std::pair<std::string, std::string>>{{"file.txt", "outside"}}));
        const struct stat st = statof(outside);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        EXPECT_EQ(st.st_mtime, 1000000000);
        EXPECT_TRUE(fs::is_symlink(out / "link"));
        EXPECT_EQ(fs::read_symlink(out / "link"), outside);
        EXPECT_EQ(tests::slurp(out / "ok.txt"), "ok");
        // A link where a file is to go is not replaced and not written through.
        EXPECT_EQ(tests::slurp(out / (c.linksalreadythere ? "file.txt_1" : "file.txt")), "new");
        for (const char* refused : {"link/x", "link/", "link/sub/y"}) {
            EXPECT_TRUE(
                host.userlogged({"refused (through a symbolic link) : " + std::string(refused)}))
                << refused;
        }
        // Only the three entries under link/ count as unopened; file.txt either gets a numbered
        // name or is written as a plain file.
        EXPECT_EQ(host.unopened, 3);
        EXPECT_TRUE(host.errorflag);
    }
}

// A 5000-byte target, a target with a NUL inside and an empty target cannot be stored as a link.
// None of them is made, each is logged with the system's reason, and ok.txt is still written, so a
// refused link does not stop the run.
TEST_F(ExtractOutputTest, LinkTargetsNoPathCanHoldAreRefused) {
    writezip({unixlink("long", std::string(5000, 'a')), unixlink("nul", std::string("a\0b", 3)),
              unixlink("empty", ""), plain("ok.txt", "ok")});
    unzip();
    EXPECT_EQ(tests::treeof(out),
              (std::vector<std::pair<std::string, std::string>>{{"ok.txt", "ok"}}));
    for (const char* name : {"long", "nul", "empty"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / name))) << name;
    }
    EXPECT_TRUE(host.userlogged({"unable to create : " + (out / "long").string(), "too long"}));
    for (const char* name : {"nul", "empty"}) {
        EXPECT_TRUE(
            host.userlogged({"unable to create : " + (out / name).string(), "Invalid argument"}))
            << name;
    }
    EXPECT_EQ(host.unopened, 3);
}

// Permission bits are kept, but setuid, setgid and sticky are dropped, for files and folders
// alike: 0104755 gives 0755 and 043777 gives 0777.
TEST_F(ExtractOutputTest, RightsComeFromUnixModesWithoutSpecialBits) {
    struct Case {
        const char* name;
        uint32_t stored;
        uint32_t expected;
    };
    const Case cases[] = {
        {"exec.sh", 0100755, 0755}, {"private", 0100600, 0600}, {"suid", 0104755, 0755},
        {"sgid", 0102775, 0775},    {"sticky", 0101777, 0777},  {"locked/", 040700, 0700},
        {"shared/", 043777, 0777},
    };
    std::vector<RawEntry> entries;
    for (const Case& c : cases) entries.push_back(unixentry(c.name, "", c.stored));
    writezip(entries);
    unzip();
    for (const Case& c : cases) {
        EXPECT_EQ(statof(out / c.name).st_mode & 07777, c.expected) << c.name;
    }
    EXPECT_FALSE(host.errorflag);
}

// The zone is changed for the run and put back afterwards. Entries with an extended timestamp get
// their time as UTC, while dos.txt has only a DOS time and is read as local time in the zone set
// here.
TEST_F(ExtractOutputTest, TimesAreUtcWhenKnownAndLocalOtherwise) {
    // Written in one zone, read in another: a UTC time must come back unchanged.
    const char* previous = std::getenv("TZ");
    // A copy is kept, since setenv may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();

    const std::map<std::string, int64_t> utc = {{"utc.txt", 1600000000},
                                                {"folder/", 1500000000},
                                                {"folder/in.txt", 1600000100},
                                                {"link", 1400000000}};
    RawEntry utcfile = unixentry("utc.txt", "u", 0100644);
    RawEntry folder = unixentry("folder/", "", 040755);
    RawEntry inside = unixentry("folder/in.txt", "i", 0100644);
    RawEntry link = unixlink("link", "utc.txt");
    for (RawEntry* e : {&utcfile, &folder, &inside, &link}) {
        e->localextra = e->centralextra = utcfield(utc.at(e->name));
    }
    writezip({utcfile, plain("dos.txt", "d"), folder, inside, link});
    UtcTimesReader reader(host, utc);
    // A thread of its own: local times are converted once per hour and thread, and
    // other tests of this process converted the same hour in another zone.
    std::thread([&] { unzip(reader); }).join();

    if (previous) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();

    EXPECT_EQ(statof(out / "utc.txt").st_mtime, 1600000000);
    // The folder's time is checked after folder/in.txt was written into it, so the reader has to
    // apply folder times after their contents; otherwise the new file would have moved that time.
    EXPECT_EQ(statof(out / "folder").st_mtime, 1500000000);
    EXPECT_EQ(statof(out / "folder/in.txt").st_mtime, 1600000100);
    // Read with lstat, so the link's own time is checked, not that of utc.txt.
    EXPECT_EQ(statof(out / "link", false).st_mtime, 1400000000);
    // 2025-01-01 12:00:00 in Tokyo is 03:00:00 UTC.
    EXPECT_EQ(statof(out / "dos.txt").st_mtime, 1735700400);
    EXPECT_FALSE(host.errorflag);
}

// same.txt_1 already exists, so the numbering skips it. Entry 0 takes same.txt, and each entry i
// from 1 on takes same.txt_(i+1), so entry 1999 takes same.txt_2000; the file already there is
// left untouched.
TEST_F(ExtractOutputTest, ManyEntriesOfOneNameAreNumberedInOrder) {
    constexpr int kCount = 2000;
    tests::writefile(out / "same.txt_1", "mine");
    std::vector<RawEntry> entries;
    for (int i = 0; i < kCount; ++i) entries.push_back(plain("same.txt", std::to_string(i)));
    writezip(entries);
    unzip();

    EXPECT_FALSE(host.errorflag);
    EXPECT_EQ(tests::slurp(out / "same.txt"), "0");
    EXPECT_EQ(tests::slurp(out / "same.txt_1"), "mine");
    for (int i = 1; i < kCount; ++i) {
        ASSERT_EQ(tests::slurp(out / ("same.txt_" + std::to_string(i + 1))), std::to_string(i));
    }
    EXPECT_EQ(tests::treeof(out).size(), static_cast<size_t>(kCount + 1));
}

TEST_F(ExtractOutputTest, FullVolumeStopsTheRunAndRemovesThePartialFile) {
    tests::SmallVolume volume(dir.path() / "vol", "64k");
    // The test needs a small mounted volume; where none can be mounted, the test is skipped, not
    // failed.
    if (!volume.ok()) GTEST_SKIP() << "no tmpfs can be mounted here: " << volume.error();
    out = volume.path() / "out";
    // 16 pages: six 1-byte files take six, the 48 KiB file would need twelve more.
    // The declared total fits, so the run starts.
    std::vector<RawEntry> entries;
    for (int i = 0; i < 6; ++i) entries.push_back(plain("f" + std::to_string(i), "x"));
    entries.push_back(plain("big.bin", tests::randombytes(48 * 1024, 5)));
    entries.push_back(plain("after1.txt", "a"));
    entries.push_back(plain("after2.txt", "b"));
    writezip(entries);
    TUnXipper reader(host, false);
    unzip(reader);

    std::vector<std::pair<std::string, std::string>> earlier;
    for (int i = 0; i < 6; ++i) earlier.emplace_back("f" + std::to_string(i), "x");
    // Only f0 to f5 are left, so the partly written big.bin was removed.
    EXPECT_EQ(tests::treeof(out), earlier);
    const std::string big = (out / "big.bin").string();
    EXPECT_TRUE(host.userlogged({"unable to write : " + big, "No space left on device"}));
    EXPECT_TRUE(host.userlogged({"extraction stopped", "No space left on device"}));
    EXPECT_EQ(host.failedpath, big);
    EXPECT_TRUE(host.errorflag);
    EXPECT_TRUE(reader.stopped());
    // The counts hold the six one-byte files only; big.bin adds neither a file nor the bytes it
    // wrote.
    EXPECT_EQ(reader.extractedfiles(), 6);
    EXPECT_EQ(reader.extractedbytes(), 6);
    // The entries after the full volume were not tried.
    EXPECT_EQ(host.currentfiles, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

// The declared sizes add up to 1 + 102400 = 102401 bytes, more than the 64k volume holds. So
// unzipallfiles throws before any entry begins, and out stays empty.
TEST_F(ExtractOutputTest, ArchiveLargerThanTheFreeSpaceIsRefusedWhole) {
    tests::SmallVolume volume(dir.path() / "vol", "64k");
    if (!volume.ok()) GTEST_SKIP() << "no tmpfs can be mounted here: " << volume.error();
    out = volume.path() / "out";
    writezip({plain("small.txt", "s"), plain("big.bin", std::string(100 * 1024, 'b'))});
    TUnXipper reader(host, false);
    try {
        unzip(reader);
        FAIL() << "extracted although the volume is too small";
    } catch (const EZipError& e) {
        // rfind at position 0 checks only that the message begins with this text; the free space
        // given after it depends on the volume.
        EXPECT_EQ(
            std::string(e.what()).rfind(
                "Not enough free space to extract " + archive + " : 102401 bytes needed, ", 0),
            0u)
            << e.what();
    }
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_TRUE(host.currentfiles.empty());
}

TEST_F(ExtractOutputTest, OutputFolderLostDuringTheRunStopsIt) {
    tests::SmallVolume volume(dir.path() / "vol", "1m");
    struct Case {
        const char* what;
        bool mounted;  // needs the small volume
        std::function<void()> lose;
        const char* reason;
    };
    const fs::path removable = dir.path() / "removable";
    const Case cases[] = {
        {"removed", false, [&] { fs::remove_all(removable); }, "No such file or directory"},
        {"made read-only", true, [&] { ASSERT_TRUE(volume.makereadonly()); },
         "Read-only file system"},
    };
    writezip(
        {plain("a.txt", "a"), plain("sub/b.txt", "b"), plain("c.txt", "c"), plain("d.txt", "d")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only this case is skipped, with a note, so the case that needs no mount still runs.
        if (c.mounted && !volume.ok()) {
            std::cout << "skipped (" << c.what
                      << "): no tmpfs can be mounted here: " << volume.error() << "\n";
            continue;
        }
        // removable lies outside the volume, so the removal case does not depend on the mount.
        out = c.mounted ? volume.path() / "out" : removable;
        host = HookHost();
        // The hook runs when entry 2, c.txt, begins, after a.txt and sub/b.txt have been written.
        host.onfile = [&](int i) {
            if (i == 2) c.lose();
        };
        TUnXipper reader(host, false);
        // One job: with more, the files after the current one are made before the
        // folder is lost, and only the next entry's turn notices it.
        reader.Jobs = 1;
        unzip(reader);

        EXPECT_TRUE(reader.stopped());
        EXPECT_EQ(reader.extractedfiles(), 2);
        EXPECT_TRUE(host.errorflag);
        EXPECT_TRUE(host.userlogged({"unable to create : " + (out / "c.txt").string(), c.reason}));
        EXPECT_TRUE(host.userlogged({"extraction stopped", c.reason}));
        EXPECT_EQ(host.currentfiles, (std::vector<int>{0, 1, 2}));
        // Nothing was made again in place of the lost folder.
        EXPECT_FALSE(fs::exists(out / "c.txt"));
        EXPECT_FALSE(fs::exists(out / "d.txt"));
    }
}

// The chmod comes between entries, as c.txt begins, and the run must then stop with "Permission
// denied" after two files. The child reports each failed check as one bit of its exit status,
// because test results recorded in a child process would not reach the parent.
TEST_F(ExtractOutputTest, FolderMadeReadOnlyForAnOrdinaryUserStopsTheRun) {
    // Rights do not stop root: the run is made as "nobody" in a child process.
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    // The temporary folder is opened to all, so the nobody account can reach out.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directories(out);
    if (root) {
        // As root, out is handed to nobody, so the child can still chmod it after dropping its
        // rights.
        ASSERT_EQ(::chown(out.c_str(), kNobody, kNobody), 0);
    }
    writezip(
        {plain("a.txt", "a"), plain("sub/b.txt", "b"), plain("c.txt", "c"), plain("d.txt", "d")});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, since after setuid the process may no longer change it. Exit
        // code 90 means the rights could not be dropped.
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(90);
        HookHost h;
        h.onfile = [&](int i) {
            if (i == 2) ::chmod(out.c_str(), 0555);
        };
        TUnXipper reader(h, false);
        reader.Jobs = 1;  // the change must come between two entries
        reader.setfilename(archive);
        reader.setoutputpath(out.string());
        try {
            reader.unzipallfiles();
        } catch (...) {
            ::_exit(91);
        }
        int failures = 0;
        if (!reader.stopped()) failures |= 1;
        if (reader.extractedfiles() != 2) failures |= 2;
        if (!h.userlogged({"unable to create : " + (out / "c.txt").string(), "Permission denied"}))
            failures |= 4;
        if (!h.userlogged({"extraction stopped", "Permission denied"})) failures |= 8;
        if (h.currentfiles != std::vector<int>{0, 1, 2}) failures |= 16;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1 not stopped, 2 wrong count, 4 and 8 log lines missing, 16 later entries tried.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent checks the file written before the change, and that d.txt was never made.
    EXPECT_EQ(tests::slurp(out / "sub/b.txt"), "b");
    EXPECT_FALSE(fs::exists(out / "d.txt"));
}

}  // namespace
}  // namespace morvalen::engine
