#include "ui/main_window.h"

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

constexpr int kMinSummaryFont = 8;  // below it a long path is elided instead
const QColor kTreeLabelColour(255, 213, 170);
const QString kLanguageKey = QStringLiteral("language");

struct LanguageName {
    const char* tag;
    const char* action;
    const char* name;  // in its own language, whatever the window's
};
constexpr LanguageName kLanguageNames[] = {
    {"fr", "mnulanguagefr", "Français"},
    {"en", "mnulanguageen", "English"},
    {"de", "mnulanguagede", "Deutsch"},
};

// Where the window keeps the user's choices between runs.
QSettings languagesettings() {
    return QSettings(QStringLiteral("morvalen"), QStringLiteral("morvalen"));
}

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
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QFont smallfont(QFont font, int points) {
    font.setPointSize(points);
    return font;
}

// A list as wide as its widest item and as tall as `rows` rows: no item is cut,
// whatever the font and the scale.
void fitlist(QListWidget* list, int rows) {
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int row = 0; row < list->count(); ++row) {
        widest = std::max(widest, metrics.horizontalAdvance(list->item(row)->text()));
    }
    const int rowheight = std::max(list->sizeHintForRow(0), metrics.height() + 2);
    const bool scrolls =
        list->count() > rows && list->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const int scrollbar = scrolls ? list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    const int frame = 2 * list->frameWidth();
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFixedSize(widest + 12 + scrollbar + frame, rows * rowheight + frame);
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

