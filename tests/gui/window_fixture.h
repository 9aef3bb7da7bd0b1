#pragma once
// A main window on a temporary folder tree, with the dialogs answered by the test
// and helpers that click like a user: a folder in a tree, a file in the list.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_workdir.h"
#include "control/program_state.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace morvalen::tests {

namespace fs = std::filesystem;

// What the dialogs were asked, and the answers they give.
struct DialogScript {
    std::vector<std::string> messages;       // every message box text, in order
    std::vector<std::string> confirmations;  // caption + " | " + text
    std::vector<control::ConfirmButtons> buttons;
    std::deque<bool> answers;     // next confirmations; false once empty
    std::deque<QString> folders;  // next folder dialogs; "" cancels
    std::deque<QString> files;    // next file dialogs; "" cancels
    int dialogsoutsidegui = 0;    // boxes asked from another thread than the GUI's
};

class ScriptedDialogs : public ui::DialogProvider {
  public:
    explicit ScriptedDialogs(std::shared_ptr<DialogScript> script) : script_(std::move(script)) {}

    void message(QWidget*, control::MessageKind, const QString& text) override {
        checkthread();
        script_->messages.push_back(text.toStdString());
    }
    bool confirm(QWidget*, const QString& caption, const QString& text,
                 control::ConfirmButtons buttons) override {
        checkthread();
        script_->confirmations.push_back(caption.toStdString() + " | " + text.toStdString());
        script_->buttons.push_back(buttons);
        if (script_->answers.empty()) return false;
        const bool answer = script_->answers.front();
        script_->answers.pop_front();
        return answer;
    }
    QString selectdirectory(QWidget*, const QString&) override { return next(script_->folders); }
    QString openfile(QWidget*, const QString&) override { return next(script_->files); }

  private:
    void checkthread() {
        if (QThread::currentThread() != QApplication::instance()->thread()) {
            ++script_->dialogsoutsidegui;
        }
    }
    static QString next(std::deque<QString>& queue) {
        if (queue.empty()) return {};
        QString value = queue.front();
        queue.pop_front();
        return value;
    }
    std::shared_ptr<DialogScript> script_;
};

// Processes events until the condition holds or five seconds have passed.
inline bool waitfor(const std::function<bool()>& condition, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QTest::qWait(10);
    }
    return true;
}

inline void writefile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// The documents folder "docs" holds "src" (a.txt, sub/b.txt, sub/deeper/c.txt) and
// an empty "out".
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        docs = work.path() / "docs";
        src = docs / "src";
        out = docs / "out";
        writefile(src / "a.txt", "alpha\n");
        writefile(src / "sub" / "b.txt", std::string(5000, 'b'));
        writefile(src / "sub" / "deeper" / "c.txt", "gamma");
        fs::create_directories(out);
        setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    }
    void TearDown() override {
        window.reset();
        unsetenv("XDG_DOCUMENTS_DIR");
    }

    // Creates and shows the window; the state and switches may be set before.
    void open() {
        window = std::make_unique<ui::TForm1>(state, std::make_unique<ScriptedDialogs>(script));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <class T>
    T* child(const char* name) const {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* lineedit) const { return child<QLineEdit>(lineedit)->text(); }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }

    // A click on the row of `index` once the view has laid it out.
    static void clickrow(QAbstractItemView* view, const QModelIndex& index) {
        ASSERT_TRUE(index.isValid());
        ASSERT_TRUE(waitfor([&] {
            view->scrollTo(index);
            return view->visualRect(index).isValid();
        })) << index.data().toString().toStdString();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    void clickfolder(const char* tree, const fs::path& folder) {
        auto* view = child<QTreeView>(tree);
        auto* model = static_cast<QFileSystemModel*>(view->model());
        clickrow(view, model->index(qpath(folder)));
    }
    // The file must be in the folder the list shows.
    void clickfile(const std::string& name) {
        auto* view = child<QTreeView>("ShellListView1");
        auto* model = static_cast<QFileSystemModel*>(view->model());
        const QString path = window->filelistfolder() + "/" + QString::fromStdString(name);
        ASSERT_TRUE(waitfor([&] { return model->index(path).parent() == view->rootIndex(); }));
        clickrow(view, model->index(path));
    }

    QColor summarycolour() const {
        return child<QLineEdit>("edtmadeselections")->palette().color(QPalette::Base);
    }

    TempWorkdir work;
    fs::path docs, src, out;
    control::ProgramState state{{}, [](int) {}};
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    std::unique_ptr<ui::TForm1> window;
};

}  // namespace morvalen::tests
