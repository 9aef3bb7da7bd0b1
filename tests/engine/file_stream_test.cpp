/*
 * Checks TFileStream over real files in a temporary folder. The tests cover creation that
 * truncates, writing past the end and seeking, the exception each misuse raises, and exclusive
 * creation. They also check failures whose message names the path and whose path the host records
 * as failedpath.
 */
#include "engine/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/recording_host.h"
#include "common/zip_testkit.h"
#include "platform/files.h"

namespace morvalen::engine {
namespace {

using tests::RecordingHost;
using tests::TempDir;
namespace fs = std::filesystem;

// After "abc" and a seek to 10, writing "Z" fills bytes 3 to 9 with zeros and makes the size 11. A
// read at the end returns 0, while readbuffer, which needs the full count, throws EReadError.
TEST(FileStream, CreateWritesReadsAndSeeksPastTheEnd) {
    TempDir dir;
    RecordingHost host;
    const std::string path = dir / "f.bin";
    tests::writefile(path, "old content that is longer");
    {
        TFileStream s(host, path, fmCreate);  // truncates
        EXPECT_EQ(s.size(), 0);
        s.write("abc", 3);
        s.seek(10, SeekOrigin::begin);
        s.write("Z", 1);
        EXPECT_EQ(s.size(), 11);
        s.seek(-1, SeekOrigin::end);
        char c = 0;
        EXPECT_EQ(s.read(&c, 1), 1u);
        EXPECT_EQ(c, 'Z');
        EXPECT_EQ(s.read(&c, 1), 0u);
        EXPECT_THROW(s.seek(-1, SeekOrigin::begin), EStreamError);
    }
    EXPECT_EQ(tests::slurp(path), std::string("abc\0\0\0\0\0\0\0Z", 11));
    TFileStream r(host, path, fmOpenRead | fmShareDenyWrite);
    char buf[3];
    r.readbuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // From position 3, nine more gives 12, past the 11-byte end, so the 3-byte readbuffer cannot
    // be met.
    r.seek(9, SeekOrigin::current);
    EXPECT_THROW(r.readbuffer(buf, 3), EReadError);
    EXPECT_THROW(r.write("x", 1), EWriteError);  // opened read-only
}

TEST(FileStream, PlainCreationReplacesATakenName) {
    TempDir dir;
    RecordingHost host;
    const std::string path = dir / "a.txt";
    tests::writefile(path, "first");
    EXPECT_EQ(TFileStream(host, path, fmCreate).FileName(), path);
    EXPECT_EQ(tests::slurp(path), "");
}

// The link points to a file that does not exist. Exclusive creation still refuses its name with
// EEXIST and does not create the target through it.
TEST(FileStream, ExclusiveCreationRefusesATakenNameOrALink) {
    TempDir dir;
    RecordingHost host;
    tests::writefile(dir / "taken", "keep");
    fs::create_symlink(dir / "target", dir / "link");
    for (const char* name : {"taken", "link"}) {
        try {
            TFileStream s(host, dir / name, fmCreate | fmExclusive);
            FAIL() << name;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.errnum(), EEXIST);
        }
    }
    EXPECT_EQ(tests::slurp(dir / "taken"), "keep");
    EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST(FileStream, FailuresNameThePathAndRecordIt) {
    TempDir dir;
    RecordingHost host;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    tests::writefile(dir / "regular", "x");

    // Opening for reading: missing, a folder, a FIFO (which must not block).
    for (const char* name : {"missing", "folder", "fifo"}) {
        const std::string path = dir / name;
        try {
            TFileStream s(host, path, fmOpenRead);
            FAIL() << name;
        } catch (const EFOpenError& e) {
            // The opening message is just the quoted path, with no reason appended, and the host
            // records the same path.
            EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + path + "\"");
            EXPECT_EQ(host.failedpath, path);
        }
    }
    // Creating: under a regular file, and a name longer than the file system allows;
    // the message gives the system's reason.
    const std::pair<std::string, int> creations[] = {{dir / "regular/child", ENOTDIR},
                                                     {dir / std::string(300, 'n'), ENAMETOOLONG}};
    for (const auto& [path, err] : creations) {
        try {
            TFileStream s(host, path, fmCreate);
            FAIL() << path;
        } catch (const EFCreateError& e) {
            // The creation message adds platform::errortext of the errno, and errnum returns the
            // errno itself.
            EXPECT_EQ(std::string(e.what()),
                      "Unable to create file \"" + path + "\": " + platform::errortext(err));
            EXPECT_EQ(e.errnum(), err);
            EXPECT_EQ(host.failedpath, path);
        }
    }
}

}  // namespace
}  // namespace morvalen::engine
