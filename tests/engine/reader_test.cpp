/*
 * Tests TUnXipper, the archive reader, on archives built byte by byte with tests::buildzip from
 * RawEntry records. It extracts them into a temporary folder and checks the files, names, modes
 * and times, plus what RecordingHost collected: user and error lines, progress pulses, counters
 * and the error flag. The fixture gives each test an archive path, an output folder and a host.
 * unzip runs a full extraction, and unzipdamaged does the same but turns an archive-level
 * EZipError into its text. Helpers make entry data with bzip2, liblzma and zstd, and withzip64end
 * rewrites an end record into zip64 form. The cases cover hostile and colliding names, damage and
 * truncation, zip64 fields, prefixed stubs, split archives, overlapping entries, timestamps and
 * identical results on any number of jobs.
 */
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>
#include <zstd.h>

#include <ctime>
#include <map>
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

// archive and out are paths inside the temporary folder. host keeps adding up what the reader
// reports over every unzip call of a test, unless the test replaces it.
class ReaderTest : public ::testing::Test {
  protected:
    TempDir dir;
    RecordingHost host;
    // dir is declared before archive and out, and members initialise in declaration order, so the
    // folder exists as a value before these paths are built from it.
    std::string archive = dir / "a.zip";
    std::string out = dir / "out";

    void writezip(const std::vector<RawEntry>& entries, const std::string& comment = "") {
        tests::writefile(archive, tests::buildzip(entries, comment));
    }
    // Builds a new reader per call on the shared host, so repeated calls write into the same
    // folder and add to the same counters and lines.
    void unzip(bool flat = false) {
        TUnXipper reader(host, flat);
        reader.setfilename(archive);
        reader.setoutputpath(out);
        reader.unzipallfiles();
    }
    std::string outfile(const std::string& rel) { return tests::slurp(fs::path(out) / rel); }
    // Extracts bytes as an archive into a fresh output folder: the archive-level
    // error's text, or empty.
    std::string unzipdamaged(const std::string& bytes) {
        tests::writefile(archive, bytes);
        // Removes the output of the previous attempt, so every damaged run starts from an empty
        // folder.
        fs::remove_all(out);
        // A separate host per attempt keeps thousands of damaged runs from piling lines into the
        // fixture's host.
        RecordingHost h;
        TUnXipper reader(h, false);
        reader.setfilename(archive);
        reader.setoutputpath(out);
        // Only EZipError and its subclasses are caught. Any other exception escapes and fails the
        // calling test, which is what the damaged-archive sweeps rely on.
        try {
            reader.unzipallfiles();
        } catch (const EZipError& e) {
            return std::string(e.what());
        }
        return std::string();
    }
    std::vector<std::string> outnames() { return tests::namesunder(out); }
};

using tests::stored;

// The stored entry with compression method 8, deflate. Unlike packed, it leaves the entry's data
// field unset.
RawEntry deflated(const std::string& name, const std::string& content) {
    RawEntry e = stored(name, content);
    e.method = 8;
    return e;
}

// Fills a message text's single argument, for comparing with what the reader logs.
std::string zipmessage(std::string_view text, const std::string& arg) {
    return formatmessage(text, {arg});
}

TEST_F(ReaderTest, ExtractsStoredAndDeflatedEntriesWithFolders) {
    const std::string text = tests::compressibletext(70000, 1);
    RawEntry d = stored("sub/", "");
    // 0x10 in the external attributes is the MS-DOS directory bit.
    d.external = 0x10;
    writezip(
        {d, stored("sub/a.txt", "alpha"), deflated("sub/deep/b.txt", text), stored("empty", "")});
    unzip();
    // sub/deep/ is listed though no entry names it, because it is made to hold sub/deep/b.txt.
    // Folders are listed with a trailing slash.
    EXPECT_EQ(outnames(), (std::vector<std::string>{"empty", "sub/", "sub/a.txt", "sub/deep/",
                                                    "sub/deep/b.txt"}));
    EXPECT_EQ(outfile("sub/a.txt"), "alpha");
    EXPECT_EQ(outfile("sub/deep/b.txt"), text);
    EXPECT_FALSE(host.errorflag);
    // Four entries are announced. Each gives a start and an end pulse, eight pulses in all, and
    // nothing goes to the user log.
    EXPECT_EQ(host.announcedfiles, 4);
    const std::vector<SubPhase> entry = {SubPhase::startentry, SubPhase::endentry};
    std::vector<SubPhase> pulses;
    for (int i = 0; i < 4; ++i) pulses.insert(pulses.end(), entry.begin(), entry.end());
    EXPECT_EQ(host.subphases, pulses);
    EXPECT_TRUE(host.userlines.empty());

    // Logging is switched on only now, so the eight lines come from the second run alone, numbered
    // from file 0 to file 3.
    host.progresslog = true;
    unzip();
    ASSERT_EQ(host.progresslines.size(), 8u);
    EXPECT_EQ(host.progresslines[0], "13**pulsing start entry for file : 0");
    EXPECT_EQ(host.progresslines[7], "14**pulsing end entry for file : 3");
}

TEST_F(ReaderTest, AnArchiveOfOnlyAnEndRecordIsEmptyNotCorrupt) {
    writezip({});
    // With no entries and no comment, the archive is only the 22-byte end record.
    EXPECT_EQ(fs::file_size(archive), 22u);
    TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    EXPECT_EQ(reader.entries().count(), 0u);
    // The folder is made beforehand, so outnames has something to list whatever an empty run
    // creates.
    fs::create_directories(out);
    unzip();
    EXPECT_TRUE(outnames().empty());
    EXPECT_FALSE(host.errorflag);
    EXPECT_TRUE(host.userlines.empty());
    EXPECT_EQ(host.announcedfiles, 0);
}

TEST_F(ReaderTest, CommentAndTrailingBytesAreTolerated) {
    // Three bytes follow the comment whose length the end record gives. The reader must still find
    // the record and return the comment unchanged.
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
    // A file the user already has. It must survive both runs, and each run puts the entry under
    // the next free number: a.txt_1, then a.txt_2.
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
    // In flat mode only the last part of each name is kept. x/a.txt and y/a.txt both want a.txt,
    // so the later one in archive order becomes a.txt_1. Folder entries, y/z/ included though it
    // lacks the folder bit, create nothing.
    writezip({d, stored("x/a.txt", "xa"), stored("y/a.txt", "ya"), stored("y/z/b.txt", "b"),
              stored("y/z/", "")});
    unzip(true);
    EXPECT_EQ(outnames(), (std::vector<std::string>{"a.txt", "a.txt_1", "b.txt"}));
    EXPECT_EQ(outfile("a.txt"), "xa");
    EXPECT_EQ(outfile("a.txt_1"), "ya");
    // Folder entries are passed over silently, with or without the folder attribute.
    EXPECT_FALSE(host.errorflag);
    EXPECT_TRUE(host.userlines.empty());
    // Skipped folder entries are not counted as files that could not be opened.
    EXPECT_EQ(host.unopened, 0);
}

TEST_F(ReaderTest, AFolderEntryWithoutTheFolderAttributeIsAFolder) {
    // dir/ has external attributes of 0, yet its trailing slash makes it a folder, and a.txt lands
    // inside it.
    writezip({stored("dir/", ""), stored("dir/a.txt", "a")});
    unzip();
    EXPECT_EQ(outnames(), (std::vector<std::string>{"dir/", "dir/a.txt"}));
    EXPECT_FALSE(host.errorflag);
}

