// The main window's layout: its controls built and placed, menus, captions, tab order.

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "control/program_state.h"
#include "control/user_messages.h"
#include "listings/archive_listing.h"
#include "listings/folder_listing.h"
#include "listings/list_options.h"
#include "memory/memory_load.h"
#include "operations/main_control.h"
#include "operations/program_session.h"
#include "operations/start_preparation.h"
#include "operations/threaded_start.h"
#include "platform/files.h"
#include "support/messages.h"
#include "ui/archive_view_window.h"
#include "ui/ch_list_box.h"
#include "ui/main_window.h"
#include "ui/main_window_helpers.h"
#include "ui/main_window_widgets.h"
#include "ui/password_dialog.h"
#include "ui/windows/about_window.h"
#include "ui/windows/heap_graph_window.h"
#include "ui/windows/help_window.h"
#include "ui/windows/listing_options_window.h"
#include "ui/windows/test_window.h"
#include "ui/windows/window_placement.h"

namespace morvalen::ui {
namespace {

// Background of the vertical source caption beside the tree; setcolour puts black text on it, and
// because the target is a QLabel it also gets a style sheet with this colour.
const QColor kTreeLabelColour(255, 213, 170);

// One entry in the View > Language menu: the tag is stored as the action's data and compared with
// the message-language setting in retranslate, the action string becomes the object name, and the
// name is the visible text.
struct LanguageName {
    const char* tag;
    const char* action;
    const char* name;  // in its own language, whatever the window's
};

// The order of this table is the order of the language actions in the menu; each entry becomes one
// checkable action in the same group.
constexpr LanguageName kLanguageNames[] = {
    {"fr", "mnulanguagefr", "Français"},
    {"en", "mnulanguageen", "English"},
    {"de", "mnulanguagede", "Deutsch"},
};

// The font is taken by value, so the caller's widget font is left unchanged and only the returned
// copy has the new point size.
QFont smallfont(QFont font, int points) {
    font.setPointSize(points);
    return font;
}

// A list as wide as its widest item and as tall as `rows` rows: no item is cut,
// whatever the font and the scale.
void fitlist(QListWidget* list, int rows) {
    // Measured with the list's own font, so the font must be set before fitlist is called; the
    // memory lists get their small font first.
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int row = 0; row < list->count(); ++row) {
        widest = std::max(widest, metrics.horizontalAdvance(list->item(row)->text()));
    }
    // On an empty list, or if the first row reports less than the font needs, the font height plus
    // 2 is used as the row height.
    const int rowheight = std::max(list->sizeHintForRow(0), metrics.height() + 2);
    // Room for a vertical scroll bar is kept only when there are more items than visible rows and
    // the bar is allowed; lboperation turns its bar off, so it gets none.
    const bool scrolls =
        list->count() > rows && list->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const int scrollbar = scrolls ? list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    const int frame = 2 * list->frameWidth();
    // The horizontal bar is switched off because the width already covers the widest item.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Worked example: widest item 80 px, 3 rows of 16 px, frame width 1, 5 items with a 16 px
    // scroll bar: 80+12+16+2 = 110 wide and 3*16+2 = 50 high. The fixed size keeps layouts from
    // stretching or squeezing the list.
    list->setFixedSize(widest + 12 + scrollbar + frame, rows * rowheight + frame);
}

// Actions start without text; retranslate gives them their captions from the message table.
QAction* addaction(QMenu* menu, const char* name) {
    QAction* action = menu->addAction(QString());
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// The object name goes on both the menu and its menu action, so either can be found by the same
// name.
QMenu* addmenu(QMenuBar* bar, const char* name) {
    QMenu* menu = bar->addMenu(QString());
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

}  // namespace

// One QChar per line, joined with newlines: "graph" becomes g, r, a, p, h on five lines; an empty
// text gives an empty string.
QString verticalcaption(const QString& text) {
    QStringList letters;
    for (const QChar letter : text) letters << QString(letter);
    return letters.join(QLatin1Char('\n'));
}

// A comfortable first size, never more than the screen holds.
void TForm1::fitscreen() {
    // Example: minimum size hint 600x500 and available screen 800x600 give 900x640, then bounded
    // to 800x600, which still covers the minimum. With no screen the size stays 900x640 or the
    // minimum if larger.
    const QSize least = minimumSizeHint();
    QSize size = QSize(900, 640).expandedTo(least);
    if (const QScreen* screen = this->screen()) {
        size = size.boundedTo(screen->availableGeometry().size()).expandedTo(least);
    }
    resize(size);
}

// The controls sit in layouts: the window can grow, and shrinks no further than
// its captions and lists need.
void TForm1::buildcontrols() {
    // Every control below is parented to this central widget, and the layout built further down is
    // installed on it.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    buildstatusbar();
    // The text comes later from retranslate, as do all captions created empty here.
    ui_->lblinfo = named(new QLabel(client), "lblinfo");
    ui_->lblinfo->setWordWrap(true);
    ui_->lblinfo->setFont(smallfont(ui_->lblinfo->font(), 8));

    buildfolderviews();
    ui_->lbltreeview1 = named(new QLabel(client), "lbltreeview1");
    // Because the target is a QLabel, setcolour adds a style sheet, so the caption keeps dark text
    // on this background under any theme.
    setcolour(ui_->lbltreeview1, QPalette::Window, kTreeLabelColour);
    ui_->lbltreeview1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ui_->lbltreeview1->setMargin(3);
    // Fixed horizontally so the label stays as narrow as its column of letters while the tree
    // beside it takes the extra width.
    ui_->lbltreeview1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    ui_->lblcurrentrep = named(new QLabel(client), "lblcurrentrep");
    ui_->edtcurrentrep = named(new QLineEdit(client), "edtcurrentrep");

    buildtimingresults();
    buildmemorygroup();

    ui_->lblwarning = named(new QLabel(client), "lblwarning");
    // A long warning must not widen the window.
    ui_->lblwarning->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Only clicked is connected here, so checking the box from code does not run the handler; the
    // two toggled boxes below react to code changes too.
    ui_->ckbnetwork = named(new QCheckBox(client), "ckbnetwork");
    connect(ui_->ckbnetwork, &QCheckBox::clicked, this, [this] { ckbnetworkClick(); });
    ui_->ckbrecursiv = named(new QCheckBox(client), "ckbrecursiv");
    connect(ui_->ckbrecursiv, &QCheckBox::toggled, this, [this] { ckbrecursivChange(); });
    ui_->ckbfullname = named(new QCheckBox(client), "ckbfullname");
    connect(ui_->ckbfullname, &QCheckBox::toggled, this, [this] { ckbfullnameChange(); });

    // The callback handed to TChListBox clears the activity part of the status bar; when it is
    // called is decided inside TChListBox.
    ui_->lboperation =
        named(new TChListBox([this] { showstatus(control::StatusPart::activity, ""); }, client),
              "lboperation");
    // Exactly four empty rows: retranslate fills rows 0 to 3 by index, so the row count must stay
    // four.
    for (int row = 0; row < 4; ++row) ui_->lboperation->addItem(QString());
    ui_->lboperation->setFont(smallfont(ui_->lboperation->font(), 8));
    ui_->lboperation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_->lboperation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The first row, zip, starts selected.
    ui_->lboperation->setCurrentRow(0);

    ui_->ckbdestlocation = named(new QCheckBox(client), "ckbdestlocation");
    connect(ui_->ckbdestlocation, &QCheckBox::clicked, this, [this] { ckbdestlocationClick(); });
    ui_->edtarchivename = named(new QLineEdit(client), "edtarchivename");
    ui_->edtmadeselections = named(new QLineEdit(client), "edtmadeselections");
    ui_->edtmadeselections->installEventFilter(this);  // refitted when it resizes
    // Fields that only show results: selectable with the mouse, out of the Tab chain.
    for (QLineEdit* output : {ui_->edtcurrentrep, ui_->edtstarttime, ui_->edtendtime,
                              ui_->edtduration, ui_->edtdurationsec, ui_->edtnbfiles,
                              ui_->edttotbusy, ui_->edtarchivename, ui_->edtmadeselections}) {
        // These fields must already exist, so this loop has to stay after buildtimingresults and
        // buildmemorygroup, which create most of them.
        output->setReadOnly(true);
        output->setFocusPolicy(Qt::ClickFocus);
    }

    // Both panels must be built before the layout below, which places pnlcmd and testpanel.
    buildcommandpanel();
    builddeveloperpanel();

    // The main column takes all extra width (stretch 1); the developer panel keeps its own width
    // and sits at the top right.
    auto* outer = new QHBoxLayout(client);
    auto* column = new QVBoxLayout;
    outer->addLayout(column, 1);
    outer->addWidget(ui_->testpanel, 0, Qt::AlignTop);
    column->addWidget(ui_->lblinfo);

    ui_->treerow = new QHBoxLayout;
    ui_->treerow->addWidget(ui_->lbltreeview1);
    ui_->treerow->addWidget(ui_->ShellTreeView1, 1);
    // Stretch 3 here against 2 for the middle row: 100 px of extra height goes about 60 to the
    // tree row and 40 to the file list row.
    column->addLayout(ui_->treerow, 3);

    auto* currentrow = new QHBoxLayout;
    currentrow->addWidget(ui_->lblcurrentrep);
    currentrow->addWidget(ui_->edtcurrentrep, 1);
    column->addLayout(currentrow);

    auto* middle = new QHBoxLayout;
    middle->addWidget(ui_->ShellListView1, 1);
    middle->addWidget(ui_->gpbvalen);
    middle->addWidget(ui_->gbram);
    column->addLayout(middle, 2);
    column->addWidget(ui_->lblwarning);

    auto* optionsrow = new QHBoxLayout;
    optionsrow->addWidget(ui_->ckbnetwork);
    optionsrow->addWidget(ui_->ckbrecursiv);
    optionsrow->addWidget(ui_->ckbfullname);
    // Kept in ui_ so controls can be added to the row after construction; ckbflatcreation inserts
    // the flat checkbox into it.
    ui_->optionsrow = optionsrow;
    optionsrow->addWidget(ui_->lboperation);
    // The stretch pushes the command panel to the right end of the row.
    optionsrow->addStretch(1);
    optionsrow->addWidget(ui_->pnlcmd);
    column->addLayout(optionsrow);

    auto* destinationrow = new QHBoxLayout;
    ui_->destinationrow = destinationrow;
    destinationrow->addWidget(ui_->ckbdestlocation);
    destinationrow->addWidget(ui_->edtarchivename, 1);
    column->addLayout(destinationrow);
    column->addWidget(ui_->edtmadeselections);

    // buildmenu must run first: the menu bar adds actions created in the pop-up, such as
    // mnulistarchive, mnustop and mnuhelp.
    buildmenu();
    buildmenubar();

    // A one-second timer started at once; each tick calls Timer1Timer for as long as the window
    // lives.
    ui_->Timer1 = new QTimer(this);
    ui_->Timer1->setObjectName(QStringLiteral("Timer1"));
    ui_->Timer1->setInterval(1000);
    connect(ui_->Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    ui_->Timer1->start();
}

// The five label names, the five edit pointers and the five captions in retranslate are matched by
// index, so all three lists must keep the same order.
void TForm1::buildtimingresults() {
    ui_->gpbvalen = named(new QGroupBox(centralWidget()), "gpbvalen");
    auto* form = new QFormLayout(ui_->gpbvalen);
    const std::pair<const char*, const char*> rows[] = {
        {"lblbegin", "edtstarttime"},   {"lblend", "edtendtime"},
        {"lblduration", "edtduration"}, {"lbldurationsec", "edtdurationsec"},
        {"lblnbfiles", "edtnbfiles"},
    };
    // Addresses of the ui_ members, so the loop can store each new edit in its own field.
    QLineEdit** edits[] = {&ui_->edtstarttime, &ui_->edtendtime, &ui_->edtduration,
                           &ui_->edtdurationsec, &ui_->edtnbfiles};
    for (int row = 0; row < 5; ++row) {
        QLabel* label = named(new QLabel(ui_->gpbvalen), rows[row].first);
        label->setFont(smallfont(label->font(), 8));
        QLineEdit* edit = named(new QLineEdit(ui_->gpbvalen), rows[row].second);
        // Room for a time of day with its seconds, or a long duration.
        edit->setMinimumWidth(
            edit->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 12);
        // Kept so retranslate can set these captions by row.
        ui_->timinglabels[row] = label;
        *edits[row] = edit;
        form->addRow(label, edit);
    }
}

// Grid: block-size list in column 0 over rows 0 to 2 with the radio buttons and first info button
// beside it, then go/reset, busy total with the second info button, graph/show, and the threshold
// list across both columns in row 6.
void TForm1::buildmemorygroup() {
    ui_->gbram = named(new QGroupBox(centralWidget()), "gbram");
    const QFont small = smallfont(ui_->gbram->font(), 7);
    auto* grid = new QGridLayout(ui_->gbram);
    grid->setSpacing(3);

    ui_->lbramq = named(new QListWidget(ui_->gbram), "lbramq");
    ui_->lbramq->setFont(small);
    // The size is passed explicitly because a string_view need not end in a null character.
    for (std::string_view item : memory::blocksizeitems) {
        ui_->lbramq->addItem(QString::fromLatin1(item.data(), static_cast<int>(item.size())));
    }
    fitlist(ui_->lbramq, 3);
    grid->addWidget(ui_->lbramq, 0, 0, 3, 1);

    ui_->rbp = named(new QRadioButton(QStringLiteral("+"), ui_->gbram), "rbp");
    // Both radio buttons share gbram as parent, so Qt's auto-exclusive behaviour keeps one of them
    // checked; only the minus button has a click handler.
    ui_->rbp->setChecked(true);
    grid->addWidget(ui_->rbp, 0, 1);
    ui_->rbm = named(new QRadioButton(QStringLiteral("-"), ui_->gbram), "rbm");
    connect(ui_->rbm, &QRadioButton::clicked, this, [this] { rbmClick(); });
    grid->addWidget(ui_->rbm, 1, 1);
    ui_->btninfo1 = named(new QPushButton(QStringLiteral("i"), ui_->gbram), "btninfo1");
    connect(ui_->btninfo1, &QPushButton::clicked, this, [this] { btninfo1Click(); });
    grid->addWidget(ui_->btninfo1, 2, 1);

    ui_->btnram = named(new QPushButton(ui_->gbram), "btnram");
    connect(ui_->btnram, &QPushButton::clicked, this, [this] { btnramClick(); });
    grid->addWidget(ui_->btnram, 3, 0);
    ui_->btnraz = named(new QPushButton(ui_->gbram), "btnraz");
    ui_->btnraz->setFont(small);
    connect(ui_->btnraz, &QPushButton::clicked, this, [this] { btnrazClick(); });
    grid->addWidget(ui_->btnraz, 3, 1);

    // Starts at "0" and is wide enough for a value such as 000.000 plus margin.
    ui_->edttotbusy = named(new QLineEdit(QStringLiteral("0"), ui_->gbram), "edttotbusy");
    ui_->edttotbusy->setMinimumWidth(
        ui_->edttotbusy->fontMetrics().horizontalAdvance(QStringLiteral("000.000")) + 12);
    grid->addWidget(ui_->edttotbusy, 4, 0);
    ui_->btninfo2 = named(new QPushButton(QStringLiteral("i"), ui_->gbram), "btninfo2");
    connect(ui_->btninfo2, &QPushButton::clicked, this, [this] { btninfo2Click(); });
    grid->addWidget(ui_->btninfo2, 4, 1);
    // Fixed size keeps the one-letter info buttons from stretching to the width of their grid
    // column.
    for (QPushButton* info : {ui_->btninfo1, ui_->btninfo2}) {
        info->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    ui_->ckbgraph = named(new QCheckBox(ui_->gbram), "ckbgraph");
    ui_->ckbgraph->setFont(small);
    connect(ui_->ckbgraph, &QCheckBox::toggled, this, [this] { ckbgraphChange(); });
    grid->addWidget(ui_->ckbgraph, 5, 0);
    ui_->btnshow = named(new QPushButton(ui_->gbram), "btnshow");
    ui_->btnshow->setFont(small);
    connect(ui_->btnshow, &QPushButton::clicked, this, [this] { btnshowClick(); });
    grid->addWidget(ui_->btnshow, 5, 1);

    ui_->lstinmemsize = named(new QListWidget(ui_->gbram), "lstinmemsize");
    ui_->lstinmemsize->setFont(small);
    for (std::string_view item : memory::thresholditems) {
        ui_->lstinmemsize->addItem(QString::fromLatin1(item.data(), static_cast<int>(item.size())));
    }
    // Two visible rows, spanning both grid columns.
    fitlist(ui_->lstinmemsize, 2);
    grid->addWidget(ui_->lstinmemsize, 6, 0, 1, 2);
    // A new selection by mouse or keyboard applies it; a click on the selected item
    // applies it again.
    connect(ui_->lstinmemsize, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 arrives when there is no current item, for instance when the list is cleared; it
        // is ignored.
        if (row >= 0) lstinmemsizeClick();
    });
    connect(ui_->lstinmemsize, &QListWidget::itemPressed, this,
            [this] { thresholdpressedrow_ = ui_->lstinmemsize->currentRow(); });
    connect(ui_->lstinmemsize, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Applies only when the clicked item is the one recorded at press time; the record is then
        // reset to -1, which matches no item.
        if (ui_->lstinmemsize->row(item) == thresholdpressedrow_) lstinmemsizeClick();
        thresholdpressedrow_ = -1;
    });
}

// Two grid rows: the help panel, the two start buttons and close on top; the overall bar under
// columns 0 and 1 and the per-file bar under columns 2 and 3.
void TForm1::buildcommandpanel() {
    ui_->pnlcmd = named(new QFrame(centralWidget()), "pnlcmd");
    ui_->pnlcmd->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* grid = new QGridLayout(ui_->pnlcmd);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(3);

    ui_->Panel1 = named(new QLabel(ui_->pnlcmd), "Panel1");
    ui_->Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    ui_->Panel1->setAlignment(Qt::AlignCenter);
    ui_->Panel1->setMargin(4);
    // Events of Panel1 are passed to this window's eventFilter first; its text is set in
    // retranslate from the help menu item message.
    ui_->Panel1->installEventFilter(this);
    grid->addWidget(ui_->Panel1, 0, 0);

    ui_->btnstart = named(new QPushButton(QStringLiteral("&ZIP"), ui_->pnlcmd), "btnstart");
    ui_->btnstart->setDefault(true);
    connect(ui_->btnstart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    grid->addWidget(ui_->btnstart, 0, 1);
    ui_->btnthstart = named(new QPushButton(QStringLiteral("z&ip"), ui_->pnlcmd), "btnthstart");
    connect(ui_->btnthstart, &QPushButton::clicked, this, [this] { btnthstartClick(); });
    grid->addWidget(ui_->btnthstart, 0, 2);
    ui_->btnexit = named(new QPushButton(ui_->pnlcmd), "btnexit");
    connect(ui_->btnexit, &QPushButton::clicked, this, [this] { btnexitClick(); });
    grid->addWidget(ui_->btnexit, 0, 3);

    // The overall bar shows its percentage and, on threads, the time left.
    ui_->pboverall = named(new QProgressBar(ui_->pnlcmd), "pboverall");
    ui_->pboverall->setRange(0, 100);
    ui_->pboverall->setValue(0);
    grid->addWidget(ui_->pboverall, 1, 0, 1, 2);
    ui_->pbfile = named(new QProgressBar(ui_->pnlcmd), "pbfile");
    ui_->pbfile->setRange(0, 100);
    ui_->pbfile->setValue(0);
    // The per-file bar shows no percentage text, unlike the overall bar.
    ui_->pbfile->setTextVisible(false);
    grid->addWidget(ui_->pbfile, 1, 2, 1, 2);
}

void TForm1::buildstatusbar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    // Four panels, stored by index in statuspanels.
    for (int panel = 0; panel < 4; ++panel) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("statuspanel%1").arg(panel));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        ui_->statuspanels[panel] = label;
        if (panel == 2) {
            // "SM=0" or "SM=1"; the other three share the rest evenly.
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SM=0")) +
                                   12);
            bar->addWidget(label);
        } else {
            // Ignored width lets long status text be cut instead of widening the window; with
            // stretch 1 each of the three shares the space left.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            bar->addWidget(label, 1);
        }
    }
}

