/*
 * A window that shows a zip archive's entries as a tree, filters and sorts them, extracts the
 * selection, adds files, tests the archive and lets entries be dragged out or files dropped in;
 * also the main window's menu actions that open such windows and choose the compression level.
 * ArchiveModel turns the session's flat item list into a tree of nodes, and a
 * QSortFilterProxyModel sits between it and the QTreeView. Long operations run one at a time on a
 * QThread through runbusy, which disables the actions, polls the session's progress and shows a
 * report when the thread ends. session_.stop is the flag that stop, endworker and askpassword
 * share with the worker. Recent archives and folders are kept in QSettings.
 */
#include "ui/archive_view_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "control/program_state.h"
#include "control/user_messages.h"
#include "platform/datetime.h"
#include "support/messages.h"
#include "ui/main_window_helpers.h"
#include "ui/password_dialog.h"

namespace morvalen::ui {

namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kRecentArchives = "recent/archives";
constexpr const char* kRecentFolders = "recent/folders";

// Reads the list stored under key in the default QSettings; it is empty when nothing was stored
// yet.
QStringList recentlist(const char* key) {
    return QSettings().value(QString::fromLatin1(key)).toStringList();
}

// Passes the stored list and the new path through operations::withrecent and stores whatever comes
// back.
void remember(const char* key, const QString& path) {
    std::vector<std::string> list;
    for (const QString& p : recentlist(key)) list.push_back(p.toStdString());
    QStringList kept;
    for (const std::string& p : operations::withrecent(list, path.toStdString())) kept << qs(p);
    QSettings().setValue(QString::fromLatin1(key), kept);
}

// Milliseconds are dropped: the view shows times to the second.
QDateTime qdatetime(platform::TDateTime value) {
    const platform::DateTimeParts p = platform::decodedatetime(value);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

}  // namespace

// ---- ExtractingMimeData

QStringList ExtractingMimeData::formats() const {
    // Only a URI list is offered, so retrieveData is the one way a receiver can get at the data.
    return {QString::fromLatin1(kUriList)};
}

bool ExtractingMimeData::hasFormat(const QString& mimetype) const {
    return mimetype == QLatin1String(kUriList);
}

QVariant ExtractingMimeData::retrieveData(const QString& mimetype, QMetaType) const {
    if (mimetype != QLatin1String(kUriList)) return {};
    // extract_ runs on the first request only. Later requests during the same drag reuse the
    // cached URLs, so the entries are not extracted again.
    if (!urls_) urls_ = extract_();
    QList<QVariant> list;
    for (const QUrl& url : *urls_) list << url;
    return list;
}

// ---- ArchiveModel

struct ArchiveModel::Node {
    QString name;                                   // the last part
    QString path;                                   // the archive name, a folder's ending in "/"
    // Points into the root's own vector, so that vector must not change while the nodes refer to
    // it.
    const operations::ArchiveItem* item = nullptr;  // none for a folder only implied
    Node* parent = nullptr;
    // The node's position among its parent's children. child() sets it, and parent() uses it to
    // build the parent's index.
    int row = 0;
    int64_t size = 0, packed = 0;  // a folder's: the sums of what it holds
    std::vector<std::unique_ptr<Node>> children;
    std::vector<operations::ArchiveItem> own;  // the root keeps the items here

