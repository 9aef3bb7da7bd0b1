#include "ui/main_window.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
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
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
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

#include "control/program_state.h"
#include "listings/archive_listing.h"
#include "listings/folder_listing.h"
#include "listings/list_options.h"
#include "memory/memory_load.h"
#include "operations/main_control.h"
#include "operations/program_session.h"
#include "operations/threaded_start.h"
#include "platform/files.h"
#include "support/messages.h"
#include "ui/archive_view_window.h"
#include "ui/ch_list_box.h"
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

// Text on a fixed light colour stays dark whatever the desktop theme says: a dark
// palette, or for a label a style sheet that makes text light (its own sheet wins).
void setcolour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    palette.setColor(role == QPalette::Base ? QPalette::Text : QPalette::WindowText, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    if (qobject_cast<QLabel*>(widget) != nullptr) {
        widget->setStyleSheet(
            QStringLiteral("color: black; background-color: %1;").arg(colour.name()));
    }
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
    ui_->lboperation->blockSignals(true);  // its items go after the status bar
    threaded_.reset();
    control_.reset();
    state_.attachview(nullptr);
    // QWidget's destructor deletes the controls after the members are gone, and they
    // signal while they go: the window stops listening first.
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

QMenu* TForm1::popupmenu() const {
    return ui_->PopupMenu1;
}

QString TForm1::message(support::Msg number) const {
    return qs(support::message(state_.settings.messagelanguage.get(), number));
}

// ---- start-up

void TForm1::FormCreate() {
    state_.attachview(this);
    buildcontrols();

    operations::openprogramsession(state_);
    listings::TListOptionsModel(state_).btnokClick();  // the options' defaults
    // No device-change messages and no Wine on this platform: the folder models
    // watch the disk themselves.

    ui_->lbltreeview1 = place(new QLabel(centralWidget()), "lbltreeview1", 10, 30, 20, 150);
    ui_->lbltreeview1->setText(QStringLiteral("source"));
    setcolour(ui_->lbltreeview1, QPalette::Window, QColor(255, 213, 170));

    setWindowTitle(QString::fromLatin1(caption));
    ui_->mnuoptlistarchive->setChecked(false);

    addhints();
    ckbflatcreation();
    passwordoption_ =
        makepasswordoption(centralWidget(), [this](bool on) { control_->ckbencryptchange(on); });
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
    ui_->ShellListView1->show();
    for (int panel : {0, 1, 3}) ui_->statuspanels[panel]->setFixedWidth(width() / 3);
    ui_->lblinfo->setText(QString::fromUtf8(kInfoText));
    ui_->lblinfo->adjustSize();
    control_->ckbrecursivChange(ui_->ckbrecursiv->isChecked());
    showsummary(operations::summaryidletext, std::nullopt);

    memoryload_ = std::make_unique<memory::MemoryLoad>(state_, [this](const std::string& text) {
        showmessage(text, control::MessageKind::plain);
    });

    ui_->lbramq->setCurrentRow(0);
    ui_->lboperation->selectitem(0);

    const QString documents = qs(platform::documentsfolder());
    pointfoldertree(QDir(documents).exists() ? documents : workingdirectory_);
    attachfoldertreehandlers();
    ui_->btnshow->setEnabled(false);

    if (state_.switches.releaseconfiguration) ui_->testpanel->hide();
    ui_->lbltreeview1->setText(verticalcaption(ui_->lbltreeview1->text()));
    ui_->btngraph->setText(verticalcaption(ui_->btngraph->text()));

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
    ui_->lblinfo = place(new QLabel(client), "lblinfo", 5, 2);
    QFont small = ui_->lblinfo->font();
    small.setPointSize(8);
    ui_->lblinfo->setFont(small);

    buildfolderviews();

    ui_->lblcurrentrep =
        place(new QLabel(QStringLiteral("current directory"), client), "lblcurrentrep", 9, 200);
    ui_->edtcurrentrep = place(new QLineEdit(client), "edtcurrentrep", 120, 200, 420, 23);
    ui_->edtcurrentrep->setReadOnly(true);

    buildtimingresults();
    buildmemorygroup();

    // Ends where the check-box row begins, so that it never covers it.
    ui_->lblwarning = place(new QLabel(client), "lblwarning", 10, 375, 300, 15);
    ui_->ckbnetwork =
        place(new QCheckBox(QStringLiteral("network SRC"), client), "ckbnetwork", 10, 391);
    connect(ui_->ckbnetwork, &QCheckBox::clicked, this, [this] { ckbnetworkClick(); });
    ui_->ckbrecursiv =
        place(new QCheckBox(QStringLiteral("recursive"), client), "ckbrecursiv", 140, 390);
    connect(ui_->ckbrecursiv, &QCheckBox::toggled, this, [this] { ckbrecursivChange(); });
    ui_->ckbfullname =
        place(new QCheckBox(QStringLiteral("full path"), client), "ckbfullname", 220, 390);
    connect(ui_->ckbfullname, &QCheckBox::toggled, this, [this] { ckbfullnameChange(); });

    ui_->lboperation =
        place(new TChListBox([this] { showstatus(control::StatusPart::activity, ""); }, client),
              "lboperation", 310, 390, 70, 20);
    ui_->lboperation->addItems({QStringLiteral("zip"), QStringLiteral("unzip"),
                                QStringLiteral("archv list."), QStringLiteral("foldr list.")});
    ui_->lboperation->setFont(small);
    ui_->lboperation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_->lboperation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One item at a time in the box's 20 pixels. The viewport has not been laid out
    // yet: its height is the box's less the frame, or the text sinks below it.
    const int itemheight = ui_->lboperation->height() - 2 * ui_->lboperation->frameWidth();
    for (int row = 0; row < ui_->lboperation->count(); ++row) {
        ui_->lboperation->item(row)->setSizeHint(QSize(0, itemheight));
    }
    ui_->lboperation->setCurrentRow(0);

    ui_->ckbdestlocation =
        place(new QCheckBox(QStringLiteral("network DST"), client), "ckbdestlocation", 9, 425);
    connect(ui_->ckbdestlocation, &QCheckBox::clicked, this, [this] { ckbdestlocationClick(); });
    ui_->edtarchivename = place(new QLineEdit(client), "edtarchivename", 140, 425, 524, 23);
    ui_->edtarchivename->setReadOnly(true);
    ui_->edtmadeselections = place(new QLineEdit(client), "edtmadeselections", 10, 450, 653, 23);
    ui_->edtmadeselections->setReadOnly(true);
    summarywidth_ = ui_->edtmadeselections->width();
    // Fields that only show results: selectable with the mouse, out of the Tab chain.
    for (QLineEdit* output : {ui_->edtcurrentrep, ui_->edtstarttime, ui_->edtendtime,
                              ui_->edtduration, ui_->edtdurationsec, ui_->edtnbfiles,
                              ui_->edttotbusy, ui_->edtarchivename, ui_->edtmadeselections}) {
        output->setReadOnly(true);
        output->setFocusPolicy(Qt::ClickFocus);
    }

    buildcommandpanel();
    builddeveloperpanel();
    buildmenu();

    ui_->Timer1 = new QTimer(this);
    ui_->Timer1->setObjectName(QStringLiteral("Timer1"));
    ui_->Timer1->setInterval(1000);
    connect(ui_->Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    ui_->Timer1->start();
}

void TForm1::buildtimingresults() {
    ui_->gpbvalen = place(new QGroupBox(centralWidget()), "gpbvalen", 390, 220, 160, 150);
    struct Row {
        const char* label;
        const char* labelname;
        const char* editname;
        QLineEdit** edit;
    };
    const Row rows[] = {
        {"begin", "lblbegin", "edtstarttime", &ui_->edtstarttime},
        {"end", "lblend", "edtendtime", &ui_->edtendtime},
        {"duration", "lblduration", "edtduration", &ui_->edtduration},
        {"duration sec.", "lbldurationsec", "edtdurationsec", &ui_->edtdurationsec},
        {"nb files", "lblnbfiles", "edtnbfiles", &ui_->edtnbfiles},
    };
    QFont small = ui_->gpbvalen->font();
    small.setPointSize(8);
    int top = 16;
    for (const Row& row : rows) {
        QLabel* label = place(new QLabel(QString::fromLatin1(row.label), ui_->gpbvalen),
                              row.labelname, 6, top + 4);
        label->setFont(small);
        label->adjustSize();
        *row.edit = place(new QLineEdit(ui_->gpbvalen), row.editname, 82, top, 72, 23);
        top += 26;
    }
}

void TForm1::buildmemorygroup() {
    ui_->gbram =
        place(new QGroupBox(QStringLiteral("Gb RAM"), centralWidget()), "gbram", 550, 195, 85, 170);
    QFont small = ui_->gbram->font();
    small.setPointSize(7);

    ui_->lbramq = place(new QListWidget(ui_->gbram), "lbramq", 4, 18, 48, 50);
    ui_->lbramq->setFont(small);
    ui_->lbramq->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (std::string_view item : memory::blocksizeitems) {
        ui_->lbramq->addItem(QString::fromLatin1(item.data(), static_cast<int>(item.size())));
    }
    ui_->lbramq->setToolTip(QStringLiteral("click to apply the selection"));

    ui_->rbp = place(new QRadioButton(QStringLiteral("+"), ui_->gbram), "rbp", 54, 16, 29, 18);
    ui_->rbp->setChecked(true);
    ui_->rbm = place(new QRadioButton(QStringLiteral("-"), ui_->gbram), "rbm", 54, 34, 29, 18);
    connect(ui_->rbm, &QRadioButton::clicked, this, [this] { rbmClick(); });
    ui_->btninfo1 =
        place(new QPushButton(QStringLiteral("i"), ui_->gbram), "btninfo1", 56, 52, 18, 16);
    connect(ui_->btninfo1, &QPushButton::clicked, this, [this] { btninfo1Click(); });

    ui_->btnram = place(new QPushButton(QStringLiteral("go"), ui_->gbram), "btnram", 4, 72, 38, 20);
    ui_->btnram->setToolTip(QStringLiteral("apply the increase or decrease of used memory"));
    connect(ui_->btnram, &QPushButton::clicked, this, [this] { btnramClick(); });
    ui_->btnraz =
        place(new QPushButton(QStringLiteral("reset"), ui_->gbram), "btnraz", 44, 72, 38, 20);
    ui_->btnraz->setFont(small);
    connect(ui_->btnraz, &QPushButton::clicked, this, [this] { btnrazClick(); });

    ui_->edttotbusy =
        place(new QLineEdit(QStringLiteral("0"), ui_->gbram), "edttotbusy", 4, 96, 54, 20);
    ui_->btninfo2 =
        place(new QPushButton(QStringLiteral("i"), ui_->gbram), "btninfo2", 62, 98, 18, 16);
    connect(ui_->btninfo2, &QPushButton::clicked, this, [this] { btninfo2Click(); });

    ui_->ckbgraph =
        place(new QCheckBox(QStringLiteral("graph"), ui_->gbram), "ckbgraph", 4, 120, 48, 18);
    ui_->ckbgraph->setFont(small);
    ui_->ckbgraph->setToolTip(QStringLiteral("check for enabling a graph"));
    connect(ui_->ckbgraph, &QCheckBox::toggled, this, [this] { ckbgraphChange(); });
    ui_->btnshow =
        place(new QPushButton(QStringLiteral("show"), ui_->gbram), "btnshow", 50, 120, 32, 18);
    ui_->btnshow->setFont(small);
    ui_->btnshow->setToolTip(QStringLiteral("show a graphic"));
    connect(ui_->btnshow, &QPushButton::clicked, this, [this] { btnshowClick(); });

    ui_->lstinmemsize = place(new QListWidget(ui_->gbram), "lstinmemsize", 4, 140, 78, 26);
    ui_->lstinmemsize->setFont(small);
    ui_->lstinmemsize->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (std::string_view item : memory::thresholditems) {
        ui_->lstinmemsize->addItem(QString::fromLatin1(item.data(), static_cast<int>(item.size())));
    }
    ui_->lstinmemsize->setToolTip(
        QStringLiteral("threshold for using hard drive instead of memory for zip operation"));
    // A new selection by mouse or keyboard applies it; a click on the selected item
    // applies it again.
    connect(ui_->lstinmemsize, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) lstinmemsizeClick();
    });
    connect(ui_->lstinmemsize, &QListWidget::itemPressed, this,
            [this] { thresholdpressedrow_ = ui_->lstinmemsize->currentRow(); });
    connect(ui_->lstinmemsize, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (ui_->lstinmemsize->row(item) == thresholdpressedrow_) lstinmemsizeClick();
        thresholdpressedrow_ = -1;
    });
}

