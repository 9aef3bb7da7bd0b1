// The main window's source and destination selection: the folder trees, the file
// list and the two "network" boxes. The folder models watch the disk themselves, so
// the views follow files and folders that come and go without a watcher of ours.

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include "control/source_collection.h"
#include "operations/main_control.h"
#include "platform/files.h"
#include "support/names.h"
#include "ui/main_window.h"

namespace morvalen::ui {

namespace {

constexpr int kTreeLeft = 32;
constexpr int kTreeTop = 36;
constexpr int kTreeWidth = 602;
constexpr int kTreeHeight = 152;
constexpr int kTreeGap = 5;

// Only a lower-case ".zip" extension names an archive: "ARCHIVE.ZIP" does not.
bool iszipname(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.mid(dot) == QLatin1String(".zip");
}

bool zipside(int32_t operation) {
    return operation == control::opvoid || operation == control::opzip ||
           operation == control::optozip;
}

bool unzipside(int32_t operation) {
    return operation == control::opunzip || operation == control::optounzip;
}

void configurefoldertree(QTreeView* tree, QFileSystemModel* model) {
    tree->setModel(model);
    for (int column = 1; column < model->columnCount(); ++column) tree->hideColumn(column);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

}  // namespace

void TForm1::buildfolderviews() {
    QWidget* client = centralWidget();

    foldermodel_ = new QFileSystemModel(this);
    foldermodel_->setObjectName(QStringLiteral("foldermodel"));
    foldermodel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    foldermodel_->setReadOnly(true);
    foldermodel_->setRootPath(QDir::rootPath());

    ShellTreeView1 = new QTreeView(client);
    ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTreeView1->setGeometry(kTreeLeft, kTreeTop, kTreeWidth, kTreeHeight);
    configurefoldertree(ShellTreeView1, foldermodel_);
    // The model reads and sorts folders in the background: the selected folder is
    // kept in view while the folders above it fill in.
    connect(foldermodel_, &QFileSystemModel::rowsInserted, this,
            [this](const QModelIndex& parent) { keepcurrentinview(parent); });
    connect(foldermodel_, &QFileSystemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex>& parents) {
                if (parents.isEmpty()) keepcurrentinview({});  // the whole model
                for (const QPersistentModelIndex& parent : parents) keepcurrentinview(parent);
            });

    filemodel_ = new QFileSystemModel(this);
    filemodel_->setObjectName(QStringLiteral("filemodel"));
    filemodel_->setFilter(QDir::Files | QDir::NoDotAndDotDot);
    filemodel_->setReadOnly(true);

    ShellListView1 = new QTreeView(client);
    ShellListView1->setObjectName(QStringLiteral("ShellListView1"));
    ShellListView1->setGeometry(8, 232, 373, 140);
    ShellListView1->setModel(filemodel_);
    ShellListView1->setRootIsDecorated(false);
    ShellListView1->setItemsExpandable(false);
    ShellListView1->setUniformRowHeights(true);
    ShellListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ShellListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ShellListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ShellListView1->header()->resizeSection(0, 170);
    ShellListView1->hide();
    connect(ShellListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ShellListView1SelectItem(); });
    connect(ShellListView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ShellListView1Change(); });
}

// Selects the folder in the source tree before its handlers are attached: the
// selections stay empty until the user picks a folder.
void TForm1::pointfoldertree(const QString& path) {
    const QModelIndex index = foldermodel_->index(path);
    ShellTreeView1->setCurrentIndex(index);
    ShellTreeView1->scrollTo(index, QAbstractItemView::PositionAtCenter);
    showlistfolder(path);
    state_.selections.treesourcefolder.set(path.toStdString());
}

// Scrolls once the view has laid the new rows out, after the pending events. An
// invalid index stands for a change of the whole model.
void TForm1::keepcurrentinview(const QModelIndex& changed) {
    for (QTreeView* tree : {ShellTreeView1, shelltreeview2}) {
        if (tree == nullptr) continue;
        bool above = !changed.isValid();
        for (QModelIndex folder = tree->currentIndex().parent(); folder.isValid() && !above;
             folder = folder.parent()) {
            above = folder == changed;
        }
        if (above)
            QTimer::singleShot(0, tree, [tree] {
                tree->scrollTo(tree->currentIndex(), QAbstractItemView::PositionAtCenter);
            });
    }
}

