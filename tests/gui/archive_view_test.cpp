// The archive view driven as a user would: opened on an archive, sorted, filtered,
// entries extracted, the archive tested and added to, entries dragged out.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <memory>

#include "common/recording_host.h"
#include "common/zip_testkit.h"
#include "engine/xipper_reader.h"
#include "engine/xipper_writer.h"
#include "ui/archive_view_window.h"

namespace morvalen::ui {
namespace {

namespace fs = std::filesystem;
using tests::TempDir;

class ArchiveViewTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string archive = dir / "sample.zip";
    QString chosenfolder;
    std::unique_ptr<ArchiveViewWindow> view;

    void SetUp() override {
        tests::writefile(dir / "src/docs/a.txt", "alpha");
        tests::writefile(dir / "src/docs/sub/b.txt", "beta");
        tests::writefile(dir / "src/big.bin", tests::randombytes(50000, 1));
        tests::writefile(dir / "src/z.txt", tests::compressibletext(3000, 2));
        tests::RecordingHost host;
        engine::TXipper writer(host);
        writer.LastEntryPauseMs = 0;
        for (const char* name : {"docs/a.txt", "docs/sub/b.txt", "big.bin", "z.txt"})
            writer.Entries.add(dir / ("src/" + std::string(name)), name);
        writer.writearchivefile(archive);
    }

