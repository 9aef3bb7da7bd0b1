/*
 * Drives a dialog that takes a tester through eight numbered scenarios, one at a time. The list on
 * the right picks the scenario to begin with. btnstartClick then starts run_, greys the scenarios
 * before the chosen one, enables only its check box and appends its instruction. When a box is
 * checked, CheckBox1Click has run_ choose that scenario and may press the main window's start
 * through links_. Once state_ reports the test finished, it logs the details, greys the box and
 * opens the next one. btnstopClick ends the run and re-enables close, and closing during a run
 * stops it first.
 */
#include "ui/windows/test_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>

#include "control/program_state.h"
#include "facade/allzip.h"

namespace morvalen::ui {
namespace {

// Text pair for one scenario: the instruction appended to the memo, and the line written to the
// test log when the scenario is about to start.
struct Scenario {
    const char* instruction;
    const char* startline;
};

// Indexed by scenario number minus one, so test 1 is element 0; callers pass 1 to
// testscenariocount.
const Scenario scenarios[testscenariocount] = {
    {"test 1 : choose a directory in treeview and start",
     "TEST 1 ZIP : selection source directory : start"},
    {"test 2 : choose a directory in treeview and an output directory of the archive and start",
     "TEST 2 : ZIP : selection source directory and output directory : start"},
    {"test 3 : choose a directory in the network and start",
     "TEST 3 : ZIP : selection source directory on the network : start"},
    {"test 4 : choose a directory in the network and an output directory of the archive and start",
     "TEST 4 : ZIP : selection source directory on the network and output directory : start"},
    {"test 5 : choose an archive in listview and start",
     "TEST 5 : UNZIP : selection archive in listview : start"},
    {"test 6 : choose an archive in listview and an output directory in treeview2 and start",
     "TEST 6 : UNZIP : selection archive in listview and an output directory in treeview2 : "
     "start"},
    {"test 7 : choose an archive on the network and start",
     "TEST 7 : UNZIP : selection archive on the network : start"},
    {"test 8 : choose an archive on the network and an output directory in treeview2 and start",
     "TEST 8 : UNZIP : selection archive on the network and an output directory in treeview2 : "
     "start"},
};

// A greyed box is not checked; a click on it checks it.
void setbox(QCheckBox* box, Qt::CheckState state) {
    // Tristate only while greyed, so a box set back to checked or unchecked behaves again as a
    // plain two-state box.
    box->setTristate(state == Qt::PartiallyChecked);
    box->setCheckState(state);
}

}  // namespace

const char* testinstruction(int scenario) {
    return scenarios[scenario - 1].instruction;
}
const char* teststartline(int scenario) {
    return scenarios[scenario - 1].startline;
}

// Builds the layout by hand in fixed pixel coordinates; run_ is bound to the same program state
// from which the window reads its switches, selections and logs.
TForm2::TForm2(control::ProgramState& state, TestWindowLinks links, QWidget* parent)
    : QDialog(parent), state_(state), links_(std::move(links)), run_(state) {
    setWindowTitle("Test automatization");
    resize(468, 332);

    rmemotest = new QPlainTextEdit(this);
    rmemotest->setGeometry(8, 8, 452, 120);
    rmemotest->setReadOnly(true);
    rmemotest->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rmemotest->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    gpbtestrun = new QGroupBox(this);
    gpbtestrun->setGeometry(8, 136, 200, 150);
    for (int i = 0; i < testscenariocount; ++i) {
        QCheckBox* box = new QCheckBox("test" + QString::number(i + 1), gpbtestrun);
        // Two columns of four: i = 5 (test6) gives column 5/4 = 1, so x = 105, and row 5%4 = 1, so
        // y = 45.
        box->setGeometry(10 + (i / 4) * 95, 12 + (i % 4) * 33, 85, 24);
        // All boxes share one handler, which scans every box for a checked one rather than using
        // the sender.
        connect(box, &QCheckBox::clicked, this, &TForm2::CheckBox1Click);
        checkboxes[static_cast<size_t>(i)] = box;
    }

    lbluserinfo = new QLabel(this);
    lbluserinfo->setGeometry(220, 140, 170, 60);
    lbstart = new QListWidget(this);
    lbstart->setGeometry(400, 140, 60, 150);
    // Each item's text is just the scenario number, which btnstartClick turns back into an int.
    for (int i = 1; i <= testscenariocount; ++i) lbstart->addItem(QString::number(i));

    btnstart = new QPushButton(" start test", this);
    btnstart->setGeometry(220, 220, 80, 28);
    btnstop = new QPushButton("stop test", this);
    btnstop->setGeometry(310, 220, 80, 28);
    btnclose = new QPushButton("close", this);
    btnclose->setGeometry(310, 296, 80, 28);
    // Without a scenario chosen to start with there is nothing to start.
    btnstart->setEnabled(false);
    connect(lbstart, &QListWidget::itemSelectionChanged, this,
            [this] { btnstart->setEnabled(!lbstart->selectedItems().isEmpty()); });
    connect(btnstart, &QPushButton::clicked, this, &TForm2::btnstartClick);
    connect(btnstop, &QPushButton::clicked, this, &TForm2::btnstopClick);
    connect(btnclose, &QPushButton::clicked, this, &QDialog::close);

    // FormCreate
    gpbtestrun->setEnabled(false);
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    lbluserinfo->setText("check each case after\nhaving made the selections\nin form 1");
}

void TForm2::closeEvent(QCloseEvent* event) {
    // Leaving the dry mode on would keep every later operation from doing its work.
    if (run_.active()) btnstopClick();
    QDialog::closeEvent(event);
}

void TForm2::appendinstruction(int scenario) {
    // Moving to the end first appends after earlier instructions wherever the cursor was left;
    // each instruction is inserted without a line break of its own.
    rmemotest->moveCursor(QTextCursor::End);
    rmemotest->insertPlainText(testinstruction(scenario));
}

void TForm2::writetest(const std::string& line) {
    // Every log line of this window passes through here, and none is written unless the test log
    // switch is on.
    if (state_.switches.testlogenabled) state_.logs.writeziptestlog(line);
}

std::string TForm2::linked(const std::function<std::string()>& link,
                           const control::SharedText& fallback) const {
    // An empty link falls back to the shared selection text, so details are still logged when the
    // main window supplies no callback.
    return link ? link() : fallback.get();
}

void TForm2::btnstartClick() {
    const QListWidgetItem* item = lbstart->currentItem();
    // A current item can exist without being selected, for example after the selection was
    // cleared; the click then does nothing.
    if (item == nullptr || !item->isSelected()) return;  // no scenario to start with
    const int n = item->text().toInt();

    run_.start();
    gpbtestrun->setEnabled(true);
    // Close stays disabled from here until btnstopClick re-enables it.
    btnclose->setEnabled(false);

    // Only a start at scenario 1 logs a start line here; a later start scenario gets its
    // instruction but no start line.
    if (n == 1) {
        writetest(teststartline(1));
        appendinstruction(1);
        for (int k = 1; k <= testscenariocount; ++k) box(k)->setEnabled(k == 1);
    } else {
        for (int k = 1; k <= testscenariocount; ++k) {
            // Starting at n = 3: boxes 1 to 3 are greyed, 4 to 8 keep their state, all are
            // disabled, and then only box 3 is enabled again.
            if (k <= n) setbox(box(k), Qt::PartiallyChecked);
            box(k)->setEnabled(false);
        }
        box(n)->setEnabled(true);
        appendinstruction(n);
    }
}

void TForm2::CheckBox1Click() {
    for (int k = 1; k <= testscenariocount; ++k) {
        // Only a checked box leads to work; greyed and unchecked boxes are skipped.
        if (box(k)->checkState() != Qt::Checked) continue;
        run_.choose(k);
        // Lets the event loop handle what is pending before the main start is pressed.
        QCoreApplication::processEvents();
        // With autostart off or no link, the tester starts the main process by hand, and
        // testfinished below decides whether this click counts.
        if (state_.switches.testautostart && links_.clickmainstart) links_.clickmainstart();
        // An unfinished test undoes the check and returns, so later boxes are left untouched.
        if (!state_.run.testfinished) {
            setbox(box(k), Qt::Unchecked);  // the scenario has not been run yet
            return;
        }
        // Logged before the facade is released, because writedetails reads the current facade's
        // archive and extract names.
        writedetails(k);
        setbox(box(k), Qt::PartiallyChecked);
        box(k)->setEnabled(false);
        if (k < testscenariocount) box(k + 1)->setEnabled(true);
        state_.releasecurrentfacade();
        // After test 8 nothing follows, so no start line or instruction is added.
        if (k < testscenariocount) {
            writetest(teststartline(k + 1));
            appendinstruction(k + 1);
        }
    }
}

void TForm2::writedetails(int k) {
    // Every case writes only through writetest, so returning early just skips gathering the
    // values.
    if (!state_.switches.testlogenabled) return;
    const control::Selections& sel = state_.selections;
    const std::string prefix = "TEST " + std::to_string(k);
    const std::string tree = sel.treesourcefolder.get();
    const std::string source = sel.sourcefolder.get();
    const std::string extract = sel.treeextractfolder.get();
    const std::shared_ptr<facade::TAllZip> facade = state_.currentfacade();
    // With no current facade, the archive and output names are logged as empty.
    const std::string archive = facade ? facade->getarchivename() : std::string();
    const std::string output = facade ? facade->getextractdir() : std::string();
    const std::string network = linked(links_.chosennetworkfolder, sel.networksourcefolder);

    // For example, k = 3 logs the network folder as the source and the tree folder as the archive
    // directory, then the basedir source with the archive name; k = 4 puts the network folder in
    // that second line instead.
    switch (k) {
        case 1:
            writetest(prefix + " ZIP : source directory : " + tree);
            writetest(prefix + " ZIP : source directory : (basedir)" + source +
                      "----- archive directory : (A.zipfilename)" + archive);
            return;
        case 2:
            writetest(prefix + " ZIP : source directory : " + tree + "----- archive directory : " +
                      linked(links_.chosenarchivefolder, sel.destinationfolder));
            writetest(prefix + " ZIP : source directory : (basedir) " + source +
                      "----- archive directory : (A.zipfilename)" + archive);
            return;
        case 3:
        case 4:
            writetest(prefix + " ZIP : source directory : " + network +
                      "----- archive directory : " + tree);
            writetest(prefix +
                      " ZIP : source directory : " + (k == 3 ? "(basedir) " + source : network) +
                      "----- archive directory : (A.zipfilename) " + archive);
            return;
        case 5:
        case 6: {
            // Without autostart, the unzip values are not gathered, and only a line of dots is
            // logged.
            if (!state_.switches.testautostart) {
                writetest(prefix + " UNZIP : archive name : ... extract directory : ...");
                return;
            }
            writetest(prefix +
                      " UNZIP : archive name : " + linked(links_.selectedfile, sel.selectedfile) +
                      "----- extract directory : " + extract);
            writetest(k == 5 ? prefix + " UNZIP : archive name : (A.zipfilename) " + archive +
                                   "----- extract directory : (A.extractdir) " + output
                             : prefix + " UNZIP : archive name (A.zipfilename) : " + archive +
                                   "----- extract directory : (A.extractdir)" + output);
            return;
        }
        // Scenarios 7 and 8, and any higher number, land here.
        default: {
            const std::string networkarchive =
                linked(links_.chosennetworkarchive, sel.sourcearchivepath);
            // Without a hasdestinationtree link, a non-empty extract folder from the tree counts
            // as the destination tree being present.
            const bool tree2 =
                links_.hasdestinationtree ? links_.hasdestinationtree() : !extract.empty();
            if (!tree2) {
                writetest(prefix + " UNZIP : archive name : " + networkarchive +
                          " extract directory : ...");
                return;
            }
            writetest(prefix + " UNZIP : archive name : " + networkarchive +
                      "----- extract directory : " + extract);
            writetest(prefix +
                      (k == 7 ? " UNZIP : archive name (A.zipfilename) : "
                              : " UNZIP : archive name (A.ipfilename) : ") +
                      archive + "----- extract directory (A.extractdir) : " + output);
            return;
        }
    }
}

void TForm2::btnstopClick() {
    // Without a run there is nothing saved to restore.
    if (!run_.active()) return;
    run_.stop();
    btnclose->setEnabled(true);
}

TForm2* opentestwindow(control::ProgramState& state, TestWindowLinks links, QWidget* mainwindow) {
    auto* window = new TForm2(state, std::move(links), mainwindow);
    // Qt deletes the window once it is closed, so the returned pointer must not be used after
    // that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (mainwindow != nullptr) {
        // Placed 8 pixels to the right of the main window's outer frame, with their top edges
        // aligned.
        window->move(mainwindow->frameGeometry().topRight() + QPoint(8, 0));
    }
    window->show();
    return window;
}

}  // namespace morvalen::ui
