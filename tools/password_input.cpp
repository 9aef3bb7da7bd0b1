/*
 * Reads passwords for the command line from the first line of a file or from the terminal with
 * echo off. Both sources go through readline, which keeps at most 1024 bytes and wipes its buffer.
 * PasswordSource::fromfile picks the source once. Its forentry and fornewarchive then either hand
 * back the stored file password or ask on the terminal each time.
 */
#include "password_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "engine/zip_entries.h"

namespace morvalen::tools {
namespace {

// Longest password read; the rest of a longer line is refused rather than cut.
constexpr size_t kMaxPassword = 1024;

// Reads one line from a descriptor into a wiped buffer, byte by byte so that
// nothing after the line is consumed. Nothing on a read error or an overlong line.
engine::Password readline(int fd) {
    std::array<char, kMaxPassword + 1> buffer{};
    size_t size = 0;
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // End of file counts as a line end, so a file with no final newline still gives its text;
        // an empty file gives an empty password.
        if (n == 0 || c == '\n') {
            ended = true;
            break;
        }
        // A line of exactly 1024 bytes followed by '\n' is still accepted, since the newline is
        // read before this check; a 1025th byte stops the loop with ended false.
        if (size == kMaxPassword) break;
        buffer[size++] = c;
    }
    // One trailing carriage return is dropped, so "abc\r\n" gives "abc".
    if (size > 0 && buffer[size - 1] == '\r') --size;
    engine::Password result;
    if (ended) result = engine::makepassword({buffer.data(), size});
    engine::wipe(buffer.data(), buffer.size());
    return result;
}

}  // namespace

engine::Password readpasswordfile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    engine::Password password = readline(fd);
    ::close(fd);
    return password;
}

engine::Password askterminal(const std::string& prompt) {
    if (!::isatty(STDIN_FILENO)) return nullptr;
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool restore = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter key, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    engine::Password password = readline(STDIN_FILENO);
    // The terminal is restored whether or not the read succeeded.
    if (restore) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (password && password->empty()) return nullptr;
    return password;
}

std::optional<PasswordSource> PasswordSource::fromfile(const std::optional<std::string>& path) {
    PasswordSource source;
    if (!path) return source;
    source.file_ = readpasswordfile(*path);
    if (!source.file_) {
        std::cerr << "cannot read the password file " << *path << "\n";
        return std::nullopt;
    }
    source.fromfile_ = true;
    return source;
}

engine::Password PasswordSource::forentry(const std::string& entry, bool wrong) {
    // After a wrong file password nothing is returned, since the file holds no other to try.
    if (fromfile_) return wrong ? nullptr : file_;
    return askterminal(std::string(wrong ? "wrong password, again" : "password") + " for " +
                       engine::printablename(entry) + " (empty: skip): ");
}

engine::Password PasswordSource::fornewarchive() {
    if (fromfile_) {
        // file_ is set here, because fromfile returns nothing when the file cannot be read.
        if (file_->empty()) std::cerr << "the password file holds an empty password\n";
        return file_->empty() ? nullptr : file_;
    }
    if (!::isatty(STDIN_FILENO)) {
        std::cerr << "--encrypt needs --password-file FILE or a terminal to ask on\n";
        return nullptr;
    }
    engine::Password first = askterminal("password for the new archive: ");
    if (!first) {
        std::cerr << "no password given\n";
        return nullptr;
    }
    engine::Password second = askterminal("the same password again: ");
    if (!second || second->view() != first->view()) {
        std::cerr << "the two passwords differ\n";
        return nullptr;
    }
    return first;
}

}  // namespace morvalen::tools
