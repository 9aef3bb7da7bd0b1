/*
 * Tests listing an archive's contents into a text file beside it. ListingFileNameTest checks how
 * the listing path is derived from the archive name. The fixture tests build stored archives with
 * buildzip and select them in the program state. They then run listselectedarchive,
 * buildarchivelisting or writelistingfile and check the file's CR LF lines, the state, the view's
 * recorded calls and the user log.
 */
#include "listings/archive_listing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/zip_testkit.h"
#include "control/control_fixture.h"
#include "control/program_state.h"
#include "engine/zip_errors.h"
#include "facade/allzip.h"
#include "listings/listing_file.h"

namespace morvalen::listings {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The lines of a listing file, without their CR LF ends.
Lines linesof(const std::string& text) {
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            // A last line without CR LF gets a visible marker, so any comparison with it fails and
            // shows why.
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class ArchiveListingTest : public tests::ControlFixture {
  protected:
    // An archive of n stored entries in folder, selected as from the main window.
    std::string selectarchive(const std::string& name, size_t n) {
        // Each entry is named e<i> and holds the 4 bytes "data", which the listing shows as its
        // size.
        std::vector<tests::RawEntry> entries(n);
        for (size_t i = 0; i < n; ++i) {
            entries[i].name = "e" + std::to_string(i);
            entries[i].content = "data";
        }
        const std::string archive = (folder / name).string();
        tests::writefile(archive, tests::buildzip(entries));
        state.selections.treesourcefolder.set(folder.string());
        state.selections.sourcearchivename.set(name);
        state.selections.archivepath.set(archive);
        return archive;
    }

    const fs::path folder = workdir.path() / "data";
};

TEST(ListingFileNameTest, FinalZipOfTheNameBecomesTxt) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/photos.zip", "/data/photos.txt"},
        {"/data/Photos.ZIP", "/data/Photos.txt"},
        {"/data/old.ZIP files/src_1_morvalen.zip", "/data/old.ZIP files/src_1_morvalen.txt"},
        {"/data/a.zip.zip", "/data/a.zip.txt"},
        {"/data/archive", "/data/archive.txt"},
        {"/data/x.zip/archive", "/data/x.zip/archive.txt"},
        {"/data/.zip", "/data/.txt"},
    };
    // Only a final .zip, in any letter case, is replaced; otherwise .txt is appended, so
    // x.zip/archive and a name without extension both gain .txt.
    for (const auto& [archive, listing] : cases) EXPECT_EQ(listingfilename(archive), listing);
}

TEST_F(ArchiveListingTest, MenuListingWritesHeaderLegendBlocksAndEntriesBesideTheArchive) {
    const std::string archive = selectarchive("Photos.ZIP", 25);
    state.logs.openuserlog();
    EXPECT_TRUE(listselectedarchive(state));

    const std::string listing = (folder / "Photos.txt").string();
    const Lines lines = linesof(tests::readfile(listing));
    // 2 header lines, a 3-line group before each block of up to 20 entries, and the entries: 2 + 3
    // + 20 + 3 + 5 = 33.
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], "File created by Morvalen 1.7.5 on : " + platform::datetimetext(now));
    EXPECT_EQ(lines[1], "Listing of archive : " + archive);
    // Lines after the header are numbered from 1 as "n : "; entry lines then give the index, *1*,
    // the name, *2* and the size, here 4 for "data".
    EXPECT_EQ(lines[2], "1 : ");
    EXPECT_EQ(lines[3].substr(0, 24), "2 : 1 : ARCHIVEFILENAME ");
    EXPECT_EQ(lines[4], "3 : ");
    EXPECT_EQ(lines[5].substr(0, 18), "4 : 0 *1* e0 *2* 4");
    EXPECT_EQ(lines[24].substr(0, 12), "23 : 19 *1* ");
    // Entry 19 ends the first block at index 24; index 25 opens the next block's three-line group,
    // whose first entry, 20, is at index 28.
    EXPECT_EQ(lines[25], "24 : ");
    EXPECT_EQ(lines[28].substr(0, 12), "27 : 20 *1* ");
    EXPECT_EQ(lines[32].substr(0, 12), "31 : 24 *1* ");

    EXPECT_EQ(state.operation.numberoffiles, 25);
    EXPECT_EQ(state.operationtrack.current(), control::oplistarchive);
    EXPECT_EQ(state.selections.archivepath.get(), archive);
    // Listing from the menu leaves no facade behind in the state.
    EXPECT_EQ(state.currentfacade(), nullptr);
    const Lines expected = {
        "operation : listarchive",
        "status activity : starting list archive ...",
        "message plain : le fichier décrivant le contenu de l'archive a été enregistré   : " +
            listing,
        "status activity : list archive done",
        "operation : unzip",
    };
    EXPECT_EQ(view.calls(), expected);

    state.logs.closeuserlog();
    const std::string log = tests::readfile("morvalenlog.txt");
    // The user log holds the archive path, then CR LF, then the line recording where the listing
    // went.
    EXPECT_NE(log.find("  ; " + archive + "\r\narchive listing at : "), std::string::npos) << log;
}

