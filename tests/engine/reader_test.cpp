#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "common/recording_host.h"
#include "common/zip_testkit.h"
#include "engine/xipper_reader.h"
#include "engine/xipper_writer.h"
#include "engine/zip_errors.h"
#include "platform/files.h"

namespace morvalen::engine {
namespace {

using tests::RawEntry;
using tests::RecordingHost;
using tests::TempDir;
namespace fs = std::filesystem;

class ReaderTest : public ::testing::Test {
  protected:
    TempDir dir;
    RecordingHost host;
    std::string archive = dir / "a.zip";
    std::string out = dir / "out";
    void SetUp() override { host.unzip = true; }

    void writezip(const std::vector<RawEntry>& entries, const std::string& comment = "") {
        tests::writefile(archive, tests::buildzip(entries, comment));
    }
    void unzip(bool flat = false) {
        TUnXipper reader(host, flat);
        reader.setfilename(archive);
        reader.setoutputpath(out);
        reader.unzipallfiles();
    }
    std::string outfile(const std::string& rel) { return tests::slurp(fs::path(out) / rel); }
    std::vector<std::string> outnames() {
        std::vector<std::string> names;
        if (!fs::exists(out)) return names;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            names.push_back(fs::relative(e.path(), out).string() + (e.is_directory() ? "/" : ""));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

RawEntry stored(const std::string& name, const std::string& content) {
    RawEntry e;
    e.name = name;
    e.content = content;
    return e;
}

RawEntry deflated(const std::string& name, const std::string& content) {
    RawEntry e = stored(name, content);
    e.method = 8;
    return e;
}

std::string zipmessage(std::string_view text, const std::string& arg) {
    return formatmessage(text, {arg});
}

TEST_F(ReaderTest, ExtractsStoredAndDeflatedEntriesWithFolders) {
    const std::string text = tests::compressibletext(70000, 1);
    RawEntry d = stored("sub/", "");
    d.external = 0x10;
    writezip(
        {d, stored("sub/a.txt", "alpha"), deflated("sub/deep/b.txt", text), stored("empty", "")});
    unzip();
    EXPECT_EQ(outnames(), (std::vector<std::string>{"empty", "sub/", "sub/a.txt", "sub/deep/",
                                                    "sub/deep/b.txt"}));
    EXPECT_EQ(outfile("sub/a.txt"), "alpha");
    EXPECT_EQ(outfile("sub/deep/b.txt"), text);
    EXPECT_FALSE(host.errorflag);
    EXPECT_EQ(host.filecount, 4);
    EXPECT_EQ(host.subphases, (std::vector<int>{3, 4, 3, 4, 3, 4, 3, 4}));
    EXPECT_TRUE(host.userlines.empty());

    host.progresslog = true;
    unzip();
    ASSERT_EQ(host.progresslines.size(), 8u);
    EXPECT_EQ(host.progresslines[0], "13**pulsing start entry for file : 0");
    EXPECT_EQ(host.progresslines[7], "14**pulsing end entry for file : 3");
}

TEST_F(ReaderTest, OnlyAnEndRecordIsCorrupt) {
    writezip({});
    EXPECT_EQ(fs::file_size(archive), 22u);
    TUnXipper reader(host, false);
    reader.setfilename(archive);
    try {
        reader.examine();
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_EQ(std::string(e.what()), "Corrupt ZIP file " + archive + ".");
    }
}

TEST_F(ReaderTest, CommentAndTrailingBytesAreTolerated) {
    tests::writefile(archive, tests::buildzip({stored("a.txt", "a")}, "the comment") + "xyz");
    TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    EXPECT_EQ(reader.comment(), "the comment");
    ASSERT_EQ(reader.entries().count(), 1u);
    reader.setoutputpath(out);
    reader.unzipallfiles();
    EXPECT_EQ(outfile("a.txt"), "a");
}

TEST_F(ReaderTest, TakenNamesGetNumbersAndAreNeverReplaced) {
    writezip({stored("a.txt", "new")});
    tests::writefile(fs::path(out) / "a.txt", "mine");
    unzip();
    unzip();
    EXPECT_EQ(outfile("a.txt"), "mine");
    EXPECT_EQ(outfile("a.txt_1"), "new");
    EXPECT_EQ(outfile("a.txt_2"), "new");
    EXPECT_FALSE(host.errorflag);
}

TEST_F(ReaderTest, FlatModePutsEveryFileInTheOutputFolder) {
    RawEntry d = stored("x/", "");
    d.external = 0x10;
    writezip({d, stored("x/a.txt", "xa"), stored("y/a.txt", "ya"), stored("y/z/b.txt", "b")});
    unzip(true);
    EXPECT_EQ(outnames(), (std::vector<std::string>{"a.txt", "a.txt_1", "b.txt"}));
    EXPECT_EQ(outfile("a.txt"), "xa");
    EXPECT_EQ(outfile("a.txt_1"), "ya");
}

TEST_F(ReaderTest, UnicodePathFieldIsUsedOnlyWithFlagsOfExactly0x0800) {
    const std::string header = "plain.txt";
    const std::string unicode = "\xC3\xA9t\xC3\xA9.txt";
    RawEntry exact = stored(header, "exact");
    exact.localextra = tests::unicodepathfield(header, unicode);
    RawEntry other = stored("other.txt", "descriptor");
    other.flags = 0x0808;
    other.localextra = tests::unicodepathfield("other.txt", "\xC3\xBC.txt");
    RawEntry badcrc = stored("bad.txt", "bad");
    badcrc.localextra = tests::unicodepathfield("not the header name", "ignored.txt");
    writezip({exact, other, badcrc});
    unzip();
    EXPECT_EQ(outnames(), (std::vector<std::string>{"bad.txt", "other.txt", unicode}));
    EXPECT_EQ(outfile(unicode), "exact");
}

// The stop is read per buffer: the entry in progress is cut short and removed.
TEST_F(ReaderTest, AbortStopsWithinTheCurrentEntry) {
    std::vector<RawEntry> entries;
    for (const char* n : {"1", "2", "3", "4", "5"})
        entries.push_back(deflated(n, tests::compressibletext(30000, n[0])));
    writezip(entries);
    host.abortatfile = 2;
    unzip();
    EXPECT_EQ(outnames(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(outfile("2"), entries[1].content);
    EXPECT_EQ(host.debuglines, std::vector<std::string>{"break in unzipallfiles line 3159"});
}

TEST_F(ReaderTest, EntryFailuresAreReportedAndTheRunGoesOn) {
    const std::string text = tests::compressibletext(20000, 2);
    RawEntry badcrc = deflated("badcrc.txt", text);
    badcrc.crc = 0x12345678;
    RawEntry badstored = stored("badstored.txt", "stored");
    badstored.crc = 0x1;
    RawEntry encrypted = stored("secret.txt", "xxxx");
    encrypted.flags |= 0x0001;
    RawEntry patch = stored("patch.txt", "xxxx");
    patch.flags |= 0x0020;
    RawEntry bzip = stored("bz.txt", "xxxx");
    bzip.method = 12;
    RawEntry damaged = deflated("damaged.txt", text);
    RawEntry ok = stored("ok.txt", "fine");
    std::string zip = tests::buildzip({badcrc, badstored, encrypted, patch, bzip, damaged, ok});
    // Scramble the middle of the damaged entry's deflate data.
    const size_t at = zip.find("damaged.txt") + 11 + 40;
    for (size_t i = at; i < at + 30; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5A);
    tests::writefile(archive, zip);
    unzip();

    EXPECT_TRUE(host.errorflag);
    EXPECT_EQ(outfile("ok.txt"), "fine");
    EXPECT_EQ(outfile("badcrc.txt"), text);  // what was written stays
    EXPECT_TRUE(fs::exists(fs::path(out) / "damaged.txt"));
    EXPECT_FALSE(fs::exists(fs::path(out) / "secret.txt"));
    EXPECT_FALSE(fs::exists(fs::path(out) / "bz.txt"));
    EXPECT_TRUE(host.userlogged({"badcrc.txt", zipmessage(msg::serrinvalidcrc, "badcrc.txt")}));
    EXPECT_TRUE(
        host.userlogged({"badstored.txt", zipmessage(msg::serrinvalidcrc, "badstored.txt")}));
    EXPECT_TRUE(host.userlogged(
        {"secret.txt", "Cannot unzip item \"secret.txt\" : encryption is not supported."}));
    EXPECT_TRUE(host.userlogged(
        {"patch.txt", "Cannot unzip item \"patch.txt\" : Patch sets are not supported."}));
    EXPECT_TRUE(host.userlogged({"bz.txt", "Unsupported compression format 12"}));
    EXPECT_TRUE(host.userlogged({"damaged.txt", "Decompression error"}));
    EXPECT_EQ(host.userlines.size(), 6u);
    EXPECT_EQ(host.errorlines.size(), 6u);
    EXPECT_EQ(
        host.errorlines[0],
        "error in unzipallfiles (line 3132) : Invalid CRC checksum while unzipping badcrc.txt.");
}

TEST_F(ReaderTest, HostileNamesAreRefusedAndNothingLandsOutside) {
    fs::create_directories(out);
    writezip({stored("../x1", "1"), stored("/tmp/morvalen-hostile-x2", "2"),
              stored("a/../../x3", "3"), stored("..\\x4", "4"), stored("C:/x5", "5"),
              stored("a/..", "6"), stored("", "7"), stored("fine/..name", "ok")});
    unzip();
    unzip(true);
    EXPECT_FALSE(fs::exists(dir / "x1"));
    EXPECT_FALSE(fs::exists("/tmp/morvalen-hostile-x2"));
    EXPECT_FALSE(fs::exists(dir / "x3"));
    EXPECT_FALSE(fs::exists(dir / "x4"));
    EXPECT_EQ(outnames(), (std::vector<std::string>{"..name", "fine/", "fine/..name"}));
    EXPECT_EQ(host.unopened, 14);
    EXPECT_TRUE(host.errorflag);
    EXPECT_TRUE(host.userlogged({"refused (outside the output folder) : ../x1"}));
    EXPECT_TRUE(host.userlogged({"refused (outside the output folder) : a/../../x3"}));
    EXPECT_TRUE(host.userlogged({"refused (outside the output folder) : ../x4"}));
}

TEST(ReaderNames, OutsideNames) {
    for (const char* bad :
         {"", "/a", "..", "../a", "a/..", "a/../b", "C:a", "c:/a", "//server/x"}) {
        EXPECT_TRUE(isoutsidename(bad)) << bad;
    }
    EXPECT_TRUE(isoutsidename(std::string("a\0/../../b", 10)));
    for (const char* fine : {"a", "a/b", "..a", "a..", "a/...", "./a", "a//b", "1:x"}) {
        EXPECT_FALSE(isoutsidename(fine)) << fine;
    }
}

TEST_F(ReaderTest, OutputThatCannotBeCreatedIsLoggedCountedAndFlagged) {
    tests::writefile(fs::path(out) / "blocker", "a regular file");
    writezip(
        {stored("blocker/child.txt", "x"), stored(std::string(300, 'n'), "y"), stored("ok", "z")});
    unzip();
    EXPECT_EQ(host.unopened, 2);
    EXPECT_TRUE(host.errorflag);
    EXPECT_TRUE(host.userlogged({"unable to create : " + out + "/blocker/child.txt"}));
    EXPECT_TRUE(host.userlogged({"unable to create : " + out + "/" + std::string(300, 'n')}));
    EXPECT_EQ(outfile("ok"), "z");
}

TEST_F(ReaderTest, DeferredSizesComeFromTheCentralDirectory) {
    const std::string text = tests::compressibletext(5000, 3);
    RawEntry s = stored("stored.txt", text);
    s.flags = 0x0808;
    s.localcrc = 0, s.localcompressed = 0, s.localuncompressed = 0;
    RawEntry d = deflated("deflated.txt", text);
    d.flags = 0x0808;
    d.localcrc = 0, d.localcompressed = 0, d.localuncompressed = 0;
    writezip({s, d});
    unzip();
    EXPECT_FALSE(host.errorflag);
    EXPECT_EQ(outfile("stored.txt"), text);
    EXPECT_EQ(outfile("deflated.txt"), text);

    // Without the flag a local size of 0 means no data: an empty file, and the CRC
    // the central directory gives shows that it is not the entry's content.
    RawEntry zero = stored("zero.txt", text);
    zero.localcompressed = 0;
    writezip({zero});
    host.errorflag = false;
    fs::remove_all(out);
    unzip();
    EXPECT_EQ(outfile("zero.txt"), "");
    EXPECT_TRUE(host.errorflag);
}

TEST_F(ReaderTest, Zip64FieldsAreReadValueByValue) {
    // Central headers with sentinels whose values follow in zip64 fields holding only
    // those values, as the format lays them out; a second entry after each proves the
    // reading position.
    RawEntry a = stored("a.txt", "alpha");
    a.centralextra = std::string("\x01\x00\x08\x00", 4) + std::string("\x05\0\0\0\0\0\0\0", 8);
    RawEntry b = stored("b.txt", "bravo!");
    RawEntry c = stored("c.txt", "charlie");
    std::string zip = tests::buildzip({a, b, c});
    // a: uncompressed size field := sentinel.
    size_t central = zip.find("PK\x01\x02");
    zip.replace(central + 24, 4, "\xFF\xFF\xFF\xFF");
    tests::writefile(archive, zip);
    TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    ASSERT_EQ(reader.entries().count(), 3u);
    EXPECT_EQ(reader.entries()[0].Size, 5);
    EXPECT_EQ(reader.entries()[1].ArchiveFileName(), "b.txt");
    EXPECT_EQ(reader.entries()[2].ArchiveFileName(), "c.txt");

    // The old full 28-byte block: every value present, 0 where the header did not
    // need one.
    RawEntry old = stored("old.txt", "old way");
    old.centralextra =
        std::string("\x01\x00\x1C\x00", 4) + std::string("\x07", 1) + std::string(27, '\0');
    zip = tests::buildzip({old, c});
    central = zip.find("PK\x01\x02");
    zip.replace(central + 24, 4, "\xFF\xFF\xFF\xFF");
    tests::writefile(archive, zip);
    reader.examine();
    ASSERT_EQ(reader.entries().count(), 2u);
    EXPECT_EQ(reader.entries()[0].Size, 7);
    EXPECT_EQ(reader.entries()[0].CompressedSize, 7);
    EXPECT_EQ(reader.entries()[0].HdrPos, 0);
    reader.setoutputpath(out);
    reader.unzipallfiles();
    EXPECT_EQ(outfile("old.txt"), "old way");
    EXPECT_EQ(outfile("c.txt"), "charlie");
}

TEST_F(ReaderTest, NamesWithoutTheFlagThatAreNotUtf8AreCodePage437) {
    RawEntry e = stored("r\x82sum\x82.txt", "cp437");
    e.flags = 0;
    writezip({e});
    unzip();
    EXPECT_EQ(outfile("r\xC3\xA9sum\xC3\xA9.txt"), "cp437");
}

TEST_F(ReaderTest, DatesAndAttributesAreApplied) {
    RawEntry ro = stored("ro.txt", "read only");
    ro.external = 0x21;
    RawEntry unix = stored("mode.sh", "#!/bin/sh\n");
    unix.madeby = (3 << 8) | 20;
    unix.external = 0104750u << 16;  // set-user-ID is not carried over
    RawEntry link = stored("link", "target/of/link");
    link.madeby = (3 << 8) | 20;
    link.external = 0120777u << 16;
    RawEntry folder = stored("dated/", "");
    folder.external = 0x10;
    folder.dosdate = (40 << 9) | (6 << 5) | 15;  // 2020-06-15
    folder.dostime = (8 << 11);
    writezip({ro, unix, link, folder, stored("dated/inside.txt", "later")});
    unzip();

    struct stat st {};
    ASSERT_EQ(::stat((out + "/ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(::stat((out + "/mode.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(::lstat((out + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(outfile("link"), "target/of/link");
    // The folder keeps its own date although a file was written into it afterwards.
    ASSERT_EQ(::stat((out + "/dated").c_str(), &st), 0);
    const auto p = platform::decodedatetime(platform::datetimefromunix(st.st_mtime));
    EXPECT_EQ(p.year, 2020);
    EXPECT_EQ(p.month, 6);
    EXPECT_EQ(p.day, 15);
    EXPECT_EQ(p.hour, 8);
    ASSERT_EQ(::stat((out + "/ro.txt").c_str(), &st), 0);
    EXPECT_EQ(platform::decodedatetime(platform::datetimefromunix(st.st_mtime)).year, 2025);
}

TEST_F(ReaderTest, ArchiveLevelErrorsHaveTheirTexts) {
    TUnXipper reader(host, false);
    try {
        reader.examine();
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_EQ(std::string(e.what()), "No archive filename for examine operation.");
    }
    reader.setfilename(dir / "missing.zip");
    try {
        reader.examine();
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + (dir / "missing.zip") + "\"");
    }

    std::string zip = tests::buildzip({stored("a", "a")});
    zip[zip.size() - 22 + 8] = 2;  // entries on this disk 2, total 1
    tests::writefile(archive, zip);
    reader.setfilename(archive);
    try {
        reader.examine();
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "A central directory split over multiple disks is unsupported.");
    }
}

TEST_F(ReaderTest, NamesCannotChangeWhileUnzipping) {
    class Renaming : public TUnXipper {
      public:
        using TUnXipper::TUnXipper;
        void unziponefile(TFullZipFileEntry& e) override {
            setoutputpath("/elsewhere");
            TUnXipper::unziponefile(e);
        }
    };
    writezip({stored("a", "a")});
    Renaming reader(host, false);
    reader.setfilename(archive);
    reader.setoutputpath(out);
    reader.unzipallfiles();
    EXPECT_TRUE(host.userlogged({"Changing output file name is not allowed while (un)zipping."}));
    EXPECT_EQ(reader.outputpath(), out + "/");
}

// Every truncation and a few thousand byte changes of a small archive: the reader
// either extracts, reports entry failures, or raises EZipError; it never crashes and
// never lets another error escape.
TEST_F(ReaderTest, DamagedArchivesNeverCrash) {
    RecordingHost writerhost;
    TXipper x(writerhost);
    x.LastEntryPauseMs = 0;
    x.UseUtf8Names = true;
    tests::writefile(dir / "src/a.txt", tests::compressibletext(3000, 1));
    tests::writefile(dir / "src/b.bin", tests::randombytes(300, 2));
    x.Entries.add(dir / "src/a.txt", "d/a.txt");
    x.Entries.add(dir / "src/b.bin", "b.bin");
    x.writearchivefile(dir / "good.zip");
    const std::string good = tests::slurp(dir / "good.zip");

    auto attempt = [&](const std::string& bytes) {
        tests::writefile(archive, bytes);
        fs::remove_all(out);
        RecordingHost h;
        h.unzip = true;
        TUnXipper reader(h, false);
        reader.setfilename(archive);
        reader.setoutputpath(out);
        try {
            reader.unzipallfiles();
        } catch (const EZipError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // A hand-made one as well, with the fields the writer does not produce: zip64
    // values, a Unicode path, deferred sizes, a comment.
    RawEntry wide = stored("wide.txt", "zip64 sized");
    wide.centralextra = std::string("\x01\x00\x08\x00", 4) + std::string("\x0B\0\0\0\0\0\0\0", 8);
    RawEntry named = deflated("named.txt", tests::compressibletext(500, 3));
    named.localextra = named.centralextra = tests::unicodepathfield("named.txt", "n\xC3\xA9.txt");
    RawEntry later = deflated("later.txt", tests::compressibletext(400, 4));
    later.flags = 0x0808;
    later.localcrc = 0, later.localcompressed = 0, later.localuncompressed = 0;
    std::string crafted = tests::buildzip({wide, named, later}, "comment");
    crafted.replace(crafted.find("PK\x01\x02") + 24, 4, "\xFF\xFF\xFF\xFF");
    ASSERT_EQ(attempt(crafted), "");

    std::mt19937 gen(11);
    for (const std::string& sample : {good, crafted}) {
        for (size_t len = 0; len < sample.size(); ++len) {
            const std::string error = attempt(sample.substr(0, len));
            EXPECT_EQ(error.rfind("Corrupt ZIP file", 0), 0u) << len << ": " << error;
        }
        for (int i = 0; i < 3000; ++i) {
            std::string bytes = sample;
            for (int k = 0, n = 1 + static_cast<int>(gen() % 4); k < n; ++k) {
                bytes[gen() % bytes.size()] = static_cast<char>(gen());
            }
            attempt(bytes);
        }
    }
}

}  // namespace
}  // namespace morvalen::engine