QAction* addaction(QMenu* menu, const char* name) {
    QAction* action = menu->addAction(QString());
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QMenu* addmenu(QMenuBar* bar, const char* name) {
    QMenu* menu = bar->addMenu(QString());
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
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
      dialogs_(dialogs ? std::move(dialogs)
                       : makeqtdialogs([this] { return state_.settings.messagelanguage.get(); })) {
    FormCreate();
    settaborder();
    setAcceptDrops(true);
    fitscreen();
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

QMenu* TForm1::filemenu() const {
    return ui_->menufile;
}

QString TForm1::plainmessage(support::Msg number) const {
    return qs(control::message(state_, number)).remove(QLatin1Char('&'));
}

// ---- start-up

void TForm1::FormCreate() {
    state_.attachview(this);
    buildcontrols();

    // A language given on the command line goes before the one kept from last time.
    if (state_.settings.languagechoice.empty()) {
        const QString saved = languagesettings().value(kLanguageKey).toString();
        if (!saved.isEmpty()) operations::chooselanguage(state_, saved.toStdString());
    }
    operations::openprogramsession(state_);
    listings::TListOptionsModel(state_).btnokClick();  // the options' defaults
    // No device-change messages and no Wine on this platform: the folder models
    // watch the disk themselves.

    setWindowTitle(QString::fromLatin1(caption));
    ui_->mnuoptlistarchive->setChecked(false);

    ckbflatcreation();
    namedfolderoption_ = named(new QCheckBox(centralWidget()), "ckbnamedfolder");
    // Beside "network DST": where the entries go. The archive name's field gives it
    // room, so that the unzip layout is no wider.
    ui_->destinationrow->insertWidget(1, namedfolderoption_);
    namedfolderoption_->hide();
    connect(namedfolderoption_, &QCheckBox::toggled, this,
            [this](bool on) { selections().setnamedfolder(on); });
    passwordoption_ =
        makepasswordoption(centralWidget(), [this](bool on) { selections().setencrypt(on); });
    ui_->optionsrow->insertWidget(ui_->optionsrow->indexOf(ui_->ckbfullname) + 1, passwordoption_);
    retranslate();
    setaccessiblenames();

    control_ = std::make_unique<operations::TMainControl>(state_);
    threaded_ = std::make_unique<operations::TThreadedOperation>(state_, *control_);
}

// A comfortable first size, never more than the screen holds.
void TForm1::fitscreen() {
    const QSize least = minimumSizeHint();
    QSize size = QSize(900, 640).expandedTo(least);
    if (const QScreen* screen = this->screen()) {
        size = size.boundedTo(screen->availableGeometry().size()).expandedTo(least);
    }
    resize(size);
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
    selections().setrecursive(ui_->ckbrecursiv->isChecked());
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

    operations::readyprogramsession(state_, *control_);
}

// ---- controls

// The controls sit in layouts: the window can grow, and shrinks no further than
// its captions and lists need.
void TForm1::buildcontrols() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    buildstatusbar();
    ui_->lblinfo = named(new QLabel(client), "lblinfo");
    ui_->lblinfo->setWordWrap(true);
    ui_->lblinfo->setFont(smallfont(ui_->lblinfo->font(), 8));

    buildfolderviews();
    ui_->lbltreeview1 = named(new QLabel(client), "lbltreeview1");
    setcolour(ui_->lbltreeview1, QPalette::Window, kTreeLabelColour);
    ui_->lbltreeview1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ui_->lbltreeview1->setMargin(3);
    ui_->lbltreeview1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    ui_->lblcurrentrep = named(new QLabel(client), "lblcurrentrep");
    ui_->edtcurrentrep = named(new QLineEdit(client), "edtcurrentrep");

    buildtimingresults();
    buildmemorygroup();

    ui_->lblwarning = named(new QLabel(client), "lblwarning");
    // A long warning must not widen the window.
    ui_->lblwarning->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui_->ckbnetwork = named(new QCheckBox(client), "ckbnetwork");
    connect(ui_->ckbnetwork, &QCheckBox::clicked, this, [this] { ckbnetworkClick(); });
    ui_->ckbrecursiv = named(new QCheckBox(client), "ckbrecursiv");
    connect(ui_->ckbrecursiv, &QCheckBox::toggled, this, [this] { ckbrecursivChange(); });
    ui_->ckbfullname = named(new QCheckBox(client), "ckbfullname");
    connect(ui_->ckbfullname, &QCheckBox::toggled, this, [this] { ckbfullnameChange(); });

    ui_->lboperation =
        named(new TChListBox([this] { showstatus(control::StatusPart::activity, ""); }, client),
              "lboperation");
    for (int row = 0; row < 4; ++row) ui_->lboperation->addItem(QString());
    ui_->lboperation->setFont(smallfont(ui_->lboperation->font(), 8));
    ui_->lboperation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_->lboperation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
        output->setReadOnly(true);
        output->setFocusPolicy(Qt::ClickFocus);
    }

    buildcommandpanel();
    builddeveloperpanel();

    auto* outer = new QHBoxLayout(client);
    auto* column = new QVBoxLayout;
    outer->addLayout(column, 1);
    outer->addWidget(ui_->testpanel, 0, Qt::AlignTop);
    column->addWidget(ui_->lblinfo);

    ui_->treerow = new QHBoxLayout;
    ui_->treerow->addWidget(ui_->lbltreeview1);
    ui_->treerow->addWidget(ui_->ShellTreeView1, 1);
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
    ui_->optionsrow = optionsrow;
    optionsrow->addWidget(ui_->lboperation);
    optionsrow->addStretch(1);
    optionsrow->addWidget(ui_->pnlcmd);
    column->addLayout(optionsrow);

    auto* destinationrow = new QHBoxLayout;
    ui_->destinationrow = destinationrow;
    destinationrow->addWidget(ui_->ckbdestlocation);
    destinationrow->addWidget(ui_->edtarchivename, 1);
    column->addLayout(destinationrow);
    column->addWidget(ui_->edtmadeselections);

    buildmenu();
    buildmenubar();

    ui_->Timer1 = new QTimer(this);
    ui_->Timer1->setObjectName(QStringLiteral("Timer1"));
    ui_->Timer1->setInterval(1000);
    connect(ui_->Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    ui_->Timer1->start();
}

void TForm1::buildtimingresults() {
    ui_->gpbvalen = named(new QGroupBox(centralWidget()), "gpbvalen");
    auto* form = new QFormLayout(ui_->gpbvalen);
    const std::pair<const char*, const char*> rows[] = {
        {"lblbegin", "edtstarttime"},   {"lblend", "edtendtime"},
        {"lblduration", "edtduration"}, {"lbldurationsec", "edtdurationsec"},
        {"lblnbfiles", "edtnbfiles"},
    };
    QLineEdit** edits[] = {&ui_->edtstarttime, &ui_->edtendtime, &ui_->edtduration,
                           &ui_->edtdurationsec, &ui_->edtnbfiles};
    for (int row = 0; row < 5; ++row) {
        QLabel* label = named(new QLabel(ui_->gpbvalen), rows[row].first);
        label->setFont(smallfont(label->font(), 8));
        QLineEdit* edit = named(new QLineEdit(ui_->gpbvalen), rows[row].second);
        // Room for a time of day with its seconds, or a long duration.
        edit->setMinimumWidth(
            edit->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 12);
        ui_->timinglabels[row] = label;
        *edits[row] = edit;
        form->addRow(label, edit);
    }
}

void TForm1::buildmemorygroup() {
    ui_->gbram = named(new QGroupBox(centralWidget()), "gbram");
    const QFont small = smallfont(ui_->gbram->font(), 7);
    auto* grid = new QGridLayout(ui_->gbram);
    grid->setSpacing(3);

    ui_->lbramq = named(new QListWidget(ui_->gbram), "lbramq");
    ui_->lbramq->setFont(small);
    for (std::string_view item : memory::blocksizeitems) {
        ui_->lbramq->addItem(QString::fromLatin1(item.data(), static_cast<int>(item.size())));
    }
    fitlist(ui_->lbramq, 3);
    grid->addWidget(ui_->lbramq, 0, 0, 3, 1);

    ui_->rbp = named(new QRadioButton(QStringLiteral("+"), ui_->gbram), "rbp");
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

    ui_->edttotbusy = named(new QLineEdit(QStringLiteral("0"), ui_->gbram), "edttotbusy");
    ui_->edttotbusy->setMinimumWidth(
        ui_->edttotbusy->fontMetrics().horizontalAdvance(QStringLiteral("000.000")) + 12);
    grid->addWidget(ui_->edttotbusy, 4, 0);
    ui_->btninfo2 = named(new QPushButton(QStringLiteral("i"), ui_->gbram), "btninfo2");
    connect(ui_->btninfo2, &QPushButton::clicked, this, [this] { btninfo2Click(); });
    grid->addWidget(ui_->btninfo2, 4, 1);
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
    fitlist(ui_->lstinmemsize, 2);
    grid->addWidget(ui_->lstinmemsize, 6, 0, 1, 2);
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
    ui_->pnlcmd = named(new QFrame(centralWidget()), "pnlcmd");
    ui_->pnlcmd->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* grid = new QGridLayout(ui_->pnlcmd);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(3);

    ui_->Panel1 = named(new QLabel(ui_->pnlcmd), "Panel1");
    ui_->Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    ui_->Panel1->setAlignment(Qt::AlignCenter);
    ui_->Panel1->setMargin(4);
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
    ui_->pbfile->setTextVisible(false);
    grid->addWidget(ui_->pbfile, 1, 2, 1, 2);
}

void TForm1::buildstatusbar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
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
    const auto button = [&](const char* text) {
        auto* b = named(new QPushButton(QString::fromLatin1(text), ui_->testpanel), text);
        b->setFixedWidth(25);
        column->addWidget(b);
        return b;
    };
    connect(button("f0"), &QPushButton::clicked, this, [this] { control_->finishsteps(); });
    connect(button("f3"), &QPushButton::clicked, this,
            [this] { opengraphwindow(ui::reallocationgraphmode, false); });
    ui_->btngraph = button("graph");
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
    ui_->PopupMenu1 = new QMenu(this);
    ui_->PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    ui_->mnuabout = addaction(ui_->PopupMenu1, "mnuabout");
    connect(ui_->mnuabout, &QAction::triggered, this, [this] { mnuaboutClick(); });
    ui_->mnuhelp = addaction(ui_->PopupMenu1, "mnuhelp");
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

    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] { openmenufromkeyboard(); });
}