void TForm1::attachfoldertreehandlers() {
    if (selectinghandlers_) return;
    selectinghandlers_ = true;
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TForm1::onfoldertreecurrent);
    // A click on the folder the tree was pointed at picks it as well.
    connect(ShellTreeView1, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const QString path = foldermodel_->filePath(index);
        if (index == ShellTreeView1->currentIndex() &&
            state_.mainstate != control::MainState::running &&
            state_.selections.sourcefolder.get() != path.toStdString()) {
            ShellTreeView1Change(path);
        }
    });
}

void TForm1::showlistfolder(const QString& path) {
    clearinglistselection_ = true;
    ShellListView1->selectionModel()->clear();
    clearinglistselection_ = false;
    filemodel_->setRootPath(path);
    ShellListView1->setRootIndex(filemodel_->index(path));
}

QString TForm1::foldertreepath() const {
    const QModelIndex index = ShellTreeView1->currentIndex();
    return index.isValid() ? foldermodel_->filePath(index) : QString();
}

QString TForm1::destinationtreepath() const {
    if (shelltreeview2 == nullptr) return {};
    const QModelIndex index = shelltreeview2->currentIndex();
    return index.isValid() ? foldermodel_->filePath(index) : QString();
}

QString TForm1::filelistfolder() const {
    return filemodel_->rootPath();
}

bool TForm1::hasdestinationtree() const {
    return shelltreeview2 != nullptr;
}

// ---- the source tree

// The trees' "changing" check, made once the view has moved: a refused folder gives
// the selection back to the previous one. Empty when refused.
QString TForm1::acceptedfolder(QTreeView* tree, const QModelIndex& current,
                               const QModelIndex& previous) {
    if (revertingselection_ || !current.isValid()) return {};
    const QString path = foldermodel_->filePath(current);
    const bool allowed =
        tree == ShellTreeView1 ? ShellTreeView1Changing(path) : ShellTreeView2Changing(path);
    if (allowed) return path;
    revertingselection_ = true;
    tree->selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
    revertingselection_ = false;
    return {};
}

void TForm1::onfoldertreecurrent(const QModelIndex& current, const QModelIndex& previous) {
    const QString path = acceptedfolder(ShellTreeView1, current, previous);
    if (path.isEmpty()) return;
    showlistfolder(path);
    ShellTreeView1Change(path);
    ShellTreeView1SelectionChanged();
}

bool TForm1::ShellTreeView1Changing(const QString& path) {
    if (platform::checkvaliddrive(path.toStdString())) return true;
    showmessage("invalid path : " + path.toStdString(), control::MessageKind::plain);
    return false;
}

void TForm1::ShellTreeView1Change(const QString& path) {
    control::Selections& selections = state_.selections;
    edtcurrentrep->setText(path);
    selections.treesourcefolder.set(path.toStdString());
    // A running operation keeps its source: the tree only shows where it is.
    if (state_.mainstate == control::MainState::running) return;
    selections.sourcearchivepath.clear();
    selections.sourcearchivename.clear();
    selections.sourcefolder.set(path.toStdString());
    state_.operationtrack.setoperation(control::opzip);
    control_->showselections(operations::SummaryPart::source);
    control_->showselections(operations::SummaryPart::destination);
    if (ckbdestlocation->isChecked()) {
        edtarchivename->setText(
            QString::fromStdString(control::withtrailingslash(selections.destinationfolder.get())) +
            archivenamepattern());
    }
    if (state_.executionmode == control::ExecutionMode::processus) processmessages();
}

void TForm1::ShellTreeView1SelectionChanged() {
    const QModelIndex index = ShellTreeView1->currentIndex();
    if (index.isValid()) {
        const QString path = foldermodel_->filePath(index);
        if (QFileInfo(path).isDir()) {
            edtcurrentrep->setText(path);
        } else {
            ShellTreeView1->selectionModel()->clearSelection();
        }
    }
    if (state_.executionmode == control::ExecutionMode::processus) processmessages();
}

// The archive name with "..." in place of its time stamp.
QString TForm1::archivenamepattern() const {
    QString stem =
        QString::fromStdString(support::lastfoldername(state_.selections.sourcefolder.get()));
    stem.replace(QLatin1Char(' '), QLatin1Char('_'));
    return stem + QStringLiteral("_..._morvalen.zip");
}

void TForm1::proenabletreev(bool enable) {
    ShellTreeView1->setEnabled(enable);
    QPalette palette = ShellTreeView1->palette();
    palette.setColor(QPalette::Base,
                     enable ? this->palette().color(QPalette::Window) : QColor(192, 192, 192));
    // Silver is light under any theme: the folder names on it stay dark.
    palette.setColor(QPalette::Text,
                     enable ? this->palette().color(QPalette::Text) : QColor(Qt::black));
    ShellTreeView1->setPalette(palette);
}