TEST_F(ArchiveListingTest, ListingAgainReplacesTheFormerFile) {
    selectarchive("a.zip", 3);
    const fs::path listing = folder / "a.txt";
    tests::writefile(listing, std::string(10000, 'o'));
    listselectedarchive(state);
    const Lines lines = linesof(tests::readfile(listing));
    // 2 + 3 + 3 = 8 lines; none of the 10000 bytes written before are left after the new text.
    EXPECT_EQ(lines.size(), 2u + 6u);
}

TEST_F(ArchiveListingTest, CorruptArchiveEndsTheCommandWithItsErrorAndWritesNothing) {
    selectarchive("bad.zip", 0);
    // The path buildzip wrote with zero entries is overwritten with bytes that are no archive.
    tests::writefile(folder / "bad.zip", "not an archive");
    EXPECT_THROW(listselectedarchive(state), engine::EZipError);
    EXPECT_FALSE(fs::exists(folder / "bad.txt"));
    EXPECT_EQ(state.currentfacade(), nullptr);
}

TEST_F(ArchiveListingTest, AfterAZipTheCurrentFacadeIsListedAndKept) {
    const std::string archive = selectarchive("made.zip", 2);
    auto facade = std::make_shared<facade::TAllZip>(state);
    facade->setarchivename(archive);
    state.setcurrentfacade(facade);
    EXPECT_TRUE(buildarchivelisting(state, false));
    // 2 header lines, 3 group lines and 2 entries give 7.
    EXPECT_EQ(linesof(tests::readfile(folder / "made.txt")).size(), 2u + 5u);
    EXPECT_EQ(state.currentfacade(), facade);

    // No facade left (an aborted zip released it): nothing to list.
    state.releasecurrentfacade();
    fs::remove(folder / "made.txt");
    // Without a current facade nothing is listed and no file is made.
    EXPECT_FALSE(buildarchivelisting(state, false));
    EXPECT_FALSE(fs::exists(folder / "made.txt"));
}

TEST_F(ArchiveListingTest, TestModeListsNothing) {
    selectarchive("a.zip", 1);
    state.selections.archivepath.set((folder / "a.zip").string());
    state.run.testrunactive = true;
    // With a test run active, no file is written and the view gets no call.
    EXPECT_FALSE(buildarchivelisting(state, true));
    EXPECT_FALSE(fs::exists(folder / "a.txt"));
    EXPECT_TRUE(view.calls().empty());
}

TEST_F(ArchiveListingTest, ListingFileThatCannotBeCreatedIsReportedOnce) {
    const std::string missing = (workdir.path() / "nowhere" / "x.txt").string();
    // The folder nowhere does not exist, so the file cannot be opened.
    EXPECT_FALSE(writelistingfile(state, ListingKind::archive, "h", {"a"}, {}, missing));
    EXPECT_EQ(view.calls(), Lines{"message plain : le fichier  ne peut être ouvert : " + missing});

    view.clear();
    // /dev/full accepts the open but fails every write with no space left, so this call reaches
    // the write error instead.
    EXPECT_FALSE(writelistingfile(state, ListingKind::folder, "h", {"a"}, {}, "/dev/full"));
    EXPECT_EQ(view.calls(), Lines{"message plain : erreur d'écriture du fichier  : /dev/full"});
}

// The window's language reaches the listing's boxes.
TEST_F(ArchiveListingTest, ListingBoxesSpeakTheWindowsLanguage) {
    // German is set as the message language, and both messages below must come out in it.
    state.settings.messagelanguage.set("de");
    const std::string missing = "/nonexistent-folder/listing.txt";
    EXPECT_FALSE(writelistingfile(state, ListingKind::folder, "h", {"a"}, {}, missing));
    EXPECT_FALSE(writelistingfile(state, ListingKind::folder, "h", {"a"}, {}, "/dev/full"));
    const Lines expected = {"message plain : die Datei kann nicht geöffnet werden : " + missing,
                            "message plain : Fehler beim Schreiben der Datei : /dev/full"};
    EXPECT_EQ(view.calls(), expected);
}

}  // namespace
}  // namespace morvalen::listings