// File, Edit, View and Help over the pop-up's actions. Other actions join the File
// menu through filemenu().
void TForm1::buildmenubar() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar1"));
    ui_->menufile = addmenu(bar, "menufile");
    ui_->mnuextract = addaction(ui_->menufile, "mnuextract");
    ui_->mnuextract->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ui_->mnuextract->setEnabled(false);
    connect(ui_->mnuextract, &QAction::triggered, this, [this] { mnuextractClick(); });
    saveas_ = addaction(ui_->menufile, "mnusaveas");
    saveas_->setShortcut(QKeySequence::SaveAs);
    connect(saveas_, &QAction::triggered, this, [this] { mnusaveasClick(); });
    ui_->menufile->addAction(ui_->mnulistarchive);
    ui_->menufile->addAction(ui_->mnulistfolder);
    ui_->menufile->addSeparator();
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
    auto* languages = new QActionGroup(this);
    for (const LanguageName& language : kLanguageNames) {
        QAction* choice = addaction(ui_->menulanguage, language.action);
        choice->setText(QString::fromUtf8(language.name));
        choice->setData(QString::fromLatin1(language.tag));
        choice->setCheckable(true);
        languages->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, choice] {
            if (!chooselanguage(choice->data().toString())) retranslate();  // mark the current
        });
    }

    ui_->menuhelp = addmenu(bar, "menuhelp");
    ui_->menuhelp->addAction(ui_->mnuhelp);
    ui_->menuhelp->addSeparator();
    ui_->menuhelp->addAction(ui_->mnuabout);
}