TEST_F(ReaderTest, UnicodePathFieldCountsWhenItsCrcMatchesWhateverTheFlags) {
    const std::string unicode = "\xC3\xA9t\xC3\xA9.txt";
    RawEntry exact = stored("plain.txt", "exact");
    // The Unicode path field is built from the header's own name, so its CRC matches and its name
    // replaces plain.txt.
    exact.centralextra = tests::unicodepathfield("plain.txt", unicode);
    RawEntry other = stored("other.txt", "no utf-8 flag");
    // The UTF-8 name flag is off, and a matching field is still used.
    other.flags = 0x0000;
    other.centralextra = tests::unicodepathfield("other.txt", "\xC3\xBC.txt");
    RawEntry badcrc = stored("bad.txt", "bad");
    // The field's CRC is taken over a different name, so the field is ignored and bad.txt keeps
    // its header name.
    badcrc.centralextra = tests::unicodepathfield("not the header name", "ignored.txt");
    // Only the central directory names entries: a field in the local header alone
    // would give a name the listing does not show.
    RawEntry localonly = stored("local.txt", "local");
    localonly.localextra = tests::unicodepathfield("local.txt", "elsewhere.txt");
    writezip({exact, other, badcrc, localonly});
    unzip();
    EXPECT_EQ(outnames(),
              (std::vector<std::string>{"bad.txt", "local.txt", unicode, "\xC3\xBC.txt"}));
    EXPECT_EQ(outfile(unicode), "exact");
    EXPECT_FALSE(host.errorflag);

    TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    // ArchiveFileName keeps the header's name, and UTF8ArchiveFileName gives the name used for
    // extraction. Entry 2, with the mismatched field, has the header name in both.
    EXPECT_EQ(reader.entries()[0].ArchiveFileName(), "plain.txt");
    EXPECT_EQ(reader.entries()[0].UTF8ArchiveFileName(), unicode);
    EXPECT_EQ(reader.entries()[2].UTF8ArchiveFileName(), "bad.txt");
}

// The stop is read per block: a large entry in progress is cut short and removed.
TEST_F(ReaderTest, AbortStopsWithinTheCurrentEntry) {
    // Larger than what is inflated in one call.
    std::vector<RawEntry> entries;
    for (const char* n : {"1", "2", "3"})
        entries.push_back(deflated(n, tests::compressibletext(20 * 1024 * 1024, n[0])));
    writezip(entries);
    // abortatfile = 1 stops at the entry with index 1: the first file is complete, and the
    // interrupted second one is not left on disk.
    host.abortatfile = 1;
    unzip();
    EXPECT_EQ(outnames(), (std::vector<std::string>{"1"}));
    EXPECT_EQ(outfile("1"), entries[0].content);
    EXPECT_EQ(host.debuglines, std::vector<std::string>{"break in unzipallfiles line 3159"});
}

// Files are written on several threads while later entries are made ready: the tree,
// every log line and every progress pulse are those of one thread, failures included.
TEST_F(ReaderTest, AnyNumberOfJobsGivesTheSameTreeLogsAndPulsesInEntryOrder) {
    std::vector<RawEntry> entries;
    RawEntry folder = stored("sub/", "");
    folder.external = 0x10;
    entries.push_back(folder);
    for (int i = 0; i < 30; ++i) {
        const std::string name = "sub/f" + std::to_string(i);
        const std::string text = tests::compressibletext(500 + 300 * i, static_cast<char>(i));
        entries.push_back(i % 3 ? deflated(name, text) : stored(name, text));
        // A 6 MiB entry after sub/f4, so smaller entries after it can be ready long before it is
        // written.
        if (i == 4) entries.push_back(deflated("big", tests::compressibletext(6 << 20, 'b')));
        // Two entries named dup.txt: the first keeps the name and the second becomes dup.txt_1, by
        // archive order whatever the job count.
        if (i == 7 || i == 11) entries.push_back(stored("dup.txt", "dup" + std::to_string(i)));
        if (i == 9) {
            RawEntry badcrc = deflated("badcrc", text);
            // A wrong CRC: the data is still written and the entry is reported.
            badcrc.crc = 0x12345678;
            entries.push_back(badcrc);
        }
        // A name that climbs out of the output folder, so it is refused and logged.
        if (i == 13) entries.push_back(stored("../outside", "x"));
        if (i == 15) {
            RawEntry renamed = stored("listed", "l");
            // The local header carries another name; the central name is used and the difference
            // is logged.
            renamed.localname = "other";
            entries.push_back(renamed);
        }
        if (i == 17) {
            RawEntry link = stored("sub/link", "f1");
            // Made by Unix (host byte 3) with a symbolic-link mode in the upper 16 bits of the
            // external attributes. The content f1 becomes the link's target. The plain entry of
            // the same name after it must not write through the link, so it gets sub/link_1.
            link.madeby = (3 << 8) | 20;
            link.external = 0120777u << 16;
            entries.push_back(link);
            entries.push_back(stored("sub/link", "after the link"));
        }
        if (i == 20) {
            RawEntry bzip = stored("method98", "xxxx");
            // Method 98 is not supported, so the entry is logged and not created.
            bzip.method = 98;
            entries.push_back(bzip);
        }
    }
    writezip(entries);

    struct Run {
        RecordingHost host;
        std::map<std::string, std::string> tree;
    };
    // Extracts with the given job count into a folder of its own and maps every path below it:
    // files to their content, folders to "/", links to "-> " and their target.
    auto run = [&](unsigned jobs) {
        auto r = std::make_unique<Run>();
        r->host.progresslog = true;
        const std::string folder = dir / ("jobs" + std::to_string(jobs));
        TUnXipper reader(r->host, false);
        reader.Jobs = jobs;
        reader.setfilename(archive);
        reader.setoutputpath(folder);
        reader.unzipallfiles();
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            // Lexically: relative() would resolve the link.
            const std::string rel = e.path().lexically_relative(folder).string();
            if (e.is_symlink()) {
                r->tree[rel] = "-> " + fs::read_symlink(e.path()).string();
            } else {
                r->tree[rel] = e.is_directory() ? "/" : tests::slurp(e.path());
            }
        }
        return r;
    };
    const auto one = run(1);
    EXPECT_EQ(one->tree["dup.txt"], "dup7");
    EXPECT_EQ(one->tree["dup.txt_1"], "dup11");
    EXPECT_EQ(one->tree["sub/link"], "-> f1");
    EXPECT_EQ(one->tree["sub/link_1"], "after the link");
    EXPECT_EQ(one->tree.count("badcrc"), 1u);
    // One user line per reported entry, in archive order: the bad CRC, the refused ../outside, the
    // differing local name, and the unsupported method.
    ASSERT_EQ(one->host.userlines.size(), 4u);
    EXPECT_NE(one->host.userlines[0].find("badcrc"), std::string::npos);
    EXPECT_NE(one->host.userlines[1].find("refused (outside the output folder)"),
              std::string::npos);
    EXPECT_NE(one->host.userlines[2].find("local header name differs"), std::string::npos);
    EXPECT_NE(one->host.userlines[3].find("method9"), std::string::npos);
    // Runs on 2 and 5 jobs must reproduce the one-job tree and every host record in the same
    // order. The error flag is set by the failing entries.
    for (unsigned jobs : {2u, 5u}) {
        const auto many = run(jobs);
        EXPECT_EQ(many->tree, one->tree) << jobs;
        EXPECT_EQ(many->host.userlines, one->host.userlines) << jobs;
        EXPECT_EQ(many->host.errorlines, one->host.errorlines) << jobs;
        EXPECT_EQ(many->host.progresslines, one->host.progresslines) << jobs;
        EXPECT_EQ(many->host.subphases, one->host.subphases) << jobs;
        EXPECT_EQ(many->host.currentfiles, one->host.currentfiles) << jobs;
        EXPECT_EQ(many->host.unopened, one->host.unopened) << jobs;
        EXPECT_TRUE(many->host.errorflag) << jobs;
    }
}

