// Choosing the source and the destination: the folder trees, the file list and the
// two "network" boxes.

#include <QCheckBox>
#include <QLabel>

#include "control/program_state.h"
#include "window_fixture.h"

namespace morvalen::tests {
namespace {

// With XDG_DOCUMENTS_DIR unset and HOME pointing at an empty folder, no documents folder is found,
// so the tree and the list open on the working directory.
TEST_F(MainWindowTest, WithoutDocumentsFolderTheTreeOpensOnTheWorkingDirectory) {
    unsetenv("XDG_DOCUMENTS_DIR");
    const fs::path home = work.path() / "home";
    fs::create_directories(home);
    const std::string oldhome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    open();
    // HOME is restored right after open; the expectations below are about the state open left
    // behind.
    setenv("HOME", oldhome.c_str(), 1);
    EXPECT_EQ(window->foldertreepath(), qpath(work.path()));
    EXPECT_EQ(window->filelistfolder(), qpath(work.path()));
}

TEST_F(MainWindowTest, AZipExtensionInAnyLetterCaseSelectsAnUnzip) {
    struct Case {
        const char* name;
        bool unzip;
    };
    const Case cases[] = {
        {"ARCHIVE.ZIP", true}, {"notes.zip.txt", false}, {"data.Zip", true}, {"x.zipx", false}};
    for (const Case& c : cases) writefile(src / c.name, "not read by the selection");
    open();
    clickfolder("ShellTreeView1", src);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clickfile(c.name);
        EXPECT_EQ(state.selections.selectedfile.get(), c.name);
        EXPECT_EQ(state.operationtrack.current(), c.unzip ? control::opunzip : control::opzip);
        EXPECT_EQ(window->hasdestinationtree(), c.unzip);
        // The archive path is set only for an unzip; for a zip it is empty.
        EXPECT_EQ(state.selections.sourcearchivepath.get(),
                  c.unzip ? (src / c.name).string() : std::string());
    }
}

TEST_F(MainWindowTest, DestinationTreeComesWithAnUnzipAndGoesWithAZip) {
    writefile(src / "x.zip", "an archive by its name");
    open();
    clickfolder("ShellTreeView1", src);
    EXPECT_FALSE(window->hasdestinationtree());

    clickfile("x.zip");
    ASSERT_TRUE(window->hasdestinationtree());
    // The two trees share the row, side by side, the label at its end.
    QCoreApplication::processEvents();
    const QRect source = child<QTreeView>("ShellTreeView1")->geometry();
    const QRect destination = child<QTreeView>("shelltreeview2")->geometry();
    auto* label = child<QLabel>("lbltreeview2");
    EXPECT_EQ(source.top(), destination.top());
    EXPECT_LT(source.right(), destination.left());
    // The widths may differ by one pixel, as when an odd width is split in two.
    EXPECT_LE(std::abs(source.width() - destination.width()), 1);
    EXPECT_LT(destination.right(), label->geometry().left());
    EXPECT_GE(label->height(), label->sizeHint().height());
    // The label is written vertically, one letter per line.
    EXPECT_EQ(label->text(), "d\ne\ns\nt\ni\nn\na\nt\ni\no\nn");
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(255, 213, 170));
    EXPECT_EQ(state.selections.extractfolder.get(), src.string());

    // Another archive of the same unzip keeps the tree; a folder returns to zip.
    clickfile("a.txt");
    EXPECT_EQ(state.operationtrack.current(), control::opzip);
    EXPECT_FALSE(window->hasdestinationtree());
    // The destination tree is destroyed, not just hidden, so it can no longer be found.
    EXPECT_EQ(window->findChild<QTreeView*>("shelltreeview2"), nullptr);
    QCoreApplication::processEvents();
    // Alone on the row, the source tree grows past one and a half times its shared width.
    EXPECT_GT(child<QTreeView>("ShellTreeView1")->width(), source.width() * 3 / 2);

    clickfile("x.zip");
    ASSERT_TRUE(window->hasdestinationtree());
    // Picking another source folder also drops the unzip and its tree.
    clickfolder("ShellTreeView1", out);
    EXPECT_EQ(state.operationtrack.current(), control::opzip);
    EXPECT_FALSE(window->hasdestinationtree());
}

TEST_F(MainWindowTest, AFileCreatedInTheShownFolderAppearsInTheList) {
    open();
    clickfolder("ShellTreeView1", src);
    auto* list = child<QTreeView>("ShellListView1");
    auto* model = list->model();
    const auto names = [&] {
        QStringList found;
        for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
            found << model->index(row, 0, list->rootIndex()).data().toString();
        }
        return found;
    };
    // Polled, because the list fills after the folder is shown.
    ASSERT_TRUE(waitfor([&] { return names().contains("a.txt"); }));
    // Only files are listed, so the subfolder "sub" is absent.
    EXPECT_FALSE(names().contains("sub"));  // files only

    writefile(src / "late.txt", "written after the folder was shown");
    EXPECT_TRUE(waitfor([&] { return names().contains("late.txt"); }));
    fs::remove(src / "late.txt");
    // A removal also shows up in the list without another click.
    EXPECT_TRUE(waitfor([&] { return !names().contains("late.txt"); }));
}

TEST_F(MainWindowTest, SelectingAFolderDuringAnOperationKeepsItsSource) {
    open();
    clickfolder("ShellTreeView1", src);
    // Running is set directly on the state. Another folder then updates the current-folder field
    // but not the source; idle is restored at the end.
    state.run.mainstate = control::MainState::running;
    clickfolder("ShellTreeView1", out);
    EXPECT_EQ(text("edtcurrentrep"), qpath(out));
    EXPECT_EQ(state.selections.sourcefolder.get(), src.string());
    state.run.mainstate = control::MainState::idle;
}