bool TForm1::chooselanguage(const QString& tag) {
    if (!operations::chooselanguage(state_, tag.toStdString())) return false;
    languagesettings().setValue(kLanguageKey, tag);
    retranslate();
    return true;
}

// Every caption from the message table, in the language of the moment; Qt's own
// dialogs follow it.
void TForm1::retranslate() {
    const std::string language = state_.settings.messagelanguage.get();
    applyqtlanguage(language);
    using support::Msg;
    ui_->lblinfo->setText(qs(control::message(state_, Msg::captioninfo)));
    ui_->lbltreeview1->setText(verticalcaption(qs(control::message(state_, Msg::captionsource))));
    if (ui_->lbltreeview2 != nullptr) {
        ui_->lbltreeview2->setText(
            verticalcaption(qs(control::message(state_, Msg::captiondestination))));
    }
    ui_->lblcurrentrep->setText(qs(control::message(state_, Msg::captioncurrentfolder)));
    const Msg timings[] = {Msg::captionbegin, Msg::captionend, Msg::captionduration,
                           Msg::captiondurationseconds, Msg::captionfiles};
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
    ui_->ckbflat->setText(qs(control::message(state_, Msg::captionflat)));
    ui_->ckbdestlocation->setText(qs(control::message(state_, Msg::captionnetworkdestination)));
    const QString operationitems[] = {QStringLiteral("zip"), QStringLiteral("unzip"),
                                      qs(control::message(state_, Msg::captionarchivelisting)),
                                      qs(control::message(state_, Msg::captionfolderlisting))};
    for (int row = 0; row < 4; ++row) ui_->lboperation->item(row)->setText(operationitems[row]);
    fitlist(ui_->lboperation, 1);
    addhints();

    ui_->Panel1->setText(plainmessage(Msg::menuhelpitem));
    ui_->btnexit->setText(qs(control::message(state_, Msg::close)));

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
    if (passwordoption_ != nullptr)
        passwordoption_->setText(qs(control::message(state_, Msg::captionpassword)));
    if (namedfolderoption_ != nullptr) {
        namedfolderoption_->setText(qs(control::message(state_, Msg::namedfoldershort)));
        namedfolderoption_->setToolTip(qs(control::message(state_, Msg::namedfolder)));
    }
    retranslatearchiveviewactions(ui_->menufile, language);
    for (QAction* choice : ui_->menulanguage->actions()) {
        choice->setChecked(choice->data().toString() == qs(language));
    }
    if (!summarytext_.isEmpty()) applysummary();
}