// Small entries are read a run at a time, their data with their headers: headers and
// data that cross the end of a run, and runs past the records kept from the range
// check, come back whole on any number of jobs.
TEST_F(ReaderTest, SmallEntriesReadARunAtATimeComeBackWhole) {
    std::vector<RawEntry> entries;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        // 5000 small entries alternate between stored and deflated. Sizes are (i*131)%3000 bytes,
        // so entry 0 is empty and entry 1 holds 131 bytes.
        const std::string name = tests::numbered("d/f", i);
        const std::string text =
            tests::compressibletext(static_cast<size_t>((i * 131) % 3000), static_cast<char>(i));
        RawEntry e = i % 2 ? deflated(name, text) : stored(name, text);
        // An unknown field, now and then larger than a run, to be passed over.
        const size_t extra = i % 97 == 0 ? 40000 : static_cast<size_t>((i * 37) % 700);
        if (extra) {
            // A field id the reader does not know, then its two-byte little-endian length, then
            // that many filler bytes.
            e.localextra = std::string{'\x4d', '\x56'};
            tests::le(e.localextra, extra, 2);
            e.localextra += std::string(extra, static_cast<char>('a' + i % 26));
        }
        entries.push_back(e);
        expected[name] = text;
    }
    writezip(entries);
    for (unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(out);
        RecordingHost h;
        TUnXipper reader(h, false);
        reader.Jobs = jobs;
        reader.setfilename(archive);
        reader.setoutputpath(out);
        reader.unzipallfiles();
        // gtest evaluates the streamed message only when the check fails, so front() is called
        // only when there is a line to show.
        EXPECT_TRUE(h.userlines.empty()) << h.userlines.front();
        std::map<std::string, std::string> tree;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (e.is_regular_file()) {
                tree[e.path().lexically_relative(out).string()] = tests::slurp(e.path());
            }
        }
        EXPECT_TRUE(tree == expected);
    }
}

// Entries written ahead of a stop are not left behind: what is on disk is every
// entry before the stop, whole, and nothing else.
TEST_F(ReaderTest, AStopLeavesTheEarlierEntriesWholeAndNothingAfterThem) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 60; ++i) {
        // Sixty deflated entries of 20000 + 97*i bytes of text.
        entries.push_back(deflated(tests::numbered("f", 100 + i),
                                   tests::compressibletext(20000 + 97 * i, static_cast<char>(i))));
    }
    writezip(entries);
    for (unsigned jobs : {1u, 4u}) {
        RecordingHost h;
        // A stop at file 25: entries 0 to 24 must be on disk whole and nothing from 25 on. That
        // holds even on 4 jobs, where later entries may already have been under way.
        h.abortatfile = 25;
        fs::remove_all(out);
        TUnXipper reader(h, false);
        reader.Jobs = jobs;
        reader.setfilename(archive);
        reader.setoutputpath(out);
        reader.unzipallfiles();
        std::vector<std::string> expected;
        for (int i = 0; i < 25; ++i) expected.push_back(entries[i].name);
        EXPECT_EQ(outnames(), expected) << jobs;
        for (int i = 0; i < 25; ++i) EXPECT_EQ(outfile(entries[i].name), entries[i].content);
        // Both the reader's own count and the last file number reported to the host say 25.
        EXPECT_EQ(reader.extractedfiles(), 25) << jobs;
        EXPECT_EQ(h.currentfiles.back(), 25) << jobs;
    }
}

TEST_F(ReaderTest, EntryFailuresAreReportedAndTheRunGoesOn) {
    const std::string text = tests::compressibletext(20000, 2);
    RawEntry badcrc = deflated("badcrc.txt", text);
    // A deflated entry with a wrong CRC.
    badcrc.crc = 0x12345678;
    RawEntry badstored = stored("badstored.txt", "stored");
    // A stored entry with a wrong CRC.
    badstored.crc = 0x1;
    RawEntry encrypted = stored("secret.txt", "xxxx");
    // Bit 0 of the flags marks the entry as encrypted.
    encrypted.flags |= 0x0001;
    RawEntry patch = stored("patch.txt", "xxxx");
    // Bit 5 of the flags marks patch data, which is refused by name.
    patch.flags |= 0x0020;
    RawEntry bzip = stored("bz.txt", "xxxx");
    bzip.method = 98;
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
    // A CRC failure is found only after the data is written, so the file stays. The damaged
    // entry's partial file stays as well.
    EXPECT_EQ(outfile("badcrc.txt"), text);  // what was written stays
    EXPECT_TRUE(fs::exists(fs::path(out) / "damaged.txt"));
    EXPECT_FALSE(fs::exists(fs::path(out) / "secret.txt"));
    EXPECT_FALSE(fs::exists(fs::path(out) / "bz.txt"));
    EXPECT_TRUE(host.userlogged({"badcrc.txt", zipmessage(msg::serrinvalidcrc, "badcrc.txt")}));
    EXPECT_TRUE(
        host.userlogged({"badstored.txt", zipmessage(msg::serrinvalidcrc, "badstored.txt")}));
    // No password to be had: the encrypted entry is skipped, named.
    EXPECT_TRUE(host.userlogged({"skipped (no password) : secret.txt"}));
    EXPECT_TRUE(host.userlogged(
        {"patch.txt", "Cannot unzip item \"patch.txt\" : Patch sets are not supported."}));
    EXPECT_TRUE(host.userlogged({"bz.txt", "compression method 98 (PPMd) is not supported"}));
    EXPECT_TRUE(host.userlogged({"damaged.txt", "Decompression error"}));
    // One user line for each of the six failing entries.
    EXPECT_EQ(host.userlines.size(), 6u);
    // A skipped encrypted entry raised nothing: the error log has the others.
    EXPECT_EQ(host.errorlines.size(), 5u);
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
    // The same archive again in flat mode into the same folder. Each name is cut to its last part,
    // so x1, x3, x4, x5 and the /tmp name's last part land inside out. The ".." and empty names
    // are still not created.
    unzip(true);
    // Nothing appears beside the output folder or at the absolute path after either run.
    EXPECT_FALSE(fs::exists(dir / "x1"));
    EXPECT_FALSE(fs::exists("/tmp/morvalen-hostile-x2"));
    EXPECT_FALSE(fs::exists(dir / "x3"));
    EXPECT_FALSE(fs::exists(dir / "x4"));
    // Flat output keeps the last part only, which cannot leave the folder.
    EXPECT_EQ(outnames(),
              (std::vector<std::string>{"..name", "fine/", "fine/..name", "morvalen-hostile-x2",
                                        "x1", "x3", "x4", "x5"}));
    // Nine names were not opened, counted over both runs.
    EXPECT_EQ(host.unopened, 9);
    EXPECT_TRUE(host.errorflag);
    EXPECT_TRUE(host.userlogged({"refused (outside the output folder) : ../x1"}));
    EXPECT_TRUE(host.userlogged({"refused (outside the output folder) : a/../../x3"}));
    // The backslash name is logged with a forward slash, so backslashes are taken as path
    // separators.
    EXPECT_TRUE(host.userlogged({"refused (outside the output folder) : ../x4"}));
}

TEST(ReaderNames, OutsideNames) {
    for (const char* bad :
         {"", "/a", "..", "../a", "a/..", "a/../b", "C:a", "c:/a", "//server/x"}) {
        EXPECT_TRUE(isoutsidename(bad)) << bad;
    }
    // A NUL inside the name: all 10 bytes are checked, not just the "a" before the NUL.
    EXPECT_TRUE(isoutsidename(std::string("a\0/../../b", 10)));
    // ".." counts only as a whole part. "..a", "a..", "...", ".", an empty part between two
    // slashes, and a digit before a colon are all accepted.
    for (const char* fine : {"a", "a/b", "..a", "a..", "a/...", "./a", "a//b", "1:x"}) {
        EXPECT_FALSE(isoutsidename(fine)) << fine;
    }
}

