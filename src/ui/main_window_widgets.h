#pragma once
// The main window's controls, named as the user-facing layout names them. Only the
// window's own sources see them; the window owns them through Qt's parent chain,
// this struct only points at them.

#include "ui/main_window.h"

class QAction;
class QCheckBox;
class QFileSystemModel;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeView;

namespace morvalen::ui {

class TChListBox;

struct TForm1::Widgets {
    QLabel* lblinfo = nullptr;

    // Source and destination views.
    QFileSystemModel* foldermodel = nullptr;
    QFileSystemModel* filemodel = nullptr;
    QHBoxLayout* treerow = nullptr;  // the trees and their vertical labels
    QTreeView* ShellTreeView1 = nullptr;
    QLabel* lbltreeview1 = nullptr;
    QTreeView* shelltreeview2 = nullptr;
    QLabel* lbltreeview2 = nullptr;
    QLabel* lblcurrentrep = nullptr;
    QLineEdit* edtcurrentrep = nullptr;
    QTreeView* ShellListView1 = nullptr;

    // Timing results.
    QGroupBox* gpbvalen = nullptr;
    QLabel* timinglabels[5] = {};
    QLineEdit* edtstarttime = nullptr;
    QLineEdit* edtendtime = nullptr;
    QLineEdit* edtduration = nullptr;
    QLineEdit* edtdurationsec = nullptr;
    QLineEdit* edtnbfiles = nullptr;

    // The "Gb RAM" group.
    QGroupBox* gbram = nullptr;
    QListWidget* lbramq = nullptr;
    QRadioButton* rbp = nullptr;
    QRadioButton* rbm = nullptr;
    QPushButton* btnram = nullptr;
    QPushButton* btnraz = nullptr;
    QLineEdit* edttotbusy = nullptr;
    QPushButton* btninfo1 = nullptr;
    QPushButton* btninfo2 = nullptr;
    QCheckBox* ckbgraph = nullptr;
    QPushButton* btnshow = nullptr;
    QListWidget* lstinmemsize = nullptr;

    // Options and selections.
    QHBoxLayout* optionsrow = nullptr;
    QHBoxLayout* destinationrow = nullptr;
    QLabel* lblwarning = nullptr;
    QCheckBox* ckbnetwork = nullptr;
    QCheckBox* ckbrecursiv = nullptr;
    QCheckBox* ckbfullname = nullptr;
    QCheckBox* ckbflat = nullptr;
    TChListBox* lboperation = nullptr;
    QCheckBox* ckbdestlocation = nullptr;
    QLineEdit* edtarchivename = nullptr;
    QLineEdit* edtmadeselections = nullptr;

    // Command panel, progress and status bar.
    QFrame* pnlcmd = nullptr;
    QLabel* Panel1 = nullptr;
    QPushButton* btnstart = nullptr;
    QPushButton* btnthstart = nullptr;
    QPushButton* btnexit = nullptr;
    QProgressBar* pboverall = nullptr;
    QProgressBar* pbfile = nullptr;
    QLabel* statuspanels[4] = {};
    QFrame* testpanel = nullptr;
    QPushButton* btngraph = nullptr;

    // Menus and timer. The pop-up behind "Help" and the menu bar carry the same
    // actions.
    QMenu* PopupMenu1 = nullptr;
    QMenu* mnufolder = nullptr;
    QMenu* mnuoptions = nullptr;
    QMenu* menufile = nullptr;
    QMenu* menuedit = nullptr;
    QMenu* menuview = nullptr;
    QMenu* menuhelp = nullptr;
    QMenu* menulanguage = nullptr;
    QAction* mnuabout = nullptr;
    QAction* mnuhelp = nullptr;
    QAction* mnulistfolder = nullptr;
    QAction* mnuoptionfolder = nullptr;
    QAction* mnuextract = nullptr;
    QAction* mnuquit = nullptr;
    QAction* mnulistarchive = nullptr;
    QAction* mnuoptlistarchive = nullptr;
    QAction* mnuoptuserlog = nullptr;
    QAction* mnusafemodus = nullptr;
    QAction* mnunameencoding = nullptr;
    QAction* mnustop = nullptr;
    QTimer* Timer1 = nullptr;
};

}  // namespace morvalen::ui
