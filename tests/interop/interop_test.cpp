/*
 * Checks the engine against Info-ZIP, Python's zipfile, 7zz and bsdtar in both directions:
 * archives the engine writes must pass the peers' tests and extract to the original tree, and
 * archives the peers write must extract through the engine byte for byte. The Interop fixture
 * requires zip, unzip and python3 and builds a mixed tree before each test; the InteropUnix
 * fixture sets modes, a link and fixed times, then zips under one time zone before each test.
 * Further tests cover hostile names, patched bytes, 70000 entries and offsets past 4 GiB, reading
 * results through the engine reader, raw record decoding and the peers' exit status.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "engine/file_stream.h"
#include "engine/zip_records.h"
#include "interop_support.h"

namespace morvalen::tests {
namespace {

using engine::TFileStream;

// A tree with what archivers get wrong: UTF-8 names, empty files and folders, files on
// both sides of the in-memory threshold, a file that deflate makes larger.
void maketree(const fs::path& root) {
    writefile(root / "readme.txt", compressibletext(1000, 1));
    writefile(root / "empty.txt", "");
    writefile(root / "caf\xC3\xA9 cr\xC3\xA8me.txt", "accents");
    writefile(root / "\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87\xE4\xBB\xB6.txt", "CJK");
    writefile(root / "deep/er/still/at.bin", compressibletext(262144, 2));
    writefile(root / "deep/above.bin", compressibletext(300000, 3));
    // Random bytes do not compress, so the engine is expected to store this file; the first test
    // checks method 0 and the full 100000 bytes for it.
    writefile(root / "deep/noise.bin", randombytes(100000, 4));
    writefile(root / "run.sh", "#!/bin/sh\necho hi\n");
    // The peer tests later expect run.sh to come back with exactly these permission bits.
    fs::permissions(root / "run.sh", fs::perms(0755));
    fs::create_directories(root / "hollow");
}

// Compares by index in the order treeof gives both trees; the size assertion comes first so b[i]
// stays in range, and each differing entry is named in its failure.
void expectsametree(const fs::path& expected, const fs::path& actual) {
    const auto a = treeof(expected);
    const auto b = treeof(actual);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first);
        EXPECT_TRUE(a[i].second == b[i].second) << a[i].first << " differs";
    }
}

class Interop : public ::testing::Test {
  protected:
    TempDir dir;
    RecordingHost host;
    fs::path src = dir.path() / "src";
    void SetUp() override {
        for (const char* tool : {"zip", "unzip", "python3"}) {
            // A fatal failure in SetUp keeps the test body from running, so a missing tool gives
            // one clear message instead of a run of failing commands.
            ASSERT_TRUE(havetool(tool)) << tool << " is needed by the interoperability tests";
        }
        maketree(src);
    }
};

TEST_F(Interop, EngineArchivesPassUnzipAndPythonAndGiveTheTreeBack) {
    const std::string archive = dir / "engine.zip";
    zipwithengine(src.string(), archive, host);
    EXPECT_FALSE(host.errorflag);

    const CommandResult test = run("unzip -t " + quoted(archive));
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;

    // Prints name|method|size per entry; testzip returns None only when every CRC matches, and the
    // assert makes the script exit nonzero otherwise, which python() reports as a failure.
    const std::string names = python(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        print(i.filename, i.compress_type, i.file_size, sep='|')
)",
                                     {archive});
    EXPECT_NE(names.find("caf\xC3\xA9 cr\xC3\xA8me.txt|0|7"), std::string::npos) << names;
    EXPECT_NE(names.find("\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87\xE4\xBB\xB6.txt|"),
              std::string::npos);
    EXPECT_NE(names.find("deep/noise.bin|0|100000"), std::string::npos) << names;
    EXPECT_NE(names.find("empty.txt|0|0"), std::string::npos) << names;
    // A folder entry's name ends in a slash and it carries no data.
    EXPECT_NE(names.find("hollow/|0|0"), std::string::npos) << names;

    const fs::path out = dir.path() / "byunzip";
    // Under a UTF-8 locale, as a user with UTF-8 names has: without one, unzip writes
    // names it takes from Unicode path fields as "#U00e9" escapes.
    const CommandResult extract =
        run("LC_ALL=C.UTF-8 unzip -q " + quoted(archive) + " -d " + quoted(out.string()));
    EXPECT_EQ(extract.status, 0) << extract.output;
    expectsametree(src, out);
    EXPECT_TRUE(fs::is_directory(out / "hollow"));

    // And the engine reads its own archive back the same.
    const fs::path mine = dir.path() / "byengine";
    // The same host as the zip step is reused, so errorflag here also covers anything raised while
    // zipping.
    unzipwithengine(archive, mine.string(), host);
    EXPECT_FALSE(host.errorflag);
    expectsametree(src, mine);
}

// Runs a piece of code with TZ set, as a user in that time zone would.
template <class Body>
void intimezone(const char* zone, Body&& body) {
    // The value is copied before setenv, which may replace the string that getenv pointed to.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", zone, 1);
    ::tzset();
    body();
    if (old) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

struct StatResult {
    bool found = false;
    struct stat st {};
};
StatResult lstatof(const fs::path& path) {
    StatResult r;
    // lstat does not follow links, so sub/tool is seen as the link itself; found stays false when
    // the path is missing.
    r.found = ::lstat(path.c_str(), &r.st) == 0;
    return r;
}

// A Linux tree with what a round trip loses most easily, zipped by the engine under
// TZ=Asia/Tokyo, to be extracted under TZ=UTC.
class InteropUnix : public ::testing::Test {
  protected:
    struct Stamp {
        const char* rel;
        time_t mtime;
    };
    // Times set in SetUp and checked after extraction; 1000000001 and 1234567891 are odd seconds,
    // which the two-second DOS time of a zip entry cannot hold exactly.
    static constexpr Stamp kTimes[] = {{"run.sh", 1000000001},
                                       {"secret.txt", 1234567891},
                                       {"sub/data.txt", 1500000000},
                                       {"hollow", 1300000000}};

    void SetUp() override {
        writefile(src / "run.sh", "#!/bin/sh\necho hi\n");
        writefile(src / "secret.txt", "only mine");
        writefile(src / "sub/data.txt", compressibletext(5000, 5));
        fs::create_directories(src / "hollow");
        // Within its folder: 7-Zip refuses to make links that climb out ("..").
        fs::create_symlink("data.txt", src / "sub/tool");
        ::chmod((src / "run.sh").c_str(), 0755);
        ::chmod((src / "secret.txt").c_str(), 0600);
        ::chmod((src / "hollow").c_str(), 0750);
        ::chmod((src / "sub/data.txt").c_str(), 0644);
        for (const auto& t : kTimes) {
            // Access and modification times are both set to the same whole second.
            const struct timespec ts[2] = {{t.mtime, 0}, {t.mtime, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (src / t.rel).c_str(), ts, 0), 0) << t.rel;
        }
        // Tokyo is nine hours ahead of UTC, so a peer that restored only the local DOS time would
        // be nine hours off when extracting under TZ=UTC.
        intimezone("Asia/Tokyo", [&] { zipwithengine(src.string(), archive, host); });
        ASSERT_FALSE(host.errorflag);
    }

    // Every mode, the link, the empty folder and every time came back.
    void expecttreeback(const fs::path& out) {
        for (const auto& [rel, mode] :
             std::vector<std::pair<const char*, mode_t>>{{"run.sh", 0100755},
                                                         {"secret.txt", 0100600},
                                                         {"sub/data.txt", 0100644},
                                                         {"hollow", 040750}}) {
            const auto got = lstatof(out / rel);
            ASSERT_TRUE(got.found) << rel;
            // The mask keeps the file type bits with the permissions: 0100755 is a regular file,
            // 040750 a directory.
            EXPECT_EQ(got.st.st_mode & 0177777, mode) << rel;
        }
        for (const auto& t : kTimes) {
            // Two seconds of slack covers rounding to the DOS time's two-second steps, while a
            // nine-hour shift still fails.
            EXPECT_LE(std::abs(lstatof(out / t.rel).st.st_mtime - t.mtime), 2) << t.rel;
        }
        ASSERT_TRUE(fs::is_symlink(out / "sub/tool"));
        EXPECT_EQ(fs::read_symlink(out / "sub/tool"), "data.txt");
        EXPECT_EQ(slurp(out / "sub/data.txt"), slurp(src / "sub/data.txt"));
    }

    TempDir dir;
    RecordingHost host;
    const fs::path src = dir.path() / "src";
    const std::string archive = dir / "unix.zip";
};

TEST_F(InteropUnix, LinuxTreeComesBackWholeFromPeersInAnotherTimeZone) {
    struct Peer {
        const char* name;
        std::string command;
    };
    const fs::path byunzip = dir.path() / "unzip", by7zz = dir.path() / "7zz",
                   bybsdtar = dir.path() / "bsdtar";
    std::vector<Peer> peers = {
        {"unzip", "TZ=UTC LC_ALL=C.UTF-8 unzip -q " + quoted(archive) + " -d " + quoted(byunzip)}};
    if (havetool("7zz")) {
        peers.push_back({"7zz", "TZ=UTC 7zz x -y -bd -o" + quoted(by7zz) + " " + quoted(archive)});
    } else {
        ADD_FAILURE() << "7zz is not installed";
    }
    if (havetool("bsdtar")) {
        // bsdtar -C needs the folder to exist beforehand, hence the mkdir; -p keeps the stored
        // permissions.
        peers.push_back({"bsdtar", "mkdir -p " + quoted(bybsdtar) + " && TZ=UTC bsdtar -xpf " +
                                       quoted(archive) + " -C " + quoted(bybsdtar)});
    } else {
        ADD_FAILURE() << "bsdtar is not installed";
    }
    for (const Peer& peer : peers) {
        SCOPED_TRACE(peer.name);
        const CommandResult r = run(peer.command);
        ASSERT_EQ(r.status, 0) << r.output;
        // Each peer extracts into a folder named after it, which is why the three output paths end
        // in the peer names.
        expecttreeback(dir.path() / peer.name);
    }
}

// Disabled until the reader applies Unix modes, links and the UTC time field: the
// extraction side of this round trip is being rebuilt separately; enable it with it.
TEST_F(InteropUnix, LinuxTreeComesBackWholeFromMorvalenInAnotherTimeZone) {
    const fs::path out = dir.path() / "morvalen";
    RecordingHost reading;
    intimezone("UTC", [&] { unzipwithengine(archive, out.string(), reading); });
    EXPECT_FALSE(reading.errorflag);
    expecttreeback(out);
}

TEST_F(Interop, PeerArchivesAreExtractedByteForByte) {
    fs::create_directories(dir.path() / "peers");
    const std::string s = quoted(src.string());
    const std::string p = dir / "peers";
    // Info-ZIP: deflated, stored, forced zip64, and streamed to a pipe (data descriptors).
    for (const std::string command :
         {"zip -q -r ../peers/zip_deflated.zip .", "zip -q -r -0 ../peers/zip_stored.zip .",
          "zip -q -r -fz ../peers/zip_forced64.zip .",
          "zip -q -r - . | cat > ../peers/zip_streamed.zip"}) {
        // Each command runs inside src so the stored names are relative to it, and the archives
        // land in the sibling peers folder.
        const CommandResult r = run("cd " + s + " && " + command);
        ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
    }
    // Builds four more archives from the same files in sorted walk order: stored, deflated, every
    // entry forced to zip64 through ZipInfo and force_zip64, and deflated into a writer with no
    // seek, which makes zipfile put sizes in data descriptors.
    python(dir, R"(
import io, os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
files = []
for root, dirs, names in os.walk(src):
    dirs.sort()
    for n in sorted(names):
        files.append((os.path.join(root, n), os.path.relpath(os.path.join(root, n), src)))

def build(name, method, force64=False):
    with zipfile.ZipFile(os.path.join(out, name), 'w', method) as z:
        for path, rel in files:
            if force64:
                info = zipfile.ZipInfo.from_file(path, rel)
                info.compress_type = method
                with open(path, 'rb') as f, z.open(info, 'w', force_zip64=True) as w:
                    w.write(f.read())
            else:
                z.write(path, rel)

build('py_stored.zip', zipfile.ZIP_STORED)
build('py_deflated.zip', zipfile.ZIP_DEFLATED)
build('py_forced64.zip', zipfile.ZIP_DEFLATED, True)

class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)

with open(os.path.join(out, 'py_streamed.zip'), 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        for path, rel in files:
            z.write(path, rel)
)",
           {src.string(), p});

    const std::string archives[] = {"zip_deflated", "zip_stored",  "zip_forced64", "zip_streamed",
                                    "py_stored",    "py_deflated", "py_forced64",  "py_streamed"};
    for (const auto& name : archives) {
        SCOPED_TRACE(name);
        const std::string zip = p + "/" + name + ".zip";
        ASSERT_TRUE(fs::exists(zip));
        RecordingHost h;
        const fs::path out = dir.path() / ("out_" + name);
        unzipwithengine(zip, out.string(), h);
        EXPECT_FALSE(h.errorflag);
        // The message after << is built only when the expectation fails, that is when userlines
        // has an entry.
        EXPECT_TRUE(h.userlines.empty()) << h.userlines.front();
        expectsametree(src, out);
        // Unix modes of these archives are applied.
        struct stat st {};
        ASSERT_EQ(::stat((out / "run.sh").c_str(), &st), 0);
        // Only the permission bits are compared; maketree gave run.sh mode 0755.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
    }

    // The streamed ones really defer their sizes, and the forced ones really are zip64.
    const std::string bytes = slurp(p + "/py_streamed.zip");
    // Offset 6 of the first local header is the general-purpose flag word; bit 3 (0x0008) says the
    // CRC and sizes follow the data in a descriptor.
    EXPECT_TRUE(engine::getle16(reinterpret_cast<const uint8_t*>(bytes.data()) + 6) & 0x0008);
    const std::string zipbytes = slurp(p + "/zip_streamed.zip");
    EXPECT_TRUE(engine::getle16(reinterpret_cast<const uint8_t*>(zipbytes.data()) + 6) & 0x0008);
    for (const char* forced : {"/zip_forced64.zip", "/py_forced64.zip"}) {
        const std::string f = slurp(p + forced);
        // Offset 4 of the first local header is the version needed to extract, and 45 is the value
        // for zip64.
        EXPECT_EQ(engine::getle16(reinterpret_cast<const uint8_t*>(f.data()) + 4), 45) << forced;
    }
}

TEST_F(Interop, SymbolicLinkStoredByZipComesBackAsALink) {
    fs::create_symlink("readme.txt", src / "link.txt");
    const CommandResult r =
        run("cd " + quoted(src.string()) + " && zip -q -y ../links.zip readme.txt link.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    const fs::path out = dir.path() / "out";
    unzipwithengine(dir / "links.zip", out.string(), host);
    EXPECT_FALSE(host.errorflag);
    EXPECT_TRUE(fs::is_symlink(out / "link.txt"));
    EXPECT_EQ(fs::read_symlink(out / "link.txt"), "readme.txt");
    EXPECT_EQ(slurp(out / "readme.txt"), slurp(src / "readme.txt"));
}

TEST_F(Interop, HostileArchiveWritesNothingOutsideTheOutputFolder) {
    const std::string archive = dir / "hostile.zip";
    const std::string outside = dir / "x";
    // Writes four entries: two climbing out with "..", one under the absolute path of dir/x, and
    // one ordinary file.
    python(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in ['../x', sys.argv[2], 'a/../../x', 'ok.txt']:
        z.writestr(zipfile.ZipInfo(name), b'payload')
    print(z.namelist())
)",
           {archive, outside});
    // Two levels below the scratch folder, so that every escape lands where the test
    // looks and nothing else on the machine is in the way.
    const fs::path out = dir.path() / "deep" / "out";
    fs::create_directories(out);
    unzipwithengine(archive, out.string(), host);
    // From deep/out both "../x" and "a/../../x" resolve to deep/x, and the absolute name to dir/x,
    // so these two paths cover all three escapes.
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(dir.path() / "deep" / "x"));
    std::vector<std::string> inside;
    for (const auto& e : fs::recursive_directory_iterator(out))
        inside.push_back(fs::relative(e.path(), out));
    EXPECT_EQ(inside, std::vector<std::string>{"ok.txt"});
    // Three entries were refused and only ok.txt was extracted.
    EXPECT_EQ(host.unopened, 3);
    EXPECT_TRUE(host.errorflag);
    EXPECT_TRUE(host.userlogged({"../x"}));
    EXPECT_TRUE(host.userlogged({"a/../../x"}));
    EXPECT_TRUE(host.userlogged({outside}));
}

TEST_F(Interop, DamagedEntriesOfAPeerArchiveAreReported) {
    // Python writes; bytes are patched: a CRC, and the encryption flag of another entry.
    const std::string archive = dir / "patched.zip";
    python(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('crc.txt', b'checked ' * 100)
    z.writestr('locked.txt', b'secret')
    z.writestr('fine.txt', b'fine')
)",
           {archive});
    std::string bytes = slurp(archive);
    const size_t first = bytes.find("PK\x03\x04");
    // The CRC-32 sits at offset 14 of a local header; flipping its low byte makes it disagree with
    // the data.
    bytes[first + 14] = static_cast<char>(bytes[first + 14] ^ 0xFF);  // local CRC of crc.txt
    // The search starts past the first signature, so it finds the next local header, that of
    // locked.txt.
    const size_t second = bytes.find("PK\x03\x04", first + 4);
    // Bit 0 of the flag word at offset 6 marks the entry as encrypted, so extracting it needs a
    // password the run does not have.
    bytes[second + 6] = static_cast<char>(bytes[second + 6] | 1);  // local flags of locked.txt
    writefile(archive, bytes);

    const fs::path out = dir.path() / "out";
    unzipwithengine(archive, out.string(), host);
    EXPECT_TRUE(host.errorflag);
    EXPECT_TRUE(host.userlogged({"crc.txt", "Invalid CRC checksum while unzipping crc.txt."}));
    EXPECT_TRUE(host.userlogged({"skipped (no password) : locked.txt"}));
    // The two damaged entries do not stop the later one from being extracted.
    EXPECT_EQ(slurp(out / "fine.txt"), "fine");
    // Peers agree that the archive is damaged.
    EXPECT_NE(run("unzip -t " + quoted(archive)).status, 0);
}

TEST_F(Interop, ManySmallFilesBringTheZip64EndRecords) {
    const fs::path many = dir.path() / "many";
    // 70 folders of 1000 files give 70000 entries, more than the 65535 a 16-bit count can hold.
    for (int d = 0; d < 70; ++d) {
        fs::create_directories(many / std::to_string(d));
        for (int f = 0; f < 1000; ++f) {
            std::ofstream(many / std::to_string(d) / std::to_string(f)) << d << ' ' << f;
        }
    }
    const std::string archive = dir / "many.zip";
    engine::TXipper x(host);
    x.UseUtf8Names = true;
    x.LastEntryPauseMs = 0;
    for (int d = 0; d < 70; ++d) {
        for (int f = 0; f < 1000; ++f) {
            const std::string rel = std::to_string(d) + "/" + std::to_string(f);
            x.Entries.add((many / rel).string(), rel);
        }
    }
    x.writearchivefile(archive);
    EXPECT_TRUE(x.NeedsZip64);

    const std::string bytes = slurp(archive);
    const auto* end = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size();
    // With no archive comment the classic end record is the last 22 bytes; its entry count is
    // saturated at 0xFFFF, which points readers to the zip64 record.
    EXPECT_EQ(engine::EndOfCentralDir::decode(end - 22).totalentries, 0xFFFF);
    // The zip64 locator is 20 bytes and sits directly before the end record, so it starts 42 bytes
    // from the end.
    EXPECT_EQ(engine::Zip64Locator::decode(end - 42).signature, engine::kZip64LocatorSignature);

    const CommandResult test = run("unzip -tq " + quoted(archive));
    EXPECT_EQ(test.status, 0) << test.output;
    // All 70000 names must be listed, the last being 69/999 with the text "69 999".
    EXPECT_EQ(python(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = z.namelist()
    print(len(names), names[-1], z.read(names[-1]).decode())
)",
                     {archive}),
              "70000 69/999 69 999\n");

    engine::TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    ASSERT_EQ(reader.entries().count(), 70000u);
    EXPECT_EQ(reader.entries()[69999].ArchiveFileName(), "69/999");
}

TEST_F(Interop, LocalHeadersBeyondFourGiBCarryTheirOffsetInZip64Fields) {
    // The archive starts behind a sparse hole of 4 GiB, so every header offset needs
    // the zip64 field without 4 GiB of data being written.
    const std::string archive = dir / "far.zip";
    // 2^32 + 7 = 4294967303 is past 0xFFFFFFFF, so even the first header's offset needs the zip64
    // field.
    const int64_t hole = (int64_t{1} << 32) + 7;
    {
        // The braces end the writer and the stream before the archive is read back.
        TFileStream out(host, archive, engine::fmCreate);
        // Seeking past the end of the new empty file leaves a hole, so writing starts at offset
        // hole.
        out.seek(hole, engine::SeekOrigin::begin);
        engine::TXipper x(host);
        x.UseUtf8Names = true;
        x.LastEntryPauseMs = 0;
        x.setfilename(archive);
        x.Entries.add((src / "readme.txt").string(), "readme.txt");
        x.Entries.add((src / "deep/noise.bin").string(), "noise.bin");
        x.writearchivestream(out);
        EXPECT_TRUE(x.NeedsZip64);
    }
    engine::TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    ASSERT_EQ(reader.entries().count(), 2u);
    // The writer starts at the stream's current position, so the first header sits exactly at the
    // hole's end.
    EXPECT_EQ(reader.entries()[0].HdrPos, hole);
    EXPECT_GT(reader.entries()[1].HdrPos, hole);

    // Python takes the offsets from the central zip64 fields and checks every CRC.
    EXPECT_EQ(python(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.header_offset)
    print(z.testzip())
)",
                     {archive}),
              "readme.txt " + std::to_string(hole) + "\nnoise.bin " +
                  std::to_string(reader.entries()[1].HdrPos) + "\nNone\n");
    const CommandResult test = run("unzip -t " + quoted(archive));
    EXPECT_EQ(test.status, 0) << test.output;

    const fs::path out = dir.path() / "out";
    unzipwithengine(archive, out.string(), host);
    EXPECT_FALSE(host.errorflag);
    EXPECT_EQ(slurp(out / "readme.txt"), slurp(src / "readme.txt"));
    EXPECT_EQ(slurp(out / "noise.bin"), slurp(src / "deep/noise.bin"));
}

}  // namespace
}  // namespace morvalen::tests
