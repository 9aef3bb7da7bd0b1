#include "ui/windows/help_window.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTextCursor>
#include <algorithm>

namespace morvalen::ui {
namespace {

// Margins of the design's 744 x 240 client area: the text view follows every edge,
// the close button keeps its distance to the bottom right corner.
constexpr int memoleft = 34, memotop = 26, memoright = 40, memobottom = 72;
constexpr int buttonright = 48, buttonbottom = 13, buttonwidth = 80, buttonheight = 35;

const char* const guidelines[] = {
    "",
    "ZIP & UNZIP OPERATION",
    "Each operation has two start buttons. The one with a capitalized caption (ZIP, UNZIP)",
    "runs in the main process; the one with a lower-case caption (zip, unzip) uses threads.",
    "The threaded button is recommended, except on old computers: the main-process button",
    "shows no progress while it works.",
    "",
    "ZIP OPERATION",
    "Choose the source folder in the folder tree (local volumes), or with \"network SRC\"",
    "for a folder of a mounted network file system.",
    "Both execution modes produce the same archive. The main-process mode reports the",
    "elapsed time in seconds in \"duration sec.\"; the threaded mode reports the processor",
    "(kernel) time of its worker in milliseconds in \"duration\".",
    "Where the archive is written:",
    "  case A : a local source : in the source folder;",
    "  case B : a network source : in the program's working folder;",
    "  case C : \"network DST\" checked : in the folder chosen in the dialog.",
    "The archive is named after the source folder, a time stamp and \"morvalen.zip\".",
    "Names are stored as Unicode (UTF-8), which some archive readers show wrongly.",
    "The search is not recursive unless \"recursive\" is checked.",
    "There is no browsing inside archives, no extraction of single files and no zipping",
    "of single files: put a file in a folder to zip it.",
    "With the archive listing option on, the threaded mode is disabled and a text file",
    "listing every file, named after the archive, is written beside it.",
    "",
    "UNZIP OPERATION",
    "A second folder tree is shown for the extract folder. Pick the archive in the file",
    "list under the first tree.",
    "Without \"network DST\" the files are extracted into the folder chosen in the second",
    "tree, otherwise into the folder chosen in the dialog.",
    "Source and destination may both be on the local network, and the folder dialog lets",
    "you create a new folder.",
    "",
    "MEMORY LOAD",
    "Making a large share of the memory busy (group \"Gb RAM\") shows the effect that",
    "adding memory would have on an operation.",
    "The threshold under which a file is compressed in memory instead of through a",
    "temporary file on the disk is low by default; raise it with the threshold list,",
    "whose values set it to 2 to the power 18, 19 ... 32 bytes.",
    "The main-process button compares end and start time in seconds; the threaded button",
    "uses the kernel time of its worker in milliseconds.",
    "The graph is shown by \"show\"; its check box must be checked before the first \"go\".",
    "The graph reads the actual memory, while the total field only adds up the sizes",
    "chosen at each \"go\".",
    "",
    "ARCHIVE SIZE",
    "Archives are never split: on a FAT32 volume an archive above 4 GB is truncated and",
    "incomplete.",
    "",
    "SAFE MODE : ",
    "Applies to zip only. Files that cannot be read are listed in a separate safe-mode",
    "log; they are neither listed nor counted in the user log.",
    "In normal mode such files are reported as errors and counted in \"nb files\".",
    "The status bar shows \"SM=1\" when safe mode is on and \"SM=0\" when it is off.",
    "Files with names above 255 characters were once skipped in safe mode and made the",
    "archive fail in normal mode.",
    "",
    "USUAL PROBLEMS : ",
    "The program needs the right to write where it puts archives, listings, extracted",
    "files and its logs. In a protected folder (no write permission for your account)",
    "an error and a cancelled operation are reported: choose another folder, or run the",
    "program with an account allowed to write there.",
    "Security software that scans every new file may slow the first runs down.",
};

}  // namespace

TfrmHelp::TfrmHelp(QWidget* parent)
    : QDialog(parent),
      rmemohelp_(new QPlainTextEdit(this)),
      bitbtn1_(new QPushButton("Close", this)) {
    setWindowTitle("Help for Morvalen");
    resize(744, 240);
    rmemohelp_->setReadOnly(true);
    rmemohelp_->setLineWrapMode(QPlainTextEdit::NoWrap);
    rmemohelp_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rmemohelp_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    bitbtn1_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(bitbtn1_, &QPushButton::clicked, this, &QDialog::close);
}

void TfrmHelp::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width(), h = height();
    rmemohelp_->setGeometry(memoleft, memotop, std::max(0, w - memoleft - memoright),
                            std::max(0, h - memotop - memobottom));
    bitbtn1_->setGeometry(w - buttonright - buttonwidth, h - buttonbottom - buttonheight,
                          buttonwidth, buttonheight);
}

void TfrmHelp::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    formshow();
}

void TfrmHelp::formshow() {
    rmemohelp_->clear();
    rmemohelp_->appendPlainText(QString("MORVALEN ") + productversion);
    for (const char* line : guidelines) rmemohelp_->appendPlainText(line);
    const qsizetype at = rmemohelp_->toPlainText().indexOf(productversion);
    QTextCursor cursor = rmemohelp_->textCursor();
    cursor.setPosition(static_cast<int>(std::max<qsizetype>(at, 0)));
    rmemohelp_->setTextCursor(cursor);
    rmemohelp_->ensureCursorVisible();
}

void showhelpwindow(QWidget* parent) {
    auto* window = new TfrmHelp(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
}

}  // namespace morvalen::ui
