/*
 * Tests the folder listing command. The fixture builds a small tree under a "My Files" folder,
 * then runs either the menu command or recursivelist directly, and checks the listing file, the
 * operation figures and the calls recorded on the view. listing() finds the file by the folder
 * name and the fixture's clock, so it must run after the command and with the same now. In the
 * option cases, hidden means a dot name, system means a FIFO and a reparse point means a symbolic
 * link. summaryblock, folderlistingfilename and the options window model are also checked on their
 * own.
 */
#include "listings/folder_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/zip_testkit.h"
#include "control/control_fixture.h"
#include "control/program_state.h"
#include "platform/files.h"

namespace morvalen::listings {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Counts = std::array<int32_t, countercount>;

// Ends the summary line of every category whose option is off. Counted lines end with " ; " alone.
constexpr const char* kNotCounted = "(not counted ac. to list options)";

class FolderListingTest : public tests::ControlFixture {
  protected:
    // Creating root here lets the empty-folder test list a folder that exists but holds nothing.
    FolderListingTest() { fs::create_directories(root); }

    // Each file holds five bytes, so the two listed files of the recursive test add up to the
    // cumulated size "10".
    void file(const std::string& rel) { tests::writefile(root / rel, "12345"); }
    // ASSERT_EQ inside a void helper returns only from the helper; the test goes on but is marked
    // failed.
    void fifo(const std::string& rel) { ASSERT_EQ(::mkfifo((root / rel).c_str(), 0644), 0); }
    // The absolute path in the form the listing file writes it.
    std::string at(const std::string& rel) const { return (root / rel).string(); }

    // The listing file the menu command wrote, as lines without CR LF.
    Lines listing() const {
        // The stamp comes from the same fixture clock as the command, so the name matches the file
        // the command just wrote. The space of "My Files" becomes an underscore.
        const std::string stamp = support::timestamptext(now);
        const std::string text = tests::readfile(root / ("My_Files_" + stamp + ".txt"));
        Lines lines;
        // When no CR LF remains, find gives npos, substr takes the rest and start jumps to the
        // end. A final CR LF adds no empty line: "a\r\nb" and "a\r\nb\r\n" both give {"a", "b"}.
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find("\r\n", start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }

    // a.txt, a hidden .b.txt and sub/c.txt.
    void exampletree() {
        file("a.txt");
        file(".b.txt");
        file("sub/c.txt");
        // Set without a trailing slash. The listing header still shows the folder followed by "/".
        state.selections.treesourcefolder.set(root.string());
    }

    const fs::path root = workdir.path() / "My Files";
};

// With the start-up options, the hidden .b.txt is left out. The contents of sub come before the
// folder's own files, so c.txt is item 1.
TEST_F(FolderListingTest, RecursiveListingOfTheExampleTree) {
    exampletree();
    state.selections.recursiveoption = true;
    state.logs.openuserlog();
    EXPECT_TRUE(mnulistfolderClick(state));

    const std::string header = "File created by Morvalen 1.7.5 on : " + platform::datetimetext(now);
    const Lines expected = {
        header,
        "Listing of folder : " + root.string() + "/ ; recursif : true",
        "1 : " + at("sub/c.txt"),
        "2 : " + at("a.txt"),
        "",
        std::string("SUMMARY : 0 ; ") + kNotCounted,
        std::string("Nb hidden files : 0 ; ") + kNotCounted,
        std::string("NB system files : 0 ; ") + kNotCounted,
        std::string("Nb hidden + system files : 0 ; ") + kNotCounted,
        std::string("Nb symbolic links : 0 ; ") + kNotCounted,
        "Nb hidden directories : 0 ; ",
        "Nb normal directories* : 0 ; ",
        "Nb normal files : 2 ; ",
        "*Nb empty dir. among normal : 0 ; ",
        std::string("0 ; ") + kNotCounted,
        std::string("0 ; ") + kNotCounted,
    };
    EXPECT_EQ(listing(), expected);
    // Two listed files of five bytes each give the size "10".
    EXPECT_EQ(state.operation.numberoffiles, 2);
    EXPECT_EQ(state.operation.cumulatedsizetext.get(), "10");
    EXPECT_EQ(state.operationtrack.current(), control::oplistfolder);

    const Lines calls = view.calls();
    ASSERT_GE(calls.size(), 4u);
    // The view first shows the listfolder operation and last shows zip, while the operation track
    // still reports oplistfolder.
    EXPECT_EQ(calls.front(), "operation : listfolder");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "status figures : File Number : 2"),
              calls.end());
    EXPECT_EQ(calls.back(), "operation : zip");

    // The user log is closed before it is read, so its whole text is on disk.
    state.logs.closeuserlog();
    const std::string log = tests::readfile("morvalenlog.txt");
    EXPECT_NE(log.find("\r\nfolder listing at : " + platform::datetimetext(now)),
              std::string::npos);
}