TEST_F(MainWindowTest, AFolderThatIsGoneIsRefused) {
    open();
    clickfolder("ShellTreeView1", src);
    const QString gone = qpath(work.path() / "gone");
    // A path that does not exist is refused, with exactly one message naming it. An existing
    // folder is then accepted.
    EXPECT_FALSE(window->ShellTreeView1Changing(gone));
    EXPECT_EQ(script->messages, std::vector<std::string>{"invalid path : " + gone.toStdString()});
    EXPECT_TRUE(window->ShellTreeView1Changing(qpath(out)));
}

TEST_F(MainWindowTest, NetworkSourceInZipMode) {
    open();
    clickfolder("ShellTreeView1", src);
    auto* network = child<QCheckBox>("ckbnetwork");

    // Cancelled: the box stays unchecked and the tree's source stays.
    script->folders.push_back("");
    QTest::mouseClick(network, Qt::LeftButton);
    EXPECT_FALSE(network->isChecked());
    EXPECT_FALSE(state.selections.networksourcechecked);
    EXPECT_TRUE(state.selections.networksourcefolder.empty());
    // The summary still names the tree's folder, followed by a space.
    EXPECT_NE(summary().indexOf("-----source : " + qpath(src) + " "), -1);

    script->folders.push_back(qpath(out));
    QTest::mouseClick(network, Qt::LeftButton);
    EXPECT_TRUE(network->isChecked());
    EXPECT_EQ(state.selections.networksourcefolder.get(), out.string());
    // The archive of a network source goes to the working directory.
    EXPECT_EQ(summary().toStdString(), "-----OP : ZIP -----source : " + out.string() +
                                           " -----destin. : " + work.path().string());

    QTest::mouseClick(network, Qt::LeftButton);  // unchecked again
    EXPECT_FALSE(state.selections.networksourcechecked);
}

TEST_F(MainWindowTest, NetworkSourceInUnzipModeWantsAZipFile) {
    writefile(src / "x.zip", "an archive by its name");
    writefile(out / "y.zip", "another one");
    open();
    clickfolder("ShellTreeView1", src);
    clickfile("x.zip");
    auto* network = child<QCheckBox>("ckbnetwork");

    // A file that is not an archive is refused: the box stays unchecked, the red warning appears
    // and no archive path is kept.
    script->files.push_back(qpath(src / "a.txt"));
    QTest::mouseClick(network, Qt::LeftButton);
    EXPECT_FALSE(network->isChecked());
    auto* warning = child<QLabel>("lblwarning");
    EXPECT_EQ(warning->text(), "a zip file must be selected");
    EXPECT_EQ(warning->palette().color(QPalette::Window), QColor(255, 128, 128));
    EXPECT_TRUE(state.selections.sourcearchivepath.empty());

    script->files.push_back(qpath(out / "y.zip"));
    QTest::mouseClick(network, Qt::LeftButton);
    EXPECT_TRUE(network->isChecked());
    EXPECT_EQ(state.selections.sourcearchivepath.get(), (out / "y.zip").string());
    EXPECT_EQ(state.selections.sourcearchivename.get(), "y.zip");
    EXPECT_EQ(text("edtarchivename"), qpath(out / "y.zip"));
    // Once a network archive is accepted, the source tree is disabled and greyed to 192,192,192.
    EXPECT_FALSE(child<QTreeView>("ShellTreeView1")->isEnabled());
    EXPECT_EQ(child<QTreeView>("ShellTreeView1")->palette().color(QPalette::Base),
              QColor(192, 192, 192));

    QTest::mouseClick(network, Qt::LeftButton);  // unchecked: the tree is back
    EXPECT_TRUE(child<QTreeView>("ShellTreeView1")->isEnabled());
    EXPECT_TRUE(state.selections.sourcearchivepath.empty());
}

TEST_F(MainWindowTest, NetworkDestinationInZipModeNamesTheArchive) {
    fs::create_directories(docs / "My Files");
    open();
    clickfolder("ShellTreeView1", docs / "My Files");
    auto* destination = child<QCheckBox>("ckbdestlocation");

    script->folders.push_back("");
    QTest::mouseClick(destination, Qt::LeftButton);
    EXPECT_FALSE(destination->isChecked());
    EXPECT_TRUE(state.selections.destinationfolder.empty());

    script->folders.push_back(qpath(out));
    QTest::mouseClick(destination, Qt::LeftButton);
    EXPECT_TRUE(destination->isChecked());
    EXPECT_EQ(state.selections.destinationfolder.get(), out.string());
    // The space in "My Files" becomes an underscore in the archive's name. The field shows "..."
    // where the full path has further text, which is why only the prefix and suffix of that path
    // are checked.
    EXPECT_EQ(text("edtarchivename").toStdString(), out.string() + "/My_Files_..._morvalen.zip");
    const std::string archive = state.selections.archivepath.get();
    EXPECT_EQ(archive.rfind(out.string() + "/My_Files_", 0), 0u);
    EXPECT_TRUE(archive.ends_with("_morvalen.zip"));
    EXPECT_TRUE(summary().endsWith(" -----destin. : " + qpath(out)));

    // Picking another source keeps the chosen destination in the pattern.
    clickfolder("ShellTreeView1", src);
    // Picking another source renames the pattern after src and keeps the chosen destination.
    EXPECT_EQ(text("edtarchivename").toStdString(), out.string() + "/src_..._morvalen.zip");

    QTest::mouseClick(destination, Qt::LeftButton);
    EXPECT_TRUE(state.selections.destinationfolder.empty());
    // Unchecking the box clears both the destination and the archive field.
    EXPECT_EQ(text("edtarchivename"), "");
}

}  // namespace
}  // namespace morvalen::tests
