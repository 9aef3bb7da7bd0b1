#include "ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "listings/archive_listing.h"
#include "listings/folder_listing.h"
#include "listings/list_options.h"
#include "memory/memory_load.h"
#include "operations/main_control.h"
#include "operations/program_session.h"
#include "operations/threaded_start.h"
#include "platform/files.h"
#include "support/messages.h"
#include "ui/ch_list_box.h"
#include "ui/main_window_widgets.h"
#include "ui/windows/about_window.h"
#include "ui/windows/heap_graph_window.h"
#include "ui/windows/help_window.h"
#include "ui/windows/listing_options_window.h"
#include "ui/windows/test_window.h"
#include "ui/windows/window_placement.h"

namespace morvalen::ui {
namespace {

constexpr int kClientWidth = 676;
constexpr int kClientHeight = 503;
constexpr int kStatusPanelWidth = 50;
constexpr int kMinSummaryFont = 8;  // below it a long path is elided instead

const char* const kInfoText =
    "This program makes archives in zip format : the zip file is named \"source "
    "directory_timestamp_morvalen.zip\"\n"
    "and is located either in the source location or in the program' s directory unless the "
    "user chooses another place.";

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A colour given as 0x00BBGGRR.
QColor bgrcolour(uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Text on a fixed light colour stays dark whatever the desktop theme says.
void setcolour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    palette.setColor(role == QPalette::Base ? QPalette::Text : QPalette::WindowText, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

template <class W>
W* place(W* widget, const char* name, int left, int top, int width = -1, int height = -1) {
    widget->setObjectName(QString::fromLatin1(name));
    if (width < 0) {
        widget->adjustSize();
        width = widget->width();
        height = widget->height();
    }
    widget->setGeometry(left, top, width, height);
    return widget;
}

// The summary fitted into a width: the middle of the source and destination paths
// gives way, the captions between them stay whole.
QString elidedsummary(const QString& text, const QFontMetrics& metrics, int room) {
    if (metrics.horizontalAdvance(text) <= room) return text;
    const QString sourcemark = QStringLiteral(" -----source : ");
    const QString destinationmark = QStringLiteral(" -----destin. : ");
    const qsizetype s = text.indexOf(sourcemark);
    const qsizetype d = text.indexOf(destinationmark);
    if (s < 0 || d < s) return metrics.elidedText(text, Qt::ElideMiddle, room);
    const QString head = text.left(s + sourcemark.size());
    const QString source = text.mid(head.size(), d - head.size());
    const QString destination = text.mid(d + destinationmark.size());
    const int left = room - metrics.horizontalAdvance(head + destinationmark);
    // Each path gets half; what the shorter one leaves goes to the other.
    const int half = std::max(left / 2, 0);
    const int sourcewidth = metrics.horizontalAdvance(source);
    const int destinationwidth = metrics.horizontalAdvance(destination);
    const int sourceroom = destinationwidth < half ? left - destinationwidth : half;
    const int destinationroom = sourcewidth < half ? left - sourcewidth : left - half;
    return head + metrics.elidedText(source, Qt::ElideMiddle, std::max(sourceroom, 0)) +
           destinationmark +
           metrics.elidedText(destination, Qt::ElideMiddle, std::max(destinationroom, 0));
}

QAction* addaction(QMenu* menu, const char* name, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

}  // namespace

QString verticalcaption(const QString& text) {
    QStringList letters;
    for (const QChar letter : text) letters << QString(letter);
    return letters.join(QLatin1Char('\n'));
}

TForm1::TForm1(control::ProgramState& state, std::unique_ptr<DialogProvider> dialogs,
               QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      ui_(std::make_unique<Widgets>()),
      dialogs_(dialogs ? std::move(dialogs) : makeqtdialogs()) {
    FormCreate();
    setAcceptDrops(true);
    centrewhenshown(this);
    // Alt pressed and released alone opens the menu, wherever the focus is.
    qApp->installEventFilter(this);
}

TForm1::~TForm1() {
    qApp->removeEventFilter(this);
    if (!closed_) {
        threaded_->waitforend(-1);
        FormClose();
    }
    lboperation->blockSignals(true);  // its items go after the status bar
    threaded_.reset();
    control_.reset();
    state_.attachview(nullptr);
    // QWidget's destructor deletes the controls after the members are gone, and they
    // signal while they go: the window stops listening first.
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

QMenu* TForm1::popupmenu() const {
    return PopupMenu1;
}

QString TForm1::message(support::Msg number) const {
    return qs(support::message(state_.messagelanguage.get(), number));
}

// ---- start-up

void TForm1::FormCreate() {
    state_.attachview(this);
    buildcontrols();

    operations::openprogramsession(state_);
    listings::TListOptionsModel(state_).btnokClick();  // the options' defaults
    // No device-change messages and no Wine on this platform: the folder models
    // watch the disk themselves.

    lbltreeview1 = place(new QLabel(centralWidget()), "lbltreeview1", 10, 30, 20, 150);
    lbltreeview1->setText(QStringLiteral("source"));
    setcolour(lbltreeview1, QPalette::Window, QColor(255, 213, 170));

    setWindowTitle(QString::fromLatin1(caption));
    mnuoptlistarchive->setChecked(false);

    addhints();
    ckbflatcreation();
    setaccessiblenames();

    control_ = std::make_unique<operations::TMainControl>(state_);
    threaded_ = std::make_unique<operations::TThreadedOperation>(state_, *control_);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TForm1::FormShow() {
    workingdirectory_ = qs(platform::currentdirectory());
    ShellListView1->show();
    for (int panel : {0, 1, 3}) statuspanels_[panel]->setFixedWidth(width() / 3);
    lblinfo->setText(QString::fromUtf8(kInfoText));
    lblinfo->adjustSize();
    control_->ckbrecursivChange(ckbrecursiv->isChecked());
    showsummary(operations::summaryidletext, std::nullopt);

    memoryload_ = std::make_unique<memory::MemoryLoad>(state_, [this](const std::string& text) {
        showmessage(text, control::MessageKind::plain);
    });

    lbramq->setCurrentRow(0);
    lboperation->selectitem(0);

    const QString documents = qs(platform::documentsfolder());
    pointfoldertree(QDir(documents).exists() ? documents : workingdirectory_);
    attachfoldertreehandlers();
    btnshow->setEnabled(false);

    if (state_.switches.releaseconfiguration) testpanel->hide();
    lbltreeview1->setText(verticalcaption(lbltreeview1->text()));
    btngraph->setText(verticalcaption(btngraph->text()));

    operations::readyprogramsession(state_, *control_);
}

// ---- controls

void TForm1::buildcontrols() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    resize(kClientWidth, kClientHeight);
    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    buildstatusbar();
    lblinfo = place(new QLabel(client), "lblinfo", 5, 2);
    QFont small = lblinfo->font();
    small.setPointSize(8);
    lblinfo->setFont(small);

    buildfolderviews();

    lblcurrentrep =
        place(new QLabel(QStringLiteral("current directory"), client), "lblcurrentrep", 9, 200);
    edtcurrentrep = place(new QLineEdit(client), "edtcurrentrep", 120, 200, 420, 23);
    edtcurrentrep->setReadOnly(true);

    buildtimingresults();
    buildmemorygroup();

    // Ends where the check-box row begins, so that it never covers it.
    lblwarning = place(new QLabel(client), "lblwarning", 10, 375, 300, 15);
    ckbnetwork = place(new QCheckBox(QStringLiteral("network SRC"), client), "ckbnetwork", 10, 391);
    connect(ckbnetwork, &QCheckBox::clicked, this, [this] { ckbnetworkClick(); });
    ckbrecursiv =
        place(new QCheckBox(QStringLiteral("recursive"), client), "ckbrecursiv", 140, 390);
    connect(ckbrecursiv, &QCheckBox::toggled, this, [this] { ckbrecursivChange(); });
    ckbfullname =
        place(new QCheckBox(QStringLiteral("full path"), client), "ckbfullname", 220, 390);
    connect(ckbfullname, &QCheckBox::toggled, this, [this] { ckbfullnameChange(); });

    lboperation =
        place(new TChListBox([this] { showstatus(control::StatusPart::activity, ""); }, client),
              "lboperation", 310, 390, 70, 20);
    lboperation->addItems({QStringLiteral("zip"), QStringLiteral("unzip"),
                           QStringLiteral("archv list."), QStringLiteral("foldr list.")});
    lboperation->setFont(small);
    lboperation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lboperation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One item at a time in the box's 20 pixels. The viewport has not been laid out
    // yet: its height is the box's less the frame, or the text sinks below it.
    const int itemheight = lboperation->height() - 2 * lboperation->frameWidth();
    for (int row = 0; row < lboperation->count(); ++row) {
        lboperation->item(row)->setSizeHint(QSize(0, itemheight));
    }
    lboperation->setCurrentRow(0);

    ckbdestlocation =
        place(new QCheckBox(QStringLiteral("network DST"), client), "ckbdestlocation", 9, 425);
    connect(ckbdestlocation, &QCheckBox::clicked, this, [this] { ckbdestlocationClick(); });
    edtarchivename = place(new QLineEdit(client), "edtarchivename", 140, 425, 524, 23);
    edtarchivename->setReadOnly(true);
    edtmadeselections = place(new QLineEdit(client), "edtmadeselections", 10, 450, 653, 23);
    edtmadeselections->setReadOnly(true);
    summarywidth_ = edtmadeselections->width();
    // Fields that only show results: selectable with the mouse, out of the Tab chain.
    for (QLineEdit* output : {edtcurrentrep, edtstarttime, edtendtime, edtduration, edtdurationsec,
                              edtnbfiles, edttotbusy, edtarchivename, edtmadeselections}) {
        output->setReadOnly(true);
        output->setFocusPolicy(Qt::ClickFocus);
    }

    buildcommandpanel();
    builddeveloperpanel();
    buildmenu();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
}

void TForm1::buildtimingresults() {
    gpbvalen = place(new QGroupBox(centralWidget()), "gpbvalen", 390, 220, 160, 150);
    struct Row {
        const char* label;
        const char* labelname;
        const char* editname;
        QLineEdit** edit;
    };
    const Row rows[] = {
        {"begin", "lblbegin", "edtstarttime", &edtstarttime},
        {"end", "lblend", "edtendtime", &edtendtime},
        {"duration", "lblduration", "edtduration", &edtduration},
        {"duration sec.", "lbldurationsec", "edtdurationsec", &edtdurationsec},
        {"nb files", "lblnbfiles", "edtnbfiles", &edtnbfiles},
    };
    QFont small = gpbvalen->font();
    small.setPointSize(8);
    int top = 16;
    for (const Row& row : rows) {
        QLabel* label =
            place(new QLabel(QString::fromLatin1(row.label), gpbvalen), row.labelname, 6, top + 4);
        label->setFont(small);
        label->adjustSize();
        *row.edit = place(new QLineEdit(gpbvalen), row.editname, 82, top, 72, 23);
        top += 26;
    }
}

void TForm1::buildmemorygroup() {
    gbram =
        place(new QGroupBox(QStringLiteral("Gb RAM"), centralWidget()), "gbram", 550, 195, 85, 170);
    QFont small = gbram->font();
    small.setPointSize(7);

    lbramq = place(new QListWidget(gbram), "lbramq", 4, 18, 48, 50);
    lbramq->setFont(small);
    lbramq->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (std::string_view item : memory::blocksizeitems) {
        lbramq->addItem(QString::fromLatin1(item.data(), static_cast<int>(item.size())));
    }
    lbramq->setToolTip(QStringLiteral("click to apply the selection"));

    rbp = place(new QRadioButton(QStringLiteral("+"), gbram), "rbp", 54, 16, 29, 18);
    rbp->setChecked(true);
    rbm = place(new QRadioButton(QStringLiteral("-"), gbram), "rbm", 54, 34, 29, 18);
    connect(rbm, &QRadioButton::clicked, this, [this] { rbmClick(); });
    btninfo1 = place(new QPushButton(QStringLiteral("i"), gbram), "btninfo1", 56, 52, 18, 16);
    connect(btninfo1, &QPushButton::clicked, this, [this] { btninfo1Click(); });

    btnram = place(new QPushButton(QStringLiteral("go"), gbram), "btnram", 4, 72, 38, 20);
    btnram->setToolTip(QStringLiteral("apply the increase or decrease of used memory"));
    connect(btnram, &QPushButton::clicked, this, [this] { btnramClick(); });
    btnraz = place(new QPushButton(QStringLiteral("reset"), gbram), "btnraz", 44, 72, 38, 20);
    btnraz->setFont(small);
    connect(btnraz, &QPushButton::clicked, this, [this] { btnrazClick(); });

    edttotbusy = place(new QLineEdit(QStringLiteral("0"), gbram), "edttotbusy", 4, 96, 54, 20);
    btninfo2 = place(new QPushButton(QStringLiteral("i"), gbram), "btninfo2", 62, 98, 18, 16);
    connect(btninfo2, &QPushButton::clicked, this, [this] { btninfo2Click(); });

    ckbgraph = place(new QCheckBox(QStringLiteral("graph"), gbram), "ckbgraph", 4, 120, 48, 18);
    ckbgraph->setFont(small);
    ckbgraph->setToolTip(QStringLiteral("check for enabling a graph"));
    connect(ckbgraph, &QCheckBox::toggled, this, [this] { ckbgraphChange(); });
    btnshow = place(new QPushButton(QStringLiteral("show"), gbram), "btnshow", 50, 120, 32, 18);
    btnshow->setFont(small);
    btnshow->setToolTip(QStringLiteral("show a graphic"));
    connect(btnshow, &QPushButton::clicked, this, [this] { btnshowClick(); });

    lstinmemsize = place(new QListWidget(gbram), "lstinmemsize", 4, 140, 78, 26);
    lstinmemsize->setFont(small);
    lstinmemsize->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (std::string_view item : memory::thresholditems) {
        lstinmemsize->addItem(QString::fromLatin1(item.data(), static_cast<int>(item.size())));
    }
    lstinmemsize->setToolTip(
        QStringLiteral("threshold for using hard drive instead of memory for zip operation"));
    // A new selection by mouse or keyboard applies it; a click on the selected item
    // applies it again.
    connect(lstinmemsize, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) lstinmemsizeClick();
    });
    connect(lstinmemsize, &QListWidget::itemPressed, this,
            [this] { thresholdpressedrow_ = lstinmemsize->currentRow(); });
    connect(lstinmemsize, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (lstinmemsize->row(item) == thresholdpressedrow_) lstinmemsizeClick();
        thresholdpressedrow_ = -1;
    });
}

void TForm1::buildcommandpanel() {
    pnlcmd = place(new QFrame(centralWidget()), "pnlcmd", 380, 370, 280, 50);
    pnlcmd->setFrameStyle(QFrame::Panel | QFrame::Raised);

    Panel1 = place(new QLabel(QStringLiteral("Help"), pnlcmd), "Panel1", 15, 5, 50, 30);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->installEventFilter(this);

    btnstart = place(new QPushButton(QStringLiteral("&ZIP"), pnlcmd), "btnstart", 75, 5, 55, 30);
    btnstart->setDefault(true);
    connect(btnstart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    btnthstart =
        place(new QPushButton(QStringLiteral("z&ip"), pnlcmd), "btnthstart", 140, 5, 55, 30);
    connect(btnthstart, &QPushButton::clicked, this, [this] { btnthstartClick(); });
    btnexit = place(new QPushButton(QStringLiteral("close"), pnlcmd), "btnexit", 205, 5, 63, 30);
    connect(btnexit, &QPushButton::clicked, this, [this] { btnexitClick(); });

    pboverall = place(new QProgressBar(pnlcmd), "pboverall", 7, 38, 135, 9);
    pboverall->setRange(0, 100);
    pboverall->setValue(0);
    pboverall->setTextVisible(false);
    pbfile = place(new QProgressBar(pnlcmd), "pbfile", 150, 38, 118, 9);
    pbfile->setRange(0, 100);
    pbfile->setValue(0);
    pbfile->setTextVisible(false);
}

void TForm1::buildstatusbar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    for (int panel = 0; panel < 4; ++panel) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("statuspanel%1").arg(panel));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setFixedWidth(kStatusPanelWidth);
        bar->addWidget(label);
        statuspanels_[panel] = label;
    }
}

void TForm1::builddeveloperpanel() {
    testpanel = place(new QFrame(centralWidget()), "testpanel", 640, 16, 29, 300);
    testpanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    int top = 2;
    const auto button = [&](const char* text, int height) {
        auto* b =
            place(new QPushButton(QString::fromLatin1(text), testpanel), text, 2, top, 25, height);
        top += height + 4;
        return b;
    };
    connect(button("f0", 24), &QPushButton::clicked, this, [this] { control_->finishsteps(); });
    connect(button("f3", 24), &QPushButton::clicked, this,
            [this] { opengraphwindow(ui::reallocationgraphmode, false); });
    btngraph = button("graph", 90);
    connect(btngraph, &QPushButton::clicked, this,
            [this] { opengraphwindow(ui::reallocationgraphmode, true); });
    connect(button("test", 24), &QPushButton::clicked, this, [this] { showtestwindow(); });
    connect(button("E", 24), &QPushButton::clicked, this, [this] {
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

void TForm1::buildmenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    connect(addaction(PopupMenu1, "mnuabout", QStringLiteral("About")), &QAction::triggered, this,
            [this] { mnuaboutClick(); });
    connect(addaction(PopupMenu1, "mnuhelp", QStringLiteral("Help")), &QAction::triggered, this,
            [this] { mnuhelpClick(); });
    mnulistarchive = addaction(PopupMenu1, "mnulistarchive", QStringLiteral("Lister  archive"));
    mnulistarchive->setEnabled(false);  // an archive listing needs an unzip selected
    connect(mnulistarchive, &QAction::triggered, this, [this] { mnulistarchiveClick(); });

    QMenu* folder = PopupMenu1->addMenu(QStringLiteral("Dossier"));
    folder->setObjectName(QStringLiteral("mnufolder"));
    folder->menuAction()->setObjectName(QStringLiteral("mnufolder"));
    connect(addaction(folder, "mnulistfolder", QStringLiteral("Lister")), &QAction::triggered, this,
            [this] { mnulistfolderClick(); });
    connect(addaction(folder, "mnuoptionfolder", QStringLiteral("Options liste dossier")),
            &QAction::triggered, this, [this] { mnuoptionfolderClick(); });

    QMenu* options = PopupMenu1->addMenu(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("mnuoptions"));
    options->menuAction()->setObjectName(QStringLiteral("mnuoptions"));
    mnuoptlistarchive =
        addaction(options, "mnuoptlistarchive", QStringLiteral("Options liste archive"));
    mnuoptlistarchive->setCheckable(true);
    connect(mnuoptlistarchive, &QAction::triggered, this, [this] { mnuoptlistarchiveClick(); });
    mnuoptuserlog = addaction(options, "mnuoptuserlog", QStringLiteral("user log"));
    mnuoptuserlog->setCheckable(true);
    mnuoptuserlog->setChecked(state_.switches.userlogenabled);
    connect(mnuoptuserlog, &QAction::triggered, this, [this] { mnuoptuserlogClick(); });
    mnusafemodus = addaction(options, "mnusafemodus", QStringLiteral("safe mode"));
    mnusafemodus->setCheckable(true);
    connect(mnusafemodus, &QAction::triggered, this, [this] { mnusafemodusClick(); });

    // Stops a threaded operation without closing; Escape works with the menu shut.
    mnustop = addaction(PopupMenu1, "mnustop", QStringLiteral("stop"));
    mnustop->setShortcut(QKeySequence(Qt::Key_Escape));
    mnustop->setShortcutContext(Qt::WindowShortcut);
    addAction(mnustop);
    connect(mnustop, &QAction::triggered, this, [this] { mnustopClick(); });

    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] { openmenufromkeyboard(); });
}

void TForm1::openmenufromkeyboard() {
    PopupMenu1->popup(Panel1->mapToGlobal(QPoint(0, Panel1->height())));
    PopupMenu1->setActiveAction(PopupMenu1->actions().value(0));
}

void TForm1::mnustopClick() {
    threaded_->requeststop();
}

// Every control carries a name that screen readers say: its caption where it has
// one, else what it shows.
void TForm1::setaccessiblenames() {
    const std::pair<QWidget*, const char*> named[] = {
        {ShellTreeView1, "source folder tree"},
        {ShellListView1, "files of the selected folder"},
        {edtcurrentrep, "current directory"},
        {edtstarttime, "begin"},
        {edtendtime, "end"},
        {edtduration, "duration"},
        {edtdurationsec, "duration sec."},
        {edtnbfiles, "nb files"},
        {lbramq, "block size in Gb"},
        {btninfo1, "about the memory reservation"},
        {btninfo2, "about the threshold"},
        {edttotbusy, "Gb held"},
        {lstinmemsize, "threshold for using hard drive instead of memory"},
        {lboperation, "operation"},
        {edtarchivename, "archive"},
        {edtmadeselections, "selections"},
        {Panel1, "menu"},
        {pboverall, "overall progress"},
        {pbfile, "file progress"},
        {lblwarning, "warning"},
    };
    for (const auto& [widget, name] : named) widget->setAccessibleName(QString::fromLatin1(name));
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (button->accessibleName().isEmpty()) {
            button->setAccessibleName(button->text().remove(QLatin1Char('&')).simplified());
        }
    }
    btnraz->setAccessibleName(QStringLiteral("reset the memory"));
    rbp->setAccessibleName(QStringLiteral("add a block"));
    rbm->setAccessibleName(QStringLiteral("release the last block"));
}