    // Always appends a new node and never looks for an existing one with that name. Folders go
    // through the folders hash in setitems, so that each folder is made only once.
    Node* child(const QString& part, const QString& childpath) {
        auto node = std::make_unique<Node>();
        node->name = part;
        node->path = childpath;
        node->parent = this;
        node->row = static_cast<int>(children.size());
        children.push_back(std::move(node));
        return children.back().get();
    }
};

ArchiveModel::ArchiveModel(std::string language, QObject* parent)
    : QAbstractItemModel(parent), language_(std::move(language)), root_(std::make_unique<Node>()) {}

ArchiveModel::~ArchiveModel() = default;

// Rebuilds the whole tree inside a model reset. For "a/b/c.txt", folderof("a/b/") first makes "a/"
// under the root, named "a", then "a/b/", named "b". The file node "c.txt" then goes under "a/b/",
// with path "a/b/c.txt".
void ArchiveModel::setitems(const std::vector<operations::ArchiveItem>& items) {
    beginResetModel();
    root_ = std::make_unique<Node>();
    // The items are copied before the loop takes their addresses, so every node's item points into
    // this vector.
    root_->own = items;
    QHash<QString, Node*> folders;
    // The empty path is the root, which is where folderof's recursion ends.
    folders.insert(QString(), root_.get());
    // The folder node of a path ending in "/", made with its parents when missing.
    std::function<Node*(const QString&)> folderof = [&](const QString& path) -> Node* {
        if (Node* found = folders.value(path)) return found;
        // Searching from size - 2 skips the trailing "/". In "a/b/" this finds the slash at 1, so
        // the parent is "a/". In "a/" it finds none, so the parent is the root.
        const int cut = path.lastIndexOf(QLatin1Char('/'), path.size() - 2);
        Node* parent = folderof(cut < 0 ? QString() : path.left(cut + 1));
        Node* node = parent->child(path.mid(cut + 1).chopped(1), path);
        folders.insert(path, node);
        return node;
    };
    for (const operations::ArchiveItem& item : root_->own) {
        QString name = qs(item.name);
        // An explicit folder entry is keyed with a trailing "/", just like an implied one, so a
        // folder listed after its files finds the node they already made.
        if (item.folder && !name.endsWith(QLatin1Char('/'))) name += QLatin1Char('/');
        Node* node = nullptr;
        if (item.folder) {
            node = folderof(name);
        } else {
            const int cut = name.lastIndexOf(QLatin1Char('/'));
            node =
                folderof(cut < 0 ? QString() : name.left(cut + 1))->child(name.mid(cut + 1), name);
        }
        // A folder entry starts from its own sizes; the totals pass below then adds what it holds.
        node->item = &item;
        node->size = item.size;
        node->packed = item.packed;
    }
    // Folder totals, deepest first.
    std::function<void(Node*)> total = [&](Node* node) {
        for (auto& child : node->children) {
            total(child.get());
            node->size += child->size;
            node->packed += child->packed;
        }
    };
    // The root is left out, so its own size and packed stay 0.
    for (auto& child : root_->children) total(child.get());
    endResetModel();
}

// An invalid index stands for the root, so a call with an invalid parent reaches the top-level
// entries.
ArchiveModel::Node* ArchiveModel::nodeof(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

// The internal pointer of every index is its node, which nodeof reads back.
QModelIndex ArchiveModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* node = nodeof(parent);
    if (row < 0 || column < 0 || column >= columncount ||
        row >= static_cast<int>(node->children.size())) {
        return {};
    }
    return createIndex(row, column, node->children[static_cast<size_t>(row)].get());
}

QModelIndex ArchiveModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    Node* parent = nodeof(child)->parent;
    // Top-level nodes get an invalid parent, as Qt expects, and a parent's index is always in
    // column 0.
    if (!parent || parent == root_.get()) return {};
    return createIndex(parent->row, 0, parent);
}

int ArchiveModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children, so the expand arrows appear in the name column only.
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(nodeof(parent)->children.size());
}

int ArchiveModel::columnCount(const QModelIndex&) const {
    return columncount;
}

