// The main window as a whole: how it starts, what it shows, a zip and an unzip
// clicked through in the main-process mode, its menu and how it closes.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <functional>
#include <map>

#include "control/program_state.h"
#include "operations/threaded_start.h"
#include "support/messages.h"
#include "ui/ch_list_box.h"
#include "ui/windows/about_window.h"
#include "ui/windows/heap_graph_window.h"
#include "ui/windows/help_window.h"
#include "ui/windows/listing_options_window.h"
#include "window_fixture.h"

namespace morvalen::tests {
namespace {

// Checks the window right after open(): idle, zip picked, captions and tooltips taken from the
// message table, status panels sized, and both start buttons disabled because no source has been
// picked yet.
TEST_F(MainWindowTest, StartsAsDesigned) {
    open();
    EXPECT_EQ(window->windowTitle(), "Morvalen 1.7.5");
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
    EXPECT_EQ(state.operationtrack.current(), control::opzip);

    EXPECT_EQ(child<QLabel>("lblinfo")->text().toStdString(), frmessage(support::Msg::captioninfo));
    EXPECT_EQ(text("edtmadeselections"), "ZIP source ... destination ...");
    // Panel 2 shows the safe-mode flag; the menu test sees it turn to "SM=1" when safe mode is
    // switched on.
    EXPECT_EQ(window->statuspaneltext(2), "SM=0");
    // Panels 0, 1 and 3 share the bar evenly.
    const auto panelwidth = [&](int panel) {
        // Panels are found by the object name "statuspanel" plus their index; if a panel is
        // renamed, findChild returns null and the width call fails.
        return window->statusBar()
            ->findChild<QLabel*>(QStringLiteral("statuspanel%1").arg(panel))
            ->width();
    };
    // A tolerance of two pixels lets the bar split its width unevenly by rounding while the panels
    // still count as equal.
    EXPECT_LE(std::abs(panelwidth(0) - panelwidth(1)), 2);
    EXPECT_LE(std::abs(panelwidth(0) - panelwidth(3)), 2);
    // Each of the three panels must exceed a quarter of the window, so together they take over
    // three quarters and panel 2 gets less than one quarter.
    EXPECT_GT(panelwidth(0), window->width() / 4);

    // Both starts wait for complete selections.
    // Distinct mnemonics: Alt+Z and Alt+I.
    EXPECT_EQ(button("btnstart")->text(), "&ZIP");
    EXPECT_EQ(button("btnthstart")->text(), "z&ip");
    EXPECT_FALSE(button("btnstart")->isEnabled());
    EXPECT_FALSE(button("btnthstart")->isEnabled());
    // As the default button, btnstart is the one Enter presses once it is enabled.
    EXPECT_TRUE(button("btnstart")->isDefault());

    // The tree opens on the documents folder, the list beside it.
    EXPECT_EQ(window->foldertreepath(), qpath(docs));
    // The file list shows the same folder as the tree when the window opens.
    EXPECT_EQ(window->filelistfolder(), qpath(docs));
    EXPECT_TRUE(child<QTreeView>("ShellListView1")->isVisible());

    auto* source = child<QLabel>("lbltreeview1");
    // The caption is written one letter per line, so it reads top to bottom beside the tree.
    EXPECT_EQ(source->text(), "s\no\nu\nr\nc\ne");
    EXPECT_EQ(source->palette().color(QPalette::Window), QColor(255, 213, 170));
    // ckbflat is hidden while a zip is picked; it appears only after an archive is picked, as the
    // unzip test checks.
    EXPECT_FALSE(child<QWidget>("testpanel")->isVisible());
    EXPECT_FALSE(child<QCheckBox>("ckbflat")->isVisible());
    EXPECT_TRUE(child<QCheckBox>("ckbfullname")->isVisible());
    EXPECT_FALSE(child<QCheckBox>("ckbrecursiv")->isChecked());
    // Tooltips are compared with frmessage's texts, so changing a message in the table changes
    // what these checks expect.
    EXPECT_EQ(child<QCheckBox>("ckbfullname")->toolTip().toStdString(),
              frmessage(support::Msg::fullpathhint));
    EXPECT_EQ(child<QCheckBox>("ckbnetwork")->toolTip().toStdString(),
              frmessage(support::Msg::networkhint));
    EXPECT_EQ(child<QCheckBox>("ckbdestlocation")->toolTip().toStdString(),
              frmessage(support::Msg::destinationhint));
    EXPECT_EQ(child<QCheckBox>("ckbflat")->toolTip().toStdString(),
              frmessage(support::Msg::flathint));

    auto* operations = child<ui::TChListBox>("lboperation");
    // The four rows are fixed in this order; row 0 is current because zip is the starting
    // operation, and row 1 becomes current once an archive is picked.
    ASSERT_EQ(operations->count(), 4);
    EXPECT_EQ(operations->item(0)->text(), "zip");
    EXPECT_EQ(operations->item(1)->text(), "unzip");
    EXPECT_EQ(operations->item(2)->text().toStdString(),
              frmessage(support::Msg::captionarchivelisting));
    EXPECT_EQ(operations->item(3)->text().toStdString(),
              frmessage(support::Msg::captionfolderlisting));
    EXPECT_EQ(operations->currentRow(), 0);
    // "0.125" is the block size that the memory test adds when it clicks btnram.
    EXPECT_EQ(child<QListWidget>("lbramq")->currentItem()->text(), "0.125");
    // btnshow stays disabled until a memory block is held.
    EXPECT_FALSE(button("btnshow")->isEnabled());

    // The user log opens with the window; the closing test checks that it is closed afterwards.
    EXPECT_TRUE(state.logs.channel(support::LogId::user).isopen());
}

// The rows of the layout, top to bottom, and the controls of a row left to right.
TEST_F(MainWindowTest, ControlsFollowTheLayout) {
    open();
    // Each rectangle is mapped into window coordinates, so widgets in different parent layouts can
    // be compared in one frame.
    const auto geometry = [&](const char* name) {
        QWidget* widget = child<QWidget>(name);
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    };
    const char* const column[] = {"lblinfo",          "ShellTreeView1", "edtcurrentrep",
                                  "ShellListView1",   "ckbrecursiv",    "edtarchivename",
                                  "edtmadeselections"};
    // Each neighbour pair is compared; because QRect::bottom() is top + height − 1, a widget with
    // top 0 and height 20 has bottom 19, and the next may start at 19 and still pass.
    for (size_t i = 1; i < std::size(column); ++i) {
        EXPECT_LE(geometry(column[i - 1]).bottom(), geometry(column[i]).top())
            << column[i - 1] << " above " << column[i];
    }
    const std::vector<std::vector<const char*>> rows = {
        {"lbltreeview1", "ShellTreeView1"},
        {"lblcurrentrep", "edtcurrentrep"},
        {"ShellListView1", "gpbvalen", "gbram"},
        {"ckbnetwork", "ckbrecursiv", "ckbfullname", "lboperation", "pnlcmd"},
        {"ckbdestlocation", "edtarchivename"},
        {"Panel1", "btnstart", "btnthstart", "btnexit"},
    };
    // The same pairwise check runs across each row, using right() and left().
    for (const auto& row : rows) {
        for (size_t i = 1; i < row.size(); ++i) {
            EXPECT_LE(geometry(row[i - 1]).right(), geometry(row[i]).left())
                << row[i - 1] << " left of " << row[i];
        }
    }
    EXPECT_EQ(child<QGroupBox>("gbram")->title().toStdString(),
              frmessage(support::Msg::captionmemory));
    EXPECT_EQ(child<QLabel>("Panel1")->text(), "Aide");
    EXPECT_EQ(button("btnexit")->text().toStdString(), frmessage(support::Msg::close));
}

TEST_F(MainWindowTest, MenuOffersItsItemsInOrder) {
    open();
    QMenu* menu = window->popupmenu();
    // Captions are gathered in menu order, with submenu items indented by two spaces, so one
    // comparison checks both order and nesting.
    std::vector<std::string> captions;
    for (QAction* action : menu->actions()) {
        captions.push_back(action->text().toStdString());
        if (QMenu* sub = action->menu()) {
            for (QAction* item : sub->actions()) {
                captions.push_back("  " + item->text().toStdString());
            }
        }
    }
    // text() keeps the ampersands, so the mnemonic letters are checked along with the words.
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "À &propos", "&Aide", "Lister l'arc&hive", "&Dossier",
                            "  &Lister le dossier", "  &Options de la liste du dossier...",
                            "&Options", "  Liste &complète de l'archive", "  &Journal utilisateur",
                            "  Mode &sécurisé", "  Codage des &noms...", "Arrê&ter l'opération"}));
    auto* userlog = child<QAction>("mnuoptuserlog");
    auto* safemode = child<QAction>("mnusafemodus");
    // Initial check states: user log on, safe mode off, full archive listing off.
    EXPECT_TRUE(userlog->isChecked());
    EXPECT_FALSE(safemode->isChecked());
    EXPECT_FALSE(child<QAction>("mnuoptlistarchive")->isChecked());

    // Safe mode: on, then off again.
    safemode->trigger();
    EXPECT_TRUE(safemode->isChecked());
    EXPECT_TRUE(state.selections.safemode);
    // Turning safe mode on also enables its log switch; the test does not check that switch after
    // turning safe mode off.
    EXPECT_TRUE(state.switches.safemodelogenabled);
    EXPECT_EQ(window->statuspaneltext(2), "SM=1");
    safemode->trigger();
    EXPECT_FALSE(safemode->isChecked());
    EXPECT_FALSE(state.selections.safemode);
    EXPECT_EQ(window->statuspaneltext(2), "SM=0");

    // Unchecking the user-log item clears userlogenabled, but the channel stays open.
    userlog->trigger();
    EXPECT_FALSE(userlog->isChecked());
    EXPECT_FALSE(state.switches.userlogenabled);
    EXPECT_TRUE(state.logs.channel(support::LogId::user).isopen());  // only the switch moves
}

