// The main window's source and destination selection: the folder trees, the file
// list and the two "network" boxes. The folder models watch the disk themselves, so
// the views follow files and folders that come and go without a watcher of ours.

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include "control/program_state.h"
#include "control/user_messages.h"
#include "operations/main_control.h"
#include "support/messages.h"
#include "ui/main_window.h"
#include "ui/main_window_widgets.h"

namespace morvalen::ui {

namespace {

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

    ui_->foldermodel = new QFileSystemModel(this);
    ui_->foldermodel->setObjectName(QStringLiteral("foldermodel"));
    ui_->foldermodel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    ui_->foldermodel->setReadOnly(true);
    ui_->foldermodel->setRootPath(QDir::rootPath());

    ui_->ShellTreeView1 = new QTreeView(client);
    ui_->ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    configurefoldertree(ui_->ShellTreeView1, ui_->foldermodel);
    // The model reads and sorts folders in the background: the selected folder is
    // kept in view while the folders above it fill in.
    connect(ui_->foldermodel, &QFileSystemModel::rowsInserted, this,
            [this](const QModelIndex& parent) { keepcurrentinview(parent); });
    connect(ui_->foldermodel, &QFileSystemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex>& parents) {
                if (parents.isEmpty()) keepcurrentinview({});  // the whole model
                for (const QPersistentModelIndex& parent : parents) keepcurrentinview(parent);
            });

    ui_->filemodel = new QFileSystemModel(this);
    ui_->filemodel->setObjectName(QStringLiteral("filemodel"));
    ui_->filemodel->setFilter(QDir::Files | QDir::NoDotAndDotDot);
    ui_->filemodel->setReadOnly(true);

    ui_->ShellListView1 = new QTreeView(client);
    ui_->ShellListView1->setObjectName(QStringLiteral("ShellListView1"));
    ui_->ShellListView1->setModel(ui_->filemodel);
    ui_->ShellListView1->setRootIsDecorated(false);
    ui_->ShellListView1->setItemsExpandable(false);
    ui_->ShellListView1->setUniformRowHeights(true);
    ui_->ShellListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui_->ShellListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ui_->ShellListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The name takes the room left; size, type and date as wide as what they show.
    QHeaderView* header = ui_->ShellListView1->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < ui_->filemodel->columnCount(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Room for a name of twenty letters beside the other columns at the least size.
    ui_->ShellListView1->setMinimumWidth(
        header->fontMetrics().horizontalAdvance(QString(80, QLatin1Char('x'))));
    ui_->ShellListView1->hide();
    connect(ui_->ShellListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ShellListView1SelectItem(); });
    connect(ui_->ShellListView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ShellListView1Change(); });
    // A double-click on an archive shows what it holds.
    connect(ui_->ShellListView1, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) {
                const QString path = ui_->filemodel->filePath(index);
                if (openable(path) && !QFileInfo(path).isDir()) showarchiveview(path);
            });
}

// Selects the folder in the source tree before its handlers are attached: the
// selections stay empty until the user picks a folder.
void TForm1::pointfoldertree(const QString& path) {
    const QModelIndex index = ui_->foldermodel->index(path);
    ui_->ShellTreeView1->setCurrentIndex(index);
    ui_->ShellTreeView1->scrollTo(index, QAbstractItemView::PositionAtCenter);
    showlistfolder(path);
    selections().pointsourcefolder(path.toStdString());
}

operations::SelectionService& TForm1::selections() {
    return control_->selections();
}

// Scrolls once the view has laid the new rows out, after the pending events. An
// invalid index stands for a change of the whole model.
void TForm1::keepcurrentinview(const QModelIndex& changed) {
    for (QTreeView* tree : {ui_->ShellTreeView1, ui_->shelltreeview2}) {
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
    connect(ui_->ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TForm1::onfoldertreecurrent);
    // A click on the folder the tree was pointed at picks it as well.
    connect(ui_->ShellTreeView1, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const QString path = ui_->foldermodel->filePath(index);
        if (index == ui_->ShellTreeView1->currentIndex() &&
            selections().repicks(path.toStdString())) {
            ShellTreeView1Change(path);
        }
    });
}

void TForm1::showlistfolder(const QString& path) {
    clearinglistselection_ = true;
    ui_->ShellListView1->selectionModel()->clear();
    clearinglistselection_ = false;
    ui_->filemodel->setRootPath(path);
    ui_->ShellListView1->setRootIndex(ui_->filemodel->index(path));
}

