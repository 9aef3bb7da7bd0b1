#pragma once
// `TForm2`, "Test automatization": walks a tester through the eight scenarios of the
// main window in the dry mode of `testrunactive`, one check box per scenario, and
// records them in the test log.

#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "control/program_state.h"
#include "operations/test_run.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace morvalen::ui {

// What the window reads from or does to the main window. Empty members fall back
// to the selections of the program state.
struct TestWindowLinks {
    std::function<void()> clickmainstart;  // the main-process start button
    std::function<std::string()> chosennetworkfolder;
    std::function<std::string()> chosenarchivefolder;
    std::function<std::string()> chosennetworkarchive;
    std::function<std::string()> selectedfile;
    std::function<bool()> hasdestinationtree;
};

inline constexpr int testscenariocount = 8;

// The instruction and the test-log start line of scenario n (1 to 8).
const char* testinstruction(int scenario);
const char* teststartline(int scenario);

class TForm2 : public QDialog {
    Q_OBJECT

  public:
    TForm2(control::ProgramState& state, TestWindowLinks links, QWidget* parent = nullptr);

    void btnstartClick();
    void btnstopClick();
    void CheckBox1Click();

    QPlainTextEdit* rmemotest;
    QGroupBox* gpbtestrun;
    std::array<QCheckBox*, testscenariocount> checkboxes{};  // CheckBox1 ... CheckBox8
    QLabel* lbluserinfo;
    QListWidget* lbstart;
    QPushButton* btnstart;
    QPushButton* btnstop;
    QPushButton* btnclose;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QCheckBox* box(int scenario) const { return checkboxes.at(static_cast<size_t>(scenario - 1)); }
    void appendinstruction(int scenario);
    void writetest(const std::string& line);
    void writedetails(int scenario);
    std::string linked(const std::function<std::string()>& link,
                       const control::SharedText& fallback) const;

    control::ProgramState& state_;
    TestWindowLinks links_;
    operations::TestRun run_;
};

// The developer panel's "test": a new test window beside `mainwindow`, not modal,
// released when closed.
TForm2* opentestwindow(control::ProgramState& state, TestWindowLinks links, QWidget* mainwindow);

}  // namespace morvalen::ui