void TForm1::builddeveloperpanel() {
    ui_->testpanel = named(new QFrame(centralWidget()), "testpanel");
    ui_->testpanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* column = new QVBoxLayout(ui_->testpanel);
    column->setContentsMargins(2, 2, 2, 2);
    // Builds a 25-pixel-wide button whose caption and object name are the same text and adds it to
    // the column; it is used only while this method runs.
    const auto button = [&](const char* text) {
        auto* b = named(new QPushButton(QString::fromLatin1(text), ui_->testpanel), text);
        b->setFixedWidth(25);
        column->addWidget(b);
        return b;
    };
    connect(button("f0"), &QPushButton::clicked, this, [this] { control_->finishsteps(); });
    // f3 and graph both open the graph window in reallocation mode; they differ only in the flag
    // passed as second argument.
    connect(button("f3"), &QPushButton::clicked, this,
            [this] { opengraphwindow(ui::reallocationgraphmode, false); });
    ui_->btngraph = button("graph");
    // A vertical caption fits the 25-pixel width; 90 pixels of height leaves room for its five
    // lines.
    ui_->btngraph->setText(verticalcaption(QStringLiteral("graph")));
    ui_->btngraph->setMinimumHeight(90);
    connect(ui_->btngraph, &QPushButton::clicked, this,
            [this] { opengraphwindow(ui::reallocationgraphmode, true); });
    connect(button("test"), &QPushButton::clicked, this, [this] { showtestwindow(); });
    connect(button("E"), &QPushButton::clicked, this, [this] {
        // Index 2 of a one-element vector: a range error on purpose.
        try {
            const std::vector<int> values(1);
            (void)values.at(2);
            showmessage("no error", control::MessageKind::plain);
        } catch (const std::out_of_range& error) {
            showmessage(error.what(), control::MessageKind::plain);
        }
    });
}