QVariant ArchiveModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* node = nodeof(index);
    const operations::ArchiveItem* item = node->item;
    // A node counts as a folder when it holds entries or is a folder entry itself, even an empty
    // one.
    const bool folder = !node->children.empty() || (item && item->folder);
    // An item that carries only the node's sums, so that ratiopercent gives a folder the ratio of
    // everything it holds.
    operations::ArchiveItem totals;
    totals.size = node->size;
    totals.packed = node->packed;
    // The full name in the archive, which selectednames and mimeData pass on.
    if (role == pathrole) return node->path;
    if (role == sortrole) {
        switch (index.column()) {
            case name:
                // Folders before files, then by name.
                return QString((folder ? QLatin1String("0") : QLatin1String("1")) + node->name);
            case size:
                return static_cast<qlonglong>(node->size);
            case packed:
                return static_cast<qlonglong>(node->packed);
            case ratio:
                return operations::ratiopercent(totals);
            case modified:
                return item ? item->modified : 0.0;
            case method:
                return item && !folder ? qs(operations::methodname(item->method)) : QString();
            case encrypted:
                return item && item->encrypted;
            default:
                return {};
        }
    }
    // The numeric columns, from size to ratio, are aligned to the right.
    if (role == Qt::TextAlignmentRole && index.column() >= size && index.column() <= ratio)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    // The default locale gives the user's digit grouping and short date format.
    const QLocale locale;
    switch (index.column()) {
        case name:
            return node->name;
        case size:
            return locale.toString(static_cast<qlonglong>(node->size));
        case packed:
            return locale.toString(static_cast<qlonglong>(node->packed));
        case ratio:
            return QStringLiteral("%1 %").arg(operations::ratiopercent(totals));
        case modified:
            return item ? locale.toString(qdatetime(item->modified), QLocale::ShortFormat)
                        : QString();
        case method:
            return item && !folder ? qs(operations::methodname(item->method)) : QString();
        case encrypted:
            return item && item->encrypted ? qs(support::message(language_, support::Msg::yesmark))
                                           : QString();
        default:
            return {};
    }
}

QVariant ArchiveModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by section, so the order must follow the column numbers.
    static constexpr support::Msg kTitles[] = {
        support::Msg::columnname,     support::Msg::columnsize,     support::Msg::columnpacked,
        support::Msg::columnratio,    support::Msg::columnmodified, support::Msg::columnmethod,
        support::Msg::columnencrypted};
    if (section < 0 || section >= columncount) return {};
    return qs(support::message(language_, kTitles[section]));
}

Qt::ItemFlags ArchiveModel::flags(const QModelIndex& index) const {
    // The empty area below the rows also accepts drops.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList ArchiveModel::mimeTypes() const {
    return {QString::fromLatin1(kUriList)};
}

// Gives one name per dragged row: only column 0 is counted and repeated paths are skipped. It
// returns no data when dragged is unset or nothing was named.
QMimeData* ArchiveModel::mimeData(const QModelIndexList& indexes) const {
    QStringList names;
    for (const QModelIndex& index : indexes) {
        const QString path = nodeof(index)->path;
        if (index.column() == 0 && !names.contains(path)) names << path;
    }
    return dragged && !names.isEmpty() ? dragged(names) : nullptr;
}

Qt::DropActions ArchiveModel::supportedDropActions() const {
    return Qt::CopyAction;
}

Qt::DropActions ArchiveModel::supportedDragActions() const {
    return Qt::CopyAction;
}

bool ArchiveModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                   const QModelIndex&) const {
    // Our own entries dragged back in are not files to add.
    return dropped && data && data->hasUrls() && !qobject_cast<const ExtractingMimeData*>(data);
}

// Only local files are passed on, and a drop with none of them is refused. Where the drop lands
// does not change the paths handed to dropped.
bool ArchiveModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return false;
    dropped(paths);
    return true;
}

// ---- ArchiveViewWindow

ArchiveViewWindow* ArchiveViewWindow::open(const QString& archive, const std::string& language,
                                           QString& error, QWidget* parent,
                                           ArchiveViewChoosers choosers) {
    // The window is built first because it owns the session that opens the archive. When opening
    // fails, error gets the message and the session's reason, the window is deleted and null is
    // returned.
    auto* window = new ArchiveViewWindow(language, std::move(choosers), parent);
    if (!window->session_.open(archive.toStdString())) {
        error = qs(support::message(language, support::Msg::archiveunreadable)) +
                QStringLiteral(" : ") + qs(window->session_.error());
        delete window;
        return nullptr;
    }
    window->reload();
    window->tree_->setFocus();  // the keys move among the entries at once
    // With several top-level names, extraction into a folder named after the archive is checked by
    // default.
    window->namedfolder_->setChecked(window->session_.toplevelnames().size() > 1);
    // An archive is recorded as recent only once it has opened.
    remember(kRecentArchives, archive);
    return window;
}

