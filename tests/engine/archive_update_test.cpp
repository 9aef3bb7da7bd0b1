/*
 * Tests the archive reader and writer in their update paths: test-only extraction, filtered
 * extraction, adding files to an existing archive, failure and stop handling, and numbered
 * compression levels. Each test builds a small archive in a fresh TempDir, either with the writer
 * or as raw entries from the zip testkit. It then drives TUnXipper, TXipper or addtoarchive and
 * checks the extracted tree, the counters, or the archive bytes. The fixture's contents helper
 * extracts into a new numbered folder on each call, and leftovers reports hidden files left in the
 * temp folder.
 */
#include "engine/archive_update.h"

#include <gtest/gtest.h>

#include <map>

#include "common/recording_host.h"
#include "common/zip_testkit.h"
#include "engine/xipper_reader.h"
#include "engine/xipper_writer.h"
#include "engine/zip_errors.h"

namespace morvalen::engine {
namespace {

using tests::RawEntry;
using tests::RecordingHost;
using tests::TempDir;
namespace fs = std::filesystem;

RawEntry stored(const std::string& name, const std::string& content) {
    RawEntry e;
    e.name = name;
    e.content = content;
    return e;
}

// Turns a stored entry into a deflated one by setting method 8, keeping the same name and content.
RawEntry deflated(const std::string& name, const std::string& content) {
    RawEntry e = stored(name, content);
    e.method = 8;
    return e;
}

class ArchiveUpdateTest : public ::testing::Test {
  protected:
    TempDir dir;
    RecordingHost host;
    // Initialised from dir, so it relies on dir being declared above it; members are built in
    // declaration order.
    std::string archive = dir / "a.zip";

    // Every entry of archive with its content, extracted by the reader.
    std::map<std::string, std::string> contents(const std::string& path) {
        // The counter gives each call its own folder, so repeated extractions never collide with
        // earlier output and never trigger renaming.
        const std::string out = dir / ("out" + std::to_string(++runs_));
        fs::create_directories(out);
        TUnXipper reader(host, false);
        reader.setfilename(path);
        reader.setoutputpath(out);
        reader.unzipallfiles();
        std::map<std::string, std::string> files;
        for (const auto& [rel, content] : tests::treeof(out)) files[rel] = content;
        return files;
    }
    // Hidden names in the temp folder are what an interrupted or unfinished update would leave
    // behind, so an empty result means no temporary file remains.
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(dir.path())) {
            const std::string name = item.path().filename().string();
            if (name.starts_with(".")) names.push_back(name);
        }
        return names;
    }

  private:
    int runs_ = 0;
};

TEST_F(ArchiveUpdateTest, TestModeChecksEveryEntryAndWritesNothing) {
    // The CRC is overwritten with a value that does not match the content, so only this entry
    // should fail its check.
    RawEntry bad = deflated("bad.txt", tests::compressibletext(5000, 2));
    bad.crc = 0x12345678;
    tests::writefile(archive,
                     tests::buildzip({stored("dir/", ""), stored("dir/good.txt", "hello"), bad,
                                      deflated("z.txt", tests::compressibletext(9000, 3))}));
    // Runs once single-threaded and once with four jobs, and expects the same counts from both.
    for (unsigned jobs : {1u, 4u}) {
        TUnXipper reader(host, false);
        reader.setfilename(archive);
        reader.TestOnly = true;
        reader.Jobs = jobs;
        reader.unzipallfiles();
        ASSERT_EQ(reader.failedentries().size(), 1u) << jobs;
        EXPECT_EQ(reader.failedentries()[0].name, "bad.txt");
        EXPECT_NE(reader.failedentries()[0].reason.find("CRC"), std::string::npos)
            << reader.failedentries()[0].reason;
        // Three of the four entries pass, including the directory entry; the byte total covers
        // only the two files that pass, 5 + 9000.
        EXPECT_EQ(reader.extractedfiles(), 3);
        EXPECT_EQ(reader.extractedbytes(), 5 + 9000);
    }
    // The only thing in the temp folder is the archive itself, so test mode created no output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(ArchiveUpdateTest, FilterExtractsOnlyTheChosenEntries) {
    tests::writefile(archive,
                     tests::buildzip({stored("a.txt", "a"), stored("docs/b.txt", "b"),
                                      stored("docs/sub/c.txt", "c"), stored("docsx.txt", "x")}));
    const std::string out = dir / "out";
    fs::create_directories(out);
    // A file already exists under the first chosen name, so extracting a.txt must not overwrite
    // it.
    tests::writefile(dir / "out/a.txt", "taken");
    TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.setoutputpath(out);
    reader.EntryFilter = [](const TFullZipFileEntry& e) {
        // The "docs/" prefix keeps its slash, so docsx.txt is left out even though it starts with
        // "docs".
        return e.ArchiveFileName() == "a.txt" || e.ArchiveFileName().starts_with("docs/");
    };
    reader.unzipallfiles();
    const auto tree = tests::treeof(out);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"a.txt", "taken"}, {"a.txt_1", "a"}, {"docs/b.txt", "b"}, {"docs/sub/c.txt", "c"}};
    EXPECT_EQ(tree, expected);
    EXPECT_EQ(reader.extractedfiles(), 3);
    EXPECT_EQ(reader.renamedfiles(), 1);
}