// The pop-up behind "Help", as it always was; the menu bar carries the same actions.
void TForm1::buildmenu() {
    // Every action is created without text; retranslate names them all, including the submenus
    // through their menu actions.
    ui_->PopupMenu1 = new QMenu(this);
    ui_->PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    ui_->mnuabout = addaction(ui_->PopupMenu1, "mnuabout");
    connect(ui_->mnuabout, &QAction::triggered, this, [this] { mnuaboutClick(); });
    ui_->mnuhelp = addaction(ui_->PopupMenu1, "mnuhelp");
    // F1 opens the help; the same action is also placed in the Help menu of the menu bar.
    ui_->mnuhelp->setShortcut(QKeySequence(Qt::Key_F1));
    connect(ui_->mnuhelp, &QAction::triggered, this, [this] { mnuhelpClick(); });
    ui_->mnulistarchive = addaction(ui_->PopupMenu1, "mnulistarchive");
    ui_->mnulistarchive->setEnabled(false);  // an archive listing needs an unzip selected
    connect(ui_->mnulistarchive, &QAction::triggered, this, [this] { mnulistarchiveClick(); });

    ui_->mnufolder = ui_->PopupMenu1->addMenu(QString());
    ui_->mnufolder->setObjectName(QStringLiteral("mnufolder"));
    ui_->mnufolder->menuAction()->setObjectName(QStringLiteral("mnufolder"));
    ui_->mnulistfolder = addaction(ui_->mnufolder, "mnulistfolder");
    connect(ui_->mnulistfolder, &QAction::triggered, this, [this] { mnulistfolderClick(); });
    ui_->mnuoptionfolder = addaction(ui_->mnufolder, "mnuoptionfolder");
    connect(ui_->mnuoptionfolder, &QAction::triggered, this, [this] { mnuoptionfolderClick(); });

    ui_->mnuoptions = ui_->PopupMenu1->addMenu(QString());
    ui_->mnuoptions->setObjectName(QStringLiteral("mnuoptions"));
    ui_->mnuoptions->menuAction()->setObjectName(QStringLiteral("mnuoptions"));
    ui_->mnuoptlistarchive = addaction(ui_->mnuoptions, "mnuoptlistarchive");
    ui_->mnuoptlistarchive->setCheckable(true);
    connect(ui_->mnuoptlistarchive, &QAction::triggered, this,
            [this] { mnuoptlistarchiveClick(); });
    ui_->mnuoptuserlog = addaction(ui_->mnuoptions, "mnuoptuserlog");
    ui_->mnuoptuserlog->setCheckable(true);
    ui_->mnuoptuserlog->setChecked(state_.switches.userlogenabled);
    connect(ui_->mnuoptuserlog, &QAction::triggered, this, [this] { mnuoptuserlogClick(); });
    ui_->mnusafemodus = addaction(ui_->mnuoptions, "mnusafemodus");
    ui_->mnusafemodus->setCheckable(true);
    connect(ui_->mnusafemodus, &QAction::triggered, this, [this] { mnusafemodusClick(); });
    ui_->mnunameencoding = addaction(ui_->mnuoptions, "mnunameencoding");
    connect(ui_->mnunameencoding, &QAction::triggered, this, [this] { mnunameencodingClick(); });

    // Stops a threaded operation without closing; Escape works with the menu shut.
    ui_->mnustop = addaction(ui_->PopupMenu1, "mnustop");
    ui_->mnustop->setShortcut(QKeySequence(Qt::Key_Escape));
    ui_->mnustop->setShortcutContext(Qt::WindowShortcut);
    connect(ui_->mnustop, &QAction::triggered, this, [this] { mnustopClick(); });

    // F10 calls openmenufromkeyboard, which decides which menu opens.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] { openmenufromkeyboard(); });
}