ArchiveViewWindow::ArchiveViewWindow(const std::string& language, ArchiveViewChoosers choosers,
                                     QWidget* parent)
    : QMainWindow(parent), language_(language), choosers_(std::move(choosers)) {
    setObjectName(QStringLiteral("ArchiveView"));
    // The window deletes itself on close; the destructor still waits for a running worker.
    setAttribute(Qt::WA_DeleteOnClose);
    // With a parent it is still a top-level window of its own, not a child widget.
    if (parent) setWindowFlag(Qt::Window);
    // A chooser left empty falls back to a Qt file dialog, or to askentrypassword for passwords.
    if (!choosers_.folder) {
        choosers_.folder = [](QWidget* owner, const QString& start) {
            return QFileDialog::getExistingDirectory(owner, QString(), start);
        };
    }
    if (!choosers_.files) {
        choosers_.files = [](QWidget* owner, const QString& start) {
            return QFileDialog::getOpenFileNames(owner, QString(), start);
        };
    }
    if (!choosers_.password) {
        choosers_.password = [language](QWidget* owner, const QString& entry, bool wrong) {
            return askentrypassword(owner, entry, wrong, language);
        };
    }
    // The session may ask from the worker thread, so the question goes through askpassword.
    session_.password = [this](const std::string& entry, bool wrong) {
        return askpassword(entry, wrong);
    };

    model_ = new ArchiveModel(language_, this);
    // Each drag gets mime data whose extraction waits until a receiver asks for the URLs.
    model_->dragged = [this](const QStringList& names) -> QMimeData* {
        return new ExtractingMimeData([this, names] { return extractfordrag(names); });
    };
    model_->dropped = [this](const QStringList& paths) { addfiles(paths); };
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    // Recursive filtering keeps the folders of matching entries, so a match deep in the tree stays
    // reachable.
    proxy_->setRecursiveFilteringEnabled(true);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy_->setFilterKeyColumn(ArchiveModel::name);
    // Sorting by sortrole orders sizes as numbers and puts folders first.
    proxy_->setSortRole(ArchiveModel::sortrole);

    tree_ = new QTreeView;
    tree_->setObjectName(QStringLiteral("entries"));
    tree_->setModel(proxy_);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(ArchiveModel::name, Qt::AscendingOrder);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setDragEnabled(true);
    tree_->setAcceptDrops(true);
    tree_->setDropIndicatorShown(false);
    tree_->setDragDropMode(QAbstractItemView::DragDrop);
    tree_->setDefaultDropAction(Qt::CopyAction);
    tree_->setUniformRowHeights(true);  // fast with many entries
    tree_->header()->setSectionResizeMode(QHeaderView::Interactive);
    // Deeper names come with more indentation: the name column grows to them.
    connect(tree_, &QTreeView::expanded, this,
            [this] { tree_->resizeColumnToContents(ArchiveModel::name); });

    results_ = new QListWidget;
    results_->setObjectName(QStringLiteral("results"));

    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setPlaceholderText(text(support::Msg::filter));
    filter_->setClearButtonEnabled(true);
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& value) {
        proxy_->setFilterFixedString(value);
        // Everything is expanded so that matches inside closed folders can be seen.
        if (!value.isEmpty()) tree_->expandAll();
    });

    namedfolder_ = new QCheckBox(text(support::Msg::namedfolder));
    namedfolder_->setObjectName(QStringLiteral("namedfolder"));
    level_ = new QComboBox;
    level_->setObjectName(QStringLiteral("level"));
    level_->setToolTip(text(support::Msg::compressionlevel));
    // The item data are the levels that addfiles hands to engine::compressionlevel; index 2, the
    // normal level, is the default.
    level_->addItem(text(support::Msg::levelstored), 0);
    level_->addItem(text(support::Msg::levelfastest), 1);
    level_->addItem(text(support::Msg::levelnormal), -1);
    level_->addItem(text(support::Msg::levelmaximum), 9);
    level_->setCurrentIndex(2);

    QToolBar* tools = addToolBar(QString());
    tools->setObjectName(QStringLiteral("archivetools"));
    tools->setMovable(false);
    QAction* extract = tools->addAction(text(support::Msg::extractselected));
    extract->setObjectName(QStringLiteral("extractselected"));
    extract->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(extract, &QAction::triggered, this, [this] { extractselected(); });
    tools->addWidget(namedfolder_);
    tools->addSeparator();
    QAction* add = tools->addAction(text(support::Msg::addfiles));
    add->setObjectName(QStringLiteral("addfiles"));
    add->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(add, &QAction::triggered, this, [this] { addchosenfiles(); });
    tools->addWidget(new QLabel(text(support::Msg::compressionlevel) + QStringLiteral(" ")));
    tools->addWidget(level_);
    tools->addSeparator();
    QAction* test = tools->addAction(text(support::Msg::testarchive));
    test->setObjectName(QStringLiteral("testarchive"));
    test->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(test, &QAction::triggered, this, [this] { testarchive(); });
    // These three are what setbusy disables while a worker runs.
    actions_ = {extract, add, test};

    // The standard Close shortcut closes the window, which goes through closeEvent.
    auto* closing = new QAction(this);
    closing->setShortcut(QKeySequence::Close);
    connect(closing, &QAction::triggered, this, [this] { close(); });
    addAction(closing);

    // While a worker runs: how far it is, and a way to stop it.
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setFormat(QStringLiteral("%p %"));
    stop_ = new QPushButton(text(support::Msg::stop));
    stop_->setObjectName(QStringLiteral("stop"));
    stop_->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(stop_);
    progress_->hide();
    stop_->hide();
    pulse_ = new QTimer(this);
    // Every 100 ms showprogress reads the session's counters, which the worker updates.
    pulse_->setInterval(100);
    connect(pulse_, &QTimer::timeout, this, [this] { showprogress(); });

    // Every action in sight, none behind the tool bar's overflow button.
    tools->setMinimumWidth(tools->sizeHint().width());

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(filter_);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(tree_);
    split->addWidget(results_);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    layout->addWidget(split);
    setCentralWidget(central);
    resize(900, 600);
}