void TForm1::buildcommandpanel() {
    ui_->pnlcmd = place(new QFrame(centralWidget()), "pnlcmd", 380, 370, 280, 50);
    ui_->pnlcmd->setFrameStyle(QFrame::Panel | QFrame::Raised);

    ui_->Panel1 = place(new QLabel(QStringLiteral("Help"), ui_->pnlcmd), "Panel1", 15, 5, 50, 30);
    ui_->Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    ui_->Panel1->setAlignment(Qt::AlignCenter);
    ui_->Panel1->installEventFilter(this);

    ui_->btnstart =
        place(new QPushButton(QStringLiteral("&ZIP"), ui_->pnlcmd), "btnstart", 75, 5, 55, 30);
    ui_->btnstart->setDefault(true);
    connect(ui_->btnstart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    ui_->btnthstart =
        place(new QPushButton(QStringLiteral("z&ip"), ui_->pnlcmd), "btnthstart", 140, 5, 55, 30);
    connect(ui_->btnthstart, &QPushButton::clicked, this, [this] { btnthstartClick(); });
    ui_->btnexit =
        place(new QPushButton(QStringLiteral("close"), ui_->pnlcmd), "btnexit", 205, 5, 63, 30);
    connect(ui_->btnexit, &QPushButton::clicked, this, [this] { btnexitClick(); });

    ui_->pboverall = place(new QProgressBar(ui_->pnlcmd), "pboverall", 7, 38, 135, 9);
    ui_->pboverall->setRange(0, 100);
    ui_->pboverall->setValue(0);
    ui_->pboverall->setTextVisible(false);
    ui_->pbfile = place(new QProgressBar(ui_->pnlcmd), "pbfile", 150, 38, 118, 9);
    ui_->pbfile->setRange(0, 100);
    ui_->pbfile->setValue(0);
    ui_->pbfile->setTextVisible(false);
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
        ui_->statuspanels[panel] = label;
    }
}

