#pragma once
// Where the command line takes a password from: the first line of a file named by
// --password-file, or else the terminal, asked without echo when standard input is
// one. The password is never taken from the command line itself.

#include <optional>
#include <string>

#include "engine/zip_crypto.h"

namespace morvalen::tools {

class PasswordSource {
  public:
    // The file of --password-file when one was named, else the terminal. Nothing,
    // with the reason on standard error, when the file cannot be read.
    static std::optional<PasswordSource> fromfile(const std::optional<std::string>& path);

    // The password of encrypted entries: the file's, or asked on the terminal (again
    // after a wrong one). Nothing when none can be had: the entry is skipped.
    engine::Password forentry(const std::string& entry, bool wrong);
    // The password of a new archive: the file's, or asked twice on the terminal.
    // Nothing, with the reason on standard error, when none can be had.
    engine::Password fornewarchive();
    // A file was named.
    bool fromfile() const { return fromfile_; }

  private:
    engine::Password file_;
    bool fromfile_ = false;
};

// The first line of a file without its line end; nothing when it cannot be read.
engine::Password readpasswordfile(const std::string& path);
// Asks on the terminal without echo; nothing when standard input is not a terminal
// or the answer is empty.
engine::Password askterminal(const std::string& prompt);

}  // namespace morvalen::tools
