#pragma once
// The operations of the main window from the command line: the same operation
// control, with a console in place of the window.
//
//   run-zip FOLDER [--dest DIR] [--recursive] [--full-path] [--safe-mode] [--listing] [--yes]
//   run-unzip ARCHIVE FOLDER [--flat] [--yes]
//   list-archive ARCHIVE
//   list-folder FOLDER [--recursive]
//
// Archives, listings and the user log "morvalenlog.txt" are written where the
// window writes them; logs go to the working directory.

#include <iosfwd>
#include <string>
#include <vector>

#include "control/view.h"

namespace morvalen::tools {

// Exit codes of runoperationcommand.
inline constexpr int exitsucceeded = 0;
inline constexpr int exitfailed = 1;      // aborted or failed
inline constexpr int exitusage = 2;       // bad command line, missing file or folder
inline constexpr int exitrefused = 3;     // a confirmation was answered no
inline constexpr int exitincomplete = 4;  // done, but some files were not processed

// Messages and questions on a stream, one line each; questions are answered yes only
// when that was asked for. The result fields are kept for a summary at the end.
class ConsoleView : public control::NullView {
  public:
    ConsoleView(std::ostream& out, bool answeryes) : out_(out), answeryes_(answeryes) {}

    void setstatuspanel(int index, const std::string& text) override;
    void setedtstarttime(const std::string& text) override { begin_ = text; }
    void setedtendtime(const std::string& text) override { end_ = text; }
    void setedtduration(const std::string& text) override { duration_ = text; }
    void setedtdurationsec(const std::string& text) override { durationsec_ = text; }
    void setedtnbfiles(const std::string& text) override { nbfiles_ = text; }
    void setedtarchivename(const std::string& text) override;
    void setwarning(const std::string& text) override;
    void showmessage(const std::string& text, control::MessageKind kind) override;
    bool confirm(const std::string& caption, const std::string& text,
                 control::ConfirmButtons buttons) override;

    // The archive, the timing fields and the size of the last operation, those that
    // were filled.
    void printresults();
    const std::string& lastmessage() const { return lastmessage_; }

  private:
    std::ostream& out_;
    const bool answeryes_;
    std::string lastmessage_;
    std::string archive_, begin_, end_, duration_, durationsec_, nbfiles_, size_;
};

// args[0] is the command (run-zip, run-unzip, list-archive, list-folder), the rest
// its arguments. Returns one of the exit codes above.
int runoperationcommand(const std::vector<std::string>& args);

}  // namespace morvalen::tools
