// The window as operation control's view: calls from a worker thread reach the GUI
// thread in order, questions wait for their answer; and the Qt boxes themselves.

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "control/program_state.h"
#include "window_fixture.h"

namespace morvalen::tests {
namespace {

// The worker thread drives the view as an operation would. Because `ask` waits for the GUI
// thread's answer, the main thread must keep running events until `done` is set.
TEST_F(MainWindowTest, WorkerCallsArriveInOrderOnTheGuiThread) {
    open();
    auto* pbfile = child<QProgressBar>("pbfile");
    script->answers = {true, false};
    std::atomic<bool> done{false};
    // These start as the opposite of the scripted answers {true, false}, so the checks below only
    // pass if `ask` really returned each answer.
    bool first = false, second = true;
    std::thread worker([&] {
        control::OperationView& view = state.view();
        view.showprogress({.filecount = 5});
        for (int step = 0; step < 3; ++step) view.showprogress({.nextfile = true});
        view.showstatus(control::StatusPart::figures, "first");
        view.showstatus(control::StatusPart::figures, "second");
        view.showprogress({.overall = 255});  // held at the bar's maximum
        first = view.ask(control::Question::closing, "caption", "question 1");
        second = view.ask(control::Question::replacearchive, "caption", "question 2");
        view.showtiming({.files = "12"});
        done = true;
    });
    // `waitfor` spins the event loop with `QTest::qWait`, which runs the calls the worker posts
    // and answers its questions. Joining the worker first would leave `ask` waiting forever.
    EXPECT_TRUE(waitfor([&] { return done.load(); }));
    worker.join();
    // `showtiming` was posted just before `done`, so it may still be queued; this runs it before
    // the line edit is read.
    QCoreApplication::processEvents();

    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(script->confirmations,
              (std::vector<std::string>{"caption | question 1", "caption | question 2"}));
    // `ScriptedDialogs::checkthread` counts any box opened off the GUI thread. Zero means every
    // question was carried over to the GUI thread.
    EXPECT_EQ(script->dialogsoutsidegui, 0);
    // A file count of 5 sets the bar's maximum to 5, and the three `nextfile` steps bring it to 3.
    EXPECT_EQ(pbfile->maximum(), 5);
    EXPECT_EQ(pbfile->value(), 3);
    // Both texts go to panel 1, so "second" showing proves the posted calls ran in the order they
    // were made.
    EXPECT_EQ(window->statuspaneltext(1), "second");
    // The bar's maximum is 100, so the 255 sent for the overall bar reads back as 100.
    EXPECT_EQ(child<QProgressBar>("pboverall")->value(), 100);
    EXPECT_EQ(text("edtnbfiles"), "12");
}

// Each question reaches the dialogs with the buttons it always had.
TEST_F(MainWindowTest, EachQuestionHasItsButtons) {
    open();
    using control::ConfirmButtons;
    using control::Question;
    const std::pair<Question, ConfirmButtons> cases[] = {
        {Question::nonrecursive, ConfirmButtons::okcancel},
        {Question::replacearchive, ConfirmButtons::okcancel},
        {Question::selections, ConfirmButtons::yesnocancel},
        {Question::extractfolder, ConfirmButtons::okcancel},
        {Question::closing, ConfirmButtons::yesno},
    };
    std::vector<ConfirmButtons> expected;
    for (const auto& [question, buttons] : cases) {
        // The answer queue is refilled for each case so that every `ask` returns true; `confirm`
        // records the buttons it was given.
        script->answers = {true};
        EXPECT_TRUE(window->ask(question, "caption", "text"));
        expected.push_back(buttons);
    }
    EXPECT_EQ(script->buttons, expected);
}

// Answers the next modal message box with `answer` after checking what it shows.
void answernextbox(QMessageBox::StandardButtons expected, QMessageBox::StandardButton answer,
                   const QString& expectedtext, bool& checked) {
    // A zero-delay shot runs once the modal box's own event loop is running, so the box is then
    // the active modal widget. If no box is found, `checked` stays false and the test fails.
    QTimer::singleShot(0, [=, &checked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        checked = box->standardButtons() == expected && box->text() == expectedtext;
        // Clicking the button closes the box, and its own loop returns that button.
        box->button(answer)->click();
    });
}

TEST(QtDialogs, ConfirmationsOfferTheAskedButtonsAndTrueOnlyForOkOrYes) {
    struct Case {
        control::ConfirmButtons buttons;
        QMessageBox::StandardButtons shown;
        QMessageBox::StandardButton answer;
        bool result;
    };
    using B = QMessageBox;
    const Case cases[] = {
        {control::ConfirmButtons::okcancel, B::Ok | B::Cancel, B::Ok, true},
        {control::ConfirmButtons::okcancel, B::Ok | B::Cancel, B::Cancel, false},
        {control::ConfirmButtons::yesno, B::Yes | B::No, B::Yes, true},
        {control::ConfirmButtons::yesno, B::Yes | B::No, B::No, false},
        {control::ConfirmButtons::yesnocancel, B::Yes | B::No | B::Cancel, B::Yes, true},
        {control::ConfirmButtons::yesnocancel, B::Yes | B::No | B::Cancel, B::No, false},
        {control::ConfirmButtons::yesnocancel, B::Yes | B::No | B::Cancel, B::Cancel, false},
    };
    const auto dialogs = ui::makeqtdialogs();
    for (const Case& c : cases) {
        bool checked = false;
        // The answer is armed before `confirm` because `confirm` blocks inside the box until it is
        // clicked.
        answernextbox(c.shown, c.answer, "Confirmez ?", checked);
        EXPECT_EQ(dialogs->confirm(nullptr, "caption", "Confirmez ?", c.buttons), c.result);
        EXPECT_TRUE(checked);
    }
}

TEST(QtDialogs, MessageShowsItsTextWithAnOkButton) {
    const auto dialogs = ui::makeqtdialogs();
    bool checked = false;
    answernextbox(QMessageBox::Ok, QMessageBox::Ok, "a zip file must be selected", checked);
    dialogs->message(nullptr, control::MessageKind::warning, "a zip file must be selected");
    EXPECT_TRUE(checked);
}

// The close request's question, left open by the user, closes itself when asked to.
TEST(QtDialogs, ClosingQuestionIsDismissedFromUnderTheUser) {
    const auto dialogs = ui::makeqtdialogs();
    // No one answers this question; after 100 ms `dismissclosing` closes it, so `confirmclosing`
    // returns `dismissed`.
    QTimer::singleShot(100, [&] { dialogs->dismissclosing(); });
    EXPECT_EQ(dialogs->confirmclosing(nullptr, "caption", "Quitter ?"),
              control::ClosingAnswer::dismissed);
    bool checked = false;
    // The second question is answered Yes by the box itself, so the result is `yes` rather than
    // `dismissed`.
    answernextbox(QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, "Quitter ?", checked);
    EXPECT_EQ(dialogs->confirmclosing(nullptr, "caption", "Quitter ?"),
              control::ClosingAnswer::yes);
    EXPECT_TRUE(checked);
}

TEST(QtDialogs, StandardButtonsSpeakTheLocalesLanguage) {
    QTranslator* french = ui::installqttranslations(QLocale(QLocale::French, QLocale::France));
    ASSERT_NE(french, nullptr) << "Qt's translations are missing (qt6-translations-l10n)";
    QMessageBox box(QMessageBox::Question, "caption", "text", QMessageBox::Yes | QMessageBox::No);
    // The `&` access-key marks are stripped, since a translation may place one anywhere in "Oui".
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Oui");
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Non");
    // Removing and freeing the translator keeps the French button texts from reaching later tests.
    QCoreApplication::removeTranslator(french);
    delete french;
}

// Waiting for the end of an operation sleeps in the event loop until a call is
// posted or a thread wakes it, not in steps of a millisecond.
TEST_F(MainWindowTest, WaitForAMainThreadCallSleepsUntilAnotherThreadWakesIt) {
    open();
    child<QTimer>("Timer1")->stop();  // its ticks would end the waits too
    QCoreApplication::processEvents();
    control::OperationView& view = state.view();
    using Clock = std::chrono::steady_clock;

    // With nothing to wake it, a third of a second takes a few waits, not hundreds.
    int waits = 0;
    const auto quietend = Clock::now() + std::chrono::milliseconds(300);
    // Each wait is given the whole remaining time. It is rounded up to whole milliseconds, so 0.4
    // ms left becomes 1 and never 0.
    for (auto now = Clock::now(); now < quietend; now = Clock::now(), ++waits) {
        view.waitformainthreadcall(
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(quietend - now).count()));
    }
    // Waits of a millisecond each would add up to about 300; fewer than 50 shows each wait slept
    // until its deadline.
    EXPECT_LT(waits, 50);

    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a wake", [&] { view.wakemainthread(); }},
        {"a posted call", [&] { view.showstatus(control::StatusPart::figures, "posted"); }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        std::atomic<bool> acted{false};
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // `acted` is set before acting. Once the wake or posted call ends a wait, the loop
            // sees true and stops, instead of starting another 60-second wait.
            acted = true;
            act();
        });
        const auto start = Clock::now();
        while (!acted.load()) view.waitformainthreadcall(60000);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "no wake came";
        other.join();
    }
    // This runs the posted status call if the wait returned before handling it.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->statuspaneltext(1), "posted");
}

}  // namespace
}  // namespace morvalen::tests