// Each window item opens a new modal window of its kind.
TEST_F(MainWindowTest, MenuOpensTheSecondaryWindows) {
    open();
    struct Item {
        const char* action;
        std::function<bool(QWidget*)> iskind;
    };
    const Item items[] = {
        {"mnuabout", [](QWidget* w) { return qobject_cast<ui::TAboutForm*>(w) != nullptr; }},
        {"mnuhelp", [](QWidget* w) { return qobject_cast<ui::TfrmHelp*>(w) != nullptr; }},
        {"mnuoptionfolder", [](QWidget* w) { return qobject_cast<ui::TForm5*>(w) != nullptr; }},
    };
    for (const Item& item : items) {
        bool opened = false;
        // trigger() blocks in the modal window's own event loop, so a zero-delay timer set
        // beforehand runs inside that loop. It checks the active modal widget's kind and closes it
        // so that trigger() can return; if no modal opens, opened is still false at the check.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            opened = modal != nullptr && item.iskind(modal);
            if (modal != nullptr) modal->close();
        });
        child<QAction>(item.action)->trigger();
        EXPECT_TRUE(opened) << item.action;
    }
}

TEST_F(MainWindowTest, MemoryGroupHoldsABlockAndDrawsTheGraph) {
    open();
    auto* graph = child<QCheckBox>("ckbgraph");
    graph->setChecked(true);
    // Checking the graph box disables it at once; it is enabled again only after btnraz empties
    // the held memory.
    EXPECT_FALSE(graph->isEnabled());
    QTest::mouseClick(button("btnram"), Qt::LeftButton);  // "+" with "0.125"
    // The total is shown in the locale's number format, so it is compared with QLocale's rendering
    // rather than a fixed decimal separator.
    EXPECT_EQ(text("edttotbusy"), QLocale().toString(0.125));
    EXPECT_TRUE(button("btnraz")->isEnabled());
    EXPECT_TRUE(button("btnshow")->isEnabled());
    auto* heapgraph = window->findChild<ui::TForm3*>();
    ASSERT_NE(heapgraph, nullptr);
    EXPECT_EQ(heapgraph->graphmode(), ui::heapstatusgraphmode);
    // Series 1 holds one point after the single click on btnram.
    EXPECT_EQ(heapgraph->series(1)->count(), 1);
    QTest::mouseClick(button("btnshow"), Qt::LeftButton);
    EXPECT_TRUE(heapgraph->isVisible());

    // The reset shows "0", disables itself and gives the graph box back.
    QTest::mouseClick(button("btnraz"), Qt::LeftButton);
    EXPECT_EQ(text("edttotbusy"), "0");
    EXPECT_FALSE(button("btnraz")->isEnabled());
    EXPECT_TRUE(graph->isEnabled());
}

