/*
 * Tests the TAllZip facade and the operunzip flow on real files in a temporary work folder,
 * checking archives against Info-ZIP's zip and unzip commands run through the shell. Each test
 * gets a FacadeTest fixture whose constructor opens the user log, registers the fixture's facade
 * as the state's current one and creates the out folder. A test sets the archive name and, for
 * unpacking, the extract folder on the facade, then calls packfiles, unpackfiles,
 * readarchivelistinfo or operunzip. It then inspects the archive, the extracted tree, the counters
 * kept in state, the user log text and the calls recorded by the fixture's view. userlog closes
 * the log before reading it, so a test calls it only after the operation it checks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/zip_testkit.h"
#include "control/control_fixture.h"
#include "control/program_state.h"
#include "engine/file_stream.h"
#include "engine/zip_errors.h"
#include "facade/allzip.h"
#include "facade/unpacking.h"
#include "platform/paths.h"

namespace morvalen::facade {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using tests::quoted;
using tests::readfile;
using tests::run;
using tests::writefile;

class FacadeTest : public tests::ControlFixture {
  protected:
    FacadeTest() {
        // The log is opened before any operation runs, so that every line those operations write
        // ends up in the file that userlog() reads back.
        state.logs.openuserlog();
        // operunzip receives only the state. The archive name the tests set on this facade reaches
        // it only because the facade is registered here.
        state.setcurrentfacade(facade);
        // The folder must exist so that it works as a present extract folder, and so that tests
        // can check it stays empty after a refusal or failure.
        fs::create_directories(out);
    }

    // Packing lists give absolute paths, so names relative to the source folder are turned into
    // full paths under src.
    std::string at(const std::string& rel) const { return (src / rel).string(); }
    std::string userlog() {
        // Closing the log first ensures everything written so far is in the file before it is
        // read.
        state.logs.closeuserlog();
        return readfile("morvalenlog.txt");
    }
    Lines messages() const {
        Lines shown;
        for (const auto& call : view.calls()) {
            // rfind(prefix, 0) == 0 is a prefix test. Only dialog calls ("message ..." and "ask
            // ...") are kept, so status-panel updates are left out.
            if (call.rfind("message", 0) == 0 || call.rfind("ask", 0) == 0) {
                shown.push_back(call);
            }
        }
        return shown;
    }
    // The names of an archive's entries as Info-ZIP reads them.
    Lines entrynames(const std::string& archive) const {
        // unzip -Z1 prints one entry name per line.
        const tests::CommandResult listed = run("unzip -Z1 " + quoted(archive));
        Lines names;
        size_t start = 0;
        while (start < listed.output.size()) {
            // When no newline remains, end is npos and substr takes the rest of the text. A
            // trailing newline ends the loop without adding an empty name, and empty output gives
            // no names.
            const size_t end = listed.output.find('\n', start);
            names.push_back(listed.output.substr(start, end - start));
            start = end == std::string::npos ? listed.output.size() : end + 1;
        }
        // Sorting makes the comparison independent of the order in which the writer stored the
        // entries.
        std::sort(names.begin(), names.end());
        return names;
    }
    // An archive of three files made by Info-ZIP.
    std::string peerarchive(const std::string& name = "peer.zip") {
        // Sizes 5, 5000 and 0 bytes give the 5005 total that the unpacking tests expect.
        writefile(src / "a.txt", "alpha");
        writefile(src / "sub/b.txt", tests::compressibletext(5000, 1));
        writefile(src / "z.txt", "");
        const std::string archive = (workdir.path() / name).string();
        const auto made =
            run("cd " + quoted(src.string()) + " && zip -qr " + quoted(archive) + " .");
        // EXPECT rather than ASSERT, because this helper returns a value and the path is still
        // returned when zip fails.
        EXPECT_EQ(made.status, 0) << made.output;
        return archive;
    }
    std::string corruptarchive() {
        const std::string archive = (workdir.path() / "corrupt.zip").string();
        // The text starts with the ZIP local-header signature but holds no end record, so any
        // reader must reject it.
        writefile(archive, "PK\x03\x04 this is not an archive at all, no end record anywhere");
        return archive;
    }

    // Member initializers run before the constructor body, so the facade already exists when the
    // constructor registers it.
    std::shared_ptr<TAllZip> facade = std::make_shared<TAllZip>(state);
    const fs::path src = workdir.path() / "data" / "src";
    const fs::path out = workdir.path() / "out";
};

// ---- packing

TEST_F(FacadeTest, PackfilesNamesEntriesBelowTheSourceOrBelowTheRoot) {
    writefile(src / "a.txt", "alpha");
    writefile(src / "sub/b.txt", "beta");
    // The expected prefix for full paths is the source path without its leading slash, plus "/":
    // for example "/w/data/src" becomes "w/data/src/".
    const std::string rootless = src.string().substr(1) + "/";
    for (const bool fullpath : {false, true}) {
        const std::string archive = (workdir.path() / (fullpath ? "full.zip" : "rel.zip")).string();
        // A new TAllZip is made on each pass, so nothing from the first archive carries over into
        // the second.
        TAllZip pack(state);
        state.selections.sourcefolder.set(src.string());
        state.selections.fullpathoption = fullpath;
        pack.setarchivename(archive);
        // The files are listed out of order on purpose. entrynames sorts, so only the set of names
        // is compared. A return of 1 means the pack succeeded.
        EXPECT_EQ(pack.packfiles({"genfilelist", {at("sub/b.txt"), at("a.txt")}}), 1);
        EXPECT_EQ(state.progresstrack.filecount(), 2);
        const Lines expected = fullpath ? Lines{rootless + "a.txt", rootless + "sub/b.txt"}
                                        : Lines{"a.txt", "sub/b.txt"};
        EXPECT_EQ(entrynames(archive), expected);
    }
    // A file outside the source folder keeps its whole path, minus the leading slash.
    EXPECT_EQ(platform::archivename("/elsewhere/c.txt", src.string(), false), "elsewhere/c.txt");
    // A source folder given with a trailing slash still yields "a.txt", with no leading separator.
    EXPECT_EQ(platform::archivename(at("a.txt"), src.string() + "/", false), "a.txt");
}

TEST_F(FacadeTest, PackfilesTakesFolderLinesAsFoldersAndLinksAsLinks) {
    writefile(src / "a.txt", "alpha");
    fs::create_directories(src / "empty");
    // The mode is set explicitly so that the listed permissions do not depend on the umask.
    fs::permissions(src / "empty", fs::perms(0755));
    // The link target is the 5-character text "a.txt". The listing's size of 5 for "link" shows
    // the link itself was stored, not the 5-byte file it points to.
    fs::create_symlink("a.txt", src / "link");
    const std::string archive = (workdir.path() / "kinds.zip").string();
    state.selections.sourcefolder.set(src.string());
    facade->setarchivename(archive);
    // The trailing slash marks the line as a folder, which is stored as an entry of its own even
    // though the folder is empty.
    EXPECT_EQ(facade->packfiles({"genfilelist", {at("empty/"), at("a.txt"), at("link")}}), 1);
    const tests::CommandResult listed = run("unzip -Z " + quoted(archive));
    EXPECT_NE(listed.output.find("drwxr-xr-x  2.0 unx        0 bx stor"), std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("lrwxrwxrwx  2.0 unx        5 bx stor"), std::string::npos)
        << listed.output;
    EXPECT_EQ(entrynames(archive), (Lines{"a.txt", "empty/", "link"}));
}

TEST_F(FacadeTest, EmptyListStillWritesAnEmptyArchive) {
    const std::string archive = (workdir.path() / "empty.zip").string();
    facade->setarchivename(archive);
    EXPECT_EQ(facade->packfiles({"genfilelist", {}}), 1);
    ASSERT_TRUE(fs::exists(archive));
    // With no files, the archive file is still created, at zero bytes.
    EXPECT_EQ(fs::file_size(archive), 0u);
}

TEST_F(FacadeTest, ArchiveThatCannotBeCreatedLogsItAndEndsWithUsageError) {
    writefile(src / "a.txt", "alpha");
    // The parent folder "missing" does not exist, so the archive file cannot be created.
    const std::string archive = (workdir.path() / "missing" / "x.zip").string();
    facade->setarchivename(archive);
    EXPECT_THROW(facade->packfiles({"genfilelist", {at("a.txt")}}), engine::EUsageError);
    // The log line holds the archive path and ends in CRLF.
    EXPECT_NE(userlog().find(" : unable to handle : " + archive + "\r\n"), std::string::npos);
}

TEST_F(FacadeTest, OtherWriterErrorsPassThroughUnchanged) {
    facade->setarchivename((workdir.path() / "x.zip").string());
    // A listed source that does not exist raises EZipError from packfiles.
    EXPECT_THROW(facade->packfiles({"genfilelist", {at("vanished.txt")}}), engine::EZipError);
}

// ---- unpacking

TEST_F(FacadeTest, UnpackfilesExtractsAndCountsEntriesAndSizes) {
    facade->setarchivename(peerarchive());
    facade->setextractdir(out.string());
    const UnpackResult result = facade->unpackfiles();
    EXPECT_EQ(result.status, UnpackStatus::done);
    // Extraction reproduces the whole source tree, including the empty z.txt.
    EXPECT_EQ(tests::treeof(out), tests::treeof(src));
    // Info-ZIP stores the folder "sub/" as an entry of its own: not a file.
    EXPECT_EQ(result.numberoffiles, 3);
    // 5 + 5000 + 0 bytes.
    EXPECT_EQ(result.totalsize, 5005);
    EXPECT_EQ(state.progresstrack.phase(), control::Phase::writingtodisk);
    // The progress counter counts all four entries, including the folder entry that numberoffiles
    // leaves out.
    EXPECT_EQ(state.progresstrack.filecount(), 4);
}

TEST_F(FacadeTest, ExtractingOverTakenNamesCountsAndLogsTheRenamedFiles) {
    facade->setarchivename(peerarchive());
    facade->setextractdir(out.string());
    facade->unpackfiles();
    EXPECT_EQ(state.operation.renamedcount, 0);
    // a.txt now differs from the archive's copy and z.txt is gone, so only a.txt and sub/b.txt
    // collide on the second extraction.
    writefile(out / "a.txt", "changed");
    fs::remove(out / "z.txt");
    facade->unpackfiles();
    // a.txt and sub/b.txt were there; z.txt was not.
    EXPECT_EQ(state.operation.renamedcount, 2);
    EXPECT_EQ(readfile((out / "a.txt").string()), "changed");
    // The file already present is kept, and the extracted copy gets the suffix "_1".
    EXPECT_EQ(readfile((out / "a.txt_1").string()), "alpha");
    EXPECT_NE(userlog().find("renamed (name taken) : 2 file(s)"), std::string::npos);
}

TEST_F(FacadeTest, AnEmptyArchiveIsASuccessWithNoFiles) {
    const std::string archive = (workdir.path() / "empty.zip").string();
    // buildzip with no entries makes an archive that lists nothing.
    writefile(archive, tests::buildzip({}));
    facade->setarchivename(archive);
    facade->setextractdir(out.string());
    const UnpackResult result = facade->unpackfiles();
    EXPECT_EQ(result.status, UnpackStatus::done);
    EXPECT_EQ(result.numberoffiles, 0);
    EXPECT_EQ(result.totalsize, 0);
    EXPECT_FALSE(state.operation.operationerror);
    EXPECT_TRUE(fs::is_empty(out));
}

// Sizes no volume holds: refused before anything is written, and never a negative total.
TEST_F(FacadeTest, DeclaredSizesNearTheLimitAreRefusedWithoutANegativeTotal) {
    std::vector<tests::RawEntry> entries(2);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = "huge" + std::to_string(i);
        entries[i].content = "x";
        // 0xFFFFFFFF in the header field sends readers to the Zip64 extra field (ID 0x0001), which
        // carries the real size.
        entries[i].uncompressed = 0xFFFFFFFF;
        std::string value;
        // Each entry declares 0x7FFFFFFFFFFFFFF0 bytes. Two of them add up to more than 2^63-1, so
        // a signed 64-bit total would overflow.
        tests::le(value, 0x7FFFFFFFFFFFFFF0ULL, 8);
        entries[i].centralextra = tests::extrafield(0x0001, value);
    }
    const std::string archive = (workdir.path() / "huge.zip").string();
    writefile(archive, tests::buildzip(entries));
    facade->setarchivename(archive);
    facade->setextractdir(out.string());
    const UnpackResult result = facade->unpackfiles();
    EXPECT_EQ(result.status, UnpackStatus::failed);
    // Non-negative counts show the overflowing sum was not wrapped into a negative total.
    EXPECT_GE(result.numberoffiles, 0);
    EXPECT_GE(result.totalsize, 0);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(FacadeTest, UnpackfilesMissingArchiveOrFolderGivesMissing) {
    const std::string archive = peerarchive();
    // Three cases: an absent archive, an absent extract folder, and a folder given in place of an
    // archive.
    const std::pair<std::string, std::string> cases[] = {
        {(workdir.path() / "nothere.zip").string(), out.string()},
        {archive, (workdir.path() / "deleted").string()},
        {src.string(), out.string()},  // a folder is no archive
    };
    for (const auto& [name, folder] : cases) {
        facade->setarchivename(name);
        facade->setextractdir(folder);
        const UnpackResult result = facade->unpackfiles();
        EXPECT_EQ(result.status, UnpackStatus::missing) << name << " " << folder;
        EXPECT_EQ(result.numberoffiles, 0);
        EXPECT_EQ(result.totalsize, 0);
    }
    // None of the three cases writes anything into out.
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(FacadeTest, CorruptArchiveGivesFailedFlagLogAndDialog) {
    const std::string archive = corruptarchive();
    facade->setarchivename(archive);
    facade->setextractdir(out.string());
    const UnpackResult result = facade->unpackfiles();
    EXPECT_EQ(result.status, UnpackStatus::failed);
    EXPECT_EQ(result.numberoffiles, 0);
    EXPECT_TRUE(state.operation.operationerror);
    // The same reason text reaches both the user log and the one error message shown.
    const std::string reason = "Corrupt ZIP file " + archive + ".";
    EXPECT_NE(userlog().find(" : unexpected error in archiver unit concerning : " + archive +
                             " ; " + reason + "\r\n"),
              std::string::npos);
    EXPECT_EQ(messages(), Lines{"message error : unzipallfiles error (line 332) : " + reason});
}

TEST_F(FacadeTest, ArchiveThatCannotBeOpenedRaisesUsageError) {
    // A FIFO exists but is no regular file: the archive stream refuses to open it.
    const std::string archive = (workdir.path() / "pipe.zip").string();
    // 0644 permissions. The FIFO exists, so this is not the "missing" case.
    ASSERT_EQ(::mkfifo(archive.c_str(), 0644), 0);
    facade->setarchivename(archive);
    facade->setextractdir(out.string());
    EXPECT_THROW(facade->unpackfiles(), engine::EUsageError);
    // The failed open is counted and logged before the usage error is raised.
    EXPECT_EQ(state.operation.unopenedcount, 1);
    EXPECT_NE(userlog().find(" : unable to open : " + archive + "\r\n"), std::string::npos);
}

// ---- archive information

TEST_F(FacadeTest, ListingHasALegendBlockBeforeEveryTwentyEntries) {
    // 45 entries give three legend blocks, before entries 0, 20 and 40, with 20 entries per block.
    std::vector<tests::RawEntry> entries(45);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = "f" + std::to_string(i) + ".txt";
        entries[i].content = std::string(i, 'x');
    }
    entries[0].name = "docs/a.txt";
    entries[0].content = "hello";
    entries[0].flags = 0x0808;
    // Host 3 in the high byte, which the legend calls Unix.
    entries[0].madeby = (3 << 8) | 20;
    // The Unix mode sits in the upper 16 bits. Octal 0100644 is 33188, which is what field 6
    // shows.
    entries[0].external = 0100644u << 16;
    const std::string archive = (workdir.path() / "many.zip").string();
    writefile(archive, tests::buildzip(entries));
    facade->setarchivename(archive);

    // A stale line is placed first. The exact size of 54 shows the vector is replaced rather than
    // appended to.
    Lines lines{"stale"};
    EXPECT_EQ(facade->readarchivelistinfo(lines), 45);
    // 45 entry lines plus 3 blocks of 3 lines (empty, legend, empty).
    ASSERT_EQ(lines.size(), 54u);
    const std::string legend =
        "1 : ARCHIVEFILENAME ; 2 : SIZE ; 3 : COMPRESSEDSIZE ; 4 : CRC32 ; 5 : OS (0 = Windows, 3 "
        "= Unix) ; 6: ATTRIBUTES ; 7 : DATE ; 8 : UTF8ARCHIVENAME ; 9 : UTF8 :(1/0)";
    // Block starts: 0, then 3 + 20 = 23, then 23 + 3 + 20 = 46.
    for (const size_t block : {0u, 23u, 46u}) {
        EXPECT_EQ(lines[block], "");
        EXPECT_EQ(lines[block + 1], legend);
        EXPECT_EQ(lines[block + 2], "");
    }
    // The expected date text is built with the platform's encode and text functions, so it follows
    // their format.
    const std::string date = platform::datetimetext(platform::encodedatetime({2025, 1, 1, 12}));
    // Entry i is at line i + 3 × (i / 20 + 1): entry 0 is at 3, entry 19 at 22, entry 20 at 26 and
    // entry 44 at 53.
    EXPECT_EQ(lines[3], "0 *1* docs/a.txt *2* 5 *3* 5 *4* 907060870 *5* 3 *6* 33188 *7* " + date +
                            " *8* docs/a.txt *9* 0");
    // Field 4 is the CRC printed in decimal, computed here with crcof for the 19-byte content.
    EXPECT_EQ(lines[22], "19 *1* f19.txt *2* 19 *3* 19 *4* " +
                             std::to_string(tests::crcof(std::string(19, 'x'))) +
                             " *5* 0 *6* 32 *7* " + date + " *8* f19.txt *9* 1");
    EXPECT_EQ(lines[26].substr(0, 12), "20 *1* f20.t");
    EXPECT_EQ(lines[53].substr(0, 12), "44 *1* f44.t");
}

TEST_F(FacadeTest, ListingShowsControlCharactersOfNamesEscaped) {
    std::vector<tests::RawEntry> entries(2);
    // The name holds ESC and BEL bytes.
    entries[0].name = "red\x1b[31m\x07.txt";
    // The newline would start a line that looks like a separate entry record if it were printed
    // raw.
    entries[1].name = "forged\n0 *1* fake.txt";
    // The Unicode path field supplies a different name with a CR, which is shown in field 8.
    entries[1].centralextra = tests::unicodepathfield(entries[1].name, "uni\rcode");
    const std::string archive = (workdir.path() / "ctl.zip").string();
    writefile(archive, tests::buildzip(entries));
    facade->setarchivename(archive);
    Lines lines;
    ASSERT_EQ(facade->readarchivelistinfo(lines), 2);
    ASSERT_EQ(lines.size(), 5u);
    // Control bytes appear as \x followed by two lowercase hex digits, so each entry stays on one
    // line.
    EXPECT_EQ(lines[3].substr(0, 30), "0 *1* red\\x1b[31m\\x07.txt *2* ");
    EXPECT_EQ(lines[4].substr(0, 37), "1 *1* forged\\x0a0 *1* fake.txt *2* 0 ");
    EXPECT_NE(lines[4].find(" *8* uni\\x0dcode *9* "), std::string::npos);
    for (const auto& line : lines) {
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
            // The c >= 0 test leaves out bytes of 0x80 and above, which are negative where char is
            // signed. Only C0 controls and DEL count.
            return (c >= 0 && c < 0x20) || c == 0x7F;
        })) << line;
    }
}

TEST_F(FacadeTest, ListingOfACorruptArchiveRaises) {
    facade->setarchivename(corruptarchive());
    Lines lines;
    // A listing of a corrupt archive raises EZipError instead of returning a count.
    EXPECT_THROW(facade->readarchivelistinfo(lines), engine::EZipError);
}

// ---- operunzip

TEST_F(FacadeTest, OperunzipExtractsShowsPhasesAndReportsTheCounts) {
    facade->setarchivename(peerarchive());
    // The tree folder equals the target, so operunzip asks no confirmation question.
    state.selections.treeextractfolder.set(out.string());
    operunzip(state, out.string());
    EXPECT_EQ(tests::treeof(out), tests::treeof(src));
    EXPECT_EQ(state.operation.numberoffiles, 3);
    EXPECT_EQ(state.operation.cumulatedsizetext.get(), "5005");
    Lines panels;
    for (const auto& call : view.calls()) {
        const std::string prefix = "status activity : ";
        if (call.rfind(prefix, 0) == 0) panels.push_back(call.substr(prefix.size()));
    }
    // "extracting files ..." is shown twice between the reading and ending phases.
    EXPECT_EQ(panels, (Lines{"reading file tree ...", "extracting files ...",
                             "extracting files ...", "ending ..."}));
    EXPECT_EQ(messages(), Lines{"message plain : Extraction of all files has been done"});
    EXPECT_EQ(state.progresstrack.phase(), control::Phase::ending);
}

TEST_F(FacadeTest, OperunzipRefusesNamesWithoutTheZipExtension) {
    const std::string archive = peerarchive();
    state.selections.treeextractfolder.set(out.string());
    // Both names, one with a longer extension and one with none, are refused by the extension
    // check.
    for (const std::string name : {"a.zipx", "noextension"}) {
        const std::string renamed = (workdir.path() / name).string();
        fs::copy_file(archive, renamed);
        facade->setarchivename(renamed);
        // The view is cleared on each pass, so the single expected call belongs to that name
        // alone.
        view.clear();
        operunzip(state, out.string());
        EXPECT_EQ(view.calls(), Lines{"message plain : File has not the extension \"zip\""});
    }
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(FacadeTest, OperunzipAsksForAnotherExtractDirectory) {
    facade->setarchivename(peerarchive());
    // The tree folder differs from the target, so the user is asked to confirm the target.
    state.selections.treeextractfolder.set((workdir.path() / "tree").string());
    const std::string question =
        "ask extractfolder : Extract Directory : Please confirm the "
        "extract directory : " +
        out.string();
    operunzip(state, out.string());  // no scripted answer: Cancel
    EXPECT_EQ(view.calls(), Lines{question});
    EXPECT_TRUE(fs::is_empty(out));

    view.clear();
    // After confirmation the extraction runs, and the facade's extract folder is the target with a
    // trailing slash added.
    view.answer(true);
    operunzip(state, out.string());
    EXPECT_EQ(messages(),
              (Lines{question, "message plain : Extraction of all files has been done"}));
    EXPECT_EQ(facade->getextractdir(), out.string() + "/");
}

TEST_F(FacadeTest, OperunzipFailuresGiveMinusOneCountsAndExtractionFailed) {
    const std::string good = peerarchive();
    const std::string corrupt = corruptarchive();
    const std::pair<std::string, std::string> cases[] = {
        {good, (workdir.path() / "deleted").string()},
        {corrupt, out.string()},
    };
    for (const auto& [archive, folder] : cases) {
        // Counters are reset so that the -1 values come from this case, not from the one before.
        state.operation.reset();
        state.selections.treeextractfolder.set(folder);
        facade->setarchivename(archive);
        view.clear();
        operunzip(state, folder);
        EXPECT_EQ(state.operation.numberoffiles, -1) << archive;
        EXPECT_EQ(state.operation.cumulatedsizetext.get(), "-1");
        // back() is used because other messages may come before the final one.
        EXPECT_EQ(messages().back(), "message plain : Extraction failed");
        EXPECT_EQ(state.progresstrack.phase(), control::Phase::ending);
    }
}

TEST_F(FacadeTest, OperunzipWithAFailedEntryCountsOnlyWhatWasWrittenAndIsNoSuccess) {
    tests::RawEntry good, locked;
    good.name = "good.txt";
    good.content = "fine";
    locked.name = "locked.txt";
    locked.content = "secret";
    // Bit 0 of the general-purpose flags marks the entry as encrypted. With no password given, it
    // is not extracted.
    locked.flags = 0x0801;
    const std::string archive = (workdir.path() / "enc.zip").string();
    writefile(archive, tests::buildzip({good, locked}));
    facade->setarchivename(archive);
    state.selections.treeextractfolder.set(out.string());
    operunzip(state, out.string());
    EXPECT_TRUE(fs::exists(out / "good.txt"));
    EXPECT_FALSE(fs::exists(out / "locked.txt"));
    EXPECT_EQ(state.operation.numberoffiles, 1);
    // Only good.txt's 4 bytes are counted, yet the failed entry makes the whole run a failure.
    EXPECT_EQ(state.operation.cumulatedsizetext.get(), "4");
    EXPECT_EQ(messages(), Lines{"message plain : Extraction failed"});
}

TEST_F(FacadeTest, OperunzipInTestModeStopsAfterTheReadingPhase) {
    facade->setarchivename(peerarchive());
    state.selections.treeextractfolder.set(out.string());
    // In a test run, only the reading phase is shown and nothing is written.
    state.run.testrunactive = true;
    operunzip(state, out.string());
    EXPECT_EQ(view.calls(), Lines{"status activity : reading file tree ..."});
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(FacadeTest, OperunzipPassesOnTheUsageErrorOfAnUnopenableArchive) {
    const std::string archive = (workdir.path() / "pipe.zip").string();
    ASSERT_EQ(::mkfifo(archive.c_str(), 0644), 0);
    facade->setarchivename(archive);
    state.selections.treeextractfolder.set(out.string());
    EXPECT_THROW(operunzip(state, out.string()), engine::EUsageError);
    // The usage error leaves operunzip before any dialog is shown.
    EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace morvalen::facade