void TForm1::builddeveloperpanel() {
    ui_->testpanel = place(new QFrame(centralWidget()), "testpanel", 640, 16, 29, 300);
    ui_->testpanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    int top = 2;
    const auto button = [&](const char* text, int height) {
        auto* b = place(new QPushButton(QString::fromLatin1(text), ui_->testpanel), text, 2, top,
                        25, height);
        top += height + 4;
        return b;
    };
    connect(button("f0", 24), &QPushButton::clicked, this, [this] { control_->finishsteps(); });
    connect(button("f3", 24), &QPushButton::clicked, this,
            [this] { opengraphwindow(ui::reallocationgraphmode, false); });
    ui_->btngraph = button("graph", 90);
    connect(ui_->btngraph, &QPushButton::clicked, this,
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
    ui_->PopupMenu1 = new QMenu(this);
    ui_->PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    connect(addaction(ui_->PopupMenu1, "mnuabout", QStringLiteral("About")), &QAction::triggered,
            this, [this] { mnuaboutClick(); });
    connect(addaction(ui_->PopupMenu1, "mnuhelp", QStringLiteral("Help")), &QAction::triggered,
            this, [this] { mnuhelpClick(); });
    ui_->mnulistarchive =
        addaction(ui_->PopupMenu1, "mnulistarchive", QStringLiteral("Lister  archive"));
    ui_->mnulistarchive->setEnabled(false);  // an archive listing needs an unzip selected
    connect(ui_->mnulistarchive, &QAction::triggered, this, [this] { mnulistarchiveClick(); });

    QMenu* folder = ui_->PopupMenu1->addMenu(QStringLiteral("Dossier"));
    folder->setObjectName(QStringLiteral("mnufolder"));
    folder->menuAction()->setObjectName(QStringLiteral("mnufolder"));
    connect(addaction(folder, "mnulistfolder", QStringLiteral("Lister")), &QAction::triggered, this,
            [this] { mnulistfolderClick(); });
    connect(addaction(folder, "mnuoptionfolder", QStringLiteral("Options liste dossier")),
            &QAction::triggered, this, [this] { mnuoptionfolderClick(); });

    QMenu* options = ui_->PopupMenu1->addMenu(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("mnuoptions"));
    options->menuAction()->setObjectName(QStringLiteral("mnuoptions"));
    ui_->mnuoptlistarchive =
        addaction(options, "mnuoptlistarchive", QStringLiteral("Options liste archive"));
    ui_->mnuoptlistarchive->setCheckable(true);
    connect(ui_->mnuoptlistarchive, &QAction::triggered, this,
            [this] { mnuoptlistarchiveClick(); });
    ui_->mnuoptuserlog = addaction(options, "mnuoptuserlog", QStringLiteral("user log"));
    ui_->mnuoptuserlog->setCheckable(true);
    ui_->mnuoptuserlog->setChecked(state_.switches.userlogenabled);
    connect(ui_->mnuoptuserlog, &QAction::triggered, this, [this] { mnuoptuserlogClick(); });
    ui_->mnusafemodus = addaction(options, "mnusafemodus", QStringLiteral("safe mode"));
    ui_->mnusafemodus->setCheckable(true);
    connect(ui_->mnusafemodus, &QAction::triggered, this, [this] { mnusafemodusClick(); });
    connect(addaction(options, "mnunameencoding", QStringLiteral("name encoding")),
            &QAction::triggered, this, [this] { mnunameencodingClick(); });

    addarchiveviewactions(ui_->PopupMenu1, this, state_);

    // Stops a threaded operation without closing; Escape works with the menu shut.
    ui_->mnustop = addaction(ui_->PopupMenu1, "mnustop", QStringLiteral("stop"));
    ui_->mnustop->setShortcut(QKeySequence(Qt::Key_Escape));
    ui_->mnustop->setShortcutContext(Qt::WindowShortcut);
    addAction(ui_->mnustop);
    connect(ui_->mnustop, &QAction::triggered, this, [this] { mnustopClick(); });

    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] { openmenufromkeyboard(); });
}

