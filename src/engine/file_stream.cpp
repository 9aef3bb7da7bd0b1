/*
 * Gives a file stream that reads and writes at its own position through pread and pwrite, so seek
 * only moves a counter and never touches the descriptor's offset. The path constructor either
 * creates a file, truncating it or exclusively without following a final link, or opens an
 * existing regular file. On failure it tells the host and raises. The second constructor takes an
 * already open descriptor, which the stream then closes. close raises on an error, and the
 * destructor closes silently.
 */
#include "engine/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace morvalen::engine {
namespace {

constexpr int kCreateFlags = O_RDWR | O_CREAT | O_CLOEXEC;

std::string oserror(const char* what, int errnum) {
    return std::string(what) + ": " + platform::errortext(errnum);
}

// Opens an existing file. Only regular files: a FIFO would block the run for ever,
// a folder cannot be read as data. O_NONBLOCK keeps the open itself from waiting;
// it changes nothing for a regular file, so it stays.
int openregular(const std::string& path, uint32_t mode, int64_t& size) {
    // The mode's low two bits choose the access. Any value other than write or read-write opens
    // the file read-only.
    const int access = (mode & 3) == fmOpenWrite       ? O_WRONLY
                       : (mode & 3) == fmOpenReadWrite ? O_RDWR
                                                       : O_RDONLY;
    const int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // If fstat itself failed, st is still zeroed, so S_ISDIR is false and the error given is
        // EINVAL.
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        // errno is set after close, so close cannot overwrite the error the caller reads.
        errno = err;
        return -1;
    }
    size = static_cast<int64_t>(st.st_size);
    return fd;
}

}  // namespace

TFileStream::TFileStream(EngineHost& host, const std::string& path, uint32_t mode)
    : filename_(path) {
    const bool create = (mode & fmCreate) != 0;
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;  // the system would see a shorter, other path
    } else if (create) {
        // O_EXCL fails when the name already exists, and O_NOFOLLOW refuses a symbolic link as the
        // last part. Without fmExclusive, an existing file is emptied.
        const int extra = (mode & fmExclusive) ? O_EXCL | O_NOFOLLOW : O_TRUNC;
        fd_ = ::open(filename_.c_str(), kCreateFlags | extra, 0666);
    } else {
        fd_ = openregular(filename_, mode, sizeatopen_);
    }
    if (fd_ < 0) {
        // errno is saved before host.failed runs, since that call may change it.
        const int err = errno;
        host.failed(path);
        if (create) {
            throw EFCreateError(
                "Unable to create file \"" + path + "\": " + platform::errortext(err), err);
        }
        throw EFOpenError("Unable to open file \"" + path + "\"", err);
    }
}

TFileStream::TFileStream(int fd, const std::string& path, int64_t sizeatopen)
    : fd_(fd), sizeatopen_(sizeatopen), filename_(path) {}

void TFileStream::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    // fd_ is cleared before closing, so a throw here cannot lead the destructor to close the
    // descriptor a second time.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int err = errno;
        throw EWriteError(oserror("Stream write error", err), err);
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

size_t TFileStream::read(void* buffer, size_t count) {
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, p + done, count - done, position_);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EReadError(oserror("Stream read error", errno));
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
        position_ += n;
        // Short of what was asked: the end of the file, no need to ask again.
        if (done < count) break;
    }
    return done;
}

void TFileStream::write(const void* buffer, size_t count) {
    const auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, p + done, count - done, position_);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            throw EWriteError(oserror("Stream write error", err), err);
        }
        // A zero-byte write with bytes still left is treated as a full disk, so the loop cannot
        // spin for ever.
        if (n == 0) throw EWriteError("Stream write error", ENOSPC);
        done += static_cast<size_t>(n);
        position_ += n;
    }
}

int64_t TFileStream::seek(int64_t offset, SeekOrigin origin) {
    int64_t base = 0;
    if (origin == SeekOrigin::current) base = position_;
    // size() asks fstat on each call, so an end-relative seek counts bytes written since the open.
    if (origin == SeekOrigin::end) base = size();
    // Seeking past the end is allowed. From position 10, seek(-11, current) raises.
    if (base + offset < 0) throw EStreamError("Seek before the start of a stream");
    position_ = base + offset;
    return position_;
}

int64_t TFileStream::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw EReadError(oserror("Stream read error", errno));
    return static_cast<int64_t>(st.st_size);
}

}  // namespace morvalen::engine
