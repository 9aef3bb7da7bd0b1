// The archive view driven as a user would: opened on an archive, sorted, filtered,
// entries extracted, the archive tested and added to, entries dragged out.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QToolBar>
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

// The fixture writes four files, packs them into sample.zip with TXipper, and opens the archive in
// an ArchiveViewWindow. The window's folder and password choosers are replaced, so questions are
// answered from chosenfolder and answerpassword instead of dialogs.
class ArchiveViewTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string archive = dir / "sample.zip";
    // Returned by the folder chooser each time the window asks for an extract folder.
    QString chosenfolder;
    // Answers the password question of an encrypted entry; none: skipped.
    std::function<engine::Password(const QString& entry)> answerpassword;
    std::unique_ptr<ArchiveViewWindow> view;

    void SetUp() override {
        tests::writefile(dir / "src/docs/a.txt", "alpha");
        // a.txt (5 bytes) and b.txt (4 bytes) are the docs folder's content, which the view shows
        // as 9.
        tests::writefile(dir / "src/docs/sub/b.txt", "beta");
        // 50000 random bytes do not compress, and the test expects the entry stored. The
        // compressible z.txt is expected deflated.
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
        choosers.password = [this](QWidget*, const QString& entry, bool) {
            // With no answer function set, an empty Password is returned, which means the entry is
            // skipped.
            return answerpassword ? answerpassword(entry) : engine::Password();
        };
        view.reset(
            ArchiveViewWindow::open(QString::fromStdString(path), "en", error, nullptr, choosers));
        ASSERT_TRUE(view) << error.toStdString();
        // Turning off delete-on-close keeps the unique_ptr as the window's only owner, even after
        // the window is closed.
        view->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // The operation started by the last action has ended and shown its results.
    void finish() {
        // Spins the event loop for up to 20000 ms until the worker's operation ends. The progress
        // bar and Stop button must be hidden again afterwards.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->busy(); }, 20000));
        EXPECT_TRUE(view->progressbar()->isHidden());
        EXPECT_TRUE(view->stopbutton()->isHidden());
    }
    QModelIndex row(const QString& path) const {
        QSortFilterProxyModel* proxy = view->proxy();
        QModelIndex parent;
        const QStringList parts = path.split(QLatin1Char('/'));
        for (const QString& part : parts) {
            QModelIndex found;
            // Matches column-0 text among the children of the current parent. If several rows
            // match, the last one wins. A missing component, for example one that is filtered out,
            // gives an invalid index.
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
        // Rows are read through the proxy, so the names follow the current sort and filter.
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
    // With the default sort, the folder comes before the files.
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
    // In both descending sorts, the folder comes after the files. By name alone, "docs" would fall
    // between "z.txt" and "big.bin".
    EXPECT_EQ(toprows(), (QStringList{"big.bin", "z.txt", "docs"}));
    view->tree()->sortByColumn(ArchiveModel::name, Qt::DescendingOrder);
    EXPECT_EQ(toprows(), (QStringList{"z.txt", "big.bin", "docs"}));

    // The filter ignores case and keeps the folders leading to a match, so b.txt stays reachable
    // while a.txt is hidden.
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
    // With the named folder off, entries go straight into the chosen folder.
    view->namedfolderbox()->setChecked(false);
    // Selecting the folder docs/sub extracts what it holds, under its full path.
    select({"docs/sub", "z.txt"});
    view->extractselected();
    finish();
    const auto tree = tests::treeof(dir / "out");
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].first, "docs/sub/b.txt");
    EXPECT_EQ(tree[1].first, "z.txt");
    EXPECT_EQ(results().first(), "Entries extracted: 2");

    // Again: the taken name is numbered and said so.
    select({"z.txt"});
    view->extractselected();
    finish();
    EXPECT_TRUE(fs::exists(dir / "out/z.txt_1"));
    EXPECT_EQ(results().first(), "Entries extracted: 1 ; Renamed (name taken): 1");

    // Into a folder named after the archive; a second time into a new one, numbered,
    // so that nothing is mixed with what the first left.
    view->namedfolderbox()->setChecked(true);
    select({"docs/a.txt"});
    view->extractselected();
    finish();
    // The folder is named after the archive without its extension.
    EXPECT_EQ(tests::slurp(dir / "out/sample/docs/a.txt"), "alpha");
    EXPECT_EQ(results().at(1), "Extracted into: " + QString::fromStdString(dir / "out/sample"));
    view->extractselected();
    finish();
    EXPECT_EQ(tests::slurp(dir / "out/sample_1/docs/a.txt"), "alpha");
    // The second extraction goes into sample_1 instead of adding numbered copies inside sample.
    EXPECT_FALSE(fs::exists(dir / "out/sample/docs/a.txt_1"));
    EXPECT_EQ(results().at(1), "Extracted into: " + QString::fromStdString(dir / "out/sample_1"));
}