TEST_F(ReaderTest, OutputThatCannotBeCreatedIsLoggedCountedAndFlagged) {
    // A regular file named blocker stands where a folder is needed.
    tests::writefile(fs::path(out) / "blocker", "a regular file");
    writezip(
        {stored("blocker/child.txt", "x"), stored(std::string(300, 'n'), "y"), stored("ok", "z")});
    unzip();
    // Two entries could not be opened, and each message ends with the system's reason text.
    EXPECT_EQ(host.unopened, 2);
    EXPECT_TRUE(host.errorflag);
    // The system's reason follows the name.
    EXPECT_TRUE(
        host.userlogged({"unable to create : " + out + "/blocker/child.txt ; Not a directory"}));
    EXPECT_TRUE(host.userlogged(
        {"unable to create : " + out + "/" + std::string(300, 'n') + " ; File name too long"}));
    EXPECT_EQ(outfile("ok"), "z");
}

TEST_F(ReaderTest, DeferredSizesComeFromTheCentralDirectory) {
    const std::string text = tests::compressibletext(5000, 3);
    RawEntry s = stored("stored.txt", text);
    // Bit 3 of the flags puts CRC and sizes after the data, zero in the local header; bit 11 marks
    // UTF-8 names. The sizes must come from the central directory, for stored data as well, where
    // nothing else marks the end.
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
    // Without bit 3, a local compressed size of 0 means no data. An empty file is written, and the
    // central CRC of the real content then fails.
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
    // A zip64 extra field holding one 8-byte value, 5, the length of "alpha".
    a.centralextra = std::string("\x01\x00\x08\x00", 4) + std::string("\x05\0\0\0\0\0\0\0", 8);
    RawEntry b = stored("b.txt", "bravo!");
    RawEntry c = stored("c.txt", "charlie");
    std::string zip = tests::buildzip({a, b, c});
    // a: uncompressed size field := sentinel.
    size_t central = zip.find("PK\x01\x02");
    // Only the uncompressed size is a sentinel, so the field holds just that value and examine
    // must read Size as 5.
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
    // The 28-byte form with 7 first and zeros after it. Only the uncompressed size is a sentinel,
    // so only that value, 7, is taken. The compressed size keeps the header's 7 and is not
    // replaced by the block's 0.
    old.centralextra =
        std::string("\x01\x00\x1C\x00", 4) + std::string("\x07", 1) + std::string(27, '\0');
    zip = tests::buildzip({old, c});
    central = zip.find("PK\x01\x02");
    zip.replace(central + 24, 4, "\xFF\xFF\xFF\xFF");
    tests::writefile(archive, zip);
    // examine on the same reader with the rewritten file replaces its list of entries, giving 2
    // rather than 5.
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
    // The flag is clear and the name is not valid UTF-8, so its bytes are converted from code page
    // 437 to UTF-8 for the file's name.
    RawEntry e = stored("r\x82sum\x82.txt", "cp437");
    e.flags = 0;
    writezip({e});
    unzip();
    EXPECT_EQ(outfile("r\xC3\xA9sum\xC3\xA9.txt"), "cp437");
}

