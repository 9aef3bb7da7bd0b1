// The main window: its start-up, opening and shutdown, and its controls' handlers.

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

const QString kLanguageKey = QStringLiteral("language");

// Where the window keeps the user's choices between runs.
QSettings languagesettings() {
    return QSettings(QStringLiteral("morvalen"), QStringLiteral("morvalen"));
}

}  // namespace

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

// ---- language, menus and keys

bool TForm1::chooselanguage(const QString& tag) {
    if (!operations::chooselanguage(state_, tag.toStdString())) return false;
    languagesettings().setValue(kLanguageKey, tag);
    retranslate();
    return true;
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
