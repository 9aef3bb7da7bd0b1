/*
 * Tests SelectionService through the operations fixture: each test calls control.selections() or a
 * start-preparation function, then checks the chosen places in state.selections, the operation in
 * state.operationtrack and the calls the view recorded. Picking a folder sets up a zip and picking
 * an archive sets up an unzip. The network boxes replace a tree's folder until they are unchecked
 * or cleared. While state.run.mainstate is running, the operation's source and destination stay
 * fixed and only the trees' own positions move. Most tests start from the "data" and "other"
 * folders and the "a.zip" file that the fixture's constructor makes.
 */
#include "operations/selections.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/recording_host.h"
#include "common/zip_testkit.h"
#include "control/program_state.h"
#include "engine/xipper_writer.h"
#include "operations/start_preparation.h"
#include "operations_fixture.h"
#include "platform/files.h"

namespace morvalen::operations {
namespace {

namespace fs = std::filesystem;

// Each test gets two existing folders under the work directory, with a file named a.zip in "data".
class SelectionServiceTest : public tests::OperationsFixture {
  protected:
    SelectionServiceTest() {
        fs::create_directories(folder);
        fs::create_directories(other);
        // The file holds one byte, so it counts as an archive by its name but cannot be read as a
        // zip: offernamedfolder refuses it further down.
        tests::writefile(folder / "a.zip", "x");
    }
    SelectionService& selections() { return control.selections(); }
    const control::Selections& picked() const { return state.selections; }
    // Returns the last summary the view recorded, or an empty string when none was shown, so a
    // failing search prints what was shown.
    std::string summary() const {
        const std::vector<std::string> shown = recordedwith("summary : ");
        return shown.empty() ? "" : shown.back();
    }

