#include "engine/pending_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "engine/zip_errors.h"
#include "platform/files.h"

namespace morvalen::engine {
namespace {

std::string randomsuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string suffix(8, 'x');
    for (char& c : suffix) c = kChars[generator() % (sizeof kChars - 1)];
    return suffix;
}

[[noreturn]] void refusearchive(EngineHost& host, const std::string& path, int err) {
    host.failed(path);
    throw EFCreateError("Unable to create file \"" + path + "\": " + platform::errortext(err), err);
}

// Gives an unnamed file a name in the folder of to; false, with errno, when it
// cannot (a name taken among the reasons).
bool linkunnamed(int fd, const std::string& to) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    // No /proc: the call that needs no path, allowed to privileged processes.
    return ::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace

// Creates a file in folder that no one else can see, take or mistake for content:
// unnamed where the file system allows it, else under a fresh hidden name of this
// program's own form, given back in hidden. Failures raise EFCreateError naming
// shownas, the file the user knows of.
std::unique_ptr<TFileStream> createtemporary(EngineHost& host, const std::string& folder,
                                             const std::string& stem, const std::string& shownas,
                                             std::string& hidden) {
    hidden.clear();
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (unnamed >= 0) return std::make_unique<TFileStream>(unnamed, shownas);
    // Not supported by this file system (FAT, some network ones): a hidden name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        refusearchive(host, shownas, errno);
    }
    const std::string prefix = folder + (folder == "/" ? "" : "/");
    for (int attempt = 0;; ++attempt) {
        const std::string name = prefix + platform::temporaryfilename(stem, randomsuffix());
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            hidden = name;
            return std::make_unique<TFileStream>(fd, shownas);
        }
        if (errno != EEXIST || attempt >= 100) refusearchive(host, shownas, errno);
    }
}

PendingArchive::PendingArchive(EngineHost& host, const std::string& path, bool replace)
    : host_(host), path_(path), replace_(replace) {
    const std::filesystem::path at(path);
    folder_ = at.has_parent_path() ? at.parent_path().string() : std::string(".");
    // Shortened so that a name near the system's limit still leaves room for ours.
    stem_ = at.filename().string().substr(0, 200);
    stream_ = createtemporary(host, folder_, stem_, path, temporary_);
}

std::unique_ptr<TFileStream> PendingArchive::scratch() const {
    const int fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<TFileStream>(fd, path_);
}

PendingArchive::~PendingArchive() {
    stream_.reset();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void PendingArchive::commit() {
    if (::fsync(stream_->handle()) != 0) {
        throw EWriteError("Stream write error: " + platform::errortext(errno));
    }
    if (temporary_.empty()) {
        if (!replace_) {
            if (!linkunnamed(stream_->handle(), path_)) refusearchive(host_, path_, errno);
            stream_.reset();
            return;
        }
        // A name of our own first; the rename then swaps the archives in one step.
        const std::string prefix = folder_ + (folder_ == "/" ? "" : "/");
        for (int attempt = 0;; ++attempt) {
            const std::string name = prefix + platform::temporaryfilename(stem_, randomsuffix());
            if (linkunnamed(stream_->handle(), name)) {
                temporary_ = name;
                break;
            }
            if (errno != EEXIST || attempt >= 100) refusearchive(host_, path_, errno);
        }
    }
    stream_.reset();
    const char* from = temporary_.c_str();
    const char* to = path_.c_str();
    if (replace_) {
        if (::rename(from, to) != 0) refusearchive(host_, path_, errno);
        temporary_.clear();
        return;
    }
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) refusearchive(host_, path_, errno);
        // No RENAME_NOREPLACE here: a hard link is just as exclusive.
        if (::link(from, to) != 0) {
            if (errno != EPERM && errno != EOPNOTSUPP) refusearchive(host_, path_, errno);
            // Neither (FAT): hold the name with a file of our own, then replace it.
            const int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) refusearchive(host_, path_, errno);
            ::close(fd);
            if (::rename(from, to) != 0) {
                const int err = errno;
                ::unlink(to);
                refusearchive(host_, path_, err);
            }
            temporary_.clear();
            return;
        }
    }
    ::unlink(from);  // after a link; gone already after a rename
    temporary_.clear();
}

}  // namespace morvalen::engine
