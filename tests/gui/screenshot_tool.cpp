// Saves the main window to a PNG, for the README: morvalen_screenshot OUT.png.
// The window opens on a small demonstration folder in a temporary place, with one
// folder picked so that the selections are complete, as a user would see it.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QPixmap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>

#include "control/program_state.h"
#include "operations/program_session.h"
#include "ui/main_window.h"

namespace {

void writefile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(content);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morvalen_screenshot OUT.png\n");
        return 2;
    }
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    int qtargc = 1;
    QApplication application(qtargc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvalen"));
    QStandardPaths::setTestModeEnabled(true);  // the user's settings stay as they are

    QTemporaryDir work;
    if (!work.isValid()) return 1;
    const QString documents = work.filePath(QStringLiteral("Documents"));
    const QString photos = documents + QStringLiteral("/holiday photos");
    for (const char* name : {"beach.jpg", "harbour.jpg", "market.jpg", "notes.txt"}) {
        writefile(photos + "/" + QString::fromLatin1(name), QByteArray(4096, 'x'));
    }
    writefile(documents + QStringLiteral("/reports/2025/summary.odt"), "report");
    writefile(documents + QStringLiteral("/letters/old.zip"), "archive");
    QDir::setCurrent(work.path());  // the logs of this run stay in the temporary place
    qputenv("XDG_DOCUMENTS_DIR", documents.toLocal8Bit());

    morvalen::control::ProgramState state;
    morvalen::operations::chooselanguage(state, "en");  // the README's language
    morvalen::ui::TForm1 window(state);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("ShellTreeView1"));
    const QModelIndex index = static_cast<const QFileSystemModel*>(tree->model())->index(photos);
    for (int wait = 0; wait < 200 && !tree->visualRect(index).isValid(); ++wait) {
        tree->scrollTo(index);
        QTest::qWait(10);
    }
    QTest::qWait(500);  // the folders load and sort in the background
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    QTest::qWait(500);  // the file list fills in the background

    if (!window.grab().save(output, "PNG")) return 1;
    std::printf("%s\n", output.toLocal8Bit().constData());
    window.close();
    return 0;
}
