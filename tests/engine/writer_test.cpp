/*
 * Drives the archive writer TXipper against real files in a per-test temporary folder. Results are
 * checked three ways: the raw local and central headers decoded here, a read-back or extraction
 * through TUnXipper, and what RecordingHost saw as pulses, log lines, counts and errors.
 * ObservedXipper and RewritingXipper hook into makecompressor to note where data went, or to
 * change a source file between the writer's reads. Covered: method choice, the memory or
 * temporary-file threshold, skipped files, cleanup after stops and failures, identical output for
 * any job count, zip64 end records and a spilled central directory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/recording_host.h"
#include "common/zip_testkit.h"
#include "engine/file_stream.h"
#include "engine/xipper_reader.h"
#include "engine/xipper_writer.h"
#include "engine/zip_errors.h"
#include "engine/zip_records.h"
#include "platform/files.h"

namespace morvalen::engine {
namespace {

using tests::RecordingHost;
using tests::TempDir;
namespace fs = std::filesystem;

// Remembers where each entry was compressed to.
class ObservedXipper : public TXipper {
  public:
    using TXipper::TXipper;
    // Each compressed entry appends the file name of its output stream when that is a TFileStream,
    // else "memory". An unnamed temporary file reports its folder.
    std::vector<std::string> targets;  // "memory" or the temporary file's name
    // Called with the entry just before its compressor is made, after the look-up, so a test can
    // change the source file or the host at that moment.
    std::function<void(TZipFileEntry&)> beforecompression;

    // Records the target and runs the hook, then delegates, so the compressor used is still the
    // writer's own.
    std::unique_ptr<TCompressor> makecompressor(TZipFileEntry& entry, TStream& input,
                                                TStream& output) override {
        // Null when the output is not a file stream, which is the in-memory case.
        auto* file = dynamic_cast<TFileStream*>(&output);
        targets.push_back(file ? file->FileName() : "memory");
        if (beforecompression) beforecompression(entry);
        return TXipper::makecompressor(entry, input, output);
    }
};

// One local header, with the name and extra bytes that follow it in the file.
struct Member {
    LocalFileHeader local;
    std::string name;
    std::string extra;
};

// The local header of each entry, by the offsets of the central directory.
std::vector<Member> localheaders(const std::string& zippath) {
    // examine fills the entries from the central directory. Each entry's HdrPos is the offset of
    // its local header in the bytes read below.
    RecordingHost host;
    TUnXipper reader(host, false);
    reader.setfilename(zippath);
    reader.examine();
    const std::string bytes = tests::slurp(zippath);
    std::vector<Member> members;
    for (size_t i = 0; i < reader.entries().count(); ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + reader.entries()[i].HdrPos;
        Member m{LocalFileHeader::decode(p), {}, {}};
        // The fixed local header is 30 bytes; the name follows it, and the extra field follows the
        // name.
        m.name.assign(reinterpret_cast<const char*>(p) + 30, m.local.namelength);
        m.extra.assign(reinterpret_cast<const char*>(p) + 30 + m.local.namelength,
                       m.local.extralength);
        members.push_back(m);
    }
    return members;
}

struct CentralMember {
    CentralDirHeader central;
    std::string name;
    std::string extra;
};

// The central directory as written, walked from the end record.
std::vector<CentralMember> centralheaders(const std::string& zippath) {
    const std::string bytes = tests::slurp(zippath);
    const auto* base = reinterpret_cast<const uint8_t*>(bytes.data());
    // The end record is taken as the last 22 bytes, so this expects an archive without a comment.
    const auto end = EndOfCentralDir::decode(base + bytes.size() - EndOfCentralDir::kSize);
    std::vector<CentralMember> members;
    const uint8_t* p = base + end.centraldiroffset;
    // Each central record is the fixed header followed by the name, the extra field and the
    // comment.
    for (int i = 0; i < end.totalentries; ++i) {
        CentralMember m{CentralDirHeader::decode(p), {}, {}};
        p += CentralDirHeader::kSize;
        m.name.assign(reinterpret_cast<const char*>(p), m.central.namelength);
        m.extra.assign(reinterpret_cast<const char*>(p) + m.central.namelength,
                       m.central.extralength);
        // Skips all three variable parts, the comment included, to reach the next record.
        p += m.central.namelength + m.central.extralength + m.central.commentlength;
        members.push_back(m);
    }
    return members;
}

// The extended timestamp field with the modification time only.
std::string extendedtime(int64_t seconds) {
    std::string field;
    // The expected field comes from the same encoder, so the tests check where it is placed, not
    // its format. A false return fails the calling test.
    EXPECT_TRUE(appendextendedtime(field, seconds));
    return field;
}

void setmtime(const std::string& path, int64_t seconds) {
    // Sets both the access and modification times. AT_SYMLINK_NOFOLLOW changes a symbolic link
    // itself rather than its target.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What lies in a folder, names only.
std::vector<std::string> namesin(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    // Sorted, since directory iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs a step once the deflater has read the file, before the writer stores it.
class RewritingXipper : public TXipper {
  public:
    using TXipper::TXipper;
    // Runs once TDeflater::deflatestream returns: after the deflater has read the file, before the
    // writer copies stored data.
    std::function<void()> afterfirstread;
    std::unique_ptr<TCompressor> makecompressor(TZipFileEntry&, TStream& input,
                                                TStream& output) override {
        struct Deflater : TDeflater {
            using TDeflater::TDeflater;
            std::function<void()> after;
            void deflatestream() override {
                TDeflater::deflatestream();
                after();
            }
        };
        // Every entry gets this plain deflater with the writer's BufferSize, whatever the entry,
        // and the hook is copied in at this point.
        auto d = std::make_unique<Deflater>(input, output, BufferSize);
        d->after = afterfirstread;
        return d;
    }
};

class WriterTest : public ::testing::Test {
  protected:
    // A fresh folder for each test. The archive sits alone in out, so tests can check that nothing
    // else is left there.
    TempDir dir;
    RecordingHost host;
    std::string archive = dir / "out/arch.zip";
    void SetUp() override { fs::create_directories(dir.path() / "out"); }
    // Writes the content under src and returns the full path.
    std::string source(const std::string& rel, const std::string& content) {
        tests::writefile(dir.path() / "src" / rel, content);
        return dir / ("src/" + rel);
    }
    // Extracts the archive into x; true when no error was seen.
    bool extract() {
        // A separate host keeps errors met during extraction apart from the writer's host.
        RecordingHost check;
        TUnXipper reader(check, false);
        reader.setfilename(archive);
        reader.setoutputpath(dir / "x");
        reader.unzipallfiles();
        return !check.errorflag;
    }
};

TEST_F(WriterTest, EmptyListGivesAnEmptyFile) {
    // With no entries, the file is created at zero bytes, without even an end record, and only the
    // archive-start pulse is sent.
    TXipper x(host);
    x.writearchivefile(archive);
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_EQ(fs::file_size(archive), 0u);
    EXPECT_EQ(host.subphases, std::vector<SubPhase>{SubPhase::archivestart});
    EXPECT_TRUE(host.archiveopen);
    EXPECT_FALSE(x.Zipping());
}

TEST_F(WriterTest, StoresWhatDoesNotShrinkAndDeflatesTheRest) {
    // Text deflates; random bytes would not shrink, so they must be stored.
    const std::string text = tests::compressibletext(10000, 1);
    const std::string noise = tests::randombytes(5000, 2);
    TXipper x(host);
    x.UseUtf8Names = true;
    x.LastEntryPauseMs = 0;
    x.Entries.add(source("empty", ""), "empty");
    x.Entries.add(source("noise.bin", noise), "d/noise.bin");
    x.Entries.add(source("text.txt", text), "d/text.txt");
    x.Entries.add(source("caf\xE9.txt", "latin-1 name"), "caf\xE9.txt");
    x.writearchivefile(archive);

    const auto m = localheaders(archive);
    ASSERT_EQ(m.size(), 4u);
    // An empty file is stored with zero sizes and a zero CRC.
    EXPECT_EQ(m[0].local.method, kMethodStored);
    EXPECT_EQ(m[0].local.compressedsize, 0u);
    EXPECT_EQ(m[0].local.uncompressedsize, 0u);
    EXPECT_EQ(m[0].local.crc32, 0u);
    EXPECT_EQ(m[1].local.method, kMethodStored);
    // Stored data: the compressed size equals the input size, and the CRC covers the raw bytes.
    EXPECT_EQ(m[1].local.compressedsize, noise.size());
    EXPECT_EQ(m[1].local.crc32, tests::crcof(noise));
    EXPECT_EQ(m[2].local.method, kMethodDeflate);
    EXPECT_LT(m[2].local.compressedsize, text.size());
    EXPECT_EQ(m[2].local.uncompressedsize, text.size());
    // 20 for every entry of this archive, none of which needs zip64.
    for (const auto& member : m) EXPECT_EQ(member.local.versionneeded, 20);
    // UTF-8 names are flagged; a name that is not keeps its bytes, unflagged, so that
    // it can never become the name of another file.
    EXPECT_EQ(m[2].local.flags, kFlagUtf8);
    EXPECT_EQ(m[3].local.flags, 0);
    EXPECT_EQ(m[3].name, "caf\xE9.txt");
    // Every entry from the disk carries its time in UTC.
    const auto mtime = [&](const char* rel) { return platform::findfile(dir / rel)->mtime; };
    EXPECT_EQ(m[0].extra, extendedtime(mtime("src/empty")));
    EXPECT_EQ(m[3].extra, extendedtime(mtime("src/caf\xE9.txt")));

    // Ends with the plain end record, no zip64 records.
    const std::string bytes = tests::slurp(archive);
    // The end record is the last 22 bytes when there is no archive comment.
    const auto* end = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - 22;
    const EndOfCentralDir e = EndOfCentralDir::decode(end);
    EXPECT_EQ(e.signature, kEndRecordSignature);
    EXPECT_EQ(e.totalentries, 4);
    EXPECT_EQ(e.commentlength, 0);
    // No zip64 end record signature appears anywhere in the file.
    EXPECT_EQ(bytes.find("PK\x06\x06"), std::string::npos);

    // Pulses: the archive, then start and end of each entry, then the directory.
    std::vector<SubPhase> pulses = {SubPhase::archivestart};
    for (int i = 0; i < 4; ++i) {
        pulses.push_back(SubPhase::startentry);
        pulses.push_back(SubPhase::endentry);
    }
    EXPECT_EQ(host.subphases, pulses);
    // currentfile is called once per entry, with the indexes in order.
    EXPECT_EQ(host.currentfiles, (std::vector<int>{0, 1, 2, 3}));
    // Directory building is the only phase reported.
    EXPECT_EQ(host.phases, std::vector<Phase>{Phase::directorybuilding});
}

TEST_F(WriterTest, ThresholdDecidesBetweenMemoryAndATemporaryFile) {
    // A file already in the folder with a .tmp name must come through untouched.
    tests::writefile(dir.path() / "out/arch00000.tmp", "someone else's");
    ObservedXipper x(host);
    x.LastEntryPauseMs = 0;
    // 262144 bytes, exactly the default threshold, stays in memory; 300000 bytes goes through a
    // temporary file.
    x.Entries.add(source("at", tests::compressibletext(262144, 3)), "at");
    x.Entries.add(source("above", tests::compressibletext(300000, 4)), "above");
    x.writearchivefile(archive);
    // The temporary file has no name: it is known by its folder, and leaves nothing.
    EXPECT_EQ(x.targets, (std::vector<std::string>{"memory", dir / "out"}));
    EXPECT_EQ(tests::slurp(dir / "out/arch00000.tmp"), "someone else's");
    size_t files = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(dir / "out")) ++files;
    EXPECT_EQ(files, 2u);  // that file and the archive

    // A threshold set by name moves the boundary.
    ASSERT_EQ(thresholdfromname("byt2p19"), 524288);
    // The second constructor argument is the threshold. At 524288 the 300000-byte file stays in
    // memory.
    ObservedXipper big(host, *thresholdfromname("byt2p19"));
    big.LastEntryPauseMs = 0;
    big.Entries.add(dir / "src/above", "above");
    big.writearchivefile(dir / "out/big.zip");
    EXPECT_EQ(big.targets, std::vector<std::string>{"memory"});

    // The entry that went through a temporary file extracts to the original bytes.
    EXPECT_TRUE(extract());
    EXPECT_EQ(tests::slurp(dir / "x/above"), tests::slurp(dir / "src/above"));
}

TEST(Threshold, NameTable) {
    // The empty name and names below byt2p19 give the default 262144. byt2p32 gives 4294967295,
    // not twice the byt2p31 value.
    const std::pair<const char*, int64_t> table[] = {
        {"", 262144},
        {"byt2p0", 262144},
        {"byt2p18", 262144},
        {"byt2p19", 524288},
        {"byt2p20", 1048576},
        {"byt2p22", 4194304},
        {"byt2p24", 16777216},
        {"byt2p26", 67108864},
        {"byt2p27", 134217728},
        {"byt2p28", 268435456},
        {"byt2p29", 536870912},
        {"byt2p30", 1073741824},
        {"byt2p31", 2147483648LL},
        {"byt2p32", 4294967295LL},
    };
    for (auto [name, bytes] : table) EXPECT_EQ(thresholdfromname(name), bytes) << name;
    // Each of these returns an empty result: a non-number, a number absent from the table, one
    // past its end, upper case, and a bare byte count.
    for (const char* refused : {"byt2pnil", "byt2p21", "byt2p33", "BYT2P20", "262144"}) {
        EXPECT_FALSE(thresholdfromname(refused)) << refused;
    }
    RecordingHost host;
    // Without a second argument the threshold is 262144; with one, it is taken as given.
    EXPECT_EQ(TXipper(host).InMemorySize, 262144);
    EXPECT_EQ(TXipper(host, 1000).InMemorySize, 1000);
}

TEST_F(WriterTest, FilesListBecomesEntriesForOneArchiveOnly) {
    TXipper x(host);
    x.LastEntryPauseMs = 0;
    x.Entries.add(source("listed", "1"), "listed");
    x.Files.push_back(source("plain", "2"));
    x.Comment = "made by a test";
    x.writearchivefile(archive);
    // Files are turned into entries for this write only, so Entries still holds its single entry
    // afterwards.
    EXPECT_EQ(x.Entries.count(), 1u);

    RecordingHost check;
    TUnXipper reader(check, false);
    reader.setfilename(archive);
    reader.examine();
    // The listed entry comes first, then the Files item, named by the path it was given.
    ASSERT_EQ(reader.entries().count(), 2u);
    EXPECT_EQ(reader.entries()[1].ArchiveFileName(), dir / "src/plain");
    // The writer's Comment is read back as the archive comment.
    EXPECT_EQ(reader.comment(), "made by a test");
}

TEST_F(WriterTest, VanishedFileStopsBeforeAnyEntry) {
    TXipper x(host);
    x.Entries.add(source("here", "x"), "here");
    x.Entries.add(dir / "src/gone", "gone");
    // Every listed file is checked before anything is written. The missing second file stops the
    // write with an EZipError naming it, before the first entry begins.
    try {
        x.writearchivefile(archive);
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_EQ(std::string(e.what()), "File \"" + (dir / "src/gone") + "\" does not exist.");
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));  // no archive, no temporary file
    EXPECT_FALSE(x.Zipping());

    TXipper unnamed(host);
    // An entry added with an empty string is refused the same way.
    unnamed.Entries.add("");
    EXPECT_THROW(unnamed.writearchivefile(archive), EZipError);
}

TEST_F(WriterTest, UnopenableFileIsSkippedLoggedAndCounted) {
    const std::string fifo = dir / "src/fifo";
    source("a.txt", "aaa");
    // The fifo exists on disk, but is skipped as a file that cannot be opened.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    TXipper x(host);
    x.LastEntryPauseMs = 0;
    x.Entries.add(fifo, "fifo");
    x.Entries.add(dir / "src/a.txt", "a.txt");
    // Removing the owner's write bit makes a.txt read-only. Its recorded mode below must be its
    // own 0100444, not one shifted from the fifo.
    fs::permissions(dir.path() / "src/a.txt", fs::perms::owner_write, fs::perm_options::remove);
    x.writearchivefile(archive);

    // With the user log on, the skip is one log line and a count, not the error flag.
    EXPECT_EQ(host.unopened, 1);
    EXPECT_EQ(host.userlines, std::vector<std::string>{"unable to open : " + fifo});
    EXPECT_FALSE(host.errorflag);
    RecordingHost check;
    TUnXipper reader(check, false);
    reader.setfilename(archive);
    reader.examine();
    ASSERT_EQ(reader.entries().count(), 1u);
    EXPECT_EQ(reader.entries()[0].ArchiveFileName(), "a.txt");
    // The skipped entry does not shift attributes onto its neighbour: a read-only file.
    EXPECT_EQ(reader.entries()[0].OS, kHostUnix);
    EXPECT_EQ(reader.entries()[0].Attributes, 0100444u);

    // With the user log off the failure shows as the error flag (and a dialog when on).
    RecordingHost quiet;
    quiet.userlog = false;
    quiet.dialogs = true;
    TXipper y(quiet);
    y.LastEntryPauseMs = 0;
    y.Entries.add(fifo, "fifo");
    y.writearchivefile(dir / "out/quiet.zip");
    EXPECT_TRUE(quiet.errorflag);
    EXPECT_EQ(quiet.unopened, 1);
    ASSERT_EQ(quiet.shownerrors.size(), 1u);
    EXPECT_EQ(quiet.shownerrors[0],
              "zipallfiles error (line 2166) : Unable to open file \"" + fifo + "\"");
}

TEST_F(WriterTest, StopLeavesNoArchiveAndNoTemporaryFile) {
    // A file beside the archive name that must survive every stop.
    tests::writefile(archive + ".keep", "");
    for (int stopat : {1, 2}) {
        RecordingHost stopping;
        ObservedXipper x(stopping);
        x.LastEntryPauseMs = 0;
        x.Entries.add(source("a", "a"), "a");
        // 400000 random bytes exceed the default threshold, so this entry goes through a temporary
        // file.
        x.Entries.add(source("big", tests::randombytes(400000, 7)), "big");  // a temporary file
        x.Entries.add(source("c", "c"), "c");
        // At 2 the stop comes as the big entry is read, not between entries: its data is
        // cut short, which is not reported as a changed file.
        x.beforecompression = [&](TZipFileEntry& e) {
            if (stopat == 2 && e.ArchiveFileName() == "big") stopping.abort = true;
        };
        // At 1 the host stops when the second entry starts; -1 leaves the stop to the hook above.
        stopping.abortatfile = stopat == 1 ? 1 : -1;
        x.writearchivefile(archive);
        // Either way only entries 0 and 1 were started, no directory was built, and nothing was
        // logged.
        EXPECT_EQ(stopping.currentfiles, (std::vector<int>{0, 1})) << stopat;
        EXPECT_TRUE(stopping.phases.empty());
        EXPECT_TRUE(stopping.userlines.empty());
        EXPECT_EQ(namesin(dir / "out"), std::vector<std::string>{"arch.zip.keep"}) << stopat;
    }
}

TEST_F(WriterTest, ArchiveNameAtTheSystemLimitIsWritten) {
    // 251 characters plus .zip make a 255-character file name.
    const std::string longname = dir / ("out/" + std::string(251, 'n') + ".zip");
    TXipper x(host);
    x.LastEntryPauseMs = 0;
    x.Entries.add(source("a", "a"), "a");
    x.writearchivefile(longname);
    EXPECT_EQ(centralheaders(longname).size(), 1u);
    // The archive is the only file left in out.
    EXPECT_EQ(namesin(dir / "out").size(), 1u);
}

TEST_F(WriterTest, ArchiveNameTakenMeanwhileIsNeverReplaced) {
    ObservedXipper x(host);
    x.LastEntryPauseMs = 0;
    x.Entries.add(source("small", "small"), "small");
    x.Entries.add(source("big", tests::compressibletext(300000, 8)), "big");
    // The first compression creates a file at the archive name. The writer must then fail with
    // EEXIST rather than overwrite it.
    x.beforecompression = [&](TZipFileEntry&) {
        if (!fs::exists(archive)) tests::writefile(archive, "another run's archive");
    };
    try {
        x.writearchivefile(archive);
        FAIL() << "the archive replaced a file";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.errnum(), EEXIST);
        EXPECT_EQ(std::string(e.what()),
                  "Unable to create file \"" + archive + "\": " + platform::errortext(EEXIST));
    }
    // The host records the archive name as the failed file.
    EXPECT_EQ(host.failedfile(), archive);
    EXPECT_EQ(tests::slurp(archive), "another run's archive");
    // The other file keeps its content, and no temporary file remains.
    EXPECT_EQ(namesin(dir / "out"), std::vector<std::string>{"arch.zip"});
    EXPECT_FALSE(x.Zipping());
}

// As root no permission stops a write, so the failing write is one past a file-size
// limit (SIGXFSZ ignored, as the programs do): the same path as a full disk.
TEST_F(WriterTest, WriteFailureLeavesNoArchiveAndNoTemporaryFile) {
    const std::string data = tests::randombytes(300000, 9);
    for (const bool small : {false, true}) {
        // 1000000 holds the 300000 bytes in memory; 0 sends them through a temporary file.
        TXipper x(host, small ? 1000000 : 0);  // in memory, or through a temporary file
        x.LastEntryPauseMs = 0;
        x.Entries.add(source("noise.bin", data), "noise.bin");
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending
        // the process.
        const auto oldhandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // 100000 bytes is less than the data, so a write must fail in both cases.
        limited.rlim_cur = 100000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The limit and the handler are restored before the folder is checked, so the rest of the
        // process is not cut short.
        EXPECT_THROW(x.writearchivefile(archive), EWriteError) << small;
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, oldhandler);
        // Neither a partial archive nor a temporary file is left behind.
        EXPECT_TRUE(fs::is_empty(dir / "out")) << small;
    }
}

// The stored data is read a second time after compression; a file rewritten in
// between must not give an entry whose CRC or sizes belong to other bytes.
TEST_F(WriterTest, StoredEntryIsCoveredByItsCrcWhenTheFileChangesBetweenReads) {
    using Rewriting = RewritingXipper;
    const std::string original = tests::randombytes(5000, 10);  // does not deflate: stored
    const struct {
        const char* name;
        std::string rewritten;
        int64_t threshold;
    } cases[] = {
        {"same size", tests::randombytes(5000, 11), 0},
        {"shrunk", tests::randombytes(3000, 12), 0},
        {"grown", tests::randombytes(7000, 13), 0},
        {"same size, through a temporary file", tests::randombytes(5000, 14), 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost log;
        const std::string path = source("volatile.bin", original);
        // The threshold differs per case; 1000 is below the 5000-byte file.
        Rewriting x(log, c.threshold);
        x.LastEntryPauseMs = 0;
        // In place, as an editor or a log writer does, not as a new file.
        x.afterfirstread = [&] {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.rewritten;
        };
        x.Entries.add(path, "volatile.bin");
        x.writearchivefile(archive);

        const auto m = localheaders(archive);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].local.method, kMethodStored);
        const std::string bytes = tests::slurp(archive);
        // The data follows the 30-byte header, the name and the extra field of the only entry,
        // which starts at offset 0.
        const std::string data =
            bytes.substr(30 + m[0].name.size() + m[0].extra.size(), m[0].local.compressedsize);
        // For stored data both sizes are the count of bytes copied.
        EXPECT_EQ(m[0].local.uncompressedsize, m[0].local.compressedsize);
        // The copy takes at most the size first read. A file grown to 7000 bytes keeps 5000, one
        // shrunk to 3000 keeps all 3000, and the CRC below covers exactly these bytes.
        EXPECT_EQ(data, c.rewritten.substr(0, original.size()));
        EXPECT_EQ(m[0].local.crc32, tests::crcof(data));
        const auto central = centralheaders(archive);
        // The central record carries the same CRC and size as the local header.
        EXPECT_EQ(central[0].central.crc32, m[0].local.crc32);
        EXPECT_EQ(central[0].central.compressedsize, data.size());
        // The change is reported once, as a user log line.
        EXPECT_EQ(log.userlines,
                  std::vector<std::string>{"file changed while it was archived : " + path});
        fs::remove(archive);
    }
}

// Over the one-call limit, data that does not compress is stored after a look at
// samples of it, read once; a compressible stretch among it is enough to deflate.
TEST_F(WriterTest, LargeDataThatDoesNotCompressIsStoredWithoutDeflatingIt) {
    // Random data 300000 bytes past kWholeEntryLimit. mixed replaces 1000000 bytes at offset
    // 2000000 with compressible text.
    const std::string noise = tests::randombytes(kWholeEntryLimit + 300000, 20);
    std::string mixed = noise;
    mixed.replace(2000000, 1000000, tests::compressibletext(1000000, 21));
    const struct {
        const char* name;
        const std::string& data;
        std::string appended;  // after the deflater's look, before the copy
        uint16_t method;
    } cases[] = {
        {"random", noise, "", kMethodStored},
        {"random, grown meanwhile", noise, "more", kMethodStored},
        {"a compressible stretch", mixed, "", kMethodDeflate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost log;
        const std::string path = source("big.bin", c.data);
        RewritingXipper x(log, 0);
        x.LastEntryPauseMs = 0;
        // Appends after the deflater's look; the appended bytes never become part of the entry.
        x.afterfirstread = [&] {
            std::ofstream(path, std::ios::binary | std::ios::app) << c.appended;
        };
        x.Entries.add(path, "big.bin");
        x.writearchivefile(archive);

        const auto m = localheaders(archive);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].local.method, c.method);
        // The sizes and CRC are those of the data before the append.
        EXPECT_EQ(m[0].local.uncompressedsize, c.data.size());
        EXPECT_EQ(m[0].local.crc32, tests::crcof(c.data));
        EXPECT_EQ(centralheaders(archive)[0].central.crc32, tests::crcof(c.data));
        if (c.method == kMethodStored) {
            const std::string bytes = tests::slurp(archive);
            // Stored data appears verbatim right after the only header.
            EXPECT_TRUE(bytes.substr(30 + m[0].name.size() + m[0].extra.size(), c.data.size()) ==
                        c.data);
        } else {
            // Deflating must save more than 500000 bytes.
            EXPECT_LT(m[0].local.compressedsize, c.data.size() - 500000);
        }
        const std::vector<std::string> changed{"file changed while it was archived : " + path};
        // Only the case that grew is reported as changed.
        EXPECT_EQ(log.userlines, c.appended.empty() ? std::vector<std::string>{} : changed);
        fs::remove(archive);
    }
}

TEST_F(WriterTest, UnixModesLinksEmptyFoldersAndUtcTimes) {
    const std::string script = source("run.sh", "#!/bin/sh\necho hi\n");
    const std::string secret = source("secret", "only mine");
    ::chmod(script.c_str(), 0755);
    ::chmod(secret.c_str(), 0600);
    const std::string link = dir / "src/link";
    // A relative target, stored as the link holds it.
    ASSERT_EQ(::symlink("run.sh", link.c_str()), 0);
    const std::string empty = dir / "src/empty";
    fs::create_directory(empty);
    ::chmod(empty.c_str(), 0750);
    setmtime(script, 1000000000);  // 2001-09-09 01:46:40 UTC
    setmtime(secret, -157766400);  // 1965: before the DOS range, kept in the UTC field
    setmtime(link, 1234567890);
    setmtime(empty, 1300000000);

    TXipper x(host);
    x.UseUtf8Names = true;
    x.LastEntryPauseMs = 0;
    x.Entries.add(script, "run.sh");
    x.Entries.add(secret, "secret");
    x.Entries.add(link, "link");
    // The trailing slash makes this a folder entry.
    x.Entries.add(empty + "/", "empty/");
    x.writearchivefile(archive);
    EXPECT_TRUE(host.userlines.empty());

    const auto local = localheaders(archive);
    const auto central = centralheaders(archive);
    ASSERT_EQ(central.size(), 4u);
    const struct {
        const char* name;
        uint32_t external;
        int64_t mtime;
    } expected[] = {
        {"run.sh", (0100755u << 16) | 0x20, 1000000000},
        {"secret", (0100600u << 16) | 0x20, -157766400},
        {"link", 0120777u << 16, 1234567890},
        {"empty/", (040750u << 16) | 0x10, 1300000000},
    };
    // Every central record is made by Unix. Its external attributes hold the mode in the upper 16
    // bits, with DOS bits below: 0x20 for files, 0x10 for the folder, none for the link. Both the
    // local and central extra fields carry the UTC time.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(central[i].name, expected[i].name);
        EXPECT_EQ(central[i].central.versionmadeby >> 8, kHostUnix);
        EXPECT_EQ(central[i].central.externalattributes, expected[i].external);
        EXPECT_EQ(central[i].extra, extendedtime(expected[i].mtime));
        EXPECT_EQ(local[i].extra, extendedtime(expected[i].mtime));
    }
    EXPECT_EQ(local[1].local.moddate, 0x0021);  // the DOS fields clamp as before
    EXPECT_EQ(local[1].local.modtime, 0);

    // The link is stored, never followed: its data is the target text.
    EXPECT_EQ(local[2].local.method, kMethodStored);
    // 6 is the length of the target text "run.sh".
    EXPECT_EQ(local[2].local.compressedsize, 6u);
    EXPECT_EQ(local[2].local.crc32, tests::crcof("run.sh"));
    const std::string bytes = tests::slurp(archive);
    // The link's data lies after its local header, found through the central record's offset.
    const size_t data = static_cast<size_t>(centralheaders(archive)[2].central.localheaderoffset) +
                        30 + local[2].name.size() + local[2].extra.size();
    EXPECT_EQ(bytes.substr(data, 6), "run.sh");
    // The folder is an empty stored entry.
    EXPECT_EQ(local[3].local.method, kMethodStored);
    EXPECT_EQ(local[3].local.compressedsize, 0u);
    EXPECT_EQ(local[3].local.uncompressedsize, 0u);
}

TEST_F(WriterTest, ZipfilesTurnsFailuresIntoLogLinesAndTheErrorFlag) {
    TZipFileEntries list;
    list.add(source("a", "a"), "a");
    list.add(dir / "src/missing", "missing");
    TXipper x(host);
    x.setfilename(archive);
    x.zipfiles(list);
    // The missing file gives one log line built around the EZipError text and sets the error flag;
    // zipfiles itself does not throw here.
    ASSERT_EQ(host.userlines.size(), 1u);
    EXPECT_TRUE(host.userlogged({"unexpected error in archiver unit concerning : ", " ; File \"",
                                 "missing\" does not exist."}));
    EXPECT_TRUE(host.errorflag);

    // The archive itself cannot be created: a usage error ends the operation.
    RecordingHost other;
    TXipper y(other);
    y.setfilename(dir / "no/such/folder/a.zip");
    // A folder that does not exist makes the archive impossible to create. That is a usage error,
    // which zipfiles passes on with its own log line.
    EXPECT_THROW(y.zipfiles(list), EUsageError);
    EXPECT_EQ(other.userlines, std::vector<std::string>{"unable to handle (2248) : " +
                                                        (dir / "no/such/folder/a.zip")});
}

TEST_F(WriterTest, TemporaryFileThatCannotBeCreatedEndsTheArchive) {
    TXipper x(host);
    x.LastEntryPauseMs = 0;
    x.Entries.add(source("big", tests::compressibletext(300000, 5)), "big");
    // The archive goes to a memory stream, but the 300000-byte entry needs a temporary file in
    // this name's missing folder.
    x.setfilename(dir / "no/such/folder/a.zip");  // the temporary file goes beside it
    TMemoryStream out;
    EXPECT_THROW(x.writearchivestream(out), EUsageError);
    // Counted as unopened and logged with the folder name, then raised as a usage error.
    EXPECT_EQ(host.unopened, 1);
    EXPECT_EQ(host.userlines,
              std::vector<std::string>{"unable to handle : " + (dir / "no/such/folder")});
}

TEST_F(WriterTest, SizesComeFromTheBytesReadNotTheEarlierLookUp) {
    const std::string path = source("growing.txt", "short");
    ObservedXipper x(host);
    x.LastEntryPauseMs = 0;
    // Appends 5000 bytes after the look-up and before the read, so the size found earlier is too
    // small.
    x.beforecompression = [&](TZipFileEntry&) {
        std::ofstream(path, std::ios::binary | std::ios::app) << tests::compressibletext(5000, 6);
    };
    x.Entries.add(path, "growing.txt");
    x.writearchivefile(archive);
    EXPECT_EQ(host.userlines,
              std::vector<std::string>{"file changed while it was archived : " + path});
    TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.setoutputpath(dir / "x");
    // An error-free extraction that equals the grown file shows the entry was sized by the bytes
    // actually read.
    reader.unzipallfiles();
    EXPECT_FALSE(host.errorflag);
    EXPECT_EQ(tests::slurp(dir / "x/growing.txt"), tests::slurp(path));
}

TEST_F(WriterTest, FileGoneAtItsTurnIsSkippedAndReported) {
    class Removing : public TXipper {
      public:
        using TXipper::TXipper;
        // Deletes the file just before the base method handles it, after the whole list was
        // checked.
        void ziponefile(TZipFileEntry& e) override {
            if (e.ArchiveFileName() == "gone") fs::remove(e.DiskFileName());
            TXipper::ziponefile(e);
        }
    } x(host);
    x.LastEntryPauseMs = 0;
    x.Entries.add(source("gone", "soon gone"), "gone");
    x.Entries.add(source("kept", "kept"), "kept");
    x.writearchivefile(archive);
    // The entry is skipped as unopened rather than ending the write, so only "kept" reaches the
    // directory.
    EXPECT_EQ(host.unopened, 1);
    EXPECT_EQ(host.userlines, std::vector<std::string>{"unable to open : " + (dir / "src/gone")});
    const auto central = centralheaders(archive);
    ASSERT_EQ(central.size(), 1u);
    EXPECT_EQ(central[0].name, "kept");
}

// Small files are compressed ahead on other threads: the archive, the log and the
// progress must not depend on how many.
TEST_F(WriterTest, SameArchiveLogAndProgressForAnyNumberOfJobs) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 40; ++i) {
        // i % 3 == 0 gives random bytes, over 6000 from i = 21. Otherwise i % 7 == 0 gives an
        // empty file (7, 14, 28, 35). The rest get 200 * i + 1 bytes of text, over 6000 from i =
        // 31.
        const std::string name = "f" + std::to_string(i);
        // Text deflates, noise is stored; some go through a temporary file (over 6000
        // bytes), one is empty.
        std::string content = i % 3 == 0   ? tests::randombytes(100 + 300 * i, i)
                              : i % 7 == 0 ? std::string()
                                           : tests::compressibletext(200 * i + 1, i);
        // Archive names are spread over four numbered folders by i % 4.
        files.emplace_back(source(name, content), tests::numbered("d", i % 4) + "/" + name);
    }
    fs::create_symlink("f1", dir.path() / "src/link");
    const std::string fifo = dir / "src/fifo";
    // A fifo after index 10 and a link after index 20 add one skipped entry and one link entry.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    struct Run {
        std::string bytes;
        std::vector<std::string> userlines;
        std::vector<int> currentfiles;
        std::vector<SubPhase> subphases;
        int unopened;
    };
    std::vector<Run> runs;
    for (unsigned jobs : {1u, 2u, 4u}) {
        SCOPED_TRACE(jobs);
        RecordingHost log;
        TXipper x(log, 6000);
        x.LastEntryPauseMs = 0;
        x.Jobs = jobs;
        for (size_t i = 0; i < files.size(); ++i) {
            x.Entries.add(files[i].first, files[i].second);
            if (i == 10) x.Entries.add(fifo, "fifo");
            if (i == 20) x.Entries.add(dir / "src/link", "link");
        }
        // Removed first, so each run writes a new archive instead of meeting an existing name.
        fs::remove(archive);
        x.writearchivefile(archive);
        runs.push_back(
            {tests::slurp(archive), log.userlines, log.currentfiles, log.subphases, log.unopened});
    }
    EXPECT_EQ(runs[0].userlines, std::vector<std::string>{"unable to open : " + fifo});
    EXPECT_EQ(runs[0].unopened, 1);
    // Every entry gets a currentfile call, the fifo and the link included.
    EXPECT_EQ(runs[0].currentfiles.size(), files.size() + 2);
    for (size_t k = 1; k < runs.size(); ++k) {
        // Runs with 2 and 4 jobs must match the 1-job run byte for byte, and in log, progress and
        // counts.
        EXPECT_TRUE(runs[k].bytes == runs[0].bytes) << "archive differs at run " << k;
        EXPECT_EQ(runs[k].userlines, runs[0].userlines);
        EXPECT_EQ(runs[k].currentfiles, runs[0].currentfiles);
        EXPECT_EQ(runs[k].subphases, runs[0].subphases);
        EXPECT_EQ(runs[k].unopened, runs[0].unopened);
    }
    EXPECT_TRUE(extract());
    for (const auto& [path, name] : files)
        EXPECT_EQ(tests::slurp(dir / ("x/" + name)), tests::slurp(path)) << name;
}

// The processor time of the threads that compressed is handed to the caller, for
// files compressed ahead as for a large file cut into pieces.
TEST_F(WriterTest, HelperThreadsTimeIsCounted) {
    // With a 4 MiB threshold, the sixteen 1 MiB files are below it and the single 16 MiB file is
    // above it.
    const struct {
        const char* name;
        int files;
        size_t size;
    } cases[] = {{"small files ahead", 16, 1 << 20}, {"one file in pieces", 1, 16 << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TXipper x(host, 4 << 20);
        x.LastEntryPauseMs = 0;
        // Two jobs, so part of the work can go to a helper thread.
        x.Jobs = 2;
        for (int i = 0; i < c.files; ++i) {
            const std::string name = c.name + std::to_string(i);
            x.Entries.add(source(name, tests::compressibletext(c.size, i)), name);
        }
        fs::remove(archive);
        x.writearchivefile(archive);
        // The helpers' user plus kernel time must be above zero in both cases.
        EXPECT_GT(x.HelperTimes.user100ns + x.HelperTimes.kernel100ns, 0);
    }
}

// A file that grows between its look-up and its read ahead is sized by what was
// read, and reported.
TEST_F(WriterTest, FileChangedBeforeItsReadAheadIsSizedByWhatWasRead) {
    struct Growing : RecordingHost {
        std::string path;
        // Appends to growing.txt when entry 0 starts, which is after entry 1 was looked up.
        void currentfile(int32_t index) override {
            RecordingHost::currentfile(index);
            if (index == 0) std::ofstream(path, std::ios::binary | std::ios::app) << "longer";
        }
    } log;
    log.path = source("growing.txt", "short");
    TXipper x(log);
    x.LastEntryPauseMs = 0;
    x.Jobs = 2;
    x.Entries.add(source("first", "first"), "first");
    x.Entries.add(log.path, "growing.txt");
    x.writearchivefile(archive);
    EXPECT_EQ(log.userlines,
              std::vector<std::string>{"file changed while it was archived : " + log.path});
    EXPECT_TRUE(extract());
    // The entry holds everything that was read, the old bytes and the appended ones.
    EXPECT_EQ(tests::slurp(dir / "x/growing.txt"), "shortlonger");
}

// A file gone between its look-up and the batch that would read it ahead takes the
// usual way in its turn: the same report and the same archive as with one job.
TEST_F(WriterTest, FileGoneBeforeItsReadAheadIsReportedInItsTurn) {
    struct Removing : RecordingHost {
        std::string path;
        // Removes gone.txt when entry 0 starts, after its look-up.
        void currentfile(int32_t index) override {
            RecordingHost::currentfile(index);
            if (index == 0) fs::remove(path);
        }
    };
    std::vector<std::string> archives;
    for (unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        Removing log;
        log.path = source("gone.txt", "soon gone");
        TXipper x(log);
        x.LastEntryPauseMs = 0;
        x.Jobs = jobs;
        x.Entries.add(source("first", "first"), "first");
        x.Entries.add(log.path, "gone.txt");
        x.Entries.add(source("last", tests::compressibletext(5000, 1)), "last");
        fs::remove(archive);
        x.writearchivefile(archive);
        // Both job counts give the same single unopened report for it.
        EXPECT_EQ(log.userlines, std::vector<std::string>{"unable to open : " + log.path});
        EXPECT_EQ(log.unopened, 1);
        archives.push_back(tests::slurp(archive));
    }
    // The two archives are the same byte for byte.
    EXPECT_TRUE(archives[0] == archives[1]);
    EXPECT_TRUE(extract());
    // The entry after the skipped one extracts intact.
    EXPECT_EQ(tests::slurp(dir / "x/last"), tests::compressibletext(5000, 1));
}

// The host's defaults drive the engine as a full host does: nothing is stopped,
// nothing is left out, the bytes are the same.
TEST_F(WriterTest, AHostKeepingOnlyTheFailedFileWritesAndExtractsTheSameArchive) {
    // A host that overrides only failed and failedfile, leaving every other callback to
    // EngineHost's defaults.
    struct Bare : EngineHost {
        std::string path;
        void failed(const std::string& p) override { path = p; }
        std::string failedfile() const override { return path; }
    } bare;
    const std::string big = tests::randombytes(300000, 3);  // through a temporary file
    const std::pair<std::string, std::string> files[] = {{source("a.txt", "alpha"), "a.txt"},
                                                         {source("big.bin", big), "d/big.bin"}};
    const std::string other = dir / "out/bare.zip";
    // The same two files go once through the recording host and once through the bare one, each to
    // its own archive.
    for (auto [h, path] : {std::pair<EngineHost*, std::string>{&host, archive}, {&bare, other}}) {
        TXipper x(*h);
        x.LastEntryPauseMs = 0;
        for (const auto& [file, name] : files) x.Entries.add(file, name);
        x.writearchivefile(path);
    }
    // Identical bytes show the default callbacks neither stop the write nor leave anything out.
    EXPECT_TRUE(tests::slurp(other) == tests::slurp(archive));
    TUnXipper reader(bare, false);
    reader.setfilename(other);
    reader.setoutputpath(dir / "x");
    fs::create_directories(dir.path() / "x");
    reader.unzipallfiles();
    // Both entries extract through the bare host, and no file was recorded as failed.
    EXPECT_EQ(reader.extractedfiles(), 2);
    EXPECT_EQ(tests::slurp(dir / "x/d/big.bin"), big);
    EXPECT_TRUE(bare.path.empty());
}

TEST_F(WriterTest, CurrentFolderTextFollowsTheEntries) {
    TXipper x(host);
    x.LastEntryPauseMs = 0;
    x.Entries.add(source("1", "1"), "top.txt");
    x.Entries.add(source("2", "2"), "a/b/c.txt");
    x.Entries.add(source("3", "3"), "page_files/img.png");  // "_files" + one character: kept
    x.Entries.add(source("4", "4"), "page_files/x/img.png");
    x.writearchivefile(archive);
    // Folder text is sent only when it changes: "" for the top entry, then "a/b/".
    // page_files/img.png adds nothing, while page_files/x/img.png adds "page_files/x/".
    EXPECT_EQ(host.folders, (std::vector<std::string>{"", "a/b/", "page_files/x/"}));
}

TEST_F(WriterTest, FileNameCannotChangeWhileZipping) {
    class Renaming : public TXipper {
      public:
        using TXipper::TXipper;
        void ziponefile(TZipFileEntry& e) override {
            // While an entry is being zipped the name cannot change; the attempt throws, and the
            // write goes on.
            EXPECT_THROW(setfilename("other.zip"), EZipError);
            TXipper::ziponefile(e);
        }
    } x(host);
    x.LastEntryPauseMs = 0;
    x.Entries.add(source("a", "a"), "a");
    x.writearchivefile(archive);
    // The refused attempt left the name as it was; after the write, setfilename works again.
    EXPECT_EQ(x.FileName(), archive);
    x.setfilename("other.zip");
    EXPECT_EQ(x.FileName(), "other.zip");
}

TEST(WriterZip64, EntryCountOf0xFFFFBringsTheZip64EndRecords) {
    RecordingHost host;
    TempDir dir;
    std::vector<std::unique_ptr<TMemoryStream>> streams;
    TXipper x(host);
    x.LastEntryPauseMs = 0;
    // Entries read from memory streams, not files. Each entry holds only a pointer, so the vector
    // keeps every stream alive until the write ends.
    for (int i = 0; i < 0xFFFF; ++i) {
        auto& s = streams.emplace_back(std::make_unique<TMemoryStream>());
        s->write("x", 1);
        x.Entries.add().setArchiveFileName(tests::numbered("f", i));
        x.Entries[i].Stream = s.get();
    }
    x.writearchivefile(dir / "many.zip");
    // 0xFFFF fills the 16-bit entry count, which brings in the zip64 end records.
    EXPECT_TRUE(x.NeedsZip64);
    const std::string bytes = tests::slurp(dir / "many.zip");
    // p points one past the last byte.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size();
    const auto end = EndOfCentralDir::decode(p - 22);
    // The locator is the 20 bytes before the 22-byte end record.
    const auto loc = Zip64Locator::decode(p - 42);
    EXPECT_EQ(end.totalentries, 0xFFFF);
    ASSERT_EQ(loc.signature, kZip64LocatorSignature);
    // The locator's offset leads to the zip64 end record.
    const auto z = Zip64EndOfCentralDir::decode(reinterpret_cast<const uint8_t*>(bytes.data()) +
                                                loc.zip64recordoffset);
    EXPECT_EQ(z.signature, kZip64EndRecordSignature);
    EXPECT_EQ(z.totalentries, 0xFFFFu);
    EXPECT_EQ(z.versionneeded, 45);
    // Both records give the same directory offset, which therefore fits the 32-bit field.
    EXPECT_EQ(z.centraldiroffset, end.centraldiroffset);
    TUnXipper reader(host, false);
    reader.setfilename(dir / "many.zip");
    reader.examine();
    EXPECT_EQ(reader.entries().count(), 0xFFFFu);
    // The last entry reads back with its numbered name.
    EXPECT_EQ(reader.entries()[0xFFFE].ArchiveFileName(), "f65534");
}

// Past a size the central records wait in an unnamed file beside the archive: the
// archive must be the one built wholly in memory, and nothing else left there.
TEST(WriterCentralDirectory, RecordsHeldInAFileGiveTheSameArchiveAsInMemory) {
    RecordingHost host;
    TempDir dir;
    std::vector<std::unique_ptr<TMemoryStream>> streams;
    TXipper x(host);
    x.LastEntryPauseMs = 0;
    x.UseUtf8Names = true;
    for (int i = 0; i < 6000; ++i) {
        auto& s = streams.emplace_back(std::make_unique<TMemoryStream>());
        // Entry i holds i % 50 copies of one letter, so sizes run from 0 to 49.
        const std::string data(static_cast<size_t>(i % 50), static_cast<char>('a' + i % 26));
        s->write(data.data(), data.size());
        TZipFileEntry& e = x.Entries.add();
        // Long names with a two-byte UTF-8 character make the directory large; 6000 of them pass
        // 512 KiB.
        e.setArchiveFileName(tests::numbered("a-folder-with-a-long-name/caf\xC3\xA9-", i));
        // Each entry gets its own UTC time, i seconds after a fixed base.
        e.ModTimeUtc = 1700000000 + i;
        e.Stream = s.get();
    }
    x.writearchivefile(dir / "spilled.zip");
    TMemoryStream inmemory;
    // The same entries are written again, this time to memory.
    x.writearchivestream(inmemory);
    const std::string spilled = tests::slurp(dir / "spilled.zip");
    const auto* end = reinterpret_cast<const uint8_t*>(spilled.data()) + spilled.size() - 22;
    ASSERT_GT(EndOfCentralDir::decode(end).centraldirsize, 512u * 1024);  // past what is held
    const std::string held(reinterpret_cast<const char*>(inmemory.data()),
                           static_cast<size_t>(inmemory.size()));
    // The archive built with its records held in a file equals the one built in memory.
    EXPECT_TRUE(spilled == held) << "sizes " << spilled.size() << " and " << held.size();
    // Only spilled.zip is in the folder; holding the records left no other file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    TUnXipper reader(host, false);
    reader.setfilename(dir / "spilled.zip");
    reader.examine();
    ASSERT_EQ(reader.entries().count(), 6000u);
    EXPECT_EQ(reader.entries()[5999].ArchiveFileName(),
              tests::numbered("a-folder-with-a-long-name/caf\xC3\xA9-", 5999));
}

}  // namespace
}  // namespace morvalen::engine