TEST_F(ArchiveUpdateTest, AddCopiesOldEntriesAsTheyAreAndReplacesSameNames) {
    const std::string big = tests::compressibletext(300000, 5);
    tests::writefile(dir / "src/keep.txt", big);
    tests::writefile(dir / "src/old.txt", "old version");
    {
        TXipper writer(host);
        writer.LastEntryPauseMs = 0;
        writer.Comment = "kept comment";
        writer.Entries.add(dir / "src/keep.txt", "keep.txt");
        writer.Entries.add(dir / "src/old.txt", "old.txt");
        writer.writearchivefile(archive);
    }
    const std::string before = tests::slurp(archive);
    // A narrow permission set that the rewritten archive must carry over.
    fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read);
    tests::writefile(dir / "new/old.txt", "new version");
    tests::writefile(dir / "new/folder/inner.txt", "inner");
    fs::create_directories(dir / "new/folder/empty");

    std::vector<std::string> unreadable;
    // A trailing slash passes the folder itself; its files and its empty subfolder become entries,
    // and the missing path is reported as unreadable instead of failing the call.
    const TZipFileEntries entries = entriesforpaths(
        {dir / "new/old.txt", dir / "new/folder/", dir / "missing.txt"}, unreadable);
    EXPECT_EQ(unreadable, std::vector<std::string>{dir / "missing.txt"});
    const AddResult result = addtoarchive(host, archive, entries);
    EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(leftovers().empty());
    // The four entries in the result are the one kept plus the three added; the replaced count
    // overlaps added, since old.txt is both added and replacing.
    EXPECT_EQ(result.kept, 1);
    EXPECT_EQ(result.replaced, 1);
    EXPECT_EQ(result.added, 3);
    EXPECT_FALSE(result.stopped);

    const std::map<std::string, std::string> expected{
        {"keep.txt", big}, {"old.txt", "new version"}, {"folder/inner.txt", "inner"}};
    EXPECT_EQ(contents(archive), expected);
    const std::string after = tests::slurp(archive);
    // The kept entry's local record and compressed data are the very bytes it had.
    TUnXipper old(host, false);
    old.setfilename(archive);
    old.examine();
    ASSERT_EQ(old.entries().count(), 4u);
    EXPECT_EQ(old.entries()[0].ArchiveFileName(), "keep.txt");
    EXPECT_EQ(old.entries()[2].ArchiveFileName(), "folder/empty/");
    EXPECT_EQ(old.comment(), "kept comment");
    // The 30-byte fixed local header plus the 8 bytes of "keep.txt" plus the compressed data, with
    // no extra field counted.
    const size_t keeplength = 30 + 8 + old.entries()[0].CompressedSize;
    EXPECT_EQ(after.substr(0, keeplength), before.substr(0, keeplength));
    EXPECT_TRUE(leftovers().empty());

    // A peer reads it whole.
    const auto peer = tests::run(
        "python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
        "print(z.testzip())' " +
        tests::quoted(archive));
    // Python's testzip returns None only when every entry's CRC matches.
    EXPECT_EQ(peer.output, "None\n");
}