TEST_F(MainWindowTest, OperationListClickClearsThePhaseButKeepsTheOperation) {
    open();
    auto* operations = child<ui::TChListBox>("lboperation");
    window->showstatus(control::StatusPart::activity, "reading file tree ...");
    // Picking the unzip row clears the activity text in panel 0 but leaves the operation at zip;
    // as the unzip test shows, the operation switches only when an archive is picked.
    operations->setCurrentRow(1);  // what a click does
    EXPECT_EQ(window->statuspaneltext(0), "");
    EXPECT_EQ(state.operationtrack.current(), control::opzip);

    window->showstatus(control::StatusPart::activity, "done");
    // setCurrentRow on a row that is already current would raise no change, so selectitem is used
    // to show that a repeated pick still clears panel 0.
    operations->selectitem(1);  // the same item again still clears
    EXPECT_EQ(window->statuspaneltext(0), "");
}

// A whole zip, then the unzip of its archive into another folder, clicked through in
// the main-process mode.
TEST_F(MainWindowTest, ZipThenUnzipThroughTheWindow) {
    open();
    // The snapshot is taken before the zip, so the archive is not in it; the extracted tree is
    // compared with it at the end.
    const auto original = filesbelow(src);

    clickfolder("ShellTreeView1", src);
    ASSERT_EQ(state.selections.sourcefolder.get(), src.string());
    EXPECT_EQ(text("edtcurrentrep"), qpath(src));
    // For a zip the destination is the source folder, so the archive is written beside the files
    // it holds.
    EXPECT_EQ(summary().toStdString(),
              "-----OP : ZIP -----source : " + src.string() + " -----destin. : " + src.string());
    EXPECT_EQ(summarycolour(), QColor(128, 255, 128));
    EXPECT_TRUE(button("btnstart")->isEnabled());
    EXPECT_TRUE(button("btnthstart")->isEnabled());

    QTest::mouseClick(child<QCheckBox>("ckbrecursiv"), Qt::LeftButton);
    ASSERT_TRUE(state.selections.recursiveoption);
    QTest::mouseClick(button("btnstart"), Qt::LeftButton);

    // In main-process mode the click returns only after the whole run, so results are checked at
    // once, without waiting.
    EXPECT_EQ(script->messages, std::vector<std::string>{frmessage(support::Msg::zipsucceeded)});
    EXPECT_TRUE(script->confirmations.empty());
    std::vector<fs::path> archives;
    for (const auto& entry : fs::directory_iterator(src)) {
        if (entry.path().extension() == ".zip") archives.push_back(entry.path());
    }
    ASSERT_EQ(archives.size(), 1u);
    const std::string archivename = archives[0].filename().string();
    // rfind at position 0 tests the start: the name begins with the source folder's name "src" and
    // ends in "_morvalen.zip".
    EXPECT_EQ(archivename.rfind("src_", 0), 0u);
    EXPECT_TRUE(archivename.ends_with("_morvalen.zip"));
    // Three files were processed; the unzip shows the same count.
    EXPECT_EQ(text("edtnbfiles"), "3");
    EXPECT_EQ(text("edtdurationsec"), "0");
    EXPECT_FALSE(text("edtstarttime").isEmpty());
    EXPECT_FALSE(text("edtendtime").isEmpty());
    EXPECT_EQ(text("edtarchivename"), "");  // cleared by the reset after the run
    EXPECT_EQ(window->statuspaneltext(3), "terminated");
    // After the reset the overall progress bar is back at zero.
    EXPECT_EQ(child<QProgressBar>("pboverall")->value(), 0);
    EXPECT_TRUE(button("btnexit")->isEnabled());
    EXPECT_TRUE(button("btnstart")->isEnabled());
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
    EXPECT_EQ(summarycolour(), QColor(128, 255, 128));

    // The new archive shows up in the list; picking it selects an unzip.
    clickfile(archivename);
    EXPECT_EQ(state.operationtrack.current(), control::opunzip);
    EXPECT_EQ(state.selections.sourcearchivepath.get(), archives[0].string());
    EXPECT_EQ(button("btnstart")->text(), "&UNZIP");
    EXPECT_EQ(button("btnthstart")->text(), "u&nzip");
    ASSERT_TRUE(window->hasdestinationtree());
    // The destination tree opens on the folder that holds the archive.
    EXPECT_EQ(window->destinationtreepath(), qpath(src));
    EXPECT_TRUE(child<QCheckBox>("ckbflat")->isVisible());
    EXPECT_FALSE(child<QCheckBox>("ckbfullname")->isVisible());
    EXPECT_FALSE(child<QCheckBox>("ckbrecursiv")->isEnabled());
    EXPECT_TRUE(child<QAction>("mnulistarchive")->isEnabled());
    EXPECT_EQ(child<ui::TChListBox>("lboperation")->currentRow(), 1);
    // The list's selection is cleared after the pick, while the archive stays picked in state.
    EXPECT_TRUE(child<QTreeView>("ShellListView1")->selectionModel()->selectedRows().isEmpty());

    clickfolder("shelltreeview2", out);
    EXPECT_EQ(state.selections.extractfolder.get(), out.string());
    EXPECT_EQ(summary().toStdString(), "-----OP : UNZIP -----source : " + archives[0].string() +
                                           " -----destin. : " + out.string());
    EXPECT_TRUE(button("btnstart")->isEnabled());
    QTest::mouseClick(button("btnstart"), Qt::LeftButton);

    // Messages are not cleared between the runs, so the zip's success comes first, then the
    // extraction line, then the unzip's success.
    EXPECT_EQ(script->messages,
              (std::vector<std::string>{frmessage(support::Msg::zipsucceeded),
                                        "Extraction of all files has been done",
                                        frmessage(support::Msg::unzipsucceeded)}));
    // More than one entry at the archive's top: into a folder of its name.
    EXPECT_TRUE(child<QCheckBox>("ckbnamedfolder")->isChecked());
    // The folder is named after the archive's stem, and its tree equals the snapshot taken before
    // the zip.
    EXPECT_EQ(filesbelow(out / archives[0].stem()), original);
    EXPECT_EQ(text("edtnbfiles"), "3");
    EXPECT_EQ(window->statuspaneltext(3), "terminated");
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
    // The reset returns to a zip of the tree's folder: the destination tree goes.
    EXPECT_EQ(state.operationtrack.current(), control::opzip);
    EXPECT_FALSE(window->hasdestinationtree());
    EXPECT_EQ(window->findChild<QTreeView*>("shelltreeview2"), nullptr);
    EXPECT_EQ(button("btnstart")->text(), "&ZIP");

    window->close();  // the user log is written out when it closes
    // Here the log is read from the working directory by a relative path.
    const std::string log = readfile("morvalenlog.txt");
    EXPECT_NE(log.find("Operation launched  at : "), std::string::npos);
    EXPECT_NE(log.find(" ; ZIP ; PROCESSUS"), std::string::npos);
    EXPECT_NE(log.find(" ; UNZIP ; PROCESSUS"), std::string::npos);
}