QString TForm1::foldertreepath() const {
    const QModelIndex index = ui_->ShellTreeView1->currentIndex();
    return index.isValid() ? ui_->foldermodel->filePath(index) : QString();
}

QString TForm1::destinationtreepath() const {
    if (ui_->shelltreeview2 == nullptr) return {};
    const QModelIndex index = ui_->shelltreeview2->currentIndex();
    return index.isValid() ? ui_->foldermodel->filePath(index) : QString();
}

QString TForm1::filelistfolder() const {
    return ui_->filemodel->rootPath();
}

bool TForm1::hasdestinationtree() const {
    return ui_->shelltreeview2 != nullptr;
}

// ---- the source tree

// The trees' "changing" check, made once the view has moved: a refused folder gives
// the selection back to the previous one. Empty when refused.
QString TForm1::acceptedfolder(QTreeView* tree, const QModelIndex& current,
                               const QModelIndex& previous) {
    if (revertingselection_ || !current.isValid()) return {};
    const QString path = ui_->foldermodel->filePath(current);
    const bool allowed =
        tree == ui_->ShellTreeView1 ? ShellTreeView1Changing(path) : ShellTreeView2Changing(path);
    if (allowed) return path;
    revertingselection_ = true;
    tree->selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
    revertingselection_ = false;
    return {};
}

void TForm1::onfoldertreecurrent(const QModelIndex& current, const QModelIndex& previous) {
    const QString path = acceptedfolder(ui_->ShellTreeView1, current, previous);
    if (path.isEmpty()) return;
    showlistfolder(path);
    ShellTreeView1Change(path);
    ShellTreeView1SelectionChanged();
}

bool TForm1::ShellTreeView1Changing(const QString& path) {
    return selections().folderallowed(path.toStdString());
}

void TForm1::ShellTreeView1Change(const QString& path) {
    ui_->edtcurrentrep->setText(path);
    if (!selections().picksourcefolder(path.toStdString())) return;
    if (ui_->ckbdestlocation->isChecked()) {
        ui_->edtarchivename->setText(QString::fromStdString(selections().archivenamepattern()));
    }
    if (state_.run.executionmode == control::ExecutionMode::processus) processmessages();
}

void TForm1::ShellTreeView1SelectionChanged() {
    const QModelIndex index = ui_->ShellTreeView1->currentIndex();
    if (index.isValid()) {
        const QString path = ui_->foldermodel->filePath(index);
        if (QFileInfo(path).isDir()) {
            ui_->edtcurrentrep->setText(path);
        } else {
            ui_->ShellTreeView1->selectionModel()->clearSelection();
        }
    }
    if (state_.run.executionmode == control::ExecutionMode::processus) processmessages();
}

void TForm1::proenabletreev(bool enable) {
    ui_->ShellTreeView1->setEnabled(enable);
    QPalette palette = ui_->ShellTreeView1->palette();
    palette.setColor(QPalette::Base,
                     enable ? this->palette().color(QPalette::Window) : QColor(192, 192, 192));
    // Silver is light under any theme: the folder names on it stay dark.
    palette.setColor(QPalette::Text,
                     enable ? this->palette().color(QPalette::Text) : QColor(Qt::black));
    ui_->ShellTreeView1->setPalette(palette);
}

// ---- the destination tree

// The destination tree takes half of the row, its label at the row's end.
void TForm1::createdestinationtree() {
    ongui([this] {
        if (ui_->shelltreeview2 != nullptr) return;
        ui_->shelltreeview2 = new QTreeView(centralWidget());
        ui_->shelltreeview2->setObjectName(QStringLiteral("shelltreeview2"));
        configurefoldertree(ui_->shelltreeview2, ui_->foldermodel);
        const QModelIndex current = ui_->ShellTreeView1->currentIndex();
        ui_->shelltreeview2->setCurrentIndex(current);
        ui_->shelltreeview2->scrollTo(current);
        connect(ui_->shelltreeview2->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &TForm1::ondestinationtreecurrent);
        ui_->treerow->addWidget(ui_->shelltreeview2, 1);
        QWidget::setTabOrder(ui_->ShellTreeView1, ui_->shelltreeview2);

        ui_->lbltreeview2 = new QLabel(centralWidget());
        ui_->lbltreeview2->setObjectName(QStringLiteral("lbltreeview2"));
        QPalette palette = ui_->lbltreeview2->palette();
        palette.setColor(QPalette::Window, QColor(255, 213, 170));  // 0x00AAD5FF
        palette.setColor(QPalette::WindowText, Qt::black);
        ui_->lbltreeview2->setPalette(palette);
        ui_->lbltreeview2->setAutoFillBackground(true);
        ui_->lbltreeview2->setStyleSheet(QStringLiteral("color: black; background-color: %1;")
                                             .arg(QColor(255, 213, 170).name()));
        ui_->lbltreeview2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        ui_->lbltreeview2->setText(verticalcaption(
            QString::fromStdString(control::message(state_, support::Msg::captiondestination))));
        ui_->lbltreeview2->setMargin(3);
        ui_->lbltreeview2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        ui_->treerow->addWidget(ui_->lbltreeview2);
        ui_->shelltreeview2->show();
        ui_->lbltreeview2->show();
    });
}