// File, Edit, View and Help over the pop-up's actions. Other actions join the File
// menu through filemenu().
void TForm1::buildmenubar() {
    // The same QAction objects appear in both the pop-up and the menu bar, so enabling, checking
    // or renaming one shows in both places.
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar1"));
    ui_->menufile = addmenu(bar, "menufile");
    ui_->mnuextract = addaction(ui_->menufile, "mnuextract");
    ui_->mnuextract->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ui_->mnuextract->setEnabled(false);
    connect(ui_->mnuextract, &QAction::triggered, this, [this] { mnuextractClick(); });
    // Kept in saveas_ rather than ui_; QKeySequence::SaveAs uses the platform's usual key for Save
    // As.
    saveas_ = addaction(ui_->menufile, "mnusaveas");
    saveas_->setShortcut(QKeySequence::SaveAs);
    connect(saveas_, &QAction::triggered, this, [this] { mnusaveasClick(); });
    ui_->menufile->addAction(ui_->mnulistarchive);
    ui_->menufile->addAction(ui_->mnulistfolder);
    ui_->menufile->addSeparator();
    // Further File menu actions come from addarchiveviewactions; retranslate renames them with
    // retranslatearchiveviewactions on the same menu.
    addarchiveviewactions(ui_->menufile, this, state_,
                          [this](const QString& archive) { showarchiveview(archive); });
    ui_->menufile->addSeparator();
    ui_->menufile->addAction(ui_->mnustop);
    ui_->menufile->addSeparator();
    ui_->mnuquit = addaction(ui_->menufile, "mnuquit");
    ui_->mnuquit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(ui_->mnuquit, &QAction::triggered, this, [this] { btnexitClick(); });

    ui_->menuedit = addmenu(bar, "menuedit");
    ui_->menuedit->addAction(ui_->mnuoptionfolder);
    ui_->menuedit->addSeparator();
    for (QAction* option :
         {ui_->mnuoptlistarchive, ui_->mnuoptuserlog, ui_->mnusafemodus, ui_->mnunameencoding}) {
        ui_->menuedit->addAction(option);
    }

    ui_->menuview = addmenu(bar, "menuview");
    ui_->menulanguage = ui_->menuview->addMenu(QString());
    ui_->menulanguage->setObjectName(QStringLiteral("menulanguage"));
    // A QActionGroup is exclusive by default, so checking one language unchecks the others.
    auto* languages = new QActionGroup(this);
    for (const LanguageName& language : kLanguageNames) {
        QAction* choice = addaction(ui_->menulanguage, language.action);
        choice->setText(QString::fromUtf8(language.name));
        choice->setData(QString::fromLatin1(language.tag));
        choice->setCheckable(true);
        languages->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, choice] {
            // Triggering has already moved the check to the clicked language; when chooselanguage
            // returns false, retranslate puts the check back on the language in the settings.
            if (!chooselanguage(choice->data().toString())) retranslate();  // mark the current
        });
    }

    ui_->menuhelp = addmenu(bar, "menuhelp");
    ui_->menuhelp->addAction(ui_->mnuhelp);
    ui_->menuhelp->addSeparator();
    ui_->menuhelp->addAction(ui_->mnuabout);
}