ArchiveViewWindow::~ArchiveViewWindow() {
    // Waits for a running worker, so it never runs on a window that is gone.
    endworker();
}

// A window closed while its worker runs: the worker is stopped and waited for, so
// that an add leaves the archive whole and nothing runs on a window that is gone.
void ArchiveViewWindow::closeEvent(QCloseEvent* event) {
    endworker();
    QMainWindow::closeEvent(event);
}

// Blocks the window's thread until the worker returns. Because worker_ is null by the time the
// finished signal is handled, that handler returns at once and no report is shown.
void ArchiveViewWindow::endworker() {
    if (worker_ == nullptr) return;
    session_.stop = true;
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    setbusy(false);
}

void ArchiveViewWindow::stop() {
    // Only asks the worker to end; it finishes by itself, and the finished handler shows the
    // report.
    if (worker_ != nullptr) session_.stop = true;
}

void ArchiveViewWindow::setbusy(bool busy) {
    for (QAction* action : actions_) action->setEnabled(!busy);
    level_->setEnabled(!busy);
    namedfolder_->setEnabled(!busy);
    // No drags while busy, since a drag would extract from an archive that may be changing.
    tree_->setDragEnabled(!busy);
    progress_->setVisible(busy);
    stop_->setVisible(busy);
    if (busy) {
        // A range of 0 to 0 shows a moving bar until showprogress learns the total.
        progress_->setRange(0, 0);  // moving until the entries are counted
        pulse_->start();
    } else {
        pulse_->stop();
    }
}

void ArchiveViewWindow::showprogress() {
    const int32_t total = session_.progress.total.load();
    // The total stays 0 until the entries are counted; clamp keeps done within the range.
    if (total <= 0) return;
    progress_->setRange(0, total);
    progress_->setValue(std::clamp(session_.progress.done.load(), 0, total));
}

void ArchiveViewWindow::runbusy(support::Msg busytext,
                                std::function<operations::ArchiveReport()> work,
                                std::function<void(const operations::ArchiveReport&)> done) {
    // Only one worker at a time: a call while one runs is ignored silently.
    if (worker_ != nullptr) return;
    // The worker writes the report and the finished handler reads it; both hold this shared
    // pointer.
    auto report = std::make_shared<operations::ArchiveReport>();
    // Reset before starting, otherwise a stop left over from the last run would end the new worker
    // at once.
    session_.stop = false;
    worker_ = QThread::create([work = std::move(work), report] { *report = work(); });
    // The handler runs on the window's thread. wait makes sure the thread has fully ended before
    // it is deleted.
    connect(worker_, &QThread::finished, this, [this, report, done = std::move(done)] {
        if (worker_ == nullptr) return;  // ended by endworker()
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
        setbusy(false);
        done(*report);
    });
    setbusy(true);
    statusBar()->showMessage(text(busytext));
    worker_->start();
}