void TForm1::openmenufromkeyboard() {
    ui_->PopupMenu1->popup(ui_->Panel1->mapToGlobal(QPoint(0, ui_->Panel1->height())));
    ui_->PopupMenu1->setActiveAction(ui_->PopupMenu1->actions().value(0));
}

void TForm1::mnustopClick() {
    threaded_->requeststop();
}

// Every control carries a name that screen readers say: its caption where it has
// one, else what it shows.
void TForm1::setaccessiblenames() {
    const std::pair<QWidget*, const char*> named[] = {
        {ui_->ShellTreeView1, "source folder tree"},
        {ui_->ShellListView1, "files of the selected folder"},
        {ui_->edtcurrentrep, "current directory"},
        {ui_->edtstarttime, "begin"},
        {ui_->edtendtime, "end"},
        {ui_->edtduration, "duration"},
        {ui_->edtdurationsec, "duration sec."},
        {ui_->edtnbfiles, "nb files"},
        {ui_->lbramq, "block size in Gb"},
        {ui_->btninfo1, "about the memory reservation"},
        {ui_->btninfo2, "about the threshold"},
        {ui_->edttotbusy, "Gb held"},
        {ui_->lstinmemsize, "threshold for using hard drive instead of memory"},
        {ui_->lboperation, "operation"},
        {ui_->edtarchivename, "archive"},
        {ui_->edtmadeselections, "selections"},
        {ui_->Panel1, "menu"},
        {ui_->pboverall, "overall progress"},
        {ui_->pbfile, "file progress"},
        {ui_->lblwarning, "warning"},
    };
    for (const auto& [widget, name] : named) widget->setAccessibleName(QString::fromLatin1(name));
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (button->accessibleName().isEmpty()) {
            button->setAccessibleName(button->text().remove(QLatin1Char('&')).simplified());
        }
    }
    ui_->btnraz->setAccessibleName(QStringLiteral("reset the memory"));
    ui_->rbp->setAccessibleName(QStringLiteral("add a block"));
    ui_->rbm->setAccessibleName(QStringLiteral("release the last block"));
}