TEST_F(ArchiveViewTest, TestListsSoundAndDamagedEntries) {
    open(archive);
    view->testarchive();
    // The test runs on a worker, so the view is busy as soon as the call returns.
    EXPECT_TRUE(view->busy());
    finish();
    EXPECT_EQ(results(), QStringList{"Sound entries: 4"});

    // One byte of z.txt's data changed.
    tests::RecordingHost host;
    engine::TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    std::string bytes = tests::slurp(archive);
    // Entry 3 is z.txt, the fourth one written. HdrPos is the offset of its local header.
    const auto header = static_cast<size_t>(reader.entries()[3].HdrPos);
    // Bytes 26 to 29 of a local header hold the name length and the extra-field length, each as
    // 16-bit little-endian.
    const auto lengths = reinterpret_cast<const uint8_t*>(bytes.data() + header + 26);
    const size_t at =
        header + 30 + (lengths[0] | lengths[1] << 8) + (lengths[2] | lengths[3] << 8) + 20;
    // XOR with 0x55 always changes the byte, so the stored CRC no longer matches.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    tests::writefile(archive, bytes);
    view->testarchive();
    finish();
    const QStringList lines = results();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "Sound entries: 3");
    EXPECT_TRUE(lines[1].startsWith("z.txt : failed ; ")) << lines[1].toStdString();
    // Four source files plus the archive: testing wrote nothing to disk.
    EXPECT_EQ(tests::treeof(dir.path()).size(), 5u);  // the sources and the archive only
}

TEST_F(ArchiveViewTest, AddsFilesAndKeepsTheOldArchiveOnFailure) {
    open(archive);
    tests::writefile(dir / "new.txt", "new");
    view->addfiles({QString::fromStdString(dir / "new.txt")});
    finish();
    EXPECT_EQ(results().first(), "Entries added: 1");
    EXPECT_TRUE(row("new.txt").isValid());
    // The view's session now lists the four original entries plus the new one.
    EXPECT_EQ(view->session().items().size(), 5u);

    // Dropped on the view.
    tests::writefile(dir / "dropped.txt", "dropped");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "dropped.txt"))});
    // Row and column -1 with an invalid parent drop onto the view as a whole.
    EXPECT_TRUE(view->proxy()->dropMimeData(&files, Qt::CopyAction, -1, -1, {}));
    finish();
    EXPECT_TRUE(row("dropped.txt").isValid());

    // The archive damaged behind the view's back: the add fails, the file is kept.
    const std::string damaged = tests::slurp(archive).substr(0, 100);
    tests::writefile(archive, damaged);
    view->addfiles({QString::fromStdString(dir / "new.txt")});
    finish();
    // The failed add leaves the archive byte-for-byte as it was.
    EXPECT_EQ(tests::slurp(archive), damaged);
    EXPECT_FALSE(results().isEmpty());
    for (const auto& item : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(item.path().filename().string().starts_with(".")) << item.path();
}

TEST_F(ArchiveViewTest, DraggedEntriesAreExtractedWhenTheDropAsksForThem) {
    open(archive);
    // The model takes indexes of its own, so the proxy's rows are mapped to the source model
    // first.
    const QModelIndexList indexes{view->proxy()->mapToSource(row("z.txt")),
                                  view->proxy()->mapToSource(row("docs"))};
    const QAbstractItemModel* model = view->proxy()->sourceModel();
    std::unique_ptr<QMimeData> mime(model->mimeData(indexes));
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->formats(), QStringList{"text/uri-list"});
    const QList<QUrl> urls = mime->urls();
    ASSERT_EQ(urls.size(), 2);
    // URLs follow the order of the indexes: the file first, then the folder.
    EXPECT_TRUE(urls[0].toLocalFile().endsWith("/z.txt"));
    EXPECT_EQ(tests::slurp(urls[0].toLocalFile().toStdString()), tests::compressibletext(3000, 2));
    // The folder's URL points to a folder on disk that holds its extracted content.
    EXPECT_EQ(tests::slurp(urls[1].toLocalFile().toStdString() + "/sub/b.txt"), "beta");
    // Asked again, the same files: nothing is extracted twice.
    EXPECT_EQ(mime->urls(), urls);
}