void TForm1::removedestinationtree() {
    ongui([this] {
        if (ui_->shelltreeview2 == nullptr) return;
        delete ui_->shelltreeview2;
        ui_->shelltreeview2 = nullptr;
        delete ui_->lbltreeview2;
        ui_->lbltreeview2 = nullptr;
    });
}

void TForm1::ondestinationtreecurrent(const QModelIndex& current, const QModelIndex& previous) {
    if (ui_->shelltreeview2 == nullptr) return;
    const QString path = acceptedfolder(ui_->shelltreeview2, current, previous);
    if (!path.isEmpty()) ShellTreeView2Change(path);
}

bool TForm1::ShellTreeView2Changing(const QString& path) {
    return ShellTreeView1Changing(path);
}

void TForm1::ShellTreeView2Change(const QString& path) {
    selections().pickdestinationfolder(path.toStdString());
}

// ---- the file list

void TForm1::ShellListView1Change() {
    ui_->edtcurrentrep->setText(filelistfolder());
    if (state_.run.executionmode == control::ExecutionMode::processus) processmessages();
}

void TForm1::ShellListView1SelectItem() {
    if (clearinglistselection_) return;
    const QModelIndexList rows = ui_->ShellListView1->selectionModel()->selectedRows();
    const QString name = rows.isEmpty() ? QString() : ui_->filemodel->fileName(rows.first());
    selections().pickfile(filelistfolder().toStdString(), name.toStdString());
    offernamedfolder();
}

void TForm1::clearfilelistselection() {
    ongui([this] {
        clearinglistselection_ = true;
        ui_->ShellListView1->selectionModel()->clearSelection();
        clearinglistselection_ = false;
    });
}

// ---- "network SRC" and "network DST"

QString TForm1::dialogstart() const {
    return QDir::rootPath();
}

// The box's handler has run: a box unchecked here must not run it again.
void TForm1::applynetworkbox(QCheckBox* box, const operations::NetworkBox& result) {
    if (!result.checked) box->setChecked(false);
    if (result.archivename)
        ui_->edtarchivename->setText(QString::fromStdString(*result.archivename));
}

void TForm1::unchecknetworkboxes() {
    ongui([this] {
        for (QCheckBox* box : {ui_->ckbnetwork, ui_->ckbdestlocation}) {
            if (!box->isChecked()) continue;
            box->setChecked(false);
            if (box == ui_->ckbnetwork) {
                ckbnetworkClick();
            } else {
                ckbdestlocationClick();
            }
        }
    });
}

// The dialogs of the two boxes: a folder for a zip, an archive to unzip. A
// cancelled dialog gives an empty path.
void TForm1::ckbnetworkClick() {
    const bool checked = ui_->ckbnetwork->isChecked();
    QString chosen;
    if (checked) {
        switch (selections().networksourcechoice()) {
            case operations::NetworkChoice::folder:
                chosen = dialogs_->selectdirectory(this, dialogstart());
                break;
            case operations::NetworkChoice::archive:
                chosen = dialogs_->openfile(this, dialogstart());
                break;
            case operations::NetworkChoice::nothing:
                break;
        }
    }
    const operations::NetworkBox result =
        selections().setnetworksource(checked, chosen.toStdString());
    applynetworkbox(ui_->ckbnetwork, result);
    proenabletreev(result.sourcetreeenabled);
    if (result.checked) offernamedfolder();
}

void TForm1::ckbdestlocationClick() {
    const bool checked = ui_->ckbdestlocation->isChecked();
    QString chosen;
    if (checked && selections().networkdestinationchoice() == operations::NetworkChoice::folder) {
        chosen = dialogs_->selectdirectory(this, dialogstart());
    }
    applynetworkbox(ui_->ckbdestlocation,
                    selections().setnetworkdestination(checked, chosen.toStdString()));
    processmessages();
}

}  // namespace morvalen::ui
