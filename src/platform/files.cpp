/*
 * Turns POSIX file calls into the program's terms: stat results become FileInfo records with
 * archive-style attribute bits and local TDateTime times, and folder listings come back sorted by
 * name. Paths beyond PATH_MAX are reached by opening folders one at a time with openat. TreeOpener
 * keeps a descriptor for its base folder and one for the last parent folder it opened. Calls to
 * open, find and linktarget on names in one folder reuse that descriptor and never follow a link
 * in the last name.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include "platform/paths.h"

namespace morvalen::platform {
namespace {

constexpr long kMsdosSuperMagic = 0x4d44;  // vfat and msdos share it

// size is filled only for regular files and is 0 otherwise; modified keeps the time to the
// millisecond as a local TDateTime, while mtime keeps only whole seconds.
FileInfo infofromstat(const std::string& name, const struct stat& st) {
    FileInfo info;
    info.name = name;
    info.mode = st.st_mode;
    info.attributes = attributesof(name, st.st_mode);
    info.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    info.modified = datetimefromunix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    info.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
    return info;
}

// O_PATH descriptors serve only as anchors for the *at calls and fstat; O_NOFOLLOW makes a link in
// place of a folder fail to open.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the folders of rel one by one from start, following no link.
FileHandle walkdown(int start, const std::string& rel) {
    FileHandle current;
    int at = start;
    size_t pos = 0;
    while (pos < rel.size()) {
        size_t next = rel.find('/', pos);
        if (next == std::string::npos) next = rel.size();
        // Empty parts from doubled or leading slashes are skipped, so "a//b" opens a, then b.
        if (next > pos) {
            const std::string part = rel.substr(pos, next - pos);
            FileHandle step(::openat(at, part.c_str(), kFolderFlags));
            if (!step) return {};
            current = std::move(step);
            at = current.get();
        }
        pos = next + 1;
    }
    // An empty or all-slash rel gives a fresh descriptor for start itself.
    if (!current) current.reset(::openat(start, ".", kFolderFlags));
    return current;
}

// Opens a folder given by a path of any length: the longest leading part the
// system takes is opened as it is, the rest step by step.
FileHandle openlongfolder(const std::string& folder) {
    if (folder.size() < PATH_MAX) {
        return FileHandle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    // The last slash at or before index PATH_MAX - 1 makes a head shorter than PATH_MAX; no slash,
    // or only the root slash, leaves nothing to split.
    const size_t cut = folder.rfind('/', PATH_MAX - 1);
    if (cut == std::string::npos || cut == 0) {
        errno = ENAMETOOLONG;
        return {};
    }
    const FileHandle head(::open(folder.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!head) return {};
    return walkdown(head.get(), folder.substr(cut + 1));
}

}  // namespace

// Exactly one type bit is set. A name starting with a dot is hidden unless it is "." or "..", and
// any entry without the owner write bit is read-only.
uint32_t attributesof(const std::string& name, uint32_t mode) {
    uint32_t attrs = 0;
    if (S_ISDIR(mode)) {
        attrs |= faDirectory;
    } else if (S_ISLNK(mode)) {
        attrs |= faSymLink;
    } else if (S_ISREG(mode)) {
        attrs |= faArchive;
    } else {
        attrs |= faSysFile;
    }
    if (name.size() > 1 && name[0] == '.' && name != "..") attrs |= faHidden;
    if ((mode & S_IWUSR) == 0) attrs |= faReadOnly;
    return attrs;
}

std::optional<FileInfo> findfile(const std::string& path) {
    struct stat st {};
    // lstat: a link is described itself, not its target.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return infofromstat(lastname(path), st);
}

std::vector<FileInfo> listfolder(const std::string& folder, std::error_code& ec) {
    ec.clear();
    std::vector<FileInfo> result;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        ec.assign(errno, std::generic_category());
        return result;
    }
    while (const dirent* d = ::readdir(dir.get())) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::lstat(joinpath(folder, name).c_str(), &st) != 0) continue;  // vanished meanwhile
        result.push_back(infofromstat(name, st));
    }
    std::sort(result.begin(), result.end(),
              [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
    return result;
}

// Unlike listfolder, read errors and stat errors other than a vanished entry set ec and stop the
// listing; what was read so far is still returned, sorted.
std::vector<FileInfo> listfolderat(int folderfd, std::error_code& ec) {
    ec.clear();
    std::vector<FileInfo> result;
    // fdopendir takes its descriptor over: it gets one of its own, opened for reading.
    const int readable = ::openat(folderfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) {
        ec.assign(errno, std::generic_category());
        return result;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(readable), ::closedir);
    if (!dir) {
        ec.assign(errno, std::generic_category());
        ::close(readable);
        return result;
    }
    for (;;) {
        // readdir returns null both at the end and on error; only a cleared errno tells them
        // apart.
        errno = 0;
        const dirent* d = ::readdir(dir.get());
        if (!d) {
            if (errno != 0) ec.assign(errno, std::generic_category());
            break;
        }
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(folderfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // vanished meanwhile
            ec.assign(errno, std::generic_category());
            break;
        }
        result.push_back(infofromstat(name, st));
    }
    std::sort(result.begin(), result.end(),
              [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
    return result;
}

FileHandle openfolderat(int parentfd, const std::string& name) {
    // Refuses a link as name; the O_PATH result can serve as a parentfd again or for listfolderat.
    return FileHandle(::openat(parentfd, name.c_str(), kFolderFlags));
}

std::optional<FileInfo> infoof(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return infofromstat(name, st);
}

// The base is stored without a trailing slash so the prefix test in openparent matches.
TreeOpener::TreeOpener(std::string base) : base_(withoutslash(base)) {}

// Returns a descriptor that stays owned by the opener and is valid until the next call for another
// folder, or -1 with errno set.
int TreeOpener::openparent(const std::string& given, std::string& name) {
    const std::string path = withoutslash(given);  // a folder's path may end in "/"
    std::string folder = parentorcurrent(path);
    name = filenamepart(path);
    if (name.empty()) {
        errno = EISDIR;
        return -1;
    }
    if (lastfd_ && folder == lastfolder_) return lastfd_.get();
    // The cache is cleared before reopening, so a failure leaves no stale folder.
    lastfd_.reset();
    lastfolder_.clear();
    const bool rootbase = base_ == "/";
    // Under the base means equal to it or continued by a slash: with base "/data", "/data/x" is
    // under it and "/data2" is not; base "/" takes every absolute path.
    if (!base_.empty() && (folder == base_ || (folder.compare(0, base_.size(), base_) == 0 &&
                                               (rootbase || folder[base_.size()] == '/')))) {
        if (!basefd_) basefd_ = openlongfolder(base_);
        if (!basefd_) return -1;
        // The remainder, such as "/x/y", is opened part by part below the base; when folder equals
        // the base, this gives a fresh descriptor for the base.
        lastfd_ = walkdown(basefd_.get(), folder.substr(base_.size()));
    } else {
        lastfd_ = openlongfolder(folder);
    }
    if (!lastfd_) return -1;
    lastfolder_ = std::move(folder);
    return lastfd_.get();
}

FileHandle TreeOpener::open(const std::string& path, int flags) {
    std::string name;
    const int folder = openparent(path, name);
    if (folder < 0) return {};
    // O_NOFOLLOW makes a link as the last name fail to open instead of being followed.
    return FileHandle(::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<FileInfo> TreeOpener::find(const std::string& path) {
    std::string name;
    const int folder = openparent(path, name);
    struct stat st {};
    if (folder < 0 || ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return infofromstat(name, st);
}

std::optional<std::string> TreeOpener::linktarget(const std::string& path) {
    std::string name;
    const int folder = openparent(path, name);
    if (folder < 0) return std::nullopt;
    // readlinkat neither terminates nor reports truncation, so a result that fills the buffer is
    // retried at double size: a 300-byte target reads 256 bytes, then 300 from 512.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

namespace {
constexpr std::string_view kTemporaryEnding = ".morvalen-tmp";
constexpr size_t kRandomLength = 8;
}  // namespace

std::string temporaryfilename(const std::string& stem, const std::string& random) {
    return "." + stem + "." + random + std::string(kTemporaryEnding);
}

bool istemporaryfilename(const std::string& name) {
    // tail covers the dot before the random part, its kRandomLength characters and the ending; one
    // more character is needed for the leading dot, so an empty stem still matches.
    const size_t tail = kTemporaryEnding.size() + kRandomLength + 1;
    if (name.size() < tail + 1 || name[0] != '.' || !name.ends_with(kTemporaryEnding)) return false;
    const size_t at = name.size() - tail;
    if (name[at] != '.') return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + 1),
                       name.end() - static_cast<std::ptrdiff_t>(kTemporaryEnding.size()),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool pathexists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool fileexists(const std::string& path) {
    struct stat st {};
    // Anything but a folder counts, a link to a folder too, since the link itself is examined.
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directoryexists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool forcedirectories(const std::string& path, uint32_t mode) {
    if (path.empty()) return false;
    if (directoryexists(path)) return true;
    std::string current;
    size_t pos = 0;
    // Each prefix up to the next slash is created in turn; the empty prefix of a leading slash is
    // skipped.
    while (pos <= path.size()) {
        const size_t next = path.find('/', pos);
        const size_t end = next == std::string::npos ? path.size() : next;
        current = path.substr(0, end);
        if (!current.empty() && !directoryexists(current)) {
            // EEXIST is tolerated for a folder created meanwhile; a prefix that is a file then
            // makes the next mkdir fail.
            if (::mkdir(current.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
                return false;
        }
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return directoryexists(path);
}

bool sameversion(const struct stat& before, const struct stat& after) {
    // Size, modification time to the nanosecond and inode must all match; the device is not
    // compared.
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec && before.st_ino == after.st_ino;
}

bool isfatvolume(const std::string& path) {
    struct statfs fs {};
    std::string probe = path;
    // The archive may not exist yet: ask the nearest existing parent.
    while (::statfs(probe.c_str(), &fs) != 0) {
        std::string up = parentfolder(probe);
        // Any statfs failure climbs one level; the result is false once parentfolder can go no
        // higher.
        if (up.empty() || up == probe) return false;
        probe = std::move(up);
    }
    return fs.f_type == kMsdosSuperMagic;
}

bool checkvaliddrive(const std::string& path) {
    return directoryexists(path) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

std::string errortext(int errnum) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return text ? std::string(text) : std::string();
}

std::string hostname() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::string statefolder() {
    // A relative value is invalid by the base directory rules and is ignored.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return joinpath(home, ".local/state");
    return {};
}

std::string currentdirectory() {
    // getcwd with a null buffer allocates the text, which std::free releases; "." is returned when
    // it fails.
    std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
    return cwd ? std::string(cwd.get()) : std::string(".");
}

std::string documentsfolder() {
    // Order: XDG_DOCUMENTS_DIR when that folder exists, then the first existing entry in
    // user-dirs.dirs, then HOME/Documents, then the current directory.
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && directoryexists(xdg)) return xdg;
    if (const char* home = std::getenv("HOME")) {
        // user-dirs.dirs holds lines like XDG_DOCUMENTS_DIR="$HOME/Documents".
        std::ifstream dirs(std::string(home) + "/.config/user-dirs.dirs");
        std::string line;
        while (std::getline(dirs, line)) {
            const std::string key = "XDG_DOCUMENTS_DIR=\"";
            if (line.rfind(key, 0) != 0) continue;
            std::string value = line.substr(key.size());
            if (!value.empty() && value.back() == '"') value.pop_back();
            // Only a leading "$HOME" is replaced: "$HOME/Documents" becomes HOME followed by
            // "/Documents".
            if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
            if (directoryexists(value)) return value;
        }
        const std::string fallback = joinpath(home, "Documents");
        if (directoryexists(fallback)) return fallback;
    }
    return currentdirectory();
}

}  // namespace morvalen::platform