// ---- the destination tree

void TForm1::createdestinationtree() {
    ongui([this] {
        if (shelltreeview2 != nullptr) return;
        const int half = kTreeWidth / 2;
        ShellTreeView1->setGeometry(kTreeLeft, kTreeTop, half, kTreeHeight);
        shelltreeview2 = new QTreeView(centralWidget());
        shelltreeview2->setObjectName(QStringLiteral("shelltreeview2"));
        const int left = kTreeLeft + half + kTreeGap;
        shelltreeview2->setGeometry(left, kTreeTop, kTreeLeft + kTreeWidth - left, kTreeHeight);
        configurefoldertree(shelltreeview2, foldermodel_);
        const QModelIndex current = ShellTreeView1->currentIndex();
        shelltreeview2->setCurrentIndex(current);
        shelltreeview2->scrollTo(current);
        connect(shelltreeview2->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &TForm1::ondestinationtreecurrent);
        shelltreeview2->show();

        lbltreeview2 = new QLabel(centralWidget());
        lbltreeview2->setObjectName(QStringLiteral("lbltreeview2"));
        lbltreeview2->setGeometry(width() - 15, 30, 20, 200);
        QPalette palette = lbltreeview2->palette();
        palette.setColor(QPalette::Window, QColor(255, 213, 170));  // 0x00AAD5FF
        palette.setColor(QPalette::WindowText, Qt::black);
        lbltreeview2->setPalette(palette);
        lbltreeview2->setAutoFillBackground(true);
        lbltreeview2->setText(verticalcaption(QStringLiteral("destination")));
        lbltreeview2->show();
    });
}

void TForm1::removedestinationtree() {
    ongui([this] {
        if (shelltreeview2 == nullptr) return;
        delete shelltreeview2;
        shelltreeview2 = nullptr;
        delete lbltreeview2;
        lbltreeview2 = nullptr;
        ShellTreeView1->setGeometry(kTreeLeft, kTreeTop, kTreeWidth, kTreeHeight);
    });
}

void TForm1::ondestinationtreecurrent(const QModelIndex& current, const QModelIndex& previous) {
    if (shelltreeview2 == nullptr) return;
    const QString path = acceptedfolder(shelltreeview2, current, previous);
    if (!path.isEmpty()) ShellTreeView2Change(path);
}

bool TForm1::ShellTreeView2Changing(const QString& path) {
    return ShellTreeView1Changing(path);
}

void TForm1::ShellTreeView2Change(const QString& path) {
    control::Selections& selections = state_.selections;
    selections.treeextractfolder.set(path.toStdString());
    if (state_.mainstate == control::MainState::running) return;
    selections.extractfolder.set(path.toStdString());
    control_->showselections(operations::SummaryPart::destination);
}

// ---- the file list

void TForm1::ShellListView1Change() {
    edtcurrentrep->setText(filelistfolder());
    if (state_.executionmode == control::ExecutionMode::processus) processmessages();
}

void TForm1::ShellListView1SelectItem() {
    // A running operation keeps its archive and its operation.
    if (clearinglistselection_ || state_.mainstate == control::MainState::running) return;
    control::Selections& selections = state_.selections;
    try {
        const QModelIndexList rows = ShellListView1->selectionModel()->selectedRows();
        bool archive = false;
        if (!rows.isEmpty()) {
            const QString name = filemodel_->fileName(rows.first());
            selections.selectedfile.set(name.toStdString());
            if (iszipname(name)) {
                archive = true;
                const std::string path =
                    control::withtrailingslash(filelistfolder().toStdString()) + name.toStdString();
                selections.sourcearchivepath.set(path);
                selections.sourcearchivename.set(name.toStdString());
                state_.operationtrack.changeoperation(path, control::opunzip);
            }
        }
        if (!archive) {
            selections.sourcearchivepath.clear();
            selections.sourcearchivename.clear();
            state_.operationtrack.setoperation(control::opzip);
        }
        control_->showselections(operations::SummaryPart::source);
    } catch (const std::exception& error) {
        if (state_.switches.errorlogenabled) {
            state_.logs.writeerrorlog(
                std::string("Exception in shelllistview select item event ") + error.what(),
                state_.switches.flushlogs);
        }
    }
}

void TForm1::clearfilelistselection() {
    ongui([this] {
        clearinglistselection_ = true;
        ShellListView1->selectionModel()->clearSelection();
        clearinglistselection_ = false;
    });
}

