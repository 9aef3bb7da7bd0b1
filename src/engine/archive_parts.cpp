/*
 * Presents a split or multi-part zip as one continuous read-only byte range. TArchiveParts keeps,
 * for each part, its descriptor, its start offset within the whole and its size; TPartStream reads
 * through it with a position of its own. openset builds a ".z01", ".z02" ... set ending with the
 * archive already opened, and openseries builds a ".001", ".002" ... series. Parts opened here are
 * owned and closed on destruction; descriptors passed in are not.
 */
#include "engine/archive_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "engine/zip_errors.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace morvalen::engine {
namespace {

// Opens one part for reading; raises EZipError naming it when it cannot be.
int openpart(const std::string& path, int64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<int64_t>(st.st_size);
        return fd;
    }
    // errno is taken before the descriptor is closed. A descriptor that opens but is not a regular
    // file is reported as EINVAL, and a missing part gets a message of its own.
    const int err = fd < 0 ? errno : EINVAL;
    if (fd >= 0) ::close(fd);
    if (err == ENOENT) throw EZipError("part " + platform::filenamepart(path) + " is missing");
    throw EZipError("part " + platform::filenamepart(path) + " cannot be read ; " +
                    platform::errortext(err));
}

}  // namespace

TArchiveParts::TArchiveParts(int fd, int64_t size) {
    add(fd, size, false);
}

TArchiveParts::~TArchiveParts() {
    for (const Part& p : parts_) {
        if (p.owned) ::close(p.fd);
    }
}

// Each part starts where the previous one ended. For example, sizes 100 and 50 start at 0 and 100,
// for a total of 150.
void TArchiveParts::add(int fd, int64_t size, bool owned) {
    parts_.push_back({fd, size_, size, owned});
    size_ += size;
}

std::unique_ptr<TArchiveParts> TArchiveParts::openset(const std::string& lastpath, int lastfd,
                                                      int64_t lastsize, uint32_t disks) {
    std::string base = lastpath;
    const size_t dot = base.rfind('.');
    // The extension is dropped only when the last dot lies in the file name and not in a folder
    // name, so "/x/arch.zip" becomes "/x/arch". With disks = 3 this opens arch.z01 and arch.z02,
    // and the passed-in part comes last. If openpart throws, the set's destructor closes the parts
    // already opened.
    if (dot != std::string::npos && base.find('/', dot) == std::string::npos) base.erase(dot);
    std::unique_ptr<TArchiveParts> set(new TArchiveParts);
    for (uint32_t disk = 1; disk < disks; ++disk) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".z%02u", disk);
        int64_t size = 0;
        const int fd = openpart(base + suffix, size);
        set->add(fd, size, true);
    }
    set->add(lastfd, lastsize, false);
    return set;
}

std::unique_ptr<TArchiveParts> TArchiveParts::openseries(const std::string& firstpath, int firstfd,
                                                         int64_t firstsize) {
    // The base keeps the dot: "a.zip.001" gives "a.zip.", then "a.zip.002" and so on. The loop
    // stops at the first number with no file, or at 99999. A file that exists but cannot be opened
    // throws.
    if (firstpath.size() < 4 || firstpath.compare(firstpath.size() - 4, 4, ".001") != 0) {
        return nullptr;
    }
    const std::string base = firstpath.substr(0, firstpath.size() - 3);
    std::unique_ptr<TArchiveParts> set(new TArchiveParts);
    set->onedisk_ = true;
    set->add(firstfd, firstsize, false);
    for (unsigned n = 2; n < 100000; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%03u", n);
        if (::access((base + number).c_str(), F_OK) != 0) break;
        int64_t size = 0;
        const int fd = openpart(base + number, size);
        set->add(fd, size, true);
    }
    return set;
}

std::optional<int64_t> TArchiveParts::diskstart(uint32_t disk) const {
    // A series counts as the single disk 0 starting at 0. In a set, the disk number indexes the
    // parts directly.
    if (onedisk_) return disk == 0 ? std::optional<int64_t>(0) : std::nullopt;
    if (disk >= parts_.size()) return std::nullopt;
    return parts_[disk].start;
}

size_t TArchiveParts::pread(void* buffer, size_t count, int64_t position) const {
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    // The last part starting at or before the position.
    auto part = std::upper_bound(parts_.begin(), parts_.end(), position,
                                 [](int64_t pos, const Part& q) { return pos < q.start; });
    // The position is checked after the search; if it lies before the first part, or the set is
    // empty, nothing is read.
    if (part == parts_.begin() || position < 0) return 0;
    --part;
    while (done < count && part != parts_.end()) {
        const int64_t inpart = position - part->start;
        // A read that crosses a boundary goes on into the next part; empty parts are skipped. For
        // example, reading 30 bytes at 90 from parts of sizes 100 and 50 takes 10 bytes from part
        // 0 and 20 from part 1 at offset 0.
        if (inpart >= part->size) {
            ++part;
            continue;
        }
        const auto want = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(count - done), part->size - inpart));
        const ssize_t n = ::pread(part->fd, p + done, want, inpart);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EReadError("Stream read error: " + platform::errortext(errno));
        if (n == 0) break;  // the part shrank since it was opened
        done += static_cast<size_t>(n);
        position += n;
    }
    return done;
}

size_t TPartStream::read(void* buffer, size_t count) {
    // The position advances only by the bytes actually read, which is fewer than count at the end
    // of the range.
    const size_t n = parts_.pread(buffer, count, position_);
    position_ += static_cast<int64_t>(n);
    return n;
}

void TPartStream::write(const void*, size_t) {
    throw EWriteError("Stream write error", EBADF);
}

int64_t TPartStream::seek(int64_t offset, SeekOrigin origin) {
    // The end origin is measured from the total size of all parts. Seeking past the end is
    // allowed, and reads there return 0.
    const int64_t base = origin == SeekOrigin::current ? position_
                         : origin == SeekOrigin::end   ? parts_.size()
                                                       : 0;
    if (base + offset < 0) throw EStreamError("Seek before the start of a stream");
    return position_ = base + offset;
}

}  // namespace morvalen::engine