void TForm1::addhints() {
    ckbfullname->setToolTip(message(support::Msg::fullpathhint));
    ckbnetwork->setToolTip(message(support::Msg::networkhint));
    ckbdestlocation->setToolTip(message(support::Msg::destinationhint));
}

void TForm1::ckbflatcreation() {
    ckbflat =
        place(new QCheckBox(QStringLiteral("flat"), centralWidget()), "ckbflat", 220, 390, 64, 19);
    ckbflat->hide();
    ckbflat->setToolTip(message(support::Msg::flathint));
    connect(ckbflat, &QCheckBox::toggled, this, [this] { ckbflatchange(); });
}

void TForm1::ckbflatoption(bool showflat) {
    ckbflat->setVisible(showflat);
    ckbfullname->setVisible(!showflat);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::MouseButtonRelease) {
        Panel1Click();
        return true;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (widget != nullptr && widget->window() == this && !key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress) {
                altalone_ = key->key() == Qt::Key_Alt;
            } else if (key->key() == Qt::Key_Alt && altalone_) {
                altalone_ = false;
                openmenufromkeyboard();
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        altalone_ = false;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- opening a folder or an archive

bool TForm1::openable(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return true;
    return info.isFile() && info.fileName().endsWith(QLatin1String(".zip"), Qt::CaseSensitive);
}

void TForm1::selectsourcefolder(const QString& folder) {
    const QModelIndex index = foldermodel_->index(folder);
    ShellTreeView1->scrollTo(index, QAbstractItemView::PositionAtCenter);
    if (ShellTreeView1->currentIndex() == index) {
        // Already shown there: the change handler would not run.
        ShellTreeView1Change(folder);
    } else {
        ShellTreeView1->setCurrentIndex(index);
    }
}

bool TForm1::openpath(const QString& path) {
    if (state_.mainstate != control::MainState::idle || !openable(path)) return false;
    const QFileInfo info(path);
    if (info.isDir()) {
        selectsourcefolder(QDir::cleanPath(info.absoluteFilePath()));
        return true;
    }
    // The archive's folder in the tree, then the archive as a pick in the list.
    const QString folder = QDir::cleanPath(info.absolutePath());
    selectsourcefolder(folder);
    selections().pickfile(folder.toStdString(), info.fileName().toStdString());
    return true;
}

namespace {
QString droppedpath(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}
}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QString path = droppedpath(event->mimeData());
    if (state_.mainstate == control::MainState::idle && !path.isEmpty() && openable(path)) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    if (openpath(droppedpath(event->mimeData()))) event->acceptProposedAction();
}

// ---- shutdown

void TForm1::closeonsignal() {
    signalled_ = true;
    threaded_->requeststop();
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (!signalled_ && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    // The threads of a stopped operation still use the logs and the trackers: they
    // end first, their calls to this thread running meanwhile.
    threaded_->waitforend(-1);
    FormClose();
    event->accept();
}

bool TForm1::FormCloseQuery() {
    return threaded_->FormCloseQuery();
}

void TForm1::FormClose() {
    closed_ = true;
    Timer1->stop();
    if (state_.operationtrack.current() == control::opunzip) removedestinationtree();
    memoryload_.reset();  // frees every block and closes the memory log
    delete graphwindow_.data();
    operations::closeprogramsession(state_);
}

// ---- OperationView

void TForm1::settext(QLineEdit* edit, const std::string& text) {
    ongui([edit, text = qs(text)] { edit->setText(text); });
}

void TForm1::showstatus(control::StatusPart part, const std::string& text) {
    const int index = static_cast<int>(part);
    if (index < 0 || index > 3) return;
    ongui([this, index, text = qs(text)] { statuspanels_[index]->setText(text); });
}

void TForm1::showtiming(const control::TimingTexts& texts) {
    const std::pair<QLineEdit*, const std::optional<std::string>*> fields[] = {
        {edtstarttime, &texts.begin},   {edtendtime, &texts.end},
        {edtduration, &texts.duration}, {edtdurationsec, &texts.durationseconds},
        {edtnbfiles, &texts.files},
    };
    for (const auto& [edit, text] : fields) {
        if (*text) settext(edit, **text);
    }
}

// Positions beyond a bar's range are held at its ends.
void TForm1::showprogress(const control::Progress& progress) {
    ongui([this, progress] {
        if (progress.overall) {
            pboverall->setValue(
                std::clamp(*progress.overall, pboverall->minimum(), pboverall->maximum()));
        }
        if (progress.filecount) pbfile->setMaximum(std::max(*progress.filecount, 0));
        if (progress.file) {
            pbfile->setValue(std::clamp(*progress.file, pbfile->minimum(), pbfile->maximum()));
        }
        if (progress.nextfile) pbfile->setValue(std::min(pbfile->value() + 1, pbfile->maximum()));
        if (progress.folder) edtcurrentrep->setText(qs(*progress.folder));
    });
}

void TForm1::showmessage(const std::string& text, control::MessageKind kind) {
    ongui([this, kind, text = qs(text)] {
        if (signalled_) {
            std::fprintf(stderr, "morvalen: %s\n", text.toLocal8Bit().constData());
            return;
        }
        dialogs_->message(this, kind, text);
    });
}

bool TForm1::ask(control::Question question, const std::string& caption, const std::string& text) {
    return onguiwait(
        [this, caption = qs(caption), text = qs(text), buttons = control::buttonsof(question)] {
            return !signalled_ && dialogs_->confirm(this, caption, text, buttons);
        });
}

control::ClosingAnswer TForm1::confirmclosing(const std::string& caption, const std::string& text) {
    return onguiwait([this, caption = qs(caption), text = qs(text)] {
        return dialogs_->confirmclosing(this, caption, text);
    });
}

void TForm1::showclosingmessage(const std::string& text) {
    ongui([this, text = qs(text)] { dialogs_->closingmessage(this, text); });
}

void TForm1::operationended() {
    ongui([this] { dialogs_->dismissclosing(); });
}

void TForm1::showarchive(const std::string& text) {
    settext(edtarchivename, text);
}

void TForm1::showsummary(const std::string& text, std::optional<control::SummaryStyle> style) {
    if (!style) {
        ongui([this, text = qs(text)] {
            edtmadeselections->setText(text);
            edtmadeselections->setCursorPosition(0);
        });
        return;
    }
    ongui([this, text = qs(text), colour = style->colour, fontsize = style->fontsize] {
        setcolour(edtmadeselections, QPalette::Base, bgrcolour(colour));
        // The size the rule gives, made smaller while the text does not fit, down to
        // a readable minimum; below it the middle of the paths gives way instead,
        // the whole text staying in the tooltip.
        QFont font = edtmadeselections->font();
        const int room = edtmadeselections->contentsRect().width() - 8;
        int size = std::max(fontsize, kMinSummaryFont);
        font.setPointSize(size);
        while (size > kMinSummaryFont && QFontMetrics(font).horizontalAdvance(text) > room) {
            font.setPointSize(--size);
        }
        edtmadeselections->setFont(font);
        const QString shown = elidedsummary(text, QFontMetrics(font), room);
        edtmadeselections->setText(shown);
        edtmadeselections->setToolTip(shown == text ? QString() : text);
        edtmadeselections->setCursorPosition(0);
    });
}

void TForm1::setwarning(const std::string& text) {
    ongui([this, text = qs(text)] {
        lblwarning->setText(text);
        setcolour(lblwarning, QPalette::Window,
                  text.isEmpty() ? palette().color(QPalette::Window) : QColor(255, 128, 128));
    });
}

void TForm1::allowstarts(bool mainprocess, bool threads) {
    ongui([this, mainprocess, threads] {
        btnstart->setEnabled(mainprocess);
        btnthstart->setEnabled(threads);
    });
}

// "&ZIP" and "&zip" would share Alt+Z: the threaded button takes its second letter.
void TForm1::setstartcaptions(const std::string& mainprocess, const std::string& threads) {
    ongui([this, mainprocess = qs(mainprocess), threads = qs(threads)] {
        btnstart->setText(mainprocess);
        QString caption = threads;
        if (caption.startsWith(QLatin1Char('&')) && caption.size() > 2 &&
            mainprocess.startsWith(QLatin1Char('&')) &&
            caption.at(1).toLower() == mainprocess.at(1).toLower()) {
            caption = caption.mid(1, 1) + QLatin1Char('&') + caption.mid(2);
        }
        btnthstart->setText(caption);
    });
}

void TForm1::allowthreadstart(bool allowed) {
    ongui([this, allowed] { btnthstart->setEnabled(allowed); });
}

void TForm1::allowexit(bool allowed) {
    ongui([this, allowed] { btnexit->setEnabled(allowed); });
}

void TForm1::allowfolderchoice(bool allowed) {
    ongui([this, allowed] { proenabletreev(allowed); });
}

void TForm1::showoptions(control::OptionsLayout layout) {
    const bool unzip = layout == control::OptionsLayout::unzip;
    if (unzip) {
        setstartcaptions("&UNZIP", "&unzip");
    } else {
        setstartcaptions("&ZIP", "&zip");
    }
    ongui([this, unzip] {
        mnulistarchive->setEnabled(unzip);
        ckbrecursiv->setEnabled(!unzip);
        ckbflatoption(unzip);
    });
}

void TForm1::showoperation(control::OperationItem item) {
    ongui([this, item] { lboperation->selectitem(static_cast<int>(item)); });
}

void TForm1::showdestinationtree(bool shown) {
    if (shown) {
        createdestinationtree();
    } else {
        removedestinationtree();
    }
}

void TForm1::processmessages() {
    if (QThread::currentThread() == thread()) QCoreApplication::processEvents();
}

// An error raised by the call comes back to the thread that asked for it.
void TForm1::runonmainthread(const std::function<void()>& call) {
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        this,
        [&call, &error] {
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

void TForm1::processmainthreadcalls() {
    if (QThread::currentThread() == thread()) QCoreApplication::processEvents();
}

QString TForm1::statuspaneltext(int index) const {
    return index >= 0 && index < 4 ? statuspanels_[index]->text() : QString();
}

// ---- handlers

void TForm1::btnStartClick() {
    control_->btnStartClick();
}

void TForm1::btnthstartClick() {
    threaded_->btnthstartClick();
}

void TForm1::Timer1Timer() {
    threaded_->Timer1Timer();
}

void TForm1::btnexitClick() {
    close();
}

void TForm1::Panel1Click() {
    PopupMenu1->popup(QCursor::pos());
}

void TForm1::ckbrecursivChange() {
    control_->ckbrecursivChange(ckbrecursiv->isChecked());
}

void TForm1::ckbfullnameChange() {
    control_->ckbfullnameChange(ckbfullname->isChecked());
}

void TForm1::ckbflatchange() {
    control_->ckbflatchange(ckbflat->isChecked());
}

void TForm1::mnuaboutClick() {
    showaboutwindow(state_.messagelanguage.get(), this);
}

void TForm1::mnuhelpClick() {
    showhelpwindow(this);
}

// A listing whose archive cannot be read ends with the reader's message.
void TForm1::mnulistarchiveClick() {
    try {
        listings::mnulistarchiveClick(state_);
    } catch (const std::exception& error) {
        showmessage(error.what(), control::MessageKind::error);
    }
}

void TForm1::mnulistfolderClick() {
    try {
        listings::mnulistfolderClick(state_);
    } catch (const std::exception& error) {
        showmessage(error.what(), control::MessageKind::error);
    }
}

void TForm1::mnuoptionfolderClick() {
    showlistingoptionswindow(state_, this);
}

void TForm1::mnuoptlistarchiveClick() {
    mnuoptlistarchive->setChecked(listings::mnuoptionslistarchiveClick(state_));
}

void TForm1::mnuoptuserlogClick() {
    mnuoptuserlog->setChecked(control_->mnuoptuserlogClick());
}

void TForm1::mnusafemodusClick() {
    mnusafemodus->setChecked(control_->mnusafemodusClick());
}

// ---- the "Gb RAM" group

void TForm1::btnramClick() {
    if (graphoption_ && graphwindow_ == nullptr) {
        graphwindow_ = new TForm3(heapstatusgraphmode, this);
        btnshow->setEnabled(true);
    } else {
        ckbgraph->setEnabled(false);
    }
    const QListWidgetItem* item = lbramq->currentItem();
    const memory::GoOutcome outcome =
        memoryload_->go(item ? item->text().toStdString() : std::string(), rbp->isChecked());
    edttotbusy->setText(qs(outcome.totaltext));
    btnraz->setEnabled(outcome.resetenabled);
    if (graphoption_ && graphwindow_ != nullptr) {
        try {
            graphwindow_->addheappoint(outcome.gocounter, outcome.heap);
        } catch (...) {
            // A point that cannot be drawn leaves the graph as it was.
        }
    }
}

void TForm1::btnrazClick() {
    memoryload_->reset();
    edttotbusy->setText(QStringLiteral("0"));
    btnraz->setEnabled(false);
    ckbgraph->setEnabled(true);
}

void TForm1::rbmClick() {
    memoryload_->minusclicked();
}

void TForm1::btninfo1Click() {
    memoryload_->info1();
}

void TForm1::btninfo2Click() {
    const QListWidgetItem* item = lstinmemsize->currentItem();
    if (item == nullptr) {
        memoryload_->info2(std::nullopt);
        return;
    }
    const std::string text = item->text().toStdString();
    memoryload_->info2(text);
}

void TForm1::lstinmemsizeClick() {
    if (const QListWidgetItem* item = lstinmemsize->currentItem()) {
        memoryload_->thresholdclicked(item->text().toStdString());
    }
}

void TForm1::ckbgraphChange() {
    if (!ckbgraph->isChecked()) return;
    graphoption_ = true;
    ckbgraph->setEnabled(false);
}

void TForm1::btnshowClick() {
    if (graphwindow_ == nullptr) return;
    graphwindow_->show();
    graphwindow_->raise();
}

// The developer panel's graphs run the reallocation experiment; the new window
// then stands for the heap graph of later "go" and "show" clicks.
void TForm1::opengraphwindow(int32_t graphmode, bool modal) {
    graphwindow_ = new TForm3(graphmode, this);
    btnshow->setEnabled(true);
    if (modal) {
        graphwindow_->exec();
    } else {
        graphwindow_->show();
    }
}

void TForm1::showtestwindow() {
    TestWindowLinks links;
    links.clickmainstart = [this] { btnStartClick(); };
    links.hasdestinationtree = [this] { return hasdestinationtree(); };
    opentestwindow(state_, std::move(links), this);
}

}  // namespace morvalen::ui