TEST_F(ReaderTest, DatesAndAttributesAreApplied) {
    RawEntry ro = stored("ro.txt", "read only");
    // 0x21 is the DOS read-only bit plus the archive bit. Every write permission bit must end up
    // cleared.
    ro.external = 0x21;
    RawEntry unix = stored("mode.sh", "#!/bin/sh\n");
    // Host byte 3, Unix: the mode in the upper 16 bits of the external attributes is applied,
    // giving 0750.
    unix.madeby = (3 << 8) | 20;
    unix.external = 0104750u << 16;  // set-user-ID is not carried over
    RawEntry link = stored("link", "target/of/link");
    link.madeby = (3 << 8) | 20;
    link.external = 0120777u << 16;
    RawEntry folder = stored("dated/", "");
    folder.external = 0x10;
    folder.dosdate = (40 << 9) | (6 << 5) | 15;  // 2020-06-15
    // Hour 8 in the top five bits of the DOS time; minutes and seconds are zero.
    folder.dostime = (8 << 11);
    writezip({ro, unix, link, folder, stored("dated/inside.txt", "later")});
    unzip();

    struct stat st {};
    ASSERT_EQ(::stat((out + "/ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(::stat((out + "/mode.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(::lstat((out + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fs::read_symlink(fs::path(out) / "link"), "target/of/link");
    // The folder keeps its own date although a file was written into it afterwards.
    ASSERT_EQ(::stat((out + "/dated").c_str(), &st), 0);
    const auto p = platform::decodedatetime(platform::datetimefromunix(st.st_mtime));
    EXPECT_EQ(p.year, 2020);
    EXPECT_EQ(p.month, 6);
    EXPECT_EQ(p.day, 15);
    EXPECT_EQ(p.hour, 8);
    ASSERT_EQ(::stat((out + "/ro.txt").c_str(), &st), 0);
    // ro.txt keeps the DOS date stored() leaves on an entry, which is in 2025.
    EXPECT_EQ(platform::decodedatetime(platform::datetimefromunix(st.st_mtime)).year, 2025);
}

TEST_F(ReaderTest, ArchiveLevelErrorsHaveTheirTexts) {
    TUnXipper reader(host, false);
    try {
        // No file name set: examine must raise EZipError with this text.
        reader.examine();
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_EQ(std::string(e.what()), "No archive filename for examine operation.");
    }
    reader.setfilename(dir / "missing.zip");
    try {
        // A missing file raises EFOpenError naming the path.
        reader.examine();
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + (dir / "missing.zip") + "\"");
    }

    // Entries on this disk 2, total 1: a wrong count, not a split directory.
    std::string zip = tests::buildzip({stored("a", "a")});
    zip[zip.size() - 22 + 8] = 2;
    tests::writefile(archive, zip);
    reader.setfilename(archive);
    // The on-disk count of 2 against a total of 1 is read as a wrong count, not a split archive.
    // One entry is listed and inconsistentcount is set.
    reader.examine();
    EXPECT_EQ(reader.entries().count(), 1u);
    EXPECT_TRUE(reader.inconsistentcount());
}

TEST_F(ReaderTest, NamesCannotChangeWhileUnzipping) {
    class Renaming : public TUnXipper {
      public:
        using TUnXipper::TUnXipper;
        // Tries to change the output path while an entry is being extracted.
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
    // The change was refused and logged, and the path stays as set before the run, with a trailing
    // slash added.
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
    // A real archive from TXipper, 3000 bytes of text and 300 random bytes, as the base for the
    // damage sweep.
    tests::writefile(dir / "src/a.txt", tests::compressibletext(3000, 1));
    tests::writefile(dir / "src/b.bin", tests::randombytes(300, 2));
    x.Entries.add(dir / "src/a.txt", "d/a.txt");
    x.Entries.add(dir / "src/b.bin", "b.bin");
    x.writearchivefile(dir / "good.zip");
    const std::string good = tests::slurp(dir / "good.zip");

    auto attempt = [&](const std::string& bytes) { return unzipdamaged(bytes); };
    // A hand-made one as well, with the fields the writer does not produce: zip64
    // values, a Unicode path, deferred sizes, a comment.
    RawEntry wide = stored("wide.txt", "zip64 sized");
    // A zip64 value of 11, the length of "zip64 sized", for the sentinel set below.
    wide.centralextra = std::string("\x01\x00\x08\x00", 4) + std::string("\x0B\0\0\0\0\0\0\0", 8);
    RawEntry named = deflated("named.txt", tests::compressibletext(500, 3));
    // The same Unicode path field in both the local and the central header.
    named.localextra = named.centralextra = tests::unicodepathfield("named.txt", "n\xC3\xA9.txt");
    RawEntry later = deflated("later.txt", tests::compressibletext(400, 4));
    later.flags = 0x0808;
    // Bit 3 and bit 11: sizes and CRC come after the data, zero in the local header.
    later.localcrc = 0, later.localcompressed = 0, later.localuncompressed = 0;
    std::string crafted = tests::buildzip({wide, named, later}, "comment");
    crafted.replace(crafted.find("PK\x01\x02") + 24, 4, "\xFF\xFF\xFF\xFF");
    // The undamaged crafted archive must extract with no archive-level error.
    ASSERT_EQ(attempt(crafted), "");

    std::mt19937 gen(11);
    for (const std::string& sample : {good, crafted}) {
        // Cut inside the comment, the archive is read as the peers read it.
        const size_t commentstart = sample == crafted ? sample.size() - 7 : sample.size();
        for (size_t len = 0; len < sample.size(); ++len) {
            const std::string error = attempt(sample.substr(0, len));
            if (len >= commentstart) {
                EXPECT_EQ(error, "") << len;
            } else {
                EXPECT_EQ(error.rfind("Corrupt ZIP file", 0), 0u) << len << ": " << error;
            }
        }
        // 3000 copies with 1 to 4 bytes overwritten at random, from a fixed seed so failures
        // repeat. Only that no other exception escapes is checked, since any outcome may be
        // correct.
        for (int i = 0; i < 3000; ++i) {
            std::string bytes = sample;
            for (int k = 0, n = 1 + static_cast<int>(gen() % 4); k < n; ++k) {
                bytes[gen() % bytes.size()] = static_cast<char>(gen());
            }
            attempt(bytes);
        }
    }
}

// Compressed data made with the libraries themselves, in the layout ZIP entries use.
std::string bzip2of(const std::string& s) {
    // Room for the input plus 1% and 700 bytes. The call sets len to the bytes written, and the
    // string is cut to that.
    std::string out(s.size() + s.size() / 100 + 700, '\0');
    auto len = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(s.data()),
                                       static_cast<unsigned>(s.size()), 9, 0, 0),
              BZ_OK);
    out.resize(len);
    return out;
}

std::string xzof(const std::string& s) {
    // A complete .xz stream at preset 6 with a CRC64 check, the form method 95 holds. pos ends at
    // the bytes written.
    std::string out(lzma_stream_buffer_bound(s.size()), '\0');
    size_t pos = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                      reinterpret_cast<const uint8_t*>(s.data()), s.size(),
                                      reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()),
              LZMA_OK);
    out.resize(pos);
    return out;
}

// ZIP's LZMA: version 2 bytes, properties size 2 bytes, 5 properties bytes, then the
// data with an end marker (general purpose flag bit 1).
std::string zipLzmaof(const std::string& s) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream strm = LZMA_STREAM_INIT;
    // The .lzma format encoder: 5 property bytes and an 8-byte size field, then data ended by an
    // end marker, since the encoder is not told the size.
    EXPECT_EQ(lzma_alone_encoder(&strm, &options), LZMA_OK);
    // Room for the input plus 1024 bytes.
    std::string alone(s.size() + 1024, '\0');
    strm.next_in = reinterpret_cast<const uint8_t*>(s.data());
    strm.avail_in = s.size();
    strm.next_out = reinterpret_cast<uint8_t*>(alone.data());
    strm.avail_out = alone.size();
    EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
    alone.resize(strm.total_out);
    // The 13-byte .lzma header is split below: its 5 properties are kept and its 8-byte size is
    // dropped. The ZIP LZMA header goes in front.
    lzma_end(&strm);
    // The .lzma header: 5 properties bytes, then 8 bytes of size.
    return std::string("\x10\x02\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
}

std::string zstdof(const std::string& s) {
    std::string out(ZSTD_compressBound(s.size()), '\0');
    // A single zstd frame at level 3; a zstd error code fails the check.
    const size_t n = ZSTD_compress(out.data(), out.size(), s.data(), s.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

// Sets the entry's data to the content compressed for the method: 8 raw deflate, 12 bzip2, 14
// ZIP's LZMA with end-marker flag 0x0002, 20 and 93 zstd, 95 xz. Any other method, 0 included,
// gets the content unchanged.
RawEntry packed(const std::string& name, const std::string& content, uint16_t method) {
    RawEntry e = stored(name, content);
    e.method = method;
    switch (method) {
        case 8:
            e.data = tests::rawdeflate(content);
            break;
        case 12:
            e.data = bzip2of(content);
            break;
        case 14:
            e.data = zipLzmaof(content), e.flags |= 0x0002;
            break;
        case 20:
        case 93:
            e.data = zstdof(content);
            break;
        case 95:
            e.data = xzof(content);
            break;
        default:
            e.data = content;
            break;
    }
    return e;
}

TEST_F(ReaderTest, EveryMethodOfOtherArchiversIsExtracted) {
    const std::string text = tests::compressibletext(100000, 7);
    const std::string small = "tiny";
    std::vector<RawEntry> entries;
    // A large, a small and an empty entry for each foreign method: 100000 bytes of text, 4 bytes
    // and nothing.
    for (uint16_t m : {12, 14, 20, 93, 95}) {
        entries.push_back(packed("big" + std::to_string(m), text, m));
        entries.push_back(packed("small" + std::to_string(m), small, m));
        entries.push_back(packed("empty" + std::to_string(m), "", m));
    }
    // LZMA without the end-marker flag ends at the declared size.
    RawEntry sized = packed("sized14", text, 14);
    sized.flags &= ~0x0002;
    entries.push_back(sized);
    writezip(entries);
    unzip();
    EXPECT_FALSE(host.errorflag);
    EXPECT_TRUE(host.userlines.empty());
    for (const auto& e : entries) EXPECT_TRUE(outfile(e.name) == e.content) << e.name;
    // Each user line is shown as a failure of its own, to explain a failed empty check above.
    for (const auto& line : host.userlines) ADD_FAILURE() << line;
}

TEST_F(ReaderTest, DamagedDataOfEveryMethodFailsItsEntryOnly) {
    const std::string text = tests::compressibletext(50000, 8);
    std::vector<RawEntry> entries;
    // For each method, one entry cut to half its data and one with 16 bytes flipped a third of the
    // way in. The stored entry after them must still extract.
    for (uint16_t m : {8, 12, 14, 93, 95}) {
        RawEntry cut = packed("cut" + std::to_string(m), text, m);
        cut.data->resize(cut.data->size() / 2);
        entries.push_back(cut);
        RawEntry flipped = packed("flipped" + std::to_string(m), text, m);
        for (size_t i = flipped.data->size() / 3; i < flipped.data->size() / 3 + 16; ++i) {
            (*flipped.data)[i] = static_cast<char>((*flipped.data)[i] ^ 0x55);
        }
        entries.push_back(flipped);
    }
    entries.push_back(stored("last.txt", "still here"));
    writezip(entries);
    unzip();
    EXPECT_TRUE(host.errorflag);
    EXPECT_EQ(outfile("last.txt"), "still here");
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        // Each damaged entry is logged as "unable to extract" with its name and a reason after the
        // separator.
        EXPECT_TRUE(host.userlogged({"unable to extract : " + entries[i].name + " ; "}))
            << entries[i].name;
    }
}

TEST_F(ReaderTest, UnsupportedMethodsAreNamedAndNothingIsCreated) {
    // Known methods are named in the message; 200 is given by number alone.
    const std::pair<uint16_t, std::string> cases[] = {
        {98, "compression method 98 (PPMd) is not supported"},
        {6, "compression method 6 (Implode) is not supported"},
        {1, "compression method 1 (Shrink) is not supported"},
        {200, "compression method 200 is not supported"},
    };
    std::vector<RawEntry> entries;
    for (const auto& [method, text] : cases) {
        RawEntry e = stored(tests::numbered("m", method), "data");
        e.method = method;
        entries.push_back(e);
    }
    writezip(entries);
    // Made beforehand, since nothing is extracted and outnames needs a folder to list.
    fs::create_directories(out);
    unzip();
    EXPECT_TRUE(outnames().empty());
    EXPECT_TRUE(host.errorflag);
    for (const auto& [method, text] : cases) {
        EXPECT_TRUE(host.userlogged({tests::numbered("m", method) + " ; " + text})) << text;
    }
}

// Output never outgrows the declared size, whatever the method: the entry is reported
// as failed and its file holds the declared bytes at most.
TEST_F(ReaderTest, DataBeyondTheDeclaredSizeIsCutAndTheEntryFails) {
    const std::string text = tests::compressibletext(300000, 9);
    std::vector<RawEntry> entries;
    // Every method, stored included, declares 10 bytes in both headers while the data holds
    // 300000. Exactly the first 10 bytes are written, then the entry fails.
    for (uint16_t m : {0, 8, 12, 14, 93, 95}) {
        RawEntry e = packed(tests::numbered("m", m), text, m);
        e.uncompressed = 10;
        e.localuncompressed = 10;
        entries.push_back(e);
    }
    // The size the listing shows bounds the output even when the local header says more.
    RawEntry locallie = packed("locallie", text, 8);
    // Only the central size says 10; the local header keeps its larger size.
    locallie.uncompressed = 10;
    entries.push_back(locallie);
    writezip(entries);
    unzip();
    EXPECT_TRUE(host.errorflag);
    for (const auto& e : entries) {
        EXPECT_EQ(outfile(e.name), text.substr(0, 10)) << e.name;
        EXPECT_TRUE(host.userlogged({e.name, "holds more data than its declared size of 10 bytes"}))
            << e.name;
    }
}

TEST_F(ReaderTest, ModificationTimesComeFromUtcFieldsBeforeTheDosDate) {
    const int64_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
    auto le32 = [](int64_t v) {
        std::string s;
        tests::le(s, static_cast<uint64_t>(v), 4);
        return s;
    };
    auto le64 = [](uint64_t v) {
        std::string s;
        tests::le(s, v, 8);
        return s;
    };
    // NTFS time counts 100-nanosecond ticks from 1601, and 11644473600 seconds separate 1601 from
    // 1970. The 1234 ticks below a second must be dropped, leaving exactly t.
    const uint64_t filetime = (static_cast<uint64_t>(t) + 11644473600ULL) * 10000000ULL + 1234;
    // 4 reserved bytes, then attribute tag 1 of 24 bytes holding modification, access and creation
    // times; only the first is set.
    const std::string ntfs =
        tests::extrafield(0x000A, std::string(4, '\0') + std::string("\x01\x00\x18\x00", 4) +
                                      le64(filetime) + le64(0) + le64(0));
    // Each entry is named after its case. expected is the file's mtime, or nullopt when the DOS
    // date must be used. In the two paired cases, the earlier-listed field is 100 seconds off, so
    // the field the name puts first must win.
    struct Case {
        const char* what;
        std::string central, local;
        std::optional<int64_t> expected;
    } cases[] = {
        {"extended timestamp", tests::extrafield(0x5455, "\x01" + le32(t)), "", t},
        {"extended timestamp, local only", "",
         tests::extrafield(0x5455, "\x07" + le32(t) + le32(1) + le32(2)), t},
        // Unsigned: past 2038 rather than before 1970.
        {"extended timestamp 2039", tests::extrafield(0x5455, "\x01" + le32(2194560000)), "",
         2194560000},
        {"extended timestamp 2105", tests::extrafield(0x5455, "\x01" + le32(4260211200)), "",
         4260211200},
        {"extended timestamp, last second of 2106",
         tests::extrafield(0x5455, "\x01" + le32(4294967295)), "", 4294967295},
        {"NTFS", ntfs, "", t},
        {"PKWARE Unix", tests::extrafield(0x000D, le32(5) + le32(t) + "\1\0\1\0"), "", t},
        {"Info-ZIP Unix", tests::extrafield(0x5855, le32(5) + le32(t)), "", t},
        {"NTFS before Info-ZIP Unix", tests::extrafield(0x5855, le32(5) + le32(t - 100)) + ntfs, "",
         t},
        {"extended timestamp before PKWARE Unix",
         tests::extrafield(0x000D, le32(5) + le32(t - 100) + "\1\0\1\0") +
             tests::extrafield(0x5455, "\x01" + le32(t)),
         "", t},
        {"no modification time flag", tests::extrafield(0x5455, "\x02" + le32(t)), "",
         std::nullopt},
        {"too short", tests::extrafield(0x5455, "\x01\x01\x02"), "", std::nullopt},
        {"NTFS without its time tag",
         tests::extrafield(0x000A, std::string(4, '\0') + "\x02\x00\x02\x00xx"), "", std::nullopt},
        {"none", "", "", std::nullopt},
    };
    std::vector<RawEntry> entries;
    for (const auto& c : cases) {
        RawEntry e = stored(c.what, "x");
        e.centralextra = c.central;
        e.localextra = c.local;
        entries.push_back(e);
    }
    writezip(entries);
    TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.setoutputpath(out);
    reader.unzipallfiles();
    EXPECT_FALSE(host.errorflag);
    ASSERT_EQ(reader.entries().count(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The file gets the UTC time, the local header's when only it has one; else
        // the DOS date.
        struct stat st {};
        ASSERT_EQ(::stat((out + "/" + cases[i].what).c_str(), &st), 0) << cases[i].what;
        if (cases[i].expected) {
            EXPECT_EQ(st.st_mtime, *cases[i].expected) << cases[i].what;
        } else {
            std::tm local{};
            ::localtime_r(&st.st_mtime, &local);
            // Fallback cases get the DOS date, a local time in 2025, so only the year is compared.
            EXPECT_EQ(local.tm_year + 1900, 2025) << cases[i].what;
        }
        // The DOS date stays what the header says, for the listing.
        EXPECT_EQ(platform::decodedatetime(reader.entries()[i].DateTime).year, 2025);
    }
}

// The archive with a zip64 end record and locator in front of its end record, whose
// fields then hold the sentinels.
std::string withzip64end(const std::string& zip) {
    // buildzip writes no comment, so the end record is the last 22 bytes.
    const size_t end = zip.size() - 22;
    auto field = [&](size_t at, int bytes) {
        uint64_t v = 0;
        // Reads a little-endian field of the end record, highest byte first into the shift.
        for (int i = bytes; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(zip[end + at + i]);
        return v;
    };
    // Entry count at 10, directory size at 12, directory offset at 16 of the end record.
    const uint64_t count = field(10, 2), size = field(12, 4), offset = field(16, 4);
    std::string out = zip.substr(0, end);
    const uint64_t recordpos = out.size();
    // The zip64 end record: signature, 44 bytes following, versions 45, disk numbers 0, both
    // counts, then the directory's size and offset.
    tests::le(out, 0x06064B50, 4), tests::le(out, 44, 8), tests::le(out, 45, 2);
    tests::le(out, 45, 2), tests::le(out, 0, 4), tests::le(out, 0, 4), tests::le(out, count, 8);
    tests::le(out, count, 8), tests::le(out, size, 8), tests::le(out, offset, 8);
    // The locator points at the zip64 record on disk 0, with 1 disk in all. An end record follows
    // whose count, size and offset fields all hold sentinels, so they must be read from the zip64
    // record.
    tests::le(out, 0x07064B50, 4), tests::le(out, 0, 4), tests::le(out, recordpos, 8);
    tests::le(out, 1, 4);
    tests::le(out, 0x06054B50, 4), tests::le(out, 0, 2), tests::le(out, 0, 2);
    tests::le(out, 0xFFFF, 2), tests::le(out, 0xFFFF, 2), tests::le(out, 0xFFFFFFFF, 4);
    tests::le(out, 0xFFFFFFFF, 4), tests::le(out, 0, 2);
    return out;
}

TEST_F(ReaderTest, BytesInFrontOfTheArchiveShiftEveryOffset) {
    const std::string stub =
        "#!/bin/sh\necho self-extractor stub\nexit 0\n" + std::string(300, 'S');
    const std::string text = tests::compressibletext(5000, 4);
    const std::vector<RawEntry> entries = {stored("a.txt", "alpha"), deflated("d/b.txt", text)};
    // Offsets counted from the archive's own start, as when a stub is put in front.
    tests::writefile(archive, stub + tests::buildzip(entries));
    TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    // The stub's length is found as the shift to add to every recorded offset.
    EXPECT_EQ(reader.prefixbytes(), static_cast<int64_t>(stub.size()));
    unzip();
    EXPECT_EQ(outfile("a.txt"), "alpha");
    EXPECT_EQ(outfile("d/b.txt"), text);
    EXPECT_FALSE(host.errorflag);

    // The same with zip64 end records, whose locator's offset is short by the stub too.
    tests::writefile(archive, stub + withzip64end(tests::buildzip(entries)));
    // The zip64 locator's offset is short by the stub as well, and the same shift must be found.
    reader.examine();
    EXPECT_EQ(reader.prefixbytes(), static_cast<int64_t>(stub.size()));
    fs::remove_all(out);
    unzip();
    EXPECT_EQ(outfile("d/b.txt"), text);
    EXPECT_FALSE(host.errorflag);

    // Offsets that already count the stub need no shift.
    tests::writefile(archive, tests::buildzip(entries, "", stub));
    reader.examine();
    // With offsets that count the stub, the shift is 0.
    EXPECT_EQ(reader.prefixbytes(), 0);
    fs::remove_all(out);
    unzip();
    EXPECT_EQ(outfile("d/b.txt"), text);
    EXPECT_FALSE(host.errorflag);
}

TEST_F(ReaderTest, SplitArchivesWithoutTheirPartsAreRefusedBeforeAnythingIsWritten) {
    const std::string zip = tests::buildzip({stored("a.txt", "alpha")});
    const size_t end = zip.size() - 22;
    // Copy of the archive with a 16-bit little-endian value written at the given position.
    auto patched = [&](size_t at, uint16_t value) {
        std::string z = zip;
        z[at] = static_cast<char>(value & 0xFF);
        z[at + 1] = static_cast<char>(value >> 8);
        return z;
    };
    // A zip64 locator that names a second disk.
    std::string locator;
    // A zip64 locator with a total of 3 disks.
    tests::le(locator, 0x07064B50, 4), tests::le(locator, 0, 4), tests::le(locator, 0, 8);
    tests::le(locator, 3, 4);
    const std::string split = formatmessage(msg::serrsplitarchive, {archive});
    const std::pair<std::string, std::string> cases[] = {
        {patched(end + 4, 1), "part a.z01 is missing"},  // number of this disk
        {patched(end + 6, 1), split},  // the central directory on a disk after the last
        {zip.substr(0, end) + locator + zip.substr(end), "part a.z01 is missing"},
        // The first part of a spanned archive: its marker, no end record.
        {std::string("PK\x07\x08", 4) + zip.substr(0, end), split},
    };
    for (const auto& [bytes, expected] : cases) {
        tests::writefile(archive, bytes);
        TUnXipper reader(host, false);
        reader.setfilename(archive);
        reader.setoutputpath(out);
        try {
            reader.unzipallfiles();
            ADD_FAILURE() << "not refused";
        } catch (const EZipError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        // Refused before the output folder is even created.
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(ReaderTest, Zip64ValuesAreTakenForEverySentinelEvenWhenZero) {
    // Sentinels in both size fields; the 28-byte block says 0 for both.
    RawEntry e = stored("empty.txt", "");
    // A 28-byte zip64 field of zeros.
    e.centralextra = tests::extrafield(0x0001, std::string(28, '\0'));
    e.uncompressed = 0xFFFFFFFF;
    std::string zip = tests::buildzip({e, stored("next.txt", "next")});
    const size_t central = zip.find("PK\x01\x02");
    // The central compressed size is set to the sentinel too. Both sizes must be taken from the
    // block as 0, not left at the sentinel.
    zip.replace(central + 20, 4, "\xFF\xFF\xFF\xFF");
    tests::writefile(archive, zip);
    TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    EXPECT_EQ(reader.entries()[0].Size, 0);
    EXPECT_EQ(reader.entries()[0].CompressedSize, 0);
    unzip();
    EXPECT_EQ(outfile("empty.txt"), "");
    EXPECT_EQ(outfile("next.txt"), "next");
    EXPECT_FALSE(host.errorflag);

    // Local sizes in a zip64 field only (as "zip -fz" writes them) bound the data too.
    RawEntry local64 = stored("local64.txt", "sized in zip64");
    std::string sizes;
    // Two 8-byte sizes, both the content's length.
    tests::le(sizes, local64.content.size(), 8), tests::le(sizes, local64.content.size(), 8);
    local64.localextra = tests::extrafield(0x0001, sizes);
    // Local sizes are sentinels, so the local zip64 field bounds the stored data and after.txt is
    // found where it should be.
    local64.localcompressed = local64.localuncompressed = 0xFFFFFFFF;
    writezip({local64, stored("after.txt", "after")});
    unzip();
    EXPECT_EQ(outfile("local64.txt"), "sized in zip64");
    EXPECT_EQ(outfile("after.txt"), "after");
    EXPECT_FALSE(host.errorflag);
}

TEST_F(ReaderTest, TheCentralNameWinsOverADifferentLocalName) {
    RawEntry e = stored("listed.txt", "content");
    // The local header names a path outside the output folder. The central name is used, the
    // difference is logged, and nothing is written outside.
    e.localname = "../hidden.txt";
    writezip({e});
    unzip();
    EXPECT_EQ(outnames(), std::vector<std::string>{"listed.txt"});
    EXPECT_EQ(outfile("listed.txt"), "content");
    EXPECT_TRUE(
        host.userlogged({"local header name differs from the central directory : "
                         "../hidden.txt ; extracted as : listed.txt"}));
    EXPECT_FALSE(fs::exists(dir / "hidden.txt"));
}

TEST_F(ReaderTest, OverlappingOrOutOfRangeEntriesRefuseTheArchive) {
    const std::string big = tests::compressibletext(4000, 5);
    // Two central entries on one local header (the classic bomb).
    RawEntry first = stored("first", big);
    RawEntry second = stored("second", big);
    // second and third point at first's local header.
    second.offset = 0;
    RawEntry third = stored("third", big);
    third.offset = 0;
    // A local header placed inside another entry's data.
    RawEntry inner = stored("inner", "x");
    // A local header inside first's 4000 data bytes.
    inner.offset = 100;
    // A stored size that runs into the central directory.
    RawEntry overrun = stored("overrun", "abc");
    // 5000 stored bytes declared locally for 3 real ones, running into the central directory.
    overrun.localcompressed = 5000;
    // An offset past the end of the archive.
    RawEntry beyond = stored("beyond", "abc");
    // An offset far past the end of the archive.
    beyond.offset = 0x7FFFFFF0;
    const std::vector<std::vector<RawEntry>> cases = {
        {first, second, third}, {first, inner}, {stored("ok", "ok"), overrun}, {beyond}};
    for (const auto& entries : cases) {
        writezip(entries);
        TUnXipper reader(host, false);
        reader.setfilename(archive);
        reader.examine();  // the listing still reads it
        reader.setoutputpath(out);
        try {
            reader.unzipallfiles();
            ADD_FAILURE() << entries.back().name << " not refused";
        } catch (const EZipError& e) {
            EXPECT_NE(std::string(e.what()).find("Overlapped components in ZIP file " + archive),
                      std::string::npos)
                << e.what();
        }
        // Refused before the output folder is created.
        EXPECT_FALSE(fs::exists(out)) << entries.back().name;
    }
}

TEST_F(ReaderTest, AnEntryCountThatDisagreesWithTheDirectoryIsReported) {
    const std::vector<RawEntry> entries = {stored("a", "1"), stored("b", "2"), stored("c", "3")};
    for (const uint16_t declared : {2, 5}) {
        std::string zip = tests::buildzip(entries);
        // Both end-record counts, on this disk and in total, are set to the declared value.
        for (const size_t at : {zip.size() - 22 + 8, zip.size() - 22 + 10}) {
            zip[at] = static_cast<char>(declared);
        }
        tests::writefile(archive, zip);
        fs::remove_all(out);
        // A new host, so each round's messages and flag are its own.
        host = RecordingHost();
        unzip();
        // All three entries still extract; the mismatch is only reported.
        EXPECT_EQ(outnames(), (std::vector<std::string>{"a", "b", "c"})) << declared;
        EXPECT_TRUE(host.errorflag);
        EXPECT_TRUE(host.userlogged({"inconsistent archive : the end record counts " +
                                     std::to_string(declared) +
                                     " entries, the central directory holds 3"}));
    }
}

TEST_F(ReaderTest, HostileEndRecordNumbersNeverOverflow) {
    const std::string zip = tests::buildzip({stored("a", "1")});
    const size_t end = zip.size() - 22;
    auto withlocator = [&](uint64_t offset) {
        std::string locator;
        tests::le(locator, 0x07064B50, 4), tests::le(locator, 0, 4), tests::le(locator, offset, 8);
        tests::le(locator, 1, 4);
        return zip.substr(0, end) + locator + zip.substr(end);
    };
    const std::pair<std::string, std::string> cases[] = {
        {withlocator(0x7FFFFFFFFFFFFFFFULL), "Corrupt ZIP file"},
        {withlocator(0x7FFFFFFFFFFFFFF0ULL), "Corrupt ZIP file"},
        {withlocator(0x8000000000000000ULL), "Position/offset 9223372036854775808"},
        {withlocator(0xFFFFFFFFFFFFFFFFULL), "Position/offset 18446744073709551615"},
    };
    for (const auto& [bytes, expected] : cases) {
        tests::writefile(archive, bytes);
        TUnXipper reader(host, false);
        reader.setfilename(archive);
        try {
            reader.examine();
            ADD_FAILURE() << expected;
        } catch (const EZipError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
    }
}

// What the extracting side gets for link entries: the target, checked like any data.
TEST_F(ReaderTest, LinkTargetsAreReadInMemory) {
    class LinkReader : public TUnXipper {
      public:
        using TUnXipper::TUnXipper;
        std::vector<std::string> targets;
        // Link entries are not created. Their target is read in memory from the local header,
        // other entries extract as usual, and failures end up in the host's log.
        void unziponefile(TFullZipFileEntry& e) override {
            if (!e.islink()) return TUnXipper::unziponefile(e);
            targets.push_back(readlinktarget(e, readlocalhdr(e)));
        }
    };
    auto link = [](const std::string& name, const std::string& target, uint16_t method) {
        RawEntry e = packed(name, target, method);
        e.madeby = (3 << 8) | 20;
        e.external = 0120777u << 16;
        return e;
    };
    RawEntry badcrc = link("badcrc", "x", 0);
    badcrc.crc = 1;
    writezip({link("rel", "../sibling/file", 0), link("deflated", "a/b/c", 8),
              link("long", std::string(5000, 'p'), 8), badcrc, stored("plain", "p")});
    LinkReader reader(host, false);
    reader.setfilename(archive);
    reader.setoutputpath(out);
    reader.unzipallfiles();
    EXPECT_EQ(reader.targets, (std::vector<std::string>{"../sibling/file", "a/b/c"}));
    EXPECT_TRUE(host.userlogged({"long", "too long"}));
    EXPECT_TRUE(host.userlogged({"badcrc", "Invalid CRC checksum"}));
    // Only plain is on disk: no link entry created a file.
    EXPECT_EQ(outnames(), std::vector<std::string>{"plain"});
}

// The damaged-archive sweep again over what other tools write: a stub in front, zip64
// end records, time fields and the other methods.
TEST_F(ReaderTest, DamagedForeignArchivesNeverCrash) {
    const std::string text = tests::compressibletext(3000, 12);
    std::vector<RawEntry> entries;
    for (uint16_t m : {12, 14, 93, 95}) entries.push_back(packed(tests::numbered("m", m), text, m));
    // A foreign-method set with odd time fields: a short extended timestamp, an NTFS field of 0x7F
    // bytes and an Info-ZIP Unix field, behind a stub and zip64 end records.
    entries[0].centralextra = tests::extrafield(0x5455, std::string("\x01\x00\x00\x00\x60", 5));
    entries[1].centralextra =
        tests::extrafield(0x000A, std::string(4, '\0') + std::string("\x01\x00\x18\x00", 4) +
                                      std::string(24, '\x7f'));
    entries[2].localextra = tests::extrafield(0x5855, std::string(8, '\x01'));
    const std::string sample = "stub!" + withzip64end(tests::buildzip(entries));

    auto attempt = [&](const std::string& bytes) { return unzipdamaged(bytes); };
    // The undamaged sample must extract with no archive-level error.
    ASSERT_EQ(attempt(sample), "");
    // Every seventh length is cut, and each cut must raise an error starting with "Corrupt ZIP
    // file".
    for (size_t len = 0; len < sample.size(); len += 7) {
        const std::string error = attempt(sample.substr(0, len));
        EXPECT_EQ(error.rfind("Corrupt ZIP file", 0), 0u) << len << ": " << error;
    }
    std::mt19937 gen(13);
    // 2000 copies with 1 to 4 random bytes changed, from a fixed seed; only that no other
    // exception escapes is checked.
    for (int i = 0; i < 2000; ++i) {
        std::string bytes = sample;
        for (int k = 0, n = 1 + static_cast<int>(gen() % 4); k < n; ++k) {
            bytes[gen() % bytes.size()] = static_cast<char>(gen());
        }
        attempt(bytes);
    }
}

TEST(ReaderNames, PrintableNames) {
    // Control bytes, DEL, C1 controls in UTF-8 form and bytes that are not valid UTF-8 are shown
    // as lowercase \x escapes, one per byte. A backslash is doubled so escapes stay unambiguous.
    // Other valid UTF-8, such as the no-break space, passes unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"plain/name.txt", "plain/name.txt"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"bell\x07", "bell\\x07"},
        {"two\nlines\r", "two\\x0alines\\x0d"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"csi\xC2\x9B"
         "31m",
         "csi\\xc2\\x9b31m"},  // U+009B
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
        {"bad\xFF\xC3", "bad\\xff\\xc3"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(printablename(name), shown) << shown;
}

}  // namespace
}  // namespace morvalen::engine