TEST_F(MainWindowTest, NonRecursiveZipOfAFolderWithSubfoldersAsksFirst) {
    open();
    clickfolder("ShellTreeView1", src);
    // Answers are used in order, one per confirmation; false stands for Cancel.
    script->answers.push_back(false);  // Cancel
    QTest::mouseClick(button("btnstart"), Qt::LeftButton);

    ASSERT_EQ(script->confirmations.size(), 1u);
    // This confirmation has an empty caption, so the joined caption and text start with " | ".
    EXPECT_EQ(script->confirmations[0], " | " + frmessage(support::Msg::nonrecursive));
    EXPECT_EQ(script->buttons[0], control::ConfirmButtons::okcancel);
    for (const auto& entry : fs::directory_iterator(src)) {
        EXPECT_NE(entry.path().extension(), ".zip");
    }
    EXPECT_TRUE(button("btnexit")->isEnabled());
    EXPECT_EQ(state.run.mainstate, control::MainState::idle);
}

// ---- closing

TEST_F(MainWindowTest, ClosingWhenIdleAsksNothingAndEndsTheUserLog) {
    open();
    // When idle, the close button closes without any question.
    QTest::mouseClick(button("btnexit"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(script->confirmations.empty());
    const std::string log = readfile("morvalenlog.txt");
    EXPECT_NE(log.find(" : Morvalen launched on : "), std::string::npos);
    EXPECT_NE(log.find(" : session morvalen ended on : "), std::string::npos);
    // The launch line must come before the end line in the log.
    EXPECT_GT(log.find("session morvalen ended"), log.find("Morvalen launched"));
    EXPECT_FALSE(state.logs.channel(support::LogId::user).isopen());
}

TEST_F(MainWindowTest, CloseButtonEndsTheProgramsEventLoop) {
    open();
    // The queued click runs inside exec(); it must end the program's event loop with code 0,
    // otherwise exec() never returns and the test hangs.
    QTimer::singleShot(0, button("btnexit"), &QPushButton::click);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, ClosingWithTheUserLogOffWritesNoEndLine) {
    open();
    // With the user log switched off before closing, no end line is written.
    child<QAction>("mnuoptuserlog")->trigger();
    window->close();
    EXPECT_EQ(readfile("morvalenlog.txt").find("session morvalen ended on"), std::string::npos);
}

TEST_F(MainWindowTest, ClosingDuringAThreadedOperationAsksFirst) {
    open();
    // Threaded mode and the running state are set by hand, with no worker behind them, so only the
    // closing path is exercised.
    state.run.executionmode = control::ExecutionMode::thread;
    state.run.mainstate = control::MainState::running;

    script->answers.push_back(false);
    // The answer "no" refuses the close: the window stays and no stop is requested.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(state.run.abortrequested);
    ASSERT_EQ(script->confirmations.size(), 1u);
    EXPECT_EQ(script->confirmations[0], frmessage(support::Msg::closingcaption) + " | " +
                                            frmessage(support::Msg::closingquestion));
    EXPECT_EQ(script->buttons[0], control::ConfirmButtons::yesno);

    script->answers.push_back(true);
    // The answer "yes" requests the stop, tells the user it is coming, and lets the window close.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(state.run.abortrequested);
    EXPECT_EQ(script->messages, std::vector<std::string>{frmessage(support::Msg::stoppingsoon)});
}

TEST_F(MainWindowTest, ClosingDuringAMainProcessOperationAsksNothing) {
    open();
    // In main-process mode a running state alone brings no question and no stop request.
    state.run.mainstate = control::MainState::running;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(script->confirmations.empty());
    EXPECT_FALSE(state.run.abortrequested);
}

// ---- thread mode

// The same zip and unzip with the threaded start: workers, display and finishing
// threads reach the window through its view while the test keeps the event loop
// running.
TEST_F(MainWindowTest, ThreadedZipThenUnzipThroughTheWindow) {
    open();
    const auto original = filesbelow(src);
    // Idle needs both the threaded operation finished and the main state back to idle, because one
    // may become true before the other.
    const auto idle = [&] {
        return !window->threadedoperation().running() &&
               state.run.mainstate == control::MainState::idle;
    };

    clickfolder("ShellTreeView1", src);
    QTest::mouseClick(child<QCheckBox>("ckbrecursiv"), Qt::LeftButton);
    QTest::mouseClick(button("btnthstart"), Qt::LeftButton);
    // waitfor keeps the event loop running, for up to 30000 ms, so the calls queued by the threads
    // reach the window.
    ASSERT_TRUE(waitfor(idle, 30000));

    EXPECT_EQ(script->messages, std::vector<std::string>{frmessage(support::Msg::zipsucceeded)});
    // The script counted no dialog shown from outside the GUI thread.
    EXPECT_EQ(script->dialogsoutsidegui, 0);
    std::vector<fs::path> archives;
    for (const auto& entry : fs::directory_iterator(src)) {
        if (entry.path().extension() == ".zip") archives.push_back(entry.path());
    }
    ASSERT_EQ(archives.size(), 1u);
    // The display thread's last calls are queued: they land in a moment.
    EXPECT_TRUE(waitfor([&] { return text("edtnbfiles") == "3"; }));
    EXPECT_FALSE(text("edtduration").isEmpty());  // the worker's processor time
    EXPECT_TRUE(button("btnexit")->isEnabled());
    EXPECT_TRUE(button("btnthstart")->isEnabled());

    clickfile(archives[0].filename().string());
    ASSERT_EQ(state.operationtrack.current(), control::opunzip);
    clickfolder("shelltreeview2", out);
    QTest::mouseClick(button("btnthstart"), Qt::LeftButton);
    ASSERT_TRUE(waitfor(idle, 30000));

    EXPECT_EQ(script->messages.back(), frmessage(support::Msg::unzipsucceeded));
    EXPECT_EQ(filesbelow(out / archives[0].stem()), original);
    // The threaded unzip ends with the same reset as the main-process one: back to zip, and the
    // destination tree removed.
    EXPECT_EQ(state.operationtrack.current(), control::opzip);
    EXPECT_FALSE(window->hasdestinationtree());
}

}  // namespace
}  // namespace morvalen::tests
