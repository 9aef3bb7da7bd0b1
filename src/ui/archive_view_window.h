#pragma once
// The archive view: one archive's entries in a tree with their sizes, method and
// time, sortable and filtered by name; from it, chosen entries are extracted or
// dragged out to a file manager, the archive is tested, and files dropped on it or
// chosen are added. Every rule is the archive session's; this window only shows it.

#include <QAbstractItemModel>
#include <QMainWindow>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/program_state_fwd.h"
#include "operations/archive_session.h"
#include "support/messages.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTemporaryDir;
class QThread;
class QTimer;
class QTreeView;

namespace morvalen::ui {

// Given out for a drag: the entries are extracted only when the drop target asks
// for the files, into a temporary folder, and the files' URLs are handed over.
class ExtractingMimeData : public QMimeData {
    Q_OBJECT
  public:
    explicit ExtractingMimeData(std::function<QList<QUrl>()> extract)
        : extract_(std::move(extract)) {}
    QStringList formats() const override;
    bool hasFormat(const QString& mimetype) const override;

  protected:
    QVariant retrieveData(const QString& mimetype, QMetaType type) const override;

  private:
    std::function<QList<QUrl>()> extract_;
    mutable std::optional<QList<QUrl>> urls_;
};

// The archive's entries as a tree: folders the names imply are made for them.
class ArchiveModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Column { name, size, packed, ratio, modified, method, encrypted, columncount };
    static constexpr int sortrole = Qt::UserRole;
    static constexpr int pathrole = Qt::UserRole + 1;  // the archive name, a folder's with "/"

    ArchiveModel(std::string language, QObject* parent = nullptr);
    ~ArchiveModel() override;
    void setitems(const std::vector<operations::ArchiveItem>& items);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // What a drag gives and what a drop of files does, set by the window.
    std::function<QMimeData*(const QStringList& names)> dragged;
    std::function<void(const QStringList& paths)> dropped;

  private:
    struct Node;
    Node* nodeof(const QModelIndex& index) const;
    std::string language_;
    std::unique_ptr<Node> root_;
};

// How the window asks for a folder, for files or for an entry's password; tests
// answer in its place.
struct ArchiveViewChoosers {
    std::function<QString(QWidget* parent, const QString& start)> folder;
    std::function<QStringList(QWidget* parent, const QString& start)> files;
    std::function<engine::Password(QWidget* parent, const QString& entry, bool wrong)> password;
};

class ArchiveViewWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Reads the archive; nothing, with error set, when it cannot be read.
    static ArchiveViewWindow* open(const QString& archive, const std::string& language,
                                   QString& error, QWidget* parent = nullptr,
                                   ArchiveViewChoosers choosers = {});
    ~ArchiveViewWindow() override;

    operations::ArchiveSession& session() { return session_; }
    QTreeView* tree() const { return tree_; }
    QSortFilterProxyModel* proxy() const { return proxy_; }
    QListWidget* results() const { return results_; }
    QLineEdit* filterbox() const { return filter_; }
    QCheckBox* namedfolderbox() const { return namedfolder_; }
    QComboBox* levelbox() const { return level_; }
    QProgressBar* progressbar() const { return progress_; }
    QPushButton* stopbutton() const { return stop_; }

    // An extraction, test or add runs on a worker while the window shows its
    // progress; the others wait until it ends.
    bool busy() const { return worker_ != nullptr; }
    // Asks the running operation to stop at its next entry; an add then leaves the
    // archive as it was.
    void stop();

    // The archive names of the selected rows (a folder's with "/").
    QStringList selectednames() const;
    // The user's actions, asking for a folder or files through the choosers; each
    // returns once its worker has started.
    void extractselected();
    void addchosenfiles();
    void testarchive();
    void addfiles(const QStringList& paths);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    ArchiveViewWindow(const std::string& language, ArchiveViewChoosers choosers, QWidget* parent);
    void runbusy(support::Msg busytext, std::function<operations::ArchiveReport()> work,
                 std::function<void(const operations::ArchiveReport&)> done);
    void setbusy(bool busy);
    void showprogress();
    void endworker();
    engine::Password askpassword(const std::string& entry, bool wrong);
    void reload();
    QString text(support::Msg number) const;
    void showreport(const operations::ArchiveReport& report, support::Msg donetext);
    QList<QUrl> extractfordrag(const QStringList& names);

    std::string language_;
    ArchiveViewChoosers choosers_;
    operations::ArchiveSession session_;
    ArchiveModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTreeView* tree_ = nullptr;
    QListWidget* results_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QCheckBox* namedfolder_ = nullptr;
    QComboBox* level_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTimer* pulse_ = nullptr;
    QList<QAction*> actions_;  // disabled while a worker runs
    QThread* worker_ = nullptr;
    std::vector<std::unique_ptr<QTemporaryDir>> dragfolders_;
};

// The archive view's actions in a menu of the main window: open an archive, the
// recent archives, and the compression level of new archives. openview shows the
// archive chosen.
void addarchiveviewactions(QMenu* menu, QWidget* owner, control::ProgramState& state,
                           std::function<void(const QString& archive)> openview);
// Gives the actions added to menu the texts of language, each with an access key.
void retranslatearchiveviewactions(QMenu* menu, const std::string& language);

}  // namespace morvalen::ui
