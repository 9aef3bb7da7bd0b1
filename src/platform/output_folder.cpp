/*
 * Keeps the extraction target open by its descriptor and reaches everything below it with calls
 * relative to that descriptor. open resets all cached state and must come before anything else.
 * openfolder walks a relative path one step at a time with O_NOFOLLOW, making missing steps on
 * request. createfile and createlink both go through createnumbered, which reuses the handle of
 * the last parent folder and appends numbers to taken names. removed, writable and freebytes ask
 * the base descriptor directly, so they answer for the folder that was opened even if its path
 * later changes.
 */
#include "platform/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/paths.h"

namespace morvalen::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Called after a failed openat, once errnum is already saved, because fstatat may change errno;
// AT_SYMLINK_NOFOLLOW makes it look at the link itself rather than its target.
bool islinkat(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

void FileHandle::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// The number memory and the cached parent handle belong to the previous folder, so they are
// cleared before anything else; a failure that leaves errno at 0 is reported as ENOENT, so the
// caller never reads it as success.
int OutputFolder::open(const std::string& path) {
    base_.reset();
    nextnumber_.clear();
    lastfolder_.clear();
    lastparent_.reset();
    const std::string folder = path.empty() ? "." : path;
    // The user chose this folder: links on the way to it are theirs to follow.
    if (!directoryexists(folder) && !forcedirectories(folder)) return errno ? errno : ENOENT;
    // Opened without O_NOFOLLOW, unlike every step below it.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    base_.reset(fd);
    return 0;
}

// A removed folder still held open reports a link count of 0; a folder that was never opened also
// counts as removed.
bool OutputFolder::removed() const {
    struct stat st {};
    return !base_ || ::fstat(base_.get(), &st) != 0 || st.st_nlink == 0;
}

// "." relative to the base descriptor is the folder itself; AT_EACCESS checks with the effective
// user and group.
bool OutputFolder::writable() const {
    return base_ && ::faccessat(base_.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<uint64_t> OutputFolder::freebytes() const {
    struct statvfs vfs {};
    if (!base_ || ::fstatvfs(base_.get(), &vfs) != 0) return std::nullopt;
    // Some file systems (FUSE ones among them) tell no sizes at all: unknown, not full.
    if (vfs.f_blocks == 0) return std::nullopt;
    // f_frsize is the unit of f_bavail, with f_bsize used when it is 0; 1000 available blocks of
    // 4096 bytes give 4096000, and a product too large for 64 bits is capped at UINT64_MAX.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    const uint64_t blocks = vfs.f_bavail;
    if (unit != 0 && blocks > UINT64_MAX / unit) return UINT64_MAX;
    return blocks * unit;
}

FileHandle OutputFolder::openfolder(const std::string& rel, bool create, OutputError& error) {
    error = {};
    // The walk starts from a duplicate, so the caller may close what it gets back without losing
    // base_; for rel "" the duplicate itself is returned.
    FileHandle current(base_ ? ::fcntl(base_.get(), F_DUPFD_CLOEXEC, 0) : -1);
    if (!current) {
        error.errnum = base_ ? errno : EBADF;
        return {};
    }
    size_t pos = 0;
    // "a//./b/" splits into "a", "", ".", "b" and "", so only "a" and then "b" are opened.
    while (pos < rel.size()) {
        size_t end = rel.find('/', pos);
        if (end == std::string::npos) end = rel.size();
        const std::string step = rel.substr(pos, end - pos);
        pos = end + 1;
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            error.errnum = EINVAL;  // would climb out of the output folder
            return {};
        }
        // Opened first: the folder is there more often than not.
        int fd = ::openat(current.get(), step.c_str(), kFolderFlags);
        // EEXIST is tolerated because something may appear under that name between the two calls;
        // the second openat then decides, failing if the name is a link or not a folder.
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.get(), step.c_str(), 0777) != 0 && errno != EEXIST) {
                error.errnum = errno;
                return {};
            }
            fd = ::openat(current.get(), step.c_str(), kFolderFlags);
        }
        if (fd < 0) {
            error.errnum = errno;
            error.throughlink = islinkat(current.get(), step);
            return {};
        }
        current = FileHandle(fd);
    }
    return current;
}

// With "x.txt" and "x.txt_1" taken, n runs 0, 1, 2: "x.txt_2" is made and 3 is stored, so the next
// "x.txt" starts at "x.txt_3" without trying the first names again. The number goes after the
// whole leaf, extension included.
template <class Make>
OutputFolder::Created OutputFolder::createnumbered(const std::string& rel, OutputError& error,
                                                   Make make) {
    error = {};
    Created created;
    const std::string folder = parentfolder(rel);
    const std::string leaf = filenamepart(rel);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        error.errnum = EINVAL;
        return created;
    }
    // The cache is keyed by the folder string. Items made earlier keep their own reference to the
    // old parent through created.parent, even after lastparent_ is replaced.
    if (!lastparent_ || folder != lastfolder_) {
        FileHandle parent = openfolder(folder, true, error);
        if (!parent) return created;
        lastparent_ = std::make_shared<const FileHandle>(std::move(parent));
        lastfolder_ = folder;
    }
    created.parent = lastparent_;

    const auto known = nextnumber_.find(rel);
    for (uint64_t n = known == nextnumber_.end() ? 0 : known->second;; ++n) {
        std::string candidate = n == 0 ? leaf : leaf + "_" + std::to_string(n);
        // make must return a negative value with errno set when it fails.
        const int result = make(created.parent->get(), candidate);
        if (result < 0 && errno == EEXIST) continue;
        if (result < 0) {
            error.errnum = errno;
            return created;
        }
        // Only names found taken are remembered: one entry per extracted file would
        // grow with the archive.
        if (n > 0) nextnumber_[rel] = n + 1;
        created.name = joinpath(folder, candidate);
        created.leaf = std::move(candidate);
        return created;
    }
}

OutputFolder::Created OutputFolder::createfile(const std::string& rel, OutputError& error) {
    int fd = -1;
    // fd is written on every attempt, so after a failure it is -1 and created.file stays unset.
    Created created = createnumbered(rel, error, [&fd](int parent, const std::string& name) {
        // O_EXCL fails on anything already there, a dangling link included.
        fd = ::openat(parent, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        return fd;
    });
    created.file = FileHandle(fd);
    return created;
}

OutputFolder::Created OutputFolder::createlink(const std::string& rel, const std::string& target,
                                               OutputError& error) {
    // The target is stored as given and is neither checked nor followed; created.file stays unset.
    return createnumbered(rel, error, [&target](int parent, const std::string& name) {
        return ::symlinkat(target.c_str(), parent, name.c_str());
    });
}

}  // namespace morvalen::platform
