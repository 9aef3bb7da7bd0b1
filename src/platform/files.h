#pragma once
// File-system services in the form the archiver expects them: attribute bits of the
// classic file search, times as date-time values, and sorted folder walks.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/datetime.h"
#include "platform/output_folder.h"

namespace morvalen::platform {

// Attribute bits of the classic file search, derived from what lstat reports.
inline constexpr uint32_t faReadOnly = 0x01;  // owner-write bit clear
inline constexpr uint32_t faHidden = 0x02;    // name starts with "."
inline constexpr uint32_t faSysFile = 0x04;   // FIFO, socket, device
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faArchive = 0x20;   // every regular file
inline constexpr uint32_t faSymLink = 0x400;  // never followed
inline constexpr uint32_t faAnyFile = 0x1FF;

struct FileInfo {
    std::string name;  // last part of the path
    uint32_t attributes = 0;
    int64_t size = 0;  // 0 for anything that is not a regular file
    TDateTime modified = 0;
    int64_t mtime = 0;  // modification time in Unix seconds (UTC)
    uint32_t mode = 0;  // the st_mode as lstat gave it
    uint64_t device = 0;
    uint64_t inode = 0;
    bool isdirectory() const { return (attributes & faDirectory) != 0; }
    bool islink() const { return (attributes & faSymLink) != 0; }
    bool isregular() const { return (attributes & (faDirectory | faSymLink | faSysFile)) == 0; }
};

// Attribute bits for a name and an lstat mode.
uint32_t attributesof(const std::string& name, uint32_t mode);

// lstat of one path; nothing when it does not exist.
std::optional<FileInfo> findfile(const std::string& path);

// The entries of one folder, without "." and "..", sorted byte-wise by name so that
// every walk sees the same order. Sets ec when the folder cannot be read.
std::vector<FileInfo> listfolder(const std::string& folder, std::error_code& ec);

// The same for a folder held open by its descriptor: nothing is followed, and no
// path is built, so that the depth of a tree is never a limit.
std::vector<FileInfo> listfolderat(int folderfd, std::error_code& ec);
// Opens the folder name in parent (AT_FDCWD for the working directory), never
// through a symbolic link; unset, with errno, when it cannot.
FileHandle openfolderat(int parentfd, const std::string& name);
// The information of an open file or folder.
std::optional<FileInfo> infoof(int fd, const std::string& name);

// Opens files below a base folder without following a symbolic link anywhere below
// it, however long their paths: each folder is opened from its parent by name, and
// the last one is kept, as files of one folder mostly come together. Paths outside
// the base are opened as they are (from a prefix the system takes, beyond its path
// limit). Not shared between threads.
class TreeOpener {
  public:
    explicit TreeOpener(std::string base = {});
    const std::string& base() const { return base_; }
    // Opens path with flags and O_NOFOLLOW; unset, with errno, when it cannot.
    FileHandle open(const std::string& path, int flags);
    // What lstat tells of path, reached the same way; nothing, with errno, when it
    // cannot be reached.
    std::optional<FileInfo> find(const std::string& path);
    // The target of the symbolic link at path; nothing, with errno, when it is none.
    std::optional<std::string> linktarget(const std::string& path);

  private:
    // The folder of path and the name below it; -1 with errno when unreachable.
    int openparent(const std::string& path, std::string& name);

    std::string base_;
    FileHandle basefd_;
    std::string lastfolder_;
    FileHandle lastfd_;
};

// The hidden name this program gives a file of its own while it is being written,
// where the file system cannot keep it unnamed: "." stem "." eight letters or digits
// ".morvalen-tmp". random is the eight characters.
std::string temporaryfilename(const std::string& stem, const std::string& random);
// Whether a name has that form: what an interrupted run may have left behind.
bool istemporaryfilename(const std::string& name);

bool pathexists(const std::string& path);       // anything, links not followed
bool fileexists(const std::string& path);       // anything that is not a folder
bool directoryexists(const std::string& path);  // a folder (links followed)
// Creates every missing parent; the folders it makes get mode (less the umask).
bool forcedirectories(const std::string& path, uint32_t mode = 0777);

// Whether two looks at a file (fstat before and after reading it) saw the same
// version of it: same file, size and modification time.
bool sameversion(const struct stat& before, const struct stat& after);

// Whether the volume that holds path is a FAT file system (vfat, msdos).
bool isfatvolume(const std::string& path);

// The drive check: the path exists and is a readable folder.
bool checkvaliddrive(const std::string& path);

// The message of an operating-system error number.
std::string errortext(int errnum);

std::string hostname();

// The user's documents folder (XDG), else the working directory.
std::string documentsfolder();
// Where a desktop program keeps its logs and state: $XDG_STATE_HOME when it is an
// absolute path, else $HOME/.local/state; empty without either.
std::string statefolder();
std::string currentdirectory();

}  // namespace morvalen::platform