    const fs::path folder = workdir.path() / "data";
    const fs::path other = workdir.path() / "other";
};

TEST_F(SelectionServiceTest, FolderThenArchiveThenAnotherFileOfTheList) {
    ASSERT_TRUE(selections().picksourcefolder(folder.string()));
    EXPECT_EQ(picked().sourcefolder.get(), folder.string());
    EXPECT_EQ(state.operationtrack.current(), control::opzip);
    EXPECT_NE(summary().find("source : " + folder.string()), std::string::npos) << summary();

    // The folder and the file name are passed apart and joined, so the archive path becomes
    // "<data>/a.zip" and its name stays "a.zip".
    selections().pickfile(folder.string(), "a.zip");
    EXPECT_EQ(state.operationtrack.current(), control::opunzip);
    EXPECT_EQ(picked().sourcearchivepath.get(), (folder / "a.zip").string());
    EXPECT_EQ(picked().sourcearchivename.get(), "a.zip");

    // ".zip" in any letter case names an archive; another name or no item at all goes
    // back to zip.
    selections().pickfile(folder.string(), "B.ZIP");
    EXPECT_EQ(state.operationtrack.current(), control::opunzip);
    EXPECT_EQ(picked().sourcearchivepath.get(), (folder / "B.ZIP").string());
    // Each pass first picks a.zip so that an archive is set, then checks that a name without
    // ".zip", or an empty name, removes it and goes back to a zip.
    for (const char* name : {"b.txt", ""}) {
        selections().pickfile(folder.string(), "a.zip");
        selections().pickfile(folder.string(), name);
        EXPECT_EQ(state.operationtrack.current(), control::opzip) << name;
        EXPECT_TRUE(picked().sourcearchivepath.empty()) << name;
    }

    // pickarchive takes the full path and moves the source tree to the archive's folder.
    selections().pickarchive((folder / "a.zip").string());
    EXPECT_EQ(state.operationtrack.current(), control::opunzip);
    EXPECT_EQ(picked().treesourcefolder.get(), folder.string());
    ASSERT_TRUE(selections().pickdestinationfolder(other.string()));
    EXPECT_EQ(picked().extractfolder.get(), other.string());
}

TEST_F(SelectionServiceTest, RunningOperationKeepsItsSelections) {
    selections().pickarchive((folder / "a.zip").string());
    selections().pickdestinationfolder(other.string());
    // Set directly, as an operation would, so that the refusals below can be tested without
    // starting one.
    state.run.mainstate = control::MainState::running;
    EXPECT_FALSE(selections().picksourcefolder(other.string()));
    EXPECT_FALSE(selections().pickdestinationfolder(folder.string()));
    // An empty item while running does not turn the unzip back into a zip: the operation and its
    // archive path both stay.
    selections().pickfile(folder.string(), "");
    // The trees show where they are; the operation keeps its source and destination.
    EXPECT_EQ(picked().treesourcefolder.get(), other.string());
    EXPECT_EQ(picked().treeextractfolder.get(), folder.string());
    EXPECT_EQ(picked().sourcefolder.get(), folder.string());
    EXPECT_EQ(picked().extractfolder.get(), other.string());
    EXPECT_EQ(picked().sourcearchivepath.get(), (folder / "a.zip").string());
    EXPECT_EQ(state.operationtrack.current(), control::opunzip);
}

TEST_F(SelectionServiceTest, FolderThatCannotBeReadIsRefused) {
    EXPECT_TRUE(selections().folderallowed(folder.string()));
    const std::string missing = (workdir.path() / "missing").string();
    // The refusal is shown as a plain message that ends with the path it refused.
    EXPECT_FALSE(selections().folderallowed(missing));
    EXPECT_TRUE(recorded("message plain : invalid path : " + missing));
}

TEST_F(SelectionServiceTest, NetworkSourceFolderForAZip) {
    selections().picksourcefolder(folder.string());
    ASSERT_EQ(selections().networksourcechoice(), NetworkChoice::folder);

    // For a zip the box takes a folder and the source tree stays enabled.
    NetworkBox box = selections().setnetworksource(true, other.string());
    EXPECT_TRUE(box.checked);
    EXPECT_TRUE(box.sourcetreeenabled);
    EXPECT_EQ(picked().networksourcefolder.get(), other.string());
    // Its archive goes to the working directory.
    EXPECT_EQ(state.operation.summarydestination.get(), platform::currentdirectory());

    // A folder that is gone and a cancelled dialog both uncheck the box.
    for (const std::string& chosen : {(workdir.path() / "gone").string(), std::string()}) {
        // Checks the box again with a valid folder first, so each pass tests the change from
        // checked to unchecked; the summary's source then falls back to the tree's folder.
        selections().setnetworksource(true, other.string());
        box = selections().setnetworksource(true, chosen);
        EXPECT_FALSE(box.checked) << chosen;
        EXPECT_FALSE(picked().networksourcechecked) << chosen;
        EXPECT_TRUE(picked().networksourcefolder.empty()) << chosen;
        EXPECT_EQ(state.operation.summarysource.get(), folder.string()) << chosen;
    }
}

TEST_F(SelectionServiceTest, NetworkSourceArchiveForAnUnzip) {
    selections().pickarchive((folder / "a.zip").string());
    ASSERT_EQ(selections().networksourcechoice(), NetworkChoice::archive);
    const std::string archive = (other / "net.zip").string();
    tests::writefile(archive, "x");

    // For an unzip the box takes an archive path: the source tree is disabled, the box shows the
    // full path, and the archive name becomes its last part, "net.zip".
    NetworkBox box = selections().setnetworksource(true, archive);
    EXPECT_TRUE(box.checked);
    EXPECT_FALSE(box.sourcetreeenabled);
    EXPECT_EQ(box.archivename, archive);
    EXPECT_EQ(picked().sourcearchivepath.get(), archive);
    EXPECT_EQ(picked().sourcearchivename.get(), "net.zip");

    // A file that is not a zip is refused with a warning; a cancelled dialog
    // unchecks the box without one. Either way no archive is left.
    const std::string text = (other / "notes.txt").string();
    tests::writefile(text, "x");
    // Clears the recording so that only the calls made by the next step are checked.
    view.clear();
    box = selections().setnetworksource(true, text);
    EXPECT_FALSE(box.checked);
    EXPECT_TRUE(box.sourcetreeenabled);
    EXPECT_TRUE(recorded("warning : a zip file must be selected"));
    EXPECT_TRUE(picked().sourcearchivepath.empty());

    // Sets a valid archive again, so the cancel that follows has something to remove.
    selections().setnetworksource(true, archive);
    view.clear();
    box = selections().setnetworksource(true, "");
    EXPECT_FALSE(box.checked);
    // A cancel must leave no warning label at all, unlike the refused text file above.
    EXPECT_TRUE(recordedwith("lblwarning : a").empty());
    EXPECT_TRUE(picked().sourcearchivepath.empty());
    EXPECT_FALSE(picked().networksourcechecked);
}

TEST_F(SelectionServiceTest, NetworkDestinationOfAZipAndOfAnUnzip) {
    selections().picksourcefolder(folder.string());
    NetworkBox box = selections().setnetworkdestination(true, other.string());
    EXPECT_TRUE(box.checked);
    EXPECT_EQ(picked().destinationfolder.get(), other.string());
    // The box shows the name the archive will get: the source folder's name "data" with "..." in
    // place of the part that varies between runs.
    EXPECT_EQ(box.archivename, other.string() + "/data_..._morvalen.zip");
    EXPECT_EQ(fs::path(picked().archivepath.get()).parent_path(), other);
    EXPECT_EQ(state.operation.summarydestination.get(), other.string());

    // An empty folder stands for a cancelled dialog; the summary's destination goes back to the
    // source folder.
    box = selections().setnetworkdestination(true, "");  // cancelled: as unchecking
    EXPECT_FALSE(box.checked);
    EXPECT_EQ(box.archivename, "");
    EXPECT_FALSE(picked().networkdestchecked);
    EXPECT_TRUE(picked().destinationfolder.empty());
    EXPECT_EQ(state.operation.summarydestination.get(), folder.string());

    selections().pickarchive((folder / "a.zip").string());
    box = selections().setnetworkdestination(true, other.string());
    EXPECT_TRUE(box.checked);
    // For an unzip the box shows no archive name; the folder becomes the extraction folder and the
    // zip's destination stays empty.
    EXPECT_FALSE(box.archivename);
    EXPECT_EQ(picked().extractfolder.get(), other.string());
    EXPECT_TRUE(picked().destinationfolder.empty());
}

TEST_F(SelectionServiceTest, ClearingAfterAnOperationPicksTheTreesFoldersAgain) {
    selections().pickarchive((folder / "a.zip").string());
    selections().pickdestinationfolder(other.string());
    selections().setnetworksource(true, (folder / "a.zip").string());
    // clear must also end the running state, which it does below by returning to idle.
    state.run.mainstate = control::MainState::running;
    selections().clear();
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
    EXPECT_FALSE(picked().networksourcechecked);
    EXPECT_TRUE(picked().sourcearchivepath.empty());
    EXPECT_TRUE(picked().sourcearchivename.empty());
    EXPECT_EQ(state.operationtrack.current(), control::opzip);
    // The source comes back from the source tree, which pickarchive left at the archive's folder,
    // and the extraction folder stays as it was picked.
    EXPECT_EQ(picked().sourcefolder.get(), folder.string());
    EXPECT_EQ(picked().extractfolder.get(), other.string());
    EXPECT_TRUE(recorded("network choices cleared"));
}

// The archive the user names for the next zip serves that zip only.
TEST_F(SelectionServiceTest, ChosenArchivePathServesTheNextZipOnly) {
    // A name without ".zip" is given that extension, so "mine" becomes "mine.zip"; a name that
    // already ends in ".ZIP" is kept as written.
    ASSERT_TRUE(selections().choosearchivepath((other / "mine").string()));
    EXPECT_EQ(picked().chosenarchivepath.get(), (other / "mine.zip").string());
    EXPECT_TRUE(recorded("archive : " + (other / "mine.zip").string()));
    ASSERT_TRUE(selections().choosearchivepath((other / "Keep.ZIP").string()));
    EXPECT_EQ(picked().chosenarchivepath.get(), (other / "Keep.ZIP").string());

    // The first call returns the chosen path and uses it up.
    EXPECT_EQ(control.newarchivepath(folder.string(), folder.string()),
              (other / "Keep.ZIP").string());
    // The second call falls back to the usual name, built from the source folder's name "data".
    const std::string usual = control.newarchivepath(folder.string(), folder.string());
    EXPECT_TRUE(usual.starts_with(folder.string() + "/data_")) << usual;
    EXPECT_TRUE(usual.ends_with("_morvalen.zip")) << usual;

    state.run.mainstate = control::MainState::running;
    EXPECT_FALSE(selections().choosearchivepath((other / "late.zip").string()));
    // Empty because the chosen path was used up above and the late choice was refused.
    EXPECT_TRUE(picked().chosenarchivepath.empty());
}

// Offered when the archive holds more than one thing at its top, as other archivers
// do; one folder or one file at the top, or an archive that cannot be read, is not.
TEST_F(SelectionServiceTest, NamedFolderIsOfferedForArchivesWithSeveralTopEntries) {
    tests::writefile(folder / "one/a.txt", "a");
    tests::writefile(folder / "one/b.txt", "b");
    // Writes an archive in "data" whose entries get the given names, each read from the file of
    // the same last name in "data/one".
    const auto make = [&](const std::string& name, const std::vector<std::string>& entries) {
        tests::RecordingHost host;
        engine::TXipper writer(host);
        writer.LastEntryPauseMs = 0;
        for (const std::string& entry : entries)
            writer.Entries.add((folder / "one" / fs::path(entry).filename()).string(), entry);
        writer.writearchivefile(folder / name);
        return (folder / name).string();
    };
    // Two files at the top: the named-folder option is offered and set.
    const std::string several = make("several.zip", {"a.txt", "b.txt"});
    // Both entries sit in one folder at the top, so the option is not offered and is reset from
    // the previous call.
    const std::string onefolder = make("onefolder.zip", {"one/a.txt", "one/b.txt"});
    EXPECT_TRUE(selections().offernamedfolder(several));
    EXPECT_TRUE(picked().namedfolderoption);
    EXPECT_FALSE(selections().offernamedfolder(onefolder));
    EXPECT_FALSE(picked().namedfolderoption);
    EXPECT_FALSE(selections().offernamedfolder((folder / "a.zip").string()));  // not a zip
}

// ---- the preparation of a start

TEST_F(SelectionServiceTest, StartPreparationRefusals) {
    state.operationtrack.setoperation(control::opunzip);
    // With an unzip chosen and no archive picked, the start is refused with a message.
    EXPECT_TRUE(refuseunzipwithoutarchive(state));
    EXPECT_TRUE(recorded("message plain : a zip file must be selected"));
    selections().pickarchive((folder / "a.zip").string());
    EXPECT_FALSE(refuseunzipwithoutarchive(state));

    EXPECT_TRUE(refusenosource(state, ""));
    EXPECT_TRUE(recorded("message plain : No directory selected"));
    EXPECT_FALSE(refusenosource(state, folder.string()));

    // Asked only for a source with subfolders zipped without recursion.
    EXPECT_TRUE(confirmnonrecursive(state, folder.string()));
    fs::create_directories(folder / "sub");
    view.clear();
    // With a subfolder, the question is asked; the view has no answer set here, and the start is
    // refused.
    EXPECT_FALSE(confirmnonrecursive(state, folder.string()));
    // The question is recorded by its name, an empty second field and the message text.
    EXPECT_EQ(recordedwith("ask "),
              std::vector<std::string>{"ask nonrecursive :  : " + msg(support::Msg::nonrecursive)});
    control.selections().setrecursive(true);
    // With recursion on, the subfolder no longer matters and the start goes on.
    EXPECT_TRUE(confirmnonrecursive(state, folder.string()));
}

TEST_F(SelectionServiceTest, ReplacementOnlyRecordsTheAnswer) {
    const fs::path archive = folder / "a.zip";
    const fs::path listing = folder / "a.txt";
    tests::writefile(listing, "l");
    // Without a yes the start is refused, and neither the archive nor its listing is removed.
    EXPECT_FALSE(confirmreplacement(state, control.selections(), archive.string()));
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_TRUE(fs::exists(listing));
    EXPECT_EQ(
        recordedwith("ask "),
        std::vector<std::string>{"ask replacearchive :  : " + msg(support::Msg::archivedestroyed) +
                                 ", " + msg(support::Msg::archiveexists)});

    EXPECT_FALSE(state.selections.replacearchive);

    // Makes the view answer yes to the next question.
    view.answer(true);
    EXPECT_TRUE(confirmreplacement(state, control.selections(), archive.string()));
    // The old archive stays until a new one is whole.
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_TRUE(fs::exists(listing));
    EXPECT_TRUE(state.selections.replacearchive);
    // The listing to replace is the ".txt" file of the same name next to the archive.
    EXPECT_EQ(state.selections.replacedlisting.get(), listing.string());
    view.clear();
    fs::remove(archive);
    EXPECT_TRUE(
        confirmreplacement(state, control.selections(), archive.string()));  // nothing to replace
    EXPECT_TRUE(recordedwith("ask ").empty());
    EXPECT_FALSE(state.selections.replacearchive);
}

TEST_F(SelectionServiceTest, ZipPlacesFollowTheNetworkBoxes) {
    selections().picksourcefolder(folder.string());
    // With no box checked, the zip reads from the picked folder and writes its archive there too.
    ZipPlaces places = zipplaces(state);
    EXPECT_EQ(places.source, folder.string());
    EXPECT_EQ(places.destination, folder.string());

    selections().setnetworksource(true, other.string());
    places = zipplaces(state);
    EXPECT_EQ(places.source, other.string());
    // A network source sends the archive to the working directory, as the summary showed.
    EXPECT_EQ(places.destination, platform::currentdirectory());

    selections().setnetworkdestination(true, folder.string());
    EXPECT_EQ(zipplaces(state).destination, folder.string());

    // A destination left by an archive listing is not a "network DST" choice, and a
    // checked box without a folder does not send the archive to the root.
    selections().setnetworkdestination(false, "");
    selections().setnetworksource(false, "");
    // Set directly, as an archive listing leaves it, while the destination box is unchecked.
    state.selections.destinationfolder.set(other.string());
    EXPECT_EQ(zipplaces(state).destination, folder.string());
    state.selections.destinationfolder.clear();
    // A checked box with an empty destination folder still uses the source folder.
    state.selections.networkdestchecked = true;
    EXPECT_EQ(zipplaces(state).destination, folder.string());
}

// A click on the folder the source tree points at picks it only when it is not the
// source already and no operation runs.
TEST_F(SelectionServiceTest, ClickOnTheTreesFolderPicksItOnlyWhenItIsNew) {
    // Points the tree at the folder without picking it as the source.
    selections().pointsourcefolder(folder.string());
    EXPECT_TRUE(selections().repicks(folder.string()));
    ASSERT_TRUE(selections().picksourcefolder(folder.string()));
    EXPECT_FALSE(selections().repicks(folder.string()));
    EXPECT_TRUE(selections().repicks(other.string()));
    state.run.mainstate = control::MainState::running;
    // While running, no click picks a folder.
    EXPECT_FALSE(selections().repicks(other.string()));
}

// The menu's listing takes the unzip's places: the folder of a "network SRC"
// archive is named as the starts name it, without a trailing "/", and a later
// start's question shows the same folder.
TEST_F(SelectionServiceTest, ArchiveListingTakesTheUnzipsPlaces) {
    std::vector<tests::RawEntry> entries(2);
    // Two entries, "e0" and "e1", each holding "data".
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = "e" + std::to_string(i);
        entries[i].content = "data";
    }
    const std::string archive = (folder / "net.zip").string();
    tests::writefile(archive, tests::buildzip(entries));
    // The tree points elsewhere, so the listing must take the network archive's folder, not the
    // tree's folder.
    state.selections.treesourcefolder.set(other.string());
    state.selections.networksourcechecked = true;
    state.selections.sourcearchivepath.set(archive);
    state.selections.sourcearchivename.set("net.zip");
    EXPECT_TRUE(control.mnulistarchiveClick());
    // The listing is written next to the archive, named after it with ".txt".
    EXPECT_TRUE(fs::exists(folder / "net.txt"));
    EXPECT_EQ(picked().sourcefolder.get(), folder.string());
    EXPECT_EQ(picked().destinationfolder.get(), folder.string());
    EXPECT_EQ(picked().archivepath.get(), archive);
}

// The listing after a zip turns the threaded start off, saying so in the window's
// language.
TEST_F(SelectionServiceTest, OptionListeArchiveTogglesTheThreadedStart) {
    // Each language has its own text for the message shown when the threaded start is turned off.
    const std::pair<const char*, const char*> cases[] = {
        {"fr", "Mode thread désactivé"},
        {"de", "Thread-Modus ausgeschaltet"},
    };
    for (const auto& [language, said] : cases) {
        state.settings.messagelanguage.set(language);
        view.clear();
        // Each toggle returns the new value: turning the listing on turns the threaded start off
        // with the message, and turning it off turns the threaded start back on without one.
        EXPECT_TRUE(selections().togglefullarchivelisting());
        EXPECT_TRUE(picked().fullarchivelisting);
        EXPECT_FALSE(selections().togglefullarchivelisting());
        EXPECT_FALSE(picked().fullarchivelisting);
        const std::vector<std::string> expected = {
            "thread start : off", std::string("message plain : ") + said, "thread start : on"};
        EXPECT_EQ(view.calls(), expected) << language;
    }
}

}  // namespace
}  // namespace morvalen::operations
