#pragma once
// The operations of the main window from the command line: the same operation
// control, with a console in place of the window.
//
// run-zip, run-unzip, list-archive and list-folder; their options are read by the
// command line's table (command_line.h).
//
// Archives, listings and the user log "morvalenlog.txt" are written where the
// window writes them; logs go to the working directory, or to the folder of
// --log-dir. With --threads the zip or unzip runs on worker threads, as the
// window's lower-case start button has it, and "duration" is the worker's kernel
// time. --jobs N compresses on N threads (the processor count by default); the
// archive is the same for any N.

#include <atomic>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "control/main_thread_dispatcher.h"
#include "control/view.h"
#include "engine/compressors.h"
#include "password_input.h"

namespace morvalen::tools {

// Exit codes of runoperationcommand.
inline constexpr int exitsucceeded = 0;
inline constexpr int exitfailed = 1;                  // aborted or failed
inline constexpr int exitusage = exitbadcommandline;  // or a missing file or folder
inline constexpr int exitrefused = 3;                 // a confirmation was answered no
inline constexpr int exitincomplete = 4;              // done, but some files were not processed

// Messages and questions on a stream, one line each; questions are answered yes only
// when that was asked for. The result fields are kept for a summary at the end.
// Worker threads may call it; the calls they want run on the main thread wait until
// the main thread runs them.
class ConsoleView : public control::NullView {
  public:
    ConsoleView(std::ostream& out, bool answeryes) : out_(out), answeryes_(answeryes) {}

    void showstatus(control::StatusPart part, const std::string& text) override;
    void showtiming(const control::TimingTexts& texts) override;
    void showarchive(const std::string& text) override;
    void showmessage(const std::string& text, control::MessageKind kind) override;
    // What the walk leaves out goes to the console as it is met.
    void showwarning(const std::string& text) override {
        showmessage(text, control::MessageKind::warning);
    }
    bool ask(control::Question question, const std::string& caption,
             const std::string& text) override;

    // The archive, the timing fields and the size of the last operation, those that
    // were filled.
    void printresults();

    // Passwords come from the file of --password-file or the terminal.
    void setpasswords(PasswordSource source) { passwords_ = std::move(source); }
    engine::Password askpassword(const std::string& entry, bool wrong) override {
        return passwords_.forentry(entry, wrong);
    }
    engine::Password asknewpassword() override { return passwords_.fornewarchive(); }

    void runonmainthread(const std::function<void()>& call) override { dispatcher_.run(call); }
    void processmainthreadcalls() override { dispatcher_.pump(); }
    void waitformainthreadcall(int milliseconds) override { dispatcher_.waitforcall(milliseconds); }
    void wakemainthread() override { dispatcher_.wake(); }

  private:
    control::MainThreadDispatcher dispatcher_;
    std::mutex mutex_;
    std::ostream& out_;
    const bool answeryes_;
    std::string archive_, size_;
    control::TimingTexts timing_;
    PasswordSource passwords_;
};

// Told the stop request of each operation's state when it is made (nullptr when it
// is gone), so that a signal can stop the operation.
void setabortwatcher(void (*watch)(std::atomic<bool>*));

// The last run's archive was committed before a stop that came later: the run is
// complete and its exit code stands.
bool stopcamelate();
// The folder the sessions keep their logs in; empty for the working directory.
void setlogfolder(const std::string& folder);
// The language of the run-* commands' messages and questions (--language fr|en|de);
// without it the locale's.
void setmessagelanguage(std::string tag);

// Runs a run-zip, run-unzip, list-archive or list-folder command line. Returns one
// of the exit codes above.
int runoperationcommand(const CommandLine& line);

}  // namespace morvalen::tools