    void open(const std::string& path) {
        QString error;
        ArchiveViewChoosers choosers;
        choosers.folder = [this](QWidget*, const QString&) { return chosenfolder; };
        view.reset(
            ArchiveViewWindow::open(QString::fromStdString(path), "en", error, nullptr, choosers));
        ASSERT_TRUE(view) << error.toStdString();
        view->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    QModelIndex row(const QString& path) const {
        QSortFilterProxyModel* proxy = view->proxy();
        QModelIndex parent;
        const QStringList parts = path.split(QLatin1Char('/'));
        for (const QString& part : parts) {
            QModelIndex found;
            for (int r = 0; r < proxy->rowCount(parent); ++r) {
                const QModelIndex index = proxy->index(r, 0, parent);
                if (index.data().toString() == part) found = index;
            }
            if (!found.isValid()) return {};
            parent = found;
        }
        return parent;
    }
    QStringList toprows() const {
        QStringList names;
        for (int r = 0; r < view->proxy()->rowCount(); ++r)
            names << view->proxy()->index(r, 0).data().toString();
        return names;
    }
    void select(const QStringList& paths) {
        view->tree()->clearSelection();
        for (const QString& path : paths) {
            view->tree()->selectionModel()->select(
                row(path), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    QStringList results() const {
        QStringList lines;
        for (int i = 0; i < view->results()->count(); ++i)
            lines << view->results()->item(i)->text();
        return lines;
    }
};

TEST_F(ArchiveViewTest, OpensSortsAndFilters) {
    open(archive);
    EXPECT_EQ(view->windowTitle(), "sample.zip - Morvalen");
    EXPECT_EQ(toprows(), (QStringList{"docs", "big.bin", "z.txt"}));  // folders first
    const QAbstractItemModel* model = view->proxy();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(), "Encrypted");
    const QModelIndex big = row("big.bin");
    EXPECT_EQ(big.siblingAtColumn(ArchiveModel::size).data(ArchiveModel::sortrole).toLongLong(),
              50000);
    EXPECT_EQ(big.siblingAtColumn(ArchiveModel::method).data().toString(), "stored");
    EXPECT_EQ(row("z.txt").siblingAtColumn(ArchiveModel::method).data().toString(), "deflate");
    // A folder shows what it holds.
    EXPECT_EQ(row("docs").siblingAtColumn(ArchiveModel::size).data(ArchiveModel::sortrole),
              QVariant(qlonglong{9}));
    // More than one entry at the top: a folder of the archive's name is offered.
    EXPECT_TRUE(view->namedfolderbox()->isChecked());

    view->tree()->sortByColumn(ArchiveModel::size, Qt::DescendingOrder);
    EXPECT_EQ(toprows(), (QStringList{"big.bin", "z.txt", "docs"}));
    view->tree()->sortByColumn(ArchiveModel::name, Qt::DescendingOrder);
    EXPECT_EQ(toprows(), (QStringList{"z.txt", "big.bin", "docs"}));

    view->filterbox()->setText("B.TXT");
    EXPECT_EQ(toprows(), QStringList{"docs"});
    EXPECT_TRUE(row("docs/sub/b.txt").isValid());
    EXPECT_FALSE(row("docs/a.txt").isValid());
    view->filterbox()->clear();
    EXPECT_EQ(toprows().size(), 3);
}

TEST_F(ArchiveViewTest, UnreadableArchiveIsRefusedWithAReason) {
    tests::writefile(dir / "bad.zip", "not an archive at all, not even close");
    QString error;
    std::unique_ptr<ArchiveViewWindow> bad(
        ArchiveViewWindow::open(QString::fromStdString(dir / "bad.zip"), "en", error));
    EXPECT_FALSE(bad);
    EXPECT_TRUE(error.startsWith("The archive cannot be read")) << error.toStdString();
}

TEST_F(ArchiveViewTest, ExtractsTheSelectedEntriesAndFolders) {
    open(archive);
    chosenfolder = QString::fromStdString(dir / "out");
    view->namedfolderbox()->setChecked(false);
    select({"docs/sub", "z.txt"});
    view->extractselected();
    const auto tree = tests::treeof(dir / "out");
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].first, "docs/sub/b.txt");
    EXPECT_EQ(tree[1].first, "z.txt");
    EXPECT_EQ(results().first(), "Entries extracted: 2");

    // Again: the taken name is numbered and said so.
    select({"z.txt"});
    view->extractselected();
    EXPECT_TRUE(fs::exists(dir / "out/z.txt_1"));
    EXPECT_EQ(results().first(), "Entries extracted: 1 ; Renamed (name taken): 1");

    // Into a folder named after the archive.
    view->namedfolderbox()->setChecked(true);
    select({"docs/a.txt"});
    view->extractselected();
    EXPECT_EQ(tests::slurp(dir / "out/sample/docs/a.txt"), "alpha");
}

TEST_F(ArchiveViewTest, TestListsSoundAndDamagedEntries) {
    open(archive);
    view->testarchive();
    EXPECT_EQ(results(), QStringList{"Sound entries: 4"});

    // One byte of z.txt's data changed.
    tests::RecordingHost host;
    engine::TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    std::string bytes = tests::slurp(archive);
    const auto header = static_cast<size_t>(reader.entries()[3].HdrPos);
    const auto lengths = reinterpret_cast<const uint8_t*>(bytes.data() + header + 26);
    const size_t at =
        header + 30 + (lengths[0] | lengths[1] << 8) + (lengths[2] | lengths[3] << 8) + 20;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    tests::writefile(archive, bytes);
    view->testarchive();
    const QStringList lines = results();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "Sound entries: 3");
    EXPECT_TRUE(lines[1].startsWith("z.txt : failed ; ")) << lines[1].toStdString();
    EXPECT_EQ(tests::treeof(dir.path()).size(), 5u);  // the sources and the archive only
}

TEST_F(ArchiveViewTest, AddsFilesAndKeepsTheOldArchiveOnFailure) {
    open(archive);
    tests::writefile(dir / "new.txt", "new");
    view->addfiles({QString::fromStdString(dir / "new.txt")});
    EXPECT_EQ(results().first(), "Entries added: 1");
    EXPECT_TRUE(row("new.txt").isValid());
    EXPECT_EQ(view->session().items().size(), 5u);

    // Dropped on the view.
    tests::writefile(dir / "dropped.txt", "dropped");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "dropped.txt"))});
    EXPECT_TRUE(view->proxy()->dropMimeData(&files, Qt::CopyAction, -1, -1, {}));
    EXPECT_TRUE(row("dropped.txt").isValid());

    // The archive damaged behind the view's back: the add fails, the file is kept.
    const std::string damaged = tests::slurp(archive).substr(0, 100);
    tests::writefile(archive, damaged);
    view->addfiles({QString::fromStdString(dir / "new.txt")});
    EXPECT_EQ(tests::slurp(archive), damaged);
    EXPECT_FALSE(results().isEmpty());
    for (const auto& item : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(item.path().filename().string().starts_with(".")) << item.path();
}

TEST_F(ArchiveViewTest, DraggedEntriesAreExtractedWhenTheDropAsksForThem) {
    open(archive);
    const QModelIndexList indexes{view->proxy()->mapToSource(row("z.txt")),
                                  view->proxy()->mapToSource(row("docs"))};
    const QAbstractItemModel* model = view->proxy()->sourceModel();
    std::unique_ptr<QMimeData> mime(model->mimeData(indexes));
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->formats(), QStringList{"text/uri-list"});
    const QList<QUrl> urls = mime->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_TRUE(urls[0].toLocalFile().endsWith("/z.txt"));
    EXPECT_EQ(tests::slurp(urls[0].toLocalFile().toStdString()), tests::compressibletext(3000, 2));
    EXPECT_EQ(tests::slurp(urls[1].toLocalFile().toStdString() + "/sub/b.txt"), "beta");
    // Asked again, the same files: nothing is extracted twice.
    EXPECT_EQ(mime->urls(), urls);
}

}  // namespace
}  // namespace morvalen::ui