void TForm1::openmenufromkeyboard() {
    menuBar()->setActiveAction(ui_->menufile->menuAction());
}

void TForm1::mnustopClick() {
    threaded_->requeststop();
}

// Extraction is the unzip start; on threads when allowed, which shows the progress.
void TForm1::mnuextractClick() {
    updateextractaction();
    if (!ui_->mnuextract->isEnabled()) return;
    if (ui_->btnthstart->isEnabled()) {
        btnthstartClick();
    } else {
        btnStartClick();
    }
}

void TForm1::updateextractaction() {
    ui_->mnuextract->setEnabled(unziplayout_ &&
                                (ui_->btnstart->isEnabled() || ui_->btnthstart->isEnabled()));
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
    if (auto* more = menuBar()->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"))) {
        more->setAccessibleName(QStringLiteral("more menus"));
    }
    ui_->btnraz->setAccessibleName(QStringLiteral("reset the memory"));
    ui_->rbp->setAccessibleName(QStringLiteral("add a block"));
    ui_->rbm->setAccessibleName(QStringLiteral("release the last block"));
}

// Tab follows the layout: trees, file list, memory group, options, starts,
// destination.
void TForm1::settaborder() {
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
    for (size_t i = 1; i < std::size(chain); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm1::addhints() {
    ui_->ckbfullname->setToolTip(qs(control::message(state_, support::Msg::fullpathhint)));
    ui_->ckbnetwork->setToolTip(qs(control::message(state_, support::Msg::networkhint)));
    ui_->ckbdestlocation->setToolTip(qs(control::message(state_, support::Msg::destinationhint)));
    ui_->ckbflat->setToolTip(qs(control::message(state_, support::Msg::flathint)));
}

// Beside "full path", whose place it takes for an unzip.
void TForm1::ckbflatcreation() {
    ui_->ckbflat = named(new QCheckBox(centralWidget()), "ckbflat");
    ui_->optionsrow->insertWidget(ui_->optionsrow->indexOf(ui_->ckbfullname) + 1, ui_->ckbflat);
    ui_->ckbflat->hide();
    connect(ui_->ckbflat, &QCheckBox::toggled, this, [this] { ckbflatchange(); });
}

void TForm1::ckbflatoption(bool showflat) {
    ui_->ckbflat->setVisible(showflat);
    namedfolderoption_->setVisible(showflat);
    ui_->ckbfullname->setVisible(!showflat);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->edtmadeselections && event->type() == QEvent::Resize) {
        summarywidth_ = ui_->edtmadeselections->width();
        applysummary();
    }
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
    offernamedfolder();
    return true;
}

void TForm1::openargument(const QString& path) {
    if (openpath(path)) {
        if (!QFileInfo(path).isDir()) showarchiveview(path);
        return;
    }
    const bool exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    const QString text = qs(
        control::message(state_, exists ? support::Msg::notanarchive : support::Msg::pathmissing));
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
    const QString path = droppedpath(event->mimeData());
    if (!openpath(path)) return;
    event->acceptProposedAction();
    // Shown once the drop is over, so that the source is not held meanwhile.
    if (!QFileInfo(path).isDir()) {
        QTimer::singleShot(0, this, [this, path] { showarchiveview(path); });
    }
}

ArchiveViewWindow* TForm1::showarchiveview(const QString& archive) {
    ArchiveViewChoosers choosers;
    choosers.folder = [this](QWidget* parent, const QString& start) {
        return dialogs_->selectdirectory(parent, start);
    };
    choosers.files = [this](QWidget* parent, const QString& start) {
        return dialogs_->openfiles(parent, start);
    };
    QString error;
    ArchiveViewWindow* view = ArchiveViewWindow::open(
        archive, state_.settings.messagelanguage.get(), error, this, std::move(choosers));
    if (view == nullptr) {
        showmessage((error + QLatin1Char('\n') + archive).toStdString(),
                    control::MessageKind::error);
        return nullptr;
    }
    view->show();
    return view;
}

void TForm1::offernamedfolder() {
    const std::string archive = state_.selections.sourcearchivepath.get();
    if (archive.empty()) return;
    const bool offered = selections().offernamedfolder(archive);
    const QSignalBlocker quiet(namedfolderoption_);
    namedfolderoption_->setChecked(offered);
}

void TForm1::mnusaveasClick() {
    // Opens where the next archive would go.
    QString start = qs(state_.selections.chosenarchivepath.get());
    if (start.isEmpty()) start = qs(operations::zipplaces(state_).destination);
    if (start.isEmpty()) start = QDir::homePath();
    const QString path = dialogs_->savefile(this, start);
    if (!path.isEmpty()) selections().choosearchivepath(path.toStdString());
}

// ---- shutdown

void TForm1::closeonsignal() {
    signalled_ = true;
    threaded_->requeststop();
    // A box already open when the signal came would hold the program: it is closed
    // as if dismissed, so that the window can close behind it.
    for (int open = 0; open < 8; ++open) {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) break;
        dialog->done(QDialog::Rejected);
    }
    closewhenfree();
}