// Asked on the worker's thread, shown on the window's. The worker gives up waiting
// when stopped, so that a window closing while the question is on its way never
// waits for a worker that waits for it.
engine::Password ArchiveViewWindow::askpassword(const std::string& entry, bool wrong) {
    // On the window's own thread (a drag's extraction), a queued call would never run while this
    // thread waits, so the question is asked directly.
    if (QThread::currentThread() == thread()) {
        return choosers_.password(this, qs(entry), wrong);  // a drag's extraction
    }
    struct Answer {
        std::mutex lock;
        std::condition_variable given;
        bool answered = false, abandoned = false;
        engine::Password password;
    };
    auto answer = std::make_shared<Answer>();
    // A functor sent to an object of another thread is queued, so the dialog opens on the window's
    // thread.
    QMetaObject::invokeMethod(this, [this, answer, entry = qs(entry), wrong] {
        {
            const std::lock_guard hold(answer->lock);
            // The worker has given up waiting, so no dialog is shown.
            if (answer->abandoned) return;
        }
        engine::Password password =
            session_.stop ? engine::Password() : choosers_.password(this, entry, wrong);
        const std::lock_guard hold(answer->lock);
        answer->password = std::move(password);
        answer->answered = true;
        answer->given.notify_all();
    });
    std::unique_lock hold(answer->lock);
    while (!answer->answered) {
        if (session_.stop) {
            answer->abandoned = true;
            return nullptr;
        }
        // Wakes every 50 ms to check stop again, even when no answer comes.
        answer->given.wait_for(hold, std::chrono::milliseconds(50));
    }
    return std::move(answer->password);
}

QString ArchiveViewWindow::text(support::Msg number) const {
    return qs(support::message(language_, number));
}

void ArchiveViewWindow::reload() {
    model_->setitems(session_.items());
    setWindowTitle(QFileInfo(qs(session_.archive())).fileName() + QStringLiteral(" - Morvalen"));
    // Every column is fitted to the new entries.
    for (int c = 0; c < ArchiveModel::columncount; ++c) tree_->resizeColumnToContents(c);
}

QStringList ArchiveViewWindow::selectednames() const {
    QStringList names;
    // selectedRows gives one index per selected row, but the same path is still only taken once.
    for (const QModelIndex& index : tree_->selectionModel()->selectedRows(ArchiveModel::name)) {
        const QString path = index.data(ArchiveModel::pathrole).toString();
        if (!names.contains(path)) names << path;
    }
    return names;
}

void ArchiveViewWindow::showreport(const operations::ArchiveReport& report, support::Msg donetext) {
    results_->clear();
    // A failed operation shows only its error.
    if (!report.done) {
        results_->addItem(qs(report.error));
        statusBar()->showMessage(qs(report.error));
        return;
    }
    if (report.stopped) results_->addItem(text(support::Msg::operationstopped));
    // The done text's "%1" receives the number of files.
    QString summary = text(donetext).arg(report.files);
    if (report.renamed > 0) {
        summary += QStringLiteral(" ; ") + text(support::Msg::entriesrenamed).arg(report.renamed);
    }
    results_->addItem(summary);
    if (!report.folder.empty())
        results_->addItem(text(support::Msg::extractedinto).arg(qs(report.folder)));
    for (const auto& failure : report.failures) {
        results_->addItem(qs(failure.name) + QStringLiteral(" : ") +
                          text(support::Msg::entryfailed) + QStringLiteral(" ; ") +
                          qs(failure.reason));
    }
    for (const std::string& line : report.log) results_->addItem(qs(line));
    if (!report.error.empty()) results_->addItem(qs(report.error));
    statusBar()->showMessage(summary);
}