// Every caption from the message table, in the language of the moment; Qt's own
// dialogs follow it.
void TForm1::retranslate() {
    // The language is read once and used both for Qt's own translations and to mark the chosen
    // language in the menu.
    const std::string language = state_.settings.messagelanguage.get();
    applyqtlanguage(language);
    using support::Msg;
    ui_->lblinfo->setText(qs(control::message(state_, Msg::captioninfo)));
    ui_->lbltreeview1->setText(verticalcaption(qs(control::message(state_, Msg::captionsource))));
    // This label may not exist, so it is only captioned when present.
    if (ui_->lbltreeview2 != nullptr) {
        ui_->lbltreeview2->setText(
            verticalcaption(qs(control::message(state_, Msg::captiondestination))));
    }
    ui_->lblcurrentrep->setText(qs(control::message(state_, Msg::captioncurrentfolder)));
    const Msg timings[] = {Msg::captionbegin, Msg::captionend, Msg::captionduration,
                           Msg::captiondurationseconds, Msg::captionfiles};
    // Same order as the rows created in buildtimingresults.
    for (int row = 0; row < 5; ++row)
        ui_->timinglabels[row]->setText(qs(control::message(state_, timings[row])));
    ui_->gbram->setTitle(qs(control::message(state_, Msg::captionmemory)));
    ui_->btnram->setText(qs(control::message(state_, Msg::captiongo)));
    ui_->btnraz->setText(qs(control::message(state_, Msg::captionreset)));
    ui_->ckbgraph->setText(qs(control::message(state_, Msg::captiongraph)));
    ui_->btnshow->setText(qs(control::message(state_, Msg::captionshow)));
    ui_->lbramq->setToolTip(qs(control::message(state_, Msg::hintblocksize)));
    ui_->btnram->setToolTip(qs(control::message(state_, Msg::hintgo)));
    ui_->ckbgraph->setToolTip(qs(control::message(state_, Msg::hintgraph)));
    ui_->btnshow->setToolTip(qs(control::message(state_, Msg::hintshow)));
    ui_->lstinmemsize->setToolTip(qs(control::message(state_, Msg::hintthreshold)));

    ui_->ckbnetwork->setText(qs(control::message(state_, Msg::captionnetworksource)));
    ui_->ckbrecursiv->setText(qs(control::message(state_, Msg::captionrecursive)));
    ui_->ckbfullname->setText(qs(control::message(state_, Msg::captionfullpath)));
    // ckbflat is used without a check, so ckbflatcreation must have run before the first
    // retranslate.
    ui_->ckbflat->setText(qs(control::message(state_, Msg::captionflat)));
    ui_->ckbdestlocation->setText(qs(control::message(state_, Msg::captionnetworkdestination)));
    // zip and unzip stay as fixed words; only the two listing entries are translated; the four
    // texts fill rows 0 to 3.
    const QString operationitems[] = {QStringLiteral("zip"), QStringLiteral("unzip"),
                                      qs(control::message(state_, Msg::captionarchivelisting)),
                                      qs(control::message(state_, Msg::captionfolderlisting))};
    for (int row = 0; row < 4; ++row) ui_->lboperation->item(row)->setText(operationitems[row]);
    // Refitted after the texts change because its width follows the widest caption; one visible
    // row, and no scroll-bar room since its vertical bar is off.
    fitlist(ui_->lboperation, 1);
    addhints();

    ui_->Panel1->setText(plainmessage(Msg::menuhelpitem));
    ui_->btnexit->setText(qs(control::message(state_, Msg::close)));

    // A submenu's title is the text of its menu action, so submenus appear here through
    // menuAction().
    const std::pair<QAction*, Msg> actions[] = {
        {ui_->mnuabout, Msg::menuabout},
        {ui_->mnuhelp, Msg::menuhelpitem},
        {ui_->mnulistarchive, Msg::menulistarchive},
        {ui_->mnufolder->menuAction(), Msg::menufolder},
        {ui_->mnulistfolder, Msg::menulistfolder},
        {ui_->mnuoptionfolder, Msg::menufolderoptions},
        {ui_->mnuoptions->menuAction(), Msg::menuoptions},
        {ui_->mnuoptlistarchive, Msg::menufullarchivelisting},
        {ui_->mnuoptuserlog, Msg::menuuserlog},
        {ui_->mnusafemodus, Msg::menusafemode},
        {ui_->mnunameencoding, Msg::menunameencoding},
        {ui_->mnustop, Msg::menustop},
        {ui_->menufile->menuAction(), Msg::menufile},
        {ui_->mnuextract, Msg::menuextract},
        {saveas_, Msg::savearchiveas},
        {ui_->mnuquit, Msg::menuquit},
        {ui_->menuedit->menuAction(), Msg::menuedit},
        {ui_->menuview->menuAction(), Msg::menuview},
        {ui_->menulanguage->menuAction(), Msg::menulanguage},
        {ui_->menuhelp->menuAction(), Msg::menuhelp},
    };
    for (const auto& [action, number] : actions)
        action->setText(qs(control::message(state_, number)));
    // These two options may not exist yet, so each is captioned only when present.
    if (passwordoption_ != nullptr)
        passwordoption_->setText(qs(control::message(state_, Msg::captionpassword)));
    if (namedfolderoption_ != nullptr) {
        namedfolderoption_->setText(qs(control::message(state_, Msg::namedfoldershort)));
        namedfolderoption_->setToolTip(qs(control::message(state_, Msg::namedfolder)));
    }
    retranslatearchiveviewactions(ui_->menufile, language);
    // Checks the action whose data tag equals the language from the settings.
    for (QAction* choice : ui_->menulanguage->actions()) {
        choice->setChecked(choice->data().toString() == qs(language));
    }
    // A summary is reapplied only when one has been set, so that it appears in the new language.
    if (!summarytext_.isEmpty()) applysummary();
    // Called last so that names taken from button captions use the captions just set.
    setaccessiblenames();
}

