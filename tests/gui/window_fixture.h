#pragma once
// A main window on a temporary folder tree, with the dialogs answered by the test
// and helpers that click like a user: a folder in a tree, a file in the list.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/temp_workdir.h"
#include "control/program_state.h"
#include "operations/program_session.h"
#include "operations/threaded_start.h"
#include "support/messages.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace morvalen::tests {

namespace fs = std::filesystem;

// What the dialogs were asked, and the answers they give.
struct DialogScript {
    std::vector<std::string> messages;       // every message box text, in order
    std::vector<std::string> confirmations;  // caption + " | " + text
    std::vector<control::ConfirmButtons> buttons;
    std::deque<bool> answers;         // next confirmations; false once empty
    std::deque<QString> folders;      // next folder dialogs; "" cancels
    std::deque<QString> files;        // next file dialogs; "" cancels
    std::vector<QString> savestarts;  // where each save dialog started
    int dialogsoutsidegui = 0;        // boxes asked from another thread than the GUI's
    // Runs while a message box is "open", before it is answered: a test makes the
    // user keep a box open for a while by moving the clock.
    std::function<void(const std::string&)> whileshown;
    // The close request's question stays open until the window dismisses it (or
    // 20 seconds pass), as a user who has not answered yet.
    bool holdclosingquestion = false;
    bool closingdismissed = false;
};

class ScriptedDialogs : public ui::DialogProvider {
  public:
    explicit ScriptedDialogs(std::shared_ptr<DialogScript> script) : script_(std::move(script)) {}

    void message(QWidget*, control::MessageKind, const QString& text) override {
        checkthread();
        script_->messages.push_back(text.toStdString());
        if (script_->whileshown) script_->whileshown(text.toStdString());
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
    control::ClosingAnswer confirmclosing(QWidget* parent, const QString& caption,
                                          const QString& text) override {
        if (!script_->holdclosingquestion) {
            return confirm(parent, caption, text, control::ConfirmButtons::yesno)
                       ? control::ClosingAnswer::yes
                       : control::ClosingAnswer::no;
        }
        script_->confirmations.push_back(caption.toStdString() + " | " + text.toStdString());
        script_->closingdismissed = false;
        QElapsedTimer timer;
        timer.start();
        while (!script_->closingdismissed && timer.elapsed() < 20000) QTest::qWait(10);
        if (script_->closingdismissed) return control::ClosingAnswer::dismissed;
        return control::ClosingAnswer::yes;  // answered late: "yes"
    }
    void dismissclosing() override { script_->closingdismissed = true; }
    QString selectdirectory(QWidget*, const QString&) override { return next(script_->folders); }
    QString openfile(QWidget*, const QString&) override { return next(script_->files); }
    QString savefile(QWidget*, const QString& start) override {
        script_->savestarts.push_back(start);
        return next(script_->files);
    }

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

// A message of the table in French, the program's language.
inline std::string frmessage(support::Msg number) {
    return support::message("fr", number);
}

// The files below a folder, as relative paths, with their content.
inline std::map<std::string, std::string> filesbelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = readfile(entry.path());
        }
    }
    return files;
}

// The files of one folder (not below) with that extension.
inline std::vector<fs::path> fileswithextension(const fs::path& folder,
                                                const std::string& extension) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == extension) found.push_back(entry.path());
    }
    return found;
}

// Incompressible data, so that deflating it takes a while.
inline void writenoise(const fs::path& path, size_t bytes) {
    std::mt19937_64 random(42);
    std::string data(bytes, '\0');
    for (size_t i = 0; i + 8 <= bytes; i += 8) {
        const uint64_t value = random();
        std::memcpy(data.data() + i, &value, 8);
    }
    writefile(path, data);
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
        if (!language.empty()) operations::chooselanguage(state, language);
        std::unique_ptr<ui::DialogProvider> dialogs;
        if (!realdialogs) dialogs = std::make_unique<ScriptedDialogs>(script);
        window = std::make_unique<ui::TForm1>(state, std::move(dialogs));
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
    // The folder models sort their rows in the background: a persistent index still
    // names the same item once they have moved.
    static void clickrow(QAbstractItemView* view, const QPersistentModelIndex& index) {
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

    // The whole selections summary: a long one shows elided, in full in its tooltip.
    QString summary() const {
        auto* field = child<QLineEdit>("edtmadeselections");
        return field->toolTip().isEmpty() ? field->text() : field->toolTip();
    }
    // No operation runs and no thread of the last one is left.
    bool idle() const {
        return !window->threadedoperation().running() &&
               state.run.mainstate == control::MainState::idle;
    }
    bool waitidle() {
        return waitfor([&] { return idle(); }, 60000);
    }
    // The source folder picked in the tree, "recursive" checked, then a start.
    void startrecursive(const char* startbutton) {
        clickfolder("ShellTreeView1", src);
        auto* recursive = child<QCheckBox>("ckbrecursiv");
        if (!recursive->isChecked()) QTest::mouseClick(recursive, Qt::LeftButton);
        QTest::mouseClick(button(startbutton), Qt::LeftButton);
    }

    QColor summarycolour() const {
        return child<QLineEdit>("edtmadeselections")->palette().color(QPalette::Base);
    }

    // Days added to the real clock: a test moves time on while a box is open.
    void advanceclock(double seconds) { clockoffset = clockoffset + seconds / 86400.0; }

    TempWorkdir work;
    fs::path docs, src, out;
    std::atomic<double> clockoffset{0};
    control::ProgramState state{[this] { return support::clocknow({}) + clockoffset.load(); },
                                [](int) {}};
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    std::string language = "fr";  // empty: the saved choice, else the locale's
    bool realdialogs = false;     // Qt's own boxes in place of the script
    std::unique_ptr<ui::TForm1> window;
};

}  // namespace morvalen::tests
