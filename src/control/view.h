#pragma once
// Everything operation control shows or asks goes through this interface: the Qt
// main window implements it, tests record it. Calls may come from worker threads;
// the implementation carries them to the GUI thread in the order they were made,
// and waits for the answer where a call returns one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "engine/zip_crypto.h"

namespace morvalen::control {

enum class MessageKind {
    plain,        // a simple message box
    information,  // information box with an OK button
    warning,      // warning box with an OK button
    error,        // a technical error text
};

enum class ConfirmButtons {
    okcancel,     // true for OK
    yesno,        // true for Yes
    yesnocancel,  // true for Yes only
};

// How a question of the close request ended.
enum class ClosingAnswer { no, yes, dismissed };  // "no" first: the default

// The questions control asks; each has its own buttons (buttonsof).
enum class Question {
    nonrecursive,    // the zip leaves the subfolders out
    replacearchive,  // the archive exists and will be replaced
    selections,      // the selections that will apply
    extractfolder,   // extract to a folder other than the tree's
    closing,         // leave while an operation runs
};

constexpr ConfirmButtons buttonsof(Question question) {
    switch (question) {
        case Question::selections:
            return ConfirmButtons::yesnocancel;
        case Question::closing:
            return ConfirmButtons::yesno;
        case Question::nonrecursive:
        case Question::replacearchive:
        case Question::extractfolder:
            break;
    }
    return ConfirmButtons::okcancel;
}

// The parts of the status bar, left to right.
enum class StatusPart {
    activity = 0,  // what the operation is doing
    figures = 1,   // size or number of the files
    safemode = 2,  // "SM=0" or "SM=1"
    outcome = 3,   // how the operation ended
};

// The timing of an operation; only the texts given change what is shown.
struct TimingTexts {
    std::optional<std::string> begin = std::nullopt;
    std::optional<std::string> end = std::nullopt;
    std::optional<std::string> duration = std::nullopt;  // processor time
    std::optional<std::string> durationseconds = std::nullopt;
    std::optional<std::string> files = std::nullopt;  // number of files

    static TimingTexts cleared() { return {"", "", "", "", ""}; }
};

// Progress of the running operation; only the values given change what is shown.
struct Progress {
    std::optional<int> overall = std::nullopt;         // percentage; larger values are held at 100
    std::optional<int> filecount = std::nullopt;       // the entries the file bar counts up to
    std::optional<int> file = std::nullopt;            // entries done
    bool nextfile = false;                             // one more entry done
    std::optional<std::string> folder = std::nullopt;  // the folder being worked on
};

// The look of the selections summary: colour as 0x00BBGGRR, font size.
struct SummaryStyle {
    uint32_t colour = 0;
    int fontsize = 0;
};

// The options that follow the current operation: recursion and no listing of an
// archive for a zip; flat extraction and the archive listing for an unzip.
enum class OptionsLayout { zip, unzip };

// The items of the operation list, in their order.
enum class OperationItem { zip = 0, unzip = 1, listarchive = 2, listfolder = 3 };

class OperationView {
  public:
    virtual ~OperationView() = default;

    virtual void showmessage(const std::string& text, MessageKind kind = MessageKind::plain) = 0;
    // Asks and waits for the answer; true only for OK or Yes.
    virtual bool ask(Question question, const std::string& caption, const std::string& text) = 0;

    // The close request's question and message, asked while an operation runs:
    // both close by themselves (the question as "dismissed") once the operation
    // has ended behind them, so that they never come after its result.
    virtual ClosingAnswer confirmclosing(const std::string& caption, const std::string& text) {
        return ask(Question::closing, caption, text) ? ClosingAnswer::yes : ClosingAnswer::no;
    }
    virtual void showclosingmessage(const std::string& text) { showmessage(text); }
    // The running operation has ended: closes the close request's open boxes.
    virtual void operationended() {}

    virtual void showstatus(StatusPart, const std::string&) {}
    virtual void showtiming(const TimingTexts&) {}
    virtual void showprogress(const Progress&) {}

    // The archive the operation writes or reads.
    virtual void showarchive(const std::string&) {}
    // The selections summary; without a style only its text changes. Its width
    // decides the font size.
    virtual void showsummary(const std::string&, std::optional<SummaryStyle>) {}
    virtual int summarywidth() const { return 653; }
    // The warning label; clearwarning empties it.
    virtual void showwarning(const std::string&) {}
    virtual void clearwarning() {}

    // What the user may do: start in either mode, start threaded, close.
    virtual void allowstarts(bool /*mainprocess*/, bool /*threads*/) {}
    virtual void allowthreadstart(bool) {}
    virtual void allowexit(bool) {}
    // Source and destination may be chosen.
    virtual void allowfolderchoice(bool) {}

    // The start captions and the options of an operation.
    virtual void showoptions(OptionsLayout) {}
    // Marks the item in the operation list; marking clears the activity status.
    virtual void showoperation(OperationItem) {}
    // Forgets the file chosen in the list, without choosing an operation by it.
    virtual void clearfileselection() {}
    // Withdraws the network source and destination choices; the window reacts as
    // to the user doing it.
    virtual void clearnetworkchoices() {}
    // The destination folder tree of an unzip.
    virtual void showdestinationtree(bool) {}

    // The password of encrypted entries, asked on the operation's thread when the
    // first one is met and again after a wrong one (wrong). Nothing: encrypted
    // entries are skipped.
    virtual engine::Password askpassword(const std::string& /*entry*/, bool /*wrong*/) {
        return nullptr;
    }
    // The password a new archive is protected with, asked twice. Nothing: the archive
    // is not made.
    virtual engine::Password asknewpassword() { return nullptr; }

    // Lets the window repaint and handle input while the main thread is busy.
    virtual void processmessages() {}

    // Runs call on the main thread and returns once it has run; called from the
    // main thread itself, runs it at once. The window carries it with a blocking
    // queued call; without a window it runs on the calling thread.
    virtual void runonmainthread(const std::function<void()>& call) { call(); }
    // Runs the calls that other threads wait to have run on the main thread. The main
    // thread calls it while it waits for those threads, so that none stays blocked.
    virtual void processmainthreadcalls() {}
    // Sleeps until another thread queues a call for the main thread or calls
    // wakemainthread, or the time runs out. A view that cannot be woken sleeps one
    // millisecond, so that its caller looks again soon.
    virtual void waitformainthreadcall(int milliseconds) {
        if (milliseconds != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    virtual void wakemainthread() {}
};

// A view that shows nothing and refuses every question, for runs without a window.
class NullView : public OperationView {
  public:
    void showmessage(const std::string&, MessageKind) override {}
    bool ask(Question, const std::string&, const std::string&) override { return false; }
};

}  // namespace morvalen::control