// Closing waits for the operation's threads; one of them may be waiting for a call
// that runs below this one, so the close comes once no such call is running.
void TForm1::closewhenfree() {
    if (threadcalls_ > 0) {
        closeafterthreadcalls_ = true;
        return;
    }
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
    const QString shown = qs(control::statustext(state_, text));
    ongui([this, index, shown] { ui_->statuspanels[index]->setText(shown); });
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

// Positions beyond a bar's range are held at its ends. On threads the overall bar
// also says how long the rest should take, from the pace so far.
void TForm1::showprogress(const control::Progress& progress) {
    ongui([this, progress] {
        if (progress.overall) {
            const int value =
                std::clamp(*progress.overall, ui_->pboverall->minimum(), ui_->pboverall->maximum());
            if (value == 0 || value < lastoverall_ || !progressclock_.isValid()) {
                progressclock_.start();
            }
            lastoverall_ = value;
            ui_->pboverall->setValue(value);
            ui_->pboverall->setFormat(progresstext(value));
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

// "42 %", and once the pace is known on threads "42 % - 1 min 05 s remaining".
QString TForm1::progresstext(int percent) const {
    QString text = QStringLiteral("%1 %").arg(percent);
    const qint64 elapsed = progressclock_.isValid() ? progressclock_.elapsed() : 0;
    if (state_.run.executionmode != control::ExecutionMode::thread || percent <= 0 ||
        percent >= 100 || elapsed < 1000) {
        return text;
    }
    const qint64 seconds = (elapsed * (100 - percent) / percent + 999) / 1000;
    const QString left = seconds >= 60 ? QStringLiteral("%1 min %2 s")
                                             .arg(seconds / 60)
                                             .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                                       : QStringLiteral("%1 s").arg(seconds);
    return text + QStringLiteral(" - ") + left + QLatin1Char(' ') +
           qs(control::message(state_, support::Msg::captionremaining));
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
        return signalled_
                   ? engine::Password()
                   : askentrypassword(this, entry, wrong, state_.settings.messagelanguage.get());
    });
}

engine::Password TForm1::asknewpassword() {
    return onguiwait([this] {
        return signalled_ ? engine::Password()
                          : asknewarchivepassword(this, state_.settings.messagelanguage.get());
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
    ongui([this] {
        dialogs_->dismissclosing();
        notifyifaway();
    });
}

// A long operation that ended while the user looked elsewhere: a desktop notice
// where there is a tray, else the window asks for attention.
void TForm1::notifyifaway() {
    if (!operationclock_.isValid() || operationclock_.elapsed() < noticeafter_ ||
        isActiveWindow() || signalled_) {
        return;
    }
    const QString text = qs(control::message(state_, support::Msg::captionoperationended));
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (tray_ == nullptr) {
            tray_ = new QSystemTrayIcon(windowIcon(), this);
            tray_->setObjectName(QStringLiteral("tray"));
        }
        tray_->show();
        tray_->showMessage(windowTitle(), text);
    } else {
        QApplication::alert(this);
    }
    emit notified(text);
}

void TForm1::showarchive(const std::string& text) {
    settext(ui_->edtarchivename, text);
}

void TForm1::showsummary(const std::string& text, std::optional<control::SummaryStyle> style) {
    ongui([this, text = qs(text), style] {
        summarytext_ = text;
        summarystyle_ = style;
        if (style) {
            setcolour(ui_->edtmadeselections, QPalette::Base, bgrcolour(style->colour));
            applysummary();
            return;
        }
        ui_->edtmadeselections->setText(text);
        ui_->edtmadeselections->setCursorPosition(0);
    });
}

// The size the rule gives, made smaller while the text does not fit, down to a
// readable minimum; below it the middle of the paths gives way instead, the whole
// text staying in the tooltip.
void TForm1::applysummary() {
    if (!summarystyle_) return;
    const QString& text = summarytext_;
    QFont font = ui_->edtmadeselections->font();
    const int room = ui_->edtmadeselections->contentsRect().width() - 8;
    int size = std::max(summarystyle_->fontsize, kMinSummaryFont);
    font.setPointSize(size);
    while (size > kMinSummaryFont && QFontMetrics(font).horizontalAdvance(text) > room) {
        font.setPointSize(--size);
    }
    ui_->edtmadeselections->setFont(font);
    const QString shown = elidedsummary(text, QFontMetrics(font), room);
    ui_->edtmadeselections->setText(shown);
    ui_->edtmadeselections->setToolTip(shown == text ? QString() : text);
    ui_->edtmadeselections->setCursorPosition(0);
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
        updateextractaction();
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
    ongui([this, allowed] {
        ui_->btnthstart->setEnabled(allowed);
        updateextractaction();
    });
}

// Both starts forbid leaving first: the operation's clock starts there.
void TForm1::allowexit(bool allowed) {
    ongui([this, allowed] {
        if (!allowed) operationclock_.start();
        ui_->btnexit->setEnabled(allowed);
    });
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
        unziplayout_ = unzip;
        ui_->mnulistarchive->setEnabled(unzip);
        ui_->ckbrecursiv->setEnabled(!unzip);
        passwordoption_->setEnabled(!unzip);
        ckbflatoption(unzip);
        updateextractaction();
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
        [this, &call, &error] {
            ++threadcalls_;
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
            if (--threadcalls_ == 0 && closeafterthreadcalls_) {
                closeafterthreadcalls_ = false;
                QMetaObject::invokeMethod(
                    this, [this] { closewhenfree(); }, Qt::QueuedConnection);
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
    selections().setrecursive(ui_->ckbrecursiv->isChecked());
}

void TForm1::ckbfullnameChange() {
    selections().setfullpath(ui_->ckbfullname->isChecked());
}

void TForm1::ckbflatchange() {
    selections().setflat(ui_->ckbflat->isChecked());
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
        control_->mnulistarchiveClick();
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
    ui_->mnuoptlistarchive->setChecked(selections().togglefullarchivelisting());
}

void TForm1::mnuoptuserlogClick() {
    ui_->mnuoptuserlog->setChecked(control_->mnuoptuserlogClick());
}

void TForm1::mnunameencodingClick() {
    bool ok = false;
    const QString title = qs(control::message(state_, support::Msg::nameencodingtitle));
    const QString name = QInputDialog::getText(
        this, title, qs(control::message(state_, support::Msg::nameencodingprompt)),
        QLineEdit::Normal, qs(control_->nameencoding()), &ok);
    if (ok && !control_->setnameencoding(name.trimmed().toStdString())) {
        QMessageBox::warning(
            this, title, qs(control::message(state_, support::Msg::nameencodingunknown)) + name);
    }
}

void TForm1::mnusafemodusClick() {
    ui_->mnusafemodus->setChecked(selections().togglesafemode());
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