void ArchiveViewWindow::extractselected() {
    const QStringList recent = recentlist(kRecentFolders);
    // Starts in the folder of the last extraction, or else in the archive's own folder.
    const QString start =
        recent.isEmpty() ? QFileInfo(qs(session_.archive())).absolutePath() : recent.first();
    const QString folder = choosers_.folder(this, start);
    // A cancelled dialog leaves everything as it was.
    if (folder.isEmpty()) return;
    remember(kRecentFolders, folder);
    std::vector<std::string> names;
    for (const QString& name : selectednames()) names.push_back(name.toStdString());
    runbusy(
        support::Msg::extracting,
        [this, names, output = folder.toStdString(), named = namedfolder_->isChecked()] {
            return session_.extract(names, output, named);
        },
        [this](const operations::ArchiveReport& report) {
            showreport(report, support::Msg::entriesextracted);
        });
}

void ArchiveViewWindow::testarchive() {
    runbusy(
        support::Msg::testing, [this] { return session_.test(); },
        [this](const operations::ArchiveReport& report) {
            showreport(report, support::Msg::entriessound);
        });
}

void ArchiveViewWindow::addchosenfiles() {
    const QStringList paths =
        choosers_.files(this, QFileInfo(qs(session_.archive())).absolutePath());
    if (!paths.isEmpty()) addfiles(paths);
}

void ArchiveViewWindow::addfiles(const QStringList& paths) {
    if (busy()) return;
    std::vector<std::string> list;
    for (const QString& path : paths) list.push_back(path.toStdString());
    // A level that engine::compressionlevel does not know falls back to cldefault.
    const auto level = engine::compressionlevel(level_->currentData().toInt())
                           .value_or(engine::TCompressionLevel::cldefault);
    runbusy(
        support::Msg::adding, [this, list, level] { return session_.add(list, level); },
        [this](const operations::ArchiveReport& report) {
            // The view is reloaded only after a complete add; a stopped or failed one leaves the
            // list as it was.
            if (report.done && !report.stopped) reload();
            showreport(report, support::Msg::entriesadded);
        });
}

QList<QUrl> ArchiveViewWindow::extractfordrag(const QStringList& names) {
    // While busy, the drop gets no URLs.
    if (busy()) return {};  // the archive may be in the middle of a change
    // Each drag has its own temporary folder, kept in dragfolders_ so that the files outlive this
    // call.
    auto folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/morvalen-XXXXXX"));
    QList<QUrl> urls;
    if (!folder->isValid()) return urls;
    std::vector<std::string> chosen;
    for (const QString& name : names) chosen.push_back(name.toStdString());
    // The drop waits for its files: extracted here, with a busy cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Runs on the window's thread, so a password question takes askpassword's direct path.
    const operations::ArchiveReport report = session_.extract(chosen, folder->path().toStdString());
    QApplication::restoreOverrideCursor();
    if (!report.done) {
        showreport(report, support::Msg::entriesextracted);
        return urls;
    }
    // URLs are given only for names that exist after extraction, and folder names lose their
    // trailing "/": "docs/" becomes "<temp>/docs".
    for (const QString& name : names) {
        QString path = folder->path() + QLatin1Char('/') + name;
        if (path.endsWith(QLatin1Char('/'))) path.chop(1);
        if (QFileInfo::exists(path)) urls << QUrl::fromLocalFile(path);
    }
    // Kept until the window is deleted, since the receiver still reads the files after the drop.
    dragfolders_.push_back(std::move(folder));
    return urls;
}

// ---- the main window's actions