// Every control carries a name that screen readers say, in the window's language:
// its caption where it has one, else what it shows. Called again when the language
// changes; a name taken from a caption is marked so that it follows the caption.
void TForm1::setaccessiblenames() {
    // Property that marks an accessible name as taken from the button caption; a name set without
    // it is left alone on later calls.
    static constexpr char kFromCaption[] = "morvalenNameFromCaption";
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        // A button gets its caption as its name when it has no name yet or its name came from its
        // caption, so captions that change with the language are followed.
        if (button->accessibleName().isEmpty() || button->property(kFromCaption).toBool()) {
            // The ampersand of a mnemonic is dropped and whitespace collapsed: "&ZIP" gives "ZIP",
            // "z&ip" gives "zip".
            button->setAccessibleName(button->text().remove(QLatin1Char('&')).simplified());
            button->setProperty(kFromCaption, true);
        }
    }
    // Twenty widgets named from consecutive messages starting at accessiblefirst, in this order;
    // the message table must keep the same order.
    QWidget* const named[] = {
        ui_->ShellTreeView1, ui_->ShellListView1, ui_->edtcurrentrep,  ui_->edtstarttime,
        ui_->edtendtime,     ui_->edtduration,    ui_->edtdurationsec, ui_->edtnbfiles,
        ui_->lbramq,         ui_->btninfo1,       ui_->btninfo2,       ui_->edttotbusy,
        ui_->lstinmemsize,   ui_->lboperation,    ui_->edtarchivename, ui_->edtmadeselections,
        ui_->Panel1,         ui_->pboverall,      ui_->pbfile,         ui_->lblwarning,
    };
    auto name = [this](int index) {
        const auto number =
            static_cast<support::Msg>(static_cast<int>(support::Msg::accessiblefirst) + index);
        return qs(control::message(state_, number));
    };
    int index = 0;
    for (QWidget* widget : named) {
        // Clearing the mark keeps the caption loop above from overwriting these names on the next
        // call, even for buttons such as the info buttons.
        widget->setProperty(kFromCaption, false);
        widget->setAccessibleName(name(index++));
    }
    // The menu bar's overflow button, found by the object name Qt gives it; it exists only when Qt
    // has created it.
    if (auto* more = menuBar()->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"))) {
        more->setProperty(kFromCaption, false);
        more->setAccessibleName(name(index));
    }
    // Index 20 is used up whether or not the overflow button was found, so the three names below
    // always come from indexes 21 to 23.
    ++index;
    for (QWidget* widget : {static_cast<QWidget*>(ui_->btnraz), static_cast<QWidget*>(ui_->rbp),
                            static_cast<QWidget*>(ui_->rbm)}) {
        // btnraz, rbp and rbm already got caption names in the first loop; these fixed names
        // replace them and the cleared mark keeps them on later calls.
        widget->setProperty(kFromCaption, false);
        widget->setAccessibleName(name(index++));
    }
}