TEST_F(ArchiveUpdateTest, EntriesMovedPastOthersKeepTheirDescriptorsAndStubIsDropped) {
    // A self-extractor stub in front, and a stored entry with a data descriptor.
    RawEntry described = stored("d.txt", "described");
    described.flags = 0x0808;
    described.localcrc = 0;
    described.localcompressed = 0;
    described.localuncompressed = 0;
    std::string descriptor;
    // The comma operator here just runs both appends in order.
    tests::le(descriptor, 0x08074B50, 4), tests::le(descriptor, tests::crcof("described"), 4);
    tests::le(descriptor, 9, 4), tests::le(descriptor, 9, 4);
    described.data = "described" + descriptor;
    // "STUB" is prefixed ahead of the first entry, standing in for a self-extractor.
    std::string zip = tests::buildzip({described, stored("e.txt", "e")}, "", "STUB");
    // The central sizes are the data's, not the descriptor's.
    const size_t at = zip.find("PK\x01\x02");
    // Offset 20 in a central header is the compressed size, so this sets its low byte to the 9
    // data bytes.
    zip[at + 20] = 9;
    tests::writefile(archive, zip);
    tests::writefile(dir / "f.txt", "f");
    std::vector<std::string> unreadable;
    addtoarchive(host, archive, entriesforpaths({dir / "f.txt"}, unreadable));
    const std::map<std::string, std::string> expected{
        {"d.txt", "described"}, {"e.txt", "e"}, {"f.txt", "f"}};
    EXPECT_EQ(contents(archive), expected);
    // The rewritten archive starts with a local header signature, which shows the stub was not
    // copied.
    EXPECT_EQ(tests::slurp(archive).substr(0, 4), "PK\x03\x04");
}

TEST_F(ArchiveUpdateTest, FailureOrStopLeavesTheOldArchiveUntouched) {
    tests::writefile(dir / "in.txt", "in");
    std::vector<std::string> unreadable;
    const TZipFileEntries entries = entriesforpaths({dir / "in.txt"}, unreadable);

    // Damaged: the central directory points at nothing.
    RawEntry broken = stored("x.txt", "x");
    // The central record's offset points into the wrong place, so reading the entry fails.
    broken.offset = 7;
    tests::writefile(archive, tests::buildzip({broken}));
    const std::string damaged = tests::slurp(archive);
    // The throw must come before anything replaces the file, as the byte compare below checks.
    EXPECT_THROW(addtoarchive(host, archive, entries), EZipError);
    EXPECT_EQ(tests::slurp(archive), damaged);

    tests::writefile(archive, tests::buildzip({stored("y.txt", "y")}));
    const std::string sound = tests::slurp(archive);
    // With abort set on the host, the update reports stopped and must leave the sound archive
    // byte-for-byte as it was.
    host.abort = true;
    EXPECT_TRUE(addtoarchive(host, archive, entries).stopped);
    EXPECT_EQ(tests::slurp(archive), sound);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ArchiveUpdateTest, NumberedLevelsReachTheCompressor) {
    // Levels outside 0 to 9 give an empty result; valid ones are dereferenced below.
    EXPECT_FALSE(compressionlevel(10));
    EXPECT_FALSE(compressionlevel(-1));
    const std::string text = tests::compressibletext(200000, 9);
    tests::writefile(dir / "t.txt", text);
    std::map<int, int64_t> sizes;
    for (int level : {0, 1, 9}) {
        const std::string path = dir / ("l" + std::to_string(level) + ".zip");
        TXipper writer(host);
        writer.LastEntryPauseMs = 0;
        writer.Level = *compressionlevel(level);
        writer.Entries.add(dir / "t.txt", "t.txt");
        writer.writearchivefile(path);
        TUnXipper reader(host, false);
        reader.setfilename(path);
        reader.examine();
        // Level 0 stores the entry with method 0, while levels 1 and 9 deflate it with method 8.
        EXPECT_EQ(reader.entries()[0].Method, level == 0 ? 0 : 8) << level;
        sizes[level] = reader.entries()[0].CompressedSize;
        EXPECT_EQ(contents(path).at("t.txt"), text);
    }
    // Stored size equals the input size, and level 9 must beat level 1 on this compressible text.
    EXPECT_EQ(sizes[0], static_cast<int64_t>(text.size()));
    EXPECT_LT(sizes[9], sizes[1]);
}

}  // namespace
}  // namespace morvalen::engine