TEST_F(FolderListingTest, NonRecursiveListingCountsTheSubfolder) {
    exampletree();
    mnulistfolderClick(state);
    const Lines lines = listing();
    // Two header lines, one listed file, the blank line, and the eleven summary lines.
    ASSERT_EQ(lines.size(), 2u + 1u + 1u + 11u);
    EXPECT_EQ(lines[1], "Listing of folder : " + root.string() + "/ ; recursif : false");
    EXPECT_EQ(lines[2], "1 : " + at("a.txt"));
    // Without recursion, the directories line has no asterisk and no space before the number.
    EXPECT_EQ(lines[10], "Nb normal directories :1 ; ");
    // Index 12 is the ninth summary line. It holds the empty-directory label only when the listing
    // is recursive.
    EXPECT_EQ(lines[12], std::string("0 ; ") + kNotCounted);  // no empty-folder label
    // The folder met but not entered counts as an item of the listing.
    EXPECT_EQ(state.operation.numberoffiles, 2);
}

TEST_F(FolderListingTest, EmptyFolderGivesHeaderAndSummaryOnly) {
    // Given with a trailing slash this time. Both forms are accepted.
    state.selections.treesourcefolder.set(root.string() + "/");
    state.selections.recursiveoption = true;
    mnulistfolderClick(state);
    const Lines lines = listing();
    // No item lines at all: the blank line follows the header directly.
    ASSERT_EQ(lines.size(), 2u + 1u + 11u);
    EXPECT_EQ(lines[2], "");
    // The listed folder itself counts as one empty normal directory.
    EXPECT_EQ(lines[11], "*Nb empty dir. among normal : 1 ; ");
    EXPECT_EQ(state.operation.numberoffiles, 0);
}

TEST_F(FolderListingTest, ListingFileThatCannotBeCreatedIsNotAWrittenListing) {
    exampletree();
    // A folder where the listing file would go.
    fs::create_directories(folderlistingfilename(root.string() + "/", now));
    EXPECT_FALSE(mnulistfolderClick(state));
}

TEST_F(FolderListingTest, NoSelectedFolderListsNothing) {
    EXPECT_FALSE(mnulistfolderClick(state));
    // The only view call is the message. Nothing is written and no operation is shown.
    EXPECT_EQ(view.calls(), Lines{"message plain : No directory selected"});
}