void addarchiveviewactions(QMenu* menu, QWidget* owner, control::ProgramState& state,
                           std::function<void(const QString& archive)> openview) {
    // Texts come in the program's current language.
    auto text = [&](support::Msg number) { return qs(control::message(state, number)); };

    QAction* open = menu->addAction(text(support::Msg::openarchive));
    open->setObjectName(QStringLiteral("mnuopenarchive"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    owner->addAction(open);  // the shortcut works with the menu shut
    QObject::connect(open, &QAction::triggered, owner, [owner, openview] {
        const QStringList recent = recentlist(kRecentArchives);
        // Starts in the folder of the most recent archive, or else in the home folder.
        const QString start =
            recent.isEmpty() ? QDir::homePath() : QFileInfo(recent.first()).absolutePath();
        const QString path = QFileDialog::getOpenFileName(
            owner, QString(), start, QStringLiteral("ZIP (*.zip *.ZIP *.Zip);;* (*)"));
        if (!path.isEmpty()) openview(path);
    });

    QMenu* recent = menu->addMenu(text(support::Msg::recentarchives));
    recent->menuAction()->setObjectName(QStringLiteral("mnurecentarchives"));
    // Rebuilt each time it opens, so it shows the list as it is now.
    QObject::connect(recent, &QMenu::aboutToShow, recent, [recent, openview] {
        recent->clear();
        for (const QString& path : recentlist(kRecentArchives)) {
            QObject::connect(recent->addAction(path), &QAction::triggered, recent,
                             [openview, path] { openview(path); });
        }
    });

    QMenu* levels = menu->addMenu(text(support::Msg::compressionlevel));
    levels->menuAction()->setObjectName(QStringLiteral("mnulevel"));
    auto* group = new QActionGroup(levels);
    const std::pair<support::Msg, int> choices[] = {{support::Msg::levelstored, 0},
                                                    {support::Msg::levelfastest, 1},
                                                    {support::Msg::levelnormal, -1},
                                                    {support::Msg::levelmaximum, 9}};
    for (const auto& [label, level] : choices) {
        QAction* action = levels->addAction(text(label));
        // Normal (-1) is named mnulevel6, the name retranslatearchiveviewactions looks for.
        action->setObjectName(QStringLiteral("mnulevel%1").arg(level < 0 ? 6 : level));
        action->setCheckable(true);
        // The checked item follows the program's setting when the menu is built.
        action->setChecked(state.settings.compressionlevel.load() == level);
        group->addAction(action);
        // state is captured by reference and must outlive the menu.
        QObject::connect(action, &QAction::triggered, owner, [&state, level = level] {
            operations::choosecompressionlevel(state, level);
        });
    }
}

namespace {

// Marks in each action of menu that has none the first letter that no other action of
// the menu uses, so that every item can be reached from the keyboard in any language.
void giveaccesskeys(QMenu* menu) {
    // First pass: letters already marked with "&" are taken.
    QSet<QChar> taken;
    for (QAction* action : menu->actions()) {
        const QString text = action->text();
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        if (at >= 0 && at + 1 < text.size()) taken.insert(text.at(at + 1).toLower());
    }
    for (QAction* action : menu->actions()) {
        QString text = action->text();
        // Separators and texts that already have a "&" are left alone.
        if (action->isSeparator() || text.contains(QLatin1Char('&'))) continue;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // With "Open" and "Options", "Open" gets "&Open"; "O" is then taken, so "Options"
            // becomes "O&ptions".
            if (!text.at(i).isLetterOrNumber() || taken.contains(text.at(i).toLower())) continue;
            taken.insert(text.at(i).toLower());
            text.insert(i, QLatin1Char('&'));
            action->setText(text);
            break;
        }
    }
}

}  // namespace

// Finds the actions by object name in the menu and in the menus one level below, then rebuilds the
// access keys of the menu and of the level menu.
void retranslatearchiveviewactions(QMenu* menu, const std::string& language) {
    auto text = [&](support::Msg number) { return qs(support::message(language, number)); };
    const std::pair<const char*, support::Msg> texts[] = {
        {"mnuopenarchive", support::Msg::openarchive},
        {"mnurecentarchives", support::Msg::recentarchives},
        {"mnulevel", support::Msg::compressionlevel},
        {"mnulevel0", support::Msg::levelstored},
        {"mnulevel1", support::Msg::levelfastest},
        {"mnulevel6", support::Msg::levelnormal},
        {"mnulevel9", support::Msg::levelmaximum},
    };
    const auto settext = [&](QAction* action) {
        for (const auto& [name, number] : texts) {
            if (action->objectName() == QLatin1String(name)) action->setText(text(number));
        }
    };
    QMenu* levels = nullptr;
    for (QAction* action : menu->actions()) {
        settext(action);
        if (action->menu() == nullptr) continue;
        for (QAction* inner : action->menu()->actions()) settext(inner);
        // The level menu is kept so that its items get access keys too.
        if (action->objectName() == QLatin1String("mnulevel")) levels = action->menu();
    }
    giveaccesskeys(menu);
    if (levels != nullptr) giveaccesskeys(levels);
}

}  // namespace morvalen::ui