void TForm1::addhints() {
    ui_->ckbfullname->setToolTip(message(support::Msg::fullpathhint));
    ui_->ckbnetwork->setToolTip(message(support::Msg::networkhint));
    ui_->ckbdestlocation->setToolTip(message(support::Msg::destinationhint));
}

void TForm1::ckbflatcreation() {
    ui_->ckbflat =
        place(new QCheckBox(QStringLiteral("flat"), centralWidget()), "ckbflat", 220, 390, 64, 19);
    ui_->ckbflat->hide();
    ui_->ckbflat->setToolTip(message(support::Msg::flathint));
    connect(ui_->ckbflat, &QCheckBox::toggled, this, [this] { ckbflatchange(); });
}

void TForm1::ckbflatoption(bool showflat) {
    ui_->ckbflat->setVisible(showflat);
    ui_->ckbfullname->setVisible(!showflat);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->Panel1 && event->type() == QEvent::MouseButtonRelease) {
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
    return info.isFile() && info.fileName().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

void TForm1::selectsourcefolder(const QString& folder) {
    const QModelIndex index = ui_->foldermodel->index(folder);
    ui_->ShellTreeView1->scrollTo(index, QAbstractItemView::PositionAtCenter);
    if (ui_->ShellTreeView1->currentIndex() == index) {
        // Already shown there: the change handler would not run.
        ShellTreeView1Change(folder);
    } else {
        ui_->ShellTreeView1->setCurrentIndex(index);
    }
}

bool TForm1::openpath(const QString& path) {
    if (state_.run.mainstate != control::MainState::idle || !openable(path)) return false;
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

void TForm1::openargument(const QString& path) {
    if (openpath(path)) return;
    const bool exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    const QString text = message(exists ? support::Msg::notanarchive : support::Msg::pathmissing);
    showmessage((text + QLatin1Char('\n') + path).toStdString(), control::MessageKind::error);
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
    if (state_.run.mainstate == control::MainState::idle && !path.isEmpty() && openable(path)) {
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
    ui_->Timer1->stop();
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
    ongui([this, index, text = qs(text)] { ui_->statuspanels[index]->setText(text); });
}

void TForm1::showtiming(const control::TimingTexts& texts) {
    const std::pair<QLineEdit*, const std::optional<std::string>*> fields[] = {
        {ui_->edtstarttime, &texts.begin},   {ui_->edtendtime, &texts.end},
        {ui_->edtduration, &texts.duration}, {ui_->edtdurationsec, &texts.durationseconds},
        {ui_->edtnbfiles, &texts.files},
    };
    for (const auto& [edit, text] : fields) {
        if (*text) settext(edit, **text);
    }
}

// Positions beyond a bar's range are held at its ends.
void TForm1::showprogress(const control::Progress& progress) {
    ongui([this, progress] {
        if (progress.overall) {
            ui_->pboverall->setValue(std::clamp(*progress.overall, ui_->pboverall->minimum(),
                                                ui_->pboverall->maximum()));
        }
        if (progress.filecount) ui_->pbfile->setMaximum(std::max(*progress.filecount, 0));
        if (progress.file) {
            ui_->pbfile->setValue(
                std::clamp(*progress.file, ui_->pbfile->minimum(), ui_->pbfile->maximum()));
        }
        if (progress.nextfile)
            ui_->pbfile->setValue(std::min(ui_->pbfile->value() + 1, ui_->pbfile->maximum()));
        if (progress.folder) ui_->edtcurrentrep->setText(qs(*progress.folder));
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

engine::Password TForm1::askpassword(const std::string& entry, bool wrong) {
    return onguiwait([this, entry = qs(entry), wrong] {
        return signalled_ ? engine::Password() : askentrypassword(this, entry, wrong);
    });
}

engine::Password TForm1::asknewpassword() {
    return onguiwait(
        [this] { return signalled_ ? engine::Password() : asknewarchivepassword(this); });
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
    settext(ui_->edtarchivename, text);
}

void TForm1::showsummary(const std::string& text, std::optional<control::SummaryStyle> style) {
    if (!style) {
        ongui([this, text = qs(text)] {
            ui_->edtmadeselections->setText(text);
            ui_->edtmadeselections->setCursorPosition(0);
        });
        return;
    }
    ongui([this, text = qs(text), colour = style->colour, fontsize = style->fontsize] {
        setcolour(ui_->edtmadeselections, QPalette::Base, bgrcolour(colour));
        // The size the rule gives, made smaller while the text does not fit, down to
        // a readable minimum; below it the middle of the paths gives way instead,
        // the whole text staying in the tooltip.
        QFont font = ui_->edtmadeselections->font();
        const int room = ui_->edtmadeselections->contentsRect().width() - 8;
        int size = std::max(fontsize, kMinSummaryFont);
        font.setPointSize(size);
        while (size > kMinSummaryFont && QFontMetrics(font).horizontalAdvance(text) > room) {
            font.setPointSize(--size);
        }
        ui_->edtmadeselections->setFont(font);
        const QString shown = elidedsummary(text, QFontMetrics(font), room);
        ui_->edtmadeselections->setText(shown);
        ui_->edtmadeselections->setToolTip(shown == text ? QString() : text);
        ui_->edtmadeselections->setCursorPosition(0);
    });
}

void TForm1::setwarning(const std::string& text) {
    ongui([this, text = qs(text)] {
        ui_->lblwarning->setText(text);
        setcolour(ui_->lblwarning, QPalette::Window,
                  text.isEmpty() ? palette().color(QPalette::Window) : QColor(255, 128, 128));
    });
}

void TForm1::allowstarts(bool mainprocess, bool threads) {
    ongui([this, mainprocess, threads] {
        ui_->btnstart->setEnabled(mainprocess);
        ui_->btnthstart->setEnabled(threads);
    });
}

// "&ZIP" and "&zip" would share Alt+Z: the threaded button takes its second letter.
void TForm1::setstartcaptions(const std::string& mainprocess, const std::string& threads) {
    ongui([this, mainprocess = qs(mainprocess), threads = qs(threads)] {
        ui_->btnstart->setText(mainprocess);
        QString caption = threads;
        if (caption.startsWith(QLatin1Char('&')) && caption.size() > 2 &&
            mainprocess.startsWith(QLatin1Char('&')) &&
            caption.at(1).toLower() == mainprocess.at(1).toLower()) {
            caption = caption.mid(1, 1) + QLatin1Char('&') + caption.mid(2);
        }
        ui_->btnthstart->setText(caption);
    });
}

void TForm1::allowthreadstart(bool allowed) {
    ongui([this, allowed] { ui_->btnthstart->setEnabled(allowed); });
}

void TForm1::allowexit(bool allowed) {
    ongui([this, allowed] { ui_->btnexit->setEnabled(allowed); });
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
        ui_->mnulistarchive->setEnabled(unzip);
        ui_->ckbrecursiv->setEnabled(!unzip);
        passwordoption_->setEnabled(!unzip);
        ckbflatoption(unzip);
    });
}

void TForm1::showoperation(control::OperationItem item) {
    ongui([this, item] { ui_->lboperation->selectitem(static_cast<int>(item)); });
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

// The event loop's own wait: a call posted by another thread, a wake or the timer
// ends it, so the window does not look again every millisecond.
void TForm1::waitformainthreadcall(int milliseconds) {
    if (milliseconds == 0) return;
    if (QThread::currentThread() != thread()) {
        control::OperationView::waitformainthreadcall(milliseconds);
        return;
    }
    QTimer timeout;
    if (milliseconds > 0) {
        timeout.setSingleShot(true);
        timeout.start(milliseconds);
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TForm1::wakemainthread() {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        dispatcher->wakeUp();
    }
}

QString TForm1::statuspaneltext(int index) const {
    return index >= 0 && index < 4 ? ui_->statuspanels[index]->text() : QString();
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
    ui_->PopupMenu1->popup(QCursor::pos());
}

void TForm1::ckbrecursivChange() {
    control_->ckbrecursivChange(ui_->ckbrecursiv->isChecked());
}

void TForm1::ckbfullnameChange() {
    control_->ckbfullnameChange(ui_->ckbfullname->isChecked());
}

void TForm1::ckbflatchange() {
    control_->ckbflatchange(ui_->ckbflat->isChecked());
}

void TForm1::mnuaboutClick() {
    showaboutwindow(state_.settings.messagelanguage.get(), this);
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
    ui_->mnuoptlistarchive->setChecked(listings::mnuoptionslistarchiveClick(state_));
}

void TForm1::mnuoptuserlogClick() {
    ui_->mnuoptuserlog->setChecked(control_->mnuoptuserlogClick());
}

void TForm1::mnunameencodingClick() {
    bool ok = false;
    const QString name = QInputDialog::getText(
        this, QStringLiteral("name encoding"),
        QStringLiteral("Code page of names without the UTF-8 flag from DOS and Windows\n"
                       "(CP437, CP850, CP866, CP932, ...):"),
        QLineEdit::Normal, qs(control_->nameencoding()), &ok);
    if (ok && !control_->setnameencoding(name.trimmed().toStdString())) {
        QMessageBox::warning(this, QStringLiteral("name encoding"),
                             QStringLiteral("unknown name encoding ") + name);
    }
}

void TForm1::mnusafemodusClick() {
    ui_->mnusafemodus->setChecked(control_->mnusafemodusClick());
}

// ---- the "Gb RAM" group

void TForm1::btnramClick() {
    if (graphoption_ && graphwindow_ == nullptr) {
        graphwindow_ = new TForm3(heapstatusgraphmode, this);
        ui_->btnshow->setEnabled(true);
    } else {
        ui_->ckbgraph->setEnabled(false);
    }
    const QListWidgetItem* item = ui_->lbramq->currentItem();
    const memory::GoOutcome outcome =
        memoryload_->go(item ? item->text().toStdString() : std::string(), ui_->rbp->isChecked());
    ui_->edttotbusy->setText(qs(outcome.totaltext));
    ui_->btnraz->setEnabled(outcome.resetenabled);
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
    ui_->edttotbusy->setText(QStringLiteral("0"));
    ui_->btnraz->setEnabled(false);
    ui_->ckbgraph->setEnabled(true);
}

void TForm1::rbmClick() {
    memoryload_->minusclicked();
}

void TForm1::btninfo1Click() {
    memoryload_->info1();
}

void TForm1::btninfo2Click() {
    const QListWidgetItem* item = ui_->lstinmemsize->currentItem();
    if (item == nullptr) {
        memoryload_->info2(std::nullopt);
        return;
    }
    const std::string text = item->text().toStdString();
    memoryload_->info2(text);
}

void TForm1::lstinmemsizeClick() {
    if (const QListWidgetItem* item = ui_->lstinmemsize->currentItem()) {
        memoryload_->thresholdclicked(item->text().toStdString());
    }
}

void TForm1::ckbgraphChange() {
    if (!ui_->ckbgraph->isChecked()) return;
    graphoption_ = true;
    ui_->ckbgraph->setEnabled(false);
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
    ui_->btnshow->setEnabled(true);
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