// The least size fits a laptop at scale 1 and a 2560x1440 screen at scale 2 (run
// again under QT_SCALE_FACTOR=2); there, every action is in sight and no column of
// the entries cuts what it shows, in every language.
TEST_F(ArchiveViewTest, LeastSizeFitsTheScreenAndCutsNoText) {
    tests::writefile(dir / "src/a folder with a long name/and a file with a long name too.txt",
                     "x");
    tests::RecordingHost host;
    engine::TXipper writer(host);
    writer.LastEntryPauseMs = 0;
    writer.Entries.add(dir / "src/a folder with a long name/and a file with a long name too.txt",
                       "a folder with a long name/and a file with a long name too.txt");
    writer.Entries.add(dir / "src/big.bin", "big.bin");
    const std::string longnames = dir / "long.zip";
    writer.writearchivefile(longnames);

    for (const char* language : {"fr", "en", "de"}) {
        SCOPED_TRACE(language);
        QString error;
        std::unique_ptr<ArchiveViewWindow> shown(
            ArchiveViewWindow::open(QString::fromStdString(longnames), language, error));
        ASSERT_TRUE(shown) << error.toStdString();
        shown->setAttribute(Qt::WA_DeleteOnClose, false);
        shown->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
        const qreal scale = shown->devicePixelRatioF();
        const QSize least = shown->minimumSizeHint();
        // 1366×768 at scale 1, and 2560×1440 at scale 2 or more. Sizes are multiplied by the scale
        // to compare in device pixels.
        const QSize screen = scale >= 2 ? QSize(2560, 1440) : QSize(1366, 768);
        EXPECT_LE(least.width() * scale, screen.width());
        // 80 pixels per unit of scale are left free at the bottom of the screen.
        EXPECT_LE(least.height() * scale, screen.height() - 80 * scale);
        shown->resize(least);
        shown->tree()->expandAll();
        // Processing events applies the resize and expansion before sizes are measured.
        QCoreApplication::processEvents();

        for (QToolBar* tools : shown->findChildren<QToolBar*>())
            EXPECT_GE(tools->width(), tools->sizeHint().width());
        QTreeView* tree = shown->tree();
        QHeaderView* header = tree->header();
        for (int column = 0; column < header->count(); ++column) {
            // Each column is at least as wide as its widest shown content and its header text.
            EXPECT_GE(header->sectionSize(column),
                      static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column))
                << column;
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
        }
    }
}

// A long operation runs on a worker: the window shows its progress and can stop it.
// Here the user is asked for an encrypted entry's password and presses Stop
// instead: the entries after it are not extracted, and the result says so.
TEST_F(ArchiveViewTest, StopEndsAnExtractionAtTheNextEntry) {
    tests::RecordingHost host;
    engine::TXipper writer(host);
    writer.LastEntryPauseMs = 0;
    // All three entries are encrypted with the password "secret".
    writer.EncryptPassword = engine::makepassword("secret");
    for (const char* name : {"docs/a.txt", "docs/sub/b.txt", "z.txt"})
        writer.Entries.add(dir / ("src/" + std::string(name)), name);
    const std::string locked = dir / "locked.zip";
    writer.writearchivefile(locked);

    open(locked);
    chosenfolder = QString::fromStdString(dir / "out");
    // With the named folder off, extracted files land directly in out, which the file counts below
    // rely on.
    view->namedfolderbox()->setChecked(false);
    int asked = 0;
    answerpassword = [&](const QString&) {
        ++asked;
        // At the moment of the question, the view must show its progress and its Stop button.
        EXPECT_TRUE(view->busy());
        EXPECT_FALSE(view->progressbar()->isHidden());
        EXPECT_FALSE(view->stopbutton()->isHidden());
        // Stop is pressed while the question is still open. The correct password is returned
        // anyway, so the count of files below comes from the stop alone.
        view->stopbutton()->click();
        return engine::makepassword("secret");
    };
    view->tree()->selectAll();
    view->extractselected();
    finish();
    // Only the first encrypted entry is asked about. The stop ends the run before the next one.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(results().first(), "Stopped: the archive did not change");
    EXPECT_LT(tests::treeof(dir / "out").size(), 3u);
    // The stop flag is cleared when the operation ends, so it does not cancel the next one.
    EXPECT_FALSE(view->session().stop);  // the next operation runs

    // Given the password, all of them.
    answerpassword = [](const QString&) { return engine::makepassword("secret"); };
    // out is emptied so that all three files are written under their own names.
    fs::remove_all(dir / "out");
    view->extractselected();
    finish();
    EXPECT_EQ(tests::treeof(dir / "out").size(), 3u);
}

}  // namespace
}  // namespace morvalen::ui