// Tab follows the layout: trees, file list, memory group, options, starts,
// destination.
void TForm1::settaborder() {
    // Read-only output fields use click focus and are left out of this chain.
    QWidget* const chain[] = {
        ui_->ShellTreeView1,
        ui_->ShellListView1,
        ui_->lbramq,
        ui_->rbp,
        ui_->rbm,
        ui_->btninfo1,
        ui_->btnram,
        ui_->btnraz,
        ui_->btninfo2,
        ui_->ckbgraph,
        ui_->btnshow,
        ui_->lstinmemsize,
        ui_->ckbnetwork,
        ui_->ckbrecursiv,
        ui_->ckbfullname,
        ui_->ckbflat,
        passwordoption_,
        ui_->lboperation,
        ui_->btnstart,
        ui_->btnthstart,
        ui_->btnexit,
        ui_->ckbdestlocation,
        namedfolderoption_,
    };
    // Each call links one widget to the next: 23 entries give 22 calls, from the tree down to
    // namedfolderoption_.
    for (size_t i = 1; i < std::size(chain); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Called from retranslate, so these tooltips follow the language; it needs ckbflat to exist.
void TForm1::addhints() {
    ui_->ckbfullname->setToolTip(qs(control::message(state_, support::Msg::fullpathhint)));
    ui_->ckbnetwork->setToolTip(qs(control::message(state_, support::Msg::networkhint)));
    ui_->ckbdestlocation->setToolTip(qs(control::message(state_, support::Msg::destinationhint)));
    ui_->ckbflat->setToolTip(qs(control::message(state_, support::Msg::flathint)));
}

// Beside "full path", whose place it takes for an unzip.
void TForm1::ckbflatcreation() {
    // Needs buildcontrols to have stored optionsrow; the box is created hidden and shown through
    // ckbflatoption.
    ui_->ckbflat = named(new QCheckBox(centralWidget()), "ckbflat");
    // Placed right after ckbfullname: with network, recursive and full name at positions 0 to 2
    // and nothing inserted before, it goes to position 3, ahead of lboperation.
    ui_->optionsrow->insertWidget(ui_->optionsrow->indexOf(ui_->ckbfullname) + 1, ui_->ckbflat);
    ui_->ckbflat->hide();
    // toggled runs ckbflatchange for changes made from code as well as by the user.
    connect(ui_->ckbflat, &QCheckBox::toggled, this, [this] { ckbflatchange(); });
}

void TForm1::ckbflatoption(bool showflat) {
    // When true, flat and the named-folder option are shown and full path is hidden; false does
    // the reverse. Both ckbflat and namedfolderoption_ must exist before this is called.
    ui_->ckbflat->setVisible(showflat);
    namedfolderoption_->setVisible(showflat);
    ui_->ckbfullname->setVisible(!showflat);
}

}  // namespace morvalen::ui
