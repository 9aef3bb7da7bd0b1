#pragma once
// Everything operation control shows or asks goes through this interface: the Qt
// main window implements it, tests record it. Calls may come from worker threads;
// the implementation carries them to the GUI thread in the order they were made,
// and waits for the answer where a call returns one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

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

class OperationView {
  public:
    virtual ~OperationView() = default;

    // The close request's question and message, asked while an operation runs:
    // both close by themselves (the question as "dismissed") once the operation
    // has ended behind them, so that they never come after its result.
    virtual ClosingAnswer confirmclosing(const std::string& caption, const std::string& text) {
        return confirm(caption, text, ConfirmButtons::yesno) ? ClosingAnswer::yes
                                                             : ClosingAnswer::no;
    }
    virtual void showclosingmessage(const std::string& text) { showmessage(text); }
    // The running operation has ended: closes the close request's open boxes.
    virtual void operationended() {}

    // Status bar panels 0 to 3.
    virtual void setstatuspanel(int index, const std::string& text) = 0;

    // The timing fields: begin, end, duration (processor time), duration sec.,
    // nb files.
    virtual void setedtstarttime(const std::string& text) = 0;
    virtual void setedtendtime(const std::string& text) = 0;
    virtual void setedtduration(const std::string& text) = 0;
    virtual void setedtdurationsec(const std::string& text) = 0;
    virtual void setedtnbfiles(const std::string& text) = 0;

    // The folder being worked on.
    virtual void setedtcurrentrep(const std::string& text) = 0;

    // The overall bar (0 to 100; larger positions are held at the maximum) and the
    // file bar, which advances by one per entry.
    virtual void setpboverallposition(int position) = 0;
    virtual void setpboverallmax(int maximum) = 0;
    virtual void setpbfileposition(int position) = 0;
    virtual void setpbfilemax(int maximum) = 0;
    virtual void steppbfile() = 0;

    virtual void showmessage(const std::string& text, MessageKind kind = MessageKind::plain) = 0;
    // Asks and waits for the answer; true only for OK or Yes.
    virtual bool confirm(const std::string& caption, const std::string& text,
                         ConfirmButtons buttons = ConfirmButtons::okcancel) = 0;

    // The archive path field and the selections summary (its text, its colour as
    // 0x00BBGGRR and its font size). The summary's width decides the font size.
    virtual void setedtarchivename(const std::string& text) = 0;
    virtual void setselectionssummary(const std::string& text, uint32_t colour, int fontsize) = 0;
    // Only the summary's text, as after a reset; colour and size stay.
    virtual void setselectionssummarytext(const std::string& text) = 0;
    virtual int selectionssummarywidth() const { return 653; }
    // The warning label: empty text with the window's background clears it.
    virtual void setwarning(const std::string& text) = 0;

    // Buttons: the two starts (main process, threads), their captions, and close.
    virtual void setstartenabled(bool mainprocess, bool threads) = 0;
    virtual void setstartcaptions(const std::string& mainprocess, const std::string& threads) = 0;
    // The threaded start button alone.
    virtual void setthreadstartenabled(bool enabled) = 0;
    virtual void setexitenabled(bool enabled) = 0;

    // Option controls that follow the current operation.
    virtual void setrecursiveenabled(bool enabled) = 0;
    virtual void showflatoption(bool showflat) = 0;  // flat box instead of "full path"
    virtual void setlistarchiveenabled(bool enabled) = 0;
    // Selecting an item of the operation list first clears status panel 0.
    virtual void selectoperationitem(int index) = 0;
    // Without running the list's selection handler: the operation stays as it is.
    virtual void clearfilelistselection() = 0;
    // Unchecks "network SRC" and "network DST"; their handlers run.
    virtual void unchecknetworkboxes() = 0;
    virtual void enabletreeviews(bool enabled) = 0;

    // The destination folder tree of an unzip.
    virtual void createdestinationtree() = 0;
    virtual void removedestinationtree() = 0;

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

// A view that shows nothing and refuses every confirmation, for runs without a
// window.
class NullView : public OperationView {
  public:
    void setstatuspanel(int, const std::string&) override {}
    void setedtstarttime(const std::string&) override {}
    void setedtendtime(const std::string&) override {}
    void setedtduration(const std::string&) override {}
    void setedtdurationsec(const std::string&) override {}
    void setedtnbfiles(const std::string&) override {}
    void setedtcurrentrep(const std::string&) override {}
    void setpboverallposition(int) override {}
    void setpboverallmax(int) override {}
    void setpbfileposition(int) override {}
    void setpbfilemax(int) override {}
    void steppbfile() override {}
    void showmessage(const std::string&, MessageKind) override {}
    bool confirm(const std::string&, const std::string&, ConfirmButtons) override { return false; }
    void setedtarchivename(const std::string&) override {}
    void setselectionssummary(const std::string&, uint32_t, int) override {}
    void setselectionssummarytext(const std::string&) override {}
    void setwarning(const std::string&) override {}
    void setstartenabled(bool, bool) override {}
    void setstartcaptions(const std::string&, const std::string&) override {}
    void setthreadstartenabled(bool) override {}
    void setexitenabled(bool) override {}
    void setrecursiveenabled(bool) override {}
    void showflatoption(bool) override {}
    void setlistarchiveenabled(bool) override {}
    void selectoperationitem(int) override {}
    void clearfilelistselection() override {}
    void unchecknetworkboxes() override {}
    void enabletreeviews(bool) override {}
    void createdestinationtree() override {}
    void removedestinationtree() override {}
};

}  // namespace morvalen::control
