#pragma once
// The folder an archive is extracted into, held open by its descriptor. Every path
// below it is walked one step at a time without following symbolic links, so that
// nothing is ever created, changed or dated outside it: not through a link the
// archive made, nor through one that was already there.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace morvalen::platform {

// A file descriptor that closes itself.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Why a path below the output folder could not be opened or made.
struct OutputError {
    int errnum = 0;            // errno of the call that failed; 0 when nothing failed
    bool throughlink = false;  // a folder step of the path is a symbolic link
};

class OutputFolder {
  public:
    // Opens the folder the user chose, making it and its missing parents first.
    // Returns 0 or the errno of the failure.
    int open(const std::string& path);
    bool isopen() const { return static_cast<bool>(base_); }
    // The folder was removed (from outside) since it was opened.
    bool removed() const;
    // Whether new names can still be made in the folder itself.
    bool writable() const;
    // Bytes an unprivileged writer may still put on the folder's volume.
    std::optional<uint64_t> freebytes() const;

    // The folder at rel ("a/b/", "" for the output folder itself); missing steps are
    // made when create is set.
    FileHandle openfolder(const std::string& rel, bool create, OutputError& error);

    struct Created {
        // The folder it was made in, shared with the next items made there.
        std::shared_ptr<const FileHandle> parent;
        FileHandle file;    // the new file, open for writing; unset for a link
        std::string name;   // the relative path actually used, numbered when taken
        std::string leaf;   // its last part, relative to parent
    };
    // Makes a new file at rel (its parent folders too). A taken name is never
    // replaced: "_1", "_2" ... are appended; the next number of each name is
    // remembered, so that many entries of one name do not probe every number again.
    Created createfile(const std::string& rel, OutputError& error);
    // The same for a symbolic link holding target.
    Created createlink(const std::string& rel, const std::string& target, OutputError& error);

  private:
    template <class Make>
    Created createnumbered(const std::string& rel, OutputError& error, Make make);

    FileHandle base_;
    std::unordered_map<std::string, uint64_t> nextnumber_;
    // The folder the last item was made in: entries of one folder mostly follow each
    // other, and walking to it again for each would cost several calls.
    std::string lastfolder_;
    std::shared_ptr<const FileHandle> lastparent_;
};

}  // namespace morvalen::platform