// Hidden = dot name, system = FIFO, reparse point = symbolic link.
TEST_F(FolderListingTest, OptionsDecideWhatIsSkippedEnteredAndCounted) {
    // .h is a hidden file, .hd a hidden folder, .hp a hidden FIFO, p a plain FIFO, link a symbolic
    // link to d/z, and d and page_files are ordinary folders.
    file(".h");
    file(".hd/x");
    fifo(".hp");
    file("d/z");
    fs::create_symlink(at("d/z"), at("link"));
    fifo("p");
    file("page_files/y");

    struct Case {
        const char* name;
        ListOptionValues options;
        bool recursive;
        int32_t total;
        Counts counts;
    };
    // The start-up values, which differ from the window's standard preset (see the options window
    // test).
    const ListOptionValues startup = {false, false, false, false, true, true};
    // clang-format off
    const Case cases[] = {
        {"all checked", presetvalues(ListPreset::allchecked), true, 7,
         {0, 2, 1, 1, 1, 0, 0, 3, 0, 0, 0}},
        {"all unchecked", presetvalues(ListPreset::allunchecked), true, 2,
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}},
        {"start-up", startup, true, 3,
         {0, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0}},
        {"hidden+system only", {false, false, true, false, false, true}, true, 3,
         {0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
        {"all checked, flat", presetvalues(ListPreset::allchecked), false, 7,
         {0, 2, 1, 1, 1, 1, 2, 0, 0, 0, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        TListCounters counters;
        counters.reset(c.options, c.recursive);
        control::TAVStringList list{"genfilelist", {}};
        // recursivelist returns the number of items it counted. The total is reset for each case
        // because it is added with +=.
        state.operation.numberoffiles = 0;
        int32_t unreadable = 0;
        state.operation.numberoffiles +=
            recursivelist(state, list, root.string(), c.recursive, c.options, counters, unreadable);
        EXPECT_EQ(state.operation.numberoffiles, c.total) << c.name;
        EXPECT_EQ(counters.counters, c.counts) << c.name;
        // The list order is checked for one case only: the contents of subfolders in name order,
        // then the folder's own entries.
        if (c.recursive && c.options == presetvalues(ListPreset::allchecked)) {
            EXPECT_EQ(list.lines, (Lines{at(".hd/x"), at("d/z"), at("page_files/y"), at(".h"),
                                         at(".hp"), at("p")}));
        }
    }
}

// Safe mode opens each regular file; the write-only entries of /proc/sys/vm refuse
// a read even to root. Special files are counted without being opened.
TEST_F(FolderListingTest, SafeModeLeavesOutUnreadableFilesAndTouchesNoTypeCounter) {
    const std::string proc = "/proc/sys/vm";
    std::error_code ec;
    int32_t writeonly = 0, others = 0;
    // Counts the regular files with no read bit and the entries that are not regular files, to
    // predict what safe mode gives.
    for (const auto& item : platform::listfolder(proc, ec)) {
        if (!item.isregular()) ++others;
        if (item.isregular() && (item.mode & 0444) == 0) ++writeonly;
    }
    // Skips the test when the folder has no write-only file to refuse.
    if (writeonly == 0) GTEST_SKIP() << "no write-only file in " << proc;
    // Picks out the four type counters that safe mode must leave at zero.
    const auto typecounts = [](const TListCounters& c) {
        return std::array<int32_t, 4>{c.counters[cnthiddenfiles], c.counters[cntsystemfiles],
                                      c.counters[cnthiddensystemfiles], c.counters[cntnormalfiles]};
    };

    state.selections.safemode = true;
    const ListOptionValues all = presetvalues(ListPreset::allchecked);
    TListCounters counters;
    counters.reset(all, false);
    control::TAVStringList list{"genfilelist", {}};
    int32_t unreadable = 0;
    const int32_t counted = recursivelist(state, list, proc, false, all, counters, unreadable);
    // Each write-only file is refused when opened and counted as unreadable.
    EXPECT_EQ(unreadable, writeonly);
    // The count is the listed paths plus the entries that are not regular files, which are counted
    // without being opened.
    EXPECT_EQ(counted, static_cast<int32_t>(list.lines.size()) + others);
    // Every path kept in the list could be opened for reading.
    for (const auto& path : list.lines) EXPECT_TRUE(control::readaccesserror(path) == std::nullopt);
    EXPECT_EQ(typecounts(counters), (std::array<int32_t, 4>{}));

    // Safe mode is still on. A regular file and a FIFO are both listed and counted, and no type
    // counter moves.
    file("a.txt");
    fifo("p");
    counters.reset(all, false);
    list.lines.clear();
    unreadable = 0;
    EXPECT_EQ(recursivelist(state, list, root.string(), false, all, counters, unreadable), 2);
    EXPECT_EQ(list.lines, (Lines{at("a.txt"), at("p")}));
    EXPECT_EQ(counters.counters, Counts{});
}

TEST_F(FolderListingTest, SummaryLinesFollowTheCountedMarks) {
    TListCounters counters;
    // Only the first option is on, so only the hidden files line loses the "not counted" suffix.
    counters.reset({true, false, false, false, false, false}, false);
    counters.counters[cnthiddenfiles] = 3;
    const Lines lines = summaryblock(counters, false);
    EXPECT_EQ(lines[1], "Nb hidden files : 3 ; ");
    EXPECT_EQ(lines[2], std::string("NB system files : 0 ; ") + kNotCounted);
    // With recursive false, index 8 holds a plain "0 ; " line instead of the empty-directory
    // label.
    EXPECT_EQ(lines[8], std::string("0 ; ") + kNotCounted);
}

TEST(FolderListingNameTest, LastFolderNameDayNumberAndTimeOfDay) {
    const platform::TDateTime when = platform::encodedatetime({2026, 12, 11, 18, 40, 5, 123});
    // The name is the last folder name, with its space made an underscore, followed by the stamp.
    // A listing of "/" is named "root" instead.
    EXPECT_EQ(folderlistingfilename("/data/My Files/", when),
              "/data/My Files/My_Files_73996167205123.txt");
    EXPECT_EQ(folderlistingfilename("/", when), "/root_73996167205123.txt");
}

TEST_F(FolderListingTest, OptionsStartAsDocumentedAndChangeOnlyThroughOk) {
    // The options in force at start-up, which the window does not show on opening.
    EXPECT_EQ(currentlistoptions(state),
              (ListOptionValues{false, false, false, false, true, true}));

    TListOptionsModel window(state);
    // The window opens on the standard preset, whose checks differ from the options in force.
    EXPECT_EQ(window.preset(), ListPreset::standard);
    EXPECT_EQ(window.checks(), (ListOptionValues{false, false, false, true, false, true}));

    const std::pair<ListPreset, ListOptionValues> presets[] = {
        {ListPreset::asarchiving, {true, true, false, true, false, true}},
        {ListPreset::allchecked, {true, true, true, true, true, true}},
        {ListPreset::allunchecked, {}},
        {ListPreset::standard, {false, false, false, true, false, true}},
    };
    // Choosing a preset only changes the window's checks. The options in force stay as they were
    // until OK.
    for (const auto& [preset, values] : presets) {
        window.resetradiogrpClick(preset);
        EXPECT_EQ(window.checks(), values);
    }
    EXPECT_EQ(currentlistoptions(state)[opthiddenfolders], true);  // nothing applied yet

    window.resetradiogrpClick(ListPreset::allchecked);
    // OK copies the window's checks into the settings. A later uncheck followed by OK stores that
    // single change.
    window.btnokClick();
    EXPECT_EQ(currentlistoptions(state), presetvalues(ListPreset::allchecked));
    window.setchecked(opthiddenfiles, false);
    window.btnokClick();
    EXPECT_FALSE(state.settings.listoptions[opthiddenfiles]);

    // Opened anew, the window shows the default preset whatever the options are.
    EXPECT_EQ(TListOptionsModel(state).checks(), presetvalues(ListPreset::standard));
}

}  // namespace
}  // namespace morvalen::listings