// ---- "network SRC" and "network DST"

QString TForm1::dialogstart() const {
    return QDir::rootPath();
}

// Unchecks a box from inside its own handler, which must not run again.
void TForm1::uncheck(QCheckBox* box) {
    box->setChecked(false);
    if (box == ckbnetwork) state_.selections.networksourcechecked = false;
    if (box == ckbdestlocation) state_.selections.networkdestchecked = false;
}

// The folder dialog of a "network" box. Cancelled: the box is unchecked. A folder
// that does not exist clears the value and unchecks the box.
TForm1::Picked TForm1::pickfolder(QCheckBox* box, control::SharedText& value) {
    const QString folder = dialogs_->selectdirectory(this, dialogstart());
    if (folder.isEmpty()) {
        uncheck(box);
        return Picked::cancelled;
    }
    if (!QFileInfo(folder).isDir()) {
        value.clear();
        uncheck(box);
        return Picked::missing;
    }
    value.set(folder.toStdString());
    return Picked::folder;
}

void TForm1::unchecknetworkboxes() {
    ongui([this] {
        for (QCheckBox* box : {ckbnetwork, ckbdestlocation}) {
            if (!box->isChecked()) continue;
            box->setChecked(false);
            if (box == ckbnetwork) {
                ckbnetworkClick();
            } else {
                ckbdestlocationClick();
            }
        }
    });
}

void TForm1::ckbnetworkClick() {
    control::Selections& selections = state_.selections;
    const bool checked = ckbnetwork->isChecked();
    selections.networksourcechecked = checked;
    const int32_t operation = state_.operationtrack.current();
    if (!checked) {
        selections.sourcearchivepath.clear();
        selections.sourcearchivename.clear();
        control_->showselections(operations::SummaryPart::source);
        proenabletreev(true);
        return;
    }
    if (zipside(operation)) {
        if (pickfolder(ckbnetwork, selections.networksourcefolder) == Picked::cancelled) {
            selections.networksourcefolder.clear();
            ckbnetworkClick();  // as unchecking the box: summary and buttons follow
            return;
        }
        control_->showselections(operations::SummaryPart::source);
        control_->showselections(operations::SummaryPart::destination);
        proenabletreev(true);
    } else if (unzipside(operation)) {
        const QString file = dialogs_->openfile(this, dialogstart());
        if (file.isEmpty()) {
            uncheck(ckbnetwork);
            ckbnetworkClick();  // as unchecking the box: summary and buttons follow
            return;
        }
        const QFileInfo info(file);
        bool taken = false;
        if (!info.exists() || info.isDir() || !iszipname(info.fileName())) {
            selections.sourcearchivepath.clear();
            selections.sourcearchivename.clear();
            uncheck(ckbnetwork);
            if (info.exists() && !info.isDir()) setwarning("a zip file must be selected");
        } else {
            taken = true;
            selections.selectedfile.set(file.toStdString());
            selections.sourcearchivepath.set(file.toStdString());
            selections.sourcearchivename.set(info.fileName().toStdString());
            state_.operationtrack.changeoperation(file.toStdString(), control::opunzip);
            edtarchivename->setText(file);
        }
        control_->showselections(operations::SummaryPart::source);
        proenabletreev(!taken);
    } else {
        proenabletreev(true);
    }
}

void TForm1::ckbdestlocationClick() {
    control::Selections& selections = state_.selections;
    const bool checked = ckbdestlocation->isChecked();
    selections.networkdestchecked = checked;
    const int32_t operation = state_.operationtrack.current();
    if (!checked) {
        selections.destinationfolder.clear();
        edtarchivename->clear();
    } else if (zipside(operation)) {
        const Picked picked = pickfolder(ckbdestlocation, selections.destinationfolder);
        if (picked == Picked::cancelled) {
            ckbdestlocationClick();  // as unchecking the box
            return;
        }
        if (picked == Picked::folder) {
            const std::string destination =
                control::withtrailingslash(selections.destinationfolder.get());
            selections.archivepath.set(destination + control_->makearchivename());
            edtarchivename->setText(QString::fromStdString(destination) + archivenamepattern());
        }
    } else if (unzipside(operation)) {
        if (pickfolder(ckbdestlocation, selections.extractfolder) == Picked::cancelled) {
            ckbdestlocationClick();
            return;
        }
    }
    control_->showselections(operations::SummaryPart::destination);
    processmessages();
}

}  // namespace morvalen::ui
